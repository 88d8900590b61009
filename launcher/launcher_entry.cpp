/*
 * Runs one launcher session: opens the window, builds the model from the host's records, lets the
 * backend loop work on it, closes the window and turns the loop's exit code into the caller's
 * result. Settings and the game path go back only when the loop ends in play or restart. A restart
 * path stays in a file static for a later query, until the next run clears it.
 */
#include "launcher/launcher_entry.h"

#include <cstdio>
#include <cstring>

#include "frontend/ui_theme.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_views.h"

namespace {
// The executable the last run asked to restart with ("" when none).
char s_last_relaunch_exe[512] = {0};
}  // namespace

extern "C" {

int vuvazi_launcher_run_window(const char* title, VuvaziLauncherCSettings* settings,
                               const VuvaziLauncherCHostConfig* host, const char* /*reserved*/, const char* rom_path,
                               char* out_path, size_t out_size) {
    // Cleared before the window opens, so that a failed or quit run reports no older restart path.
    s_last_relaunch_exe[0] = 0;
    launcher_boot_timing_mark("lkv:run_window:enter");
    LauncherPlatform platform{};
    if (!launcher_platform_open(&platform, title ? title : "Launcher", 1100, 880)) return 2;
    if (host && host->icon_path) launcher_platform_set_icon(&platform, host->icon_path);
    // Large: kept off the stack, one run at a time.
    static LauncherModel model;
    launcher_model_init(&model, settings, host, rom_path);
    launcher_binds_load(&model, host ? host->binds_path : nullptr, host ? host->binds_path2 : nullptr);
    launcher_boot_timing_mark("lkv:model+binds_ready");
    const LauncherTheme& theme = launcher_theme_for_system(host ? host->system_id : nullptr);
    const int code = launcher_backend_run(&platform, &model, theme);
    launcher_platform_close(&platform);
    // Any other code counts as quit and returns before the commit, leaving `settings` and
    // `out_path` as the caller had them.
    if (code != LAUNCHER_EXIT_PLAY && code != LAUNCHER_EXIT_RELAUNCH) return 1;
    launcher_model_commit(&model, settings);
    if (out_path && out_size) {
        const char* eff = launcher_model_effective_rom_path(&model);
        snprintf(out_path, out_size, "%s", eff && eff[0] ? eff : (rom_path ? rom_path : ""));
    }
    if (code == LAUNCHER_EXIT_PLAY) return 0;
    if (model.relaunch_exe[0]) snprintf(s_last_relaunch_exe, sizeof s_last_relaunch_exe, "%s", model.relaunch_exe);
    return 3;
}

int vuvazi_launcher_relaunch_exe(char* out, size_t size) {
    if (!out || !size || !s_last_relaunch_exe[0]) return 0;
    snprintf(out, size, "%s", s_last_relaunch_exe);
    return 1;
}

void vuvazi_launcher_set_preserve_sdl(int on) { launcher_platform_set_quit_sdl(!on); }

}  // extern "C"
