// The audio processing unit: four sound channels (two squares, the first with
// frequency sweep, the wave channel and the noise channel), the frame
// sequencer the divider drives, and the stereo mixer that hands signed 16-bit
// samples to the host at about 44,097 per second.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

// The unit's whole state. It is written byte for byte into state files and
// snapshots, so its layout is a file format: little-endian, no pointers,
// padding and reserved bytes always 0. Flags the hardware keeps beyond the
// registers live in bytes that were padding (each names its offset).
struct GBApu {
    uint8_t nr10, nr11, nr12, nr13, nr14;  // 0
    uint8_t pad0;
    uint16_t reserved0;
    int32_t ch1_length;  // 8
    uint8_t ch1_length_enable;
    uint8_t pad1[3];
    int32_t ch1_volume;  // 16
    int32_t ch1_env_timer;
    uint8_t ch1_enabled;  // 24
    uint8_t pad2[3];
    int32_t sweep_timer;  // 28
    uint16_t sweep_shadow;
    uint8_t sweep_enabled;
    uint8_t sweep_negated;  // 35: a calculation since the trigger subtracted
    int32_t ch1_timer;  // 36
    int32_t ch1_duty_pos;

    uint8_t nr21, nr22, nr23, nr24;  // 44
    uint16_t reserved1;
    uint8_t pad4[2];
    int32_t ch2_length;  // 52
    uint8_t ch2_length_enable;
    uint8_t pad5[3];
    int32_t ch2_volume;  // 60
    int32_t ch2_env_timer;
    uint8_t ch2_enabled;  // 68
    uint8_t pad6[3];
    int32_t ch2_timer;  // 72
    int32_t ch2_duty_pos;

    uint8_t nr30, nr31, nr32, nr33, nr34;  // 80
    uint8_t wave_ram[16];                  // 85: 32 four-bit samples, high nibble first
    uint8_t pad7;
    uint16_t reserved2;
    int32_t ch3_length;  // 104
    uint8_t ch3_length_enable;
    uint8_t ch3_enabled;
    uint8_t ch3_sampled;  // 110: the channel has read a sample since its trigger
    uint8_t pad8;
    int32_t ch3_pos;  // 112
    int32_t ch3_timer;

    uint8_t nr41, nr42, nr43, nr44;  // 120
    int32_t ch4_length;
    uint8_t ch4_length_enable;  // 128
    uint8_t pad9[3];
    int32_t ch4_volume;  // 132
    int32_t ch4_env_timer;
    uint16_t lfsr;  // 140
    uint8_t ch4_enabled;
    uint8_t pad10;
    int32_t ch4_timer;  // 144

    uint8_t nr50, nr51, nr52;  // 148
    uint8_t frame_seq_skip;    // 151: the next divider edge after power-on is not a step
    uint32_t reserved3;  // 152
    int32_t frame_seq_step;  // 156
    int32_t powered_cycles;  // 160
    int32_t reset_marker;    // 164: 95 after creation and reset, never read
    uint32_t sample_phase;   // 168: 16.16 fixed-point sample clock
    int32_t hp_in_left;      // 172: DC filter memory
    int32_t hp_in_right;
    int32_t hp_out_left;
    int32_t hp_out_right;
    int16_t last_left;  // 188
    int16_t last_right;
};
static_assert(sizeof(GBApu) == 192, "GBApu is stored raw in state files");
static_assert(offsetof(GBApu, wave_ram) == 85 && offsetof(GBApu, ch3_length) == 104 &&
                  offsetof(GBApu, lfsr) == 140 && offsetof(GBApu, nr50) == 148 &&
                  offsetof(GBApu, frame_seq_step) == 156 && offsetof(GBApu, sample_phase) == 168 &&
                  offsetof(GBApu, last_left) == 188,
              "GBApu field offsets are part of the state format");

// Output rate: one sample whenever the 16.16 sample clock passes this many
// dots (4,194,304 * 65,536 / 6,233,460 = about 44,097 samples per second).
#define GB_AUDIO_SAMPLE_PERIOD_FP 6233460u

// Dots until the next sample falls due (the smallest step that emits one);
// none while the unit is off.
static inline uint32_t gb_audio_dots_to_sample(const GBApu* apu) {
    if (!(apu->nr52 & 0x80)) return 0xFFFFFFFFu;
    if (apu->sample_phase >= GB_AUDIO_SAMPLE_PERIOD_FP) return 0;
    return (GB_AUDIO_SAMPLE_PERIOD_FP - apu->sample_phase + 0xFFFFu) >> 16;
}

// A channel with an envelope that can only stay at volume 0 (or a wave
// channel at output level 0) mixes 0, as one that is off does.
static inline bool gb_audio_envelope_quiet(int32_t volume, uint8_t nrx2) {
    return (nrx2 & 0xF8) == 0 || (volume == 0 && !(nrx2 & 0x08));
}

// No channel can be heard: every sample until the next register write or
// frame-sequencer step mixes the same silence, whenever it is computed.
static inline bool gb_audio_channels_silent(const GBApu* a) {
    return (!a->ch1_enabled || gb_audio_envelope_quiet(a->ch1_volume, a->nr12)) &&
           (!a->ch2_enabled || gb_audio_envelope_quiet(a->ch2_volume, a->nr22)) &&
           (!a->ch3_enabled || !(a->nr30 & 0x80) || (a->nr32 & 0x60) == 0) &&
           (!a->ch4_enabled || gb_audio_envelope_quiet(a->ch4_volume, a->nr42));
}

extern const uint8_t DUTY_CYCLES[4][8];
extern const uint8_t NOISE_DIVISORS[8];

GBApu* gb_audio_create(void);
void gb_audio_destroy(GBApu* apu);
void gb_audio_reset(GBApu* apu);

void gb_audio_write(GBContext* ctx, uint16_t address, uint8_t value);
int gb_audio_read(GBContext* ctx, uint16_t address);
uint8_t gb_audio_read_pcm12(const GBApu* apu);
uint8_t gb_audio_read_pcm34(const GBApu* apu);

// Frame sequencer: called with the 16-bit divider before and after each tick.
void gb_audio_div_tick(GBApu* apu, uint16_t old_div, uint16_t new_div, int double_speed);
// A DIV write: the divider drops from old_div to 0.
void gb_audio_div_reset(GBApu* apu, uint16_t old_div, int double_speed);
// Channel timers and sample output for `dots` real-time dots.
void gb_audio_step(GBContext* ctx, uint32_t dots);
void gb_audio_callback(GBContext* ctx, int16_t left, int16_t right);
// Names `take` the batch form of the sample sink `sink`: while the sample
// slot holds `sink`, the unit keeps the samples in the machine's buffer and
// hands `take` whole batches instead, each time the buffer fills and at
// gb_audio_flush. Other sinks in the slot get theirs one by one as before.
// Frames still waiting are handed to the form they were collected for
// first; null for either clears the form.
void gb_audio_set_batch_sink(GBContext* ctx, GBAudioSampleFn sink, GBAudioBatchFn take);
// Hands over the frames waiting in the machine's buffer. Every loop that
// runs the machine calls it after each slice, so nothing waits across one.
void gb_audio_flush(GBContext* ctx);
void gb_audio_get_samples(const GBApu* apu, int16_t* left, int16_t* right);

size_t gb_audio_state_size(void);
int gb_audio_save_state(const GBApu* apu, void* buffer, size_t size);
int gb_audio_load_state(GBApu* apu, const void* buffer, size_t size);

uint64_t gb_audio_cosim_hash(const GBApu* apu);
void gb_audio_cosim_inject(GBApu* apu);

void step_envelope(int32_t* env_timer, int32_t* volume, uint8_t nrx2);

// ---- Shadow renderer and debug captures (apu_shadow.cpp) ----
int psg_shadow_enabled(void);
void psg_shadow_reset(GBContext* ctx);
void gb_audio_set_debug(int on);
void gb_audio_set_debug_capture_seconds(int seconds);
void gb_audio_set_debug_trace(int on);
void audio_debug_trace_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void audio_debug_dump_state(const GBContext* ctx, const GBApu* apu, const char* reason);
void audio_debug_capture_reset(void);

// ---- Audio statistics ----
// The unit counts each sample it produces into `generated` and
// `total_generated` while the record is armed; the front-end's output queue
// counts the rest and reports it. The record and its reset live in
// runtime/apu_stats.cpp.
struct GBAudioStats {
    uint32_t generated;
    uint32_t queued;
    uint32_t dropped;
    uint32_t buffer_samples;
    uint32_t buffer_capacity;
    uint32_t peak_samples;
    float buffer_ms;
    uint32_t sample_rate;
    uint64_t last_tick_ms;
    float measured_rate;
    uint32_t last_generated, last_queued, last_dropped;
    uint32_t underruns;
    uint64_t total_generated, total_queued, total_dropped, total_underruns;
    bool armed;
    bool log_to_console;
    bool tick_started;  // the first tick only stores the time
};
// The process's record: the audio unit of every machine counts into it.
GBAudioStats* gb_audio_stats(void);
void audio_stats_init(void);
void audio_stats_set_log_to_console(int on);

}  // extern "C"
