// How the expanded view's units call each other: the frame the capture
// takes at line 0, the fit state, the hooks the installation puts in the
// runtime, and the room bounds. Main thread (presentation) and emulation
// thread are one thread here.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/rom_read.h"
#include "runtime/gb_context.h"

namespace view {

// What the capture copies at line 0 of a displayed frame, as the renderer
// and the fit read it.
struct ViewFrame {
    uint8_t wram[4096];  // guest 0xC000..0xCFFF
    uint8_t hram[127];   // 0xFF80..0xFFFE
    uint8_t vram[16384];
    uint8_t line0_bg_palette[64], line0_obj_palette[64];
    uint8_t bg_palette[64], obj_palette[64];
    uint8_t lcdc;
    int window_x;  // WX - 7
    int window_y;  // WY
    int line0_scx, line0_scy;
    int camera_x, camera_y;
    int scroll_x, scroll_y;
    int status_lines;
    int ready;
    int widened;
    uint16_t widened_room_word;
    uint8_t widened_room_bank;
};
ViewFrame& frame();

// The fit's state, kept for the process.
struct ViewFit {
    double ui_screen_scale;  // window pixels per pixel of the bottom band
    double ui_rows;          // the band's scale relative to the view's
    double fit_play;         // room zoom of the last full computation (0 = none)
    int fit_rows;            // world rows visible above the band at that zoom
    double zoom;             // in effect (0 = no room zoom)
    double zoom_target;
    double zoom_from, zoom_to;
    uint64_t zoom_frame;
    uint16_t zoom_room_word;
    uint8_t zoom_room_bank;
    int zoom_snap;  // take the next zoom without easing
    int ease_width, ease_height;
};
ViewFit& fit_state();
// What a restart or a loaded state does to the fit: no zoom remembered, the
// next one taken at once.
void reset_fit();
// The requested frame size and the native scaling, from the options.
void request_size_from_options(GBContext* ctx);

// The room key of a work RAM image (0xC000-based): the word at 0xC9F8 and
// the map bank at 0xC9FA.
uint16_t room_word(const uint8_t* wram);
uint8_t room_bank(const uint8_t* wram);
// The travelling-town test on a work RAM image.
int town_room(const uint8_t* wram);
// Rows of a captured frame's window strip: 144 - WY for a window at WX 7
// with 0 < WY < 144, else 0.
int window_strip(const ViewFrame& f);

void fit(GBContext* ctx, int window_width, int window_height, int integer, int* width, int* height,
         double* zoom);
void picture_size(double zoom, double base_scale, double view_on_screen_width, double view_on_screen_height,
                  int width, int height, int window_height, int band, int least_height, int* out_width,
                  int* out_height);

// ---- Hooks installed in the runtime ----
int render(GBContext* ctx, uint32_t* frame, int frame_width, const uint32_t* picture);
void snapshot(GBContext* ctx);
void frame_end(GBContext* ctx);
void reset_view(GBContext* ctx);
// The view's read tap and override run the lists of game/reads.cpp.
void read_tap(GBContext* ctx, uint16_t address);
uint8_t read_override(GBContext* ctx, uint16_t address, uint8_t value);
// The band the renderer last drew, in rows, and its rows beyond those the
// room already covers.
int shown_band();
int ui_extra_rows();
// The renderer's part of the view's reset: the next room without easing.
void reset_render();
// The background colour index at picture pixel (x, y) of the last frame
// drawn: colour index + 4 * palette, 0x100 for background priority; -1
// where the cell has no tile source.
int background_at(int x, int y);
// The room rectangle the renderer last showed {left, top, right, bottom}.
void shown_room(int out[4]);
// Bytes held by the renderer's work buffers.
size_t render_buffer_bytes();
// The renderer takes the next room without easing (a camera cut).
void snap_room();
// The world capture's sites of the read tap.
void capture_read_tap(GBContext* ctx, uint16_t address);
// The simulation widening's sites of the read tap.
void widen_read_tap(GBContext* ctx, uint16_t address);

// ---- Game data (banked reads: game/rom_read.h) ----
// Palette RAM entry `index` of palette `palette` (64 bytes: 8 palettes of
// 4 RGB555 colours) as opaque ARGB.
uint32_t color(const uint8_t* palettes, int palette, int index);

// ---- Room bounds ----
struct ViewRoom {
    int32_t left, top, right, bottom;  // world pixels, right and bottom exclusive
    int32_t has_mask;
    uint32_t sector_mask[32];
    int32_t band_rows;
};
void room_at(ViewRoom* room, GBContext* ctx, const uint8_t* wram, int camera_x, int camera_y, int covered_rows,
             int want_mask);
int room_under(GBContext* ctx, int left, int right, int bottom, int band_rows, int covered_rows);
// The tile and attributes at a world pixel, from the captured work RAM and
// HRAM and the world map in ROM; 0 when unreadable.
int world_tile(GBContext* ctx, int x, int y, uint8_t* tile, uint8_t* attributes);
// Forgets the region cache (tests: another image under the same map key).
void reset_room_cache();
// room_at for the live work RAM and camera.
void live_room(ViewRoom* room, GBContext* ctx);
// The world position of the view's top-left corner.
void view_origin(const ViewRoom& room, int camera_x, int camera_y, int view_width, int view_height, int* x, int* y);
// 1 when every metatile entry of the region's sectors along the line equals
// the first one met (`first`, -1 = none yet, kept across calls).
int uniform_line(const GBContext* ctx, const uint8_t* regions, unsigned hi, unsigned bank, int region, int x, int y,
                 int dx, int dy, int count, int* first);

}  // namespace view
