// Out-of-line parts of the CPU helpers (the rest is inline in cpu.h).
#include "runtime/cpu.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

void gb_yield_flag_written_past_its_setter(const GBContext* ctx) {
    std::fprintf(stderr,
                 "[GBRT] a tick fitted the clock's room with stopped=%u single_step=%u at pc %04X: one of them was "
                 "set without gb_set_stopped or gb_set_single_step\n",
                 ctx->stopped, ctx->single_step, ctx->pc);
    std::abort();
}

uint64_t gb_ret_timed(GBContext* ctx, uint32_t total) {
    // Holding the EI countdown back over the first ticks makes the whole
    // return count as one step of the EI delay, as on the real CPU.
    const uint8_t pending = ctx->ime_pending;
    ctx->ime_pending = 0;
    gb_tick(ctx, total - 12);
    const uint8_t lo = gb_read8(ctx, ctx->sp);
    ctx->sp = (uint16_t)(ctx->sp + 1);
    gb_tick(ctx, 4);
    const uint8_t hi = gb_read8(ctx, ctx->sp);
    ctx->sp = (uint16_t)(ctx->sp + 1);
    ctx->ime_pending = pending;
    // The held-back EI step is due in the last tick.
    if (pending) gb_clock_no_room(ctx);
    ctx->pc = (uint16_t)(hi << 8 | lo);
    gb_tick(ctx, 8);
    return ctx->pc;
}

}  // extern "C"

namespace {

// Taking each inline helper's address emits one out-of-line definition with
// its C name, for units that declare a helper without including cpu.h and
// for debuggers.
[[gnu::used]] const void* const kOutOfLineHelpers[] = {
    (const void*)&gb_add8,      (const void*)&gb_adc8,       (const void*)&gb_sub8,      (const void*)&gb_sbc8,
    (const void*)&gb_and8,      (const void*)&gb_or8,        (const void*)&gb_xor8,      (const void*)&gb_cp8,
    (const void*)&gb_inc8,      (const void*)&gb_dec8,       (const void*)&gb_add16,     (const void*)&gb_add_sp,
    (const void*)&gb_ld_hl_sp_n, (const void*)&gb_rlca,      (const void*)&gb_rla,       (const void*)&gb_rrca,
    (const void*)&gb_rra,       (const void*)&gb_rlc,        (const void*)&gb_rl,        (const void*)&gb_rrc,
    (const void*)&gb_rr,        (const void*)&gb_sla,        (const void*)&gb_sra,       (const void*)&gb_srl,
    (const void*)&gb_swap,      (const void*)&gb_bit,        (const void*)&gb_daa,       (const void*)&gb_push16,
    (const void*)&gb_pop16,     (const void*)&gb_ret,        (const void*)&gb_rst,       (const void*)&gbrt_jump_hl,
    (const void*)&gbrt_imm_override8, (const void*)&gb_pack_flags, (const void*)&gb_unpack_flags,
    (const void*)&gb_tick,      (const void*)&gb_clock_no_room,
};

}  // namespace
