// The player's battery file in the real program: build/kestrun headless on
// the demo cartridge in a state folder of its own, run as an ordinary
// account (nobody when the tests run as root, since root reads and writes
// every file whatever its mode). A vellora.sav that is there but cannot be
// read is never written over, and this run's battery RAM goes to a file
// beside it; a write that fails is said, tried again, and makes the exit
// status a failure when the last one fails.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kestrun_test::facts;
using kestrun_test::FileFacts;

// The account the program runs as: nobody under root, else the caller.
struct Player {
    bool drop = false;
    uid_t uid = 0;
    gid_t gid = 0;
};

Player player() {
    Player p;
    p.uid = ::geteuid();
    p.gid = ::getegid();
    if (p.uid != 0) return p;
    if (const struct passwd* pw = ::getpwnam("nobody")) {
        p.drop = true;
        p.uid = pw->pw_uid;
        p.gid = pw->pw_gid;
    }
    return p;
}

// In a child about to become the player: false when that failed.
bool become(const Player& p) {
    if (!p.drop) return true;
    return ::setgroups(0, nullptr) == 0 && ::setgid(p.gid) == 0 && ::setuid(p.uid) == 0;
}

// What the player's account gets from `check` (0 or an errno), run in a
// child with that account.
template <class Check>
int as_player(const Player& p, Check check) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!become(p)) ::_exit(250);
        ::_exit(check());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

struct Played {
    int code = -1;  // exit status, -1 when it did not end by itself
    std::string log;
};

// One run of the program as the player: `state` its state folder, its log
// in `log`. `while_running`, when given, is called every 20 ms with the log
// so far until it returns true.
Played play(const Player& p, const std::string& state, const std::string& log, const std::vector<std::string>& args,
         bool (*while_running)(const std::string& log, const std::string& state) = nullptr,
         const std::vector<std::string>& extra_env = {}) {
    const std::string exe = std::string(KESTRUN_BINARY_DIR) + "/kestrun";
    std::vector<std::string> words{exe, "--log-file", log};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env_words;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("SDL_VIDEODRIVER=", 0) == 0 || entry.rfind("KESTRUN_", 0) == 0 || entry.rfind("HOME=", 0) == 0)
            continue;
        env_words.push_back(entry);
    }
    env_words.push_back("KESTRUN_STATE_DIR=" + state);
    env_words.push_back("KESTRUN_NO_LAUNCHER=1");
    env_words.push_back("HOME=" + state);
    env_words.insert(env_words.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);

    Played run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (!become(p)) ::_exit(250);
        ::execve(exe.c_str(), argv.data(), envp.data());
        ::_exit(251);
    }
    if (pid < 0) return run;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool watching = while_running != nullptr;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            run.log = read_text(log);
            return run;
        }
        if (watching && while_running(read_text(log), state)) watching = false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (done == pid && WIFEXITED(status)) run.code = WEXITSTATUS(status);
    run.log = read_text(log);
    return run;
}

class AppBatteryFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-battery-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        state_ = dir_ + "/state";
        log_ = dir_ + "/run.log";
        p_ = player();
        ASSERT_EQ(::mkdir(state_.c_str(), 0755), 0);
        fresh_state();
        // The demo's battery RAM, from the log of a run with nothing saved.
        const Played first = play(p_, state_, log_, {"--benchmark", "--limit-frames", "20"});
        ASSERT_EQ(first.code, 0) << first.log;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(first.log, m, std::regex(R"(Allocated (\d+) bytes for External RAM)")))
            << first.log;
        ram_ = std::stoul(m[1]);
        ASSERT_GT(ram_, 0u);
        fs::remove(state_ + "/vellora.sav");
    }
    void TearDown() override {
        ::umount2(state_.c_str(), MNT_DETACH);
        ::chmod(state_.c_str(), 0755);
        kestrun_test::remove_made(dir_);
    }
    // The folder the program sees: its ROM choice, the launcher skipped,
    // and everything the player's account may write.
    void fresh_state() {
        std::ofstream(state_ + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
        std::ofstream(state_ + "/runtime_prefs.ini") << "launcher.skip=1\n";
        for (const std::string& path : {dir_, state_, state_ + "/rom.cfg", state_ + "/runtime_prefs.ini"})
            ASSERT_EQ(::chown(path.c_str(), p_.uid, p_.gid), 0) << path;
    }
    // This run's own files beside an unreadable vellora.sav.
    std::vector<std::string> own_files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(state_))
            if (std::regex_match(e.path().filename().string(), std::regex(R"(vellora\.run-\d{4}-\d\d-\d\d-\d{6}(-\d+)?\.sav)")))
                out.push_back(e.path().string());
        return out;
    }

    std::string dir_, state_, log_;
    Player p_;
    size_t ram_ = 0;
};

// A file that is there and cannot be read is left as it was, the log says
// why, and this run's battery RAM is kept beside it (written at the
// periodic write and at the end). The run ends normally: nothing is lost.
TEST_F(AppBatteryFiles, an_unreadable_battery_file_is_left_as_it_is_and_the_run_is_kept_beside_it) {
    struct Case {
        const char* name;
        void (*make)(const std::string& path, size_t ram);
        std::string reason;
        bool needs_player_account;  // unreadable only for an account other than root
    };
    const std::string cap = std::to_string((ram_ + (size_t(1) << 20)) / 1024) + " KiB";
    const Case cases[] = {
        {"permission denied", kestrun_test::make_unreadable_mode, "Permission denied", true},
        {"over the reader's size cap", kestrun_test::make_oversized_file, "larger than " + cap, false},
        {"a folder", kestrun_test::make_folder, "not a regular file", false},
        {"a FIFO", kestrun_test::make_fifo, "not a regular file", false},
        {"an I/O error", kestrun_test::make_failing_read, "Input/output error", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sav = state_ + "/vellora.sav";
        c.make(sav, ram_);
        if (c.needs_player_account) {
            const int opened = as_player(p_, [&] {
                const int fd = ::open(sav.c_str(), O_RDONLY);
                return fd < 0 ? errno : 0;
            });
            if (opened != EACCES) {
                kestrun_test::remove_made(sav);
                ADD_FAILURE() << "the player's account could open a mode-0000 file (" << opened
                              << "): no case of permission denied can be made here";
                continue;
            }
        }
        const FileFacts before = facts(sav);
        ASSERT_TRUE(before.exists);

        // 400 frames: the demo counts its power-on in battery RAM at once,
        // so the periodic write comes at about frame 300, then the last one.
        const Played run = play(p_, state_, log_, {"--benchmark", "--limit-frames", "400"});
        EXPECT_EQ(run.code, 0) << run.log;
        EXPECT_EQ(facts(sav), before) << "vellora.sav is neither written over nor renamed over";
        const std::vector<std::string> own = own_files();
        if (own.size() != 1u) {
            ADD_FAILURE() << "not one file of this run beside vellora.sav but " << own.size() << "\n" << run.log;
            kestrun_test::remove_made(sav);
            for (const std::string& f : own) fs::remove(f);
            continue;
        }
        EXPECT_NE(run.log.find("[SDL] " + sav + " could not be read (" + c.reason + "); it is left as it is. This run saves to " +
                               own[0] + "."),
                  std::string::npos)
            << run.log;
        EXPECT_EQ(count(run.log, "[GBRT] Saved battery RAM for 'vellora'"), 2u) << run.log;
        EXPECT_EQ(count(run.log, "Failed to save battery RAM"), 0u) << run.log;
        EXPECT_EQ(kestrun_test::read_bytes(own[0]).size(), ram_) << "this run's battery RAM is kept";
        kestrun_test::remove_made(sav);
        fs::remove(own[0]);
    }
}

// What the player's account may no longer write: the state folder made
// read-only (by its mode, which binds every account but root), or a full
// disk (a small tmpfs, which takes root to mount).
enum class Block { read_only_folder, full_disk };

// Puts the block in place over the state folder's files; false with `why`
// when this machine cannot make it.
bool make_block(Block block, const std::string& state, const Player& p, std::string* why) {
    if (block == Block::read_only_folder) {
        ::chmod(state.c_str(), 0555);
        const int made = as_player(p, [&] {
            const int fd = ::open((state + "/probe").c_str(), O_WRONLY | O_CREAT, 0600);
            return fd < 0 ? errno : 0;
        });
        if (made == 0) *why = "the player's account can still write into a folder of mode 0555";
        return made != 0;
    }
    // A tmpfs in the folder's place, holding the same files, filled up.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> kept;
    for (const auto& e : fs::directory_iterator(state))
        if (e.is_regular_file()) kept.push_back({e.path().string(), kestrun_test::read_bytes(e.path())});
    const std::string options = "size=256k,mode=0755,uid=" + std::to_string(p.uid) + ",gid=" + std::to_string(p.gid);
    if (::mount("tmpfs", state.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        *why = std::string("a full disk needs a tmpfs mount: ") + std::strerror(errno);
        return false;
    }
    for (const auto& [path, bytes] : kept) {
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        ::chown(path.c_str(), p.uid, p.gid);
    }
    const std::string filler = state + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    std::vector<char> block_bytes(4096, 'x');
    while (fd >= 0 && ::write(fd, block_bytes.data(), block_bytes.size()) > 0) {
    }
    std::vector<char> one(1, 'x');
    while (fd >= 0 && ::write(fd, one.data(), 1) > 0) {
    }
    if (fd >= 0) ::close(fd);
    return true;
}

// The debug server's quit, sent as the player's account (the server takes
// its own account's connections only) once it listens.
int s_quit_port = 0;
Player s_quit_player;
bool quit_through_the_debug_server(const std::string&, const std::string&) {
    if (s_quit_player.drop && ::seteuid(s_quit_player.uid) != 0) return false;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(uint16_t(s_quit_port));
    const bool connected = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    if (s_quit_player.drop && ::seteuid(0) != 0) std::abort();
    const std::string quit = "{\"cmd\":\"quit\",\"id\":1}\n";
    const bool sent = connected && ::send(fd, quit.data(), quit.size(), MSG_NOSIGNAL) == ssize_t(quit.size());
    if (sent) {
        // The reply comes before the program ends.
        pollfd wait{fd, POLLIN, 0};
        ::poll(&wait, 1, 5000);
    }
    if (fd >= 0) ::close(fd);
    return sent;
}

// Each write fails: the reason is said once, the write is tried again (the
// periodic one and its retry, then the last), the player's file stays as
// it was, and the run ends with exit status 1 and a line saying what is
// not saved. Every other ending that writes last (the instruction limit,
// the debug server's quit) says it the same way.
TEST_F(AppBatteryFiles, a_battery_write_that_fails_is_said_tried_again_and_fails_the_exit_status) {
    const std::string sav = state_ + "/vellora.sav";
    std::string not_made;
    for (Block block : {Block::read_only_folder, Block::full_disk}) {
        SCOPED_TRACE(block == Block::read_only_folder ? "a read-only state folder" : "a full disk");
        kestrun_test::write_pattern(sav, ram_, 0x65);
        ASSERT_EQ(::chown(sav.c_str(), p_.uid, p_.gid), 0);
        std::string why;
        if (!make_block(block, state_, p_, &why)) {
            if (block == Block::full_disk) not_made = why;
            else ADD_FAILURE() << why;
            continue;
        }
        const FileFacts before = facts(sav);
        // Written first at about frame 300, tried again about 300 later,
        // and at the end.
        const Played run = play(p_, state_, log_, {"--benchmark", "--limit-frames", "800"});
        EXPECT_EQ(run.code, 1) << run.log;
        EXPECT_EQ(facts(sav), before);
        EXPECT_GE(count(run.log, "[GBRT] Failed to save battery RAM for 'vellora'"), 3u) << run.log;
        EXPECT_EQ(count(run.log, "[SDL] " + sav + " could not be saved: "), 1u) << "once per cause\n" << run.log;
        EXPECT_NE(run.log.find("[SDL] On quitting, " + sav + " could not be saved ("), std::string::npos) << run.log;
        EXPECT_EQ(count(run.log, "[GBRT] Saved battery RAM"), 0u) << run.log;
        struct Ending {
            const char* name;
            std::vector<std::string> args;
            bool by_debug_quit;
        };
        s_quit_player = p_;
        s_quit_port = dbgtest::free_port();
        const Ending endings[] = {
            {"--limit (instructions)", {"--benchmark", "--limit", "300000"}, false},
            {"the debug server's quit", {"--benchmark"}, true},
        };
        for (const Ending& e : endings) {
            SCOPED_TRACE(e.name);
            const Played ended =
                e.by_debug_quit ? play(p_, state_, log_, e.args, quit_through_the_debug_server,
                                       {"KESTRUN_DEBUG_PORT=" + std::to_string(s_quit_port)})
                                : play(p_, state_, log_, e.args);
            EXPECT_EQ(ended.code, 1) << ended.log;
            EXPECT_EQ(facts(sav), before);
            EXPECT_EQ(count(ended.log, "[SDL] On quitting, " + sav + " could not be saved ("), 1u) << ended.log;
        }
        ::umount2(state_.c_str(), MNT_DETACH);
        ::chmod(state_.c_str(), 0755);
        fs::remove(sav);
    }
    if (!not_made.empty()) GTEST_SKIP() << not_made;
}

// A read-only folder made writable again while the game runs: the pending
// write is tried again and succeeds before the end, the end is told, and
// the run ends normally.
bool unblock_once_told(const std::string& log, const std::string& state) {
    if (log.find(" could not be saved: ") == std::string::npos) return false;
    ::chmod(state.c_str(), 0777);
    return true;
}

TEST_F(AppBatteryFiles, a_pending_battery_write_succeeds_once_the_folder_can_be_written) {
    const std::string sav = state_ + "/vellora.sav";
    kestrun_test::write_pattern(sav, ram_, 0x65);
    ASSERT_EQ(::chown(sav.c_str(), p_.uid, p_.gid), 0);
    std::string why;
    ASSERT_TRUE(make_block(Block::read_only_folder, state_, p_, &why)) << why;
    const std::vector<uint8_t> before = kestrun_test::read_bytes(sav);
    // Long enough for the test to see the failure and open the folder.
    const Played run = play(p_, state_, log_, {"--benchmark", "--limit-frames", "30000"}, unblock_once_told);
    EXPECT_EQ(run.code, 0) << run.log;
    const size_t again = run.log.find("[SDL] " + sav + " is saved again.");
    const size_t end = run.log.find("[LIMIT] Reached frame limit");
    ASSERT_NE(again, std::string::npos) << run.log;
    ASSERT_NE(end, std::string::npos) << run.log;
    EXPECT_LT(again, end) << "saved by a retry while the game ran, before the last write";
    EXPECT_EQ(run.log.find("On quitting"), std::string::npos) << run.log;
    EXPECT_NE(kestrun_test::read_bytes(sav), before);
    EXPECT_EQ(kestrun_test::read_bytes(sav).size(), ram_);
}

}  // namespace
