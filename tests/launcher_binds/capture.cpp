// The capture filter with synthetic SDL events and virtual controllers:
// key rows, what the Game Boy profile ignores, hotkeys with modifiers,
// assist chords, axis thresholds and the PlayStation row rules, and the
// controller input labels.
#include "fixture.h"

#include <vector>

#include "launcher/bindings/capture.h"
#include "launcher/bindings/gb_keys.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_view_state.h"

namespace {

// The launcher's view record, which the frame body draws too.
LauncherViewState& view_state = launcher_view_state();

using lkbinds::read_file;

// Builds only the fields set here; the rest of the event stays zeroed. The scancode is looked up
// from the keycode through SDL's current layout, and the saved files hold scancodes: Z reaches the
// prefs file as key:29.
SDL_Event key_down(SDL_Keycode key, Uint16 mod = 0, bool repeat = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    e.key.keysym.mod = mod;
    e.key.repeat = repeat ? 1 : 0;
    return e;
}
// The pad is named by its SDL instance id, not its device index, so a test with a real virtual pad
// must pass the id that the poll reported.
SDL_Event pad_button(int which, int button) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERBUTTONDOWN;
    e.cbutton.which = which;
    e.cbutton.button = (Uint8)button;
    return e;
}
// The value is narrowed to Sint16, so callers must stay within -32768 to 32767 or the sign of the
// deflection may flip.
SDL_Event pad_axis(int which, int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.which = which;
    e.caxis.axis = (Uint8)axis;
    e.caxis.value = (Sint16)value;
    return e;
}

// Shared base of the capture tests. The view record outlives each test, so its pad count is put
// back to zero before the temporary directory goes; otherwise a pad found by one test would still
// be listed in the next.
class Capture : public lkbinds::TempDir {
protected:
    void TearDown() override {
        view_state.gamepads.count = 0;
        lkbinds::TempDir::TearDown();
    }
};

TEST_F(Capture, game_boy_row_a_takes_z_and_ignores_pads_and_clicks) {
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    EXPECT_EQ(try_capture(m, &motion), 0);  // nothing armed
    // Rows of this profile run Up, Down, Left, Right, A, B, Start, Select, so row 4 is A.
    launcher_model_begin_capture(m, 4);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = 1;
    SDL_Event window{};
    window.type = SDL_WINDOWEVENT;
    EXPECT_EQ(try_capture(m, &window), 0);  // window events always pass
    // A return of 1 means the event was consumed, not that it was bound: each of these is
    // swallowed and the row stays armed. The axis value of 30000 is beyond the 20000 that an
    // assist capture accepts, so it is not turned away for being too small.
    for (SDL_Event e : {click, pad_button(3, SDL_CONTROLLER_BUTTON_A), pad_axis(3, 0, 30000)}) {
        EXPECT_EQ(try_capture(m, &e), 1);
        EXPECT_TRUE(m->capturing);
    }
    EXPECT_EQ(read_file(prefs), "");
    SDL_Event z = key_down(SDLK_z);
    EXPECT_EQ(try_capture(m, &z), 1);
    EXPECT_FALSE(m->capturing);
    EXPECT_STREQ(m->bind_key_labels[0][4], "Z");
    // The number is SDL's scancode for Z: letters start at 4 for A, so Z is 4 + 25 = 29. The
    // trailing .0 in the name is the first key slot.
    EXPECT_NE(read_file(prefs).find("keyboard.a.0=key:29\n"), std::string::npos);
}

TEST_F(Capture, escape_cancels_and_delete_unbinds_once_then_repeats_are_ignored_in_map_all) {
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    launcher_model_begin_capture(m, 2);
    SDL_Event esc = key_down(SDLK_ESCAPE);
    // Escape is consumed and ends the capture without touching the row, so Left keeps its default
    // label.
    EXPECT_EQ(try_capture(m, &esc), 1);
    EXPECT_FALSE(m->capturing);
    EXPECT_STREQ(m->bind_key_labels[0][2], "Left");
    launcher_model_begin_capture(m, 6);
    SDL_Event del = key_down(SDLK_DELETE);
    EXPECT_EQ(try_capture(m, &del), 1);
    EXPECT_STREQ(m->bind_key_labels[0][6], "(unbound)");
    // An unbound key is written out as none rather than dropped from the file.
    EXPECT_NE(read_file(prefs).find("keyboard.start.0=none\n"), std::string::npos);
    // During map-all a held key's repeats do not bind the next rows.
    m->capturing = true;
    // The state is set by hand to get map-all with row 0 armed and no earlier press taken. The
    // repeat of Q must then be refused for being a repeat, not for belonging to a key that was
    // already captured.
    m->capture_row = 0;
    m->map_all = true;
    SDL_Event repeat = key_down(SDLK_q, 0, true);
    EXPECT_EQ(try_capture(m, &repeat), 1);
    EXPECT_STREQ(m->bind_key_labels[0][0], "Up");
}

TEST_F(Capture, game_boy_backspace_is_a_key_and_the_second_slot_takes_its_own) {
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    // Select's own key taken by Start, then given back to Select.
    launcher_model_begin_capture(m, 6);
    // This one event serves both captures below. Its repeat flag is clear, so it counts as a fresh
    // press whenever a row is armed. A key belongs to one row at a time: binding it to Start
    // empties Select, and binding it to Select empties Start.
    SDL_Event bs = key_down(SDLK_BACKSPACE);
    EXPECT_EQ(try_capture(m, &bs), 1);
    EXPECT_FALSE(m->capturing);
    EXPECT_STREQ(m->bind_key_labels[0][6], "Backspace");
    EXPECT_STREQ(m->bind_key_labels[0][7], "(unbound)");
    launcher_model_begin_capture(m, 7);
    EXPECT_EQ(try_capture(m, &bs), 1);
    EXPECT_STREQ(m->bind_key_labels[0][7], "Backspace");
    EXPECT_STREQ(m->bind_key_labels[0][6], "(unbound)");
    // The second slot: A's second key becomes Left's, Delete clears it.
    launcher_model_begin_capture_slot(m, 4, 1);
    // A is the default second key of Left. Taking it for the A row's second slot clears Left's
    // second key, while the first key of the A row, Z, is left alone.
    SDL_Event a = key_down(SDLK_a);
    EXPECT_EQ(try_capture(m, &a), 1);
    EXPECT_STREQ(m->bind_key2_labels[0][4], "A");
    EXPECT_STREQ(m->bind_key2_labels[0][2], "(unbound)");
    EXPECT_STREQ(m->bind_key_labels[0][4], "Z");
    launcher_model_begin_capture_slot(m, 4, 1);
    SDL_Event del = key_down(SDLK_DELETE);
    EXPECT_EQ(try_capture(m, &del), 1);
    EXPECT_STREQ(m->bind_key2_labels[0][4], "(unbound)");
    const std::string file = read_file(prefs);
    // Scancode 42 is Backspace. The suffix picks the slot, so .0 lines hold first keys and .1
    // lines hold second keys, and the row that lost its key gets a line too.
    EXPECT_NE(file.find("keyboard.select.0=key:42\n"), std::string::npos) << file;
    EXPECT_NE(file.find("keyboard.a.1=none\n"), std::string::npos) << file;
    EXPECT_NE(file.find("keyboard.left.1=none\n"), std::string::npos) << file;
}

// A key held after the capture took it: its repeats and its release stay
// with the capture (a held Backspace must not go on as the page's Back, nor
// bind the next row of an auto map), and the next real press is the page's.
TEST_F(Capture, a_taken_key_held_down_repeats_into_nothing) {
    LauncherModel* m = gb_model();
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    SDL_Event up{};
    up.type = SDL_KEYUP;
    const struct {
        const char* what;
        SDL_Keycode key;
        int next_row;  // armed after the first press, as an auto map does; -1 none
    } kCases[] = {{"Backspace bound", SDLK_BACKSPACE, -1},
                  {"Escape cancels", SDLK_ESCAPE, -1},
                  {"Delete unbinds", SDLK_DELETE, -1},
                  {"auto map's next row", SDLK_i, 1}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        launcher_model_begin_capture(m, 0);
        SDL_Event press = key_down(c.key), repeat = key_down(c.key, 0, true);
        EXPECT_EQ(try_capture(m, &press), 1);
        EXPECT_FALSE(m->capturing);
        if (c.next_row >= 0) launcher_model_begin_capture(m, c.next_row);
        // Copied into a string, since the label array itself is what a leaked repeat would
        // overwrite. Row 1 is watched because it is the row armed in the auto map case.
        const std::string before(m->bind_key_labels[0][1]);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(try_capture(m, &repeat), 1) << "repeat " << i;
        EXPECT_EQ(m->capturing, c.next_row >= 0) << "a repeat is no new press";
        EXPECT_EQ(before, m->bind_key_labels[0][1]);
        // The release must carry the same key as the press, as that is how it is matched to the
        // key the capture took.
        up.key.keysym = press.key.keysym;
        EXPECT_EQ(try_capture(m, &up), 1);
        // In the auto map case row 1 is still armed here. Without the cancel, the press below
        // would be bound to it instead of passing through with 0.
        launcher_model_cancel_capture(m);
        EXPECT_EQ(try_capture(m, &press), 0) << "after the release the key is the page's again";
        EXPECT_EQ(try_capture(m, &up), 0);
    }
    // A release that never came (the window lost the keyboard): the next
    // real press of the key is the page's.
    launcher_model_begin_capture(m, 2);
    SDL_Event q = key_down(SDLK_q);
    EXPECT_EQ(try_capture(m, &q), 1);
    // No release was sent and no row is armed, yet the second press returns 0. The clear repeat
    // flag is what tells it from a held key.
    EXPECT_EQ(try_capture(m, &q), 0);
}

// Here the bindings are saved through the third argument, a keys file, with no prefs path.
// Backspace acts as Delete does on the Game Boy profile: it ends the capture and leaves the row
// unbound.
TEST_F(Capture, other_profiles_keep_backspace_as_unbind) {
    LauncherModel* m = gb_model("NINTENDO ENTERTAINMENT SYSTEM");
    const std::string keys = dir + "/keys.ini";
    launcher_binds_load(m, nullptr, keys.c_str());
    launcher_model_begin_capture(m, 4);
    SDL_Event bs = key_down(SDLK_BACKSPACE);
    EXPECT_EQ(try_capture(m, &bs), 1);
    EXPECT_FALSE(m->capturing);
    EXPECT_STREQ(m->bind_key_labels[0][4], "(unbound)");
}

TEST_F(Capture, hotkeys_wait_past_bare_modifiers) {
    LauncherModel* m = gb_model("SUPER NINTENDO");
    const std::string cfg = dir + "/config.ini";
    launcher_binds_load(m, cfg.c_str(), nullptr);
    launcher_model_begin_hk_capture(m, 1);
    // Ctrl arrives as a key press of its own before the R. Binding it at once would make any
    // combination impossible, so it is consumed and the hotkey stays armed; the modifier is then
    // read from the mod field of the R event.
    SDL_Event ctrl = key_down(SDLK_LCTRL, KMOD_LCTRL);
    EXPECT_EQ(try_capture(m, &ctrl), 1);
    EXPECT_TRUE(m->hotkey_capturing);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    EXPECT_EQ(try_capture(m, &click), 1);  // consumed while a hotkey waits
    SDL_Event r = key_down(SDLK_r, KMOD_LCTRL);
    EXPECT_EQ(try_capture(m, &r), 1);
    EXPECT_FALSE(m->hotkey_capturing);
    EXPECT_STREQ(m->hotkey_labels[1], "Ctrl+R");
    EXPECT_NE(read_file(cfg).find("Reset = Ctrl+R"), std::string::npos);
}

// Adds one virtual controller that SDL treats as a real device, so held buttons can be read back
// from it as well as sent as events. The tests need it to be the only pad, which the setup
// asserts.
class CapturePads : public Capture {
protected:
    void SetUp() override {
        Capture::SetUp();
        // Must come before the subsystem starts, since SDL picks its joystick drivers then. It
        // keeps the HIDAPI drivers from adding pads of their own.
        SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0);
        ASSERT_GE(SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                            SDL_CONTROLLER_BUTTON_MAX, 0),
                  0);
        view_state.gamepads.count = launcher_input_poll(view_state.gamepads.pads, LAUNCHER_MAX_GAMEPADS, 0);
        ASSERT_EQ(view_state.gamepads.count, 1);
        pad = view_state.gamepads.pads[0].instance_id;
        // SDL finds a joystick by instance id only once it is open, so this has to follow the poll
        // above.
        joystick = SDL_JoystickFromInstanceID(pad);
    }
    void TearDown() override {
        launcher_input_shutdown();
        // Takes a device index, not the instance id kept in pad; the single virtual device sits at
        // index 0.
        SDL_JoystickDetachVirtual(0);
        Capture::TearDown();
    }
    int pad = 0;
    SDL_Joystick* joystick = nullptr;
};

TEST_F(CapturePads, assist_chords_buttons_and_axes) {
    LauncherModel* m = gb_model("SUPER NINTENDO");
    m->host.host_binds = true;  // a host that keeps assist shortcuts
    m->host.assist_action_count = 1;
    m->settings.assist_pads[0] = -1;
    launcher_model_begin_assist_capture(m, 0, 1);
    ASSERT_TRUE(m->capturing && m->capture_assist && m->capture_pad);
    // Holding A and pressing B: the chord of both.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    // A virtual button set by hand becomes visible only after an update. A is now held on the
    // device, while B exists only as the event below, so the chord joins the pad's state with the
    // event's button.
    SDL_JoystickUpdate();
    SDL_Event b = pad_button(pad, SDL_CONTROLLER_BUTTON_B);
    EXPECT_EQ(try_capture(m, &b), 1);
    EXPECT_FALSE(m->capturing);
    // A chord is 1000 plus a mask with one bit per button number: A is button 0 and B is button 1,
    // so 1000 + 1 + 2 = 1003.
    EXPECT_EQ(m->settings.assist_pads[0], 1003);
    char label[48];
    settings_pad_label(1003, label);
    EXPECT_STREQ(label, "a + b");
    // A must be let go first, or the Back press below would form a chord with it rather than count
    // as a lone button.
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 0);
    SDL_JoystickUpdate();
    // A lone Back is refused; the capture stays armed.
    launcher_model_begin_assist_capture(m, 0, 1);
    SDL_Event back = pad_button(pad, SDL_CONTROLLER_BUTTON_BACK);
    EXPECT_EQ(try_capture(m, &back), 1);
    EXPECT_TRUE(m->capturing);
    // Axis threshold: 19999 ignored, 20000 and -20000 captured.
    SDL_Event small = pad_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, 19999);
    EXPECT_EQ(try_capture(m, &small), 1);
    EXPECT_TRUE(m->capturing);
    SDL_Event big = pad_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, 20000);
    try_capture(m, &big);
    // An axis is stored as 100 + 2 * axis, plus 1 for the positive direction. Left Y is axis 1, so
    // pushing it to 20000 gives 103 and to -20000 gives 102.
    EXPECT_EQ(m->settings.assist_pads[0], 100 + 2 * SDL_CONTROLLER_AXIS_LEFTY + 1);
    launcher_model_begin_assist_capture(m, 0, 1);
    SDL_Event neg = pad_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -20000);
    try_capture(m, &neg);
    EXPECT_EQ(m->settings.assist_pads[0], 100 + 2 * SDL_CONTROLLER_AXIS_LEFTY);
    settings_pad_label(m->settings.assist_pads[0], label);
    EXPECT_STREQ(label, "lefty-");
}

// A stand-in PlayStation pad store: what the hub was told.
struct PadCall {
    int player, row, kind, code, direction;
};
// Global because the replacement function below has no way to reach the fixture. It carries over
// between cases, so each one clears it first.
std::vector<PadCall> g_pad_calls;

}  // namespace

// Follows the linker's --wrap naming: calls to lkv_psx_set_pad land here instead. It needs C
// linkage and a place outside the unnamed namespace so that the linker can find the exact name.
extern "C" void __wrap_lkv_psx_set_pad(LauncherModel*, const char*, int player, int row, int kind, int code, int direction) {
    g_pad_calls.push_back({player, row, kind, code, direction});
}

namespace {

TEST_F(CapturePads, playstation_rows_refuse_the_wrong_inputs) {
    LauncherModel* m = gb_model("PLAYSTATION");
    ASSERT_STREQ(m->profile->id, "psx");
    launcher_binds_load(m, prefs.c_str(), prefs.c_str());
    // Source kind 2 is a controller. Assigning this pad to player 0 is what makes the event from
    // pad + 100 count as another pad.
    launcher_model_set_source(m, 0, 2, pad, "Pad", view_state.gamepads.pads[0].guid);
    const int cross = 4, lstick_up = 16;
    // The taken flag says whether the row accepts the input. Cross refuses the D-pad and the
    // stick, a stick row accepts its stick, and a D-pad row accepts only its own direction.
    struct Case {
        const char* name;
        int row;
        SDL_Event event;
        bool taken;
    } cases[] = {
        {"D-pad on Cross", cross, pad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP), false},
        {"A on Cross", cross, pad_button(pad, SDL_CONTROLLER_BUTTON_A), true},
        {"left stick on Cross", cross, pad_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -30000), false},
        {"left stick on L-Stick Up", lstick_up, pad_axis(pad, SDL_CONTROLLER_AXIS_LEFTY, -30000), true},
        {"D-pad down on Up", 0, pad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN), false},
        {"D-pad up on Up", 0, pad_button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP), true},
        {"another pad", cross, pad_button(pad + 100, SDL_CONTROLLER_BUTTON_A), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_pad_calls.clear();
        launcher_model_begin_pad_capture(m, c.row);
        SDL_Event e = c.event;
        // Refused input is consumed as well; a refusal shows only in the missing store call and in
        // the capture staying armed.
        EXPECT_EQ(try_capture(m, &e), 1);
        EXPECT_EQ(g_pad_calls.size(), c.taken ? 1u : 0u);
        EXPECT_EQ(m->capturing, !c.taken);
        if (c.taken) {
            EXPECT_EQ(g_pad_calls[0].row, c.row);
        }
        // A refused case leaves its row armed, so it is disarmed before the next one.
        launcher_model_cancel_capture(m);
    }
}

TEST(PadLabels, table) {
    // Covers the three ranges of pad codes. Single buttons are the SDL number plus 1, so Back,
    // button 4, is 5 and reads select. Axes start at 100 and chords at 1000, where 0x11 sets bits
    // 0 and 4 for a + select. Zero, a negative code and a chord with no buttons all read as
    // unbound.
    const struct {
        int code;
        const char* want;
    } cases[] = {{0, "(unbound)"},  {1, "a"},           {5, "select"},  {8, "l3"},       {10, "l1"},
                 {11, "r1"},        {101, "leftx+"},    {100, "leftx-"}, {1000, "(unbound)"},
                 {1000 + 0x11, "a + select"},            {-5, "(unbound)"}};
    for (const auto& c : cases) {
        char out[48];
        settings_pad_label(c.code, out);
        EXPECT_STREQ(out, c.want) << c.code;
    }
    // A number beyond the known buttons falls back to a generic word.
    EXPECT_STREQ(settings_pad_button_label(200), "button");
}

}  // namespace
