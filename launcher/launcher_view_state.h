// The launcher window's view state: one record, split into a section per
// page or card, that the main loop hands to the pages it draws; a page hands
// each card the sections it reads. It holds what lives between frames and
// is no part of the model: the run's pictures, the controllers last polled,
// the dashboard's and settings page's layout choices, the file pickers, the
// shader list and the cards' open edit fields. A section a card owns is
// declared in that card's header. Only the entries reached with no section
// at hand (the C entry, event handling, views the main loop routes to
// without the record) take theirs from `launcher_view_state()`. Main thread.
#pragma once

#include "launcher/launcher_platform.h"
#include "launcher/views/cards.h"
#include "launcher/views/host_cards.h"

// The run's pictures (empty when missing; views skip them).
struct LauncherPictures {
    LauncherTexture boxart, pad, pad_analog, pad_digital, brand, wordmark, memcard;
    LauncherTexture verdict_ok, verdict_warn, verdict_bad, verdict_none;
    LauncherTexture cart[5];
};

// The controllers the last poll found.
struct LauncherGamepads {
    LauncherGamepadInfo pads[LAUNCHER_MAX_GAMEPADS] = {};
    int count = 0;
};

// What the dashboard and settings page decide for their panels: the game
// card fills its column, the save panel fills what is left, the settings
// page has two columns.
struct LauncherPageLayout {
    bool game_fill_h = false;
    bool save_fill_h = false;
    bool settings_two_col = false;
};

struct LauncherViewState {
    LauncherPictures pictures;
    LauncherGamepads gamepads;
    LauncherPageLayout layout;
    LauncherPickerState picker;
    LauncherDisplayCardState display;
    LauncherSavesCardState saves;
    LauncherTpakCardState tpak;
    LauncherSolarCardState solar;
};

// The launcher's one view record, made on first use so that the harness and
// tests reach it before a window opens.
LauncherViewState& launcher_view_state(void);
