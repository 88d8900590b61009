// Colour emoji in launcher text. The font atlas has no colour glyphs, so
// every distinct emoji cluster met gets a private code point of its own, is
// rasterised once as a sprite and registered in the atlas as that code
// point's glyph. Texts that may hold emoji go through emoji_display before
// drawing; a field editing such text keeps the display form and turns it
// back with emoji_restore.
//
// Dear ImGui here is built with a 16-bit ImWchar, so glyphs above U+FFFF do
// not exist: entry i takes U+E000 + i from the Private Use Area (three UTF-8
// bytes). The display form is never stored, so the choice is ours alone.
// UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/emoji_scan.h"

struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;

// The rasteriser the table uses (the emoji rasterising unit); the scanner
// is in launcher/emoji_scan.h.
extern "C" {
struct VuvaziEmojiBitmap {
    int32_t width;
    int32_t height;
    uint8_t* pixels;  // width * height * 4, straight-alpha RGBA, rows top to bottom
};
int vuvazi_emoji_render(const char* cluster, size_t length, int pixel_size, VuvaziEmojiBitmap* out);
void vuvazi_emoji_free(VuvaziEmojiBitmap* bitmap);
const char* vuvazi_emoji_backend_name(void);
int vuvazi_emoji_flags_load(const char* path);
int vuvazi_emoji_flags_available(void);
}

enum {
    EMOJI_MAX_SPRITES = 1024,
    EMOJI_MAX_SPRITE_BYTES = 8388607,  // 8 MiB - 1
    EMOJI_RESTORE_SIZE = 1024,
};

// The first private code point (entry 0).
uint32_t emoji_code_point_base(void);

void emoji_display(const char* text, char* out, size_t out_size);
void emoji_restore(const char* text, char out[EMOJI_RESTORE_SIZE]);
// Edit callback of a field created with ImGuiInputTextFlags_CallbackEdit.
int emoji_input_callback(ImGuiInputTextCallbackData* data);

// ---- for the font code ----

// Sets the sprite height (the UI font size rounded); a new height renders
// every entry again, within the byte budget.
void emoji_set_pixel_height(int px);
int emoji_pixel_height(void);
// Adds every rendered sprite to `font` as a custom glyph (advance width + 1,
// centred vertically on font_size). Call before building the atlas.
void emoji_register_glyphs(ImFontAtlas* atlas, ImFont* font, float font_size);
// Copies the sprites into the built atlas's RGBA32 pixels.
void emoji_copy_into_atlas(ImFontAtlas* atlas);
bool emoji_atlas_dirty(void);
void emoji_clear_atlas_dirty(void);

// ---- seams ----

int emoji_sprite_count(void);
size_t emoji_sprite_bytes(void);
typedef int (*EmojiScanFn)(const char* text, size_t length, size_t from, size_t* out_start, size_t* out_length);
typedef int (*EmojiRenderFn)(const char* cluster, size_t length, int pixel_size, VuvaziEmojiBitmap* out);
// Replaces the scanner and rasteriser (null restores the real ones); a
// replacement rasteriser hands out pixels from malloc, freed with free().
void emoji_set_backend(EmojiScanFn scan, EmojiRenderFn render);
// Empties the table (a new launcher run, and tests).
void emoji_reset(void);
