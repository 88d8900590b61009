// The graphics the HUD and the clock take from the ROM image: banked reads,
// the game's loader calls and its LZSS streams.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "images.h"
#include "picture_fixture.h"
#include "game/hud.h"
#include "game/map_screen.h"
#include "runtime/ppu.h"
#include "game/options.h"
#include "runtime/game_interface.h"
#include "runtime/picture_dump.h"
#include "tests/support/png_shot.h"

using namespace gamefix;

namespace {

std::vector<uint8_t> tiles() {
    std::vector<uint8_t> data(kTileImageSize);
    for (int i = 0; i < kTileImageSize; ++i) data[i] = uint8_t(i % 97 < 40 ? 0x20 : (i * 7) ^ (i >> 5));
    return data;
}

TEST(ButtonsHud, lzss_reads_back_what_the_encoder_wrote_across_a_bank) {
    const std::vector<uint8_t> data = tiles();
    const std::vector<uint8_t> stream = lzss_encode(data);
    ASSERT_LT(stream.size(), data.size());  // matches were used
    struct Row {
        uint8_t bank;
        uint16_t address;
    };
    for (const Row r : {Row{0x05, 0x4000}, Row{0x05, 0x7E00}}) {  // the second runs into bank 6
        Image im(0x10);
        im.place(r.bank, r.address, stream);
        Machine m(im);
        std::vector<uint8_t> out(kTileImageSize, 0xEE);
        const unsigned end = lzss(m.ctx, r.bank, r.address, out.data());
        EXPECT_EQ(out, data) << std::hex << r.address;
        EXPECT_EQ(end, r.address + stream.size()) << std::hex << r.address;
    }
}

TEST(ButtonsHud, lzss_cuts_a_match_at_the_end_of_the_image) {
    // 767 groups of eight literals, then a match of 18 bytes of which only
    // eight fit.
    std::vector<uint8_t> stream;
    for (int g = 0; g < 767; ++g) {
        stream.push_back(0xFF);
        for (int k = 0; k < 8; ++k) stream.push_back(uint8_t(g * 8 + k));
    }
    const unsigned position = (4078 + 6136 - 8) & 0xFFF;
    stream.push_back(0x00);
    stream.push_back(uint8_t(position));
    stream.push_back(uint8_t(((position >> 4) & 0xF0) | 15));
    stream.push_back(0x99);  // never read
    Image im(0x10);
    im.place(0x05, 0x4000, stream);
    Machine m(im);
    std::vector<uint8_t> out(kTileImageSize + 16, 0xEE);
    const unsigned end = lzss(m.ctx, 0x05, 0x4000, out.data());
    EXPECT_EQ(end, 0x4000u + 767 * 9 + 3);
    for (int k = 0; k < 8; ++k) EXPECT_EQ(out[6136 + k], out[6128 + k]) << k;
    EXPECT_EQ(out[kTileImageSize], 0xEE);  // exactly 6,144 bytes
}

TEST(ButtonsHud, loader_calls_are_recognised_only_in_the_games_form) {
    struct Row {
        const char* what;
        std::vector<uint8_t> code;
        bool ok;
    };
    const Row rows[] = {
        {"the game's call", {0xCD, 0x03, 0x08, 0x34, 0x52, 0x07, 0x00, 0x80, 0x01, 0x00, 0x18}, true},
        {"another routine", {0xCD, 0x04, 0x08, 0x34, 0x52, 0x07, 0x00, 0x80, 0x01, 0x00, 0x18}, false},
        {"another length", {0xCD, 0x03, 0x08, 0x34, 0x52, 0x07, 0x00, 0x80, 0x01, 0x00, 0x10}, false},
        {"another destination", {0xCD, 0x03, 0x08, 0x34, 0x52, 0x07, 0x00, 0x88, 0x01, 0x00, 0x18}, false},
        {"a source outside the bank window", {0xCD, 0x03, 0x08, 0x34, 0x32, 0x07, 0x00, 0x80, 0x01, 0x00, 0x18}, false},
    };
    for (const Row& r : rows) {
        Image im(0x10);
        im.place(0x05, 0x6547, r.code);
        Machine m(im);
        VelloraLoad load{};
        EXPECT_EQ(load_call(m.ctx, 0x05, 0x6547, &load), r.ok) << r.what;
        if (r.ok) {
            EXPECT_EQ(load.source, 0x5234);
            EXPECT_EQ(load.source_bank, 0x07);
            EXPECT_EQ(load.vram_bank, 0x01);
        }
    }
    Image im(0x10);
    Machine m(im);
    EXPECT_EQ(rom8(m.ctx, 0x40, 0x4000), 0xFF);  // beyond the image
    EXPECT_EQ(rom16(m.ctx, 0x00, 0x0101), 0x50C3);
}

}  // namespace

// ---- Buttons HUD ----

namespace {

constexpr uint16_t kHer = 0xD000;

// The game's Dance Menu (see place_dance_menu) in a 512 KiB image.
Image menu_image(bool broken_call = false) {
    Image im = game_image(0x20);
    place_dance_menu(im, broken_call);
    return im;
}

uint32_t colour(int j, int set = 0) {
    const unsigned r = unsigned(j + set) & 31, b = unsigned(j) & 31;
    return 0xFF000000u | (r * 255 / 31) << 16 | (b * 255 / 31);
}

struct Hud : ::testing::Test {
    StateDir dir;
    std::unique_ptr<Machine> mp;
    Machine& m() { return *mp; }
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kHudMax * kHudMax);
    int w = 0, h = 0;

    void start(const Image& im, const std::string& ini) {
        vellora_hud_forget();
        dir.write("vellora.ini", ini);
        vellora_settings_reset();
        mp = std::make_unique<Machine>(im);
        attach_game(m().ctx);
        m().wram_bank(3);
        m().wram16(0, 0xCA13, kHer);
        m().slot(0, 0) = 0x00;
        m().wram(0xCB1B) = 0x1F;  // every dance learned
        m().wram16(0, 0xCA7D, 9);  // 9 gems: the heal would do nothing
    }
    void TearDown() override {
        mp.reset();
        vellora_hud_forget();
    }
    int draw() { return vellora_hud_draw(m().ctx, pixels.data(), &w, &h); }
    uint32_t at(int x, int y) const { return pixels[size_t(y * w + x)]; }
};

}  // namespace

TEST_F(Hud, four_columns_of_five_buttons_with_the_menu_icons) {
    start(menu_image(), "transform_buttons=1\nhud=4\nhud_columns=4\noriginal_gbc_colors=0\n");
    m().wram(0xCB72) = 1;  // she is the climber
    ASSERT_EQ(draw(), 1);
    EXPECT_EQ(w, 107);
    EXPECT_EQ(h, 53);
    // The climber's button is framed; the charger's is lit with its edge lines.
    EXPECT_EQ(at(0, 0), colour(12));
    EXPECT_EQ(at(1, 1), colour(12));
    EXPECT_EQ(at(24, 24), colour(12));
    EXPECT_EQ(at(27, 0), colour(11));
    EXPECT_EQ(at(28, 1), colour(8));
    EXPECT_EQ(at(29, 2), colour(9));
    // Each icon, a 4 x 4 block, is centred at 11..14 in colour 11 (palette 2, colour 3).
    int iw = 0, ih = 0;
    ASSERT_NE(vellora_icon(1, &iw, &ih), nullptr);
    EXPECT_EQ(iw, 4);
    EXPECT_EQ(ih, 4);
    EXPECT_EQ(at(27 + 11, 11), colour(11));
    EXPECT_EQ(at(27 + 10, 11), colour(9));
    // The heal, fifth in order, is dark with 9 gems even though learned.
    EXPECT_EQ(at(11, 27 + 11), colour(10));
    m().wram16(0, 0xCA7D, 10);
    m().wram(0xCA80) = 1;
    ASSERT_EQ(draw(), 1);
    EXPECT_EQ(at(11, 27 + 11), colour(11));
    // Colour set B on a colour console, unless the original colours are asked for.
    m().hram(0xFFFE) = 3;
    ASSERT_EQ(draw(), 1);
    EXPECT_EQ(at(27, 0), colour(11, 1));
    vellora_set_original_colors(1);
    ASSERT_EQ(draw(), 1);
    EXPECT_EQ(at(27, 0), colour(11));
}

// The buttons stand in the order of the keys that take the forms: keys 3
// and 4 take form 4 (the crawler) and form 3 (the flier). The framed button
// is the form she is now.
TEST_F(Hud, buttons_follow_the_keys_order_of_forms) {
    start(menu_image(), "transform_buttons=1\nhud=4\nhud_columns=6\noriginal_gbc_colors=0\n");
    const int order[] = {1, 2, 4, 3};
    for (int k = 0; k < 4; ++k) {
        m().wram(0xCB72) = uint8_t(order[k]);
        ASSERT_EQ(draw(), 1);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(at(27 * j, 0), colour(j == k ? 12 : 11)) << "form " << order[k] << ", button " << j;
    }
}

TEST_F(Hud, nothing_to_show) {
    struct Case {
        const char* what;
        const char* ini;
        bool broken;
        uint8_t learned;
        uint8_t slot_byte;
    };
    const Case cases[] = {
        {"hud off", "transform_buttons=1\nhud=0\n", false, 0x1F, 0x00},
        {"buttons off", "transform_buttons=0\nhud=1\n", false, 0x1F, 0x00},
        {"no dance learned", "transform_buttons=1\nhud=1\n", false, 0x00, 0x00},
        {"her slot free", "transform_buttons=1\nhud=1\n", false, 0x1F, 0xFF},
        {"the loader calls differ", "transform_buttons=1\nhud=1\n", true, 0x1F, 0x00},
    };
    for (const Case& c : cases) {
        start(menu_image(c.broken), c.ini);
        m().wram(0xCB1B) = c.learned;
        m().slot(0, 0) = c.slot_byte;
        EXPECT_EQ(draw(), 0) << c.what;
    }
}

TEST(ButtonsHud, crop_icon_keeps_the_figure_without_its_background_or_specks) {
    // A 24 x 24 canvas of background 9 with a 3 x 5 figure holding a
    // background-coloured hole, and a 2-pixel speck.
    uint8_t canvas[24 * 24];
    std::fill(std::begin(canvas), std::end(canvas), uint8_t(9));
    for (int y = 6; y < 11; ++y)
        for (int x = 8; x < 11; ++x) canvas[y * 24 + x] = 11;
    canvas[8 * 24 + 9] = 9;  // enclosed: stays part of the icon
    canvas[20 * 24 + 3] = canvas[20 * 24 + 4] = 11;
    crop_icon(2, canvas, 24, 9, 2);
    int w = 0, h = 0;
    const uint8_t* icon = vellora_icon(2, &w, &h);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(icon[2 * 24 + 1], 9);
    EXPECT_EQ(icon[0], 11);
    // Nothing but background: no icon.
    std::fill(std::begin(canvas), std::end(canvas), uint8_t(9));
    crop_icon(2, canvas, 24, 9, 2);
    EXPECT_EQ(vellora_icon(2, &w, &h), nullptr);
    vellora_hud_forget();
}

TEST(ButtonsHud, placement_of_hud_and_clock) {
    struct Case {
        const char* what;
        int hud_corner, clock_corner;
        float hud_w, hud_h;
        VelloraPlace hud, clock;
    };
    // A 160 x 144 picture with a 16-row band at the bottom, margins of 1 (doubled).
    const Case cases[] = {
        {"both bottom right: clock above", 4, 4, 107, 53, {51, 73}, {119, 60}},
        {"both top left: clock below", 1, 1, 107, 53, {2, 2}, {2, 57}},
        {"apart", 1, 2, 107, 53, {2, 2}, {119, 2}},
        {"bottom left alone", 3, 3, 0, 0, {2, 126}, {2, 115}},
    };
    for (const Case& c : cases) {
        VelloraPlace hud{}, clock{};
        place_both(0, 0, 160, 144, 16, c.hud_corner, c.hud_w, c.hud_h, 1, c.clock_corner, 39, 11, 1, &hud, &clock);
        EXPECT_FLOAT_EQ(hud.x, c.hud.x) << c.what;
        EXPECT_FLOAT_EQ(hud.y, c.hud.y) << c.what;
        EXPECT_FLOAT_EQ(clock.x, c.clock.x) << c.what;
        EXPECT_FLOAT_EQ(clock.y, c.clock.y) << c.what;
    }
    EXPECT_FLOAT_EQ(piece_scale(9, 1280, 1152, 3), 3);
    EXPECT_FLOAT_EQ(piece_scale(4, 1280, 1152, 3), 4);
    EXPECT_FLOAT_EQ(piece_scale(1, 1280, 1152, 3), 1);
    EXPECT_FLOAT_EQ(piece_scale(8, 1280, 1152, 3), 8);  // the largest chosen size
    EXPECT_FLOAT_EQ(piece_scale(0, 1280, 1152, 3), 4);  // 8 screen pixels a game pixel: half
    EXPECT_FLOAT_EQ(piece_scale(0, 1400, 1152, 3), 4);
    EXPECT_FLOAT_EQ(piece_scale(0, 480, 432, 3), 1);
    // Snapped inwards from its corner onto the picture's pixels.
    const VelloraPlace left = snap(10, 20, 3, 1, {14, 21});
    EXPECT_FLOAT_EQ(left.x, 16);
    EXPECT_FLOAT_EQ(left.y, 23);
    const VelloraPlace right = snap(10, 20, 3, 4, {14, 21});
    EXPECT_FLOAT_EQ(right.x, 13);
    EXPECT_FLOAT_EQ(right.y, 20);
}

// ---- Clock ----

namespace {

// The status bar's tiles behind a loader call at 4:0x4DFB: glyph g (digits,
// 10 the colon) is one pixel at column g % 8 of row g / 8, so a picture says
// which glyph stands where.
Image clock_image() {
    Image im = game_image(0x20);
    im.place(0x04, 0x4DFB, {0xCD, 0x03, 0x08, 0x00, 0x40, 0x12, 0x00, 0x80, 0x01, 0x00, 0x18});
    std::vector<uint8_t> tiles(kTileImageSize, 0);
    for (int g = 0; g < 11; ++g) tiles[size_t(0x1300 + 16 * g + 2 * (g / 8))] = uint8_t(0x80 >> (g % 8));
    im.place(0x12, 0x4000, lzss_encode(tiles));
    return im;
}

struct Clock : Hud {
    std::vector<uint32_t> clock = std::vector<uint32_t>(kClockW * kClockH);
    void SetUp() override {
        start(clock_image(), "clock=4\n");
        uint8_t* bg = m().ctx->ppu->bg_palette_ram + 56;
        bg[2] = 0x1F, bg[3] = 0x00;  // colour 1 red
        bg[6] = 0x00, bg[7] = 0x7C;  // colour 3 blue
    }
    uint32_t px(int x, int y) const { return clock[size_t(y * kClockW + x)]; }
    // The glyph at each of the four places, by its single pixel of ink.
    std::vector<int> glyphs(uint32_t ink) const {
        static constexpr int places[4] = {11, 18, 22, 30};
        std::vector<int> out;
        for (int place : places) {
            int found = -1;
            for (int y = 1; y <= 2; ++y)
                for (int c = 0; c < 8; ++c) {
                    const int g = (y - 1) * 8 + c;
                    if (g <= 10 && place + c < kClockW && px(place + c, y) == ink && (place != 18 || g == 10)) found = g;
                }
            out.push_back(found);
        }
        return out;
    }
};

}  // namespace

TEST_F(Clock, seconds_to_the_next_change_in_the_status_bar_numerals) {
    constexpr uint32_t red = 0xFFFF0000u, blue = 0xFF0000FFu;
    struct Case {
        uint16_t progress;
        uint8_t frozen;
        int seconds;
        std::vector<int> glyphs;
        uint32_t ink;
    };
    const Case cases[] = {
        {0x0000, 0, 138, {2, 10, 1, 8}, red},            // the longest wait: 2:18
        {0x48F7, 0, 59, {0, 10, 5, 9}, red},             // 0:59
        {0x8000 | 0x48F7, 1, 59, {0, 10, 5, 9}, 0xFF7F007Fu},  // at night, frozen: dimmed
    };
    for (const Case& c : cases) {
        m().wram16(0, 0xC3E9, c.progress);
        m().wram(0xC3D5) = c.frozen;
        int night = -1, seconds = -1, frozen = -1;
        ASSERT_EQ(vellora_map_clock(m().ctx, &night, &seconds, &frozen), 1);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(night, c.progress >> 15);
        EXPECT_EQ(frozen, c.frozen);
        ASSERT_EQ(vellora_clock_draw(m().ctx, clock.data(), kClockW, kClockH), 1);
        EXPECT_EQ(glyphs(c.ink), c.glyphs) << c.seconds;
        // Sun by day, moon by night, with the outline in colour 3.
        if (night) {
            EXPECT_EQ(px(4, 2), 0xFF8890C8u);
            EXPECT_EQ(px(2, 2), blue);
        } else {
            EXPECT_EQ(px(2, 2), 0xFFF89820u);
            EXPECT_EQ(px(4, 5), 0xFFFFF8C0u);
        }
        EXPECT_EQ(px(glyphs(c.ink)[0] + 11 - 1, 1), blue);
        EXPECT_EQ(px(38, 10), 0u);
    }
    // Her slot free: nothing to show.
    m().slot(0, 0) = 0xFF;
    EXPECT_EQ(vellora_clock_draw(m().ctx, clock.data(), kClockW, kClockH), 0);
}

// ---- Presentation ----

namespace {

// The Dance Menu and the status bar's numerals in one image.
Image hud_and_clock_image() {
    Image im = menu_image();
    place_clock_font(im, 0x13);
    return im;
}

struct Overlays : Hud {
    void SetUp() override {
        front_end = FrontEnd{};
        vellora_hud_draw_forget();
        start(hud_and_clock_image(), "transform_buttons=1\nhud=4\nhud_columns=4\nclock=4\nhud_size=0\nclock_size=0\n");
        m().wram(0xCB72) = 1;
        m().wram16(0, 0xC3E9, 0x48F7);  // 0:59 by day
        uint8_t* bg = m().ctx->ppu->bg_palette_ram + 56;
        bg[2] = 0x1F, bg[3] = 0x00;
        bg[6] = 0x00, bg[7] = 0x7C;
        band(16);
    }
    void TearDown() override {
        Hud::TearDown();
        vellora_hud_draw_forget();
    }
    // The window layer covering the bottom `rows` of the picture.
    void band(int rows) {
        m().ctx->ppu->lcdc = 0xE1;
        m().ctx->ppu->wx = 7;
        m().ctx->ppu->wy = uint8_t(144 - rows);
    }
};

uint32_t mix(uint32_t src, uint32_t dst) {
    const uint32_t e = (src >> 24) * 220 / 255;
    uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) out |= (((src >> s & 0xFF) * e + (dst >> s & 0xFF) * (255 - e)) / 255) << s;
    return out;
}

constexpr uint32_t kGround = 0xFF204060u;

}  // namespace

TEST_F(Overlays, blended_into_the_picture_above_the_bottom_band) {
    std::vector<uint32_t> pic(160 * 144, kGround);
    game_hooks()->draw_hud_into_picture(m().ctx, pic.data(), 160, 144, 1);
    // The HUD's own picture, then the clock's, as they go in.
    ASSERT_EQ(draw(), 1);
    std::vector<uint32_t> clock(kClockW * kClockH);
    ASSERT_EQ(vellora_clock_draw(m().ctx, clock.data(), kClockW, kClockH), 1);
    // HUD at (160 - 2 - 107, 144 - 16 - 2 - 53) = (51, 73); the clock above
    // it at (119, 60). Every pixel: blended where the piece has alpha, the
    // picture elsewhere.
    int blended = 0;
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x < 160; ++x) {
            uint32_t want = kGround;
            if (x >= 51 && x < 51 + w && y >= 73 && y < 73 + h && at(x - 51, y - 73) >> 24)
                want = mix(at(x - 51, y - 73), kGround);
            if (x >= 119 && y >= 60 && x < 119 + kClockW && y < 60 + kClockH && clock[size_t((y - 60) * kClockW + x - 119)] >> 24)
                want = mix(clock[size_t((y - 60) * kClockW + x - 119)], kGround);
            blended += want != kGround;
            ASSERT_EQ(pic[size_t(y * 160 + x)], want) << x << "," << y;
        }
    EXPECT_GT(blended, 107 * 53 / 2);
    expect_fixture(pic, 160, 144, "hud_into_picture.png");

    // Each piece in the corner its own option names, the other option
    // elsewhere: the HUD's corner pixel and the sun's at (2, 2) of the clock.
    struct Corners {
        int hud, clock;
        int hx, hy, cx, cy;
    };
    for (const Corners c : {Corners{1, 4, 2, 2, 119, 115}, Corners{3, 2, 2, 73, 119, 2}}) {
        vellora_set_hud_mode(c.hud);
        vellora_set_clock_mode(c.clock);
        std::vector<uint32_t> apart(160 * 144, kGround);
        game_hooks()->draw_hud_into_picture(m().ctx, apart.data(), 160, 144, 1);
        EXPECT_EQ(apart[size_t(c.hy * 160 + c.hx)], mix(at(0, 0), kGround)) << "HUD in corner " << c.hud;
        EXPECT_EQ(apart[size_t((c.cy + 2) * 160 + c.cx + 2)], mix(clock[size_t(2 * kClockW + 2)], kGround))
            << "clock in corner " << c.clock;
    }
    // The clock off: nothing of it where it would otherwise stand.
    vellora_set_hud_mode(1);
    vellora_set_clock_mode(0);
    std::vector<uint32_t> no_clock(160 * 144, kGround);
    game_hooks()->draw_hud_into_picture(m().ctx, no_clock.data(), 160, 144, 1);
    EXPECT_EQ(no_clock[size_t(2 * 160 + 2)], mix(at(0, 0), kGround));
    for (int y = 115; y < 115 + kClockH; ++y)
        for (int x = 119; x < 119 + kClockW; ++x) ASSERT_EQ(no_clock[size_t(y * 160 + x)], kGround) << x << "," << y;

    // No band at the bottom, or one over half the picture: nothing.
    for (int rows : {0, 72}) {
        band(rows);
        std::vector<uint32_t> plain(160 * 144, kGround);
        game_hooks()->draw_hud_into_picture(m().ctx, plain.data(), 160, 144, 1);
        EXPECT_EQ(plain, std::vector<uint32_t>(160 * 144, kGround)) << rows;
    }
}

TEST_F(Overlays, drawn_as_two_images_in_an_imgui_frame) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(640, 576);
    unsigned char* font = nullptr;
    int fw = 0, fh = 0;
    io.Fonts->GetTexDataAsRGBA32(&font, &fw, &fh);
    GBHudFrame frame{};
    frame.display_w = 640, frame.display_h = 576;
    frame.game_x = 0, frame.game_y = 0, frame.game_w = 640, frame.game_h = 576;
    frame.pixel_scale = 4;
    frame.picture_w = 160, frame.picture_h = 144;
    frame.native_picture = 1;
    frame.draw_overlays = 1;
    struct Image {
        intptr_t texture;
        ImVec2 min, max;
        ImU32 colour;
    };
    auto images = [&]() {
        ImGui::NewFrame();
        game_hooks()->draw_hud(m().ctx, &frame);
        std::vector<Image> out;
        const ImDrawList* list = ImGui::GetBackgroundDrawList();
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (!cmd.ElemCount || reinterpret_cast<intptr_t>(cmd.TextureId) < 100) continue;
            Image im{reinterpret_cast<intptr_t>(cmd.TextureId), ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f), 0};
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                const ImDrawVert& v = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)])];
                im.min = ImVec2(std::min(im.min.x, v.pos.x), std::min(im.min.y, v.pos.y));
                im.max = ImVec2(std::max(im.max.x, v.pos.x), std::max(im.max.y, v.pos.y));
                im.colour = v.col;
            }
            out.push_back(im);
        }
        ImGui::EndFrame();
        return out;
    };
    // Auto size on a 640 x 576 window: 2 screen pixels a HUD pixel, margins of 4,
    // the band 64 window pixels tall; the clock above the HUD, both at alpha 220.
    std::vector<Image> shown = images();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].texture, 100);
    EXPECT_FLOAT_EQ(shown[0].min.x, 640 - 4 - 214);
    EXPECT_FLOAT_EQ(shown[0].min.y, 576 - 64 - 4 - 106);
    EXPECT_FLOAT_EQ(shown[0].max.x, 640 - 4);
    EXPECT_FLOAT_EQ(shown[0].max.y, 576 - 64 - 4);
    EXPECT_EQ(shown[0].colour, IM_COL32(255, 255, 255, 220));
    EXPECT_EQ(shown[1].texture, 102);
    EXPECT_FLOAT_EQ(shown[1].min.x, 640 - 4 - 78);
    EXPECT_FLOAT_EQ(shown[1].min.y, 576 - 64 - 4 - 106 - 4 - 22);
    EXPECT_EQ(front_end.uploads[0].w, 107);
    EXPECT_EQ(front_end.uploads[0].h, 53);
    EXPECT_EQ(front_end.uploads[2].w, kClockW);
    // A shader chain's shaded textures are drawn in place of the plain ones.
    front_end.shaded = true;
    shown = images();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].texture, 200);
    EXPECT_EQ(shown[1].texture, 202);
    front_end.shaded = false;
    // The picture's own pixels (size 9) on a picture offset in the window.
    vellora_set_hud_size(9);
    frame.game_x = 3;
    shown = images();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_FLOAT_EQ(shown[0].max.x - shown[0].min.x, 428);
    EXPECT_FLOAT_EQ(std::fmod(shown[0].min.x - 3, 4.0f), 0.0f) << "on the picture's pixel grid";
    // No texture, or overlays drawn into the picture already: no image.
    front_end.textures = false;
    EXPECT_TRUE(images().empty());
    front_end.textures = true;
    frame.draw_overlays = 0;
    EXPECT_TRUE(images().empty());
    ImGui::DestroyContext();
}
