// What the main loop calls of the launcher's pages, cards, dialogs and
// binding hub; each unit defines its own.
#pragma once

#include <SDL2/SDL.h>

#include "frontend/ui_theme.h"
#include "launcher/bindings/binds_hub.h"
#include "launcher/bindings/capture.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/moderation.h"

struct LauncherPanel;

// Pages and footer.
void draw_dashboard(LauncherModel* model, const LauncherTheme& theme, float window_width);
void draw_settings(LauncherModel* model, const LauncherTheme& theme);
void draw_footer(LauncherModel* model, const LauncherTheme& theme);
// The registry row of `id` when it is in `panels` and available, else null.
const LauncherPanel* find_composed(const char* const* panels, const char* id, const LauncherModel* model);
// Draws a registry row's panel.
void launcher_panel_draw(const LauncherPanel* panel, LauncherModel* model, const LauncherTheme& theme);

// Views.
void draw_netplay(LauncherModel* model, const LauncherTheme& theme);
void draw_rom_patch(LauncherModel* model, const LauncherTheme& theme);
void draw_mod_packages(LauncherModel* model, const LauncherTheme& theme);
void draw_mod_features(LauncherModel* model, const LauncherTheme& theme);
void draw_assist_tools(LauncherModel* model, const LauncherTheme& theme);
void draw_lobby(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_signin_page(LauncherModel* model, const LauncherTheme& theme);

// Modal dialogs, in the order the main loop draws them.
void draw_setup_wizard(LauncherModel* model, const LauncherTheme& theme);
void draw_bios_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_bios_play_prompt(LauncherModel* model, const LauncherTheme& theme);
void draw_pgo_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_fmv_timing_confirm_modal(LauncherModel* model, const LauncherTheme& theme);
void draw_builtin_rom_picker(LauncherModel* model, const LauncherTheme& theme);
void draw_netplay_modals(LauncherModel* model, const LauncherTheme& theme);
void draw_tpak_dialog(LauncherModel* model, const LauncherTheme& theme);

// Netplay helpers the header and router use.
const char* np_effective_name(const LauncherModel* model);
void np_open_player_modal(LauncherModel* model);
void np_clear_lobby_state(LauncherModel* model);

// The binding stores' per-frame controller steps (PlayStation and SNES).
void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
