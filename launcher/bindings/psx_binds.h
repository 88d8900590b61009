// The PlayStation keyboard store (a primary and an alternate key for each
// of the 24 pad inputs of five players, in keybinds.ini, which the game's
// runtime also reads and regenerates) and the controller side of the
// PlayStation profile: which controller each gamepad player holds, their
// names, and the profiles saved to "input.ini" before the game starts.
// Every call returns at once for a profile other than "psx". UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

extern "C" {

enum { PSX_KB_PLAYERS = 5, PSX_KB_ROWS = 24 };

extern const char* const kPsxKbKeyName[PSX_KB_ROWS];
extern const int32_t kPsxDefaults[PSX_KB_ROWS];

// Players are indices 0-4, rows 0-23; anything else gives 0 or does nothing.
void lkv_psx_binds_init(const char* path);
int lkv_psx_binds_get(const char* path, int player, int row);
int lkv_psx_binds_get_slot(const char* path, int player, int row, int slot);
void lkv_psx_binds_set(const char* path, int player, int row, int key);
void lkv_psx_binds_set_slot(const char* path, int player, int row, int slot, int key);
void lkv_psx_binds_save(const char* path);
void lkv_psx_binds_reset(const char* path, int player);
// The scancode of a key name: SDL's names, then the store's own short names
// and mouse buttons (513-517); 0 when none fits.
int psx_kb_name_to_scancode(const char* name);

void psx_fallback_pad_label(const char* guid, char out[64]);

// Controller side; players 1-8 unless said otherwise.
void launcher_binds_hydrate_psx_pad_names(LauncherModel* model);
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player_index);
void launcher_binds_save_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_psx_gamepad(LauncherModel* model, int player);
void launcher_binds_save_psx_keyboard(LauncherModel* model, int player);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int n, char* guid_out, size_t guid_size, char* name_out, size_t name_size);
int launcher_binds_psx_name_is_custom(const char* guid);

}  // extern "C"

void launcher_binds_sync_psx_pad_sources(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
void launcher_binds_prepare_psx_launch(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
