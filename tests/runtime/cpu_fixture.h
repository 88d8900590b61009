// A small DMG machine for the CPU, dispatcher and interpreter tests: a
// 32 KiB ROM-only cartridge whose code starts at 0x0150 (the header jumps
// there), the LCD switched off so that the picture unit stays out of the
// timing, and helpers to place code and run single instructions.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/cpu.h"
#include "runtime/gb_context.h"
#include "runtime/interp.h"

namespace cpu_test {

constexpr uint16_t kCodeStart = 0x0150;

inline std::vector<uint8_t> make_rom(std::initializer_list<uint8_t> code, uint8_t banks_code = 0,
                                     uint8_t cart_type = 0x00) {
    std::vector<uint8_t> rom((size_t)0x8000 << banks_code, 0x00);
    rom[0x100] = 0xC3;  // JP 0x0150
    rom[0x101] = 0x50;
    rom[0x102] = 0x01;
    std::memcpy(&rom[0x134], "CPUTEST", 7);
    rom[0x147] = cart_type;
    rom[0x148] = banks_code;
    size_t at = kCodeStart;
    for (uint8_t b : code) rom[at++] = b;
    return rom;
}

struct Machine {
    GBContext* ctx = nullptr;

    explicit Machine(const std::vector<uint8_t>& rom = make_rom({})) {
        GBConfig cfg{};
        cfg.reserved1 = 1;
        cfg.serial_enabled = 1;
        cfg.reserved2 = 100;
        ctx = gb_context_create(&cfg);
        ctx->hardware_mode = 1;
        gb_context_load_rom(ctx, rom.data(), rom.size());
        ctx->mbc_type = rom[0x147];
        gb_context_reset(ctx, 1);
        gb_write8(ctx, 0xFF40, 0x00);  // LCD off
        ctx->io[0x0F] = 0xE0;          // no interrupt requested
        ctx->sp = 0xDFF0;
        ctx->pc = kCodeStart;
    }
    ~Machine() { gb_context_destroy(ctx); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void poke(uint16_t addr, std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes) gb_write8(ctx, addr++, b);
    }
    // Places code in WRAM at `addr` and points pc at it.
    void code_at(uint16_t addr, std::initializer_list<uint8_t> bytes) {
        poke(addr, bytes);
        ctx->pc = addr;
    }
    uint32_t step() {
        const uint32_t before = gb_now(ctx);
        gbrt_interp_execute_one(ctx);
        return gb_now(ctx) - before;
    }
    void set_flags(int z, int n, int h, int c) {
        ctx->f_z = (uint8_t)z;
        ctx->f_n = (uint8_t)n;
        ctx->f_h = (uint8_t)h;
        ctx->f_c = (uint8_t)c;
    }
};

}  // namespace cpu_test
