// The program entry: reads the command line, redirects logging, runs one of
// the headless harness modes or starts play, and runs frames until the
// player quits or a limit is reached.
#include "app/entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "app/compose.h"
#include "diagnostics/harness.h"
#include "frontend/input_script.h"
#include "frontend/platform.h"
#include "host/host_files.h"
#include "runtime/apu.h"
#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/interp.h"
#include "runtime/rom_patch.h"
#include "runtime/rom_select.h"
#include "runtime/state.h"
#include "runtime/trace.h"
#include "runtime/wide_view.h"

namespace {

// Used by kestrun_run_frames both as the run budget of a slice when smooth LCD transitions are on
// and as the least slice length that brings out a keep-alive picture. The two uses must stay
// equal: with a larger threshold, a full slice with the LCD off would no longer show or pace
// anything.
constexpr uint32_t kFrameCycles = 70224;
// The play context and both harness contexts get this same id.
constexpr char kSaveId[] = "vellora";
constexpr char kPatchFile[] = "vellora.bps";

// run_play can run more than once in a process, and the exit handlers must be registered only the
// first time. Nothing sets this back to 0.
int s_summary_atexit_registered = 0;
// Set only while run_play is inside kestrun_run_frames, and null at all other times, so that the
// limit callback never works on a context that has been destroyed.
GBContext* s_limit_ctx = nullptr;

// The instruction limit ends the process from inside the run loop: the
// reports asked for and the battery RAM go out first, as at any ending the
// program chooses.
void end_at_instruction_limit(void) {
    gbrt_flush_interpreter_summary();
    if (!s_limit_ctx) return;
    // A nonzero status ends the process here with that status. On zero the function returns to its
    // caller with the output streams already flushed.
    const int status = gb_context_save_ram_for_exit(s_limit_ctx);
    std::fflush(nullptr);
    if (status != 0) std::exit(status);
}

// ---- Option table ----

// Whole decimal numbers only: no sign, no blanks, no exponent, nothing after
// the digits, and nothing past 64 bits.
bool parse_whole(const char* text, uint64_t max, uint64_t* out) {
    // `out` is written only on success, so callers keep their default when the text is refused.
    // `max` must be at least 9, or `max - digit` below could wrap.
    if (!text || !*text) return false;
    uint64_t value = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t digit = uint64_t(*p - '0');
        // Tests for overflow before multiplying. With max 2147483647 and value 214748364, a next
        // digit of 7 gives (2147483647 - 7) / 10 = 214748364 and passes, while 8 gives 214748363
        // and is refused.
        if (value > (max - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = value;
    return true;
}

// Milliseconds may have a fraction ("2.5") and a sign (a threshold of 0 or
// less is off), but nothing else.
bool parse_ms(const char* text, double* out) {
    if (!text || !*text) return false;
    int dots = 0, digits = 0;
    // Steps over one leading minus. The loop then admits digits and dots alone, which keeps out
    // the "inf", "nan", hex and exponent forms that strtod would accept.
    for (const char* p = text + (text[0] == '-'); *p; ++p) {
        if (*p == '.') ++dots;
        else if (*p >= '0' && *p <= '9') ++digits;
        else return false;
    }
    // At least one digit is needed, so "-" and "." are refused while ".5" and "5." pass.
    if (dots > 1 || digits == 0 || digits > 15) return false;
    *out = std::strtod(text, nullptr);
    return true;
}

// A comma-separated list of frame numbers; empty pieces are allowed.
bool valid_frame_list(const char* text) {
    // Checks the syntax only; the parsed numbers are dropped and the option keeps the text itself.
    // "10,,20" and an empty list pass, "10, 20" fails on the blank.
    if (!text) return false;
    const char* piece = text;
    for (;;) {
        const char* comma = std::strchr(piece, ',');
        const size_t length = comma ? size_t(comma - piece) : std::strlen(piece);
        if (length > 0) {
            char word[32];
            uint64_t unused;
            // Leaves room for the terminator: a piece may have at most 31 characters, more than
            // the 20 digits of the largest 64-bit number.
            if (length >= sizeof word) return false;
            std::memcpy(word, piece, length);
            word[length] = 0;
            if (!parse_whole(word, UINT64_MAX, &unused)) return false;
        }
        if (!comma) return true;
        piece = comma + 1;
    }
}

// False when the value is not one the option takes.
using OptionFn = bool (*)(KestrunOptions*, const char*);

// One command-line option. `apply` receives null when `takes_value` is false, so a flag's function
// must not read its text.
struct OptionRow {
    const char* name;
    bool takes_value;
    bool numeric;  // a missing value is an error, not an ignored option
    OptionFn apply;
};

// `max` must fit in T, because the cast does not check it. The field keeps its earlier value when
// the text is refused.
template <typename T>
bool set_whole(T* field, const char* text, uint64_t max) {
    uint64_t value;
    if (!parse_whole(text, max, &value)) return false;
    *field = static_cast<T>(value);
    return true;
}

// Each of these macros supplies the last three members of an OptionRow: takes_value, numeric and
// apply. The lambdas capture nothing, which is what lets them convert to the plain function
// pointer OptionFn.
#define OPT_FLAG(field) false, false, [](KestrunOptions* o, const char*) { o->field = 1; return true; }
// Stores the argv pointer and not a copy, so argv has to outlive the options. With numeric false,
// a missing value leaves the field alone and is no error.
#define OPT_TEXT(field) true, false, [](KestrunOptions* o, const char* v) { o->field = v; return true; }
// The pointer is stored even when the list is refused; the refusal is recorded in bad_option, and
// vellora_main stops on that before the list is used.
#define OPT_LIST(field) true, true, [](KestrunOptions* o, const char* v) { o->field = v; return valid_frame_list(v); }
#define OPT_U64(field) true, true, [](KestrunOptions* o, const char* v) { return set_whole(&o->field, v, UINT64_MAX); }
// The upper bound keeps the cast to a signed field from going negative, and parse_whole refuses a
// minus sign, so the stored value is in 0..2147483647.
#define OPT_I32(field) true, true, [](KestrunOptions* o, const char* v) { return set_whole(&o->field, v, INT32_MAX); }
#define OPT_MS(field) true, true, [](KestrunOptions* o, const char* v) { return parse_ms(v, &o->field); }

// Maps a word of --cosim-inject to the number handed on as GBCosimOptions::inject_target. No word
// maps to 0, which is left for "no match".
struct InjectWord {
    const char* word;
    uint32_t kind;
};
const InjectWord kInjectWords[] = {{"wram", 1}, {"ppu", 2}, {"apu", 3}, {"cpu", 4}, {"timer", 5}};

// Searched by exact name. Where a row also sets a `_given` field, that assignment is the right
// operand of &&, so it happens only after the number has parsed; it tells an explicit 0 from an
// option that was left out.
const OptionRow kOptions[] = {
    {"--log-file", OPT_TEXT(log_file)},
    {"--trace", OPT_FLAG(trace)},
    {"--trace-entries", OPT_TEXT(trace_entries)},
    {"--limit", true, true,
     [](KestrunOptions* o, const char* v) { return set_whole(&o->limit, v, UINT64_MAX) && (o->limit_given = 1); }},
    {"--limit-frames", true, true,
     [](KestrunOptions* o, const char* v) {
         // "--limit-frames 0" is accepted and marked as given, but kestrun_run_frames takes a
         // limit of 0 as no limit.
         return set_whole(&o->limit_frames, v, UINT64_MAX) && (o->limit_frames_given = 1);
     }},
    {"--input", OPT_TEXT(input)},
    {"--record-input", OPT_TEXT(record_input)},
    {"--record", OPT_TEXT(record)},
    {"--script", OPT_TEXT(script)},
    {"--view-width", true, true,
     [](KestrunOptions* o, const char* v) {
         return set_whole(&o->view_width, v, INT32_MAX) && (o->view_width_given = 1);
     }},
    {"--dump-frames", OPT_LIST(dump_frames)},
    {"--dump-present-frames", OPT_LIST(dump_present_frames)},
    {"--dump-cycle-frames", OPT_LIST(dump_cycle_frames)},
    {"--screenshot-prefix", OPT_TEXT(screenshot_prefix)},
    {"--debug-performance", OPT_FLAG(debug_performance)},
    {"--debug-audio", OPT_FLAG(debug_audio)},
    {"--debug-audio-seconds", OPT_I32(debug_audio_seconds)},
    {"--debug-audio-trace", OPT_FLAG(debug_audio_trace)},
    {"--audio-stats", OPT_FLAG(audio_stats)},
    {"--log-slow-frames", OPT_MS(log_slow_frames_ms)},
    {"--log-slow-vsync", OPT_MS(log_slow_vsync_ms)},
    {"--log-frame-fallbacks", OPT_FLAG(log_frame_fallbacks)},
    {"--log-lcd-transitions", OPT_FLAG(log_lcd_transitions)},
    {"--report-interpreter-hotspots", OPT_FLAG(report_hotspots)},
    {"--interpreter-hotspot-limit", OPT_I32(hotspot_limit)},
    {"--smooth-lcd-transitions", false, false,
     [](KestrunOptions* o, const char*) {
         // smooth_lcd has three states: 1 and 0 from this pair of switches, and -1 from
         // kestrun_parse_options when neither appears. If both are given, the later one wins.
         o->smooth_lcd = 1;
         return true;
     }},
    {"--no-smooth-lcd-transitions", false, false,
     [](KestrunOptions* o, const char*) {
         o->smooth_lcd = 0;
         return true;
     }},
    {"--model", OPT_TEXT(model)},
    // --differential takes its optional step count itself (see parse loop).
    {"--differential-frames", OPT_U64(differential_frames)},
    {"--differential-log", OPT_U64(differential_log)},
    {"--differential-state", OPT_TEXT(differential_state)},
    {"--differential-no-memory", OPT_FLAG(differential_no_memory)},
    {"--differential-log-fallbacks", OPT_FLAG(differential_log_fallbacks)},
    {"--differential-fail-on-fallback", OPT_FLAG(differential_fail_on_fallback)},
    {"--cosim", OPT_FLAG(cosim)},
    {"--cosim-stride", true, true,
     [](KestrunOptions* o, const char* v) { return set_whole(&o->cosim_stride, v, UINT32_MAX); }},
    {"--cosim-frames", OPT_U64(cosim_frames)},
    {"--cosim-checkpoints", OPT_U64(cosim_checkpoints)},
    {"--cosim-audit", OPT_U64(cosim_audit)},
    {"--cosim-log", OPT_U64(cosim_log)},
    {"--cosim-pair", OPT_TEXT(cosim_pair)},
    {"--cosim-inject", true, false,
     [](KestrunOptions* o, const char* v) {
         // Cleared first, so a repeated option does not keep the earlier target. An unknown word
         // leaves 0 and is accepted, unlike a malformed number.
         o->cosim_inject = 0;
         for (const InjectWord& w : kInjectWords) {
             if (std::strcmp(v, w.word) == 0) o->cosim_inject = w.kind;
         }
         return true;
     }},
    {"--cosim-inject-at", OPT_U64(cosim_inject_at)},
    {"--boot-rom", OPT_TEXT(boot_rom)},
    {"--boot-gate", OPT_FLAG(boot_gate)},
    {"--oracle-selfcheck", OPT_FLAG(oracle)},
    {"--cosim-oracle", OPT_FLAG(oracle)},
    {"--benchmark", OPT_FLAG(benchmark)},
};

#undef OPT_FLAG
#undef OPT_TEXT
#undef OPT_U64
#undef OPT_I32
#undef OPT_MS
#undef OPT_LIST

// Compares the whole argument, so "--limit=5" matches no row. Null means an unknown option, which
// the parse loop skips.
const OptionRow* find_option(const char* arg) {
    for (const OptionRow& row : kOptions) {
        if (std::strcmp(arg, row.name) == 0) return &row;
    }
    return nullptr;
}

// ---- Logging ----

// Both streams go to one file, unbuffered. The file is opened before either
// stream is touched, so a path that cannot be opened leaves the console
// output as it was.
int redirect_log(const char* path) {
    // Through the host's checks: a FIFO, a device or a folder in the log's
    // place is refused without blocking and without being emptied.
    std::string why;
    FILE* log = host_open_write_stream(path, &why);
    if (!log) {
        std::fprintf(stderr, "Failed to open log file '%s' for stdout redirection: %s\n", path, why.c_str());
        return 1;
    }
    // Text still in the buffers was written for the console; without these flushes it would come
    // out in the log file after the descriptors are switched.
    std::fflush(stdout);
    std::fflush(stderr);
    if (::dup2(::fileno(log), STDOUT_FILENO) < 0) {
        std::fclose(log);
        std::fprintf(stderr, "Failed to open log file '%s' for stdout redirection\n", path);
        return 1;
    }
    // Closes only the descriptor that the open returned. Standard output holds its own duplicate,
    // which keeps the file open.
    std::fclose(log);
    // Duplicated from standard output instead of opening the path again, so both streams share one
    // file offset and cannot overwrite each other's text.
    if (::dup2(STDOUT_FILENO, STDERR_FILENO) < 0) {
        // Standard output already leads to the log file here, so this message lands there.
        std::fprintf(stdout, "Failed to open log file '%s' for stderr redirection\n", path);
        std::fflush(stdout);
        return 1;
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::fprintf(stderr, "[LOG] Redirecting runtime output to %s\n", path);
    return 0;
}

// The developer's switches each machine of the run takes.
void apply_machine_switches(GBContext* ctx, const KestrunOptions& o) {
    ctx->debug.trace_enabled = o.trace ? 1 : 0;
    ctx->debug.log_lcd_transitions = o.log_lcd_transitions ? 1 : 0;
}

// ---- Harness modes ----

GBContext* create_harness_context(const GBConfig* config, const KestrunOptions& o) {
    // Null on failure; otherwise the caller owns the context and destroys it. The ROM is not
    // loaded here: each mode calls vellora_init on the result.
    GBContext* ctx = gb_context_create(config);
    if (!ctx) return nullptr;
    gb_context_set_save_id(ctx, kSaveId);
    apply_machine_switches(ctx, o);
    return ctx;
}

// Builds two machines from the same configuration, brings both to the same starting point and lets
// gb_run_differential compare them. The result is a process exit status: 0 for a match, 1 for a
// mismatch or a failed setup.
int run_differential(const KestrunOptions& o, const GBConfig& config) {
    GBContext* a = create_harness_context(&config, o);
    GBContext* b = create_harness_context(&config, o);
    if (!a || !b) {
        std::fprintf(stderr, "Failed to create differential contexts\n");
        gb_context_destroy(a);
        gb_context_destroy(b);
        return 1;
    }
    vellora_init(a);
    vellora_init(b);
    // Has to follow vellora_init, whose ROM load and reset would undo a loaded state. Both
    // machines take the same file, or they would differ from the first step.
    if (o.differential_state && (!gb_context_load_state_file(a, o.differential_state) ||
                                 !gb_context_load_state_file(b, o.differential_state))) {
        std::fprintf(stderr, "Failed to load the differential state %s\n", o.differential_state);
        gb_context_destroy(a);
        gb_context_destroy(b);
        return 1;
    }
    GBDiffOptions options{};
    options.step_limit = o.differential_steps;
    // A frame count given alone must not be cut short by the default step count.
    // "--differential-frames 60" runs with step limit 0 and frame limit 60, while "--differential
    // 500 --differential-frames 60" passes on both 500 and 60.
    if (o.differential_frames != 0 && !o.differential_steps_given) options.step_limit = 0;
    options.frame_limit = o.differential_frames;
    options.log_interval = o.differential_log;
    options.compare_memory = o.differential_no_memory ? 0 : 1;
    options.log_fallbacks = o.differential_log_fallbacks;
    options.quiet = 0;
    options.fail_on_fallback = o.differential_fail_on_fallback;
    options.input_script = o.input;
    GBDiffResult result{};
    int matched = gb_run_differential(a, b, &options, &result);
    gb_context_destroy(a);
    gb_context_destroy(b);
    return matched ? 0 : 1;
}

// Has the same shape as run_differential, but each machine is also told which engine to use, and
// the outcome is printed as a single [COSIM] line. Returns 0 only for a match.
int run_cosim(const KestrunOptions& o, const GBConfig& config) {
    GBContext* a = create_harness_context(&config, o);
    GBContext* b = create_harness_context(&config, o);
    if (!a || !b) {
        std::fprintf(stderr, "Failed to create co-sim contexts\n");
        gb_context_destroy(a);
        gb_context_destroy(b);
        return 1;
    }
    vellora_init(a);
    vellora_init(b);
    const char* pair = o.cosim_pair ? o.cosim_pair : "";
    GBCosimOptions options{};
    // The pair "aa" gives engines 0 and 0, and "bb" gives 1 and 1. Any other text, or no option,
    // gives 0 for the first machine and 1 for the second.
    options.engine_a = std::strcmp(pair, "bb") == 0 ? 1 : 0;
    options.engine_b = std::strcmp(pair, "aa") == 0 ? 0 : 1;
    options.stride = o.cosim_stride;
    options.frame_limit = o.cosim_frames;
    options.checkpoint_limit = o.cosim_checkpoints;
    options.audit_interval = o.cosim_audit;
    options.log_interval = o.cosim_log;
    options.inject_target = o.cosim_inject;
    options.inject_checkpoint = o.cosim_inject_at;
    options.input_script = o.input;
    GBCosimResult result{};
    result.subhash_index = -1;
    int matched = gb_run_cosim(a, b, &options, &result);
    // Ends the text inside its buffer whatever the run wrote there, because the message is printed
    // with %s below.
    result.message[sizeof(result.message) - 1] = 0;
    std::fprintf(stderr, "[COSIM] result matched=%d checkpoints=%llu frames=%llu chain=%016llX%s%s\n",
                 matched ? 1 : 0, static_cast<unsigned long long>(result.checkpoints),
                 static_cast<unsigned long long>(result.frames), static_cast<unsigned long long>(result.chain),
                 matched ? "" : " msg=", matched ? "" : result.message);
    gb_context_destroy(a);
    gb_context_destroy(b);
    return matched ? 0 : 1;
}

// Compares a machine that starts from the boot ROM with one left as vellora_init sets it up.
// Returns 0 when the gate passes and 1 for a mismatch, a missing path, an unreadable file or a
// refused size.
int run_boot_gate(const KestrunOptions& o, const GBConfig& config) {
    if (!o.boot_rom) {
        std::fprintf(stderr, "[BOOTGATE] --boot-gate requires --boot-rom PATH\n");
        return 1;
    }
    // Read whole up to a cap far above the two sizes, so a longer file is
    // refused with its size instead of being cut to fit.
    std::string boot, why;
    if (!host_read_file(o.boot_rom, size_t(1) << 20, boot, &why)) {
        // Depends on the exact wording host_read_file uses. If that text changed, the message
        // would take the longer form, with the reason in brackets.
        if (why == "not found")
            std::fprintf(stderr, "[BOOTGATE] cannot open boot ROM: %s\n", o.boot_rom);
        else
            std::fprintf(stderr, "[BOOTGATE] cannot open boot ROM: %s (%s)\n", o.boot_rom, why.c_str());
        return 1;
    }
    const size_t got = boot.size();
    GBContext* booted = create_harness_context(&config, o);
    GBContext* reference = create_harness_context(&config, o);
    if (!booted || !reference) {
        std::fprintf(stderr, "[BOOTGATE] context create failed\n");
        gb_context_destroy(booted);
        gb_context_destroy(reference);
        return 1;
    }
    vellora_init(booted);
    vellora_init(reference);
    // Only `booted` receives the boot ROM. `reference` must stay without it, since it is what the
    // result is measured against.
    if (!gb_context_load_boot_rom(booted, reinterpret_cast<const uint8_t*>(boot.data()), got)) {
        std::fprintf(stderr, "[BOOTGATE] bad boot ROM size %zu (need 256 or 2304)\n", got);
        gb_context_destroy(booted);
        gb_context_destroy(reference);
        return 1;
    }
    // The reset inside vellora_init ran before the boot ROM was loaded, so this machine is reset
    // again, now with 0 where vellora_init passes 1.
    gb_context_reset(booted, 0);
    GBCosimResult result{};
    result.subhash_index = -1;
    int passed = gb_run_boot_gate(booted, reference, 0, &result);
    gb_context_destroy(booted);
    gb_context_destroy(reference);
    return passed ? 0 : 1;
}

// ---- Play ----

void register_rom_start(void) {
    // Runs more than once in a play session: run_play calls it before gb_platform_init, and
    // vellora_init calls it again. The harness modes reach it only through vellora_init, once for
    // each machine, so whatever is added here must bear repeating.
    launcher_init();
    launcher_set_expected_sha256(vellora_expected_rom_sha256());
    launcher_set_patch_file(kPatchFile);
    gb_rom_patch_register(vellora_patch_tables());
}

void set_window_title(GBContext* ctx) {
    // The loop below reads header bytes 0x134 to 0x142, so a shorter image has to be turned away
    // first.
    if (!ctx->rom || ctx->rom_size <= 0x143) return;
    char title[16] = {0};
    for (int i = 0; i < 15; ++i) {
        uint8_t ch = ctx->rom[0x134 + i];
        // A byte outside printable ASCII becomes the terminator. The bytes "AB", 0, "C" give the
        // title "AB": the C is still stored, but behind the end of the string. An empty title
        // leaves the window's title as it was.
        title[i] = (ch >= 0x20 && ch <= 0x7E) ? static_cast<char>(ch) : 0;
    }
    if (title[0]) gb_platform_set_title(title);
}

// `sum` must have four elements, in the order render, upload, compose, present. It is called after
// each picture is shown, so a frame with keep-alive pictures adds up the time of all of them.
void add_timing(double* sum) {
    GBPlatformTimingInfo t{};
    gb_platform_get_timing_info(&t);
    sum[0] += t.render_ms;
    sum[1] += t.upload_ms;
    sum[2] += t.compose_ms;
    sum[3] += t.present_ms;
}

}  // namespace

// The outer loop makes one pass per frame, the inner one a pass per slice: run the machine, tick
// the subsystems, and show and pace a picture if the frame is overdue. Once the frame is done come
// its end-of-frame ticks, its picture, the logs and the remaining wait. Returns when the player
// quits or the frame limit is reached; neither pointer may be null.
extern "C" void kestrun_run_frames(GBContext* ctx, const KestrunOptions* options) {
    const KestrunOptions& o = *options;
    uint64_t frame_number = 0;
    for (;;) {
        if (o.limit_frames && frame_number >= o.limit_frames) break;
        gb_reset_frame(ctx);
        gb_set_stopped(ctx, 0);
        double emu_ms = 0;
        double times[4] = {0, 0, 0, 0};  // render, upload, compose, present
        // Cycles of this frame already waited for inside the slice loop. The wait at the end of
        // the frame covers only what is left.
        uint32_t paced_cycles = 0;
        bool quit = false;
        while (!ctx->frame_done) {
            // Read again for each slice, so a change made during the ticks takes effect with the
            // next one.
            bool smooth = gb_platform_get_smooth_lcd_transitions() != 0;
            uint32_t start_frame_cycles = ctx->frame_cycles;
            double start = gb_profile_now_ms();
            // With smoothing off, the budget is the largest 32-bit value instead of one frame, and
            // the keep-alive picture below stays off too.
            gb_run_cycles(ctx, smooth ? kFrameCycles : 0xFFFFFFFFu);
            gb_platform_check_cycle_dump(ctx);
            if (!kestrun_frame_ticks(ctx)) {
                quit = true;
                break;
            }
            // Covers the ticks as well as the emulation, so time spent in kestrun_frame_ticks,
            // such as a debugger pause, counts towards a slow frame.
            emu_ms += gb_profile_now_ms() - start;
            // A restart, a state load, a rewind, run-ahead or the debugger
            // may have put the frame's clock back during the slice.
            uint32_t slice = kestrun_slice_cycles(start_frame_cycles, ctx->frame_cycles);
            // Keeps the paced count within the frame's clock. If 70224 cycles were paced and the
            // clock then went back to 1000, the count becomes 1000; a frame ending at 71224 still
            // waits for 70224 cycles. Without the clamp it would wait for only 1000.
            if (paced_cycles > ctx->frame_cycles) paced_cycles = ctx->frame_cycles;
            // A frame's worth of cycles without VBlank (LCD off, or a frame
            // held back): keep the window alive with the last picture.
            if (smooth && !ctx->frame_done && slice >= kFrameCycles) {
                // io[0x40] is the LCD control register, whose bit 7 switches the display on.
                // Either sign of a dark screen selects the LCD-off picture; otherwise the current
                // framebuffer is shown again.
                bool lcd_disabled = ctx->lcd_off || !(ctx->io[0x40] & 0x80);
                if (lcd_disabled) gb_platform_render_lcd_off_frame();
                else gb_platform_present_framebuffer(gb_get_framebuffer(ctx));
                add_timing(times);
                gb_platform_vsync(slice);
                // For a frame with one dark slice of 70224 cycles that ends at 100000, this leaves
                // 29776 for the final wait.
                paced_cycles += slice;
            }
        }
        // Quitting abandons the unfinished frame: no end-of-frame ticks, no picture and no wait.
        if (quit) return;
        if (ctx->ppu) {
            // Must come before the render call, because the watchpoints, the game layer's end of
            // frame and the battery tick belong ahead of the presentation.
            kestrun_frame_done_ticks(ctx);
            gb_platform_render_machine_frame(ctx);
        }
        add_timing(times);
        // Counted before the logs, so the first frame is reported as #1 and the number can be
        // compared directly with the limit.
        ++frame_number;

        // Only emulation and render time are measured against the threshold; upload, compose and
        // present are printed but cannot trigger the line. A threshold of 0 or less turns the
        // check off.
        bool slow = o.log_slow_frames_ms > 0 && emu_ms + times[0] >= o.log_slow_frames_ms;
        bool fallbacks = o.log_frame_fallbacks && ctx->frame_fallbacks != 0;
        if (slow || fallbacks) {
            std::fprintf(stderr,
                         "[FRAME] #%llu emu=%.3fms render=%.3fms upload=%.3fms compose=%.3fms present=%.3fms "
                         "cycles=%u fallbacks=%u interp_instr=%llu interp_cycles=%llu first=%03X:%04X "
                         "last=%03X:%04X total_fallbacks=%llu lcd_off_cycles=%u lcd_transitions=%u lcd_spans=%u "
                         "last_lcd_off_span=%u\n",
                         static_cast<unsigned long long>(frame_number), emu_ms, times[0], times[1], times[2],
                         times[3], ctx->frame_cycles, ctx->frame_fallbacks,
                         static_cast<unsigned long long>(ctx->frame_interp_instr),
                         static_cast<unsigned long long>(ctx->frame_interp_cycles), ctx->frame_first.bank,
                         ctx->frame_first.addr, ctx->frame_last.bank, ctx->frame_last.addr,
                         static_cast<unsigned long long>(ctx->total_fallbacks), ctx->frame_lcd_off_cycles,
                         ctx->lcd_transitions, ctx->lcd_spans, ctx->last_lcd_off_span);
        }

        // The comparison guards the unsigned subtraction. When the slices have already paced the
        // whole frame, the rest is 0 and there is no second wait.
        uint32_t rest = ctx->frame_cycles > paced_cycles ? ctx->frame_cycles - paced_cycles : 0;
        if (rest) {
            gb_platform_vsync(rest);
            GBPlatformTimingInfo t{};
            gb_platform_get_timing_info(&t);
            if (o.log_slow_vsync_ms > 0 && t.vsync_ms >= o.log_slow_vsync_ms) {
                std::fprintf(stderr, "[VSYNC] #%llu wait=%.3fms cycles=%u\n",
                             static_cast<unsigned long long>(frame_number), t.vsync_ms, rest);
            }
        }
        // Only reports; the check at the top of the loop ends the run on the next pass, after this
        // frame has been shown and paced.
        if (o.limit_frames && frame_number == o.limit_frames) {
            std::fprintf(stderr, "[LIMIT] Reached frame limit %llu\n", static_cast<unsigned long long>(o.limit_frames));
        }
    }
}

namespace {

// Creates the context, starts the front-end, attaches the subsystems, loads the ROM, runs the
// frames and then takes it all down in reverse. The return value becomes the process exit status.
int run_play(const KestrunOptions& o, const GBConfig& config) {
    GBContext* ctx = gb_context_create(&config);
    if (!ctx) {
        std::fprintf(stderr, "Failed to create context\n");
        return 1;
    }
    gb_context_set_save_id(ctx, kSaveId);
    // The harness modes run their machines without the limit.
    if (o.limit_given) ctx->run.instruction_limit = o.limit;

    apply_machine_switches(ctx, o);
    if (o.debug_audio) gb_audio_set_debug(1);
    gb_audio_set_debug_capture_seconds(o.debug_audio_seconds);
    if (o.debug_audio_trace) gb_audio_set_debug_trace(1);
    if (o.audio_stats) audio_stats_set_log_to_console(1);
    if (o.benchmark) gb_platform_set_benchmark_mode(1);

    register_rom_start();

    // Nothing has been attached yet when this fails, so the context is all there is to release.
    if (!gb_platform_init(5)) {
        std::fprintf(stderr, "Failed to initialize platform\n");
        gb_context_destroy(ctx);
        return 1;
    }
    // Comes after gb_platform_init, as app/compose.h requires, and before vellora_init, so the
    // game layer's on_init runs before this function has loaded the ROM into the context.
    kestrun_attach(ctx);
    // The value -1 means neither switch was on the command line, and the front-end's own setting
    // stands.
    if (o.smooth_lcd >= 0) gb_platform_set_smooth_lcd_transitions(o.smooth_lcd);

    vellora_init(ctx);

    if (o.report_hotspots) {
        gbrt_set_interpreter_summary(ctx, static_cast<uint32_t>(o.hotspot_limit));
        if (!s_summary_atexit_registered) {
            s_summary_atexit_registered = 1;
            // Some endings do not return through this function, such as the std::exit in
            // end_at_instruction_limit. The handlers bring the summary out on those paths too.
            std::atexit(gbrt_flush_interpreter_summary);
            std::at_quick_exit(gbrt_flush_interpreter_summary);
        }
    }
    set_window_title(ctx);

    // Set before the callback is installed, since the callback saves the battery RAM of this
    // context.
    s_limit_ctx = ctx;
    ctx->run.limit_reached = end_at_instruction_limit;
    kestrun_run_frames(ctx, &o);
    ctx->run.limit_reached = nullptr;
    // Cleared together with the callback before the context is destroyed further down.
    s_limit_ctx = nullptr;

    int action = gb_platform_get_exit_action();
    kestrun_detach();
    gb_platform_shutdown();
    if (o.report_hotspots) {
        // The exit handlers stay registered and run after the context is gone. The summary is
        // therefore written now and then detached from the context with null.
        gbrt_flush_interpreter_summary();
        gbrt_set_interpreter_summary(nullptr, 0);
    }
    gbrt_dump_final_regs(ctx);
    // The last battery write: a failed one ends the run as a failure.
    gb_context_destroy(ctx);
    // Asked only after gb_context_destroy, because that call makes the last battery write and its
    // failure has to be counted.
    const bool unsaved = gb_platform_report_unsaved_battery() > 0;
    // Exit action 1 takes precedence: the status is 64 even when a battery write failed.
    if (action == 1) return 64;
    return unsaved ? 1 : 0;
}

}  // namespace

extern "C" {

// Gives 0 when the clock went back during the slice. From 1000 to 71224 is 70224; from 70000 to
// 200 is 0, where a plain subtraction would wrap to 4294897496 and look like an overdue frame.
uint32_t kestrun_slice_cycles(uint32_t before, uint32_t after) { return after >= before ? after - before : 0; }

// Fills `out` with defaults, then walks the arguments once from left to right, so a repeated
// option takes its last value. A bad value does not stop the walk; it is noted in bad_option for
// the caller to check. The text fields point into argv.
void kestrun_parse_options(int argc, char** argv, KestrunOptions* out) {
    *out = KestrunOptions{};
    out->debug_audio_seconds = 10;
    out->hotspot_limit = 8;
    out->smooth_lcd = -1;
    out->model = "auto";
    out->differential_steps = 10000;
    out->differential_log = 1000;
    out->cosim_stride = 456;

    // A null text stands for a missing value, which vellora_main prints as "(missing)".
    auto refuse = [out](const char* option, const char* text) {
        // The first bad value is the one reported.
        if (out->bad_option) return;
        out->bad_option = option;
        out->bad_value = text;
    };
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) continue;
        if (std::strcmp(arg, "--differential") == 0) {
            out->differential = 1;
            // The count is optional, so the next argument is taken only if it does not begin with
            // a minus. "--differential 500" sets 500, "--differential --trace" keeps 10000 and
            // leaves --trace for the next pass, and "--differential abc" is refused.
            if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '-') {
                const char* value = argv[++i];
                if (set_whole(&out->differential_steps, value, UINT64_MAX)) out->differential_steps_given = 1;
                else refuse(arg, value);
            }
            continue;
        }
        const OptionRow* row = find_option(arg);
        // An unknown argument is skipped without an error.
        if (!row) continue;
        if (row->takes_value) {
            // The value counts as missing only when no argument follows. Otherwise the next
            // argument is the value even if it looks like an option: "--limit --trace" is refused
            // with "--trace" as the bad text.
            if (i + 1 >= argc || !argv[i + 1]) {
                if (row->numeric) refuse(row->name, nullptr);
                continue;
            }
            const char* value = argv[++i];
            if (!row->apply(out, value)) refuse(row->name, value);
        } else {
            row->apply(out, nullptr);
        }
    }
}

// Fills in thresholds only where none above 0 was given. With --log-slow-frames 5 the frame
// threshold stays 5 and the vsync one becomes 0.1. An explicit 0 counts as unset and is replaced.
void kestrun_apply_debug_performance(KestrunOptions* o) {
    if (!o->debug_performance) return;
    if (o->log_slow_frames_ms <= 0) o->log_slow_frames_ms = 1.0;
    if (o->log_slow_vsync_ms <= 0) o->log_slow_vsync_ms = 0.1;
    o->report_hotspots = 1;
    o->audio_stats = 1;
    o->log_frame_fallbacks = 1;
    o->log_lcd_transitions = 1;
}

// Copies `base` and then settles the model and the compatibility flag. A null model means "auto",
// and `error` may be null. On false, `out` holds only the copy of `base`, so the caller must not
// run with it.
bool kestrun_resolve_config(const GBConfig* base, const char* model, GBConfig* out, char* error, size_t error_size) {
    *out = *base;
    if (error && error_size) error[0] = 0;
    const char* word = model ? model : "auto";
    if (std::strcmp(word, "auto") == 0) {
        // A ROM with CGB support gets model 1 and any other gets model 0. Compatibility mode stays
        // off either way, since the model then fits the ROM.
        out->model = out->rom_supports_cgb ? 1 : 0;
        out->cgb_compatibility_mode = 0;
    } else if (std::strcmp(word, "cgb") == 0) {
        out->model = 1;
        // Forcing CGB on a ROM without CGB support is the one case that turns compatibility mode
        // on.
        out->cgb_compatibility_mode = out->rom_supports_cgb ? 0 : 1;
    } else if (std::strcmp(word, "dmg") == 0) {
        if (out->rom_cgb_only) {
            if (error) std::snprintf(error, error_size, "CGB-only ROMs cannot run with --model dmg\n");
            return false;
        }
        out->model = 0;
        out->cgb_compatibility_mode = 0;
    } else {
        if (error) std::snprintf(error, error_size, "Unknown model '%s' (expected auto, dmg, or cgb)\n", word);
        return false;
    }
    return true;
}

// Several mode switches may be set at once; the first test that holds wins, so --differential
// beats --cosim. vellora_main asks twice, first to decide on holding the state folder and then to
// dispatch, and both answers must agree.
KestrunMode kestrun_choose_mode(const KestrunOptions* o) {
    if (o->differential) return KESTRUN_MODE_DIFFERENTIAL;
    if (o->cosim) return KESTRUN_MODE_COSIM;
    if (o->boot_gate) return KESTRUN_MODE_BOOT_GATE;
    if (o->oracle) return KESTRUN_MODE_ORACLE;
    return KESTRUN_MODE_PLAY;
}

// The tables go in first, then the options are read and the log is redirected, so that a bad
// option is reported in the log file if one was asked for. The settings follow, then the
// configuration, and last the chosen mode, whose result is the exit status.
int vellora_main(int argc, char** argv) {
    kestrun_install_tables();
    KestrunOptions o;
    kestrun_parse_options(argc, argv, &o);
    if (o.log_file && o.log_file[0] && redirect_log(o.log_file) != 0) return 1;
    if (o.bad_option) {
        std::fprintf(stderr, "[vellora] Bad value for %s: %s\n", o.bad_option,
                     o.bad_value ? o.bad_value : "(missing)");
        return 1;
    }
    // A file-size limit must fail a write, not end the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // One running game per state folder, before any file is made: a second
    // copy would write its battery RAM and states over the first one's.
    if (kestrun_choose_mode(&o) == KESTRUN_MODE_PLAY && !gb_platform_hold_state_folder(o.benchmark)) return 1;

    if (o.trace) std::printf("Trace enabled\n");
    if (o.trace_entries) gbrt_set_trace_file(o.trace_entries);
    if (o.limit_given) {
        std::printf("Instruction limit: %llu\n", static_cast<unsigned long long>(o.limit));
    }
    if (o.limit_frames_given) std::printf("Frame limit: %llu\n", static_cast<unsigned long long>(o.limit_frames));
    if (o.input) gb_platform_set_input_script(o.input);
    if (o.record_input) gb_platform_set_input_record_file(o.record_input);
    if (o.record) gb_platform_start_recording(o.record);
    if (o.script) gb_platform_load_script_file(o.script);
    if (o.view_width_given) gb_ws_set_cli_request(o.view_width);
    if (o.dump_frames) gb_platform_set_dump_frames(o.dump_frames);
    if (o.dump_present_frames) gb_platform_set_dump_present_frames(o.dump_present_frames);
    if (o.dump_cycle_frames) gb_platform_set_dump_cycle_frames(o.dump_cycle_frames);
    if (o.screenshot_prefix) gb_platform_set_screenshot_prefix(o.screenshot_prefix);

    if (o.debug_performance) {
        // Has to run before run_play reads the options, and before the message below, which prints
        // the thresholds as they finally stand.
        kestrun_apply_debug_performance(&o);
        std::fprintf(stderr,
                     "[PERF] Enabled performance debug logging (frame>=%.3fms, vsync>=%.3fms, fallbacks, LCD "
                     "transitions, audio stats)\n",
                     o.log_slow_frames_ms, o.log_slow_vsync_ms);
    }

    GBConfig config;
    char error[128];
    if (!kestrun_resolve_config(vellora_default_config(), o.model, &config, error, sizeof(error))) {
        std::fputs(error, stderr);
        return 1;
    }

    switch (kestrun_choose_mode(&o)) {
        case KESTRUN_MODE_DIFFERENTIAL:
            return run_differential(o, config);
        case KESTRUN_MODE_COSIM:
            return run_cosim(o, config);
        case KESTRUN_MODE_BOOT_GATE:
            return run_boot_gate(o, config);
        case KESTRUN_MODE_ORACLE:
            std::fprintf(stderr, "[SBORACLE] built without SameBoy oracle (configure -DGBC_COSIM_SAMEBOY=ON)\n");
            return 1;
        case KESTRUN_MODE_PLAY:
            break;
    }
    return run_play(o, config);
}

// Finds, loads and patches the ROM, hands it to the context and resets the machine. It has no
// failure result: without a path, a readable image or an accepted ROM it ends the process with
// status 1, so callers need no check.
void vellora_init(GBContext* ctx) {
    register_rom_start();
    const char* path = launcher_get_rom_path();
    if (!path) {
        std::fprintf(stderr, "[vellora] No ROM selected \xE2\x80\x94 exiting.\n");
        std::exit(1);
    }
    uint32_t size = 0;
    uint8_t* image = launcher_load_rom(path, &size);
    if (!image) {
        std::fprintf(stderr, "[vellora] Failed to load ROM: %s\n", path);
        std::exit(1);
    }
    char message[512] = {0};
    // Image and size are passed by address, so patching may change both. The code below must use
    // these variables and not values saved earlier.
    if (!gb_rom_patch_boot(&image, &size, message, sizeof(message))) gb_rom_patch_fail(message);
    if (!gb_context_load_rom(ctx, image, size)) {
        std::free(image);
        std::fprintf(stderr, "[vellora] Failed to load ROM: %s\n", path);
        std::exit(1);
    }
    // The context keeps its own copy.
    std::free(image);
    // Header byte 0x147 is the cartridge type. The size test keeps the read inside the image.
    if (size > 0x147) ctx->mbc_type = ctx->rom[0x147];
    // The reset clears the cartridge clock, but loading the ROM has just read
    // the player's clock record into it: keep it, or the next battery save
    // would write a zeroed clock over the player's.
    const GBRtc clock = ctx->rtc;
    gb_context_reset(ctx, 1);
    if (gbrt_rom_has_clock(ctx)) ctx->rtc = clock;
}

void vellora_run(GBContext* ctx) { gb_dispatch(ctx, ctx->pc); }

// Milliseconds on a steady clock with no fixed starting point. Only the difference between two
// calls means anything, and a change of the system time does not disturb it.
double gb_profile_now_ms(void) {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

}  // extern "C"
