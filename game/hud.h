// The buttons HUD and the clock read their graphics from the ROM image the
// way the game loads them: a call of its loader with inline arguments and
// LZSS-compressed tiles; the HUD picture is one button per form with the
// game's own Dance Menu icons, placed in a corner of the picture.
#pragma once

#include <cstdint>

#include "game/rom_read.h"
#include "runtime/gb_context.h"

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

// ---- Buttons HUD ----

// The largest HUD picture: six columns or rows of 27-pixel buttons, and more.
constexpr int kHudMax = 192;

// Crops a form's icon from a canvas of `size` x `size` colour bytes: the
// background reached from the edge (and a `border` of pixels) is clear, specks
// of at most 7 pixels go, and the rest's bounding box (at most 24 x 24) is
// kept as the form's icon. Clear bytes are 0xFF.
void crop_icon(int form, const uint8_t* canvas, int size, uint8_t background, int border);
// The form's icon (24-byte rows), its size in `w`, `h`; null without one.
const uint8_t* vellora_icon(int form, int* w, int* h);
// Forgets the decoded graphics, the clock's numerals too (tests: a new image).
void vellora_hud_forget(void);

extern "C" {
// 1 with the HUD picture packed to `*width` x `*height` in `pixels` (room
// for kHudMax * kHudMax), 0 when there is nothing to show.
int vellora_hud_draw(GBContext* ctx, uint32_t* pixels, int* width, int* height);
}

// ---- Placement ----

struct VelloraPlace {
    float x, y;
};
// Screen pixels per piece pixel for a size choice (0 auto, 1-8, 9 the picture's own).
float piece_scale(int size, float display_w, float display_h, float picture_scale);
// Where the HUD (corner `hud_corner`) and the clock (`clock_corner`) go in
// the picture rectangle above a bottom band of `bottom` pixels; corners 1-4
// are top left, top right, bottom left, bottom right.
void place_both(float px, float py, float pw, float ph, float bottom, int hud_corner, float hud_w, float hud_h,
                float hud_margin, int clock_corner, float clock_w, float clock_h, float clock_margin,
                VelloraPlace* hud, VelloraPlace* clock);
// Snaps a place to the picture's pixel grid, inwards from its corner.
VelloraPlace snap(float picture_x, float picture_y, float scale, int corner, VelloraPlace at);

// ---- Clock ----

constexpr int kClockW = 39, kClockH = 11;
extern "C" {
// 1 with the 39 x 11 clock picture: sun or moon, minutes and seconds to the
// next change in the status bar's numerals and colours, dimmed while time
// stands still. 0 when there is nothing to show.
int vellora_clock_draw(GBContext* ctx, uint32_t* pixels, int width, int height);
}

// ---- Presentation ----
// game_draw_hud and game_draw_hud_into_picture (entries of the game's
// table, game/hooks.h) show the map while it is open, else the HUD and the
// clock above the picture's bottom band; the former also gives the open
// map the pad.

// Forgets the map button's edge and the overlay buffers (tests).
void vellora_hud_draw_forget(void);
