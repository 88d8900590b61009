// Emoji clusters as colour pictures: country flags from the launcher's flag
// sheet (a 26 x 26 grid of cells, row = first indicator letter, column =
// second), everything else from the platform's colour-emoji rasteriser.
// On Linux that is FreeType with a colour bitmap font (Noto Color Emoji):
// its bitmap strike is scaled to the asked size. Pictures are straight-alpha
// RGBA. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/launcher_emoji.h"

extern "C" {
int vuvazi_emoji_backend_available(void);
// Windows' DirectWrite rasteriser; there is none here, so always 0.
int vuvazi_emoji_render_win32(const char* cluster, size_t length, int pixel_size, VuvaziEmojiBitmap* out);
int vuvazi_emoji_render_freetype(const char* cluster, size_t length, int pixel_size, VuvaziEmojiBitmap* out);
// "freetype" once the colour font opened, else "none".
const char* vuvazi_emoji_freetype_name(void);

int vuvazi_emoji_flags_code(const char* cluster, size_t length, char* out_first, char* out_second);
int vuvazi_emoji_flags_has(char first, char second);
int vuvazi_emoji_flags_render(char first, char second, int pixel_height, VuvaziEmojiBitmap* out);
}

// Premultiplied BGRA pixels to straight RGBA in place: colours of partly
// covered pixels are divided by their alpha (integer, capped at 255).
void emoji_unpremultiply_bgra(uint8_t* pixels, size_t count);

// The colour font the FreeType rasteriser opens (null: the system's Noto
// Color Emoji). Forgets the probe, so the next query probes again.
void emoji_set_font_path(const char* path);
// The flag sheet's cell size, 0 x 0 without a sheet.
void emoji_flags_cell_size(int* width, int* height);
