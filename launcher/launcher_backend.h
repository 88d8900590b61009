// The launcher window's life between opening and closing the platform:
// Dear ImGui with its SDL2 and OpenGL 3 back-ends, the pictures and fonts,
// and one frame per pass (events, metrics and fonts, controllers, header,
// view, footer, modals, render, the scripted driver, the swap) until the
// model has an exit code or the window is asked to close. The frame's ImGui
// body is a function of its own, which the headless UI harness runs
// without SDL or GL. Main thread only.
#pragma once

#include <SDL2/SDL.h>
#include <imgui.h>

#include <string>

#include "frontend/ui_theme.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

// 1 play, 2 quit, 3 restart. The platform must have a window and a current
// GL context. The run's pictures and the controllers it polls go into the
// view record (launcher/launcher_view_state.h).
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme& theme);
const char* launcher_backend_name(void);
// Frames the last run drew.
int launcher_backend_frames_drawn(void);

// The scripted driver bound to the model.
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);

// ---- the frame's parts, for the harness and the tests ----

// Steps 7 to 10 of a frame: background, the full-viewport window, header,
// the current view in "body", footer and modal dialogs, over the view
// record. Between ImGui::NewFrame and ImGui::Render.
void launcher_frame_body(LauncherModel* model, const LauncherTheme& theme);
// A fresh context's keyboard focus: shown and answering the keys from the
// first frame (the toolkit's own start is hidden and deaf until an arrow).
void launcher_nav_start(void);
// Between the platform's new frame and ImGui::NewFrame: Return and keypad
// Enter press the focused control, and Tab and Shift+Tab are taken for a
// step to the next or previous control, unless a text field takes them.
void launcher_nav_keys(ImGuiIO& io);
// Right after ImGui::NewFrame: the step Tab or Shift+Tab asked for, with
// the focus shown.
void launcher_nav_tab(void);
// After a frame's body: when the view changed, the focus of the page left
// is kept, and a page stepped back to (one left earlier for this one) has
// its focus again, on the control that opened the page left; shown unless
// the mouse stepped back.
void launcher_nav_view(int view);
// How many of a frame's events (in arrival order) to handle in this frame,
// by the rule of frontend/ui_keys.h: up to an event that changes a key a
// second time (the release of a key that went down in the same events, or
// its press again). The toolkit reads a key as held or not once a frame, so
// a tap shorter than a frame would never be seen; that event and whatever
// came after it wait for the next frame.
size_t launcher_frame_event_count(const SDL_Event* events, size_t count);
// Divides a mouse event's window coordinates by the ratio (truncating).
void launcher_scale_mouse_event(SDL_Event* event, float mouse_ratio);
// A controller button press arms controller navigation for the run.
bool launcher_event_arms_pad_nav(const SDL_Event* event);
// Controller navigation is on once armed, and never during a capture or an
// automatic mapping.
bool launcher_pad_nav_wanted(bool armed, const LauncherModel* model);
// The brand picture's path ("" for none) for the model's profile.
std::string launcher_brand_image_path(const LauncherModel* model);
// The pad picture's path for the model's profile.
std::string launcher_pad_image_path(const LauncherModel* model);
// Whether a pad picture loads as it is (a 32-bit TGA) or colour-keyed.
bool launcher_pad_picture_is_32bit(const char* path);
// The "Skip the launcher on boot?" text.
const char* launcher_skip_prompt_text(void);
