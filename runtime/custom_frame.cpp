// The custom frame's hooks and sizes, written only here: the game layer
// installs its hooks and asks for a frame, the front-end's presentation
// answers with the frame and view it draws, and the game layer hands over
// the overlay layer it drew.
#include "runtime/wide_view.h"

extern "C" {

void gb_custom_install_hooks(const GBCustomHooks* hooks) {
    const GBCustomHooks none{};
    const GBCustomHooks& h = hooks ? *hooks : none;
    gb_custom_render = h.render;
    gb_custom_fit = h.fit;
    gb_custom_snapshot = h.snapshot;
    gb_custom_frame_end = h.frame_end;
    gb_custom_reset = h.reset;
    gb_custom_read_tap = h.read_tap;
    gb_custom_read_override = h.read_override;
}

void gb_custom_set_read_tap(GBReadTap tap) { gb_custom_read_tap = tap; }

void gb_custom_set_read_override(GBReadOverride hook) { gb_custom_read_override = hook; }

void gb_custom_request(int32_t width, int32_t height, int32_t native_scaling, int32_t native_scale) {
    gb_custom_requested_width = width;
    gb_custom_requested_height = height;
    gb_custom_native_scaling = native_scaling;
    gb_custom_native_scale = native_scale;
}

void gb_custom_set_frame_size(int32_t width, int32_t height) {
    gb_custom_width = width;
    gb_custom_height = height;
}

void gb_custom_set_view_size(int32_t width, int32_t height) {
    gb_custom_view_width = width;
    gb_custom_view_height = height;
}

void gb_custom_begin_fit(int32_t layers) {
    gb_custom_layers = layers;
    gb_custom_layer_scale = 0.0;
}

void gb_custom_set_layer(const uint32_t* pixels, int32_t width, int32_t height, double scale) {
    gb_custom_layer = pixels;
    gb_custom_layer_width = width;
    gb_custom_layer_height = height;
    gb_custom_layer_scale = scale;
}

}  // extern "C"
