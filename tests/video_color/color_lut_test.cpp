// The colour table is checked against a model written here from the screen
// description alone (its own linear solves, its own encoding), so a fault in
// the shared matrix helpers cannot hide in both sides at once.
#include "video/color_lut.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Rgb = std::array<int, 3>;
using M3 = std::array<std::array<double, 3>, 3>;

// Lets LutPtr free a table through color_lut_destroy, so a test that an ASSERT ends early still
// releases it.
struct LutDeleter {
    void operator()(ColorLut* lut) const { color_lut_destroy(lut); }
};
using LutPtr = std::unique_ptr<ColorLut, LutDeleter>;

// The table holds three bytes per colour in red, green, blue order, so colour n starts at byte 3n.
// Widening to int makes a failed comparison print as numbers.
Rgb entry(const ColorLut& lut, int index) {
    const uint8_t* e = lut.rgb + 3 * index;
    return {e[0], e[1], e[2]};
}

// Packs five bits per channel with red lowest: color(3, 17, 29) is 3 + 544 + 29696 = 0x7623.
// Nothing is masked, so each argument has to lie in 0 to 31 or it spills into the next channel.
int color(int r, int g, int b) { return r | (g << 5) | (b << 10); }

// ---- independent model ----------------------------------------------------

struct Prim {
    // CIE xy chromaticities, with index 0 for red, 1 for green and 2 for blue. The third
    // coordinate is not stored because it is 1 - x - y.
    double x[3], y[3];
};
const Prim kRefSrgb = {{0.64, 0.30, 0.15}, {0.33, 0.60, 0.06}};
const Prim kRefP3 = {{0.68, 0.265, 0.15}, {0.32, 0.69, 0.06}};
const Prim kRefGbc = {{0.4925, 0.315, 0.1625}, {0.31, 0.4825, 0.1925}};
const Prim kRefBacklit = {{0.6191, 0.3269, 0.1436}, {0.3454, 0.6003, 0.0893}};

// Solves A·X = B by Gauss-Jordan elimination with partial pivoting.
M3 solve(M3 a, M3 b) {
    // Each pass clears column c in the rows above as well as below the pivot, so A ends up
    // diagonal and no back substitution is needed. Both matrices are copies, so the caller's stay
    // as they were. A must be invertible, or a pivot of zero is divided by.
    for (int c = 0; c < 3; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // A row swap has to happen in both matrices, or the right-hand sides would belong to other
        // equations.
        std::swap(a[c], a[pivot]);
        std::swap(b[c], b[pivot]);
        for (int r = 0; r < 3; ++r) {
            if (r == c) continue;
            // The factor is taken before the inner loop, which changes a[r][c] on its way.
            const double f = a[r][c] / a[c][c];
            for (int k = 0; k < 3; ++k) {
                a[r][k] -= f * a[c][k];
                b[r][k] -= f * b[c][k];
            }
        }
    }
    // Only the diagonal of A is left, so dividing each row of B by its pivot gives X.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) b[r][k] /= a[r][r];
    return b;
}

// Columns are the primaries' XYZ, scaled so that RGB (1,1,1) is D65 with Y = 1.
M3 ref_rgb_to_xyz(const Prim& p) {
    // The chromaticity of D65 white.
    const double wx = 0.3127, wy = 0.329;
    M3 cols{};
    for (int c = 0; c < 3; ++c) {
        // XYZ of a primary at Y = 1: X = x / y and Z = (1 - x - y) / y. For sRGB red that is 0.64
        // / 0.33 = 1.939 and 0.03 / 0.33 = 0.091.
        cols[0][c] = p.x[c] / p.y[c];
        cols[1][c] = 1.0;
        cols[2][c] = (1.0 - p.x[c] - p.y[c]) / p.y[c];
    }
    // Only the first column carries the white point. The zero columns merely fill the 3 x 3 shape
    // that solve() takes, and their solutions are not read.
    M3 white{};
    white[0][0] = wx / wy;
    white[1][0] = 1.0;
    white[2][0] = (1.0 - wx - wy) / wy;
    // Finds how much of each primary adds up to white. For sRGB the red share is about 0.2126,
    // which turns the 1.939 above into the familiar 0.412.
    const M3 s = solve(cols, white);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) cols[r][c] *= s[c][0];
    return cols;
}

// Rounds to the nearest byte with halves going up: 0.5 gives floor(127.5 + 0.5) = 128. Values
// outside 0 to 1 are pinned to 0 and 255.
int ref_byte(double v) {
    if (v < 0.0) return 0;
    return static_cast<int>(std::floor(std::fmin(1.0, v) * 255.0 + 0.5));
}

// The sRGB transfer curve from linear light to encoded value, with its straight segment near
// black. A linear 0.002 takes that segment: 12.92 * 0.002 = 0.0258, which is byte 7.
double ref_srgb(double t) {
    return t <= 0.0031308 ? 12.92 * t : 1.055 * std::pow(t, 1.0 / 2.4) - 0.055;
}

// Records for each output channel whether its value before clamping was below 0 or above 1.
// Landing exactly on a bound sets neither flag.
struct Clamped {
    bool low[3] = {};
    bool high[3] = {};
};

// The expected result for the simulated kinds 1 to 3. make() derives the parameters once, then
// at() converts single colours: f takes linear panel RGB to linear display RGB, gamma and scale
// shape the input, and lift raises black. The classic kind has its own formula in ref_classic().
struct RefScreen {
    M3 f;
    double lift, scale, gamma;

    static RefScreen make(int kind, double darken, int target) {
        // Kinds 1 and 2 share one set of panel primaries and differ only in lift and default
        // gamma.
        const Prim& screen = kind == 3 ? kRefBacklit : kRefGbc;
        const Prim& display = target == 1 ? kRefP3 : kRefSrgb;
        RefScreen s;
        // Solving display * F = screen gives inverse(display) * screen in one step. Both matrices
        // send (1,1,1) to the same white, so each row of F sums to 1 and greys stay grey.
        s.f = solve(ref_rgb_to_xyz(display), ref_rgb_to_xyz(screen));
        s.lift = kind == 1 ? 0.055 : kind == 2 ? 0.03 : 0.002;
        s.scale = kind == 3 ? 0.935 : 0.91;
        if (kind == 3) {
            // This panel has a fixed gamma, so darken has no effect on kind 3.
            s.gamma = 2.2;
        } else {
            // A negative darken asks for the kind's default: 0.7 gives a gamma of 2.2 + 1.6 * 0.7
            // = 3.32, and 0.15 gives 2.44. Values above 1 count as 1, which caps gamma at 3.8.
            if (darken < 0) darken = kind == 1 ? 0.7 : 0.15;
            if (darken > 1) darken = 1;
            s.gamma = 2.2 + 1.6 * darken;
        }
        return s;
    }

    // Follows one colour through the model. Unlit white (0x7FFF) has 0.91 in each linear channel,
    // stays 0.91 through f, becomes 0.91 * 0.945 + 0.055 = 0.915 with the lift and encodes to byte
    // 245. Pass clamped to learn which channels left the display's range.
    Rgb at(int index, Clamped* clamped = nullptr) const {
        const int ch[3] = {index & 31, (index >> 5) & 31, (index >> 10) & 31};
        double lin[3];
        for (int j = 0; j < 3; ++j) lin[j] = std::fmin(1.0, scale * std::pow(ch[j] / 31.0, gamma));
        Rgb out{};
        for (int j = 0; j < 3; ++j) {
            double o = f[j][0] * lin[0] + f[j][1] * lin[1] + f[j][2] * lin[2];
            // The flags must be taken before the clamp below, which wipes out the evidence.
            if (clamped) {
                clamped->low[j] = o < 0.0;
                clamped->high[j] = o > 1.0;
            }
            o = std::fmax(0.0, std::fmin(1.0, o));
            // Lift is mixed in while the value is still linear. A clamped 0 therefore becomes
            // exactly the lift, and a clamped 1 stays at full scale.
            out[j] = ref_byte(ref_srgb(o * (1.0 - lift) + lift));
        }
        return out;
    }
};

// Raises each channel to the fourth power, mixes them, then encodes with 1 / 2.2. The red weights
// add up to 305 / 255, above 1, and the factor 255 / 280 brings the result back into range:
// white's red is 0.911 * 1.085 = 0.988, byte 252.
Rgb ref_classic(int index) {
    const double r = std::pow((index & 31) / 31.0, 4);
    const double g = std::pow(((index >> 5) & 31) / 31.0, 4);
    const double b = std::pow(((index >> 10) & 31) / 31.0, 4);
    const double lin[3] = {(255 * r + 50 * g) / 255, (10 * r + 230 * g + 30 * b) / 255,
                           (50 * r + 10 * g + 220 * b) / 255};
    Rgb out{};
    for (int j = 0; j < 3; ++j) out[j] = ref_byte(255.0 / 280.0 * std::pow(lin[j], 1.0 / 2.2));
    return out;
}

// ---- environment ------------------------------------------------------------

const char* const kVars[] = {"KESTRUNC_SCREEN", "KESTRUNC_SCREEN_DARKEN", "KESTRUNC_SCREEN_TARGET"};

// Environment variables belong to the whole process, so each test starts with the three unset and
// puts back the values found before it. Entries of saved_ follow the order of kVars.
class ScreenEnv : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const char* v = std::getenv(kVars[i]);
            // The text is copied because a later setenv may invalidate the pointer. An empty
            // optional means unset, which is different from set to "".
            saved_[i] = v ? std::optional<std::string>(v) : std::nullopt;
            unsetenv(kVars[i]);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) {
            if (saved_[i]) setenv(kVars[i], saved_[i]->c_str(), 1);
            else unsetenv(kVars[i]);
        }
    }
    // A null argument removes its variable, so a value from the previous case in a loop cannot
    // linger.
    static void set(const char* screen, const char* darken, const char* target) {
        const char* vals[] = {screen, darken, target};
        for (int i = 0; i < 3; ++i) {
            if (vals[i]) setenv(kVars[i], vals[i], 1);
            else unsetenv(kVars[i]);
        }
    }
    std::optional<std::string> saved_[3];
};

// ---- tests --------------------------------------------------------------------

TEST(ColorLut, raw_table_widens_channels_and_alone_reports_passthrough) {
    // The settings are kind, darken and target in that order.
    LutPtr raw(color_lut_create({COLOR_SCREEN_RAW, -1.0, 0}));
    ASSERT_TRUE(raw);
    EXPECT_TRUE(color_lut_is_passthrough(raw.get()));
    for (int i = 0; i < COLOR_LUT_ENTRIES; ++i) {
        const int ch[3] = {i & 31, (i >> 5) & 31, (i >> 10) & 31};
        // Replicating the top bits into the bottom ones: 0 -> 0, 31 -> 255.
        const Rgb want = {ch[0] * 8 + ch[0] / 4, ch[1] * 8 + ch[1] / 4, ch[2] * 8 + ch[2] / 4};
        ASSERT_EQ(entry(*raw, i), want) << "index " << i;
    }
    // 0x4210 holds 16 in every channel, and 16 * 8 + 16 / 4 = 132.
    EXPECT_EQ(entry(*raw, 0x4210), (Rgb{132, 132, 132}));
    EXPECT_EQ(entry(*raw, 0x7FFF), (Rgb{255, 255, 255}));

    EXPECT_FALSE(color_lut_is_passthrough(nullptr));
    for (int kind = 1; kind <= 4; ++kind) {
        LutPtr lut(color_lut_create({kind, -1.0, 0}));
        ASSERT_TRUE(lut);
        EXPECT_FALSE(color_lut_is_passthrough(lut.get())) << "kind " << kind;
    }
}

TEST(ColorLut, kind_outside_known_screens_builds_no_table) {
    // The known kinds run from 0 to 4, so these two lie just outside either end.
    EXPECT_EQ(color_lut_create({-1, -1.0, 0}), nullptr);
    EXPECT_EQ(color_lut_create({5, -1.0, 0}), nullptr);
}

struct ScreenCase {
    int kind;
    double darken;
    int target;
};

TEST(ColorLut, simulated_screens_match_the_panel_model_for_every_colour) {
    // Among these, darken 5.0 has to match 1.0 because strength is capped, and darken 0.9 on kind
    // 3 has to match its default because that panel ignores strength.
    const ScreenCase cases[] = {
        {1, -1.0, 0}, {1, 0.0, 0}, {1, 1.0, 0}, {1, 5.0, 0}, {1, -1.0, 1}, {1, 0.4, 1},
        {2, -1.0, 0}, {2, 0.5, 1}, {3, -1.0, 0}, {3, 0.9, 0}, {3, -1.0, 1},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " darken " << c.darken
                                          << " target " << c.target);
        LutPtr lut(color_lut_create({c.kind, c.darken, c.target}));
        ASSERT_TRUE(lut);
        const RefScreen ref = RefScreen::make(c.kind, c.darken, c.target);
        // ASSERT ends the test at the first wrong colour, which avoids a flood of failures when a
        // whole curve is off.
        for (int i = 0; i < COLOR_LUT_ENTRIES; ++i)
            ASSERT_EQ(entry(*lut, i), ref.at(i)) << "index " << i;
    }
}

TEST(ColorLut, classic_curve_matches_its_formula_for_every_colour) {
    // Neither the strength of 0.3 nor the target enters ref_classic(), so both targets must
    // produce the same table.
    for (int target : {0, 1}) {
        LutPtr lut(color_lut_create({COLOR_SCREEN_CLASSIC, 0.3, target}));
        ASSERT_TRUE(lut);
        for (int i = 0; i < COLOR_LUT_ENTRIES; ++i)
            ASSERT_EQ(entry(*lut, i), ref_classic(i)) << "index " << i;
        EXPECT_EQ(entry(*lut, 0), (Rgb{0, 0, 0}));
    }
}

// Colours the screen maps outside the display's gamut must land exactly on
// the panel's black lift (below 0) or full scale (above 1), never wrap.
TEST(ColorLut, out_of_gamut_channels_clamp_to_lift_and_full_scale) {
    // Of these, only the back-lit panel on an sRGB display drives a channel
    // past full scale.
    const struct {
        ScreenCase c;
        bool overshoots;
    } cases[] = {{{1, -1.0, 0}, false}, {{3, -1.0, 0}, true}, {{3, -1.0, 1}, false}};
    for (const auto& [c, overshoots] : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " target " << c.target);
        LutPtr lut(color_lut_create({c.kind, c.darken, c.target}));
        ASSERT_TRUE(lut);
        const RefScreen ref = RefScreen::make(c.kind, c.darken, c.target);
        // Black lift as a byte: 66 for kind 1, whose lift is 0.055, and 7 for kind 3, whose lift
        // is 0.002.
        const int lift_byte = ref_byte(ref_srgb(ref.lift));
        // Counting the clamped channels shows that the checks in the loop really ran; without any
        // such colour they would pass without testing anything.
        int lows = 0, highs = 0;
        for (int i = 0; i < COLOR_LUT_ENTRIES; ++i) {
            Clamped cl;
            // Called only for the flags; the bytes it returns are not needed here.
            ref.at(i, &cl);
            const Rgb got = entry(*lut, i);
            for (int j = 0; j < 3; ++j) {
                if (cl.low[j]) {
                    ++lows;
                    ASSERT_EQ(got[j], lift_byte) << "index " << i << " channel " << j;
                }
                if (cl.high[j]) {
                    ++highs;
                    ASSERT_EQ(got[j], 255) << "index " << i << " channel " << j;
                }
            }
        }
        EXPECT_GT(lows, 0) << "no colour fell below the display's gamut";
        if (overshoots) {
            EXPECT_GT(highs, 0) << "no colour rose above full scale";
        } else {
            EXPECT_EQ(highs, 0);
        }
    }
}

TEST(ColorLut, sRGB_primaries_give_the_published_matrix_and_inverse_round_trips) {
    const ColorMat3 m = rgb_to_xyz(kSrgb);
    const double published[9] = {0.4124, 0.3576, 0.1805, 0.2126, 0.7152, 0.0722, 0.0193, 0.1192, 0.9505};
    // The published figures have four decimals, hence the wide tolerance here and the tight one
    // for the pure arithmetic below.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(m.m[k], published[k], 5e-4) << "element " << k;

    const ColorMat3 id = mat_mul(mat_inverse(m), m);
    // Elements are stored row by row, so k = 0, 4 and 8 form the diagonal.
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(id.m[k], k % 4 == 0 ? 1.0 : 0.0, 1e-12) << "element " << k;

    // The determinant is -24 + 40 - 15 = 1, so the inverse consists of whole numbers.
    const ColorMat3 a = {{1, 2, 3, 0, 1, 4, 5, 6, 0}};
    const ColorMat3 inv = mat_inverse(a);
    const double want[9] = {-24, 18, 5, 20, -15, -4, -5, 4, 1};
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(inv.m[k], want[k], 1e-12) << "element " << k;

    // The second row is twice the first, so no inverse exists; the expected answer is a matrix of
    // zeros instead of infinities.
    const ColorMat3 singular = mat_inverse({{1, 2, 3, 2, 4, 6, 0, 1, 1}});
    for (double v : singular.m) EXPECT_EQ(v, 0.0);
}


TEST(ColorLut, mapping_keeps_alpha_and_looks_up_the_top_five_bits) {
    LutPtr lut(color_lut_create({COLOR_SCREEN_CLASSIC, -1.0, 0}));
    ASSERT_TRUE(lut);
    // Builds an ARGB pixel from a table index. Red sits in the lowest bits of the index but in
    // bits 16 to 23 of the pixel, and the three low bits of each channel stay zero.
    auto pixel = [](int index, uint32_t alpha) {
        const Rgb e = {((index & 31) << 3), (((index >> 5) & 31) << 3), (((index >> 10) & 31) << 3)};
        return (alpha << 24) | (uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | uint32_t(e[2]);
    };
    auto expect = [&](uint32_t p, int index) {
        const Rgb e = entry(*lut, index);
        return (p & 0xFF000000u) | (uint32_t(e[0]) << 16) | (uint32_t(e[1]) << 8) | uint32_t(e[2]);
    };
    // 0x00070707 sets only the three low bits of each channel, so it must look up colour 0. The
    // last pixel has the same bits added and must still find color(3, 17, 29).
    const std::vector<uint32_t> src = {
        0x80FFFFFFu, 0x00070707u, 0xFFF80000u, 0x1200F800u, 0x340000F8u, pixel(0x4210, 0x56),
        pixel(color(3, 17, 29), 0xC0) | 0x00070707u,
    };
    const int index[] = {0x7FFF, 0, 0x001F, 0x03E0, 0x7C00, 0x4210, color(3, 17, 29)};
    // The filler value makes a pixel that was never written stand out.
    std::vector<uint32_t> dst(src.size(), 0xDEADBEEFu);
    color_lut_map_argb8888(lut.get(), src.data(), dst.data(), 7, 1);
    for (size_t n = 0; n < src.size(); ++n) EXPECT_EQ(dst[n], expect(src[n], index[n])) << "pixel " << n;
    EXPECT_EQ(dst[0] >> 24, 0x80u);

    std::vector<uint32_t> inplace = src;
    // Source and destination may be the same buffer, and 1 x 7 must give the same pixels as 7 x 1.
    color_lut_map_argb8888(lut.get(), inplace.data(), inplace.data(), 1, 7);
    EXPECT_EQ(inplace, dst);
}

TEST(ColorLut, mapping_touches_nothing_without_a_positive_size_and_copies_without_a_table) {
    LutPtr lut(color_lut_create({COLOR_SCREEN_UNLIT, -1.0, 0}));
    ASSERT_TRUE(lut);
    const std::vector<uint32_t> src = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u, 0xFFD0E0F0u, 0xFF000000u};
    // -2 x -3 multiplies to 6, the real pixel count, so each side has to be checked by itself, not
    // just the product.
    const struct {
        int w, h;
    } sizes[] = {{0, 6}, {6, 0}, {-2, -3}, {-6, 1}, {3, -2}};
    for (const auto& s : sizes) {
        std::vector<uint32_t> dst(src.size(), 0u);
        color_lut_map_argb8888(lut.get(), src.data(), dst.data(), s.w, s.h);
        EXPECT_EQ(dst, std::vector<uint32_t>(src.size(), 0u)) << s.w << "x" << s.h;
    }
    std::vector<uint32_t> dst(src.size(), 0u);
    // A null table means copying the pixels as they are. The two calls after it, each lacking a
    // buffer, must leave that copy alone.
    color_lut_map_argb8888(nullptr, src.data(), dst.data(), 3, 2);
    EXPECT_EQ(dst, src);
    color_lut_map_argb8888(lut.get(), nullptr, dst.data(), 3, 2);
    color_lut_map_argb8888(lut.get(), src.data(), nullptr, 3, 2);
    EXPECT_EQ(dst, src);
}

TEST(ColorLut, screen_names_are_exact_and_case_sensitive) {
    const struct {
        const char* name;
        int kind;  // -1: refused
    } cases[] = {
        {"raw", 0}, {"unlit", 1}, {"frontlit", 2}, {"backlit", 3}, {"classic", 4},
        {"Unlit", -1}, {"UNLIT", -1}, {" unlit", -1}, {"unlit ", -1}, {"", -1}, {"front-lit", -1},
        {"4", -1}, {"classical", -1},
    };
    for (const auto& c : cases) {
        // 99 is no valid kind, so finding it afterwards proves that a refused name leaves the
        // output untouched.
        int kind = 99;
        EXPECT_EQ(screen_kind_from_name(c.name, &kind), c.kind >= 0) << "'" << c.name << "'";
        EXPECT_EQ(kind, c.kind >= 0 ? c.kind : 99) << "'" << c.name << "'";
    }
    int kind = 99;
    EXPECT_FALSE(screen_kind_from_name(nullptr, &kind));
    EXPECT_EQ(kind, 99);
}

TEST(ColorLut, darken_text_reads_as_a_strict_decimal_number) {
    // The whole text must be a number, apart from blanks around it: "0.5abc" gives 0, not 0.5.
    // Empty text also gives 0, whereas a null pointer gives -1, the request for a default.
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"0", 0.0}, {"1", 1.0}, {"5", 5.0}, {"0.25", 0.25}, {".5", 0.5}, {"+0.5", 0.5},
        {"-0.3", -0.3}, {"1e-1", 0.1}, {"  0.4\t", 0.4}, {"", 0.0}, {"   ", 0.0},
        {"abc", 0.0}, {"0.5abc", 0.0}, {"0,5", 0.0}, {"nan", 0.0}, {"NaN", 0.0}, {"inf", 0.0},
        {"-inf", 0.0}, {"0x1p-1", 0.0}, {"--1", 0.0}, {"+-1", 0.0}, {"++1", 0.0},
        {"1e999", HUGE_VAL}, {"-1e999", -HUGE_VAL}, {"1e-999", 0.0},
    };
    // Exact comparison also works for the infinite results, where a difference would be NaN.
    for (const auto& c : cases) EXPECT_EQ(color_lut_parse_darken(c.text), c.value) << "'" << c.text << "'";
    EXPECT_EQ(color_lut_parse_darken(nullptr), -1.0);
}

TEST_F(ScreenEnv, no_table_without_a_known_simulated_screen) {
    // Strength and target are valid throughout, so the screen name alone decides. "raw" is a known
    // name but still yields no table here, although color_lut_create would build one.
    const char* screens[] = {nullptr, "raw", "Unlit", "", "bogus", "classic "};
    for (const char* s : screens) {
        set(s, "0.5", "p3");
        EXPECT_EQ(color_lut_create_from_env(), nullptr) << (s ? s : "(unset)");
    }
}

// Colours a viewer would check by eye, each with the variables that pick it.
TEST_F(ScreenEnv, environment_picks_screen_strength_and_target) {
    // An unset or negative strength selects the default, so "-2" matches the unset case at 108.
    // Text that is not a number reads as 0 and gives the lighter 138. The target must be exactly
    // "p3"; "P3" and " p3" give the same colour as an empty one.
    const struct {
        const char* screen;
        const char* darken;
        const char* target;
        int index;
        Rgb rgb;
    } cases[] = {
        {"unlit", nullptr, nullptr, 0x0000, {66, 66, 66}},
        {"unlit", nullptr, nullptr, 0x7FFF, {245, 245, 245}},
        {"unlit", nullptr, nullptr, 0x4210, {108, 108, 108}},
        {"unlit", nullptr, nullptr, 0x001F, {236, 105, 120}},
        {"unlit", "0", nullptr, 0x4210, {138, 138, 138}},
        {"unlit", "1", nullptr, 0x4210, {99, 99, 99}},
        {"unlit", "5", nullptr, 0x4210, {99, 99, 99}},
        {"unlit", "-2", nullptr, 0x4210, {108, 108, 108}},
        {"unlit", "junk", nullptr, 0x4210, {138, 138, 138}},
        {"unlit", "", nullptr, 0x4210, {138, 138, 138}},
        {"unlit", "nan", nullptr, 0x4210, {138, 138, 138}},
        {"frontlit", nullptr, nullptr, 0x0000, {48, 48, 48}},
        {"frontlit", nullptr, nullptr, 0x4210, {125, 125, 125}},
        {"backlit", nullptr, nullptr, 0x0000, {7, 7, 7}},
        {"backlit", nullptr, nullptr, 0x7FFF, {248, 248, 248}},
        {"backlit", nullptr, nullptr, 0x001F, {243, 50, 10}},
        {"backlit", "0.9", nullptr, 0x001F, {243, 50, 10}},
        {"backlit", "0", nullptr, 0x4210, RefScreen::make(3, -1, 0).at(0x4210)},
        {"classic", nullptr, nullptr, 0x0000, {0, 0, 0}},
        {"classic", nullptr, nullptr, 0x7FFF, {252, 238, 242}},
        {"classic", nullptr, nullptr, 0x001F, {232, 53, 111}},
        {"classic", "1", "p3", 0x001F, {232, 53, 111}},
        {"unlit", nullptr, "p3", 0x03E0, {146, 204, 126}},
        {"unlit", nullptr, "P3", 0x03E0, {129, 206, 117}},
        {"unlit", nullptr, " p3", 0x03E0, {129, 206, 117}},
        {"unlit", nullptr, "", 0x03E0, {129, 206, 117}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.screen << " darken " << (c.darken ? c.darken : "(unset)")
                                          << " target " << (c.target ? c.target : "(unset)")
                                          << " index " << c.index);
        set(c.screen, c.darken, c.target);
        LutPtr lut(color_lut_create_from_env());
        ASSERT_TRUE(lut);
        EXPECT_FALSE(color_lut_is_passthrough(lut.get()));
        EXPECT_EQ(entry(*lut, c.index), c.rgb);
    }
}

}  // namespace
