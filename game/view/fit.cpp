// Installing the expanded view, handing it the stored size, and the fit of
// each presented frame: the band's scale, the room zoom and its ease, and
// the picture size that follows from them.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/options.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "runtime/ppu.h"
#include "runtime/custom_frame.h"

namespace view {
namespace {

ViewFrame s_frame;
ViewFit s_fit;

uint16_t word_of(const uint8_t* wram, uint16_t address) {
    const uint8_t* w = wram + (address - 0xC000);
    return uint16_t(w[0] | w[1] << 8);
}

// Saturates before the conversion, so a tiny zoom cannot overflow the int.
int trunc_int(double v) {
    if (!(v == v)) return 0;
    return int(std::clamp(std::trunc(v), -1e9, 1e9));
}

// The picture unit's current picture holds something brighter than black.
bool picture_lit(GBContext* ctx) {
    if (!ctx || !ctx->ppu) return false;
    const uint32_t* px = ppu_get_framebuffer(ctx->ppu);
    for (size_t i = 0; i < GB_PPU_PIXELS; ++i)
        if (px[i] & 0xF8F8F8) return true;
    return false;
}

}  // namespace

void request_size_from_options(GBContext* ctx) {
    gb_custom_request(ctx, vellora_view_adaptive() ? -1 : vellora_view_width(), vellora_view_height(),
                      vellora_native_scaling(), vellora_native_scale());
}

ViewFrame& frame() { return s_frame; }
ViewFit& fit_state() { return s_fit; }

void reset_fit() {
    s_fit.fit_play = 0;
    s_fit.fit_rows = 0;
    s_fit.zoom_snap = 1;
}

uint16_t room_word(const uint8_t* wram) { return word_of(wram, 0xC9F8); }
uint8_t room_bank(const uint8_t* wram) { return wram[0x09FA]; }

int town_room(const uint8_t* wram) {
    if (!wram) return 0;
    return wram[0x09F9] == 0x67 && wram[0x09FA] == 0x9B && int16_t(word_of(wram, 0xC9DB)) == 0 &&
           int16_t(word_of(wram, 0xC9DD)) == 480 && word_of(wram, 0xC9DF) == word_of(wram, 0xC9E1);
}

int window_strip(const ViewFrame& f) {
    const bool on = f.lcdc & 0x20;
    return on && f.window_x == 0 && f.window_y > 0 && f.window_y < 144 ? 144 - f.window_y : 0;
}

void picture_size(double zoom, double base_scale, double shown_width, double shown_height, int w0, int h0,
                  int window_height, int band, int least_height, int* out_width, int* out_height) {
    const ViewFit& state = s_fit;
    const bool ui_fit = vellora_ui_fit();
    double content_width, content_height;
    if (zoom > base_scale + 1e-9) {
        content_width = shown_width / zoom;
        content_height = shown_height / zoom;
    } else {
        content_width = w0 * base_scale / zoom;
        content_height = h0 * base_scale / zoom;
    }
    int width = trunc_int(content_width + 1e-6);
    width = std::clamp(width, 160, ui_fit ? 8192 : std::max(160, w0));
    if (ui_fit && state.fit_rows > 0) {
        const double rows = state.fit_rows + std::ceil(band * state.ui_screen_scale / zoom - 1e-6);
        if (content_height < rows) content_height = std::min(rows, std::trunc(window_height / zoom + 1e-6));
    }
    int height = trunc_int(content_height + 1e-6);
    height = std::max(height, least_height);
    height = std::min(height, ui_fit ? 8192 : h0);
    if (out_width) *out_width = width;
    if (out_height) *out_height = height;
}

namespace {

// The step of a fit: nothing to do, compute the zoom for the room the
// camera is in, reuse the one found for this room, or keep the zoom in force.
enum class FitStep { none, compute, reuse, output };
struct BandPlan {
    int band = 0;          // rows of the bottom band the picture keeps clear
    int room_band = 0;     // of them, rows the room's own fit leaves out
    int band_drawn = 0;    // rows the band is drawn over
    int least_height = 144;
    FitStep step = FitStep::compute;
};

// What the game shows (its window layer, a town's panel, the display's
// switch) decides the band and the step; the zoom already in force is kept
// only while there is one.
BandPlan plan_band(const GBContext* ctx, const ViewFrame& seen, const ViewFit& state, bool town, uint16_t key_word,
                   uint8_t key_bank) {
    BandPlan p;
    const bool display = ctx && ctx->ppu && (ctx->ppu->lcdc & 0x80);
    const bool window_on = seen.lcdc & 0x20;
    const int strip = window_strip(seen);
    bool keep = false;
    auto status_rows = [&]() {
        if (seen.window_y <= 127) return seen.status_lines;
        return seen.window_y - 128 <= 15 && seen.window_x == 0 ? 144 - seen.window_y : 0;
    };
    if (!seen.ready) {
        p.band = !window_on || seen.window_x > 159 ? 0 : status_rows();
        keep = true;
    } else if (!town) {
        if (!window_on || seen.window_x > 159) {
            p.band = 0;
            keep = !display;
        } else {
            const int rows = status_rows();
            if ((seen.window_y > 127 || strip != 0) && display) {
                p.room_band = p.band_drawn = rows;
                p.band = std::max(strip, rows);
                p.step = seen.window_y <= 127 && state.fit_play > 0 && state.zoom_snap == 0 &&
                                 state.zoom_room_word == key_word && state.zoom_room_bank == key_bank
                             ? FitStep::reuse
                             : FitStep::compute;
            } else {
                p.band = rows;
                keep = true;
            }
        }
    } else {
        const bool shown = window_on && seen.window_x <= 159 ? (seen.window_y > 127 || strip != 0) && display : display;
        if (shown) {
            p.room_band = 0;
            p.band_drawn = 40;
            p.band = std::max(strip, 40);
            p.step = FitStep::compute;
        } else {
            p.band = 40;
            p.least_height = 1;
            keep = true;
        }
    }
    if (keep) p.step = state.zoom <= 0 ? FitStep::none : FitStep::output;
    return p;
}

// Inside one room the zoom eases to the new target; a new room (or a
// picture not lit yet) takes it at once. The zoom for this frame.
double eased_zoom(ViewFit& state, GBContext* ctx, double target, uint16_t key_word, uint8_t key_bank) {
    double next;
    const uint64_t now = ctx ? ctx->frame_count : 0;
    if (state.zoom > 0 && state.zoom_snap == 0 && state.zoom_room_word == key_word && state.zoom_room_bank == key_bank &&
        picture_lit(ctx)) {
        if (state.zoom_to != target) {
            state.zoom_from = state.zoom;
            state.zoom_frame = now;
            state.zoom_to = target;
            next = state.zoom_from;
        } else {
            const double frames = double(now - state.zoom_frame);
            if (frames > 15) {
                next = state.zoom_to;
            } else {
                const double eased = (3 - 2 * frames / 16) * (frames / 16) * (frames / 16);
                next = state.zoom_from * std::pow(state.zoom_to / state.zoom_from, eased);
            }
        }
    } else {
        next = state.zoom_from = state.zoom_to = target;
    }
    state.zoom_room_word = key_word;
    state.zoom_room_bank = key_bank;
    state.zoom_snap = 0;
    return next;
}

}  // namespace

void fit(GBContext* ctx, int window_width, int window_height, int integer, int* width, int* height, double* zoom_out) {
    ViewFit& state = s_fit;
    const ViewFrame& seen = s_frame;
    // The options; no area, no fit.
    const int room_zoom = vellora_room_zoom();
    const bool ui_fit = vellora_ui_fit();
    state.ease_width = state.ease_height = 0;
    const int w0 = width ? *width : 0, h0 = height ? *height : 0;
    // A window (or a frame) with no area has no scale: no zoom, and the
    // band's scale stays as it was rather than becoming a division by 0.
    if (window_width <= 0 || window_height <= 0 || w0 <= 0 || h0 <= 0) {
        state.zoom = state.zoom_target = 0;
        return;
    }
    // The scales at which the picture and the game's screen fill the window.
    double base_scale = std::min(double(window_height) / h0, double(window_width) / w0);
    double band_scale = std::min(window_height / 144.0, window_width / 160.0);
    const double shown_width = w0 * base_scale, shown_height = h0 * base_scale;
    double screen_zoom = std::min(shown_height / 144, shown_width / 160);
    // Integer scaling rounds them down.
    double view_width = shown_width, view_height = shown_height;
    if (integer) {
        base_scale = base_scale < 1 ? 1 : std::floor(base_scale);
        band_scale = std::floor(band_scale);
        screen_zoom = std::floor(screen_zoom);
        view_width = w0 * base_scale;
        view_height = h0 * base_scale;
    }
    // The band's scale as the options choose it.
    const int ui_scale = vellora_ui_scale();
    if (ui_scale != 0)
        band_scale = ui_scale * base_scale;
    else if (gb_custom_frame(ctx)->native_scaling == -2)
        band_scale = base_scale;
    else if (gb_custom_frame(ctx)->native_scaling == 4)
        band_scale = std::min(double(gb_custom_frame(ctx)->native_scale), band_scale);
    // No larger than a 160 x 40 band fits in the view.
    const double band_limit = std::min(view_height / 40, view_width / 160);
    if (band_scale > band_limit) band_scale = integer && band_limit >= 1 ? std::floor(band_limit) : band_limit;
    // The band's scale kept; without a zoom or in a window smaller than the screen, no more.
    state.ui_screen_scale = band_scale;
    state.ui_rows = band_scale / base_scale;
    if ((room_zoom == 0 && !ui_fit) || shown_width < 160 || shown_height < 144) {
        state.zoom = state.zoom_target = 0;
        return;
    }
    // The band's rows and the next step, by what the game shows.
    const bool town = seen.ready && town_room(seen.wram);
    const uint16_t key_word = room_word(seen.wram);
    const uint8_t key_bank = room_bank(seen.wram);
    const BandPlan plan = plan_band(ctx, seen, state, town, key_word, key_bank);
    if (plan.step == FitStep::none) return;
    const int band = plan.band, band_drawn = plan.band_drawn;
    int room_band = plan.room_band, least_height = plan.least_height;
    enum { Compute, Reuse, Output } step = plan.step == FitStep::compute ? Compute
                                           : plan.step == FitStep::reuse ? Reuse
                                                                         : Output;
    double target = 0;
    if (step == Compute) {
        // The zoom that shows the room the camera is in.
        ViewRoom room{};
        room_at(&room, ctx, seen.wram, seen.camera_x, seen.camera_y, room_band, 0);
        if (ui_fit) room_band -= room_under(ctx, room.left, room.right, room.bottom, room.band_rows, room_band);
        const int room_height = room.bottom - room.top;
        const int room_rows = room_height - room_band;
        const int rows_wanted = room_height <= 143 && !town ? 144 - room_band : room_rows;
        const double band_drawn_px = band_drawn * band_scale;
        const double free_height = shown_height - band_drawn_px;
        const int room_width = std::max(160, room.right - room.left);
        const double zoom_across = shown_width / room_width;
        const double zoom_down = free_height / (ui_fit ? rows_wanted + 1 : rows_wanted);
        double room_fit = base_scale;
        bool zoomed = false;
        if (room_zoom == 2) {
            const bool tall_enough = h0 >= rows_wanted + band_drawn_px / base_scale;
            if (w0 >= room_width) {
                room_fit = tall_enough ? std::min(zoom_down, zoom_across) : zoom_across;
                zoomed = true;
            } else if (tall_enough) {
                room_fit = zoom_down;
                zoomed = true;
            }
        } else if (room_zoom == 1) {
            room_fit = std::max(zoom_across, zoom_down) + (integer ? 0.5 : 0);
            zoomed = true;
        }
        if (zoomed && !std::isfinite(room_fit)) zoomed = false;
        if (!zoomed)
            room_fit = base_scale;
        else if (integer)
            room_fit = std::floor(room_fit);
        if (ui_fit) {
            double inner = std::min(shown_width / 160, free_height / (145 - room_band));
            if (integer) inner = std::floor(inner);
            screen_zoom = std::min(screen_zoom, inner);
        }
        if (town) {
            screen_zoom = std::min(shown_width / 160, free_height / 104);
            if (integer) screen_zoom = std::floor(screen_zoom);
        }
        target = std::max(std::min(screen_zoom, room_fit), base_scale);
        state.fit_play = target;
        // The world rows that zoom shows above the band.
        state.fit_rows = target <= base_scale ? h0 - band_drawn
                                 : trunc_int(shown_height / target + 1e-6) -
                                       int(std::clamp(std::ceil(band_drawn_px / target - 1e-6), -1e9, 1e9));
        state.fit_rows = std::min(state.fit_rows, room_rows);
        step = Reuse;
    } else if (step == Reuse) {
        target = state.fit_play;
    }
    if (step == Reuse) {
        // The band fitted under those rows: a zoom small enough to keep them all.
        state.zoom_target = target;
        if (state.fit_rows > 0 && ui_fit) {
            const double band_px = band * band_scale;
            const double over =
                state.fit_rows + std::ceil(band_px / target - 1e-6) - std::trunc(window_height / target + 1e-6);
            if (integer && over > 8) {
                double zoom = std::floor((window_height - band_px) / state.fit_rows + 1e-9);
                while (zoom > 1 &&
                       std::trunc(window_height / zoom + 1e-6) - std::ceil(band_px / zoom - 1e-6) < state.fit_rows)
                    zoom -= 1;
                zoom = std::max(1.0, zoom);
                if (target > zoom) target = state.zoom_target = zoom;
            } else if (!integer && over > 0) {
                const double zoom = (window_height - band_px) / (state.fit_rows + 1);
                if (target > zoom) target = state.zoom_target = zoom;
            }
        }
        state.zoom = eased_zoom(state, ctx, target, key_word, key_bank);
        least_height = town ? 1 : 144;
    }
    // The picture size at the zoom in effect (and at the target while easing out).
    if (state.zoom_to < state.zoom)
        picture_size(state.zoom_to, base_scale, shown_width, shown_height, w0, h0, window_height, band, least_height,
                     &state.ease_width, &state.ease_height);
    int picture_width = w0, picture_height = h0;
    picture_size(state.zoom, base_scale, shown_width, shown_height, w0, h0, window_height, band, least_height,
                 &picture_width, &picture_height);
    if (picture_width != w0 || picture_height != h0 || std::fabs(state.zoom - base_scale) >= 1e-9) {
        state.ui_rows = state.ui_screen_scale / state.zoom;
        *width = picture_width;
        *height = picture_height;
        if (zoom_out) *zoom_out = state.zoom;
    }
}

}  // namespace view

namespace {
// The context the view was installed for.
GBContext* s_ctx = nullptr;
}  // namespace

extern "C" {

GBCustomHooks vellora_view_init(GBContext* ctx) {
    s_ctx = ctx;
    // The plain size requested, and nothing to install.
    gb_custom_request(ctx, 0, 144, -2, 1);
    // Only when the option asks for the view.
    if (!vellora_expanded_view()) return GBCustomHooks{};
    view::reset_view(ctx);
    vellora_set_view_size_listener(vellora_view_apply_size);
    // The stored size.
    view::request_size_from_options(ctx);
    // What was chosen, in the log.
    if (vellora_view_adaptive())
        std::fprintf(stderr, "[VELLORA VIEW] Expanded view: adaptive, at least %d tall\n", vellora_view_height());
    else
        std::fprintf(stderr, "[VELLORA VIEW] Expanded view: %dx%d\n", vellora_view_width(), vellora_view_height());
    return GBCustomHooks{.render = view::render,
                         .fit = view::fit,
                         .snapshot = view::snapshot,
                         .frame_end = view::frame_end,
                         .reset = view::reset_view,
                         .read_tap = view::read_tap,
                         .read_override = view::read_override};
}

int vellora_view_installed(const GBContext* ctx) { return ctx && ctx->hooks.custom_render == view::render ? 1 : 0; }

void vellora_view_apply_size(void) {
    if (vellora_view_installed(s_ctx)) view::request_size_from_options(s_ctx);
}

int vellora_view_bottom_rows(GBContext* ctx, int live) {
    if (!live) return view::shown_band();
    if (!ctx || !ctx->ppu) return 0;
    const GBPpu* p = ctx->ppu;
    if ((p->lcdc & 0xA0) != 0xA0 || p->wx > 166) return 0;
    return p->wy < 144 ? 144 - p->wy : 0;
}

int vellora_view_town(GBContext* ctx) {
    if (!ctx || !ctx->wram) return 0;
    return view::town_room(ctx->wram);
}

}  // extern "C"
