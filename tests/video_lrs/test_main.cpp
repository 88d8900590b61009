// The bridge's test program is also the probe's child: started with
// KESTRUN_SHADER_PROBE it either plays one of the small child behaviours
// the probe tests ask for ("exit:N", "segv", "abort", "hang", "overflow",
// "say:<N or hang>:<line>|<line>..." writing report lines first)
// or, for a preset path, starts the front-end as the program does, which
// runs the probe child and ends the process.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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

[[noreturn]] void play_child(const std::string& what) {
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
