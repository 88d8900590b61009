// The netplay pages' shared operations and the records that pass between
// the pages: connecting and listing, the address list, joining, the error
// codes, taking a match start, the blocked-account push, the lobby
// snapshot and the network settings file. Everything goes through the
// host's netplay table and does nothing when netplay is off or there is no
// table. Whatever the table hands over comes from other machines: it is
// bounded, range-checked and never used as a format, a path or a command.
#pragma once

#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

// The current lobby as one record, rebuilt at each use.
struct LobbySnapshot {
    NetplayMember seats[8];
    bool seat_taken[8];
    NetplayMember spectators[4];
    bool spectator_taken[4];
    int32_t seat_count;       // 2..8
    int32_t spectator_count;  // 0..4
    int32_t spectator_base;   // slot number of spectator row 0
    int32_t seated;
    int32_t not_ready;
    char not_ready_names[160];
    bool is_host;
    bool link_lobby;
};

// The table with netplay on, else null.
const VuvaziLauncherCNetplayCallbacks* np_table(const LauncherModel* model);

bool np_name_refused(const LauncherModel* model, const char* name);
const char* np_effective_name(const LauncherModel* model);
void np_refresh_host_ip(LauncherModel* model);
void np_connect_and_list(LauncherModel* model);
void np_ingest_last_error(LauncherModel* model, const VuvaziLauncherCNetplayCallbacks* table);
void np_automatch_queue(LauncherModel* model, const char* queue_id);
void np_automatch_leave(LauncherModel* model);
// A read-only field whose text the player can select and copy.
void np_copyable_readonly_input(const char* label, char* text, int size, const LauncherTheme& theme);
void np_try_launch(LauncherModel* model);
void np_push_blocks(LauncherModel* model);
// Forgets what was pushed (a new launcher run, and tests).
void np_push_blocks_reset(void);
void np_lobby_snapshot(LauncherModel* model, const VuvaziLauncherCNetplayCallbacks* table, LobbySnapshot* out);
bool np_valid_port(const char* text);
// Writes "saves/netplay/network settings"; false when a value holds a line
// break (the old file stays) or the file could not be written.
bool np_save_network_settings(LauncherModel* model);
// Reads it back into the model (the browser's first frame).
void np_load_network_settings(LauncherModel* model);
int np_local_memcard_has_card(const LauncherModel* model);
void np_join_selected(LauncherModel* model);
// Opens Player Name with the current name.
void np_open_player_modal(LauncherModel* model);
// Leaving the lobby room: the room's flags and the list request.
void np_clear_lobby_state(LauncherModel* model);
// The error-code table: the message for a code (null for the two codes
// that open dialogs instead). Tests read it.
const char* np_error_message(const char* code);

// The settings file's name under the working folder.
extern const char kNetplaySettingsPath[];

