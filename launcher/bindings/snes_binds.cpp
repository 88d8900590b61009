/*
 * Edits the SNES controller layouts and the saved controller profiles by reading the configuration
 * file again for each operation and writing single keys back. A layout is a comma-separated list
 * of twelve tokens in the file's order, and kSnesUiToGamepadConfig translates screen rows into
 * that order for captures and labels. Saving copies a player's active list into the section of the
 * controller's GUID; applying copies it back and refreshes the player. The snes_gamepad calls take
 * player indices from 0, except the label refresh, which counts from 1 like the launcher_binds
 * calls.
 */
#include "launcher/bindings/snes_binds.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_text.h"
#include "launcher/bindings/binds_hub.h"
#include "launcher/bindings/binds_io.h"
#include "launcher/bindings/hotkeys.h"

extern "C" {
// The position in this list is the position in the file's value, not the row on screen.
const char* const kSnesGamepadDefaultControls[SNES_PAD_BUTTONS] = {
    "DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start", "B", "A", "Y", "X", "Lb", "Rb"};
// Maps a screen row to its place in the list and must stay a permutation of 0-11, or two rows
// would share an entry. Row 4 goes to place 6, by default "B"; row 11 goes to place 4, by default
// "Back".
const int kSnesUiToGamepadConfig[SNES_PAD_BUTTONS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
}

namespace {

// Indexed by SDL_GameControllerButton, so the order must follow SDL's enum: 0 is A, 9 the left
// shoulder, 14 D-pad right.
const char* const kButtonToken[15] = {"A",  "B",  "X",  "Y",  "Back",   "Guide",    "Start",   "L3",
                                      "R3", "Lb", "Rb", "DpadUp", "DpadDown", "DpadLeft", "DpadRight"};

const char* config_path() {
    const char* p = launcher_binds_config_path();
    return p && p[0] ? p : "config.ini";
}

bool is_snes(const LauncherModel* m) {
    return m && m->profile && m->profile->id && strcmp(m->profile->id, "snes") == 0;
}

struct KeyLine {
    std::string section, key, value;
};

// The key lines of the configuration file with their sections, in order.
// `semicolon_comments`: ";" lines are comments too.
std::vector<KeyLine> read_config(bool semicolon_comments) {
    std::vector<KeyLine> out;
    std::string text;
    // A file that can't be read gives an empty list, so layouts fall back to the defaults and
    // profile lookups answer 0.
    if (!binds_read_text(config_path(), &text, nullptr)) return out;
    std::string section;
    for (std::string raw : binds_split_lines(text)) {
        if (raw.empty()) continue;
        const std::string line = trim_token(raw.data());
        // When ";" lines are not skipped, one such as ";Controls = A" yields the key ";Controls",
        // which matches neither player's key.
        if (line.empty() || line[0] == '#' || (semicolon_comments && line[0] == ';')) continue;
        if (line[0] == '[') {
            section = binds_section_name(line);
            continue;
        }
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Only the first "=" splits the line. The key is trimmed here, but the value stays raw, so
        // readers must trim it themselves.
        out.push_back({section, std::string(host_trim(std::string_view(line).substr(0, eq), " \t")), line.substr(eq + 1)});
    }
    return out;
}

bool same(const std::string& a, const char* b) { return ieq(a.c_str(), a.size(), b); }

// Twelve tokens of up to 47 characters and eleven separators make at most 586, below the cut at
// 767, which matches the 768-byte buffers that profiles are read into.
std::string join(const char order[SNES_PAD_BUTTONS][48]) {
    std::string list;
    for (int i = 0; i < SNES_PAD_BUTTONS; ++i) {
        if (i) list += ", ";
        list += order[i];
    }
    if (list.size() > 767) list.resize(767);
    return list;
}

std::string section_of(const char* guid) {
    char s[96];
    snprintf(s, sizeof s, "Controller.%s", guid);
    return s;
}

// Any index but 1 selects the first player's key.
const char* player_key(int index) { return index == 1 ? "ControlsP2" : "Controls"; }

void profile_write(const char* guid, const char* key, const char* value) {
    launcher_ini_kv_write(config_path(), section_of(guid).c_str(), key, value);
}

}  // namespace

extern "C" {

// Fills in the defaults first and then overlays the first matching line, so a missing line or a
// short list leaves the remaining places at their defaults.
void snes_gamepad_read_config_order(int player_index, char order[SNES_PAD_BUTTONS][48]) {
    for (int i = 0; i < SNES_PAD_BUTTONS; ++i) snprintf(order[i], 48, "%s", kSnesGamepadDefaultControls[i]);
    for (const KeyLine& l : read_config(false)) {
        if (!same(l.section, "GamepadMap") || !same(l.key, player_key(player_index))) continue;
        std::string value = l.value.substr(0, l.value.find('#'));
        size_t start = 0;
        // An empty item replaces the default and means unbound: "A,,B" sets place 0 to A, clears
        // place 1, sets place 2 to B and leaves 3-11 alone. Items past the twelfth are ignored.
        for (int k = 0; k < SNES_PAD_BUTTONS; ++k) {
            const size_t comma = value.find(',', start);
            std::string token = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            snprintf(order[k], 48, "%s", trim_token(token.data()));
            if (comma == std::string::npos) break;
            // After a trailing comma start equals the value's length, where substr still returns
            // an empty string instead of throwing.
            start = comma + 1;
        }
        break;
    }
}

// Replaces the player's whole list, so a caller changing one button must read the current order
// first.
void snes_gamepad_write_config_order(int player_index, const char order[SNES_PAD_BUTTONS][48]) {
    launcher_ini_kv_write(config_path(), "GamepadMap", player_key(player_index), join(order).c_str());
}

// Writes the defaults out explicitly and leaves the labels in the model alone; those need a
// separate refresh.
void snes_gamepad_reset_player(int player_index) {
    char order[SNES_PAD_BUTTONS][48];
    for (int i = 0; i < SNES_PAD_BUTTONS; ++i) snprintf(order[i], 48, "%s", kSnesGamepadDefaultControls[i]);
    snes_gamepad_write_config_order(player_index, order);
}

void snes_gamepad_label(const char* token, char out[32]) {
    static const struct {
        const char* token;
        const char* label;
    } kLabels[] = {{"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"},
                   {"DpadRight", "D-Pad Right"}, {"Back", "Back"}, {"Guide", "Guide"}, {"Start", "Start"},
                   {"L1", "L1"}, {"Lb", "L1"}, {"R1", "R1"}, {"Rb", "R1"}, {"L2", "L2"}, {"R2", "R2"},
                   {"L3", "L3"}, {"R3", "R3"}};
    if (!token || !token[0]) {
        snprintf(out, 32, "(unbound)");
        return;
    }
    for (const auto& l : kLabels)
        if (token_eq(token, l.token)) {
            snprintf(out, 32, "%s", l.label);
            return;
        }
    // Tokens outside the table, such as the face buttons A, B, X and Y, are shown as they are, cut
    // to 31 characters.
    snprintf(out, 32, "%s", token);
}

// Kind 0 clears the row, kind 1 takes an SDL button, and kind 2 takes an axis, of which only the
// triggers (4 and 5) in the non-negative direction count. Any other input returns before the file
// is touched.
void snes_gamepad_set_button(LauncherModel* m, int player_index, int row, int kind, int code, int direction) {
    if (!m || row < 0 || row >= SNES_PAD_BUTTONS || player_index < 0 || player_index > 1) return;
    const char* token = nullptr;
    // The empty token is a valid result meaning unbound; a null token means the input was
    // rejected.
    if (kind == 0) token = "";
    else if (kind == 1 && code >= 0 && code <= 14) token = kButtonToken[code];
    else if (kind == 2 && direction >= 0 && code == 4) token = "L2";
    else if (kind == 2 && direction >= 0 && code == 5) token = "R2";
    if (!token) return;
    char order[SNES_PAD_BUTTONS][48];
    snes_gamepad_read_config_order(player_index, order);
    snprintf(order[kSnesUiToGamepadConfig[row]], 48, "%s", token);
    snes_gamepad_write_config_order(player_index, order);
    // Labels are indexed by screen row while the list uses the translated place, so the two
    // indices must not be swapped.
    snes_gamepad_label(token, m->bind_pad_labels[player_index][row]);
}

// Clears the output first, so a failed lookup leaves an empty string. The first matching line
// decides, and an empty value counts as missing, which the delete call relies on.
int snes_profile_get(const char* guid, const char* key, char* out, size_t size) {
    if (out && size) out[0] = '\0';
    if (!guid || !guid[0] || !key || !out || !size) return 0;
    const std::string section = section_of(guid);
    for (const KeyLine& l : read_config(true)) {
        if (!same(l.section, section.c_str()) || !same(l.key, key)) continue;
        std::string v = l.value;
        snprintf(out, size, "%s", trim_token(v.data()));
        return out[0] ? 1 : 0;
    }
    return 0;
}

int launcher_binds_snes_profile_exists(LauncherModel* m, int player) {
    if (!is_snes(m) || player < 1 || player > 2) return 0;
    const char* guid = m->settings.pad_guid[player - 1];
    char buf[768];
    // Either a layout or a name is enough; a stored deadzone alone does not make a profile.
    return snes_profile_get(guid, "Controls", buf, sizeof buf) || snes_profile_get(guid, "Name", buf, 64);
}

void launcher_binds_save_snes_gamepad(LauncherModel* m, int player) {
    if (!is_snes(m) || player < 1 || player > 2) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (!guid[0]) return;
    char order[SNES_PAD_BUTTONS][48];
    // The layout comes from the file, not from the labels in the model.
    snes_gamepad_read_config_order(p, order);
    profile_write(guid, "Controls", join(order).c_str());
    profile_write(guid, "Deadzone", binds_format("%d", std::clamp((int)m->settings.deadzone[p], 0, 100)).c_str());
    // Without a name in the model the stored one is left untouched.
    if (m->pad_name[p][0]) {
        char name[64];
        snprintf(name, sizeof name, "%s", m->pad_name[p]);
        binds_blank_controls(name);
        profile_write(guid, "Name", name);
    }
}

void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name) {
    if (!is_snes(m) || player < 1 || player > 2 || !name || !name[0]) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (!guid[0]) return;
    char clean[64];
    snprintf(clean, sizeof clean, "%s", name);
    binds_blank_controls(clean);
    profile_write(guid, "Name", clean);
    profile_write(guid, "NameCustom", "1");
    snprintf(m->pad_name[p], 64, "%s", clean);
}

// Blanks the values instead of removing the section; the player's active layout and the model keep
// their state.
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player) {
    if (!is_snes(m) || player < 1 || player > 2) return;
    const char* guid = m->settings.pad_guid[player - 1];
    if (!guid[0]) return;
    profile_write(guid, "Controls", "");
    profile_write(guid, "Name", "");
    profile_write(guid, "NameCustom", "0");
    profile_write(guid, "Deadzone", "");
}

void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player) {
    if (!is_snes(m) || player < 1 || player > 2) return;
    const int p = player - 1;
    const char* guid = m->settings.pad_guid[p];
    if (!guid[0]) return;
    char controls[768], dz[16], name[64];
    // A profile without a layout leaves the player's active one in place.
    if (snes_profile_get(guid, "Controls", controls, sizeof controls))
        launcher_ini_kv_write(config_path(), "GamepadMap", player_key(p), controls);
    // A missing deadzone becomes 10; a stored "150" becomes 100, and text that isn't a number
    // becomes 0.
    m->settings.deadzone[p] = snes_profile_get(guid, "Deadzone", dz, sizeof dz) ? std::clamp(atoi(dz), 0, 100) : 10;
    if (snes_profile_get(guid, "Name", name, sizeof name)) snprintf(m->pad_name[p], 64, "%s", name);
    launcher_binds_refresh_player(m, player);
}

void snes_gamepad_refresh_labels(LauncherModel* m, int player) {
    if (!is_snes(m) || player < 1 || player > 2) return;
    char order[SNES_PAD_BUTTONS][48];
    snes_gamepad_read_config_order(player - 1, order);
    for (int row = 0; row < SNES_PAD_BUTTONS; ++row)
        snes_gamepad_label(order[kSnesUiToGamepadConfig[row]], m->bind_pad_labels[player - 1][row]);
}

}  // extern "C"

// The first pass gives connected pads to gamepad players (source 2) who have no GUID yet; the
// second fills in names. With null pads the first is skipped, but saved names still load.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherGamepadInfo* pads, int count) {
    if (!is_snes(m)) return;
    if (pads) {
        for (int p = 0; p < 2; ++p) {
            if (m->settings.source[p] != 2 || m->settings.pad_guid[p][0] || count <= 0) continue;
            const int other = 1 - p;
            for (int i = 0; i < count; ++i) {
                if (!pads[i].guid[0]) continue;
                // Passes over a pad whose GUID the other gamepad player already holds.
                if (m->settings.source[other] == 2 && strcmp(m->settings.pad_guid[other], pads[i].guid) == 0) continue;
                launcher_model_set_source(m, p, 2, pads[i].instance_id, pads[i].name, pads[i].guid);
                // Must follow the source change, since the profile is looked up by the player's
                // GUID.
                launcher_binds_apply_snes_pad_profile(m, p + 1);
                break;
            }
        }
    }
    for (int p = 0; p < 2; ++p) {
        const char* guid = m->settings.pad_guid[p];
        if (m->settings.source[p] != 2 || !guid[0]) continue;
        char name[64];
        // A saved name takes precedence over the one the device reports.
        if (snes_profile_get(guid, "Name", name, sizeof name)) {
            snprintf(m->pad_name[p], 64, "%s", name);
        } else if (pads && count > 0) {
            for (int i = 0; i < count; ++i)
                if (strcmp(pads[i].guid, guid) == 0) {
                    snprintf(m->pad_name[p], 64, "%.63s", pads[i].name);
                    m->pad_instance_id[p] = pads[i].instance_id;
                    break;
                }
        }
    }
}
