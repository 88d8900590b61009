// The dispatcher's routing: which addresses take the one-instruction path
// (window edges, bank 0 in the switchable window, the HALT bug), which page
// dispatcher the others reach with which bank, patch overrides, the game
// layer's override, the fatal stops, the instruction limit and alternative
// bodies. The stand-in translated code records what it is asked.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/dispatch.h"
#include "runtime/game_interface.h"
#include "standins/generated/standin_generated.h"
#include "tests/runtime/cpu_fixture.h"

namespace {

int s_override_answer = 0;
uint16_t s_override_seen = 0;

}  // namespace

namespace {

// The game layer's hooks, replaced for this test program.
int override_dispatch(GBContext*, uint16_t addr) {
    s_override_seen = addr;
    return s_override_answer;
}

const GBBody kBodyA = {"body-a", nullptr, nullptr};
void body_b_dispatch(GBContext* ctx, uint16_t pc) { gb_dispatch(ctx, pc); }
const GBBody kBodyB = {"body-b", body_b_dispatch, body_b_dispatch};
const GBBody* const kBodies[] = {&kBodyA, &kBodyB};
int s_body_choice = 1;

const void* two_bodies(int* count) {
    *count = 2;
    return kBodies;
}
int chosen_body(void) { return s_body_choice; }

GBGameHooks hooks_for_test(void) {
    GBGameHooks hooks{};
    hooks.dispatch_override = override_dispatch;
    hooks.get_bodies = two_bodies;
    hooks.select_body = chosen_body;
    return hooks;
}
const GBGameHooks kHooks = hooks_for_test();
// Installed before any test runs, as the program installs the game layer's.
[[maybe_unused]] const bool s_installed = (gb_set_game_hooks(&kHooks), true);

}  // namespace

namespace {

enum RouteKind { NONE, PAGE, STEP };

struct Seen {
    RouteKind kind = NONE;
    unsigned page = 0;
    uint16_t pc = 0;
    unsigned bank = 0;
    int32_t id = -1;
    int calls = 0;
};
Seen s_seen;

uint64_t record_page(GBContext*, unsigned page, uint16_t pc, uint8_t bank) {
    s_seen.kind = PAGE;
    s_seen.page = page;
    s_seen.pc = pc;
    s_seen.bank = bank;
    ++s_seen.calls;
    return 0;
}

uint64_t record_handler(GBContext*, int32_t id) {
    s_seen.kind = STEP;
    s_seen.id = id;
    ++s_seen.calls;
    return 0;
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override {
        s_seen = Seen{};
        s_override_answer = 0;
        vellora_standin_page_hook = record_page;
        vellora_standin_handler_hook = record_handler;
        m.ctx->single_step = 1;  // one pass of the loop
    }
    void TearDown() override {
        vellora_standin_page_hook = nullptr;
        vellora_standin_handler_hook = nullptr;
        for (auto& t : touched) vellora_standin_maps[t.first][t.second] = 0;
        for (auto& p : vellora_patch_overrides) p = nullptr;
    }
    int32_t mark(uint32_t map, uint32_t entry, int32_t id) {
        vellora_standin_maps[map][entry] = id;
        touched.push_back({map, entry});
        return id;
    }
    // An 8 MiB MBC5 image, so that every bank number below 512 is a real bank.
    cpu_test::Machine m{cpu_test::make_rom({}, 8, 0x19)};
    std::vector<std::pair<uint32_t, uint32_t>> touched;
};

struct RouteCase {
    uint16_t pc;
    uint16_t rom_bank;
    uint8_t halt_bug;
    RouteKind kind;
    unsigned page_or_map;  // page for PAGE, map index for STEP
    unsigned bank_or_entry;
};

const RouteCase kRoutes[] = {
    {0x0150, 1, 0, PAGE, 0x01, 0},          // home bank: bank argument 0
    {0x3FFD, 7, 0, PAGE, 0x3F, 0},
    {0x3FFE, 7, 0, STEP, 0, 0x3FFE},        // last bytes of the home window
    {0x3FFF, 7, 0, STEP, 0, 0x3FFF},
    {0x1234, 1, 1, STEP, 0, 0x5234},        // HALT bug: second half of the map
    {0x4000, 5, 0, PAGE, 0x40, 5},
    {0x7FFD, 5, 0, PAGE, 0x7F, 5},
    {0x7FFE, 5, 0, STEP, 6, 0x3FFE},        // last bytes of a switchable bank
    {0x7FFF, 5, 0, STEP, 6, 0x3FFF},
    {0x4000, 0, 0, STEP, 1, 0x0000},        // bank 0 in the switchable window
    {0x6ABC, 0, 0, STEP, 1, 0x2ABC},
    {0x6000, 3, 1, STEP, 4, 0x6000},
    {0x5000, 0x1FF, 0, PAGE, 0x50, 0xFF},   // only the low 8 bits reach the page
    {0xFF00, 1, 0, PAGE, 0xFF, 1},
    {0xFF7F, 1, 0, PAGE, 0xFF, 1},
    {0xFFFF, 1, 0, PAGE, 0xFF, 1},
};

TEST_F(Dispatch, routes_each_address_to_its_page_or_the_one_instruction_path) {
    int32_t next_id = VELLORA_STANDIN_HOOK_ID_BASE;
    for (const RouteCase& c : kRoutes) {
        s_seen = Seen{};
        GBContext* ctx = m.ctx;
        ctx->rom_bank = c.rom_bank;
        ctx->halt_bug = c.halt_bug;
        ctx->stopped = 0;
        int32_t id = -1;
        if (c.kind == STEP) id = mark(c.page_or_map, c.bank_or_entry, next_id++);
        gb_dispatch(ctx, c.pc);
        SCOPED_TRACE(testing::Message() << std::hex << "pc=" << c.pc << " bank=" << c.rom_bank);
        ASSERT_EQ(s_seen.calls, 1);
        ASSERT_EQ(s_seen.kind, c.kind);
        if (c.kind == PAGE) {
            EXPECT_EQ(s_seen.page, c.page_or_map);
            EXPECT_EQ(s_seen.pc, c.pc);
            EXPECT_EQ(s_seen.bank, c.bank_or_entry);
            EXPECT_EQ(s_override_seen, c.pc);  // the game layer was asked first
        } else {
            EXPECT_EQ(s_seen.id, id);
        }
    }
}

// The bus wraps a bank number past the cartridge's bank count; the
// dispatcher must look code up in the bank the window really shows.
TEST(DispatchBanks, bank_numbers_past_the_cartridge_wrap_as_the_bus_reads_them) {
    cpu_test::Machine small{cpu_test::make_rom({}, 1, 0x19)};  // 64 KiB: four banks
    vellora_standin_page_hook = record_page;
    small.ctx->single_step = 1;
    struct Case {
        uint16_t rom_bank;
        unsigned bank;
    } cases[] = {{5, 1}, {6, 2}, {0x1FF, 3}, {3, 3}};
    for (const Case& c : cases) {
        s_seen = Seen{};
        small.ctx->rom_bank = c.rom_bank;
        small.ctx->stopped = 0;
        gb_dispatch(small.ctx, 0x4100);
        EXPECT_EQ(s_seen.kind, PAGE) << c.rom_bank;
        EXPECT_EQ(s_seen.bank, c.bank) << c.rom_bank;
        EXPECT_EQ(gb_read8(small.ctx, 0x4000), small.ctx->rom[c.bank * 0x4000]);
    }
    // Bank 4 wraps to bank 0: the window shows the home bank, which takes the
    // one-instruction path like bank 0 itself.
    s_seen = Seen{};
    small.ctx->rom_bank = 4;
    small.ctx->stopped = 0;
    gb_dispatch(small.ctx, 0x4100);
    EXPECT_NE(s_seen.kind, PAGE);
    vellora_standin_page_hook = nullptr;
}

TEST_F(Dispatch, the_game_layer_may_run_an_address_itself) {
    s_override_answer = 1;
    gb_dispatch(m.ctx, 0x2000);
    EXPECT_EQ(s_override_seen, 0x2000);
    EXPECT_EQ(s_seen.calls, 0);
}

TEST_F(Dispatch, a_patch_override_replaces_the_map_entry) {
    const int32_t mapped = mark(6, 0x3FFE, VELLORA_STANDIN_HOOK_ID_BASE + 1);
    static int32_t overrides[VELLORA_MAP_ENTRIES];
    std::memset(overrides, 0, sizeof overrides);
    overrides[0x3FFE] = VELLORA_STANDIN_HOOK_ID_BASE + 7 + 1;  // stored as id + 1
    vellora_patch_overrides[6] = overrides;
    m.ctx->rom_bank = 5;
    gb_dispatch(m.ctx, 0x7FFE);
    EXPECT_EQ(s_seen.id, VELLORA_STANDIN_HOOK_ID_BASE + 7);
    EXPECT_NE(s_seen.id, mapped);
    // An entry of 0 leaves the map in charge; -1 marks changed code without
    // a handler.
    EXPECT_EQ(vellora_exhaustive_id(5, 0x7FFF, 0), 0);
    overrides[0x3FFF] = -1;
    EXPECT_EQ(vellora_exhaustive_id(5, 0x7FFF, 0), VELLORA_ID_UNCOMPILED);
}

TEST_F(Dispatch, exhaustive_id_picks_map_and_entry_from_bank_address_and_halt_bug) {
    struct Row {
        uint32_t bank;
        uint16_t pc;
        uint8_t halt_bug;
        int map;  // -1: no handler
        uint32_t entry;
    };
    const Row rows[] = {
        {9, 0x0000, 0, 0, 0x0000},   {9, 0x3FFF, 1, 0, 0x7FFF},    {0, 0x4000, 0, 1, 0x0000},
        {255, 0x7FFF, 0, 256, 0x3FFF}, {255, 0x4001, 1, 256, 0x4001}, {256, 0x4000, 0, -1, 0},
        {1, 0x8000, 0, -1, 0},       {1, 0xFF80, 0, -1, 0},
    };
    int32_t id = VELLORA_STANDIN_HOOK_ID_BASE + 100;
    for (const Row& r : rows) {
        if (r.map < 0) {
            EXPECT_EQ(vellora_exhaustive_id(r.bank, r.pc, r.halt_bug), VELLORA_ID_UNMAPPED) << r.bank << " " << r.pc;
        } else {
            mark((uint32_t)r.map, r.entry, id);
            EXPECT_EQ(vellora_exhaustive_id(r.bank, r.pc, r.halt_bug), id) << r.bank << " " << r.pc;
            ++id;
        }
    }
}

TEST_F(Dispatch, cb_boundary_runs_the_cb_page_handler_of_the_second_byte) {
    // The CB page ids are the identity; the stand-in's ids below 512 run the
    // instruction at pc, so this checks the lookup reaches the right group.
    m.code_at(0xC000, {0xCB, 0x37});  // SWAP A
    m.ctx->a = 0x12;
    vellora_exhaustive_cb_boundary(m.ctx);
    EXPECT_EQ(m.ctx->a, 0x21);
    EXPECT_EQ(m.ctx->pc, 0xC002);
    EXPECT_EQ(vellora_exhaustive::ids[0x37], 0x37);
}

TEST_F(Dispatch, hram_routine_runs_its_translation_only_at_its_instruction_starts) {
    m.poke(0xFF80, {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9});
    EXPECT_TRUE(gbrt_hram_holds_dma_routine(m.ctx));
    for (uint16_t pc : {0xFF80, 0xFF82, 0xFF84, 0xFF86, 0xFF87, 0xFF89}) {
        s_seen = Seen{};
        gb_dispatch(m.ctx, pc);
        EXPECT_EQ(s_seen.kind, PAGE) << std::hex << pc;
        EXPECT_EQ(s_seen.page, 0xFFu);
        EXPECT_EQ(s_seen.pc, pc);
    }
    m.poke(0xFF81, {0x12});  // the immediates may be anything
    EXPECT_TRUE(gbrt_hram_holds_dma_routine(m.ctx));
    m.poke(0xFF88, {0xFE});
    EXPECT_FALSE(gbrt_hram_holds_dma_routine(m.ctx));
}

TEST_F(Dispatch, loop_returns_at_once_when_stopped_and_runs_until_halted) {
    m.ctx->stopped = 1;
    gb_dispatch(m.ctx, 0x0200);
    EXPECT_EQ(m.ctx->pc, 0x0200);
    EXPECT_EQ(s_seen.calls, 0);

    // Without single-step, passes repeat until a handler halts the CPU.
    m.ctx->stopped = 0;
    m.ctx->single_step = 0;
    vellora_standin_page_hook = [](GBContext* ctx, unsigned, uint16_t, uint8_t) -> uint64_t {
        if (++s_seen.calls == 3) ctx->halted = 1;
        ctx->pc = (uint16_t)(ctx->pc + 1);
        return 0;
    };
    gb_dispatch(m.ctx, 0x0200);
    EXPECT_EQ(s_seen.calls, 3);
    EXPECT_EQ(m.ctx->pc, 0x0203);
}

TEST_F(Dispatch, gbrt_dispatch_uses_the_installed_functions) {
    static int s_calls;
    s_calls = 0;
    auto mine = [](GBContext*, uint16_t) { ++s_calls; };
    gb_set_dispatch(m.ctx, mine, mine);
    gbrt_dispatch(m.ctx, 0x0150);
    gbrt_dispatch_call(m.ctx, 0x0150);
    gb_set_dispatch(m.ctx, nullptr, nullptr);
    EXPECT_EQ(s_calls, 2);
    gbrt_dispatch(m.ctx, 0x0150);
    EXPECT_EQ(s_seen.kind, PAGE);
}

// Two machines (the co-simulation's pair) do not share a code body or a
// trace switch.
TEST_F(Dispatch, two_machines_keep_their_own_body_and_trace) {
    cpu_test::Machine other{cpu_test::make_rom({}, 8, 0x19)};
    other.ctx->single_step = 1;
    static int s_calls;
    s_calls = 0;
    auto mine = [](GBContext*, uint16_t) { ++s_calls; };
    gb_set_dispatch(other.ctx, mine, mine);
    m.ctx->debug.trace_enabled = 1;
    testing::internal::CaptureStderr();
    gbrt_dispatch(m.ctx, 0x0150);
    gbrt_dispatch(other.ctx, 0x0150);
    gb_set_dispatch(other.ctx, nullptr, nullptr);
    gbrt_dispatch(other.ctx, 0x0160);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s_calls, 1);
    EXPECT_EQ(s_seen.calls, 2) << "the first machine and the second one without its body reach the page";
    EXPECT_EQ(s_seen.pc, 0x0160);
    EXPECT_EQ(err, "[TRACE] Dispatch 0x0150 (Bank 0)\n");
}

TEST_F(Dispatch, body_resolution_takes_the_game_choice_once) {
    const GBBody def = {"default", nullptr, nullptr};
    const GBBody* active = gb_body_resolve(&def);
    EXPECT_EQ(active, &kBodyB);
    EXPECT_STREQ(gb_body_active_id(), "body-b");
    s_body_choice = 0;
    EXPECT_EQ(gb_body_resolve(&def), &kBodyB);  // later calls keep the first answer
    // A machine made after the pick runs the body; one made before keeps its own.
    GBContext* later = gb_context_create(nullptr);
    EXPECT_EQ(later->debug.dispatch, body_b_dispatch);
    EXPECT_EQ(m.ctx->debug.dispatch, nullptr);
    gb_context_destroy(later);
    gb_set_default_dispatch(nullptr, nullptr);
}

using DispatchDeathTest = Dispatch;

[[noreturn]] void resolve_with_bad_choice() {
    s_body_choice = 5;
    static const GBBody def = {"default", nullptr, nullptr};
    std::exit(gb_body_resolve(&def) == &def ? 0 : 1);
}

TEST_F(DispatchDeathTest, unmapped_rom_and_writable_memory_stop_with_a_native_line) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Row {
        uint16_t pc;
        uint16_t bank;
        const char* message;
    };
    const Row rows[] = {
        {0x4000, 0x100, "\\[NATIVE\\] Unmapped ROM 100:4000"},
        {0x8000, 1, "\\[NATIVE\\] Uncompiled writable-memory execution 001:8000; interpreter disabled"},
        {0xC000, 1, "\\[NATIVE\\] Uncompiled writable-memory execution 001:C000; interpreter disabled"},
        {0xFE00, 2, "\\[NATIVE\\] Uncompiled writable-memory execution 002:FE00; interpreter disabled"},
        {0xFF80, 1, "\\[NATIVE\\] Uncompiled writable-memory execution 001:FF80; interpreter disabled"},
        {0xFFFE, 1, "\\[NATIVE\\] Uncompiled writable-memory execution 001:FFFE; interpreter disabled"},
    };
    vellora_standin_page_hook = nullptr;
    for (const Row& r : rows) {
        m.ctx->rom_bank = r.bank;
        EXPECT_DEATH(gb_dispatch(m.ctx, r.pc), r.message);
    }
    // The routine's operand bytes are no instruction starts.
    m.poke(0xFF80, {0x3E, 0xC0, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9});
    m.ctx->rom_bank = 1;
    EXPECT_DEATH(gb_dispatch(m.ctx, 0xFF81), "Uncompiled writable-memory execution 001:FF81");
    EXPECT_DEATH(gb_dispatch(m.ctx, 0xFF8A), "Uncompiled writable-memory execution 001:FF8A");
}

TEST_F(DispatchDeathTest, illegal_opcode_handler_stops_with_its_address) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    m.code_at(0xC000, {0xD3});
    m.ctx->rom_bank = 3;
    EXPECT_DEATH(vellora_exhaustive_invoke(m.ctx, 0), "\\[NATIVE\\] Illegal opcode at 003:C000");
}

TEST_F(DispatchDeathTest, instruction_limit_ends_the_process_with_zero) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            m.ctx->run.instruction_limit = 3;
            m.ctx->run.instruction_count = 0;
            m.ctx->single_step = 0;
            vellora_standin_page_hook = [](GBContext*, unsigned, uint16_t, uint8_t) -> uint64_t { return 0; };
            gb_dispatch(m.ctx, 0x0150);
        },
        ::testing::ExitedWithCode(0), "\\[LIMIT\\] Reached instruction limit 3");
}

TEST_F(DispatchDeathTest, an_invalid_body_choice_falls_back_to_the_default) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(resolve_with_bad_choice(),
        ::testing::ExitedWithCode(0),
        "\\[body\\] game_select_body\\(\\) returned 5 for 2 body/bodies; falling back to default");
}

}  // namespace
