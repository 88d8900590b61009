// Player input settings and the binding-capture state machine. The capture
// hook decides what a captured input means; these operations only keep the
// state (one capture kind at a time) and store what they are given.
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"

using lm::clamp_float;
using lm::clamp_int;
using lm::clamp_player;
using lm::copy_text;
using lm::nonempty;

extern "C" {

// Maps a Map All step to the binding row captured at that step. Step 4 captures row 16 and step 8
// captures row 6, and each row from 0 to 23 appears exactly once. The walk ends after step 23, so
// the length here and the limit in launcher_model_map_all_advance must change together.
const int32_t kPsxGamepadBindOrder[24] = {
    0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13,
};
const char* const kButtonNames[12] = {"Up", "Down", "Left", "Right", "A", "B",
                                      "X",  "Y",    "L",    "R",     "Start", "Select"};
// Indexed by hotkey number. launcher_hotkey_name checks against a literal 16, so adding a name
// means raising that bound too.
const char* const kHotkeyNames[16] = {
    "Fullscreen",     "Reset",       "Pause",           "Pause (dimmed)", "Fast-forward",   "Window bigger",
    "Window smaller", "Volume up",   "Volume down",     "FPS readout",    "Toggle renderer", "Solar level up",
    "Solar level down", "Resume live solar", "Rewind", "Save states menu",
};

}  // extern "C"

namespace {

// The order matters: cycling adds 1 to move to the next source, and range checks treat
// SOURCE_GAMEPAD as the highest value.
enum { SOURCE_NONE = 0, SOURCE_KEYBOARD = 1, SOURCE_GAMEPAD = 2 };

// True when the profile lists its own pad modes. The built-in modes 1 and 2 then no longer apply,
// and mode ids must come from that list.
bool has_pad_modes(const LauncherModel* m) { return m->profile && m->profile->pad_mode_count > 0; }

// Only players 1 and 2 have a pad mode of their own here.
int mode_player(int player) { return clamp_int(player, 0, 1); }

// Forgets which controller player p had, in both the live fields and the stored settings. The
// source is left alone, and p must already be clamped because it indexes the arrays directly.
void clear_pad_identity(LauncherModel* m, int p) {
    m->pad_instance_id[p] = 0;
    m->pad_name[p][0] = '\0';
    m->settings.pad_guid[p][0] = '\0';
}

// Must run after the new source is stored, since the default mode is chosen from it.
void default_mode_if_per_player(LauncherModel* m, int p) {
    if (m->host.per_player_pad_mode) apply_default_pad_mode_for_source(m, p);
}

// Puts the model in row capture and switches off the assist, hotkey and camera kinds, so one kind
// is active at a time. The Map All fields are not touched, because Map All calls this for each of
// its steps.
void start_row_capture(LauncherModel* m, int row, int secondary, bool pad) {
    m->capturing = true;
    m->capture_row = row;
    m->capture_secondary = secondary;
    m->capture_accepts_mouse = true;
    m->camera_capturing = false;
    m->capture_pad = pad;
    m->capture_assist = false;
    m->hotkey_capturing = false;
}

// A gamepad source alone is not enough: without a stored GUID, Map All captures keyboard keys
// instead.
bool gamepad_with_guid(const LauncherModel* m, int p) {
    return m->settings.source[p] == SOURCE_GAMEPAD && m->settings.pad_guid[p][0];
}

// One step of Map All: the row at `step` of the PlayStation order.
void map_all_capture(LauncherModel* m, int step, bool moving_on) {
    // The player and device are read again on each step, so a change of selected player during Map
    // All affects the steps that follow.
    const int p = clamp_player(m->selected_player);
    const bool pad = gamepad_with_guid(m, p);
    if (lm::profile_rows(m) > 0) start_row_capture(m, kPsxGamepadBindOrder[step], 0, pad);
    if (moving_on && pad) m->map_all_pad = true;
}

}  // namespace

extern "C" {

// Keyboard gets mode 2 and gamepad gets mode 1. With no source the old mode stays, and a profile
// with its own mode list is skipped entirely.
void apply_default_pad_mode_for_source(LauncherModel* m, int player) {
    if (!m || has_pad_modes(m)) return;
    const int p = clamp_player(player);
    if (m->settings.source[p] == SOURCE_KEYBOARD)
        m->settings.pad_mode[p] = 2;
    else if (m->settings.source[p] == SOURCE_GAMEPAD)
        m->settings.pad_mode[p] = 1;
}

void launcher_model_set_source(LauncherModel* m, int player, int source, int instance_id, const char* name,
                               const char* guid) {
    if (!m) return;
    const int p = clamp_player(player);
    // A negative source means "no device". This path returns early, so the pad mode keeps its
    // value.
    if (source < 0) {
        m->settings.source[p] = SOURCE_NONE;
        clear_pad_identity(m, p);
        return;
    }
    // Values above the gamepad constant count as gamepad, so 5 is stored as 2.
    m->settings.source[p] = source > SOURCE_GAMEPAD ? SOURCE_GAMEPAD : source;
    if (m->settings.source[p] == SOURCE_GAMEPAD) {
        m->pad_instance_id[p] = instance_id;
        // "Gamepad" is the placeholder for a missing name; launcher_model_player_src_label
        // recognises it and prefers the GUID.
        copy_text(m->pad_name[p], name ? name : "Gamepad");
        copy_text(m->settings.pad_guid[p], guid);
    } else {
        clear_pad_identity(m, p);
    }
    default_mode_if_per_player(m, p);
}

void launcher_model_cycle_player_src(LauncherModel* m, int player) {
    if (!m) return;
    const int p = clamp_player(player);
    int& s = m->settings.source[p];
    // Goes 0, 1, 2 and back to 0; a stored value outside that range also restarts at 0. The pad
    // name and GUID are kept, so coming back to gamepad finds the same identity.
    s = (s < 0 || s >= SOURCE_GAMEPAD) ? SOURCE_NONE : s + 1;
    default_mode_if_per_player(m, p);
}

void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode) {
    if (!m || !m->host.offers_pad_mode || !m->host.per_player_pad_mode) return;
    const int p = mode_player(player);
    int& slot = m->settings.pad_mode[p];
    // Only an id listed by the profile is accepted; an unknown one leaves the current mode
    // unchanged.
    if (has_pad_modes(m)) {
        for (int k = 0; k < m->profile->pad_mode_count; ++k)
            if (m->profile->pad_modes[k].id == mode) slot = mode;
        return;
    }
    // A keyboard player can only have mode 2, so other requests are dropped rather than clamped.
    if (m->settings.source[p] == SOURCE_KEYBOARD) {
        if (mode == 2) slot = 2;
        return;
    }
    // Negative values and 0 both become 1, and anything above 2 becomes 2.
    slot = mode < 0 ? 1 : clamp_int(mode, 1, 2);
}

// Number of rows usable in the player's current pad mode. A mode that matches no profile entry
// falls back to the profile's general count, and players past the second share the second player's
// mode.
int launcher_model_active_button_count(const LauncherModel* m, int player) {
    if (!m || !m->profile) return 12;
    int rows = m->profile->pad_button_count;
    if (has_pad_modes(m)) {
        const int mode = m->settings.pad_mode[mode_player(player)];
        for (int k = 0; k < m->profile->pad_mode_count; ++k)
            if (m->profile->pad_modes[k].id == mode) rows = m->profile->pad_modes[k].button_count;
    }
    return clamp_int(rows, 0, VUVAZI_BIND_ROWS);
}

void launcher_model_deadzone_delta(LauncherModel* m, int player, int delta) {
    if (!m) return;
    int& dz = m->settings.deadzone[clamp_player(player)];
    // The sum is clamped, so 95 plus 10 gives 100 and 3 minus 5 gives 0.
    dz = clamp_int(dz + delta, 0, 100);
}

void launcher_model_set_deadzone(LauncherModel* m, int player, int value) {
    if (m) m->settings.deadzone[clamp_player(player)] = clamp_int(value, 0, 100);
}

// Moves the first player to the keyboard whether the mouse is being turned on or off; `on` only
// decides the mouse flag.
void launcher_model_set_mouse_source(LauncherModel* m, int on) {
    if (!m || !m->host.offers_mouse) return;
    m->settings.source[0] = SOURCE_KEYBOARD;
    clear_pad_identity(m, 0);
    if (m->host.per_player_pad_mode && !has_pad_modes(m)) m->settings.pad_mode[0] = 2;
    m->settings.mouse_enabled = on ? 1 : 0;
}

void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value) {
    if (m) m->settings.mouse_sensitivity = clamp_float(value, 0.01f, 0.5f);
}

void launcher_model_toggle_mouse_invert_x(LauncherModel* m) {
    if (m) m->settings.mouse_invert_x = !m->settings.mouse_invert_x;
}

void launcher_model_toggle_mouse_invert_y(LauncherModel* m) {
    if (m) m->settings.mouse_invert_y = !m->settings.mouse_invert_y;
}

void launcher_model_set_mouse_bind(LauncherModel* m, int button, int row) {
    if (!m || button < 0 || button > 2) return;
    // Any negative row is stored as -1, giving "unbound" a single value.
    m->settings.mouse_bind[button] = row < 0 ? -1 : row;
}

void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value) {
    if (m && m->host.offers_gyro) m->settings.gyro_sensitivity = clamp_float(value, 0.25f, 4.0f);
}

// The result may point into the model's own name or GUID buffer, so it changes when that player's
// device does and must not outlive the model.
const char* launcher_model_player_src_label(const LauncherModel* m, int player) {
    if (!m) return "None";
    const int p = clamp_player(player);
    const int source = m->settings.source[p];
    if (source <= SOURCE_NONE) return "None";
    if (source == SOURCE_GAMEPAD) {
        if (m->pad_name[p][0] && std::strcmp(m->pad_name[p], "Gamepad") != 0) return m->pad_name[p];
        if (m->settings.pad_guid[p][0]) return m->settings.pad_guid[p];
        return "Gamepad";
    }
    if (p == 0 && m->host.offers_mouse && m->settings.mouse_enabled) return "Keyboard + Mouse";
    return "Keyboard";
}

// ---- Skip-launcher prompt ----

void launcher_model_request_skip_toggle(LauncherModel* m) {
    if (!m) return;
    // Turning the option off takes effect at once, while turning it on only opens the prompt and
    // waits for launcher_model_skip_confirm.
    if (m->settings.skip_launcher)
        m->settings.skip_launcher = 0;
    else
        m->skip_prompt_open = true;
}

void launcher_model_skip_confirm(LauncherModel* m) {
    if (!m) return;
    m->settings.skip_launcher = 1;
    m->skip_prompt_open = false;
}

void launcher_model_skip_cancel(LauncherModel* m) {
    if (m) m->skip_prompt_open = false;
}

// ---- Capture ----

int launcher_model_begin_capture_slot(LauncherModel* m, int row, int slot) {
    if (!m) return 0;
    const int rows = lm::profile_rows(m);
    // A bad row starts nothing and returns the row count: with 12 rows, asking for row 12 returns
    // 12. A started capture returns 1.
    if (row < 0 || row >= rows) return rows;
    start_row_capture(m, row, slot == 1 ? 1 : 0, false);
    return 1;
}

int launcher_model_begin_capture(LauncherModel* m, int row) { return launcher_model_begin_capture_slot(m, row, 0); }

int launcher_model_begin_pad_capture(LauncherModel* m, int row) {
    if (!m) return 0;
    const int rows = lm::profile_rows(m);
    if (row < 0 || row >= rows) {
        // A running capture may be switched over to the controller.
        if (m->capturing) m->capture_pad = true;
        return rows;
    }
    start_row_capture(m, row, 0, true);
    return 1;
}

// Here capture_row holds an assist action index, not a binding row; capture_assist tells the
// setters which table to write.
void launcher_model_begin_assist_capture(LauncherModel* m, int index, int pad) {
    if (!m || !m->host.host_binds || index < 0 || index >= m->host.assist_action_count) return;
    m->capturing = true;
    m->capture_assist = true;
    m->hotkey_capturing = false;
    m->capture_pad = pad != 0;
    m->capture_row = index;
    m->capture_secondary = 0;
}

void launcher_model_set_captured_key(LauncherModel* m, int code) {
    // A key is ignored while a controller input is awaited; launcher_model_set_captured_pad does
    // the reverse.
    if (!m || !m->capturing || m->capture_pad) return;
    const int row = m->capture_row;
    if (m->capture_assist) {
        if (row >= 0 && row < m->host.assist_action_count) m->settings.assist_keys[row] = code;
        return;
    }
    const int p = clamp_player(m->selected_player);
    // The row is checked again because the active mode can have fewer rows than the profile count
    // used at the start. Storing does not end the capture; the caller cancels or advances it.
    if (row >= 0 && row < launcher_model_active_button_count(m, p)) m->settings.key_binds[p][row] = code;
}

void launcher_model_set_captured_pad(LauncherModel* m, int code) {
    if (!m || !m->capturing || !m->capture_pad) return;
    const int row = m->capture_row;
    if (m->capture_assist) {
        if (row >= 0 && row < m->host.assist_action_count) m->settings.assist_pads[row] = code;
        return;
    }
    const int p = clamp_player(m->selected_player);
    if (row >= 0 && row < launcher_model_active_button_count(m, p)) m->settings.pad_binds[p][row] = code;
}

// Also abandons a running Map All, but keeps bindings already stored. Hotkey and camera captures
// have their own cancel functions.
void launcher_model_cancel_capture(LauncherModel* m) {
    if (!m) return;
    m->capturing = false;
    m->capture_assist = false;
    m->capture_pad = false;
    m->map_all = false;
    m->map_all_pad = false;
    m->map_all_step = 0;
}

void launcher_model_begin_hk_capture(LauncherModel* m, int index) {
    if (!m || index < 0 || index >= LAUNCHER_HOTKEYS) return;
    // With capturing off, a late call to either captured-input setter is ignored.
    m->capturing = false;
    m->camera_capturing = false;
    m->hotkey_capturing = true;
    m->hotkey_index = index;
}

void launcher_model_cancel_hk_capture(LauncherModel* m) {
    if (m) m->hotkey_capturing = false;
}

void launcher_model_begin_camera_capture(LauncherModel* m, int index) {
    if (!m || index < 0 || index >= LAUNCHER_CAMERA_KEYS) return;
    m->capturing = false;
    m->capture_pad = false;
    m->hotkey_capturing = false;
    m->camera_capturing = true;
    m->camera_index = index;
}

void launcher_model_cancel_camera_capture(LauncherModel* m) {
    if (m) m->camera_capturing = false;
}

void launcher_model_reset_player_bindings(LauncherModel* m, int player) {
    // Without loaded defaults there is nothing to copy, so the current bindings stay.
    if (!m || !m->host.host_binds || !m->has_defaults) return;
    m->bind_note[0] = '\0';
    const int p = clamp_player(player);
    std::memcpy(m->settings.key_binds[p], m->defaults.key_binds[p], sizeof m->settings.key_binds[p]);
    std::memcpy(m->settings.pad_binds[p], m->defaults.pad_binds[p], sizeof m->settings.pad_binds[p]);
}

void launcher_model_reset_assist_bindings(LauncherModel* m) {
    if (!m || !m->host.host_binds) return;
    for (int i = 0; i < VUVAZI_ASSIST_ACTIONS; ++i) {
        m->settings.assist_keys[i] = m->assist_defaults[i];
        // The defaults array holds all keys first and then all pad codes, so the pad code of
        // action 0 sits at index VUVAZI_ASSIST_ACTIONS.
        m->settings.assist_pads[i] = m->assist_defaults[VUVAZI_ASSIST_ACTIONS + i];
    }
}

// Runs only for the "psx" profile, whose row order the table describes. map_all_pad stays false
// during the first step and can become true only on a later one.
void launcher_model_begin_map_all(LauncherModel* m) {
    if (!m || !lm::profile_is(m, "psx")) return;
    m->map_all = true;
    m->map_all_pad = false;
    m->map_all_step = 0;
    map_all_capture(m, 0, false);
}

void launcher_model_map_all_advance(LauncherModel* m) {
    if (!m || !m->map_all) return;
    ++m->map_all_step;
    // Step 23 is the last table entry, so reaching 24 ends the walk and clears its state before
    // the table could be read out of range.
    if (m->map_all_step > 23) {
        m->capturing = false;
        m->capture_pad = false;
        m->map_all = false;
        m->map_all_pad = false;
        m->map_all_step = 0;
        return;
    }
    map_all_capture(m, m->map_all_step, true);
}

const char* launcher_button_name(int index) { return index >= 0 && index < 12 ? kButtonNames[index] : "?"; }

const char* launcher_hotkey_name(int index) { return index >= 0 && index < 16 ? kHotkeyNames[index] : "?"; }

}  // extern "C"
