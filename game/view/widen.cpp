// The simulation widening. Every site compares its program counter first:
// these run on every guest read the runtime routes through the view.
#include "game/view/widen.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "game/layer.h"
#include "game/site_counts.h"
#include "game/slots.h"
#include "game/view/capture.h"
#include "game/view/groups.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/cpu.h"
#include "runtime/wide_view.h"

namespace view {
namespace {

// Makes the game keep and spawn objects across the wider picture by changing what its code reads
// at known program counters. widen_read_override answers window and flag reads, widen_read_tap
// does the bookkeeping at such reads, and vellora_view_dispatch and vellora_view_imm step in for a
// piece of code or an operand. This state ties them together: spawn_block has to run first in a
// spawner pass, since it sets the bounds, the sectors and the fill queue that the later reads and
// dispatches use.
WidenState s_widen;

uint16_t h16(const GBContext* ctx, uint16_t a) {
    return uint16_t(ctx->hram[a - 0xFF80] | ctx->hram[a - 0xFF80 + 1] << 8);
}
uint16_t mem16(GBContext* ctx, uint16_t a) { return uint16_t(memory8(ctx, a) | memory8(ctx, uint16_t(a + 1)) << 8); }
uint16_t bc(const GBContext* ctx) { return uint16_t(ctx->b << 8 | ctx->c); }
uint16_t de(const GBContext* ctx) { return uint16_t(ctx->d << 8 | ctx->e); }
uint16_t hl(const GBContext* ctx) { return uint16_t(ctx->h << 8 | ctx->l); }

// Slots at or past kWidenSlots count as none, because the result indexes per-slot arrays of that
// size.
int index_of(GBContext* ctx, uint16_t slot) {
    const int i = vellora_slot_index(ctx, slot);
    return i >= 0 && i < kWidenSlots ? i : -1;
}

int sx(GBContext* ctx, int i) { return int16_t(slot16(ctx, i, 52)); }
int sy(GBContext* ctx, int i) { return int16_t(slot16(ctx, i, 55)); }

// The view rectangle the widening covers, at the live camera.
struct ViewRect {
    ViewRoom room;
    int ox, oy, w, h;  // h without the band's extra rows
};

ViewRect view_rect(GBContext* ctx) {
    ViewRect r{};
    live_room(&r.room, ctx);
    const ViewFit& f = fit_state();
    // The larger of the eased and the context's size counts on each axis, so a picture still
    // easing between two sizes is covered for both.
    r.w = std::max(f.ease_width, int(ctx->custom.width));
    r.h = std::max(f.ease_height, int(ctx->custom.height)) - ui_extra_rows();
    view_origin(r.room, int16_t(h16(ctx, 0xFFE1)), int16_t(h16(ctx, 0xFFE3)), r.w, r.h, &r.ox, &r.oy);
    return r;
}

// The words served here start at odd addresses, low byte first: for 0x0123, address 0xFFB5 gives
// 0x23 and 0xFFB6 gives 0x01.
uint8_t word_byte(int value, unsigned at) { return uint8_t((at & 1) ? value : value >> 8); }

// The widened activation window {left, right, top, bottom}.
void widened_window(GBContext* ctx, int out[4]) {
    // The margins lie outside the spawn box, so an object spawned at the box's edge is not
    // released at once. The order is that of the words from 0xFFB5, unlike spawn_bounds, which has
    // top before right.
    const Box b = spawn_box(ctx);
    out[0] = b.left - 72;
    out[1] = b.right + 72;
    out[2] = b.top - 64;
    out[3] = b.bottom + 64;
}

// The previous frame's marks count too, since the current frame's are still being filled while
// objects are checked one by one.
bool seen_lately(int j) { return s_widen.retention_seen[j] || s_widen.retention_seen[kWidenSlots + j]; }

// The activation window's byte for the object the game is checking: the
// widened one, or the game's own for an object released early.
uint8_t activation_answer(GBContext* ctx, uint16_t address, uint8_t value) {
    const uint16_t pc = ctx->pc;
    // Up to 0x1228 the object's address is in BC; after that it is taken from the stack, four
    // bytes above SP.
    const uint16_t object = pc <= 0x1228 ? bc(ctx) : mem16(ctx, uint16_t(ctx->sp + 4));
    const int n = index_of(ctx, object);
    if (n < 0 || !slot_in_use(ctx, n)) return value;
    int window[4];
    auto widened = [&]() {
        if (window[0] == INT32_MIN) widened_window(ctx, window);
        const unsigned k = (address - 0xFFB5u) / 2;
        return word_byte(window[k], address);
    };
    window[0] = INT32_MIN;
    // Encounters keep the game's window.
    const unsigned box_bank = slot8(ctx, n, 36);
    if (box_bank != 0 && record_type(ctx, box_bank, slot16(ctx, n, 37)) == 0x0A4070) return value;
    // Answers hold for one frame.
    if (ctx->frame_count != s_widen.early_frame) {
        std::memset(s_widen.early_answer, 0, sizeof s_widen.early_answer);
        s_widen.early_frame = ctx->frame_count;
    }
    // An object keeps its answer for the frame (2: released early, the game's window;
    // 1: widened). Its first question is widened while more than 11 slots are free.
    uint8_t& answer = s_widen.early_answer[n];
    if (answer == 2) {
        if (pc == 0x1248) ++s_widen.early_releases;
        return value;
    }
    if (answer == 1) return widened();
    // Set before the tests below, so that each of their widened returns is remembered for the
    // frame; only a release changes it to 2.
    answer = 1;
    const int u = free_slots(ctx, nullptr);
    if (u > 11) return widened();
    // Slots are short: release the farthest of the objects the game
    // would release itself.
    if (!released_natively(ctx, n)) return widened();
    const int s = on_screen(ctx, n);
    if (u >= 4 && s) return widened();
    // far becomes the object's rank: how many candidates on its own side, on or off screen, are
    // farther away, a tie counting the higher index as farther. Each object finds its place this
    // way without a sorted list.
    const int d = camera_distance(ctx, n);
    const int count = std::min(vellora_slot_count(ctx), kWidenSlots);
    int off = 0, far = 0;
    for (int j = 0; j < count; ++j) {
        if (j == n || !slot_in_use(ctx, j) || !seen_lately(j) || !released_natively(ctx, j)) continue;
        const int sj = on_screen(ctx, j);
        if (!sj) ++off;
        if (sj != s) continue;
        const int dj = camera_distance(ctx, j);
        if (dj > d || (dj == d && n < j)) ++far;
    }
    // Off-screen objects go until 12 slots would be free, on-screen ones only until 4 would be,
    // counting the off-screen ones first. With u = 9 the three farthest off-screen candidates are
    // released; with u = 1 and off = 2, just the farthest on-screen one.
    if ((s && far < 4 - u - off) || (!s && far < 12 - u)) {
        answer = 2;
        if (pc == 0x1248) ++s_widen.early_releases;
        return value;
    }
    return widened();
}

// The spawn entry's flag at HL: 0 spawns its object, 1 waits.
uint8_t spawn_flag(GBContext* ctx, uint8_t value) {
    if (value > 1 || !activation_widened(ctx)) return value;
    const uint16_t d = de(ctx);
    const int native = record_in_native_bounds(ctx->wram, ctx->hram);
    int e;
    if (value == 1) {
        // record_type adds 10 to its address, so d - 10 makes it read the three bytes at DE. A set
        // flag is cleared just for this type, and not while a live object holds the same flag
        // address in bytes 39 and 40.
        if (d >= 0x8000 || record_type(ctx, ctx->rom_bank, uint16_t(d - 10)) != 0x0A4048) return value;
        e = free_slots(ctx, nullptr);
        const int count = std::min(vellora_slot_count(ctx), kWidenSlots);
        for (int j = 0; j < count; ++j)
            if (slot_in_use(ctx, j) && slot16(ctx, j, 39) == hl(ctx)) return value;
    } else {
        if (!native && record_type(ctx, ctx->rom_bank, uint16_t(d - 10)) == 0x0A4070) {
            ++s_widen.encounter_waits;
            return 1;
        }
        e = free_slots(ctx, nullptr);
    }
    // Outside the native bounds a spawn needs 13 free slots. Taking one leaves 12, still above the
    // 11 at which activation_answer starts looking for releases, so the spawn does not set one
    // off. Inside the bounds a single free slot is enough.
    if (e != 0 && (e > 12 || native)) {
        s_widen.doors_restored += value;
        return 0;
    }
    ++s_widen.spawn_waits;
    return 1;
}

// The spawner picks its 2 by 2 sector block; sectors of the widened range
// outside it are queued for the dispatch override.
void spawn_block(GBContext* ctx) {
    WidenState& w = s_widen;
    const Box b = spawn_box(ctx);
    const int raw[4] = {b.left, b.top, b.right, b.bottom};
    for (int k = 0; k < 4; ++k) w.spawn_bounds[k] = std::clamp(raw[k], 0, 8191);
    const int c0 = w.spawn_bounds[0] >> 8, r0 = w.spawn_bounds[1] >> 8;
    const int c1 = std::max(c0, w.spawn_bounds[2] >> 8), r1 = std::max(r0, w.spawn_bounds[3] >> 8);
    const uint32_t p = w.spawn_phase++;
    // Cuts the range into 2 by 2 blocks and takes the next one on each pass. Columns 2 to 5 and
    // rows 1 to 2 give bw = 2 and nb = 2; phase 5 then gives q = 1, which is columns 4 to 5.
    const int bw = (c1 - c0 + 2) / 2, nb = bw * ((r1 - r0 + 2) / 2);
    const int q = int(p % uint32_t(nb));
    const int sc = c0 + 2 * (q % bw), sr = r0 + 2 * (q / bw);
    w.spawn_sectors[0] = std::max(sc, 0);
    w.spawn_sectors[1] = std::max(sr, 0);
    w.spawn_sectors[2] = std::max(std::min(sc + 1, c1), 0);
    w.spawn_sectors[3] = std::max(std::min(sr + 1, r1), 0);
    w.fill_next = w.fill_count = 0;
    const int on = activation_widened(ctx);
    const int32_t* last = w.fill_last;
    const bool grown = w.spawn_bounds[0] < last[0] - 8 || w.spawn_bounds[2] > last[2] + 8 ||
                       w.spawn_bounds[1] < last[1] - 4 || w.spawn_bounds[3] > last[3] + 4;
    // When the widening has just come on or the range has jumped, the remaining sectors are queued
    // at once instead of waiting for their turn in the cycle. Moves of up to 8 across and 4 down
    // are left to the cycle.
    if (on && (!w.fill_valid || grown)) {
        int n = 0;
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                if (c >= w.spawn_sectors[0] && c <= w.spawn_sectors[2] && r >= w.spawn_sectors[1] &&
                    r <= w.spawn_sectors[3])
                    continue;
                w.fill_sectors[2 * n] = uint8_t(c);
                w.fill_sectors[2 * n + 1] = uint8_t(r);
                ++n;
            }
        if (n) {
            w.fill_count = n;
            ++w.fills;
        }
    }
    w.fill_valid = on;
    std::memcpy(w.fill_last, w.spawn_bounds, sizeof w.fill_last);
}

void retain(GBContext* ctx) {
    WidenState& w = s_widen;
    if (ctx->frame_count != w.retention_frame) {
        // The old marks move to the second half before the first is cleared; the other way round
        // the previous frame would be lost.
        std::memcpy(w.retention_seen + kWidenSlots, w.retention_seen, kWidenSlots);
        std::memset(w.retention_seen, 0, kWidenSlots);
        w.retention_frame = ctx->frame_count;
    }
    const int n = index_of(ctx, bc(ctx));
    if (n >= 0) w.retention_seen[n] = 1;
}

void select_bank(GBContext* ctx, uint8_t bank) {
    // The HRAM copy and the cartridge's bank register get the same number, so that the two stay in
    // step.
    ctx->hram[0xFF91 - 0xFF80] = bank;
    gb_write8(ctx, 0x2000, bank);
}

}  // namespace

WidenState& widen_state() { return s_widen; }

void reset_widen() {
    const int32_t shots = s_widen.shots_kept;
    s_widen = WidenState{};
    s_widen.shots_kept = shots;
}

uint8_t slot8(GBContext* ctx, int index, int offset) {
    const uint8_t* p = slot_byte(ctx, index, offset);
    // A slot without memory reads as 0xFF, the value slot_in_use takes for a free slot.
    return p ? *p : 0xFF;
}

uint16_t slot16(GBContext* ctx, int index, int offset) {
    return uint16_t(slot8(ctx, index, offset) | slot8(ctx, index, offset + 1) << 8);
}

int slot_in_use(GBContext* ctx, int index) { return slot_byte(ctx, index, 0) && slot8(ctx, index, 0) != 0xFF; }

int activation_widened(GBContext* ctx) {
    if (!ctx || !ctx->wram) return 0;
    const ViewFrame& f = frame();
    // The stored room must still be the current one, or a decision made for the last room would
    // widen this one.
    if (f.widened != 1 || f.widened_room_word != room_word(ctx->wram) || f.widened_room_bank != room_bank(ctx->wram))
        return 0;
    if (town_room(ctx->wram)) return 0;
    ViewRoom room;
    live_room(&room, ctx);
    return room.right - room.left > 160 || room.bottom - room.top > 144;
}

// i is both the number of blocks allowed for and the step of the margins: more blocks mean more
// passes before one comes round again. need adds a sector per axis for a range that starts off the
// grid. 160 by 144 settles at once with 32 and 16; 1024 by 576 needs 6 blocks and ends with 48 and
// 24. The caps at 8192 hold need to 17 * 17 = 289, so the loop ends.
void spawn_margins(int w, int h, int* mx_out, int* my_out) {
    int i = 1, mx = 32, my = 16;
    for (;;) {
        const int t = std::min(w + 2 * mx, 8192), u = std::min(h + mx, 8192);
        const int need = (((t + 255) / 256 + 2) / 2) * (((u + 255) / 256 + 2) / 2);
        if (i >= need) break;
        ++i;
        if (i > 4) {
            mx = 8 * i;
            my = 4 * i;
        }
    }
    *mx_out = mx;
    *my_out = my;
}

Box spawn_box(GBContext* ctx) {
    const ViewRect v = view_rect(ctx);
    const int h = v.h + ui_extra_rows();
    int mx, my;
    spawn_margins(v.w, h, &mx, &my);
    Box b;
    b.left = std::max(v.room.left - 8, v.ox - mx);
    b.top = std::max(v.room.top - 8, v.oy - my);
    b.right = std::min(v.room.right + 8, v.ox + v.w + mx);
    b.bottom = std::min(v.room.bottom + 8, v.oy + h + my);
    return b;
}

int on_screen(GBContext* ctx, int index) {
    const ViewRect v = view_rect(ctx);
    const int x = sx(ctx, index), y = sy(ctx, index);
    const int width = slot8(ctx, index, 87), height = slot8(ctx, index, 88);
    return x + width >= std::max(v.ox, v.room.left) && x < std::min(v.room.right, v.ox + v.w) &&
           y < std::min(v.room.bottom, v.oy + v.h) - 16 && y + height >= std::max(v.oy, v.room.top);
}

int camera_distance(GBContext* ctx, int index) {
    // Wrapping to 16 bits keeps negative cameras right: camera 0xFFF8, which is -8, and object 72
    // give 72 + 8 - 80 = 0. The 80 and 72 are half of the 160 by 144 screen.
    const int dx = int16_t(uint16_t(sx(ctx, index) - h16(ctx, 0xFFE1) - 80));
    const int dy = int16_t(uint16_t(sy(ctx, index) - h16(ctx, 0xFFE3) - 72));
    return std::max(std::abs(dx), std::abs(dy));
}

int released_natively(GBContext* ctx, int index) {
    const uint8_t checks = ctx->wram[0xC39C - 0xC000];
    const int left = int16_t(h16(ctx, 0xFFB5)), right = int16_t(h16(ctx, 0xFFB7));
    const int top = int16_t(h16(ctx, 0xFFB9)), bottom = int16_t(h16(ctx, 0xFFBB));
    const int x = sx(ctx, index), y = sy(ctx, index);
    const bool outside = ((checks & 1) && (x > right || x + slot8(ctx, index, 87) <= left)) ||
                         ((checks & 2) && (y > bottom || y + slot8(ctx, index, 88) <= top));
    if (!outside) return 0;
    const unsigned bank = slot8(ctx, index, 36);
    if (bank == 0) return 1;
    const unsigned a = slot16(ctx, index, 37);
    auto home = [&](unsigned k) { return int16_t((a & 0x8000) ? 0xFFFF : rom16_window(ctx, bank, a + 2 * k)); };
    // An object outside the window is still kept when the four bounds in its record lie within
    // that window.
    return home(0) >= left && home(1) < right && home(2) >= top && home(3) < bottom ? 0 : 1;
}

int free_slots(GBContext* ctx, uint8_t* marks) {
    uint8_t local[kWidenSlots];
    uint8_t* m = marks ? marks : local;
    std::memset(m, 0, kWidenSlots);
    int count = 0;
    uint16_t a = h16(ctx, 0xFFB3);
    for (;;) {
        const int i = index_of(ctx, a);
        // The walk ends at a link that is no slot or at a slot already marked, so a list that
        // loops cannot hang it.
        if (i < 0 || m[i]) break;
        m[i] = 1;
        ++count;
        a = slot16(ctx, i, 124);
    }
    return count;
}

int record_in_native_bounds(const uint8_t* wram, const uint8_t* hram) {
    auto w = [hram](uint16_t a) { return int(int16_t(hram[a - 0xFF80] | hram[a - 0xFF80 + 1] << 8)); };
    const uint8_t checks = wram[0xC39C - 0xC000];
    if ((checks & 1) && !(w(0xFF9F) >= w(0xFFC5) && w(0xFF9B) < w(0xFFC9))) return 0;
    if ((checks & 2) && !(w(0xFFA1) >= w(0xFFC7) && w(0xFF9D) < w(0xFFCB))) return 0;
    return 1;
}

uint32_t record_type(GBContext* ctx, unsigned bank, unsigned address) {
    return uint32_t(rom8_window(ctx, bank, address + 10)) | uint32_t(rom8_window(ctx, bank, address + 11)) << 8 |
           uint32_t(rom8_window(ctx, bank, address + 12)) << 16;
}

uint8_t widen_read_override(GBContext* ctx, uint16_t address, uint8_t value) {
    const uint16_t pc = ctx->pc;
    if (pc >= 0x11C5 && pc <= 0x1289) {
        if (address >= 0xFFB5 && address <= 0xFFBC) {
            vellora_site_hit(kSiteActivation);
            if (activation_widened(ctx)) return activation_answer(ctx, address, value);
        }
    } else if (pc >= 0x0FC6 && pc <= 0x1058) {
        if (address >= 0xFFC5 && address <= 0xFFCC) {
            vellora_site_hit(kSiteSpawnWindow);
            if (!activation_widened(ctx)) return value;
            // spawn_bounds runs left, top, right, bottom, like the words from 0xFFC5: address
            // 0xFFC9 picks index 2, the right edge.
            return word_byte(s_widen.spawn_bounds[(address - 0xFFC5u) / 2], address);
        }
        if (pc == 0x1055 && address == hl(ctx)) {
            vellora_site_hit(kSiteSpawnFlag);
            return spawn_flag(ctx, value);
        }
    } else if (pc >= 0x1122 && pc <= 0x11BE) {
        // Only even addresses are answered, the high bytes of the bounds: a pixel position divided
        // by 256 is its sector number.
        if (address >= 0xFFC6 && address <= 0xFFCC && !(address & 1)) {
            vellora_site_hit(kSiteSpawnSectors);
            if (activation_widened(ctx)) return uint8_t(s_widen.spawn_sectors[(address - 0xFFC6u) / 2]);
        }
    }
    return value;
}

void widen_read_tap(GBContext* ctx, uint16_t address) {
    const uint16_t pc = ctx->pc;
    if (pc == 0x111B) {
        if (address == 0xC9F8) {
            vellora_site_hit(kSiteSpawnBlock);
            spawn_block(ctx);
        }
    } else if (pc >= 0x11C5 && pc <= 0x1228) {
        if (address >= 0xFFB5 && address <= 0xFFBC) {
            vellora_site_hit(kSiteRetention);
            retain(ctx);
        }
    } else if (pc == 0x1AEC && address == bc(ctx)) {
        vellora_site_hit(kSiteLoadSkip);
        const int n = index_of(ctx, mem16(ctx, uint16_t(ctx->sp + 4)));
        // vellora_view_dispatch handles this same pc; it repeats these tests and also asks
        // loads_own_graphics.
        if (n >= 0 && activation_widened(ctx) && released_natively(ctx, n)) gb_yield_request(ctx);
    }
}

// Objects that load their own tiles from ROM (bank 0x26's and 0x22's), so
// their background tiles are read from the image rather than video RAM.
int loads_own_graphics(GBContext* ctx, uint16_t slot) {
    const int index = vellora_slot_index(ctx, slot);
    if (index < 0 || index >= kLoadSlots) return 0;
    if (memory8(ctx, slot) == 0xFF) return 0;
    const unsigned routine = memory8(ctx, uint16_t(slot + 2)) | memory8(ctx, uint16_t(slot + 3)) << 8;
    const unsigned bank = memory8(ctx, uint16_t(slot + 4));
    if (bank == 0x26) return (routine >= 0x51AF && routine <= 0x576B) || (routine >= 0x620C && routine <= 0x6292);
    if (bank == 0x22) return routine >= 0x71CB && routine <= 0x723D;
    return 0;
}

}  // namespace view

extern "C" {

int vellora_view_dispatch(GBContext* ctx, uint16_t pc) {
    using namespace view;
    if (!ctx || !ctx->wram) return 0;
    WidenState& w = s_widen;
    if (pc == 0x1143) {
        if (w.fill_next >= w.fill_count) return 0;
        const int c = w.fill_sectors[2 * w.fill_next], r = w.fill_sectors[2 * w.fill_next + 1];
        ++w.fill_next;
        // With 0x1143 pushed as the return address, the routine at 0x0FA9 comes back to this same
        // pc and the next queued sector follows. Once the queue is empty the answer is 0 and the
        // game goes on.
        gb_push16(ctx, 0x1143);
        select_bank(ctx, ctx->wram[0xC39B - 0xC000]);
        const unsigned page = ((r >> 1) + ctx->wram[0xC39A - 0xC000]) & 0xFF;
        // Four bytes a sector, 32 sectors a row, two rows a page: c = 5, r = 3 and a base page of
        // 0x40 give page 0x41 and low byte 20 + 128 = 0x94, so HL is 0x4194.
        const uint16_t entry = uint16_t(page << 8 | ((4 * c + 128 * (r & 1)) & 0xFF));
        ctx->h = uint8_t(entry >> 8);
        ctx->l = uint8_t(entry);
        ctx->pc = 0x0FA9;
        gb_tick(ctx, 184);
        vellora_transfer_hit(kTransferSectorFill);
        return 1;
    }
    if (pc == 0x1AEC) {
        const uint16_t object = mem16(ctx, uint16_t(ctx->sp + 4));
        const int n = index_of(ctx, object);
        if (n < 0 || !loads_own_graphics(ctx, object) || !activation_widened(ctx) || !released_natively(ctx, n))
            return 0;
        // The copy is skipped: restore the bank the game saved and go on
        // after it.
        const uint8_t bank = memory8(ctx, uint16_t(ctx->sp + 1));
        ctx->sp = uint16_t(ctx->sp + 2);
        select_bank(ctx, bank);
        ctx->pc = 0x1AFA;
        gb_tick(ctx, 64);
        ++w.loads_kept;
        vellora_transfer_hit(kTransferLoadKept);
        return 1;
    }
    return 0;
}

int vellora_view_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate, uint8_t* out) {
    using namespace view;
    // Just this one instruction is of interest; others leave here before ctx is touched.
    if (bank != 0x1A || address != 0x78E2 || immediate != 1) return 0;
    if (!ctx || !ctx->wram || !vellora_view_installed(ctx)) return 0;
    const int n = index_of(ctx, bc(ctx));
    if (n < 0 || ctx->a != 1 || slot8(ctx, n, 98) != 0 || !activation_widened(ctx)) return 0;
    if (!on_screen(ctx, n)) return 0;
    // The operand 1 becomes 0 for an object on the widened screen. A null out still counts as
    // handled.
    if (out) *out = 0;
    ++s_widen.shots_kept;
    return 1;
}

}  // extern "C"
