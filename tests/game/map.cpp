// The map screen on a synthetic 4 MiB image with two of the game's areas:
// their cells from the terrain, landmarks from the rooms' object lists, the
// explored record through save files and state files, the screen's input,
// and its picture at both zooms against PNG fixtures.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "images.h"
#include "picture_fixture.h"
#include "game/hud.h"
#include "game/map_screen.h"
#include "game/options.h"
#include "runtime/game_interface.h"
#include "runtime/picture_dump.h"
#include "tests/support/png_shot.h"

using namespace gamefix;

namespace {

constexpr uint16_t kHer = 0xD000;
Image map_image() {
    Image im = game_image(256);
    place_two_areas(im);
    return im;
}

struct MapScreen : ::testing::Test {
    StateDir dir;
    std::unique_ptr<Machine> mp;
    Machine& m() { return *mp; }

    void start(const Image& im, const std::string& ini = "map=1\n") {
        mp.reset();
        vellora_map_forget();
        vellora_hud_forget();
        dir.write("vellora.ini", ini);
        vellora_settings_reset();
        front_end = FrontEnd{};
        mp = std::make_unique<Machine>(im);
        attach_game(m().ctx);
        m().wram_bank(3);
        m().wram16(0, 0xCA13, kHer);
        m().slot(0, 0) = 0x00;
        here(100, 100, 0x50);
    }
    void TearDown() override {
        mp.reset();
        vellora_map_forget();
        vellora_hud_forget();
    }
    // Her position and the map table the game has loaded.
    void here(int x, int y, uint8_t table) {
        m().slot(0, 52) = uint8_t(x), m().slot(0, 53) = uint8_t(x >> 8);
        m().slot(0, 55) = uint8_t(y), m().slot(0, 56) = uint8_t(y >> 8);
        m().wram(0xC9F9) = table;
        m().wram(0xC9FA) = kTables;
    }
    void camera(int x, int y) {
        m().hram16(0xFFE1, uint16_t(x));
        m().hram16(0xFFE3, uint16_t(y));
    }
    int explored() {
        int e = 0;
        vellora_map_counts(m().ctx, nullptr, nullptr, &e, nullptr);
        return e;
    }
    uint8_t* record() { return vellora_map_memory(m().ctx); }
    uint8_t* file_record(int f) { return &m().cart_ram(uint32_t(3072 + 1536 * f)); }
};

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST_F(MapScreen, areas_cells_and_landmarks_from_the_image) {
    start(map_image());
    int areas = 0, cells = 0, markers = 0;
    vellora_map_counts(m().ctx, &areas, &cells, nullptr, &markers);
    EXPECT_EQ(areas, 2);
    EXPECT_EQ(cells, 4);
    EXPECT_EQ(markers, 3) << "heart, firefly and enemy; the near duplicate and the rest dropped";
    struct Point {
        int area, x, y, terrain;
    };
    for (const Point p : {Point{0, 8, 8, 0}, Point{0, 8, 0x70, 8}, Point{0, 8, 0x80, 44}, Point{0, 8, 0xA0, 2},
                          Point{0, 300, 8, 2}, Point{1, 300, 8, 0}, Point{0, 8, 9000, -1}, Point{1, 8, 8, -1}})
        EXPECT_EQ(vellora_map_collision(m().ctx, p.area, p.x, p.y), p.terrain) << p.area << " " << p.x << "," << p.y;

    // The description parses back: one line per area and marker.
    camera(120, 0);
    vellora_map_frame(m().ctx);
    const std::string path = dir.path + "map.json";
    ASSERT_EQ(vellora_map_describe(m().ctx, path.c_str()), 1);
    std::istringstream json(read_file(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(json, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "{\"areas\":[");
    char room[8] = {}, map[8] = {}, cell_text[16] = {};
    int page, cx, cy, w, h, alias, x0, y0, x1, y1, sx0, sy0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(),
                          "{\"room\":\"%7[^\"]\",\"page\":%d,\"cx\":%d,\"cy\":%d,\"w\":%d,\"h\":%d,\"alias\":%d,"
                          "\"map\":\"%7[^\"]\",\"box\":[%d,%d,%d,%d],\"sx0\":%d,\"sy0\":%d,\"cells\":\"%15[^\"]\"}",
                          room, &page, &cx, &cy, &w, &h, &alias, map, &x0, &y0, &x1, &y1, &sx0, &sy0, cell_text),
              15)
        << lines[1];
    EXPECT_STREQ(room, "15:4406");
    EXPECT_STREQ(map, "5030");
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 1);
    EXPECT_EQ(x1, 511);
    EXPECT_EQ(y1, 255);
    EXPECT_STREQ(cell_text, "OR") << "both cells under the camera explored: open, then solid only";
    EXPECT_NE(lines[2].find("\"room\":\"23:4765\",\"page\":0,\"cx\":17,\"cy\":1,\"w\":1,\"h\":2"), std::string::npos)
        << lines[2];
    EXPECT_NE(lines[2].find("\"cells\":\"oo\""), std::string::npos) << lines[2];
    char kind[16] = {};
    int marea, mx, my, flag, mask, collected;
    ASSERT_EQ(std::sscanf(lines[3].c_str(),
                          "{\"kind\":\"%15[^\"]\",\"area\":%d,\"x\":%d,\"y\":%d,\"flag\":[%d,%d],\"collected\":%d}",
                          kind, &marea, &mx, &my, &flag, &mask, &collected),
              7);
    EXPECT_STREQ(kind, "heart");
    EXPECT_EQ(mx, 100);
    EXPECT_EQ(my, 60);
    EXPECT_EQ(flag, 5);
    EXPECT_EQ(mask, 4);
    EXPECT_NE(lines[2].find("}],\"markers\":["), std::string::npos) << lines[2];
    EXPECT_NE(lines[4].find("\"kind\":\"firefly\""), std::string::npos);
    EXPECT_EQ(lines[5], "{\"kind\":\"enemy\",\"area\":0,\"x\":150,\"y\":80,\"flag\":[0,0],\"collected\":0}]}");
    EXPECT_EQ(vellora_map_describe(m().ctx, nullptr), 0);
    EXPECT_EQ(vellora_map_describe(m().ctx, (dir.path + "no/such/dir/map.json").c_str()), 0);
}

TEST_F(MapScreen, the_camera_explores_the_cells_it_shows) {
    start(map_image());
    struct Step {
        int cam_x, cam_y, her_x;
        uint8_t table;
        int explored;
    };
    const Step steps[] = {
        {0, 0, 100, 0x50, 1},     // cell 0 only
        {120, 0, 200, 0x50, 2},   // the window reaches into cell 1
        {300, 0, 300, 0x58, 3},   // the second area
        {0, 0, 100, 0x77, 3},     // she is nowhere: nothing marked
    };
    for (const Step& s : steps) {
        camera(s.cam_x, s.cam_y);
        here(s.her_x, 100, s.table);
        vellora_map_frame(m().ctx);
        EXPECT_EQ(explored(), s.explored) << s.cam_x;
    }
    // With her slot free nothing is marked.
    vellora_map_file_loaded(m().ctx, 0);
    m().slot(0, 0) = 0xFF;
    vellora_map_frame(m().ctx);
    EXPECT_EQ(explored(), 0);
}

// The screen shows x camera..camera + 159 and y camera..camera + 127: the
// next cell counts from the camera that brings its first pixel in.
TEST_F(MapScreen, the_cells_shown_end_at_the_screens_last_pixel) {
    struct Case {
        int cam_x, cam_y, her_x, her_y;
        uint8_t table;
        int explored;
    };
    const Case cases[] = {
        {96, 0, 100, 100, 0x50, 1},   // x 96..255: cell 0
        {97, 0, 100, 100, 0x50, 2},   // x 97..256: cell 1 too
        {300, 128, 300, 200, 0x58, 1},  // y 128..255: row 0
        {300, 129, 300, 200, 0x58, 2},  // y 129..256: row 1 too
    };
    for (const Case& c : cases) {
        start(map_image());
        camera(c.cam_x, c.cam_y);
        here(c.her_x, c.her_y, c.table);
        vellora_map_frame(m().ctx);
        EXPECT_EQ(explored(), c.explored) << c.cam_x << "," << c.cam_y;
    }
}

TEST_F(MapScreen, the_record_follows_save_files_and_state_files) {
    start(map_image());
    m().wram(0xCD1D) = 1;  // save file 1
    camera(0, 0);
    vellora_map_frame(m().ctx);
    ASSERT_EQ(explored(), 1);
    ASSERT_EQ(std::memcmp(record(), "SMAP", 4), 0);
    EXPECT_EQ(record()[6] | record()[7] << 8, 4) << "four cells, four bits";

    // Saved: copied into the file's part of cartridge RAM.
    m().ctx->eram_dirty = 0;
    vellora_map_file_saved(m().ctx);
    EXPECT_EQ(std::memcmp(file_record(1), record(), 1536), 0);
    EXPECT_EQ(m().ctx->eram_dirty, 1);
    EXPECT_EQ(file_record(0)[0], 0) << "other files untouched";

    // A new game (keep 0) starts empty; loading the file (keep 1) brings it back.
    vellora_map_file_loaded(m().ctx, 0);
    EXPECT_EQ(explored(), 0);
    vellora_map_file_loaded(m().ctx, 1);
    EXPECT_EQ(explored(), 1);

    // A state file whose extension holds no record takes the file's.
    std::memset(record(), 0, 1536);
    vellora_map_state_file_loaded(m().ctx);
    EXPECT_EQ(explored(), 1);
    // A valid record of its own is kept.
    camera(120, 0);
    vellora_map_frame(m().ctx);
    vellora_map_state_file_loaded(m().ctx);
    EXPECT_EQ(explored(), 2);

    // Erased: the file's bytes zeroed; loading it then starts empty.
    m().ctx->eram_dirty = 0;
    vellora_map_file_erased(m().ctx);
    EXPECT_EQ(m().ctx->eram_dirty, 1);
    for (int i = 0; i < 1536; ++i) ASSERT_EQ(file_record(1)[i], 0) << i;
    vellora_map_file_loaded(m().ctx, 1);
    EXPECT_EQ(explored(), 0);

    // A record of another layout (another hash) is replaced by an empty one.
    camera(0, 0);
    vellora_map_frame(m().ctx);
    vellora_map_file_saved(m().ctx);
    file_record(1)[4] ^= 0x5A;
    file_record(1)[8] = 0xFF;
    vellora_map_file_loaded(m().ctx, 1);
    EXPECT_EQ(explored(), 0);
    record()[4] ^= 0x5A;
    record()[8] = 0xFF;
    here(100, 100, 0x77);
    vellora_map_frame(m().ctx);
    EXPECT_EQ(explored(), 0);
    EXPECT_EQ(std::memcmp(record(), "SMAP", 4), 0);

    // File numbers past 2 have no record in cartridge RAM.
    m().wram(0xCD1D) = 3;
    m().ctx->eram_dirty = 0;
    vellora_map_file_saved(m().ctx);
    vellora_map_file_erased(m().ctx);
    EXPECT_EQ(m().ctx->eram_dirty, 0);
}

TEST_F(MapScreen, opens_only_once_she_was_found_and_takes_the_pad) {
    start(map_image(), "map=0\n");
    EXPECT_EQ(vellora_map_toggle(m().ctx), 0) << "the map option is off";
    vellora_set_map_on(1);
    m().slot(0, 0) = 0xFF;
    EXPECT_EQ(vellora_map_toggle(m().ctx), 0) << "never located";
    EXPECT_EQ(front_end.game_screen_calls, 0);
    // Found once, then out of sight: the map opens where she was.
    m().slot(0, 0) = 0x00;
    vellora_map_frame(m().ctx);
    m().slot(0, 0) = 0xFF;
    ASSERT_EQ(vellora_map_toggle(m().ctx), 1);
    EXPECT_EQ(front_end.game_screen, 1);
    EXPECT_EQ(vellora_map_is_open(), 1);

    // B closes; A flips the zoom; held directions move the centre by 16
    // (zoomed in) or 64 pixels a frame.
    const std::string path = dir.path + "m.json";
    std::vector<uint32_t> before(160 * 144), after(160 * 144);
    vellora_map_debug_view(m().ctx, 1, -1, 0, 0, 1);
    ASSERT_EQ(vellora_map_draw(m().ctx, before.data(), 160, 144), 1);
    vellora_map_input(m().ctx, 0x00);
    for (int i = 0; i < 2; ++i) vellora_map_input(m().ctx, 0x01);  // Right twice
    ASSERT_EQ(vellora_map_draw(m().ctx, after.data(), 160, 144), 1);
    // The picture moved 2 * 16 world pixels = 4 screen pixels to the left.
    int same = 0;
    for (int y = 0; y < 144; ++y)
        for (int x = 0; x + 4 < 160; ++x) same += after[size_t(y * 160 + x)] == before[size_t(y * 160 + x + 4)];
    EXPECT_GT(same, 156 * 144 * 95 / 100);
    vellora_map_input(m().ctx, 0x10);  // A: zoom out
    vellora_map_input(m().ctx, 0x10);  // still held: nothing
    vellora_map_input(m().ctx, 0x00);
    vellora_map_input(m().ctx, 0x20);  // B
    EXPECT_EQ(vellora_map_is_open(), 0);
    EXPECT_EQ(front_end.game_screen, 0);
    // Start closes too.
    ASSERT_EQ(vellora_map_toggle(m().ctx), 1);
    vellora_map_input(m().ctx, 0x80);
    EXPECT_EQ(vellora_map_is_open(), 1) << "held since before it opened";
    vellora_map_input(m().ctx, 0x00);
    vellora_map_input(m().ctx, 0x80);
    EXPECT_EQ(vellora_map_is_open(), 0);
    EXPECT_EQ(front_end.game_screen_calls, 4);
}

TEST_F(MapScreen, the_town_stays_when_asked) {
    start(map_image(), "map=1\nmarrowcart_stays=1\n");
    m().wram(0xCAB9) = 2;
    EXPECT_EQ(vellora_map_marrowcart_roll(m().ctx, 0x06), 0xFF);
    EXPECT_EQ(m().wram(0xCAB9), 4);
    vellora_set_marrowcart_stays(0);
    m().wram(0xCAB9) = 2;
    EXPECT_EQ(vellora_map_marrowcart_roll(m().ctx, 0x06), 0x06);
    EXPECT_EQ(m().wram(0xCAB9), 2);
}

// The travelling town at each of the stops it moves between: drawn where the
// stop it is at lies, and not at the other. Areas lie under the second stop
// (45312, 1152: world cell 177, 4) and the third (25600, 1152: cell 100, 4).
TEST_F(MapScreen, the_travelling_town_is_drawn_at_its_own_stop) {
    Image im = map_image();
    area(im, 0x21, 0x612D, 0, 0, 1, 600, 0x52);  // world cells 177, 2 to 4
    area(im, 0x23, 0x477D, 0, 0, 1, 200, 0x54);  // world cells 100, 3 and 4
    for (uint16_t t : {0x5200, 0x5240, 0x5280, 0x5400, 0x5440}) im.place(kTables, t, {0x44, kRooms});
    start(im, "map=1\nmap_whole=1\n");
    m().wram16(0, 0xC3E9, 0x8000);  // night: the town at full brightness
    ASSERT_EQ(vellora_map_toggle(m().ctx), 1);
    std::vector<uint32_t> pic(160 * 144);
    struct Stop {
        uint8_t stop;
        int x, y;
    };
    const Stop stops[] = {{2, 45312, 1152}, {3, 25600, 1152}};
    for (const Stop& at : stops) {
        m().wram(0xCAB9) = at.stop;
        for (const Stop& view : stops) {
            vellora_map_debug_view(m().ctx, 0, 0, view.x, view.y, -1);
            ASSERT_EQ(vellora_map_draw(m().ctx, pic.data(), 160, 144), 1);
            // The wagon centred on the screen's middle when the view is on its stop.
            EXPECT_EQ(pic[size_t(70 * 160 + 78)] == 0xFF78C078u, view.stop == at.stop)
                << "town at stop " << int(at.stop) << ", view on stop " << int(view.stop);
        }
    }
}

TEST_F(MapScreen, both_zooms_with_landmarks_her_and_the_town) {
    start(map_image(), "map=1\nmap_enemies=1\n");
    camera(256, 200);
    here(300, 300, 0x58);
    vellora_map_frame(m().ctx);
    camera(120, 0);
    here(100, 100, 0x50);
    vellora_map_frame(m().ctx);
    ASSERT_EQ(explored(), 4);
    m().wram(0xCB20) = 0x04;  // the heart collected
    m().wram(0xCAB9) = 1;     // the town at its first stop, (4352, 640)
    ASSERT_EQ(vellora_map_toggle(m().ctx), 1);
    std::vector<uint32_t> pic(160 * 144);
    auto at = [&](int x, int y) { return pic[size_t(y * 160 + x)]; };

    // Zoomed in on her at (100, 100): the world point p lands at 80 + (p - 100) / 8.
    ASSERT_EQ(vellora_map_draw(m().ctx, pic.data(), 160, 144), 1);
    EXPECT_EQ(at(80, 72), 0xFFE040A0u) << "her dot";
    EXPECT_EQ(at(77, 69), 0xFFFFFFFFu) << "its white rim";
    EXPECT_EQ(at(86, 70), 0xFFF04040u) << "the enemy's dot at (150, 80)";
    EXPECT_EQ(at(80, 67), 0xFF606068u) << "the collected heart's fill at (100, 60)";
    EXPECT_EQ(at(68, 60), 0xFF3E3C28u) << "open ground at (0, 0): the kind's colour at a quarter";
    EXPECT_EQ(at(68, 60 + 13), 0xFFBAB478u) << "water: three quarters";
    EXPECT_EQ(at(68, 60 + 16), 0xFFF8F8E8u) << "a ledge";
    EXPECT_EQ(at(68, 60 + 18), 0xFF5890E0u) << "other terrain";
    EXPECT_EQ(at(68, 60 + 20), 0xFFF8F0A0u) << "solid rock in the kind's colour";
    expect_fixture(pic, 160, 144, "map_zoom1.png");

    // Zoomed out at night, centred between the areas: eight pixels a cell,
    // the town drawn beside the second area's lower cell.
    m().wram16(0, 0xC3E9, 0x8000);
    vellora_map_input(m().ctx, 0x00);
    vellora_map_input(m().ctx, 0x10);
    vellora_map_debug_view(m().ctx, 0, 0, 2300, 300, -1);
    ASSERT_EQ(vellora_map_draw(m().ctx, pic.data(), 160, 144), 1);
    expect_fixture(pic, 160, 144, "map_zoom0.png");
    EXPECT_EQ(at(12, 66), 0xFFE040A0u) << "her dot in the first cell";
    EXPECT_EQ(at(16, 66), 0xFF949060u) << "the open cell's right column at 3/5";
    EXPECT_EQ(at(9, 70), 0xFF000000u) << "no neighbour to the left: a black line";
    EXPECT_EQ(at(18, 64), 0xFF707078u) << "the solid-only cell";
    EXPECT_EQ(at(24, 64), 0xFF000000u) << "and its outer edge";
    EXPECT_EQ(at(146, 73), 0xFFF8C898u) << "the second area at world cell 17, 1";
    EXPECT_EQ(at(142, 80), 0xFF78C078u) << "the town, at night at full brightness";
    EXPECT_EQ(at(100, 100), 0xF0101028u) << "background";
    // By day the town is dimmed; with the map option it stays at stop 4, unseen here.
    m().wram16(0, 0xC3E9, 0x0000);
    ASSERT_EQ(vellora_map_draw(m().ctx, pic.data(), 160, 144), 1);
    EXPECT_EQ(at(142, 80), 0xFF3C603Cu);
    vellora_set_marrowcart_stays(1);
    ASSERT_EQ(vellora_map_draw(m().ctx, pic.data(), 160, 144), 1);
    EXPECT_EQ(at(142, 80), 0xF0101028u);
}

TEST_F(MapScreen, enemies_below_landmarks_and_fireflies_only_at_night) {
    start(map_image(), "map=1\nmap_whole=1\nmap_enemies=1\n");
    ASSERT_EQ(vellora_map_toggle(m().ctx), 1);
    std::vector<uint32_t> pic(160 * 144);
    auto at = [&](int x, int y) { return pic[size_t(y * 160 + x)]; };
    // Zoomed in on her at (100, 100): the firefly at (60, 120) is at 75, 74.
    const int fx = 80 + (60 - 100) / 8, fy = 72 + (120 - 100) / 8;
    ASSERT_EQ(vellora_map_draw(m().ctx, pic.data(), 160, 144), 1);
    EXPECT_NE(at(fx, fy - 3), 0xFF000000u) << "no firefly by day";
    m().wram16(0, 0xC3E9, 0x8000);
    ASSERT_EQ(vellora_map_draw(m().ctx, pic.data(), 160, 144), 1);
    EXPECT_EQ(at(fx, fy - 3), 0xFF000000u) << "the firefly's tip at night";
    // An enemy where the heart stands is drawn first, the heart over it.
    Image im = map_image();
    im.place(kLists, 0x4000, object_list({{0x4064, 100, 60}, {0x41A4, 100, 60, 10, 2}}));
    start(im, "map=1\nmap_whole=1\nmap_enemies=1\n");
    ASSERT_EQ(vellora_map_toggle(m().ctx), 1);
    ASSERT_EQ(vellora_map_draw(m().ctx, pic.data(), 160, 144), 1);
    EXPECT_EQ(at(80, 72 - 5), 0xFFF02838u) << "the heart's fill over the enemy dot";
    vellora_set_map_enemies(0);
    ASSERT_EQ(vellora_map_draw(m().ctx, pic.data(), 160, 144), 1);
    EXPECT_EQ(at(80, 72 - 5), 0xFFF02838u);
}

TEST_F(MapScreen, an_alias_marks_its_whole_area_at_once) {
    Image im = map_image();
    // Row 2 (0x18:0x403C, world 33, 2) and its alias row 39 (0x18:0x5C3D).
    area(im, 0x18, 0x403C, 0, 0, 352, 128, 0x50);
    area(im, 0x18, 0x5C3D, 0, 0, 352, 128, 0x60);
    start(im);
    here(50, 50, 0x60);
    camera(0, 0);
    vellora_map_frame(m().ctx);
    EXPECT_EQ(explored(), 2) << "both cells of the area the alias stands for";
}

TEST_F(MapScreen, stays_off_without_the_games_image) {
    Image small(0x40);  // 1 MiB, the area code nowhere
    start(small);
    int areas = -1;
    vellora_map_counts(m().ctx, &areas, nullptr, nullptr, nullptr);
    EXPECT_EQ(areas, 0);
    EXPECT_EQ(vellora_map_toggle(m().ctx), 0);
    std::vector<uint32_t> pic(16 * 16);
    EXPECT_EQ(vellora_map_draw(m().ctx, pic.data(), 16, 16), 0);
}
