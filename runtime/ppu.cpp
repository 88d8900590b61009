// The LCD controller: mode timing, LY/LYC, STAT and its interrupt line,
// the LCD switch, palette ports and the frame conversion at VBlank entry.
//
// The unit has no clock of its own. The clock and the bus call ppu_tick with
// the dots that passed since the last catch-up, before any access that could
// observe the unit and whenever the current mode has run out.
#include "runtime/ppu.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/oam_scan.h"
#include "runtime/sgb.h"
#include "runtime/trace.h"

namespace {

enum : uint8_t { IO_IF = 0x0F, IO_LCDC = 0x40, IO_STAT = 0x41, IO_LY = 0x44 };

inline bool cgb_hardware(const GBContext* ctx) { return ctx && ctx->config.model == 1; }
inline bool cgb_mode(const GBContext* ctx) { return cgb_hardware(ctx) && !ctx->config.cgb_compatibility_mode; }
inline bool compat_mode(const GBContext* ctx) { return cgb_hardware(ctx) && ctx->config.cgb_compatibility_mode; }
inline bool tracing(const GBContext* ctx) { return ctx && ctx->ppu_trace_file; }

inline uint32_t now(const GBContext* ctx) { return ctx ? gb_now(ctx) : 0; }

// Set while the STAT line is looked at as line 144 begins.
thread_local bool t_vblank_entry = false;

inline void mirror_stat_ly(GBPpu* p, GBContext* ctx) {
    if (!ctx || !ctx->io) return;
    ctx->io[IO_STAT] = p->stat | 0x80;
    ctx->io[IO_LY] = gb_ppu_shown_ly(p);
}

// Sets STAT's mode and coincidence bits; a change is remembered so that a
// read in the same instruction still sees the old value (the bus uses it).
// Kept inline at every mode change: it runs several times a line.
[[gnu::always_inline]] inline void set_stat_low_bits(GBPpu* p, GBContext* ctx, uint8_t low3, uint32_t changed_at) {
    uint8_t next = static_cast<uint8_t>((p->stat & 0xF8) | (low3 & 7));
    if (next != p->stat) {
        p->stat_prev = p->stat;
        p->stat_changed_cycle = changed_at;
        p->stat = next;
    }
    mirror_stat_ly(p, ctx);
}

// The first line after the LCD is switched on has no OAM scan: STAT shows
// mode 0 until drawing starts, OAM stays open and no mode-2 request comes.
inline bool shows_oam_scan(const GBPpu* p) { return p->mode == GB_PPU_MODE_OAM && !p->lcd_on_first_line; }

inline uint8_t mode_bits(const GBPpu* p) {
    const uint8_t mode = (p->mode == GB_PPU_MODE_OAM && !shows_oam_scan(p)) ? 0 : (p->mode & 3);
    return static_cast<uint8_t>(mode | (gb_ppu_shown_ly(p) == p->lyc ? 4 : 0));
}

inline uint32_t oam_scan_length(const GBPpu* p, const GBContext* ctx) {
    return gb_ppu_scan_dots(p, cgb_hardware(ctx));
}

inline uint32_t hblank_length(const GBPpu* p, const GBContext* ctx) {
    return gb_ppu_hblank_dots(p, cgb_hardware(ctx));
}

void fill_words(uint16_t* dst, uint16_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = v;
}
void fill_dwords(uint32_t* dst, uint32_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) dst[i] = v;
}

void write_io_mirror(GBPpu* p, GBContext* ctx) {
    if (!ctx || !ctx->io) return;
    uint8_t* io = ctx->io;
    for (uint16_t a = 0xFF40; a <= 0xFF4B; ++a) io[a - 0xFF00] = ppu_read_register(p, a);
    if (cgb_hardware(ctx)) {
        io[0x68] = p->bgpi | 0x40;
        io[0x6A] = p->obpi | 0x40;
        io[0x6C] = p->opri | 0xFE;
    }
}

// The objects that cover the current line (signed top), found once as the
// OAM scan ends: the mode-3 count and length both come from it.
uint64_t scanned_objects(const GBPpu* p, const GBContext* ctx) {
    if (!ctx || !ctx->oam) return 0;
    return gb_oam_scan_line(ctx->oam, p->ly, (p->lcdc & 0x04) ? 16 : 8);
}

// Objects counted for the mode-3 length: the top is taken modulo 256, so an
// object that starts above line 0 (Y below 16) is not counted even on lines
// it covers. Below line 240 that is the only difference from `hits`.
uint8_t count_line_objects(const GBPpu* p, const GBContext* ctx, uint64_t hits) {
    if (!ctx || !ctx->oam) return 0;
    if (p->ly >= 240) hits = gb_oam_line_mask(ctx->oam, p->ly, (p->lcdc & 0x04) ? 16 : 8, true);
    // An object above line 0 reaches line 14 at most.
    if (p->ly >= 16 && p->ly < 240) return static_cast<uint8_t>(std::min(std::popcount(hits), 10));
    unsigned n = 0;
    for (; hits && n < 10; hits &= hits - 1)
        if (p->ly >= 240 || ctx->oam[std::countr_zero(hits) * 4] >= 16) ++n;
    return static_cast<uint8_t>(n);
}

// How long this line's drawing lasts. The pixel pipe stalls for the fine
// scroll (SCX mod 8 dots) at the start, 6 dots when it switches to the
// window, and for every object it fetches: 6 dots, plus the wait for the
// background fetch under the object's first pixel when no earlier object
// (left to right, then by OAM order) fell in that tile. An object at OAM
// X 0 is taken at the start of background tile -1 whatever SCX is: the
// first there waits 5, each further one costs only its 6. The objects are
// the first ten in OAM order that the scan finds on the line; those past
// the right edge are never fetched. The length is the one STAT shows: a few
// dots short of HBlank's request.
uint32_t draw_length(const GBPpu* p, const GBContext* ctx, uint64_t hits) {
    const bool cgb = cgb_mode(ctx);
    uint32_t len = 172u - gb_ppu_hblank_request_dots(cgb_hardware(ctx)) + (p->scx & 7u);
    const bool window = (p->lcdc & 0x20) && p->wx <= 166 && (cgb || (p->lcdc & 0x01)) &&
                        (p->window_triggered || p->ly == p->wy);
    const int win_x = p->wx >= 7 ? p->wx - 7 : 0;
    if (window) len += 6;
    if (!(p->lcdc & 0x02) || !ctx || !ctx->oam) return len;

    // The wait for a tile comes from the first object fetched in it: the
    // leftmost, which has the smallest offset into the tile, and so the
    // longest wait of all the objects in it. Tiles are kept apart for the
    // background and the window; background tiles from -1 (under objects
    // at X 1-7) to 21.
    if (!hits) return len;
    int8_t waits[2][32] = {};
    for (int n = 0; hits && n < 10; ++n, hits &= hits - 1) {
        const int x = ctx->oam[std::countr_zero(hits) * 4 + 1];
        if (x >= 168) continue;
        len += 6;
        const int pixel = x - 8;
        int rel, set = 0;
        if (x == 0) {
            rel = -8;
        } else if (window && pixel >= win_x) {
            rel = pixel - win_x;
            set = 1;
        } else {
            rel = pixel + (p->scx & 7);
        }
        int8_t& kept = waits[set][(rel >> 3) + 1];
        const int wait = 5 - (rel & 7);
        if (wait > kept) {
            len += static_cast<uint32_t>(wait - kept);
            kept = static_cast<int8_t>(wait);
        }
    }
    return len;
}

void convert_picture(GBPpu* p) {
    const int32_t width = p->line_width > 0 && p->line_width <= GB_PPU_MAX_WIDTH ? p->line_width : 160;
    ppu_convert_rgb555(p->color_framebuffer, p->rgb_framebuffer, static_cast<size_t>(width) * GB_PPU_HEIGHT);
    p->picture_stale = 0;
}

void enter_vblank(GBPpu* p, GBContext* ctx) {
    if (!p->frame_ready) {
        if (ctx) gb_sgb_apply_to_frame(ctx);
        // Converted when first read: headless runs that never look skip it.
        p->picture_stale = 1;
        if (ctx && ctx->hooks.custom_frame_end) ctx->hooks.custom_frame_end(ctx);
        p->frame_ready = 1;
        if (ctx) ctx->frame_done = 1;
    }
    if (ctx && ctx->io) ctx->io[IO_IF] |= 0x01;
}

// Drawing starts: the registers the line is drawn with are taken as they
// stand.
inline void begin_drawing(GBPpu* p) {
    p->mode = GB_PPU_MODE_DRAW;
    p->render_x = 0;
    p->win_rendered_line = 0;
    p->sprite_list_built = 0;
    p->latched_lcdc = p->lcdc;
    p->latched_bgp = p->bgp;
    p->latched_obp0 = p->obp0;
    p->latched_obp1 = p->obp1;
    p->latched_wy = p->wy;
    p->latched_wx = p->wx;
}

// Returns the scan's hits (scanned_objects).
uint64_t end_oam_scan(GBPpu* p, GBContext* ctx) {
    p->mode_cycles -= oam_scan_length(p, ctx);
    p->latched_scy = p->scy;
    p->latched_scx = p->scx;
    if (p->ly == 0) {
        // The next frame starts drawing over the RGB555 buffer: an unread
        // picture is kept while its slice runs, else dropped.
        if (p->picture_stale == 1)
            convert_picture(p);
        else
            p->picture_stale = 0;
        if (ctx && ctx->hooks.custom_snapshot) ctx->hooks.custom_snapshot(ctx);
    }
    const uint64_t hits = scanned_objects(p, ctx);
    const uint8_t count = count_line_objects(p, ctx, hits);
    p->scanline_sprite_count = count;
    begin_drawing(p);
    p->scanline_draw_cycles = 172u + (p->scx & 7u) + 6u * count;
    p->scanline_hblank_cycles = 376u - p->scanline_draw_cycles;
    p->line_draw_dots = static_cast<uint16_t>(draw_length(p, ctx, hits));
    set_stat_low_bits(p, ctx, mode_bits(p), now(ctx) - p->mode_cycles);
    check_stat_interrupt(p, ctx, "oam->draw");
    return hits;
}

// A line that ends within the catch-up that starts its OAM scan, while
// nothing can see its modes change: colour hardware, no STAT source, no
// HBlank DMA, no trace, and neither the frame's first line (its snapshot
// and picture hand-over) nor its last (VBlank and the frame hold). Each mode
// change would only overwrite the one before it, so the line goes in one
// step: the scan's record, the pixels drawn as a whole line, and STAT, LY
// and their previous values as the end of HBlank leaves them.
inline bool line_passes_unseen(const GBPpu* p, const GBContext* ctx, bool cgb) {
    return cgb && p->mode_cycles >= GB_PPU_LINE_DOTS && p->ly >= 1 && p->ly <= 142 && !p->lcd_on_first_line &&
           !p->ly_ahead && !p->ly_wrapped && !(p->stat & 0x78) && ctx->io && !ctx->ppu_trace_file &&
           !ctx->hdma.hblank_mode;
}

void pass_line(GBPpu* p, GBContext* ctx) {
    p->latched_scy = p->scy;
    p->latched_scx = p->scx;
    const uint64_t hits = scanned_objects(p, ctx);
    begin_drawing(p);
    // The object count and the drawing's length only place mode changes
    // nobody sees; they stay in the record unless the next line's scan, in
    // this same catch-up, works out its own.
    p->mode_cycles -= GB_PPU_LINE_DOTS;
    if (p->mode_cycles < 80u) {
        const uint8_t count = count_line_objects(p, ctx, hits);
        p->scanline_sprite_count = count;
        p->scanline_draw_cycles = 172u + (p->scx & 7u) + 6u * count;
        p->scanline_hblank_cycles = 376u - p->scanline_draw_cycles;
        p->line_draw_dots = static_cast<uint16_t>(draw_length(p, ctx, hits));
    }
    render_pass_line(p, ctx, hits);
    const uint8_t high = static_cast<uint8_t>(p->stat & 0xF8);
    p->ly_prev = p->ly;
    p->stat_prev = static_cast<uint8_t>(high | (p->ly == p->lyc ? 4 : 0));
    p->ly = static_cast<uint8_t>(p->ly + 1);
    p->hblank_request_due = 0;
    p->mode = GB_PPU_MODE_OAM;
    p->ly_changed_cycle = p->stat_changed_cycle = gb_now(ctx) - p->mode_cycles;
    p->stat = static_cast<uint8_t>(high | 2 | (p->ly == p->lyc ? 4 : 0));
    p->stat_irq_state = 0;
    mirror_stat_ly(p, ctx);
}

void end_draw(GBPpu* p, GBContext* ctx) {
    p->mode_cycles -= gb_ppu_draw_dots(p);
    if (ctx) ppu_render_scanline(p, ctx);
    p->mode = GB_PPU_MODE_HBLANK;
    p->hblank_request_due = 1;
    set_stat_low_bits(p, ctx, mode_bits(p), now(ctx) - p->mode_cycles);
    check_stat_interrupt(p, ctx, "draw->hblank");
    if (ctx) gbrt_hdma_hblank(ctx);
}

void next_line_common(GBPpu* p, GBContext* ctx, const char* reason) {
    set_stat_low_bits(p, ctx, mode_bits(p), now(ctx) - p->mode_cycles);
    check_stat_interrupt(p, ctx, reason);
}

// The monochrome machine's LY moves to the next line a few dots before its
// OAM scan: it is compared with LYC from here, and OAM locks, while STAT
// still shows HBlank.
void show_next_ly(GBPpu* p, GBContext* ctx, uint32_t at) {
    p->ly_prev = p->ly;
    p->ly_ahead = 1;
    p->ly_changed_cycle = now(ctx) - (p->mode_cycles - at);
    set_stat_low_bits(p, ctx, mode_bits(p), p->ly_changed_cycle);
    check_stat_interrupt(p, ctx, "hblank->next-ly");
}

// Returns false when the frame hold keeps the unit in line 143's HBlank.
bool end_hblank(GBPpu* p, GBContext* ctx) {
    if (p->ly == 143 && ctx && gb_frame_hold_at_vblank(ctx)) return false;
    uint32_t len = hblank_length(p, ctx);
    const bool shown = p->ly_ahead;
    if (!shown) p->ly_prev = p->ly;
    p->ly = static_cast<uint8_t>(p->ly + 1);
    p->ly_ahead = 0;
    p->hblank_request_due = 0;
    p->lcd_on_first_line = 0;
    p->mode_cycles -= len;
    if (!shown) p->ly_changed_cycle = now(ctx) - p->mode_cycles;
    if (p->ly <= 143) {
        p->mode = GB_PPU_MODE_OAM;
        next_line_common(p, ctx, "hblank->next");
    } else {
        p->mode = GB_PPU_MODE_VBLANK;
        enter_vblank(p, ctx);
        t_vblank_entry = true;
        next_line_common(p, ctx, "hblank->next");
        t_vblank_entry = false;
    }
    return true;
}

// A few dots into line 153 LY turns to 0 for the rest of the frame: an LYC
// of 0 matches here, still in VBlank, and line 0 begins with LY unchanged.
void wrap_line_153(GBPpu* p, GBContext* ctx) {
    p->ly_prev = p->ly;
    p->ly_wrapped = 1;
    p->ly_changed_cycle = now(ctx) - (p->mode_cycles - GB_PPU_LINE_153_LY_DOTS);
    next_line_common(p, ctx, "vblank->next");
}

void end_vblank_line(GBPpu* p, GBContext* ctx) {
    p->ly_prev = gb_ppu_shown_ly(p);
    p->mode_cycles -= GB_PPU_LINE_DOTS;
    if (!p->ly_wrapped) p->ly_changed_cycle = now(ctx) - p->mode_cycles;
    if (p->ly + 1 > 153) {
        p->ly = 0;
        p->ly_wrapped = 0;
        p->window_line = 0;
        p->window_triggered = 0;
        p->mode = GB_PPU_MODE_OAM;
    } else {
        p->ly = static_cast<uint8_t>(p->ly + 1);
    }
    next_line_common(p, ctx, "vblank->next");
}

// Switched off, STAT shows mode 0 and keeps LY=LYC as it last was; the
// interrupt line keeps only that source (the modes stop), and an LYC write
// changes neither until the LCD is on again. Switched on, the comparison
// starts at once with LY 0, and a rise of the line requests at once.
void switch_lcd(GBPpu* p, GBContext* ctx, bool on, uint8_t old_lcdc) {
    p->ly = 0;
    p->ly_wrapped = 0;
    p->ly_ahead = 0;
    p->hblank_request_due = 0;
    p->window_line = 0;
    p->window_triggered = 0;
    p->lcd_on_first_line = on ? 1 : 0;
    p->mode = on ? GB_PPU_MODE_OAM : GB_PPU_MODE_HBLANK;
    p->mode_cycles = 0;
    p->frame_ready = 0;
    if (on) {
        set_stat_low_bits(p, ctx, mode_bits(p), now(ctx));
        check_stat_interrupt(p, ctx, "lcd-on");
    } else {
        set_stat_low_bits(p, ctx, static_cast<uint8_t>(p->stat & 4), now(ctx));
        p->stat_irq_state = (p->stat & 0x44) == 0x44 ? 1 : 0;
    }
    if (ctx) gbrt_note_lcd_transition(ctx, on ? 1 : 0, old_lcdc, p->lcdc, p->ly, p->mode);
}

}  // namespace

extern "C" {

const uint16_t dmg_palette_rgb555[4] = {0x67DC, 0x32EE, 0x2A66, 0x0841};

namespace {
// 16-bit arithmetic throughout (x * 1053 stays below 32,768), so that the
// vectoriser can use eight lanes per register.
inline uint32_t argb_of(uint16_t c) {
    const uint16_t r = static_cast<uint16_t>(static_cast<uint16_t>((c & 31u) * 1053u) >> 7);
    const uint16_t g = static_cast<uint16_t>(static_cast<uint16_t>(((c >> 5) & 31u) * 1053u) >> 7);
    const uint16_t b = static_cast<uint16_t>(static_cast<uint16_t>(((c >> 10) & 31u) * 1053u) >> 7);
    const uint16_t high = static_cast<uint16_t>(0xFF00u | r);
    const uint16_t low = static_cast<uint16_t>(g << 8 | b);
    return static_cast<uint32_t>(high) << 16 | low;
}
}  // namespace

namespace {

#if defined(__x86_64__)
// Sixteen pixels a step where the processor has 256-bit integer vectors.
// The picture is only read again by the presenter, a frame later: streaming
// stores keep its 90 KiB from pushing the guest's working set and VRAM out
// of the cache every frame.
__attribute__((target("avx2"))) size_t convert_avx2(const uint16_t* src, uint32_t* dst, size_t i, size_t count) {
    for (; i < count && (reinterpret_cast<uintptr_t>(dst + i) & 31u) != 0; ++i) dst[i] = argb_of(src[i]);
    const __m256i m31 = _mm256_set1_epi16(31), k = _mm256_set1_epi16(1053);
    const __m256i alpha = _mm256_set1_epi16(static_cast<short>(0xFF00));
    for (; i + 16 <= count; i += 16) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
        const __m256i r = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(c, m31), k), 7);
        const __m256i g = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(c, 5), m31), k), 7);
        const __m256i b = _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_and_si256(_mm256_srli_epi16(c, 10), m31), k), 7);
        const __m256i high = _mm256_or_si256(alpha, r);
        const __m256i low = _mm256_or_si256(_mm256_slli_epi16(g, 8), b);
        // The unpacks work within 128-bit halves: pixels 0-3 and 8-11, then
        // 4-7 and 12-15.
        const __m256i a = _mm256_unpacklo_epi16(low, high), z = _mm256_unpackhi_epi16(low, high);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_permute2x128_si256(a, z, 0x20));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(dst + i + 8), _mm256_permute2x128_si256(a, z, 0x31));
    }
    _mm_sfence();
    return i;
}

bool has_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

void ppu_convert_rgb555(const uint16_t* src, uint32_t* dst, size_t count) {
    // x * 1053 >> 7 equals x * 255 / 31 (rounded down) for every 5-bit x.
    size_t i = 0;
#if defined(__x86_64__)
    if (has_avx2()) i = convert_avx2(src, dst, i, count);
#endif
#if defined(__SSE2__)
    // Eight pixels a step.
    const __m128i m31 = _mm_set1_epi16(31), k = _mm_set1_epi16(1053);
    const __m128i alpha = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (; i + 8 <= count; i += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i r = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(c, m31), k), 7);
        const __m128i g = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(c, 5), m31), k), 7);
        const __m128i b = _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(_mm_srli_epi16(c, 10), m31), k), 7);
        const __m128i high = _mm_or_si128(alpha, r);
        const __m128i low = _mm_or_si128(_mm_slli_epi16(g, 8), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi16(low, high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 4), _mm_unpackhi_epi16(low, high));
    }
#endif
    for (; i < count; ++i) dst[i] = argb_of(src[i]);
}

void ppu_init(GBPpu* p) {
    if (!p) return;
    std::memset(p, 0, sizeof(*p));
    p->line_width = 160;
    ppu_reset(p, nullptr);
}

void ppu_reset(GBPpu* p, GBContext* ctx) {
    if (!p) return;
    gb_clock_forget(ctx);
    const bool power_on = ctx && ctx->boot_rom_active && ctx->boot_rom;
    const bool cgb = cgb_mode(ctx);

    p->lcdc = p->latched_lcdc = power_on ? 0x00 : 0x91;
    p->stat = p->stat_prev = power_on ? 0x00 : 0x81;
    p->ly = p->ly_prev = power_on ? 0 : 0x91;
    p->ly_wrapped = 0;
    p->ly_ahead = 0;
    p->hblank_request_due = 0;
    p->mode = power_on ? GB_PPU_MODE_HBLANK : GB_PPU_MODE_VBLANK;
    p->mode_cycles = power_on ? 0 : 4;
    if (!power_on && ctx && !cgb_hardware(ctx)) {
        // The monochrome boot program hands over late in line 153, where LY
        // already reads 0 and matches LYC: STAT 0x85 (docs/hardware_model.md
        // says why this dot).
        p->ly = 153;
        p->ly_prev = 0;
        p->ly_wrapped = 1;
        p->stat = p->stat_prev = 0x85;
        p->mode_cycles = GB_PPU_DMG_HANDOFF_DOT;
    }

    p->scy = p->scx = p->lyc = p->wy = p->wx = 0;
    p->dma = cgb_hardware(ctx) ? 0x00 : 0xFF;
    p->bgp = 0xFC;
    p->obp0 = p->obp1 = 0xFF;
    // The colour machine's boot writes a monochrome cartridge's colours
    // (BG palette 0, OBJ palettes 0 and 1) with auto-increment and leaves
    // the indexes past them.
    p->bgpi = p->obpi = 0xC0;
    if (!power_on && compat_mode(ctx)) {
        p->bgpi = 0x88;
        p->obpi = 0x90;
    }
    p->opri = cgb ? 0 : 1;
    p->latched_scy = p->scy;
    p->latched_scx = p->scx;
    p->latched_bgp = p->bgp;
    p->latched_obp0 = p->obp0;
    p->latched_obp1 = p->obp1;
    p->latched_wy = p->wy;
    p->latched_wx = p->wx;
    p->stat_irq_state = 0;
    p->window_line = 0;
    p->window_triggered = 0;
    p->lcd_on_first_line = 0;
    p->ly_changed_cycle = 0;
    p->stat_changed_cycle = 0;
    p->frame_ready = 0;
    p->scanline_draw_cycles = 0;
    p->scanline_hblank_cycles = 0;
    p->line_draw_dots = 0;
    p->scanline_sprite_count = 0;
    p->render_x = 0;
    p->win_rendered_line = 0;
    std::memset(p->line_color_ids, 0, sizeof(p->line_color_ids));
    std::memset(p->line_bg_priority, 0, sizeof(p->line_bg_priority));
    std::memset(p->sprite_list, 0, sizeof(p->sprite_list));
    p->scanline_sprite_list_count = 0;
    p->sprite_list_built = 0;

    std::memset(p->framebuffer, 0, sizeof(p->framebuffer));
    fill_words(p->color_framebuffer, cgb ? 0x7FFF : 0x67DC, GB_PPU_PIXELS);
    fill_dwords(p->rgb_framebuffer, cgb ? 0xFFFFFFFFu : 0xFFE0F8D0u, GB_PPU_PIXELS);
    p->picture_stale = 0;

    if (cgb) {
        for (int i = 0; i < 64; i += 2) {
            p->bg_palette_ram[i] = p->obj_palette_ram[i] = 0xFF;
            p->bg_palette_ram[i + 1] = p->obj_palette_ram[i + 1] = 0x7F;
        }
    } else if (compat_mode(ctx)) {
        ppu_load_compatibility_palettes(p, ctx);
    } else {
        std::memset(p->bg_palette_ram, 0, sizeof(p->bg_palette_ram));
        std::memset(p->obj_palette_ram, 0, sizeof(p->obj_palette_ram));
    }
    write_io_mirror(p, ctx);
}

uint32_t ppu_mode_length(const GBPpu* p, const GBContext* ctx) {
    switch (p->mode) {
    case GB_PPU_MODE_OAM: return oam_scan_length(p, ctx);
    case GB_PPU_MODE_DRAW: return gb_ppu_draw_dots(p);
    case GB_PPU_MODE_HBLANK: {
        const uint32_t event = gb_ppu_hblank_event_dots(p, cgb_hardware(ctx));
        return event && p->mode_cycles < event ? event : hblank_length(p, ctx);
    }
    default: return (p->ly == 153 && !p->ly_wrapped) ? uint32_t{GB_PPU_LINE_153_LY_DOTS} : uint32_t{GB_PPU_LINE_DOTS};
    }
}

namespace {

void tick(GBPpu* p, GBContext* ctx, int dots, bool draw) {
    if (!(p->lcdc & 0x80)) return;
    if (dots > 0) p->mode_cycles += static_cast<uint32_t>(dots);
    const bool cgb = cgb_hardware(ctx);
    // Drawing that starts in this call takes its objects from the scan that
    // just ended: nothing can have written OAM in between.
    uint64_t scanned = 0;
    bool fresh_scan = false;
    for (;;) {
        switch (p->mode) {
        case GB_PPU_MODE_OAM:
            if (p->mode_cycles < gb_ppu_scan_dots(p, cgb)) return;
            if (ctx && line_passes_unseen(p, ctx, cgb)) {
                pass_line(p, ctx);
                break;
            }
            scanned = end_oam_scan(p, ctx);
            fresh_scan = true;
            break;
        case GB_PPU_MODE_DRAW: {
            const uint32_t length = gb_ppu_draw_dots(p);
            // Column x is drawn once the mode has run for more than x + 12
            // dots, so a mid-line register write takes effect from there on.
            int due = static_cast<int>(p->mode_cycles) - 12;
            if (due > 160) due = 160;
            if (due > p->render_x && ctx) {
                if (fresh_scan) render_take_scanned_objects(p, ctx, scanned);
                if (draw || p->mode_cycles >= length)
                    render_segment(p, ctx, due);
                else
                    render_prepare_objects(p, ctx);
            }
            fresh_scan = false;
            if (p->mode_cycles < length) return;
            end_draw(p, ctx);
            break;
        }
        case GB_PPU_MODE_HBLANK: {
            // HBlank's source rises; switched off, it changes nothing.
            if (p->hblank_request_due && p->mode_cycles >= gb_ppu_hblank_request_dots(cgb)) {
                p->hblank_request_due = 0;
                if (p->stat & 0x08) check_stat_interrupt(p, ctx, "hblank-source");
            }
            const uint32_t hblank = gb_ppu_hblank_dots(p, cgb);
            if (cgb) {
                // Line 144's early mode-2 source; looked at again in the dots
                // left, the line is already high and requests nothing more.
                const uint32_t scan = gb_ppu_line_144_scan_dots(p, cgb);
                if (scan && p->mode_cycles >= scan) check_stat_interrupt(p, ctx, "hblank->line144-scan");
            } else if (!p->ly_ahead && p->ly < 143 && p->mode_cycles >= hblank - GB_PPU_DMG_LY_LEAD_DOTS) {
                show_next_ly(p, ctx, hblank - GB_PPU_DMG_LY_LEAD_DOTS);
            }
            if (p->mode_cycles < hblank) return;
            if (!end_hblank(p, ctx)) return;
            break;
        }
        default:
            if (p->ly == 153 && !p->ly_wrapped) {
                if (p->mode_cycles < GB_PPU_LINE_153_LY_DOTS) return;
                wrap_line_153(p, ctx);
                break;
            }
            if (p->mode_cycles < GB_PPU_LINE_DOTS) return;
            end_vblank_line(p, ctx);
            break;
        }
    }
}

}  // namespace

void ppu_tick(GBPpu* p, GBContext* ctx, int dots) { tick(p, ctx, dots, true); }
void ppu_tick_to_look(GBPpu* p, GBContext* ctx, int dots) { tick(p, ctx, dots, false); }

void update_stat(GBPpu* p, GBContext* ctx) {
    set_stat_low_bits(p, ctx, mode_bits(p), now(ctx) - p->mode_cycles);
}

namespace {

// check_stat_interrupt with a source enabled or tracing on.
__attribute__((noinline)) void stat_line_edge(GBPpu* p, GBContext* ctx, const char* reason) {
    // One line for all four sources: only its rising edge requests, so a
    // source that is already high hides the others.
    // Line 144 starts with the mode-2 source high for its first moment, as
    // if an OAM scan began, beside the VBlank source.
    // On colour hardware it rises one machine cycle earlier, ending HBlank's
    // source.
    const bool vblank_entry = t_vblank_entry && p->mode == GB_PPU_MODE_VBLANK;
    const uint32_t scan = gb_ppu_line_144_scan_dots(p, cgb_hardware(ctx));
    const bool early_scan = scan && p->mode_cycles >= scan;
    // HBlank's source rises a few dots after STAT shows mode 0.
    const bool hblank = p->mode == GB_PPU_MODE_HBLANK && !p->hblank_request_due && !early_scan;
    uint8_t sources = static_cast<uint8_t>((hblank ? 1 : 0) |
                                           (p->mode == GB_PPU_MODE_VBLANK ? 2 : 0) |
                                           ((shows_oam_scan(p) || vblank_entry || early_scan) ? 4 : 0) |
                                           ((p->stat & 4) ? 8 : 0));
    uint8_t enables = static_cast<uint8_t>((p->stat >> 3) & 0x0F);
    uint8_t active = sources & enables;
    uint8_t previous = p->stat_irq_state;
    bool rising = active && previous != 1;
    if (tracing(ctx))
        gbrt_log_stat_irq_check(ctx, reason, p->ly, p->mode, p->stat, sources, enables, active, previous,
                                rising ? 1 : 0);
    if (rising && ctx && ctx->io) {
        uint8_t before = ctx->io[IO_IF];
        ctx->io[IO_IF] = static_cast<uint8_t>(before | 0x02);
        if (tracing(ctx))
            gbrt_log_stat_irq_request(ctx, reason, p->ly, p->mode, p->stat, active, before, ctx->io[IO_IF]);
    }
    p->stat_irq_state = active ? 1 : 0;
}

}  // namespace

void check_stat_interrupt(GBPpu* p, GBContext* ctx, const char* reason) {
    // No source enabled: the line stays low whatever the mode is.
    if (!(p->stat & 0x78) && !tracing(ctx)) [[likely]] {
        p->stat_irq_state = 0;
        return;
    }
    stat_line_edge(p, ctx, reason);
}

uint8_t ppu_read_register(GBPpu* p, uint16_t addr) {
    switch (addr) {
    case 0xFF40: return p->lcdc;
    case 0xFF41: return p->stat | 0x80;
    case 0xFF42: return p->scy;
    case 0xFF43: return p->scx;
    case 0xFF44: return gb_ppu_shown_ly(p);
    case 0xFF45: return p->lyc;
    case 0xFF46: return p->dma;
    case 0xFF47: return p->bgp;
    case 0xFF48: return p->obp0;
    case 0xFF49: return p->obp1;
    case 0xFF4A: return p->wy;
    case 0xFF4B: return p->wx;
    case 0xFF68: return p->bgpi | 0x40;
    case 0xFF69: return p->mode == GB_PPU_MODE_DRAW ? 0xFF : p->bg_palette_ram[p->bgpi & 0x3F];
    case 0xFF6A: return p->obpi | 0x40;
    case 0xFF6B: return p->mode == GB_PPU_MODE_DRAW ? 0xFF : p->obj_palette_ram[p->obpi & 0x3F];
    default: return 0xFF;
    }
}

void ppu_write_register(GBPpu* p, GBContext* ctx, uint16_t addr, uint8_t v) {
    const uint8_t old = ppu_read_register(p, addr);
    const bool lcd_on = p->lcdc & 0x80;
    switch (addr) {
    case 0xFF40: {
        uint8_t before = p->lcdc;
        p->lcdc = v;
        if ((before & 0x80) && !(v & 0x80)) switch_lcd(p, ctx, false, before);
        else if (!(before & 0x80) && (v & 0x80)) switch_lcd(p, ctx, true, before);
        break;
    }
    case 0xFF41:
        p->stat = static_cast<uint8_t>((p->stat & 0x07) | (v & 0x78));
        if (lcd_on) {
            update_stat(p, ctx);
            check_stat_interrupt(p, ctx, "stat-write");
        }
        break;
    case 0xFF42: p->scy = v; break;
    case 0xFF43: p->scx = v; break;
    case 0xFF44: break;  // LY is read-only
    case 0xFF45:
        p->lyc = v;
        if (lcd_on) {
            update_stat(p, ctx);
            check_stat_interrupt(p, ctx, "lyc-write");
        }
        break;
    case 0xFF46: p->dma = v; break;
    case 0xFF47: p->bgp = v; break;
    case 0xFF48: p->obp0 = v; break;
    case 0xFF49: p->obp1 = v; break;
    case 0xFF4A: p->wy = v; break;
    case 0xFF4B: p->wx = v; break;
    case 0xFF68: p->bgpi = v & 0xBF; break;
    case 0xFF6A: p->obpi = v & 0xBF; break;
    case 0xFF69:
    case 0xFF6B: {
        // Palette RAM is locked while the line is drawn; the index still
        // advances, so a locked write skips a byte.
        uint8_t& index = addr == 0xFF69 ? p->bgpi : p->obpi;
        uint8_t* ram = addr == 0xFF69 ? p->bg_palette_ram : p->obj_palette_ram;
        if (p->mode != GB_PPU_MODE_DRAW) ram[index & 0x3F] = v;
        if (index & 0x80) index = static_cast<uint8_t>(((index + 1) & 0x3F) | 0x80);
        if (ctx && ctx->io) ctx->io[addr - 0xFF00 - 1] = index | 0x40;
        break;
    }
    default: return;
    }
    if (!ctx) return;
    if (ctx->io && addr != 0xFF69 && addr != 0xFF6B) ctx->io[addr - 0xFF00] = ppu_read_register(p, addr);
    if (addr == 0xFF40 || addr == 0xFF41 || addr == 0xFF45) mirror_stat_ly(p, ctx);
    if (tracing(ctx)) gbrt_log_ppu_register_write(ctx, addr, old, ppu_read_register(p, addr), p->ly, p->mode);
}

uint32_t* ppu_get_framebuffer(GBPpu* p) {
    if (!p) return nullptr;
    if (p->picture_stale) convert_picture(p);
    return p->rgb_framebuffer;
}

int ppu_frame_ready(const GBPpu* p) { return p ? p->frame_ready : 0; }
void ppu_clear_frame_ready(GBPpu* p) {
    if (p) p->frame_ready = 0;
}

}  // extern "C"
