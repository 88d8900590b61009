// This program's runtime menu: its configuration on the menu library, the
// callbacks that read and change the front-end's settings, the press-twice
// confirmation of restart, launcher and quit, and the notice that a menu
// opened or closed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/runtime_menu/runtime_ui.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/save_slots.h"
#include "frontend/state_lock.h"

namespace {

// Adapts the menu library's generic rows to the front-end's state. A row's key string ties
// everything together: the library hands the row to the get, set, action, text and enabled
// callbacks, and each finds its branch by comparing that key, so a new row needs a branch in each
// callback that matters to it. Changes usually go to both the live state and the preferences,
// which the save callback then writes to a file. The runtime menu and the settings window count as
// one menu for visibility, and moves between them go through state kept here.
const char* const kScalingChoices[] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill", "Stretch"};
const char* const kCorrectionChoices[] = {"Off", "GBC", "GBA"};

// A toggle is a range of 0 to 1 with step 1, without choice labels, so its callbacks exchange
// plain 0 and 1.
constexpr VuvaziRuntimeUiItem toggle(const char* key, const char* section, const char* label, const char* text) {
    return {key, section, label, text, VUVAZI_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr};
}
// An action has no value, so its bounds and step are zero and runtime_ui_get has no branch for its
// key.
constexpr VuvaziRuntimeUiItem action(const char* key, const char* section, const char* label, const char* text) {
    return {key, section, label, text, VUVAZI_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr};
}
constexpr VuvaziRuntimeUiItem range(const char* key, const char* section, const char* label, const char* text,
                                    int min, int max, int step) {
    return {key, section, label, text, VUVAZI_RUNTIME_UI_RANGE, min, max, step, nullptr, 0, nullptr};
}

// For the choice rows the label count has to equal max - min + 1, and with null choice_values the
// label's index is the value: scaling mode 2 shows "Aspect Fill". The same bounds are repeated as
// clamps in runtime_ui_set, so widening a range here has no effect until the clamp there is
// widened too.
const VuvaziRuntimeUiItem g_runtime_extra_items[] = {
    {"gbc.scaling_mode", "Graphics", "Scaling mode", "Choose integer pixels, preserve/fill aspect, or stretch.",
     VUVAZI_RUNTIME_UI_CHOICE, 0, 3, 1, kScalingChoices, 4, nullptr},
    {"gbc.color_correction", "Graphics", "Color correction", "Match raw output, the Game Boy Color LCD, or the GBA LCD.",
     VUVAZI_RUNTIME_UI_CHOICE, 0, 2, 1, kCorrectionChoices, 3, nullptr},
    toggle("graphics.lcd_ghosting", "Graphics", "LCD shader", "Simulate the response and subpixels of the original LCD."),
    action("gbc.shader_preset", "Graphics", "Shader presets", "Pick, build and tune RetroArch .slangp presets."),
    range("gbc.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.", 0, 100, 10),
    range("gbc.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.", 0, 100, 10),
    range("gbc.state_slot", "System", "State slot", "The slot Save state and Load state use.", 1, 10, 1),
    action("gbc.advanced", "System", "Advanced settings",
           "Open Game Boy-specific palettes, borders, link, cheats, and controls."),
    toggle("gbc.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open."),
    action("gbc.restart", "System", "Restart game", "Back to the boot, keeping saves. Press twice."),
    action("gbc.return_to_launcher", "System", "Return to launcher", "Close the game, open the launcher. Press twice."),
    action("gbc.quit", "System", "Quit game", "Close the game. Press twice."),
    toggle("gbc.notify_save_load", "Notifications", "Save and load", "A state saved or loaded. Failures always show."),
    toggle("gbc.notify_slot", "Notifications", "State slot", "The slot picked, and whether it holds a state."),
    toggle("gbc.notify_rewind", "Notifications", "Rewind", "Rewinding, and the buffer running out."),
    toggle("gbc.notify_fast_forward", "Notifications", "Fast forward", "Fast forward on, and its speed."),
};

// Key of the row waiting for its second press, with the time of the first press beside it. One
// slot is shared by all confirmed rows, so only the latest pressed row can be waiting.
std::string s_pending_confirm;
uint64_t s_pending_confirm_ms = 0;
// The open state last acted on by menu_visibility_changed, which does its work only when the
// current state differs from it.
bool s_menu_seen_open = false;
// Set once relaunch_at_exit is registered. atexit runs a function once per registration, so a
// second registration would run the relaunch twice.
bool s_relaunch_registered = false;
uint64_t (*s_clock_ms)(void) = nullptr;
// Said in place of "Saved" when the scale picked did not fit the screen.
char s_scale_note[48] = "";
// The menu item that opened the settings window (its section and row), for
// the way back; the section's count when no item did.
size_t s_opener_section = SIZE_MAX, s_opener_item = SIZE_MAX;

// The 64-bit tick count avoids the 32-bit counter's wrap after about 49 days.
uint64_t now_ms(void) { return s_clock_ms ? s_clock_ms() : SDL_GetTicks64(); }

// Null while no menu is stored in the front-end's state. The library's functions accept that, but
// code that reads a field through this pointer needs a menu to exist.
VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui); }

bool is(const VuvaziRuntimeUiItem* item, const char* key) { return item->key && std::strcmp(item->key, key) == 0; }

// Works the answer out from the active preset's name instead of a stored flag, so the toggle
// follows a preset changed elsewhere. Without a pipeline, or with an active preset that has no
// name, the answer is false.
bool lcd_shader_active(void) {
    const GBWindowState& window = gb_frontend().window;
    if (!window.shader_pipeline) return false;
    const int active = gb_shader_pipeline_active(window.shader_pipeline);
    const char* name = gb_shader_pipeline_name(window.shader_pipeline, active);
    return name && std::strcmp(name, "lcd") == 0;
}

bool boot_state_complete(void) { return gb_frontend().run.registered_ctx && restart_available(); }

// Runs from atexit and looks at exit_action again at that moment, so having been registered is not
// enough: the launcher starts only if the value is still 1.
void relaunch_at_exit(void) {
    if (gb_frontend().run.exit_action != 1) return;
    // The new process is handed the state folder's lock, so the folder is
    // never free in between.
    if (!state_lock_relaunch("KESTRUN_LAUNCHER", "1", "KESTRUN_NO_LAUNCHER"))
        std::printf("[SDL] Could not start the launcher again\n");
}

// The open flag passed in is ignored because it speaks for the runtime menu alone.
// menu_visibility_changed works out the state from both menus.
void on_visibility(void*, int) { menu_visibility_changed(); }

}  // namespace

// Passing null goes back to SDL's clock. It lets the three-second confirmation window be tested
// without waiting.
void runtime_menu_set_clock_for_tests(uint64_t (*clock_ms)(void)) { s_clock_ms = clock_ms; }

void leave_for_launcher(void) {
    GBRunState& run = gb_frontend().run;
    run.exit_action = 1;
    // Without a launcher waiting for this run, the launcher is started
    // again as the process ends, once however often this is asked.
    if (!run.launcher_return_enabled && !s_relaunch_registered) {
        s_relaunch_registered = true;
        std::atexit(relaunch_at_exit);
    }
    request_exit(1);
}

// Returns true only when the same key comes twice within 3000 ms; otherwise it records the key and
// time and shows the prompt. With a first press at 10000, a second at 13000 confirms, while one at
// 13001 prompts again and starts a new window. Pressing another confirmed row in between replaces
// the waiting key, so the first row has to be pressed twice again.
bool runtime_ui_confirmed(const char* key, const char* prompt) {
    const uint64_t now = now_ms();
    // The times are unsigned, so if the clock were to step back the difference would wrap to a
    // huge number and count as expired, not as confirmed.
    if (key && s_pending_confirm == key && now - s_pending_confirm_ms <= 3000) {
        // Cleared so that one confirmation serves one action; a third press prompts again.
        s_pending_confirm.clear();
        return true;
    }
    s_pending_confirm = key ? key : "";
    s_pending_confirm_ms = now;
    vuvazi_runtime_ui_set_status(menu(), prompt);
    return false;
}

// Returns 1 with the value in out, or 0 with out untouched when the key has no readable value.
// Some values are converted for display: a slot index of 0 shows as 1, a volume above 100 shows as
// 100, and mute is inverted because the row says enabled.
int runtime_ui_get(void*, const VuvaziRuntimeUiItem* item, int* out) {
    const GBWindowState& window = gb_frontend().window;
    const GBSettingsState& settings = gb_frontend().settings;
    const GBAudioOutState& audio = gb_frontend().audio;
    const GBPresentState& present = gb_frontend().present;
    const GBMenuState& menu = gb_frontend().menu;
    const GBPacingState& pacing = gb_frontend().pacing;
    auto& prefs = gb_frontend().prefs;
    if (!item || !out) return 0;
    if (is(item, "display.fullscreen")) *out = window.fullscreen_mode;
    else if (is(item, "display.window_scale")) *out = window_scale_in_force();
    else if (is(item, "graphics.linear_filter")) *out = settings.render_filter_mode == 1 ? 1 : 0;
    else if (is(item, "audio.enabled")) *out = audio.audio_muted ? 0 : 1;
    else if (is(item, "audio.volume")) *out = std::min<int>(audio.audio_volume_percent, 100);
    else if (is(item, "gbc.scaling_mode")) *out = window.render_scaling_mode;
    else if (is(item, "gbc.color_correction")) *out = present.color_correction;
    else if (is(item, "graphics.lcd_ghosting")) *out = lcd_shader_active() ? 1 : 0;
    else if (is(item, "gbc.menu_dim")) *out = menu.menu_dim_percent;
    else if (is(item, "gbc.menu_opacity")) *out = menu.menu_opacity_percent;
    else if (is(item, "gbc.state_slot")) *out = prefs.savestate_slot + 1;
    else if (is(item, "gbc.pause_in_menu")) *out = pacing.menu_pauses_game ? 1 : 0;
    else if (is(item, "gbc.notify_save_load")) *out = prefs.notify_save_load;
    else if (is(item, "gbc.notify_slot")) *out = prefs.notify_slot;
    else if (is(item, "gbc.notify_rewind")) *out = prefs.notify_rewind;
    else if (is(item, "gbc.notify_fast_forward")) *out = prefs.notify_fast_forward;
    else return 0;
    return 1;
}

// Applies a value and returns 1, or returns 0 when the key is unknown, the change could not be
// made, or nothing is left for the caller to do. Numbers are clamped or reduced to on and off in
// most branches before they are stored, so the live state and the preference get the same value.
int runtime_ui_set(void*, const VuvaziRuntimeUiItem* item, int value) {
    GBWindowState& window = gb_frontend().window;
    GBSettingsState& settings = gb_frontend().settings;
    GBAudioOutState& audio = gb_frontend().audio;
    GBPresentState& present = gb_frontend().present;
    GBMenuState& menu = gb_frontend().menu;
    const GBRunState& run = gb_frontend().run;
    GBPacingState& pacing = gb_frontend().pacing;
    auto& prefs = gb_frontend().prefs;
    if (!item) return 0;
    if (is(item, "display.fullscreen")) {
        set_fullscreen_mode(value);
        // Copied back from the window after the call, so the preference holds the mode in force
        // and not merely the one asked for.
        prefs.video_fullscreen = window.fullscreen_mode;
    } else if (is(item, "display.window_scale")) {
        // The note written here is kept until runtime_ui_save, which shows it and then empties it.
        choose_window_scale(value, true, s_scale_note, sizeof s_scale_note);
    } else if (is(item, "graphics.linear_filter")) {
        settings.render_filter_mode = value ? 1 : 0;
        prefs.video_linear_filter = value != 0;
    } else if (is(item, "audio.enabled")) {
        audio.audio_muted = value == 0;
        prefs.audio_muted = value == 0;
        reset_audio_output_buffer(audio, true);
    } else if (is(item, "audio.volume")) {
        audio.audio_volume_percent = prefs.audio_volume_percent = std::clamp(value, 0, 100);
    } else if (is(item, "gbc.scaling_mode")) {
        window.render_scaling_mode = prefs.video_scaling_mode = std::clamp(value, 0, 3);
        // Has to follow the assignment: the function takes no arguments, so it can learn the new
        // mode only from the stored state.
        update_game_viewport();
    } else if (is(item, "gbc.color_correction")) {
        present.color_correction = std::clamp(value, 0, 2);
        // Stored as a preference of the active game, unlike the scaling mode above, which goes
        // into the general preferences.
        set_active_game_pref_int("color_correction", present.color_correction);
    } else if (is(item, "graphics.lcd_ghosting")) {
        if (!window.shader_pipeline) return 0;
        // Turning the toggle off selects "sharp"; a different preset that was active before "lcd"
        // is not remembered.
        const char* name = value ? "lcd" : "sharp";
        // Has to be read before the switch below, since afterwards it would describe the new
        // preset.
        const bool was_lcd = lcd_shader_active();
        // On failure the function leaves here, before either preference is touched, so a preset
        // that could not be selected is not recorded.
        if (!gb_shader_pipeline_set_active_by_name(window.shader_pipeline, name)) return 0;
        settings.active_shader_pref = prefs.shader_active = name;
        set_active_game_pref("shader", name);
        if (was_lcd == (value != 0)) return 0;
    } else if (is(item, "gbc.menu_dim")) {
        menu.menu_dim_percent = prefs.ui_menu_dim = std::clamp(value, 0, 100);
    } else if (is(item, "gbc.menu_opacity")) {
        menu.menu_opacity_percent = prefs.ui_menu_opacity = std::clamp(value, 0, 100);
    } else if (is(item, "gbc.state_slot")) {
        // The slot operation tells the player and saves the preferences.
        select_savestate_slot(run.registered_ctx, std::clamp(value, 1, 10) - 1);
        return 0;
    } else if (is(item, "gbc.pause_in_menu")) {
        // The test keeps the audio buffer from being reset when the value did not change.
        if ((value != 0) != pacing.menu_pauses_game) {
            pacing.menu_pauses_game = prefs.ui_pause_in_menu = value != 0;
            reset_audio_output_buffer(audio, true);
        }
    } else if (is(item, "gbc.notify_save_load")) {
        prefs.notify_save_load = value != 0;
    } else if (is(item, "gbc.notify_slot")) {
        prefs.notify_slot = value != 0;
    } else if (is(item, "gbc.notify_rewind")) {
        prefs.notify_rewind = value != 0;
    } else if (is(item, "gbc.notify_fast_forward")) {
        prefs.notify_fast_forward = value != 0;
    } else {
        return 0;
    }
    return 1;
}

// Returns 1 when the action was carried out. It returns 0 for an unknown key, for a first press
// that only showed its prompt, and for saving and loading a state.
int runtime_ui_action(void*, const VuvaziRuntimeUiItem* item) {
    if (!item) return 0;
    const GBRunState& run = gb_frontend().run;
    if (is(item, "system.resume")) {
        vuvazi_runtime_ui_close(menu());
    } else if (is(item, "system.save_state")) {
        hotkey_save_state(run.registered_ctx);
        return 0;
    } else if (is(item, "system.load_state")) {
        hotkey_load_state(run.registered_ctx);
        return 0;
    } else if (is(item, "gbc.advanced") || is(item, "gbc.shader_preset")) {
        // The place is recorded before the menu closes, for runtime_ui_back_from_settings to
        // return to.
        s_opener_section = menu()->selected_section;
        s_opener_item = menu()->selected_item;
        // Closed through the library directly, because runtime_ui_set_open would wipe the place
        // recorded just above.
        vuvazi_runtime_ui_close(menu());
        gb_frontend().menu.show_menu = true;
        if (is(item, "gbc.shader_preset")) gb_frontend().settings_window.settings_open_shader_presets = true;
        // Called after show_menu is set, so that the settings window is already counted as open.
        menu_visibility_changed();
    } else if (is(item, "gbc.restart")) {
        if (!runtime_ui_confirmed(item->key, "Press again to restart")) return 0;
        request_restart_game();
    } else if (is(item, "gbc.return_to_launcher")) {
        if (!runtime_ui_confirmed(item->key, "Press again for the launcher")) return 0;
        leave_for_launcher();
    } else if (is(item, "gbc.quit")) {
        if (!runtime_ui_confirmed(item->key, "Press again to quit")) return 0;
        request_exit(0);
    } else {
        return 0;
    }
    return 1;
}

// Null means no replacement, and the row then shows its ordinary value.
const char* audio_row_text(bool device_open) { return device_open ? nullptr : "No sound device"; }

// Only the sound row can get a replacement text, and only without a device. A zero size is refused
// first; otherwise snprintf cuts a long text to fit and still terminates it.
int runtime_ui_text(void*, const VuvaziRuntimeUiItem* item, char* buffer, size_t size) {
    if (!item || !buffer || size == 0) return 0;
    const char* text = is(item, "audio.enabled") ? audio_row_text(gb_frontend().audio.audio_device != 0) : nullptr;
    if (!text) return 0;
    std::snprintf(buffer, size, "%s", text);
    return 1;
}

// Rows are enabled unless a branch says otherwise, so a key without a branch, or a null item,
// gives 1.
int runtime_ui_enabled(void*, const VuvaziRuntimeUiItem* item) {
    const GBAudioOutState& audio = gb_frontend().audio;
    const GBWindowState& window = gb_frontend().window;
    const GBPrefsState& prefs = gb_frontend().prefs;
    const GBRunState& run = gb_frontend().run;
    if (!item) return 1;
    if (is(item, "audio.enabled")) return audio.audio_device != 0;
    // The scale row is usable only in windowed mode, that is, with fullscreen_mode at 0.
    if (is(item, "display.window_scale")) return window.fullscreen_mode == 0;
    if (is(item, "gbc.color_correction")) return prefs.active_hardware_mode == 3 || prefs.active_hardware_mode == 4;
    if (is(item, "graphics.lcd_ghosting")) return window.shader_pipeline && !gb_lrs_active();
    if (is(item, "gbc.restart")) return boot_state_complete();
    // The two halves match the two ways in leave_for_launcher: a launcher already waiting for this
    // run, or one started again as the process ends.
    if (is(item, "gbc.return_to_launcher")) return run.launcher_return_enabled || gb_host_can_relaunch();
    return 1;
}

void runtime_ui_save(void*) {
    // The writer's answer decides what the menu says.
    const std::string path = runtime_preferences_path();
    // A failed write takes precedence over the scale note. With a successful write and no note,
    // the status is left as it was.
    if (path.empty() || !runtime_preferences_write_file(path.c_str()))
        vuvazi_runtime_ui_set_status(menu(), "Could not save settings");
    else if (s_scale_note[0])
        vuvazi_runtime_ui_set_status(menu(), s_scale_note);
    // Emptied whichever message was shown, so an old note cannot turn up at the save of some
    // later, unrelated change.
    s_scale_note[0] = '\0';
}

// ---- The front-end's side of the menu ----

void* runtime_ui_create(void) {
    VuvaziRuntimeUiStandardConfig config{};
    config.base.title = "Kestrun";
    config.base.subtitle = "Runtime settings";
    config.base.get_value = runtime_ui_get;
    config.base.set_value = runtime_ui_set;
    config.base.activate = runtime_ui_action;
    config.base.is_enabled = runtime_ui_enabled;
    config.base.on_saved = runtime_ui_save;
    config.base.get_text = runtime_ui_text;
    config.base.on_visibility = on_visibility;
    config.base.system_id = "gbc";
    config.base.accept_hint = "A / Enter";
    config.base.back_hint = "B / Esc";
    config.standard_flags = 0x7C23;
    config.max_window_scale = 8;
    // Zero picks the library's default limit, 8.
    config.max_resolution_scale = 0;
    config.extra_items = g_runtime_extra_items;
    // Derived from the array, so a row added to the table is counted without a change here.
    config.extra_item_count = sizeof(g_runtime_extra_items) / sizeof(g_runtime_extra_items[0]);
    return vuvazi_runtime_ui_create_standard(&config);
}

void runtime_ui_destroy(void* ui) { vuvazi_runtime_ui_destroy(static_cast<VuvaziRuntimeUi*>(ui)); }
bool runtime_ui_is_open(void* ui) { return vuvazi_runtime_ui_is_open(static_cast<VuvaziRuntimeUi*>(ui)) != 0; }
// Forgets the recorded opener in both directions, so that an ordinary open or close leaves no old
// row to return to.
void runtime_ui_set_open(void* ui, bool open) {
    s_opener_section = s_opener_item = SIZE_MAX;
    if (open) vuvazi_runtime_ui_open(static_cast<VuvaziRuntimeUi*>(ui));
    else vuvazi_runtime_ui_close(static_cast<VuvaziRuntimeUi*>(ui));
}
void runtime_ui_back_from_settings(void* ui) {
    auto* m = static_cast<VuvaziRuntimeUi*>(ui);
    // Copied first because the runtime_ui_set_open call below resets both variables.
    const size_t section = s_opener_section, item = s_opener_item;
    runtime_ui_set_open(ui, true);
    // Back on the row that opened the window, as a page left goes back to
    // the control that opened it.
    if (m && section == m->selected_section && item < vuvazi_runtime_ui_section_item_count(m, section)) {
        m->in_section = 1;
        m->selected_item = item;
    }
}
void runtime_ui_handle_input(void* ui, int code, bool pressed, int repeat) {
    vuvazi_runtime_ui_handle_input(static_cast<VuvaziRuntimeUi*>(ui), code, pressed ? 1 : 0, repeat);
}
void runtime_ui_set_status(void* ui, const char* text) {
    vuvazi_runtime_ui_set_status(static_cast<VuvaziRuntimeUi*>(ui), text);
}
// The backdrop is set first because the render call takes nothing but the menu and reads its look
// from there.
void runtime_ui_render(void* ui, float dim, float opacity) {
    auto* m = static_cast<VuvaziRuntimeUi*>(ui);
    vuvazi_runtime_ui_set_backdrop(m, dim, opacity);
    vuvazi_runtime_ui_render_imgui(m);
}

// True if either the settings window or the runtime menu is showing; a runtime menu that was never
// created counts as closed.
bool menu_open(void) {
    const GBMenuState& menu = gb_frontend().menu;
    return menu.show_menu || (menu.runtime_ui && runtime_ui_is_open(menu.runtime_ui));
}

// Acts only on a change between no menu and some menu, so callers may report more often than
// needed. On a change it releases held inputs, recomputes the joypad and actions from the cleared
// state, and resets the audio buffer if menus pause the game.
void menu_visibility_changed(void) {
    const GBRunState& run = gb_frontend().run;
    GBPrefsState& prefs = gb_frontend().prefs;
    const GBPacingState& pacing = gb_frontend().pacing;
    GBAudioOutState& audio = gb_frontend().audio;
    GBMenuState& menu = gb_frontend().menu;
    auto& input = gb_frontend().input;
    const bool open = menu_open();
    if (open == s_menu_seen_open) return;
    // Recorded before the work below, so a call made again from within it finds no change and
    // returns.
    s_menu_seen_open = open;
    // No game button stays held across the menu.
    std::memset(input.keyboard_binding_pressed, 0, sizeof(input.keyboard_binding_pressed));
    std::memset(input.controller_button_binding_pressed, 0, sizeof(input.controller_button_binding_pressed));
    std::memset(input.controller_axis_binding_pressed, 0, sizeof(input.controller_axis_binding_pressed));
    ui_key_taps_clear(input.game_taps);
    GBContext* ctx = run.registered_ctx;
    // Has to come after the clearing above; computed earlier, it would still include the buttons
    // held when the menu changed.
    update_effective_joypad_state(input, ctx);
    // A true result means that the preferences are to be saved.
    if (update_runtime_action_state(input, prefs, ctx)) save_runtime_preferences();
    if (pacing.menu_pauses_game) reset_audio_output_buffer(audio, true);
    if (!open) {
        // Nothing is left to type into once both menus are closed, so these flags must not outlast
        // them.
        menu.menu_text_input = false;
        menu.menu_popup_open = false;
    }
}

// Each argument has a value that leaves its setting alone: a null name, a negative pause, and a
// dim or opacity above 100. A name that is none of "settings", "shaders" and "main" closes both
// menus.
extern "C" void gb_platform_set_menu(const char* name, int pause, unsigned dim, unsigned opacity) {
    GBPacingState& pacing = gb_frontend().pacing;
    GBPrefsState& prefs = gb_frontend().prefs;
    GBAudioOutState& audio = gb_frontend().audio;
    GBMenuState& menu = gb_frontend().menu;
    GBSettingsWindowState& settings_window = gb_frontend().settings_window;
    if (pause >= 0 && (pause != 0) != pacing.menu_pauses_game) {
        pacing.menu_pauses_game = prefs.ui_pause_in_menu = pause != 0;
        reset_audio_output_buffer(audio, true);
    }
    // Because the parameter is unsigned, -1 passed by a caller becomes a huge number and leaves
    // the setting unchanged.
    if (dim <= 100) menu.menu_dim_percent = prefs.ui_menu_dim = static_cast<int32_t>(dim);
    if (opacity <= 100) menu.menu_opacity_percent = prefs.ui_menu_opacity = static_cast<int32_t>(opacity);
    if (name) {
        // Both menus are closed before one is opened, so the call never leaves the two showing
        // together.
        menu.show_menu = false;
        if (menu.runtime_ui) runtime_ui_set_open(menu.runtime_ui, false);
        if (std::strcmp(name, "settings") == 0 || std::strcmp(name, "shaders") == 0) {
            menu.show_menu = true;
            // Assigned for both names, so that "settings" also cancels a request for the shader
            // presets that was still pending.
            settings_window.settings_open_shader_presets = std::strcmp(name, "shaders") == 0;
        } else if (std::strcmp(name, "main") == 0 && menu.runtime_ui) {
            runtime_ui_set_open(menu.runtime_ui, true);
        }
    }
    // Called once the final state is in place, and also when only the numbers changed, in which
    // case it finds no difference and returns.
    menu_visibility_changed();
}
