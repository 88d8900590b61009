// The dispatcher: the trampoline that turns the guest program counter into a
// call of translated code, and the small executors the interpreter uses for
// code in high memory, HRAM and RAM.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

// Runs translated code from pc until the slice ends (`stopped`), the CPU
// halts, or one instruction is done in single-step mode.
void gb_dispatch(GBContext* ctx, uint16_t pc);
void gb_dispatch_call(GBContext* ctx, uint16_t pc);

// One pass of gb_dispatch's loop at ctx->pc: one call into translated code
// (or the one-instruction path, or the game layer). Lets a host that routes
// some addresses elsewhere (the test-ROM runner sends RAM code to the
// interpreter) keep the dispatcher's rules for everything else.
void gbrt_dispatch_pass(GBContext* ctx);

// The machine's code body (ctx->debug.dispatch / dispatch_call); null: the
// dispatcher's own.
void gb_set_dispatch(GBContext* ctx, GBDispatchFn dispatch, GBDispatchFn dispatch_call);
// The code body every machine created afterwards starts on (a harness
// program's own dispatcher; else the picked body's, see gb_body_resolve);
// null: the dispatcher's own. gb_context_create installs it.
void gb_set_default_dispatch(GBDispatchFn dispatch, GBDispatchFn dispatch_call);
void gb_install_default_dispatch(GBContext* ctx);
// The machine's installed dispatch functions, else gb_dispatch / gb_dispatch_call.
void gbrt_dispatch(GBContext* ctx, uint16_t pc);
void gbrt_dispatch_call(GBContext* ctx, uint16_t pc);

// Whether HRAM 0xFF80-0xFF89 holds the game's OAM-DMA routine, the only RAM
// code with a translation.
bool gbrt_hram_holds_dma_routine(GBContext* ctx);

// Whether the dispatcher can run the instruction at ctx->pc as the machine
// stands (banks, HALT bug, OAM DMA, the code in HRAM, the game layer's
// stubs) instead of stopping the game, asked without running anything. A
// state that puts the CPU where this is false cannot go on.
bool gbrt_code_runnable(GBContext* ctx);
// Whether this build has translated code for ROM bank `bank` in the
// switchable window 0x4000-0x7FFF.
bool gbrt_bank_has_code(uint32_t bank);

// ---- Alternative translated bodies ----
struct GBBody {
    const char* id;
    GBDispatchFn dispatch;
    GBDispatchFn dispatch_call;
};

// Once per process: the game layer may pick one of its bodies, else the
// default stays. Later calls return the active body; every machine created
// after the pick runs it.
const GBBody* gb_body_resolve(const GBBody* default_body);
const GBBody* gb_body_active(void);
const char* gb_body_active_id(void);

// ---- Executors for known code outside ROM (asked by the interpreter) ----
// Each returns 1 when it executed the instruction or routine at pc, with its
// cycles ticked, and 0 when it leaves it to the interpreter.

// 0xFF00-0xFF7F: control transfers, NOP, DI and EI only.
int gbrt_try_execute_highmem_stub(GBContext* ctx, uint16_t pc);
// 0xC000-0xFDFF and 0xFF80-0xFFFE: a small subset of loads, ALU and
// transfers.
int gbrt_try_execute_ram_stub(GBContext* ctx, uint16_t pc);
// (The HRAM routine shortcut gbrt_try_execute_hram_stub is the bus's.)

// The same with the opcode at pc already fetched, so that the interpreter
// reads each opcode through the bus once whether or not an executor takes it.
int gbrt_execute_highmem_opcode(GBContext* ctx, uint16_t pc, uint8_t opcode);
int gbrt_execute_ram_opcode(GBContext* ctx, uint16_t pc, uint8_t opcode);

}  // extern "C"
