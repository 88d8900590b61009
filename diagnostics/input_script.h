// Scripted joypad input for the lockstep harnesses: "F30:A:5,C70224:R:4000"
// holds A for frames 30-34 and Right for 4,000 cycles from cycle 70,224.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

enum {
    GB_INPUT_SCRIPT_MAX_ENTRIES = 256,
    GB_INPUT_KIND_FRAME = 0,
    GB_INPUT_KIND_CYCLE = 1,
};

struct GBInputScriptEntry {
    int32_t kind;         // GB_INPUT_KIND_FRAME or GB_INPUT_KIND_CYCLE
    uint64_t start;
    uint64_t duration;    // more than 0
    uint8_t dpad_mask;    // active low: Right bit 0, Left 1, Up 2, Down 3
    uint8_t button_mask;  // active low: A bit 0, B 1, Select 2, Start 3
};

struct GBInputScript {
    GBInputScriptEntry entries[GB_INPUT_SCRIPT_MAX_ENTRIES];
    uint32_t count;
    uint64_t frame_index;  // advanced by the harness after each completed frame
};

// True on success; false with the reason in `message` (256 bytes).
bool gb_diff_parse_input_script(const char* text, GBInputScript* script, char* message);
// Computes the joypad state for the context's position and sets the
// context's lines through gb_joypad_set (a new press of a selected line
// raises the joypad interrupt) and its last_joypad.
void gb_diff_apply_input_state(const GBInputScript* script, GBContext* ctx);

}  // extern "C"
