// Time, interrupts and the run loop.
//
// gb_tick runs after almost every translated instruction, so the picture
// unit is not advanced on every call: it is caught up only when its current
// mode can have ended, when a 256-dot boundary passes, or when an enabled
// interrupt waits; every bus access whose result depends on the LCD mode
// catches it up itself.
#include "runtime/clock.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/apu.h"
#include "runtime/bus.h"
#include "runtime/dispatch.h"
#include "runtime/interp.h"
#include "runtime/mbc.h"
#include "runtime/ppu.h"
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

uint32_t s_last_trace_cycles = 0;

inline bool irq_pending(const GBContext* ctx) { return (ctx->io[0x0F] & ctx->io[0x80] & 0x1F) != 0; }
inline bool irq_due(const GBContext* ctx) { return ctx->ime && irq_pending(ctx); }

inline bool lcd_on(const GBContext* ctx) { return ctx->ppu ? (ctx->ppu->lcdc & 0x80) : (ctx->io[0x40] & 0x80); }

// Dots the picture unit's current mode lasts.
inline uint32_t mode_length(const GBPpu* p, const GBContext* ctx) {
    switch (p->mode) {
    case 2: return p->lcd_on_first_line ? 78 : 80;
    case 3: return 172;
    case 0:
        if (!p->lcd_on_first_line) return 204;
        return ctx->config.model == 1 ? 196 : 197;
    default: return 456;
    }
}

void count_instruction() {
    if (!gbrt_instruction_limit) return;
    if (++gbrt_instruction_count >= gbrt_instruction_limit) {
        std::printf("Instruction limit reached (%llu)\n", (unsigned long long)gbrt_instruction_limit);
        std::fflush(stdout);
        if (gbrt_instruction_limit_callback) gbrt_instruction_limit_callback();
        std::exit(0);
    }
}

void frame_hold_step(GBContext* ctx, uint32_t c, uint32_t t) {
    gb_dma_tick(ctx, c);
    ctx->frame_hold_cycles += t;
    const bool limit = ctx->frame_hold_cycles >= gb_frame_hold_limit;
    if (ctx->halted || limit || !gb_frame_hold_hook || !gb_frame_hold_hook(ctx)) {
        ctx->frame_hold_active = 0;
        ctx->frame_hold_release_pending = 1;
        ctx->frame_hold_released_by_limit = limit ? 1 : 0;
        ctx->frame_hold_forced_releases += limit ? 1 : 0;
        // Time resumes: let the run loop look at the frame again.
        ctx->stopped = 1;
    }
    if (irq_due(ctx)) ctx->stopped = 1;
}

// TIMA counts once per falling edge of the selected divider bit between
// old and old + c. An overflow reloads TMA four dots later; a second edge in
// the same tick (long ticks only) sees the reload done first.
void timer_walk(GBContext* ctx, uint16_t old, uint32_t c) {
    uint8_t* io = ctx->io;
    const uint8_t tac = io[0x07];
    if (!(tac & 4) || c == 0) return;
    const uint32_t period = (uint32_t)gb_timer_source_mask(tac) << 1;
    const uint32_t first_edge = (old / period + 1) * period;  // dots from 0 in a 17-bit view
    const uint32_t end = (uint32_t)old + c;
    int32_t overflow_at = -1;
    for (uint32_t edge = first_edge; edge <= end; edge += period) {
        const uint32_t at = edge - old;
        if (overflow_at >= 0 && at >= (uint32_t)overflow_at + 4) {
            io[0x05] = io[0x06];
            io[0x0F] |= 0x04;
            ctx->tima_reload_pending = 0;
            overflow_at = -1;
        }
        if (io[0x05] == 0xFF) {
            io[0x05] = 0;
            ctx->tima_reload_pending = 4;
            overflow_at = (int32_t)at;
        } else {
            io[0x05]++;
        }
    }
}

void serial_step(GBContext* ctx, uint32_t c) {
    GBSerialTransfer& st = ctx->serial_transfer;
    if (c < st.cycles_remaining) {
        st.cycles_remaining -= c;
        return;
    }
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

bool joypad_line_low(GBContext* ctx) { return (gb_read8(ctx, 0xFF00) & 0x0F) != 0x0F; }

void dispatch_at_pc(GBContext* ctx) {
    if (g_gbrt_dispatch)
        g_gbrt_dispatch(ctx, ctx->pc);
    else
        gb_dispatch(ctx, ctx->pc);
}

}  // namespace

extern "C" {

void gb_tick(GBContext* ctx, uint32_t c) {
    if (gbrt_instruction_limit) count_instruction();
    const uint32_t t = ctx->cgb_double_speed ? c / 2 : c;

    if (ctx->frame_hold_active) {
        frame_hold_step(ctx, c, t);
    } else {
        if (gbrt_trace_enabled && ctx->cycles - s_last_trace_cycles > 9999) {
            std::fprintf(stderr, "[TICK] Cycles: %u, PC: 0x%04X, IME: %d, IF: 0x%02X, IE: 0x%02X\n", ctx->cycles,
                         ctx->pc, ctx->ime, ctx->io[0x0F], ctx->io[0x80]);
            s_last_trace_cycles = ctx->cycles;
        }

        ctx->cycles += t;
        ctx->frame_cycles += t;
        if (ctx->cycle_budget && ctx->cycles - ctx->budget_start_cycles >= ctx->cycle_budget) ctx->stopped = 1;
        if (ctx->lcd_off) {
            ctx->frame_lcd_off_cycles += t;
            ctx->total_lcd_off_cycles += t;
        }

        if (ctx->rtc.active) {
            ctx->rtc.last_time += t;
            if (ctx->rtc.last_time >= 4194304) gb_rtc_advance(ctx, 0);
        }
        if (ctx->dma.pending | ctx->dma.active) gb_dma_tick(ctx, c);
        if (ctx->serial_transfer.active && !ctx->serial_transfer.deferred) serial_step(ctx, c);

        const uint16_t old_div = ctx->div_counter;
        const uint16_t new_div = (uint16_t)(old_div + c);
        ctx->div_counter = new_div;
        ctx->io[0x04] = (uint8_t)(new_div >> 8);
        // The frame sequencer only acts when the divider passes a multiple of
        // 8,192, so most ticks need not call it.
        if (ctx->apu && (c >= 8192 || ((old_div ^ new_div) & 0xE000)))
            gb_audio_div_tick(ctx->apu, old_div, new_div, ctx->cgb_double_speed);

        timer_walk(ctx, old_div, c);
        if (ctx->tima_reload_pending) {
            if (c < ctx->tima_reload_pending) {
                ctx->tima_reload_pending = (uint8_t)(ctx->tima_reload_pending - c);
            } else {
                ctx->tima_reload_pending = 0;
                ctx->io[0x05] = ctx->io[0x06];
                ctx->io[0x0F] |= 0x04;
            }
        }

        const uint32_t pending = ctx->cycles - ctx->last_sync_cycles;
        bool sync = false;
        const GBPpu* p = ctx->ppu;
        if (p && (p->lcdc & 0x80)) {
            const uint32_t len = mode_length(p, ctx);
            sync = p->mode_cycles >= len || pending >= len - p->mode_cycles;
        }
        if (!sync) sync = (t && (ctx->cycles & 0xFF) < t) || irq_due(ctx);
        if (sync) {
            if (pending) gbrt_ppu_catch_up(ctx);
            if (ctx->frame_done || irq_due(ctx)) ctx->stopped = 1;
        }

        if (ctx->apu) gb_audio_step(ctx, t);
    }

    if (ctx->ime_pending && --ctx->ime_pending == 0) {
        ctx->ime = 1;
        // The instruction after EI has now completed: an interrupt that is
        // already waiting is taken before the next one, so hand control back
        // to the run loop exactly as the single-step path would.
        if (irq_pending(ctx)) ctx->stopped = 1;
    }
}

void gb_add_cycles(GBContext* ctx, uint32_t cycles) {
    ctx->cycles += cycles;
    ctx->frame_cycles += cycles;
    if (ctx->cycle_budget && ctx->cycles - ctx->budget_start_cycles >= ctx->cycle_budget) ctx->stopped = 1;
    if (ctx->lcd_off) {
        ctx->frame_lcd_off_cycles += cycles;
        ctx->total_lcd_off_cycles += cycles;
    }
}

void gb_halt(GBContext* ctx) { ctx->halted = 1; }

void gb_stop(GBContext* ctx) {
    if (ctx->config.model == 1 && !ctx->config.cgb_compatibility_mode && (ctx->io[0x4D] & 1)) {
        ctx->io[0x4D] &= (uint8_t)~1;
        ctx->cgb_double_speed ^= 1;
        ctx->stopped = 1;
        return;
    }
    ctx->stopped = 1;
    ctx->stop_mode_active = 1;
}

uint32_t gb_handle_interrupts(GBContext* ctx) {
    static const char* const kNames[5] = {"VBLANK", "STAT", "TIMER", "SERIAL", "JOYPAD"};
    if (!ctx->ime) return 0;
    const uint8_t pending = ctx->io[0x0F] & ctx->io[0x80] & 0x1F;
    if (!pending) return 0;
    const uint32_t start = ctx->cycles;
    ctx->ime = 0;
    ctx->halted = 0;
    ctx->stop_mode_active = 0;
    const int bit = __builtin_ctz(pending);
    const uint16_t vector = (uint16_t)(0x40 + bit * 8);
    gbrt_log_interrupt_service(ctx, kNames[bit], vector, ctx->io[0x0F], ctx->io[0x80], (uint8_t)bit, ctx->pc, ctx->sp);
    ctx->io[0x0F] &= (uint8_t)~(1u << bit);
    gb_tick(ctx, 8);
    ctx->sp = (uint16_t)(ctx->sp - 2);
    gb_write8(ctx, ctx->sp, (uint8_t)ctx->pc);
    gb_write8(ctx, (uint16_t)(ctx->sp + 1), (uint8_t)(ctx->pc >> 8));
    gb_tick(ctx, 8);
    ctx->pc = vector;
    gb_tick(ctx, 4);
    ctx->stopped = 1;
    return ctx->cycles - start;  // 20, or 10 dots in double speed
}

uint32_t gb_run_cycles(GBContext* ctx, uint32_t budget) {
    const uint32_t start = ctx->cycles;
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

    bool post_frame_pass = false;
    for (;;) {
        const uint32_t elapsed = ctx->cycles - start;
        if (own && elapsed >= budget) break;
        if (guard && ctx->cycles - ctx->budget_start_cycles >= ctx->cycle_budget) {
            ctx->budget_start_cycles = ctx->cycles;
            ctx->cycle_budget =
                (elapsed < kLcdOnFrameLimit + 1 && kLcdOnFrameLimit + 1 - elapsed < kGuardStep)
                    ? kLcdOnFrameLimit + 1 - elapsed
                    : kGuardStep;
        }

        if (ctx->ime) gb_handle_interrupts(ctx);

        const uint32_t e = ctx->cycles - start;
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
        ctx->stopped = 0;

        bool run = true;
        if (ctx->stop_mode_active) {
            if (irq_pending(ctx) || joypad_line_low(ctx)) {
                ctx->stop_mode_active = 0;
            } else {
                gb_tick(ctx, 4);
                run = false;
            }
        }
        if (run) {
            if (ctx->halted)
                gb_tick(ctx, 4);
            else
                gb_step(ctx);
        }
        gbrt_ppu_catch_up(ctx);
    }

    if (own || guard) {
        ctx->cycle_budget = saved_budget;
        ctx->budget_start_cycles = saved_start;
    }
    return ctx->cycles - start;
}

void gb_reset_frame(GBContext* ctx) {
    if (ctx->frame_done || ctx->frame_cycles) {
        ctx->frame_count++;
    } else if (ctx->frame_count == 0 && gb_before_first_frame) {
        gb_before_first_frame(ctx);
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
}

uint32_t gb_run_frame(GBContext* ctx) {
    gb_reset_frame(ctx);
    return gb_run_cycles(ctx, 0);
}

uint32_t gb_step(GBContext* ctx) {
    count_instruction();
    const uint32_t before = ctx->cycles;
    if (!ctx->halt_bug) {
        if (gb_step_hook) gb_step_hook(ctx);
    } else if (!ctx->config.interpreter_disabled) {
        gb_interpret(ctx, ctx->pc);
        return 0;
    }
    dispatch_at_pc(ctx);
    return ctx->cycles - before;
}

uint32_t gb_debug_step(GBContext* ctx, int engine) {
    ctx->stopped = 0;
    ctx->irq_stepped = 0;
    const uint32_t before = ctx->cycles;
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
            return ctx->cycles - before;
        }
    }
    if (ctx->stop_mode_active) {
        if (irq_pending(ctx) || joypad_line_low(ctx)) {
            ctx->stop_mode_active = 0;
        } else {
            gb_tick(ctx, 4);
            return ctx->cycles - before;
        }
    }
    const uint8_t saved_single = ctx->single_step;
    ctx->fallback_seen = 0;
    ctx->single_step = 1;
    if (gb_step_hook && !ctx->halt_bug) gb_step_hook(ctx);
    if (engine == 1 || (ctx->halt_bug && !ctx->config.interpreter_disabled))
        gb_interpret(ctx, ctx->pc);
    else
        dispatch_at_pc(ctx);
    ctx->single_step = saved_single;
    return ctx->cycles - before;
}

int gb_frame_hold_at_vblank(GBContext* ctx) {
    if (ctx->frame_hold_active) return 1;
    if (ctx->frame_hold_release_pending) {
        ctx->frame_hold_release_pending = 0;
        return 0;
    }
    if (!gb_frame_hold_hook) return 0;
    if (!gb_frame_hold_hook(ctx)) {
        ctx->frame_hold_released_by_limit = 0;
        return 0;
    }
    if (ctx->frame_hold_released_by_limit) return 0;
    ctx->frame_hold_count++;
    ctx->frame_hold_active = 1;
    ctx->frame_hold_cycles = 0;
    return 1;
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
}

bool gb_serial_take_slave_byte(GBContext* ctx, uint8_t* out) {
    if (!ctx->serial_transfer.slave_armed) return false;
    if (out) *out = ctx->serial_transfer.slave_outgoing;
    return true;
}

}  // extern "C"
