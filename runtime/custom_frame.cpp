// The custom frame's hooks and sizes, written only here: the game layer
// installs its hooks and asks for a frame, the front-end's presentation
// answers with the frame and view it draws, and the game layer hands over
// the overlay layer it drew.
#include "runtime/wide_view.h"

namespace {

constexpr GBCustomFrame plain_frame() {
    GBCustomFrame f{};
    f.width = f.view_width = 160;
    f.height = f.view_height = 144;
    f.native_scaling = -2;
    f.native_scale = 1;
    return f;
}

constexpr GBCustomFrame kPlain = plain_frame();

}  // namespace

extern "C" {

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

const GBCustomFrame* gb_custom_frame(const GBContext* ctx) { return ctx ? &ctx->custom : &kPlain; }

void gb_custom_frame_init(GBContext* ctx) { ctx->custom = *gb_custom_frame(nullptr); }

void gb_custom_request(GBContext* ctx, int32_t width, int32_t height, int32_t native_scaling, int32_t native_scale) {
    if (!ctx) return;
    GBCustomFrame& f = ctx->custom;
    f.requested_width = width;
    f.requested_height = height;
    f.native_scaling = native_scaling;
    f.native_scale = native_scale;
}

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

void gb_custom_begin_fit(GBContext* ctx, int32_t layers) {
    if (!ctx) return;
    ctx->custom.layers = layers;
    ctx->custom.layer_scale = 0.0;
}

void gb_custom_set_layer(GBContext* ctx, const uint32_t* pixels, int32_t width, int32_t height, double scale) {
    if (!ctx) return;
    GBCustomFrame& f = ctx->custom;
    f.layer = pixels;
    f.layer_width = width;
    f.layer_height = height;
    f.layer_scale = scale;
}

}  // extern "C"
