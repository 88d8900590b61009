// Launcher-side files and digests shared with the game.
#include "launcher/launcher_rom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_prefs_file.h"
#include "runtime/rom_select.h"
#include "host/sha256.h"

namespace {

// The store for `path`; false (told once when the file exists) when it
// could not be read.
bool load_prefs(const char* path, HostPrefsFile* store) {
    // The failure text goes out through launcher_file_not_read, so readers that call this just
    // fall back to their default.
    std::string why;
    if (store->load(path, &why)) return true;
    launcher_file_not_read(path, why.c_str());
    return false;
}

}  // namespace

extern "C" {

// The count also serves as the next free slot: a text that does not parse leaves it unchanged, and
// the next digest overwrites that slot. With a valid identity and accepted texts good, bad, good,
// the result is 3 with no gap.
int launcher_game_digests(uint8_t out[LAUNCHER_MAX_GAME_DIGESTS][32]) {
    int count = 0;
    const char* identity = launcher_identity_sha256();
    // Without an identity digest the accepted list is not consulted, and the result is 0.
    if (!identity) return 0;
    if (gb_sha256_from_hex(identity, out[count])) ++count;
    for (int32_t i = 0; i < GB_ROM_MAX_ACCEPTED; ++i) {
        const char* hex = launcher_accepted_sha256(i);
        if (!hex) break;
        if (gb_sha256_from_hex(hex, out[count])) ++count;
    }
    return count;
}

int launcher_remember_rom_at(const char* cfg_path, const char* path) {
    return launcher_remember_rom_at_why(cfg_path, path, nullptr, 0);
}

int launcher_remember_rom_at_why(const char* cfg_path, const char* path, char* why, size_t why_size) {
    // Copies the text for the caller, cut to the buffer, and yields 0 so that each failure path
    // can return it directly.
    const auto refuse = [&](const char* text) {
        if (why && why_size) snprintf(why, why_size, "%s", text);
        return 0;
    };
    // Cleared first, so after a success the caller finds an empty text and not an old reason.
    if (why && why_size) why[0] = '\0';
    if (!cfg_path || !path) return refuse("nothing to write");
    if (strpbrk(path, "\r\n")) {
        fprintf(stderr, "[launcher] not remembering a ROM path with a line break in it; rom.cfg kept\n");
        return refuse("the path holds a line break");
    }
    std::string reason;
    if (host_write_file(cfg_path, std::string(path) + "\n", &reason)) return 1;
    launcher_file_not_saved(cfg_path, reason.c_str());
    return refuse(reason.c_str());
}

int launcher_remember_rom(const char* path) {
    char cfg[1024];
    gb_host_state_path("rom.cfg", cfg, sizeof cfg);
    return launcher_remember_rom_at(cfg, path);
}

int seam_read_int(const char* prefs_path, const char* key, int fallback) {
    HostPrefsFile store;
    if (!prefs_path || !key || !load_prefs(prefs_path, &store)) return fallback;
    const std::string* value = store.find(key);
    // The fallback stands for a missing key or a failed read only; a value that does not begin
    // with a number, such as "yes", reads as 0.
    return value ? atoi(value->c_str()) : fallback;
}

int launcher_pref_last_text(const char* prefs_path, const char* key, char* out, size_t size) {
    if (!out || size == 0) return 0;
    // Set before the other checks, so the caller holds a terminated string even when the result is
    // 0.
    out[0] = '\0';
    HostPrefsFile store;
    if (!prefs_path || !key || !load_prefs(prefs_path, &store)) return 0;
    const std::string* value = store.find(key);
    if (!value) return 0;
    // A value longer than the buffer is cut and still counts as found.
    snprintf(out, size, "%s", value->c_str());
    return 1;
}

int seam_upsert(const char* prefs_path, const char* key, const char* value) {
    // The addresses of the two parameters act as arrays of one element.
    return launcher_pref_upsert_many(prefs_path, &key, &value, 1);
}

int launcher_pref_upsert_many(const char* prefs_path, const char* const* keys, const char* const* values, int count) {
    return launcher_pref_upsert_many_why(prefs_path, keys, values, count, nullptr, 0);
}

int launcher_pref_upsert_many_why(const char* prefs_path, const char* const* keys, const char* const* values, int count,
                                  char* why, size_t why_size) {
    std::string reason;
    const auto refuse = [&](const std::string& text) {
        if (why && why_size) snprintf(why, why_size, "%s", text.c_str());
        return 0;
    };
    if (why && why_size) why[0] = '\0';
    if (!prefs_path || !keys || !values || count <= 0) return refuse("nothing to write");
    // Every pair is checked before the file is loaded, so a bad last pair cannot leave the earlier
    // ones written.
    for (int i = 0; i < count; ++i) {
        // An empty value is allowed, an empty key is not; launcher_save_patch_choice relies on
        // this to clear the patch file.
        if (!keys[i] || !keys[i][0] || !values[i]) return refuse("nothing to write");
        // A line break inside a value would add a line of its own.
        if (strpbrk(values[i], "\r\n") || strpbrk(keys[i], "\r\n=")) return refuse("a value holds a line break");
    }
    HostPrefsFile store;
    if (!store.load(prefs_path, &reason)) {
        launcher_file_not_read(prefs_path, reason.c_str());
        return refuse(reason);
    }
    // These changes live in the store's memory until save, so returning here leaves the file as it
    // was.
    for (int i = 0; i < count; ++i)
        if (!store.set(keys[i], values[i])) return refuse("a value holds a line break");
    if (store.save(&reason)) return 1;
    launcher_file_not_saved(prefs_path, reason.c_str());
    return refuse(reason);
}

void launcher_file_not_saved(const char* path, const char* why) {
    // Path and cause form one key, so the same path is told again when it fails for another
    // reason. The set lasts for the whole run.
    static std::set<std::string> told;
    if (!path || !told.insert(std::string(path) + '\n' + (why ? why : "")).second) return;
    fprintf(stderr, "[launcher] Could not save %s: %s; the change is not kept\n", path, why ? why : "cannot be written");
}

void launcher_prefs_fail_reads_for_tests(int on) { host_prefs_fail_reads_for_tests(on != 0); }

void launcher_file_not_read(const char* path, const char* why) {
    // Keyed by path alone: a second cause for the same path stays silent.
    static std::set<std::string> told;
    if (!path || !told.insert(path).second) return;
    fprintf(stderr, "[launcher] Not reading %s: %s; it is left as it is, and changes to it are not saved\n", path,
            why ? why : "cannot be read");
}

int launcher_window_wanted(const char* prefs_path) {
    const char* env = getenv("KESTRUN_LAUNCHER");
    // The variable can only force the window open; with "0" or any other first character the
    // preference decides.
    if (env && env[0] == '1') return 1;
    // A missing key or unreadable file gives 0, so the window shows by default.
    return seam_read_int(prefs_path, "launcher.skip", 0) == 0 ? 1 : 0;
}

int launcher_save_patch_choice(const char* prefs_path, int enabled, const char* file) {
    const bool chosen = file && file[0];
    char flag[4];
    // Enabled without a file is stored as 0, so the flag is never 1 beside an empty file name.
    snprintf(flag, sizeof flag, "%d", enabled && chosen ? 1 : 0);
    int ok = seam_upsert(prefs_path, "rom.patch_enabled", flag);
    // The second write stands before the && so that it runs even when the first failed. These are
    // two separate rewrites, so one key can change without the other; the result is 1 only when
    // both succeeded.
    return seam_upsert(prefs_path, "rom.patch_file", chosen ? file : "") && ok;
}

}  // extern "C"
