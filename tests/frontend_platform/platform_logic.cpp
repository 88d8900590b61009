// The front-end's decisions on plain data: pacing periods and speed rules,
// the audio ring, mixer, resampler and targets, the fast-forward frame skip,
// and event routing fed synthetic SDL event records.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/platform_internal.h"
#include "host/host_dialog.h"
#include "host/host_paths.h"
#include "runtime/apu.h"

namespace {
// Whether the settings window exists, as the tests set it.
bool s_settings_window = false;
}  // namespace

// Linked in place of the platform's own (see CMakeLists.txt).
extern "C" bool __wrap__Z25settings_window_availablev(void) { return s_settings_window; }

namespace {

// The front-end state is one global that outlives each test, so a test that changes a speed
// setting has to come back through here. With these values the effective speed is 100: neither
// fast-forward nor the maximum mode is on, and their 250 and unlimited figures do not count until
// they are.
void reset_speed(void) {
    gb_frontend().pacing.speed_percent = 100;
    gb_frontend().pacing.max_speed_mode = false;
    gb_frontend().pacing.max_speed_percent = kSpeedUnlimited;
    gb_frontend().pacing.fast_forward_active = false;
    gb_frontend().pacing.fast_forward_speed_percent = 250;
    gb_frontend().pacing.debug_fast_forward = false;
}

TEST(Pacing, period_carries_remainder_so_long_run_rate_is_exact) {
    struct Case {
        uint64_t cycles, frequency;
        int32_t speed;
        uint64_t first_period;
    };
    // The period is cycles x frequency x 100 / (4194304 x speed), rounded down. At 50 % with a
    // microsecond clock one frame is 16742.7 x 2 = 33485.4, hence 33485. The last row comes to far
    // less than one tick and is raised to 1, so a period is never zero.
    const Case cases[] = {
        {70224, 1000000000ull, 100, 16742706},  // 70224 / 4194304 s in nanoseconds
        {70224, 1000000000ull, 200, 8371353},
        {70224, 1000000ull, 50, 33485},
        {1, 1, 500, 1},  // numerator below the denominator still waits one tick
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        uint64_t remainder = 0;
        EXPECT_EQ(pacing_period_ticks(c.cycles, c.frequency, c.speed, &remainder), c.first_period);
    }
    uint64_t remainder = 0, total = 0;
    // One remainder runs through the 1000 calls. Each period is really 16742706.2988 ns; with the
    // fraction thrown away every time the sum would be 16742706000, while the carried fractions
    // bring it to 16742706298, the exact total rounded down.
    for (int i = 0; i < 1000; ++i) total += pacing_period_ticks(70224, 1000000000ull, 100, &remainder);
    EXPECT_EQ(total, 70224ull * 1000 * 1000000000ull / 4194304ull);
}

TEST(Speed, effective_speed_takes_the_largest_active_setting) {
    // The percentages of the maximum mode and of the held fast-forward enter the comparison only
    // while their own flag is set.
    struct Case {
        int32_t base;
        bool max_mode;
        int32_t max_percent;
        bool held;
        int32_t held_percent;
        int32_t expected;
    };
    // A base of 0 or below reads as 100. The maximum mode does not cap the base: 400 with a
    // maximum of 300 stays 400, and 150 with 300 and a held 250 gives 300. Unlimited beats any
    // figure.
    const Case cases[] = {
        {100, false, kSpeedUnlimited, false, 250, 100}, {0, false, kSpeedUnlimited, false, 250, 100},
        {-5, false, 300, false, 250, 100},              {150, true, 300, false, 250, 300},
        {400, true, 300, false, 250, 400},              {150, false, 300, true, 250, 250},
        {150, true, 300, true, 250, 300},               {100, true, kSpeedUnlimited, false, 250, kSpeedUnlimited},
    };
    for (const Case& c : cases) {
        reset_speed();
        gb_frontend().pacing.speed_percent = c.base;
        gb_frontend().pacing.max_speed_mode = c.max_mode;
        gb_frontend().pacing.max_speed_percent = c.max_percent;
        gb_frontend().pacing.fast_forward_active = c.held;
        gb_frontend().pacing.fast_forward_speed_percent = c.held_percent;
        EXPECT_EQ(effective_speed_percent(), c.expected) << c.base << " " << c.max_percent;
    }
    reset_speed();
    gb_frontend().pacing.speed_percent = 10;
    EXPECT_DOUBLE_EQ(effective_speed_ratio(), 0.1);
    gb_frontend().pacing.max_speed_mode = true;
    // Unlimited has no percentage to divide by 100, so the ratio uses a fixed 16 for it, where a
    // speed of 10 gives 0.1.
    EXPECT_DOUBLE_EQ(effective_speed_ratio(), 16.0);
    reset_speed();
}

TEST(Speed, set_speed_accepts_only_values_in_range) {
    reset_speed();
    // The first three arguments are flags and the last three are the base, fast-forward and
    // maximum percentages. 5, 1 and 1050 lie outside their ranges and leave the former values
    // standing; they are not clamped to the nearest limit. A flag of -1 leaves its setting alone.
    gb_platform_set_speed(-1, -1, -1, 5, 1, 1050);
    EXPECT_EQ(gb_frontend().pacing.speed_percent, 100);
    EXPECT_EQ(gb_frontend().pacing.fast_forward_speed_percent, 250);
    EXPECT_EQ(gb_frontend().pacing.max_speed_percent, kSpeedUnlimited);
    EXPECT_FALSE(gb_frontend().pacing.debug_fast_forward);
    // The lowest base, the lowest fast-forward figure and the highest maximum that this test
    // expects to be taken; the base may also go up to 500, as the next call shows.
    gb_platform_set_speed(-1, -1, -1, 10, 110, 1000);
    EXPECT_EQ(gb_frontend().pacing.speed_percent, 10);
    EXPECT_EQ(gb_frontend().pacing.fast_forward_speed_percent, 110);
    EXPECT_EQ(gb_frontend().pacing.max_speed_percent, 1000);
    // Zero is outside the 110 and up of a fast-forward percentage but is accepted, as the way to
    // ask for unlimited.
    gb_platform_set_speed(1, 1, 1, 500, 0, 0);
    EXPECT_EQ(gb_frontend().pacing.speed_percent, 500);
    EXPECT_EQ(gb_frontend().pacing.fast_forward_speed_percent, kSpeedUnlimited);
    EXPECT_TRUE(gb_frontend().pacing.debug_fast_forward);
    EXPECT_TRUE(gb_frontend().pacing.fast_forward_active);  // the debug flag holds the fast-forward
    EXPECT_TRUE(gb_frontend().pacing.max_speed_mode);
    EXPECT_EQ(effective_speed_percent(), kSpeedUnlimited);
    // Only the flags are cleared here. The percentages get -1 and stay, so the effective speed
    // falls back to the 500 set by the call before and not to 100.
    gb_platform_set_speed(0, 0, 0, -1, -1, -1);
    EXPECT_FALSE(gb_frontend().pacing.fast_forward_active);
    EXPECT_EQ(effective_speed_percent(), 500);
    reset_speed();
}

TEST(Pacing, benchmark_vsync_returns_at_once_and_records_cycles) {
    gb_frontend().run.benchmark_mode = true;
    // A count of 0 is recorded as one whole frame of 70224 cycles, so the timing figures never
    // show an empty frame; any other count, such as the 1234 below, is recorded as it is.
    gb_platform_vsync(0);
    GBPlatformTimingInfo t{};
    gb_platform_get_timing_info(&t);
    EXPECT_EQ(t.cycles, 70224u);
    EXPECT_EQ(t.vsync_ms, 0.0);
    gb_platform_vsync(1234);
    gb_platform_get_timing_info(&t);
    EXPECT_EQ(t.cycles, 1234u);
    gb_frontend().run.benchmark_mode = false;
}

// A pacing clock that moves when the pacing sleeps, when a test moves it,
// and by one tick per reading while the pacing spins, when it is running.
uint64_t s_fake_now = 0;
uint32_t s_fake_sleeps = 0;
bool s_fake_ticking = false;
// The step comes before the reading, so with the clock set to 1000000 the first reading is
// 1000001. The expected deadlines below count that extra tick.
uint64_t fake_counter(void) { return s_fake_ticking ? ++s_fake_now : s_fake_now; }
uint64_t fake_frequency(void) { return 1000000; }  // microseconds
void fake_sleep(uint32_t ms) {
    ++s_fake_sleeps;
    // A sleep of 0 ms still moves the clock by one microsecond. Otherwise a loop that only yields
    // would wait for ever on a clock that is not ticking.
    s_fake_now += ms ? ms * 1000ull : 1;
}

// Replaces the pacing's clock with the fake one, so the waits are counted in made-up microseconds
// and take no real time. The deadlines can then be compared exactly, which a real clock would not
// allow.
class PacingClock : public ::testing::Test {
protected:
    void SetUp() override {
        reset_speed();
        const GBPacingClock clock = {fake_counter, fake_frequency, fake_sleep};
        pacing_set_clock(&clock);
        // Drops the deadline left by an earlier test, so the first frame of this one is timed from
        // the fake clock's own first reading.
        pacing_reset();
        s_fake_now = 1000000;
        s_fake_sleeps = 0;
        // The clock has to tick by default: a pacing that spins through the last stretch before a
        // deadline would never see it arrive on a clock that stands still.
        s_fake_ticking = true;
        gb_frontend().run.benchmark_mode = false;
        // Without an audio device the fill of the sound queue cannot cut a wait short; the test
        // that wants this effect opens one itself.
        gb_frontend().audio.audio_device = 0;
    }
    void TearDown() override {
        // The real clock has to come back, or later tests would be paced by the fake one. The
        // reset then drops a deadline measured in fake microseconds.
        pacing_set_clock(nullptr);
        pacing_reset();
        gb_frontend().audio.audio_device = 0;
        gb_frontend().audio.audio_started = false;
        reset_speed();
    }
};

TEST_F(PacingClock, frames_land_on_their_deadlines) {
    gb_platform_vsync(70224);  // 16742 us at 100 %
    // The start of 1000000, the one tick of the first reading, and 70224 cycles at 4194304 Hz,
    // which is 16742.7 us rounded down.
    EXPECT_EQ(pacing_next_frame_time(), 1000000u + 1 + 16742);
    EXPECT_GE(s_fake_now, pacing_next_frame_time());
    EXPECT_GT(s_fake_sleeps, 0u);
    gb_frontend().pacing.speed_percent = 200;
    uint64_t deadline = pacing_next_frame_time();
    gb_platform_vsync(70224);
    // The new deadline counts from the old deadline and not from the moment of the call, so the
    // small overshoot of each wait does not add up over a run. At 200 % the period is 8371.35 us,
    // rounded down.
    EXPECT_EQ(pacing_next_frame_time(), deadline + 8371);
}

TEST_F(PacingClock, unlimited_speed_never_waits) {
    // With the clock stopped only a sleep can move it, so an unchanged time at the end proves that
    // no frame slept, not even for 0 ms.
    s_fake_ticking = false;
    gb_frontend().pacing.max_speed_mode = true;  // unlimited by default
    for (int i = 0; i < 3; ++i) {
        gb_platform_vsync(70224);
        EXPECT_EQ(pacing_next_frame_time(), s_fake_now);
    }
    EXPECT_EQ(s_fake_sleeps, 0u);
    EXPECT_EQ(s_fake_now, 1000000u);
}

TEST_F(PacingClock, a_frame_three_periods_late_restarts_from_now) {
    gb_platform_vsync(70224);
    // After this jump the next deadline, one period on from the last, still lies about four
    // periods in the past. Catching up would run several frames with no wait between them, so the
    // schedule starts afresh.
    s_fake_now += 5 * 16742;  // the emulation fell more than three periods behind
    // The clock is stopped so that the new deadline can be compared with the exact time of the
    // call, and is started again below for the frame that really waits.
    s_fake_ticking = false;
    gb_platform_vsync(70224);
    EXPECT_EQ(pacing_next_frame_time(), s_fake_now);
    uint64_t before = s_fake_now;
    s_fake_ticking = true;
    gb_platform_vsync(70224);
    // The restart drops the carried fraction as well. The true period is 16742.706 us, and with
    // the fractions of the earlier frames still carried this one would come out at 16743.
    EXPECT_EQ(pacing_next_frame_time(), before + 16742);
}

TEST_F(PacingClock, low_audio_queue_skips_the_wait_at_full_speed) {
    gb_frontend().audio.audio_device = 1;
    gb_frontend().audio.audio_started = true;
    gb_frontend().audio.audio_low_watermark = 1764;
    // The queue is emptied and then marked as started again, so the 100 frames pushed next stand
    // for a running stream that is about to run dry, and not for one that has yet to begin.
    reset_audio_output_buffer(gb_frontend().audio, false);
    gb_frontend().audio.audio_started = true;
    for (int i = 0; i < 100; ++i) audio_ring_push(gb_frontend().audio, 0, 0);
    s_fake_ticking = false;
    gb_platform_vsync(70224);
    EXPECT_EQ(s_fake_sleeps, 0u) << "below the low watermark the next frame comes at once";
    s_fake_ticking = true;
    // 100 and 2000 frames make 2100, above the low watermark of 1764, so the pacing no longer has
    // a reason to hurry.
    for (int i = 0; i < 2000; ++i) audio_ring_push(gb_frontend().audio, 0, 0);
    gb_platform_vsync(70224);
    EXPECT_GT(s_fake_sleeps, 0u) << "with the queue refilled the pacing waits again";
    reset_audio_output_buffer(gb_frontend().audio, false);
}

// Whatever figure a frame hands the pacing (a count wrapped below zero when
// the clock was put back, a runaway one), the wait stays within a few
// frames' period at the speed in force, in sleeps short enough to notice a
// quit.
TEST_F(PacingClock, no_wait_is_longer_than_a_few_frames_whatever_it_is_handed) {
    // Static because the clock takes plain function pointers: a lambda that captured a local could
    // not be converted to one.
    static uint32_t s_longest_sleep = 0;
    const GBPacingClock clock = {fake_counter, fake_frequency, [](uint32_t ms) {
                                     fake_sleep(ms);
                                     s_longest_sleep = std::max(s_longest_sleep, ms);
                                 }};
    struct Case {
        uint32_t cycles;
        int32_t speed;
    };
    // As 32-bit counts the first two are -1 and -74336, the latter a little more than one frame
    // below zero. Taken at face value, 0xFFFFFFFF cycles would be a wait of about 1024 seconds at
    // 100 % and ten times that at 10 %. The last row is an ordinary frame at the slowest speed,
    // which has to pass the same bound.
    const Case cases[] = {
        {0xFFFFFFFFu, 100}, {0xFFFEDDA0u, 100}, {0x80000000u, 100}, {10 * 70224u, 100},
        {0xFFFFFFFFu, 10},  {0xFFFFFFFFu, 500}, {70224u, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cycles << " cycles at " << c.speed << " %");
        // Set in every round together with the reset, so no case inherits the deadline of the one
        // before; the very long and the very short waits would otherwise mix.
        pacing_set_clock(&clock);
        pacing_reset();
        gb_frontend().pacing.speed_percent = c.speed;
        s_longest_sleep = 0;
        const uint64_t before = s_fake_now;
        gb_platform_vsync(c.cycles);
        const uint64_t waited_us = s_fake_now - before;
        // Four frames of 16,742 us at 100 %, scaled by the speed.
        const uint64_t bound_us = 4 * 16743ull * 100 / uint64_t(c.speed) + 2000;
        // The bound is 66972 + 2000 = 68972 us at 100 %, 671720 at 10 % and 15394 at 500 %. The
        // 2000 on top leaves room for the ticks that the clock's own readings add.
        EXPECT_LE(waited_us, bound_us);
        // A total within the bound is not enough: a single sleep of 600 ms at 10 % would pass it
        // and yet leave a quit unanswered for all that time.
        EXPECT_LE(s_longest_sleep, 50u) << "one sleep too long to notice a quit";
    }
}

// A quit asked while the pacing waits (a long frame at 10 %) ends the wait
// within a tenth of a second.
TEST_F(PacingClock, a_quit_asked_during_the_wait_ends_it) {
    static uint64_t s_quit_at = 0;
    const GBPacingClock clock = {fake_counter, fake_frequency, [](uint32_t ms) {
                                     fake_sleep(ms);
                                     // The call to the pacing does not return until the wait is
                                     // over, so the quit is raised from inside its own sleep, at
                                     // the first one that ends at or after the chosen time.
                                     if (s_fake_now >= s_quit_at) gb_frontend().run.quit_requested = true;
                                 }};
    pacing_set_clock(&clock);
    gb_frontend().pacing.speed_percent = 10;
    // A quit near the start, one soon after it and one well into the wait, all far from the
    // natural end at about 670 ms.
    for (uint64_t after_us : {1000ull, 30000ull, 250000ull}) {
        SCOPED_TRACE(after_us);
        pacing_reset();
        // The round before leaves the request set, and the wait would then end at once for the
        // wrong reason.
        gb_frontend().run.quit_requested = false;
        const uint64_t before = s_fake_now;
        s_quit_at = before + after_us;
        gb_platform_vsync(4 * 70224u);  // 670 ms at 10 %
        EXPECT_TRUE(gb_frontend().run.quit_requested);
        // For a quit at 30000 us the wait has to be over by 130000 us, where the undisturbed one
        // would last until about 669700.
        EXPECT_LE(s_fake_now, s_quit_at + 100000) << "the wait went on after the quit";
    }
    gb_frontend().run.quit_requested = false;
}

TEST(FrameSkip, presents_at_most_once_per_display_period) {
    GBFrameSkipState s{};
    // With the last argument true the step presents at once, even on a fresh state with no time
    // gathered yet.
    EXPECT_TRUE(frame_skip_step(&s, 1000, 16666, true));
    // First step only arms; frames every 4 ms then present about once per 16.6 ms.
    EXPECT_FALSE(frame_skip_step(&s, 5000, 16666, false));
    int presented = 0;
    uint64_t now = 5000;
    // These steps cover one second. Four of them gather 16000 us, short of the 16666 needed, and
    // the fifth reaches 20000, so one in five presents. Carrying the spare 3334 us over would
    // instead give about 60 presents.
    for (int i = 0; i < 250; ++i) {
        now += 4000;
        if (frame_skip_step(&s, now, 16666, false)) ++presented;
    }
    // Never above the display's 60 Hz: a present that overshoots the period
    // by less than a frame starts the next period from zero, so 4 ms frames
    // present every fifth frame.
    EXPECT_EQ(presented, 50);
    // The gathered time must neither go negative nor grow past a period, or a later stretch would
    // hold back its presents or release several in a row.
    EXPECT_GE(s.accumulator, 0);
    EXPECT_LE(s.accumulator, 16666);
}

TEST(AudioTargets, threshold_and_watermark) {
    struct Case {
        int32_t latency, rate, buffer;
        uint32_t threshold, low;
    };
    // The threshold is latency x rate / 1000 and the low mark is half of it, rounded down: 80 ms
    // at 44100 is 3528 and 1764. A rate of 0 counts as 44100 here. 200 ms would be 8820 and is
    // capped at 8192. 5 ms is 220.5 frames: raised to 512 when the buffer is given as 0, rounded
    // up to 221 with a buffer of 1.
    const Case cases[] = {
        {80, 44100, 2048, 3528, 1764}, {200, 44100, 4096, 8192, 4096}, {80, 0, 0, 3528, 1764},
        {5, 44100, 0, 512, 256},       {1000, 48000, 0, 8192, 4096},   {5, 44100, 1, 221, 110},
    };
    for (const Case& c : cases) {
        uint32_t t = 0, low = 0;
        audio_compute_targets(c.latency, c.rate, c.buffer, &t, &low);
        EXPECT_EQ(t, c.threshold) << c.latency << " ms " << c.buffer;
        EXPECT_EQ(low, c.low) << c.latency << " ms " << c.buffer;
    }
}

// Feeds and drains the sound ring on the test's own thread with no device open, so the fill after
// each step is exact. The ring and its counters are global, which is why both ends of a test empty
// it.
class AudioRing : public ::testing::Test {
protected:
    void SetUp() override {
        reset_speed();
        audio_stats_init();
        gb_frontend().audio.audio_device = 0;
        reset_audio_output_buffer(gb_frontend().audio, false);
        gb_frontend().audio.audio_muted = false;
        gb_frontend().audio.audio_volume_percent = 100;
        gb_frontend().audio.audio_start_threshold = 3528;
        gb_frontend().audio.speed_audio = GBSpeedAudio{0, 0.0, 0.0, 1.0, 0.0, 0, 0, 0, 0, 0};
    }
    void TearDown() override {
        gb_frontend().audio.audio_device = 0;
        reset_audio_output_buffer(gb_frontend().audio, false);
        reset_speed();
    }
    std::vector<int16_t> drain(uint32_t frames) {
        // Left and right samples alternate, so there are two values to a frame. The buffer starts
        // as 0x5555 and not as silence, so a sample the mixer failed to write would show up in the
        // comparisons.
        std::vector<int16_t> out(frames * 2, 0x5555);
        audio_mix_output(gb_frontend().audio, out.data(), frames);
        return out;
    }
};

TEST_F(AudioRing, holds_at_most_16383_frames) {
    // One frame more than the ring can hold. The frame that finds it full is the one lost, not the
    // oldest, so the drain below still begins with frame 0.
    for (uint32_t i = 0; i < kAudioRingFrames; ++i) audio_ring_push(gb_frontend().audio, static_cast<int16_t>(i), 0);
    EXPECT_EQ(audio_ring_fill_samples(), kAudioRingFrames - 1);
    EXPECT_EQ(gb_audio_stats()->queued, kAudioRingFrames - 1);
    EXPECT_EQ(gb_audio_stats()->dropped, 1u);
    // The fill passed the start threshold of 3528 on its way up, and that is what marks the output
    // as started.
    EXPECT_TRUE(gb_frontend().audio.audio_started);
    std::vector<int16_t> out = drain(4);
    EXPECT_EQ(out[0], 0);
    // Index 6 is the left sample of the fourth frame, the one pushed with the value 3.
    EXPECT_EQ(out[6], 3);
    EXPECT_EQ(audio_ring_fill_samples(), kAudioRingFrames - 5);
}

// The audio thread mixes with the section the device was opened with, not
// whatever the record holds; a callback without one plays silence and
// leaves the queue alone.
TEST_F(AudioRing, device_callback_mixes_with_the_section_it_is_handed) {
    audio_ring_push(gb_frontend().audio, 1000, -1000);
    audio_ring_push(gb_frontend().audio, 1000, -1000);
    int16_t out[2] = {0x5555, 0x5555};
    // The length is in bytes: two 16-bit samples make 4, so each callback here asks for exactly
    // one stereo frame.
    sdl_audio_callback(nullptr, reinterpret_cast<Uint8*>(out), sizeof out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    EXPECT_EQ(audio_ring_fill_samples(), 2u);

    // A second section with its own volume, apart from the global one that stays at 100 %. The
    // queue does not belong to a section, so the 1000 pushed above comes out through this one,
    // halved to 500.
    GBAudioOutState opened;
    opened.audio_volume_percent = 50;
    sdl_audio_callback(&opened, reinterpret_cast<Uint8*>(out), sizeof out);
    EXPECT_EQ(out[0], 500);
    EXPECT_EQ(out[1], -500);
    opened.audio_muted = true;
    sdl_audio_callback(&opened, reinterpret_cast<Uint8*>(out), sizeof out);
    EXPECT_EQ(out[0], 0);
    // The muted callback took its frame off the queue too. If muting left frames in place, the
    // sound would come back late when it is switched on again.
    EXPECT_EQ(audio_ring_fill_samples(), 0u);
}

TEST_F(AudioRing, volume_mute_and_clamping) {
    struct Case {
        int32_t volume;
        bool muted;
        int16_t in, out;
    };
    // Products outside the 16-bit range are held at its ends: 20000 at 200 % is 40000 and becomes
    // 32767 and does not wrap to a negative value. Halving -1001 gives -500.5, which is cut
    // towards zero to -500.
    const Case cases[] = {
        {100, false, 1234, 1234}, {200, false, 1000, 2000},   {200, false, 20000, 32767},
        {200, false, -20000, -32768}, {50, false, -1001, -500}, {0, false, 1000, 0}, {100, true, 1000, 0},
    };
    for (const Case& c : cases) {
        gb_frontend().audio.audio_volume_percent = c.volume;
        gb_frontend().audio.audio_muted = c.muted;
        audio_ring_push(gb_frontend().audio, c.in, c.in);
        std::vector<int16_t> out = drain(1);
        EXPECT_EQ(out[0], c.out) << c.volume << " " << c.in;
        EXPECT_EQ(out[1], c.out);
    }
}

TEST_F(AudioRing, underrun_fades_from_the_last_frame_and_counts) {
    uint32_t before = gb_frontend().audio.audio_underruns;
    audio_ring_push(gb_frontend().audio, 1000, -1000);
    audio_ring_push(gb_frontend().audio, 2560, -2560);
    std::vector<int16_t> out = drain(6);  // two real frames, four faded
    EXPECT_EQ(out[2], 2560);
    // The fade spans just the missing frames. With four of them the gains are 256, 192, 128 and
    // 64, so the second sample is 2560 x 192 / 256 = 1920. The first missing frame repeats the
    // last real one at full level, which avoids a click.
    const int16_t faded[] = {2560, 1920, 1280, 640};  // gain (4 - k) x 256 / 4, shifted by 8
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(out[(2 + k) * 2], faded[k]);
        EXPECT_EQ(out[(2 + k) * 2 + 1], -faded[k]);
    }
    // One callback that runs short counts once, however many frames it lacked.
    EXPECT_EQ(gb_frontend().audio.audio_underruns, before + 1);
    // Nothing queued: the fade starts at the remembered frame, then silence.
    out = drain(2);
    EXPECT_EQ(out[0], 2560);
    // Two missing frames give gains of 256 and 128, so 2560 is followed by 1280. That fade uses up
    // the remembered frame, and the drain after it is silent from the start.
    EXPECT_EQ(out[2], 1280);
    out = drain(2);
    EXPECT_EQ(out[0], 0);
    gb_frontend().audio.audio_muted = true;
    audio_ring_push(gb_frontend().audio, 3000, 3000);
    out = drain(3);
    for (int16_t v : out) EXPECT_EQ(v, 0);
    update_audio_stats_from_ring(gb_frontend().audio);
    // Four drains ran short, of 6, 2, 2 and 3 frames. The muted one counts as well, since its
    // single queued frame did not cover the three asked for.
    EXPECT_EQ(gb_audio_stats()->underruns, 4u);
}

// The mode matters above normal speed, where more sound arrives than can be played. Mode 0 queues
// none of it, mode 1 queues it unchanged until the start threshold is reached and drops the rest,
// and mode 2 squeezes it together.
TEST_F(AudioRing, speed_modes_mute_drop_or_resample) {
    gb_frontend().audio.audio_device = 1;  // a device is open (SDL is not; its calls only fail)
    gb_frontend().pacing.speed_percent = 300;
    speed_audio_reset(gb_frontend().audio);
    struct Case {
        int32_t mode;
        uint32_t min_fill, max_fill;
    };
    // 9000 input frames at 300 %: muted, capped at the threshold, or about a third.
    const Case cases[] = {{0, 0, 0}, {1, 3528, 3528}, {2, 2999, 3001}};
    for (const Case& c : cases) {
        reset_audio_output_buffer(gb_frontend().audio, false);
        speed_audio_reset(gb_frontend().audio);
        gb_frontend().audio.speed_audio.phase = 0;
        gb_frontend().audio.speed_audio_mode = c.mode;
        // The values run 0, 30, 60 over and over, in step with the three input frames that become
        // one at 300 %. Each output frame is thus the average of one whole group, 30; a resampler
        // that merely picked one frame in three could give 0 or 60.
        for (int i = 0; i < 9000; ++i) on_audio_sample(nullptr, static_cast<int16_t>(i % 3 * 30), 0);
        EXPECT_GE(audio_ring_fill_samples(), c.min_fill) << "mode " << c.mode;
        EXPECT_LE(audio_ring_fill_samples(), c.max_fill) << "mode " << c.mode;
        if (c.mode == 2) {
            EXPECT_EQ(drain(1)[0], 30);  // average of 0, 30, 60
        }
    }
    // 50 %: each input frame becomes two interpolated frames.
    gb_frontend().pacing.speed_percent = 50;
    gb_frontend().audio.speed_audio_mode = 1;
    reset_audio_output_buffer(gb_frontend().audio, false);
    speed_audio_reset(gb_frontend().audio);
    gb_frontend().audio.speed_audio.phase = 0;
    // The interpolation starts from the previous input frame, so that has to be silence for the
    // expected 0, 50, 100 at the start of the output.
    gb_frontend().audio.speed_audio.prev_left = gb_frontend().audio.speed_audio.prev_right = 0;
    // Mode 1 only drops frames above normal speed. At 50 % it stretches: 1000 frames in give 2000
    // out, with nothing lost at the threshold of 3528.
    for (int i = 0; i < 1000; ++i) on_audio_sample(nullptr, 100, 100);
    EXPECT_EQ(audio_ring_fill_samples(), 2000u);
    std::vector<int16_t> out = drain(3);
    EXPECT_EQ(out[0], 0);   // from the silent previous frame
    EXPECT_EQ(out[2], 50);  // half-way
    EXPECT_EQ(out[4], 100);
    gb_frontend().audio.speed_audio_mode = 1;
}

// The machine hands the sink whole batches: the ring must end up as frames
// given one at a time leave it, through a wrap at the ring's end, a start
// threshold crossed inside the batch and a ring that fills part way (the
// rest dropped and counted), at 100 % and at a resampled speed.
TEST_F(AudioRing, a_batch_leaves_the_ring_as_the_same_frames_one_by_one) {
    gb_frontend().audio.audio_device = 1;  // a device is open (SDL is not; its calls only fail)
    struct Case {
        const char* name;
        int32_t speed;
        uint32_t fill_before;  // frames queued and read first, moving the write position
        uint32_t drained;
        uint32_t count;
    };
    // The first case passes the threshold of 3528 at some point within its 4000 frames. In the
    // second the write position stands 100 frames before the end of the ring, so 100 frames go
    // before the wrap and 600 after it. The third has room for 299 more frames and drops the other
    // 725 of its 1024.
    const Case cases[] = {
        {"start threshold crossed inside the batch", 100, 0, 0, 4000},
        {"wraps at the ring's end", 100, kAudioRingFrames - 100, kAudioRingFrames - 100, 700},
        {"fills part way, the rest dropped", 100, kAudioRingFrames - 300, 0, 1024},
        {"resampled at 50 %", 50, 10, 0, 900},
    };
    struct Seen {
        std::vector<int16_t> ring;
        uint32_t queued, dropped, fill;
        bool started;
    };
    // Brings the ring, the counters and the resampler to the same starting point on every call, so
    // two runs of one case can differ only in how the frames are handed over.
    auto play = [&](const Case& c, bool batch) {
        gb_frontend().pacing.speed_percent = 100;
        reset_audio_output_buffer(gb_frontend().audio, false);
        audio_stats_init();
        // The filler goes straight into the ring, past the resampler, and carries -1 so that it
        // stands apart from the frames under test.
        for (uint32_t i = 0; i < c.fill_before; ++i) audio_ring_push(gb_frontend().audio, -1, -1);
        if (c.drained) drain(c.drained);
        // The filler alone may have passed the start threshold. Clearing the flag afterwards means
        // it is set in the result only if the frames under test set it.
        gb_frontend().audio.audio_started = false;
        gb_frontend().pacing.speed_percent = c.speed;
        gb_frontend().audio.speed_audio_mode = 1;
        speed_audio_reset(gb_frontend().audio);
        gb_frontend().audio.speed_audio.phase = 0;
        gb_frontend().audio.speed_audio.prev_left = gb_frontend().audio.speed_audio.prev_right = 0;
        std::vector<int16_t> frames(c.count * 2);
        // Every frame has its own pair of values, the largest being 3999 x 7 = 27993, still within
        // 16 bits. A frame lost, doubled or put in the wrong place therefore changes the
        // comparison.
        for (uint32_t i = 0; i < c.count; ++i) {
            frames[i * 2] = static_cast<int16_t>(i * 7);
            frames[i * 2 + 1] = static_cast<int16_t>(-int32_t(i) * 3);
        }
        if (batch) on_audio_samples(nullptr, frames.data(), c.count);
        else
            for (uint32_t i = 0; i < c.count; ++i) on_audio_sample(nullptr, frames[i * 2], frames[i * 2 + 1]);
        // The counters and the fill are read before the drain, which empties the ring and would
        // otherwise leave nothing to compare.
        Seen seen{{}, gb_audio_stats()->queued, gb_audio_stats()->dropped, audio_ring_fill_samples(),
                  gb_frontend().audio.audio_started};
        seen.ring = drain(seen.fill);
        return seen;
    };
    for (const Case& c : cases) {
        const Seen one = play(c, false);
        const Seen whole = play(c, true);
        EXPECT_EQ(whole.ring, one.ring) << c.name;
        EXPECT_EQ(whole.queued, one.queued) << c.name;
        EXPECT_EQ(whole.dropped, one.dropped) << c.name;
        EXPECT_EQ(whole.fill, one.fill) << c.name;
        EXPECT_EQ(whole.started, one.started) << c.name;
    }
    // Two runs that both dropped nothing would also agree, so this makes sure that the third case
    // really fills the ring. The line after it does the same for the start threshold of the first.
    EXPECT_GT(play(cases[2], true).dropped, 0u) << "the full ring case drops nothing";
    EXPECT_TRUE(play(cases[0], true).started);
    gb_frontend().pacing.speed_percent = 100;
}

// A benchmark plays nothing, so its machine is handed no sample sink; the
// sink is back once the benchmark ends (sound would be lost otherwise), and
// a sink rewind put in place stays its own.
TEST(AudioSink, only_a_run_that_can_play_is_handed_the_samples) {
    gb_frontend().run.benchmark_mode = false;
    EXPECT_EQ(gb_platform_hooks()->callbacks.on_audio_sample, on_audio_sample);
    GBContext machine{};
    machine.callbacks = gb_platform_hooks()->callbacks;
    // The switch has to reach two places: the machine that is already registered and the hooks
    // that a machine is given later. Both are looked at after each change.
    gb_frontend().run.registered_ctx = &machine;
    gb_platform_set_benchmark_mode(1);
    EXPECT_EQ(machine.callbacks.on_audio_sample, nullptr);
    EXPECT_EQ(gb_platform_hooks()->callbacks.on_audio_sample, nullptr);
    gb_platform_set_benchmark_mode(0);
    EXPECT_EQ(machine.callbacks.on_audio_sample, on_audio_sample);
    EXPECT_EQ(gb_platform_hooks()->callbacks.on_audio_sample, on_audio_sample);
    // Only the ordinary sink is taken away by a benchmark. If the rewind's one were removed too,
    // the rewind would lose the sound it is gathering.
    machine.callbacks.on_audio_sample = on_audio_sample_rewind;
    gb_platform_set_benchmark_mode(1);
    EXPECT_EQ(machine.callbacks.on_audio_sample, on_audio_sample_rewind);
    gb_frontend().run.benchmark_mode = false;
    gb_host_dialog_set_headless(0);
    // The registered machine is a local of this test, and the pointer must not outlive it.
    gb_frontend().run.registered_ctx = nullptr;
}

TEST(AudioRewind, stores_frames_backwards_until_full) {
    // The position counts samples, not frames, and runs from the end of the buffer down to 0.
    gb_frontend().audio.rewind_audio_ptr = 8192;
    on_audio_sample_rewind(nullptr, 1, 2);
    on_audio_sample_rewind(nullptr, 3, 4);
    EXPECT_EQ(gb_frontend().audio.rewind_audio_ptr, 8188);
    // The right sample goes in first and the left one below it. Reading upwards from the position
    // then gives the newest frame first, with left and right in their usual order inside it.
    EXPECT_EQ(gb_frontend().audio.rewind_audio[8191], 2);
    EXPECT_EQ(gb_frontend().audio.rewind_audio[8190], 1);
    EXPECT_EQ(gb_frontend().audio.rewind_audio[8188], 3);
    // The 8188 samples left take 4094 of these frames. The others are ignored and the position
    // stays at 0, without passing below the start of the buffer.
    for (int i = 0; i < 5000; ++i) on_audio_sample_rewind(nullptr, 7, 7);
    EXPECT_EQ(gb_frontend().audio.rewind_audio_ptr, 0);
    gb_frontend().audio.rewind_audio_ptr = 8192;
}

TEST(AudioStats, one_second_rollover_and_summary) {
    audio_stats_init();
    audio_stats_tick(5000);  // first call only stores the time
    gb_audio_stats()->generated = 44100;
    gb_audio_stats()->dropped = 441;
    // Half a second after the stored time nothing rolls over yet. At 6000 the full second is up:
    // the running count moves to the last-second figure and starts again from 0.
    audio_stats_tick(5500);
    EXPECT_EQ(gb_audio_stats()->last_generated, 0u);
    audio_stats_tick(6000);
    EXPECT_EQ(gb_audio_stats()->last_generated, 44100u);
    EXPECT_FLOAT_EQ(gb_audio_stats()->measured_rate, 44100.0f);
    EXPECT_EQ(gb_audio_stats()->generated, 0u);
    audio_stats_update_buffer(4410, 16384, 44100);
    // 4410 queued frames at 44100 per second last a tenth of a second.
    EXPECT_FLOAT_EQ(gb_audio_stats()->buffer_ms, 100.0f);
    std::string summary = audio_stats_get_summary();
    EXPECT_NE(summary.find("| DROPS!\n"), std::string::npos) << summary;
    // The 441 dropped out of 44100 generated. The rate has to come from the second that was
    // closed, since the running count is back at 0 by now.
    EXPECT_NE(summary.find("Drop Rate: 1.00%"), std::string::npos) << summary;
}

// ---- Event routing ----

SDL_Event key_event(Uint32 type, SDL_Scancode sc, int repeat = 0) {
    SDL_Event e;
    // An SDL event is a union, so the fields not set below would otherwise hold whatever was on
    // the stack.
    SDL_zero(e);
    e.type = type;
    e.key.keysym.scancode = sc;
    e.key.repeat = static_cast<Uint8>(repeat);
    return e;
}

// Gives the router a bare machine with two keys bound, Right in the direction group and Z as A in
// the button group, and events built by hand. The handler returns false only when the loop should
// end, which is what the tests read from it.
class Routing : public ::testing::Test {
protected:
    uint8_t io_[129] = {};
    GBContext ctx_{};
    void SetUp() override {
        ctx_.io = io_;
        // Joypad bits are active low, so 0xFF means that nothing is held.
        ctx_.joypad[0] = ctx_.joypad[1] = 0xFF;
        gb_frontend().run.registered_ctx = &ctx_;
        std::memset(gb_frontend().input.keyboard_bindings, 0, sizeof(gb_frontend().input.keyboard_bindings));
        std::memset(gb_frontend().input.keyboard_binding_pressed, 0, sizeof(gb_frontend().input.keyboard_binding_pressed));
        gb_frontend().input.keyboard_bindings[0][0] = {1, SDL_SCANCODE_RIGHT};  // right
        gb_frontend().input.keyboard_bindings[4][0] = {1, SDL_SCANCODE_Z};      // a
        gb_frontend().menu.show_menu = false;
        gb_frontend().input.binding_capture_active = false;
        gb_frontend().input.binding_capture_device = 0;
        // The group select bits are active low too: 0x20 leaves bit 4 clear, which picks the
        // directions, and sets bit 5, which leaves the buttons out.
        ctx_.io[0x00] = 0x20;  // directions selected
        ctx_.io[0x0F] = 0;
        // The machine starts halted so that a test can see whether a key press wakes it.
        ctx_.halted = 1;
        install_frontend_hooks();  // the routes the program has
        // Works the joypad out again from the cleared pressed flags, so no key held in an earlier
        // test is still down.
        update_effective_joypad_state(gb_frontend().input, gb_frontend().run.registered_ctx);
    }
    void TearDown() override {
        std::memset(gb_frontend().input.keyboard_binding_pressed, 0, sizeof(gb_frontend().input.keyboard_binding_pressed));
        // This has to run while the machine is still registered; the pointer is dropped last
        // because the machine goes away with the fixture.
        update_effective_joypad_state(gb_frontend().input, gb_frontend().run.registered_ctx);
        gb_frontend().menu.show_menu = false;
        gb_frontend().run.registered_ctx = nullptr;
    }
};

TEST_F(Routing, quit_and_window_close_end_the_loop) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_QUIT;
    EXPECT_FALSE(handle_runtime_event_inner(&e, &ctx_));
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = 7;
    EXPECT_FALSE(handle_runtime_event_inner(&e, &ctx_)) << "no game window: any close quits";
    e.window.event = SDL_WINDOWEVENT_MOVED;
    EXPECT_TRUE(handle_runtime_event_inner(&e, &ctx_));
}

TEST_F(Routing, new_press_on_selected_group_raises_joypad_interrupt_once) {
    SDL_Event down = key_event(SDL_KEYDOWN, SDL_SCANCODE_RIGHT);
    EXPECT_TRUE(handle_runtime_event_inner(&down, &ctx_));
    EXPECT_TRUE(gb_frontend().input.keyboard_binding_pressed[0][0]);
    EXPECT_EQ(ctx_.joypad[0] & 0x01, 0);
    // Bit 4 of the register at 0x0F is the joypad's interrupt request.
    EXPECT_EQ(ctx_.io[0x0F] & 0x10, 0x10);
    EXPECT_EQ(ctx_.halted, 0);
    // Cleared by hand, as the game's handler would do, so that a second request would be seen.
    ctx_.io[0x0F] = 0;
    SDL_Event repeat = key_event(SDL_KEYDOWN, SDL_SCANCODE_RIGHT, 1);
    handle_runtime_event_inner(&repeat, &ctx_);
    EXPECT_EQ(ctx_.io[0x0F] & 0x10, 0) << "a held key's repeats raise nothing";
    // A press on the button group while only directions are selected.
    SDL_Event a = key_event(SDL_KEYDOWN, SDL_SCANCODE_Z);
    handle_runtime_event_inner(&a, &ctx_);
    EXPECT_TRUE(gb_frontend().input.keyboard_binding_pressed[4][0]);
    // The press is recorded all the same, since the game may select the buttons later; only the
    // interrupt depends on the group selected at the moment.
    EXPECT_EQ(ctx_.io[0x0F] & 0x10, 0);
    // The machine had its frame with Right (a release sooner waits for one).
    ctx_.frame_count += 2;
    ctx_.frame_done = 1;
    SDL_Event up = key_event(SDL_KEYUP, SDL_SCANCODE_RIGHT);
    handle_runtime_event_inner(&up, &ctx_);
    EXPECT_FALSE(gb_frontend().input.keyboard_binding_pressed[0][0]);
    EXPECT_EQ(ctx_.joypad[0] & 0x01, 0x01);
}

TEST_F(Routing, settings_window_swallows_game_input_and_escape_shows_it) {
    // The fixture does not put this flag back, so a test whose result depends on the window has to
    // set it first.
    s_settings_window = true;
    SDL_Event esc = key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(handle_runtime_event_inner(&esc, &ctx_));
    EXPECT_TRUE(gb_frontend().menu.show_menu) << "without a runtime menu Escape shows the settings window";
    SDL_Event down = key_event(SDL_KEYDOWN, SDL_SCANCODE_RIGHT);
    // True only means that the loop goes on. That the key was kept from the game shows in the
    // binding, which stays unpressed, and in the missing interrupt.
    EXPECT_TRUE(handle_runtime_event_inner(&down, &ctx_));
    EXPECT_FALSE(gb_frontend().input.keyboard_binding_pressed[0][0]);
    EXPECT_EQ(ctx_.io[0x0F] & 0x10, 0);
}

// Until the settings window exists the keys that would open it do nothing:
// the game must never pause behind a window that is not there.
TEST_F(Routing, keys_of_a_missing_settings_window_leave_the_game_running) {
    s_settings_window = false;
    SDL_Event esc = key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(handle_runtime_event_inner(&esc, &ctx_));
    EXPECT_FALSE(gb_frontend().menu.show_menu);
    SDL_Event guide;
    SDL_zero(guide);
    guide.type = SDL_CONTROLLERBUTTONDOWN;
    guide.cbutton.button = SDL_CONTROLLER_BUTTON_GUIDE;
    EXPECT_TRUE(handle_runtime_event_inner(&guide, &ctx_));
    EXPECT_FALSE(gb_frontend().menu.show_menu);
    install_frontend_hooks();
    // Called directly, without going through a key, so the check holds for the action itself
    // however it is bound.
    gb_frontend().input.input_hooks.toggle_settings_window();  // the F10 action
    EXPECT_FALSE(gb_frontend().menu.show_menu);
    EXPECT_FALSE(menu_layer_open());
    SDL_Event down = key_event(SDL_KEYDOWN, SDL_SCANCODE_RIGHT);
    EXPECT_TRUE(handle_runtime_event_inner(&down, &ctx_));
    EXPECT_TRUE(gb_frontend().input.keyboard_binding_pressed[0][0]) << "game input still reaches the joypad";

    // Once the window exists F10 opens and closes it.
    s_settings_window = true;
    gb_frontend().input.input_hooks.toggle_settings_window();
    EXPECT_TRUE(gb_frontend().menu.show_menu);
    gb_frontend().input.input_hooks.toggle_settings_window();
    EXPECT_FALSE(gb_frontend().menu.show_menu);
}

// The input unit only tells what it changed; the router saves it, so a
// captured binding and a shortcut's toggle are in the file at once.
TEST_F(Routing, what_the_input_changes_is_saved_by_the_router) {
    const char* was = std::getenv("KESTRUN_STATE_DIR");
    // Copied before the environment is changed, because a later setenv may make the pointer from
    // getenv invalid. From then on the pointer serves only to tell whether the variable existed.
    const std::string before = was ? was : "";
    char folder[] = "/tmp/kestrun_routing_XXXXXX";
    // mkdtemp writes the final name over the X characters, so the folder name has to be a writable
    // array and not a string constant.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    ::setenv("KESTRUN_STATE_DIR", folder, 1);
    // The state folder is looked up again after the variable changes, so the preferences go to the
    // temporary folder and not to the player's own; the same call follows when the variable is put
    // back.
    gb_host_paths_reset();
    const std::string file = std::string(folder) + "/runtime_prefs.ini";
    // Opens the file anew on each call, so it gives what is on disk at that moment. A file not yet
    // written reads as an empty text, and the search in it then fails the check.
    auto text = [&] {
        std::string out;
        if (FILE* f = std::fopen(file.c_str(), "rb")) {
            char chunk[4096];
            size_t n;
            while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
            std::fclose(f);
        }
        return out;
    };
    GBInputState& input = gb_frontend().input;
    input.keyboard_bindings[GB_ACTION_TOGGLE_MUTE][0] = {1, SDL_SCANCODE_M};
    const bool muted = gb_frontend().prefs.audio_muted;
    SDL_Event m = key_event(SDL_KEYDOWN, SDL_SCANCODE_M);
    EXPECT_TRUE(handle_runtime_event_inner(&m, &ctx_));
    SDL_Event m_up = key_event(SDL_KEYUP, SDL_SCANCODE_M);
    handle_runtime_event_inner(&m_up, &ctx_);
    EXPECT_NE(text().find(muted ? "audio.muted=0\n" : "audio.muted=1\n"), std::string::npos) << text();

    // While a capture is active the next key pressed becomes the binding and ends the capture. The
    // slot asked for is 1, the last figure in the name of the saved line, and 44 is SDL's scancode
    // for the space bar.
    start_binding_capture(input, GB_CAPTURE_KEYBOARD, GB_ACTION_A, 1);
    SDL_Event space = key_event(SDL_KEYDOWN, SDL_SCANCODE_SPACE);
    EXPECT_TRUE(handle_runtime_event_inner(&space, &ctx_));
    EXPECT_FALSE(input.binding_capture_active);
    EXPECT_NE(text().find("keyboard.a.1=key:44\n"), std::string::npos) << text();

    // The mute setting is global and outlives the temporary file, so a second press toggles it
    // back for the tests that follow.
    handle_runtime_event_inner(&m, &ctx_);  // the mute as it was
    handle_runtime_event_inner(&m_up, &ctx_);
    EXPECT_EQ(gb_frontend().prefs.audio_muted, muted);
    // The folder can be removed only once it is empty.
    std::remove(file.c_str());
    ::rmdir(folder);
    // A variable that did not exist is removed again and not set to an empty text, which a reader
    // of the environment could tell apart.
    if (was) ::setenv("KESTRUN_STATE_DIR", before.c_str(), 1);
    else ::unsetenv("KESTRUN_STATE_DIR");
    gb_host_paths_reset();
}

TEST_F(Routing, capture_escape_cancels_and_controller_input_is_swallowed) {
    gb_frontend().input.binding_capture_active = true;
    gb_frontend().input.binding_capture_device = 1;
    gb_frontend().input.binding_capture_slot = 1;
    SDL_Event esc = key_event(SDL_KEYDOWN, SDL_SCANCODE_ESCAPE);
    EXPECT_TRUE(handle_runtime_event_inner(&esc, &ctx_));
    EXPECT_FALSE(gb_frontend().input.binding_capture_active);
    EXPECT_EQ(gb_frontend().input.binding_capture_slot, 0);
    // Escape is used up by the cancelled capture; one press must not both end the capture and open
    // the settings.
    EXPECT_FALSE(gb_frontend().menu.show_menu);
    // Escape ended the first capture, so a new one is started by hand for the controller's part.
    gb_frontend().input.binding_capture_active = true;
    gb_frontend().input.binding_capture_device = 1;
    SDL_Event button;
    SDL_zero(button);
    button.type = SDL_CONTROLLERBUTTONDOWN;
    button.cbutton.button = SDL_CONTROLLER_BUTTON_A;
    EXPECT_TRUE(handle_runtime_event_inner(&button, &ctx_));
    EXPECT_TRUE(gb_frontend().input.binding_capture_active) << "a keyboard capture ignores controller buttons";
    gb_frontend().input.binding_capture_active = false;
}

TEST_F(Routing, axis_marks_controller_only_beyond_threshold) {
    struct Case {
        int16_t value;
        int32_t device;
    };
    // The limit is inclusive and the same in both directions: 15999 still counts as a resting
    // stick, 16000 as use of the controller.
    const Case cases[] = {{15999, 0}, {-15999, 0}, {16000, 1}, {-16000, 1}};
    for (const Case& c : cases) {
        gb_frontend().input.last_input_device = 0;
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = 0;
        e.caxis.value = c.value;
        EXPECT_TRUE(handle_runtime_event_inner(&e, &ctx_));
        EXPECT_EQ(gb_frontend().input.last_input_device, c.device) << c.value;
        // The position is stored for small movements too; the threshold only decides which device
        // counts as the last one used.
        EXPECT_EQ(gb_frontend().input.controller_axis_values[0], c.value);
    }
}

TEST_F(Routing, resize_sets_windowed_size_and_suspend_marks_state) {
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_RESIZED;
    e.window.data1 = 640;
    e.window.data2 = 576;
    gb_frontend().window.fullscreen_mode = 0;
    gb_frontend().window.scale = 3;
    handle_runtime_event_inner(&e, &ctx_);
    EXPECT_EQ(gb_frontend().window.windowed_width, 640);
    EXPECT_EQ(gb_frontend().window.windowed_height, 576);
    // The window would hold four times the picture, 640 x 576, but the result is 160 x 3 and 144 x
    // 3, so the scale decides here and not the reported size.
    EXPECT_EQ(gb_frontend().window.game_viewport[2], 480);  // without a window: the picture at the scale preset
    EXPECT_EQ(gb_frontend().window.game_viewport[3], 432);
    gb_frontend().window.scale = 5;
    SDL_zero(e);
    e.type = SDL_APP_WILLENTERBACKGROUND;
    handle_runtime_event_inner(&e, &ctx_);
    EXPECT_TRUE(gb_frontend().window.app_suspended);
    e.type = SDL_APP_DIDENTERFOREGROUND;
    handle_runtime_event_inner(&e, &ctx_);
    EXPECT_FALSE(gb_frontend().window.app_suspended);
    EXPECT_TRUE(gb_frontend().window.renderer_reset_pending);
    // Nothing here draws a frame that would deal with the request, so it is cleared by hand and
    // does not reach a later test.
    gb_frontend().window.renderer_reset_pending = false;
}

TEST(Injection, without_a_window_queues_nothing) {
    // Starts from an empty queue, so that an entry found at the end could only come from the three
    // calls. Each of them also has to report the refusal to its caller.
    gb_frontend().run.injected_events.clear();
    EXPECT_FALSE(gb_platform_inject_key("Return", -1));
    EXPECT_FALSE(gb_platform_inject_mouse(1, 2, 1, 1));
    EXPECT_FALSE(gb_platform_inject_text("a"));
    EXPECT_TRUE(gb_frontend().run.injected_events.empty());
}

TEST(Viewport, scaling_modes_place_the_picture) {
    struct Case {
        int32_t ww, wh, mode;
        int32_t x, y, w, h;
    };
    // Centring halves the difference, which is negative when the picture is larger than the
    // window: (100 - 160) / 2 = -30. For 1000 x 720 the fit takes the smaller ratio, 720 / 144 =
    // 5, and so 800 x 720. The fill takes the larger, 1000 / 160 = 6.25, and so a height of 900
    // that starts at (720 - 900) / 2 = -90.
    const Case cases[] = {
        {800, 720, 0, 0, 0, 800, 720},      // pixel perfect, exact
        {900, 720, 0, 50, 0, 800, 720},     // pixel perfect, centred
        {100, 90, 0, -30, -27, 160, 144},   // never below scale 1
        {1000, 720, 1, 100, 0, 800, 720},   // aspect fit
        {1000, 720, 2, 0, -90, 1000, 900},  // aspect fill overflows
        {1000, 720, 3, 0, 0, 1000, 720},    // stretch
        {0, 0, 3, 0, 0, 160, 144},          // no size: the picture's
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ww * 10 + c.mode);
        int32_t vp[4];
        compute_viewport(c.ww, c.wh, 160, 144, c.mode, vp);
        EXPECT_EQ(vp[0], c.x);
        EXPECT_EQ(vp[1], c.y);
        EXPECT_EQ(vp[2], c.w);
        EXPECT_EQ(vp[3], c.h);
    }
}

TEST(ColourConversion, palette_swaps_dmg_shades_and_matrices_correct) {
    struct Case {
        int32_t palette, correction;
        uint32_t in;
        uint8_t r, g, b, a;
    };
    // The input is 0xAARRGGBB and the output is read as bytes in the order red, green, blue,
    // alpha. The matrix weights are in 1/1024 and the result is rounded down: 255 x 860 / 1024 =
    // 214 and 255 x 92 / 1024 = 22. The palette replaces a shade only on an exact match, so a
    // colour one step away in blue passes unchanged.
    const Case cases[] = {
        {0, 0, 0x80123456u, 0x12, 0x34, 0x56, 0x80},  // plain: R and B trade places
        {1, 0, 0xFF73BD62u, 0x8B, 0x95, 0xA0, 0xFF},  // "Game Boy Pocket" replaces a DMG shade
        {1, 0, 0xFF73BD63u, 0x73, 0xBD, 0x63, 0xFF},  // any other colour passes
        {4, 0, 0xFF081010u, 0x33, 0x00, 0x00, 0xFF},  // darkest shade to amber's darkest
        {0, 1, 0xFFFFFFFFu, 255, 255, 255, 0xFF},     // "GBC" rows sum to 1024
        {0, 2, 0xFFFF0000u, 214, 22, 22, 0xFF},       // "GBA": 860, 92, 92 of red
        {0, 2, 0xFF0000FFu, 0, 63, 167, 0xFF},        // a negative weight clamps at 0
        {0, 7, 0xFF102030u, 0x10, 0x20, 0x30, 0xFF},  // unknown correction acts as off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        gb_frontend().settings.palette_idx = c.palette;
        gb_frontend().present.color_correction = c.correction;
        std::vector<uint32_t> out;
        convert_for_upload(&c.in, 1, 1, out);
        ASSERT_EQ(out.size(), 1u);
        uint8_t rgba[4];
        // Compared byte by byte in memory order, as the upload reads it, so the check does not
        // depend on how the bytes form a 32-bit number.
        std::memcpy(rgba, out.data(), 4);
        EXPECT_EQ(rgba[0], c.r);
        EXPECT_EQ(rgba[1], c.g);
        EXPECT_EQ(rgba[2], c.b);
        EXPECT_EQ(rgba[3], c.a);
    }
    gb_frontend().settings.palette_idx = 0;
    gb_frontend().present.color_correction = 0;
}

TEST(Presentation, null_pixels_do_nothing_and_frames_are_kept) {
    uint64_t presents = gb_frontend().present.present_count;
    render_frame_internal(nullptr, true);
    EXPECT_EQ(gb_frontend().present.present_count, presents);
    // Forgets any picture kept by an earlier test, so the one found below can only come from this
    // frame.
    clear_last_guest_picture();
    std::vector<uint32_t> picture(160 * 144, 0xFF112233u);
    render_frame_internal(picture.data(), true);
    EXPECT_EQ(gb_frontend().present.present_count, presents + 1);
    ASSERT_NE(last_guest_picture(), nullptr);
    // The last pixel is looked at because a picture kept only in part would still be right at its
    // beginning.
    EXPECT_EQ(last_guest_picture()[160 * 144 - 1], 0xFF112233u);
}

}  // namespace
