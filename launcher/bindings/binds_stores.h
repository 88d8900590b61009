// What the hub calls of the other systems' binding stores (the PlayStation,
// N64, NES, Genesis, SNES pad and generic two-player stores). Until their
// units land, binds_pending.cpp holds weak placeholders that keep nothing;
// each store's own definitions, with these signatures, replace them.
#pragma once

#include <cstddef>

#include "launcher/launcher_model.h"

extern "C" {

// Generic two-player keyboard store; players 1 and 2, store buttons 0-11.
void lumenkit_keybinds_init(const char* path);
int lumenkit_keybinds_get_button(int player, int button);
void lumenkit_keybinds_set_button(int player, int button, int key);
void lumenkit_keybinds_save(void);
void lumenkit_keybinds_reset_player(int player);

// PlayStation keyboard and pad stores (players 1-8, rows 0-23).
void lkv_psx_binds_open(LauncherModel* model, const char* keybinds_path, const char* input_ini_path);
void lkv_psx_set_key_slot(const char* keybinds_path, int player, int row, int slot, int key);
int lkv_psx_get_key_slot(const char* keybinds_path, int player, int row, int slot);
void lkv_psx_set_pad(LauncherModel* model, const char* input_ini_path, int player, int row, int kind, int code,
                     int direction);
void lkv_psx_pad_label(const LauncherModel* model, const char* input_ini_path, int player, int row, char* out,
                       size_t size);
void lkv_psx_reset_player(LauncherModel* model, const char* keybinds_path, const char* input_ini_path, int player);

// N64 text store and pad store.
void lkv_n64_binds_open(LauncherModel* model, const char* path, const char* pad_path);
void lkv_n64_set_field(LauncherModel* model, const char* path, int player, int field, int slot, int kind, int code);
void lkv_n64_set_pad(LauncherModel* model, const char* path, const char* pad_path, int player, int field, int kind,
                     int code, int direction);
void lkv_n64_reset_player(LauncherModel* model, const char* path, const char* pad_path, int player);
void lkv_n64_refresh_labels(LauncherModel* model, const char* path, const char* pad_path);

// NES store: keys, camera keys and the Zapper options.
void lkv_nes_binds_open(LauncherModel* model, const char* path);
void lkv_nes_set_key(const char* path, int player_index, int row, int key);
int lkv_nes_get_key(const char* path, int player_index, int row);
void lkv_nes_reset_player(const char* path, int player_index);
void lkv_nes_set_camera(const char* path, int slot, int key);
int lkv_nes_get_camera(const char* path, int slot);
void lkv_nes_reset_camera(const char* path);
void lkv_nes_set_zapper(const char* path, int mouse_is_zapper, int show_crosshair);

// Genesis store.
void lkv_genesis_binds_open(const char* path);
void lkv_genesis_set_key(const char* path, int player_index, int row, int key);
int lkv_genesis_get_key(const char* path, int player_index, int row);
void lkv_genesis_set_pad(const char* path, int player_index, int row, int kind, int code, int direction);
void lkv_genesis_pad_label(const char* path, int player_index, int row, char* out, size_t size);
void lkv_genesis_reset_player(const char* path, int player_index);

// SNES controller profiles (players 1 and 2).
void lkv_snes_pad_set(LauncherModel* model, int player, int row, int kind, int code, int direction);
void lkv_snes_pad_reset(LauncherModel* model, int player);
void lkv_snes_refresh_pad_labels(LauncherModel* model, int player);

}  // extern "C"

extern "C" {
// PlayStation pad store's known pads (for the source list) and the saved
// profiles applied when a pad is picked.
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char* guid, size_t guid_size, char* name, size_t name_size);
int launcher_binds_psx_name_is_custom(const char* guid);
void launcher_binds_apply_psx_pad_profile(LauncherModel* model, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* model, int player);
}
