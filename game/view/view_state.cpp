// The view's state in snapshots, its reset, and the repairs after a state
// file (which carries none of it). Rewind and run-ahead replay frames: the
// widening must decide again exactly as it did, so its state travels too.
#include "game/view/view_state.h"

#include <algorithm>
#include <cstring>

#include "game/layer.h"
#include "game/slots.h"
#include "game/view/capture.h"
#include "game/view/groups.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "game/view/widen.h"

namespace view {
namespace {

// Packs the captured frame, the widening state, counters and seven lists into one byte block and
// unpacks them again. One function, fixed_part, walks the fixed fields in both directions, with
// the IO type and three callbacks deciding whether a field is read or written; the lists follow,
// each behind its count. Save and load must visit the lists in the same order, since nothing in
// the block marks where one starts. The code also clears the view for a fresh start and restarts
// objects left waiting by a loaded state file, counted here.
RestoreCounts s_restored;

// Field-by-field copies in one direction or the other.
struct Writer {
    // The cursor carries no end, so the destination must hold as many bytes as
    // vellora_view_state_size reports.
    uint8_t* p;
    void bytes(const void* v, size_t n) {
        std::memcpy(p, v, n);
        p += n;
    }
    void u8(uint8_t v) { *p++ = v; }
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    // Low half first: 0x12345678 is stored as 78 56 34 12, whatever the host's byte order.
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
};

struct Reader {
    const uint8_t* p;
    void bytes(void* v, size_t n) {
        std::memcpy(v, p, n);
        p += n;
    }
    uint8_t u8() { return *p++; }
    uint16_t u16() {
        // The low byte needs its own statement: C++ leaves the evaluation order of the operands of
        // | open, and both reads move the cursor. u32 and u64 split their halves for the same
        // reason.
        const uint16_t lo = u8();
        return uint16_t(lo | u8() << 8);
    }
    uint32_t u32() {
        const uint32_t lo = u16();
        return lo | uint32_t(u16()) << 16;
    }
    int32_t i32() { return int32_t(u32()); }
    uint64_t u64() {
        const uint64_t lo = u32();
        return lo | uint64_t(u32()) << 32;
    }
};

template <class List>
void put_list(Writer& w, const List& l) {
    // Only the records in use are written, so where the next list starts depends on this count.
    w.u32(l.count);
    w.bytes(l.records, sizeof l.records[0] * l.count);
}

template <class List>
void get_list(Reader& r, List& l) {
    l.count = r.u32();
    // Only this process's saver writes the block; the bound keeps a copy
    // inside the list all the same.
    const uint32_t n = std::min<uint32_t>(l.count, sizeof l.records / sizeof l.records[0]);
    r.bytes(l.records, sizeof l.records[0] * n);
    l.count = n;
}

// The one description of the fixed part, used both ways.
template <class IO, class I32, class U32, class U64>
void fixed_part(IO& io, I32 i32, U32 u32, U64 u64) {
    ViewFrame& f = frame();
    CameraWords& c = camera_words();
    CaptureCounts& k = capture_counts();
    WidenState& w = widen_state();
    GroupCounts& g = group_counts();
    // The order of the calls from here on is the block's layout. Moving or adding a field shifts
    // what follows in both directions at once, and a larger block needs larger size constants in
    // view_state.h.
    io.bytes(f.wram, 4096);
    io.bytes(f.hram, 127);
    io.bytes(f.vram, 16384);
    io.bytes(f.bg_palette, 64);
    io.bytes(f.obj_palette, 64);
    io.bytes(f.line0_bg_palette, 64);
    io.bytes(f.line0_obj_palette, 64);
    // Narrow fields and unsigned counters pass through int locals, so that one loop can serve them
    // together with the real ints. On load the loop overwrites the locals.
    int lcdc = f.lcdc, committed_x = c.committed_x, committed_y = c.committed_y, commit_ly = c.commit_ly;
    int built_dx = c.built_dx, built_dy = c.built_dy, committed_dx = c.committed_dx, committed_dy = c.committed_dy;
    int oam_checked = int(k.oam_checked), oam_matched = int(k.oam_matched);
    int bg_checked = int(k.background_checked), bg_matched = int(k.background_matched);
    int map_checked = int(k.map_checked), map_matched = int(k.map_matched);
    for (int* v : {&f.ready, &lcdc, &f.window_y, &f.window_x, &f.scroll_x, &f.scroll_y, &f.camera_x, &f.camera_y,
                   &c.committed, &committed_x, &committed_y, &commit_ly, &built_dx, &built_dy, &committed_dx,
                   &committed_dy, &f.line0_scx, &f.line0_scy, &oam_checked, &oam_matched, &bg_checked, &bg_matched,
                   &map_checked, &map_matched})
        i32(*v);
    // This runs in both directions: after a save it stores the values just read, after a load the
    // new ones. An offset of -5 survives the trip through int32_t and back to int16_t.
    f.lcdc = uint8_t(lcdc);
    c.committed_x = uint16_t(committed_x);
    c.committed_y = uint16_t(committed_y);
    c.commit_ly = uint8_t(commit_ly);
    c.built_dx = int16_t(built_dx);
    c.built_dy = int16_t(built_dy);
    c.committed_dx = int16_t(committed_dx);
    c.committed_dy = int16_t(committed_dy);
    k.oam_checked = uint32_t(oam_checked);
    k.oam_matched = uint32_t(oam_matched);
    k.background_checked = uint32_t(bg_checked);
    k.background_matched = uint32_t(bg_matched);
    k.map_checked = uint32_t(map_checked);
    k.map_matched = uint32_t(map_matched);
    u32(w.spawn_phase);
    for (int32_t& v : w.spawn_bounds) i32(v);
    for (int32_t& v : w.spawn_sectors) i32(v);
    i32(f.widened);
    // Word 0x4123 with bank 0x0A makes 0x0A4123 and takes three bytes: 23 41 0A.
    int room = f.widened_room_word | f.widened_room_bank << 16;
    io.word_and_byte(room);
    f.widened_room_word = uint16_t(room);
    f.widened_room_bank = uint8_t(room >> 16);
    io.bytes(w.retention_seen, sizeof w.retention_seen);
    u64(w.retention_frame);
    io.bytes(w.early_answer, sizeof w.early_answer);
    u64(w.early_frame);
    for (int32_t* v : {&w.spawn_waits, &w.early_releases, &w.doors_restored, &w.encounter_waits}) i32(*v);
    io.bytes(w.fill_sectors, sizeof w.fill_sectors);
    for (int32_t* v : {&w.fill_count, &w.fill_next, &w.fill_valid}) i32(*v);
    for (int32_t& v : w.fill_last) i32(v);
    for (int32_t* v : {&w.fills, &g.budget_reads, &g.eye_reads, &g.eye_boxes}) i32(*v);
    // The records are copied as they lie in memory, so the layout of ViewLoad is part of the
    // block.
    for (int i = 0; i < kLoadSlots; ++i) io.bytes(&load_record(i), sizeof(ViewLoad));
    i32(w.loads_kept);
}

struct SaveIO : Writer {
    void word_and_byte(int& v) {
        u16(uint16_t(v));
        u8(uint8_t(v >> 16));
    }
};
struct LoadIO : Reader {
    void word_and_byte(int& v) {
        const int word = u16();
        v = word | u8() << 16;
    }
};

uint16_t slot_routine(GBContext* ctx, int i) { return slot16(ctx, i, 2); }

// Stores the routine address low byte first, the form slot_routine reads back. A byte that
// slot_byte has no pointer for is left out.
void restart_object(GBContext* ctx, int i, uint16_t routine) {
    if (uint8_t* p = slot_byte(ctx, i, 22)) *p = 0x80;
    if (uint8_t* p = slot_byte(ctx, i, 23)) *p = 0x00;
    if (uint8_t* p = slot_byte(ctx, i, 2)) *p = uint8_t(routine);
    if (uint8_t* p = slot_byte(ctx, i, 3)) *p = uint8_t(routine >> 8);
}

}  // namespace

RestoreCounts& restore_counts() { return s_restored; }

void reset_view(GBContext* ctx) {
    reset_fit();
    reset_render();
    reset_capture(ctx);
    for (int page = 0; page < 2; ++page) std::memset(&pending(page), 0, sizeof(SpriteList));
    std::memset(&latched(), 0, sizeof(SpriteList));
    std::memset(&visible(), 0, sizeof(SpriteList));
    ViewFrame& f = frame();
    f.ready = 0;
    // With this at 0, activation_widened answers 0 until the flag is set again, so the game's own
    // windows apply after a reset.
    f.widened = 0;
    f.widened_room_word = 0;
    f.widened_room_bank = 0;
    reset_widen();
    group_counts() = GroupCounts{};
}

}  // namespace view

extern "C" {

// Reports the upper limit rather than the current length, because the lists vary with their
// counts.
uint64_t vellora_view_state_size(void) { return view::kViewStateMax; }

void vellora_view_state_save(uint8_t* destination) {
    using namespace view;
    SaveIO io{{destination}};
    fixed_part(
        io, [&](int32_t v) { io.i32(v); }, [&](uint32_t v) { io.u32(v); }, [&](uint64_t v) { io.u64(v); });
    put_list(io, pending(0));
    put_list(io, pending(1));
    put_list(io, latched());
    put_list(io, visible());
    put_list(io, bg_pending());
    put_list(io, bg_latched());
    put_list(io, bg_visible());
}

void vellora_view_state_load(const uint8_t* source) {
    using namespace view;
    LoadIO io{{source}};
    fixed_part(
        io, [&](int32_t& v) { v = io.i32(); }, [&](uint32_t& v) { v = io.u32(); }, [&](uint64_t& v) { v = io.u64(); });
    get_list(io, pending(0));
    get_list(io, pending(1));
    get_list(io, latched());
    get_list(io, visible());
    get_list(io, bg_pending());
    get_list(io, bg_latched());
    get_list(io, bg_visible());
}

void vellora_view_state_file_loaded(GBContext* ctx) {
    using namespace view;
    if (!vellora_view_installed(ctx) || !ctx || !ctx->wram) return;
    const int count = std::min(vellora_slot_count(ctx), kWidenSlots);
    // A bird left waiting for a view that is gone starts over, unless
    // the flock's leader is about.
    if (ctx->wram[0xCA9C - 0xC000] == 1) {
        // The scan stops at the first slot whose routine lies in the leader's range. Without one,
        // candidate ends as the last waiting bird, and just that bird is restarted.
        int candidate = -1;
        bool leader = false;
        for (int i = 0; i < count && !leader; ++i) {
            if (!slot_in_use(ctx, i) || slot8(ctx, i, 4) != 0x15) continue;
            const uint16_t r = slot_routine(ctx, i);
            if (r >= 0x5A37 && r <= 0x5B67)
                leader = true;
            else if (r >= 0x5873 && r <= 0x587F)
                candidate = i;
        }
        if (!leader && candidate >= 0) {
            restart_object(ctx, candidate, 0x585E);
            ++s_restored.crows_restored;
        }
    }
    // Jars whose flag says they were never opened close again.
    for (int i = 0; i < count; ++i) {
        if (!slot_in_use(ctx, i) || slot8(ctx, i, 4) != 0x14) continue;
        const uint16_t r = slot_routine(ctx, i);
        const uint16_t w = slot16(ctx, i, 39);
        if (r < 0x5C11 || r > 0x5C20 || w < 0xCFFF || w > 0xDFFE) continue;
        // The index is that of address w + 1 within the 4 KiB at offset 0x4000: 0xCFFF gives
        // 0x4000 and 0xDFFE gives 0x4FFF. The range check above keeps the read inside that page.
        if (ctx->wram[w - 0x8FFF] != 0 || eye_out(ctx, slot8(ctx, i, 32), slot8(ctx, i, 33)) != 0) continue;
        restart_object(ctx, i, 0x5BEC);
        ++s_restored.jars_restored;
    }
}

}  // extern "C"
