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
#include "runtime/custom_frame.h"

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

namespace {

// How the bottom band (the game's window strip) sits in our picture.
struct Band {
    int strip = 0;        // the window's rows at the bottom of the game's screen
    int covered = 0;      // rows at the room's bottom that the band hides
    int rows = 0;         // rows of our picture the band takes from the room
    int scale = 1;        // whole-number scale when drawn into the picture
    int shown = 0;        // rows of our picture the band fills
    bool layer = false;   // handed over as a layer instead of drawn
};

// Where the game's own screen lands in our picture, and where the band starts.
struct Placement {
    int native_left, native_top, ui_top;
};

// The rows the band takes: none without the window, the status lines when
// the window is the band, 40 in a town. False when the window stands higher
// up the screen: then it is no band and the view is not drawn.
bool band_rows(const ViewFrame& f, bool town, Band* band) {
    const bool window_on = f.lcdc & 0x20;
    if (!window_on || f.window_x > 159) {
        band->covered = 0;
        band->rows = town ? 40 : 0;
    } else if (f.window_y < 128) {
        if (band->strip == 0) return false;
        band->covered = band->rows = f.status_lines;
        if (town) band->covered = 0, band->rows = 40;
    } else if (town) {
        band->covered = 0;
        band->rows = 40;
    } else {
        band->covered = band->rows = f.window_y - 128 < 16 && f.window_x == 0 ? 144 - f.window_y : 0;
    }
    return true;
}

// A whole-number scale keeps the band in the picture; any other scale hands
// it over as a layer the front-end scales itself.
void band_scale(const GBContext* ctx, Band* band, double ui_rows, int width, int height) {
    const int strip = band->strip;
    if (std::fabs(ui_rows - 1) <= 1e-6 || !ctx->custom.layers) {
        band->scale = std::max(1, std::min(int(std::floor(ui_rows + 1e-6)), width / 160));
        if (strip) band->scale = std::max(1, std::min(band->scale, height / strip));
        band->shown = strip * band->scale;
        band->rows *= band->scale;
    } else {
        band->layer = true;
        band->shown = strip > 0 ? std::min(int(std::ceil(strip * ui_rows - 1e-6)), height) : 0;
        band->rows = band->rows > 0 ? std::min(int(std::ceil(band->rows * ui_rows - 1e-6)), height) : 0;
    }
    band->shown = std::min(band->shown, height);
}

ViewRoom find_room(GBContext* ctx, const ViewFrame& f, const ViewFit& fit, int height, Band* band) {
    ViewRoom room{};
    room_at(&room, ctx, f.wram, f.camera_x, f.camera_y, band->covered, 1);
    if (vellora_ui_fit()) {
        band->covered -= room_under(ctx, room.left, room.right, room.bottom, room.band_rows, band->covered);
        if (band->rows < band->shown && fit.fit_rows >= 1)
            band->rows = std::min(band->shown, std::max(band->rows, height - fit.fit_rows));
    }
    s_shown_band = band->shown;
    s_ui_extra_rows = band->rows - band->covered;
    return room;
}

// The room's edges glide for 16 frames when the room grows or shrinks on the
// same map; a new map, a dark screen or a snap shows the new room at once.
Rect ease_room(const GBContext* ctx, const ViewFrame& f, const ViewRoom& room, const uint32_t* native) {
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
    Rect shown = now;
    const uint64_t t = ctx->frame_count - s_room_frame;
    if (s_easing && t < 16) {
        const double u = double(t) / 16, s = u * u * (3 - 2 * u);
        auto ease = [s](int from, int to) { return from + int(std::lround((to - from) * s)); };
        shown = Rect{ease(s_room_from.l, now.l), ease(s_room_from.t, now.t), ease(s_room_from.r, now.r),
                     ease(s_room_from.b, now.b)};
        // Never hide the part of the game's screen that lies in the room.
        const int sl = std::max(f.camera_x, now.l), st = std::max(f.camera_y, now.t);
        const int sr = std::min(f.camera_x + 160, now.r), sb = std::min(f.camera_y + 144, now.b);
        if (sl < sr && st < sb) {
            shown.l = std::min(shown.l, sl), shown.t = std::min(shown.t, st);
            shown.r = std::max(shown.r, sr), shown.b = std::max(shown.b, sb);
        }
    } else {
        s_easing = 0;
    }
    s_room_shown = shown;
    return shown;
}

// Fixes the view's origin and the room and cell areas in s_g.
Placement place_room(const ViewFrame& f, const Rect& shown, const Band& band, bool town, int width, int height) {
    ViewRoom placed{};
    placed.left = shown.l, placed.top = shown.t, placed.right = shown.r, placed.bottom = shown.b - band.covered;
    int ox = 0, oy = 0;
    view_origin(placed, f.camera_x, f.camera_y, width, height - (band.rows - band.covered), &ox, &oy);
    const Placement at{f.camera_x - ox, f.camera_y - oy, height - band.shown};
    const int world_top = shown.t - oy, world_floor = shown.b - band.covered - oy;
    Geometry& g = s_g;
    g.ox = ox, g.oy = oy, g.dx = f.scroll_x - f.camera_x, g.dy = f.scroll_y - f.camera_y, g.town = town;
    g.col0 = clampi(shown.l - ox, 0, width), g.col1 = clampi(shown.r - ox, 0, width);
    g.row0 = clampi(world_top, 0, at.ui_top), g.row1 = clampi(world_floor, 0, at.ui_top);
    g.ccol0 = g.col0, g.ccol1 = g.col1, g.crow0 = g.row0, g.crow1 = g.row1;
    if (!town) g.ccol0 = std::max(g.ccol0, -(ox + g.dx));
    g.crow0 = std::max(g.crow0, -(oy + g.dy));
    return at;
}

// Each cell's tile: the captured tile where the game drew one there (from
// the cartridge when its source is known), else the world map's tile in the
// captured video RAM. False when the buffers cannot grow.
bool gather_tiles(GBContext* ctx, const ViewFrame& f, const ViewRoom& room, int width, int height) {
    Geometry& g = s_g;
    g.gx0 = (g.ox + g.dx) >> 3, g.gy0 = (g.oy + g.dy) >> 3;
    g.gw = width / 8 + 2, g.gh = height / 8 + 2;
    const size_t cells = size_t(g.gw) * size_t(g.gh);
    if (!grow(s_cells, cells) || !grow(s_overlay, cells) || !grow(s_index, size_t(160 * 24))) return false;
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
    return true;
}

// The background, eight pixels at a time; black outside the cell area.
void draw_background(uint32_t* picture, int width, int height, const uint32_t palette[64]) {
    const Geometry& g = s_g;
    const Spread& sp = spread();
    for (int y = 0; y < height; ++y) {
        uint32_t* row = picture + size_t(y) * size_t(width);
        if (y < g.crow0 || y >= g.crow1) {
            std::fill(row, row + width, 0xFF000000u);
            continue;
        }
        std::fill(row, row + g.ccol0, 0xFF000000u);
        std::fill(row + std::max(g.ccol1, g.ccol0), row + width, 0xFF000000u);
        const int wy = y + g.oy + g.dy;
        const int j = (wy >> 3) - g.gy0;
        if (j < 0 || j >= g.gh) {
            std::fill(row + g.ccol0, row + std::max(g.ccol1, g.ccol0), 0xFF000000u);
            continue;
        }
        // One row of cells: each gives up to eight pixels from one lookup of
        // its two bitplane bytes.
        const Cell* cells_row = s_cells.data() + size_t(j) * size_t(g.gw);
        const int line_down = wy & 7;
        int wx = g.ccol0 + g.ox + g.dx;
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
                const uint32_t* pal = palette + 4 * (c->attributes & 7);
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
}

// The colour index under each pixel of the screen's top 24 rows: the game
// changes palettes below line 0, and these rows are repainted in the frame's
// final colours when the game's screen is pasted.
void index_top_rows(const Placement& at) {
    const Geometry& g = s_g;
    auto in_room = [&](int x, int y) { return x >= g.col0 && x < g.col1 && y >= g.row0 && y < g.row1; };
    for (int j = 0; j < 24; ++j)
        for (int i = 0; i < 160; ++i) {
            const int x = at.native_left + i, y = at.native_top + j;
            int v = 255;
            if (in_room(x, y)) {
                const int b = background_at(x, y);
                if (b >= 0) v = b & 0xFF;
            }
            s_index[size_t(j) * 160 + size_t(i)] = uint8_t(v);
        }
}

// The captured objects, earlier records on top, behind the background where
// their or the tile's priority says so.
void draw_objects(GBContext* ctx, uint32_t* picture, int width, const uint32_t palette[64], const Placement& at) {
    const Geometry& g = s_g;
    const SpriteList& sprites = visible();
    for (uint32_t n = sprites.count; n-- > 0;) {
        const ViewSprite& s = sprites.records[n];
        const unsigned bank = unsigned(s.bank), d = unsigned(s.descriptor);
        const int parts = rom8_window(ctx, bank, d + 32);
        for (int part = parts - 1; part >= 0; --part) {
            const int yo = int8_t(rom8_window(ctx, bank, d + 35 + 3u * part));
            const int xo = int8_t(rom8_window(ctx, bank, d + 36 + 3u * part));
            const uint8_t attr = rom8_window(ctx, bank, d + 37 + 3u * part);
            const int left = (s.x - g.ox) + xo - 8, top = (s.y - g.oy) + yo - 16;
            if (left + 8 <= g.col0 || left >= g.col1 || top + 16 <= g.row0 || top >= g.row1) continue;
            const unsigned gfx = unsigned(s.graphics) + 1 + 32u * part;
            for (int j = 0; j < 16; ++j) {
                const int y = top + j;
                if (y < g.row0 || y >= g.row1) continue;
                const int src = (attr & 0x40) ? 15 - j : j;
                const uint8_t lo = rom8_window(ctx, bank, gfx + 2u * src), hi = rom8_window(ctx, bank, gfx + 2u * src + 1);
                for (int i = 0; i < 8; ++i) {
                    const int x = left + i;
                    if (x < g.col0 || x >= g.col1) continue;
                    const int bit = (attr & 0x20) ? i : 7 - i;
                    const int index = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
                    if (!index) continue;
                    const int bg = background_at(x, y);
                    if (bg >= 0 && (bg & 3) && ((attr & 0x80) || (bg & 0x100))) continue;
                    const int colour = 32 + (attr & 7) * 4 + index;
                    picture[size_t(y) * size_t(width) + size_t(x)] = palette[colour];
                    const int mi = x - at.native_left, mj = y - at.native_top;
                    if (mi >= 0 && mi < 160 && mj >= 0 && mj < 24) s_index[size_t(mj) * 160 + size_t(mi)] = uint8_t(colour);
                }
            }
        }
    }
}

// The game's own screen above its band, its top rows in this frame's colours.
void paste_screen(uint32_t* picture, int width, const uint32_t* native, int strip, const uint32_t line0[64],
                  const uint32_t palette[64], const Placement& at) {
    const Geometry& g = s_g;
    for (int j = 0; j <= 143 - strip; ++j) {
        const int y = at.native_top + j;
        if (y < g.row0 || y >= g.row1) continue;
        for (int i = 0; i < 160; ++i) {
            const int x = at.native_left + i;
            if (x < g.col0 || x >= g.col1) continue;
            uint32_t p = native[j * 160 + i];
            if (j < 24) {
                const uint8_t v = s_index[size_t(j) * 160 + size_t(i)];
                if (v < 64 && p == line0[v]) p = palette[v];
            }
            picture[size_t(y) * size_t(width) + size_t(x)] = p;
        }
    }
}

// The band's most common colour when more than half its pixels have it,
// else black: it fills the rows the scaled band leaves free.
uint32_t band_fill(const uint32_t* band, int strip) {
    if (strip <= 0) return 0xFF000000u;
    // Majority vote: a candidate, then its count.
    uint32_t candidate = 0;
    int votes = 0;
    for (int i = 0; i < strip * 160; ++i) {
        if (votes == 0) candidate = band[i], votes = 1;
        else votes += band[i] == candidate ? 1 : -1;
    }
    int count = 0;
    for (int i = 0; i < strip * 160; ++i) count += band[i] == candidate;
    return 2 * count > strip * 160 ? candidate : 0xFF000000u;
}

// The band at the bottom, scaled into the picture or handed over as a layer.
// False when the layer's buffer cannot grow.
bool draw_band(GBContext* ctx, uint32_t* picture, int width, int height, const uint32_t* native, const Band& band, int ui_top,
               double screen_scale) {
    const uint32_t* strip = native + (144 - band.strip) * 160;
    const uint32_t fill = band_fill(strip, band.strip);
    for (int y = ui_top; y < height; ++y)
        std::fill(picture + size_t(y) * size_t(width), picture + size_t(y + 1) * size_t(width), fill);
    if (band.strip <= 0) return true;
    if (!band.layer) {
        const int k = band.scale;
        const int x0 = (width - 160 * k) / 2;
        for (int y = 0; y < band.shown; ++y) {
            uint32_t* row = picture + size_t(ui_top + y) * size_t(width);
            const uint32_t* src = strip + (y / k) * 160;
            for (int m = 0; m < 160 * k; ++m) {
                const int x = x0 + m;
                if (x >= 0 && x < width) row[x] = src[m / k];
            }
        }
        return true;
    }
    if (!grow(s_layer, size_t(160 * 144))) return false;
    std::memcpy(s_layer.data(), strip, sizeof(uint32_t) * size_t(band.strip) * 160);
    gb_custom_set_layer(ctx, s_layer.data(), 160, band.strip, screen_scale);
    return true;
}

}  // namespace

int render(GBContext* ctx, uint32_t* picture, int width, const uint32_t* native) {
    const ViewFrame& f = frame();
    if (!f.ready || !ctx || !ctx->ppu || !(ctx->ppu->lcdc & 0x80) || !picture || !native || width <= 0) return 0;
    const int height = ctx->custom.height;
    if (height <= 0) return 0;
    const ViewFit& fit = fit_state();
    const bool town = town_room(f.wram) != 0;
    Band band;
    band.strip = window_strip(f);
    if (!band_rows(f, town, &band)) return 0;
    band_scale(ctx, &band, fit.ui_rows, width, height);
    const ViewRoom room = find_room(ctx, f, fit, height, &band);
    const Rect shown = ease_room(ctx, f, room, native);
    const Placement at = place_room(f, shown, band, town, width, height);
    if (!gather_tiles(ctx, f, room, width, height)) return 0;
    uint32_t palette[64], line0[64];
    colours(f.bg_palette, f.obj_palette, palette);
    colours(f.line0_bg_palette, f.line0_obj_palette, line0);
    draw_background(picture, width, height, palette);
    index_top_rows(at);
    draw_objects(ctx, picture, width, palette, at);
    paste_screen(picture, width, native, band.strip, line0, palette, at);
    return draw_band(ctx, picture, width, height, native, band, at.ui_top, fit.ui_screen_scale) ? 1 : 0;
}

void shown_room(int out[4]) {
    out[0] = s_room_shown.l, out[1] = s_room_shown.t, out[2] = s_room_shown.r, out[3] = s_room_shown.b;
}

size_t render_buffer_bytes() {
    return s_cells.capacity() * sizeof(Cell) + s_overlay.capacity() * sizeof(int32_t) +
           s_layer.capacity() * sizeof(uint32_t) + s_index.capacity();
}

}  // namespace view
