// Runtime preferences: the values kept in runtime_prefs.ini in the state
// folder, one variable per key, read once at start-up and written back after
// every change. The launcher and the game's boot step use the same file
// through the same store (host/host_prefs_file.h): the last line for a key
// wins, and a save sets the front-end's keys in place, drops the ones it no
// longer writes and keeps every other line (comments, keys it does not know).
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "runtime/gb_context.h"
#include "video/slang/slang_prefs.h"

constexpr int32_t kPrefUnlimitedSpeed = 2147483647;

extern bool g_pref_audio_enabled;
extern bool g_pref_audio_muted;
extern int32_t g_pref_audio_latency_ms;
extern int32_t g_pref_audio_volume_percent;
extern std::string g_pref_audio_device_name;
extern int32_t g_pref_audio_fast_forward;           // 0 mute, 1 normal pitch, 2 sped up
extern int32_t g_pref_speed_fast_forward_percent;   // kPrefUnlimitedSpeed for unlimited
extern int32_t g_pref_speed_max_percent;            // kPrefUnlimitedSpeed for unlimited
extern bool g_pref_speed_fast_forward_frameskip;
extern int32_t g_pref_window_scale;
extern int32_t g_pref_video_fullscreen;
extern bool g_pref_video_linear_filter;
extern int32_t g_pref_video_scaling_mode;
extern bool g_pref_video_vsync;
extern bool g_pref_video_smooth_slow_frames;
extern int32_t g_pref_video_palette;
extern bool g_pref_video_widescreen;
extern int32_t g_pref_emulation_preemptive_frames;  // -1: the game's default
extern bool g_pref_emulation_rewind;
extern int32_t g_pref_emulation_rewind_granularity;
extern int32_t g_pref_emulation_rewind_buffer_mb;
extern int32_t g_pref_ui_theme;
extern bool g_pref_ui_pause_in_menu;
extern int32_t g_pref_ui_menu_dim;
extern int32_t g_pref_ui_menu_opacity;
extern int32_t g_pref_savestate_slot;  // 0..9
extern bool g_pref_notify_save_load;
extern bool g_pref_notify_slot;
extern bool g_pref_notify_rewind;
extern bool g_pref_notify_fast_forward;
extern bool g_pref_border_enabled;
extern bool g_pref_sgb_colors;
extern bool g_pref_sgb_cart_border;
extern bool g_pref_diag_show_fps;
extern bool g_pref_diag_show_overlay;
extern int32_t g_pref_launcher_skip;       // -1 unset
extern int32_t g_pref_rom_patch_enabled;   // -1 unset
extern std::string g_pref_rom_patch_file;
extern std::string g_pref_shader_active;
extern bool g_pref_lan_enabled;
extern std::string g_pref_lan_uuid;
extern std::string g_pref_lan_nickname;
extern int32_t g_pref_link_port;
extern std::string g_pref_relay_url;   // at most 255 characters
extern std::string g_pref_relay_code;  // at most 32 characters
extern std::string g_pref_border_file;  // the border to select at start

extern std::map<std::string, std::map<std::string, std::string>> g_per_game_prefs;
extern std::string g_active_game_id;
extern int32_t g_active_hardware_mode_pref;  // 0 until a game id is set
extern bool g_game_action_loaded[16][2];     // keyboard, controller
// Set while reading the file and cleared on load; shown by the save slots.
extern std::string g_savestate_status_text;

// Effects of reading single keys on other parts of the front-end; null
// entries do nothing.
struct GBPrefsHooks {
    void (*on_window_scale)(int scale);          // windowed size and viewport
    void (*on_widescreen_request)(int width);    // 256 or 0
    void (*set_color_correction)(int mode);
    void (*select_shader)(const char* name);     // built-in pipeline, when it exists
    void (*load_cart_border_cache)(const char* game_id);
    void (*on_toggled_max_speed_off)(void);
    // The selected custom border's file name, or null when the selected
    // entry does not exist. Without the hook the name read at start is kept.
    const char* (*selected_border_file)(void);
};
extern GBPrefsHooks g_prefs_hooks;

std::string runtime_preferences_path(void);
void load_runtime_preferences(void);
void save_runtime_preferences(void);
// Reads one file into the values without the reset and the settling steps
// of a load; used by the load and by tests of the line syntax. False (with
// `why_refused` saying why) when the file exists but was refused or could
// not be read to its end; an absent file is no failure.
bool runtime_preferences_read_file(const char* path, std::string* why_refused = nullptr);
// False, writing nothing, for the file the last load could not read, or one
// that cannot be read now: a file that was not read is never replaced.
bool runtime_preferences_write_file(const char* path);
// Why the last load could not read the preferences file ("larger than
// 1 MiB", ...); empty when it was read or absent.
const std::string& runtime_preferences_refusal(void);

void set_active_game_pref(const char* key, const char* value);
void set_active_game_pref_int(const char* key, int value);
void set_active_game_pref_bool(const char* key, bool value);

extern "C" void gb_platform_set_game_id(GBContext* ctx, const char* game_id);
