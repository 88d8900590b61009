#include "frontend/quit_watch.h"

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <system_error>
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
// Every signal whose default ends the program because someone asked it to
// end: the terminal closing (HUP), Ctrl-C (INT), Ctrl-\ (QUIT), kill (TERM).
constexpr int kSignalCount = 4;
const int kSignals[kSignalCount] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
struct sigaction g_previous[kSignalCount];
volatile sig_atomic_t g_quit_asked = 0;
// The run whose context the watcher saves; set at install.
std::atomic<const GBRunState*> g_run{nullptr};

// A handler of its own (SDL's), not the default action or ignoring.
bool is_handler(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN &&
           action.sa_handler != nullptr;
}

void on_signal(int signal) {
    g_quit_asked = 1;
    ::sem_post(&g_signalled);
    for (int i = 0; i < kSignalCount; ++i) {
        if (kSignals[i] != signal) continue;
        // SDL's: it asks the main loop to quit at its next event pump.
        if (is_handler(g_previous[i])) g_previous[i].sa_handler(signal);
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
    int status = 0;
    const GBRunState* run = g_run.load();
    if (GBContext* ctx = run ? run->registered_ctx : nullptr) status = gb_context_save_ram_for_exit(ctx);
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace

namespace {
bool g_installed[kSignalCount] = {};
bool g_semaphore = false;
}  // namespace

void quit_watch_install(const GBRunState& run) {
    g_run.store(&run);
    for (bool installed : g_installed)
        if (installed) return;
    if (!g_semaphore) {
        // One semaphore and one watcher for the process, however often the
        // platform starts again.
        if (::sem_init(&g_signalled, 0, 0) != 0) return;
        g_semaphore = true;
        // Without a thread (the account at its process limit) the signals
        // still ask the main loop to quit.
        try {
            std::thread(watch).detach();
            // The window's close button during a long draw takes the same road.
            gb_lrs_set_stuck_quit_hook([] { ::sem_post(&g_signalled); });
        } catch (const std::system_error&) {
        }
    }
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current = {};
        if (::sigaction(kSignals[i], nullptr, &current) != 0) continue;
        // One the program was started ignoring (nohup) stays ignored.
        if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        g_installed[i] = ::sigaction(kSignals[i], &action, &g_previous[i]) == 0;
    }
}

void quit_watch_remove(void) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (g_installed[i]) ::sigaction(kSignals[i], &g_previous[i], nullptr);
        g_installed[i] = false;
    }
}

bool quit_watch_signalled(void) { return g_quit_asked != 0; }
