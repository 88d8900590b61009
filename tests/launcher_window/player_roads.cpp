// What a new player meets in the launcher window, driven the way a player
// drives it: keys and mouse buttons made by the X server (XTEST), not events
// pushed into the toolkit. The window title as the window manager reads it;
// Return, keypad Enter and Space on the focused PLAY; a remembered ROM file
// that is gone; the Game Boy keys (both slots shown, a key taken from the
// button that had it, Backspace bound); and the ROM PATCH card's and the
// Mods view's pickers falling back to the built-in browser without a
// desktop chooser. Shots are kept with KESTRUN_KEEP_SHOTS=<folder>.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hosts.h"
#include "launcher/bindings/binds_hub.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_widgets.h"
#include "tests/support/x_input.h"
#include "window_focus.h"
#include "xvfb_self.h"

namespace {

using kestrun_test::XInput;

constexpr unsigned long kReturn = 0xff0d, kKeypadEnter = 0xff8d, kSpace = 0x20, kBackSpace = 0xff08;

std::string g_dir;

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void keep(const std::string& shot, const char* name) {
    if (const char* folder = getenv("KESTRUN_KEEP_SHOTS")) {
        std::ifstream in(shot, std::ios::binary);
        std::ofstream(std::string(folder) + "/" + name, std::ios::binary) << in.rdbuf();
    }
}

struct Point {
    int x = 0, y = 0;
};
Point centre(const char* label) {
    LauncherUiRect r{};
    EXPECT_TRUE(launcher_ui_find(label, &r)) << label;
    return {(int)((r.x0 + r.x1) / 2), (int)((r.y0 + r.y1) / 2)};
}

// Records a package the view asks to install; the Game Boy host's own
// provider refuses every package, this one takes them.
std::string g_installed;
int32_t install_archive(void*, const char* path) {
    g_installed = path ? path : "";
    return 1;
}
int32_t set_option(void*, const char*, const void*, const char*, const char*) { return 1; }

// One launcher run of the Game Boy host: its bindings in `prefs`, an
// optional ROM path, and a thread that plays the player's part with real X
// input while the window runs its frames.
struct Run {
    LauncherPlatform platform{};
    LauncherModel* model = new LauncherModel();
    lkwin::Hosts hosts;
    VuvaziLauncherCModCallbacks mods{};
    std::string prefs = g_dir + "/runtime_prefs.ini";
    bool focused = true;  // the window had the keyboard when the script began
    explicit Run(const char* rom = nullptr, bool with_mods = false) {
        hosts.gb.binds_path = prefs.c_str();
        hosts.gb.binds_path2 = prefs.c_str();
        if (with_mods) {
            mods.feature_count = lkwin::mods_feature_count;
            mods.feature_get = lkwin::mods_feature_get;
            mods.feature_enable = lkwin::mods_enable;
            mods.feature_option_get = lkwin::mods_option_get;
            mods.feature_set_option = set_option;
            mods.install_archive = install_archive;
            mods.extension = ".gbmod";
            mods.file_type_label = "Game Boy mod package (.gbmod)";
            hosts.gb.mods = &mods;
        }
        launcher_set_asset_base(KESTRUN_SOURCE_DIR);
        launcher_model_init(model, nullptr, &hosts.gb, rom);
        launcher_binds_load(model, prefs.c_str(), prefs.c_str());
    }
    ~Run() {
        delete model;
        launcher_set_asset_base(nullptr);
    }
    // The run's result; `player` gets the X connection and the window.
    int go(const std::string& script, const std::function<void(XInput&, SDL_Window*)>& player = {}) {
        EXPECT_EQ(launcher_platform_open(&platform, "Vellora \xE2\x80\x94 Launcher", 1100, 880), 1);
        if (platform.window && !lkwin::take_focus(platform.window, 5000, 550, 20)) {
            focused = false;
            fprintf(stderr, "[test] the window has no focus yet\n");
        }
        setenv("LNG_SCRIPT", script.c_str(), 1);
        launcher_ui_record_enable(true);
        SDL_Window* window = platform.window;
        std::thread t([&] {
            XInput x;
            if (player && x.open()) player(x, window);
        });
        const int rc = launcher_backend_run(&platform, model, launcher_theme_for_system("gbc"));
        t.join();
        unsetenv("LNG_SCRIPT");
        launcher_platform_close(&platform);
        return rc;
    }
};

// A ROM image the Game Boy host can start: the card has a file, PLAY is lit.
std::string make_rom() {
    const std::string rom = g_dir + "/game.gbc";
    std::ofstream(rom, std::ios::binary) << std::string(32768, '\0');
    return rom;
}

void title_is_utf8() {
    LauncherPlatform p{};
    ASSERT_EQ(launcher_platform_open(&p, "Vellora \xE2\x80\x94 Launcher", 600, 400), 1);
    XInput x;
    ASSERT_TRUE(x.open()) << x.why();
    for (int i = 0; i < 10; ++i) {
        SDL_PumpEvents();
        SDL_Delay(20);
    }
    // Each: the property, its type and its bytes.
    const struct {
        const char* property;
        const char* type;
    } kWant[] = {{"_NET_WM_NAME", "UTF8_STRING"}, {"WM_NAME", "UTF8_STRING"}};
    for (const auto& w : kWant) {
        SCOPED_TRACE(w.property);
        std::string text, type;
        ASSERT_TRUE(x.property(p.window, w.property, &text, &type));
        // WM_NAME may carry the locale's name for UTF-8; never Latin-1's STRING.
        if (strcmp(w.property, "WM_NAME") == 0) EXPECT_TRUE(type == "UTF8_STRING" || type == "UTF-8") << type;
        else EXPECT_EQ(type, w.type);
        EXPECT_EQ(text, "Vellora \xE2\x80\x94 Launcher");
    }
    launcher_platform_close(&p);
}

// The shots this program keeps for a person to look at.
std::string artifact(const char* name) {
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/launcher_roads";
    ::mkdir((std::string(KESTRUN_BINARY_DIR) + "/test-artifacts").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    return dir + "/" + name;
}

// Pixels of the theme's focus colour in the band just outside `r`.
int ring_pixels(const std::string& png, const LauncherUiRect& r) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return -1;
    const LauncherColor f = launcher_theme_for_system("gbc").focus;
    int hits = 0;
    for (int y = (int)r.y0 - 5; y <= (int)r.y1 + 5; ++y)
        for (int x = (int)r.x0 - 5; x <= (int)r.x1 + 5; ++x) {
            if (x < 0 || y < 0 || x >= w || y >= h) continue;
            if (x > r.x0 + 3 && x < r.x1 - 3 && y > r.y0 + 3 && y < r.y1 - 3) continue;
            const unsigned char* q = px + ((size_t)y * w + x) * 3;
            hits += std::abs(q[0] - (int)(f.r * 255)) < 30 && std::abs(q[1] - (int)(f.g * 255)) < 30 &&
                    std::abs(q[2] - (int)(f.b * 255)) < 30;
        }
    stbi_image_free(px);
    return hits;
}

void keys_press_the_focused_play() {
    const std::string rom = make_rom();
    {
        SCOPED_TRACE("the ring on PLAY from the start");
        const std::string shot = artifact("fresh_launcher_play_ring.png");
        Run r(rom.c_str());
        EXPECT_EQ(r.go("wait:6;shot:" + shot + ";quit"), 2);
        LauncherUiRect play{};
        ASSERT_TRUE(launcher_ui_find("##play", &play));
        EXPECT_GT(ring_pixels(shot, play), 100) << "PLAY shows no focus ring";
    }
    // Each key alone, on a fresh launcher with nothing pressed before it:
    // the toolkit's own start ignores every key until an arrow.
    const struct {
        const char* name;
        unsigned long keysym;
    } kKeys[] = {{"Space", kSpace}, {"Return", kReturn}, {"keypad Enter", kKeypadEnter}};
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.name);
        int rc = 0;
        for (int attempt = 0; attempt < 3 && rc != LAUNCHER_EXIT_PLAY; ++attempt) {
            Run r(rom.c_str());
            rc = r.go("wait:240;quit", [&](XInput& x, SDL_Window*) {
                SDL_Delay(400);
                x.tap(k.keysym);
            });
        }
        EXPECT_EQ(rc, LAUNCHER_EXIT_PLAY);
    }
    std::remove(rom.c_str());
}

void missing_rom_is_named() {
    const std::string gone = g_dir + "/moved-away.gbc";
    const std::string shot = g_dir + "/missing.png";
    Run r(gone.c_str());
    EXPECT_EQ(r.go("wait:8;shot:" + shot + ";quit"), 2);
    LauncherUiRect line{};
    EXPECT_TRUE(launcher_ui_find("ROM file missing", &line));
    EXPECT_FALSE(launcher_ui_find("ROM not recognized", nullptr));
    EXPECT_FALSE(launcher_ui_find("kv:Region=USA", nullptr));  // the host's region is not the file's
    EXPECT_TRUE(launcher_ui_find("kv:File=moved-away.gbc", nullptr));
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(shot.c_str(), &w, &h, &n, 3);
    ASSERT_NE(px, nullptr);
    // The verdict is drawn in the warning colour.
    const LauncherColor warn = launcher_theme_for_system("gbc").warning;
    int warm = 0;
    for (int y = (int)line.y0; y < (int)line.y1 && y < h; ++y)
        for (int x = (int)line.x0; x < (int)line.x1 && x < w; ++x) {
            const unsigned char* q = px + ((size_t)y * w + x) * 3;
            warm += std::abs(q[0] - (int)(warn.r * 255)) < 40 && std::abs(q[1] - (int)(warn.g * 255)) < 40 &&
                    std::abs(q[2] - (int)(warn.b * 255)) < 40;
        }
    EXPECT_GT(warm, 20);
    stbi_image_free(px);
    keep(shot, "launcher_missing_rom.png");
    std::remove(shot.c_str());
}

// The settings page offers no sample rate (the game opens its sound at one
// rate); the skip prompt opened by a real click names the way back.
void settings_and_skip_prompt() {
    {
        Run r;
        EXPECT_EQ(r.go("view:settings;wait:8;quit"), 2);
        EXPECT_TRUE(launcher_ui_find("row:Volume", nullptr));
        EXPECT_FALSE(launcher_ui_find("row:Sample rate", nullptr));
    }
    Point skip;
    {
        Run r;
        EXPECT_EQ(r.go("wait:8;quit"), 2);
        skip = centre("Skip launcher on boot");
    }
    const std::string shot = g_dir + "/skip.png";
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        Run r;
        r.go("wait:80;shot:" + shot + ";quit", [&](XInput& x, SDL_Window* w) {
            SDL_Delay(700);
            x.click(w, skip.x, skip.y);
        });
        open = r.model->skip_prompt_open && launcher_ui_find("Skip on Boot", nullptr);
    }
    EXPECT_TRUE(open);
    EXPECT_NE(std::string(launcher_skip_prompt_text()).find("\"Return to launcher\""), std::string::npos);
    keep(shot, "launcher_skip_prompt.png");
    std::remove(shot.c_str());
}

void game_boy_keys() {
    const std::string shot = g_dir + "/keys.png";
    Point a, start;
    {
        SCOPED_TRACE("learn the binding buttons");
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        EXPECT_EQ(r.go("view:controller;wait:8;shot:" + shot + ";quit"), 2);
        a = centre("A");
        start = centre("Start");
        // Both keys of a button are on the page.
        EXPECT_TRUE(launcher_ui_find("Up (second key)", nullptr));
        EXPECT_TRUE(launcher_ui_find("Select (second key)", nullptr));
        EXPECT_STREQ(r.model->bind_key2_labels[0][2], "A");
        keep(shot, "launcher_keys.png");
        std::remove(shot.c_str());
    }
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        SCOPED_TRACE("A takes the A key, Start takes Backspace");
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        r.go("view:controller;wait:200;shot:" + artifact("keys_taken_named.png") + ";quit", [&](XInput& x, SDL_Window* w) {
            SDL_Delay(900);
            x.click(w, a.x, a.y);
            SDL_Delay(250);
            x.tap('a');
            SDL_Delay(250);
            x.click(w, start.x, start.y);
            SDL_Delay(250);
            x.tap(kBackSpace);
            SDL_Delay(250);
        });
        shown = strcmp(r.model->bind_key_labels[0][4], "A") == 0;
        if (!shown) continue;
        EXPECT_STREQ(r.model->bind_key2_labels[0][2], "(unbound)");  // Left's second key gave it up
        EXPECT_STREQ(r.model->bind_key_labels[0][6], "Backspace");
        EXPECT_STREQ(r.model->bind_key_labels[0][7], "(unbound)");
        // The status line names the button that lost the key.
        EXPECT_STREQ(r.model->bind_note, "The Backspace key moved to Start; Select lost it but keeps the Right Shift key");
        EXPECT_TRUE(launcher_ui_find("##bind_note", nullptr));
        const std::string file = read_text(r.prefs);
        EXPECT_NE(file.find("keyboard.a.0=key:4\n"), std::string::npos) << file;
        EXPECT_NE(file.find("keyboard.left.1=none\n"), std::string::npos) << file;
        EXPECT_NE(file.find("keyboard.start.0=key:42\n"), std::string::npos) << file;
        EXPECT_NE(file.find("keyboard.select.0=none\n"), std::string::npos) << file;
    }
    EXPECT_TRUE(shown) << "the clicks and keys never reached the page";
    std::remove((g_dir + "/runtime_prefs.ini").c_str());
}

// A key taken from a button that keeps its other key says so (A keeps J
// when Start's second key takes Z), and "Reset to Defaults" takes the line
// away with what it told of.
void key_note_names_the_kept_key() {
    Point start2, reset;
    {
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        EXPECT_EQ(r.go("view:controller;wait:8;quit"), 2);
        start2 = centre("Start (second key)");
        reset = centre("Reset to Defaults");
    }
    const std::string taken = artifact("key_taken_keeps_the_other.png"), cleared = artifact("key_note_reset.png");
    auto at = [](const Point& p) { return std::to_string(p.x) + "," + std::to_string(p.y); };
    const std::string capture = "view:controller;wait:20;click:" + at(start2) + ";wait:10;key:z;wait:10;";
    // A busy machine can draw the page late enough for the click or the key
    // to miss the capture: such a round proves nothing and is run again.
    bool captured = false;
    for (int attempt = 0; attempt < 3 && !captured; ++attempt) {
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        EXPECT_EQ(r.go(capture + "shot:" + taken + ";quit"), 2);
        captured = strcmp(r.model->bind_key2_labels[0][6], "Z") == 0;
        if (!captured) continue;
        EXPECT_STREQ(r.model->bind_key_labels[0][4], "(unbound)");
        EXPECT_STREQ(r.model->bind_key2_labels[0][4], "J");
        EXPECT_STREQ(r.model->bind_note, "The Z key moved to Start (second key); A lost it but keeps the J key");
        EXPECT_TRUE(launcher_ui_find("##bind_note", nullptr));
    }
    EXPECT_TRUE(captured) << "the click and the key never reached the capture";
    bool reset_seen = false;
    for (int attempt = 0; attempt < 3 && !reset_seen; ++attempt) {
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        EXPECT_EQ(r.go(capture + "click:" + at(reset) + ";wait:10;shot:" + cleared + ";quit"), 2);
        // A window without the keyboard would leave the defaults standing
        // without any reset: only a round that had it counts.
        reset_seen = r.focused;
        if (!reset_seen) continue;
        EXPECT_STREQ(r.model->bind_key_labels[0][4], "Z") << "Reset to Defaults gave A its Z back";
        EXPECT_STREQ(r.model->bind_key2_labels[0][6], "(unbound)");
        EXPECT_STREQ(r.model->bind_note, "") << "the line went with Reset to Defaults";
    }
    EXPECT_TRUE(reset_seen) << "the window never had the keyboard for the reset";
    std::remove((g_dir + "/runtime_prefs.ini").c_str());
}

// Game Boy buttons bound over the game window's own shortcut keys on the
// Configure page with real clicks and keys: each binding says that the
// shortcut lost the key and the file unbinds it; an Auto Map All over
// i j k l m n o u tells every taking once the map is done (Mute's M, Frame
// Advance's O, and the second keys of A and B).
void keys_over_the_game_windows_shortcuts() {
    const struct {
        const char* row;
        unsigned long keysym;
        const char* line;  // the shortcut's line afterwards
    } kBinds[] = {
        {"Right", 0xffc7 /* F10 */, "keyboard.toggle_menu.0=none\n"},
        {"Start (second key)", 'p', "keyboard.pause.0=none\n"},
        {"Select (second key)", 0xff09 /* Tab */, "keyboard.fast_forward.0=none\n"},
        {"Start", 'o', "keyboard.frame_advance.0=none\n"},
        {"A", 'm', "keyboard.toggle_mute.0=none\n"},
    };
    Point at[5], automap;
    {
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        EXPECT_EQ(r.go("view:controller;wait:8;quit"), 2);
        for (int i = 0; i < 5; ++i) at[i] = centre(kBinds[i].row);
        automap = centre("Auto Map All");
    }
    bool bound = false;
    for (int attempt = 0; attempt < 3 && !bound; ++attempt) {
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        r.go("view:controller;wait:420;shot:" + artifact("keys_over_shortcuts.png") + ";quit",
             [&](XInput& x, SDL_Window* w) {
                 SDL_Delay(900);
                 for (const auto& b : kBinds) {
                     x.click(w, at[&b - kBinds].x, at[&b - kBinds].y);
                     SDL_Delay(250);
                     x.tap(b.keysym);
                     SDL_Delay(250);
                 }
             });
        bound = strcmp(r.model->bind_key_labels[0][4], "M") == 0;
        if (!bound) continue;
        const std::string file = read_text(r.prefs);
        for (const auto& b : kBinds) EXPECT_NE(file.find(b.line), std::string::npos) << b.row << "\n" << file;
        EXPECT_STREQ(r.model->bind_note, "The M key moved to A; the game window's Toggle Mute shortcut lost it");
        EXPECT_TRUE(launcher_ui_find("##bind_note", nullptr));
    }
    EXPECT_TRUE(bound) << "the clicks and keys never reached the page";
    bool mapped = false;
    for (int attempt = 0; attempt < 3 && !mapped; ++attempt) {
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        r.go("view:controller;wait:380;shot:" + artifact("auto_map_over_shortcuts.png") + ";quit",
             [&](XInput& x, SDL_Window* w) {
                 SDL_Delay(900);
                 x.click(w, automap.x, automap.y);
                 SDL_Delay(300);
                 for (char c : std::string("ijklmnou")) {
                     x.tap((unsigned long)c);
                     SDL_Delay(200);
                 }
             });
        mapped = strcmp(r.model->bind_key_labels[0][7], "U") == 0;
        if (!mapped) continue;
        EXPECT_STREQ(r.model->bind_note,
                     "The J key moved to Down; A lost it but keeps the Z key. "
                     "The K key moved to Left; B lost it but keeps the X key. "
                     "The M key moved to A; the game window's Toggle Mute shortcut lost it. "
                     "The O key moved to Start; the game window's Frame Advance shortcut lost it");
        EXPECT_TRUE(launcher_ui_find("##bind_note", nullptr)) << "the page tells it once the map is done";
        const std::string file = read_text(r.prefs);
        EXPECT_NE(file.find("keyboard.frame_advance.0=none\n"), std::string::npos) << file;
        EXPECT_NE(file.find("keyboard.toggle_mute.0=none\n"), std::string::npos) << file;
    }
    EXPECT_TRUE(mapped) << "the auto map never ran to its end";
    std::remove((g_dir + "/runtime_prefs.ini").c_str());
}

// A key change runtime_prefs.ini cannot take (1 MiB of junk, a FIFO): the
// key shows, and the page says under the grid that it was not saved, where
// and why; the file is left as it was.
void unsaved_key_change_is_said() {
    Point up;
    {
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        EXPECT_EQ(r.go("view:controller;wait:8;quit"), 2);
        up = centre("Up");
    }
    const std::string prefs = g_dir + "/runtime_prefs.ini", junk(size_t(1) << 20, 'j');
    const struct {
        const char* what;
        std::function<void()> make;
        const char* why;
    } kCases[] = {
        {"1 MiB of junk", [&] { std::ofstream(prefs, std::ios::binary) << junk; }, "it would be larger than 1 MiB"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(prefs.c_str(), 0600), 0); }, "not a regular file"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        bool bound = false;
        for (int attempt = 0; attempt < 3 && !bound; ++attempt) {
            std::remove(prefs.c_str());
            c.make();
            Run r;
            r.go("view:controller;wait:160;shot:" + artifact(c.why[0] == 'i' ? "unsaved_key_junk.png" : "unsaved_key_fifo.png") + ";quit",
                 [&](XInput& x, SDL_Window* w) {
                     SDL_Delay(900);
                     x.click(w, up.x, up.y);
                     SDL_Delay(250);
                     x.tap('i');
                     SDL_Delay(250);
                 });
            bound = strcmp(r.model->bind_key_labels[0][0], "I") == 0;
            if (!bound) continue;
            const std::string note = r.model->save_note;
            EXPECT_NE(note.find("Not saved: " + prefs + " could not be written (" + c.why), std::string::npos) << note;
            EXPECT_TRUE(launcher_ui_find("##save_note", nullptr)) << "the page says it";
        }
        EXPECT_TRUE(bound) << "the click and the key never reached the page";
        struct stat st {};
        if (c.why[0] == 'i') {
            EXPECT_EQ(read_text(prefs), junk) << "the file is as it was";
        } else {
            EXPECT_TRUE(::stat(prefs.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
        }
        std::remove(prefs.c_str());
    }
}

// Backspace held on Start's capture: the first press binds it, and the
// key's repeats stay with the capture instead of going on as the page's Back.
void held_backspace_stays_on_the_page() {
    Point start;
    {
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        EXPECT_EQ(r.go("view:controller;wait:8;quit"), 2);
        start = centre("Start");
    }
    // The X server repeats a held key only with its auto-repeat on.
    if (Display* d = XOpenDisplay(nullptr)) {
        XAutoRepeatOn(d);
        XSync(d, False);
        XCloseDisplay(d);
    }
    bool bound = false;
    for (int attempt = 0; attempt < 3 && !bound; ++attempt) {
        std::remove((g_dir + "/runtime_prefs.ini").c_str());
        Run r;
        r.go("view:controller;wait:320;shot:" + artifact("held_backspace.png") + ";quit", [&](XInput& x, SDL_Window* w) {
            SDL_Delay(900);
            x.click(w, start.x, start.y);
            SDL_Delay(250);
            x.key(kBackSpace, true);
            SDL_Delay(1500);  // well past the server's repeat delay
            x.key(kBackSpace, false);
            SDL_Delay(250);
        });
        bound = strcmp(r.model->bind_key_labels[0][6], "Backspace") == 0;
        if (!bound) continue;
        EXPECT_EQ(r.model->view, LAUNCHER_VIEW_CONTROLLER) << "the repeats went on as Back";
        EXPECT_FALSE(r.model->capturing);
    }
    EXPECT_TRUE(bound) << "the click and the key never reached the capture";
    std::remove((g_dir + "/runtime_prefs.ini").c_str());
}

// A ROM whose name holds a line break, picked in the built-in browser: the
// card keeps the ROM it had and says why the file was not taken.
void rom_name_with_a_line_break_is_refused() {
    const std::string home = g_dir + "/home";
    ::mkdir(home.c_str(), 0700);
    const std::string old_rom = home + "/game.gbc", odd = home + "/two\nlines.gbc";
    for (const std::string& f : {old_rom, odd}) std::ofstream(f, std::ios::binary) << std::string(32768, '\0');
    const char* saved = getenv("HOME");
    const std::string old_home = saved ? saved : "";
    setenv("HOME", home.c_str(), 1);
    Point browse, entry, use;
    for (int attempt = 0; attempt < 3; ++attempt) {
        {
            Run r(old_rom.c_str());
            EXPECT_EQ(r.go("wait:8;quit"), 2);
            browse = centre("Browse For ROM");
        }
        Run r(old_rom.c_str());
        char script[96];
        snprintf(script, sizeof script, "wait:8;click:%d,%d;wait:8;quit", browse.x, browse.y);
        EXPECT_EQ(r.go(script), 2);
        if (!launcher_ui_find("Use selected file", nullptr) && attempt < 2) continue;
        ASSERT_TRUE(launcher_ui_find("Use selected file", nullptr)) << "no built-in browser";
        entry = centre("two\nlines.gbc");
        use = centre("Use selected file");
        break;
    }
    bool refused = false;
    for (int attempt = 0; attempt < 3 && !refused; ++attempt) {
        Run r(old_rom.c_str());
        r.go("wait:200;shot:" + artifact("rom_name_with_a_line_break.png") + ";quit", [&](XInput& x, SDL_Window* w) {
            SDL_Delay(900);
            x.click(w, browse.x, browse.y);
            SDL_Delay(400);
            x.click(w, entry.x, entry.y);
            SDL_Delay(300);
            x.click(w, use.x, use.y);
            SDL_Delay(300);
        });
        // The pick arrived when the card took the file or said something.
        refused = r.model->status_text[0] != '\0' || std::string(r.model->rom_path) != old_rom;
        if (!refused) continue;
        EXPECT_EQ(std::string(r.model->rom_path), old_rom) << "the card keeps the ROM it showed";
        EXPECT_NE(std::string(r.model->status_text).find("its name holds a line break"), std::string::npos)
            << r.model->status_text;
        EXPECT_TRUE(launcher_ui_find("kv:File=game.gbc", nullptr));
    }
    EXPECT_TRUE(refused) << "the pick never reached the card";
    if (old_home.empty()) unsetenv("HOME");
    else setenv("HOME", old_home.c_str(), 1);
    for (const std::string& f : {old_rom, odd}) std::remove(f.c_str());
    ::rmdir(home.c_str());
}

TEST(LauncherPlayerRoads, keys_over_shortcuts_unsaved_changes_held_keys_and_odd_rom_names_in_a_real_window) {
    if (lkwin::in_child()) {
        g_dir = lkwin::temp_dir();
        ASSERT_FALSE(g_dir.empty());
        {
            SCOPED_TRACE("keys over the game window's shortcuts");
            keys_over_the_game_windows_shortcuts();
        }
        {
            SCOPED_TRACE("a key change that could not be saved");
            unsaved_key_change_is_said();
        }
        {
            SCOPED_TRACE("Backspace held on a capture");
            held_backspace_stays_on_the_page();
        }
        {
            SCOPED_TRACE("a ROM name with a line break");
            rom_name_with_a_line_break_is_refused();
        }
        ::rmdir(g_dir.c_str());
        return;
    }
    lkwin::run_under_xvfb(
        "LauncherPlayerRoads.keys_over_shortcuts_unsaved_changes_held_keys_and_odd_rom_names_in_a_real_window",
        {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

// The built-in browser opened by `button`, then `file` and "Use selected
// file" clicked; `chosen` tells whether the pick arrived.
void builtin_pick(const char* what, bool mods, const char* button, const char* file,
                  const std::function<bool(const Run&)>& chosen) {
    SCOPED_TRACE(what);
    Point open, entry, use;
    {
        Run r(nullptr, mods);
        launcher_model_set_view(r.model, LAUNCHER_VIEW_MODS);
        EXPECT_EQ(r.go("wait:8;quit"), 2);
        open = centre(button);
    }
    // A click in the window's first frames can miss on a busy machine (the
    // pointer is not yet the window's), so the opening run is tried again.
    for (int attempt = 0;; ++attempt) {
        Run r(nullptr, mods);
        launcher_model_set_view(r.model, LAUNCHER_VIEW_MODS);
        const std::string shot = g_dir + "/picker.png";
        char script[96];
        snprintf(script, sizeof script, "wait:8;click:%d,%d;wait:8;shot:%s;quit", open.x, open.y, shot.c_str());
        EXPECT_EQ(r.go(script), 2);
        if (!launcher_ui_find("Use selected file", nullptr) && attempt < 2) continue;
        ASSERT_TRUE(launcher_ui_find("Use selected file", nullptr)) << "no built-in browser";
        entry = centre(file);
        use = centre("Use selected file");
        keep(shot, mods ? "launcher_install_picker.png" : "launcher_patch_picker.png");
        std::remove(shot.c_str());
        break;
    }
    bool done = false;
    for (int attempt = 0; attempt < 3 && !done; ++attempt) {
        Run r(nullptr, mods);
        launcher_model_set_view(r.model, LAUNCHER_VIEW_MODS);
        r.go("wait:200;quit", [&](XInput& x, SDL_Window* w) {
            SDL_Delay(900);
            x.click(w, open.x, open.y);
            SDL_Delay(400);
            x.click(w, entry.x, entry.y);
            SDL_Delay(300);
            x.click(w, use.x, use.y);
            SDL_Delay(300);
        });
        done = chosen(r);
    }
    EXPECT_TRUE(done);
}

void pickers_fall_back_to_the_builtin_browser() {
    // The browser starts in HOME: the patch and the package are there.
    const std::string home = g_dir + "/home";
    ::mkdir(home.c_str(), 0700);
    const std::string patch = home + "/fix.ips", package = home + "/pack.gbmod";
    std::ofstream(patch, std::ios::binary) << "PATCH" << std::string("\0\0\x10\0\x01\x42", 6) << "EOF";
    std::ofstream(package, std::ios::binary) << "package";
    const char* saved = getenv("HOME");
    const std::string old_home = saved ? saved : "";
    setenv("HOME", home.c_str(), 1);
    builtin_pick("ROM PATCH card", false, "Browse...", "fix.ips",
                 [&](const Run& r) { return std::string(r.model->settings.rom_patch_path) == patch; });
    g_installed.clear();
    builtin_pick("Install .gbmod", true, "Install", "pack.gbmod", [&](const Run&) { return g_installed == package; });
    if (old_home.empty()) unsetenv("HOME");
    else setenv("HOME", old_home.c_str(), 1);
    std::remove(patch.c_str());
    std::remove(package.c_str());
    ::rmdir(home.c_str());
}

// Escape and Backspace from the X server leave the Mods page.
void keys_leave_the_mods_page() {
    const struct {
        const char* name;
        unsigned long keysym;
        const char* shot;
    } kKeys[] = {{"Escape", 0xff1b, "mods_escape_back.png"}, {"Backspace", kBackSpace, "mods_backspace_back.png"}};
    for (const auto& k : kKeys) {
        SCOPED_TRACE(k.name);
        bool left = false;
        const std::string shot = artifact(k.shot);
        for (int attempt = 0; attempt < 3 && !left; ++attempt) {
            Run r(nullptr, true);
            launcher_model_set_view(r.model, LAUNCHER_VIEW_MODS);
            r.go("wait:150;shot:" + shot + ";quit", [&](XInput& x, SDL_Window*) {
                SDL_Delay(700);
                x.tap(k.keysym);
            });
            left = r.model->view == LAUNCHER_VIEW_DASHBOARD && launcher_ui_find("Skip launcher on boot", nullptr);
        }
        EXPECT_TRUE(left) << "still on the Mods page";
    }
}

// Pixels of the theme's focus colour in the whole shot, those in the band
// round `skip` left out.
int focus_pixels_outside(const std::string& png, const LauncherUiRect& skip) {
    int w = 0, h = 0, n = 0;
    unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
    if (!px) return -1;
    const LauncherColor f = launcher_theme_for_system("gbc").focus;
    int hits = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x >= skip.x0 - 6 && x <= skip.x1 + 6 && y >= skip.y0 - 6 && y <= skip.y1 + 6) continue;
            const unsigned char* q = px + ((size_t)y * w + x) * 3;
            hits += std::abs(q[0] - (int)(f.r * 255)) < 30 && std::abs(q[1] - (int)(f.g * 255)) < 30 &&
                    std::abs(q[2] - (int)(f.b * 255)) < 30;
        }
    stbi_image_free(px);
    return hits;
}

// The keyboard walks the launcher: Tab takes the focus from PLAY to
// another control and shows it there; Shift+Tab brings it back and Return
// presses PLAY; Escape and Backspace leave Settings and Configure.
void keys_walk_the_launcher() {
    const std::string rom = make_rom();
    {
        SCOPED_TRACE("Tab shows the focus on the next control");
        bool moved = false;
        const std::string shot = artifact("launcher_tab_focus.png");
        for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
            Run r(rom.c_str());
            r.go("wait:150;shot:" + shot + ";quit", [&](XInput& x, SDL_Window*) {
                SDL_Delay(700);
                x.tap(0xff09);  // Tab
            });
            LauncherUiRect play{};
            ASSERT_TRUE(launcher_ui_find("##play", &play));
            moved = ring_pixels(shot, play) < 40 && focus_pixels_outside(shot, play) > 100;
        }
        EXPECT_TRUE(moved) << "after Tab the ring left PLAY and shows on another control";
    }
    {
        SCOPED_TRACE("Tab, Shift+Tab, Return");
        int rc = 0;
        for (int attempt = 0; attempt < 3 && rc != LAUNCHER_EXIT_PLAY; ++attempt) {
            Run r(rom.c_str());
            rc = r.go("wait:300;quit", [&](XInput& x, SDL_Window*) {
                SDL_Delay(700);
                x.tap(0xff09);
                SDL_Delay(150);
                x.key(0xffe1, true);  // Shift
                x.tap(0xff09);
                x.key(0xffe1, false);
                SDL_Delay(150);
                x.tap(kReturn);
            });
        }
        EXPECT_EQ(rc, LAUNCHER_EXIT_PLAY) << "Shift+Tab came back to PLAY and Return pressed it";
    }
    const struct {
        const char* name;
        int view;
        unsigned long keysym;
        const char* shot;
    } kPages[] = {{"Escape on Settings", LAUNCHER_VIEW_SETTINGS, 0xff1b, "settings_escape_back.png"},
                  {"Backspace on Settings", LAUNCHER_VIEW_SETTINGS, kBackSpace, "settings_backspace_back.png"},
                  {"Escape on Configure", LAUNCHER_VIEW_CONTROLLER, 0xff1b, "configure_escape_back.png"},
                  {"Backspace on Configure", LAUNCHER_VIEW_CONTROLLER, kBackSpace, "configure_backspace_back.png"}};
    for (const auto& k : kPages) {
        SCOPED_TRACE(k.name);
        bool left = false;
        for (int attempt = 0; attempt < 3 && !left; ++attempt) {
            Run r(rom.c_str());
            launcher_model_set_view(r.model, k.view);
            r.go("wait:150;shot:" + artifact(k.shot) + ";quit", [&](XInput& x, SDL_Window*) {
                SDL_Delay(700);
                x.tap(k.keysym);
            });
            left = r.model->view == LAUNCHER_VIEW_DASHBOARD;
        }
        EXPECT_TRUE(left) << "still on the page";
    }
    std::remove(rom.c_str());
}

TEST(LauncherPlayerRoads, the_keyboard_walks_the_launcher_in_a_real_window) {
    if (lkwin::in_child()) {
        g_dir = lkwin::temp_dir();
        ASSERT_FALSE(g_dir.empty());
        keys_walk_the_launcher();
        ::rmdir(g_dir.c_str());
        return;
    }
    lkwin::run_under_xvfb("LauncherPlayerRoads.the_keyboard_walks_the_launcher_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

TEST(LauncherPlayerRoads, keys_leave_the_mods_page_in_a_real_window) {
    if (lkwin::in_child()) {
        g_dir = lkwin::temp_dir();
        ASSERT_FALSE(g_dir.empty());
        keys_leave_the_mods_page();
        ::rmdir(g_dir.c_str());
        return;
    }
    lkwin::run_under_xvfb("LauncherPlayerRoads.keys_leave_the_mods_page_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

// A 1280 x 800 screen: the stored 6x does not fit, and the settings page
// says so and names 5x; a stored 8x is shown as 8x, a volume of 150 as 150%.
void clamps_are_said() {
    const struct {
        int scale, volume;
        const char* shot;
        const char* note;
    } kCases[] = {{6, 100, "scale_6_does_not_fit.png", "6x does not fit this screen: the game opens at 5x (800 x 720)"},
                  {8, 150, "scale_8_and_volume_150.png",
                   "8x does not fit this screen: the game opens at 5x (800 x 720)"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.scale);
        Run r;
        r.model->settings.window_scale = c.scale;
        r.model->settings.volume = c.volume;
        EXPECT_EQ(r.go("view:settings;wait:8;shot:" + artifact(c.shot) + ";quit"), 2);
        // The room is read from the screen (less this window's frame, none
        // without a window manager).
        EXPECT_EQ(r.model->game_room_h, 800);
        char note[128];
        EXPECT_STREQ(launcher_model_scale_note(r.model, note, sizeof note), c.note);
        EXPECT_TRUE(launcher_ui_find("##scale_note", nullptr)) << "no note under Window scale";
        EXPECT_EQ(r.model->settings.window_scale, c.scale);
    }
}

// The Game Boy host's "Screen model" for a file with the Super Game Boy's
// colours on (as the game writes it by default): "Super Game Boy", the
// settings window's "Palette" value for the same file, and on this colour
// game the word that it applies to monochrome games only.
void screen_model_says_where_it_applies() {
    Run r;
    r.hosts.gb.offers_screen_model = 1;
    launcher_model_init(r.model, nullptr, &r.hosts.gb, nullptr);
    r.model->settings.screen_model = 5;
    EXPECT_EQ(r.go("view:settings;wait:8;shot:" + artifact("screen_model_colour_game.png") + ";quit"), 2);
    EXPECT_TRUE(launcher_ui_find("Screen model", nullptr));
    EXPECT_STREQ(launcher_model_screen_kind_label(r.model), "Super Game Boy");
    EXPECT_TRUE(launcher_ui_find("##screen_model_note", nullptr)) << "no word where the screen model applies";
}

TEST(LauncherPlayerRoads, a_taken_key_note_names_the_kept_key_in_a_real_window) {
    if (lkwin::in_child()) {
        g_dir = lkwin::temp_dir();
        ASSERT_FALSE(g_dir.empty());
        key_note_names_the_kept_key();
        ::rmdir(g_dir.c_str());
        return;
    }
    lkwin::run_under_xvfb("LauncherPlayerRoads.a_taken_key_note_names_the_kept_key_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

// The desktop's chooser, a stand-in zenity that notes how it was started,
// opens on the chosen ROM (in its folder), not on its own "Recent".
void desktop_chooser_starts_at_the_rom() {
    const std::string roms = g_dir + "/roms", bin = g_dir + "/bin", args = g_dir + "/zenity-args";
    ::mkdir(roms.c_str(), 0700);
    ::mkdir(bin.c_str(), 0700);
    const std::string rom = roms + "/game.gbc";
    std::ofstream(rom, std::ios::binary) << std::string(32768, '\0');
    std::ofstream(bin + "/zenity") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << args << "'\nexit 1\n";
    ::chmod((bin + "/zenity").c_str(), 0700);
    const char* path = getenv("PATH");
    const std::string old_path = path ? path : "/usr/bin:/bin";
    setenv("PATH", (bin + ":" + old_path).c_str(), 1);
    unsetenv("KESTRUN_NO_NATIVE_DIALOGS");
    Point browse;
    {
        Run r(rom.c_str());
        EXPECT_EQ(r.go("wait:8;quit"), 2);
        browse = centre("Browse For ROM");
    }
    std::string seen;
    for (int attempt = 0; attempt < 3 && seen.empty(); ++attempt) {
        Run r(rom.c_str());
        EXPECT_EQ(r.go("wait:8;click:" + std::to_string(browse.x) + "," + std::to_string(browse.y) + ";wait:20;quit"), 2);
        seen = read_text(args);
    }
    EXPECT_NE(seen.find("--file-selection\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("--filename=" + rom + "\n"), std::string::npos) << "the chooser starts at the ROM: " << seen;
    setenv("PATH", old_path.c_str(), 1);
    std::remove(args.c_str());
    std::remove((bin + "/zenity").c_str());
    std::remove(rom.c_str());
    ::rmdir(bin.c_str());
    ::rmdir(roms.c_str());
}

TEST(LauncherPlayerRoads, the_desktop_chooser_starts_at_the_rom_in_a_real_window) {
    if (lkwin::in_child()) {
        g_dir = lkwin::temp_dir();
        ASSERT_FALSE(g_dir.empty());
        desktop_chooser_starts_at_the_rom();
        ::rmdir(g_dir.c_str());
        return;
    }
    lkwin::run_under_xvfb("LauncherPlayerRoads.the_desktop_chooser_starts_at_the_rom_in_a_real_window",
                          {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

TEST(LauncherPlayerRoads, screen_model_in_a_real_window) {
    if (lkwin::in_child()) {
        g_dir = lkwin::temp_dir();
        ASSERT_FALSE(g_dir.empty());
        screen_model_says_where_it_applies();
        ::rmdir(g_dir.c_str());
        return;
    }
    lkwin::run_under_xvfb("LauncherPlayerRoads.screen_model_in_a_real_window", {"LNG_FORCE_USABLE_BOUNDS=1920x1200"});
}

TEST(LauncherPlayerRoads, clamps_are_said_in_a_real_window) {
    if (lkwin::in_child()) {
        g_dir = lkwin::temp_dir();
        ASSERT_FALSE(g_dir.empty());
        clamps_are_said();
        ::rmdir(g_dir.c_str());
        return;
    }
    lkwin::run_under_xvfb("LauncherPlayerRoads.clamps_are_said_in_a_real_window", {"LNG_FORCE_USABLE_BOUNDS=1280x800"});
}

TEST(LauncherPlayerRoads, title_keys_missing_rom_bindings_and_pickers_in_a_real_window) {
    if (lkwin::in_child()) {
        g_dir = lkwin::temp_dir();
        ASSERT_FALSE(g_dir.empty());
        {
            SCOPED_TRACE("title");
            title_is_utf8();
        }
        {
            SCOPED_TRACE("keys on PLAY");
            keys_press_the_focused_play();
        }
        {
            SCOPED_TRACE("missing ROM");
            missing_rom_is_named();
        }
        {
            SCOPED_TRACE("settings and the skip prompt");
            settings_and_skip_prompt();
        }
        {
            SCOPED_TRACE("Game Boy keys");
            game_boy_keys();
        }
        {
            SCOPED_TRACE("pickers");
            pickers_fall_back_to_the_builtin_browser();
        }
        ::rmdir(g_dir.c_str());
        return;
    }
    std::vector<std::string> env{"LNG_FORCE_USABLE_BOUNDS=1920x1200"};
    if (const char* keep = getenv("KESTRUN_KEEP_SHOTS")) env.push_back(std::string("KESTRUN_KEEP_SHOTS=") + keep);
    lkwin::run_under_xvfb("LauncherPlayerRoads.title_keys_missing_rom_bindings_and_pickers_in_a_real_window", env);
}

}  // namespace
