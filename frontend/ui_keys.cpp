#include "frontend/ui_keys.h"

namespace {

bool is_key(const SDL_Event& ev) { return ev.type == SDL_KEYDOWN || ev.type == SDL_KEYUP; }

}  // namespace

void ui_keys_arrived(UiKeyMods& keys, const SDL_Event& ev) {
    if (!is_key(ev)) return;
    const SDL_Scancode sc = ev.key.keysym.scancode;
    if (sc == SDL_SCANCODE_LSHIFT || sc == SDL_SCANCODE_RSHIFT) keys.shift_held = ev.type == SDL_KEYDOWN;
    if (sc == SDL_SCANCODE_TAB && ev.type == SDL_KEYDOWN) {
        keys.tab_down = true;
        keys.tab_back = keys.shift_held || (ev.key.keysym.mod & KMOD_SHIFT) != 0;
    }
}

void ui_keys_took_event(const SDL_Event& ev, ImGuiIO& io) {
    if (!is_key(ev)) return;
    const Uint16 mod = ev.key.keysym.mod;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}

void ui_keys_begin_frame(UiKeyMods& keys, ImGuiIO& io) {
    if (keys.tab_down) io.KeyShift = keys.tab_back;
    keys.tab_down = false;
}
