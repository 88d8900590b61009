// The game layer's part of the debug server, as the program installs it;
// without one, no command of the game's own and its frame bytes left zero.
#include "diagnostics/debug_server.h"

namespace {

bool no_command(const char*, int, const char*) { return false; }
void no_frame_bytes(GBDebugFrameRecord*) {}

constinit GBDebugGameHooks s_game = {no_command, no_frame_bytes};

}  // namespace

extern "C" {

void gb_debug_set_game(const GBDebugGameHooks* game) {
    s_game.handle_cmd = game && game->handle_cmd ? game->handle_cmd : no_command;
    s_game.fill_frame_record = game && game->fill_frame_record ? game->fill_frame_record : no_frame_bytes;
}

const GBDebugGameHooks* gb_debug_game(void) { return &s_game; }

}  // extern "C"
