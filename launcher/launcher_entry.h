// The launcher's entry points for a host program: one launcher window run
// from its host records to the settings block it hands back.
#pragma once

#include <cstddef>

#include "launcher/vuvazi_launcher_c.h"

extern "C" {

// 0 PLAY, 1 quit, 2 the window could not open, 3 restart requested.
int vuvazi_launcher_run_window(const char* title, VuvaziLauncherCSettings* settings,
                               const VuvaziLauncherCHostConfig* host, const char* reserved, const char* rom_path,
                               char* out_path, size_t out_size);
// The executable the last run asked to restart with; 0 when none (or no buffer).
int vuvazi_launcher_relaunch_exe(char* out, size_t size);
// Non-zero keeps SDL initialised when the launcher window closes.
void vuvazi_launcher_set_preserve_sdl(int on);

}  // extern "C"
