// kestrun-bench ROM --frames N [--engine interp|native]
//
// Runs the ROM headless for exactly N frames (no verdict stop) and prints the
// emulated frames per second of wall time, and the speed relative to the
// real console.
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/romtest/romtest.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s ROM --frames N [--engine interp|native]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    RomtestOptions options;
    options.frames = 0;
    options.stop_on_verdict = false;
    options.engine = ROMTEST_ENGINE_NATIVE;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--frames" && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            const char* text = argv[++i];
            options.frames = std::strtoull(text, &end, 10);
            if (errno || !*text || *end || text[0] == '-' || options.frames == 0) return usage(argv[0]);
        } else if (arg == "--engine" && i + 1 < argc) {
            const std::string e = argv[++i];
            if (e == "interp") options.engine = ROMTEST_ENGINE_INTERP;
            else if (e == "native") options.engine = ROMTEST_ENGINE_NATIVE;
            else return usage(argv[0]);
        } else if (!arg.empty() && arg[0] != '-' && options.rom_path.empty()) {
            options.rom_path = arg;
        } else {
            return usage(argv[0]);
        }
    }
    if (options.rom_path.empty() || options.frames == 0) return usage(argv[0]);

    RomtestResult result;
    const auto start = std::chrono::steady_clock::now();
    if (!romtest_run(options, &result)) {
        std::fprintf(stderr, "[BENCH] %s\n", result.error.c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double fps = seconds > 0 ? (double)result.frames / seconds : 0.0;
    // The console runs 4,194,304 / 70,224 = 59.7275 frames per second.
    const double emulated_seconds = (double)result.cycles / 4194304.0;
    std::printf("%s: %llu frames in %.3f s (%s): %.1f frames per second, %.1fx real time\n",
                options.rom_path.c_str(), (unsigned long long)result.frames, seconds,
                options.engine == ROMTEST_ENGINE_INTERP ? "interp" : "native", fps,
                seconds > 0 ? emulated_seconds / seconds : 0.0);
    return 0;
}
