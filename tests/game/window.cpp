// The HUD, the clock and the map screen in a real window under a virtual X
// server: the whole front-end presents a synthetic frame of a context made
// from a fixture image of the game, keys are injected the way a player
// presses them, and PNG window shots are read back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/compose.h"
#include "fixture.h"
#include "frontend/platform_internal.h"
#include "game/hooks.h"
#include "game/hud.h"
#include "game/layer.h"
#include "game/map_screen.h"
#include "game/options.h"
#include "images.h"
#include "runtime/game_interface.h"
#include "runtime/ppu.h"
#include "tests/support/png_shot.h"
#include "tests/support/xvfb_child.h"

using namespace gamefix;

namespace {

using kestrun_test::channel_distance;

constexpr uint32_t kGround = 0x204060u;

// `src` drawn at alpha `alpha` over the ground.
uint32_t over(uint32_t src, int alpha) {
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8)
        out |= uint32_t((int((src >> s) & 0xFF) * alpha + int((kGround >> s) & 0xFF) * (255 - alpha)) / 255) << s;
    return out;
}

struct Window {
    std::string state;
    std::vector<uint32_t> picture = std::vector<uint32_t>(256 * 144, 0xFF000000u | kGround);

    kestrun_test::Shot present(const std::string& name) {
        const std::string path = state + "/" + name;
        EXPECT_TRUE(gb_platform_request_window_shot(path.c_str()));
        gb_platform_render_frame(picture.data());
        kestrun_test::Shot s;
        EXPECT_TRUE(kestrun_test::read_png(path, &s)) << path;
        return s;
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            gb_platform_poll_events(nullptr);
            gb_platform_render_lcd_off_frame();
            SDL_Delay(20);
        }
    }
    // A key pressed and let go, with a presented frame between.
    void tap(const char* key, GBContext* ctx) {
        ASSERT_TRUE(gb_platform_inject_key(key, 1));
        gb_platform_poll_events(nullptr);
        game_hooks()->on_frame(ctx);  // the emulation's per-frame call, while it runs
        gb_platform_present_framebuffer(picture.data());
        // The machine had its frame with the key (a release sooner waits for one).
        ctx->frame_count += 2;
        ctx->frame_done = 1;
        ASSERT_TRUE(gb_platform_inject_key(key, 0));
        gb_platform_poll_events(nullptr);
        game_hooks()->on_frame(ctx);
        gb_platform_present_framebuffer(picture.data());
    }
};

void run_window_checks(const char* state) {
    {
        std::ofstream ini(std::string(state) + "/vellora.ini");
        ini << "transform_buttons=1\nhud=4\nhud_columns=4\nclock=4\nhud_size=0\nclock_size=0\nmap=1\nmap_size=0\n"
               "map_whole=1\n";
    }
    vellora_settings_reset();
    Image im = game_image(256);
    place_dance_menu(im);
    place_clock_font(im, 0x13);
    place_two_areas(im);
    Machine m(im);
    attach_game(m.ctx);
    ASSERT_EQ(vellora_game_enabled(), 1);
    m.wram_bank(3);
    m.wram16(0, 0xCA13, 0xD000);
    m.slot(0, 0) = 0x00;
    m.slot(0, 52) = 100, m.slot(0, 55) = 100;
    m.wram(0xC9F9) = 0x50;
    m.wram(0xC9FA) = kTables;
    m.wram(0xCB1B) = 0x1F;    // every dance learned
    m.wram(0xCB72) = 1;       // she is the climber
    m.wram16(0, 0xC3E9, 0x48F7);  // 0:59 by day
    m.ctx->ppu->lcdc = 0xE1;  // the window layer over the bottom 16 rows
    m.ctx->ppu->wx = 7;
    m.ctx->ppu->wy = 128;

    {
        // The map on N, its default, named as a player's file would.
        std::ofstream prefs(std::string(state) + "/runtime_prefs.ini");
        prefs << "keyboard.game_map.0=key:" << int(SDL_SCANCODE_N) << "\n";
    }
    ASSERT_TRUE(gb_platform_init(2));
    gb_platform_set_window(640, 576, 0);
    Window w{state};
    w.settle();
    kestrun_attach(m.ctx);

    GBPlatformWindowInfo info{};
    {
        SCOPED_TRACE("the HUD and the clock over the picture, above its bottom band");
        kestrun_test::Shot s = w.present("hud.png");
        gb_platform_get_window_info(&info);
        ASSERT_EQ(s.width, 640);
        ASSERT_EQ(info.game_width, 640);
        ASSERT_EQ(info.game_height, 576);
        // Two window pixels a HUD pixel; the HUD's corner at
        // (640 - 4 - 214, 576 - 64 - 4 - 106), the clock above it.
        const int hx = info.game_x + 422, hy = info.game_y + 402;
        uint32_t hud[kHudMax * kHudMax];
        int hw = 0, hh = 0;
        ASSERT_EQ(vellora_hud_draw(m.ctx, hud, &hw, &hh), 1);
        ASSERT_EQ(hw, 107);
        for (const int px : {0, 1, 27, 28, 40, 106})
            for (const int py : {0, 1, 11, 30, 52}) {
                const uint32_t src = hud[py * hw + px];
                const uint32_t want = src >> 24 ? over(src & 0xFFFFFFu, 220) : kGround;
                EXPECT_LE(channel_distance(s.at(hx + 2 * px + 1, hy + 2 * py + 1), want), 2) << px << "," << py;
            }
        EXPECT_EQ(s.at(hx - 2, hy - 2), kGround) << "outside the HUD";
        uint32_t clock[kClockW * kClockH];
        ASSERT_EQ(vellora_clock_draw(m.ctx, clock, kClockW, kClockH), 1);
        const int cx = info.game_x + 640 - 4 - 78, cy = hy - 4 - 22;
        int lit = 0;
        for (int y = 0; y < kClockH; ++y)
            for (int x = 0; x < kClockW; ++x) {
                const uint32_t src = clock[y * kClockW + x];
                const uint32_t want = src >> 24 ? over(src & 0xFFFFFFu, 220) : kGround;
                lit += src >> 24 ? 1 : 0;
                EXPECT_LE(channel_distance(s.at(cx + 2 * x + 1, cy + 2 * y + 1), want), 2) << x << "," << y;
            }
        EXPECT_GT(lit, 40);
    }
    {
        SCOPED_TRACE("N (the map key) opens the map over the paused game; X (B) closes it");
        vellora_map_frame(m.ctx);
        w.tap("N", m.ctx);
        ASSERT_EQ(vellora_map_is_open(), 1);
        EXPECT_TRUE(gb_frontend().pacing.game_screen_open) << "the game is held while the map is up";
        kestrun_test::Shot s = w.present("map.png");
        // Zoomed in, 2 window pixels a map pixel: her dot at the centre.
        EXPECT_LE(channel_distance(s.at(info.game_x + 320, info.game_y + 288), 0xE040A0u), 2);
        EXPECT_LE(channel_distance(s.at(info.game_x + 4, info.game_y + 4), over(0x101028u, 0xF0)), 2)
            << "the map's ground";
        w.tap("X", m.ctx);
        EXPECT_EQ(vellora_map_is_open(), 0);
        EXPECT_FALSE(gb_frontend().pacing.game_screen_open);
        s = w.present("closed.png");
        EXPECT_EQ(s.at(info.game_x + 320, info.game_y + 288), kGround) << "the picture again";
    }
    {
        SCOPED_TRACE("the map key opens it and again closes it, the game still held in between");
        w.tap("N", m.ctx);
        ASSERT_EQ(vellora_map_is_open(), 1);
        // Paused, the emulation makes no per-frame call: the map's own press edge closes it.
        ASSERT_TRUE(gb_platform_inject_key("N", 1));
        gb_platform_poll_events(nullptr);
        gb_platform_present_framebuffer(w.picture.data());
        EXPECT_EQ(vellora_map_is_open(), 0);
        ASSERT_TRUE(gb_platform_inject_key("N", 0));
        gb_platform_poll_events(nullptr);
        game_hooks()->on_frame(m.ctx);
        EXPECT_EQ(vellora_map_is_open(), 0) << "letting go opens nothing";
    }

    kestrun_attach(nullptr);
    kestrun_detach();
    gb_platform_shutdown();
}

TEST(GameWindow, hud_clock_and_map_over_a_synthetic_frame) { kestrun_test::run_windowed(run_window_checks); }

}  // namespace
