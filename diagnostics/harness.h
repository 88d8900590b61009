// The headless lockstep harnesses: differential tester, co-simulation and
// the boot-ROM gate. Each takes two prepared contexts and reports a verdict.
#pragma once

#include <cstdint>

#include "diagnostics/debug_server.h"
#include "runtime/gb_context.h"

extern "C" {

struct GBDiffOptions {
    uint64_t step_limit;    // 0 = none (10,000 when the frame limit is 0 too)
    uint64_t frame_limit;   // 0 = none
    uint64_t log_interval;  // 0 = no progress lines
    uint8_t compare_memory;
    uint8_t log_fallbacks;
    uint8_t quiet;
    uint8_t fail_on_fallback;
    const char* input_script;
};

struct GBDiffResult {
    uint8_t matched;
    uint64_t steps;
    uint64_t frames;
    uint64_t failing_step;
    uint16_t pc;
    uint16_t bank;
    char message[256];
};

struct GBCosimOptions {
    uint32_t engine_a;  // 0 translated code, otherwise the interpreter
    uint32_t engine_b;
    uint32_t stride;    // cycles between checkpoints; 0 gives 456
    uint64_t frame_limit;
    uint64_t checkpoint_limit;
    uint64_t audit_interval;
    uint64_t log_interval;
    uint32_t inject_target;  // 0 none, 1 WRAM, 2 picture unit, 3 audio unit, 4 CPU, 5 timer
    uint64_t inject_checkpoint;
    const char* input_script;
};

struct GBCosimResult {
    uint8_t matched;
    uint64_t checkpoints;
    uint64_t frames;
    uint64_t divergence_checkpoint;
    uint32_t cycles;
    int32_t subhash_index;
    uint64_t chain;
    uint16_t pc_a;
    uint16_t pc_b;
    char message[256];
};

enum {
    GB_COSIM_INJECT_NONE = 0,
    GB_COSIM_INJECT_WRAM = 1,
    GB_COSIM_INJECT_PPU = 2,
    GB_COSIM_INJECT_APU = 3,
    GB_COSIM_INJECT_CPU = 4,
    GB_COSIM_INJECT_TIMER = 5,
};

int gb_run_differential(GBContext* a, GBContext* b, const GBDiffOptions* options, GBDiffResult* result);
int gb_run_cosim(GBContext* a, GBContext* b, const GBCosimOptions* options, GBCosimResult* result);
// cycle_limit 0 means 50,000,000.
int gb_run_boot_gate(GBContext* booted, GBContext* reference, uint64_t cycle_limit, GBCosimResult* result);

}  // extern "C"
