// The runtime menu and the settings window over the demo cartridge in a
// real window, driven by keys from the X server tapped as short as
// `xdotool key` taps them (pressed and let go at once). Shots in
// build/test-artifacts/player_taps/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "frontend/overlays.h"
#include "frontend/platform_internal.h"
#include "frontend/runtime_menu/runtime_ui.h"
#include "frontend/save_slots.h"
#include "frontend/settings_sections.h"
#include "frontend/settings_window.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/support/demo_window.h"
#include "tests/support/settings_scroll.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"

namespace {

VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui); }

struct Game : kestrun_test::DemoWindow {
    kestrun_test::XInput x;
    // A tap, then the frames a player's next key would come after.
    void tap(KeySym key, int settle = 4) {
        ASSERT_TRUE(x.quick_tap(key)) << "no key for keysym " << key;
        frames(settle);
    }
    bool sized(int w, int h) {
        for (int i = 0; i < 180 && running; ++i) {
            int ww = 0, wh = 0;
            SDL_GetWindowSize(gb_frontend().window.window, &ww, &wh);
            if (ww == w && wh == h) return true;
            frame();
        }
        return false;
    }
    void focus(void) {
        ASSERT_TRUE(x.ok()) << x.why();
        ASSERT_TRUE(lkwin::take_focus(gb_frontend().window.window, 10000, 20, 20)) << "the window never had the keyboard";
    }
    // The demo running behind an open menu, ten frames in, the window
    // holding the keyboard.
    void begin_keyed(const char* state) {
        ASSERT_NO_FATAL_FAILURE(start(state));
        gb_frontend().pacing.menu_pauses_game = false;
        frames(10);
        ASSERT_NO_FATAL_FAILURE(focus());
    }
};

void keep_shots_in(const char* folder) {
    if (kestrun_test::in_xvfb_child()) return;
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/" + folder;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    setenv("KESTRUN_KEEP_SHOTS", dir.c_str(), 0);
}

// On an 800 x 600 screen with 6x stored (as the launcher may have left
// it), the window opens at 4x, the largest that fits; the menu's row reads
// 4x and Right asks for 5x, which the note names beside the 4x in force.
void run_scale_named(const char* state) {
    ASSERT_TRUE(gb_platform_init(6));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_frontend().pacing.menu_pauses_game = false;
    g.frames(10);
    ASSERT_TRUE(g.sized(640, 576));
    ASSERT_NO_FATAL_FAILURE(g.focus());
    g.tap(XK_Escape);
    ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    g.tap(XK_Return);
    ASSERT_STREQ(menu()->sections[menu()->selected_section], "Display");
    g.tap(XK_Down);
    g.shot("menu_scale_4x_in_force");
    g.tap(XK_Right);
    EXPECT_STREQ(menu()->status, "5x does not fit this screen: 4x (640 x 576)");
    EXPECT_EQ(window_scale_in_force(), 4);
    EXPECT_TRUE(g.sized(640, 576));
    g.shot("menu_scale_5x_does_not_fit");
    EXPECT_NE(g.prefs().find("window.scale=4\n"), std::string::npos) << g.prefs();
    // Left goes down from the scale in force.
    g.tap(XK_Left);
    EXPECT_EQ(window_scale_in_force(), 3);
    EXPECT_TRUE(g.sized(480, 432));
    g.stop();
}

TEST(PlayerTaps, the_scale_note_names_the_scale_asked_for_and_the_one_in_force) {
    keep_shots_in("player_taps");
    kestrun_test::run_windowed(run_scale_named, "800x600x24");
}

// WCAG's relative luminance of an 0xRRGGBB colour and the contrast ratio.
double luminance(uint32_t c) {
    auto channel = [](uint32_t v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel(c & 0xFF);
}

// The contrast between the darkest and the lightest pixel inside the
// corner notice's window: its background and its letters.
double notice_contrast(const kestrun_test::Shot& s, const ImGuiWindow* w) {
    double lo = 1.0, hi = 0.0;
    for (int y = static_cast<int>(w->Pos.y) + 2; y < static_cast<int>(w->Pos.y + w->Size.y) - 2; ++y)
        for (int x = static_cast<int>(w->Pos.x) + 2; x < static_cast<int>(w->Pos.x + w->Size.x) - 2; ++x) {
            const double l = luminance(s.at(x, y));
            lo = std::min(lo, l);
            hi = std::max(hi, l);
        }
    return (hi + 0.05) / (lo + 0.05);
}

const ImGuiWindow* notice_window(void) {
    ImGuiWindow* w = ImGui::FindWindowByName("##state_notice");
    return w && w->Active ? w : nullptr;
}

// The notices' clock: SDL's, or a time after the notice's post once set.
uint64_t s_since_post = 0;
uint64_t notice_clock(void) {
    return s_since_post ? gb_frontend().slots.state_notice_ms + s_since_post : SDL_GetTicks64();
}

// F5, tapped: the save's notice shows white on near black over the game,
// and goes after its 3 s. A notice of a long sentence stays long enough
// to be read: 1.5 s and 60 ms a character.
void run_notices(const char* state) {
    ASSERT_TRUE(gb_platform_init(4));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    g.frames(10);
    ASSERT_NO_FATAL_FAILURE(g.focus());
    overlays_set_clock_for_tests(notice_clock);
    g.tap(XK_F5);
    ASSERT_EQ(gb_frontend().slots.state_notice, "Saved state to slot 1.");
    const kestrun_test::Shot saved = g.shot("notice_saved");
    const ImGuiWindow* w = notice_window();
    ASSERT_NE(w, nullptr);
    EXPECT_GE(notice_contrast(saved, w), 7.0) << "letters and background of the notice";
    s_since_post = 2900;
    g.frames(2);
    EXPECT_NE(notice_window(), nullptr);
    s_since_post = 3100;
    g.frames(2);
    EXPECT_EQ(notice_window(), nullptr) << "a short notice goes after 3 s";

    s_since_post = 0;
    const std::string sentence =
        "crt-royale.slangp did not load: its pass 4 needs a feature this driver lacks; the picture stays as it was.";
    post_state_notice(sentence.c_str(), true);
    g.frames(2);
    const uint64_t life = notice_life_ms(sentence);
    EXPECT_EQ(life, 1500 + 60 * sentence.size());
    s_since_post = 5000;
    g.frames(2);
    ASSERT_NE(notice_window(), nullptr) << "a long sentence is still there after 5 s";
    const kestrun_test::Shot long_one = g.shot("notice_long_after_5s");
    EXPECT_GE(notice_contrast(long_one, notice_window()), 7.0);
    s_since_post = life + 200;
    g.frames(2);
    EXPECT_EQ(notice_window(), nullptr) << "and gone after its time";
    overlays_set_clock_for_tests(nullptr);
    g.stop();
}

TEST(PlayerTaps, notices_are_timed_by_their_length_and_readable) {
    keep_shots_in("player_taps");
    kestrun_test::run_windowed(run_notices);
}


// A 512 x 448 window (2x with a border): F10, tapped, shows the footer with
// "Return to Launcher" whole; the Advanced section's rewind line gives its
// figures with their unit.
void run_small_settings(const char* state) {
    ASSERT_TRUE(gb_platform_init(2));
    gb_platform_set_launcher_return_enabled(1);
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_platform_set_window(512, 448, 0);
    gb_frontend().pacing.menu_pauses_game = false;
    g.frames(150);  // rewind states to tell of
    ASSERT_TRUE(g.sized(512, 448));
    ASSERT_NO_FATAL_FAILURE(g.focus());
    g.tap(XK_F10, 6);
    ASSERT_TRUE(gb_frontend().menu.show_menu);
    float r[4];
    ASSERT_TRUE(settings_control_rect("Return to Launcher", r));
    // The label's width at the window's font size, and the footer's frame
    // padding on both sides.
    const float scale = ImGui::GetIO().FontGlobalScale;
    const float needed = ImGui::GetFont()->CalcTextSizeA(ImGui::GetFont()->FontSize * scale, FLT_MAX, 0.0f,
                                                         "Return to Launcher")
                             .x +
                         2.0f * 14.0f * scale;
    EXPECT_GE(r[2] - r[0], needed) << "the button holds its whole label";
    for (const char* label : {"Resume", "Restart Game", "Return to Launcher", "Quit"}) {
        ASSERT_TRUE(settings_control_rect(label, r)) << label;
        EXPECT_LE(r[2], 512.0f) << label;
        EXPECT_GE(r[0], 0.0f) << label;
    }
    g.shot("settings_footer_512");

    ASSERT_TRUE(kestrun_test::settings_into_view(g, "Advanced", true));
    ASSERT_TRUE(kestrun_test::settings_into_view(g, "Rewind/holds", false));
    GBPlatformRewindInfo info{};
    rewind_fill_info(&info);
    const std::string line = rewind_hold_text(info.states, gb_frontend().prefs.emulation_rewind_granularity, info.used,
                                              info.capacity, gb_frontend().prefs.emulation_rewind_buffer_mb);
    EXPECT_NE(line.find(" MB of "), std::string::npos) << line;
    g.shot("settings_rewind_room_mb");
    g.stop();
}

TEST(PlayerTaps, the_settings_footer_fits_a_512_pixel_window) {
    keep_shots_in("player_taps");
    kestrun_test::run_windowed(run_small_settings);
}

// The settings window's text fields walked by tapped Tabs, then by
// Shift+Tab tapped as `xdotool key shift+Tab` taps it (Shift let go before
// the Tab, every other time a frame after it went down): each Shift+Tab
// steps back to the field before, never on to the next; a Tab after a
// Shift let go steps on.
void run_shift_tab_in_settings(const char* state) {
    ASSERT_TRUE(gb_platform_init(4));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.begin_keyed(state));
    g.tap(XK_F10, 6);
    ASSERT_TRUE(gb_frontend().menu.show_menu);
    ASSERT_TRUE(kestrun_test::settings_into_view(g, "Network", true));
    g.frames(4);
    // The field each Tab takes the typing to, until the walk comes round.
    std::vector<ImGuiID> fields;
    for (int i = 0; i < 12; ++i) {
        g.tap(XK_Tab);
        ASSERT_TRUE(ImGui::GetIO().WantTextInput) << "Tab " << i + 1 << " is on no text field";
        if (!fields.empty() && GImGui->ActiveId == fields.front()) break;
        fields.push_back(GImGui->ActiveId);
    }
    const int n = static_cast<int>(fields.size());
    ASSERT_GE(n, 3) << "the Network section's text fields";
    ASSERT_LT(n, 12) << "Tab did not come round";
    g.shot("settings_tab_fields");
    // On the first field again: each Shift+Tab is on the one before.
    int at = 0;
    for (int i = 0; i < 12; ++i) {
        if (i % 2) g.x.quick_shift_tap(XK_Tab, [&] { g.frames(2); });
        else g.x.quick_shift_tap(XK_Tab);
        g.frames(4);
        at = (at + n - 1) % n;
        ASSERT_EQ(GImGui->ActiveId, fields[at]) << "Shift+Tab " << i + 1 << (i % 2 ? " (Shift a frame early)" : "")
                                                << " did not step back";
    }
    g.shot("settings_shift_tab_fields");
    // Shift tapped alone in one frame and a Tab in the next: the Tab is
    // plain, though Shift's release reaches the toolkit only then.
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(g.x.quick_tap(XK_Shift_L));
        g.frame();
        g.tap(XK_Tab);
        at = (at + 1) % n;
        ASSERT_EQ(GImGui->ActiveId, fields[at]) << "Tab " << i + 1 << " after a lone Shift did not step on";
    }
    g.stop();
}

// "Advanced settings", pressed by the keys in the menu's System section,
// opens the settings window; a tapped Escape there comes back to the menu
// on that row, not to the list of sections, and a second Escape (from the
// row to the sections) and a third close the menu, the game running again.
void run_back_from_settings(const char* state) {
    ASSERT_TRUE(gb_platform_init(4));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.begin_keyed(state));
    g.tap(XK_Escape);
    ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    for (int i = 0; i < 8 && std::strcmp(menu()->sections[menu()->selected_section], "System") != 0; ++i) g.tap(XK_Down);
    ASSERT_STREQ(menu()->sections[menu()->selected_section], "System");
    g.tap(XK_Return);
    auto row_key = [] {
        const VuvaziRuntimeUiItem* item =
            vuvazi_runtime_ui_section_item(menu(), menu()->selected_section, menu()->selected_item);
        return std::string(item && item->key ? item->key : "");
    };
    for (int i = 0; i < 12 && row_key() != "gbc.advanced"; ++i) g.tap(XK_Down);
    ASSERT_EQ(row_key(), "gbc.advanced");
    g.tap(XK_Return, 6);
    ASSERT_TRUE(gb_frontend().menu.show_menu) << "Return on Advanced settings opened no settings window";
    g.tap(XK_Escape, 6);
    EXPECT_FALSE(gb_frontend().menu.show_menu);
    ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    EXPECT_EQ(menu()->in_section, 1) << "back on the list of sections";
    EXPECT_EQ(row_key(), "gbc.advanced");
    g.shot("menu_back_from_settings");
    g.tap(XK_Escape);
    EXPECT_EQ(menu()->in_section, 0);
    g.tap(XK_Escape);
    EXPECT_FALSE(vuvazi_runtime_ui_is_open(menu()));
    EXPECT_FALSE(game_is_held()) << "the game is still held with every menu closed";
    g.stop();
}

TEST(PlayerTaps, escape_from_the_settings_window_comes_back_to_the_menu_row_that_opened_it) {
    keep_shots_in("player_taps");
    kestrun_test::run_windowed(run_back_from_settings);
}

TEST(PlayerTaps, a_quick_shift_tab_steps_back_through_the_settings_fields) {
    keep_shots_in("player_taps");
    kestrun_test::run_windowed(run_shift_tab_in_settings);
}

}  // namespace
