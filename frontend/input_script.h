// Scripted joypad input and recordings for automated runs. A token script
// ("F60:A:10,C70224:UR:35112") or a script file ("10 A" per line) presses
// lines by guest frame or machine cycle; live input can be recorded as a
// cycle-anchored token script that replays the same presses at the same
// machine time. The scripted lines reach the joypad through the input
// module. Main thread only.
#pragma once

#include <cstdint>

#include "diagnostics/input_script.h"
#include "runtime/gb_context.h"

constexpr int kInputScriptCapacity = 4096;

// The scripted joypad input: the front-end record's script section.
struct GBScriptState {
    GBInputScriptEntry input_script[kInputScriptCapacity] = {};
    int32_t script_count = 0;
};

struct GBInputState;

// Sets both bytes to 0xFF and clears the bit of every button letter in
// `text` (U D L R A B S T, upper case); other characters are ignored.
void parse_buttons(const char* text, uint8_t* dpad, uint8_t* buttons);

// Once per event pump: the scripted lines for guest frame `frame` and the
// machine's cycle counter `cycles` into `input`, the joypad interrupt on a
// new scripted press (with a context), then the effective joypad lines.
void evaluate_input_script(const GBScriptState& script, GBInputState& input, GBContext* ctx, uint64_t frame,
                           uint64_t cycles);

// The player's lines in `input` at machine cycle `cycle`, for the live
// input recording.
void record_manual_input_state(const GBInputState& input, uint64_t cycle);
void flush_input_record_segment(void);
void close_input_record_file(void);
// After every event pump while a "--record" file is open: writes a
// script-file line whenever the lines given to the game (`ctx`'s) differ
// from the last line written. `frame` is the guest frame the script reader will press the
// line at: the frame of the pump's own script evaluation, and for events
// taken while pacing that of the last evaluation, since the game runs on
// with them before the next one.
void record_input_frame(const GBContext* ctx, uint64_t frame);
// The guest frame of the last script evaluation.
uint64_t input_script_last_frame(void);

extern "C" {
void gb_platform_set_input_script(const char* text);
void gb_platform_load_script_file(const char* path);
void gb_platform_set_input_record_file(const char* path);
void gb_platform_start_recording(const char* path);
void gb_platform_stop_recording(void);
}
