// The launcher's pages: the panel registry every profile's lists name, the
// dashboard and settings layouts that place the panels, and the footer
// under every view with PLAY. The footer's rules (PLAY's tooltip, the
// netplay labels, the lobby's input delay) are plain functions for tests.
#pragma once

#include <cstdint>

#include "frontend/ui_theme.h"
#include "launcher/bindings/controller_page.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/launcher_model.h"
#include "launcher/views/cards.h"
#include "launcher/views/netplay.h"

using LauncherPanelAvailFn = int (*)(const LauncherModel* model);
using LauncherPanelDrawFn = void (*)(LauncherModel* model, const LauncherTheme& theme);

struct LauncherPanel {
    const char* id;  // null ends the registry
    int32_t page;    // 0 dashboard, 1 settings, 2 controller page
    int32_t column;  // 0 left, 1 right, 2 full width
    LauncherPanelAvailFn available;  // null: always
    LauncherPanelDrawFn draw;
};

extern const LauncherPanel kPanelRegistry[13];

// Read by the panels: the game card fills its column, the save panel fills
// what is left, the settings page has two columns.
extern bool g_game_fill_h;
extern bool g_save_fill_h;
extern bool g_settings_two_col;

const LauncherPanel* launcher_panels_all(void);
const LauncherPanel* launcher_panel_find(const char* id);
int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);

// A child window; with `grow` it is sized to its contents (Dear ImGui 1.86
// has no such child: it takes last frame's content height). `flags` are
// ImGuiWindowFlags. Pairs nest; the end is always called.
bool lk_begin_child(const char* id, float width, bool grow, bool border, int flags);
void lk_end_child(void);

// Tests replace every panel's drawing with one recorder (null restores).
using LauncherPanelDrawHook = void (*)(const LauncherPanel* panel, LauncherModel* model, const LauncherTheme& theme);
void launcher_panels_set_draw_hook(LauncherPanelDrawHook hook);

// The panels' own draw functions (cards of their own units; the controller,
// input and hotkey pages' in launcher/bindings/).
void panel_game_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_identity_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_save_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_video_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_audio_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme& theme);
void panel_solar_draw(LauncherModel* model, const LauncherTheme& theme);


// ---- the footer's rules ----

// PLAY is enabled.
bool launcher_play_enabled(const LauncherModel* model);
// The tooltip of a disabled PLAY.
const char* launcher_play_disabled_tooltip(const LauncherModel* model, char* out, int size);
// What a press of PLAY did: 1 the launcher ends (exit code 1), 0 it stays.
int launcher_play_pressed(LauncherModel* model);
// The provider's last error (or a plain failure text) into the mods status.
void mod_note_error(LauncherModel* model);

struct NpAutomatchState {
    bool supported;       // the table has automatch operations
    bool server_offers;   // the lobby server offers it
    int32_t queue_state;  // 0 idle, 1 queued, 2 or 3 an offer waits
    int32_t waiting;
    int32_t seconds_queued;
    int32_t queue_count;
};
// "⚡ Queued m:ss" while queued, else "⚡ Automatch" (at most 79 bytes).
void np_automatch_label(const NpAutomatchState& state, char* out, int size);
const char* np_automatch_tooltip(const NpAutomatchState& state);
bool np_automatch_enabled(const NpAutomatchState& state);
// The input delay for the highest latency e (ms), with or without rollback.
int np_input_delay_for_latency(int latency_ms, bool rollback);
// The rollback window for an input delay.
int np_rollback_window_for_delay(int delay);
// The highest latency over the table's members, the local player skipped.
int np_highest_member_latency(const VuvaziLauncherCNetplayCallbacks* table);

// ---- what the footers need of the netplay unit ----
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
