// Every way the program ends, short of kill -9, writes the battery RAM
// first: build/kestrun playing the demo cartridge in a state folder of its
// own, a byte the player's run put in the cartridge RAM (through the debug
// server, so no periodic write takes it), then the ending, and the .sav
// file's bytes read back afterwards.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/diagnostics/debug_client.h"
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

// Ends within `seconds`, or is killed; true when it ended by itself.
bool ended_within(pid_t pid, int seconds, int* status) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    pid_t done = 0;
    while ((done = ::waitpid(pid, status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == pid) return true;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, status, 0);
    return false;
}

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
    int signal;         // sent to the program; 0: none
    bool stack_to_ram;  // every return address on the stack sent into work RAM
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

}  // namespace

TEST(BatteryEndings, headless_endings_write_the_battery_ram_first) {
    std::vector<Ending> endings(std::begin(kSignals), std::end(kSignals));
    endings.push_back({"code this build cannot run", 0, true});
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        kestrun_test::TempFolder dir("kestrun-endings");
        ASSERT_FALSE(dir.dir.empty());
        end_a_played_game(e, false, dir.dir);
    }
}

// The benchmark's own end at its last picture dump, well before the first
// periodic write: this run's power-on is in the file.
TEST(BatteryEndings, the_benchmark_ending_at_its_last_cycle_dump_writes_the_battery_ram) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"--dump-cycle-frames", {"--benchmark", "--dump-cycle-frames", "60"}},
        {"--limit-frames", {"--benchmark", "--limit-frames", "60"}},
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
    for (const Ending& e : kSignals) {
        SCOPED_TRACE(e.name);
        const std::string dir = std::string(state) + "/" + std::to_string(e.signal);
        ASSERT_TRUE(std::filesystem::create_directory(dir));
        end_a_played_game(e, true, dir);
    }
}
}  // namespace

TEST(BatteryEndings, signals_that_ask_the_windowed_game_to_end_write_the_battery_ram_first) {
    kestrun_test::run_windowed(signals_in_the_window);
}
