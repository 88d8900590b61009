// Input actions, bindings and the one open game controller.
#include "frontend/input.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "diagnostics/harness.h"
#include "frontend/binding_text.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_text.h"
#include "frontend/frontend_state.h"
#include "runtime/bus.h"
#include "runtime/game_interface.h"

// Turns SDL key, button and stick events into the machine's joypad lines, the game layer's actions
// and the front-end's shortcuts. While a binding is being captured, input_capture_handle_event
// takes the input for the rebind; otherwise input_handle_game_event takes it and may leave a quick
// tap waiting in game_taps until a frame tick. An applied event marks the matching binding slots
// as pressed in GBInputState, then the joypad lines are rebuilt from those flags, and only then do
// the shortcuts run through the installed hooks. The last part keeps a separate key table, read
// from keybinds.ini.
static char s_game_action_label[GB_MAX_GAME_ACTIONS][64];

// Indexed directly by action number, so the order has to match both the action constants and the
// rows of kDefaultBindings. The first eight entries also fix the joypad bits: 0 to 3 are the
// directions, 4 to 7 the buttons.
static const char* const kFixedConfigNames[GB_ACTION_GAME_FIRST] = {
    "right", "left", "up", "down", "a", "b", "select", "start",
    "fast_forward", "rewind", "toggle_max_speed", "save_state", "load_state",
    "previous_state_slot", "next_state_slot", "toggle_overlay", "toggle_mute",
    "toggle_menu", "pause", "frame_advance",
};

namespace {

// The code is narrowed to 16 bits here without a range check. The callers check it first, or
// input_binding_usable rejects the binding later.
constexpr GBInputBinding key(int code) { return {GB_BINDING_KEY, static_cast<int16_t>(code)}; }
constexpr GBInputBinding button(int code) { return {GB_BINDING_BUTTON, static_cast<int16_t>(code)}; }
constexpr GBInputBinding axis_plus(int code) { return {GB_BINDING_AXIS_PLUS, static_cast<int16_t>(code)}; }
constexpr GBInputBinding axis_minus(int code) { return {GB_BINDING_AXIS_MINUS, static_cast<int16_t>(code)}; }
// Equals an all-zero binding, which is why set_default_input_bindings can empty the tables with
// memset.
constexpr GBInputBinding none() { return {GB_BINDING_NONE, 0}; }

// Each action has two slots per device, and either one is enough to hold the action down.
struct DefaultBindings {
    GBInputBinding keyboard[2];
    GBInputBinding controller[2];
};

// Key codes are SDL scancodes; button and axis codes are SDL game controller numbers, the same
// ones binding_display_label names. Row 0, for example, is held by button 14 (D-Pad Right) or by
// axis 0 pushed in the positive direction (Left Stick Right).
const DefaultBindings kDefaultBindings[GB_ACTION_GAME_FIRST] = {
    {{key(79), key(7)}, {button(14), axis_plus(0)}},     // right
    {{key(80), key(4)}, {button(13), axis_minus(0)}},    // left
    {{key(82), key(26)}, {button(11), axis_minus(1)}},   // up
    {{key(81), key(22)}, {button(12), axis_plus(1)}},    // down
    {{key(29), key(13)}, {button(1), button(10)}},       // a
    {{key(27), key(14)}, {button(0), button(9)}},        // b
    {{key(42), key(229)}, {button(4), none()}},          // select
    {{key(40), none()}, {button(6), none()}},            // start
    {{key(43), none()}, {axis_plus(5), none()}},         // fast_forward
    {{key(21), none()}, {none(), none()}},               // rewind
    {{key(53), none()}, {axis_plus(4), none()}},         // toggle_max_speed
    {{key(62), none()}, {button(2), none()}},            // save_state
    {{key(65), none()}, {button(3), none()}},            // load_state
    {{key(63), none()}, {none(), none()}},               // previous_state_slot
    {{key(64), none()}, {none(), none()}},               // next_state_slot
    {{key(58), none()}, {none(), none()}},               // toggle_overlay
    {{key(16), none()}, {none(), none()}},               // toggle_mute
    {{key(67), none()}, {button(7), button(8)}},         // toggle_menu
    {{key(19), none()}, {none(), none()}},               // pause
    {{key(18), none()}, {none(), none()}},               // frame_advance
};

// Without the hook the menu layer counts as closed, so input reaches the game.
bool menu_layer_up(const GBInputState& input) { return input.input_hooks.menu_layer_up && input.input_hooks.menu_layer_up(); }

}  // namespace

// For a game action the pointer leads into `input` and its text changes when
// input_load_game_actions runs again. Action numbers past the loaded game actions give "unknown",
// not an empty name.
const char* input_action_config_name(const GBInputState& input, GBInputAction action) {
    if (action >= 0 && action < GB_ACTION_GAME_FIRST) return kFixedConfigNames[action];
    if (action >= GB_ACTION_GAME_FIRST && action < GB_ACTION_GAME_FIRST + input.game_action_count)
        return input.game_action_config[action - GB_ACTION_GAME_FIRST];
    return "unknown";
}

// Fills every game slot, also those past the count, so nothing of an earlier, longer list
// survives. The display names point into the one static label table, so a second GBInputState
// loaded later would share and overwrite the same texts.
void input_load_game_actions(GBInputState& input) {
    int count = 0;
    const GBGameAction* actions = gb_game_hooks()->get_actions(&count);
    // A missing list or a negative count means no game actions; a list that is too long is cut to
    // the size of the arrays.
    if (!actions || count < 0) count = 0;
    if (count > GB_MAX_GAME_ACTIONS) count = GB_MAX_GAME_ACTIONS;
    input.game_action_count = count;
    for (int i = 0; i < GB_MAX_GAME_ACTIONS; ++i) {
        const char* id = i < count && actions[i].id ? actions[i].id : "";
        std::snprintf(input.game_action_config[i], sizeof(input.game_action_config[i]), "game_%s", id);
        // An action without a label, or with an empty one, is shown under its id.
        const char* label = i < count && actions[i].label && actions[i].label[0] ? actions[i].label : id;
        std::snprintf(s_game_action_label[i], sizeof(s_game_action_label[i]), "%s", label);
        // A null name marks a slot that no game action uses.
        input.input_action_names[GB_ACTION_GAME_FIRST + i] = i < count ? s_game_action_label[i] : nullptr;
    }
}

// Starts from empty tables, lays down the fixed defaults and then adds the game's own. The order
// matters: a game action can take a button away from a fixed action only once that action has it.
void set_default_input_bindings(GBInputState& input) {
    std::memset(input.keyboard_bindings, 0, sizeof(input.keyboard_bindings));
    std::memset(input.controller_bindings, 0, sizeof(input.controller_bindings));
    for (int a = 0; a < GB_ACTION_GAME_FIRST; ++a) {
        for (int s = 0; s < 2; ++s) {
            input.keyboard_bindings[a][s] = kDefaultBindings[a].keyboard[s];
            input.controller_bindings[a][s] = kDefaultBindings[a].controller[s];
        }
    }
    // Refreshes game_action_count, which bounds the loop over the game's defaults below.
    input_load_game_actions(input);
    int count = 0;
    const GBGameAction* actions = gb_game_hooks()->get_actions(&count);
    if (!actions) count = 0;
    if (count > input.game_action_count) count = input.game_action_count;
    for (int i = 0; i < count; ++i) {
        const GBGameAction& ga = actions[i];
        const int a = GB_ACTION_GAME_FIRST + i;
        // Key 0 means the game gives no default for this slot. Keys, unlike the button below, are
        // not taken away from a fixed action that already uses them.
        if (ga.default_key > 0 && ga.default_key < 512) input.keyboard_bindings[a][0] = key(ga.default_key);
        if (ga.default_key2 > 0 && ga.default_key2 < 512) input.keyboard_bindings[a][1] = key(ga.default_key2);
        // Button 0 is a real button, so "no default" has to be a value outside 0 to 20, such as
        // -1. With default_button 2, the save_state action loses its default button 2 and the game
        // action gets it in slot 0.
        if (ga.default_button >= 0 && ga.default_button <= 20) {
            // The game action takes the button over from whichever fixed action had it.
            for (int f = 0; f < GB_ACTION_GAME_FIRST; ++f)
                for (int s = 0; s < 2; ++s)
                    if (input.controller_bindings[f][s].kind == GB_BINDING_BUTTON &&
                        input.controller_bindings[f][s].code == ga.default_button)
                        input.controller_bindings[f][s] = none();
            input.controller_bindings[a][0] = button(ga.default_button);
        }
    }
    // The pressed flags belong to slots, not to keys. Left standing, a flag set under the old
    // binding would keep the slot's action held although its new key was never pressed.
    clear_all_binding_pressed_state(input);
}

// These ranges match what binding_from_config_value accepts. Code 0 is valid for a button or an
// axis but not for a key, where it is SDL's unknown scancode.
bool input_binding_usable(GBInputBinding b) {
    switch (b.kind) {
    case GB_BINDING_KEY: return b.code >= 1 && b.code <= 511;
    case GB_BINDING_BUTTON: return b.code >= 0 && b.code <= 20;
    case GB_BINDING_AXIS_PLUS:
    case GB_BINDING_AXIS_MINUS: return b.code >= 0 && b.code <= 5;
    default: return false;
    }
}

// Any one of the six flags is enough: two slots, each with a keyboard, a button and an axis flag.
// Letting go of one input therefore does not release the action while another still holds it.
bool input_action_is_pressed(const GBInputState& input, GBInputAction action) {
    if (action < 0 || action >= GB_ACTION_COUNT) return false;
    for (int s = 0; s < 2; ++s)
        if (input.keyboard_binding_pressed[action][s] || input.controller_button_binding_pressed[action][s] ||
            input.controller_axis_binding_pressed[action][s])
            return true;
    return false;
}

// The lines are active low, a clear bit meaning held, so without a machine both bytes read 0xFF:
// everything released.
const uint8_t* input_joypad_lines(const GBContext* ctx) {
    static const uint8_t kReleased[2] = {0xFF, 0xFF};
    return ctx ? ctx->joypad : kReleased;
}

// Rebuilds both lines from the pressed flags on each call instead of changing single bits, so it
// can be called after any change to flags or bindings. new_press is only passed on to
// gb_joypad_set; a keyboard auto-repeat passes false.
void update_effective_joypad_state(GBInputState& input, GBContext* ctx, bool new_press) {
    uint8_t dpad = 0xFF, buttons = 0xFF;
    for (int k = 0; k < 4; ++k) {
        // Actions 0 to 3 clear the direction bits and 4 to 7 the button bits. With right and a
        // held, both bytes become 0xFE.
        if (input_action_is_pressed(input, k)) dpad &= static_cast<uint8_t>(~(1u << k));
        if (input_action_is_pressed(input, 4 + k)) buttons &= static_cast<uint8_t>(~(1u << k));
    }
    // Keeps what the user's own bindings hold, before the override, the menu or a script changes
    // the values.
    input.manual_joypad_dpad = dpad;
    input.manual_joypad_buttons = buttons;
    const int mask = gb_debug_server_get_input_override();
    // The debug server's mask is active high, directions in the low four bits and buttons in the
    // high four, and it replaces all other input, even under an open menu. Mask 0x11 gives 0xFE on
    // both lines: right and a. A negative mask means no override.
    if (mask >= 0) {
        dpad = static_cast<uint8_t>(~(mask & 0x0F));
        buttons = static_cast<uint8_t>(~((mask >> 4) & 0x0F));
    } else if (menu_layer_up(input)) {
        // An open menu hides the keys from the game by reporting everything released. The pressed
        // flags stay, so a key still held counts again at the next rebuild after the menu closes.
        dpad = buttons = 0xFF;
    } else {
        // With active-low lines, AND joins the two sources: a button is down when the user or the
        // script holds it.
        dpad &= input.script_joypad_dpad;
        buttons &= input.script_joypad_buttons;
    }
    gb_joypad_set(ctx, dpad, buttons, new_press);
}

// Recomputes each axis slot from the last known stick values, which also makes it right after a
// binding change. The threshold itself does not count as held; the value has to pass it.
void update_controller_axis_binding_state(GBInputState& input) {
    for (int a = 0; a < GB_ACTION_COUNT; ++a) {
        for (int s = 0; s < 2; ++s) {
            const GBInputBinding b = input.controller_bindings[a][s];
            // A key or button code can lie outside the six axes, so the code is checked before it
            // indexes the array. The kind is tested only afterwards.
            const int value = b.code >= 0 && b.code <= 5 ? input.controller_axis_values[b.code] : 0;
            bool held = false;
            if (b.kind == GB_BINDING_AXIS_PLUS) held = value > kInputAxisThreshold;
            else if (b.kind == GB_BINDING_AXIS_MINUS) held = value < -kInputAxisThreshold;
            input.controller_axis_binding_pressed[a][s] = held;
        }
    }
}

// Runs the shortcuts on the change from released to held, by comparing each action with
// runtime_action_pressed. Auto-repeat and unrelated events therefore do not fire a held shortcut
// again. Returns true when a preference was toggled, so that the caller can save it.
bool update_runtime_action_state(GBInputState& input, GBPrefsState& prefs, GBContext* ctx) {
    const GBInputHooks& h = input.input_hooks;
    bool prefs_changed = false;
    // Speed and audio state are taken before any shortcut runs. Read later, they would already
    // include the change, and on_speed_changed would not be told about it.
    const int speed_before = h.effective_speed ? h.effective_speed() : 100;
    const bool audio_before = h.audio_should_run ? h.audio_should_run() : false;
    for (int a = GB_ACTION_FAST_FORWARD; a < GB_ACTION_COUNT; ++a) {
        const bool held = input_action_is_pressed(input, a);
        if (held && !input.runtime_action_pressed[a]) {
            switch (a) {
            case GB_ACTION_TOGGLE_MAX_SPEED:
                if (h.toggle_max_speed) h.toggle_max_speed();
                break;
            case GB_ACTION_SAVE_STATE:
                if (h.save_state_slot) h.save_state_slot(ctx);
                break;
            case GB_ACTION_LOAD_STATE:
                if (h.load_state_slot) h.load_state_slot(ctx);
                break;
            case GB_ACTION_PREVIOUS_STATE_SLOT:
                if (h.select_state_slot) h.select_state_slot(-1);
                break;
            case GB_ACTION_NEXT_STATE_SLOT:
                if (h.select_state_slot) h.select_state_slot(1);
                break;
            case GB_ACTION_TOGGLE_OVERLAY:
                if (h.toggle_overlay) h.toggle_overlay();
                else prefs.diag_show_overlay = !prefs.diag_show_overlay;
                // Reported whether the hook or the fallback did the toggling.
                prefs_changed = true;
                break;
            case GB_ACTION_TOGGLE_MUTE:
                if (h.toggle_mute) h.toggle_mute();
                else prefs.audio_muted = !prefs.audio_muted;
                prefs_changed = true;
                break;
            case GB_ACTION_TOGGLE_MENU:
                if (h.toggle_settings_window) h.toggle_settings_window();
                break;
            case GB_ACTION_PAUSE:
            // Frame advance works in two steps: pressed while the game runs, it pauses; pressed
            // while paused, it asks for one more frame. Pause toggles between the two states.
            case GB_ACTION_FRAME_ADVANCE: {
                const bool paused = h.is_paused ? h.is_paused() : false;
                if (a == GB_ACTION_FRAME_ADVANCE && paused) {
                    if (h.add_frame_advance) h.add_frame_advance();
                } else if (h.set_paused) {
                    const uint8_t* lines = input_joypad_lines(ctx);
                    // Packs both lines into one byte, directions low and buttons high, still
                    // active low. With only right held the lines are 0xFE and 0xFF and the
                    // snapshot is 0xFE.
                    const uint8_t snapshot = static_cast<uint8_t>((lines[0] & 0x0F) | ((lines[1] & 0x0F) << 4));
                    h.set_paused(a == GB_ACTION_PAUSE ? !paused : true, snapshot);
                }
                break;
            }
            default: break;
            }
        }
        // Stored whether or not the action fired, so a release arms the shortcut for its next
        // press.
        input.runtime_action_pressed[a] = held;
    }
    // Fast forward is a level, not a press: it is passed on at each call, held or not, and before
    // the speed is read again, so that the comparison below sees it.
    if (h.set_held_fast_forward) h.set_held_fast_forward(input.runtime_action_pressed[GB_ACTION_FAST_FORWARD]);
    const int speed_after = h.effective_speed ? h.effective_speed() : 100;
    if (speed_after != speed_before && h.on_speed_changed) h.on_speed_changed(audio_before);
    return prefs_changed;
}

// Drops all that counts as held, including taps still waiting for a frame. The joypad lines
// themselves are not rebuilt here; they change at the next update_effective_joypad_state.
void clear_all_binding_pressed_state(GBInputState& input) {
    std::memset(input.keyboard_binding_pressed, 0, sizeof(input.keyboard_binding_pressed));
    std::memset(input.controller_button_binding_pressed, 0, sizeof(input.controller_button_binding_pressed));
    std::memset(input.controller_axis_binding_pressed, 0, sizeof(input.controller_axis_binding_pressed));
    std::memset(input.runtime_action_pressed, 0, sizeof(input.runtime_action_pressed));
    std::memset(input.controller_axis_values, 0, sizeof(input.controller_axis_values));
    ui_key_taps_clear(input.game_taps);
    // The front-end keeps its own fast-forward flag, which would stay set if only the arrays here
    // were cleared.
    if (input.input_hooks.set_held_fast_forward) input.input_hooks.set_held_fast_forward(false);
}

// Closes the pad and forgets its buttons and axes, since no release events will come from it any
// more. Keyboard flags stay, and the rebuild at the end keeps keys that are still down while
// letting go of what only the pad held.
void clear_controller_state(GBInputState& input, GBContext* ctx) {
    if (input.controller) SDL_GameControllerClose(input.controller);
    input.controller = nullptr;
    std::memset(input.controller_button_binding_pressed, 0, sizeof(input.controller_button_binding_pressed));
    std::memset(input.controller_axis_binding_pressed, 0, sizeof(input.controller_axis_binding_pressed));
    std::memset(input.controller_axis_values, 0, sizeof(input.controller_axis_values));
    input.controller_type = 0;
    input.controller_label_profile = 0;
    input.controller_name[0] = 0;
    update_effective_joypad_state(input, ctx);
}

// ---- Controllers ----

const char* controller_type_name(int type) {
    switch (type) {
    case SDL_CONTROLLER_TYPE_XBOX360: return "Xbox 360";
    case SDL_CONTROLLER_TYPE_XBOXONE: return "Xbox One";
    case SDL_CONTROLLER_TYPE_PS3: return "PlayStation 3";
    case SDL_CONTROLLER_TYPE_PS4: return "PlayStation 4";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO: return "Nintendo Switch Pro";
    case SDL_CONTROLLER_TYPE_VIRTUAL: return "Virtual";
    case SDL_CONTROLLER_TYPE_PS5: return "PlayStation 5";
    case SDL_CONTROLLER_TYPE_AMAZON_LUNA: return "Luna";
    case SDL_CONTROLLER_TYPE_GOOGLE_STADIA: return "Stadia";
    case SDL_CONTROLLER_TYPE_NVIDIA_SHIELD: return "NVIDIA Shield";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT: return "Joy-Con Left";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT: return "Joy-Con Right";
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return "Joy-Con Pair";
    default: return "Unknown";
    }
}

// Picks the label column for binding_display_label: 1 Xbox, 2 PlayStation, 3 Nintendo, 0 generic.
// SDL's type decides first; the name is searched only when the type settles nothing, as for an
// unknown or virtual pad.
int input_controller_profile_for(int type, const char* name) {
    switch (type) {
    case SDL_CONTROLLER_TYPE_XBOX360:
    case SDL_CONTROLLER_TYPE_XBOXONE:
    case SDL_CONTROLLER_TYPE_AMAZON_LUNA:
    case SDL_CONTROLLER_TYPE_GOOGLE_STADIA:
    case SDL_CONTROLLER_TYPE_NVIDIA_SHIELD: return 1;
    case SDL_CONTROLLER_TYPE_PS3:
    case SDL_CONTROLLER_TYPE_PS4:
    case SDL_CONTROLLER_TYPE_PS5: return 2;
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_PRO:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_LEFT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_RIGHT:
    case SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return 3;
    default: break;
    }
    static const struct { const char* part; int profile; } kNameProfiles[] = {
        {"xbox", 1}, {"xinput", 1}, {"stadia", 1}, {"luna", 1}, {"shield", 1}, {"kishi", 1},
        {"odin", 1}, {"retroid", 1}, {"playstation", 2}, {"dualshock", 2}, {"dualsense", 2},
        {"ps3", 2}, {"ps4", 2}, {"ps5", 2}, {"switch", 3}, {"joy-con", 3}, {"joycon", 3},
        {"nintendo", 3},
    };
    // The first match in table order wins, whatever its place in the name. A pad of unknown type
    // called "DualSense Wireless Controller" matches "dualsense" and gets profile 2.
    if (name)
        for (const auto& np : kNameProfiles)
            if (string_contains_case_insensitive(name, np.part)) return np.profile;
    return 0;
}

void refresh_controller_profile(GBInputState& input) {
    if (!input.controller) {
        input.controller_type = 0;
        input.controller_label_profile = 0;
        input.controller_name[0] = 0;
        return;
    }
    // Type and name have to be stored before the profile is worked out from them. A nameless pad
    // is called "Controller", which matches no entry of the name table.
    input.controller_type = SDL_GameControllerGetType(input.controller);
    const char* name = SDL_GameControllerName(input.controller);
    std::snprintf(input.controller_name, sizeof(input.controller_name), "%s", name && name[0] ? name : "Controller");
    input.controller_label_profile = input_controller_profile_for(input.controller_type, input.controller_name);
    std::printf("[SDL] Controller: %s [%s]\n", input.controller_name, controller_type_name(input.controller_type));
}

// All checks come before the current pad is touched, so a refused device leaves the open one
// working. `index` is SDL's device index, not the instance id that SDL puts in controller events.
bool open_controller_index(GBInputState& input, int index, GBContext* ctx) {
    if (index < 0 || index >= SDL_NumJoysticks() || !SDL_IsGameController(index)) return false;
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    if (!pad) return false;
    const char* name = SDL_GameControllerName(pad);
    // Some keyboards present themselves as game controllers; taking one would close the real pad.
    if (name && (string_contains_case_insensitive(name, "qwerty") ||
                 string_contains_case_insensitive(name, "keyboard") ||
                 string_contains_case_insensitive(name, "keypad"))) {
        SDL_GameControllerClose(pad);
        return false;
    }
    // Closes the old pad after the new one is open. SDL counts opens of the same device, so
    // reopening the pad already in use leaves it open once.
    clear_controller_state(input, ctx);
    input.controller = pad;
    refresh_controller_profile(input);
    return true;
}

// The instance id lets a caller tell whether an SDL controller event belongs to the open pad; -1
// means that none is open.
int32_t input_open_controller_instance(const GBInputState& input) {
    if (!input.controller) return -1;
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(input.controller));
}

// ---- Binding changes and capture ----

bool assign_binding_slot(GBInputState& input, GBContext* ctx, GBBindingCaptureDevice device, GBInputAction action, int slot,
                         GBInputBinding binding) {
    // Stores a binding without looking for duplicates; commit_binding_capture clears those first.
    // Bad arguments return false before anything is changed.
    if (action < 0 || action >= GB_ACTION_COUNT || slot < 0 || slot > 1) return false;
    if (device == GB_CAPTURE_KEYBOARD) {
        input.keyboard_bindings[action][slot] = binding;
        // The flag was set by the old binding's key, whose release would no longer match this slot
        // and so could not clear it.
        input.keyboard_binding_pressed[action][slot] = false;
    } else if (device == GB_CAPTURE_CONTROLLER) {
        input.controller_bindings[action][slot] = binding;
        input.controller_button_binding_pressed[action][slot] = false;
        input.controller_axis_binding_pressed[action][slot] = false;
        // Axis flags can be rebuilt at once from the stored stick values, while a key or button
        // has to wait for its next event.
        update_controller_axis_binding_state(input);
    } else {
        return false;
    }
    update_effective_joypad_state(input, ctx);
    return true;
}

// Only notes what is being rebound. The slot is checked in commit_binding_capture and the action
// in assign_binding_slot, not here.
void start_binding_capture(GBInputState& input, GBBindingCaptureDevice device, GBInputAction action, int slot) {
    input.binding_capture_active = true;
    input.binding_capture_device = device;
    input.binding_capture_action = action;
    input.binding_capture_slot = slot;
}

void cancel_binding_capture(GBInputState& input) {
    input.binding_capture_active = false;
    input.binding_capture_device = GB_CAPTURE_NONE;
    input.binding_capture_slot = 0;
}

// A captured input serves one action of its device at a time: every other
// slot that had it is cleared, so one key never presses two actions.
static void take_binding_from_other_slots(GBInputState& input, GBBindingCaptureDevice device, GBInputAction action, int slot,
                                          GBInputBinding binding) {
    // An unbound value is shared by many slots and belongs to none, so there is nothing to take
    // away.
    if (binding.kind == GB_BINDING_NONE) return;
    GBInputBinding(*table)[2] = device == GB_CAPTURE_KEYBOARD ? input.keyboard_bindings
                                : device == GB_CAPTURE_CONTROLLER ? input.controller_bindings
                                                                  : nullptr;
    if (!table) return;
    for (int a = 0; a < GB_ACTION_COUNT; ++a) {
        for (int s = 0; s < 2; ++s) {
            // The slot being set is left out, so capturing the input it already has keeps it.
            if (a == action && s == slot) continue;
            if (table[a][s].kind != binding.kind || table[a][s].code != binding.code) continue;
            table[a][s] = none();
            // The release of this input will no longer find the slot, so its flags are cleared
            // together with the binding.
            input.keyboard_binding_pressed[a][s] = input.controller_button_binding_pressed[a][s] = false;
            input.controller_axis_binding_pressed[a][s] = false;
        }
    }
}

// Ends the capture in every case, even when nothing is stored. True means that the bindings
// changed and should be saved.
bool commit_binding_capture(GBInputState& input, GBContext* ctx, GBInputBinding binding) {
    bool stored = false;
    if (input.binding_capture_active && (input.binding_capture_slot == 0 || input.binding_capture_slot == 1)) {
        // Other slots are cleared before the new one is stored, because assign_binding_slot
        // rebuilds the joypad lines at its end and so picks up both changes.
        take_binding_from_other_slots(input, input.binding_capture_device, input.binding_capture_action,
                                      input.binding_capture_slot, binding);
        stored = assign_binding_slot(input, ctx, input.binding_capture_device, input.binding_capture_action,
                                     input.binding_capture_slot, binding);
    }
    cancel_binding_capture(input);
    return stored;
}

// Neither key can be captured as a binding: during a capture they cancel it, and otherwise they
// lead to the settings window.
bool input_is_back_key(int scancode) { return scancode == SDL_SCANCODE_ESCAPE || scancode == SDL_SCANCODE_AC_BACK; }

static GBInputEventResult taken(bool prefs_changed) {
    return prefs_changed ? GB_INPUT_TAKEN_PREFS_CHANGED : GB_INPUT_TAKEN;
}

// Takes key, button and axis events while a capture is active, also those of the other device, so
// that they do not act on the game. Input from the wrong device stores nothing and the capture
// goes on waiting.
GBInputEventResult input_capture_handle_event(GBInputState& input, GBContext* ctx, const SDL_Event* e) {
    if (!input.binding_capture_active || !e) return GB_INPUT_NOT_TAKEN;
    bool stored = false;
    switch (e->type) {
    case SDL_KEYDOWN:
        // Auto-repeats are skipped, so a key held since before the capture began is not bound by
        // itself.
        if (input.binding_capture_device == GB_CAPTURE_KEYBOARD && !e->key.repeat) {
            const int sc = e->key.keysym.scancode;
            if (input_is_back_key(sc)) cancel_binding_capture(input);
            else stored = commit_binding_capture(input, ctx, key(sc));
        }
        return taken(stored);
    case SDL_CONTROLLERBUTTONDOWN:
        if (input.binding_capture_device == GB_CAPTURE_CONTROLLER) {
            // The pad's way to cancel, as the back key is on the keyboard.
            if (e->cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE) cancel_binding_capture(input);
            else stored = commit_binding_capture(input, ctx, button(e->cbutton.button));
        }
        return taken(stored);
    case SDL_CONTROLLERAXISMOTION:
        if (input.binding_capture_device == GB_CAPTURE_CONTROLLER) {
            // Movement within the threshold is taken but ignored, so stick drift cannot end the
            // capture.
            if (e->caxis.value > kInputAxisThreshold) stored = commit_binding_capture(input, ctx, axis_plus(e->caxis.axis));
            else if (e->caxis.value < -kInputAxisThreshold)
                stored = commit_binding_capture(input, ctx, axis_minus(e->caxis.axis));
        }
        return taken(stored);
    case SDL_KEYUP:
    case SDL_CONTROLLERBUTTONUP: return GB_INPUT_TAKEN;
    default: return GB_INPUT_NOT_TAKEN;
    }
}

// ---- Game input ----

static bool after_binding_input(GBInputState& input, GBPrefsState& prefs, GBContext* ctx, bool new_press) {
    // The lines go first because the pause shortcut takes its snapshot from ctx->joypad, which has
    // to include the input just applied.
    update_effective_joypad_state(input, ctx, new_press);
    return update_runtime_action_state(input, prefs, ctx);
}

bool input_apply_key(GBInputState& input, GBPrefsState& prefs, GBContext* ctx, int scancode, bool pressed, bool repeat) {
    // Only a press changes the last device (0 keyboard, 1 controller), so letting go of a key
    // after picking up the pad does not switch it back.
    if (pressed) input.last_input_device = 0;
    for (int a = 0; a < GB_ACTION_COUNT; ++a)
        for (int s = 0; s < 2; ++s)
            if (input.keyboard_bindings[a][s].kind == GB_BINDING_KEY && input.keyboard_bindings[a][s].code == scancode)
                input.keyboard_binding_pressed[a][s] = pressed;
    return after_binding_input(input, prefs, ctx, !repeat);
}

bool input_apply_controller_button(GBInputState& input, GBPrefsState& prefs, GBContext* ctx, int btn, bool pressed) {
    if (pressed) input.last_input_device = 1;
    for (int a = 0; a < GB_ACTION_COUNT; ++a)
        for (int s = 0; s < 2; ++s)
            if (input.controller_bindings[a][s].kind == GB_BINDING_BUTTON && input.controller_bindings[a][s].code == btn)
                input.controller_button_binding_pressed[a][s] = pressed;
    return after_binding_input(input, prefs, ctx, true);
}

bool input_apply_controller_axis(GBInputState& input, GBPrefsState& prefs, GBContext* ctx, int ax, int value) {
    // The value is kept even inside the threshold, since it is the return to the centre that
    // releases the bindings.
    if (ax >= 0 && ax < 6) input.controller_axis_values[ax] = static_cast<int16_t>(value);
    // Small movements do not count as use, or a drifting stick would keep claiming to be the last
    // device.
    if (value > kInputAxisThreshold || value < -kInputAxisThreshold) input.last_input_device = 1;
    update_controller_axis_binding_state(input);
    return after_binding_input(input, prefs, ctx, true);
}

// The back key and the guide button are the way out to the settings window
// and never reach a binding: a press opens it, a release does nothing.
static void settings_window_key(const GBInputState& input, bool pressed) {
    if (pressed && input.input_hooks.open_settings_window) input.input_hooks.open_settings_window();
}

namespace {

// Held frames are added so that the clock goes on while the machine's own frame count stands
// still. Reads ctx without a check, so the callers test it for null first.
UiKeyClock game_clock(const GBInputState& input, const GBContext* ctx) {
    return UiKeyClock{ctx->frame_count + input.held_frames, ctx->frame_done != 0};
}

bool reads_at_frames(GBInputAction action, const GBInputState& input) {
    // The joypad actions and the game actions now loaded; the fixed shortcuts between them are
    // left out.
    return action < GB_ACTION_FAST_FORWARD ||
           (action >= GB_ACTION_GAME_FIRST && action < GB_ACTION_GAME_FIRST + input.game_action_count);
}

// Whether the event changes what the game reads at its frames: a joypad
// line or a game action. Shortcuts act on the press and never wait (a
// held-back release must not hold back the pause key that ends a pause).
bool changes_game_lines(const GBInputState& input, const SDL_Event& e) {
    int kind = 0, code = 0;
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
        kind = GB_BINDING_KEY;
        code = e.key.keysym.scancode;
    } else if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
        kind = GB_BINDING_BUTTON;
        code = e.cbutton.button;
    } else {
        // Axis motions never wait for a frame; they are applied as they arrive.
        return false;
    }
    const GBInputBinding(*table)[2] = kind == GB_BINDING_KEY ? input.keyboard_bindings : input.controller_bindings;
    // One matching slot is enough: a key bound to both a shortcut and a joypad line is treated as
    // game input and may wait.
    for (int a = 0; a < GB_ACTION_COUNT; ++a)
        for (int s = 0; s < 2; ++s)
            if (table[a][s].kind == kind && table[a][s].code == code && reads_at_frames(a, input)) return true;
    return false;
}

// True when the event changed a preference (a shortcut's toggle).
bool apply_game_event(GBInputState& input, GBPrefsState& prefs, GBContext* ctx, const SDL_Event& e) {
    switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return input_apply_key(input, prefs, ctx, e.key.keysym.scancode, e.type == SDL_KEYDOWN, e.key.repeat != 0);
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        return input_apply_controller_button(input, prefs, ctx, e.cbutton.button, e.type == SDL_CONTROLLERBUTTONDOWN);
    case SDL_CONTROLLERAXISMOTION: return input_apply_controller_axis(input, prefs, ctx, e.caxis.axis, e.caxis.value);
    default: return false;
    }
}

}  // namespace

// The normal way in for game input. Back key and guide button are taken out first, so no binding
// can see them, even one written into the settings by hand.
GBInputEventResult input_handle_game_event(GBInputState& input, GBPrefsState& prefs, GBContext* ctx, const SDL_Event* e) {
    if (!e) return GB_INPUT_NOT_TAKEN;
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        if (input_is_back_key(e->key.keysym.scancode)) {
            // Repeats are not counted as presses, so holding the key does not ask for the window
            // again and again.
            settings_window_key(input, e->type == SDL_KEYDOWN && !e->key.repeat);
            return GB_INPUT_TAKEN;
        }
        break;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
        if (e->cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE) {
            settings_window_key(input, e->type == SDL_CONTROLLERBUTTONDOWN);
            return GB_INPUT_TAKEN;
        }
        break;
    case SDL_CONTROLLERAXISMOTION: break;
    default: return GB_INPUT_NOT_TAKEN;
    }
    // A refused offer means that the event stays in game_taps until input_game_frame_tick finds it
    // due, so it is reported as taken but not applied yet. Without a machine there is no frame
    // clock, and the event is applied at once.
    if (ctx && changes_game_lines(input, *e) && !ui_key_taps_offer(input.game_taps, *e, game_clock(input, ctx)))
        return GB_INPUT_TAKEN;
    return taken(apply_game_event(input, prefs, ctx, *e));
}

// Applies the waiting events that have come due. Returns true when one of them changed a
// preference, as input_handle_game_event would have reported had it not been delayed.
bool input_game_frame_tick(GBInputState& input, GBPrefsState& prefs, GBContext* ctx) {
    if (input.game_taps.waiting.empty()) return false;
    bool changed = false;
    if (!ctx) {
        // No machine to count frames: what waited goes in as it came.
        std::vector<SDL_Event> all;
        // Moved to a local list before the tap state is reset, so that the reset cannot drop them.
        all.swap(input.game_taps.waiting);
        ui_key_taps_clear(input.game_taps);
        for (const SDL_Event& e : all) changed |= apply_game_event(input, prefs, ctx, e);
        return changed;
    }
    for (const SDL_Event& e : ui_key_taps_due(input.game_taps, game_clock(input, ctx)))
        changed |= apply_game_event(input, prefs, ctx, e);
    return changed;
}

bool input_game_held_frame(GBInputState& input, GBPrefsState& prefs, GBContext* ctx) {
    // Moves game_clock on by one although the machine ran no frame, so a waiting release can still
    // come due during a pause.
    ++input.held_frames;
    return input_game_frame_tick(input, prefs, ctx);
}

// ---- Labels and text forms ----

const char* binding_display_label(const GBInputState& input, GBInputBinding b) {
    // Shared by all calls and overwritten by the next key without a name, so copy the text if it
    // has to last.
    static char s_label[64];
    static const char* const kAxisPlus[6] = {"Left Stick Right", "Left Stick Down", "Right Stick Right",
                                             "Right Stick Down", "Left Trigger", "Right Trigger"};
    // A trigger has only one direction of travel, so it has the same name here as in the positive
    // table.
    static const char* const kAxisMinus[6] = {"Left Stick Left", "Left Stick Up", "Right Stick Left",
                                              "Right Stick Up", "Left Trigger", "Right Trigger"};
    // Rows: buttons 0..14; columns: generic, Xbox, PlayStation, Nintendo.
    static const char* const kButtons[15][4] = {
        {"South / Bottom", "A (Bottom)", "Cross (Bottom)", "B (Bottom)"},
        {"East / Right", "B (Right)", "Circle (Right)", "A (Right)"},
        {"West Face", "West Face", "West Face", "West Face"},
        {"North Face", "North Face", "North Face", "North Face"},
        {"Back / Select", "View / Back", "Create / Share", "-"},
        {"Guide / Home", "Xbox / Guide", "PS", "Home"},
        {"Start", "Menu / Start", "Options", "+"},
        {"Left Stick Click", "Left Stick Click", "Left Stick Click", "Left Stick Click"},
        {"Right Stick Click", "Right Stick Click", "Right Stick Click", "Right Stick Click"},
        {"Left Shoulder", "LB", "L1", "L"},
        {"Right Shoulder", "RB", "R1", "R"},
        {"D-Pad Up", "D-Pad Up", "D-Pad Up", "D-Pad Up"},
        {"D-Pad Down", "D-Pad Down", "D-Pad Down", "D-Pad Down"},
        {"D-Pad Left", "D-Pad Left", "D-Pad Left", "D-Pad Left"},
        {"D-Pad Right", "D-Pad Right", "D-Pad Right", "D-Pad Right"},
    };
    switch (b.kind) {
    case GB_BINDING_KEY: {
        // The code may come from outside through gb_platform_binding_label, so its range is
        // checked before the cast. Keys that SDL has no name for are shown by number.
        const char* name = b.code > 0 && b.code < SDL_NUM_SCANCODES
                               ? SDL_GetScancodeName(static_cast<SDL_Scancode>(b.code))
                               : nullptr;
        if (name && name[0]) return name;
        std::snprintf(s_label, sizeof(s_label), "Scancode %d", b.code);
        return s_label;
    }
    case GB_BINDING_AXIS_PLUS: return b.code >= 0 && b.code < 6 ? kAxisPlus[b.code] : "Axis +";
    case GB_BINDING_AXIS_MINUS: return b.code >= 0 && b.code < 6 ? kAxisMinus[b.code] : "Axis -";
    case GB_BINDING_BUTTON: {
        // Buttons 15 to 20 are valid bindings but have no row in the table.
        if (b.code < 0 || b.code >= 15) return "Controller Button";
        // A profile outside 0 to 3 falls back to the generic column.
        const int profile = input.controller_label_profile >= 0 && input.controller_label_profile <= 3
                                ? input.controller_label_profile : 0;
        return kButtons[b.code][profile];
    }
    default: return "Unbound";
    }
}

// Shows one input for an action: the first usable slot, keyboard before controller. A controller
// label appears only when neither key slot is usable.
const char* action_hint_label(const GBInputState& input, GBInputAction action) {
    if (action < 0 || action >= GB_ACTION_COUNT) return "Unbound";
    const GBInputBinding order[4] = {input.keyboard_bindings[action][0], input.keyboard_bindings[action][1],
                                     input.controller_bindings[action][0], input.controller_bindings[action][1]};
    for (const GBInputBinding& b : order)
        if (input_binding_usable(b)) return binding_display_label(input, b);
    return "Unbound";
}

// Writes the forms that binding_from_config_value reads; axis 1 in the negative direction becomes
// "axis:1:-". The buffer must hold 64 bytes, as that size is assumed in each call.
void binding_to_config_value(GBInputBinding b, char buffer[64]) {
    switch (b.kind) {
    case GB_BINDING_KEY: gb_binding_key_text(b.code, buffer, 64); break;
    case GB_BINDING_BUTTON: std::snprintf(buffer, 64, "button:%d", b.code); break;
    case GB_BINDING_AXIS_PLUS: std::snprintf(buffer, 64, "axis:%d:+", b.code); break;
    case GB_BINDING_AXIS_MINUS: std::snprintf(buffer, 64, "axis:%d:-", b.code); break;
    default: std::snprintf(buffer, 64, "%s", gb_binding_none_text()); break;
    }
}

// A leading decimal number; false when there are no digits. The value is
// reduced to 16 bits as the stored code is.
static bool leading_number16(const char* text, const char** end, int* out) {
    const char* p = text;
    bool negative = false;
    // Steps over either sign but remembers only a minus.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    uint32_t v = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) v = (v * 10u + static_cast<uint32_t>(*p++ - '0')) & 0xFFFFu;
    // A negative number wraps to the top of the 16-bit range: -1 becomes 65535, which the callers'
    // upper limits then refuse. In the same way 65576 is reduced to 40 and passes as key 40.
    if (negative) v = (0x10000u - v) & 0xFFFFu;
    *out = static_cast<int>(v);
    if (end) *end = p;
    return true;
}

// IGNORED leaves *out untouched, so the slot keeps what it had; SET means that *out was written,
// possibly with an empty binding. Keyboard slots accept only "key:" forms and controller slots
// only "button:" and "axis:", apart from "none", which suits both.
GBBindingParse binding_from_config_value(bool keyboard, const char* text, GBInputBinding* out) {
    if (!text || !out) return GB_BINDING_PARSE_IGNORED;
    if (std::strcmp(text, "none") == 0) {
        *out = none();
        return GB_BINDING_PARSE_SET;
    }
    int n = 0;
    const char* rest = nullptr;
    if (keyboard) {
        // Text after the number is not looked at, so "key:29 something" still gives key 29.
        if (std::strncmp(text, "key:", 4) != 0 || !leading_number16(text + 4, nullptr, &n)) return GB_BINDING_PARSE_IGNORED;
        if (n < 1 || n > 511) return GB_BINDING_PARSE_IGNORED;
        *out = key(n);
        return GB_BINDING_PARSE_SET;
    }
    if (std::strncmp(text, "button:", 7) == 0) {
        // No test for negative numbers is needed, since leading_number16 has wrapped them to
        // values far above 20.
        if (!leading_number16(text + 7, nullptr, &n) || n > 20) return GB_BINDING_PARSE_IGNORED;
        *out = button(n);
        return GB_BINDING_PARSE_SET;
    }
    if (std::strncmp(text, "axis:", 5) == 0) {
        // `rest` is set only when a number was read, so the order of these tests matters. "axis:5"
        // and "axis:5:" both count as incomplete.
        if (!leading_number16(text + 5, &rest, &n) || *rest != ':' || rest[1] == 0) {
            *out = none();  // an incomplete axis form clears the slot
            return GB_BINDING_PARSE_SET;
        }
        // Unlike an incomplete form, a complete one with an unknown axis leaves the slot as it
        // was. Past this point "+" alone means the positive direction, and any other text the
        // negative.
        if (n > 5) return GB_BINDING_PARSE_IGNORED;
        *out = std::strcmp(rest + 1, "+") == 0 ? axis_plus(n) : axis_minus(n);
        return GB_BINDING_PARSE_SET;
    }
    return GB_BINDING_PARSE_IGNORED;
}

// ---- Exported ----

extern "C" {

// Returns held buttons as set bits, directions in bits 0 to 3 and buttons in bits 4 to 7, the
// layout of the debug server's mask. Lines of 0xFE and 0xFE give 0x11, right and a.
int gb_platform_joypad_held(void) {
    const int mask = gb_debug_server_get_input_override();
    if (mask >= 0) return mask & 0xFF;
    const uint8_t* lines = input_joypad_lines(gb_frontend().run.registered_ctx);
    return (~lines[0] & 0x0F) | ((~lines[1] & 0x0F) << 4);
}

// Folds both lines into one active-low nibble, as if both halves of the pad were read at once,
// with the upper bits set. Mask 0x11 gives 0xFE: bit 0 is low for right, a or both.
int gb_platform_get_joypad(void) {
    const int mask = gb_debug_server_get_input_override();
    if (mask >= 0) return (~(mask | (mask >> 4)) & 0x0F) | 0xF0;
    const uint8_t* lines = input_joypad_lines(gb_frontend().run.registered_ctx);
    return (lines[0] & lines[1]) | 0xF0;
}

bool gb_platform_game_action_held(int index) {
    const GBInputState& input = gb_frontend().input;
    // Indexes past the loaded actions and an open menu layer both read as not held, matching how
    // the menu hides the joypad from the game.
    if (index < 0 || index >= input.game_action_count || menu_layer_up(input)) return false;
    return input_action_is_pressed(input, GB_ACTION_GAME_FIRST + index);
}

static void copy_slots(const GBInputState& input, int action, bool valid, GBInputBinding keyboard_out[2],
                       GBInputBinding controller_out[2]) {
    // Either output may be null and is then skipped. When `valid` is false the action number is
    // not used, and the outputs are filled with empty bindings.
    for (int s = 0; s < 2; ++s) {
        if (keyboard_out) keyboard_out[s] = valid ? input.keyboard_bindings[action][s] : none();
        if (controller_out) controller_out[s] = valid ? input.controller_bindings[action][s] : none();
    }
}

void gb_platform_joypad_bindings(int index, GBInputBinding keyboard_out[2], GBInputBinding controller_out[2]) {
    // Joypad indexes 0 to 7 are the action numbers themselves, right to start; game actions need
    // the offset added below.
    const bool valid = index >= 0 && index < 8;
    copy_slots(gb_frontend().input, valid ? index : 0, valid, keyboard_out, controller_out);
}

void gb_platform_game_action_bindings(int index, GBInputBinding keyboard_out[2], GBInputBinding controller_out[2]) {
    const GBInputState& input = gb_frontend().input;
    const bool valid = index >= 0 && index < input.game_action_count;
    copy_slots(input, valid ? GB_ACTION_GAME_FIRST + index : 0, valid, keyboard_out, controller_out);
}

void gb_platform_binding_label(uint64_t value, char* buffer, int size) {
    if (!buffer || size < 1) return;
    // The binding arrives packed: the kind in the low 32 bits, the code in the 16 bits above them.
    // A value of (40 << 32) | GB_BINDING_KEY is the key with scancode 40.
    GBInputBinding b{static_cast<int32_t>(value & 0xFFFFFFFFu), static_cast<int16_t>(value >> 32)};
    std::snprintf(buffer, static_cast<size_t>(size), "%s", binding_display_label(gb_frontend().input, b));
}

int gb_platform_controller_family(void) {
    const GBInputState& input = gb_frontend().input;
    // Tells "no pad" (-1) apart from a pad of unknown make (0).
    return input.controller ? input.controller_label_profile : -1;
}

int gb_platform_last_input_device(void) { return gb_frontend().input.last_input_device; }

}  // extern "C"

// ---- keybinds.ini ----

namespace {

// Names, defaults and current keys share one index, so the three arrays have to change together.
// The order differs from that of the actions: here up is 4, there it is 2.
const char* const kKeybindNames[9] = {"a", "b", "select", "start", "up", "down", "left", "right", "turbo"};
const int kKeybindDefaults[9] = {29, 27, 229, 40, 82, 81, 80, 79, 43};
int s_keybinds[9] = {29, 27, 229, 40, 82, 81, 80, 79, 43};
char s_keybinds_path[512] = "";

// Short names that people tend to write but SDL does not know, such as "enter" or "lshift".
// Expects lower case and returns -1 when nothing fits.
int keybind_fallback_scancode(const char* lower) {
    static const struct { const char* name; int code; } kFallback[] = {
        {"enter", 40}, {"return", 40}, {"tab", 43}, {"space", 44}, {"lshift", 225},
        {"rshift", 229}, {"backslash", 49}, {"escape", 41}, {"backspace", 42},
    };
    for (const auto& f : kFallback)
        if (std::strcmp(lower, f.name) == 0) return f.code;
    return -1;
}

}  // namespace

// Loads the key table from keybinds.ini, or writes a fresh file when there is none. Every way out
// leaves a full table, since the defaults are put in first and the file only replaces single keys.
void keybinds_init(const char* path) {
    std::memcpy(s_keybinds, kKeybindDefaults, sizeof(s_keybinds));
    if (path && path[0]) {
        const char* slash = std::strrchr(path, '/');
        // The file goes next to `path`, whose own file name is dropped: "/games/a.gb" gives a
        // length of 7 and "/games/keybinds.ini". Without a slash the length is 0 and the name is
        // relative to the working directory.
        const size_t dir_len = slash ? static_cast<size_t>(slash - path + 1) : 0;
        // Equal is already too long, because the terminating zero needs a byte as well. The
        // defaults then stay in use and no file is read or written.
        if (dir_len + std::strlen("keybinds.ini") >= sizeof(s_keybinds_path)) return;
        std::memcpy(s_keybinds_path, path, dir_len);
        std::strcpy(s_keybinds_path + dir_len, "keybinds.ini");
    } else {
        gb_host_state_path("keybinds.ini", s_keybinds_path, sizeof(s_keybinds_path));
    }
    std::string why;
    FILE* f = host_open_read(s_keybinds_path, kHostTextFileMax, &why);
    if (!f && why != "not found") {
        // Something that is not a settings file sits there: keep the
        // defaults and leave it alone.
        std::fprintf(stderr, "[Keybinds] Ignoring %s: %s\n", s_keybinds_path, why.c_str());
        return;
    }
    if (!f) {
        std::string text = "# Game Boy Keybinds\n"
                           "# Edit key names to customize. Uses SDL key names.\n"
                           "# Common: Z, X, Tab, Return, Up, Down, Left, Right\n"
                           "# A-Z letters, Space, Left Shift, Right Shift, Backspace\n"
                           "\n[controls]\n";
        for (int i = 0; i < 9; ++i) {
            const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(s_keybinds[i]));
            // Should SDL have no name for a key, "Unknown" is written; read back, it matches no
            // key and so leaves the default in place.
            text += std::string(kKeybindNames[i]) + " = " + (name && name[0] ? name : "Unknown") + "\n";
        }
        if (host_write_file(s_keybinds_path, text, &why))
            std::printf("[Keybinds] Generated %s\n", s_keybinds_path);
        else
            std::fprintf(stderr, "[Keybinds] Failed to write %s: %s\n", s_keybinds_path, why.c_str());
        return;
    }
    char line[256];
    bool in_controls = false;
    // A line longer than 255 characters comes in pieces, each of which is then handled as a line
    // of its own.
    while (std::fgets(line, sizeof(line), f)) {
        char* t = trim_ascii(line);
        if (!t[0] || t[0] == '#' || t[0] == ';') continue;
        if (t[0] == '[') {
            char* close = std::strchr(t, ']');
            if (close) *close = 0;
            // Each section header sets the flag anew, so keys under another section are skipped
            // until [controls] comes again. The section name has to be in lower case.
            in_controls = std::strcmp(t + 1, "controls") == 0;
            continue;
        }
        if (!in_controls) continue;
        const auto kv = host_split_key_value(t);
        if (!kv) continue;
        std::string k(kv->key);
        // Key names are compared in lower case, so "Start = Return" works as well as "start =
        // Return".
        for (char& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string v(kv->value);
        for (int i = 0; i < 9; ++i) {
            if (k != kKeybindNames[i]) continue;
            // SDL's own names come first and the short forms only after them. SDL ignores case
            // here, but the fallback table does not, hence the lower-case copy.
            int code = SDL_GetScancodeFromName(v.c_str());
            if (code == SDL_SCANCODE_UNKNOWN) {
                char lower[256];
                std::snprintf(lower, sizeof(lower), "%s", v.c_str());
                for (char* p = lower; *p; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
                code = keybind_fallback_scancode(lower);
            }
            // A name that neither lookup knows leaves the key as it was. If a name appears twice
            // in the file, the later valid line wins.
            if (code > 0) s_keybinds[i] = code;
            break;
        }
    }
    std::fclose(f);
    std::printf("[Keybinds] Loaded %s\n", s_keybinds_path);
}

// Nine scancodes in the order of kKeybindNames. The array is static, so the pointer stays valid
// and shows the new keys after another keybinds_init.
const int* keybinds_get(void) { return s_keybinds; }
// Empty until keybinds_init has worked out a path.
const char* keybinds_path(void) { return s_keybinds_path; }
