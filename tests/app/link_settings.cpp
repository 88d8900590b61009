// Two copies of build/kestrun on the demo cartridge, each in its own
// window under xvfb-run, link up from their settings windows as two players
// do: one presses "Host (start listening)", the other types the address and
// port and presses Join, and both wait with the window open. "Pause in menu"
// is on (its default), so both games are held the whole time. Both windows
// must say "Link active (BGB v1.4)", in green, and go on saying it for ten
// seconds. The mouse wheel comes from the X server (XTEST) over the window
// raised for it; the debug servers tell where the settings window drew a
// control, and carry the pointer, keys and text to each window's own event
// queue.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/diagnostics/debug_client.h"
#include "tests/support/debug_hold.h"
#include "tests/support/png_shot.h"
#include "tests/support/run_kestrun.h"
#include "tests/support/xvfb_child.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kLinkActive = "Link active (BGB v1.4)";

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The display's top-level window of process `pid`, by the _NET_WM_PID its
// window library sets; 0 when there is none.
Window window_of(Display* d, pid_t pid) {
    const Atom wm_pid = XInternAtom(d, "_NET_WM_PID", True);
    if (wm_pid == None) return 0;
    Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(d, children[i], wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long*>(data)) == pid)
            found = children[i];
        if (data) XFree(data);
    }
    if (children) XFree(children);
    return found;
}

// The wheel turned `notches` (negative: down the list) with the pointer at
// (x, y) of `pid`'s window, raised above the other so it takes the turn.
bool wheel(pid_t pid, int x, int y, int notches) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Window w = window_of(d, pid);
    int rx = 0, ry = 0;
    Window child = 0;
    const bool ok = w && XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &rx, &ry, &child);
    if (ok) {
        XRaiseWindow(d, w);
        XSync(d, False);
        XTestFakeMotionEvent(d, -1, rx, ry, CurrentTime);
        XSync(d, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const unsigned button = notches < 0 ? 5 : 4;
        for (int i = 0; i < std::abs(notches); ++i) {
            XTestFakeButtonEvent(d, button, True, CurrentTime);
            XTestFakeButtonEvent(d, button, False, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    }
    XCloseDisplay(d);
    return ok;
}

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    int cx() const { return static_cast<int>((x0 + x1) / 2); }
    int cy() const { return static_cast<int>((y0 + y1) / 2); }
};

// One running copy: its state folder, its debug port and its process.
struct Copy {
    std::string state;
    int port = 0;
    pid_t pid = -1;
    int next_id = 1;

    ~Copy() {
        if (pid > 0) {
            int status = 0;
            kestrun_test::ended_within(pid, 0, &status);
        }
    }
    std::string log() const { return read_text(state + "/run.log"); }
    std::string ask(const std::string& cmd, const std::string& rest = "") {
        std::string request = "{\"cmd\":\"" + cmd + "\",\"id\":" + std::to_string(next_id++);
        if (!rest.empty()) request += "," + rest;
        return kestrun_test::debug_ask(port, request + "}");
    }
    // Where the settings window drew `label` last.
    bool rect(const char* label, Rect* r) {
        const std::string reply = ask("control_rect", std::string("\"label\":\"") + label + "\"");
        const size_t at = reply.find("\"x0\":");
        return reply.find("\"ok\":true") != std::string::npos && at != std::string::npos &&
               std::sscanf(reply.c_str() + at, "\"x0\":%f,\"y0\":%f,\"x1\":%f,\"y1\":%f", &r->x0, &r->y0, &r->x1,
                           &r->y1) == 4;
    }
    // Waits (at most 20 s) for `label` to be drawn.
    bool wait_rect(const char* label, Rect* r) {
        for (int i = 0; i < 200; ++i) {
            if (rect(label, r)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    // The window's height, as the program reports it.
    int height() {
        const std::string reply = ask("window");
        const size_t at = reply.find("\"window_height\":");
        return at == std::string::npos ? 0 : std::atoi(reply.c_str() + at + 16);
    }
    // The wheel turned over the settings list until `label` lies wholly in
    // the list's view, between the window's title lines and its row of
    // buttons at the foot.
    bool into_view(const char* label, Rect* r) {
        const int bottom = height() - 100;
        for (int turn = 0; turn < 80; ++turn) {
            if (!wait_rect(label, r)) return false;
            if (r->y0 >= 90 && r->y1 <= bottom) return true;
            if (!wheel(pid, 300, bottom - 40, r->y1 > bottom ? -1 : 1)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        return false;
    }
    // The pointer over the control's middle for a moment, then a click.
    bool click(const char* label) {
        Rect r;
        if (!into_view(label, &r)) return false;
        const std::string at = "\"x\":" + std::to_string(r.cx()) + ",\"y\":" + std::to_string(r.cy());
        if (ask("ui_event", at).find("\"ok\":true") == std::string::npos) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const bool ok = ask("ui_event", at + ",\"button\":1,\"down\":-1").find("\"ok\":true") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return ok;
    }
    bool key(const char* name) {
        const bool ok = ask("ui_event", std::string("\"key\":\"") + name + "\"").find("\"ok\":true") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        return ok;
    }
    bool type(const std::string& text) {
        const bool ok = ask("ui_event", "\"text\":\"" + text + "\"").find("\"ok\":true") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return ok;
    }
    bool held() { return ask("menu").find("\"game_held\":true") != std::string::npos; }
    // The window as it is presented next, read back; copied to
    // KESTRUN_KEEP_SHOTS when that names a folder.
    bool shot(const std::string& name, kestrun_test::Shot* out) {
        const std::string path = state + "/" + name + ".png";
        if (ask("window_screenshot", "\"path\":\"" + path + "\"").find("\"ok\":true") == std::string::npos) return false;
        for (int i = 0; i < 100; ++i) {
            if (kestrun_test::read_png(path, out)) {
                if (const char* keep = std::getenv("KESTRUN_KEEP_SHOTS")) {
                    std::ifstream in(path, std::ios::binary);
                    std::ofstream(std::string(keep) + "/" + name + ".png", std::ios::binary) << in.rdbuf();
                }
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
};

bool start(Copy& c, const std::string& state, int link_port) {
    c.state = state;
    fs::create_directories(state);
    std::ofstream(state + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    std::ofstream(state + "/runtime_prefs.ini") << "link.port=" << link_port << "\n";
    c.port = dbgtest::free_port();
    if (c.port <= 0) return false;
    c.pid = kestrun_test::spawn_kestrun(state, state + "/run.log", {}, c.port, true);
    return c.pid > 0;
}

// Settings open, with the game held behind it, and the Network section open.
void open_network(Copy& c) {
    const std::string menu = c.ask("menu", "\"open\":\"settings\"");
    ASSERT_NE(menu.find("\"settings_open\":true"), std::string::npos) << menu << "\n" << c.log();
    ASSERT_NE(menu.find("\"pause_in_menu\":true"), std::string::npos) << "the default is on: " << menu;
    ASSERT_TRUE(c.click("Network")) << c.log();
    Rect r;
    ASSERT_TRUE(c.wait_rect("Join", &r)) << "the section opened";
    ASSERT_TRUE(c.held()) << "the game is held behind the settings window";
}

// Green pixels, as the link line is written, inside `r` of the shot.
int green_pixels(const kestrun_test::Shot& shot, const Rect& r) {
    int n = 0;
    for (int y = std::max(0, int(r.y0)); y < std::min(shot.height, int(r.y1) + 1); ++y)
        for (int x = std::max(0, int(r.x0)); x < std::min(shot.width, int(r.x1) + 1); ++x) {
            const uint32_t p = shot.at(x, y);
            const int red = int(p >> 16 & 0xFF), green = int(p >> 8 & 0xFF), blue = int(p & 0xFF);
            if (green > 150 && green > red + 40 && green > blue + 40) ++n;
        }
    return n;
}

void link_in_open_settings_windows(const char* state_dir) {
    const int link_port = dbgtest::free_port();
    ASSERT_GT(link_port, 0);
    Copy host, joiner;
    ASSERT_TRUE(start(host, std::string(state_dir) + "/host", link_port));
    ASSERT_TRUE(start(joiner, std::string(state_dir) + "/joiner", dbgtest::free_port()));
    ASSERT_NO_FATAL_FAILURE(open_network(host));
    ASSERT_NO_FATAL_FAILURE(open_network(joiner));

    ASSERT_TRUE(host.click("Host (start listening)")) << host.log();
    ASSERT_TRUE(joiner.click("Network/Host"));
    ASSERT_TRUE(joiner.type("127.0.0.1"));
    ASSERT_TRUE(joiner.click("Network/Port"));
    // The field holds the default port: cleared first.
    ASSERT_TRUE(joiner.key("End"));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(joiner.key("Backspace"));
    ASSERT_TRUE(joiner.type(std::to_string(link_port)));
    ASSERT_TRUE(joiner.click("Join"));

    Rect host_line, joiner_line;
    EXPECT_TRUE(host.wait_rect(kLinkActive, &host_line)) << host.log();
    EXPECT_TRUE(joiner.wait_rect(kLinkActive, &joiner_line)) << joiner.log();
    if (::testing::Test::HasFailure()) return;

    // Ten seconds with both windows open and both games held: the line stays.
    const auto since = std::chrono::steady_clock::now();
    int looks = 0;
    while (std::chrono::steady_clock::now() - since < std::chrono::seconds(10)) {
        Rect r;
        ASSERT_TRUE(host.rect(kLinkActive, &r)) << "after " << looks << " looks\n" << host.log();
        ASSERT_TRUE(joiner.rect(kLinkActive, &r)) << "after " << looks << " looks\n" << joiner.log();
        ASSERT_TRUE(host.held());
        ASSERT_TRUE(joiner.held());
        ++looks;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    kestrun_test::Shot shot;
    ASSERT_TRUE(host.shot("host_linked", &shot));
    EXPECT_GT(green_pixels(shot, host_line), 20) << "the host's line is written in green";
    ASSERT_TRUE(joiner.shot("joiner_linked", &shot));
    EXPECT_GT(green_pixels(shot, joiner_line), 20) << "the joiner's line is written in green";

    // What each said while linked, before either leaves.
    const std::string said[] = {host.log(), joiner.log()};
    for (Copy* c : {&host, &joiner}) {
        c->ask("quit");
        int status = 0;
        EXPECT_TRUE(kestrun_test::ended_within(c->pid, 30, &status)) << c->log();
        c->pid = -1;
    }
    for (const std::string& log : said) {
        EXPECT_NE(log.find("[LINK] BGB protocol version 1.4 confirmed"), std::string::npos) << log;
        EXPECT_EQ(log.find("[LINK] No version packet"), std::string::npos) << log;
        EXPECT_EQ(log.find("[LINK] Connection "), std::string::npos) << log;
        EXPECT_EQ(log.find("[LINK] Peer disconnected"), std::string::npos) << log;
    }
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

TEST(AppLinkSettings, two_copies_link_while_both_wait_in_their_open_settings_windows) {
#ifdef KESTRUN_TEST_UNDER_ASAN
    GTEST_SKIP() << "the window runs are the plain build's";
#endif
    kestrun_test::run_windowed(link_in_open_settings_windows);
}
