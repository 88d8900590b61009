// Services tests and developers lean on: the scripted driver (LNG_SCRIPT,
// one command per frame against the running launcher, with screenshots),
// start-up milestones (LNG_BOOT_TIMING) and the text lookup every label
// passes through. None of them changes what a player sees unless the
// environment asks for it. Main thread only.
#pragma once

#include <SDL2/SDL.h>

struct LauncherPlatform;

// What the driver does to the launcher's model, as plain operations: the
// model's own binding lives beside the model, tests give a fake.
struct LauncherDebugOps {
    int (*exit_code)(void* model);
    void (*set_exit_code)(void* model, int code);
    void (*set_view)(void* model, int view);      // 3 (netplay) clears the lobby-list request first
    void (*set_player)(void* model, int player);  // already clamped to 0..7
    void (*begin_capture)(void* model, int row);
    void (*begin_hk_capture)(void* model, int hotkey);
};

enum { LAUNCHER_SCRIPT_MAX_COMMANDS = 64, LAUNCHER_SCRIPT_MAX_CHARS = 2047 };

// Reads LNG_SCRIPT (once per launcher run, before the frame loop).
void launcher_debug_init(void);
// The same from a given text (null or empty: no script).
void launcher_debug_init_from(const char* script);
int launcher_debug_active(void);
int launcher_debug_command_count(void);
const char* launcher_debug_command(int index);
// Runs at most one command; called every frame after drawing, before the swap.
void launcher_debug_step_ops(LauncherPlatform* platform, const LauncherDebugOps* ops, void* model);
// The last "text:" payload.
const char* launcher_debug_last_text(void);

// The view a "view:" name selects, or -1 for a name the driver ignores.
int launcher_debug_view_index(const char* name);

// Writes the current GL framebuffer's lower-left width x height pixels as a
// PNG (top row first). 1 written, 0 not.
int launcher_capture_png(const char* path, int width, int height);
// A key-down then key-up event for `key`.
void synth_key(SDL_Keycode key);

// Start-up milestones: "[boot-timing] +%7.1f ms  total %7.1f ms  %s".
void launcher_boot_timing_mark(const char* label);
// The decision of the first mark, from the two variables' values (null when
// unset) and whether the counter has a frequency.
bool launcher_boot_timing_wanted(const char* psx_value, const char* lng_value, bool have_counter);
// Forgets the decision (tests only).
void launcher_boot_timing_reset(void);

const char* launcher_i18n_language(void);
const char* launcher_i18n_text(const char* text);
