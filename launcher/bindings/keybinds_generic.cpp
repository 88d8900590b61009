/*
 * Holds one keyboard scancode per pad button for two players, stores them in keybinds.ini as SDL
 * key names, and turns a keyboard state array into pad bits. All functions share s_binds, which
 * starts with the defaults, so reading works even before init. Init overlays the table with the
 * file, or writes the file when there is none; set and reset change memory alone until save is
 * called.
 */
#include <SDL2/SDL.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/bindings/binds_io.h"
#include "launcher/bindings/snes_binds.h"

namespace {

const char* const kButtonName[LUMENKIT_KEYBIND_BUTTONS] = {"a",     "b",    "x",    "y",     "l",  "r",
                                                           "start", "select", "up", "down",  "left", "right",
                                                           "l2",    "r2",   "l3",   "r3"};
// SDL scancodes in kButtonName order: 27 is X for a, 29 is Z for b. The zeros leave l3 and r3
// unbound.
const int32_t kDefaults[LUMENKIT_KEYBIND_BUTTONS] = {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0};

int32_t s_binds[2][LUMENKIT_KEYBIND_BUTTONS] = {
    {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0},
    {27, 29, 22, 4, 6, 25, 40, 229, 82, 81, 80, 79, 20, 8, 0, 0}};
char s_ini_path[512] = "keybinds.ini";

const char kHeader[] =
    "# Controller Keybinds\n"
    "# Edit values to customize. Restart the game to apply.\n"
    "# Use SDL key names. Common: A B C ... Z, 0-9, F1-F12, Up Down Left Right,\n"
    "# Return, Tab, Space, Left Shift, Right Shift, Left Ctrl, Right Ctrl,\n"
    "# Backspace, Escape, Backslash. Use \"None\" to leave a button unbound.\n"
    "#\n"
    "# l2/r2/l3/r3 are only used by systems with a deeper button set than\n"
    "# SNES (e.g. PSX L2/R2 shoulders, L3/R3 stick clicks); harmless if unused.\n"
    "#\n"
    "# Both players default to the same keys. Only a player whose Input\n"
    "# source is Keyboard reads them, so this is not a conflict unless you\n"
    "# put BOTH players on the keyboard -- rebind one if you do.\n"
    "\n";

// Pad bit of each button (-1: none), in the order of a SNES serial report
// shifted down by four.
const int kPadBit[LUMENKIT_KEYBIND_BUTTONS] = {3, 11, 2, 10, 1, 0, 8, 9, 7, 6, 5, 4, -1, -1, -1, -1};

// Players count from 1; a number other than 2 means the first player.
int who(int player) { return player == 2 ? 1 : 0; }

// The file is rebuilt from the table and kHeader, so comments or extra keys added by hand are not
// carried over.
void write_file() {
    std::string out = kHeader;
    for (int p = 0; p < 2; ++p) {
        out += binds_format("[%s]\n", p == 0 ? "player1" : "player2");
        for (int b = 0; b < LUMENKIT_KEYBIND_BUTTONS; ++b) {
            out += binds_format("%-7s = %s\n", kButtonName[b], binds_key_name(s_binds[p][b]));
        }
        out += "\n";
    }
    if (binds_replace_file(s_ini_path, out)) printf("[Keybinds] Wrote %s\n", s_ini_path);
}

}  // namespace

extern "C" {

void lumenkit_keybinds_init(const char* path) {
    snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
    if (path) {
        const char* sep = nullptr;
        for (const char* s = path; *s; ++s)
            if (*s == '/' || *s == '\\') sep = s;
        // The file sits beside the given path: "saves/game.cfg" gives "saves/keybinds.ini". When
        // folder and name would exceed 511 characters, the name in the working directory stays in
        // use.
        if (sep && (size_t)(sep - path + 1) + strlen("keybinds.ini") <= 511)
            snprintf(s_ini_path, sizeof s_ini_path, "%.*skeybinds.ini", (int)(sep - path + 1), path);
    }
    std::string text;
    bool exists = false;
    if (!binds_read_text(s_ini_path, &text, &exists)) {
        if (!exists) write_file();  // an unreadable file is left as it is
        return;
    }
    // Buttons the file does not name keep what the table already holds, since init does not reset
    // it first.
    binds_each_ini_entry(text, [](const std::string& section, const std::string& key, const std::string& value) {
        const int player = section == "player1" ? 0 : section == "player2" ? 1 : -1;
        if (player < 0) return;
        for (int b = 0; b < LUMENKIT_KEYBIND_BUTTONS; ++b)
            if (key == kButtonName[b]) s_binds[player][b] = binds_key_code(value);
    });
    printf("[Keybinds] Loaded %s\n", s_ini_path);
}

// This is the live table, not a copy: player 2 starts LUMENKIT_KEYBIND_BUTTONS entries in, and
// writes through the pointer take effect at once.
int32_t* lumenkit_keybinds_get(void) { return &s_binds[0][0]; }

int lumenkit_keybinds_button_count(void) { return LUMENKIT_KEYBIND_BUTTONS; }

const char* lumenkit_keybinds_button_name(int index) {
    return index >= 0 && index < LUMENKIT_KEYBIND_BUTTONS ? kButtonName[index] : "?";
}

// An index out of range gives 0, the same as an unbound button.
int lumenkit_keybinds_get_button(int player, int index) {
    return index >= 0 && index < LUMENKIT_KEYBIND_BUTTONS ? s_binds[who(player)][index] : 0;
}

void lumenkit_keybinds_set_button(int player, int index, int code) {
    if (index >= 0 && index < LUMENKIT_KEYBIND_BUTTONS) s_binds[who(player)][index] = code;
}

void lumenkit_keybinds_reset_player(int player) { memcpy(s_binds[who(player)], kDefaults, sizeof kDefaults); }

void lumenkit_keybinds_save(void) {
    if (!s_ini_path[0]) snprintf(s_ini_path, sizeof s_ini_path, "keybinds.ini");
    write_file();
}

uint32_t lumenkit_keybinds_read_player(const uint8_t* state, int player) {
    if (!state) return 0;
    uint32_t bits = 0;
    for (int b = 0; b < LUMENKIT_KEYBIND_BUTTONS; ++b) {
        const int code = s_binds[who(player)][b];
        // The state array is indexed by scancode, so the range test both skips unbound buttons and
        // stays within SDL_NUM_SCANCODES. Start is button 6 with pad bit 8, so its key adds 0x100;
        // one key bound to two buttons sets both bits.
        if (kPadBit[b] >= 0 && code > 0 && code < SDL_NUM_SCANCODES && state[code]) bits |= 1u << kPadBit[b];
    }
    return bits;
}

}  // extern "C"
