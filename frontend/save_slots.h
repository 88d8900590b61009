// Save-state slots, restart, rewind and run-ahead: the front-end's use of
// the runtime's state files and snapshots. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/gb_context.h"

// The overlay notice and the rewind status live in gb_frontend().slots.
// The rewind action is held or a debug rewind is running.
bool rewind_requested(void);

void sdl_get_savestate_path(char out[512], GBContext* ctx, int index);
bool savestate_slot_exists(GBContext* ctx, int index, char* out_path);
void save_savestate_slot(GBContext* ctx, int index);
void load_savestate_slot(GBContext* ctx, int index);
void delete_savestate_slot(GBContext* ctx, int index);
void select_savestate_slot(GBContext* ctx, int index);
// "<Save|Load|Delete> slot N succeeded|failed[: detail]".
void set_savestate_status(const char* operation, int index, bool success, const char* detail);
// Into the open runtime menu's status; else, when forced and the settings
// window is not shown, the overlay notice.
void post_state_notice(const char* text, bool force);
void runtime_ui_set_status(void* ui, const char* text);
void apply_post_load_host_state(void);
void request_restart_game(void);
// A boot state of the current snapshot size is kept.
bool restart_available(void);
// The hotkeys' actions on the selected slot.
void hotkey_save_state(GBContext* ctx);
void hotkey_load_state(GBContext* ctx);
void hotkey_select_state(int delta);

bool sdl_load_battery_ram(GBContext* ctx, const char* save_id, uint8_t* buffer, size_t length);
bool sdl_save_battery_ram(GBContext* ctx, const char* save_id, uint8_t* buffer, size_t length);
bool sdl_load_rtc_data(GBContext* ctx, const char* save_id, uint8_t* buffer, size_t length);
bool sdl_save_rtc_data(GBContext* ctx, const char* save_id, uint8_t* buffer, size_t length);
// Once a frame: battery RAM is written once 301 frames pass without a
// further write to it, and a failed write is tried again 301 frames later.
void battery_save_tick(GBContext* ctx, uint32_t frame);

extern "C" {
int gb_platform_save_state_path(GBContext* ctx, const char* path);
int gb_platform_load_state_path(GBContext* ctx, const char* path);
int gb_platform_savestate_slot_path(GBContext* ctx, int index, char* buffer, size_t size);
int gb_platform_restart_game(void);
int gb_platform_rewind_hold(int frames);
uint64_t gb_platform_preempt_replays(void);
int gb_platform_consume_restart_requested(void);
}
