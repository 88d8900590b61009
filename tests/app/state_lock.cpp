// One running game per state folder, in the real program: build/kestrun on
// the demo cartridge holds its state folder while it runs; a second copy
// started on the same folder says that the game is already running there
// (with the first one's process id), in the log and, with a display, in a
// window, and ends without touching any file; the folder is free again
// once the first one ends, by quitting or by being killed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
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

#ifdef KESTRUN_TEST_X11
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#endif

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The program on `state`, its log in `log`, its debug server on `port`
// (0: none); headless unless `windowed`.
pid_t spawn_game(const std::string& state, const std::string& log, std::vector<std::string> args, int port,
                 bool windowed) {
    return kestrun_test::spawn_kestrun(state, log, std::move(args), port, windowed);
}

std::string ask(int port, const std::string& request) { return kestrun_test::debug_ask(port, request); }

// Every file of the folder with its kind, size, content and time of change.
struct Seen {
    kestrun_test::FileFacts facts;
    int64_t changed_ns = 0;
    bool operator==(const Seen&) const = default;
};
std::map<std::string, Seen> folder_as_it_is(const std::string& state) {
    std::map<std::string, Seen> out;
    for (const auto& e : fs::recursive_directory_iterator(state)) {
        struct stat st {};
        ::lstat(e.path().c_str(), &st);
        out[e.path().string()] = Seen{kestrun_test::facts(e.path().string()),
                                      int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    }
    return out;
}

// The first copy, playing and then held by its debug server (so that its
// own files stay as they are while the second one starts).
struct FirstCopy {
    pid_t pid = -1;
    int port = 0;
    std::string log;
    FirstCopy(const std::string& state, const std::string& log_path, bool windowed) : log(log_path) {
        port = dbgtest::free_port();
        pid = spawn_game(state, log, windowed ? std::vector<std::string>{} : std::vector<std::string>{"--benchmark"},
                         port, windowed);
    }
    ~FirstCopy() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    std::unique_ptr<kestrun_test::DebugHold> held;
    bool hold() {
        held = std::make_unique<kestrun_test::DebugHold>(port);
        return held->held();
    }
    int quit() {
        if (held) held->ask(R"({"cmd":"quit","id":3})");
        else ask(port, R"({"cmd":"quit","id":3})");
        int status = 0;
        if (!kestrun_test::ended_within(pid, 30, &status)) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

std::string told(const std::string& state, pid_t pid) {
    return "[SDL] The game is already running with this folder (process id " + std::to_string(pid) + "): " + state +
           ". This copy ends without touching any file";
}

void seed(const std::string& state) {
    std::ofstream(state + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    kestrun_test::write_pattern(state + "/vellora.sav", 8192, 0x31);
}

}  // namespace

TEST(AppStateLock, a_second_copy_on_the_same_folder_ends_without_touching_any_file) {
    kestrun_test::TempFolder dir("kestrun-lock");
    ASSERT_FALSE(dir.dir.empty());
    const std::string state = dir.dir + "/state";
    ASSERT_TRUE(fs::create_directory(state));
    seed(state);
    FirstCopy first(state, dir.dir + "/first.log", false);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(first.hold()) << read_text(first.log);
    const auto before = folder_as_it_is(state);

    // The second copy, as a player would start it twice.
    const std::string second_log = dir.dir + "/second.log";
    const pid_t second = spawn_game(state, second_log, {"--benchmark", "--limit-frames", "600"}, 0, false);
    ASSERT_GT(second, 0);
    int status = 0;
    ASSERT_TRUE(kestrun_test::ended_within(second, 30, &status)) << read_text(second_log);
    const std::string text = read_text(second_log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << text;
    EXPECT_NE(text.find(told(state, first.pid)), std::string::npos) << text;
    EXPECT_EQ(text.find("[GBRT]"), std::string::npos) << "the second copy loaded nothing\n" << text;
    EXPECT_TRUE(folder_as_it_is(state) == before) << "the second copy touched a file of the folder";

    EXPECT_EQ(first.quit(), 0) << read_text(first.log);
    // Free once the first one has ended.
    const kestrun_test::RunResult after = kestrun_test::run_kestrun({"--benchmark", "--limit-frames", "30"}, state, true, 120);
    EXPECT_EQ(after.code, 0) << after.log;
    EXPECT_EQ(after.log.find("already running"), std::string::npos) << after.log;
}

TEST(AppStateLock, a_game_that_was_killed_leaves_its_folder_free) {
    kestrun_test::TempFolder dir("kestrun-lock");
    ASSERT_FALSE(dir.dir.empty());
    seed(dir.dir);
    {
        FirstCopy killed(dir.dir, dir.dir + "/first.log", false);
        ASSERT_GT(killed.pid, 0);
        ASSERT_NE(ask(killed.port, R"({"cmd":"frame","id":1})").find("\"ok\":true"), std::string::npos);
        // Killed by the destructor, as kill -9 or a crash would end it.
    }
    const kestrun_test::RunResult next = kestrun_test::run_kestrun({"--benchmark", "--limit-frames", "30"}, dir.dir, true, 120);
    EXPECT_EQ(next.code, 0) << next.log;
    EXPECT_EQ(next.log.find("already running"), std::string::npos) << next.log;
}

// Something else at the lock's name that the game did not make: a second
// name (hard link) of the player's notes, or a file of other text. The game
// plays unlocked, says why, and never empties or writes that file.
TEST(AppStateLock, a_file_at_the_locks_name_the_game_did_not_make_is_never_written) {
    struct Case {
        const char* name;
        bool hard_link;
        const char* why;
    } cases[] = {
        {"a hard link to another file", true, "a second name of another file"},
        {"a file of other text", false, "not a lock file of this game"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kestrun_test::TempFolder dir("kestrun-lock");
        ASSERT_FALSE(dir.dir.empty());
        seed(dir.dir);
        const std::string lock = dir.dir + "/kestrun.lock";
        const std::string notes = dir.dir + "/notes.txt";
        const std::string text = "The player's notes: the key is under the third tree.\n";
        std::ofstream(c.hard_link ? notes : lock) << text;
        if (c.hard_link) {
            ASSERT_EQ(::link(notes.c_str(), lock.c_str()), 0);
        }
        const kestrun_test::RunResult run =
            kestrun_test::run_kestrun({"--benchmark", "--limit-frames", "30"}, dir.dir, true, 120);
        EXPECT_EQ(run.code, 0) << run.log;
        EXPECT_EQ(read_text(lock), text) << "the file at the lock's name was written";
        EXPECT_NE(run.log.find("[SDL] " + lock + " cannot be used (" + c.why + ")"), std::string::npos) << run.log;
        if (c.hard_link) {
            EXPECT_EQ(read_text(notes), text);
        }
    }
}

namespace {

// The window the second copy shows; 0 while there is none.
unsigned long find_window(const std::string& title) {
    int out[2];
    if (::pipe(out) != 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words{"xdotool", "search", "--onlyvisible", "--name", title};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char chunk[256];
    ssize_t n = 0;
    while (!failed && (n = ::read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, size_t(n));
    ::close(out[0]);
    if (!failed) ::waitpid(pid, nullptr, 0);
    return text.empty() ? 0 : std::stoul(text);
}

bool xdotool(const std::vector<std::string>& args) {
    std::vector<std::string> words{"xdotool"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void second_copy_in_the_window(const char* state_dir) {
    const std::string state = std::string(state_dir) + "/state";
    ASSERT_TRUE(fs::create_directory(state));
    seed(state);
    FirstCopy first(state, std::string(state_dir) + "/first.log", true);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(first.hold()) << read_text(first.log);
    const auto before = folder_as_it_is(state);

    const std::string second_log = std::string(state_dir) + "/second.log";
    const pid_t second = spawn_game(state, second_log, {}, 0, true);
    ASSERT_GT(second, 0);
    unsigned long box = 0;
    for (int i = 0; i < 300 && !box; ++i) {
        box = find_window("^Already running$");
        if (!box) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(box, 0u) << "no window told the player\n" << read_text(second_log);
    EXPECT_EQ(::waitpid(second, nullptr, WNOHANG), 0) << "the second copy waits for the player to read it";
    // The player reads it and presses Return on its OK button.
    if (box) {
        // No window manager runs under the virtual server: the box is given
        // the keyboard itself, and the key comes as a keyboard's would.
        xdotool({"mousemove", "--window", std::to_string(box), "20", "20"});
        xdotool({"windowfocus", "--sync", std::to_string(box)});
        xdotool({"key", "Return"});
    }
    int status = 0;
    ASSERT_TRUE(kestrun_test::ended_within(second, 30, &status)) << read_text(second_log);
    const std::string text = read_text(second_log);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status << "\n" << text;
    EXPECT_NE(text.find(told(state, first.pid)), std::string::npos) << text;
    EXPECT_TRUE(folder_as_it_is(state) == before) << "the second copy touched a file of the folder";
    EXPECT_EQ(first.quit(), 0) << read_text(first.log);
}


// Back to the launcher from the game: the program starts itself again at
// exit, and the new process (the launcher) holds the folder, not told it is
// already running.
void back_to_the_launcher(const char* state_dir) {
    const std::string state = std::string(state_dir) + "/state";
    ASSERT_TRUE(fs::create_directory(state));
    seed(state);
    const std::string log = std::string(state_dir) + "/game.log";
    const int port = dbgtest::free_port();
    const pid_t game = spawn_game(state, log, {}, port, true);
    ASSERT_GT(game, 0);
    // Another copy trying for the folder all the while, as one started
    // again and again would: it never finds it free.
    const std::string lock = state + "/kestrun.lock";
    // The game plays (and holds its folder) once its server answers.
    EXPECT_NE(ask(port, R"({"cmd":"frame","id":2})").find("\"ok\":true"), std::string::npos) << read_text(log);
    const int watch = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    EXPECT_NE(ask(port, R"({"cmd":"menu","id":1,"leave":"launcher"})").find("\"ok\":true"), std::string::npos)
        << read_text(log);
    int status = 0;
    bool ended = false, free_seen = false;
    long launcher = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until && (!ended || launcher <= 0 || launcher == game)) {
        if (::flock(watch, LOCK_EX | LOCK_NB) == 0) {
            ::flock(watch, LOCK_UN);
            free_seen = true;
        }
        if (!ended && ::waitpid(game, &status, WNOHANG) == game) ended = true;
        const std::string text = read_text(lock);
        launcher = text.empty() ? 0 : std::strtol(text.c_str(), nullptr, 10);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::close(watch);
    if (!ended) {
        ASSERT_TRUE(kestrun_test::ended_within(game, 30, &status)) << read_text(log);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 64) << status;
    EXPECT_FALSE(free_seen) << "the folder was free between the game and the launcher";
    // The launcher's process names itself in the lock file and holds it.
    ASSERT_GT(launcher, 0) << read_text(log);
    ASSERT_NE(launcher, long(game)) << read_text(log);
    struct Reap {
        pid_t pid;
        ~Reap() { ::kill(pid, SIGKILL); }
    } reap{pid_t(launcher)};
    const int fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0) << "the launcher's process holds the folder";
    ::close(fd);
    EXPECT_EQ(read_text(log).find("already running"), std::string::npos) << read_text(log);
}

// The process ids of zenity boxes whose command line holds `part`.
std::vector<pid_t> boxes_naming(const std::string& part) {
    std::vector<pid_t> out;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string line = read_text(e.path().string() + "/cmdline");
        for (char& c : line)
            if (c == 0) c = ' ';
        if (line.find("zenity") != std::string::npos && line.find(part) != std::string::npos)
            out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

// The second copy ended by a signal while its box is up: the box goes
// with it, and nothing of the folder is touched.
void box_goes_with_its_copy(const char* state_dir) {
    const std::string state = std::string(state_dir) + "/state";
    ASSERT_TRUE(fs::create_directory(state));
    seed(state);
    FirstCopy first(state, std::string(state_dir) + "/first.log", true);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(first.hold()) << read_text(first.log);
    const auto before = folder_as_it_is(state);
    const std::string second_log = std::string(state_dir) + "/second.log";
    const pid_t second = spawn_game(state, second_log, {}, 0, true);
    ASSERT_GT(second, 0);
    std::vector<pid_t> boxes;
    for (int i = 0; i < 300 && boxes.empty(); ++i) {
        boxes = boxes_naming(state);
        if (boxes.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(boxes.empty()) << "no box told the player\n" << read_text(second_log);
    ASSERT_EQ(::kill(second, SIGTERM), 0);
    int status = 0;
    ASSERT_TRUE(kestrun_test::ended_within(second, 30, &status)) << read_text(second_log);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    for (int i = 0; i < 100 && !boxes_naming(state).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::vector<pid_t> left = boxes_naming(state);
    EXPECT_TRUE(left.empty()) << "the box stayed on screen after its copy ended";
    for (pid_t box : left) ::kill(box, SIGKILL);
    EXPECT_TRUE(folder_as_it_is(state) == before) << "the second copy touched a file of the folder";
    EXPECT_EQ(first.quit(), 0) << read_text(first.log);
}

#ifdef KESTRUN_TEST_X11
// A window that goes away while the tree is walked is no reason to end
// the test (Xlib's own handler would exit).
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

// The window's WM_NAME as its bytes, whatever type it was stored as: a
// box may store it as STRING, UTF8_STRING or the locale's own encoding (as
// SDL's own box does where the X server has the fonts for a font set), and
// an ASCII title is the same bytes in each.
std::string window_name(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, XA_WM_NAME, 0, 256, False, AnyPropertyType, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        if (format == 8) name.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return name;
}

// The visible top-level window titled `title` and its width; 0 when none.
int window_width(Display* display, Window window, const char* title) {
    XWindowAttributes attributes{};
    if (window_name(display, window) == title && XGetWindowAttributes(display, window, &attributes) &&
        attributes.map_state == IsViewable)
        return attributes.width;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    int found = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) found = window_width(display, children[i], title);
        if (children) XFree(children);
    }
    return found;
}

// The plain box (no desktop dialogs) on a 1280-pixel screen: its text is
// wrapped, so the box fits the screen, and it ends with its copy.
void plain_box_fits_the_screen(const char* state_dir) {
    // A folder name as long as players' often are.
    const std::string state = std::string(state_dir) + "/Saved Games/Kestrun/Vellora (the one with the long name)";
    ASSERT_TRUE(fs::create_directories(state));
    seed(state);
    FirstCopy first(state, std::string(state_dir) + "/first.log", true);
    ASSERT_GT(first.pid, 0);
    ASSERT_TRUE(first.hold()) << read_text(first.log);
    const std::string second_log = std::string(state_dir) + "/second.log";
    const pid_t second =
        kestrun_test::spawn_kestrun(state, second_log, {}, 0, true, "", {"KESTRUN_NO_NATIVE_DIALOGS=1"});
    ASSERT_GT(second, 0);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XSetErrorHandler(ignore_x_error);
    const int screen_width = DisplayWidth(display, DefaultScreen(display));
    int width = 0;
    for (int i = 0; i < 300 && !width; ++i) {
        width = window_width(display, DefaultRootWindow(display), "Already running");
        if (!width) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(width, 0) << "no box told the player\n" << read_text(second_log);
    EXPECT_LE(width, screen_width) << "the box is wider than the screen";
    // Ended by a signal, the box goes with it.
    ::kill(second, SIGTERM);
    int status = 0;
    EXPECT_TRUE(kestrun_test::ended_within(second, 30, &status));
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        gone = window_width(display, DefaultRootWindow(display), "Already running") == 0;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XCloseDisplay(display);
    EXPECT_TRUE(gone) << "the box stayed on screen after its copy ended";
    for (pid_t box : boxes_naming(state)) ::kill(box, SIGKILL);
    EXPECT_EQ(first.quit(), 0) << read_text(first.log);
}
#endif

}  // namespace

TEST(AppStateLock, in_the_window_the_box_of_a_second_copy_ends_with_it) {
    kestrun_test::run_windowed(box_goes_with_its_copy);
}

#ifdef KESTRUN_TEST_X11
TEST(AppStateLock, in_the_window_the_plain_box_of_a_second_copy_fits_the_screen) {
    kestrun_test::run_windowed(plain_box_fits_the_screen, "1280x800x24");
}
#endif

TEST(AppStateLock, in_the_window_a_second_copy_says_so_in_a_window_and_ends) {
    kestrun_test::run_windowed(second_copy_in_the_window);
}

TEST(AppStateLock, in_the_window_the_launcher_started_again_from_the_game_holds_the_folder) {
    kestrun_test::run_windowed(back_to_the_launcher);
}
