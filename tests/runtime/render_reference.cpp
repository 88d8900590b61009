// The renderer against a plain per-pixel model of the same rules, on random
// scenes in all three models: the tile-at-a-time drawing must not change a
// single pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "ppu_fixture.h"
#include "runtime/oam_scan.h"

namespace {

struct RefPixel {
    uint8_t fb;
    uint16_t color;
};

uint16_t word_at(const uint8_t* ram, unsigned index) { return static_cast<uint16_t>(ram[index * 2] | ram[index * 2 + 1] << 8); }

// Where a background or window pixel's colour number was read: its map
// entry and its tile row's first byte (VRAM offsets).
struct PixelSource {
    unsigned map = 0, data = 0;
    bool from_vram = false;
};

// One native line, pixel by pixel, straight from the rules.
// `line_ids` and `line_pri` take the background's colour numbers and
// priority bits, which the line keeps for its objects.
std::vector<RefPixel> reference_line(PpuFixture& f, PpuModel model, bool window_triggered,
                                     std::vector<PixelSource>* sources = nullptr,
                                     std::vector<uint8_t>* line_ids = nullptr,
                                     std::vector<uint8_t>* line_pri = nullptr) {
    const GBPpu& p = f.p();
    const bool cgb = model == PpuModel::Cgb;
    const uint8_t lcdc = p.lcdc, ly = p.ly;
    const bool win_on = (lcdc & 0x20) && p.wx <= 166 && (cgb || (lcdc & 1)) && (window_triggered || ly == p.wy);
    const bool bg_on = cgb || (lcdc & 1);
    std::vector<RefPixel> out(160);
    std::vector<uint8_t> ids(160), pri(160);
    for (int x = 0; x < 160; ++x) {
        unsigned map, col, row, fine_col, fine_row;
        if (win_on && x >= p.wx - 7) {
            unsigned w = static_cast<unsigned>(x - p.wx + 7);
            map = (lcdc & 0x40) ? 0x1C00 : 0x1800;
            col = w / 8, fine_col = w % 8, row = p.window_line / 8u, fine_row = p.window_line % 8u;
        } else if (bg_on) {
            unsigned sx = (x + p.scx) & 255, sy = (ly + p.scy) & 255;
            map = (lcdc & 0x08) ? 0x1C00 : 0x1800;
            col = sx / 8, fine_col = sx % 8, row = sy / 8, fine_row = sy % 8;
        } else {
            // Background off: colour 0 of the first palette, past BGP.
            out[x] = {0, model == PpuModel::Compat ? word_at(p.bg_palette_ram, 0) : uint16_t{0x67DC}};
            continue;
        }
        if (sources) (*sources)[x] = {map + row * 32 + col, 0, true};
        uint8_t tile = f.vram[map + row * 32 + col];
        uint8_t attr = cgb ? f.vram[0x2000 + map + row * 32 + col] : 0;
        if (attr & 0x40) fine_row = 7 - fine_row;
        unsigned addr = (lcdc & 0x10) ? tile * 16u : static_cast<unsigned>(0x1000 + int8_t(tile) * 16);
        addr += ((attr & 8) ? 0x2000 : 0) + fine_row * 2;
        if (sources) (*sources)[x].data = addr;
        unsigned bit = (attr & 0x20) ? fine_col : 7 - fine_col;
        unsigned c = ((f.vram[addr + 1] >> bit) & 1) * 2 + ((f.vram[addr] >> bit) & 1);
        unsigned s = (p.bgp >> (2 * c)) & 3;
        if (cgb) out[x] = {uint8_t(c), word_at(p.bg_palette_ram, (attr & 7) * 4 + c)};
        else if (model == PpuModel::Compat) out[x] = {uint8_t(s), word_at(p.bg_palette_ram, s)};
        else out[x] = {uint8_t(s), dmg_palette_rgb555[s]};
        ids[x] = uint8_t(c);
        pri[x] = (attr >> 7) & 1;
    }
    if (line_ids) *line_ids = ids;
    if (line_pri) *line_pri = pri;
    if (!(lcdc & 2)) return out;

    // Objects of the line, in priority order.
    const int h = (lcdc & 4) ? 16 : 8;
    std::vector<int> list;
    for (int i = 0; i < 40 && list.size() < 10; ++i) {
        int top = f.oam[i * 4] - 16;
        if (top <= ly && ly < top + h) list.push_back(i);
    }
    if (!cgb || p.opri) {
        std::stable_sort(list.begin(), list.end(), [&](int a, int b) { return f.oam[a * 4 + 1] < f.oam[b * 4 + 1]; });
    }
    for (int x = 0; x < 160; ++x) {
        for (int i : list) {
            const uint8_t* o = &f.oam[i * 4];
            int ox = o[1] - 8;
            if (x < ox || x > ox + 7) continue;
            int row = ly - (o[0] - 16);
            if (o[3] & 0x40) row = h - 1 - row;
            unsigned tile = h == 16 ? (o[2] & 0xFE) : o[2];
            unsigned addr = tile * 16 + row * 2 + ((cgb && (o[3] & 8)) ? 0x2000 : 0);
            unsigned bit = (o[3] & 0x20) ? unsigned(x - ox) : 7 - unsigned(x - ox);
            unsigned c = ((f.vram[addr + 1] >> bit) & 1) * 2 + ((f.vram[addr] >> bit) & 1);
            if (c == 0) continue;
            const bool behind = o[3] & 0x80;
            if (cgb) {
                if (!(ids[x] != 0 && (lcdc & 1) && (pri[x] || behind)))
                    out[x] = {uint8_t(c), word_at(p.obj_palette_ram, (o[3] & 7) * 4 + c)};
            } else if (!(behind && ids[x] != 0)) {
                const int pal = (o[3] >> 4) & 1;
                uint8_t reg = pal ? p.obp1 : p.obp0;
                unsigned s = (reg >> (2 * c)) & 3;
                out[x] = {uint8_t(s), model == PpuModel::Dmg ? dmg_palette_rgb555[s]
                                                             : word_at(p.obj_palette_ram, pal * 4 + s)};
            }
            break;
        }
    }
    return out;
}

class RendererMatchesReference : public ::testing::TestWithParam<PpuModel> {};

TEST_P(RendererMatchesReference, random_scenes_render_pixel_for_pixel_like_the_plain_rules) {
    const PpuModel model = GetParam();
    std::mt19937 rng(1234u + static_cast<unsigned>(model));
    auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    for (int scene = 0; scene < 300; ++scene) {
        PpuFixture f(model);
        for (auto& b : f.vram) b = byte();
        for (auto& b : f.oam) b = byte();
        // Put objects mostly on or near the line so that priorities matter.
        const uint8_t ly = byte() % 144;
        for (int i = 0; i < 40; ++i)
            if (rng() % 4) f.oam[i * 4] = static_cast<uint8_t>(ly + 16 - rng() % 16);
        for (int i = 0; i < 64; ++i) {
            f.p().bg_palette_ram[i] = byte();
            f.p().obj_palette_ram[i] = byte();
        }
        GBPpu& p = f.p();
        p.lcdc = static_cast<uint8_t>(byte() | 0x80);
        p.scx = byte();
        p.scy = byte();
        p.wx = byte() % 180;
        p.wy = rng() % 2 ? ly : byte();
        p.bgp = byte();
        p.obp0 = byte();
        p.obp1 = byte();
        p.opri = byte() & 1;
        p.window_line = byte() % 144;
        p.ly = ly;
        const bool triggered = rng() % 2;
        p.window_triggered = triggered;
        const std::vector<RefPixel> want = reference_line(f, model, triggered);
        f.render_line(ly);
        for (int x = 0; x < 160; ++x) {
            ASSERT_EQ(f.shade(x, ly), want[x].fb) << "scene " << scene << " x " << x;
            ASSERT_EQ(f.color(x, ly), want[x].color) << "scene " << scene << " x " << x;
        }
    }
}

// Random scene on line `ly` (the scene of the test above).
void random_scene(PpuFixture& f, std::mt19937& rng, uint8_t ly) {
    auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    for (auto& b : f.vram) b = byte();
    for (auto& b : f.oam) b = byte();
    for (int i = 0; i < 40; ++i)
        if (rng() % 4) f.oam[i * 4] = static_cast<uint8_t>(ly + 16 - rng() % 16);
    for (int i = 0; i < 64; ++i) {
        f.p().bg_palette_ram[i] = byte();
        f.p().obj_palette_ram[i] = byte();
    }
    GBPpu& p = f.p();
    p.lcdc = static_cast<uint8_t>(byte() | 0x80);
    p.scx = byte();
    p.scy = byte();
    p.wx = byte() % 180;
    p.wy = rng() % 2 ? ly : byte();
    p.bgp = byte();
    p.obp0 = byte();
    p.obp1 = byte();
    p.opri = byte() & 1;
    p.window_line = byte() % 144;
    p.ly = ly;
}

// A line drawn again shows what it shows now, not what it showed before:
// the same line is drawn over and over while one thing it is made of
// changes each time (a tile row byte or map entry it reads, a palette, a
// register, the tile data or a map LCDC selects, an object), sometimes
// nothing; two machines take turns on one
// line in one thread. Every drawing must match the plain rules.
void check_lines_drawn_again(PpuModel model, unsigned seed) {
    std::mt19937 rng(seed);
    auto byte = [&] { return static_cast<uint8_t>(rng() & 0xFF); };
    for (int scene = 0; scene < 40; ++scene) {
        const uint8_t ly = byte() % 144;
        PpuFixture a(model), b(model);
        random_scene(a, rng, ly);
        random_scene(b, rng, ly);
        for (int step = 0; step < 60; ++step) {
            PpuFixture& f = (step % 7 == 6) ? b : a;
            GBPpu& p = f.p();
            std::vector<PixelSource> sources(160);
            const bool triggered = p.window_triggered;
            reference_line(f, model, triggered, &sources);
            const int x = static_cast<int>(rng() % 160);
            switch (rng() % 11) {
            case 0:
                if (sources[x].from_vram) f.vram[sources[x].data + rng() % 2] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 1:
                if (sources[x].from_vram) f.vram[sources[x].map] = byte();
                break;
            case 2:
                if (sources[x].from_vram) f.vram[0x2000 + sources[x].map] = byte();
                break;
            case 3: p.bg_palette_ram[rng() % 64] = byte(); break;
            case 4: p.bgp = byte(); break;
            case 5: p.scx = static_cast<uint8_t>(p.scx + 1 + rng() % 7); break;
            case 6: p.obj_palette_ram[rng() % 64] = byte(); break;
            case 7: f.oam[(rng() % 40) * 4 + 1 + rng() % 3] = byte(); break;
            case 8: p.window_line = static_cast<uint8_t>(p.window_line + 1); break;
            case 9: {
                // Tile data area, background map, window map.
                static constexpr uint8_t kAreas[] = {0x10, 0x08, 0x40};
                p.lcdc ^= kAreas[rng() % 3];
                break;
            }
            default: break;  // nothing: drawn exactly as before
            }
            std::vector<uint8_t> want_ids, want_pri;
            const std::vector<RefPixel> want =
                reference_line(f, model, p.window_triggered, nullptr, &want_ids, &want_pri);
            f.render_line(ly);
            for (int col = 0; col < 160; ++col) {
                ASSERT_EQ(f.shade(col, ly), want[col].fb) << "scene " << scene << " step " << step << " x " << col;
                ASSERT_EQ(f.color(col, ly), want[col].color) << "scene " << scene << " step " << step << " x " << col;
                // Kept in saved states, so a line copied from the cache must leave them as drawing it would.
                ASSERT_EQ(p.line_color_ids[col + p.margin_left], want_ids[col]) << "scene " << scene << " x " << col;
                ASSERT_EQ(p.line_bg_priority[col + p.margin_left], want_pri[col]) << "scene " << scene << " x " << col;
            }
        }
    }
}

TEST_P(RendererMatchesReference, a_line_drawn_again_shows_every_change_to_what_it_is_made_of) {
    check_lines_drawn_again(GetParam(), 99u + static_cast<unsigned>(GetParam()));
}

// A line that reads the same tile rows many times over, and one tile row
// only at its right end: a change to any tile it shows is drawn.
TEST_P(RendererMatchesReference, a_line_of_repeated_tiles_drawn_again_shows_a_change_to_any_of_them) {
    const PpuModel model = GetParam();
    PpuFixture f(model);
    std::mt19937 rng(5u);
    for (unsigned at = 0; at < 0x1800; ++at) f.vram[at] = static_cast<uint8_t>(rng() & 0xFF);
    for (int col = 0; col < 20; ++col) f.vram[0x1800 + col] = static_cast<uint8_t>(col == 19 ? 2 : col % 2);
    for (int i = 0; i < 64; ++i) f.p().bg_palette_ram[i] = static_cast<uint8_t>(rng() & 0xFF);
    GBPpu& p = f.p();
    p.lcdc = 0x91;  // background from 0x8000 and map 0x9800; no window, no objects
    p.bgp = 0xE4;
    for (int tile : {2, 0, 1, 2}) {
        f.render_line(3);
        // Row 3 of the tile: two bits of each plane.
        f.vram[tile * 16 + 6] ^= 0x81;
        f.vram[tile * 16 + 7] ^= 0x18;
        const std::vector<RefPixel> want = reference_line(f, model, false);
        f.render_line(3);
        for (int x = 0; x < 160; ++x) {
            ASSERT_EQ(f.shade(x, 3), want[x].fb) << "tile " << tile << " x " << x;
            ASSERT_EQ(f.color(x, 3), want[x].color) << "tile " << tile << " x " << x;
        }
    }
}

// A line the picture unit passes in one step (its scan's objects listed and
// the line drawn at once) must leave the unit exactly as the two steps do:
// the same pixels, object list and window bookkeeping, whichever of the two
// draws the line first (and so finds it kept by the other).
TEST_P(RendererMatchesReference, a_line_passed_in_one_step_leaves_the_unit_as_the_two_steps_do) {
    const PpuModel model = GetParam();
    std::mt19937 rng(77u + static_cast<unsigned>(model));
    for (int scene = 0; scene < 200; ++scene) {
        const uint8_t ly = static_cast<uint8_t>(rng() % 144);
        PpuFixture two(model), one(model);
        random_scene(two, rng, ly);
        GBPpu& p = two.p();
        // Window lines that start here and lines that continue it.
        p.window_triggered = rng() % 2;
        p.latched_lcdc = p.lcdc;
        p.render_x = 0;
        p.win_rendered_line = 0;
        p.sprite_list_built = 0;
        p.mode = GB_PPU_MODE_DRAW;
        one.vram = two.vram;
        one.oam = two.oam;
        one.ctx.vram = one.vram.data();
        one.ctx.oam = one.oam.data();
        *one.ppu = *two.ppu;
        const uint64_t hits = gb_oam_scan_line(two.oam.data(), ly, (p.lcdc & 0x04) ? 16 : 8);
        auto in_two_steps = [&] {
            render_take_scanned_objects(two.ppu.get(), &two.ctx, hits);
            ppu_render_scanline(two.ppu.get(), &two.ctx);
        };
        auto in_one_step = [&] { render_pass_line(one.ppu.get(), &one.ctx, hits); };
        if (scene % 2) {
            in_two_steps();
            in_one_step();
        } else {
            in_one_step();
            in_two_steps();
        }
        ASSERT_EQ(std::memcmp(one.ppu.get(), two.ppu.get(), sizeof(GBPpu)), 0) << "scene " << scene;
    }
}

INSTANTIATE_TEST_SUITE_P(Models, RendererMatchesReference,
                         ::testing::Values(PpuModel::Dmg, PpuModel::Cgb, PpuModel::Compat));

}  // namespace
