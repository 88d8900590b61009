#include "launcher/bindings/gb_keys.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/binding_text.h"
#include "host/host_prefs_file.h"
#include "launcher/launcher_rom.h"

extern "C" {

const char* const kGbActionName[GB_KEY_ACTIONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int32_t kGbDefaults[GB_KEY_ACTIONS] = {82, 81, 80, 79, 29, 27, 40, 42};
const int32_t kGbDefaults2[GB_KEY_ACTIONS] = {26, 22, 4, 7, 13, 14, 0, 229};

}  // extern "C"

namespace {

int32_t s_gb_binds[GB_KEY_ACTIONS];
int32_t s_gb_binds2[GB_KEY_ACTIONS];
bool s_gb_binds_init = false;
// Why the last write of the store's lines failed; empty after one that worked.
char s_write_failure[256] = "";

void action_key(int index, int slot, char* out, size_t size) {
    snprintf(out, size, "keyboard.%s.%d", kGbActionName[index], slot);
}

int32_t* slot_codes(int slot) { return slot == 1 ? s_gb_binds2 : s_gb_binds; }

void defaults() {
    memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    memcpy(s_gb_binds2, kGbDefaults2, sizeof s_gb_binds2);
}

void value_text(int32_t code, char* out, size_t size) {
    if (code == 0) snprintf(out, size, "%s", gb_binding_none_text());
    else gb_binding_key_text(code, out, size);
}

// "key:" then blanks, an optional sign and digits (none: unbound), or
// "none"; anything else leaves the action alone.
bool parse_value(const char* value, int32_t* out) {
    while (*value == ' ' || *value == '\t') ++value;
    char v[256];
    snprintf(v, sizeof v, "%s", value);
    size_t n = strlen(v);
    while (n && isspace((unsigned char)v[n - 1])) v[--n] = '\0';
    if (strncmp(v, "key:", 4) == 0) {
        const char* p = v + 4;
        while (isspace((unsigned char)*p)) ++p;
        const char* digits = (*p == '+' || *p == '-') ? p + 1 : p;
        *out = isdigit((unsigned char)*digits) ? (int32_t)strtol(p, nullptr, 10) : 0;
        return true;
    }
    if (strcmp(v, gb_binding_none_text()) == 0) {
        *out = 0;
        return true;
    }
    return false;
}

// The code the game window's shortcut `index` has in `slot`: its line's in
// `file`, or its default without a usable line (the front-end's reader does
// the same).
int32_t shortcut_code(const HostPrefsFile& file, int index, int slot) {
    int32_t code = slot == 0 ? kGbShortcutKeys[index].key : 0;
    char key[48];
    snprintf(key, sizeof key, "keyboard.%s.%d", kGbShortcutKeys[index].config, slot);
    if (const std::string* value = file.find(key)) parse_value(value->c_str(), &code);
    return code;
}

// The store's own lines, then `extra` ("keyboard.<shortcut>.<slot>" lines a
// joypad key took over, written unbound), in one rewrite.
int write_lines(const char* path, const std::string* extra, int extra_count);

}  // namespace

extern "C" {

void gb_load_prefs(const char* path) {
    if (!path) return;
    for (int slot = 0; slot < GB_KEY_SLOTS; ++slot) {
        for (int i = 0; i < GB_KEY_ACTIONS; ++i) {
            char key[32], value[256];
            action_key(i, slot, key, sizeof key);
            // The last line for the key wins, as in the front-end's reader.
            if (!launcher_pref_last_text(path, key, value, sizeof value)) continue;
            int32_t code = 0;
            if (parse_value(value, &code)) slot_codes(slot)[i] = code;
        }
    }
}

int gb_write_prefs(const char* path) { return write_lines(path, nullptr, 0); }

const char* lkv_gb_binds_write_failure(void) { return s_write_failure; }

}  // extern "C"

namespace {

int write_lines(const char* path, const std::string* extra, int extra_count) {
    s_write_failure[0] = '\0';
    if (!path) return 0;
    constexpr int kMost = GB_KEY_ACTIONS * GB_KEY_SLOTS + GB_SHORTCUT_KEYS * GB_KEY_SLOTS;
    char keys[GB_KEY_ACTIONS * GB_KEY_SLOTS][32], values[GB_KEY_ACTIONS * GB_KEY_SLOTS][64];
    const char* key_ptrs[kMost];
    const char* value_ptrs[kMost];
    int n = 0;
    for (int slot = 0; slot < GB_KEY_SLOTS; ++slot) {
        for (int i = 0; i < GB_KEY_ACTIONS; ++i) {
            action_key(i, slot, keys[n], sizeof keys[n]);
            const int32_t code = slot_codes(slot)[i];
            // A second key the front-end already defaults to needs no line
            // unless the file has one to keep in step.
            if (slot == 1 && code == kGbDefaults2[i]) {
                char old[256];
                if (!launcher_pref_last_text(path, keys[n], old, sizeof old)) continue;
            }
            value_text(code, values[n], sizeof values[n]);
            key_ptrs[n] = keys[n];
            value_ptrs[n] = values[n];
            ++n;
        }
    }
    for (int k = 0; k < extra_count && n < kMost; ++k, ++n) {
        key_ptrs[n] = extra[k].c_str();
        value_ptrs[n] = gb_binding_none_text();
    }
    const int ok = launcher_pref_upsert_many_why(path, key_ptrs, value_ptrs, n, s_write_failure, sizeof s_write_failure);
    if (ok) s_write_failure[0] = '\0';
    return ok;
}

}  // namespace

extern "C" {

int lkv_gb_shortcuts_holding(const char* path, int32_t key, int* out_index, int* out_slot, int max) {
    if (key == 0) return 0;
    // Read once; a file that cannot be read (told once elsewhere) leaves the
    // shortcuts at their defaults, as the front-end then has them.
    HostPrefsFile file;
    if (path) file.load(path);
    int n = 0;
    for (int i = 0; i < GB_SHORTCUT_KEYS; ++i)
        for (int slot = 0; slot < GB_KEY_SLOTS; ++slot)
            if (shortcut_code(file, i, slot) == key) {
                if (n < max) {
                    if (out_index) out_index[n] = i;
                    if (out_slot) out_slot[n] = slot;
                }
                ++n;
            }
    return n < max ? n : max;
}

void lkv_gb_binds_init(const char* path) {
    defaults();
    if (path) gb_load_prefs(path);
    s_gb_binds_init = true;
}

int32_t lkv_gb_binds_get(const char* path, int index) { return lkv_gb_binds_get_slot(path, index, 0); }

int32_t lkv_gb_binds_get_slot(const char* path, int index, int slot) {
    if (!s_gb_binds_init) lkv_gb_binds_init(path);
    if (slot < 0 || slot >= GB_KEY_SLOTS) return 0;
    return index >= 0 && index < GB_KEY_ACTIONS ? slot_codes(slot)[index] : 0;
}

void lkv_gb_binds_set(const char* path, int index, int32_t key) { lkv_gb_binds_set_slot(path, index, 0, key); }

void lkv_gb_binds_set_slot(const char* path, int index, int slot, int32_t key) {
    if (index < 0 || index >= GB_KEY_ACTIONS || slot < 0 || slot >= GB_KEY_SLOTS) return;
    if (!s_gb_binds_init) lkv_gb_binds_init(path);
    std::string taken[GB_SHORTCUT_KEYS * GB_KEY_SLOTS];
    int taken_count = 0;
    if (key != 0) {
        // One key would otherwise press two joypad lines at once.
        for (int s = 0; s < GB_KEY_SLOTS; ++s)
            for (int i = 0; i < GB_KEY_ACTIONS; ++i)
                if ((i != index || s != slot) && slot_codes(s)[i] == key) slot_codes(s)[i] = 0;
        // Nor may it also pause, open the menu or fast-forward in the game:
        // the game window's shortcut that had it loses it.
        int which[GB_SHORTCUT_KEYS * GB_KEY_SLOTS], slots[GB_SHORTCUT_KEYS * GB_KEY_SLOTS];
        taken_count = lkv_gb_shortcuts_holding(path, key, which, slots, GB_SHORTCUT_KEYS * GB_KEY_SLOTS);
        for (int k = 0; k < taken_count; ++k)
            taken[k] = std::string("keyboard.") + kGbShortcutKeys[which[k]].config + "." + std::to_string(slots[k]);
    }
    slot_codes(slot)[index] = key;
    if (path) write_lines(path, taken, taken_count);
}

int lkv_gb_binds_holder(const char* path, int32_t key, int index, int slot, int* held_index, int* held_slot) {
    if (key == 0) return 0;
    if (!s_gb_binds_init) lkv_gb_binds_init(path);
    for (int s = 0; s < GB_KEY_SLOTS; ++s)
        for (int i = 0; i < GB_KEY_ACTIONS; ++i)
            if ((i != index || s != slot) && slot_codes(s)[i] == key) {
                if (held_index) *held_index = i;
                if (held_slot) *held_slot = s;
                return 1;
            }
    return 0;
}

void lkv_gb_binds_reset(const char* path) {
    defaults();
    s_gb_binds_init = true;
    if (path) gb_write_prefs(path);
}

}  // extern "C"
