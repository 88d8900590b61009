// This program's runtime menu on plain data: its sections and items, the
// press-twice confirmation, enabled rules, shown values, the remote menu
// control and a settings file that cannot be written.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/compose.h"
#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/save_slots.h"

namespace {

namespace fs = std::filesystem;

// Milliseconds the menu reads through test_clock. SetUp leaves the value alone, so a test that
// depends on time sets it before each press.
uint64_t s_now = 0;
uint64_t test_clock(void) { return s_now; }

// The menu and the state folder are made anew for each test, but gb_frontend() is shared by the
// whole program: a volume or slot changed in one test is still there in the next, so a test first
// sets the values it depends on.
class MenuItems : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/kestrun-menu-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("KESTRUN_STATE_DIR", dir_.c_str(), 1);
        // The reset comes after the variable is changed; TearDown and the last test keep the same
        // order.
        gb_host_paths_reset();
        runtime_menu_set_clock_for_tests(test_clock);
        gb_frontend().menu.runtime_ui = runtime_ui_create();
        ASSERT_NE(gb_frontend().menu.runtime_ui, nullptr);
        ui_ = static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui);
        gb_platform_set_launcher_return_enabled(1);
    }
    void TearDown() override {
        // Unregistered before it is destroyed, so that the frontend is not left holding a freed
        // context.
        gb_platform_register_context(nullptr);
        if (ctx_) gb_context_destroy(ctx_);
        runtime_ui_destroy(gb_frontend().menu.runtime_ui);
        gb_frontend().menu.runtime_ui = nullptr;
        gb_frontend().menu.show_menu = false;
        runtime_menu_set_clock_for_tests(nullptr);
        ::unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
        fs::remove_all(dir_);
    }
    // Finds an item by its exact key. An unknown key fails the test but does not stop it, and the
    // caller goes on with null.
    const VuvaziRuntimeUiItem* item(const char* key) {
        for (size_t i = 0; i < ui_->config.item_count; ++i) {
            if (std::string(ui_->config.items[i].key) == key) return &ui_->config.items[i];
        }
        ADD_FAILURE() << key;
        return nullptr;
    }
    // Opens the menu inside `section` with `label` selected.
    void select(const char* section, const char* label) {
        vuvazi_runtime_ui_open(ui_);
        for (size_t s = 0; s < ui_->section_count; ++s) {
            if (std::string(ui_->sections[s]) != section) continue;
            // The section is entered first because selected_item counts within it. The label alone
            // would not do: "State slot" is a row of both System and Notifications.
            vuvazi_runtime_ui_enter_section(ui_, s);
            for (size_t i = 0; i < vuvazi_runtime_ui_section_item_count(ui_, s); ++i) {
                if (std::string(vuvazi_runtime_ui_section_item(ui_, s, i)->label) == label) ui_->selected_item = i;
            }
        }
    }
    std::string dir_;
    // The same object as menu.runtime_ui, only typed; TearDown destroys it through the frontend's
    // pointer.
    VuvaziRuntimeUi* ui_ = nullptr;
    // Stays null unless a test creates a context.
    GBContext* ctx_ = nullptr;
};

TEST_F(MenuItems, five_sections_in_order_with_their_rows) {
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"Display", {"Fullscreen", "Window scale", "Game dimming", "Menu opacity"}},
        {"Graphics", {"Linear filter", "Scaling mode", "Color correction", "LCD shader", "Shader presets"}},
        {"Audio", {"Audio", "Volume"}},
        {"System",
         {"Resume game", "Save state", "Load state", "State slot", "Advanced settings", "Pause in menu", "Restart game",
          "Return to launcher", "Quit game"}},
        {"Notifications", {"Save and load", "State slot", "Rewind", "Fast forward"}},
    };
    // Stops the test on a different count, since the loop below indexes the menu's sections by the
    // expected list's size.
    ASSERT_EQ(ui_->section_count, expected.size());
    for (size_t s = 0; s < expected.size(); ++s) {
        EXPECT_EQ(ui_->sections[s], expected[s].first);
        std::vector<std::string> labels;
        for (size_t i = 0; i < vuvazi_runtime_ui_section_item_count(ui_, s); ++i)
            labels.push_back(vuvazi_runtime_ui_section_item(ui_, s, i)->label);
        EXPECT_EQ(labels, expected[s].second);
    }
    EXPECT_STREQ(ui_->config.title, "Kestrun");
}

TEST_F(MenuItems, restart_asks_twice_within_three_seconds) {
    EXPECT_EQ(runtime_ui_enabled(nullptr, item("gbc.restart")), 0) << "no boot state yet";
    ctx_ = gb_context_create(nullptr);
    ASSERT_NE(ctx_, nullptr);
    kestrun_register_context(ctx_);
    // Restart becomes available only once a boot state is kept for the registered context.
    keep_boot_state(ctx_);
    EXPECT_EQ(runtime_ui_enabled(nullptr, item("gbc.restart")), 1);
    select("System", "Restart game");

    s_now = 10000;
    vuvazi_runtime_ui_adjust_current(ui_, 1, 1, 0);
    EXPECT_STREQ(ui_->status, "Press again to restart");
    EXPECT_TRUE(vuvazi_runtime_ui_is_open(ui_));
    // Quit in between: the next Restart press is a first one again.
    s_now = 10500;
    EXPECT_EQ(runtime_ui_action(nullptr, item("gbc.quit")), 0);
    EXPECT_STREQ(ui_->status, "Press again to quit");
    // Only 1 s after the Restart press at 10000, so the 0 below shows that the Quit press dropped
    // it, not the time limit.
    s_now = 11000;
    EXPECT_EQ(runtime_ui_action(nullptr, item("gbc.restart")), 0);
    // 14001 - 11000 = 3001 ms, just too late, so this press counts as a new first one.
    s_now = 14001;
    EXPECT_EQ(runtime_ui_action(nullptr, item("gbc.restart")), 0) << "later than 3 s asks again";
    // 17001 - 14001 = 3000 ms: exactly three seconds still confirms.
    s_now = 17001;
    EXPECT_EQ(runtime_ui_action(nullptr, item("gbc.restart")), 1);
    EXPECT_FALSE(vuvazi_runtime_ui_is_open(ui_)) << "the restart closes the menu";
    EXPECT_EQ(gb_platform_get_exit_action(), 0);
    // The confirmed press only asks for the restart; it is carried out here, and the status text
    // follows.
    run_pending_restart();
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Restarted the game.");
}

TEST_F(MenuItems, enabled_rules_and_shown_values) {
    gb_frontend().window.fullscreen_mode = 1;
    EXPECT_EQ(runtime_ui_enabled(nullptr, item("display.window_scale")), 0);
    gb_frontend().window.fullscreen_mode = 0;
    EXPECT_EQ(runtime_ui_enabled(nullptr, item("display.window_scale")), 1);
    EXPECT_EQ(runtime_ui_enabled(nullptr, item("gbc.color_correction")), 0) << "no game hardware mode in this build";
    EXPECT_EQ(runtime_ui_enabled(nullptr, item("graphics.lcd_ghosting")), 0) << "no shader pipeline here";

    // Above the range on purpose: the row shows 100, and Left steps from that to 95, not from 150
    // to 145.
    gb_frontend().audio.audio_volume_percent = 150;
    int value = 0;
    ASSERT_EQ(runtime_ui_get(nullptr, item("audio.volume"), &value), 1);
    EXPECT_EQ(value, 100);
    select("Audio", "Volume");
    vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_LEFT, 1, 0);
    EXPECT_EQ(gb_frontend().audio.audio_volume_percent, 95);
    EXPECT_EQ(gb_frontend().prefs.audio_volume_percent, 95);
    EXPECT_STREQ(ui_->status, "Saved");
    std::ifstream prefs(dir_ + "/runtime_prefs.ini");
    const std::string all((std::istreambuf_iterator<char>(prefs)), std::istreambuf_iterator<char>());
    // The line break in the searched text keeps a longer number, such as 950, from matching.
    EXPECT_NE(all.find("audio.volume_percent=95\n"), std::string::npos) << all;

    // Slots are stored from 0 and shown from 1: stored 0 reads 1, and after Right stored 1 is
    // announced as slot 2.
    gb_frontend().prefs.savestate_slot = 0;
    ASSERT_EQ(runtime_ui_get(nullptr, item("gbc.state_slot"), &value), 1);
    EXPECT_EQ(value, 1);
    select("System", "State slot");
    vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(gb_frontend().prefs.savestate_slot, 1);
    EXPECT_STREQ(ui_->status, "State slot: 2 (empty)") << "the slot notice, no \"Saved\"";
    EXPECT_EQ(runtime_ui_get(nullptr, item("gbc.restart"), &value), 0) << "actions have no value";
}

TEST_F(MenuItems, remote_menu_control) {
    gb_frontend().menu.menu_dim_percent = 60;
    gb_frontend().menu.menu_opacity_percent = 100;
    vuvazi_runtime_ui_open(ui_);
    // 101 is no percentage, so the dimming and opacity set above stay at 60 and 100.
    gb_platform_set_menu("shaders", -1, 101, 101);
    EXPECT_FALSE(vuvazi_runtime_ui_is_open(ui_));
    EXPECT_TRUE(gb_frontend().menu.show_menu);
    EXPECT_TRUE(gb_frontend().settings_window.settings_open_shader_presets);
    EXPECT_EQ(gb_frontend().menu.menu_dim_percent, 60);
    EXPECT_EQ(gb_frontend().menu.menu_opacity_percent, 100);
    // menu_open() counts the settings window too: the runtime menu is closed at this point.
    EXPECT_TRUE(menu_open());
    gb_platform_set_menu("main", 1, 30, 80);
    EXPECT_FALSE(gb_frontend().menu.show_menu);
    EXPECT_TRUE(vuvazi_runtime_ui_is_open(ui_));
    EXPECT_TRUE(gb_frontend().pacing.menu_pauses_game);
    EXPECT_EQ(gb_frontend().menu.menu_dim_percent, 30);
    EXPECT_EQ(gb_frontend().menu.menu_opacity_percent, 80);
    // Closes whichever menu is open, here the runtime menu that "main" opened.
    gb_platform_set_menu("none", -1, 200, 200);
    EXPECT_FALSE(menu_open());
}

TEST_F(MenuItems, a_settings_file_that_cannot_be_written_is_said) {
    // The state "folder" is a file: nothing can be written inside it.
    const std::string blocked = dir_ + "/not-a-folder";
    // The unnamed stream is closed at the end of this statement, so the file exists before the
    // state folder is pointed at it. A file in a folder's place stops writes even for root, which
    // a read-only folder would not.
    std::ofstream(blocked) << "x";
    ::setenv("KESTRUN_STATE_DIR", blocked.c_str(), 1);
    gb_host_paths_reset();
    gb_frontend().audio.audio_volume_percent = 50;
    select("Audio", "Volume");
    vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    // The new volume, 50 + 5, stays in force although it could not be stored.
    EXPECT_EQ(gb_frontend().audio.audio_volume_percent, 55);
    EXPECT_STREQ(ui_->status, "Could not save settings");
}

}  // namespace
