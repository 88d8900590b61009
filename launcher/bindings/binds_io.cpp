/*
 * Text-file plumbing under the binding stores: whole-file reads and guarded replacement, line
 * splitting, an ini walk, and translation between key names and SDL scancodes. A store's text
 * typically goes from binds_read_text through binds_each_ini_entry, and goes back through
 * binds_replace_file. The blocked path is the one piece of shared state; it is consulted through
 * binds_read_blocked.
 */
#include "launcher/bindings/binds_io.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>

#include "host/host_text.h"
#include "launcher/bindings/binds_hub.h"
#include "launcher/lumenkit_file.h"

namespace {
std::string s_blocked_path;
}

extern "C" void binds_fail_reads_of(const char* path) { s_blocked_path = path ? path : ""; }

bool binds_read_blocked(const char* path) { return path && !s_blocked_path.empty() && s_blocked_path == path; }

bool binds_file_exists(const char* path) {
    struct stat st;
    return path && path[0] && stat(path, &st) == 0;
}

bool binds_read_text(const char* path, std::string* out, bool* exists) {
    out->clear();
    // Existence is settled before the read, so a false return with `*exists` true means the file
    // is there but unreadable, not absent.
    if (exists) *exists = binds_file_exists(path);
    size_t len = 0;
    char* data = read_whole(path, &len);
    if (!data) return false;
    out->assign(data, len);
    free(data);
    return true;
}

bool binds_replace_file(const char* path, const std::string& text) {
    if (!path || !path[0]) return false;
    std::string old;
    bool exists = false;
    // The old text is read as a probe and then dropped. An absent file passes and is created; one
    // that exists but cannot be read stops the write.
    if (!binds_read_text(path, &old, &exists) && exists) return false;
    return lumenkit_write_file_replacing(path, text.data(), text.size());
}

std::vector<std::string> binds_split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // Empty text gives no lines, and a final feed adds no empty one: "a\n" is one line, "a\n\n" is
    // two.
    while (start < text.size()) {
        const size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

int binds_key_code(const std::string& name) {
    if (name.empty()) return 0;
    // SDL's own names are tried first, so the alias table decides just the spellings SDL does not
    // know, such as "lshift" for 225.
    const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
    if (sc != SDL_SCANCODE_UNKNOWN) return (int)sc;
    std::string low = name;
    for (char& c : low) c = (char)tolower((unsigned char)c);
    static const struct {
        const char* name;
        int code;
    } kAliases[] = {{"enter", 40},  {"return", 40}, {"tab", 43},       {"space", 44},  {"lshift", 225},
                    {"rshift", 229}, {"lctrl", 224}, {"rctrl", 228},   {"backslash", 49}, {"escape", 41},
                    {"esc", 41},     {"backspace", 42}};
    for (const auto& a : kAliases)
        if (low == a.name) return a.code;
    return 0;
}

const char* binds_key_name(int code) {
    // Mouse codes 513-517 lie past SDL_NUM_SCANCODES (512), so they come out as "None" here.
    const char* n = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
    return n && n[0] ? n : "None";
}

std::string binds_section_name(const std::string& line) {
    const size_t close = line.find(']');
    // The line must start with '[', as character 0 is skipped unchecked. For "[KeyMap]" the
    // bracket is at 7, so 6 characters are taken from position 1.
    return line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

void binds_each_ini_entry(
    const std::string& text,
    const std::function<void(const std::string& section, const std::string& key, const std::string& value)>& entry,
    const std::function<void(const std::string& section)>& section_start) {
    std::string section;
    for (const std::string& raw : binds_split_lines(text)) {
        const std::string_view line = host_trim(raw);
        if (!line.empty() && line[0] == '[') {
            section = binds_section_name(std::string(line));
            if (section_start) section_start(section);
            continue;
        }
        const auto kv = host_split_key_value(line);
        if (!kv) continue;
        std::string key(kv->key);
        // Keys are folded to lower case for comparison; section names and values keep their case.
        for (char& c : key) c = (char)tolower((unsigned char)c);
        entry(section, key, std::string(kv->value));
    }
}

void binds_blank_controls(char* text) {
    for (; text && *text; ++text)
        if ((unsigned char)*text < 0x20 || *text == 0x7f) *text = ' ';
}

std::string binds_format(const char* fmt, ...) {
    char buf[2048];
    va_list ap;
    va_start(ap, fmt);
    // Output is cut at 2047 characters, so longer text must not be built through this call.
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}
