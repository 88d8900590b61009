// The platform front-end as the program entry and the runtime see it:
// lifecycle, the per-slice event pump, presentation, pacing and the
// command-line switches that reach it.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

struct GBPlatformTimingInfo {
    double upload_ms;
    double compose_ms;
    double present_ms;
    double render_ms;
    double vsync_ms;
    uint32_t cycles;
};

bool gb_platform_init(int scale);
void gb_platform_register_context(GBContext* ctx);
bool gb_platform_poll_events(GBContext* ctx);
void gb_platform_vsync(uint32_t cycles);
void gb_platform_shutdown(void);
int gb_platform_get_exit_action(void);
void gb_platform_set_title(const char* text);
void gb_platform_set_benchmark_mode(int on);
void gb_platform_set_smooth_lcd_transitions(int on);
int gb_platform_get_smooth_lcd_transitions(void);

void gb_platform_render_frame(const uint32_t* pixels);
void gb_platform_present_framebuffer(const uint32_t* pixels);
void gb_platform_render_lcd_off_frame(void);
void gb_platform_get_timing_info(GBPlatformTimingInfo* out);

// Input scripts and recordings.
void gb_platform_set_input_script(const char* text);
void gb_platform_load_script_file(const char* path);
void gb_platform_set_input_record_file(const char* path);
void gb_platform_start_recording(const char* path);

// Picture dumps.
void gb_platform_set_dump_frames(const char* list);
void gb_platform_set_dump_present_frames(const char* list);
void gb_platform_set_dump_cycle_frames(const char* list);
void gb_platform_set_screenshot_prefix(const char* prefix);
void gb_platform_check_cycle_dump(GBContext* ctx);

}  // extern "C"
