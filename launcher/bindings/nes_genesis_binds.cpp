/*
 * Holds the NES and Genesis bindings in static tables that mirror two ini files. The first call
 * that needs a table loads it through nes_ensure or gen_ensure, which lay the entries found in the
 * file over built-in defaults; later getters answer from memory. A setter changes the table and
 * then the file: the NES side writes key by key through launcher_ini_kv_write, while the Genesis
 * side rebuilds one player's lines in gen_write_player. The path is not remembered, so after the
 * first load a different path reads nothing new until the store's init function is called again.
 */
#include "launcher/bindings/nes_genesis_binds.h"

#include <SDL2/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_text.h"
#include "launcher/bindings/binds_io.h"
#include "launcher/bindings/hotkeys.h"

extern "C" {
// The position in this array is the row number used by the public functions and by the default
// tables, so all of them must change together. Row 4 is "a", whose player 1 default is 29.
const char* const kNesKbKeyName[NES_KB_ROWS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const char* const kNesCameraKeyName[NES_CAMERA_KEYS] = {"look_up",  "look_down",      "look_left",     "look_right",
                                                        "roll_left", "roll_right",    "zoom_in",       "zoom_out",
                                                        "sprite_smaller", "sprite_larger", "reset", "toggle"};
// These spellings are part of the file format: the loader compares "key.Up" or "pad.Mode" exactly,
// case included, so a renamed entry would no longer pick up saved bindings.
const char* const kGenKeyName[GEN_BUTTONS] = {"Up", "Down", "Left", "Right", "A", "B", "C", "Start", "X", "Y", "Z", "Mode"};
}

namespace {

// ---- NES ----

const int32_t kNesDefaultsP1[NES_KB_ROWS] = {82, 81, 80, 79, 29, 27, 40, 49};
const int32_t kNesDefaultsP2[NES_KB_ROWS] = {26, 22, 4, 7, 14, 15, 49, 229};
const int32_t kNesCameraDefaults[NES_CAMERA_KEYS] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};
// Rows in the order the runner writes them: a, b, select, start, up, down, left, right.
const int kRunnerOrder[NES_KB_ROWS] = {4, 5, 7, 6, 0, 1, 2, 3};

// Indexed by player (0 or 1), then by row in kNesKbKeyName order.
int32_t s_nes_binds[2][NES_KB_ROWS];
int32_t s_nes_camera_binds[NES_CAMERA_KEYS];
// Set by the loader for each camera key present in the file, so that lkv_nes_binds_init can tell a
// missing line from one that was read.
bool s_nes_camera_seen[NES_CAMERA_KEYS];
int32_t s_nes_zapper_mouse = 1, s_nes_zapper_crosshair = 1;
bool s_nes_binds_init = false;

// Writes a whole new file from the current tables, so it may run only when no file exists;
// lkv_nes_binds_init calls it after filling in the defaults.
void nes_write_template(const char* path) {
    std::string out =
        "# NES Controller Keybinds\n"
        "# Edit key names to customize. Use SDL key names.\n"
        "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
        "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
        "\n";
    for (int p = 0; p < 2; ++p) {
        // Sections count players from 1, the tables from 0.
        out += binds_format("[player%d]\n", p + 1);
        for (int row : kRunnerOrder)
            out += binds_format("%s = %s\n", kNesKbKeyName[row], binds_key_name(s_nes_binds[p][row]));
        out += "\n";
    }
    out += "[zapper]\n"
           "# Mouse as the Zapper light gun (default on for Zapper games):\n"
           "# left click = trigger, mouse position = aim.  Set false to disable.\n";
    out += binds_format("mouse = %s\n", s_nes_zapper_mouse ? "true" : "false");
    out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
    out += binds_format("crosshair = %s\n", s_nes_zapper_crosshair ? "true" : "false");
    out += "\n[camera]\n"
           "# Optional Quillan/3D camera keys. Gamepad look defaults to the right stick.\n";
    for (int i = 0; i < NES_CAMERA_KEYS; ++i)
        out += binds_format("%s = %s\n", kNesCameraKeyName[i], binds_key_name(s_nes_camera_binds[i]));
    out += "\n"
           "# Gamepad bindings (SDL game-controller button names).\n"
           "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
           "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
           "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
           "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
           "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
           "\n";
    // The gamepad sections are fixed text with no table behind them; nes_kb_load_ini ignores them
    // when it reads the file back.
    for (int g = 1; g <= 2; ++g) {
        out += binds_format("[gamepad%d]\n", g);
        out += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
               "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
    }
    binds_replace_file(path, out);
}

// Overlays file entries on whatever the tables already hold. Unknown sections and keys are
// skipped, so a row without a line keeps its default, and a repeated line wins over the earlier
// one.
void nes_kb_load_ini(const std::string& text) {
    binds_each_ini_entry(text, [](const std::string& section, const std::string& key, const std::string& entry) {
        if (section == "player1" || section == "player2") {
            // The comparison with "player2" yields 0 or 1, which serves directly as the player
            // index.
            for (int r = 0; r < NES_KB_ROWS; ++r)
                if (key == kNesKbKeyName[r])
                    s_nes_binds[section == "player2"][r] = nes_kb_name_to_scancode(entry.c_str());
        } else if (section == "camera") {
            for (int i = 0; i < NES_CAMERA_KEYS; ++i)
                if (key == kNesCameraKeyName[i]) {
                    s_nes_camera_binds[i] = nes_kb_name_to_scancode(entry.c_str());
                    // Marked whatever code the name gave, so a camera key deliberately left
                    // unbound is not filled with its default again.
                    s_nes_camera_seen[i] = true;
                }
        } else if (section == "zapper") {
            std::string value = entry;
            if (value.size() > 15) value.resize(15);
            for (char& c : value) c = (char)tolower((unsigned char)c);
            // Anything but these three words turns the option off: "TRUE" is lowered and gives 1,
            // while "on" gives 0.
            const int on = value == "true" || value == "1" || value == "yes";
            if (key == "mouse") s_nes_zapper_mouse = on;
            else if (key == "crosshair") s_nes_zapper_crosshair = on;
        }
    });
}

void nes_ensure(const char* path) {
    if (!s_nes_binds_init) lkv_nes_binds_init(path);
}

// Stores the key's name rather than its number, which is the form nes_kb_load_ini turns back into
// a scancode. The table is not touched; callers update it first.
void nes_write_key(const char* path, const char* section, const char* key, int code) {
    launcher_ini_kv_write(path, section, key, binds_key_name(code));
}

// ---- Genesis ----

struct PadInput {
    // kind is 0 for none, 1 for a button and 2 for an axis; code is the button or axis number.
    // sign is -1 or 1 for an axis and 0 otherwise.
    int32_t kind, code, sign;
};

const int32_t kGenDefaultKeyP1[GEN_BUTTONS] = {82, 81, 80, 79, 29, 27, 6, 40, 4, 22, 7, 42};
const int32_t kGenDefaultKeyP2[GEN_BUTTONS] = {12, 14, 13, 15, 17, 16, 54, 229, 24, 18, 19, 56};
// Shared by both players, in kGenKeyName order: Genesis A starts on button 1 and B on button 0.
const int32_t kGenDefaultPadButton[GEN_BUTTONS] = {11, 12, 13, 14, 1, 0, 2, 6, 3, 9, 10, 4};

int32_t s_key[2][GEN_BUTTONS];
PadInput s_pad[2][GEN_BUTTONS];
bool s_gen_loaded = false;

// Changes memory only; a caller that wants the defaults on disk must follow with gen_write_player.
void gen_defaults(int p) {
    memcpy(s_key[p], p == 0 ? kGenDefaultKeyP1 : kGenDefaultKeyP2, sizeof s_key[p]);
    for (int b = 0; b < GEN_BUTTONS; ++b) s_pad[p][b] = {1, kGenDefaultPadButton[b], 0};
}

// The result points into the argument and stops at its terminator at the latest, so callers can
// always read one character from it.
const char* skip_blanks(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    return s;
}

void gen_load_ini(const std::string& text) {
    // The player whose section is being read, or -1 outside both sections, where entries are
    // dropped.
    int player = -1;
    for (const std::string& raw : binds_split_lines(text)) {
        const std::string line(host_trim(raw));
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // A header without a closing bracket is skipped and leaves the current player as it
            // was.
            if (close == std::string::npos) continue;
            const std::string name = line.substr(1, close - 1);
            player = name == "input.p1" ? 0 : name == "input.p2" ? 1 : -1;
            continue;
        }
        const auto kv = host_split_key_value(line);
        if (player < 0 || !kv) continue;
        const std::string key(kv->key), value(kv->value);
        for (int b = 0; b < GEN_BUTTONS; ++b) {
            if (key == std::string("key.") + kGenKeyName[b]) {
                // Text that is not a number becomes 0, which means unbound.
                s_key[player][b] = atoi(value.c_str());
            } else if (key == std::string("pad.") + kGenKeyName[b]) {
                // The slot is cleared first, so "none" or an unknown form ends up unbound instead
                // of keeping the default.
                PadInput& in = s_pad[player][b];
                in = {0, 0, 0};
                if (value.rfind("button:", 0) == 0) {
                    in = {1, atoi(value.c_str() + 7), 0};
                } else if (value.rfind("axis:", 0) == 0) {
                    // The direction is the character after the last colon. "axis:3:-" gives code 3
                    // and sign -1; "axis:3" has its only colon before the digit, so it counts as
                    // plus.
                    const size_t last = value.rfind(':');
                    const bool minus = last + 1 < value.size() && value[last + 1] == '-';
                    in = {2, atoi(value.c_str() + 5), minus ? -1 : 1};
                }
            }
        }
    }
}

// The inverse of the parsing in gen_load_ini: kind 2, code 3, sign -1 becomes "axis:3:-". The two
// must stay in step.
std::string pad_field(const PadInput& in) {
    if (in.kind == 1) return binds_format("button:%d", in.code);
    if (in.kind == 2) return binds_format("axis:%d:%c", in.code, in.sign < 0 ? '-' : '+');
    return "none";
}

// True when `line` (after blanks) starts with `key`, optional blanks, "=".
bool line_has_key(const std::string& line, const std::string& key) {
    const char* s = skip_blanks(line.c_str());
    if (strncmp(s, key.c_str(), key.size()) != 0) return false;
    // Requiring "=" after the blanks keeps a longer key with the same beginning from matching. A
    // commented-out line fails earlier, since it starts with its comment sign.
    return *skip_blanks(s + key.size()) == '=';
}

bool starts_section(const std::string& line) { return *skip_blanks(line.c_str()) == '['; }

// Updates one player's 24 entries inside the existing text, so comments, unknown keys and other
// sections keep their place. If the section is missing it is added at the end.
void gen_write_player(const char* path, int player) {
    std::string text;
    bool exists = false;
    if (!binds_read_text(path, &text, &exists) && exists) return;  // never replace what we cannot read
    std::vector<std::string> lines = binds_split_lines(text);
    // Line ends are stripped because the output step adds its own "\n"; leftover ones would double
    // up, and a blank line holding "\r" would not count as empty.
    for (std::string& l : lines)
        while (!l.empty() && (l.back() == '\r' || l.back() == '\n')) l.pop_back();
    std::vector<std::pair<std::string, std::string>> entries;  // key, whole line
    for (int b = 0; b < GEN_BUTTONS; ++b) {
        const std::string k = std::string("key.") + kGenKeyName[b];
        entries.push_back({k, binds_format("%s = %d", k.c_str(), s_key[player][b])});
    }
    for (int b = 0; b < GEN_BUTTONS; ++b) {
        const std::string k = std::string("pad.") + kGenKeyName[b];
        entries.push_back({k, k + " = " + pad_field(s_pad[player][b])});
    }
    const std::string header = binds_format("[input.p%d]", player + 1);
    // A start equal to lines.size() means the section was not found.
    size_t start = lines.size();
    for (size_t i = 0; i < lines.size(); ++i)
        if (strncmp(skip_blanks(lines[i].c_str()), header.c_str(), header.size()) == 0) {
            start = i;
            break;
        }
    if (start < lines.size()) {
        // end is exclusive: the index of the next line that opens a section, or the number of
        // lines.
        size_t end = start + 1;
        while (end < lines.size() && !starts_section(lines[end])) ++end;
        for (const auto& [key, entry] : entries) {
            bool replaced = false;
            for (size_t i = start + 1; i < end && !replaced; ++i)
                if (line_has_key(lines[i], key)) {
                    lines[i] = entry;
                    replaced = true;
                }
            if (replaced) continue;
            // A missing entry goes after the last non-blank line of the section, so the blank line
            // before the next section stays there. With the header at 0, one entry at 1, a blank
            // at 2 and a new header at 3, at becomes 2.
            size_t at = start + 1;
            for (size_t i = start + 1; i < end; ++i)
                if (!host_trim(lines[i]).empty()) at = i + 1;
            lines.insert(lines.begin() + (long)at, entry);
            // The insertion pushed the rest of the section down by one; without this step the
            // search for the next entry would stop one line short.
            ++end;
        }
    } else {
        // Separates the new section from earlier text, without adding a second blank line if one
        // is already there.
        if (!lines.empty() && !lines.back().empty()) lines.push_back("");
        lines.push_back(header);
        for (const auto& e : entries) lines.push_back(e.second);
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    binds_replace_file(path, out);
}

void gen_ensure(const char* path) {
    if (!s_gen_loaded) lkv_genesis_binds_init(path);
}

// Guards every index into s_key and s_pad that comes from outside; getters answer "unbound" for a
// bad pair and setters do nothing.
bool gen_valid(int player, int button) { return player >= 0 && player < 2 && button >= 0 && button < GEN_BUTTONS; }

}  // namespace

extern "C" {

int nes_kb_name_to_scancode(const char* name) { return name ? binds_key_code(name) : 0; }

// Starts again from the defaults each time, so calling it a second time discards what is in memory
// and rereads the file.
void lkv_nes_binds_init(const char* path) {
    s_nes_zapper_mouse = s_nes_zapper_crosshair = 1;
    memcpy(s_nes_binds[0], kNesDefaultsP1, sizeof kNesDefaultsP1);
    memcpy(s_nes_binds[1], kNesDefaultsP2, sizeof kNesDefaultsP2);
    memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    memset(s_nes_camera_seen, 0, sizeof s_nes_camera_seen);
    std::string text;
    bool exists = false;
    if (binds_read_text(path, &text, &exists)) {
        nes_kb_load_ini(text);
        // Camera keys with no line in the file are written out with their defaults, so that they
        // can be found and edited there.
        for (int i = 0; i < NES_CAMERA_KEYS; ++i)
            if (!s_nes_camera_seen[i]) nes_write_key(path, "camera", kNesCameraKeyName[i], s_nes_camera_binds[i]);
    } else if (!exists) {
        // Reached only if the file is absent. One that exists but cannot be read is left alone,
        // and the defaults serve in memory.
        nes_write_template(path);
    }
    // Set even when reading failed, so the getters do not try the disk again on each call.
    s_nes_binds_init = true;
}

int lkv_nes_binds_get(const char* path, int player, int row) {
    // Checked before loading, so a bad index causes no file access.
    if (player < 0 || player > 1 || row < 0 || row >= NES_KB_ROWS) return 0;
    nes_ensure(path);
    return s_nes_binds[player][row];
}

// The key is stored as given: no other row is searched for the same key, and 0 unbinds the row.
void lkv_nes_binds_set(const char* path, int player, int row, int key) {
    if (player < 0 || player > 1 || row < 0 || row >= NES_KB_ROWS) return;
    nes_ensure(path);
    s_nes_binds[player][row] = key;
    nes_write_key(path, player == 0 ? "player1" : "player2", kNesKbKeyName[row], key);
}

void lkv_nes_binds_reset(const char* path, int player) {
    if (player < 0 || player > 1) return;
    nes_ensure(path);
    memcpy(s_nes_binds[player], player == 0 ? kNesDefaultsP1 : kNesDefaultsP2, sizeof s_nes_binds[player]);
    for (int r = 0; r < NES_KB_ROWS; ++r)
        nes_write_key(path, player == 0 ? "player1" : "player2", kNesKbKeyName[r], s_nes_binds[player][r]);
}

void lkv_nes_zapper_get(const char* path, int* mouse_out, int* crosshair_out) {
    nes_ensure(path);
    if (mouse_out) *mouse_out = s_nes_zapper_mouse;
    if (crosshair_out) *crosshair_out = s_nes_zapper_crosshair;
}

void lkv_nes_zapper_set(const char* path, int mouse, int crosshair) {
    // Any non-zero value is reduced to 1, matching what the loader stores.
    s_nes_zapper_mouse = mouse != 0;
    s_nes_zapper_crosshair = crosshair != 0;
    launcher_ini_kv_write(path, "zapper", "mouse", s_nes_zapper_mouse ? "true" : "false");
    launcher_ini_kv_write(path, "zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false");
}

int lkv_nes_camera_bind_get(const char* path, int slot) {
    nes_ensure(path);
    return slot >= 0 && slot < NES_CAMERA_KEYS ? s_nes_camera_binds[slot] : 0;
}

void lkv_nes_camera_bind_set(const char* path, int slot, int key) {
    nes_ensure(path);
    if (slot < 0 || slot >= NES_CAMERA_KEYS) return;
    s_nes_camera_binds[slot] = key;
    nes_write_key(path, "camera", kNesCameraKeyName[slot], key);
}

void lkv_nes_camera_bind_reset(const char* path) {
    nes_ensure(path);
    memcpy(s_nes_camera_binds, kNesCameraDefaults, sizeof kNesCameraDefaults);
    for (int i = 0; i < NES_CAMERA_KEYS; ++i) nes_write_key(path, "camera", kNesCameraKeyName[i], s_nes_camera_binds[i]);
}

// Unlike the NES store, a missing file is not created here; the defaults stay in memory until a
// setter or reset writes them.
void lkv_genesis_binds_init(const char* path) {
    gen_defaults(0);
    gen_defaults(1);
    std::string text;
    if (binds_read_text(path, &text, nullptr)) gen_load_ini(text);
    s_gen_loaded = true;
}

int lkv_genesis_binds_get_key(const char* path, int player, int button) {
    gen_ensure(path);
    return gen_valid(player, button) ? s_key[player][button] : 0;
}

void lkv_genesis_binds_get_pad(const char* path, int player, int button, int* kind_out, int* code_out, int* sign_out) {
    gen_ensure(path);
    const PadInput in = gen_valid(player, button) ? s_pad[player][button] : PadInput{0, 0, 0};
    if (kind_out) *kind_out = in.kind;
    if (code_out) *code_out = in.code;
    if (sign_out) *sign_out = in.sign;
}

void lkv_genesis_binds_set_key(const char* path, int player, int button, int key) {
    gen_ensure(path);
    if (!gen_valid(player, button)) return;
    s_key[player][button] = key;
    // The player's whole section is rewritten, so defaults that were only in memory reach the file
    // along with the changed key.
    gen_write_player(path, player);
}

void lkv_genesis_binds_set_pad(const char* path, int player, int button, int kind, int code, int direction) {
    gen_ensure(path);
    if (!gen_valid(player, button)) return;
    // The direction counts only for an axis, where a negative value becomes -1 and anything else,
    // 0 included, becomes 1.
    s_pad[player][button] = {kind, code, kind == 2 ? (direction < 0 ? -1 : 1) : 0};
    gen_write_player(path, player);
}

void lkv_genesis_binds_reset(const char* path, int player) {
    gen_ensure(path);
    if (player < 0 || player > 1) return;
    gen_defaults(player);
    gen_write_player(path, player);
}

// SDL returns null for a number it does not know, which shows as "(unbound)" for a button and as
// plain "axis" with its sign for an axis. Kind 2, code 1, sign -1 reads "lefty-".
void genesis_pad_label(int kind, int code, int sign, char out[32]) {
    if (kind == 1) {
        const char* n = SDL_GameControllerGetStringForButton((SDL_GameControllerButton)code);
        snprintf(out, 32, "%s", n ? n : "(unbound)");
    } else if (kind == 2) {
        const char* n = SDL_GameControllerGetStringForAxis((SDL_GameControllerAxis)code);
        snprintf(out, 32, "%s%c", n ? n : "axis", sign < 0 ? '-' : '+');
    } else {
        snprintf(out, 32, "(unbound)");
    }
}

}  // extern "C"
