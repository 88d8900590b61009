// The expanded view's size: the aspect presets, installation and its log
// line, the rows the window layer covers, and the fit of the picture to the
// window with its room zoom and ease, on fixture contexts and hand-made
// captured frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "fixture.h"
#include "game/options.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "runtime/game_interface.h"
#include "runtime/ppu.h"
#include "runtime/custom_frame.h"

using namespace gamefix;

namespace {

TEST(ViewSizeAspects, presets_and_lookups) {
    EXPECT_EQ(vellora_view_aspect_count(), 7);
    EXPECT_STREQ(vellora_view_aspect_info(1)->label, "NES 16:15");
    EXPECT_EQ(vellora_view_aspect_info(7), nullptr);
    EXPECT_EQ(vellora_view_aspect_info(-1), nullptr);
    EXPECT_EQ(vellora_view_aspect_find("16:9"), 4);
    EXPECT_EQ(vellora_view_aspect_find("16:9 "), -1);
    EXPECT_EQ(vellora_view_aspect_find(nullptr), -1);

    struct Of {
        int w, h, row;
    };
    for (const Of c : {Of{256, 240, 1}, Of{160, 144, 0}, Of{300, 240, -1}, Of{426, 240, 4}, Of{8192, 2304, 6}})
        EXPECT_EQ(vellora_view_aspect_of(c.w, c.h), c.row) << c.w << "x" << c.h;

    struct Size {
        int row, h, want_w, want_h;
    };
    for (const Size c : {Size{6, 144, 512, 144}, Size{6, 5000, 8192, 2304}, Size{1, 100, 160, 150}, Size{4, 240, 426, 240}}) {
        int w = 1, h = c.h;
        vellora_view_aspect_size(c.row, &w, &h);
        EXPECT_EQ(w, c.want_w) << "row " << c.row << " at " << c.h;
        EXPECT_EQ(h, c.want_h) << "row " << c.row << " at " << c.h;
    }
    int w = 300, h = 200;
    vellora_view_aspect_size(7, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 200);

    // A new height keeps the row; a custom shape keeps its width.
    vellora_view_size_at_height(256, 240, 200, &w, &h);
    EXPECT_EQ(w, 213);
    EXPECT_EQ(h, 200);
    vellora_view_size_at_height(300, 240, 100000, &w, &h);
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 8192);
    // A row's width reaches the greatest, 8192, and stops there.
    vellora_view_size_at_height(8192, 2304, 2304, &w, &h);
    EXPECT_EQ(w, 8192);
    vellora_view_size_at_height(8192, 2304, 3000, &w, &h);
    EXPECT_EQ(w, 8192);
    EXPECT_EQ(h, 3000);
    vellora_view_original_size(426, 240, 0, 0, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 144);
    vellora_view_original_size(300, 240, 1920, 1080, &w, &h);
    EXPECT_EQ(w, 256);
    vellora_view_original_size(300, 240, 0, 0, &w, &h);
    EXPECT_EQ(w, 180);
}

// The view's hooks alone, installed as the program installs the game
// layer's call-ups.
void install_view(GBContext* ctx) {
    GBGamePlayHooks callups{};
    callups.view = vellora_view_init(ctx);
    gb_set_game_play_hooks(ctx, &callups);
}

struct ViewSize : ::testing::Test {
    StateDir dir;
};

TEST_F(ViewSize, installs_only_with_the_option_and_logs_the_size) {
    Machine m;
    m.ctx->hooks.read_tap = [](GBContext*, uint16_t) {};
    vellora_set_expanded_view(0);
    install_view(m.ctx);
    EXPECT_EQ(m.ctx->hooks.custom_render, nullptr);
    EXPECT_EQ(m.ctx->hooks.read_tap, nullptr);  // cleared: the view has no tap to give
    EXPECT_EQ(m.ctx->custom.requested_width, 0);
    EXPECT_EQ(m.ctx->custom.requested_height, 144);
    EXPECT_EQ(m.ctx->custom.native_scaling, -2);
    EXPECT_EQ(vellora_view_installed(m.ctx), 0);

    struct Case {
        int adaptive;
        int want_width;
        const char* log;
    };
    for (const Case c : {Case{0, 256, "[VELLORA VIEW] Expanded view: 256x240\n"},
                         Case{1, -1, "[VELLORA VIEW] Expanded view: adaptive, at least 240 tall\n"}}) {
        vellora_set_expanded_view(1);
        vellora_set_view_adaptive(c.adaptive);
        vellora_set_native_scaling(4, 3);
        ::testing::internal::CaptureStderr();
        install_view(m.ctx);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.log);
        EXPECT_EQ(vellora_view_installed(m.ctx), 1);
        EXPECT_NE(m.ctx->hooks.custom_fit, nullptr);
        EXPECT_NE(m.ctx->hooks.custom_snapshot, nullptr);
        EXPECT_NE(m.ctx->hooks.custom_frame_end, nullptr);
        EXPECT_NE(m.ctx->hooks.custom_reset, nullptr);
        EXPECT_NE(m.ctx->hooks.read_tap, nullptr);
        EXPECT_NE(m.ctx->hooks.read_override, nullptr);
        EXPECT_EQ(m.ctx->custom.requested_width, c.want_width);
        EXPECT_EQ(m.ctx->custom.requested_height, 240);
        EXPECT_EQ(m.ctx->custom.native_scaling, 4);
        EXPECT_EQ(m.ctx->custom.native_scale, 3);
        // Nothing drawn yet: the game's own picture shows.
        EXPECT_EQ(gb_custom_draw_frame(m.ctx, nullptr, 0, nullptr), false);
    }

    // A running view takes a new size at once; a view not installed does not.
    vellora_set_view_adaptive(0);
    vellora_set_view_size(480, 270);
    EXPECT_EQ(m.ctx->custom.requested_width, 480);
    EXPECT_EQ(m.ctx->custom.requested_height, 270);
    m.ctx->hooks.custom_render = nullptr;
    vellora_set_view_size(320, 240);
    EXPECT_EQ(m.ctx->custom.requested_width, 480);
}

TEST_F(ViewSize, bottom_rows_follow_the_live_window) {
    Machine m;
    struct Case {
        uint8_t lcdc, wx, wy;
        int rows;
    };
    for (const Case c : {Case{0xE3, 167, 100, 0}, Case{0xE3, 7, 100, 44}, Case{0xE3, 166, 128, 16},
                         Case{0xC3, 7, 100, 0}, Case{0x63, 7, 100, 0}, Case{0xE3, 7, 144, 0}}) {
        m.ctx->ppu->lcdc = c.lcdc;
        m.ctx->ppu->wx = c.wx;
        m.ctx->ppu->wy = c.wy;
        EXPECT_EQ(vellora_view_bottom_rows(m.ctx, 1), c.rows) << int(c.lcdc) << " " << int(c.wx) << " " << int(c.wy);
    }
    EXPECT_EQ(vellora_view_bottom_rows(nullptr, 1), 0);
    EXPECT_EQ(vellora_view_bottom_rows(m.ctx, 0), 0);  // nothing drawn by the view yet
}

TEST_F(ViewSize, town_test_on_live_work_ram) {
    Machine m;
    m.wram(0xC9F9) = 0x67;
    m.wram(0xC9FA) = 0x9B;
    m.wram16(0, 0xC9DB, 0);
    m.wram16(0, 0xC9DD, 480);
    m.wram16(0, 0xC9DF, 64);
    m.wram16(0, 0xC9E1, 64);
    EXPECT_EQ(vellora_view_town(m.ctx), 1);
    m.wram16(0, 0xC9E1, 65);
    EXPECT_EQ(vellora_view_town(m.ctx), 0);
}

// A room of the game's own limits, a ready capture without a window, a lit
// picture, on a 1920 x 1080 window asking for 480 x 270.
struct ViewFitTest : ViewSize {
    Machine m;
    void SetUp() override {
        ViewSize::SetUp();
        view::fit_state() = view::ViewFit{};
        view::reset_fit();
        room(320, 144);
        m.ctx->ppu->lcdc = 0x91;
        lit(true);
        view::ViewFrame& f = view::frame();
        f.ready = 1;
        f.lcdc = 0x91;
        f.window_x = 160;
        f.window_y = 144;
        f.status_lines = 16;
        capture();
        m.ctx->custom.native_scaling = -1;
    }
    void room(int width, int height) {
        m.wram16(0, 0xC9DB, 0);
        m.wram16(0, 0xC9DD, uint16_t(width - 160));
        m.wram16(0, 0xC9DF, 0);
        m.wram16(0, 0xC9E1, uint16_t(height - 144));
        capture();
    }
    void capture() { std::memcpy(view::frame().wram, m.ctx->wram, 4096); }
    void lit(bool on) { std::fill(std::begin(m.ctx->ppu->rgb_framebuffer), std::end(m.ctx->ppu->rgb_framebuffer), on ? 0xFFFFFFFFu : 0xFF000000u); }
    struct Out {
        int w, h;
        double zoom;
    };
    Out run(int integer, int window_w = 1920, int window_h = 1080, int w0 = 480, int h0 = 270) {
        Out o{w0, h0, -1};
        view::fit(m.ctx, window_w, window_h, integer, &o.w, &o.h, &o.zoom);
        return o;
    }
};

TEST_F(ViewFitTest, options_off_or_a_small_window_keep_the_size_and_clear_the_zoom) {
    vellora_set_room_zoom(1);
    run(1);
    ASSERT_GT(view::fit_state().zoom, 0);

    vellora_set_room_zoom(0);
    vellora_set_ui_fit(0);
    Out o = run(1);
    EXPECT_EQ(o.w, 480);
    EXPECT_EQ(o.h, 270);
    EXPECT_EQ(o.zoom, -1);
    EXPECT_EQ(view::fit_state().zoom, 0);

    vellora_set_room_zoom(1);
    vellora_set_ui_fit(1);
    run(1);
    ASSERT_GT(view::fit_state().zoom, 0);
    o = run(0, 150, 130, 256, 240);  // 138 x 130 view pixels on screen
    EXPECT_EQ(o.w, 256);
    EXPECT_EQ(o.h, 240);
    EXPECT_EQ(view::fit_state().zoom, 0);
    EXPECT_EQ(view::fit_state().zoom_target, 0);
}

TEST_F(ViewFitTest, fill_and_whole_room_zooms) {
    struct Case {
        int mode, integer;
        double zoom;
        int w, h;
    };
    // The 320 x 144 room: fill up to the height the band leaves (1080 / 145
    // rows), whole room as far as the 320-pixel width (1920 / 320 = 6).
    for (const Case c : {Case{1, 1, 7, 274, 154}, Case{2, 1, 6, 320, 180}, Case{1, 0, 1080.0 / 145, 257, 145},
                         Case{2, 0, 6, 320, 180}}) {
        view::fit_state() = view::ViewFit{};
        view::reset_fit();
        vellora_set_room_zoom(c.mode);
        const Out o = run(c.integer);
        EXPECT_NEAR(o.zoom, c.zoom, 1e-9) << "mode " << c.mode << " integer " << c.integer;
        EXPECT_EQ(o.w, c.w) << "mode " << c.mode << " integer " << c.integer;
        EXPECT_EQ(o.h, c.h) << "mode " << c.mode << " integer " << c.integer;
        EXPECT_NEAR(view::fit_state().ui_rows, 4.0 / c.zoom, 1e-9);  // band at 1x of the view: 4 screen pixels
    }
}

TEST_F(ViewFitTest, a_room_that_fills_the_view_is_not_zoomed) {
    room(480, 270);
    vellora_set_room_zoom(2);
    const Out o = run(1);
    EXPECT_EQ(o.w, 480);
    EXPECT_EQ(o.h, 270);
    EXPECT_EQ(o.zoom, -1);  // untouched: the view's own scale
    EXPECT_DOUBLE_EQ(view::fit_state().zoom, 4);
}

TEST_F(ViewFitTest, a_change_of_limits_eases_over_16_frames) {
    vellora_set_room_zoom(2);
    m.ctx->frame_count = 100;
    ASSERT_DOUBLE_EQ(run(1).zoom, 6);
    room(384, 144);  // whole room now 1920 / 384 = 5
    Out o = run(1);
    EXPECT_DOUBLE_EQ(o.zoom, 6);  // the ease starts where the zoom was
    EXPECT_DOUBLE_EQ(view::fit_state().zoom_to, 5);
    EXPECT_EQ(view::fit_state().ease_width, 384);  // the size at the end of the ease
    EXPECT_EQ(view::fit_state().ease_height, 216);
    m.ctx->frame_count = 108;
    o = run(1);
    EXPECT_NEAR(o.zoom, 6 * std::sqrt(5.0 / 6), 1e-9);
    EXPECT_GT(view::fit_state().ease_width, 0);
    m.ctx->frame_count = 115;
    EXPECT_GT(run(1).zoom, 5);
    m.ctx->frame_count = 116;
    o = run(1);
    EXPECT_EQ(o.zoom, 5);
    EXPECT_EQ(o.w, 384);
    EXPECT_EQ(view::fit_state().ease_width, 0);
}

TEST_F(ViewFitTest, a_black_picture_another_room_or_a_snap_jump_to_the_target) {
    vellora_set_room_zoom(2);
    struct Case {
        const char* what;
        void (*change)(ViewFitTest&);
    };
    for (const Case c : {Case{"black picture", [](ViewFitTest& t) { t.lit(false); }},
                         Case{"another room", [](ViewFitTest& t) { t.m.wram16(0, 0xC9F8, 0x1234); }},
                         Case{"snap", [](ViewFitTest&) { view::fit_state().zoom_snap = 1; }}}) {
        lit(true);
        m.wram16(0, 0xC9F8, 0);
        room(320, 144);
        view::fit_state().zoom_snap = 1;
        ASSERT_DOUBLE_EQ(run(1).zoom, 6) << c.what;
        room(384, 144);
        c.change(*this);
        capture();
        EXPECT_DOUBLE_EQ(run(1).zoom, 5) << c.what;
        EXPECT_EQ(view::fit_state().ease_width, 0) << c.what;
    }
}

TEST_F(ViewFitTest, a_window_without_area_clears_the_zoom_and_keeps_the_band_scale) {
    vellora_set_room_zoom(1);
    run(1);
    const double rows = view::fit_state().ui_rows;
    ASSERT_GT(view::fit_state().zoom, 0);
    for (const int integer : {0, 1}) {
        const Out o = run(integer, 0, 0);
        EXPECT_EQ(o.w, 480);
        EXPECT_EQ(o.h, 270);
        EXPECT_EQ(o.zoom, -1);
        EXPECT_EQ(view::fit_state().zoom, 0);
        EXPECT_EQ(view::fit_state().ui_rows, rows);
        EXPECT_TRUE(std::isfinite(view::fit_state().ui_rows));
    }
}

TEST_F(ViewFitTest, a_dialogue_band_reserves_its_rows) {
    // A dialogue box at WY 96, WX 7: 48 rows under the room; with the world
    // fitting above, the zoom leaves them free.
    vellora_set_room_zoom(1);
    view::ViewFrame& f = view::frame();
    f.lcdc = 0xB1;
    f.window_x = 0;
    f.window_y = 96;
    const Out o = run(1);
    // 16 status rows reserved (64 screen pixels): 1016 / 129 rows of room
    // give a whole zoom of 7, 128 world rows above the band, and the picture
    // as tall as the window allows at that zoom.
    EXPECT_DOUBLE_EQ(o.zoom, 7);
    EXPECT_EQ(view::fit_state().fit_rows, 128);
    EXPECT_EQ(o.w, 274);
    EXPECT_EQ(o.h, 154);
}

}  // namespace

namespace {

// The bottom band's scale: the option's multiple of the view's pixels, the
// view's own with the original picture inside it, a whole original scale,
// or else as in the original picture; never more than a 160 x 40 band fits.
TEST_F(ViewFitTest, the_band_scale_follows_the_options_and_its_limit) {
    struct Case {
        int ui_scale, native_scaling, native_scale;
        int window_w, window_h, w0, h0;
        double scale;
    };
    // 1920 x 1080 shows the 480 x 270 view at 4: the original picture's
    // band would be at 7 (1080 / 144, whole).
    const Case cases[] = {
        {0, -1, 1, 1920, 1080, 480, 270, 7},
        {0, -2, 1, 1920, 1080, 480, 270, 4},
        {0, 4, 3, 1920, 1080, 480, 270, 3},
        {2, -1, 1, 1920, 1080, 480, 270, 8},
        {16, -1, 1, 1920, 1080, 480, 270, 12},  // 1920 / 160
        {16, -1, 1, 1280, 240, 1280, 240, 6},   // 240 / 40
    };
    for (const Case& c : cases) {
        vellora_set_ui_scale(c.ui_scale);
        m.ctx->custom.native_scaling = c.native_scaling;
        m.ctx->custom.native_scale = c.native_scale;
        run(1, c.window_w, c.window_h, c.w0, c.h0);
        EXPECT_DOUBLE_EQ(view::fit_state().ui_screen_scale, c.scale)
            << "ui " << c.ui_scale << ", original view " << c.native_scaling << " on " << c.window_w << "x" << c.window_h;
    }
}

TEST_F(ViewFitTest, a_window_exactly_the_screens_size_still_zooms) {
    vellora_set_room_zoom(1);
    run(0, 160, 144, 160, 144);
    EXPECT_GT(view::fit_state().zoom, 0);
    run(0, 159, 144, 160, 144);
    EXPECT_EQ(view::fit_state().zoom, 0);
}

TEST_F(ViewFitTest, the_picture_is_at_least_160_wide) {
    int w = 0, h = 0;
    // 1000 window pixels at a zoom of 10 would hold 100 of the view's.
    view::picture_size(10, 1, 1000, 1440, 480, 270, 1440, 0, 144, &w, &h);
    EXPECT_EQ(w, 160);
    view::picture_size(10, 1, 1600, 1440, 480, 270, 1440, 0, 144, &w, &h);
    EXPECT_EQ(w, 160);
    view::picture_size(10, 1, 1610, 1440, 480, 270, 1440, 0, 144, &w, &h);
    EXPECT_EQ(w, 161);
}

// The window layer is a band only from the screen's left edge, below its
// top and above its bottom.
TEST(ViewWindowStrip, rows_of_a_window_from_the_left_edge) {
    struct Case {
        uint8_t lcdc;
        int x, y, rows;
    };
    const Case cases[] = {{0x20, 0, 96, 48}, {0x20, 0, 143, 1}, {0x20, 0, 1, 143}, {0x20, 0, 0, 0},
                          {0x20, 0, 144, 0}, {0x20, 1, 96, 0},  {0x00, 0, 96, 0}};
    auto f = std::make_unique<view::ViewFrame>();
    for (const Case& c : cases) {
        f->lcdc = c.lcdc;
        f->window_x = c.x;
        f->window_y = c.y;
        EXPECT_EQ(view::window_strip(*f), c.rows) << int(c.lcdc) << " at " << c.x << "," << c.y;
    }
}

}  // namespace
