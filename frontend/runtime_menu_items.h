// This program's runtime menu (on the library in frontend/runtime_menu/).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frontend/runtime_menu/runtime_ui.h"

int runtime_ui_get(void* user, const VuvaziRuntimeUiItem* item, int* out);
int runtime_ui_set(void* user, const VuvaziRuntimeUiItem* item, int value);
int runtime_ui_action(void* user, const VuvaziRuntimeUiItem* item);
int runtime_ui_enabled(void* user, const VuvaziRuntimeUiItem* item);
void runtime_ui_save(void* user);
// The text a row shows in place of its value, or 0 for its own value:
// "No sound device" on Audio while no sound device is open.
int runtime_ui_text(void* user, const VuvaziRuntimeUiItem* item, char* buffer, size_t size);
// The Audio row's stand-in text for a run with or without a sound device
// (null while one is open).
const char* audio_row_text(bool device_open);
// The notice the first failure to open a sound device shows.
constexpr const char* kNoSoundDeviceNotice = "No sound device was found; the game plays without sound.";
// The press-twice test: true on a second press of `key` within 3,000 ms;
// otherwise `key` becomes the pending one and `prompt` the menu's status.
bool runtime_ui_confirmed(const char* key, const char* prompt);
bool menu_open(void);
// Ends the run with the launcher's exit action (the runtime menu's and the
// settings window's "Return to Launcher").
void leave_for_launcher(void);
// The confirmation's clock (SDL's milliseconds unless a test sets one).
void runtime_menu_set_clock_for_tests(uint64_t (*clock_ms)(void));

extern "C" void gb_platform_set_menu(const char* name, int pause, unsigned dim, unsigned opacity);
