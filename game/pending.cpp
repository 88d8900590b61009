// Weak placeholders for the feature modules the router and the installation
// hand their work to (object slots, moves and dance, transformations, the map
// screen, the expanded view), so the layer links and runs while they are
// being written. Each module's strong definitions override these; delete each
// one in the commit that lands its module. Until then every feature answers
// "not mine", its passes do nothing, its state is empty, and the slot lookups
// cover the game's own 32 slots and 12 list nodes.
#include <cstddef>

#include "game/layer.h"
#include "runtime/ppu.h"

#define VELLORA_PENDING __attribute__((weak))

namespace {

// The game's object slots: 32 of 126 bytes from 0xD000 in WRAM bank 3; its
// list nodes: 12 of 19 bytes from 0xDD40 in WRAM bank 7.
constexpr uint16_t kSlotBase = 0xD000, kSlotEnd = 0xDFC0, kSlotSize = 126;
constexpr uint16_t kNodeBase = 0xDD40, kNodeEnd = 0xDE24, kNodeSize = 19;

uint16_t word_at(const GBContext* ctx, uint16_t address) {
    const uint8_t* w = ctx->wram + (address - 0xC000);
    return uint16_t(w[0] | w[1] << 8);
}

}  // namespace

extern "C" {

VELLORA_PENDING int vellora_moves_imm(GBContext*, uint16_t, uint8_t, uint8_t*) { return 0; }
VELLORA_PENDING int vellora_forms_imm(GBContext*, uint8_t, uint16_t, uint8_t, uint8_t*) { return 0; }
VELLORA_PENDING int vellora_view_imm(GBContext*, uint8_t, uint16_t, uint8_t, uint8_t*) { return 0; }
VELLORA_PENDING int vellora_dance_imm(GBContext*, uint16_t, uint8_t, uint8_t*) { return 0; }
VELLORA_PENDING uint8_t vellora_map_marrowcart_roll(GBContext*, uint8_t immediate) { return immediate; }
VELLORA_PENDING void vellora_moves_tick(GBContext*) {}
VELLORA_PENDING void vellora_transform_movement_pass(GBContext*) {}
VELLORA_PENDING uint32_t vellora_transform_pass(GBContext*) { return 0; }
VELLORA_PENDING void vellora_forms_script_pass(GBContext*) {}
VELLORA_PENDING void vellora_map_file_saved(GBContext*) {}
VELLORA_PENDING void vellora_map_file_loaded(GBContext*, int) {}
VELLORA_PENDING void vellora_map_file_erased(GBContext*) {}
VELLORA_PENDING uint8_t vellora_slots_imm(GBContext*, uint8_t, uint16_t, uint8_t immediate) { return immediate; }

VELLORA_PENDING int vellora_dance_dispatch(GBContext*, uint16_t) { return 0; }
VELLORA_PENDING int vellora_slots_dispatch(GBContext*, uint16_t) { return 0; }
VELLORA_PENDING int vellora_view_dispatch(GBContext*, uint16_t) { return 0; }
VELLORA_PENDING int vellora_forms_dispatch(GBContext*, uint16_t) { return 0; }

VELLORA_PENDING int vellora_slot_count(GBContext*) { return 32; }

VELLORA_PENDING int vellora_slot_field(GBContext*, uint16_t address) {
    if (address < kSlotBase || address >= kSlotEnd) return -1;
    return (address - kSlotBase) % kSlotSize;
}

VELLORA_PENDING int vellora_slot_index(GBContext*, uint16_t address) {
    if (address < kSlotBase || address >= kSlotEnd || (address - kSlotBase) % kSlotSize) return -1;
    return (address - kSlotBase) / kSlotSize;
}

VELLORA_PENDING uint8_t* vellora_slot_memory(GBContext* ctx, uint16_t address) {
    if (!ctx || !ctx->wram || address < kSlotBase || address >= kSlotEnd) return nullptr;
    return ctx->wram + 3 * 0x1000 + (address - kSlotBase);
}

VELLORA_PENDING int vellora_node_field(GBContext* ctx, uint16_t address) {
    if (!ctx || ctx->wram_bank != 7 || address < kNodeBase || address >= kNodeEnd) return -1;
    return (address - kNodeBase) % kNodeSize;
}

VELLORA_PENDING void vellora_view_init(GBContext*) {}
VELLORA_PENDING void vellora_slots_init(GBContext*, int) {}
VELLORA_PENDING void vellora_transform_init(GBContext*) {}
VELLORA_PENDING void vellora_map_init(GBContext*) {}

VELLORA_PENDING void vellora_transform_request(int) {}
VELLORA_PENDING int vellora_map_toggle(GBContext*) { return 0; }
VELLORA_PENDING void vellora_map_frame(GBContext*) {}

VELLORA_PENDING uint64_t vellora_transform_state_size(void) { return 0; }
VELLORA_PENDING void vellora_transform_state_save(uint8_t*) {}
VELLORA_PENDING void vellora_transform_state_load(const uint8_t*) {}
VELLORA_PENDING void vellora_transform_state_file_loaded(void) {}
VELLORA_PENDING uint64_t vellora_view_state_size(void) { return 0; }
VELLORA_PENDING void vellora_view_state_save(uint8_t*) {}
VELLORA_PENDING void vellora_view_state_load(const uint8_t*) {}
VELLORA_PENDING void vellora_view_state_file_loaded(GBContext*) {}
VELLORA_PENDING void vellora_slots_state_loaded(GBContext*) {}
VELLORA_PENDING void vellora_map_state_file_loaded(GBContext*) {}

// The travelling town is on screen: its map (0x67, 0x9B at 0xC9F9), room
// left 0, room right less 160 at 480, and room top and bottom less 144 equal.
VELLORA_PENDING int vellora_view_town(GBContext* ctx) {
    if (!ctx || !ctx->wram) return 0;
    const uint8_t* w = ctx->wram;
    return w[0x09F9] == 0x67 && w[0x09FA] == 0x9B && int16_t(word_at(ctx, 0xC9DB)) == 0 &&
           int16_t(word_at(ctx, 0xC9DD)) == 480 && word_at(ctx, 0xC9DF) == word_at(ctx, 0xC9E1);
}

// Rows the game's window layer covers at the bottom of the picture, from the
// live registers. With `live` 0 the answer is the band the expanded view last
// drew, which is nothing until the view exists.
VELLORA_PENDING int vellora_view_bottom_rows(GBContext* ctx, int live) {
    if (!live || !ctx || !ctx->ppu) return 0;
    const GBPpu* p = ctx->ppu;
    if ((p->lcdc & 0xA0) != 0xA0 || p->wx > 166) return 0;
    return p->wy < 144 ? 144 - p->wy : 0;
}

struct VuvaziLauncherCModCallbacks;
VELLORA_PENDING const VuvaziLauncherCModCallbacks* game_get_mods(void*) { return nullptr; }

}  // extern "C"
