// Banked reads of the ROM image for the game layer, free of side effects:
// they never touch the mapper, so the layer can look at any bank while the
// game runs.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

// Image offset of bank:address: below 0x4000 the address, else
// bank * 0x4000 + (address - 0x4000). Addresses past 0x7FFF run on into the
// next bank's bytes, as the game's own banked reads do when a stream crosses
// the end of its window.
uint64_t rom_offset(unsigned bank, unsigned address);
// The byte at bank:address; 0xFF outside the image.
uint8_t rom8(const GBContext* ctx, unsigned bank, unsigned address);
// Little-endian word; its high byte may be the next bank's first.
uint16_t rom16(const GBContext* ctx, unsigned bank, unsigned address);

// Reads that stop at the end of the switchable window, for data the game
// never lets cross it: 0xFF above 0x7FFF, and 0xFFFF for a word there (a word
// at 0x7FFF has 0xFF as its high byte).
uint8_t rom8_window(const GBContext* ctx, unsigned bank, unsigned address);
uint16_t rom16_window(const GBContext* ctx, unsigned bank, unsigned address);
// The byte at bank:address of the switchable window (0x4000-0x7FFF), or -1
// outside the window or the image: for a reader that must tell a byte that
// is not there from 0xFF.
int rom8_switchable(const GBContext* ctx, unsigned bank, unsigned address);
