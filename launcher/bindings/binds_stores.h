// The hub's routes into the other systems' binding stores: each takes the
// hub's player numbering (1-8) and paths and calls the store of its system
// (psx_binds.h, pad_binds.h, n64_binds.h, nes_genesis_binds.h,
// snes_binds.h). Kept apart so the hub reads as a table of routes.
#pragma once

#include <cstddef>

#include "launcher/bindings/n64_binds.h"
#include "launcher/bindings/nes_genesis_binds.h"
#include "launcher/bindings/pad_binds.h"
#include "launcher/bindings/psx_binds.h"
#include "launcher/bindings/snes_binds.h"
#include "launcher/launcher_model.h"

extern "C" {

// PlayStation keyboard and pad stores (players 1-8, rows 0-23).
void lkv_psx_binds_open(LauncherModel* model, const char* keybinds_path, const char* input_ini_path);
void lkv_psx_set_key_slot(const char* keybinds_path, int player, int row, int slot, int key);
int lkv_psx_get_key_slot(const char* keybinds_path, int player, int row, int slot);
// Sets the row for the player's pad and remembers the pad (its own unit, so
// tests can stand in for it).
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

// NES store (player indices 0 and 1): keys, camera keys and the Zapper.
void lkv_nes_binds_open(LauncherModel* model, const char* path);

// Genesis store (player indices 0 and 1).
void lkv_genesis_pad_label(const char* path, int player_index, int row, char* out, size_t size);

}  // extern "C"
