// The runtime menu over the demo cartridge in a real window, driven by the
// player's keys (under a virtual X server): Escape opens it over the dimmed
// game, the arrows and Return reach "Volume", Left changes it in the
// settings file, Escape goes back and closes, and "Quit game" pressed twice
// ends the pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu_items.h"
#include "launcher/launcher_theme.h"
#include "tests/support/demo_window.h"
#include "tests/support/xvfb_child.h"

namespace {

using kestrun_test::channel_distance;

VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(g_runtime_ui); }

uint32_t scaled(uint32_t rgb, int keep) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= (((rgb >> shift) & 0xFF) * keep / 255) << shift;
    return out;
}

void run_menu_keys(const char* state) {
    ASSERT_TRUE(gb_platform_init(2));
    ASSERT_NE(g_runtime_ui, nullptr);
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_platform_set_launcher_return_enabled(1);
    g_menu_pauses_game = false;  // the game runs on under the menu here
    for (int i = 0; i < 80; ++i) g.frame();

    // The game alone, then with the menu over it.
    const kestrun_test::Shot plain = g.shot("plain");
    g_pref_emulation_rewind = false;
    g.tap("Escape");
    EXPECT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    GBPlatformMenuInfo info{};
    gb_platform_get_menu_info(&info);
    EXPECT_TRUE(info.main_open);
    const kestrun_test::Shot shown = g.shot("menu");
    ASSERT_FALSE(plain.pixels.empty());
    ASSERT_FALSE(shown.pixels.empty());
    ASSERT_EQ(plain.width, shown.width);
    // Outside the panel (its window is the display less 48, at most 780 x
    // 680, centred): the game at 40 % under the default 60 % dimming. The
    // demo's border bricks stand still, so the pictures agree there.
    const int keep = 255 - static_cast<int>(255 * 0.6f + 0.5f);
    for (int y : {4, 10}) {
        for (int x : {4, 100, 200}) {
            EXPECT_LE(channel_distance(shown.at(x, y), scaled(plain.at(x, y), keep)), 3) << x << "," << y;
        }
    }
    // Inside: the theme's colour 0 for "gbc".
    const LauncherColor c0 = launcher_theme_for_system("gbc").clear;
    const uint32_t theme_rgb = (static_cast<uint32_t>(c0.r * 255 + 0.5f) << 16) |
                               (static_cast<uint32_t>(c0.g * 255 + 0.5f) << 8) | static_cast<uint32_t>(c0.b * 255 + 0.5f);
    EXPECT_LE(channel_distance(shown.at(shown.width - 40, shown.height / 2), theme_rgb), 8);

    // Down twice to "Audio", Return, Down to "Volume", Left.
    const int volume = g_audio_volume_percent;
    g.tap("Down");
    g.tap("Down");
    g.tap("Return");
    EXPECT_TRUE(menu()->in_section);
    EXPECT_STREQ(menu()->sections[menu()->selected_section], "Audio");
    g.tap("Down");
    g.tap("Left");
    EXPECT_EQ(g_audio_volume_percent, std::min(volume, 100) - 5);
    EXPECT_NE(g.prefs().find("audio.volume_percent=" + std::to_string(std::min(volume, 100) - 5) + "\n"),
              std::string::npos)
        << g.prefs();
    // Escape back to the section list, Escape again closes the menu.
    g.tap("Escape");
    EXPECT_FALSE(menu()->in_section);
    EXPECT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    g.tap("Escape");
    EXPECT_FALSE(vuvazi_runtime_ui_is_open(menu()));

    // Open again, "System", up to its last row "Quit game", Return twice.
    g.tap("Escape");
    g.tap("Down");
    g.tap("Return");
    EXPECT_STREQ(menu()->sections[menu()->selected_section], "System");
    g.tap("Up");
    g.tap("Return");
    EXPECT_TRUE(g.running);
    EXPECT_STREQ(menu()->status, "Press again to quit");
    g.tap("Return");
    EXPECT_FALSE(g.running) << "the second press ends the pump";
    EXPECT_EQ(gb_platform_get_exit_action(), 0);

    g.stop();
}

TEST(MenuWindow, escape_navigation_volume_and_quit_by_keys) { kestrun_test::run_windowed(run_menu_keys); }

}  // namespace
