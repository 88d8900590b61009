// Input actions and their bindings: the eight joypad lines, the host
// shortcuts and the game layer's own actions, each with two keyboard and two
// controller slots; the one open game controller; the joypad lines the
// memory bus reads. Bindings and pressed states are plain data in the
// front-end record's input section, which the unit's functions are handed,
// so all of it runs without a window or a controller.
// Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

#include "frontend/ui_keys.h"
#include "runtime/gb_context.h"

typedef int32_t GBInputAction;
enum : int32_t {
    GB_ACTION_RIGHT = 0,
    GB_ACTION_LEFT,
    GB_ACTION_UP,
    GB_ACTION_DOWN,
    GB_ACTION_A,
    GB_ACTION_B,
    GB_ACTION_SELECT,
    GB_ACTION_START,
    GB_ACTION_FAST_FORWARD,
    GB_ACTION_REWIND,
    GB_ACTION_TOGGLE_MAX_SPEED,
    GB_ACTION_SAVE_STATE,
    GB_ACTION_LOAD_STATE,
    GB_ACTION_PREVIOUS_STATE_SLOT,
    GB_ACTION_NEXT_STATE_SLOT,
    GB_ACTION_TOGGLE_OVERLAY,
    GB_ACTION_TOGGLE_MUTE,
    GB_ACTION_TOGGLE_MENU,
    GB_ACTION_PAUSE,
    GB_ACTION_FRAME_ADVANCE,
    GB_ACTION_GAME_FIRST = 20,
    GB_MAX_GAME_ACTIONS = 16,
    GB_ACTION_COUNT = GB_ACTION_GAME_FIRST + GB_MAX_GAME_ACTIONS,
};

enum : int32_t {
    GB_BINDING_NONE = 0,
    GB_BINDING_KEY = 1,
    GB_BINDING_BUTTON = 2,
    GB_BINDING_AXIS_PLUS = 3,
    GB_BINDING_AXIS_MINUS = 4,
};

struct GBInputBinding {
    int32_t kind;  // 0 none, 1 key, 2 controller button, 3 axis plus, 4 axis minus
    int16_t code;  // SDL scancode, game-controller button or axis
};
static_assert(sizeof(GBInputBinding) == 8, "bindings are handed out as two words");

typedef int32_t GBBindingCaptureDevice;
enum : int32_t { GB_CAPTURE_NONE = 0, GB_CAPTURE_KEYBOARD = 1, GB_CAPTURE_CONTROLLER = 2 };

// An axis counts as pushed beyond this magnitude.
constexpr int kInputAxisThreshold = 15999;

// What the input asks of the rest of the front-end. Every entry may be null
// (nothing happens); the platform fills the table at start-up.
struct GBInputHooks {
    bool (*menu_layer_up)(void);          // runtime menu open or settings window visible
    int (*effective_speed)(void);         // percent; 2147483647 unlimited
    bool (*audio_should_run)(void);
    void (*on_speed_changed)(bool audio_was_running);
    void (*toggle_max_speed)(void);
    void (*set_held_fast_forward)(bool held);  // action held or the debug flag
    void (*save_state_slot)(GBContext* ctx);
    void (*load_state_slot)(GBContext* ctx);
    void (*select_state_slot)(int delta);
    void (*toggle_settings_window)(void);
    void (*open_settings_window)(void);  // the back key or the guide button in game
    bool (*is_paused)(void);
    void (*set_paused)(bool paused, uint8_t joypad_snapshot);  // clears advances, repeats, audio buffer
    void (*add_frame_advance)(void);
    // Without these the shortcuts flip the audio.muted and diag.show_overlay
    // preferences themselves; either way the caller is told to save them.
    void (*toggle_mute)(void);
    void (*toggle_overlay)(void);
};

// Input actions, their bindings and pressed slots, the one open controller,
// the joypad lines and the binding capture (input.cpp): the front-end
// record's input section.
struct GBInputState {
    GBInputBinding keyboard_bindings[GB_ACTION_COUNT][2] = {};
    GBInputBinding controller_bindings[GB_ACTION_COUNT][2] = {};
    bool keyboard_binding_pressed[GB_ACTION_COUNT][2] = {};
    bool controller_button_binding_pressed[GB_ACTION_COUNT][2] = {};
    bool controller_axis_binding_pressed[GB_ACTION_COUNT][2] = {};
    bool runtime_action_pressed[GB_ACTION_COUNT] = {};
    SDL_GameController* controller = nullptr;  // the one open controller, or null
    int32_t controller_type = 0;
    char controller_name[128] = "";
    int32_t controller_label_profile = 0;  // 0 generic, 1 Xbox, 2 PlayStation, 3 Nintendo
    int16_t controller_axis_values[6] = {};
    int32_t last_input_device = 0;  // 0 keyboard, 1 controller
    uint8_t manual_joypad_dpad = 0xFF, manual_joypad_buttons = 0xFF;
    uint8_t script_joypad_dpad = 0xFF, script_joypad_buttons = 0xFF;
    int32_t game_action_count = 0;
    char game_action_config[GB_MAX_GAME_ACTIONS][48] = {};
    // Shown names; the game actions' entries point at their loaded labels.
    const char* input_action_names[GB_ACTION_COUNT] = {
        "Right", "Left", "Up", "Down", "Game Boy A", "Game Boy B", "Select", "Start",
        "Fast Forward (Hold)", "Rewind (Hold)", "Fast Forward", "Save State", "Load State",
        "Previous State Slot", "Next State Slot", "Toggle Overlay", "Toggle Mute",
        "Toggle Menu", "Pause", "Frame Advance",
    };
    bool binding_capture_active = false;
    GBBindingCaptureDevice binding_capture_device = GB_CAPTURE_NONE;
    GBInputAction binding_capture_action = 0;
    int32_t binding_capture_slot = 0;
    GBInputHooks input_hooks = {};
    // Game keys held back until the game has had a frame with their last
    // change (the rule of ui_keys.h, counted in the machine's frames and in
    // the frames presented while the game is held, when the game layer's
    // screens read the keys).
    UiKeyTaps game_taps;
    uint64_t held_frames = 0;
};

struct GBPrefsState;

// The unit's functions work on the input section they are handed; the
// machine `ctx` is the one whose joypad lines they set (none: no lines set).
const char* input_action_config_name(const GBInputState& input, GBInputAction action);
void set_default_input_bindings(GBInputState& input);
bool input_action_is_pressed(const GBInputState& input, GBInputAction action);
bool input_binding_usable(GBInputBinding binding);
// The lines the game reads, set on `ctx`: the debug server's override when
// one is set, all released while a menu layer is up, else the player's AND
// the script's. A new press on a selected line raises the joypad interrupt
// there, except after a key repeat, which is never a new press.
void update_effective_joypad_state(GBInputState& input, GBContext* ctx, bool new_press = true);
// The machine's joypad lines (directions, buttons; active low), all
// released without one.
const uint8_t* input_joypad_lines(const GBContext* ctx);
void update_controller_axis_binding_state(GBInputState& input);
// The shortcuts' new presses; without their hooks, the overlay and mute
// toggles change `prefs` themselves. True when one of those toggles ran: the
// caller saves the preferences (the input unit never writes the file).
bool update_runtime_action_state(GBInputState& input, GBPrefsState& prefs, GBContext* ctx);
void clear_all_binding_pressed_state(GBInputState& input);
void clear_controller_state(GBInputState& input, GBContext* ctx);

bool open_controller_index(GBInputState& input, int index, GBContext* ctx);
void refresh_controller_profile(GBInputState& input);
const char* controller_type_name(int type);
// The label profile for an SDL controller type and name.
int input_controller_profile_for(int type, const char* name);
int32_t input_open_controller_instance(const GBInputState& input);  // joystick instance id, -1 without one

// Both true when a binding was stored: the caller saves the preferences.
bool assign_binding_slot(GBInputState& input, GBContext* ctx, GBBindingCaptureDevice device, GBInputAction action, int slot,
                         GBInputBinding binding);
void start_binding_capture(GBInputState& input, GBBindingCaptureDevice device, GBInputAction action, int slot);
bool commit_binding_capture(GBInputState& input, GBContext* ctx, GBInputBinding binding);
void cancel_binding_capture(GBInputState& input);

// Settings-window rows for actions first_action .. end_action - 1 of one
// device's binding table: a slot button that starts a capture and a
// "Clear" button per slot. `input` gives the names and the capture under
// way; a cleared slot's lines are set on `ctx`. Needs a current ImGui frame.
// True when a slot was cleared: the caller saves the preferences.
bool render_binding_editor(GBInputState& input, GBContext* ctx, const char* title, GBBindingCaptureDevice device,
                           GBInputBinding (*bindings)[2], int first_action, int end_action);
// The display names, joined by ", ", of the actions first_action ..
// end_action - 1 with no usable binding in either slot; empty when none.
std::string actions_without_a_key(const GBInputState& input, const GBInputBinding (*bindings)[2], int first_action,
                                  int end_action);

// A controller button's label follows the open controller's family.
const char* binding_display_label(const GBInputState& input, GBInputBinding binding);
const char* action_hint_label(const GBInputState& input, GBInputAction action);
void binding_to_config_value(GBInputBinding binding, char buffer[64]);
// The reader's side of the text forms; see the preferences file.
enum GBBindingParse { GB_BINDING_PARSE_IGNORED = 0, GB_BINDING_PARSE_SET = 1 };
GBBindingParse binding_from_config_value(bool keyboard, const char* text, GBInputBinding* out);

// Game input from routed events (menus closed): a key, a controller button,
// an axis value. Each updates the pressed slots, the joypad lines and the
// shortcuts, and raises the joypad interrupt on a new press. True when a
// shortcut changed a preference: the caller saves them.
bool input_apply_key(GBInputState& input, GBPrefsState& prefs, GBContext* ctx, int scancode, bool pressed, bool repeat);
bool input_apply_controller_button(GBInputState& input, GBPrefsState& prefs, GBContext* ctx, int button, bool pressed);
bool input_apply_controller_axis(GBInputState& input, GBPrefsState& prefs, GBContext* ctx, int axis, int value);
// Escape or AC Back: the back key of every layer (capture, menus, game).
bool input_is_back_key(int scancode);
// What became of an event handed to the input unit. The unit keeps no file:
// when the event changed a preference (a binding stored, a shortcut's
// toggle), the caller saves them.
enum GBInputEventResult : int32_t {
    GB_INPUT_NOT_TAKEN = 0,
    GB_INPUT_TAKEN = 1,
    GB_INPUT_TAKEN_PREFS_CHANGED = 2,
};
// Binding capture of the next input: taken when the event was consumed.
GBInputEventResult input_capture_handle_event(GBInputState& input, GBContext* ctx, const SDL_Event* event);
// Game input from an SDL event record (key, controller button or axis);
// taken when it was one of those. The back key and the guide button open the
// settings window instead. A key or button of a joypad line or a game
// action that changes again before the game ran a whole frame with its last
// change (a tap's release in the same pass over the events) is held back,
// with the game's events behind it, for input_game_frame_tick.
GBInputEventResult input_handle_game_event(GBInputState& input, GBPrefsState& prefs, GBContext* ctx, const SDL_Event* event);
// After the machine ran: the held-back game events whose turn has come;
// true when one changed a preference (the caller saves them).
bool input_game_frame_tick(GBInputState& input, GBPrefsState& prefs, GBContext* ctx);
// After a frame presented while the game is held (its map screen, a pause):
// that frame counts as one the game had. True as input_game_frame_tick.
bool input_game_held_frame(GBInputState& input, GBPrefsState& prefs, GBContext* ctx);

// Loads the game layer's actions into the action table (names, count).
void input_load_game_actions(GBInputState& input);

void keybinds_init(const char* path);
const int* keybinds_get(void);  // nine scancodes: a, b, select, start, up, down, left, right, turbo
const char* keybinds_path(void);

extern "C" {
int gb_platform_joypad_held(void);
int gb_platform_get_joypad(void);
bool gb_platform_game_action_held(int index);
void gb_platform_joypad_bindings(int index, GBInputBinding keyboard_out[2], GBInputBinding controller_out[2]);
void gb_platform_game_action_bindings(int index, GBInputBinding keyboard_out[2], GBInputBinding controller_out[2]);
void gb_platform_binding_label(uint64_t binding, char* buffer, int size);
int gb_platform_controller_family(void);
int gb_platform_last_input_device(void);
}
