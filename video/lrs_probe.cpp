// Parent and child of the preset probe, and its cache file. The parent only
// ever polls without waiting, so the game keeps running during a test.
#include "video/lrs_probe.h"

#include <GLES3/gl3.h>
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_process.h"
#include "video/librashader/lrs_bridge.h"
#include "video/librashader/lrs_chain_internal.h"
#include "video/librashader/lrs_state.h"
#include "video/probe_process.h"
#include "video/slang/slang_library.h"

extern char** environ;

namespace lrs_probe {
namespace {

pid_t g_probe_process = -1;
std::string g_probe_path;
uint64_t g_probe_started = 0;
uint64_t g_child_started = 0;
bool g_child_unoptimized = false;
int g_report_fd = -1;
std::string g_report_text;  // a line not yet ended
Report g_report;
int g_frames_seen = 0;
uint64_t g_frame_started = 0;  // when the child began its current frame
double g_time_limit_seconds = kTimeoutSeconds;

const char* const kProbeNames[] = {"KESTRUN_SHADER_PROBE",       "KESTRUN_NO_LAUNCHER",
                                   "KESTRUN_HIDDEN_WINDOW",      "SDL_AUDIODRIVER",
                                   "KESTRUN_SHADER_PROBE_UNOPTIMIZED", "KESTRUN_SHADER_PROBE_SIZE",
                                   "KESTRUN_SHADER_PROGRESS_FD"};

void close_report(void) {
    if (g_report_fd >= 0) ::close(g_report_fd);
    g_report_fd = -1;
    g_report_text.clear();
}

// Takes what the child has written so far, without waiting.
void drain_report(void) {
    if (g_report_fd < 0) return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(g_report_fd, buffer, sizeof(buffer));
        if (n <= 0) break;
        g_report_text.append(buffer, static_cast<size_t>(n));
        // A child that writes without line ends cannot grow the parent.
        if (g_report_text.size() > (64u << 10)) g_report_text.erase(0, g_report_text.size() - (64u << 10));
    }
    for (size_t end; (end = g_report_text.find('\n')) != std::string::npos;) {
        const std::string line = g_report_text.substr(0, end);
        g_report_text.erase(0, end + 1);
        read_report_line(line, g_frames_seen, &g_report);
        if (line.rfind("frame ", 0) == 0) {
            ++g_frames_seen;
            g_frame_started = probe_process::counter();
        }
    }
}

std::string seconds_text(double ms) {
    char text[32];
    std::snprintf(text, sizeof(text), "%.1f s", ms / 1000.0);
    return text;
}

bool equal_ci(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
        if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
        if (x != y) return false;
    }
    return true;
}

std::string crash_text(const std::string& path, uint32_t code, const char* suffix) {
    char middle[96];
    std::snprintf(middle, sizeof(middle), "0x%08lX%s", static_cast<unsigned long>(code), suffix);
    return path + " crashed a test run (" + middle + "), so it was not loaded";
}

double seconds_since(uint64_t start) {
    return static_cast<double>(probe_process::counter() - start) / static_cast<double>(probe_process::frequency());
}

// ---- Child: stack exhaustion on the main thread ends it with a reserved status.
uintptr_t g_stack_low = 0;
alignas(16) char g_alt_stack[64 * 1024];

void on_segv(int, siginfo_t* info, void*) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(info->si_addr);
    if (g_stack_low && at < g_stack_low + 65536 && at + (1u << 20) >= g_stack_low) _exit(kStackOverflowStatus);
    ::signal(SIGSEGV, SIG_DFL);
    ::raise(SIGSEGV);
}

}  // namespace

void prepare_child_process(void) {
    ::setpriority(PRIO_PROCESS, 0, 10);
    const rlimit no_core = {0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attr, &low, &size) == 0) g_stack_low = reinterpret_cast<uintptr_t>(low);
        pthread_attr_destroy(&attr);
    }
    stack_t alt = {};
    alt.ss_sp = g_alt_stack;
    alt.ss_size = sizeof(g_alt_stack);
    ::sigaltstack(&alt, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = on_segv;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
}

uint32_t code_from_status(int status) {
    if (WIFEXITED(status)) {
        const int code = WEXITSTATUS(status);
        return code == kStackOverflowStatus ? kCodeStackOverflow : static_cast<uint32_t>(code);
    }
    if (!WIFSIGNALED(status)) return 0;
    struct Row {
        int signal;
        uint32_t code;
    };
    static const Row kSignals[] = {
        {SIGSEGV, kCodeAccessViolation}, {SIGBUS, 0xC0000006u}, {SIGILL, 0xC000001Du}, {SIGFPE, 0xC0000094u},
        {SIGABRT, 0xC0000409u},          {SIGSYS, 0xC000001Cu}, {SIGTRAP, 0xC0000420u},
    };
    const int signal = WTERMSIG(status);
    for (const Row& r : kSignals)
        if (r.signal == signal) return r.code;
    return kCodeEndedBySignal | static_cast<uint32_t>(signal & 0xFF);
}

void read_report_line(const std::string& line, int frames_seen, Report* report) {
    if (line.rfind("pass ", 0) == 0) {
        int done = 0, total = 0;
        if (std::sscanf(line.c_str() + 5, "%d %d", &done, &total) == 2 && done >= 0 && total >= done) {
            report->passes_done = done;
            report->passes_total = total;
        }
    } else if (line == "drawing") {
        report->drawing = true;
    } else if (line.rfind("frame ", 0) == 0) {
        // The first frame also builds the driver's own programs: not judged.
        const double ms = std::atof(line.c_str() + 6);
        if (frames_seen > 0 && (report->frame_ms <= 0 || ms < report->frame_ms)) report->frame_ms = ms;
    } else if (line.rfind("error ", 0) == 0) {
        report->error = line.substr(6);
    }
}

Verdict verdict(uint32_t code, bool unoptimized, bool compiler_hooked, const std::string& path, Verdict* fallback,
                const Report& report) {
    if (code == kExitOk) return {unoptimized ? GB_PROBE_OK_UNOPTIMIZED : GB_PROBE_OK, false, ""};
    if (code == kExitDrewNothing)
        return {GB_PROBE_FAILED, false,
                path + " cannot be drawn on this renderer (GL rejected one of its passes in a test run), so it was not loaded"};
    if (code == kExitLoadFailed)
        return {GB_PROBE_FAILED, false,
                path + " failed its test run (" + (report.error.empty() ? "it did not load" : report.error) +
                    "), so it was not loaded"};
    const std::string again = ", so it was not loaded this time; it is tested again next time";
    // Only a measured frame after the first is a verdict: a cut-off says
    // only that the machine was busy or the frame long, not which.
    if (code == kExitTooSlow && report.frame_ms > kSlowFrameSeconds * 1000.0)
        return {GB_PROBE_SLOW, false,
                path + " took " + seconds_text(report.frame_ms) + " a frame in a test run, so it was turned off"};
    if (code == kExitTooSlow)
        return {GB_PROBE_NOT_TESTED, false,
                path + (report.stalled ? ": a frame of the test run did not end within " +
                                             seconds_text(kFrameStallSeconds * 1000.0)
                                       : std::string(": the test run measured no frame")) +
                    again};
    // A compile that the limit cuts off would be cut off at every start:
    // failed, until the player picks the preset again.
    if (code == kCodeTimeout)
        return {GB_PROBE_FAILED, false,
                path + " did not finish compiling within five minutes in a test run, so it was not loaded"};
    // The OOM killer or a user's kill: the preset is not to blame.
    if ((code & 0xFFFFFF00u) == kCodeEndedBySignal)
        return {GB_PROBE_NOT_TESTED, false,
                path + ": the test run was ended from outside (signal " + std::to_string(code & 0xFFu) + ")" + again};
    if (code == kCodeStackOverflow) {
        if (unoptimized)
            return {GB_PROBE_FAILED, false,
                    crash_text(path, code, ", a stack overflow in the shader compiler even with its optimizer off")};
        const Verdict failed{GB_PROBE_FAILED, false, crash_text(path, code, ", a stack overflow in the shader compiler")};
        if (!compiler_hooked) return failed;
        if (fallback) *fallback = failed;
        return {GB_PROBE_RUNNING, true, ""};
    }
    if (code >= 0xC0000000u) return {GB_PROBE_FAILED, false, crash_text(path, code, "")};
    return {GB_PROBE_NONE, false, ""};
}

std::vector<std::string> child_environment(char** parent, const std::string& path, bool unoptimized, int width,
                                           int height) {
    std::vector<std::string> out;
    for (char** e = parent; e && *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        bool probe_name = false;
        for (const char* n : kProbeNames) probe_name = probe_name || equal_ci(name, n);
        if (!probe_name) out.push_back(entry);
    }
    out.push_back("KESTRUN_SHADER_PROBE=" + path);
    out.push_back("KESTRUN_NO_LAUNCHER=1");
    out.push_back("KESTRUN_HIDDEN_WINDOW=1");
    out.push_back("SDL_AUDIODRIVER=dummy");
    if (unoptimized) out.push_back("KESTRUN_SHADER_PROBE_UNOPTIMIZED=1");
    out.push_back("KESTRUN_SHADER_PROGRESS_FD=" + std::to_string(probe_process::kReportFd));
    if (width > 0 && height > 0)
        out.push_back("KESTRUN_SHADER_PROBE_SIZE=" + std::to_string(width) + "x" + std::to_string(height));
    return out;
}

bool start_child(const std::string& path, bool unoptimized) {
    const std::string self = host_executable_path();
    if (self.empty()) return false;
    // The child draws at the window's size, so its frame times are the window's.
    int width = 0, height = 0;
    if (SDL_Window* window = SDL_GL_GetCurrentWindow()) SDL_GL_GetDrawableSize(window, &width, &height);
    width = std::clamp(width, 0, 4096);
    height = std::clamp(height, 0, 4096);
    int report = -1;
    const pid_t pid = host_spawn(self, child_environment(environ, path, unoptimized, width, height),
                                 probe_process::kReportFd, &report);
    if (pid <= 0) return false;
    close_report();
    g_probe_process = pid;
    g_probe_path = path;
    g_child_started = probe_process::counter();
    g_child_unoptimized = unoptimized;
    g_report_fd = report;
    g_report = Report{};
    g_frames_seen = 0;
    g_frame_started = 0;
    return true;
}

void set_time_limit_seconds(double seconds) { g_time_limit_seconds = seconds > 0 ? seconds : kTimeoutSeconds; }

namespace {

uint64_t clock_ns(clockid_t id) {
    timespec t{};
    if (::clock_gettime(id, &t) != 0) return 0;
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// The processor time the kernel counts for one thread of this process, in
// nanoseconds (the first field of its schedstat); false when unreadable.
bool thread_cpu_ns(long tid, uint64_t* ns) {
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/self/task/%ld/schedstat", tid);
    FILE* f = std::fopen(path, "r");
    if (!f) return false;
    unsigned long long v = 0;
    const bool ok = std::fscanf(f, "%llu", &v) == 1;
    std::fclose(f);
    *ns = v;
    return ok;
}

}  // namespace

FrameClock frame_clock_now(void) {
    FrameClock c;
    c.wall_ns = clock_ns(CLOCK_MONOTONIC);
    c.cpu_ns = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
    c.self = static_cast<long>(::syscall(SYS_gettid));
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(dir)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            const long tid = std::atol(e->d_name);
            uint64_t ns = 0;
            if (thread_cpu_ns(tid, &ns)) c.threads.emplace_back(tid, ns);
        }
        ::closedir(dir);
    }
    return c;
}

double frame_cost_ms(const FrameClock& start, const FrameClock& end) {
    auto since = [](uint64_t a, uint64_t b) { return b > a ? b - a : 0; };
    const uint64_t wall = since(start.wall_ns, end.wall_ns);
    uint64_t cost = since(start.cpu_ns, end.cpu_ns);
    bool self_seen = false;
    uint64_t own = 0, busiest_other = 0;
    for (const auto& [tid, ns] : end.threads) {
        uint64_t before = 0;  // a thread started within the frame spent all it has in it
        for (const auto& [t0, ns0] : start.threads)
            if (t0 == tid) before = ns0;
        const uint64_t spent = since(before, ns);
        if (tid == end.self) {
            self_seen = true;
            own = spent;
        } else {
            busiest_other = std::max(busiest_other, spent);
        }
    }
    if (self_seen && start.self == end.self) cost = std::min(cost, own + busiest_other);
    return static_cast<double>(std::min(wall, cost)) / 1e6;
}

uint32_t run_test_frames(const char* path, bool (*draw)(void* user), bool (*clean)(void* user), void* user,
                         void (*tell)(const std::string& line, void* user), void* tell_user) {
    int passed = 0;
    double fastest_judged = -1.0;
    for (int i = 0; i < 3; ++i) {
        const FrameClock start = frame_clock_now();
        if (draw(user)) ++passed;
        const double ms = frame_cost_ms(start, frame_clock_now());
        char line[48];
        std::snprintf(line, sizeof(line), "frame %.1f", ms);
        tell(line, tell_user);
        if (i > 0) fastest_judged = fastest_judged < 0 ? ms : std::min(fastest_judged, ms);
    }
    const bool ok = passed == 3 && clean(user);
    const bool slow = ok && fastest_judged > kSlowFrameSeconds * 1000.0;
    std::fprintf(stderr, "[SHADER] probe %s: %s\n", !ok ? "drew nothing" : slow ? "too slow" : "ok", path);
    std::fflush(stderr);
    if (!ok) return kExitDrewNothing;
    return slow ? kExitTooSlow : kExitOk;
}

pid_t running_child(void) { return g_probe_process; }
int frames_seen(void) { return g_frames_seen; }

}  // namespace lrs_probe

extern "C" {

void gb_lrs_hook_shader_compiler(void) {}

int gb_lrs_probe_start(const char* path) {
    using namespace lrs_probe;
    gb_lrs_probe_cancel();
    // Every exit path that runs exit handlers ends and reaps a running test
    // run; the others (a quick exit, a crash) leave it to the child's
    // parent-death signal.
    static const bool cancel_at_exit = std::atexit(gb_lrs_probe_cancel) == 0;
    (void)cancel_at_exit;
    if (!path || !path[0]) return GB_PROBE_NONE;
    if (!start_child(path, false)) return GB_PROBE_NONE;
    g_probe_started = g_child_started;
    return GB_PROBE_RUNNING;
}

int gb_lrs_probe_poll(void) {
    using namespace lrs_probe;
    if (g_probe_process <= 0) return GB_PROBE_NONE;
    drain_report();
    int status = 0;
    uint32_t code = 0;
    if (host_child_ended(g_probe_process, &status)) {
        code = code_from_status(status);
    } else if (g_frames_seen > 0 && seconds_since(g_frame_started) >= kFrameStallSeconds) {
        // The first frame holds the driver's own compile, which the
        // five-minute limit bounds; a later frame this long ends the run.
        host_kill_and_reap(g_probe_process, 5000);
        code = kExitTooSlow;
        g_report.stalled = true;
    } else {
        if (seconds_since(g_child_started) < g_time_limit_seconds) return GB_PROBE_RUNNING;
        host_kill_and_reap(g_probe_process, 5000);
        code = kCodeTimeout;
    }
    drain_report();
    close_report();
    const std::string path = g_probe_path;
    const bool unoptimized = g_child_unoptimized;
    const Report report = g_report;
    g_probe_process = -1;
    g_probe_path.clear();
    std::fprintf(stderr, "[SHADER] probe of %s%s: exit 0x%08lX\n", path.c_str(),
                 unoptimized ? " (HLSL optimizer off)" : "", static_cast<unsigned long>(code));
    Verdict fallback{};
    Verdict v = verdict(code, unoptimized, lrs_state().probe.d3d_compile != nullptr, path, &fallback, report);
    if (v.rerun_unoptimized) {
        if (start_child(path, true)) return GB_PROBE_RUNNING;
        v = fallback;
    }
    if (!v.error.empty()) {
        // The window shows the reason; the log keeps it too.
        std::fprintf(stderr, "[SHADER] %s\n", v.error.c_str());
        gb_lrs_set_error(v.error.c_str());
    }
    return v.result;
}

void gb_lrs_probe_cancel(void) {
    using namespace lrs_probe;
    if (g_probe_process <= 0) return;
    host_kill_and_reap(g_probe_process, 5000);
    close_report();
    g_probe_process = -1;
    g_probe_path.clear();
}

int gb_lrs_probe_progress(int* total) {
    using namespace lrs_probe;
    if (g_probe_process <= 0) {
        if (total) *total = 0;
        return 0;
    }
    drain_report();
    if (total) *total = g_report.passes_total;
    return g_report.passes_done;
}

double gb_lrs_probe_seconds(void) {
    using namespace lrs_probe;
    return g_probe_process > 0 ? seconds_since(g_probe_started) : 0.0;
}

int gb_lrs_probe_child(const char* path) {
    using namespace lrs_probe;
    prepare_child_process();
    const bool unoptimized = std::getenv("KESTRUN_SHADER_PROBE_UNOPTIMIZED") != nullptr;
    const char* fd_text = std::getenv("KESTRUN_SHADER_PROGRESS_FD");
    const int report = fd_text && fd_text[0] ? std::atoi(fd_text) : -1;
    auto tell = [report](const std::string& line) {
        if (report < 0) return;
        std::string text = line;
        for (char& c : text)
            if (c == '\n' || c == '\r') c = ' ';
        text += '\n';
        // Best effort: a parent that stopped reading has its own verdict.
        if (::write(report, text.data(), text.size()) < 0) return;
    };
    // The disk cache stays on: the passes compiled here are the ones the
    // game then reads, so a preset is compiled once.
    if (!gb_lrs_init()) return static_cast<int>(kExitNoLibrary);
    if (!gb_lrs_load(path, unoptimized)) {
        tell(std::string("error ") + gb_lrs_error());
        std::fprintf(stderr, "[SHADER] probe %s: %s\n", "load error", gb_lrs_error());
        std::fflush(stderr);
        return static_cast<int>(kExitLoadFailed);
    }
    int out_w = 640, out_h = 576;
    if (const char* size = std::getenv("KESTRUN_SHADER_PROBE_SIZE")) {
        int w = 0, h = 0;
        if (std::sscanf(size, "%dx%d", &w, &h) == 2 && w >= 1 && h >= 1 && w <= 4096 && h <= 4096) {
            out_w = w;
            out_h = h;
        }
    }
    tell("drawing");
    std::vector<unsigned char> grey(160 * 144 * 4, 0x80);
    struct Frame {
        GLuint texture;
        int out_w, out_h;
    } frame{0, out_w, out_h};
    glGenTextures(1, &frame.texture);
    glBindTexture(GL_TEXTURE_2D, frame.texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 160, 144, 0, GL_RGBA, GL_UNSIGNED_BYTE, grey.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    auto draw = [](void* user) {
        const Frame* f = static_cast<const Frame*>(user);
        const bool drew = gb_lrs_active() && f->texture && gb_lrs_render(f->texture, 160, 144, f->out_w, f->out_h) != 0;
        glFinish();
        return drew;
    };
    auto clean = [](void*) { return lrs::gl_error_frames() == 0; };
    auto told = [](const std::string& line, void* user) { (*static_cast<decltype(tell)*>(user))(line); };
    const uint32_t code = run_test_frames(path, draw, clean, &frame, told, &tell);
    glDeleteTextures(1, &frame.texture);
    return static_cast<int>(code);
}

}  // extern "C"

// ---- Probe cache ----

namespace {

const struct {
    int result;
    const char* word;
} k_slang_probe_names[] = {
    {GB_PROBE_OK, "ok"}, {GB_PROBE_OK_UNOPTIMIZED, "ok-unoptimized"}, {GB_PROBE_FAILED, "failed"}, {GB_PROBE_SLOW, "slow"}};

std::string cache_path(void) {
    char buffer[1152];
    return gb_host_state_path("librashader_probe.txt", buffer, sizeof(buffer));
}

// A key runs to its line's end, so one holding a line break cannot be kept.
bool storable_key(const std::string& key) { return key.find_first_of("\r\n") == std::string::npos; }

}  // namespace

std::string slang_probe_key(const std::string& path) {
    std::string prefix = slang_shader_dir();
    for (char& c : prefix)
        if (c == '\\') c = '/';
    prefix += "/";
    if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    // The shader folder spelt another way (KESTRUN_SHADER_DIR with a final
    // separator, a relative name or a link to it): a file in it keeps the
    // key it has under the folder's own name, so its verdict still holds.
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path folder = fs::weakly_canonical(fs::u8path(slang_shader_dir()), ec);
    if (ec || folder.empty()) return path;
    const fs::path file = fs::u8path(path);
    if (!file.has_filename()) return path;
    const fs::path place = fs::weakly_canonical(file.has_parent_path() ? file.parent_path() : fs::path("."), ec);
    if (ec) return path;
    const fs::path rest = (place / file.filename()).lexically_relative(folder);
    if (rest.empty() || *rest.begin() == ".." || *rest.begin() == ".") return path;
    return rest.generic_string();
}

void slang_probe_cache_load(void) {
    auto& probe = lrs_state().probe;
    if (probe.slang_probe_cache_loaded) return;
    probe.slang_probe_cache_loaded = true;
    std::ifstream in(cache_path());
    std::string word;
    long long stamp = 0;
    while (in >> word >> stamp) {
        in >> std::ws;
        std::string key;
        if (!std::getline(in, key)) break;
        if (!key.empty() && key.back() == '\r') key.pop_back();
        for (const auto& row : k_slang_probe_names)
            if (word == row.word) probe.slang_probe_cache[key] = {static_cast<int64_t>(stamp), row.result};
    }
}

void slang_probe_cache_save(void) {
    std::string text;
    for (const auto& [key, probe] : lrs_state().probe.slang_probe_cache) {
        if (!storable_key(key)) continue;
        for (const auto& row : k_slang_probe_names)
            if (probe.result == row.result)
                text += std::string(row.word) + " " + std::to_string(static_cast<long long>(probe.stamp)) + " " + key + "\n";
    }
    // A failed write leaves the old file as it was.
    HostFileWriter out(cache_path().c_str());
    if (out.write(text)) out.commit();
}
