// The tables the front-end hands out: the machine's callbacks (sound
// samples, serial bytes, battery files, the boot state, a state that could
// not run), the debug server's and the game layer's ways in, and the hooks
// through which the input and preference units reach pacing, the menus,
// sound and the window without knowing them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diagnostics/debug_frontend.h"
#include "frontend/platform_internal.h"
#include "frontend/prefs.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/save_slots.h"
#include "runtime/game_interface.h"
#include "runtime/printer.h"
#include "runtime/state.h"
#include "runtime/wide_view.h"

namespace {

// What the debug server's commands reach of the front-end.
const GBDebugFrontendHooks kDebugFrontend = {
    gb_platform_save_state_path, gb_platform_load_state_path, gb_platform_savestate_slot_path,
    gb_platform_rewind_hold, gb_platform_get_rewind_info, gb_platform_set_speed,
    gb_platform_get_speed_info, gb_platform_set_window, gb_platform_get_window_info,
    gb_platform_leave_game, gb_platform_set_menu, gb_platform_get_menu_info,
    gb_platform_control_rect, gb_platform_inject_key, gb_platform_inject_text,
    gb_platform_inject_mouse, gb_platform_request_window_shot, gb_platform_restart_game,
    gb_platform_get_presented_frame, gb_platform_present_again, gb_platform_quit_requested,
};

// What the game layer asks of the front-end.
const GBGameFrontendHooks kGameFrontend = {
    gb_platform_game_action_held, gb_platform_joypad_held, gb_platform_preempt_replays,
    gb_platform_set_game_screen, gb_platform_hud_texture, gb_platform_hud_shaded,
    runtime_preferences_game_action_key,
};

bool lan_prefs_get(const char* key, char* buffer, size_t size) {
    if (!key || !buffer || size == 0) return false;
    const GBPrefsState& prefs = gb_frontend().prefs;
    const std::string* value = nullptr;
    if (std::strcmp(key, "lan.uuid") == 0) value = &prefs.lan_uuid;
    else if (std::strcmp(key, "lan.nickname") == 0) value = &prefs.lan_nickname;
    if (!value || value->empty()) return false;
    std::snprintf(buffer, size, "%s", value->c_str());
    return true;
}

void lan_prefs_set(const char* key, const char* value) {
    if (key && value) {
        GBPrefsState& prefs = gb_frontend().prefs;
        if (std::strcmp(key, "lan.uuid") == 0) prefs.lan_uuid = value;
        else if (std::strcmp(key, "lan.nickname") == 0) prefs.lan_nickname = value;
    }
    save_runtime_preferences();
}

void input_set_held_fast_forward(bool held) { gb_frontend().pacing.fast_forward_active = held; }
void input_toggle_max_speed(void) {
    GBPacingState& pacing = gb_frontend().pacing;
    pacing.max_speed_mode = !pacing.max_speed_mode;
}
// Without the window and without the runtime menu (whose keys close the
// layer again) nothing could clear the flag, so the key does nothing.
void input_toggle_settings_window(void) {
    GBMenuState& menu = gb_frontend().menu;
    menu.show_menu = !menu.show_menu && (settings_window_available() || menu.runtime_ui);
}
// The runtime menu, where there is one, has taken the back key and the guide
// button before the game sees them.
void input_open_settings_window(void) {
    GBMenuState& menu = gb_frontend().menu;
    if (!menu.runtime_ui && settings_window_available()) menu.show_menu = true;
}
bool input_is_paused(void) { return gb_frontend().pacing.user_paused; }
void input_set_paused(bool paused, uint8_t joypad_snapshot) {
    GBPacingState& pacing = gb_frontend().pacing;
    pacing.user_paused = paused;
    pacing.pause_input = joypad_snapshot;
    pacing.frame_advance_pending = 0;
    pacing.pause_input_frames = 0;
    reset_audio_output_buffer(gb_frontend().audio, true);
}
void input_add_frame_advance(void) { ++gb_frontend().pacing.frame_advance_pending; }
void input_toggle_mute(void) {
    GBAudioOutState& audio = gb_frontend().audio;
    audio.audio_muted = !audio.audio_muted;
    gb_frontend().prefs.audio_muted = audio.audio_muted;
}
int input_effective_speed(void) { return effective_speed_percent(); }
void prefs_window_scale(int scale) {
    gb_frontend().window.scale = std::clamp(scale, 1, 8);
    apply_window_scale_preset();
}
void prefs_color_correction(int mode) { gb_frontend().present.color_correction = mode; }
void prefs_select_shader(const char* name) {
    if (!name) return;
    GBWindowState& window = gb_frontend().window;
    gb_frontend().settings.active_shader_pref = name;
    if (window.shader_pipeline && !gb_shader_pipeline_set_active_by_name(window.shader_pipeline, name))
        gb_shader_pipeline_set_active_by_name(window.shader_pipeline, "sharp");
}

}  // namespace

void install_frontend_hooks(void) {
    GBInputHooks& input = gb_frontend().input.input_hooks;
    GBPrefsHooks& prefs = gb_frontend().prefs.hooks;
    input.menu_layer_up = menu_layer_open;
    input.effective_speed = input_effective_speed;
    input.audio_should_run = audio_output_should_run;
    input.on_speed_changed = on_speed_changed;
    input.toggle_max_speed = input_toggle_max_speed;
    input.set_held_fast_forward = input_set_held_fast_forward;
    input.toggle_settings_window = input_toggle_settings_window;
    input.open_settings_window = input_open_settings_window;
    input.is_paused = input_is_paused;
    input.set_paused = input_set_paused;
    input.add_frame_advance = input_add_frame_advance;
    input.toggle_mute = input_toggle_mute;
    prefs.on_window_scale = prefs_window_scale;
    prefs.select_shader = prefs_select_shader;
    prefs.set_color_correction = prefs_color_correction;
    prefs.on_widescreen_request = gb_ws_set_preferred_request;
    border_install_prefs_hooks(prefs);
    input.save_state_slot = hotkey_save_state;
    input.load_state_slot = hotkey_load_state;
    input.select_state_slot = hotkey_select_state;
    gb_set_unsaved_report(gb_platform_report_unsaved_battery);
}

// A benchmark plays nothing, so its machine hands the front-end no samples:
// a call for each one only to drop it costs more than making it.
GBAudioSampleFn audio_sink(const GBRunState& run) { return run.benchmark_mode ? nullptr : on_audio_sample; }

extern "C" {

const GBPlatformHooks* gb_platform_hooks(void) {
    static GBPlatformHooks callups = [] {
        GBPlatformHooks c = {};
        c.callbacks.on_audio_sample = on_audio_sample;
        c.audio_sink = on_audio_sample;
        c.audio_batch = on_audio_samples;
        c.callbacks.on_serial_byte = platform_on_serial_byte;
        fill_persist_callbacks(&c.callbacks);
        c.before_first_frame = keep_boot_state;
        c.state_went_back = state_went_back;
        c.lan_prefs = {lan_prefs_get, lan_prefs_set};
        return c;
    }();
    callups.callbacks.on_audio_sample = audio_sink(gb_frontend().run);
    return &callups;
}

const GBDebugFrontendHooks* gb_platform_debug_frontend(void) { return &kDebugFrontend; }
const GBGameFrontendHooks* gb_platform_game_frontend(void) { return &kGameFrontend; }

}  // extern "C"
