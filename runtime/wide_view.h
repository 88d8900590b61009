// Wide view: extra picture columns on both sides of the picture unit's own
// picture. The game layer's frame of any size is runtime/custom_frame.h.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

// The wide view's own state (margins, the object sidecar) is the machine's:
// GBWideView in the context, kept by runtime/wide_view.cpp.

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

// Test seam: forget the width the process asked for.
void gbrt_ws_reset_for_tests(void);

}  // extern "C"
