// Every block of a translated ROM against the reference interpreter.
//
// For every resume case of every block and many random machine states:
// - with `single_step` set, one call of the block's wrapper runs exactly the
//   instruction the interpreter runs, with the same context and bus traffic;
// - with a small cycle budget (the tick that reaches it sets `stopped`), the
//   context at the block's first return equals the interpreter's after the
//   same number of cycles, and so do all writes and ticks on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "generated/gen_handler_info.h"
#include "mock_bus.h"
#include "runtime/generated_code.h"
#include "runtime/interp.h"
#include "runtime/opcode_table.h"

#define GEN_PASTE_(a, b) a##_##b
#define GEN_PASTE(a, b) GEN_PASTE_(a, b)
#define BlockEquivalence GEN_PASTE(BlockEquivalence, KESTRUN_GEN_NAME)

namespace {

struct Cpu {
    uint8_t f, a, c, b, e, d, l, h;
    uint16_t sp, pc;
    uint8_t f_z, f_n, f_h, f_c, ime, ime_pending, halted, stop_mode_active, halt_bug;
};

std::string show(const GBContext* c) {
    char b[200];
    std::snprintf(b, sizeof b,
                  "A=%02X F=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X SP=%04X PC=%04X znhc=%d%d%d%d ime=%d/%d "
                  "halted=%d stop=%d hb=%d",
                  c->a, c->f, c->b, c->c, c->d, c->e, c->h, c->l, c->sp, c->pc, c->f_z, c->f_n, c->f_h, c->f_c, c->ime,
                  c->ime_pending, c->halted, c->stop_mode_active, c->halt_bug);
    return b;
}

// At an override site under test the hook answers with a changed byte and
// remembers what it was asked; elsewhere it gives the ROM's byte back.
int g_site_bank = -1;
uint16_t g_site_addr = 0;
int g_hook_calls = 0;
uint8_t site_hook(GBContext*, uint8_t bank, uint16_t addr, uint8_t imm) {
    if (bank != g_site_bank || addr != g_site_addr) return imm;
    ++g_hook_calls;
    return (uint8_t)(imm ^ 0x5A);
}

// Both engines ask for the immediates of LD r,n and the eight ALU A,n forms.
bool interpreter_overrides(uint8_t op) { return kGBOps[op].imm_override != 0; }

const uint8_t kDmaRoutine[10] = {0x3E, 0xC1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};

class BlockEquivalence : public ::testing::Test {
protected:
    void SetUp() override {
        std::ifstream f(KESTRUN_GEN_ROM, std::ios::binary);
        if (!f) GTEST_SKIP() << "ROM not found: " << KESTRUN_GEN_ROM;
        rom_.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        rom_.resize(std::max<size_t>(rom_.size(), 0x8000), 0xFF);
        ctx_ = gb_context_create(nullptr);
        gbrt_set_interp_fallback_logging(0);
        std::mt19937 rng(99);
        for (auto& m : g_mem) m = (uint8_t)rng();
        ASSERT_TRUE(mock_bus_attach(ctx_)) << "work RAM or HRAM bypasses the mock bus";
    }
    void TearDown() override {
        if (ctx_) gb_context_destroy(ctx_);
        g_budget = 0;
    }

    // ROM bank 0 at 0x0000, `bank` at 0x4000, the DMA routine in HRAM.
    void map(int bank) {
        std::memcpy(g_mem, rom_.data(), 0x4000);
        const size_t at = (size_t)bank * 0x4000;
        for (size_t i = 0; i < 0x4000; ++i) g_mem[0x4000 + i] = at + i < rom_.size() ? rom_[at + i] : 0xFF;
        std::memcpy(g_mem + 0xFF80, kDmaRoutine, sizeof kDmaRoutine);
    }

    void randomize(std::mt19937& rng, uint16_t pc, int bank) {
        ctx_->a = (uint8_t)rng(); ctx_->b = (uint8_t)rng(); ctx_->c = (uint8_t)rng(); ctx_->d = (uint8_t)rng();
        ctx_->e = (uint8_t)rng(); ctx_->h = (uint8_t)rng(); ctx_->l = (uint8_t)rng();
        ctx_->sp = (uint16_t)(0xC000 + rng() % 0x3F00);  // a stack in RAM, as programs keep it
        ctx_->f_z = rng() & 1; ctx_->f_n = rng() & 1; ctx_->f_h = rng() & 1; ctx_->f_c = rng() & 1;
        ctx_->f = (uint8_t)(ctx_->f_z << 7 | ctx_->f_n << 6 | ctx_->f_h << 5 | ctx_->f_c << 4);
        ctx_->ime = rng() & 1;
        ctx_->ime_pending = 0;
        ctx_->halted = 0; ctx_->stopped = 0; ctx_->stop_mode_active = 0; ctx_->halt_bug = 0;
        ctx_->cgb_double_speed = 0;
        ctx_->rom_bank = (uint16_t)(bank ? bank : 1);
        ctx_->pc = pc;
    }

    static void undo_writes() {
        for (auto it = g_undo.rbegin(); it != g_undo.rend(); ++it) g_mem[it->first] = it->second;
        g_undo.clear();
    }

    std::vector<uint8_t> rom_;
    GBContext* ctx_ = nullptr;
};

int fetch_length(uint8_t op) { return op == 0xCB ? 2 : kGBOps[op].length; }

// The instruction's one data access is an 8-bit read, write or
// read-modify-write (not a stack or word operation, whose accesses come
// before pc moves on).
bool eight_bit_access(uint16_t at) {
    const uint8_t op = g_mem[at];
    const uint8_t access = op == 0xCB ? kGBCbOps[g_mem[(uint16_t)(at + 1)]].access : kGBOps[op].access;
    return access == GB_ACCESS_READ || access == GB_ACCESS_WRITE || access == GB_ACCESS_RMW;
}

std::vector<uint16_t> access_pcs(const std::vector<Access>& trace) {
    std::vector<uint16_t> pcs;
    for (const Access& a : trace)
        if (a.kind != 't') pcs.push_back(a.pc);
    return pcs;
}

TEST_F(BlockEquivalence, one_step_of_every_resume_case_matches_the_interpreter) {
    constexpr int kRuns = 24;
    std::mt19937 rng(7);
    ASSERT_GT(vellora_gen_block_case_count, 0u);
    for (uint32_t i = 0; i < vellora_gen_block_case_count; ++i) {
        const GenBlockCase& c = vellora_gen_block_cases[i];
        map(c.bank);
        for (int run = 0; run < kRuns; ++run) {
            randomize(rng, c.addr, c.bank);
            ctx_->single_step = 1;
            const bool hooked = c.override_site && interpreter_overrides(g_mem[c.addr]);
            ctx_->hooks.imm_override = hooked ? site_hook : nullptr;
            g_site_bank = c.addr < 0x4000 ? 0 : c.bank;
            g_site_addr = c.addr;
            g_hook_calls = 0;
            const GBContext saved = *ctx_;
            g_trace.clear(); g_undo.clear(); g_now = 0;
            c.wrapper(ctx_);
            const int native_hooks = g_hook_calls;
            const std::string native = show(ctx_);
            std::vector<Access> native_trace = g_trace;
            // The HRAM routine reads its operands from HRAM as the CPU does.
            if (c.addr >= 0xFF80 && !native_trace.empty() && native_trace[0].kind == 'r' &&
                native_trace[0].addr == c.addr + 1)
                native_trace.erase(native_trace.begin());
            undo_writes();
            *ctx_ = saved;
            g_trace.clear(); g_now = 0;
            gbrt_interp_execute_one(ctx_);
            // Drop the interpreter's fetches: the first reads of the
            // instruction's bytes, in order.
            const uint8_t op = g_mem[c.addr];
            const int len = fetch_length(op);
            std::vector<Access> interp_trace;
            int k = 0;
            for (const Access& a : g_trace) {
                if (k < len && a.kind == 'r' && a.addr == (uint16_t)(c.addr + k)) {
                    ++k;
                    continue;
                }
                interp_trace.push_back(a);
            }
            undo_writes();
            if (c.override_site) {
                ASSERT_EQ(native_hooks, hooked ? 1 : 0) << "block " << c.block_id << " case " << std::hex << c.addr;
                ASSERT_EQ(g_hook_calls, hooked ? 2 : 0);
            }
            ASSERT_EQ(native, show(ctx_)) << "block " << c.block_id << " case " << std::hex << c.addr;
            ASSERT_EQ(show(native_trace), show(interp_trace)) << "block " << c.block_id << " case " << std::hex << c.addr;
            // An 8-bit data access sees pc at the following instruction on
            // both, as the game layer's read hooks expect (LD A,(HL+) and
            // its relatives included, which hold pc back through their tick).
            if (eight_bit_access(c.addr)) {
                ASSERT_EQ(access_pcs(native_trace), access_pcs(interp_trace))
                    << "block " << c.block_id << " case " << std::hex << c.addr;
            }
        }
    }
}

TEST_F(BlockEquivalence, a_run_to_the_cycle_budget_matches_the_interpreter_after_the_same_cycles) {
    constexpr int kRuns = 12;
    std::mt19937 rng(8);
    for (uint32_t i = 0; i < vellora_gen_block_case_count; ++i) {
        const GenBlockCase& c = vellora_gen_block_cases[i];
        map(c.bank);
        for (int run = 0; run < kRuns; ++run) {
            randomize(rng, c.addr, c.bank);
            ctx_->single_step = 0;
            const GBContext saved = *ctx_;
            g_trace.clear(); g_undo.clear(); g_now = 0;
            g_budget = 4 + rng() % 160;
            c.wrapper(ctx_);
            const uint64_t cycles = g_now;
            const std::string native = show(ctx_);
            std::vector<Access> native_trace;
            for (const Access& a : g_trace)
                if (a.kind != 'r') native_trace.push_back(a);
            undo_writes();
            *ctx_ = saved;
            g_trace.clear(); g_now = 0; g_budget = 0;
            while (g_now < cycles && !ctx_->halted && !ctx_->stop_mode_active) gbrt_interp_execute_one(ctx_);
            ctx_->stopped = 0;
            std::vector<Access> interp_trace;
            for (const Access& a : g_trace)
                if (a.kind != 'r') interp_trace.push_back(a);
            undo_writes();
            ASSERT_EQ(native, show(ctx_)) << "block " << c.block_id << " case " << std::hex << c.addr << " after "
                                          << std::dec << cycles << " cycles";
            ASSERT_EQ(show(native_trace), show(interp_trace)) << "block " << c.block_id << " case " << std::hex << c.addr;
        }
    }
}

}  // namespace
