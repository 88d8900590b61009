// How much of what a translated ROM executes runs inside blocks: the ROM is
// stepped one instruction at a time through the dispatcher for a number of
// frames, and each step counts as covered when the dispatcher hands its pc
// to a block (a dispatcher key, outside the places the dispatcher always
// sends to the one-instruction layer). Prints the figure; fails below the
// floor KESTRUN_GEN_COVERAGE (percent).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "generated/gen_handler_info.h"
#include "runtime/clock.h"
#include "runtime/gb_context.h"
#include "runtime/interp.h"
#include "tests/romtest/romtest.h"

#define GEN_PASTE_(a, b) a##_##b
#define GEN_PASTE(a, b) GEN_PASTE_(a, b)
#define BlockCoverage GEN_PASTE(BlockCoverage, KESTRUN_GEN_NAME)

namespace {

std::set<uint32_t> g_keys;
uint64_t g_in_blocks = 0;

uint32_t key(uint8_t bank, uint16_t addr) { return (uint32_t)bank << 16 | addr; }

// Called before every dispatch the step makes (never under the HALT bug).
void count_dispatch(GBContext* ctx) {
    const uint16_t pc = ctx->pc;
    const uint8_t bank = pc < 0x4000 || pc >= 0x8000 ? 0 : (uint8_t)ctx->rom_bank;
    const bool window_end = (pc & 0x3FFF) >= 0x3FFE && pc < 0x8000;
    const bool bank0 = pc >= 0x4000 && pc < 0x8000 && bank == 0;
    if (!window_end && !bank0 && g_keys.count(key(bank, pc))) ++g_in_blocks;
    else if (std::getenv("KESTRUN_COVERAGE_MISSES")) std::fprintf(stderr, "miss %02X:%04X\n", bank, pc);
}

TEST(BlockCoverage, nearly_every_executed_instruction_runs_inside_a_block) {
    std::ifstream f(KESTRUN_GEN_ROM, std::ios::binary);
    if (!f) GTEST_SKIP() << "ROM not found: " << KESTRUN_GEN_ROM;
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    for (uint32_t i = 0; i < vellora_gen_block_case_count; ++i)
        g_keys.insert(key(vellora_gen_block_cases[i].bank, vellora_gen_block_cases[i].addr));

    const GBConfig config = romtest_config_from_header(rom.data(), rom.size());
    GBContext* ctx = gb_context_create(&config);
    ASSERT_NE(ctx, nullptr);
    ctx->hardware_mode = config.model ? 3 : 1;
    ASSERT_TRUE(gb_context_load_rom(ctx, rom.data(), rom.size()));
    ctx->mbc_type = rom[0x147];
    gb_context_reset(ctx, 1);
    gbrt_set_interp_fallback_logging(0);
    ctx->hooks.step = count_dispatch;

    uint64_t instructions = 0;
    uint64_t frames = 0;
    while (frames < KESTRUN_GEN_FRAMES) {
        const bool idle = ctx->halted || ctx->stop_mode_active;
        gb_debug_step(ctx, 0);
        if (!idle && !ctx->irq_stepped) ++instructions;
        if (ctx->frame_done) {
            gb_reset_frame(ctx);
            ++frames;
        }
    }
    gb_context_destroy(ctx);

    ASSERT_GT(instructions, 0u);
    const double percent = 100.0 * (double)g_in_blocks / (double)instructions;
    std::printf("[COVERAGE] %s: %llu of %llu instructions in blocks (%.2f%%) over %llu frames\n", KESTRUN_GEN_ROM,
                (unsigned long long)g_in_blocks, (unsigned long long)instructions, percent, (unsigned long long)frames);
    EXPECT_GE(percent, KESTRUN_GEN_COVERAGE);
}

}  // namespace
