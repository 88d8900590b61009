// Emission of block bodies and entry wrappers.
#pragma once

#include <string>
#include <vector>

#include "emit_common.h"
#include "program.h"

namespace rc {

// `opt.block_units` bank units: every kept block as an inline wrapper, or as
// a file-local body with its forwarders; code-less wrappers; `func_ff80`.
std::vector<std::string> emit_block_units(const Options& opt, const Rom& rom, const Input& input, const Program& prog);

// Every resume case of every block with a wrapper leading to it (test support).
std::string emit_block_info(const Input& input, const Program& prog);

// `func_ff80`: the inline block of the OAM-DMA routine the program copies to
// HRAM. Its immediates are read from HRAM at run time; the runtime enters it
// only while HRAM holds that routine.
std::string emit_hram_routine(int block_id);

}  // namespace rc
