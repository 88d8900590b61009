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
#include "tests/support/battery_files.h"

namespace {

// These machines are synthetic cartridges (zeros, a few bytes of code) that
// run into video RAM within two frames, where this build has no code: the
// loader's first-frames trial would refuse every state. The trial is tested
// on the demo cartridge (tests/frontend_slots/demo_states.cpp).
const bool kNoTrial = (gbrt_set_state_trial_frames(0), true);

namespace fs = std::filesystem;


// Gives a test a bare context, a temporary state folder and a blank cartridge image owned by the
// fixture. The slot and battery functions report through the global frontend state, so SetUp
// clears the parts the tests read and TearDown clears what could leak into the next test.
// use_title() swaps the context's ROM pointer for the fixture's buffer, and TearDown has to swap
// it back before the context is destroyed.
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
        gb_frontend().battery = {};
        gb_frontend().prefs.notify_save_load = gb_frontend().prefs.notify_slot = true;
    }
    void TearDown() override {
        // The context gets its own ROM pointer and size back first, so that gb_context_destroy()
        // is not handed memory that belongs to rom_.
        ctx_->rom = saved_rom_;
        ctx_->rom_size = saved_rom_size_;
        gb_context_destroy(ctx_);
        // Only a test that opens the runtime menu creates this object. The pointer is global, so
        // it is also set to null for the next test.
        if (gb_frontend().menu.runtime_ui) runtime_ui_destroy(gb_frontend().menu.runtime_ui);
        gb_frontend().menu.runtime_ui = nullptr;
        ::unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
        // The record of files kept aside and of failed writes is global too; left in place, it
        // would redirect or silence messages in a later test.
        gb_frontend().battery = {};
        gb_frontend().run.battery_save_pending = false;
        fs::remove_all(dir_);
    }
    // A cartridge header with this title (the ROM stays ours).
    void use_title(const char* title) {
        // True only on the first call. On a later call ctx_->rom already points into rom_, and
        // saving that would lose the context's own pointer.
        if (rom_.empty()) {
            saved_rom_ = ctx_->rom;
            saved_rom_size_ = ctx_->rom_size;
        }
        // Filling with zeros again removes the previous title and ends the new one, since only the
        // title's own characters are copied.
        rom_.assign(0x8000, 0);
        std::memcpy(rom_.data() + 0x134, title, std::strlen(title));
        // Set again after each assign(), because the vector may have moved its storage.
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
        // Counted from 0, while the file names count from 1. Values outside 0 to 9 are used on
        // purpose.
        int index;
        const char* file;
    };
    // The save id wins over the title, and "game" stands in when both are empty. An index out of
    // range is held to the nearest slot: -1 gives state1 and 12 gives state10. The title with a
    // control character is cut there, leaving "AB". Its literal is split in two because \x01CD
    // would be read as one long hex escape.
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
        // Eight bytes cannot hold any of these paths. The call must then return 0 and leave an
        // empty string, not a cut-off path that would name some other file.
        char small[8];
        EXPECT_EQ(gb_platform_savestate_slot_path(ctx_, c.index, small, sizeof(small)), 0);
        EXPECT_STREQ(small, "");
        EXPECT_EQ(gb_platform_savestate_slot_path(ctx_, c.index, out, sizeof(out)), 1);
        EXPECT_EQ(std::string(out), path(c.file));
    }
    char out[512];
    // Without a context there is neither save id nor title, so the fallback name is used.
    sdl_get_savestate_path(out, nullptr, 0);
    EXPECT_EQ(std::string(out), path("game.state1"));
}

TEST_F(Slots, status_lines_of_save_load_and_delete) {
    gb_context_set_save_id(ctx_, "demo");
    // Each action leaves two texts: a status line with the full path or the reason, and a short
    // notice for the player. Both count slots from 1, so index 0 is reported as slot 1.
    save_savestate_slot(ctx_, 0);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Save slot 1 succeeded: " + path("demo.state1"));
    EXPECT_EQ(gb_frontend().slots.state_notice, "Saved state to slot 1.");
    EXPECT_TRUE(savestate_slot_exists(ctx_, 0, nullptr));

    // Loading an empty slot is a failure with its own wording in both texts, and the state saved
    // in slot 1 stays usable for the next load.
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

    // Emptied so that the check after the two calls without a context can tell that neither of
    // them posted a notice.
    gb_frontend().slots.state_notice.clear();
    save_savestate_slot(nullptr, 0);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Save slot 1 failed: No active game context");
    load_savestate_slot(nullptr, 2);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Load slot 3 failed: No active game context");
    EXPECT_EQ(gb_frontend().slots.state_notice, "") << "no notice without a context";

    // A state file that cannot be written.
    fs::create_directories(path("demo.state5"));
    // Index 4 is slot 5, whose file name is now taken by a folder, so the write has to fail. The
    // status line then gives the path as its reason.
    save_savestate_slot(ctx_, 4);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Save slot 5 failed: " + path("demo.state5"));
    EXPECT_EQ(gb_frontend().slots.state_notice, "Failed to save state to slot 5.");
}

TEST_F(Slots, selecting_wraps_saves_the_choice_and_tells_the_slot_state) {
    gb_context_set_save_id(ctx_, "demo");
    // Selecting wraps round where the path functions hold to the nearest slot: -1 becomes 9 and 10
    // becomes 0.
    select_savestate_slot(ctx_, -1);
    EXPECT_EQ(gb_frontend().prefs.savestate_slot, 9);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Selected slot 10");
    EXPECT_EQ(gb_frontend().slots.state_notice, "State slot: 10 (empty)");
    select_savestate_slot(ctx_, 10);
    EXPECT_EQ(gb_frontend().prefs.savestate_slot, 0);
    EXPECT_EQ(gb_frontend().slots.state_notice, "State slot: 1 (empty)");
    std::ifstream prefs(path("runtime_prefs.ini"));
    std::string all((std::istreambuf_iterator<char>(prefs)), std::istreambuf_iterator<char>());
    // The preference is stored counted from 0. The line break in the searched text makes sure that
    // the value is exactly 0 and not the start of a longer number.
    EXPECT_NE(all.find("savestate.slot=0\n"), std::string::npos) << all;

    save_savestate_slot(ctx_, 0);
    select_savestate_slot(ctx_, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(gb_frontend().slots.state_notice.rfind("State slot: 1 (saved ", 0), 0u) << gb_frontend().slots.state_notice;
    EXPECT_EQ(gb_frontend().slots.state_notice.back(), ')');
    // The time of the save varies from run to run, so only the length is compared. It holds
    // because month, day, hour and minute have a fixed width.
    EXPECT_EQ(gb_frontend().slots.state_notice.size(), std::string("State slot: 1 (saved Jan 01 00:00)").size()) << gb_frontend().slots.state_notice;

    gb_frontend().prefs.notify_slot = false;
    gb_frontend().slots.state_notice.clear();
    // The selection itself still goes through with the switch off; only its notice is left out.
    select_savestate_slot(ctx_, 3);
    EXPECT_EQ(gb_frontend().slots.state_notice, "") << "notify.slot off: no overlay notice";
}

TEST_F(Slots, notices_follow_the_switch_and_the_open_menu) {
    gb_context_set_save_id(ctx_, "demo");
    save_savestate_slot(ctx_, 0);
    gb_frontend().prefs.notify_save_load = false;
    gb_frontend().slots.state_notice.clear();
    load_savestate_slot(ctx_, 0);
    EXPECT_EQ(gb_frontend().slots.state_notice, "") << "a good load posts nothing with notify.save_load off";
    // Index 6 was not saved, so this load fails, and the switch does not silence that.
    load_savestate_slot(ctx_, 6);
    EXPECT_EQ(gb_frontend().slots.state_notice, "State slot 7 is empty.") << "an empty slot is always told";
    const uint64_t stamped = gb_frontend().slots.state_notice_ms;
    EXPECT_GT(stamped + 1, 0u);

    // With the runtime menu open the text goes to its status line.
    gb_frontend().menu.runtime_ui = runtime_ui_create();
    ASSERT_NE(gb_frontend().menu.runtime_ui, nullptr);
    runtime_ui_set_open(gb_frontend().menu.runtime_ui, true);
    gb_frontend().slots.state_notice.clear();
    // notify_save_load is still off, yet the message of this good load reaches the menu's status
    // line. The switch governs only the overlay notice.
    load_savestate_slot(ctx_, 0);
    EXPECT_STREQ(static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui)->status, "Loaded state from slot 1.");
    EXPECT_EQ(gb_frontend().slots.state_notice, "");
    // The settings window shown: no overlay notice either.
    runtime_ui_set_open(gb_frontend().menu.runtime_ui, false);
    gb_frontend().menu.show_menu = true;
    // An empty slot was told a moment ago with the switch off, so only the open settings window
    // can be what keeps the notice away here.
    load_savestate_slot(ctx_, 6);
    EXPECT_EQ(gb_frontend().slots.state_notice, "");
    // Set back by hand, because TearDown does not touch this global flag.
    gb_frontend().menu.show_menu = false;
}

TEST_F(Slots, battery_files_are_replaced_whole_or_kept) {
    std::vector<uint8_t> ram(8192, 0x5A);
    ASSERT_TRUE(sdl_save_battery_ram(ctx_, "demo", ram.data(), ram.size()));
    std::vector<uint8_t> back(8192, 0);
    ASSERT_TRUE(sdl_load_battery_ram(ctx_, "demo", back.data(), back.size()));
    EXPECT_EQ(back, ram);
    // The file has 8192 bytes for a buffer of 9000. The load reports false because the buffer was
    // not filled, but the bytes that exist are copied, as the last of them at index 8191 shows.
    std::vector<uint8_t> longer(9000, 0);
    EXPECT_FALSE(sdl_load_battery_ram(ctx_, "demo", longer.data(), longer.size())) << "a short file";
    EXPECT_EQ(longer[8191], 0x5A);

    // A blocked temporary name: the old file stays and the save says false.
    fs::create_directories(path("demo.sav.tmp"));
    std::vector<uint8_t> other(8192, 0x11);
    // New contents go to demo.sav.tmp first and replace demo.sav only once complete. With a folder
    // in the way of the temporary file, the save stops before it has touched the old one.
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
    // A clock file that does not exist is reported as false.
    EXPECT_FALSE(sdl_load_rtc_data(ctx_, "missing", clock_back, sizeof(clock_back)));
}

// Battery files that are there but cannot be read: the load fails, the
// player hears why, and every later write goes to this run's own file
// beside the untouched one.
TEST_F(Slots, a_battery_file_that_cannot_be_read_is_never_written) {
    const size_t kRam = 8192;
    struct Case {
        const char* name;
        // Puts an entry at the path that the loader cannot read as a battery file. It is given the
        // RAM size because the test does not fix one for the helpers.
        void (*make)(const std::string& path, size_t ram);
        // The part of the message that tells the player why. For the last two cases it is the
        // system's own error text.
        const char* reason;
    };
    const Case cases[] = {
        {"over the size cap", kestrun_test::make_oversized_file, "(larger than 1032 KiB)"},
        {"a folder", kestrun_test::make_folder, "(not a regular file)"},
        {"a FIFO", kestrun_test::make_fifo, "(not a regular file)"},
        {"a read that fails", kestrun_test::make_failing_read, "(Input/output error)"},
        {"a loop of links", kestrun_test::make_link_loop, "(Too many levels of symbolic links)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the file kept aside in the previous case; each case uses the same demo.sav path
        // again.
        gb_frontend().battery = {};
        const std::string sav = path("demo.sav");
        c.make(sav, kRam);
        // Taken before the load and compared after the saves, to show that neither of them altered
        // the entry.
        const kestrun_test::FileFacts before = kestrun_test::facts(sav);

        std::vector<uint8_t> ram(kRam, 0);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(sdl_load_battery_ram(ctx_, "demo", ram.data(), ram.size()));
        const std::string said = ::testing::internal::GetCapturedStderr();
        const std::string told = "demo.sav could not be read " + std::string(c.reason) + "; it is left as it is.";
        // "demo.sav" has 8 characters, so cutting them off leaves the folder with its slash. The
        // log names the full path, while the notice for the player gives the bare file name.
        EXPECT_NE(said.find("[SDL] " + sav.substr(0, sav.size() - 8) + told), std::string::npos) << said;
        // kept_aside maps the unreadable path to the file this run writes instead. The count is
        // checked first because operator[] would insert an empty entry.
        ASSERT_EQ(gb_frontend().battery.kept_aside.count(sav), 1u);
        const std::string own = gb_frontend().battery.kept_aside[sav];
        EXPECT_EQ(own.rfind(path("demo.run-"), 0), 0u) << own;
        EXPECT_EQ(own.substr(own.size() - 4), ".sav");
        // Skipping dir_.size() + 1 characters drops the folder and the slash after it.
        EXPECT_EQ(gb_frontend().battery.notice, told + " This run saves to " + own.substr(dir_.size() + 1) + ".");

        std::vector<uint8_t> played(kRam, 0x3C);
        EXPECT_TRUE(sdl_save_battery_ram(ctx_, "demo", played.data(), played.size()));
        // A second save must go to the same file of this run and replace it, not fall back to
        // demo.sav.
        EXPECT_TRUE(sdl_save_battery_ram(ctx_, "demo", played.data(), played.size()));
        EXPECT_EQ(kestrun_test::facts(sav), before) << "the unreadable file is left as it was";
        EXPECT_EQ(kestrun_test::read_bytes(own), played) << "this run's bytes are kept beside it";
        kestrun_test::remove_made(sav);
        fs::remove(own);
    }
}

// Files the loader takes: none (a fresh cartridge, said nowhere), a shorter
// one (its bytes loaded, the rest left) and a slightly longer one (its first
// bytes); all are written in place afterwards.
TEST_F(Slots, absent_short_and_long_battery_files_load_and_are_written_in_place) {
    struct Case {
        const char* name;
        size_t file_size;  // 0: no file
        // The expected result of the load: true only when the file fills the whole RAM.
        bool whole;
    };
    const Case cases[] = {{"no file", 0, false}, {"shorter", 100, false}, {"longer", 8192 + 4096, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gb_frontend().battery = {};
        const std::string sav = path("demo.sav");
        fs::remove(sav);
        std::vector<uint8_t> file(c.file_size);
        // Neighbouring bytes differ, so data loaded one place off would show up.
        for (size_t i = 0; i < file.size(); ++i) file[i] = uint8_t(i * 7 + 1);
        // The temporary stream is closed at the end of the statement, before the loader opens the
        // file.
        if (c.file_size) std::ofstream(sav, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), file.size());
        // 0xEE marks the bytes the loader did not write.
        std::vector<uint8_t> ram(8192, 0xEE);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(sdl_load_battery_ram(ctx_, "demo", ram.data(), ram.size()), c.whole);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        // For the file of 100 bytes, indexes 0 to 99 come from the file and 100 to 8191 still hold
        // 0xEE. Without a file the whole RAM keeps it.
        for (size_t i = 0; i < ram.size(); ++i)
            ASSERT_EQ(ram[i], i < file.size() ? file[i] : 0xEE) << i;
        EXPECT_TRUE(gb_frontend().battery.kept_aside.empty());
        EXPECT_EQ(gb_frontend().battery.notice, "");
        ASSERT_TRUE(sdl_save_battery_ram(ctx_, "demo", ram.data(), ram.size()));
        // The file now has exactly the RAM's size: the short one has grown and the one of 12288
        // bytes has shrunk to 8192.
        EXPECT_EQ(kestrun_test::read_bytes(sav), ram);
    }
}

// A failed write is told with its reason once per cause (not at each try),
// and its end is told too; what is still unsaved is said at the end.
TEST_F(Slots, a_failed_battery_write_is_told_once_per_cause) {
    std::vector<uint8_t> ram(8192, 0x5A);
    ASSERT_TRUE(sdl_save_battery_ram(ctx_, "demo", ram.data(), ram.size()));
    ::testing::internal::CaptureStderr();
    fs::create_directories(path("demo.sav.tmp"));
    std::vector<uint8_t> other(8192, 0x11);
    EXPECT_FALSE(sdl_save_battery_ram(ctx_, "demo", other.data(), other.size()));
    const std::string first = gb_frontend().battery.notice;
    EXPECT_EQ(first, "demo.sav could not be saved: cannot create its temporary file (File exists). It is tried again; "
                     "quitting now loses what was played since it was last saved.");
    // Cleared so that a repeated notice could be told from the one already seen.
    gb_frontend().battery.notice.clear();
    EXPECT_FALSE(sdl_save_battery_ram(ctx_, "demo", other.data(), other.size()));
    EXPECT_EQ(gb_frontend().battery.notice, "") << "the same cause again is not told again";
    // Returns 1 while a battery file is unsaved and writes the quitting line to the log. It is
    // only a report: the next save can still succeed, after which it returns 0 and writes nothing.
    EXPECT_EQ(gb_platform_report_unsaved_battery(), 1);
    fs::remove(path("demo.sav.tmp"));
    EXPECT_TRUE(sdl_save_battery_ram(ctx_, "demo", other.data(), other.size()));
    EXPECT_EQ(gb_frontend().battery.notice, "demo.sav is saved again.");
    EXPECT_EQ(gb_platform_report_unsaved_battery(), 0);
    const std::string said = ::testing::internal::GetCapturedStderr();
    // The whole log is compared, so its three messages also prove that the second failure, with
    // the same cause, and the last report added nothing.
    EXPECT_EQ(said,
              "[SDL] " + path("demo.sav") + " could not be saved: cannot create its temporary file (File exists). It is "
              "tried again while the game runs.\n"
              "[SDL] On quitting, " + path("demo.sav") + " could not be saved (cannot create its temporary file (File "
              "exists)): what was played since it was last saved is lost.\n"
              "[SDL] " + path("demo.sav") + " is saved again.\n");
    EXPECT_EQ(kestrun_test::read_bytes(path("demo.sav")), other);
}

// The periodic write: 301 frames after the last write to cartridge RAM;
// one that fails stays pending and is tried again 301 frames later, until
// it succeeds.
int g_save_results = 0;  // bit n: the n-th save succeeds
// Counts the calls and serves as the bit index into g_save_results.
int g_saves = 0;
// With 0b100 the shifts by 0 and 1 give a 0 bit, two failures, and the shift by 2 gives 1, a
// success. Later calls would find 0 and fail again.
bool counted_save(GBContext*, const char*, uint8_t*, size_t) { return (g_save_results >> g_saves++) & 1; }

TEST_F(Slots, a_failed_periodic_battery_write_is_tried_again) {
    std::vector<uint8_t> eram(8192, 0);
    // The cartridge RAM belongs to this test's vector, so the pointer is taken out of the context
    // again at the end, before TearDown destroys it.
    ctx_->eram = eram.data();
    ctx_->eram_size = eram.size();
    GBPlatformCallbacks callbacks = ctx_->callbacks;
    ctx_->callbacks.save_battery_ram = counted_save;
    g_save_results = 0b100;  // two failures, then success
    g_saves = 0;
    // Marks the RAM as written once. The failed attempts must be repeated without another write to
    // it.
    ctx_->eram_dirty = 1;
    std::vector<uint32_t> at;
    for (uint32_t frame = 1000; frame < 3000; ++frame) {
        const int before = g_saves;
        battery_save_tick(ctx_, frame);
        // Notes the frames at which a save was tried, whatever its result.
        if (g_saves != before) at.push_back(frame);
    }
    // The write is seen at frame 1000, so the tries fall at 1000 + 301 = 1301, then 1602 and 1903.
    // Another at 2204 would still be inside the loop, so its absence shows that success ends the
    // retries.
    EXPECT_EQ(at, (std::vector<uint32_t>{1301, 1602, 1903}));
    EXPECT_FALSE(gb_frontend().run.battery_save_pending);
    ctx_->callbacks = callbacks;
    ctx_->eram = nullptr;
    ctx_->eram_size = 0;
}

}  // namespace
