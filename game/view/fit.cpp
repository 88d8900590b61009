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
#include "runtime/wide_view.h"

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

void request_size_from_options() {
    gb_custom_requested_width = vellora_view_adaptive() ? -1 : vellora_view_width();
    gb_custom_requested_height = vellora_view_height();
    gb_custom_native_scaling = vellora_native_scaling();
    gb_custom_native_scale = vellora_native_scale();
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

void picture_size(double z, double O, double Q, double R, int w0, int h0, int H, int B, int L, int* out_width,
                  int* out_height) {
    const ViewFit& f = s_fit;
    const bool ui_fit = vellora_ui_fit();
    double cw, ch;
    if (z > O + 1e-9) {
        cw = Q / z;
        ch = R / z;
    } else {
        cw = w0 * O / z;
        ch = h0 * O / z;
    }
    int w = trunc_int(cw + 1e-6);
    w = std::clamp(w, 160, ui_fit ? 8192 : std::max(160, w0));
    if (ui_fit && f.fit_rows > 0) {
        const double r = f.fit_rows + std::ceil(B * f.ui_screen_scale / z - 1e-6);
        if (ch < r) ch = std::min(r, std::trunc(H / z + 1e-6));
    }
    int h = trunc_int(ch + 1e-6);
    h = std::max(h, L);
    h = std::min(h, ui_fit ? 8192 : h0);
    if (out_width) *out_width = w;
    if (out_height) *out_height = h;
}

void fit(GBContext* ctx, int W, int H, int I, int* width, int* height, double* zoom_out) {
    ViewFit& f = s_fit;
    const ViewFrame& c = s_frame;
    // 1.
    const int room_zoom = vellora_room_zoom();
    const bool ui_fit = vellora_ui_fit();
    f.ease_width = f.ease_height = 0;
    const int w0 = width ? *width : 0, h0 = height ? *height : 0;
    // A window (or a frame) with no area has no scale: no zoom, and the
    // band's scale stays as it was rather than becoming a division by 0.
    if (W <= 0 || H <= 0 || w0 <= 0 || h0 <= 0) {
        f.zoom = f.zoom_target = 0;
        return;
    }
    // 2.
    double O = std::min(double(H) / h0, double(W) / w0);
    double P = std::min(H / 144.0, W / 160.0);
    const double Q = w0 * O, R = h0 * O;
    double S = std::min(R / 144, Q / 160);
    // 3.
    double Wv = Q, Hv = R;
    if (I) {
        O = O < 1 ? 1 : std::floor(O);
        P = std::floor(P);
        S = std::floor(S);
        Wv = w0 * O;
        Hv = h0 * O;
    }
    // 4.
    const int u = vellora_ui_scale();
    if (u != 0)
        P = u * O;
    else if (gb_custom_native_scaling == -2)
        P = O;
    else if (gb_custom_native_scaling == 4)
        P = std::min(double(gb_custom_native_scale), P);
    // 5.
    const double V = std::min(Hv / 40, Wv / 160);
    if (P > V) P = I && V >= 1 ? std::floor(V) : V;
    // 6.
    f.ui_screen_scale = P;
    f.ui_rows = P / O;
    if ((room_zoom == 0 && !ui_fit) || Q < 160 || R < 144) {
        f.zoom = f.zoom_target = 0;
        return;
    }
    // 7.
    const bool display = ctx && ctx->ppu && (ctx->ppu->lcdc & 0x80);
    const bool window_on = c.lcdc & 0x20;
    const int ws = window_strip(c);
    const bool T = c.ready && town_room(c.wram);
    const uint16_t key_word = room_word(c.wram);
    const uint8_t key_bank = room_bank(c.wram);
    int B = 0, C = 0, A = 0, L = 144;
    enum { Keep, Compute, Reuse, Output } step = Compute;
    double target = 0;
    auto status_rows = [&]() {
        if (c.window_y <= 127) return c.status_lines;
        return c.window_y - 128 <= 15 && c.window_x == 0 ? 144 - c.window_y : 0;
    };
    if (!c.ready) {
        B = !window_on || c.window_x > 159 ? 0 : status_rows();
        step = Keep;
    } else if (!T) {
        if (!window_on || c.window_x > 159) {
            B = 0;
            step = display ? Compute : Keep;
        } else {
            const int r = status_rows();
            if ((c.window_y > 127 || ws != 0) && display) {
                C = A = r;
                B = std::max(ws, r);
                step = c.window_y <= 127 && f.fit_play > 0 && f.zoom_snap == 0 && f.zoom_room_word == key_word &&
                               f.zoom_room_bank == key_bank
                           ? Reuse
                           : Compute;
            } else {
                B = r;
                step = Keep;
            }
        }
    } else {
        const bool shown = window_on && c.window_x <= 159 ? (c.window_y > 127 || ws != 0) && display : display;
        if (shown) {
            C = 0;
            A = 40;
            B = std::max(ws, 40);
            step = Compute;
        } else {
            if (f.zoom <= 0) return;
            B = 40;
            L = 1;
            step = Output;
        }
    }
    if (step == Keep) {
        if (f.zoom <= 0) return;
        step = Output;
    }
    if (step == Compute) {
        // 8.
        ViewRoom room{};
        room_at(&room, ctx, c.wram, c.camera_x, c.camera_y, C, 0);
        if (ui_fit) C -= room_under(ctx, room.left, room.right, room.bottom, room.band_rows, C);
        const int hr = room.bottom - room.top;
        const int G = hr - C;
        const int G2 = hr <= 143 && !T ? 144 - C : G;
        const double g = A * P;
        const double fr = R - g;
        const int rw = std::max(160, room.right - room.left);
        const double kw = Q / rw;
        const double kh = fr / (ui_fit ? G2 + 1 : G2);
        double h = O;
        bool zoomed = false;
        if (room_zoom == 2) {
            const bool tall_enough = h0 >= G2 + g / O;
            if (w0 >= rw) {
                h = tall_enough ? std::min(kh, kw) : kw;
                zoomed = true;
            } else if (tall_enough) {
                h = kh;
                zoomed = true;
            }
        } else if (room_zoom == 1) {
            h = std::max(kw, kh) + (I ? 0.5 : 0);
            zoomed = true;
        }
        if (zoomed && !std::isfinite(h)) zoomed = false;
        if (!zoomed)
            h = O;
        else if (I)
            h = std::floor(h);
        if (ui_fit) {
            double inner = std::min(Q / 160, fr / (145 - C));
            if (I) inner = std::floor(inner);
            S = std::min(S, inner);
        }
        if (T) {
            S = std::min(Q / 160, fr / 104);
            if (I) S = std::floor(S);
        }
        target = std::max(std::min(S, h), O);
        f.fit_play = target;
        // 9.
        f.fit_rows = target <= O ? h0 - A
                                 : trunc_int(R / target + 1e-6) - int(std::clamp(std::ceil(g / target - 1e-6), -1e9, 1e9));
        f.fit_rows = std::min(f.fit_rows, G);
        step = Reuse;
    } else if (step == Reuse) {
        target = f.fit_play;
    }
    if (step == Reuse) {
        // 10.
        f.zoom_target = target;
        if (f.fit_rows > 0 && ui_fit) {
            const double b = B * P;
            const double over = f.fit_rows + std::ceil(b / target - 1e-6) - std::trunc(H / target + 1e-6);
            if (I && over > 8) {
                double z = std::floor((H - b) / f.fit_rows + 1e-9);
                while (z > 1 && std::trunc(H / z + 1e-6) - std::ceil(b / z - 1e-6) < f.fit_rows) z -= 1;
                z = std::max(1.0, z);
                if (target > z) target = f.zoom_target = z;
            } else if (!I && over > 0) {
                const double z = (H - b) / (f.fit_rows + 1);
                if (target > z) target = f.zoom_target = z;
            }
        }
        // 11.
        double next;
        const uint64_t now = ctx ? ctx->frame_count : 0;
        if (f.zoom > 0 && f.zoom_snap == 0 && f.zoom_room_word == key_word && f.zoom_room_bank == key_bank &&
            picture_lit(ctx)) {
            if (f.zoom_to != target) {
                f.zoom_from = f.zoom;
                f.zoom_frame = now;
                f.zoom_to = target;
                next = f.zoom_from;
            } else {
                const double t = double(now - f.zoom_frame);
                if (t > 15) {
                    next = f.zoom_to;
                } else {
                    const double s = (3 - 2 * t / 16) * (t / 16) * (t / 16);
                    next = f.zoom_from * std::pow(f.zoom_to / f.zoom_from, s);
                }
            }
        } else {
            next = f.zoom_from = f.zoom_to = target;
        }
        f.zoom_room_word = key_word;
        f.zoom_room_bank = key_bank;
        f.zoom_snap = 0;
        f.zoom = next;
        L = T ? 1 : 144;
    }
    // 12.
    if (f.zoom_to < f.zoom) picture_size(f.zoom_to, O, Q, R, w0, h0, H, B, L, &f.ease_width, &f.ease_height);
    int w = w0, h = h0;
    picture_size(f.zoom, O, Q, R, w0, h0, H, B, L, &w, &h);
    if (w != w0 || h != h0 || std::fabs(f.zoom - O) >= 1e-9) {
        f.ui_rows = f.ui_screen_scale / f.zoom;
        *width = w;
        *height = h;
        if (zoom_out) *zoom_out = f.zoom;
    }
}

}  // namespace view

namespace {
// The context the view was installed for.
GBContext* s_ctx = nullptr;
}  // namespace

extern "C" {

void vellora_view_init(GBContext* ctx) {
    // 1.
    gb_custom_render = nullptr;
    gb_custom_fit = nullptr;
    gb_custom_snapshot = nullptr;
    gb_custom_frame_end = nullptr;
    gb_custom_reset = nullptr;
    gb_custom_read_tap = nullptr;
    gb_custom_read_override = nullptr;
    s_ctx = ctx;
    gb_custom_requested_width = 0;
    gb_custom_requested_height = 144;
    gb_custom_native_scaling = -2;
    gb_custom_native_scale = 1;
    // 2.
    if (!vellora_expanded_view()) return;
    // 3.
    view::reset_view(ctx);
    gb_custom_render = view::render;
    gb_custom_fit = view::fit;
    gb_custom_snapshot = view::snapshot;
    gb_custom_frame_end = view::frame_end;
    gb_custom_reset = view::reset_view;
    gb_custom_read_tap = view::read_tap;
    gb_custom_read_override = view::read_override;
    // 4.
    view::request_size_from_options();
    // 5.
    if (vellora_view_adaptive())
        std::fprintf(stderr, "[VELLORA VIEW] Expanded view: adaptive, at least %d tall\n", vellora_view_height());
    else
        std::fprintf(stderr, "[VELLORA VIEW] Expanded view: %dx%d\n", vellora_view_width(), vellora_view_height());
}

int vellora_view_installed(void) { return gb_custom_render == view::render ? 1 : 0; }

void vellora_view_apply_size(void) {
    if (vellora_view_installed()) view::request_size_from_options();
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
