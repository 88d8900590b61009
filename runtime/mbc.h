// Cartridge mappers: ROM and RAM banking of MBC1, MBC2, MBC3 (with its
// real-time clock), MBC5, the Pocket Camera, and the plain fallback.
//
// The bus hands every access to 0x0000-0x7FFF writes and 0xA000-0xBFFF to
// this unit; ROM reads use the inline helpers below so that the hot path of
// gb_read8 stays a few instructions long.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

enum GBMapperKind : uint8_t {
    GB_MAPPER_NONE = 0,  // fallback: bank select from 0x2000-0x3FFF only, no RAM
    GB_MAPPER_MBC1,
    GB_MAPPER_MBC2,
    GB_MAPPER_MBC3,
    GB_MAPPER_MBC5,
    GB_MAPPER_CAMERA,
};

// Mapper family of a cartridge-type byte (header 0x147).
GBMapperKind gb_mbc_kind(uint8_t cart_type);
// The MBC1 multicart wiring (MBC1M): recognised by a second header logo at
// the start of bank 0x10.
bool gb_mbc1_multicart(const GBContext* ctx);

// Mask that wraps a bank number into the cartridge: one less than the bank
// count rounded up to a power of two (the larger of the header's claim and
// the image's real size), so that no register value can address past it.
uint32_t gb_mbc_compute_bank_mask(const GBContext* ctx);

// The mask and the switchable window are cached in the context's
// GBMapperCache (runtime/gb_context.h).
uint8_t gb_mbc_read_romx_refill(const GBContext* ctx, uint16_t addr);

// Mapper register write, 0x0000-0x7FFF.
void gb_mbc_write(GBContext* ctx, uint16_t addr, uint8_t value);

// Cartridge window 0xA000-0xBFFF (the WRAM-extension window excluded: the
// bus handles it). *overridable tells whether the byte may pass the game
// layer's read override (external RAM yes; MBC2 RAM and clock registers no).
uint8_t gb_mbc_read_ram(GBContext* ctx, uint16_t addr, bool* overridable);
void gb_mbc_write_ram(GBContext* ctx, uint16_t addr, uint8_t value);

// External RAM of the selected bank regardless of the enable latch, as the
// DMA units see it; 0xFF outside the RAM.
uint8_t gb_mbc_dma_ram_byte(const GBContext* ctx, uint16_t addr);

// Advance the MBC3 clock by t real-time dots (one second = 4,194,304).
void gb_rtc_advance(GBContext* ctx, uint32_t t);

}  // extern "C"

static inline uint32_t gb_mbc_header_size_code(const GBContext* ctx) {
    return (ctx->rom && ctx->rom_size > 0x148) ? ctx->rom[0x148] : 0x100u;
}

static inline uint32_t gb_mbc_rom_bank_mask(const GBContext* ctx) {
    const GBMapperCache& m = ctx->mbc_cache;
    if (ctx->rom == m.mask_rom && ctx->rom_size == m.mask_size && gb_mbc_header_size_code(ctx) == m.mask_code)
        return m.mask;
    return gb_mbc_compute_bank_mask(ctx);
}

// The bank the switchable window really shows: the bank register wrapped by
// the cartridge's bank count, as every ROM read sees it. Code lookups take
// the same bank, so translated code and the interpreter run the same bytes.
static inline uint32_t gb_mbc_effective_rom_bank(const GBContext* ctx) {
    return ctx->rom_bank & gb_mbc_rom_bank_mask(ctx);
}

// Byte of ROM bank `bank` at offset `off` (0..0x3FFF), 0xFF past the image.
static inline uint8_t gb_mbc_rom_byte(const GBContext* ctx, uint32_t bank, uint32_t off) {
    const uint64_t o = (uint64_t)(bank & gb_mbc_rom_bank_mask(ctx)) * 0x4000u + off;
    return (ctx->rom && o < ctx->rom_size) ? ctx->rom[o] : 0xFF;
}

// 0x0000-0x3FFF: bank 0, or MBC1 mode 1's upper bank bits.
static inline uint8_t gb_mbc_read_rom0(const GBContext* ctx, uint16_t addr) {
    if (ctx->mbc_mode && gb_mbc_kind(ctx->mbc_type) == GB_MAPPER_MBC1)
        return gb_mbc_rom_byte(ctx, (uint32_t)ctx->rom_bank_upper << (gb_mbc1_multicart(ctx) ? 4 : 5), addr);
    return (ctx->rom && addr < ctx->rom_size) ? ctx->rom[addr] : 0xFF;
}


// 0x4000-0x7FFF: the selected bank (bank 0 when a mapper allows selecting it).
static inline uint8_t gb_mbc_read_romx(const GBContext* ctx, uint16_t addr) {
    const GBRomxWindow& w = ctx->mbc_cache.romx;
    if (w.rom == ctx->rom && w.rom && w.bank == ctx->rom_bank && w.size == ctx->rom_size && w.code == ctx->rom[0x148])
        [[likely]] return w.base[addr - 0x4000u];
    return gb_mbc_read_romx_refill(ctx, addr);
}
