// Weak placeholders for the expanded view's capture, room bounds and
// renderer, so that the view installs and sizes itself while they are being
// written. Each unit's strong definitions override these; delete each one in
// the commit that lands its unit. Until then the game's own picture shows
// (render answers 0), nothing is captured, and the room is the game's own
// limits.
#include "game/slots.h"
#include "game/view/view.h"

#define VIEW_PENDING __attribute__((weak))

namespace view {

VIEW_PENDING int render(GBContext*, uint32_t*, int, const uint32_t*) { return 0; }
VIEW_PENDING void snapshot(GBContext*) {}
VIEW_PENDING void frame_end(GBContext*) {}
VIEW_PENDING void reset_view(GBContext*) { reset_fit(); }
VIEW_PENDING void read_tap(GBContext* ctx, uint16_t address) { vellora_slots_read_tap(ctx, address); }
VIEW_PENDING uint8_t read_override(GBContext* ctx, uint16_t address, uint8_t value) {
    return vellora_slots_read_override(ctx, address, value);
}
VIEW_PENDING int shown_band() { return 0; }

// The game's own limits: left 0xC9DB, right less 160 at 0xC9DD, top 0xC9DF,
// bottom less 144 at 0xC9E1.
VIEW_PENDING void room_at(ViewRoom* room, GBContext*, const uint8_t* wram, int, int, int covered_rows, int) {
    if (!room) return;
    *room = ViewRoom{};
    if (!wram) return;
    auto word = [wram](uint16_t a) { return int(wram[a - 0xC000] | wram[a - 0xC000 + 1] << 8); };
    room->left = word(0xC9DB);
    room->right = word(0xC9DD) + 160;
    room->top = word(0xC9DF);
    room->bottom = word(0xC9E1) + 144;
    room->band_rows = covered_rows;
}
VIEW_PENDING int room_under(GBContext*, int, int, int, int, int) { return 0; }

}  // namespace view
