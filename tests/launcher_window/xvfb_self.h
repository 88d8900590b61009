// Runs one test of this program again under a virtual X server, with a GL ES
// context through EGL, and reports the child's result. Skips where xvfb-run
// is missing.
#pragma once

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace lkwin {

constexpr char kChildFlag[] = "KESTRUN_LAUNCHER_WINDOW_CHILD";

inline bool in_child() { return std::getenv(kChildFlag) != nullptr; }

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

// Each program starts xvfb-run's search for a free display from a number of
// its own, so window tests started together do not race for one.
// Runs `filter` in a child under xvfb-run with `extra_env` ("NAME=value")
// added; returns false (and skips) when xvfb-run is not installed.
inline void run_under_xvfb(const std::string& filter, const std::vector<std::string>& extra_env = {}) {
    const std::string xvfb = find_in_path("xvfb-run");
    if (xvfb.empty()) GTEST_SKIP() << "xvfb-run is not installed";
    char self[4096] = {0};
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    ASSERT_GT(n, 0);
    std::vector<std::string> words{xvfb, "-a", "--server-num=" + std::to_string(100 + ::getpid() % 20000), "-s", "-screen 0 1920x1200x24", self, "--gtest_filter=" + filter};
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("LNG_", 0) == 0) continue;
        env_words.push_back(entry);
    }
    env_words.push_back(std::string(kChildFlag) + "=1");
    env_words.push_back("SDL_VIDEO_X11_FORCE_EGL=1");
    env_words.push_back("SDL_AUDIODRIVER=dummy");
    env_words.push_back("KESTRUN_NO_NATIVE_DIALOGS=1");
    for (const std::string& e : extra_env) env_words.push_back(e);
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, xvfb.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the windowed run failed; see its output above";
}

// A fresh temporary folder.
inline std::string temp_dir() {
    char pattern[] = "/tmp/kestrun-lk-XXXXXX";
    const char* d = ::mkdtemp(pattern);
    return d ? std::string(d) : std::string();
}

}  // namespace lkwin
