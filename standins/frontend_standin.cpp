// Stand-in for the platform front-end: headless, silent, no window. The
// event pump never asks to quit, so play runs until a frame limit.
#include <cstring>

#include "frontend/platform.h"

#define GB_STANDIN __attribute__((weak))

extern "C" {

GB_STANDIN bool gb_platform_init(int) { return true; }
GB_STANDIN void gb_platform_register_context(GBContext*) {}
GB_STANDIN bool gb_platform_poll_events(GBContext*) { return true; }
GB_STANDIN void gb_platform_vsync(uint32_t) {}
GB_STANDIN void gb_platform_shutdown(void) {}
GB_STANDIN int gb_platform_get_exit_action(void) { return 0; }
GB_STANDIN void gb_platform_set_title(const char*) {}
GB_STANDIN void gb_platform_set_benchmark_mode(int) {}
GB_STANDIN void gb_platform_set_smooth_lcd_transitions(int) {}
GB_STANDIN int gb_platform_get_smooth_lcd_transitions(void) { return 0; }
GB_STANDIN void gb_platform_render_frame(const uint32_t*) {}
GB_STANDIN void gb_platform_present_framebuffer(const uint32_t*) {}
GB_STANDIN void gb_platform_render_lcd_off_frame(void) {}
GB_STANDIN void gb_platform_get_timing_info(GBPlatformTimingInfo* out) {
    if (out) std::memset(out, 0, sizeof(*out));
}
GB_STANDIN void gb_platform_set_input_script(const char*) {}
GB_STANDIN void gb_platform_load_script_file(const char*) {}
GB_STANDIN void gb_platform_set_input_record_file(const char*) {}
GB_STANDIN void gb_platform_start_recording(const char*) {}
GB_STANDIN void gb_platform_set_dump_frames(const char*) {}
GB_STANDIN void gb_platform_set_dump_present_frames(const char*) {}
GB_STANDIN void gb_platform_set_dump_cycle_frames(const char*) {}
GB_STANDIN void gb_platform_set_screenshot_prefix(const char*) {}
GB_STANDIN void gb_platform_check_cycle_dump(GBContext*) {}

}  // extern "C"
