// The expanded picture: the room's background from the captured tiles, the
// world map and the captured video RAM, the captured objects around the
// screen, the game's own picture pasted at the screen's place, and the
// bottom band, scaled into the picture or handed over as a layer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "game/options.h"
#include "game/view/capture.h"
#include "game/view/view.h"
#include "runtime/ppu.h"
#include "runtime/wide_view.h"

namespace view {
namespace {

struct Rect {
    int l, t, r, b;
};

// One world cell's tile source: 16 bytes of tile data and its attributes.
struct Cell {
    const uint8_t* data;  // null: no source
    uint8_t attributes;
    uint8_t reserved[7];
};
static_assert(sizeof(Cell) == 16, "a cell is 16 bytes");

Rect s_room_target{}, s_room_shown{}, s_room_from{};
uint64_t s_room_frame = 0;
uint16_t s_room_map_word = 0;
uint8_t s_room_map_bank = 0;
int s_room_snap = 1;
int s_easing = 0;
int s_shown_band = 0;
int s_ui_extra_rows = 0;

std::vector<Cell> s_cells;
std::vector<int32_t> s_overlay;
std::vector<uint32_t> s_layer;
std::vector<uint8_t> s_index;  // the screen's top 24 rows, 160 columns

// Each bit of a byte spread to one byte, most significant bit first, and
// mirrored.
struct Spread {
    uint64_t normal[256], mirrored[256];
    Spread() {
        for (int v = 0; v < 256; ++v) {
            uint64_t n = 0, m = 0;
            for (int i = 0; i < 8; ++i) {
                n |= uint64_t((v >> (7 - i)) & 1) << (8 * i);
                m |= uint64_t((v >> i) & 1) << (8 * i);
            }
            normal[v] = n;
            mirrored[v] = m;
        }
    }
};
const Spread& spread() {
    static const Spread s;
    return s;
}

template <typename T>
bool grow(std::vector<T>& v, size_t n) {
    if (v.size() >= n) return true;
    try {
        v.resize(n);
    } catch (const std::bad_alloc&) {
        v.clear();
        v.shrink_to_fit();
        return false;
    }
    return true;
}

bool lit(const uint32_t* picture) {
    if (!picture) return false;
    for (int i = 0; i < 160 * 144; ++i)
        if (picture[i] & 0xF8F8F8) return true;
    return false;
}

// The colours of one frame: 0..31 background, 32..63 objects.
void colours(const uint8_t* bg, const uint8_t* obj, uint32_t out[64]) {
    for (int i = 0; i < 32; ++i) {
        out[i] = color(bg, i / 4, i % 4);
        out[32 + i] = color(obj, i / 4, i % 4);
    }
}

int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

struct Geometry {
    int ox, oy, dx, dy;   // view origin and scroll offset
    int gx0, gy0, gw, gh; // cell grid: first world cell and size
    int col0, col1, row0, row1;      // room area
    int ccol0, ccol1, crow0, crow1;  // cell area
    bool town;
};
Geometry s_g;

const Cell* cell_at(int x, int y) {
    const int wx = x + s_g.ox + s_g.dx, wy = y + s_g.oy + s_g.dy;
    const int i = (wx >> 3) - s_g.gx0, j = (wy >> 3) - s_g.gy0;
    if (i < 0 || j < 0 || i >= s_g.gw || j >= s_g.gh) return nullptr;
    const Cell& c = s_cells[size_t(j) * size_t(s_g.gw) + size_t(i)];
    return c.data ? &c : nullptr;
}

}  // namespace

int shown_band() { return s_shown_band; }
int ui_extra_rows() { return s_ui_extra_rows; }
void snap_room() { s_room_snap = 1; }
void reset_render() {
    s_room_snap = 1;
    s_easing = 0;
}

int background_at(int x, int y) {
    if (x < s_g.ccol0 || x >= s_g.ccol1 || y < s_g.crow0 || y >= s_g.crow1) return -1;
    const Cell* c = cell_at(x, y);
    if (!c) return -1;
    const int wx = x + s_g.ox + s_g.dx, wy = y + s_g.oy + s_g.dy;
    const int row = (c->attributes & 0x40) ? 7 - (wy & 7) : (wy & 7);
    const int col = (c->attributes & 0x20) ? 7 - (wx & 7) : (wx & 7);
    const int bit = 7 - col;
    const int i = ((c->data[2 * row] >> bit) & 1) | ((c->data[2 * row + 1] >> bit) & 1) << 1;
    return i + 4 * (c->attributes & 7) + ((c->attributes & 0x80) ? 0x100 : 0);
}

int render(GBContext* ctx, uint32_t* picture, int width, const uint32_t* native) {
    const ViewFrame& f = frame();
    if (!f.ready || !ctx || !ctx->ppu || !(ctx->ppu->lcdc & 0x80) || !picture || !native || width <= 0) return 0;
    const int H = gb_custom_height;
    if (H <= 0) return 0;
    const ViewFit& fit = fit_state();
    // 1. Band rows.
    const int ws = window_strip(f);
    const bool T = town_room(f.wram) != 0;
    const bool window_on = f.lcdc & 0x20;
    int C, B;
    if (!window_on || f.window_x > 159) {
        C = 0;
        B = T ? 40 : 0;
    } else if (f.window_y < 128) {
        if (ws == 0) return 0;  // a window higher up the screen
        C = B = f.status_lines;
        if (T) C = 0, B = 40;
    } else if (T) {
        C = 0;
        B = 40;
    } else {
        C = B = f.window_y - 128 < 16 && f.window_x == 0 ? 144 - f.window_y : 0;
    }
    // 2. Band scale.
    const double r = fit.ui_rows;
    int k = 1, shown;
    bool layer = false;
    if (std::fabs(r - 1) <= 1e-6 || !gb_custom_layers) {
        k = std::max(1, std::min(int(std::floor(r + 1e-6)), width / 160));
        if (ws) k = std::max(1, std::min(k, H / ws));
        shown = ws * k;
        B *= k;
    } else {
        layer = true;
        shown = ws > 0 ? std::min(int(std::ceil(ws * r - 1e-6)), H) : 0;
        B = B > 0 ? std::min(int(std::ceil(B * r - 1e-6)), H) : 0;
    }
    shown = std::min(shown, H);
    // 3. Room.
    ViewRoom room{};
    room_at(&room, ctx, f.wram, f.camera_x, f.camera_y, C, 1);
    if (vellora_ui_fit()) {
        C -= room_under(ctx, room.left, room.right, room.bottom, room.band_rows, C);
        if (B < shown && fit.fit_rows >= 1) B = std::min(shown, std::max(B, H - fit.fit_rows));
    }
    s_shown_band = shown;
    s_ui_extra_rows = B - C;
    // 4. Room easing.
    const Rect now{room.left, room.top, room.right, room.bottom};
    const bool changed = std::abs(now.l - s_room_target.l) > 8 || std::abs(now.t - s_room_target.t) > 8 ||
                         std::abs(now.r - s_room_target.r) > 8 || std::abs(now.b - s_room_target.b) > 8;
    if (changed) s_room_target = now;
    const uint16_t key_word = room_word(f.wram);
    const uint8_t key_bank = room_bank(f.wram);
    if (!s_room_snap && s_room_map_word == key_word && s_room_map_bank == key_bank && lit(native)) {
        if (changed) {
            s_room_from = s_room_shown;
            s_room_frame = ctx->frame_count;
            s_easing = 1;
        }
    } else {
        s_easing = 0;
    }
    s_room_map_word = key_word;
    s_room_map_bank = key_bank;
    s_room_snap = 0;
    Rect sr = now;
    const uint64_t t = ctx->frame_count - s_room_frame;
    if (s_easing && t < 16) {
        const double u = double(t) / 16, s = u * u * (3 - 2 * u);
        auto ease = [s](int from, int to) { return from + int(std::lround((to - from) * s)); };
        sr = Rect{ease(s_room_from.l, now.l), ease(s_room_from.t, now.t), ease(s_room_from.r, now.r),
                  ease(s_room_from.b, now.b)};
        // Never hide the part of the game's screen that lies in the room.
        const int sl = std::max(f.camera_x, now.l), st = std::max(f.camera_y, now.t);
        const int sr2 = std::min(f.camera_x + 160, now.r), sb = std::min(f.camera_y + 144, now.b);
        if (sl < sr2 && st < sb) {
            sr.l = std::min(sr.l, sl), sr.t = std::min(sr.t, st), sr.r = std::max(sr.r, sr2), sr.b = std::max(sr.b, sb);
        }
    } else {
        s_easing = 0;
    }
    s_room_shown = sr;
    // 5. Placement.
    ViewRoom placed{};
    placed.left = sr.l, placed.top = sr.t, placed.right = sr.r, placed.bottom = sr.b - C;
    int ox = 0, oy = 0;
    view_origin(placed, f.camera_x, f.camera_y, width, H - (B - C), &ox, &oy);
    const int native_left = f.camera_x - ox, native_top = f.camera_y - oy;
    const int world_top = sr.t - oy, world_floor = sr.b - C - oy;
    const int ui_top = H - shown;
    Geometry& g = s_g;
    g.ox = ox, g.oy = oy, g.dx = f.scroll_x - f.camera_x, g.dy = f.scroll_y - f.camera_y, g.town = T;
    g.col0 = clampi(sr.l - ox, 0, width), g.col1 = clampi(sr.r - ox, 0, width);
    g.row0 = clampi(world_top, 0, ui_top), g.row1 = clampi(world_floor, 0, ui_top);
    g.ccol0 = g.col0, g.ccol1 = g.col1, g.crow0 = g.row0, g.crow1 = g.row1;
    if (!T) g.ccol0 = std::max(g.ccol0, -(ox + g.dx));
    g.crow0 = std::max(g.crow0, -(oy + g.dy));
    // 6. Tile sources.
    g.gx0 = (ox + g.dx) >> 3, g.gy0 = (oy + g.dy) >> 3;
    g.gw = width / 8 + 2, g.gh = H / 8 + 2;
    const size_t cells = size_t(g.gw) * size_t(g.gh);
    if (!grow(s_cells, cells) || !grow(s_overlay, cells) || !grow(s_index, size_t(160 * 24))) return 0;
    std::fill(s_overlay.begin(), s_overlay.begin() + ptrdiff_t(cells), -1);
    const TileList& tiles = bg_visible();
    for (uint32_t i = 0; i < tiles.count; ++i) {
        const int ci = tiles.records[i].column - g.gx0, cj = tiles.records[i].row - g.gy0;
        if (ci >= 0 && cj >= 0 && ci < g.gw && cj < g.gh) s_overlay[size_t(cj) * size_t(g.gw) + size_t(ci)] = int32_t(i);
    }
    const bool unsigned_tiles = f.lcdc & 0x10;
    auto vram_tile = [&](uint8_t tile, uint8_t attr) {
        const int base = unsigned_tiles ? tile * 16 : (int8_t(tile) + 256) * 16;
        return f.vram + base + ((attr & 0x08) ? 0x2000 : 0);
    };
    for (int j = 0; j < g.gh; ++j) {
        for (int i = 0; i < g.gw; ++i) {
            Cell& c = s_cells[size_t(j) * size_t(g.gw) + size_t(i)];
            c.data = nullptr;
            const int wx = (g.gx0 + i) * 8, wy = (g.gy0 + j) * 8;
            if (room.has_mask) {
                if (wx < 0 || wy < 0 || wx >= 8192 || (wy >> 8) >= 32) continue;
                if (!(room.sector_mask[wy >> 8] & (1u << (wx >> 8)))) continue;
            }
            uint8_t tile = 0, attr = 0;
            if (!world_tile(ctx, wx, wy, &tile, &attr)) continue;
            const int32_t rec = s_overlay[size_t(j) * size_t(g.gw) + size_t(i)];
            if (rec >= 0) {
                const ViewTile& vt = tiles.records[rec];
                c.attributes = vt.attributes;
                if (vt.rom_offset && uint64_t(vt.rom_offset) + 16 <= ctx->rom_size)
                    c.data = ctx->rom + vt.rom_offset;
                else
                    c.data = vram_tile(vt.tile, vt.attributes);
            } else {
                c.attributes = attr;
                c.data = vram_tile(tile, attr);
            }
        }
    }
    uint32_t end[64], line0[64];
    colours(f.bg_palette, f.obj_palette, end);
    colours(f.line0_bg_palette, f.line0_obj_palette, line0);
    // 7. Background, eight pixels at a time.
    const Spread& sp = spread();
    for (int y = 0; y < H; ++y) {
        uint32_t* row = picture + size_t(y) * size_t(width);
        if (y < g.crow0 || y >= g.crow1) {
            std::fill(row, row + width, 0xFF000000u);
            continue;
        }
        std::fill(row, row + g.ccol0, 0xFF000000u);
        std::fill(row + std::max(g.ccol1, g.ccol0), row + width, 0xFF000000u);
        const int wy = y + oy + g.dy;
        const int j = (wy >> 3) - g.gy0;
        if (j < 0 || j >= g.gh) {
            std::fill(row + g.ccol0, row + std::max(g.ccol1, g.ccol0), 0xFF000000u);
            continue;
        }
        // One row of cells: each gives up to eight pixels from one lookup of
        // its two bitplane bytes.
        const Cell* cells_row = s_cells.data() + size_t(j) * size_t(g.gw);
        const int line_down = wy & 7;
        int wx = g.ccol0 + ox + g.dx;
        for (int x = g.ccol0; x < g.ccol1;) {
            const int sub = wx & 7;
            const int run = std::min(8 - sub, g.ccol1 - x);
            const int i = (wx >> 3) - g.gx0;
            const Cell* c = i >= 0 && i < g.gw ? &cells_row[i] : nullptr;
            if (!c || !c->data) {
                std::fill(row + x, row + x + run, 0xFF000000u);
            } else {
                const int line = (c->attributes & 0x40) ? 7 - line_down : line_down;
                const uint64_t* table = (c->attributes & 0x20) ? sp.mirrored : sp.normal;
                const uint64_t idx = (table[c->data[2 * line]] | table[c->data[2 * line + 1]] << 1) >> (8 * sub);
                const uint32_t* pal = end + 4 * (c->attributes & 7);
                if (run == 8) {
                    uint32_t* out = row + x;
                    out[0] = pal[idx & 3], out[1] = pal[(idx >> 8) & 3], out[2] = pal[(idx >> 16) & 3];
                    out[3] = pal[(idx >> 24) & 3], out[4] = pal[(idx >> 32) & 3], out[5] = pal[(idx >> 40) & 3];
                    out[6] = pal[(idx >> 48) & 3], out[7] = pal[(idx >> 56) & 3];
                } else {
                    for (int p = 0; p < run; ++p) row[x + p] = pal[(idx >> (8 * p)) & 3];
                }
            }
            x += run;
            wx += run;
        }
    }
    // 8. Index map of the screen's top 24 rows.
    auto in_room = [&](int x, int y) { return x >= g.col0 && x < g.col1 && y >= g.row0 && y < g.row1; };
    for (int j = 0; j < 24; ++j)
        for (int i = 0; i < 160; ++i) {
            const int x = native_left + i, y = native_top + j;
            int v = 255;
            if (in_room(x, y)) {
                const int b = background_at(x, y);
                if (b >= 0) v = b & 0xFF;
            }
            s_index[size_t(j) * 160 + size_t(i)] = uint8_t(v);
        }
    // 9. Objects, earlier records on top.
    const SpriteList& sprites = visible();
    for (uint32_t n = sprites.count; n-- > 0;) {
        const ViewSprite& s = sprites.records[n];
        const unsigned bank = unsigned(s.bank), d = unsigned(s.descriptor);
        const int parts = rom8(ctx, bank, d + 32);
        for (int part = parts - 1; part >= 0; --part) {
            const int yo = int8_t(rom8(ctx, bank, d + 35 + 3u * part));
            const int xo = int8_t(rom8(ctx, bank, d + 36 + 3u * part));
            const uint8_t at = rom8(ctx, bank, d + 37 + 3u * part);
            const int left = (s.x - ox) + xo - 8, top = (s.y - oy) + yo - 16;
            if (left + 8 <= g.col0 || left >= g.col1 || top + 16 <= g.row0 || top >= g.row1) continue;
            const unsigned gfx = unsigned(s.graphics) + 1 + 32u * part;
            for (int j = 0; j < 16; ++j) {
                const int y = top + j;
                if (y < g.row0 || y >= g.row1) continue;
                const int src = (at & 0x40) ? 15 - j : j;
                const uint8_t lo = rom8(ctx, bank, gfx + 2u * src), hi = rom8(ctx, bank, gfx + 2u * src + 1);
                for (int i = 0; i < 8; ++i) {
                    const int x = left + i;
                    if (x < g.col0 || x >= g.col1) continue;
                    const int bit = (at & 0x20) ? i : 7 - i;
                    const int index = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
                    if (!index) continue;
                    const int bg = background_at(x, y);
                    if (bg >= 0 && (bg & 3) && ((at & 0x80) || (bg & 0x100))) continue;
                    const int colour = 32 + (at & 7) * 4 + index;
                    picture[size_t(y) * size_t(width) + size_t(x)] = end[colour];
                    const int mi = x - native_left, mj = y - native_top;
                    if (mi >= 0 && mi < 160 && mj >= 0 && mj < 24) s_index[size_t(mj) * 160 + size_t(mi)] = uint8_t(colour);
                }
            }
        }
    }
    // 10. The game's own screen, its top rows in this frame's colours.
    for (int j = 0; j <= 143 - ws; ++j) {
        const int y = native_top + j;
        if (y < g.row0 || y >= g.row1) continue;
        for (int i = 0; i < 160; ++i) {
            const int x = native_left + i;
            if (x < g.col0 || x >= g.col1) continue;
            uint32_t p = native[j * 160 + i];
            if (j < 24) {
                const uint8_t v = s_index[size_t(j) * 160 + size_t(i)];
                if (v < 64 && p == line0[v]) p = end[v];
            }
            picture[size_t(y) * size_t(width) + size_t(x)] = p;
        }
    }
    // 11. The band.
    uint32_t fill = 0xFF000000u;
    if (ws > 0) {
        // Majority vote: a candidate, then its count.
        uint32_t candidate = 0;
        int votes = 0;
        const uint32_t* band = native + (144 - ws) * 160;
        for (int i = 0; i < ws * 160; ++i) {
            if (votes == 0) candidate = band[i], votes = 1;
            else votes += band[i] == candidate ? 1 : -1;
        }
        int count = 0;
        for (int i = 0; i < ws * 160; ++i) count += band[i] == candidate;
        if (2 * count > ws * 160) fill = candidate;
    }
    for (int y = ui_top; y < H; ++y) std::fill(picture + size_t(y) * size_t(width), picture + size_t(y + 1) * size_t(width), fill);
    if (ws > 0) {
        const uint32_t* band = native + (144 - ws) * 160;
        if (!layer) {
            const int x0 = (width - 160 * k) / 2;
            for (int y = 0; y < shown; ++y) {
                uint32_t* row = picture + size_t(ui_top + y) * size_t(width);
                const uint32_t* src = band + (y / k) * 160;
                for (int m = 0; m < 160 * k; ++m) {
                    const int x = x0 + m;
                    if (x >= 0 && x < width) row[x] = src[m / k];
                }
            }
        } else {
            if (!grow(s_layer, size_t(160 * 144))) return 0;
            std::memcpy(s_layer.data(), band, sizeof(uint32_t) * size_t(ws) * 160);
            gb_custom_set_layer(s_layer.data(), 160, ws, fit.ui_screen_scale);
        }
    }
    // 12.
    return 1;
}

void shown_room(int out[4]) {
    out[0] = s_room_shown.l, out[1] = s_room_shown.t, out[2] = s_room_shown.r, out[3] = s_room_shown.b;
}

size_t render_buffer_bytes() {
    return s_cells.capacity() * sizeof(Cell) + s_overlay.capacity() * sizeof(int32_t) +
           s_layer.capacity() * sizeof(uint32_t) + s_index.capacity();
}

}  // namespace view
