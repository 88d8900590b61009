// The Mods view over the game's own options provider in a real window, on
// a build that is not the game: two clicks of the pointer from the X server
// (XTEST) on a feature box switch its option on and off again, and the box
// shows the option's value with the "off for this ROM" mark. The shot is
// kept in build/test-artifacts/launcher_roads/.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "game/hooks.h"
#include "game/option_package.h"
#include "game/options.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_widgets.h"
#include "tests/game/fixture.h"
#include "tests/launcher_window/hosts.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/launcher_window/xvfb_self.h"
#include "tests/support/x_input.h"

namespace {

std::string artifact(const char* name) {
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/launcher_roads";
    ::mkdir((std::string(KESTRUN_BINARY_DIR) + "/test-artifacts").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

const VuvaziLauncherCModCallbacks* provider() { return game_hooks()->get_mods(nullptr); }

bool expanded_view_feature(VuvaziLauncherCModFeature* out) {
    const VuvaziLauncherCModCallbacks* mods = provider();
    for (int i = 0; i < mods->feature_count(mods->user_data); ++i) {
        *out = VuvaziLauncherCModFeature{};
        if (mods->feature_get(mods->user_data, i, out) && strcmp(out->id, "expanded_view") == 0) return true;
    }
    return false;
}

// One launcher run on the Mods view. With `player`, it gets the X
// connection and the window once the window has the focus. The box's
// rectangle when it was drawn.
bool run(const std::string& script, const std::function<void(kestrun_test::XInput&, SDL_Window*)>& player,
         LauncherUiRect* box) {
    lkwin::Hosts hosts;
    hosts.gb.mods = provider();
    LauncherModel* model = new LauncherModel();
    launcher_set_asset_base(KESTRUN_SOURCE_DIR);
    launcher_model_init(model, nullptr, &hosts.gb, nullptr);
    launcher_model_set_view(model, LAUNCHER_VIEW_MODS);
    LauncherPlatform platform{};
    EXPECT_EQ(launcher_platform_open(&platform, "Vellora \xE2\x80\x94 Launcher", 1100, 880), 1);
    if (platform.window) lkwin::take_focus(platform.window, 5000, 550, 20);
    setenv("LNG_SCRIPT", script.c_str(), 1);
    launcher_ui_record_enable(true);
    SDL_Window* window = platform.window;
    std::thread t([&] {
        kestrun_test::XInput x;
        if (player && x.open()) player(x, window);
    });
    launcher_backend_run(&platform, model, launcher_theme_for_system("gbc"));
    t.join();
    unsetenv("LNG_SCRIPT");
    VuvaziLauncherCModFeature ev;
    const bool found =
        expanded_view_feature(&ev) && launcher_ui_find((std::string(ev.name) + "##enabled").c_str(), box);
    launcher_platform_close(&platform);
    delete model;
    launcher_set_asset_base(nullptr);
    return found;
}

// Waits up to `ms` for the stored option to read `want`.
bool option_becomes(int want, int ms) {
    for (int waited = 0; waited < ms; waited += 50, SDL_Delay(50))
        if (vellora_expanded_view() == want) return true;
    return vellora_expanded_view() == want;
}

void two_clicks_switch_the_option_on_and_off() {
    gamefix::StateDir dir;
    vellora_option_package_set_layer_probe([] { return 0; });  // not the game
    vellora_set_expanded_view(0);
    LauncherUiRect box{};
    ASSERT_TRUE(run("wait:8;quit", {}, &box)) << "no expanded view box";
    int x = (int)((box.x0 + box.x1) / 2), y = (int)((box.y0 + box.y1) / 2);
    // A click in a busy server's first frames can miss: the first is tried
    // until the option turns on. The second must turn it off again (the
    // fault it guards against left it on).
    // A busy machine can keep the page from taking clicks for longer than
    // one run waits: a run whose clicks never landed is tried again whole.
    bool on = false, off = false;
    for (int run_attempt = 0; run_attempt < 3 && !on; ++run_attempt) {
        run("wait:900;shot:" + artifact("feature_box_two_clicks.png") + ";quit",
            [&](kestrun_test::XInput& xi, SDL_Window* w) {
                SDL_Delay(700);
                for (int attempt = 0; attempt < 6 && !on; ++attempt) {
                    xi.click(w, x, y);
                    on = option_becomes(1, 1500);
                }
                if (!on) return;
                SDL_Delay(300);
                xi.click(w, x, y);
                off = option_becomes(0, 2500);
            },
            &box);
        if (on) break;
        vellora_set_expanded_view(0);
        x = (int)((box.x0 + box.x1) / 2), y = (int)((box.y0 + box.y1) / 2);
    }
    ASSERT_TRUE(on) << "the clicks never reached the box";
    EXPECT_TRUE(off) << "a second click left the option on";
    VuvaziLauncherCModFeature ev;
    ASSERT_TRUE(expanded_view_feature(&ev));
    EXPECT_EQ(ev.enabled, vellora_expanded_view()) << "the box shows the option's value";
    EXPECT_EQ(ev.warning, 1);
    EXPECT_STREQ(ev.status, "Off for this ROM: the enhancements act on Vellora's own code only");
    vellora_option_package_set_layer_probe(nullptr);
}

// On an 800 x 600 screen, below the ROM patch card, the feature list and its
// detail pane keep room for several rows (the page scrolls to them).
void small_screen_panes_keep_their_rows() {
    gamefix::StateDir dir;
    lkwin::Hosts hosts;
    hosts.gb.mods = provider();
    ASSERT_EQ(hosts.gb.offers_rom_patch, 1);
    LauncherModel* model = new LauncherModel();
    launcher_set_asset_base(KESTRUN_SOURCE_DIR);
    launcher_model_init(model, nullptr, &hosts.gb, nullptr);
    launcher_model_set_view(model, LAUNCHER_VIEW_MODS);
    LauncherPlatform platform{};
    ASSERT_EQ(launcher_platform_open(&platform, "Vellora \xE2\x80\x94 Launcher", 1100, 880), 1);
    setenv("LNG_SCRIPT", ("wait:30;shot:" + artifact("mods_800x600.png") + ";quit").c_str(), 1);
    launcher_ui_record_enable(true);
    launcher_backend_run(&platform, model, launcher_theme_for_system("gbc"));
    unsetenv("LNG_SCRIPT");
    LauncherUiRect list{}, detail{};
    EXPECT_TRUE(launcher_ui_find("##mod_feature_list", &list));
    EXPECT_TRUE(launcher_ui_find("##mod_feature_detail", &detail));
    // Six rows of 44 and a group header at least; it was one row (about 50).
    EXPECT_GE(list.y1 - list.y0, 300.0f);
    EXPECT_GE(detail.y1 - detail.y0, 300.0f);
    EXPECT_FLOAT_EQ(list.y1 - list.y0, detail.y1 - detail.y0);
    launcher_platform_close(&platform);
    delete model;
    launcher_set_asset_base(nullptr);
}

TEST(LauncherModsGameWindow, an_800x600_screen_keeps_rows_in_the_feature_panes) {
    if (lkwin::in_child()) {
        small_screen_panes_keep_their_rows();
        return;
    }
    lkwin::run_under_xvfb("LauncherModsGameWindow.an_800x600*", {"LNG_FORCE_USABLE_BOUNDS=800x600"});
}

TEST(LauncherModsGameWindow, feature_boxes_switch_both_ways_on_a_build_that_is_not_the_game) {
    if (lkwin::in_child()) {
        two_clicks_switch_the_option_on_and_off();
        return;
    }
    lkwin::run_under_xvfb("LauncherModsGameWindow.*", {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

}  // namespace
