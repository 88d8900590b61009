// The window sizes the front-end picks fit the display's usable area: the
// rule on plain numbers, then a real window on a small X screen (800 x 600)
// asked for 4x with a custom border, 8x without one, and back from
// fullscreen.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>


#include "frontend/platform_internal.h"
#include "host/host_png.h"
#include "frontend/window_fit.h"
#include "tests/support/xvfb_rerun.h"

namespace {

// Each step down multiplies the base size by a smaller whole scale until the window plus its frame
// fits, then the window is centred. With the border, 3x of 256 x 224 is 768 x 672, too tall for
// 600 rows, so 2x gives 512 x 448 at x = (800 - 512) / 2 = 144 and y = 76. A 28-pixel title bar
// makes 4x of 160 x 144 need 604 rows, so 3x is used, at y = 28 + (572 - 432) / 2 = 98.
TEST(WindowFit, scale_steps_down_until_window_and_frame_fit) {
    struct Case {
        const char* name;
        int scale, cw, ch;
        WindowFitArea area;
        WindowFrame frame;
        // Filled by position: scale, width, height, x, y, placed. An empty area leaves the scale
        // as asked and placed false, and a 1x window larger than its area sits at the area's
        // corner, moved in by the frame.
        WindowFit want;
    };
    const WindowFitArea small{0, 0, 800, 600};
    const WindowFitArea panel{0, 32, 1280, 768};  // a panel along the top
    const Case cases[] = {
        {"4x bordered on 800x600", 4, 256, 224, small, {}, {2, 512, 448, 144, 76, true}},
        {"8x plain on 800x600", 8, 160, 144, small, {}, {4, 640, 576, 80, 12, true}},
        {"3x fits as asked", 3, 160, 144, small, {}, {3, 480, 432, 160, 84, true}},
        {"the title bar counts", 4, 160, 144, small, {28, 0, 0, 0}, {3, 480, 432, 160, 98, true}},
        {"frame on all sides", 5, 160, 144, WindowFitArea{0, 0, 808, 752}, {28, 4, 4, 4}, {5, 800, 720, 4, 28, true}},
        {"an area below a panel", 6, 160, 144, panel, {}, {5, 800, 720, 240, 56, true}},
        {"an area off the origin", 2, 160, 144, WindowFitArea{1920, 0, 1280, 1024}, {}, {2, 320, 288, 2400, 368, true}},
        {"1x larger than the area", 1, 256, 224, WindowFitArea{10, 20, 200, 100}, {20, 0, 0, 0},
         {1, 256, 224, 10, 40, true}},
        {"area not known", 8, 160, 144, WindowFitArea{0, 0, 0, 0}, {}, {8, 1280, 1152, 0, 0, false}},
        {"scale below 1", 0, 160, 144, small, {}, {1, 160, 144, 320, 228, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowFit got = fit_window_scale(c.scale, c.cw, c.ch, c.area, c.frame);
        EXPECT_EQ(got.scale, c.want.scale);
        EXPECT_EQ(got.width, c.want.width);
        EXPECT_EQ(got.height, c.want.height);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.y, c.want.y);
        EXPECT_EQ(got.placed, c.want.placed);
    }
}

// What the player is told, in both lengths; the brief one fits the runtime
// menu's 47-character status line at every scale.
TEST(WindowFit, the_note_names_the_scale_asked_for_and_the_one_in_force) {
    // The note is empty when the scale in force equals the one chosen, whether or not the window
    // was placed.
    const struct {
        int chosen;
        WindowFit fit;
        bool brief;
        const char* want;
    } cases[] = {
        {6, {5, 800, 720, 0, 0, true}, false, "6x does not fit this screen: the window is 5x (800 x 720)"},
        {6, {5, 800, 720, 0, 0, true}, true, "6x does not fit this screen: 5x (800 x 720)"},
        {8, {7, 1792, 1568, 0, 0, true}, true, "8x does not fit this screen: 7x (1792 x 1568)"},
        {5, {5, 800, 720, 0, 0, true}, false, ""},
        {3, {3, 480, 432, 0, 0, false}, true, ""},
    };
    for (const auto& c : cases) {
        char out[80];
        EXPECT_STREQ(window_scale_note(c.chosen, c.fit, c.brief, out, sizeof out), c.want);
        EXPECT_LE(std::string(out).size(), c.brief ? 47u : 79u);
    }
    // Eight bytes hold seven characters and the terminator, so the note must be cut off and still
    // end properly.
    char tiny[8];
    EXPECT_STREQ(window_scale_note(6, {5, 800, 720, 0, 0, true}, true, tiny, sizeof tiny), "6x does");
}

// Unlike the scale rule, this one is not bound to whole multiples. 1024 x 896 in 600 rows becomes
// 1024 * 600 / 896 = 685 wide, rounded down, and x = (800 - 685) / 2 = 57.
TEST(WindowFit, a_kept_size_stays_or_shrinks_in_proportion) {
    struct Case {
        const char* name;
        int w, h;
        WindowFitArea area;
        WindowFrame frame;
        int want_w, want_h, want_x, want_y;
    };
    const Case cases[] = {
        {"fits", 640, 576, {0, 0, 800, 600}, {}, 640, 576, 80, 12},
        {"too tall", 1024, 896, {0, 0, 800, 600}, {}, 685, 600, 57, 0},
        {"too wide", 1600, 400, {0, 0, 800, 600}, {}, 800, 200, 0, 200},
        {"too tall with a title bar", 1024, 896, {0, 0, 800, 628}, {28, 0, 0, 0}, 685, 600, 57, 28},
        {"area not known", 1024, 896, {0, 0, 0, 0}, {}, 1024, 896, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WindowFit got = fit_window_size(c.w, c.h, c.area, c.frame);
        EXPECT_EQ(got.width, c.want_w);
        EXPECT_EQ(got.height, c.want_h);
        EXPECT_EQ(got.x, c.want_x);
        EXPECT_EQ(got.y, c.want_y);
    }
}

// The window as X has it after a few event passes.
void settle(void) {
    // X answers asynchronously, so one pass could miss a resize or move still on its way. Ten
    // passes wait about 200 ms in all, and pumping leaves the events queued.
    for (int i = 0; i < 10; ++i) {
        SDL_PumpEvents();
        SDL_Delay(20);
    }
}

void expect_on_screen(const char* what) {
    SCOPED_TRACE(what);
    SDL_Rect usable{};
    // A failed ASSERT returns from this helper only; the caller carries on.
    ASSERT_EQ(SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(gb_frontend().window.window), &usable), 0);
    int w = 0, h = 0, x = 0, y = 0;
    SDL_GetWindowSize(gb_frontend().window.window, &w, &h);
    SDL_GetWindowPosition(gb_frontend().window.window, &x, &y);
    EXPECT_LE(w, usable.w);
    EXPECT_LE(h, usable.h);
    EXPECT_GE(x, usable.x);
    EXPECT_GE(y, usable.y);
    EXPECT_LE(x + w, usable.x + usable.w);
    EXPECT_LE(y + h, usable.y + usable.h);
}

// Returns void because ASSERT_TRUE needs it; the caller wraps the call in ASSERT_NO_FATAL_FAILURE
// to stop on a failure here.
void write_border(const std::string& dir) {
    std::filesystem::create_directories(dir + "/borders");
    std::vector<uint32_t> pixels(256 * 224, 0xFF804020u);
    ASSERT_TRUE(host_write_png((dir + "/borders/frame.png").c_str(), pixels.data(), 256, 224, 4, 256 * 4));
}

void run_small_screen(void) {
    const char* state = std::getenv("KESTRUN_STATE_DIR");
    ASSERT_NE(state, nullptr);
    ASSERT_NO_FATAL_FAILURE(write_border(state));
    // The player's saved 4x with the custom border on.
    std::ofstream(std::string(state) + "/runtime_prefs.ini") << "window.scale=4\nborder.enabled=1\n";
    // The border and the preferences must be on disk before this call. The temporary stream above
    // is closed at the end of its statement, so the file is complete by now.
    ASSERT_TRUE(gb_platform_init(4));
    gb_platform_register_context(nullptr);
    settle();
    // This field keeps the scale asked for, even though the window itself opens at 2x.
    ASSERT_EQ(gb_frontend().window.scale, 4);
    // The size check below depends on the border: without it, 4x would be 640 x 576 and would fit.
    ASSERT_NE(gb_frontend().borders.border_texture, 0u) << "the border was loaded";
    int w = 0, h = 0;
    SDL_GetWindowSize(gb_frontend().window.window, &w, &h);
    EXPECT_EQ(w, 512) << "4x of 256 x 224 does not fit 600 rows; 2x does";
    EXPECT_EQ(h, 448);
    expect_on_screen("4x with a border");

    // The scale preset picked from the menus: 8x without the border.
    gb_frontend().borders.border_enabled = false;
    apply_border_change(gb_frontend().borders, gb_frontend().window);
    gb_frontend().prefs.hooks.on_window_scale(8);
    settle();
    SDL_GetWindowSize(gb_frontend().window.window, &w, &h);
    // 5x would be 800 x 720, too tall for 600 rows, so 8x comes down to 4x.
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 576);
    expect_on_screen("8x without a border");

    // Back from fullscreen on this screen.
    set_fullscreen_mode(1);
    // Lets the switch to fullscreen take effect before it is undone.
    settle();
    set_fullscreen_mode(0);
    settle();
    expect_on_screen("after fullscreen");
    gb_platform_shutdown();
}

TEST(WindowFit, a_real_window_fits_a_small_screen) {
    // The test runs twice: the outer process starts this same test under a virtual X server, and
    // that child takes this branch instead of starting another.
    if (kestrun_test::in_xvfb_child()) {
        run_small_screen();
        return;
    }
    // mkdtemp writes the final name over the X characters, so this must be a writable array.
    char pattern[] = "/tmp/kestrun-fit-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const kestrun_test::XvfbRun run =
        kestrun_test::rerun_under_xvfb("WindowFit.a_real_window_fits_a_small_screen", pattern, {}, {}, "800x600x24");
    // Cleanup comes before the skip below, which returns from the test; the error code keeps a
    // failed removal from throwing.
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(run.code, 0) << "the windowed run failed; see its output above";
}

}  // namespace
