// What every launcher view shares for its look: asset paths, the fonts and
// ImGui style built for the current UI scale, the window background, and
// the widgets every card uses. Every visible label passes through
// launcher_i18n_text. Written to Dear ImGui 1.86: fonts are rasterised at
// size x scale and drawn back at 1 / scale (FontGlobalScale), since 1.86
// has no rasteriser density.
#pragma once

#include <string>

#include "frontend/ui_theme.h"
#include "launcher/launcher_platform.h"

struct ImVec2;

// The theme of the running launcher, for widgets that take no theme.
extern const LauncherTheme* g_th;

struct SettingsChoice {
    int value;
    const char* label;
};

// The full path of an asset: absolute names as they are (backslashes made
// forward), relative ones beside the executable.
std::string asset(const char* name);
// Replaces the executable's folder for asset (tests; null restores it).
void launcher_set_asset_base(const char* folder);

// Rebuilds fonts, the atlas texture (when the GL back-end runs) and the style.
void apply_scale(const LauncherTheme& theme, float scale, const char* main_font, const char* jp_font,
                 const char* symbols_font, const char* emoji_font);
// Merges a font into the atlas's last font when the file can be opened;
// `ranges` is a zero-ended list of code-point pairs.
bool merge_font_if_present(const char* path, float size, float scale, const unsigned short* ranges);
// Japanese glyphs are built only for the texts shown: a text that may hold
// them (a file name, a path) is noted before it is drawn, and a new CJK
// character marks the atlas for a rebuild, which apply_scale makes.
void launcher_font_note_text(const char* text);
bool launcher_font_glyphs_dirty(void);
void launcher_font_forget_texts(void);  // tests
// The Japanese font: `bundled` when it opens, else Debian's Noto Sans CJK
// (fonts-noto-cjk) where it is installed, else "" (the glyphs then draw as
// ImGui's fallback).
std::string launcher_japanese_font(const char* bundled);
// The pixel size the main font was built at last (size x scale), and whether
// it was ImGui's built-in font.
float launcher_font_build_size(void);
bool launcher_font_is_builtin(void);

void draw_crt_background(const ImVec2& pos, const ImVec2& size);
void row_label(const char* label, const LauncherTheme& theme);
void row_label_right(const char* label, const LauncherTheme& theme, float control_width);
int settings_combo_row(const char* label, const LauncherTheme& theme, const char* id, const SettingsChoice* choices,
                       int count, int current);
void eyebrow(const char* caption);
int elide_left(const char* text, float width, char* out, size_t out_size);
void image_fit(unsigned int texture, int width, int height, float box_w, float box_h);
void image_fit_centered(const LauncherTexture& texture, float box_w, float box_h, float centre_width);
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool play_icon);

// A child window that grows to its contents. Dear ImGui 1.86 has no
// auto-resizing child, so it takes the height its contents had last frame
// (a first frame is drawn short). Pairs must nest.
void lk_begin_growing_child(const char* id, float width, bool border);
void lk_end_growing_child(void);
// A child window; with `grow` it is sized to its contents as above. `flags`
// are ImGuiWindowFlags. Pairs nest; the end is always called.
bool lk_begin_child(const char* id, float width, bool grow, bool border, int flags);
void lk_end_child(void);

// A button for the views: ImGui's button, recorded for the UI harness.
bool lk_button(const char* label, const ImVec2& size);
// The last item has the keyboard focus and the focus ring may show: the
// keys that press a focused control press it (a mouse press hides the ring
// and the toolkit then leaves the keys alone).
bool lk_focus_ring_shown(void);

// Inside a dialog (between its BeginPopupModal and EndPopup): Escape or
// Backspace pressed for it this frame. Only the dialog on top takes them,
// and only when it was on top the frame before too (the press that closed
// a list over it was the list's); a field being typed into keeps them.
bool lk_dialog_cancel_key(void);

// ---- the label-to-rectangle record the UI harness reads ----

struct LauncherUiRect {
    float x0, y0, x1, y1;
};
// Starts (or stops) recording; recording clears what was kept.
void launcher_ui_record_enable(bool on);
bool launcher_ui_record_enabled(void);
// Records the last item under `label` (widgets call it while recording).
void launcher_ui_record_item(const char* label);
// The rectangle a label was last drawn in; false when it was not.
bool launcher_ui_find(const char* label, LauncherUiRect* out);
void launcher_ui_record_clear(void);
