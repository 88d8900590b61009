// The program entry: command line, harness modes, play start-up and the
// frame loop.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

// Everything the command line can say, as read in one pass. Text fields
// point into the argument vector.
struct KestrunOptions {
    const char* log_file;
    uint8_t trace;
    const char* trace_entries;
    uint64_t limit;
    uint8_t limit_given;
    uint64_t limit_frames;
    uint8_t limit_frames_given;
    const char* input;
    const char* record_input;
    const char* record;
    const char* script;
    int32_t view_width;
    uint8_t view_width_given;
    const char* dump_frames;
    const char* dump_present_frames;
    const char* dump_cycle_frames;
    const char* screenshot_prefix;
    uint8_t debug_performance;
    uint8_t debug_audio;
    int32_t debug_audio_seconds;
    uint8_t debug_audio_trace;
    uint8_t audio_stats;
    double log_slow_frames_ms;
    double log_slow_vsync_ms;
    uint8_t log_frame_fallbacks;
    uint8_t log_lcd_transitions;
    uint8_t report_hotspots;
    int32_t hotspot_limit;
    int8_t smooth_lcd;  // -1 not given, else 0 or 1
    const char* model;

    uint8_t differential;
    uint8_t differential_steps_given;
    uint64_t differential_steps;
    uint64_t differential_frames;
    uint64_t differential_log;
    const char* differential_state;
    uint8_t differential_no_memory;
    uint8_t differential_log_fallbacks;
    uint8_t differential_fail_on_fallback;

    uint8_t cosim;
    uint32_t cosim_stride;
    uint64_t cosim_frames;
    uint64_t cosim_checkpoints;
    uint64_t cosim_audit;
    uint64_t cosim_log;
    const char* cosim_pair;
    uint32_t cosim_inject;
    uint64_t cosim_inject_at;

    const char* boot_rom;
    uint8_t boot_gate;
    uint8_t oracle;
    uint8_t benchmark;

    // The first option whose value could not be used (null when none), and
    // that value (null when it was missing).
    const char* bad_option;
    const char* bad_value;
};

enum KestrunMode {
    KESTRUN_MODE_PLAY = 0,
    KESTRUN_MODE_DIFFERENTIAL,
    KESTRUN_MODE_COSIM,
    KESTRUN_MODE_BOOT_GATE,
    KESTRUN_MODE_ORACLE,
};

// Reads the whole argument vector (argv[0] is the program) into `out`,
// starting from the defaults. Touches nothing else.
void kestrun_parse_options(int argc, char** argv, KestrunOptions* out);
// Applies --debug-performance to the thresholds and switches it implies.
void kestrun_apply_debug_performance(KestrunOptions* options);
// The game's configuration adjusted by --model. Returns false with the
// message (newline included) in `error` when the model cannot be used.
bool kestrun_resolve_config(const GBConfig* base, const char* model, GBConfig* out, char* error, size_t error_size);
KestrunMode kestrun_choose_mode(const KestrunOptions* options);

// The machine cycles a slice of the frame loop ran, from the frame's cycle
// count before and after it: none when something put the clock back in
// between (a restart, a state load, a rewind, run-ahead, the debugger),
// never a wrapped figure that pacing would wait out.
uint32_t kestrun_slice_cycles(uint32_t before, uint32_t after);
// Play's frame loop on a machine the caller made and attached: frames until
// the event pump asks to quit or the options' frame limit.
void kestrun_run_frames(GBContext* ctx, const KestrunOptions* options);

int vellora_main(int argc, char** argv);
void vellora_init(GBContext* ctx);
void vellora_run(GBContext* ctx);
double gb_profile_now_ms(void);

}  // extern "C"
