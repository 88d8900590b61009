// The Game Boy host adapter: decides whether the launcher shows before the
// game, builds the host records from the game layer, the runtime and
// runtime_prefs.ini, runs the launcher window and writes the choices back
// (runtime_prefs.ini key by key, rom.cfg). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/vuvazi_launcher_c.h"

extern "C" {

// 0 boot the game (skipped or PLAY), 1 the player quit, 2 the window could
// not open or a restart was asked for.
int gb_launcher_preboot(void);

// 1 when the text is exactly 64 hexadecimal digits (the 32 bytes are
// written either way, as far as the text goes).
int seam_sha256_bytes(const char* text, uint8_t out[32]);
// Equal with A-Z compared without case.
int lps_streq_ci(const char* a, const char* b);

// Fills the host record's system fields for a platform key (the alias
// table); 1 when a row matched.
int gb_launcher_fill_platform(VuvaziLauncherCHostConfig* host, const char* key);

// Tests: replaces the launcher window run (null restores it).
using GbLauncherRunWindowFn = int (*)(const char* title, VuvaziLauncherCSettings* settings,
                                      const VuvaziLauncherCHostConfig* host, const char* reserved,
                                      const char* rom_path, char* out_path, size_t out_size);
void gb_launcher_set_window_runner(GbLauncherRunWindowFn fn);

}  // extern "C"
