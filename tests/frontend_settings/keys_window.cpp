// The settings window's "Quit the game?" confirmation over the demo
// cartridge in a real window (under a virtual X server), answered with the
// X server's keyboard (XTEST): Escape closes only the confirmation, Return
// quits. Shots in build/test-artifacts/settings_keys/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/platform_internal.h"
#include "frontend/settings_window.h"
#include "tests/support/demo_window.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"

namespace {

struct Game : kestrun_test::DemoWindow {
    kestrun_test::XInput x;
    // A key of the X server's keyboard, down and up frames apart (ImGui
    // reads keys once a frame).
    void press(KeySym key) {
        ASSERT_TRUE(x.key(key, true));
        frames(3);
        ASSERT_TRUE(x.key(key, false));
        frames(3);
    }
    void click(const char* label) {
        frames(2);
        float r[4];
        ASSERT_TRUE(settings_control_rect(label, r)) << label;
        const int cx = static_cast<int>((r[0] + r[2]) / 2), cy = static_cast<int>((r[1] + r[3]) / 2);
        ASSERT_NO_FATAL_FAILURE(point(cx, cy));
        DemoWindow::click(cx, cy, 3);
    }
};

void run_quit_keys(const char* state) {
    ASSERT_TRUE(gb_platform_init(4));
    Game g;
    ASSERT_TRUE(g.x.open()) << g.x.why();
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_frontend().pacing.menu_pauses_game = false;  // frames go on under the open window
    g.frames(20);
    // The X server sends keys to the window under its pointer.
    int wx = 0, wy = 0, ww = 0, wh = 0;
    SDL_GetWindowPosition(gb_frontend().window.window, &wx, &wy);
    SDL_GetWindowSize(gb_frontend().window.window, &ww, &wh);
    g.x.move(wx + ww / 2, wy + wh / 2);
    g.frames(3);
    ASSERT_TRUE(gb_platform_inject_key("F10", -1));
    g.frames(2);
    ASSERT_TRUE(gb_frontend().menu.show_menu);

    // Escape: the confirmation closes, the settings window stays.
    g.click("Quit");
    ASSERT_EQ(settings_leave_request(), 3);
    g.shot("quit_confirmation");
    g.press(XK_Escape);
    EXPECT_EQ(settings_leave_request(), 0) << "Escape cancels";
    EXPECT_TRUE(gb_frontend().menu.show_menu);
    EXPECT_FALSE(gb_frontend().run.quit_requested);
    g.shot("quit_cancelled");

    // Return: "Quit".
    g.click("Quit");
    ASSERT_EQ(settings_leave_request(), 3);
    ASSERT_TRUE(g.x.key(XK_Return, true));
    for (int i = 0; i < 3 && g.running; ++i) g.frame();
    g.x.key(XK_Return, false);
    EXPECT_TRUE(gb_frontend().run.quit_requested) << "Return confirms";
    g.frame();
    EXPECT_FALSE(g.running) << "the confirmation ends the pump";
    EXPECT_EQ(gb_platform_get_exit_action(), 0);
    g.stop();
}

TEST(SettingsKeys, return_quits_and_escape_cancels_the_quit_confirmation) {
    if (!kestrun_test::in_xvfb_child()) {
        const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/settings_keys";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        setenv("KESTRUN_KEEP_SHOTS", dir.c_str(), 0);
    }
    kestrun_test::run_windowed(run_quit_keys);
}

// Which button a frame of the confirmation answers with.
TEST(SettingsKeys, the_dialog_answer_of_clicks_and_keys) {
    const struct {
        bool confirm, cancel, enter, escape;
        GBDialogAnswer answer;
    } cases[] = {
        {false, false, false, false, GBDialogAnswer::none},   {true, false, false, false, GBDialogAnswer::confirm},
        {false, true, false, false, GBDialogAnswer::cancel},  {false, false, true, false, GBDialogAnswer::confirm},
        {false, false, false, true, GBDialogAnswer::cancel},  {false, false, true, true, GBDialogAnswer::cancel},
        {true, false, false, true, GBDialogAnswer::confirm},  // a click is what the player meant
    };
    for (const auto& c : cases)
        EXPECT_EQ(dialog_answer(c.confirm, c.cancel, c.enter, c.escape), c.answer)
            << c.confirm << c.cancel << c.enter << c.escape;
}

}  // namespace
