// The windowed path once, under a virtual X server: the window opens at the
// clamped scale with a GL ES context, a picture is presented, synthetic keys
// are routed, leaving the game ends the pump, and shutdown closes it all.
// The test re-runs itself under xvfb-run and skips where that is missing.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/platform_internal.h"

extern char** environ;

namespace {

constexpr char kChildFlag[] = "KESTRUN_WINDOW_SMOKE_CHILD";

std::string find_in_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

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
    if (std::getenv(kChildFlag)) {
        run_window_checks();
        return;
    }
    const std::string xvfb = find_in_path("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "xvfb-run is not installed";
    char pattern[] = "/tmp/kestrun-window-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string state_dir = pattern;

    char self[4096] = {0};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    std::vector<std::string> words{xvfb, "-a", "-s", "-screen 0 1920x1200x24", self,
                                   "--gtest_filter=WindowSmoke.window_opens_presents_routes_and_closes"};
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("KESTRUN_", 0) == 0) continue;
        env_words.push_back(entry);
    }
    env_words.push_back(std::string(kChildFlag) + "=1");
    env_words.push_back("SDL_VIDEO_X11_FORCE_EGL=1");
    env_words.push_back("SDL_AUDIODRIVER=dummy");
    env_words.push_back("KESTRUN_STATE_DIR=" + state_dir);
    env_words.push_back("KESTRUN_NO_LAUNCHER=1");
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, xvfb.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the windowed run failed; see its output above";
    std::string cleanup[] = {state_dir + "/keybinds.ini", state_dir + "/runtime_prefs.ini"};
    for (const std::string& f : cleanup) ::unlink(f.c_str());
    ::rmdir(state_dir.c_str());
}

}  // namespace
