// The wide view's state: the margins and the object sidecar that follows the
// game's 16-bit object X positions. runtime/wide_view.cpp keeps it; the bus,
// the picture unit and the state file read it. Only the runtime's units (and
// their tests) include this header: other layers ask through runtime/wide_view.h.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

extern int32_t g_gbws_active;
extern int32_t g_gbws_extra_left;
extern int32_t g_gbws_extra_right;
extern int32_t g_gbws_pillarbox;
extern int32_t g_gbws_pillarbox_left;
extern int32_t g_gbws_pillarbox_right;
extern int32_t g_gbws_oam_sidecar;
extern int16_t g_gbws_oam_x16[40];
extern int16_t g_gbws_shadow_x16[40];
extern uint16_t g_gbws_shadow_oam_page;
extern uint8_t g_gbws_obj_ctx_valid;
extern uint8_t g_gbws_obj_rel8;
extern uint16_t g_gbws_obj_true_raw16;
typedef void (*GBWramWriteHook)(GBContext*, uint16_t addr, uint8_t value);
extern GBWramWriteHook g_gbws_wram_write_hook;
extern uint16_t g_gbws_watch_lo;
extern uint16_t g_gbws_watch_hi;

}  // extern "C"
