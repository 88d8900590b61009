// Wide view (extra picture columns on both sides) and the game layer's
// custom frame of any size up to 8,192 x 8,192.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

// The wide view's own state (margins, the object sidecar) is the machine's:
// GBWideView in the context, kept by runtime/wide_view.cpp.

// Whether the game layer's expanded view draws the machine's custom frame
// (its hooks in ctx->hooks); never without a machine.
static inline bool gb_custom_view_installed(const GBContext* ctx) { return ctx && ctx->hooks.custom_render; }
// The machine's custom frame (GBCustomFrame in the context); without a
// machine, the plain picture's.
const GBCustomFrame* gb_custom_frame(const GBContext* ctx);
// A new machine's frame: the plain picture's.
void gb_custom_frame_init(GBContext* ctx);
// The view's hooks (ctx->hooks) and the frame's sizes are read freely and
// written only through these (runtime/custom_frame.cpp). The expanded view's
// hooks are installed into a machine all at once (null: none, the plain
// picture), with the rest of the game layer's call-ups (gb_set_game_callups).
typedef struct GBCustomHooks {
    GBCustomRenderFn render;
    GBCustomFitFn fit;
    GBContextHook snapshot;
    GBContextHook frame_end;
    GBContextHook reset;
    GBReadTap read_tap;
    GBReadOverride read_override;
} GBCustomHooks;
void gb_custom_install_hooks(GBContext* ctx, const GBCustomHooks* hooks);
// The game layer's request: the frame's size and the native picture's
// scaling.
void gb_custom_request(GBContext* ctx, int32_t width, int32_t height, int32_t native_scaling, int32_t native_scale);
// The front-end's answer: the frame it draws, and the view inside it.
void gb_custom_set_frame_size(GBContext* ctx, int32_t width, int32_t height);
void gb_custom_set_view_size(GBContext* ctx, int32_t width, int32_t height);
// Before each fit: whether the front-end can draw an overlay layer; the last
// layer's scale is dropped.
void gb_custom_begin_fit(GBContext* ctx, int32_t layers);
// The overlay layer the game layer drew for this frame.
void gb_custom_set_layer(GBContext* ctx, const uint32_t* pixels, int32_t width, int32_t height, double scale);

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
void gb_custom_resolve_size(const GBContext* ctx, int window_w, int window_h, int integer_scale, int* width,
                            int* height);
void gb_custom_fill_size(int window_w, int window_h, int height, int integer_scale, int* out_w, int* out_h);
void gb_custom_center_native(const GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture,
                             int picture_w);
bool gb_custom_draw_frame(GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture);
bool gb_custom_compose_frame(GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture, int picture_w);

// Test seam: forget the width the process asked for.
void gbrt_ws_reset_for_tests(void);

}  // extern "C"
