#include "video/probe_process.h"

#include <SDL.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace probe_process {
namespace {

uint64_t sdl_counter(void) { return SDL_GetPerformanceCounter(); }
uint64_t sdl_frequency(void) { return SDL_GetPerformanceFrequency(); }
const Clock kSdlClock = {sdl_counter, sdl_frequency};
const Clock* g_clock = &kSdlClock;

}  // namespace

void set_clock(const Clock* clock) { g_clock = clock ? clock : &kSdlClock; }
uint64_t counter(void) { return g_clock->counter(); }
uint64_t frequency(void) { return g_clock->frequency(); }

std::string executable_path(void) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(path) - 1)) return {};
    return std::string(path, static_cast<size_t>(n));
}

pid_t spawn(const std::string& program, const std::vector<std::string>& environment) {
    if (program.empty()) return -1;
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};
    std::vector<std::string> words = environment;
    std::vector<char*> envp;
    for (std::string& w : words) envp.push_back(w.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

bool ended(pid_t pid, int* status) {
    int s = 0;
    const pid_t r = ::waitpid(pid, &s, WNOHANG);
    if (r == pid) {
        *status = s;
        return true;
    }
    if (r < 0) {  // not our child any more: nothing to wait for
        *status = 0;
        return true;
    }
    return false;
}

void kill_and_reap(pid_t pid, int wait_ms) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    for (int waited = 0; waited < wait_ms; waited += 10) {
        if (ended(pid, &status)) return;
        ::usleep(10000);
    }
    ::waitpid(pid, &status, 0);
}

}  // namespace probe_process
