// The preset probe: a hidden child copy of the program test-runs a slang
// preset before the game's own process compiles it, and its exit code is
// the verdict. Verdicts are kept per preset file in "librashader_probe.txt".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Probe results of gb_lrs_probe_poll; 1 to 3 are also stored in the cache.
enum {
    GB_PROBE_RUNNING = 0,
    GB_PROBE_OK = 1,
    GB_PROBE_OK_UNOPTIMIZED = 2,
    GB_PROBE_FAILED = 3,
    GB_PROBE_NONE = 4,
};

extern "C" {
void gb_lrs_hook_shader_compiler(void);
int gb_lrs_probe_start(const char* path);
int gb_lrs_probe_poll(void);
void gb_lrs_probe_cancel(void);
double gb_lrs_probe_seconds(void);
int gb_lrs_probe_child(const char* path);
}

struct SlangProbe {
    int64_t stamp;
    int result;
};

std::string slang_probe_key(const std::string& path);
void slang_probe_cache_load(void);
void slang_probe_cache_save(void);

namespace lrs_probe {

// Child exit codes.
constexpr uint32_t kExitOk = 0;
constexpr uint32_t kExitNoLibrary = 3;
constexpr uint32_t kExitDrewNothing = 4;
constexpr uint32_t kCodeTimeout = 0xDEAD;
constexpr uint32_t kCodeStackOverflow = 0xC00000FD;
constexpr uint32_t kCodeAccessViolation = 0xC0000005;
// The exit status a child uses when its main thread ran out of stack.
constexpr int kStackOverflowStatus = 253;
constexpr double kTimeoutSeconds = 300.0;

// A child's wait status as a probe code: exit codes as they are (the
// reserved status becomes the stack-overflow code), crash signals fixed
// codes of 0xC0000000 and above.
uint32_t code_from_status(int wait_status);

struct Verdict {
    int result;              // GB_PROBE_*; 0 while a rerun without optimizer runs
    bool rerun_unoptimized;  // start the child again with the optimizer off
    std::string error;       // the bridge's new error text; "" leaves it unchanged
};
// The verdict for a child's code. When a rerun is asked for and cannot be
// started, `fallback` holds the failure to report instead.
Verdict verdict(uint32_t code, bool unoptimized, bool compiler_hooked, const std::string& path,
                Verdict* fallback = nullptr);

// The child's environment: the parent's words, in order, without the probe
// names (compared ignoring case), then the probe variables.
std::vector<std::string> child_environment(char** parent, const std::string& path, bool unoptimized);

bool start_child(const std::string& path, bool unoptimized);
// The running child's process id, -1 when none (tests).
pid_t running_child(void);
// A probe child's set-up: lower priority, no core dumps, and stack
// exhaustion on the main thread ending it with kStackOverflowStatus.
void prepare_child_process(void);

}  // namespace lrs_probe
