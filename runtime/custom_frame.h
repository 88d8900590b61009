// The custom frame: the game layer draws a frame of any size from 160 x 144
// to 8,192 x 8,192 in place of the native picture, and the native picture is
// centred in it when the drawer declines. The expanded view draws through it.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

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
// picture), with the rest of the game layer's call-ups (gb_set_game_play_hooks).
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
// The two read hooks are written only through these and the install: the
// object slots switch their override in and out as their larger tables come
// and go.
void gb_custom_set_read_tap(GBContext* ctx, GBReadTap tap);
void gb_custom_set_read_override(GBContext* ctx, GBReadOverride hook);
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

// The frame's size for a window: the request clamped to 160..8,192 by
// 144..8,192, a negative width filling the window at the asked height
// (gb_custom_fill_size); 160 x 144 without a drawer or a request.
void gb_custom_resolve_size(const GBContext* ctx, int window_w, int window_h, int integer_scale, int* width,
                            int* height);
void gb_custom_fill_size(int window_w, int window_h, int height, int integer_scale, int* out_w, int* out_h);
// The native picture centred on black in the frame.
void gb_custom_center_native(const GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture,
                             int picture_w);
// The drawer's frame; false when there is none or it declined.
bool gb_custom_draw_frame(GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture);
// The drawer's frame, else the native picture centred; true when the drawer
// drew it.
bool gb_custom_compose_frame(GBContext* ctx, uint32_t* frame, int frame_w, const uint32_t* picture, int picture_w);

}  // extern "C"
