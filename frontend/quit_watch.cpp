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
#include "video/slang/slang_select.h"

namespace {

// Long enough for the main loop's own quit, which saves and shuts down in
// order, to win whenever the main thread is free.
constexpr auto kGrace = std::chrono::seconds(3);

sem_t g_signalled;
struct sigaction g_previous[2];
const int kSignals[2] = {SIGTERM, SIGINT};

// A handler of its own (SDL's), not the default action or ignoring.
bool has_handler(int signal) {
    struct sigaction current = {};
    ::sigaction(signal, nullptr, &current);
    return !(current.sa_flags & SA_SIGINFO) && current.sa_handler != SIG_DFL && current.sa_handler != SIG_IGN &&
           current.sa_handler != nullptr;
}

void on_signal(int signal) {
    ::sem_post(&g_signalled);
    for (int i = 0; i < 2; ++i) {
        if (kSignals[i] != signal) continue;
        // SDL's: it asks the main loop to quit at its next event pump.
        if (g_previous[i].sa_handler) g_previous[i].sa_handler(signal);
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
    // A draw of the running preset this long would freeze the next start too.
    const double stuck = gb_lrs_gl_work_seconds();
    std::fprintf(stderr, "[SDL] The main thread is stuck in a shader preset's GL work (%.1f s); ending the program.\n",
                 stuck);
    if (stuck > 1.0) slang_forget_running_preset();
    if (GBContext* ctx = gb_frontend().run.registered_ctx) gb_context_save_ram(ctx);
    std::fflush(nullptr);
    std::quick_exit(0);
}

}  // namespace

namespace {
bool g_installed[2] = {};
bool g_semaphore = false;
}  // namespace

void quit_watch_install(void) {
    if (g_installed[0] || g_installed[1]) return;
    // Only signals that already ask the main loop to quit (SDL's handler) are
    // watched; one left at its default still ends the program at once.
    const bool handled[2] = {has_handler(kSignals[0]), has_handler(kSignals[1])};
    if (!(handled[0] || handled[1])) return;
    if (!g_semaphore) {
        // One semaphore and one watcher for the process, however often the
        // platform starts again.
        if (::sem_init(&g_signalled, 0, 0) != 0) return;
        g_semaphore = true;
        std::thread(watch).detach();
        // The window's close button during a long draw takes the same road.
        gb_lrs_set_stuck_quit_hook([] { ::sem_post(&g_signalled); });
    }
    for (int i = 0; i < 2; ++i) {
        if (!handled[i]) continue;
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        g_installed[i] = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0;
    }
}

void quit_watch_remove(void) {
    for (int i = 0; i < 2; ++i) {
        if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
}
