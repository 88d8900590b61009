// The settings window's Controls editor over the demo cartridge in a real
// window (under a virtual X server): a capture of A's first keyboard slot,
// then the A key pressed on the X server's keyboard (XTEST). The key leaves
// Left's second slot, where it is a default, so one key never presses A and
// walks left.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "frontend/input.h"
#include "frontend/platform_internal.h"
#include "frontend/settings_sections.h"
#include "tests/support/demo_window.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"

namespace {

using Game = kestrun_test::DemoWindow;

void run_controls(const char* state) {
    ASSERT_TRUE(gb_platform_init(4));
    ASSERT_TRUE(settings_window_available());
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_frontend().pacing.menu_pauses_game = false;  // frames go on under the open window
    gb_frontend().pacing.speed_percent = kSpeedUnlimited;
    gb_frontend().pacing.vsync = false;
    kestrun_test::XInput x;
    ASSERT_TRUE(x.open()) << x.why();
    for (int i = 0; i < 20; ++i) g.frame();
    int wx = 0, wy = 0, ww = 0, wh = 0;
    SDL_GetWindowPosition(gb_frontend().window.window, &wx, &wy);
    SDL_GetWindowSize(gb_frontend().window.window, &ww, &wh);

    ASSERT_TRUE(gb_platform_inject_key("F10", -1));
    g.frame();
    g.frame();
    ASSERT_TRUE(gb_frontend().menu.show_menu);
    // The slot's button arms the capture (its click is the editor test's);
    // the key comes from the X server's keyboard.
    ASSERT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_LEFT][1].code, SDL_SCANCODE_A);
    start_binding_capture(gb_frontend().input, GB_CAPTURE_KEYBOARD, GB_ACTION_A, 0);
    // The X server sends keys to the window under its pointer.
    x.move(wx + ww / 2, wy + wh / 2);
    g.frames(5);
    ASSERT_TRUE(gb_frontend().input.binding_capture_active);
    x.key('a', true);
    g.frames(3);
    x.key('a', false);
    g.frames(3);
    EXPECT_FALSE(gb_frontend().input.binding_capture_active);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_A][0].kind, GB_BINDING_KEY);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_A][0].code, SDL_SCANCODE_A);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_LEFT][1].kind, GB_BINDING_NONE);
    EXPECT_EQ(gb_frontend().input.keyboard_bindings[GB_ACTION_LEFT][0].code, SDL_SCANCODE_LEFT);
    const std::string prefs = g.prefs();
    EXPECT_NE(prefs.find("keyboard.a.0=key:4\n"), std::string::npos) << prefs;
    EXPECT_NE(prefs.find("keyboard.left.1=none\n"), std::string::npos) << prefs;
    EXPECT_GT(g.shot("controls_after_capture").width, 0);
    ASSERT_TRUE(gb_platform_inject_key("F10", -1));
    g.frame();
    g.stop();
}

TEST(SettingsControls, a_captured_key_leaves_the_slot_that_had_it) { kestrun_test::run_windowed(run_controls); }

}  // namespace
