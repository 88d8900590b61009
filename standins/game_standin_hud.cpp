// The game layer's stand-in: the HUD over the presented picture, a member of
// its own so a presentation test can draw one of its own.
#include "diagnostics/debug_server.h"
#include "runtime/game_interface.h"

extern "C" {

void game_draw_hud(GBContext*, const GBHudFrame*) {}

}  // extern "C"
