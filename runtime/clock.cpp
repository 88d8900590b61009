// Time, interrupts and the run loop.
//
// gb_tick runs after almost every translated instruction, so the picture
// unit is not advanced on every call: it is caught up only when its current
// mode can have ended, when a 256-dot boundary passes, or when an enabled
// interrupt waits; every bus access whose result depends on the LCD mode
// catches it up itself.
//
// Most ticks change nothing but the counters. After each full ("slow") tick
// the clock works out how many raw cycles may pass before anything else can
// happen: the next falling edge of the timer's divider bit, the next frame-
// sequencer step, the end of the picture unit's mode, the next 256-dot
// boundary, the next audio sample, the end of the cycle budget and the clock
// chip's next second. TIMA counts that do not overflow and the serial port's
// countdown to the end of a transfer are no event: like the divider they
// follow from the cycle count, and are written out whenever the divider is.
// A tick shorter than that only adds cycles; the audio
// unit's timers are then run in one go when the next sample falls due or
// anyone looks at the unit, which gives the same state and the same samples
// because no sample, sequencer step or register write lies in between.
#include "runtime/clock.h"

#include <bit>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/apu.h"
#include "runtime/apu_shadow.h"
#include "runtime/bus.h"
#include "runtime/dispatch.h"
#include "runtime/interp.h"
#include "runtime/mbc.h"
#include "runtime/ppu.h"
#include "runtime/state.h"
#include "runtime/trace.h"

namespace {

constexpr uint32_t kFrameDots = 70224;
constexpr uint32_t kLcdOnFrameLimit = 140000;

// When a run slice has no budget at all, translated code would only return
// at a frame end or an interrupt; with the LCD off and IME clear neither
// comes. The run loop then installs a budget of its own that ends the slice
// at the first point the loop could return (one frame's worth of dots), and
// re-arms it in small steps while the loop decides to keep running.
constexpr uint32_t kGuardFirst = kFrameDots + 1;
constexpr uint32_t kGuardStep = 4096;

}  // namespace

namespace {

// The quick tick's record lives in the context (ctx->clock). Bus writes
// that can move an event clear its room; the end of every run slice writes
// out what it held back and lets it go, so whatever the host changes between
// slices is taken afresh by the next full tick.
using Rec = GBClockRecord;

// Which context holds audio dots back for a unit, for the calls that see only
// the unit (samples, its state, its hash). One per thread: handing it on
// writes out the previous holder's dots. Cleared when either goes away.
struct AudioHolder {
    const GBApu* apu;
    GBContext* ctx;
};
thread_local AudioHolder s_holder{};

constexpr uint32_t kNever = 0xFFFFFFFFu;
// Dots of room when nothing counted in dots bounds it.
constexpr uint32_t kFarDots = 0xFFFFFFFFu >> 1;

inline uint16_t ime_word(const GBContext* ctx) {
    uint16_t w;
    std::memcpy(&w, &ctx->ime, sizeof w);
    return w;
}
static_assert(offsetof(GBContext, ime_pending) == offsetof(GBContext, ime) + 1, "IME bytes are read as one word");

// The instruction limit and tracing are looked at when the room is rebuilt
// (either leaves no room), so switching one on takes effect at the next
// full tick, as after any run-loop entry.
inline bool fast_valid(const GBContext* ctx) {
    const Rec& f = ctx->clock;
    return f.held && ime_word(ctx) == f.ime_word;
}

// The divider now: quiet ticks only add to the cycle count. Ticks are whole
// M-cycles, so in double speed the raw count is exactly twice the dots.
inline uint16_t divider_now(const GBContext* ctx, const Rec& f) {
    return (uint16_t)(f.div + ((gb_now(ctx) - f.settled) << f.shift));
}

inline bool irq_pending(const GBContext* ctx) { return (ctx->io[0x0F] & ctx->io[0x80] & 0x1F) != 0; }
inline bool irq_due(const GBContext* ctx) { return ctx->ime && irq_pending(ctx); }

inline bool lcd_on(const GBContext* ctx) { return ctx->ppu ? (ctx->ppu->lcdc & 0x80) : (ctx->io[0x40] & 0x80); }

// Dots the picture unit's current mode lasts.
inline uint32_t mode_length(const GBPpu* p, const GBContext* ctx) {
    switch (p->mode) {
    case 2: return gb_ppu_scan_dots(p, ctx->config.model == 1);
    case 3: return gb_ppu_draw_dots(p);
    case 0: {
        const uint32_t event = gb_ppu_hblank_event_dots(p, ctx->config.model == 1);
        return event && p->mode_cycles < event ? event : gb_ppu_hblank_dots(p, ctx->config.model == 1);
    }
    default: return (p->ly == 153 && !p->ly_wrapped) ? GB_PPU_LINE_153_LY_DOTS : 456;
    }
}

// The instruction the HALT bug repeats runs on the interpreter: a fallback
// of the dispatcher, like the one-instruction path's.
void note_halt_bug_fallback(GBContext* ctx) {
    const uint16_t pc = ctx->pc;
    gbrt_note_dispatch_fallback(ctx, pc < 0x4000 ? 0 : (uint8_t)gb_mbc_effective_rom_bank(ctx), pc);
}

void count_instruction(GBContext* ctx) {
    if (!ctx->run.instruction_limit) return;
    if (++ctx->run.instruction_count >= ctx->run.instruction_limit) {
        std::printf("Instruction limit reached (%llu)\n", (unsigned long long)ctx->run.instruction_limit);
        std::fflush(stdout);
        if (ctx->run.limit_reached) ctx->run.limit_reached();
        std::exit(0);
    }
}

void frame_hold_step(GBContext* ctx, uint32_t c, uint32_t t) {
    gb_dma_tick(ctx, c);
    ctx->frame_hold_cycles += t;
    const bool limit = ctx->frame_hold_cycles >= ctx->hooks.frame_hold_limit;
    if (ctx->halted || limit || !ctx->hooks.frame_hold || !ctx->hooks.frame_hold(ctx)) {
        ctx->frame_hold_active = 0;
        ctx->frame_hold_release_pending = 1;
        ctx->frame_hold_released_by_limit = limit ? 1 : 0;
        ctx->frame_hold_forced_releases += limit ? 1 : 0;
        // Time resumes: let the run loop look at the frame again.
        gb_yield_request(ctx);
    }
    if (irq_due(ctx)) gb_yield_request(ctx);
}

// TIMA counts once per falling edge of the selected divider bit between
// old and old + c. An overflow leaves TIMA at 0 for one M-cycle; TMA is
// loaded and the interrupt requested four cycles after it. The tick that
// ends in that reload cycle leaves GB_TIMA_RELOAD_CYCLE, which the next
// tick clears: a TIMA write in it is lost, a TMA write goes to TIMA too.
// A second edge in the same tick (long ticks only) sees the reload done.
void timer_walk(GBContext* ctx, uint16_t old, uint32_t c) {
    uint8_t* io = ctx->io;
    const uint8_t pending = ctx->tima_reload_pending;
    uint32_t reload_at = (pending && pending <= 4) ? pending : kNever;  // raw cycles into this tick
    ctx->tima_reload_pending = 0;
    const uint8_t tac = io[0x07];
    if ((tac & 4) && c) {
        const uint32_t period = (uint32_t)gb_timer_source_mask(tac) << 1;
        const uint32_t first_edge = (old / period + 1) * period;  // dots from 0 in a 17-bit view
        const uint32_t end = (uint32_t)old + c;
        for (uint32_t edge = first_edge; edge <= end; edge += period) {
            const uint32_t at = edge - old;
            if (reload_at != kNever && at >= reload_at) {
                io[0x05] = io[0x06];
                io[0x0F] |= 0x04;
                reload_at = kNever;
            }
            if (io[0x05] == 0xFF) {
                io[0x05] = 0;
                reload_at = at + 4;
            } else {
                io[0x05]++;
            }
        }
    }
    if (reload_at == kNever) return;
    if (reload_at > c) {
        ctx->tima_reload_pending = (uint8_t)(reload_at - c);
        return;
    }
    io[0x05] = io[0x06];
    io[0x0F] |= 0x04;
    if (reload_at + 4 > c) ctx->tima_reload_pending = GB_TIMA_RELOAD_CYCLE;
}

void serial_finish(GBContext* ctx) {
    GBSerialTransfer& st = ctx->serial_transfer;
    st.cycles_remaining = 0;
    if (ctx->callbacks.on_serial_byte) ctx->callbacks.on_serial_byte(ctx, ctx->io[0x01]);
    if (st.deferred) return;  // a link peer answers later
    ctx->io[0x01] = 0xFF;
    ctx->io[0x02] &= 0x7F;
    ctx->io[0x0F] |= 0x08;
    st.active = 0;
    st.fast_clock = 0;
    st.deferred = 0;
    st.slave_armed = 0;
}

void serial_step(GBContext* ctx, uint32_t c) {
    GBSerialTransfer& st = ctx->serial_transfer;
    if (c < st.cycles_remaining) {
        st.cycles_remaining -= c;
        return;
    }
    serial_finish(ctx);
}

bool joypad_line_low(GBContext* ctx) { return (gb_read8(ctx, 0xFF00) & 0x0F) != 0x0F; }

void dispatch_at_pc(GBContext* ctx) {
    if (ctx->debug.dispatch)
        ctx->debug.dispatch(ctx, ctx->pc);
    else
        gb_dispatch(ctx, ctx->pc);
}

// Runs the audio unit's timers up to `target` (a gb_now value).
void audio_sync_to(GBContext* ctx, uint32_t target) {
    Rec& f = ctx->clock;
    const uint32_t dots = target - f.audio_synced;
    f.audio_synced = target;
    if (dots && ctx->apu) gb_audio_step(ctx, dots);
}

// The cartridge clock's count of dots is brought up to now only where it
// can change what anyone sees: by the full tick (which runs its seconds),
// and by whoever looks at the machine (gb_clock_sync_audio). The room ends
// before its next second, so no second is crossed in between.
void rtc_sync(GBContext* ctx) {
    Rec& f = ctx->clock;
    if (ctx->rtc.active) ctx->rtc.last_time += gb_now(ctx) - f.rtc_synced;
    f.rtc_synced = gb_now(ctx);
}

// The TIMA counts quiet ticks passed: falling edges of the timer's divider
// bit in `raw` cycles from divider value `div`. The room ends before the
// count that overflows, so they only add.
inline void count_held_timer(GBContext* ctx, uint16_t div, uint32_t raw) {
    const uint8_t tac = ctx->io[0x07];
    if (!(tac & 4)) return;
    const unsigned bits = (unsigned)std::countr_zero(gb_timer_source_mask(tac)) + 1;  // log2 of the period
    const uint32_t counts = ((div & ((1u << bits) - 1)) + raw) >> bits;
    ctx->io[0x05] = (uint8_t)(ctx->io[0x05] + counts);
}

// Writes the frame count, the divider and DIV, TIMA, the serial countdown
// and the LCD-off counts, which quiet ticks hold back.
void settle(GBContext* ctx) {
    Rec& f = ctx->clock;
    if (!f.held) return;
    const uint32_t d = gb_now(ctx) - f.settled;
    if (!d) return;
    // The transfer moves its bytes in whole machine cycles, so the quiet
    // ticks' cycles taken together copy what each would have.
    if ((f.counts_held & GB_CLOCK_DMA_HELD) && (ctx->dma.pending | ctx->dma.active)) gb_dma_tick(ctx, d << f.shift);
    if (f.counts_held) {
        count_held_timer(ctx, f.div, d << f.shift);
        // The room ends at the transfer's end, so the countdown stays above 0.
        GBSerialTransfer& st = ctx->serial_transfer;
        if (st.active && !st.deferred) st.cycles_remaining -= d << f.shift;
    }
    f.div = divider_now(ctx, f);
    f.settled = gb_now(ctx);
    ctx->frame_cycles += d;
    if (f.eager) {
        ctx->frame_lcd_off_cycles += d;
        ctx->total_lcd_off_cycles += d;
    }
    ctx->div_counter = f.div;
    ctx->io[0x04] = (uint8_t)(f.div >> 8);
}

// The record lets go of the context: everything it held back is written,
// the room is gone, and the next full tick takes the context afresh. The
// counts stay at now for a full tick that is still running.
void release(GBContext* ctx) {
    Rec& f = ctx->clock;
    if (!f.held) return;
    if (ctx->apu == f.apu) audio_sync_to(ctx, gb_now(ctx));
    rtc_sync(ctx);
    settle(ctx);
    f.held = 0;
    gb_clock_drop_room(ctx);
    f.dma_room = 0;
    f.counts_held = 0;
    f.audio_synced = gb_now(ctx);
    if (s_holder.ctx == ctx) s_holder = AudioHolder{};
}

// The record takes the context (again). A unit swapped in from outside
// starts from now.
void adopt(GBContext* ctx) {
    Rec& f = ctx->clock;
    if (!f.held) {
        f.held = 1;
        f.settled = f.rtc_synced = f.audio_synced = gb_now(ctx);
        f.div = ctx->div_counter;
        f.apu = ctx->apu;
    } else if (f.apu != ctx->apu) {
        f.audio_synced = gb_now(ctx);
        f.apu = ctx->apu;
    }
    if (ctx->apu && s_holder.ctx != ctx) {
        if (s_holder.ctx) release(s_holder.ctx);
        s_holder = AudioHolder{ctx->apu, ctx};
    }
    if (s_holder.ctx == ctx) s_holder.apu = ctx->apu;
}

inline uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }



// With no STAT interrupt source enabled, no HBlank DMA and nobody watching
// the lines, the ends of modes before VBlank change nothing that is seen
// without a catch-up first, so they need no tick of their own. Once the
// frame is done each catch-up hands control back, so they count again.
inline bool lines_are_quiet(const GBContext* ctx, const GBPpu* p) {
    return (p->stat & 0x78) == 0 && !ctx->frame_done && !ctx->hdma.hblank_mode && !ctx->hooks.custom_snapshot &&
           !ctx->ppu_trace_file;
}

// Raw cycles from divider value `div` to the TIMA count that overflows
// (kNever: the timer is stopped).
inline uint32_t next_overflow(uint8_t tac, uint16_t div, uint8_t tima) {
    if (!(tac & 4)) return kNever;
    const uint32_t period = (uint32_t)gb_timer_source_mask(tac) << 1;
    return period - (div & (period - 1)) + (0xFFu - tima) * period;
}

// Raw cycles to the next sample anyone can hear (kNever: none; 0: one is
// due now). Samples of silence wait for the next full tick or a look at the
// unit; they come out the same.
inline uint32_t sample_room(const GBContext* ctx, const Rec& f) {
    const GBApu* apu = ctx->apu;
    if (!apu || (gb_audio_channels_silent(apu) && !gb_audio_debug_capturing())) return kNever;
    const uint32_t need = gb_audio_dots_to_sample(apu);
    const uint32_t held = gb_now(ctx) - f.audio_synced;
    if (held >= need) return 0;
    return need == 0xFFFFFFFFu ? kNever : (need - held) << f.shift;
}

// The room from the raw cycles to the next event of each kind. Samples are
// kept apart: most ticks that reach one have nothing else to do (see
// light_tick).
inline void arm(GBContext* ctx, uint32_t other, uint32_t sample) {
    Rec& f = ctx->clock;
    gb_clock_set_room(ctx, min_u32(other, sample));
    f.other_slack = other - f.room;
    f.sample_slack = sample == kNever ? kNever : sample - f.room;
}

// Raw cycles the next ticks may spend before one of them has work to do.
__attribute__((always_inline)) inline void rebuild_room(GBContext* ctx) {
    Rec& f = ctx->clock;
    // The time is read off the room at the speed it was given at: the room
    // goes before the speed is taken afresh.
    gb_clock_drop_room(ctx);
    f.div = ctx->div_counter;
    f.settled = gb_now(ctx);
    f.ime_word = ime_word(ctx);
    f.shift = ctx->cgb_double_speed ? 1 : 0;
    f.eager = ctx->lcd_off ? 1 : 0;
    f.dma_room = 0;
    f.counts_held = 0;
    // A quick tick never looks at `stopped` or `single_step`: while either
    // is set every tick is a full one.
    if (gb_yield_due(ctx) || ctx->debug.fast_path_disabled || ctx->frame_hold_active || ctx->ime_pending ||
        ctx->tima_reload_pending || irq_due(ctx) || ctx->debug.trace_enabled || ctx->run.instruction_limit || ctx->ppu_trace_file ||
        ctx->entry_trace_enabled)
        return;
    // OAM DMA copies a byte every few cycles, so every tick runs it; the
    // picture unit reads the bytes, so it is caught up wherever the full
    // tick would.
    const bool dma = ctx->dma.pending | ctx->dma.active;

    // Dots of real time. The catch-up at a 256-dot boundary shows only once
    // the frame is done (it hands control back then) or while the old serial
    // countdown runs in it; otherwise the picture unit's state at any moment
    // is the same whenever it is caught up.
    uint32_t dots = kFarDots;
    if (ctx->frame_done || ctx->serial_cycles_remaining > 0 || dma) dots = 256 - (gb_now(ctx) & 0xFF);
    if (ctx->cycle_budget) {
        const uint32_t used = gb_now(ctx) - ctx->budget_start_cycles;
        if (used >= ctx->cycle_budget) return;
        dots = min_u32(dots, ctx->cycle_budget - used);
    }
    const GBPpu* p = ctx->ppu;
    if (p && (p->lcdc & 0x80)) {
        const uint32_t len = mode_length(p, ctx);
        const uint32_t pending = gb_now(ctx) - ctx->last_sync_cycles;
        if (p->mode_cycles >= len || pending >= len - p->mode_cycles) return;
        uint32_t until = len - p->mode_cycles - pending;
        if (!dma && lines_are_quiet(ctx, p)) {
            if (p->mode != 1 && p->ly < 144) {
                // The rest of this line, then whole lines down to VBlank.
                // Drawing and HBlank share what the scan leaves of the line.
                if (p->mode == 2) until += gb_ppu_after_scan_dots(p, ctx->config.model == 1);
                if (p->mode == 3) until += gb_ppu_hblank_dots(p, ctx->config.model == 1);
                until += (143u - p->ly) * 456u;
            } else if (p->mode == 1 && p->ly >= 144 && p->ly <= 153) {
                // The rest of VBlank (line 153 shows LY 0 a few dots in),
                // then the next frame's lines down to its VBlank.
                if (p->ly == 153 && !p->ly_wrapped) until += 456u - GB_PPU_LINE_153_LY_DOTS;
                until += (153u - p->ly) * 456u + 144u * 456u;
            }
        }
        dots = min_u32(dots, until);
    }
    if (ctx->rtc.active) {
        const uint64_t counted = ctx->rtc.last_time + (gb_now(ctx) - f.rtc_synced);
        if (counted >= 4194304) return;
        dots = min_u32(dots, (uint32_t)(4194304 - counted));
    }
    uint32_t other = dots << f.shift;

    // Raw cycles, counted on the divider.
    const uint16_t div = ctx->div_counter;
    if (ctx->apu && (ctx->apu->nr52 & 0x80)) other = min_u32(other, 0x2000u - (div & 0x1FFFu));
    const uint32_t sample = sample_room(ctx, f);
    if (!sample) return;
    other = min_u32(other, next_overflow(ctx->io[0x07], div, ctx->io[0x05]));
    const GBSerialTransfer& st = ctx->serial_transfer;
    if (st.active && !st.deferred) {
        // A transfer at its end is finished by the next full tick.
        if (!st.cycles_remaining) return;
        other = min_u32(other, st.cycles_remaining);
    }
    f.counts_held = 1;
    if (dma) {
        // Within its start-up delay, and then up to the last machine cycles
        // of the copy, the transfer changes nothing anyone sees without
        // settling first (the bus and the picture unit's catch-up settle
        // while the clock holds it): quiet ticks leave it behind. The end of
        // the delay (the bus is taken) and the last cycles are full ticks.
        const GBDmaState& d = ctx->dma;
        uint32_t until = d.start_delay;
        if (!d.pending) {
            const uint32_t end = min_u32(d.cycles_remaining, 4u * (160u - min_u32(d.progress, 160u)));
            until = end > 4 ? end - 4 : 0;
        }
        if (!until) {
            f.dma_room = min_u32(other, sample);
            return;
        }
        other = min_u32(other, until);
        f.counts_held |= GB_CLOCK_DMA_HELD;
    }
    arm(ctx, other, sample);
}

// What a tick does while no event is reached, as the quick tick does it:
// the rest follows from the cycle count. Returns the new cycle count.
inline uint32_t advance_quiet(GBContext* ctx, const Rec& f, uint32_t c) {
    gb_set_now(ctx, gb_now(ctx) + (c >> f.shift));
    return gb_now(ctx);
}

// A tick that reaches the next sample and nothing else: the full tick would
// only add the counters, run the audio unit and find the same room the rest
// of the units left.
inline bool light_tick(GBContext* ctx, uint32_t c) {
    Rec& f = ctx->clock;
    if (!f.room || !fast_valid(ctx)) return false;
    const uint32_t other = f.room + f.other_slack;
    // An odd tick in double speed loses half a dot to the rounding.
    if (c >= other || (c & f.shift) || ctx->apu != f.apu || ctx->serial_cycles_remaining > 0 || irq_due(ctx) ||
        gb_yield_due(ctx) || ctx->debug.trace_enabled || ctx->run.instruction_limit)
        return false;
    const uint32_t sample = f.sample_slack == kNever ? kNever : f.room + f.sample_slack;
    const uint32_t now = advance_quiet(ctx, f, c);
    uint32_t next = sample == kNever ? kNever : sample - c;
    if (c >= sample) {
        audio_sync_to(ctx, now);
        next = sample_room(ctx, f);
        if (!next) {
            gb_clock_drop_room(ctx);
            return true;
        }
    }
    arm(ctx, other == kFarDots << f.shift ? other : other - c, next);
    return true;
}


// A tick while OAM DMA runs that reaches no event: the full tick would
// only add the counters and copy.
inline bool dma_tick(GBContext* ctx, uint32_t c) {
    Rec& f = ctx->clock;
    if (c >= f.dma_room || !fast_valid(ctx) || (c & f.shift) || ctx->apu != f.apu || irq_due(ctx) ||
        ctx->debug.trace_enabled || ctx->run.instruction_limit)
        return false;
    const uint16_t div = divider_now(ctx, f);
    if (ctx->apu && (c >= 0x2000 || ((div ^ (uint16_t)(div + c)) & 0xE000))) return false;
    f.dma_room -= c;
    advance_quiet(ctx, f, c);
    gb_dma_tick(ctx, c);
    if (!(ctx->dma.pending | ctx->dma.active)) {
        settle(ctx);
        rebuild_room(ctx);
    }
    return true;
}

void tick_full(GBContext* ctx, uint32_t c) {
    if (light_tick(ctx, c) || dma_tick(ctx, c)) return;
    settle(ctx);
    adopt(ctx);
    // This tick walks its own counts; a look at the machine from within it
    // must not add them again.
    ctx->clock.counts_held = 0;
    if (ctx->run.instruction_limit) count_instruction(ctx);
    const uint32_t t = ctx->cgb_double_speed ? c / 2 : c;

    if (ctx->frame_hold_active) {
        frame_hold_step(ctx, c, t);
    } else {
        if (ctx->debug.trace_enabled && gb_now(ctx) - ctx->debug.trace_last_cycles > 9999) {
            std::fprintf(stderr, "[TICK] Cycles: %u, PC: 0x%04X, IME: %d, IF: 0x%02X, IE: 0x%02X\n", gb_now(ctx),
                         ctx->pc, ctx->ime, ctx->io[0x0F], ctx->io[0x80]);
            ctx->debug.trace_last_cycles = gb_now(ctx);
        }

        gb_set_now(ctx, gb_now(ctx) + t);
        ctx->frame_cycles += t;
        if (ctx->cycle_budget && gb_now(ctx) - ctx->budget_start_cycles >= ctx->cycle_budget) gb_yield_request(ctx);
        if (ctx->lcd_off) {
            ctx->frame_lcd_off_cycles += t;
            ctx->total_lcd_off_cycles += t;
        }
        // This tick writes its own counts and the divider: a look at the
        // machine from within it that lets go of the record (a catch-up that
        // finds an interrupt due) must not add them again.
        ctx->clock.settled = gb_now(ctx);
        ctx->clock.div = (uint16_t)(ctx->div_counter + c);

        rtc_sync(ctx);
        if (ctx->rtc.active && ctx->rtc.last_time >= 4194304) gb_rtc_advance(ctx, 0);
        if (ctx->dma.pending | ctx->dma.active) gb_dma_tick(ctx, c);
        if (ctx->serial_transfer.active && !ctx->serial_transfer.deferred) serial_step(ctx, c);

        const uint16_t old_div = ctx->div_counter;
        const uint16_t new_div = (uint16_t)(old_div + c);
        ctx->div_counter = new_div;
        ctx->io[0x04] = (uint8_t)(new_div >> 8);
        // The frame sequencer only acts when the divider passes a multiple of
        // 8,192, so most ticks need not call it.
        if (ctx->apu && (c >= 8192 || ((old_div ^ new_div) & 0xE000))) {
            // The sequencer changes what the channels play from here on.
            audio_sync_to(ctx, gb_now(ctx) - t);
            gb_audio_div_tick(ctx->apu, old_div, new_div, ctx->cgb_double_speed);
        }

        timer_walk(ctx, old_div, c);

        const uint32_t pending = gb_now(ctx) - ctx->last_sync_cycles;
        bool sync = false;
        const GBPpu* p = ctx->ppu;
        if (p && (p->lcdc & 0x80)) {
            const uint32_t len = mode_length(p, ctx);
            sync = p->mode_cycles >= len || pending >= len - p->mode_cycles;
        }
        if (!sync) sync = (t && (gb_now(ctx) & 0xFF) < t) || irq_due(ctx);
        if (sync) {
            if (pending) gbrt_ppu_catch_up_to_look(ctx);
            if (ctx->frame_done || irq_due(ctx)) gb_yield_request(ctx);
        }

        // The unit's timers wait until a sample is due: every sample sees the
        // state at the end of the tick it falls in, as if stepped each tick.
        if (ctx->apu && gb_now(ctx) - ctx->clock.audio_synced >= gb_audio_dots_to_sample(ctx->apu))
            audio_sync_to(ctx, gb_now(ctx));
    }

    if (ctx->ime_pending && --ctx->ime_pending == 0) {
        ctx->ime = 1;
        // The instruction after EI has now completed: an interrupt that is
        // already waiting is taken before the next one, so hand control back
        // to the run loop exactly as the single-step path would.
        if (irq_pending(ctx)) gb_yield_request(ctx);
    }
    // Someone looked at the machine from a hook meanwhile.
    if (!ctx->clock.held) adopt(ctx);
    rebuild_room(ctx);
}

// One pass of the run loop's HALT wait. Passes of 4 cycles that would all
// take the fast path are run as one tick: they only add time, and the loop
// would do nothing between them (no interrupt is requested and no event is
// due), as long as none of the frame-length checks at the top of the loop
// would stop it in between.
void halt_pass(GBContext* ctx, uint32_t start) {
    uint32_t passes = 1;
    const Rec& f = ctx->clock;
    if (fast_valid(ctx) && f.room > 8) {
        passes = (f.room - 1) / 4;
        const uint32_t step = 4u >> f.shift;
        const uint32_t e = gb_now(ctx) - start;
        static constexpr uint32_t kLimits[2] = {kFrameDots, kLcdOnFrameLimit};
        for (const uint32_t limit : kLimits)
            if (e <= limit) passes = min_u32(passes, (limit - e) / step + 1);
    }
    gb_tick(ctx, 4 * passes);
}

}  // namespace

extern "C" {

__attribute__((noinline)) void gb_tick_slow(GBContext* ctx, uint32_t c) { tick_full(ctx, c); }

void gb_add_cycles(GBContext* ctx, uint32_t cycles) {
    Rec& f = ctx->clock;
    settle(ctx);
    if (f.held) {
        // Time outside the ticks: the audio unit and the divider never see it.
        f.audio_synced += cycles;
        f.rtc_synced += cycles;
        f.settled += cycles;
        gb_clock_drop_room(ctx);
        f.dma_room = 0;
    }
    gb_set_now(ctx, gb_now(ctx) + cycles);
    ctx->frame_cycles += cycles;
    if (ctx->cycle_budget && gb_now(ctx) - ctx->budget_start_cycles >= ctx->cycle_budget) gb_yield_request(ctx);
    if (ctx->lcd_off) {
        ctx->frame_lcd_off_cycles += cycles;
        ctx->total_lcd_off_cycles += cycles;
    }
}

void gb_halt(GBContext* ctx) { ctx->halted = 1; }

void gb_clock_invalidate(GBContext* ctx) {
    if (!ctx) return;
    Rec& f = ctx->clock;
    // The divider may just have been written.
    settle(ctx);
    if (f.held) f.div = ctx->div_counter;
    gb_clock_drop_room(ctx);
    f.dma_room = 0;
}

void gb_clock_sync_audio(GBContext* ctx) {
    if (ctx) release(ctx);
}

void gb_clock_sync_audio_unit(const GBApu* apu) {
    if (apu && s_holder.apu == apu && s_holder.ctx) release(s_holder.ctx);
}

// The record goes with whatever it held back: the context is being reset,
// restored or freed (its blocks may already be gone), so nothing it held is
// written into them. Only the time, part of which is the room, stays.
void gb_clock_forget(GBContext* ctx) {
    if (!ctx) return;
    gb_clock_drop_room(ctx);
    ctx->clock = GBClockRecord{};
    if (s_holder.ctx == ctx) s_holder = AudioHolder{};
}

void gb_clock_forget_audio(const GBApu* apu) {
    if (apu && s_holder.apu == apu && s_holder.ctx) gb_clock_forget(s_holder.ctx);
}

void gb_stop(GBContext* ctx) {
    // STOP resets the divider, with or without a speed switch, as a DIV
    // write does (before the switch: the falling bits count at the old speed).
    gb_divider_reset(ctx);
    if (ctx->config.model == 1 && !ctx->config.cgb_compatibility_mode && (ctx->io[0x4D] & 1)) {
        // The switch stops the CPU for 2050 machine cycles of the old speed.
        // The divider stands still meanwhile, and with it the timer, the
        // serial clock and the sound unit's sequencer; the picture unit runs
        // on.
        gb_add_cycles(ctx, ctx->cgb_double_speed ? 4100u : 8200u);
        ctx->io[0x4D] &= (uint8_t)~1;
        ctx->cgb_double_speed ^= 1;
        gb_yield_request(ctx);
        gb_clock_invalidate(ctx);
        return;
    }
    gb_yield_request(ctx);
    ctx->stop_mode_active = 1;
}

uint32_t gb_handle_interrupts(GBContext* ctx) {
    static const char* const kNames[5] = {"VBLANK", "STAT", "TIMER", "SERIAL", "JOYPAD"};
    if (!ctx->ime) return 0;
    const uint8_t pending = ctx->io[0x0F] & ctx->io[0x80] & 0x1F;
    if (!pending) return 0;
    const uint32_t start = gb_now(ctx);
    ctx->ime = 0;
    ctx->halted = 0;
    ctx->stop_mode_active = 0;
    gb_tick(ctx, 8);
    // The upper byte of pc goes out first; only then is the request chosen,
    // so a push that overwrites IE can leave none, and the CPU goes to
    // 0x0000 with every request still set.
    const uint16_t pc = ctx->pc;
    ctx->sp = (uint16_t)(ctx->sp - 1);
    gb_write8(ctx, ctx->sp, (uint8_t)(pc >> 8));
    const uint8_t chosen = ctx->io[0x0F] & ctx->io[0x80] & 0x1F;
    uint16_t vector = 0x0000;
    if (chosen) {
        const int bit = __builtin_ctz(chosen);
        vector = (uint16_t)(0x40 + bit * 8);
        gbrt_log_interrupt_service(ctx, kNames[bit], vector, ctx->io[0x0F], ctx->io[0x80], (uint8_t)bit, pc,
                                   (uint16_t)(ctx->sp + 1));
        ctx->io[0x0F] &= (uint8_t)~(1u << bit);
    }
    ctx->sp = (uint16_t)(ctx->sp - 1);
    gb_write8(ctx, ctx->sp, (uint8_t)pc);
    gb_tick(ctx, 8);
    ctx->pc = vector;
    gb_tick(ctx, 4);
    gb_yield_request(ctx);
    return gb_now(ctx) - start;  // 20, or 10 dots in double speed
}

}  // extern "C"

namespace {

uint32_t run_cycles(GBContext* ctx, uint32_t budget) {
    const uint32_t start = gb_now(ctx);
    const bool own = budget != 0 && budget != 0xFFFFFFFFu;
    const uint32_t saved_budget = ctx->cycle_budget;
    const uint32_t saved_start = ctx->budget_start_cycles;
    const bool guard = !own && saved_budget == 0;
    if (own) {
        ctx->cycle_budget = budget;
        ctx->budget_start_cycles = start;
    } else if (guard) {
        ctx->cycle_budget = kGuardFirst;
        ctx->budget_start_cycles = start;
    }
    // The budget moved, and the host may have requested an interrupt.
    gb_clock_invalidate(ctx);
    // A picture the last slice ended with was there for its caller to read.
    if (ctx->ppu && ctx->ppu->picture_stale) ctx->ppu->picture_stale = 2;

    bool post_frame_pass = false;
    for (;;) {
        const uint32_t elapsed = gb_now(ctx) - start;
        if (own && elapsed >= budget) break;
        if (guard && gb_now(ctx) - ctx->budget_start_cycles >= ctx->cycle_budget) {
            ctx->budget_start_cycles = gb_now(ctx);
            ctx->cycle_budget =
                (elapsed < kLcdOnFrameLimit + 1 && kLcdOnFrameLimit + 1 - elapsed < kGuardStep)
                    ? kLcdOnFrameLimit + 1 - elapsed
                    : kGuardStep;
            gb_clock_invalidate(ctx);
        }

        if (ctx->ime) gb_handle_interrupts(ctx);

        const uint32_t e = gb_now(ctx) - start;
        if (ctx->frame_done) {
            if ((ctx->io[0x0F] & 1) && !post_frame_pass) {
                if (e > kFrameDots) break;
            } else {
                if (ctx->ime) break;
                post_frame_pass = true;
                if (e > kFrameDots) break;
            }
        } else if (e > kFrameDots && !(lcd_on(ctx) && e <= kLcdOnFrameLimit)) {
            break;
        }

        if (ctx->halted && irq_pending(ctx)) ctx->halted = 0;
        gb_set_stopped(ctx, 0);

        bool run = true;
        if (ctx->stop_mode_active) {
            if (irq_pending(ctx) || joypad_line_low(ctx)) {
                ctx->stop_mode_active = 0;
            } else {
                gb_tick(ctx, 4);
                run = false;
            }
        }
        if (run && ctx->halted) {
            // Nothing looks at the picture unit while the CPU waits, and the
            // clock catches it up at each mode end; a line is then drawn in
            // one piece instead of a few columns per pass.
            halt_pass(ctx, start);
            if (ctx->serial_cycles_remaining > 0) gbrt_ppu_catch_up(ctx);
            continue;
        }
        if (run) gb_step(ctx);
        gbrt_ppu_catch_up(ctx);
    }
    gbrt_ppu_catch_up(ctx);

    if (own || guard) {
        ctx->cycle_budget = saved_budget;
        ctx->budget_start_cycles = saved_start;
        gb_clock_invalidate(ctx);
    }
    // Leave the audio unit exact for whoever looks at the machine next.
    gb_clock_sync_audio(ctx);
    return gb_now(ctx) - start;
}

}  // namespace

extern "C" {

uint32_t gb_run_cycles(GBContext* ctx, uint32_t budget) {
    // The first frames of a loaded state run under a watch.
    if (gbrt_state_guarded(ctx)) [[unlikely]]
        return gbrt_state_guarded_run(ctx, budget, run_cycles);
    return run_cycles(ctx, budget);
}

void gb_clock_settle(GBContext* ctx) { settle(ctx); }

void gb_reset_frame(GBContext* ctx) {
    settle(ctx);
    const bool done = ctx->frame_done;
    if (ctx->entry_trace_file || ctx->ppu_trace_file) gbrt_check_trace_files(ctx);
    if (ctx->frame_done || ctx->frame_cycles) {
        ctx->frame_count++;
    } else if (ctx->frame_count == 0 && ctx->hooks.before_first_frame) {
        ctx->hooks.before_first_frame(ctx);
    }
    ctx->frame_done = 0;
    ctx->frame_cycles = 0;
    ctx->frame_fallbacks = 0;
    ctx->frame_first = GBFallbackPlace{};
    ctx->frame_last = GBFallbackPlace{};
    ctx->frame_lcd_off_cycles = 0;
    ctx->lcd_transitions = 0;
    ctx->lcd_spans = 0;
    ctx->frame_interp_instr = 0;
    ctx->frame_interp_cycles = 0;
    if (ctx->ppu) ppu_clear_frame_ready(ctx->ppu);
    // The lines may be quiet again and the 256-dot catch-ups no longer show.
    if (done) gb_clock_invalidate(ctx);
}

uint32_t gb_run_frame(GBContext* ctx) {
    gb_reset_frame(ctx);
    return gb_run_cycles(ctx, 0);
}

uint32_t gb_step(GBContext* ctx) {
    count_instruction(ctx);
    const uint32_t before = gb_now(ctx);
    if (!ctx->halt_bug) {
        if (ctx->hooks.step) ctx->hooks.step(ctx);
    } else if (!ctx->config.interpreter_disabled) {
        note_halt_bug_fallback(ctx);
        gb_interpret(ctx, ctx->pc);
        return 0;
    }
    dispatch_at_pc(ctx);
    return gb_now(ctx) - before;
}

}  // extern "C"

namespace {

uint32_t debug_step(GBContext* ctx, int engine) {
    gb_set_stopped(ctx, 0);
    ctx->irq_stepped = 0;
    const uint32_t before = gb_now(ctx);
    if (irq_due(ctx)) {
        // Taken even while a frame hold keeps time still (no dots pass then).
        ctx->irq_stepped = 1;
        return gb_handle_interrupts(ctx);
    }
    if (ctx->halted) {
        if (irq_pending(ctx)) {
            ctx->halted = 0;
        } else {
            if (ctx->stop_mode_active && joypad_line_low(ctx)) ctx->stop_mode_active = 0;
            gb_tick(ctx, 4);
            return gb_now(ctx) - before;
        }
    }
    if (ctx->stop_mode_active) {
        if (irq_pending(ctx) || joypad_line_low(ctx)) {
            ctx->stop_mode_active = 0;
        } else {
            gb_tick(ctx, 4);
            return gb_now(ctx) - before;
        }
    }
    const uint8_t saved_single = ctx->single_step;
    ctx->fallback_seen = 0;
    gb_set_single_step(ctx, 1);
    if (ctx->hooks.step && !ctx->halt_bug) ctx->hooks.step(ctx);
    if (engine == 1) {
        gb_interpret(ctx, ctx->pc);
    } else if (ctx->halt_bug && !ctx->config.interpreter_disabled) {
        note_halt_bug_fallback(ctx);
        gb_interpret(ctx, ctx->pc);
    } else {
        dispatch_at_pc(ctx);
    }
    gb_set_single_step(ctx, saved_single);
    return gb_now(ctx) - before;
}

}  // namespace

extern "C" {

uint32_t gb_debug_step(GBContext* ctx, int engine) {
    gb_clock_invalidate(ctx);
    const uint32_t spent = debug_step(ctx, engine);
    gb_clock_sync_audio(ctx);
    return spent;
}

int gb_frame_hold_at_vblank(GBContext* ctx) {
    if (ctx->frame_hold_active) return 1;
    if (ctx->frame_hold_release_pending) {
        ctx->frame_hold_release_pending = 0;
        return 0;
    }
    if (!ctx->hooks.frame_hold) return 0;
    if (!ctx->hooks.frame_hold(ctx)) {
        ctx->frame_hold_released_by_limit = 0;
        return 0;
    }
    if (ctx->frame_hold_released_by_limit) return 0;
    ctx->frame_hold_count++;
    ctx->frame_hold_active = 1;
    ctx->frame_hold_cycles = 0;
    gb_clock_invalidate(ctx);
    return 1;
}

void gb_serial_divider_reset(GBContext* ctx, uint16_t old_div) {
    GBSerialTransfer& st = ctx->serial_transfer;
    if (!st.active || st.deferred || !st.cycles_remaining) return;
    const uint32_t period = st.fast_clock ? 16u : 512u;
    // The shifts still to come: the next edge, then one every period.
    const uint32_t to_next = gb_serial_cycles_to_finish(old_div, st.fast_clock, 1);
    uint32_t bits = st.cycles_remaining < to_next ? 1 : (st.cycles_remaining - to_next) / period + 1;
    if (gb_serial_clock_count(old_div) & (period >> 1)) --bits;
    if (!bits) {
        serial_finish(ctx);
        return;
    }
    st.cycles_remaining = gb_serial_cycles_to_finish(0, st.fast_clock, bits);
}

void gb_serial_complete_transfer(GBContext* ctx, uint8_t byte) {
    GBSerialTransfer& st = ctx->serial_transfer;
    ctx->io[0x01] = byte;
    ctx->io[0x02] &= 0x7F;
    ctx->io[0x0F] |= 0x08;
    st.active = 0;
    st.fast_clock = 0;
    st.cycles_remaining = 0;
    st.deferred = 0;
    st.slave_armed = 0;
    st.slave_outgoing = 0;
    gb_clock_invalidate(ctx);
}

bool gb_serial_take_slave_byte(GBContext* ctx, uint8_t* out) {
    if (!ctx->serial_transfer.slave_armed) return false;
    if (out) *out = ctx->serial_transfer.slave_outgoing;
    return true;
}

}  // extern "C"
