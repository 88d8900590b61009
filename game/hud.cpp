#include "game/hud.h"

uint8_t rom8(const GBContext* ctx, unsigned bank, unsigned address) {
    const uint64_t at = address < 0x4000 ? address : uint64_t(bank) * 0x4000 + (address - 0x4000);
    return ctx && ctx->rom && at < ctx->rom_size ? ctx->rom[at] : 0xFF;
}

uint16_t rom16(const GBContext* ctx, unsigned bank, unsigned address) {
    return uint16_t(rom8(ctx, bank, address) | rom8(ctx, bank, address + 1) << 8);
}

bool load_call(const GBContext* ctx, unsigned bank, unsigned address, VelloraLoad* out) {
    if (rom8(ctx, bank, address) != 0xCD || rom16(ctx, bank, address + 1) != 0x0803) return false;
    const unsigned args = address + 3;
    const uint16_t source = rom16(ctx, bank, args);
    if (rom16(ctx, bank, args + 3) != 0x8000 || rom16(ctx, bank, args + 6) != 0x1800) return false;
    if (source < 0x4000 || source > 0x7FFF) return false;
    if (out) *out = VelloraLoad{rom8(ctx, bank, args + 2), source, rom8(ctx, bank, args + 5)};
    return true;
}

unsigned lzss(const GBContext* ctx, unsigned bank, unsigned address, uint8_t out[kTileImageSize]) {
    uint8_t ring[4096];
    for (uint8_t& b : ring) b = 0x20;
    unsigned r = 4078, n = 0;
    // Addresses past 0x7FFF read on into the next bank's bytes (rom8 maps
    // them linearly), as the game's banked reads do.
    auto next = [&]() { return rom8(ctx, bank, address++); };
    while (n < kTileImageSize) {
        const uint8_t flags = next();
        for (int bit = 0; bit < 8 && n < kTileImageSize; ++bit) {
            if (flags & (1u << bit)) {
                const uint8_t c = next();
                out[n++] = c;
                ring[r] = c;
                r = (r + 1) & 0xFFF;
            } else {
                const uint8_t lo = next(), hi = next();
                const unsigned position = lo | ((hi & 0xF0u) << 4);
                const unsigned length = (hi & 0x0Fu) + 3;
                for (unsigned i = 0; i < length && n < kTileImageSize; ++i) {
                    const uint8_t c = ring[(position + i) & 0xFFF];
                    out[n++] = c;
                    ring[r] = c;
                    r = (r + 1) & 0xFFF;
                }
            }
        }
    }
    return address;
}
