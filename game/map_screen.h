// The map screen: the world as a grid of 256 x 256-pixel cells laid out by a
// fixed table of the game's areas, explored as the camera shows them, with
// landmarks from the rooms' object lists, the heroine, the travelling town
// and the day-and-night clock. Its explored bits live in the WRAM extension
// (so they travel in snapshots and state files) and, per save file, in
// cartridge RAM the game itself leaves unused.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

// The explored map: 1,536 bytes, little-endian. Magic "SMAP", the layout's
// hash and bit count, then the explored bits (bit i at byte 8 + i / 8).
struct VelloraMapRecord {
    char magic[4];
    uint8_t hash[2];
    uint8_t bits[2];
    uint8_t explored[1528];
};
static_assert(sizeof(VelloraMapRecord) == 1536, "the map record is 1,536 bytes");

// The most explored bits a record holds.
constexpr int kMapMaxBits = 1528 * 8;

extern "C" {

// Closes the map and forgets the view (installation).
void vellora_map_init(GBContext* ctx);
// Opens or closes the map; returns the new state. Opening needs the `map`
// option and a heroine located at least once.
int vellora_map_toggle(GBContext* ctx);
int vellora_map_is_open(void);
// The game action that toggles the map.
int vellora_map_action(void);
// The pad while the map is open, in the platform's order (bit 0 Right,
// 1 Left, 2 Up, 3 Down, 4 A, 5 B, 6 Select, 7 Start).
void vellora_map_input(GBContext* ctx, int buttons);
// Marks the cells under the camera explored; every game frame.
void vellora_map_frame(GBContext* ctx);
// 1 with the map drawn into the ARGB picture.
int vellora_map_draw(GBContext* ctx, uint32_t* pixels, int width, int height);

// The game's day clock (WRAM 0xC3E9, 0xC3D5): night or day, the seconds to
// the next nightfall or daybreak rounded up, and whether time stands still.
// 0 without work RAM.
int vellora_map_clock(GBContext* ctx, int* night, int* seconds, int* frozen);

void vellora_map_counts(GBContext* ctx, int* areas, int* cells, int* explored, int* markers);
// The debug view: `whole` (-1 back to the options, 0 explored only, 1 all,
// fireflies by day too), the zoom, and a page with its centre (a negative
// page centres on the heroine).
void vellora_map_debug_view(GBContext* ctx, int zoom, int page, int x, int y, int whole);
// 1 when the JSON description of the areas and markers was written.
int vellora_map_describe(GBContext* ctx, const char* path);

// The record in the WRAM extension, or null without a whole one.
uint8_t* vellora_map_memory(GBContext* ctx);
// Save-file hooks (the game's own save code, file number at WRAM 0xCD1D).
void vellora_map_file_saved(GBContext* ctx);
void vellora_map_file_loaded(GBContext* ctx, int keep);
void vellora_map_file_erased(GBContext* ctx);
void vellora_map_state_file_loaded(GBContext* ctx);
// The immediate for the town's nightly move (CP 0x06 at 0x12:0x4260).
uint8_t vellora_map_marrowcart_roll(GBContext* ctx, uint8_t immediate);

}  // extern "C"

// Forgets the loaded areas and markers and the view (tests: a new image).
void vellora_map_forget(void);
// The terrain byte at an area's point, or -1 (tests, the debug view).
int vellora_map_collision(GBContext* ctx, int area, int x, int y);
