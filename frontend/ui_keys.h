// The modifiers a toolkit window's keys went down with, for the launcher
// and the game's settings window alike. This ImGui's SDL back-end sets
// Shift, Ctrl, Alt and Super from SDL's state as it is when an event is
// handed over, which is after the whole queue was read: a Shift+Tab tapped
// within a few milliseconds (`xdotool key shift+Tab` lets Shift go before
// the Tab) reads as a Tab, and so does one whose Shift goes up in the frame
// that takes the Tab's press. Here the modifiers come from the key events
// themselves, and a Tab keeps the Shift it went down with for its frame.
#pragma once

#include <SDL.h>
#include <imgui.h>

struct UiKeyMods {
    bool shift_held = false;  // Shift as the key events went
    bool tab_down = false;    // a Tab went down since the toolkit's last frame
    bool tab_back = false;    // the last Tab went down with Shift held
};

// A key event as it arrived, before any is held back for a later frame:
// Shift as the events went, and the Shift a Tab went down with.
void ui_keys_arrived(UiKeyMods& keys, const SDL_Event& ev);

// After the back-end took `ev`: a key event's own modifiers on `io`.
void ui_keys_took_event(const SDL_Event& ev, ImGuiIO& io);

// Before the toolkit's frame: a Tab that went down since the last one is
// read with the Shift it went down with, whatever went up after it.
void ui_keys_begin_frame(UiKeyMods& keys, ImGuiIO& io);
