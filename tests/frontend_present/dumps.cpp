// Picture dumps: the frame lists, the cycle targets, the files and their
// hash lines, in process and from the program's command line.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/platform_internal.h"
#include "tests/support/run_kestrun.h"

namespace {

namespace fs = std::filesystem;

// mkdtemp writes the chosen name back over the X characters, so the pattern has to be a writable
// array and not a pointer to a literal. An empty result means the directory could not be made, and
// the callers assert on that before they build paths from it.
std::string temp_dir(void) {
    char pattern[] = "/tmp/kestrun-dumps-XXXXXX";
    return ::mkdtemp(pattern) ? std::string(pattern) : std::string();
}

// The pixels of a binary PPM as 0xFFRRGGBB.
std::vector<uint32_t> read_ppm(const std::string& path, int* w, int* h) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int max = 0;
    in >> magic >> *w >> *h >> max;
    // Takes the one whitespace byte that ends the header. Left unread, it would become the first
    // red byte and shift every channel after it.
    in.get();
    std::vector<uint32_t> pixels;
    // An unopened or foreign file leaves the magic different from P6 and ends here with no pixels,
    // so callers notice it by the size of the result.
    if (magic != "P6" || max != 255) return pixels;
    for (int i = 0; i < *w * *h; ++i) {
        unsigned char rgb[3];
        // A file cut short gives an empty vector rather than the pixels read so far.
        if (!in.read(reinterpret_cast<char*>(rgb), 3)) return {};
        // The bytes 12 34 56 become 0xFF123456. PPM stores no alpha, so the pixel is made opaque.
        pixels.push_back(0xFF000000u | (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | rgb[2]);
    }
    return pixels;
}

TEST(DumpLists, lists_keep_100_skip_empty_pieces_and_cycle_targets) {
    std::string list;
    // Builds 150 entries with a trailing comma. Entry 99 holding 100 then shows that the first
    // hundred are kept in order and the rest dropped.
    for (int i = 1; i <= 150; ++i) list += std::to_string(i) + ",";
    gb_platform_set_dump_frames(list.c_str());
    EXPECT_EQ(gb_frontend().dumps.dump_count, 100);
    EXPECT_EQ(gb_frontend().dumps.dump_frames[99], 100);
    // A null leaves this list as it was, while the cycle list further down is emptied by a null.
    gb_platform_set_dump_frames(nullptr);
    EXPECT_EQ(gb_frontend().dumps.dump_count, 100);

    // Of the five pieces only 3 and 5x count: empty ones add no entry, and the number in 5x ends
    // at the letter.
    gb_platform_set_dump_present_frames(",3,,5x,");
    ASSERT_EQ(gb_frontend().dumps.dump_present_count, 2);
    EXPECT_EQ(gb_frontend().dumps.dump_present_frames[0], 3);
    EXPECT_EQ(gb_frontend().dumps.dump_present_frames[1], 5);

    gb_platform_set_dump_cycle_frames("10,20");
    ASSERT_EQ(gb_frontend().dumps.cycle_dump_count, 2);
    // A target is the frame number times 70224 cycles: 10 gives 702240 and 20 gives 1404480. The
    // largest target is kept apart from the list.
    EXPECT_EQ(gb_frontend().dumps.cycle_dumps[0].target, 702240u);
    EXPECT_EQ(gb_frontend().dumps.cycle_dumps[1].target, 1404480u);
    EXPECT_EQ(gb_frontend().dumps.cycle_dump_max_target, 1404480u);
    gb_platform_set_dump_cycle_frames(nullptr);
    EXPECT_EQ(gb_frontend().dumps.cycle_dump_count, 0);
    gb_platform_set_dump_frames("");
    gb_platform_set_dump_present_frames("");
    // The request covers all three lists, so a single one still filled would make this true. The
    // lists live in the shared frontend state and would also carry over to later tests.
    EXPECT_FALSE(picture_dump_requested(gb_frontend().dumps));
}

TEST(DumpFiles, present_dumps_name_each_presentation_and_hash_lines_match_files) {
    const std::string dir = temp_dir();
    ASSERT_FALSE(dir.empty());
    gb_platform_set_screenshot_prefix((dir + "/shot").c_str());
    gb_platform_set_dump_frames("1");
    gb_platform_set_dump_present_frames("1");
    // Both counters go into the file names and the frame number into the hash line, so they start
    // from zero to give frame 1 and presents 1 to 3.
    gb_frontend().present.frame_count = 0;
    gb_frontend().present.present_count = 0;
    std::vector<uint32_t> picture(256 * 144);
    // The multiplication makes neighbouring pixels differ, so a shifted row or swapped channels in
    // a written file would change its hash.
    for (size_t i = 0; i < picture.size(); ++i) picture[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);

    testing::internal::CaptureStdout();
    render_frame_internal(picture.data(), true);  // frame 1: the frame dump and a present dump
    render_frame_internal(picture.data(), false);  // held: two more present dumps
    render_frame_internal(picture.data(), false);
    const std::string out = testing::internal::GetCapturedStdout();

    // Only the first call passes true, so the held presentations keep guest frame 1 in their names
    // while the present number climbs from 1 to 3.
    for (const char* name : {"/shot_00001.ppm", "/shot_guest_00001_present_000001.ppm",
                             "/shot_guest_00001_present_000002.ppm", "/shot_guest_00001_present_000003.ppm"}) {
        SCOPED_TRACE(name);
        int w = 0, h = 0;
        std::vector<uint32_t> pixels = read_ppm(dir + name, &w, &h);
        ASSERT_EQ(w, 160);
        ASSERT_EQ(h, 144);
        ASSERT_EQ(pixels.size(), 160u * 144u);
        char line[64];
        // The hash is taken from the pixels read back from disk, not from the source picture,
        // which ties the file's contents to the printed line.
        std::snprintf(line, sizeof(line), "[AUTO] Frame 1 hash: %08X\n", dump_hash(pixels.data(), w, h));
        EXPECT_NE(out.find(line), std::string::npos) << out;
        EXPECT_NE(out.find(std::string("[AUTO] Saved screenshot: ") + dir + name), std::string::npos);
    }
    gb_platform_set_dump_frames("");
    gb_platform_set_dump_present_frames("");
    gb_platform_set_screenshot_prefix("screenshot");
    fs::remove_all(dir);
}

class DumpProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = temp_dir();
        ASSERT_FALSE(dir_.empty());
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a test starts the program in this directory.
        std::ofstream(dir_ + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string dir_;
};

TEST_F(DumpProgram, cycle_dumps_end_the_benchmark_with_both_files) {
    // No frame limit is passed, so the program has to end by itself once the cycle dumps are done.
    // The files carry the listed frame numbers 10 and 20, not the cycle counts.
    kestrun_test::RunResult run =
        kestrun_test::run_kestrun({"--benchmark", "--dump-cycle-frames", "10,20", "--screenshot-prefix", dir_ + "/c"}, dir_);
    EXPECT_EQ(run.code, 0) << run.log;
    EXPECT_TRUE(fs::exists(dir_ + "/c_00010.ppm")) << run.log;
    EXPECT_TRUE(fs::exists(dir_ + "/c_00020.ppm")) << run.log;
}

TEST_F(DumpProgram, frame_dumps_follow_their_hash_lines) {
    // The limit of 6 lies one past the last listed frame, so frame 5 is complete before the run
    // stops.
    kestrun_test::RunResult run = kestrun_test::run_kestrun(
        {"--benchmark", "--dump-frames", "3,5", "--limit-frames", "6", "--screenshot-prefix", dir_ + "/screenshot"}, dir_);
    EXPECT_EQ(run.code, 0) << run.log;
    for (int frame : {3, 5}) {
        char name[64];
        std::snprintf(name, sizeof(name), "/screenshot_%05d.ppm", frame);
        const size_t hash = run.log.find("[AUTO] Frame " + std::to_string(frame) + " hash: ");
        const size_t saved = run.log.find("[AUTO] Saved screenshot: " + dir_ + name);
        ASSERT_NE(hash, std::string::npos) << run.log;
        ASSERT_NE(saved, std::string::npos) << run.log;
        // Both values are offsets into one log, so the smaller one was printed earlier.
        EXPECT_LT(hash, saved);
        EXPECT_TRUE(fs::exists(dir_ + name));
    }
}

}  // namespace
