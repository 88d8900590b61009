// build/kestrun-sites judged from outside, the way a developer and a player
// meet it: the program over the layer-sites cartridge (grown with the game
// data the HUD, the map and the expanded view read, and with a game's frame
// of its own code) finds its cartridge in its own state folder and refuses
// the demo's; headless, its debug server answers the game's commands; in a
// window under a virtual X server the expanded view widens the picture, the
// HUD draws, the map opens and closes on its key from the X server, and a
// state slot saved and loaded with the slot keys brings the object slots
// back, the extension's included. The cartridge's code never writes the
// map position or the tile map the world would hold, so that test puts them
// into RAM through the debug server. In a second window test the
// cartridge's own frames play with keys from the X server, the game's
// options off and on: Start makes its frames long (the frame hold), A
// prints a text that B hurries (the text speed), the arrows walk the
// heroine (the input-lag sprites), 1 and 6 change her form and heal her.
// Shots of the screen go to build/test-artifacts/sites_program/ and
// sites_program_frames/.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "debug_client.h"
#include "host/host_png.h"
#include "json_check.h"
#include "tests/support/png_shot.h"
#include "tests/support/x_input.h"
#include "tests/support/x_screen.h"
#include "tests/support/xvfb_rerun.h"
#include "tests/sites_program/play_code.h"

#include <X11/Xutil.h>

using jsontest::Value;

namespace {

namespace fs = std::filesystem;

const char kProgram[] = KESTRUN_BINARY_DIR "/kestrun-sites";
const char kShots[] = KESTRUN_BINARY_DIR "/test-artifacts/sites_program";

void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A fresh folder under /tmp, removed with the object.
struct TempDir {
    std::string path;
    TempDir() {
        char pattern[] = "/tmp/kestrun-sites-XXXXXX";
        if (::mkdtemp(pattern)) path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// The state folder of a run: the cartridge in rom.cfg, every feature the
// test looks at switched on, and the map on N (its default, named as a
// player's file would).
void write_state(const std::string& dir, const std::string& rom) {
    std::ofstream(dir + "/rom.cfg") << rom << "\n";
    std::ofstream(dir + "/vellora.ini") << "expanded_view=1\ntransform_buttons=1\nhud=4\nhud_columns=4\nclock=4\n"
                                           "map=1\nmap_whole=1\n";
    std::ofstream(dir + "/runtime_prefs.ini") << "keyboard.game_map.0=key:17\n";
}

// A program of the build started with an argument vector: this environment
// without the KESTRUN_ settings (and without its display when `headless`),
// then `env`.
class Program {
public:
    Program(const std::string& exe, const std::vector<std::string>& args, const std::vector<std::string>& env,
            bool headless) {
        std::vector<std::string> words{exe};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<std::string> env_words;
        for (char** e = environ; *e; ++e) {
            const std::string entry(*e);
            if (entry.rfind("KESTRUN_", 0) == 0) continue;
            if (headless && (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0)) continue;
            env_words.push_back(entry);
        }
        env_words.insert(env_words.end(), env.begin(), env.end());
        env_words.push_back("SDL_AUDIODRIVER=dummy");
        std::vector<char*> argv, envp;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        for (std::string& w : env_words) envp.push_back(w.data());
        envp.push_back(nullptr);
        if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    }
    ~Program() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool started() const { return pid_ > 0; }

    // The exit status once it ends within `seconds`, else -1 (and killed).
    int wait_exit(int seconds) {
        for (int waited = 0; pid_ > 0 && waited < seconds * 100; ++waited) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            pause_ms(10);
        }
        return -1;
    }

    bool connect(int port, int wait_ms) {
        for (int waited = 0; waited < wait_ms && !client_; waited += 100) {
            auto c = std::make_unique<dbgtest::Client>(port);
            if (c->connected()) client_ = std::move(c);
            else pause_ms(100);
        }
        return client_ != nullptr;
    }

    // One reply, skipping events; every line must be JSON.
    Value ask(const std::string& request, std::string* text_out = nullptr) {
        if (!client_) return Value{};
        client_->send_raw(request + "\n");
        for (int i = 0; i < 50; ++i) {
            const std::string text = client_->line(5000, false);
            if (text.empty()) break;
            Value v;
            EXPECT_TRUE(jsontest::parse(text, &v)) << request << " -> '" << text << "'";
            if (v.has("event")) continue;
            if (text_out) *text_out = text;
            return v;
        }
        return Value{};
    }

    bool poke(const char* addr, const std::string& hex, int wram_bank = -1, int vram_bank = -1) {
        std::string r = std::string(R"({"cmd":"poke","addr":")") + addr + R"(","hex":")" + hex + "\"";
        if (wram_bank >= 0) r += ",\"wram_bank\":" + std::to_string(wram_bank);
        if (vram_bank >= 0) r += ",\"vram_bank\":" + std::to_string(vram_bank);
        return ask(r + "}")["ok"].b;
    }
    // Through the bus, as the game's own store would go.
    bool write(const char* addr, const char* val) {
        return ask(std::string(R"({"cmd":"write_ram","addr":")") + addr + R"(","val":")" + val + "\"}")["ok"].b;
    }

    // `len` bytes from `addr` (of WRAM bank `wram_bank` where one is named).
    std::vector<uint8_t> peek(uint16_t addr, int len, int wram_bank = -1) {
        char at[8];
        std::snprintf(at, sizeof at, "0x%04X", addr);
        std::string request = std::string(R"({"cmd":"peek","addr":")") + at + "\",\"len\":" + std::to_string(len);
        if (wram_bank >= 0) request += ",\"wram_bank\":" + std::to_string(wram_bank);
        const std::string hex = ask(request + "}")["hex"].s;
        std::vector<uint8_t> out;
        for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        out.resize(size_t(len));
        return out;
    }
    int byte(uint16_t addr, int wram_bank = -1) { return peek(addr, 1, wram_bank)[0]; }
    int word(uint16_t addr) {
        const std::vector<uint8_t> b = peek(addr, 2);
        return b[0] | b[1] << 8;
    }
    long frame() { return long(ask(R"({"cmd":"ping"})")["frame"].n); }

    // The object-slot answer without its request id, to compare two of them.
    std::string slots() {
        std::string text;
        ask(R"({"cmd":"vellora_slots"})", &text);
        const size_t comma = text.find(',');
        return comma == std::string::npos ? text : text.substr(comma);
    }

    // Retries `check` for up to `ms` milliseconds (a busy machine runs the
    // game slowly).
    template <class F>
    bool until(F check, int ms = 10000) {
        for (int waited = 0; waited < ms; waited += 50) {
            if (check()) return true;
            pause_ms(50);
        }
        return check();
    }

private:
    pid_t pid_ = -1;
    std::unique_ptr<dbgtest::Client> client_;
};

std::vector<std::string> program_env(const std::string& state, int port) {
    return {"KESTRUN_STATE_DIR=" + state, "KESTRUN_DEBUG_PORT=" + std::to_string(port), "KESTRUN_NO_LAUNCHER=1",
            "KESTRUN_NO_NATIVE_DIALOGS=1"};
}

// The game state the HUD, the map and the expanded view need, which the
// cartridge's own code never makes: the heroine's slot (0xD000, WRAM bank
// 3) in use at (100, 100) in the first of the two world areas (map table
// 0x50 of bank 0x30, metatiles from bank 0x32), every form's dance learned,
// the game's camera limits around that area's two rooms, and the tile map
// holding what the world puts there (the tile 0xC9 the metatiles name, in
// VRAM bank 1, palette 1), and the status bar's window. Tile 0xC9 gets stripes of four colours, and
// palette 1 the colours black, white, red and green, so that a widened
// picture shows world beyond the native 160 columns.
bool place_the_heroine(Program& p) {
    bool ok = p.poke("0xCA13", "00D0") && p.poke("0xD000", "00", 3) && p.poke("0xD034", "640000640000", 3) &&
              p.poke("0xC9F9", "5030") && p.poke("0xCB1B", "1F") && p.poke("0xCB72", "01") &&
              p.poke("0xFFDF", "32") && p.poke("0xC9DB", "0000600100007000");
    std::string tiles;
    for (int i = 0; i < 256; ++i) tiles += "C9";
    for (int bank = 0; bank < 2; ++bank)
        for (int at = 0x9800; at < 0x9C00; at += 256) {
            char addr[16];
            std::snprintf(addr, sizeof addr, "0x%04X", at);
            ok = ok && p.poke(addr, tiles, -1, bank);
        }
    std::string stripes;
    for (int row = 0; row < 8; ++row) stripes += "AACC";  // colours 3, 1, 2, 0 across
    ok = ok && p.poke("0x8C90", stripes, -1, 1) && p.write("0xFF68", "0x88");
    for (const char* byte : {"0x00", "0x00", "0xFF", "0x7F", "0x1F", "0x00", "0xE0", "0x03"})
        ok = ok && p.write("0xFF69", byte);
    // The status bar: the window layer over the bottom 16 rows, which the
    // HUD keeps above.
    return ok && p.write("0xFF4A", "0x80") && p.write("0xFF4B", "0x07") && p.write("0xFF40", "0xF1");
}

// ---- The X screen ----

using kestrun_test::grab_screen;
using kestrun_test::Screen;

// The screen once two grabs a frame or more apart agree (a grab may catch
// the window between two presented frames).
Screen settled_screen() {
    Screen last = grab_screen();
    for (int i = 0; i < 40; ++i) {
        pause_ms(80);
        Screen now = grab_screen();
        if (now.rgb == last.rgb) return now;
        last = std::move(now);
    }
    return last;
}

void keep_shot(const Screen& s, const std::string& name) { kestrun_test::keep_shot(s, kShots, name); }

// The top-left corner on the screen of the viewable top-level window of
// `w` x `h` (there is no window manager to move it).
bool window_origin(int w, int h, int* x, int* y) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    Window root_back = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    bool found = false;
    if (XQueryTree(d, DefaultRootWindow(d), &root_back, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a{};
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width == w &&
                a.height == h) {
                *x = a.x;
                *y = a.y;
                found = true;
            }
        }
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    long count = 0;
};

// The pixels of `r` (screen coordinates) where two screens differ, and
// the box around them.
Box changes(const Screen& a, const Screen& b, int rx, int ry, int rw, int rh) {
    Box box;
    if (a.width != b.width || a.height != b.height) return box;
    for (int y = std::max(ry, 0); y < std::min(ry + rh, a.height); ++y)
        for (int x = std::max(rx, 0); x < std::min(rx + rw, a.width); ++x) {
            if (kestrun_test::channel_distance(a.at(x, y), b.at(x, y)) <= 24) continue;
            ++box.count;
            box.x0 = std::min(box.x0, x), box.y0 = std::min(box.y0, y);
            box.x1 = std::max(box.x1, x), box.y1 = std::max(box.y1, y);
        }
    return box;
}

// Holds `key` from the X server until `done` reports the program saw it,
// then lets go: a press shorter than a frame of a slow game would be lost.
template <class F>
bool press_until(kestrun_test::XInput& x, KeySym key, Program& p, F done) {
    if (!x.key(key, true)) return false;
    const bool seen = p.until(done, 8000);
    x.key(key, false);
    pause_ms(150);
    return seen;
}

void play_in_a_window(const char* state) {
    std::error_code ec;
    fs::remove_all(kShots, ec);
    fs::create_directories(kShots);
    write_state(state, KESTRUN_SITES_PLAY_ROM);
    kestrun_test::XInput x;
    ASSERT_TRUE(x.ok()) << x.why();
    const int port = dbgtest::free_port();
    std::vector<std::string> env = program_env(state, port);
    env.push_back("SDL_VIDEO_X11_FORCE_EGL=1");
    Program p(kProgram, {}, env, false);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.connect(port, 30000)) << "the program's debug server did not answer";
    ASSERT_TRUE(p.until([&] { return p.ask(R"({"cmd":"ping"})")["frame"].n > 30; })) << "the game does not run";
    ASSERT_TRUE(p.ask(R"({"cmd":"vellora_slots"})")["ok"].b) << "the game layer is off";
    ASSERT_TRUE(place_the_heroine(p));

    Value window;
    {
        SCOPED_TRACE("the expanded view widens the picture with the world beyond the native columns");
        ASSERT_TRUE(p.until([&] {
            window = p.ask(R"({"cmd":"window"})");
            return p.ask(R"({"cmd":"vellora_view_info"})")["expanded"].n == 1 && window["picture_width"].n > 160;
        })) << "the view never widened";
        EXPECT_FALSE(window["native_presented"].b);
        const std::string path = std::string(state) + "/presented.png";
        ASSERT_TRUE(p.ask(R"({"cmd":"screenshot","path":")" + path + "\"}")["ok"].b);
        kestrun_test::Shot shot;
        ASSERT_TRUE(kestrun_test::read_png(path, &shot));
        EXPECT_EQ(shot.width, int(window["picture_width"].n));
        ASSERT_GT(shot.width, 164);
        // The world's stripes repeat every four pixels, in the widened
        // columns as in the native ones.
        std::set<uint32_t> colours;
        for (int px = 160; px + 4 < shot.width; ++px) {
            colours.insert(shot.at(px, 20));
            EXPECT_EQ(shot.at(px, 20), shot.at(px + 4, 20)) << "column " << px;
        }
        EXPECT_GE(colours.size(), 3u) << "the widened columns show the world's tile";
        const Screen s = settled_screen();
        keep_shot(s, "expanded");
        int wx = 0, wy = 0;
        ASSERT_TRUE(window_origin(int(window["window_width"].n), int(window["window_height"].n), &wx, &wy))
            << "no window of the size the program reports";
        // The window's last tenth shows the same stripes.
        std::set<uint32_t> edge;
        const int gx = wx + int(window["game_x"].n), gw = int(window["game_width"].n);
        const int gy = wy + int(window["game_y"].n) + int(window["game_height"].n) / 8;
        for (int sx = gx + gw * 9 / 10; sx < gx + gw - 2; ++sx) edge.insert(s.at(sx, gy));
        EXPECT_GE(edge.size(), 3u) << "the window shows the widened picture to its right edge";
    }
    int wx0 = 0, wy0 = 0;
    ASSERT_TRUE(window_origin(int(window["window_width"].n), int(window["window_height"].n), &wx0, &wy0));
    const int gx = wx0 + int(window["game_x"].n), gy = wy0 + int(window["game_y"].n);
    const int gw = int(window["game_width"].n), gh = int(window["game_height"].n);
    const Screen screen = grab_screen();
    ASSERT_LE(gx + gw, screen.width) << "the game area is not all on the screen";
    ASSERT_LE(gy + gh, screen.height) << "the game area is not all on the screen";
    {
        SCOPED_TRACE("the HUD draws in the window's bottom right corner while the heroine is there");
        ASSERT_TRUE(p.until([&] { return p.ask(R"({"cmd":"vellora_hud"})")["drawn"].n == 1; }));
        const Screen with = settled_screen();
        keep_shot(with, "hud");
        ASSERT_TRUE(p.poke("0xD000", "FF", 3));  // her slot free: no HUD
        ASSERT_TRUE(p.until([&] { return p.ask(R"({"cmd":"vellora_hud"})")["drawn"].n == 0; }));
        Screen without;
        Box box;
        p.until([&] {
            without = settled_screen();
            box = changes(with, without, gx, gy, gw, gh);
            return box.count > 2000;
        });
        ASSERT_TRUE(p.poke("0xD000", "00", 3));
        EXPECT_GT(box.count, 2000) << "the HUD's pixels";
        EXPECT_GE(box.x0, gx + gw / 2) << "the HUD keeps to its corner";
        EXPECT_GE(box.y0, gy + gh / 2);
        EXPECT_LE(box.x1, gx + gw);
        EXPECT_LE(box.y1, gy + gh);
        ASSERT_TRUE(p.until([&] { return p.ask(R"({"cmd":"vellora_hud"})")["drawn"].n == 1; }));
    }
    // No window manager: the window under the pointer takes the keys.
    x.move(gx + gw / 2, gy + gh / 2);
    pause_ms(200);
    {
        SCOPED_TRACE("N from the X server opens the map over the held game, her dot at its centre; N closes it");
        const Screen before = settled_screen();
        ASSERT_TRUE(press_until(x, XK_n, p, [&] { return p.ask(R"({"cmd":"vellora_map"})")["open"].n == 1; }))
            << "the map did not open";
        Screen map;
        p.until([&] {
            map = settled_screen();
            return kestrun_test::channel_distance(map.at(gx + gw / 2, gy + gh / 2), 0xE040A0u) <= 8;
        });
        keep_shot(map, "map");
        EXPECT_LE(kestrun_test::channel_distance(map.at(gx + gw / 2, gy + gh / 2), 0xE040A0u), 8) << "her dot";
        EXPECT_GT(changes(before, map, gx, gy, gw, gh).count, long(gw) * gh / 4) << "the map covers the picture";
        ASSERT_TRUE(press_until(x, XK_n, p, [&] { return p.ask(R"({"cmd":"vellora_map"})")["open"].n == 0; }))
            << "the map did not close";
        Screen after;
        p.until([&] {
            after = settled_screen();
            return changes(before, after, gx, gy, gw, gh).count == 0;
        });
        EXPECT_EQ(changes(before, after, gx, gy, gw, gh).count, 0) << "the picture again";
    }
    {
        SCOPED_TRACE("F5 saves the first state slot and F8 loads it: the object slots come back");
        EXPECT_FALSE(p.ask(R"({"cmd":"save_slot_path","slot":0})")["exists"].b);
        ASSERT_TRUE(press_until(x, XK_F5, p,
                                [&] { return p.ask(R"({"cmd":"save_slot_path","slot":0})")["exists"].b; }))
            << "F5 wrote no slot";
        const std::string saved = p.slots();
        ASSERT_NE(saved.find("\"slots\":157"), std::string::npos) << saved.substr(0, 200);
        // A slot in WRAM bank 3 and one in the extension beyond it (slot 40
        // at 0xE3B0, reached through the echo area while bank 3 is in).
        ASSERT_TRUE(p.poke("0xD024", "77", 3));
        // Paused, so that the cartridge's loop does not switch the bank
        // between the two writes.
        ASSERT_TRUE(p.ask(R"({"cmd":"pause"})")["paused"].b);
        // The cartridge frees every slot at start: slot 40 is made live
        // (its first byte off 0xFF, its routine stub JP 05:4200, a routine
        // the cartridge has) before its field is written.
        ASSERT_TRUE(p.write("0xFF70", "0x03") && p.write("0xE3C9", "0x05") && p.write("0xE3CA", "0xC3") &&
                    p.write("0xE3CB", "0x00") && p.write("0xE3CC", "0x42") && p.write("0xE3B0", "0x00") &&
                    p.write("0xE3D4", "0x33"));
        ASSERT_FALSE(p.ask(R"({"cmd":"continue"})")["paused"].b);
        const std::string changed = p.slots();
        ASSERT_NE(changed, saved);
        ASSERT_NE(changed.find("[0,0,119,"), std::string::npos) << changed.substr(0, 200);
        ASSERT_NE(changed.find("[40,0,51,"), std::string::npos) << "the extension's slot was not written: " << changed.substr(0, 400);
        ASSERT_TRUE(press_until(x, XK_F8, p, [&] { return p.slots() == saved; })) << "F8 did not bring them back";
        keep_shot(settled_screen(), "loaded");
    }
    EXPECT_TRUE(p.ask(R"({"cmd":"quit"})")["ok"].b);
    EXPECT_EQ(p.wait_exit(20), 0);
}


// ---- The cartridge's own frames ----

const char kFrameShots[] = KESTRUN_BINARY_DIR "/test-artifacts/sites_program_frames";

// A key held from the X server for as long as the object lives.
class HeldKey {
public:
    HeldKey(kestrun_test::XInput& x, KeySym key) : x_(x), key_(key) { held_ = x_.key(key_, true); }
    ~HeldKey() { release(); }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
    bool held() const { return held_; }
    void release() {
        if (held_) x_.key(key_, false);
        held_ = false;
    }

private:
    kestrun_test::XInput& x_;
    KeySym key_;
    bool held_ = false;
};

// The presented picture, kept as build/test-artifacts/sites_program_frames/NAME.png.
bool presented(Program& p, const std::string& name, kestrun_test::Shot* shot) {
    const std::string path = std::string(kFrameShots) + "/" + name + ".png";
    return p.ask(R"({"cmd":"screenshot","path":")" + path + "\"}")["ok"].b && kestrun_test::read_png(path, shot);
}

bool differs(uint32_t a, uint32_t b) { return kestrun_test::channel_distance(a, b) > 24; }

// The text row of the status bar's window (rows 128-135, cells 1-18): how
// many of its cells show a letter.
int letters_drawn(const kestrun_test::Shot& s) {
    const uint32_t paper = s.at(2, 130);
    int cells = 0;
    for (int c = 1; c <= play::kLetters; ++c) {
        bool ink = false;
        for (int y = 128; y < 136 && !ink; ++y)
            for (int x = 8 * c; x < 8 * c + 8 && !ink; ++x) ink = differs(s.at(x, y), paper);
        cells += ink;
    }
    return cells;
}

// The letters of the text's first `shown` (spaces carry none).
int letters_of(int shown) {
    const char text[] = "HOLD B TO HURRY UP";
    return int(std::count_if(text, text + std::min(shown, play::kLetters), [](char c) { return c != ' '; }));
}

// The leftmost column of the heroine's sprite on the row three below the
// top of her 8 x 8 sprite at `y`, or -1.
int sprite_left(const kestrun_test::Shot& s, int y) {
    const uint32_t ground = s.at(2, 20);
    for (int x = 0; x < s.width; ++x)
        if (differs(s.at(x, y + 3), ground)) return x;
    return -1;
}

// One heart cell of the window's second row (rows 136-143, cell 1 + k).
std::vector<uint32_t> heart_cell(const kestrun_test::Shot& s, int k) {
    std::vector<uint32_t> cell;
    for (int y = 136; y < 144; ++y)
        for (int x = 8 * (1 + k); x < 8 * (2 + k); ++x) cell.push_back(s.at(x, y));
    return cell;
}

struct FrameOptions {
    const char* name;
    bool on;  // text speed 3, slowdown removed, input lag reduced
};

// The program over the cartridge with the options of `o`, the pad and the
// transformation keys from the X server; each round whose key never
// reached the game (no keyboard focus on a busy machine) is run again, up
// to three times, with the same assertions.
void frames_in_a_window(const std::string& state, const FrameOptions& o) {
    SCOPED_TRACE(o.name);
    const std::string tag = o.on ? "on_" : "off_";  // of the shots
    fs::create_directories(state);
    std::ofstream(state + "/rom.cfg") << KESTRUN_SITES_PLAY_ROM << "\n";
    std::ofstream(state + "/vellora.ini") << "expanded_view=0\nhud=0\nmap=0\ntransform_buttons=1\n"
                                          << "text_speed=" << (o.on ? 3 : 0) << "\nremove_slowdown=" << o.on
                                          << "\nreduce_input_lag=" << o.on << "\n";
    kestrun_test::XInput x;
    ASSERT_TRUE(x.ok()) << x.why();
    const int port = dbgtest::free_port();
    std::vector<std::string> env = program_env(state, port);
    env.push_back("SDL_VIDEO_X11_FORCE_EGL=1");
    Program p(kProgram, {}, env, false);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.connect(port, 30000)) << "the program's debug server did not answer";
    ASSERT_TRUE(p.until([&] { return p.word(play::kFrame) > 30; })) << "the cartridge's frames do not run";
    const Value window = p.ask(R"({"cmd":"window"})");
    int wx = 0, wy = 0;
    ASSERT_TRUE(window_origin(int(window["window_width"].n), int(window["window_height"].n), &wx, &wy));
    x.move(wx + int(window["game_x"].n) + int(window["game_width"].n) / 2,
           wy + int(window["game_y"].n) + int(window["game_height"].n) / 2);
    pause_ms(200);

    {
        SCOPED_TRACE("Start held: each game frame takes about one and a half video frames of work");
        bool seen = false;
        for (int round = 0; round < 3 && !seen; ++round) {
            const int busy = p.word(play::kBusyFrames);
            HeldKey start(x, XK_Return);
            ASSERT_TRUE(start.held());
            if (!p.until([&] { return p.word(play::kBusyFrames) > busy + 2; }, 8000)) continue;
            seen = true;
            const long f0 = p.frame();
            const int g0 = p.word(play::kFrame);
            const double h0 = p.ask(R"({"cmd":"vellora_hold_info"})")["holds"].n;
            long f1 = f0;
            ASSERT_TRUE(p.until([&] { return (f1 = p.frame()) >= f0 + 120; }, 30000));
            const int g1 = p.word(play::kFrame);
            const double holds = p.ask(R"({"cmd":"vellora_hold_info"})")["holds"].n - h0;
            start.release();
            const double rate = double(g1 - g0) / double(f1 - f0);
            if (o.on) {
                // Held at VBlank until the game's frame is done: one game
                // frame in every video frame, each of them held.
                EXPECT_GE(rate, 0.95) << g1 - g0 << " game frames in " << f1 - f0;
                EXPECT_GE(holds, 0.9 * (g1 - g0));
            } else {
                EXPECT_LE(rate, 0.8) << g1 - g0 << " game frames in " << f1 - f0;
                EXPECT_GE(rate, 0.5);
                EXPECT_EQ(holds, 0);
            }
        }
        ASSERT_TRUE(seen) << "Start never reached the game";
        // Let go: the long frames end.
        pause_ms(100);
        const int busy = p.word(play::kBusyFrames), g = p.word(play::kFrame);
        ASSERT_TRUE(p.until([&] { return p.word(play::kFrame) > g + 10; }));
        EXPECT_EQ(p.word(play::kBusyFrames), busy) << "Start is still held";
    }

    // A text begun with A (Z), B (X) held or not: how many game frames its
    // 18 letters took, and what the window shows.
    auto text = [&](bool hurry, const std::string& shot_name, int* took) {
        const int texts = p.byte(play::kTexts);
        std::unique_ptr<HeldKey> b;
        if (hurry) {
            b = std::make_unique<HeldKey>(x, XK_x);
            if (!p.until([&] { return p.byte(0xFF8B) & 0x02; }, 8000)) return false;
        }
        if (!press_until(x, XK_z, p, [&] { return p.byte(play::kTextRunning) || p.byte(play::kTexts) != texts; }))
            return false;
        bool midway = false;
        EXPECT_TRUE(p.until(
            [&] {
                if (!hurry && !midway) {
                    // Halfway through, the window shows the letters so far.
                    const int shown = p.byte(play::kShown);
                    if (shown >= 5 && shown <= 12) {
                        p.ask(R"({"cmd":"pause"})");
                        kestrun_test::Shot half;
                        const int now = p.byte(play::kShown);
                        if (presented(p, shot_name + "_half", &half)) {
                            // The window's cells are drawn at VBlank, before
                            // the frame's letter: the picture may be one behind.
                            const int drawn = letters_drawn(half);
                            EXPECT_TRUE(drawn == letters_of(now) || drawn == letters_of(now - 1))
                                << drawn << " letters drawn, " << now << " shown";
                            midway = true;
                        }
                        p.ask(R"({"cmd":"continue"})");
                    }
                }
                return p.byte(play::kTexts) != texts;
            },
            30000))
            << "the text never ended";
        if (b) b->release();
        if (!hurry) {
            EXPECT_TRUE(midway) << "no shot of the text halfway";
        }
        *took = p.word(play::kTextEnded) - p.word(play::kTextBegan);
        kestrun_test::Shot done;
        EXPECT_TRUE(p.until([&] { return presented(p, shot_name, &done) && letters_drawn(done) == letters_of(99); }))
            << "the window does not show the whole text";
        return true;
    };
    {
        SCOPED_TRACE("a text with B held");
        bool seen = false;
        int took = 0;
        for (int round = 0; round < 3 && !seen; ++round) seen = text(true, tag + "text_b_held", &took);
        ASSERT_TRUE(seen) << "B and A never reached the game";
        if (o.on) {
            // Four letters a frame (text speed 3), and the box's every
            // eighth frame hurried to every frame.
            EXPECT_LE(took, (play::kLetters + 3) / 4 + 1);
        } else {
            // A letter every eighth frame.
            EXPECT_GE(took, 8 * (play::kLetters - 1));
            EXPECT_LE(took, 8 * play::kLetters);
        }
    }
    if (o.on) {
        SCOPED_TRACE("a text without B: the game's own pace");
        bool seen = false;
        int took = 0;
        for (int round = 0; round < 3 && !seen; ++round) {
            // B counts as held for twelve frames after it is let go.
            const int since = p.word(play::kFrame);
            ASSERT_TRUE(p.until([&] { return p.word(play::kFrame) > since + 14; }));
            seen = text(false, tag + "text_no_b", &took);
        }
        ASSERT_TRUE(seen) << "A never reached the game";
        EXPECT_GE(took, 8 * (play::kLetters - 1));
    }

    {
        // She walks a pixel a frame; the game draws her into the shadow
        // page the next VBlank does not copy, and the picture a paused
        // program shows is the one before the frame it stopped after: the
        // sprite there is where she was three frames before, two with the
        // fresh page copied early.
        SCOPED_TRACE("the sprite follows the pad, one frame sooner with the input lag reduced");
        const int expected_lag = o.on ? 2 : 3;
        bool seen = false;
        for (int round = 0; round < 3 && !seen; ++round) {
            if (!press_until(x, XK_Right, p, [&] { return p.byte(play::kHer + 52, 3) >= play::kMaxX; })) continue;
            HeldKey left(x, XK_Left);
            ASSERT_TRUE(left.held());
            std::vector<int> lags;
            for (int sample = 0; sample < 4;) {
                int at = 0;
                if (!p.until([&] {
                        at = p.byte(play::kHer + 52, 3);
                        return at <= play::kMaxX - 4 - 10 * sample;
                    }, 8000))
                    break;
                if (at < play::kMinX + 10) break;
                ASSERT_TRUE(p.ask(R"({"cmd":"pause"})")["paused"].b);
                const int her_x = p.byte(play::kHer + 52, 3), her_y = p.byte(play::kHer + 55, 3);
                kestrun_test::Shot shot;
                const bool shot_taken = presented(p, tag + "walk_" + std::to_string(sample), &shot);
                ASSERT_FALSE(p.ask(R"({"cmd":"continue"})")["paused"].b);
                ASSERT_TRUE(shot_taken);
                lags.push_back(sprite_left(shot, her_y) - her_x);
                ++sample;
            }
            left.release();
            if (lags.size() < 4) continue;
            seen = true;
            for (int lag : lags) EXPECT_EQ(lag, expected_lag) << "pixels (frames) the sprite trails her by";
        }
        ASSERT_TRUE(seen) << "Right and Left never moved her";
        // On a loaded machine the release can reach the game some frames
        // after it was sent: she stops once it does, well short of the wall
        // a held key would walk her into, and stays.
        int stood = -1;
        ASSERT_TRUE(p.until([&] {
            const int at = p.byte(play::kHer + 52, 3), f = p.word(play::kFrame);
            if (!p.until([&] { return p.word(play::kFrame) > f + 3; })) return false;
            stood = at;
            return p.byte(play::kHer + 52, 3) == at;
        })) << "a direction is still held";
        EXPECT_GT(stood, play::kMinX + 4) << "she walked on to the wall: a direction is still held";
        const int g = p.word(play::kFrame);
        ASSERT_TRUE(p.until([&] { return p.word(play::kFrame) > g + 30; }));
        EXPECT_EQ(p.byte(play::kHer + 52, 3), stood) << "a direction is still held";
    }
    if (o.on) {
        SCOPED_TRACE("1 turns her into the climber and back; 6 heals her");
        kestrun_test::Shot before, climber, back;
        const int y = p.byte(play::kHer + 55, 3), left = p.byte(play::kHer + 52, 3);
        ASSERT_TRUE(p.until([&] { return presented(p, tag + "human", &before) && sprite_left(before, y) == left; }));
        for (const int form : {1, 0}) {
            ASSERT_TRUE(press_until(x, XK_1, p, [&] { return p.byte(play::kForm) == form; }))
                << "form " << form << " never came";
            kestrun_test::Shot& s = form ? climber : back;
            // Her colour is her form's once the page with the new form is on the screen.
            EXPECT_TRUE(p.until([&] {
                return presented(p, tag + (form ? "climber" : "human_again"), &s) &&
                       differs(s.at(left + 3, y + 3), before.at(left + 3, y + 3)) == bool(form);
            })) << "form " << form;
        }
        kestrun_test::Shot hurt, healed;
        ASSERT_TRUE(presented(p, tag + "one_heart", &hurt));
        EXPECT_NE(heart_cell(hurt, 1), heart_cell(hurt, 0)) << "one heart of three";
        ASSERT_EQ(p.byte(play::kHearts), play::kStartHearts);
        ASSERT_TRUE(press_until(x, XK_6, p, [&] { return p.byte(play::kHeals) == 1; })) << "no heal";
        EXPECT_EQ(p.byte(play::kHearts), play::kMaxHearts);
        EXPECT_EQ(p.word(play::kGems), play::kStartGems - 10);
        EXPECT_TRUE(p.until([&] {
            return presented(p, tag + "healed", &healed) && heart_cell(healed, 1) == heart_cell(healed, 0) &&
                   heart_cell(healed, 2) == heart_cell(healed, 0);
        })) << "the window does not show three hearts";
    }
    // Every instruction of it ran as translated code.
    const Value fallbacks = p.ask(R"({"cmd":"interp_fallbacks"})");
    EXPECT_EQ(fallbacks["total_fallbacks"].n, 0);
    EXPECT_EQ(fallbacks["total_entries"].n, 0);
    EXPECT_TRUE(p.ask(R"({"cmd":"quit"})")["ok"].b);
    EXPECT_EQ(p.wait_exit(20), 0);
}
}  // namespace

// No state folder named: build/sites/ holds its rom.cfg, and kestrun's own
// rom.cfg in build/ stays as it was; the demo's cartridge is not its ROM.
TEST(SitesProgram, takes_its_own_cartridge_and_only_that) {
    struct Case {
        const char* what;
        const char* rom;  // rom.cfg in a state folder of the test's; null: none named
        int code;
        const char* log;
    };
    const Case cases[] = {
        {"its own state folder", nullptr, 0, "[Launcher] ROM: " KESTRUN_SITES_PLAY_ROM " (cached)"},
        {"its cartridge named", KESTRUN_SITES_PLAY_ROM, 0, "[Launcher] ROM: " KESTRUN_SITES_PLAY_ROM " (cached)"},
        {"the demo's cartridge", KESTRUN_DEMO_ROM, 1, " is not the ROM this build was recompiled from"},
    };
    const std::string kestrun_cfg = KESTRUN_BINARY_DIR "/rom.cfg";
    const bool had_cfg = fs::exists(kestrun_cfg);
    const std::string cfg_before = had_cfg ? read_text(kestrun_cfg) : "";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        std::vector<std::string> env{"KESTRUN_NO_LAUNCHER=1", "KESTRUN_NO_NATIVE_DIALOGS=1"};
        if (c.rom) {
            std::ofstream(dir.path + "/rom.cfg") << c.rom << "\n";
            env.push_back("KESTRUN_STATE_DIR=" + dir.path);
        }
        const std::string log = dir.path + "/run.log";
        Program p(kProgram, {"--benchmark", "--limit-frames", "30", "--log-file", log}, env, true);
        ASSERT_TRUE(p.started());
        const int code = p.wait_exit(60);
        const std::string text = read_text(log);
        if (c.code == 0) {
            EXPECT_EQ(code, 0) << text;
        } else {
            EXPECT_NE(code, 0) << text;
        }
        EXPECT_NE(text.find(c.log), std::string::npos) << text;
        EXPECT_EQ(text.find("the enhancements are for Vellora"), std::string::npos) << text;
    }
    EXPECT_EQ(fs::exists(kestrun_cfg), had_cfg);
    if (had_cfg) {
        EXPECT_EQ(read_text(kestrun_cfg), cfg_before) << "kestrun's rom.cfg";
    }
}

// Headless, the debug server answers the game's commands with ok, where
// the demo build (the layer off) answers none of them; with the heroine
// placed the HUD draws into a PNG file and the map opens.
TEST(SitesProgram, headless_answers_the_game_commands) {
    struct Build {
        const char* exe;
        const char* rom;
        bool layer_on;
    };
    for (const Build& b : {Build{kProgram, KESTRUN_SITES_PLAY_ROM, true},
                           Build{KESTRUN_BINARY_DIR "/kestrun", KESTRUN_DEMO_ROM, false}}) {
        SCOPED_TRACE(b.exe);
        TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        write_state(dir.path, b.rom);
        const int port = dbgtest::free_port();
        const std::string log = dir.path + "/run.log";
        Program p(b.exe, {"--benchmark", "--report-interpreter-hotspots", "--log-file", log},
                  program_env(dir.path, port), true);
        ASSERT_TRUE(p.started());
        ASSERT_TRUE(p.connect(port, 30000));
        for (const char* cmd : {"vellora_hud", "vellora_slots", "vellora_map"})
            EXPECT_EQ(p.ask(std::string(R"({"cmd":")") + cmd + "\"}")["ok"].b, b.layer_on) << cmd;
        if (b.layer_on) {
            ASSERT_TRUE(place_the_heroine(p));
            const std::string png = dir.path + "/hud.png";
            const Value hud = p.ask(R"({"cmd":"vellora_hud","path":")" + png + "\"}");
            EXPECT_EQ(hud["drawn"].n, 1);
            kestrun_test::Shot shot;
            ASSERT_TRUE(kestrun_test::read_png(png, &shot));
            EXPECT_EQ(shot.width, int(hud["width"].n));
            EXPECT_GT(shot.width, 0);
            const Value map = p.ask(R"({"cmd":"vellora_map","open":1})");
            EXPECT_EQ(map["open"].n, 1);
            EXPECT_EQ(map["areas"].n, 2);
            EXPECT_EQ(p.ask(R"({"cmd":"vellora_map","open":0})")["open"].n, 0);
            EXPECT_NE(p.slots().find("\"slots\":157"), std::string::npos);
            // The free list walked through slot 32, which lies half in WRAM
            // bank 3 and half in the extension: the slots command and the
            // view's count agree, nothing lost.
            const Value slots = p.ask(R"({"cmd":"vellora_slots"})");
            EXPECT_EQ(slots["cut"].n, 0);
            EXPECT_EQ(slots["lost"].n, 0);
            EXPECT_EQ(slots["free"].n, p.ask(R"({"cmd":"vellora_view_info"})")["free_slots"].n);
            EXPECT_GT(slots["free"].n, 150);
        }
        EXPECT_TRUE(p.ask(R"({"cmd":"quit"})")["ok"].b);
        EXPECT_EQ(p.wait_exit(20), 0);
        // Quitting through the server still writes the report asked for.
        EXPECT_NE(read_text(log).find("[INTERP] "), std::string::npos) << read_text(log);
    }
}

TEST(SitesProgram, plays_in_a_window) {
    if (kestrun_test::in_xvfb_child()) {
        const char* state = std::getenv("KESTRUN_STATE_DIR");
        ASSERT_NE(state, nullptr);
        play_in_a_window(state);
        return;
    }
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const kestrun_test::XvfbRun run =
        kestrun_test::rerun_under_xvfb("SitesProgram.plays_in_a_window", dir.path);
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(run.code, 0) << "the windowed run failed; see its output above";
}

// The cartridge's own frames in a window, the game's options off and on:
// the frame hold, the text speed and its hurry, the input-lag sprites, the
// transformation buttons' form change and heal, seen in the game's RAM and
// in the presented picture; shots in build/test-artifacts/sites_program_frames/.
TEST(SitesProgram, its_own_frames_show_the_games_options_in_a_window) {
    if (kestrun_test::in_xvfb_child()) {
        const char* state = std::getenv("KESTRUN_STATE_DIR");
        ASSERT_NE(state, nullptr);
        std::error_code ec;
        fs::remove_all(kFrameShots, ec);
        fs::create_directories(kFrameShots);
        for (const FrameOptions o : {FrameOptions{"options off", false}, FrameOptions{"options on", true}})
            frames_in_a_window(std::string(state) + "/" + (o.on ? "on" : "off"), o);
        return;
    }
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const kestrun_test::XvfbRun run =
        kestrun_test::rerun_under_xvfb("SitesProgram.its_own_frames_show_the_games_options_in_a_window", dir.path);
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    EXPECT_EQ(run.code, 0) << "the windowed run failed; see its output above";
}
