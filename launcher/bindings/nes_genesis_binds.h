// The NES store (eight keys per player, twelve camera keys and the Zapper
// options in keybinds.ini, which starts from a commented template) and the
// Genesis store (twelve keys and twelve controller inputs per player in the
// "input.p1"/"input.p2" sections of settings.ini, rewriting only the
// section that changed). Key codes are SDL scancodes, 0 unbound. UI thread.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum { NES_KB_ROWS = 8, NES_CAMERA_KEYS = 12, GEN_BUTTONS = 12 };

extern const char* const kNesKbKeyName[NES_KB_ROWS];
extern const char* const kNesCameraKeyName[NES_CAMERA_KEYS];
extern const char* const kGenKeyName[GEN_BUTTONS];

void lkv_nes_binds_init(const char* path);
int lkv_nes_binds_get(const char* path, int player, int row);
void lkv_nes_binds_set(const char* path, int player, int row, int key);
void lkv_nes_binds_reset(const char* path, int player);
void lkv_nes_zapper_get(const char* path, int* mouse_out, int* crosshair_out);
void lkv_nes_zapper_set(const char* path, int mouse, int crosshair);
int lkv_nes_camera_bind_get(const char* path, int slot);
void lkv_nes_camera_bind_set(const char* path, int slot, int key);
void lkv_nes_camera_bind_reset(const char* path);
int nes_kb_name_to_scancode(const char* name);

void lkv_genesis_binds_init(const char* path);
int lkv_genesis_binds_get_key(const char* path, int player, int button);
void lkv_genesis_binds_get_pad(const char* path, int player, int button, int* kind_out, int* code_out, int* sign_out);
void lkv_genesis_binds_set_key(const char* path, int player, int button, int key);
void lkv_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction);
void lkv_genesis_binds_reset(const char* path, int player);
void genesis_pad_label(int kind, int code, int sign, char out[32]);

}  // extern "C"
