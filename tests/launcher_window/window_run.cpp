// launcher_backend_run for real under a virtual X server, with a model of
// the Game Boy host: the smoke-frame limit, a pushed quit, an exit code set
// before the run, a scripted screenshot of the settings view, and the
// start-up milestones in order.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hosts.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_widgets.h"
#include "xvfb_self.h"

namespace {

struct Run {
    LauncherPlatform platform{};
    LauncherModel* model = new LauncherModel();
    lkwin::Hosts hosts;
    Run() {
        launcher_set_asset_base(KESTRUN_SOURCE_DIR);
        launcher_model_init(model, nullptr, &hosts.gb, nullptr);
        EXPECT_EQ(launcher_platform_open(&platform, "Vellora", 1100, 880), 1);
    }
    ~Run() {
        launcher_platform_close(&platform);
        delete model;
        launcher_set_asset_base(nullptr);
    }
    int go() { return launcher_backend_run(&platform, model, launcher_theme_for_system("gbc")); }
};

void run_checks() {
    const std::string dir = lkwin::temp_dir();
    {
        SCOPED_TRACE("smoke frames");
        setenv("LNG_SMOKE_FRAMES", "3", 1);
        Run r;
        EXPECT_EQ(r.go(), 2);
        EXPECT_EQ(launcher_backend_frames_drawn(), 3);
        unsetenv("LNG_SMOKE_FRAMES");
    }
    {
        SCOPED_TRACE("pushed quit");
        Run r;
        SDL_Event quit{};
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        EXPECT_EQ(r.go(), 2);
        EXPECT_EQ(r.model->exit_code, 2);
    }
    {
        SCOPED_TRACE("exit code before the run");
        Run r;
        r.model->exit_code = 1;
        EXPECT_EQ(r.go(), 1);
        EXPECT_EQ(launcher_backend_frames_drawn(), 0);
    }
    {
        SCOPED_TRACE("scripted settings shot with boot timing");
        const std::string shot = dir + "/s.png";
        setenv("LNG_SCRIPT", ("view:settings;wait:2;shot:" + shot + ";quit").c_str(), 1);
        setenv("LNG_BOOT_TIMING", "1", 1);
        launcher_boot_timing_reset();
        testing::internal::CaptureStderr();
        {
            Run r;
            EXPECT_EQ(r.go(), 2);
            EXPECT_EQ(r.model->view, LAUNCHER_VIEW_SETTINGS);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        fputs(err.c_str(), stderr);
        unsetenv("LNG_SCRIPT");
        unsetenv("LNG_BOOT_TIMING");
        launcher_boot_timing_reset();
        const char* milestones[] = {"lkv:platform_open:begin", "lkv:platform_open:window+gl_ready",
                                    "lkv:backend_run:begin",   "lkv:imgui_gl_ready",
                                    "lkv:textures_loaded",     "lkv:fonts_built",
                                    "lkv:first_swap"};
        size_t at = 0;
        for (const char* m : milestones) {
            const size_t found = err.find(std::string("ms  ") + m + "\n", at);
            EXPECT_NE(found, std::string::npos) << m;
            if (found != std::string::npos) at = found;
        }
        int w = 0, h = 0, n = 0;
        unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
        ASSERT_NE(px, nullptr);
        EXPECT_EQ(w, 1100);
        EXPECT_EQ(h, 880);
        // The clear colour at the bottom corner; bright text somewhere in the header.
        const unsigned char* corner = px + ((size_t)(h - 1) * w) * 3;
        EXPECT_NEAR(corner[0], 14, 3);
        EXPECT_NEAR(corner[1], 10, 3);
        EXPECT_NEAR(corner[2], 16, 3);
        size_t bright = 0;
        for (int y = 0; y < 120; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned char* q = px + ((size_t)y * w + x) * 3;
                if (q[0] > 200 && q[1] > 200 && q[2] > 200) ++bright;
            }
        EXPECT_GT(bright, 200u);
        stbi_image_free(px);
        if (const char* keep = getenv("KESTRUN_KEEP_SHOTS")) {
            std::rename(shot.c_str(), (std::string(keep) + "/settings.png").c_str());
        }
        std::remove(shot.c_str());
    }
    ::rmdir(dir.c_str());
}

TEST(LauncherWindowRun, backend_runs_frames_quits_scripts_and_marks) {
    if (lkwin::in_child()) {
        run_checks();
        return;
    }
    // The shot's size is checked below; the display's usable area is pinned so
    // the window is never fitted to a smaller area the X server reports while
    // it is busy (the fitting rules have tests of their own).
    std::vector<std::string> env{"LNG_FORCE_USABLE_BOUNDS=1920x1200"};
    if (const char* keep = getenv("KESTRUN_KEEP_SHOTS")) env.push_back(std::string("KESTRUN_KEEP_SHOTS=") + keep);
    lkwin::run_under_xvfb("LauncherWindowRun.backend_runs_frames_quits_scripts_and_marks", env);
}

}  // namespace
