// The launcher's built-in file browser answers Escape from the X server's
// keyboard (XTEST) as its Cancel button: it opens with its File field
// focused, and Escape there used to leave only the field. Shots are kept in
// build/test-artifacts/launcher_picker/.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "hosts.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_view_state.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/cards.h"
#include "tests/support/x_input.h"
#include "window_focus.h"
#include "xvfb_self.h"

namespace {

// The launcher's view record, which the frame body draws too.
LauncherViewState& view_state = launcher_view_state();

using kestrun_test::XInput;

constexpr unsigned long kEscape = 0xff1b;

// One launcher run of the Game Boy host with the browser open from its first
// frame; `player` plays the player's part with real X input meanwhile.
int run_with_picker(const std::string& script, void (*player)(XInput&)) {
    LauncherPlatform platform{};
    lkwin::Hosts hosts;
    LauncherModel* model = new LauncherModel();
    launcher_set_asset_base(KESTRUN_SOURCE_DIR);
    launcher_model_init(model, nullptr, &hosts.gb, nullptr);
    open_builtin_file_picker(view_state.picker, model, PICK_ROM_PATCH, nullptr, nullptr, 0, nullptr, false);
    EXPECT_EQ(launcher_platform_open(&platform, "Launcher", 1100, 880), 1);
    if (platform.window && !lkwin::take_focus(platform.window, 5000, 550, 20))
        fprintf(stderr, "[test] the window has no focus yet\n");
    setenv("LNG_SCRIPT", script.c_str(), 1);
    launcher_ui_record_enable(true);
    std::thread t([&] {
        XInput x;
        if (x.open()) player(x);
    });
    const int rc = launcher_backend_run(&platform, model, launcher_theme_for_system("gbc"));
    t.join();
    unsetenv("LNG_SCRIPT");
    launcher_platform_close(&platform);
    delete model;
    launcher_set_asset_base(nullptr);
    return rc;
}

void press_escape(XInput& x) {
    SDL_Delay(1200);
    x.key(kEscape, true);
    SDL_Delay(150);
    x.key(kEscape, false);
}

TEST(LauncherPickerKeys, escape_cancels_the_builtin_browser) {
    if (!lkwin::in_child()) {
        lkwin::run_under_xvfb("LauncherPickerKeys.*", {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
        return;
    }
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/launcher_picker";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string open = dir + "/picker_open.png", closed = dir + "/picker_escaped.png";
    // A key made on a loaded X server before the window maps can be lost:
    // the run is tried up to three times and must close the browser once.
    bool cancelled = false;
    for (int attempt = 0; attempt < 3 && !cancelled; ++attempt) {
        std::remove(open.c_str());
        const int rc = run_with_picker("wait:20;shot:" + open + ";wait:200;shot:" + closed + ";quit", press_escape);
        EXPECT_EQ(rc, 2);
        EXPECT_TRUE(std::filesystem::exists(open)) << "the browser's shot";
        cancelled = !view_state.picker.browser.open;
        if (!cancelled) fprintf(stderr, "[test] the browser is still open; again\n");
    }
    EXPECT_TRUE(cancelled) << "Escape left the built-in browser open";
}

}  // namespace
