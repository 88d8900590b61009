// A first run as a new player makes it, in one script: build/kestrun with a
// fresh state folder holding only the demo cartridge's rom.cfg, the
// launcher shown (no KESTRUN_NO_LAUNCHER), Return on that fresh launcher
// starting the game (a run of its own), then Configure on the controller card,
// PLAY, the game running, Escape for the runtime menu, F10 for the settings
// window, F5 and F8 on the first state slot, and Quit game from the menu.
// Keys and clicks come from the X server (XTEST); the debug server only
// reports state. Each step leaves a PNG of the screen in
// build/test-artifacts/walkthrough/ for a person to look at.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>


#include "debug_client.h"
#include "host/host_png.h"
#include "json_check.h"
#include "tests/support/xvfb_rerun.h"
#include "tests/support/x_input.h"
#include "tests/support/x_screen.h"

#include <X11/Xutil.h>

using jsontest::Value;

namespace {

namespace fs = std::filesystem;

const char kShots[] = KESTRUN_BINARY_DIR "/test-artifacts/walkthrough";

using kestrun_test::grab_screen;
using kestrun_test::Screen;

void keep_shot(const Screen& s, const std::string& name) { kestrun_test::keep_shot(s, kShots, name); }

// Pixels that differ between two shots of the same size, by more than a
// little in some channel.
long changed_pixels(const Screen& a, const Screen& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    long n = 0;
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((a.rgb[i] >> shift) & 0xFF) - int((b.rgb[i] >> shift) & 0xFF);
            if (d > 24 || d < -24) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// build/kestrun on this display, its own state folder and debug port.
class Program {
public:
    Program(const std::string& state, int port) : port_(port) {
        std::vector<std::string> words{std::string(KESTRUN_BINARY_DIR) + "/kestrun"};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("KESTRUN_", 0) == 0) continue;
            env.push_back(entry);
        }
        for (const std::string& e : {"KESTRUN_STATE_DIR=" + state, "KESTRUN_DEBUG_PORT=" + std::to_string(port),
                                     std::string("KESTRUN_NO_NATIVE_DIALOGS=1"),
                                     std::string("SDL_VIDEO_X11_FORCE_EGL=1"), std::string("SDL_AUDIODRIVER=dummy")})
            env.push_back(e);
        std::vector<char*> argv, envp;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& w : env) envp.push_back(w.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }

    // The game's debug server, once the game runs (the launcher has none).
    bool connect(int wait_ms) {
        for (int waited = 0; waited < wait_ms && !client_; waited += 100) {
            auto c = std::make_unique<dbgtest::Client>(port_);
            if (c->connected()) client_ = std::move(c);
            else std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return client_ != nullptr;
    }
    Value ask(const std::string& request) {
        Value v;
        if (!client_) return v;
        client_->send_raw(request + "\n");
        for (int i = 0; i < 50; ++i) {
            const std::string text = client_->line(5000, false);
            if (text.empty()) break;
            v = Value{};
            if (jsontest::parse(text, &v) && !v.has("event")) return v;
        }
        return Value{};
    }
    bool wait_menu(const char* key, bool value) {
        for (int i = 0; i < 300; ++i) {
            if (ask(R"({"cmd":"menu"})")[key].b == value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // The exit status once the program ends within ten seconds, else -1.
    int exit_status() { return dbgtest::wait_exit_status(pid_); }

private:
    int port_;
    pid_t pid_ = -1;
    std::unique_ptr<dbgtest::Client> client_;
};

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A key from the X server, held long enough for a frame or two to see it.
void press(kestrun_test::XInput& x, KeySym key) {
    ASSERT_TRUE(x.key(key, true)) << "no key for keysym " << key;
    pause_ms(80);
    ASSERT_TRUE(x.key(key, false));
    pause_ms(250);
}

void click(kestrun_test::XInput& x, int sx, int sy) {
    x.move(sx, sy);
    pause_ms(150);
    x.button(1, true);
    pause_ms(80);
    x.button(1, false);
    pause_ms(400);
}

// Screens until the launcher's PLAY button (its pink, at its place in the
// 1100 x 880 launcher centred on the screen) shows.
bool wait_for_launcher(int ox, int oy, Screen* out) {
    for (int i = 0; i < 150; ++i) {
        *out = grab_screen();
        if (out->width > 0) {
            const uint32_t c = out->at(ox + 1000, oy + 818);
            const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
            if (r > 150 && g < 100 && b > 80) return true;
        }
        pause_ms(100);
    }
    return false;
}

void first_run(const char* state) {
    std::error_code ec;
    fs::remove_all(kShots, ec);
    fs::create_directories(kShots);
    std::ofstream(std::string(state) + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    kestrun_test::XInput x;
    ASSERT_TRUE(x.ok()) << x.why();
    const Screen blank = grab_screen();
    ASSERT_GT(blank.width, 0);
    const int ox = (blank.width - 1100) / 2, oy = (blank.height - 880) / 2;

    // 0. Return on a fresh launcher, before any other key or click: the
    // focused PLAY starts the game (a first run of its own, in a folder of
    // its own; the program is ended once the game answers).
    {
        const std::string fresh = std::string(state) + "/return-first";
        fs::create_directories(fresh);
        std::ofstream(fresh + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
        Program first(fresh, dbgtest::free_port());
        ASSERT_TRUE(first.started());
        Screen shown;
        ASSERT_TRUE(wait_for_launcher(ox, oy, &shown)) << "the launcher did not show";
        // The pointer over the launcher, which then has the keys (no window
        // manager here: the focus follows the pointer).
        x.move(ox + 760, oy + 600);
        pause_ms(500);
        keep_shot(grab_screen(), "00-fresh-launcher");
        press(x, XK_Return);
        ASSERT_TRUE(first.connect(20000)) << "Return on a fresh launcher started no game";
        pause_ms(500);
        keep_shot(grab_screen(), "00-return-started-the-game");
    }
    fs::remove_all(std::string(state) + "/return-first", ec);
    for (int i = 0; i < 50 && changed_pixels(blank, grab_screen()) > 1000; ++i) pause_ms(100);  // the window gone

    Program p(state, dbgtest::free_port());
    ASSERT_TRUE(p.started());

    // 1. The launcher.
    Screen launcher;
    ASSERT_TRUE(wait_for_launcher(ox, oy, &launcher)) << "the launcher did not show";
    pause_ms(500);
    launcher = grab_screen();
    keep_shot(launcher, "01-launcher");

    // 2. Configure on the controller card: the bindings page.
    click(x, ox + 606, oy + 333);
    const Screen configure = grab_screen();
    keep_shot(configure, "02-configure");
    EXPECT_GT(changed_pixels(launcher, configure), 20000) << "Configure opened the controller page";

    // 3. PLAY: the launcher gives way to the game, whose debug server answers.
    click(x, ox + 970, oy + 818);
    ASSERT_TRUE(p.connect(20000)) << "the game did not start";
    pause_ms(1000);
    const Value window = p.ask(R"({"cmd":"window"})");
    ASSERT_TRUE(window["ok"].b);
    const Screen game = grab_screen();
    keep_shot(game, "03-game");
    const uint64_t frame = uint64_t(p.ask(R"({"cmd":"ping"})")["frame"].n);
    pause_ms(500);
    EXPECT_GT(uint64_t(p.ask(R"({"cmd":"ping"})")["frame"].n), frame) << "the game runs";

    // The pointer over the game window, which takes the keys (no window
    // manager here: the focus follows the pointer).
    x.move(blank.width / 2, blank.height / 2);
    pause_ms(200);

    // 4. Escape: the runtime menu.
    press(x, XK_Escape);
    ASSERT_TRUE(p.wait_menu("main_open", true)) << "Escape opens the runtime menu";
    const Screen menu = grab_screen();
    keep_shot(menu, "04-runtime-menu");
    EXPECT_GT(changed_pixels(game, menu), 20000);
    press(x, XK_Escape);
    ASSERT_TRUE(p.wait_menu("main_open", false));

    // 5. F10: the settings window; Escape back to the runtime menu, and
    // Escape again to the game.
    press(x, XK_F10);
    ASSERT_TRUE(p.wait_menu("settings_open", true)) << "F10 opens the settings window";
    keep_shot(grab_screen(), "05-settings");
    press(x, XK_Escape);
    ASSERT_TRUE(p.wait_menu("settings_open", false));
    ASSERT_TRUE(p.wait_menu("main_open", true));
    press(x, XK_Escape);
    ASSERT_TRUE(p.wait_menu("main_open", false));

    // 6. F5 saves the first slot, F8 loads it.
    EXPECT_FALSE(p.ask(R"({"cmd":"save_slot_path","slot":0})")["exists"].b);
    press(x, XK_F5);
    bool saved = false;
    for (int i = 0; i < 100 && !saved; ++i, pause_ms(20))
        saved = p.ask(R"({"cmd":"save_slot_path","slot":0})")["exists"].b;
    EXPECT_TRUE(saved) << "F5 wrote the first slot";
    keep_shot(grab_screen(), "06-saved");
    press(x, XK_F8);
    keep_shot(grab_screen(), "07-loaded");

    // 7. Quit game from the System page, pressed twice.
    press(x, XK_Escape);
    ASSERT_TRUE(p.wait_menu("main_open", true));
    for (int i = 0; i < 3; ++i) press(x, XK_Down);  // Display, Graphics, Audio, System
    press(x, XK_Return);
    press(x, XK_Up);  // wraps to the last row, Quit game
    press(x, XK_Return);
    keep_shot(grab_screen(), "08-quit-prompt");
    press(x, XK_Return);
    EXPECT_EQ(p.exit_status(), 0) << "Quit game ends the program";
    EXPECT_TRUE(fs::exists(std::string(state) + "/vellora.sav")) << "battery RAM written";
}

TEST(Walkthrough, a_first_run_from_the_launcher_to_quit) {
    if (kestrun_test::in_xvfb_child()) {
        const char* state = std::getenv("KESTRUN_STATE_DIR");
        ASSERT_NE(state, nullptr);
        first_run(state);
        return;
    }
    char pattern[] = "/tmp/kestrun-walk-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const kestrun_test::XvfbRun run =
        kestrun_test::rerun_under_xvfb("Walkthrough.a_first_run_from_the_launcher_to_quit", pattern, {}, {},
                                       "1280x1024x24");
    std::error_code ec;
    fs::remove_all(pattern, ec);
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(run.code, 0) << "the windowed run failed; see its output above";
}

}  // namespace
