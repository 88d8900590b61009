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
};
void slang_select_set_calls(const SlangSelectCalls* calls);
