// Side-effect-free reads of guest memory for the layer's own bookkeeping:
// no read tap, no read override, no DMA conflict. ROM through the selected
// bank, work RAM through the selected bank, HRAM directly; anything else
// goes through the bus.
#pragma once

#include <cstdint>

#include "runtime/bus.h"
#include "runtime/gb_context.h"

static inline uint8_t peek8(GBContext* ctx, uint16_t a) {
    if (a < 0x8000) {
        const uint64_t at = a < 0x4000 ? a : uint64_t(ctx->rom_bank) * 0x4000 + (a - 0x4000);
        return ctx->rom && at < ctx->rom_size ? ctx->rom[at] : 0xFF;
    }
    if (a >= 0xC000 && a < 0xD000) return ctx->wram[a - 0xC000];
    if (a >= 0xD000 && a < 0xE000) return ctx->wram[size_t(ctx->wram_bank & 7) * 0x1000 + (a - 0xD000)];
    if (a >= 0xFF80 && a < 0xFFFF) return ctx->hram[a - 0xFF80];
    return gb_read8(ctx, a);
}

static inline uint16_t peek16(GBContext* ctx, uint16_t a) {
    return uint16_t(peek8(ctx, a) | peek8(ctx, uint16_t(a + 1)) << 8);
}

static inline uint8_t& hram(GBContext* ctx, uint16_t a) { return ctx->hram[a - 0xFF80]; }
static inline uint16_t hram16(GBContext* ctx, uint16_t a) {
    return uint16_t(hram(ctx, a) | hram(ctx, uint16_t(a + 1)) << 8);
}
// Work RAM bank 0 (0xC000-0xCFFF), where the game keeps its globals.
static inline uint8_t& wram0(GBContext* ctx, uint16_t a) { return ctx->wram[a - 0xC000]; }
static inline uint16_t wram0_16(GBContext* ctx, uint16_t a) {
    return uint16_t(wram0(ctx, a) | wram0(ctx, uint16_t(a + 1)) << 8);
}
