// Emission of block bodies and entry wrappers.
#pragma once

#include <string>

namespace rc {

// `func_ff80`: the inline block of the OAM-DMA routine the program copies to
// HRAM. Its immediates are read from HRAM at run time; the runtime enters it
// only while HRAM holds that routine.
std::string emit_hram_routine(int block_id);

}  // namespace rc
