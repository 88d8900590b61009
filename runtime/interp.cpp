// The reference interpreter: one small function per opcode, generated from
// the opcode's bit fields and its row of the opcode table, plus the fallback
// accounting (entry log, hot-spot table, summary).
//
// Tick placement is the translated code's: an 8-bit data access comes after
// the instruction's whole count, a read-modify-write of (HL) splits its count
// around the read, stack and register work come before the count, and
// control transfers tick once the transfer is made.
#include "runtime/interp.h"
#include "runtime/cpu_regs.h"
#include "runtime/mbc.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "host/host_files.h"
#include "runtime/bus.h"
#include "runtime/cpu.h"
#include "runtime/dispatch.h"
#include "runtime/opcode_table.h"
#include "runtime/trace.h"

namespace {

// The process's entry log (one file for every machine) and its exit report
// of one machine.
int gbrt_interp_fallback_logging = 1;
int gbrt_interpreter_summary_enabled = 0;
GBContext* gbrt_interpreter_summary_ctx = nullptr;
uint32_t gbrt_interpreter_summary_limit = 8;

// What an instruction means for the interpreter's loop.
enum Outcome : int {
    kGoOn = 0,      // next instruction
    kTransfer = 1,  // a control transfer was made: the call ends with its session note
    kEnds = 2,      // HALT or STOP: the call ends with its session note
};

using OpFn = int (*)(GBContext*, uint16_t at);
using CbFn = void (*)(GBContext*);

inline uint8_t code_bank(const GBContext* ctx, uint16_t a) {
    return a < 0x4000 ? 0 : (uint8_t)gb_mbc_effective_rom_bank(ctx);
}

// An instruction or operand byte. Code in ROM is read from the image when
// gb_read8 would answer from it unchanged: no read hook, no OAM DMA, no boot
// ROM, no MBC1 bank mode. Everything else, and a context with no image (as
// the tests that stand in for the bus make), takes the bus's whole decode:
// code outside ROM is rare here, and the call keeps this small enough to
// inline wherever an operand is fetched.
inline uint8_t fetch8(GBContext* ctx, uint16_t a) {
    if (a < 0x8000 && ctx->rom &&
        !(reinterpret_cast<uintptr_t>(ctx->hooks.read_tap) | reinterpret_cast<uintptr_t>(ctx->hooks.read_override) |
          ctx->dma.active)) [[likely]] {
        if (a >= 0x4000) return gb_mbc_read_romx(ctx, a);
        if (!ctx->boot_rom_active && !ctx->mbc_mode && a < ctx->rom_size) return ctx->rom[a];
    }
    return gb_read8_slow(ctx, a);
}

// The ROM bytes the last opcode came from, when it came from the image
// directly: the operand bytes follow it before the instruction ticks, writes
// or calls anything, so where they lie in the same stretch nothing that
// decides the fetch can have changed, and they are read from it at once.
struct CodeSpan {
    const uint8_t* base = nullptr;
    uint16_t first = 0;
    uint16_t size = 0;  // 0: none
};
thread_local CodeSpan t_code;

// The opcode byte: fetch8, noting the stretch it was read from.
__attribute__((always_inline)) inline uint8_t fetch_opcode(GBContext* ctx, uint16_t a) {
    if (a < 0x8000 && ctx->rom &&
        !(reinterpret_cast<uintptr_t>(ctx->hooks.read_tap) | reinterpret_cast<uintptr_t>(ctx->hooks.read_override) |
          ctx->dma.active)) [[likely]] {
        if (a >= 0x4000) {
            const GBRomxWindow& w = ctx->mbc_cache.romx;
            if (w.rom == ctx->rom && w.rom && w.bank == ctx->rom_bank && w.size == ctx->rom_size &&
                w.code == ctx->rom[0x148]) [[likely]] {
                t_code = CodeSpan{w.base, 0x4000, 0x4000};
                return w.base[a - 0x4000u];
            }
        } else if (!ctx->boot_rom_active && !ctx->mbc_mode && a < ctx->rom_size) {
            t_code = CodeSpan{ctx->rom, 0, static_cast<uint16_t>(ctx->rom_size < 0x4000 ? ctx->rom_size : 0x4000)};
            return ctx->rom[a];
        }
    }
    t_code.size = 0;
    return fetch8(ctx, a);
}

inline uint8_t imm8(GBContext* ctx) {
    const uint16_t a = ctx->pc;
    const CodeSpan& c = t_code;
    const uint16_t off = static_cast<uint16_t>(a - c.first);
    const uint8_t v = off < c.size ? c.base[off] : fetch8(ctx, a);
    ctx->pc = (uint16_t)(ctx->pc + 1);
    return v;
}

inline uint16_t imm16(GBContext* ctx) {
    const uint8_t lo = imm8(ctx);
    const uint8_t hi = imm8(ctx);
    return (uint16_t)(hi << 8 | lo);
}

// The entry trace is off in almost every run: the bank is worked out, and the
// trace called, only when it is on.
inline void trace_target(GBContext* ctx, uint16_t target) {
    if (ctx->entry_trace_enabled) [[unlikely]] gbrt_log_trace(ctx, code_bank(ctx, target), target);
}


// The game layer's immediate override; the bank is worked out only for it.
inline uint8_t imm_override(GBContext* ctx, uint16_t at, uint8_t n) {
    if (ctx->hooks.imm_override) [[unlikely]] return gbrt_imm_override8(ctx, code_bank(ctx, at), at, n);
    return n;
}

// Register pair by the 2-bit field: BC, DE, HL, and SP (AF for PUSH/POP).
template <int P>
inline uint16_t pair(const GBContext* ctx) {
    if constexpr (P == 0) return (uint16_t)(ctx->b << 8 | ctx->c);
    else if constexpr (P == 1) return (uint16_t)(ctx->d << 8 | ctx->e);
    else if constexpr (P == 2) return (uint16_t)(ctx->h << 8 | ctx->l);
    else return ctx->sp;
}

template <int P>
inline void set_pair(GBContext* ctx, uint16_t v) {
    if constexpr (P == 0) { ctx->b = (uint8_t)(v >> 8); ctx->c = (uint8_t)v; }
    else if constexpr (P == 1) { ctx->d = (uint8_t)(v >> 8); ctx->e = (uint8_t)v; }
    else if constexpr (P == 2) { ctx->h = (uint8_t)(v >> 8); ctx->l = (uint8_t)v; }
    else ctx->sp = v;
}

// NZ, Z, NC, C.
template <int CC>
inline bool condition(const GBContext* ctx) {
    if constexpr (CC == 0) return !ctx->f_z;
    else if constexpr (CC == 1) return ctx->f_z;
    else if constexpr (CC == 2) return !ctx->f_c;
    else return ctx->f_c;
}

template <int Y>
inline void alu(GBContext* ctx, uint8_t v) {
    if constexpr (Y == 0) gb_add8(ctx, v);
    else if constexpr (Y == 1) gb_adc8(ctx, v);
    else if constexpr (Y == 2) gb_sub8(ctx, v);
    else if constexpr (Y == 3) gb_sbc8(ctx, v);
    else if constexpr (Y == 4) gb_and8(ctx, v);
    else if constexpr (Y == 5) gb_xor8(ctx, v);
    else if constexpr (Y == 6) gb_or8(ctx, v);
    else gb_cp8(ctx, v);
}

template <int Y>
inline uint8_t shift(GBContext* ctx, uint8_t v) {
    if constexpr (Y == 0) return gb_rlc(ctx, v);
    else if constexpr (Y == 1) return gb_rrc(ctx, v);
    else if constexpr (Y == 2) return gb_rl(ctx, v);
    else if constexpr (Y == 3) return gb_rr(ctx, v);
    else if constexpr (Y == 4) return gb_sla(ctx, v);
    else if constexpr (Y == 5) return gb_sra(ctx, v);
    else if constexpr (Y == 6) return gb_swap(ctx, v);
    else return gb_srl(ctx, v);
}

// ---- 0xCB page ----

template <int X, int Y>
inline uint8_t cb_apply(GBContext* ctx, uint8_t v) {
    if constexpr (X == 0) return shift<Y>(ctx, v);
    else if constexpr (X == 2) return (uint8_t)(v & ~(1u << Y));
    else return (uint8_t)(v | (1u << Y));
}

template <int CB>
void cb_op(GBContext* ctx) {
    constexpr GBCbOpInfo T = kGBCbOps[CB];
    constexpr int x = CB >> 6, y = (CB >> 3) & 7, z = CB & 7;
    if constexpr (z == 6) {
        const uint16_t hl = gb_hl(ctx);
        if constexpr (x == 1) {
            static_assert(T.access == GB_ACCESS_READ);
            gb_tick(ctx, T.cycles);
            gb_bit(ctx, y, gb_read8(ctx, hl));
        } else {
            static_assert(T.access == GB_ACCESS_RMW);
            gb_tick(ctx, T.cycles - 4);
            const uint8_t v = cb_apply<x, y>(ctx, gb_read8(ctx, hl));
            gb_tick(ctx, 4);
            gb_write8(ctx, hl, v);
        }
    } else {
        if constexpr (x == 1) gb_bit(ctx, y, gb_reg8<z>(ctx));
        else gb_reg8<z>(ctx) = cb_apply<x, y>(ctx, gb_reg8<z>(ctx));
        gb_tick(ctx, T.cycles);
    }
}

template <std::size_t... I>
constexpr std::array<CbFn, 256> make_cb_table(std::index_sequence<I...>) {
    return {{&cb_op<(int)I>...}};
}
constexpr std::array<CbFn, 256> kCbTable = make_cb_table(std::make_index_sequence<256>{});

// ---- Unprefixed opcodes ----

int halt(GBContext* ctx) {
    if (ctx->ime) {
        gb_halt(ctx);
    } else {
        // IME clear with an interrupt already pending: the CPU does not
        // halt, and the next opcode byte is read twice.
        const uint8_t ie = gb_read8(ctx, 0xFFFF);
        const uint8_t iflag = gb_read8(ctx, 0xFF0F);
        if (ie & iflag & 0x1F)
            ctx->halt_bug = 1;
        else
            gb_halt(ctx);
    }
    gb_tick(ctx, kGBOps[0x76].cycles);
    return kEnds;
}

template <int OP>
int op(GBContext* ctx, uint16_t at) {
    constexpr GBOpInfo T = kGBOps[OP];
    constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7, p = y >> 1, q = y & 1;

    if constexpr (T.flow == GB_FLOW_ILLEGAL) {
        std::fprintf(stderr, "[GB] Interpreter (0x%04X): Executed unused opcode 0x%02X\n", at, OP);
        gb_tick(ctx, T.cycles);
    } else if constexpr (x == 0 && z == 0) {
        if constexpr (y == 0) {  // NOP
            gb_tick(ctx, T.cycles);
        } else if constexpr (y == 1) {  // LD (nn),SP
            const uint16_t nn = imm16(ctx);
            gb_write16(ctx, nn, ctx->sp);
            gb_tick(ctx, T.cycles);
        } else if constexpr (y == 2) {  // STOP: the second byte is skipped
            ctx->pc = (uint16_t)(ctx->pc + 1);
            gb_stop(ctx);
            gb_tick(ctx, T.cycles);
            return kEnds;
        } else if constexpr (y == 3) {  // JR e
            const int8_t e = (int8_t)imm8(ctx);
            const uint16_t target = (uint16_t)(ctx->pc + e);
            trace_target(ctx, target);
            ctx->pc = target;
            gb_tick(ctx, T.cycles);
            return kTransfer;
        } else {  // JR cc,e
            const int8_t e = (int8_t)imm8(ctx);
            if (!condition<y - 4>(ctx)) {
                gb_tick(ctx, T.cycles);
                return kGoOn;
            }
            const uint16_t target = (uint16_t)(ctx->pc + e);
            trace_target(ctx, target);
            ctx->pc = target;
            gb_tick(ctx, T.cycles_taken);
            return kTransfer;
        }
    } else if constexpr (x == 0 && z == 1) {
        if constexpr (q == 0) set_pair<p>(ctx, imm16(ctx));
        else gb_add16(ctx, pair<p>(ctx));
        gb_tick(ctx, T.cycles);
    } else if constexpr (x == 0 && z == 2) {  // LD (rr),A / LD A,(rr) with HL+ and HL-
        static_assert(T.tick_before);
        gb_tick(ctx, T.cycles);
        const uint16_t addr = p == 0 ? pair<0>(ctx) : p == 1 ? pair<1>(ctx) : pair<2>(ctx);
        if constexpr (q == 0) gb_write8(ctx, addr, ctx->a);
        else ctx->a = gb_read8(ctx, addr);
        if constexpr (p == 2) set_pair<2>(ctx, (uint16_t)(addr + 1));
        if constexpr (p == 3) set_pair<2>(ctx, (uint16_t)(addr - 1));
    } else if constexpr (x == 0 && z == 3) {  // INC rr / DEC rr
        set_pair<p>(ctx, (uint16_t)(q == 0 ? pair<p>(ctx) + 1 : pair<p>(ctx) - 1));
        gb_tick(ctx, T.cycles);
    } else if constexpr (x == 0 && (z == 4 || z == 5)) {  // INC r / DEC r
        if constexpr (y == 6) {
            static_assert(T.access == GB_ACCESS_RMW);
            const uint16_t hl = gb_hl(ctx);
            gb_tick(ctx, T.cycles - 4);
            const uint8_t v = gb_read8(ctx, hl);
            const uint8_t r = z == 4 ? gb_inc8(ctx, v) : gb_dec8(ctx, v);
            gb_tick(ctx, 4);
            gb_write8(ctx, hl, r);
        } else {
            gb_reg8<y>(ctx) = z == 4 ? gb_inc8(ctx, gb_reg8<y>(ctx)) : gb_dec8(ctx, gb_reg8<y>(ctx));
            gb_tick(ctx, T.cycles);
        }
    } else if constexpr (x == 0 && z == 6) {  // LD r,n
        if constexpr (y == 6) {
            static_assert(T.tick_before);
            const uint8_t n = imm8(ctx);
            gb_tick(ctx, T.cycles);
            gb_write8(ctx, gb_hl(ctx), n);
        } else {
            static_assert(T.imm_override);
            const uint8_t n = imm8(ctx);
            gb_reg8<y>(ctx) = imm_override(ctx, at, n);
            gb_tick(ctx, T.cycles);
        }
    } else if constexpr (x == 0 && z == 7) {
        if constexpr (y == 0) gb_rlca(ctx);
        else if constexpr (y == 1) gb_rrca(ctx);
        else if constexpr (y == 2) gb_rla(ctx);
        else if constexpr (y == 3) gb_rra(ctx);
        else if constexpr (y == 4) gb_daa(ctx);
        else if constexpr (y == 5) { ctx->a = (uint8_t)~ctx->a; ctx->f_n = 1; ctx->f_h = 1; }
        else if constexpr (y == 6) { ctx->f_n = 0; ctx->f_h = 0; ctx->f_c = 1; }
        else { ctx->f_n = 0; ctx->f_h = 0; ctx->f_c = (uint8_t)(1 - ctx->f_c); }
        gb_tick(ctx, T.cycles);
    } else if constexpr (OP == 0x76) {
        return halt(ctx);
    } else if constexpr (x == 1) {  // LD r,r'
        if constexpr (y == 6) {
            static_assert(T.tick_before);
            gb_tick(ctx, T.cycles);
            gb_write8(ctx, gb_hl(ctx), gb_reg8<z>(ctx));
        } else if constexpr (z == 6) {
            static_assert(T.tick_before);
            gb_tick(ctx, T.cycles);
            gb_reg8<y>(ctx) = gb_read8(ctx, gb_hl(ctx));
        } else {
            gb_reg8<y>(ctx) = gb_reg8<z>(ctx);
            gb_tick(ctx, T.cycles);
        }
    } else if constexpr (x == 2) {  // ALU A,r
        if constexpr (z == 6) {
            static_assert(T.tick_before);
            gb_tick(ctx, T.cycles);
            alu<y>(ctx, gb_read8(ctx, gb_hl(ctx)));
        } else {
            alu<y>(ctx, gb_reg8<z>(ctx));
            gb_tick(ctx, T.cycles);
        }
    } else if constexpr (T.flow == GB_FLOW_RET_COND) {
        if (condition<y>(ctx)) {
            interpret_return(ctx, T.cycles_taken);
            return kTransfer;
        }
        gb_tick(ctx, T.cycles);
    } else if constexpr (T.flow == GB_FLOW_RET || T.flow == GB_FLOW_RETI) {
        if constexpr (T.flow == GB_FLOW_RETI) ctx->ime = 1, gb_clock_no_room(ctx);
        interpret_return(ctx, T.cycles);
        return kTransfer;
    } else if constexpr (T.flow == GB_FLOW_JP || T.flow == GB_FLOW_JP_COND) {
        const uint16_t nn = imm16(ctx);
        if constexpr (T.flow == GB_FLOW_JP_COND) {
            if (!condition<y>(ctx)) {
                gb_tick(ctx, T.cycles);
                return kGoOn;
            }
        }
        trace_target(ctx, nn);
        ctx->pc = nn;
        gb_tick(ctx, T.flow == GB_FLOW_JP ? T.cycles : T.cycles_taken);
        return kTransfer;
    } else if constexpr (T.flow == GB_FLOW_CALL || T.flow == GB_FLOW_CALL_COND) {
        const uint16_t nn = imm16(ctx);
        if constexpr (T.flow == GB_FLOW_CALL_COND) {
            if (!condition<y>(ctx)) {
                gb_tick(ctx, T.cycles);
                return kGoOn;
            }
        }
        trace_target(ctx, nn);
        gb_push16(ctx, ctx->pc);
        ctx->pc = nn;
        gb_tick(ctx, T.flow == GB_FLOW_CALL ? T.cycles : T.cycles_taken);
        return kTransfer;
    } else if constexpr (T.flow == GB_FLOW_RST) {
        gb_rst(ctx, (uint16_t)(OP & 0x38));
        gb_tick(ctx, T.cycles);
        return kTransfer;
    } else if constexpr (T.flow == GB_FLOW_JP_HL) {
        trace_target(ctx, gb_hl(ctx));
        gbrt_jump_hl(ctx);
        gb_tick(ctx, T.cycles);
        return kTransfer;
    } else if constexpr (T.flow == GB_FLOW_PREFIX) {
        kCbTable[imm8(ctx)](ctx);
    } else if constexpr (OP == 0xE0 || OP == 0xF0) {  // LDH (n),A / LDH A,(n)
        static_assert(T.tick_before);
        const uint16_t addr = (uint16_t)(0xFF00 | imm8(ctx));
        gb_tick(ctx, T.cycles);
        if constexpr (OP == 0xE0) gb_write8(ctx, addr, ctx->a);
        else ctx->a = gb_read8(ctx, addr);
    } else if constexpr (OP == 0xE2 || OP == 0xF2) {  // LD (C),A / LD A,(C)
        static_assert(T.tick_before);
        gb_tick(ctx, T.cycles);
        if constexpr (OP == 0xE2) gb_write8(ctx, (uint16_t)(0xFF00 | ctx->c), ctx->a);
        else ctx->a = gb_read8(ctx, (uint16_t)(0xFF00 | ctx->c));
    } else if constexpr (OP == 0xEA || OP == 0xFA) {  // LD (nn),A / LD A,(nn)
        static_assert(T.tick_before);
        const uint16_t nn = imm16(ctx);
        gb_tick(ctx, T.cycles);
        if constexpr (OP == 0xEA) gb_write8(ctx, nn, ctx->a);
        else ctx->a = gb_read8(ctx, nn);
    } else if constexpr (OP == 0xE8) {
        gb_add_sp(ctx, (int8_t)imm8(ctx));
        gb_tick(ctx, T.cycles);
    } else if constexpr (OP == 0xF8) {
        gb_ld_hl_sp_n(ctx, (int8_t)imm8(ctx));
        gb_tick(ctx, T.cycles);
    } else if constexpr (OP == 0xF9) {
        ctx->sp = gb_hl(ctx);
        gb_tick(ctx, T.cycles);
    } else if constexpr (z == 1 && q == 0) {  // POP rr
        const uint16_t v = gb_pop16(ctx);
        if constexpr (p == 3) {
            ctx->a = (uint8_t)(v >> 8);
            ctx->f = (uint8_t)(v & 0xF0);
            gb_unpack_flags(ctx);
        } else {
            set_pair<p>(ctx, v);
        }
        gb_tick(ctx, T.cycles);
    } else if constexpr (z == 5 && q == 0) {  // PUSH rr
        if constexpr (p == 3) gb_push16(ctx, (uint16_t)((ctx->a << 8 | gb_pack_flags(ctx)) & 0xFFF0));
        else gb_push16(ctx, pair<p>(ctx));
        gb_tick(ctx, T.cycles);
    } else if constexpr (z == 6) {  // ALU A,n
        static_assert(T.imm_override);
        const uint8_t n = imm8(ctx);
        alu<y>(ctx, imm_override(ctx, at, n));
        gb_tick(ctx, T.cycles);
    } else if constexpr (OP == 0xF3) {  // DI
        ctx->ime = 0;
        ctx->ime_pending = 0;
        gb_tick(ctx, T.cycles);
    } else if constexpr (OP == 0xFB) {  // EI: IME after the next instruction
        // A second EI inside the delay does not restart it.
        if (!ctx->ime_pending) ctx->ime_pending = 2;
        gb_clock_no_room(ctx);
        gb_tick(ctx, T.cycles);
    } else {
        static_assert(OP < 0, "opcode without an implementation");
    }
    return kGoOn;
}

template <std::size_t... I>
constexpr std::array<OpFn, 256> make_op_table(std::index_sequence<I...>) {
    return {{&op<(int)I>...}};
}
constexpr std::array<OpFn, 256> kOpTable = make_op_table(std::make_index_sequence<256>{});

// Execute the instruction whose opcode was fetched at `at`. Under the HALT
// bug the fetch did not advance pc, so the opcode byte is read again as the
// first operand byte (or executed again, for a one-byte instruction).
__attribute__((always_inline)) inline int execute_fetched(GBContext* ctx, uint16_t at, uint8_t opcode) {
    if (ctx->halt_bug)
        ctx->halt_bug = 0;
    else
        ctx->pc = (uint16_t)(at + 1);
    return kOpTable[opcode](ctx, at);
}

__attribute__((always_inline)) inline int execute_one(GBContext* ctx) {
    const uint16_t at = ctx->pc;
    return execute_fetched(ctx, at, fetch_opcode(ctx, at));
}

constexpr int kShortcut = 3;  // an executor ran the code at pc

// One instruction, with known code outside ROM offered first to the
// executors of high memory, HRAM and RAM, in that order.
__attribute__((always_inline)) inline int execute_with_shortcuts(GBContext* ctx) {
    const uint16_t pc = ctx->pc;
    if (pc < 0xC000) return execute_one(ctx);
    if (pc >= 0xFF80 && pc <= 0xFFFE && gbrt_try_execute_hram_stub(ctx, pc)) return kShortcut;
    const uint8_t opcode = gb_read8(ctx, pc);
    const bool done = (pc >= 0xFF00 && pc <= 0xFF7F) ? gbrt_execute_highmem_opcode(ctx, pc, opcode)
                                                     : gbrt_execute_ram_opcode(ctx, pc, opcode);
    if (done) return kShortcut;
    // Its operands are not in the image's stretch (the executors may have
    // run code of their own, which noted one).
    t_code.size = 0;
    return execute_fetched(ctx, pc, opcode);
}

// ---- Entry log ----

constexpr int kEntriesOnStderr = 200;
constexpr uint32_t kSiteSlots = 8192;

uint32_t s_site_set[kSiteSlots];
uint64_t s_entry_count = 0;
constexpr const char* kEntryLogName = "interp_fallbacks.log";
FILE* s_entry_log = nullptr;
bool s_entry_log_said = false;
bool s_entry_log_stopped = false;
FILE* s_registered_log = nullptr;
bool s_flush_at_exit = false;

void log_entry(uint8_t bank, uint16_t pc) {
    const uint64_t n = ++s_entry_count;
    if (n <= (uint64_t)kEntriesOnStderr)
        std::fprintf(stderr, "[INTERP] bank:%d addr:0x%04X (entry #%d)\n", bank, pc, (int)n);
    else if (n == (uint64_t)kEntriesOnStderr + 1)
        std::fprintf(stderr, "[INTERP] (further entries suppressed on stderr, see interp_fallbacks.log)\n");
    // A file that cannot be opened is tried again at the next entry and
    // said once; after a failed write the log stays closed, so nothing
    // empties what it holds.
    if (!s_entry_log && !s_entry_log_stopped) {
        std::string why;
        s_entry_log = host_open_write_stream(kEntryLogName, &why);
        if (s_entry_log) {
            std::fputs("# Interpreter fallback log\n# bank addr count\n", s_entry_log);
            gbrt_register_interp_log(s_entry_log);
        } else if (!s_entry_log_said) {
            s_entry_log_said = true;
            std::fprintf(stderr, "[INTERP] Cannot write %s: %s\n", kEntryLogName, why.c_str());
        }
    }
    const bool new_site = gbrt_note_interp_log_site(bank, pc);
    if (s_entry_log) {
        std::fprintf(s_entry_log, "%d 0x%04X %d\n", bank, pc, (int)n);
        std::string why;
        if (new_site && !host_write_stream_ok(s_entry_log, &why)) {
            if (s_registered_log == s_entry_log) s_registered_log = nullptr;
            host_close_write_stream(s_entry_log);
            s_entry_log = nullptr;
            s_entry_log_stopped = true;
            std::fprintf(stderr, "[INTERP] %s stopped: %s\n", kEntryLogName, why.c_str());
        }
    }
}

// ---- Hot-spot table ----

// Table order: used entries first, then more cycles, entries, instructions,
// then lower bank and address.
inline bool site_before(const GBInterpSite& a, const GBInterpSite& b) {
    if (a.used != b.used) return a.used > b.used;
    if (a.cycles != b.cycles) return a.cycles > b.cycles;
    if (a.entries != b.entries) return a.entries > b.entries;
    if (a.instructions != b.instructions) return a.instructions > b.instructions;
    if (a.bank != b.bank) return a.bank < b.bank;
    return a.addr < b.addr;
}

constexpr int kTableSites = 16;
static_assert(sizeof(GBContext::sites) == kTableSites * sizeof(GBInterpSite));

// The table is kept as a heap with the weakest entry (an unused one first)
// at its root, so that a new site finds its place at once and a session
// moves an entry along one path at most. Heap position h lives at index
// 15 - h: a table in report order, as state files hold it, is already such
// a heap. The report sorts a copy.
inline int heap_index(int h) { return kTableSites - 1 - h; }

// used, bank and address: the entry's first four bytes.
inline uint32_t site_key(uint8_t bank, uint16_t address) {
    return 1u | static_cast<uint32_t>(bank) << 8 | static_cast<uint32_t>(address) << 16;
}
inline uint32_t key_of(const GBInterpSite& s) {
    static_assert(offsetof(GBInterpSite, bank) == 1 && offsetof(GBInterpSite, addr) == 2);
    static_assert(std::endian::native == std::endian::little);
    uint32_t k;
    std::memcpy(&k, &s, sizeof k);
    return k;
}

// Where each site was last seen in its context's table, by a hash of the
// site: a session at a known site then costs one look. Checked against the
// table before use, so a stale or foreign entry only costs the search.
thread_local uint8_t t_site_hint[256];

inline unsigned site_hint_slot(uint32_t key) { return (key * 0x9E3779B1u) >> 24; }

// The weaker child of heap position h (-1: none).
inline int weaker_child(const GBInterpSite* sites, int h) {
    const int c = 2 * h + 1;
    if (c >= kTableSites) return -1;
    return (c + 1 < kTableSites && site_before(sites[heap_index(c)], sites[heap_index(c + 1)])) ? c + 1 : c;
}

// Moves the entry at heap position h away from the root while it is stronger
// than a child; usually it is not, and nothing moves. The move itself is out
// of line so that the common case keeps the session note small.
__attribute__((noinline)) void sift_moving(GBInterpSite* sites, int h, int c) {
    const GBInterpSite moving = sites[heap_index(h)];
    do {
        const GBInterpSite& child = sites[heap_index(c)];
        sites[heap_index(h)] = child;
        t_site_hint[site_hint_slot(key_of(child))] = static_cast<uint8_t>(heap_index(h));
        h = c;
        c = weaker_child(sites, h);
    } while (c >= 0 && site_before(moving, sites[heap_index(c)]));
    sites[heap_index(h)] = moving;
    t_site_hint[site_hint_slot(key_of(moving))] = static_cast<uint8_t>(heap_index(h));
}

inline void sift_down(GBInterpSite* sites, int h) {
    const int c = weaker_child(sites, h);
    if (c < 0 || !site_before(sites[heap_index(h)], sites[heap_index(c)])) {
        t_site_hint[site_hint_slot(key_of(sites[heap_index(h)]))] = static_cast<uint8_t>(heap_index(h));
        return;
    }
    sift_moving(sites, h, c);
}

// One session at a site. Most start at a site the table does not hold, and
// the new entry, the weakest of all, stays at the root: that case is one
// look at the hint, the search, one store and one comparison.
__attribute__((always_inline)) inline void note_session(GBContext* ctx, uint8_t bank, uint16_t address,
                                                        uint64_t instructions, uint64_t cycles) {
    ctx->total_entries += 1;
    ctx->total_instructions += instructions;
    ctx->total_cycles += cycles;
    ctx->frame_interp_instr += instructions;
    ctx->frame_interp_cycles += cycles;

    GBInterpSite* const sites = ctx->sites;
    const uint32_t key = site_key(bank, address);
    uint8_t& hint = t_site_hint[site_hint_slot(key)];
    int index = hint & (kTableSites - 1);
    if (key_of(sites[index]) != key) {
        // The whole table is looked at, without a branch per entry.
        index = -1;
#pragma GCC unroll 16
        for (int i = 0; i < kTableSites; ++i) index = key_of(sites[i]) == key ? i : index;
    }
    const uint64_t last_frame = ctx->frame_count + 1;
    if (index < 0) {
        // A new site takes the place of the weakest entry, an unused one
        // while there is one; it moves on only if it beats the root's weaker
        // child (heap positions 1 and 2).
        GBInterpSite& root = sites[heap_index(0)];
        root = GBInterpSite{1, bank, address, 0, 1, instructions, cycles, last_frame};
        const GBInterpSite& first = sites[heap_index(1)];
        const GBInterpSite& second = sites[heap_index(2)];
        const bool second_weaker = site_before(first, second);
        if (!site_before(root, second_weaker ? second : first)) [[likely]] {
            hint = static_cast<uint8_t>(heap_index(0));
            return;
        }
        sift_moving(sites, 0, second_weaker ? 2 : 1);
        return;
    }
    GBInterpSite& site = sites[index];
    site.entries += 1;
    site.instructions += instructions;
    site.cycles += cycles;
    site.last_frame = last_frame;
    // It only grew stronger: it can only move away from the root.
    sift_down(sites, kTableSites - 1 - index);
}

void sort_sites(GBInterpSite* sites, int n) {
    for (int i = 1; i < n; ++i) {
        const GBInterpSite s = sites[i];
        int j = i;
        for (; j > 0 && site_before(s, sites[j - 1]); --j) sites[j] = sites[j - 1];
        sites[j] = s;
    }
}

}  // namespace

extern "C" {

void interpret_return(GBContext* ctx, uint32_t total) { gb_ret_timed(ctx, total); }

int gbrt_interp_execute_one(GBContext* ctx) { return execute_one(ctx) != kGoOn; }

void gb_interpret(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    const uint8_t bank = code_bank(ctx, pc);
    if (gbrt_interp_fallback_logging) log_entry(bank, pc);
    if (ctx->entry_trace_enabled) [[unlikely]] gbrt_log_trace(ctx, bank, pc);

    const uint32_t start_cycles = gb_now(ctx);
    uint64_t instructions = 0;
    if (!ctx->run.instruction_limit && !ctx->debug.trace_enabled && !ctx->single_step) [[likely]] {
        // No limit and no register trace (both set before a run starts): the
        // count is added once the session ends, and one load of the yield
        // word tests stopped and a debugger's single step together.
        while (!gb_yield_due(ctx)) {
            const int outcome = ctx->halt_bug ? execute_one(ctx) : execute_with_shortcuts(ctx);
            ++instructions;
            if (outcome != kGoOn) break;
        }
        ctx->run.instruction_count += instructions;
        note_session(ctx, bank, pc, instructions, (uint32_t)(gb_now(ctx) - start_cycles));
        return;
    }
    while (!ctx->stopped) {
        if (ctx->run.instruction_limit && ctx->run.instruction_count >= ctx->run.instruction_limit) {
            std::fprintf(stderr, "[LIMIT] Reached instruction limit %llu\n",
                         (unsigned long long)ctx->run.instruction_limit);
            std::fflush(stderr);
            if (ctx->run.limit_reached) ctx->run.limit_reached();
            std::exit(0);
        }
        ++ctx->run.instruction_count;
        if (ctx->debug.trace_enabled)
            std::fprintf(stderr,
                         "[GB] Interpreter (0x%04X): Regs A=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X "
                         "SP=%04X HL=%04X\n",
                         ctx->pc, ctx->a, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->sp, gb_hl(ctx));

        // A pending HALT bug must reach the plain fetch, so no shortcut runs
        // the repeated byte as if nothing had happened.
        const int outcome = (!ctx->single_step && !ctx->halt_bug) ? execute_with_shortcuts(ctx) : execute_one(ctx);
        ++instructions;
        // A session that ends in a transfer ran its instructions too: every
        // way out is accounted, or the counts miss most of what runs.
        if (outcome != kGoOn || ctx->single_step) break;
    }
    note_session(ctx, bank, pc, instructions, (uint32_t)(gb_now(ctx) - start_cycles));
}

void gbrt_note_interpreter_session(GBContext* ctx, uint8_t bank, uint16_t address, uint64_t instructions,
                                   uint64_t cycles) {
    if (ctx) note_session(ctx, bank, address, instructions, cycles);
}

void gbrt_interpreter_sites_in_order(const GBContext* ctx, GBInterpSite out[16]) {
    if (out != ctx->sites) std::memcpy(out, ctx->sites, sizeof(ctx->sites));
    sort_sites(out, kTableSites);
}

void gbrt_note_dispatch_fallback(GBContext* ctx, uint8_t bank, uint16_t address) {
    if (!ctx) return;
    if (ctx->frame_fallbacks == 0) ctx->frame_first = {bank, address};
    ctx->total_fallbacks += 1;
    ctx->fallback_seen = 1;
    ctx->last_fallback_bank = bank;
    ctx->last_fallback_addr = address;
    ctx->frame_last = {bank, address};
    ctx->frame_fallbacks += 1;
}

void gbrt_note_unimplemented_interpreter_opcode(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t opcode) {
    if (!ctx) return;
    ctx->unimplemented_opcode_seen = 1;
    ctx->unimplemented_opcode = opcode;
    ctx->unimplemented_opcode_bank = bank;
    ctx->unimplemented_opcode_addr = address;
}

int gbrt_note_interp_log_site(uint8_t bank, uint16_t address) {
    const uint32_t key = 0x80000000u | (uint32_t)bank << 16 | address;
    uint32_t slot = (key * 0x9E3779B1u) & (kSiteSlots - 1);
    for (uint32_t probes = 0; probes < kSiteSlots; ++probes) {
        if (s_site_set[slot] == key) return 0;
        if (s_site_set[slot] == 0) {
            s_site_set[slot] = key;
            return 1;
        }
        slot = (slot + 1) & (kSiteSlots - 1);
    }
    return 1;
}

void gbrt_register_interp_log(FILE* file) {
    s_registered_log = file;
    if (!s_flush_at_exit) {
        s_flush_at_exit = true;
        std::atexit(gbrt_flush_interp_log);
        std::at_quick_exit(gbrt_flush_interp_log);
    }
}

void gbrt_flush_interp_log(void) {
    if (s_registered_log) std::fflush(s_registered_log);
}

void gbrt_interp_log_reset(void) {
    if (s_registered_log == s_entry_log) s_registered_log = nullptr;
    std::string why;
    if (!host_close_write_stream(s_entry_log, &why))
        std::fprintf(stderr, "[INTERP] %s is incomplete: %s\n", kEntryLogName, why.c_str());
    s_entry_log = nullptr;
    s_entry_log_said = false;
    s_entry_log_stopped = false;
    s_entry_count = 0;
    std::memset(s_site_set, 0, sizeof(s_site_set));
}

int gbrt_interp_fallback_logging_on(void) { return gbrt_interp_fallback_logging; }

void gbrt_set_interp_fallback_logging(int on) { gbrt_interp_fallback_logging = on != 0; }

void gbrt_set_interpreter_summary(GBContext* ctx, uint32_t limit) {
    gbrt_interpreter_summary_ctx = ctx;
    gbrt_interpreter_summary_enabled = ctx != nullptr;
    gbrt_interpreter_summary_limit = limit;
}

GBContext* gbrt_interpreter_summary_context(void) {
    return gbrt_interpreter_summary_enabled ? gbrt_interpreter_summary_ctx : nullptr;
}

void gbrt_flush_interpreter_summary(void) {
    GBContext* ctx = gbrt_interpreter_summary_ctx;
    if (!gbrt_interpreter_summary_enabled || !ctx) return;
    if (ctx->total_fallbacks == 0 && ctx->total_entries == 0 && !ctx->unimplemented_opcode_seen) {
        std::fprintf(stderr, "[INTERP] No interpreter fallback recorded.\n");
    } else {
        std::fprintf(stderr,
                     "[INTERP] Summary: fallbacks=%llu interpreter_entries=%llu interpreter_instructions=%llu "
                     "interpreter_cycles=%llu\n",
                     (unsigned long long)ctx->total_fallbacks, (unsigned long long)ctx->total_entries,
                     (unsigned long long)ctx->total_instructions, (unsigned long long)ctx->total_cycles);
        GBInterpSite sites[kTableSites];
        gbrt_interpreter_sites_in_order(ctx, sites);
        unsigned printed = 0;
        for (const GBInterpSite& s : sites) {
            if (printed >= gbrt_interpreter_summary_limit) break;
            if (!s.used || !s.entries) continue;
            ++printed;
            std::fprintf(stderr,
                         "[INTERP] Hotspot #%u %03X:%04X entries=%llu instructions=%llu cycles=%llu last_frame=%llu\n",
                         printed, (unsigned)s.bank, (unsigned)s.addr, (unsigned long long)s.entries,
                         (unsigned long long)s.instructions, (unsigned long long)s.cycles,
                         (unsigned long long)s.last_frame);
        }
        if (ctx->unimplemented_opcode_seen)
            std::fprintf(stderr, "[INTERP] Coverage gap: opcode=%02X at %03X:%04X\n", ctx->unimplemented_opcode,
                         (unsigned)ctx->unimplemented_opcode_bank, (unsigned)ctx->unimplemented_opcode_addr);
    }
    gbrt_interpreter_summary_enabled = 0;
    gbrt_interpreter_summary_ctx = nullptr;
    if (ctx->run.limit_reached == gbrt_flush_interpreter_summary) ctx->run.limit_reached = nullptr;
}

}  // extern "C"
