// The player's battery file behind a link whose target is away, and the
// run files kept beside one that cannot be read, in the real program:
// build/kestrun (also under the sanitizers, against their program) on the
// demo cartridge in a state folder of its own. A name that is there but
// leads nowhere is never written through, even once its target appears;
// while the file stays unreadable every start plays on from the newest run
// file and saves there; once it reads again, that newer run file is named
// with its date at start and left as it is.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/diagnostics/debug_client.h"
#include "tests/support/battery_files.h"
#include "tests/support/debug_hold.h"
#include "tests/support/run_kestrun.h"
#include "tests/support/temp_folder.h"
#include "tests/support/xvfb_child.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The demo's battery RAM: "KSTR", the power-on count (16 bits), the rest.
constexpr size_t kBatterySize = 8192;
constexpr size_t kRuns = 4;
// A byte the demo never touches, put there during the run.
constexpr size_t kPlayed = 0x10;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The player's own save: power-on count `runs`, the rest a pattern.
std::vector<uint8_t> players_save(uint16_t runs) {
    std::vector<uint8_t> ram(kBatterySize);
    for (size_t i = 0; i < ram.size(); ++i) ram[i] = uint8_t(i * 7 + 3);
    std::memcpy(ram.data(), "KSTR", 4);
    ram[kRuns] = uint8_t(runs);
    ram[kRuns + 1] = uint8_t(runs >> 8);
    ram[kPlayed] = 0;
    return ram;
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// `text` matched as it is, in a regular expression.
std::string literal(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}
const std::string kDate = R"(\d{4}-\d\d-\d\d \d\d:\d\d)";

int power_ons(const std::vector<uint8_t>& ram) { return ram.size() < 6 ? -1 : ram[kRuns] | ram[kRuns + 1] << 8; }

// The runs' own files beside vellora.sav.
std::vector<std::string> run_files(const std::string& state) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(state))
        if (std::regex_match(e.path().filename().string(),
                             std::regex(R"(vellora\.run-\d{4}-\d\d-\d\d-\d{6}(-\d+)?\.sav)")))
            out.push_back(e.path().string());
    return out;
}

// The program in `state`, its debug server on `port`, headless unless
// `windowed`.
pid_t spawn_game(const std::string& state, const std::vector<std::string>& args, int port, bool windowed) {
    return kestrun_test::spawn_kestrun(state, state + "/run.log", args, port, windowed);
}

std::string ask(int port, const std::string& request) { return kestrun_test::debug_ask(port, request); }

void prepare(const std::string& state) { std::ofstream(state + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n"; }

// A link into a folder that is not there yet (a stick, a share not mounted):
// the run is kept beside it and said; the folder appears with the player's
// save during the run, and the last write still does not go through the link.
void a_link_whose_target_is_away(const std::string& state, bool windowed) {
    prepare(state);
    const std::string away = state + "/stick";
    const std::string target = away + "/vellora.sav";
    const std::string sav = state + "/vellora.sav";
    ASSERT_EQ(::symlink(target.c_str(), sav.c_str()), 0);
    const int port = dbgtest::free_port();
    ASSERT_GT(port, 0);
    const pid_t pid = spawn_game(state, windowed ? std::vector<std::string>{} : std::vector<std::string>{"--benchmark"},
                                 port, windowed);
    ASSERT_GT(pid, 0);
    const std::string log = state + "/run.log";
    std::string put = ask(port, R"({"cmd":"poke","id":1,"addr":"A010","hex":"5A","ram_bank":0})");
    EXPECT_NE(put.find("\"ok\":true"), std::string::npos) << put << "\n" << read_text(log);
    // The stick is plugged in while the game runs.
    const std::vector<uint8_t> players = players_save(9);
    ASSERT_TRUE(fs::create_directory(away));
    write_bytes(target, players);
    // A write through the link now would reach the player's file.
    std::this_thread::sleep_for(std::chrono::milliseconds(windowed ? 6000 : 1500));
    EXPECT_NE(ask(port, R"({"cmd":"quit","id":2})").find("\"ok\":true"), std::string::npos);
    int status = 0;
    ASSERT_TRUE(kestrun_test::ended_within(pid, 30, &status)) << read_text(log);
    const std::string text = read_text(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << text;

    EXPECT_EQ(kestrun_test::read_bytes(target), players) << "the player's save behind the link was written over";
    EXPECT_EQ(kestrun_test::facts(sav).link, target) << "the link itself stays";
    const std::vector<std::string> own = run_files(state);
    ASSERT_EQ(own.size(), 1u) << text;
    EXPECT_NE(text.find("[SDL] " + sav + " could not be read (a link to " + target +
                        ", which is not there); it is left as it is. This run saves to " + own[0] + "."),
              std::string::npos)
        << text;
    const std::vector<uint8_t> kept = kestrun_test::read_bytes(own[0]);
    ASSERT_EQ(kept.size(), kBatterySize);
    EXPECT_EQ(power_ons(kept), 1) << "this run started blank";
    EXPECT_EQ(kept[kPlayed], 0x5A) << "what was played is in this run's file";
    EXPECT_EQ(text.find("is saved again"), std::string::npos) << text;
}

}  // namespace

TEST(AppBatteryRuns, a_save_behind_a_link_whose_target_is_away_is_never_written_through) {
    kestrun_test::TempFolder dir("kestrun-runs");
    ASSERT_FALSE(dir.dir.empty());
    a_link_whose_target_is_away(dir.dir, false);
}

// Three starts while vellora.sav cannot be read (a folder in its place):
// one run file, one game going on (its power-on count 1, 2, 3), each start
// saying which file it plays and why. Then the player mends vellora.sav:
// it is played, and the newer run file is named with its date at start and
// left as it is.
TEST(AppBatteryRuns, while_the_save_cannot_be_read_each_start_plays_on_from_the_newest_run_file) {
    kestrun_test::TempFolder dir("kestrun-runs");
    ASSERT_FALSE(dir.dir.empty());
    const std::string state = dir.dir;
    prepare(state);
    const std::string sav = state + "/vellora.sav";
    kestrun_test::make_folder(sav, kBatterySize);
    std::string first;
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        const kestrun_test::RunResult run =
            kestrun_test::run_kestrun({"--benchmark", "--limit-frames", "60"}, state, true, 120);
        EXPECT_EQ(run.code, 0) << run.log;
        const std::vector<std::string> own = run_files(state);
        ASSERT_EQ(own.size(), 1u) << "one bad spell, one run file\n" << run.log;
        if (start == 1) {
            first = own[0];
            EXPECT_NE(run.log.find("[SDL] " + sav + " could not be read (not a regular file); it is left as it is. "
                                   "This run saves to " + first + "."),
                      std::string::npos)
                << run.log;
        } else {
            EXPECT_EQ(own[0], first);
            EXPECT_TRUE(std::regex_search(
                run.log, std::regex(literal("[SDL] " + sav + " could not be read (not a regular file); it is left as it "
                                            "is. This run continues from " + first +
                                            ", the newest game saved beside it while it could not be read (") +
                                    kDate + literal("), and saves there."))))
                << run.log;
            EXPECT_NE(run.log.find("[GBRT] Loaded battery RAM for 'vellora'"), std::string::npos) << run.log;
        }
        EXPECT_EQ(power_ons(kestrun_test::read_bytes(first)), start) << "one game going on";
    }

    // Mended: a readable vellora.sav, last saved before the run file.
    kestrun_test::remove_made(sav);
    const std::vector<uint8_t> players = players_save(0x41);
    write_bytes(sav, players);
    const timespec an_hour_ago[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, sav.c_str(), an_hour_ago, 0), 0);
    const std::vector<uint8_t> run_file = kestrun_test::read_bytes(first);
    const kestrun_test::RunResult mended =
        kestrun_test::run_kestrun({"--benchmark", "--limit-frames", "60"}, state, true, 120);
    EXPECT_EQ(mended.code, 0) << mended.log;
    EXPECT_TRUE(std::regex_search(
        mended.log, std::regex(literal("[SDL] " + first + " (saved ") + kDate +
                               literal(") holds a game played while vellora.sav could not be read, newer than " + sav +
                                       "; this run plays vellora.sav and leaves that file as it is."))))
        << mended.log;
    EXPECT_EQ(power_ons(kestrun_test::read_bytes(sav)), 0x42) << "the mended save is played";
    EXPECT_EQ(kestrun_test::read_bytes(first), run_file) << "the run file is left as it is";
    EXPECT_EQ(run_files(state).size(), 1u);
}

// vellora.sav unreadable; beside it run file A with the player's progress
// (power-on 7, an hour old) and a newer run file U the game cannot read
// (past the size a battery file can have), dated a minute ago or in the
// future. Every start continues from A and says that U could not be read;
// no start is blank and no other run file is made; U is left as it is.
TEST(AppBatteryRuns, an_unreadable_newest_run_file_never_hides_an_older_one_with_the_game) {
    struct Case {
        const char* name;
        time_t u_age;  // seconds before now; negative: in the future
    } cases[] = {
        {"U a minute old", 60},
        {"U dated a day ahead", -86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kestrun_test::TempFolder dir("kestrun-runs");
        ASSERT_FALSE(dir.dir.empty());
        const std::string state = dir.dir;
        prepare(state);
        const std::string sav = state + "/vellora.sav";
        kestrun_test::make_folder(sav, kBatterySize);
        const std::string a = state + "/vellora.run-2026-01-02-030405.sav";
        const std::string u = state + "/vellora.run-2026-01-02-030406.sav";
        write_bytes(a, players_save(7));
        std::vector<uint8_t> too_long(kBatterySize + (size_t(3) << 20), 0x77);
        write_bytes(u, too_long);
        const time_t now = ::time(nullptr);
        const timespec a_time[2] = {{now - 3600, 0}, {now - 3600, 0}};
        const timespec u_time[2] = {{now - c.u_age, 0}, {now - c.u_age, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), a_time, 0), 0);
        ASSERT_EQ(::utimensat(AT_FDCWD, u.c_str(), u_time, 0), 0);
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE("start " + std::to_string(start));
            const kestrun_test::RunResult run =
                kestrun_test::run_kestrun({"--benchmark", "--limit-frames", "60"}, state, true, 120);
            EXPECT_EQ(run.code, 0) << run.log;
            EXPECT_EQ(run_files(state).size(), 2u) << "a new run file was made\n" << run.log;
            EXPECT_EQ(power_ons(kestrun_test::read_bytes(a)), 7 + start) << "the game did not go on from A\n" << run.log;
            EXPECT_TRUE(std::regex_search(run.log, std::regex(literal("This run continues from " + a))))
                << run.log;
            // Once A is saved again it is the newer, unless U is dated ahead.
            if (start == 1 || c.u_age < 0) {
                EXPECT_NE(run.log.find("vellora.run-2026-01-02-030406.sav, newer, could not be read either"),
                          std::string::npos)
                    << run.log;
            }
            EXPECT_EQ(kestrun_test::read_bytes(u), too_long) << "U was written";
        }
    }
}

namespace {

// In the window, at the game's own pace: this run's file is there, under
// the name the log gives, from the start, before its first write.
void run_file_reserved_at_start(const char* state_dir) {
    const std::string state = state_dir;
    prepare(state);
    const std::string sav = state + "/vellora.sav";
    kestrun_test::make_folder(sav, kBatterySize);
    const int port = dbgtest::free_port();
    ASSERT_GT(port, 0);
    const pid_t pid = spawn_game(state, {}, port, true);
    ASSERT_GT(pid, 0);
    const std::string log = state + "/run.log";
    std::smatch named;
    std::string text;
    for (int i = 0; i < 1500; ++i) {
        text = read_text(log);
        if (std::regex_search(text, named, std::regex(R"(This run saves to (\S+)\.\n)"))) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(named.empty()) << text;
    const std::string own = named[1];
    EXPECT_TRUE(fs::is_regular_file(own)) << "the name is taken when chosen, before the first write";
    EXPECT_EQ(text.find("[GBRT] Saved battery RAM"), std::string::npos) << "no write yet";
    EXPECT_NE(ask(port, R"({"cmd":"quit","id":1})").find("\"ok\":true"), std::string::npos);
    int status = 0;
    ASSERT_TRUE(kestrun_test::ended_within(pid, 30, &status)) << read_text(log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(run_files(state), std::vector<std::string>{own});
    EXPECT_EQ(kestrun_test::read_bytes(own).size(), kBatterySize);
}

void link_away_in_the_window(const char* state_dir) {
    const std::string dir = std::string(state_dir) + "/link";
    ASSERT_TRUE(fs::create_directory(dir));
    a_link_whose_target_is_away(dir, true);
}

}  // namespace

// The display's client libraries keep allocations the leak checker reports
// at the windowed program's exit: the window runs are the plain build's.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRUN_TEST_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KESTRUN_TEST_UNDER_ASAN 1
#endif
#endif
#ifdef KESTRUN_TEST_UNDER_ASAN
#define SKIP_WINDOW_UNDER_SANITIZERS() GTEST_SKIP() << "the window runs are the plain build's"
#else
#define SKIP_WINDOW_UNDER_SANITIZERS() (void)0
#endif

TEST(AppBatteryRuns, in_the_window_the_run_file_is_reserved_at_start) {
    SKIP_WINDOW_UNDER_SANITIZERS();
    kestrun_test::run_windowed(run_file_reserved_at_start);
}

TEST(AppBatteryRuns, in_the_window_a_save_behind_a_link_whose_target_is_away_is_never_written_through) {
    SKIP_WINDOW_UNDER_SANITIZERS();
    kestrun_test::run_windowed(link_away_in_the_window);
}
