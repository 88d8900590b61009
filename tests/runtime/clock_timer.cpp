// Divider and timer edges, the reload delay, the DIV-write and TAC-change
// glitches, and what double speed does to each unit's share of time.
#include "bus_fixture.h"

using bus_test::Machine;

namespace {

struct Timer {
    Machine m;
    // The divider is put at `div` with no step before it, which a TAC write
    // may take for a falling bit: TIMA is set after that write.
    Timer(uint8_t tac, uint16_t div, uint8_t tima = 0, uint8_t tma = 0) {
        m.lcd_off();
        m.wr(0xFF07, 0x00);
        m.ctx->div_counter = div;
        m.wr(0xFF07, tac);
        m.wr(0xFF05, tima);
        m.wr(0xFF06, tma);
        m.wr(0xFF0F, 0x00);
    }
    uint8_t tima() { return m.rd(0xFF05); }
    uint8_t iflag() { return m.rd(0xFF0F) & 0x1F; }
};

TEST(ClockTimer, each_rate_counts_falling_edges_of_its_divider_bit) {
    const struct {
        uint8_t tac;
        uint8_t counts_in_1024;
    } cases[] = {{0x04, 1}, {0x05, 64}, {0x06, 16}, {0x07, 4}, {0x03, 0}};
    for (const auto& c : cases) {
        Timer t(c.tac, 0);
        for (int i = 0; i < 256; ++i) gb_tick(t.m.ctx, 4);
        EXPECT_EQ(t.tima(), c.counts_in_1024) << "TAC " << (int)c.tac;
    }
}

TEST(ClockTimer, tick_crossing_bit_3_edge_counts_once) {
    Timer t(0x05, 0x000E);
    gb_tick(t.m.ctx, 4);
    EXPECT_EQ(t.tima(), 1);
    gb_tick(t.m.ctx, 4);
    EXPECT_EQ(t.tima(), 1);
}

TEST(ClockTimer, overflow_reloads_after_four_cycles) {
    const struct {
        const char* name;
        uint16_t div;
        uint32_t tick;
        uint8_t tima_after;
        uint8_t if_after;
    } cases[] = {
        {"tick of 4 ending on the overflow leaves TIMA at 0", 0x000C, 4, 0x00, 0x00},
        {"tick of 12 ending on the overflow too", 0x0004, 12, 0x00, 0x00},
        {"tick of 8 reaches the reload", 0x000C, 8, 0x80, 0x04},
        {"tick of 2 leaves TIMA at 0", 0x000E, 2, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Timer t(0x05, c.div, 0xFF, 0x80);
        gb_tick(t.m.ctx, c.tick);
        EXPECT_EQ(t.tima(), c.tima_after);
        EXPECT_EQ(t.iflag(), c.if_after);
    }
    Timer t(0x05, 0x000E, 0xFF, 0x80);
    gb_tick(t.m.ctx, 2);
    gb_tick(t.m.ctx, 3);
    EXPECT_EQ(t.tima(), 0x00);
    gb_tick(t.m.ctx, 1);
    EXPECT_EQ(t.tima(), 0x80) << "reload four cycles after the overflow";
    EXPECT_EQ(t.iflag(), 0x04);
}

// The M-cycle after an overflow reads TIMA as 0 with no request yet; the
// next one loads TMA and requests. A TIMA write in the first cancels both;
// in the second it is lost, and a TMA write there goes to TIMA as well.
TEST(ClockTimer, reload_window_takes_writes_as_the_hardware_does) {
    struct Write {
        uint16_t addr = 0;  // 0: none
        uint8_t value = 0;
    };
    const struct {
        const char* name;
        Write in_zero_cycle, in_reload_cycle;
        uint8_t tima_in_zero, tima_in_reload, if_in_reload;
        uint8_t tima_after, if_after;
    } cases[] = {
        {"no write", {}, {}, 0x00, 0x80, 0x04, 0x80, 0x04},
        {"TIMA write at 0 cancels the reload", {0xFF05, 0x33}, {}, 0x33, 0x33, 0x00, 0x33, 0x00},
        {"TMA write at 0 is what is loaded", {0xFF06, 0x55}, {}, 0x00, 0x55, 0x04, 0x55, 0x04},
        {"TIMA write in the reload cycle is lost", {}, {0xFF05, 0x33}, 0x00, 0x80, 0x04, 0x80, 0x04},
        {"TMA write in the reload cycle reaches TIMA", {}, {0xFF06, 0x66}, 0x00, 0x80, 0x04, 0x66, 0x04},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Timer t(0x05, 0x000C, 0xFF, 0x80);
        gb_tick(t.m.ctx, 4);  // overflow as the M-cycle ends
        if (c.in_zero_cycle.addr) t.m.wr(c.in_zero_cycle.addr, c.in_zero_cycle.value);
        EXPECT_EQ(t.tima(), c.tima_in_zero);
        EXPECT_EQ(t.iflag(), 0x00);
        gb_tick(t.m.ctx, 4);
        if (c.in_reload_cycle.addr) t.m.wr(c.in_reload_cycle.addr, c.in_reload_cycle.value);
        EXPECT_EQ(t.iflag(), c.if_in_reload);
        if (!c.in_reload_cycle.addr) {
            EXPECT_EQ(t.tima(), c.tima_in_reload);
        }
        gb_tick(t.m.ctx, 4);
        EXPECT_EQ(t.tima(), c.tima_after);
        EXPECT_EQ(t.iflag(), c.if_after);
    }
}

// A DIV or TAC write that drops the timer line counts like an edge, and an
// overflow it causes takes the same way to the reload.
TEST(ClockTimer, a_glitch_count_that_overflows_waits_for_the_reload) {
    const struct {
        const char* name;
        uint16_t div;
        uint16_t addr;
        uint8_t value;
    } cases[] = {
        {"DIV write with the selected bit high", 0x000C, 0xFF04, 0x00},
        {"TAC to a rate whose bit is low", 0x000C, 0xFF07, 0x06},
        {"TAC disabling the timer", 0x000C, 0xFF07, 0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Timer t(0x05, c.div, 0xFF, 0x90);
        t.m.wr(c.addr, c.value);
        EXPECT_EQ(t.tima(), 0x00);
        EXPECT_EQ(t.iflag(), 0x00);
        gb_tick(t.m.ctx, 4);
        EXPECT_EQ(t.tima(), 0x90);
        EXPECT_EQ(t.iflag(), 0x04);
    }
}

TEST(ClockTimer, long_tick_counts_on_from_the_reloaded_value) {
    // A 656-cycle tick (the HRAM DMA routine) at 16 cycles per count.
    Timer t(0x05, 0x0000, 0xFE, 0x00);
    gb_tick(t.m.ctx, 656);
    // 41 edges: FF, overflow at the second, the third sees TMA reloaded and
    // counts it to 1, then 38 more.
    EXPECT_EQ(t.tima(), 39);
    EXPECT_EQ(t.iflag() & 0x04, 0x04);
}

TEST(ClockTimer, div_write_glitch_counts_when_the_selected_bit_was_set) {
    const struct {
        const char* name;
        uint8_t tac;
        uint16_t div;
        uint8_t tima_before, tima_after;
        uint8_t if_after;
    } cases[] = {
        {"bit 3 set", 0x05, 0x0008, 0x10, 0x11, 0x00},
        {"bit 3 clear", 0x05, 0x0004, 0x10, 0x10, 0x00},
        {"bit 9 set", 0x04, 0x0200, 0x10, 0x11, 0x00},
        {"timer off", 0x01, 0x0008, 0x10, 0x10, 0x00},
        {"overflow waits for the reload", 0x05, 0x0008, 0xFF, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Timer t(c.tac, c.div, c.tima_before, 0x42);
        t.m.wr(0xFF04, 0x99);
        EXPECT_EQ(t.m.ctx->div_counter, 0);
        EXPECT_EQ(t.m.rd(0xFF04), 0);
        EXPECT_EQ(t.tima(), c.tima_after);
        EXPECT_EQ(t.iflag(), c.if_after);
    }
}

// STOP resets the divider, with a speed switch or into stop mode, and the
// timer sees the selected bit fall as for a DIV write.
TEST(ClockTimer, stop_resets_the_divider_with_the_div_write_glitch) {
    const struct {
        const char* name;
        bool cgb;
        uint8_t key1, tac;
        uint16_t div;
        uint8_t tima_after;
        uint8_t double_speed, stop_mode;
    } cases[] = {
        {"speed switch, bit 3 set", true, 0x01, 0x05, 0xE8A8, 0x11, 1, 0},
        {"speed switch, bit 3 clear", true, 0x01, 0x05, 0xE8A4, 0x10, 1, 0},
        {"speed switch, timer off", true, 0x01, 0x01, 0xE8A8, 0x10, 1, 0},
        {"stop mode, colour machine", true, 0x00, 0x06, 0x0020, 0x11, 0, 1},
        {"stop mode, monochrome machine", false, 0x01, 0x04, 0x0200, 0x11, 0, 1},
        {"stop mode, bit 9 clear", false, 0x00, 0x04, 0x01FC, 0x10, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bus_test::CartSpec spec;
        spec.cgb = c.cgb;
        Machine m(spec);
        m.lcd_off();
        m.wr(0xFF07, 0x00);
        m.ctx->div_counter = c.div;
        m.wr(0xFF05, 0x10);
        m.wr(0xFF0F, 0x00);
        m.wr(0xFF07, c.tac);
        m.wr(0xFF4D, c.key1);
        gb_stop(m.ctx);
        EXPECT_EQ(m.ctx->div_counter, 0);
        EXPECT_EQ(m.rd(0xFF04), 0);
        EXPECT_EQ(m.rd(0xFF05), c.tima_after);
        EXPECT_EQ(m.ctx->cgb_double_speed, c.double_speed);
        EXPECT_EQ(m.ctx->stop_mode_active, c.stop_mode);
        if (!c.stop_mode) {
            gb_tick(m.ctx, 256);
            EXPECT_EQ(m.rd(0xFF04), 1) << "the divider counts on from 0 after the switch";
        }
    }
}

// The write lands at the start of its machine cycle, before the divider
// steps: what counts is the line there and the step after it under the new
// TAC. Each case ticks one machine cycle up to `div` under the old TAC, then
// writes; the count is TIMA's total.
TEST(ClockTimer, tac_change_that_drops_the_timer_line_counts_once) {
    const struct {
        const char* name;
        uint8_t from, to;
        uint16_t div;
        uint8_t tima_after;
    } cases[] = {
        {"switch to a clear bit", 0x05, 0x04, 0x000C, 1},
        {"disable while the bit is set", 0x05, 0x01, 0x000C, 1},
        {"switch to another set bit", 0x05, 0x06, 0x002C, 0},
        {"bit clear before", 0x05, 0x04, 0x0004, 0},
        {"enable only", 0x01, 0x05, 0x000C, 0},
        {"bit clear as the write lands, set after the step", 0x05, 0x04, 0x0008, 0},
        {"enable as the bit falls", 0x01, 0x05, 0x0010, 1},
        {"switch to a bit as it falls", 0x04, 0x05, 0x0010, 1},
        {"disable as the bit falls: one count", 0x05, 0x01, 0x0010, 1},
        {"switch to a set bit as the old one falls", 0x05, 0x06, 0x0030, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Timer t(c.from, static_cast<uint16_t>(c.div - 4));
        gb_tick(t.m.ctx, 4);
        t.m.wr(0xFF07, c.to);
        EXPECT_EQ(t.tima(), c.tima_after);
    }
    // After the change the new rate applies.
    Timer t(0x04, 0x0004);
    t.m.wr(0xFF07, 0x05);
    for (int i = 0; i < 4; ++i) gb_tick(t.m.ctx, 4);
    EXPECT_EQ(t.tima(), 1);
}

int g_samples = 0;
void count_sample(GBContext*, int16_t, int16_t) { ++g_samples; }

TEST(ClockSpeed, double_speed_halves_picture_and_audio_time_but_not_the_divider) {
    struct Run {
        uint32_t cycles, div, ly_lines;
        int samples;
    };
    auto run = [](bool ds) {
        Machine m;
        GBPlatformCallbacks cb{};
        cb.on_audio_sample = count_sample;
        gb_set_platform_callbacks(m.ctx, &cb);
        m.wr(0xFF40, 0x00);
        m.wr(0xFF40, 0x91);  // LCD on: line 0, mode 2
        m.ctx->cgb_double_speed = ds ? 1 : 0;
        m.ctx->div_counter = 0;
        g_samples = 0;
        const uint32_t c0 = gb_now(m.ctx);
        for (int i = 0; i < 456 * 10; ++i) gb_tick(m.ctx, 4);  // 40 lines of CPU time
        Run r;
        r.cycles = gb_now(m.ctx) - c0;
        gb_clock_settle(m.ctx);  // quiet ticks leave the divider in the clock's record
        r.div = m.ctx->div_counter;
        r.ly_lines = m.rd(0xFF44);
        r.samples = g_samples;
        return r;
    };
    const Run normal = run(false);
    const Run fast = run(true);
    EXPECT_EQ(normal.cycles, 456u * 40);
    EXPECT_EQ(fast.cycles, 456u * 20);
    EXPECT_EQ(normal.div, (456u * 40) & 0xFFFF);
    EXPECT_EQ(fast.div, normal.div) << "the divider takes the full amount";
    EXPECT_NEAR((int)normal.ly_lines, 40, 1);
    EXPECT_NEAR((int)fast.ly_lines, 20, 1);
    if (normal.samples > 0) {
        EXPECT_NEAR(fast.samples * 2, normal.samples, 3);
    }
}

TEST(ClockSpeed, oam_dma_and_serial_take_cpu_cycles_in_double_speed) {
    Machine m;
    m.lcd_off();
    m.ctx->cgb_double_speed = 1;
    m.wr(0xFF46, 0xC0);
    gb_tick(m.ctx, 8 + 640);
    EXPECT_EQ(m.ctx->dma.active, 0);
    EXPECT_EQ(m.ctx->dma.progress, 160);
    m.wr(0xFF04, 0x00);  // the serial clock restarts here
    m.wr(0xFF02, 0x81);
    gb_tick(m.ctx, 4088);
    EXPECT_EQ(m.ctx->serial_transfer.active, 1);
    gb_tick(m.ctx, 4);
    EXPECT_EQ(m.ctx->serial_transfer.active, 0);
}

}  // namespace
