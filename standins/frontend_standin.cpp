// Stand-in for the platform front-end (kestrun_platform): headless, silent,
// no window. The event pump never asks to quit, so play runs until a frame
// limit.
#include <cstring>

#include "frontend/platform.h"

extern "C" {

bool gb_platform_init(int) { return true; }
void gb_platform_register_context(GBContext*) {}
const GBPlatformHooks* gb_platform_hooks(void) {
    static const GBPlatformHooks none = {};
    return &none;
}
void gb_platform_fit_view(GBContext*) {}
const GBDebugFrontendHooks* gb_platform_debug_frontend(void) { return nullptr; }
const GBGameFrontendHooks* gb_platform_game_frontend(void) { return nullptr; }
bool gb_platform_poll_events(GBContext*) { return true; }
void gb_platform_input_tick(GBContext*) {}
void gb_platform_battery_tick(GBContext*) {}
void gb_platform_vsync(uint32_t) {}
void gb_platform_shutdown(void) {}
int gb_platform_get_exit_action(void) { return 0; }
int gb_platform_report_unsaved_battery(void) { return 0; }
bool gb_platform_hold_state_folder(int) { return true; }
bool gb_platform_quit_requested(void) { return false; }
void gb_platform_set_title(const char*) {}
void gb_platform_set_benchmark_mode(int) {}
void gb_platform_set_launcher_preboot(int (*)(void)) {}
void gb_platform_set_hold_ticks(void (*)(void)) {}
void gb_platform_set_smooth_lcd_transitions(int) {}
int gb_platform_get_smooth_lcd_transitions(void) { return 0; }
void gb_platform_render_frame(const uint32_t*) {}
void gb_platform_render_machine_frame(GBContext*) {}
void gb_platform_present_framebuffer(const uint32_t*) {}
void gb_platform_render_lcd_off_frame(void) {}
void gb_platform_get_timing_info(GBPlatformTimingInfo* out) {
    if (out) std::memset(out, 0, sizeof(*out));
}
void gb_platform_set_dump_frames(const char*) {}
void gb_platform_set_dump_present_frames(const char*) {}
void gb_platform_set_dump_cycle_frames(const char*) {}
void gb_platform_set_screenshot_prefix(const char*) {}
void gb_platform_check_cycle_dump(GBContext*) {}

}  // extern "C"
