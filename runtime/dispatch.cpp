// The dispatcher loop, the one-instruction layer's runtime side, alternative
// bodies, and the executors for known code in high memory and RAM.
#include "runtime/dispatch.h"
#include "runtime/cpu_regs.h"
#include "runtime/mbc.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "runtime/bus.h"
#include "runtime/cpu.h"
#include "runtime/generated_code.h"
#include "runtime/interp.h"
#include "runtime/game_interface.h"
#include "runtime/opcode_table.h"
#include "runtime/rom_patch.h"
#include "runtime/state.h"
#include "runtime/trace.h"

namespace {

constexpr GBPageDispatchFn kPageDispatch[0x80] = {
    vellora_dispatch_00, vellora_dispatch_01, vellora_dispatch_02, vellora_dispatch_03, vellora_dispatch_04,
    vellora_dispatch_05, vellora_dispatch_06, vellora_dispatch_07, vellora_dispatch_08, vellora_dispatch_09,
    vellora_dispatch_0a, vellora_dispatch_0b, vellora_dispatch_0c, vellora_dispatch_0d, vellora_dispatch_0e,
    vellora_dispatch_0f, vellora_dispatch_10, vellora_dispatch_11, vellora_dispatch_12, vellora_dispatch_13,
    vellora_dispatch_14, vellora_dispatch_15, vellora_dispatch_16, vellora_dispatch_17, vellora_dispatch_18,
    vellora_dispatch_19, vellora_dispatch_1a, vellora_dispatch_1b, vellora_dispatch_1c, vellora_dispatch_1d,
    vellora_dispatch_1e, vellora_dispatch_1f, vellora_dispatch_20, vellora_dispatch_21, vellora_dispatch_22,
    vellora_dispatch_23, vellora_dispatch_24, vellora_dispatch_25, vellora_dispatch_26, vellora_dispatch_27,
    vellora_dispatch_28, vellora_dispatch_29, vellora_dispatch_2a, vellora_dispatch_2b, vellora_dispatch_2c,
    vellora_dispatch_2d, vellora_dispatch_2e, vellora_dispatch_2f, vellora_dispatch_30, vellora_dispatch_31,
    vellora_dispatch_32, vellora_dispatch_33, vellora_dispatch_34, vellora_dispatch_35, vellora_dispatch_36,
    vellora_dispatch_37, vellora_dispatch_38, vellora_dispatch_39, vellora_dispatch_3a, vellora_dispatch_3b,
    vellora_dispatch_3c, vellora_dispatch_3d, vellora_dispatch_3e, vellora_dispatch_3f, vellora_dispatch_40,
    vellora_dispatch_41, vellora_dispatch_42, vellora_dispatch_43, vellora_dispatch_44, vellora_dispatch_45,
    vellora_dispatch_46, vellora_dispatch_47, vellora_dispatch_48, vellora_dispatch_49, vellora_dispatch_4a,
    vellora_dispatch_4b, vellora_dispatch_4c, vellora_dispatch_4d, vellora_dispatch_4e, vellora_dispatch_4f,
    vellora_dispatch_50, vellora_dispatch_51, vellora_dispatch_52, vellora_dispatch_53, vellora_dispatch_54,
    vellora_dispatch_55, vellora_dispatch_56, vellora_dispatch_57, vellora_dispatch_58, vellora_dispatch_59,
    vellora_dispatch_5a, vellora_dispatch_5b, vellora_dispatch_5c, vellora_dispatch_5d, vellora_dispatch_5e,
    vellora_dispatch_5f, vellora_dispatch_60, vellora_dispatch_61, vellora_dispatch_62, vellora_dispatch_63,
    vellora_dispatch_64, vellora_dispatch_65, vellora_dispatch_66, vellora_dispatch_67, vellora_dispatch_68,
    vellora_dispatch_69, vellora_dispatch_6a, vellora_dispatch_6b, vellora_dispatch_6c, vellora_dispatch_6d,
    vellora_dispatch_6e, vellora_dispatch_6f, vellora_dispatch_70, vellora_dispatch_71, vellora_dispatch_72,
    vellora_dispatch_73, vellora_dispatch_74, vellora_dispatch_75, vellora_dispatch_76, vellora_dispatch_77,
    vellora_dispatch_78, vellora_dispatch_79, vellora_dispatch_7a, vellora_dispatch_7b, vellora_dispatch_7c,
    vellora_dispatch_7d, vellora_dispatch_7e, vellora_dispatch_7f,
};

// The game's OAM-DMA routine as it lies in HRAM: LD A,n / LDH (46),A /
// LD A,n / DEC A / JR NZ,-3 / RET. The two immediates may be anything.
struct HramByte {
    uint16_t addr;
    uint8_t value;
};
constexpr HramByte kDmaRoutine[] = {
    {0xFF80, 0x3E}, {0xFF82, 0xE0}, {0xFF83, 0x46}, {0xFF84, 0x3E},
    {0xFF86, 0x3D}, {0xFF87, 0x20}, {0xFF88, 0xFD}, {0xFF89, 0xC9},
};
// Instruction starts of that routine; its operand bytes are no entry.
constexpr bool is_dma_routine_start(uint16_t a) {
    return a == 0xFF80 || a == 0xFF82 || a == 0xFF84 || a == 0xFF86 || a == 0xFF87 || a == 0xFF89;
}

const GBBody* s_active_body = nullptr;
bool s_body_resolved = false;
// What each new machine starts on (gb_set_default_dispatch).
GBDispatchFn s_default_dispatch = nullptr;
GBDispatchFn s_default_dispatch_call = nullptr;

[[noreturn]] void native_fault(const char* what, GBContext* ctx, const char* suffix) {
    char line[160];
    std::snprintf(line, sizeof line, "[NATIVE] %s %03X:%04X%s", what, (unsigned)ctx->rom_bank, (unsigned)ctx->pc,
                  suffix);
    // A loaded state's first frames go back to the machine before the load.
    gbrt_state_guard_escape(ctx, line);
    std::fprintf(stderr, "%s\n", line);
    std::fflush(stderr);
    // The fault is in the code being run, not in the game's own RAM: the
    // player's progress is written before the program ends.
    gb_context_save_ram(ctx);
    std::fflush(nullptr);
    std::abort();
}

inline uint8_t code_bank(const GBContext* ctx, uint16_t a) {
    return a < 0x4000 ? 0 : (uint8_t)gb_mbc_effective_rom_bank(ctx);
}

// The first pass condition of gb_dispatch: addresses no block can serve.
inline bool needs_one_instruction_path(const GBContext* ctx, uint16_t a) {
    if (a < 0x4000) return ctx->halt_bug || a >= 0x3FFE;
    if (a < 0x8000) return ctx->halt_bug || (gb_mbc_effective_rom_bank(ctx) & 0xFF) == 0 || a >= 0x7FFE;
    return false;
}

// ---- Executors ----
//
// One small function per opcode the executors know, generated from the
// opcode's bit fields, and one table per executor naming the opcodes it
// takes. Timing follows the interpreter: an 8-bit data access after the
// count, pushes before it, returns through the timed return.

using ExecFn = int (*)(GBContext*, uint16_t pc);

// NZ, Z, NC, C by bits 3-4 of the opcode.
template <int OP>
inline bool condition(const GBContext* ctx) {
    constexpr int cc = (OP >> 3) & 3;
    if constexpr (cc == 0) return !ctx->f_z;
    else if constexpr (cc == 1) return ctx->f_z;
    else if constexpr (cc == 2) return !ctx->f_c;
    else return ctx->f_c;
}

inline uint16_t read16_at(GBContext* ctx, uint16_t a) {
    return (uint16_t)(gb_read8(ctx, a) | gb_read8(ctx, (uint16_t)(a + 1)) << 8);
}


template <int OP>
int exec_op(GBContext* ctx, uint16_t pc) {
    constexpr GBOpInfo T = kGBOps[OP];
    constexpr int y = (OP >> 3) & 7;
    if constexpr (OP == 0x00) {
        ctx->pc = (uint16_t)(pc + 1);
        gb_tick(ctx, T.cycles);
    } else if constexpr (T.flow == GB_FLOW_JR || T.flow == GB_FLOW_JR_COND) {
        const int8_t e = (int8_t)gb_read8(ctx, (uint16_t)(pc + 1));
        if constexpr (T.flow == GB_FLOW_JR_COND) {
            if (!condition<OP>(ctx)) {
                ctx->pc = (uint16_t)(pc + 2);
                gb_tick(ctx, T.cycles);
                return 1;
            }
        }
        ctx->pc = (uint16_t)(pc + 2 + e);
        gb_tick(ctx, T.cycles_taken ? T.cycles_taken : T.cycles);
    } else if constexpr (T.flow == GB_FLOW_JP || T.flow == GB_FLOW_JP_COND) {
        const uint16_t nn = read16_at(ctx, (uint16_t)(pc + 1));
        if constexpr (T.flow == GB_FLOW_JP_COND) {
            if (!condition<OP>(ctx)) {
                ctx->pc = (uint16_t)(pc + 3);
                gb_tick(ctx, T.cycles);
                return 1;
            }
        }
        ctx->pc = nn;
        gb_tick(ctx, T.cycles_taken ? T.cycles_taken : T.cycles);
    } else if constexpr (T.flow == GB_FLOW_CALL || T.flow == GB_FLOW_CALL_COND) {
        const uint16_t nn = read16_at(ctx, (uint16_t)(pc + 1));
        ctx->pc = (uint16_t)(pc + 3);
        if constexpr (T.flow == GB_FLOW_CALL_COND) {
            if (!condition<OP>(ctx)) {
                gb_tick(ctx, T.cycles);
                return 1;
            }
        }
        gb_push16(ctx, ctx->pc);
        ctx->pc = nn;
        gb_tick(ctx, T.cycles_taken ? T.cycles_taken : T.cycles);
    } else if constexpr (T.flow == GB_FLOW_RET_COND) {
        ctx->pc = (uint16_t)(pc + 1);
        if (condition<OP>(ctx))
            gb_ret_timed(ctx, T.cycles_taken);
        else
            gb_tick(ctx, T.cycles);
    } else if constexpr (T.flow == GB_FLOW_RET || T.flow == GB_FLOW_RETI) {
        ctx->pc = (uint16_t)(pc + 1);
        if constexpr (T.flow == GB_FLOW_RETI) ctx->ime = 1, gb_clock_no_room(ctx);
        gb_ret_timed(ctx, T.cycles);
    } else if constexpr (T.flow == GB_FLOW_RST) {
        ctx->pc = (uint16_t)(pc + 1);
        gb_rst(ctx, (uint16_t)(OP & 0x38));
        gb_tick(ctx, T.cycles);
    } else if constexpr (T.flow == GB_FLOW_JP_HL) {
        ctx->pc = (uint16_t)(pc + 1);
        gbrt_jump_hl(ctx);
        gb_tick(ctx, T.cycles);
    } else if constexpr (OP == 0xF3) {
        ctx->pc = (uint16_t)(pc + 1);
        ctx->ime = 0;
        ctx->ime_pending = 0;
        gb_tick(ctx, T.cycles);
    } else if constexpr (OP == 0xFB) {
        // EI keeps its one-instruction delay here too, so that this shortcut
        // never changes what the code does.
        ctx->pc = (uint16_t)(pc + 1);
        if (!ctx->ime_pending) ctx->ime_pending = 2;
        gb_clock_no_room(ctx);
        gb_tick(ctx, T.cycles);
    } else if constexpr ((OP & 0xC7) == 0x04 || (OP & 0xC7) == 0x05) {  // INC r / DEC r
        uint8_t& r = gb_reg8<y>(ctx);
        r = (OP & 1) ? gb_dec8(ctx, r) : gb_inc8(ctx, r);
        ctx->pc = (uint16_t)(pc + 1);
        gb_tick(ctx, T.cycles);
    } else if constexpr ((OP & 0xC7) == 0x06) {  // LD r,n
        gb_reg8<y>(ctx) = gb_read8(ctx, (uint16_t)(pc + 1));
        ctx->pc = (uint16_t)(pc + 2);
        gb_tick(ctx, T.cycles);
    } else if constexpr (OP == 0x22 || OP == 0x2A || OP == 0x32 || OP == 0x3A) {
        ctx->pc = (uint16_t)(pc + 1);
        gb_tick(ctx, T.cycles);
        const uint16_t hl = gb_hl(ctx);
        if constexpr (OP & 0x08) ctx->a = gb_read8(ctx, hl);
        else gb_write8(ctx, hl, ctx->a);
        gb_set_hl(ctx, (uint16_t)(OP < 0x30 ? hl + 1 : hl - 1));
    } else if constexpr (OP == 0x77 || OP == 0x7E) {
        ctx->pc = (uint16_t)(pc + 1);
        gb_tick(ctx, T.cycles);
        if constexpr (OP == 0x77) gb_write8(ctx, gb_hl(ctx), ctx->a);
        else ctx->a = gb_read8(ctx, gb_hl(ctx));
    } else if constexpr (OP == 0xAF) {
        gb_xor8(ctx, ctx->a);
        ctx->pc = (uint16_t)(pc + 1);
        gb_tick(ctx, T.cycles);
    } else if constexpr (OP == 0xE0 || OP == 0xF0) {
        const uint16_t addr = (uint16_t)(0xFF00 | gb_read8(ctx, (uint16_t)(pc + 1)));
        ctx->pc = (uint16_t)(pc + 2);
        gb_tick(ctx, T.cycles);
        if constexpr (OP == 0xE0) gb_write8(ctx, addr, ctx->a);
        else ctx->a = gb_read8(ctx, addr);
    } else if constexpr (OP == 0xE2 || OP == 0xF2) {
        ctx->pc = (uint16_t)(pc + 1);
        gb_tick(ctx, T.cycles);
        if constexpr (OP == 0xE2) gb_write8(ctx, (uint16_t)(0xFF00 | ctx->c), ctx->a);
        else ctx->a = gb_read8(ctx, (uint16_t)(0xFF00 | ctx->c));
    } else if constexpr (OP == 0xE6 || OP == 0xEE || OP == 0xF6 || OP == 0xFE) {
        const uint8_t n = gb_read8(ctx, (uint16_t)(pc + 1));
        if constexpr (OP == 0xE6) gb_and8(ctx, n);
        else if constexpr (OP == 0xEE) gb_xor8(ctx, n);
        else if constexpr (OP == 0xF6) gb_or8(ctx, n);
        else gb_cp8(ctx, n);
        ctx->pc = (uint16_t)(pc + 2);
        gb_tick(ctx, T.cycles);
    } else if constexpr (OP == 0xEA || OP == 0xFA) {
        const uint16_t nn = read16_at(ctx, (uint16_t)(pc + 1));
        ctx->pc = (uint16_t)(pc + 3);
        gb_tick(ctx, T.cycles);
        if constexpr (OP == 0xEA) gb_write8(ctx, nn, ctx->a);
        else ctx->a = gb_read8(ctx, nn);
    } else {
        static_assert(OP < 0, "opcode without an executor form");
    }
    return 1;
}

constexpr bool is_transfer(GBOpFlow f) {
    return f == GB_FLOW_JR || f == GB_FLOW_JR_COND || f == GB_FLOW_JP || f == GB_FLOW_JP_COND || f == GB_FLOW_CALL ||
           f == GB_FLOW_CALL_COND || f == GB_FLOW_RET || f == GB_FLOW_RET_COND || f == GB_FLOW_RETI ||
           f == GB_FLOW_JP_HL;
}

// High memory: control transfers (RST included), NOP, DI and EI.
constexpr bool highmem_takes(int op) {
    const GBOpFlow f = kGBOps[op].flow;
    return op == 0x00 || op == 0xF3 || op == 0xFB || f == GB_FLOW_RST || is_transfer(f);
}

// RAM: transfers other than RST, and a few loads and ALU forms.
constexpr bool ram_takes(int op) {
    if (is_transfer(kGBOps[op].flow)) return true;
    const bool inc_dec_ld = (op & 0xC7) == 0x04 || (op & 0xC7) == 0x05 || (op & 0xC7) == 0x06;
    if (inc_dec_ld) return ((op >> 3) & 7) != 6;
    switch (op) {
    case 0x00: case 0x22: case 0x2A: case 0x32: case 0x3A: case 0x77: case 0x7E: case 0xAF:
    case 0xE0: case 0xF0: case 0xE2: case 0xF2: case 0xE6: case 0xEE: case 0xF6: case 0xFE:
    case 0xEA: case 0xFA:
        return true;
    default:
        return false;
    }
}

template <bool (*Takes)(int), std::size_t... I>
constexpr std::array<ExecFn, 256> make_exec_table(std::index_sequence<I...>) {
    return {{(Takes((int)I) ? static_cast<ExecFn>(&exec_op<Takes((int)I) ? (int)I : 0>) : nullptr)...}};
}

constexpr std::array<ExecFn, 256> kHighmemExec = make_exec_table<highmem_takes>(std::make_index_sequence<256>{});
constexpr std::array<ExecFn, 256> kRamExec = make_exec_table<ram_takes>(std::make_index_sequence<256>{});

inline bool in_ram_executor_range(uint16_t pc) {
    return (pc >= 0xC000 && pc <= 0xFDFF) || (pc >= 0xFF80 && pc <= 0xFFFE);
}

// Three-byte instructions whose operand would run past 0xFFFF.
bool runs_past_top(uint16_t pc, uint8_t op) {
    switch (op) {
    case 0xC2: case 0xCA: case 0xD2: case 0xDA: case 0xC3: case 0xEA: case 0xFA:
        return pc >= 0xFFFE;
    case 0xC4: case 0xCC: case 0xD4: case 0xDC: case 0xCD:
        return pc > 0xFFFC;
    default:
        return false;
    }
}

}  // namespace

extern "C" {

void gb_set_dispatch(GBContext* ctx, GBDispatchFn dispatch, GBDispatchFn dispatch_call) {
    ctx->debug.dispatch = dispatch;
    ctx->debug.dispatch_call = dispatch_call;
}

void gb_set_default_dispatch(GBDispatchFn dispatch, GBDispatchFn dispatch_call) {
    s_default_dispatch = dispatch;
    s_default_dispatch_call = dispatch_call;
}

void gb_install_default_dispatch(GBContext* ctx) {
    gb_set_dispatch(ctx, s_default_dispatch, s_default_dispatch_call);
}

void gbrt_dispatch(GBContext* ctx, uint16_t pc) {
    if (ctx->debug.dispatch)
        ctx->debug.dispatch(ctx, pc);
    else
        gb_dispatch(ctx, pc);
}

void gbrt_dispatch_call(GBContext* ctx, uint16_t pc) {
    if (ctx->debug.dispatch_call)
        ctx->debug.dispatch_call(ctx, pc);
    else
        gb_dispatch_call(ctx, pc);
}

bool gbrt_hram_holds_dma_routine(GBContext* ctx) {
    for (const HramByte& b : kDmaRoutine)
        if (gb_read8(ctx, b.addr) != b.value) return false;
    return true;
}

void gbrt_dispatch_pass(GBContext* ctx) {
    const uint16_t a = ctx->pc;
    if (a < 0x8000 && gb_dma_holds_code_bus(ctx, a)) {
        // OAM DMA holds the bus this code is fetched from: one instruction
        // at a time while it lasts, fetched through the bus like the
        // interpreter's where the interpreter may run.
        if (!ctx->config.interpreter_disabled) {
            const uint8_t saved = ctx->single_step;
            gb_set_single_step(ctx, 1);
            gbrt_note_dispatch_fallback(ctx, code_bank(ctx, a), a);
            gb_interpret(ctx, a);
            gb_set_single_step(ctx, saved);
        } else {
            vellora_exhaustive_step(ctx);
        }
        return;
    }
    if (needs_one_instruction_path(ctx, a)) {
        vellora_exhaustive_step(ctx);
        return;
    }
    if (gb_game_hooks()->dispatch_override(ctx, a)) return;

    if (ctx->run.instruction_limit && ctx->run.instruction_count >= ctx->run.instruction_limit) {
        std::fprintf(stderr, "[LIMIT] Reached instruction limit %llu\n", (unsigned long long)ctx->run.instruction_limit);
        std::fflush(stderr);
        if (ctx->run.limit_reached) ctx->run.limit_reached();
        std::exit(0);
    }
    ++ctx->run.instruction_count;

    const uint8_t bank = code_bank(ctx, a);
    gbrt_log_trace(ctx, bank, a);
    if (ctx->debug.trace_enabled) std::fprintf(stderr, "[TRACE] Dispatch 0x%04X (Bank %d)\n", a, bank);

    if (a >= 0xFF80 && a <= 0xFF89) {
        // Only the game's DMA routine has a translation; an operand byte of
        // it is no instruction start and stops like any other RAM address.
        if (gbrt_hram_holds_dma_routine(ctx) && is_dma_routine_start(a))
            vellora_dispatch_ff(ctx, a, bank);
        else
            vellora_uncovered(ctx);
        return;
    }
    if (a >= 0xFF80 && a != 0xFFFF) {
        vellora_uncovered(ctx);
        return;
    }
    const unsigned page = a >> 8;
    if (page < 0x80)
        kPageDispatch[page](ctx, a, bank);
    else if (page == 0xFF)
        vellora_dispatch_ff(ctx, a, bank);
    else
        vellora_uncovered(ctx);
}

void gb_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    if (ctx->stopped) return;
    while (!ctx->halted) {
        gbrt_dispatch_pass(ctx);
        if (ctx->single_step || ctx->stopped) return;
    }
}

void gb_dispatch_call(GBContext* ctx, uint16_t pc) { gb_dispatch(ctx, pc); }

// ---- One-instruction layer ----

}  // extern "C"

namespace {

// The handler id for pc in that bank; `note` counts a patched position as
// run (the lookup for running it, not for asking whether it could run).
int32_t exhaustive_lookup(uint32_t bank, uint16_t pc, uint8_t halt_bug, bool note) {
    uint32_t index;
    if (pc < 0x4000) {
        index = 0;
    } else if (pc < 0x8000) {
        index = bank + 1;
        if (index >= VELLORA_MAP_COUNT) return VELLORA_ID_UNMAPPED;
    } else {
        return VELLORA_ID_UNMAPPED;
    }
    const uint32_t entry = (pc & 0x3FFFu) + (halt_bug ? (uint32_t)VELLORA_MAP_HALT_BUG : 0u);
    if (const int32_t* overrides = vellora_patch_overrides[index]) {
        if (const int32_t v = overrides[entry]) {
            if (v == GB_ROM_PATCH_INTERPRET_ENTRY) return VELLORA_ID_INTERPRET;
            if (note) gb_rom_patch_ran(index, entry);
            return v - 1;
        }
    }
    const int32_t* map = vellora_exhaustive::maps[index];
    return map ? map[entry] : VELLORA_ID_UNMAPPED;
}

}  // namespace

extern "C" {

int32_t vellora_exhaustive_id(uint32_t bank, uint16_t pc, uint8_t halt_bug) {
    return exhaustive_lookup(bank, pc, halt_bug, true);
}

bool gbrt_code_runnable(GBContext* ctx) {
    const uint16_t a = ctx->pc;
    // The step runs an instruction the HALT bug repeats through the
    // interpreter, wherever it lies, when the interpreter may run.
    if (ctx->halt_bug && !ctx->config.interpreter_disabled) return true;
    if (a < 0x8000) {
        if (gb_dma_holds_code_bus(ctx, a) && !ctx->config.interpreter_disabled) return true;
        // Blocks cover only part of ROM; every other instruction start is
        // the one-instruction layer's, which stops the game where it has no
        // handler (a bank beyond the maps, patched code nothing was built for).
        // A position a cheat changed runs on the interpreter.
        const int32_t id = exhaustive_lookup(gb_mbc_effective_rom_bank(ctx), a, ctx->halt_bug, false);
        return id >= 0 || id == VELLORA_ID_INTERPRET;
    }
    if (gb_game_hooks()->runs_code_at(ctx, a)) return true;
    if (a >= 0xFF80 && a <= 0xFF89 && is_dma_routine_start(a)) {
        for (const HramByte& b : kDmaRoutine)
            if (ctx->hram[b.addr - 0xFF80] != b.value) return false;
        return true;
    }
    // Any other writable memory stops the game (vellora_uncovered).
    return false;
}

bool gbrt_bank_has_code(uint32_t bank) {
    return bank + 1 < (uint32_t)VELLORA_MAP_COUNT && vellora_exhaustive::maps[bank + 1] != nullptr;
}

uint64_t vellora_exhaustive_invoke(GBContext* ctx, int32_t id) {
    return vellora_exhaustive::groups[(uint32_t)id >> 9](ctx, (uint32_t)id & 0x1FFu);
}

// Every instruction the one-instruction layer runs is accounted as a session
// of one instruction at its own site, in the play program as in the
// harnesses; one it hands to the interpreter is also a dispatcher fallback.
uint64_t vellora_exhaustive_step(GBContext* ctx) {
    const uint16_t pc = ctx->pc;
    const uint8_t bank = code_bank(ctx, pc);
    const uint32_t start = gb_now(ctx);
    const int32_t id = vellora_exhaustive_id(gb_mbc_effective_rom_bank(ctx), pc, ctx->halt_bug);
    if (id == VELLORA_ID_UNMAPPED) native_fault("Unmapped ROM", ctx, "");
    if (id == VELLORA_ID_UNCOMPILED) {
        char line[96];
        std::snprintf(line, sizeof line, "[NATIVE] Uncompiled patched code %03X:%04X", (unsigned)bank, (unsigned)pc);
        gbrt_state_guard_escape(ctx, line);
        gb_rom_patch_uncompiled(ctx);
        std::abort();  // it ends the program; never run changed code blindly
    }
    uint64_t next = 0;
    if (id == VELLORA_ID_INTERPRET) {
        // The bytes changed after translation: the interpreter reads them as they are.
        gbrt_note_dispatch_fallback(ctx, bank, pc);
        gbrt_interp_execute_one(ctx);
    } else {
        next = vellora_exhaustive_invoke(ctx, id);
    }
    gbrt_note_interpreter_session(ctx, bank, pc, 1, gb_now(ctx) - start);
    return next;
}

uint64_t vellora_exhaustive_cb_boundary(GBContext* ctx) {
    return vellora_exhaustive_invoke(ctx, vellora_exhaustive::ids[gb_read8(ctx, (uint16_t)(ctx->pc + 1))]);
}

uint64_t vellora_uncovered(GBContext* ctx) {
    if (ctx->pc < 0x8000) return vellora_exhaustive_step(ctx);
    native_fault("Uncompiled writable-memory execution", ctx, "; interpreter disabled");
}

// ---- Alternative bodies ----

const GBBody* gb_body_resolve(const GBBody* default_body) {
    if (s_body_resolved) return s_active_body;
    s_body_resolved = true;
    s_active_body = default_body;
    int count = 0;
    const auto* list = static_cast<const GBBody* const*>(gb_game_hooks()->get_bodies(&count));
    if (!list || count <= 0) return s_active_body;
    const int choice = gb_game_hooks()->select_body();
    if (choice >= 0 && choice < count && list[choice]) {
        s_active_body = list[choice];
        if (s_active_body->dispatch) gb_set_default_dispatch(s_active_body->dispatch, s_active_body->dispatch_call);
    } else {
        std::fprintf(stderr, "[body] game_select_body() returned %d for %d body/bodies; falling back to %s\n", choice,
                     count, default_body && default_body->id ? default_body->id : "(none)");
    }
    return s_active_body;
}

const GBBody* gb_body_active(void) { return s_active_body; }

const char* gb_body_active_id(void) { return s_active_body ? s_active_body->id : nullptr; }

// ---- Executors ----

int gbrt_try_execute_highmem_stub(GBContext* ctx, uint16_t pc) {
    if (pc < 0xFF00 || pc > 0xFF7F || ctx->dma.active) return 0;
    return gbrt_execute_highmem_opcode(ctx, pc, gb_read8(ctx, pc));
}

int gbrt_execute_highmem_opcode(GBContext* ctx, uint16_t pc, uint8_t op) {
    if (pc < 0xFF00 || pc > 0xFF7F || ctx->dma.active) return 0;
    const ExecFn fn = kHighmemExec[op];
    return fn ? fn(ctx, pc) : 0;
}

int gbrt_try_execute_ram_stub(GBContext* ctx, uint16_t pc) {
    if (!in_ram_executor_range(pc) || ctx->dma.active) return 0;
    return gbrt_execute_ram_opcode(ctx, pc, gb_read8(ctx, pc));
}

int gbrt_execute_ram_opcode(GBContext* ctx, uint16_t pc, uint8_t op) {
    if (!in_ram_executor_range(pc) || ctx->dma.active) return 0;
    const ExecFn fn = kRamExec[op];
    if (!fn || runs_past_top(pc, op)) return 0;
    return fn(ctx, pc);
}

}  // extern "C"
