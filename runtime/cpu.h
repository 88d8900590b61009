// SM83 arithmetic, rotate, stack and flag helpers shared by the translated
// code and the interpreter.
//
// The flags live in four bytes of their own (f_z, f_n, f_h, f_c) so that
// conditions need no unpacking; `f` holds the packed form only after
// gb_pack_flags. None of these helpers advances time except gb_ret_timed:
// the caller ticks the instruction's cycles itself.
//
// Translated code calls one of these after almost every instruction, so they
// are defined here as inline functions with C linkage: every unit gets them
// inlined, and cpu_helpers.cpp makes sure each still has one out-of-line
// definition under its own name.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/bus.h"
#include "runtime/gb_context.h"

extern "C" {

// ---- Time (clock) ----
// The full tick (clock.cpp): every unit, then the room the next ticks get.
void gb_tick_slow(GBContext* ctx, uint32_t cycles);

// The yield test after every translated instruction: `stopped` or
// `single_step` set. Both bytes lie in one 32-bit word of the CPU block, so
// a single load tests them.
static inline uint32_t gb_yield_due(const GBContext* ctx) {
    static_assert(offsetof(GBContext, single_step) == offsetof(GBContext, stopped) + 3 &&
                      std::endian::native == std::endian::little,
                  "stopped is the low byte and single_step the high byte of the tested word");
    uint32_t w;
    std::memcpy(&w, &ctx->stopped, sizeof w);
    return w & 0xFF0000FFu;
}

// Raised when a tick fitted the room while `stopped` or `single_step` was
// set: something wrote the flag past its setter, which takes the room away
// (cpu_helpers.cpp; debug builds only).
[[noreturn]] void gb_yield_flag_written_past_its_setter(const GBContext* ctx);

// What a tick that fitted the room knows: no return was asked for, since
// the setters below leave no room while either flag is set. Release builds
// tell the compiler, which then drops the yield test after the tick; debug
// builds check it.
__attribute__((always_inline)) static inline void gb_tick_fitted(const GBContext* ctx) {
#ifdef NDEBUG
    if (gb_yield_due(ctx)) __builtin_unreachable();
#else
    if (gb_yield_due(ctx)) gb_yield_flag_written_past_its_setter(ctx);
#endif
}

// Runs after every translated instruction. A tick that fits the room the
// last full tick left passes no event, so it only counts time, and time is
// read off the room (gb_now): the tick takes its cycles from the room and
// nothing more. What else quiet ticks change is written out by the clock
// before anyone looks. The clock leaves no room while a return is asked
// for, so after a tick that fitted the yield test that follows is known to
// fail and the compiler drops it; after a bus access or a full tick it is
// made in full.
__attribute__((always_inline)) static inline void gb_tick(GBContext* ctx, uint32_t cycles) {
    GBClockRecord& r = ctx->clock;
    // An odd count would not halve exactly in double speed (see gb_now).
    // Instruction counts are whole machine cycles, so this is never taken.
    if (__builtin_expect(cycles & 1, 0)) {
        gb_tick_slow(ctx, cycles);
        return;
    }
#if defined(__x86_64__) && (defined(__clang__) ? __clang_major__ >= 16 : (defined(__GNUC__) && __GNUC__ >= 11))
    // One subtraction from the room in memory, whose flags tell whether it
    // fitted: room > cycles. A tick that does not fit puts the room back.
    asm goto("subl %1, %0\n\tjbe %l[full]" : "+m"(r.room) : "ir"(cycles) : "cc" : full);
    gb_tick_fitted(ctx);
    return;
full:
    asm("addl %1, %0" : "+m"(r.room) : "ir"(cycles) : "cc");
#else
    if (__builtin_expect(cycles < r.room, 1)) {
        r.room -= cycles;
        gb_tick_fitted(ctx);
        return;
    }
#endif
    gb_tick_slow(ctx, cycles);
}

// The only writers of `stopped` and `single_step`. A tick that fits the
// room takes for granted that neither is set (the clock leaves no room
// while one is), so setting one takes the room away; clearing one leaves
// it, as the next full tick decides the room afresh.
static inline void gb_set_stopped(GBContext* ctx, uint8_t on) {
    ctx->stopped = on;
    if (on) gb_clock_drop_room(ctx);
}
static inline void gb_set_single_step(GBContext* ctx, uint8_t on) {
    ctx->single_step = on;
    if (on) gb_clock_drop_room(ctx);
}
// Asks translated code to return to the dispatcher after the instruction in
// progress.
static inline void gb_yield_request(GBContext* ctx) { gb_set_stopped(ctx, 1); }

// EI, RETI and anything else that can bring the next event closer leave no
// room: the next tick is a full one and works it out again.
static inline void gb_clock_no_room(GBContext* ctx) { gb_clock_drop_room(ctx); }

// HALT and STOP (clock.cpp).
void gb_halt(GBContext* ctx);
void gb_stop(GBContext* ctx);

// ---- Helpers defined out of line (cpu_helpers.cpp) ----

// The timed return of RET (16), RETI (16) and a taken RET cc (20): the pending
// EI is held back for all but the last 8 dots, so a return right after EI
// counts as a single step of the EI delay. Returns the new pc.
uint64_t gb_ret_timed(GBContext* ctx, uint32_t total);

// ---- Inline helpers ----

static inline uint16_t gb_hl(const GBContext* ctx) { return (uint16_t)(ctx->h << 8 | ctx->l); }
static inline void gb_set_hl(GBContext* ctx, uint16_t v) {
    ctx->h = (uint8_t)(v >> 8);
    ctx->l = (uint8_t)v;
}

static inline void gb_add8(GBContext* ctx, uint8_t v) {
    const unsigned a = ctx->a, r = a + v;
    ctx->f_z = (uint8_t)((r & 0xFF) == 0);
    ctx->f_n = 0;
    ctx->f_h = (uint8_t)(((a & 0x0F) + (v & 0x0F)) > 0x0F);
    ctx->f_c = (uint8_t)(r > 0xFF);
    ctx->a = (uint8_t)r;
}

static inline void gb_adc8(GBContext* ctx, uint8_t v) {
    const unsigned a = ctx->a, c = ctx->f_c, r = a + v + c;
    ctx->f_z = (uint8_t)((r & 0xFF) == 0);
    ctx->f_n = 0;
    ctx->f_h = (uint8_t)(((a & 0x0F) + (v & 0x0F) + c) > 0x0F);
    ctx->f_c = (uint8_t)(r > 0xFF);
    ctx->a = (uint8_t)r;
}

static inline void gb_sub8(GBContext* ctx, uint8_t v) {
    const unsigned a = ctx->a;
    ctx->f_z = (uint8_t)(a == v);
    ctx->f_n = 1;
    ctx->f_h = (uint8_t)((a & 0x0F) < (v & 0x0F));
    ctx->f_c = (uint8_t)(a < v);
    ctx->a = (uint8_t)(a - v);
}

static inline void gb_sbc8(GBContext* ctx, uint8_t v) {
    const int a = ctx->a, c = ctx->f_c, r = a - v - c;
    ctx->f_z = (uint8_t)((r & 0xFF) == 0);
    ctx->f_n = 1;
    ctx->f_h = (uint8_t)(((a & 0x0F) - (v & 0x0F) - c) < 0);
    ctx->f_c = (uint8_t)(r < 0);
    ctx->a = (uint8_t)r;
}

static inline void gb_and8(GBContext* ctx, uint8_t v) {
    ctx->a &= v;
    ctx->f_z = (uint8_t)(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = 1;
    ctx->f_c = 0;
}

static inline void gb_or8(GBContext* ctx, uint8_t v) {
    ctx->a |= v;
    ctx->f_z = (uint8_t)(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = 0;
}

static inline void gb_xor8(GBContext* ctx, uint8_t v) {
    ctx->a ^= v;
    ctx->f_z = (uint8_t)(ctx->a == 0);
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = 0;
}

static inline void gb_cp8(GBContext* ctx, uint8_t v) {
    const unsigned a = ctx->a;
    ctx->f_z = (uint8_t)(a == v);
    ctx->f_n = 1;
    ctx->f_h = (uint8_t)((a & 0x0F) < (v & 0x0F));
    ctx->f_c = (uint8_t)(a < v);
}

static inline uint8_t gb_inc8(GBContext* ctx, uint8_t v) {
    const uint8_t r = (uint8_t)(v + 1);
    ctx->f_z = (uint8_t)(r == 0);
    ctx->f_n = 0;
    ctx->f_h = (uint8_t)((v & 0x0F) == 0x0F);
    return r;
}

static inline uint8_t gb_dec8(GBContext* ctx, uint8_t v) {
    const uint8_t r = (uint8_t)(v - 1);
    ctx->f_z = (uint8_t)(r == 0);
    ctx->f_n = 1;
    ctx->f_h = (uint8_t)((v & 0x0F) == 0);
    return r;
}

static inline void gb_add16(GBContext* ctx, uint16_t v) {
    const uint32_t hl = gb_hl(ctx), r = hl + v;
    ctx->f_n = 0;
    ctx->f_h = (uint8_t)(((hl & 0x0FFF) + (v & 0x0FFF)) > 0x0FFF);
    ctx->f_c = (uint8_t)(r > 0xFFFF);
    gb_set_hl(ctx, (uint16_t)r);
}

// SP + e with the flags of an 8-bit add of e's low byte to SP's low byte.
static inline uint16_t gb_sp_plus_e(GBContext* ctx, int8_t e) {
    const unsigned sp = ctx->sp, u = (uint8_t)e;
    ctx->f_z = 0;
    ctx->f_n = 0;
    ctx->f_h = (uint8_t)(((sp & 0x0F) + (u & 0x0F)) > 0x0F);
    ctx->f_c = (uint8_t)(((sp & 0xFF) + u) > 0xFF);
    return (uint16_t)(sp + (int)e);
}

static inline void gb_add_sp(GBContext* ctx, int8_t e) { ctx->sp = gb_sp_plus_e(ctx, e); }
static inline void gb_ld_hl_sp_n(GBContext* ctx, int8_t e) { gb_set_hl(ctx, gb_sp_plus_e(ctx, e)); }

static inline void gb_rlca(GBContext* ctx) {
    const uint8_t a = ctx->a;
    ctx->a = (uint8_t)(a << 1 | a >> 7);
    ctx->f_z = ctx->f_n = ctx->f_h = 0;
    ctx->f_c = (uint8_t)(a >> 7);
}

static inline void gb_rla(GBContext* ctx) {
    const uint8_t a = ctx->a;
    ctx->a = (uint8_t)(a << 1 | ctx->f_c);
    ctx->f_z = ctx->f_n = ctx->f_h = 0;
    ctx->f_c = (uint8_t)(a >> 7);
}

static inline void gb_rrca(GBContext* ctx) {
    const uint8_t a = ctx->a;
    ctx->a = (uint8_t)(a >> 1 | a << 7);
    ctx->f_z = ctx->f_n = ctx->f_h = 0;
    ctx->f_c = (uint8_t)(a & 1);
}

static inline void gb_rra(GBContext* ctx) {
    const uint8_t a = ctx->a;
    ctx->a = (uint8_t)(a >> 1 | ctx->f_c << 7);
    ctx->f_z = ctx->f_n = ctx->f_h = 0;
    ctx->f_c = (uint8_t)(a & 1);
}

// Shared tail of the CB rotates and shifts: Z from the result, N = H = 0.
static inline uint8_t gb_shift_result(GBContext* ctx, uint8_t r, uint8_t carry) {
    ctx->f_z = (uint8_t)(r == 0);
    ctx->f_n = 0;
    ctx->f_h = 0;
    ctx->f_c = carry;
    return r;
}

static inline uint8_t gb_rlc(GBContext* ctx, uint8_t v) { return gb_shift_result(ctx, (uint8_t)(v << 1 | v >> 7), (uint8_t)(v >> 7)); }
static inline uint8_t gb_rrc(GBContext* ctx, uint8_t v) { return gb_shift_result(ctx, (uint8_t)(v >> 1 | v << 7), (uint8_t)(v & 1)); }
static inline uint8_t gb_rl(GBContext* ctx, uint8_t v) { return gb_shift_result(ctx, (uint8_t)(v << 1 | ctx->f_c), (uint8_t)(v >> 7)); }
static inline uint8_t gb_rr(GBContext* ctx, uint8_t v) { return gb_shift_result(ctx, (uint8_t)(v >> 1 | ctx->f_c << 7), (uint8_t)(v & 1)); }
static inline uint8_t gb_sla(GBContext* ctx, uint8_t v) { return gb_shift_result(ctx, (uint8_t)(v << 1), (uint8_t)(v >> 7)); }
static inline uint8_t gb_sra(GBContext* ctx, uint8_t v) { return gb_shift_result(ctx, (uint8_t)((v >> 1) | (v & 0x80)), (uint8_t)(v & 1)); }
static inline uint8_t gb_srl(GBContext* ctx, uint8_t v) { return gb_shift_result(ctx, (uint8_t)(v >> 1), (uint8_t)(v & 1)); }
static inline uint8_t gb_swap(GBContext* ctx, uint8_t v) { return gb_shift_result(ctx, (uint8_t)(v << 4 | v >> 4), 0); }

static inline void gb_bit(GBContext* ctx, uint8_t n, uint8_t v) {
    ctx->f_z = (uint8_t)(((v >> (n & 7)) & 1) == 0);
    ctx->f_n = 0;
    ctx->f_h = 1;
}

static inline void gb_daa(GBContext* ctx) {
    unsigned a = ctx->a;
    if (ctx->f_n) {
        if (ctx->f_h) a = (a - 0x06) & 0xFF;
        if (ctx->f_c) a -= 0x60;
    } else {
        if (ctx->f_h || (a & 0x0F) > 0x09) a += 0x06;
        if (ctx->f_c) {
            a += 0x60;
        } else if (a > 0x9F) {
            a += 0x60;
            ctx->f_c = 1;
        }
    }
    ctx->a = (uint8_t)a;
    ctx->f_z = (uint8_t)(ctx->a == 0);
    ctx->f_h = 0;
}

// High byte at sp - 1, then low byte at sp - 2, as the CPU writes them (the
// bus sees the same two writes in translated code, the interpreter and the
// interrupt entry).
static inline void gb_push16(GBContext* ctx, uint16_t v) {
    gb_write8(ctx, (uint16_t)(ctx->sp - 1), (uint8_t)(v >> 8));
    ctx->sp = (uint16_t)(ctx->sp - 2);
    gb_write8(ctx, ctx->sp, (uint8_t)v);
}

static inline uint16_t gb_pop16(GBContext* ctx) {
    const uint8_t lo = gb_read8(ctx, ctx->sp);
    const uint8_t hi = gb_read8(ctx, (uint16_t)(ctx->sp + 1));
    ctx->sp = (uint16_t)(ctx->sp + 2);
    return (uint16_t)(hi << 8 | lo);
}

static inline uint16_t gb_ret(GBContext* ctx) {
    ctx->pc = gb_pop16(ctx);
    return ctx->pc;
}

// `pc` already names the instruction after the RST.
static inline void gb_rst(GBContext* ctx, uint16_t vector) {
    gb_push16(ctx, ctx->pc);
    ctx->pc = vector;
}

static inline void gbrt_jump_hl(GBContext* ctx) { ctx->pc = gb_hl(ctx); }

static inline uint8_t gbrt_imm_override8(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate) {
    return ctx->hooks.imm_override ? ctx->hooks.imm_override(ctx, bank, address, immediate) : immediate;
}

static inline uint8_t gb_pack_flags(GBContext* ctx) {
    ctx->f = (uint8_t)(ctx->f_z << 7 | ctx->f_n << 6 | ctx->f_h << 5 | ctx->f_c << 4);
    return ctx->f;
}

static inline void gb_unpack_flags(GBContext* ctx) {
    ctx->f_z = (uint8_t)((ctx->f >> 7) & 1);
    ctx->f_n = (uint8_t)((ctx->f >> 6) & 1);
    ctx->f_h = (uint8_t)((ctx->f >> 5) & 1);
    ctx->f_c = (uint8_t)((ctx->f >> 4) & 1);
}

}  // extern "C"
