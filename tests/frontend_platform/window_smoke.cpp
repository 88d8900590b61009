// The windowed path once, under a virtual X server: the window opens at the
// clamped scale with a GL ES context, a picture is presented, synthetic keys
// are routed, leaving the game ends the pump, and shutdown closes it all.
// The test re-runs itself under xvfb-run and skips where that is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/platform_internal.h"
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
        ASSERT_TRUE(gb_platform_init(c.scale));
        ASSERT_NE(g_window, nullptr);
        ASSERT_NE(g_gl_context, nullptr);
        EXPECT_EQ(g_scale, std::clamp(c.scale, 1, 8));
        EXPECT_EQ(g_windowed_width, c.width);
        EXPECT_EQ(g_windowed_height, c.height);

        std::vector<uint32_t> picture(160 * 144, 0xFF00FF00u);
        gb_platform_register_context(nullptr);
        gb_platform_render_frame(picture.data());
        EXPECT_GE(g_present_count, 1u);

        EXPECT_TRUE(gb_platform_inject_key("Return", -1));
        EXPECT_EQ(g_injected_events.size(), 2u);
        EXPECT_TRUE(gb_platform_inject_key("Return", 2));
        EXPECT_EQ(g_injected_events.size(), 2u);
        EXPECT_FALSE(gb_platform_inject_key("NoSuchKey", 1));
        EXPECT_TRUE(gb_platform_poll_events(nullptr));
        EXPECT_TRUE(g_injected_events.empty());

        EXPECT_TRUE(gb_platform_leave_game("quit"));
        EXPECT_FALSE(gb_platform_poll_events(nullptr));
        EXPECT_EQ(gb_platform_get_exit_action(), 0);
        gb_platform_shutdown();
        EXPECT_EQ(g_window, nullptr);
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

}  // namespace
