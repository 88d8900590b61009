// The calls the front-end's units (lifecycle, the window, the tables and
// hooks, the event pump, pacing, audio output, event routing, presentation)
// make of each other and of the neighbouring front-end units (input,
// preferences, save-state slots, menus, shaders).
// Their shared state is the platform's record (frontend_state.h).
// Everything here runs on the main thread unless marked otherwise.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/frontend_state.h"
#include "frontend/platform.h"
#include "runtime/bus.h"
#include "video/gl_program_cache.h"
#include "video/librashader/lrs_bridge.h"
#include "video/lrs_probe.h"
#include "video/slang/slang_select.h"
#include "video/shader_pipeline.h"

// ---- Lifecycle (platform.cpp) ----
void request_exit(int action);
// Copies the runtime preferences into the front-end's settings after a
// load.
void apply_runtime_preferences(void);

// ---- The window (window.cpp) ----
// Makes the window (hidden for a shader probe's child) and its GL ES
// context; false, with the error logged, when either cannot be made.
bool open_window(GBWindowState& window, const GBRunState& run, bool probe_child);
void set_fullscreen_mode(int mode);
void apply_window_scale_preset(void);
// The scale the window shows, which the menus show and step from: the
// stored one may be larger than the screen allows.
int window_scale_in_force(void);
// The player's pick of a window scale: applied, and where it does not fit
// the screen the largest that does is kept in its place (setting and
// preference) and `note` says so (window_scale_note); returns the scale
// in force.
int choose_window_scale(int chosen, bool brief, char* note, size_t size);

// ---- Tables and hooks (hooks.cpp) ----
// Gives the input and preference units their hooks.
void install_frontend_hooks(void);
// The machine's sample sink for the run: none in a benchmark, which plays
// nothing.
GBAudioSampleFn audio_sink(const GBRunState& run);

// ---- Event pump (event_pump.cpp) ----
// ImGui, the router and the menu-visibility notice for one event; false
// when the loop must end.
bool route_one_event(const SDL_Event& event, GBContext* ctx);

// ---- Pacing and speed (pacing.cpp; the record's pacing section) ----
constexpr uint64_t kGbClockHz = 4194304;
constexpr uint32_t kFrameCyclesDefault = 70224;

int32_t effective_speed_percent(void);
// Effective speed / 100, clamped to 1/16..16 (the audio rate ratio).
double effective_speed_ratio(void);
void on_speed_changed(bool audio_was_running);
bool fast_forward_frame_due(void);
bool menu_layer_open(void);
bool game_is_held(void);

// One frame's pacing period in performance-counter ticks; carries the
// remainder of the division so the long-run rate is exact.
uint64_t pacing_period_ticks(uint64_t cycles, uint64_t frequency, int32_t speed_percent, uint64_t* remainder);
// The frame-skip decision on explicit times (fast_forward_frame_due feeds
// it the clock and the display period).
struct GBFrameSkipState {
    uint64_t last_time;
    int32_t accumulator;
    int8_t nonblock_active;
};
bool frame_skip_step(GBFrameSkipState* state, uint64_t now_us, int32_t period_us, bool reset);
// Pacing clock: SDL's performance counter unless a test installs its own.
struct GBPacingClock {
    uint64_t (*counter)(void);
    uint64_t (*frequency)(void);
    void (*sleep_ms)(uint32_t ms);
};
void pacing_set_clock(const GBPacingClock* clock);
void pacing_reset(void);
uint64_t pacing_next_frame_time(void);
// Frames timed by the pacing since the run began, and their summed pacing
// waits in ms (the statistics overlay averages them).
uint32_t pacing_timed_frames(void);
double pacing_vsync_total_ms(void);

// ---- Audio output (audio_out.cpp; the record's audio section) ----
constexpr uint32_t kAudioRingFrames = 16384;

extern "C" {
void on_audio_sample(GBContext* ctx, int16_t left, int16_t right);
void on_audio_sample_rewind(GBContext* ctx, int16_t left, int16_t right);
// The batch form of on_audio_sample: `count` interleaved left, right frames.
void on_audio_samples(GBContext* ctx, const int16_t* frames, uint32_t count);
void audio_stats_tick(uint64_t now_ms);
void audio_stats_update_buffer(uint32_t fill, uint32_t capacity, uint32_t rate);
void audio_stats_print(void);
const char* audio_stats_get_summary(void);
}
// The units below work on the audio section they are handed; the device
// callback's userdata is that section.
void sdl_audio_callback(void* userdata, Uint8* stream, int length);
// Reads the run, window and pacing sections as well as the audio section.
bool audio_output_should_run(void);
uint32_t audio_ring_fill_samples(void);
void audio_ring_push(GBAudioOutState& audio, int16_t left, int16_t right);
// audio_ring_push for `count` interleaved frames at once.
void audio_ring_push_frames(GBAudioOutState& audio, const int16_t* frames, uint32_t count);
bool open_audio_output_device(GBAudioOutState& audio, const char* name, bool keep_counters);
void reopen_audio_output_device(GBAudioOutState& audio, bool keep_counters);
void refresh_audio_output_devices(GBAudioOutState& audio);
void recompute_audio_targets(GBAudioOutState& audio);
void reset_audio_output_buffer(GBAudioOutState& audio, bool keep_counters);
void clear_audio_ring_buffer_locked(GBAudioOutState& audio);
void speed_audio_frame(GBAudioOutState& audio, uint32_t cycles);
void speed_audio_reset(GBAudioOutState& audio);
void update_audio_stats_from_ring(const GBAudioOutState& audio);
void audio_output_shutdown(GBAudioOutState& audio);
// Sets the device's pause state: playing only while audio should run and
// playback has started.
void audio_apply_pause_state(const GBAudioOutState& audio);
// Start threshold and low watermark for a latency, a device rate (0 = 44100)
// and a device buffer size (0 = unknown).
void audio_compute_targets(int32_t latency_ms, int32_t rate, int32_t buffer_frames, uint32_t* threshold,
                           uint32_t* low_watermark);
// The device callback's mixing on interleaved stereo frames.
void audio_mix_output(GBAudioOutState& audio, int16_t* out, uint32_t frames);

// ---- Event routing (events.cpp) ----
bool handle_runtime_event_inner(const SDL_Event* event, GBContext* ctx);
// Pushes the queued synthetic events into SDL's queue and empties it; the
// release of a press-and-release, and what was queued after it, is held
// back until injected_frame_passed, which each presentation calls.
void push_injected_events(void);
void injected_frame_passed(void);
// Forgets every queued and held-back synthetic event (at shutdown).
void drop_injected_events(void);

// ---- Presentation (present.cpp; the record's present section) ----
void update_game_viewport(void);
void recreate_streaming_texture(void);
void destroy_presentation_resources(void);
void render_frame_internal(const uint32_t* pixels, bool new_guest_frame);
// The last guest picture kept for re-presentation while the game is held.
// A frame counted unseen (gb_platform_render_machine_frame) has its picture
// taken from the machine here, while the machine still holds it.
const uint32_t* last_guest_picture(void);
void clear_last_guest_picture(void);
// The same for the presented picture: the frame counted unseen, taken
// from the machine (null: none such, or the machine no longer holds it).
const uint32_t* take_unseen_presented_picture(void);
void present_fill_window_info(GBPlatformWindowInfo* out);
// Where a picture of size pw x ph lands in a window of ww x wh for a
// scaling mode (0 pixel perfect, 1 aspect fit, 2 aspect fill, 3 stretch).
void compute_viewport(int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t mode, int32_t out[4]);
int32_t presentation_width(void);
int32_t presentation_height_px(void);
// ARGB pixels to the R, G, B, A bytes GL ES uploads, through the colour
// lookup table, the DMG palette swap and the colour-correction matrix.
void convert_for_upload(const uint32_t* pixels, int w, int h, std::vector<uint32_t>& out);
// The lookup table is read from the environment once; this makes the next
// conversion read it again.
void convert_for_upload_reload_lut(void);
// Step 12's drawing (settings_window.cpp, overlays.cpp).
void draw_settings_window(void);
void draw_overlay_window(void);
void draw_fps_corner(void);
void draw_pause_overlay(void);
void draw_corner_messages(void);
// The settings window's Advanced section (the cheats' and the network's are
// in settings_sections.h); each draws its own header, collapsed at first.
void draw_settings_advanced(void);
void runtime_ui_render(void* ui, float dim, float opacity);

// ---- Neighbouring front-end units ----
#include "frontend/input.h"
#include "frontend/input_script.h"
#include "frontend/prefs.h"
#include "frontend/borders.h"
#include "frontend/dumps.h"

constexpr int kInputActionCount = GB_ACTION_COUNT;
constexpr int kActionToggleMenu = GB_ACTION_TOGGLE_MENU;

// Save-state slots, restart, rewind.
void keep_boot_state(GBContext* ctx);
void drop_boot_state(void);
void before_frame(void);
void run_pending_restart(void);
bool paused_rewind_step_due(void);
void rewind_free(void);
void rewind_fill_info(GBPlatformRewindInfo* out);
// Battery RAM and clock record slots of the platform callbacks.
void fill_persist_callbacks(GBPlatformCallbacks* callbacks);
// The runtime's notice that a loaded state could not run.
void state_went_back(GBContext* ctx);
// ImGui host (imgui_host.cpp).
// On `window`'s GL context, in the look of `ui_theme` (the preference).
void imgui_start(const GBWindowState& window, int ui_theme);
void imgui_stop(void);
bool imgui_active(void);
// True where the settings window can be drawn; elsewhere the keys that open
// it do nothing, or the game would pause behind a window nobody sees.
bool settings_window_available(void);
void imgui_process_event(const SDL_Event* event);
void imgui_begin_frame(void);
// The font scale of a `width` x `height` display: its smaller side over
// 720, from 1 to 1.25.
float imgui_font_scale(float width, float height);
void imgui_end_frame(void);
void apply_imgui_theme(int theme);
// Runtime menu.
void* runtime_ui_create(void);
void runtime_ui_destroy(void* ui);
bool runtime_ui_is_open(void* ui);
void runtime_ui_set_open(void* ui, bool open);
// Open again after the settings window: on the menu's row that opened it,
// if one did.
void runtime_ui_back_from_settings(void* ui);
void runtime_ui_handle_input(void* ui, int code, bool pressed, int repeat);
void menu_visibility_changed(void);
