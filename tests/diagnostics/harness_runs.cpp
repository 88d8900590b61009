// The harness modes run on small machines: the differential tester, the
// co-simulation harness, the boot-ROM gate and the slice-mode check. The
// "translated" side is the stand-in translation (one instruction at a time)
// with RAM code sent to the interpreter; tests break it on purpose through
// the stand-in's page hook.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "diagnostics/harness.h"
#include "diagnostics/slice_check.h"
#include "diagnostics/state_hash.h"
#include "harness_fixture.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/state.h"
#include "standins/generated/standin_generated.h"

namespace {

// Counts occurrences that do not overlap, because each search resumes just past the last hit.
// `what` must not be empty: the search would then resume at the same position and never end.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// ---- A deliberately broken translation ----

// After the instruction at s_broken_pc the handler leaves one thing wrong.
uint16_t s_broken_pc = 0;
// Null means no fault: the page hook then just executes one instruction.
void (*s_break)(GBContext*) = nullptr;

// Stands in for a whole page of translated code. The fault is applied after the instruction has
// run, so it overwrites a finished result instead of being overwritten by it. The address is
// tested through the `pc` argument because by then ctx->pc has already moved on.
uint64_t broken_page(GBContext* ctx, unsigned, uint16_t pc, uint8_t) {
    gbrt_interp_execute_one(ctx);
    if (pc == s_broken_pc && s_break) s_break(ctx);
    return 0;
}

// Installs the fault for the lifetime of the object. The hook and both statics are shared by the
// whole process, and the destructor clears them instead of restoring earlier values, so only one
// object may be alive at a time. Leaving scope on a failed assertion still removes the hook, which
// keeps the fault out of later tests.
struct BrokenTranslation {
    BrokenTranslation(uint16_t pc, void (*fault)(GBContext*)) {
        s_broken_pc = pc;
        s_break = fault;
        // Set last, once the address and the fault the hook reads are in place.
        vellora_standin_page_hook = broken_page;
    }
    ~BrokenTranslation() {
        vellora_standin_page_hook = nullptr;
        s_break = nullptr;
    }
};

// ---- Differential tester ----

TEST(Differential, defaults_run_ten_thousand_steps_to_a_match) {
    fixture::Pair pair(fixture::counting_cart());
    GBDiffResult result;
    // Fills the result with junk so that the zero and text checks below pass only if the run
    // itself writes those fields; a zeroed struct would hide a forgotten failing_step.
    std::memset(&result, 0x5A, sizeof result);
    testing::internal::CaptureStderr();
    // Null options select the defaults, which the assertions below pin down as 10000 steps.
    EXPECT_EQ(gb_run_differential(pair.a, pair.b, nullptr, &result), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.matched, 1);
    EXPECT_EQ(result.steps, 10000u);
    EXPECT_EQ(result.failing_step, 0u);
    EXPECT_STREQ(result.message, "matched");
    EXPECT_EQ(count_of(err, "[DIFF] Matched "), 11) << err;  // ten progress lines and the closing line
    // The last address digit is left open, so a stop at either instruction of the loop, INC A at
    // 0150 or JR at 0151, satisfies the check.
    EXPECT_NE(err.find("[DIFF] Matched 1000/10000 steps at 000:015"), std::string::npos) << err;
    EXPECT_NE(err.find("[DIFF] Matched generated and interpreter execution for 10000 steps / " +
                       std::to_string(result.frames) + " frames\n"),
              std::string::npos)
        << err;
}

TEST(Differential, a_frame_limit_alone_runs_until_both_frames_are_done) {
    fixture::Pair pair(fixture::counting_cart());
    GBDiffOptions options{};
    // With step_limit left at zero, the frame limit must replace the default step count rather
    // than join it. Two whole frames are 2 * 154 * 456 = 140448 cycles, and a step averages (4 +
    // 12) / 2 = 8 cycles, so about 17556 steps. The bound of 15000 below leaves slack and still
    // lies clearly above 10000.
    options.frame_limit = 2;
    options.compare_memory = 1;
    options.quiet = 1;
    GBDiffResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_differential(pair.a, pair.b, &options, &result), 1);
    // The text is dropped, but the call is needed: it ends the capture, and googletest allows only
    // one stderr capture at a time.
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.frames, 2u);
    // two frames of INC A / JR at 4 + 12 cycles, well past the 10,000 default
    EXPECT_GT(result.steps, 15000u);
    EXPECT_EQ(pair.a->frame_count, 2u);
}

// Each fault is applied right after INC A on the translated side alone, as the hook is not on the
// interpreter's path. In the messages the translated machine's value stands on the left.
TEST(Differential, a_broken_handler_is_caught_at_its_step_with_the_field_named) {
    struct Case {
        const char* name;
        void (*fault)(GBContext*);
        const char* message;
    } cases[] = {
        {"subtract flag left set", [](GBContext* c) { c->f_n = 1; }, "f_n mismatch: 1 != 0"},
        {"result in the wrong register", [](GBContext* c) { c->a = uint8_t(c->a - 1); c->b += 1; },
         "a mismatch: 1 != 2"},
        {"a cycle too few", [](GBContext* c) { gb_set_now(c, gb_now(c) - 4); }, "cycles mismatch"},
        {"a stray write", [](GBContext* c) { c->wram[0x0042] = 0x99; }, "WRAM mismatch at offset 0x42: 99 != 00"},
    };
    // The run gets null options, so the stray write case also shows that work RAM is compared by
    // default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Pair pair(fixture::counting_cart());
        // Both machines start from the same A, which fixes the numbers in the message: INC A gives
        // 2 on both sides, the second fault takes the translated one back to 1, and the report
        // reads "1 != 2". That fault also changes B, but A is the field named.
        pair.a->a = pair.b->a = 1;
        // Declared after the pair, so the hook is gone before the machines are destroyed.
        BrokenTranslation broken(0x0150, c.fault);  // INC A
        GBDiffResult result{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(gb_run_differential(pair.a, pair.b, nullptr, &result), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        // NOP at 0x0100 and JP 0x0150 come first
        EXPECT_EQ(result.failing_step, 3u);
        // failing_step counts from 1 while steps counts only the steps that matched: NOP and JP
        // make 2, and INC A fails as step 3.
        EXPECT_EQ(result.steps, 2u);
        EXPECT_EQ(result.pc, 0x0150);
        EXPECT_EQ(result.bank, 0);
        // rfind with position 0 can only match at the start, so this is a prefix test; the end of
        // the message may carry further detail.
        EXPECT_EQ(std::string(result.message).rfind(c.message, 0), 0u) << result.message;
        // The address and bytes are those from before the step: INC A (3C) followed by the next
        // two bytes in memory, here the JR. The two PC lines checked next are from after it, and
        // both read 0151 because none of the faults touches control flow.
        EXPECT_NE(err.find("[DIFF] Mismatch at step 3 before 000:0150 opcode=3C 18 FD\n"), std::string::npos) << err;
        EXPECT_NE(err.find("[DIFF] Generated PC=000:0151"), std::string::npos) << err;
        EXPECT_NE(err.find("[DIFF] Interpreter PC=000:0151"), std::string::npos) << err;
    }
}

TEST(Differential, fallbacks_are_reported_once_per_new_site_and_can_fail_the_run) {
    // C000: JR -2 (one site); C000: NOP, C001: JR -3 (two sites in turn)
    struct Case {
        const char* name;
        std::vector<uint8_t> ram;
        // A site is reported again once another site has come in between, so staying on one
        // address gives a single report while alternating between two gives many. In the second
        // case ten of the 100 steps are set-up in ROM (NOP, JP, LD HL, three LD/INC pairs, JP),
        // which leaves about 90 in RAM. The range is wide so that the test does not fix an exact
        // count.
        int min_reports, max_reports;
    } cases[] = {
        {"one site", {0x18, 0xFE}, 1, 1},
        {"two sites in turn", {0x00, 0x18, 0xFD}, 20, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Pair pair(fixture::ram_cart(c.ram));
        GBDiffOptions options{};
        options.step_limit = 100;
        options.log_fallbacks = 1;
        options.compare_memory = 1;
        GBDiffResult result{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(gb_run_differential(pair.a, pair.b, &options, &result), 1);
        const std::string err = testing::internal::GetCapturedStderr();
        // The final digit is left off so that C000 and C001 are both counted.
        const int reports = count_of(err, "[DIFF] Generated fallback to interpreter at 000:C00");
        EXPECT_GE(reports, c.min_reports) << err;
        EXPECT_LE(reports, c.max_reports) << err;
        // Every report comes with a line showing the bytes at its site, so the two counts must
        // agree.
        EXPECT_EQ(count_of(err, "[DIFF] Generated fallback bytes at "), reports);
        // The RAM program's length tells the two cases apart: two bytes for the single JR, three
        // for NOP and JR.
        EXPECT_NE(err.find(": " + std::string(c.ram.size() == 2 ? "18 FE" : "00 18 FD")), std::string::npos) << err;
    }

    // Here the same harmless loop has to fail the run, although both machines still agree: the
    // first jump into RAM is enough. Neither a step limit nor fallback logging is set, so the
    // option must work by itself.
    fixture::Pair pair(fixture::ram_cart({0x18, 0xFE}));
    GBDiffOptions options{};
    options.fail_on_fallback = 1;
    GBDiffResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_differential(pair.a, pair.b, &options, &result), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(result.message, "generated fallback to interpreter at 000:C000");
    EXPECT_EQ(result.pc, 0xC000);
    // The step that fell back is not counted as completed, so it is always one past steps, however
    // long the ROM set-up is.
    EXPECT_EQ(result.failing_step, result.steps + 1);
    EXPECT_NE(err.find("[DIFF] generated fallback to interpreter at 000:C000\n"), std::string::npos);
}

TEST(Differential, a_bad_script_stops_before_the_first_step) {
    fixture::Pair pair(fixture::counting_cart());
    GBDiffOptions options{};
    // Has the shape of a valid token such as F0:A:3 except for its length of zero. The error
    // quotes only the part before the first colon.
    options.input_script = "F10:A:0";
    GBDiffResult result{};
    const uint32_t cycles = gb_now(pair.a);
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_differential(pair.a, pair.b, &options, &result), 0);
    // Compares the whole output: nothing but the error may be printed, no progress and no mismatch
    // line.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[DIFF] invalid input script token: F10\n");
    EXPECT_STREQ(result.message, "invalid input script token: F10");
    // An unchanged clock shows that the script is parsed before either machine is stepped.
    EXPECT_EQ(gb_now(pair.a), cycles);
}

TEST(Differential, runtime_counters_and_joypad_lines_are_given_back) {
    fixture::Pair pair(fixture::counting_cart());
    pair.a->joypad[0] = 0xFE;  // the host holds Right
    // Arbitrary non-zero values, so that putting them back can be told from merely clearing them.
    pair.a->run.instruction_count = 77;
    pair.a->run.instruction_limit = 123456789;
    GBDiffOptions options{};
    options.step_limit = 50;
    // Holds A from frame 0 for three frames. The run of 50 steps is over long before that, so the
    // button is still down at the end and the harness has to release it.
    options.input_script = "F0:A:3";
    testing::internal::CaptureStderr();
    // The result pointer may be null; the return value is then the only verdict.
    EXPECT_EQ(gb_run_differential(pair.a, pair.b, &options, nullptr), 1);
    testing::internal::GetCapturedStderr();
    // Lines are active low, so 0xFF means nothing is held. The host's Right must come back on the
    // first machine, while the script's A must not stay behind on either one.
    EXPECT_EQ(pair.a->joypad[0], 0xFE);
    EXPECT_EQ(pair.a->joypad[1], 0xFF);
    EXPECT_EQ(pair.b->joypad[0], 0xFF);
    EXPECT_EQ(pair.b->joypad[1], 0xFF);
    EXPECT_EQ(pair.a->run.instruction_count, 77u);
    EXPECT_EQ(pair.a->run.instruction_limit, 123456789u);
    EXPECT_EQ(pair.a->last_joypad, 0xFE);  // A held by the script
    pair.a->run.instruction_count = 0;
    pair.a->run.instruction_limit = 0;
}

// ---- Co-simulation ----

GBCosimOptions interpreter_pair() {
    // Engine 1 is the interpreter and 0 the translated code. Everything else stays zero, so
    // callers add the limits, audits or faults they need.
    GBCosimOptions o{};
    o.engine_a = 1;
    o.engine_b = 1;
    return o;
}

// Rebuilds the chain on a third machine that the harness never touches, so an error in the
// harness's own stepping or folding cannot cancel itself out.
TEST(Cosim, the_chain_is_fnv_over_the_hashes_of_a_at_each_checkpoint) {
    fixture::Pair pair(fixture::counting_cart());
    GBContext* reference = fixture::machine(fixture::counting_cart());
    GBCosimOptions options = interpreter_pair();
    options.checkpoint_limit = 100;
    options.audit_interval = 1;  // exact comparison at every checkpoint, 0 included
    GBCosimResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_cosim(pair.a, pair.b, &options, &result), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.matched, 1);
    EXPECT_EQ(result.checkpoints, 100u);
    // -1 stands for no diverging subsystem, since 0 is a valid index.
    EXPECT_EQ(result.subhash_index, -1);
    EXPECT_STREQ(result.message, "matched");
    EXPECT_NE(err.find("[COSIM] start pair=(interpreter vs interpreter) stride=456 audit=1 inject=0@0\n"),
              std::string::npos);

    uint64_t chain = GBRT_HASH64_BASIS;
    // The threshold advances by exactly 456 from the starting time, not from where the last
    // instruction happened to end, so overshoot does not add up. Subtracting first and testing the
    // sign keeps the comparison right when the 32-bit clock wraps. The first hash is taken after
    // the first 456 cycles, not of the starting state.
    uint32_t threshold = gb_now(reference);
    for (int cp = 0; cp < 100; ++cp) {
        threshold += 456;
        while (int32_t(gb_now(reference) - threshold) < 0) gb_debug_step(reference, 1);
        gbrt_ppu_catch_up(reference);  // hashed as of the machine's time
        const uint64_t h = gb_cosim_state_hash(reference, nullptr);
        // Folds the hash in byte by byte, lowest byte first, with the xor before the
        // multiplication. Changing either order gives a different chain.
        for (int i = 0; i < 8; ++i) chain = (chain ^ uint8_t(h >> (8 * i))) * GBRT_HASH64_PRIME;
    }
    EXPECT_EQ(result.chain, chain);
    char line[128];
    // No frame is complete yet: 100 * 456 = 45600 cycles, less than the 70224 of one frame. That
    // is also why the loop above never has to turn a frame.
    std::snprintf(line, sizeof line, "[COSIM] MATCHED 100 checkpoints / 0 frames; chain=%016llX\n",
                  static_cast<unsigned long long>(chain));
    EXPECT_NE(err.find(line), std::string::npos) << err;
    // The pair owns only its own two machines, so the third is released by hand.
    gb_context_destroy(reference);
}

// The picture unit is brought up to date lazily, when something looks at it;
// how often that happens is the clock's affair and no part of the machine.
// A reference machine whose unit is caught up after every step, every
// seventh step or only where the clock wants it must give the harness's
// chain all the same.
TEST(Cosim, the_chain_follows_the_machine_not_when_the_picture_unit_was_last_caught_up) {
    fixture::Pair pair(fixture::counting_cart());
    GBCosimOptions options = interpreter_pair();
    // 300 * 456 = 136800 cycles, enough to pass the end of a frame, so the reference loop below
    // has to turn frames as well.
    options.checkpoint_limit = 300;
    GBCosimResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_cosim(pair.a, pair.b, &options, &result), 1);
    testing::internal::GetCapturedStderr();
    // Zero means no extra catch-up: the unit is then brought up to date explicitly only at the
    // checkpoints.
    for (const int every : {1, 7, 0}) {
        SCOPED_TRACE(every ? "caught up every " + std::to_string(every) + " steps" : "never caught up between");
        GBContext* reference = fixture::machine(fixture::counting_cart());
        uint64_t chain = GBRT_HASH64_BASIS;
        uint32_t threshold = gb_now(reference);
        int steps = 0;
        for (int cp = 0; cp < 300; ++cp) {
            threshold += 456;
            while (int32_t(gb_now(reference) - threshold) < 0) {
                gb_debug_step(reference, 1);
                // The test of `every` comes first, so a value of zero never reaches the modulus.
                if (every && ++steps % every == 0) gbrt_ppu_catch_up(reference);
                if (reference->frame_done) gb_reset_frame(reference);  // as the harness turns the frame
            }
            // Needed in all three variants: without it the hash would cover a picture unit that
            // lags behind the clock by a different amount in each of them.
            gbrt_ppu_catch_up(reference);
            const uint64_t h = gb_cosim_state_hash(reference, nullptr);
            for (int i = 0; i < 8; ++i) chain = (chain ^ uint8_t(h >> (8 * i))) * GBRT_HASH64_PRIME;
        }
        EXPECT_EQ(result.chain, chain);
        gb_context_destroy(reference);
    }
}

TEST(Cosim, a_stride_of_zero_behaves_as_one_scanline) {
    uint64_t chains[2];
    for (uint32_t stride : {0u, 456u}) {
        // New machines for each stride, since a run leaves its pair advanced and the chains are
        // comparable only from the same start.
        fixture::Pair pair(fixture::counting_cart());
        GBCosimOptions options = interpreter_pair();
        options.stride = stride;
        options.checkpoint_limit = 20;
        GBCosimResult result{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(gb_run_cosim(pair.a, pair.b, &options, &result), 1);
        // The start line shows the stride in effect, so a requested zero must already appear there
        // as 456.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("stride=456"), std::string::npos);
        chains[stride ? 1 : 0] = result.chain;
    }
    EXPECT_EQ(chains[0], chains[1]);
}

// Damages one subsystem at checkpoint 5 and expects the report to name that checkpoint, subsystem
// and field. Messages that end in a colon and a space are prefixes whose values are left
// unchecked.
TEST(Cosim, each_injected_fault_is_found_at_its_checkpoint) {
    struct Case {
        const char* word;
        uint32_t target;
        // Index into the per-subsystem hashes, also passed to gb_cosim_subhash_name below;
        // reordering the subsystems would break this table.
        int subhash;
        const char* message;
    } cases[] = {
        {"wram", GB_COSIM_INJECT_WRAM, 7, "WRAM mismatch at offset 0x123: FF != 00"},
        {"ppu", GB_COSIM_INJECT_PPU, 5, "PPU field mode_cycles mismatch: "},
        {"apu", GB_COSIM_INJECT_APU, 6, "APU internal state mismatch: "},
        {"cpu", GB_COSIM_INJECT_CPU, 0, "b mismatch: 1 != 0"},
        {"timer", GB_COSIM_INJECT_TIMER, 1, "div_counter mismatch: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        fixture::Pair pair(fixture::counting_cart());
        // No checkpoint or frame limit is set, so the run is expected to end at the divergence
        // itself.
        GBCosimOptions options = interpreter_pair();
        options.inject_target = c.target;
        options.inject_checkpoint = 5;
        GBCosimResult result{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(gb_run_cosim(pair.a, pair.b, &options, &result), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.matched, 0);
        EXPECT_EQ(result.divergence_checkpoint, 5u);
        // Checkpoints are numbered from 0 and only matching ones are counted: 0 to 4 matched,
        // which makes 5, and the split is at number 5.
        EXPECT_EQ(result.checkpoints, 5u);
        EXPECT_EQ(result.subhash_index, c.subhash);
        EXPECT_EQ(std::string(result.message).rfind(c.message, 0), 0u) << result.message;
        const std::string first = "[COSIM] FIRST DIVERGENCE at checkpoint 5 cyc=" + std::to_string(result.cycles) + " subsystem=" +
                                  std::string(gb_cosim_subhash_name(c.subhash)) + "\n[COSIM] " + result.message;
        EXPECT_NE(err.find(first), std::string::npos) << err;
        EXPECT_NE(err.find("[COSIM] injected fault target=" + std::to_string(c.target) + " at checkpoint 5\n"),
                  std::string::npos);
        EXPECT_EQ(count_of(err, "<-- SPLIT"), 1);
        EXPECT_NE(err.find("[DIFF] A PC="), std::string::npos);
        EXPECT_NE(err.find("[DIFF] B PC="), std::string::npos);
    }
}

TEST(Cosim, the_window_holds_the_last_64_checkpoints_ending_at_the_split) {
    fixture::Pair pair(fixture::counting_cart());
    GBCosimOptions options = interpreter_pair();
    options.inject_target = GB_COSIM_INJECT_CPU;
    // Well beyond 64, so the oldest entries must have been dropped: the last 64 numbers up to 300
    // begin at 300 - 63 = 237, and 236 must be gone.
    options.inject_checkpoint = 300;
    GBCosimResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_cosim(pair.a, pair.b, &options, &result), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[COSIM] window (last 64 checkpoints):\n"), std::string::npos);
    EXPECT_EQ(count_of(err, "[COSIM]   cp="), 64);
    EXPECT_NE(err.find("[COSIM]   cp=237 "), std::string::npos);
    EXPECT_EQ(err.find("[COSIM]   cp=236 "), std::string::npos);
    const size_t last = err.rfind("[COSIM]   cp=");
    // The 22 characters include the padding after the number, so this pins the column width as
    // well as the final checkpoint.
    EXPECT_EQ(err.compare(last, 22, "[COSIM]   cp=300      "), 0) << err.substr(last, 120);
    EXPECT_NE(err.find("<-- SPLIT", last), std::string::npos);
    EXPECT_EQ(count_of(err, "<-- SPLIT"), 1);
}

TEST(Cosim, an_audit_catches_state_the_hash_does_not_cover) {
    // last_joypad is compared exactly but not hashed: only an audit sees it
    fixture::Pair pair(fixture::counting_cart());
    // Only the second machine is changed. Its 0x0F is the 15 on the right of the message further
    // down; the 255 on the left is the first machine's untouched value.
    pair.b->last_joypad = 0x0F;
    GBCosimOptions options = interpreter_pair();
    options.checkpoint_limit = 10;
    GBCosimResult result{};
    testing::internal::CaptureStderr();
    // With audit_interval at zero only hashes are compared, so the difference goes unnoticed and
    // the run counts as a match.
    EXPECT_EQ(gb_run_cosim(pair.a, pair.b, &options, &result), 1);
    testing::internal::GetCapturedStderr();

    fixture::Pair audited(fixture::counting_cart());
    audited.b->last_joypad = 0x0F;
    // The interval counts from checkpoint 0, so the first audit does not wait for checkpoint 4;
    // the failure is found at 0 with no checkpoint completed.
    options.audit_interval = 4;
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_cosim(audited.a, audited.b, &options, &result), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(result.message, "audit failure (hash/byte disagree): last_joypad mismatch: 255 != 15");
    EXPECT_EQ(result.divergence_checkpoint, 0u);
    EXPECT_EQ(result.checkpoints, 0u);
    EXPECT_NE(err.find("[COSIM] AUDIT FAILURE at checkpoint 0: hashes matched but bytes differ (last_joypad "
                       "mismatch: 255 != 15) \xE2\x80\x94 TOOL BUG\n"),
              std::string::npos)
        << err;
}

TEST(Cosim, frame_limit_log_lines_and_the_translated_side) {
    fixture::Pair pair(fixture::counting_cart());
    // Zero in engine_a selects the translated code, which the start line calls "generated".
    GBCosimOptions options{};  // translated code against the interpreter
    options.engine_b = 1;
    options.frame_limit = 3;
    options.log_interval = 100;
    // Several letters in one token hold those buttons together, here for one frame starting at
    // frame 1.
    options.input_script = "F1:UA:1";
    GBCosimResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_cosim(pair.a, pair.b, &options, &result), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.frames, 3u);
    // Three full frames would be 3 * 154 = 462 checkpoints; the lower bound leaves slack and still
    // guarantees that the log line for checkpoint 300 exists.
    EXPECT_GT(result.checkpoints, 300u);  // 154 scanlines a frame
    EXPECT_NE(err.find("[COSIM] start pair=(generated vs interpreter)"), std::string::npos);
    EXPECT_NE(err.find("[COSIM] cp=0 cyc=456 frames=0 chain="), std::string::npos) << err;
    EXPECT_NE(err.find("[COSIM] cp=300 "), std::string::npos);

    // The machines have already advanced, which does no harm here: a bad script is rejected before
    // any step. Without a colon the whole token is quoted.
    options.input_script = "Q";
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_cosim(pair.a, pair.b, &options, &result), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[COSIM] invalid input script token: Q\n");
    EXPECT_EQ(result.subhash_index, -1);
}

// ---- Boot-ROM gate ----

struct BootCase {
    const char* name;
    const char* image;
    bool cgb;
    // Alters the built-in side before the comparison; an empty function leaves it as it is.
    std::function<void(GBContext*)> tweak_reference;
    // Expected both as the return value and in the result.
    int matched;
    const char* must_show;
    int escapes;
};

// Builds the counting program with header bytes 0x104 to 0x133 taken from the demo cartridge, the
// area a boot program conventionally checks before handing off. The size test keeps a short demo
// image from being read past its end. Byte 0x143 also decides the model, as config_for reads bit 7
// of it: 0x80 gives a colour machine that is not marked colour-only.
std::vector<uint8_t> boot_cart(bool cgb) {
    const std::vector<uint8_t> demo = fixture::read_file(KESTRUN_DEMO_ROM);
    std::vector<uint8_t> rom = fixture::counting_cart();
    for (int i = 0x104; i < 0x134 && size_t(i) < demo.size(); ++i) rom[i] = demo[i];
    rom[0x143] = cgb ? 0x80 : 0x00;
    return rom;
}

TEST(BootGate, the_hand_off_is_compared_with_the_built_in_state) {
    if (std::string(KESTRUN_BOOT_DMG_ROM).empty() || std::string(KESTRUN_DEMO_ROM).empty())
        GTEST_SKIP() << "boot programs not built (no sdcc)";
    // The mismatch cases each change a single register, on the boot program's side or on the
    // built-in side. The divider case differs as well but still counts as a match, since timing is
    // reported without entering the verdict.
    const BootCase cases[] = {
        {"monochrome boot", KESTRUN_BOOT_DMG_ROM, false, nullptr, 1,
         "[BOOTGATE] 0 CPU-handoff diff(s). HLE post-boot CPU state MATCHES the real BIOS handoff.\n", 0},
        {"monochrome boot with another C", KESTRUN_BOOT_DMG_WRONG_ROM, false, nullptr, 0,
         "[BOOTGATE]  DIFF c            LLE=", 0},
        {"built-in F differs", KESTRUN_BOOT_DMG_ROM, false, [](GBContext* c) { c->f_c ^= 1; }, 0,
         "[BOOTGATE]  DIFF f            LLE=", 0},
        {"divider differs: information only", KESTRUN_BOOT_DMG_ROM, false,
         [](GBContext* c) { c->div_counter = uint16_t(c->div_counter + 0x100); }, 1,
         "boot-timing fidelity signal", 0},
        {"colour boot escapes below 0x0100 and still hands off", KESTRUN_BOOT_CGB_ROM, true, nullptr, 1,
         "[BOOTGATE] ESCAPE #1: pc 0003 -> 0200 (BIOS still mapped) sp=FFFE", 1},
        {"colour boot with another C", KESTRUN_BOOT_CGB_WRONG_ROM, true, nullptr, 0,
         "[BOOTGATE] 1 CPU-handoff diff(s). HLE CPU state differs from the real BIOS handoff (see DIFFs above).\n",
         1},
    };
    for (const BootCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> rom = boot_cart(c.cgb);
        const std::vector<uint8_t> image = fixture::read_file(c.image);
        fixture::Pair pair(rom);
        ASSERT_TRUE(gb_context_load_boot_rom(pair.a, image.data(), image.size()));
        // Resetting with 0 starts the machine in the boot program just loaded, whereas the
        // fixture's reset with 1 gives the built-in post-boot state. The second machine keeps that
        // state as the reference.
        gb_context_reset(pair.a, 0);
        // Runs after the fixture's reset, which would otherwise wipe the change out.
        if (c.tweak_reference) c.tweak_reference(pair.b);
        GBCosimResult result{};
        testing::internal::CaptureStderr();
        EXPECT_EQ(gb_run_boot_gate(pair.a, pair.b, 0, &result), c.matched);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.must_show), std::string::npos) << err;
        EXPECT_EQ(count_of(err, "[BOOTGATE] ESCAPE #"), c.escapes);
        EXPECT_NE(err.find("[BOOTGATE] boot ROM handed off at cycle "), std::string::npos);
        EXPECT_EQ(result.matched, c.matched);
        EXPECT_EQ(result.pc_a, 0x0100);
        EXPECT_STREQ(result.message, c.matched ? "0 CPU-handoff diffs" : "1 CPU-handoff diffs");
    }
}

TEST(BootGate, a_boot_rom_that_never_unmaps_ends_at_the_cycle_limit) {
    fixture::Pair pair(fixture::counting_cart());
    // The jump at address 0 targets itself, so the boot program never reaches its hand-off; the
    // remaining bytes stay zero and are never executed.
    uint8_t loop[256] = {0x18, 0xFE};  // JR -2
    ASSERT_TRUE(gb_context_load_boot_rom(pair.a, loop, sizeof loop));
    gb_context_reset(pair.a, 0);
    GBCosimResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_boot_gate(pair.a, pair.b, 200000, &result), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Matches the whole output, so no register comparison may be printed when there was no
    // hand-off.
    EXPECT_EQ(err, "[BOOTGATE] boot ROM did NOT hand off within 200000 cycles (pc=0000)\n");
    EXPECT_STREQ(result.message, "boot did not hand off");
    // Not an equality: time advances by whole instructions, and 200000 is not a multiple of the 12
    // cycles each jump takes.
    EXPECT_GE(gb_now(pair.a), 200000u);
    EXPECT_EQ(result.subhash_index, -1);
}

// The fixture loads no boot program, so both machines already stand at 0x0100 in the same state.
// The gate has to accept that at cycle 0 without running anything.
TEST(BootGate, a_machine_without_a_mapped_boot_rom_is_compared_at_once) {
    fixture::Pair pair(fixture::counting_cart());
    GBCosimResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_boot_gate(pair.a, pair.b, 0, &result), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[BOOTGATE] boot ROM handed off at cycle 0: LLE pc=0100 sp=FFFE vs HLE pc=0100 sp=FFFE\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("(match)"), std::string::npos);
}

// ---- Slice-mode check ----

TEST(SliceCheck, both_engines_agree_frame_by_frame_through_the_run_loop) {
    if (std::string(KESTRUN_DEMO_ROM).empty()) GTEST_SKIP() << "demo cartridge not built (no sdcc)";
    fixture::Pair pair(fixture::read_file(KESTRUN_DEMO_ROM));
    GBSliceOptions options{};
    // Only an upper bound: stop_on_verdict should end the run sooner, which the check for fewer
    // than 400 frames confirms.
    options.frame_limit = 400;
    options.stop_on_verdict = 1;
    options.compare_machine = 1;  // both engines end every frame at the same instruction
    GBSliceResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_slice_check(pair.a, pair.b, &options, &result), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_STREQ(result.message, "matched");
    EXPECT_LT(result.frames, 400u) << "the demo reports its verdict over the serial port";
    EXPECT_GT(result.serial_bytes, 0u);
    EXPECT_NE(err.find("[SLICE] MATCHED "), std::string::npos);
    // The pair starts without a serial callback, so null is the host's value here; anything else
    // would be a hook left behind by the check.
    EXPECT_EQ(pair.a->callbacks.on_serial_byte, nullptr) << "the host's callbacks are put back";
}

TEST(SliceCheck, scripted_play_runs_every_frame_of_the_limit) {
    if (std::string(KESTRUN_DEMO_ROM).empty()) GTEST_SKIP() << "demo cartridge not built (no sdcc)";
    fixture::Pair pair(fixture::read_file(KESTRUN_DEMO_ROM));
    GBSliceOptions options{};
    options.frame_limit = 150;
    // The presses follow one another without overlap, and the last, from frame 100 for 25 frames,
    // is over before frame 150.
    options.input_script = "F5:R:30,F40:D:20,F62:A:4,F70:B:4,F80:T:2,F90:S:2,F100:LU:25";
    GBSliceResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_slice_check(pair.a, pair.b, &options, &result), 1);
    testing::internal::GetCapturedStderr();
    // Exactly the limit, because stop_on_verdict is left off and a verdict from the demo does not
    // shorten the run.
    EXPECT_EQ(result.frames, 150u);
    EXPECT_EQ(pair.a->joypad[0], 0xFF);  // given back as the host had them
    EXPECT_EQ(pair.a->joypad[1], 0xFF);

    // The length is missing here. As in the other harnesses, the error quotes the token only up to
    // its first colon.
    options.input_script = "F5:R";
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_slice_check(pair.a, pair.b, &options, &result), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[SLICE] invalid input script token: F5\n");
}

// The fault changes only the palette register, so it has to be caught through the rendered picture
// and not through a CPU register.
TEST(SliceCheck, a_broken_handler_shows_in_the_picture_of_its_frame) {
    fixture::Pair pair(fixture::counting_cart());
    // blank tiles show BGP's shade 0: white with the post-boot palette
    BrokenTranslation broken(0x0150, [](GBContext* c) { gb_write8(c, 0xFF47, 0xFF); });
    GBSliceResult result{};
    testing::internal::CaptureStderr();
    EXPECT_EQ(gb_run_slice_check(pair.a, pair.b, nullptr, &result), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    // Frames are numbered from 1 in messages, while result.frames counts those that matched, so a
    // failure in the first frame leaves it at 0.
    EXPECT_EQ(std::string(result.message).rfind("frame 1: picture hash ", 0), 0u) << result.message;
    EXPECT_EQ(result.frames, 0u);
    EXPECT_NE(err.find("[SLICE] Mismatch after frame 1\n"), std::string::npos);
}

}  // namespace
