// Weak placeholders for runtime functions whose module is still being
// written, so that every binary links in the meantime. A module's strong
// definition overrides its placeholder; delete the placeholder when the
// function lands.
#include <cstdio>
#include <cstdlib>

#include "runtime/gb_context.h"
#include "runtime/bus.h"
#include "runtime/apu.h"
#include "runtime/ir.h"
#include "runtime/ppu.h"
#include "runtime/sgb.h"
#include "runtime/clock.h"
#include "runtime/trace.h"

extern "C" {

#define GB_PENDING __attribute__((weak))

// Clock: no frame hold until the run loop lands


// Memory bus neighbours
GB_PENDING uint8_t g_joypad_dpad = 0xFF;
GB_PENDING uint8_t g_joypad_buttons = 0xFF;

}
