// Child processes and run-time libraries for Linux.
#include "host/host_process.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

std::string host_executable_path(void) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof(path) - 1)) return {};
    return std::string(path, static_cast<size_t>(n));
}

void* host_library_open(const std::string& path) {
    return path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* host_library_symbol(void* library, const char* name) { return library && name ? ::dlsym(library, name) : nullptr; }

pid_t host_spawn(const std::string& program, const std::vector<std::string>& environment, int report_fd, int* report) {
    if (program.empty() || (report && report_fd < 0)) return -1;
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
        // A child never outlives the program, however the program ends.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) _exit(127);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (null_fd >= 0)
            for (int fd = 0; fd <= 2; ++fd) ::dup2(null_fd, fd);
        if (report) {
            if (pipe_fds[1] == report_fd) ::fcntl(report_fd, F_SETFD, 0);
            else ::dup2(pipe_fds[1], report_fd);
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

bool host_child_ended(pid_t pid, int* status) {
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

void host_kill_and_reap(pid_t pid, int wait_ms) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    for (int waited = 0; waited < wait_ms; waited += 10) {
        if (host_child_ended(pid, &status)) return;
        ::usleep(10000);
    }
    ::waitpid(pid, &status, 0);
}

void host_child_exit(int status) { ::_exit(status); }

HostForkedRun host_run_forked(const std::function<int()>& body, int timeout_ms, size_t keep) {
    HostForkedRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.why = std::string("no pipe: ") + std::strerror(errno);
        return run;
    }
    // What the program has buffered is written once, not again by the copy.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        run.why = std::string("no process: ") + std::strerror(errno);
        ::close(fds[0]);
        ::close(fds[1]);
        return run;
    }
    if (child == 0) {
        // It ends with the program, whatever ends that; one that ended before
        // this line ran is gone already.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(4);
        const int quiet = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (quiet >= 0) ::dup2(quiet, 1);
        ::dup2(fds[1], 2);
        // Nothing of the program's (a debug client's connection, a battery
        // file) is held open by the copy.
        ::close_range(3, ~0U, 0);
        ::signal(SIGABRT, SIG_DFL);
        const int status = body();
        std::fflush(stderr);
        ::_exit(status);
    }
    ::close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd pfd{fds[0], POLLIN, 0};
        if (left <= 0 || ::poll(&pfd, 1, int(left)) <= 0) break;
        char chunk[1024];
        const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        run.said.append(chunk, size_t(n));
        if (run.said.size() > keep) run.said.erase(0, run.said.size() - keep);
    }
    ::close(fds[0]);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (done != child) {
        ::kill(child, SIGKILL);
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        run.verdict = HostForkedRun::no_answer;
        run.why = "no answer within " + std::to_string(timeout_ms) + " ms";
        return run;
    }
    run.verdict = HostForkedRun::ended;
    run.status = status;
    return run;
}

namespace {

void end_own_group(int) { ::kill(0, SIGKILL); }

}  // namespace

bool host_run_in_own_group(const std::function<void()>& body) {
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Only a group of its own is taken along; never the program's.
        if (::setpgid(0, 0) == 0) ::signal(SIGTERM, end_own_group);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(0);
        body();
        ::_exit(0);
    }
    while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    return true;
}
