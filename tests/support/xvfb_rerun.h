// Window tests run the test program again under xvfb-run: a private X
// server, GL ES through EGL on Mesa, dummy audio, a fresh state folder and
// no launcher. The first run is the parent; the second, marked by
// KESTRUN_XVFB_CHILD, runs the test's body.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace kestrun_test {

constexpr char kXvfbChildFlag[] = "KESTRUN_XVFB_CHILD";

inline bool in_xvfb_child(void) { return std::getenv(kXvfbChildFlag) != nullptr; }

inline std::string find_in_path(const char* name) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// xvfb-run -a takes the first free display number from where it starts;
// window tests that ctest starts together would race for the same number,
// so each program starts its search from one of its own, four apart from
// the next process's: programs started one after another have neighbouring
// process ids, and a search that steps past a taken number must not land on
// the number a neighbour is taking at that moment (its child would then
// draw on the other test's server).
inline std::string xvfb_first_display() {
    return "--server-num=" + std::to_string(100 + (::getpid() % 16000) * 4);
}

struct XvfbRun {
    bool skipped = false;  // xvfb-run is not installed
    int code = -1;         // the child's exit status, -1 when it did not start or end normally
};

// Runs `program` (this program when empty) with --gtest_filter=`filter`
// under xvfb-run, its X server's screen `screen` (width x height x depth).
// The child gets this environment less DISPLAY and every variable starting
// with `drop_prefix`, then `child_flag`=1, GL ES through EGL, dummy audio
// and the `NAME=value` words in `env`, in that order.
inline XvfbRun spawn_under_xvfb(const std::string& filter, const char* child_flag, const char* drop_prefix,
                                const std::vector<std::string>& env, const std::string& program = {},
                                const std::string& screen = "1920x1200x24") {
    XvfbRun run;
    const std::string xvfb = find_in_path("xvfb-run");
    if (xvfb.empty()) {
        run.skipped = true;
        return run;
    }
    char self[4096] = {0};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return run;
    const std::string target = program.empty() ? std::string(self) : program;
    // -noreset: by default the server starts over whenever its last client
    // leaves, and a connection opened while it does so is refused; a test
    // that closes its window and its input connection before opening the
    // next ones would then find no display.
    std::vector<std::string> words{xvfb,   "-a", xvfb_first_display(), "-s", "-screen 0 " + screen + " -noreset",
                                   target, "--gtest_filter=" + filter};
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind(drop_prefix, 0) == 0) continue;
        env_words.push_back(entry);
    }
    env_words.push_back(std::string(child_flag) + "=1");
    env_words.push_back("SDL_VIDEO_X11_FORCE_EGL=1");
    env_words.push_back("SDL_AUDIODRIVER=dummy");
    for (const std::string& e : env) env_words.push_back(e);
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, xvfb.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return run;
    int status = 0;
    if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    return run;
}

// Runs this program's test `filter` under xvfb-run with KESTRUN_STATE_DIR =
// `state_dir`, no launcher and the extra `NAME=value` words in `env`; no
// other KESTRUN_ setting of this environment reaches it. `program` names
// another copy of the test program to run instead; `screen` is the X
// server's screen as width x height x depth.
inline XvfbRun rerun_under_xvfb(const std::string& filter, const std::string& state_dir,
                                const std::vector<std::string>& env = {}, const std::string& program = {},
                                const std::string& screen = "1920x1200x24") {
    std::vector<std::string> child_env{"KESTRUN_STATE_DIR=" + state_dir, "KESTRUN_NO_LAUNCHER=1"};
    child_env.insert(child_env.end(), env.begin(), env.end());
    return spawn_under_xvfb(filter, kXvfbChildFlag, "KESTRUN_", child_env, program, screen);
}

}  // namespace kestrun_test
