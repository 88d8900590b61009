// The debug server's front-end commands against a fake front-end installed
// through the server's table: what each request passes on, what each reply
// reports, the error texts, the screenshot files, and the answers where the
// program has no front-end.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include "debug_client.h"
#include "diagnostics/debug_frontend.h"
#include "harness_fixture.h"
#include "json_check.h"
#include "runtime/ppu.h"

using dbgtest::Server;
using jsontest::Value;

namespace fake {

// Set by SetUp to a fresh temporary folder. savestate_slot_path builds its names under it, and
// TearDown removes the folder again.
std::string state_dir;
// One line of text per logged call, in order. The getters, savestate_slot_path, rewind_hold,
// set_speed and restart_game do not log here, so an empty list says nothing about them; tests
// check rewind_frames and speed_args for that.
std::vector<std::string> calls;
// The raw arguments of the last set_speed, in parameter order, kept before any range rule so that
// a test can see the -1 of an absent key.
int32_t speed_args[6];
// SetUp does not put this, menu, rewind_frames or shot_done back, so changes stay for the next
// test in the same process. A test that depends on one of them sets it itself.
GBPlatformSpeedInfo speed = {100, 300, 0, 59.7, false, false, true, 1, 0, 1.0, 0.5, false, 0};
GBPlatformMenuInfo menu = {};
// The start value is one that rewind_hold cannot store, since it turns negative counts into 0.
int rewind_frames = -99;
// While false, the key, text, mouse and window shot operations still log their call but report
// failure.
bool window = true;
// The callback of the last window shot request. The fake never calls it; a test does, to play the
// write that comes later.
GBWindowShotDone shot_done = nullptr;
std::vector<uint32_t> presented;  // empty: nothing presented yet
// Handed out unchecked by get_presented_frame, so a test must keep their product equal to the size
// of presented.
int presented_w = 0, presented_h = 0;

void call(const std::string& text) { calls.push_back(text); }

// The front-end's operations as this test's front-end answers them: the
// range rules of the real one, and a host that cannot relaunch.

int savestate_slot_path(GBContext*, int slot, char* buffer, size_t size) {
    // Slots count from 0 in requests and from 1 in file names: slot 3 gives DEMO.state4.
    const int n = std::snprintf(buffer, size, "%s/DEMO.state%d", fake::state_dir.c_str(), slot + 1);
    // snprintf returns the length the whole text needs, so a result equal to size already means
    // the path was cut.
    return n > 0 && size_t(n) < size;
}

// Logs first and then really creates the file, so tests can check both what was asked and what is
// on disk. An empty path or a failed stream reports failure.
int save_state_path(GBContext*, const char* path) {
    fake::call(std::string("save ") + path);
    std::ofstream out(path, std::ios::binary);
    out << "GBSV";
    return path[0] && bool(out);
}

int load_state_path(GBContext*, const char* path) {
    fake::call(std::string("load ") + path);
    // Being able to open the file is enough; its content is not read. A slot that was never saved
    // therefore fails.
    return std::ifstream(path).good();
}

int rewind_hold(int frames) {
    fake::rewind_frames = frames < 0 ? 0 : frames;
    return 0;
}

// Fixed numbers, whatever was held before. The test looks for the 12 in the reply's "states".
void get_rewind_info(GBPlatformRewindInfo* out) { *out = {true, 12, 3000, 1u << 20, 250}; }

void set_speed(int32_t fast_forward, int32_t max_speed, int32_t vsync, int32_t percent,
                           int32_t fast_forward_percent, int32_t max_percent) {
    // Copied before the rules below apply, so a value they ignore is still recorded as it was
    // passed.
    const int32_t args[6] = {fast_forward, max_speed, vsync, percent, fast_forward_percent, max_percent};
    std::memcpy(fake::speed_args, args, sizeof args);
    // Any negative value leaves a switch as it is, which is how -1 comes to mean an absent key. 0
    // turns it off and anything above turns it on.
    if (fast_forward >= 0) fake::speed.fast_forward = fast_forward != 0;
    if (max_speed >= 0) fake::speed.max_speed = max_speed != 0;
    if (vsync >= 0) fake::speed.vsync = vsync != 0;
    if (percent >= 10 && percent <= 500) fake::speed.effective_percent = percent;
    // A shortcut speed is either 0 or 110 to 1000. -1 fits neither, so it leaves the stored
    // percentage unchanged, while 0 is a real value and is stored.
    auto shortcut = [](int32_t v) { return v == 0 || (v >= 110 && v <= 1000); };
    if (shortcut(fast_forward_percent)) fake::speed.fast_forward_percent = fast_forward_percent;
    if (shortcut(max_percent)) fake::speed.max_percent = max_percent;
}

void get_speed_info(GBPlatformSpeedInfo* out) { *out = fake::speed; }

void set_window(int32_t width, int32_t height, int32_t scaling_mode) {
    fake::call("window " + std::to_string(width) + " " + std::to_string(height) + " " + std::to_string(scaling_mode));
}

// The same answer whatever set_window was given, so a request for width 800 is still answered with
// a game width of 640.
void get_window_info(GBPlatformWindowInfo* out) {
    *out = {640, 576, 160, 144, 1, 160, 144, 0, 0, 640, 576, 1, 0};
}

bool leave_game(const char* word) {
    fake::call(std::string("leave ") + word);
    // "quit" is accepted; "launcher" is logged and then refused like every other word.
    return std::strcmp(word, "quit") == 0;
}

void set_menu(const char* open, int pause_in_menu, unsigned dim_percent, unsigned opacity_percent) {
    // The percentages arrive unsigned. Cast back to int, an absent one is logged as -1 and not as
    // 4294967295. A null open is spelled out because it cannot be appended to a string.
    fake::call(std::string("menu ") + (open ? open : "(null)") + " " + std::to_string(pause_in_menu) + " " +
               std::to_string(int(dim_percent)) + " " + std::to_string(int(opacity_percent)));
    // The null test has to come before strcmp. A null or unknown name leaves both menus closed.
    // The percentages are logged but not stored in menu.
    fake::menu.main_open = open && std::strcmp(open, "main") == 0;
    fake::menu.settings_open = open && std::strcmp(open, "settings") == 0;
}

void get_menu_info(GBPlatformMenuInfo* out) { *out = fake::menu; }

bool control_rect(const char* label, float rect[4]) {
    fake::call(std::string("rect ") + label);
    // The whole label is compared, so one that was cut or changed at a slash on its way here would
    // not be found. rect is written only on a match.
    if (std::strcmp(label, "Preset/kestrun/invert.slangp") != 0) return false;
    const float r[4] = {12.0f, 40.5f, 300.0f, 62.0f};
    std::memcpy(rect, r, sizeof r);
    return true;
}

bool inject_key(const char* name, int state) {
    fake::call(std::string("key ") + name + " " + std::to_string(state));
    // Two key names are known. The call is logged before this answer, so a refused key still shows
    // up in calls.
    return fake::window && (std::strcmp(name, "Return") == 0 || std::strcmp(name, "F5") == 0);
}

bool inject_text(const char* text) {
    fake::call(std::string("text ") + text);
    return fake::window;
}

bool inject_mouse(int x, int y, int button, int state) {
    fake::call("mouse " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(button) + " " +
               std::to_string(state));
    return fake::window;
}

bool request_window_shot(const char* path, GBWindowShotDone done) {
    fake::call(std::string("window shot ") + path);
    // Stored even if the request is then refused for want of a window or a path, so a non-null
    // callback alone does not prove that the shot was accepted.
    fake::shot_done = done;
    return fake::window && path[0];
}

// 0 stands for nothing to restart from; the server turns it into the "no boot state to restart
// from" error.
int restart_game(void) { return 0; }

void present_again(void) { fake::call("present again"); }

int get_presented_frame(const uint32_t** pixels, int* w, int* h) {
    // With nothing presented the outputs stay untouched. Otherwise the pointer leads into the
    // vector itself and is good only until a test assigns or clears presented.
    if (fake::presented.empty()) return 0;
    *pixels = fake::presented.data();
    *w = fake::presented_w;
    *h = fake::presented_h;
    return 1;
}

// Filled by position, so the order must follow the fields of GBDebugFrontendHooks. Operations with
// the same signature, such as save and load, could be swapped without the compiler noticing.
const GBDebugFrontendHooks table = {
    save_state_path, load_state_path, savestate_slot_path, rewind_hold, get_rewind_info, set_speed,
    get_speed_info, set_window, get_window_info, leave_game, set_menu, get_menu_info, control_rect,
    inject_key, inject_text, inject_mouse, request_window_shot, restart_game, get_presented_frame, present_again,
    nullptr,
};

}  // namespace fake

namespace {

// Gives each test a machine, a server on it, a connected client and the fake table installed.
// Tests talk to the server through one() and then look at what the fake recorded.
class debug_frontend : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/kestrun-dbgfe-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        fake::state_dir = dir;
        fake::calls.clear();
        fake::presented.clear();
        fake::window = true;
        gb_debug_set_frontend(&fake::table);
        ctx = fixture::machine(fixture::counting_cart());
        ASSERT_NE(ctx, nullptr);
        server = std::make_unique<Server>(ctx);
        client = server->connect();
    }
    // Goes backwards through SetUp: the client closes before its server, and the server is gone
    // before the machine it was given is destroyed.
    void TearDown() override {
        client.reset();
        server.reset();
        gb_debug_set_frontend(nullptr);
        gb_context_destroy(ctx);
        std::string cmd_dir = fake::state_dir;
        // rmdir removes only an empty folder, so a test that writes a file under a new name has to
        // add it here. Removing a name that does not exist does no harm.
        for (const char* name : {"DEMO.state1", "DEMO.state4", "shot.PNG", "shot.bmp", "gb_shot_00042.ppm", "mine.state"})
            std::remove((cmd_dir + "/" + name).c_str());
        rmdir(cmd_dir.c_str());
    }

    // Sends one request and takes the next line as its reply. An event still waiting would be
    // taken for the reply, so tests that expect events read them with client->line() first. Text
    // that does not parse fails the test, but a Value is still returned.
    Value one(const std::string& request) {
        client->send_raw(request + "\n");
        const std::string text = client->line();
        Value v;
        EXPECT_TRUE(jsontest::parse(text, &v)) << request << " -> " << text;
        return v;
    }
    std::string path(const char* name) const { return fake::state_dir + "/" + name; }

    // Owned by the fixture and freed in TearDown; the server only works on it.
    GBContext* ctx = nullptr;
    std::unique_ptr<Server> server;
    std::unique_ptr<dbgtest::Client> client;
};

bool file_exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

std::vector<uint8_t> bytes_of(const std::string& p) { return fixture::read_file(p); }

}  // namespace

TEST_F(debug_frontend, states_go_to_a_path_or_a_slot_file) {
    // This save leaves DEMO.state4 behind. The load of slot 3 just below and the last "exists"
    // check both rely on it.
    const Value saved = one(R"({"cmd":"save_state","slot":3,"id":1})");
    EXPECT_TRUE(saved["ok"].b);
    EXPECT_EQ(saved["path"].s, path("DEMO.state4")) << "slot 3 is the player's fourth slot";
    EXPECT_TRUE(file_exists(path("DEMO.state4")));
    EXPECT_TRUE(one(R"({"cmd":"load_state","slot":3})")["ok"].b);

    const Value own = one(std::string(R"({"cmd":"save_state","path":")") + path("mine.state") + "\"}");
    EXPECT_EQ(own["path"].s, path("mine.state"));
    EXPECT_EQ(fake::calls.back(), "save " + path("mine.state"));

    // An empty slot or path counts as absent, so all three requests get the same error.
    for (const char* request : {R"({"cmd":"save_state","slot":""})", R"({"cmd":"save_state"})", R"({"cmd":"load_state","path":""})"})
        EXPECT_EQ(one(request)["error"].s, "missing path or slot") << request;
    // Slot 0 means DEMO.state1, which nothing has written, so the fake cannot open it. This is a
    // failed load and not a missing argument.
    EXPECT_EQ(one(R"({"cmd":"load_state","slot":0})")["error"].s, "load failed");

    const Value unused = one(R"({"cmd":"save_slot_path","slot":0})");
    EXPECT_EQ(unused["path"].s, path("DEMO.state1"));
    EXPECT_FALSE(unused["exists"].b);
    EXPECT_FALSE(file_exists(path("DEMO.state1"))) << "asking creates nothing";
    EXPECT_TRUE(one(R"({"cmd":"save_slot_path","slot":3})")["exists"].b);

    // Taking the context away shows that a slot save needs a machine. It is put back before the
    // test ends.
    gb_debug_server_set_context(nullptr);
    EXPECT_EQ(one(R"({"cmd":"save_state","slot":1})")["error"].s, "no context");
    gb_debug_server_set_context(ctx);
}

TEST_F(debug_frontend, speed_rewind_and_window_pass_absent_keys_as_minus_one) {
    Value s = one(R"({"cmd":"speed","percent":250})");
    // Percent is the fourth argument of set_speed; the other five keys were absent and must arrive
    // as -1.
    const int32_t quarter[6] = {-1, -1, -1, 250, -1, -1};
    EXPECT_EQ(std::memcmp(fake::speed_args, quarter, sizeof quarter), 0);
    EXPECT_EQ(s["effective_percent"].n, 250);
    // 0 is a value here and not an absent key: it has to reach set_speed and show up in the reply.
    s = one(R"({"cmd":"speed","max_percent":0,"vsync":0})");
    EXPECT_EQ(s["max_percent"].n, 0);
    EXPECT_FALSE(s["vsync"].b);
    EXPECT_EQ(s["guest_fps"].kind, Value::Number);

    const Value r = one(R"({"cmd":"rewind","frames":60})");
    EXPECT_EQ(fake::rewind_frames, 60);
    EXPECT_EQ(r["frames"].n, 60);
    EXPECT_EQ(r["states"].n, 12);
    EXPECT_TRUE(r["enabled"].b);
    // A negative count is not refused: both the reply and the stored hold end up at 0.
    EXPECT_EQ(one(R"({"cmd":"rewind","frames":-5})")["frames"].n, 0);
    EXPECT_EQ(fake::rewind_frames, 0);

    const Value w = one(R"({"cmd":"window","width":800})");
    EXPECT_EQ(fake::calls.back(), "window 800 -1 -1");
    EXPECT_TRUE(w["native_presented"].b);
    EXPECT_EQ(w["game_width"].n, 640);
}

TEST_F(debug_frontend, numbers_the_front_end_would_not_take_are_refused_with_their_range) {
    struct Case {
        const char* request;
        const char* error;  // null: served
    };
    // The cases step just past each limit and then land on it: 501 is refused and 500 served, 1001
    // refused and 1000 served. -1 is served because it reads the same as an absent key, while -2
    // is refused. The number of twenty nines does not fit 64 bits and must still give the range
    // error.
    const Case cases[] = {
        {R"({"cmd":"speed","percent":5})", "percent out of range (10 to 500)"},
        {R"({"cmd":"speed","percent":501})", "percent out of range (10 to 500)"},
        {R"({"cmd":"speed","percent":2147483647})", "percent out of range (10 to 500)"},
        {R"({"cmd":"speed","percent":99999999999999999999})", "percent out of range (10 to 500)"},
        {R"({"cmd":"speed","percent":-2})", "percent out of range (10 to 500)"},
        {R"({"cmd":"speed","vsync":0,"fast_forward_percent":50})", "fast_forward_percent out of range (0, or 110 to 1000)"},
        {R"({"cmd":"speed","max_percent":1001})", "max_percent out of range (0, or 110 to 1000)"},
        {R"({"cmd":"window","width":800,"scaling_mode":4})", "scaling_mode out of range (0 to 3)"},
        {R"({"cmd":"menu","open":"main","dim_percent":-5})", "dim_percent out of range (0 to 100)"},
        {R"({"cmd":"menu","dim_percent":101})", "dim_percent out of range (0 to 100)"},
        {R"({"cmd":"menu","leave":"quit","opacity_percent":1000})", "opacity_percent out of range (0 to 100)"},
        {R"({"cmd":"speed","percent":10,"fast_forward_percent":0,"max_percent":1000})", nullptr},
        {R"({"cmd":"speed","percent":500,"max_percent":110})", nullptr},
        {R"({"cmd":"speed","percent":-1})", nullptr},
        {R"({"cmd":"window","scaling_mode":3})", nullptr},
        {R"({"cmd":"menu","dim_percent":0,"opacity_percent":100})", nullptr},
        {R"({"cmd":"menu","dim_percent":100,"opacity_percent":0})", nullptr},
    };
    for (const Case& c : cases) {
        fake::calls.clear();
        // 7 is a mark that none of these requests would pass as the first argument. Since
        // set_speed does not log to calls, finding the 7 again is what shows that it was not
        // called.
        std::fill(std::begin(fake::speed_args), std::end(fake::speed_args), 7);
        const Value v = one(c.request);
        if (!c.error) {
            EXPECT_TRUE(v["ok"].b) << c.request;
            continue;
        }
        EXPECT_FALSE(v["ok"].b) << c.request;
        EXPECT_EQ(v["error"].s, c.error) << c.request;
        // For the menu request with "leave" and an opacity of 1000 this also shows that the range
        // is checked before the front-end is asked to leave.
        EXPECT_TRUE(fake::calls.empty()) << c.request << ": nothing is changed, not even the other keys";
        EXPECT_EQ(fake::speed_args[0], 7) << c.request;
    }
}

TEST_F(debug_frontend, menu_leave_is_refused_where_the_host_cannot_relaunch) {
    EXPECT_EQ(one(R"({"cmd":"menu","leave":"launcher","open":"main"})")["error"].s,
              "leave: quit, or launcher where there is one");
    // Leaving is tried before the menu is set. Had set_menu run as well, its line would be the
    // last one here.
    EXPECT_EQ(fake::calls.back(), "leave launcher") << "nothing else changed";
    const Value m = one(R"({"cmd":"menu","open":"main","dim_percent":40})");
    EXPECT_EQ(fake::calls.back(), "menu main -1 40 -1");
    EXPECT_TRUE(m["main_open"].b);
    EXPECT_FALSE(m["settings_open"].b);
    // With the full table even a bare query goes through set_menu, with null and -1 for everything
    // so that no percentage changes.
    one(R"({"cmd":"menu"})");
    EXPECT_EQ(fake::calls.back(), "menu (null) -1 -1 -1");
}

TEST_F(debug_frontend, ui_events_queue_keys_text_and_mouse_in_order) {
    const std::string fails = "needs {key}, {text} or {x,y}, and a window";
    struct Case {
        const char* request;
        bool ok;
        std::vector<std::string> calls;
    };
    // An absent "down" is passed as -1 and an absent button as 0. A mouse event needs both x and
    // y, and 0 counts as given. The parts run as key, text, mouse and stop at the first failure:
    // after NoSuchKey the text "ab" is never sent.
    const Case cases[] = {
        {R"({"cmd":"ui_event","key":"Return"})", true, {"key Return -1"}},
        {R"({"cmd":"ui_event","key":"Return","down":1})", true, {"key Return 1"}},
        {R"({"cmd":"ui_event","key":"NoSuchKey"})", false, {"key NoSuchKey -1"}},
        {R"({"cmd":"ui_event"})", false, {}},
        {R"({"cmd":"ui_event","x":10})", false, {}},
        {R"({"cmd":"ui_event","x":10,"y":20,"button":1})", true, {"mouse 10 20 1 -1"}},
        {R"({"cmd":"ui_event","key":"F5","text":"ab","x":0,"y":0})", true, {"key F5 -1", "text ab", "mouse 0 0 0 -1"}},
        {R"({"cmd":"ui_event","key":"NoSuchKey","text":"ab"})", false, {"key NoSuchKey -1"}},
    };
    for (const Case& c : cases) {
        fake::calls.clear();
        const Value v = one(c.request);
        EXPECT_EQ(v["ok"].b, c.ok) << c.request;
        if (!c.ok) {
            EXPECT_EQ(v["error"].s, fails) << c.request;
        }
        // Comparing whole lists checks the order and also that nothing extra was called.
        EXPECT_EQ(fake::calls, c.calls) << c.request;
    }
    fake::window = false;
    EXPECT_EQ(one(R"({"cmd":"ui_event","text":"x"})")["error"].s, fails);
    EXPECT_EQ(one(R"({"cmd":"window_screenshot","path":"/tmp/x.png"})")["error"].s, "needs {path} and a window");
    fake::window = true;
    // The window is back, so this refusal comes from the empty path alone; the error text is the
    // same for both causes.
    EXPECT_EQ(one(R"({"cmd":"window_screenshot","path":""})")["error"].s, "needs {path} and a window");
    EXPECT_TRUE(one(R"({"cmd":"window_screenshot","path":"/tmp/x.png"})")["ok"].b);
    EXPECT_EQ(one(R"({"cmd":"restart"})")["error"].s, "no boot state to restart from");
}

// The window shot is written after the reply, at the next presentation; how
// that went follows as an event, so a full disk is not taken for a picture.
TEST_F(debug_frontend, a_window_shot_tells_how_its_write_went) {
    // Cleared so that the pointer checked below must come from this request and not from an
    // earlier test.
    fake::shot_done = nullptr;
    ASSERT_TRUE(one(R"({"cmd":"window_screenshot","path":"/tmp/x.png"})")["ok"].b);
    ASSERT_NE(fake::shot_done, nullptr);
    struct Case {
        bool ok;
        const char* why;
    } cases[] = {{false, "write failed (No space left on device)"}, {true, ""}};
    for (const Case& c : cases) {
        // The test plays the front-end finishing its write. The quote in the path has to be
        // escaped in the event, or the line would not parse as JSON.
        fake::shot_done("/tmp/x\"y.png", c.ok, c.why);
        Value event;
        ASSERT_TRUE(jsontest::parse(client->line(), &event));
        EXPECT_EQ(event["event"].s, "window_screenshot_done");
        EXPECT_EQ(event["ok"].b, c.ok);
        EXPECT_EQ(event["path"].s, "/tmp/x\"y.png");
        EXPECT_EQ(event["error"].s, c.why);
    }
}

// A paused game presents nothing: the shot asks for a presentation at once,
// after the reply; a running game's next one writes it.
TEST_F(debug_frontend, a_window_shot_of_a_paused_game_is_presented_at_once) {
    fake::calls.clear();
    ASSERT_TRUE(one(R"({"cmd":"window_screenshot","path":"/tmp/x.png"})")["ok"].b);
    // While the game runs the shot is only requested, with no extra presentation.
    EXPECT_EQ(fake::calls, std::vector<std::string>{"window shot /tmp/x.png"});
    ASSERT_TRUE(one(R"({"cmd":"pause"})")["ok"].b);
    fake::calls.clear();
    ASSERT_TRUE(one(R"({"cmd":"window_screenshot","path":"/tmp/y.png"})")["ok"].b);
    // The order matters: the shot has to be registered before the presentation that will write it.
    EXPECT_EQ(fake::calls, (std::vector<std::string>{"window shot /tmp/y.png", "present again"}));
    ASSERT_TRUE(one(R"({"cmd":"continue"})")["ok"].b);
}

// The label reaches the front-end as sent, slashes of combo entries and all;
// a control the settings window did not draw is an error, not a zero rect.
TEST_F(debug_frontend, control_rect_reports_the_drawn_control_or_refuses) {
    const Value found = one(R"({"cmd":"control_rect","label":"Preset/kestrun/invert.slangp"})");
    ASSERT_TRUE(found["ok"].b);
    EXPECT_EQ(found["x0"].n, 12.0);
    // A half pixel shows that coordinates are not rounded to whole numbers. 40.5 is exact in
    // binary, so comparing with equality works.
    EXPECT_EQ(found["y0"].n, 40.5);
    EXPECT_EQ(found["x1"].n, 300.0);
    EXPECT_EQ(found["y1"].n, 62.0);
    EXPECT_EQ(fake::calls.back(), "rect Preset/kestrun/invert.slangp");
    EXPECT_EQ(one(R"({"cmd":"control_rect","label":"Quit"})")["error"].s, "no such control");
    // With the log cleared, the empty list below shows that a missing label is refused without
    // asking the front-end.
    fake::calls.clear();
    EXPECT_EQ(one(R"({"cmd":"control_rect"})")["error"].s, "missing label");
    EXPECT_EQ(one(R"({"cmd":"control_rect","label":""})")["error"].s, "missing label");
    EXPECT_TRUE(fake::calls.empty());
}

TEST_F(debug_frontend, screenshots_write_png_or_ppm_from_the_presented_or_composed_picture) {
    fake::presented_w = 4;
    fake::presented_h = 2;
    // Each pixel is 0xAARRGGBB: 0xFF102030 must come out as red 0x10, green 0x20 and blue 0x30,
    // with the alpha dropped.
    fake::presented = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFF000000, 0xFFFFFFFF, 0xFF010203, 0xFF040506};

    const Value png = one(std::string(R"({"cmd":"screenshot","path":")") + path("shot.PNG") + "\"}");
    EXPECT_EQ(png["source"].s, "presented");
    EXPECT_EQ(png["width"].n, 4);
    int w = 0, h = 0, channels = 0;
    // The last argument 0 keeps the channels the file has, so the 3 checked below is what was
    // really written.
    unsigned char* rgb = stbi_load(path("shot.PNG").c_str(), &w, &h, &channels, 0);
    ASSERT_NE(rgb, nullptr) << "a PNG, whatever the case of its suffix";
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(channels, 3);
    EXPECT_EQ(rgb[0], 0x10);
    EXPECT_EQ(rgb[1], 0x20);
    EXPECT_EQ(rgb[2], 0x30);
    stbi_image_free(rgb);

    // Any suffix other than PNG, here .bmp, gives a PPM.
    one(std::string(R"({"cmd":"screenshot","path":")") + path("shot.bmp") + "\"}");
    const std::vector<uint8_t> ppm = bytes_of(path("shot.bmp"));
    const std::string header = "P6\n4 2\n255\n";
    // The header takes 11 bytes and the eight pixels 3 bytes each, so 35 in all. This is an ASSERT
    // because the lines below index into the data.
    ASSERT_EQ(ppm.size(), header.size() + 4 * 2 * 3);
    EXPECT_EQ(std::string(ppm.begin(), ppm.begin() + long(header.size())), header);
    // Three bytes past the header is the red of the second pixel, 0xFF405060.
    EXPECT_EQ(ppm[header.size() + 3], 0x40);

    // The default name carries the frame count, in the working folder.
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    // The default name is relative, so the test moves into its temporary folder to keep the file
    // out of the caller's. It moves back right after the request.
    ASSERT_EQ(chdir(fake::state_dir.c_str()), 0);
    // The server's frame count starts at 0, so 42 records give the name gb_shot_00042.ppm, padded
    // to five digits.
    for (int i = 0; i < 42; ++i) gb_debug_server_record_frame();
    const Value named = one(R"({"cmd":"screenshot"})");
    EXPECT_EQ(chdir(cwd), 0);
    EXPECT_EQ(named["path"].s, "gb_shot_00042.ppm");
    EXPECT_EQ(named["frame"].n, 42);
    EXPECT_TRUE(file_exists(path("gb_shot_00042.ppm")));

    // The 4x2 presented picture is still set. "recompose" has to pass it over and use the
    // machine's framebuffer, where this pixel is the first.
    ctx->ppu->rgb_framebuffer[0] = 0xFF112233;
    const Value composed = one(std::string(R"({"cmd":"screenshot","recompose":1,"path":")") + path("shot.bmp") + "\"}");
    EXPECT_EQ(composed["source"].s, "composed");
    EXPECT_EQ(composed["width"].n, 160);
    EXPECT_EQ(composed["height"].n, 144);
    // The 160 by 144 header is 15 bytes long, so byte 15 is the red of the first pixel.
    EXPECT_EQ(bytes_of(path("shot.bmp"))[std::string("P6\n160 144\n255\n").size()], 0x11);

    EXPECT_EQ(one(R"({"cmd":"screenshot","path":"/nonexistent-dir/x.ppm"})")["error"].s, "write failed");
    // Without a context and without a presented picture neither source is left, and the screenshot
    // has nothing to write.
    gb_debug_server_set_context(nullptr);
    fake::presented.clear();
    EXPECT_EQ(one(R"({"cmd":"screenshot","path":"/tmp/x.ppm"})")["error"].s, "no frame available");
    gb_debug_server_set_context(ctx);
}

// A slot, a frame count, a window size or a mouse button that does not fit
// is refused before the front-end is asked: cut to 32 bits or to a byte it
// would name another slot file or another button.
TEST_F(debug_frontend, numbers_that_name_no_slot_count_or_button_are_refused) {
    struct Case {
        const char* request;
        const char* error;
    };
    // The large numbers are chosen to turn into valid ones when cut: 4294967296 would become slot
    // 0, 4294967299 slot 3, 4294967356 a rewind of 60 frames, and button 257 would become button 1
    // in a byte. In the last case the key F5 is valid, yet it must not be queued, because the
    // button is checked first.
    const Case cases[] = {
        {R"({"cmd":"save_state","slot":4294967296})", "slot out of range"},
        {R"({"cmd":"save_state","slot":10})", "slot out of range"},
        {R"({"cmd":"load_state","slot":-1})", "slot out of range"},
        {R"({"cmd":"save_slot_path","slot":4294967299})", "slot out of range"},
        {R"({"cmd":"rewind","frames":4294967356})", "frames out of range"},
        {R"({"cmd":"window","width":2147483647,"height":600})", "width/height out of range"},
        {R"({"cmd":"window","width":800,"height":65536})", "width/height out of range"},
        {R"({"cmd":"ui_event","x":1,"y":2,"button":257})", "button out of range"},
        {R"({"cmd":"ui_event","key":"F5","button":99999999999999999999})", "button out of range"},
    };
    for (const Case& c : cases) {
        fake::calls.clear();
        // rewind_hold does not log, so this mark is what shows that it was not called.
        fake::rewind_frames = 7;
        EXPECT_EQ(one(c.request)["error"].s, c.error) << c.request;
        EXPECT_EQ(fake::calls, std::vector<std::string>{}) << c.request;
        EXPECT_EQ(fake::rewind_frames, 7) << c.request;
    }
    EXPECT_FALSE(file_exists(path("DEMO.state1"))) << "slot 2^32 did not become slot 0";
    EXPECT_FALSE(file_exists(path("DEMO.state10")));
    // Slot 9 is the last one accepted, as slot 10 is refused above; its file is DEMO.state10.
    EXPECT_EQ(one(R"({"cmd":"save_slot_path","slot":9})")["path"].s, path("DEMO.state10"));
}

// A program without a front-end (or one that lacks an operation) answers
// each command that needs it with one error and calls nothing; the picture
// is then composed from the machine's own framebuffer.
TEST_F(debug_frontend, commands_without_the_front_end_are_not_available) {
    const std::string missing = "not available in this build";
    gb_debug_set_frontend(nullptr);
    // Each request is complete and valid, so the error can only come from the missing front-end.
    const char* requests[] = {
        R"({"cmd":"save_state","slot":1})",
        R"({"cmd":"save_state","path":"/tmp/kestrun-never.state"})",
        R"({"cmd":"load_state","path":"/tmp/kestrun-never.state"})",
        R"({"cmd":"save_slot_path","slot":0})",
        R"({"cmd":"rewind","frames":10})",
        R"({"cmd":"speed","percent":200})",
        R"({"cmd":"window","width":800})",
        R"({"cmd":"menu","open":"main"})",
        R"({"cmd":"control_rect","label":"Quit"})",
        R"({"cmd":"ui_event","key":"Return"})",
        R"({"cmd":"window_screenshot","path":"/tmp/x.png"})",
        R"({"cmd":"restart"})",
    };
    for (const char* request : requests) {
        fake::calls.clear();
        const Value v = one(request);
        EXPECT_FALSE(v["ok"].b) << request;
        EXPECT_EQ(v["error"].s, missing) << request;
        EXPECT_TRUE(fake::calls.empty()) << request;
    }
    EXPECT_FALSE(file_exists("/tmp/kestrun-never.state"));
    // A presented picture is set on purpose: without the table the server cannot reach it, so the
    // source must still be "composed".
    fake::presented_w = fake::presented_h = 1;
    fake::presented = {0xFF000000};
    const Value shot = one(std::string(R"({"cmd":"screenshot","path":")") + path("shot.bmp") + "\"}");
    EXPECT_TRUE(shot["ok"].b);
    EXPECT_EQ(shot["source"].s, "composed");

    // Menus that can only be read serve a bare query and nothing that
    // would change them.
    GBDebugFrontendHooks read_only = {};
    // Every other operation stays null, so a command that needs one must answer with the error and
    // not call through it.
    read_only.get_menu_info = fake::get_menu_info;
    fake::menu = {};
    // A value that the reply can only have got by calling get_menu_info.
    fake::menu.dim_percent = 25;
    gb_debug_set_frontend(&read_only);
    const Value bare = one(R"({"cmd":"menu"})");
    EXPECT_TRUE(bare["ok"].b);
    EXPECT_EQ(bare["dim_percent"].n, 25);
    for (const char* request : {R"({"cmd":"menu","open":"main"})", R"({"cmd":"menu","dim_percent":40})",
                                R"({"cmd":"menu","leave":"quit"})"}) {
        fake::calls.clear();
        EXPECT_EQ(one(request)["error"].s, missing) << request;
        EXPECT_TRUE(fake::calls.empty()) << request;
    }
    // SetUp does not reset the menu, so the 25 would stay for later tests.
    fake::menu = {};
}
