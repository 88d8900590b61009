// A synthetic world for the expanded view's tests: a world map in bank 2 at
// 0x4000 (map high byte 0x40), sectors in bank 3, metatiles in bank 4 (HRAM
// 0xFFDF = 4). Metatile t (0..1023) lies at 0x4000 + 16·t and holds tiles
// 4t..4t+3 (low 8 bits) with attributes t & 0x0F.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>

#include "fixture.h"

namespace viewfix {

constexpr uint8_t kMapBank = 2, kSectorBank = 3, kMetaBank = 4;

// Sector layouts are numbered 0..31 and placed at 0x4000 + 512·n of bank 3.
inline uint16_t sector_address(int layout) { return uint16_t(0x4000 + 512 * layout); }

inline void set_sector(gamefix::Image& im, int c, int r, int layout) {
    const uint16_t s = sector_address(layout);
    im.place(kMapBank, uint16_t(0x4000 + 64 * r + 2 * c), {uint8_t(s >> 8), kSectorBank});
}

// Fills layout `layout` with metatile `meta(row, column)` at each of its
// 16 by 16 places.
inline void fill_layout(gamefix::Image& im, int layout, const std::function<int(int, int)>& meta) {
    for (int rr = 0; rr < 16; ++rr)
        for (int cc = 0; cc < 16; ++cc) {
            const uint16_t m = uint16_t(0x4000 + 16 * (meta(rr, cc) & 1023));
            im.place(kSectorBank, uint16_t(sector_address(layout) + 32 * rr + 2 * cc), {uint8_t(m & 0xF0), uint8_t(m >> 8)});
        }
}

inline void fill_metatiles(gamefix::Image& im) {
    for (int t = 0; t < 1024; ++t) {
        const uint8_t b = uint8_t(4 * t), a = uint8_t(t & 0x0F);
        im.place(kMetaBank, uint16_t(0x4000 + 16 * t), {b, uint8_t(b + 1), uint8_t(b + 2), uint8_t(b + 3), a, a, a, a});
    }
}

// Work RAM with that map, the game's room limits and no town.
inline void set_limits(uint8_t* wram, int left, int top, int right, int bottom) {
    auto w16 = [wram](uint16_t a, int v) {
        wram[a - 0xC000] = uint8_t(v);
        wram[a - 0xC000 + 1] = uint8_t(v >> 8);
    };
    w16(0xC9DB, left);
    w16(0xC9DD, right - 160);
    w16(0xC9DF, top);
    w16(0xC9E1, bottom - 144);
}

inline void set_map(uint8_t* wram, uint8_t hi = 0x40, uint8_t bank = kMapBank) {
    wram[0x09F9] = hi;
    wram[0x09FA] = bank;
}

}  // namespace viewfix
