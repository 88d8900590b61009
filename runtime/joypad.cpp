// The joypad's owner: the two lines the game reads through P1 and the
// interrupt a new press raises. The front-end's keys, controllers and input
// scripts, the debug server's override and the harnesses' scripts all go
// through gb_joypad_set.
#include "runtime/bus.h"

namespace {

void raise_for_presses(GBContext* ctx, uint8_t dpad_before, uint8_t buttons_before, uint8_t dpad_after,
                       uint8_t buttons_after) {
    if (!ctx || !ctx->io) return;
    // Only a group the game selected (P1 bit 4 low: directions, bit 5 low:
    // buttons) raises it, and only for a line going from released to pressed.
    const uint8_t p1 = ctx->io[0x00];
    const uint8_t new_dpad = static_cast<uint8_t>(dpad_before & ~dpad_after & 0x0F);
    const uint8_t new_buttons = static_cast<uint8_t>(buttons_before & ~buttons_after & 0x0F);
    if ((!(p1 & 0x10) && new_dpad) || (!(p1 & 0x20) && new_buttons)) {
        ctx->io[0x0F] |= 0x10;
        ctx->halted = 0;
    }
}

}  // namespace

extern "C" {

void gb_joypad_set(GBContext* ctx, uint8_t dpad, uint8_t buttons, bool new_press) {
    if (!ctx) return;
    const uint8_t dpad_before = ctx->joypad[0], buttons_before = ctx->joypad[1];
    ctx->joypad[0] = dpad;
    ctx->joypad[1] = buttons;
    if (new_press) raise_for_presses(ctx, dpad_before, buttons_before, dpad, buttons);
}

}  // extern "C"
