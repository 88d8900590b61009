// What the expanded view captures of each frame the game builds: the objects
// it draws (sprite descriptors it decodes), the background tiles of its
// objects' tile-map records, the graphics objects load from ROM, and the
// camera words, latched at the game's frame commit and copied at line 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gb_context.h"

namespace view {

// One object the game draws.
struct ViewSprite {
    int32_t x, y;        // world position
    int32_t bank;        // ROM bank of the descriptor
    int32_t descriptor;  // guest address of the sprite descriptor
    int32_t graphics;    // guest address of its tile graphics, same bank
};
static_assert(sizeof(ViewSprite) == 20, "a captured sprite is 20 bytes");

// One background tile of an object's tile-map record.
struct ViewTile {
    int32_t column, row;  // world tile position
    uint8_t tile;         // 0xFF when unreadable
    uint8_t attributes;   // 0xFF when unreadable
    uint8_t reserved[2];
    uint32_t rom_offset;  // image offset of its 16 bytes when its object loads its own graphics, else 0
};
static_assert(sizeof(ViewTile) == 16, "a captured tile is 16 bytes");

// The last graphics load of an object that loads its own graphics.
struct ViewLoad {
    int32_t rom_offset;   // first tile's image offset; 0 = no record
    uint16_t vram_offset; // from 0x8000, 0x2000 added for bank 1
    uint16_t length;      // bytes
    uint16_t graphics;    // the object's graphics word at the load
    uint8_t graphics_bank;
    uint8_t reserved;
};
static_assert(sizeof(ViewLoad) == 12, "a load record is 12 bytes");

constexpr int kSpriteCapacity = 256;
constexpr int kTileCapacity = 16384;
constexpr int kLoadSlots = 157;

struct SpriteList {
    ViewSprite records[kSpriteCapacity];
    uint32_t count;
};
struct TileList {
    ViewTile records[kTileCapacity];
    uint32_t count;
};

// The lists, for the renderer and the tests.
SpriteList& pending(int page);  // 0 for shadow OAM page 0xD7, 1 for 0xD8
SpriteList& latched();
SpriteList& visible();
TileList& bg_pending();
TileList& bg_latched();
TileList& bg_visible();
ViewLoad& load_record(int index);

struct CameraWords {
    int16_t built_dx, built_dy;
    int committed;
    uint16_t committed_x, committed_y;
    int16_t committed_dx, committed_dy;
    uint8_t commit_ly;
};
CameraWords& camera_words();

struct CaptureCounts {
    uint32_t background_checked, background_matched, oam_checked, oam_matched, map_checked, map_matched;
    int cut_x, cut_y;
};
CaptureCounts& capture_counts();

// Side-effect-free guest byte as the game sees it (0xFF for video RAM,
// cartridge RAM, OAM, I/O and beyond the image).
uint8_t memory8(GBContext* ctx, uint16_t address);

// Empties the lists and counters and reloads the camera words (part of the
// view's reset).
void reset_capture(GBContext* ctx);

// 1 when the object at slot address `slot` loads its own graphics from ROM.
int loads_own_graphics(GBContext* ctx, uint16_t slot);

}  // namespace view
