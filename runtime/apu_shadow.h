// Companions of the audio unit, both off by default: the floating-point
// shadow renderer with its statistical verifier, and the debug captures of
// the output samples, the channel levels and the register activity.
#pragma once

#include <cstdint>

#include "runtime/apu.h"

extern "C" {

// What the shadow renderer re-mixes each sample from.
struct GBPsgShadowInputs {
    int levels[4];         // channel outputs 0..15
    uint8_t nr51;          // routing: bits 4-7 left, 0-3 right
    uint8_t left_volume;   // NR50 bits 4-6
    uint8_t right_volume;  // NR50 bits 0-2
};

// The verifier's record (GBShadowVerifier) and the renderer's filter are the
// machine's: GBPsgShadow in the context (runtime/gb_context.h).

void psg_shadow_process(GBContext* ctx, const GBPsgShadowInputs* inputs, int16_t left, int16_t right, int16_t* left_out,
                        int16_t* right_out);
void shadow_verifier_init(GBShadowVerifier* v);
// 0 no verdict yet, 1 a good window, 2 a bad one.
int shadow_verifier_judge(GBShadowVerifier* v, float canon_left, float canon_right, float shadow_left,
                          float shadow_right);

// The process's capture switches (set by gb_audio_set_debug and its kin):
// whether the sample capture or the trace is on, the trace alone, the
// per-channel capture; the capture's length and the samples it holds so far.
// And the per-sample hand-over from the audio unit.
int gb_audio_debug_capturing(void);
int gb_audio_debug_tracing(void);
int gb_audio_debug_per_channel(void);
int32_t gb_audio_debug_capture_limit(void);
int32_t gb_audio_debug_sample_count(void);
void audio_debug_record_sample(const GBContext* ctx, const GBApu* apu, const int levels[4], int16_t left,
                               int16_t right);

// Test seam: forget the cached KESTRUNC_PSG_SHADOW switch so the next query
// reads the environment again.
void psg_shadow_forget_switch(void);

}  // extern "C"
