// The buttons HUD and the clock read their graphics from the ROM image the
// way the game loads them: a call of its loader with inline arguments and
// LZSS-compressed tiles. What is built here so far: the banked ROM reads,
// the loader-call decoding and the decompressor.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

// Banked ROM byte, free of side effects: below 0x4000 the offset is the
// address, else bank * 0x4000 + (address - 0x4000); outside the image 0xFF.
uint8_t rom8(const GBContext* ctx, unsigned bank, unsigned address);
uint16_t rom16(const GBContext* ctx, unsigned bank, unsigned address);

// The game's graphics load at bank:address: CALL 0x0803 with its inline
// arguments (source, source bank, destination 0x8000, VRAM bank, length
// 0x1800). True with the source and VRAM bank when it matches.
struct VelloraLoad {
    uint8_t source_bank;
    uint16_t source;
    uint8_t vram_bank;
};
bool load_call(const GBContext* ctx, unsigned bank, unsigned address, VelloraLoad* out);

// Okumura's LZSS (4,096-byte ring of spaces, first write at 4078, flag bits
// least significant first, 1 = literal). Writes exactly 6,144 bytes to `out`,
// stopping in the middle of a match if need be, and returns the address
// after the last byte read (past 0x7FFF when the stream ran into the next
// bank; rom8 reads such addresses on in the image).
constexpr int kTileImageSize = 6144;
unsigned lzss(const GBContext* ctx, unsigned bank, unsigned address, uint8_t out[kTileImageSize]);
