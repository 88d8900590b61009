// The game's options panel in the settings window of a real window (under a
// virtual X server) over the demo cartridge: F10 opens the window, the wheel
// scrolls to the "Vellora" section, a click opens it, a click on "Remove
// slowdown" turns it off and rewrites vellora.ini, and with "GBA Enhanced
// mode" off a click on the greyed "Original GBC colors" changes nothing.
// Window shots before and after show the checkbox change.
#include <gtest/gtest.h>

#include <string>

#include "frontend/platform_internal.h"
#include "game/options.h"
#include "game/options_panel.h"
#include "tests/support/demo_window.h"
#include "tests/support/xvfb_child.h"

namespace {

constexpr int kWidth = 1200, kHeight = 1000;

struct Game : kestrun_test::DemoWindow {
    // Scrolls the settings window with the wheel until the control lies well
    // inside the window, or it is on screen and the list is at its end;
    // false when it never shows.
    bool scroll_to(const char* label, float rect[4]) {
        float last = -1.0f;
        for (int notch = 0; notch < 120; ++notch) {
            frames(2);
            const bool seen = vellora_panel::control_rect(label, rect);
            if (seen && rect[1] > 80 && (rect[3] < kHeight - 160 || (rect[1] == last && rect[3] < kHeight))) return true;
            last = seen ? rect[1] : -1.0f;
            gb_platform_inject_mouse(kWidth / 2, kHeight / 2, 0, 0);
            frame();
            wheel(-2);
            frame();
        }
        return false;
    }
    void click(const char* label) {
        float r[4];
        ASSERT_TRUE(scroll_to(label, r)) << label;
        const int x = static_cast<int>(r[0] + 8), y = static_cast<int>((r[1] + r[3]) / 2);
        ASSERT_NO_FATAL_FAILURE(point(x, y));
        DemoWindow::click(x, y, 3);
    }
    std::string ini(void) const { return text("vellora.ini"); }
};

void run_panel(const char* state) {
    ASSERT_TRUE(gb_platform_init(2));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_platform_set_window(kWidth, kHeight, 3);
    gb_frontend().pacing.menu_pauses_game = false;
    gb_frontend().prefs.emulation_rewind = false;
    g.frames(30);

    g.key("F10");
    GBPlatformMenuInfo info{};
    gb_platform_get_menu_info(&info);
    ASSERT_TRUE(info.settings_open);

    // The section starts closed: only its header is drawn.
    float r[4];
    ASSERT_TRUE(g.scroll_to("Vellora", r));
    EXPECT_FALSE(vellora_panel::control_rect("Remove slowdown", r));
    g.click("Vellora");
    ASSERT_TRUE(g.scroll_to("Remove slowdown", r));
    const int box_x = static_cast<int>(r[0]) + 2, box_y = static_cast<int>(r[1]) + 2;
    const int box = static_cast<int>(r[3] - r[1]) - 4;
    const kestrun_test::Shot before = g.shot("panel_before");

    // A click turns it off, and the file says so at once.
    ASSERT_EQ(vellora_remove_slowdown(), 1);
    g.click("Remove slowdown");
    EXPECT_EQ(vellora_remove_slowdown(), 0);
    EXPECT_NE(g.ini().find("\nremove_slowdown=0\n"), std::string::npos) << g.ini();
    ASSERT_TRUE(vellora_panel::control_rect("Remove slowdown", r));
    ASSERT_EQ(static_cast<int>(r[0]) + 2, box_x);  // not scrolled since the shot
    const kestrun_test::Shot after = g.shot("panel_after");
    ASSERT_EQ(after.width, before.width);
    // The check mark went away: its box's pixels changed.
    int changed = 0;
    for (int y = box_y; y < box_y + box; ++y)
        for (int x = box_x; x < box_x + box; ++x) changed += before.at(x, y) != after.at(x, y);
    EXPECT_GT(changed, box * box / 10);

    // Greyed: without GBA Enhanced mode its colours option takes no click.
    g.click("GBA Enhanced mode");
    EXPECT_EQ(vellora_gba_enhanced(), 0);
    ASSERT_EQ(vellora_original_colors(), 1);
    g.click("Original GBC colors");
    EXPECT_EQ(vellora_original_colors(), 1);
    g.click("GBA Enhanced mode");
    EXPECT_EQ(vellora_gba_enhanced(), 1);
    g.click("Original GBC colors");
    EXPECT_EQ(vellora_original_colors(), 0);

    g.key("F10");
    gb_platform_get_menu_info(&info);
    EXPECT_FALSE(info.settings_open);
    g.stop();
}

TEST(OptionsPanelWindow, f10_scroll_and_clicks_change_the_options) { kestrun_test::run_windowed(run_panel); }

}  // namespace
