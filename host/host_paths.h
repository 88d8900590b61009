// Host paths: the state folder (user-writable: preferences, saves, caches)
// and the asset folder (read-only data beside the executable); the restart
// of the program; moving a file to the desktop trash; small text and path
// utilities. Main thread only.
#pragma once

#include <cstddef>
#include <string>

extern "C" {

// Each folder is empty or ends with '/'. Resolved on first use.
const char* gb_host_state_dir(void);
const char* gb_host_asset_dir(void);
// Writes the folder followed by `name` (null counts as empty) into `buffer`,
// cut to size - 1 characters, and returns `buffer`.
char* gb_host_state_path(const char* name, char* buffer, size_t size);
char* gb_host_asset_path(const char* name, char* buffer, size_t size);
void gb_host_paths_reset(void);

// The folder of the running executable, with its trailing '/'; false (and
// `out` empty) when it cannot be found.
bool gb_host_executable_dir(char out[1024]);

int gb_host_can_relaunch(void);
int gb_host_has_trash(void);
const char* gb_host_trash_name(void);
// Starts this program again with the same arguments, after removing
// `remove_var` and setting `set_var` = `value` in the environment it
// inherits. 1 on success; the caller then ends this process.
int gb_host_relaunch(const char* set_var, const char* value, const char* remove_var);
// The same, with the descriptor `keep_fd` (-1: none) left open in the new
// program under its number.
int gb_host_relaunch_keeping(const char* set_var, const char* value, const char* remove_var, int keep_fd);
// Moves one file to the trash; true only when the file is gone afterwards.
bool gb_host_trash(const char* path);

// The state-folder path of the file named after `name`'s last component (or
// "game") with `extension` (or ".sav"), normalised, cut to 511 characters.
void sdl_get_persistent_path(char out[512], const char* name, const char* extension);
// True for "1", "true", "TRUE", "yes", "YES", "on", "ON".
bool env_flag_enabled(const char* name);
// A newly allocated UTF-16 copy (terminator included), or null.
char16_t* widen(const char* utf8);
// Copies the part of `path` up to and including its last '/'; leaves `out`
// unchanged when there is none or it would not fit.
void dir_of(const char* path, char out[1024]);
// Copies `path` and appends '/' unless it already ends with one; leaves
// `out` unchanged when the path is longer than 1,021 characters.
void dir_with_sep(const char* path, char out[1024]);
bool string_contains_case_insensitive(const char* text, const char* part);

}  // extern "C"

// Lexical normalisation: no file-system access, relative stays relative.
std::string resolve_writable_path(const char* path);
