// The memory bus of the Game Boy Color. gb_read8 and gb_write8 (bus.h)
// answer work RAM and HRAM inline; the rest comes here, where the address map
// is decoded by its top four bits (one jump table) and ROM is served first.
#include "runtime/bus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/apu.h"
#include "runtime/clock.h"
#include "runtime/ir.h"
#include "runtime/mbc.h"
#include "runtime/ppu.h"
#include "runtime/sgb.h"
#include "runtime/trace.h"
#include "runtime/wide_view.h"

namespace {

inline bool cgb_only(const GBContext* ctx) { return ctx->config.model == 1 && !ctx->config.cgb_compatibility_mode; }
inline bool cgb_type(const GBContext* ctx) { return ctx->config.model == 1; }

inline uint8_t lcd_mode(const GBContext* ctx) { return ctx->io[0x41] & 3; }

// A CPU access lands at the end of its machine cycle but sees the picture
// unit as it was at the cycle's start: a change made within the last machine
// cycle is not seen yet.
inline bool changed_this_access_cycle(const GBContext* ctx, uint32_t changed_cycle) {
    return gb_now(ctx) - changed_cycle < (ctx->cgb_double_speed ? 2u : 4u);
}

// The mode a CPU access to VRAM or OAM is locked by: the one at the start of
// its machine cycle, as a STAT read sees it.
inline uint8_t access_mode(const GBContext* ctx) {
    const GBPpu* p = ctx->ppu;
    const uint8_t mode =
        p && changed_this_access_cycle(ctx, p->stat_changed_cycle) ? (p->stat_prev & 3) : lcd_mode(ctx);
    if (p && !cgb_type(ctx)) {
        if (mode == 0 && gb_ppu_oam_locked_ahead(p, gb_now(ctx))) return 2;
        // VRAM locks as the scan ends, a machine cycle before STAT shows
        // mode 3 (not in the first line after the LCD is switched on).
        if (mode == 2 && p->mode == GB_PPU_MODE_DRAW && !p->lcd_on_first_line) return 3;
    }
    return mode;
}

inline uint8_t override_read(GBContext* ctx, uint16_t addr, uint8_t v) {
    return ctx->hooks.read_override ? ctx->hooks.read_override(ctx, addr, v) : v;
}

inline bool irq_due(const GBContext* ctx) { return ctx->ime && (ctx->io[0x0F] & ctx->io[0x80] & 0x1F); }

void catch_up(GBContext* ctx, bool draw);
// A read sees the unit caught up; the pixels of a line in progress wait for
// the next ordinary catch-up.
inline void catch_up_to_look(GBContext* ctx) { catch_up(ctx, false); }

inline uint8_t* wram_d(GBContext* ctx, uint16_t addr) {
    return ctx->wram + (size_t)(ctx->wram_bank & 7) * 0x1000 + (addr - 0xD000);
}

// The WRAM extension's 0xA000 window; null when it does not cover addr.
inline uint8_t* ext_cart(GBContext* ctx, uint16_t addr) {
    if (!ctx->wram_ext || ctx->wram_bank != ctx->wram_ext_bank) return nullptr;
    const uint32_t i = addr - 0xA000u;
    if (i >= ctx->wram_ext_cart_len) return nullptr;
    const uint64_t o = (uint64_t)ctx->wram_ext_cart_offset + i;
    return o < ctx->wram_ext_size ? ctx->wram_ext + o : nullptr;
}

// The extension's echo windows at 0xE000; null when neither covers addr.
inline uint8_t* ext_echo(GBContext* ctx, uint16_t addr) {
    if (!ctx->wram_ext) return nullptr;
    const uint32_t i = addr - 0xE000u;
    uint64_t o;
    if (ctx->wram_bank == ctx->wram_ext_bank && i < ctx->wram_ext_echo_len)
        o = i;
    else if (ctx->wram_ext_bank2 && ctx->wram_bank == ctx->wram_ext_bank2 && i < ctx->wram_ext_bank2_len)
        o = (uint64_t)ctx->wram_ext_bank2_offset + i;
    else
        return nullptr;
    return o < ctx->wram_ext_size ? ctx->wram_ext + o : nullptr;
}

// What the OAM DMA engine reads: a direct path to the memories, no hooks.
uint8_t dma_source_byte(GBContext* ctx, uint16_t a) {
    switch (a >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        return (ctx->rom && a < ctx->rom_size) ? ctx->rom[a] : 0xFF;
    case 0x4: case 0x5: case 0x6: case 0x7:
        return gb_mbc_read_romx(ctx, a);
    case 0x8: case 0x9:
        return ctx->vram[a - 0x8000];
    case 0xA: case 0xB:
        return gb_mbc_dma_ram_byte(ctx, a);
    case 0xC:
        return ctx->wram[a - 0xC000];
    case 0xD:
        return *wram_d(ctx, a);
    default:
        // Sources from 0xE000 reach WRAM through its echo.
        return dma_source_byte(ctx, (uint16_t)(a - 0x2000));
    }
}

// OAM bytes [first, first + n) from the transfer's source page; sources in
// work RAM and its echo are copied whole.
void dma_copy_run(GBContext* ctx, uint32_t first, uint32_t n) {
    uint32_t page = ctx->dma.source_high;
    if (page >= 0xE0) page -= 0x20;
    if (page >= 0xC0 && page <= 0xDF) {
        const uint16_t a = (uint16_t)(page << 8 | first);
        std::memcpy(ctx->oam + first, a < 0xD000 ? ctx->wram + (a - 0xC000) : wram_d(ctx, a), n);
        return;
    }
    for (uint32_t i = first; i < first + n; ++i)
        ctx->oam[i] = dma_source_byte(ctx, (uint16_t)(ctx->dma.source_high << 8 | i));
}

inline bool ppu_trace_on(const GBContext* ctx) {
    return ctx->ppu_trace_file && gbrt_ppu_trace_enabled_for_frame(ctx, ctx->frame_count + 1);
}

// One count of TIMA outside the tick walk (the DIV-write and TAC-change
// glitches): an overflow here reloads at once.
// A count outside the clock's own edges (DIV and TAC writes). An overflow
// takes the same one-M-cycle path to the reload as a counted edge.
void timer_glitch_count(GBContext* ctx) {
    if (ctx->io[0x05] == 0xFF) {
        ctx->io[0x05] = 0;
        ctx->tima_reload_pending = 4;
        gb_clock_invalidate(ctx);
    } else {
        ctx->io[0x05]++;
    }
}

// TIMA written while it waits at 0 for the reload: the reload and its
// interrupt are cancelled. Written in the reload cycle itself: TMA wins.
void write_tima(GBContext* ctx, uint8_t v) {
    const uint8_t pending = ctx->tima_reload_pending;
    if (pending == GB_TIMA_RELOAD_CYCLE) return;
    if (pending) ctx->tima_reload_pending = 0;
    ctx->io[0x05] = v;
}

// TMA written in the reload cycle is what TIMA takes.
void write_tma(GBContext* ctx, uint8_t v) {
    ctx->io[0x06] = v;
    if (ctx->tima_reload_pending == GB_TIMA_RELOAD_CYCLE) ctx->io[0x05] = v;
}

inline bool timer_line(uint16_t div, uint8_t tac) { return (tac & 4) && (div & gb_timer_source_mask(tac)); }

uint8_t read_joypad(GBContext* ctx) {
    const uint8_t p1 = ctx->io[0x00];
    uint8_t v = p1 | 0xCF;
    if (!(p1 & 0x10)) v &= ctx->joypad[0];
    if (!(p1 & 0x20)) v &= ctx->joypad[1];
    return gb_sgb_modify_joyp_read(ctx, v, p1 & 0x30);
}

uint8_t hdma5_value(const GBContext* ctx) {
    const GBHdmaState& h = ctx->hdma;
    if (h.active) return (uint8_t)((h.blocks_remaining - 1) & 0x7F);
    if (h.blocks_remaining == 0 && !h.hblank_mode) return 0xFF;
    return (uint8_t)((h.hblank_mode ? 0x00 : 0x80) | ((h.blocks_remaining - 1) & 0x7F));
}

uint8_t read_ppu_reg(GBContext* ctx, uint16_t addr) {
    catch_up_to_look(ctx);
    GBPpu* ppu = ctx->ppu;
    if (!ppu) return ctx->io[addr - 0xFF00];
    // A read in the same instruction as an LY or STAT change still sees the
    // old value for one machine cycle.
    if (addr == 0xFF44 && changed_this_access_cycle(ctx, ppu->ly_changed_cycle)) return ppu->ly_prev;
    if (addr == 0xFF41 && changed_this_access_cycle(ctx, ppu->stat_changed_cycle)) return ppu->stat_prev | 0x80;
    return ppu_read_register(ppu, addr);
}

uint8_t read_io(GBContext* ctx, uint16_t addr) {
    const uint8_t r = (uint8_t)addr;
    uint8_t* io = ctx->io;
    if (r >= 0x10 && r <= 0x3F) return (uint8_t)gb_audio_read(ctx, addr);
    if (r >= 0x40 && r <= 0x4B) return read_ppu_reg(ctx, addr);
    switch (r) {
    case 0x00: return read_joypad(ctx);
    case 0x01: case 0x06: return io[r];
    case 0x05:
        gb_clock_settle(ctx);
        return io[0x05];
    // The clock-speed bit (1) is there in CGB mode only.
    case 0x02: return io[2] | (cgb_only(ctx) ? 0x7C : 0x7E);
    case 0x04:
        gb_clock_settle(ctx);
        return (uint8_t)(ctx->div_counter >> 8);
    case 0x07: return io[7] | 0xF8;
    case 0x0F: return io[0x0F] | 0xE0;
    case 0x4D:
        if (!cgb_only(ctx)) return 0xFF;
        return (uint8_t)((ctx->cgb_double_speed ? 0xFE : 0x7E) | (io[0x4D] & 1));
    // The colour machine has VBK in both modes; only CGB mode switches banks.
    case 0x4F: return cgb_type(ctx) ? (uint8_t)(ctx->vram_bank | 0xFE) : 0xFF;
    case 0x51: case 0x52: case 0x53: case 0x54: return cgb_only(ctx) ? io[r] : 0xFF;
    case 0x55: return cgb_only(ctx) ? hdma5_value(ctx) : 0xFF;
    case 0x56:
        if (!cgb_only(ctx)) return 0xFF;
        return ctx->ir ? gb_ir_read_rp(ctx->ir) : 0x3E;
    case 0x68: case 0x69: case 0x6A: case 0x6B:
        if (!cgb_type(ctx)) return 0xFF;
        // A monochrome cartridge sees the indexes but not the palette data.
        if ((r & 1) && !cgb_only(ctx)) return 0xFF;
        catch_up_to_look(ctx);
        return ctx->ppu ? ppu_read_register(ctx->ppu, addr) : 0xFF;
    case 0x6C:
        if (!cgb_only(ctx)) return 0xFF;
        return ctx->ppu ? (uint8_t)(ctx->ppu->opri | 0xFE) : 0xFF;
    case 0x70: return cgb_only(ctx) ? io[0x70] : 0xFF;
    case 0x72: case 0x73: return cgb_type(ctx) ? io[r] : 0xFF;
    case 0x74: return cgb_only(ctx) ? io[0x74] : 0xFF;
    case 0x75: return cgb_type(ctx) ? (uint8_t)(io[0x75] | 0x8F) : 0xFF;
    case 0x76:
        if (!cgb_type(ctx) || !ctx->apu) return 0xFF;
        gb_clock_sync_audio(ctx);
        return gb_audio_read_pcm12(ctx->apu);
    case 0x77:
        if (!cgb_type(ctx) || !ctx->apu) return 0xFF;
        gb_clock_sync_audio(ctx);
        return gb_audio_read_pcm34(ctx->apu);
    default: return 0xFF;
    }
}

void write_sc(GBContext* ctx, uint8_t v) {
    GBSerialTransfer& st = ctx->serial_transfer;
    ctx->io[2] = cgb_type(ctx) ? (uint8_t)(v | 0x7C) : (uint8_t)(v | 0x7E);
    st.active = 0;
    st.fast_clock = 0;
    st.cycles_remaining = 0;
    st.deferred = 0;
    st.slave_armed = 0;
    if (!(v & 0x80) || ctx->config.serial_enabled != 1) return;
    gbrt_log_serial_byte(ctx->io[1]);
    if (v & 0x01) {
        st.active = 1;
        st.fast_clock = cgb_only(ctx) && (v & 0x02) ? 1 : 0;
        st.cycles_remaining = gb_serial_cycles_to_finish(ctx->div_counter, st.fast_clock, 8);
    } else {
        st.slave_armed = 1;
        st.slave_outgoing = ctx->io[1];
    }
}

void write_div(GBContext* ctx) { gb_divider_reset(ctx); }

}  // namespace

extern "C" void gb_divider_reset(GBContext* ctx) {
    gb_clock_settle(ctx);
    gb_clock_sync_audio(ctx);
    const uint16_t old = ctx->div_counter;
    ctx->div_counter = 0;
    ctx->io[0x04] = 0;
    if (ctx->apu) gb_audio_div_reset(ctx->apu, old, ctx->cgb_double_speed);
    gb_serial_divider_reset(ctx, old);
    // The timer counts on a falling edge of its divider bit, and resetting
    // the divider drops that bit.
    if (timer_line(old, ctx->io[0x07])) timer_glitch_count(ctx);
    gb_clock_invalidate(ctx);
}

namespace {

void write_tac(GBContext* ctx, uint8_t v) {
    // The timer input is (enable AND selected divider bit); a TAC write that
    // takes that line from 1 to 0 is a falling edge and counts once. The
    // write lands at the start of its machine cycle, before the divider
    // steps: the tick has already walked that step under the old TAC, so a
    // bit that fell in it is taken again under the new one.
    const uint8_t old = ctx->io[0x07];
    const uint16_t now = ctx->div_counter;
    const uint16_t before = (uint16_t)(now - 4);
    int counts = 0;
    if (timer_line(before, old) && !timer_line(before, v)) ++counts;
    if (timer_line(before, v) && !timer_line(now, v)) ++counts;
    if (timer_line(before, old) && !timer_line(now, old)) --counts;
    ctx->io[0x07] = v;
    if (counts > 0) timer_glitch_count(ctx);
    // The step counted under the old TAC was no edge under the new one; a
    // count that overflowed is left as it is.
    if (counts < 0 && ctx->io[0x05] != 0) ctx->io[0x05]--;
}

void write_dma(GBContext* ctx, uint8_t v) {
    gbrt_ppu_catch_up(ctx);
    if (ctx->ppu) ctx->ppu->dma = v;
    ctx->io[0x46] = v;
    GBDmaState& d = ctx->dma;
    // A transfer started while one runs: the bus stays held through the new
    // one's start-up delay. What the old one would still copy then is not
    // copied; the new one rewrites every byte anyway.
    const bool running = d.active || d.pending;
    d.pending = 1;
    d.active = running ? 1 : 0;
    d.source_high = v;
    d.progress = 0;
    d.start_delay = 8;
    d.cycles_remaining = 640;
    if (ppu_trace_on(ctx)) {
        std::fprintf(ctx->ppu_trace_file, "[DMA-START] frame=%llu cyc=%u pc=%04X bank=%u ly=%u mode=%u src=%02X00\n",
                     (unsigned long long)(ctx->frame_count + 1), gb_now(ctx), ctx->pc, ctx->rom_bank,
                     ctx->ppu ? ctx->ppu->ly : 0, ctx->ppu ? ctx->ppu->mode : 0, v);
    }
    if (!gb_ws_sidecar_dma_match(ctx, v)) {
        for (int i = 0; i < 40; ++i)
            ctx->wide.oam_x16[i] = dma_source_byte(ctx, (uint16_t)((v << 8) | (i * 4 + 1)));
    }
}

// What an OAM DMA transfer holds. While it runs the CPU still reaches HRAM,
// the IO registers and whichever bus the transfer does not use; a read on
// the transfer's bus returns the byte being moved, a write there is lost,
// and OAM itself answers 0xFF.
inline uint8_t dma_current_byte(GBContext* ctx) {
    const GBDmaState& d = ctx->dma;
    if (d.progress > 0 && d.progress <= 160) return ctx->oam[d.progress - 1];
    return dma_source_byte(ctx, (uint16_t)(d.source_high << 8));
}

enum AccessAtDma { kAccessFree, kAccessDmaByte, kAccessBlocked };

inline AccessAtDma access_during_dma(const GBContext* ctx, uint16_t addr) {
    if (addr >= 0xFF00) return kAccessFree;
    if (addr >= 0xFE00) return kAccessBlocked;
    return gb_dma_bus_of(addr) == gb_dma_source_bus(ctx) ? kAccessDmaByte : kAccessFree;
}

void write_hdma5(GBContext* ctx, uint8_t v) {
    gbrt_ppu_catch_up(ctx);
    if (!cgb_only(ctx)) return;
    GBHdmaState& h = ctx->hdma;
    if (h.hblank_mode && !(v & 0x80)) {
        h.active = 0;
        h.hblank_mode = 0;
        gb_hdma_refresh_registers(ctx);
        return;
    }
    h.blocks_remaining = (uint8_t)((v & 0x7F) + 1);
    h.source = (uint16_t)(ctx->io[0x51] << 8 | (ctx->io[0x52] & 0xF0));
    h.dest = (uint16_t)(0x8000 | (ctx->io[0x53] & 0x1F) << 8 | (ctx->io[0x54] & 0xF0));
    h.hblank_mode = (v & 0x80) ? 1 : 0;
    if (h.hblank_mode) {
        h.active = 0;
    } else {
        // General-purpose DMA: the whole transfer at once.
        h.active = 1;
        while (h.active && h.blocks_remaining) gb_hdma_copy_block(ctx);
        h.active = 0;
    }
    gb_hdma_refresh_registers(ctx);
}

void write_io(GBContext* ctx, uint16_t addr, uint8_t v) {
    // Timer inputs, LCD transitions and the sound unit's power-on look at
    // the divider and the frame count.
    gb_clock_settle(ctx);
    const uint8_t r = (uint8_t)addr;
    uint8_t* io = ctx->io;
    if (r >= 0x10 && r <= 0x3F) {
        gb_audio_write(ctx, addr, v);
        return;
    }
    if (r >= 0x40 && r <= 0x4B && r != 0x46) {
        gbrt_ppu_catch_up(ctx);
        if (ctx->ppu) ppu_write_register(ctx->ppu, ctx, addr, v);
        // A STAT request the write raised (LCD on, STAT or LYC) is taken
        // before the next instruction.
        if (irq_due(ctx)) gb_yield_request(ctx);
        return;
    }
    switch (r) {
    case 0x00:
        io[0] = (uint8_t)((io[0] & 0x0F) | (v & 0x30) | 0xC0);
        gb_sgb_on_joyp_write(ctx, v);
        return;
    case 0x02: write_sc(ctx, v); return;
    case 0x04: write_div(ctx); return;
    case 0x05: write_tima(ctx, v); return;
    case 0x06: write_tma(ctx, v); return;
    case 0x07: write_tac(ctx, v); return;
    case 0x0F:
        io[0x0F] = v;
        if (irq_due(ctx)) gb_yield_request(ctx);
        return;
    case 0x46: write_dma(ctx, v); return;
    case 0x4D:
        if (cgb_only(ctx)) io[0x4D] = v & 1;
        return;
    case 0x4F:
        if (cgb_only(ctx)) {
            ctx->vram_bank = v & 1;
            io[0x4F] = v | 0xFE;
        }
        return;
    case 0x50:
        if (v & 1) ctx->boot_rom_active = 0;
        io[0x50] = v | 0xFE;
        return;
    case 0x51:
        if (cgb_only(ctx)) {
            io[0x51] = v;
            ctx->hdma.source = (uint16_t)((ctx->hdma.source & 0x00FF) | v << 8);
        }
        return;
    case 0x52:
        if (cgb_only(ctx)) {
            io[0x52] = v & 0xF0;
            ctx->hdma.source = (uint16_t)((ctx->hdma.source & 0xFF00) | (v & 0xF0));
        }
        return;
    case 0x53:
        if (cgb_only(ctx)) {
            io[0x53] = v & 0x1F;
            ctx->hdma.dest = (uint16_t)(0x8000 | (v & 0x1F) << 8 | (ctx->hdma.dest & 0xF0));
        }
        return;
    case 0x54:
        if (cgb_only(ctx)) {
            io[0x54] = v & 0xF0;
            ctx->hdma.dest = (uint16_t)(0x8000 | (ctx->hdma.dest & 0x1F00) | (v & 0xF0));
        }
        return;
    case 0x55: write_hdma5(ctx, v); return;
    case 0x56:
        if (cgb_only(ctx)) {
            io[0x56] = v | 0x3E;
            if (ctx->ir) gb_ir_write_rp(ctx->ir, v);
        }
        return;
    case 0x68: case 0x69: case 0x6A: case 0x6B:
        gbrt_ppu_catch_up(ctx);
        if (ctx->ppu) ppu_write_register(ctx->ppu, ctx, addr, v);
        return;
    case 0x6C:
        if (cgb_only(ctx) && ctx->ppu) {
            ctx->ppu->opri = v & 1;
            io[0x6C] = (uint8_t)(ctx->ppu->opri | 0xFE);
        }
        return;
    case 0x70:
        if (cgb_only(ctx)) {
            uint8_t bank = v & 7;
            if (bank == 0) bank = 1;
            ctx->wram_bank = bank;
            io[0x70] = bank | 0xF8;
        }
        return;
    case 0x72: case 0x73:
        if (cgb_type(ctx)) io[r] = v;
        return;
    case 0x74:
        if (cgb_only(ctx)) io[0x74] = v;
        return;
    case 0x75:
        if (cgb_type(ctx)) io[0x75] = v & 0x70;
        return;
    case 0x76: case 0x77: return;
    default: io[r] = v; return;
    }
}

// `draw` false: a read's catch-up (ppu_tick_to_look).
void catch_up(GBContext* ctx, bool draw) {
    // The picture unit reads the bytes a transfer the clock holds back has
    // copied by now.
    if (ctx->clock.counts_held & GB_CLOCK_DMA_HELD) gb_clock_settle(ctx);
    const uint32_t diff = gb_now(ctx) - ctx->last_sync_cycles;
    if (!diff) {
        // A read earlier in this instruction may have left pixels to draw.
        if (draw && ctx->ppu && ctx->ppu->mode == GB_PPU_MODE_DRAW) ppu_tick(ctx->ppu, ctx, 0);
        return;
    }
    ctx->last_sync_cycles = gb_now(ctx);
    if (ctx->ppu) {
        if (draw)
            ppu_tick(ctx->ppu, ctx, (int)diff);
        else
            ppu_tick_to_look(ctx->ppu, ctx, (int)diff);
    }
    if (ctx->serial_cycles_remaining > 0) {
        ctx->serial_cycles_remaining -= (int32_t)diff;
        if (ctx->serial_cycles_remaining <= 0) {
            ctx->serial_cycles_remaining = -1;
            ctx->io[0x01] = 0xFF;
            ctx->io[0x02] &= 0x7F;
        }
    }
    if (irq_due(ctx)) {
        gb_yield_request(ctx);
        gb_clock_invalidate(ctx);
    }
}

}  // namespace

extern "C" {

void gbrt_ppu_catch_up(GBContext* ctx) { catch_up(ctx, true); }
void gbrt_ppu_catch_up_to_look(GBContext* ctx) { catch_up(ctx, false); }

}  // extern "C"

namespace {

// The whole decode, hooks included. gb_read8_slow answers ROM itself and
// hands everything else here, so that its own body stays free of calls.
__attribute__((noinline)) uint8_t read_slow(GBContext* ctx, uint16_t addr) {
    // A transfer the clock holds back is run up to now: the byte it moves
    // and what it has copied are seen as the ticks left them.
    if (ctx->clock.counts_held & GB_CLOCK_DMA_HELD) gb_clock_settle(ctx);
    if (ctx->hooks.read_tap) ctx->hooks.read_tap(ctx, addr);
    if (ctx->dma.active) {
        const AccessAtDma access = access_during_dma(ctx, addr);
        if (access == kAccessBlocked) return 0xFF;
        if (access == kAccessDmaByte) return dma_current_byte(ctx);
    }
    switch (addr >> 12) {
    case 0x0:
        if (ctx->boot_rom_active && ctx->boot_rom) {
            if (addr < 0x100) return ctx->boot_rom[addr];
            if (addr >= 0x200 && addr < ctx->boot_rom_size) return ctx->boot_rom[addr];
        }
        [[fallthrough]];
    case 0x1: case 0x2: case 0x3:
        return gb_mbc_read_rom0(ctx, addr);
    case 0x4: case 0x5: case 0x6: case 0x7:
        return override_read(ctx, addr, gb_mbc_read_romx(ctx, addr));
    case 0x8: case 0x9:
        catch_up_to_look(ctx);
        if (access_mode(ctx) == 3) return 0xFF;
        return ctx->vram[(size_t)(ctx->vram_bank & 1) * 0x2000 + (addr - 0x8000)];
    case 0xA: case 0xB: {
        if (const uint8_t* p = ext_cart(ctx, addr)) return override_read(ctx, addr, *p);
        bool overridable;
        const uint8_t v = gb_mbc_read_ram(ctx, addr, &overridable);
        return overridable ? override_read(ctx, addr, v) : v;
    }
    case 0xC:
        return override_read(ctx, addr, ctx->wram[addr - 0xC000]);
    case 0xD:
        return override_read(ctx, addr, *wram_d(ctx, addr));
    case 0xE:
        if (const uint8_t* p = ext_echo(ctx, addr)) return override_read(ctx, addr, *p);
        return gb_read8(ctx, (uint16_t)(addr - 0x2000));
    default:
        break;
    }
    if (addr < 0xFE00) {
        if (const uint8_t* p = ext_echo(ctx, addr)) return override_read(ctx, addr, *p);
        return gb_read8(ctx, (uint16_t)(addr - 0x2000));
    }
    if (addr < 0xFEA0) {
        catch_up_to_look(ctx);
        if (access_mode(ctx) >= 2) return 0xFF;
        return ctx->oam[addr - 0xFE00];
    }
    if (addr < 0xFF00) return 0xFF;
    if (addr < 0xFF80) return read_io(ctx, addr);
    if (addr < 0xFFFF) return override_read(ctx, addr, ctx->hram[addr - 0xFF80]);
    return ctx->io[0x80];
}

void write_slow(GBContext* ctx, uint16_t addr, uint8_t value) {
    // Before the write can change what a held-back transfer still copies
    // (a bank switch, its source).
    if (ctx->clock.counts_held & GB_CLOCK_DMA_HELD) gb_clock_settle(ctx);
    if (ctx->dma.active && access_during_dma(ctx, addr) != kAccessFree) return;
    switch (addr >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3: case 0x4: case 0x5: case 0x6: case 0x7:
        gb_mbc_write(ctx, addr, value);
        gb_clock_invalidate(ctx);  // the clock chip may have been halted or started
        return;
    case 0x8: case 0x9: {
        gbrt_ppu_catch_up(ctx);
        const bool blocked = access_mode(ctx) == 3;
        if (!blocked) ctx->vram[(size_t)(ctx->vram_bank & 1) * 0x2000 + (addr - 0x8000)] = value;
        if (ctx->ppu_trace_file) gbrt_log_vram_write(ctx, addr, value, !blocked, blocked ? "mode-blocked" : "cpu");
        return;
    }
    case 0xA: case 0xB:
        if (uint8_t* p = ext_cart(ctx, addr)) {
            *p = value;
            return;
        }
        gb_mbc_write_ram(ctx, addr, value);
        if (ctx->rtc_mode) gb_clock_invalidate(ctx);
        return;
    case 0xC:
        ctx->wram[addr - 0xC000] = value;
        if (ctx->wide.active) gb_ws_wram_write_tap(ctx, addr, value);
        return;
    case 0xD:
        *wram_d(ctx, addr) = value;
        if (ctx->wide.active) gb_ws_wram_write_tap(ctx, addr, value);
        return;
    case 0xE:
        if (uint8_t* p = ext_echo(ctx, addr)) {
            *p = value;
            return;
        }
        gb_write8(ctx, (uint16_t)(addr - 0x2000), value);
        return;
    default:
        break;
    }
    if (addr < 0xFE00) {
        if (uint8_t* p = ext_echo(ctx, addr)) {
            *p = value;
            return;
        }
        gb_write8(ctx, (uint16_t)(addr - 0x2000), value);
        return;
    }
    if (addr < 0xFEA0) {
        gbrt_ppu_catch_up(ctx);
        const bool blocked = access_mode(ctx) >= 2;
        if (!blocked) {
            ctx->oam[addr - 0xFE00] = value;
            if (ctx->wide.oam_sidecar && (addr & 3) == 1) gb_ws_sidecar_direct_oam(ctx, (addr - 0xFE00) / 4, value);
        }
        if (ctx->ppu_trace_file) gbrt_log_oam_write(ctx, addr, value, !blocked, blocked ? "mode-blocked" : "cpu");
        return;
    }
    if (addr < 0xFF00) return;
    if (addr < 0xFF80) {
        write_io(ctx, addr, value);
        gb_clock_invalidate(ctx);
        return;
    }
    if (addr < 0xFFFF) {
        ctx->hram[addr - 0xFF80] = value;
        return;
    }
    ctx->io[0x80] = value;
    if (irq_due(ctx)) gb_yield_request(ctx);
    gb_clock_invalidate(ctx);
}

}  // namespace

extern "C" {

uint8_t gb_read8_slow(GBContext* ctx, uint16_t addr) {
    if (reinterpret_cast<uintptr_t>(ctx->hooks.read_tap) | reinterpret_cast<uintptr_t>(ctx->hooks.read_override) |
        ctx->dma.active)
        [[unlikely]] return read_slow(ctx, addr);
    switch (addr >> 12) {
    case 0x0: case 0x1: case 0x2: case 0x3:
        if (!ctx->boot_rom_active && !ctx->mbc_mode && addr < ctx->rom_size && ctx->rom) return ctx->rom[addr];
        break;
    case 0x4: case 0x5: case 0x6: case 0x7:
        return gb_mbc_read_romx(ctx, addr);
    default:
        break;
    }
    return read_slow(ctx, addr);
}

void gb_write8_slow(GBContext* ctx, uint16_t addr, uint8_t value) { write_slow(ctx, addr, value); }

// One out-of-line definition of each under its own name, for debuggers.
[[gnu::used]] const void* const kOutOfLineAccess[] = {(const void*)&gb_read8, (const void*)&gb_write8};

uint16_t gb_read16(GBContext* ctx, uint16_t addr) {
    const uint8_t lo = gb_read8(ctx, addr);
    return (uint16_t)(lo | gb_read8(ctx, (uint16_t)(addr + 1)) << 8);
}

void gb_write16(GBContext* ctx, uint16_t addr, uint16_t value) {
    gb_write8(ctx, addr, (uint8_t)value);
    gb_write8(ctx, (uint16_t)(addr + 1), (uint8_t)(value >> 8));
}

void gb_dma_tick(GBContext* ctx, uint32_t cycles) {
    GBDmaState& d = ctx->dma;
    if (d.pending) {
        if (cycles < d.start_delay) {
            d.start_delay = (uint8_t)(d.start_delay - cycles);
            return;
        }
        cycles -= d.start_delay;
        d.start_delay = 0;
        d.pending = 0;
        d.active = 1;
        // Translated code running on the transfer's bus hands over to the
        // one-instruction path at its next instruction.
        if (ctx->pc < 0x8000 && gb_dma_holds_code_bus(ctx, ctx->pc)) gb_yield_request(ctx);
    }
    while (cycles && d.active) {
        // Whole machine cycles that each move a byte, taken together.
        if (cycles >= 4 && (d.cycles_remaining & 3) == 0 && d.progress <= 159) {
            uint32_t n = cycles / 4;
            if (n > 160u - d.progress) n = 160u - d.progress;
            if (n > d.cycles_remaining / 4u) n = d.cycles_remaining / 4u;
            if (n) {
                dma_copy_run(ctx, d.progress, n);
                d.progress = (uint8_t)(d.progress + n);
                d.cycles_remaining = (uint16_t)(d.cycles_remaining - 4 * n);
                cycles -= 4 * n;
                if (d.progress > 159 || d.cycles_remaining == 0) d.active = 0;
                continue;
            }
        }
        const uint32_t step = cycles < 4 ? cycles : 4;
        cycles -= step;
        d.cycles_remaining = (uint16_t)(d.cycles_remaining > step ? d.cycles_remaining - step : 0);
        if (d.progress <= 159 && (d.cycles_remaining & 3) == 0) {
            ctx->oam[d.progress] = dma_source_byte(ctx, (uint16_t)(d.source_high << 8 | d.progress));
            ++d.progress;
        }
        if (d.progress > 159 || d.cycles_remaining == 0) d.active = 0;
    }
}

uint8_t gb_direct_read_dma_source(GBContext* ctx, uint16_t addr) {
    switch (addr >> 12) {
    case 0x4: case 0x5: case 0x6: case 0x7:
        return gb_mbc_read_romx(ctx, addr);
    case 0xA: case 0xB:
        return ctx->ram_enabled ? gb_mbc_dma_ram_byte(ctx, addr) : 0xFF;
    case 0xC:
        return ctx->wram[addr - 0xC000];
    case 0xD:
        return *wram_d(ctx, addr);
    default:
        return 0xFF;
    }
}

void gb_hdma_copy_block(GBContext* ctx) {
    GBHdmaState& h = ctx->hdma;
    if (!h.blocks_remaining) return;
    uint8_t* bank = ctx->vram + (size_t)(ctx->vram_bank & 1) * 0x2000;
    for (uint16_t i = 0; i < 16; ++i) {
        const uint16_t dst = (uint16_t)(h.dest + i);
        if (dst < 0x8000 || dst > 0x9FFF) continue;
        const uint16_t src = (uint16_t)(h.source + i);
        const uint8_t b = src < 0x4000 ? ((ctx->rom && src < ctx->rom_size) ? ctx->rom[src] : 0xFF)
                                       : gb_direct_read_dma_source(ctx, src);
        bank[dst - 0x8000] = b;
    }
    h.source = (uint16_t)(h.source + 16);
    const uint32_t next_dest = (uint32_t)h.dest + 16;
    h.dest = (uint16_t)next_dest;
    --h.blocks_remaining;
    if (next_dest > 0x9FFF || h.blocks_remaining == 0) {
        h.hblank_mode = 0;
        h.blocks_remaining = 0;
        h.active = 0;
    } else if (h.hblank_mode) {
        h.active = 0;
    }
    gb_hdma_refresh_registers(ctx);
}

void gb_hdma_refresh_registers(GBContext* ctx) {
    const GBHdmaState& h = ctx->hdma;
    ctx->io[0x51] = (uint8_t)(h.source >> 8);
    ctx->io[0x52] = (uint8_t)(h.source & 0xF0);
    ctx->io[0x53] = (uint8_t)((h.dest >> 8) & 0x1F);
    ctx->io[0x54] = (uint8_t)(h.dest & 0xF0);
    ctx->io[0x55] = cgb_only(ctx) ? hdma5_value(ctx) : 0xFF;
}

void gbrt_hdma_hblank(GBContext* ctx) {
    if (!cgb_only(ctx)) return;
    GBHdmaState& h = ctx->hdma;
    if (!h.hblank_mode || h.active || ctx->halted || ctx->stop_mode_active) return;
    h.active = 1;
    gb_hdma_copy_block(ctx);
    gb_yield_request(ctx);
}

int gbrt_match_hram_bytes(GBContext* ctx, uint16_t addr, const uint8_t* pattern, int length) {
    if (addr < 0xFF80 || length <= 0 || (uint32_t)addr + (uint32_t)length - 1 > 0xFFFE) return 0;
    for (int i = 0; i < length; ++i)
        if (gb_read8(ctx, (uint16_t)(addr + i)) != pattern[i]) return 0;
    return 1;
}

// The OAM-DMA routine's tail as translated code runs it: the same ticks and
// the same test for the end of the slice after every instruction, so both
// engines leave a slice at the same instruction. Only the fetches and the
// decoding are saved.
int gbrt_try_execute_hram_stub(GBContext* ctx, uint16_t addr) {
    static const uint8_t kFull[] = {0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    static const uint8_t kDelay[] = {0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    static const uint8_t kLoop[] = {0x3D, 0x20, 0xFD, 0xC9};
    uint16_t loop;  // address of DEC A
    if (gbrt_match_hram_bytes(ctx, addr, kFull, sizeof kFull)) {
        ctx->pc = (uint16_t)(addr + 2);
        gb_tick(ctx, 12);
        gb_write8(ctx, 0xFF46, ctx->a);
        if (ctx->stopped) return 1;
        loop = (uint16_t)(addr + 4);
    } else if (gbrt_match_hram_bytes(ctx, addr, kDelay, sizeof kDelay)) {
        loop = (uint16_t)(addr + 2);
    } else if (gbrt_match_hram_bytes(ctx, addr, kLoop, sizeof kLoop)) {
        loop = addr;
    } else {
        return 0;
    }
    if (loop != addr) {
        // LD A,$28
        ctx->a = 0x28;
        ctx->pc = loop;
        gb_tick(ctx, 8);
        if (ctx->stopped) return 1;
    }
    for (;;) {
        // DEC A
        ctx->a = gb_dec8(ctx, ctx->a);
        ctx->pc = (uint16_t)(loop + 1);
        gb_tick(ctx, 4);
        if (ctx->stopped) return 1;
        // JR NZ,-3
        if (ctx->f_z) break;
        ctx->pc = loop;
        gb_tick(ctx, 12);
        if (ctx->stopped) return 1;
    }
    ctx->pc = (uint16_t)(loop + 3);
    gb_tick(ctx, 8);
    if (ctx->stopped) return 1;
    // RET
    gb_ret_timed(ctx, 16);
    return 1;
}

}  // extern "C"
