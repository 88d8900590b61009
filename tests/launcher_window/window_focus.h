// Xvfb has no window manager: the keyboard focus follows the pointer, and
// the toolkit reads the mouse only while the window has it. A new window
// gets the pointer and the focus before its script runs; a busy server may
// take a second or more to map it, or never give it.
#pragma once

#include <SDL.h>

namespace lkwin {

// Raises the window, puts the pointer on it and asks for the focus every
// half second until it has the focus or `wait_ms` have passed; true when it
// has it.
inline bool take_focus(SDL_Window* window, Uint32 wait_ms = 10000, int x = 550, int y = 440) {
    if (!window) return false;
    const Uint32 until = SDL_GetTicks() + wait_ms;
    Uint32 next_try = 0;
    while (SDL_GetKeyboardFocus() != window && SDL_GetTicks() < until) {
        SDL_PumpEvents();
        if (SDL_GetTicks() >= next_try) {
            SDL_RaiseWindow(window);
            SDL_WarpMouseInWindow(window, x, y);
            SDL_SetWindowInputFocus(window);
            next_try = SDL_GetTicks() + 500;
        }
        SDL_Delay(20);
    }
    return SDL_GetKeyboardFocus() == window;
}

}  // namespace lkwin
