// Weak placeholders for the neighbouring front-end units (the video
// post-processing, the launcher) while they are being written: the
// least behaviour that keeps the game playable. Each unit's strong
// definition replaces its placeholder.
#include "frontend/platform_internal.h"

#include <imgui.h>

#define GB_FRONTEND_PENDING __attribute__((weak))

// Until the settings window is drawn (draw_settings_window), its keys do
// nothing.
GB_FRONTEND_PENDING bool settings_window_available(void) { return false; }

extern "C" {
GB_FRONTEND_PENDING int gb_launcher_preboot(void) { return 0; }
}
