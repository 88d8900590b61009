// The windowed path once, under a virtual X server: the window opens at the
// clamped scale with a GL ES context, a picture is presented, synthetic keys
// are routed, leaving the game ends the pump, and shutdown closes it all.
// The test re-runs itself under xvfb-run and skips where that is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <GLES2/gl2.h>

#include "frontend/platform_internal.h"
#include "frontend/window_fit.h"
#include "tests/support/xvfb_rerun.h"

namespace {

void run_window_checks(void) {
    struct Case {
        int scale;
        int width, height;
    };
    const Case cases[] = {{2, 320, 288}, {0, 160, 144}, {12, 1280, 1152}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // A saved window.scale preference would take the place of the argument.
        const char* dir = std::getenv("KESTRUN_STATE_DIR");
        ASSERT_NE(dir, nullptr);
        ::unlink((std::string(dir) + "/runtime_prefs.ini").c_str());
        // The size asked for, where the display's usable area holds it; on a
        // smaller area the scale steps down to fit. A busy X server has been
        // seen to report its first mode, 1024x768, for a while, so the area
        // may change while the window opens: the size must fit the area read
        // just before or just after.
        const auto expected_size = [&](const SDL_Rect& area) {
            if (area.w >= c.width && area.h >= c.height) return std::make_pair(c.width, c.height);
            const WindowFit fit = fit_window_scale(std::clamp(c.scale, 1, 8), 160, 144,
                                                   WindowFitArea{area.x, area.y, area.w, area.h}, WindowFrame{});
            return std::make_pair(fit.width, fit.height);
        };
        SDL_Rect before{};
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &before), 0) << SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        ASSERT_TRUE(gb_platform_init(c.scale));
        ASSERT_NE(gb_frontend().window.window, nullptr);
        ASSERT_NE(gb_frontend().window.gl_context, nullptr);
        EXPECT_EQ(gb_frontend().window.scale, std::clamp(c.scale, 1, 8));
        SDL_Rect after{};
        ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &after), 0) << SDL_GetError();
        const std::pair<int, int> size{gb_frontend().window.windowed_width, gb_frontend().window.windowed_height};
        EXPECT_TRUE(size == expected_size(before) || size == expected_size(after))
            << size.first << "x" << size.second << " on a " << before.w << "x" << before.h << " then " << after.w << "x"
            << after.h << " area";

        std::vector<uint32_t> picture(160 * 144, 0xFF00FF00u);
        gb_platform_register_context(nullptr);
        gb_platform_render_frame(picture.data());
        EXPECT_GE(gb_frontend().present.present_count, 1u);

        EXPECT_TRUE(gb_platform_inject_key("Return", -1));
        EXPECT_EQ(gb_frontend().run.injected_events.size(), 2u);
        EXPECT_TRUE(gb_platform_inject_key("Return", 2));
        EXPECT_EQ(gb_frontend().run.injected_events.size(), 2u);
        EXPECT_FALSE(gb_platform_inject_key("NoSuchKey", 1));
        EXPECT_TRUE(gb_platform_poll_events(nullptr));
        EXPECT_TRUE(gb_frontend().run.injected_events.empty());

        EXPECT_TRUE(gb_platform_leave_game("quit"));
        EXPECT_FALSE(gb_platform_poll_events(nullptr));
        EXPECT_EQ(gb_platform_get_exit_action(), 0);
        gb_platform_shutdown();
        EXPECT_EQ(gb_frontend().window.window, nullptr);
    }
}

TEST(WindowSmoke, window_opens_presents_routes_and_closes) {
    if (kestrun_test::in_xvfb_child()) {
        run_window_checks();
        return;
    }
    char pattern[] = "/tmp/kestrun-window-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string state_dir = pattern;
    const kestrun_test::XvfbRun run =
        kestrun_test::rerun_under_xvfb("WindowSmoke.window_opens_presents_routes_and_closes", state_dir);
    std::string cleanup[] = {state_dir + "/keybinds.ini", state_dir + "/runtime_prefs.ini"};
    for (const std::string& f : cleanup) ::unlink(f.c_str());
    ::rmdir(state_dir.c_str());
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(run.code, 0) << "the windowed run failed; see its output above";
}

// Escape and F10 must leave the game running in the real window: F10 does
// nothing while the settings window does not exist, Escape opens the runtime
// menu and closes it again; afterwards no menu flag, no pause, game keys
// still reach the joypad, the picture still shows.
void run_menu_key_checks(void) {
    const char* dir = std::getenv("KESTRUN_STATE_DIR");
    ASSERT_NE(dir, nullptr);
    ::unlink((std::string(dir) + "/runtime_prefs.ini").c_str());
    ASSERT_TRUE(gb_platform_init(2));
    ASSERT_NE(gb_frontend().window.window, nullptr);
    gb_platform_register_context(nullptr);
    // A machine without a cartridge, only for the lines the keys set.
    GBContext* pad = gb_context_create(nullptr);
    ASSERT_NE(pad, nullptr);
    gb_frontend().run.registered_ctx = pad;
    std::vector<uint32_t> picture(160 * 144, 0xFF00FF00u);
    auto centre_pixel = [&] {
        gb_platform_render_frame(picture.data());
        uint8_t rgba[4] = {0, 0, 0, 0};
        glReadPixels(gb_frontend().window.windowed_width / 2, gb_frontend().window.windowed_height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return (uint32_t(rgba[0]) << 16) | (uint32_t(rgba[1]) << 8) | rgba[2];
    };
    const uint32_t before = centre_pixel();
    auto tap = [](const char* key) {
        EXPECT_TRUE(gb_platform_inject_key(key, 1));
        EXPECT_TRUE(gb_platform_inject_key(key, 0));
        EXPECT_TRUE(gb_platform_poll_events(nullptr));
    };
    for (const char* key : {"Escape", "F10"}) {
        SCOPED_TRACE(key);
        tap(key);
        GBPlatformMenuInfo menu{};
        gb_platform_get_menu_info(&menu);
        // Escape opens the runtime menu where there is one; Escape again
        // closes it, so the player is never left in it.
        if (gb_frontend().menu.runtime_ui) {
            // With the runtime menu the layer opens, and the same key
            // closes it again.
            EXPECT_TRUE(std::string(key) == "Escape" ? menu.main_open : menu.settings_open);
            tap(key);
            gb_platform_get_menu_info(&menu);
        }
        EXPECT_FALSE(menu.settings_open);
        EXPECT_FALSE(menu.main_open);
        EXPECT_FALSE(menu.game_held) << "the game is not held behind a window";
        EXPECT_FALSE(menu_layer_open());

        EXPECT_TRUE(gb_platform_inject_key("Right", 1));
        EXPECT_TRUE(gb_platform_poll_events(nullptr));
        EXPECT_EQ(pad->joypad[0] & 0x01, 0) << "Right still reaches the joypad";
        // The machine had its frame with Right (a release sooner waits for one).
        pad->frame_count += 2;
        pad->frame_done = 1;
        EXPECT_TRUE(gb_platform_inject_key("Right", 0));
        EXPECT_TRUE(gb_platform_poll_events(nullptr));
        EXPECT_EQ(pad->joypad[0] & 0x01, 0x01);
        EXPECT_EQ(centre_pixel(), before) << "the game's picture still shows";
    }
    EXPECT_EQ(before, 0x00FF00u) << "the green test picture fills the window's centre";
    gb_frontend().run.registered_ctx = nullptr;
    gb_context_destroy(pad);
    EXPECT_TRUE(gb_platform_leave_game("quit"));
    EXPECT_FALSE(gb_platform_poll_events(nullptr));
    gb_platform_shutdown();
}

TEST(WindowSmoke, escape_and_f10_leave_the_game_running) {
    if (kestrun_test::in_xvfb_child()) {
        run_menu_key_checks();
        return;
    }
    char pattern[] = "/tmp/kestrun-window-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string state_dir = pattern;
    const kestrun_test::XvfbRun run =
        kestrun_test::rerun_under_xvfb("WindowSmoke.escape_and_f10_leave_the_game_running", state_dir);
    std::string cleanup[] = {state_dir + "/keybinds.ini", state_dir + "/runtime_prefs.ini"};
    for (const std::string& f : cleanup) ::unlink(f.c_str());
    ::rmdir(state_dir.c_str());
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(run.code, 0) << "the windowed run failed; see its output above";
}

}  // namespace
