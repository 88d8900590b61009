// The fallback accounting on the demo's translated build, against runs that
// count for themselves: with every block switched off (each instruction
// then takes the one-instruction path through the play program's own
// dispatcher, and the home bank's are handed on to the interpreter, as
// code a cheat changed is) and with all code sent to the interpreter as the
// harnesses send code in RAM, every instruction that ran there is in the
// totals, the hotspot table and the exit summary, and every hand-off to the
// interpreter is a fallback.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/generated_code.h"
#include "runtime/gb_context.h"
#include "runtime/interp.h"
#include "runtime/rom_patch.h"
#include "tests/romtest/romtest.h"

namespace {

std::vector<uint8_t> demo_rom() {
    std::ifstream f(KESTRUN_GEN_ROM, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

GBContext* machine(const std::vector<uint8_t>& rom) {
    const GBConfig config = romtest_config_from_header(rom.data(), rom.size());
    GBContext* ctx = gb_context_create(&config);
    if (!ctx) return nullptr;
    ctx->hardware_mode = config.model ? 3 : 1;
    gb_context_load_rom(ctx, rom.data(), rom.size());
    ctx->mbc_type = rom[0x147];
    gb_context_reset(ctx, 1);
    return ctx;
}

// Every block built from ROM switched off (or on again): each entry then
// runs one instruction through the one-instruction layer.
void switch_blocks(bool off) {
    const GBRomPatchTables* t = vellora_patch_tables();
    for (uint64_t i = 0; i < t->body_range_count; ++i) {
        const int32_t id = t->body_ranges[i].block_id;
        if (id >= 0 && uint64_t(id) < t->patched_body_count) t->patched_bodies[id] = off ? 1 : 0;
    }
}

// Every instruction of the home bank (HALT-bug entries too) handed from the
// one-instruction layer to the interpreter.
struct HomeBankOnInterpreter {
    std::vector<int32_t> table = std::vector<int32_t>(0x8000, GB_ROM_PATCH_INTERPRET_ENTRY);
    int32_t* saved = vellora_patch_overrides[0];
    HomeBankOnInterpreter() { vellora_patch_overrides[0] = table.data(); }
    ~HomeBankOnInterpreter() { vellora_patch_overrides[0] = saved; }
};

struct Counted {
    uint64_t rom = 0;   // instructions run from ROM
    uint64_t home = 0;  // of them, from the home bank
};

// Steps `ctx` one instruction at a time until its cycle count reaches
// `until`, counting (interrupt entries and the waits of HALT are no
// instructions; the OAM DMA routine in HRAM keeps its own translation).
Counted counted_steps(GBContext* ctx, uint32_t until) {
    Counted n;
    while (gb_now(ctx) != until) {
        const bool idle = ctx->halted || ctx->stop_mode_active;
        const uint16_t pc = ctx->pc;
        gb_debug_step(ctx, 0);
        if (!idle && !ctx->irq_stepped && pc < 0x8000) {
            ++n.rom;
            if (pc < 0x4000) ++n.home;
        }
        if (ctx->frame_done) gb_reset_frame(ctx);
        if (int32_t(gb_now(ctx) - until) > 0) break;
    }
    return n;
}

uint64_t site_instructions(const GBContext* ctx) {
    uint64_t n = 0;
    for (const GBInterpSite& s : ctx->sites) n += s.used ? s.instructions : 0;
    return n;
}

// The summary the program prints at exit for --report-interpreter-hotspots.
std::string exit_summary(GBContext* ctx) {
    gbrt_set_interpreter_summary(ctx, 16);
    testing::internal::CaptureStderr();
    gbrt_flush_interpreter_summary();
    return testing::internal::GetCapturedStderr();
}

struct Restore {
    ~Restore() {
        switch_blocks(false);
        gb_set_default_dispatch(nullptr, nullptr);
        gbrt_set_interpreter_summary(nullptr, 8);
    }
};

TEST(InterpAccounting, the_play_program_counts_each_one_instruction_step_and_each_hand_off_to_the_interpreter) {
    const std::vector<uint8_t> rom = demo_rom();
    if (rom.size() < 0x150) GTEST_SKIP() << "ROM not found: " << KESTRUN_GEN_ROM;
    Restore restore;
    HomeBankOnInterpreter home_bank;
    gbrt_set_interp_fallback_logging(0);
    switch_blocks(true);

    GBContext* played = machine(rom);
    GBContext* stepped = machine(rom);
    ASSERT_TRUE(played && stepped);
    for (int frame = 0; frame < 90; ++frame) gb_run_frame(played);
    const Counted n = counted_steps(stepped, gb_now(played));
    const uint64_t counted = n.rom;
    ASSERT_EQ(gb_now(stepped), gb_now(played));
    ASSERT_GT(counted, 100000u);
    ASSERT_GT(n.home, 10000u);
    ASSERT_LT(n.home, counted);

    for (GBContext* ctx : {played, stepped}) {
        SCOPED_TRACE(ctx == played ? "played" : "stepped");
        EXPECT_EQ(ctx->total_instructions, counted);
        EXPECT_EQ(ctx->total_entries, counted);
        EXPECT_EQ(ctx->total_fallbacks, n.home) << "each hand-off to the interpreter a fallback";
        EXPECT_GE(ctx->total_cycles, 2 * counted) << "at least a machine cycle each, in double speed";
        EXPECT_LE(site_instructions(ctx), counted);
        EXPECT_TRUE(ctx->sites[0].used);
    }
    EXPECT_EQ(played->total_cycles, stepped->total_cycles);
    const std::string summary = exit_summary(played);
    EXPECT_NE(summary.find("fallbacks=" + std::to_string(n.home) + " "), std::string::npos) << summary;
    EXPECT_NE(summary.find("interpreter_instructions=" + std::to_string(counted) + " "), std::string::npos)
        << summary;
    EXPECT_NE(summary.find("[INTERP] Hotspot #1 "), std::string::npos) << summary;
    gb_context_destroy(played);
    gb_context_destroy(stepped);
}

// All code on the interpreter, each hand-off noted as the harnesses note
// theirs: the interpreter's own instruction count is what the totals show,
// sessions that end in a jump, call or return included.
void all_on_interpreter(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    if (ctx->stopped) return;
    while (!ctx->halted) {
        gbrt_note_dispatch_fallback(ctx, 0, ctx->pc);
        gb_interpret(ctx, ctx->pc);
        if (ctx->single_step || ctx->stopped) return;
    }
}

TEST(InterpAccounting, interpreter_sessions_that_end_in_a_transfer_are_counted) {
    const std::vector<uint8_t> rom = demo_rom();
    if (rom.size() < 0x150) GTEST_SKIP() << "ROM not found: " << KESTRUN_GEN_ROM;
    Restore restore;
    gbrt_set_interp_fallback_logging(0);
    gb_set_default_dispatch(all_on_interpreter, all_on_interpreter);

    GBContext* ctx = machine(rom);
    ASSERT_NE(ctx, nullptr);
    const uint64_t before = ctx->run.instruction_count;
    for (int frame = 0; frame < 60; ++frame) gb_run_frame(ctx);
    const uint64_t counted = ctx->run.instruction_count - before;
    ASSERT_GT(counted, 100000u);

    EXPECT_EQ(ctx->total_instructions, counted);
    EXPECT_EQ(ctx->total_entries, ctx->total_fallbacks);
    EXPECT_GT(ctx->total_entries, counted / 20) << "sessions end at every transfer";
    EXPECT_LE(site_instructions(ctx), counted);
    const std::string summary = exit_summary(ctx);
    EXPECT_NE(summary.find("interpreter_instructions=" + std::to_string(counted) + " "), std::string::npos)
        << summary;
    gb_context_destroy(ctx);
}

}  // namespace
