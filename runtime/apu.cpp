// The audio processing unit: registers FF10-FF3F, the four channels, the
// frame sequencer and the integer mixer with its DC filter.
#include "runtime/apu.h"

#include <cstdlib>
#include <cstring>

#include "runtime/apu_shadow.h"
#include "runtime/clock.h"
#include "runtime/state.h"

extern "C" {

const uint8_t DUTY_CYCLES[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 0, 0, 1},
    {1, 0, 0, 0, 0, 1, 1, 1},
    {0, 1, 1, 1, 1, 1, 1, 0},
};
const uint8_t NOISE_DIVISORS[8] = {8, 16, 32, 48, 64, 80, 96, 112};

}  // extern "C"

namespace {

enum : uint16_t {
    kNR10 = 0xFF10, kNR11, kNR12, kNR13, kNR14,
    kNR21 = 0xFF16, kNR22, kNR23, kNR24,
    kNR30 = 0xFF1A, kNR31, kNR32, kNR33, kNR34,
    kNR41 = 0xFF20, kNR42, kNR43, kNR44,
    kNR50 = 0xFF24, kNR51, kNR52,
    kWaveFirst = 0xFF30, kWaveLast = 0xFF3F,
};

constexpr int kPowerClearEnd = 148;  // registers and channel state (wave RAM is put back)

// What a write to one of FF10-FF2F does besides storing the byte.
enum WriteKind : uint8_t {
    W_NONE,    // unused address: nothing is stored
    W_STORE,
    W_LENGTH,  // NRx1 of channels 1, 2 and 4
    W_LENGTH3,
    W_ENVELOPE,  // NRx2: a DAC switched off silences the channel
    W_DAC3,
    W_TRIGGER,
    W_POWER,
};

struct RegInfo {
    int16_t offset;   // byte offset in GBApu, -1 for unused addresses
    uint8_t or_mask;  // bits that read back as 1
    uint8_t kind;
    uint8_t channel;  // 1..4
    const char* name;
};

// FF10-FF2F, in address order.
constexpr RegInfo kRegs[0x20] = {
    {offsetof(GBApu, nr10), 0x80, W_STORE, 1, "NR10"},
    {offsetof(GBApu, nr11), 0x3F, W_LENGTH, 1, "NR11"},
    {offsetof(GBApu, nr12), 0x00, W_ENVELOPE, 1, "NR12"},
    {offsetof(GBApu, nr13), 0xFF, W_STORE, 1, "NR13"},
    {offsetof(GBApu, nr14), 0xBF, W_TRIGGER, 1, "NR14"},
    {-1, 0xFF, W_NONE, 0, "WAVE"},
    {offsetof(GBApu, nr21), 0x3F, W_LENGTH, 2, "NR21"},
    {offsetof(GBApu, nr22), 0x00, W_ENVELOPE, 2, "NR22"},
    {offsetof(GBApu, nr23), 0xFF, W_STORE, 2, "NR23"},
    {offsetof(GBApu, nr24), 0xBF, W_TRIGGER, 2, "NR24"},
    {offsetof(GBApu, nr30), 0x7F, W_DAC3, 3, "NR30"},
    {offsetof(GBApu, nr31), 0xFF, W_LENGTH3, 3, "NR31"},
    {offsetof(GBApu, nr32), 0x9F, W_STORE, 3, "NR32"},
    {offsetof(GBApu, nr33), 0xFF, W_STORE, 3, "NR33"},
    {offsetof(GBApu, nr34), 0xBF, W_TRIGGER, 3, "NR34"},
    {-1, 0xFF, W_NONE, 0, "WAVE"},
    {offsetof(GBApu, nr41), 0xFF, W_LENGTH, 4, "NR41"},
    {offsetof(GBApu, nr42), 0x00, W_ENVELOPE, 4, "NR42"},
    {offsetof(GBApu, nr43), 0x00, W_STORE, 4, "NR43"},
    {offsetof(GBApu, nr44), 0xBF, W_TRIGGER, 4, "NR44"},
    {offsetof(GBApu, nr50), 0x00, W_STORE, 0, "NR50"},
    {offsetof(GBApu, nr51), 0x00, W_STORE, 0, "NR51"},
    {offsetof(GBApu, nr52), 0x00, W_POWER, 0, "NR52"},
    {-1, 0xFF, W_NONE, 0, "WAVE"}, {-1, 0xFF, W_NONE, 0, "WAVE"}, {-1, 0xFF, W_NONE, 0, "WAVE"},
    {-1, 0xFF, W_NONE, 0, "WAVE"}, {-1, 0xFF, W_NONE, 0, "WAVE"}, {-1, 0xFF, W_NONE, 0, "WAVE"},
    {-1, 0xFF, W_NONE, 0, "WAVE"}, {-1, 0xFF, W_NONE, 0, "WAVE"}, {-1, 0xFF, W_NONE, 0, "WAVE"},
};

// Per-channel views of the record, so triggers and the frame sequencer are
// written once for all four channels.
struct ChannelRefs {
    uint8_t* nrx2;  // null for channel 3
    int32_t* length;
    uint8_t* length_enable;
    uint8_t* enabled;
    int32_t* volume;  // null for channel 3
    int32_t* env_timer;
    int32_t* timer;
    int32_t* pos;  // duty or wave position; null for channel 4
    int full_length;
};

ChannelRefs channel(GBApu* a, int ch) {
    switch (ch) {
    case 1: return {&a->nr12, &a->ch1_length, &a->ch1_length_enable, &a->ch1_enabled, &a->ch1_volume,
                    &a->ch1_env_timer, &a->ch1_timer, &a->ch1_duty_pos, 64};
    case 2: return {&a->nr22, &a->ch2_length, &a->ch2_length_enable, &a->ch2_enabled, &a->ch2_volume,
                    &a->ch2_env_timer, &a->ch2_timer, &a->ch2_duty_pos, 64};
    case 3: return {nullptr, &a->ch3_length, &a->ch3_length_enable, &a->ch3_enabled, nullptr,
                    nullptr, &a->ch3_timer, &a->ch3_pos, 256};
    default: return {&a->nr42, &a->ch4_length, &a->ch4_length_enable, &a->ch4_enabled, &a->ch4_volume,
                     &a->ch4_env_timer, &a->ch4_timer, nullptr, 64};
    }
}

// The DAC is powered by the top five bits of NRx2: volume 0 with a rising
// envelope still drives it, so that channel sounds once the envelope climbs.
inline bool dac_on(uint8_t nrx2) { return (nrx2 & 0xF8) != 0; }

inline uint32_t square_freq(uint8_t lo, uint8_t hi) { return uint32_t(lo) | (uint32_t(hi & 7) << 8); }

inline int32_t noise_period(uint8_t nr43) { return int32_t(NOISE_DIVISORS[nr43 & 7]) << (nr43 >> 4); }

inline bool powered(const GBApu* a) { return (a->nr52 & 0x80) != 0; }

inline bool cgb_unit(const GBContext* ctx) { return ctx && ctx->config.model == 1; }

// The next frame-sequencer step does not clock the lengths (the last one
// did): enabling a length now, or triggering with an empty one, costs an
// extra clock.
inline bool lengths_just_clocked(const GBApu* a) { return (a->frame_seq_step & 1) == 0; }

// A period change waits for the running countdown: the timers count up to
// their period, so the dots still to go are kept across the change.
inline int32_t square_period(uint8_t lo, uint8_t hi) { return int32_t(2048 - square_freq(lo, hi)) * 4; }
inline int32_t wave_period(const GBApu* a) { return int32_t(2048 - square_freq(a->nr33, a->nr34)) * 2; }
inline void keep_countdown(int32_t& timer, int32_t old_period, int32_t new_period) {
    timer += new_period - old_period;
}

// The sweep's frequency calculation. A result above 2047 turns channel 1 off
// whether or not it is stored; a subtraction is remembered, because clearing
// the negate bit afterwards also turns the channel off.
uint32_t sweep_calc(GBApu* a) {
    const uint32_t delta = a->sweep_shadow >> (a->nr10 & 7);
    uint32_t next;
    if (a->nr10 & 0x08) {
        a->sweep_negated = 1;
        next = a->sweep_shadow - delta;
    } else {
        next = a->sweep_shadow + delta;
    }
    if (next > 2047) a->ch1_enabled = 0;
    return next;
}

// Wave RAM while channel 3 plays: the CGB reaches the byte the channel reads
// from; the DMG only in the cycle the channel reads it, else nothing.
inline int wave_ram_access_index(const GBContext* ctx, const GBApu* a) {
    const int current = (a->ch3_pos >> 1) & 15;
    if (cgb_unit(ctx)) return current;
    return (a->ch3_sampled && a->ch3_timer >= 0 && a->ch3_timer < 2) ? current : -1;
}

void trace_state(GBContext* ctx, const GBApu* a, const char* reason);

// Channel 3 adds this many dots before its first sample read after a trigger.
constexpr int32_t kWaveTriggerDelay = 6;

void trigger(GBContext* ctx, GBApu* a, int ch) {
    ChannelRefs c = channel(a, ch);
    bool dac = ch == 3 ? (a->nr30 & 0x80) != 0 : dac_on(*c.nrx2);
    if (ch == 3 && a->ch3_enabled && !cgb_unit(ctx) && wave_period(a) - a->ch3_timer <= 2) {
        // The DMG retriggering the wave channel as it reads a sample: the
        // read lands on the first bytes of wave RAM (the byte itself below
        // the fourth, else its aligned group of four).
        const int next = ((a->ch3_pos + 1) >> 1) & 15;
        if (next < 4)
            a->wave_ram[0] = a->wave_ram[next];
        else
            std::memmove(a->wave_ram, a->wave_ram + (next & ~3), 4);
    }
    *c.enabled = dac ? 1 : 0;
    if (*c.length == 0) *c.length = (*c.length_enable && lengths_just_clocked(a)) ? c.full_length - 1 : c.full_length;
    *c.timer = ch == 3 ? -kWaveTriggerDelay : 0;
    if (c.pos) *c.pos = 0;
    if (ch == 3) a->ch3_sampled = 0;
    if (c.volume) {
        *c.volume = *c.nrx2 >> 4;
        *c.env_timer = (*c.nrx2 & 7) ? (*c.nrx2 & 7) : 8;
    }
    if (ch == 4) a->lfsr = 0x7FFF;
    if (ch == 1) {
        a->sweep_shadow = uint16_t(square_freq(a->nr13, a->nr14));
        const int period = (a->nr10 >> 4) & 7;
        a->sweep_timer = period ? period : 8;
        a->sweep_enabled = (period != 0 || (a->nr10 & 7) != 0) ? 1 : 0;
        a->sweep_negated = 0;
        // The overflow check runs at trigger time, so a sweep that would
        // overflow at once silences the channel before it sounds.
        if (a->nr10 & 7) sweep_calc(a);
    }
    static const char* const kReasons[5] = {"", "trigger-ch1", "trigger-ch2", "trigger-ch3", "trigger-ch4"};
    trace_state(ctx, a, kReasons[ch]);
}

void power_off(GBContext* ctx, GBApu* a) {
    // Wave RAM survives power-off; on the DMG so do the length counters.
    uint8_t wave[16];
    std::memcpy(wave, a->wave_ram, sizeof wave);
    const int32_t lengths[4] = {a->ch1_length, a->ch2_length, a->ch3_length, a->ch4_length};
    std::memset(a, 0, kPowerClearEnd);
    std::memcpy(a->wave_ram, wave, sizeof wave);
    if (!cgb_unit(ctx)) {
        a->ch1_length = lengths[0];
        a->ch2_length = lengths[1];
        a->ch3_length = lengths[2];
        a->ch4_length = lengths[3];
    }
    a->nr50 = 0;
    a->nr51 = 0;
    a->powered_cycles = 0;
    a->sample_phase = 0;
    a->last_left = a->last_right = 0;
    a->frame_seq_step = 7;
    a->frame_seq_skip = 0;
    trace_state(ctx, a, "nr52-power-off");
}

void power_on(GBContext* ctx, GBApu* a) {
    a->powered_cycles = 0;
    a->sample_phase = 0;
    a->last_left = a->last_right = 0;
    a->frame_seq_step = 7;
    a->ch1_duty_pos = a->ch2_duty_pos = 0;
    // Powered on while the sequencer's divider bit is high, the unit sees
    // that bit's next fall as the tail of the old period, not as step 0.
    const uint16_t bit = (ctx && ctx->cgb_double_speed) ? 0x2000 : 0x1000;
    a->frame_seq_skip = (ctx && (ctx->div_counter & bit)) ? 1 : 0;
    trace_state(ctx, a, "nr52-power-on");
}

void clock_lengths(GBApu* a) {
    for (int ch = 1; ch <= 4; ++ch) {
        ChannelRefs c = channel(a, ch);
        if (*c.length_enable && *c.length > 0) {
            if (--*c.length == 0) *c.enabled = 0;
        }
    }
}

void clock_sweep(GBApu* a) {
    if (!a->ch1_enabled) return;
    if (--a->sweep_timer > 0) return;
    const int period = (a->nr10 >> 4) & 7;
    a->sweep_timer = period ? period : 8;
    if (!a->sweep_enabled || period == 0) return;
    const uint32_t next = sweep_calc(a);
    if (next > 2047 || (a->nr10 & 7) == 0) return;
    // The new frequency is stored, then checked once more without storing.
    const int32_t old_period = square_period(a->nr13, a->nr14);
    a->sweep_shadow = uint16_t(next);
    a->nr13 = uint8_t(next & 0xFF);
    a->nr14 = uint8_t((a->nr14 & 0xF8) | ((next >> 8) & 7));
    keep_countdown(a->ch1_timer, old_period, square_period(a->nr13, a->nr14));
    sweep_calc(a);
}

void frame_sequencer_advance(GBApu* a) {
    if (a->frame_seq_skip) {
        a->frame_seq_skip = 0;
        return;
    }
    a->frame_seq_step = (a->frame_seq_step + 1) & 7;
    int step = a->frame_seq_step;
    if ((step & 1) == 0) clock_lengths(a);
    if (step == 2 || step == 6) clock_sweep(a);
    if (step == 7) {
        if (a->ch1_enabled) step_envelope(&a->ch1_env_timer, &a->ch1_volume, a->nr12);
        if (a->ch2_enabled) step_envelope(&a->ch2_env_timer, &a->ch2_volume, a->nr22);
        if (a->ch4_enabled) step_envelope(&a->ch4_env_timer, &a->ch4_volume, a->nr42);
    }
}

// Advances a square or wave timer by whole periods.
inline void advance_timer(int32_t& timer, int32_t& pos, int32_t period, uint32_t dots, int32_t wrap_mask) {
    int64_t t = int64_t(timer) + dots;
    if (t >= period) {
        int64_t steps = t / period;
        t -= steps * period;
        pos = int32_t((pos + steps) & wrap_mask);
    }
    timer = int32_t(t);
}

void advance_noise(GBApu* a, uint32_t dots) {
    uint32_t period = uint32_t(noise_period(a->nr43));
    uint32_t t = uint32_t(a->ch4_timer) + dots;
    if (t < period) {
        a->ch4_timer = int32_t(t);
        return;
    }
    t -= period;
    uint32_t steps = 1;
    if (t >= period) {
        uint32_t more = t / period;
        t -= more * period;
        steps += more;
    }
    a->ch4_timer = int32_t(t);
    bool short_mode = (a->nr43 & 0x08) != 0;
    uint32_t limit = short_mode ? 127 : 32767;
    if (steps > limit) steps = limit;
    uint32_t lfsr = a->lfsr;
    if (short_mode) {
        for (uint32_t i = 0; i < steps; ++i) {
            uint32_t x = (lfsr ^ (lfsr >> 1)) & 1;
            lfsr = ((lfsr >> 1) | (x << 14));
            lfsr = (lfsr & ~0x40u) | (x << 6);
        }
    } else {
        for (uint32_t i = 0; i < steps; ++i) {
            uint32_t x = (lfsr ^ (lfsr >> 1)) & 1;
            lfsr = (lfsr >> 1) | (x << 14);
        }
    }
    a->lfsr = uint16_t(lfsr);
}

inline int wave_level(const GBApu* a) {
    uint8_t byte = a->wave_ram[(a->ch3_pos >> 1) & 15];
    int nibble = (a->ch3_pos & 1) ? (byte & 0x0F) : (byte >> 4);
    static const uint8_t kShift[4] = {4, 0, 1, 2};  // code 0 mutes
    return nibble >> kShift[(a->nr32 >> 5) & 3];
}

// The four channel outputs, 0..15 each, as the mixer sees them.
inline void channel_levels(const GBApu* a, int out[4]) {
    out[0] = (a->ch1_enabled && dac_on(a->nr12) && DUTY_CYCLES[a->nr11 >> 6][a->ch1_duty_pos & 7]) ? a->ch1_volume : 0;
    out[1] = (a->ch2_enabled && dac_on(a->nr22) && DUTY_CYCLES[a->nr21 >> 6][a->ch2_duty_pos & 7]) ? a->ch2_volume : 0;
    out[2] = (a->ch3_enabled && (a->nr30 & 0x80)) ? wave_level(a) : 0;
    out[3] = (a->ch4_enabled && dac_on(a->nr42) && (a->lfsr & 1) == 0) ? a->ch4_volume : 0;
}

inline int32_t dc_filter(int32_t in, int32_t& prev_in, int32_t& prev_out) {
    int64_t out = int64_t(in) - prev_in + ((int64_t(prev_out) * 255) >> 8);
    if (out > 32767) out = 32767;
    if (out < -32768) out = -32768;
    prev_in = in;
    prev_out = int32_t(out);
    return int32_t(out);
}

void trace_state(GBContext* ctx, const GBApu* a, const char* reason) {
    if (gb_audio_debug_tracing()) audio_debug_dump_state(ctx, a, reason);
}

// The filter repeats itself when its input holds and its output is a fixed
// point of (out * 255) >> 8, which is exactly -255..0: the floor keeps small
// negative outputs where they are, so a filter settles there, or at 0.
inline bool dc_settled(int32_t in, int32_t prev_in, int32_t prev_out) {
    return in == prev_in && uint32_t(prev_out) + 255u <= 255u;
}

// Where one step's samples go: into the machine's buffer while the sample
// slot holds the sink a batch form stands in for, else to the slot's sink
// one by one, else nowhere. Taken once per step, not per sample.
enum class Route : uint8_t { none, one_by_one, batch };

inline Route sample_route(const GBContext* ctx) {
    const GBAudioSampleFn sink = ctx->callbacks.on_audio_sample;
    if (!sink) return Route::none;
    const GBAudioBatch& b = ctx->audio_batch;
    return b.take && sink == b.sink ? Route::batch : Route::one_by_one;
}

// The waiting frames go to the batch form they were collected for, whatever
// the slot holds by now: each sink sees its own samples in order.
void hand_over(GBContext* ctx) {
    GBAudioBatch& b = ctx->audio_batch;
    const uint32_t n = b.count;
    b.count = 0;
    if (n && b.take) b.take(ctx, b.frames, n);
}

inline void put(GBContext* ctx, Route route, int16_t left, int16_t right) {
    if (route == Route::batch) {
        GBAudioBatch& b = ctx->audio_batch;
        b.frames[b.count * 2] = left;
        b.frames[b.count * 2 + 1] = right;
        if (++b.count == GB_AUDIO_BATCH_FRAMES) hand_over(ctx);
    } else {
        gb_audio_callback(ctx, left, right);
    }
}

inline void count_generated(uint32_t count) {
    GBAudioStats& stats = *gb_audio_stats();
    if (stats.armed) {
        stats.generated += count;
        stats.total_generated += count;
    }
}

// Samples from settled filters, with no shadow renderer or capture to feed:
// each one is the last output again, so only the sink still needs them one
// by one.
void emit_repeated(GBContext* ctx, GBApu* a, uint32_t count, Route route) {
    const int16_t left = int16_t(a->hp_out_left);
    const int16_t right = int16_t(a->hp_out_right);
    a->last_left = left;
    a->last_right = right;
    count_generated(count);
    if (route == Route::none) return;
    for (uint32_t i = 0; i < count; ++i) put(ctx, route, left, right);
}

// Mixes `count` samples from the channel state as it stands (every sample of
// one step sees the state after the step), each through the DC filter, the
// optional shadow renderer and the debug captures, out to the sink.
void emit_samples(GBContext* ctx, GBApu* a, uint32_t count, bool any_enabled) {
    int levels[4] = {0, 0, 0, 0};
    if (any_enabled) channel_levels(a, levels);
    int32_t left_in = 0, right_in = 0;
    if (levels[0] | levels[1] | levels[2] | levels[3]) {
        int32_t left_sum = 0, right_sum = 0;
        for (int ch = 0; ch < 4; ++ch) {
            if (a->nr51 & (0x10 << ch)) left_sum += levels[ch];
            if (a->nr51 & (0x01 << ch)) right_sum += levels[ch];
        }
        left_in = left_sum * (((a->nr50 >> 4) & 7) + 1) * 64;
        right_in = right_sum * ((a->nr50 & 7) + 1) * 64;
    }
    const Route route = sample_route(ctx);
    bool shadow = psg_shadow_enabled() != 0;
    bool debug = gb_audio_debug_capturing() != 0;
    if (!shadow && !debug && dc_settled(left_in, a->hp_in_left, a->hp_out_left) &&
        dc_settled(right_in, a->hp_in_right, a->hp_out_right)) {
        emit_repeated(ctx, a, count, route);
        return;
    }
    if (!shadow && !debug) {
        // The common case: the filter and the sink only.
        for (uint32_t i = 0; i < count; ++i) {
            const int16_t left = int16_t(dc_filter(left_in, a->hp_in_left, a->hp_out_left));
            const int16_t right = int16_t(dc_filter(right_in, a->hp_in_right, a->hp_out_right));
            a->last_left = left;
            a->last_right = right;
            if (route != Route::none) put(ctx, route, left, right);
        }
        count_generated(count);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        int16_t left = int16_t(dc_filter(left_in, a->hp_in_left, a->hp_out_left));
        int16_t right = int16_t(dc_filter(right_in, a->hp_in_right, a->hp_out_right));
        if (shadow) {
            GBPsgShadowInputs in = {{levels[0], levels[1], levels[2], levels[3]},
                                    a->nr51,
                                    uint8_t((a->nr50 >> 4) & 7),
                                    uint8_t(a->nr50 & 7)};
            psg_shadow_process(ctx, &in, left, right, &left, &right);
        }
        a->last_left = left;
        a->last_right = right;
        if (debug) audio_debug_record_sample(ctx, a, levels, left, right);
        count_generated(1);
        if (route != Route::none) put(ctx, route, left, right);
    }
}

void apu_reset_record(GBApu* a) {
    std::memset(a, 0, sizeof *a);
    a->frame_seq_step = 7;
    a->reset_marker = 95;
}

}  // namespace

extern "C" {

GBApu* gb_audio_create(void) {
    GBApu* a = static_cast<GBApu*>(std::calloc(1, sizeof(GBApu)));
    if (a) a->reset_marker = 95;
    return a;
}

void gb_audio_destroy(GBApu* apu) {
    gb_clock_forget_audio(apu);
    audio_debug_capture_reset();
    std::free(apu);
}

void gb_audio_reset(GBApu* apu) {
    if (!apu) return;
    gb_clock_forget_audio(apu);
    audio_debug_capture_reset();
    apu_reset_record(apu);
    apu->nr10 = 0x80;
    apu->nr11 = 0xBF;
    apu->nr12 = 0xF3;
    apu->nr14 = 0xBF;
    apu->nr21 = 0x3F;
    apu->nr22 = 0x00;
    apu->nr24 = 0xBF;
    apu->nr30 = 0x7F;
    apu->nr31 = 0xFF;
    apu->nr32 = 0x9F;
    apu->nr34 = 0xBF;
    apu->nr41 = 0xFF;
    apu->nr42 = 0x00;
    apu->nr43 = 0x00;
    apu->nr44 = 0xBF;
    apu->nr50 = 0x77;
    apu->nr51 = 0xF3;
    apu->nr52 = 0xF1;
    trace_state(nullptr, apu, "reset");
}

namespace {
void audio_write(GBContext* ctx, uint16_t address, uint8_t value);
}

void gb_audio_write(GBContext* ctx, uint16_t address, uint8_t value) {
    audio_write(ctx, address, value);
    // Power and triggers move the next sample.
    if (ctx) gb_clock_invalidate(ctx);
}

}  // extern "C"

namespace {

void audio_write(GBContext* ctx, uint16_t address, uint8_t value) {
    if (!ctx || !ctx->apu) return;
    GBApu* a = ctx->apu;
    if (address < kNR10 || address > kWaveLast) return;
    gb_clock_sync_audio(ctx);
    if (gb_audio_debug_tracing()) {
        const char* name = address < 0xFF30 ? kRegs[address - kNR10].name : "WAVE";
        audio_debug_trace_log("[WRITE] cyc=%u addr=%04X %s <= %02X\n", gb_now(ctx), address, name, value);
    }
    if (address >= kWaveFirst) {
        // The wave channel owns its RAM while it plays (see the reads).
        if (!a->ch3_enabled) {
            a->wave_ram[address - kWaveFirst] = value;
        } else {
            const int at = wave_ram_access_index(ctx, a);
            if (at >= 0) a->wave_ram[at] = value;
        }
        return;
    }
    const RegInfo& r = kRegs[address - kNR10];
    if (r.kind == W_NONE) return;
    if (r.kind == W_POWER) {
        bool was_on = powered(a);
        a->nr52 = uint8_t((value & 0x80) | (a->nr52 & 0x0F));
        if (was_on && !(value & 0x80)) power_off(ctx, a);
        else if (!was_on && (value & 0x80)) power_on(ctx, a);
        return;
    }
    ChannelRefs c = channel(a, r.channel);
    if (!powered(a)) {
        // The DMG keeps its length counters powered: they alone take writes.
        if (cgb_unit(ctx)) return;
        if (r.kind == W_LENGTH) *c.length = 64 - (value & 0x3F);
        else if (r.kind == W_LENGTH3) *c.length = 256 - value;
        return;
    }
    uint8_t& reg = reinterpret_cast<uint8_t*>(a)[r.offset];
    const uint8_t old = reg;
    reg = value;
    switch (r.kind) {
    case W_LENGTH: *c.length = 64 - (value & 0x3F); break;
    case W_LENGTH3: *c.length = 256 - value; break;
    case W_ENVELOPE:
        if (!dac_on(value)) *c.enabled = 0;
        break;
    case W_DAC3:
        if (!(value & 0x80)) a->ch3_enabled = 0;
        break;
    case W_TRIGGER: {
        if (r.channel != 4) {
            // The frequency's top bits: the running countdown ends first.
            if (r.channel == 3)
                keep_countdown(a->ch3_timer, int32_t(2048 - square_freq(a->nr33, old)) * 2, wave_period(a));
            else
                keep_countdown(*c.timer, square_period(reinterpret_cast<uint8_t*>(a)[r.offset - 1], old),
                               square_period(reinterpret_cast<uint8_t*>(a)[r.offset - 1], value));
        }
        const bool was_enabled = *c.length_enable != 0;
        *c.length_enable = (value >> 6) & 1;
        if (!was_enabled && *c.length_enable && lengths_just_clocked(a) && *c.length > 0) {
            if (--*c.length == 0 && !(value & 0x80)) *c.enabled = 0;
        }
        if (value & 0x80) trigger(ctx, a, r.channel);
        break;
    }
    default:
        if (address == kNR10) {
            // Leaving negate mode after a subtraction ends the channel.
            if (a->sweep_negated && !(value & 0x08)) a->ch1_enabled = 0;
        } else if (address == kNR13 || address == kNR23) {
            keep_countdown(*c.timer, square_period(old, reinterpret_cast<uint8_t*>(a)[r.offset + 1]),
                           square_period(value, reinterpret_cast<uint8_t*>(a)[r.offset + 1]));
        } else if (address == kNR33) {
            keep_countdown(a->ch3_timer, int32_t(2048 - square_freq(old, a->nr34)) * 2, wave_period(a));
        }
        break;
    }
}

}  // namespace

extern "C" {

int gb_audio_read(GBContext* ctx, uint16_t address) {
    if (!ctx || !ctx->apu) return 0xFF;
    gb_clock_sync_audio(ctx);
    const GBApu* a = ctx->apu;
    if (address >= kWaveFirst && address <= kWaveLast) {
        // While playing, the CPU sees whatever byte the channel is reading.
        if (a->ch3_enabled) {
            const int at = wave_ram_access_index(ctx, a);
            return at >= 0 ? a->wave_ram[at] : 0xFF;
        }
        return a->wave_ram[address - kWaveFirst];
    }
    if (address < kNR10 || address > kWaveLast) return 0xFF;
    if (address == kNR52) {
        return (a->nr52 & 0x80) | 0x70 | (a->ch1_enabled ? 1 : 0) | (a->ch2_enabled ? 2 : 0) |
               (a->ch3_enabled ? 4 : 0) | (a->ch4_enabled ? 8 : 0);
    }
    const RegInfo& r = kRegs[address - kNR10];
    if (r.offset < 0) return 0xFF;
    return reinterpret_cast<const uint8_t*>(a)[r.offset] | r.or_mask;
}

uint8_t gb_audio_read_pcm12(const GBApu* apu) {
    if (!apu || !powered(apu)) return 0;
    int ch1 = (apu->ch1_enabled && DUTY_CYCLES[apu->nr11 >> 6][apu->ch1_duty_pos & 7]) ? apu->ch1_volume : 0;
    int ch2 = (apu->ch2_enabled && DUTY_CYCLES[apu->nr21 >> 6][apu->ch2_duty_pos & 7]) ? apu->ch2_volume : 0;
    return uint8_t((ch1 & 0x0F) | ((ch2 & 0x0F) << 4));
}

uint8_t gb_audio_read_pcm34(const GBApu* apu) {
    if (!apu || !powered(apu)) return 0;
    int ch3 = apu->ch3_enabled ? wave_level(apu) : 0;
    int ch4 = (apu->ch4_enabled && (apu->lfsr & 1) == 0) ? apu->ch4_volume : 0;
    return uint8_t((ch3 & 0x0F) | ((ch4 & 0x0F) << 4));
}

void gb_audio_div_tick(GBApu* apu, uint16_t old_div, uint16_t new_div, int double_speed) {
    if (!apu || !powered(apu) || old_div == new_div) return;
    // The sequencer is clocked by the falling edge of divider bit 12 (bit 13
    // in double speed), i.e. once per multiple of 8,192 (16,384) passed.
    unsigned shift = double_speed ? 14 : 13;
    uint32_t elapsed = uint16_t(new_div - old_div);
    uint32_t from = old_div;
    uint32_t edges = ((from + elapsed) >> shift) - (from >> shift);
    for (uint32_t i = 0; i < edges; ++i) frame_sequencer_advance(apu);
}

void gb_audio_div_reset(GBApu* apu, uint16_t old_div, int double_speed) {
    if (!apu || !powered(apu)) return;
    // Clearing the divider drops the sequencer's bit to 0: one falling edge
    // when that bit was set, none otherwise, however large the old value.
    uint16_t bit = double_speed ? 0x2000 : 0x1000;
    if (old_div & bit) frame_sequencer_advance(apu);
}

}  // extern "C"

namespace {

constexpr uint32_t kMaxStepPiece = 1u << 28;

__attribute__((noinline)) void step_in_pieces(GBContext* ctx, uint32_t dots) {
    while (dots > 0) {
        uint32_t piece = dots > kMaxStepPiece ? kMaxStepPiece : dots;
        gb_audio_step(ctx, piece);
        dots -= piece;
    }
}

}  // namespace

extern "C" {

void gb_audio_step(GBContext* ctx, uint32_t dots) {
    GBApu* a = ctx ? ctx->apu : nullptr;
    if (!a || !powered(a) || dots == 0) return;
    // Timers hold less than a period (at most 3,670,016 dots), so ticks up to
    // 2^28 dots keep the 32-bit sums exact; longer ones go in pieces.
    if (__builtin_expect(dots > kMaxStepPiece, 0)) {
        step_in_pieces(ctx, dots);
        return;
    }
    a->powered_cycles = int32_t(uint32_t(a->powered_cycles) + dots);
    // Every level needs its channel running: with none, the timers rest and
    // the mix is silence.
    const bool any_enabled = (a->ch1_enabled | a->ch2_enabled | a->ch3_enabled | a->ch4_enabled) != 0;
    if (any_enabled) {
        if (a->ch1_enabled) advance_timer(a->ch1_timer, a->ch1_duty_pos, int32_t(2048 - square_freq(a->nr13, a->nr14)) * 4, dots, 7);
        if (a->ch2_enabled) advance_timer(a->ch2_timer, a->ch2_duty_pos, int32_t(2048 - square_freq(a->nr23, a->nr24)) * 4, dots, 7);
        if (a->ch3_enabled) {
            const int32_t pos = a->ch3_pos;
            const int32_t timer = a->ch3_timer;
            advance_timer(a->ch3_timer, a->ch3_pos, wave_period(a), dots, 31);
            if (pos != a->ch3_pos || int64_t(timer) + dots >= wave_period(a)) a->ch3_sampled = 1;
        }
        if (a->ch4_enabled) advance_noise(a, dots);
    }

    uint64_t phase = uint64_t(a->sample_phase) + (uint64_t(dots) << 16);
    if (phase < GB_AUDIO_SAMPLE_PERIOD_FP) {
        a->sample_phase = uint32_t(phase);
        return;
    }
    uint64_t count = phase / GB_AUDIO_SAMPLE_PERIOD_FP;
    a->sample_phase = uint32_t(phase - count * GB_AUDIO_SAMPLE_PERIOD_FP);
    emit_samples(ctx, a, uint32_t(count), any_enabled);
}

void gb_audio_callback(GBContext* ctx, int16_t left, int16_t right) {
    if (ctx && ctx->callbacks.on_audio_sample) ctx->callbacks.on_audio_sample(ctx, left, right);
}

void gb_audio_set_batch_sink(GBContext* ctx, GBAudioSampleFn sink, GBAudioBatchFn take) {
    if (!ctx) return;
    // What waits belongs to the form it was collected for.
    hand_over(ctx);
    ctx->audio_batch.sink = take ? sink : nullptr;
    ctx->audio_batch.take = sink ? take : nullptr;
}

void gb_audio_flush(GBContext* ctx) {
    if (ctx && ctx->audio_batch.count) hand_over(ctx);
}

void gb_audio_get_samples(const GBApu* apu, int16_t* left, int16_t* right) {
    gb_clock_sync_audio_unit(apu);
    if (left) *left = apu ? apu->last_left : 0;
    if (right) *right = apu ? apu->last_right : 0;
}

size_t gb_audio_state_size(void) { return sizeof(GBApu); }

int gb_audio_save_state(const GBApu* apu, void* buffer, size_t size) {
    if (!apu || !buffer || size != sizeof(GBApu)) return 0;
    gb_clock_sync_audio_unit(apu);
    std::memcpy(buffer, apu, sizeof(GBApu));
    return 1;
}

// A record from a file is outside input: every field the unit counts with is
// brought into the range a running unit keeps it in (lengths up to a full
// length, levels 0..15, timers below the longest period, positions within
// their pattern, the step 0..7), so that no crafted value can overflow a
// count or the mix. A record saved by the unit itself passes unchanged.
int gb_audio_load_state(GBApu* apu, const void* buffer, size_t size) {
    if (!apu || !buffer || size != sizeof(GBApu)) return 0;
    GBApu r;
    std::memcpy(&r, buffer, sizeof r);
    auto clamp = [](int32_t& v, int32_t lo, int32_t hi) { v = v < lo ? lo : v > hi ? hi : v; };
    auto flag = [](uint8_t& v) { v = v != 0; };
    clamp(r.ch1_length, 0, 64);
    clamp(r.ch2_length, 0, 64);
    clamp(r.ch3_length, 0, 256);
    clamp(r.ch4_length, 0, 64);
    int32_t* const volumes[] = {&r.ch1_volume, &r.ch2_volume, &r.ch4_volume};
    for (int32_t* volume : volumes) clamp(*volume, 0, 15);
    int32_t* const step_timers[] = {&r.ch1_env_timer, &r.ch2_env_timer, &r.ch4_env_timer, &r.sweep_timer};
    for (int32_t* timer : step_timers) clamp(*timer, 0, 8);
    // A frequency write moves a running countdown by the change of period,
    // and a wave trigger starts it below 0, so these may lie a period under 0.
    clamp(r.ch1_timer, -2048 * 4 - kWaveTriggerDelay, 2048 * 4 - 1);
    clamp(r.ch2_timer, -2048 * 4 - kWaveTriggerDelay, 2048 * 4 - 1);
    clamp(r.ch3_timer, -2048 * 2 - kWaveTriggerDelay, 2048 * 2 - 1);
    clamp(r.ch4_timer, 0, (112 << 15) - 1);
    r.ch1_duty_pos &= 7;
    r.ch2_duty_pos &= 7;
    r.ch3_pos &= 31;
    r.frame_seq_step &= 7;
    r.sweep_shadow &= 0x7FF;
    r.lfsr &= 0x7FFF;
    uint8_t* const flags[] = {&r.ch1_length_enable, &r.ch2_length_enable, &r.ch3_length_enable,
                              &r.ch4_length_enable, &r.ch1_enabled,        &r.ch2_enabled,
                              &r.ch3_enabled,       &r.ch4_enabled,        &r.sweep_enabled,
                              &r.ch3_sampled,       &r.frame_seq_skip};
    for (uint8_t* b : flags) flag(*b);
    // The mixer's input never leaves 16 bits and the filter clamps its
    // output there; the sample clock stays within a period or two.
    int32_t* const filter[] = {&r.hp_in_left, &r.hp_in_right, &r.hp_out_left, &r.hp_out_right};
    for (int32_t* h : filter) clamp(*h, -32768, 32767);
    if (r.sample_phase > 2 * GB_AUDIO_SAMPLE_PERIOD_FP) r.sample_phase = 0;
    r.pad0 = r.pad7 = r.pad8 = r.pad10 = 0;
    r.reserved0 = r.reserved1 = r.reserved2 = 0;
    r.reserved3 = 0;
    gb_clock_forget_audio(apu);
    std::memcpy(apu, &r, sizeof r);
    return 1;
}

uint64_t gb_audio_cosim_hash(const GBApu* apu) {
    uint64_t h = GBRT_HASH64_BASIS;
    if (!apu) return h;
    gb_clock_sync_audio_unit(apu);
    // Byte runs of the record from offset 0 to frame_seq_step, padding left
    // out. The host is little-endian, so each field's bytes already lie
    // least significant first.
    static const uint8_t kRuns[][2] = {
        {0, 5},    {6, 13},   {16, 25},  {28, 35},  {36, 50},  {52, 57},  {60, 69},
        {72, 101}, {102, 110}, {112, 129}, {132, 143}, {144, 151}, {152, 160},
    };
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(apu);
    for (const auto& run : kRuns) {
        for (int i = run[0]; i < run[1]; ++i) {
            h ^= bytes[i];
            h *= GBRT_HASH64_PRIME;
        }
    }
    return h;
}

void gb_audio_cosim_inject(GBApu* apu) {
    if (apu) apu->lfsr ^= 1;
}

void step_envelope(int32_t* env_timer, int32_t* volume, uint8_t nrx2) {
    if (*env_timer <= 0) return;
    if (*env_timer > 1) {
        --*env_timer;
        return;
    }
    int period = nrx2 & 7;
    if (period == 0) {
        *env_timer = 8;
        return;
    }
    *env_timer = period;
    if (nrx2 & 0x08) {
        if (*volume < 15) ++*volume;
    } else if (*volume > 0) {
        --*volume;
    }
}

}  // extern "C"
