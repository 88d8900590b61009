// Stand-in for the game enhancement layer: no table of its own, so every
// caller sees no game (runtime/game_hooks.cpp).
#include "game/hooks.h"

extern "C" {

const GBGameHooks* game_hooks(void) { return nullptr; }

}  // extern "C"
