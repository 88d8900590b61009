// The wide-picture renderer on synthetic captured frames, pixel by pixel:
// background tiles with flips and video RAM bank 1, objects against the
// background's priority, the game's screen pasted with its top rows in the
// frame's colours, the bottom band (scaled, as a layer, or declined), the
// town's band and wrap, and the room's ease.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "game/options.h"
#include "game/view/capture.h"
#include "game/view/view.h"
#include "runtime/picture_dump.h"
#include "runtime/ppu.h"
#include "runtime/wide_view.h"
#include "view_world.h"

using namespace gamefix;
using namespace viewfix;

namespace {

constexpr uint8_t kSpriteBank = 5;

// Pixel (i, j) of tiles 0..15 in bank 0: index 1 on the diagonal, 2 in the
// top half (3 where both); every bank-1 tile is index 3 throughout.
int diagonal(int i, int j) { return (i == j ? 1 : 0) | (j < 4 ? 2 : 0); }

Image render_world(int banks = 0x20) {
    Image im(banks);
    fill_metatiles(im);
    // Metatile 0: plain, x-flipped, y-flipped, bank 1 with palette 1.
    im.place(kMetaBank, 0x4004, {0x00, 0x20, 0x40, 0x09});
    // Metatile 1: the background's priority bit on its first tile.
    im.place(kMetaBank, 0x4014, {0x80, 0x00, 0x00, 0x00});
    // A checkerboard of metatiles 0 and 2 (no edge is one repeated
    // metatile, so the room is the sectors' whole), metatile 1 at the
    // second place.
    fill_layout(im, 0, [](int r, int c) { return r == 0 && c == 1 ? 1 : (r + c) % 2 ? 2 : 0; });
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) set_sector(im, c, r, 0);
    // One object: a single 8 by 16 part of index 1.
    im.place(kSpriteBank, 0x4020, {1, 0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> gfx(1 + 32, 0);
    for (int j = 0; j < 16; ++j) gfx[1 + 2 * j] = 0xFF;
    im.place(kSpriteBank, 0x6000, gfx);
    return im;
}

struct ViewRender : ::testing::Test {
    StateDir dir;
    Image im = render_world();
    Machine m{im};
    std::vector<uint32_t> native = std::vector<uint32_t>(160 * 144, 0xFF102030u);
    std::vector<uint32_t> picture;

    void SetUp() override {
        view::reset_room_cache();
        view::reset_capture(nullptr);
        view::reset_render();
        view::fit_state() = view::ViewFit{};
        view::fit_state().ui_rows = 1;
        view::fit_state().ui_screen_scale = 1;
        m.ctx->custom.layers = 0;
        m.ctx->custom.layer = nullptr;
        m.ctx->custom.layer_scale = 0;
        vellora_set_ui_fit(0);
        m.ctx->ppu->lcdc = 0x91;
        view::ViewFrame& f = view::frame();
        std::memset(&f, 0, sizeof f);
        set_map(f.wram);
        set_limits(f.wram, 0, 0, 480, 288);
        f.hram[0xFFDF - 0xFF80] = kMetaBank;
        f.ready = 1;
        f.lcdc = 0x91;
        f.window_x = 160;
        f.window_y = 144;
        f.status_lines = 16;
        camera(80, 72);
        for (int t = 0; t < 16; ++t)
            for (int j = 0; j < 8; ++j) {
                uint8_t lo = 0, hi = 0;
                for (int i = 0; i < 8; ++i) {
                    const int v = diagonal(i, j);
                    lo |= uint8_t((v & 1) << (7 - i));
                    hi |= uint8_t(((v >> 1) & 1) << (7 - i));
                }
                f.vram[t * 16 + 2 * j] = lo;
                f.vram[t * 16 + 2 * j + 1] = hi;
            }
        std::fill(f.vram + 0x2000, f.vram + 0x2800, 0xFF);
        // Distinct colours: red the colour number, green full; objects blue.
        for (int n = 0; n < 32; ++n) {
            const int bg = n | 31 << 5, obj = n | 31 << 10;
            f.bg_palette[2 * n] = f.line0_bg_palette[2 * n] = uint8_t(bg);
            f.bg_palette[2 * n + 1] = f.line0_bg_palette[2 * n + 1] = uint8_t(bg >> 8);
            f.obj_palette[2 * n] = f.line0_obj_palette[2 * n] = uint8_t(obj);
            f.obj_palette[2 * n + 1] = f.line0_obj_palette[2 * n + 1] = uint8_t(obj >> 8);
        }
    }

    static void camera(int x, int y) {
        view::ViewFrame& f = view::frame();
        f.camera_x = f.scroll_x = x;
        f.camera_y = f.scroll_y = y;
    }
    int draw(int width, int height) {
        m.ctx->custom.height = height;
        picture.assign(size_t(width) * size_t(height), 0x12345678u);
        return view::render(m.ctx, picture.data(), width, native.data());
    }
    uint32_t at(int width, int x, int y) const { return picture[size_t(y) * size_t(width) + size_t(x)]; }
    static uint32_t bg(int palette, int index) { return view::color(view::frame().bg_palette, palette, index); }
    static uint32_t obj(int palette, int index) { return view::color(view::frame().obj_palette, palette, index); }
};

TEST_F(ViewRender, background_tiles_flips_and_bank_1) {
    // A 320 by 288 view of the 480 by 288 room, camera at 80, 72: the
    // view starts at world 0, 0 and the game's screen sits at 80, 72.
    ASSERT_EQ(draw(320, 288), 1);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            EXPECT_EQ(at(320, i, j), bg(0, diagonal(i, j))) << i << "," << j;
            EXPECT_EQ(at(320, 8 + i, j), bg(0, diagonal(7 - i, j))) << "x flip " << i << "," << j;
            EXPECT_EQ(at(320, i, 8 + j), bg(0, diagonal(i, 7 - j))) << "y flip " << i << "," << j;
            EXPECT_EQ(at(320, 8 + i, 8 + j), bg(1, 3)) << "bank 1 " << i << "," << j;
        }
    // The screen itself is the game's picture.
    EXPECT_EQ(at(320, 80, 72), 0xFF102030u);
    EXPECT_EQ(at(320, 239, 215), 0xFF102030u);
    EXPECT_EQ(at(320, 240, 215), bg(0, diagonal(0, 7)));
    // Every pixel written; below the room black.
    EXPECT_EQ(std::count(picture.begin(), picture.end(), 0x12345678u), 0);
    ASSERT_EQ(draw(320, 300), 1);
    EXPECT_EQ(at(320, 5, 295), 0xFF000000u);
}

// The cells cover the room and no more: the 288 rows of the room sit 6
// rows down in a 300-row picture, its 480 columns 20 in from the left of a
// 520-column one, black around them.
TEST_F(ViewRender, the_cells_reach_the_rooms_last_column_and_row) {
    ASSERT_EQ(draw(320, 300), 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(at(320, 312 + i, 5), 0xFF000000u) << i;
        EXPECT_NE(at(320, 312 + i, 6), 0xFF000000u) << i;
        EXPECT_NE(at(320, i, 293), 0xFF000000u) << i;
        EXPECT_EQ(at(320, i, 294), 0xFF000000u) << i;
    }
    ASSERT_EQ(draw(520, 288), 1);
    for (int j = 0; j < 8; ++j) {
        EXPECT_EQ(at(520, 19, j), 0xFF000000u) << j;
        EXPECT_NE(at(520, 20, j), 0xFF000000u) << j;
        EXPECT_NE(at(520, 499, j), 0xFF000000u) << j;
        EXPECT_EQ(at(520, 500, j), 0xFF000000u) << j;
    }
}

TEST_F(ViewRender, objects_against_background_priority) {
    view::SpriteList& v = view::visible();
    v.count = 2;
    // At world 0..7 by 0..15, over metatile 0's left tiles; the second at
    // 16..23 by 0..15, over metatile 1's first tile whose priority is set.
    v.records[0] = view::ViewSprite{8, 16, kSpriteBank, 0x4000, 0x6000};
    v.records[1] = view::ViewSprite{24, 16, kSpriteBank, 0x4000, 0x6000};
    ASSERT_EQ(draw(320, 288), 1);
    EXPECT_EQ(at(320, 3, 3), obj(0, 1));   // over a colour: drawn
    EXPECT_EQ(at(320, 3, 12), obj(0, 1));
    EXPECT_EQ(at(320, 16 + 3, 6), obj(0, 1));  // background colour 0 there
    EXPECT_EQ(at(320, 16 + 3, 2), bg(0, diagonal(3, 2)));  // priority tile with a colour wins
    // The object's own priority bit: behind every background colour.
    im.place(kSpriteBank, 0x4025, {0x80});
    Machine behind(im);
    uint8_t* const own = m.ctx->rom;
    m.ctx->rom = behind.ctx->rom;
    ASSERT_EQ(draw(320, 288), 1);
    EXPECT_EQ(at(320, 3, 3), bg(0, diagonal(3, 3)));
    EXPECT_EQ(at(320, 5, 6), obj(0, 1));  // colour 0 under it
    m.ctx->rom = own;
}

TEST_F(ViewRender, screen_top_rows_take_the_frames_colours) {
    view::ViewFrame& f = view::frame();
    // The palette changed during the frame: line 0 saw other colours.
    f.line0_bg_palette[0] = 0x1F;
    f.line0_bg_palette[1] = 0x00;
    const uint32_t old = view::color(f.line0_bg_palette, 0, 0);
    // The screen in the line-0 colour of colour 0 throughout.
    for (int j = 0; j < 144; ++j)
        for (int i = 0; i < 160; ++i) native[size_t(j) * 160 + size_t(i)] = old;
    ASSERT_EQ(draw(320, 288), 1);
    // In the screen's first rows, where the background under it has colour
    // 0, the frame's own colour 0 replaces the line-0 one.
    int replaced = 0, kept = 0;
    for (int i = 0; i < 160; ++i) {
        if (at(320, 80 + i, 72) == bg(0, 0)) ++replaced;
        if (at(320, 80 + i, 72 + 30) == old) ++kept;
    }
    EXPECT_GT(replaced, 0);
    EXPECT_EQ(kept, 160);  // only the top 24 rows are mended
}

TEST_F(ViewRender, bottom_band_scaled_layered_or_declined) {
    view::ViewFrame& f = view::frame();
    for (int j = 96; j < 144; ++j)
        for (int i = 0; i < 160; ++i) native[size_t(j) * 160 + size_t(i)] = 0xFF000000u | uint32_t(j << 8 | i);
    // A dialogue box at WY 96, WX 7: a 48-row band under the world.
    f.lcdc = 0xB1;
    f.window_x = 0;
    f.window_y = 96;
    ASSERT_EQ(draw(320, 288), 1);
    EXPECT_EQ(view::shown_band(), 48);
    EXPECT_EQ(at(320, 80, 240), native[96 * 160]);
    EXPECT_EQ(at(320, 80 + 159, 287), native[143 * 160 + 159]);
    // At WX 15 the window is no strip: the plain picture shows.
    f.window_x = 8;
    EXPECT_EQ(draw(320, 288), 0);

    // A 16-row status bar through the layer at 2.5 times the view's pixels.
    f.window_x = 0;
    f.window_y = 128;
    m.ctx->custom.layers = 1;
    view::fit_state().ui_rows = 2.5;
    view::fit_state().ui_screen_scale = 5;
    ASSERT_EQ(draw(320, 288), 1);
    EXPECT_EQ(view::shown_band(), 40);
    ASSERT_NE(m.ctx->custom.layer, nullptr);
    EXPECT_EQ(m.ctx->custom.layer_width, 160);
    EXPECT_EQ(m.ctx->custom.layer_height, 16);
    EXPECT_EQ(m.ctx->custom.layer_scale, 5);
    EXPECT_EQ(m.ctx->custom.layer[0], native[128 * 160]);
    // Whole steps: 300 wide leaves room for one.
    m.ctx->custom.layers = 0;
    view::fit_state().ui_rows = 2;
    ASSERT_EQ(draw(300, 288), 1);
    EXPECT_EQ(view::shown_band(), 16);
    ASSERT_EQ(draw(320, 288), 1);
    EXPECT_EQ(view::shown_band(), 32);
    EXPECT_EQ(at(320, 0, 287), native[143 * 160]);
}

TEST_F(ViewRender, band_fill_is_the_majority_colour) {
    view::ViewFrame& f = view::frame();
    f.lcdc = 0xB1;
    f.window_x = 0;
    f.window_y = 128;
    struct Case {
        int split;  // band columns of the first colour
        uint32_t side;
    };
    for (const Case c : {Case{80, 0xFF000000u}, Case{81, 0xFF0000AAu}}) {
        for (int j = 128; j < 144; ++j)
            for (int i = 0; i < 160; ++i) native[size_t(j) * 160 + size_t(i)] = i < c.split ? 0xFF0000AAu : 0xFF00BB00u;
        ASSERT_EQ(draw(320, 288), 1);
        EXPECT_EQ(at(320, 10, 280), c.side) << c.split;
        EXPECT_EQ(at(320, 80, 280), 0xFF0000AAu);
    }
}

TEST_F(ViewRender, the_town_has_a_40_row_band_and_wraps_every_640_pixels) {
    Image town = render_world(0xA0);
    std::vector<uint8_t> map;
    for (int c = 0; c < 3; ++c) map.insert(map.end(), {uint8_t(sector_address(0) >> 8), kSectorBank});
    town.place(0x9B, 0x6700, map);
    Machine t(town);
    uint8_t* const own = m.ctx->rom;
    const auto own_size = m.ctx->rom_size;
    m.ctx->rom = t.ctx->rom;
    m.ctx->rom_size = t.ctx->rom_size;
    view::ViewFrame& f = view::frame();
    set_map(f.wram, 0x67, 0x9B);
    set_limits(f.wram, 0, 0, 640, 144);
    camera(600, 0);
    ASSERT_EQ(draw(800, 200), 1);
    EXPECT_EQ(view::ui_extra_rows(), 40);
    for (int x = 0; x < 100; ++x) EXPECT_EQ(at(800, x, 5), at(800, x + 640, 5)) << x;
    m.ctx->rom = own;
    m.ctx->rom_size = own_size;
}

TEST_F(ViewRender, a_room_eases_only_past_8_pixels) {
    view::ViewFrame& f = view::frame();
    set_limits(f.wram, 0, 0, 480, 288);
    ASSERT_EQ(draw(320, 288), 1);
    int shown[4];
    struct Case {
        int move;
        int eased;
    };
    for (const Case c : {Case{8, 0}, Case{9, 1}}) {
        view::reset_render();
        set_limits(f.wram, 0, 0, 480, 288);
        draw(320, 288);
        set_limits(f.wram, 0, 0, 480 + c.move, 288 + c.move);
        m.ctx->frame_count += 1;
        draw(320, 288);
        view::shown_room(shown);
        EXPECT_EQ(shown[2], c.eased ? 480 : 480 + c.move) << c.move;
        EXPECT_EQ(shown[3], c.eased ? 288 : 288 + c.move) << c.move;
        m.ctx->frame_count += 16;
        draw(320, 288);
        view::shown_room(shown);
        EXPECT_EQ(shown[2], 480 + c.move);
    }
}

std::string read_file(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return {};
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
    std::fclose(f);
    return out;
}

// Whole pictures: the room with two objects, the game's screen and a status
// band, at two view sizes, as the PNG files in tests/data/view/ hold them.
// KESTRUN_UPDATE_VIEW_PICTURES=1 writes those files instead.
TEST_F(ViewRender, whole_pictures_match_their_files) {
    view::ViewFrame& f = view::frame();
    f.lcdc = 0xB1;
    f.window_x = 0;
    f.window_y = 128;
    for (int j = 0; j < 144; ++j)
        for (int i = 0; i < 160; ++i)
            native[size_t(j) * 160 + size_t(i)] = j >= 128 ? 0xFF202060u : 0xFF000000u | uint32_t(((i * 3) & 0xFF) << 16 | ((j * 5) & 0xFF) << 8 | 0x40);
    view::SpriteList& v = view::visible();
    v.count = 2;
    v.records[0] = view::ViewSprite{40, 60, kSpriteBank, 0x4000, 0x6000};
    v.records[1] = view::ViewSprite{300, 250, kSpriteBank, 0x4000, 0x6000};
    const bool update = std::getenv("KESTRUN_UPDATE_VIEW_PICTURES") != nullptr;
    struct Size {
        int w, h;
    };
    for (const Size s : {Size{256, 240}, Size{480, 270}}) {
        view::reset_render();
        ASSERT_EQ(draw(s.w, s.h), 1);
        const std::string name = "view_" + std::to_string(s.w) + "x" + std::to_string(s.h) + ".png";
        const std::string fixture = std::string(KESTRUN_SOURCE_DIR) + "/tests/data/view/" + name;
        const std::string fresh = dir.path + name;
        ASSERT_EQ(gbrt_picture_write_png(update ? fixture.c_str() : fresh.c_str(), picture.data(), s.w, s.h, s.w), 1);
        if (update) continue;
        const std::string want = read_file(fixture);
        ASSERT_FALSE(want.empty()) << fixture;
        EXPECT_TRUE(read_file(fresh) == want) << name << " differs from its file";
    }
}

}  // namespace
