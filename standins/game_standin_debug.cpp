// The game layer's stand-in: no debug commands of its own, a member of its
// own so a debug-server test can answer one.
#include "diagnostics/debug_server.h"
#include "runtime/game_interface.h"

extern "C" {

bool game_handle_debug_cmd(const char*, int, const char*) { return false; }

}  // extern "C"
