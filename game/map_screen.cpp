/*
 * Builds a map of the world and six further pages from tables in the game's ROM, remembers which
 * cells the player has seen, and draws it with two zoom levels. The layout is scanned once, on
 * first need, into lists of areas and markers shared by the calls below. Exploration lives apart
 * from it, one bit per grid cell, in a record of the context that is copied to and from cartridge
 * RAM with the save file. The frame call sets bits under the camera and drawing reads them. A
 * layout hash in the record's header makes a record of another layout start blank.
 */
#include "game/map_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "game/hud.h"
#include "game/layer.h"
#include "game/memory.h"
#include "game/options.h"
#include "host/host_files.h"

namespace {

// ---- Fixed tables ----

struct AreaDef {
    // Where the area's definition code sits in ROM. The loader reads the map, object and size
    // operands at fixed offsets from this address.
    uint16_t bank, address;
    uint8_t page;  // 0 the world, 1-6 labyrinths
    // Measured on the page, in cells of 256 pixels. The area's own pixel coordinates may start
    // elsewhere, and page_pos converts between the two.
    int16_t cx, cy;  // world cell of the area's first cell
    uint8_t kind;  // its colour
    uint8_t flags;
};
// A kWhole area gets the full 32 x 32 grid without reading a box. kAlias and kTown areas get a box
// but no cells: they serve to locate the heroine, who is then shown on another area's cells or at
// a wagon stop.
constexpr uint8_t kWhole = 1, kAlias = 2, kTown = 4;

// Order matters: explored bits are handed out in table order and each loaded entry is mixed into
// the layout hash. An edit that changes the hash or the bit total makes existing records fail
// their header check, and they start blank.
constexpr AreaDef s_area_defs[45] = {
    {0x15, 0x4406, 0, 0, 0, 0, 0},       {0x23, 0x4765, 0, 17, 1, 1, 0},     {0x18, 0x403C, 0, 33, 2, 9, 0},
    {0x0B, 0x4041, 0, 34, 1, 2, 0},      {0x19, 0x44C1, 0, 49, 1, 3, 0},     {0x0C, 0x5468, 0, 68, 2, 9, 0},
    {0x21, 0x43D5, 0, 69, 2, 4, 0},      {0x18, 0x46AB, 0, 85, 4, 9, 0},     {0x21, 0x57C4, 0, 86, 3, 5, 0},
    {0x23, 0x477D, 0, 100, 3, 1, 0},     {0x0B, 0x6333, 0, 114, 4, 6, 0},    {0x19, 0x4509, 0, 128, 2, 3, 0},
    {0x19, 0x4521, 0, 142, 1, 3, 0},     {0x11, 0x405B, 0, 155, -3, 7, 0},   {0x23, 0x4795, 0, 171, 1, 1, 0},
    {0x18, 0x571A, 0, 170, 4, 9, 0},     {0x21, 0x612D, 0, 177, 2, 6, 0},    {0x18, 0x4BBF, 0, 195, 4, 9, 0},
    {0x15, 0x441E, 0, 196, 2, 0, 0},     {0x19, 0x44D9, 0, 60, 5, 3, 0},     {0x19, 0x44F1, 0, 56, 3, 3, 0},
    {0x21, 0x43ED, 0, 87, 5, 4, 0},      {0x11, 0x5D0D, 0, 29, 3, 8, 0},     {0x11, 0x5D25, 0, 21, 3, 8, 0},
    {0x11, 0x5D3D, 0, 192, 5, 8, 0},     {0x11, 0x5D55, 0, 54, 3, 8, 0},     {0x11, 0x5D6D, 0, 68, 5, 8, 0},
    {0x11, 0x5D85, 0, 51, 5, 8, 0},      {0x11, 0x5D9D, 0, 84, 5, 8, 0},     {0x11, 0x5DB5, 0, 116, 6, 8, 0},
    {0x11, 0x5DCD, 0, 148, 3, 8, 0},     {0x11, 0x5DE5, 0, 87, 8, 8, 0},     {0x11, 0x5DFD, 0, 58, 5, 8, 0},
    {0x09, 0x401F, 1, 0, 0, 10, kWhole}, {0x1E, 0x401F, 2, 0, 0, 10, kWhole}, {0x22, 0x401F, 3, 0, 0, 10, kWhole},
    {0x26, 0x401F, 4, 0, 0, 10, kWhole}, {0x16, 0x40AB, 5, 0, 0, 10, kWhole}, {0x1D, 0x402E, 6, 0, 0, 10, 0},
    {0x18, 0x5C3D, 0, 33, 2, 9, kAlias}, {0x18, 0x5FEA, 0, 85, 4, 9, kAlias}, {0x18, 0x638B, 0, 195, 4, 9, kAlias},
    {0x18, 0x6AD5, 0, 170, 4, 9, kAlias}, {0x18, 0x51A1, 0, 0, 0, 9, kTown},  {0x18, 0x6738, 0, 0, 0, 9, kTown},
};

// The code every area definition starts with.
constexpr uint8_t s_area_code[6] = {0xCD, 0x40, 0x05, 0x20, 0x79, 0x03};

// Indexed by AreaDef::kind, so a new kind needs an entry here.
constexpr uint32_t s_kind_color[11] = {0xFFF8F0A0, 0xFFF8C898, 0xFFF8C898, 0xFFC8F8C0, 0xFFC8F8F8, 0xFFF8A8D0,
                                       0xFFF8A8D0, 0xFFC0E0F0, 0xFFC0A0F8, 0xFFB0F0B0, 0xFFF8D0A8};

// The values index s_kind_names, s_icons and s_icon_fill, so all three must keep this order.
enum MarkerKind { kHeart, kFirefly, kSquid, kTalisman, kSave, kCave, kDoor, kEnemy };
constexpr const char* s_kind_names[8] = {"heart", "firefly", "squid", "talisman", "save", "cave", "door", "enemy"};

// Matches an object type in the room lists to a marker. With a flag table, the object's parameter
// byte plus `offset` picks a two-byte entry in bank 0x11: flag number, then mask. A squid with
// parameter 2 reads 0x6F0F + 2 * (2 + 3) = 0x6F19.
struct MarkerDef {
    uint16_t type;
    uint8_t kind;
    uint16_t flag_table;  // 0 = none
    uint8_t offset;
};
constexpr MarkerDef s_marker_defs[] = {
    {0x41A4, kHeart, 0x6EFF, 0},    {0x41A0, kFirefly, 0x6F4F, 0},  {0x4098, kSquid, 0x6F0F, 3},
    {0x4190, kTalisman, 0x6EEF, 0}, {0x4194, kTalisman, 0x6EEF, 0}, {0x4198, kTalisman, 0x6EEF, 0},
    {0x418C, kTalisman, 0x6EEF, 0}, {0x41C0, kSave, 0, 0},          {0x41DC, kCave, 0, 0},
    {0x420C, kCave, 0, 0},          {0x41F0, kCave, 0, 0},          {0x4234, kCave, 0, 0},
    {0x425C, kCave, 0, 0},          {0x41BC, kCave, 0, 0},          {0x4238, kDoor, 0, 0},
    {0x40B0, kDoor, 0, 0},          {0x4228, kDoor, 0, 0},          {0x426C, kDoor, 0, 0},
    {0x4248, kDoor, 0, 0},
};

// Object types shown as enemies. They are looked up only when s_marker_defs has no match, and they
// carry no collected flag.
constexpr uint16_t s_enemies[46] = {
    0x4064, 0x40C0, 0x40CC, 0x40D0, 0x40DC, 0x40E8, 0x4124, 0x4128, 0x4134, 0x4160, 0x41B4, 0x41C4,
    0x41C8, 0x41CC, 0x41D0, 0x41D8, 0x41E4, 0x41E8, 0x41EC, 0x41F4, 0x4208, 0x4214, 0x4218, 0x421C,
    0x422C, 0x4230, 0x4240, 0x4244, 0x4250, 0x4254, 0x4258, 0x4260, 0x4264, 0x42A4, 0x42B0, 0x42BC,
    0x42C8, 0x42DC, 0x4300, 0x431C, 0x4330, 0x4344, 0x4348, 0x434C, 0x4350, 0x435C,
};

// 7 x 7 icons: 'o' black, 'w' white, 'x' the fill colour, '.' clear.
constexpr const char* s_icons[8][7] = {
    {".oo.oo.", "oxxoxxo", "oxwxxxo", "oxxxxxo", ".oxxxo.", "..oxo..", "...o..."},
    {"...o...", ".o.x.o.", "..xwx..", "oxwwwxo", "..xwx..", ".o.x.o.", "...o..."},
    {"..ooo..", ".oxxxo.", "oxwxwxo", "oxxxxxo", "oxoxoxo", "ox.x.xo", "o..o..o"},
    {"...o...", "..oxo..", "ooxxxoo", "oxxwxxo", ".oxxxo.", "oxxoxxo", "oo...oo"},
    {"..ooo..", ".oxxxo.", "oxoxoxo", "oxxxxxo", "oxoooxo", ".oxxxo.", "..ooo.."},
    {"...o...", "..oxo..", "..oxo..", ".oxxxo.", ".oxwxo.", "oxxxxxo", "ooooooo"},
    {"...o...", "..oxo..", ".oxxxo.", "oxxwxxo", "oxxxxxo", ".oxxxo.", ".ooooo."},
    {".......", ".......", "..ooo..", "..oxo..", "..ooo..", ".......", "......."},
};
// Fill for the 'x' pixels of an uncollected marker; collected ones are drawn grey.
constexpr uint32_t s_icon_fill[8] = {0xFFF02838, 0xFFF8E040, 0xFFF08830, 0xFFE02828,
                                     0xFFB8B8C0, 0xFFF8F8F8, 0xFF9030B0, 0xFFF04040};
constexpr const char* s_wagon[7] = {".ooooo.", "oxxxxxo", "oxwxwxo", "oxxxxxo", "ooooooo", ".oo.oo.", ".oo.oo."};
struct Stop {
    int x, y;
};
// World-page pixels, indexed by stop number minus one. The first, 4352, is exactly 17 * 256, on
// the border between cell columns 16 and 17.
constexpr Stop s_stops[4] = {{4352, 640}, {45312, 1152}, {25600, 1152}, {36224, 640}};

// Screen pixels per 256-pixel cell, indexed by zoom. At 32 a screen pixel covers 8 game pixels,
// which is the grain of the collision data.
constexpr int s_cell_px[2] = {8, 32};
constexpr uint32_t kBackground = 0xF0101028;
constexpr int kFileRecords = 3072;  // cartridge RAM offset of save file 0's record

// ---- Loaded layout ----

struct Area {
    // Points into s_area_defs, which is constant, so it stays valid when areas move inside the
    // vector.
    const AreaDef* def;
    uint8_t map_high, map_bank;  // the game's map table (0xC9F9 / 0xC9FA)
    uint8_t tile_bank;           // metatile base bank
    uint8_t objects, objects_bank;  // room-object table base (high byte) and bank
    int x0, y0, x1, y1;          // box, world pixels of the area, x1 / y1 exclusive
    // col0 and row0 count cells in the area's own coordinates, not on the page. All four stay zero
    // for alias and town areas.
    int col0, row0, cols, rows;  // first cell and grid size
    std::vector<uint8_t> cells;  // 0 nothing, 1 only solid terrain, 2 open terrain
    // Cell i, counted row by row, owns bit bit0 + i, whether or not it holds terrain.
    int bit0;                    // first explored bit
};

// The position is in the area's own pixels. A zero mask means the marker can never show as
// collected.
struct Marker {
    uint8_t kind;
    int area;
    int x, y;
    uint8_t flag, mask;  // collected while WRAM 0xCB1B + flag has a bit of mask
};

// Set as soon as a load begins, so the ROM is scanned once until vellora_map_forget clears it.
bool s_loaded;
std::vector<Area> s_areas;
std::vector<Marker> s_markers;
// Total explored bits over the loaded areas. Together with s_hash it identifies the layout in a
// record's header.
int s_bits;
uint16_t s_hash;

struct View {
    // x and y are the page pixel shown at the centre of the picture. `previous` holds the last
    // button state, for finding new presses, and `counter` counts draws, for blinking.
    int open, page, zoom, x, y, previous, counter;
};
View s_view;
// -1 follows the options; 0 or 1 overrides them for whole-map display and enemies.
int s_debug_whole = -1;
// The last place the heroine was found, used while she cannot be located. An area of -1 means
// there is none.
int s_last_area = -1, s_last_x, s_last_y;

// ---- Game memory ----

uint8_t w8(GBContext* ctx, uint16_t a) { return ctx->wram[a - 0xC000]; }

// The heroine's slot, or 0 when it is not in use.
uint16_t player(GBContext* ctx) {
    // Callers lean on this check too: a nonzero result proves that the context, its ROM and its
    // WRAM exist.
    if (!ctx || !ctx->rom || !ctx->wram) return 0;
    const uint16_t p = wram0_16(ctx, 0xCA13);
    const uint8_t* b = slot_field(ctx, p, 0);
    return b && *b != 0xFF ? p : 0;
}

bool night(GBContext* ctx) { return w8(ctx, 0xC3EA) & 0x80; }

// ---- Loading ----

int collision_at(GBContext* ctx, const Area& a, int x, int y) {
    // Returns the terrain byte of the 8 x 8 tile under a pixel, or -1 where the map holds nothing
    // readable. Three lookups lead there: the 32 x 32 map gives a room, the room gives a metatile,
    // and the metatile gives four terrain bytes.
    if (x < 0 || y < 0 || x > 8191 || y > 8191) return -1;
    // Two bytes per map cell, 64 per row. Pixel (0x1234, 0x0258) lies in column 18, row 2, so its
    // entry is 2 * 64 + 18 * 2 = 164 bytes into the table.
    const unsigned entry = unsigned(a.map_high) * 256 + unsigned(y >> 8) * 64 + unsigned(x >> 8) * 2;
    const unsigned room = rom8(ctx, a.map_bank, entry), room_bank = rom8(ctx, a.map_bank, entry + 1);
    // The room's high byte must point into the switchable ROM window and its bank must exist in
    // the image; anything else counts as an unused cell.
    if (room < 0x40 || room > 0x7F || uint64_t(room_bank) * 0x4000 >= ctx->rom_size) return -1;
    // 16 metatiles a row at two bytes each. The same pixel gives index 0x53 and offset 0xA6.
    const unsigned tile = room * 256 + unsigned((y & 0xF0) | ((x >> 4) & 0x0F)) * 2;
    const unsigned h = rom8(ctx, room_bank, tile), t = rom8(ctx, room_bank, tile + 1);
    const unsigned g = t * 256 + (h & 0xF0);
    if (g < 0x4000 || g > 0x7FF0) return -1;
    // The low nibble of the first byte adds to the area's tile bank, the high nibble belongs to
    // the address. The four terrain bytes start at offset 8, ordered left to right and then down;
    // the example pixel is in the lower left, so it reads g + 10.
    return rom8(ctx, (h & 0x0F) + a.tile_bank, g + 8 + unsigned((y >> 2) & 2) + unsigned((x >> 3) & 1));
}

bool solid(int terrain) { return terrain == 2 || terrain == 0x62; }

// The cells of [a, b) that hold at least 64 of its pixels.
void sector_span(int a, int b, int* first, int* count) {
    // Overlap of the span with cell c, in pixels. A span from 496 to 656 has 16 pixels in cell 1
    // and 144 in cell 2, so cell 1 is trimmed and the result is first 2, count 1.
    auto part = [&](int c) { return std::min(b, (c + 1) * 256) - std::max(a, c * 256); };
    *count = 0;
    // For an empty span `first` is left unwritten, so callers must look at the count.
    if (b <= a) return;
    int f = a >> 8, l = (b - 1) >> 8;
    while (f <= l && part(f) < 64) ++f;
    while (l >= f && part(l) < 64) --l;
    *first = f;
    // Only the ends are trimmed; a count of zero means no cell held enough.
    if (l >= f) *count = l - f + 1;
}

// Classifies a cell from one sample per 8 x 8 tile, limited to the area's box, giving the values
// kept in Area::cells.
uint8_t scan_cell(GBContext* ctx, const Area& a, int col, int row) {
    const int cx0 = (a.col0 + col) * 256, cy0 = (a.row0 + row) * 256;
    // Rounding down keeps samples on tile corners, so a box that starts inside a tile still has
    // that tile examined.
    const int xs = std::max(a.x0, cx0) & ~7, ys = std::max(a.y0, cy0) & ~7;
    const int xe = std::min(a.x1, cx0 + 256), ye = std::min(a.y1, cy0 + 256);
    uint8_t cell = 0;
    for (int y = ys; y < ye; y += 8)
        for (int x = xs; x < xe; x += 8) {
            const int t = collision_at(ctx, a, x, y);
            if (t < 0) continue;
            // One open tile settles the cell, so the scan stops early. Unreadable tiles count
            // neither way, and a cell made up of them alone stays 0.
            if (!solid(t)) return 2;
            cell = 1;
        }
    return cell;
}

// The area's grid cell under a point, or -1.
int area_cell(const Area& a, int x, int y) {
    if (x < a.x0 || y < a.y0 || x >= a.x1 || y >= a.y1) return -1;
    const int c = (x >> 8) - a.col0, r = (y >> 8) - a.row0;
    if (c < 0 || r < 0 || c >= a.cols || r >= a.rows) return -1;
    const int i = r * a.cols + c;
    // A cell without terrain also gives -1, so markers there are dropped rather than placed on
    // blank map.
    return a.cells[size_t(i)] ? i : -1;
}

void add_marker(const Marker& m) {
    // An object can be listed by more than one room. The same kind in the same area within 23
    // pixels on both axes counts as one: x 100 and 123 merge, 100 and 124 do not.
    for (const Marker& o : s_markers)
        if (o.kind == m.kind && o.area == m.area && std::abs(o.x - m.x) <= 23 && std::abs(o.y - m.y) <= 23) return;
    try {
        s_markers.push_back(m);
    } catch (const std::bad_alloc&) {
        // A marker that cannot be kept is left out.
    }
}

// Walks the room-object table for each cell of one area and keeps the objects the map knows. Alias
// and town areas have no cells, so they yield nothing.
void find_markers(GBContext* ctx, int index) {
    const Area& a = s_areas[size_t(index)];
    for (int r = 0; r < a.rows; ++r)
        for (int c = 0; c < a.cols; ++c) {
            const int col = a.col0 + c, row = a.row0 + r;
            if (col > 31 || row > 31 || col < 0 || row < 0) continue;
            // Four bytes per room, 128 per row, two rows per 256-byte page. Row 5, column 3 is
            // found in page objects + 2 at offset 128 + 12 = 140.
            const unsigned at = (unsigned(row >> 1) + a.objects) * 256 + unsigned(row & 1) * 128 + unsigned(col) * 4;
            const unsigned list = rom16(ctx, a.objects_bank, at), bank = rom8(ctx, a.objects_bank, at + 2);
            if (list < 0x4000 || list > 0x7FFF) continue;
            // A list is a count byte followed by 17-byte entries. The cap of 64 bounds the work
            // when the pointer leads to something that is not a list.
            const int count = std::min<int>(rom8(ctx, bank, list), 64);
            for (int e = 0; e < count; ++e) {
                const unsigned entry = list + 1 + 17u * unsigned(e);
                // The type number is compared only for entries with 10 in this byte; others are
                // skipped before their type is read.
                if (rom8(ctx, bank, entry + 12) != 10) continue;
                const uint16_t type = rom16(ctx, bank, entry + 10);
                Marker m{};
                bool known = false;
                for (const MarkerDef& d : s_marker_defs)
                    if (d.type == type) {
                        m.kind = d.kind;
                        if (d.flag_table) {
                            const unsigned f = d.flag_table + 2u * (rom8(ctx, bank, entry + 13) + d.offset);
                            m.flag = rom8(ctx, 0x11, f);
                            m.mask = rom8(ctx, 0x11, f + 1);
                        }
                        known = true;
                    }
                if (!known && std::find(std::begin(s_enemies), std::end(s_enemies), type) != std::end(s_enemies)) {
                    m.kind = kEnemy;
                    known = true;
                }
                if (!known) continue;
                m.area = index;
                // The first four words are the object's left, right, top and bottom; the marker
                // goes to the middle of that box.
                m.x = (rom16(ctx, bank, entry) + rom16(ctx, bank, entry + 2)) / 2;
                m.y = (rom16(ctx, bank, entry + 4) + rom16(ctx, bank, entry + 6)) / 2;
                if (area_cell(a, m.x, m.y) >= 0) add_marker(m);
            }
        }
}

// The layout, once the game's image is there.
bool load(GBContext* ctx) {
    // A second call returns at once, even with a null context, so later code may not take success
    // as proof of a usable context.
    if (s_loaded) return true;
    if (!ctx || !ctx->rom || ctx->rom_size <= 0x1FFFFF) return false;
    s_loaded = true;
    s_areas.clear();
    s_markers.clear();
    s_bits = 0;
    s_hash = 0x5AA7;
    for (const AreaDef& d : s_area_defs) {
        bool code = true;
        // An entry whose ROM bytes do not start with the expected code is skipped. It takes no
        // bits and leaves the hash alone, so a changed ROM gets a layout of its own.
        for (unsigned i = 0; i < sizeof s_area_code; ++i) code = code && rom8(ctx, d.bank, d.address + i) == s_area_code[i];
        if (!code) continue;
        Area a{};
        a.def = &d;
        a.map_high = rom8(ctx, d.bank, d.address + 15u);
        a.map_bank = rom8(ctx, d.bank, d.address + 16u);
        a.tile_bank = rom8(ctx, d.bank, d.address + 19u);
        a.objects = rom8(ctx, d.bank, d.address + 21u);
        a.objects_bank = rom8(ctx, d.bank, d.address + 22u);
        if (d.flags & kWhole) {
            a.x1 = a.y1 = 0x2000;
            a.cols = a.rows = 32;
        } else {
            // Zero and values from 0x8000 up count as 1. With the 159 and 127 added below, the box
            // is then 160 x 128 pixels, the same window that vellora_map_frame marks as seen.
            auto size = [](unsigned v) { return v >= 0x8000 ? 1 : v == 0 ? 1 : int(v); };
            a.x0 = rom16(ctx, d.bank, d.address + 6u);
            a.y0 = rom16(ctx, d.bank, d.address + 8u);
            a.x1 = a.x0 + size(rom16(ctx, d.bank, d.address + 10u)) + 159;
            a.y1 = a.y0 + size(rom16(ctx, d.bank, d.address + 12u)) + 127;
            if (!(d.flags & (kAlias | kTown))) {
                // Town and alias areas skip this, which leaves their grid empty and lets the rest
                // of the code recognise them by it.
                sector_span(a.x0, a.x1, &a.col0, &a.cols);
                sector_span(a.y0, a.y1, &a.row0, &a.rows);
                if (!a.cols || !a.rows) continue;
            }
        }
        if (a.cols && a.rows) {
            try {
                a.cells.assign(size_t(a.cols * a.rows), 0);
            } catch (const std::bad_alloc&) {
                // Leaving before the bit count and hash are updated keeps those two in step with
                // s_areas.
                continue;
            }
            for (int r = 0; r < a.rows; ++r)
                for (int c = 0; c < a.cols; ++c) a.cells[size_t(r * a.cols + c)] = scan_cell(ctx, a, c, r);
        }
        a.bit0 = s_bits;
        s_bits += a.cols * a.rows;
        // Wraps at 16 bits. Grid sizes and page positions go in; terrain and markers do not, so a
        // change to those alone keeps existing records valid.
        s_hash = uint16_t(s_hash * 31 + a.rows + 17 * a.cols + 7 * d.page + 3 * d.cy + 5 * d.cx);
        s_areas.push_back(std::move(a));
    }
    // Runs after the areas are complete because markers store an area index and are checked
    // against its cells.
    for (int i = 0; i < int(s_areas.size()); ++i) find_markers(ctx, i);
    return true;
}

// ---- Records ----

bool header_ok(const uint8_t* r) {
    // Layout: four letters, the hash and the bit total, both low byte first, then the bits from
    // byte 8. A null record fails the test, which callers rely on.
    return r && std::memcmp(r, "SMAP", 4) == 0 && (r[4] | r[5] << 8) == s_hash && (r[6] | r[7] << 8) == s_bits;
}

// Also clears every explored bit, since the whole record is zeroed first.
void header_set(uint8_t* r) {
    std::memset(r, 0, sizeof(VelloraMapRecord));
    std::memcpy(r, "SMAP", 4);
    r[4] = uint8_t(s_hash), r[5] = uint8_t(s_hash >> 8);
    r[6] = uint8_t(s_bits), r[7] = uint8_t(s_bits >> 8);
}

uint8_t* file_area(GBContext* ctx) {
    const unsigned f = w8(ctx, 0xCD1D);
    // Save file numbers run from 0 to 2. The RAM must have room for all three records, whichever
    // one is asked for.
    if (f >= 3 || !ctx->eram || ctx->eram_size < uint64_t(kFileRecords + 3 * sizeof(VelloraMapRecord))) return nullptr;
    return ctx->eram + kFileRecords + f * sizeof(VelloraMapRecord);
}

// The extension's record, made fresh when it belongs to another layout.
uint8_t* explored_bits(GBContext* ctx) {
    // Refuses a layout with more bits than a record can hold, so set_bit and bit need no range
    // check of their own.
    if (!load(ctx) || s_bits > kMapMaxBits) return nullptr;
    uint8_t* r = vellora_map_memory(ctx);
    if (!r) return nullptr;
    // Exploration made under another layout is lost here, because its bits would mark the wrong
    // cells.
    if (!header_ok(r)) header_set(r);
    return r;
}

// Bit 13, for example, is bit 5 of byte 9.
bool bit(const uint8_t* r, int i) { return r[8 + i / 8] >> (i % 8) & 1; }
void set_bit(uint8_t* r, int i) { r[8 + i / 8] = uint8_t(r[8 + i / 8] | 1 << (i % 8)); }

// ---- The heroine ----

struct Where {
    int area, x, y;
};

// Finds the heroine from live memory and leaves `out` untouched on failure. The map table in use
// picks the candidate areas, and her position picks among them.
bool locate_now(GBContext* ctx, Where* out) {
    const uint16_t p = player(ctx);
    if (!p || !load(ctx)) return false;
    const int x = int16_t(slot_field16(ctx, p, 52)), y = int16_t(slot_field16(ctx, p, 55));
    const uint8_t high = w8(ctx, 0xC9F9), bank = w8(ctx, 0xC9FA);
    int best = -1;
    long best_size = 0;
    for (int i = 0; i < int(s_areas.size()); ++i) {
        const Area& a = s_areas[size_t(i)];
        if (a.map_high != high || a.map_bank != bank) continue;
        if (x < a.x0 || y < a.y0 || x >= a.x1 || y >= a.y1) continue;
        const long size = long(a.x1 - a.x0) * (a.y1 - a.y0);
        // Boxes may overlap within one map, so the smallest one holding her wins; on a tie the
        // earlier table entry stays.
        if (best < 0 || size < best_size) best = i, best_size = size;
    }
    if (best < 0) return false;
    Where w{best, x, y};
    const Area& a = s_areas[size_t(best)];
    // A town has no place of its own on the map, so she is shown at a wagon stop. Byte 0xCC20 is
    // taken if it is 1 to 4, then 0xCAB9, then stop 4. Town entries have zero offsets, so page_pos
    // passes these world pixels through unchanged.
    if (a.def->flags & kTown) {
        const uint8_t own = w8(ctx, 0xCC20), stop = w8(ctx, 0xCAB9);
        const int s = own >= 1 && own <= 4 ? own : stop >= 1 && stop <= 4 ? stop : 4;
        w.x = s_stops[s - 1].x;
        w.y = s_stops[s - 1].y;
    } else if (a.def->flags & kAlias) {
        // Moves her to the middle of the area with cells at the same page position, since her
        // coordinates inside an alias do not fit that area's grid. If no such area was loaded, she
        // stays where she was found.
        for (int i = 0; i < int(s_areas.size()); ++i) {
            const Area& b = s_areas[size_t(i)];
            if (b.cells.empty() || b.def->page != a.def->page || b.def->cx != a.def->cx || b.def->cy != a.def->cy)
                continue;
            w = Where{i, (b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
            break;
        }
    }
    *out = w;
    return true;
}

// Where she is, or where she was last found.
bool locate(GBContext* ctx, Where* out) {
    Where w{};
    if (locate_now(ctx, &w)) {
        // Remembered so that the map can still be opened and drawn while her slot is out of use.
        s_last_area = w.area, s_last_x = w.x, s_last_y = w.y;
    } else if (s_last_area < 0 || s_last_area >= int(s_areas.size())) {
        return false;
    }
    *out = Where{s_last_area, s_last_x, s_last_y};
    return true;
}

// An area's point on its page.
void page_pos(const Area& a, int x, int y, int* px, int* py) {
    *px = (a.def->cx - a.col0) * 256 + x;
    *py = (a.def->cy - a.row0) * 256 + y;
}

// Also switches the view to her page. The view is unchanged when she has never been found.
bool center_on_her(GBContext* ctx) {
    Where w{};
    if (!locate(ctx, &w)) return false;
    const Area& a = s_areas[size_t(w.area)];
    s_view.page = a.def->page;
    page_pos(a, w.x, w.y, &s_view.x, &s_view.y);
    return true;
}

int shown_whole() { return s_debug_whole >= 0 ? s_debug_whole : vellora_map_whole(); }

// ---- Drawing ----

struct Canvas {
    uint32_t* p;
    int w, h;
    void put(int x, int y, uint32_t c) {
        // Drawing code passes coordinates outside the picture freely; this test is what keeps the
        // writes inside it.
        if (x >= 0 && y >= 0 && x < w && y < h) p[size_t(y) * size_t(w) + size_t(x)] = c;
    }
    void fill(int x, int y, int fw, int fh, uint32_t c) {
        // Sizes below 1 draw as 1, so a thin shape does not vanish.
        for (int j = 0; j < std::max(fh, 1); ++j)
            for (int i = 0; i < std::max(fw, 1); ++i) put(x + i, y + j, c);
    }
    void icon(const char* const rows[7], int cx, int cy, uint32_t x_colour, uint32_t w_colour) {
        for (int j = 0; j < 7; ++j)
            for (int i = 0; i < 7; ++i) {
                const char c = rows[j][i];
                if (c == 'o') put(cx - 3 + i, cy - 3 + j, 0xFF000000u);
                else if (c == 'w') put(cx - 3 + i, cy - 3 + j, w_colour);
                else if (c == 'x') put(cx - 3 + i, cy - 3 + j, x_colour);
            }
    }
};

// Scales each colour channel by n / d and makes the result opaque. 0xF8 at 3 / 5 gives 248 * 3 / 5
// = 148.
uint32_t shade(uint32_t c, int n, int d) {
    uint32_t out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) out |= uint32_t(std::min(255, int(c >> s & 0xFF) * n / d)) << s;
    return out;
}

struct Screen {
    int w, h, e, x, y;
    // Page pixels to screen pixels around the view's centre. With w 160 and e 8, a point 512
    // pixels right of the centre lands at 80 + 16 = 96.
    int sx(int px) const { return w / 2 + e * (px - x) / 256; }
    int sy(int py) const { return h / 2 + e * (py - y) / 256; }
};

bool cell_shown(const uint8_t* r, const Area& a, int i, int whole) {
    // An explored bit alone is not enough: bits can be set for cells that hold no terrain, and
    // those stay undrawn.
    return a.cells[size_t(i)] && (whole || bit(r, a.bit0 + i));
}

// A page-0 area's nonzero cell at world cell (cx, cy), explored or whole.
bool shown_cell(const uint8_t* r, int cx, int cy, int whole) {
    for (const Area& a : s_areas) {
        if (a.def->page != 0 || a.cells.empty()) continue;
        const int c = cx - a.def->cx, row = cy - a.def->cy;
        if (c < 0 || row < 0 || c >= a.cols || row >= a.rows) continue;
        if (cell_shown(r, a, row * a.cols + c, whole)) return true;
    }
    return false;
}

void draw_cells(GBContext* ctx, Canvas& cv, const Screen& s, const uint8_t* r, int whole) {
    for (const Area& a : s_areas) {
        if (a.def->page != s_view.page) continue;
        const uint32_t kind = s_kind_color[a.def->kind];
        for (int row = 0; row < a.rows; ++row)
            for (int col = 0; col < a.cols; ++col) {
                const int i = row * a.cols + col;
                if (!cell_shown(r, a, i, whole)) continue;
                const int ox = s.sx((a.def->cx + col) * 256), oy = s.sy((a.def->cy + row) * 256);
                if (ox >= cv.w || oy >= cv.h || ox + s.e <= 0 || oy + s.e <= 0) continue;
                // Zoomed out, a cell is one flat block, grey when it holds only solid terrain. The
                // shaded grid edge is drawn first so that the black outline can cover it.
                if (s_view.zoom == 0) {
                    cv.fill(ox, oy, s.e, s.e, a.cells[size_t(i)] == 1 ? 0xFF707078u : kind);
                    const uint32_t edge = shade(kind, 3, 5);
                    cv.fill(ox + s.e - 1, oy, 1, s.e, edge);
                    cv.fill(ox, oy + s.e - 1, s.e, 1, edge);
                    // Looks at the layout, not at exploration, so the outline follows the area's
                    // true border and does not mark where the unexplored part begins.
                    auto empty = [&](int c, int rr) {
                        return c < 0 || rr < 0 || c >= a.cols || rr >= a.rows || !a.cells[size_t(rr * a.cols + c)];
                    };
                    if (empty(col - 1, row)) cv.fill(ox, oy, 1, s.e, 0xFF000000u);
                    if (empty(col + 1, row)) cv.fill(ox + s.e - 1, oy, 1, s.e, 0xFF000000u);
                    if (empty(col, row - 1)) cv.fill(ox, oy, s.e, 1, 0xFF000000u);
                    if (empty(col, row + 1)) cv.fill(ox, oy + s.e - 1, s.e, 1, 0xFF000000u);
                    continue;
                }
                for (int j = 0; j < 32; ++j)
                    for (int k = 0; k < 32; ++k) {
                        const int x = ox + k, y = oy + j;
                        if (x < 0 || y < 0 || x >= cv.w || y >= cv.h) continue;
                        // The collision lookup needs the area's own coordinates, while ox and oy
                        // came from the page position; mixing them would read another room.
                        const int px = (a.col0 + col) * 256 + 8 * k, py = (a.row0 + row) * 256 + 8 * j;
                        if (px < a.x0 || py < a.y0 || px >= a.x1 || py >= a.y1) continue;
                        const int t = collision_at(ctx, a, px, py);
                        if (t < 0) continue;
                        uint32_t c = 0xFF5890E0u;
                        if (t == 0) c = shade(kind, 1, 4);
                        else if (solid(t)) c = kind;
                        else if ((t >= 4 && t <= 18) || (t >= 54 && t <= 62)) c = shade(kind, 3, 4);
                        else if (t == 44 || t == 46) c = 0xFFF8F8E8u;
                        cv.put(x, y, c);
                    }
            }
    }
}

void draw_markers(GBContext* ctx, Canvas& cv, const Screen& s, const uint8_t* r, int whole) {
    // While the debug view overrides the options, enemies follow it as well.
    const bool enemies = s_debug_whole == -1 ? vellora_map_enemies() != 0 : s_debug_whole != 0;
    const bool fireflies = night(ctx) || s_debug_whole == 1;
    for (int pass = 0; pass < 2; ++pass)
        for (const Marker& m : s_markers) {
            // Enemies go in the first pass, so the other markers are drawn over them.
            if ((m.kind == kEnemy) != (pass == 0)) continue;
            if (m.kind == kEnemy && !enemies) continue;
            if (m.kind == kFirefly && !fireflies) continue;
            const Area& a = s_areas[size_t(m.area)];
            if (a.def->page != s_view.page) continue;
            const int i = area_cell(a, m.x, m.y);
            // A marker stays hidden until the cell under it is shown, so it does not give away
            // unexplored ground.
            if (i < 0 || !cell_shown(r, a, i, whole)) continue;
            int px = 0, py = 0;
            page_pos(a, m.x, m.y, &px, &py);
            const bool collected = m.mask && (w8(ctx, uint16_t(0xCB1B + m.flag)) & m.mask);
            cv.icon(s_icons[m.kind], s.sx(px), s.sy(py), collected ? 0xFF606068u : s_icon_fill[m.kind], 0xFFFFFFFFu);
        }
}

void draw_town(GBContext* ctx, Canvas& cv, const Screen& s, const uint8_t* r, int whole) {
    if (s_view.page != 0) return;
    int stop = 4;
    if (!vellora_marrowcart_stays()) {
        stop = w8(ctx, 0xCAB9);
        // An out-of-range stop draws nothing; it must not reach the s_stops lookup below.
        if (stop < 1 || stop > 4) return;
        if (w8(ctx, 0xCA9D) == 6 && !(night(ctx) && w8(ctx, 0xC3FD) == 0)) return;
    }
    const Stop& at = s_stops[stop - 1];
    // The wagon shows once ground on either side of it does. For the stop at x 4352 these are
    // columns 16 and 17.
    if (!shown_cell(r, (at.x - 129) >> 8, at.y >> 8, whole) && !shown_cell(r, (at.x + 128) >> 8, at.y >> 8, whole))
        return;
    const bool dim = !night(ctx);
    const uint32_t x = dim ? shade(0xFF78C078u, 1, 2) : 0xFF78C078u, w = dim ? shade(0xFFF8E070u, 1, 2) : 0xFFF8E070u;
    cv.icon(s_wagon, s.sx(at.x), s.sy(at.y), x, w);
}

}  // namespace

// ---- Interface ----

extern "C" {

// Resets the view and the remembered position but keeps the loaded layout; vellora_map_forget
// drops that too.
void vellora_map_init(GBContext*) {
    s_view = View{};
    s_debug_whole = -1;
    s_last_area = -1;
}

int vellora_map_is_open(void) { return s_view.open; }
int vellora_map_action(void) { return 6; }

// Returns 1 only when the map has just opened. Closing it and failing to open it both return 0.
int vellora_map_toggle(GBContext* ctx) {
    load(ctx);
    if (s_view.open) {
        s_view.open = 0;
        game_frontend().set_game_screen(0);
        return 0;
    }
    if (!vellora_map_on() || !center_on_her(ctx)) return 0;
    s_view.open = 1;
    s_view.zoom = 1;
    // Treats every button as already held, so the press that opened the map does nothing inside it
    // until it is released and pressed again.
    s_view.previous = 0xFF;
    game_frontend().set_game_screen(1);
    return 1;
}

void vellora_map_input(GBContext* ctx, int buttons) {
    if (!s_view.open) return;
    // Buttons that went down since the last call. Closing, zooming and changing page use these,
    // while scrolling uses the held state and repeats on each call.
    const int fresh = buttons & ~s_view.previous;
    s_view.previous = buttons;
    if (fresh & (0x20 | 0x80)) {
        vellora_map_toggle(ctx);
        return;
    }
    if (fresh & 0x10) s_view.zoom ^= 1;
    if (fresh & 0x40) {
        // Switches from another page to the world, at the corner of the first world area. On the
        // world page the same button returns to the heroine, whatever page she is on.
        if (s_view.page != 0) {
            for (const Area& a : s_areas)
                if (a.def->page == 0) {
                    s_view.page = 0;
                    page_pos(a, a.x0, a.y0, &s_view.x, &s_view.y);
                    break;
                }
        } else {
            center_on_her(ctx);
        }
    }
    // Both steps move the picture by two screen pixels: 16 * 32 / 256 and 64 * 8 / 256.
    const int step = s_view.zoom ? 16 : 64;
    if (buttons & 0x01) s_view.x += step;
    if (buttons & 0x02) s_view.x -= step;
    if (buttons & 0x04) s_view.y -= step;
    if (buttons & 0x08) s_view.y += step;
}

// Records what the camera shows. It uses locate_now rather than locate, because a remembered
// position would mark cells she is not seeing.
void vellora_map_frame(GBContext* ctx) {
    if (!player(ctx)) return;
    uint8_t* r = explored_bits(ctx);
    Where w{};
    if (!r || !locate_now(ctx, &w)) return;
    s_last_area = w.area, s_last_x = w.x, s_last_y = w.y;
    const Area& a = s_areas[size_t(w.area)];
    if (a.cells.empty()) return;
    // The maps differ only after an alias was swapped for its real area. The camera then means
    // nothing on this grid, so the whole area counts as explored.
    if (a.map_high != w8(ctx, 0xC9F9) || a.map_bank != w8(ctx, 0xC9FA)) {
        for (int i = 0; i < a.cols * a.rows; ++i) set_bit(r, a.bit0 + i);
        return;
    }
    const int cam_x = hram16(ctx, 0xFFE1), cam_y = hram16(ctx, 0xFFE3);
    // The visible window is 160 x 128 pixels. With cam_x 200 the columns run from 200 >> 8 = 0 to
    // 359 >> 8 = 1, so both are marked.
    for (int row = cam_y >> 8; row <= (cam_y + 127) >> 8; ++row)
        for (int col = cam_x >> 8; col <= (cam_x + 159) >> 8; ++col) {
            const int c = col - a.col0, rr = row - a.row0;
            if (c >= 0 && rr >= 0 && c < a.cols && rr < a.rows) set_bit(r, a.bit0 + rr * a.cols + c);
        }
}

// Returns 0 with the picture untouched when there is nothing to draw. Later layers cover earlier
// ones: cells, markers, wagon, heroine, clock.
int vellora_map_draw(GBContext* ctx, uint32_t* pixels, int width, int height) {
    if (!ctx || !ctx->wram || !pixels || width <= 0 || height <= 0) return 0;
    const uint8_t* r = explored_bits(ctx);
    if (!r || s_areas.empty()) return 0;
    Canvas cv{pixels, width, height};
    std::fill(pixels, pixels + size_t(width) * size_t(height), kBackground);
    const int whole = shown_whole();
    const Screen s{width, height, s_cell_px[s_view.zoom & 1], s_view.x, s_view.y};
    draw_cells(ctx, cv, s, r, whole);
    draw_markers(ctx, cv, s, r, whole);
    draw_town(ctx, cv, s, r, whole);
    Where w{};
    // The heroine's square blinks by draw count: shown for 48 draws, hidden for 16.
    if (locate(ctx, &w) && s_areas[size_t(w.area)].def->page == s_view.page && (s_view.counter & 0x30) != 0x30) {
        int px = 0, py = 0;
        page_pos(s_areas[size_t(w.area)], w.x, w.y, &px, &py);
        cv.fill(s.sx(px) - 3, s.sy(py) - 3, 7, 7, 0xFFFFFFFFu);
        cv.fill(s.sx(px) - 2, s.sy(py) - 2, 5, 5, 0xFFE040A0u);
    }
    uint32_t clock[kClockW * kClockH];
    if (vellora_clock_draw(ctx, clock, kClockW, kClockH))
        for (int y = 0; y < kClockH; ++y)
            for (int x = 0; x < kClockW; ++x)
                if (clock[y * kClockW + x] >> 24) cv.put(width - 2 - kClockW + x, 2 + y, clock[y * kClockW + x]);
    ++s_view.counter;
    return 1;
}

int vellora_map_clock(GBContext* ctx, int* night, int* seconds, int* frozen) {
    if (!ctx || !ctx->wram) return 0;
    // The low 15 bits count up to 0x8000 and the top bit is night. What remains is divided by four
    // and then turned into seconds, rounding up both times: a count of 0 gives 8192 frames and 138
    // seconds.
    const unsigned progress = unsigned(ctx->wram[0x03E9] | ctx->wram[0x03EA] << 8);
    // Four frames a step, 59.7275 frames a second.
    const long frames = long(0x8003u - (progress & 0x7FFFu)) >> 2;
    *night = progress >> 15 & 1;
    *seconds = int((frames * 10000 + 597274) / 597275);
    *frozen = ctx->wram[0x03D5] != 0;
    return 1;
}

// Counts only cells with terrain, so bits set over empty cells do not inflate the explored total.
// Any output may be null.
void vellora_map_counts(GBContext* ctx, int* areas, int* cells, int* explored, int* markers) {
    load(ctx);
    const uint8_t* r = ctx ? explored_bits(ctx) : nullptr;
    int n = 0, e = 0;
    for (const Area& a : s_areas)
        for (int i = 0; i < a.cols * a.rows; ++i)
            if (a.cells[size_t(i)]) {
                ++n;
                if (r && bit(r, a.bit0 + i)) ++e;
            }
    if (areas) *areas = int(s_areas.size());
    if (cells) *cells = n;
    if (explored) *explored = e;
    if (markers) *markers = int(s_markers.size());
}

void vellora_map_debug_view(GBContext* ctx, int zoom, int page, int x, int y, int whole) {
    load(ctx);
    // Negative hands whole-map display and enemies back to the options. The call sets up the view
    // without opening the map.
    s_debug_whole = whole < 0 ? -1 : whole ? 1 : 0;
    s_view.zoom = zoom ? 1 : 0;
    if (page < 0) {
        center_on_her(ctx);
    } else {
        s_view.page = page;
        s_view.x = x;
        s_view.y = y;
    }
}

// Writes the layout as JSON. In the cell string '.' is empty, r solid and o open, with a capital
// once explored. It returns 1 only if closing the stream succeeds.
int vellora_map_describe(GBContext* ctx, const char* path) {
    if (!path || !*path) return 0;
    load(ctx);
    // A FIFO or a folder at the path is refused, not waited on.
    FILE* f = host_open_write_stream(path);
    if (!f) return 0;
    const uint8_t* r = ctx ? explored_bits(ctx) : nullptr;
    std::fputs("{\"areas\":[", f);
    for (size_t n = 0; n < s_areas.size(); ++n) {
        const Area& a = s_areas[n];
        std::string cells;
        for (int i = 0; i < a.cols * a.rows; ++i) {
            const bool seen = r && bit(r, a.bit0 + i);
            const uint8_t c = a.cells[size_t(i)];
            cells += c == 0 ? '.' : c == 1 ? (seen ? 'R' : 'r') : (seen ? 'O' : 'o');
        }
        std::fprintf(f,
                     "%s\n{\"room\":\"%02X:%04X\",\"page\":%d,\"cx\":%d,\"cy\":%d,\"w\":%d,\"h\":%d,\"alias\":%d,"
                     "\"map\":\"%02X%02X\",\"box\":[%d,%d,%d,%d],\"sx0\":%d,\"sy0\":%d,\"cells\":\"%s\"}",
                     n ? "," : "", unsigned(a.def->bank), unsigned(a.def->address), a.def->page, a.def->cx, a.def->cy,
                     a.cols, a.rows, a.def->flags & kAlias ? 1 : 0, unsigned(a.map_high), unsigned(a.map_bank), a.x0,
                     a.y0, a.x1, a.y1, a.col0, a.row0, cells.c_str());
    }
    std::fputs("],\"markers\":[", f);
    for (size_t n = 0; n < s_markers.size(); ++n) {
        const Marker& m = s_markers[n];
        const bool collected = ctx && ctx->wram && m.mask && (w8(ctx, uint16_t(0xCB1B + m.flag)) & m.mask);
        std::fprintf(f, "%s\n{\"kind\":\"%s\",\"area\":%d,\"x\":%d,\"y\":%d,\"flag\":[%d,%d],\"collected\":%d}",
                     n ? "," : "", s_kind_names[m.kind], m.area, m.x, m.y, m.flag, m.mask, collected ? 1 : 0);
    }
    std::fputs("]}\n", f);
    return host_close_write_stream(f) ? 1 : 0;
}

// The record belongs to the context's slot extension; callers must not free it. The result is null
// when there is no extension.
uint8_t* vellora_map_memory(GBContext* ctx) {
    VelloraSlotExtension* e = slot_extension(ctx);
    return e ? e->map_record : nullptr;
}

void vellora_map_file_saved(GBContext* ctx) {
    if (!ctx || !load(ctx)) return;
    const uint8_t* r = vellora_map_memory(ctx);
    uint8_t* file = file_area(ctx);
    // A record that does not match the layout is not copied, so it cannot replace a good one in
    // cartridge RAM.
    if (!file || !header_ok(r)) return;
    std::memcpy(file, r, sizeof(VelloraMapRecord));
    ctx->eram_dirty = 1;
}

void vellora_map_file_loaded(GBContext* ctx, int keep) {
    if (!ctx) return;
    // Done before anything can fail, so a position from the previous file is not shown in the new
    // one.
    s_last_area = -1;
    if (!load(ctx)) return;
    uint8_t* r = vellora_map_memory(ctx);
    if (!r) return;
    const uint8_t* file = file_area(ctx);
    // Without `keep`, or when the file's record is absent or from another layout, exploration
    // starts blank.
    if (keep && header_ok(file))
        std::memcpy(r, file, sizeof(VelloraMapRecord));
    else
        header_set(r);
}

void vellora_map_file_erased(GBContext* ctx) {
    if (!ctx) return;
    uint8_t* file = file_area(ctx);
    if (!file) return;
    // Zeroing removes the letters at the front, so the record fails its header check when the file
    // is next loaded.
    std::memset(file, 0, sizeof(VelloraMapRecord));
    ctx->eram_dirty = 1;
}

void vellora_map_state_file_loaded(GBContext* ctx) {
    s_last_area = -1;
    if (!ctx || !load(ctx)) return;
    uint8_t* r = vellora_map_memory(ctx);
    const uint8_t* file = file_area(ctx);
    // The record that came with the state wins if it is valid. The cartridge copy only fills in
    // for one that is not, and if neither is valid explored_bits makes a blank one later.
    if (r && !header_ok(r) && header_ok(file)) std::memcpy(r, file, sizeof(VelloraMapRecord));
}

// Replaces an immediate operand of the game's code. With the option on, it sets the stop to 4, the
// one draw_town assumes in that case, and returns 0xFF; otherwise the game's own value passes
// through.
uint8_t vellora_map_marrowcart_roll(GBContext* ctx, uint8_t immediate) {
    if (!ctx || !ctx->wram || !vellora_marrowcart_stays()) return immediate;
    ctx->wram[0xCAB9 - 0xC000] = 4;
    return 0xFF;
}

}  // extern "C"

// The next call that needs the layout scans the ROM again. Explored records are not touched.
void vellora_map_forget(void) {
    s_loaded = false;
    s_areas.clear();
    s_markers.clear();
    s_bits = 0;
    s_hash = 0;
    s_view = View{};
    s_debug_whole = -1;
    s_last_area = -1;
}

// `area` is an index into the loaded areas, not into s_area_defs, since entries that failed to
// load leave no gap.
int vellora_map_collision(GBContext* ctx, int area, int x, int y) {
    if (!load(ctx) || area < 0 || area >= int(s_areas.size())) return -1;
    return collision_at(ctx, s_areas[size_t(area)], x, y);
}
