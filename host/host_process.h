// Child processes and libraries loaded at run time: the one place that
// forks, starts a program, waits for, kills and reaps a child, and calls the
// dynamic loader, so no other layer makes these calls itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// The running program's own path, or "".
std::string host_executable_path(void);

// Opens the library at this full path (never a bare name, which would search
// the system's path); null when it does not load.
void* host_library_open(const std::string& path);
// Null without a library or without the name.
void* host_library_symbol(void* library, const char* name);

// Starts `program` with an argument vector of its path alone (never a shell)
// and exactly `environment` (NAME=value words); -1 when it cannot be
// started. The child dies with its parent (SIGKILL), reads nothing, prints
// nothing, and, when `report` is given, gets the write end of a pipe as
// descriptor `report_fd` while *report holds the read end (non-blocking,
// close-on-exec).
pid_t host_spawn(const std::string& program, const std::vector<std::string>& environment, int report_fd = -1,
                 int* report = nullptr);
// True once the child has ended, with its wait status; never blocks. A child
// reaped elsewhere ends with status 127, as one that could not start.
bool host_child_ended(pid_t pid, int* status);
// SIGKILL, then reaps the child, waiting up to `wait_ms` before a last
// blocking wait (a killed child always ends), so no zombie stays.
void host_kill_and_reap(pid_t pid, int wait_ms);

// What became of a forked run (host_run_forked).
struct HostForkedRun {
    enum Verdict { ended, not_started, no_answer } verdict = not_started;
    int status = 0;    // the wait status, once ended
    std::string said;  // the last bytes the child wrote to its standard error
    std::string why;   // not started or no answer: why, in a few words
};
// Runs `body` in a forked copy of this process and returns its wait status.
// The copy dies with this process, writes its standard output nowhere, its
// standard error into `said` (the last `keep` bytes), holds none of this
// process's other descriptors, takes SIGABRT's default, and ends with
// body's result without the program's exit handlers. A child that has not
// ended within `timeout_ms` is killed and reaped: no answer.
HostForkedRun host_run_forked(const std::function<int()>& body, int timeout_ms, size_t keep);
// Ends a forked child at once, running none of the program's exit handlers
// in the copy.
[[noreturn]] void host_child_exit(int status);

// Runs `body` in a forked copy that takes a process group of its own and
// waits for it: what the copy starts (a helper program that would outlive
// this process) is in that group, and the whole group ends with this
// process, whichever way it ends. False when no copy could be made (the
// caller runs body itself).
bool host_run_in_own_group(const std::function<void()>& body);
