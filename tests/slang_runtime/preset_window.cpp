// Presets as the game's window applies them, on our own librashader.so
// (copied beside this program) and Mesa under a virtual X server: the test
// run in a child copy of this program, what the game says while it runs and
// after, a preset whose frames are too slow, and the program itself ending
// on SIGTERM while such a frame draws. Shots go to build/test-artifacts/.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "frontend/platform_internal.h"
#include "tests/support/demo_window.h"
#include "tests/support/run_kestrun.h"
#include "tests/support/xvfb_child.h"
#include "video/librashader/lrs_bridge.h"
#include "video/librashader/lrs_state.h"
#include "video/lrs_probe.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_select.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kData = std::string(KESTRUN_SOURCE_DIR) + "/tests/data/slang/";
const std::string kShots = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/slang_presets/";

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The fixtures copied into the state folder, so their stamps and paths are
// this run's own.
std::string copy_fixtures(const std::string& state) {
    const std::string dir = state + "/presets/";
    fs::create_directories(dir);
    fs::copy(kData, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return dir;
}

void keep_shot(kestrun_test::DemoWindow& g, const std::string& name) {
    g.shot(name);
    fs::create_directories(kShots);
    fs::copy_file(g.state + "/" + name + ".png", kShots + name + ".png", fs::copy_options::overwrite_existing);
}

std::string notice(void) { return gb_frontend().slots.state_notice; }

// Frames until `done` holds or `seconds` of wall time pass.
template <typename Done>
bool frames_until(kestrun_test::DemoWindow& g, double seconds, Done done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        if (!g.frame()) return false;
    }
    return done();
}

void start_game(kestrun_test::DemoWindow& g, const char* state, const std::string& prefs) {
    std::ofstream(std::string(state) + "/runtime_prefs.ini") << "window.scale=3\n" << prefs;
    ASSERT_TRUE(gb_platform_init(3));
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    ASSERT_TRUE(gb_lrs_available()) << gb_lrs_status();
}

// A slow preset that an earlier test run passed (as the last release stored
// it) is loaded at start; its frames are measured in the window, it is turned
// off with the figure, and the stored choice is off, so the next start plays.
void remembered_slow_preset(const char* state) {
    const std::string slow = copy_fixtures(state) + "slow.slangp";
    std::ofstream(std::string(state) + "/librashader_probe.txt") << "ok " << slang_file_stamp(slow) << " " << slow << "\n";
    kestrun_test::DemoWindow g;
    // Twice the fixture's steps, so even a quick machine draws it slowly.
    ASSERT_NO_FATAL_FAILURE(start_game(g, state, "shader.slang=" + slow + "\nshader.slang_param.STEPS=5000\n"));
    bool loaded = false;
    const bool off = frames_until(g, 60, [&] {
        loaded = loaded || gb_lrs_active();
        return loaded && !gb_lrs_active();
    });
    EXPECT_TRUE(loaded);
    ASSERT_TRUE(off) << "the slow preset stayed on";
    EXPECT_NE(notice().find("slow.slangp took "), std::string::npos) << notice();
    EXPECT_NE(notice().find(" s a frame in this window, so it was turned off"), std::string::npos) << notice();
    EXPECT_EQ(g.prefs().find("slow.slangp"), std::string::npos) << g.prefs();
    EXPECT_NE(read_text(std::string(state) + "/librashader_probe.txt").find("slow "), std::string::npos);
    keep_shot(g, "slow_preset_turned_off_in_the_window");
    g.stop();
}

TEST(SlangPresetWindow, a_remembered_slow_preset_is_turned_off_in_the_window_and_saved_off) {
    kestrun_test::run_windowed(remembered_slow_preset);
}

// Picked by the player: the test run compiles it (said in the game with its
// pass count), measures its frames, and turns it off with the figure.
void picked_slow_preset(const char* state) {
    const std::string slow = copy_fixtures(state) + "slow.slangp";
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(start_game(g, state, ""));
    g.frames(3);
    bool compiling_shown = false;
    // A machine so busy that a frame after the first runs past the cut-off
    // gives no verdict (the choice stays, to be tested again): that round
    // proves nothing and is tried again.
    for (int attempt = 0; attempt < 3; ++attempt) {
        slang_select(slow);
        ASSERT_TRUE(frames_until(g, 10, [] { return !gb_slang_panel().select.slang_probing_pref.empty(); }));
        const bool ended = frames_until(g, 120, [&] {
            if (!compiling_shown && notice().rfind("Compiling " + slow + " (pass 1 of 1)...", 0) == 0) {
                compiling_shown = true;
                keep_shot(g, "compiling_notice");
            }
            return gb_slang_panel().select.slang_probing_pref.empty();
        });
        ASSERT_TRUE(ended);
        g.frames(2);
        if (notice().find("it is tested again next time") == std::string::npos) break;
        EXPECT_EQ(notice(), slow + ": a frame of the test run did not end within 10.0 s, so it was not loaded this time; "
                                   "it is tested again next time");
        EXPECT_NE(g.prefs().find("slow.slangp"), std::string::npos) << g.prefs();
    }
    EXPECT_TRUE(compiling_shown) << notice();
    EXPECT_FALSE(gb_lrs_active());
    EXPECT_NE(notice().find(slow + " took "), std::string::npos) << notice();
    EXPECT_NE(notice().find(" s a frame in a test run, so it was turned off"), std::string::npos) << notice();
    EXPECT_EQ(g.prefs().find("slow.slangp"), std::string::npos) << g.prefs();
    keep_shot(g, "slow_preset_turned_off_by_its_test_run");
    g.stop();
}

TEST(SlangPresetWindow, a_picked_slow_preset_is_turned_off_by_its_test_run_with_the_figure) {
    kestrun_test::run_windowed(picked_slow_preset);
}

// The test run leaves its compiled passes in the cache the game reads, and a
// preset that fails to compile in it is recorded and told in the game.
void compile_once_and_failures(const char* state) {
    const std::string dir = copy_fixtures(state);
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(start_game(g, state, ""));
    g.frames(3);
    const std::string cache = std::string(state) + "/shader_cache/slang";
    ASSERT_EQ(gb_lrs_probe_start((dir + "invert.slangp").c_str()), GB_PROBE_RUNNING);
    int result = GB_PROBE_RUNNING;
    frames_until(g, 120, [&] { return (result = gb_lrs_probe_poll()) != GB_PROBE_RUNNING; });
    ASSERT_EQ(result, GB_PROBE_OK) << gb_lrs_error();
    size_t entries = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(cache, ec)) entries += e.path().extension() == ".bin";
    EXPECT_EQ(entries, 1u) << "the test run left no compiled pass for the game";

    const std::string broken = dir + "broken.slangp";
    slang_select(broken);
    ASSERT_TRUE(frames_until(g, 10, [] { return !gb_slang_panel().select.slang_probing_pref.empty(); }));
    ASSERT_TRUE(frames_until(g, 120, [] { return gb_slang_panel().select.slang_probing_pref.empty(); }));
    g.frame();
    EXPECT_NE(notice().find(broken + " failed its test run ("), std::string::npos) << notice();
    EXPECT_NE(notice().find("broken.slang:9"), std::string::npos) << notice();
    EXPECT_NE(read_text(std::string(state) + "/librashader_probe.txt").find("failed "), std::string::npos);
    keep_shot(g, "failed_test_run_notice");
    g.stop();
}

TEST(SlangPresetWindow, the_test_run_fills_the_cache_and_a_failure_is_told_in_the_game) {
    kestrun_test::run_windowed(compile_once_and_failures);
}

// build/kestrun on the demo cartridge with `state` as its state folder and
// its log in run.log there; its process id, or -1.
pid_t spawn_game(const char* state, const std::vector<std::string>& extra_env = {}) {
    std::ofstream(std::string(state) + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    const std::string exe = std::string(KESTRUN_BINARY_DIR) + "/kestrun";
    std::vector<std::string> words{exe, "--log-file", std::string(state) + "/run.log"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("KESTRUN_", 0) != 0) env.push_back(*e);
    env.push_back(std::string("KESTRUN_STATE_DIR=") + state);
    env.push_back("KESTRUN_NO_LAUNCHER=1");
    env.push_back("SDL_AUDIODRIVER=dummy");
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    return ::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) == 0 ? pid : -1;
}

using kestrun_test::ended_within;

// The game started on a preset whose every frame draws for minutes, once its
// log says the preset is loaded; `*pid` is the game's.
void start_a_long_draw(const char* state, pid_t* pid) {
    const std::string slow = copy_fixtures(state) + "slow.slangp";
    std::ofstream(std::string(state) + "/librashader_probe.txt") << "ok " << slang_file_stamp(slow) << " " << slow << "\n";
    std::ofstream(std::string(state) + "/runtime_prefs.ini")
        << "window.scale=3\nshader.slang=" << slow << "\nshader.slang_param.STEPS=60000\n";
    const std::string log = std::string(state) + "/run.log";
    *pid = spawn_game(state);
    ASSERT_GT(*pid, 0);
    bool loaded = false;
    for (int i = 0; i < 3000 && !loaded; ++i) {
        loaded = read_text(log).find("[SHADER] loaded " + slow) != std::string::npos;
        if (!loaded) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(loaded) << read_text(log);
}

// The program itself, SIGTERM'd while a preset's frame draws for minutes:
// it ends within seconds with the battery RAM saved.
void sigterm_during_a_long_draw(const char* state) {
    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(start_a_long_draw(state, &pid));
    const std::string log = std::string(state) + "/run.log";
    // Well into the draw: a software renderer queues the first frame's
    // draw and makes the main thread wait for it a frame later.
    std::this_thread::sleep_for(std::chrono::seconds(8));
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    const bool done = ended_within(pid, 20, &status);
    const std::string text = read_text(log);
    ASSERT_TRUE(done) << "SIGTERM did not end the program within 20 s\n" << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(text.find("[GBRT] Saved battery RAM"), std::string::npos) << text;
    // And the next start does not draw it again.
    EXPECT_EQ(read_text(std::string(state) + "/runtime_prefs.ini").find("slow.slangp"), std::string::npos);
    EXPECT_NE(read_text(std::string(state) + "/librashader_probe.txt").find("slow "), std::string::npos);
}

TEST(SlangPresetWindow, sigterm_ends_the_program_with_its_battery_ram_saved_during_a_long_draw) {
    kestrun_test::run_windowed(sigterm_during_a_long_draw);
}

// The top-level window whose _NET_WM_PID is `pid`, or 0.
Window window_of(Display* display, pid_t pid) {
    const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && format == 32 && static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid)
            found = children[i];
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// What a window manager sends when the player clicks the close button.
bool press_close_button(pid_t pid) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return false;
    const Window window = window_of(display, pid);
    if (window) {
        XEvent event = {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
    }
    XCloseDisplay(display);
    return window != 0;
}

// The close button pressed while a preset's frame draws for minutes.
void close_button_during_a_long_draw(const char* state) {
    pid_t pid = 0;
    ASSERT_NO_FATAL_FAILURE(start_a_long_draw(state, &pid));
    const std::string log = std::string(state) + "/run.log";
    std::this_thread::sleep_for(std::chrono::seconds(4));
    EXPECT_TRUE(press_close_button(pid)) << "no window of the game found";
    int status = 0;
    const bool done = ended_within(pid, 20, &status);
    const std::string text = read_text(log);
    ASSERT_TRUE(done) << "the close button did not end the program within 20 s\n" << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(text.find("[GBRT] Saved battery RAM"), std::string::npos) << text;
}

TEST(SlangPresetWindow, the_close_button_ends_the_program_with_its_battery_ram_saved_during_a_long_draw) {
    kestrun_test::run_windowed(close_button_during_a_long_draw);
}

// A preset of 1,024 passes of its own (each source differs, so none comes
// from the cache), whose compile takes seconds; its path.
std::string many_passes(const std::string& dir) {
    const std::string copy = read_text(dir + "copy.slang");
    std::ofstream preset(dir + "many.slangp");
    preset << "shaders = 1024\n";
    for (int i = 0; i < 1024; ++i) {
        const std::string name = "many" + std::to_string(i) + ".slang";
        std::ofstream(dir + name) << "#version 450\n// pass " << i << "\n" << copy.substr(copy.find('\n') + 1);
        preset << "shader" << i << " = " << name << "\n";
    }
    return dir + "many.slangp";
}

// And while the window compiles such a preset.
void sigterm_during_a_long_compile(const char* state) {
    const std::string many = many_passes(copy_fixtures(state));
    std::ofstream(std::string(state) + "/librashader_probe.txt") << "ok " << slang_file_stamp(many) << " " << many << "\n";
    std::ofstream(std::string(state) + "/runtime_prefs.ini") << "window.scale=3\nshader.slang=" << many << "\n";
    const std::string log = std::string(state) + "/run.log";
    const pid_t pid = spawn_game(state);
    ASSERT_GT(pid, 0);
    bool started = false;
    for (int i = 0; i < 3000 && !started; ++i) {
        started = read_text(log).find("[SHADER] librashader API") != std::string::npos;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(started) << read_text(log);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(read_text(log).find("[SHADER] loaded"), std::string::npos) << "the compile was over too soon to judge";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    int status = 0;
    // The watcher's grace, the wait for the compile to let go and the save's
    // flush to disk: on a loaded machine the last alone can take seconds.
    const bool done = ended_within(pid, 20, &status);
    const std::string text = read_text(log);
    ASSERT_TRUE(done) << "SIGTERM did not end the program within 20 s of a compile\n" << text;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(text.find("[GBRT] Saved battery RAM"), std::string::npos) << text;
}

TEST(SlangPresetWindow, sigterm_ends_the_program_with_its_battery_ram_saved_during_a_long_compile) {
    kestrun_test::run_windowed(sigterm_during_a_long_compile);
}

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = read_text(e.path().string() + "/stat");
        const size_t paren = stat.rfind(')');
        if (paren == std::string::npos) continue;
        char state = 0;
        int ppid = 0;
        if (std::sscanf(stat.c_str() + paren + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
            out.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return out;
}

bool running(pid_t pid) {
    const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
}

bool send_debug_quit(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = false;
    for (int i = 0; i < 250 && !sent; ++i) {
        if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof(at)) == 0) {
            const char request[] = "{\"cmd\":\"quit\",\"id\":1}\n";
            sent = ::send(fd, request, sizeof(request) - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(request) - 1);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    char reply[256];
    if (sent) (void)::recv(fd, reply, sizeof(reply), 0);
    ::close(fd);
    return sent;
}

// The game ends while its test run of a slow preset draws: by the debug
// server's "quit" (which ends the process at once) or by SIGKILL. The test
// run ends with it.
void test_run_ends_with_the_game(const char* state) {
    const std::string slow = copy_fixtures(state) + "slow.slangp";
    for (const bool by_debug_quit : {true, false}) {
        SCOPED_TRACE(by_debug_quit ? "debug quit" : "SIGKILL");
        // On a busy machine a test run can end by itself (its window or its
        // context failing) before the game is ended: that round proves
        // nothing and is started again.
        pid_t game = -1, test_run = -1;
        const int port = 41000 + static_cast<int>(::getpid() % 2000) * 2 + (by_debug_quit ? 1 : 0);
        for (int attempt = 0; attempt < 3 && test_run < 0; ++attempt) {
            // Each round starts on the preset, whatever an earlier round's
            // verdict turned off.
            ::unlink((std::string(state) + "/librashader_probe.txt").c_str());
            std::ofstream(std::string(state) + "/runtime_prefs.ini") << "window.scale=3\nshader.slang=" << slow << "\n";
            game = spawn_game(state, {"KESTRUN_DEBUG_PORT=" + std::to_string(port)});
            ASSERT_GT(game, 0);
            std::vector<pid_t> tests;
            for (int i = 0; i < 1500 && tests.empty(); ++i) {
                tests = children_of(game);
                if (tests.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_EQ(tests.size(), 1u) << read_text(std::string(state) + "/run.log");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (running(tests[0])) {
                test_run = tests[0];
                break;
            }
            int ignored = 0;
            ::kill(game, SIGKILL);
            ended_within(game, 20, &ignored);
        }
        ASSERT_GT(test_run, 0) << "no test run was still drawing a second after it started\n"
                               << read_text(std::string(state) + "/run.log");
        if (by_debug_quit) EXPECT_TRUE(send_debug_quit(port));
        else ::kill(game, SIGKILL);
        int status = 0;
        EXPECT_TRUE(ended_within(game, 20, &status));
        bool gone = false;
        for (int i = 0; i < 300 && !gone; ++i) {
            gone = !running(test_run);
            if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(gone) << "the test run outlived the game";
        if (!gone) ::kill(test_run, SIGKILL);
    }
}

TEST(SlangPresetWindow, the_test_run_ends_when_the_game_ends) { kestrun_test::run_windowed(test_run_ends_with_the_game); }

// Waits up to `seconds` for `text` in the game's log.
bool logged_within(const char* state, const std::string& text, int seconds) {
    for (int i = 0; i < seconds * 50; ++i) {
        if (read_text(std::string(state) + "/run.log").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// A test run SIGKILL'd while it compiles (as the OOM killer would) is no
// verdict: nothing is stored and the game plays on. A preset stored slow
// (perhaps by a busy machine) is tested again at the next start, and loaded
// only once that test run has passed.
void killed_and_slow_test_runs(const char* state) {
    const std::string dir = copy_fixtures(state);
    const std::string many = many_passes(dir);
    const std::string verdicts = std::string(state) + "/librashader_probe.txt";
    std::ofstream(std::string(state) + "/runtime_prefs.ini") << "window.scale=3\nshader.slang=" << many << "\n";
    pid_t game = spawn_game(state);
    ASSERT_GT(game, 0);
    std::vector<pid_t> tests;
    for (int i = 0; i < 1500 && tests.empty(); ++i) {
        tests = children_of(game);
        if (tests.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(tests.size(), 1u) << read_text(std::string(state) + "/run.log");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(running(tests[0])) << "the test run ended by itself\n" << read_text(std::string(state) + "/run.log");
    ASSERT_EQ(::kill(tests[0], SIGKILL), 0);
    EXPECT_TRUE(logged_within(state, "[SHADER] probe of " + many + ": exit 0xE0000009", 30))
        << read_text(std::string(state) + "/run.log");
    // The verdict is stored in the same frame as that line, well within a second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(read_text(verdicts).find("failed"), std::string::npos) << read_text(verdicts);
    EXPECT_TRUE(running(game)) << "the game did not play on";
    ::kill(game, SIGTERM);
    int status = 0;
    EXPECT_TRUE(ended_within(game, 20, &status));

    const std::string invert = dir + "invert.slangp";
    std::ofstream(verdicts, std::ios::trunc) << "slow " << slang_file_stamp(invert) << " " << invert << "\n";
    std::ofstream(std::string(state) + "/runtime_prefs.ini", std::ios::trunc)
        << "window.scale=3\nshader.slang=" << invert << "\n";
    ::unlink((std::string(state) + "/run.log").c_str());
    game = spawn_game(state);
    ASSERT_GT(game, 0);
    EXPECT_TRUE(logged_within(state, "[SHADER] loaded " + invert, 120)) << read_text(std::string(state) + "/run.log");
    const std::string log = read_text(std::string(state) + "/run.log");
    const size_t tested = log.find("[SHADER] probe of " + invert + ": exit 0x00000000");
    ASSERT_NE(tested, std::string::npos) << log;
    EXPECT_LT(tested, log.find("[SHADER] loaded " + invert)) << log;
    EXPECT_EQ(read_text(verdicts).rfind("ok ", 0), 0u) << read_text(verdicts);
    ::kill(game, SIGTERM);
    EXPECT_TRUE(ended_within(game, 20, &status));
}

TEST(SlangPresetWindow, a_killed_test_run_is_no_verdict_and_a_stored_slow_preset_is_tested_again) {
    kestrun_test::run_windowed(killed_and_slow_test_runs);
}

}  // namespace

// A test run of a preset starts this program again with KESTRUN_SHADER_PROBE:
// then it is the front-end's probe child, which ends the process.
int main(int argc, char** argv) {
    if (std::getenv("KESTRUN_SHADER_PROBE")) {
        gb_platform_init(1);
        _exit(90);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
