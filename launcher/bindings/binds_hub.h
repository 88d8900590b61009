// The binding hub: the launcher's one door to keyboard and controller
// bindings. At load it opens the binding store that fits the model's
// profile; afterwards it routes every edit to that store and its file and
// keeps the model's binding labels in step. Views and the capture filter
// call the hub and read the labels, never a store. Players are 1 to 8,
// rows from 0; anything out of range, or not offered by the profile, does
// nothing. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"

extern "C" {

void launcher_binds_load(LauncherModel* model, const char* config_path, const char* keybinds_path);
void launcher_binds_refresh(LauncherModel* model);
// The labels of one player (1-8).
void launcher_binds_refresh_player(LauncherModel* model, int player);
void launcher_binds_set_button(LauncherModel* model, int player, int row, int key);
void launcher_binds_set_button_slot(LauncherModel* model, int player, int row, int slot, int key);
// The status line after `key` was stored on button `to` (slot 0 first key,
// 1 second) and taken from button `from`, which still has `kept_key` on its
// other slot (0: none, it is unbound now).
void launcher_binds_taken_key_note(int key, const char* to, int to_slot, const char* from, int from_slot, int kept_key,
                                   char* out, size_t size);
// The same when the game window's shortcut `shortcut` ("Pause") had the key:
// it loses it, so in the game the key is the button's alone.
void launcher_binds_taken_shortcut_note(int key, const char* to, int to_slot, const char* shortcut, char* out,
                                        size_t size);
void launcher_binds_set_field(LauncherModel* model, int player, int field, int slot, int kind, int code);
// kind 0 none, 1 button (code = SDL controller button), 2 axis (code =
// SDL controller axis, direction +1 or -1).
void launcher_binds_set_pad_button(LauncherModel* model, int player, int row, int kind, int code, int direction);
void launcher_binds_set_camera(LauncherModel* model, int slot, int key);
void launcher_binds_reset_camera(LauncherModel* model);
void launcher_binds_refresh_camera(LauncherModel* model);
void launcher_binds_set_zapper(int mouse_is_zapper, int show_crosshair);
void launcher_binds_reset_player(LauncherModel* model, int player);
void launcher_binds_set_hotkey(LauncherModel* model, int index, int keycode, int modifiers);
// The hotkey labels from their defaults and the configuration file's KeyMap
// section (the last step of the load).
void launcher_hotkeys_load_labels(LauncherModel* model);

// The configuration and bindings paths given at load (null when none).
const char* launcher_binds_config_path(void);
const char* launcher_binds_keybinds_path(void);

// The key label rule: 0 "(unbound)", 513-517 "Mouse1"-"Mouse5", else SDL's
// scancode name ("(unbound)" when it has none); at most 31 characters.
void launcher_key_label(int code, char out[32]);

// Shared helpers of the binding modules.
bool is_gb_profile(const LauncherModel* model);
char* read_whole(const char* path, size_t* out_len);
bool ieq(const char* text, size_t len, const char* name);
bool token_eq(const char* a, const char* b);
char* trim_token(char* text);
bool psx_guid_claimed_by_other(const LauncherModel* model, int player_index, const char* guid);

// Row maps of the generic two-player store.
extern const int kKbIndexSnes[12];
extern const int kGbaKbIndex[10];

}  // extern "C"
