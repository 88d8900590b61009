// The runtime menu and the settings window over the demo cartridge in a
// real window, driven by keys from the X server tapped as short as
// `xdotool key` taps them (pressed and let go at once). Shots in
// build/test-artifacts/player_taps/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu/runtime_ui.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/support/demo_window.h"
#include "tests/support/x_tap.h"
#include "tests/support/xvfb_child.h"

namespace {

VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui); }

struct Game : kestrun_test::DemoWindow {
    kestrun_test::XInput x;
    // A tap, then the frames a player's next key would come after.
    void tap(KeySym key, int settle = 4) {
        ASSERT_TRUE(kestrun_test::quick_tap(x, key)) << "no key for keysym " << key;
        frames(settle);
    }
    bool sized(int w, int h) {
        for (int i = 0; i < 180 && running; ++i) {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(gb_frontend().window.window, &ww, &wh);
            if (ww == w && wh == h) return true;
            frame();
        }
        return false;
    }
    void focus(void) {
        ASSERT_TRUE(x.ok()) << "the X server has no XTEST";
        ASSERT_TRUE(lkwin::take_focus(gb_frontend().window.window, 10000, 20, 20)) << "the window never had the keyboard";
    }
};

void keep_shots_in(const char* folder) {
    if (kestrun_test::in_xvfb_child()) return;
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/" + folder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    setenv("KESTRUN_KEEP_SHOTS", dir.c_str(), 0);
}

// On an 800 x 600 screen with 6x stored (as the launcher may have left
// it), the window opens at 4x, the largest that fits; the menu's row reads
// 4x and Right asks for 5x, which the note names beside the 4x in force.
void run_scale_named(const char* state) {
    ASSERT_TRUE(gb_platform_init(6));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_frontend().pacing.menu_pauses_game = false;
    g.frames(10);
    ASSERT_TRUE(g.sized(640, 576));
    ASSERT_NO_FATAL_FAILURE(g.focus());
    g.tap(XK_Escape);
    ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    g.tap(XK_Return);
    ASSERT_STREQ(menu()->sections[menu()->selected_section], "Display");
    g.tap(XK_Down);
    g.shot("menu_scale_4x_in_force");
    g.tap(XK_Right);
    EXPECT_STREQ(menu()->status, "5x does not fit this screen: 4x (640 x 576)");
    EXPECT_EQ(window_scale_in_force(), 4);
    EXPECT_TRUE(g.sized(640, 576));
    g.shot("menu_scale_5x_does_not_fit");
    EXPECT_NE(g.prefs().find("window.scale=4\n"), std::string::npos) << g.prefs();
    // Left goes down from the scale in force.
    g.tap(XK_Left);
    EXPECT_EQ(window_scale_in_force(), 3);
    EXPECT_TRUE(g.sized(480, 432));
    g.stop();
}

TEST(PlayerTaps, the_scale_note_names_the_scale_asked_for_and_the_one_in_force) {
    keep_shots_in("player_taps");
    kestrun_test::run_windowed(run_scale_named, "800x600x24");
}

}  // namespace
