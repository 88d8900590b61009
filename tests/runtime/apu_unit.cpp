// Register behaviour, channels, frame sequencer and mixer of the audio unit.
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/state.h"
#include "tests/runtime/apu_fixture.h"

namespace {

TEST(ApuRecord, layout_is_the_192_byte_state_format) {
    EXPECT_EQ(gb_audio_state_size(), 192u);
    EXPECT_EQ(offsetof(GBApu, ch1_length), 8u);
    EXPECT_EQ(offsetof(GBApu, sweep_shadow), 32u);
    EXPECT_EQ(offsetof(GBApu, nr21), 44u);
    EXPECT_EQ(offsetof(GBApu, nr30), 80u);
    EXPECT_EQ(offsetof(GBApu, ch3_enabled), 109u);
    EXPECT_EQ(offsetof(GBApu, nr41), 120u);
    EXPECT_EQ(offsetof(GBApu, ch4_timer), 144u);
    EXPECT_EQ(offsetof(GBApu, powered_cycles), 160u);
    EXPECT_EQ(offsetof(GBApu, hp_out_right), 184u);
}

TEST(ApuRegisters, reset_gives_post_boot_values_and_nr52_reports_no_channel) {
    ApuRig rig;
    struct Row {
        uint16_t addr;
        int expected;
    };
    const Row rows[] = {
        {0xFF10, 0x80}, {0xFF11, 0xBF}, {0xFF12, 0xF3}, {0xFF13, 0xFF}, {0xFF14, 0xBF}, {0xFF15, 0xFF},
        {0xFF16, 0x3F}, {0xFF17, 0x00}, {0xFF18, 0xFF}, {0xFF19, 0xBF}, {0xFF1A, 0x7F}, {0xFF1B, 0xFF},
        {0xFF1C, 0x9F}, {0xFF1D, 0xFF}, {0xFF1E, 0xBF}, {0xFF1F, 0xFF}, {0xFF20, 0xFF}, {0xFF21, 0x00},
        {0xFF22, 0x00}, {0xFF23, 0xBF}, {0xFF24, 0x77}, {0xFF25, 0xF3}, {0xFF26, 0xF0}, {0xFF27, 0xFF},
        {0xFF2F, 0xFF}, {0xFF30, 0x00}, {0xFF3F, 0x00},
    };
    for (const Row& row : rows) EXPECT_EQ(rig.r(row.addr), row.expected) << std::hex << row.addr;
    EXPECT_EQ(rig.apu()->nr52, 0xF1);
    EXPECT_EQ(rig.apu()->frame_seq_step, 7);
    EXPECT_EQ(rig.apu()->reset_marker, 95);
}

TEST(ApuRegisters, reads_or_in_the_write_only_bits) {
    ApuRig rig;
    struct Row {
        uint16_t addr;
        uint8_t value;
        int expected;
    };
    const Row rows[] = {
        {0xFF10, 0x00, 0x80}, {0xFF11, 0x80, 0xBF}, {0xFF13, 0x12, 0xFF}, {0xFF14, 0x40, 0xFF},
        {0xFF16, 0xC5, 0xFF}, {0xFF17, 0x5A, 0x5A}, {0xFF1A, 0x00, 0x7F}, {0xFF1B, 0x10, 0xFF},
        {0xFF1C, 0x40, 0xDF}, {0xFF20, 0x22, 0xFF}, {0xFF22, 0x37, 0x37}, {0xFF23, 0x00, 0xBF},
        {0xFF24, 0x35, 0x35}, {0xFF25, 0x9C, 0x9C}, {0xFF15, 0x55, 0xFF}, {0xFF2A, 0x55, 0xFF},
    };
    for (const Row& row : rows) {
        rig.w(row.addr, row.value);
        EXPECT_EQ(rig.r(row.addr), row.expected) << std::hex << row.addr;
    }
}

TEST(ApuRegisters, nr52_reports_each_running_channel) {
    struct Row {
        const char* name;
        uint8_t channels;  // bit n: trigger channel n+1
        int expected;
    };
    const Row rows[] = {
        {"none", 0x0, 0xF0}, {"ch1", 0x1, 0xF1}, {"ch2", 0x2, 0xF2},
        {"ch3", 0x4, 0xF4},  {"ch4", 0x8, 0xF8}, {"all", 0xF, 0xFF},
    };
    for (const Row& row : rows) {
        ApuRig rig;
        rig.w(0xFF12, 0xF0);
        rig.w(0xFF17, 0xF0);
        rig.w(0xFF1A, 0x80);
        rig.w(0xFF21, 0xF0);
        if (row.channels & 1) rig.w(0xFF14, 0x80);
        if (row.channels & 2) rig.w(0xFF19, 0x80);
        if (row.channels & 4) rig.w(0xFF1E, 0x80);
        if (row.channels & 8) rig.w(0xFF23, 0x80);
        EXPECT_EQ(rig.r(0xFF26), row.expected) << row.name;
    }
}

// Trigger and length: each row programs one channel, triggers it and counts
// length clocks of the frame sequencer.
TEST(ApuChannels, trigger_and_length_counter) {
    struct Row {
        const char* name;
        uint16_t dac_reg;
        uint8_t dac;
        uint16_t len_reg;
        uint8_t len;
        uint16_t trig_reg;
        uint8_t trig;
        int channel_bit;
        bool on_after_trigger;
        int clocks_still_on;  // length clocks after which it is still on (-1: skip)
        int clocks_off;       // length clocks after which it is off (-1: never within 300)
    };
    const Row rows[] = {
        {"ch1 length 2", 0xFF12, 0xF0, 0xFF11, 0x3E, 0xFF14, 0xC0, 1, true, 1, 2},
        {"ch2 length 64", 0xFF17, 0xF0, 0xFF16, 0x00, 0xFF19, 0xC0, 2, true, 63, 64},
        {"ch3 length 1", 0xFF1A, 0x80, 0xFF1B, 0xFF, 0xFF1E, 0xC0, 4, true, 0, 1},
        {"ch3 length 256", 0xFF1A, 0x80, 0xFF1B, 0x00, 0xFF1E, 0xC0, 4, true, 255, 256},
        {"ch4 length 1", 0xFF21, 0xF0, 0xFF20, 0x3F, 0xFF23, 0xC0, 8, true, 0, 1},
        {"length disabled", 0xFF12, 0xF0, 0xFF11, 0x3F, 0xFF14, 0x80, 1, true, 300, -1},
        {"ch1 DAC off", 0xFF12, 0x07, 0xFF11, 0x00, 0xFF14, 0x80, 1, false, -1, 0},
        {"ch3 DAC off", 0xFF1A, 0x00, 0xFF1B, 0x00, 0xFF1E, 0x80, 4, false, -1, 0},
        {"ch4 DAC off", 0xFF21, 0x00, 0xFF20, 0x00, 0xFF23, 0x80, 8, false, -1, 0},
    };
    for (const Row& row : rows) {
        for (int clocks : {row.clocks_still_on, row.clocks_off}) {
            if (clocks < 0) continue;
            ApuRig rig;
            rig.w(row.dac_reg, row.dac);
            rig.w(row.len_reg, row.len);
            rig.w(row.trig_reg, row.trig);
            EXPECT_EQ((rig.r(0xFF26) & row.channel_bit) != 0, row.on_after_trigger) << row.name;
            if (clocks > 0) rig.length_clocks(clocks);
            bool expect_on = clocks == row.clocks_still_on;
            EXPECT_EQ((rig.r(0xFF26) & row.channel_bit) != 0, expect_on) << row.name << " after " << clocks;
        }
    }
}

// The reload is the full length, less the clock it costs when it lands
// right after a length clock with the length enabled.
TEST(ApuChannels, retrigger_after_length_ran_out_reloads_full_length) {
    for (const int later_steps : {0, 1}) {
        ApuRig rig;
        rig.w(0xFF12, 0xF0);
        rig.w(0xFF11, 0x3F);  // length 1
        rig.w(0xFF14, 0xC0);
        rig.length_clocks(1);
        ASSERT_EQ(rig.r(0xFF26) & 1, 0);
        EXPECT_EQ(rig.apu()->ch1_length, 0);
        rig.sequencer(later_steps);
        rig.w(0xFF14, 0xC0);
        EXPECT_EQ(rig.apu()->ch1_length, later_steps ? 64 : 63);
        EXPECT_EQ(rig.r(0xFF26) & 1, 1);
    }
}

TEST(ApuChannels, writing_a_dac_off_envelope_stops_a_playing_channel) {
    ApuRig rig;
    rig.w(0xFF12, 0xF0);
    rig.w(0xFF14, 0x80);
    ASSERT_EQ(rig.r(0xFF26) & 1, 1);
    rig.w(0xFF12, 0x08);  // still on: volume 0 but rising
    EXPECT_EQ(rig.r(0xFF26) & 1, 1);
    rig.w(0xFF12, 0x07);
    EXPECT_EQ(rig.r(0xFF26) & 1, 0);
}

// Sweep overflow is checked when the channel is triggered.
TEST(ApuSweep, overflow_on_trigger) {
    struct Row {
        uint8_t nr10;
        uint16_t freq;
        bool on;
    };
    const Row rows[] = {
        {0x11, 0x7FF, false},  // shift 1, add: 0x7FF + 0x3FF overflows
        {0x01, 0x7FF, false},  // period 0 still checks
        {0x19, 0x7FF, true},   // subtracting never overflows
        {0x10, 0x7FF, true},   // shift 0: no check
        {0x11, 0x555, true},   // 0x555 + 0x2AA = 0x7FF
        {0x11, 0x556, false},  // 0x556 + 0x2AB = 0x801
        {0x17, 0x7F0, true},   // shift 7: 0x7F0 + 0x0F = 0x7FF
    };
    for (const Row& row : rows) {
        ApuRig rig;
        rig.w(0xFF10, row.nr10);
        rig.w(0xFF12, 0xF0);
        rig.w(0xFF13, uint8_t(row.freq & 0xFF));
        rig.w(0xFF14, uint8_t(0x80 | (row.freq >> 8)));
        EXPECT_EQ((rig.r(0xFF26) & 1) != 0, row.on) << std::hex << int(row.nr10) << " " << row.freq;
    }
}

TEST(ApuSweep, sweep_clock_writes_the_new_frequency_then_overflow_check_silences) {
    ApuRig rig;
    rig.w(0xFF10, 0x11);  // period 1, add, shift 1
    rig.w(0xFF12, 0xF0);
    rig.w(0xFF13, 0x00);
    rig.w(0xFF14, 0x84);  // 0x400
    ASSERT_EQ(rig.r(0xFF26) & 1, 1);
    rig.sequencer(3);  // steps 0, 1, 2: the sweep clocks at step 2
    EXPECT_EQ(rig.apu()->sweep_shadow, 0x600);
    EXPECT_EQ(rig.apu()->nr13, 0x00);
    EXPECT_EQ(rig.apu()->nr14 & 7, 6);
    // The second check (0x600 + 0x300) already overflows.
    EXPECT_EQ(rig.r(0xFF26) & 1, 0);
}

// A calculation that subtracted arms a trap: clearing the negate bit
// afterwards turns channel 1 off. Additions and an unused negate do not.
TEST(ApuSweep, clearing_negate_after_a_subtraction_ends_channel_1) {
    const struct {
        const char* name;
        uint8_t nr10_at_trigger, nr10_after;
        bool on;
    } rows[] = {
        {"subtracted, then cleared", 0x19, 0x11, false},
        {"subtracted, negate kept", 0x19, 0x1A, true},
        {"added, then negate set and cleared", 0x11, 0x11, true},
        {"shift 0: no calculation at trigger", 0x18, 0x10, true},
    };
    for (const auto& row : rows) {
        ApuRig rig;
        rig.w(0xFF10, row.nr10_at_trigger);
        rig.w(0xFF12, 0xF0);
        rig.w(0xFF13, 0x00);
        rig.w(0xFF14, 0x84);
        ASSERT_EQ(rig.r(0xFF26) & 1, 1) << row.name;
        if (row.nr10_after == 0x11 && row.nr10_at_trigger == 0x11) rig.w(0xFF10, 0x19);
        rig.w(0xFF10, row.nr10_after);
        EXPECT_EQ((rig.r(0xFF26) & 1) != 0, row.on) << row.name;
    }
}

// Enabling a length, or triggering with an empty one and length on, in the
// half of the sequencer period right after a length clock costs one clock
// more; in the other half nothing changes.
TEST(ApuChannels, length_enabled_right_after_a_length_clock_is_clocked_once_more) {
    const struct {
        const char* name;
        int steps;        // sequencer advances from power-on (step 7) before the writes
        uint8_t nr11;     // length load
        uint8_t nr14;     // the enabling write
        int length_after;
        bool on;
    } rows[] = {
        {"after a length step", 1, 0x3E, 0x40, 1, true},
        {"before a length step", 2, 0x3E, 0x40, 2, true},
        {"a length of 1 runs out at once", 1, 0x3F, 0x40, 0, false},
        {"with a trigger the channel stays on, reloaded less one", 1, 0x3F, 0xC0, 63, true},
        {"trigger of an empty length after a length step", 1, 0x00, 0xC0, 63, true},
        {"trigger of an empty length before one", 2, 0x00, 0xC0, 64, true},
    };
    for (const auto& row : rows) {
        ApuRig rig;
        rig.sequencer(row.steps);
        rig.w(0xFF12, 0xF0);
        rig.w(0xFF11, row.nr11);
        rig.w(0xFF14, 0x80);  // running, length off
        if (row.nr11 == 0x00) rig.apu()->ch1_length = 0;
        rig.w(0xFF14, row.nr14);
        EXPECT_EQ(rig.apu()->ch1_length, row.length_after) << row.name;
        EXPECT_EQ((rig.r(0xFF26) & 1) != 0, row.on) << row.name;
    }
}

// The noise channel in 7-bit mode repeats its output every 127 clocks; the
// 15-bit mode does not.
TEST(ApuNoise, seven_bit_mode_repeats_every_127_clocks) {
    for (bool short_mode : {true, false}) {
        ApuRig rig;
        rig.w(0xFF21, 0xF0);
        rig.w(0xFF22, short_mode ? 0x08 : 0x00);  // divisor 8, shift 0: one clock per 8 dots
        rig.w(0xFF23, 0x80);
        std::vector<int> bits;
        for (int i = 0; i < 600; ++i) {
            gb_audio_step(rig.ctx.get(), 8);
            bits.push_back(rig.apu()->lfsr & 1);
        }
        bool repeats_127 = true;
        for (int i = 0; i + 127 < 600; ++i) repeats_127 = repeats_127 && bits[i] == bits[i + 127];
        EXPECT_EQ(repeats_127, short_mode);
        if (short_mode) {
            int ones = 0;
            for (int i = 100; i < 227; ++i) ones += bits[i];
            EXPECT_EQ(ones, 64);  // a maximal 7-bit sequence: 64 ones in 127
        }
    }
}

TEST(ApuNoise, trigger_reloads_the_shift_register_and_period_follows_nr43) {
    ApuRig rig;
    rig.w(0xFF21, 0xF0);
    rig.w(0xFF22, 0x25);  // divisor 80, shift 2: 320 dots
    rig.w(0xFF23, 0x80);
    EXPECT_EQ(rig.apu()->lfsr, 0x7FFF);
    gb_audio_step(rig.ctx.get(), 319);
    EXPECT_EQ(rig.apu()->lfsr, 0x7FFF);
    gb_audio_step(rig.ctx.get(), 1);
    EXPECT_EQ(rig.apu()->lfsr, 0x3FFF);  // 1 ^ 1 = 0 shifted into bit 14
    EXPECT_EQ(rig.apu()->ch4_timer, 0);
}

// While channel 3 plays, any wave address reaches the byte it last read
// (sample 1 first, 6 dots after the trigger's period): always on the CGB,
// only in the 2 dots after the read on the DMG, which otherwise reads 0xFF
// and drops writes.
TEST(ApuWave, wave_ram_belongs_to_the_channel_while_it_plays) {
    struct Row {
        uint32_t dots;  // dots since the trigger
        uint16_t addr;
        int cgb, dmg;
    };
    const Row rows[] = {
        {0, 0xFF3F, 0x00, 0xFF},         {127, 0xFF30, 0x00, 0xFF},       {134, 0xFF31, 0x00, 0x00},
        {135, 0xFF31, 0x00, 0x00},       {136, 0xFF31, 0x00, 0xFF},       {262, 0xFF30, 0x11, 0x11},
        {390, 0xFF3C, 0x11, 0x11},       {400, 0xFF3C, 0x11, 0xFF},       {518, 0xFF30, 0x22, 0x22},
        {128 * 31 + 6, 0xFF30, 0xFF, 0xFF}, {128 * 32 + 6, 0xFF39, 0x00, 0x00},
    };
    for (const bool cgb : {true, false}) {
        SCOPED_TRACE(cgb ? "CGB" : "DMG");
        ApuRig rig;
        rig.ctx->config.model = cgb ? 1 : 0;
        for (int i = 0; i < 16; ++i) rig.w(uint16_t(0xFF30 + i), uint8_t(i * 0x11));
        EXPECT_EQ(rig.r(0xFF35), 0x55);
        rig.w(0xFF1A, 0x80);
        rig.w(0xFF1D, 0xC0);
        rig.w(0xFF1E, 0x87);  // 0x7C0: 128 dots per sample
        uint32_t at = 0;
        for (const Row& row : rows) {
            gb_audio_step(rig.ctx.get(), row.dots - at);
            at = row.dots;
            EXPECT_EQ(rig.r(row.addr), cgb ? row.cgb : row.dmg) << "after " << row.dots;
        }
        gb_audio_step(rig.ctx.get(), 10);
        rig.w(0xFF34, 0xAB);  // to byte 0 on the CGB; dropped off the read cycle on the DMG
        rig.w(0xFF1A, 0x00);  // DAC off stops the channel and frees the RAM
        EXPECT_EQ(rig.r(0xFF30), cgb ? 0xAB : 0x00);
        EXPECT_EQ(rig.r(0xFF34), 0x44);
        rig.w(0xFF30, 0xCD);
        EXPECT_EQ(rig.r(0xFF30), 0xCD);
        EXPECT_EQ(rig.r(0xFF31), 0x11);
    }
}

// Retriggering the DMG's wave channel just as it reads a sample corrupts
// the first bytes of wave RAM with the ones it was reading.
TEST(ApuWave, dmg_retrigger_on_the_read_cycle_corrupts_wave_ram) {
    struct Row {
        const char* name;
        uint32_t samples;  // samples read before the retrigger (the next is due)
        uint8_t first4[4];
    };
    const Row rows[] = {
        {"next sample in byte 1", 2, {0x11, 0x11, 0x22, 0x33}},
        {"next sample in byte 5", 9, {0x44, 0x55, 0x66, 0x77}},
    };
    for (const Row& row : rows) {
        ApuRig rig;
        for (int i = 0; i < 16; ++i) rig.w(uint16_t(0xFF30 + i), uint8_t(i * 0x11));
        rig.w(0xFF1A, 0x80);
        rig.w(0xFF1D, 0xC0);
        rig.w(0xFF1E, 0x87);
        // The last of `samples` reads, then up to 2 dots before the next.
        gb_audio_step(rig.ctx.get(), 134 + 128 * (row.samples - 1) + 126);
        rig.w(0xFF1E, 0x87);
        rig.w(0xFF1A, 0x00);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(rig.r(uint16_t(0xFF30 + i)), row.first4[i]) << row.name << " byte " << i;
    }
}

TEST(ApuPower, power_off_clears_registers_and_ignores_writes_until_on) {
    ApuRig rig;
    for (int i = 0; i < 16; ++i) rig.w(uint16_t(0xFF30 + i), 0x5A);
    rig.w(0xFF12, 0xF0);
    rig.w(0xFF14, 0x80);
    rig.w(0xFF24, 0x35);
    rig.w(0xFF25, 0x99);
    rig.run(20000);
    ASSERT_FALSE(rig.samples.empty());
    rig.w(0xFF26, 0x00);
    const GBApu* a = rig.apu();
    // Everything but wave RAM and (on this DMG) the length counters.
    for (int i = 0; i < 148; ++i) {
        if ((i >= 85 && i < 101) || i == offsetof(GBApu, ch1_length)) continue;
        ASSERT_EQ(reinterpret_cast<const uint8_t*>(a)[i], 0) << "offset " << i;
    }
    EXPECT_EQ(a->nr50, 0);
    EXPECT_EQ(a->nr51, 0);
    EXPECT_EQ(a->powered_cycles, 0);
    EXPECT_EQ(a->sample_phase, 0u);
    EXPECT_EQ(a->frame_seq_step, 7);
    EXPECT_EQ(rig.r(0xFF26), 0x70);
    EXPECT_EQ(rig.r(0xFF11), 0x3F);
    EXPECT_EQ(rig.r(0xFF30), 0x5A);

    rig.w(0xFF12, 0xF0);
    rig.w(0xFF24, 0x77);
    EXPECT_EQ(rig.r(0xFF12), 0x00);
    EXPECT_EQ(rig.r(0xFF24), 0x00);
    rig.w(0xFF32, 0x12);  // wave RAM stays writable
    EXPECT_EQ(rig.r(0xFF32), 0x12);

    size_t before = rig.samples.size();
    rig.run(20000);
    EXPECT_EQ(rig.samples.size(), before);  // no samples while off
    EXPECT_EQ(a->powered_cycles, 0);

    rig.w(0xFF26, 0x80);
    EXPECT_EQ(rig.r(0xFF26), 0xF0);
    rig.w(0xFF12, 0xF0);
    EXPECT_EQ(rig.r(0xFF12), 0xF0);
    rig.run(1000);
    EXPECT_GT(rig.samples.size(), before);
}

// Power-off keeps wave RAM on both models; the DMG also keeps its length
// counters and takes length writes while off, the CGB clears and ignores.
TEST(ApuPower, length_counters_survive_power_off_on_the_dmg_only) {
    for (const bool cgb : {false, true}) {
        SCOPED_TRACE(cgb ? "CGB" : "DMG");
        ApuRig rig;
        rig.ctx->config.model = cgb ? 1 : 0;
        rig.w(0xFF11, 0x30);  // length 16
        rig.w(0xFF1B, 0xF0);  // length 16
        rig.w(0xFF3A, 0x77);
        rig.w(0xFF26, 0x00);
        EXPECT_EQ(rig.apu()->ch1_length, cgb ? 0 : 16);
        EXPECT_EQ(rig.apu()->ch3_length, cgb ? 0 : 16);
        rig.w(0xFF20, 0x3C);  // length 4, written while off
        EXPECT_EQ(rig.apu()->ch4_length, cgb ? 0 : 4);
        EXPECT_EQ(rig.r(0xFF20), 0xFF);
        EXPECT_EQ(rig.r(0xFF3A), 0x77);
        rig.w(0xFF26, 0x80);
        EXPECT_EQ(rig.apu()->ch4_length, cgb ? 0 : 4);
    }
}

// Powered on while the sequencer's divider bit is high, the bit's next fall
// is no step: the first length clock comes one period later.
TEST(ApuPower, power_on_with_the_divider_bit_high_skips_the_first_step) {
    for (const uint16_t div : {uint16_t(0x0000), uint16_t(0x1000)}) {
        ApuRig rig;
        rig.w(0xFF26, 0x00);
        rig.ctx->div_counter = div;
        rig.w(0xFF26, 0x80);
        rig.sequencer(1);
        EXPECT_EQ(rig.apu()->frame_seq_step, div ? 7 : 0) << std::hex << div;
        rig.sequencer(1);
        EXPECT_EQ(rig.apu()->frame_seq_step, div ? 0 : 1) << std::hex << div;
    }
}

// A DIV write clocks the frame sequencer only on the falling edge of its
// divider bit: at most once, never once per 8,192 the divider had counted.
TEST(ApuFrameSequencer, div_write_advances_at_most_once) {
    struct Row {
        uint16_t old_div;
        bool double_speed;
        int advances;
    };
    const Row rows[] = {
        {0x0000, false, 0}, {0x0FFF, false, 0}, {0x1000, false, 1}, {0x1FFF, false, 1},
        {0x2000, false, 0}, {0xF000, false, 1}, {0xEFFF, false, 0}, {0x1000, true, 0},
        {0x2000, true, 1},  {0x3FFF, true, 1},  {0xC000, true, 0},
    };
    for (const Row& row : rows) {
        ApuRig rig;
        gb_audio_div_reset(rig.apu(), row.old_div, row.double_speed);
        EXPECT_EQ((rig.apu()->frame_seq_step + 1) & 7, row.advances)
            << std::hex << row.old_div << " double " << row.double_speed;
    }
}

TEST(ApuFrameSequencer, divider_ticks_advance_once_per_falling_edge) {
    struct Row {
        uint16_t from, to;
        bool double_speed;
        int advances;
    };
    const Row rows[] = {
        {0x1FFC, 0x2000, false, 1}, {0x2000, 0x2004, false, 0}, {0x0000, 0x4000, false, 2},
        {0xFFFC, 0x0000, false, 1}, {0x1FFC, 0x2000, true, 0},  {0x3FFC, 0x4000, true, 1},
        {0x1234, 0x1234, false, 0},
    };
    for (const Row& row : rows) {
        ApuRig rig;
        gb_audio_div_tick(rig.apu(), row.from, row.to, row.double_speed);
        EXPECT_EQ((rig.apu()->frame_seq_step + 1) & 7, row.advances) << std::hex << row.from << "->" << row.to;
    }
    ApuRig off;
    off.w(0xFF26, 0x00);
    off.w(0xFF26, 0x80);
    off.w(0xFF26, 0x00);
    gb_audio_div_tick(off.apu(), 0x1FFC, 0x2000, 0);
    EXPECT_EQ(off.apu()->frame_seq_step, 7);  // stopped while powered off
}

TEST(ApuEnvelope, step_envelope_cases) {
    struct Row {
        int32_t timer, volume;
        uint8_t nrx2;
        int32_t timer_after, volume_after;
    };
    const Row rows[] = {
        {0, 5, 0x0B, 0, 5},   {3, 5, 0x0B, 2, 5},  {1, 5, 0x0B, 3, 6},  {1, 15, 0x0B, 3, 15},
        {1, 5, 0x03, 3, 4},   {1, 0, 0x03, 3, 0},  {1, 5, 0x08, 8, 5},  {-2, 5, 0x0B, -2, 5},
    };
    for (const Row& row : rows) {
        int32_t t = row.timer, v = row.volume;
        step_envelope(&t, &v, row.nrx2);
        EXPECT_EQ(t, row.timer_after);
        EXPECT_EQ(v, row.volume_after);
    }
}

// A channel's DAC is powered by NRx2 & 0xF8: volume 0 with a rising envelope
// sounds once the envelope has climbed.
TEST(ApuEnvelope, rising_envelope_from_volume_zero_is_heard) {
    ApuRig rig;
    rig.w(0xFF25, 0x11);
    rig.w(0xFF11, 0x80);
    rig.w(0xFF12, 0x09);  // volume 0, rising, period 1
    rig.w(0xFF13, 0x00);
    rig.w(0xFF14, 0x87);
    ASSERT_EQ(rig.r(0xFF26) & 1, 1);
    rig.run(8192 * 7);  // up to the first envelope clock (step 7)
    EXPECT_EQ(rig.apu()->ch1_volume, 0);
    for (const auto& s : rig.samples) ASSERT_EQ(s.first, 0);
    rig.samples.clear();
    rig.run(8192 * 9);
    EXPECT_GE(rig.apu()->ch1_volume, 1);
    int peak = 0;
    for (const auto& s : rig.samples) peak = std::max(peak, std::abs(int(s.first)));
    EXPECT_GT(peak, 0);
}

TEST(ApuEnvelope, dac_threshold_table) {
    struct Row {
        uint8_t nrx2;
        bool on;
    };
    const Row rows[] = {{0x00, false}, {0x07, false}, {0x08, true}, {0x0F, true}, {0x10, true}, {0xF7, true}};
    for (const Row& row : rows) {
        for (uint16_t base : {uint16_t(0xFF11), uint16_t(0xFF16), uint16_t(0xFF20)}) {
            ApuRig rig;
            rig.w(uint16_t(base + 1), row.nrx2);
            rig.w(uint16_t(base + 3), 0x80);
            int bit = base == 0xFF11 ? 1 : base == 0xFF16 ? 2 : 8;
            EXPECT_EQ((rig.r(0xFF26) & bit) != 0, row.on) << std::hex << int(row.nrx2) << " " << base;
        }
    }
}

TEST(ApuMixer, sample_clock_runs_timers_first_and_keeps_the_fraction) {
    ApuRig rig;
    rig.w(0xFF12, 0xF0);
    rig.w(0xFF11, 0xC0);  // duty 3: position 0 low, 1 high
    rig.w(0xFF13, 0xD0);
    rig.w(0xFF14, 0x87);  // 0x7D0: 48 * 4 = 192 dots per step
    gb_audio_step(rig.ctx.get(), 191);
    ASSERT_EQ(rig.samples.size(), 2u);
    EXPECT_EQ(rig.apu()->sample_phase, 50456u);
    EXPECT_EQ(rig.apu()->ch1_duty_pos, 0);
    EXPECT_EQ(rig.samples[0], rig.samples[1]);  // nothing audible yet at position 0
    gb_audio_step(rig.ctx.get(), 1);
    EXPECT_EQ(rig.apu()->ch1_duty_pos, 1);
    EXPECT_EQ(rig.apu()->powered_cycles, 192);
}

TEST(ApuMixer, dc_level_decays_towards_zero) {
    ApuRig rig;
    rig.w(0xFF24, 0x77);
    rig.w(0xFF25, 0x44);  // channel 3 to both sides
    for (int i = 0; i < 16; ++i) rig.w(uint16_t(0xFF30 + i), 0xFF);
    rig.w(0xFF1A, 0x80);
    rig.w(0xFF1C, 0x20);
    rig.w(0xFF1E, 0x87);
    rig.run(4194304 / 10);
    ASSERT_GT(rig.samples.size(), 4000u);
    EXPECT_GT(rig.samples[0].first, 7000);  // 15 * 8 * 64 at the first sample
    EXPECT_EQ(rig.samples[0].first, rig.samples[0].second);
    EXPECT_LT(std::abs(int(rig.samples.back().first)), 10);
    for (size_t i = 1; i < rig.samples.size(); ++i) ASSERT_LE(rig.samples[i].first, rig.samples[i - 1].first);
}

TEST(ApuMixer, nr50_and_nr51_route_and_scale_each_side) {
    struct Row {
        uint8_t nr50, nr51;
        int left, right;  // first sample: level 15 times volume + 1 times 64
    };
    const Row rows[] = {
        {0x77, 0x44, 7680, 7680}, {0x70, 0x44, 7680, 960}, {0x07, 0x40, 960, 0},
        {0x33, 0x04, 0, 3840},    {0x77, 0x00, 0, 0},
    };
    for (const Row& row : rows) {
        ApuRig rig;
        rig.w(0xFF24, row.nr50);
        rig.w(0xFF25, row.nr51);
        for (int i = 0; i < 16; ++i) rig.w(uint16_t(0xFF30 + i), 0xFF);
        rig.w(0xFF1A, 0x80);
        rig.w(0xFF1C, 0x20);
        rig.w(0xFF1E, 0x87);
        gb_audio_step(rig.ctx.get(), 96);
        ASSERT_EQ(rig.samples.size(), 1u);
        EXPECT_EQ(rig.samples[0].first, row.left) << std::hex << int(row.nr50) << " " << int(row.nr51);
        EXPECT_EQ(rig.samples[0].second, row.right) << std::hex << int(row.nr50) << " " << int(row.nr51);
        int16_t l = 0, r = 0;
        gb_audio_get_samples(rig.apu(), &l, &r);
        EXPECT_EQ(l, row.left);
        EXPECT_EQ(r, row.right);
    }
}

TEST(ApuPcm, pcm_registers_show_current_channel_outputs) {
    ApuRig rig;
    rig.w(0xFF11, 0xC0);  // duty 3: position 1 high
    rig.w(0xFF12, 0xA0);
    rig.w(0xFF13, 0xD0);
    rig.w(0xFF14, 0x87);
    rig.w(0xFF17, 0x50);
    rig.w(0xFF16, 0x00);  // duty 0: position 7 high only
    rig.w(0xFF19, 0x80);
    EXPECT_EQ(gb_audio_read_pcm12(rig.apu()), 0x00);
    gb_audio_step(rig.ctx.get(), 192);
    EXPECT_EQ(gb_audio_read_pcm12(rig.apu()), 0x0A);

    rig.w(0xFF30, 0xC3);
    rig.w(0xFF1A, 0x80);
    rig.w(0xFF1C, 0x40);  // level code 2: half
    rig.w(0xFF1E, 0x80);
    rig.w(0xFF21, 0x70);
    rig.w(0xFF23, 0x80);  // lfsr 0x7FFF: bit 0 high, no output
    EXPECT_EQ(gb_audio_read_pcm34(rig.apu()), 0x06);
    rig.w(0xFF26, 0x00);
    EXPECT_EQ(gb_audio_read_pcm12(rig.apu()), 0);
    EXPECT_EQ(gb_audio_read_pcm34(rig.apu()), 0);
    EXPECT_EQ(gb_audio_read_pcm12(nullptr), 0);
}

TEST(ApuState, save_load_round_trip_and_size_checks) {
    ApuRig rig;
    rig.w(0xFF12, 0xF0);
    rig.w(0xFF14, 0x80);
    rig.run(12345);
    uint8_t buf[192];
    ASSERT_EQ(gb_audio_save_state(rig.apu(), buf, sizeof buf), 1);
    EXPECT_EQ(gb_audio_save_state(rig.apu(), buf, 191), 0);
    EXPECT_EQ(gb_audio_save_state(nullptr, buf, 192), 0);
    EXPECT_EQ(gb_audio_load_state(rig.apu(), buf, 193), 0);
    EXPECT_EQ(gb_audio_load_state(rig.apu(), nullptr, 192), 0);

    ApuRig other;
    ASSERT_EQ(gb_audio_load_state(other.apu(), buf, sizeof buf), 1);
    EXPECT_EQ(std::memcmp(other.apu(), rig.apu(), 192), 0);
    rig.samples.clear();
    other.samples.clear();
    rig.run(5000);
    other.run(5000);
    EXPECT_EQ(rig.samples, other.samples);
}

TEST(ApuState, cosim_hash_covers_channel_state_but_not_the_sample_clock) {
    ApuRig a, b;
    EXPECT_EQ(gb_audio_cosim_hash(a.apu()), gb_audio_cosim_hash(b.apu()));
    EXPECT_EQ(gb_audio_cosim_hash(nullptr), GBRT_HASH64_BASIS);
    uint64_t base = gb_audio_cosim_hash(a.apu());
    b.apu()->sample_phase = 1234;
    b.apu()->hp_out_left = -77;
    b.apu()->last_right = 9;
    b.apu()->powered_cycles = 42;
    EXPECT_EQ(gb_audio_cosim_hash(b.apu()), base);
    b.apu()->reserved3 = 1;
    EXPECT_NE(gb_audio_cosim_hash(b.apu()), base);
    b.apu()->reserved3 = 0;
    gb_audio_cosim_inject(b.apu());
    EXPECT_NE(gb_audio_cosim_hash(b.apu()), base);
    EXPECT_EQ(b.apu()->lfsr, 1);
    gb_audio_cosim_inject(nullptr);
    b.apu()->lfsr = 0;
    b.apu()->frame_seq_step = 3;
    EXPECT_NE(gb_audio_cosim_hash(b.apu()), base);
}

TEST(ApuUnit, missing_unit_is_harmless) {
    GBContext ctx{};
    gb_audio_write(&ctx, 0xFF12, 0xF0);
    EXPECT_EQ(gb_audio_read(&ctx, 0xFF26), 0xFF);
    gb_audio_step(&ctx, 100);
    gb_audio_div_tick(nullptr, 0, 0x2000, 0);
    gb_audio_div_reset(nullptr, 0x1000, 0);
    gb_audio_callback(&ctx, 1, 1);
    int16_t l = 5, r = 5;
    gb_audio_get_samples(nullptr, &l, &r);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(r, 0);
    gb_audio_get_samples(nullptr, nullptr, nullptr);
}

TEST(ApuUnit, armed_statistics_count_generated_samples) {
    GBAudioStats saved = *gb_audio_stats();
    *gb_audio_stats() = GBAudioStats{};
    gb_audio_stats()->armed = true;
    ApuRig rig;
    rig.run(4194304 / 100);
    EXPECT_EQ(gb_audio_stats()->generated, rig.samples.size());
    EXPECT_EQ(gb_audio_stats()->total_generated, rig.samples.size());
    EXPECT_NEAR(double(rig.samples.size()), 440.97, 1.0);
    *gb_audio_stats() = saved;
}

// A fixed program over all four channels; its first 1,024 output pairs are
// kept in a data file so that any change to the mix shows up.
std::vector<std::pair<int16_t, int16_t>> golden_program() {
    ApuRig rig;
    rig.w(0xFF24, 0x77);
    rig.w(0xFF25, 0xFF);
    rig.w(0xFF10, 0x00);
    rig.w(0xFF11, 0x80);
    rig.w(0xFF12, 0xF3);
    rig.w(0xFF13, 0x00);
    rig.w(0xFF14, 0x87);
    rig.w(0xFF16, 0x40);
    rig.w(0xFF17, 0xA0);
    rig.w(0xFF18, 0x80);
    rig.w(0xFF19, 0x86);
    const uint8_t wave[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                              0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
    for (int i = 0; i < 16; ++i) rig.w(uint16_t(0xFF30 + i), wave[i]);
    rig.w(0xFF1A, 0x80);
    rig.w(0xFF1C, 0x20);
    rig.w(0xFF1D, 0x00);
    rig.w(0xFF1E, 0x87);
    rig.w(0xFF21, 0x71);
    rig.w(0xFF22, 0x12);
    rig.w(0xFF23, 0x80);
    while (rig.samples.size() < 1024) rig.run(4);
    rig.samples.resize(1024);
    return rig.samples;
}

TEST(ApuGolden, fixed_register_program_gives_the_recorded_samples) {
    const std::string path = std::string(KESTRUN_SOURCE_DIR) + "/tests/data/apu/golden_mix.txt";
    std::vector<std::pair<int16_t, int16_t>> got = golden_program();
    if (const char* regen = std::getenv("KESTRUN_REGEN_GOLDEN"); regen && std::string(regen) == "1") {
        std::ofstream out(path);
        out << "# left right: first 1024 samples of the fixed four-channel program\n";
        for (const auto& s : got) out << s.first << ' ' << s.second << '\n';
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream in(path);
    ASSERT_TRUE(in.good()) << "missing " << path;
    std::vector<std::pair<int16_t, int16_t>> want;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        int l = 0, r = 0;
        fields >> l >> r;
        want.emplace_back(int16_t(l), int16_t(r));
    }
    ASSERT_EQ(want.size(), 1024u);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;
}

}  // namespace
