// The game's keys in a real window over the demo cartridge with the game
// layer's own action table, under keys from the X server tapped as short as
// `xdotool key` taps them: with no bindings stored the map keeps its
// default key N, which no other action has, and M mutes; the settings
// window's key list says which actions have no key; the demo's start-up
// line says that the enhancements are for Vellora. Shots in
// build/test-artifacts/player_taps_keys/.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/compose.h"
#include "frontend/platform_internal.h"
#include "frontend/prefs.h"
#include "frontend/settings_window.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/support/demo_window.h"
#include "tests/support/settings_scroll.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"

namespace {

constexpr int kMap = GB_ACTION_GAME_FIRST + 6;
constexpr int kHeal = GB_ACTION_GAME_FIRST + 5;

struct Game : kestrun_test::DemoWindow {
    kestrun_test::XInput x;
    void tap(KeySym key, int settle = 4) {
        ASSERT_TRUE(x.quick_tap(key)) << "no key for keysym " << key;
        frames(settle);
    }
};


bool is_key(const GBInputBinding& b, SDL_Scancode sc) { return b.kind == GB_BINDING_KEY && b.code == sc; }

void run_keys(const char* state) {
    // As the program starts: the tables first, so the front-end meets the game's actions.
    kestrun_install_tables();
    ASSERT_TRUE(gb_platform_init(4));
    Game g;
    // The game layer's line at start-up, from the error stream.
    const std::string log = std::string(state) + "/terminal.txt";
    std::fflush(stderr);
    const int err = ::dup(2);
    FILE* terminal = std::fopen(log.c_str(), "w");
    ASSERT_NE(terminal, nullptr);
    ::dup2(::fileno(terminal), 2);
    g.start(state);
    std::fflush(stderr);
    ::dup2(err, 2);
    ::close(err);
    std::fclose(terminal);
    ASSERT_NE(g.ctx, nullptr);
    const std::string said = g.text("terminal.txt");
    EXPECT_NE(said.find("[vellora] This ROM is not Vellora's: the enhancements are for Vellora and stay off\n"),
              std::string::npos)
        << said;
    gb_platform_set_window(1000, 900, 3);
    gb_frontend().pacing.menu_pauses_game = false;
    g.frames(10);

    GBInputState& input = gb_frontend().input;
    ASSERT_GE(input.game_action_count, 7);
    EXPECT_STREQ(input.input_action_names[kMap], "Map");
    EXPECT_TRUE(is_key(input.keyboard_bindings[kMap][0], SDL_SCANCODE_N)) << "the map keeps its own key";
    EXPECT_TRUE(is_key(input.keyboard_bindings[GB_ACTION_TOGGLE_MUTE][0], SDL_SCANCODE_M));

    ASSERT_TRUE(g.x.ok()) << g.x.why();
    ASSERT_TRUE(lkwin::take_focus(gb_frontend().window.window, 10000, 20, 20)) << "the window never had the keyboard";
    const bool muted = gb_frontend().audio.audio_muted;
    g.tap(XK_n);
    EXPECT_EQ(gb_frontend().audio.audio_muted, muted) << "N is the map's, not the mute key";
    g.tap(XK_m);
    EXPECT_NE(gb_frontend().audio.audio_muted, muted) << "M mutes";
    g.tap(XK_m);
    EXPECT_EQ(gb_frontend().audio.audio_muted, muted);

    // F10, tapped: the settings window; its Advanced section holds the key
    // lists.
    g.tap(XK_F10, 6);
    ASSERT_TRUE(gb_frontend().menu.show_menu);
    ASSERT_TRUE(kestrun_test::settings_into_view(g, "Advanced", true));
    float r[4];
    for (const char* line : {"No key: Map", "No key: Heal", "No key: Heal, Map"})
        EXPECT_FALSE(settings_control_rect(line, r)) << "every one of the game's actions has a key: " << line;
    ASSERT_TRUE(kestrun_test::settings_into_view(g, "Keyboard Vellora/end", false));
    g.shot("key_list_map_on_n");

    // The player clears the heal's key: the list says so under its rows.
    // The settings window's Clear button stores the slot and saves, as here.
    ASSERT_TRUE(assign_binding_slot(input, g.ctx, GB_CAPTURE_KEYBOARD, static_cast<GBInputAction>(kHeal), 0,
                                    GBInputBinding{GB_BINDING_NONE, 0}));
    save_runtime_preferences();
    g.frames(2);
    ASSERT_TRUE(kestrun_test::settings_into_view(g, "No key: Heal", false)) << "the list names the action without a key";
    g.shot("key_list_no_key_heal");
    EXPECT_NE(g.prefs().find("keyboard.game_heal.0=none\n"), std::string::npos) << g.prefs();
    g.stop();
}

TEST(PlayerTaps, the_map_has_a_key_of_its_own_and_the_key_list_names_actions_without_one) {
    if (!kestrun_test::in_xvfb_child()) {
        const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/player_taps_keys";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        setenv("KESTRUN_KEEP_SHOTS", dir.c_str(), 0);
    }
    kestrun_test::run_windowed(run_keys);
}

}  // namespace
