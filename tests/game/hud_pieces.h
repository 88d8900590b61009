// The pieces of the game's image that the HUD reads, written through the
// caller's `place(bank, address, bytes)`. Shared by the fixture images and
// the layer-sites cartridge's writer, so both hold the same pieces.
#pragma once

#include <cstdint>
#include <vector>

#include "game/hud.h"
#include "tests/game/lzss_stream.h"

namespace hud_pieces {

// CALL 0x0803 at bank:at with the source, its bank, the destination 0x8000,
// the video RAM bank and the length (`length_high` << 8) after it.
template <class Place>
void loader_call(const Place& place, uint8_t bank, uint16_t at, uint16_t source, uint8_t source_bank, uint8_t vram,
                 uint8_t length_high = 0x18) {
    place(bank, at,
          {0xCD, 0x03, 0x08, uint8_t(source), uint8_t(source >> 8), source_bank, 0x00, 0x80, vram, 0x00, length_high});
}

// The Dance Menu behind its two loader calls at 5:0x6547 and 5:0x6552 (the
// tile image in bank 0x11, two colour sets and a 20 x 18 tile map whose icon
// cells show a 4 x 4 block of colour 3 on colour 1 of palette 2), and the
// dance table (the climber, charger, crawler, flier and the heal, 1-6-7).
template <class Place>
void dance_menu(const Place& place, uint8_t call_length_high = 0x18) {
    loader_call(place, 0x05, 0x6547, 0x4000, 0x11, 0, call_length_high);
    loader_call(place, 0x05, 0x6552, 0x6000, 0x11, 1, call_length_high);
    std::vector<uint8_t> tiles(kTileImageSize, 0);
    for (int r = 0; r < 8; ++r) {
        tiles[0x1000 + 2 * r] = 0xFF;  // tile 0: all colour 1
        tiles[0x1010 + 2 * r] = 0xFF;  // tile 1: colour 3 in the middle
        tiles[0x1010 + 2 * r + 1] = r >= 2 && r <= 5 ? 0x3C : 0x00;
    }
    const std::vector<uint8_t> stream = lzss_stream(tiles);
    place(0x11, 0x4000, stream);
    place(0x11, 0x6000, lzss_stream(std::vector<uint8_t>(kTileImageSize, 0)));
    std::vector<uint8_t> after;
    for (int set = 0; set < 2; ++set)
        for (int j = 0; j < 32; ++j) {
            const unsigned c = unsigned(j + set) | unsigned(j) << 10;
            after.push_back(uint8_t(c));
            after.push_back(uint8_t(c >> 8));
        }
    after.push_back(20);
    after.push_back(18);
    for (int row = 0; row < 18; ++row)
        for (int col = 0; col < 20; ++col) {
            const bool middle = (row == 3 || row == 6 || row == 9 || row == 12 || row == 15) && col == 1;
            after.push_back(middle ? 1 : 0);
            after.push_back(0x02);
        }
    place(0x11, uint16_t(0x4000 + stream.size()), after);
    place(0x0E, 0x4342,
          {0x00, 0x50, 0x01, 0x00, 0, 0, 0, 0x06,  //
           0x10, 0x50, 0x02, 0x00, 0, 0, 0, 0x01,  //
           0x20, 0x50, 0x04, 0x00, 0, 0, 0, 0x02,  //
           0x30, 0x50, 0x08, 0x00, 0, 0, 0, 0x04,  //
           0x40, 0x50, 0x10, 0x00, 0, 0, 0, 0x03,  //
           0x00, 0x00});
    place(0x0E, 0x5000, {1, 6, 7, 0});
}

// The status bar's numerals behind the loader call at 4:0x4DFB, their tiles
// in `bank`: every glyph a few rows of ink.
template <class Place>
void numerals(const Place& place, uint8_t bank) {
    loader_call(place, 0x04, 0x4DFB, 0x4000, bank, 1);
    std::vector<uint8_t> font(kTileImageSize, 0);
    for (int g = 0; g < 11; ++g)
        for (int r = 0; r < 8; ++r) font[size_t(0x1300 + 16 * g + 2 * r)] = uint8_t(0x7E >> (g % 3));
    place(bank, 0x4000, lzss_stream(font));
}

}  // namespace hud_pieces
