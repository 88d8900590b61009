// The yield flags `stopped` and `single_step` and the quick tick. A tick
// that fits the clock's room takes for granted that neither flag is set, and
// release builds let the compiler drop the yield test after it; the setters
// keep that true by taking the room away. This unit is built as a debug
// build would be, where the quick tick checks it.
#undef NDEBUG

#include "bus_fixture.h"
#include "runtime/cpu.h"

using bus_test::Machine;

namespace {

// A machine with quiet lines and nothing else on, whose clock has room for
// many ticks.
void with_room(Machine& m) {
    m.wr(0xFF40, 0x91);
    for (int i = 0; i < 300; ++i) gb_tick(m.ctx, 4);
    ASSERT_GT(m.ctx->clock.room, 8u);
}

struct Flag {
    const char* name;
    void (*set)(GBContext*);    // through its setter
    void (*poke)(GBContext*);   // written into the context past the setter
    void (*clear)(GBContext*);
};
const Flag kFlags[] = {
    {"stopped", [](GBContext* c) { gb_set_stopped(c, 1); }, [](GBContext* c) { c->stopped = 1; },
     [](GBContext* c) { gb_set_stopped(c, 0); }},
    {"single_step", [](GBContext* c) { gb_set_single_step(c, 1); }, [](GBContext* c) { c->single_step = 1; },
     [](GBContext* c) { gb_set_single_step(c, 0); }},
};

TEST(YieldFlags, set_through_their_setters_the_next_tick_is_a_full_one_and_the_yield_is_seen) {
    for (const Flag& f : kFlags) {
        SCOPED_TRACE(f.name);
        Machine m;
        with_room(m);
        f.set(m.ctx);
        EXPECT_EQ(m.ctx->clock.room, 0u);
        gb_tick(m.ctx, 4);
        EXPECT_NE(gb_yield_due(m.ctx), 0u);
        // Cleared, the ticks find room again.
        f.clear(m.ctx);
        gb_set_stopped(m.ctx, 0);
        for (int i = 0; i < 4; ++i) gb_tick(m.ctx, 4);
        EXPECT_GT(m.ctx->clock.room, 0u);
        EXPECT_EQ(gb_yield_due(m.ctx), 0u);
    }
}

TEST(YieldFlagsDeathTest, written_past_their_setters_the_quick_tick_stops_a_debug_build) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const Flag& f : kFlags) {
        SCOPED_TRACE(f.name);
        EXPECT_DEATH(
            {
                Machine m;
                with_room(m);
                f.poke(m.ctx);
                gb_tick(m.ctx, 4);
            },
            "set without gb_set_stopped or gb_set_single_step");
    }
}

}  // namespace
