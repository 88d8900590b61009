// Every read tap and read override of the layer, in the order a read
// reaches them. This is the one place they are chained: a tap or override
// left out of these lists sees no read. Each list is fixed when compiled, so
// every step is a direct call.
#include "game/reads.h"

#include "game/forms.h"
#include "game/slots.h"
#include "game/view/groups.h"
#include "game/view/view.h"
#include "game/view/widen.h"

namespace {

template <GBReadTap... taps>
void run_taps(GBContext* ctx, uint16_t address) {
    (taps(ctx, address), ...);
}

// Each override answers the value the one before it left.
template <GBReadOverride... overrides>
uint8_t run_overrides(GBContext* ctx, uint16_t address, uint8_t value) {
    ((value = overrides(ctx, address, value)), ...);
    return value;
}

}  // namespace

namespace view {

// The expanded view's: the slots' larger tables, the world capture's sites,
// the simulation widening's, the object groups'.
void read_tap(GBContext* ctx, uint16_t address) {
    run_taps<vellora_slots_read_tap, capture_read_tap, widen_read_tap, group_read_tap>(ctx, address);
}

uint8_t read_override(GBContext* ctx, uint16_t address, uint8_t value) {
    return run_overrides<vellora_slots_read_override, widen_read_override, group_read_override>(ctx, address, value);
}

}  // namespace view

namespace {

// The layer's tap: the transformation's pad site first, then the view's.
void tap_with_view(GBContext* ctx, uint16_t address) {
    run_taps<vellora_transform_read_tap, view::read_tap>(ctx, address);
}

// Without the view, the slots' tap runs only while it has work (larger
// tables, or a table set aside that must be put back). Their override is the
// only one then, and the slot module switches it in and out as the larger
// tables come and go (vellora_slots_read_override in game/slots.cpp).
void tap_without_view(GBContext* ctx, uint16_t address) {
    vellora_transform_read_tap(ctx, address);
    if (vellora_slots_tap_wanted(ctx)) vellora_slots_read_tap(ctx, address);
}

}  // namespace

void vellora_reads_install(GBCustomHooks* hooks, bool with_view) {
    hooks->read_tap = with_view ? tap_with_view : tap_without_view;
}
