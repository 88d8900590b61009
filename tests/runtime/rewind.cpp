// The rewind ring: order of pops, delta encoding edge cases and eviction.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/snapshot.h"

namespace {

using State = std::vector<uint8_t>;

// A push has two halves: gb_rewind_push_where hands out the place for the new state and
// gb_rewind_push_do takes it in. The copy has to come between the two calls, and `s` must have the
// size the ring was created with.
void push(GBRewindBuffer* rb, const State& s) {
    uint8_t* where = gb_rewind_push_where(rb);
    std::memcpy(where, s.data(), s.size());
    gb_rewind_push_do(rb);
}

// The popped bytes are copied into a State of their own, so a comparison never depends on what the
// ring does with its memory later. A failed pop gives an empty state, which equals none of the
// pushed ones.
State pop(GBRewindBuffer* rb, size_t size, bool* ok) {
    const uint8_t* out = nullptr;
    *ok = gb_rewind_pop(rb, &out);
    if (!*ok || !out) return {};
    return State(out, out + size);
}

// The same seed gives the same bytes on each run, so a state can be rebuilt instead of kept.
State make_state(size_t size, uint32_t seed) {
    State s(size);
    std::mt19937 rng(seed);
    for (auto& b : s) b = uint8_t(rng());
    return s;
}

TEST(Rewind, first_push_stores_no_delta_and_pops_once) {
    const size_t size = 1000;
    GBRewindBuffer* rb = gb_rewind_new(size, 1 << 16);
    ASSERT_NE(rb, nullptr);
    const State s1 = make_state(size, 1);
    push(rb, s1);
    EXPECT_EQ(gb_rewind_entries(rb), 1u);
    // Nothing is older than the first state, so there is no delta to store and the used count
    // stays at 0 although one entry exists.
    EXPECT_EQ(gb_rewind_used(rb), 0u);
    bool ok = false;
    EXPECT_EQ(pop(rb, size, &ok), s1);
    EXPECT_TRUE(ok);
    pop(rb, size, &ok);
    EXPECT_FALSE(ok);
    gb_rewind_free(rb);
}

TEST(Rewind, pops_return_states_newest_first_and_push_after_pop_continues_from_there) {
    const size_t size = 4097;  // odd: the block is rounded up to whole words
    GBRewindBuffer* rb = gb_rewind_new(size, 1 << 20);
    ASSERT_NE(rb, nullptr);
    std::vector<State> states;
    State s = make_state(size, 7);
    for (int i = 0; i < 3; ++i) {
        s[i * 100] ^= 0x5A;     // small local change
        // With i = 0, 1, 2 this flips bytes 4096, 4095 and 4094; byte 4096 shares its word with
        // the padding, so a delta that stops at whole words of the state would lose it.
        s[size - 1 - i] ^= 1;  // change at the very end
        states.push_back(s);
        push(rb, s);
    }
    EXPECT_EQ(gb_rewind_entries(rb), 3u);
    bool ok = false;
    EXPECT_EQ(pop(rb, size, &ok), states[2]);
    EXPECT_EQ(pop(rb, size, &ok), states[1]);
    EXPECT_TRUE(ok);
    // Push S4 after popping back to S2: S2 is the newest kept state again.
    State s4 = states[1];
    s4[2000] ^= 0xFF;
    push(rb, s4);
    // S1, S2 and S4: the pops removed S3, and S2 stayed in the ring because only its content was
    // read back.
    EXPECT_EQ(gb_rewind_entries(rb), 3u);
    EXPECT_EQ(pop(rb, size, &ok), s4);
    EXPECT_EQ(pop(rb, size, &ok), states[1]);
    EXPECT_EQ(pop(rb, size, &ok), states[0]);
    EXPECT_TRUE(ok);
    pop(rb, size, &ok);
    EXPECT_FALSE(ok);
    gb_rewind_free(rb);
}

TEST(Rewind, identical_states_store_only_links_and_terminator) {
    const size_t size = 512;
    GBRewindBuffer* rb = gb_rewind_new(size, 1 << 16);
    const State s = make_state(size, 3);
    push(rb, s);
    push(rb, s);
    // 22 bytes: two links of 8 around a terminator of 6. The state's 512 bytes do not appear in
    // the sum, since nothing differs.
    EXPECT_EQ(gb_rewind_used(rb), 8u + 6u + 8u);
    bool ok = false;
    EXPECT_EQ(pop(rb, size, &ok), s);
    EXPECT_EQ(pop(rb, size, &ok), s);
    gb_rewind_free(rb);
}

// Long changes are split into runs of at most 65,535 words; long unchanged
// stretches use the 32-bit skip form. Both must decode back exactly.
TEST(Rewind, long_runs_and_long_skips_round_trip) {
    struct Case {
        const char* name;
        size_t changed_from, changed_to;  // byte range flipped in the newer state
    };
    // 300,000 words. The first case flips 70,000 of them, so it needs runs of 65,535 and 4,465;
    // the second leaves 100,000 unchanged before its change; the third flips 140,000, three runs,
    // with 160,000 unchanged after them.
    const size_t size = 600000;
    const Case cases[] = {
        {"run longer than 65535 words", 1000, 1000 + 2 * 70000},
        {"skip longer than 65535 words", 2 * 100000, 2 * 100000 + 10},
        {"both at once", 0, 2 * 140000},
        {"change in the last byte only", size - 1, size},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GBRewindBuffer* rb = gb_rewind_new(size, 8u << 20);
        ASSERT_NE(rb, nullptr);
        const State older = make_state(size, 11);
        State newer = older;
        // Inverting a byte always changes it, so the flipped range has no equal word inside that
        // would break up the run.
        for (size_t i = c.changed_from; i < c.changed_to; ++i) newer[i] = uint8_t(~newer[i]);
        push(rb, older);
        push(rb, newer);
        bool ok = false;
        EXPECT_EQ(pop(rb, size, &ok), newer);
        EXPECT_EQ(pop(rb, size, &ok), older);
        EXPECT_TRUE(ok);
        gb_rewind_free(rb);
    }
}

TEST(Rewind, full_ring_drops_oldest_states_first) {
    const size_t size = 2000;
    // Room for a handful of worst-case entries only.
    const uint64_t capacity = 6 * (size + 26) + 64;
    // The capacity is 6 * 2026 + 64 = 12,220 bytes, far below what 40 fully changed states need.
    GBRewindBuffer* rb = gb_rewind_new(size, capacity);
    ASSERT_NE(rb, nullptr);
    std::vector<State> states;
    for (uint32_t i = 0; i < 40; ++i) {
        states.push_back(make_state(size, 100 + i));  // every word changes
        push(rb, states.back());
        EXPECT_LE(gb_rewind_used(rb), capacity);
    }
    const uint32_t kept = gb_rewind_entries(rb);
    // Bounds instead of an exact count: some states must have been dropped, but the ring must
    // still keep several.
    EXPECT_LT(kept, 40u);
    EXPECT_GE(kept, 3u);
    bool ok = false;
    for (uint32_t i = 0; i < kept; ++i) {
        // State 39 was pushed last, so pop i has to give state 39 - i; a gap would mean that
        // something other than the oldest was dropped.
        EXPECT_EQ(pop(rb, size, &ok), states[39 - i]) << "pop " << i;
        EXPECT_TRUE(ok);
    }
    pop(rb, size, &ok);
    EXPECT_FALSE(ok);
    gb_rewind_free(rb);
}

TEST(Rewind, many_small_pushes_wrap_around_the_ring_and_stay_exact) {
    const size_t size = 3000;
    // 3 * 3026 + 1000 = 10,078 bytes, little enough for 500 small deltas to pass the end of the
    // ring.
    GBRewindBuffer* rb = gb_rewind_new(size, 3 * (size + 26) + 1000);
    ASSERT_NE(rb, nullptr);
    State s = make_state(size, 5);
    std::vector<State> history;
    std::mt19937 rng(99);
    for (int i = 0; i < 500; ++i) {
        // At most five bytes change; a draw may hit the same place twice or write the value
        // already there.
        for (int k = 0; k < 5; ++k) s[rng() % size] = uint8_t(rng());
        history.push_back(s);
        push(rb, s);
    }
    const uint32_t kept = gb_rewind_entries(rb);
    ASSERT_GE(kept, 2u);
    bool ok = false;
    for (uint32_t i = 0; i < kept; ++i) EXPECT_EQ(pop(rb, size, &ok), history[history.size() - 1 - i]);
    gb_rewind_free(rb);
}

TEST(Rewind, creation_refuses_zero_size_and_too_small_capacity) {
    EXPECT_EQ(gb_rewind_new(0, 1 << 20), nullptr);
    const uint64_t size = 1000;
    const uint64_t max_entry = size + 26;
    // The smallest capacity is two worst-case entries: with 1026 bytes each, 2051 is refused and
    // 2052 accepted.
    EXPECT_EQ(gb_rewind_new(size, 2 * max_entry - 1), nullptr);
    GBRewindBuffer* rb = gb_rewind_new(size, 2 * max_entry);
    EXPECT_NE(rb, nullptr);
    gb_rewind_free(rb);
    gb_rewind_free(nullptr);
}

}  // namespace
