// The preset probe: a hidden child copy of the program test-runs a slang
// preset before the game's own process compiles it, and its exit code is
// the verdict. Verdicts are kept per preset file in "librashader_probe.txt".
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// Probe results of gb_lrs_probe_poll; 1 to 3 and 5 are also stored in the
// cache. A test run that reaches its time limit has failed. One cut off by
// a frame that does not end (without a slow frame measured), or ended by a
// signal from outside, is no verdict: not tested.
enum {
    GB_PROBE_RUNNING = 0,
    GB_PROBE_OK = 1,
    GB_PROBE_OK_UNOPTIMIZED = 2,
    GB_PROBE_FAILED = 3,
    GB_PROBE_NONE = 4,
    GB_PROBE_SLOW = 5,
    GB_PROBE_NOT_TESTED = 6,
};

extern "C" {
void gb_lrs_hook_shader_compiler(void);
int gb_lrs_probe_start(const char* path);
int gb_lrs_probe_poll(void);
void gb_lrs_probe_cancel(void);
double gb_lrs_probe_seconds(void);
// Passes the running child has compiled, with their number in *total (0
// until the child has read the preset).
int gb_lrs_probe_progress(int* total);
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
constexpr uint32_t kExitLoadFailed = 5;
constexpr uint32_t kExitTooSlow = 6;
constexpr uint32_t kCodeTimeout = 0xDEAD;
constexpr uint32_t kCodeStackOverflow = 0xC00000FD;
constexpr uint32_t kCodeAccessViolation = 0xC0000005;
// A child ended by a signal that is no crash of its own (SIGKILL, SIGTERM,
// ...): this code with the signal's number in the low byte.
constexpr uint32_t kCodeEndedBySignal = 0xE0000000;
// The exit status a child uses when its main thread ran out of stack.
constexpr int kStackOverflowStatus = 253;
constexpr double kTimeoutSeconds = 300.0;
// The limit a test run has from its child's start (kTimeoutSeconds unless a
// test sets another; 0 or less restores it).
void set_time_limit_seconds(double seconds);
// A frame slower than this stops a window from answering: such a preset is
// turned off. A frame is judged by the processor time the child spent on it
// (never more than the wall clock), so a busy machine, where the child at
// its lower priority waits for the processor, does not make it slow. A child that has drawn its first frame (which holds the
// driver's compile) and then spends kFrameStallSeconds in one frame is
// ended; that is a verdict only with a measured frame past kSlowFrameSeconds.
constexpr double kSlowFrameSeconds = 1.0;
constexpr double kFrameStallSeconds = 10.0;

// What a child told its parent on the report pipe, one line each:
// "pass <done> <total>" (written by librashader.so while it compiles),
// "drawing", "frame <ms>" and "error <text>".
struct Report {
    int passes_done = 0, passes_total = 0;
    bool drawing = false;
    double frame_ms = 0;          // the fastest frame after the first; 0 before one
    bool stalled = false;         // ended while in a frame past kFrameStallSeconds
    std::string error;
};
// Reads one report line into `report`.
void read_report_line(const std::string& line, int frames_seen, Report* report);

// A child's wait status as a probe code: exit codes as they are (the
// reserved status becomes the stack-overflow code), crash signals fixed
// codes of 0xC0000000 and above, other signals kCodeEndedBySignal.
uint32_t code_from_status(int wait_status);

struct Verdict {
    int result;              // GB_PROBE_*; 0 while a rerun without optimizer runs
    bool rerun_unoptimized;  // start the child again with the optimizer off
    std::string error;       // the bridge's new error text; "" leaves it unchanged
};
// The verdict for a child's code. When a rerun is asked for and cannot be
// started, `fallback` holds the failure to report instead.
Verdict verdict(uint32_t code, bool unoptimized, bool compiler_hooked, const std::string& path,
                Verdict* fallback = nullptr, const Report& report = Report{});

// The child's environment: the parent's words, in order, without the probe
// names (compared ignoring case), then the probe variables; the output size
// to draw at when it is given.
std::vector<std::string> child_environment(char** parent, const std::string& path, bool unoptimized, int width = 0,
                                           int height = 0);

bool start_child(const std::string& path, bool unoptimized);

// A point in a test run's frame: the wall clock, the processor time of the
// whole child process, and that of each of its threads (a software
// renderer draws on several) with the calling thread's id.
struct FrameClock {
    uint64_t wall_ns = 0, cpu_ns = 0;
    long self = 0;
    std::vector<std::pair<long, uint64_t>> threads;  // thread id, processor ns
};
FrameClock frame_clock_now(void);
// What the frame from `start` to `end` cost the child: the calling
// thread's processor time plus that of the busiest other thread (the
// renderer's workers share the frame among them), or the whole process's
// when the threads cannot be read; never more than the wall clock.
double frame_cost_ms(const FrameClock& start, const FrameClock& end);
// The child's test frames: `draw` draws one (true when it drew), three
// times, each frame's cost told as "frame <ms>"; `clean` says afterwards
// whether no frame raised a GL error. Logs the outcome for `path` and
// returns the child's exit code (kExitOk, kExitTooSlow, kExitDrewNothing).
uint32_t run_test_frames(const char* path, bool (*draw)(void* user), bool (*clean)(void* user), void* user,
                         void (*tell)(const std::string& line, void* user), void* tell_user);
// The running child's process id, -1 when none, and the frames it has
// reported so far (tests).
pid_t running_child(void);
int frames_seen(void);
// A probe child's set-up: lower priority, no core dumps, and stack
// exhaustion on the main thread ending it with kStackOverflowStatus.
void prepare_child_process(void);

}  // namespace lrs_probe
