// In-memory snapshots and the rewind ring.
//
// A snapshot is the sections of the machine back to back with no header; the
// caller guarantees it came from this context with the same sizes. The rewind
// ring keeps, per pushed state, only the 16-bit words in which the older state
// differs from the newer one, so popping walks back one state at a time.
#include "runtime/snapshot.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "runtime/apu.h"
#include "runtime/clock.h"
#include "runtime/interp.h"
#include "runtime/ppu.h"
#include "runtime/wide_view.h"

namespace {

// Copies the running machine to and from one flat buffer and keeps a history of such buffers in a
// fixed-size ring. gb_state_size, gbrt_state_save and gbrt_state_load must agree on the sections
// and their sizes, so a change to one needs the same change in the others. The ring treats a state
// as plain bytes: a push is gb_rewind_push_where, a state written at the returned address, then
// gb_rewind_push_do. this_block holds the newest state in full and next_block receives the
// incoming one, while gb_rewind_pop patches this_block in place to step back.
constexpr uint64_t kWramSize = 32768;
constexpr uint64_t kVramSize = 16384;
constexpr uint64_t kOamSize = 160;
constexpr uint64_t kHramSize = 127;
constexpr uint64_t kIoSize = 129;
// The record is cut in three so that the picture in the middle can be left out: 764 + 258048 + 260
// = 259072 bytes.
constexpr uint64_t kPpuSize = GBRT_PPU_SNAPSHOT_HEAD + GBRT_PPU_SNAPSHOT_PICTURE + GBRT_PPU_SNAPSHOT_TAIL;
static_assert(kPpuSize == sizeof(GBPpu), "the snapshot splits the whole picture record");

// Counts the size only when the pointer is set, so a machine without this memory contributes an
// empty section.
uint64_t eram_bytes(const GBContext* ctx) { return ctx->eram ? ctx->eram_size : 0; }
uint64_t ext_bytes(const GBContext* ctx) { return ctx->wram_ext ? ctx->wram_ext_size : 0; }

struct Cursor {
    uint8_t* p;
    void put(const void* src, uint64_t n) {
        // An absent memory arrives as a null pointer with n = 0, and memcpy must not be handed
        // null even for zero bytes.
        if (n) std::memcpy(p, src, size_t(n));
        p += n;
    }
    void skip(uint64_t n) { p += n; }
};

struct ReadCursor {
    const uint8_t* p;
    void get(void* dst, uint64_t n) {
        if (n) std::memcpy(dst, p, size_t(n));
        p += n;
    }
    void skip(uint64_t n) { p += n; }
};

// The six pieces add up to 80 + 80 + 2 + 1 + 1 + 2 = 166 bytes, which is
// GBRT_WIDE_VIEW_GLOBALS_SIZE. load_wide_view must read them in this same order.
void save_wide_view(const GBContext* ctx, Cursor& c) {
    c.put(ctx->wide.oam_x16, 80);
    c.put(ctx->wide.shadow_x16, 80);
    c.put(&ctx->wide.obj_true_raw16, 2);
    c.put(&ctx->wide.obj_rel8, 1);
    c.put(&ctx->wide.obj_ctx_valid, 1);
    c.put(&ctx->wide.shadow_oam_page, 2);
}

void load_wide_view(GBContext* ctx, ReadCursor& c) {
    c.get(ctx->wide.oam_x16, 80);
    c.get(ctx->wide.shadow_x16, 80);
    c.get(&ctx->wide.obj_true_raw16, 2);
    c.get(&ctx->wide.obj_rel8, 1);
    c.get(&ctx->wide.obj_ctx_valid, 1);
    c.get(&ctx->wide.shadow_oam_page, 2);
}

}  // namespace

extern "C" {

// The result depends on which memories, units and hooks the context has now, so it must be asked
// again if they change. A null context gives 0, a size gb_rewind_new refuses.
uint64_t gb_state_size(const GBContext* ctx) {
    if (!ctx) return 0;
    uint64_t size = GB_CONTEXT_SNAPSHOT_BYTES + kWramSize + kVramSize + kOamSize + kHramSize + kIoSize +
                    GBRT_WIDE_VIEW_GLOBALS_SIZE + eram_bytes(ctx) + ext_bytes(ctx) + ctx->hooks.game_state.size;
    if (ctx->ppu) size += kPpuSize;
    if (ctx->apu) size += gb_audio_state_size();
    return size;
}

void gbrt_state_save(GBContext* ctx, uint8_t* dst, int with_picture) {
    gb_clock_sync_audio(ctx);
    Cursor c{dst};
    // The hot-spot table is stored in report order, as a state file holds it.
    gbrt_interpreter_sites_in_order(ctx, ctx->sites);
    c.put(ctx, GB_CONTEXT_SNAPSHOT_BYTES);
    c.put(ctx->eram, eram_bytes(ctx));
    c.put(ctx->wram, kWramSize);
    c.put(ctx->vram, kVramSize);
    c.put(ctx->oam, kOamSize);
    c.put(ctx->hram, kHramSize);
    c.put(ctx->io, kIoSize);
    c.put(ctx->wram_ext, ext_bytes(ctx));
    if (ctx->ppu) {
        const uint8_t* ppu = reinterpret_cast<const uint8_t*>(ctx->ppu);
        c.put(ppu, GBRT_PPU_SNAPSHOT_HEAD);
        if (with_picture)
            c.put(ppu + GBRT_PPU_SNAPSHOT_HEAD, GBRT_PPU_SNAPSHOT_PICTURE);
        else
            c.skip(GBRT_PPU_SNAPSHOT_PICTURE);
        c.put(ppu + GBRT_PPU_SNAPSHOT_HEAD + GBRT_PPU_SNAPSHOT_PICTURE, GBRT_PPU_SNAPSHOT_TAIL);
    }
    if (ctx->apu) gb_audio_save_state(ctx->apu, c.p, gb_audio_state_size()), c.skip(gb_audio_state_size());
    save_wide_view(ctx, c);
    // This section is last, so the cursor need not move past it. With a size but no save hook, its
    // bytes in dst are left untouched.
    if (ctx->hooks.game_state.size > 0 && ctx->hooks.game_state.save) ctx->hooks.game_state.save(ctx, c.p);
}

void gbrt_state_load(GBContext* ctx, const uint8_t* src, int with_picture) {
    // The raw copy below overwrites pointers, sizes and host fields in the live context, so the
    // whole struct is set aside first.
    const GBContext keep = *ctx;
    int32_t margin_left = 0, margin_right = 0, line_width = 0;
    if (ctx->ppu) {
        margin_left = ctx->ppu->margin_left;
        margin_right = ctx->ppu->margin_right;
        line_width = ctx->ppu->line_width;
    }

    ReadCursor c{src};
    c.get(ctx, GB_CONTEXT_SNAPSHOT_BYTES);
    // The clock's record belongs to the run, not to the state.
    gb_clock_forget(ctx);
    // Host-side fields belong to this process and this run, not to the state.
    gb_set_single_step(ctx, keep.single_step);
    ctx->config = keep.config;
    std::memcpy(ctx->save_id, keep.save_id, sizeof ctx->save_id);
    ctx->hardware_mode = keep.hardware_mode;
    ctx->cgb_palette = keep.cgb_palette;
    ctx->rom = keep.rom;
    ctx->rom_size = keep.rom_size;
    ctx->eram = keep.eram;
    ctx->eram_size = keep.eram_size;
    ctx->wram = keep.wram;
    ctx->vram = keep.vram;
    ctx->oam = keep.oam;
    ctx->hram = keep.hram;
    ctx->io = keep.io;
    ctx->wram_ext = keep.wram_ext;
    ctx->wram_ext_size = keep.wram_ext_size;
    ctx->wram_ext_echo_len = keep.wram_ext_echo_len;
    ctx->wram_ext_bank = keep.wram_ext_bank;
    ctx->wram_ext_cart_len = keep.wram_ext_cart_len;
    ctx->wram_ext_cart_offset = keep.wram_ext_cart_offset;
    ctx->wram_ext_bank2 = keep.wram_ext_bank2;
    ctx->wram_ext_bank2_len = keep.wram_ext_bank2_len;
    ctx->wram_ext_bank2_offset = keep.wram_ext_bank2_offset;
    ctx->boot_rom = keep.boot_rom;
    ctx->boot_rom_size = keep.boot_rom_size;
    ctx->ppu = keep.ppu;
    ctx->apu = keep.apu;
    std::memcpy(ctx->joypad, keep.joypad, sizeof ctx->joypad);  // the player's hands, not the state's
    ctx->sgb = keep.sgb;
    ctx->ir = keep.ir;
    ctx->callbacks = keep.callbacks;
    ctx->entry_trace_file = keep.entry_trace_file;
    ctx->entry_trace_enabled = keep.entry_trace_enabled;
    ctx->ppu_trace_file = keep.ppu_trace_file;

    // The memories can be filled from here on because the live pointers and sizes are back; the
    // section lengths also come from those live sizes.
    c.get(ctx->eram, eram_bytes(ctx));
    c.get(ctx->wram, kWramSize);
    c.get(ctx->vram, kVramSize);
    c.get(ctx->oam, kOamSize);
    c.get(ctx->hram, kHramSize);
    c.get(ctx->io, kIoSize);
    c.get(ctx->wram_ext, ext_bytes(ctx));
    if (ctx->ppu) {
        uint8_t* ppu = reinterpret_cast<uint8_t*>(ctx->ppu);
        // Read before any part of the record is overwritten, since the flag has to describe the
        // buffers that stay when the picture is skipped.
        const uint8_t live_stale = ctx->ppu->picture_stale;
        c.get(ppu, GBRT_PPU_SNAPSHOT_HEAD);
        if (with_picture) {
            c.get(ppu + GBRT_PPU_SNAPSHOT_HEAD, GBRT_PPU_SNAPSHOT_PICTURE);
        } else {
            c.skip(GBRT_PPU_SNAPSHOT_PICTURE);
            // The buffers stay the live ones, and so does what they hold.
            ctx->ppu->picture_stale = live_stale;
        }
        c.get(ppu + GBRT_PPU_SNAPSHOT_HEAD + GBRT_PPU_SNAPSHOT_PICTURE, GBRT_PPU_SNAPSHOT_TAIL);
        // A snapshot never changes the wide-view set-up.
        ctx->ppu->margin_left = margin_left;
        ctx->ppu->margin_right = margin_right;
        ctx->ppu->line_width = line_width;
    }
    if (ctx->apu) gb_audio_load_state(ctx->apu, c.p, gb_audio_state_size()), c.skip(gb_audio_state_size());
    load_wide_view(ctx, c);
    if (ctx->hooks.game_state.size > 0 && ctx->hooks.game_state.load) ctx->hooks.game_state.load(ctx, c.p);
}

void gb_state_save(GBContext* ctx, uint8_t* dst) { gbrt_state_save(ctx, dst, 1); }
void gb_state_save_no_picture(GBContext* ctx, uint8_t* dst) { gbrt_state_save(ctx, dst, 0); }
void gb_state_load(GBContext* ctx, const uint8_t* src) { gbrt_state_load(ctx, src, 1); }
void gb_state_load_no_picture(GBContext* ctx, const uint8_t* src) { gbrt_state_load(ctx, src, 0); }

}  // extern "C"

// ---------------------------------------------------------------------------
// Rewind ring
// ---------------------------------------------------------------------------
namespace {

// These helpers go through memcpy because ring records are packed at even offsets, where a direct
// 64-bit or 32-bit access could be misaligned. Values are in the host's byte order.
uint64_t load_u64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
void store_u64(uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); }
uint32_t load_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store_u32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
uint16_t load_u16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void store_u16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }

// Words from `pos` to the first word where the two blocks differ. The
// sentinel words past the end of the blocks always differ, so this stops.
uint64_t distance_to_difference(const uint8_t* a, const uint8_t* b, uint64_t pos) {
    uint64_t i = pos * 2;
    for (;;) {
        // Compares 16 bytes per step to cross long equal stretches quickly; the 4-byte and 2-byte
        // steps below then narrow the hit down to the exact word.
        uint64_t x0, x1, y0, y1;
        std::memcpy(&x0, a + i, 8);
        std::memcpy(&x1, a + i + 8, 8);
        std::memcpy(&y0, b + i, 8);
        std::memcpy(&y1, b + i + 8, 8);
        if (x0 != y0 || x1 != y1) break;
        i += 16;
    }
    for (;; i += 4) {
        if (load_u32(a + i) != load_u32(b + i)) break;
    }
    // The differing 4 bytes hold two words; if the first is equal, the difference is in the
    // second.
    if (load_u16(a + i) == load_u16(b + i)) i += 2;
    return i / 2 - pos;
}

// Length of the changed stretch starting at `pos` (where the blocks differ).
uint64_t changed_length(const uint8_t* a, const uint8_t* b, uint64_t pos) {
    uint64_t k = 0;
    while (load_u32(a + (pos + k) * 2) != load_u32(b + (pos + k) * 2)) k += 2;
    if (k > 0 && load_u16(a + (pos + k - 1) * 2) == load_u16(b + (pos + k - 1) * 2)) k -= 1;
    return k;
}

// Bytes that can be written from head before reaching tail, less 8 held back for a link. With
// capacity 1000, an empty ring gives 992, and tail at 500 with head at 300 gives 192.
uint64_t ring_free(const GBRewindBuffer* rb) {
    const uint64_t t = uint64_t(rb->tail - rb->data);
    const uint64_t h = uint64_t(rb->head - rb->data);
    return (t + rb->capacity - 9 - h) % rb->capacity + 1;
}

// The first 8 bytes of an entry hold the offset of the next newer one, so following that link
// frees the oldest. The ring must not be empty; callers test tail against head first.
void drop_oldest(GBRewindBuffer* rb) {
    rb->tail = rb->data + load_u64(rb->tail);
    if (rb->entries > 0) rb->entries--;
}

}  // namespace

extern "C" {

GBRewindBuffer* gb_rewind_new(uint64_t state_size, uint64_t capacity) {
    if (state_size == 0) return nullptr;
    // Differences are kept in 16-bit words, so an odd size is rounded up: 175 becomes 176, or 88
    // words.
    const uint64_t block_size = (state_size + 1) & ~uint64_t(1);
    const uint64_t w = (state_size + 1) / 2;
    // Worst case for one entry: all the data, 4 more bytes for each run cut at 65535 words, and 26
    // fixed bytes, which are the forward link (8), one run header (4), the end mark (6) and the
    // back link (8).
    const uint64_t max_entry = block_size + 4 * (w / 65535) + 26;
    if (capacity < 2 * max_entry) return nullptr;

    GBRewindBuffer* rb = static_cast<GBRewindBuffer*>(std::calloc(1, sizeof(GBRewindBuffer)));
    if (!rb) return nullptr;
    rb->data = static_cast<uint8_t*>(std::malloc(size_t(capacity)));
    // The 24 zeroed bytes past the end let the wide compares overrun the state without leaving the
    // buffer.
    rb->this_block = static_cast<uint8_t*>(std::calloc(1, size_t(block_size + 24)));
    rb->next_block = static_cast<uint8_t*>(std::calloc(1, size_t(block_size + 24)));
    if (!rb->data || !rb->this_block || !rb->next_block) {
        // The struct came zeroed from calloc, so pointers not yet allocated are null and free
        // ignores them.
        gb_rewind_free(rb);
        return nullptr;
    }
    rb->capacity = capacity;
    rb->block_size = block_size;
    rb->max_entry_size = max_entry;
    // Entries start 8 bytes in: the first 8 bytes hold the back link of an
    // entry that wrapped around the end.
    rb->head = rb->tail = rb->data + 8;
    // The sentinel: word block_size / 2 + 3 is 1 in this buffer and 0 in the other. The three
    // equal words before it end a changed run that reaches the end of the state. The caller must
    // therefore write no more than block_size bytes.
    store_u16(rb->next_block + (block_size / 2 + 3) * 2, 1);
    return rb;
}

void gb_rewind_free(GBRewindBuffer* rb) {
    if (!rb) return;
    std::free(rb->data);
    std::free(rb->this_block);
    std::free(rb->next_block);
    std::free(rb);
}

// Must come before each gb_rewind_push_do. Without it, a push after a pop would take the
// first-state branch and replace this_block unrecorded, and the older entries would then be
// applied to the wrong state.
uint8_t* gb_rewind_push_where(GBRewindBuffer* rb) {
    if (!rb->this_block_valid && rb->has_state) {
        // Pushing after popping: the state popped last is the newest again.
        rb->this_block_valid = 1;
        rb->entries++;
    }
    return rb->next_block;
}

void gb_rewind_push_do(GBRewindBuffer* rb) {
    // The first state has nothing older to differ from, so it is kept whole and no entry is
    // written.
    if (!rb->this_block_valid) {
        rb->this_block_valid = 1;
        rb->has_state = 1;
        rb->entries++;
        std::swap(rb->this_block, rb->next_block);
        return;
    }
    while (ring_free(rb) <= rb->max_entry_size && rb->tail != rb->head) drop_oldest(rb);

    const uint8_t* old_block = rb->this_block;
    const uint8_t* new_block = rb->next_block;
    const uint64_t words = rb->block_size / 2;
    uint8_t* entry = rb->head;
    uint8_t* out = entry + 8;
    uint64_t pos = 0;
    while (pos < words) {
        const uint64_t skip = distance_to_difference(old_block, new_block, pos);
        // With nothing left to record, the search runs on to the sentinel: two identical blocks of
        // 100 words give a skip of 103, which is past the end.
        if (skip >= words - pos) break;
        pos += skip;
        // A gap too long for 16 bits gets its own record: a zero count and a 32-bit skip. An
        // unchanged picture section alone is 129024 words. The next pass then finds a skip of 0
        // and writes the run.
        if (skip > 65535) {
            store_u16(out, 0);
            store_u32(out + 2, uint32_t(skip));
            out += 6;
            continue;
        }
        uint64_t len = changed_length(old_block, new_block, pos);
        // The rest of a longer run follows as a new record: 100000 differing words become 65535
        // and then 34465 with a skip of 0.
        if (len > 65535) len = 65535;
        store_u16(out, uint16_t(len));
        store_u16(out + 2, uint16_t(skip));
        std::memcpy(out + 4, old_block + pos * 2, size_t(len * 2));
        out += 4 + len * 2;
        pos += len;
    }
    // A zero count with a zero skip marks the end; a long gap cannot be mistaken for it because
    // its skip is above 65535.
    store_u16(out, 0);
    store_u32(out + 2, 0);
    out += 6;

    uint8_t* next_entry;
    const uint64_t entry_offset = uint64_t(entry - rb->data);
    // Keeps the rule that a worst-case entry fits in one piece at head. With capacity 1000 and
    // max_entry_size 200, an end mark finishing at 792 stays in line, while one finishing at 800
    // wraps.
    if (uint64_t(out - rb->data) + 8 + rb->max_entry_size > rb->capacity) {
        // Not enough room for another worst-case entry before the end: the
        // back link goes to the start and the next entry starts 8 bytes in.
        // Older entries between here and the end, and one starting at the
        // wrap point, would be overwritten: drop them.
        while (rb->tail != rb->head && rb->tail > entry) drop_oldest(rb);
        // Head is about to land on this spot, and head equal to tail means an empty ring.
        if (rb->tail != rb->head && rb->tail == rb->data + 8) drop_oldest(rb);
        store_u64(rb->data, entry_offset);
        next_entry = rb->data + 8;
    } else {
        store_u64(out, entry_offset);
        next_entry = out + 8;
    }
    store_u64(entry, uint64_t(next_entry - rb->data));
    rb->head = next_entry;
    rb->entries++;
    // The new state becomes this_block and the old buffer is reused for the next push. The
    // sentinel travels with its buffer, so one of the two still carries it.
    std::swap(rb->this_block, rb->next_block);
}

// The first pop after a push hands back the newest state itself; later ones rewrite this_block
// into the state before it. The returned pointer belongs to the ring, and later pops and pushes
// change what it holds.
bool gb_rewind_pop(GBRewindBuffer* rb, const uint8_t** out_state) {
    if (out_state) *out_state = rb->has_state ? rb->this_block : nullptr;
    if (rb->this_block_valid) {
        rb->this_block_valid = 0;
        rb->entries--;
        return true;
    }
    // No older state is left, yet out_state still points at the last one reached, so a caller can
    // stay there.
    if (rb->head == rb->tail) return false;
    // The 8 bytes before head hold the offset of the newest entry, also after a wrap, when head is
    // 8 and the link sits at offset 0.
    uint8_t* entry = rb->data + load_u64(rb->head - 8);
    rb->head = entry;
    const uint8_t* in = entry + 8;
    uint8_t* block = rb->this_block;
    uint64_t pos = 0;
    for (;;) {
        const uint16_t count = load_u16(in);
        if (count == 0) {
            const uint32_t skip = load_u32(in + 2);
            in += 6;
            if (skip == 0) break;
            pos += skip;
            continue;
        }
        // The skip counts from the end of the previous run: count 3 with skip 10 at pos 0 restores
        // words 10 to 12 and leaves pos at 13.
        pos += load_u16(in + 2);
        std::memcpy(block + pos * 2, in + 4, size_t(count) * 2);
        in += 4 + size_t(count) * 2;
        pos += count;
    }
    rb->entries--;
    return true;
}

// Stays true once a state has been pushed, even after the ring has been popped empty.
bool gb_rewind_has_state(const GBRewindBuffer* rb) { return rb && rb->has_state; }
uint32_t gb_rewind_entries(const GBRewindBuffer* rb) { return rb ? rb->entries : 0; }
uint64_t gb_rewind_capacity(const GBRewindBuffer* rb) { return rb ? rb->capacity : 0; }
uint64_t gb_rewind_used(const GBRewindBuffer* rb) {
    if (!rb) return 0;
    // Adding the capacity keeps the difference positive after a wrap: with capacity 1000, tail 700
    // and head 100 give 400. That includes any bytes left unused at the end.
    return (uint64_t(rb->head - rb->data) - uint64_t(rb->tail - rb->data) + rb->capacity) % rb->capacity;
}

}  // extern "C"
