// The SNES profile's controller side and the generic two-player keyboard
// store. The SNES layout of players 1 and 2 lives in the configuration
// file's "GamepadMap" section, a saved profile per controller in its
// "Controller.<guid>" section; nothing is kept in memory. The generic store
// keeps sixteen keys for each of two players in keybinds.ini, for every
// profile without a store of its own. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"
#include "launcher/launcher_platform.h"

extern "C" {

enum { SNES_PAD_BUTTONS = 12, LUMENKIT_KEYBIND_BUTTONS = 16 };

extern const char* const kSnesGamepadDefaultControls[SNES_PAD_BUTTONS];
extern const int kSnesUiToGamepadConfig[SNES_PAD_BUTTONS];

// Player indices 0 and 1.
void snes_gamepad_read_config_order(int player_index, char order[SNES_PAD_BUTTONS][48]);
void snes_gamepad_write_config_order(int player_index, const char order[SNES_PAD_BUTTONS][48]);
void snes_gamepad_reset_player(int player_index);
void snes_gamepad_set_button(LauncherModel* model, int player_index, int row, int kind, int code, int direction);
void snes_gamepad_label(const char* token, char out[32]);
int snes_profile_get(const char* guid, const char* key, char* out, size_t size);
// Players 1 and 2.
int launcher_binds_snes_profile_exists(LauncherModel* model, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_snes_gamepad(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
// The controller labels of rows 0-11 from the player's current layout.
void snes_gamepad_refresh_labels(LauncherModel* model, int player);

// The generic two-player store (players 2, and 1 for any other number).
void lumenkit_keybinds_init(const char* path);
int32_t* lumenkit_keybinds_get(void);
int lumenkit_keybinds_button_count(void);
const char* lumenkit_keybinds_button_name(int index);
int lumenkit_keybinds_get_button(int player, int index);
void lumenkit_keybinds_set_button(int player, int index, int code);
void lumenkit_keybinds_reset_player(int player);
void lumenkit_keybinds_save(void);
uint32_t lumenkit_keybinds_read_player(const uint8_t* keyboard_state, int player);

}  // extern "C"

void launcher_binds_hydrate_snes_pad_names(LauncherModel* model, const LauncherGamepadInfo* pads, int count);
