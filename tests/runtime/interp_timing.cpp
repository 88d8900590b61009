// The interpreter's timing model and instruction semantics at the edges:
// where each memory access falls inside its instruction, the cost of every
// opcode against the shared table, the HALT bug, the EI delay, the
// immediate-override sites, and where a call of gb_interpret ends.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/opcode_table.h"
#include "tests/runtime/cpu_fixture.h"

namespace {

using cpu_test::Machine;

struct ReadLog {
    uint16_t addr = 0;
    uint32_t start = 0;
    std::vector<uint32_t> at;
};
ReadLog s_reads;

void tap(GBContext* ctx, uint16_t addr) {
    if (addr == s_reads.addr) s_reads.at.push_back(gb_now(ctx) - s_reads.start);
}

struct ReadCase {
    const char* name;
    std::vector<uint8_t> code;
    uint16_t target;
    std::vector<uint32_t> read_at;  // dots after the instruction began
};

// Reads of an 8-bit operand happen after the whole count (or, for a
// read-modify-write, after all but the last 4 dots); stack reads of POP come
// first, and returns read after total - 12 and total - 8.
const ReadCase kReads[] = {
    {"LD A,(HL)", {0x7E}, 0xD100, {8}},
    {"LD B,(HL)", {0x46}, 0xD100, {8}},
    {"LD A,(BC)", {0x0A}, 0xD100, {8}},
    {"LD A,(DE)", {0x1A}, 0xD100, {8}},
    {"LD A,(HL+)", {0x2A}, 0xD100, {8}},
    {"LD A,(nn)", {0xFA, 0x00, 0xD1}, 0xD100, {16}},
    {"LDH A,(n)", {0xF0, 0x85}, 0xFF85, {12}},
    {"LD A,(C)", {0xF2}, 0xFF85, {8}},
    {"ADD A,(HL)", {0x86}, 0xD100, {8}},
    {"CP (HL)", {0xBE}, 0xD100, {8}},
    {"BIT 0,(HL)", {0xCB, 0x46}, 0xD100, {12}},
    {"RLC (HL)", {0xCB, 0x06}, 0xD100, {12}},
    {"INC (HL)", {0x34}, 0xD100, {8}},
    {"POP BC", {0xC1}, 0xD100, {0}},
    {"RET", {0xC9}, 0xD100, {4}},
    {"RET NZ taken", {0xC0}, 0xD100, {8}},
};

TEST(InterpTiming, reads_fall_where_the_shared_timing_model_places_them) {
    for (const ReadCase& c : kReads) {
        Machine m;
        GBContext* ctx = m.ctx;
        uint16_t a = 0xC000;
        for (uint8_t b : c.code) gb_write8(ctx, a++, b);
        ctx->pc = 0xC000;
        gb_set_hl(ctx, 0xD100);
        ctx->b = 0xD1;
        ctx->c = 0x85;  // (C) reads 0xFF85; BC reads 0xD185 for LD A,(BC)
        ctx->d = 0xD1;
        ctx->e = 0x00;
        ctx->sp = 0xD100;
        ctx->f_z = 0;
        if (c.code[0] == 0x0A) ctx->c = 0x00;
        s_reads = ReadLog{c.target, gb_now(ctx), {}};
        ctx->hooks.read_tap = tap;
        gbrt_interp_execute_one(ctx);
        EXPECT_EQ(s_reads.at, c.read_at) << c.name;
    }
}

struct WriteCase {
    const char* name;
    std::vector<uint8_t> code;
    uint32_t div_after;  // dots from the write to DIV to the end of the instruction
};

// A write to DIV clears the divider, so what the divider holds when the
// instruction has ended tells how many dots came after the write.
const WriteCase kWrites[] = {
    {"LD (HL),A", {0x77}, 0},
    {"LD (HL),n", {0x36, 0x12}, 0},
    {"INC (HL)", {0x34}, 0},
    {"SET 0,(HL)", {0xCB, 0xC6}, 0},
    {"LD (BC),A", {0x02}, 0},
    {"LDH (n),A", {0xE0, 0x04}, 0},
    {"LD (C),A", {0xE2}, 0},
    {"LD (nn),A", {0xEA, 0x04, 0xFF}, 0},
    {"PUSH BC", {0xC5}, 16},
    {"CALL nn", {0xCD, 0x00, 0x20}, 24},
    {"RST 38", {0xFF}, 16},
    {"LD (nn),SP", {0x08, 0x04, 0xFF}, 20},
};

TEST(InterpTiming, writes_fall_where_the_shared_timing_model_places_them) {
    for (const WriteCase& c : kWrites) {
        Machine m;
        GBContext* ctx = m.ctx;
        uint16_t a = 0xC000;
        for (uint8_t b : c.code) gb_write8(ctx, a++, b);
        ctx->pc = 0xC000;
        gb_set_hl(ctx, 0xFF04);
        ctx->b = 0xFF;
        ctx->c = 0x04;
        ctx->sp = 0xFF06;  // a push stores its low byte at 0xFF04
        ctx->div_counter = 0x1234;
        gbrt_interp_execute_one(ctx);
        EXPECT_EQ(ctx->div_counter, c.div_after) << c.name;
    }
}

// Whether the condition of a conditional opcode holds with Z = 1, C = 0.
bool condition_holds(uint8_t op) {
    switch ((op >> 3) & 3) {
    case 0: return false;  // NZ
    case 1: return true;   // Z
    case 2: return true;   // NC
    default: return false; // C
    }
}

TEST(InterpTiming, every_opcode_costs_its_table_count) {
    for (int op = 0; op < 256; ++op) {
        const GBOpInfo& info = kGBOps[op];
        if (info.flow == GB_FLOW_ILLEGAL || info.flow == GB_FLOW_PREFIX || info.flow == GB_FLOW_STOP) continue;
        Machine m;
        m.code_at(0xC000, {(uint8_t)op, 0x00, 0xD0});
        gb_set_hl(m.ctx, 0xD000);
        m.ctx->sp = 0xD100;
        m.set_flags(1, 0, 0, 0);
        const bool taken = info.cycles_taken && condition_holds((uint8_t)op);
        EXPECT_EQ(m.step(), taken ? info.cycles_taken : info.cycles) << info.mnemonic;
    }
    for (int cb = 0; cb < 256; ++cb) {
        Machine m;
        m.code_at(0xC000, {0xCB, (uint8_t)cb});
        gb_set_hl(m.ctx, 0xD000);
        EXPECT_EQ(m.step(), kGBCbOps[cb].cycles) << kGBCbOps[cb].mnemonic;
    }
}

// The flag column of the shared table is what the generator relies on when
// it drops dead flag updates, so the interpreter must match it exactly.
void check_flag_column(const char* mnemonic, const char* flags, const uint8_t before[4], const GBContext* ctx) {
    const uint8_t after[4] = {ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c};
    for (int i = 0; i < 4; ++i) {
        const int want = flags[i] == '-' ? before[i] : flags[i] == '0' ? 0 : flags[i] == '1' ? 1 : -1;
        if (want >= 0) {
            EXPECT_EQ(after[i], want) << mnemonic << " flag " << "ZNHC"[i];
        }
    }
}

TEST(InterpTiming, every_opcode_changes_only_the_flags_its_table_row_names) {
    const uint8_t values[] = {0x00, 0x0F, 0x80, 0xFF};
    for (int cb = 0; cb < 2; ++cb)
        for (int op = 0; op < 256; ++op) {
            const GBOpInfo& info = kGBOps[op];
            if (!cb && (info.flow == GB_FLOW_ILLEGAL || info.flow == GB_FLOW_PREFIX || info.flow == GB_FLOW_STOP ||
                        info.flow == GB_FLOW_HALT))
                continue;
            const char* flags = cb ? kGBCbOps[op].flags : info.flags;
            const char* mnemonic = cb ? kGBCbOps[op].mnemonic : info.mnemonic;
            for (int f = 0; f < 16; ++f)
                for (uint8_t v : values) {
                    Machine m;
                    if (cb)
                        m.code_at(0xC000, {0xCB, (uint8_t)op});
                    else
                        m.code_at(0xC000, {(uint8_t)op, v, 0xD0});
                    GBContext* ctx = m.ctx;
                    ctx->a = ctx->b = ctx->c = ctx->d = ctx->e = v;
                    gb_set_hl(ctx, 0xD000);
                    gb_write8(ctx, 0xD000, v);
                    ctx->sp = 0xD100;
                    m.set_flags(f >> 3 & 1, f >> 2 & 1, f >> 1 & 1, f & 1);
                    const uint8_t before[4] = {ctx->f_z, ctx->f_n, ctx->f_h, ctx->f_c};
                    m.step();
                    if (!cb && op == 0xF1) continue;  // POP AF loads the flags from the stack
                    check_flag_column(mnemonic, flags, before, ctx);
                }
        }
}

TEST(InterpTiming, halt_with_ime_clear_and_an_interrupt_pending_reads_the_next_byte_twice) {
    struct Row {
        const char* name;
        std::vector<uint8_t> code;
        int steps;  // after the HALT
        uint8_t a;
        uint16_t pc;
    };
    const Row rows[] = {
        {"INC A runs twice", {0x76, 0x3C, 0x00}, 2, 0x12, 0xC002},
        {"LD A,n loads its own opcode", {0x76, 0x3E, 0x05}, 1, 0x3E, 0xC002},
        {"CB prefix becomes SET 1,E", {0x76, 0xCB, 0x00}, 1, 0x10, 0xC002},
    };
    for (const Row& r : rows) {
        Machine m;
        GBContext* ctx = m.ctx;
        uint16_t a = 0xC000;
        for (uint8_t b : r.code) gb_write8(ctx, a++, b);
        ctx->pc = 0xC000;
        ctx->a = 0x10;
        ctx->e = 0x00;
        ctx->ime = 0;
        gb_write8(ctx, 0xFFFF, 0x04);
        gb_write8(ctx, 0xFF0F, 0x04);
        EXPECT_EQ(m.step(), 4u) << r.name;
        EXPECT_EQ(ctx->halt_bug, 1) << r.name;
        EXPECT_EQ(ctx->halted, 0) << r.name;
        for (int i = 0; i < r.steps; ++i) m.step();
        EXPECT_EQ(ctx->halt_bug, 0) << r.name;
        EXPECT_EQ(ctx->pc, r.pc) << r.name;
        if (r.code[1] == 0xCB)
            EXPECT_EQ(ctx->e, 0x02) << r.name;
        else
            EXPECT_EQ(ctx->a, r.a) << r.name;
    }
}

TEST(InterpTiming, halt_halts_with_ime_set_or_nothing_pending) {
    for (int ime = 0; ime < 2; ++ime) {
        Machine m;
        m.code_at(0xC000, {0x76});
        m.ctx->ime = (uint8_t)ime;
        gb_write8(m.ctx, 0xFFFF, ime ? 0x04 : 0x00);
        gb_write8(m.ctx, 0xFF0F, 0x04);
        m.step();
        EXPECT_EQ(m.ctx->halted, 1);
        EXPECT_EQ(m.ctx->halt_bug, 0);
        EXPECT_EQ(m.ctx->pc, 0xC001);
    }
}

TEST(InterpTiming, ei_takes_effect_after_the_next_instruction_and_a_return_counts_as_one_step) {
    Machine m;
    GBContext* ctx = m.ctx;
    m.code_at(0xC000, {0xFB, 0x00, 0x00});
    m.step();
    EXPECT_EQ(ctx->ime, 0);
    m.step();
    EXPECT_EQ(ctx->ime, 1);

    ctx->ime = 0;
    m.code_at(0xC000, {0xFB, 0xF3});  // EI; DI
    m.step();
    m.step();
    EXPECT_EQ(ctx->ime, 0);
    EXPECT_EQ(ctx->ime_pending, 0);

    // EI; RET: the return is the one instruction of the delay, so IME is
    // still clear while it pops and set once it has ended.
    m.code_at(0xC000, {0xFB, 0xC9});
    ctx->sp = 0xD000;
    m.poke(0xD000, {0x00, 0xC1});
    static int s_ime_at_pop = -1;
    ctx->hooks.read_tap = [](GBContext* c, uint16_t addr) {
        if (addr == 0xD001) s_ime_at_pop = c->ime;
    };
    m.step();
    m.step();
    ctx->hooks.read_tap = nullptr;
    EXPECT_EQ(ctx->pc, 0xC100);
    EXPECT_EQ(s_ime_at_pop, 0);
    EXPECT_EQ(ctx->ime, 1);
    EXPECT_EQ(ctx->ime_pending, 0);

    // EI; EI: the second EI is the delay's one instruction and does not
    // restart it, so IME is set once it has ended.
    ctx->ime = 0;
    m.code_at(0xC000, {0xFB, 0xFB, 0x00});
    m.step();
    m.step();
    EXPECT_EQ(ctx->ime, 1);
    EXPECT_EQ(ctx->ime_pending, 0);

    ctx->ime = 0;
    m.code_at(0xC000, {0xD9});  // RETI enables at once
    ctx->sp = 0xD000;
    m.step();
    EXPECT_EQ(ctx->ime, 1);
}

TEST(InterpTiming, immediate_override_is_asked_at_the_opcode_address_for_loads_and_alu) {
    static int s_calls;
    static uint8_t s_bank;
    static uint16_t s_addr;
    static uint8_t s_imm;
    const GBImmOverrideHook hook = [](GBContext*, uint8_t bank, uint16_t addr, uint8_t imm) -> uint8_t {
        ++s_calls;
        s_bank = bank;
        s_addr = addr;
        s_imm = imm;
        return 0x0F;
    };
    const uint8_t asked[] = {0x06, 0x0E, 0x16, 0x1E, 0x26, 0x2E, 0x3E, 0xC6, 0xCE, 0xD6, 0xDE, 0xE6, 0xEE, 0xF6, 0xFE};
    const uint8_t not_asked[] = {0x36, 0xE0, 0xF0, 0xE8, 0xF8, 0x18, 0x20};
    for (int home = 0; home < 2; ++home) {
        const uint16_t at = home ? 0x0150 : 0x4150;
        for (uint8_t op : asked) {
            std::vector<uint8_t> rom = cpu_test::make_rom({}, 1, 0x19);  // MBC5, 4 banks
            rom[(size_t)2 * 0x4000 + (at & 0x3FFF)] = op;                 // bank 2
            rom[(size_t)2 * 0x4000 + (at & 0x3FFF) + 1] = 0xA5;
            rom[at] = op;
            rom[at + 1] = 0xA5;
            Machine m(rom);
            m.ctx->hooks.imm_override = hook;
            gb_write8(m.ctx, 0x2000, 2);
            gb_set_hl(m.ctx, 0xD000);
            m.ctx->pc = at;
            m.ctx->a = 0x30;
            s_calls = 0;
            m.step();
            EXPECT_EQ(s_calls, 1) << std::hex << (int)op;
            EXPECT_EQ(s_bank, home ? 0 : 2);
            EXPECT_EQ(s_addr, at);
            EXPECT_EQ(s_imm, 0xA5);
            if (op == 0x3E) {
                EXPECT_EQ(m.ctx->a, 0x0F);
            } else if (op == 0xFE) {
                EXPECT_EQ(m.ctx->f_c, 0);  // compared with 0x0F, not 0xA5
            } else if (op == 0xE6) {
                EXPECT_EQ(m.ctx->a, 0x00);
            }
        }
        for (uint8_t op : not_asked) {
            std::vector<uint8_t> rom = cpu_test::make_rom({op, 0x80});
            Machine m(rom);
            m.ctx->hooks.imm_override = hook;
            gb_set_hl(m.ctx, 0xD000);
            s_calls = 0;
            m.step();
            EXPECT_EQ(s_calls, 0) << std::hex << (int)op;
        }
    }
}

TEST(InterpTiming, a_call_continues_past_untaken_branches_and_ends_at_a_transfer) {
    // ROM code, so the RAM executor's shortcuts do not take part.
    Machine m(cpu_test::make_rom({0x20, 0x02, 0x28, 0x01, 0x00, 0x00}));
    GBContext* ctx = m.ctx;
    gbrt_set_interp_fallback_logging(0);
    ctx->f_z = 1;
    const uint32_t start = gb_now(ctx);
    gb_interpret(ctx, 0x0150);
    EXPECT_EQ(ctx->pc, 0x0155);
    EXPECT_EQ(gb_now(ctx) - start, 20u);
    // the transfer ends the call, with its session note: JR NZ not taken,
    // then the taken JR Z
    EXPECT_EQ(ctx->total_entries, 1u);
    EXPECT_EQ(ctx->total_instructions, 2u);
    EXPECT_EQ(ctx->total_cycles, 20u);
    EXPECT_EQ(ctx->sites[0].addr, 0x0150);
    EXPECT_EQ(ctx->sites[0].instructions, 2u);
}

TEST(InterpTiming, halt_ends_the_call_with_a_session_note) {
    Machine m(cpu_test::make_rom({0x00, 0x00, 0x76}));
    gbrt_set_interp_fallback_logging(0);
    gb_interpret(m.ctx, 0x0150);
    EXPECT_EQ(m.ctx->halted, 1);
    EXPECT_EQ(m.ctx->pc, 0x0153);
    EXPECT_EQ(m.ctx->total_entries, 1u);
    EXPECT_EQ(m.ctx->total_instructions, 3u);
    EXPECT_EQ(m.ctx->total_cycles, 12u);
    EXPECT_EQ(m.ctx->sites[0].addr, 0x0150);
}

TEST(InterpTiming, single_step_runs_one_instruction) {
    Machine m(cpu_test::make_rom({0x3C, 0x3C, 0x3C}));
    gbrt_set_interp_fallback_logging(0);
    m.ctx->single_step = 1;
    m.ctx->a = 0;
    gb_interpret(m.ctx, 0x0150);
    EXPECT_EQ(m.ctx->a, 1);
    EXPECT_EQ(m.ctx->pc, 0x0151);
    EXPECT_EQ(m.ctx->total_instructions, 1u);
}

TEST(InterpTiming, unused_opcodes_are_logged_and_run_as_four_dot_no_ops) {
    Machine m(cpu_test::make_rom({0xD3, 0xFD, 0x18, 0xFE}));
    gbrt_set_interp_fallback_logging(0);
    testing::internal::CaptureStderr();
    const uint32_t start = gb_now(m.ctx);
    gb_interpret(m.ctx, 0x0150);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[GB] Interpreter (0x0150): Executed unused opcode 0xD3\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[GB] Interpreter (0x0151): Executed unused opcode 0xFD\n"), std::string::npos) << err;
    EXPECT_EQ(gb_now(m.ctx) - start, 4u + 4u + 12u);
}

TEST(InterpTiming, stop_skips_its_second_byte_and_leaves_the_dispatcher) {
    Machine m(cpu_test::make_rom({0x10, 0x3C, 0x00}));
    gbrt_set_interp_fallback_logging(0);
    gb_interpret(m.ctx, 0x0150);
    EXPECT_EQ(m.ctx->pc, 0x0152);
    EXPECT_EQ(m.ctx->stopped, 1);
    EXPECT_EQ(m.ctx->stop_mode_active, 1);
}

TEST(InterpTimingDeathTest, the_instruction_limit_runs_its_callback_and_exits_with_zero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            Machine m(cpu_test::make_rom({0x00, 0x00, 0x00, 0x00}));
            gbrt_set_interp_fallback_logging(0);
            m.ctx->run.instruction_limit = 2;
            m.ctx->run.instruction_count = 2;  // reached before the interpreter's own check
            m.ctx->run.limit_reached = [] { std::fputs("callback ran\n", stderr); };
            gb_interpret(m.ctx, 0x0150);
        },
        ::testing::ExitedWithCode(0), "\\[LIMIT\\] Reached instruction limit 2\ncallback ran");
}

// Code in ROM is fetched as the bus answers, wherever that is not the
// image's byte: a read override on the switchable bank, the boot ROM over
// bank 0, MBC1's bank mode on the lower window; and a read tap sees every
// fetch. Each case leaves a NOP in the image and INC A where the bus answers.
uint8_t inc_a_at_4000(GBContext*, uint16_t addr, uint8_t value) { return addr == 0x4000 ? 0x3C : value; }

std::vector<uint16_t> s_fetched;
void note_fetch(GBContext*, uint16_t addr) { s_fetched.push_back(addr); }

TEST(InterpTiming, code_in_rom_is_fetched_as_the_bus_answers) {
    {
        Machine m(cpu_test::make_rom({}, 1));
        m.ctx->pc = 0x4000;
        const uint8_t a = m.ctx->a;
        m.ctx->hooks.read_override = inc_a_at_4000;
        m.step();
        EXPECT_EQ(m.ctx->a, (uint8_t)(a + 1)) << "read override";
    }
    {
        Machine m;
        std::vector<uint8_t> boot(256, 0x00);
        boot[0x10] = 0x3C;
        ASSERT_TRUE(gb_context_load_boot_rom(m.ctx, boot.data(), boot.size()));
        m.ctx->boot_rom_active = 1;
        m.ctx->pc = 0x0010;
        const uint8_t a = m.ctx->a;
        m.step();
        EXPECT_EQ(m.ctx->a, (uint8_t)(a + 1)) << "boot ROM";
    }
    {
        // 1 MiB MBC1: mode 1 with upper bits 1 shows bank 0x20 at 0x0000.
        std::vector<uint8_t> rom = cpu_test::make_rom({}, 5, 0x01);
        rom[0x20 * 0x4000 + 0x0150] = 0x3C;
        Machine m(rom);
        gb_write8(m.ctx, 0x6000, 0x01);
        gb_write8(m.ctx, 0x4000, 0x01);
        m.ctx->pc = cpu_test::kCodeStart;
        const uint8_t a = m.ctx->a;
        m.step();
        EXPECT_EQ(m.ctx->a, (uint8_t)(a + 1)) << "MBC1 bank mode";
    }
    {
        Machine m(cpu_test::make_rom({0x3E, 0x12, 0xC3, 0x00, 0x40}, 1));  // LD A,$12; JP $4000
        s_fetched.clear();
        m.ctx->hooks.read_tap = note_fetch;
        m.step();
        m.step();
        EXPECT_EQ(s_fetched, (std::vector<uint16_t>{0x0150, 0x0151, 0x0152, 0x0153, 0x0154})) << "read tap";
    }
}

// With the entry trace on, a session writes where it began and where each
// transfer went, bank first.
TEST(InterpTiming, the_entry_trace_holds_the_session_start_and_its_transfer) {
    Machine m(cpu_test::make_rom({0x00, 0xC3, 0x00, 0x40}, 1));  // NOP; JP $4000
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    m.ctx->entry_trace_file = file;
    m.ctx->entry_trace_enabled = 1;
    gb_interpret(m.ctx, cpu_test::kCodeStart);
    m.ctx->entry_trace_enabled = 0;
    m.ctx->entry_trace_file = nullptr;
    std::rewind(file);
    char text[64] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(text, n), "0:0150\n1:4000\n");
    EXPECT_EQ(m.ctx->pc, 0x4000);
}

}  // namespace
