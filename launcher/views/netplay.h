// The netplay pages' shared operations and the records that pass between
// the pages: connecting and listing, the address list, joining, the error
// codes, taking a match start, the blocked-account push, the lobby
// snapshot and the network settings file. Everything goes through the
// host's netplay table and does nothing when netplay is off or there is no
// table. Whatever the table hands over comes from other machines: it is
// bounded, range-checked and never used as a format, a path or a command.
#pragma once

#include <cstdint>

#include "frontend/ui_theme.h"
#include "launcher/launcher_model.h"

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

// ---- what the footers need of the netplay unit ----
struct NpAutomatchState {
    bool supported;       // the table has automatch operations
    bool server_offers;   // the lobby server offers it
    int32_t queue_state;  // 0 idle, 1 queued, 2 or 3 an offer waits
    int32_t waiting;
    int32_t seconds_queued;
    int32_t queue_count;
};
struct NpLobbySnapshot {
    bool is_host;
    int32_t seated;
    int32_t not_ready;
};
void np_automatch_state(const LauncherModel* model, NpAutomatchState* out);
void np_refresh_host_address(LauncherModel* model);
NpLobbySnapshot np_lobby_brief(LauncherModel* model);
// Starts the lobby with the settings block; 0 when it could not.
int np_lobby_start(LauncherModel* model);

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

// ---- the pages ----

// One seat table of the room: seats, or the spectator rows.
struct LobbySeatView {
    const NetplayMember* members;
    const bool* taken;
    int32_t rows;
    int32_t first_slot;  // slot number of row 0
    bool spectator_table;
    const char* prefix;  // "P" or "S"
};

// One chat (lobby or server): the table's three slots of it.
struct ChatPanelIo {
    void* user_data;
    int32_t (*send)(void* user, const char* text);
    int32_t (*count)(void* user);
    int32_t (*get)(void* user, int32_t index, NetplayChatMessage* out);
};

void draw_netplay(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_signin_page(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_modals(LauncherModel* model, const LauncherTheme& theme);

bool np_mode_card(const LauncherTheme& theme, const char* id, const char* title, const char* body, float width,
                  bool online);
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_network_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_moderation_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_password_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_direct_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_match_popup(LauncherModel* model, const LauncherTheme& theme);

void draw_lobby_seats(LauncherModel* model, const LauncherTheme& theme, const LobbySeatView* views, int view_count,
                      const char* table_id, const char* title, int view_index, int first_row, int row_count);
void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme& theme, const LobbySeatView* views,
                         int view_count, int view_index, int row, bool local_host, float line_height);
void np_player_menu(LauncherModel* model, const LauncherTheme& theme, const char* account_id, const char* name,
                    const char* message_id);
void np_draw_country_flag(const LauncherTheme& theme, const char* code);
void draw_chat_panel(LauncherModel* model, const LauncherTheme& theme, const ChatPanelIo& io, const char* id,
                     const char* caption, const char* empty_text, const char* hint, const char* failure_text,
                     char editor[256], uint32_t* serial, bool* focus);
// The room's dialogs: Lobby Settings, the swap question and Lobby Mods.
void draw_lobby_dialogs(LauncherModel* model, const LauncherTheme& theme, const VuvaziLauncherCNetplayCallbacks* table,
                        const LobbySnapshot& snapshot);

// ---- the room's rules, apart from drawing ----

// A row `row` of view `view` dropped on by the member of slot `from_slot`:
// the move, seat or swap request it makes; messages go to np_status.
void np_lobby_drop(LauncherModel* model, const LobbySeatView* views, int view_count, bool local_host, int from_slot,
                   int to_view, int to_row);
bool np_lobby_row_draggable(const LauncherModel* model, const LobbySeatView& view, int row, bool local_host);

struct NpKickButton {
    bool active;          // a real button calling kick_member
    const char* tooltip;  // its tooltip, or why it is inactive
};
NpKickButton np_lobby_kick_button(const LauncherModel* model, const LobbySeatView& view, int row, bool local_host);

struct NpMemcardGlyph {
    bool allowed, has, in, clickable;
    char tooltip[512];
};
NpMemcardGlyph np_lobby_memcard_glyph(const LauncherModel* model, const NetplayMember& member, bool local_host);
// Does what a click on the glyph does.
void np_lobby_memcard_click(LauncherModel* model, const NetplayMember& member, const NpMemcardGlyph& glyph,
                            bool local_host);

// The text a chat editor sends: blanks cut, glyphs turned back into emoji;
// false when nothing is left.
bool np_chat_prepare(char editor[256], char* out, size_t out_size);

// Seconds of the ImGui clock until which swap requests are declined.
double np_swap_decline_until(void);
void np_set_swap_decline_until(double when);
// The host's copy of the match settings is read again at the next frame.
void np_lobby_settings_unsync(void);
// Forgets the pages' own state (timers, file read once); tests.
void np_pages_reset(void);
void np_entry_timers_reset(void);

// ---- the host and automatch dialogs' rules ----

// Create Lobby is enabled: a valid port, a real advertised address, a game
// file that suits netplay.
bool np_host_create_enabled(const LauncherModel* model);
// The Max Players choice: the highest seat count offered, whether the
// choice is fixed, and the note shown beside a fixed choice.
struct NpHostSeatChoice {
    int32_t highest;
    bool fixed;
    const char* note;  // null when the choice is free
};
NpHostSeatChoice np_host_seat_choice(const LauncherModel* model, bool link_available, bool link_kind);
// The colour of the offer's countdown.
const LauncherColor& np_match_countdown_color(const LauncherTheme& theme, int seconds_left);
