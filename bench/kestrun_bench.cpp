// kestrun-bench ROM --frames N [--engine interp|native|both] [--rounds R]
//
// Runs the ROM headless for exactly N frames (no verdict stop) and prints the
// emulated frames per second of wall time, and the speed relative to the
// real console. With "both" (the default) it runs the translated code and
// the interpreter in turn, R rounds of each (default 3), and prints each
// engine's median frame rate and how many times faster the translated code
// is, so that a machine whose speed drifts affects both alike.
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/romtest/romtest.h"

namespace {

int usage(const char* program) {
    std::fprintf(stderr, "usage: %s ROM --frames N [--engine interp|native|both] [--rounds R]\n", program);
    return 2;
}

const char* engine_name(RomtestEngine engine) { return engine == ROMTEST_ENGINE_INTERP ? "interp" : "native"; }

// One timed run; false (after a message) when the ROM cannot be run.
bool timed_run(const RomtestOptions& options, double* fps, double* seconds_out, RomtestResult* result) {
    const auto start = std::chrono::steady_clock::now();
    if (!romtest_run(options, result)) {
        std::fprintf(stderr, "[BENCH] %s\n", result->error.c_str());
        return false;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    *seconds_out = seconds;
    *fps = seconds > 0 ? (double)result->frames / seconds : 0.0;
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    RomtestOptions options;
    options.frames = 0;
    options.stop_on_verdict = false;
    options.engine = ROMTEST_ENGINE_NATIVE;
    bool both = true;
    unsigned long long rounds = 3;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if ((arg == "--frames" || arg == "--rounds") && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            const char* text = argv[++i];
            const unsigned long long value = std::strtoull(text, &end, 10);
            if (errno || !*text || *end || text[0] == '-' || value == 0) return usage(argv[0]);
            if (arg == "--frames") options.frames = value;
            else if (value > 1000) return usage(argv[0]);
            else rounds = value;
        } else if (arg == "--engine" && i + 1 < argc) {
            const std::string e = argv[++i];
            both = e == "both";
            if (e == "interp") options.engine = ROMTEST_ENGINE_INTERP;
            else if (e == "native") options.engine = ROMTEST_ENGINE_NATIVE;
            else if (!both) return usage(argv[0]);
        } else if (!arg.empty() && arg[0] != '-' && options.rom_path.empty()) {
            options.rom_path = arg;
        } else {
            return usage(argv[0]);
        }
    }
    if (options.rom_path.empty() || options.frames == 0) return usage(argv[0]);

    if (!both) {
        RomtestResult result;
        double fps = 0, seconds = 0;
        if (!timed_run(options, &fps, &seconds, &result)) return 1;
        // The console runs 4,194,304 / 70,224 = 59.7275 frames per second.
        const double emulated_seconds = (double)result.cycles / 4194304.0;
        std::printf("%s: %llu frames in %.3f s (%s): %.1f frames per second, %.1fx real time\n",
                    options.rom_path.c_str(), (unsigned long long)result.frames, seconds,
                    engine_name(options.engine), fps, seconds > 0 ? emulated_seconds / seconds : 0.0);
        return 0;
    }

    // Alternate the engines so that drift in the machine's speed reaches both.
    std::vector<double> rates[2];
    for (unsigned long long r = 0; r < rounds; ++r) {
        for (RomtestEngine engine : {ROMTEST_ENGINE_NATIVE, ROMTEST_ENGINE_INTERP}) {
            RomtestOptions o = options;
            o.engine = engine;
            RomtestResult result;
            double fps = 0, seconds = 0;
            if (!timed_run(o, &fps, &seconds, &result)) return 1;
            rates[engine == ROMTEST_ENGINE_INTERP].push_back(fps);
        }
    }
    const double native = median(rates[0]), interp = median(rates[1]);
    std::printf("%s: %llu frames, %llu rounds: native %.1f frames per second, interp %.1f frames per second "
                "(medians); translated code %.2fx the interpreter\n",
                options.rom_path.c_str(), (unsigned long long)options.frames, rounds, native, interp,
                interp > 0 ? native / interp : 0.0);
    return 0;
}
