// The librashader bridge: binds librashader at run time once per process,
// compiles slang presets into OpenGL filter chains and runs them over the
// game's textures. Without the library only the built-in shaders remain.
// Everything runs on the render thread with the window's GL context current.
#pragma once

#include <cstdint>
#include <string>

// Read-only view of one runtime parameter of the loaded preset; valid until
// the parameter list is replaced or cleared.
struct GBLrsParam {
    const char* name;
    const char* description;
    float minimum;
    float maximum;
    float step;
    float initial;
    float value;
};

extern "C" {
// Binding.
bool gb_lrs_init(void);
bool gb_lrs_available(void);
const char* gb_lrs_status(void);
const char* gb_lrs_error(void);
void gb_lrs_set_error(const char* text);

// Chains, frames and parameters.
bool gb_lrs_load(const char* path, bool unoptimized);
bool gb_lrs_active(void);
// The main chain's frame time in ms once its frames are judged too slow for
// a window that answers (over about a second a frame), else 0.
double gb_lrs_slow_frame_ms(void);
// Any thread: a main thread stuck in a preset's GL work (a long compile or
// draw) cannot answer a quit. From this call on it stops for good when it
// leaves that work; true when it is inside it or stopped, so the caller may
// save and end the program without the main thread running on.
bool gb_lrs_hold_main_thread(void);
// Any thread: how long the main thread has been in the preset's GL work, 0
// when it is not in it.
double gb_lrs_gl_work_seconds(void);
// Called on the main thread when the window asks to quit (its close button,
// SDL_QUIT) during a frame that has drawn for over a second: the main loop
// cannot answer until the draw ends. Null: nothing is called.
void gb_lrs_set_stuck_quit_hook(void (*hook)(void));
const char* gb_lrs_current(void);
bool gb_lrs_unoptimized(void);
unsigned gb_lrs_render(unsigned input_texture, int input_width, int input_height, int output_width, int output_height);
unsigned gb_lrs_render_layer(unsigned input_texture, int input_width, int input_height, int output_width,
                             int output_height);
unsigned gb_lrs_render_hud(unsigned index, unsigned input_texture, int input_width, int input_height, int output_width,
                           int output_height);
void gb_lrs_clear_history(void);
int gb_lrs_param_count(void);
const GBLrsParam* gb_lrs_param(int index);
int gb_lrs_find_param(const char* name);
bool gb_lrs_set_param(int index, float value);
void gb_lrs_shutdown(void);
}

// The context's GL version string is recent enough for librashader:
// OpenGL ES 3.0 or OpenGL 3.3 and later.
bool gb_lrs_gl_version_ok(const char* version);
// The status text of a context that is refused (null: no version string).
std::string gb_lrs_gl_refusal(const char* version);
