// Placeholders for the pages, cards, dialogs and binding hub the main loop
// calls before their units land: they draw nothing and consume no event.
// Weak, so each unit's own definition replaces them (the program links the
// launcher library whole).
#include "launcher/launcher_views.h"

#define LK_PENDING __attribute__((weak))


LK_PENDING void draw_setup_wizard(LauncherModel*, const LauncherTheme&) {}
LK_PENDING void draw_bios_confirm_modal(LauncherModel*, const LauncherTheme&) {}
LK_PENDING void draw_bios_play_prompt(LauncherModel*, const LauncherTheme&) {}
LK_PENDING void draw_pgo_confirm_modal(LauncherModel*, const LauncherTheme&) {}
LK_PENDING void draw_fmv_timing_confirm_modal(LauncherModel*, const LauncherTheme&) {}
LK_PENDING void draw_tpak_dialog(LauncherModel*, const LauncherTheme&) {}

