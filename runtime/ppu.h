// The picture processing unit: the LCD controller's record, its mode timing,
// registers and interrupts (ppu.cpp), the scanline renderer (render.cpp) and
// the colour-compatibility palettes (compat_palettes.cpp).
//
// GBPpu is written byte for byte into state files and snapshots, so its
// layout is a file format: fixed offsets, little-endian, no pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

enum {
    GB_PPU_MAX_WIDTH = 256,                 // 160 plus two 48-column margins
    GB_PPU_HEIGHT = 144,
    GB_PPU_PIXELS = GB_PPU_MAX_WIDTH * GB_PPU_HEIGHT,
    GB_PPU_MAX_MARGIN = 48,
    GB_PPU_LINE_DOTS = 456,
    GB_PPU_FRAME_DOTS = 70224,
};

enum GBPpuMode : uint32_t {
    GB_PPU_MODE_HBLANK = 0,
    GB_PPU_MODE_VBLANK = 1,
    GB_PPU_MODE_OAM = 2,
    GB_PPU_MODE_DRAW = 3,
};

// One object selected for the current line, with its row bytes already
// fetched so that the pixel loop touches neither OAM nor VRAM.
struct GBPpuSpriteEntry {
    uint32_t oam_index;
    int32_t x;           // screen column of the object's left pixel
    uint8_t raw_x;       // OAM byte 1 as stored
    uint8_t attributes;  // OAM byte 3
    uint8_t palette;     // CGB: attribute bits 0-2; otherwise bit 4
    uint8_t behind_bg;   // attribute bit 7
    uint8_t tile_lo;
    uint8_t tile_hi;
    uint8_t unused[2];
};
static_assert(sizeof(GBPpuSpriteEntry) == 16, "sprite entries are part of the state format");

struct GBPpu {
    uint8_t lcdc;
    uint8_t stat;  // bit 7 not stored
    uint8_t scy;
    uint8_t scx;
    uint8_t ly;
    uint8_t lyc;
    uint8_t dma;
    uint8_t bgp;
    uint8_t obp0;
    uint8_t obp1;
    uint8_t wy;
    uint8_t wx;
    uint8_t bgpi;  // bits 0-5 index, bit 7 auto-increment
    uint8_t obpi;
    uint8_t opri;  // 0 = by OAM order, 1 = by X coordinate
    uint8_t ly_prev;
    uint32_t ly_changed_cycle;
    uint8_t stat_prev;
    // 1 in the last dots of a monochrome line's HBlank, where LY already
    // shows the next line (0 in older state files).
    uint8_t ly_ahead;
    // 1 from the end of drawing until HBlank's STAT source rises, a few dots
    // later (0 in older state files).
    uint8_t hblank_request_due;
    uint8_t pad0;
    uint32_t stat_changed_cycle;
    uint8_t latched_lcdc;
    uint8_t latched_scy;
    uint8_t latched_scx;
    uint8_t latched_bgp;
    uint8_t latched_obp0;
    uint8_t latched_obp1;
    uint8_t latched_wy;
    uint8_t latched_wx;
    uint8_t stat_irq_state;
    uint8_t pad1[3];
    uint32_t mode;
    uint32_t mode_cycles;
    uint8_t window_line;
    uint8_t window_triggered;
    uint8_t lcd_on_first_line;
    // Nonzero from VBlank until the frame's picture is first read: the
    // RGB555 buffer holds a whole frame the 0xAARRGGBB one has not taken
    // yet. 1: the run slice that drew it is still going; 2: a slice ended
    // after it, so its caller had the chance to read it. 0 in every state
    // file (the picture is converted before a save).
    uint8_t picture_stale;
    uint32_t scanline_draw_cycles;
    uint32_t scanline_hblank_cycles;
    uint8_t scanline_sprite_count;
    // 1 once line 153 shows LY 0 (a few dots into the line, as on hardware):
    // LY reads 0 and is compared with LYC as 0 until line 0 begins.
    uint8_t ly_wrapped;
    // Dots the current line's drawing lasts, worked out as it begins (0 in
    // older state files: taken as 172).
    uint16_t line_draw_dots;
    int32_t render_x;
    uint8_t win_rendered_line;
    uint8_t line_color_ids[GB_PPU_MAX_WIDTH];    // indexed by column + left margin
    uint8_t line_bg_priority[GB_PPU_MAX_WIDTH];
    uint8_t pad4[3];
    GBPpuSpriteEntry sprite_list[10];
    uint32_t scanline_sprite_list_count;
    uint8_t sprite_list_built;
    uint8_t pad5[3];
    int32_t margin_left;
    int32_t margin_right;
    int32_t line_width;  // row stride of every picture buffer
    uint8_t framebuffer[GB_PPU_PIXELS];         // shade (DMG, compatibility) or colour number (CGB)
    uint16_t color_framebuffer[GB_PPU_PIXELS];  // RGB555
    uint32_t rgb_framebuffer[GB_PPU_PIXELS];    // 0xAARRGGBB: the guest picture
    uint8_t bg_palette_ram[64];
    uint8_t obj_palette_ram[64];
    uint8_t frame_palette_ram[128];  // BG then OBJ, taken at line 0 while a margin is set
    uint8_t frame_bgp;
    uint8_t frame_obp0;
    uint8_t frame_obp1;
    uint8_t frame_ready;
};
static_assert(sizeof(GBPpu) == 259072, "GBPpu is stored raw in state files");
static_assert(offsetof(GBPpu, ly_changed_cycle) == 16 && offsetof(GBPpu, stat_changed_cycle) == 24);
static_assert(offsetof(GBPpu, latched_lcdc) == 28 && offsetof(GBPpu, stat_irq_state) == 36);
static_assert(offsetof(GBPpu, mode) == 40 && offsetof(GBPpu, window_line) == 48);
static_assert(offsetof(GBPpu, scanline_draw_cycles) == 52 && offsetof(GBPpu, render_x) == 64);
static_assert(offsetof(GBPpu, ly_wrapped) == 61 && offsetof(GBPpu, line_draw_dots) == 62);
static_assert(offsetof(GBPpu, line_color_ids) == 69 && offsetof(GBPpu, line_bg_priority) == 325);
static_assert(offsetof(GBPpu, sprite_list) == 584 && offsetof(GBPpu, scanline_sprite_list_count) == 744);
static_assert(offsetof(GBPpu, margin_left) == 752 && offsetof(GBPpu, line_width) == 760);
static_assert(offsetof(GBPpu, framebuffer) == 764 && offsetof(GBPpu, color_framebuffer) == 37628);
static_assert(offsetof(GBPpu, rgb_framebuffer) == 111356 && offsetof(GBPpu, bg_palette_ram) == 258812);
static_assert(offsetof(GBPpu, frame_palette_ram) == 258940 && offsetof(GBPpu, frame_ready) == 259071);

// The four shade colours of DMG mode, lightest first (RGB555).
extern const uint16_t dmg_palette_rgb555[4];

// ---- Unit (ppu.cpp) ----
void ppu_init(GBPpu* ppu);
void ppu_reset(GBPpu* ppu, GBContext* ctx);  // ctx may be null: DMG mode, no IO mirror
void ppu_tick(GBPpu* ppu, GBContext* ctx, int dots);
// The same for a catch-up that only looks at the unit (a read): a line
// being drawn gets its objects but no pixels, which the next ordinary
// catch-up draws. Every write that can change the picture catches up the
// ordinary way first, so the pixels come out the same; the line is then
// more often drawn in one piece.
void ppu_tick_to_look(GBPpu* ppu, GBContext* ctx, int dots);
uint8_t ppu_read_register(GBPpu* ppu, uint16_t addr);
void ppu_write_register(GBPpu* ppu, GBContext* ctx, uint16_t addr, uint8_t value);
void check_stat_interrupt(GBPpu* ppu, GBContext* ctx, const char* reason);
void update_stat(GBPpu* ppu, GBContext* ctx);
// The guest picture, converted from RGB555 first if the frame that ended
// last has not been read yet. When the next frame starts drawing, a picture
// still unread is converted if its slice never ended (nobody could have
// read it), and dropped otherwise: the buffer keeps the one read before.
uint32_t* ppu_get_framebuffer(GBPpu* ppu);
int ppu_frame_ready(const GBPpu* ppu);
void ppu_clear_frame_ready(GBPpu* ppu);

// Dots the current mode lasts on this hardware (the clock uses the same
// table to decide whether a catch-up is due).
uint32_t ppu_mode_length(const GBPpu* ppu, const GBContext* ctx);

// Dots into line 153 at which LY already reads 0.
enum { GB_PPU_LINE_153_LY_DOTS = 4 };
// The dot of line 153 the monochrome machine's built-in hand-off is taken at.
enum { GB_PPU_DMG_HANDOFF_DOT = 340 };
// On the monochrome machine LY (and the OAM lock) move to the next line
// this many dots before its OAM scan begins, in lines 1 to 143.
enum { GB_PPU_DMG_LY_LEAD_DOTS = 5 };

// LY as the CPU and the LYC comparison see it.
inline uint8_t gb_ppu_shown_ly(const GBPpu* p) {
    return p->ly_wrapped ? 0 : static_cast<uint8_t>(p->ly + p->ly_ahead);
}

// Dots of the current line's drawing (mode 3), worked out as it began.
inline uint32_t gb_ppu_draw_dots(const GBPpu* p) {
    const uint32_t d = p->line_draw_dots;
    if (d == 0) return 172u;
    return d < 169u ? 169u : (d > 300u ? 300u : d);
}
// Dots from the end of drawing (STAT shows mode 0, OAM and VRAM open) to
// HBlank's STAT source: 3 on monochrome hardware, 1 on colour hardware. The
// request comes 172 dots after drawing starts (SCX 0, no objects).
inline uint32_t gb_ppu_hblank_request_dots(bool cgb_hardware) { return cgb_hardware ? 1u : 3u; }
// Dots of the current line's OAM scan: 80. The first line after the LCD is
// switched on has none (STAT shows mode 0) and draws from dot 78 on colour
// hardware, from dot 76 on monochrome hardware.
inline uint32_t gb_ppu_scan_dots(const GBPpu* p, bool cgb_hardware) {
    return p->lcd_on_first_line ? (cgb_hardware ? 78u : 76u) : 80u;
}
// Dots of the current line after its OAM scan, shared by drawing and HBlank
// (376; 368 on CGB hardware for the first line after the LCD is switched on,
// whose LY 1 shows from its dot 446; on DMG hardware that line's LY 1 shows
// from dot 447, 5 dots before its end).
inline uint32_t gb_ppu_after_scan_dots(const GBPpu* p, bool cgb_hardware) {
    return p->lcd_on_first_line && cgb_hardware ? 368u : 376u;
}
// Dots of the current line's HBlank: what the drawing leaves of them.
inline uint32_t gb_ppu_hblank_dots(const GBPpu* p, bool cgb_hardware) {
    return gb_ppu_after_scan_dots(p, cgb_hardware) - gb_ppu_draw_dots(p);
}
// On colour hardware line 144's mode-2 STAT source rises one machine cycle
// before VBlank begins, while line 143's HBlank still runs: the dots into
// that HBlank at which it rises (0 on every other line and on the
// monochrome machine).
inline uint32_t gb_ppu_line_144_scan_dots(const GBPpu* p, bool cgb_hardware) {
    if (!cgb_hardware || p->ly != 143 || p->mode != GB_PPU_MODE_HBLANK) return 0;
    return gb_ppu_hblank_dots(p, cgb_hardware) - 4u;
}
// On monochrome hardware the dots into HBlank at which LY shows the next
// line, lines 0 to 142 (0 elsewhere).
inline uint32_t gb_ppu_ly_lead_dots(const GBPpu* p, bool cgb_hardware) {
    if (cgb_hardware || p->ly >= 143 || p->mode != GB_PPU_MODE_HBLANK) return 0;
    return gb_ppu_hblank_dots(p, cgb_hardware) - GB_PPU_DMG_LY_LEAD_DOTS;
}
// The dots into HBlank at which something happens before it ends (0: none),
// for the clock to stop there: HBlank's own source rising, line 144's early
// scan, LY's lead.
inline uint32_t gb_ppu_hblank_event_dots(const GBPpu* p, bool cgb_hardware) {
    if (p->mode != GB_PPU_MODE_HBLANK) return 0;
    if (p->hblank_request_due) return gb_ppu_hblank_request_dots(cgb_hardware);
    const uint32_t scan = gb_ppu_line_144_scan_dots(p, cgb_hardware);
    if (scan) return scan;
    return p->ly_ahead ? 0 : gb_ppu_ly_lead_dots(p, cgb_hardware);
}
// OAM is locked from the LY change on, while STAT still shows HBlank (and,
// one machine cycle into the scan, a read still sees it there).
inline bool gb_ppu_oam_locked_ahead(const GBPpu* p, uint32_t cycles) {
    if (p->ly_ahead) return cycles - p->ly_changed_cycle >= 4u;
    return p->mode == GB_PPU_MODE_OAM && !p->lcd_on_first_line && p->ly >= 1 && p->ly <= 143;
}

// Converts RGB555 words to 0xAARRGGBB (each component x * 255 / 31).
void ppu_convert_rgb555(const uint16_t* src, uint32_t* dst, size_t count);

// ---- Scanline renderer (render.cpp) ----
void render_segment(GBPpu* ppu, GBContext* ctx, int end);
// The line's objects from the OAM scan's `hits` (gb_oam_line_mask at the
// latched object height), for when OAM cannot have changed since the scan;
// otherwise render_segment scans again.
void render_take_scanned_objects(GBPpu* ppu, GBContext* ctx, uint64_t hits);
// The line's objects as render_segment would find them, without drawing.
void render_prepare_objects(GBPpu* ppu, GBContext* ctx);
void render_bg_segment(GBPpu* ppu, GBContext* ctx, int first, int end);
void render_sprites_segment(GBPpu* ppu, GBContext* ctx, int first, int end);
uint16_t resolve_obj_color(GBContext* ctx, const uint8_t* obj_palette_ram, int palette, int color, uint8_t dmg_reg);
void ppu_render_scanline(GBPpu* ppu, GBContext* ctx);
// A line passed in one step: render_take_scanned_objects with the scan's
// `hits`, then ppu_render_scanline.
void render_pass_line(GBPpu* ppu, GBContext* ctx, uint64_t hits);
void ppu_set_view_margins(GBPpu* ppu, int left, int right);

// ---- Colour-compatibility palettes (compat_palettes.cpp) ----
void ppu_load_compatibility_palettes(GBPpu* ppu, GBContext* ctx);
void ppu_reload_cgb_compat_palette(GBPpu* ppu, GBContext* ctx);

}  // extern "C"
