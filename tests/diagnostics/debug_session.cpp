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
// before the start. With `args` starting "--benchmark" it runs headless,
// without the X server.
class Session {
public:
    explicit Session(const std::string& prefs = "", const std::vector<std::string>& extra_env = {},
                     const std::function<void(const std::string& dir)>& prepare = nullptr,
                     const std::vector<std::string>& args = {}) {
        char tmpl[] = "/tmp/kestrun-dbgsession-XXXXXX";
        if (!::mkdtemp(tmpl)) return;
        dir_ = tmpl;
        std::ofstream(dir_ + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
        if (!prefs.empty()) std::ofstream(dir_ + "/runtime_prefs.ini") << prefs;
        if (prepare) prepare(dir_);
        const bool headless = !args.empty() && args[0] == "--benchmark";
        const std::string program = std::string(KESTRUN_BINARY_DIR) + "/kestrun";
        const std::string xvfb = headless ? program : kestrun_test::find_in_path("xvfb-run");
        if (xvfb.empty()) return;
        port_ = dbgtest::free_port();
        std::vector<std::string> words{xvfb, "-a", kestrun_test::xvfb_first_display(), "-s", "-screen 0 1280x1024x24", program};
        if (headless) words = {program};
        words.insert(words.end(), args.begin(), args.end());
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

    // The window after the paused game has run one more frame: the shot of
    // a paused game is written at once.
    kestrun_test::Shot window_shot(const std::string& name) {
        kestrun_test::Shot shot;
        const std::string path = dir_ + "/" + name + ".png";
        if (step() && ask(R"({"cmd":"window_screenshot","path":")" + path + "\"}")["ok"].b && wait_file(path))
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

    // Where the open settings window last drew `label` (x0, y0, x1, y1).
    bool rect(const std::string& label, double r[4]) {
        const Value v = ask(R"({"cmd":"control_rect","label":")" + label + "\"}");
        if (!v["ok"].b) return false;
        r[0] = v["x0"].n, r[1] = v["y0"].n, r[2] = v["x1"].n, r[3] = v["y1"].n;
        return true;
    }
    bool drawn(const std::string& label) {
        double r[4];
        return rect(label, r);
    }

    // A player's click: the pointer gets there first, and the button goes
    // down and up in later frames of the window (the menu holds the game,
    // so frames are waited for by time).
    void click(int x, int y) {
        const std::string at = R"({"cmd":"ui_event","x":)" + std::to_string(x) + ",\"y\":" + std::to_string(y);
        ask(at + "}");
        pause_ms(120);
        ask(at + R"(,"button":1,"down":1})");
        pause_ms(120);
        ask(at + R"(,"button":1,"down":0})");
        pause_ms(200);
    }

    // Dear ImGui reads keys once a frame: a press and release in the same
    // frame would be lost, so they go out apart.
    void key(const std::string& name) {
        ask(R"({"cmd":"ui_event","key":")" + name + R"(","down":1})");
        pause_ms(120);
        ask(R"({"cmd":"ui_event","key":")" + name + R"(","down":0})");
        pause_ms(200);
    }

    static void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

    std::string prefs() const {
        std::ifstream in(dir_ + "/runtime_prefs.ini");
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Waits up to `ms` for runtime_prefs.ini to hold the line `line`.
    bool wait_pref(const std::string& line, int ms = 3000) {
        for (int waited = 0;; waited += 50) {
            if (("\n" + prefs()).find("\n" + line + "\n") != std::string::npos) return true;
            if (waited >= ms) return false;
            pause_ms(50);
        }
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
    int exit_status() { return dbgtest::wait_exit_status(pid_); }

private:
    std::string dir_;
    int port_ = 0;
    pid_t pid_ = -1;
    bool started_ = false;
    std::unique_ptr<dbgtest::Client> client_;
};

// Sampled points of the guest picture as the window shows them, and how many
// show the guest's colour inverted; retried for up to `seconds`, since a
// chosen preset is first test-run in a child copy of the program, which may
// take a while on a busy machine.
struct Inverted {
    int checked = 0, inverted = 0;
    bool most() const { return checked > 300 && inverted * 10 >= checked * 9; }
};

Inverted inverted_points(Session& s, double seconds = 90.0) {
    Inverted out;
    const Value window = s.ask(R"({"cmd":"window"})");
    EXPECT_TRUE(window["ok"].b);
    const double x0 = window["game_x"].n, y0 = window["game_y"].n;
    const double sx = window["game_width"].n / 160.0, sy = window["game_height"].n / 144.0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
    do {
        if (!s.ask(R"({"cmd":"pause"})")["ok"].b) return out;
        const kestrun_test::Shot shown = s.window_shot("shown");
        const kestrun_test::Shot guest = s.picture("guest");
        s.ask(R"({"cmd":"continue"})");
        EXPECT_EQ(guest.width, 160);
        EXPECT_EQ(guest.height, 144);
        if (guest.width != 160 || guest.height != 144 || shown.width <= 0) return out;
        out = Inverted{};
        for (int gy = 4; gy < 144; gy += 8)
            for (int gx = 4; gx < 160; gx += 8) {
                const int x = int(x0 + (gx + 0.5) * sx), y = int(y0 + (gy + 0.5) * sy);
                if (x >= shown.width || y >= shown.height) continue;
                ++out.checked;
                const uint32_t want = ~guest.at(gx, gy) & 0xFFFFFFu;
                out.inverted += kestrun_test::channel_distance(shown.at(x, y), want) <= 8;
            }
        if (out.most()) break;
        Session::pause_ms(250);
    } while (std::chrono::steady_clock::now() < until);
    return out;
}

// The settings window as a player works it with the mouse: its list
// scrolls by clicks on the scroll bar, and a click that a loaded machine
// lost is given again until what it does shows.
class Panel {
public:
    explicit Panel(Session& s) : s_(s) {}

    // F10 opens the settings window; false when it did not open.
    bool open() {
        s_.ask(R"({"cmd":"ui_event","key":"F10"})");
        if (!s_.wait_menu("settings_open", true)) return false;
        double footer[4], header[4];
        for (int i = 0; i < 100 && !(s_.rect("Resume", footer) && s_.rect(kHeader, header)); ++i) Session::pause_ms(20);
        if (!s_.rect("Resume", footer) || !s_.rect(kHeader, header)) return false;
        double quit[4];
        if (!s_.rect("Quit", quit)) return false;
        // The scroll bar runs between the full-width section headers and the
        // footer's right edge, from under the title to above the footer.
        bar_x_ = int((header[2] + quit[2]) / 2);
        bar_top_ = 80;
        bar_bottom_ = int(footer[1]) - 16;
        view_top_ = 90;
        view_bottom_ = footer[1] - 24;
        return true;
    }

    // Scrolls until `label` lies wholly in the scrolled part of the window.
    bool scroll_to(const std::string& label) {
        int lo = bar_top_, hi = bar_bottom_;
        for (int i = 0; i < 14; ++i) {
            double r[4];
            if (!s_.rect(label, r)) return false;
            if (r[1] >= view_top_ && r[3] <= view_bottom_) return true;
            if (hi - lo < 2) lo = bar_top_, hi = bar_bottom_;  // a lost click misled the search
            const int mid = (lo + hi) / 2;
            s_.click(bar_x_, mid);
            double now[4];
            if (!s_.rect(label, now)) return false;
            if (now[1] < view_top_) hi = mid;
            else if (now[3] > view_bottom_) lo = mid;
        }
        return false;
    }

    // Clicks `label`'s middle until `done` holds, up to four times.
    template <class Done>
    bool click(const std::string& label, Done done) {
        for (int attempt = 0; attempt < 4; ++attempt) {
            double r[4];
            if (!s_.rect(label, r)) return done();
            s_.click(int((r[0] + r[2]) / 2), int((r[1] + r[3]) / 2));
            for (int i = 0; i < 10; ++i) {
                if (done()) return true;
                Session::pause_ms(100);
            }
        }
        return false;
    }

    // Opens the shader-preset section and scrolls its "Preset" combo into
    // view; false when the clicks never took.
    bool presets() {
        if (!scroll_to(kHeader)) return false;
        if (!s_.drawn("Preset") && !click(kHeader, [&] { return s_.drawn("Preset"); })) return false;
        return scroll_to("Preset");
    }

    // Opens the "Preset" combo; false when its list never showed.
    bool open_list() { return click("Preset", [&] { return s_.drawn("Preset/Off"); }); }

    // "Resume" closes the window.
    bool resume() {
        return click("Resume", [&] { return !s_.ask(R"({"cmd":"menu"})")["settings_open"].b; });
    }

    static constexpr const char* kHeader = "Shader Presets (librashader)";

private:
    Session& s_;
    int bar_x_ = 0, bar_top_ = 0, bar_bottom_ = 0;
    double view_top_ = 0, view_bottom_ = 0;
};

std::vector<std::string> shipped_presets() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(std::string(KESTRUN_BINARY_DIR) + "/shaders/kestrun", ec))
        if (e.path().extension() == ".slangp") out.push_back("kestrun/" + e.path().filename().string());
    return out;
}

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
    EXPECT_EQ(s.ask(R"({"cmd":"speed","percent":5})")["error"].s, "percent out of range (10 to 500)");
    EXPECT_EQ(s.ask(R"({"cmd":"speed"})")["effective_percent"].n, before);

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
TEST(debug_session, a_benchmark_presents_its_frames_to_a_client_that_joins) {
    // A benchmark shows nothing and keeps no picture while no client is
    // there; the one that joins is served the frames as they are presented.
    Session s("", {}, nullptr, {"--benchmark"});
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.connected()) << "the program did not serve its debug port";
    ASSERT_TRUE(s.runs_frames(30, 60));
    ASSERT_TRUE(s.ask(R"({"cmd":"pause"})")["ok"].b);
    // Held between a frame's end and its presentation: the machine's
    // picture now is the one the next step presents.
    const std::string composed = s.dir() + "/composed.png", presented = s.dir() + "/presented.png";
    const Value from_machine = s.ask(R"({"cmd":"screenshot","recompose":1,"path":")" + composed + "\"}");
    ASSERT_EQ(from_machine["source"].s, "composed");
    ASSERT_TRUE(s.step());
    const Value shown = s.ask(R"({"cmd":"screenshot","path":")" + presented + "\"}");
    EXPECT_EQ(shown["source"].s, "presented");
    kestrun_test::Shot a, b;
    ASSERT_TRUE(kestrun_test::read_png(composed, &a));
    ASSERT_TRUE(kestrun_test::read_png(presented, &b));
    EXPECT_EQ(b.width, 160);
    EXPECT_EQ(b.height, 144);
    EXPECT_TRUE(a.width == b.width && a.height == b.height && a.pixels == b.pixels)
        << "the presented frame is not the one the machine finished";
}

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
    const Inverted shown = inverted_points(s);
    ASSERT_GT(shown.checked, 300);
    EXPECT_GE(shown.inverted * 10, shown.checked * 9) << shown.inverted << " of " << shown.checked
                                                      << " points show the inverted colour";
    EXPECT_TRUE(s.ask(R"({"cmd":"menu","leave":"quit"})")["ok"].b);
    EXPECT_EQ(s.exit_status(), 0);
}

// The player's road to a shipped preset: F10, the shader-preset section,
// the "Preset" list showing every preset shipped beside the program, a
// click on the invert preset, "Resume". The game then shows the preset,
// the choice is the program's preference, and the next start shows it
// again.
TEST(debug_session, a_player_picks_a_shipped_preset_in_the_panel_and_the_next_start_keeps_it) {
    std::string prefs;
    {
        Session s("notify.save_load=0\n");
        if (!s.started()) GTEST_SKIP() << "xvfb-run is not installed";
        ASSERT_TRUE(s.connected()) << "the program did not serve its debug port";
        s.wait_frames(30);
        Panel panel(s);
        ASSERT_TRUE(panel.open()) << "F10 opens the settings window with the shader-preset section";
        if (!panel.scroll_to(Panel::kHeader))
            GTEST_SKIP() << "the window never took the injected clicks (no pointer focus under this X server)";
        ASSERT_TRUE(panel.presets()) << "a click on the section header opens it";
        ASSERT_TRUE(panel.open_list()) << "a click on \"Preset\" opens its list";
        const std::vector<std::string> shipped = shipped_presets();
        EXPECT_GE(shipped.size(), 2u);
        for (const std::string& id : shipped) EXPECT_TRUE(s.drawn("Preset/" + id)) << id << " is listed";
        ASSERT_TRUE(s.drawn("Preset/kestrun/invert.slangp"));
        EXPECT_TRUE(panel.click("Preset/kestrun/invert.slangp", [&] { return s.wait_pref("shader.slang=kestrun/invert.slangp", 200); }))
            << "the click on the entry picks it and saves it:\n" << s.prefs();
        ASSERT_TRUE(panel.resume());
        const Inverted shown = inverted_points(s);
        EXPECT_TRUE(shown.most()) << shown.inverted << " of " << shown.checked << " points show the inverted colour";
        prefs = s.prefs();
        EXPECT_TRUE(s.ask(R"({"cmd":"menu","leave":"quit"})")["ok"].b);
        EXPECT_EQ(s.exit_status(), 0);
    }
    ASSERT_NE(prefs.find("shader.slang=kestrun/invert.slangp\n"), std::string::npos) << prefs;
    Session again(prefs);
    ASSERT_TRUE(again.connected()) << "the second start did not serve its debug port";
    again.wait_frames(30);
    const Inverted shown = inverted_points(again);
    EXPECT_TRUE(shown.most()) << "second start: " << shown.inverted << " of " << shown.checked
                              << " points show the inverted colour";
    EXPECT_TRUE(again.ask(R"({"cmd":"menu","leave":"quit"})")["ok"].b);
    EXPECT_EQ(again.exit_status(), 0);
}

// A folder of the player's own: typed into "Shader folder" and entered, it
// is the preference, the "Preset" list shows its preset (and no longer the
// shipped ones), and the preset picked from it shows on the game.
TEST(debug_session, a_shader_folder_typed_in_the_panel_lists_its_presets_to_pick) {
    Session s("notify.save_load=0\n");
    if (!s.started()) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(s.connected()) << "the program did not serve its debug port";
    namespace fs = std::filesystem;
    const fs::path shipped = fs::path(KESTRUN_BINARY_DIR) / "shaders" / "kestrun";
    const fs::path mine = fs::path(s.dir()) / "my presets";
    fs::create_directories(mine);
    fs::copy(shipped / "inc", mine / "inc", fs::copy_options::recursive);
    fs::copy_file(shipped / "invert.slang", mine / "invert.slang");
    fs::copy_file(shipped / "invert.slangp", mine / "negative.slangp");
    s.wait_frames(30);

    Panel panel(s);
    ASSERT_TRUE(panel.open());
    if (!panel.scroll_to(Panel::kHeader))
        GTEST_SKIP() << "the window never took the injected clicks (no pointer focus under this X server)";
    ASSERT_TRUE(panel.presets()) << "a click on the section header opens it";
    ASSERT_TRUE(panel.scroll_to("Shader folder"));
    double field[4];
    ASSERT_TRUE(s.rect("Shader folder", field));
    s.click(int((field[0] + field[2]) / 2), int((field[1] + field[3]) / 2));
    ASSERT_TRUE(s.ask(R"({"cmd":"ui_event","text":")" + mine.string() + "\"}")["ok"].b);
    bool saved = false;
    for (int attempt = 0; attempt < 3 && !saved; ++attempt) {
        s.key("Return");
        saved = s.wait_pref("shader.slang_dir=" + mine.string(), 1000);
    }
    ASSERT_TRUE(saved) << "Enter in the field makes the folder the preference:\n" << s.prefs();

    ASSERT_TRUE(panel.scroll_to("Preset"));
    ASSERT_TRUE(panel.open_list());
    EXPECT_TRUE(s.drawn("Preset/negative.slangp")) << "the folder's preset is listed";
    EXPECT_FALSE(s.drawn("Preset/kestrun/invert.slangp")) << "the shipped folder is no longer the one listed";
    EXPECT_TRUE(panel.click("Preset/negative.slangp", [&] { return s.wait_pref("shader.slang=negative.slangp", 200); }))
        << s.prefs();
    ASSERT_TRUE(panel.resume());
    const Inverted shown = inverted_points(s);
    EXPECT_TRUE(shown.most()) << shown.inverted << " of " << shown.checked << " points show the inverted colour";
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

namespace {

// A paused game presents nothing until it runs again; a window shot asked
// meanwhile is written at once, its event after the reply, and the game
// stays where it was paused. The shot shows the runtime menu opened before
// the pause; kept in build/test-artifacts/debug_session/.
TEST(debug_session, a_window_shot_asked_while_paused_is_written_at_once) {
    Session s;
    if (!s.started()) GTEST_SKIP() << "xvfb-run is not installed";
    ASSERT_TRUE(s.connected()) << "the program did not serve its debug port";
    ASSERT_TRUE(s.runs_frames(30, 20)) << "the window drew no frames";
    EXPECT_TRUE(s.ask(R"({"cmd":"menu","open":"main","pause_in_menu":0})")["ok"].b);
    s.wait_menu("main_open", true);
    s.wait_frames(5);
    ASSERT_TRUE(s.ask(R"({"cmd":"pause"})")["ok"].b);
    const uint64_t paused_at = s.frame();
    for (const char* name : {"paused_1", "paused_2"}) {
        SCOPED_TRACE(name);
        const std::string path = s.dir() + "/" + name + ".png";
        ASSERT_TRUE(s.ask(R"({"cmd":"window_screenshot","path":")" + path + "\"}")["ok"].b);
        const Value done = s.wait_event("window_screenshot_done");
        EXPECT_TRUE(done["ok"].b) << "no event while paused";
        EXPECT_EQ(done["path"].s, path);
        ASSERT_TRUE(exists(path)) << "no shot while paused";
        kestrun_test::Shot shot;
        ASSERT_TRUE(kestrun_test::read_png(path, &shot));
        EXPECT_GT(shot.width, 0);
        const std::string kept = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/debug_session";
        std::error_code ec;
        std::filesystem::create_directories(kept, ec);
        std::filesystem::copy_file(path, kept + "/" + name + ".png", std::filesystem::copy_options::overwrite_existing, ec);
    }
    EXPECT_EQ(s.frame(), paused_at) << "the game stayed paused";
    EXPECT_TRUE(s.ask(R"({"cmd":"continue"})")["ok"].b);
    EXPECT_TRUE(s.ask(R"({"cmd":"menu","leave":"quit"})")["ok"].b);
    EXPECT_EQ(s.exit_status(), 0) << "the program did not end by itself";
}

}  // namespace
