// Stand-in for the game layer's HUD over the presented picture: none. Apart
// from the rest of the layer's stand-in, so a presentation test can draw one
// of its own.
#include "runtime/game_interface.h"

extern "C" {

void game_draw_hud(GBContext*, const GBHudFrame*) {}

}  // extern "C"
