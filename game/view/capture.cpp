// The world capture: the read tap's sites where the game decodes what it
// draws, the latch at its frame commit, and the copy at line 0 with the
// checks that decide whether the captured world can be drawn.
#include "game/view/capture.h"

#include <algorithm>
#include <cstring>

#include "game/options.h"
#include "game/site_counts.h"
#include "game/slots.h"
#include "game/view/view.h"
#include "runtime/ppu.h"

namespace view {
namespace {

// Sprites still being collected, one list per shadow OAM page: index 0 for page 0xD7, 1 for 0xD8.
// A finished list moves to s_latched in commit and on to s_visible in snapshot.
SpriteList s_pending[2];
SpriteList s_latched;
SpriteList s_visible;
TileList s_bg_pending;
TileList s_bg_latched;
TileList s_bg_visible;
// One record per object slot, found through slot_index_of. A rom_offset of 0 marks an empty
// record, so clearing that one field is enough to drop it.
ViewLoad s_loads[kLoadSlots];
CameraWords s_camera;
// Besides the counters, cut_x and cut_y hold the camera of the last snapshot, against which the
// next one looks for a jump.
CaptureCounts s_counts;

// Low byte first. The address of the high byte wraps at 16 bits, and a word in memory that memory8
// cannot read comes out as 0xFFFF.
uint16_t mem16(GBContext* ctx, uint16_t a) { return uint16_t(memory8(ctx, a) | memory8(ctx, uint16_t(a + 1)) << 8); }

// Reads a flat copy of work RAM, so an address from 0xD000 up lands in bank 1 whatever bank the
// game has selected. The address must be 0xC000 or higher, as nothing here checks it.
uint16_t wram16(const uint8_t* wram, uint16_t a) { return uint16_t(wram[a - 0xC000] | wram[a - 0xC000 + 1] << 8); }

bool in_image(const GBContext* ctx, unsigned bank, unsigned address) {
    return ctx->rom && address <= 0x7FFF && rom_offset(bank, address) < ctx->rom_size;
}

int slot_index_of(GBContext* ctx, uint16_t slot) {
    // Every use of s_loads in the capture relies on this range check, so a slot beyond the table
    // is treated like no slot at all.
    const int i = vellora_slot_index(ctx, slot);
    return i >= 0 && i < kLoadSlots ? i : -1;
}

void copy_sprites(SpriteList& to, const SpriteList& from) {
    // The accessors hand out the lists for writing, so the count is clamped before it sizes the
    // copy. Records past the count keep their old contents.
    to.count = std::min<uint32_t>(from.count, kSpriteCapacity);
    std::memcpy(to.records, from.records, sizeof(ViewSprite) * to.count);
}

void copy_tiles(TileList& to, const TileList& from) {
    to.count = std::min<uint32_t>(from.count, kTileCapacity);
    std::memcpy(to.records, from.records, sizeof(ViewTile) * to.count);
}

// Background tiles of the object in BC from its tile-map record.
void background_capture(GBContext* ctx, uint16_t object) {
    // The object holds the address of its tile-map record at +47 and the bank at +46. The record
    // is a width byte, a height byte, then a tile and attribute pair for each cell, row by row.
    const uint16_t p = mem16(ctx, uint16_t(object + 47));
    const unsigned k = memory8(ctx, uint16_t(object + 46));
    if (p > 0x7FFF) return;
    const int w = rom8_window(ctx, k, p), h = rom8_window(ctx, k, p + 1u);
    // The whole record must lie in the switchable bank's window. A 20 x 18 map takes 2 + 720
    // bytes, so it may start no higher than 0x7D2E.
    if (w == 0 || h == 0 || w > 128 || h > 64 || p < 0x4000 || p + 2 * w * h + 2 > 0x8000) return;
    // The start column and row are signed, so a map may begin left of or above the world's origin.
    const int c0 = int16_t(mem16(ctx, uint16_t(object + 91)));
    const int r0 = int16_t(mem16(ctx, uint16_t(object + 95)));
    const ViewLoad* L = nullptr;
    const int index = slot_index_of(ctx, object);
    if (index >= 0) {
        const ViewLoad& l = s_loads[index];
        // A slot can pass to another object or change its graphics after a load, so the record
        // counts only while the object still has the graphics word and bank noted then.
        if (l.rom_offset != 0 && loads_own_graphics(ctx, object) && l.graphics == mem16(ctx, uint16_t(object + 37)) &&
            l.graphics_bank == memory8(ctx, uint16_t(object + 36)))
            L = &l;
    }
    const bool unsigned_tiles = ctx->ppu && (ctx->ppu->lcdc & 0x10);
    for (int i = 0; i < h; ++i) {
        for (int j = 0; j < w; ++j) {
            // A full list keeps what it has, and the rest of this object's tiles are dropped.
            if (s_bg_pending.count >= kTileCapacity) return;
            const unsigned at = p + 2u + 2u * unsigned(i * w + j);
            ViewTile t{};
            t.column = c0 + j;
            t.row = r0 + i;
            if (at > 0x7FFF) {
                t.tile = t.attributes = 0xFF;
            } else {
                t.tile = rom8_window(ctx, k, at);
                t.attributes = at + 1 >= 0x7FFF || !in_image(ctx, k, at + 1) ? 0xFF : rom8_window(ctx, k, at + 1);
            }
            if (L) {
                // Offset of the tile's data from 0x8000, with 0x2000 added when attribute bit 3
                // selects bank 1. This is the same form as ViewLoad::vram_offset, so the two can
                // be compared.
                int v = (t.attributes & 0x08) ? 0x2000 : 0;
                // With signed numbering tile 0x00 sits at 0x1000, tile 0x01 at 0x1010 and tile
                // 0x80 at 0x0800.
                v += unsigned_tiles ? t.tile * 16 : (int8_t(t.tile) + 256) * 16;
                // All 16 bytes must come from the load. For a load of 64 bytes at 0x1000, tile
                // data at 0x1010 passes (64 >= 16 + 16) and lies 16 bytes past the load's ROM
                // offset.
                if (v >= L->vram_offset && L->length >= v - L->vram_offset + 16)
                    t.rom_offset = uint32_t(L->rom_offset + (v - L->vram_offset));
            }
            s_bg_pending.records[s_bg_pending.count++] = t;
        }
    }
}

// The game copies tiles from ROM at BC to video RAM at DE for the object
// named by the word at SP+4.
void load_record(GBContext* ctx, uint16_t source) {
    const uint16_t object = mem16(ctx, uint16_t(ctx->sp + 4));
    const int index = slot_index_of(ctx, object);
    if (index < 0) return;
    // Cleared before the checks below, so a load that cannot be recorded does not leave the
    // previous one in force.
    s_loads[index].rom_offset = 0;
    if (!loads_own_graphics(ctx, object)) return;
    const unsigned bank = ctx->rom_bank;
    // The graphics start on a 16-byte boundary: a source of 0x4ABF gives 0x4AC0.
    const unsigned g = (source + 1u) & ~15u;
    // The low seven bits of the source byte are the number of tiles less one, so 0x83 means 4
    // tiles, 64 bytes. If the byte lies outside the image, 2048 bytes are assumed.
    const unsigned length = in_image(ctx, bank, source) ? ((rom8_window(ctx, bank, source) & 0x7Fu) + 1) * 16 : 2048;
    if (g + length > 0x8000 || rom_offset(bank, g) + length > ctx->rom_size) return;
    ViewLoad l{};
    l.rom_offset = int32_t(rom_offset(bank, g));
    // Bit 0 of E selects the video RAM bank and the other low bits are dropped: DE = 0x9011 gives
    // 0x1010 in bank 1, stored as 0x3010.
    l.vram_offset = uint16_t(((ctx->d & 0x1F) << 8) | (ctx->e & 0xF0) | ((ctx->e & 1) ? 0x2000 : 0));
    l.length = uint16_t(length);
    l.graphics = mem16(ctx, uint16_t(object + 37));
    l.graphics_bank = memory8(ctx, uint16_t(object + 36));
    s_loads[index] = l;
}

// One object drawn: its descriptor at HL in the current bank.
void sprite_capture(GBContext* ctx, uint16_t descriptor) {
    // The page byte picks the list to fill. With any other value the object belongs to neither
    // list and is ignored.
    const uint8_t page = ctx->hram[0xFFD9 - 0xFF80];
    if (page != 0xD7 && page != 0xD8) return;
    SpriteList& list = s_pending[page - 0xD7];
    if (list.count >= kSpriteCapacity) return;
    const unsigned b = ctx->rom_bank;
    if (descriptor + 32u > 0x7FFF || !in_image(ctx, b, descriptor + 32u)) return;
    const int c = rom8_window(ctx, b, descriptor + 32u);
    // The word on top of the stack leads to the graphics address, which is stored 8 bytes further
    // on in the same bank.
    const unsigned g = rom16_window(ctx, b, mem16(ctx, ctx->sp) + 8u);
    // The graphics are one leading byte and then 32 bytes, an 8 x 16 tile pair, for each part.
    // More than 40 parts, the size of OAM, or data running past the bank means this is no usable
    // descriptor.
    if (c > 40 || g < 0x4000 || g + 32u * unsigned(c) + 1 > 0x8000) return;
    const uint8_t* hr = ctx->hram;
    auto h16 = [hr](uint16_t a) { return uint16_t(hr[a - 0xFF80] | hr[a - 0xFF80 + 1] << 8); };
    ViewSprite s;
    // The first word is signed and the second is not, so a part of -8 added to 0x0120 gives 280.
    s.x = int16_t(h16(0xFF92)) + h16(0xFFE1);
    s.y = int16_t(h16(0xFF94)) + h16(0xFFE3);
    s.bank = int32_t(b);
    s.descriptor = descriptor;
    s.graphics = int32_t(g);
    list.records[list.count++] = s;
}

// The game switches shadow OAM pages.
void commit(GBContext* ctx) {
    // The OAM DMA register names the page last sent to the hardware, hence the list that matches
    // what is shown. With any other page s_latched keeps its previous contents.
    const uint8_t source = ctx->io[0x46];
    if (source == 0xD7 || source == 0xD8) copy_sprites(s_latched, s_pending[source - 0xD7]);
    // The list emptied here can be the one just copied, so the copy has to come first.
    s_pending[ctx->hram[0xFFD7 - 0xFF80] == 8 ? 1 : 0].count = 0;
    // Background tiles have a single pending list rather than one per page, so each commit takes
    // it whole and starts it afresh.
    copy_tiles(s_bg_latched, s_bg_pending);
    s_bg_pending.count = 0;
}

uint16_t bc(const GBContext* ctx) { return uint16_t(ctx->b << 8 | ctx->c); }
uint16_t hl(const GBContext* ctx) { return uint16_t(ctx->h << 8 | ctx->l); }

// Offset of the background map within video RAM, chosen by LCDC bit 3.
uint16_t map_base(uint8_t lcdc) { return (lcdc & 0x08) ? 0x1C00 : 0x1800; }

}  // namespace

// Takes the list index, not the page number: masking 0xD7 itself would give list 1, the wrong one.
SpriteList& pending(int page) { return s_pending[page & 1]; }
SpriteList& latched() { return s_latched; }
SpriteList& visible() { return s_visible; }
TileList& bg_pending() { return s_bg_pending; }
TileList& bg_latched() { return s_bg_latched; }
TileList& bg_visible() { return s_bg_visible; }
// An index out of range gives the nearest slot's record instead of failing.
ViewLoad& load_record(int index) { return s_loads[std::clamp(index, 0, kLoadSlots - 1)]; }
CameraWords& camera_words() { return s_camera; }
CaptureCounts& capture_counts() { return s_counts; }

// Works from the context's arrays by address range and changes nothing, so the capture can look at
// memory in the middle of a game's read.
uint8_t memory8(GBContext* ctx, uint16_t a) {
    if (!ctx) return 0xFF;
    if (a < 0x8000) return rom8_window(ctx, ctx->rom_bank, a);
    // Selecting work RAM bank 0 gives bank 1, as the hardware does.
    const unsigned wbank = ctx->wram_bank & 7 ? ctx->wram_bank & 7 : 1;
    // The extra work RAM replaces the normal contents only while its own bank is selected.
    const bool ext = ctx->wram_ext && (ctx->wram_bank & 7) == ctx->wram_ext_bank;
    if (a >= 0xA000 && a < 0xC000) {
        const unsigned i = a - 0xA000u;
        if (ext && i < ctx->wram_ext_cart_len && ctx->wram_ext_cart_offset + i < ctx->wram_ext_size)
            return ctx->wram_ext[ctx->wram_ext_cart_offset + i];
        return 0xFF;
    }
    if (a >= 0xE000 && a < 0xFE00) {
        const unsigned i = a - 0xE000u;
        if (ext && i < ctx->wram_ext_echo_len && i < ctx->wram_ext_size) return ctx->wram_ext[i];
        // Echo addresses not covered by the extra RAM go on to the work RAM tests below: 0xE123 is
        // read as 0xC123.
        a = uint16_t(a - 0x2000);
    }
    if (a >= 0xC000 && a < 0xD000) return ctx->wram[a - 0xC000];
    if (a >= 0xD000 && a < 0xE000) return ctx->wram[wbank * 0x1000 + (a - 0xD000)];
    if (a >= 0xFF80 && a < 0xFFFF) return ctx->hram[a - 0xFF80];
    return 0xFF;
}

void reset_capture(GBContext* ctx) {
    s_pending[0].count = s_pending[1].count = 0;
    s_latched.count = s_visible.count = 0;
    s_bg_pending.count = s_bg_latched.count = s_bg_visible.count = 0;
    std::memset(s_loads, 0, sizeof s_loads);
    s_counts = CaptureCounts{};
    s_camera = CameraWords{};
    if (ctx && ctx->wram) {
        // The taps set these words only when the game next reads them, so after a reset they are
        // taken from memory as it stands.
        s_camera.built_dx = int16_t(wram16(ctx->wram, 0xC9D2));
        s_camera.built_dy = int16_t(wram16(ctx->wram, 0xC9D4));
    }
    frame().status_lines = 16;
}

// Each site is known by its program counter together with the address being read. Sites at 0x4000
// and above also test the bank, since other banks have different code at the same address; those
// below are in the fixed bank.
void capture_read_tap(GBContext* ctx, uint16_t address) {
    const uint16_t pc = ctx->pc;
    const unsigned bank = ctx->rom_bank;
    switch (pc) {
    case 0x4F19:
        if (bank == 1 && address == 0xFFBD) {
            vellora_site_hit(kSiteBackground);
            background_capture(ctx, bc(ctx));
        }
        break;
    case 0x1DC6:
        if (address == hl(ctx)) {
            vellora_site_hit(kSiteSprite);
            sprite_capture(ctx, address);
        }
        break;
    case 0x667E:
        if (bank == 1 && address == 0xFFD7) {
            vellora_site_hit(kSiteCommit);
            commit(ctx);
        }
        break;
    case 0x725B:
    case 0x72F1:
        if (bank == 3 && address == 0xC9D2) {
            vellora_site_hit(kSiteBuiltDx);
            s_camera.built_dx = int16_t(mem16(ctx, 0xC9D2));
        }
        break;
    case 0x726B:
    case 0x7301:
        if (bank == 3 && address == 0xC9D4) {
            vellora_site_hit(kSiteBuiltDy);
            s_camera.built_dy = int16_t(mem16(ctx, 0xC9D4));
        }
        break;
    case 0x0A5A:
        if (address == 0xC9FB) {
            vellora_site_hit(kSiteCommittedX);
            s_camera.committed_x = mem16(ctx, 0xC9FB);
            // The offset is taken at the same moment as the camera word, so a later change to
            // built_dx does not disturb the committed pair.
            s_camera.committed_dx = s_camera.built_dx;
        }
        break;
    case 0x0A5F:
        if (address == 0xC9FD) {
            vellora_site_hit(kSiteCommittedY);
            // Raised at the Y word, so until then snapshot uses the built camera. It stays set
            // from frame to frame until reset_capture clears it.
            s_camera.committed = 1;
            s_camera.committed_y = mem16(ctx, 0xC9FD);
            s_camera.committed_dy = s_camera.built_dy;
            s_camera.commit_ly = ctx->ppu ? ctx->ppu->ly : 0;
        }
        break;
    case 0x1AEC:
        if (address == bc(ctx) && address >= 0x4000 && address <= 0x7FFF) {
            vellora_site_hit(kSiteLoadRecord);
            load_record(ctx, address);
        }
        break;
    default:
        break;
    }
}

void frame_end(GBContext* ctx) {
    if (!ctx || !ctx->ppu) return;
    std::memcpy(frame().bg_palette, ctx->ppu->bg_palette_ram, 64);
    std::memcpy(frame().obj_palette, ctx->ppu->obj_palette_ram, 64);
}

void snapshot(GBContext* ctx) {
    ViewFrame& f = frame();
    // Nothing is drawn from a frame with the screen off.
    f.ready = 0;
    // Leaving here keeps the earlier copies and lists, so ready has to be tested before they are
    // used.
    if (!ctx || !ctx->ppu || !(ctx->ppu->lcdc & 0x80)) return;
    const GBPpu* p = ctx->ppu;
    // The memory the view draws from as the frame left it; the palettes as line 0 saw them.
    std::memcpy(f.wram, ctx->wram, sizeof f.wram);
    std::memcpy(f.hram, ctx->hram, sizeof f.hram);
    std::memcpy(f.vram, ctx->vram, sizeof f.vram);
    std::memcpy(f.line0_bg_palette, p->bg_palette_ram, 64);
    std::memcpy(f.line0_obj_palette, p->obj_palette_ram, 64);
    // The camera the game committed for this frame, else the one it is building.
    int dx, dy;
    uint16_t cx, cy;
    if (s_camera.committed) {
        dx = s_camera.committed_dx;
        dy = s_camera.committed_dy;
        // The camera is stored without its offset and the scroll with it: a committed word of 256
        // and an offset of 4 give camera 252 and scroll 256.
        cx = uint16_t(s_camera.committed_x - dx);
        cy = uint16_t(s_camera.committed_y - dy);
    } else {
        dx = s_camera.built_dx;
        dy = s_camera.built_dy;
        cx = uint16_t(wram16(f.wram, 0xC9FB) - dx);
        cy = uint16_t(wram16(f.wram, 0xC9FD) - dy);
    }
    f.camera_x = cx;
    f.camera_y = cy;
    f.scroll_x = cx + dx;
    f.scroll_y = cy + dy;
    // The registers as line 0 latched them.
    f.lcdc = p->lcdc;
    f.line0_scx = p->latched_scx;
    f.line0_scy = p->latched_scy;
    f.window_y = p->wy;
    f.window_x = p->wx - 7;
    // A window higher up keeps the band's last known height.
    const bool window_on = p->lcdc & 0x20;
    if (!window_on || (p->wx != 7 && p->wy >= 128))
        f.status_lines = 0;
    else if (p->wx == 7 && p->wy >= 128)
        f.status_lines = p->wy >= 144 ? 0 : 144 - p->wy;
    else if (p->wy < 128 && p->wx - 7 >= 160)
        f.status_lines = 0;
    // The objects and background tiles the game drew this frame.
    copy_sprites(s_visible, s_latched);
    copy_tiles(s_bg_visible, s_bg_latched);
    const uint16_t map = map_base(f.lcdc);
    // How many captured background tiles the tile map agrees with: the capture follows the game.
    {
        uint32_t checked = 0, matched = 0;
        for (uint32_t i = 0; i < s_bg_visible.count; ++i) {
            const ViewTile& t = s_bg_visible.records[i];
            const int x = t.column * 8, y = t.row * 8;
            // Only tiles wholly inside the top 128 lines count. With scroll_x = 20, column 2
            // begins at 16 and is skipped, while column 3 begins at 24 and is checked.
            if (x < f.scroll_x || x + 8 > f.scroll_x + 160 || y < f.scroll_y || y + 8 > f.scroll_y + 128) continue;
            ++checked;
            // The hardware map is 32 x 32 and wraps, so world column 33, row 2 is entry 1 + 64 =
            // 65. The attributes are at the same place in bank 1.
            const int at = map + (t.column & 31) + 32 * (t.row & 31);
            if (f.vram[at] == t.tile && f.vram[0x2000 + at] == t.attributes) ++matched;
        }
        s_counts.background_checked = checked;
        s_counts.background_matched = matched;
    }
    // How many objects in OAM a captured object accounts for.
    {
        uint32_t checked = 0, matched = 0;
        for (int e = 0; e < 40; ++e) {
            const uint8_t* o = ctx->oam + 4 * e;
            const uint8_t Y = o[0], X = o[1], tile = o[2], attr = o[3];
            // Objects parked entirely off the screen are not counted.
            if (Y == 0 || X == 0 || X >= 168 || Y >= 160) continue;
            ++checked;
            // Objects are treated as 8 x 16, so the low tile bit is ignored and 32 bytes are
            // compared.
            const uint8_t* pair = f.vram + ((attr & 0x08) ? 0x2000 : 0) + (tile & 0xFE) * 16;
            bool found = false;
            for (uint32_t i = 0; i < s_visible.count && !found; ++i) {
                const ViewSprite& s = s_visible.records[i];
                const unsigned b = unsigned(s.bank), d = unsigned(s.descriptor);
                const int n = rom8_window(ctx, b, d + 32);
                for (int k = 0; k < n && !found; ++k) {
                    // Parts follow from descriptor + 35, three bytes each: y, x and attributes.
                    const uint8_t yo = rom8_window(ctx, b, d + 35 + 3u * k), xo = rom8_window(ctx, b, d + 36 + 3u * k);
                    const uint8_t at = rom8_window(ctx, b, d + 37 + 3u * k);
                    // Compared as bytes, because OAM positions wrap: world y 300, camera 200 and
                    // part offset 16 give 116.
                    if (uint8_t(s.y - f.camera_y + yo) != Y || uint8_t(s.x - f.camera_x + xo) != X) continue;
                    // The bank bit is left out here, having already served to choose the tile
                    // data.
                    if ((at & ~0x08) != (attr & ~0x08)) continue;
                    bool same = true;
                    // The tile bytes settle the match, since position and attributes may agree by
                    // chance. Part 2 starts at graphics + 65, after the leading byte and two
                    // pairs.
                    for (int q = 0; q < 32 && same; ++q) same = pair[q] == rom8_window(ctx, b, unsigned(s.graphics) + 1 + 32u * k + q);
                    found = same;
                }
            }
            if (found) ++matched;
        }
        // A frame with no visible objects keeps the previous figures.
        if (checked) {
            s_counts.oam_checked = checked;
            s_counts.oam_matched = matched;
        }
    }
    // How much of the screen the world map explains: the view is ready when half of it does
    // and the room is larger than the screen.
    s_counts.map_checked = s_counts.map_matched = 0;
    // Without a room bank or with LCDC bit 0 clear there is nothing to compare, so the view stays
    // not ready.
    if (f.wram[0x09FA] != 0 && (f.lcdc & 0x01)) {
        const int E = window_on && p->wx == 7 && p->wy >= 128 && p->wy <= 143 ? 144 - p->wy : 0;
        ViewRoom room{};
        room_at(&room, ctx, f.wram, f.camera_x, f.camera_y, E, 0);
        uint8_t tile, attr;
        if (world_tile(ctx, f.scroll_x, f.scroll_y, &tile, &attr)) {
            uint32_t checked = 0, matched = 0;
            // Only whole cells are tested: scroll_x = 20 gives columns 3 to 21. Rows work alike
            // but stop above the window band.
            const int col0 = (f.scroll_x + 7) >> 3, col1 = ((f.scroll_x + 160) >> 3) - 1;
            const int row0 = (f.scroll_y + 7) >> 3, row1 = ((f.scroll_y - E + 144) >> 3) - 1;
            // The captured record of each screen cell, the last one winning.
            constexpr int kCols = 21, kRows = 19;
            int32_t at_cell[kRows][kCols];
            std::fill(&at_cell[0][0], &at_cell[0][0] + kRows * kCols, -1);
            for (uint32_t i = 0; i < s_bg_visible.count; ++i) {
                const ViewTile& t = s_bg_visible.records[i];
                const int c = t.column - col0, r = t.row - row0;
                if (c >= 0 && c < kCols && r >= 0 && r < kRows) at_cell[r][c] = int32_t(i);
            }
            for (int r = row0; r <= row1 && r - row0 < kRows; ++r) {
                for (int c = col0; c <= col1 && c - col0 < kCols; ++c) {
                    // Counted before the lookup, so a cell whose tile cannot be found weighs
                    // against the match.
                    ++checked;
                    const int32_t i = at_cell[r - row0][c - col0];
                    if (i >= 0) {
                        tile = s_bg_visible.records[i].tile;
                        attr = s_bg_visible.records[i].attributes;
                    } else if (!world_tile(ctx, c * 8, r * 8, &tile, &attr)) {
                        continue;
                    }
                    const int at = map + (c & 31) + 32 * (r & 31);
                    if (f.vram[at] == tile && f.vram[0x2000 + at] == attr) ++matched;
                }
            }
            s_counts.map_checked = checked;
            s_counts.map_matched = matched;
            // Of 360 cells, 180 must agree. The room need exceed the screen in one direction only.
            f.ready = checked > 0 && 2 * matched >= checked &&
                      (room.right - room.left > 160 || room.bottom - room.top > 144);
        }
    }
    // A camera jump of more than 64 pixels is a cut: room and zoom snap instead of easing.
    if (std::abs(f.camera_x - s_counts.cut_x) > 64 || std::abs(f.camera_y - s_counts.cut_y) > 64) {
        snap_room();
        fit_state().zoom_snap = 1;
    }
    // Stored on each pass, so the jump test measures movement since the last snapshot and a steady
    // pan does not add up to a cut.
    s_counts.cut_x = f.camera_x;
    s_counts.cut_y = f.camera_y;
    // Whether the room has been shown widened since it was entered.
    int w = f.ready;
    if (w == 1 && window_on && p->wy < 128 && p->wx - 7 < 160) w = window_strip(f) != 0;
    if (f.widened_room_word == room_word(f.wram) && f.widened_room_bank == room_bank(f.wram)) {
        // Once set it holds for as long as the room stays the same; a new room starts from this
        // frame's result alone.
        f.widened = w || f.widened;
    } else {
        f.widened_room_word = room_word(f.wram);
        f.widened_room_bank = room_bank(f.wram);
        f.widened = w;
    }
}

}  // namespace view
