// Objects: selection, priority between objects, flips, 8x16 and the CGB
// background-over-object attribute.
#include <gtest/gtest.h>

#include "ppu_fixture.h"

namespace {

constexpr uint8_t kLcdcObjects = 0x80 | 0x10 | 0x02 | 0x01;  // LCD, tiles at 0x8000, objects, background

// Two objects with colour 1 (OAM 0) and colour 2 (OAM 1); background colour 0.
void two_objects(PpuFixture& f, int x0, int x1) {
    f.solid_tile(0, 1, 1);
    f.solid_tile(0, 2, 2);
    f.set_object(0, 16, x0, 1, 0);
    f.set_object(1, 16, x1, 2, 0);
}

struct PriorityCase {
    PpuModel model;
    uint8_t opri;
    int x0, x1;        // OAM X of objects 0 and 1
    int column;        // a column both cover
    uint8_t expected;  // colour (shade with identity palettes) at that column
};

class ObjectPriority : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(ObjectPriority, overlapping_objects_follow_the_model_rule) {
    const PriorityCase& c = GetParam();
    PpuFixture f(c.model);
    f.p().lcdc = kLcdcObjects;
    f.p().bgp = f.p().obp0 = f.p().obp1 = 0xE4;
    f.p().opri = c.opri;
    two_objects(f, c.x0, c.x1);
    f.render_line(0);
    EXPECT_EQ(f.shade(c.column, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectPriority,
    ::testing::Values(
        // DMG: the smaller X wins even when later in OAM; equal X goes by OAM order.
        PriorityCase{PpuModel::Dmg, 1, 20, 16, 12, 2}, PriorityCase{PpuModel::Dmg, 1, 16, 20, 12, 1},
        PriorityCase{PpuModel::Dmg, 1, 16, 16, 10, 1},
        // Compatibility mode keeps the DMG rule.
        PriorityCase{PpuModel::Compat, 0, 20, 16, 12, 2},
        // CGB: OAM order, whatever the X.
        PriorityCase{PpuModel::Cgb, 0, 20, 16, 12, 1}, PriorityCase{PpuModel::Cgb, 0, 16, 20, 12, 1},
        // CGB with OPRI set asks for the DMG rule.
        PriorityCase{PpuModel::Cgb, 1, 20, 16, 12, 2}));

TEST(RenderObjects, only_the_first_ten_objects_in_oam_order_are_drawn) {
    for (PpuModel model : {PpuModel::Dmg, PpuModel::Cgb}) {
        PpuFixture f(model);
        f.p().lcdc = kLcdcObjects;
        f.p().obp0 = 0xE4;
        f.solid_tile(0, 1, 3);
        // Objects off screen to the left still take their place in the ten.
        for (int i = 0; i < 9; ++i) f.set_object(i, 16, 0, 1, 0);
        f.set_object(9, 16, 8 + 40, 1, 0);   // tenth: drawn
        f.set_object(10, 16, 8 + 80, 1, 0);  // eleventh: dropped
        f.render_line(0);
        EXPECT_EQ(f.p().scanline_sprite_list_count, 10u);
        EXPECT_EQ(f.shade(40, 0), 3);
        EXPECT_EQ(f.shade(80, 0), 0);
        // A line the first nine do not reach lets the eleventh in.
        for (int i = 0; i < 9; ++i) f.set_object(i, 40, 0, 1, 0);
        f.render_line(0);
        EXPECT_EQ(f.shade(80, 0), 3);
    }
}

struct TallCase {
    uint8_t attr;
    uint8_t line;
    uint8_t left, right;  // colours at columns 0 and 7
};

class TallObjects : public ::testing::TestWithParam<TallCase> {};

TEST_P(TallObjects, eight_by_sixteen_objects_flip_as_one_piece) {
    const TallCase& c = GetParam();
    PpuFixture f(PpuModel::Dmg);
    f.p().lcdc = kLcdcObjects | 0x04;
    f.p().obp0 = 0xE4;
    const uint8_t top[8] = {3, 1, 1, 1, 1, 1, 1, 1};
    const uint8_t bottom[8] = {3, 2, 2, 2, 2, 2, 2, 2};
    f.set_tile(0, 4, top);
    f.set_tile(0, 5, bottom);
    f.set_object(0, 16, 8, 5, c.attr);  // bit 0 of the tile number is ignored
    f.render_line(c.line);
    EXPECT_EQ(f.shade(0, c.line), c.left);
    EXPECT_EQ(f.shade(7, c.line), c.right);
}

INSTANTIATE_TEST_SUITE_P(Cases, TallObjects,
                         ::testing::Values(TallCase{0x00, 0, 3, 1}, TallCase{0x00, 15, 3, 2},
                                           TallCase{0x40, 0, 3, 2}, TallCase{0x40, 15, 3, 1},
                                           TallCase{0x20, 0, 1, 3}, TallCase{0x60, 0, 2, 3},
                                           TallCase{0x60, 12, 1, 3}));

struct BgPriorityCase {
    uint8_t bg_color;     // colour number of the background under the object
    uint8_t bg_attr_pri;  // BG map attribute bit 7
    uint8_t obj_behind;   // object attribute bit 7
    uint8_t master;       // LCDC bit 0
    bool object_shown;
};

class CgbBgPriority : public ::testing::TestWithParam<BgPriorityCase> {};

TEST_P(CgbBgPriority, background_attribute_and_master_priority_decide) {
    const BgPriorityCase& c = GetParam();
    PpuFixture f(PpuModel::Cgb);
    f.p().lcdc = static_cast<uint8_t>(0x80 | 0x10 | 0x02 | c.master);
    f.solid_tile(0, 0, c.bg_color);
    f.vram[0x2000 + 0x1800] = static_cast<uint8_t>(c.bg_attr_pri << 7 | 2);  // BG palette 2
    f.set_cgb_color(false, 2, c.bg_color, 0x1111);
    f.solid_tile(0, 1, 3);
    f.set_object(0, 16, 8, 1, static_cast<uint8_t>(c.obj_behind << 7 | 5));  // OBJ palette 5
    f.set_cgb_color(true, 5, 3, 0x2222);
    f.render_line(0);
    EXPECT_EQ(f.color(3, 0), c.object_shown ? 0x2222 : 0x1111);
    EXPECT_EQ(f.shade(3, 0), c.object_shown ? 3 : c.bg_color);
}

INSTANTIATE_TEST_SUITE_P(Cases, CgbBgPriority,
                         ::testing::Values(BgPriorityCase{1, 1, 0, 1, false}, BgPriorityCase{0, 1, 0, 1, true},
                                           BgPriorityCase{1, 0, 1, 1, false}, BgPriorityCase{1, 0, 0, 1, true},
                                           BgPriorityCase{0, 0, 1, 1, true}, BgPriorityCase{1, 1, 1, 0, true}));

TEST(RenderObjects, a_hidden_object_pixel_still_hides_later_objects) {
    PpuFixture f(PpuModel::Dmg);
    f.p().lcdc = kLcdcObjects;
    f.p().bgp = f.p().obp0 = f.p().obp1 = 0xE4;
    f.solid_tile(0, 0, 1);  // background colour 1 everywhere
    f.solid_tile(0, 2, 2);
    f.solid_tile(0, 3, 3);
    f.set_object(0, 16, 16, 2, 0x80);  // behind the background, first in priority
    f.set_object(1, 16, 16, 3, 0x00);  // would be in front
    f.set_object(2, 16, 20, 3, 0x00);  // columns 12-19, below object 0 where they overlap
    f.render_line(0);
    EXPECT_EQ(f.shade(8, 0), 1);   // object 0 decides and is hidden: background shows
    EXPECT_EQ(f.shade(12, 0), 1);
    EXPECT_EQ(f.shade(15, 0), 1);
    EXPECT_EQ(f.shade(16, 0), 3);  // only object 2 covers it
}

TEST(RenderObjects, dmg_colours_come_from_the_chosen_object_palette) {
    PpuFixture f(PpuModel::Dmg);
    f.p().lcdc = kLcdcObjects;
    f.p().obp0 = 0x1B;  // colour 1 -> shade 2
    f.p().obp1 = 0xE4;  // colour 1 -> shade 1
    f.solid_tile(0, 1, 1);
    f.set_object(0, 16, 8, 1, 0x00);
    f.set_object(1, 16, 24, 1, 0x10);
    f.render_line(0);
    EXPECT_EQ(f.shade(0, 0), 2);
    EXPECT_EQ(f.color(0, 0), dmg_palette_rgb555[2]);
    EXPECT_EQ(f.shade(16, 0), 1);
    EXPECT_EQ(f.color(16, 0), dmg_palette_rgb555[1]);
}

TEST(RenderObjects, compatibility_mode_colours_shades_through_object_palettes_zero_and_one) {
    PpuFixture f(PpuModel::Compat);
    f.p().lcdc = kLcdcObjects;
    f.p().obp0 = 0xE4;
    f.p().obp1 = 0x1B;  // colour 1 -> shade 2
    f.solid_tile(0, 1, 1);
    f.set_object(0, 16, 8, 1, 0x00);
    f.set_object(1, 16, 24, 1, 0x10);
    f.set_cgb_color(true, 0, 1, 0x0123);
    f.set_cgb_color(true, 1, 2, 0x0456);
    f.render_line(0);
    EXPECT_EQ(f.color(0, 0), 0x0123);
    EXPECT_EQ(f.color(16, 0), 0x0456);
}

TEST(RenderObjects, an_object_above_the_top_row_is_drawn_but_not_counted_for_timing) {
    PpuFixture f(PpuModel::Dmg);
    f.solid_tile(0, 1, 3);
    f.set_object(0, 10, 8, 1, 0);  // top row is line -6: covers lines 0 and 1
    f.p().obp0 = 0xE4;
    f.lcd_on(kLcdcObjects);
    f.tick(76);  // end of line 0's OAM scan on this machine
    EXPECT_EQ(f.p().mode, GB_PPU_MODE_DRAW);
    EXPECT_EQ(f.p().scanline_sprite_count, 0);
    EXPECT_EQ(f.p().scanline_draw_cycles, 172u);
    f.tick(172);
    EXPECT_EQ(f.p().scanline_sprite_list_count, 1u);
    EXPECT_EQ(f.shade(0, 0), 3);
}

TEST(RenderObjects, objects_counted_at_the_end_of_the_oam_scan_lengthen_the_recorded_draw) {
    PpuFixture f(PpuModel::Dmg);
    for (int i = 0; i < 12; ++i) f.set_object(i, 16, 8 + i, 0, 0);
    f.p().scx = 3;
    f.lcd_on(kLcdcObjects);
    f.tick(76);
    EXPECT_EQ(f.p().scanline_sprite_count, 10);
    EXPECT_EQ(f.p().scanline_draw_cycles, 172u + 3u + 60u);
    EXPECT_EQ(f.p().scanline_hblank_cycles, 376u - 235u);
}

}  // namespace

namespace {

TEST(RenderObjects, cgb_objects_take_their_tile_bank_and_palette_from_the_attributes) {
    for (PpuModel model : {PpuModel::Cgb, PpuModel::Compat}) {
        PpuFixture f(model);
        f.p().lcdc = kLcdcObjects;
        f.p().obp0 = 0xE4;
        f.p().obp1 = 0xE4;
        f.solid_tile(0, 1, 1);
        f.solid_tile(1, 1, 2);
        f.set_object(0, 16, 8, 1, 0x08 | 0x07);  // bank 1, palette 7 (bit 4 clear: OBP0)
        f.set_cgb_color(true, 7, 2, 0x0ABC);
        f.set_cgb_color(true, 0, 1, 0x0DEF);
        f.render_line(0);
        if (model == PpuModel::Cgb) {
            EXPECT_EQ(f.shade(0, 0), 2);
            EXPECT_EQ(f.color(0, 0), 0x0ABC);
        } else {  // compatibility mode: bank 0 and OBJ palette 0 through OBP0
            EXPECT_EQ(f.shade(0, 0), 1);
            EXPECT_EQ(f.color(0, 0), 0x0DEF);
        }
    }
}

}  // namespace

namespace {

// Wide-view objects placed by their 16-bit X: margin columns take the
// palettes copied at line 0, native columns the live ones, pixel by pixel
// for an object across either edge of the native picture.
TEST(RenderObjects, wide_view_objects_colour_margin_columns_from_the_frame_start_palettes) {
    constexpr int kX[] = {-30, -4, 0, 40, 152, 156, 170};  // left pixel column of each object
    for (PpuModel model : {PpuModel::Dmg, PpuModel::Cgb, PpuModel::Compat}) {
        PpuFixture f(model);
        ppu_set_view_margins(&f.p(), 48, 48);
        f.ctx.wide.oam_sidecar = 1;
        f.p().lcdc = kLcdcObjects;
        f.p().bgp = 0xE4;
        f.solid_tile(0, 1, 2);
        for (int i = 0; i < 7; ++i) {
            f.set_object(i, 16, 8, 1, 0);
            f.ctx.wide.oam_x16[i] = static_cast<int16_t>(kX[i] + 8);
        }
        f.p().obp0 = 0xE4;  // colour 2: shade 2
        f.set_cgb_color(true, 0, 1, 0x0111);
        f.set_cgb_color(true, 0, 2, 0x0222);
        f.render_line(0);  // takes the frame-start copies
        f.p().obp0 = 0x1B;  // colour 2: shade 1
        f.set_cgb_color(true, 0, 1, 0x0333);
        f.set_cgb_color(true, 0, 2, 0x0444);
        f.render_line(1);
        for (int x0 : kX) {
            for (int x = x0; x < x0 + 8; ++x) {
                const bool native = x >= 0 && x < 160;
                uint8_t shade = 2;
                uint16_t word = native ? 0x0444 : 0x0222;
                if (model != PpuModel::Cgb) {
                    shade = native ? 1 : 2;
                    word = model == PpuModel::Dmg ? dmg_palette_rgb555[shade] : (native ? 0x0333 : 0x0222);
                }
                EXPECT_EQ(f.shade(x, 1), shade) << "model " << static_cast<int>(model) << " x " << x;
                EXPECT_EQ(f.color(x, 1), word) << "model " << static_cast<int>(model) << " x " << x;
            }
        }
    }
}

}  // namespace
