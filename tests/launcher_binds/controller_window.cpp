// The controller page for real under a virtual X server: a Game Boy host
// binding to a fresh runtime_prefs.ini, driven by a script that opens the
// page, arms the capture of row A, presses X and takes two shots.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fixture.h"
#include "launcher/bindings/controller_page.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_views.h"
#include "launcher/launcher_widgets.h"
#include "tests/launcher_window/xvfb_self.h"

namespace {

// Plays one scripted launcher session and checks it in three places: the ini file on disk, the key
// label in the model and the brightness of two screenshots. The test body runs in two processes.
// The outer one starts this same test again by name under the virtual server, and the inner one
// does the checks. A shot that cannot be loaded counts as 0 bright pixels, so a missing picture
// fails the threshold as a blank one does.
size_t bright_pixels(const std::string& png, int y0, int y1) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return 0;
    size_t count = 0;
    for (int y = y0; y < y1 && y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* q = px + ((size_t)y * w + x) * 3;
            if (q[0] > 180 && q[1] > 180 && q[2] > 180) ++count;
        }
    stbi_image_free(px);
    return count;
}

void run_checks() {
    char pattern[] = "/tmp/kestrun-ctl-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern, prefs = dir + "/runtime_prefs.ini";
    const std::string a = dir + "/a.png", b = dir + "/b.png";
    // The script has to be in the environment before the backend runs. Its button 4 is the row
    // whose label is read back below as index 4.
    setenv("LNG_SCRIPT", ("view:controller;wait:2;shot:" + a + ";capbtn:4;wait:1;key:x;wait:2;shot:" + b + ";quit").c_str(),
           1);
    launcher_set_asset_base(KESTRUN_SOURCE_DIR);
    VuvaziLauncherCHostConfig host{};
    host.title = "Vellora";
    host.system_title = "GAME BOY COLOR";
    host.system_id = "gbc";
    host.player_count = 1;
    // The host holds bare pointers into `prefs`, so that string must stay alive and unchanged
    // while the model is in use.
    host.binds_path = prefs.c_str();
    host.binds_path2 = prefs.c_str();
    static LauncherModel model;
    launcher_model_init(&model, nullptr, &host, nullptr);
    launcher_binds_load(&model, prefs.c_str(), prefs.c_str());
    LauncherPlatform platform{};
    ASSERT_EQ(launcher_platform_open(&platform, "Vellora", 1100, 880), 1);
    EXPECT_EQ(launcher_backend_run(&platform, &model, launcher_theme_for_system("gbc")), 2);
    launcher_platform_close(&platform);
    unsetenv("LNG_SCRIPT");
    launcher_set_asset_base(nullptr);

    // 27 is SDL's scancode for X, the key the script presses.
    EXPECT_NE(lkbinds::read_file(prefs).find("keyboard.a.0=key:27\n"), std::string::npos) << lkbinds::read_file(prefs);
    EXPECT_STREQ(model.bind_key_labels[0][4], "X");
    // Both shots show the page's cards below the header.
    EXPECT_GT(bright_pixels(a, 120, 600), 300u);
    EXPECT_GT(bright_pixels(b, 120, 600), 300u);
    if (const char* keep = getenv("KESTRUN_KEEP_SHOTS")) {
        std::rename(a.c_str(), (std::string(keep) + "/controller_a.png").c_str());
        std::rename(b.c_str(), (std::string(keep) + "/controller_b.png").c_str());
    }
    // A shot renamed above is no longer here, and its failed removal is ignored; rmdir needs the
    // folder empty.
    for (const std::string& f : {a, b, prefs}) std::remove(f.c_str());
    ::rmdir(dir.c_str());
}

TEST(ControllerWindow, scripted_capture_on_row_a_writes_the_key_and_shoots_the_page) {
    if (lkwin::in_child()) {
        run_checks();
        return;
    }
    std::vector<std::string> env;
    // Passed on explicitly so that the inner run, which does the renaming, also knows the folder.
    if (const char* keep = getenv("KESTRUN_KEEP_SHOTS")) env.push_back(std::string("KESTRUN_KEEP_SHOTS=") + keep);
    lkwin::run_under_xvfb("ControllerWindow.scripted_capture_on_row_a_writes_the_key_and_shoots_the_page", env);
}

}  // namespace
