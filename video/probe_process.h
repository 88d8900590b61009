// The preset probe's clock and the descriptor its child reports on; the
// child itself is started, polled, killed and reaped by the host layer
// (host/host_process.h).
#pragma once

#include <cstdint>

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

}  // namespace probe_process
