// Every one-instruction handler of a translated ROM against the reference
// interpreter: for many random machine states, one handler call and one
// interpreted instruction must leave the same context and make the same bus
// traffic (address, value and elapsed cycles of every access, and the same
// sequence of ticks).
//
// The bus and the clock are replaced at link time (--wrap) by a flat 64 KiB
// memory and a cycle counter, so nothing but CPU semantics is compared.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "generated/gen_handler_info.h"
#include "runtime/gb_context.h"
#include "runtime/generated_code.h"
#include "runtime/interp.h"
#include "runtime/opcode_table.h"

#include "mock_bus.h"

namespace {

// The override hook answers with a changed byte at the site under test only,
// and remembers what it was asked.
struct HookCall {
    uint8_t bank;
    uint16_t addr;
    uint8_t imm;
};
int g_site_bank = -1;
uint16_t g_site_addr = 0;
std::vector<HookCall> g_hook_calls;

uint8_t test_hook(GBContext*, uint8_t bank, uint16_t addr, uint8_t imm) {
    if (bank == g_site_bank && addr == g_site_addr) {
        g_hook_calls.push_back({bank, addr, imm});
        return (uint8_t)(imm ^ 0x5A);
    }
    return imm;
}

struct Cpu {
    uint8_t f, a, c, b, e, d, l, h;
    uint16_t sp, pc;
    uint8_t f_z, f_n, f_h, f_c, ime, ime_pending, halted, stopped, stop_mode_active, halt_bug, cgb_double_speed;
    bool operator==(const Cpu&) const = default;
};

Cpu snapshot(const GBContext* c) {
    return Cpu{c->f,    c->a,    c->c,   c->b,         c->e,       c->d,      c->l,
               c->h,    c->sp,   c->pc,  c->f_z,       c->f_n,     c->f_h,    c->f_c,
               c->ime,  c->ime_pending, c->halted, c->stopped, c->stop_mode_active, c->halt_bug, c->cgb_double_speed};
}

std::string show(const Cpu& s) {
    char b[200];
    std::snprintf(b, sizeof b,
                  "A=%02X F=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X SP=%04X PC=%04X znhc=%d%d%d%d ime=%d/%d "
                  "halted=%d stopped=%d stop=%d hb=%d ds=%d",
                  s.a, s.f, s.b, s.c, s.d, s.e, s.h, s.l, s.sp, s.pc, s.f_z, s.f_n, s.f_h, s.f_c, s.ime, s.ime_pending,
                  s.halted, s.stopped, s.stop_mode_active, s.halt_bug, s.cgb_double_speed);
    return b;
}

int op_length(uint8_t op) { return op == 0xCB ? 2 : kGBOps[op].length; }

// The instruction bytes as they lie in memory at A for handler `h`.
int place_bytes(const GenHandlerInfo& h, uint8_t* out) {
    const uint8_t op = h.bytes[0];
    const int len = op_length(op);
    std::memset(out, 0, 3);
    out[0] = op;
    if (h.kind == GEN_HANDLER_CB_PAGE) {
        out[1] = h.bytes[1];
        return 2;
    }
    // Bank-end and STOP keys hold only the opcode; the rest is random.
    for (int i = 1; i < h.nbytes; ++i) out[i] = h.bytes[i];
    return h.halt_bug ? std::max(len - 1, 1) : len;
}

// Both engines ask for the immediates of LD r,n and the eight ALU A,n forms.
bool interpreter_overrides(uint8_t op) { return kGBOps[op].imm_override != 0; }

#define GEN_PASTE_(a, b) a##_##b
#define GEN_PASTE(a, b) GEN_PASTE_(a, b)
#define HandlerEquivalence GEN_PASTE(HandlerEquivalence, KESTRUN_GEN_NAME)
#define HandlerEquivalenceDeath GEN_PASTE(HandlerEquivalenceDeath, KESTRUN_GEN_NAME)

class HandlerEquivalence : public ::testing::Test {
protected:
    void SetUp() override {
        ctx_ = gb_context_create(nullptr);
        ASSERT_TRUE(ctx_ && mock_bus_attach(ctx_)) << "no machine, or work RAM or HRAM bypasses the mock bus";
        ASSERT_NE(ctx_, nullptr);
        gbrt_set_interp_fallback_logging(0);
    }
    void TearDown() override { gb_context_destroy(ctx_); }

    static void undo_writes() {
        for (auto it = g_undo.rbegin(); it != g_undo.rend(); ++it) g_mem[it->first] = it->second;
        g_undo.clear();
    }

    // Memory is filled once; each run's writes land on random bytes anyway.
    void randomize(std::mt19937& rng) {
        if (!filled_) {
            for (auto& m : g_mem) m = (uint8_t)rng();
            filled_ = true;
        }
        ctx_->a = (uint8_t)rng(); ctx_->b = (uint8_t)rng(); ctx_->c = (uint8_t)rng(); ctx_->d = (uint8_t)rng();
        ctx_->e = (uint8_t)rng(); ctx_->h = (uint8_t)rng(); ctx_->l = (uint8_t)rng();
        ctx_->sp = (uint16_t)rng();
        ctx_->f_z = rng() & 1; ctx_->f_n = rng() & 1; ctx_->f_h = rng() & 1; ctx_->f_c = rng() & 1;
        ctx_->f = (uint8_t)(ctx_->f_z << 7 | ctx_->f_n << 6 | ctx_->f_h << 5 | ctx_->f_c << 4);
        ctx_->ime = rng() & 1;
        ctx_->ime_pending = (uint8_t)(rng() % 3);
        ctx_->halted = 0; ctx_->stopped = 0; ctx_->stop_mode_active = 0; ctx_->single_step = 1;
        ctx_->cgb_double_speed = 0;
        ctx_->rom_bank = (uint16_t)(1 + rng() % 255);
    }

    // Any data address the instruction may touch stays away from its bytes.
    bool clear_of(uint16_t at, const uint8_t* bytes) const {
        const uint16_t nn = (uint16_t)(bytes[1] | bytes[2] << 8);
        const uint16_t cands[] = {(uint16_t)(ctx_->b << 8 | ctx_->c), (uint16_t)(ctx_->d << 8 | ctx_->e),
                                  (uint16_t)(ctx_->h << 8 | ctx_->l), ctx_->sp, (uint16_t)(ctx_->sp - 2),
                                  (uint16_t)(0xFF00 | ctx_->c), (uint16_t)(0xFF00 | bytes[1]), nn, 0xFFFF, 0xFF0F,
                                  (uint16_t)(0xFF00 | bytes[0])};
        for (uint16_t a : cands)
            if ((uint16_t)(a - at + 3) < 8) return false;
        return true;
    }

    GBContext* ctx_ = nullptr;
    bool filled_ = false;
};

TEST_F(HandlerEquivalence, every_handler_matches_the_interpreter_on_random_states) {
    constexpr int kRuns = 48;
    std::mt19937 rng(12345);
    int compared = 0;
    for (uint32_t id = 0; id < vellora_gen_handler_count; ++id) {
        const GenHandlerInfo& h = vellora_gen_handler_info[id];
        if (h.kind == GEN_HANDLER_ILLEGAL) continue;
        for (int run = 0; run < kRuns; ++run) {
            randomize(rng);
            uint8_t bytes[3];
            const int len = place_bytes(h, bytes);
            if (h.kind == GEN_HANDLER_BANK_END || h.kind == GEN_HANDLER_STOP)
                for (int i = h.nbytes; i < 3; ++i) bytes[i] = (uint8_t)rng();
            uint16_t at = 0;
            do {
                at = (uint16_t)rng();
                if (h.override_site) {
                    at = h.site_addr;
                    ctx_->rom_bank = h.site_bank ? h.site_bank : (uint16_t)(1 + rng() % 255);
                    if (!clear_of(at, bytes)) randomize(rng);
                }
            } while (!clear_of(at, bytes));
            // The HALT-bug reading fetches the opcode twice: memory holds the
            // opcode, then the key's further bytes.
            g_mem[at] = bytes[0];
            if (h.halt_bug) {
                for (int i = 1; i < h.nbytes; ++i) g_mem[(uint16_t)(at + i)] = bytes[i];
            } else {
                for (int i = 1; i < op_length(bytes[0]); ++i) g_mem[(uint16_t)(at + i)] = bytes[i];
            }
            const bool hook = h.override_site && interpreter_overrides(bytes[0]);
            g_site_bank = hook ? (at < 0x4000 ? 0 : ctx_->rom_bank & 0xFF) : -1;
            g_site_addr = at;
            ctx_->hooks.imm_override = hook ? test_hook : nullptr;
            ctx_->pc = at;
            ctx_->halt_bug = h.halt_bug;

            const GBContext saved = *ctx_;

            g_trace.clear(); g_now = 0; g_hook_calls.clear(); g_undo.clear();
            vellora_exhaustive_invoke(ctx_, (int32_t)id);
            const Cpu native = snapshot(ctx_);
            std::vector<Access> native_trace = g_trace;
            const std::vector<HookCall> native_hooks = g_hook_calls;

            undo_writes();
            *ctx_ = saved;
            g_trace.clear(); g_now = 0; g_hook_calls.clear();
            gbrt_interp_execute_one(ctx_);
            const Cpu interp = snapshot(ctx_);
            std::vector<Access> interp_trace;
            // Opcode and operand fetches are the interpreter's own; a bank-end
            // handler reads its operands the same way. No data access touches
            // the instruction bytes (clear_of), so dropping them is exact.
            for (const Access& a : g_trace)
                if (!(a.kind == 'r' && (uint16_t)(a.addr - at) < (uint16_t)len + 0u)) interp_trace.push_back(a);
            std::vector<Access> native_data;
            for (const Access& a : native_trace)
                if (!(a.kind == 'r' && (uint16_t)(a.addr - at) < (uint16_t)len + 0u)) native_data.push_back(a);

            ASSERT_EQ(show(native), show(interp))
                << "handler " << id << " at " << std::hex << at << " bytes " << (int)bytes[0] << " " << (int)bytes[1]
                << " " << (int)bytes[2] << (h.halt_bug ? " (HALT bug)" : "");
            ASSERT_EQ(show(native_data), show(interp_trace))
                << "handler " << id << " at " << std::hex << at << " bytes " << (int)bytes[0] << " " << (int)bytes[1]
                << " " << (int)bytes[2] << (h.halt_bug ? " (HALT bug)" : "");
            ASSERT_EQ(native_hooks.size(), g_hook_calls.size()) << "handler " << id;
            ++compared;
        }
    }
    EXPECT_GT(compared, 0);
}

TEST_F(HandlerEquivalence, override_site_handlers_ask_the_hook_with_their_site) {
    int sites = 0;
    for (uint32_t id = 0; id < vellora_gen_handler_count; ++id) {
        const GenHandlerInfo& h = vellora_gen_handler_info[id];
        if (!h.override_site) continue;
        ++sites;
        std::mt19937 rng(id);
        randomize(rng);
        g_site_bank = h.site_bank;
        g_site_addr = h.site_addr;
        ctx_->hooks.imm_override = test_hook;
        g_hook_calls.clear();
        ctx_->pc = h.site_addr;
        ctx_->halt_bug = h.halt_bug;
        vellora_exhaustive_invoke(ctx_, (int32_t)id);
        ASSERT_EQ(g_hook_calls.size(), 1u) << "handler " << id;
        EXPECT_EQ(g_hook_calls[0].imm, h.halt_bug ? h.bytes[0] : h.bytes[1]) << "handler " << id;
    }
    if (sites == 0) GTEST_SKIP() << "this ROM's input names no override sites";
}

using HandlerEquivalenceDeath = HandlerEquivalence;

TEST_F(HandlerEquivalenceDeath, illegal_opcode_handler_reports_bank_and_address_and_aborts) {
    int32_t illegal = -1;
    for (uint32_t id = 0; id < vellora_gen_handler_count && illegal < 0; ++id)
        if (vellora_gen_handler_info[id].kind == GEN_HANDLER_ILLEGAL) illegal = (int32_t)id;
    if (illegal < 0) GTEST_SKIP() << "no illegal opcode byte in this ROM";
    ctx_->rom_bank = 3;
    ctx_->pc = 0x4567;
    EXPECT_DEATH(vellora_exhaustive_invoke(ctx_, illegal), "\\[NATIVE\\] Illegal opcode at 003:4567");
}

}  // namespace
