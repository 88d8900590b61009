// The launcher's thin layer over SDL2, OpenGL ES, image decoding and the
// host's file choosers: the window with its GL context and DPI-aware
// metrics, pictures as GL textures, the controllers seen this frame, and
// the pickers. The views reach SDL's window and controller functions only
// through this layer and the ImGui back-ends. Main thread only.
#pragma once

#include <SDL2/SDL.h>

#include <cstddef>
#include <cstdint>

struct LauncherPlatform {
    SDL_Window* window;  // null when closed
    SDL_GLContext gl_context;
    int ui_width, ui_height;              // the size the UI is laid out in (logical pixels)
    int drawable_width, drawable_height;  // the GL drawable in physical pixels
    float ui_scale;                       // physical pixels per logical pixel
    float mouse_ratio;                    // window coordinates per logical pixel
    bool quit_requested;
};

struct LauncherTexture {
    uint32_t id;  // GL texture name, 0 = none
    int width, height;
};

struct LauncherGamepadInfo {
    int instance_id;
    char name[64];
    char guid[40];
    int gyro_present;  // a gyro reading was taken this frame
    float gyro_rate;   // its third component, radians per second
};

enum { LAUNCHER_MAX_GAMEPADS = 8 };

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_present(LauncherPlatform* p);
void launcher_platform_close(LauncherPlatform* p);
void launcher_platform_set_quit_sdl(int on);
int launcher_platform_quits_sdl(void);
void launcher_platform_set_icon(LauncherPlatform* p, const char* path);
int forced_usable_bounds(SDL_Rect* out);
// Room for a window on the display the launcher is on: its usable area less
// the launcher window's own frame (the game's window gets the same). 0 when
// the area is not known.
int launcher_platform_window_room(const LauncherPlatform* p, int* width, int* height);

LauncherTexture launcher_texture_load(const char* path);
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* t);
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(unsigned char* pixels);

int launcher_input_poll(LauncherGamepadInfo* out, int capacity, int gyro);
int launcher_input_gamepad_at_rest(int instance_id);
uint32_t launcher_input_gamepad_button_mask(int instance_id);
void launcher_input_shutdown(void);
// Open controller slots (for tests and the controller page).
int launcher_input_open_slot_count(void);

// The pickers sit on host/host_dialog. try_pick_file: 1 chosen and
// accepted, 0 cancelled or refused, -1 when the buffer is unusable or no
// native chooser could run (the built-in browser then takes over).
int launcher_native_file_picker_available(void);
int launcher_pick_rom(char* out, size_t size);
int launcher_pick_folder(const char* title, char* out, size_t size);
int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* out, size_t size);
// The same, the chooser opened at `start`: a file (shown selected in its
// folder) or a folder; null or empty leaves the chooser's own start.
int launcher_try_pick_file_at(const char* title, const char* const* patterns, int count, const char* description,
                              const char* start, char* out, size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                       size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* out, size_t size);

// ---- pure rules, for the tests ----

// Fits a requested size into a usable area before the window exists; the
// area is (aw + 64) x (ah + 64) as read from the display. Without an area
// (have_area false) the request stays.
void launcher_fit_request(int width, int height, bool have_area, int area_w, int area_h, int* out_w, int* out_h);
// LNG_FORCE_SCALE's value when accepted (above 1, at most 4), else 0.
float launcher_parse_force_scale(const char* text);
// LNG_FORCE_USABLE_BOUNDS's "%dx%d" with both sides positive; 1 when accepted.
int launcher_parse_usable_bounds(const char* text, SDL_Rect* out);

struct LauncherMetrics {
    int ui_width, ui_height;
    float ui_scale, mouse_ratio;
};
// Scale and UI size from the window and drawable sizes, the display's
// horizontal DPI (0 when unknown) and a forced scale (0 when none).
LauncherMetrics launcher_compute_metrics(int w, int h, int dw, int dh, float dpi, float forced_scale);

// The colour key: every pixel within `tolerance` (largest channel
// difference) of the first pixel's RGB gets alpha 0.
void launcher_colorkey_rgba(unsigned char* rgba, int width, int height, int tolerance);

// Extension acceptance of try_pick_file: the file name's last extension
// against "*.ext" patterns (any case), "*" and "*.*".
bool launcher_path_matches_patterns(const char* path, const char* const* patterns, int count);
