// Save-state slots on plain contexts in a temporary state folder: paths,
// status lines, slot selection, notices, and the battery files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/runtime_menu/runtime_ui.h"
#include "frontend/save_slots.h"
#include "runtime/state.h"

namespace {

// These machines are synthetic cartridges (zeros, a few bytes of code) that
// run into video RAM within two frames, where this build has no code: the
// loader's first-frames trial would refuse every state. The trial is tested
// on the demo cartridge (tests/frontend_slots/demo_states.cpp).
const bool kNoTrial = (gbrt_state_trial_frames = 0, true);

namespace fs = std::filesystem;


class Slots : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-slots-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("KESTRUN_STATE_DIR", dir_.c_str(), 1);
        gb_host_paths_reset();
        ctx_ = gb_context_create(nullptr);
        ASSERT_NE(ctx_, nullptr);
        use_title("");  // state files need a cartridge image
        gb_frontend().slots.state_notice.clear();
        gb_frontend().prefs.pref_notify_save_load = gb_frontend().prefs.pref_notify_slot = true;
    }
    void TearDown() override {
        ctx_->rom = saved_rom_;
        ctx_->rom_size = saved_rom_size_;
        gb_context_destroy(ctx_);
        if (gb_frontend().menu.runtime_ui) runtime_ui_destroy(gb_frontend().menu.runtime_ui);
        gb_frontend().menu.runtime_ui = nullptr;
        ::unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
        fs::remove_all(dir_);
    }
    // A cartridge header with this title (the ROM stays ours).
    void use_title(const char* title) {
        if (rom_.empty()) {
            saved_rom_ = ctx_->rom;
            saved_rom_size_ = ctx_->rom_size;
        }
        rom_.assign(0x8000, 0);
        std::memcpy(rom_.data() + 0x134, title, std::strlen(title));
        ctx_->rom = rom_.data();
        ctx_->rom_size = rom_.size();
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    std::string dir_;
    GBContext* ctx_ = nullptr;
    std::vector<uint8_t> rom_;
    uint8_t* saved_rom_ = nullptr;
    uint64_t saved_rom_size_ = 0;
};

TEST_F(Slots, paths_from_save_id_title_or_game) {
    struct Case {
        const char* save_id;
        const char* title;
        int index;
        const char* file;
    };
    const Case cases[] = {
        {"vellora", "", 0, "vellora.state1"},
        {"vellora", "", -1, "vellora.state1"},
        {"vellora", "", 9, "vellora.state10"},
        {"vellora", "", 12, "vellora.state10"},
        {"", "DEMOGAME", 3, "DEMOGAME.state4"},
        {"", "AB\x01" "CD", 0, "AB.state1"},
        {"", "", 0, "game.state1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        gb_context_set_save_id(ctx_, c.save_id);
        use_title(c.title);
        char out[512];
        sdl_get_savestate_path(out, ctx_, c.index);
        EXPECT_EQ(std::string(out), path(c.file));
        char small[8];
        EXPECT_EQ(gb_platform_savestate_slot_path(ctx_, c.index, small, sizeof(small)), 0);
        EXPECT_STREQ(small, "");
        EXPECT_EQ(gb_platform_savestate_slot_path(ctx_, c.index, out, sizeof(out)), 1);
        EXPECT_EQ(std::string(out), path(c.file));
    }
    char out[512];
    sdl_get_savestate_path(out, nullptr, 0);
    EXPECT_EQ(std::string(out), path("game.state1"));
}

TEST_F(Slots, status_lines_of_save_load_and_delete) {
    gb_context_set_save_id(ctx_, "demo");
    save_savestate_slot(ctx_, 0);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Save slot 1 succeeded: " + path("demo.state1"));
    EXPECT_EQ(gb_frontend().slots.state_notice, "Saved state to slot 1.");
    EXPECT_TRUE(savestate_slot_exists(ctx_, 0, nullptr));

    load_savestate_slot(ctx_, 3);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Load slot 4 failed: Slot is empty");
    EXPECT_EQ(gb_frontend().slots.state_notice, "State slot 4 is empty.");
    load_savestate_slot(ctx_, 0);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Load slot 1 succeeded: " + path("demo.state1"));
    EXPECT_EQ(gb_frontend().slots.state_notice, "Loaded state from slot 1.");

    delete_savestate_slot(ctx_, 1);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Delete slot 2 failed: Slot file does not exist");
    delete_savestate_slot(ctx_, 0);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Delete slot 1 succeeded: " + path("demo.state1"));
    EXPECT_FALSE(savestate_slot_exists(ctx_, 0, nullptr));

    gb_frontend().slots.state_notice.clear();
    save_savestate_slot(nullptr, 0);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Save slot 1 failed: No active game context");
    load_savestate_slot(nullptr, 2);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Load slot 3 failed: No active game context");
    EXPECT_EQ(gb_frontend().slots.state_notice, "") << "no notice without a context";

    // A state file that cannot be written.
    fs::create_directories(path("demo.state5"));
    save_savestate_slot(ctx_, 4);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Save slot 5 failed: " + path("demo.state5"));
    EXPECT_EQ(gb_frontend().slots.state_notice, "Failed to save state to slot 5.");
}

TEST_F(Slots, selecting_wraps_saves_the_choice_and_tells_the_slot_state) {
    gb_context_set_save_id(ctx_, "demo");
    select_savestate_slot(ctx_, -1);
    EXPECT_EQ(gb_frontend().prefs.pref_savestate_slot, 9);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Selected slot 10");
    EXPECT_EQ(gb_frontend().slots.state_notice, "State slot: 10 (empty)");
    select_savestate_slot(ctx_, 10);
    EXPECT_EQ(gb_frontend().prefs.pref_savestate_slot, 0);
    EXPECT_EQ(gb_frontend().slots.state_notice, "State slot: 1 (empty)");
    std::ifstream prefs(path("runtime_prefs.ini"));
    std::string all((std::istreambuf_iterator<char>(prefs)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("savestate.slot=0\n"), std::string::npos) << all;

    save_savestate_slot(ctx_, 0);
    select_savestate_slot(ctx_, 0);
    EXPECT_EQ(gb_frontend().slots.state_notice.rfind("State slot: 1 (saved ", 0), 0u) << gb_frontend().slots.state_notice;
    EXPECT_EQ(gb_frontend().slots.state_notice.back(), ')');
    EXPECT_EQ(gb_frontend().slots.state_notice.size(), std::string("State slot: 1 (saved Jan 01 00:00)").size()) << gb_frontend().slots.state_notice;

    gb_frontend().prefs.pref_notify_slot = false;
    gb_frontend().slots.state_notice.clear();
    select_savestate_slot(ctx_, 3);
    EXPECT_EQ(gb_frontend().slots.state_notice, "") << "notify.slot off: no overlay notice";
}

TEST_F(Slots, notices_follow_the_switch_and_the_open_menu) {
    gb_context_set_save_id(ctx_, "demo");
    save_savestate_slot(ctx_, 0);
    gb_frontend().prefs.pref_notify_save_load = false;
    gb_frontend().slots.state_notice.clear();
    load_savestate_slot(ctx_, 0);
    EXPECT_EQ(gb_frontend().slots.state_notice, "") << "a good load posts nothing with notify.save_load off";
    load_savestate_slot(ctx_, 6);
    EXPECT_EQ(gb_frontend().slots.state_notice, "State slot 7 is empty.") << "an empty slot is always told";
    const uint64_t stamped = gb_frontend().slots.state_notice_ms;
    EXPECT_GT(stamped + 1, 0u);

    // With the runtime menu open the text goes to its status line.
    gb_frontend().menu.runtime_ui = runtime_ui_create();
    ASSERT_NE(gb_frontend().menu.runtime_ui, nullptr);
    runtime_ui_set_open(gb_frontend().menu.runtime_ui, true);
    gb_frontend().slots.state_notice.clear();
    load_savestate_slot(ctx_, 0);
    EXPECT_STREQ(static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui)->status, "Loaded state from slot 1.");
    EXPECT_EQ(gb_frontend().slots.state_notice, "");
    // The settings window shown: no overlay notice either.
    runtime_ui_set_open(gb_frontend().menu.runtime_ui, false);
    gb_frontend().menu.show_menu = true;
    load_savestate_slot(ctx_, 6);
    EXPECT_EQ(gb_frontend().slots.state_notice, "");
    gb_frontend().menu.show_menu = false;
}

TEST_F(Slots, battery_files_are_replaced_whole_or_kept) {
    std::vector<uint8_t> ram(8192, 0x5A);
    ASSERT_TRUE(sdl_save_battery_ram(ctx_, "demo", ram.data(), ram.size()));
    std::vector<uint8_t> back(8192, 0);
    ASSERT_TRUE(sdl_load_battery_ram(ctx_, "demo", back.data(), back.size()));
    EXPECT_EQ(back, ram);
    std::vector<uint8_t> longer(9000, 0);
    EXPECT_FALSE(sdl_load_battery_ram(ctx_, "demo", longer.data(), longer.size())) << "a short file";
    EXPECT_EQ(longer[8191], 0x5A);

    // A blocked temporary name: the old file stays and the save says false.
    fs::create_directories(path("demo.sav.tmp"));
    std::vector<uint8_t> other(8192, 0x11);
    EXPECT_FALSE(sdl_save_battery_ram(ctx_, "demo", other.data(), other.size()));
    ASSERT_TRUE(sdl_load_battery_ram(ctx_, "demo", back.data(), back.size()));
    EXPECT_EQ(back, ram);

    uint8_t clock[48];
    std::memset(clock, 7, sizeof(clock));
    ASSERT_TRUE(sdl_save_rtc_data(ctx_, "demo", clock, sizeof(clock)));
    EXPECT_TRUE(fs::exists(path("demo.rtc")));
    uint8_t clock_back[48] = {};
    ASSERT_TRUE(sdl_load_rtc_data(ctx_, "demo", clock_back, sizeof(clock_back)));
    EXPECT_EQ(std::memcmp(clock, clock_back, sizeof(clock)), 0);
    EXPECT_FALSE(sdl_load_rtc_data(ctx_, "missing", clock_back, sizeof(clock_back)));
}

}  // namespace
