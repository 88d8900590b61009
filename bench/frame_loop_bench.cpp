// kestrun-frame-loop-bench: the program's frame loop, every tick of
// app/compose.cpp included, in a hidden window at unlimited speed on the demo cartridge, with rewind and run-ahead 1 and
// with both off; prints frames per second for each. Not a test.
//   kestrun-frame-loop-bench ROM [frames]   (needs a display, e.g. xvfb-run)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "app/compose.h"
#include "frontend/platform_internal.h"
#include "runtime/clock.h"
#include "runtime/interp.h"
#include "tests/support/demo_config.h"

namespace {

double run(const std::vector<uint8_t>& rom, int frames, bool rewind, int run_ahead) {
    const GBConfig config = kestrun_test::demo_config();
    GBContext* ctx = gb_context_create(&config);
    if (!ctx) return 0.0;
    ctx->hardware_mode = 3;
    gb_context_load_rom(ctx, rom.data(), rom.size());
    ctx->mbc_type = rom[0x147];
    gb_context_reset(ctx, 1);
    kestrun_attach(ctx);
    gb_frontend().prefs.emulation_rewind = rewind;
    gb_frontend().prefs.emulation_preemptive_frames = run_ahead;
    gb_frontend().pacing.speed_percent = kSpeedUnlimited;
    gb_frontend().pacing.vsync = false;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) {
        // Input changes every 30 frames, so run-ahead replays now and then.
        gb_frontend().input.manual_joypad_dpad = (i / 30) % 2 ? 0xFE : 0xFF;
        gb_reset_frame(ctx);
        gb_set_stopped(ctx, 0);
        while (!ctx->frame_done) {
            gb_run_cycles(ctx, kFrameCyclesDefault);
            if (!kestrun_frame_ticks(ctx)) break;
        }
        gb_joypad_set(ctx, gb_frontend().input.manual_joypad_dpad, ctx->joypad[1]);
        kestrun_frame_done_ticks(ctx);
        gb_platform_render_machine_frame(ctx);
        gb_platform_vsync(ctx->frame_cycles);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rewind_free();
    kestrun_attach(nullptr);
    gb_context_destroy(ctx);
    kestrun_detach();
    return frames / seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ROM [frames]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> rom((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (rom.size() < 0x8000) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const int frames = argc > 2 ? std::atoi(argv[2]) : 3000;
    setenv("KESTRUN_HIDDEN_WINDOW", "1", 1);
    setenv("KESTRUN_NO_LAUNCHER", "1", 1);
    gbrt_set_interp_fallback_logging(0);
    // As the program starts: the tables first, the front-end (and the LAN it
    // starts) after.
    kestrun_install_tables();
    if (!gb_platform_init(5)) return 1;
    const double off = run(rom, frames, false, 0);
    const double on = run(rom, frames, true, 1);
    std::printf("frames %d: rewind and run-ahead off %.1f fps, rewind on with run-ahead 1 %.1f fps (%.0f%%)\n", frames,
                off, on, off > 0 ? on * 100.0 / off : 0.0);
    gb_platform_shutdown();
    return 0;
}
