// Hook routing: which site reaches which feature, the call injection at the
// two return points and its unwinding through the reference path, the JP nn
// stubs and the OAM-DMA routine the dispatch override runs itself.
//
// The feature handlers are spies linked with --wrap, so these tests keep
// seeing the router alone once the feature modules exist.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "game/layer.h"
#include "game/options.h"
#include "runtime/bus.h"
#include "runtime/game_interface.h"
#include "runtime/interp.h"

using namespace gamefix;

namespace {

std::vector<std::string> g_calls;
std::map<std::string, int> g_claim;  // handler -> replacement byte it claims with
uint32_t g_button_routine = 0;

int claim(const char* name, uint8_t* out) {
    g_calls.push_back(name);
    auto it = g_claim.find(name);
    if (it == g_claim.end()) return 0;
    *out = uint8_t(it->second);
    return 1;
}

}  // namespace

extern "C" {
int __wrap_vellora_moves_imm(GBContext*, uint16_t, uint8_t, uint8_t* out) { return claim("moves", out); }
int __wrap_vellora_forms_imm(GBContext*, uint8_t, uint16_t, uint8_t, uint8_t* out) { return claim("forms", out); }
int __wrap_vellora_view_imm(GBContext*, uint8_t, uint16_t, uint8_t, uint8_t* out) { return claim("view", out); }
int __wrap_vellora_dance_imm(GBContext*, uint16_t, uint8_t, uint8_t* out) { return claim("dance", out); }
uint8_t __wrap_vellora_map_marrowcart_roll(GBContext*, uint8_t immediate) {
    g_calls.push_back("roll");
    return uint8_t(immediate + 0x10);
}
void __wrap_vellora_moves_tick(GBContext*) { g_calls.push_back("moves_tick"); }
void __wrap_vellora_transform_movement_pass(GBContext*) { g_calls.push_back("movement_pass"); }
uint32_t __wrap_vellora_transform_pass(GBContext*) {
    g_calls.push_back("transform_pass");
    return g_button_routine;
}
void __wrap_vellora_forms_script_pass(GBContext*) { g_calls.push_back("forms_script_pass"); }
void __wrap_vellora_map_file_saved(GBContext*) { g_calls.push_back("saved"); }
void __wrap_vellora_map_file_loaded(GBContext*, int keep) { g_calls.push_back(keep ? "loaded 1" : "loaded 0"); }
void __wrap_vellora_map_file_erased(GBContext*) { g_calls.push_back("erased"); }
// The slot module ends every route: it marks the byte it was handed.
uint8_t __wrap_vellora_slots_imm(GBContext*, uint8_t, uint16_t, uint8_t immediate) {
    g_calls.push_back("slots");
    return immediate;
}
int __wrap_vellora_dance_dispatch(GBContext*, uint16_t) { return 0; }
int __wrap_vellora_slots_dispatch(GBContext*, uint16_t) { return 0; }
int __wrap_vellora_view_dispatch(GBContext*, uint16_t) { return 0; }
int __wrap_vellora_forms_dispatch(GBContext*, uint16_t) { return 0; }
}

namespace {

using Calls = std::vector<std::string>;

struct HookRouting : ::testing::Test {
    StateDir dir;
    void SetUp() override {
        g_calls.clear();
        g_claim.clear();
        g_button_routine = 0;
        vellora_routing_reset();
        vellora_text_reset();
    }
};

TEST_F(HookRouting, each_site_reaches_its_handlers_in_order) {
    Machine m;
    struct Row {
        uint8_t bank;
        uint16_t address;
        uint8_t immediate;
        const char* claims;  // handler that claims with 0x99, or ""
        int expected;
        Calls calls;
    };
    const Row rows[] = {
        // Feature banks: a claimed site returns the feature's byte, others
        // fall through to the slot module.
        {0x06, 0x5637, 0x20, "moves", 0x99, {"moves"}},
        {0x06, 0x5637, 0x20, "", 0x20, {"moves", "slots"}},
        {0x0D, 0x4B73, 0x10, "forms", 0x99, {"forms"}},
        {0x13, 0x478D, 0x10, "", 0x10, {"forms", "slots"}},
        {0x1C, 0x4C43, 0x10, "forms", 0x99, {"forms"}},
        {0x1A, 0x78E2, 0x01, "view", 0x99, {"view"}},
        {0x1A, 0x78E2, 0x01, "", 0x01, {"view", "slots"}},
        {0x0E, 0x4260, 0x05, "dance", 0x99, {"dance"}},
        {0x0E, 0x4D48, 0x05, "", 0x05, {"dance", "slots"}},
        {0x12, 0x4260, 0x06, "", 0x16, {"roll"}},
        {0x12, 0x4260, 0x07, "", 0x07, {"slots"}},
        // Home bank.
        {0x00, 0x0C4B, 0x03, "", 0x03, {"moves_tick", "movement_pass", "slots"}},
        {0x00, 0x0C4B, 0x0C, "", 0x0C, {"slots"}},
        {0x00, 0x130B, 0x03, "", 0x03, {"moves_tick", "transform_pass", "forms_script_pass", "slots"}},
        {0x00, 0x130B, 0x0C, "", 0x0C, {"slots"}},
        {0x00, 0x0A50, 0x03, "", 0x03, {"slots"}},
        {0x00, 0x0A7D, 0xCF, "", 0xCF, {"slots"}},
        {0x00, 0x1384, 0x7E, "", 0x7E, {"slots"}},
        {0x00, 0x1312, 0x20, "", 0x20, {"slots"}},
        {0x01, 0x4CD1, 0x20, "", 0x20, {"slots"}},
        // Save-file notices of bank 4, only with the immediate 0.
        {0x04, 0x4D24, 0x00, "", 0x00, {"saved", "slots"}},
        {0x04, 0x4D90, 0x00, "", 0x00, {"loaded 1", "slots"}},
        {0x04, 0x4D99, 0x00, "", 0x00, {"loaded 0", "slots"}},
        {0x04, 0x4D4E, 0x00, "", 0x00, {"erased", "slots"}},
        {0x04, 0x4D4E, 0x0A, "", 0x0A, {"slots"}},
        {0x04, 0x4CA8, 0x0A, "", 0x0A, {"slots"}},
    };
    for (const Row& r : rows) {
        g_calls.clear();
        g_claim.clear();
        if (*r.claims) g_claim[r.claims] = 0x99;
        EXPECT_EQ(vellora_imm_override(m.ctx, r.bank, r.address, r.immediate), r.expected)
            << std::hex << int(r.bank) << ":" << r.address;
        EXPECT_EQ(g_calls, r.calls) << std::hex << int(r.bank) << ":" << r.address;
    }
}

TEST_F(HookRouting, colour_choice_and_text_hurry) {
    Machine m;
    vellora_set_original_colors(1);
    EXPECT_EQ(vellora_imm_override(m.ctx, 0x00, 0x1CB6, 0x03), 0xFF);
    vellora_set_original_colors(0);
    EXPECT_EQ(vellora_imm_override(m.ctx, 0x00, 0x1CB6, 0x03), 0x03);

    vellora_set_text_speed(2);
    EXPECT_EQ(vellora_imm_override(m.ctx, 0x1A, 0x70CB, 0x07), 0x07);
    m.hram(0xFF8B) = 0x02;  // B held
    EXPECT_EQ(vellora_imm_override(m.ctx, 0x1A, 0x70CB, 0x07), 0x00);
    vellora_text_pass(m.ctx);
    m.hram(0xFF8B) = 0x00;
    // Released: still hurried through 12 passes, then the wait is back.
    for (int pass = 1; pass <= 13; ++pass) {
        vellora_text_pass(m.ctx);
        EXPECT_EQ(vellora_imm_override(m.ctx, 0x1A, 0x70CB, 0x07), pass <= 12 ? 0x00 : 0x07) << pass;
    }
    vellora_set_text_speed(0);
    m.hram(0xFF8B) = 0x02;
    EXPECT_EQ(vellora_imm_override(m.ctx, 0x1A, 0x70CB, 0x07), 0x07);
    // The view claims the site first.
    vellora_set_text_speed(2);
    g_claim["view"] = 0x33;
    EXPECT_EQ(vellora_imm_override(m.ctx, 0x1A, 0x70CB, 0x07), 0x33);
}

TEST_F(HookRouting, script_0x32_of_bank_0x12_places_four_bytes) {
    Machine m;
    m.wram_bank(7);
    m.ctx->a = 0x32;
    m.de(0x5714);
    m.hram(0xFF91) = 0x12;
    EXPECT_EQ(vellora_imm_override(m.ctx, 0x00, 0x1A12, 0x06), 0x06);
    EXPECT_EQ(m.wram(7, 0xD719), 0x08);
    EXPECT_EQ(m.wram(7, 0xD71A), 0x08);
    EXPECT_EQ(m.wram(7, 0xD71B), 0x08);
    EXPECT_EQ(m.wram(7, 0xD71C), 0x02);
    m.wram(7, 0xD71C) = 0;
    m.de(0x5715);
    vellora_imm_override(m.ctx, 0x00, 0x1345, 0x06);
    EXPECT_EQ(m.wram(7, 0xD71C), 0x00);
}

// The game's frame site at 0x130B (LD A,3), a NOP at its return point, and
// a button routine in bank 5 that changes every register, SVBK, the game's
// bank copy and the flags before it returns.
Image button_image() {
    Image im = game_image();
    im.place(0x00, 0x130D, {0x00});
    im.place(0x05, 0x4000,
             {0x01, 0x11, 0x11,  // LD BC,0x1111
              0x11, 0x22, 0x22,  // LD DE,0x2222
              0x21, 0x33, 0x33,  // LD HL,0x3333
              0x3E, 0x06,        // LD A,6
              0xE0, 0x70,        // LDH (0x70),A: SVBK 6
              0xE0, 0x91,        // LDH (0x91),A: the game's bank copy 6
              0xAF,              // XOR A: Z set
              0xC9});            // RET
    return im;
}

TEST_F(HookRouting, button_routine_is_injected_at_0x130d_and_unwound_with_the_game_registers) {
    Machine m(button_image());
    attach_game(m.ctx);
    ASSERT_EQ(vellora_game_enabled(), 1);
    m.wram_bank(2);
    m.bc(0xB0C0);
    m.de(0xD0E0);
    m.hl(0x4050);
    m.flags(0, 1, 0, 1);
    const uint16_t sp = m.ctx->sp;
    g_button_routine = 0x054000;
    m.ctx->pc = 0x130B;

    m.step();  // LD A,3: the per-frame pass asks for the routine and leaves the code
    EXPECT_EQ(m.ctx->a, 0x03);
    EXPECT_EQ(m.ctx->pc, 0x130D);
    EXPECT_EQ(m.ctx->stopped, 1);
    g_button_routine = 0;

    m.step();  // the step hook injects, the routine's first instruction runs
    EXPECT_EQ(m.ctx->rom_bank, 5);
    EXPECT_EQ(m.hram(0xFF91), 0x05);
    EXPECT_EQ(m.ctx->pc, 0x4003);
    ASSERT_EQ(m.ctx->sp, uint16_t(sp - 14));
    const uint16_t frame[] = {0x130D, 0x5AA7, 0x0102, 0x4050, 0xD0E0, 0x0350, 0xB0C0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(m.top(i), frame[i]) << i;

    ASSERT_TRUE(m.run_to(0x130D, 20));  // the routine returns onto the sentinel
    EXPECT_EQ(m.top(), 0x5AA7);
    EXPECT_EQ(m.ctx->wram_bank, 6);

    m.step();  // unwound before the game's NOP at 0x130D runs
    EXPECT_EQ(m.ctx->pc, 0x130E);
    EXPECT_EQ(m.ctx->sp, sp);
    EXPECT_EQ(m.bc(), 0xB0C0);
    EXPECT_EQ(m.de(), 0xD0E0);
    EXPECT_EQ(m.hl(), 0x4050);
    EXPECT_EQ(m.ctx->a, 0x03);
    EXPECT_EQ(m.ctx->f_z, 0);
    EXPECT_EQ(m.ctx->f_n, 1);
    EXPECT_EQ(m.ctx->f_h, 0);
    EXPECT_EQ(m.ctx->f_c, 1);
    EXPECT_EQ(m.ctx->rom_bank, 1);
    EXPECT_EQ(m.hram(0xFF91), 0x01);
    EXPECT_EQ(m.ctx->wram_bank, 2);
}

TEST_F(HookRouting, a_frame_still_on_the_stack_is_unwound_before_a_new_injection) {
    Machine m(button_image());
    attach_game(m.ctx);
    m.wram_bank(1);
    m.push(0x0000);  // BC
    m.push(0x1200);  // AF
    m.push(0x0000);  // DE
    m.push(0x0000);  // HL
    m.push(0x0101);  // banks
    m.push(0x5AA7);
    const uint16_t sp = uint16_t(m.ctx->sp + 12);
    m.ctx->pc = 0x130D;
    g_button_routine = 0x054000;
    // The per-frame pass stored the routine; run the site to arm it.
    m.ctx->pc = 0x130B;
    m.step();
    g_button_routine = 0;
    m.step();  // unwinds the old frame, runs the NOP; the new routine waits
    EXPECT_EQ(m.ctx->sp, sp);
    EXPECT_EQ(m.ctx->a, 0x12);
    EXPECT_EQ(m.ctx->pc, 0x130E);
    m.ctx->pc = 0x130D;
    m.step();  // a later visit injects it
    EXPECT_EQ(m.ctx->rom_bank, 5);
    EXPECT_EQ(m.top(1), 0x5AA7);
}

// The object loop's step at 0x1384 (ADD A,0x7E), a NOP after it, the
// player's slot 0 with a JP stub into bank 5, and the routine it runs.
TEST_F(HookRouting, early_move_runs_the_players_new_routine_through_its_stub) {
    Image im = game_image();
    im.place(0x00, 0x1386, {0x00});
    im.place(0x05, 0x4100, {0x3E, 0x09, 0xE0, 0x8C, 0xC9});  // LD A,9; LDH (0x8C),A; RET
    Machine m(im);
    dir.write("vellora.ini", "reduce_input_lag=1\n");
    attach_game(m.ctx);
    ASSERT_EQ(vellora_reduce_input_lag(), 1);

    m.wram16(0, 0xCA13, 0xD000);
    m.slot(0, 0) = 0x00;
    m.slot(0, 25) = 0x05;
    m.slot(0, 26) = 0xC3;
    m.slot(0, 27) = 0x00;
    m.slot(0, 28) = 0x40;
    vellora_lag_player_capture(m.ctx);
    m.slot(0, 27) = 0x00;
    m.slot(0, 28) = 0x41;  // switched to the routine at 0x4100 this frame

    m.wram_bank(3);
    m.hram(0xFF8C) = 0x44;
    m.hram(0xFF8E) = 0x55;
    m.push(0x0001);  // the loop's flag byte at SP
    const uint16_t sp = m.ctx->sp;
    m.bc(0xD000);
    m.ctx->a = 0x10;
    m.flags(0, 0, 0, 0);
    uint64_t early = 0;
    vellora_input_lag_counts(nullptr, nullptr, &early, nullptr);
    m.ctx->pc = 0x1384;
    m.step();
    EXPECT_EQ(m.ctx->pc, 0x1386);
    EXPECT_EQ(m.ctx->stopped, 1);
    const uint8_t a = m.ctx->a;

    m.step();  // injected; the stub is followed at once
    EXPECT_EQ(m.ctx->pc, 0x4100);
    EXPECT_EQ(m.ctx->a, 0x05);
    EXPECT_EQ(m.bc(), 0xD000);
    EXPECT_EQ(m.ctx->rom_bank, 5);
    EXPECT_EQ(m.ctx->wram_bank, 3);
    EXPECT_EQ(m.hram(0xFF8C), 0);
    EXPECT_EQ(m.top(1), 0x5AA5);
    EXPECT_EQ(m.top(2), 0x5544);
    EXPECT_EQ(vellora_player_move_early(m.ctx), 1);
    uint64_t early_after = 0;
    vellora_input_lag_counts(nullptr, nullptr, &early_after, nullptr);
    EXPECT_EQ(early_after, early + 1);

    ASSERT_TRUE(m.run_to(0x1386, 10));
    m.step();  // unwound, then the NOP
    EXPECT_EQ(m.ctx->pc, 0x1387);
    EXPECT_EQ(m.ctx->sp, sp);
    EXPECT_EQ(m.ctx->a, a);
    EXPECT_EQ(m.bc(), 0xD000);
    EXPECT_EQ(m.hram(0xFF8C), 0x44);
    EXPECT_EQ(m.hram(0xFF8E), 0x55);
    EXPECT_EQ(m.ctx->rom_bank, 1);
    EXPECT_EQ(m.ctx->wram_bank, 3);
    EXPECT_EQ(vellora_player_move_early(m.ctx), 0);
}

TEST_F(HookRouting, stubs_in_writable_memory_are_followed_where_the_game_keeps_them) {
    Machine m;
    attach_game(m.ctx);
    struct Row {
        uint8_t svbk;
        uint16_t address;
        bool followed;
    };
    // Each candidate holds JP 0x4567.
    const Row rows[] = {
        {3, 0xD01A, true},   // slot 0's routine stub
        {3, 0xD029, true},   // slot 0's second stub (byte 41)
        {3, 0xD01B, false},  // not a stub byte
        {1, 0xD01A, false},  // slots live in bank 3 only
        {7, 0xDD42, true},   // node 0's first stub
        {7, 0xDD4B, true},   // node 0's fourth stub (byte 11)
        {7, 0xDD43, false},
        {1, 0xC374, true},
        {1, 0xC385, true},
        {1, 0xFFA1, true},
        {1, 0xFFA3, true},
        {1, 0xC375, false},
        {1, 0xE374, true},   // echo of 0xC374
        {3, 0xF01A, true},   // echo of slot 0's stub
        {1, 0xA000, false},  // cartridge RAM that is no stub runs the game's code
    };
    m.ctx->ram_enabled = 1;
    for (const Row& r : rows) {
        m.wram_bank(r.svbk);
        const uint16_t at = r.address >= 0xE000 && r.address < 0xFE00 ? uint16_t(r.address - 0x2000) : r.address;
        gb_write8(m.ctx, at, 0xC3);
        gb_write8(m.ctx, uint16_t(at + 1), 0x67);
        gb_write8(m.ctx, uint16_t(at + 2), 0x45);
        m.ctx->pc = r.address;
        const uint32_t before = gb_now(m.ctx);
        // Asked first (as a loaded state is checked), the answer is the same
        // and nothing moves.
        EXPECT_EQ(game_hooks()->runs_code_at(m.ctx, r.address), r.followed ? 1 : 0) << std::hex << r.address;
        EXPECT_EQ(m.ctx->pc, r.address);
        EXPECT_EQ(gb_now(m.ctx), before);
        EXPECT_EQ(game_hooks()->dispatch_override(m.ctx, r.address), r.followed ? 1 : 0) << std::hex << r.address;
        if (r.followed) {
            EXPECT_EQ(m.ctx->pc, 0x4567) << std::hex << r.address;
            EXPECT_EQ(gb_now(m.ctx) - before, 16u);
        }
        gb_write8(m.ctx, at, 0x00);
    }
    // A stub reached with the HALT bug takes its opcode as the target's low byte.
    m.wram_bank(1);
    gb_write8(m.ctx, 0xC374, 0xC3);
    gb_write8(m.ctx, 0xC375, 0x12);
    m.ctx->halt_bug = 1;
    EXPECT_EQ(game_hooks()->dispatch_override(m.ctx, 0xC374), 1);
    EXPECT_EQ(m.ctx->pc, 0x12C3);
    EXPECT_EQ(m.ctx->halt_bug, 0);
    // Not JP nn: the game's own code runs.
    gb_write8(m.ctx, 0xC374, 0xC9);
    EXPECT_EQ(game_hooks()->runs_code_at(m.ctx, 0xC374), 0);
    EXPECT_EQ(game_hooks()->dispatch_override(m.ctx, 0xC374), 0);

    // The OAM-DMA routine in HRAM: each instruction start the layer runs
    // itself, no operand byte, and nothing once a byte of it is changed.
    const uint8_t routine[] = {0x3E, 0xC1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    for (int i = 0; i < 10; ++i) m.hram(uint16_t(0xFF80 + i)) = routine[i];
    for (uint16_t a = 0xFF80; a <= 0xFF8A; ++a) {
        const bool start = a == 0xFF80 || a == 0xFF82 || a == 0xFF84 || a == 0xFF86 || a == 0xFF87 || a == 0xFF89;
        EXPECT_EQ(game_hooks()->runs_code_at(m.ctx, a), start ? 1 : 0) << std::hex << a;
    }
    m.hram(0xFF88) = 0xFC;
    EXPECT_EQ(game_hooks()->runs_code_at(m.ctx, 0xFF87), 0);
    EXPECT_EQ(game_hooks()->runs_code_at(m.ctx, 0xC000), 0) << "plain work RAM";
    EXPECT_EQ(game_hooks()->runs_code_at(m.ctx, 0x0150), 0) << "ROM is the runtime's to judge";
}

// The game's OAM-DMA routine: LD A,0xC1; LDH (0x46),A; LD A,0x28; DEC A;
// JR NZ,-3; RET.
constexpr uint8_t kDmaRoutine[] = {0x3E, 0xC1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};

void load_dma_routine(Machine& m) {
    for (int i = 0; i < 10; ++i) m.hram(uint16_t(0xFF80 + i)) = kDmaRoutine[i];
    for (int i = 0; i < 160; ++i) m.wram(0, uint16_t(0xC100 + i)) = uint8_t(i * 7 + 1);
    m.push(0x0150);
    m.ctx->pc = 0xFF80;
}

struct Snapshot {
    uint8_t a, fz, fn, fh, fc;
    uint16_t pc, sp;
    uint32_t cycles;
    std::vector<uint8_t> oam;
    uint8_t dma_active, ffe0;
};

Snapshot take(Machine& m) {
    return {m.ctx->a,  m.ctx->f_z, m.ctx->f_n, m.ctx->f_h, m.ctx->f_c, m.ctx->pc, m.ctx->sp, gb_now(m.ctx),
            std::vector<uint8_t>(m.ctx->oam, m.ctx->oam + 160), m.ctx->dma.active, m.hram(0xFFE0)};
}

void expect_same(const Snapshot& a, const Snapshot& b, const std::string& where) {
    EXPECT_EQ(a.a, b.a) << where;
    EXPECT_EQ(a.fz, b.fz) << where;
    EXPECT_EQ(a.fn, b.fn) << where;
    EXPECT_EQ(a.fh, b.fh) << where;
    EXPECT_EQ(a.fc, b.fc) << where;
    EXPECT_EQ(a.pc, b.pc) << where;
    EXPECT_EQ(a.sp, b.sp) << where;
    EXPECT_EQ(a.cycles, b.cycles) << where;
    EXPECT_EQ(a.oam, b.oam) << where;
    EXPECT_EQ(a.dma_active, b.dma_active) << where;
    EXPECT_EQ(a.ffe0, b.ffe0) << where;
}

TEST_F(HookRouting, dma_routine_runs_natively_as_the_runtime_would) {
    Machine native, reference;
    attach_game(native.ctx);
    ASSERT_EQ(vellora_game_enabled(), 1);
    load_dma_routine(native);
    load_dma_routine(reference);
    std::vector<uint32_t> jr_cycles;
    int steps = 0;
    while (native.ctx->pc != 0x0150 && steps++ < 200) {
        const uint16_t pc = native.ctx->pc;
        const uint32_t before = gb_now(native.ctx);
        ASSERT_EQ(game_hooks()->dispatch_override(native.ctx, pc), 1) << std::hex << pc;
        if (pc == 0xFF87) jr_cycles.push_back(gb_now(native.ctx) - before);
        gbrt_interp_execute_one(reference.ctx);
        expect_same(take(native), take(reference), "after " + std::to_string(pc));
    }
    ASSERT_EQ(native.ctx->pc, 0x0150);
    ASSERT_EQ(jr_cycles.size(), 0x28u);
    for (size_t i = 0; i + 1 < jr_cycles.size(); ++i) EXPECT_EQ(jr_cycles[i], 12u);
    EXPECT_EQ(jr_cycles.back(), 8u);
    // Operand bytes are no instruction starts.
    for (uint16_t operand : {0xFF81, 0xFF83, 0xFF85, 0xFF88}) EXPECT_EQ(game_hooks()->dispatch_override(native.ctx, operand), 0);
    // Other bytes than the game's: the runtime runs them.
    native.hram(0xFF86) = 0x00;
    EXPECT_EQ(game_hooks()->dispatch_override(native.ctx, 0xFF86), 0);
}

TEST_F(HookRouting, dma_routine_with_the_halt_bug_rereads_as_the_hardware_does) {
    for (uint16_t pc : {0xFF80, 0xFF82, 0xFF84, 0xFF86, 0xFF87}) {
        for (int z : {0, 1}) {
            Machine native, reference;
            attach_game(native.ctx);
            load_dma_routine(native);
            load_dma_routine(reference);
            for (Machine* m : {&native, &reference}) {
                m->ctx->pc = pc;
                m->ctx->a = 0x30;
                m->flags(z, 0, 0, 0);
                m->ctx->halt_bug = 1;
            }
            ASSERT_EQ(game_hooks()->dispatch_override(native.ctx, pc), 1);
            EXPECT_EQ(native.ctx->halt_bug, 0);
            gbrt_interp_execute_one(reference.ctx);
            expect_same(take(native), take(reference), "halt bug at " + std::to_string(pc));
        }
    }
}

}  // namespace
