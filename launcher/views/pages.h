// The launcher's pages: the panel registry every profile's lists name, the
// dashboard and settings layouts that place the panels, and the footer
// under every view with PLAY. The pages are handed the view record and pass
// each panel its share; the panels are the cards' (launcher/views/cards.h,
// host_cards.h, launcher/bindings/). The footer's rules (PLAY's tooltip, the
// netplay labels, the lobby's input delay) are plain functions for tests.
#pragma once

#include <cstdint>

#include "frontend/ui_theme.h"
#include "launcher/bindings/controller_page.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_view_state.h"
#include "launcher/views/cards.h"
#include "launcher/views/host_cards.h"
#include "launcher/views/netplay.h"

using LauncherPanelAvailFn = int (*)(const LauncherModel* model);
using LauncherPanelDrawFn = void (*)(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);

struct LauncherPanel {
    const char* id;  // null ends the registry
    int32_t page;    // 0 dashboard, 1 settings, 2 controller page
    int32_t column;  // 0 left, 1 right, 2 full width
    LauncherPanelAvailFn available;  // null: always
    LauncherPanelDrawFn draw;
};

extern const LauncherPanel kPanelRegistry[13];

const LauncherPanel* launcher_panels_all(void);
const LauncherPanel* launcher_panel_find(const char* id);
int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);

// Tests replace every panel's drawing with one recorder (null restores).
using LauncherPanelDrawHook = void (*)(const LauncherPanel* panel, LauncherModel* model, const LauncherTheme& theme);
void launcher_panels_set_draw_hook(LauncherPanelDrawHook hook);

// ---- the footer's rules ----

// PLAY is enabled.
bool launcher_play_enabled(const LauncherModel* model);
// The tooltip of a disabled PLAY.
const char* launcher_play_disabled_tooltip(const LauncherModel* model, char* out, int size);
// What a press of PLAY did: 1 the launcher ends (exit code 1), 0 it stays.
int launcher_play_pressed(LauncherModel* model);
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
