// A developer's session as a new user would start it: build/kestrun on the
// demo cartridge in a window under xvfb-run, a fresh state folder, the
// debug server on a free port, and a test client that drives the front-end
// through the server and checks pictures it asks for.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debug_client.h"
#include "json_check.h"
#include "tests/support/png_shot.h"
#include "tests/support/xvfb_rerun.h"

using jsontest::Value;

namespace {

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// build/kestrun under xvfb-run, with its own state folder and port,
// `prefs` as its runtime_prefs.ini when given and `extra_env` in its
// environment; `prepare`, when given, puts more files in the state folder
// before the start.
class Session {
public:
    explicit Session(const std::string& prefs = "", const std::vector<std::string>& extra_env = {},
                     const std::function<void(const std::string& dir)>& prepare = nullptr) {
        char tmpl[] = "/tmp/kestrun-dbgsession-XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        dir_ = tmpl;
        std::ofstream(dir_ + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
        if (!prefs.empty()) std::ofstream(dir_ + "/runtime_prefs.ini") << prefs;
        if (prepare) prepare(dir_);
        const std::string xvfb = kestrun_test::find_in_path("xvfb-run");
        if (xvfb.empty()) return;
        port_ = dbgtest::free_port();
        std::vector<std::string> words{xvfb, "-a", kestrun_test::xvfb_first_display(), "-s", "-screen 0 1280x1024x24", std::string(KESTRUN_BINARY_DIR) + "/kestrun"};
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("KESTRUN_", 0) == 0) continue;
            env.push_back(entry);
        }
        for (const std::string& e : {"KESTRUN_STATE_DIR=" + dir_, "KESTRUN_DEBUG_PORT=" + std::to_string(port_),
                                     std::string("KESTRUN_NO_LAUNCHER=1"), std::string("KESTRUN_LAUNCHER=0"),
                                     std::string("SDL_VIDEO_X11_FORCE_EGL=1"), std::string("SDL_AUDIODRIVER=dummy")})
            env.push_back(e);
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<char*> argv, envp;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& w : env) envp.push_back(w.data());
        envp.push_back(nullptr);
        // Its own process group, so that ending it ends the X server too.
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        if (::posix_spawn(&pid_, xvfb.c_str(), nullptr, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
        started_ = pid_ > 0;
        for (int i = 0; started_ && i < 300 && !client_; ++i) {
            auto c = std::make_unique<dbgtest::Client>(port_);
            if (c->connected()) client_ = std::move(c);
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~Session() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    bool started() const { return started_; }
    bool connected() const { return client_ != nullptr; }
    const std::string& dir() const { return dir_; }

    // One reply, skipping events; every line must be JSON.
    Value ask(const std::string& request) {
        client_->send_raw(request + "\n");
        for (int i = 0; i < 50; ++i) {
            const std::string text = client_->line(5000, false);
            Value v;
            EXPECT_TRUE(jsontest::parse(text, &v)) << request << " -> '" << text << "'";
            if (!v.has("event")) return v;
        }
        return Value{};
    }

    uint64_t frame() { return uint64_t(ask(R"({"cmd":"ping"})")["frame"].n); }

    // Lets a paused game run `n` frames and waits for it to pause again.
    bool step(int n = 1) {
        if (!ask(R"({"cmd":"step","count":)" + std::to_string(n) + "}")["ok"].b) return false;
        for (int i = 0; i < 50; ++i) {
            const std::string text = client_->line(5000, false);
            if (text.find(R"("event":"step_done")") != std::string::npos) return true;
            if (text.empty()) return false;
        }
        return false;
    }

    // Waits until the menu record's `key` reads `value`.
    bool wait_menu(const char* key, bool value) {
        for (int i = 0; i < 200; ++i) {
            if (ask(R"({"cmd":"menu"})")[key].b == value) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The presented guest picture, through the server.
    kestrun_test::Shot picture(const std::string& name) {
        kestrun_test::Shot shot;
        const std::string path = dir_ + "/" + name + ".png";
        if (ask(R"({"cmd":"screenshot","path":")" + path + "\"}")["ok"].b) kestrun_test::read_png(path, &shot);
        return shot;
    }

    // The next presented window, written while the game runs one frame.
    kestrun_test::Shot window_shot(const std::string& name) {
        kestrun_test::Shot shot;
        const std::string path = dir_ + "/" + name + ".png";
        if (ask(R"({"cmd":"window_screenshot","path":")" + path + "\"}")["ok"].b && step() && wait_file(path))
            kestrun_test::read_png(path, &shot);
        return shot;
    }

    // The next event line named `name` (unread lines before it are passed
    // over); an empty value when none comes.
    Value wait_event(const std::string& name) {
        for (int i = 0; i < 200; ++i) {
            const std::string text = client_->line(5000, false);
            if (text.empty()) break;
            Value v;
            if (jsontest::parse(text, &v) && v["event"].s == name) return v;
        }
        return Value{};
    }

    // True once the game has presented `n` more frames, within `seconds`
    // (a program stuck before its first frame answers nothing).
    bool runs_frames(uint64_t n, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        const uint64_t target = frame() + n;
        while (std::chrono::steady_clock::now() < deadline) {
            if (frame() >= target) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    void wait_frames(uint64_t n) {
        const uint64_t target = frame() + n;
        for (int i = 0; i < 500 && frame() < target; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    bool wait_file(const std::string& path) {
        for (int i = 0; i < 300; ++i) {
            if (exists(path)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // written whole by now
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // The exit status once the program ends within ten seconds, else -1.
    int exit_status() {
        int status = 0;
        for (int i = 0; i < 1000; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

private:
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool started_ = false;
    std::unique_ptr<dbgtest::Client> client_;
};

}  // namespace

// The game area of a window shot.
std::vector<uint32_t> game_area(const kestrun_test::Shot& shot, const Value& window) {
    std::vector<uint32_t> out;
    const int x0 = int(window["game_x"].n), y0 = int(window["game_y"].n);
    const int w = int(window["game_width"].n), h = int(window["game_height"].n);
    for (int y = y0; y < y0 + h && y < shot.height; ++y)
        for (int x = x0; x < x0 + w && x < shot.width; ++x) out.push_back(shot.at(x, y));
    return out;
}

TEST(debug_session, a_client_drives_the_window_its_states_and_its_pictures) {
    // The corner notices of F5 and F8 ("Saved ...", "Loaded ...") differ and
    // lie over the game area the shots compare, so this run goes without.
    Session s("notify.save_load=0\n");
    if (!s.started()) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(s.connected()) << "the program did not serve its debug port";
    s.wait_frames(30);

    const Value window = s.ask(R"({"cmd":"window"})");
    ASSERT_TRUE(window["ok"].b);
    const int ww = int(window["window_width"].n), wh = int(window["window_height"].n);

    // The presented guest picture, and the one composed from the machine.
    const kestrun_test::Shot frame = s.picture("frame");
    EXPECT_EQ(frame.width, 160);
    EXPECT_EQ(frame.height, 144);
    EXPECT_EQ(s.ask(R"({"cmd":"screenshot","recompose":1,"path":")" + s.dir() + "/composed.ppm\"}")["source"].s,
              "composed");

    // Synthetic input reaches the window; the front-end keeps its ranges.
    EXPECT_FALSE(s.ask(R"({"cmd":"ui_event","key":"NoSuchKey"})")["ok"].b);
    const int before = int(s.ask(R"({"cmd":"speed"})")["effective_percent"].n);
    EXPECT_EQ(s.ask(R"({"cmd":"speed","percent":5})")["effective_percent"].n, before);

    // F5 saves the player's first slot, the server's slot 0; the window
    // shot A shows the frame after it.
    ASSERT_TRUE(s.ask(R"({"cmd":"pause"})")["ok"].b);
    EXPECT_FALSE(s.ask(R"({"cmd":"save_slot_path","slot":0})")["exists"].b);
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"F5"})")["ok"].b);
    const kestrun_test::Shot a = s.window_shot("a");
    EXPECT_EQ(a.width, ww);
    EXPECT_EQ(a.height, wh);
    const Value slot = s.ask(R"({"cmd":"save_slot_path","slot":0})");
    EXPECT_TRUE(slot["exists"].b);
    EXPECT_NE(slot["path"].s.find(".state1"), std::string::npos) << slot["path"].s;

    // Frames on, then F8: the frame after the load is A's frame again.
    ASSERT_TRUE(s.step(40));
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"F8"})")["ok"].b);
    const kestrun_test::Shot b = s.window_shot("b");
    EXPECT_EQ(game_area(b, window), game_area(a, window)) << "the loaded state shows A's picture";

    // Pictures of 20 frames, then Rewind held: what it shows is one of them.
    std::vector<std::vector<uint32_t>> earlier;
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(s.step());
        earlier.push_back(s.picture("earlier").pixels);
    }
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"R","down":1})")["ok"].b);
    ASSERT_TRUE(s.step(10));
    const kestrun_test::Shot held = s.picture("held");
    const Value rewind = s.ask(R"({"cmd":"rewind"})");
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"R","down":0})")["ok"].b);
    ASSERT_TRUE(s.step());
    EXPECT_TRUE(rewind["enabled"].b);
    EXPECT_GT(rewind["states"].n, 0);
    bool seen = false;
    for (const auto& pixels : earlier) seen = seen || pixels == held.pixels;
    EXPECT_TRUE(seen) << "a rewound frame is one shown before";
    EXPECT_NE(held.pixels, earlier.back()) << "the hold went back";

    // Escape opens the runtime menu over the game; a shot shows it.
    const kestrun_test::Shot plain = s.window_shot("plain");
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"Escape"})")["ok"].b);
    ASSERT_TRUE(s.ask(R"({"cmd":"continue"})")["ok"].b);
    EXPECT_TRUE(s.wait_menu("main_open", true));
    const std::string menu_png = s.dir() + "/menu.png";
    ASSERT_TRUE(s.ask(R"({"cmd":"window_screenshot","path":")" + menu_png + "\"}")["ok"].b);
    ASSERT_TRUE(s.wait_file(menu_png));
    kestrun_test::Shot menu;
    ASSERT_TRUE(kestrun_test::read_png(menu_png, &menu));
    EXPECT_NE(game_area(menu, window), game_area(plain, window)) << "the menu is drawn over the game";

    // Escape again closes it; F10 opens the settings window.
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"Escape"})")["ok"].b);
    EXPECT_TRUE(s.wait_menu("main_open", false));
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"F10"})")["ok"].b);
    EXPECT_TRUE(s.wait_menu("settings_open", true));

    // Leaving through the server ends the program as the player's quit
    // does, battery RAM written.
    EXPECT_TRUE(s.ask(R"({"cmd":"menu","leave":"quit"})")["ok"].b);
    EXPECT_EQ(s.exit_status(), 0);
    EXPECT_TRUE(exists(s.dir() + "/vellora.sav"));
}

// A state file whose CPU record puts the CPU in work RAM, where the demo's
// translation has no code: load_state and F8 (with the file in the selected
// slot) both refuse it, nothing of it is installed, and the game runs on
// instead of stopping at its next dispatch.
TEST(debug_session, a_state_the_game_cannot_run_is_refused_and_play_goes_on) {
    Session s;
    if (!s.started()) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(s.connected()) << "the program did not serve its debug port";
    s.wait_frames(30);
    ASSERT_TRUE(s.ask(R"({"cmd":"pause"})")["ok"].b);

    // The game's own state with only the program counter (CPU record offset
    // 10, after the 56-byte header) moved to 0xC000.
    const std::string good = s.dir() + "/good.state";
    ASSERT_TRUE(s.ask(R"({"cmd":"save_state","path":")" + good + "\"}")["ok"].b);
    std::vector<char> bytes;
    {
        std::ifstream in(good, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_GT(bytes.size(), 100u);
    bytes[56 + 10] = char(0x00);
    bytes[56 + 11] = char(0xC0);
    const std::string slot_path = s.ask(R"({"cmd":"save_slot_path","slot":0})")["path"].s;
    ASSERT_FALSE(slot_path.empty());
    const std::string bad = s.dir() + "/bad.state";
    for (const std::string& p : {bad, slot_path})
        std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));

    const kestrun_test::Shot before = s.picture("before");
    EXPECT_EQ(s.ask(R"({"cmd":"load_state","path":")" + bad + "\"}")["error"].s, "load failed");
    EXPECT_EQ(s.ask(R"({"cmd":"get_registers"})")["PC"].s.rfind("0xC", 0), std::string::npos) << "nothing installed";
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"F8"})")["ok"].b);
    ASSERT_TRUE(s.step(1));
    EXPECT_EQ(s.ask(R"({"cmd":"get_registers"})")["PC"].s.rfind("0xC", 0), std::string::npos) << "F8 installed nothing";

    // Play goes on: frames advance and the game answers.
    const uint64_t at = s.frame();
    ASSERT_TRUE(s.step(30)) << "the game stopped";
    EXPECT_EQ(s.frame(), at + 30);
    EXPECT_TRUE(s.ask(R"({"cmd":"load_state","path":")" + good + "\"}")["ok"].b) << "a good file still loads";
    ASSERT_TRUE(s.step(1));
    EXPECT_EQ(s.picture("after").width, before.width);
    ASSERT_TRUE(s.ask(R"({"cmd":"quit"})")["ok"].b);
    EXPECT_EQ(s.exit_status(), 0);
}

// A shipped preset named in KESTRUN_SHADER_PRESET is on from the start: the
// window shows the guest picture with every colour inverted, drawn by the
// librashader.so beside the program.
TEST(debug_session, a_shipped_shader_preset_named_at_start_shows_on_the_game) {
    const std::string preset = std::string(KESTRUN_BINARY_DIR) + "/shaders/kestrun/invert.slangp";
    Session s("notify.save_load=0\n", {"KESTRUN_SHADER_PRESET=" + preset});
    if (!s.started()) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(s.connected()) << "the program did not serve its debug port";
    s.wait_frames(30);
    const Value window = s.ask(R"({"cmd":"window"})");
    ASSERT_TRUE(window["ok"].b);
    const double x0 = window["game_x"].n, y0 = window["game_y"].n;
    const double sx = window["game_width"].n / 160.0, sy = window["game_height"].n / 144.0;
    // The preset is first test-run in a child copy of the program, so it may
    // take a while on a busy machine before the game shows it.
    int checked = 0, inverted = 0;
    for (int attempt = 0; attempt < 40; ++attempt) {
        ASSERT_TRUE(s.ask(R"({"cmd":"pause"})")["ok"].b);
        const kestrun_test::Shot shown = s.window_shot("shown");
        const kestrun_test::Shot guest = s.picture("guest");
        ASSERT_EQ(guest.width, 160);
        ASSERT_EQ(guest.height, 144);
        ASSERT_GT(shown.width, 0);
        checked = inverted = 0;
        for (int gy = 4; gy < 144; gy += 8)
            for (int gx = 4; gx < 160; gx += 8) {
                const int x = int(x0 + (gx + 0.5) * sx), y = int(y0 + (gy + 0.5) * sy);
                if (x >= shown.width || y >= shown.height) continue;
                ++checked;
                const uint32_t want = ~guest.at(gx, gy) & 0xFFFFFFu;
                inverted += kestrun_test::channel_distance(shown.at(x, y), want) <= 8;
            }
        ASSERT_TRUE(s.ask(R"({"cmd":"continue"})")["ok"].b);
        if (inverted * 10 >= checked * 9) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_GT(checked, 300);
    EXPECT_GE(inverted * 10, checked * 9) << inverted << " of " << checked << " points show the inverted colour";
    EXPECT_TRUE(s.ask(R"({"cmd":"menu","leave":"quit"})")["ok"].b);
    EXPECT_EQ(s.exit_status(), 0);
}

// A tool's press and release, each in one ui_event, reach the settings
// window's widgets as a player's do: a click on Quit opens the "Quit the
// game?" popup, Escape closes it, and the next Escape takes the player back
// to the runtime menu. (A popup that stays open swallows every Escape.)
TEST(debug_session, one_event_press_and_release_reaches_the_settings_widgets) {
    Session s;
    if (!s.started()) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(s.connected()) << "the program did not serve its debug port";
    s.wait_frames(30);
    const Value window = s.ask(R"({"cmd":"window"})");
    ASSERT_TRUE(window["ok"].b);
    const int ww = int(window["window_width"].n), wh = int(window["window_height"].n);
    // The footer's last button, "Quit", in the 800 x 720 window.
    const std::string quit = R"({"cmd":"ui_event","button":1,"x":)" + std::to_string(ww - 110) +
                             R"(,"y":)" + std::to_string(wh - 49) + "}";
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"F10"})")["ok"].b);
    ASSERT_TRUE(s.wait_menu("settings_open", true));
    settle();

    // Held across frames, as a slow tool would: the popup takes the
    // Escape, and the settings window stays.
    ASSERT_TRUE(s.ask(quit)["ok"].b);
    settle();
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"Escape","down":1})")["ok"].b);
    settle();
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"Escape","down":0})")["ok"].b);
    settle();
    Value menu = s.ask(R"({"cmd":"menu"})");
    ASSERT_TRUE(menu["settings_open"].b);
    ASSERT_FALSE(menu["main_open"].b) << "the click opened the popup, which took the Escape";

    // Press and release in one event each.
    ASSERT_TRUE(s.ask(quit)["ok"].b);
    settle();
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"Escape"})")["ok"].b);
    settle();
    menu = s.ask(R"({"cmd":"menu"})");
    EXPECT_TRUE(menu["settings_open"].b);
    EXPECT_FALSE(menu["main_open"].b);
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","key":"Escape"})")["ok"].b);
    EXPECT_TRUE(s.wait_menu("main_open", true)) << "the first Escape closed the popup";

    EXPECT_TRUE(s.ask(R"({"cmd":"menu","leave":"quit"})")["ok"].b);
    EXPECT_EQ(s.exit_status(), 0);
}

namespace {

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace

// Files in the state folder that the program refuses to read: the window
// still draws and quits as usual, and none of them is replaced (the LAN
// identity alone would rewrite the preferences at once).
TEST(debug_session, refused_files_in_the_state_folder_are_left_alone_and_the_window_runs) {
    const std::string big_prefs = "ui.menu_dim=10\nlan.nickname=Kes\n" + std::string(size_t(1) << 20, '#') + "\n";
    const std::string long_line = "#" + std::string(size_t(2) << 20, 'x') + "\nui.menu_dim=10\n";
    struct Case {
        const char* name;
        std::string prefs;
        std::function<void(const std::string&)> prepare;
        std::function<bool(const std::string&)> unchanged;
    } cases[] = {
        {"runtime_prefs.ini over 1 MiB", big_prefs, nullptr,
         [&](const std::string& dir) { return text_of(dir + "/runtime_prefs.ini") == big_prefs; }},
        {"runtime_prefs.ini with one 2 MiB line", long_line, nullptr,
         [&](const std::string& dir) { return text_of(dir + "/runtime_prefs.ini") == long_line; }},
        // The control: a layout the program reads is written back with the
        // entries it did not use kept.
        {"imgui.ini a layout", "",
         [](const std::string& dir) {
             std::ofstream(dir + "/imgui.ini") << "[Window][Kept layout]\nPos=10,20\nSize=300,200\n";
         },
         [](const std::string& dir) {
             const std::string text = text_of(dir + "/imgui.ini");
             return text.find("[Window][Kept layout]\nPos=10,20\nSize=300,200\n") != std::string::npos &&
                    text.find("[Window][", 1) != std::string::npos;
         }},
        {"imgui.ini a FIFO", "",
         [](const std::string& dir) { ASSERT_EQ(::mkfifo((dir + "/imgui.ini").c_str(), 0600), 0); },
         [](const std::string& dir) {
             struct stat st {};
             return ::lstat((dir + "/imgui.ini").c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
         }},
        {"imgui.ini a folder", "",
         [](const std::string& dir) { ASSERT_EQ(::mkdir((dir + "/imgui.ini").c_str(), 0755), 0); },
         [](const std::string& dir) {
             struct stat st {};
             return ::lstat((dir + "/imgui.ini").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s(c.prefs, {}, c.prepare);
        if (!s.started()) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_TRUE(s.connected()) << "the program did not serve its debug port";
        ASSERT_TRUE(s.runs_frames(30, 20)) << "the window drew no frames";
        const std::string shot = s.dir() + "/running.png";
        EXPECT_TRUE(s.ask(R"({"cmd":"window_screenshot","path":")" + shot + "\"}")["ok"].b);
        EXPECT_TRUE(s.wait_file(shot)) << "no window shot";
        EXPECT_TRUE(s.wait_event("window_screenshot_done")["ok"].b);
        // A shot that cannot be written is told as such, and the FIFO in
        // its place stays one.
        const std::string fifo = s.dir() + "/shot_fifo.png";
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        EXPECT_TRUE(s.ask(R"({"cmd":"window_screenshot","path":")" + fifo + "\"}")["ok"].b);
        const Value failed = s.wait_event("window_screenshot_done");
        EXPECT_TRUE(failed.has("ok") && !failed["ok"].b);
        EXPECT_EQ(failed["error"].s, "is not a regular file");
        struct stat fifo_st {};
        EXPECT_TRUE(::lstat(fifo.c_str(), &fifo_st) == 0 && S_ISFIFO(fifo_st.st_mode));
        // Opening and closing the settings window writes the layout.
        s.ask(R"({"cmd":"ui_event","key":"F10"})");
        s.wait_menu("settings_open", true);
        s.ask(R"({"cmd":"ui_event","key":"F10"})");
        s.wait_frames(90);
        EXPECT_TRUE(s.ask(R"({"cmd":"menu","leave":"quit"})")["ok"].b);
        EXPECT_EQ(s.exit_status(), 0) << "the program did not end by itself";
        EXPECT_TRUE(c.unchanged(s.dir()));
    }
}
