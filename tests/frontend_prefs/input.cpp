// Input actions: default bindings, the joypad lines and their interrupt,
// axis thresholds, capture, shortcuts, labels, the debug override and
// keybinds.ini.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "frontend/prefs.h"
#include "runtime/bus.h"
#include "test_support.h"

namespace {

// Feeds hand-built SDL events to the input unit and reads the result back from a bare machine
// context. These globals are the link between the two sides: the hooks installed in SetUp capture
// nothing, so they read their answers from here and count their calls here. SetUp puts the
// settings and the counters back before each test, since the unit's state is global and outlives a
// fixture. In g_test_override, -1 means that no override is active.
int g_test_override = -1;
bool g_test_menu_up = false;
bool g_test_paused = false;
int g_pause_calls = 0, g_advance_calls = 0, g_save_calls = 0, g_slot_delta = 0;
uint8_t g_pause_snapshot = 0;

}  // namespace

// Takes the place of the debug server's query through the linker's symbol wrapping, which
// redirects calls to the name with this prefix. It must have C linkage and stay outside the
// unnamed namespaces, or the linker would not find the symbol.
extern "C" int __wrap_gb_debug_server_get_input_override(void) { return g_test_override; }

namespace {

// The event is a union, so it is zeroed first and the fields left unset read as 0. The key symbol
// is one of them: only the scancode identifies the key, as in the bindings. The repeat flag marks
// a press generated by holding the key down.
SDL_Event key_event(int scancode, bool down, bool repeat = false) {
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(scancode);
    return e;
}

// The button's own state field stays 0 for presses as well, so the event type alone tells a press
// from a release.
SDL_Event button_event(int button, bool down) {
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    e.cbutton.button = static_cast<Uint8>(button);
    return e;
}

// The value has to fit SDL's signed 16-bit axis range, -32768 to 32767; the cast would change
// anything larger.
SDL_Event axis_event(int axis, int value) {
    SDL_Event e;
    std::memset(&e, 0, sizeof(e));
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = static_cast<Uint8>(axis);
    e.caxis.value = static_cast<Sint16>(value);
    return e;
}

// Holds one machine context with its I/O registers and connects it to the global frontend state
// for the length of a test. Tests send events with feed() or pass() and then read ctx_.joypad and
// irq().
class Input : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_state_dir();
        // Cleared before the preferences are loaded below, because that load also sets up the
        // bindings of the registered game actions. A count left by another test would bring its
        // action into this one.
        g_test_action_count = 0;
        g_test_override = -1;
        g_test_menu_up = false;
        g_test_paused = false;
        g_pause_calls = g_advance_calls = g_save_calls = g_slot_delta = 0;
        // Emptying all hooks first keeps one that a single test installed, such as
        // open_settings_window, from reaching the next test.
        gb_frontend().input.input_hooks = GBInputHooks{};
        gb_frontend().input.input_hooks.menu_layer_up = [] { return g_test_menu_up; };
        gb_frontend().input.input_hooks.is_paused = [] { return g_test_paused; };
        // Stores the requested state as well as counting the call, so is_paused answers with it
        // afterwards and a second press of the pause key asks for the opposite.
        gb_frontend().input.input_hooks.set_paused = [](bool on, uint8_t snapshot) {
            g_test_paused = on;
            g_pause_snapshot = snapshot;
            ++g_pause_calls;
        };
        gb_frontend().input.input_hooks.add_frame_advance = [] { ++g_advance_calls; };
        gb_frontend().input.input_hooks.save_state_slot = [](GBContext*) { ++g_save_calls; };
        gb_frontend().input.input_hooks.select_state_slot = [](int delta) { g_slot_delta += delta; };
        gb_frontend().input.controller_label_profile = 0;
        // Joypad lines are active low: a 0 bit is a pressed key, so 0xFF means that the script
        // presses nothing.
        gb_frontend().input.script_joypad_dpad = gb_frontend().input.script_joypad_buttons = 0xFF;
        load_runtime_preferences();
        // Filling with 0xFF leaves both select bits of the joypad register high, so neither key
        // group is selected until a test writes io_[0x00].
        std::memset(io_, 0xFF, sizeof(io_));
        std::memset(&ctx_, 0, sizeof(ctx_));
        ctx_.io = io_;
        // Must follow the zeroing of the context, since zero lines would read as every key held
        // down.
        ctx_.joypad[0] = ctx_.joypad[1] = 0xFF;
        // Must follow the 0xFF fill, which also sets the joypad request in bit 4. With 0xE0 only
        // the three unused top bits are set and irq() starts out false.
        io_[0x0F] = 0xE0;
        gb_frontend().run.registered_ctx = &ctx_;
    }
    // The context is a member of the fixture and dies with it, so the global pointer to it has to
    // be dropped first.
    void TearDown() override { gb_frontend().run.registered_ctx = nullptr; }
    // An event a whole frame of the machine after the one before (quick
    // taps, within one frame, have a test of their own).
    void feed(const SDL_Event& e) {
        // Moving two frames on, with the frame marked as done, puts a whole frame between this
        // event and the one before. A release sent this way goes in at once and is not kept back
        // by the quick-tap rule.
        ctx_.frame_count += 2;
        ctx_.frame_done = 1;
        pass(e);
    }
    // An event in the machine's frame as it is.
    void pass(const SDL_Event& e) { input_handle_game_event(gb_frontend().input, gb_frontend().prefs, &ctx_, &e); }
    // The machine ends its next frame, and the input tick follows.
    void frame_ran() {
        // A frame still under way is finished under its own number; only after a finished one does
        // the count go up. From frame 100 not yet done, the first call ends frame 100 and the
        // second ends frame 101.
        if (ctx_.frame_done) ++ctx_.frame_count;
        ctx_.frame_done = 1;
        input_game_frame_tick(gb_frontend().input, gb_frontend().prefs, &ctx_);
    }
    // Bit 4 of the interrupt flag register at 0xFF0F is the joypad request.
    bool irq() const { return (io_[0x0F] & 0x10) != 0; }
    // Ends in a slash, as the tests append file names to it directly.
    std::string dir_;
    // Indexed by the low byte of the address from 0xFF00 on: [0x00] is the joypad register, [0x0F]
    // the interrupt flags.
    uint8_t io_[129];
    GBContext ctx_;
};

TEST_F(Input, default_bindings_follow_the_table) {
    struct Row {
        int action;
        GBInputBinding kb0, kb1, c0, c1;
    };
    // Each binding is a kind and a code: 0 none, 1 key by SDL scancode, 2 controller button, 3 and
    // 4 an axis pushed to its positive or negative side. Right is thus on the Right arrow and D,
    // on d-pad right, and on axis 0 pushed to the plus side.
    const Row rows[] = {
        {GB_ACTION_RIGHT, {1, 79}, {1, 7}, {2, 14}, {3, 0}},
        {GB_ACTION_UP, {1, 82}, {1, 26}, {2, 11}, {4, 1}},
        {GB_ACTION_A, {1, 29}, {1, 13}, {2, 1}, {2, 10}},
        {GB_ACTION_SELECT, {1, 42}, {1, 229}, {2, 4}, {0, 0}},
        {GB_ACTION_FAST_FORWARD, {1, 43}, {0, 0}, {3, 5}, {0, 0}},
        {GB_ACTION_TOGGLE_MAX_SPEED, {1, 53}, {0, 0}, {3, 4}, {0, 0}},
        {GB_ACTION_TOGGLE_MENU, {1, 67}, {0, 0}, {2, 7}, {2, 8}},
        {GB_ACTION_FRAME_ADVANCE, {1, 18}, {0, 0}, {0, 0}, {0, 0}},
    };
    for (const Row& r : rows) {
        // The two tables are laid end to end, so slots 0 and 1 in a failure message are the
        // keyboard's and slots 2 and 3 the controller's.
        const GBInputBinding got[4] = {gb_frontend().input.keyboard_bindings[r.action][0], gb_frontend().input.keyboard_bindings[r.action][1],
                                       gb_frontend().input.controller_bindings[r.action][0], gb_frontend().input.controller_bindings[r.action][1]};
        const GBInputBinding want[4] = {r.kb0, r.kb1, r.c0, r.c1};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i].kind, want[i].kind) << input_action_config_name(gb_frontend().input, r.action) << " slot " << i;
            EXPECT_EQ(got[i].code, want[i].code) << input_action_config_name(gb_frontend().input, r.action) << " slot " << i;
        }
    }
    // An index with no action behind it still gives a printable name.
    EXPECT_STREQ(input_action_config_name(gb_frontend().input, 35), "unknown");
}

TEST_F(Input, game_action_default_button_is_taken_from_the_fixed_actions) {
    g_test_actions[0] = GBGameAction{"map", "", 0, 0, 2};  // west face: save_state's button
    g_test_action_count = 1;
    // The defaults are built from the registered game actions, so this has to run after the action
    // and the count are set.
    set_default_input_bindings(gb_frontend().input);
    EXPECT_EQ(gb_frontend().input.controller_bindings[GB_ACTION_SAVE_STATE][0].kind, GB_BINDING_NONE);
    // Game actions share the tables with the fixed ones and follow them; the first has index 20.
    // Its config name is the id with "game_" in front, while the display name uses the label if
    // there is one.
    EXPECT_EQ(gb_frontend().input.controller_bindings[20][0].kind, GB_BINDING_BUTTON);
    EXPECT_EQ(gb_frontend().input.controller_bindings[20][0].code, 2);
    EXPECT_STREQ(input_action_config_name(gb_frontend().input, 20), "game_map");
    EXPECT_STREQ(gb_frontend().input.input_action_names[20], "map");  // no label: the id
    g_test_action_count = 0;
}

TEST_F(Input, keys_drive_the_joypad_lines_and_the_exported_masks) {
    feed(key_event(79, true));   // Right
    feed(key_event(29, true));   // Z: A
    feed(key_event(40, true));   // Return: Start
    // Each group has its own byte with pressed keys as 0 bits. 0xFE clears bit 0 for Right; 0xF6
    // below is 1111 0110, with bit 0 clear for A and bit 3 for Start.
    EXPECT_EQ(ctx_.joypad[0], 0xFE);
    EXPECT_EQ(ctx_.joypad[1], 0xF6);
    // The held mask is the other way round, with 1 for pressed: directions in the low four bits,
    // buttons in the high four. Right, A and Start give 0x91.
    EXPECT_EQ(gb_platform_joypad_held(), 0x01 | 0x10 | 0x80);
    // This form joins both groups with AND into one active-low byte, so Right and A share bit 0
    // and cannot be told apart in it.
    EXPECT_EQ(gb_platform_get_joypad(), 0xF6 & 0xFE);
    // An action is held as long as one of its slots is. Letting go of the arrow must not release
    // the line while D is still down.
    feed(key_event(7, true));    // D: second Right slot
    feed(key_event(79, false));
    EXPECT_EQ(ctx_.joypad[0], 0xFE);  // still held through slot 1
    feed(key_event(7, false));
    EXPECT_EQ(ctx_.joypad[0], 0xFF);
}

// A tap whose press and release come in one pass over the events, between
// two frames or within one, is on the lines for the whole frame after it
// ("frame": the machine ran a frame with the lines as they were, then the
// input tick; each step gives the lines the next frame reads);
// a second tap follows after a frame released; a key pressed again before
// its release went in is held on; the shortcuts never wait behind a held
// release (P pauses and unpauses while Right's release waits); a menu that
// opens drops what waited; while the game is held (its map screen reads the
// keys at each presented frame, "held") a presented frame counts.
TEST_F(Input, a_quick_tap_stays_on_the_lines_for_a_whole_frame) {
    // One step of a scenario, with the direction byte expected right after it: 0xFE while Right is
    // on the lines, 0xFF while it is not.
    struct Step {
        const char* what;  // "R+" / "R-" Right down / up, "P+" / "P-" pause, "frame", "held", "menu"
        uint8_t dpad;      // the direction lines after it
    };
    // With two taps in one pass, the first press goes in and the other three events wait. The
    // first frame lets the release in (0xFF), the second the next press (0xFE), the third its
    // release (0xFF), so the game sees two separate taps.
    const struct Case {
        const char* name;
        // Decides how long a release waits. A press at frame 100, already done, is seen whole by
        // frame 101, and the release goes in after it. If frame 100 is still running, its end does
        // not count, and the release waits for the end of frame 101.
        bool mid_frame;  // the events come while a frame runs
        std::vector<Step> steps;
    } cases[] = {
        {"a tap between frames", false, {{"R+", 0xFE}, {"R-", 0xFE}, {"frame", 0xFF}, {"frame", 0xFF}}},
        {"a tap within a frame", true, {{"R+", 0xFE}, {"R-", 0xFE}, {"frame", 0xFE}, {"frame", 0xFF}}},
        {"two taps in one pass", false,
         {{"R+", 0xFE}, {"R-", 0xFE}, {"R+", 0xFE}, {"R-", 0xFE}, {"frame", 0xFF}, {"frame", 0xFE},
          {"frame", 0xFF}, {"frame", 0xFF}}},
        {"let go and held again", false,
         {{"R+", 0xFE}, {"frame", 0xFE}, {"frame", 0xFE}, {"R-", 0xFF}, {"R+", 0xFF}, {"frame", 0xFE},
          {"frame", 0xFE}}},
        {"the pause key does not wait", false,
         {{"R+", 0xFE}, {"R-", 0xFE}, {"P+", 0xFE}, {"P-", 0xFE}, {"P+", 0xFE}, {"frame", 0xFF}}},
        {"a menu drops the waiting release", false, {{"R+", 0xFE}, {"R-", 0xFE}, {"menu", 0xFF}, {"frame", 0xFF}}},
        {"a frame presented while the game is held counts", false,
         {{"R+", 0xFE}, {"R-", 0xFE}, {"held", 0xFF}, {"R+", 0xFF}, {"R-", 0xFF}, {"held", 0xFE}, {"held", 0xFF}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Also drops events still waiting from the previous scenario, which would otherwise go in
        // during this one.
        clear_all_binding_pressed_state(gb_frontend().input);
        update_effective_joypad_state(gb_frontend().input, &ctx_);
        ctx_.frame_count = 100;
        ctx_.frame_done = c.mid_frame ? 0 : 1;
        g_pause_calls = 0;
        for (const Step& step : c.steps) {
            // A std::string, so that the comparisons below look at the text and not at the
            // pointers.
            const std::string what = step.what;
            // The remaining steps are key events: the first letter chooses Right (79) or P (19),
            // the sign chooses press or release.
            if (what == "frame") frame_ran();
            else if (what == "held") input_game_held_frame(gb_frontend().input, gb_frontend().prefs, &ctx_);
            else if (what == "menu") clear_all_binding_pressed_state(gb_frontend().input);
            else pass(key_event(what[0] == 'R' ? 79 : 19, what[1] == '+'));
            // Derives the lines again after every step, so the check sees what the pressed state
            // amounts to at that moment.
            update_effective_joypad_state(gb_frontend().input, &ctx_);
            EXPECT_EQ(ctx_.joypad[0], step.dpad) << "after " << what << " at frame " << ctx_.frame_count;
        }
        // The steps hold two presses of P, and both must reach the pause hook although Right's
        // release is still waiting ahead of them.
        if (c.name == std::string("the pause key does not wait")) {
            EXPECT_EQ(g_pause_calls, 2);
        }
    }
    // A state loaded behind the frame a press went in at owes it nothing:
    // its release goes in at the next tick.
    clear_all_binding_pressed_state(gb_frontend().input);
    ctx_.frame_count = 100;
    ctx_.frame_done = 1;
    pass(key_event(79, true));
    pass(key_event(79, false));
    // The count now lies 60 behind the press. A rule that simply waited for the count to pass 100
    // would keep Right held for some sixty frames.
    ctx_.frame_count = 40;
    input_game_frame_tick(gb_frontend().input, gb_frontend().prefs, &ctx_);
    EXPECT_EQ(ctx_.joypad[0], 0xFF);
}

// The rule itself, for a reader whose events come between its frames (the
// launcher's and the settings window's toolkit): what waits goes in order
// at the next frame; a repeat that would wait is dropped; a reader with no
// frames for long gets everything kept at once, its last state right.
TEST(UiKeyTaps, kept_events_go_in_order_repeats_are_dropped_and_a_flood_goes_at_once) {
    UiKeyTaps taps;
    // Two clocks one finished frame apart, which is enough for a kept release to come due.
    const UiKeyClock first{1, true}, next{2, true};
    SDL_Event motion;
    std::memset(&motion, 0, sizeof(motion));
    motion.type = SDL_MOUSEMOTION;
    // True means that the caller handles the event now. False means that it must not, either
    // because the event was kept for later or because it was dropped.
    EXPECT_TRUE(ui_key_taps_offer(taps, key_event(79, true), first));
    EXPECT_FALSE(ui_key_taps_offer(taps, key_event(79, false), first));
    // An unrelated event has to wait too, or it would overtake the release and the reader would
    // see the two in the wrong order.
    EXPECT_FALSE(ui_key_taps_offer(taps, motion, first)) << "behind a kept release, everything waits";
    EXPECT_FALSE(ui_key_taps_offer(taps, key_event(80, true, true), first));
    // The release and the motion are waiting. The return value is the same for a kept and a
    // dropped event, so only the size shows that the repeat was dropped.
    EXPECT_EQ(taps.waiting.size(), 2u) << "the repeat was kept";
    EXPECT_TRUE(ui_key_taps_due(taps, first).empty()) << "no frame yet";
    const std::vector<SDL_Event> due = ui_key_taps_due(taps, next);
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].type, SDL_KEYUP);
    EXPECT_EQ(due[1].type, SDL_MOUSEMOTION);

    ui_key_taps_clear(taps);
    // Makes 400 events within a single frame. The first press passes at once and the other 399
    // have to wait.
    for (int i = 0; i < 200; ++i) {
        ui_key_taps_offer(taps, key_event(79, true), first);
        ui_key_taps_offer(taps, key_event(79, false), first);
    }
    // Asks with the same clock that gave nothing earlier, so it is the number of waiting events
    // and not a new frame that lets them go. The last one is a release, so the key does not end up
    // stuck.
    const std::vector<SDL_Event> flood = ui_key_taps_due(taps, first);
    ASSERT_EQ(flood.size(), 399u) << "all but the first press, at once";
    EXPECT_EQ(flood.back().type, SDL_KEYUP);
    EXPECT_TRUE(taps.waiting.empty());
}

TEST_F(Input, menu_layer_releases_everything_and_nothing_sticks) {
    g_test_menu_up = true;
    feed(key_event(79, true));
    EXPECT_EQ(ctx_.joypad[0], 0xFF);
    clear_all_binding_pressed_state(gb_frontend().input);  // what the menu notice does on close
    g_test_menu_up = false;
    // If a key pressed under the menu were still marked as held, this recompute would put it on
    // the lines as 0xFE.
    update_effective_joypad_state(gb_frontend().input, gb_frontend().run.registered_ctx);
    EXPECT_EQ(ctx_.joypad[0], 0xFF);
}

TEST_F(Input, new_press_raises_the_joypad_interrupt_only_for_a_selected_group) {
    struct Case {
        uint8_t p1;
        SDL_Event event;
        bool raises;
    };
    // The select bits in p1 are active low: 0x20 leaves bit 4 at 0 and selects the directions,
    // 0x10 leaves bit 5 at 0 and selects the buttons, and 0x30 selects neither.
    const Case cases[] = {
        {0x20, key_event(79, true), true},          // directions selected, Right
        {0x20, key_event(29, true), false},         // directions selected, A
        {0x10, key_event(29, true), true},          // buttons selected, A
        {0x30, key_event(79, true), false},         // nothing selected
        {0x20, key_event(79, true, true), false},   // a repeat
        {0x20, button_event(14, true), true},       // d-pad right
        {0x20, axis_event(1, -20000), true},        // stick up
    };
    for (const Case& c : cases) {
        // Right occurs in several rows. Without releasing it here, the later rows would find it
        // already held and would see no new press.
        clear_all_binding_pressed_state(gb_frontend().input);
        update_effective_joypad_state(gb_frontend().input, gb_frontend().run.registered_ctx);
        io_[0x00] = c.p1;
        io_[0x0F] = 0xE0;
        // Starts each row with the processor halted, so the check below can show that it wakes
        // exactly when the interrupt is raised.
        ctx_.halted = 1;
        feed(c.event);
        EXPECT_EQ(irq(), c.raises) << "p1 " << int(c.p1) << " event " << c.event.type;
        EXPECT_EQ(ctx_.halted == 0, c.raises);
    }
    // Holding a line and pressing its other slot is no new press.
    clear_all_binding_pressed_state(gb_frontend().input);
    io_[0x00] = 0x20;
    feed(key_event(79, true));
    // The first press has raised the request, so it is cleared again to let irq() speak for the
    // second key alone.
    io_[0x0F] = 0xE0;
    feed(key_event(7, true));
    EXPECT_FALSE(irq());
}

TEST_F(Input, axis_slots_hold_past_the_threshold) {
    // The threshold counts as held: 16000 presses and 15999 does not, and the same goes for the
    // negative side. SDL's vertical axis grows downwards, so a positive value on axis 1 is Down.
    const struct { int axis, value; int action; bool held; } cases[] = {
        {0, 16000, GB_ACTION_RIGHT, true}, {0, 15999, GB_ACTION_RIGHT, false},
        {0, -16000, GB_ACTION_LEFT, true}, {0, -15999, GB_ACTION_LEFT, false},
        {1, 16000, GB_ACTION_DOWN, true},  {5, 32767, GB_ACTION_FAST_FORWARD, true},
    };
    for (const auto& c : cases) {
        clear_all_binding_pressed_state(gb_frontend().input);
        feed(axis_event(c.axis, c.value));
        EXPECT_EQ(input_action_is_pressed(gb_frontend().input, c.action), c.held) << c.axis << " " << c.value;
        EXPECT_EQ(gb_frontend().input.last_input_device, c.held ? 1 : gb_frontend().input.last_input_device);
    }
}

TEST_F(Input, capture_binds_the_next_input_and_cancels_on_escape_or_guide) {
    start_binding_capture(gb_frontend().input, GB_CAPTURE_KEYBOARD, GB_ACTION_A, 1);
    // The key that opened the capture may be let go while it runs. Its release has to be taken
    // without being bound or ending the capture.
    SDL_Event up = key_event(44, false);
    EXPECT_TRUE(input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &up));
    EXPECT_TRUE(gb_frontend().input.binding_capture_active);
    // Both "taken" results are nonzero, so a check for true cannot tell them apart. Here the exact
    // value matters, because it tells the caller to save.
    SDL_Event space = key_event(44, true);
    EXPECT_EQ(int(input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &space)),
              int(GB_INPUT_TAKEN_PREFS_CHANGED)) << "the binding is stored: the caller saves it";
    EXPECT_FALSE(gb_frontend().input.binding_capture_active);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_A][1].code, 44);

    start_binding_capture(gb_frontend().input, GB_CAPTURE_KEYBOARD, GB_ACTION_B, 0);
    SDL_Event pad = button_event(3, true);
    EXPECT_TRUE(input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &pad));  // swallowed, capture goes on
    EXPECT_TRUE(gb_frontend().input.binding_capture_active);
    // Escape ends a keyboard capture and is not bound itself: the slot keeps its default key, X
    // (27).
    SDL_Event esc = key_event(SDL_SCANCODE_ESCAPE, true);
    EXPECT_TRUE(input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &esc));
    EXPECT_FALSE(gb_frontend().input.binding_capture_active);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_B][0].code, 27);

    start_binding_capture(gb_frontend().input, GB_CAPTURE_CONTROLLER, GB_ACTION_START, 1);
    // One below the threshold, so a stick that is slightly off centre does not end the capture.
    SDL_Event weak = axis_event(2, 15999);
    input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &weak);
    EXPECT_TRUE(gb_frontend().input.binding_capture_active);
    SDL_Event strong = axis_event(2, -16000);
    input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &strong);
    EXPECT_FALSE(gb_frontend().input.binding_capture_active);
    // The direction of the push goes into the kind, and the code holds only the axis number.
    EXPECT_EQ(gb_frontend().input.controller_bindings[GB_ACTION_START][1].kind, GB_BINDING_AXIS_MINUS);
    EXPECT_EQ(gb_frontend().input.controller_bindings[GB_ACTION_START][1].code, 2);

    start_binding_capture(gb_frontend().input, GB_CAPTURE_CONTROLLER, GB_ACTION_START, 0);
    // The guide button does for a controller capture what Escape does for the keyboard: the
    // capture ends and the slot keeps button 6, Start.
    SDL_Event guide = button_event(SDL_CONTROLLER_BUTTON_GUIDE, true);
    input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &guide);
    EXPECT_FALSE(gb_frontend().input.binding_capture_active);
    EXPECT_EQ(gb_frontend().input.controller_bindings[GB_ACTION_START][0].code, 6);

    SDL_Event idle = key_event(44, true);
    EXPECT_FALSE(input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &idle));  // no capture: routed on
}

TEST_F(Input, a_captured_input_leaves_every_other_slot_of_its_device) {
    // Each row captures an input that another slot holds by default and names the slot that has to
    // lose it. The loser may be the same action's other slot, as with Up on W. A loser of -1 means
    // that no slot changes besides the captured one.
    const struct Case {
        const char* name;
        GBBindingCaptureDevice device;
        GBInputAction action;
        int slot;
        SDL_Event event;
        GBInputAction loser;  // the action whose slot had the input, or -1
        int loser_slot;
    } cases[] = {
        {"A on the A key: Left's second key", GB_CAPTURE_KEYBOARD, GB_ACTION_A, 0, key_event(SDL_SCANCODE_A, true),
         GB_ACTION_LEFT, 1},
        {"Select's second key on Tab: fast forward", GB_CAPTURE_KEYBOARD, GB_ACTION_SELECT, 1,
         key_event(SDL_SCANCODE_TAB, true), GB_ACTION_FAST_FORWARD, 0},
        {"Up's first key on W: its own second key", GB_CAPTURE_KEYBOARD, GB_ACTION_UP, 0,
         key_event(SDL_SCANCODE_W, true), GB_ACTION_UP, 1},
        {"A's second on the south button: B's first", GB_CAPTURE_CONTROLLER, GB_ACTION_A, 1,
         button_event(SDL_CONTROLLER_BUTTON_A, true), GB_ACTION_B, 0},
        {"Start on the left stick left: Left's second", GB_CAPTURE_CONTROLLER, GB_ACTION_START, 1,
         axis_event(0, -30000), GB_ACTION_LEFT, 1},
        {"a key nobody has", GB_CAPTURE_KEYBOARD, GB_ACTION_B, 1, key_event(SDL_SCANCODE_Q, true), -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The losers are named from the default table, so changes from the previous row have to be
        // undone first.
        set_default_input_bindings(gb_frontend().input);
        // A pointer to rows of two slots, so the same checks can run on either device's table.
        GBInputBinding(*table)[2] = c.device == GB_CAPTURE_KEYBOARD ? gb_frontend().input.keyboard_bindings : gb_frontend().input.controller_bindings;
        GBInputBinding before[GB_ACTION_COUNT][2];
        // Has to be taken before the capture. It copies the whole table, so every slot that is
        // neither the target nor the loser can be compared with its former value.
        std::memcpy(before, table, sizeof before);
        start_binding_capture(gb_frontend().input, c.device, c.action, c.slot);
        EXPECT_TRUE(input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &c.event));
        EXPECT_FALSE(gb_frontend().input.binding_capture_active);
        EXPECT_NE(table[c.action][c.slot].kind, GB_BINDING_NONE);
        for (int a = 0; a < GB_ACTION_COUNT; ++a) {
            for (int s = 0; s < 2; ++s) {
                if (a == c.action && s == c.slot) continue;
                if (a == c.loser && s == c.loser_slot) {
                    EXPECT_EQ(table[a][s].kind, GB_BINDING_NONE) << a << "/" << s;
                } else {
                    EXPECT_EQ(table[a][s].kind, before[a][s].kind) << a << "/" << s;
                    EXPECT_EQ(table[a][s].code, before[a][s].code) << a << "/" << s;
                }
            }
        }
    }
    // The other device keeps its own: a key capture never touches the pad.
    set_default_input_bindings(gb_frontend().input);
    start_binding_capture(gb_frontend().input, GB_CAPTURE_KEYBOARD, GB_ACTION_A, 0);
    // The Left arrow is Left's first key, so the capture for A empties that slot, while Left's
    // d-pad button stays bound.
    SDL_Event left = key_event(SDL_SCANCODE_LEFT, true);
    input_capture_handle_event(gb_frontend().input, gb_frontend().run.registered_ctx, &left);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_LEFT][0].kind, GB_BINDING_NONE);
    EXPECT_EQ(gb_frontend().input.controller_bindings[GB_ACTION_LEFT][0].kind, GB_BINDING_BUTTON);
}

// The way out of the game to the settings window is no binding, even where
// a preferences file bound the key or the button.
TEST_F(Input, back_key_and_guide_open_the_settings_window_and_press_nothing) {
    // The hook only sets the menu flag, which is how the cases below see whether the window was
    // asked for.
    gb_frontend().input.input_hooks.open_settings_window = [] { gb_frontend().menu.show_menu = true; };
    // All three reserved inputs are bound to actions of the button group, so a binding that took
    // effect would clear a bit in ctx_.joypad[1].
    gb_frontend().input.keyboard_bindings[GB_ACTION_A][1] = GBInputBinding{GB_BINDING_KEY, SDL_SCANCODE_ESCAPE};
    gb_frontend().input.keyboard_bindings[GB_ACTION_B][1] = GBInputBinding{GB_BINDING_KEY, SDL_SCANCODE_AC_BACK};
    gb_frontend().input.controller_bindings[GB_ACTION_START][1] = GBInputBinding{GB_BINDING_BUTTON, SDL_CONTROLLER_BUTTON_GUIDE};
    const struct Case {
        const char* name;
        SDL_Event event;
        bool opens;
    } cases[] = {
        {"Escape pressed", key_event(SDL_SCANCODE_ESCAPE, true), true},
        {"Escape repeated", key_event(SDL_SCANCODE_ESCAPE, true, true), false},
        {"Escape released", key_event(SDL_SCANCODE_ESCAPE, false), false},
        {"AC Back pressed", key_event(SDL_SCANCODE_AC_BACK, true), true},
        {"guide pressed", button_event(SDL_CONTROLLER_BUTTON_GUIDE, true), true},
        {"guide released", button_event(SDL_CONTROLLER_BUTTON_GUIDE, false), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gb_frontend().menu.show_menu = false;
        // Zero selects both key groups, so a new press on either would raise the interrupt and be
        // noticed.
        io_[0x00] = 0x00;
        io_[0x0F] = 0xE0;
        // Repeats and releases are taken as well, although only the first press opens the window.
        EXPECT_TRUE(input_handle_game_event(gb_frontend().input, gb_frontend().prefs, &ctx_, &c.event));
        EXPECT_EQ(gb_frontend().menu.show_menu, c.opens);
        EXPECT_EQ(ctx_.joypad[1], 0xFF);
        EXPECT_FALSE(irq());
    }
    gb_frontend().menu.show_menu = false;
    gb_frontend().input.input_hooks.open_settings_window = nullptr;  // no settings window: nothing opens
    feed(key_event(SDL_SCANCODE_ESCAPE, true));
    EXPECT_FALSE(gb_frontend().menu.show_menu);
    EXPECT_EQ(ctx_.joypad[1], 0xFF);
}

TEST_F(Input, pause_and_frame_advance_act_once_per_press) {
    feed(key_event(19, true));
    feed(key_event(19, true, true));  // held: repeats do not toggle again
    feed(key_event(19, false));
    EXPECT_EQ(g_pause_calls, 1);
    EXPECT_TRUE(g_test_paused);
    feed(key_event(19, true));
    feed(key_event(19, false));
    EXPECT_EQ(g_pause_calls, 2);
    EXPECT_FALSE(g_test_paused);

    // While the game runs, the first press of the frame advance key only pauses it and steps no
    // frame. The three presses that follow find it paused and step once each.
    feed(key_event(18, true));  // frame advance while running pauses
    feed(key_event(18, false));
    EXPECT_TRUE(g_test_paused);
    EXPECT_EQ(g_advance_calls, 0);
    for (int i = 0; i < 3; ++i) {
        feed(key_event(18, true));
        feed(key_event(18, false));
    }
    EXPECT_EQ(g_advance_calls, 3);

    feed(key_event(62, true));  // F5 save
    feed(key_event(64, true));  // F7 next slot
    feed(key_event(63, true));  // F6 previous slot
    // Next slot adds 1 and previous slot subtracts 1, which makes 0. If this repeat counted, the
    // sum would be -1.
    feed(key_event(63, true, true));
    EXPECT_EQ(g_save_calls, 1);
    EXPECT_EQ(g_slot_delta, 0);
}

TEST_F(Input, mute_shortcut_flips_the_preference_and_asks_the_caller_to_save) {
    const bool before = gb_frontend().prefs.audio_muted;
    const SDL_Event down = key_event(16, true), up = key_event(16, false);
    EXPECT_EQ(int(input_handle_game_event(gb_frontend().input, gb_frontend().prefs, &ctx_, &down)),
              int(GB_INPUT_TAKEN_PREFS_CHANGED));
    // The preference flips on the press alone. The release is taken but changes nothing, so it
    // asks for no second save.
    EXPECT_EQ(int(input_handle_game_event(gb_frontend().input, gb_frontend().prefs, &ctx_, &up)), int(GB_INPUT_TAKEN));
    EXPECT_NE(gb_frontend().prefs.audio_muted, before);
}

// The preferences store reads the bindings through the input unit, so the
// unit never writes the store's file: each change it makes is told to the
// caller, which saves (the event router, the settings window).
TEST_F(Input, the_unit_writes_no_file_and_tells_the_caller_what_changed) {
    ::unlink((dir_ + "runtime_prefs.ini").c_str());
    GBInputState& input = gb_frontend().input;
    const struct Case {
        const char* what;
        // Rows with an action start a keyboard capture for its first slot and send the event
        // there; the others go through normal game handling.
        int capture_action;  // -1: no capture under way
        SDL_Event event;
        GBInputEventResult result;
    } cases[] = {
        {"the mute shortcut", -1, key_event(16, true), GB_INPUT_TAKEN_PREFS_CHANGED},
        {"its release", -1, key_event(16, false), GB_INPUT_TAKEN},
        {"the overlay shortcut", -1, key_event(58, true), GB_INPUT_TAKEN_PREFS_CHANGED},
        {"its release", -1, key_event(58, false), GB_INPUT_TAKEN},
        {"a joypad key", -1, key_event(29, true), GB_INPUT_TAKEN},
        {"a save-state key (its hook does the work)", -1, key_event(62, true), GB_INPUT_TAKEN},
        {"a key released into a capture", GB_ACTION_B, key_event(44, false), GB_INPUT_TAKEN},
        {"a key captured", GB_ACTION_B, key_event(45, true), GB_INPUT_TAKEN_PREFS_CHANGED},
        {"Escape out of a capture", GB_ACTION_B, key_event(SDL_SCANCODE_ESCAPE, true), GB_INPUT_TAKEN},
    };
    for (const Case& c : cases) {
        GBInputEventResult got;
        if (c.capture_action >= 0) {
            start_binding_capture(input, GB_CAPTURE_KEYBOARD, c.capture_action, 0);
            got = input_capture_handle_event(input, &ctx_, &c.event);
            // A release leaves its capture running, so each row ends its own and the next one
            // starts without it.
            cancel_binding_capture(input);
        } else {
            got = input_handle_game_event(input, gb_frontend().prefs, &ctx_, &c.event);
        }
        EXPECT_EQ(int(got), int(c.result)) << c.what;
    }
    EXPECT_TRUE(assign_binding_slot(input, &ctx_, GB_CAPTURE_CONTROLLER, GB_ACTION_A, 1, GBInputBinding{GB_BINDING_NONE, 0}))
        << "a slot stored: the caller saves";
    EXPECT_FALSE(assign_binding_slot(input, &ctx_, GB_CAPTURE_NONE, GB_ACTION_A, 1, GBInputBinding{GB_BINDING_NONE, 0}))
        << "no device: nothing stored, nothing to save";
    // GB_ACTION_COUNT is one past the last action, so the slot does not exist and nothing is
    // stored.
    EXPECT_FALSE(assign_binding_slot(input, &ctx_, GB_CAPTURE_KEYBOARD, GB_ACTION_COUNT, 0, GBInputBinding{GB_BINDING_NONE, 0}));
    // The file was deleted at the start of the test, so finding it now would mean that one of the
    // calls above had written it.
    EXPECT_EQ(::access((dir_ + "runtime_prefs.ini").c_str(), F_OK), -1) << "the input unit wrote the preferences file";
}

TEST_F(Input, labels_by_kind_and_profile) {
    // The profile selects the wording for controller buttons. Codes without a name get a general
    // text by kind, as with button 20, scancode 300 and axis 9, and an unknown kind such as 7
    // reads as unbound.
    const struct { int profile; GBInputBinding b; const char* label; } cases[] = {
        {3, {2, 4}, "-"},
        {0, {2, 20}, "Controller Button"},
        {1, {2, 0}, "A (Bottom)"},
        {2, {2, 1}, "Circle (Right)"},
        {1, {2, 9}, "LB"},
        {0, {1, 300}, "Scancode 300"},
        {0, {1, 29}, "Z"},
        {0, {3, 4}, "Left Trigger"},
        {0, {4, 1}, "Left Stick Up"},
        {0, {3, 9}, "Axis +"},
        {0, {0, 0}, "Unbound"},
        {0, {7, 1}, "Unbound"},
    };
    for (const auto& c : cases) {
        gb_frontend().input.controller_label_profile = c.profile;
        EXPECT_STREQ(binding_display_label(gb_frontend().input, c.b), c.label) << c.b.kind << ":" << c.b.code;
    }
    gb_frontend().input.controller_label_profile = 0;
    char out[64];
    // The binding travels as one 64-bit number with the code in the upper half and the kind in the
    // lower: 13 and 2 make button 13, d-pad left.
    gb_platform_binding_label((uint64_t(13) << 32) | 2u, out, sizeof(out));
    EXPECT_STREQ(out, "D-Pad Left");
    // Scancode 0 is SDL's unknown key. The hint passes over such a slot and looks for the next
    // usable one, which is the controller slot set below.
    gb_frontend().input.keyboard_bindings[GB_ACTION_PAUSE][0] = GBInputBinding{1, 0};  // unusable: skipped
    EXPECT_STREQ(action_hint_label(gb_frontend().input, GB_ACTION_PAUSE), "Unbound");
    gb_frontend().input.controller_bindings[GB_ACTION_PAUSE][1] = GBInputBinding{2, 6};
    EXPECT_STREQ(action_hint_label(gb_frontend().input, GB_ACTION_PAUSE), "Start");
}

TEST_F(Input, config_text_forms_round_trip) {
    // Takes in high codes as well as the unbound form: 511 is the last scancode that SDL's table
    // has room for.
    const GBInputBinding forms[] = {{0, 0}, {1, 511}, {2, 20}, {3, 5}, {4, 0}};
    for (const GBInputBinding& b : forms) {
        char text[64];
        binding_to_config_value(b, text);
        // Starts with values that none of the forms use, so a parser that reports success without
        // writing the result is noticed even for the unbound form.
        GBInputBinding back{9, 9};
        // The first argument says whether the text is read as a key or as a controller input.
        // Unbound goes through the controller side here and still counts as a value that was set.
        ASSERT_EQ(binding_from_config_value(b.kind == GB_BINDING_KEY, text, &back), GB_BINDING_PARSE_SET) << text;
        EXPECT_EQ(back.kind, b.kind) << text;
        EXPECT_EQ(back.code, b.code) << text;
    }
}

TEST_F(Input, controller_profile_from_type_then_name) {
    // A known type decides by itself, whatever the name says. The name is searched only for an
    // unknown type, and a name without a match gives the general profile 0.
    EXPECT_EQ(input_controller_profile_for(SDL_CONTROLLER_TYPE_PS5, "Pad"), 2);
    EXPECT_EQ(input_controller_profile_for(SDL_CONTROLLER_TYPE_NINTENDO_SWITCH_JOYCON_PAIR, "x"), 3);
    EXPECT_EQ(input_controller_profile_for(SDL_CONTROLLER_TYPE_UNKNOWN, "Retroid Pocket"), 1);
    EXPECT_EQ(input_controller_profile_for(SDL_CONTROLLER_TYPE_UNKNOWN, "Sony DualSense"), 2);
    EXPECT_EQ(input_controller_profile_for(SDL_CONTROLLER_TYPE_UNKNOWN, "8BitDo Joy-Con"), 3);
    EXPECT_EQ(input_controller_profile_for(SDL_CONTROLLER_TYPE_UNKNOWN, "Generic"), 0);
    EXPECT_STREQ(controller_type_name(SDL_CONTROLLER_TYPE_PS4), "PlayStation 4");
    EXPECT_STREQ(controller_type_name(999), "Unknown");
    EXPECT_FALSE(open_controller_index(gb_frontend().input, 0, gb_frontend().run.registered_ctx));  // no joystick subsystem, no controller
    // With no controller open the family is -1, distinct from the general profile 0.
    EXPECT_EQ(gb_platform_controller_family(), -1);
}

TEST_F(Input, debug_override_replaces_the_lines_and_raises_on_new_presses) {
    // The mask has the layout of the held mask, with directions in the low four bits and buttons
    // in the high four, and 1 for pressed.
    g_test_override = 0x11;  // Right and A
    io_[0x00] = 0x10;        // buttons selected
    update_effective_joypad_state(gb_frontend().input, &ctx_);
    EXPECT_EQ(ctx_.joypad[0], 0xFE);
    EXPECT_EQ(ctx_.joypad[1], 0xFE);
    EXPECT_TRUE(irq());
    EXPECT_EQ(gb_platform_joypad_held(), 0x11);
    EXPECT_EQ(gb_platform_get_joypad(), 0xFE);
    io_[0x0F] = 0xE0;
    // The interrupt comes from the change against the previous lines. The same mask a second time
    // changes nothing and raises nothing.
    update_effective_joypad_state(gb_frontend().input, &ctx_);
    EXPECT_FALSE(irq());  // still held: no new press
    g_test_override = -1;
}

// Under the override the game reads the override alone: a key the player
// presses meanwhile neither shows through nor raises the interrupt.
TEST_F(Input, debug_override_hides_the_player_until_it_ends) {
    g_test_override = 0x10;  // A
    // Selects the group that Right belongs to, so the key press below would raise the interrupt if
    // it got past the override.
    io_[0x00] = 0x20;        // directions selected
    update_effective_joypad_state(gb_frontend().input, &ctx_);
    io_[0x0F] = 0xE0;
    feed(key_event(79, true));  // Right
    EXPECT_EQ(ctx_.joypad[0], 0xFF);
    EXPECT_EQ(ctx_.joypad[1], 0xFE);
    EXPECT_FALSE(irq());
    // Once the override ends, A is released and the Right still held by the player appears as a
    // new press, which raises the interrupt.
    g_test_override = -1;
    update_effective_joypad_state(gb_frontend().input, &ctx_);  // the held Right reaches the game now
    EXPECT_EQ(ctx_.joypad[0], 0xFE);
    EXPECT_EQ(ctx_.joypad[1], 0xFF);
    EXPECT_TRUE(irq());
    feed(key_event(79, false));
}

TEST_F(Input, exported_binding_queries_zero_outside_their_range) {
    GBInputBinding kb[2], pad[2];
    // The index follows the bits of the held mask, where A is bit 4.
    gb_platform_joypad_bindings(4, kb, pad);
    EXPECT_EQ(kb[0].code, 29);
    EXPECT_EQ(pad[1].code, 10);
    // One past the last of the eight joypad keys. The arrays still hold A's bindings, so the zeros
    // below show that the call overwrites them and does not just return.
    gb_platform_joypad_bindings(8, kb, pad);
    EXPECT_EQ(kb[0].kind, 0);
    EXPECT_EQ(pad[0].kind, 0);
    gb_platform_game_action_bindings(0, kb, pad);
    EXPECT_EQ(kb[0].kind, 0);
    EXPECT_FALSE(gb_platform_game_action_held(0));
}

TEST_F(Input, game_action_is_held_only_without_a_menu_layer) {
    g_test_actions[0] = GBGameAction{"morph", "Morph", 9, 0, 15};  // F, and button 15
    g_test_action_count = 1;
    // The fixture loaded the preferences before this action existed, so they are loaded again to
    // give it its bindings and its name.
    load_runtime_preferences();
    feed(key_event(9, true));
    EXPECT_TRUE(gb_platform_game_action_held(0));
    EXPECT_FALSE(gb_platform_game_action_held(1));
    g_test_menu_up = true;
    // F is still down here; the query itself looks at the menu layer and answers no while one is
    // up.
    EXPECT_FALSE(gb_platform_game_action_held(0));
    g_test_menu_up = false;
    // F is let go before the button is pressed, so the next check rests on the controller slot
    // alone.
    feed(key_event(9, false));
    feed(button_event(15, true));
    EXPECT_TRUE(gb_platform_game_action_held(0));
    GBInputBinding kb[2], pad[2];
    gb_platform_game_action_bindings(0, kb, pad);
    EXPECT_EQ(kb[0].code, 9);
    EXPECT_EQ(pad[0].code, 15);
    EXPECT_STREQ(gb_frontend().input.input_action_names[20], "Morph");
    g_test_action_count = 0;
}

TEST_F(Input, keybinds_file_is_generated_then_read_by_section) {
    keybinds_init(nullptr);
    const std::string path = dir_ + "keybinds.ini";
    const std::string text = read_text(path);
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // file begins with the header.
    EXPECT_EQ(text.rfind("# Game Boy Keybinds\n", 0), 0u);
    EXPECT_NE(text.find("\n[controls]\na = Z\nb = X\nselect = Right Shift\nstart = Return\n"), std::string::npos);
    EXPECT_NE(text.find("turbo = Tab\n"), std::string::npos);

    // Section names must match in case, so B's line is not read, while "A" and "return" match in
    // any case and the spaces around them are dropped. An unknown key name and a line without an
    // equals sign change nothing.
    write_text(path, "[Controls]\nB = Space\n[controls]\n  A = return  \nturbo=lshift\nleft = Nonsense\nbogus\n");
    keybinds_init(nullptr);
    const int* k = keybinds_get();
    EXPECT_EQ(k[0], 40);   // a
    // Still X, the default, and not Space (44).
    EXPECT_EQ(k[1], 27);   // b: its line was in another section
    EXPECT_EQ(k[8], 225);  // turbo through the fallback names
    EXPECT_EQ(k[6], 80);   // left unchanged

    // Only the directory of the given path is used; the file name is replaced by keybinds.ini.
    keybinds_init((dir_ + "some/config.txt").c_str());
    EXPECT_EQ(std::string(keybinds_path()), dir_ + "some/keybinds.ini");
    // The path has 602 characters, more than is accepted, so the earlier path stays whole and is
    // not replaced by a cut one.
    keybinds_init(std::string(600, 'x').append("/a").c_str());  // too long: left as it was
    EXPECT_EQ(std::string(keybinds_path()), dir_ + "some/keybinds.ini");
}

}  // namespace
