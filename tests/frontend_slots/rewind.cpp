// Restart, rewind and run-ahead on the demo cartridge, headless: frames run
// as the program's frame loop runs them, with before_frame after each.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/save_slots.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/interp.h"
#include "runtime/snapshot.h"
#include "tests/support/demo_cartridge.h"
#include "tests/support/run_kestrun.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kFrameCounter = 0xC005;  // the demo counts its frames here

// The audio callback is a plain function with no user data, so the captured samples live in a
// file-level vector. The fixture does not empty it: a test clears it just before the stretch it
// measures.
std::vector<std::pair<int16_t, int16_t>> s_samples;
void capture_sample(GBContext*, int16_t left, int16_t right) { s_samples.emplace_back(left, right); }

// Gives a test a freshly loaded demo cartridge, its own state folder and known settings.
// run_frame_only() emulates up to the end of a frame, and before_frame() then does the host's work
// between frames: keeping states, rewinding, running ahead. Tests that look at the machine between
// these two steps call them separately instead of using frame().
class DemoFrames : public ::testing::Test, protected kestrun_test::DemoCartridge {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-rewind-XXXXXX";
        // mkdtemp writes the chosen name back into its argument, so the pattern has to be a
        // writable array.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("KESTRUN_STATE_DIR", dir_.c_str(), 1);
        // Comes after the change to KESTRUN_STATE_DIR, here and in TearDown, so that the paths
        // follow the new value.
        gb_host_paths_reset();
        ASSERT_NO_FATAL_FAILURE(load_demo());
        ctx->callbacks.on_audio_sample = capture_sample;
        // A cleared bit means a pressed button, so 0xFF is nothing held and 0xFE holds the button
        // of bit 0.
        ctx->joypad[0] = ctx->joypad[1] = 0xFF;
        // The settings are in the global frontend state and outlive a test, so whatever these
        // tests change is set again here.
        gb_frontend().prefs.emulation_rewind = false;
        gb_frontend().prefs.emulation_preemptive_frames = 0;
        gb_frontend().prefs.emulation_rewind_granularity = 1;
        gb_frontend().prefs.emulation_rewind_buffer_mb = 20;
    }
    void TearDown() override {
        rewind_free();
        // The context is unregistered while it still exists and destroyed last, so the
        // before_frame() in between cannot reach a freed one.
        gb_platform_register_context(nullptr);
        before_frame();  // frees the run-ahead states without a context
        gb_context_destroy(ctx);
        ::unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
        fs::remove_all(dir_);
    }
    // One frame as runtime/entry.cpp runs it (without the presentation).
    void run_frame_only(void) {
        // The loop below ends on frame_done, not after one slice of cycles, so a slice that stops
        // short of the frame's end is followed by another.
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        while (!ctx->frame_done) gb_run_cycles(ctx, kFrameCyclesDefault);
    }
    void frame(void) {
        run_frame_only();
        before_frame();
    }
    uint16_t demo_frames(void) {
        // Low byte first: 0x2C at the counter and 0x01 after it give 0x012C, 300 frames.
        return static_cast<uint16_t>(gb_read8(ctx, kFrameCounter) | gb_read8(ctx, kFrameCounter + 1) << 8);
    }
    std::vector<uint8_t> snapshot(void) {
        std::vector<uint8_t> s(gb_state_size(ctx));
        gb_state_save(ctx, s.data());
        return s;
    }
    std::string dir_;
};

TEST_F(DemoFrames, restart_needs_the_boot_state_and_keeps_cartridge_ram_and_clock) {
    EXPECT_EQ(gb_platform_restart_game(), 0) << "no boot state before the first frame";
    for (int i = 0; i < 90; ++i) frame();
    ASSERT_GT(demo_frames(), 60);
    ASSERT_GE(ctx->eram_size, 16u);
    // Just before the restart: what the cartridge holds now must survive.
    ctx->eram[12] = 0xA5;
    ctx->rtc.s = 42;
    ctx->rtc.dh = 1;
    // Only before_frame() runs between the restart and the checks, no emulated frame, so the
    // counter has to read exactly 0.
    ASSERT_EQ(gb_platform_restart_game(), 1);
    before_frame();
    EXPECT_EQ(demo_frames(), 0) << "the game starts over";
    EXPECT_EQ(ctx->eram[12], 0xA5);
    EXPECT_EQ(ctx->rtc.s, 42);
    EXPECT_EQ(ctx->rtc.dh, 1);
    EXPECT_EQ(gb_frontend().prefs.savestate_status_text, "Restarted the game.");
    for (int i = 0; i < 10; ++i) frame();
    EXPECT_GT(demo_frames(), 5) << "and runs on";
}

TEST_F(DemoFrames, rewind_steps_back_by_the_granularity_then_holds_silently_at_the_oldest) {
    gb_frontend().prefs.emulation_rewind = true;
    gb_frontend().prefs.emulation_rewind_granularity = 4;
    for (int i = 0; i < 40; ++i) frame();
    GBPlatformRewindInfo info{};
    gb_platform_get_rewind_info(&info);
    EXPECT_TRUE(info.enabled);
    // One state is kept per four frames: 40 / 4 = 10.
    EXPECT_EQ(info.states, 10u);
    gb_platform_rewind_hold(3);
    std::vector<int> loaded;
    for (int i = 0; i < 3; ++i) {
        run_frame_only();
        before_frame();
        // The status is 1 while stepping back, 2 while held at the oldest state and 0 once
        // rewinding has ended.
        EXPECT_EQ(gb_frontend().slots.rewind_status, 1);
        // Read after before_frame() has loaded the older state and before it runs on, so
        // neighbouring values differ by exactly the granularity, as 32, 28, 24 would.
        loaded.push_back(demo_frames());
    }
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0] - loaded[1], 4) << "four frames of game time per rewound frame";
    EXPECT_EQ(loaded[1] - loaded[2], 4);

    // Past the oldest kept state: held there, with no sound.
    gb_platform_rewind_hold(20);
    // At most ten states were kept and three steps are already taken, so twelve more are sure to
    // reach the oldest.
    for (int i = 0; i < 12; ++i) frame();
    EXPECT_EQ(gb_frontend().slots.rewind_status, 2);
    const int oldest = demo_frames();
    s_samples.clear();
    frame();
    EXPECT_EQ(gb_frontend().slots.rewind_status, 2);
    // frame() emulated a frame and before_frame() went back to the same state, so the count has
    // not moved.
    EXPECT_EQ(demo_frames(), oldest);
    run_frame_only();
    EXPECT_TRUE(s_samples.empty()) << "silent at the oldest state";
    // Letting go takes effect in the next before_frame(), which also puts back the audio callback
    // that rewinding had replaced.
    gb_platform_rewind_hold(0);
    before_frame();
    EXPECT_EQ(gb_frontend().slots.rewind_status, 0);
    EXPECT_EQ(ctx->callbacks.on_audio_sample, capture_sample) << "the real sink is back";
}

TEST_F(DemoFrames, a_rewound_frame_plays_its_sound_backwards) {
    gb_frontend().prefs.emulation_rewind = true;
    std::vector<std::vector<std::pair<int16_t, int16_t>>> forward;
    for (int i = 0; i < 76; ++i) {
        ctx->joypad[1] = i >= 70 ? 0xFE : 0xFF;  // A past the title: the demo beeps
        // Cleared for each frame, so forward[i] holds the samples of that frame alone.
        s_samples.clear();
        frame();
        forward.push_back(s_samples);
    }
    // The newest state is on screen, so the first rewound frame starts from
    // the state before the last frame: it replays frame 76.
    gb_platform_rewind_hold(1);
    // Runs a 77th frame forwards before before_frame() starts the rewind. Its samples are not
    // wanted, hence the clear that follows.
    frame();
    s_samples.clear();
    run_frame_only();
    EXPECT_TRUE(s_samples.empty()) << "a rewound frame's sound waits in the reverse buffer";
    // Hands the waiting sound to capture_sample, last sample first.
    before_frame();
    std::vector<std::pair<int16_t, int16_t>> expected = forward.back();
    std::reverse(expected.begin(), expected.end());
    ASSERT_FALSE(expected.empty());
    // If all samples were equal, the reversed list would match the forward one and the comparison
    // below would prove nothing.
    EXPECT_NE(std::count(expected.begin(), expected.end(), expected[0]), static_cast<long>(expected.size()))
        << "the frame has sound to tell directions apart";
    EXPECT_EQ(s_samples, expected);
}

TEST_F(DemoFrames, run_ahead_replays_on_input_change_like_holding_it_earlier) {
    gb_frontend().prefs.emulation_preemptive_frames = 2;
    std::vector<std::vector<uint8_t>> after;  // the machine after each frame, before before_frame
    // The input is set after the frame has run, so it counts from the next frame on. The snapshot
    // is taken before before_frame(), which may replay frames and change the machine.
    auto step = [&](uint8_t dpad) {
        run_frame_only();
        after.push_back(snapshot());
        ctx->joypad[0] = dpad;
        before_frame();
    };
    for (int i = 0; i < 70; ++i) step(0xFF);  // past the title
    // The counter only has meaning against this starting value; the checks below compare with it.
    const uint64_t replays = gb_platform_preempt_replays();
    for (int i = 0; i < 5; ++i) step(0xFF);
    EXPECT_EQ(gb_platform_preempt_replays(), replays) << "unchanged input replays nothing";

    // An input change with fewer than two states saved since a load.
    apply_post_load_host_state();
    step(0xFF);
    step(0xFE);
    EXPECT_EQ(gb_platform_preempt_replays(), replays) << "one state saved: no replay";
    step(0xFE);
    step(0xFE);
    EXPECT_EQ(gb_platform_preempt_replays(), replays);

    // Right released: the last two frames run again without it.
    step(0xFF);
    EXPECT_EQ(gb_platform_preempt_replays(), replays + 2);
    const std::vector<uint8_t> replayed = snapshot();
    EXPECT_FALSE(replayed == after.back()) << "the replay changed the machine";
    // Reference: from the machine two frames back, two frames released.
    gb_state_load(ctx, after[after.size() - 3].data());
    run_frame_only();
    run_frame_only();
    EXPECT_TRUE(snapshot() == replayed) << "the replayed machine equals holding the input two frames earlier";
    // The reference run has overwritten the machine; the replayed one is put back before the test
    // goes on.
    gb_state_load(ctx, replayed.data());

    // An input script turns run-ahead off.
    gb_frontend().script.script_count = 1;
    for (int i = 0; i < 3; ++i) step(0xFF);
    // The same kind of input change that caused two replays above, now with enough frames behind
    // it.
    step(0xFE);
    step(0xFF);
    EXPECT_EQ(gb_platform_preempt_replays(), replays + 2);
    gb_frontend().script.script_count = 0;
}

TEST(BatteryFiles, the_demo_battery_ram_comes_back_in_the_next_run) {
    char pattern[] = "/tmp/kestrun-battery-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program starts.
    std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    std::vector<int> runs;
    for (int run = 0; run < 2; ++run) {
        kestrun_test::RunResult r = kestrun_test::run_kestrun({"--benchmark", "--limit-frames", "120"}, dir);
        ASSERT_EQ(r.code, 0) << r.log;
        std::string sav;
        for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
            if (e.path().extension() == ".sav") sav = e.path();
        }
        ASSERT_FALSE(sav.empty()) << "no .sav written";
        std::ifstream in(sav, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_GE(bytes.size(), 6u);
        runs.push_back(bytes[4] | bytes[5] << 8);  // the demo's power-on count
    }
    // The demo adds one to the count it finds in battery RAM. A second run that started without
    // the first run's file would give 1 again.
    EXPECT_EQ(runs[0], 1);
    EXPECT_EQ(runs[1], 2);
    fs::remove_all(dir);
}

}  // namespace
