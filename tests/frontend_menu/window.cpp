// The runtime menu over the demo cartridge in a real window, driven by the
// player's keys (under a virtual X server): Escape opens it over the dimmed
// game, the arrows and Return reach "Volume", Left changes it in the
// settings file, Escape goes back and closes, and "Quit game" pressed twice
// ends the pump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu/render_imgui_text.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/ui_theme.h"
#include "tests/support/demo_window.h"
#include "tests/support/xvfb_child.h"

namespace {

using kestrun_test::channel_distance;

VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui); }

uint32_t scaled(uint32_t rgb, int keep) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= (((rgb >> shift) & 0xFF) * keep / 255) << shift;
    return out;
}

void run_menu_keys(const char* state) {
    ASSERT_TRUE(gb_platform_init(2));
    ASSERT_NE(gb_frontend().menu.runtime_ui, nullptr);
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_platform_set_launcher_return_enabled(1);
    gb_frontend().pacing.menu_pauses_game = false;  // the game runs on under the menu here
    for (int i = 0; i < 80; ++i) g.frame();

    // The game alone, then with the menu over it.
    const kestrun_test::Shot plain = g.shot("plain");
    gb_frontend().prefs.emulation_rewind = false;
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
    const int volume = gb_frontend().audio.audio_volume_percent;
    g.tap("Down");
    g.tap("Down");
    g.tap("Return");
    EXPECT_TRUE(menu()->in_section);
    EXPECT_STREQ(menu()->sections[menu()->selected_section], "Audio");
    g.tap("Down");
    g.tap("Left");
    EXPECT_EQ(gb_frontend().audio.audio_volume_percent, std::min(volume, 100) - 5);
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

uint32_t theme_rgb(int index) {
    const LauncherColor& c = (&launcher_theme_for_system("gbc").clear)[index];
    return (static_cast<uint32_t>(c.r * 255 + 0.5f) << 16) | (static_cast<uint32_t>(c.g * 255 + 0.5f) << 8) |
           static_cast<uint32_t>(c.b * 255 + 0.5f);
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
    int height() const { return empty() ? 0 : y1 - y0 + 1; }
};

// The rows of a shot that the highlight of the selected row (the theme's
// hovered-control colour) crosses for a quarter of the width or more.
Box highlight_box(const kestrun_test::Shot& shot) {
    const uint32_t want = theme_rgb(5);
    Box b;
    for (int y = 0; y < shot.height; ++y) {
        int first = -1, last = -1, count = 0;
        for (int x = 0; x < shot.width; ++x) {
            if (channel_distance(shot.at(x, y), want) > 2) continue;
            if (first < 0) first = x;
            last = x;
            ++count;
        }
        if (count < shot.width / 4) continue;
        b.x0 = std::min(b.x0, first);
        b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, last);
        b.y1 = std::max(b.y1, y);
    }
    return b;
}

// Opens the menu and enters the section named `name` with the keys.
void enter_section(kestrun_test::DemoWindow& g, const char* name) {
    g.tap("Escape");
    ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    for (size_t i = 0; i < menu()->section_count && std::string(menu()->sections[menu()->selected_section]) != name; ++i)
        g.tap("Down");
    ASSERT_STREQ(menu()->sections[menu()->selected_section], name);
    g.tap("Return");
    ASSERT_TRUE(menu()->in_section);
}

// In a 2x window (the compact layout, a few rows at a time) every row the
// keys select on the long System page is shown whole: Down to the end,
// Down again to wrap to the first row, Up to wrap to the last.
void run_selection_in_view(const char* state) {
    ASSERT_TRUE(gb_platform_init(2));
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_frontend().pacing.menu_pauses_game = false;  // one frame at a time here, menu or not
    g.frames(30);
    // The pointer off the menu: a hovered row has a colour of its own.
    ASSERT_NO_FATAL_FAILURE(g.point(2, 2));
    ASSERT_NO_FATAL_FAILURE(enter_section(g, "System"));
    const size_t count = vuvazi_runtime_ui_section_item_count(menu(), menu()->selected_section);
    ASSERT_GE(count, 6u) << "a page longer than the window";
    const int row = 44;  // the compact layout's row height, descriptions not counted
    auto check = [&](const std::string& name) {
        g.frame();  // a scroll asked for in one frame shows in the next
        const kestrun_test::Shot shot = g.shot(name);
        ASSERT_FALSE(shot.pixels.empty());
        const Box b = highlight_box(shot);
        EXPECT_GE(b.height(), row) << name << ": row " << menu()->selected_item << " highlight " << b.y0 << ".."
                                   << b.y1;
    };
    check("system-0");
    for (size_t i = 1; i < count; ++i) {
        g.tap("Down");
        ASSERT_EQ(menu()->selected_item, i);
        check("system-" + std::to_string(i));
    }
    g.tap("Down");
    ASSERT_EQ(menu()->selected_item, 0u) << "wrapped to the first row";
    check("system-wrapped-first");
    g.tap("Up");
    ASSERT_EQ(menu()->selected_item, count - 1) << "wrapped to the last row";
    check("system-wrapped-last");
    g.stop();
}

TEST(MenuWindow, the_selected_row_is_scrolled_into_view) { kestrun_test::run_windowed(run_selection_in_view); }

}  // namespace

namespace {

bool inside(const float inner[4], const float outer[4]) {
    return inner[0] >= outer[0] && inner[1] >= outer[1] && inner[2] <= outer[2] && inner[3] <= outer[3];
}
bool overlap(const float a[4], const float b[4]) {
    return a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}

// The three "press again" prompts, each after one Return on its row of the
// System page, in the smallest window the program picks (1x) and in a
// 640-pixel one (4x): wholly in the window, clear of Resume, and drawn.
void run_prompts_readable(const char* state) {
    for (int scale : {1, 4}) {
        SCOPED_TRACE(scale);
        // A saved window.scale would take the place of the argument.
        std::remove((std::string(state) + "/runtime_prefs.ini").c_str());
        ASSERT_TRUE(gb_platform_init(scale));
        ASSERT_EQ(gb_frontend().window.windowed_width, 160 * scale);
        kestrun_test::DemoWindow g;
        ASSERT_NO_FATAL_FAILURE(g.start(state));
        gb_platform_set_launcher_return_enabled(1);
        gb_frontend().pacing.menu_pauses_game = false;
        g.frames(30);
        ASSERT_NO_FATAL_FAILURE(g.point(1, 1));
        ASSERT_NO_FATAL_FAILURE(enter_section(g, "System"));
        const struct {
            const char* key;
            const char* prompt;
        } rows[] = {{"gbc.quit", "Press again to quit"},
                    {"gbc.return_to_launcher", "Press again for the launcher"},
                    {"gbc.restart", "Press again to restart"}};
        const size_t count = vuvazi_runtime_ui_section_item_count(menu(), menu()->selected_section);
        for (const auto& row : rows) {
            SCOPED_TRACE(row.prompt);
            for (size_t i = 0; i < count; ++i) {
                const VuvaziRuntimeUiItem* item =
                    vuvazi_runtime_ui_section_item(menu(), menu()->selected_section, menu()->selected_item);
                if (item && std::string(item->key) == row.key) break;
                g.tap("Up");
            }
            g.tap("Return");
            ASSERT_TRUE(g.running);
            ASSERT_STREQ(menu()->status, row.prompt);
            const std::string name = "prompt-" + std::to_string(scale) + "x-" + row.key;
            const kestrun_test::Shot shot = g.shot(name);
            ASSERT_FALSE(shot.pixels.empty());
            float status[4], resume[4], window[4];
            ASSERT_TRUE(runtime_ui_imgui_drawn_rects(status, resume, window)) << "the prompt is drawn";
            const float display[4] = {0, 0, float(shot.width), float(shot.height)};
            EXPECT_TRUE(inside(window, display));
            EXPECT_TRUE(inside(status, window)) << status[0] << "," << status[1] << " " << status[2] << ","
                                                << status[3];
            EXPECT_FALSE(overlap(status, resume)) << "Resume is drawn over the prompt";
            // Its letters, in the status colour (a violet: blue well over
            // green, where the white labels and the dark panels are grey),
            // inside its rectangle.
            int lit = 0;
            for (int y = int(status[1]); y < int(status[3]) && y < shot.height; ++y) {
                for (int x = int(status[0]); x < int(status[2]) && x < shot.width; ++x) {
                    const uint32_t c = shot.at(x, y);
                    lit += int(c & 0xFF) - int((c >> 8) & 0xFF) > 60;
                }
            }
            EXPECT_GE(lit, 20) << name;
        }
        g.stop();
    }
}

TEST(MenuWindow, press_again_prompts_are_readable_at_1x_and_4x) { kestrun_test::run_windowed(run_prompts_readable); }

}  // namespace
