// Colour correction for the Game Boy Color picture: a lookup table from every
// 15-bit guest colour to 8-bit RGB, simulating how a real screen showed it
// (unlit or front-lit reflective panel, back-lit panel, or a classic curve).
// All floating-point work happens once, when the table is built; mapping a
// picture is one lookup per pixel.
#pragma once

#include <cstdint>

enum ColorScreenKind : int {
    COLOR_SCREEN_RAW = 0,
    COLOR_SCREEN_UNLIT = 1,
    COLOR_SCREEN_FRONTLIT = 2,
    COLOR_SCREEN_BACKLIT = 3,
    COLOR_SCREEN_CLASSIC = 4,
};

enum ColorTarget : int {
    COLOR_TARGET_SRGB = 0,
    COLOR_TARGET_DISPLAY_P3 = 1,
};

inline constexpr int COLOR_LUT_ENTRIES = 32768;

// Indexed by the guest colour word: red bits 0-4, green 5-9, blue 10-14.
struct ColorLut {
    uint8_t rgb[COLOR_LUT_ENTRIES * 3];
    uint8_t passthrough;  // 1 when the table only widens 5-bit channels
};
static_assert(sizeof(ColorLut) == 98305, "ColorLut is one flat block");

struct ColorLutParams {
    int kind;       // ColorScreenKind
    double darken;  // kinds 1 and 2; negative takes the kind's default
    int target;     // ColorTarget; anything but 1 is sRGB
};

// Chromaticities of the primaries and the white point.
struct ColorSpace {
    double red_x, red_y;
    double green_x, green_y;
    double blue_x, blue_y;
    double white_x, white_y;
};

// Row-major; colours are column vectors (red, green, blue).
struct ColorMat3 {
    double m[9];
};

extern const ColorSpace kSrgb;
extern const ColorSpace kDisplayP3;

extern "C" {

// Null when the block cannot be allocated or the kind is outside 0..4.
ColorLut* color_lut_create(ColorLutParams params);
// Reads KESTRUNC_SCREEN, KESTRUNC_SCREEN_DARKEN and KESTRUNC_SCREEN_TARGET;
// null means no correction (unset, unknown or "raw" screen).
ColorLut* color_lut_create_from_env(void);
void color_lut_destroy(ColorLut* lut);
bool color_lut_is_passthrough(const ColorLut* lut);
// Maps 0xAARRGGBB pixels; alpha passes through, the low three bits of each
// channel are dropped. dst may equal src (but not overlap it otherwise).
// Nothing happens unless width and height are both positive; a null table
// copies the pixels unchanged.
void color_lut_map_argb8888(const ColorLut* lut, const uint32_t* src, uint32_t* dst,
                            int width, int height);

// Exact, case-sensitive: "raw", "unlit", "frontlit", "backlit", "classic".
bool screen_kind_from_name(const char* name, int* kind);
// Reads a KESTRUNC_SCREEN_DARKEN value: a finite decimal number (optional
// sign, surrounding blanks allowed). Unset (null) gives -1, the kind's
// default; text that is not such a number reads as 0, the weakest darkening.
double color_lut_parse_darken(const char* text);

ColorMat3 rgb_to_xyz(ColorSpace space);
// A singular matrix gives all zeros.
ColorMat3 mat_inverse(ColorMat3 a);
ColorMat3 mat_mul(ColorMat3 a, ColorMat3 b);

}  // extern "C"
