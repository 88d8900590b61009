// The map screen. What is built so far: the day-and-night clock it shares
// with the HUD's clock picture.
#pragma once

#include "runtime/gb_context.h"

extern "C" {
// The game's day clock (WRAM 0xC3E9, 0xC3D5): night or day, the seconds to
// the next nightfall or daybreak rounded up, and whether time stands still.
// 0 without work RAM.
int vellora_map_clock(GBContext* ctx, int* night, int* seconds, int* frozen);
}
