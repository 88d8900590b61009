// The CGB infrared port (RP, 0xFF56).
#pragma once

#include "runtime/gb_context.h"

extern "C" {

GBIr* gb_ir_create(void);
void gb_ir_destroy(GBIr* ir);
// RP (0xFF56) as the bus reads and writes it.
uint8_t gb_ir_read_rp(GBIr* ir);
void gb_ir_write_rp(GBIr* ir, uint8_t value);

}  // extern "C"
