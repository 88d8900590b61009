// The platform front-end as the program entry and the runtime see it:
// lifecycle, the per-slice event pump, presentation, pacing and the
// command-line switches that reach it.
#pragma once

#include <cstdint>

#include "diagnostics/debug_frontend.h"
#include "runtime/gb_context.h"
#include "runtime/lan.h"

extern "C" {

struct GBPlatformTimingInfo {
    double upload_ms;
    double compose_ms;
    double present_ms;
    double render_ms;
    double vsync_ms;
    uint32_t cycles;
};

// 0 quit, 1 return to the launcher (the program then exits with 64).
typedef int32_t GBPlatformExitAction;

bool gb_platform_init(int scale);
// Attaches the front-end to `ctx` (null: none): its audio, serial and
// battery callbacks and its display preferences.
void gb_platform_register_context(GBContext* ctx);
// What the runtime calls up into the front-end, installed by
// app/compose.cpp: the sound, serial, battery and clock callbacks, the hook
// that keeps the boot snapshot for Restart, the notice that a loaded state
// could not run and the machine went back, and the preferences the LAN
// keeps its id and nickname in (installed before gb_platform_init, which
// starts the LAN). The sound sink comes with its batch form
// (gb_audio_set_batch_sink).
typedef struct GBPlatformHooks {
    GBPlatformCallbacks callbacks;
    GBAudioSampleFn audio_sink;
    GBAudioBatchFn audio_batch;
    GBContextHook before_first_frame;
    GBContextHook state_went_back;
    GBLanPrefsHooks lan_prefs;
} GBPlatformHooks;
const GBPlatformHooks* gb_platform_hooks(void);
// Once the game layer has seen `ctx`: the picture sized for the view the
// game asks for (the wide view or the custom frame).
void gb_platform_fit_view(GBContext* ctx);
// What the debug server's commands reach of the front-end.
const GBDebugFrontendHooks* gb_platform_debug_frontend(void);
// What the game layer asks of the front-end.
struct GBGameFrontendHooks;
const GBGameFrontendHooks* gb_platform_game_frontend(void);
// The event pump of one slice; false once the player quits.
bool gb_platform_poll_events(GBContext* ctx);
// After the pump, in the same slice: the input script, the joypad lines
// rebuilt from what is held, the debug server's override, the recordings.
void gb_platform_input_tick(GBContext* ctx);
// Once per frame, before its picture is presented: battery RAM written 300
// frames after its last change.
void gb_platform_battery_tick(GBContext* ctx);
void gb_platform_vsync(uint32_t cycles);
void gb_platform_shutdown(void);
int gb_platform_get_exit_action(void);
// After the last battery write (gb_context_destroy): a log line for each
// battery or clock file whose last write failed; how many there are.
int gb_platform_report_unsaved_battery(void);
void gb_platform_set_title(const char* text);
void gb_platform_set_benchmark_mode(int on);
void gb_platform_set_smooth_lcd_transitions(int on);
int gb_platform_get_smooth_lcd_transitions(void);

void gb_platform_set_window(int32_t width, int32_t height, int32_t scaling_mode);
bool gb_platform_leave_game(const char* word);
void gb_platform_set_launcher_return_enabled(int on);
int gb_platform_preboot_launcher(void);
// The launcher's pre-boot entry (1: the player quit from it), installed by
// app/compose.cpp before the game starts; without one the game starts at
// once.
void gb_platform_set_launcher_preboot(int (*preboot)(void));
// What else runs on each pass of the hold loop (the game paused, a frame
// held), which pumps the events and shows the last picture but runs no
// frame: the program's list (app/compose.cpp); null: nothing else.
void gb_platform_set_hold_ticks(void (*ticks)(void));

// Speed control and the debug server's surface.
void gb_platform_set_speed(int32_t fast_forward, int32_t max_speed, int32_t vsync, int32_t percent,
                           int32_t fast_forward_percent, int32_t max_percent);
bool gb_platform_inject_key(const char* name, int state);
bool gb_platform_inject_mouse(int x, int y, int button, int state);
bool gb_platform_inject_text(const char* text);
void gb_platform_get_menu_info(GBPlatformMenuInfo* out);
// Where the settings window last drew the control under `label` (x0, y0,
// x1, y1 in window pixels); false while the window is closed or when it drew
// no such control.
bool gb_platform_control_rect(const char* label, float rect[4]);
void gb_platform_get_speed_info(GBPlatformSpeedInfo* out);
void gb_platform_get_rewind_info(GBPlatformRewindInfo* out);
void gb_platform_get_window_info(GBPlatformWindowInfo* out);

void gb_platform_render_frame(const uint32_t* pixels);
// The frame `ctx` just finished, presented as gb_platform_render_frame does;
// its picture is converted and kept only where it goes somewhere (always
// outside a benchmark).
void gb_platform_render_machine_frame(GBContext* ctx);
void gb_platform_present_framebuffer(const uint32_t* pixels);
void gb_platform_render_lcd_off_frame(void);
void gb_platform_set_game_screen(int open);
void gb_platform_get_timing_info(GBPlatformTimingInfo* out);

// Input scripts and recordings: frontend/input_script.h.

// Picture dumps.
void gb_platform_set_dump_frames(const char* list);
void gb_platform_set_dump_present_frames(const char* list);
void gb_platform_set_dump_cycle_frames(const char* list);
void gb_platform_set_screenshot_prefix(const char* prefix);
void gb_platform_check_cycle_dump(GBContext* ctx);
// Window shots (PNG of the whole window, menus included, written by the next
// presentation) and the presented picture (ARGB, before colour conversion).
// `done`, when given, hears how the write went (`why` empty on success); a
// newer request replaces an older one not written yet (whose `done` then
// hears that it failed).
bool gb_platform_request_window_shot(const char* path, GBWindowShotDone done = nullptr);
int gb_platform_get_presented_frame(const uint32_t** pixels, int* w, int* h);
// The window presented once more with the last guest picture (menus and a
// pending window shot included), without running the game.
void gb_platform_present_again(void);
// A quit was asked for (a signal the quit watcher caught, the window's
// close, the menu's quit) and the main loop ends at its next poll.
bool gb_platform_quit_requested(void);
// Before a game starts (and before its launcher shows): the state folder is
// held by this process, or false when another running game holds it, which
// is then said in the log and, with a display (`benchmark` 0), a window.
bool gb_platform_hold_state_folder(int benchmark);
// HUD pictures of the game layer: a texture per slot 0..31, and the slot run
// through the shader chain's HUD pass keeping its alpha (0 when unavailable).
unsigned gb_platform_hud_texture(int index, const uint32_t* pixels, int w, int h);
unsigned gb_platform_hud_shaded(int index, int w, int h);

}  // extern "C"
