// Weak placeholder for the Transfer Pak tile of the controller page, until
// its unit lands: it draws nothing.
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"

#define LK_PENDING __attribute__((weak))

LK_PENDING void draw_tpak_tile(LauncherModel*, const LauncherTheme&, int) {}
