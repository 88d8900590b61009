// The custom frame's hooks and sizes, written only here: the game layer
// installs its hooks and asks for a frame, the front-end's presentation
// answers with the frame and view it draws, and the game layer hands over
// the overlay layer it drew. The frame's size for a window and its drawing
// (the drawer's, or the native picture centred) follow.
#include "runtime/custom_frame.h"

#include <algorithm>
#include <cstring>

namespace {

// Value-initialising first leaves the request and layer fields zero or null, and
// gb_custom_resolve_size reads a requested width of 0 as no request.
constexpr GBCustomFrame plain_frame() {
    GBCustomFrame f{};
    f.width = f.view_width = 160;
    f.height = f.view_height = 144;
    f.native_scaling = -2;
    f.native_scale = 1;
    return f;
}

// Shared by every caller without a machine, and the source that gb_custom_frame_init copies from.
constexpr GBCustomFrame kPlain = plain_frame();

}  // namespace

extern "C" {

// All seven fields are overwritten, so a member left null also removes a hook installed earlier,
// including one set through the two read-hook setters.
void gb_custom_install_hooks(GBContext* ctx, const GBCustomHooks* hooks) {
    if (!ctx) return;
    const GBCustomHooks none{};
    const GBCustomHooks& h = hooks ? *hooks : none;
    GBHooks& to = ctx->hooks;
    to.custom_render = h.render;
    to.custom_fit = h.fit;
    to.custom_snapshot = h.snapshot;
    to.custom_frame_end = h.frame_end;
    to.custom_reset = h.reset;
    to.read_tap = h.read_tap;
    to.read_override = h.read_override;
}

void gb_custom_set_read_tap(GBContext* ctx, GBReadTap tap) {
    if (ctx) ctx->hooks.read_tap = tap;
}

void gb_custom_set_read_override(GBContext* ctx, GBReadOverride hook) {
    if (ctx) ctx->hooks.read_override = hook;
}

// For a machine this points at the live frame, so later setter calls show through it.
const GBCustomFrame* gb_custom_frame(const GBContext* ctx) { return ctx ? &ctx->custom : &kPlain; }

// The null argument selects kPlain; assigning the whole struct also drops any earlier request and
// layer.
void gb_custom_frame_init(GBContext* ctx) { ctx->custom = *gb_custom_frame(nullptr); }

// Values are stored unclamped; gb_custom_resolve_size limits them when it reads them. With a
// negative width, the height is the one to fill the window at.
void gb_custom_request(GBContext* ctx, int32_t width, int32_t height, int32_t native_scaling, int32_t native_scale) {
    if (!ctx) return;
    GBCustomFrame& f = ctx->custom;
    f.requested_width = width;
    f.requested_height = height;
    f.native_scaling = native_scaling;
    f.native_scale = native_scale;
}

// gb_custom_center_native takes its row count from this height, so it has to match the buffer
// before drawing.
void gb_custom_set_frame_size(GBContext* ctx, int32_t width, int32_t height) {
    if (!ctx) return;
    ctx->custom.width = width;
    ctx->custom.height = height;
}

void gb_custom_set_view_size(GBContext* ctx, int32_t width, int32_t height) {
    if (!ctx) return;
    ctx->custom.view_width = width;
    ctx->custom.view_height = height;
}

// Only the scale is cleared; the last layer's pointer and size stay in place.
void gb_custom_begin_fit(GBContext* ctx, int32_t layers) {
    if (!ctx) return;
    ctx->custom.layers = layers;
    ctx->custom.layer_scale = 0.0;
}

// Only the pointer is kept, so the pixels must outlive every use of the frame's layer.
void gb_custom_set_layer(GBContext* ctx, const uint32_t* pixels, int32_t width, int32_t height, double scale) {
    if (!ctx) return;
    GBCustomFrame& f = ctx->custom;
    f.layer = pixels;
    f.layer_width = width;
    f.layer_height = height;
    f.layer_scale = scale;
}

void gb_custom_fill_size(int window_w, int window_h, int height, int integer_scale, int* out_w, int* out_h) {
    const int h = std::clamp(height, 144, 8192);
    int w;
    int hh = h;
    if (window_w <= 0 || window_h <= 0) {
        // Without a window the shape is 16:9. 4608 * 16 / 9 is exactly 8192, so a taller frame
        // gets the width limit.
        w = h > 4608 ? 8192 : h * 16 / 9;
    } else if (integer_scale) {
        // At least 1, since a window shorter than the asked height would give 0 and the divisions
        // below would fail. A 1920 x 1080 window at height 144 gives scale 7 and a 274 x 154
        // frame: the height grows into the spare rows.
        const int s = std::max(window_h / h, 1);
        w = std::clamp(window_w / s, 160, 8192);
        const int fh = std::min(window_h / s, 8192);
        hh = fh >= 144 ? fh : 144;
    } else {
        // Half the divisor is added to round to nearest: 1000 x 700 at height 144 gives 206, not
        // 205. The 64-bit product cannot overflow for large windows.
        const int64_t n = int64_t(window_w) * h + window_h / 2;
        w = int(std::clamp<int64_t>(n / window_h, 160, 8192));
    }
    *out_w = w;
    *out_h = hh;
}

void gb_custom_resolve_size(const GBContext* ctx, int window_w, int window_h, int integer_scale, int* width,
                            int* height) {
    const GBCustomFrame& f = *gb_custom_frame(ctx);
    if (ctx->hooks.custom_render && f.requested_width != 0) {
        if (f.requested_width < 0) {
            gb_custom_fill_size(window_w, window_h, f.requested_height, integer_scale, width, height);
        } else {
            *width = std::clamp(f.requested_width, 160, 8192);
            *height = std::clamp(f.requested_height, 144, 8192);
        }
        return;
    }
    *width = 160;
    *height = 144;
}

void gb_custom_center_native(const GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture,
                             int picture_w) {
    const int frame_h = gb_custom_frame(ctx)->height;
    if (!frame || frame_w <= 0 || frame_h <= 0) return;
    // Filling comes first, so a missing picture leaves plain opaque black and nothing of a
    // declined drawing remains.
    std::fill(frame, frame + size_t(frame_w) * size_t(frame_h), 0xFF000000u);
    if (!picture || picture_w <= 0) return;
    // A picture wider than the frame loses both sides equally: 256 in 160 starts at source column
    // 48. A narrower one is inset: 160 in 256 starts at frame column 48.
    const int count = std::min(picture_w, frame_w);
    const int src_x = (picture_w - count) / 2;
    const int dst_x = (frame_w - count) / 2;
    const int top = (frame_h - 144) / 2;
    for (int row = 0; row < 144; ++row) {
        const int y = top + row;
        // In a frame under 144 rows top is negative, so the picture's outer rows are skipped: 100
        // rows show picture rows 22 to 121.
        if (y < 0 || y >= frame_h) continue;
        std::memcpy(frame + size_t(y) * frame_w + dst_x, picture + size_t(row) * picture_w + src_x,
                    size_t(count) * sizeof(uint32_t));
    }
}

bool gb_custom_draw_frame(GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture) {
    return ctx->hooks.custom_render ? ctx->hooks.custom_render(ctx, frame, frame_w, picture) != 0 : false;
}

// The drawer goes first because centring repaints the whole frame.
bool gb_custom_compose_frame(GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture, int picture_w) {
    if (gb_custom_draw_frame(ctx, frame, frame_w, picture)) return true;
    gb_custom_center_native(ctx, frame, frame_w, picture, picture_w);
    return false;
}

}  // extern "C"
