/*
 * Builds a table with one RGB triple for each 15-bit guest colour and maps ARGB pictures through
 * it. color_lut_create picks the builder by screen kind. For the panel kinds a channel level goes
 * through a gamma curve, a matrix from the panel's primaries to the display's, ambient lift, sRGB
 * encoding and rounding to a byte. color_lut_create_from_env turns environment settings into the
 * same call. Mapping only reads the table, which the caller owns and gives back through
 * color_lut_destroy.
 */
#include "video/color_lut.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "host/host_text.h"

const ColorSpace kSrgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
const ColorSpace kDisplayP3 = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

namespace {

// kScreens keeps these in ColorScreenKind order, because color_lut_create indexes it by kind. The
// raw row just holds the place, and the classic kind has no row since it has its own builder.
struct ScreenModel {
    ColorSpace space;
    double lift;            // light the panel reflects even for black
    double scale;           // peak brightness relative to the display's white
    double default_darken;  // negative: gamma fixed at 2.2
};

// The two reflective kinds share the GBC panel's washed-out primaries and
// differ in how much ambient light lifts black and how dark mid-tones read.
const ScreenModel kScreens[] = {
    /* raw */ {},
    /* unlit */
    {{0.4925, 0.31, 0.315, 0.4825, 0.1625, 0.1925, 0.3127, 0.329}, 0.055, 0.91, 0.7},
    /* frontlit */
    {{0.4925, 0.31, 0.315, 0.4825, 0.1625, 0.1925, 0.3127, 0.329}, 0.03, 0.91, 0.15},
    /* backlit */
    {{0.6191, 0.3454, 0.3269, 0.6003, 0.1436, 0.0893, 0.3127, 0.329}, 0.002, 0.935, -1.0},
};

// Repeats the top bits at the bottom so the full range is reached: 31 gives 248 | 7 = 255, 16
// gives 128 | 4 = 132.
uint8_t widen5(unsigned c) { return static_cast<uint8_t>((c << 3) | (c >> 2)); }

uint8_t to_byte(double v) {
    // NaN fails both comparisons and lands on 0 rather than in an undefined
    // float-to-integer conversion.
    if (!(v >= 0.0)) return 0;
    return static_cast<uint8_t>(std::min(1.0, v) * 255.0 + 0.5);
}

double srgb_encode(double t) {
    return t <= 0.0031308 ? 12.92 * t : 1.055 * std::pow(t, 0.4166666666666667) - 0.055;
}

ColorMat3 mat_col_scale(ColorMat3 a, const double s[3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a.m[r * 3 + c] *= s[c];
    return a;
}

// `out` must not be `v`, whose elements are read again after out[0] is written.
void mat_apply(const ColorMat3& a, const double v[3], double out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = a.m[r * 3] * v[0] + a.m[r * 3 + 1] * v[1] + a.m[r * 3 + 2] * v[2];
}

void store(ColorLut* lut, int index, const double rgb[3]) {
    uint8_t* e = lut->rgb + 3 * index;
    for (int j = 0; j < 3; ++j) e[j] = to_byte(rgb[j]);
}

void build_raw(ColorLut* lut) {
    for (int i = 0; i < COLOR_LUT_ENTRIES; ++i) {
        uint8_t* e = lut->rgb + 3 * i;
        e[0] = widen5(i & 0x1F);
        e[1] = widen5((i >> 5) & 0x1F);
        e[2] = widen5((i >> 10) & 0x1F);
    }
    lut->passthrough = 1;
}

void build_screen(ColorLut* lut, const ScreenModel& screen, double darken, int target) {
    double gamma = 2.2;
    if (screen.default_darken >= 0.0) {
        if (darken < 0.0) darken = screen.default_darken;
        // A strength of 0.7 gives 2.2 + 1.12 = 3.32; from 1 up it stays at 3.8.
        gamma = 2.2 + 1.6 * std::min(1.0, darken);
    }
    // Both white points are D65, so the screen-to-display matrix needs no
    // chromatic adaptation.
    const ColorSpace& display = target == COLOR_TARGET_DISPLAY_P3 ? kDisplayP3 : kSrgb;
    const ColorMat3 f = mat_mul(mat_inverse(rgb_to_xyz(display)), rgb_to_xyz(screen.space));

    // Only 32 levels per channel: raise each once.
    double level[32];
    for (int c = 0; c < 32; ++c)
        level[c] = std::min(1.0, screen.scale * std::pow(c / 31.0, gamma));

    for (int i = 0; i < COLOR_LUT_ENTRIES; ++i) {
        const double lin[3] = {level[i & 0x1F], level[(i >> 5) & 0x1F], level[(i >> 10) & 0x1F]};
        double o[3];
        mat_apply(f, lin, o);
        // Panel colours outside the display's gamut come out negative or above 1, hence the clamp.
        // The lift then squeezes the range upward in linear light: with 0.055, black becomes 0.055
        // and 0.91 becomes about 0.915.
        for (double& v : o)
            v = srgb_encode(std::clamp(v, 0.0, 1.0) * (1.0 - screen.lift) + screen.lift);
        store(lut, i, o);
    }
}

// A well-known curve that approximates the GBC panel without modelling it.
void build_classic(ColorLut* lut) {
    double level[32];
    for (int c = 0; c < 32; ++c) level[c] = std::pow(c / 31.0, 4.0);
    for (int i = 0; i < COLOR_LUT_ENTRIES; ++i) {
        const double r = level[i & 0x1F], g = level[(i >> 5) & 0x1F], b = level[(i >> 10) & 0x1F];
        double o[3] = {
            (255.0 * r + 50.0 * g + 0.0 * b) / 255.0,
            (10.0 * r + 230.0 * g + 30.0 * b) / 255.0,
            (50.0 * r + 10.0 * g + 220.0 * b) / 255.0,
        };
        // Full white adds up to more than 1, for red 305 / 255 or about 1.196; after the power and
        // the factor it is about 0.988, so nothing clips.
        for (double& v : o) v = 0.9107142857142857 * std::pow(v, 0.45454545454545453);
        store(lut, i, o);
    }
}

}  // namespace

extern "C" {

// Builds the matrix columns from the primaries at luminance 1, then finds the weights at which
// they add up to the white point, also at luminance 1, and scales the columns by them. The y
// values must not be 0.
ColorMat3 rgb_to_xyz(ColorSpace s) {
    const double xs[3] = {s.red_x, s.green_x, s.blue_x};
    const double ys[3] = {s.red_y, s.green_y, s.blue_y};
    ColorMat3 p{};
    for (int c = 0; c < 3; ++c) {
        p.m[c] = xs[c] / ys[c];
        p.m[3 + c] = 1.0;
        p.m[6 + c] = (1.0 - xs[c] - ys[c]) / ys[c];
    }
    const double w[3] = {s.white_x / s.white_y, 1.0, (1.0 - s.white_x - s.white_y) / s.white_y};
    double k[3];
    mat_apply(mat_inverse(p), w, k);
    return mat_col_scale(p, k);
}

ColorMat3 mat_inverse(ColorMat3 a) {
    const double* m = a.m;
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    ColorMat3 r{};
    // A determinant that is NaN or infinite is treated like a singular one, so the result is zeros
    // rather than NaN.
    if (det == 0.0 || !std::isfinite(det)) return r;
    const double inv = 1.0 / det;
    r.m[0] = c00 * inv;
    r.m[1] = (m[2] * m[7] - m[1] * m[8]) * inv;
    r.m[2] = (m[1] * m[5] - m[2] * m[4]) * inv;
    r.m[3] = c01 * inv;
    r.m[4] = (m[0] * m[8] - m[2] * m[6]) * inv;
    r.m[5] = (m[2] * m[3] - m[0] * m[5]) * inv;
    r.m[6] = c02 * inv;
    r.m[7] = (m[1] * m[6] - m[0] * m[7]) * inv;
    r.m[8] = (m[0] * m[4] - m[1] * m[3]) * inv;
    return r;
}

ColorMat3 mat_mul(ColorMat3 a, ColorMat3 b) {
    ColorMat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r.m[i * 3 + j] += a.m[i * 3 + k] * b.m[k * 3 + j];
    return r;
}

ColorLut* color_lut_create(ColorLutParams params) {
    if (params.kind < COLOR_SCREEN_RAW || params.kind > COLOR_SCREEN_CLASSIC) return nullptr;
    auto* lut = static_cast<ColorLut*>(std::calloc(1, sizeof(ColorLut)));
    if (!lut) return nullptr;
    // A NaN strength would make every gamma NaN; take the default instead.
    const double darken = std::isnan(params.darken) ? -1.0 : params.darken;
    switch (params.kind) {
    case COLOR_SCREEN_RAW: build_raw(lut); break;
    case COLOR_SCREEN_CLASSIC: build_classic(lut); break;
    // Only unlit, frontlit and backlit get here, thanks to the range check above, so the index
    // stays inside kScreens.
    default: build_screen(lut, kScreens[params.kind], darken, params.target); break;
    }
    return lut;
}

void color_lut_destroy(ColorLut* lut) { std::free(lut); }

bool color_lut_is_passthrough(const ColorLut* lut) { return lut && lut->passthrough != 0; }

void color_lut_map_argb8888(const ColorLut* lut, const uint32_t* src, uint32_t* dst,
                            int width, int height) {
    if (!src || !dst || width <= 0 || height <= 0) return;
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (!lut) {
        if (dst != src) std::memmove(dst, src, count * sizeof(uint32_t));
        return;
    }
    for (size_t n = 0; n < count; ++n) {
        const uint32_t p = src[n];
        // Takes the top five bits of each channel: 0xFF804020 has red 16, green 8 and blue 4,
        // giving 16 + 256 + 4096 = 4368.
        const uint32_t index = ((p >> 19) & 0x1F) | ((p >> 6) & 0x3E0) | ((p << 7) & 0x7C00);
        const uint8_t* e = lut->rgb + 3 * index;
        dst[n] = (p & 0xFF000000u) | (uint32_t{e[0]} << 16) | (uint32_t{e[1]} << 8) | e[2];
    }
}

bool screen_kind_from_name(const char* name, int* kind) {
    static const char* const kNames[] = {"raw", "unlit", "frontlit", "backlit", "classic"};
    if (!name) return false;
    // The position in kNames is the ColorScreenKind value, so the two orders must match; *kind is
    // left alone when nothing matches.
    for (int k = 0; k < 5; ++k) {
        if (std::strcmp(name, kNames[k]) == 0) {
            if (kind) *kind = k;
            return true;
        }
    }
    return false;
}

double color_lut_parse_darken(const char* text) {
    if (!text) return -1.0;
    std::string_view s(text);
    s = host_trim(s, " \t\n\r");
    // from_chars takes no leading plus, so it is dropped here; "+-1" would then pass as -1 and is
    // turned down.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        if (!s.empty() && s.front() == '-') return 0.0;
    }
    // "inf" and "nan" are not decimal numbers; nor is a second sign.
    if (s.empty() || s.front() == '+' || s.find_first_of("iInN") != std::string_view::npos) return 0.0;
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Text left after the number, as in "0.5x", gives 0. from_chars moves `end` past a number that
    // is out of range too, so this test can come before the range check.
    if (end != s.data() + s.size()) return 0.0;
    // Valid but beyond double's range: strtod saturates to the signed
    // infinity or rounds to a signed zero, both meaningful here.
    if (ec == std::errc::result_out_of_range) return std::strtod(std::string(s).c_str(), nullptr);
    if (ec != std::errc()) return 0.0;
    return value;
}

ColorLut* color_lut_create_from_env(void) {
    int kind = 0;
    if (!screen_kind_from_name(std::getenv("KESTRUNC_SCREEN"), &kind)) return nullptr;
    // Raw needs no table: a null one makes color_lut_map_argb8888 copy the pixels unchanged.
    if (kind == COLOR_SCREEN_RAW) return nullptr;
    const char* target = std::getenv("KESTRUNC_SCREEN_TARGET");
    ColorLutParams params;
    params.kind = kind;
    params.darken = color_lut_parse_darken(std::getenv("KESTRUNC_SCREEN_DARKEN"));
    params.target = target && std::strcmp(target, "p3") == 0 ? COLOR_TARGET_DISPLAY_P3 : COLOR_TARGET_SRGB;
    return color_lut_create(params);
}

}  // extern "C"
