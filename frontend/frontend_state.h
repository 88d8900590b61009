// The front-end's state: one record, split into a section per concern, that
// the front-end's units (preferences, input and scripts as well as the
// platform's) read and write instead of globals of their own. It sits in a
// library of its own below both, so a program or test that links only the
// plain-data units still has it. Fields keep the names the units have always
// used. Main thread unless a field says otherwise.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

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
    int32_t g_speed_percent = 100;
    bool g_max_speed_mode = false;
    int32_t g_max_speed_percent = kSpeedUnlimited;
    bool g_fast_forward_active = false;
    int32_t g_fast_forward_speed_percent = 250;
    bool g_debug_fast_forward = false;
    bool g_vsync = false;
    bool g_fast_forward_frameskip = true;
    bool g_user_paused = false;
    int32_t g_frame_advance_pending = 0;
    uint8_t g_pause_input = 0xFF;
    int32_t g_pause_input_frames = 0;
    bool g_menu_pauses_game = true;
    bool g_game_screen_open = false;
    uint64_t g_frames_skipped = 0;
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
    SDL_AudioDeviceID g_audio_device = 0;
    bool g_audio_output_enabled = true;
    std::atomic<bool> g_audio_muted{false};
    std::atomic<int32_t> g_audio_volume_percent{100};
    int32_t g_audio_latency_ms = 80;
    std::string g_audio_target_device_name;
    std::string g_audio_active_device_name;
    int32_t g_audio_device_sample_rate = 44100;
    int32_t g_audio_device_buffer_samples = 0;
    uint32_t g_audio_start_threshold = 0;
    uint32_t g_audio_low_watermark = 0;
    bool g_audio_started = false;
    int32_t g_speed_audio_mode = 1;
    std::atomic<uint32_t> g_audio_underruns{0};
    std::vector<std::string> g_audio_output_devices;
    int16_t g_rewind_audio[8192]{};
    int32_t g_rewind_audio_ptr = 8192;
    GBSpeedAudio g_speed_audio = {0, 0.0, 0.0, 1.0, 0.0, 0, 0, 0, 0, 0};
};

// Presentation counters and choices (present.cpp).
struct GBPresentState {
    uint64_t g_present_count = 0;
    int32_t g_frame_count = 0;
    // 0 off, 1 "GBC", 2 "GBA".
    int32_t g_color_correction = 0;
    double g_guest_fps = 0.0;
    int32_t g_swap_interval = 0;
    // The expanded view is armed but the plain 160 x 144 picture is shown.
    bool g_native_presented = false;
    // Window units per picture pixel chosen by the game layer's fit; 0 none.
    double g_custom_present_scale = 0.0;
    double g_timing_render_total = 0.0;
    // Called with the finished frame still in the back buffer (tests read it).
    void (*g_present_before_swap)(void) = nullptr;
};

// The window, its GL context, size, viewport and fullscreen mode.
struct GBWindowState {
    SDL_Window* g_window = nullptr;
    SDL_GLContext g_gl_context = nullptr;
    GBShaderPipeline* g_shader_pipeline = nullptr;
    int32_t g_scale = 5;
    int32_t g_windowed_width = 800;
    int32_t g_windowed_height = 720;
    int32_t g_game_viewport[4] = {0, 0, 800, 720};
    int32_t g_fullscreen_mode = 0;
    int32_t g_render_scaling_mode = 0;
    bool g_app_suspended = false;
    bool g_renderer_reset_pending = false;
};

// The run: the registered context, how it ends, timing and synthetic events.
struct GBRunState {
    GBContext* g_registered_ctx = nullptr;
    bool g_benchmark_mode = false;
    int32_t g_exit_action = 0;
    bool g_quit_requested = false;
    bool g_launcher_return_enabled = false;
    GBPlatformTimingInfo g_last_timing = {};
    std::vector<SDL_Event> g_injected_events;
    uint64_t g_guest_frame_count = 0;
    // Battery RAM written since the last battery save, waiting for 301
    // frames without a further write (frame 0 is a valid count, hence a flag).
    bool g_battery_save_pending = false;
    // The launcher's pre-boot entry the program installed, whether it ran,
    // and whether leaving for the launcher has its relaunch registered.
    int (*g_launcher_preboot)(void) = nullptr;
    bool g_preboot_done = false;
    bool g_relaunch_registered = false;
};

// The runtime menu and the settings window's visibility and look.
struct GBMenuState {
    void* g_runtime_ui = nullptr;
    bool g_show_menu = false;
    bool g_menu_text_input = false;
    bool g_menu_popup_open = false;
    int32_t g_menu_dim_percent = 60;
    int32_t g_menu_opacity_percent = 100;
};

// Settings the platform applies from the preferences (look, link cable).
struct GBSettingsState {
    bool g_smooth_lcd_transitions = true;
    int32_t g_palette_idx = 0;
    int32_t g_render_filter_mode = 0;
    bool g_pref_widescreen = false;
    std::string g_active_shader_pref = "sharp";
    bool g_sgb_colors_pref = true;
    bool g_sgb_cart_border_enabled = true;
    bool g_lan_enabled_pref = false;
    int32_t g_link_port_pref = 1989;
};

// The frame, present and cycle dumps and the window shot asked for.
struct GBDumpState {
    char g_screenshot_prefix[64] = "screenshot";
    int32_t g_dump_frames[kMaxDumpFrames]{};
    int32_t g_dump_count = 0;
    int32_t g_dump_present_frames[kMaxDumpFrames]{};
    int32_t g_dump_present_count = 0;
    std::string g_window_shot_path;
    GBCycleDump g_cycle_dumps[kMaxDumpFrames]{};
    int32_t g_cycle_dump_count = 0;
    uint64_t g_cycle_dump_max_target = 0;
};

// Custom borders found at start-up and the Super Game Boy cartridge's own
// border (borders.cpp).
struct GBBorderState {
    std::vector<std::string> g_border_files;  // file names, byte-wise sorted
    std::string g_border_dir;
    int32_t g_border_idx = 0;
    bool g_border_enabled = false;
    std::string g_border_loaded_filename;
    unsigned g_border_texture = 0;
    unsigned g_sgb_cart_border_texture = 0;
    int32_t g_sgb_cart_border_revision = 0;
    bool g_sgb_cart_border_from_cache = false;
};

// Save-state slot and rewind notices (save_slots.cpp, rewind.cpp).
struct GBSlotState {
    // The overlay notice and when it was posted (SDL ticks, ms).
    std::string g_state_notice;
    uint64_t g_state_notice_ms = 0;
    // 0 not rewinding, 1 rewinding, 2 held at the oldest kept state.
    int32_t g_rewind_status = 0;
};

// The settings window's link cable and relay fields (settings_network.cpp).
struct GBNetworkState {
    bool g_link_listening = false;
    std::string g_link_status_text;
    char g_link_nickname_edit[33] = {0};
    char g_link_manual_host[128] = {0};
    char g_link_direct_port[16] = "1989";
    char g_relay_url[256] = {0};
    char g_relay_code[33] = {0};
    bool g_relay_hosting = false;
    bool g_relay_joined = false;
    std::string g_relay_status;
    std::string g_relay_list_status;
    std::vector<GBRelayRoomInfo> g_relay_rooms;
    int32_t g_relay_room_pick = -1;
};

// The runtime preferences, one field per key of runtime_prefs.ini, and the
// per-game layer over them (prefs.cpp).
struct GBPrefsState {
    bool g_pref_audio_enabled = true;
    bool g_pref_audio_muted = false;
    int32_t g_pref_audio_latency_ms = 80;
    int32_t g_pref_audio_volume_percent = 100;
    std::string g_pref_audio_device_name;
    int32_t g_pref_audio_fast_forward = 1;  // 0 mute, 1 normal pitch, 2 sped up
    int32_t g_pref_speed_fast_forward_percent = 250;  // kPrefUnlimitedSpeed for unlimited
    int32_t g_pref_speed_max_percent = kPrefUnlimitedSpeed;
    bool g_pref_speed_fast_forward_frameskip = true;
    int32_t g_pref_window_scale = 5;
    int32_t g_pref_video_fullscreen = 0;
    bool g_pref_video_linear_filter = false;
    int32_t g_pref_video_scaling_mode = 0;
    bool g_pref_video_vsync = false;
    bool g_pref_video_smooth_slow_frames = true;
    int32_t g_pref_video_palette = 0;
    bool g_pref_video_widescreen = false;
    int32_t g_pref_emulation_preemptive_frames = -1;  // -1: the game's default
    bool g_pref_emulation_rewind = true;
    int32_t g_pref_emulation_rewind_granularity = 1;
    int32_t g_pref_emulation_rewind_buffer_mb = 20;
    int32_t g_pref_ui_theme = 0;
    bool g_pref_ui_pause_in_menu = true;
    int32_t g_pref_ui_menu_dim = 60;
    int32_t g_pref_ui_menu_opacity = 100;
    int32_t g_pref_savestate_slot = 0;  // 0..9
    bool g_pref_notify_save_load = true;
    bool g_pref_notify_slot = true;
    bool g_pref_notify_rewind = true;
    bool g_pref_notify_fast_forward = true;
    bool g_pref_border_enabled = false;
    bool g_pref_sgb_colors = true;
    bool g_pref_sgb_cart_border = true;
    bool g_pref_diag_show_fps = false;
    bool g_pref_diag_show_overlay = false;
    int32_t g_pref_launcher_skip = -1;  // -1 unset
    int32_t g_pref_rom_patch_enabled = -1;  // -1 unset
    std::string g_pref_rom_patch_file;
    std::string g_pref_shader_active = "sharp";
    bool g_pref_lan_enabled = false;
    std::string g_pref_lan_uuid;
    std::string g_pref_lan_nickname;
    int32_t g_pref_link_port = 1989;
    std::string g_pref_relay_url;  // at most 255 characters
    std::string g_pref_relay_code;  // at most 32 characters
    std::string g_pref_border_file;  // the border to select at start

    std::map<std::string, std::map<std::string, std::string>> g_per_game_prefs;
    std::string g_active_game_id;
    int32_t g_active_hardware_mode_pref = 0;  // 0 until a game id is set
    bool g_game_action_loaded[16][2] = {};    // keyboard, controller
    // Set while reading the file and cleared on load; shown by the save slots.
    std::string g_savestate_status_text;
    GBPrefsHooks g_prefs_hooks = {};
};

// Input actions, their bindings and pressed slots, the one open controller,
// the joypad lines and the binding capture (input.cpp).
struct GBInputState {
    // The debug server's override as last applied (0xFF: none).
    uint8_t g_debug_override_dpad = 0xFF, g_debug_override_buttons = 0xFF;
    GBInputBinding g_keyboard_bindings[GB_ACTION_COUNT][2] = {};
    GBInputBinding g_controller_bindings[GB_ACTION_COUNT][2] = {};
    bool g_keyboard_binding_pressed[GB_ACTION_COUNT][2] = {};
    bool g_controller_button_binding_pressed[GB_ACTION_COUNT][2] = {};
    bool g_controller_axis_binding_pressed[GB_ACTION_COUNT][2] = {};
    bool g_runtime_action_pressed[GB_ACTION_COUNT] = {};
    SDL_GameController* g_controller = nullptr;  // the one open controller, or null
    int32_t g_controller_type = 0;
    char g_controller_name[128] = "";
    int32_t g_controller_label_profile = 0;  // 0 generic, 1 Xbox, 2 PlayStation, 3 Nintendo
    int16_t g_controller_axis_values[6] = {};
    int32_t g_last_input_device = 0;  // 0 keyboard, 1 controller
    uint8_t g_manual_joypad_dpad = 0xFF, g_manual_joypad_buttons = 0xFF;
    uint8_t g_script_joypad_dpad = 0xFF, g_script_joypad_buttons = 0xFF;
    int32_t g_game_action_count = 0;
    char g_game_action_config[GB_MAX_GAME_ACTIONS][48] = {};
    // Shown names; the game actions' entries point at their loaded labels.
    const char* g_input_action_names[GB_ACTION_COUNT] = {
        "Right", "Left", "Up", "Down", "Game Boy A", "Game Boy B", "Select", "Start",
        "Fast Forward (Hold)", "Rewind (Hold)", "Fast Forward", "Save State", "Load State",
        "Previous State Slot", "Next State Slot", "Toggle Overlay", "Toggle Mute",
        "Toggle Menu", "Pause", "Frame Advance",
    };
    bool g_binding_capture_active = false;
    GBBindingCaptureDevice g_binding_capture_device = GB_CAPTURE_NONE;
    GBInputAction g_binding_capture_action = 0;
    int32_t g_binding_capture_slot = 0;
    GBInputHooks g_input_hooks = {};
};

// The scripted joypad input (input_script.cpp).
struct GBScriptState {
    GBInputScriptEntry g_input_script[kInputScriptCapacity] = {};
    int32_t g_script_count = 0;
};

// The settings window's fields kept for the run: the cheat search and page
// (settings_cheats.cpp), the rewind-buffer slider (settings_advanced.cpp)
// and the runtime menu's request to open the shader presets.
struct GBSettingsWindowState {
    char cheat_filter[64] = {0};
    int32_t cheat_page = 0;
    GBRewindBufferSlider g_rewind_buffer_slider;
    // The settings window opens its shader-preset section and clears this.
    bool g_settings_open_shader_presets = false;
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
    GBNetworkState network;
    GBPrefsState prefs;
    GBInputState input;
    GBScriptState script;
    GBSettingsWindowState settings_window;
};

// The front-end's one record, made on first use so that units and tests
// reach it before the window opens.
GBFrontendState& gb_frontend(void);
