// The Mods view over the game's own options provider: the built-in package
// on the packages page, its refusal to install, and feature options that
// stay disabled while their feature is off.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_dialog.h"
#include "game/hooks.h"
#include "game/option_package.h"
#include "game/options.h"
#include "launcher/launcher_backend.h"
#include "launcher/views/mods.h"
#include "tests/game/fixture.h"
#include "tests/launcher_window/hosts.h"
#include "tests/support/launcher_ui_harness.h"

namespace {

// Drives the launcher's Mods view with simulated clicks while its feature data comes from the
// game's own callback table, so a click changes a real option. A test draws frames through view(),
// clicks widgets by label, then checks either what was drawn, through seen(), or what the provider
// now reports, through index_of(). Frames must be drawn before a lookup, because labels are found
// in the record those frames leave. The layer probe and the dialog script are installed outside
// the fixture object, so SetUp puts them in place and TearDown takes them out.
bool seen(const std::string& label) {
    LauncherUiRect r;
    return launcher_ui_find(label.c_str(), &r);
}

// The path the scripted dialog hands back. It outlives the fixture, so a test that sets it has to
// clear it again.
std::string g_answer;
// Returns 0 without touching the buffer for a warning or when g_answer is empty; otherwise copies
// the path, cut to the buffer's size, and returns 1.
int answer(void*, int kind, const char*, const char*, char* out, size_t size) {
    if (kind == GB_HOST_DIALOG_WARNING || g_answer.empty()) return 0;
    snprintf(out, size, "%s", g_answer.c_str());
    return 1;
}

struct lk_mods_game : ::testing::Test {
    gamefix::StateDir dir;
    lkwin::Hosts hosts;
    LauncherUiHarness ui;
    LauncherModel* m = new LauncherModel();
    const VuvaziLauncherCModCallbacks* mods = game_hooks()->get_mods(nullptr);
    void SetUp() override {
        ASSERT_NE(mods, nullptr);
        vellora_option_package_set_layer_probe([] { return 1; });  // a build of the game
        // The provider has to be in the host record before launcher_model_init receives that
        // record.
        hosts.gb.mods = mods;
        launcher_model_init(m, nullptr, &hosts.gb, nullptr);
        launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
        launcher_ui_record_clear();
        mod_editors_reset();
        gb_host_dialog_set_script(answer, nullptr);
    }
    void TearDown() override {
        vellora_option_package_set_layer_probe(nullptr);
        gb_host_dialog_set_script(nullptr, nullptr);
        delete m;
    }
    // The returned function captures this, so it must not be called after the fixture is gone.
    std::function<void()> view() {
        return [this] { launcher_frame_body(m, ui.theme()); };
    }
    // Clears the record before each fetch so that nothing stays from the feature before it. On a
    // match the record holds that feature; on -1 it may hold a different one. Tests also call it
    // just to refresh their copy after a click.
    int index_of(const char* id, VuvaziLauncherCModFeature* out) {
        for (int i = 0; i < mods->feature_count(mods->user_data); ++i) {
            memset(out, 0, sizeof *out);
            if (mods->feature_get(mods->user_data, i, out) && strcmp(out->id, id) == 0) return i;
        }
        return -1;
    }
};

TEST_F(lk_mods_game, opens_on_the_features_page_with_the_eleven_features) {
    auto f = view();
    ui.frames(3, f);
    EXPECT_EQ(m->mods_tab, 0);
    EXPECT_TRUE(seen("Features"));
    for (const char* group : {"group:Display", "group:Gameplay", "group:Game Boy Advance"}) EXPECT_TRUE(seen(group));
    EXPECT_FALSE(seen("group:General"));
    ASSERT_EQ(mods->feature_count(mods->user_data), 11);
    const std::vector<ModFeatureListItem> list = mod_feature_list(m);
    EXPECT_EQ(list.size(), 11u);
    for (const ModFeatureListItem& item : list) EXPECT_TRUE(seen(item.feature.name)) << item.feature.name;
}

TEST_F(lk_mods_game, the_built_in_package_and_its_install_refusal) {
    auto f = view();
    ui.frames(3, f);
    ASSERT_TRUE(ui.click("Installed packages", f));
    ui.frames(2, f);
    EXPECT_TRUE(seen("Vellora options"));
    EXPECT_FALSE(seen("Vellora options##notice"));
    EXPECT_FALSE(seen("Remove"));
    EXPECT_FALSE(seen("##mod_version"));
    const std::string archive = testing::TempDir() + "/extra.gbmod";
    fclose(fopen(archive.c_str(), "wb"));
    // Must be set before the click, since the install button asks the dialog script for its file.
    g_answer = archive;
    ASSERT_TRUE(ui.click("Install", f));
    EXPECT_STREQ(m->mods_status, "Vellora's options are built in; there are no mod packages to install.");
    remove(archive.c_str());
    g_answer.clear();
}

TEST_F(lk_mods_game, expanded_view_options_wait_for_the_feature) {
    VuvaziLauncherCModFeature ev;
    const int index = index_of("expanded_view", &ev);
    ASSERT_GE(index, 0);
    // Starts from a known off state, whatever the stored option was.
    if (ev.enabled) mods->feature_enable(mods->user_data, ev.package_id, &ev, 0);
    m->mods_selected_feature = index;
    auto f = view();
    ui.frames(3, f);
    // Off: a click on the zoom choice opens nothing.
    VuvaziLauncherCModChoice first{};
    ASSERT_TRUE(mods->feature_choice_get(mods->user_data, "vellora", &ev, "zoom", 0, &first));
    const std::string first_line = std::string("zoom=") + first.value;
    ASSERT_TRUE(ui.click("zoom##choice", f));
    ui.frames(2, f);
    EXPECT_FALSE(seen(first_line));
    // Switched on by its list switch, the row reacts at the next frame.
    ASSERT_TRUE(ui.click((std::string(ev.name) + "##enabled").c_str(), f));
    // The copy does not follow the switch, so it is fetched again.
    index_of("expanded_view", &ev);
    EXPECT_EQ(ev.enabled, 1);
    ui.frames(2, f);
    ASSERT_TRUE(ui.click("zoom##choice", f));
    ui.frames(2, f);
    EXPECT_TRUE(seen(first_line));
    mods->feature_enable(mods->user_data, ev.package_id, &ev, 0);
}

// A build that is not the game: the enhancements stay off, but each box is
// the option's own switch, so a second click takes back the first.
TEST_F(lk_mods_game, on_a_build_that_is_not_the_game_a_box_switches_its_option_both_ways) {
    // Replaces the probe from SetUp, which answered 1.
    vellora_option_package_set_layer_probe([] { return 0; });
    VuvaziLauncherCModFeature ev;
    ASSERT_GE(index_of("expanded_view", &ev), 0);
    mods->feature_enable(mods->user_data, ev.package_id, &ev, 0);
    auto f = view();
    ui.frames(3, f);
    const std::string box = std::string(ev.name) + "##enabled";
    // Starting from off, the clicks must give 1, 0, 1, 0; a box that could only switch on would
    // fail at the second.
    for (int expected : {1, 0, 1, 0}) {
        SCOPED_TRACE(expected);
        ASSERT_TRUE(ui.click(box.c_str(), f));
        EXPECT_EQ(vellora_expanded_view(), expected);
        index_of("expanded_view", &ev);
        EXPECT_EQ(ev.enabled, expected) << "the box shows the option's value";
        EXPECT_EQ(ev.warning, 1);
        ui.frame(f);
    }
}

}  // namespace
