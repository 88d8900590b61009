// The scanline renderer: background, window and objects of the current line,
// drawn left to right in the segments the picture unit's catch-up asks for,
// plus the wide view's margin columns at the end of the line.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/game_interface.h"
#include "runtime/oam_scan.h"
#include "runtime/ppu.h"
#include "runtime/trace.h"
#include "runtime/wide_view.h"

namespace {

enum Model { kDmg, kCompat, kCgb };

inline Model model_of(const GBContext* ctx) {
    if (!ctx || ctx->config.model != 1) return kDmg;
    return ctx->config.cgb_compatibility_mode ? kCompat : kCgb;
}

inline uint16_t palette_word(const uint8_t* ram, unsigned color_index) {
    return static_cast<uint16_t>(ram[color_index * 2] | (ram[color_index * 2 + 1] << 8));
}

inline unsigned load16(const uint8_t* at) {
    uint16_t w;
    std::memcpy(&w, at, 2);
    return w;
}

// The tile row of one background or window tile, fetched once per tile.
struct TileRow {
    uint8_t lo, hi, attr;
};

inline TileRow fetch_tile_row(const uint8_t* vram, uint8_t tile, uint8_t attr, unsigned fine_row, bool unsigned_data) {
    if (!vram) return {0xFF, 0xFF, attr};
    if (attr & 0x40) fine_row = 7 - fine_row;
    unsigned base = unsigned_data ? tile * 16u : static_cast<unsigned>(0x1000 + static_cast<int8_t>(tile) * 16);
    const uint8_t* bank = vram + ((attr & 0x08) ? 0x2000 : 0);
    return {bank[base + fine_row * 2], bank[base + fine_row * 2 + 1], attr};
}

inline unsigned tile_bit(const TileRow& r, unsigned fine_col) {
    unsigned bit = (r.attr & 0x20) ? fine_col : 7 - fine_col;
    return (((r.hi >> bit) & 1u) << 1) | ((r.lo >> bit) & 1u);
}

constexpr std::array<uint8_t, 256> make_bit_reverse() {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b)
            if (i & (1u << b)) r |= 0x80u >> b;
        t[i] = static_cast<uint8_t>(r);
    }
    return t;
}
constexpr std::array<uint8_t, 256> kBitReverse = make_bit_reverse();

constexpr std::array<uint8_t, 256> make_identity() {
    std::array<uint8_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) t[i] = static_cast<uint8_t>(i);
    return t;
}
// A row byte as it is, and mirrored for horizontal flip.
constexpr std::array<uint8_t, 256> kFlip[2] = {make_identity(), make_bit_reverse()};

// A bit-plane byte spread to one byte per pixel, leftmost pixel (bit 7) in
// the lowest byte: spread[lo] | spread[hi] << 1 holds a tile row's eight
// colour numbers.
constexpr std::array<uint64_t, 256> make_spread() {
    std::array<uint64_t, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        uint64_t v = 0;
        for (unsigned px = 0; px < 8; ++px)
            if (i & (0x80u >> px)) v |= uint64_t{1} << (px * 8);
        t[i] = v;
    }
    return t;
}
constexpr std::array<uint64_t, 256> kSpread = make_spread();
static_assert(std::endian::native == std::endian::little, "kSpread is read back byte by byte");

// What one background segment reads once: LCDC and the palettes as they
// stand when the segment starts.
struct BgSetup {
    Model model;
    bool cgb;
    bool bg_drawn;
    bool win_enabled;
    bool unsigned_data;
    uint8_t ly;
    unsigned bg_map, win_map;
    const uint8_t* vram;
    uint8_t shade[4];    // by colour number through BGP (native columns)
    uint16_t color[4];   // outside CGB mode: the colour of each colour number
    unsigned plane0[4];  // 0xFF where shade[c] has bit 0 set, else 0
    unsigned plane1[4];  // the same for bit 1
    uint16_t blank;      // outside CGB mode with LCDC bit 0 clear: colour 0 of the first palette
};

// Fills `s` in place (a plan holds it): in CGB mode the colour fields are
// left alone, nothing reads them there.
[[gnu::always_inline]] inline void bg_setup(const GBPpu* p, const GBContext* ctx, BgSetup& s) {
    const uint8_t lcdc = p->lcdc;
    s.model = model_of(ctx);
    s.cgb = s.model == kCgb;
    s.bg_drawn = s.cgb || (lcdc & 0x01);
    s.win_enabled = (lcdc & 0x20) && p->wx <= 166 && (s.cgb || (lcdc & 0x01));
    s.unsigned_data = lcdc & 0x10;
    s.ly = p->ly;
    s.bg_map = (lcdc & 0x08) ? 0x1C00 : 0x1800;
    s.win_map = (lcdc & 0x40) ? 0x1C00 : 0x1800;
    s.vram = ctx ? ctx->vram : nullptr;
    s.blank = 0;
    if (s.cgb) return;  // CGB mode colours come from the palette RAM
    // Background and window off show colour 0, past BGP: white on the DMG,
    // the compatibility palette's first colour on the CGB.
    s.blank = s.model == kCompat ? palette_word(p->bg_palette_ram, 0) : dmg_palette_rgb555[0];
    for (unsigned c = 0; c < 4; ++c) {
        s.shade[c] = static_cast<uint8_t>((p->bgp >> (c * 2)) & 3u);
        s.color[c] = s.model == kCompat ? palette_word(p->bg_palette_ram, s.shade[c]) : dmg_palette_rgb555[s.shade[c]];
        s.plane0[c] = (s.shade[c] & 1) ? 0xFFu : 0u;
        s.plane1[c] = (s.shade[c] & 2) ? 0xFFu : 0u;
    }
}

// Four pixels' colour words at once: for each pattern of a tile row's high
// nibbles (bit plane 0 in the low four bits of the index, plane 1 in the
// high four), the words of its four pixels, leftmost in the lowest 16 bits.
// A table is rebuilt only when the four colours it was made from change, so
// a full tile costs two loads and two stores for its colour words.
struct QuadTable {
    uint64_t key = ~uint64_t{0};  // the four words it holds, packed; never a real key at start
    bool valid = false;
    uint64_t px[256];
};

// Eight for the CGB background palettes, one for the colours outside CGB mode.
thread_local QuadTable t_quads[9];

inline uint64_t pack_words(const uint16_t w[4]) {
    return uint64_t{w[0]} | uint64_t{w[1]} << 16 | uint64_t{w[2]} << 32 | uint64_t{w[3]} << 48;
}

__attribute__((noinline)) const QuadTable& rebuild_quad_table(QuadTable& t, uint64_t key) {
    for (unsigned idx = 0; idx < 256; ++idx) {
        uint64_t v = 0;
        for (unsigned px = 0; px < 4; ++px) {
            const unsigned bit = 3 - px;
            const unsigned c = (((idx >> (4 + bit)) & 1u) << 1) | ((idx >> bit) & 1u);
            v |= ((key >> (16 * c)) & 0xFFFFu) << (16 * px);
        }
        t.px[idx] = v;
    }
    t.key = key;
    t.valid = true;
    return t;
}

inline const QuadTable& quad_table(unsigned slot, uint64_t key) {
    QuadTable& t = t_quads[slot];
    if (t.valid && t.key == key) [[likely]] return t;
    return rebuild_quad_table(t, key);
}

// The colour words of a full tile row into cfb[0..8).
inline void store_quads(uint16_t* cfb, const QuadTable& t, unsigned lo, unsigned hi) {
    const uint64_t left = t.px[(lo >> 4) | (hi & 0xF0u)];
    const uint64_t right = t.px[(lo & 0x0Fu) | ((hi & 0x0Fu) << 4)];
    std::memcpy(cfb, &left, 8);
    std::memcpy(cfb + 4, &right, 8);
}

// Stands in for VRAM when there is none: every tile reads as 0xFF.
constexpr std::array<uint8_t, 0x4000> make_no_vram() {
    std::array<uint8_t, 0x4000> t{};
    for (auto& v : t) v = 0xFF;
    return t;
}
constexpr std::array<uint8_t, 0x4000> kNoVram = make_no_vram();

// The pixels of a tile cut by a span's end: `skip` pixels left out, `n`
// drawn from column x on.
void partial_tile(GBPpu* p, const BgSetup& s, size_t row, int x, uint8_t lo, uint8_t hi, uint8_t attr, unsigned skip,
                  int n) {
    uint8_t* fb = p->framebuffer + row;
    uint16_t* cfb = p->color_framebuffer + row;
    uint8_t* ids = p->line_color_ids + p->margin_left;
    uint8_t* prio = p->line_bg_priority + p->margin_left;
    const uint64_t colors = (kSpread[lo] | kSpread[hi] << 1) >> (skip * 8);
    uint64_t shades = colors;
    if (!s.cgb) {
        // The shade's two bit planes are bytewise functions of the tile's
        // planes, chosen by BGP.
        const unsigned nlo = ~lo & 0xFFu, nhi = ~hi & 0xFFu;
        const unsigned m0 = nhi & nlo, m1 = nhi & lo, m2 = hi & nlo, m3 = hi & lo;
        const unsigned s0 = (s.plane0[0] & m0) | (s.plane0[1] & m1) | (s.plane0[2] & m2) | (s.plane0[3] & m3);
        const unsigned s1 = (s.plane1[0] & m0) | (s.plane1[1] & m1) | (s.plane1[2] & m2) | (s.plane1[3] & m3);
        shades = (kSpread[s0] | kSpread[s1] << 1) >> (skip * 8);
    }
    uint8_t cn[8], sh[8];
    std::memcpy(cn, &colors, 8);
    std::memcpy(sh, &shades, 8);
    const uint8_t* pal = p->bg_palette_ram + (attr & 7u) * 8u;
    const uint8_t pri = s.cgb ? (attr >> 7) & 1 : 0;
    for (int i = 0; i < n; ++i) {
        fb[x + i] = sh[i];
        ids[x + i] = cn[i];
        prio[x + i] = pri;
        cfb[x + i] = s.cgb ? palette_word(pal, cn[i]) : s.color[cn[i]];
    }
}

constexpr int kMaxTiles = GB_PPU_MAX_WIDTH / 8 + 2;

// One run of native columns [x0, x1) from one map row, with the row of each
// tile it touches already read (as stored: attribute bit 5 says whether it
// shows mirrored): everything the pixels of the run depend on besides the
// palettes.
struct Span {
    int16_t x0, x1;
    uint8_t fine;   // map pixel column at x0, mod 8
    uint8_t count;  // tiles touched
    uint8_t lo[kMaxTiles], hi[kMaxTiles], attr[kMaxTiles];
};
static_assert(sizeof(Span) == 6 + 3 * kMaxTiles, "a span is compared byte for byte: no padding");

// Reads the tile rows of columns [x0, x1) as VRAM holds them (painting
// mirrors them); `px` is the map pixel column at x0 (the 32-tile map wraps).
void fetch_span(const BgSetup& s, int x0, int x1, unsigned row_base, unsigned px, unsigned fine_row, Span& out,
                uint16_t* read_at = nullptr) {
    const bool cgb = s.cgb;
    const uint8_t* const vram = s.vram ? s.vram : kNoVram.data();

    // First every tile row of the span, flipped into screen order, then the
    // pixels: the VRAM reads of one tile depend on each other but not on the
    // other tiles', so without stores between them they overlap. Nothing
    // branches on what was read: a mispredicted flip would wait for the read.
    const int count = ((x1 - x0) + static_cast<int>(px & 7u) + 7) / 8;
    // The map row and its attributes twice over, so that a run starting at
    // any column reads on without wrapping (groups of eight and sixteen
    // read past the run's end, never past the copies).
    alignas(16) uint8_t map_row[64 + 16], attr_row[64 + 16];
    const unsigned col0 = (px >> 3) & 31u;
    std::memcpy(map_row, vram + row_base, 32);
    std::memcpy(map_row + 32, vram + row_base, 32);
    std::memset(map_row + 64, 0, 16);
    if (cgb) {
        std::memcpy(attr_row, vram + 0x2000 + row_base, 32);
        std::memcpy(attr_row + 32, vram + 0x2000 + row_base, 32);
        std::memset(attr_row + 64, 0, 16);
    } else {
        std::memset(attr_row, 0, sizeof attr_row);
    }
    const uint8_t* const tattr = attr_row + col0;
    uint8_t* const tlo = out.lo;
    uint8_t* const thi = out.hi;
    std::memset(tlo, 0, kMaxTiles);
    std::memset(thi, 0, kMaxTiles);
    {
        // 0x1000 + (int8_t)tile * 16 == 0x800 + (tile ^ 0x80) * 16
        const unsigned tile_xor = s.unsigned_data ? 0u : 0x80u;
        const unsigned data_off = s.unsigned_data ? 0u : 0x800u;
        const unsigned plain = fine_row * 2u, flipped = (7u - fine_row) * 2u;
#if defined(__SSE2__)
        // Tile-row addresses eight at a time (they fit 16 bits), then the
        // reads one by one.
        alignas(16) uint16_t addr[kMaxTiles + 6];
        const __m128i zero = _mm_setzero_si128();
        const __m128i vxor = _mm_set1_epi16(static_cast<short>(tile_xor));
        const __m128i vbase = _mm_set1_epi16(static_cast<short>(data_off));
        const __m128i vplain = _mm_set1_epi16(static_cast<short>(plain));
        const __m128i vflip_delta = _mm_set1_epi16(static_cast<short>(plain ^ flipped));
        const __m128i bit3 = _mm_set1_epi16(0x08), bit6 = _mm_set1_epi16(0x40);
        for (int g = 0; g < count; g += 8) {
            const __m128i tile =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(map_row + col0 + g)), zero);
            const __m128i attr = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(tattr + g)), zero);
            const __m128i vflip = _mm_cmpeq_epi16(_mm_and_si128(attr, bit6), bit6);
            // (tile ^ xor) * 16 + bank * 0x2000 + base + (plain, or flipped when bit 6 is set)
            const __m128i row = _mm_xor_si128(vplain, _mm_and_si128(vflip, vflip_delta));
            __m128i a = _mm_slli_epi16(_mm_xor_si128(tile, vxor), 4);
            a = _mm_add_epi16(a, _mm_slli_epi16(_mm_and_si128(attr, bit3), 10));
            a = _mm_add_epi16(a, _mm_add_epi16(vbase, row));
            _mm_store_si128(reinterpret_cast<__m128i*>(addr + g), a);
        }
        for (int t = 0; t < count; ++t) {
            uint16_t planes;  // the row's two bytes in one read, plane 0 first
            std::memcpy(&planes, vram + addr[t], 2);
            tlo[t] = static_cast<uint8_t>(planes);
            thi[t] = static_cast<uint8_t>(planes >> 8);
        }
        if (read_at) std::memcpy(read_at, addr, static_cast<size_t>(count) * sizeof addr[0]);
#else
        const uint8_t* const data = vram + data_off;
        // By attribute bits 3 (bank) and 6 (vertical flip).
        const unsigned offsets[4] = {plain, plain + 0x2000u, flipped, flipped + 0x2000u};
        for (int t = 0; t < count; ++t) {
            const uint8_t attr = tattr[t];
            const uint8_t* d = data + ((map_row[col0 + t] ^ tile_xor) << 4) + offsets[((attr >> 3) & 1u) | ((attr >> 5) & 2u)];
            tlo[t] = d[0];
            thi[t] = d[1];
            if (read_at) read_at[t] = static_cast<uint16_t>(d - vram);
        }
#endif
    }
    out.x0 = static_cast<int16_t>(x0);
    out.x1 = static_cast<int16_t>(x1);
    out.fine = static_cast<uint8_t>(px & 7u);
    out.count = static_cast<uint8_t>(count);
    std::memcpy(out.attr, tattr, static_cast<size_t>(count));
    std::memset(out.attr + count, 0, static_cast<size_t>(kMaxTiles - count));
}

// The pixels of a fetched run into the line.
void paint_span(GBPpu* p, const BgSetup& s, const Span& sp) {
    const size_t row = static_cast<size_t>(s.ly) * static_cast<size_t>(p->line_width) +
                       static_cast<size_t>(p->margin_left);
    const bool cgb = s.cgb;
    const int x0 = sp.x0, x1 = sp.x1;
    const uint8_t* const tattr = sp.attr;
    // The rows in screen order: mirrored where attribute bit 5 asks for it.
    alignas(16) uint8_t tlo[kMaxTiles], thi[kMaxTiles];
    std::memcpy(tlo, sp.lo, kMaxTiles);
    std::memcpy(thi, sp.hi, kMaxTiles);
    {
#if defined(__SSE2__)
        const __m128i bit5 = _mm_set1_epi8(0x20);
        const __m128i m1 = _mm_set1_epi8(0x55), m2 = _mm_set1_epi8(0x33), m4 = _mm_set1_epi8(0x0F);
        auto mirror = [&](__m128i v) {
            v = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 1), m1), _mm_slli_epi16(_mm_and_si128(v, m1), 1));
            v = _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 2), m2), _mm_slli_epi16(_mm_and_si128(v, m2), 2));
            return _mm_or_si128(_mm_and_si128(_mm_srli_epi16(v, 4), m4), _mm_slli_epi16(_mm_and_si128(v, m4), 4));
        };
        for (int g = 0; g < sp.count; g += 16) {
            const __m128i hflip =
                _mm_cmpeq_epi8(_mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(tattr + g)), bit5), bit5);
            for (uint8_t* plane : {tlo + g, thi + g}) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(plane),
                                 _mm_or_si128(_mm_and_si128(hflip, mirror(v)), _mm_andnot_si128(hflip, v)));
            }
        }
#else
        for (int t = 0; t < sp.count; ++t) {
            const uint8_t* flip = kFlip[(tattr[t] >> 5) & 1u].data();
            tlo[t] = flip[tlo[t]];
            thi[t] = flip[thi[t]];
        }
#endif
    }

    // The colour-word tables the span uses, checked once for the span.
    const QuadTable* quads[8];
    if (cgb) {
        for (unsigned i = 0; i < 8; ++i) {
            uint64_t key;
            std::memcpy(&key, p->bg_palette_ram + i * 8u, 8);  // little-endian words: the packed form
            quads[i] = &quad_table(i, key);
        }
    } else {
        quads[0] = &quad_table(8, pack_words(s.color));
    }

    int x = x0;
    int t = 0;
    const unsigned fc = sp.fine;
    if (fc != 0 || x1 - x0 < 8) {
        const int n = std::min(static_cast<int>(8u - fc), x1 - x);
        partial_tile(p, s, row, x, tlo[0], thi[0], tattr[0], fc, n);
        x += n;
        t = 1;
    }
    // Whole tiles: two stores of colour numbers, one of priorities and two
    // of colour words each. Byte stores may alias anything, so the loops
    // read only locals.
    uint8_t* const fb = p->framebuffer + row;
    uint16_t* const cfb = p->color_framebuffer + row;
    uint8_t* const ids = p->line_color_ids + p->margin_left;
    uint8_t* const prio = p->line_bg_priority + p->margin_left;
    const int whole_end = x + ((x1 - x) & ~7);
    if (cgb) {
        for (; x < whole_end; x += 8, ++t) {
            const unsigned lo = tlo[t], hi = thi[t], attr = tattr[t];
            const uint64_t colors = kSpread[lo] | kSpread[hi] << 1;
            const uint64_t pri8 = (attr >> 7) * 0x0101010101010101ull;
            std::memcpy(fb + x, &colors, 8);
            std::memcpy(ids + x, &colors, 8);
            std::memcpy(prio + x, &pri8, 8);
            store_quads(cfb + x, *quads[attr & 7u], lo, hi);
        }
    } else {
        unsigned plane0[4], plane1[4];
        std::memcpy(plane0, s.plane0, sizeof plane0);
        std::memcpy(plane1, s.plane1, sizeof plane1);
        const QuadTable& q = *quads[0];
        const uint64_t zero = 0;
        for (; x < whole_end; x += 8, ++t) {
            const unsigned lo = tlo[t], hi = thi[t];
            const uint64_t colors = kSpread[lo] | kSpread[hi] << 1;
            const unsigned nlo = ~lo & 0xFFu, nhi = ~hi & 0xFFu;
            const unsigned m0 = nhi & nlo, m1 = nhi & lo, m2 = hi & nlo, m3 = hi & lo;
            const unsigned s0 = (plane0[0] & m0) | (plane0[1] & m1) | (plane0[2] & m2) | (plane0[3] & m3);
            const unsigned s1 = (plane1[0] & m0) | (plane1[1] & m1) | (plane1[2] & m2) | (plane1[3] & m3);
            const uint64_t shades = kSpread[s0] | kSpread[s1] << 1;
            std::memcpy(fb + x, &shades, 8);
            std::memcpy(ids + x, &colors, 8);
            std::memcpy(prio + x, &zero, 8);
            store_quads(cfb + x, q, lo, hi);
        }
    }
    if (x < x1) partial_tile(p, s, row, x, tlo[t], thi[t], tattr[t], 0, x1 - x);
}

// Margin columns, one at a time: the game layer may supply each tile, and
// the colours come from the frame-start copies.
void margin_columns(GBPpu* p, GBContext* ctx, const BgSetup& s, int first, int end) {
    const size_t row = static_cast<size_t>(s.ly) * static_cast<size_t>(p->line_width) +
                       static_cast<size_t>(p->margin_left);
    uint8_t* fb = p->framebuffer + row;
    uint16_t* cfb = p->color_framebuffer + row;
    uint8_t* ids = p->line_color_ids + p->margin_left;
    uint8_t* prio = p->line_bg_priority + p->margin_left;
    const unsigned sy = static_cast<uint8_t>(s.ly + p->scy);
    for (int x = first; x < end; ++x) {
        uint8_t tile = 0, attr = 0;
        int r = s.bg_drawn ? gb_game_hooks()->extended_view_bg_tile(ctx, x, s.ly, &tile, &attr) : 0;
        if (!s.bg_drawn || r < 0) {
            fb[x] = 0;
            cfb[x] = s.bg_drawn ? 0x0000 : s.blank;
            ids[x] = 0;
            prio[x] = 0;
            continue;
        }
        const unsigned sx = static_cast<uint8_t>(x + p->scx);
        if (r == 0) {
            const unsigned map_addr = s.bg_map + (sy / 8u) * 32u + sx / 8u;
            tile = s.vram ? s.vram[map_addr] : 0xFF;
            attr = s.cgb ? (s.vram ? s.vram[0x2000 + map_addr] : 0xFF) : 0;
        } else if (!s.cgb) {
            attr = 0;
        }
        TileRow t = fetch_tile_row(s.vram, tile, attr, sy & 7u, s.unsigned_data);
        const unsigned c = tile_bit(t, sx & 7u);
        const unsigned shade = (p->frame_bgp >> (c * 2)) & 3u;
        if (s.cgb) {
            fb[x] = static_cast<uint8_t>(c);
            cfb[x] = palette_word(p->frame_palette_ram, (attr & 7u) * 4u + c);
            prio[x] = (attr >> 7) & 1;
        } else {
            fb[x] = static_cast<uint8_t>(shade);
            cfb[x] = s.model == kCompat ? palette_word(p->frame_palette_ram, shade) : dmg_palette_rgb555[shade];
            prio[x] = 0;
        }
        ids[x] = static_cast<uint8_t>(c);
    }
}

static_assert(offsetof(GBPpuSpriteEntry, tile_hi) == offsetof(GBPpuSpriteEntry, tile_lo) + 1,
              "build_sprite_list copies a tile row's two bytes at once");

// Whether OAM still holds the bytes of `copy` (aligned).
inline bool same_oam(const uint8_t* copy, const uint8_t* oam) {
#if defined(__SSE2__)
    __m128i d = _mm_setzero_si128();
#pragma GCC unroll 10
    for (int i = 0; i < 160; i += 16)
        d = _mm_or_si128(d, _mm_xor_si128(_mm_load_si128(reinterpret_cast<const __m128i*>(copy + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(oam + i))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
#else
    return std::memcmp(copy, oam, 160) == 0;
#endif
}

// Which objects cover each line, for one copy of OAM's bytes and one object
// height. Most frames write OAM once (by DMA, in VBlank), so each line looks
// its objects up instead of scanning all forty; while OAM changes from one
// look to the next the lines are scanned and no table is made.
struct LineObjects {
    alignas(16) uint8_t oam[160];
    uint8_t height = 0;  // 0: nothing copied yet
    bool table = false;  // `hits` holds the copy's lines
    uint64_t hits[256];
};
thread_local LineObjects t_line_objects;

__attribute__((noinline)) void make_line_table(LineObjects& t) {
    std::memset(t.hits, 0, sizeof t.hits);
    for (int i = 0; i < 40; ++i) {
        // Rows 0 to height - 1 of an object lie on lines Y - 16 + row.
        const int top = t.oam[i * 4] - 16;
        for (int line = top < 0 ? 0 : top; line < top + t.height; ++line) t.hits[line] |= uint64_t{1} << i;
    }
    t.table = true;
}

// Entry `e` for object `i`, which covers the line (`line16` is LY + 16).
template <bool kCgbMode, bool kSidecar>
[[gnu::always_inline]] inline void fill_entry(GBPpuSpriteEntry& e, uint32_t i, const uint8_t* oam, const uint8_t* data,
                                              unsigned line16, unsigned last_row, unsigned tile_mask,
                                              const int16_t* x16) {
    const uint8_t* const obj = oam + i * 4;  // Y, X, tile, attributes
    const unsigned ox = obj[1], attr = obj[3];
    // The object covers the line: the row is 0 to h - 1, so flipping
    // it is an exclusive or with h - 1.
    unsigned row = line16 - obj[0];
    if (attr & 0x40) row ^= last_row;
    // Attribute bit 3 picks the bank in CGB mode only.
    const unsigned bank = kCgbMode ? (attr & 0x08u) << 10 : 0u;
    const unsigned at = bank + (obj[2] & tile_mask) * 16u + row * 2u;
    // The entry field by field (its layout is the state file's); outside
    // CGB mode the palette is attribute bit 4, in it bits 0-2.
    e.oam_index = i;
    e.x = (kSidecar ? static_cast<int>(x16[i]) : static_cast<int>(ox)) - 8;
    e.raw_x = static_cast<uint8_t>(ox);
    e.attributes = static_cast<uint8_t>(attr);
    e.palette = static_cast<uint8_t>(kCgbMode ? attr & 7u : (attr >> 4) & 1u);
    e.behind_bg = static_cast<uint8_t>(attr >> 7);
    std::memcpy(&e.tile_lo, data + at, 2);
    e.unused[0] = e.unused[1] = 0;
}

// The first ten objects of `hits` into `out` in OAM order; returns how many.
template <bool kCgbMode, bool kSidecar>
uint32_t fill_entries(GBPpuSpriteEntry* out, const uint8_t* oam, const uint8_t* data, uint64_t hits, int ly, int h,
                      const int16_t* x16) {
    const unsigned tile_mask = h == 16 ? 0xFEu : 0xFFu;
    const unsigned last_row = static_cast<unsigned>(h - 1);
    const unsigned line16 = static_cast<unsigned>(ly + 16);
    uint32_t n = 0;
    for (; hits && n < 10; hits &= hits - 1)
        fill_entry<kCgbMode, kSidecar>(out[n++], static_cast<uint32_t>(std::countr_zero(hits)), oam, data, line16,
                                       last_row, tile_mask, x16);
    return n;
}

// `hits`: which objects cover the line (gb_oam_line_mask with the latched
// height); the first ten of them in OAM order are the line's objects.
void build_sprite_list(GBPpu* p, GBContext* ctx, uint64_t hits) {
    const int h = (p->latched_lcdc & 0x04) ? 16 : 8;
    const int ly = p->ly;
    const bool cgb = model_of(ctx) == kCgb;
    const uint8_t* oam = ctx ? ctx->oam : nullptr;
    const uint8_t* vram = ctx ? ctx->vram : nullptr;
    if (!oam) hits = 0;
    const bool sidecar = ctx->wide.oam_sidecar;
    // Without VRAM every row reads 0xFF.
    const uint8_t* const data = vram ? vram : kNoVram.data();
    uint32_t n;
    if (sidecar)
        n = cgb ? fill_entries<true, true>(p->sprite_list, oam, data, hits, ly, h, ctx->wide.oam_x16)
                : fill_entries<false, true>(p->sprite_list, oam, data, hits, ly, h, ctx->wide.oam_x16);
    else
        n = cgb ? fill_entries<true, false>(p->sprite_list, oam, data, hits, ly, h, nullptr)
                : fill_entries<false, false>(p->sprite_list, oam, data, hits, ly, h, nullptr);
    // DMG priority: smaller X first, ties by OAM order (a stable sort keeps
    // OAM order). CGB priority is OAM order unless OPRI asks for the DMG rule.
    if (!cgb || p->opri) {
        for (uint32_t i = 1; i < n; ++i) {
            GBPpuSpriteEntry e = p->sprite_list[i];
            uint32_t j = i;
            while (j > 0 && p->sprite_list[j - 1].raw_x > e.raw_x) {
                p->sprite_list[j] = p->sprite_list[j - 1];
                --j;
            }
            p->sprite_list[j] = e;
        }
    }
    p->scanline_sprite_list_count = n;
    p->sprite_list_built = 1;
}

inline void blank_columns(GBPpu* p, int first, int end, uint16_t color) {
    const int ml = p->margin_left;
    const size_t row = static_cast<size_t>(p->ly) * static_cast<size_t>(p->line_width) + static_cast<size_t>(ml);
    for (int x = first; x < end; ++x) {
        p->framebuffer[row + x] = 0;
        p->color_framebuffer[row + x] = color;
        p->line_color_ids[x + ml] = 0;
        p->line_bg_priority[x + ml] = 0;
    }
}

// What the background and window of native columns come from: the setup,
// then at most two runs (background, window), each blank or fetched from
// one map row: `row_base` the row in VRAM, `px` the map pixel column at the
// run's first column, `fine_row` the pixel row in its tiles.
struct BgPlan {
    BgSetup setup;
    // Only the first `runs` entries of each array are set.
    int runs = 0;
    bool blank[2];
    int blank_x0[2], blank_x1[2];
    unsigned row_base[2], px[2], fine_row[2];
    int x0[2], x1[2];
    Span span[2];
};

// Plans native columns [first, end) of the line, with the window's
// bookkeeping as drawing them does it; nothing is read from VRAM yet.
// Inlined: the whole line's check then plans with its columns known.
[[gnu::always_inline]] inline void plan_runs(GBPpu* p, const GBContext* ctx, int first, int end, BgPlan& plan) {
    BgSetup& s = plan.setup;
    bg_setup(p, ctx, s);
    if (s.win_enabled && !p->window_triggered && s.ly == p->wy) p->window_triggered = 1;
    const bool win_active = s.win_enabled && p->window_triggered;
    const int n0 = first > 0 ? first : 0;
    const int n1 = end < 160 ? end : 160;
    if (n0 >= n1) return;
    const int win_start = static_cast<int>(p->wx) - 7;
    int split = n1;
    if (win_active) split = win_start > n0 ? (win_start < n1 ? win_start : n1) : n0;
    if (n0 < split) {
        const int r = plan.runs++;
        plan.blank[r] = !s.bg_drawn;
        if (s.bg_drawn) {
            const unsigned sy = static_cast<uint8_t>(s.ly + p->scy);
            plan.x0[r] = n0;
            plan.x1[r] = split;
            plan.row_base[r] = s.bg_map + (sy / 8u) * 32u;
            plan.px[r] = static_cast<uint8_t>(n0 + p->scx);
            plan.fine_row[r] = sy & 7u;
        } else {
            plan.blank_x0[r] = n0;
            plan.blank_x1[r] = split;
        }
    }
    if (split < n1) {
        p->win_rendered_line = 1;
        const unsigned wl = p->window_line;
        const int r = plan.runs++;
        plan.blank[r] = false;
        plan.x0[r] = split;
        plan.x1[r] = n1;
        plan.row_base[r] = s.win_map + (wl / 8u) * 32u;
        plan.px[r] = static_cast<unsigned>(split - win_start);
        plan.fine_row[r] = wl & 7u;
    }
}

// Reads the tile rows of every run that is not blank; `read_at` (two rows
// of kMaxTiles) takes the VRAM offset of each tile row read.
void fetch_runs(BgPlan& plan, uint16_t (*read_at)[kMaxTiles] = nullptr) {
    for (int r = 0; r < plan.runs; ++r)
        if (!plan.blank[r])
            fetch_span(plan.setup, plan.x0[r], plan.x1[r], plan.row_base[r], plan.px[r], plan.fine_row[r],
                       plan.span[r], read_at ? read_at[r] : nullptr);
}

void plan_bg(GBPpu* p, const GBContext* ctx, int first, int end, BgPlan& plan) {
    plan_runs(p, ctx, first, end, plan);
    fetch_runs(plan);
}

void paint_bg(GBPpu* p, const BgPlan& plan) {
    for (int r = 0; r < plan.runs; ++r) {
        if (plan.blank[r])
            blank_columns(p, plan.blank_x0[r], plan.blank_x1[r], plan.setup.blank);
        else
            paint_span(p, plan.setup, plan.span[r]);
    }
}

// Most lines of a frame show the background the same line showed the frame
// before. Native columns 0-159 of the background and window are a function
// of the palettes, of where the line's runs lie and which map rows they
// read, and of the bytes read from those rows and from the tiles they name.
// A whole line drawn in one go keeps all of that: when the palettes and
// runs are the same, the map rows hold the same bytes (so the same tile
// rows are read) and every tile row read holds the same two bytes, the
// pixels are copied; the objects are drawn over them as always. Equal
// registers (LineInputs) make the same runs and colours, so a line whose
// registers match needs only its VRAM bytes looked at. Lines
// drawn in several segments (a register written mid-line) and the wide
// view's margins are always drawn.

// The plan of a kept line: where its runs lie and which rows they read
// (LineInputs decides whether it still applies); fields that do not apply
// stay zero.
struct LineKey {
    uint8_t runs = 0;
    uint8_t blank[2] = {};
    uint16_t row_base[2] = {};
};

// Tile rows read per run, rounded up to whole groups of eight: a native run
// touches at most 21 tiles.
constexpr int kRowSlots = 24;

// What a whole line's plan and colours are made from, as the registers
// hold them before the line is drawn: equal inputs make the same plan, so a
// line whose inputs match its entry's needs no plan to be checked against it.
struct alignas(16) LineInputs {
    uint8_t palettes[64];  // the background palette RAM in CGB and compatibility modes, else zero
    uint8_t model;         // model + 1: an entry never filled matches nothing
    uint8_t lcdc, scx, scy, wx, wy;
    uint8_t window_triggered, window_line;
    uint8_t ly;
    uint8_t bgp;  // zero in CGB mode, which does not read it
    uint8_t has_vram;
    uint8_t pad[5];
};
static_assert(sizeof(LineInputs) == 80, "inputs are compared sixteen bytes at a time: no padding the compiler adds");

struct LineEntry {
    LineInputs inputs;
    LineKey key;  // the plan the inputs made, and so the rows to look at
    // What making the plan did to the window's bookkeeping.
    uint8_t sets_window_triggered;
    uint8_t window_rendered;
    uint8_t count[2];
    alignas(16) uint8_t map[2][64];  // the map row, then (CGB) its attribute row
    // The distinct tile rows a run read, `count` of them; past that, copies
    // of the first: they match exactly when the first does.
    alignas(16) uint16_t read_at[2][kRowSlots];
    alignas(16) uint16_t planes[2][kRowSlots];
    alignas(16) uint8_t shade[160];  // framebuffer
    alignas(16) uint16_t color[160];  // color_framebuffer
    alignas(16) uint8_t ids[160];
    alignas(16) uint8_t prio[160];
};
struct LineCache {
    LineEntry line[GB_PPU_HEIGHT];
};
thread_local std::unique_ptr<LineCache> t_line_cache;

[[gnu::always_inline]] inline void line_key(const BgPlan& plan, LineKey& k) {
    k.runs = static_cast<uint8_t>(plan.runs);
    for (int r = 0; r < plan.runs; ++r) {
        k.blank[r] = plan.blank[r];
        if (!plan.blank[r]) k.row_base[r] = static_cast<uint16_t>(plan.row_base[r]);
    }
}

// Whether n bytes (a multiple of 16) are equal, without a library call.
inline bool same_blocks(const uint8_t* a, const uint8_t* b, size_t n) {
#if defined(__SSE2__)
    __m128i d = _mm_setzero_si128();
    for (size_t i = 0; i < n; i += 16)
        d = _mm_or_si128(d, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
#else
    unsigned differ = 0;
    for (size_t i = 0; i < n; ++i) differ |= a[i] ^ b[i];
    return differ == 0;
#endif
}

// Whether the tile rows at `read_at` still hold `planes` (`slots` a
// multiple of eight).
inline bool same_planes(const uint8_t* vram, const uint16_t* read_at, const uint16_t* planes, unsigned slots) {
#if defined(__SSE2__)
    // Eight rows gathered into one register, then compared at once.
    __m128i d = _mm_setzero_si128();
#pragma GCC unroll 3
    for (unsigned t = 0; t < slots; t += 8) {
        __m128i v = _mm_cvtsi32_si128(static_cast<int>(load16(vram + read_at[t])));
        v = _mm_insert_epi16(v, static_cast<int>(load16(vram + read_at[t + 1])), 1);
        v = _mm_insert_epi16(v, static_cast<int>(load16(vram + read_at[t + 2])), 2);
        v = _mm_insert_epi16(v, static_cast<int>(load16(vram + read_at[t + 3])), 3);
        v = _mm_insert_epi16(v, static_cast<int>(load16(vram + read_at[t + 4])), 4);
        v = _mm_insert_epi16(v, static_cast<int>(load16(vram + read_at[t + 5])), 5);
        v = _mm_insert_epi16(v, static_cast<int>(load16(vram + read_at[t + 6])), 6);
        v = _mm_insert_epi16(v, static_cast<int>(load16(vram + read_at[t + 7])), 7);
        d = _mm_or_si128(d, _mm_xor_si128(v, _mm_load_si128(reinterpret_cast<const __m128i*>(planes + t))));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
#else
    unsigned differ = 0;
    for (unsigned t = 0; t < slots; ++t) differ |= load16(vram + read_at[t]) ^ planes[t];
    return differ == 0;
#endif
}

inline unsigned row_slots(unsigned count) { return (count + 7u) & ~7u; }

[[gnu::always_inline]] inline void line_inputs(const GBPpu* p, Model model, bool has_vram, LineInputs& in) {
#if defined(__SSE2__)
    __m128i* const at = reinterpret_cast<__m128i*>(&in);
    if (model == kDmg) {
        const __m128i zero = _mm_setzero_si128();
        _mm_store_si128(at, zero);
        _mm_store_si128(at + 1, zero);
        _mm_store_si128(at + 2, zero);
        _mm_store_si128(at + 3, zero);
    } else {
        const __m128i* const from = reinterpret_cast<const __m128i*>(p->bg_palette_ram);
        _mm_store_si128(at, _mm_loadu_si128(from));
        _mm_store_si128(at + 1, _mm_loadu_si128(from + 1));
        _mm_store_si128(at + 2, _mm_loadu_si128(from + 2));
        _mm_store_si128(at + 3, _mm_loadu_si128(from + 3));
    }
#else
    if (model == kDmg)
        std::memset(in.palettes, 0, sizeof in.palettes);
    else
        std::memcpy(in.palettes, p->bg_palette_ram, sizeof in.palettes);
#endif
    const uint64_t lo = uint64_t{static_cast<uint8_t>(model + 1)} | uint64_t{p->lcdc} << 8 | uint64_t{p->scx} << 16 |
                        uint64_t{p->scy} << 24 | uint64_t{p->wx} << 32 | uint64_t{p->wy} << 40 |
                        uint64_t{p->window_triggered} << 48 | uint64_t{p->window_line} << 56;
    const uint64_t hi = uint64_t{p->ly} | uint64_t{model == kCgb ? uint8_t{0} : p->bgp} << 8 |
                        uint64_t{has_vram ? 1u : 0u} << 16;
    std::memcpy(&in.model, &lo, 8);
    std::memcpy(&in.ly, &hi, 8);
}

inline bool same_inputs(const LineInputs& a, const LineInputs& b) {
#if defined(__SSE2__)
    const __m128i* const x = reinterpret_cast<const __m128i*>(&a);
    const __m128i* const y = reinterpret_cast<const __m128i*>(&b);
    const __m128i d = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(_mm_xor_si128(_mm_load_si128(x), _mm_load_si128(y)),
                                  _mm_xor_si128(_mm_load_si128(x + 1), _mm_load_si128(y + 1))),
                     _mm_or_si128(_mm_xor_si128(_mm_load_si128(x + 2), _mm_load_si128(y + 2)),
                                  _mm_xor_si128(_mm_load_si128(x + 3), _mm_load_si128(y + 3)))),
        _mm_xor_si128(_mm_load_si128(x + 4), _mm_load_si128(y + 4)));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(d, _mm_setzero_si128())) == 0xFFFF;
#else
    return std::memcmp(&a, &b, sizeof a) == 0;
#endif
}

// Whether the VRAM the entry's plan reads still holds what it read.
[[gnu::always_inline]] inline bool same_vram(const LineEntry& e, bool cgb, const uint8_t* vram) {
    const LineKey& plan = e.key;
#pragma GCC unroll 2
    for (int r = 0; r < plan.runs; ++r) {
        if (plan.blank[r]) continue;
        const unsigned base = plan.row_base[r];
        if (!same_blocks(e.map[r], vram + base, 32)) return false;
        if (cgb && !same_blocks(e.map[r] + 32, vram + 0x2000 + base, 32)) return false;
        // Same map row: the same tile rows are read.
        if (!same_planes(vram, e.read_at[r], e.planes[r], row_slots(e.count[r]))) return false;
    }
    return true;
}

// Fills `e` from a line just drawn; false when a run reads more tile rows
// than an entry holds (never on a native line), and the entry is left
// matching nothing.
bool keep_line(LineEntry& e, const BgPlan& plan, const LineKey& key, const uint8_t* vram,
               const uint16_t (*read_at)[kMaxTiles]) {
    for (int r = 0; r < plan.runs; ++r) {
        e.count[r] = 0;
        if (plan.blank[r]) continue;
        const Span& sp = plan.span[r];
        if (sp.count == 0 || sp.count > kRowSlots) {
            e.inputs.model = 0;
            return false;
        }
        std::memcpy(e.map[r], vram + plan.row_base[r], 32);
        std::memcpy(e.map[r] + 32, vram + 0x2000 + plan.row_base[r], 32);
        // Each tile row once: a row read twice holds the same bytes both
        // times, and lines are often made of few tiles.
        unsigned kept = 0;
        for (unsigned t = 0; t < sp.count; ++t) {
            const uint16_t at = read_at[r][t];
            unsigned k = 0;
            while (k < kept && e.read_at[r][k] != at) ++k;
            if (k < kept) continue;
            e.read_at[r][kept] = at;
            e.planes[r][kept] = static_cast<uint16_t>(sp.lo[t] | sp.hi[t] << 8);
            ++kept;
        }
        e.count[r] = static_cast<uint8_t>(kept);
        for (unsigned t = kept; t < kRowSlots; ++t) {
            e.read_at[r][t] = e.read_at[r][0];
            e.planes[r][t] = e.planes[r][0];
        }
    }
    e.key = key;
    return true;
}

// n bytes (a multiple of 16) from `from` into `a` and, when given, `b`,
// each read once; `from` is aligned.
template <size_t n>
inline void copy_blocks(uint8_t* a, uint8_t* b, const uint8_t* from) {
#if defined(__SSE2__)
#pragma GCC unroll 32
    for (size_t i = 0; i < n; i += 16) {
        const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(from + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), v);
        if (b) _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), v);
    }
#else
    std::memcpy(a, from, n);
    if (b) std::memcpy(b, from, n);
#endif
}

// The objects over native columns 0-159 of a line drawn whole: what
// render_sprites_segment does for that segment, with its clipping known, so
// that each object costs only its own pixels. The caller knows LY is a
// visible line.
// An object's eight columns of `decided` (a bit per column, its first at bit
// `base`) at once: of its opaque pixels `m` it decides those no earlier
// object took, which are marked taken and returned.
[[gnu::always_inline]] inline unsigned claim_columns(uint8_t* decided, unsigned base, unsigned m) {
    uint8_t* const at = decided + (base >> 3);
    uint16_t taken;
    std::memcpy(&taken, at, 2);
    m &= ~static_cast<unsigned>(taken >> (base & 7u));
    if (m) {
        taken = static_cast<uint16_t>(taken | m << (base & 7u));
        std::memcpy(at, &taken, 2);
    }
    return m;
}

// Object `e`'s opaque pixels `m` (pixel k in bit k, all in native columns)
// over the background the line's `ids` and `prio` describe, unless it
// hides them.
template <bool kCgbMode>
[[gnu::always_inline]] inline void paint_native_pixels(const GBPpu* p, Model model, const GBPpuSpriteEntry& e,
                                                       unsigned m, bool master_priority, uint8_t* fb, uint16_t* cfb,
                                                       const uint8_t* ids, const uint8_t* prio) {
    const unsigned lo = e.tile_lo, hi = e.tile_hi;
    const int x = e.x;
    // Pixel k's colour number in byte k: kSpread puts bit 7 first, which is
    // screen order unless the object is flipped.
    const uint64_t spread = (e.attributes & 0x20) ? kSpread[kBitReverse[lo]] | kSpread[kBitReverse[hi]] << 1
                                                  : kSpread[lo] | kSpread[hi] << 1;
    uint8_t colour[8];
    std::memcpy(colour, &spread, 8);
    const uint8_t* const pal = p->obj_palette_ram + e.palette * 8u;
    if (kCgbMode) {
        const unsigned hide_all = master_priority && e.behind_bg;
        const unsigned hide_tile = master_priority;
        for (; m; m &= m - 1) {
            const unsigned k = static_cast<unsigned>(std::countr_zero(m));
            const int col = x + static_cast<int>(k);
            if (ids[col] != 0 && (hide_all | (hide_tile & (prio[col] != 0)))) continue;
            const unsigned c = colour[k];
            fb[col] = static_cast<uint8_t>(c);
            cfb[col] = static_cast<uint16_t>(load16(pal + 2 * c));
        }
    } else {
        const unsigned reg = e.palette ? p->obp1 : p->obp0;
        const bool behind = e.behind_bg;
        for (; m; m &= m - 1) {
            const unsigned k = static_cast<unsigned>(std::countr_zero(m));
            const int col = x + static_cast<int>(k);
            if (behind && ids[col] != 0) continue;
            const unsigned shade = (reg >> (2 * colour[k])) & 3u;
            fb[col] = static_cast<uint8_t>(shade);
            cfb[col] = model == kCompat ? static_cast<uint16_t>(load16(pal + 2 * shade)) : dmg_palette_rgb555[shade];
        }
    }
}

template <bool kCgbMode>
struct LinePainter {
    GBPpu* p;
    Model model;
    bool master_priority;
    uint8_t* fb;
    uint16_t* cfb;
    const uint8_t* ids;
    const uint8_t* prio;
    // Column c's bit is bit (c + 8) % 8 of byte (c + 8) / 8, as in
    // render_sprites_segment: an object's eight columns fit one 16-bit word.
    uint8_t decided[24] = {};

    [[gnu::always_inline]] LinePainter(GBPpu* ppu, Model m) : p(ppu), model(m) {
        master_priority = p->latched_lcdc & 0x01;
        const size_t row = static_cast<size_t>(p->ly) * static_cast<size_t>(p->line_width) +
                           static_cast<size_t>(p->margin_left);
        fb = p->framebuffer + row;
        cfb = p->color_framebuffer + row;
        ids = p->line_color_ids + p->margin_left;
        prio = p->line_bg_priority + p->margin_left;
    }

    // One object, over those drawn before it.
    [[gnu::always_inline]] void draw(const GBPpuSpriteEntry& e) {
        const unsigned lo = e.tile_lo, hi = e.tile_hi;
        const unsigned either = lo | hi;
        if (!either) return;
        const bool xflip = e.attributes & 0x20;
        // Opaque pixels in screen order, pixel k in bit k.
        unsigned m = xflip ? either : kBitReverse[either];
        const int x = e.x;
        if (static_cast<unsigned>(x) > 152u) {
            // Partly or wholly outside columns 0-159.
            if (x <= -8 || x >= 160) return;
            m &= x < 0 ? 0xFFu << -x : 0xFFu >> (x - 152);
            m &= 0xFFu;
            if (!m) return;
        }
        m = claim_columns(decided, static_cast<unsigned>(x + 8), m);
        if (!m) return;
        paint_native_pixels<kCgbMode>(p, model, e, m, master_priority, fb, cfb, ids, prio);
    }
};

template <bool kCgbMode>
[[gnu::always_inline]] inline void draw_line_objects(GBPpu* p, Model model) {
    LinePainter<kCgbMode> paint(p, model);
    const uint32_t n = p->scanline_sprite_list_count;
    for (uint32_t i = 0; i < n; ++i) paint.draw(p->sprite_list[i]);
}

__attribute__((noinline)) void draw_line_objects_outside_cgb_mode(GBPpu* p, Model model) {
    draw_line_objects<false>(p, model);
}

// The background and window of a whole line (the caller has checked that
// the LCD is on and LY is a visible line). Inlined into the few places that
// draw most lines, with the comparison and plan it is made of, so that the
// check works on the values it has just made instead of reading them back
// through calls.
[[gnu::always_inline]] inline void render_whole_background(GBPpu* p, GBContext* ctx, Model model) {
    if (!t_line_cache) t_line_cache = std::make_unique<LineCache>();
    const bool cgb = model == kCgb;
    const uint8_t* const vram_at = ctx ? ctx->vram : nullptr;
    const uint8_t* const vram = vram_at ? vram_at : kNoVram.data();
    LineInputs inputs;
    line_inputs(p, model, vram_at != nullptr, inputs);

    const size_t row = static_cast<size_t>(p->ly) * static_cast<size_t>(p->line_width) +
                       static_cast<size_t>(p->margin_left);
    uint8_t* const fb = p->framebuffer + row;
    uint16_t* const cfb = p->color_framebuffer + row;
    uint8_t* const ids = p->line_color_ids + p->margin_left;
    uint8_t* const prio = p->line_bg_priority + p->margin_left;
    LineEntry& e = t_line_cache->line[p->ly];
    if (same_inputs(e.inputs, inputs) && same_vram(e, cgb, vram)) {
        // The plan is the entry's: what making it did is done again.
        if (e.sets_window_triggered) p->window_triggered = 1;
        if (e.window_rendered) p->win_rendered_line = 1;
        copy_blocks<sizeof e.color>(reinterpret_cast<uint8_t*>(cfb), nullptr,
                                    reinterpret_cast<const uint8_t*>(e.color));
        if (cgb) {
            // The framebuffer holds colour numbers there, as the line does.
            copy_blocks<sizeof e.ids>(fb, ids, e.ids);
            copy_blocks<sizeof e.prio>(prio, nullptr, e.prio);
        } else {
            copy_blocks<sizeof e.shade>(fb, nullptr, e.shade);
            copy_blocks<sizeof e.ids>(ids, nullptr, e.ids);
            std::memset(prio, 0, sizeof e.prio);  // priority is a CGB-mode attribute
        }
    } else {
        const uint8_t triggered = p->window_triggered;
        const uint8_t rendered = p->win_rendered_line;
        p->win_rendered_line = 0;
        BgPlan plan;
        plan_runs(p, ctx, 0, 160, plan);
        const uint8_t window_rendered = p->win_rendered_line;
        p->win_rendered_line = static_cast<uint8_t>(rendered | window_rendered);
        LineKey key;
        line_key(plan, key);
        uint16_t read_at[2][kMaxTiles];
        fetch_runs(plan, read_at);
        paint_bg(p, plan);
        if (keep_line(e, plan, key, vram, read_at)) {
            e.inputs = inputs;
            e.sets_window_triggered = !triggered && p->window_triggered;
            e.window_rendered = window_rendered;
            std::memcpy(e.shade, fb, sizeof e.shade);
            std::memcpy(e.color, cfb, sizeof e.color);
            std::memcpy(e.ids, ids, sizeof e.ids);
            std::memcpy(e.prio, prio, sizeof e.prio);
        }
    }
}

// Returns false when the line is drawn the ordinary way.
[[gnu::always_inline]] inline bool render_whole_line(GBPpu* p, GBContext* ctx) {
    if (!(p->lcdc & 0x80) || p->ly >= GB_PPU_HEIGHT) return false;
    const Model model = model_of(ctx);
    const bool cgb = model == kCgb;
    render_whole_background(p, ctx, model);
    if (p->scanline_sprite_list_count && (p->lcdc & 0x02)) {
        // CGB mode, the game's, is drawn in place.
        if (cgb)
            draw_line_objects<true>(p, model);
        else
            draw_line_objects_outside_cgb_mode(p, model);
    }
    return true;
}

}  // namespace

extern "C" {

uint64_t gb_oam_scan_line(const uint8_t* oam, int ly, int height) {
    LineObjects& t = t_line_objects;
    if (t.height == height && same_oam(t.oam, oam)) [[likely]] {
        if (!t.table) [[unlikely]] make_line_table(t);
        return t.hits[ly & 0xFF];
    }
    std::memcpy(t.oam, oam, sizeof t.oam);
    t.height = static_cast<uint8_t>(height);
    t.table = false;
    return gb_oam_line_mask(oam, ly, height, false);
}

void render_prepare_objects(GBPpu* p, GBContext* ctx) {
    if (p->sprite_list_built) return;
    const uint8_t* oam = ctx ? ctx->oam : nullptr;
    build_sprite_list(p, ctx, oam ? gb_oam_scan_line(oam, p->ly, (p->latched_lcdc & 0x04) ? 16 : 8) : 0);
}

void render_segment(GBPpu* p, GBContext* ctx, int end) {
    if (p->render_x >= end) return;
    render_prepare_objects(p, ctx);
    if (p->render_x == 0 && end == 160 && render_whole_line(p, ctx)) {
        p->render_x = end;
        return;
    }
    render_bg_segment(p, ctx, p->render_x, end);
    render_sprites_segment(p, ctx, p->render_x, end);
    p->render_x = end;
}

void render_take_scanned_objects(GBPpu* p, GBContext* ctx, uint64_t hits) {
    if (!p->sprite_list_built) build_sprite_list(p, ctx, hits);
}

void render_bg_segment(GBPpu* p, GBContext* ctx, int first, int end) {
    const int ml = p->margin_left;
    if (first < -ml) first = -ml;
    if (end > 160 + p->margin_right) end = 160 + p->margin_right;
    if (first >= end || p->ly >= GB_PPU_HEIGHT) return;

    if (!(p->lcdc & 0x80)) {
        blank_columns(p, first, end, 0x67DC);
        return;
    }
    BgPlan plan;
    plan_bg(p, ctx, first, end, plan);
    if (first < 0) margin_columns(p, ctx, plan.setup, first, end < 0 ? end : 0);
    paint_bg(p, plan);
    if (end > 160) margin_columns(p, ctx, plan.setup, first > 160 ? first : 160, end);
}

uint16_t resolve_obj_color(GBContext* ctx, const uint8_t* obj_ram, int palette, int color, uint8_t dmg_reg) {
    const unsigned shade = (dmg_reg >> (color * 2)) & 3u;
    switch (model_of(ctx)) {
    case kDmg: return dmg_palette_rgb555[shade];
    case kCompat: return palette_word(obj_ram, static_cast<unsigned>(palette) * 4u + shade);
    default: return palette_word(obj_ram, static_cast<unsigned>(palette) * 4u + static_cast<unsigned>(color));
    }
}

void render_sprites_segment(GBPpu* p, GBContext* ctx, int first, int end) {
    const uint32_t n = p->scanline_sprite_list_count;
    if (n == 0 || !(p->lcdc & 0x02) || p->ly >= GB_PPU_HEIGHT) return;
    const int ml = p->margin_left;
    const int lo = ctx->wide.oam_sidecar ? -ml : 0;
    const int hi = ctx->wide.oam_sidecar ? 160 + p->margin_right : 160;
    if (first < lo) first = lo;
    if (end > hi) end = hi;
    if (first >= end) return;

    const Model model = model_of(ctx);
    const bool cgb = model == kCgb;
    const bool master_priority = p->latched_lcdc & 0x01;
    const size_t row = static_cast<size_t>(p->ly) * static_cast<size_t>(p->line_width) + static_cast<size_t>(ml);
    uint8_t* fb = p->framebuffer + row;
    uint16_t* cfb = p->color_framebuffer + row;
    const uint8_t* ids = p->line_color_ids + ml;
    const uint8_t* prio = p->line_bg_priority + ml;

    // The first opaque object pixel at a column decides it, drawn or hidden
    // behind the background; a bit per column (bit c % 8 of byte c / 8)
    // stops later objects there. Bit 8 is the segment's first column, so an
    // object's eight columns never start below bit 1.
    uint8_t decided[(GB_PPU_MAX_WIDTH + 8) / 8 + 2] = {};

    for (uint32_t i = 0; i < n; ++i) {
        const GBPpuSpriteEntry& e = p->sprite_list[i];
        // Many rows are transparent on the line: they are passed over first.
        const unsigned either = e.tile_lo | e.tile_hi;
        if (!either) continue;
        // The row's opaque pixels in screen order (pixel k in bit k), so only
        // those inside the segment are visited.
        const bool xflip = e.attributes & 0x20;
        unsigned m = xflip ? either : kBitReverse[either];
        if (e.x < first || e.x + 8 > end) {
            const int x0 = e.x > first ? e.x : first;
            const int x1 = e.x + 8 < end ? e.x + 8 : end;
            if (x0 >= x1) continue;
            m &= (0xFFu >> (8 - (x1 - x0))) << (x0 - e.x);
        }
        if (!m) continue;
        m = claim_columns(decided, static_cast<unsigned>(e.x - first + 8), m);
        if (!m) continue;
        if (e.x >= 0 && e.x + 8 <= 160) {
            // All native columns: one palette.
            if (cgb)
                paint_native_pixels<true>(p, model, e, m, master_priority, fb, cfb, ids, prio);
            else
                paint_native_pixels<false>(p, model, e, m, master_priority, fb, cfb, ids, prio);
            continue;
        }
        const unsigned plo = xflip ? e.tile_lo : kBitReverse[e.tile_lo];
        const unsigned phi = xflip ? e.tile_hi : kBitReverse[e.tile_hi];
        for (; m; m &= m - 1) {
            const unsigned k = static_cast<unsigned>(std::countr_zero(m));
            const int x = e.x + static_cast<int>(k);
            const unsigned c = (((phi >> k) & 1u) << 1) | ((plo >> k) & 1u);
            const bool native = x >= 0 && x < 160;
            const uint8_t* ram = native ? p->obj_palette_ram : p->frame_palette_ram + 64;
            if (cgb) {
                if (ids[x] != 0 && master_priority && (prio[x] || e.behind_bg)) continue;
                fb[x] = static_cast<uint8_t>(c);
                cfb[x] = palette_word(ram, e.palette * 4u + c);
            } else {
                if (e.behind_bg && ids[x] != 0) continue;
                uint8_t reg = native ? (e.palette ? p->obp1 : p->obp0) : (e.palette ? p->frame_obp1 : p->frame_obp0);
                const unsigned shade = (reg >> (c * 2)) & 3u;
                fb[x] = static_cast<uint8_t>(shade);
                cfb[x] = model == kCompat ? palette_word(ram, e.palette * 4u + shade) : dmg_palette_rgb555[shade];
            }
        }
    }
}

}  // extern "C"

namespace {

__attribute__((noinline)) void finish_line_extras(GBPpu* p, GBContext* ctx) {
    const int ml = p->margin_left, mr = p->margin_right;
    if (ml || mr) {
        if (p->ly == 0) {
            gb_game_hooks()->extended_view_update(ctx);
            std::memcpy(p->frame_palette_ram, p->bg_palette_ram, 64);
            std::memcpy(p->frame_palette_ram + 64, p->obj_palette_ram, 64);
            p->frame_bgp = p->bgp;
            p->frame_obp0 = p->obp0;
            p->frame_obp1 = p->obp1;
        }
        const bool window_from_left = (p->lcdc & 0x20) && p->wx <= 7 && p->ly >= p->wy;
        if (window_from_left || !(p->lcdc & 0x80) || ctx->wide.pillarbox) {
            blank_columns(p, -ml, 0, 0x0000);
            blank_columns(p, 160, 160 + mr, 0x0000);
        } else {
            if (ctx->wide.pillarbox_left) {
                blank_columns(p, -ml, 0, 0x0000);
            } else if (ml) {
                render_bg_segment(p, ctx, -ml, 0);
                render_sprites_segment(p, ctx, -ml, 0);
            }
            if (ctx->wide.pillarbox_right) {
                blank_columns(p, 160, 160 + mr, 0x0000);
            } else if (mr) {
                render_bg_segment(p, ctx, 160, 160 + mr);
                render_sprites_segment(p, ctx, 160, 160 + mr);
            }
        }
    }
    if (ctx && ctx->ppu_trace_file) {
        if (p->ly == 0) gbrt_log_oam_snapshot(ctx, "scanline-0");
        gbrt_log_ppu_scanline(ctx, p->ly, p->mode, p->lcdc, p->stat, p->scx, p->scy, p->wx, p->wy, p->bgp, p->obp0,
                              p->obp1, p->window_line, p->window_triggered);
    }
}

}  // namespace

extern "C" {

void ppu_render_scanline(GBPpu* p, GBContext* ctx) {
    // Most lines are drawn here, in one piece.
    if (p->render_x == 0) {
        render_prepare_objects(p, ctx);
        if (render_whole_line(p, ctx)) p->render_x = 160;
    }
    if (p->render_x < 160) render_segment(p, ctx, 160);
    // The wide view's margins and the trace are rare: kept out of the line
    // every frame draws.
    if ((p->margin_left | p->margin_right) || (ctx && ctx->ppu_trace_file)) [[unlikely]]
        finish_line_extras(p, ctx);
    if (p->win_rendered_line) p->window_line = static_cast<uint8_t>(p->window_line + 1);
}

void render_pass_line(GBPpu* p, GBContext* ctx, uint64_t hits) {
    // CGB mode's objects are drawn in OAM order, so with nothing else to
    // draw (no wide view, no trace) each is drawn as soon as its entry is
    // made; anything else takes the two steps.
    if (model_of(ctx) != kCgb || p->opri || ctx->wide.oam_sidecar || !ctx->oam || p->sprite_list_built ||
        p->render_x != 0 || !(p->lcdc & 0x80) || p->ly >= GB_PPU_HEIGHT || (p->margin_left | p->margin_right) ||
        ctx->ppu_trace_file) {
        render_take_scanned_objects(p, ctx, hits);
        ppu_render_scanline(p, ctx);
        return;
    }
    render_whole_background(p, ctx, kCgb);
    const int h = (p->latched_lcdc & 0x04) ? 16 : 8;
    const uint8_t* const data = ctx->vram ? ctx->vram : kNoVram.data();
    const unsigned tile_mask = h == 16 ? 0xFEu : 0xFFu;
    const unsigned last_row = static_cast<unsigned>(h - 1);
    const unsigned line16 = static_cast<unsigned>(p->ly + 16);
    uint32_t n = 0;
    if (p->lcdc & 0x02) {
        LinePainter<true> paint(p, kCgb);
        for (; hits && n < 10; hits &= hits - 1) {
            GBPpuSpriteEntry& e = p->sprite_list[n++];
            fill_entry<true, false>(e, static_cast<uint32_t>(std::countr_zero(hits)), ctx->oam, data, line16,
                                    last_row, tile_mask, nullptr);
            paint.draw(e);
        }
    } else {
        for (; hits && n < 10; hits &= hits - 1)
            fill_entry<true, false>(p->sprite_list[n++], static_cast<uint32_t>(std::countr_zero(hits)), ctx->oam, data,
                                    line16, last_row, tile_mask, nullptr);
    }
    p->scanline_sprite_list_count = n;
    p->sprite_list_built = 1;
    p->render_x = 160;
    if (p->win_rendered_line) p->window_line = static_cast<uint8_t>(p->window_line + 1);
}

void ppu_set_view_margins(GBPpu* p, int left, int right) {
    if (left < 0) left = 0;
    if (left > GB_PPU_MAX_MARGIN) left = GB_PPU_MAX_MARGIN;
    if (right < 0) right = 0;
    if (right > GB_PPU_MAX_MARGIN) right = GB_PPU_MAX_MARGIN;
    p->margin_left = left;
    p->margin_right = right;
    p->line_width = 160 + left + right;
    std::memset(p->framebuffer, 0, sizeof(p->framebuffer));
    std::memset(p->color_framebuffer, 0, sizeof(p->color_framebuffer));
    for (uint32_t& px : p->rgb_framebuffer) px = 0xFF000000u;
    p->picture_stale = 0;
}

}  // extern "C"
