// How the expanded view's units call each other: the frame the capture
// takes at line 0, the fit state, the hooks the installation puts in the
// runtime, and the room bounds. Main thread (presentation) and emulation
// thread are one thread here.
#pragma once

#include <cstdint>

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
void request_size_from_options();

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
void read_tap(GBContext* ctx, uint16_t address);
uint8_t read_override(GBContext* ctx, uint16_t address, uint8_t value);
// The band the renderer last drew, in rows.
int shown_band();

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

}  // namespace view
