// The audio unit as the rest of the machine reaches it: registers through
// the bus, time through the clock, the record through state snapshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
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

// What the sinks of the batch tests were handed, by machine.
struct Heard {
    std::vector<int16_t> frames;        // interleaved, as handed over
    std::vector<uint32_t> batches;      // the size of each batch
    uint32_t one_by_one = 0;            // samples the slot's own sink was called with
};
std::map<const GBContext*, Heard>& heard() {
    static std::map<const GBContext*, Heard> table;
    return table;
}
void one_sample(GBContext* c, int16_t l, int16_t r) {
    heard()[c].frames.push_back(l);
    heard()[c].frames.push_back(r);
    ++heard()[c].one_by_one;
}
void other_sample(GBContext* c, int16_t l, int16_t r) { one_sample(c, l, r); }
void batch_of(GBContext* c, const int16_t* frames, uint32_t count) {
    heard()[c].frames.insert(heard()[c].frames.end(), frames, frames + size_t(count) * 2);
    heard()[c].batches.push_back(count);
}

// A square note that sweeps, noise beside it, the pan and volume changed on
// the way: `slices` runs of `ticks` 4-cycle ticks, the sound flushed after
// each as the frame loop does.
void play_changing_sound(GBContext* ctx, int slices, int ticks) {
    gb_write8(ctx, 0xFF10, 0x26);
    gb_write8(ctx, 0xFF12, 0xF3);
    gb_write8(ctx, 0xFF14, 0x86);
    gb_write8(ctx, 0xFF21, 0xF2);
    gb_write8(ctx, 0xFF22, 0x61);
    gb_write8(ctx, 0xFF23, 0x80);
    for (int s = 0; s < slices; ++s) {
        if (s == slices / 2) {
            gb_write8(ctx, 0xFF25, 0x5A);
            gb_write8(ctx, 0xFF24, 0x35);
        }
        for (int i = 0; i < ticks; ++i) gb_tick(ctx, 4);
        gb_audio_flush(ctx);
    }
}

// The sink's batch form gets every sample the sink would have, in the same
// order, in batches no larger than the machine's buffer: a slice of a
// frame's length hands one batch over at its end, a longer one also each
// time the buffer fills.
TEST(ApuBatch, batches_carry_the_samples_the_sink_would_get_one_by_one) {
    struct Row {
        int slices, ticks;
    };
    const Row rows[] = {{12, 70224 / 4}, {3, 300000 / 4}};
    for (const Row& row : rows) {
        Machine single, batched;
        heard().clear();
        GBPlatformCallbacks cb{};
        cb.on_audio_sample = one_sample;
        gb_set_platform_callbacks(single.ctx, &cb);
        gb_set_platform_callbacks(batched.ctx, &cb);
        gb_audio_set_batch_sink(batched.ctx, one_sample, batch_of);
        play_changing_sound(single.ctx, row.slices, row.ticks);
        play_changing_sound(batched.ctx, row.slices, row.ticks);
        const Heard& one = heard()[single.ctx];
        const Heard& whole = heard()[batched.ctx];
        ASSERT_GT(one.frames.size(), 2u * 4000);
        EXPECT_EQ(whole.frames, one.frames) << row.ticks << " ticks a slice";
        EXPECT_EQ(whole.one_by_one, 0u) << "the sink itself was called beside its batch form";
        uint32_t full = 0;
        for (uint32_t n : whole.batches) {
            EXPECT_LE(n, uint32_t(GB_AUDIO_BATCH_FRAMES));
            full += n == GB_AUDIO_BATCH_FRAMES;
        }
        if (row.ticks * 4 < 1024 * 95) {
            EXPECT_EQ(whole.batches.size(), size_t(row.slices)) << "one batch a slice";
            EXPECT_EQ(full, 0u);
        } else {
            EXPECT_GT(full, 0u) << "a long slice never handed a full buffer over";
        }
        EXPECT_EQ(batched.ctx->audio_batch.count, 0u) << "frames left waiting after the flush";
    }
}

// The slot decides per step: its batch form's sink collects, any other sink
// is called at once, none drops them. Frames collected before the slot
// changed still go to the form they were collected for, and naming another
// form hands the waiting ones over first.
TEST(ApuBatch, the_slot_decides_where_each_step_goes_and_waiting_frames_stay_their_sinks) {
    Machine m;
    heard().clear();
    gb_audio_set_batch_sink(m.ctx, one_sample, batch_of);
    gb_write8(m.ctx, 0xFF12, 0xF0);
    gb_write8(m.ctx, 0xFF14, 0x87);
    auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) gb_tick(m.ctx, 4);
    };
    Heard& h = heard()[m.ctx];
    m.ctx->callbacks.on_audio_sample = one_sample;
    run(2000);  // about 85 samples, collected
    const uint32_t waiting = m.ctx->audio_batch.count;
    EXPECT_GT(waiting, 50u);
    EXPECT_TRUE(h.frames.empty());
    m.ctx->callbacks.on_audio_sample = other_sample;
    run(2000);
    EXPECT_GT(h.one_by_one, 50u) << "another sink waits for nothing";
    EXPECT_EQ(m.ctx->audio_batch.count, waiting) << "another sink's samples went into the buffer";
    const std::vector<int16_t> others = h.frames;
    m.ctx->callbacks.on_audio_sample = nullptr;
    run(2000);
    EXPECT_EQ(m.ctx->audio_batch.count, waiting);
    EXPECT_EQ(h.frames, others);
    gb_audio_flush(m.ctx);
    ASSERT_EQ(h.batches.size(), 1u);
    EXPECT_EQ(h.batches[0], waiting) << "the waiting frames went to their own form";
    m.ctx->callbacks.on_audio_sample = one_sample;
    run(2000);
    const uint32_t again = m.ctx->audio_batch.count;
    gb_audio_set_batch_sink(m.ctx, other_sample, batch_of);
    ASSERT_EQ(h.batches.size(), 2u);
    EXPECT_EQ(h.batches[1], again);
    EXPECT_EQ(m.ctx->audio_batch.count, 0u);
    run(2000);
    EXPECT_EQ(m.ctx->audio_batch.count, 0u) << "a sink without its form collects";
}

}  // namespace
