// The runtime menu and the settings window over the demo cartridge in a
// real window, as a player meets them: on a 1280 x 800 screen a window
// scale that does not fit is said, shown and stored as the scale in force;
// at every scale every row of the menu can be read and reached; a preset
// that holds the game under full speed is told once, with its figure.
// Shots in build/test-artifacts/player_roads/.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <string>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu/render_imgui_text.h"
#include "frontend/runtime_menu/runtime_ui.h"
#include "frontend/settings_window.h"
#include "video/slang/slang_panel_state.h"
#include "tests/support/demo_window.h"
#include "tests/support/settings_scroll.h"
#include "tests/support/xvfb_child.h"

namespace {

constexpr char kScreen[] = "1280x800x24";

VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui); }

struct Game : kestrun_test::DemoWindow {
    // Frames until the window's inner size is w x h (at most three seconds).
    bool sized(int w, int h) {
        for (int i = 0; i < 180 && running; ++i) {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(gb_frontend().window.window, &ww, &wh);
            if (ww == w && wh == h) return true;
            frame();
        }
        return false;
    }
};

void run_scale_that_does_not_fit(const char* state) {
    ASSERT_TRUE(gb_platform_init(3));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_frontend().pacing.menu_pauses_game = false;
    g.frames(10);
    ASSERT_TRUE(g.sized(480, 432));

    // The runtime menu: Display, Window scale, Right from 3 to 6. (The
    // keys go in through SDL: each new size moves the window, and without
    // a window manager the X server's keyboard would stay where it was.)
    g.key("Escape");
    ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    g.key("Return");
    ASSERT_STREQ(menu()->sections[menu()->selected_section], "Display");
    g.key("Down");
    for (int i = 0; i < 3; ++i) {
        g.key("Right");
        g.frames(5);
    }
    EXPECT_TRUE(g.sized(800, 720)) << "5x is the largest that fits 800 rows";
    EXPECT_EQ(gb_frontend().window.scale, 5) << "the row reads the scale in force";
    EXPECT_STREQ(menu()->status, "6x does not fit this screen: 5x (800 x 720)");
    EXPECT_NE(g.prefs().find("window.scale=5\n"), std::string::npos) << g.prefs();
    g.shot("menu_scale_6_does_not_fit");
    // Right again says it again; Left goes down from the scale in force.
    g.key("Right");
    EXPECT_EQ(gb_frontend().window.scale, 5);
    EXPECT_STREQ(menu()->status, "6x does not fit this screen: 5x (800 x 720)");
    g.key("Left");
    EXPECT_EQ(gb_frontend().window.scale, 4);
    EXPECT_TRUE(g.sized(640, 576));
    EXPECT_STREQ(menu()->status, "Saved");
    g.key("Escape");
    g.key("Escape");
    ASSERT_FALSE(vuvazi_runtime_ui_is_open(menu()));

    // The settings window: Advanced, Window Size, 6x.
    g.key("F10");
    ASSERT_TRUE(gb_frontend().menu.show_menu);
    ASSERT_TRUE(kestrun_test::settings_into_view(g, "Advanced", true, 3, 60));
    ASSERT_TRUE(kestrun_test::settings_into_view(g, "Window Size", true, 3, 60));
    ASSERT_TRUE(kestrun_test::settings_into_view(g, "Window Size/6x (960x864)", true, 3, 60));
    EXPECT_TRUE(g.sized(800, 720));
    EXPECT_EQ(gb_frontend().window.scale, 5);
    EXPECT_NE(g.prefs().find("window.scale=5\n"), std::string::npos) << g.prefs();
    g.frames(2);
    float r[4];
    EXPECT_TRUE(settings_control_rect("6x does not fit this screen: the window is 5x (800 x 720)", r))
        << "the settings window says it under the row";
    g.shot("settings_scale_6_does_not_fit");
    g.stop();
}

TEST(PlayerRoads, a_window_scale_that_does_not_fit_is_said_shown_and_stored) {
    if (!kestrun_test::in_xvfb_child()) {
        const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/player_roads";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        setenv("KESTRUN_KEEP_SHOTS", dir.c_str(), 0);
    }
    kestrun_test::run_windowed(run_scale_that_does_not_fit, kScreen);
}

bool empty(const float r[4]) { return r[0] == 0 && r[1] == 0 && r[2] == 0 && r[3] == 0; }
bool inside(const float in[4], const float out[4]) {
    return in[0] >= out[0] - 0.5f && in[1] >= out[1] - 0.5f && in[2] <= out[2] + 0.5f && in[3] <= out[3] + 0.5f;
}
bool overlap(const float a[4], const float b[4]) {
    return !empty(a) && !empty(b) && a[0] < b[2] && b[0] < a[2] && a[1] < b[3] && b[1] < a[3];
}
std::string text(const float r[4]) {
    return std::to_string(int(r[0])) + "," + std::to_string(int(r[1])) + " - " + std::to_string(int(r[2])) + "," +
           std::to_string(int(r[3]));
}

// Every row of every section, walked to with the keys at every window
// scale: wholly in the list's view, its label, value and description
// inside the row and clear of the - and + buttons; the title clear of the
// subtitle.
void run_every_row_at_every_scale(const char* state) {
    for (int scale = 1; scale <= 6; ++scale) {
        SCOPED_TRACE(std::to_string(scale) + "x");
        std::remove((std::string(state) + "/runtime_prefs.ini").c_str());
        ASSERT_TRUE(gb_platform_init(scale));
        Game g;
        ASSERT_NO_FATAL_FAILURE(g.start(state));
        gb_frontend().pacing.menu_pauses_game = false;
        g.frames(10);
        ASSERT_NO_FATAL_FAILURE(g.point(1, 1));
        g.tap("Escape");
        ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
        g.frames(2);
        const RuntimeUiRowRects header = runtime_ui_imgui_selected_row();
        EXPECT_FALSE(overlap(header.title, header.subtitle)) << "the title runs into the subtitle";
        for (size_t section = 0; section < menu()->section_count; ++section) {
            SCOPED_TRACE(menu()->sections[section]);
            while (menu()->selected_section != section) g.tap("Down");
            g.tap("Return");
            ASSERT_TRUE(menu()->in_section);
            const size_t count = vuvazi_runtime_ui_section_item_count(menu(), section);
            for (size_t i = 0; i < count; ++i) {
                const VuvaziRuntimeUiItem* item = vuvazi_runtime_ui_section_item(menu(), section, i);
                SCOPED_TRACE(item->key);
                g.frames(3);  // the list scrolls to a newly selected row
                const RuntimeUiRowRects r = runtime_ui_imgui_selected_row();
                ASSERT_TRUE(r.drawn);
                EXPECT_TRUE(inside(r.row, r.view)) << "row " << text(r.row) << " view " << text(r.view);
                EXPECT_TRUE(inside(r.label, r.row)) << "label " << text(r.label);
                EXPECT_TRUE(inside(r.value, r.row)) << "value " << text(r.value);
                EXPECT_FALSE(overlap(r.label, r.value)) << "label " << text(r.label) << " value " << text(r.value);
                if (!empty(r.description)) {
                    EXPECT_TRUE(inside(r.description, r.row)) << "description " << text(r.description);
                    EXPECT_FALSE(overlap(r.description, r.minus) || overlap(r.description, r.plus))
                        << "description " << text(r.description) << " under the buttons " << text(r.minus);
                }
                EXPECT_FALSE(overlap(r.value, r.minus) || overlap(r.value, r.plus));
                if ((scale == 1 || scale == 3) && (i == 1 || std::strcmp(item->key, "gbc.advanced") == 0))
                    g.shot("menu_rows_" + std::to_string(scale) + "x_" + item->key);
                if (i + 1 < count) g.tap("Down");
            }
            g.tap("Escape");
            ASSERT_FALSE(menu()->in_section);
        }
        g.tap("Escape");
        g.stop();
    }
}

// The section list as the menu opens, at each scale from 3x up: every
// section's row is wholly in the list's view, none cut at its edge (at 3x
// "Notifications" was), without scrolling to it. At 1x and 2x the list is
// shorter than five lines; it scrolls to the selected one (the next test
// walks to every one).
void run_every_section_shows_at_every_scale(const char* state) {
    for (int scale = 3; scale <= 6; ++scale) {
        SCOPED_TRACE(std::to_string(scale) + "x");
        std::remove((std::string(state) + "/runtime_prefs.ini").c_str());
        ASSERT_TRUE(gb_platform_init(scale));
        Game g;
        ASSERT_NO_FATAL_FAILURE(g.start(state));
        gb_frontend().pacing.menu_pauses_game = false;
        g.frames(10);
        g.tap("Escape");
        ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
        g.frames(3);
        const RuntimeUiRowRects r = runtime_ui_imgui_selected_row();
        ASSERT_EQ(r.section_rows, std::min<size_t>(menu()->section_count, 8));
        for (size_t s = 0; s < r.section_rows; ++s)
            EXPECT_TRUE(inside(r.sections[s], r.sections_view))
                << menu()->sections[s] << " " << text(r.sections[s]) << " view " << text(r.sections_view);
        if (scale == 3) g.shot("menu_sections_3x");
        g.tap("Escape");
        g.stop();
    }
}

TEST(PlayerRoads, every_section_shows_whole_as_the_menu_opens_from_3x_up) {
    kestrun_test::run_windowed(run_every_section_shows_at_every_scale);
}

TEST(PlayerRoads, every_menu_row_is_readable_and_reachable_at_every_scale) {
    if (!kestrun_test::in_xvfb_child()) {
        const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/player_roads";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        setenv("KESTRUN_KEEP_SHOTS", dir.c_str(), 0);
    }
    kestrun_test::run_windowed(run_every_row_at_every_scale);
}

// A preset that holds the game at about 12 frames a second (each frame
// made to take 85 ms here, as a heavy preset's draw does) is told once, in
// the game, with the figure and the way to turn it off.
void run_slow_preset(const char* state) {
    ASSERT_TRUE(gb_platform_init(3));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    g.frames(10);
    gb_slang_panel().select.slang_running_pref = "crt-royale.slangp";
    std::string notice;
    for (int i = 0; i < 200 && notice.find("runs the game at") == std::string::npos; ++i) {
        SDL_Delay(70);
        g.frame();
        notice = gb_frontend().slots.state_notice;
    }
    EXPECT_NE(notice.find("runs the game at "), std::string::npos) << notice;
    EXPECT_NE(notice.find(" fps here; F10 -> Shader presets to turn it off"), std::string::npos) << notice;
    EXPECT_EQ(notice.rfind("crt-royale", 0), 0u) << notice;
    const int fps = std::atoi(notice.c_str() + notice.find("at ") + 3);
    EXPECT_GE(fps, 5);
    EXPECT_LE(fps, 16);
    g.frames(2);
    g.shot("slow_preset_notice");
    // Once: the same preset goes on slowly without another word.
    gb_frontend().slots.state_notice.clear();
    for (int i = 0; i < 60; ++i) {
        SDL_Delay(70);
        g.frame();
    }
    EXPECT_EQ(gb_frontend().slots.state_notice.find("runs the game at"), std::string::npos);
    gb_slang_panel().select.slang_running_pref.clear();
    g.stop();
}

TEST(PlayerRoads, a_preset_that_slows_the_game_is_told_once_with_its_figure) {
    if (!kestrun_test::in_xvfb_child()) {
        const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/player_roads";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        setenv("KESTRUN_KEEP_SHOTS", dir.c_str(), 0);
    }
    kestrun_test::run_windowed(run_slow_preset);
}

// Without a sound card, with SDL on ALSA: the terminal gets one line that
// no sound device was found, not ALSA's own line for every device tried.
void run_no_sound_card(const char* state) {
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    const std::string log = std::string(state) + "/terminal.txt";
    std::fflush(stdout);
    std::fflush(stderr);
    const int out = ::dup(1), err = ::dup(2);
    FILE* terminal = std::fopen(log.c_str(), "w");
    ASSERT_NE(terminal, nullptr);
    ::dup2(::fileno(terminal), 1);
    ::dup2(::fileno(terminal), 2);
    const bool started = gb_platform_init(3);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::close(out);
    ::close(err);
    std::fclose(terminal);
    ASSERT_TRUE(started);
    const bool no_device = gb_frontend().audio.audio_device == 0;
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    g.frames(3);
    const std::string text = g.text("terminal.txt");
    g.stop();
    if (!no_device) GTEST_SKIP() << "this machine has a sound device";
    EXPECT_EQ(text.find("ALSA lib"), std::string::npos) << text;
    size_t lines = 0;
    for (size_t at = text.find("No sound device was found"); at != std::string::npos;
         at = text.find("No sound device was found", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << text;
}

TEST(PlayerRoads, without_a_sound_card_one_line_says_so) { kestrun_test::run_windowed(run_no_sound_card); }

}  // namespace
