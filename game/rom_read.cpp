/*
 * Turns bank:address pairs into image offsets and reads through the context's ROM pointer; the
 * word and window readers go through rom8, so its bounds check serves them too.
 */
#include "game/rom_read.h"

uint64_t rom_offset(unsigned bank, unsigned address) {
    // For example 3:0x4010 gives 0xC000 + 0x10 = 0xC010.
    return address < 0x4000 ? uint64_t(address) : uint64_t(bank) * 0x4000 + (address - 0x4000);
}

uint8_t rom8(const GBContext* ctx, unsigned bank, unsigned address) {
    if (!ctx || !ctx->rom) return 0xFF;
    const uint64_t at = rom_offset(bank, address);
    return at < ctx->rom_size ? ctx->rom[at] : 0xFF;
}

uint16_t rom16(const GBContext* ctx, unsigned bank, unsigned address) {
    return uint16_t(rom8(ctx, bank, address) | rom8(ctx, bank, address + 1) << 8);
}

uint8_t rom8_window(const GBContext* ctx, unsigned bank, unsigned address) {
    return address > 0x7FFF ? 0xFF : rom8(ctx, bank, address);
}

uint16_t rom16_window(const GBContext* ctx, unsigned bank, unsigned address) {
    if (address > 0x7FFF) return 0xFFFF;
    // The second byte of a word at 0x3FFF is the switchable bank's first.
    return uint16_t(rom8_window(ctx, bank, address) | rom8_window(ctx, bank, address + 1) << 8);
}

int rom8_switchable(const GBContext* ctx, unsigned bank, unsigned address) {
    // Addresses below 0x4000 are refused here because rom_offset would ignore the bank for them.
    if (address < 0x4000 || address > 0x7FFF || !ctx || !ctx->rom) return -1;
    const uint64_t at = rom_offset(bank, address);
    return at < ctx->rom_size ? ctx->rom[at] : -1;
}
