// Synthetic pieces of the game's image that the HUD, the clock and the map
// screen read, placed into a fixture image.
#pragma once

#include <cstdint>
#include <vector>

#include "fixture.h"

namespace gamefix {

// ---- HUD and clock ----

// The game's Dance Menu as the HUD finds it: two loader calls at
// 5:0x6547/0x6552, the first tile image in bank 0x11 followed by two colour
// sets and a 20 x 18 tile map whose icon cells show a 4 x 4 block of colour 3
// on the menu's background (colour 1 of palette 2). The dance table teaches
// the climber, charger, crawler, flier and the heal (gloomkin not learned).
void place_dance_menu(Image& im, bool broken_call = false);

// The status bar's numerals behind a loader call at 4:0x4DFB, their tiles
// in `bank`: every glyph a few rows of ink.
void place_clock_font(Image& im, uint8_t bank);

// ---- Map screen ----

constexpr uint8_t kTables = 0x30, kRooms = 0x31, kTiles = 0x32, kLists = 0x33;

// An area definition the way the game's code holds it: map table
// `map_high` in bank 0x30, metatiles from bank 0x32, room objects from
// 0x6000 in bank 0x30.
void area(Image& im, uint8_t bank, uint16_t at, unsigned x0, unsigned y0, unsigned w, unsigned h, uint8_t map_high);

struct Thing {
    uint16_t type;
    int x, y;
    uint8_t byte12 = 10, flag_entry = 0;
};
// A room's object list: entries of 17 bytes whose box centre is (x, y).
std::vector<uint8_t> object_list(const std::vector<Thing>& things);

// Two world areas. The first (0x15:0x4406, cells 0 and 1 of row 0, map
// table 0x50) is open ground in its first cell, with bands of water, a
// ledge and other terrain above solid rock, and only solid rock in its
// second; the second (0x23:0x4765, world cells 17, 1 and 17, 2, map table
// 0x58) is open ground. The first cell's room lists a heart (flag 0xCB20
// bit 2), a near duplicate of it, a firefly, an enemy, an entry that is no
// landmark, an unknown type and a heart outside the box. Needs a 4 MiB image.
void place_two_areas(Image& im);

}  // namespace gamefix
