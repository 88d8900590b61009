// The process calls of the preset probe, the one place that starts, polls,
// kills and reaps a child: fork and exec of an argument vector (never a
// shell), waitpid without waiting, SIGKILL with a bounded wait.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace probe_process {

// The probe's clock: SDL's performance counter unless a test installs its own.
struct Clock {
    uint64_t (*counter)(void);
    uint64_t (*frequency)(void);
};
void set_clock(const Clock* clock);  // null restores SDL's
uint64_t counter(void);
uint64_t frequency(void);

// The descriptor a child writes its reports to (see lrs_probe.h).
constexpr int kReportFd = 3;

// The running program's own path, or "".
std::string executable_path(void);
// Starts `program` with an argument vector of its path alone and exactly
// `environment` (NAME=value words); -1 when it cannot be started. The child
// dies with its parent (SIGKILL), reads nothing, prints nothing, and, when
// `report` is given, gets the write end of a pipe as kReportFd while
// *report holds the read end (non-blocking, close-on-exec).
pid_t spawn(const std::string& program, const std::vector<std::string>& environment, int* report = nullptr);
// True once the child has ended, with its wait status; never blocks. A
// child reaped elsewhere ends with status 127, as one that could not start.
bool ended(pid_t pid, int* status);
// SIGKILL, then reaps the child, waiting up to `wait_ms` before a last
// blocking wait (a killed child always ends), so no zombie stays.
void kill_and_reap(pid_t pid, int wait_ms);

}  // namespace probe_process
