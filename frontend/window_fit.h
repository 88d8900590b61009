// The window sizes the front-end picks (scale presets, borders, the
// expanded view, leaving fullscreen) fitted to the display's usable area,
// frame included, and placed inside it.
#pragma once

#include <cstddef>

struct WindowFitArea {
    int x, y, w, h;  // the usable area; w or h 0 or less: not known
};

struct WindowFrame {
    int top, left, bottom, right;  // the window manager's decoration
};

struct WindowFit {
    int scale;          // the scale in force, 1 or more
    int width, height;  // the window's inner size
    int x, y;           // its inner top-left
    bool placed;        // x and y hold; false with the area not known
};

// `scale` times the content size (cw x ch), the scale stepped down (not
// below 1) until the window and its frame fit the area; centred in it, the
// frame's top-left never above or left of the area's. With the area not
// known the size stays and nothing is placed.
WindowFit fit_window_scale(int scale, int cw, int ch, WindowFitArea area, WindowFrame frame);

// A size of its own (the one kept while fullscreen): kept when it fits,
// else shrunk in proportion (not below 1 x 1); placed as above.
WindowFit fit_window_size(int width, int height, WindowFitArea area, WindowFrame frame);

// What the player is told when the scale asked for is not the one in force:
// "6x does not fit this screen: the window is 5x (800 x 720)", or with
// `brief` the form that fits the runtime menu's status line, "6x does not
// fit this screen: 5x (800 x 720)". Empty when `chosen` is in force.
const char* window_scale_note(int chosen, const WindowFit& fit, bool brief, char* out, size_t size);
