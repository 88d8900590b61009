// Placeholders for the panels whose cards are not built yet: they draw
// nothing. Weak, so each card's own definition replaces them.
#include "launcher/views/cards.h"
#include "launcher/views/pages.h"

#define LK_PENDING __attribute__((weak))

LK_PENDING void panel_identity_draw(LauncherModel*, const LauncherTheme&) {}
LK_PENDING void panel_save_draw(LauncherModel*, const LauncherTheme&) {}
LK_PENDING void panel_tpak_draw(LauncherModel*, const LauncherTheme&) {}
LK_PENDING void panel_system_draw(LauncherModel*, const LauncherTheme&) {}
LK_PENDING void panel_solar_draw(LauncherModel*, const LauncherTheme&) {}
LK_PENDING void draw_save_row(LauncherModel*, const LauncherTheme&) {}
