#include "frontend/quit_watch.h"

#include <semaphore.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "frontend/frontend_state.h"
#include "runtime/state.h"
#include "video/librashader/lrs_bridge.h"

namespace {

// Long enough for the main loop's own quit, which saves and shuts down in
// order, to win whenever the main thread is free.
constexpr auto kGrace = std::chrono::seconds(3);

sem_t g_signalled;
struct sigaction g_previous[2];
const int kSignals[2] = {SIGTERM, SIGINT};

void on_signal(int signal) {
    ::sem_post(&g_signalled);
    for (int i = 0; i < 2; ++i) {
        if (kSignals[i] != signal) continue;
        const struct sigaction& old = g_previous[i];
        if (old.sa_flags & SA_SIGINFO) continue;  // SDL's is a plain handler
        if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN && old.sa_handler) old.sa_handler(signal);
    }
}

void watch(void) {
    while (::sem_wait(&g_signalled) != 0) {
    }
    std::this_thread::sleep_for(kGrace);
    // Still running: the main loop did not get to its quit. Once the main
    // thread is held in (or at the end of) the preset's GL work, nothing
    // else writes the cartridge's RAM.
    for (;;) {
        if (gb_lrs_hold_main_thread()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "[SDL] The main thread is stuck in a shader preset's GL work; ending the program.\n");
    if (GBContext* ctx = gb_frontend().run.g_registered_ctx) gb_context_save_ram(ctx);
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace

void quit_watch_install(void) {
    static bool installed = false;
    if (installed) return;
    installed = true;
    if (::sem_init(&g_signalled, 0, 0) != 0) return;
    for (int i = 0; i < 2; ++i) {
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
    std::thread(watch).detach();
}
