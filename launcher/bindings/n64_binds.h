// The N64 input.cfg store: for each of the 18 N64 inputs two keyboard slots
// and two slots of "the controller" (one layout shared by every gamepad),
// in the runner's own file format; and the N64 controller-profile buttons,
// whose profiles live in the controller-mapping store ("input.ini" beside
// input.cfg). UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_model.h"

extern "C" {

enum { N64_INPUTS = 18 };

extern const char* const kN64InputKey[N64_INPUTS];

// device 0 keyboard, 1 controller; slot 0 or 1; input 0-17. Kinds: 0 none,
// 1 key, 2 button, 3 axis plus, 4 axis minus, 5 raw button, 6 raw axis
// plus, 7 raw axis minus. An empty slot is kind 0, code -1.
void lkv_n64_binds_init(const char* path);
void lkv_n64_binds_get(const char* path, int device, int input, int slot, int* kind_out, int* code_out);
void lkv_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code);
void lkv_n64_binds_reset_device(const char* path, int device);
void lkv_n64_binds_label(int kind, int code, char* out, size_t size);

void launcher_binds_save_n64_gamepad(LauncherModel* model, int player);
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name);
void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player);

}  // extern "C"
