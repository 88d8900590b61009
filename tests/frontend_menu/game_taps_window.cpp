// The demo cartridge in the game's real window under keys from the X
// server as short as a player's: a key pressed and let go with
// nothing between (as `xdotool key` taps it, both within one frame) moves
// the player every time. Shots in build/test-artifacts/player_game_taps/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/platform_internal.h"
#include "runtime/bus.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/support/demo_window.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"

namespace {

constexpr uint16_t kPlayerX = 0xC009;  // the demo keeps the player's x here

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

}  // namespace
