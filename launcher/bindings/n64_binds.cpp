/*
 * Keeps two binding slots per N64 input for the keyboard and for the pad in a text file, and
 * manages the gamepad profiles of the launcher's players. The table s_binds is filled by
 * lkv_n64_binds_init with defaults and then with the file's lines; get, set and reset load it on
 * first use through ensure, and set and reset then rewrite the whole file. The profile functions
 * work on a second file, named by pad_path, and on the model, and they do nothing unless the
 * active profile is n64.
 */
#include "launcher/bindings/n64_binds.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "launcher/bindings/binds_hub.h"
#include "launcher/bindings/binds_io.h"
#include "launcher/bindings/pad_binds.h"

extern "C" {
// These names appear in the file, and their order is that of both default tables.
const char* const kN64InputKey[N64_INPUTS] = {"A",        "B",         "Z",         "START",      "DPAD_UP",
                                              "DPAD_DOWN", "DPAD_LEFT", "DPAD_RIGHT", "L",          "R",
                                              "C_UP",     "C_DOWN",    "C_LEFT",    "C_RIGHT",    "STICK_UP",
                                              "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};
}

namespace {

// The kind is an index into kKindName; the code is a scancode, button number or axis number,
// depending on the kind.
struct Bind {
    int32_t kind;
    int32_t code;
};
// The empty slot. Its code is -1 because 0 is a real button or axis number.
constexpr Bind E{0, -1};

// Indexed by device (0 keyboard, 1 pad), input and slot.
Bind s_binds[2][N64_INPUTS][2];
bool s_loaded = false;

const Bind kN64DefaultsKb[N64_INPUTS][2] = {
    {{1, 27}, E},  {{1, 29}, E},  {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, E}, {{1, 81}, E},
    {{1, 80}, E},  {{1, 79}, E},  {{1, 20}, E},        {{1, 8}, E},        {{1, 12}, E}, {{1, 14}, E},
    {{1, 13}, E},  {{1, 15}, E},  {{1, 26}, E},        {{1, 22}, E},       {{1, 4}, E},  {{1, 7}, E}};
// Kinds 3 and 4 are the plus and minus side of an axis: C_UP is {4, 3}, which lkv_n64_binds_label
// shows as "R-Stick Up", and C_DOWN is {3, 3}, its opposite.
const Bind kN64DefaultsPad[N64_INPUTS][2] = {
    {{2, 0}, E},  {{2, 1}, E},  {{3, 4}, {3, 5}}, {{2, 6}, E},  {{2, 11}, E}, {{2, 12}, E},
    {{2, 13}, E}, {{2, 14}, E}, {{2, 9}, E},      {{2, 10}, E}, {{4, 3}, E},  {{3, 3}, E},
    {{4, 2}, E},  {{3, 2}, E},  {{4, 1}, E},      {{3, 1}, E},  {{4, 0}, E},  {{3, 0}, E}};

const char* const kDevice[2] = {"kb", "pad"};
// Field names by kind (index = kind); kind 0 is "none".
const char* const kKindName[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};

const char* path_or(const char* path) { return path && path[0] ? path : "input.cfg"; }

void defaults(int device) {
    memcpy(s_binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof s_binds[device]);
}

void write_cfg(const char* path) {
    std::string out =
        "# Brisvane input bindings - managed by the launcher's\n"
        "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
        "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
        "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
    for (int d = 0; d < 2; ++d)
        for (int i = 0; i < N64_INPUTS; ++i)
            for (int s = 0; s < 2; ++s) {
                const Bind& b = s_binds[d][i][s];
                if (b.kind == 0) continue;
                // A kind above 7 or below 0 has no entry in kKindName, so it is written as none
                // instead of indexing outside the table.
                if (b.kind >= 1 && b.kind <= 7)
                    out += binds_format("%s.%s.%d=%s:%d\n", kDevice[d], kN64InputKey[i], s, kKindName[b.kind], b.code);
                else
                    out += binds_format("%s.%s.%d=none\n", kDevice[d], kN64InputKey[i], s);
            }
    binds_replace_file(path_or(path), out);
}

// The whole text must be a number. The empty text is refused here, which read_line relies on: its
// own digit test lets an empty slot through.
bool parse_decimal(const char* s, int* out) {
    if (!*s) return false;
    char* end = nullptr;
    const long v = strtol(s, &end, 10);
    if (end == s || *end) return false;
    *out = (int)v;
    return true;
}

// Applies one line to the table; a malformed or unknown line changes nothing. "kb.Z.1=key:44"
// gives device 0, input 2, slot 1 and the binding {1, 44}.
void read_line(std::string line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty() || line[0] == '#') return;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) return;
    const std::string lhs = line.substr(0, eq), value = line.substr(eq + 1);
    const size_t d1 = lhs.find('.'), d2 = lhs.rfind('.');
    // Equal positions mean there is just one dot, so the input or the slot is lacking.
    if (d1 == std::string::npos || d1 == d2) return;
    const std::string dev = lhs.substr(0, d1), name = lhs.substr(d1 + 1, d2 - d1 - 1), slot_text = lhs.substr(d2 + 1);
    const int device = dev == "kb" ? 0 : dev == "pad" ? 1 : -1;
    if (device < 0) return;
    int input = -1;
    for (int i = 0; i < N64_INPUTS; ++i)
        if (name == kN64InputKey[i]) input = i;
    int slot = -1;
    if (input < 0 || slot_text.find_first_not_of("0123456789") != std::string::npos ||
        !parse_decimal(slot_text.c_str(), &slot) || slot < 0 || slot > 1)
        return;
    Bind b = E;
    if (value != "none") {
        const size_t colon = value.find(':');
        if (colon == std::string::npos) return;
        const std::string kind_text = value.substr(0, colon), num = value.substr(colon + 1);
        int kind = -1;
        // The search starts at 1, so "none" with a number after it is refused; none is accepted
        // only as the whole value.
        for (int k = 1; k <= 7; ++k)
            if (kind_text == kKindName[k]) kind = k;
        if (kind < 0 || num.empty() || num.find_first_not_of("0123456789") != std::string::npos) return;
        b = {kind, atoi(num.c_str())};
    }
    s_binds[device][input][slot] = b;
    // A line for the first slot clears the second, so a default second key does not linger:
    // "kb.START.0=key:40" alone drops the default 88. The first slot's line must therefore come
    // before the second's, as write_cfg writes them.
    if (slot == 0) s_binds[device][input][1] = E;
}

// The path counts for the first load only; later calls use the table in memory, whatever path they
// pass. Reading again takes a call to lkv_n64_binds_init.
void ensure(const char* path) {
    if (!s_loaded) lkv_n64_binds_init(path);
}

bool is_n64(const LauncherModel* m) {
    return m && m->profile && m->profile->id && strcmp(m->profile->id, "n64") == 0;
}

std::string pad_path() {
    char out[1024];
    lkv_n64_pad_binds_path(launcher_binds_keybinds_path() && launcher_binds_keybinds_path()[0]
                               ? launcher_binds_keybinds_path()
                               : "input.cfg",
                           out, sizeof out);
    return out;
}

// Profiles are kept by guid, not by player, so a change made for one player can concern another's
// labels.
void relabel_all(LauncherModel* m) {
    for (int player = 1; player <= VUVAZI_PLAYERS; ++player) launcher_binds_refresh_player(m, player);
}

}  // namespace

extern "C" {

// Calling it again drops what is in memory and starts from the defaults. They also stand when the
// file cannot be read, and s_loaded is set even then, so ensure does not try again.
void lkv_n64_binds_init(const char* path) {
    defaults(0);
    defaults(1);
    std::string text;
    if (binds_read_text(path_or(path), &text, nullptr))
        for (const std::string& line : binds_split_lines(text)) read_line(line);
    s_loaded = true;
}

void lkv_n64_binds_get(const char* path, int device, int input, int slot, int* kind_out, int* code_out) {
    // Both results are set to the empty slot first, so bad arguments read as unbound. Either
    // pointer may be null.
    if (kind_out) *kind_out = 0;
    if (code_out) *code_out = -1;
    if (device < 0 || device > 1 || input < 0 || input >= N64_INPUTS || slot < 0 || slot > 1) return;
    ensure(path);
    if (kind_out) *kind_out = s_binds[device][input][slot].kind;
    if (code_out) *code_out = s_binds[device][input][slot].code;
}

void lkv_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code) {
    if (device < 0 || device > 1 || input < 0 || input >= N64_INPUTS || slot < 0 || slot > 1) return;
    ensure(path);
    // Kind 0 discards the given code, so an empty slot has just one form.
    s_binds[device][input][slot] = kind == 0 ? E : Bind{kind, code};
    write_cfg(path);
}

void lkv_n64_binds_reset_device(const char* path, int device) {
    if (device < 0 || device > 1) return;
    // Loading comes first although this device is about to be overwritten: write_cfg writes both
    // devices, and the other one's bindings would otherwise be lost from the file.
    ensure(path);
    defaults(device);
    write_cfg(path);
}

void lkv_n64_binds_label(int kind, int code, char* out, size_t size) {
    if (!out || !size) return;
    // Button names follow SDL's game controller order, 0 to 14. In the axis tables, entries 4 and
    // 5 are triggers and read the same in both directions.
    static const char* const kButtons[15] = {"A",  "B",  "X",        "Y",          "Back",       "Guide",
                                             "Start", "L3", "R3",     "LB",         "RB",         "D-Pad Up",
                                             "D-Pad Down", "D-Pad Left", "D-Pad Right"};
    static const char* const kPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
    static const char* const kMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
    switch (kind) {
    case 1: {
        // A scancode out of range or without an SDL name is shown by number, such as "Key 300".
        const char* n = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName((SDL_Scancode)code) : nullptr;
        if (n && n[0]) snprintf(out, size, "%s", n);
        else snprintf(out, size, "Key %d", code);
        break;
    }
    case 2: snprintf(out, size, "%s", code >= 0 && code < 15 ? kButtons[code] : "Button"); break;
    case 3: snprintf(out, size, "%s", code >= 0 && code < 6 ? kPlus[code] : "Axis+"); break;
    case 4: snprintf(out, size, "%s", code >= 0 && code < 6 ? kMinus[code] : "Axis-"); break;
    case 5: snprintf(out, size, "Btn %d", code); break;
    case 6: snprintf(out, size, "Axis %d+", code); break;
    case 7: snprintf(out, size, "Axis %d-", code); break;
    default: snprintf(out, size, "\xE2\x80\x94"); break;
    }
}

void launcher_binds_save_n64_gamepad(LauncherModel* m, int player) {
    if (!is_n64(m) || player < 1 || player > VUVAZI_PLAYERS) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    // A profile needs a guid to be stored under, and the player's source must be 2.
    if (!guid[0] || m->settings.source[p] != 2) return;
    char name[64];
    const size_t len = strlen(guid);
    // The generic name "Gamepad" would not tell two pads apart, so it is replaced by one built
    // from the guid's last eight characters, or from the whole guid when it is shorter.
    if (m->pad_name[p][0] && strcmp(m->pad_name[p], "Gamepad") != 0) snprintf(name, sizeof name, "%s", m->pad_name[p]);
    else if (len < 8) snprintf(name, sizeof name, "Controller %s", guid);
    else snprintf(name, sizeof name, "Controller \xE2\x80\xA6%s", guid + len - 8);
    const std::string path = pad_path();
    lkv_n64_pad_binds_save_profile(path.c_str(), guid, name, lkv_n64_pad_binds_name_is_custom(path.c_str(), guid),
                                   std::clamp((int)m->settings.deadzone[p], 0, 100));
    snprintf(m->pad_name[p], 64, "%s", name);
    binds_blank_controls(m->pad_name[p]);
    relabel_all(m);
}

void launcher_binds_rename_n64_gamepad(LauncherModel* m, int player, const char* name) {
    if (!is_n64(m) || player < 1 || player > VUVAZI_PLAYERS || !name || !name[0]) return;
    const int p = player - 1;
    if (!m->settings.pad_guid[p][0]) return;
    lkv_n64_pad_binds_rename(pad_path().c_str(), m->settings.pad_guid[p], name);
    // The model's copy is cut to 63 bytes and has its control characters blanked.
    snprintf(m->pad_name[p], 64, "%.63s", name);
    binds_blank_controls(m->pad_name[p]);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* m, int player) {
    if (!is_n64(m) || player < 1 || player > VUVAZI_PLAYERS) return;
    char guid[40];
    // Copied before the loop: launcher_model_set_source may rewrite the player's guid, and the
    // comparison for the players after it still needs the old one.
    snprintf(guid, sizeof guid, "%s", m->settings.pad_guid[player - 1]);
    if (!guid[0]) return;
    lkv_n64_pad_binds_delete(pad_path().c_str(), guid);
    // Each player using the deleted pad moves to source 1, not just the one asked for. The loop
    // index counts from 0, unlike the player argument, which counts from 1.
    for (int p = 0; p < VUVAZI_PLAYERS; ++p)
        if (m->settings.source[p] == 2 && strcmp(m->settings.pad_guid[p], guid) == 0)
            launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
    relabel_all(m);
}

}  // extern "C"
