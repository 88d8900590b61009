// Preset selection and loading: a choice is recorded (and saved) at once and
// applied by a per-frame step, which consults the probe cache and test-runs
// new or changed presets in a child process before loading them here.
// Main thread only.
#pragma once

#include <string>

#include "video/slang/slang_panel_state.h"

struct GBLrsParam;

// What is running and what is test-run are the select section of
// gb_slang_panel().

extern "C" void slang_apply_pending(void);
void slang_select(const std::string& id);
void slang_load_now(void);
void slang_revert(void);

// The bridge, probe and preference calls the selection makes, in one table
// a test replaces (null restores the real ones).
struct SlangSelectCalls {
    bool (*has_gl_context)(void);
    bool (*available)(void);
    bool (*load)(const char* path, bool unoptimized);
    int (*param_count)(void);
    const GBLrsParam* (*param)(int index);
    int (*find_param)(const char* name);
    bool (*set_param)(int index, float value);
    void (*set_error)(const char* text);
    int (*probe_start)(const char* path);
    int (*probe_poll)(void);
    void (*probe_cancel)(void);
    void (*save_preferences)(void);
    int (*probe_progress)(int* total);
    double (*slow_frame_ms)(void);
    const char* (*error)(void);
};
void slang_select_set_calls(const SlangSelectCalls* calls);

// What the game's window says about presets: while a test run compiles,
// "Compiling <preset> (pass i of n)..." ("" otherwise), asked each frame; and
// once, the last verdict or failure worth telling (then "").
std::string slang_progress_notice(void);
// While the main thread is held (gb_lrs_hold_main_thread) in a draw of the
// running preset that took far too long: the preset is recorded as slow and
// the stored choice becomes off, touching no GL, so the next start plays.
void slang_forget_running_preset(void);
std::string slang_take_notice(void);
