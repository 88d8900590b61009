// Sound records from state files are outside input: each counting field set
// to its extremes must load into a unit that then runs (under UBSan: without
// a single overflow), with every field back in the range a running unit
// keeps; a record the unit saved itself loads byte for byte.
#include <cstddef>
#include <cstring>
#include <limits>

#include "apu_fixture.h"

namespace {

// Starts all four channels. Power comes first because register writes are dropped while the unit
// is off, and each channel's DAC is on before its trigger. Wave RAM is filled before channel 3
// starts, since a playing channel takes over access to it.
void play_all_channels(ApuRig& rig) {
    rig.w(0xFF26, 0x80);
    rig.w(0xFF24, 0x77);
    rig.w(0xFF25, 0xFF);
    // Shift 7 keeps the trigger's overflow check quiet: 0x700 + (0x700 >> 7) = 0x70E, below 0x800.
    rig.w(0xFF10, 0x17);  // sweep up, period 1
    rig.w(0xFF12, 0xF1);
    rig.w(0xFF13, 0x00);
    // Bit 6 enables the length counter here and on channel 4, while channels 2 and 3 run without
    // one.
    rig.w(0xFF14, 0xC7);
    rig.w(0xFF17, 0xF9);
    rig.w(0xFF19, 0x87);
    // The cast keeps the low byte, so 0xFF30 gets 0xF0 and 0xFF31 gets 0x15. The multiplier is
    // odd, which makes all 16 bytes differ.
    for (uint16_t a = 0xFF30; a < 0xFF40; ++a) rig.w(a, uint8_t(a * 37));
    rig.w(0xFF1A, 0x80);
    rig.w(0xFF1C, 0x20);
    rig.w(0xFF1E, 0x87);
    rig.w(0xFF21, 0xF1);
    rig.w(0xFF22, 0x00);
    rig.w(0xFF23, 0xC0);
}

GBApu saved(ApuRig& rig) {
    GBApu out;
    EXPECT_EQ(gb_audio_save_state(rig.apu(), &out, sizeof out), 1);
    return out;
}

TEST(ApuStateLoad, crafted_fields_are_clamped_and_the_unit_runs_on) {
    struct Field {
        const char* name;
        // Byte offset of a 32-bit field. The test copies an int32_t to and from this place, so a
        // narrower field must not be listed here.
        size_t offset;
        int32_t lo, hi;  // the range a running unit keeps
    };
    // Timer limits follow the longest periods: 2048 * 4 = 8192 dots for the square channels, 2048
    // * 2 = 4096 for the wave channel and 112 << 15 for noise.
    const Field fields[] = {
        {"ch1_length", offsetof(GBApu, ch1_length), 0, 64},
        {"ch2_length", offsetof(GBApu, ch2_length), 0, 64},
        {"ch3_length", offsetof(GBApu, ch3_length), 0, 256},
        {"ch4_length", offsetof(GBApu, ch4_length), 0, 64},
        {"ch1_volume", offsetof(GBApu, ch1_volume), 0, 15},
        {"ch2_volume", offsetof(GBApu, ch2_volume), 0, 15},
        {"ch4_volume", offsetof(GBApu, ch4_volume), 0, 15},
        {"ch1_env_timer", offsetof(GBApu, ch1_env_timer), 0, 8},
        {"ch2_env_timer", offsetof(GBApu, ch2_env_timer), 0, 8},
        {"ch4_env_timer", offsetof(GBApu, ch4_env_timer), 0, 8},
        {"sweep_timer", offsetof(GBApu, sweep_timer), 0, 8},
        {"ch1_timer", offsetof(GBApu, ch1_timer), -8192 - 6, 8191},
        {"ch2_timer", offsetof(GBApu, ch2_timer), -8192 - 6, 8191},
        {"ch3_timer", offsetof(GBApu, ch3_timer), -4096 - 6, 4095},
        {"ch4_timer", offsetof(GBApu, ch4_timer), 0, (112 << 15) - 1},
        {"ch1_duty_pos", offsetof(GBApu, ch1_duty_pos), 0, 7},
        {"ch2_duty_pos", offsetof(GBApu, ch2_duty_pos), 0, 7},
        {"ch3_pos", offsetof(GBApu, ch3_pos), 0, 31},
        {"frame_seq_step", offsetof(GBApu, frame_seq_step), 0, 7},
        {"hp_in_left", offsetof(GBApu, hp_in_left), -32768, 32767},
        {"hp_in_right", offsetof(GBApu, hp_in_right), -32768, 32767},
        {"hp_out_left", offsetof(GBApu, hp_out_left), -32768, 32767},
        {"hp_out_right", offsetof(GBApu, hp_out_right), -32768, 32767},
    };
    // 0x40000000 is positive and looks harmless, but doubling it already overflows an int32_t.
    const int32_t extremes[] = {std::numeric_limits<int32_t>::min(), -1, std::numeric_limits<int32_t>::max(),
                                0x40000000};
    for (const Field& f : fields) {
        for (int32_t value : extremes) {
            SCOPED_TRACE(std::string(f.name) + " = " + std::to_string(value));
            // A new unit for each field and value keeps one crafted record from influencing the
            // next.
            ApuRig rig;
            play_all_channels(rig);
            rig.run(5000);
            GBApu record = saved(rig);
            std::memcpy(reinterpret_cast<uint8_t*>(&record) + f.offset, &value, sizeof value);
            // The flags and the small fields at their extremes too.
            std::memset(&record.ch1_enabled, 0xFF, 1);
            record.sweep_shadow = 0xFFFF;
            record.lfsr = 0xFFFF;
            record.sample_phase = 0xFFFFFFFFu;
            // The load has to accept the record and correct it, not refuse it.
            ASSERT_EQ(gb_audio_load_state(rig.apu(), &record, sizeof record), 1);
            // Saving again is how the corrected values are read back.
            GBApu loaded = saved(rig);
            int32_t now;
            std::memcpy(&now, reinterpret_cast<uint8_t*>(&loaded) + f.offset, sizeof now);
            EXPECT_GE(now, f.lo);
            EXPECT_LE(now, f.hi);
            EXPECT_LE(loaded.ch1_enabled, 1);
            EXPECT_LE(loaded.sweep_shadow, 0x7FF);
            EXPECT_LE(loaded.lfsr, 0x7FFF);
            EXPECT_LE(loaded.sample_phase, 2 * GB_AUDIO_SAMPLE_PERIOD_FP);
            // Run on: timers, the sequencer, the mix and register writes.
            rig.run(70224);
            // Eight full rounds of the sequencer, which give 32 length clocks, 16 sweep clocks and
            // 8 envelope clocks.
            rig.sequencer(64);
            // Retriggers channel 1, and the next write channel 4, so the reload paths also run on
            // the corrected state.
            rig.w(0xFF14, 0x87);
            rig.w(0xFF23, 0x80);
            rig.run(70224);
            EXPECT_FALSE(rig.samples.empty());
        }
    }
}

TEST(ApuStateLoad, a_record_the_unit_saved_loads_unchanged) {
    ApuRig rig;
    play_all_channels(rig);
    for (int step = 0; step < 40; ++step) {
        // 7919 is not a multiple of 4, so the last tick is 3 dots long and the records catch the
        // timers at varied positions.
        rig.run(7919);
        // The extra step moves lengths, sweep and envelopes on faster than the divider alone,
        // which gives at most one step per 7919 dots.
        rig.sequencer(1);
        const GBApu before = saved(rig);
        // The receiving unit is freshly reset, so a field that the load skipped would show its
        // reset value in the comparison.
        ApuRig other;
        ASSERT_EQ(gb_audio_load_state(other.apu(), &before, sizeof before), 1);
        const GBApu after = saved(other);
        const uint8_t* a = reinterpret_cast<const uint8_t*>(&before);
        const uint8_t* b = reinterpret_cast<const uint8_t*>(&after);
        for (size_t i = 0; i < sizeof before; ++i) ASSERT_EQ(a[i], b[i]) << "step " << step << ", byte " << i;
    }
}

}  // namespace
