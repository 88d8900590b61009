// The launcher driven by keys as a player's keyboard makes them: the X
// server's key taps with press and release sent together (as `xdotool key`
// sends them, shorter than one of the window's frames), never keys held
// down for the toolkit to see. Where the focus ring is, is read from the
// window's pixels as the X server shows them; the shots of each page walked
// are kept in test-artifacts/launcher_keys.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "host/host_png.h"
#include "hosts.h"
#include "launcher/bindings/binds_hub.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_widgets.h"
#include "tests/support/x_input.h"
#include "tests/support/x_screen.h"
#include "window_focus.h"
#include "xvfb_self.h"

namespace {

using kestrun_test::XInput;

constexpr int kWidth = 1100, kHeight = 880;

std::string g_dir;

std::string artifact(const std::string& name) {
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/launcher_keys";
    ::mkdir((std::string(KESTRUN_BINARY_DIR) + "/test-artifacts").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

std::string make_rom() {
    const std::string rom = g_dir + "/game.gbc";
    std::ofstream(rom, std::ios::binary) << std::string(32768, '\0');
    return rom;
}

int32_t set_option(void*, const char*, const void*, const char*, const char*) { return 1; }
// Two features of one package, each with its own id.
int32_t feature_get(void*, int32_t index, VuvaziLauncherCModFeature* out) {
    memset(out, 0, sizeof *out);
    snprintf(out->package_id, sizeof out->package_id, "vellora");
    snprintf(out->id, sizeof out->id, index == 0 ? "widescreen" : "text_speed");
    snprintf(out->name, sizeof out->name, index == 0 ? "Widescreen" : "Faster text");
    out->enabled = 1;
    return 1;
}

// Where the focus ring shows: the window's pixels in the theme's focus
// colour, and the box round them.
struct Ring {
    int pixels = 0;
    int x0 = kWidth, y0 = kHeight, x1 = -1, y1 = -1;
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
    bool shown() const { return pixels >= 40; }
    bool same_place(const Ring& o) const { return std::abs(cx() - o.cx()) <= 3 && std::abs(cy() - o.cy()) <= 3; }
};

struct Grab {
    kestrun_test::Screen screen;
    int wx = 0, wy = 0;
};

Grab grab(SDL_Window* window) {
    Grab g;
    SDL_GetWindowPosition(window, &g.wx, &g.wy);
    g.screen = kestrun_test::grab_screen();
    return g;
}

Ring ring_in(const Grab& g) {
    Ring r;
    const LauncherColor f = launcher_theme_for_system("gbc").focus;
    const int fr = (int)(f.r * 255), fg = (int)(f.g * 255), fb = (int)(f.b * 255);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int sx = g.wx + x, sy = g.wy + y;
            if (sx < 0 || sy < 0 || sx >= g.screen.width || sy >= g.screen.height) continue;
            const uint32_t c = g.screen.at(sx, sy);
            if (std::abs((int)(c >> 16 & 0xFF) - fr) > 30 || std::abs((int)(c >> 8 & 0xFF) - fg) > 30 ||
                std::abs((int)(c & 0xFF) - fb) > 30)
                continue;
            ++r.pixels;
            r.x0 = std::min(r.x0, x), r.y0 = std::min(r.y0, y);
            r.x1 = std::max(r.x1, x), r.y1 = std::max(r.y1, y);
        }
    return r;
}

// The window's part of a grab as a PNG.
void keep(const Grab& g, const std::string& name) {
    std::vector<unsigned char> bytes((size_t)kWidth * kHeight * 3, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int sx = g.wx + x, sy = g.wy + y;
            if (sx < 0 || sy < 0 || sx >= g.screen.width || sy >= g.screen.height) continue;
            const uint32_t c = g.screen.at(sx, sy);
            unsigned char* q = &bytes[((size_t)y * kWidth + x) * 3];
            q[0] = c >> 16 & 0xFF, q[1] = c >> 8 & 0xFF, q[2] = c & 0xFF;
        }
    EXPECT_TRUE(host_write_png(artifact(name).c_str(), bytes.data(), kWidth, kHeight, 3, kWidth * 3)) << name;
}

// Until the window has drawn `n` more frames (a step round a page's end
// takes the toolkit two).
void frames(int n) {
    const int until = launcher_backend_frames_drawn() + n;
    for (int i = 0; i < 200 && launcher_backend_frames_drawn() < until; ++i) SDL_Delay(5);
}

// One launcher run of the Game Boy host with a player at the keyboard.
struct Run {
    LauncherPlatform platform{};
    LauncherModel* model = new LauncherModel();
    lkwin::Hosts hosts;
    VuvaziLauncherCModCallbacks mods{};
    std::string prefs = g_dir + "/runtime_prefs.ini";
    bool focused = false;
    int width = kWidth, height = kHeight;
    explicit Run(const char* rom, int view = LAUNCHER_VIEW_DASHBOARD) {
        hosts.gb.binds_path = prefs.c_str();
        hosts.gb.binds_path2 = prefs.c_str();
        mods.feature_count = lkwin::mods_feature_count;
        mods.feature_get = feature_get;
        mods.feature_enable = lkwin::mods_enable;
        mods.feature_option_get = lkwin::mods_option_get;
        mods.feature_set_option = set_option;
        hosts.gb.mods = &mods;
        launcher_set_asset_base(KESTRUN_SOURCE_DIR);
        launcher_model_init(model, nullptr, &hosts.gb, rom);
        launcher_binds_load(model, prefs.c_str(), prefs.c_str());
        launcher_model_set_view(model, view);
    }
    ~Run() {
        delete model;
        launcher_set_asset_base(nullptr);
    }
    // The run's result; the player's part runs beside the window's frames
    // and ends the run when it returns.
    int go(const std::function<void(XInput&, SDL_Window*)>& player) {
        // A busy X server may never give a new window the keyboard: the
        // window is opened again (up to three times) until it has it.
        for (int attempt = 0; attempt < 3 && !focused; ++attempt) {
            if (attempt) launcher_platform_close(&platform), platform = LauncherPlatform{};
            EXPECT_EQ(launcher_platform_open(&platform, "Vellora \xE2\x80\x94 Launcher", width, height), 1);
            focused = platform.window && lkwin::take_focus(platform.window, 5000, 550, 20);
            if (!focused) fprintf(stderr, "[test] the window has no keyboard focus\n");
        }
        launcher_ui_record_enable(true);
        SDL_Window* window = platform.window;
        std::atomic<bool> done{false};
        std::thread t([&] {
            XInput x;
            frames(8);
            if (x.open() && focused) player(x, window);
            done = true;
        });
        // The player's part ends the run: a quit event once it is done.
        std::thread quitter([&] {
            while (!done) SDL_Delay(10);
            SDL_Event e;
            SDL_zero(e);
            e.type = SDL_QUIT;
            SDL_PushEvent(&e);
        });
        const int rc = launcher_backend_run(&platform, model, launcher_theme_for_system("gbc"));
        done = true;
        t.join();
        quitter.join();
        launcher_platform_close(&platform);
        return rc;
    }
};

// ---- taps on the main page ----

// Return, keypad Enter and Space tapped once on a fresh launcher press the
// focused PLAY, every time; a tapped Tab takes the ring to the next control.
void taps_are_never_lost() {
    const std::string rom = make_rom();
    const struct {
        const char* name;
        KeySym key;
    } kKeys[] = {{"Return", XK_Return}, {"keypad Enter", XK_KP_Enter}, {"Space", XK_space}};
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.name);
        int played = 0, runs = 0;
        for (int round = 0; round < 4; ++round) {
            Run r(rom.c_str());
            const int rc = r.go([&](XInput& x, SDL_Window*) {
                x.quick_tap(k.key);
                frames(20);
            });
            if (!r.focused) continue;
            ++runs;
            played += rc == LAUNCHER_EXIT_PLAY;
        }
        EXPECT_GE(runs, 3) << "the window seldom had the keyboard";
        EXPECT_EQ(played, runs) << "a tap was lost";
    }
    Run r(rom.c_str());
    Ring before, after;
    r.go([&](XInput& x, SDL_Window* w) {
        before = ring_in(grab(w));
        x.quick_tap(XK_Tab);
        frames(6);
        const Grab g = grab(w);
        after = ring_in(g);
        keep(g, "main_tab_tapped.png");
    });
    ASSERT_TRUE(r.focused);
    LauncherUiRect play{}, settings{};
    ASSERT_TRUE(launcher_ui_find("##play", &play));
    ASSERT_TRUE(launcher_ui_find("Settings", &settings));
    EXPECT_TRUE(before.shown()) << "PLAY shows its ring from the start";
    ASSERT_TRUE(after.shown()) << "a tapped Tab left no ring";
    EXPECT_GE(after.cx(), settings.x0);
    EXPECT_LE(after.cx(), settings.x1);
    EXPECT_GE(after.cy(), settings.y0);
    EXPECT_LE(after.cy(), settings.y1);
    std::remove(rom.c_str());
}

// ---- every page walked ----

// The ring's places as `key` is tapped (Shift held with `shift`), from the
// place the first tap took it to until it comes back there; `closed` when
// it did within `limit` taps. Every place is kept: a tap that shows no
// ring leaves a place with no pixels.
struct Walk {
    std::vector<Ring> stops;
    bool closed = false;
};
Walk walk(XInput& x, SDL_Window* w, KeySym key, bool shift, int limit, const std::string& shot = "",
          int shot_at = 0) {
    Walk out;
    for (int i = 0; i < limit; ++i) {
        if (shift) x.quick_shift_tap(key);
        else x.quick_tap(key);
        frames(6);
        const Grab g = grab(w);
        const Ring r = ring_in(g);
        if (!shot.empty() && i == shot_at) keep(g, shot);
        if (!out.stops.empty() && r.shown() && r.same_place(out.stops.front())) {
            out.closed = true;
            break;
        }
        out.stops.push_back(r);
    }
    return out;
}

bool at(const Ring& r, const char* label) {
    LauncherUiRect rect{};
    return r.shown() && launcher_ui_find(label, &rect) && r.cx() >= rect.x0 - 1 && r.cx() <= rect.x1 + 1 &&
           r.cy() >= rect.y0 - 1 && r.cy() <= rect.y1 + 1;
}

// Every stop shows its ring, the walk comes round, and `in_order` are among
// the stops in that order (the first stop first); `never` is never one.
void check_walk(const Walk& wk, const std::vector<const char*>& in_order, const std::vector<const char*>& never = {}) {
    EXPECT_TRUE(wk.closed) << "the focus did not come round";
    for (size_t i = 0; i < wk.stops.size(); ++i)
        EXPECT_TRUE(wk.stops[i].shown()) << "stop " << i << " shows no ring";
    size_t next = 0;
    for (size_t i = 0; i < wk.stops.size() && next < in_order.size(); ++i)
        if (at(wk.stops[i], in_order[next])) ++next;
    EXPECT_EQ(next, in_order.size()) << "not reached in drawing order: " << (next < in_order.size() ? in_order[next] : "");
    ASSERT_FALSE(wk.stops.empty());
    EXPECT_TRUE(at(wk.stops.front(), in_order.front())) << "the first step is not on " << in_order.front();
    for (const char* label : never)
        for (const Ring& r : wk.stops) EXPECT_FALSE(at(r, label)) << label << " took the focus";
}

// On a small screen the main page scrolls: a step to a control below the
// part in view (the player's card) brings it into view with its ring, in
// both directions.
void small_screen_steps_show_their_ring() {
    const std::string rom = make_rom();
    Run r(rom.c_str());
    r.width = 800;
    r.height = 600;
    Walk tab, back;
    r.go([&](XInput& x, SDL_Window* w) {
        tab = walk(x, w, XK_Tab, false, 40, "small_screen_walk.png", 3);
        back = walk(x, w, XK_Tab, true, 40);
    });
    ASSERT_TRUE(r.focused);
    // The page has scrolled by the end, so the controls' places then say
    // nothing of where each stop was: every stop of the seven shows a ring.
    for (const Walk* wk : {&tab, &back}) {
        EXPECT_TRUE(wk->closed) << "the focus did not come round";
        EXPECT_EQ(wk->stops.size(), 7u) << "Settings, Mods, Browse, the controller, Configure, the box, PLAY";
        for (size_t i = 0; i < wk->stops.size(); ++i) EXPECT_TRUE(wk->stops[i].shown()) << "stop " << i << " shows no ring";
    }
    // Configure, under the part in view as the main page opens again, gets
    // its ring back in view when Escape leaves the page it opened.
    Run again(rom.c_str());
    again.width = 800;
    again.height = 600;
    Ring on_configure, back_on_configure;
    int view_between = -1;
    again.go([&](XInput& x, SDL_Window* w) {
        for (int i = 0; i < 5; ++i) {
            x.quick_tap(XK_Tab);
            frames(6);
        }
        on_configure = ring_in(grab(w));
        x.quick_tap(XK_Return);
        frames(8);
        view_between = again.model->view;
        x.quick_tap(XK_Escape);
        frames(8);
        const Grab g = grab(w);
        back_on_configure = ring_in(g);
        keep(g, "small_screen_back_from_configure.png");
    });
    ASSERT_TRUE(again.focused);
    EXPECT_TRUE(on_configure.shown()) << "Configure shows no ring";
    EXPECT_NE(view_between, LAUNCHER_VIEW_DASHBOARD) << "Return on Configure opened no page";
    EXPECT_TRUE(back_on_configure.shown()) << "back from Configure, its ring is out of view";
    EXPECT_TRUE(back_on_configure.same_place(on_configure)) << "the ring came back elsewhere";
}

void every_page_is_walked() {
    const std::string rom = make_rom();
    {
        SCOPED_TRACE("the main page by Tab, then by Shift+Tab");
        Run r(rom.c_str());
        Walk tab, back;
        r.go([&](XInput& x, SDL_Window* w) {
            tab = walk(x, w, XK_Tab, false, 40, "main_walk.png", 2);
            back = walk(x, w, XK_Tab, true, 40);
        });
        ASSERT_TRUE(r.focused);
        check_walk(tab, {"Settings", "Mods", "Browse For ROM", "##src", "Configure", "Skip launcher on boot", "##play"});
        EXPECT_EQ(back.stops.size(), tab.stops.size()) << "Shift+Tab stops where Tab does";
        ASSERT_FALSE(back.stops.empty());
        EXPECT_TRUE(at(back.stops.front(), "##play")) << "Shift+Tab from Settings goes round to PLAY";
    }
    {
        SCOPED_TRACE("Settings by Tab; Space and Return press the ringed +");
        Run r(rom.c_str(), LAUNCHER_VIEW_SETTINGS);
        const int volume = r.model->settings.volume;
        Walk tab;
        Ring plus;
        const int rc = r.go([&](XInput& x, SDL_Window* w) {
            tab = walk(x, w, XK_Tab, false, 40, "settings_walk.png", 1);
            // Round the end from "< Back": PLAY, then the + before it.
            x.quick_shift_tap(XK_Tab);
            frames(6);
            x.quick_shift_tap(XK_Tab);
            frames(6);
            plus = ring_in(grab(w));
            x.quick_tap(XK_space);
            frames(6);
            x.quick_tap(XK_Return);
            frames(6);
        });
        ASSERT_TRUE(r.focused);
        check_walk(tab, {"< Back", "Window scale", "Fullscreen", "-", "+", "##play"});
        EXPECT_TRUE(at(plus, "+")) << "Shift+Tab from < Back came round to +";
        EXPECT_EQ(r.model->settings.volume, volume + 10) << "Space and Return pressed + once each";
        EXPECT_EQ(r.model->view, LAUNCHER_VIEW_SETTINGS);
        EXPECT_NE(rc, LAUNCHER_EXIT_PLAY);
    }
    {
        SCOPED_TRACE("Configure by Down, one step back by Up");
        Run r(rom.c_str(), LAUNCHER_VIEW_CONTROLLER);
        Walk down;
        Ring up;
        r.go([&](XInput& x, SDL_Window* w) {
            down = walk(x, w, XK_Down, false, 60, "configure_walk.png", 4);
            x.quick_tap(XK_Up);
            frames(6);
            up = ring_in(grab(w));
        });
        ASSERT_TRUE(r.focused);
        check_walk(down, {"< Back", "##csrc", "##dz", "A", "Start", "##play"});
        EXPECT_TRUE(at(up, "##play")) << "Up from < Back goes round to PLAY";
    }
    {
        SCOPED_TRACE("Mods by Right; the disabled Clear is passed by");
        Run r(rom.c_str(), LAUNCHER_VIEW_MODS);
        Walk right;
        r.go([&](XInput& x, SDL_Window* w) { right = walk(x, w, XK_Right, false, 40, "mods_walk.png", 2); });
        ASSERT_TRUE(r.focused);
        LauncherUiRect clear{};
        EXPECT_TRUE(launcher_ui_find("Clear", &clear)) << "the Mods page has its Clear button";
        check_walk(right, {"< Back", "Enable ROM patch", "Browse...", "Features", "Installed packages", "##play"},
                   {"Clear"});
    }
    std::remove(rom.c_str());
}

// Shift+Tab tapped as `xdotool key shift+Tab` taps it (Shift let go
// before the Tab, within a few milliseconds) steps back every time: twenty
// taps from the main page's first stop walk its stops backwards, never one
// forward. Every other tap has Shift go down a frame before the rest, so
// the frame that takes the Tab's press takes Shift's release too.
void quick_shift_tabs_step_back() {
    const std::string rom = make_rom();
    Run r(rom.c_str());
    Walk tab;
    std::vector<Ring> back;
    r.go([&](XInput& x, SDL_Window* w) {
        tab = walk(x, w, XK_Tab, false, 40);
        for (int i = 0; i < 20; ++i) {
            if (i % 2) x.quick_shift_tap(XK_Tab, [] { frames(2); });
            else x.quick_shift_tap(XK_Tab);
            frames(6);
            back.push_back(ring_in(grab(w)));
        }
    });
    ASSERT_TRUE(r.focused);
    ASSERT_TRUE(tab.closed) << "the focus did not come round by Tab";
    const int n = (int)tab.stops.size();
    ASSERT_GE(n, 5);
    // The walk ended back on its first stop; each Shift+Tab is one stop
    // before the last.
    int wrong = 0;
    for (int i = 0; i < (int)back.size(); ++i) {
        const Ring& want = tab.stops[(size_t)(((-(i + 1)) % n + n) % n)];
        const bool ok = back[i].shown() && back[i].same_place(want);
        wrong += !ok;
        EXPECT_TRUE(ok) << "Shift+Tab " << i + 1 << (i % 2 ? " (Shift a frame early)" : "") << " is at ("
                        << back[i].cx() << ", " << back[i].cy() << "), not at the stop before (" << want.cx() << ", "
                        << want.cy() << ")";
        // One wrong step puts every later one out of place.
        if (!ok) break;
    }
    EXPECT_EQ(wrong, 0) << "of " << back.size() << " quick Shift+Tabs";
    std::remove(rom.c_str());
}

// A page opened from the main page by Tab and Return and left by the keys
// (Escape, Backspace, or Return on its "< Back") gives the ring back to the
// control that opened it; Shift+Tab steps back from there and Tab on.
void pages_left_give_the_focus_back() {
    const std::string rom = make_rom();
    const struct {
        const char* opener;
        int tabs;  // from PLAY to the opener
        KeySym leave;
        const char* before;  // the stop before the opener
    } kPages[] = {
        {"Settings", 1, XK_Escape, "##play"},
        {"Mods", 2, XK_BackSpace, "Settings"},
        {"Configure", 5, XK_Escape, "##src"},
        {"Settings", 1, XK_Return, "##play"},  // Tab to "< Back", Return
    };
    for (const auto& p : kPages) {
        SCOPED_TRACE(std::string(p.opener) + (p.leave == XK_Return ? " left by < Back" : ""));
        Run r(rom.c_str());
        Ring back, shifted, tabbed;
        int opened = -1;
        r.go([&](XInput& x, SDL_Window* w) {
            for (int i = 0; i < p.tabs; ++i) {
                x.quick_tap(XK_Tab);
                frames(6);
            }
            x.quick_tap(XK_Return);
            frames(8);
            opened = r.model->view;
            if (p.leave == XK_Return) {
                x.quick_tap(XK_Tab);
                frames(6);
            }
            x.quick_tap(p.leave);
            frames(8);
            const Grab g = grab(w);
            back = ring_in(g);
            keep(g, std::string("back_from_") + p.opener + ".png");
            x.quick_shift_tap(XK_Tab);
            frames(6);
            shifted = ring_in(grab(w));
            x.quick_tap(XK_Tab);
            frames(6);
            tabbed = ring_in(grab(w));
        });
        ASSERT_TRUE(r.focused);
        EXPECT_NE(opened, LAUNCHER_VIEW_DASHBOARD) << "Return on " << p.opener << " opened no page";
        EXPECT_EQ(r.model->view, LAUNCHER_VIEW_DASHBOARD);
        EXPECT_TRUE(at(back, p.opener)) << "the ring is not back on " << p.opener;
        EXPECT_TRUE(at(shifted, p.before)) << "Shift+Tab from " << p.opener << " is not on " << p.before;
        EXPECT_TRUE(at(tabbed, p.opener)) << "Tab from " << p.before << " is not on " << p.opener;
    }
    std::remove(rom.c_str());
}

// Two Tabs tapped 12 ms apart (`xdotool key --delay 12 Tab Tab`) on a page
// just opened from the main page, where no control has the focus yet: the
// second is taken in the frame the first one lands in, and is a step too.
void quick_tabs_on_a_fresh_page() {
    const std::string rom = make_rom();
    int runs = 0, right = 0;
    for (int round = 0; round < 3; ++round) {
        Run r(rom.c_str());
        Ring after;
        r.go([&](XInput& x, SDL_Window* w) {
            x.quick_tap(XK_Tab);
            frames(6);
            x.quick_tap(XK_Return);
            frames(8);
            x.quick_tap(XK_Tab);
            SDL_Delay(12);
            x.quick_tap(XK_Tab);
            frames(6);
            const Grab g = grab(w);
            after = ring_in(g);
            if (round == 0) keep(g, "settings_two_quick_tabs.png");
        });
        if (!r.focused) continue;
        ++runs;
        EXPECT_EQ(r.model->view, LAUNCHER_VIEW_SETTINGS);
        right += at(after, "Window scale");
    }
    EXPECT_GE(runs, 2) << "the window seldom had the keyboard";
    EXPECT_EQ(right, runs) << "two quick Tabs on the Settings page did not reach Window scale";
    std::remove(rom.c_str());
}

// On a page just entered (by the keys or by a click) and after the mouse
// was used, a tapped Tab shows the ring again.
void tab_after_the_mouse() {
    const std::string rom = make_rom();
    {
        SCOPED_TRACE("Settings entered by Tab and Return");
        Run r(rom.c_str());
        Ring entered;
        r.go([&](XInput& x, SDL_Window* w) {
            x.quick_tap(XK_Tab);
            frames(6);
            x.quick_tap(XK_Return);
            frames(6);
            x.quick_tap(XK_Tab);
            frames(6);
            entered = ring_in(grab(w));
        });
        EXPECT_EQ(r.model->view, LAUNCHER_VIEW_SETTINGS) << "Return on the ringed Settings";
        EXPECT_TRUE(at(entered, "< Back")) << "the first Tab on Settings is on < Back";
    }
    LauncherUiRect settings{}, back{};
    {
        Run r(rom.c_str());
        r.go([&](XInput&, SDL_Window*) { frames(4); });
        ASSERT_TRUE(launcher_ui_find("Settings", &settings));
    }
    {
        Run r(rom.c_str(), LAUNCHER_VIEW_SETTINGS);
        r.go([&](XInput&, SDL_Window*) { frames(4); });
        ASSERT_TRUE(launcher_ui_find("< Back", &back));
    }
    Run r(rom.c_str());
    Ring on_settings, on_main;
    r.go([&](XInput& x, SDL_Window* w) {
        x.click(w, (int)(settings.x0 + settings.x1) / 2, (int)(settings.y0 + settings.y1) / 2);
        frames(6);
        x.quick_tap(XK_Tab);
        frames(6);
        Grab g = grab(w);
        on_settings = ring_in(g);
        keep(g, "settings_tab_after_click.png");
        x.click(w, (int)(back.x0 + back.x1) / 2, (int)(back.y0 + back.y1) / 2);
        frames(6);
        x.quick_tap(XK_Tab);
        frames(6);
        g = grab(w);
        on_main = ring_in(g);
        keep(g, "main_tab_after_click.png");
    });
    ASSERT_TRUE(r.focused);
    EXPECT_TRUE(on_settings.shown()) << "no ring on Settings after a click and a Tab";
    EXPECT_TRUE(on_main.shown()) << "no ring on the main page after a click and a Tab";
    EXPECT_EQ(r.model->view, LAUNCHER_VIEW_DASHBOARD);
    std::remove(rom.c_str());
}

// A Game Boy key bound from the keyboard alone: Tab to A's key, Return, the
// new key; Down to A's second key, Return, another key. The Return that
// started the first capture leaves the next Return working.
void keys_bound_from_the_keyboard() {
    const std::string rom = make_rom();
    std::remove((g_dir + "/runtime_prefs.ini").c_str());
    LauncherUiRect a{}, a2{};
    {
        Run r(rom.c_str(), LAUNCHER_VIEW_CONTROLLER);
        r.go([&](XInput&, SDL_Window*) { frames(4); });
        ASSERT_TRUE(launcher_ui_find("A", &a));
        ASSERT_TRUE(launcher_ui_find("A (second key)", &a2));
    }
    auto on = [](const Ring& r, const LauncherUiRect& rect) {
        return r.shown() && r.cx() >= rect.x0 && r.cx() <= rect.x1 && r.cy() >= rect.y0 && r.cy() <= rect.y1;
    };
    Run r(rom.c_str(), LAUNCHER_VIEW_CONTROLLER);
    bool reached = false, second = false;
    r.go([&](XInput& x, SDL_Window* w) {
        for (int i = 0; i < 40 && !reached; ++i) {
            x.quick_tap(XK_Tab);
            frames(6);
            reached = on(ring_in(grab(w)), a);
        }
        if (!reached) return;
        x.quick_tap(XK_Return);
        frames(6);
        x.quick_tap(XK_k);
        frames(6);
        x.quick_tap(XK_Down);
        frames(6);
        const Grab g = grab(w);
        second = on(ring_in(g), a2);
        keep(g, "configure_key_bound.png");
        x.quick_tap(XK_Return);
        frames(6);
        x.quick_tap(XK_l);
        frames(6);
    });
    EXPECT_TRUE(reached) << "Tab never reached A's key";
    EXPECT_TRUE(second) << "Down from A's key is not on its second key";
    EXPECT_STREQ(r.model->bind_key_labels[0][4], "K");
    EXPECT_STREQ(r.model->bind_key2_labels[0][4], "L") << "the second Return pressed nothing";
    std::remove((g_dir + "/runtime_prefs.ini").c_str());
    std::remove(rom.c_str());
}

// ---- the dialogs ----

// The share of the window's pixels that differ between two grabs.
double changed(const Grab& a, const Grab& b) {
    int n = 0, all = 0;
    for (int y = 0; y < kHeight; y += 2)
        for (int x = 0; x < kWidth; x += 2) {
            const int ax = a.wx + x, ay = a.wy + y, bx = b.wx + x, by = b.wy + y;
            if (ax >= a.screen.width || ay >= a.screen.height || bx >= b.screen.width || by >= b.screen.height)
                continue;
            ++all;
            n += a.screen.at(ax, ay) != b.screen.at(bx, by);
        }
    return all ? (double)n / all : 0;
}

// "Skip the launcher on boot?" opened by the keys (Shift+Tab from PLAY to
// its box, Space) closes on a tapped Escape and on a tapped Backspace and
// leaves the box unticked; the built-in file browser opened by Return on
// "Browse For ROM" closes on a tapped Escape.
void dialogs_close_on_escape_and_backspace() {
    const std::string rom = make_rom();
    const struct {
        const char* name;
        KeySym key;
        const char* shot;
    } kKeys[] = {{"Escape", XK_Escape, "dialog_skip_prompt.png"}, {"Backspace", XK_BackSpace, "dialog_skip_closed.png"}};
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.name);
        Run r(rom.c_str());
        Ring on_box;
        double opened = 0, left = 1;
        const int rc = r.go([&](XInput& x, SDL_Window* w) {
            x.quick_shift_tap(XK_Tab);
            frames(6);
            const Grab before = grab(w);
            on_box = ring_in(before);
            x.quick_tap(XK_space);
            frames(8);
            const Grab open = grab(w);
            opened = changed(before, open);
            if (k.key == XK_Escape) keep(open, k.shot);
            x.quick_tap(k.key);
            frames(8);
            const Grab closed = grab(w);
            left = changed(before, closed);
            if (k.key == XK_BackSpace) keep(closed, k.shot);
        });
        ASSERT_TRUE(r.focused);
        EXPECT_TRUE(at(on_box, "Skip launcher on boot")) << "Shift+Tab from PLAY is on the box";
        EXPECT_TRUE(launcher_ui_find("Skip on Boot", nullptr)) << "Space on the box opened no dialog";
        EXPECT_GT(opened, 0.1) << "the dialog did not show";
        EXPECT_LT(left, 0.05) << "the dialog is still shown";
        EXPECT_FALSE(r.model->skip_prompt_open);
        EXPECT_EQ(r.model->settings.skip_launcher, 0);
        EXPECT_EQ(r.model->view, LAUNCHER_VIEW_DASHBOARD);
        EXPECT_NE(rc, LAUNCHER_EXIT_PLAY);
    }
    {
        SCOPED_TRACE("the built-in file browser");
        Run r(rom.c_str());
        Ring on_browse;
        double opened = 0, left = 1;
        r.go([&](XInput& x, SDL_Window* w) {
            for (int i = 0; i < 3; ++i) {
                x.quick_tap(XK_Tab);
                frames(6);
            }
            const Grab before = grab(w);
            on_browse = ring_in(before);
            x.quick_tap(XK_Return);
            frames(10);
            const Grab open = grab(w);
            opened = changed(before, open);
            keep(open, "dialog_file_browser.png");
            x.quick_tap(XK_Escape);
            frames(8);
            left = changed(before, grab(w));
        });
        ASSERT_TRUE(r.focused);
        EXPECT_TRUE(at(on_browse, "Browse For ROM"));
        EXPECT_TRUE(launcher_ui_find("Use selected file", nullptr)) << "Return opened no file browser";
        EXPECT_GT(opened, 0.1);
        EXPECT_LT(left, 0.05) << "the file browser is still shown";
    }
    std::remove(rom.c_str());
}

}  // namespace

TEST(LauncherKeyEvents, a_press_let_go_in_the_same_frame_is_seen_down_for_a_frame) {
    auto down = [](SDL_Scancode s) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = s;
        return e;
    };
    auto up = [&](SDL_Scancode s) {
        SDL_Event e = down(s);
        e.type = SDL_KEYUP;
        return e;
    };
    SDL_Event motion;
    SDL_zero(motion);
    motion.type = SDL_MOUSEMOTION;
    const SDL_Scancode kTab = SDL_SCANCODE_TAB, kRet = SDL_SCANCODE_RETURN;
    const struct {
        const char* name;
        std::vector<SDL_Event> events;
        size_t now;
    } kCases[] = {
        {"nothing", {}, 0},
        {"a press alone", {down(kTab)}, 1},
        {"a release of a key pressed before", {up(kTab), motion}, 2},
        {"a tap: the release waits", {down(kTab), up(kTab)}, 1},
        {"what follows a held release waits too", {down(kTab), motion, up(kTab), down(kRet), up(kRet)}, 2},
        {"two keys down, one let go", {down(kTab), down(kRet), up(kRet)}, 2},
        {"another key's release", {down(kTab), up(kRet)}, 2},
        {"let go and pressed again: the press waits", {up(kTab), down(kTab), motion}, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launcher_frame_event_count(c.events.data(), c.events.size()), c.now);
    }
    EXPECT_EQ(launcher_frame_event_count(nullptr, 3), 0u);
}

namespace {

void in_child(const std::function<void()>& body) {
    g_dir = lkwin::temp_dir();
    ASSERT_FALSE(g_dir.empty());
    body();
    std::remove((g_dir + "/runtime_prefs.ini").c_str());
    ::rmdir(g_dir.c_str());
}

}  // namespace

TEST(LauncherKeyTaps, short_taps_press_play_and_step_the_focus_in_a_real_window) {
    if (lkwin::in_child()) return in_child(taps_are_never_lost);
    lkwin::run_under_xvfb("LauncherKeyTaps.short_taps_press_play_and_step_the_focus_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

TEST(LauncherKeyTaps, every_page_is_walked_by_tab_and_the_arrows_in_a_real_window) {
    if (lkwin::in_child()) return in_child([] {
        every_page_is_walked();
        tab_after_the_mouse();
        keys_bound_from_the_keyboard();
    });
    lkwin::run_under_xvfb("LauncherKeyTaps.every_page_is_walked_by_tab_and_the_arrows_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

TEST(LauncherKeyTaps, on_a_small_screen_every_control_stepped_to_shows_its_ring_in_a_real_window) {
    if (lkwin::in_child()) return in_child(small_screen_steps_show_their_ring);
    lkwin::run_under_xvfb("LauncherKeyTaps.on_a_small_screen_every_control_stepped_to_shows_its_ring_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=800x600"});
}

TEST(LauncherKeyTaps, two_quick_tabs_on_a_page_just_opened_are_two_steps_in_a_real_window) {
    if (lkwin::in_child()) return in_child(quick_tabs_on_a_fresh_page);
    lkwin::run_under_xvfb("LauncherKeyTaps.two_quick_tabs_on_a_page_just_opened_are_two_steps_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

TEST(LauncherKeyTaps, quick_shift_tabs_always_step_back_in_a_real_window) {
    if (lkwin::in_child()) return in_child(quick_shift_tabs_step_back);
    lkwin::run_under_xvfb("LauncherKeyTaps.quick_shift_tabs_always_step_back_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

TEST(LauncherKeyTaps, a_page_left_by_the_keys_gives_the_ring_back_to_its_opener_in_a_real_window) {
    if (lkwin::in_child()) return in_child(pages_left_give_the_focus_back);
    lkwin::run_under_xvfb("LauncherKeyTaps.a_page_left_by_the_keys_gives_the_ring_back_to_its_opener_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

TEST(LauncherKeyTaps, dialogs_close_on_a_tapped_escape_or_backspace_in_a_real_window) {
    if (lkwin::in_child()) return in_child(dialogs_close_on_escape_and_backspace);
    lkwin::run_under_xvfb("LauncherKeyTaps.dialogs_close_on_a_tapped_escape_or_backspace_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}
