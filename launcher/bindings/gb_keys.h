// The Game Boy key store: eight keyboard keys for the joypad, kept in
// runtime_prefs.ini as the front-end's first keyboard binding of each
// action ("keyboard.<action>.0=key:<scancode>" or "=none"), so the game
// starts with the keys chosen in the launcher. The file and its other keys
// are the front-end's; the store rewrites only its eight lines, through the
// launcher's one preference writer. A null path keeps everything in memory.
#pragma once

#include <cstdint>

extern "C" {

enum { GB_KEY_ACTIONS = 8 };

// Action order: up, down, left, right, a, b, start, select (= row order).
extern const char* const kGbActionName[GB_KEY_ACTIONS];
// Up, Down, Left, Right arrows, Z, X, Return, Backspace.
extern const int32_t kGbDefaults[GB_KEY_ACTIONS];

void lkv_gb_binds_init(const char* path);
int32_t lkv_gb_binds_get(const char* path, int index);
void lkv_gb_binds_set(const char* path, int index, int32_t key);
void lkv_gb_binds_reset(const char* path);
void gb_load_prefs(const char* path);
// 1 when the file was written; an unreadable existing file is left alone.
int gb_write_prefs(const char* path);

}  // extern "C"
