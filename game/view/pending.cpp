// Weak placeholders for the expanded view's units still being written (the
// simulation widening, the saved view state), so that the view installs and
// draws while they are. Each unit's strong definitions override these;
// delete each one in the commit that lands its unit. Until then the read
// override is the slot module's, the widening reads nothing, and a reset
// clears the fit, the capture and the renderer's room.
#include "game/slots.h"
#include "game/view/capture.h"
#include "game/view/view.h"

#define VIEW_PENDING __attribute__((weak))

namespace view {

VIEW_PENDING void reset_view(GBContext* ctx) {
    reset_fit();
    reset_capture(ctx);
    reset_render();
}
VIEW_PENDING uint8_t read_override(GBContext* ctx, uint16_t address, uint8_t value) {
    return vellora_slots_read_override(ctx, address, value);
}
VIEW_PENDING void widen_read_tap(GBContext*, uint16_t) {}

}  // namespace view
