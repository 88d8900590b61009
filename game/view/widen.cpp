// The simulation widening's tests that the capture needs first.
#include "game/slots.h"
#include "game/view/capture.h"

namespace view {

// Objects whose routines load their own tiles from ROM (bank 0x26's and
// 0x22's), so their background tiles are read from the image rather than
// from video RAM.
int loads_own_graphics(GBContext* ctx, uint16_t slot) {
    const int index = vellora_slot_index(ctx, slot);
    if (index < 0 || index >= kLoadSlots) return 0;
    if (memory8(ctx, slot) == 0xFF) return 0;
    const unsigned routine = memory8(ctx, uint16_t(slot + 2)) | memory8(ctx, uint16_t(slot + 3)) << 8;
    const unsigned bank = memory8(ctx, uint16_t(slot + 4));
    if (bank == 0x26) return (routine >= 0x51AF && routine <= 0x576B) || (routine >= 0x620C && routine <= 0x6292);
    if (bank == 0x22) return routine >= 0x71CB && routine <= 0x723D;
    return 0;
}

}  // namespace view
