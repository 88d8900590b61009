// The audio unit as the rest of the machine reaches it: registers through
// the bus, time through the clock, the record through state snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runtime/apu.h"
#include "runtime/bus.h"
#include "runtime/clock.h"

namespace {

struct Machine {
    GBContext* ctx = gb_context_create(nullptr);
    ~Machine() { gb_context_destroy(ctx); }
};

TEST(ApuWiring, registers_reach_the_unit_through_the_bus) {
    Machine m;
    ASSERT_NE(m.ctx, nullptr);
    ASSERT_NE(m.ctx->apu, nullptr);
    // The boot program's chime leaves channel 1 on.
    EXPECT_EQ(gb_read8(m.ctx, 0xFF26), 0xF1);
    gb_write8(m.ctx, 0xFF12, 0xF0);
    gb_write8(m.ctx, 0xFF14, 0x80);
    EXPECT_EQ(gb_read8(m.ctx, 0xFF26), 0xF1);
    EXPECT_EQ(gb_read8(m.ctx, 0xFF11), 0xBF);
    gb_write8(m.ctx, 0xFF26, 0x00);
    EXPECT_EQ(gb_read8(m.ctx, 0xFF26), 0x70);
}

// Writing DIV when its sequencer bit is set clocks the frame sequencer once.
TEST(ApuWiring, div_write_through_the_bus_clocks_the_sequencer_once) {
    struct Row {
        uint16_t divider;
        int advances;
    };
    const Row rows[] = {{0x1000, 1}, {0x0FFC, 0}, {0xF000, 1}, {0xE000, 0}};
    for (const Row& row : rows) {
        Machine m;
        m.ctx->div_counter = row.divider;
        int before = m.ctx->apu->frame_seq_step;
        gb_write8(m.ctx, 0xFF04, 0x00);
        EXPECT_EQ((m.ctx->apu->frame_seq_step - before + 8) & 7, row.advances) << std::hex << row.divider;
        EXPECT_EQ(m.ctx->div_counter, 0);
    }
}

TEST(ApuWiring, clock_ticks_produce_samples_at_the_output_rate) {
    static std::vector<int16_t> left;
    left.clear();
    Machine m;
    GBPlatformCallbacks cb{};
    cb.on_audio_sample = [](GBContext*, int16_t l, int16_t) { left.push_back(l); };
    gb_set_platform_callbacks(m.ctx, &cb);
    gb_write8(m.ctx, 0xFF12, 0xF0);
    gb_write8(m.ctx, 0xFF14, 0x87);
    for (int i = 0; i < 4194304 / 4 / 10; ++i) gb_tick(m.ctx, 4);
    EXPECT_NEAR(double(left.size()), 4409.7, 1.5);
    int peak = 0;
    for (int16_t v : left) peak = std::max(peak, std::abs(int(v)));
    EXPECT_GT(peak, 1000);
}

// After a note is cut the high-pass filter decays towards a resting value
// (negative outputs settle where the decay step no longer moves them); the
// samples keep following the filter's recurrence all the way, and a run
// without a sample callback ends on the same values.
TEST(ApuWiring, output_after_a_cut_note_follows_the_filter_to_its_resting_value) {
    static std::vector<int16_t> left;
    left.clear();
    auto play = [](GBContext* ctx) {
        gb_write8(ctx, 0xFF12, 0xF0);
        gb_write8(ctx, 0xFF14, 0x87);
        for (int i = 0; i < 20000; ++i) gb_tick(ctx, 4);
        gb_write8(ctx, 0xFF12, 0x00);  // DAC off: the channel stops, its input drops to 0
        for (int i = 0; i < 200000; ++i) gb_tick(ctx, 4);
    };
    Machine heard, silent;
    GBPlatformCallbacks cb{};
    cb.on_audio_sample = [](GBContext*, int16_t l, int16_t) { left.push_back(l); };
    gb_set_platform_callbacks(heard.ctx, &cb);
    play(heard.ctx);
    play(silent.ctx);

    // Where the cut shows: the first sample after which the input is zero
    // for good is the last one that breaks the recurrence.
    size_t from = left.size();
    while (from > 1 && left[from - 1] == int16_t((int64_t(left[from - 2]) * 255) >> 8)) --from;
    ASSERT_GT(left.size(), from + 5000) << "the decay never reached a steady recurrence";
    const int16_t rest = left.back();
    EXPECT_EQ(int16_t((int64_t(rest) * 255) >> 8), rest) << "the last sample is a resting value";
    EXPECT_LT(rest, 0) << "this note leaves the filter resting below zero";
    int16_t l = 0, r = 0, sl = 0, sr = 0;
    gb_audio_get_samples(heard.ctx->apu, &l, &r);
    gb_audio_get_samples(silent.ctx->apu, &sl, &sr);
    EXPECT_EQ(l, rest);
    EXPECT_EQ(sl, l);
    EXPECT_EQ(sr, r);
}

}  // namespace
