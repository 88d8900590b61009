// The hooks the game layer has the runtime call while it plays, installed
// into one machine at once, the expanded view's with them.
#include "runtime/custom_frame.h"
#include "runtime/game_interface.h"

extern "C" {

void gb_set_game_play_hooks(GBContext* ctx, const GBGamePlayHooks* callups) {
    if (!ctx) return;
    const GBGamePlayHooks given = callups ? *callups : GBGamePlayHooks{};
    GBHooks& to = ctx->hooks;
    to.imm_override = given.imm_override;
    to.step = given.step;
    to.frame_hold = given.frame_hold;
    to.frame_hold_limit = given.frame_hold_limit ? given.frame_hold_limit : uint32_t(GB_FRAME_HOLD_DEFAULT_LIMIT);
    to.game_state = given.state;
    gb_custom_install_hooks(ctx, &given.view);
}

}  // extern "C"
