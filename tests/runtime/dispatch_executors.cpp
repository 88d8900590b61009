// The executors for known code outside ROM: what they run, what they refuse
// (near the top of the address space, during OAM DMA, outside their range),
// and that every instruction they run ends exactly as the interpreter would
// end it.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/dispatch.h"
#include "tests/runtime/cpu_fixture.h"

namespace {

using cpu_test::Machine;

// A CALL is three bytes long, so from 0xFF10 the return address is 0xFF13. The push takes SP from
// 0xD000 to 0xCFFE and puts the low byte, 0x13, below the high byte, 0xFF.
TEST(Executors, highmem_call_pushes_the_return_address_with_ff_high_byte) {
    Machine m;
    GBContext* ctx = m.ctx;
    m.poke(0xFF10, {0xCD});
    ctx->sp = 0xD000;
    const uint32_t before = gb_now(ctx);
    ASSERT_EQ(gbrt_try_execute_highmem_stub(ctx, 0xFF10), 1);
    EXPECT_EQ(ctx->sp, 0xCFFE);
    EXPECT_EQ(gb_read8(ctx, 0xCFFE), 0x13);
    EXPECT_EQ(gb_read8(ctx, 0xCFFF), 0xFF);
    EXPECT_EQ(gb_now(ctx) - before, 24u);
}

TEST(Executors, highmem_runs_only_transfers_and_keeps_the_ei_delay) {
    Machine m;
    GBContext* ctx = m.ctx;
    // 0xFF30 is wave RAM: it stores whatever is written while channel 3 is off.
    m.poke(0xFF30, {0x3C});  // INC A: not a transfer
    EXPECT_EQ(gbrt_try_execute_highmem_stub(ctx, 0xFF30), 0);
    m.poke(0xFF30, {0xFB});  // EI
    ctx->ime = 0;
    ASSERT_EQ(gbrt_try_execute_highmem_stub(ctx, 0xFF30), 1);
    EXPECT_EQ(ctx->pc, 0xFF31);
    // EI enables interrupts only after the instruction that follows it, so at this point IME is
    // still 0 and the request waits in ime_pending.
    EXPECT_EQ(ctx->ime, 0);
    EXPECT_EQ(ctx->ime_pending, 1);
    m.poke(0xFF30, {0xFF});  // RST 38
    ctx->sp = 0xD000;
    ASSERT_EQ(gbrt_try_execute_highmem_stub(ctx, 0xFF30), 1);
    EXPECT_EQ(ctx->pc, 0x0038);
    EXPECT_EQ(gb_read8(ctx, 0xCFFE), 0x31);
    EXPECT_EQ(gbrt_try_execute_highmem_stub(ctx, 0xFF80), 0);  // outside its range
}

TEST(Executors, ram_executor_refuses_what_would_run_past_the_top_or_lies_outside) {
    struct Row {
        uint16_t pc;
        std::vector<uint8_t> bytes;
        int executes;
    };
    // A three-byte instruction at 0xFFFE would need a byte at 0x10000. A CALL at 0xFFFD does fit,
    // its last byte being at 0xFFFF, but its return address would be 0x10000, so it is refused
    // while LD A,(nn) at the same address runs. One byte lower, at 0xFFFC, the return address is
    // 0xFFFF and the CALL runs.
    const Row rows[] = {
        {0xFFFE, {0xC2}, 0}, {0xFFFE, {0xCA}, 0}, {0xFFFE, {0xEA}, 0}, {0xFFFE, {0xFA}, 0},
        {0xFFFE, {0xC3}, 0}, {0xFFFD, {0xCD}, 0}, {0xFFFD, {0xC4}, 0}, {0xFFFC, {0xCD, 0x00, 0xC0}, 1},
        {0xFFFD, {0xFA, 0x00, 0xC0}, 1}, {0xFFFE, {0x3E, 0x01}, 1}, {0xFFFE, {0x18, 0x00}, 1},
        {0xE000, {0x00}, 1},  // echo RAM
        {0xFE00, {0x00}, 0}, {0xFF7F, {0x00}, 0}, {0xFFFF, {0x00}, 0}, {0xBFFF, {0x00}, 0},
        {0xC000, {0x76}, 0},  // HALT: not in the subset
    };
    for (const Row& r : rows) {
        Machine m;
        uint16_t a = r.pc;
        for (uint8_t b : r.bytes) gb_write8(m.ctx, a++, b);
        m.ctx->sp = 0xD000;
        m.ctx->f_z = 1;  // so that JP NZ / CALL NZ would not be taken
        EXPECT_EQ(gbrt_try_execute_ram_stub(m.ctx, r.pc), r.executes) << std::hex << r.pc << " " << (int)r.bytes[0];
    }
    // The NOP at 0xC000 is the same for both calls, so the DMA flag alone decides the answer.
    Machine m;
    m.poke(0xC000, {0x00});
    m.ctx->dma.active = 1;
    EXPECT_EQ(gbrt_try_execute_ram_stub(m.ctx, 0xC000), 0);
    m.ctx->dma.active = 0;
    EXPECT_EQ(gbrt_try_execute_ram_stub(m.ctx, 0xC000), 1);
}

struct Program {
    std::vector<uint8_t> bytes;
    int z, c;  // flags before
};

// Machine state the two engines must agree on.
struct Snapshot {
    uint8_t a, b, c, d, e, h, l, fz, fn, fh, fc, ime, ime_pending;
    uint16_t sp, pc;
    uint32_t cycles;
    uint8_t mem[8];
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(GBContext* ctx, uint32_t start) {
    // Values are matched to members by position, so the order here must follow the declaration;
    // two swapped bytes would still compile. Cycles are counted from start and taken before the
    // memory reads below.
    Snapshot s{ctx->a, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c,
               ctx->ime, ctx->ime_pending, ctx->sp, ctx->pc, gb_now(ctx) - start, {}};
    // The bytes the programs aim at: around HL (0xC800), the two that a push from SP 0xCF00 fills,
    // the high-page cells at offsets 0x80 and 0x85, and the absolute address 0xD123.
    const uint16_t at[8] = {0xC7FF, 0xC800, 0xC801, 0xCEFE, 0xCEFF, 0xFF80, 0xFF85, 0xD123};
    for (int i = 0; i < 8; ++i) s.mem[i] = gb_read8(ctx, at[i]);
    return s;
}

void prepare(Machine& m, const Program& p) {
    GBContext* ctx = m.ctx;
    uint16_t a = 0xC000;
    for (uint8_t b : p.bytes) gb_write8(ctx, a++, b);
    ctx->pc = 0xC000;
    // With 0x5A in A, XOR 0x5A and CP 0x5A give zero, while CP 0x80 borrows and sets carry.
    ctx->a = 0x5A;
    ctx->b = 0x01;
    // The forms that address 0xFF00 + C reach 0xFF85, which gets 0x17 below.
    ctx->c = 0x85;
    ctx->d = 0x7F;
    ctx->e = 0x0F;
    gb_set_hl(ctx, 0xC800);
    ctx->sp = 0xCF00;
    gb_write8(ctx, 0xCF00, 0x34);  // a return address for RET
    gb_write8(ctx, 0xCF01, 0x12);
    gb_write8(ctx, 0xC800, 0x99);
    gb_write8(ctx, 0xD123, 0x42);
    gb_write8(ctx, 0xFF85, 0x17);
    m.set_flags(p.z, 0, 0, p.c);
    // RETI turns interrupts on, which shows only if IME starts at 0.
    ctx->ime = 0;
}

TEST(Executors, ram_executor_ends_every_instruction_as_the_interpreter_does) {
    // JR NZ and RET NZ appear with Z clear and with Z set, so both the taken and the untaken path
    // are compared. Offsets count from the next instruction: 18 FE at 0xC000 goes to 0xC002 - 2 =
    // 0xC000, and 28 80 goes to 0xC002 - 128 = 0xBF82.
    const Program programs[] = {
        {{0x00}, 0, 0},           {{0x04}, 0, 1},           {{0x0D}, 1, 0},           {{0x3C}, 0, 0},
        {{0x3D}, 0, 0},           {{0x2C}, 0, 0},           {{0x06, 0x12}, 0, 0},     {{0x3E, 0x77}, 0, 0},
        {{0x2E, 0x00}, 0, 0},     {{0x18, 0x05}, 0, 0},     {{0x18, 0xFE}, 0, 0},     {{0x20, 0x05}, 0, 0},
        {{0x20, 0x05}, 1, 0},     {{0x28, 0x80}, 1, 0},     {{0x30, 0x10}, 0, 1},     {{0x38, 0xF0}, 0, 1},
        {{0x22}, 0, 0},           {{0x2A}, 0, 0},           {{0x32}, 0, 0},           {{0x3A}, 0, 0},
        {{0x77}, 0, 0},           {{0x7E}, 0, 0},           {{0xAF}, 0, 1},           {{0xC0}, 0, 0},
        {{0xC0}, 1, 0},           {{0xD8}, 0, 1},           {{0xC9}, 0, 0},           {{0xD9}, 0, 0},
        {{0xC2, 0x23, 0xD1}, 0, 0}, {{0xCA, 0x23, 0xD1}, 0, 0}, {{0xC3, 0x00, 0x40}, 0, 0},
        {{0xC4, 0x00, 0x20}, 0, 0}, {{0xCC, 0x00, 0x20}, 0, 0}, {{0xCD, 0x00, 0x20}, 0, 0},
        {{0xDC, 0x00, 0x20}, 0, 1}, {{0xE0, 0x80}, 0, 0},   {{0xF0, 0x85}, 0, 0},     {{0xE2}, 0, 0},
        {{0xF2}, 0, 0},           {{0xE6, 0x0F}, 0, 0},     {{0xEE, 0x5A}, 0, 0},     {{0xF6, 0x01}, 0, 0},
        {{0xFE, 0x5A}, 0, 0},     {{0xFE, 0x80}, 0, 0},     {{0xE9}, 0, 0},           {{0xEA, 0x23, 0xD1}, 0, 0},
        {{0xFA, 0x23, 0xD1}, 0, 0},
    };
    for (const Program& p : programs) {
        Machine by_executor, by_interpreter;
        prepare(by_executor, p);
        prepare(by_interpreter, p);
        const uint32_t s1 = gb_now(by_executor.ctx), s2 = gb_now(by_interpreter.ctx);
        // A refusal ends the test here, since there would be no result to compare. The executor is
        // given the address; the interpreter takes it from ctx->pc, which prepare() set.
        ASSERT_EQ(gbrt_try_execute_ram_stub(by_executor.ctx, 0xC000), 1) << std::hex << (int)p.bytes[0];
        gbrt_interp_execute_one(by_interpreter.ctx);
        EXPECT_TRUE(snapshot(by_executor.ctx, s1) == snapshot(by_interpreter.ctx, s2))
            << "opcode " << std::hex << (int)p.bytes[0] << " z=" << p.z << " c=" << p.c;
    }
}

}  // namespace
