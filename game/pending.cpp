// Weak placeholders for the feature modules the router and the installation
// hand their work to (the map screen, the expanded view), so the layer links and runs while they are being written.
// Each module's strong definitions override these; delete each one in the
// commit that lands its module. Until then every feature answers "not mine",
// its passes do nothing and its state is empty.
#include <cstddef>

#include "game/layer.h"
#include "runtime/ppu.h"

#define VELLORA_PENDING __attribute__((weak))

namespace {

uint16_t word_at(const GBContext* ctx, uint16_t address) {
    const uint8_t* w = ctx->wram + (address - 0xC000);
    return uint16_t(w[0] | w[1] << 8);
}

}  // namespace

extern "C" {

VELLORA_PENDING int vellora_view_imm(GBContext*, uint8_t, uint16_t, uint8_t, uint8_t*) { return 0; }
VELLORA_PENDING uint8_t vellora_map_marrowcart_roll(GBContext*, uint8_t immediate) { return immediate; }
VELLORA_PENDING void vellora_map_file_saved(GBContext*) {}
VELLORA_PENDING void vellora_map_file_loaded(GBContext*, int) {}
VELLORA_PENDING void vellora_map_file_erased(GBContext*) {}

VELLORA_PENDING int vellora_view_dispatch(GBContext*, uint16_t) { return 0; }


VELLORA_PENDING void vellora_view_init(GBContext*) {}
VELLORA_PENDING void vellora_map_init(GBContext*) {}

VELLORA_PENDING int vellora_map_toggle(GBContext*) { return 0; }
VELLORA_PENDING void vellora_map_frame(GBContext*) {}

VELLORA_PENDING uint64_t vellora_view_state_size(void) { return 0; }
VELLORA_PENDING void vellora_view_state_save(uint8_t*) {}
VELLORA_PENDING void vellora_view_state_load(const uint8_t*) {}
VELLORA_PENDING void vellora_view_state_file_loaded(GBContext*) {}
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
