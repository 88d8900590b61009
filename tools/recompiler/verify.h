// The invariant checks of --verify. Each check recomputes what the tables
// must hold from the ROM bytes and the input, independently of the pass that
// built them, and adds one line per failure.
#pragma once

#include <string>
#include <vector>

#include "handlers.h"
#include "model.h"
#include "program.h"

namespace rc {

void verify_handlers(const Rom& rom, const Input& input, const HandlerSet& hs, std::vector<std::string>& failures);
void verify_program(const Rom& rom, const Input& input, const Program& prog, std::vector<std::string>& failures);

}  // namespace rc
