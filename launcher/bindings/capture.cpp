/*
 * Turns the next key, mouse button or controller input into a binding while a capture is armed on
 * the model. try_capture sees each event first and returns 1 when the rest of the launcher must
 * not have it. Key presses go to key_event, controller input to assist_pad_event or row_pad_event,
 * and the result is handed to the hub or, for an assist capture, to the model. A row capture then
 * closes, or moves to the next row when mapping all. The held key is remembered beyond the
 * capture, so its release is swallowed too.
 */
#include "launcher/bindings/capture.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/bindings/binds_hub.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_view_state.h"

namespace {

constexpr int kAxisThreshold = 19999;  // motions within +-19999 are noise

// The key a capture last took (bound, unbound or cancelled with), while it
// is held: its repeats and its release belong to the capture, not to the
// page under it (a held Backspace would otherwise go on as Back). -1: none.
int s_taken_scancode = -1;

// A missing profile or id reads as "", which matches no system, so callers can compare without
// null checks.
const char* profile_id(const LauncherModel* m) { return m->profile && m->profile->id ? m->profile->id : ""; }
bool is(const LauncherModel* m, const char* id) { return strcmp(profile_id(m), id) == 0; }
bool two_keys_per_row(const LauncherModel* m) { return m->profile && m->profile->key_slots >= 2; }

// Whether a key press clears the armed binding: Delete always; Backspace
// too, except on the Game Boy profiles, where it is Select's own key and
// is bound like any other.
bool unbind_key(const LauncherModel* m, SDL_Keycode key) {
    return key == SDLK_DELETE || (key == SDLK_BACKSPACE && !is_gb_profile(m));
}

// Call this after the binding is stored: in a map-all run it moves capture_row on, so a later
// write would land on the next row.
void finish(LauncherModel* m) {
    if (m->map_all) launcher_model_map_all_advance(m);
    else launcher_model_cancel_capture(m);
}

int player_of(const LauncherModel* m) {
    int p = m->selected_player;
    // Clamped to 0-7, then shifted to the hub's numbering: a selection of -1 gives player 1, and 9
    // gives player 8.
    return (p < 0 ? 0 : p > 7 ? 7 : p) + 1;
}

bool key_press(const SDL_Event* e) { return e->type == SDL_KEYDOWN; }

// The events a capture holds back from the rest of the launcher. Window,
// quit and device events always pass, so the window stays responsive.
bool input_event(const SDL_Event* e) {
    switch (e->type) {
    case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTINPUT: case SDL_TEXTEDITING:
    case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEWHEEL:
    case SDL_JOYAXISMOTION: case SDL_JOYBALLMOTION: case SDL_JOYHATMOTION: case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: case SDL_CONTROLLERAXISMOTION: case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: case SDL_CONTROLLERTOUCHPADDOWN: case SDL_CONTROLLERTOUCHPADMOTION:
    case SDL_CONTROLLERTOUCHPADUP: case SDL_CONTROLLERSENSORUPDATE:
        return true;
    default:
        return false;
    }
}

// The instance id of the pad whose events count, -1 for any pad, or -2 for
// none at all.
int accepted_pad(const LauncherModel* m) {
    const int p = player_of(m) - 1;
    // The player's already opened pad wins. Failing that, a controller source is matched by GUID
    // against the connected pads, and the first match is taken when two share a GUID. With no
    // match, psx and n64 accept no pad, because their layouts are filed under the player's own
    // pad; other profiles accept any.
    if (m->pad_instance_id[p] > 0) return m->pad_instance_id[p];
    const bool strict = is(m, "psx") || is(m, "n64");
    const char* guid = m->settings.pad_guid[p];
    // Events are judged with no section at hand: the pads are the record's.
    const LauncherGamepads& gamepads = launcher_view_state().gamepads;
    if (m->settings.source[p] == 2 && guid[0] && gamepads.count > 0) {
        for (int i = 0; i < gamepads.count; ++i)
            if (strcmp(gamepads.pads[i].guid, guid) == 0) return gamepads.pads[i].instance_id;
    }
    return strict ? -2 : -1;
}

int event_pad(const SDL_Event* e) {
    if (e->type == SDL_CONTROLLERBUTTONDOWN || e->type == SDL_CONTROLLERBUTTONUP) return e->cbutton.which;
    if (e->type == SDL_CONTROLLERAXISMOTION) return e->caxis.which;
    // Not an event that carries a button or axis; the value is kept apart from accepted_pad's -1
    // and -2.
    return -3;
}

// Clears whatever is armed. The camera is checked first, then a hotkey, then a row, and each
// branch closes its own capture. Within a row, the pad test comes before the key tests, so Delete
// during a pad capture clears the pad binding and leaves the key alone.
void unbind(LauncherModel* m) {
    const int player = player_of(m), row = m->capture_row;
    if (m->camera_capturing) {
        launcher_binds_set_camera(m, m->camera_index, 0);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capturing && !m->capturing) {
        launcher_binds_set_hotkey(m, m->hotkey_index, 0, 0);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (!m->capturing) return;
    if (m->capture_pad) {
        if (m->capture_assist) launcher_model_set_captured_pad(m, 0);
        else launcher_binds_set_pad_button(m, player, row, 0, 0, 0);
    } else if (m->capture_assist) {
        launcher_model_set_captured_key(m, 0);
    } else if (is_gb_profile(m)) {
        launcher_binds_set_button_slot(m, player, row, m->capture_secondary, 0);
    } else if (two_keys_per_row(m)) {
        if (is(m, "psx")) launcher_binds_set_button_slot(m, player, row, m->capture_secondary, 0);
        else launcher_binds_set_field(m, player, row, m->capture_secondary, 0, -1);
    } else {
        launcher_binds_set_button(m, player, row, 0);
    }
    finish(m);
}

void key_event(LauncherModel* m, const SDL_Event* e) {
    const SDL_Keycode key = e->key.keysym.sym;
    const int scancode = e->key.keysym.scancode;
    // Escape cancels all three kinds of capture, pad captures included, and is tested before any
    // binding, so it cannot itself be bound here.
    if (key == SDLK_ESCAPE) {
        launcher_model_cancel_capture(m);
        launcher_model_cancel_hk_capture(m);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (unbind_key(m, key) && !e->key.repeat) {
        unbind(m);
        return;
    }
    if (m->camera_capturing) {
        launcher_binds_set_camera(m, m->camera_index, scancode);
        launcher_model_cancel_camera_capture(m);
        return;
    }
    if (m->hotkey_capturing && !m->capturing) {
        // The capture stays armed on a bare modifier, so Ctrl+F5 is stored when F5 arrives, with
        // Ctrl in its modifier state.
        if (scancode >= SDL_SCANCODE_LCTRL && scancode <= SDL_SCANCODE_RGUI) return;  // a bare modifier
        // Hotkeys are stored as a keycode plus modifiers, while rows and camera slots store
        // scancodes; the two numberings must not be mixed.
        launcher_binds_set_hotkey(m, m->hotkey_index, key, e->key.keysym.mod);
        launcher_model_cancel_hk_capture(m);
        return;
    }
    if (!m->capturing || m->capture_pad) return;
    // Without this, a key still held when the run moves on would fill the following rows through
    // its repeats.
    if (m->map_all && e->key.repeat) return;
    const int player = player_of(m), row = m->capture_row;
    if (m->capture_assist) {
        launcher_model_set_captured_key(m, scancode);
    } else if (is_gb_profile(m)) {
        launcher_binds_set_button_slot(m, player, row, m->capture_secondary, scancode);
    } else if (two_keys_per_row(m)) {
        if (is(m, "psx")) launcher_binds_set_button_slot(m, player, row, m->capture_secondary, scancode);
        else launcher_binds_set_field(m, player, row, m->capture_secondary, 1, scancode);
    } else {
        launcher_binds_set_button(m, player, row, scancode);
    }
    finish(m);
}

// Packs one controller input into the assist code that settings_pad_label reads back. A single
// button is its number plus 1, an axis is 100 + 2 * axis with 1 added for the positive side, and a
// combination is 1000 plus the mask of held buttons. Axis 2 pushed positive gives 105.
void assist_pad_event(LauncherModel* m, const SDL_Event* e) {
    int code = 0;
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e->cbutton.button;
        if (button < 0 || button > 31) return;
        // The pressed button is added by hand so it counts even if the queried mask does not hold
        // it yet. With Select (4) held and A (0) pressed, the mask is 16 | 1 = 17 and the code
        // 1017.
        const uint32_t mask = launcher_input_gamepad_button_mask(e->cbutton.which) | (1u << button);
        if ((mask & (mask - 1)) != 0) {
            code = 1000 + (int)mask;
        } else {
            // Refusing leaves the capture armed, so Select can be pressed first and held as part
            // of a combination.
            if (strcmp(settings_pad_button_label(button), "select") == 0) return;  // a lone Select is refused
            code = button + 1;
        }
    } else if (e->type == SDL_CONTROLLERAXISMOTION) {
        const int v = e->caxis.value;
        if (v >= -kAxisThreshold && v <= kAxisThreshold) return;
        code = 100 + 2 * e->caxis.axis + (v > 0 ? 1 : 0);
    } else {
        return;
    }
    launcher_model_set_captured_pad(m, code);
    launcher_model_cancel_capture(m);
}

void row_pad_event(LauncherModel* m, const SDL_Event* e) {
    const int pad = event_pad(e);
    if (pad == -3) return;
    const int want = accepted_pad(m);
    // Events of another player's pad are dropped here but still count as handled in try_capture,
    // so they do not steer the page.
    if (want == -2 || (want >= 0 && pad != want)) return;
    if (m->map_all_pad) {
        // In a map-all run, events are ignored until the pad is at rest, and the event that finds
        // it so is dropped as well. Otherwise one long stick push would fill several rows.
        if (launcher_input_gamepad_at_rest(pad)) m->map_all_pad = false;
        return;
    }
    const int player = player_of(m), row = m->capture_row;
    const bool psx = is(m, "psx");
    if (e->type == SDL_CONTROLLERBUTTONDOWN) {
        const int button = e->cbutton.button;
        if (psx) {
            const bool dpad = button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
            // On psx, rows 0-3 are up, down, left and right, in SDL's D-pad order, and each takes
            // just its own direction: row 2 accepts only D-pad left. Later rows refuse the D-pad
            // altogether.
            if (row >= 0 && row <= 3 && button != SDL_CONTROLLER_BUTTON_DPAD_UP + row) return;
            if (row >= 4 && dpad) return;
        }
        launcher_binds_set_pad_button(m, player, row, 1, button, 0);
        finish(m);
    } else if (e->type == SDL_CONTROLLERAXISMOTION) {
        const int v = e->caxis.value;
        if (v >= -kAxisThreshold && v <= kAxisThreshold) return;
        // Axes 0-3 are the two sticks. The triggers, axes 4 and 5, get past this test on any row.
        if (psx && e->caxis.axis <= 3 && (row < 16 || row > 23)) return;  // sticks only on the stick rows
        launcher_binds_set_pad_button(m, player, row, 2, e->caxis.axis, v < 0 ? -1 : 1);
        finish(m);
    }
}

}  // namespace

const char* settings_pad_button_label(int button) {
    const char* name = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)button);
    // Numbers SDL has no name for still get a visible label. The returned text is never the
    // caller's to free.
    if (!name || !name[0]) return "button";
    static const struct {
        const char* sdl;
        const char* ours;
    } kRenames[] = {{"back", "select"}, {"leftstick", "l3"}, {"rightstick", "r3"}, {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    for (const auto& r : kRenames)
        if (strcmp(name, r.sdl) == 0) return r.ours;
    return name;
}

// The inverse of assist_pad_event's codes. Code 1 is button 0, and 105 gives axis 105 / 2 - 50 = 2
// with '+', since odd codes are the positive side. 1017 leaves mask 17, bits 0 and 4, and reads "a
// + select".
void settings_pad_label(int code, char out[48]) {
    std::string text;
    if (code >= 1 && code <= 99) {
        text = settings_pad_button_label(code - 1);
    } else if (code >= 100 && code <= 999) {
        const char* axis = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)(code / 2 - 50));
        char buf[64];
        snprintf(buf, sizeof buf, "%s%c", axis && axis[0] ? axis : "axis", (code & 1) ? '+' : '-');
        text = buf;
    } else if (code >= 1000) {
        const int mask = code - 1000;
        for (int bit = 0; bit < 31; ++bit) {
            if (!(mask & (1 << bit))) continue;
            if (!text.empty()) text += " + ";
            text += settings_pad_button_label(bit);
        }
        if (text.empty()) text = "(unbound)";
    } else {
        text = "(unbound)";
    }
    snprintf(out, 48, "%s", text.c_str());
}

int try_capture(LauncherModel* m, const SDL_Event* e) {
    if (!m || !e) return 0;
    // This comes before the armed check because the capture has usually ended by the time its key
    // is released. Afterwards, the release would reach the page.
    if (s_taken_scancode >= 0) {
        if (e->type == SDL_KEYUP && e->key.keysym.scancode == s_taken_scancode) {
            s_taken_scancode = -1;
            return 1;
        }
        if (e->type == SDL_KEYDOWN && e->key.keysym.scancode == s_taken_scancode) {
            if (e->key.repeat) return 1;
            s_taken_scancode = -1;  // pressed again: its release was missed
        }
        if (e->type == SDL_TEXTINPUT) return 1;  // the held key's text
    }
    if (!m->capturing && !m->hotkey_capturing && !m->camera_capturing) return 0;
    // Passed on even while armed; see input_event.
    if (!input_event(e)) return 0;
    if (key_press(e)) {
        key_event(m, e);
        // Recorded for each press seen while armed, including a bare modifier or a key that a pad
        // capture ignores, so that key's repeats and release are swallowed too.
        s_taken_scancode = e->key.keysym.scancode;
        return 1;
    }
    if (!m->capturing) return 1;  // a hotkey or camera capture takes only keys
    if (m->camera_capturing) return 1;
    if (m->capture_pad) {
        if (m->capture_assist) assist_pad_event(m, e);
        else row_pad_event(m, e);
        return 1;
    }
    // Buttons 1-5 become codes 513-517, the range launcher_key_label shows as Mouse1-Mouse5; the
    // right button, 3, is stored as 515. On profiles with one key per row, a click is swallowed
    // without binding.
    if (e->type == SDL_MOUSEBUTTONDOWN && two_keys_per_row(m) && e->button.button >= 1 && e->button.button <= 5) {
        launcher_binds_set_button_slot(m, player_of(m), m->capture_row, m->capture_secondary, 512 + e->button.button);
        finish(m);
    }
    // Motion, wheel, key releases and the like are held back while armed, so the page underneath
    // does not react.
    return 1;
}
