// The reference interpreter and the accounting of interpreter fallbacks.
//
// The interpreter executes SM83 code through the same bus, clock and CPU
// helpers as the translated code, with the same tick placement, so the two
// engines can be compared field by field. It runs the instruction after a
// HALT bug, the single steps of the diagnostics, and whole programs in the
// lockstep harnesses and the test-ROM runner.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/gb_context.h"

extern "C" {

// Runs from pc until `stopped` is set, one instruction in single-step mode,
// or a control transfer (which ends the call at once). Every call is
// accounted as a session, however it ends.
void gb_interpret(GBContext* ctx, uint16_t pc);

// Executes exactly the one instruction at pc (HALT bug included), with no
// shortcuts, logging or session accounting. Returns 1 when it was a taken
// control transfer, HALT or STOP.
int gbrt_interp_execute_one(GBContext* ctx);

// The stack part of RET, RETI and a taken RET cc (total 16 or 20).
void interpret_return(GBContext* ctx, uint32_t total);

// The fallback accounting. A session is one interpreter call or one
// instruction of the one-instruction layer; a dispatcher fallback is each
// hand-off of code to the interpreter (the HALT bug, code under OAM DMA,
// code a cheat or patch changed, code in RAM in the harnesses), in the play
// program as in the harnesses.
void gbrt_note_interpreter_session(GBContext* ctx, uint8_t bank, uint16_t address, uint64_t instructions,
                                   uint64_t cycles);
// The hot-spot table in report order (used entries first, most cycles
// first). Sessions are noted in place without keeping that order, so every
// reader of the table takes it through here. `out` may be the table itself.
void gbrt_interpreter_sites_in_order(const GBContext* ctx, GBInterpSite out[16]);
void gbrt_note_dispatch_fallback(GBContext* ctx, uint8_t bank, uint16_t address);
void gbrt_note_unimplemented_interpreter_opcode(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t opcode);
// 1 when (bank, address) is new to the set of logged sites (and adds it).
int gbrt_note_interp_log_site(uint8_t bank, uint16_t address);
void gbrt_register_interp_log(FILE* file);
void gbrt_flush_interp_log(void);
// The exit report (`--report-interpreter-hotspots`): with a context, the
// report of that machine, its first `limit` sites; null: none. The flush
// prints it once and forgets it.
void gbrt_set_interpreter_summary(GBContext* ctx, uint32_t limit);
GBContext* gbrt_interpreter_summary_context(void);
void gbrt_flush_interpreter_summary(void);
// Forgets the entry count and the logged sites and closes the entry log, so
// that a new run starts its log afresh.
void gbrt_interp_log_reset(void);

// The entry log of every machine in the process ("interp_fallbacks.log"):
// on (1) unless a harness or test switches it off.
int gbrt_interp_fallback_logging_on(void);
void gbrt_set_interp_fallback_logging(int on);

}  // extern "C"
