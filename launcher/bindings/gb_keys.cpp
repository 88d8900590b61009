#include "launcher/bindings/gb_keys.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/binding_text.h"
#include "launcher/launcher_rom.h"

extern "C" {

const char* const kGbActionName[GB_KEY_ACTIONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int32_t kGbDefaults[GB_KEY_ACTIONS] = {82, 81, 80, 79, 29, 27, 40, 42};

}  // extern "C"

namespace {

int32_t s_gb_binds[GB_KEY_ACTIONS];
bool s_gb_binds_init = false;

void action_key(int index, char* out, size_t size) { snprintf(out, size, "keyboard.%s.0", kGbActionName[index]); }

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

}  // namespace

extern "C" {

void gb_load_prefs(const char* path) {
    if (!path) return;
    for (int i = 0; i < GB_KEY_ACTIONS; ++i) {
        char key[32], value[256];
        action_key(i, key, sizeof key);
        // The last line for the key wins, as in the front-end's reader.
        if (!launcher_pref_last_text(path, key, value, sizeof value)) continue;
        int32_t code = 0;
        if (parse_value(value, &code)) s_gb_binds[i] = code;
    }
}

int gb_write_prefs(const char* path) {
    if (!path) return 0;
    char keys[GB_KEY_ACTIONS][32], values[GB_KEY_ACTIONS][64];
    const char* key_ptrs[GB_KEY_ACTIONS];
    const char* value_ptrs[GB_KEY_ACTIONS];
    for (int i = 0; i < GB_KEY_ACTIONS; ++i) {
        action_key(i, keys[i], sizeof keys[i]);
        if (s_gb_binds[i] == 0) snprintf(values[i], sizeof values[i], "%s", gb_binding_none_text());
        else gb_binding_key_text(s_gb_binds[i], values[i], sizeof values[i]);
        key_ptrs[i] = keys[i];
        value_ptrs[i] = values[i];
    }
    return launcher_pref_upsert_many(path, key_ptrs, value_ptrs, GB_KEY_ACTIONS);
}

void lkv_gb_binds_init(const char* path) {
    memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    if (path) gb_load_prefs(path);
    s_gb_binds_init = true;
}

int32_t lkv_gb_binds_get(const char* path, int index) {
    if (!s_gb_binds_init) lkv_gb_binds_init(path);
    return index >= 0 && index < GB_KEY_ACTIONS ? s_gb_binds[index] : 0;
}

void lkv_gb_binds_set(const char* path, int index, int32_t key) {
    if (index < 0 || index >= GB_KEY_ACTIONS) return;
    if (!s_gb_binds_init) lkv_gb_binds_init(path);
    s_gb_binds[index] = key;
    if (path) gb_write_prefs(path);
}

void lkv_gb_binds_reset(const char* path) {
    memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
    s_gb_binds_init = true;
    if (path) gb_write_prefs(path);
}

}  // extern "C"
