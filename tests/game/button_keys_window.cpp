// Game Boy buttons on the game window's own shortcut keys (F10 the menu, P
// pause, Tab fast-forward, O frame advance, M mute), in a real window over
// the demo cartridge under keys from the X server: each key presses its
// button only, and the game never stops in a pause nobody asked for. Two
// files: one that lays the buttons over the shortcuts as it stands (written
// by hand or by an older launcher), and the one the launcher's key store
// writes when the player binds the same keys on its Configure page. Shots in
// build/test-artifacts/button_keys/.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/compose.h"
#include "frontend/platform_internal.h"
#include "launcher/bindings/gb_keys.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/support/demo_window.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"

namespace {

struct Game : kestrun_test::DemoWindow {
    kestrun_test::XInput x;
};

// A game held by a pause or a menu keeps its frame from ending: past a
// generous time without a frame the window is asked to quit, so such a run
// fails instead of hanging.
struct Watchdog {
    std::atomic<uint64_t> frames{0};
    std::atomic<bool> done{false}, fired{false};
    std::thread thread{[this] {
        uint64_t seen = 0;
        auto last = std::chrono::steady_clock::now();
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (frames != seen) {
                seen = frames;
                last = std::chrono::steady_clock::now();
            } else if (!fired && std::chrono::steady_clock::now() - last > std::chrono::seconds(20)) {
                fired = true;
                SDL_Event quit{};
                quit.type = SDL_QUIT;
                SDL_PushEvent(&quit);
            }
        }
    }};
    ~Watchdog() {
        done = true;
        thread.join();
    }
};

// The five buttons laid over the five shortcut keys. Rows of the launcher's
// store: up, down, left, right, a, b, start, select.
const struct Button {
    const char* what;
    int store_row, slot;
    SDL_Scancode key;
    KeySym keysym;
    int held_bit;  // gb_platform_joypad_held: right, left, up, down, a, b, select, start
} kButtons[] = {
    {"Right on F10", 3, 0, SDL_SCANCODE_F10, XK_F10, 0},
    {"Start's second key on P", 6, 1, SDL_SCANCODE_P, XK_p, 7},
    {"Select's second key on Tab", 7, 1, SDL_SCANCODE_TAB, XK_Tab, 6},
    {"Start on O", 6, 0, SDL_SCANCODE_O, XK_o, 7},
    {"A on M", 4, 0, SDL_SCANCODE_M, XK_m, 4},
};

void play(const char* state, const char* file_kind) {
    SCOPED_TRACE(file_kind);
    gb_frontend().slots.state_notice.clear();  // the one before's, in this one process
    kestrun_install_tables();
    ASSERT_TRUE(gb_platform_init(4));
    Game g;
    Watchdog watchdog;
    const auto frame = [&] {
        g.frame();
        ++watchdog.frames;
        ASSERT_FALSE(watchdog.fired) << "the game was held: a pause or a menu nobody asked for";
    };
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_frontend().pacing.menu_pauses_game = true;
    g.frames(10);
    // Said once, in the window: only the file that kept the shortcuts' keys
    // has anything to tell.
    const std::string said = gb_frontend().slots.state_notice;
    if (std::string(file_kind) == "file")
        EXPECT_EQ(said, "Keys of Game Boy buttons are no shortcuts here: Tab (Fast Forward (Hold)), M (Toggle Mute), "
                        "F10 (Toggle Menu), P (Pause), O (Frame Advance)");
    else
        EXPECT_EQ(said, "");
    ASSERT_TRUE(g.x.ok()) << "the X server has no XTEST";
    ASSERT_TRUE(lkwin::take_focus(gb_frontend().window.window, 10000, 20, 20)) << "the window never had the keyboard";
    const bool muted = gb_frontend().audio.audio_muted;
    for (const Button& b : kButtons) {
        SCOPED_TRACE(b.what);
        // Held across a few frames, as a player holds a button.
        ASSERT_TRUE(g.x.key(b.keysym, true));
        bool seen = false;
        for (int i = 0; i < 200 && !seen; ++i) {
            ASSERT_NO_FATAL_FAILURE(frame());
            seen = (gb_platform_joypad_held() >> b.held_bit) & 1;
        }
        EXPECT_TRUE(seen) << "the key presses its button";
        EXPECT_FALSE(gb_frontend().menu.show_menu) << "no settings window";
        EXPECT_FALSE(gb_frontend().pacing.user_paused) << "no pause";
        EXPECT_FALSE(gb_frontend().pacing.fast_forward_active) << "no fast-forward";
        EXPECT_EQ(gb_frontend().audio.audio_muted, muted) << "no mute";
        ASSERT_TRUE(g.x.key(b.keysym, false));
        for (int i = 0; i < 200 && ((gb_platform_joypad_held() >> b.held_bit) & 1); ++i) ASSERT_NO_FATAL_FAILURE(frame());
        EXPECT_EQ(gb_platform_joypad_held(), 0) << "the button let go";
        // The game goes on: its frames count on without a pause to leave.
        const uint64_t before = g.ctx->frame_count;
        for (int i = 0; i < 5; ++i) ASSERT_NO_FATAL_FAILURE(frame());
        EXPECT_GT(g.ctx->frame_count, before) << "the game stopped";
        EXPECT_FALSE(gb_frontend().pacing.user_paused);
        EXPECT_EQ(gb_frontend().pacing.frame_advance_pending, 0);
    }
    g.shot(std::string("after_the_keys_") + file_kind);
    g.stop();
}

void run_keys(const char* state) {
    const std::string prefs = std::string(state) + "/runtime_prefs.ini";
    {
        // As written by hand or an older launcher: the shortcuts keep their
        // keys in the file.
        std::ofstream(prefs) << "keyboard.right.0=key:67\nkeyboard.start.1=key:19\nkeyboard.select.1=key:43\n"
                                "keyboard.start.0=key:18\nkeyboard.a.0=key:16\n";
        play(state, "file");
    }
    {
        // As the Configure page's captures store them.
        std::remove(prefs.c_str());
        lkv_gb_binds_init(prefs.c_str());
        for (const Button& b : kButtons) lkv_gb_binds_set_slot(prefs.c_str(), b.store_row, b.slot, b.key);
        play(state, "launcher");
    }
}

TEST(ButtonKeys, a_button_on_a_shortcut_key_is_the_button_only_in_a_real_window) {
    if (!kestrun_test::in_xvfb_child()) {
        const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/button_keys";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        setenv("KESTRUN_KEEP_SHOTS", dir.c_str(), 0);
    }
    kestrun_test::run_windowed(run_keys);
}

}  // namespace
