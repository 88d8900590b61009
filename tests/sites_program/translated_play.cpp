// The presentation features that read the world from the ROM, on the play
// cartridge's translation (make_play_rom.cpp): its own frames run as
// translated code, the pad read by that code walks the heroine, and the
// features are judged by what they draw from the game's data the cartridge
// carries (the fixture's two world areas, their map tables, rooms and
// metatiles). The cartridge has no camera code and draws no room into the
// tile map, so the test moves the camera after her and fills the tile map
// as the game's room drawing would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "game/hooks.h"
#include "game/map_screen.h"
#include "game/options.h"
#include "game/view/view.h"
#include "runtime/bus.h"
#include "runtime/game_interface.h"
#include "runtime/ppu.h"
#include "runtime/custom_frame.h"
#include "tests/game_translated/translated_machine.h"
#include "tests/sites_program/play_code.h"

using namespace translated;

namespace {

// The metatiles of the cartridge's world name tile 0xC9 with attributes
// 0xC9 (video RAM bank 1, palette 1, flipped upside down): its filler.
constexpr uint8_t kWorldTile = 0xC9;
// Its rows: colour numbers 3, 2, 1, 0 repeating across.
constexpr uint8_t kStripeLow = 0xAA, kStripeHigh = 0xCC;
constexpr int kStripe[4] = {3, 2, 1, 0};
// Palette 1: white, red, green, blue (none black, the colour of no source).
constexpr uint16_t kWorldColours[4] = {0x7FFF, 0x001F, 0x03E0, 0x7C00};

uint32_t argb(uint16_t c) {
    const unsigned r = c & 31, g = (c >> 5) & 31, b = (c >> 10) & 31;
    return 0xFF000000u | (r * 255 / 31) << 16 | (g * 255 / 31) << 8 | (b * 255 / 31);
}

// The tile map the game would draw for a room of its world: tile 0xC9 in
// every cell of the background map; the tile's rows and palette 1.
void draw_the_room(Machine& m) {
    std::fill(m.ctx->vram + 0x1800, m.ctx->vram + 0x1C00, kWorldTile);
    std::fill(m.ctx->vram + 0x3800, m.ctx->vram + 0x3C00, kWorldTile);
    for (int row = 0; row < 8; ++row) {
        m.ctx->vram[0x2000 + kWorldTile * 16 + 2 * row] = kStripeLow;
        m.ctx->vram[0x2000 + kWorldTile * 16 + 2 * row + 1] = kStripeHigh;
    }
    for (int i = 0; i < 4; ++i) {
        m.ctx->ppu->bg_palette_ram[8 + 2 * i] = uint8_t(kWorldColours[i]);
        m.ctx->ppu->bg_palette_ram[8 + 2 * i + 1] = uint8_t(kWorldColours[i] >> 8);
    }
}

// The camera where the game's own would put it: the word the loop commits
// (0xC9FB, nothing built on top) and the one in HRAM.
void camera(Machine& m, int x, int y) {
    m.wram16(0xC9D2, 0);
    m.wram16(0xC9D4, 0);
    m.wram16(0xC9FB, uint16_t(x));
    m.wram16(0xC9FD, uint16_t(y));
    m.hram16(0xFFE1, uint16_t(x));
    m.hram16(0xFFE3, uint16_t(y));
}

int her_x(Machine& m) { return m.slot16(0, 52); }
int her_y(Machine& m) { return m.slot16(0, 55); }

// The camera centred on her inside the first area's rooms (0..512 by
// 0..256), as the game's scrolling keeps it.
void follow_her(Machine& m) {
    camera(m, std::clamp(her_x(m) - 80, 0, 512 - 160), std::clamp(her_y(m) - 72, 0, 256 - 144));
}

// The directions as the pad's lines hold them (active low): Right, Left,
// Up, Down in bits 0-3.
void hold(Machine& m, uint8_t dpad) { gb_joypad_set(m.ctx, uint8_t(~dpad), 0xFF); }

// One frame as the program runs it: the game layer's frame call (its map
// marks what the camera shows), then the translated code's frame.
void play_frame(Machine& m) {
    game_hooks()->on_frame(m.ctx);
    gb_run_frame(m.ctx);
}

uint16_t play_frames(Machine& m) { return m.wram16(play::kFrame); }

int explored(Machine& m) {
    int e = 0;
    vellora_map_counts(m.ctx, nullptr, nullptr, &e, nullptr);
    return e;
}

TEST(TranslatedPlay, expanded_view_draws_the_world_beyond_the_screen_from_the_games_map) {
    Machine m("expanded_view=1\n");
    ASSERT_TRUE(vellora_view_installed(m.ctx));
    view::reset_room_cache();
    view::reset_render();
    vellora_set_ui_fit(0);
    view::fit_state().ui_rows = 1;
    view::fit_state().ui_screen_scale = 1;
    constexpr int kWidth = 320, kHeight = 144, kBar = 16, kCameraX = 40, kCameraY = 56;
    m.ctx->custom.width = kWidth;
    m.ctx->custom.height = kHeight;
    m.ctx->custom.layers = 0;
    draw_the_room(m);
    // The camera in the first area's first room, which the map's sectors
    // bound at x 256: the view, twice the screen's width, is wider than the
    // room and shows all of it, black beyond its sides.
    camera(m, kCameraX, kCameraY);
    const uint16_t began = play_frames(m);
    for (int f = 0; f < 4; ++f) play_frame(m);
    ASSERT_GE(play_frames(m) - began, 3) << "the cartridge's own frames ran";
    ASSERT_EQ(view::frame().ready, 1) << "the world map explains the screen the translated frames left";
    ASSERT_EQ(view::frame().camera_x, kCameraX);
    ASSERT_EQ(view::frame().camera_y, kCameraY);

    std::vector<uint32_t> picture(size_t(kWidth) * kHeight, 0x12345678u);
    const uint32_t* native = gb_get_framebuffer(m.ctx);
    ASSERT_TRUE(gb_custom_compose_frame(m.ctx, picture.data(), kWidth, native, 160)) << "the renderer declined";
    // The placement as the renderer's room gives it: the view centred on
    // the camera inside the room less the status bar's 16 rows (the band
    // below it), the game's screen at the camera's place.
    int room[4];
    view::shown_room(room);
    const int left = room[0], top = room[1], right = room[2], bottom = room[3] - kBar;
    SCOPED_TRACE(testing::Message() << "room " << left << "," << top << " to " << right << "," << room[3]);
    ASSERT_GT(right - left, 160) << "a room wider than the screen";
    auto origin = [](int lo, int hi, int cam, int size, int screen) {
        return hi - size < lo ? lo + ((hi - size) - lo) / 2 : std::clamp(cam - (size - screen) / 2, lo, hi - size);
    };
    const int ox = origin(left, right, kCameraX, kWidth, 160);
    const int oy = origin(top, bottom, kCameraY, kHeight, 144);
    const int native_left = kCameraX - ox, native_top = kCameraY - oy;
    const int world_rows = kHeight - kBar;
    ASSERT_GE(native_left, 40) << "world columns left of the game's screen";
    ASSERT_LE(native_left + 160, kWidth - 40) << "and right of it";
    // Every pixel above the band: the game's screen where it sits, the
    // world's tile as the map names it in the room (the stripes of tile
    // 0xC9 in palette 1, in phase with world x), black outside the room.
    std::set<uint32_t> beside;
    int wrong = 0;
    for (int y = 0; y < world_rows; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint32_t got = picture[size_t(y) * kWidth + size_t(x)];
            const int wx = x + ox, wy = y + oy;
            uint32_t want = 0xFF000000u;
            const bool native_here = x >= native_left && x < native_left + 160 && y >= native_top &&
                                     y < native_top + 144 - kBar;
            if (wx >= left && wx < right && wy >= top && wy < bottom)
                want = native_here ? native[size_t(y - native_top) * 160 + size_t(x - native_left)]
                                   : argb(kWorldColours[kStripe[wx & 3]]);
            if (!native_here && want != 0xFF000000u) beside.insert(got);
            if (got != want && ++wrong <= 8) ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " not " << want;
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(beside.size(), 4u) << "the extra columns show all four colours of the world's tile";
    m.ctx->custom.width = m.ctx->custom.height = 0;
}

TEST(TranslatedPlay, map_marks_where_her_walk_took_the_camera_and_draws_it) {
    vellora_map_forget();
    Machine m("map=1\nmap_whole=0\n");
    // She stands in the first area's second room (x 256 and up); the camera
    // over that room alone.
    m.slot16(0, 52, 256 + 140);
    m.slot16(0, 55, 100);
    follow_her(m);
    vellora_map_file_loaded(m.ctx, 0);  // a new game: nothing explored yet
    ASSERT_EQ(explored(m), 0);
    int areas = 0, cells = 0;
    vellora_map_counts(m.ctx, &areas, &cells, nullptr, nullptr);
    ASSERT_EQ(areas, 2);
    ASSERT_EQ(cells, 4);
    play_frame(m);
    follow_her(m);
    EXPECT_EQ(explored(m), 1) << "the room under the camera";

    // The map picture, zoomed in (32 pixels a room) and centred on the
    // line between the two rooms: each explored room drawn as its terrain,
    // a room's point every 8 pixels. The first room is open in its top 96
    // rows, water to 128, a ledge to 144, other ground to 160, then solid;
    // the second is solid throughout. Area 0's colour is 0xFFF8F0A0.
    vellora_map_debug_view(m.ctx, 1, 0, 256, 128, -1);
    constexpr int kW = 160, kH = 144;
    std::vector<uint32_t> pixels(size_t(kW) * kH);
    auto at = [&](int x, int y) { return pixels[size_t(y) * kW + size_t(x)]; };
    auto shade = [](uint32_t c, unsigned n, unsigned d) {
        auto ch = [&](int s) { return std::min(255u, ((c >> s) & 0xFF) * n / d) << s; };
        return 0xFF000000u | ch(16) | ch(8) | ch(0);
    };
    constexpr uint32_t kKind = 0xFFF8F0A0u, kNothing = 0xF0101028u, kHerDot = 0xFFE040A0u;
    // World (0, 0) lands at (80 - 32, 72 - 16); her dot at her place.
    constexpr int kRoomX = 48, kRoomY = 56;
    auto dot_at = [&](int* x, int* y) {
        *x = kW / 2 + 32 * (her_x(m) - 256) / 256;
        *y = kH / 2 + 32 * (her_y(m) - 128) / 256;
    };
    struct Point {
        int j;  // the room's row of points (8 world pixels each)
        uint32_t colour;
    };
    const Point first_room[] = {{2, shade(kKind, 1, 4)}, {13, shade(kKind, 3, 4)}, {16, 0xFFF8F8E8u},
                                {18, 0xFF5890E0u}, {25, kKind}};
    int dx = 0, dy = 0;
    ASSERT_EQ(vellora_map_draw(m.ctx, pixels.data(), kW, kH), 1);
    for (const Point p : first_room) EXPECT_EQ(at(kRoomX + 2, kRoomY + p.j), kNothing) << "unexplored, row " << p.j;
    EXPECT_EQ(at(kRoomX + 32 + 10, kRoomY + 25), kKind) << "the second room";
    dot_at(&dx, &dy);
    EXPECT_EQ(at(dx, dy), kHerDot);

    // Left held: the translated frames walk her a pixel a frame, the camera
    // after her, until the first room comes under it.
    const int from = her_x(m);
    const uint16_t began = play_frames(m);
    hold(m, 0x02);
    for (int frame = 0; frame < 100; ++frame) {
        const bool first_room_shown = m.hram16(0xFFE1) < 256;
        play_frame(m);
        follow_her(m);
        EXPECT_EQ(explored(m), first_room_shown ? 2 : 1) << "frame " << frame << ", camera " << m.hram16(0xFFE1);
    }
    hold(m, 0);
    EXPECT_GE(play_frames(m) - began, 95);
    EXPECT_LE(her_x(m), from - 90) << "she walked left";
    EXPECT_EQ(her_y(m), 100);
    EXPECT_LT(m.hram16(0xFFE1), 256);
    EXPECT_EQ(explored(m), 2) << "both rooms of the first area; the second area, never entered, not";

    ASSERT_EQ(vellora_map_draw(m.ctx, pixels.data(), kW, kH), 1);
    for (const Point p : first_room) EXPECT_EQ(at(kRoomX + 2, kRoomY + p.j), p.colour) << "the first room's row " << p.j;
    EXPECT_EQ(at(kRoomX + 32 + 10, kRoomY + 25), kKind) << "the second room";
    EXPECT_EQ(at(kRoomX + 2, kRoomY + 40), kNothing) << "nothing below the area";
    EXPECT_EQ(at(kRoomX - 10, kRoomY + 2), kNothing) << "nothing left of it";
    const int before_x = dx;
    dot_at(&dx, &dy);
    EXPECT_LT(dx, before_x);
    EXPECT_EQ(at(dx, dy), kHerDot) << "her dot where she walked to";

    // A new game forgets it: the same picture without the rooms.
    vellora_map_file_loaded(m.ctx, 0);
    ASSERT_EQ(vellora_map_draw(m.ctx, pixels.data(), kW, kH), 1);
    EXPECT_EQ(at(kRoomX + 2, kRoomY + 2), kNothing);
    EXPECT_EQ(at(kRoomX + 32 + 10, kRoomY + 25), kNothing);
    vellora_map_forget();
}

}  // namespace
