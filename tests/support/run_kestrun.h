// Starts build/kestrun as a user would, for tests that judge the program
// from outside: an argument vector (no shell), this environment without any
// display or KESTRUN_ setting, its own state folder, the launcher skipped,
// and its log written to a file the test reads back.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace kestrun_test {

// Ends within `seconds`, or is killed; true when it ended by itself.
inline bool ended_within(pid_t pid, int seconds, int* status) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pid_t done = 0;
    while ((done = ::waitpid(pid, status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == pid) return true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, status, 0);
    return false;
}

// The program started and left running, for tests that talk to it or signal
// it while it plays: its log in `log`, its debug server on `port` (0: none),
// in the folder `cwd` when one is given; headless unless `windowed`, and
// always without sound; `extra_env` entries ("NAME=value") are added. The
// process id, or -1.
inline pid_t spawn_kestrun(const std::string& state, const std::string& log, std::vector<std::string> args, int port,
                           bool windowed, const std::string& cwd = "", const std::vector<std::string>& extra_env = {}) {
    const std::string exe = std::string(KESTRUN_BINARY_DIR) + "/kestrun";
    std::vector<std::string> words{exe, "--log-file", log};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("KESTRUN_", 0) == 0) continue;
        if (!windowed && (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)) continue;
        env.push_back(entry);
    }
    env.push_back("KESTRUN_STATE_DIR=" + state);
    env.push_back("KESTRUN_NO_LAUNCHER=1");
    if (port) env.push_back("KESTRUN_DEBUG_PORT=" + std::to_string(port));
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

struct RunResult {
    int code = -1;  // exit status, -1 when the program did not start or end normally
    std::string log;
};

// A run still going after `timeout_seconds` (0: no limit) is killed and
// reported with code -1. Without the log option the program's standard
// output and error go to the same file instead. `extra_env` entries
// ("NAME=value") are added to the environment; a non-empty `cwd` is the
// folder the program starts in.
inline RunResult run_kestrun(const std::vector<std::string>& args, const std::string& state_dir,
                             bool with_log = true, int timeout_seconds = 0,
                             const std::vector<std::string>& extra_env = {}, const std::string& cwd = "") {
    const std::string exe = std::string(KESTRUN_BINARY_DIR) + "/kestrun";
    const std::string log = state_dir + "/run.log";
    std::vector<std::string> words{exe};
    words.insert(words.end(), args.begin(), args.end());
    if (with_log) {
        words.push_back("--log-file");
        words.push_back(log);
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // No display, so no window or dialog can appear.
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("SDL_VIDEODRIVER=", 0) == 0 || entry.rfind("KESTRUN_", 0) == 0)
            continue;
        env_words.push_back(entry);
    }
    env_words.push_back("KESTRUN_STATE_DIR=" + state_dir);
    env_words.push_back("KESTRUN_NO_LAUNCHER=1");
    env_words.insert(env_words.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);

    RunResult run;
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!with_log) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    const int spawned = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return run;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    pid_t done = 0;
    while (timeout_seconds > 0 && (done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (timeout_seconds > 0 && done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        status = -1;
    } else if (timeout_seconds == 0) {
        done = ::waitpid(pid, &status, 0);
    }
    if (status != -1 && done == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    std::ifstream in(log);
    std::stringstream ss;
    ss << in.rdbuf();
    run.log = ss.str();
    return run;
}

}  // namespace kestrun_test
