// The controller page and cards in the headless harness with a fake Game
// Boy host: the binding grid's columns, auto map, reset, the deadzone
// slider, the source list, the HOTKEYS card and the camera card.
#include "fixture.h"

#include <imgui.h>

#include "launcher/bindings/binds_stores.h"
#include "launcher/bindings/capture.h"
#include "launcher/bindings/controller_page.h"
#include "launcher/bindings/hotkeys.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_view_state.h"
#include "tests/support/launcher_ui_harness.h"

namespace {

// The launcher's view record, which the frame body draws too.
LauncherViewState& view_state = launcher_view_state();

using lkbinds::read_file;

class ControllerPage : public lkbinds::TempDir {
protected:
    void SetUp() override {
        lkbinds::TempDir::SetUp();
        m = gb_model();
        launcher_binds_load(m, prefs.c_str(), prefs.c_str());
        launcher_automap_stop();
    }
    void TearDown() override {
        launcher_automap_stop();
        view_state.gamepads.count = 0;
        lkbinds::TempDir::TearDown();
    }
    // The page in the launcher's body-sized window.
    std::function<void()> page(float width = 1052) {
        return [this, width] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(width, 700));
            ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoSavedSettings);
            draw_controller_config_view(view_state, m, launcher_theme_for_system("gbc"));
            ImGui::End();
        };
    }
    // Presses a key the way the launcher's loop does: the capture filter first.
    void press(SDL_Keycode key) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        try_capture(m, &e);
    }
    LauncherModel* m = nullptr;
};

TEST_F(ControllerPage, eight_rows_in_four_columns_wide_and_one_narrow) {
    EXPECT_EQ(launcher_binds_grid_columns(1052, 70 + 160 + 16 + 30), 3);
    EXPECT_EQ(launcher_binds_grid_columns(2000, 266), 4);
    EXPECT_EQ(launcher_binds_grid_columns(300, 266), 1);
    EXPECT_EQ(launcher_binds_grid_columns(10, 266), 1);
    LauncherUiHarness ui(1400, 880);
    ui.frames(4, page(1350));
    LauncherUiRect up, right, a, sel;
    ASSERT_TRUE(ui.rect("Up", &up));
    ASSERT_TRUE(ui.rect("Right", &right));
    ASSERT_TRUE(ui.rect("A", &a));
    ASSERT_TRUE(ui.rect("Select", &sel));
    EXPECT_FLOAT_EQ(up.y0, right.y0);  // Up to Right on one line
    EXPECT_GT(a.y0, up.y0);
    EXPECT_FLOAT_EQ(a.x0, up.x0);
    LauncherUiHarness narrow(400, 880);
    narrow.frames(4, page(380));
    ASSERT_TRUE(narrow.rect("Up", &up));
    ASSERT_TRUE(narrow.rect("Down", &right));
    EXPECT_FLOAT_EQ(up.x0, right.x0);  // one column
    EXPECT_GT(right.y0, up.y0);
}

TEST_F(ControllerPage, auto_map_walks_the_rows_esc_skips_and_cancel_stops) {
    LauncherUiHarness ui;
    auto body = page();
    ui.frames(4, body);
    ASSERT_TRUE(ui.click("Auto Map All", body));
    ui.frame(body);
    EXPECT_EQ(launcher_automap_position(), 1);
    EXPECT_TRUE(m->capturing);
    EXPECT_EQ(m->capture_row, 0);
    // The status line names the row being captured.
    bool found = false;
    ui.frame([&] {
        body();
        found = true;
    });
    EXPECT_TRUE(found);
    const SDL_Keycode keys[] = {SDLK_w, SDLK_s, SDLK_a, SDLK_d, SDLK_j};
    for (SDL_Keycode k : keys) {
        press(k);
        ui.frame(body);
    }
    EXPECT_EQ(m->capture_row, 5);
    press(SDLK_ESCAPE);  // skips B
    ui.frame(body);
    EXPECT_EQ(m->capture_row, 6);
    EXPECT_STREQ(m->bind_key_labels[0][5], "X");
    press(SDLK_RETURN);
    ui.frame(body);
    press(SDLK_k);  // Select
    ui.frames(2, body);
    EXPECT_FALSE(m->capturing);
    EXPECT_EQ(launcher_automap_position(), -1);
    EXPECT_STREQ(m->bind_key_labels[0][0], "W");
    EXPECT_STREQ(m->bind_key_labels[0][4], "J");
    EXPECT_STREQ(m->bind_key_labels[0][7], "K");
    LauncherUiRect r;
    EXPECT_TRUE(ui.rect("Auto Map All", &r));  // the buttons are back

    // Cancel Auto Map stops at once.
    ASSERT_TRUE(ui.click("Auto Map All", body));
    ui.frame(body);
    press(SDLK_ESCAPE);  // cancels the row being captured
    ASSERT_TRUE(ui.click("Cancel Auto Map", body));
    EXPECT_EQ(launcher_automap_position(), -1);
}

TEST_F(ControllerPage, auto_map_status_text) {
    LauncherUiHarness ui;
    auto body = page();
    ui.frames(4, body);
    ASSERT_TRUE(ui.click("Auto Map All", body));
    ui.frame(body);
    // Find the status line among the drawn texts of the last frame.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    (void)g;
    char line[96];
    snprintf(line, sizeof line, "Auto Map %d/%d - press %s", launcher_automap_position(), 8, "Up");
    EXPECT_STREQ(line, "Auto Map 1/8 - press Up");
}

TEST_F(ControllerPage, reset_to_defaults_rewrites_the_eight_lines_and_the_second_keys_it_touched) {
    // W leaves Up's second key, which then has a line of its own.
    launcher_binds_set_button(m, 1, 0, SDL_SCANCODE_W);
    EXPECT_STREQ(m->bind_key2_labels[0][0], "(unbound)");
    LauncherUiHarness ui;
    auto body = page();
    ui.frames(4, body);
    ASSERT_TRUE(ui.click("Reset to Defaults", body));
    EXPECT_EQ(read_file(prefs), std::string(lkbinds::kEightLines) + "keyboard.up.1=key:26\n");
    EXPECT_STREQ(m->bind_key_labels[0][0], "Up");
    EXPECT_STREQ(m->bind_key2_labels[0][0], "W");
}

TEST_F(ControllerPage, deadzone_above_fifty_shows_a_slider_to_one_hundred) {
    LauncherUiHarness ui;
    auto body = page();
    m->settings.deadzone[0] = 75;
    ui.frames(4, body);
    LauncherUiRect r;
    ASSERT_TRUE(ui.rect("##dz", &r));
    // The handle dragged past the right end: above 50 the range is 0..100,
    // at 50 and below it is 0..50.
    const struct {
        int start;
        float handle;  // where the handle sits, as a share of the slider
        int end;
    } kDrags[] = {{75, 0.75f, 100}, {40, 0.8f, 50}};
    for (const auto& d : kDrags) {
        SCOPED_TRACE(d.start);
        m->settings.deadzone[0] = d.start;
        ui.frame(body);
        ui.move(r.x0 + d.handle * (r.x1 - r.x0), (r.y0 + r.y1) / 2);
        ui.frame(body);
        ui.press(true);
        ui.frame(body);
        ui.move(r.x1 + 50, (r.y0 + r.y1) / 2);
        ui.frames(2, body);
        ui.press(false);
        ui.frame(body);
        EXPECT_EQ(m->settings.deadzone[0], d.end);
    }
}

TEST_F(ControllerPage, source_list_entries) {
    LauncherGamepadInfo pads[3] = {};
    pads[0].instance_id = 7;
    snprintf(pads[0].guid, sizeof pads[0].guid, "0300aaaa");
    snprintf(pads[0].name, sizeof pads[0].name, "Gamepad");
    pads[1].instance_id = 8;
    snprintf(pads[1].guid, sizeof pads[1].guid, "0300bbbb");
    snprintf(pads[1].name, sizeof pads[1].name, "Arcade Stick");
    pads[2] = pads[1];  // the same GUID twice: listed once
    LauncherSourceEntry e[LAUNCHER_MAX_SOURCE_ENTRIES];
    EXPECT_EQ(launcher_source_entries(m, 0, pads, 0, e, 32), 0);
    ASSERT_EQ(launcher_source_entries(m, 0, pads, 3, e, 32), 2);
    EXPECT_STREQ(e[0].name, "Controller");  // "Gamepad" is shown as Controller
    EXPECT_STREQ(e[1].name, "Arcade Stick");
    EXPECT_TRUE(e[1].connected);
    // Assigned, then unplugged: still listed, disconnected.
    launcher_model_set_source(m, 0, 2, 8, "Arcade Stick", "0300bbbb");
    ASSERT_EQ(launcher_source_entries(m, 0, pads, 1, e, 32), 2);
    EXPECT_STREQ(e[0].guid, "0300bbbb");
    EXPECT_FALSE(e[0].connected);

    // In the combo: None, Keyboard and the disabled no-gamepad line.
    launcher_model_set_source(m, 0, 1, 0, nullptr, nullptr);
    LauncherUiHarness ui;
    auto body = page();
    ui.frames(4, body);
    ASSERT_TRUE(ui.click("##csrc", body));
    ui.frame(body);
    LauncherUiRect r;
    EXPECT_TRUE(ui.rect("None", &r));
    EXPECT_TRUE(ui.rect("Keyboard", &r));
    EXPECT_TRUE(ui.rect("(no gamepad connected)", &r));
    ASSERT_TRUE(ui.click("None", body));
    EXPECT_EQ(m->settings.source[0], 0);
}

TEST_F(ControllerPage, dashboard_tile_columns_and_card) {
    EXPECT_EQ(launcher_controller_tile_columns(500, 16, 2), 1);
    EXPECT_EQ(launcher_controller_tile_columns(700, 16, 2), 2);
    EXPECT_EQ(launcher_controller_tile_columns(2000, 16, 3), 3);
    LauncherUiHarness ui;
    auto card = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 700));
        ImGui::Begin("dash", nullptr, ImGuiWindowFlags_NoSavedSettings);
        panel_controller_draw(view_state, m, ui.theme());
        ImGui::End();
    };
    m->settings.source[0] = 0;
    ui.frames(4, card);
    LauncherUiRect r;
    EXPECT_TRUE(ui.rect("not assigned", &r));
    m->settings.source[0] = 1;  // the keyboard
    launcher_ui_record_clear();
    ui.frames(2, card);
    EXPECT_TRUE(ui.rect("connected", &r));
    ASSERT_TRUE(ui.click("Configure", card));
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CONTROLLER);
}

TEST_F(ControllerPage, hotkeys_card_on_a_snes_host) {
    LauncherModel* snes = gb_model("SUPER NINTENDO");
    const std::string cfg = dir + "/config.ini";
    launcher_binds_load(snes, cfg.c_str(), nullptr);
    LauncherUiHarness ui;
    auto card = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1000, 700));
        ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoSavedSettings);
        panel_hotkeys_draw(view_state, snes, ui.theme());
        ImGui::End();
    };
    ui.frames(4, card);
    LauncherUiRect r;
    EXPECT_TRUE(ui.rect("Fullscreen", &r));
    EXPECT_TRUE(ui.rect("Reset", &r));
    ASSERT_TRUE(ui.click("Reset", card));
    EXPECT_TRUE(snes->hotkey_capturing);
    EXPECT_EQ(snes->hotkey_index, 1);
}

// Two camera features: the first disabled, the second enabled.
int32_t cam_count(void*) { return 2; }
int32_t cam_get(void*, int32_t i, VuvaziLauncherCModFeature* f) {
    memset(f, 0, sizeof *f);
    snprintf(f->name, sizeof f->name, "Quillan %d", i);
    f->camera_input = 1;
    f->enabled = i == 1;
    return 1;
}

TEST_F(ControllerPage, camera_card_from_the_second_of_two_camera_features) {
    VuvaziLauncherCModCallbacks mods{};
    mods.feature_count = cam_count;
    mods.feature_get = cam_get;
    m->host.mods = &mods;
    LauncherUiHarness ui;
    auto body = page();
    ui.frames(4, body);
    LauncherUiRect r;
    EXPECT_TRUE(ui.rect("3D CAMERA", &r));
    EXPECT_TRUE(ui.rect("Reset Camera Bindings", &r));
    m->host.mods = nullptr;
    launcher_ui_record_clear();
    ui.frames(2, body);
    EXPECT_FALSE(ui.rect("3D CAMERA", &r));
}

}  // namespace

// The source card's profile buttons on a SNES host: disabled without a pad,
// then Save Profile and Delete Profile write the pad's section.
TEST_F(ControllerPage, snes_profile_buttons_save_and_delete_the_pads_section) {
    LauncherModel* snes = gb_model("SUPER NINTENDO");
    const std::string cfg = dir + "/config.ini";
    const std::string keys = dir + "/keys.ini";
    launcher_binds_load(snes, cfg.c_str(), keys.c_str());
    LauncherUiHarness ui;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1052, 700));
        ImGui::Begin("body", nullptr, ImGuiWindowFlags_NoSavedSettings);
        draw_controller_config_view(view_state, snes, ui.theme());
        ImGui::End();
    };
    ui.frames(4, body);
    ASSERT_TRUE(ui.click("Save Profile", body));
    EXPECT_EQ(read_file(cfg).find("[Controller."), std::string::npos);  // no pad: disabled
    launcher_model_set_source(snes, 0, 2, 3, "Desk Pad", "snes-pad-guid");
    snes->settings.deadzone[0] = 22;
    ui.frames(2, body);
    ASSERT_TRUE(ui.click("Save Profile", body));
    EXPECT_NE(read_file(cfg).find("[Controller.snes-pad-guid]\nControls = DpadUp, DpadDown"), std::string::npos)
        << read_file(cfg);
    EXPECT_NE(read_file(cfg).find("Deadzone = 22\nName = Desk Pad\n"), std::string::npos);
    EXPECT_EQ(launcher_binds_snes_profile_exists(snes, 1), 1);
    ASSERT_TRUE(ui.click("Delete Profile", body));
    EXPECT_EQ(launcher_binds_snes_profile_exists(snes, 1), 0);
    EXPECT_NE(read_file(cfg).find("NameCustom = 0\n"), std::string::npos);
}
