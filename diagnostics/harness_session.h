// What every harness run borrows from the runtime and gives back: the
// machines' instruction counters and limits, the process's fallback-logging
// switch and the contexts' joypad lines (a script drives them for the run).
#pragma once

#include <cstdint>
#include <cstdio>

#include "diagnostics/input_script.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/gb_context.h"
#include "runtime/interp.h"

namespace gbdiag {

struct BorrowedRun {
    GBContext* ctx[2];
    GBRunLimit run[2];
    int logging = gbrt_interp_fallback_logging_on();

    // The run lifts the machines' instruction limits (and counts from 0);
    // `quiet_logging`: it also silences the fallback log.
    BorrowedRun(bool quiet_logging, GBContext* a, GBContext* b) : ctx{a, b}, run{a->run, b->run} {
        for (GBContext* c : ctx) c->run.instruction_count = c->run.instruction_limit = 0;
        if (quiet_logging) gbrt_set_interp_fallback_logging(0);
    }
    void restore() const {
        for (int i = 0; i < 2; ++i) ctx[i]->run = run[i];
        gbrt_set_interp_fallback_logging(logging);
    }
};

struct ScriptedPair {
    GBContext* ctx[2];
    uint8_t saved[2][2];
    GBInputScript* script = nullptr;

    // With `s`, the script drives both machines' lines from the start.
    ScriptedPair(GBContext* a, GBContext* b, GBInputScript* s = nullptr)
        : ctx{a, b}, saved{{a->joypad[0], a->joypad[1]}, {b->joypad[0], b->joypad[1]}} {
        if (s) attach(s);
    }
    void attach(GBInputScript* s) {
        script = s;
        for (GBContext* c : ctx) gb_joypad_set(c, 0xFF, 0xFF);
        apply();
    }
    void apply() {
        if (!script) return;
        for (GBContext* c : ctx) gb_diff_apply_input_state(script, c);
    }
    // Both machines at the end of a frame: each starts its next one, the
    // script moves on a frame and drives the lines again. True then.
    bool frame_turn() {
        if (!ctx[0]->frame_done || !ctx[1]->frame_done) return false;
        for (GBContext* c : ctx) gb_reset_frame(c);
        if (script) ++script->frame_index;
        apply();
        return true;
    }
    // The lines go back as they were, which is no new press.
    void restore() {
        for (int i = 0; i < 2; ++i) gb_joypad_set(ctx[i], saved[i][0], saved[i][1], false);
    }
};

// Reads a run's input script into `*script` (the caller's record, too big
// for the stack); `*scripted` is false when `text` is null or empty. False
// when it does not parse, with the reason in `message` and on stderr after
// "[tag] ".
inline bool read_run_script(const char* tag, const char* text, GBInputScript* script, bool* scripted, char* message) {
    *scripted = text && text[0];
    if (*scripted && !gb_diff_parse_input_script(text, script, message)) {
        std::fprintf(stderr, "[%s] %s\n", tag, message);
        return false;
    }
    return true;
}

inline uint16_t bank_of(const GBContext* ctx, uint16_t pc) { return pc >= 0x4000 ? ctx->rom_bank : 0; }

}  // namespace gbdiag
