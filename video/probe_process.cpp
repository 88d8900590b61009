#include "video/probe_process.h"

#include <SDL.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/prctl.h>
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

pid_t spawn(const std::string& program, const std::vector<std::string>& environment, int* report) {
    if (program.empty()) return -1;
    // Everything the child needs is made before the fork: after it, only
    // calls that are safe in a copy of a threaded process.
    std::string argv0 = program;
    char* argv[] = {argv0.data(), nullptr};
    std::vector<std::string> words = environment;
    std::vector<char*> envp;
    for (std::string& w : words) envp.push_back(w.data());
    envp.push_back(nullptr);
    int pipe_fds[2] = {-1, -1};
    if (report && ::pipe2(pipe_fds, O_CLOEXEC) != 0) return -1;
    const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // A test run never outlives the game, however the game ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (null_fd >= 0)
            for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
        if (report) {
            if (pipe_fds[1] == kReportFd) ::fcntl(kReportFd, F_SETFD, 0);
            else ::dup2(pipe_fds[1], kReportFd);
        }
        ::execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
    if (null_fd >= 0) ::close(null_fd);
    if (report) {
        ::close(pipe_fds[1]);
        if (pid < 0) {
            ::close(pipe_fds[0]);
        } else {
            ::fcntl(pipe_fds[0], F_SETFL, ::fcntl(pipe_fds[0], F_GETFL) | O_NONBLOCK);
            *report = pipe_fds[0];
        }
    }
    return pid < 0 ? -1 : pid;
}

bool ended(pid_t pid, int* status) {
    int s = 0;
    const pid_t r = ::waitpid(pid, &s, WNOHANG);
    if (r == pid) {
        *status = s;
        return true;
    }
    if (r < 0) {  // not our child any more: nothing to wait for, and how it ended is unknown
        *status = W_EXITCODE(127, 0);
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
