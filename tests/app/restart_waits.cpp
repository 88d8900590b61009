// A restart never freezes the game, in the real program in a window:
// build/kestrun on the demo cartridge, a byte the player's run put in its
// cartridge RAM, then a restart while the LCD is off (as games switch it off
// between rooms) from the debug server or from the runtime menu with "Pause
// in menu" off, or a restart in the first frames. The game keeps answering,
// and SIGTERM ends it with status 0 and the battery RAM written.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/diagnostics/debug_client.h"
#include "tests/support/debug_hold.h"
#include "tests/support/run_kestrun.h"
#include "tests/support/xvfb_child.h"

namespace {

constexpr size_t kBatterySize = 8192;
constexpr size_t kPlayed = 0x10;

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

std::string ask(int port, const std::string& request) { return kestrun_test::debug_ask(port, request); }
bool ok(const std::string& answer) { return answer.find("\"ok\":true") != std::string::npos; }

std::string ask_by(int port, const std::string& request, std::chrono::steady_clock::time_point until) {
    return kestrun_test::debug_ask_by(port, request, until);
}

// The frame the game is at, or -1 when it does not answer by `until`.
long frame_now(int port, std::chrono::steady_clock::time_point until) {
    const std::string answer = ask_by(port, R"({"cmd":"frame","id":7})", until);
    const size_t at = answer.find("\"frame\":");
    return at == std::string::npos ? -1 : std::strtol(answer.c_str() + at + 8, nullptr, 10);
}

// A key as the player presses it, through the front-end's own event path.
void key(int port, const char* name) {
    EXPECT_TRUE(ok(ask(port, std::string(R"({"cmd":"ui_event","id":5,"key":")") + name + "\"}")));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

struct Road {
    const char* name;
    bool lcd_off;
    void (*restart)(int port);
};

void restart_from_the_debug_server(int port) { EXPECT_TRUE(ok(ask(port, R"({"cmd":"restart","id":4})"))); }

// Escape, then System (the fourth section), the third item from its end
// ("Restart game"), pressed twice.
void restart_from_the_menu(int port) {
    EXPECT_TRUE(ok(ask(port, R"({"cmd":"menu","id":3,"pause_in_menu":0})")));
    key(port, "Escape");
    for (int i = 0; i < 3; ++i) key(port, "Down");
    key(port, "Return");
    for (int i = 0; i < 3; ++i) key(port, "Up");
    key(port, "Return");
    key(port, "Return");
}

void restart_and_end(const Road& road, const std::string& dir) {
    std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    const int port = dbgtest::free_port();
    ASSERT_GT(port, 0);
    const std::string log = dir + "/run.log";
    const pid_t pid = kestrun_test::spawn_kestrun(dir, log, {}, port, true, dir);
    ASSERT_GT(pid, 0);
    struct Reap {
        pid_t pid;
        bool done = false;
        ~Reap() {
            if (!done) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reap{pid};
    if (road.lcd_off) {
        ASSERT_TRUE(ok(ask(port, R"({"cmd":"poke","id":1,"addr":"A010","hex":"5A","ram_bank":0})"))) << read_text(log);
        // LCDC bit 7 clear: the demo then waits for a VBlank that never comes.
        ASSERT_TRUE(ok(ask(port, R"({"cmd":"write_ram","id":2,"addr":"FF40","hex":"13"})"))) << read_text(log);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    road.restart(port);
    if (!road.lcd_off) {
        ASSERT_TRUE(ok(ask(port, R"({"cmd":"poke","id":1,"addr":"A010","hex":"5A","ram_bank":0})"))) << read_text(log);
    }
    // Still running: the frame count moves on and the server answers
    // (within a time generous for a loaded machine).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    long first = -1, later = -1;
    while (std::chrono::steady_clock::now() < until && (first < 0 || later <= first)) {
        if (first < 0) first = frame_now(port, until);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        later = frame_now(port, until);
    }
    EXPECT_GE(first, 0) << "the debug server stopped answering\n" << read_text(log);
    EXPECT_GT(later, first) << "the game froze after the restart\n" << read_text(log);
    EXPECT_NE(read_text(log).find("[SDL] Restarted the game"), std::string::npos) << read_text(log);

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    // Generous for a loaded machine; the freeze this guards against is
    // seventeen minutes long.
    const bool ended = kestrun_test::ended_within(pid, 20, &status);
    reap.done = true;
    const std::string text = read_text(log);
    ASSERT_TRUE(ended) << "SIGTERM did not end the program\n" << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;
    EXPECT_NE(text.find("[GBRT] Saved battery RAM for 'vellora'"), std::string::npos) << text;
    const std::vector<uint8_t> ram = read_bytes(dir + "/vellora.sav");
    ASSERT_EQ(ram.size(), kBatterySize) << text;
    EXPECT_EQ(ram[kPlayed], 0x5A) << "what was played before the end was not written";
}

void restarts_in_the_window(const char* state) {
    const Road roads[] = {
        {"LCD off, restart from the debug server", true, restart_from_the_debug_server},
        {"LCD off, Restart game from the menu, Pause in menu off", true, restart_from_the_menu},
        {"a restart in the first frames", false, restart_from_the_debug_server},
    };
    int n = 0;
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        const std::string dir = std::string(state) + "/road" + std::to_string(n++);
        ASSERT_TRUE(std::filesystem::create_directory(dir));
        restart_and_end(road, dir);
    }
}

}  // namespace

TEST(RestartWaits, a_restart_never_freezes_the_game_and_sigterm_still_ends_it_with_the_battery_saved) {
    kestrun_test::run_windowed(restarts_in_the_window);
}
