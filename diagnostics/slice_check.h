// The slice-mode check: both engines run whole frames through the normal run
// loop (block chaining, budgets, yields to the dispatcher), and their serial
// output and pictures are compared after every frame. The single-step
// harnesses never exercise that path.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

struct GBSliceOptions {
    uint64_t frame_limit;  // 0 gives 60
    uint8_t stop_on_verdict;  // end with a match once the serial text says "Passed" or "Failed"
    // Joypad script in the harnesses' grammar, applied at the start of each
    // frame (cycle entries by the cycle counter there); null = none.
    const char* input_script;
    // Nonzero: the whole machine (registers, timing, picture and sound units,
    // memories) must agree at the end of every frame too.
    uint8_t compare_machine;
};

struct GBSliceResult {
    uint8_t matched;
    uint64_t frames;         // frames both engines completed and agreed on
    uint64_t serial_bytes;   // serial bytes each side sent
    uint64_t picture_hash;   // of the last compared frame
    char message[256];
};

// Context A runs the installed dispatcher (translated code), context B the
// interpreter. Returns 1 when every frame agreed.
int gb_run_slice_check(GBContext* a, GBContext* b, const GBSliceOptions* options, GBSliceResult* result);

}  // extern "C"
