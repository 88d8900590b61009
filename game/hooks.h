// The game layer's one door: the table of everything the runtime, the
// front-end and the launcher ask of it. Only the program's composition
// (app/compose.cpp) takes it, and installs it with gb_set_game_hooks; the
// game layer's own tests call through it too.
#pragma once

#include "runtime/game_interface.h"

extern "C" {

// Every entry set (null from the stand-in).
const GBGameHooks* game_hooks(void);

}  // extern "C"
