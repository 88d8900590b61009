// Keys as the readers that look at them once a frame must see them: the
// launcher, the game's settings window and the game's joypad.
//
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

#include <cstdint>
#include <vector>

struct ImGuiIO;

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

// A reader of held keys looks at them once a frame (the toolkit of the
// launcher and of the settings window, the game at its joypad), so a key
// pressed and let go before the reader had a frame with it down would never
// be seen: a quick tap, or any tap on a loaded machine. The one rule for
// every such reader: a key changes at most once for each frame of its
// reader. An event that would change a key again before the reader had a
// whole frame with its last change waits, and so does everything behind it,
// so that the events keep their order.
//
// The reader's clock: the frame it is in or has just ended (a count that
// only the reader's own frames move on), and whether that frame is over.
struct UiKeyClock {
    uint64_t frame = 0;
    bool over = true;
};

struct UiKeyTaps {
    struct Change {
        int key;      // a scancode, or 0x10000 + a controller button
        uint64_t at;  // the reader's frame when it went in
    };
    std::vector<Change> changes;     // went in, their first whole frame not over yet
    std::vector<SDL_Event> waiting;  // held back, in arrival order
};

// Whether `ev` goes to the reader now; an event that does not is kept
// (a key's repeat, which changes nothing, is dropped instead). A reader
// that has had no frame for long is handed everything kept at once.
bool ui_key_taps_offer(UiKeyTaps& taps, const SDL_Event& ev, UiKeyClock clock);
// The kept events that may go to the reader now, in order; call before
// each frame of the reader (or wherever it looks at its keys next).
std::vector<SDL_Event> ui_key_taps_due(UiKeyTaps& taps, UiKeyClock clock);
// Forgets every change and kept event (the reader was reset).
void ui_key_taps_clear(UiKeyTaps& taps);
