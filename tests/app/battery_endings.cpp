// Every way the program ends, short of kill -9, writes the battery RAM
// first: build/kestrun playing the demo cartridge in a state folder of its
// own, a byte the player's run put in the cartridge RAM (through the debug
// server, so no periodic write takes it), then the ending, and the .sav
// file's bytes read back afterwards. And a state file the game cannot run
// never ends it, even with its account at the process limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/diagnostics/debug_client.h"
#include "tests/support/debug_hold.h"
#include "tests/support/run_kestrun.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_child.h"

extern char** environ;

namespace {

// The demo's battery RAM: "KSTR", the power-on count (16 bits), the player's
// place and the colour scheme.
constexpr size_t kBatterySize = 8192;
constexpr size_t kRuns = 4;
constexpr uint16_t kSeededRuns = 0x0041;
// A byte the demo never touches, put there during the run.
constexpr size_t kPlayed = 0x10;
constexpr uint8_t kPlayedValue = 0x5A;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void seed_battery(const std::string& dir) {
    std::vector<uint8_t> ram(kBatterySize, 0);
    std::memcpy(ram.data(), "KSTR", 4);
    ram[kRuns] = uint8_t(kSeededRuns);
    ram[kRuns + 1] = uint8_t(kSeededRuns >> 8);
    ram[6] = 72;
    ram[7] = 64;
    std::ofstream(dir + "/vellora.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(ram.data()), std::streamsize(ram.size()));
    std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
}

// The program in `dir` (also its working folder, for the pictures it
// dumps), its debug server on `port`; without a display unless `windowed`.
pid_t spawn_game(const std::string& dir, std::vector<std::string> args, int port, bool windowed) {
    const std::string exe = std::string(KESTRUN_BINARY_DIR) + "/kestrun";
    std::vector<std::string> words{exe, "--log-file", dir + "/run.log"};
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
    env.push_back("KESTRUN_STATE_DIR=" + dir);
    env.push_back("KESTRUN_NO_LAUNCHER=1");
    env.push_back("KESTRUN_DEBUG_PORT=" + std::to_string(port));
    env.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed ? -1 : pid;
}

// One request to the running program's debug server, connecting until it
// listens (at most 30 s); its answer line, or empty.
std::string ask(int port, const std::string& request) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int fd = -1;
    while (std::chrono::steady_clock::now() < until) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(uint16_t(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) break;
        ::close(fd);
        fd = -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (fd < 0) return "";
    const std::string line = request + "\n";
    std::string answer;
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
        while (answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            answer.append(chunk, size_t(n));
        }
    }
    ::close(fd);
    return answer;
}

using kestrun_test::ended_within;

// The power-on counted and the byte put there during the run, the rest of
// the file as the run found it.
void expect_saved(const std::string& dir, bool with_played_byte) {
    const std::vector<uint8_t> ram = read_bytes(dir + "/vellora.sav");
    ASSERT_EQ(ram.size(), kBatterySize);
    EXPECT_EQ(std::string(ram.begin(), ram.begin() + 4), "KSTR");
    EXPECT_EQ(ram[kRuns] | ram[kRuns + 1] << 8, kSeededRuns + 1) << "this run's power-on was not written";
    if (with_played_byte) {
        EXPECT_EQ(ram[kPlayed], kPlayedValue) << "what was played before the end was not written";
    }
}

std::string poke(size_t offset, const std::string& hex) {
    char addr[8];
    std::snprintf(addr, sizeof addr, "%04zX", offset);
    return std::string("{\"cmd\":\"poke\",\"id\":1,\"addr\":\"") + addr + "\",\"hex\":\"" + hex + "\",\"ram_bank\":0}";
}

struct Ending {
    const char* name;
    int signal;            // sent to the program; 0: none
    bool stack_to_ram;     // every return address on the stack sent into work RAM
    bool in_menu = false;  // the game held by the open menu first
    bool paused = false;   // the game held by the debug server's pause first
};

// The program played, a byte put in its cartridge RAM, then ended as the
// case says: the .sav file holds that byte.
void end_a_played_game(const Ending& e, bool windowed, const std::string& dir) {
    seed_battery(dir);
    const int port = dbgtest::free_port();
    ASSERT_GT(port, 0);
    const pid_t pid = spawn_game(dir, windowed ? std::vector<std::string>{} : std::vector<std::string>{"--benchmark"},
                                 port, windowed);
    ASSERT_GT(pid, 0);
    const std::string log = dir + "/run.log";
    const std::string put = ask(port, poke(0xA000 + kPlayed, "5A"));
    if (put.find("\"ok\":true") == std::string::npos) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        FAIL() << "the debug server did not take the byte: " << put << "\n" << read_text(log);
    }
    if (e.in_menu) {
        EXPECT_NE(ask(port, R"({"cmd":"menu","id":2,"open":"main","pause_in_menu":1})").find("\"ok\":true"),
                  std::string::npos);
        std::string held;
        for (int i = 0; i < 100 && held.find("\"game_held\":true") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held = ask(port, R"({"cmd":"menu","id":3})");
        }
        EXPECT_NE(held.find("\"game_held\":true"), std::string::npos) << held;
    }
    // Held until the program ends, as a debugger at a breakpoint holds it.
    std::unique_ptr<kestrun_test::DebugHold> hold;
    if (e.paused) {
        hold = std::make_unique<kestrun_test::DebugHold>(port);
        EXPECT_TRUE(hold->held()) << "the debug server's pause did not hold the game";
    }
    if (e.signal) {
        ASSERT_EQ(::kill(pid, e.signal), 0);
    }
    if (e.stack_to_ram) {
        std::string to_c000;
        for (int i = 0; i < 128; ++i) to_c000 += "00C0";
        EXPECT_NE(ask(port, poke(0xCF00, to_c000)).find("\"ok\":true"), std::string::npos);
    }
    int status = 0;
    const bool done = ended_within(pid, 20, &status);
    const std::string text = read_text(log);
    ASSERT_TRUE(done) << "the program did not end within 20 s\n" << text;
    if (e.stack_to_ram) {
        // The abort and its line stay; the battery RAM is written before them.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
        EXPECT_NE(text.find("[NATIVE] Uncompiled writable-memory execution"), std::string::npos) << text;
    } else {
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
    }
    EXPECT_NE(text.find("[GBRT] Saved battery RAM for 'vellora'"), std::string::npos) << text;
    expect_saved(dir, true);
}

const Ending kSignals[] = {
    {"SIGHUP (the terminal closed)", SIGHUP, false},
    {"SIGQUIT", SIGQUIT, false},
    {"SIGTERM", SIGTERM, false},
    {"SIGINT", SIGINT, false},
};

// The same signals while the debug server holds the game paused.
const Ending kSignalsWhilePaused[] = {
    {"SIGHUP while the debugger holds the game", SIGHUP, false, false, true},
    {"SIGQUIT while the debugger holds the game", SIGQUIT, false, false, true},
    {"SIGTERM while the debugger holds the game", SIGTERM, false, false, true},
    {"SIGINT while the debugger holds the game", SIGINT, false, false, true},
};

}  // namespace

TEST(BatteryEndings, headless_endings_write_the_battery_ram_first) {
    std::vector<Ending> endings(std::begin(kSignals), std::end(kSignals));
    endings.insert(endings.end(), std::begin(kSignalsWhilePaused), std::end(kSignalsWhilePaused));
    endings.push_back({"code this build cannot run", 0, true});
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        kestrun_test::TempFolder dir("kestrun-endings");
        ASSERT_FALSE(dir.dir.empty());
        end_a_played_game(e, false, dir.dir);
    }
}

// Ends the program chooses before the first periodic write (its last
// picture dump, the frame or instruction limit): this run's power-on is in
// the file.
TEST(BatteryEndings, endings_the_program_chooses_write_the_battery_ram) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"--dump-cycle-frames", {"--benchmark", "--dump-cycle-frames", "60"}},
        {"--limit-frames", {"--benchmark", "--limit-frames", "60"}},
        {"--limit (instructions)", {"--benchmark", "--limit", "300000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kestrun_test::TempFolder dir("kestrun-endings");
        ASSERT_FALSE(dir.dir.empty());
        seed_battery(dir.dir);
        const pid_t pid = spawn_game(dir.dir, c.args, dbgtest::free_port(), false);
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_TRUE(ended_within(pid, 60, &status)) << read_text(dir.dir + "/run.log");
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        expect_saved(dir.dir, false);
    }
}

namespace {
void signals_in_the_window(const char* state) {
    std::vector<Ending> endings(std::begin(kSignals), std::end(kSignals));
    endings.push_back({"SIGHUP with the menu open", SIGHUP, false, true});
    endings.insert(endings.end(), std::begin(kSignalsWhilePaused), std::end(kSignalsWhilePaused));
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        const std::string dir = std::string(state) + "/" + std::to_string(e.signal) + (e.in_menu ? "-menu" : "") +
                                (e.paused ? "-paused" : "");
        ASSERT_TRUE(std::filesystem::create_directory(dir));
        end_a_played_game(e, true, dir);
    }
}
}  // namespace

TEST(BatteryEndings, signals_that_ask_the_windowed_game_to_end_write_the_battery_ram_first) {
    kestrun_test::run_windowed(signals_in_the_window);
}

namespace {

// An account of this test's own (no other process runs as it), so that its
// process count is what the test makes it.
constexpr uid_t kPlayer = 61871;
// The program's process limit: room for its own threads.
constexpr rlim_t kProcessLimit = 16;

// As `kPlayer`, with `limit` processes at most (0: no limit of its own).
void become_the_player(rlim_t limit) {
    if (limit) {
        const rlimit l{limit, limit};
        if (::setrlimit(RLIMIT_NPROC, &l) != 0) ::_exit(119);
    }
    if (::setgroups(0, nullptr) != 0 || ::setgid(kPlayer) != 0 || ::setuid(kPlayer) != 0) ::_exit(120);
}

// The program as that account, headless, its debug server on `port`.
pid_t spawn_game_as_the_player(const std::string& dir, int port) {
    const std::string exe = std::string(KESTRUN_BINARY_DIR) + "/kestrun";
    std::vector<std::string> words{exe, "--benchmark", "--log-file", dir + "/run.log"};
    std::vector<std::string> env{"KESTRUN_STATE_DIR=" + dir, "KESTRUN_NO_LAUNCHER=1",
                                 "KESTRUN_DEBUG_PORT=" + std::to_string(port), "SDL_AUDIODRIVER=dummy", "HOME=" + dir};
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        become_the_player(kProcessLimit);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(121);
    }
    return pid;
}

// One connection to the debug server, made as `uid` (the server takes its
// own account's connections only), for several requests in turn.
struct DebugConnection {
    int fd = -1;
    std::string pending;
    bool open(int port, uid_t uid) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (fd < 0 && std::chrono::steady_clock::now() < until) {
            if (::seteuid(uid) != 0) return false;
            fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in sa{};
            sa.sin_family = AF_INET;
            sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            sa.sin_port = htons(uint16_t(port));
            const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
            if (::seteuid(0) != 0) return false;
            if (!connected) {
                ::close(fd);
                fd = -1;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return fd >= 0;
    }
    ~DebugConnection() {
        if (fd >= 0) ::close(fd);
    }
    // The answers to `requests`, sent in one write so that the server takes
    // them between the same two slices of play.
    std::vector<std::string> ask(const std::vector<std::string>& requests) {
        std::string out;
        for (const std::string& r : requests) out += r + "\n";
        std::vector<std::string> answers;
        if (::send(fd, out.data(), out.size(), MSG_NOSIGNAL) != ssize_t(out.size())) return answers;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (answers.size() < requests.size() && std::chrono::steady_clock::now() < until) {
            const size_t end = pending.find('\n');
            if (end != std::string::npos) {
                answers.push_back(pending.substr(0, end));
                pending.erase(0, end + 1);
                continue;
            }
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            pending.append(chunk, size_t(n));
        }
        return answers;
    }
};

}  // namespace

// The program's account at its process limit (processes of its own run up
// to it), so the state trial's child cannot be made: a state whose next RET goes into work RAM is still
// refused ("load failed"), the game plays on, and a good state still loads.
TEST(StateTrial, a_state_the_game_cannot_run_is_refused_at_the_process_limit) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the game as an account of its own";
    kestrun_test::TempFolder dir("kestrun-trial");
    ASSERT_FALSE(dir.dir.empty());
    ASSERT_EQ(::chmod(dir.dir.c_str(), 0777), 0);
    std::ofstream(dir.dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    const int port = dbgtest::free_port();
    ASSERT_GT(port, 0);
    const pid_t pid = spawn_game_as_the_player(dir.dir, port);
    ASSERT_GT(pid, 0);
    struct Reap {
        pid_t pid;
        ~Reap() {
            if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reap{pid};
    const std::string log = dir.dir + "/run.log";
    DebugConnection server;
    ASSERT_TRUE(server.open(port, kPlayer)) << read_text(log);
    // The game's own state, and the same with every return address on its
    // stack sent to C000; then the game as it was.
    const std::string good = dir.dir + "/good.state", bad = dir.dir + "/ret-into-ram.state";
    std::string to_c000;
    for (int i = 0; i < 128; ++i) to_c000 += "00C0";
    const std::vector<std::string> made = server.ask({
        R"({"cmd":"save_state","id":1,"path":")" + good + "\"}",
        R"({"cmd":"poke","id":2,"addr":"CF00","hex":")" + to_c000 + "\"}",
        R"({"cmd":"save_state","id":3,"path":")" + bad + "\"}",
        R"({"cmd":"load_state","id":4,"path":")" + good + "\"}",
    });
    ASSERT_EQ(made.size(), 4u) << read_text(log);
    for (const std::string& answer : made) ASSERT_NE(answer.find("\"ok\":true"), std::string::npos) << answer;

    // The account's processes up to the program's limit: its next fork fails.
    struct Sleepers {
        std::vector<pid_t> pids;
        ~Sleepers() {
            for (pid_t p : pids) ::kill(p, SIGKILL);
            for (pid_t p : pids) ::waitpid(p, nullptr, 0);
        }
    } sleepers;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    for (rlim_t i = 0; i < kProcessLimit; ++i) {
        const pid_t p = ::fork();
        ASSERT_GE(p, 0);
        if (p == 0) {
            become_the_player(0);
            if (::write(ready[1], "+", 1) != 1) ::_exit(122);
            for (;;) ::pause();
        }
        sleepers.pids.push_back(p);
    }
    ::close(ready[1]);
    // Each counts once it runs as the account.
    char mark;
    for (rlim_t i = 0; i < kProcessLimit; ++i) ASSERT_EQ(::read(ready[0], &mark, 1), 1);
    ::close(ready[0]);
    const std::vector<std::string> loads = server.ask({
        R"({"cmd":"load_state","id":5,"path":")" + bad + "\"}",
        R"({"cmd":"frame","id":6})",
    });
    ASSERT_EQ(loads.size(), 2u) << read_text(log);
    EXPECT_NE(loads[0].find("\"error\":\"load failed\""), std::string::npos) << loads[0] << "\n" << read_text(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::string> later = server.ask({
        R"({"cmd":"frame","id":7})",
        R"({"cmd":"load_state","id":8,"path":")" + good + "\"}",
        R"({"cmd":"quit","id":9})",
    });
    ASSERT_EQ(later.size(), 3u) << read_text(log);
    EXPECT_NE(later[0], loads[1]) << "the game stopped";
    EXPECT_NE(later[1].find("\"ok\":true"), std::string::npos) << later[1];
    int status = 0;
    ASSERT_TRUE(ended_within(pid, 20, &status));
    reap.pid = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string text = read_text(log);
    EXPECT_NE(text.find("[GBRT] Savestate " + bad +
                        ": the trial in a process of its own told nothing (no process: Resource temporarily "
                        "unavailable)"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("[GBRT] Savestate refused: " + bad +
                        ": the state could not be run ([NATIVE] Uncompiled writable-memory execution"),
              std::string::npos)
        << text;
}
