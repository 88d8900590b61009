#include "frontend/binding_text.h"

#include <cstdio>

const char* gb_binding_none_text(void) { return "none"; }

void gb_binding_key_text(int code, char* out, size_t size) {
    if (!out || size == 0) return;
    std::snprintf(out, size, "key:%d", code);
}

// In the front-end's action order, fast_forward (8) to frame_advance (19).
const GBShortcutKey kGbShortcutKeys[GB_SHORTCUT_KEYS] = {
    {"fast_forward", "Fast Forward (Hold)", 43},  // Tab
    {"rewind", "Rewind (Hold)", 21},              // R
    {"toggle_max_speed", "Fast Forward", 53},     // Grave
    {"save_state", "Save State", 62},             // F5
    {"load_state", "Load State", 65},             // F8
    {"previous_state_slot", "Previous State Slot", 63},  // F6
    {"next_state_slot", "Next State Slot", 64},   // F7
    {"toggle_overlay", "Toggle Overlay", 58},     // F1
    {"toggle_mute", "Toggle Mute", 16},           // M
    {"toggle_menu", "Toggle Menu", 67},           // F10
    {"pause", "Pause", 19},                       // P
    {"frame_advance", "Frame Advance", 18},       // O
};
