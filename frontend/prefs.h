// Runtime preferences: the values kept in runtime_prefs.ini in the state
// folder, one field of the front-end record's prefs section per key, read
// once at start-up and written back after every change. The store's entries
// take that section (and the input section, for the bindings) from the
// record once; everything below them works on the sections it is handed. The launcher and the game's boot step use the same file
// through the same store (host/host_prefs_file.h): the last line for a key
// wins, and a save sets the front-end's keys in place, drops the ones it no
// longer writes and keeps every other line (comments, keys it does not know).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/gb_context.h"
#include "video/slang/slang_prefs.h"

constexpr int32_t kPrefUnlimitedSpeed = 2147483647;

// Effects of reading single keys on other parts of the front-end; null
// entries do nothing.
struct GBPrefsHooks {
    void (*on_window_scale)(int scale);          // windowed size and viewport
    void (*on_widescreen_request)(int width);    // 256 or 0
    void (*set_color_correction)(int mode);
    void (*select_shader)(const char* name);     // built-in pipeline, when it exists
    void (*load_cart_border_cache)(const char* game_id);
    void (*on_toggled_max_speed_off)(void);
    // The selected custom border's file name, or null when the selected
    // entry does not exist. Without the hook the name read at start is kept.
    const char* (*selected_border_file)(void);
};

std::string runtime_preferences_path(void);
void load_runtime_preferences(void);
void save_runtime_preferences(void);
// Reads one file into the values without the reset and the settling steps
// of a load; used by the load and by tests of the line syntax. False (with
// `why_refused` saying why) when the file exists but was refused or could
// not be read to its end; an absent file is no failure.
bool runtime_preferences_read_file(const char* path, std::string* why_refused = nullptr);
// False, writing nothing (and `why` set), for the file the last load could
// not read, one that cannot be read now, or a text the next load would
// refuse: a file that was not read is never replaced.
bool runtime_preferences_write_file(const char* path, std::string* why = nullptr);
// Why the last load could not read the preferences file ("larger than
// 1 MiB", ...); empty when it was read or absent.
const std::string& runtime_preferences_refusal(void);
// The keys the last load took from shortcuts because a Game Boy button has
// them too ("P (Pause), Tab (Fast Forward (Hold))" after a lead-in); empty
// when no key was bound twice. The button keeps the key.
const std::string& runtime_preferences_shortcut_note(void);

// The first key bound to game action `index`, an SDL scancode (0: none):
// the bindings in use once the file is loaded, before that (while the
// launcher runs) the ones the file will give.
int runtime_preferences_game_action_key(int index);
// The same for the file at `path` as a load would read it (its keyboard
// lines over the defaults); also for an absent or unreadable file.
int runtime_preferences_file_game_action_key(const char* path, int index);

void set_active_game_pref(const char* key, const char* value);
void set_active_game_pref_int(const char* key, int value);
void set_active_game_pref_bool(const char* key, bool value);

extern "C" void gb_platform_set_game_id(GBContext* ctx, const char* game_id);
