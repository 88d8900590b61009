// The bridge's test program is also the probe's child: started with
// KESTRUN_SHADER_PROBE it either plays one of the small child behaviours
// the probe tests ask for ("exit:N", "segv", "abort", "hang" or a preset
// path ending in "/hang.slangp", "overflow", "say:<N or hang>:<line>|<line>..."
// writing report lines first, "frames:<ms>" drawing the test run's frames
// with <ms> of processor time each)
// or, for a preset path, starts the front-end as the program does, which
// runs the probe child and ends the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "frontend/platform_internal.h"
#include "video/lrs_probe.h"

namespace {

int overflow(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth > (1 << 30)) return pad[0];
    return overflow(depth + 1) + pad[0];
}

uint64_t thread_cpu_ns(void) {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// A frame that costs `ms` of this thread's processor time, however long
// the machine makes it wait for the processor.
bool spin_frame(void* ms) {
    const uint64_t until = thread_cpu_ns() + uint64_t(*static_cast<int*>(ms)) * 1000000u;
    volatile uint64_t sink = 0;
    while (thread_cpu_ns() < until) sink = sink + 1;
    return true;
}

void tell_parent(const std::string& line, void*) {
    const std::string text = line + "\n";
    if (::write(3, text.data(), text.size()) < 0) _exit(91);
}

[[noreturn]] void play_child(const std::string& what) {
    const std::string hang_preset = "/hang.slangp";
    if (what.size() > hang_preset.size() && what.compare(what.size() - hang_preset.size(), hang_preset.size(), hang_preset) == 0)
        for (;;) ::pause();
    if (what.rfind("frames:", 0) == 0) {
        // The probe child's own set-up (its lower priority) and frame loop.
        lrs_probe::prepare_child_process();
        int ms = std::atoi(what.c_str() + 7);
        tell_parent("drawing", nullptr);
        _exit(static_cast<int>(lrs_probe::run_test_frames(what.c_str(), spin_frame, [](void*) { return true; }, &ms,
                                                           tell_parent, nullptr)));
    }
    if (what.rfind("exit:", 0) == 0) _exit(std::atoi(what.c_str() + 5));
    if (what.rfind("say:", 0) == 0) {
        const size_t colon = what.find(':', 4);
        const std::string end = what.substr(4, colon - 4);
        std::string lines = colon == std::string::npos ? "" : what.substr(colon + 1);
        for (char& c : lines)
            if (c == '|') c = '\n';
        lines += '\n';
        // What a start-up prints, which must not reach the game's output.
        std::fputs("[SDL] Initializing SDL...\n", stdout);
        std::fputs("[Keybinds] Loaded\n", stderr);
        std::fflush(nullptr);
        if (::write(3, lines.data(), lines.size()) < 0) _exit(91);
        if (end == "hang")
            for (;;) ::pause();
        _exit(std::atoi(end.c_str()));
    }
    if (what == "segv") ::raise(SIGSEGV);
    if (what == "abort") std::abort();
    if (what == "hang")
        for (;;) ::pause();
    if (what == "overflow") {
        lrs_probe::prepare_child_process();
        _exit(overflow(0));
    }
    gb_platform_init(1);
    _exit(90);  // the front-end did not run the probe child
}

}  // namespace

int main(int argc, char** argv) {
    if (const char* probe = std::getenv("KESTRUN_SHADER_PROBE")) play_child(probe);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
