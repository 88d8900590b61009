// A flat 64 KiB memory and a cycle counter in place of the bus and the
// clock, put in at link time with --wrap, so that the generated code and the
// interpreter can be compared instruction by instruction. The bus's inline
// work-RAM and HRAM paths never reach the link, so a context under test is
// first put where every access takes the whole decode (mock_bus_attach).
// Every access is traced with the cycles elapsed before it and, for a read
// or a write, the context's pc at that moment. Writes below 0x8000 are
// traced but change nothing, as on a cartridge. Include in one file per
// program.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/bus.h"
#include "runtime/gb_context.h"

namespace {

struct Access {
    char kind;  // 'r' read, 'w' write, 't' tick
    uint16_t addr;
    uint32_t value;  // byte read or written; cycles for a tick
    uint64_t when;   // cycles elapsed before the access
    uint16_t pc;     // the context's pc during a read or write
    bool operator==(const Access& o) const {
        return kind == o.kind && addr == o.addr && value == o.value && when == o.when;
    }
};

uint8_t g_mem[0x10000];
std::vector<Access> g_trace;
std::vector<std::pair<uint16_t, uint8_t>> g_undo;  // address and old byte of every write
uint64_t g_now = 0;
uint64_t g_budget = 0;  // non-zero: the tick that reaches it sets `stopped`

std::string show(const std::vector<Access>& t) {
    std::string s;
    char b[48];
    for (const Access& a : t) {
        if (a.kind == 't') std::snprintf(b, sizeof b, " tick%u@%llu", a.value, (unsigned long long)a.when);
        else std::snprintf(b, sizeof b, " %c%04X=%02X@%llu", a.kind, a.addr, a.value, (unsigned long long)a.when);
        s += b;
    }
    return s;
}

void ignore_read(GBContext*, uint16_t) {}

// A read hook and the wide view's work-RAM watch are what send every read
// and every write to the whole decode, which the mock replaces. False when a
// work-RAM or HRAM access still bypasses the mock.
bool mock_bus_attach(GBContext* ctx) {
    ctx->hooks.read_tap = ignore_read;
    ctx->wide.active = 1;
    const size_t before = g_trace.size();
    for (const uint16_t addr : {0xC000, 0xD000, 0xFF80}) gb_write8(ctx, addr, gb_read8(ctx, addr));
    const bool seen = g_trace.size() - before == 6;
    g_trace.resize(before);
    g_undo.clear();
    return seen;
}

}  // namespace

extern "C" {
uint8_t __wrap_gb_read8_slow(GBContext* ctx, uint16_t addr) {
    g_trace.push_back({'r', addr, g_mem[addr], g_now, ctx->pc});
    return g_mem[addr];
}
void __wrap_gb_write8_slow(GBContext* ctx, uint16_t addr, uint8_t value) {
    g_trace.push_back({'w', addr, value, g_now, ctx->pc});
    if (addr < 0x8000) return;
    g_undo.emplace_back(addr, g_mem[addr]);
    g_mem[addr] = value;
}
uint16_t __wrap_gb_read16(GBContext* ctx, uint16_t addr) {
    const uint8_t lo = __wrap_gb_read8_slow(ctx, addr);
    return (uint16_t)(__wrap_gb_read8_slow(ctx, (uint16_t)(addr + 1)) << 8 | lo);
}
void __wrap_gb_write16(GBContext* ctx, uint16_t addr, uint16_t value) {
    __wrap_gb_write8_slow(ctx, addr, (uint8_t)value);
    __wrap_gb_write8_slow(ctx, (uint16_t)(addr + 1), (uint8_t)(value >> 8));
}
void __wrap_gb_tick_slow(GBContext* ctx, uint32_t cycles) {
    g_trace.push_back({'t', 0, cycles, g_now, 0});
    g_now += cycles;
    // The end of a run slice, and the EI delay, as the clock does them.
    if (g_budget && g_now >= g_budget) ctx->stopped = 1;
    if (ctx->ime_pending && --ctx->ime_pending == 0) ctx->ime = 1;
}
}

