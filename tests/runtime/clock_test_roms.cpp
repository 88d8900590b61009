// The public interrupt and timing test ROMs decide whether the run loop and
// the diagnostic single step take interrupts at the same boundaries: each
// ROM must pass on both paths with the reference interpreter.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/gb_context.h"
#include "runtime/interp.h"

namespace {

// Runs a test ROM to its verdict on both execution paths and compares the text it sends over the
// serial port. The callback `collect` appends each byte to the string s_serial points at, and
// run_rom polls that string for "Passed" or "Failed". Because the callback reaches its target
// through this one global pointer, only one ROM can run at a time.
std::string* s_serial = nullptr;
void collect(GBContext*, uint8_t b) {
    if (s_serial) s_serial->push_back((char)b);
}

// A normal call interprets until HALT or `stopped`, while a single step returns after one
// instruction. The `stopped` test comes first, so a stop already raised runs nothing.
void interp_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    if (ctx->stopped) return;
    while (!ctx->halted) {
        gb_interpret(ctx, ctx->pc);
        if (ctx->single_step || ctx->stopped) return;
    }
}

bool load(const std::string& path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
    std::fclose(f);
    // The header ends at 0x14F, so this minimum lets run_rom read the type byte at 0x147 without a
    // check.
    return out->size() >= 0x150;
}

enum class Path { RunLoop, DebugStep };

std::string run_rom(const std::vector<uint8_t>& rom, Path path, uint64_t max_frames) {
    GBConfig cfg{};
    cfg.model = 0;
    cfg.reserved1 = 1;
    cfg.serial_enabled = 1;
    cfg.reserved2 = 100;
    GBContext* ctx = gb_context_create(&cfg);
    ctx->hardware_mode = 1;
    gb_context_load_rom(ctx, rom.data(), rom.size());
    ctx->mbc_type = rom[0x147];
    gb_context_reset(ctx, 1);
    GBPlatformCallbacks cb{};
    cb.on_serial_byte = collect;
    gb_set_platform_callbacks(ctx, &cb);
    const int saved_logging = gbrt_interp_fallback_logging_on();
    gbrt_set_interp_fallback_logging(0);
    std::string serial;
    s_serial = &serial;
    auto done = [&] {
        return serial.find("Passed") != std::string::npos || serial.find("Failed") != std::string::npos;
    };
    if (path == Path::RunLoop) {
        gb_set_dispatch(ctx, interp_dispatch, interp_dispatch);
        for (uint64_t f = 0; f < max_frames && !done(); ++f) {
            gb_reset_frame(ctx);
            // Without this, a stop left by the previous slice would make interp_dispatch return at
            // once.
            ctx->stopped = 0;
            gb_run_cycles(ctx, 0xFFFFFFFFu);
        }
    } else {
        uint64_t frames = 0;
        // A ROM that prints no verdict ends at the frame limit, and the partial text then fails
        // the caller's search.
        while (frames < max_frames && !done()) {
            gb_debug_step(ctx, 1);
            if (ctx->frame_done) {
                gb_reset_frame(ctx);
                ++frames;
            }
        }
    }
    // `serial` is local to this call, so the callback must lose its pointer before the function
    // returns.
    s_serial = nullptr;
    gbrt_set_interp_fallback_logging(saved_logging);
    gb_context_destroy(ctx);
    return serial;
}

std::string testroms_dir() {
    // An empty variable counts as unset and gives the built-in directory.
    const char* env = std::getenv("KESTRUN_TESTROMS");
    return env && *env ? env : KESTRUN_TESTROMS_DIR;
}

TEST(ClockTestRoms, interrupt_and_timing_roms_pass_on_the_run_loop_and_the_single_step) {
    const struct {
        const char* path;
        uint64_t frames;
    } roms[] = {
        {"cpu_instrs/individual/02-interrupts.gb", 400},
        {"instr_timing/instr_timing.gb", 400},
    };
    for (const auto& r : roms) {
        SCOPED_TRACE(r.path);
        std::vector<uint8_t> rom;
        const std::string full = testroms_dir() + "/" + r.path;
        if (!load(full, &rom)) GTEST_SKIP() << "test ROM not found: " << full << " (set KESTRUN_TESTROMS)";
        const std::string loop = run_rom(rom, Path::RunLoop, r.frames);
        const std::string step = run_rom(rom, Path::DebugStep, r.frames);
        EXPECT_NE(loop.find("Passed"), std::string::npos) << loop;
        EXPECT_NE(step.find("Passed"), std::string::npos) << step;
        EXPECT_EQ(loop, step);
    }
}

}  // namespace
