// The front-end's state: one record, split into a section per concern, that
// the front-end's units (preferences, input and scripts as well as the
// platform's) read and write instead of globals of their own. It sits in a
// library of its own below both, so a program or test that links only the
// plain-data units still has it. Fields keep the names the units have always
// used. A section one unit owns is declared in that unit's header (input,
// the scripted input, borders, dumps, the settings window's network and kept
// fields), and a unit that works on a few sections is handed them by its
// caller rather than reaching for the whole record; the entries called with
// no section at hand (C entries, hooks, the machine's call-ups, the units'
// own entry points) take each section they use from the record once, at
// their start. Main thread unless a field says otherwise.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "frontend/borders.h"
#include "frontend/dumps.h"
#include "frontend/input.h"
#include "frontend/input_script.h"
#include "frontend/platform.h"
#include "frontend/prefs.h"
#include "frontend/settings_sections.h"
#include "runtime/lan.h"

struct GBShaderPipeline;

constexpr int32_t kSpeedUnlimited = 2147483647;

// Speed, fast-forward, pause and frame advance (pacing.cpp).
struct GBPacingState {
    int32_t speed_percent = 100;
    bool max_speed_mode = false;
    int32_t max_speed_percent = kSpeedUnlimited;
    bool fast_forward_active = false;
    int32_t fast_forward_speed_percent = 250;
    bool debug_fast_forward = false;
    bool vsync = false;
    bool fast_forward_frameskip = true;
    bool user_paused = false;
    int32_t frame_advance_pending = 0;
    uint8_t pause_input = 0xFF;
    int32_t pause_input_frames = 0;
    bool menu_pauses_game = true;
    bool game_screen_open = false;
    uint64_t frames_skipped = 0;
};

// The sped-up audio's resampler between frames.
struct GBSpeedAudio {
    uint64_t last_counter;
    double wall_frame_seconds;
    double guest_frame_seconds;
    double ratio;
    double phase;
    int32_t sum_left, sum_right;
    int32_t sum_count;
    int16_t prev_left, prev_right;
};

// The audio device and its buffer targets (audio_out.cpp). The atomics are
// read by the audio thread.
struct GBAudioOutState {
    SDL_AudioDeviceID audio_device = 0;
    bool audio_output_enabled = true;
    std::atomic<bool> audio_muted{false};
    std::atomic<int32_t> audio_volume_percent{100};
    int32_t audio_latency_ms = 80;
    std::string audio_target_device_name;
    std::string audio_active_device_name;
    int32_t audio_device_sample_rate = 44100;
    int32_t audio_device_buffer_samples = 0;
    uint32_t audio_start_threshold = 0;
    uint32_t audio_low_watermark = 0;
    bool audio_started = false;
    int32_t speed_audio_mode = 1;
    std::atomic<uint32_t> audio_underruns{0};
    std::vector<std::string> audio_output_devices;
    int16_t rewind_audio[8192]{};
    int32_t rewind_audio_ptr = 8192;
    GBSpeedAudio speed_audio = {0, 0.0, 0.0, 1.0, 0.0, 0, 0, 0, 0, 0};
};

// Presentation counters and choices (present.cpp).
struct GBPresentState {
    uint64_t present_count = 0;
    int32_t frame_count = 0;
    // 0 off, 1 "GBC", 2 "GBA".
    int32_t color_correction = 0;
    double guest_fps = 0.0;
    int32_t swap_interval = 0;
    // The expanded view is installed but the plain 160 x 144 picture is shown.
    bool native_presented = false;
    // Window units per picture pixel chosen by the game layer's fit; 0 none.
    double custom_present_scale = 0.0;
    double timing_render_total = 0.0;
    // Called with the finished frame still in the back buffer (tests read it).
    void (*present_before_swap)(void) = nullptr;
};

// The window, its GL context, size, viewport and fullscreen mode.
struct GBWindowState {
    SDL_Window* window = nullptr;
    SDL_GLContext gl_context = nullptr;
    GBShaderPipeline* shader_pipeline = nullptr;
    int32_t scale = 5;
    // The scale the window was last sized at, which is smaller than `scale`
    // where that does not fit the screen (0 before the window is made).
    int32_t scale_in_force = 0;
    int32_t windowed_width = 800;
    int32_t windowed_height = 720;
    int32_t game_viewport[4] = {0, 0, 800, 720};
    int32_t fullscreen_mode = 0;
    int32_t render_scaling_mode = 0;
    bool app_suspended = false;
    bool renderer_reset_pending = false;
};

// The run: the registered context, how it ends, timing and synthetic events.
struct GBRunState {
    GBContext* registered_ctx = nullptr;
    bool benchmark_mode = false;
    int32_t exit_action = 0;
    bool quit_requested = false;
    bool launcher_return_enabled = false;
    GBPlatformTimingInfo last_timing = {};
    std::vector<SDL_Event> injected_events;
    uint64_t guest_frame_count = 0;
    // Battery RAM written since the last battery save, waiting for 301
    // frames without a further write (frame 0 is a valid count, hence a flag).
    bool battery_save_pending = false;
    // The launcher's pre-boot entry the program installed, whether it ran,
    // and whether leaving for the launcher has its relaunch registered.
    int (*launcher_preboot)(void) = nullptr;
    bool preboot_done = false;
    bool relaunch_registered = false;
};

// The runtime menu and the settings window's visibility and look.
struct GBMenuState {
    void* runtime_ui = nullptr;
    bool show_menu = false;
    bool menu_text_input = false;
    bool menu_popup_open = false;
    int32_t menu_dim_percent = 60;
    int32_t menu_opacity_percent = 100;
};

// Settings the platform applies from the preferences (look, link cable).
struct GBSettingsState {
    bool smooth_lcd_transitions = true;
    int32_t palette_idx = 0;
    int32_t render_filter_mode = 0;
    bool pref_widescreen = false;
    std::string active_shader_pref = "sharp";
    bool sgb_colors_pref = true;
    bool sgb_cart_border_enabled = true;
    bool lan_enabled_pref = false;
    int32_t link_port_pref = 1989;
};

// Save-state slot and rewind notices (save_slots.cpp, rewind.cpp).
struct GBSlotState {
    // The overlay notice and when it was posted (SDL ticks, ms).
    std::string state_notice;
    uint64_t state_notice_ms = 0;
    // 0 not rewinding, 1 rewinding, 2 held at the oldest kept state.
    int32_t rewind_status = 0;
};

// The battery RAM and clock files (save_slots.cpp). A file that is there
// but cannot be read is the player's and is never written: this run's bytes
// go to a file of their own beside it.
struct GBBatteryFileState {
    // The unreadable file's path and the file this run writes instead.
    std::map<std::string, std::string> kept_aside;
    // A file whose last write failed and why, told once per cause.
    std::map<std::string, std::string> failed_writes;
    // The dated part of this run's own file names, made when first needed.
    std::string run_stamp;
    // Files whose newer run file beside them has been told at start.
    std::map<std::string, std::string> newer_told;
    // The window's notice about these files and when it was posted.
    std::string notice;
    uint64_t notice_ms = 0;
};

// The runtime preferences, one field per key of runtime_prefs.ini, and the
// per-game layer over them (prefs.cpp).
struct GBPrefsState {
    bool audio_enabled = true;
    bool audio_muted = false;
    int32_t audio_latency_ms = 80;
    int32_t audio_volume_percent = 100;
    std::string audio_device_name;
    int32_t audio_fast_forward = 1;  // 0 mute, 1 normal pitch, 2 sped up
    int32_t speed_fast_forward_percent = 250;  // kPrefUnlimitedSpeed for unlimited
    int32_t speed_max_percent = kPrefUnlimitedSpeed;
    bool speed_fast_forward_frameskip = true;
    int32_t window_scale = 5;
    int32_t video_fullscreen = 0;
    bool video_linear_filter = false;
    int32_t video_scaling_mode = 0;
    bool video_vsync = false;
    bool video_smooth_slow_frames = true;
    int32_t video_palette = 0;
    bool video_widescreen = false;
    int32_t emulation_preemptive_frames = -1;  // -1: the game's default
    bool emulation_rewind = true;
    int32_t emulation_rewind_granularity = 1;
    int32_t emulation_rewind_buffer_mb = 20;
    int32_t ui_theme = 0;
    bool ui_pause_in_menu = true;
    int32_t ui_menu_dim = 60;
    int32_t ui_menu_opacity = 100;
    int32_t savestate_slot = 0;  // 0..9
    bool notify_save_load = true;
    bool notify_slot = true;
    bool notify_rewind = true;
    bool notify_fast_forward = true;
    bool border_enabled = false;
    bool sgb_colors = true;
    bool sgb_cart_border = true;
    bool diag_show_fps = false;
    bool diag_show_overlay = false;
    int32_t launcher_skip = -1;  // -1 unset
    int32_t rom_patch_enabled = -1;  // -1 unset
    std::string rom_patch_file;
    std::string shader_active = "sharp";
    bool lan_enabled = false;
    std::string lan_uuid;
    std::string lan_nickname;
    int32_t link_port = 1989;
    std::string relay_url;  // at most 255 characters
    std::string relay_code;  // at most 32 characters
    std::string border_file;  // the border to select at start

    std::map<std::string, std::map<std::string, std::string>> per_game;
    std::string active_game_id;
    int32_t active_hardware_mode = 0;       // 0 until a game id is set
    bool game_action_loaded[16][2] = {};    // keyboard, controller
    // Set while reading the file and cleared on load; shown by the save slots.
    std::string savestate_status_text;
    GBPrefsHooks hooks = {};
};

struct GBFrontendState {
    GBPacingState pacing;
    GBAudioOutState audio;
    GBPresentState present;
    GBWindowState window;
    GBRunState run;
    GBMenuState menu;
    GBSettingsState settings;
    GBDumpState dumps;
    GBBorderState borders;
    GBSlotState slots;
    GBBatteryFileState battery;
    GBNetworkState network;
    GBPrefsState prefs;
    GBInputState input;
    GBScriptState script;
    GBSettingsWindowState settings_window;

    // The sections the settings window's Network section works on.
    GBNetworkSections network_sections(void) { return {network, settings, prefs}; }
};

// The front-end's one record, made on first use so that units and tests
// reach it before the window opens.
GBFrontendState& gb_frontend(void);
