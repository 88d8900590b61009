// The memory bus: the single funnel for every guest memory access (the
// translated code, the interpreter and the runtime's own), the IO registers
// that do more than store, OAM DMA and CGB HDMA.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

// The whole decode (bus.cpp): hooks, OAM DMA, banking, IO registers.
uint8_t gb_read8_slow(GBContext* ctx, uint16_t addr);
void gb_write8_slow(GBContext* ctx, uint16_t addr, uint8_t value);

// Translated code calls these after almost every load and store, so work RAM
// and HRAM are answered where the access is made; any other address, and
// every access while a read hook is installed or OAM DMA runs (or, for a
// write, while the wide view watches work RAM), takes the whole decode.
__attribute__((always_inline)) inline uint8_t gb_read8(GBContext* ctx, uint16_t addr) {
    if (!(reinterpret_cast<uintptr_t>(ctx->hooks.read_tap) | reinterpret_cast<uintptr_t>(ctx->hooks.read_override) |
          ctx->dma.active)) [[likely]] {
        const uint32_t w = (uint16_t)(addr - 0xC000);
        if (w < 0x1000) [[likely]] return ctx->wram[w];
        if (w < 0x2000) return ctx->wram[(ctx->wram_bank & 7u) * 0x1000u + (w - 0x1000u)];
        if ((uint16_t)(addr - 0xFF80) < 0x7F) return ctx->hram[addr - 0xFF80];
    }
    return gb_read8_slow(ctx, addr);
}

__attribute__((always_inline)) inline void gb_write8(GBContext* ctx, uint16_t addr, uint8_t value) {
    if (!(ctx->dma.active | ctx->wide.active)) [[likely]] {
        const uint32_t w = (uint16_t)(addr - 0xC000);
        if (w < 0x1000) [[likely]] {
            ctx->wram[w] = value;
            return;
        }
        if (w < 0x2000) {
            ctx->wram[(ctx->wram_bank & 7u) * 0x1000u + (w - 0x1000u)] = value;
            return;
        }
        if ((uint16_t)(addr - 0xFF80) < 0x7F) {
            ctx->hram[addr - 0xFF80] = value;
            return;
        }
    }
    gb_write8_slow(ctx, addr, value);
}

uint16_t gb_read16(GBContext* ctx, uint16_t addr);
void gb_write16(GBContext* ctx, uint16_t addr, uint16_t value);

// Brings the picture unit up to `cycles` (and runs the old serial countdown).
// A catch-up that raises an enabled interrupt while IME is set asks the
// translated code to return, so that the interrupt is taken at the next
// instruction boundary as on hardware.
void gbrt_ppu_catch_up(GBContext* ctx);
// The same where nothing that changes the picture follows before the next
// gbrt_ppu_catch_up (a read, the clock's own catch-ups): a line being drawn
// waits for that one to draw its pixels (ppu_tick_to_look).
void gbrt_ppu_catch_up_to_look(GBContext* ctx);

// Resets the divider, as a DIV write or STOP does: the timer, the serial
// clock and the sound unit's frame sequencer see its bits fall.
void gb_divider_reset(GBContext* ctx);

// OAM DMA, `cycles` raw CPU cycles (not halved in double speed).
void gb_dma_tick(GBContext* ctx, uint32_t cycles);

// The bus an address lies on, as OAM DMA sees it: the external bus (ROM,
// cartridge RAM, WRAM and its echo), the video bus (VRAM), or neither (OAM,
// IO, HRAM).
enum GBDmaBus { GB_BUS_NONE = 0, GB_BUS_EXTERNAL = 1, GB_BUS_VIDEO = 2 };
static inline GBDmaBus gb_dma_bus_of(uint16_t addr) {
    if (addr >= 0xFE00) return GB_BUS_NONE;
    return (addr >= 0x8000 && addr < 0xA000) ? GB_BUS_VIDEO : GB_BUS_EXTERNAL;
}
// The bus the transfer reads from (sources from 0xE000 are WRAM's echo).
static inline GBDmaBus gb_dma_source_bus(const GBContext* ctx) {
    return ctx->dma.source_high >= 0xE0 ? GB_BUS_EXTERNAL : gb_dma_bus_of((uint16_t)(ctx->dma.source_high << 8));
}
// Whether an OAM DMA transfer holds the bus code at `pc` is fetched from.
static inline bool gb_dma_holds_code_bus(const GBContext* ctx, uint16_t pc) {
    return ctx->dma.active && gb_dma_bus_of(pc) != GB_BUS_NONE && gb_dma_bus_of(pc) == gb_dma_source_bus(ctx);
}

void gb_hdma_copy_block(GBContext* ctx);
void gb_hdma_refresh_registers(GBContext* ctx);
// Called by the picture unit at the start of each HBlank.
void gbrt_hdma_hblank(GBContext* ctx);
// Source read of HDMA and of the wide view's OAM shadow (addresses from 0x4000).
uint8_t gb_direct_read_dma_source(GBContext* ctx, uint16_t addr);

// Native shortcut for the standard OAM-DMA wait routines in HRAM.
int gbrt_match_hram_bytes(GBContext* ctx, uint16_t addr, const uint8_t* pattern, int length);
int gbrt_try_execute_hram_stub(GBContext* ctx, uint16_t addr);

// The one writer of the context's two joypad lines (ctx->joypad; active
// low, upper nibble set). A line of a group the game selected through P1
// that goes from released to pressed raises the joypad interrupt and wakes a
// halted CPU, unless `new_press` is false (a key repeat is never a new
// press). Nothing without a context.
void gb_joypad_set(GBContext* ctx, uint8_t dpad, uint8_t buttons, bool new_press = true);

}  // extern "C"
