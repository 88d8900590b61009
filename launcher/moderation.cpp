// The moderation list and its file.
//
// Labels are remote players' names, so they are written with control
// characters blanked (a line break in a name would start a new line, even a
// section header, at the next load), and ids that would not read back as
// the same entry are never stored.
#include "launcher/moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_files.h"
#include "launcher/lumenkit_file.h"

namespace {

struct ModerationEntry {
    char id[40];
    char label[64];
    int level;
};

ModerationEntry g_entries[MODERATION_MAX_ENTRIES];
int g_count = 0;
char g_path[1024];
bool g_loaded = false;

void copy_cut(char* dst, size_t size, const char* src, size_t len) {
    if (len > size - 1) len = size - 1;
    memcpy(dst, src, len);
    dst[len] = 0;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Leading blanks and tabs; trailing tabs, line ends and blanks.
void trim(const char*& s, size_t& n) {
    while (n && blank(*s)) ++s, --n;
    while (n && (blank(s[n - 1]) || s[n - 1] == '\n' || s[n - 1] == '\r')) --n;
}

int find(const char* id) {
    if (!id || !id[0]) return -1;
    for (int i = 0; i < g_count; ++i)
        if (strcmp(g_entries[i].id, id) == 0) return i;
    return -1;
}

// An id the reader gives back unchanged: no control characters, no '=',
// not starting as a header or comment, no outer blanks.
bool id_reads_back(const char* id) {
    const size_t n = strlen(id);
    if (n == 0 || n > 39) return false;
    if (id[0] == '[' || id[0] == '#' || id[0] == ';' || blank(id[0]) || blank(id[n - 1])) return false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = (unsigned char)id[i];
        if (c < 0x20 || c == 0x7F || c == '=') return false;
    }
    return true;
}

void set_label(ModerationEntry& e, const char* label) {
    copy_cut(e.label, sizeof e.label, label, strlen(label));
    for (char* p = e.label; *p; ++p)
        if ((unsigned char)*p < 0x20 || *p == 0x7F) *p = ' ';
}

void read_line(const char* s, size_t n, int* level) {
    trim(s, n);
    if (n == 0 || s[0] == '#' || s[0] == ';') return;
    if (s[0] == '[') {
        const std::string header(s, n);
        *level = header == "[ignored]" ? 1 : header == "[blocked]" ? 2 : 0;
        return;
    }
    if (*level == 0) return;
    const char* eq = static_cast<const char*>(memchr(s, '=', n));
    const char* key = s;
    size_t key_n = eq ? (size_t)(eq - s) : n;
    const char* label = eq ? eq + 1 : s + n;
    size_t label_n = eq ? n - key_n - 1 : 0;
    trim(key, key_n);
    trim(label, label_n);
    if (key_n == 0 || key_n > 39) return;
    ModerationEntry& e = g_entries[g_count++];
    copy_cut(e.id, sizeof e.id, key, key_n);
    copy_cut(e.label, sizeof e.label, label, label_n);
    e.level = *level;
}

}  // namespace

const char kModerationHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";

extern "C" {

void vuvazi_moderation_load(const char* folder) {
    g_count = 0;
    g_loaded = true;
    snprintf(g_path, sizeof g_path, "%s/moderation.ini", folder && folder[0] ? folder : ".");
    FILE* f = host_open_read(g_path, kHostTextFileMax);
    if (!f) return;
    // Lines of at most 512 bytes; a longer line reads on as the next one.
    char line[512];
    int level = 0;
    while (g_count < MODERATION_MAX_ENTRIES && fgets(line, sizeof line, f)) read_line(line, strlen(line), &level);
    fclose(f);
}

int vuvazi_moderation_save(void) {
    if (!g_loaded) return -1;
    std::string text = kModerationHeader;
    for (int level = 1; level <= 2; ++level) {
        bool any = false;
        for (int i = 0; i < g_count; ++i) {
            const ModerationEntry& e = g_entries[i];
            if (e.level != level) continue;
            if (!any) text += level == 1 ? "\n[ignored]\n" : "\n[blocked]\n";
            any = true;
            text += e.id;
            text += " = ";
            text += e.label;
            text += '\n';
        }
    }
    return lumenkit_write_file_replacing(g_path, text.data(), text.size()) ? 0 : -1;
}

int vuvazi_moderation_level(const char* id) {
    const int i = find(id);
    return i < 0 ? 0 : g_entries[i].level;
}

int vuvazi_moderation_is_ignored(const char* id) { return vuvazi_moderation_level(id) != 0 ? 1 : 0; }
int vuvazi_moderation_is_blocked(const char* id) { return vuvazi_moderation_level(id) == 2 ? 1 : 0; }

void vuvazi_moderation_set(const char* id, const char* label, int level) {
    if (!id || !id[0]) return;
    const int i = find(id);
    const bool has_label = label && label[0];
    if (i >= 0) {
        if (level == 0) {
            g_entries[i] = g_entries[--g_count];
        } else {
            g_entries[i].level = level;
            if (has_label) set_label(g_entries[i], label);
        }
    } else {
        if (level == 0 || g_count >= MODERATION_MAX_ENTRIES || !id_reads_back(id)) return;
        ModerationEntry& e = g_entries[g_count++];
        copy_cut(e.id, sizeof e.id, id, strlen(id));
        e.label[0] = 0;
        if (has_label) set_label(e, label);
        e.level = level;
    }
    vuvazi_moderation_save();
}

int vuvazi_moderation_count(void) { return g_count; }

int vuvazi_moderation_get(int index, char* id, int id_size, char* label, int label_size, int* level) {
    if (index < 0 || index >= g_count) return 0;
    const ModerationEntry& e = g_entries[index];
    if (id && id_size > 0) copy_cut(id, (size_t)id_size, e.id, strlen(e.id));
    if (label && label_size > 0) copy_cut(label, (size_t)label_size, e.label, strlen(e.label));
    if (level) *level = e.level;
    return 1;
}

int vuvazi_moderation_blocked_list(char* out, int capacity) {
    if (out && capacity > 0) out[0] = 0;
    int total = 0, written = 0;
    bool writing = out && capacity > 0;
    for (int i = 0; i < g_count; ++i) {
        const ModerationEntry& e = g_entries[i];
        if (e.level != 2) continue;
        const int sep = total > 0 ? 1 : 0;
        const int n = (int)strlen(e.id);
        if (writing && written + sep + n + 1 <= capacity) {
            if (sep) out[written++] = ';';
            memcpy(out + written, e.id, (size_t)n);
            written += n;
            out[written] = 0;
        } else {
            writing = false;
        }
        total += sep + n;
    }
    return total;
}

}  // extern "C"
