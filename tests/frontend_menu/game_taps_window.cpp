// The demo cartridge in the game's real window under keys and clicks from
// the X server, keys tapped as short as a player's: a key pressed and let
// go with nothing between (as `xdotool key` taps it, both within one frame)
// moves the player every time; in the two-pane runtime menu, after a click on a
// section, one mark shows where the keys are and Return acts on it; n
// frames of run-ahead show a press n frames sooner. Shots in
// build/test-artifacts/player_game_taps/.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "diagnostics/debug_internal.h"
#include "frontend/platform_internal.h"
#include "frontend/save_slots.h"
#include "frontend/runtime_menu/render_imgui_text.h"
#include "frontend/runtime_menu/runtime_ui.h"
#include "runtime/bus.h"
#include "runtime/snapshot.h"
#include "runtime/state.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/support/demo_window.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"

namespace {

constexpr uint16_t kPlayerX = 0xC009;  // the demo keeps the player's x here

VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui); }

struct Game : kestrun_test::DemoWindow {
    kestrun_test::XInput x;
    void tap(KeySym key, int settle = 4) {
        ASSERT_TRUE(x.quick_tap(key)) << "no key for keysym " << key;
        frames(settle);
    }
    void begin(const char* state, int scale) {
        ASSERT_TRUE(gb_platform_init(scale));
        ASSERT_NO_FATAL_FAILURE(start(state));
        gb_frontend().pacing.menu_pauses_game = false;
        frames(90);  // past the title
        ASSERT_TRUE(x.ok()) << "the X server has no XTEST";
        ASSERT_TRUE(lkwin::take_focus(gb_frontend().window.window, 10000, 20, 20)) << "the window never had the keyboard";
        frames(2);
    }
    uint8_t player_x(void) { return gb_read8(ctx, kPlayerX); }
};

void keep_shots_in(const char* folder) {
    if (kestrun_test::in_xvfb_child()) return;
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/" + folder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    setenv("KESTRUN_KEEP_SHOTS", dir.c_str(), 0);
}

// Ten taps of Right, each a press and release sent together, a few frames
// apart: each one moves the player (one pixel a frame while held), and
// none leaves Right held.
void run_quick_taps_move(const char* state) {
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.begin(state, 3));
    const int start = g.player_x();
    int last = start;
    for (int i = 0; i < 10; ++i) {
        ASSERT_NO_FATAL_FAILURE(g.tap(XK_Right, 4));
        const int now = g.player_x();
        EXPECT_GT(now, last) << "tap " << i + 1 << " was lost";
        EXPECT_LE(now, last + 3) << "tap " << i + 1 << " held Right on";
        last = now;
    }
    g.frames(10);
    EXPECT_EQ(g.player_x(), last) << "Right stayed held after the taps";
    EXPECT_EQ(input_joypad_lines(g.ctx)[0], 0xFF);
    g.shot("game_taps_moved");
    g.stop();
}

TEST(PlayerGameTaps, every_quick_tap_of_a_game_key_moves_the_player) {
    keep_shots_in("player_game_taps");
    kestrun_test::run_windowed(run_quick_taps_move);
}

// The section list's row `index` in the two-pane menu, its middle on the
// window; false without that pane.
bool section_row_middle(size_t index, int* x, int* y) {
    for (ImGuiWindow* w : GImGui->Windows) {
        if (!w->Active || !std::strstr(w->Name, "##sections")) continue;
        // Rows from the pane's padding down, each a row high with the spacing
        // between them.
        const float row = 44.0f, spacing = GImGui->Style.ItemSpacing.y;
        *x = static_cast<int>(w->Pos.x + w->Size.x / 2);
        *y = static_cast<int>(w->Pos.y + w->WindowPadding.y + index * (row + spacing) + row / 2);
        return true;
    }
    return false;
}

// The toolkit's own keyboard mark (the outline it draws round the control
// it navigates to) is showing.
bool toolkit_mark_shown(void) { return GImGui->NavId != 0 && !GImGui->NavDisableHighlight && GImGui->NavWindow; }

// At 5x the menu has two panes. Inside Display, a click on "Audio" in the
// section list takes the keys there: the arrows move the list's one mark
// (no row of the page is marked, the row under the resting pointer is not,
// and the toolkit draws no outline of its own), and Return opens the
// section the mark is on.
void run_one_mark_after_a_click(const char* state) {
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.begin(state, 5));
    g.tap(XK_Escape);
    ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    g.tap(XK_Return);
    ASSERT_EQ(menu()->in_section, 1);
    ASSERT_STREQ(menu()->sections[menu()->selected_section], "Display");
    size_t audio = 0;
    while (audio < menu()->section_count && std::strcmp(menu()->sections[audio], "Audio") != 0) ++audio;
    ASSERT_LT(audio + 1, menu()->section_count) << "an Audio section with one after it";
    int x = 0, y = 0;
    ASSERT_TRUE(section_row_middle(audio, &x, &y)) << "one pane at 5x";
    g.x.click(gb_frontend().window.window, x, y);
    g.frames(4);
    EXPECT_EQ(menu()->selected_section, audio);
    EXPECT_EQ(menu()->in_section, 0) << "the click left the keys in the page";
    g.tap(XK_Down);
    const kestrun_test::Shot shot = g.shot("menu_one_mark_after_click_down");
    EXPECT_EQ(menu()->selected_section, audio + 1) << "Down did not move the list's mark";
    // The pointer rests on Audio: that row is drawn as the unmarked first
    // row is, the marked one apart.
    int first_x = 0, first_y = 0, marked_x = 0, marked_y = 0;
    ASSERT_TRUE(section_row_middle(0, &first_x, &first_y));
    ASSERT_TRUE(section_row_middle(audio + 1, &marked_x, &marked_y));
    const int right = first_x + 60;  // right of the names
    EXPECT_EQ(shot.at(right, y), shot.at(right, first_y)) << "the row under the resting pointer is marked";
    EXPECT_NE(shot.at(right, marked_y), shot.at(right, first_y)) << "the selected row is not marked";
    EXPECT_EQ(menu()->in_section, 0);
    EXPECT_FALSE(runtime_ui_imgui_selected_row().drawn) << "a row of the page is marked too";
    EXPECT_FALSE(toolkit_mark_shown()) << "the toolkit draws a second mark";
    g.tap(XK_Return);
    EXPECT_EQ(menu()->in_section, 1);
    EXPECT_EQ(menu()->selected_section, audio + 1) << "Return acted elsewhere than on the mark";
    EXPECT_TRUE(runtime_ui_imgui_selected_row().drawn);
    EXPECT_FALSE(toolkit_mark_shown());
    g.tap(XK_Escape);
    g.tap(XK_Escape);
    EXPECT_FALSE(vuvazi_runtime_ui_is_open(menu()));
    g.stop();
}

TEST(PlayerGameTaps, one_mark_in_the_two_pane_menu_after_a_click) {
    keep_shots_in("player_game_taps");
    kestrun_test::run_windowed(run_one_mark_after_a_click, "1280x800x24");
}

// Run-ahead of n frames shows a held press n frames sooner: from one
// machine state, Right held for six frames through the debug server's
// press; after each frame the player stands where run-ahead 0 has her n
// frames later (until the release, which run-ahead cannot foresee), she
// ends where run-ahead 0 ends, and the press and the release each ran
// the last n frames again.
void run_ahead_hides_its_frames(const char* state) {
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.begin(state, 3));
    std::vector<uint8_t> start(gb_state_size(g.ctx));
    gb_state_save(g.ctx, start.data());
    constexpr int kHeld = 6, kFrames = 12;
    auto walk = [&](int n) {
        gb_frontend().prefs.emulation_preemptive_frames = n;
        gb_state_load(g.ctx, start.data());
        apply_post_load_host_state();
        g.frames(8);  // n states kept before the press
        const uint64_t replays = gb_platform_preempt_replays();
        debugsrv::cmd_press(0, ("{\"cmd\":\"press\",\"buttons\":\"R\",\"frames\":" + std::to_string(kHeld) + "}").c_str());
        std::vector<int> xs;
        xs.push_back(g.player_x());
        for (int i = 0; i < kFrames; ++i) {
            g.frame();
            xs.push_back(g.player_x());
        }
        EXPECT_EQ(gb_platform_preempt_replays() - replays, 2u * static_cast<uint64_t>(n)) << n << " frames of run-ahead";
        return xs;
    };
    const std::vector<int> plain = walk(0);
    ASSERT_EQ(plain.back() - plain.front(), kHeld) << "the press moved her one pixel a frame";
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(std::to_string(n) + " frames of run-ahead");
        const std::vector<int> ahead = walk(n);
        std::string seen;
        for (int x : ahead) seen += std::to_string(x) + " ";
        for (int j = 1; j + n <= kHeld; ++j) EXPECT_EQ(ahead[j], plain[j + n]) << "after frame " << j << ": " << seen;
        EXPECT_EQ(ahead.back(), plain.back());
    }
    g.stop();
}

TEST(PlayerGameTaps, run_ahead_of_n_frames_shows_a_press_n_frames_sooner) {
    kestrun_test::run_windowed(run_ahead_hides_its_frames);
}

}  // namespace
