// kestrun-rewind-bench ROM [--seconds N] [--capacity-mib M]
//
// Plays a ROM headless on the interpreter and pushes one no-picture snapshot
// per frame into a rewind ring, as the front-end does at granularity 1, then
// reports how many bytes the ring holds for that much play and how many of
// the frames it still keeps. Not a test: a figure to read.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/dispatch.h"
#include "runtime/interp.h"
#include "runtime/snapshot.h"
#include "tests/romtest/romtest.h"

namespace {

void interp_dispatch(GBContext* ctx, uint16_t pc) {
    ctx->pc = pc;
    if (ctx->stopped) return;
    while (!ctx->halted) {
        gb_interpret(ctx, ctx->pc);
        if (ctx->single_step || ctx->stopped) return;
    }
}

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s ROM [--seconds N] [--capacity-mib M]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string rom_path;
    double seconds = 60;
    uint64_t capacity_mib = 512;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc)
            seconds = std::atof(argv[++i]);
        else if (arg == "--capacity-mib" && i + 1 < argc)
            capacity_mib = std::strtoull(argv[++i], nullptr, 10);
        else if (!arg.empty() && arg[0] != '-' && rom_path.empty())
            rom_path = arg;
        else
            return usage(argv[0]);
    }
    if (rom_path.empty() || seconds <= 0 || capacity_mib == 0) return usage(argv[0]);

    FILE* f = std::fopen(rom_path.c_str(), "rb");
    if (!f) {
        std::fprintf(stderr, "[BENCH] cannot open %s\n", rom_path.c_str());
        return 1;
    }
    std::vector<uint8_t> rom;
    for (int c; (c = std::fgetc(f)) != EOF;) rom.push_back(uint8_t(c));
    std::fclose(f);
    if (rom.size() < 0x150) return usage(argv[0]);

    const GBConfig config = romtest_config_from_header(rom.data(), rom.size());
    GBContext* ctx = gb_context_create(&config);
    ctx->hardware_mode = config.model ? 3 : 1;
    gb_context_load_rom(ctx, rom.data(), rom.size());
    ctx->mbc_type = rom[0x147];
    gb_context_reset(ctx, 1);
    gb_set_dispatch(ctx, interp_dispatch, interp_dispatch);

    const uint64_t state_size = gb_state_size(ctx);
    GBRewindBuffer* rb = gb_rewind_new(state_size, capacity_mib << 20);
    if (!rb) {
        std::fprintf(stderr, "[BENCH] ring of %llu MiB is too small for %llu-byte states\n",
                     (unsigned long long)capacity_mib, (unsigned long long)state_size);
        return 1;
    }
    // The console runs 59.7275 frames per second.
    const uint64_t frames = uint64_t(seconds * 4194304.0 / 70224.0 + 0.5);
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < frames; ++i) {
        gb_reset_frame(ctx);
        gb_set_stopped(ctx, 0);
        gb_run_cycles(ctx, 0xFFFFFFFFu);
        gb_state_save_no_picture(ctx, gb_rewind_push_where(rb));
        gb_rewind_push_do(rb);
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t used = gb_rewind_used(rb);
    std::printf("%s: %llu frames, state %llu bytes, ring holds %u states in %.2f MiB (%.0f bytes per frame), "
                "raw snapshots would need %.1f MiB; %.2f s\n",
                rom_path.c_str(), (unsigned long long)frames, (unsigned long long)state_size,
                gb_rewind_entries(rb), double(used) / (1 << 20), frames > 1 ? double(used) / double(frames - 1) : 0.0,
                double(state_size) * double(frames) / (1 << 20), wall);
    gb_rewind_free(rb);
    gb_context_destroy(ctx);
    return 0;
}
