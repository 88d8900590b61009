// The colour theme the launcher's views and the runtime menu draw with:
// seventeen colours, the spacing metrics and the scan-line flag, with one
// palette per system. Plain data: it knows no window and no other layer.
#pragma once

struct LauncherColor {
    float r, g, b, a;
};

struct LauncherTheme {
    LauncherColor clear;           // GL clear, window background, gradient ends
    LauncherColor background_mid;  // gradient middle
    LauncherColor panel;           // child windows, popups, scroll-bar track
    LauncherColor panel_raised;    // highlighted blocks inside cards
    LauncherColor control;         // frames and buttons
    LauncherColor control_hover;   // hovered and active frames, headers
    LauncherColor border;          // borders, separators, scroll-bar grab
    LauncherColor accent;          // check marks, pressed buttons, call-to-action
    LauncherColor accent_dark;     // call-to-action fill
    LauncherColor on_accent;       // call-to-action label
    LauncherColor highlight;       // links, card captions, the header line
    LauncherColor text;
    LauncherColor text_secondary;  // disabled text, row labels, hints
    LauncherColor success;
    LauncherColor warning;
    LauncherColor focus;     // navigation cursor, focus ring
    LauncherColor scanline;  // the scan lines
    float gap_small;         // 4
    float gap;               // 8: rows, frame padding y, item spacing y
    float label_gap;         // 16: label to control, frame padding x
    float window_padding;    // 24
    float frame_rounding;    // 6
    float card_rounding;     // 14
    float reserved_44;
    float font_size;  // 18
    float reserved_34;
    float reserved_13;
    float focus_width;  // 2.5
    int scanlines;      // non-zero draws scan lines over the window
};

enum LauncherPalette {
    LAUNCHER_PALETTE_DEFAULT = 0,
    LAUNCHER_PALETTE_PLAYSTATION,
    LAUNCHER_PALETTE_GBA,
    LAUNCHER_PALETTE_GBC,
    LAUNCHER_PALETTE_GB,
    LAUNCHER_PALETTE_GENESIS,
    LAUNCHER_PALETTE_DS,
    LAUNCHER_PALETTE_N64,
    LAUNCHER_PALETTE_NES,
    LAUNCHER_PALETTE_COUNT,
};

// The palette's theme (an unknown palette gives the default).
const LauncherTheme& launcher_theme_palette(int palette);
// The theme for a host's system id by its first letters, without case:
// "ps", "gba", "gbc", "gb" (then anything), "ge", "nds", "n64", "nes";
// anything else, or null, is the default.
const LauncherTheme& launcher_theme_for_system(const char* system_id);
