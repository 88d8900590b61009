// Launcher-side files and digests shared with the game.
#include "launcher/launcher_rom.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "runtime/rom_select.h"
#include "host/sha256.h"

namespace {

// The value part of `line` when it is a line for `key`, else null.
const char* key_value(const char* line, const char* key) {
    while (*line == ' ' || *line == '\t') ++line;
    const size_t n = strlen(key);
    if (n == 0 || strncmp(line, key, n) != 0) return nullptr;
    line += n;
    while (*line == ' ' || *line == '\t') ++line;
    return *line == '=' ? line + 1 : nullptr;
}

bool s_fail_reads = false;  // tests: every existing file reads as unreadable

bool read_lines(const char* path, std::vector<std::string>* lines) {
    if (s_fail_reads) return false;
    std::string text, why;
    if (!host_read_file(path, kHostTextFileMax, text, &why)) {
        if (why != "not found") launcher_file_not_read(path, why.c_str());
        return false;
    }
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines->push_back(line);
            line.clear();
        } else {
            line.push_back(c);
        }
    }
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines->push_back(line);
    }
    return true;
}

// The lines of a file that may be absent (none then); false when it exists
// but cannot be read, so that nothing is written over it.
bool read_existing_lines(const char* path, std::vector<std::string>* lines) {
    if (read_lines(path, lines)) return true;
    lines->clear();
    struct stat st;
    return stat(path, &st) != 0 && errno == ENOENT;
}

}  // namespace

extern "C" {

int launcher_game_digests(uint8_t out[LAUNCHER_MAX_GAME_DIGESTS][32]) {
    int count = 0;
    const char* identity = launcher_identity_sha256();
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
    if (!cfg_path || !path) return 0;
    if (strpbrk(path, "\r\n")) {
        fprintf(stderr, "[launcher] not remembering a ROM path with a line break in it; rom.cfg kept\n");
        return 0;
    }
    return host_write_file(cfg_path, std::string(path) + "\n") ? 1 : 0;
}

int launcher_remember_rom(const char* path) {
    char cfg[1024];
    gb_host_state_path("rom.cfg", cfg, sizeof cfg);
    return launcher_remember_rom_at(cfg, path);
}

int seam_read_int(const char* prefs_path, const char* key, int fallback) {
    std::vector<std::string> lines;
    if (!prefs_path || !key || !read_lines(prefs_path, &lines)) return fallback;
    for (const std::string& line : lines)
        if (const char* value = key_value(line.c_str(), key)) return atoi(value);
    return fallback;
}

int launcher_pref_last_text(const char* prefs_path, const char* key, char* out, size_t size) {
    std::vector<std::string> lines;
    if (!out || size == 0) return 0;
    out[0] = '\0';
    if (!prefs_path || !key || !read_lines(prefs_path, &lines)) return 0;
    int found = 0;
    for (const std::string& line : lines) {
        if (const char* value = key_value(line.c_str(), key)) {
            snprintf(out, size, "%s", value);
            found = 1;
        }
    }
    return found;
}

int seam_upsert(const char* prefs_path, const char* key, const char* value) {
    return launcher_pref_upsert_many(prefs_path, &key, &value, 1);
}

int launcher_pref_upsert_many(const char* prefs_path, const char* const* keys, const char* const* values, int count) {
    if (!prefs_path || !keys || !values || count <= 0) return 0;
    for (int i = 0; i < count; ++i) {
        if (!keys[i] || !keys[i][0] || !values[i]) return 0;
        // A line break inside a value would add a line of its own.
        if (strpbrk(values[i], "\r\n") || strpbrk(keys[i], "\r\n=")) return 0;
    }
    std::vector<std::string> lines;
    if (!read_existing_lines(prefs_path, &lines)) return 0;
    for (int i = 0; i < count; ++i) {
        const std::string entry = std::string(keys[i]) + "=" + values[i];
        bool replaced = false;
        for (std::string& line : lines) {
            if (key_value(line.c_str(), keys[i])) {
                line = entry;
                replaced = true;
                break;
            }
        }
        if (!replaced) lines.push_back(entry);
    }
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return host_write_file(prefs_path, text) ? 1 : 0;
}

void launcher_prefs_fail_reads_for_tests(int on) { s_fail_reads = on != 0; }

void launcher_file_not_read(const char* path, const char* why) {
    static std::set<std::string> told;
    if (!path || !told.insert(path).second) return;
    fprintf(stderr, "[launcher] Not reading %s: %s; it is left as it is, and changes to it are not saved\n", path,
            why ? why : "cannot be read");
}

int launcher_window_wanted(const char* prefs_path) {
    const char* env = getenv("KESTRUN_LAUNCHER");
    if (env && env[0] == '1') return 1;
    return seam_read_int(prefs_path, "launcher.skip", 0) == 0 ? 1 : 0;
}

int launcher_save_patch_choice(const char* prefs_path, int enabled, const char* file) {
    const bool chosen = file && file[0];
    char flag[4];
    snprintf(flag, sizeof flag, "%d", enabled && chosen ? 1 : 0);
    int ok = seam_upsert(prefs_path, "rom.patch_enabled", flag);
    return seam_upsert(prefs_path, "rom.patch_file", chosen ? file : "") && ok;
}

}  // extern "C"
