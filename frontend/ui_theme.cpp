// The nine palettes. The Game Boy Color and default palettes are exact;
// the others are built from their telling colours by the same scheme: dark
// backgrounds tinted toward the accent, lighter in the order clear,
// background_mid, panel, control, panel_raised, control_hover, border, with
// text near white and secondary text about 60 % as bright.
#include "frontend/ui_theme.h"

#include <algorithm>

namespace {

// Alpha is fixed at 1 here, so a translucent colour has to be written out as a LauncherColor, as
// `scanline` is below.
constexpr LauncherColor rgb(float r, float g, float b) { return LauncherColor{r, g, b, 1.0f}; }

// Colours 13 to 16 and the metrics are the same in every palette.
void fill_common(LauncherTheme& t) {
    // Sets neither the first thirteen colours nor the `scanlines` flag, so a palette maker has to
    // fill those itself. It reads nothing from `t`, so its place among the assignments is free.
    t.success = rgb(0.275f, 0.890f, 0.608f);
    t.warning = rgb(0.961f, 0.698f, 0.235f);
    t.focus = rgb(0.220f, 0.882f, 0.902f);
    t.scanline = LauncherColor{0, 0, 0, 0.18f};
    t.gap_small = 4;
    t.gap = 8;
    t.label_gap = 16;
    t.window_padding = 24;
    t.frame_rounding = 6;
    t.card_rounding = 14;
    t.reserved_44 = 44;
    t.font_size = 18;
    t.reserved_34 = 34;
    t.reserved_13 = 13;
    t.focus_width = 2.5f;
}

LauncherTheme make_gbc() {
    LauncherTheme t{};
    t.clear = rgb(0.055f, 0.039f, 0.063f);
    t.background_mid = rgb(0.090f, 0.063f, 0.102f);
    t.panel = rgb(0.102f, 0.071f, 0.114f);
    t.panel_raised = rgb(0.157f, 0.106f, 0.176f);
    t.control = rgb(0.129f, 0.090f, 0.145f);
    t.control_hover = rgb(0.180f, 0.125f, 0.204f);
    t.border = rgb(0.235f, 0.161f, 0.263f);
    t.accent = rgb(0.859f, 0.239f, 0.616f);
    t.accent_dark = rgb(0.643f, 0.157f, 0.451f);
    t.on_accent = rgb(1, 1, 1);
    t.highlight = rgb(0.604f, 0.361f, 1.000f);
    t.text = rgb(0.937f, 0.918f, 0.945f);
    t.text_secondary = rgb(0.596f, 0.541f, 0.620f);
    fill_common(t);
    t.scanlines = 0;
    return t;
}

LauncherTheme make_default() {
    LauncherTheme t{};
    t.clear = rgb(0.039f, 0.051f, 0.086f);
    t.background_mid = rgb(0.071f, 0.090f, 0.145f);
    t.panel = rgb(0.078f, 0.102f, 0.157f);
    t.panel_raised = rgb(0.125f, 0.165f, 0.243f);
    t.control = rgb(0.106f, 0.137f, 0.208f);
    t.control_hover = rgb(0.145f, 0.188f, 0.278f);
    t.border = rgb(0.169f, 0.208f, 0.314f);
    t.accent = rgb(0.604f, 0.361f, 1.000f);
    t.accent_dark = rgb(0.431f, 0.247f, 0.812f);
    t.on_accent = rgb(1, 1, 1);
    t.highlight = rgb(0.604f, 0.361f, 1.000f);
    t.text = rgb(0.925f, 0.933f, 0.965f);
    t.text_secondary = rgb(0.529f, 0.565f, 0.659f);
    fill_common(t);
    t.scanlines = 1;
    return t;
}

// What make_from needs of a palette. The rows below are initialised by position, and `highlight`
// stands before `on_accent` here, the reverse of LauncherTheme: swapping the two would compile and
// just give wrong colours.
struct Telling {
    LauncherColor accent, accent_dark, highlight, on_accent;
    int scanlines;
};

// Background levels in the scheme's order of lightness, as brightness of a
// neutral dark grey, tinted by the accent's hue.
LauncherColor tinted(const LauncherColor& accent, float level) {
    // The strongest channel is the divisor; the floor of 0.001 keeps a pure black accent from
    // dividing by zero.
    const float top = std::max({accent.r, accent.g, accent.b, 0.001f});
    // Each channel becomes the level times 0.6 (channel absent) to 1.4 (strongest channel). For
    // the Game Boy accent 0.545, 0.675, 0.059 at level 0.040 that gives about 0.050, 0.056, 0.027.
    // The cap at 1 matters only for high levels such as the 0.80 used for text.
    auto ch = [&](float c) { return std::min(1.0f, level * (0.6f + 0.8f * (c / top))); };
    return rgb(ch(accent.r), ch(accent.g), ch(accent.b));
}

LauncherTheme make_from(const Telling& k) {
    LauncherTheme t{};
    // The levels have to keep rising from here down to `border`; that alone holds the order of
    // lightness, since the accent's tint is the same for all seven.
    t.clear = tinted(k.accent, 0.040f);
    t.background_mid = tinted(k.accent, 0.066f);
    t.panel = tinted(k.accent, 0.075f);
    t.control = tinted(k.accent, 0.098f);
    t.panel_raised = tinted(k.accent, 0.118f);
    t.control_hover = tinted(k.accent, 0.138f);
    t.border = tinted(k.accent, 0.180f);
    t.accent = k.accent;
    t.accent_dark = k.accent_dark;
    t.on_accent = k.on_accent;
    t.highlight = k.highlight;
    // At level 0.80 the strongest channel would reach 1.12 and is capped at 1, while an absent one
    // gives 0.48. The text channels therefore stay between about 0.898 and 0.94: near white, with
    // a trace of the accent.
    const LauncherColor text_tint = tinted(k.accent, 0.80f);
    t.text = rgb(0.86f + 0.08f * text_tint.r, 0.86f + 0.08f * text_tint.g, 0.86f + 0.08f * text_tint.b);
    t.text_secondary = rgb(t.text.r * 0.6f, t.text.g * 0.6f, t.text.b * 0.6f);
    fill_common(t);
    t.scanlines = k.scanlines;
    return t;
}

// A constant expression, so it has its value before any constructor runs, even if a palette is
// asked for during start-up.
const LauncherColor kWhite = rgb(1, 1, 1);

// The finished themes, indexed by LauncherPalette value, so the order of the assignments is free.
// A new enum value needs its own assignment here, because the lookup checks only the range of the
// index.
struct Palettes {
    LauncherTheme themes[LAUNCHER_PALETTE_COUNT];
    Palettes() {
        themes[LAUNCHER_PALETTE_DEFAULT] = make_default();
        themes[LAUNCHER_PALETTE_GBC] = make_gbc();
        themes[LAUNCHER_PALETTE_GB] = make_from({rgb(0.545f, 0.675f, 0.059f), rgb(0.376f, 0.510f, 0.098f),
                                                 rgb(0.604f, 0.361f, 1.000f), rgb(0.043f, 0.055f, 0.031f), 0});
        // Has to follow make_from, which would overwrite it with the tinted level. The colour is
        // the same as this palette's `on_accent`.
        themes[LAUNCHER_PALETTE_GB].clear = rgb(0.043f, 0.055f, 0.031f);
        themes[LAUNCHER_PALETTE_GBA] = make_from(
            {rgb(0.463f, 0.427f, 0.945f), rgb(0.325f, 0.290f, 0.741f), rgb(0.463f, 0.427f, 0.945f), kWhite, 0});
        themes[LAUNCHER_PALETTE_PLAYSTATION] = make_from(
            {rgb(0.180f, 0.490f, 1.000f), rgb(0.102f, 0.353f, 0.839f), rgb(0.180f, 0.490f, 1.000f), kWhite, 0});
        themes[LAUNCHER_PALETTE_GENESIS] = make_from(
            {rgb(0.090f, 0.635f, 0.902f), rgb(0.055f, 0.451f, 0.702f), rgb(0.090f, 0.635f, 0.902f), kWhite, 1});
        themes[LAUNCHER_PALETTE_N64] = make_from(
            {rgb(0.878f, 0.227f, 0.184f), rgb(0.686f, 0.145f, 0.114f), rgb(0.204f, 0.451f, 0.878f), kWhite, 0});
        themes[LAUNCHER_PALETTE_NES] = make_from(
            {rgb(0.898f, 0.196f, 0.153f), rgb(0.659f, 0.118f, 0.090f), rgb(0.898f, 0.196f, 0.153f), kWhite, 1});
        themes[LAUNCHER_PALETTE_DS] = make_from({rgb(0.078f, 0.788f, 0.886f), rgb(0.047f, 0.553f, 0.667f),
                                                 rgb(0.329f, 0.573f, 0.929f), rgb(0.020f, 0.043f, 0.055f), 0});
    }
};

// Built once, on the first call, and kept until the program ends, so the references handed out by
// the public functions stay valid and callers need no copy.
const Palettes& palettes() {
    static const Palettes p;
    return p;
}

// First letters of the host's system id, compared without case; the first
// row that matches wins ("gb" followed by anything else is the Game Boy).
struct SystemRow {
    // Must be in lower case: only the host's id is folded before the comparison.
    const char* prefix;
    int palette;
};
// "gba" and "gbc" have to stand before "gb", which would otherwise match them first.
const SystemRow kSystems[] = {
    {"ps", LAUNCHER_PALETTE_PLAYSTATION}, {"gba", LAUNCHER_PALETTE_GBA}, {"gbc", LAUNCHER_PALETTE_GBC},
    {"gb", LAUNCHER_PALETTE_GB},          {"ge", LAUNCHER_PALETTE_GENESIS}, {"nds", LAUNCHER_PALETTE_DS},
    {"n64", LAUNCHER_PALETTE_N64},        {"nes", LAUNCHER_PALETTE_NES},
};

// Folds ASCII letters only. An id shorter than the prefix fails at its terminating zero, which
// differs from the prefix's letter, so nothing past its end is read.
bool starts_with_nocase(const char* s, const char* prefix) {
    for (; *prefix; ++prefix, ++s) {
        const char c = (*s >= 'A' && *s <= 'Z') ? (char)(*s - 'A' + 'a') : *s;
        if (c != *prefix) return false;
    }
    return true;
}

}  // namespace

const LauncherTheme& launcher_theme_palette(int palette) {
    // LAUNCHER_PALETTE_COUNT itself is out of range too, so a stored number from elsewhere cannot
    // index past the table.
    if (palette < 0 || palette >= LAUNCHER_PALETTE_COUNT) palette = LAUNCHER_PALETTE_DEFAULT;
    return palettes().themes[palette];
}

const LauncherTheme& launcher_theme_for_system(const char* system_id) {
    // "PSX" folds to "psx" and stops at the "ps" row; a null id skips the search and ends at the
    // default below.
    if (system_id)
        for (const SystemRow& row : kSystems)
            if (starts_with_nocase(system_id, row.prefix)) return launcher_theme_palette(row.palette);
    return launcher_theme_palette(LAUNCHER_PALETTE_DEFAULT);
}
