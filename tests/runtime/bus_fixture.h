// Small machines for the bus, mapper and clock tests: a context with a
// synthetic cartridge whose every ROM bank starts with its own number, and a
// scripted stand-in for translated code.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/gb_context.h"
#include "runtime/mbc.h"
#include "runtime/ppu.h"

namespace bus_test {

struct CartSpec {
    uint8_t type = 0x19;        // MBC5
    uint8_t size_code = 2;      // header ROM size: 2 << code banks
    uint8_t ram_code = 3;       // header RAM size code
    uint32_t file_banks = 0;    // banks actually in the image (0: as the header says)
    bool cgb = true;
};

// Byte 0 of each bank is the bank number's low byte, byte 1 its high byte.
inline std::vector<uint8_t> make_rom(const CartSpec& s) {
    const uint32_t banks = s.file_banks ? s.file_banks : (2u << s.size_code);
    std::vector<uint8_t> rom((size_t)banks * 0x4000, 0x00);
    for (uint32_t b = 0; b < banks; ++b) {
        rom[(size_t)b * 0x4000 + 0x0000] = (uint8_t)b;
        rom[(size_t)b * 0x4000 + 0x0001] = (uint8_t)(b >> 8);
        rom[(size_t)b * 0x4000 + 0x2000] = 0xA0 | (uint8_t)(b & 0x0F);
    }
    std::memcpy(&rom[0x134], "BUSTEST", 7);
    rom[0x143] = s.cgb ? 0xC0 : 0x00;
    rom[0x147] = s.type;
    rom[0x148] = s.size_code;
    rom[0x149] = s.ram_code;
    return rom;
}

struct Machine {
    GBContext* ctx = nullptr;

    explicit Machine(const CartSpec& spec = CartSpec()) {
        GBConfig cfg = *vellora_default_config();
        if (!spec.cgb) {
            cfg.model = 0;
            cfg.rom_supports_cgb = 0;
            cfg.rom_cgb_only = 0;
        }
        ctx = gb_context_create(&cfg);
        ctx->hardware_mode = spec.cgb ? 3 : 1;
        const std::vector<uint8_t> rom = make_rom(spec);
        gb_context_load_rom(ctx, rom.data(), rom.size());
        ctx->mbc_type = rom[0x147];
        gb_context_reset(ctx, 1);
    }
    ~Machine() { gb_context_destroy(ctx); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    uint8_t rd(uint16_t a) { return gb_read8(ctx, a); }
    void wr(uint16_t a, uint8_t v) { gb_write8(ctx, a, v); }
    // Bank number seen in the switchable window.
    unsigned bank_x() { return rd(0x4000) | rd(0x4001) << 8; }
    unsigned bank_0() { return rd(0x0000) | rd(0x0001) << 8; }
    void lcd_off() { wr(0xFF40, 0x00); }
};

// A stand-in for translated code: a tiny program keyed by address. Every
// instruction ticks its cycles and then honours the two yield flags, as the
// generated blocks do. Addresses not in the program are NOPs.
enum class Op { Nop, Ei, Di, Halt, Stop, Reti, JrSelf, WriteIe, WriteIf };

struct Script {
    std::map<uint16_t, std::pair<Op, uint8_t>> ops;
    std::vector<uint16_t> trace;  // addresses executed
    long limit = 20'000'000;      // safety net: a test fails rather than hangs
};

inline Script* g_script = nullptr;

inline void script_dispatch(GBContext* ctx, uint16_t) {
    Script& s = *g_script;
    while (!ctx->halted) {
        if (--s.limit < 0) {
            ADD_FAILURE() << "translated code never asked to return";
            ctx->stopped = 1;
            return;
        }
        const uint16_t pc = ctx->pc;
        s.trace.push_back(pc);
        auto it = s.ops.find(pc);
        const Op op = it == s.ops.end() ? Op::Nop : it->second.first;
        const uint8_t arg = it == s.ops.end() ? 0 : it->second.second;
        switch (op) {
        case Op::Nop: ctx->pc++; gb_tick(ctx, 4); break;
        case Op::Ei: gb_clock_no_room(ctx); ctx->ime_pending = 2; ctx->pc++; gb_tick(ctx, 4); break;
        case Op::Di: ctx->ime = 0; ctx->ime_pending = 0; ctx->pc++; gb_tick(ctx, 4); break;
        case Op::Halt: ctx->pc++; gb_halt(ctx); gb_tick(ctx, 4); return;
        case Op::Stop: ctx->pc += 2; gb_stop(ctx); gb_tick(ctx, 4); return;
        case Op::Reti: {
            ctx->ime = 1;
            gb_clock_no_room(ctx);
            gb_tick(ctx, 4);
            const uint8_t lo = gb_read8(ctx, ctx->sp);
            const uint8_t hi = gb_read8(ctx, (uint16_t)(ctx->sp + 1));
            ctx->sp = (uint16_t)(ctx->sp + 2);
            ctx->pc = (uint16_t)(lo | hi << 8);
            gb_tick(ctx, 12);
            return;
        }
        case Op::JrSelf: gb_tick(ctx, 12); break;
        case Op::WriteIe: ctx->pc += 2; gb_tick(ctx, 12); gb_write8(ctx, 0xFFFF, arg); break;
        case Op::WriteIf: ctx->pc += 2; gb_tick(ctx, 12); gb_write8(ctx, 0xFF0F, arg); break;
        }
        if (ctx->stopped || ctx->single_step) return;
    }
}

struct ScriptScope {
    Script script;
    GBContext* ctx;
    explicit ScriptScope(GBContext* c) : ctx(c) {
        g_script = &script;
        gb_set_dispatch(ctx, script_dispatch, nullptr);
    }
    ~ScriptScope() {
        gb_set_dispatch(ctx, nullptr, nullptr);
        g_script = nullptr;
    }
};

}  // namespace bus_test
