// The binding hub's routing and labels, and the helpers the binding
// modules share.
#include "launcher/bindings/binds_hub.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_files.h"
#include "host/host_prefs_file.h"
#include "launcher/bindings/binds_io.h"
#include "launcher/bindings/binds_stores.h"
#include "launcher/bindings/gb_keys.h"
#include "launcher/launcher_rom.h"

extern "C" {
const int kKbIndexSnes[12] = {8, 9, 10, 11, 0, 1, 2, 3, 4, 5, 6, 7};
const int kGbaKbIndex[10] = {8, 9, 10, 11, 0, 1, 4, 5, 6, 7};
}

namespace {

const char* g_launcher_config_path = nullptr;
const char* g_launcher_keybinds_path = nullptr;

const char* const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

const char* profile_id(const LauncherModel* m) { return m && m->profile && m->profile->id ? m->profile->id : ""; }
bool is(const LauncherModel* m, const char* id) { return strcmp(profile_id(m), id) == 0; }

const char* binds_or(const char* fallback) {
    return g_launcher_keybinds_path && g_launcher_keybinds_path[0] ? g_launcher_keybinds_path : fallback;
}

// "input.ini" (or another name) in the folder of the bindings file.
std::string beside_binds(const char* fallback_binds, const char* name) {
    std::string b = binds_or(fallback_binds);
    const size_t slash = b.find_last_of("/\\");
    std::string out = slash == std::string::npos ? std::string(name) : b.substr(0, slash + 1) + name;
    if (out.size() > 1023) out.resize(1023);
    return out;
}

// The N64 pad store's "input.ini" beside the bindings file.
std::string n64_pad_path() {
    char out[1024];
    lkv_n64_pad_binds_path(binds_or("input.cfg"), out, sizeof out);
    return out;
}

void set_label(char (&label)[LAUNCHER_LABEL], int code) { launcher_key_label(code, label); }

const char* button_name(const LauncherModel* m, int row) {
    if (m->profile && m->profile->pad_buttons && row >= 0 && row < m->profile->pad_button_count)
        return m->profile->pad_buttons[row].label;
    return "?";
}

// Adds a sentence to the page's status line, or makes it the line.
void add_note(LauncherModel* m, const char* sentence) {
    if (!sentence[0]) return;
    const size_t used = strlen(m->bind_note);
    snprintf(m->bind_note + used, sizeof m->bind_note - used, "%s%s", used ? ". " : "", sentence);
}

// A key stored on one Game Boy button leaves the button, and the game
// window's shortcut, that had it; the page's status line says which, so the
// move is not silent.
void note_taken_key(LauncherModel* m, int row, int slot, int key) {
    if (!m->bind_note_gather) m->bind_note[0] = '\0';
    const char* path = binds_or(kHostPrefsFileName);
    char sentence[256];
    int held_row = -1, held_slot = 0;
    if (lkv_gb_binds_holder(path, key, row, slot, &held_row, &held_slot)) {
        // A button with two keys that loses one still answers to the other.
        const int32_t kept = held_row == row ? 0 : lkv_gb_binds_get_slot(path, held_row, 1 - held_slot);
        launcher_binds_taken_key_note(key, button_name(m, row), slot, button_name(m, held_row), held_slot,
                                      kept > 0 ? kept : 0, sentence, sizeof sentence);
        add_note(m, sentence);
    }
    int which[4], slots[4];
    const int n = lkv_gb_shortcuts_holding(path, key, which, slots, 4);
    for (int k = 0; k < n; ++k) {
        launcher_binds_taken_shortcut_note(key, button_name(m, row), slot, kGbShortcutKeys[which[k]].name, sentence,
                                           sizeof sentence);
        add_note(m, sentence);
    }
}

// The page's word on whether the last change reached the file.
void note_saved(LauncherModel* m) {
    const char* why = lkv_gb_binds_write_failure();
    if (!why[0]) {
        m->save_note[0] = '\0';
        return;
    }
    snprintf(m->save_note, sizeof m->save_note,
             "Not saved: %s could not be written (%s). The game and the next start keep the keys the file had.",
             binds_or(kHostPrefsFileName), why);
}

bool has_guid(const LauncherModel* m, int p) { return m->settings.pad_guid[p][0] != '\0'; }
bool pad_source(const LauncherModel* m, int p) { return m->settings.source[p] == 2; }

void refresh_player(LauncherModel* m, int player) {
    const int p = player - 1;
    if (is_gb_profile(m)) {
        if (player != 1) return;
        for (int row = 0; row < GB_KEY_ACTIONS; ++row) {
            set_label(m->bind_key_labels[0][row], lkv_gb_binds_get_slot(binds_or(kHostPrefsFileName), row, 0));
            set_label(m->bind_key2_labels[0][row], lkv_gb_binds_get_slot(binds_or(kHostPrefsFileName), row, 1));
        }
        return;
    }
    if (is(m, "psx")) {
        const std::string input_ini = beside_binds("keybinds.ini", "input.ini");
        for (int row = 0; row < 24; ++row) {
            set_label(m->bind_key_labels[p][row], lkv_psx_get_key_slot(binds_or("keybinds.ini"), player, row, 0));
            set_label(m->bind_key2_labels[p][row], lkv_psx_get_key_slot(binds_or("keybinds.ini"), player, row, 1));
            lkv_psx_pad_label(m, input_ini.c_str(), player, row, m->bind_pad_labels[p][row], LAUNCHER_LABEL);
        }
        return;
    }
    if (is(m, "n64")) {
        if (player == 1) lkv_n64_refresh_labels(m, binds_or("input.cfg"), n64_pad_path().c_str());
        return;
    }
    if (is(m, "nes")) {
        if (player > 2) return;
        for (int row = 0; row < 8; ++row)
            set_label(m->bind_key_labels[p][row], lkv_nes_binds_get(binds_or("keybinds.ini"), p, row));
        return;
    }
    if (is(m, "genesis")) {
        if (player > 2) return;
        for (int row = 0; row < 12; ++row) {
            set_label(m->bind_key_labels[p][row], lkv_genesis_binds_get_key(binds_or("settings.ini"), p, row));
            lkv_genesis_pad_label(binds_or("settings.ini"), p, row, m->bind_pad_labels[p][row], LAUNCHER_LABEL);
        }
        return;
    }
    // The generic two-player store.
    if (player > 2) return;
    const bool gba = is(m, "gba");
    const int rows = gba ? 10 : 12;
    for (int row = 0; row < rows; ++row)
        set_label(m->bind_key_labels[p][row],
                  lumenkit_keybinds_get_button(player, gba ? kGbaKbIndex[row] : kKbIndexSnes[row]));
    if (is(m, "snes")) snes_gamepad_refresh_labels(m, player);
}

}  // namespace

extern "C" {

void launcher_key_label(int code, char out[32]) {
    const char* name = nullptr;
    if (code == 0) name = "(unbound)";
    else if (code >= 513 && code <= 517) name = kMouseNames[code - 513];
    else if (code > 0 && code < SDL_NUM_SCANCODES) name = SDL_GetScancodeName((SDL_Scancode)code);
    if (!name || !name[0]) name = "(unbound)";
    snprintf(out, 32, "%s", name);
}

const char* launcher_binds_config_path(void) { return g_launcher_config_path; }
const char* launcher_binds_keybinds_path(void) { return g_launcher_keybinds_path; }

bool is_gb_profile(const LauncherModel* m) {
    const char* id = m && m->profile ? m->profile->id : nullptr;
    return id && (strcmp(id, "gb") == 0 || strcmp(id, "gbc") == 0);
}

char* read_whole(const char* path, size_t* out_len) {
    if (out_len) *out_len = 0;
    if (!path || binds_read_blocked(path)) return nullptr;
    // The host's reader: a FIFO, a device or a file past the cap is refused
    // (and then, existing, never written over) instead of blocking the
    // launcher or feeding it without end.
    std::string data, why;
    if (!host_read_file(path, kHostTextFileMax, data, &why)) {
        if (why != "not found") launcher_file_not_read(path, why.c_str());
        return nullptr;
    }
    char* out = (char*)malloc(data.size() + 1);
    if (!out) return nullptr;
    memcpy(out, data.data(), data.size());
    out[data.size()] = '\0';
    if (out_len) *out_len = data.size();
    return out;
}

bool ieq(const char* text, size_t len, const char* name) {
    if (!text || !name || strlen(name) != len) return false;
    for (size_t i = 0; i < len; ++i)
        if (tolower((unsigned char)text[i]) != tolower((unsigned char)name[i])) return false;
    return true;
}

bool token_eq(const char* a, const char* b) { return a && b && ieq(a, strlen(a), b); }

char* trim_token(char* text) {
    if (!text) return text;
    while (*text == ' ' || *text == '\t') ++text;
    size_t n = strlen(text);
    while (n && (text[n - 1] == ' ' || text[n - 1] == '\t' || text[n - 1] == '\r')) text[--n] = '\0';
    return text;
}

bool psx_guid_claimed_by_other(const LauncherModel* m, int player_index, const char* guid) {
    if (!m || !guid || !guid[0]) return false;
    for (int p = 0; p < VUVAZI_PLAYERS; ++p)
        if (p != player_index && pad_source(m, p) && strcmp(m->settings.pad_guid[p], guid) == 0) return true;
    return false;
}

void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path) {
    g_launcher_config_path = config_path;
    g_launcher_keybinds_path = keybinds_path;
    launcher_model_set_zapper_writer(launcher_binds_set_zapper);
    if (!m) return;
    if (is(m, "psx")) {
        lkv_psx_binds_open(m, binds_or("keybinds.ini"), beside_binds("keybinds.ini", "input.ini").c_str());
    } else if (is(m, "n64")) {
        lkv_n64_binds_open(m, binds_or("input.cfg"), n64_pad_path().c_str());
    } else if (is(m, "nes")) {
        lkv_nes_binds_open(m, binds_or("keybinds.ini"));
    } else if (is(m, "genesis")) {
        lkv_genesis_binds_init(binds_or("settings.ini"));
    } else if (is_gb_profile(m)) {
        lkv_gb_binds_init(binds_or(kHostPrefsFileName));
    } else {
        lumenkit_keybinds_init(nullptr);
    }
    launcher_binds_refresh(m);
    if (is(m, "nes")) launcher_binds_refresh_camera(m);
    launcher_hotkeys_load_labels(m);
}

void launcher_binds_refresh_player(LauncherModel* m, int player) {
    if (m && player >= 1 && player <= VUVAZI_PLAYERS) refresh_player(m, player);
}

void launcher_binds_refresh(LauncherModel* m) {
    if (!m) return;
    for (int player = 1; player <= VUVAZI_PLAYERS; ++player) refresh_player(m, player);
}

void launcher_binds_set_button(LauncherModel* m, int player, int row, int key) {
    if (!m) return;
    if (is(m, "n64")) {
        launcher_binds_set_field(m, player, row, 0, 1, key);
        return;
    }
    if (is(m, "psx")) {
        launcher_binds_set_button_slot(m, player, row, 0, key);
        return;
    }
    if (player < 1 || player > 2 || row < 0) return;
    const int p = player - 1;
    if (is(m, "nes")) {
        if (row > 7) return;
        lkv_nes_binds_set(binds_or("keybinds.ini"), p, row, key);
    } else if (is(m, "genesis")) {
        if (row > 11) return;
        lkv_genesis_binds_set_key(binds_or("settings.ini"), p, row, key);
    } else if (is_gb_profile(m)) {
        if (player != 1 || row > 7) return;
        note_taken_key(m, row, 0, key);
        lkv_gb_binds_set(binds_or(kHostPrefsFileName), row, key);
        note_saved(m);
        refresh_player(m, 1);  // the key may have left another row
        return;
    } else {
        const bool gba = is(m, "gba");
        if (row > (gba ? 9 : 11)) return;
        lumenkit_keybinds_set_button(player, gba ? kGbaKbIndex[row] : kKbIndexSnes[row], key);
        lumenkit_keybinds_save();
    }
    set_label(m->bind_key_labels[p][row], key);
}

void launcher_binds_taken_key_note(int key, const char* to, int to_slot, const char* from, int from_slot, int kept_key,
                                   char* out, size_t size) {
    char name[LAUNCHER_LABEL], kept[LAUNCHER_LABEL];
    launcher_key_label(key, name);
    if (kept_key > 0) {
        launcher_key_label(kept_key, kept);
        snprintf(out, size, "The %s key moved to %s%s; %s lost it but keeps the %s key", name, to,
                 to_slot ? " (second key)" : "", from, kept);
        return;
    }
    snprintf(out, size, "The %s key moved to %s%s; %s%s lost it and is now unbound", name, to,
             to_slot ? " (second key)" : "",
             from, from_slot ? " (second key)" : "");
}

void launcher_binds_taken_shortcut_note(int key, const char* to, int to_slot, const char* shortcut, char* out,
                                        size_t size) {
    char name[LAUNCHER_LABEL];
    launcher_key_label(key, name);
    snprintf(out, size, "The %s key moved to %s%s; the game window's %s shortcut lost it", name, to,
             to_slot ? " (second key)" : "", shortcut);
}

void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int key) {
    if (m && is_gb_profile(m)) {
        if (player != 1 || row < 0 || row >= GB_KEY_ACTIONS || slot < 0 || slot > 1) return;
        note_taken_key(m, row, slot, key);
        lkv_gb_binds_set_slot(binds_or(kHostPrefsFileName), row, slot, key);
        note_saved(m);
        refresh_player(m, 1);
        return;
    }
    if (!m || !is(m, "psx") || player < 1 || player > 8 || row < 0 || row > 23 || slot < 0 || slot > 1) return;
    lkv_psx_set_key_slot(binds_or("keybinds.ini"), player, row, slot, key);
    refresh_player(m, player);
}

void launcher_binds_set_field(LauncherModel* m, int player, int field, int slot, int kind, int code) {
    if (!m || !is(m, "n64") || player < 1 || player > 8 || field < 0 || field > 17) return;
    lkv_n64_set_field(m, binds_or("input.cfg"), player, field, slot, kind, code);
    launcher_binds_refresh(m);
}

void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int kind, int code, int direction) {
    if (!m || player < 1 || player > 8 || row < 0) return;
    const int p = player - 1;
    if (is(m, "psx")) {
        if (row > 23 || !has_guid(m, p)) return;
        const std::string input_ini = beside_binds("keybinds.ini", "input.ini");
        lkv_psx_set_pad(m, input_ini.c_str(), player, row, kind, code, direction);
        lkv_psx_pad_label(m, input_ini.c_str(), player, row, m->bind_pad_labels[p][row], LAUNCHER_LABEL);
    } else if (is(m, "n64")) {
        if (row > 17 || !has_guid(m, p)) return;
        lkv_n64_set_pad(m, binds_or("input.cfg"), n64_pad_path().c_str(), player, row, kind, code, direction);
        launcher_binds_refresh(m);
    } else if (is(m, "snes")) {
        if (player > 2) return;
        snes_gamepad_set_button(m, player - 1, row, kind, code, direction);
    } else if (is(m, "genesis")) {
        if (player > 2 || row > 11) return;
        lkv_genesis_binds_set_pad(binds_or("settings.ini"), p, row, kind, code, direction);
        lkv_genesis_pad_label(binds_or("settings.ini"), p, row, m->bind_pad_labels[p][row], LAUNCHER_LABEL);
    }
    // Every other profile, the Game Boy ones included, keeps no controller rows.
}

void launcher_binds_set_camera(LauncherModel* m, int slot, int key) {
    if (!m || !is(m, "nes") || slot < 0 || slot >= LAUNCHER_CAMERA_KEYS) return;
    lkv_nes_camera_bind_set(binds_or("keybinds.ini"), slot, key);
    set_label(m->camera_key_labels[slot], key);
}

void launcher_binds_reset_camera(LauncherModel* m) {
    if (!m || !is(m, "nes")) return;
    lkv_nes_camera_bind_reset(binds_or("keybinds.ini"));
    launcher_binds_refresh_camera(m);
}

void launcher_binds_refresh_camera(LauncherModel* m) {
    if (!m || !is(m, "nes")) return;
    for (int slot = 0; slot < LAUNCHER_CAMERA_KEYS; ++slot)
        set_label(m->camera_key_labels[slot], lkv_nes_camera_bind_get(binds_or("keybinds.ini"), slot));
}

void launcher_binds_set_zapper(int mouse_is_zapper, int show_crosshair) {
    lkv_nes_zapper_set(binds_or("keybinds.ini"), mouse_is_zapper, show_crosshair);
}

void launcher_binds_reset_player(LauncherModel* m, int player) {
    if (!m || player < 1 || player > 8) return;
    m->bind_note[0] = '\0';  // what it told of is undone
    const int p = player - 1;
    if (is(m, "n64")) {
        lkv_n64_reset_player(m, binds_or("input.cfg"), n64_pad_path().c_str(), player);
        launcher_binds_refresh(m);
        return;
    }
    if (is(m, "psx")) {
        lkv_psx_reset_player(m, binds_or("keybinds.ini"), beside_binds("keybinds.ini", "input.ini").c_str(), player);
        refresh_player(m, player);
        return;
    }
    if (player > 2) return;
    if (is(m, "nes")) {
        lkv_nes_binds_reset(binds_or("keybinds.ini"), p);
    } else if (is(m, "genesis")) {
        lkv_genesis_binds_reset(binds_or("settings.ini"), p);
    } else if (is_gb_profile(m)) {
        if (player != 1) return;
        lkv_gb_binds_reset(binds_or(kHostPrefsFileName));
        note_saved(m);
    } else {
        lumenkit_keybinds_reset_player(player);
        lumenkit_keybinds_save();
        if (is(m, "snes")) snes_gamepad_reset_player(player - 1);
    }
    refresh_player(m, player);
}

}  // extern "C"
