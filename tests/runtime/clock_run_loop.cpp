// Interrupt entry, HALT and STOP, the EI delay, the run loop's budget and
// frame end, the bounded slice, and the frame hold.
#include "bus_fixture.h"

#include <algorithm>

using bus_test::CartSpec;
using bus_test::Machine;
using bus_test::Op;
using bus_test::ScriptScope;

namespace {

// Puts the emulated machine into a known state, lets time pass, and checks cycle counts,
// registers, the stack and the addresses that ran. In most tests start_at_main sets the CPU up, a
// ScriptScope plants an operation at kMain and records a trace, and the run loop or the single
// step moves the machine on. The setup has an order: start_at_main clears IME, IF and IE, so a
// case sets its own values after that call. Other tests leave the CPU out and call
// gb_handle_interrupts or gb_tick directly, which shows the cost of one entry or one tick alone.
constexpr uint16_t kMain = 0x0150;

// The stack top is in work RAM, so a pushed pc lands at 0xDFEE and 0xDFEF, where tests read it
// back. The halted and stopped flags and the LCD are left as they were; a test that depends on
// them sets them itself.
void start_at_main(Machine& m) {
    m.ctx->pc = kMain;
    m.ctx->sp = 0xDFF0;
    m.ctx->ime = 0;
    m.wr(0xFF0F, 0x00);
    m.wr(0xFFFF, 0x00);
}

TEST(ClockInterrupts, entry_costs_20_cycles_pushes_pc_and_takes_highest_priority) {
    // The lowest set bit of IF & IE wins, and its vector is 0x40 plus 8 times the bit number. In
    // the last case 0x1F & 0x14 leaves bits 2 and 4; bit 2 gives 0x50, and only that bit is
    // cleared, so IF becomes 0x1B.
    const struct {
        uint8_t iflag, ie;
        uint16_t vector;
        uint8_t if_after;
    } cases[] = {
        {0x1F, 0x1F, 0x40, 0x1E}, {0x1E, 0x1F, 0x48, 0x1C}, {0x1C, 0x1F, 0x50, 0x18},
        {0x18, 0x1F, 0x58, 0x10}, {0x10, 0x1F, 0x60, 0x00}, {0x1F, 0x14, 0x50, 0x1B},
    };
    for (const auto& c : cases) {
        Machine m;
        m.lcd_off();
        start_at_main(m);
        m.ctx->ime = 1;
        m.ctx->halted = 1;
        m.wr(0xFFFF, c.ie);
        m.ctx->io[0x0F] = c.iflag;
        // Cleared last, so that the 1 expected below can only come from gb_handle_interrupts and
        // not from the register writes before it.
        m.ctx->stopped = 0;
        const uint32_t before = gb_now(m.ctx);
        gb_handle_interrupts(m.ctx);
        EXPECT_EQ(gb_now(m.ctx) - before, 20u);
        EXPECT_EQ(m.ctx->pc, c.vector);
        EXPECT_EQ(m.ctx->io[0x0F] & 0x1F, c.if_after);
        EXPECT_EQ(m.ctx->ime, 0);
        EXPECT_EQ(m.ctx->halted, 0);
        EXPECT_EQ(m.ctx->stopped, 1);
        EXPECT_EQ(m.ctx->sp, 0xDFEE);
        // The pushed address is little-endian: 0x50 at 0xDFEE and 0x01 at 0xDFEF. The shift binds
        // tighter than the OR, so the expression needs no parentheses.
        EXPECT_EQ(m.rd(0xDFEE) | m.rd(0xDFEF) << 8, kMain);
    }
    Machine m;
    start_at_main(m);
    m.ctx->io[0x0F] = 0x01;
    m.wr(0xFFFF, 0x01);
    EXPECT_EQ(gb_handle_interrupts(m.ctx), 0u) << "nothing without IME";
    EXPECT_EQ(m.ctx->pc, kMain);
}

// The upper byte of pc is pushed first and the request is chosen only then:
// a push onto IE can take the request away (the CPU lands on 0x0000 with IF
// untouched) or leave another one; the lower byte comes too late to matter.
TEST(ClockInterrupts, a_push_that_overwrites_ie_decides_the_vector) {
    // With sp at 0x0000 the first push goes to 0xFFFF, which is IE. In the third case the upper
    // byte 0x04 replaces IE 0x05, so IF & IE leaves bit 2: vector 0x50, and IF keeps 0x01. With sp
    // at 0x0001 it is the second push that reaches IE, after the vector has been chosen.
    const struct {
        const char* name;
        uint16_t sp, pc;
        uint8_t iflag, ie;
        uint16_t vector;
        uint8_t if_after, ie_after;
    } cases[] = {
        {"upper byte disables the request", 0x0000, 0x0234, 0x01, 0x01, 0x0000, 0x01, 0x02},
        {"upper byte keeps the request", 0x0000, 0x0134, 0x01, 0x01, 0x0040, 0x00, 0x01},
        {"upper byte leaves a lower-priority one", 0x0000, 0x0434, 0x05, 0x05, 0x0050, 0x01, 0x04},
        {"upper byte clears IE entirely", 0x0000, 0x0034, 0x1F, 0x1F, 0x0000, 0x1F, 0x00},
        {"lower byte lands on IE after the choice", 0x0001, 0x0000, 0x01, 0x01, 0x0040, 0x00, 0x00},
        {"stack elsewhere", 0xDFF0, 0x1234, 0x01, 0x01, 0x0040, 0x00, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.lcd_off();
        start_at_main(m);
        m.ctx->pc = c.pc;
        m.ctx->sp = c.sp;
        m.ctx->ime = 1;
        m.wr(0xFFFF, c.ie);
        m.ctx->io[0x0F] = c.iflag;
        const uint32_t before = gb_now(m.ctx);
        gb_handle_interrupts(m.ctx);
        EXPECT_EQ(gb_now(m.ctx) - before, 20u);
        EXPECT_EQ(m.ctx->pc, c.vector);
        EXPECT_EQ(m.ctx->io[0x0F] & 0x1F, c.if_after);
        // IE is kept in io[0x80], the slot after the I/O registers, so the check sees what the
        // push left there without a bus read.
        EXPECT_EQ(m.ctx->io[0x80], c.ie_after);
        // The subtraction is done in int, so without the cast sp 0x0000 would give -2 instead of
        // the wrapped 0xFFFE.
        EXPECT_EQ(m.ctx->sp, (uint16_t)(c.sp - 2));
        EXPECT_EQ(m.ctx->ime, 0);
    }
}

// Addresses the code ran, up to and including the first interrupt vector.
std::vector<uint16_t> until_vector(const std::vector<uint16_t>& trace) {
    std::vector<uint16_t> out;
    for (uint16_t a : trace) {
        out.push_back(a);
        // The scripts start at 0x0150, so an address below 0x100 means a vector was entered. If
        // none was, the whole trace comes back, and the caller has to look at the last entry to
        // tell the two apart.
        if (a < 0x100) break;
    }
    return out;
}

struct TimingCase {
    const char* name;
    Op op;
    uint8_t arg;
    uint8_t ime;
    uint8_t iflag, ie;
};

// The run loop and the single-step path must take an interrupt at the same
// instruction boundary.
TEST(ClockInterrupts, run_loop_and_single_step_agree_on_interrupt_timing) {
    // In each case nothing can be taken before the operation at kMain runs: IME is clear, or IF &
    // IE is 0. The operation itself makes the request due, so the trace shows how many
    // instructions follow it before the vector.
    const TimingCase cases[] = {
        {"EI with a request already waiting", Op::Ei, 0, 0, 0x01, 0x01},
        {"IE write enables a waiting request", Op::WriteIe, 0x04, 1, 0x04, 0x00},
        {"IF write requests with IE set", Op::WriteIf, 0x02, 1, 0x00, 0x02},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint16_t> runs[2];
        for (int path = 0; path < 2; ++path) {
            Machine m;
            m.lcd_off();
            ScriptScope s(m.ctx);
            s.script.ops[kMain] = {c.op, c.arg};
            start_at_main(m);
            m.ctx->ime = c.ime;
            m.ctx->io[0x0F] = c.iflag;
            m.ctx->io[0x80] = c.ie;
            if (path == 0) {
                gb_run_cycles(m.ctx, 200);
            } else {
                for (int i = 0; i < 50; ++i) gb_debug_step(m.ctx, 0);
            }
            // One path runs for 200 cycles and the other for 50 steps, so the full traces differ
            // in length. Cutting both at the first vector leaves the part that has to match.
            runs[path] = until_vector(s.script.trace);
        }
        EXPECT_EQ(runs[0], runs[1]);
        // Equal traces alone would also pass if neither path took the interrupt. The trace must
        // have an entry before back() is called, and that entry must be a vector.
        ASSERT_FALSE(runs[0].empty());
        EXPECT_LT(runs[0].back(), 0x100) << "the interrupt was taken";
    }
}

TEST(ClockInterrupts, ei_delay_takes_the_interrupt_after_the_next_instruction) {
    Machine m;
    m.lcd_off();
    ScriptScope s(m.ctx);
    s.script.ops[kMain] = {Op::Ei, 0};
    start_at_main(m);
    m.ctx->io[0x0F] = 0x01;
    m.ctx->io[0x80] = 0x01;
    gb_run_cycles(m.ctx, 200);
    // The instruction at kMain + 1 still runs although the request was waiting before EI, because
    // EI takes effect one instruction late.
    const std::vector<uint16_t> want = {kMain, kMain + 1, 0x40};
    EXPECT_EQ(until_vector(s.script.trace), want);
}

struct HaltCase {
    const char* name;
    uint8_t ime;
    bool serviced;
};

TEST(ClockHalt, halt_wakes_on_a_request_with_ime_0_and_1) {
    const HaltCase cases[] = {{"IME 0 resumes after HALT", 0, false}, {"IME 1 takes the interrupt", 1, true}};
    for (const HaltCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.lcd_off();
        ScriptScope s(m.ctx);
        s.script.ops[kMain] = {Op::Halt, 0};
        start_at_main(m);
        m.ctx->ime = c.ime;
        // TIMA starts at 0xFE and overflows on its second count. With TMA 0 the next overflow is
        // 256 counts of 16 cycles away, 4096 in all, so the 400-cycle run sees a single request.
        m.wr(0xFF06, 0x00);
        m.wr(0xFF05, 0xFE);
        m.wr(0xFF07, 0x05);  // overflow within about 32 cycles
        m.wr(0xFFFF, 0x04);
        gb_run_cycles(m.ctx, 400);
        EXPECT_EQ(m.ctx->halted, 0);
        const auto& tr = s.script.trace;
        const bool reached_vector = std::find(tr.begin(), tr.end(), 0x50) != tr.end();
        const bool resumed = std::find(tr.begin(), tr.end(), kMain + 1) != tr.end();
        EXPECT_EQ(reached_vector, c.serviced);
        // With IME set the code may stay in the handler, since nothing scripted at 0x50 returns.
        // Only the IME 0 case has to reach kMain + 1.
        EXPECT_TRUE(resumed || c.serviced);
        if (c.serviced) {
            EXPECT_EQ(m.rd(0xDFEE) | m.rd(0xDFEF) << 8, kMain + 1) << "returns after the HALT";
        } else {
            EXPECT_EQ(m.rd(0xFF0F) & 0x04, 0x04) << "request stays pending";
        }
    }
}

TEST(ClockHalt, stop_switches_speed_on_cgb_and_waits_for_a_button_on_dmg) {
    {
        Machine m;
        m.lcd_off();
        ScriptScope s(m.ctx);
        s.script.ops[kMain] = {Op::Stop, 0};
        start_at_main(m);
        // Bit 0 of KEY1 arms the speed switch; STOP then changes the speed instead of waiting for
        // a button.
        m.wr(0xFF4D, 0x01);
        // The switch pauses the CPU for 8,200 dots; the divider stands still.
        const uint32_t before = gb_now(m.ctx);
        gb_run_cycles(m.ctx, 8200 + 40);
        EXPECT_GE(gb_now(m.ctx) - before, 8200u);
        EXPECT_EQ(m.rd(0xFF04), 0) << "the divider counts only after the pause";
        EXPECT_EQ(m.ctx->cgb_double_speed, 1);
        // 0xFE is bit 7 for double speed plus the unused bits 1 to 6 read as 1. Bit 0 is back at 0
        // because the switch used up the request.
        EXPECT_EQ(m.rd(0xFF4D), 0xFE);
        EXPECT_EQ(m.ctx->stop_mode_active, 0);
        // STOP takes two bytes, so the next address is kMain + 2.
        EXPECT_EQ(s.script.trace.at(1), kMain + 2) << "back in the dispatcher right after STOP";
    }
    CartSpec dmg;
    dmg.cgb = false;
    Machine m(dmg);
    m.lcd_off();
    ScriptScope s(m.ctx);
    s.script.ops[kMain] = {Op::Stop, 0};
    start_at_main(m);
    // Joypad bits are low when pressed, so 0xFF in both halves means no button is held and STOP
    // has nothing to wake it.
    m.ctx->joypad[0] = m.ctx->joypad[1] = 0xFF;
    m.wr(0xFF00, 0x10);  // select the buttons
    gb_run_cycles(m.ctx, 2000);
    EXPECT_EQ(m.ctx->stop_mode_active, 1);
    EXPECT_EQ(s.script.trace.size(), 1u);
    m.ctx->joypad[1] = 0xFE;  // A
    gb_run_cycles(m.ctx, 40);
    EXPECT_EQ(m.ctx->stop_mode_active, 0);
    EXPECT_GT(s.script.trace.size(), 1u);
}

TEST(ClockRunLoop, returns_at_the_budget_and_restores_the_outer_budget) {
    Machine m;
    m.lcd_off();
    ScriptScope s(m.ctx);
    start_at_main(m);
    m.ctx->cycle_budget = 0;
    const uint32_t ran = gb_run_cycles(m.ctx, 1000);
    EXPECT_GE(ran, 1000u);
    // The run may end a little past its budget, because an instruction that has begun is finished;
    // the overshoot has to stay under 24 cycles.
    EXPECT_LT(ran, 1000u + 24);
    EXPECT_EQ(m.ctx->cycle_budget, 0u);
}

// Translated code only tests `stopped`; with the LCD off, IME clear and no
// budget nothing else would ever end the slice.
TEST(ClockRunLoop, unbounded_slice_with_lcd_off_still_returns) {
    // 0 and 0xFFFFFFFF both stand for no budget, and both must end after a frame of time. A jump
    // to itself takes 12 cycles and 70224 is 5852 of them, so the first total above the frame
    // length is 70236.
    for (uint32_t budget : {0u, 0xFFFFFFFFu}) {
        Machine m;
        m.lcd_off();
        ScriptScope s(m.ctx);
        s.script.ops[kMain] = {Op::JrSelf, 0};
        start_at_main(m);
        const uint32_t ran = gb_run_cycles(m.ctx, budget);
        EXPECT_GT(ran, 70224u);
        EXPECT_LE(ran, 70224u + 12);
        EXPECT_EQ(m.ctx->cycle_budget, 0u);
    }
}

TEST(ClockRunLoop, returns_after_the_vblank_handler_reenables_interrupts) {
    Machine m;
    ScriptScope s(m.ctx);
    s.script.ops[kMain] = {Op::JrSelf, 0};
    s.script.ops[0x40] = {Op::Reti, 0};
    start_at_main(m);
    m.ctx->ime = 1;
    m.wr(0xFFFF, 0x01);
    gb_reset_frame(m.ctx);
    const uint32_t ran = gb_run_cycles(m.ctx, 0xFFFFFFFFu);
    // The slice does not end at the moment VBlank is requested. It goes on until RETI has set IME
    // again, which is why pc is back at the loop and not inside the handler.
    EXPECT_EQ(m.ctx->frame_done, 1);
    EXPECT_EQ(m.ctx->pc, kMain);
    EXPECT_EQ(m.ctx->ime, 1);
    EXPECT_LE(ran, 70224u);
    EXPECT_NE(std::find(s.script.trace.begin(), s.script.trace.end(), 0x40), s.script.trace.end());
}

TEST(ClockRunLoop, frame_without_a_vblank_handler_runs_one_frame_of_time) {
    Machine m;
    ScriptScope s(m.ctx);
    s.script.ops[kMain] = {Op::JrSelf, 0};
    start_at_main(m);
    gb_reset_frame(m.ctx);
    const uint32_t ran = gb_run_cycles(m.ctx, 0xFFFFFFFFu);
    EXPECT_EQ(m.ctx->frame_done, 1);
    EXPECT_GT(ran, 70224u);
    EXPECT_LE(ran, 70224u + 12);
}

TEST(ClockRunLoop, reset_frame_counts_frames_and_calls_the_first_frame_hook) {
    static int calls = 0;
    // The hook is a plain function pointer, so its lambda cannot capture and the counter is
    // static. Setting it to 0 here keeps a repeated run of the test correct.
    calls = 0;
    Machine m;
    m.ctx->hooks.before_first_frame = [](GBContext*) { ++calls; };
    gb_reset_frame(m.ctx);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m.ctx->frame_count, 0u);
    m.ctx->frame_done = 1;
    m.ctx->frame_cycles = 100;
    gb_reset_frame(m.ctx);
    EXPECT_EQ(m.ctx->frame_count, 1u);
    EXPECT_EQ(m.ctx->frame_done, 0);
    EXPECT_EQ(m.ctx->frame_cycles, 0u);
    EXPECT_EQ(calls, 1);
}

// A nonzero result tells the clock that the game's frame is unfinished, which asks for a hold at
// each VBlank.
int always_unfinished(GBContext*) { return 1; }

TEST(ClockFrameHold, limit_releases_the_hold_and_the_next_vblank_does_not_hold_again) {
    Machine m;
    m.ctx->hooks.frame_hold = always_unfinished;
    EXPECT_EQ(m.ctx->hooks.frame_hold_limit, 140448u) << "a new machine's";
    m.wr(0xFF40, 0x00);
    m.wr(0xFF40, 0x91);
    // The guard ends the search after 400,000 cycles, more than five frames, so a hold that does
    // not begin fails the assertion below instead of hanging the test.
    int guard = 0;
    while (!m.ctx->frame_hold_active && ++guard < 100000) gb_tick(m.ctx, 4);
    ASSERT_EQ(m.ctx->frame_hold_active, 1);
    EXPECT_EQ(m.rd(0xFF44), 143);
    const uint32_t frozen = gb_now(m.ctx);
    uint32_t held = 0;
    while (m.ctx->frame_hold_active && held < 200000) {
        gb_tick(m.ctx, 4);
        held += 4;
    }
    // The limit is two frames of 70224 cycles. It is a multiple of the 4-cycle tick, so the hold
    // can end on it exactly.
    EXPECT_EQ(held, 140448u);
    EXPECT_EQ(gb_now(m.ctx), frozen) << "time stands still during the hold";
    EXPECT_EQ(m.ctx->frame_hold_released_by_limit, 1);
    EXPECT_EQ(m.ctx->frame_hold_forced_releases, 1u);
    for (int i = 0; i < 2 * 70224 / 4; ++i) gb_tick(m.ctx, 4);
    EXPECT_EQ(m.ctx->frame_hold_count, 1u) << "no new hold while the game stays unfinished";
    EXPECT_EQ(m.ctx->frame_hold_active, 0);
}

}  // namespace

// The frame's cycle counts take each tick once, also the ticks that find an
// interrupt due while the picture unit catches up inside them (the VBlank
// request with IME set lets go of the clock's record from within the tick).
TEST(ClockRunLoop, frame_cycle_counts_take_every_tick_once) {
    struct Case {
        const char* name;
        uint8_t lcdc;
        uint8_t ie;
        bool double_speed;
    };
    constexpr Case kCases[] = {
        {"LCD on, VBlank interrupt taken", 0x91, 0x01, false},
        {"LCD on, VBlank and STAT interrupts taken, double speed", 0x91, 0x03, true},
        {"LCD off, timer interrupt taken", 0x00, 0x04, false},
    };
    // All amounts are even, so halving them in double speed loses nothing. One round is 96 cycles,
    // and 40,000 ticks come to 480,000, enough for several frames even at half the picture time.
    constexpr uint32_t kTicks[] = {4, 8, 12, 4, 16, 24, 8, 20};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Machine m(CartSpec{.cgb = true});
        if (c.double_speed) {
            m.wr(0xFF4D, 0x01);
            gb_stop(m.ctx);
            ASSERT_TRUE(m.ctx->cgb_double_speed);
        }
        m.wr(0xFF40, c.lcdc);
        m.wr(0xFF41, 0x08);  // the HBlank STAT source, for the case that enables it
        // TMA 0xF0 leaves 16 counts of 16 cycles, so the timer requests an interrupt about every
        // 256 cycles.
        m.wr(0xFF06, 0xF0);
        m.wr(0xFF07, 0x05);
        m.wr(0xFF0F, 0x00);
        m.wr(0xFFFF, c.ie);
        m.ctx->ime = 1;
        gb_reset_frame(m.ctx);
        uint64_t ticked = 0;
        unsigned taken = 0;
        for (int i = 0; i < 40000; ++i) {
            m.ctx->stopped = 0;
            const uint32_t cycles = kTicks[i % 8];
            gb_tick(m.ctx, cycles);
            ticked += m.ctx->cgb_double_speed ? cycles / 2 : cycles;
            if (m.ctx->io[0x0F] & m.ctx->io[0x80] & 0x1F) {
                // IME stays set, so the next enabled request is due again inside a later tick,
                // which is the situation under test.
                m.wr(0xFF0F, 0x00);  // taken as a handler would
                ++taken;
            }
            if (m.ctx->frame_done) {
                // Ticks may leave their time in the clock's record; settling moves it into the
                // context, so it has to come before frame_cycles is read.
                gb_clock_settle(m.ctx);
                ASSERT_EQ(m.ctx->frame_cycles, ticked) << "after tick " << i;
                gb_reset_frame(m.ctx);
                ticked = 0;
            }
        }
        gb_clock_settle(m.ctx);
        EXPECT_GT(taken, 2u);
        EXPECT_EQ(m.ctx->frame_cycles, ticked);
        if (!(c.lcdc & 0x80)) {
            EXPECT_EQ(m.ctx->frame_lcd_off_cycles, ticked);
        }
    }
}
