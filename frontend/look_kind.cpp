/*
 * Converts between a single look number and the palette, colour and border settings behind it.
 * Palettes 0 to 4 double as look numbers, so their order must match the name table; other palettes
 * fall back to 0.
 */
#include "frontend/look_kind.h"

const char* const kLookKindNames[LOOK_KIND_COUNT] = {
    "DMG", "Game Boy Pocket", "Game Boy Light", "Black & White", "Amber (Phosphor)", "Super Game Boy",
    "Super Game Boy (No Border)",
};

int look_kind_of(const LookKeys& keys) {
    if (keys.sgb_colors) return keys.sgb_border ? LOOK_KIND_SGB : LOOK_KIND_SGB_NO_BORDER;
    return keys.palette >= 0 && keys.palette <= 4 ? keys.palette : 0;
}

LookKeys look_keys_for(int kind, const LookKeys& now) {
    // Keeps the current palette, though look_kind_of ignores it while these colours are on.
    if (kind == LOOK_KIND_SGB || kind == LOOK_KIND_SGB_NO_BORDER) return {now.palette, true, kind == LOOK_KIND_SGB};
    return {kind >= 0 && kind <= 4 ? kind : 0, false, false};
}

const char* look_kind_note(bool colour_game) { return colour_game ? "Applies to monochrome games only" : nullptr; }
