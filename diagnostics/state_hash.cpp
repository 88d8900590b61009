// The co-simulation state hash. Every sub-hash is the runtime's FNV-1a
// (state.h) from its offset basis; values wider than a byte are fed low byte
// first. The PC is left out on purpose: two engines may stand at different
// resume points of one instruction stream while the machine state agrees.
#include "diagnostics/state_hash.h"

#include <initializer_list>

#include "diagnostics/context_diff.h"
#include "runtime/apu.h"
#include "runtime/ppu.h"
#include "runtime/state.h"

namespace {

// Feeds chosen machine fields into separate hashes, one per area, and then hashes that list of
// results into a single number, so that two differing totals can be traced to the area that
// differs. The order and width of the fed fields are part of the value: moving, adding or widening
// one changes the result, and hashes compare only between sides that feed alike. Both public
// hashes follow this path, but the neutral one takes fewer fields and does include the PC. The
// functions only read the context and share no state.
struct Hasher {
    uint64_t h = GBRT_HASH64_BASIS;
    void u8(uint8_t v) {
        h ^= v;
        h *= GBRT_HASH64_PRIME;
    }
    void u16(uint16_t v) {
        u8(static_cast<uint8_t>(v));
        u8(static_cast<uint8_t>(v >> 8));
    }
    // Built from halves, low one first, so 0x11223344 goes in as 44 33 22 11 whatever the host's
    // byte order.
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    // A null block leaves the hash unchanged, and the length itself is not fed.
    void bytes(const uint8_t* p, size_t n) {
        if (p) h = gbrt_hash64_continue(h, p, n);
    }
};

// The order must match the sub-hash numbers assigned in gb_cosim_state_hash, from 0 for "cpu" to
// 13 for "clock".
const char* const kSubhashNames[GB_COSIM_SUBHASH_COUNT] = {
    "cpu", "timer", "dma", "serial", "mbc", "ppu", "apu", "wram", "vram", "oam", "hram", "io", "eram", "clock",
};
// Same rule for the indexes used in gb_cosim_neutral_hash.
const char* const kNeutralNames[GB_NEUTRAL_SUBHASH_COUNT] = {"cpu", "wram", "vram", "oam", "hram", "cart_ram"};

inline uint8_t packed_f(const GBContext* c) { return gb_diff_pack_flags(c->f_z, c->f_n, c->f_h, c->f_c); }

uint64_t hash_cpu(const GBContext* c) {
    Hasher x;
    for (uint8_t r : {c->a, c->b, c->c, c->d, c->e, c->h, c->l}) x.u8(r);
    x.u16(c->sp);
    x.u8(packed_f(c));
    // Flags go in with their raw values, so 1 on one side and 2 on the other would count as a
    // difference.
    for (uint8_t v : {c->ime, c->ime_pending, c->halted, c->stopped, c->stop_mode_active, c->halt_bug,
                      c->cgb_double_speed})
        x.u8(v);
    return x.h;
}

uint64_t hash_timer(const GBContext* c) {
    Hasher x;
    x.u16(c->div_counter);
    x.u8(c->tima_reload_pending);
    return x.h;
}

// The dma and hdma records share this sub-hash, so a difference in either is reported as "dma".
uint64_t hash_dma(const GBContext* c) {
    Hasher x;
    x.u8(c->dma.active);
    x.u8(c->dma.pending);
    x.u8(c->dma.source_high);
    x.u8(c->dma.progress);
    x.u16(c->dma.cycles_remaining);
    x.u8(c->dma.start_delay);
    x.u16(c->hdma.source);
    x.u16(c->hdma.dest);
    x.u8(c->hdma.blocks_remaining);
    x.u8(c->hdma.active);
    x.u8(c->hdma.hblank_mode);
    return x.h;
}

uint64_t hash_serial(const GBContext* c) {
    Hasher x;
    const GBSerialTransfer& s = c->serial_transfer;
    x.u32(static_cast<uint32_t>(c->serial_cycles_remaining));
    x.u8(s.active);
    x.u8(s.fast_clock);
    x.u32(s.cycles_remaining);
    x.u8(s.deferred);
    x.u8(s.slave_armed);
    x.u8(s.slave_outgoing);
    return x.h;
}

uint64_t hash_mbc(const GBContext* c) {
    Hasher x;
    x.u16(c->rom_bank);
    // The work-RAM and video-RAM bank numbers are hashed here, so a wrong bank selection shows
    // under "mbc" even while the "wram" and "vram" contents agree.
    for (uint8_t v : {c->ram_bank, c->wram_bank, c->vram_bank, c->mbc_type, c->ram_enabled, c->mbc_mode,
                      c->rom_bank_upper, c->rtc_mode, c->rtc_reg})
        x.u8(v);
    const GBRtc& r = c->rtc;
    for (uint8_t v : {r.s, r.m, r.h, r.dl, r.dh, r.latched_s, r.latched_m, r.latched_h, r.latched_dl, r.latched_dh,
                      r.latch_state})
        x.u8(v);
    x.u64(r.last_time);
    x.u8(r.active);
    return x.h;
}

uint64_t hash_ppu(const GBPpu* p) {
    Hasher x;
    // A missing unit gives the bare offset basis, as a missing sound unit does in
    // gb_cosim_state_hash.
    if (!p) return x.h;
    for (uint8_t v : {p->lcdc, p->stat, p->scy, p->scx, p->ly, p->lyc, p->dma, p->bgp, p->obp0, p->obp1, p->wy,
                      p->wx, p->bgpi, p->obpi, p->opri, p->latched_lcdc, p->latched_scy, p->latched_scx,
                      p->latched_bgp, p->latched_obp0, p->latched_obp1, p->latched_wy, p->latched_wx,
                      p->stat_irq_state})
        x.u8(v);
    x.u32(p->mode);
    x.u32(p->mode_cycles);
    x.u8(p->window_line);
    x.u8(p->window_triggered);
    x.u8(p->ly_wrapped);
    x.u32(p->line_draw_dots);
    x.u32(p->scanline_draw_cycles);
    x.u32(p->scanline_hblank_cycles);
    x.u8(p->scanline_sprite_count);
    x.u32(static_cast<uint32_t>(p->render_x));
    x.u8(p->win_rendered_line);
    x.bytes(p->line_color_ids, sizeof p->line_color_ids);
    x.bytes(p->line_bg_priority, sizeof p->line_bg_priority);
    // Covers the whole list, not just the first scanline_sprite_list_count entries, so stale
    // entries must agree too. Feeding field by field keeps struct padding out of the hash.
    for (const GBPpuSpriteEntry& s : p->sprite_list) {
        x.u32(s.oam_index);
        x.u32(static_cast<uint32_t>(s.x));
        for (uint8_t v : {s.raw_x, s.attributes, s.palette, s.behind_bg, s.tile_lo, s.tile_hi}) x.u8(v);
    }
    x.u32(p->scanline_sprite_list_count);
    x.u8(p->sprite_list_built);
    x.bytes(p->bg_palette_ram, sizeof p->bg_palette_ram);
    x.bytes(p->obj_palette_ram, sizeof p->obj_palette_ram);
    return x.h;
}

uint64_t hash_block(const uint8_t* p, size_t n) {
    Hasher x;
    x.bytes(p, n);
    return x.h;
}

// Order counts: the same sub-hashes in other positions give another total.
uint64_t combine(const uint64_t* subs, int count) {
    Hasher x;
    for (int i = 0; i < count; ++i) x.u64(subs[i]);
    return x.h;
}

}  // namespace

extern "C" {

uint64_t gb_cosim_state_hash(const GBContext* ctx, GBCosimStateHash* out) {
    GBCosimStateHash h;
    h.sub[0] = hash_cpu(ctx);
    h.sub[1] = hash_timer(ctx);
    h.sub[2] = hash_dma(ctx);
    h.sub[3] = hash_serial(ctx);
    h.sub[4] = hash_mbc(ctx);
    h.sub[5] = hash_ppu(ctx->ppu);
    h.sub[6] = ctx->apu ? gb_audio_cosim_hash(ctx->apu) : GBRT_HASH64_BASIS;
    h.sub[7] = hash_block(ctx->wram, 32768);
    h.sub[8] = hash_block(ctx->vram, 16384);
    h.sub[9] = hash_block(ctx->oam, 160);
    h.sub[10] = hash_block(ctx->hram, 127);
    h.sub[11] = hash_block(ctx->io, 129);
    // Without cartridge RAM the length is 0 and the sub-hash stays at the basis.
    h.sub[12] = hash_block(ctx->eram, ctx->eram ? ctx->eram_size : 0);
    Hasher clock;
    // The clock has a sub-hash to itself, so a pure timing drift is told apart from differing
    // contents.
    clock.u32(gb_now(ctx));
    h.sub[13] = clock.h;
    if (out) *out = h;
    return combine(h.sub, GB_COSIM_SUBHASH_COUNT);
}

uint64_t gb_cosim_subhash_by_index(const GBCosimStateHash* hash, int index) {
    if (!hash || index < 0 || index >= GB_COSIM_SUBHASH_COUNT) return 0;
    return hash->sub[index];
}

const char* gb_cosim_subhash_name(int index) {
    return index >= 0 && index < GB_COSIM_SUBHASH_COUNT ? kSubhashNames[index] : "?";
}

// Both sides must be sampled at the same instruction, because the PC is part of this hash. Its
// register order also differs from hash_cpu, so the two "cpu" values cannot be compared with each
// other.
uint64_t gb_cosim_neutral_hash(const GBContext* ctx, GBNeutralHash* out) {
    const bool colour = ctx->config.model == 1;
    GBNeutralHash h;
    Hasher cpu;
    for (uint8_t r : {ctx->a, packed_f(ctx), ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l}) cpu.u8(r);
    cpu.u16(ctx->sp);
    cpu.u16(ctx->pc);
    // Reduced to 0 or 1, so that a reference may store any nonzero value for "enabled".
    cpu.u8(ctx->ime ? 1 : 0);
    h.sub[0] = cpu.h;
    // Other models compare only the first 8192 bytes of work and video RAM; whatever the larger
    // arrays hold beyond that is ignored.
    h.sub[1] = hash_block(ctx->wram, colour ? 32768 : 8192);
    h.sub[2] = hash_block(ctx->vram, colour ? 16384 : 8192);
    h.sub[3] = hash_block(ctx->oam, 160);
    h.sub[4] = hash_block(ctx->hram, 127);
    h.sub[5] = hash_block(ctx->eram, ctx->eram ? ctx->eram_size : 0);
    if (out) *out = h;
    return combine(h.sub, GB_NEUTRAL_SUBHASH_COUNT);
}

// Points into the caller's record and is valid only as long as that is. Null marks a bad index,
// which a plain 0 could not, being a possible hash value.
const uint64_t* gb_neutral_subhash_by_index(const GBNeutralHash* hash, int index) {
    if (!hash || index < 0 || index >= GB_NEUTRAL_SUBHASH_COUNT) return nullptr;
    return &hash->sub[index];
}

const char* gb_neutral_subhash_name(int index) {
    return index >= 0 && index < GB_NEUTRAL_SUBHASH_COUNT ? kNeutralNames[index] : "?";
}

}  // extern "C"
