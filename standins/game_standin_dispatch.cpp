// The game layer's stand-in: its dispatch override and bodies, a member of
// its own so a routing test can put fakes of exactly these in their place.
#include "diagnostics/debug_server.h"
#include "runtime/game_interface.h"

extern "C" {

int game_dispatch_override(GBContext*, uint16_t) { return 0; }
const void* game_get_bodies(int* count) {
    if (count) *count = 0;
    return nullptr;
}
int game_select_body(void) { return 0; }

}  // extern "C"
