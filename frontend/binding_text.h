// The text forms of a keyboard binding in runtime_prefs.ini, shared by the
// front-end's writer and the launcher's Game Boy key store. No SDL here.
#pragma once

#include <cstddef>

// "key:<code>": a key binding (the SDL scancode in decimal).
void gb_binding_key_text(int code, char* out, size_t size);
// "none", the form of an unbound action.
const char* gb_binding_none_text(void);

// The game window's keyboard shortcuts as runtime_prefs.ini names them, with
// their shown names and their default keys (the first slot's SDL scancode;
// the second slot is empty by default). The launcher's Game Boy key store
// reads them to tell (and undo) a joypad key laid over one of them.
struct GBShortcutKey {
    const char* config;  // "pause": the lines "keyboard.pause.0" and ".1"
    const char* name;    // "Pause"
    int key;             // SDL scancode of the first slot
};
constexpr int GB_SHORTCUT_KEYS = 12;
extern const GBShortcutKey kGbShortcutKeys[GB_SHORTCUT_KEYS];
