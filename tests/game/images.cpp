// Synthetic pieces of the game's image: the Dance Menu's graphics, the
// status bar's numerals and two of the world's areas.
#include "images.h"

#include "game/hud.h"

namespace gamefix {

void place_dance_menu(Image& im, bool broken_call) {
    const auto call = [&](uint16_t at, uint16_t source, uint8_t vram) {
        im.place(0x05, at,
                 {0xCD, 0x03, 0x08, uint8_t(source), uint8_t(source >> 8), 0x11, 0x00, 0x80, vram, 0x00,
                  uint8_t(broken_call ? 0x10 : 0x18)});
    };
    call(0x6547, 0x4000, 0);
    call(0x6552, 0x6000, 1);
    std::vector<uint8_t> tiles(kTileImageSize, 0);
    for (int r = 0; r < 8; ++r) {
        tiles[0x1000 + 2 * r] = 0xFF;  // tile 0: all colour 1
        tiles[0x1010 + 2 * r] = 0xFF;  // tile 1: colour 3 in the middle
        tiles[0x1010 + 2 * r + 1] = r >= 2 && r <= 5 ? 0x3C : 0x00;
    }
    const std::vector<uint8_t> stream = lzss_encode(tiles);
    im.place(0x11, 0x4000, stream);
    im.place(0x11, 0x6000, lzss_encode(std::vector<uint8_t>(kTileImageSize, 0)));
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
    im.place(0x11, uint16_t(0x4000 + stream.size()), after);
    im.place(0x0E, 0x4342,
             {0x00, 0x50, 0x01, 0x00, 0, 0, 0, 0x06,  //
              0x10, 0x50, 0x02, 0x00, 0, 0, 0, 0x01,  //
              0x20, 0x50, 0x04, 0x00, 0, 0, 0, 0x02,  //
              0x30, 0x50, 0x08, 0x00, 0, 0, 0, 0x04,  //
              0x40, 0x50, 0x10, 0x00, 0, 0, 0, 0x03,  //
              0x00, 0x00});
    im.place(0x0E, 0x5000, {1, 6, 7, 0});
}

void place_clock_font(Image& im, uint8_t bank) {
    im.place(0x04, 0x4DFB, {0xCD, 0x03, 0x08, 0x00, 0x40, bank, 0x00, 0x80, 0x01, 0x00, 0x18});
    std::vector<uint8_t> tiles(kTileImageSize, 0);
    for (int g = 0; g < 11; ++g)
        for (int r = 0; r < 8; ++r) tiles[size_t(0x1300 + 16 * g + 2 * r)] = uint8_t(0x7E >> (g % 3));
    im.place(bank, 0x4000, lzss_encode(tiles));
}

namespace {

void le16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

}  // namespace

void area(Image& im, uint8_t bank, uint16_t at, unsigned x0, unsigned y0, unsigned w, unsigned h, uint8_t map_high) {
    std::vector<uint8_t> d = {0xCD, 0x40, 0x05, 0x20, 0x79, 0x03};
    le16(d, x0);
    le16(d, y0);
    le16(d, w);
    le16(d, h);
    d.insert(d.end(), {0, map_high, kTables, 0, 0, kTiles, 0, 0x60, kTables});  // from +14
    im.place(bank, at, d);
}

std::vector<uint8_t> object_list(const std::vector<Thing>& things) {
    std::vector<uint8_t> v = {uint8_t(things.size())};
    for (const Thing& t : things) {
        std::vector<uint8_t> e;
        le16(e, unsigned(t.x - 4));
        le16(e, unsigned(t.x + 4));
        le16(e, unsigned(t.y - 6));
        le16(e, unsigned(t.y + 6));
        le16(e, 0);
        le16(e, t.type);
        e.push_back(t.byte12);
        e.push_back(t.flag_entry);
        e.resize(17, 0);
        v.insert(v.end(), e.begin(), e.end());
    }
    return v;
}

void place_two_areas(Image& im) {
    area(im, 0x15, 0x4406, 0, 0, 352, 128, 0x50);
    area(im, 0x23, 0x4765, 256, 0, 96, 384, 0x58);
    // Map tables: room 0x40 at cell 0, 0x42 at cell 1; the second area's
    // 0x44 (a room's 256 metatiles take 512 bytes).
    im.place(kTables, 0x5000, {0x40, kRooms, 0x42, kRooms});
    im.place(kTables, 0x5802, {0x44, kRooms});
    im.place(kTables, 0x5842, {0x44, kRooms});
    // Metatiles of bank 0x32: 0x4000 open (0), 0x4010 solid (2), 0x4020 a
    // ledge (44), 0x4030 water (8), 0x4040 something else (0x70).
    const uint8_t terrain[5] = {0x00, 0x02, 44, 8, 0x70};
    for (int k = 0; k < 5; ++k)
        im.place(kTiles, uint16_t(0x4000 + 16 * k + 8), {terrain[k], terrain[k], terrain[k], terrain[k]});
    for (int idx = 0; idx < 256; ++idx) {
        const int row = idx >> 4;  // 16-pixel rows of the room
        const uint8_t first = row < 6 ? 0x00 : row < 8 ? 0x30 : row < 9 ? 0x20 : row < 10 ? 0x40 : 0x10;
        im.place(kRooms, uint16_t(0x4000 + 2 * idx), {first, 0x40});
        im.place(kRooms, uint16_t(0x4200 + 2 * idx), {0x10, 0x40});
        im.place(kRooms, uint16_t(0x4400 + 2 * idx), {0x00, 0x40});
    }
    // Room objects of cell (0, 0); flag tables in bank 0x11.
    im.place(kTables, 0x6000, {0x00, 0x40, kLists});
    im.place(kLists, 0x4000,
             object_list({{0x41A4, 100, 60, 10, 2},
                          {0x41A4, 110, 70, 10, 2},
                          {0x41A0, 60, 120, 10, 0},
                          {0x4064, 150, 80},
                          {0x41A4, 30, 30, 9},
                          {0x1234, 40, 40},
                          {0x41A4, 1000, 40}}));
    im.place(0x11, 0x6F03, {5, 0x04});  // the heart's flag: 0xCB20 bit 2
    im.place(0x11, 0x6F4F, {6, 0x01});  // the firefly's
}

}  // namespace gamefix
