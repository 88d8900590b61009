// Time: gb_tick advances every cycle-driven unit (clock chip, OAM DMA,
// serial port, divider and timer, the lazily synced picture unit, audio, the
// EI delay) and decides when translated code must return to the dispatcher.
// Around it: interrupt entry, HALT and STOP, the run loop, frame bookkeeping,
// the diagnostic single step and the frame hold.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"
#include "runtime/gb_context.h"

extern "C" {

// gb_tick (the quick tick, inline in cpu.h) and gb_tick_slow, the full one;
// ctx->debug.fast_path_disabled sends every tick down the full path.
void gb_add_cycles(GBContext* ctx, uint32_t cycles);
// gb_halt and gb_stop (clock.cpp) are declared in cpu.h with the tick, for
// the CPU code that calls them.
// The quick tick's room: a bus write that can move the next event (a timer,
// interrupt, LCD, DMA, serial, mapper or audio register) clears it.
void gb_clock_invalidate(GBContext* ctx);
// Writes out everything the clock holds back: runs the audio unit's timers
// up to now (they wait between samples), brings the cartridge clock's dot
// count, the frame count, the divider and the LCD-off counts up to now, and
// lets the context go (the next full tick takes it afresh). Called before
// anything reads or writes the unit, at the end of each run slice and
// before the machine is saved, hashed or compared.
void gb_clock_sync_audio(GBContext* ctx);
// The same for whichever context runs this unit (state saves and hashes see
// only the unit).
void gb_clock_sync_audio_unit(const GBApu* apu);
// Writes the frame count, the divider and DIV, TIMA and the LCD-off counts,
// which quiet ticks hold back, and runs an OAM DMA transfer they left
// behind; the bus calls it before DIV or TIMA is read or the timer's input
// is looked at, and before it or the picture unit looks at a transfer the
// clock holds back.
void gb_clock_settle(GBContext* ctx);
// Set in the record's `counts_held` while quiet ticks leave a running OAM
// DMA transfer behind (settling copies what they would have).
enum { GB_CLOCK_DMA_HELD = 2 };
// A context or audio unit about to be reset, loaded or freed: the record is
// dropped without writing anything.
void gb_clock_forget(GBContext* ctx);
void gb_clock_forget_audio(const GBApu* apu);
// Services one interrupt when IME is set; returns the cycles spent (0: none).
uint32_t gb_handle_interrupts(GBContext* ctx);

// Budget 0 and 0xFFFFFFFF set no budget of the call's own.
uint32_t gb_run_cycles(GBContext* ctx, uint32_t budget);
void gb_reset_frame(GBContext* ctx);
uint32_t gb_run_frame(GBContext* ctx);
uint32_t gb_step(GBContext* ctx);
// Engine 0: translated code through the dispatcher; 1: the interpreter.
uint32_t gb_debug_step(GBContext* ctx, int engine);

// Asked by the picture unit at the end of line 143's HBlank: 1 while it
// must hold there.
int gb_frame_hold_at_vblank(GBContext* ctx);

// The internal serial clock shifts a bit on each falling edge of one bit of
// the divider's counter: bit 8 (every 512 counts), or bit 3 (every 16) for
// the colour machine's fast clock; in double speed the counter runs twice
// as fast and so does the clock. The port takes the bit one machine cycle
// ahead of the counter as a DIV read sees it: its edges fall where the
// counter plus 4 reaches a multiple of the period.
inline uint16_t gb_serial_clock_count(uint16_t div) { return (uint16_t)(div + 4u); }
// The cycles from a counter value `div` to the `bits`-th falling edge after
// it; an edge that falls exactly at `div` is already past.
inline uint32_t gb_serial_cycles_to_finish(uint16_t div, bool fast, uint32_t bits) {
    const uint32_t period = fast ? 16u : 512u;
    return period * bits - (gb_serial_clock_count(div) & (period - 1u));
}
// DIV was written: the counter drops from `old_div` to 0, which is a falling
// edge of the serial clock's bit when that bit was set, and the remaining
// shifts follow the new phase.
void gb_serial_divider_reset(GBContext* ctx, uint16_t old_div);

// Serial completions from a link peer.
void gb_serial_complete_transfer(GBContext* ctx, uint8_t byte);
bool gb_serial_take_slave_byte(GBContext* ctx, uint8_t* out);

}  // extern "C"

// Divider bit whose falling edge clocks TIMA, by TAC bits 0-1.
static inline uint16_t gb_timer_source_mask(uint8_t tac) {
    static constexpr uint16_t kMasks[4] = {0x200, 0x08, 0x20, 0x80};
    return kMasks[tac & 3];
}
