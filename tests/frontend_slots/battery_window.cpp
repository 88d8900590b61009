// The battery files' notice in a real window with the demo cartridge,
// under a virtual X server, as the player sees it: a vellora.sav that
// cannot be read is told at start and left as it is, a write that fails is
// told with its reason once however often it is tried again, and so is its
// end. Window shots go to build/test-artifacts/battery_files/.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/overlays.h"
#include "frontend/platform_internal.h"
#include "frontend/save_slots.h"
#include "tests/support/battery_files.h"
#include "tests/support/demo_window.h"
#include "tests/support/xvfb_child.h"

namespace {

namespace fs = std::filesystem;

uint64_t s_now_ms = 1000;
uint64_t test_clock(void) { return s_now_ms; }

// The front-end's own battery write, counted.
int s_writes = 0;
bool counted_write(GBContext* ctx, const char* id, uint8_t* buffer, size_t length) {
    ++s_writes;
    return sdl_save_battery_ram(ctx, id, buffer, length);
}

// The notice's rectangle in window pixels when the last frame drew it.
bool notice_shown(ImRect* rect = nullptr) {
    ImGuiWindow* w = ImGui::FindWindowByName("##battery_notice");
    if (!w || !w->Active || w->Hidden) return false;
    if (rect) *rect = ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y));
    return true;
}

void keep_shot(const std::string& state, const std::string& name) {
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/battery_files";
    fs::create_directories(dir);
    std::error_code ignored;
    fs::copy_file(state + "/" + name + ".png", dir + "/" + name + ".png", fs::copy_options::overwrite_existing, ignored);
}

// Fast, unseen frames: the periodic write comes 301 frames after the
// game's last write to its RAM.
void fast(bool on) { gb_platform_set_speed(-1, on ? 1 : 0, -1, -1, -1, 0); }

void run_unreadable_save(const char* state_dir) {
    const std::string state = state_dir;
    const std::string sav = state + "/vellora.sav";
    // Larger than the reader takes for any cartridge RAM.
    kestrun_test::write_pattern(sav, (size_t(3) << 20) + 1, 0x33);
    const kestrun_test::FileFacts before = kestrun_test::facts(sav);
    overlays_set_clock_for_tests(test_clock);
    ASSERT_TRUE(gb_platform_init(2));
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state_dir, "vellora"));
    ASSERT_EQ(gb_frontend().battery.kept_aside.count(sav), 1u);
    const std::string own = gb_frontend().battery.kept_aside[sav];
    const std::string told = "vellora.sav could not be read (larger than " +
                             std::to_string((g.ctx->eram_size + (1u << 20)) / 1024) +
                             " KiB); it is left as it is. This run saves to " + fs::path(own).filename().string() + ".";
    EXPECT_EQ(gb_frontend().battery.notice, told);

    g.frames(10);
    const kestrun_test::Shot with = g.shot("unreadable_save_notice");
    keep_shot(state, "unreadable_save_notice");
    ImRect rect;
    ASSERT_TRUE(notice_shown(&rect)) << "the notice is in the window at start";
    EXPECT_GT(rect.GetWidth(), 100.0f);
    EXPECT_LT(rect.Max.x, float(with.width) + 1);
    EXPECT_LT(rect.Max.y, float(with.height) + 1);

    // Long after, the notice is gone, and the pixels where it was change.
    s_now_ms += 13000;
    const kestrun_test::Shot without = g.shot("unreadable_save_notice_gone");
    EXPECT_FALSE(notice_shown());
    size_t differ = 0, all = 0;
    for (int y = int(rect.Min.y); y < int(rect.Max.y) && y < with.height; ++y)
        for (int x = int(rect.Min.x); x < int(rect.Max.x) && x < with.width; ++x, ++all)
            if (with.at(x, y) != without.at(x, y)) ++differ;
    EXPECT_GT(differ, all / 5) << "the notice was drawn where its window was";

    fast(true);
    g.frames(400);
    fast(false);
    const size_t ram = g.ctx->eram_size;
    g.stop();
    EXPECT_EQ(kestrun_test::facts(sav), before) << "vellora.sav is left as it is";
    EXPECT_EQ(kestrun_test::read_bytes(own).size(), ram) << "this run's battery RAM is kept beside it";
    overlays_set_clock_for_tests(nullptr);
}

void run_failed_write(const char* state_dir) {
    const std::string state = state_dir;
    const std::string sav = state + "/vellora.sav";
    // Every write needs its temporary beside the file first.
    fs::create_directory(sav + ".tmp");
    overlays_set_clock_for_tests(test_clock);
    ASSERT_TRUE(gb_platform_init(2));
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state_dir, "vellora"));
    EXPECT_EQ(gb_frontend().battery.notice, "") << "nothing to tell at start";

    g.ctx->callbacks.save_battery_ram = counted_write;
    fast(true);
    for (int i = 0; i < 600 && gb_frontend().battery.failed_writes.empty(); ++i) ASSERT_TRUE(g.frame());
    fast(false);
    ASSERT_EQ(gb_frontend().battery.failed_writes.count(sav), 1u);
    // A new corner window is measured in its first frame and shown from the next.
    ASSERT_TRUE(g.frame());
    g.shot("failed_write_notice");
    keep_shot(state, "failed_write_notice");
    EXPECT_TRUE(notice_shown());
    EXPECT_EQ(gb_frontend().battery.notice,
              "vellora.sav could not be saved: cannot create its temporary file (File exists). It is tried again; "
              "quitting now loses what was played since it was last saved.");

    // Tried again, not told again.
    const uint64_t posted = gb_frontend().battery.notice_ms;
    s_now_ms += 13000;
    fast(true);
    g.frames(620);
    fast(false);
    EXPECT_GE(s_writes, 3);
    EXPECT_EQ(gb_frontend().battery.notice_ms, posted);
    EXPECT_FALSE(fs::exists(sav));

    fs::remove(sav + ".tmp");
    fast(true);
    for (int i = 0; i < 400 && !gb_frontend().battery.failed_writes.empty(); ++i) ASSERT_TRUE(g.frame());
    fast(false);
    EXPECT_TRUE(gb_frontend().battery.failed_writes.empty()) << "the retry saved it";
    EXPECT_EQ(gb_frontend().battery.notice, "vellora.sav is saved again.");
    ASSERT_TRUE(g.frame());
    g.shot("saved_again_notice");
    keep_shot(state, "saved_again_notice");
    EXPECT_TRUE(notice_shown());
    EXPECT_EQ(kestrun_test::read_bytes(sav).size(), g.ctx->eram_size);
    g.stop();
    EXPECT_EQ(gb_platform_report_unsaved_battery(), 0);
    overlays_set_clock_for_tests(nullptr);
}

// The notice at start is in the window where the player sees it.
void expect_notice_in_window(kestrun_test::DemoWindow& g, const std::string& state, const char* shot) {
    g.frames(10);
    g.shot(shot);
    keep_shot(state, shot);
    ImRect rect;
    ASSERT_TRUE(notice_shown(&rect)) << "the notice is in the window at start";
    EXPECT_GT(rect.GetWidth(), 100.0f);
}

std::string date_of(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    struct tm local {};
    char text[32] = "";
    localtime_r(&st.st_mtime, &local);
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// vellora.sav a link into a folder not mounted yet: told as a file that
// cannot be read, and the folder appearing later is never written through.
void run_link_away(const char* state_dir) {
    const std::string state = state_dir;
    const std::string sav = state + "/vellora.sav";
    const std::string target = state + "/stick/vellora.sav";
    ASSERT_EQ(::symlink(target.c_str(), sav.c_str()), 0);
    overlays_set_clock_for_tests(test_clock);
    ASSERT_TRUE(gb_platform_init(2));
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state_dir, "vellora"));
    ASSERT_EQ(gb_frontend().battery.kept_aside.count(sav), 1u);
    const std::string own = gb_frontend().battery.kept_aside[sav];
    EXPECT_EQ(gb_frontend().battery.notice, "vellora.sav could not be read (a link to " + target +
                                                ", which is not there); it is left as it is. This run saves to " +
                                                fs::path(own).filename().string() + ".");
    ASSERT_NO_FATAL_FAILURE(expect_notice_in_window(g, state, "link_away_notice"));
    // The stick comes in while the game runs.
    fs::create_directory(state + "/stick");
    kestrun_test::write_pattern(target, g.ctx->eram_size, 0x44);
    const std::vector<uint8_t> players = kestrun_test::read_bytes(target);
    fast(true);
    g.frames(400);
    fast(false);
    const size_t ram = g.ctx->eram_size;
    g.stop();
    EXPECT_EQ(kestrun_test::read_bytes(target), players) << "the player's save behind the link is left as it is";
    EXPECT_EQ(kestrun_test::read_bytes(own).size(), ram);
    overlays_set_clock_for_tests(nullptr);
}

// While vellora.sav cannot be read, the newest run file is played on and
// the window says which and why; once it reads again, the newer run file
// is named with its date.
void run_plays_on_from_run_file(const char* state_dir) {
    const std::string state = state_dir;
    const std::string sav = state + "/vellora.sav";
    kestrun_test::make_folder(sav, 0);
    const std::string older = state + "/vellora.run-2026-01-02-030405.sav";
    const std::string newest = state + "/vellora.run-2026-02-03-040506.sav";
    kestrun_test::write_pattern(older, 8192, 0x10);
    kestrun_test::write_pattern(newest, 8192, 0x20);
    const timespec earlier[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, older.c_str(), earlier, 0), 0);
    const std::vector<uint8_t> played = kestrun_test::read_bytes(newest);
    overlays_set_clock_for_tests(test_clock);
    ASSERT_TRUE(gb_platform_init(2));
    {
        kestrun_test::DemoWindow g;
        ASSERT_NO_FATAL_FAILURE(g.start(state_dir, "vellora"));
        EXPECT_EQ(gb_frontend().battery.kept_aside[sav], newest);
        EXPECT_EQ(gb_frontend().battery.notice,
                  "vellora.sav could not be read (not a regular file); it is left as it is. This run continues from "
                  "vellora.run-2026-02-03-040506.sav, the newest game saved beside it while it could not be read (" +
                      date_of(newest) + "), and saves there.");
        ASSERT_EQ(g.ctx->eram_size, played.size());
        EXPECT_TRUE(std::equal(played.begin() + 16, played.end(), g.ctx->eram + 16)) << "the run file is played";
        ASSERT_NO_FATAL_FAILURE(expect_notice_in_window(g, state, "plays_on_notice"));
        g.stop();
    }
    // Mended; the run file is newer.
    kestrun_test::remove_made(sav);
    kestrun_test::write_pattern(sav, 8192, 0x30);
    const timespec long_ago[2] = {{::time(nullptr) - 86400, 0}, {::time(nullptr) - 86400, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sav.c_str(), long_ago, 0), 0);
    const std::vector<uint8_t> run_file = kestrun_test::read_bytes(newest);
    gb_frontend().battery = GBBatteryFileState{};
    s_now_ms += 60000;
    ASSERT_TRUE(gb_platform_init(2));
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state_dir, "vellora"));
    EXPECT_EQ(gb_frontend().battery.notice, "vellora.run-2026-02-03-040506.sav (saved " + date_of(newest) +
                                                ") holds a game played while vellora.sav could not be read, newer "
                                                "than vellora.sav; this run plays vellora.sav and leaves that file as "
                                                "it is.");
    ASSERT_NO_FATAL_FAILURE(expect_notice_in_window(g, state, "newer_run_file_notice"));
    g.stop();
    EXPECT_EQ(kestrun_test::read_bytes(newest), run_file) << "nothing merged or removed";
    EXPECT_TRUE(fs::exists(older));
    overlays_set_clock_for_tests(nullptr);
}

TEST(BatteryWindow, a_save_behind_a_link_whose_target_is_away_is_told_and_never_written_through) {
    kestrun_test::run_windowed(run_link_away);
}
TEST(BatteryWindow, the_newest_run_file_is_played_on_and_named_in_the_window) {
    kestrun_test::run_windowed(run_plays_on_from_run_file);
}

TEST(BatteryWindow, an_unreadable_battery_file_is_told_in_the_window_and_left_as_it_is) {
    kestrun_test::run_windowed(run_unreadable_save);
}
TEST(BatteryWindow, a_failed_battery_write_is_told_once_and_its_retry_succeeds) {
    kestrun_test::run_windowed(run_failed_write);
}

}  // namespace
