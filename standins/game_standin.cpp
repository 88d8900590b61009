// Stand-in for the game enhancement layer: no table of its own, so every
// caller sees no game (runtime/game_hooks.cpp); the launcher's answers
// until it asks through that table too.
#include "game/hooks.h"
#include "runtime/game_interface.h"

extern "C" {

const GBGameHooks* game_hooks(void) { return nullptr; }
const char* game_get_name(void) { return "Vellora"; }
const char* game_get_platform(void) { return "gbc"; }
const VuvaziLauncherCModCallbacks* game_get_mods(void*) { return nullptr; }
int game_max_view_width(void) { return 160; }
uint32_t game_get_expected_crc32(void) { return 0; }
const uint32_t* game_get_valid_crcs(int32_t* count) {
    if (count) *count = 0;
    return nullptr;
}

}  // extern "C"
