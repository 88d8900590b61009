// The program entry's command line: the option table, --model against the
// game's configuration, mode choice, and the exits that happen before any
// context exists.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "app/entry.h"

namespace {

// An argument vector in the form main() receives: `words` owns the text and `argv` points into it.
// Both loops are needed in this order, because adding a word can move the strings already there
// and leave pointers taken earlier dangling. A copy of an Args would have the same trouble, since
// its `argv` would still point into the first object's words.
struct Args {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit Args(std::initializer_list<const char*> list) {
        words.push_back("kestrun");
        for (const char* w : list) words.push_back(w);
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
    }
    // Counts the words, program name included. `argv` is one longer because of its closing null,
    // so its size would be one too many.
    int argc() const { return static_cast<int>(words.size()); }
};

// The parsed record points into the argument vector, so every vector made
// here lives until the program ends.
Args& keep(std::vector<const char*> list) {
    // The deque holds pointers, so an Args stays at its address while others are added, and the
    // static keeps them all until the program ends.
    static std::deque<std::unique_ptr<Args>> alive;
    // An initializer_list cannot be built from a vector's contents at run time, so the object
    // starts with just the program name and the words are added below.
    alive.push_back(std::make_unique<Args>(std::initializer_list<const char*>{}));
    Args& args = *alive.back();
    for (const char* a : list) args.words.push_back(a);
    // The constructor's pointers may be stale once `words` has grown, so the whole table is built
    // again, closing null included.
    args.argv.clear();
    for (std::string& w : args.words) args.argv.push_back(w.data());
    args.argv.push_back(nullptr);
    return args;
}

// Parses `list` as if typed after the program name. The record can be returned by value because
// keep() holds the text that its pointers lead to; with a local Args they would dangle on return.
KestrunOptions parse(std::vector<const char*> list) {
    Args& args = keep(std::move(list));
    KestrunOptions o;
    kestrun_parse_options(args.argc(), args.argv.data(), &o);
    return o;
}

// With no arguments, each value checked here comes from the parser's own defaults. `smooth_lcd`
// starts at -1, which tells "not asked for" from the 0 that --no-smooth-lcd-transitions gives.
TEST(EntryOptions, defaults_without_arguments) {
    KestrunOptions o = parse({});
    EXPECT_EQ(o.log_file, nullptr);
    EXPECT_EQ(o.differential, 0);
    EXPECT_EQ(o.differential_steps, 10000u);
    EXPECT_EQ(o.differential_log, 1000u);
    EXPECT_EQ(o.cosim_stride, 456u);
    EXPECT_EQ(o.debug_audio_seconds, 10);
    EXPECT_EQ(o.hotspot_limit, 8);
    EXPECT_EQ(o.smooth_lcd, -1);
    EXPECT_STREQ(o.model, "auto");
    EXPECT_EQ(kestrun_choose_mode(&o), KESTRUN_MODE_PLAY);
}

// The word after --differential is taken as a count unless it begins with a dash.
// `differential_steps_given` is what tells a default of 10000 from one that was typed. A word such
// as "12ab" is still taken as the count and noted as a bad value, as the table of bad numbers
// further down shows.
TEST(EntryOptions, differential_step_count_is_optional) {
    struct Case {
        const char* name;
        std::vector<const char*> args;
        uint64_t steps;
        bool steps_given;
        bool cosim;
    };
    const Case cases[] = {
        {"number follows", {"--differential", "500"}, 500, true, false},
        {"option follows", {"--differential", "--cosim"}, 10000, false, true},
        {"last argument", {"--differential"}, 10000, false, false},
        {"negative-looking word is an option", {"--differential", "-5"}, 10000, false, false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        KestrunOptions o = parse(tc.args);
        EXPECT_EQ(o.differential, 1);
        EXPECT_EQ(o.differential_steps, tc.steps);
        EXPECT_EQ(o.differential_steps_given, tc.steps_given ? 1 : 0);
        EXPECT_EQ(o.cosim, tc.cosim ? 1 : 0);
        EXPECT_EQ(kestrun_choose_mode(&o), KESTRUN_MODE_DIFFERENTIAL) << "differential wins over the others";
    }
}

// Gives many value options at once, with numbers that differ from the defaults checked above, so
// an option that is ignored shows. The cosim counts run from 11 to 15, so a value stored in a
// neighbour's field shows too. The --limit value is past 4294967295 and would be cut short in a
// 32-bit field.
TEST(EntryOptions, value_options_read_their_argument) {
    KestrunOptions o = parse({"--limit", "123456789012", "--limit-frames", "60", "--input", "s.txt",
                              "--record-input", "r.txt", "--record", "rec.txt", "--script", "sc.txt",
                              "--view-width", "208", "--dump-frames", "1,2", "--dump-present-frames", "3",
                              "--dump-cycle-frames", "4", "--screenshot-prefix", "shot", "--trace-entries", "t.log",
                              "--debug-audio-seconds", "3", "--log-slow-frames", "2.5", "--log-slow-vsync", "0.25",
                              "--interpreter-hotspot-limit", "20", "--differential-frames", "9",
                              "--differential-log", "7", "--differential-state", "st.state", "--cosim-stride", "100",
                              "--cosim-frames", "11", "--cosim-checkpoints", "12", "--cosim-audit", "13",
                              "--cosim-log", "14", "--cosim-inject-at", "15", "--boot-rom", "boot.bin"});
    EXPECT_EQ(o.limit, 123456789012ull);
    EXPECT_EQ(o.limit_given, 1);
    EXPECT_EQ(o.limit_frames, 60u);
    EXPECT_STREQ(o.input, "s.txt");
    EXPECT_STREQ(o.record_input, "r.txt");
    EXPECT_STREQ(o.record, "rec.txt");
    EXPECT_STREQ(o.script, "sc.txt");
    EXPECT_EQ(o.view_width, 208);
    EXPECT_EQ(o.view_width_given, 1);
    EXPECT_STREQ(o.dump_frames, "1,2");
    EXPECT_STREQ(o.dump_present_frames, "3");
    EXPECT_STREQ(o.dump_cycle_frames, "4");
    EXPECT_STREQ(o.screenshot_prefix, "shot");
    EXPECT_STREQ(o.trace_entries, "t.log");
    EXPECT_EQ(o.debug_audio_seconds, 3);
    EXPECT_DOUBLE_EQ(o.log_slow_frames_ms, 2.5);
    EXPECT_DOUBLE_EQ(o.log_slow_vsync_ms, 0.25);
    EXPECT_EQ(o.hotspot_limit, 20);
    EXPECT_EQ(o.differential_frames, 9u);
    EXPECT_EQ(o.differential_log, 7u);
    EXPECT_STREQ(o.differential_state, "st.state");
    EXPECT_EQ(o.differential, 0) << "differential options alone do not choose the mode";
    EXPECT_EQ(o.cosim_stride, 100u);
    EXPECT_EQ(o.cosim_frames, 11u);
    EXPECT_EQ(o.cosim_checkpoints, 12u);
    EXPECT_EQ(o.cosim_audit, 13u);
    EXPECT_EQ(o.cosim_log, 14u);
    EXPECT_EQ(o.cosim_inject_at, 15u);
    EXPECT_STREQ(o.boot_rom, "boot.bin");
}

// The order of the words matters. The second --log-file replaces the first, and
// --no-smooth-lcd-transitions comes after its opposite, hence the 0. The bare --limit must stay
// last, as a word after it would be read as its value.
TEST(EntryOptions, flags_later_occurrences_and_ignored_arguments) {
    KestrunOptions o = parse({"--log-file", "first.log", "--trace", "--bogus", "plain-word", "--log-file", "second.log",
                              "--smooth-lcd-transitions", "--no-smooth-lcd-transitions", "--debug-audio",
                              "--debug-audio-trace", "--audio-stats", "--log-frame-fallbacks",
                              "--log-lcd-transitions", "--report-interpreter-hotspots", "--differential-no-memory",
                              "--differential-log-fallbacks", "--differential-fail-on-fallback", "--benchmark",
                              "--LIMIT", "5", "--limit=5", "--limit"});
    EXPECT_STREQ(o.log_file, "second.log") << "the last --log-file wins";
    EXPECT_EQ(o.trace, 1);
    EXPECT_EQ(o.smooth_lcd, 0);
    EXPECT_EQ(o.debug_audio, 1);
    EXPECT_EQ(o.debug_audio_trace, 1);
    EXPECT_EQ(o.audio_stats, 1);
    EXPECT_EQ(o.log_frame_fallbacks, 1);
    EXPECT_EQ(o.log_lcd_transitions, 1);
    EXPECT_EQ(o.report_hotspots, 1);
    EXPECT_EQ(o.differential_no_memory, 1);
    EXPECT_EQ(o.differential_log_fallbacks, 1);
    EXPECT_EQ(o.differential_fail_on_fallback, 1);
    EXPECT_EQ(o.benchmark, 1);
    // Case-sensitive names, no "=" form, and a trailing value option with
    // nothing after it takes no value (and, being a number, is noted).
    EXPECT_EQ(o.limit_given, 0);
    // "--LIMIT", "5" and "--limit=5" leave the limit untouched. As the first bad option is the one
    // kept, finding --limit below also shows that the unknown words before it were passed over
    // without being noted.
    EXPECT_EQ(o.limit, 0u);
    EXPECT_STREQ(o.bad_option, "--limit");
}

// Numbers are whole, in range and present; the first bad one is kept for
// the "Bad value" line, and a good line keeps none.
TEST(EntryOptions, bad_numeric_values_are_noted_with_their_option) {
    // One command line and the complaint expected from it. A null `value` differs from an empty
    // one: {"--limit-frames", ""} has a value that is empty, while {"--limit-frames"} alone has
    // none.
    struct Case {
        std::vector<const char*> args;
        const char* option;  // null: accepted
        const char* value;   // null: missing
    };
    // The long numbers sit on the edges of the ranges. 18446744073709551615 is the largest 64-bit
    // value and passes, one more is refused; 4294967295 and 4294967296 do the same for 32 bits,
    // and 2147483648 is one past a signed 32-bit int. " 5" and "-1" are refused although strtoull
    // would accept both, skipping the space and wrapping the minus. An empty item in a frame list
    // passes, a word in it does not. With two bad options, --cosim-frames is kept because it comes
    // first.
    const Case cases[] = {
        {{"--limit-frames", "abc"}, "--limit-frames", "abc"},
        {{"--limit-frames", ""}, "--limit-frames", ""},
        {{"--limit-frames", "-1"}, "--limit-frames", "-1"},
        {{"--limit-frames", "1e3"}, "--limit-frames", "1e3"},
        {{"--limit-frames", " 5"}, "--limit-frames", " 5"},
        {{"--limit-frames", "18446744073709551615"}, nullptr, nullptr},
        {{"--limit", "18446744073709551616"}, "--limit", "18446744073709551616"},
        {{"--cosim-stride", "4294967296"}, "--cosim-stride", "4294967296"},
        {{"--cosim-stride", "4294967295"}, nullptr, nullptr},
        {{"--view-width", "2147483648"}, "--view-width", "2147483648"},
        {{"--debug-audio-seconds", "-3"}, "--debug-audio-seconds", "-3"},
        {{"--differential", "12ab"}, "--differential", "12ab"},
        {{"--dump-frames", "1,,3"}, nullptr, nullptr},
        {{"--dump-frames", "1,x"}, "--dump-frames", "1,x"},
        {{"--dump-cycle-frames", "-2"}, "--dump-cycle-frames", "-2"},
        {{"--log-slow-frames", "2.5.1"}, "--log-slow-frames", "2.5.1"},
        {{"--log-slow-frames", "1e3"}, "--log-slow-frames", "1e3"},
        {{"--cosim-frames", "x", "--limit", "y"}, "--cosim-frames", "x"},
        {{"--limit-frames"}, "--limit-frames", nullptr},
        {{"--script"}, nullptr, nullptr},  // a text option left without its value is ignored
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.args[0] + std::string(" ") + (tc.args.size() > 1 ? tc.args[1] : "(nothing)"));
        KestrunOptions o = parse(tc.args);
        // An accepted line must leave `bad_option` null; the checks below are for refused lines.
        if (!tc.option) {
            EXPECT_EQ(o.bad_option, nullptr);
            continue;
        }
        ASSERT_NE(o.bad_option, nullptr);
        EXPECT_STREQ(o.bad_option, tc.option);
        // A missing value has to be reported as a null pointer, not as an empty string.
        if (tc.value) EXPECT_STREQ(o.bad_value, tc.value);
        else EXPECT_EQ(o.bad_value, nullptr);
    }
}

// Each known word maps to its own number from 1 to 5. Matching is case-sensitive, and a word that
// is not known gives 0, as "WRAM" and "dma" do, while --cosim still chooses the mode.
TEST(EntryOptions, cosim_words) {
    struct Case {
        const char* inject;
        uint32_t kind;
    };
    const Case cases[] = {{"wram", 1}, {"ppu", 2}, {"apu", 3}, {"cpu", 4}, {"timer", 5}, {"WRAM", 0}, {"dma", 0}};
    for (const Case& tc : cases) {
        KestrunOptions o = parse({"--cosim", "--cosim-inject", tc.inject});
        EXPECT_EQ(o.cosim_inject, tc.kind) << tc.inject;
        EXPECT_EQ(kestrun_choose_mode(&o), KESTRUN_MODE_COSIM);
    }
    // The second word is not skipped: it sets the kind back from 2 to 0.
    KestrunOptions o = parse({"--cosim-inject", "ppu", "--cosim-inject", "nothing"});
    EXPECT_EQ(o.cosim_inject, 0u) << "a later unrecognised word clears the injection";
    o = parse({"--cosim-pair", "aa"});
    EXPECT_STREQ(o.cosim_pair, "aa");
}

// Together with the --differential rows above, this fixes the order: differential, cosim, boot
// gate, oracle, then play. In the two-option rows here the winner is typed second, while
// --differential wins when typed first, so position on the line does not decide.
TEST(EntryOptions, mode_priority) {
    struct Case {
        std::vector<const char*> args;
        KestrunMode mode;
    };
    const Case cases[] = {
        {{"--boot-gate", "--cosim"}, KESTRUN_MODE_COSIM},
        {{"--oracle-selfcheck", "--boot-gate"}, KESTRUN_MODE_BOOT_GATE},
        {{"--cosim-oracle"}, KESTRUN_MODE_ORACLE},
        {{"--oracle-selfcheck"}, KESTRUN_MODE_ORACLE},
        {{"--benchmark"}, KESTRUN_MODE_PLAY},
    };
    for (const Case& tc : cases) {
        KestrunOptions o = parse(tc.args);
        EXPECT_EQ(kestrun_choose_mode(&o), tc.mode) << tc.args[0];
    }
}

// The switches take effect through a separate call after parsing. A slow-frame threshold that was
// not given becomes 1.0, while the 3 given for vsync is kept and not lowered to 1.0.
TEST(EntryOptions, debug_performance_raises_thresholds_and_switches) {
    KestrunOptions o = parse({"--debug-performance", "--log-slow-vsync", "3"});
    kestrun_apply_debug_performance(&o);
    EXPECT_DOUBLE_EQ(o.log_slow_frames_ms, 1.0);
    EXPECT_DOUBLE_EQ(o.log_slow_vsync_ms, 3.0);
    EXPECT_EQ(o.report_hotspots, 1);
    EXPECT_EQ(o.audio_stats, 1);
    EXPECT_EQ(o.log_frame_fallbacks, 1);
    EXPECT_EQ(o.log_lcd_transitions, 1);
    // -1 lies below the 1.0 that the option would bring in, so a change made without
    // --debug-performance would show.
    KestrunOptions plain = parse({"--log-slow-vsync", "-1"});
    kestrun_apply_debug_performance(&plain);
    EXPECT_DOUBLE_EQ(plain.log_slow_vsync_ms, -1.0) << "nothing changes without --debug-performance";
}

// Checks how the --model word and the game's configuration combine. Fields not set in the three
// bases are zero, so `dual` has model 0 and `dmg_game` does not claim colour support.
TEST(EntryOptions, model_against_configuration) {
    GBConfig cgb_only{};
    cgb_only.model = 1;
    cgb_only.rom_supports_cgb = 1;
    cgb_only.rom_cgb_only = 1;
    GBConfig dmg_game{};
    dmg_game.model = 1;
    dmg_game.cgb_compatibility_mode = 1;
    GBConfig dual{};
    dual.rom_supports_cgb = 1;

    struct Case {
        const char* name;
        const GBConfig* base;
        const char* model;
        bool ok;
        uint32_t out_model;
        uint8_t compat;
        const char* error;
    };
    // "auto" does not simply copy the base: `dmg_game` comes in with model 1 and compatibility 1
    // and leaves with 0 and 0. Asking for "cgb" on the same game gives 1 and 1, whereas a colour
    // game gets model 1 with compatibility 0. In the refused rows the two numbers are fillers that
    // are not compared.
    const Case cases[] = {
        {"auto on colour game", &cgb_only, "auto", true, 1, 0, ""},
        {"auto on DMG game", &dmg_game, "auto", true, 0, 0, ""},
        {"cgb on colour game", &cgb_only, "cgb", true, 1, 0, ""},
        {"cgb on DMG game", &dmg_game, "cgb", true, 1, 1, ""},
        {"dmg on dual game", &dual, "dmg", true, 0, 0, ""},
        {"dmg on CGB-only game", &cgb_only, "dmg", false, 0, 0, "CGB-only ROMs cannot run with --model dmg\n"},
        {"unknown word", &dual, "gba", false, 0, 0, "Unknown model 'gba' (expected auto, dmg, or cgb)\n"},
        {"case matters", &dual, "CGB", false, 0, 0, "Unknown model 'CGB' (expected auto, dmg, or cgb)\n"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        GBConfig out{};
        // Starts as "x" so that the rows expecting "" prove that success clears the buffer, rather
        // than leaving it as it was.
        char error[128] = "x";
        bool ok = kestrun_resolve_config(tc.base, tc.model, &out, error, sizeof(error));
        EXPECT_EQ(ok, tc.ok);
        EXPECT_STREQ(error, tc.error);
        if (ok) {
            EXPECT_EQ(out.model, tc.out_model);
            EXPECT_EQ(out.cgb_compatibility_mode, tc.compat);
        }
    }
    // The game's own configuration cannot run as a DMG.
    GBConfig out{};
    // Left unset because only the refusal is checked here, not the message.
    char error[128];
    EXPECT_FALSE(kestrun_resolve_config(vellora_default_config(), "dmg", &out, error, sizeof(error)));
}

// Calls the program's entry inside the test process, so the test goes on only if the entry returns
// its code instead of ending the process. Use it with command lines that fail early; `args` lives
// just until the call returns.
int run_main(std::initializer_list<const char*> list) {
    Args args(list);
    return vellora_main(args.argc(), args.argv.data());
}

// "n64" is an unknown model word, while "dmg" is a known one that the game's own configuration
// refuses. The last line names a boot ROM that does not exist, so giving --boot-rom is not enough
// by itself.
TEST(EntryOptions, early_failures_exit_with_one) {
    EXPECT_EQ(run_main({"--model", "n64"}), 1);
    EXPECT_EQ(run_main({"--model", "dmg"}), 1);
    EXPECT_EQ(run_main({"--oracle-selfcheck"}), 1);
    EXPECT_EQ(run_main({"--cosim-oracle"}), 1);
    EXPECT_EQ(run_main({"--boot-gate"}), 1) << "the boot gate needs --boot-rom";
    EXPECT_EQ(run_main({"--boot-gate", "--boot-rom", "/nonexistent/boot.bin"}), 1);
}

// Redirection would act on the streams of the whole test process, so a failed one must leave them
// usable for the tests and reports that follow. The log's folder does not exist, so the file
// cannot be created.
TEST(EntryOptions, unopenable_log_file_exits_with_one_and_keeps_console) {
    EXPECT_EQ(run_main({"--log-file", "/nonexistent-folder/kestrun.log"}), 1);
    // Both streams still work after the failed redirection.
    EXPECT_NE(std::fprintf(stdout, "%s", ""), -1);
    // Output may sit in the buffer, so the flush is checked as well as the print.
    EXPECT_EQ(std::fflush(stdout), 0);
    // F_GETFD only asks for the descriptor's flags and gives -1 if the descriptor is closed, so
    // both are tested without writing anything.
    EXPECT_NE(::fcntl(STDOUT_FILENO, F_GETFD), -1);
    EXPECT_NE(::fcntl(STDERR_FILENO, F_GETFD), -1);
}

}  // namespace
