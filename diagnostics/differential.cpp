// The differential tester: context A on the translated code, context B on
// the reference interpreter, one instruction at a time, compared field by
// field after every step.
#include <cstdio>
#include <cstring>

#include "diagnostics/context_diff.h"
#include "diagnostics/harness.h"
#include "diagnostics/harness_session.h"
#include "runtime/clock.h"

namespace {

// Applies only when both limits are zero, since the loop in gb_run_differential has no other bound
// for two machines that keep agreeing.
constexpr uint64_t kDefaultStepLimit = 10000;

void set_message(GBDiffResult* r, const char* text) { std::snprintf(r->message, sizeof r->message, "%s", text); }

void print_closing(uint64_t steps, uint64_t frames) {
    std::fprintf(stderr, "[DIFF] Matched generated and interpreter execution for %llu steps / %llu frames\n",
                 static_cast<unsigned long long>(steps), static_cast<unsigned long long>(frames));
}

}  // namespace

extern "C" {

// Returns 1 only when a limit is reached with no difference found; a mismatch, a refused fallback
// or an unreadable script gives 0. Both contexts are stepped in place and stay where the run
// ended. `options` and `result` may be null.
int gb_run_differential(GBContext* a, GBContext* b, const GBDiffOptions* options, GBDiffResult* result) {
    GBDiffOptions opt{};
    if (options) {
        opt = *options;
    } else {
        opt.log_interval = 1000;
        opt.compare_memory = 1;
    }
    if (opt.step_limit == 0 && opt.frame_limit == 0) opt.step_limit = kDefaultStepLimit;

    GBDiffResult local{};
    GBDiffResult* res = result ? result : &local;
    // Cleared before the script is read, because the parser writes its reason into `message`; the
    // other fields are then zero on that early return.
    std::memset(res, 0, sizeof(*res));

    static GBInputScript script;  // 256 entries: too big for the stack of every caller
    bool scripted = false;
    if (!gbdiag::read_run_script("DIFF", opt.input_script, &script, &scripted, res->message)) return 0;

    // Built only after the last early return, so a bad script leaves nothing borrowed. `false`
    // leaves the fallback log switched as it was.
    gbdiag::BorrowedRun globals(false, a, b);
    gbdiag::ScriptedPair pair(a, b, scripted ? &script : nullptr);

    char message[GB_DIFF_MESSAGE_SIZE];
    uint64_t frames = 0;
    bool have_reported_site = false;
    uint8_t reported_bank = 0;
    uint16_t reported_addr = 0;
    bool matched = false;

    for (uint64_t step = 1;; ++step) {
        pair.apply();
        // Taken before the step, which moves `pc` and may switch banks, so a mismatch report names
        // the instruction that caused it. The cast wraps the operand addresses: at FFFF the bytes
        // come from FFFF, 0000 and 0001.
        const uint16_t pc = a->pc;
        const uint16_t bank = gbdiag::bank_of(a, pc);
        int op[3];
        for (int i = 0; i < 3; ++i) op[i] = gb_diff_peek8(a, static_cast<uint16_t>(pc + i)) & 0xFF;

        gb_debug_step(a, 0);
        gb_debug_step(b, 1);

        if (a->fallback_seen) {
            const uint8_t site_bank = a->last_fallback_bank;
            const uint16_t site_addr = a->last_fallback_addr;
            // Only the last reported site is remembered: fallbacks at X, X, Y, X print three
            // lines, X, Y and X.
            if (opt.log_fallbacks &&
                (!have_reported_site || site_bank != reported_bank || site_addr != reported_addr)) {
                std::fprintf(stderr, "[DIFF] Generated fallback to interpreter at %03X:%04X\n", site_bank, site_addr);
                if (site_addr >= 0x8000) gb_diff_print_code_bytes(stderr, "Generated fallback", a, site_addr);
                have_reported_site = true;
                reported_bank = site_bank;
                reported_addr = site_addr;
            }
            // Tested ahead of the comparison, so a step that both falls back and diverges is
            // reported as a fallback, with the fallback site as `pc` rather than the address where
            // the step began.
            if (opt.fail_on_fallback) {
                std::snprintf(res->message, sizeof res->message, "generated fallback to interpreter at %03X:%04X",
                              site_bank, site_addr);
                res->steps = step - 1;
                res->frames = frames;
                res->failing_step = step;
                res->pc = site_addr;
                res->bank = site_bank;
                std::fprintf(stderr, "[DIFF] %s\n", res->message);
                break;
            }
        }

        bool equal = true;
        if (a->a != b->a) {
            std::snprintf(message, sizeof message, "%s mismatch: %u != %u", "a", a->a, b->a);
            equal = false;
        } else {
            equal = gb_diff_compare_contexts(a, b, opt.compare_memory, message);
        }
        if (!equal) {
            std::fprintf(stderr, "[DIFF] Mismatch at step %llu before %03X:%04X opcode=%02X %02X %02X\n",
                         static_cast<unsigned long long>(step), bank, pc, op[0], op[1], op[2]);
            std::fprintf(stderr, "[DIFF] %s\n", message);
            gb_diff_print_state(stderr, "Generated", a);
            gb_diff_print_state(stderr, "Interpreter", b);
            if (pc >= 0x8000) {
                gb_diff_print_code_bytes(stderr, "Generated", a, pc);
                gb_diff_print_code_bytes(stderr, "Interpreter", b, pc);
            }
            // `steps` counts the matched steps only: a difference at step 5 gives `steps` 4 and
            // `failing_step` 5.
            res->steps = step - 1;
            res->frames = frames;
            res->failing_step = step;
            res->pc = pc;
            res->bank = bank;
            set_message(res, message);
            break;
        }

        // Runs after the comparison, so a diverging step never completes a frame in the count.
        if (pair.frame_turn()) {
            ++frames;
            if (opt.frame_limit && frames >= opt.frame_limit) {
                print_closing(step, frames);
                matched = true;
                res->steps = step;
                break;
            }
        }

        // The zero test must come first, as it keeps the modulo from dividing by zero.
        if (opt.log_interval && step % opt.log_interval == 0) {
            if (opt.step_limit)
                std::fprintf(stderr, "[DIFF] Matched %llu/%llu steps at %03X:%04X (frames=%llu)\n",
                             static_cast<unsigned long long>(step), static_cast<unsigned long long>(opt.step_limit),
                             gbdiag::bank_of(a, a->pc), a->pc, static_cast<unsigned long long>(frames));
            else
                std::fprintf(stderr, "[DIFF] Matched %llu steps at %03X:%04X (frames=%llu)\n",
                             static_cast<unsigned long long>(step), gbdiag::bank_of(a, a->pc), a->pc,
                             static_cast<unsigned long long>(frames));
        }

        // Steps count from 1, so a limit of 10000 runs exactly 10000 instructions on each machine.
        if (opt.step_limit && step >= opt.step_limit) {
            if (!opt.quiet) print_closing(step, frames);
            matched = true;
            res->steps = step;
            break;
        }
    }

    if (matched) {
        res->matched = 1;
        res->frames = frames;
        // Zero can't be confused with a real step, as the first is 1. `pc` and `bank` give the
        // next instruction, not the last one compared.
        res->failing_step = 0;
        res->pc = a->pc;
        res->bank = gbdiag::bank_of(a, a->pc);
        set_message(res, "matched");
    }
    // Neither object has a destructor, so every way out of the loop must break to here; a return
    // inside it would leave the instruction limits lifted and the joypad lines as the script set
    // them.
    pair.restore();
    globals.restore();
    return matched ? 1 : 0;
}

}  // extern "C"
