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

// The settings window's later sections: their headers, empty.
GB_FRONTEND_PENDING void draw_settings_cheats(void) { ImGui::CollapsingHeader("Cheats"); }
GB_FRONTEND_PENDING void draw_settings_network(void) { ImGui::CollapsingHeader("Network"); }
GB_FRONTEND_PENDING void draw_settings_advanced(void) { ImGui::CollapsingHeader("Advanced"); }

extern "C" {
GB_FRONTEND_PENDING int gb_launcher_preboot(void) { return 0; }
}
