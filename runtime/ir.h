// The CGB infrared port (RP, 0xFF56).
#pragma once

#include "runtime/gb_context.h"

extern "C" {

GBIr* gb_ir_create(void);
void gb_ir_destroy(GBIr* ir);

}  // extern "C"
