// Wide view (extra picture columns on both sides) and the game layer's
// custom frame of any size up to 8,192 x 8,192.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

// The wide view's own state (margins, the object sidecar) is the machine's:
// GBWideView in the context, kept by runtime/wide_view.cpp.

// Custom frame hooks of the game layer.
typedef int (*GBCustomRenderFn)(GBContext*, uint32_t* frame, int frame_width, const uint32_t* picture);
extern GBCustomRenderFn gb_custom_render;
extern int32_t gb_custom_requested_width;   // 0 none, negative: fill the window
extern int32_t gb_custom_requested_height;
extern int32_t gb_custom_width;
extern int32_t gb_custom_height;
// Set by the game layer's expanded view; read and kept up to date by the
// front-end's presentation each frame.
typedef void (*GBCustomFitFn)(GBContext*, int window_w, int window_h, int integer_scale, int* width, int* height,
                              double* zoom);
extern GBCustomFitFn gb_custom_fit;
extern int32_t gb_custom_view_width;
extern int32_t gb_custom_view_height;
extern int32_t gb_custom_layers;  // 1 when the front-end can draw a separate overlay layer
extern const uint32_t* gb_custom_layer;
extern int32_t gb_custom_layer_width;
extern int32_t gb_custom_layer_height;
extern double gb_custom_layer_scale;  // drawn only above 0; reset before each fit
// How the native picture is scaled when the view falls back to it: -2 inside
// the view's frame, -1 the front-end's mode, 0..3 a scaling mode, 4 a whole
// scale of gb_custom_native_scale.
extern int32_t gb_custom_native_scaling;
extern int32_t gb_custom_native_scale;
// The hooks and sizes above are read freely and written only through these
// (runtime/custom_frame.cpp). The game layer's expanded view installs all its
// hooks at once (null: none, the plain picture).
typedef struct GBCustomHooks {
    GBCustomRenderFn render;
    GBCustomFitFn fit;
    GBContextHook snapshot;
    GBContextHook frame_end;
    GBContextHook reset;
    GBReadTap read_tap;
    GBReadOverride read_override;
} GBCustomHooks;
void gb_custom_install_hooks(const GBCustomHooks* hooks);
// The game layer's request: the frame's size and the native picture's
// scaling.
void gb_custom_request(int32_t width, int32_t height, int32_t native_scaling, int32_t native_scale);
// The front-end's answer: the frame it draws, and the view inside it.
void gb_custom_set_frame_size(int32_t width, int32_t height);
void gb_custom_set_view_size(int32_t width, int32_t height);
// Before each fit: whether the front-end can draw an overlay layer; the last
// layer's scale is dropped.
void gb_custom_begin_fit(int32_t layers);
// The overlay layer the game layer drew for this frame.
void gb_custom_set_layer(const uint32_t* pixels, int32_t width, int32_t height, double scale);

void gb_ws_set_cli_request(int width);
// The video.widescreen preference's request (256 or 0); ignored once the
// command line asked for a width.
void gb_ws_set_preferred_request(int width);
void gb_ws_arm(GBContext* ctx);
void gb_ws_reapply(GBContext* ctx);
int gb_ws_render_width(const GBContext* ctx);  // 160 without a machine
void gb_ws_publish_obj_context(GBContext* ctx, int true_x, int screen_x);
void gb_ws_invalidate_obj_context(GBContext* ctx);
int gb_ws_sidecar_track(GBContext* ctx, int index, int value);
void gb_ws_sidecar_direct_oam(GBContext* ctx, int index, uint8_t value);
bool gb_ws_sidecar_dma_match(GBContext* ctx, uint8_t page);
void gb_ws_wram_write_tap(GBContext* ctx, uint16_t addr, uint8_t value);
void gb_custom_resolve_size(int window_w, int window_h, int integer_scale, int* width, int* height);
void gb_custom_fill_size(int window_w, int window_h, int height, int integer_scale, int* out_w, int* out_h);
void gb_custom_center_native(uint32_t* frame, int frame_w, const uint32_t* picture, int picture_w);
bool gb_custom_draw_frame(GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture);
bool gb_custom_compose_frame(GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture, int picture_w);

// Test seam: forget the width the process asked for.
void gbrt_ws_reset_for_tests(void);

}  // extern "C"
