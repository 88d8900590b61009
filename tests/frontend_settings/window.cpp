// The settings window over the demo cartridge in a real window (under a
// virtual X server), driven by injected keys and mouse clicks as a player
// would: F10 shows it over the dimmed game, "Mute", "Menu Theme" and "Menu
// Opacity %" change and rewrite runtime_prefs.ini, Escape goes back to the
// runtime menu; with both closed P shows the pause overlay, F5 the corner
// notice for three seconds and F1 the statistics window; last the footer's
// "Quit" and its confirmation.
#include <gtest/gtest.h>

#include <imgui.h>

#include <string>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/save_slots.h"
#include "frontend/settings_window.h"
#include "tests/support/demo_window.h"
#include "tests/support/xvfb_child.h"

namespace {

using kestrun_test::channel_distance;

constexpr int kWidth = 1200, kHeight = 1000;

struct Game : kestrun_test::DemoWindow {
    // The pointer to the control first, then a press and release there
    // (after two frames: a popup opened by the last click is placed only in
    // its second frame).
    void click(const char* label, float at_x = -1.0f) {
        frames(2);
        float r[4];
        ASSERT_TRUE(settings_control_rect(label, r)) << label;
        const int x = static_cast<int>(at_x >= 0.0f ? at_x : (r[0] + r[2]) / 2), y = static_cast<int>((r[1] + r[3]) / 2);
        ASSERT_NO_FATAL_FAILURE(point(x, y));
        DemoWindow::click(x, y, 2);
    }
};

// `top` at `alpha` over `under`, per channel.
uint32_t blend(uint32_t top, float alpha, uint32_t under) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const float t = static_cast<float>((top >> shift) & 0xFF), u = static_cast<float>((under >> shift) & 0xFF);
        out |= static_cast<uint32_t>(t * alpha + u * (1.0f - alpha) + 0.5f) << shift;
    }
    return out;
}

uint32_t rgb_of(const float c[4]) {
    return (static_cast<uint32_t>(c[0] * 255 + 0.5f) << 16) | (static_cast<uint32_t>(c[1] * 255 + 0.5f) << 8) |
           static_cast<uint32_t>(c[2] * 255 + 0.5f);
}

// Hook on every presentation: while the game is paused, one window shot,
// then P again (the hold loop presents but returns only when unpaused).
Game* s_game = nullptr;
int s_paused_presents = 0;
std::string s_pause_shot;
void while_paused(void) {
    if (!gb_frontend().pacing.user_paused) return;
    ++s_paused_presents;
    if (s_paused_presents == 2) gb_platform_request_window_shot(s_pause_shot.c_str());
    if (s_paused_presents == 4) gb_platform_inject_key("P", -1);
}

void run_settings_window(const char* state) {
    ASSERT_TRUE(gb_platform_init(2));
    ASSERT_NE(gb_frontend().menu.runtime_ui, nullptr);
    Game g;
    s_game = &g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_platform_set_launcher_return_enabled(1);
    // Stretched over the whole window, so every point of a shot shows the game.
    gb_platform_set_window(kWidth, kHeight, 3);
    gb_frontend().pacing.menu_pauses_game = false;  // the game runs on under the menus here
    gb_frontend().prefs.emulation_rewind = false;
    g.frames(80);

    // The demo's top rows stand still: the points the window's background is
    // judged at, in its header beside the short texts.
    const int points[][2] = {{600, 8}, {900, 12}, {1100, 8}};
    const kestrun_test::Shot plain = g.shot("plain");
    ASSERT_EQ(plain.width, kWidth);
    ASSERT_EQ(plain.height, kHeight);

    // F10: the settings window over the game, nearly opaque by default.
    g.key("F10");
    GBPlatformMenuInfo info{};
    gb_platform_get_menu_info(&info);
    EXPECT_TRUE(info.settings_open);
    EXPECT_FALSE(info.main_open);
    const kestrun_test::Shot classic = g.shot("settings_classic");
    const float keep = 1.0f - gb_frontend().menu.menu_dim_percent / 100.0f;
    for (const auto& p : points) {
        const uint32_t dimmed = blend(0, 1.0f - keep, plain.at(p[0], p[1]));
        EXPECT_LE(channel_distance(classic.at(p[0], p[1]), blend(0x000000, 0.96f, dimmed)), 4) << p[0] << "," << p[1];
    }

    // A click on "Mute" saves it.
    ASSERT_FALSE(gb_frontend().audio.audio_muted);
    g.click("Mute");
    EXPECT_TRUE(gb_frontend().audio.audio_muted);
    EXPECT_NE(g.prefs().find("\naudio.muted=1\n"), std::string::npos) << g.prefs();

    // "Menu Theme" set to "Light": Light's background at 0.96.
    g.click("Menu Theme");
    g.click("Menu Theme/Light");
    EXPECT_NE(g.prefs().find("\nui.theme=1\n"), std::string::npos);
    const kestrun_test::Shot light = g.shot("settings_light");
    ImGuiStyle light_style;
    ImGui::StyleColorsLight(&light_style);
    const ImVec4 c = light_style.Colors[ImGuiCol_WindowBg];
    const float light_bg[4] = {c.x, c.y, c.z, c.w};
    for (const auto& p : points) {
        const uint32_t dimmed = blend(0, 1.0f - keep, plain.at(p[0], p[1]));
        EXPECT_LE(channel_distance(light.at(p[0], p[1]), blend(rgb_of(light_bg), 0.96f, dimmed)), 4)
            << p[0] << "," << p[1];
    }

    // "Menu Opacity %" pressed at its left end: 0, saved when the press
    // ends; the game shows through, dimmed by "ui.menu_dim".
    float r[4];
    ASSERT_TRUE(settings_control_rect("Menu Opacity %", r));
    g.click("Menu Opacity %", r[0] + 2);
    EXPECT_EQ(gb_frontend().menu.menu_opacity_percent, 0);
    EXPECT_NE(g.prefs().find("\nui.menu_opacity=0\n"), std::string::npos) << g.prefs();
    const kestrun_test::Shot see_through = g.shot("settings_see_through");
    for (const auto& p : points) {
        EXPECT_LE(channel_distance(see_through.at(p[0], p[1]), blend(0, 1.0f - keep, plain.at(p[0], p[1]))), 3)
            << p[0] << "," << p[1];
    }

    // Escape goes back to the runtime menu, Escape again closes it.
    g.key("Escape");
    gb_platform_get_menu_info(&info);
    EXPECT_FALSE(info.settings_open);
    EXPECT_TRUE(info.main_open);
    g.key("Escape");
    gb_platform_get_menu_info(&info);
    EXPECT_FALSE(info.main_open);
    g.frames(2);
    const kestrun_test::Shot after = g.shot("after_menus");

    // P: the pause overlay at the top left while the game is held.
    s_pause_shot = g.state + "/paused.png";
    s_paused_presents = 0;
    gb_frontend().present.present_before_swap = while_paused;
    ASSERT_TRUE(gb_platform_inject_key("P", -1));
    g.frames(3);
    gb_frontend().present.present_before_swap = nullptr;
    EXPECT_FALSE(gb_frontend().pacing.user_paused) << "P again resumed";
    kestrun_test::Shot paused;
    ASSERT_TRUE(kestrun_test::read_png(s_pause_shot, &paused));
    const float s = ImGui::GetIO().FontGlobalScale;
    const int px = static_cast<int>(8 * s) + 3, py = static_cast<int>(8 * s) + 3;
    EXPECT_LE(channel_distance(paused.at(px, py), blend(rgb_of(light_bg), 0.55f, after.at(px, py))), 6);

    // F5: the notice's corner window at the bottom left, gone 3 s later.
    const int nx = static_cast<int>(8 * s) + 3, ny = kHeight - static_cast<int>(8 * s) - 3;
    g.key("F5");
    EXPECT_EQ(gb_frontend().slots.state_notice, "Saved state to slot 1.");
    const kestrun_test::Shot notice = g.shot("notice");
    EXPECT_GT(channel_distance(notice.at(nx, ny), after.at(nx, ny)), 40) << "the notice is drawn";
    const uint64_t posted = gb_frontend().slots.state_notice_ms;
    while (SDL_GetTicks64() < posted + 3100 && g.running) g.frame();
    g.frame();
    EXPECT_TRUE(gb_frontend().slots.state_notice.empty());
    const kestrun_test::Shot gone = g.shot("notice_gone");
    EXPECT_LE(channel_distance(gone.at(nx, ny), after.at(nx, ny)), 40) << "the corner shows the game again";

    // F1: the "Overlay" window at (10, 10).
    g.key("F1");
    EXPECT_TRUE(gb_frontend().prefs.diag_show_overlay);
    const kestrun_test::Shot overlay = g.shot("overlay");
    EXPECT_LE(channel_distance(overlay.at(13, 13), blend(rgb_of(light_bg), 0.35f, after.at(13, 13))), 6);
    g.key("F1");

    // The runtime menu's "Shader presets" request: the window opens scrolled
    // to the preset panel in Look.
    gb_platform_set_menu("shaders", -1, 1000, 1000);
    g.frames(3);
    gb_platform_get_menu_info(&info);
    EXPECT_TRUE(info.settings_open);
    ASSERT_TRUE(settings_control_rect("Shader Presets (librashader)", r));
    EXPECT_GE(r[1], 0.0f);
    EXPECT_LT(r[3], kHeight / 2.0f) << "scrolled to the panel";
    g.shot("shader_presets");

    // "Quit": "Quit the game?"; Escape closes it and the game runs on.
    g.click("Quit");
    EXPECT_EQ(settings_leave_request(), 3);
    EXPECT_TRUE(gb_frontend().menu.menu_popup_open);
    g.shot("quit_modal");
    g.key("Escape");
    EXPECT_EQ(settings_leave_request(), 0);
    gb_platform_get_menu_info(&info);
    EXPECT_TRUE(info.settings_open) << "Escape in the modal closes only the modal";
    const uint64_t before = gb_frontend().run.guest_frame_count;
    g.frames(3);
    EXPECT_TRUE(g.running);
    EXPECT_GT(gb_frontend().run.guest_frame_count, before);
    // "Quit" and its "Quit" end the pump with exit action 0.
    g.click("Quit");
    ASSERT_TRUE(settings_control_rect("leave/Quit", r));
    g.click("leave/Quit");
    EXPECT_TRUE(gb_frontend().run.quit_requested);
    g.frame();
    EXPECT_FALSE(g.running) << "the confirmation ends the pump";
    EXPECT_EQ(gb_platform_get_exit_action(), 0);

    g.stop();
}

TEST(SettingsWindowX, f10_clicks_keys_overlays_and_quit_in_a_real_window) {
    kestrun_test::run_windowed(run_settings_window);
}

}  // namespace
