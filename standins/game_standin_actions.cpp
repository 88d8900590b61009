// The game layer's stand-in: no actions of its own, a member of its own so
// the input tests can give the game a table of theirs.
#include "diagnostics/debug_server.h"
#include "runtime/game_interface.h"

extern "C" {

const GBGameAction* game_get_actions(int* count) {
    if (count) *count = 0;
    return nullptr;
}

}  // extern "C"
