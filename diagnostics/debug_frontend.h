// What the debug server asks of the front-end, and the records the two
// exchange. The server is linked into programs without a front-end too
// (tests, tools), so it never calls the front-end by name: a front-end
// installs its operations here when it starts, and a command whose
// operation is missing answers "not available in this build".
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

struct GBPlatformMenuInfo {
    bool main_open;
    bool settings_open;
    bool game_held;
    bool pause_in_menu;
    int32_t dim_percent;
    int32_t opacity_percent;
};

struct GBPlatformSpeedInfo {
    int32_t effective_percent;
    int32_t fast_forward_percent;
    int32_t max_percent;
    double guest_fps;
    bool fast_forward;
    bool max_speed;
    bool vsync;
    int32_t swap_interval;
    int32_t audio_mode;
    double audio_step;
    double present_ms;
    bool frameskip;
    uint64_t frames_skipped;
};

struct GBPlatformRewindInfo {
    bool enabled;
    uint32_t states;
    uint64_t used;
    uint64_t capacity;
    uint64_t state_size;
};

struct GBPlatformWindowInfo {
    int32_t window_width, window_height;
    int32_t view_width, view_height;
    int32_t native_presented;
    int32_t picture_width, picture_height;
    int32_t game_x, game_y, game_width, game_height;
    int32_t scaling_mode;
    int32_t fullscreen;
};

// How a window shot's write went (`why` empty on success).
typedef void (*GBWindowShotDone)(const char* path, bool ok, const char* why);

// The front-end's operations the server's commands forward to. Numbers a
// request leaves out arrive as -1; the front-end decides ranges. Any entry
// may be null.
struct GBDebugFrontendHooks {
    int (*save_state_path)(GBContext* ctx, const char* path);
    int (*load_state_path)(GBContext* ctx, const char* path);
    int (*savestate_slot_path)(GBContext* ctx, int index, char* buffer, size_t size);
    int (*rewind_hold)(int frames);
    void (*get_rewind_info)(GBPlatformRewindInfo* out);
    void (*set_speed)(int32_t fast_forward, int32_t max_speed, int32_t vsync, int32_t percent,
                      int32_t fast_forward_percent, int32_t max_percent);
    void (*get_speed_info)(GBPlatformSpeedInfo* out);
    void (*set_window)(int32_t width, int32_t height, int32_t scaling_mode);
    void (*get_window_info)(GBPlatformWindowInfo* out);
    bool (*leave_game)(const char* word);
    void (*set_menu)(const char* name, int pause, unsigned dim, unsigned opacity);
    void (*get_menu_info)(GBPlatformMenuInfo* out);
    bool (*control_rect)(const char* label, float rect[4]);
    bool (*inject_key)(const char* name, int state);
    bool (*inject_text)(const char* text);
    bool (*inject_mouse)(int x, int y, int button, int state);
    bool (*request_window_shot)(const char* path, GBWindowShotDone done);
    int (*restart_game)(void);
    int (*get_presented_frame)(const uint32_t** pixels, int* w, int* h);
    // Presents the window once more with the last picture (and whatever
    // menus are open), for requests that want a presentation while the
    // server holds the game paused.
    void (*present_again)(void);
    // True once the player or a signal asked the program to end: a hold of
    // the game's own (the debug server's pause) lets go so the program can
    // end the normal way, battery RAM written.
    bool (*quit_requested)(void);
};

// The table stays the caller's and must outlive its installation; null
// removes it.
void gb_debug_set_frontend(const GBDebugFrontendHooks* frontend);

}  // extern "C"
