// Emission of the one-instruction layer.
#pragma once

#include <string>
#include <vector>

#include "emit_common.h"
#include "handlers.h"

namespace rc {

// One handler function `native_N`.
std::string emit_handler(const HandlerSet& hs, int32_t id);
// `opt.handler_units` units; group g goes to unit g % units.
std::vector<std::string> emit_handler_units(const Options& opt, const Rom& rom, const HandlerSet& hs);
// `opt.map_units` units holding each distinct map content once.
std::vector<std::string> emit_map_units(const Options& opt, const Rom& rom, const HandlerSet& hs);
// The `maps`, `groups`, `group_count` and `ids` tables (part of the data unit).
std::string emit_handler_tables(const HandlerSet& hs);
// The per-id description table used by the handler-equivalence test.
std::string emit_handler_info(const Options& opt, const Rom& rom, const HandlerSet& hs);

}  // namespace rc
