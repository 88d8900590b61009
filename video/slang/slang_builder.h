// The preset builder's state and what it does to the builder copy, apart
// from drawing: load, apply, save, and the edits. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/slang/slang_panel_state.h"
#include "video/slang/slang_preset.h"

// The builder's state is the builder section of gb_slang_panel().

// The builder's tick source: SDL_GetTicks64 unless a test installs its own.
void slang_build_set_ticks(uint64_t (*ticks)(void));
uint64_t slang_build_ticks(void);

void slang_build_load(const std::string& id);
void slang_build_apply(void);
// Saves the copy with the panel's parameter values as "saved:<name>.slangp"
// and selects it; false (status set) when the write fails.
bool slang_build_save(const std::string& name);
void slang_build_mark_change(void);
void slang_build_start_empty(void);
// "live": the running chain is what the builder shows.
bool slang_build_live(void);
// The status line under the Apply row, from dirty and live.
std::string slang_build_apply_status(bool live);
// The automatic apply's condition for `now` and whether a widget is active.
bool slang_build_auto_due(uint64_t now, bool widget_active);
// Appends a pass of the scanned folder's shader `relative`.
void slang_build_add_shader(const std::string& relative);
// Reads preset `id` and splices it in; false (status set) when it cannot be read.
bool slang_build_add_preset(const std::string& id, bool prepend);
