#include "frontend/ui_keys.h"

#include <imgui.h>

#include <algorithm>
#include <cstddef>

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

namespace {

// Controller buttons share the list of changes with the scancodes.
constexpr int kUiKeyButtonBase = 0x10000;
// A reader that has no frames for long (a paused game) is handed every
// kept event at once rather than gathering them without end: the last
// state of each key is right, whatever taps are lost.
constexpr size_t kMaxWaiting = 256;

// The key an event changes, or -1 (a repeat changes nothing).
int changed_key(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_KEYDOWN: return ev.key.repeat ? -1 : ev.key.keysym.scancode;
    case SDL_KEYUP: return ev.key.keysym.scancode;
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: return kUiKeyButtonBase + ev.cbutton.button;
    default: return -1;
    }
}

// A change that went in at frame `at` was had whole by the reader once the
// frame after `at` is over; a clock that went back (a state loaded, a
// restart) owes it nothing more.
bool had_whole(const UiKeyTaps::Change& c, UiKeyClock clock) {
    if (clock.frame < c.at) return true;
    return clock.frame > c.at + 1 || (clock.frame == c.at + 1 && clock.over);
}

// Takes `ev` in unless it changes a key whose last change the reader has
// not had a whole frame with.
bool take(UiKeyTaps& taps, const SDL_Event& ev, UiKeyClock clock) {
    const int key = changed_key(ev);
    if (key < 0) return true;
    taps.changes.erase(std::remove_if(taps.changes.begin(), taps.changes.end(),
                                      [clock](const UiKeyTaps::Change& c) { return had_whole(c, clock); }),
                       taps.changes.end());
    for (const UiKeyTaps::Change& c : taps.changes)
        if (c.key == key) return false;
    taps.changes.push_back({key, clock.frame});
    return true;
}

}  // namespace

bool ui_key_taps_offer(UiKeyTaps& taps, const SDL_Event& ev, UiKeyClock clock) {
    if (taps.waiting.empty() && take(taps, ev, clock)) return true;
    // A key's repeat changes nothing: one that would wait is dropped, so a
    // key held down while a paused reader has no frames fills no list.
    if (ev.type == SDL_KEYDOWN && ev.key.repeat) return false;
    taps.waiting.push_back(ev);
    return false;
}

std::vector<SDL_Event> ui_key_taps_due(UiKeyTaps& taps, UiKeyClock clock) {
    std::vector<SDL_Event> due;
    if (taps.waiting.size() > kMaxWaiting) {
        due.swap(taps.waiting);
        taps.changes.clear();
        return due;
    }
    size_t n = 0;
    while (n < taps.waiting.size() && take(taps, taps.waiting[n], clock)) ++n;
    due.assign(taps.waiting.begin(), taps.waiting.begin() + static_cast<std::ptrdiff_t>(n));
    taps.waiting.erase(taps.waiting.begin(), taps.waiting.begin() + static_cast<std::ptrdiff_t>(n));
    return due;
}

void ui_key_taps_clear(UiKeyTaps& taps) {
    taps.changes.clear();
    taps.waiting.clear();
}
