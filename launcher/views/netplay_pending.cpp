// What the footers need of the netplay unit, until it lands: no automatch,
// nothing queued, no members, and starting a lobby fails.
#include "launcher/views/pages.h"

#define LK_PENDING __attribute__((weak))

LK_PENDING void np_automatch_state(const LauncherModel*, NpAutomatchState* out) { *out = NpAutomatchState{}; }
LK_PENDING void np_connect_and_list(LauncherModel*) {}
LK_PENDING void np_automatch_queue(LauncherModel*, const char*) {}
LK_PENDING void np_automatch_leave(LauncherModel*) {}
LK_PENDING void np_refresh_host_address(LauncherModel*) {}
LK_PENDING NpLobbySnapshot np_lobby_snapshot(LauncherModel*) { return NpLobbySnapshot{}; }
LK_PENDING int np_lobby_start(LauncherModel*) { return 0; }
LK_PENDING void np_try_launch(LauncherModel*) {}
