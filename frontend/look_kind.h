// The look of a monochrome game is one setting kept in three preference
// keys ("video.palette", "sgb.colors", "sgb.cart_border"): one of five
// palettes, or the Super Game Boy's colours with or without its border. The
// launcher's "Screen model" and the settings window's "Palette" both show
// and set it through these rules, so the two never disagree. Plain data; no
// state.
#pragma once

enum { LOOK_KIND_COUNT = 7, LOOK_KIND_SGB = 5, LOOK_KIND_SGB_NO_BORDER = 6 };

// "DMG", "Game Boy Pocket", "Game Boy Light", "Black & White", "Amber
// (Phosphor)", "Super Game Boy", "Super Game Boy (No Border)".
extern const char* const kLookKindNames[LOOK_KIND_COUNT];

struct LookKeys {
    int palette;      // 0..4
    bool sgb_colors;  // the Super Game Boy's colours over the palette
    bool sgb_border;  // and its border
};

// The kind the keys make: the Super Game Boy's (with or without border)
// while its colours are on, else the palette (out-of-range palettes as 0).
int look_kind_of(const LookKeys& keys);
// The keys for a chosen kind: a palette turns the Super Game Boy's colours
// and border off; a Super Game Boy kind keeps the palette it had.
LookKeys look_keys_for(int kind, const LookKeys& now);
// The row's note: on a colour game none of the kinds changes the picture.
const char* look_kind_note(bool colour_game);
