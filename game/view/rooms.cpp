// The world around the camera, read from the game's own data: the tile at
// any world position through the world map in ROM, and the room's bounds
// from the game's limits, a few fixed rectangles, and regions of connected
// sectors found with a fill and trimmed of uniform edges.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "game/view/view.h"
#include "runtime/ppu.h"

namespace view {
namespace {

// Little-endian read of a guest address from a work RAM image that starts at 0xC000. There is no
// bounds check, so the address must be at least 0xC000 and its second byte must still lie inside
// the image.
uint16_t word_of(const uint8_t* wram, uint16_t address) {
    return uint16_t(wram[address - 0xC000] | wram[address - 0xC000 + 1] << 8);
}

// Fixed rooms of two maps whose sectors do not tell the rooms apart.
struct Picture {
    // Matched against the high byte and bank that room_at reads from work RAM, joined as `hi << 8
    // | bank`: 0x4F51 is high byte 0x4F in bank 0x51.
    uint16_t key;
    // World pixels, right and bottom exclusive. One key may have several rectangles; room_at joins
    // those the view overlaps.
    int32_t left, top, right, bottom;
};
constexpr Picture kPictures[] = {
    {0x4F51, 0, 0, 3584, 512},     {0x4F51, 0, 512, 256, 1024}, {0x7359, 4096, 0, 4256, 472},
    {0x7359, 3616, 0, 3808, 8192}, {0x7359, 3872, 0, 4064, 8192},
};

// Regions of one map: the region of each sector and each region's box.
struct MapPictures {
    // The added 1 lets a zeroed slot count as empty even though 0 is a possible map key.
    int32_t key;  // map key + 1, 0 = empty
    // Indexed row * 32 + column. 0 marks a sector with no valid entry; real regions start at 1.
    uint8_t regions[32 * 32];
    // Left, top, right, bottom in world pixels, indexed by region id and stored after trimming.
    // Box 0 is unused.
    int32_t boxes[256][4];
};
MapPictures s_map_pictures[2];
// The slot the next miss overwrites. It alternates between 0 and 1 and a hit leaves it alone, so
// the slot built longer ago goes first, however recently it was used.
int s_map_pictures_next = 0;

constexpr int kNone = -1;

bool in_image(const GBContext* ctx, unsigned bank, unsigned address) {
    return ctx && ctx->rom && address < 0x8000 && rom_offset(bank, address) < ctx->rom_size;
}

// The sector entry (high byte, bank) of map `hi`:`bank` at sector (c, r).
void sector_entry(const GBContext* ctx, unsigned hi, unsigned bank, int c, int r, int* b0, int* b1) {
    // The map is a table of 32 rows of 32 two-byte entries, so a row takes 64 bytes. With hi 0x4F,
    // sector (3, 2) sits at 0x4F00 + 128 + 6 = 0x4F86.
    const unsigned e = (hi << 8) + 64u * unsigned(r) + 2u * unsigned(c);
    *b0 = rom8(ctx, bank, e);
    *b1 = rom8(ctx, bank, e + 1);
}

bool valid_sector(const GBContext* ctx, unsigned hi, unsigned bank, int c, int r) {
    const unsigned e = (hi << 8) + 64u * unsigned(r) + 2u * unsigned(c);
    // The limit is 0x7FFE because the entry's second byte at e + 1 must also fall inside the
    // switchable bank window.
    if (e < 0x4000 || e > 0x7FFE || !in_image(ctx, bank, e + 1)) return false;
    int b0, b1;
    sector_entry(ctx, hi, bank, c, r, &b0, &b1);
    // A sector counts as present only if its data address lies in 0x40xx to 0x7Fxx and its bank
    // starts inside the ROM. The fill in build_entry relies on this to separate rooms.
    return b0 >= 0x40 && b0 <= 0x7F && uint64_t(b1) * 0x4000 < ctx->rom_size;
}

// The metatile entry word at world (x, y) of a map, 0xFFFF when unreadable.
int metatile_entry(const GBContext* ctx, unsigned hi, unsigned bank, int x, int y) {
    if (x < 0 || x > 8191 || y < 0 || y > 8191) return 0xFFFF;
    const unsigned e = (hi << 8) + 64u * unsigned(y >> 8) + 2u * unsigned(x >> 8);
    if (e < 0x4000 || e > 0x7FFF) return 0xFFFF;
    const unsigned b0 = rom8(ctx, bank, e), sbank = rom8(ctx, bank, e + 1);
    // A sector is 16 by 16 metatiles of 16 pixels, two bytes each, 32 bytes per row. At x = 300, y
    // = 40 the sector is (1, 0) and the metatile (2, 2), so the offset is 4 + 64 = 68.
    const unsigned s = (b0 << 8) + ((unsigned(x) >> 3) & 0x1E) + ((2u * unsigned(y)) & 0x1E0);
    if (s < 0x4000 || s > 0x7FFE || !in_image(ctx, sbank, s + 1)) return 0xFFFF;
    return rom8(ctx, sbank, s) | rom8(ctx, sbank, s + 1) << 8;
}

// Flood-fills the valid sectors into numbered regions, then shrinks each region's box. The
// trimming reads `regions` through uniform_line, so it can start only when the fill is complete.
void build_entry(const GBContext* ctx, MapPictures& m, unsigned hi, unsigned bank, int key) {
    std::memset(&m, 0, sizeof m);
    m.key = key + 1;
    bool valid[32 * 32];
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 32; ++c) valid[r * 32 + c] = valid_sector(ctx, hi, bank, c, r);
    // Sectors are marked as they are pushed, so the stack never holds one
    // twice and 1,024 pairs always suffice.
    uint8_t stack[1024][2];
    int next_id = 1;
    for (int r = 0; r < 32; ++r) {
        for (int c = 0; c < 32; ++c) {
            if (!valid[r * 32 + c] || m.regions[r * 32 + c]) continue;
            // Diagonal neighbours join, so a 32 by 32 grid holds at most 16 * 16 = 256 separate
            // regions. Ids must fit a byte with 0 reserved, so a 256th region shares id 255.
            const int id = std::min(next_id, 255);
            // A region that shares id 255 must not restart the box; the fill below then widens the
            // existing one to cover both.
            if (next_id <= 255) {
                m.boxes[id][0] = c * 256;
                m.boxes[id][1] = r * 256;
                m.boxes[id][2] = c * 256 + 256;
                m.boxes[id][3] = r * 256 + 256;
            }
            ++next_id;
            int32_t* box = m.boxes[id];
            int top = 0;
            m.regions[r * 32 + c] = uint8_t(id);
            stack[top][0] = uint8_t(c);
            stack[top][1] = uint8_t(r);
            ++top;
            while (top > 0) {
                --top;
                const int sc = stack[top][0], sr = stack[top][1];
                box[0] = std::min(box[0], sc * 256);
                box[1] = std::min(box[1], sr * 256);
                box[2] = std::max(box[2], sc * 256 + 256);
                box[3] = std::max(box[3], sr * 256 + 256);
                for (int dr = -1; dr <= 1; ++dr) {
                    for (int dc = -1; dc <= 1; ++dc) {
                        const int nc = sc + dc, nr = sr + dr;
                        if (nc < 0 || nc > 31 || nr < 0 || nr > 31) continue;
                        // Marked sectors are skipped, which also rules out the centre cell (dr =
                        // dc = 0) and makes the fill end.
                        if (!valid[nr * 32 + nc] || m.regions[nr * 32 + nc]) continue;
                        m.regions[nr * 32 + nc] = uint8_t(id);
                        stack[top][0] = uint8_t(nc);
                        stack[top][1] = uint8_t(nr);
                        ++top;
                    }
                }
            }
        }
    }
    // Trim: each edge moves inward while its 16-pixel line repeats the
    // first metatile seen on that edge.
    const int regions = std::min(next_id - 1, 255);
    // The order matters: right and left go first, so the bottom and top lines are tested only
    // across the narrowed width. `first` is cleared before each edge because every edge has its
    // own filler metatile. The test against 16 keeps each box at least one metatile wide and high.
    for (int id = 1; id <= regions; ++id) {
        int32_t* b = m.boxes[id];
        int first = kNone;
        while (b[2] - b[0] > 16 && uniform_line(ctx, m.regions, hi, bank, id, b[2] - 16, b[1], 0, 16, (b[3] - b[1]) / 16, &first))
            b[2] -= 16;
        first = kNone;
        while (b[2] - b[0] > 16 && uniform_line(ctx, m.regions, hi, bank, id, b[0], b[1], 0, 16, (b[3] - b[1]) / 16, &first))
            b[0] += 16;
        first = kNone;
        while (b[3] - b[1] > 16 && uniform_line(ctx, m.regions, hi, bank, id, b[0], b[3] - 16, 16, 0, (b[2] - b[0]) / 16, &first))
            b[3] -= 16;
        first = kNone;
        while (b[3] - b[1] > 16 && uniform_line(ctx, m.regions, hi, bank, id, b[0], b[1], 16, 0, (b[2] - b[0]) / 16, &first))
            b[1] += 16;
    }
}

// Returns the cached regions of a map, building them on a miss. The reference points into a static
// slot that later misses can overwrite, so use it before asking for other maps. The key does not
// identify the ROM, hence reset_room_cache.
const MapPictures& entry_for(const GBContext* ctx, unsigned hi, unsigned bank) {
    const int key = int(hi << 8 | bank);
    for (const MapPictures& m : s_map_pictures)
        if (m.key == key + 1) return m;
    MapPictures& m = s_map_pictures[s_map_pictures_next];
    s_map_pictures_next ^= 1;
    build_entry(ctx, m, hi, bank, key);
    return m;
}

}  // namespace

uint32_t color(const uint8_t* palettes, int palette, int index) {
    // Both masks keep the offset within the 64 bytes: palette 7, index 3 gives 62, and the high
    // byte is at 63.
    const int at = 2 * ((palette & 7) * 4 + (index & 3));
    const unsigned v = unsigned(palettes[at] | palettes[at + 1] << 8);
    // Red is in the low five bits. Each channel is scaled so that 31 becomes exactly 255; 16
    // becomes 4080 / 31 = 131.
    const unsigned r = (v & 31) * 255 / 31, g = ((v >> 5) & 31) * 255 / 31, b = ((v >> 10) & 31) * 255 / 31;
    return 0xFF000000u | r << 16 | g << 8 | b;
}

int uniform_line(const GBContext* ctx, const uint8_t* regions, unsigned hi, unsigned bank, int region, int x, int y,
                 int dx, int dy, int count, int* first) {
    for (int i = 0; i < count; ++i, x += dx, y += dy) {
        // Points outside the world or in another region are skipped, not counted as differences,
        // so a line that meets no sector of the region returns 1. An unreadable entry still takes
        // part, as the value 0xFFFF.
        if (x < 0 || x > 8191 || y < 0 || y > 8191) continue;
        if (regions[(y >> 8) * 32 + (x >> 8)] != region) continue;
        const int word = metatile_entry(ctx, hi, bank, x, y);
        if (*first == kNone)
            *first = word;
        else if (word != *first)
            return 0;
    }
    return 1;
}

int world_tile(GBContext* ctx, int x, int y, uint8_t* tile, uint8_t* attributes) {
    const ViewFrame& f = frame();
    // The town repeats every 640 pixels. The second modulo brings negative positions into range:
    // -10 becomes 630.
    if (town_room(f.wram)) x = ((x % 640) + 640) % 640;
    if (x < 0 || x > 8191 || y < 0 || y > 8191) return 0;
    // Map key and work RAM come from the captured frame, not from the live machine, so results
    // belong to the last capture.
    const unsigned hi = f.wram[0x09F9], bank = f.wram[0x09FA];
    const unsigned e = (hi << 8) + 64u * unsigned(y >> 8) + 2u * unsigned(x >> 8);
    if (e < 0x4000 || e > 0x7FFF) return 0;
    const unsigned b0 = rom8(ctx, bank, e), sbank = rom8(ctx, bank, e + 1);
    const unsigned s = (b0 << 8) + ((unsigned(x) >> 3) & 0x1E) + ((2u * unsigned(y)) & 0x1E0);
    if (s < 0x4000 || s > 0x7FFE || !in_image(ctx, sbank, s + 1)) return 0;
    const unsigned m0 = rom8(ctx, sbank, s), m1 = rom8(ctx, sbank, s + 1);
    // The entry packs a 16-byte-aligned address and a bank offset: bytes 0x53, 0x62 mean address
    // 0x6250 and bank 3 plus the base held in HRAM at 0xFFDF.
    const unsigned m = (m1 << 8) | (m0 & 0xF0);
    const unsigned mbank = (m0 & 0x0F) + f.hram[0xFFDF - 0xFF80];
    if (m < 0x4000 || m > 0x7FF0 || !ctx || uint64_t(mbank) * 0x4000 >= ctx->rom_size) return 0;
    // A metatile is four tile numbers, left to right then top to bottom, followed by their four
    // attributes, hence the + 4 below. The lower right quarter is index 1 + 2 = 3.
    const unsigned at = m + ((unsigned(x) >> 3) & 1) + 2 * ((unsigned(y) >> 3) & 1);
    if (tile) *tile = rom8(ctx, mbank, at);
    if (attributes) *attributes = rom8(ctx, mbank, at + 4);
    return 1;
}

void room_at(ViewRoom* room, GBContext* ctx, const uint8_t* wram, int cx, int cy, int covered, int want_mask) {
    if (!room) return;
    *room = ViewRoom{};
    if (!wram) return;
    // The game's limits bound the camera's top-left corner; adding the 160 by 144 screen turns the
    // far ones into exclusive room edges. A maximum camera x of 96 means a right edge of 256.
    const int L0 = word_of(wram, 0xC9DB), R0 = word_of(wram, 0xC9DD) + 160;
    const int T0 = word_of(wram, 0xC9DF), B0 = word_of(wram, 0xC9E1) + 144;
    const unsigned hi = wram[0x09F9], bank = wram[0x09FA];
    const uint16_t key = uint16_t(hi << 8 | bank);
    // Rows hidden by the band do not count as seen, so a room visible only behind it is not
    // selected.
    const int view_bottom = cy + 144 - covered;
    bool have = false;
    int l = 0, t = 0, r = 0, b = 0;
    // Fixed rectangles first.
    for (const Picture& p : kPictures) {
        // Half-open overlap test: a rectangle that merely touches the view's edge is not taken.
        if (p.key != key || !(p.left < cx + 160 && cx < p.right && p.top < view_bottom && cy < p.bottom)) continue;
        if (!have) {
            l = p.left, t = p.top, r = p.right, b = p.bottom;
        } else {
            l = std::min(l, p.left), t = std::min(t, p.top), r = std::max(r, p.right), b = std::max(b, p.bottom);
        }
        have = true;
    }
    // Else the regions of the map's sectors under the camera.
    if (!have && hi >= 0x40 && hi <= 0x7F && ctx && ctx->rom) {
        const MapPictures& m = entry_for(ctx, hi, bank);
        bool wanted[256] = {};
        // The last visible column is cx + 159, so cx = 200 covers sectors 0 and 1 (359 >> 8). The
        // clamps keep the indices inside the region table when the camera leaves the world.
        const int c0 = std::clamp(cx >> 8, 0, 31), c1 = std::clamp((cx + 159) >> 8, 0, 31);
        const int r0 = std::clamp(cy >> 8, 0, 31), r1 = std::clamp((view_bottom - 1) >> 8, 0, 31);
        for (int sr = r0; sr <= r1; ++sr) {
            for (int sc = c0; sc <= c1; ++sc) {
                const int id = m.regions[sr * 32 + sc];
                // Each region is merged once, even if the view touches several of its sectors.
                if (!id || wanted[id]) continue;
                wanted[id] = true;
                const int32_t* box = m.boxes[id];
                if (!have) {
                    l = box[0], t = box[1], r = box[2], b = box[3];
                } else {
                    l = std::min(l, box[0]), t = std::min(t, box[1]), r = std::max(r, box[2]), b = std::max(b, box[3]);
                }
                have = true;
            }
        }
        if (have && (want_mask & 1)) {
            room->has_mask = 1;
            // One word per sector row, one bit per column. The whole of each wanted region is
            // marked, including sectors outside the view.
            for (int i = 0; i < 32 * 32; ++i)
                if (m.regions[i] && wanted[m.regions[i]]) room->sector_mask[i / 32] |= 1u << (i % 32);
        }
    }
    if (!have) {
        // Neither: the game's own camera limits.
        *room = ViewRoom{};
        // No picture tells where the room ends under the band, so all covered rows are reported as
        // band rows.
        room->left = L0, room->top = T0, room->right = R0, room->bottom = B0;
        room->band_rows = covered;
    } else {
        // Inside the game's limits, and never short of the camera.
        const int l2 = std::max(std::min(std::max(l, L0), cx), L0);
        const int r2 = std::min(std::max(std::min(r, R0), cx + 160), R0);
        int t2 = T0, b2 = B0;
        bool limits = l2 >= r2;
        if (!limits) {
            t2 = std::max(std::min(std::max(t, T0), cy), T0);
            // The room may extend below its own floor by the band's height, so the floor can still
            // be shown above the band.
            b2 = std::min(std::max(std::min(b + covered, B0), cy + 144), B0);
            limits = b2 <= t2;
        }
        // The clamped box came out empty, so the game's limits replace it. The mask is dropped
        // too, since it would describe regions that no longer match the rectangle.
        if (limits) {
            room->has_mask = 0;
            std::memset(room->sector_mask, 0, sizeof room->sector_mask);
            room->left = L0, room->top = T0, room->right = R0, room->bottom = B0;
        } else {
            room->left = l2, room->top = t2, room->right = r2, room->bottom = b2;
        }
        // Counts the room's own rows that lie behind the band. With covered = 16 and b = 512, a
        // bottom of 512 gives 16, while a bottom of 528 gives 0.
        room->band_rows = std::clamp(b - (room->bottom - covered), 0, covered);
    }
    // The travelling town wraps around: as wide as the world.
    if (town_room(wram)) {
        *room = ViewRoom{};
        // Reaches 8192 pixels beyond both sides of the 160-pixel screen (8352 = 8192 + 160). This
        // comes last because it overrides whatever was chosen above, mask and band rows included.
        room->left = cx - 8192, room->top = T0, room->right = cx + 8352, room->bottom = T0 + 116;
    }
}

void reset_room_cache() {
    std::memset(s_map_pictures, 0, sizeof s_map_pictures);
    s_map_pictures_next = 0;
}

void live_room(ViewRoom* room, GBContext* ctx) {
    if (!room) return;
    if (!ctx || !ctx->wram) {
        *room = ViewRoom{};
        return;
    }
    const int cx = ctx->hram[0xFFE1 - 0xFF80] | ctx->hram[0xFFE2 - 0xFF80] << 8;
    const int cy = ctx->hram[0xFFE3 - 0xFF80] | ctx->hram[0xFFE4 - 0xFF80] << 8;
    int covered = 0;
    if (ctx->ppu) {
        const GBPpu* p = ctx->ppu;
        // Only an enabled window (LCDC bit 5) that starts at the screen's left edge and fills 1 to
        // 16 bottom rows counts as a band; WY 128 gives 16.
        if ((p->lcdc & 0x20) && p->wy >= 128 && p->wy <= 143 && p->wx == 7) covered = 144 - p->wy;
    }
    room_at(room, ctx, ctx->wram, cx, cy, covered, 0);
}

void view_origin(const ViewRoom& room, int camera_x, int camera_y, int view_width, int view_height, int* x, int* y) {
    auto axis = [](int lo, int hi, int camera, int size, int screen) {
        // A room smaller than the view is centred: a 160-pixel room in a 256-pixel view starts at
        // -96 / 2 = -48.
        if (hi - size < lo) return lo + ((hi - size) - lo) / 2;
        // Otherwise the extra size is split evenly around the screen, then held inside the room:
        // camera 100 with a 256-pixel view gives 100 - 48 = 52.
        return std::clamp(camera - (size - screen) / 2, lo, hi - size);
    };
    if (x) *x = axis(room.left, room.right, camera_x, view_width, 160);
    if (y) *y = axis(room.top, room.bottom, camera_y, view_height, 144);
}

// Samples one pixel row of the world, at `bottom - covered_rows`, and returns `band_rows` as soon
// as two colours differ, or 0 if the row is a single colour. It depends on a captured frame for
// palettes, tiles and map.
int room_under(GBContext* ctx, int left, int right, int bottom, int band_rows, int covered_rows) {
    if (band_rows == 0) return 0;
    const ViewFrame& f = frame();
    const int y = bottom - covered_rows;
    uint32_t colours[32];
    for (int i = 0; i < 32; ++i) colours[i] = color(f.bg_palette, i / 4, i % 4);
    bool have = false;
    uint32_t reference = 0;
    // Starts on a tile boundary at or before `left`, also for negative positions: -3 becomes -8.
    // The pixels this adds are skipped below.
    for (int tx = left & ~7; tx < right; tx += 8) {
        uint8_t tile = 0, attr = 0;
        const bool readable = world_tile(ctx, tx, y, &tile, &attr);
        uint8_t lo = 0, hi = 0;
        if (readable) {
            const int row = (attr & 0x40) ? 7 - (y & 7) : (y & 7);
            // With LCDC bit 4 clear, tile numbers are signed around 0x1000 in video RAM: tile 0 is
            // at 0x1000 and tile 0x80 at 0x800.
            const int base = (f.lcdc & 0x10) ? tile * 16 : (int8_t(tile) + 256) * 16;
            // Attribute bit 3 selects the second 8 KiB video RAM bank, stored directly after the
            // first.
            const int at = base + ((attr & 0x08) ? 0x2000 : 0) + row * 2;
            lo = f.vram[at];
            hi = f.vram[at + 1];
        }
        for (int px = 0; px < 8; ++px) {
            const int x = tx + px;
            if (x < left || x >= right) continue;
            // Unreadable tiles count as opaque black, so they match a black row but differ from
            // any other colour.
            uint32_t c = 0xFF000000u;
            if (readable) {
                const int bit = (attr & 0x20) ? px : 7 - px;
                const int index = ((lo >> bit) & 1) | ((hi >> bit) & 1) << 1;
                c = colours[(attr & 7) * 4 + index];
            }
            if (!have) {
                reference = c;
                have = true;
            } else if (c != reference) {
                return band_rows;
            }
        }
    }
    return 0;
}

}  // namespace view
