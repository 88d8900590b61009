// The Game Boy key store: the two keyboard keys of each joypad action, kept
// in runtime_prefs.ini as the front-end's keyboard bindings of the action
// ("keyboard.<action>.<slot>=key:<scancode>" or "=none"), so the game starts
// with the keys chosen in the launcher. A key serves one joypad action at a
// time: storing it takes it from every other action and slot, and from the
// game window's shortcut that had it (written unbound). The file and
// its other keys are the front-end's; the store rewrites only its own lines
// (always the eight first keys; a second key once it differs from the
// front-end's default or the file already names it), through the launcher's
// one preference writer. A null path keeps everything in memory.
#pragma once

#include <cstdint>

#include "frontend/binding_text.h"

extern "C" {

enum { GB_KEY_ACTIONS = 8, GB_KEY_SLOTS = 2 };

// Action order: up, down, left, right, a, b, start, select (= row order).
extern const char* const kGbActionName[GB_KEY_ACTIONS];
// Up, Down, Left, Right arrows, Z, X, Return, Backspace.
extern const int32_t kGbDefaults[GB_KEY_ACTIONS];
// The front-end's second keys: W, S, A, D, J, K, none, Right Shift.
extern const int32_t kGbDefaults2[GB_KEY_ACTIONS];

void lkv_gb_binds_init(const char* path);
int32_t lkv_gb_binds_get(const char* path, int index);
void lkv_gb_binds_set(const char* path, int index, int32_t key);
// Slot 0 is the first key, 1 the second; another slot gives 0 or does nothing.
int32_t lkv_gb_binds_get_slot(const char* path, int index, int slot);
void lkv_gb_binds_set_slot(const char* path, int index, int slot, int32_t key);
void lkv_gb_binds_reset(const char* path);
// The action and slot that hold `key` (not 0), other than `index`/`slot`;
// 0 when none does.
int lkv_gb_binds_holder(const char* path, int32_t key, int index, int slot, int* held_index, int* held_slot);
// The game window's shortcut slots (index into kGbShortcutKeys, slot 0 or
// 1) that hold `key` as the file has them (a slot without a line holds its
// default), at most `max` of them; how many. Storing a joypad key writes
// these slots unbound: in the game a key is the joypad's or a shortcut's.
int lkv_gb_shortcuts_holding(const char* path, int32_t key, int* out_index, int* out_slot, int max);
void gb_load_prefs(const char* path);
// 1 when the file was written; an unreadable existing file is left alone.
int gb_write_prefs(const char* path);
// Why the last write (of a set or a reset) left the file as it was; empty
// when it was written.
const char* lkv_gb_binds_write_failure(void);

}  // extern "C"
