// The CPU helpers against independent formulas: every operand pair of the
// 8-bit ALU with both carry states, every value of the rotates and shifts,
// DAA over every A and flag combination, and the stack and flag helpers.
//
// The reference formulas compute the half carry from the bits of a full-width
// sum (bit 4 of a ^ v ^ result is the carry into bit 4), not from nibble
// arithmetic as the helpers do.
#include <gtest/gtest.h>

#include "tests/runtime/cpu_fixture.h"

namespace {

// Drives the CPU helpers over loops of inputs and compares the register and flag results with
// expected values computed in plain int arithmetic. Reference functions and row tables pair a
// helper with its formula; a test loads a context, calls the helper, then reads the flags back as
// one Flags value so that they are compared together. Most tests need only a zeroed GBContext,
// because those helpers work on registers alone, while the stack and return tests build a Machine
// so that pushes and reads go through real memory and a running clock.
struct Flags {
    int z, n, h, c;
    bool operator==(const Flags&) const = default;
};

// Found by gtest through argument-dependent lookup, so a failed comparison prints the flags by
// name instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Flags& f) {
    return os << "Z" << f.z << " N" << f.n << " H" << f.h << " C" << f.c;
}

// Copies the fields unmasked, so a set flag has to be stored as exactly 1: a helper leaving 0x80
// in f_z would compare unequal to the reference.
Flags flags_of(const GBContext* ctx) { return {ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c}; }

struct Expect {
    uint8_t a;
    Flags f;
};

enum AluOp { ADD, ADC, SUB, SBC, AND, XOR, OR, CP };

// Keeps r as a full int so that carry and borrow survive past bit 7. For ADD with a=0x0F and
// v=0x01, r is 0x10 and a ^ v ^ r is 0x1E; bit 4 is set, so H is 1.
Expect reference_alu(AluOp op, int a, int v, int c) {
    int r = 0;
    switch (op) {
    case ADD: r = a + v; return {(uint8_t)r, {(r & 0xFF) == 0, 0, ((a ^ v ^ r) >> 4) & 1, r >> 8 & 1}};
    case ADC: r = a + v + c; return {(uint8_t)r, {(r & 0xFF) == 0, 0, ((a ^ v ^ r) >> 4) & 1, r > 0xFF}};
    // CP takes its flags from the subtraction but hands back the old a. A borrow makes r negative:
    // 0 - 1 gives r = -1, whose low byte is 0xFF, so Z is 0 while H and C are both 1.
    case SUB: case CP:
        r = a - v;
        return {(uint8_t)(op == CP ? a : r), {(r & 0xFF) == 0, 1, ((a ^ v ^ r) >> 4) & 1, r < 0}};
    case SBC: r = a - v - c; return {(uint8_t)r, {(r & 0xFF) == 0, 1, ((a ^ v ^ r) >> 4) & 1, r < 0}};
    // AND sets H unconditionally, unlike XOR and OR, which clear it.
    case AND: r = a & v; return {(uint8_t)r, {r == 0, 0, 1, 0}};
    case XOR: r = a ^ v; return {(uint8_t)r, {r == 0, 0, 0, 0}};
    case OR: r = a | v; return {(uint8_t)r, {r == 0, 0, 0, 0}};
    }
    return {};
}

using AluFn = void (*)(GBContext*, uint8_t);

struct AluRow {
    const char* name;
    AluOp op;
    AluFn fn;
};

// Within a row, op selects the reference formula and fn the helper, so the two have to name the
// same operation.
const AluRow kAlu[] = {
    {"add", ADD, gb_add8}, {"adc", ADC, gb_adc8}, {"sub", SUB, gb_sub8}, {"sbc", SBC, gb_sbc8},
    {"and", AND, gb_and8}, {"xor", XOR, gb_xor8}, {"or", OR, gb_or8},   {"cp", CP, gb_cp8},
};

TEST(CpuHelpers, alu8_matches_reference_for_every_operand_pair_and_carry) {
    GBContext ctx{};
    for (const AluRow& row : kAlu) {
        int failures = 0;
        // The carry state is varied even for operations that ignore it, which shows that ADD, SUB
        // and CP do not let an old carry leak into the result.
        for (int c = 0; c < 2; ++c)
            for (int a = 0; a < 256; ++a)
                for (int v = 0; v < 256; ++v) {
                    ctx.a = (uint8_t)a;
                    ctx.f_z = 0;
                    ctx.f_n = 0;
                    ctx.f_h = 0;
                    ctx.f_c = (uint8_t)c;
                    row.fn(&ctx, (uint8_t)v);
                    const Expect e = reference_alu(row.op, a, v, c);
                    // The counter only moves on a mismatch, because && stops early otherwise. Each
                    // helper reports at most five mismatches, and the run goes on to the next
                    // helper instead of aborting.
                    if ((ctx.a != e.a || !(flags_of(&ctx) == e.f)) && failures++ < 5)
                        ADD_FAILURE() << row.name << " a=" << a << " v=" << v << " c=" << c << ": got A="
                                      << (int)ctx.a << " " << flags_of(&ctx) << ", want A=" << (int)e.a << " "
                                      << e.f;
                }
    }
}

TEST(CpuHelpers, inc_dec_set_z_n_h_and_keep_carry) {
    GBContext ctx{};
    for (int c = 0; c < 2; ++c)
        for (int v = 0; v < 256; ++v) {
            ctx.f_c = (uint8_t)c;
            // N starts at the opposite of what the call must leave, here and before the decrement,
            // so a helper that forgets to write it is caught.
            ctx.f_n = 1;
            const uint8_t up = gb_inc8(&ctx, (uint8_t)v);
            const int ru = v + 1;
            ASSERT_EQ(up, (uint8_t)ru);
            ASSERT_EQ(flags_of(&ctx), (Flags{(ru & 0xFF) == 0, 0, ((v ^ 1 ^ ru) >> 4) & 1, c})) << v;
            ctx.f_n = 0;
            const uint8_t down = gb_dec8(&ctx, (uint8_t)v);
            // For v = 0, rd is -1: the low byte 0xFF gives Z = 0, and bit 4 of v ^ 1 ^ rd is set,
            // so the borrow shows up as H = 1.
            const int rd = v - 1;
            ASSERT_EQ(down, (uint8_t)rd);
            ASSERT_EQ(flags_of(&ctx), (Flags{(rd & 0xFF) == 0, 1, ((v ^ 1 ^ rd) >> 4) & 1, c})) << v;
        }
}

TEST(CpuHelpers, add16_carries_from_bits_11_and_15_and_keeps_z) {
    GBContext ctx{};
    const uint16_t values[] = {0x0000, 0x0001, 0x00FF, 0x0FFF, 0x1000, 0x7FFF, 0x8000, 0x8FFF, 0xF000, 0xFFFF, 0x1234};
    for (int z = 0; z < 2; ++z)
        for (uint16_t hl : values)
            for (uint16_t v : values) {
                // Reloaded for each pair because gb_add16 leaves its sum in HL.
                gb_set_hl(&ctx, hl);
                ctx.f_z = (uint8_t)z;
                ctx.f_n = 1;
                gb_add16(&ctx, v);
                const uint32_t r = (uint32_t)hl + v;
                EXPECT_EQ(gb_hl(&ctx), (uint16_t)r);
                // Bit 12 of hl ^ v ^ r is the carry out of bit 11. With 0x0FFF + 0x0001 the xor is
                // 0x1FFE, so H is 1, while r >> 16 is 0 and C stays clear.
                EXPECT_EQ(flags_of(&ctx), (Flags{z, 0, (int)(((hl ^ v ^ r) >> 12) & 1), (int)(r >> 16)}))
                    << hl << "+" << v;
            }
}

TEST(CpuHelpers, sp_plus_e_flags_come_from_the_low_byte_for_every_offset) {
    GBContext ctx{};
    const uint16_t sps[] = {0x0000, 0x00FF, 0x0F0F, 0xFFF8, 0xFFFF, 0xC0DE, 0x8000};
    for (uint16_t sp : sps)
        for (int e = -128; e < 128; ++e) {
            // The offset counts as an unsigned byte for the flags, even when negative. SP = 0xFFF8
            // with e = 8 gives low = 0x100, so H and C are set; SP = 0x0000 with e = -1 gives low
            // = 0xFF, so both are clear although SP wraps to 0xFFFF.
            const int u = e & 0xFF;
            const int low = (sp & 0xFF) + u;
            const Flags want{0, 0, (((sp & 0xFF) ^ u ^ low) >> 4) & 1, low >> 8};
            ctx.sp = sp;
            ctx.f_z = 1;
            gb_add_sp(&ctx, (int8_t)e);
            ASSERT_EQ(ctx.sp, (uint16_t)(sp + e));
            ASSERT_EQ(flags_of(&ctx), want) << sp << " " << e;
            // gb_add_sp has moved SP, so it is put back before the HL form, which must leave SP
            // alone.
            ctx.sp = sp;
            gb_ld_hl_sp_n(&ctx, (int8_t)e);
            ASSERT_EQ(gb_hl(&ctx), (uint16_t)(sp + e));
            ASSERT_EQ(ctx.sp, sp);
            ASSERT_EQ(flags_of(&ctx), want);
        }
}

// Rotates and shifts as a 9-bit (carry, value) word.
struct ShiftRow {
    const char* name;
    uint8_t (*fn)(GBContext*, uint8_t);
    int (*ref)(int v, int c);  // returns carry << 8 | result
};

// Bit 8 of each reference is the bit shifted out. For rl with v = 0x80 and c = 1 the word is
// 0x101: result 0x01, carry 1. The signed cast in sra repeats bit 7, so 0x81 gives 0x1C0. swap
// produces no bit 8, hence carry 0.
const ShiftRow kShifts[] = {
    {"rlc", gb_rlc, [](int v, int) { return (v >> 7) << 8 | ((v << 1 | v >> 7) & 0xFF); }},
    {"rrc", gb_rrc, [](int v, int) { return (v & 1) << 8 | ((v >> 1 | v << 7) & 0xFF); }},
    {"rl", gb_rl, [](int v, int c) { return (v >> 7) << 8 | ((v << 1 | c) & 0xFF); }},
    {"rr", gb_rr, [](int v, int c) { return (v & 1) << 8 | ((v >> 1 | c << 7) & 0xFF); }},
    {"sla", gb_sla, [](int v, int) { return (v >> 7) << 8 | ((v << 1) & 0xFF); }},
    {"sra", gb_sra, [](int v, int) { return (v & 1) << 8 | (((signed char)v >> 1) & 0xFF); }},
    {"srl", gb_srl, [](int v, int) { return (v & 1) << 8 | (v >> 1); }},
    {"swap", gb_swap, [](int v, int) { return ((v & 0x0F) << 4) | (v >> 4); }},
};

TEST(CpuHelpers, cb_rotates_and_shifts_match_reference_for_every_value) {
    GBContext ctx{};
    for (const ShiftRow& row : kShifts)
        for (int c = 0; c < 2; ++c)
            for (int v = 0; v < 256; ++v) {
                ctx.f_c = (uint8_t)c;
                ctx.f_n = ctx.f_h = 1;
                const uint8_t r = row.fn(&ctx, (uint8_t)v);
                const int want = row.ref(v, c);
                ASSERT_EQ(r, want & 0xFF) << row.name << " " << v;
                ASSERT_EQ(flags_of(&ctx), (Flags{(want & 0xFF) == 0, 0, 0, want >> 8})) << row.name << " " << v;
            }
}

TEST(CpuHelpers, accumulator_rotates_clear_z_and_match_their_cb_forms) {
    struct Row {
        void (*fn)(GBContext*);
        uint8_t (*cb)(GBContext*, uint8_t);
    };
    const Row rows[] = {{gb_rlca, gb_rlc}, {gb_rla, gb_rl}, {gb_rrca, gb_rrc}, {gb_rra, gb_rr}};
    // The CB form runs on its own context, so both calls start from the same carry and neither
    // overwrites the other's flags.
    GBContext ctx{}, ref{};
    for (const Row& row : rows)
        for (int c = 0; c < 2; ++c)
            for (int v = 0; v < 256; ++v) {
                ctx.a = (uint8_t)v;
                ctx.f_c = ref.f_c = (uint8_t)c;
                // Z starts set because the accumulator forms must clear it even when the result is
                // zero, the one place where they differ from the CB forms.
                ctx.f_z = 1;
                row.fn(&ctx);
                const uint8_t want = row.cb(&ref, (uint8_t)v);
                ASSERT_EQ(ctx.a, want);
                ASSERT_EQ(flags_of(&ctx), (Flags{0, 0, 0, ref.f_c}));
            }
}

TEST(CpuHelpers, bit_sets_z_from_the_tested_bit_and_keeps_carry) {
    GBContext ctx{};
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 8; ++n)
            for (int v = 0; v < 256; ++v) {
                ctx.f_c = (uint8_t)c;
                gb_bit(&ctx, (uint8_t)n, (uint8_t)v);
                ASSERT_EQ(flags_of(&ctx), (Flags{!((v >> n) & 1), 0, 1, c}));
            }
}

// The textbook formulation of DAA as one correction value.
Expect reference_daa(int a, int n, int h, int c) {
    int correction = 0;
    int carry = c;
    if (h || (!n && (a & 0x0F) > 9)) correction |= 0x06;
    // Compares the whole original a with 0x99, not just the high digit. For 0x9A the low
    // correction carries into the high digit, so both corrections are needed: 0x9A + 0x66 wraps to
    // 0x00 with carry 1.
    if (c || (!n && a > 0x99)) {
        correction |= 0x60;
        carry = 1;
    }
    // After a subtraction the digits are not inspected; only the recorded borrows count. 0x10 -
    // 0x01 leaves 0x0F with H set, and taking 0x06 away gives 0x09.
    if (n) {
        correction = (h ? 0x06 : 0) | (c ? 0x60 : 0);
        carry = c;
    }
    const uint8_t r = (uint8_t)(n ? a - correction : a + correction);
    return {r, {r == 0, n, 0, carry}};
}

TEST(CpuHelpers, daa_matches_reference_for_every_a_and_flag_combination) {
    GBContext ctx{};
    for (int flags = 0; flags < 8; ++flags)
        for (int a = 0; a < 256; ++a) {
            const int n = flags >> 2 & 1, h = flags >> 1 & 1, c = flags & 1;
            ctx.a = (uint8_t)a;
            ctx.f_n = (uint8_t)n;
            ctx.f_h = (uint8_t)h;
            ctx.f_c = (uint8_t)c;
            ctx.f_z = 0;
            gb_daa(&ctx);
            const Expect e = reference_daa(a, n, h, c);
            ASSERT_EQ(ctx.a, e.a) << "a=" << a << " nhc=" << n << h << c;
            ASSERT_EQ(flags_of(&ctx), e.f) << "a=" << a << " nhc=" << n << h << c;
        }
}

TEST(CpuHelpers, daa_after_adding_bcd_digits_gives_the_decimal_sum) {
    GBContext ctx{};
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y) {
            // Encodes the operand as two BCD digits. For 58 + 67 the binary sum is 0xBF; DAA adds
            // 0x66, leaving 0x25 with carry 1, which stands for 125.
            ctx.a = (uint8_t)((x / 10) << 4 | x % 10);
            ctx.f_c = 0;
            gb_add8(&ctx, (uint8_t)((y / 10) << 4 | y % 10));
            gb_daa(&ctx);
            const int s = (x + y) % 100;
            ASSERT_EQ(ctx.a, (uint8_t)((s / 10) << 4 | s % 10)) << x << "+" << y;
            ASSERT_EQ(ctx.f_c, x + y >= 100);
        }
    ctx.a = 0x15;
    ctx.f_c = 0;
    gb_add8(&ctx, 0x27);
    ASSERT_EQ(ctx.a, 0x3C);
    gb_daa(&ctx);
    EXPECT_EQ(ctx.a, 0x42);
    EXPECT_EQ(ctx.f_c, 0);
}

TEST(CpuHelpers, pack_and_unpack_flags_are_inverse_on_the_high_nibble) {
    GBContext ctx{};
    for (int v = 0; v < 256; ++v) {
        ctx.f = (uint8_t)v;
        gb_unpack_flags(&ctx);
        EXPECT_EQ(flags_of(&ctx), (Flags{v >> 7 & 1, v >> 6 & 1, v >> 5 & 1, v >> 4 & 1}));
        // The low nibble of F does not survive the round trip: 0xB5 comes back as 0xB0. The next
        // check shows that packing also stores the value in ctx->f.
        EXPECT_EQ(gb_pack_flags(&ctx), (uint8_t)(v & 0xF0));
        EXPECT_EQ(ctx.f, (uint8_t)(v & 0xF0));
    }
}

TEST(CpuHelpers, push_writes_low_byte_at_sp_and_pop_reads_it_back) {
    cpu_test::Machine m;
    GBContext* ctx = m.ctx;
    ctx->sp = 0xD000;
    gb_push16(ctx, 0xBEEF);
    EXPECT_EQ(ctx->sp, 0xCFFE);
    EXPECT_EQ(gb_read8(ctx, 0xCFFE), 0xEF);
    EXPECT_EQ(gb_read8(ctx, 0xCFFF), 0xBE);
    EXPECT_EQ(gb_pop16(ctx), 0xBEEF);
    EXPECT_EQ(ctx->sp, 0xD000);

    // RST pushes pc as it stands, so pc must already hold the return address when gb_rst is
    // called.
    ctx->pc = 0x1235;
    gb_rst(ctx, 0x38);
    EXPECT_EQ(ctx->pc, 0x0038);
    EXPECT_EQ(gb_ret(ctx), 0x1235);
    EXPECT_EQ(ctx->pc, 0x1235);

    // The stack wraps at the top of the address space.
    ctx->sp = 0x0001;
    // Only the wrapped stack pointer is checked here, since 0x0001 - 2 is 0xFFFF; the bytes
    // written are not read back.
    gb_push16(ctx, 0x1234);
    EXPECT_EQ(ctx->sp, 0xFFFF);
    gb_set_hl(ctx, 0x4321);
    gbrt_jump_hl(ctx);
    EXPECT_EQ(ctx->pc, 0x4321);
}

TEST(CpuHelpers, ret_timed_reads_after_its_first_ticks_and_holds_back_a_pending_ei) {
    cpu_test::Machine m;
    GBContext* ctx = m.ctx;
    struct Row {
        uint32_t total;
        uint32_t low_read_at, high_read_at;
    };
    // The longer return shifts both reads by 4 ticks, so in either case 8 ticks remain after the
    // high byte is read.
    for (const Row& r : {Row{16, 4, 8}, Row{20, 8, 12}}) {
        ctx->sp = 0xD000;
        gb_write8(ctx, 0xD000, 0x34);
        gb_write8(ctx, 0xD001, 0x12);
        // Static storage lets the captureless lambda below reach these variables. They outlive one
        // pass of the loop, so the count, start time and context are set again for each row.
        static uint32_t s_reads[2];
        static int s_count;
        static uint32_t s_start;
        static GBContext* s_ctx;
        s_count = 0;
        s_start = gb_now(ctx);
        s_ctx = ctx;
        ctx->hooks.read_tap = [](GBContext* c, uint16_t addr) {
            // Counts only the two stack bytes on this context, and the limit of 2 keeps the index
            // inside s_reads.
            if ((addr == 0xD000 || addr == 0xD001) && s_count < 2 && c == s_ctx) s_reads[s_count++] = gb_now(c) - s_start;
        };
        ctx->ime = 0;
        ctx->ime_pending = 2;  // EI just executed
        EXPECT_EQ(gb_ret_timed(ctx, r.total), 0x1234u);
        ctx->hooks.read_tap = nullptr;
        EXPECT_EQ(ctx->pc, 0x1234);
        EXPECT_EQ(ctx->sp, 0xD002);
        EXPECT_EQ(gb_now(ctx) - s_start, r.total);
        // Stops the test before the recorded times are compared if either read was missed, since
        // those entries would be stale or zero.
        ASSERT_EQ(s_count, 2);
        EXPECT_EQ(s_reads[0], r.low_read_at);
        EXPECT_EQ(s_reads[1], r.high_read_at);
        // The whole return is one step of the EI delay.
        EXPECT_EQ(ctx->ime_pending, 1);
        EXPECT_EQ(ctx->ime, 0);
    }
}

TEST(CpuHelpers, imm_override_asks_the_hook_only_when_installed) {
    GBContext ctx{};
    // With no hook installed the immediate comes back unchanged.
    EXPECT_EQ(gbrt_imm_override8(&ctx, 3, 0x4567, 0x12), 0x12);
    static int s_calls;
    static uint8_t s_bank;
    static uint16_t s_addr;
    s_calls = 0;
    // Returns imm + 1 so that the replaced value, 0x13, cannot be mistaken for the original 0x12,
    // and records the arguments to show that bank and address arrive intact.
    ctx.hooks.imm_override = [](GBContext*, uint8_t bank, uint16_t addr, uint8_t imm) -> uint8_t {
        ++s_calls;
        s_bank = bank;
        s_addr = addr;
        return (uint8_t)(imm + 1);
    };
    EXPECT_EQ(gbrt_imm_override8(&ctx, 3, 0x4567, 0x12), 0x13);
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(s_bank, 3);
    EXPECT_EQ(s_addr, 0x4567);
}

}  // namespace
