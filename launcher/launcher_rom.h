// The launcher's side of the files and digests it shares with the game:
// rom.cfg, the integer and text keys of runtime_prefs.ini, the ROM patch
// choice, and the game's identity and accepted digests as raw bytes.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum { LAUNCHER_MAX_GAME_DIGESTS = 33 };  // the identity digest and up to 32 accepted ones

// The identity digest first (when the game insists on one image), then the
// accepted digests, as 32-byte values. Returns how many were written; texts
// that are not 64 hexadecimal digits are skipped.
int launcher_game_digests(uint8_t out[LAUNCHER_MAX_GAME_DIGESTS][32]);

// Writes the picked game file into rom.cfg in the state folder as one line.
// 1 on success.
int launcher_remember_rom(const char* path);
// The same for a rom.cfg at `cfg_path`: through a temporary file, so a failed
// write keeps the old file; a path holding CR or LF is refused (it would
// write a second line) with a "[launcher]" line, the old file kept.
int launcher_remember_rom_at(const char* cfg_path, const char* path);
// The same; on failure `why` (when given) says why rom.cfg was not written
// ("a path with a line break", "is not a regular file", ...), and the cause
// is said once on the error stream.
int launcher_remember_rom_at_why(const char* cfg_path, const char* path, char* why, size_t why_size);

// runtime_prefs.ini access, through the one store every layer uses
// (host/host_prefs_file.h): the last line for a key wins.
int seam_read_int(const char* prefs_path, const char* key, int fallback);
// The value of the last line for `key` (at most size - 1 characters); 1 when
// found.
int launcher_pref_last_text(const char* prefs_path, const char* key, char* out, size_t size);
// Sets `key` to `value`: its first line replaced in place and its other lines
// dropped, or a line appended; every other line is kept. Written whole
// through a temporary file and a rename. 1 on success.
int seam_upsert(const char* prefs_path, const char* key, const char* value);
// The same for several keys in one rewrite, in the given order. An existing
// file that cannot be read is left alone, and values holding CR or LF are
// refused: 0 then, and nothing is written.
int launcher_pref_upsert_many(const char* prefs_path, const char* const* keys, const char* const* values, int count);
// The same; on failure `why` (when given) says why the file was not written:
// not read ("not a regular file", ...), or not saved (the folder refused the
// write, the text would pass the size the reader takes, ...). Each cause is
// also said once on the error stream.
int launcher_pref_upsert_many_why(const char* prefs_path, const char* const* keys, const char* const* values, int count,
                                  char* why, size_t why_size);
// Tests: makes every read of an existing file fail.
void launcher_prefs_fail_reads_for_tests(int on);
// Says once per path, on the error stream, that a file which exists was not
// read (`why`) and is left as it is: a store never writes over a file it
// could not read.
void launcher_file_not_read(const char* path, const char* why);
// Says once per path and cause, on the error stream, that a change to a file
// could not be saved (`why`).
void launcher_file_not_saved(const char* path, const char* why);

// The launcher shows its window when launcher.skip is 0 or KESTRUN_LAUNCHER
// starts with "1".
int launcher_window_wanted(const char* prefs_path);

// The ROM patch card's choice as the game's boot step reads it:
// rom.patch_enabled = (enabled and a file chosen), rom.patch_file = file.
int launcher_save_patch_choice(const char* prefs_path, int enabled, const char* file);

}  // extern "C"
