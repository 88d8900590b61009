// Room bounds and world tiles of the expanded view on synthetic world maps:
// the fixed rectangles, regions of connected sectors and their trimming,
// the clamp to the game's limits, the town, and the view's origin.
#include <gtest/gtest.h>

#include "fixture.h"
#include "game/view/view.h"
#include "runtime/ppu.h"
#include "view_world.h"

using namespace gamefix;
using namespace viewfix;

namespace {

struct ViewRooms : ::testing::Test {
    uint8_t wram[4096] = {};
    void SetUp() override {
        std::memset(&view::frame(), 0, sizeof(view::ViewFrame));
        view::reset_room_cache();
    }
};

view::ViewRoom room_of(GBContext* ctx, const uint8_t* wram, int cx, int cy, int covered = 0, int mask = 0) {
    view::ViewRoom r{};
    view::room_at(&r, ctx, wram, cx, cy, covered, mask);
    return r;
}

TEST_F(ViewRooms, fixed_rectangles_join_and_clamp) {
    Machine m;
    set_map(wram, 0x4F, 0x51);
    struct Case {
        int right_limit, cx, cy;
        int left, top, right, bottom;
    };
    for (const Case c : {Case{3584, 100, 400, 0, 0, 3584, 1024}, Case{2000, 100, 400, 0, 0, 2000, 1024},
                         Case{3584, 1000, 100, 0, 0, 3584, 512}}) {
        set_limits(wram, 0, 0, c.right_limit, 1024);
        const view::ViewRoom r = room_of(m.ctx, wram, c.cx, c.cy);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        EXPECT_EQ(r.right, c.right) << c.cx << "," << c.cy;
        EXPECT_EQ(r.bottom, c.bottom) << c.cx << "," << c.cy;
        EXPECT_EQ(r.has_mask, 0);
    }
}

// Three sectors in a row and one apart: two regions; the camera's names
// the room, and the mask marks its sectors.
// The fixed rectangles of map 0x7359, each by its own edges.
TEST_F(ViewRooms, fixed_rectangles_of_the_second_map) {
    Machine m;
    set_map(wram, 0x73, 0x59);
    set_limits(wram, 0, 0, 8192, 8192);
    struct Case {
        int cx, cy;
        int left, top, right, bottom;
    };
    for (const Case c : {Case{3630, 400, 3616, 0, 3808, 8192}, Case{3880, 400, 3872, 0, 4064, 8192},
                         Case{4096, 100, 4096, 0, 4256, 472}}) {
        const view::ViewRoom r = room_of(m.ctx, wram, c.cx, c.cy);
        EXPECT_EQ(r.left, c.left) << c.cx;
        EXPECT_EQ(r.top, c.top) << c.cx;
        EXPECT_EQ(r.right, c.right) << c.cx;
        EXPECT_EQ(r.bottom, c.bottom) << c.cx;
    }
    // A band of 16 rows under the last: none over the room while the limits
    // leave room below it, 8 when the limits end 8 rows below its bottom.
    EXPECT_EQ(room_of(m.ctx, wram, 4096, 100, 16).band_rows, 0);
    set_limits(wram, 0, 0, 8192, 480);
    const view::ViewRoom low = room_of(m.ctx, wram, 4096, 100, 16);
    EXPECT_EQ(low.bottom, 480);
    EXPECT_EQ(low.band_rows, 8);
}

// The live room's band: the window layer as the status bar or a dialogue box
// lays it, WX 7 and WY from 128 to 143.
TEST_F(ViewRooms, the_live_band_is_the_window_at_the_bottom) {
    Machine m;
    set_limits(m.ctx->wram, 0, 0, 320, 144);
    struct Case {
        uint8_t lcdc, wx, wy;
        int rows;
    };
    for (const Case c : {Case{0xE1, 7, 128, 16}, Case{0xE1, 7, 143, 1}, Case{0xE1, 7, 127, 0}, Case{0xE1, 7, 144, 0},
                         Case{0xE1, 8, 128, 0}, Case{0xC1, 7, 128, 0}}) {
        m.ctx->ppu->lcdc = c.lcdc;
        m.ctx->ppu->wx = c.wx;
        m.ctx->ppu->wy = c.wy;
        view::ViewRoom r{};
        view::live_room(&r, m.ctx);
        EXPECT_EQ(r.band_rows, c.rows) << "WX " << int(c.wx) << " WY " << int(c.wy) << " LCDC " << int(c.lcdc);
    }
}

TEST_F(ViewRooms, regions_of_connected_sectors) {
    Image im;
    fill_metatiles(im);
    fill_layout(im, 0, [](int r, int c) { return r * 16 + c; });
    for (int c : {2, 3, 4, 8}) set_sector(im, c, 5, 0);
    set_sector(im, 5, 6, 0);  // a diagonal neighbour joins the first region
    Machine m(im);
    set_map(wram);
    set_limits(wram, 0, 0, 8192, 8192);
    view::ViewRoom r = room_of(m.ctx, wram, 3 * 256 + 10, 5 * 256 + 10, 0, 1);
    EXPECT_EQ(r.left, 512);
    EXPECT_EQ(r.top, 1280);
    EXPECT_EQ(r.right, 6 * 256);
    EXPECT_EQ(r.bottom, 7 * 256);
    ASSERT_EQ(r.has_mask, 1);
    EXPECT_EQ(r.sector_mask[5], (1u << 2) | (1u << 3) | (1u << 4));
    EXPECT_EQ(r.sector_mask[6], 1u << 5);
    r = room_of(m.ctx, wram, 8 * 256 + 40, 5 * 256 + 40);
    EXPECT_EQ(r.left, 8 * 256);
    EXPECT_EQ(r.right, 9 * 256);
    EXPECT_EQ(r.has_mask, 0);  // not asked for
    // The game's limits cut the region, never the camera's own screen.
    set_limits(wram, 0, 0, 700, 8192);
    r = room_of(m.ctx, wram, 520, 5 * 256 + 10);
    EXPECT_EQ(r.left, 512);
    EXPECT_EQ(r.right, 700);
    // Outside every region: the game's limits, with the covered rows.
    set_limits(wram, 16, 32, 4000, 3000);
    r = room_of(m.ctx, wram, 20 * 256, 20 * 256, 16);
    EXPECT_EQ(r.left, 16);
    EXPECT_EQ(r.top, 32);
    EXPECT_EQ(r.right, 4000);
    EXPECT_EQ(r.bottom, 3000);
    EXPECT_EQ(r.band_rows, 16);
}

TEST_F(ViewRooms, more_than_255_regions_merge_into_the_last) {
    Image im;
    fill_metatiles(im);
    fill_layout(im, 0, [](int r, int c) { return r * 16 + c; });
    for (int r = 0; r < 32; r += 2)
        for (int c = 0; c < 32; c += 2) set_sector(im, c, r, 0);  // 256 lone sectors
    Machine m(im);
    set_map(wram);
    set_limits(wram, 0, 0, 8192, 8192);
    const view::ViewRoom last = room_of(m.ctx, wram, 30 * 256 + 40, 30 * 256 + 40, 0, 1);
    EXPECT_EQ(last.left, 28 * 256);
    EXPECT_EQ(last.right, 31 * 256);
    EXPECT_EQ(last.top, 30 * 256);
    EXPECT_EQ(last.bottom, 31 * 256);
    EXPECT_EQ(last.sector_mask[30], (1u << 28) | (1u << 30));
    const view::ViewRoom first = room_of(m.ctx, wram, 40, 40, 0, 1);
    EXPECT_EQ(first.right, 256);
    EXPECT_EQ(first.sector_mask[0], 1u);
}

TEST_F(ViewRooms, uniform_edges_are_trimmed_in_16_pixel_steps) {
    Image im;
    fill_metatiles(im);
    // Layout 0: the right three columns one repeated metatile. Layout 1:
    // one metatile everywhere.
    fill_layout(im, 0, [](int r, int c) { return c >= 13 ? 999 : r * 16 + c; });
    fill_layout(im, 1, [](int, int) { return 7; });
    set_sector(im, 1, 1, 0);
    set_sector(im, 10, 10, 1);
    Machine m(im);
    set_map(wram);
    set_limits(wram, 0, 0, 8192, 8192);
    view::ViewRoom r = room_of(m.ctx, wram, 256, 256);
    EXPECT_EQ(r.left, 256);
    EXPECT_EQ(r.right, 256 + 208);
    EXPECT_EQ(r.bottom, 512);
    // Trimmed down to 16 by 16, widened again to the camera's own screen.
    r = room_of(m.ctx, wram, 2560, 2560);
    EXPECT_EQ(r.left, 2560);
    EXPECT_EQ(r.right, 2560 + 160);
    EXPECT_EQ(r.top, 2560);
    EXPECT_EQ(r.bottom, 2560 + 144);
    int first = -1;
    uint8_t regions[1024] = {};
    regions[10 * 32 + 10] = 1;
    EXPECT_EQ(view::uniform_line(m.ctx, regions, 0x40, kMapBank, 1, 2560, 2560, 16, 0, 16, &first), 1);
    EXPECT_EQ(first, 0x4070);
    EXPECT_EQ(view::uniform_line(m.ctx, regions, 0x40, kMapBank, 1, 256, 256, 16, 0, 16, &first), 1);  // other region
}

TEST_F(ViewRooms, world_tiles_and_the_town) {
    Image im(0xA0);
    fill_metatiles(im);
    fill_layout(im, 0, [](int r, int c) { return r * 16 + c; });
    for (int c = 0; c < 3; ++c) set_sector(im, c, 0, 0);
    Machine m(im);
    view::ViewFrame& f = view::frame();
    set_map(f.wram);
    f.hram[0xFFDF - 0xFF80] = kMetaBank;
    uint8_t tile = 0, attr = 0;
    // x 635: sector 2, metatile column 7, right tile of the metatile.
    ASSERT_EQ(view::world_tile(m.ctx, 635, 8, &tile, &attr), 1);
    EXPECT_EQ(tile, uint8_t(4 * 7 + 3));
    EXPECT_EQ(attr, 7);
    EXPECT_EQ(view::world_tile(m.ctx, -5, 8, &tile, &attr), 0);
    EXPECT_EQ(view::world_tile(m.ctx, 100, 8192, &tile, &attr), 0);
    EXPECT_EQ(view::world_tile(m.ctx, 900, 8, &tile, &attr), 0);  // sector 3 has no entry
    // The town's map wraps every 640 pixels.
    set_map(f.wram, 0x67, 0x9B);
    set_limits(f.wram, 0, 64, 640, 64 + 144);
    im.place(0x9B, 0x6700, {uint8_t(sector_address(0) >> 8), kSectorBank, uint8_t(sector_address(0) >> 8), kSectorBank,
                            uint8_t(sector_address(0) >> 8), kSectorBank});
    Machine town(im);
    uint8_t t1 = 0, t2 = 0;
    ASSERT_EQ(view::world_tile(town.ctx, -5, 8, &t1, &attr), 1);
    ASSERT_EQ(view::world_tile(town.ctx, 635, 8, &t2, &attr), 1);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(t1, uint8_t(4 * 7 + 3));
    // One pixel left of its start is its last column, not its first.
    ASSERT_EQ(view::world_tile(town.ctx, -1, 8, &t1, &attr), 1);
    ASSERT_EQ(view::world_tile(town.ctx, 639, 8, &t2, &attr), 1);
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(t1, uint8_t(4 * 7 + 3));
    const view::ViewRoom r = room_of(town.ctx, f.wram, 300, 64, 16);
    EXPECT_EQ(r.left, 300 - 8192);
    EXPECT_EQ(r.right, 300 + 8352);
    EXPECT_EQ(r.top, 64);
    EXPECT_EQ(r.bottom, 64 + 116);
    EXPECT_EQ(r.band_rows, 0);
}

TEST_F(ViewRooms, view_origin_centres_small_rooms_and_follows_the_camera) {
    struct Case {
        int left, right, cx, width, x;
    };
    for (const Case c : {Case{0, 160, 0, 256, -48}, Case{0, 1000, 500, 256, 452}, Case{0, 1000, 0, 256, 0},
                         Case{0, 1000, 900, 256, 744}, Case{100, 101, 0, 256, -27}}) {
        view::ViewRoom r{};
        r.left = c.left;
        r.right = c.right;
        r.top = 0;
        r.bottom = 144;
        int x = 0, y = 0;
        view::view_origin(r, c.cx, 0, c.width, 144, &x, &y);
        EXPECT_EQ(x, c.x) << c.left << ".." << c.right << " at " << c.cx;
        EXPECT_EQ(y, 0);
    }
}

}  // namespace

namespace {

// The band lies over the room unless the room's row under the band's top is
// one colour from its left edge to its right (the right edge not included).
TEST_F(ViewRooms, the_band_counts_over_the_room_only_where_its_row_is_not_one_colour) {
    Image im(0xA0);
    fill_metatiles(im);
    fill_layout(im, 0, [](int, int c) { return c; });  // metatile column c: attributes, so palette, c & 7
    set_sector(im, 0, 0, 0);
    Machine m(im);
    view::ViewFrame& f = view::frame();
    set_map(f.wram);
    f.hram[0xFFDF - 0xFF80] = kMetaBank;
    f.lcdc = 0x10;
    for (int p = 0; p < 8; ++p) f.bg_palette[8 * p] = uint8_t(p + 1);  // colour 0 of each palette its own
    f.bg_palette[2] = 0x40;                                              // and colour 1 of palette 0
    f.vram[8] = 0x08;  // tile 0, row 4 (the row at y 84): colour 1 at x 4
    struct Case {
        int left, right, rows;
    };
    for (const Case c : {Case{0, 4, 0}, Case{5, 16, 0}, Case{0, 5, 16}, Case{8, 17, 16}, Case{16, 32, 0}})
        EXPECT_EQ(view::room_under(m.ctx, c.left, c.right, 100, 16, 16), c.rows) << c.left << ".." << c.right;
    EXPECT_EQ(view::room_under(m.ctx, 0, 5, 100, 0, 16), 0) << "no band";
}

}  // namespace
