// What the main loop calls of the launcher's pages, cards, dialogs and
// binding hub; each unit defines its own, and what a unit's own header
// declares is included from there. The binding stores' per-frame controller
// steps are in launcher/bindings/psx_binds.h and snes_binds.h.
#pragma once

#include <SDL2/SDL.h>

#include "frontend/ui_theme.h"
#include "launcher/bindings/binds_hub.h"
#include "launcher/bindings/capture.h"
#include "launcher/bindings/controller_page.h"
#include "launcher/bindings/psx_binds.h"
#include "launcher/bindings/snes_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/moderation.h"
#include "launcher/views/cards.h"
#include "launcher/views/host_cards.h"
#include "launcher/views/mods.h"
#include "launcher/views/netplay.h"

struct LauncherPanel;
struct LauncherViewState;

// Pages and footer.
void draw_dashboard(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme, float window_width);
void draw_settings(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void draw_footer(LauncherModel* model, const LauncherTheme& theme);
// The registry row of `id` when it is in `panels` and available, else null.
const LauncherPanel* find_composed(const char* const* panels, const char* id, const LauncherModel* model);
// Draws a registry row's panel.
void launcher_panel_draw(const LauncherPanel* panel, LauncherViewState& view, LauncherModel* model,
                         const LauncherTheme& theme);

// Views: netplay (launcher/views/netplay.h), ROM patch and mods
// (launcher/views/mods.h), assist tools (launcher/bindings/controller_page.h).

// Modal dialogs, in the order the main loop draws them: draw_setup_wizard,
// draw_bios_confirm_modal, draw_bios_play_prompt, draw_pgo_confirm_modal,
// draw_fmv_timing_confirm_modal (launcher/views/host_cards.h),
// draw_builtin_rom_picker (launcher/views/cards.h), draw_netplay_modals
// (launcher/views/netplay.h) and draw_tpak_dialog (host_cards.h).
