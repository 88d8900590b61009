// The Super Game Boy: command packets on the joypad lines, palettes,
// attribute map and border.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

GBSgb* gb_sgb_create(void);
void gb_sgb_destroy(GBSgb* sgb);
void gb_sgb_reset(GBSgb* sgb);
void gb_sgb_set_enabled(GBSgb* sgb, bool on);
bool gb_sgb_cart_supports(const uint8_t* rom, size_t size);
// Called by the bus for every JOYP write and read.
void gb_sgb_on_joyp_write(GBContext* ctx, uint8_t value);
uint8_t gb_sgb_modify_joyp_read(GBContext* ctx, uint8_t value, uint8_t select);
// Colours the finished picture at VBlank entry (the picture unit calls it).
void gb_sgb_apply_to_frame(GBContext* ctx);

}  // extern "C"
