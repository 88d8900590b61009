// Synthetic pieces of the game's image: the Dance Menu's graphics, the
// status bar's numerals and two of the world's areas.
#include "images.h"

#include "game/hud.h"
#include "tests/game/hud_pieces.h"

namespace gamefix {

namespace {

// Bytes into `im` as the shared pieces place them.
auto into(Image& im) {
    return [&im](uint8_t bank, uint16_t address, const std::vector<uint8_t>& bytes) { im.place(bank, address, bytes); };
}

void le16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

}  // namespace

void place_dance_menu(Image& im, bool broken_call) { hud_pieces::dance_menu(into(im), broken_call ? 0x10 : 0x18); }

void place_clock_font(Image& im, uint8_t bank) { hud_pieces::numerals(into(im), bank); }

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
