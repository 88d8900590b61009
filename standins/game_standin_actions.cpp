// Stand-in for the game layer's action table: none. Apart from the rest of
// the layer's stand-in, so the input tests can give the game a table of
// theirs.
#include "runtime/game_interface.h"

extern "C" {

const GBGameAction* game_get_actions(int* count) {
    if (count) *count = 0;
    return nullptr;
}

}  // extern "C"
