// Background and window: the window's edges and line counter, mid-line
// register changes, the disabled background and the wide-view margins.
#include <gtest/gtest.h>

#include "ppu_fixture.h"
#include "runtime/bus.h"
#include "runtime/wide_view.h"

namespace {

// LCD on, window on with its map at 0x9C00, tiles at 0x8000, background on.
constexpr uint8_t kLcdcWindow = 0x80 | 0x40 | 0x20 | 0x10 | 0x01;

// Background: tile 0 (colour 0). Window: tile 1 everywhere, whose columns
// show 1,2,3,1,2,3,1,2 so that the first window column drawn is visible.
void window_scene(PpuFixture& f) {
    f.p().lcdc = kLcdcWindow;
    f.p().bgp = 0xE4;
    const uint8_t pattern[8] = {1, 2, 3, 1, 2, 3, 1, 2};
    f.set_tile(0, 1, pattern);
    for (int i = 0; i < 0x400; ++i) f.vram[0x1C00 + i] = 1;
}

struct WindowEdgeCase {
    uint8_t wx;
    int column;
    uint8_t expected;
    bool window_drawn;
};

class WindowEdges : public ::testing::TestWithParam<WindowEdgeCase> {};

TEST_P(WindowEdges, wx_places_or_hides_the_window) {
    const WindowEdgeCase& c = GetParam();
    PpuFixture f(PpuModel::Dmg);
    window_scene(f);
    f.p().wy = 0;
    f.p().wx = c.wx;
    f.render_line(0);
    EXPECT_EQ(f.shade(c.column, 0), c.expected);
    EXPECT_EQ(f.p().window_line, c.window_drawn ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowEdges,
    ::testing::Values(WindowEdgeCase{7, 0, 1, true}, WindowEdgeCase{7, 9, 2, true},
                      // WX below 7 cuts the window's first columns.
                      WindowEdgeCase{3, 0, 2, true}, WindowEdgeCase{3, 3, 2, true}, WindowEdgeCase{3, 4, 1, true},
                      WindowEdgeCase{0, 0, 2, true},
                      // Right edge: 166 shows one column, 167 and more show none.
                      WindowEdgeCase{166, 158, 0, true}, WindowEdgeCase{166, 159, 1, true},
                      WindowEdgeCase{167, 159, 0, false}, WindowEdgeCase{255, 159, 0, false}));

TEST(RenderWindow, window_waits_for_ly_to_reach_wy_then_stays_for_the_frame) {
    PpuFixture f(PpuModel::Dmg);
    window_scene(f);
    f.p().wx = 7;
    f.p().wy = 2;
    f.render_line(1);
    EXPECT_EQ(f.shade(0, 1), 0);
    f.render_line(2);
    EXPECT_EQ(f.shade(0, 2), 1);
    f.p().wy = 100;  // moving WY below LY later in the frame keeps the window
    f.render_line(3);
    EXPECT_EQ(f.shade(0, 3), 1);
    EXPECT_EQ(f.p().window_line, 2);
}

// A frame drawn again line for line is drawn from the lines kept of the
// first; the window must start at WY and count its lines as it did then,
// on every model.
TEST(RenderWindow, a_frame_drawn_again_starts_and_counts_the_window_as_the_first_did) {
    for (PpuModel model : {PpuModel::Dmg, PpuModel::Cgb, PpuModel::Compat}) {
        PpuFixture f(model);
        window_scene(f);
        f.p().wx = 7;
        f.p().wy = 2;
        for (int frame = 0; frame < 3; ++frame) {
            f.p().window_triggered = 0;
            f.p().window_line = 0;
            for (uint8_t ly = 0; ly < 6; ++ly) {
                f.render_line(ly);
                const bool shown = ly >= 2;
                EXPECT_EQ(f.p().window_triggered != 0, shown) << "frame " << frame << " line " << int(ly);
                EXPECT_EQ(f.p().window_line, shown ? ly - 1 : 0) << "frame " << frame << " line " << int(ly);
                EXPECT_EQ(f.shade(0, ly), shown ? 1 : 0) << "frame " << frame << " line " << int(ly);
            }
        }
    }
}

class WindowLineCounter : public ::testing::TestWithParam<int> {};

// Line 7 hides the window (0: LCDC bit 5 off, 1: WX 167, 2: DMG background
// off); line 8 must then show window row 7, not row 8.
TEST_P(WindowLineCounter, counter_does_not_advance_on_lines_without_window_pixels) {
    PpuFixture f(PpuModel::Dmg);
    f.p().lcdc = kLcdcWindow;
    f.p().bgp = 0xE4;
    f.p().wx = 7;
    f.p().wy = 0;
    f.solid_tile(0, 1, 1);
    const uint8_t three[8] = {3, 3, 3, 3, 3, 3, 3, 3};
    f.set_tile_row(0, 1, 7, three);
    f.solid_tile(0, 2, 2);
    for (int i = 0; i < 32; ++i) {
        f.vram[0x1C00 + i] = 1;
        f.vram[0x1C00 + 32 + i] = 2;
    }
    for (uint8_t ly = 0; ly < 7; ++ly) f.render_line(ly);
    EXPECT_EQ(f.p().window_line, 7);
    switch (GetParam()) {
    case 0: f.p().lcdc &= static_cast<uint8_t>(~0x20); break;
    case 1: f.p().wx = 167; break;
    default: f.p().lcdc &= static_cast<uint8_t>(~0x01); break;
    }
    f.render_line(7);
    EXPECT_EQ(f.p().window_line, 7);
    f.p().lcdc = kLcdcWindow;
    f.p().wx = 7;
    f.render_line(8);
    EXPECT_EQ(f.shade(0, 8), 3);
    EXPECT_EQ(f.p().window_line, 8);
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowLineCounter, ::testing::Values(0, 1, 2));

TEST(RenderWindow, cgb_mode_shows_the_window_with_lcdc_bit_0_clear) {
    PpuFixture f(PpuModel::Cgb);
    window_scene(f);
    f.p().lcdc = kLcdcWindow & ~0x01;
    f.p().wx = 7;
    f.render_line(0);
    EXPECT_EQ(f.shade(0, 0), 1);
    EXPECT_EQ(f.p().window_line, 1);
}

// Background tiles alternate colour 1 (even map columns) and 2 (odd).
void stripes(PpuFixture& f) {
    f.solid_tile(0, 1, 1);
    f.solid_tile(0, 2, 2);
    for (int row = 0; row < 32; ++row)
        for (int col = 0; col < 32; ++col) f.vram[0x1800 + row * 32 + col] = static_cast<uint8_t>(col % 2 ? 2 : 1);
}

struct MidLineCase {
    const char* what;
    uint8_t lcdc, wx;  // before the write
    uint16_t addr;
    uint8_t value;
    int column;             // a column after the write
    uint8_t before, after;  // its shade without and with the write
};

class MidLineWrite : public ::testing::TestWithParam<MidLineCase> {};

// Columns 0-39 are drawn before the write (line 0, 52 dots into mode 3);
// the write changes the picture from column 40 on, never before it.
TEST_P(MidLineWrite, a_write_during_mode_3_changes_pixels_from_the_current_column_on) {
    const MidLineCase& c = GetParam();
    for (bool write : {false, true}) {
        PpuFixture f(PpuModel::Dmg);
        stripes(f);
        const uint8_t pattern[8] = {1, 2, 3, 1, 2, 3, 1, 2};
        f.set_tile(0, 3, pattern);
        for (int i = 0; i < 0x400; ++i) f.vram[0x1C00 + i] = 3;
        f.write(0xFF47, 0xE4);
        f.write(0xFF4A, 0);
        f.write(0xFF4B, c.wx);
        f.lcd_on(c.lcdc);
        f.tick(76);  // the first line draws from dot 76 on this machine
        f.tick(52);
        ASSERT_EQ(f.p().render_x, 40);
        if (write) f.write(c.addr, c.value);
        f.tick(120);
        ASSERT_EQ(f.p().mode, GB_PPU_MODE_HBLANK);
        EXPECT_EQ(f.shade(39, 0), 1) << c.what;
        EXPECT_EQ(f.shade(c.column, 0), write ? c.after : c.before) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Registers, MidLineWrite,
    ::testing::Values(MidLineCase{"SCX", 0x91, 255, 0xFF43, 8, 40, 2, 1},
                      MidLineCase{"SCX", 0x91, 255, 0xFF43, 8, 48, 1, 2},
                      MidLineCase{"BGP", 0x91, 255, 0xFF47, 0x1B, 40, 2, 1},
                      MidLineCase{"WX", 0xF1, 255, 0xFF4B, 7 + 44, 44, 2, 1},
                      MidLineCase{"WX", 0xF1, 255, 0xFF4B, 7 + 44, 46, 2, 3},
                      MidLineCase{"LCDC window", 0xD1, 7 + 44, 0xFF40, 0xF1, 44, 2, 1},
                      MidLineCase{"LCDC background", 0x91, 255, 0xFF40, 0x90, 40, 2, 0}));

// A read through the bus catches the unit up without drawing; a write in
// the same cycle (a read-modify-write instruction) must still find the
// columns before it drawn with the old value, and a read alone must leave
// the picture as it would be without it.
TEST(RenderMidLine, a_read_then_a_write_in_the_same_cycle_changes_pixels_from_the_current_column_on) {
    for (bool write : {false, true}) {
        SCOPED_TRACE(write ? "read, then SCX written" : "read only");
        PpuFixture f(PpuModel::Dmg);
        stripes(f);
        f.write(0xFF47, 0xE4);
        f.lcd_on(0x91);
        f.tick(76);
        gb_set_now(&f.ctx, gb_now(&f.ctx) + 52);  // the bus catches up what passed
        EXPECT_EQ(gb_read8(&f.ctx, 0xFF41) & 3, GB_PPU_MODE_DRAW);
        if (write) gb_write8(&f.ctx, 0xFF43, 8);
        gb_set_now(&f.ctx, gb_now(&f.ctx) + 120);
        gbrt_ppu_catch_up(&f.ctx);
        ASSERT_EQ(f.p().mode, GB_PPU_MODE_HBLANK);
        for (int x = 0; x < 40; ++x) ASSERT_EQ(f.shade(x, 0), (x / 8) % 2 ? 2 : 1) << "column " << x;
        EXPECT_EQ(f.shade(40, 0), write ? 1 : 2);
        EXPECT_EQ(f.shade(48, 0), write ? 2 : 1);
    }
}

TEST(RenderBackground, scrolling_wraps_around_the_32_tile_map) {
    PpuFixture f(PpuModel::Dmg);
    stripes(f);
    f.p().bgp = 0xE4;
    f.p().scx = 252;  // column 0 is map column 31 (odd)
    f.p().scy = 255;
    f.render_line(1);  // map row 0
    EXPECT_EQ(f.shade(0, 1), 2);
    EXPECT_EQ(f.shade(3, 1), 2);
    EXPECT_EQ(f.shade(4, 1), 1);
}

TEST(RenderBackground, signed_tile_data_area_maps_tile_128_below_0x9000) {
    PpuFixture f(PpuModel::Dmg);
    f.p().lcdc = 0x81;  // tiles at 0x8800-0x97FF
    f.p().bgp = 0xE4;
    f.solid_tile(0, 0x100, 3);  // 0x9000: tile number 0
    f.solid_tile(0, 0x80, 2);   // 0x8800: tile number 128
    f.vram[0x1800] = 0;
    f.vram[0x1801] = 0x80;
    f.render_line(0);
    EXPECT_EQ(f.shade(0, 0), 3);
    EXPECT_EQ(f.shade(8, 0), 2);
}

TEST(RenderBackground, cgb_attributes_select_bank_palette_and_flips) {
    PpuFixture f(PpuModel::Cgb);
    f.p().lcdc = 0x91;
    const uint8_t ramp[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    const uint8_t one[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    f.set_tile(1, 5, ramp);   // bank 1 tile 5
    f.set_tile_row(1, 5, 7, one);
    f.vram[0x1800] = 5;
    f.vram[0x2000 + 0x1800] = 0x08 | 0x20 | 0x40 | 3;  // bank 1, X flip, Y flip, palette 3
    f.set_cgb_color(false, 3, 3, 0x7C00);
    f.set_cgb_color(false, 3, 1, 0x03E0);
    f.render_line(0);          // Y flip: row 7
    EXPECT_EQ(f.shade(0, 0), 1);
    f.render_line(1);          // row 6, mirrored: 3,2,1,0,...
    EXPECT_EQ(f.shade(0, 1), 3);
    EXPECT_EQ(f.color(0, 1), 0x7C00);
    EXPECT_EQ(f.shade(3, 1), 0);
}

// Background off shows colour 0 of the first palette, past BGP: with the
// default compatibility palette that is white, not the LCD-off tint.
TEST(RenderBackground, compatibility_mode_with_background_off_shows_the_palettes_first_colour) {
    PpuFixture f(PpuModel::Compat);
    f.p().lcdc = 0x90;
    f.p().bgp = 0xE4;
    f.render_line(0);
    EXPECT_EQ(f.color(0, 0), 0x7FFF);
    EXPECT_EQ(f.shade(0, 0), 0);
    f.set_cgb_color(false, 0, 0, 0x1234);
    f.p().bgp = 0x1B;
    f.render_line(0);
    EXPECT_EQ(f.color(0, 0), 0x1234);
    f.set_cgb_color(false, 0, 0, 0x7FFF);
    f.p().lcdc = 0x91;
    f.p().bgp = 0xE4;
    f.render_line(0);
    EXPECT_EQ(f.color(0, 0), 0x7FFF);  // BG palette 0 colour 0 of the compatibility tables
}

TEST(RenderBackground, dmg_background_uses_the_fixed_shade_colours) {
    PpuFixture f(PpuModel::Dmg);
    f.p().bgp = 0x1B;  // colour 3 -> shade 0
    f.solid_tile(0, 0, 3);
    f.render_line(5);
    EXPECT_EQ(f.shade(10, 5), 0);
    EXPECT_EQ(f.color(10, 5), 0x67DC);
}

struct MarginCase {
    int left, right;
    int stored_left, stored_right, width;
};

class ViewMargins : public ::testing::TestWithParam<MarginCase> {};

TEST_P(ViewMargins, margins_are_clamped_and_the_picture_is_blacked_out) {
    const MarginCase& c = GetParam();
    PpuFixture f(PpuModel::Dmg);
    f.p().color_framebuffer[5] = 0x1234;
    ppu_set_view_margins(&f.p(), c.left, c.right);
    EXPECT_EQ(f.p().margin_left, c.stored_left);
    EXPECT_EQ(f.p().margin_right, c.stored_right);
    EXPECT_EQ(f.p().line_width, c.width);
    EXPECT_EQ(f.p().color_framebuffer[5], 0);
    EXPECT_EQ(f.p().rgb_framebuffer[0], 0xFF000000u);
    EXPECT_EQ(f.p().rgb_framebuffer[GB_PPU_PIXELS - 1], 0xFF000000u);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewMargins,
                         ::testing::Values(MarginCase{60, -5, 48, 0, 208}, MarginCase{20, 21, 20, 21, 201},
                                           MarginCase{0, 0, 0, 0, 160}, MarginCase{48, 48, 48, 48, 256}));

TEST(RenderMargins, margins_draw_the_wrapped_background_with_the_frame_start_palette) {
    PpuFixture f(PpuModel::Dmg);
    stripes(f);
    ppu_set_view_margins(&f.p(), 8, 8);
    f.p().bgp = 0xE4;
    f.render_line(0);  // line 0 takes the frame-start copy of BGP
    f.p().bgp = 0x1B;  // a later change colours the native columns only
    f.render_line(1);
    EXPECT_EQ(f.p().frame_bgp, 0xE4);
    EXPECT_EQ(f.shade(-8, 1), 2);   // map column 31
    EXPECT_EQ(f.shade(-1, 1), 2);
    EXPECT_EQ(f.shade(160, 1), 1);  // map column 20 (even)
    EXPECT_EQ(f.shade(0, 1), 2);    // native column, colour 1 through BGP 0x1B
    EXPECT_EQ(f.p().line_width, 176);
}

TEST(RenderMargins, pillarbox_leaves_the_margins_black_and_draws_the_native_columns) {
    PpuFixture f(PpuModel::Dmg);
    f.solid_tile(0, 0, 1);
    f.p().bgp = 0xE4;
    ppu_set_view_margins(&f.p(), 16, 4);
    f.ctx.wide.pillarbox = 1;
    for (uint8_t ly = 0; ly < 3; ++ly) {
        f.render_line(ly);
        EXPECT_EQ(f.color(-16, ly), 0x0000);
        EXPECT_EQ(f.color(163, ly), 0x0000);
        EXPECT_EQ(f.color(0, ly), dmg_palette_rgb555[1]);
        EXPECT_EQ(f.color(159, ly), dmg_palette_rgb555[1]);
    }
    f.ctx.wide.pillarbox = 0;
    f.ctx.wide.pillarbox_right = 1;
    f.render_line(4);
    EXPECT_EQ(f.color(-16, 4), dmg_palette_rgb555[1]);
    EXPECT_EQ(f.color(160, 4), 0x0000);
}

TEST(RenderMargins, a_window_from_the_left_edge_blanks_both_margins) {
    PpuFixture f(PpuModel::Dmg);
    window_scene(f);
    f.solid_tile(0, 0, 1);
    ppu_set_view_margins(&f.p(), 8, 8);
    f.p().wx = 7;
    f.p().wy = 0;
    f.render_line(0);
    EXPECT_EQ(f.color(-1, 0), 0x0000);
    EXPECT_EQ(f.color(160, 0), 0x0000);
    f.p().wx = 8;
    f.render_line(1);
    EXPECT_EQ(f.color(-1, 1), dmg_palette_rgb555[1]);
}

}  // namespace

namespace {

TEST(RenderBackground, bgp_maps_every_colour_number_on_whole_and_partial_tiles) {
    const uint8_t pattern[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    for (PpuModel model : {PpuModel::Dmg, PpuModel::Compat}) {
        for (uint8_t bgp : {0x00, 0xFF, 0xE4, 0x1B, 0x9C, 0x27, 0xD2}) {
            for (uint8_t scx : {0, 3}) {
                PpuFixture f(model);
                f.set_tile(0, 0, pattern);
                for (int c = 0; c < 4; ++c) f.set_cgb_color(false, 0, c, static_cast<uint16_t>(0x1000 + c));
                f.p().bgp = bgp;
                f.p().scx = scx;
                f.render_line(0);
                for (int x = 0; x < 160; ++x) {
                    const int c = pattern[(x + scx) & 7];
                    const uint8_t shade = (bgp >> (2 * c)) & 3;
                    ASSERT_EQ(f.shade(x, 0), shade) << "bgp " << int(bgp) << " scx " << int(scx) << " x " << x;
                    ASSERT_EQ(f.p().line_color_ids[x], c);
                    ASSERT_EQ(f.color(x, 0), model == PpuModel::Dmg ? dmg_palette_rgb555[shade] : 0x1000 + shade);
                }
            }
        }
    }
}

}  // namespace
