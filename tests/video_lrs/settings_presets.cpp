// The shader-preset panel reached the way a player reaches it: the menus'
// "shaders" request opens the settings window at the panel (its Look
// section), and a parameter slider and "Reset All" are pressed with the
// mouse in ImGui frames, with the stand-in librashader and a GL context
// under Xvfb.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/settings_window.h"
#include "tests/support/xvfb_child.h"
#include "tests/support/xvfb_rerun.h"
#include "tests/video_gl/gl_test_context.h"
#include "video/librashader/lrs_bridge.h"
#include "tests/support/executable_dir.h"
#include "video/slang/slang_panel.h"
#include "video/slang/slang_panel_state.h"
#include "video/slang/slang_select.h"

namespace fs = std::filesystem;

namespace {

constexpr float kWidth = 1280.0f, kHeight = 3000.0f;

void frame(ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kWidth, kHeight);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = mouse;
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    draw_settings_window();
    ImGui::Render();
}

ImVec2 point(const char* label, float across = 0.5f) {
    float r[4] = {};
    EXPECT_TRUE(settings_control_rect(label, r)) << label;
    return ImVec2(r[0] + (r[2] - r[0]) * across, (r[1] + r[3]) * 0.5f);
}

void click_at(ImVec2 at) {
    frame(at, false);
    frame(at, true);
    frame(at, false);
    frame();
}

std::string prefs_text(void) {
    std::ifstream in(runtime_preferences_path());
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(SlangSettingsWindow, the_shaders_request_opens_the_panel_and_its_slider_and_reset_all_work) {
    if (!kestrun_test::in_xvfb_child()) {
        kestrun_test::run_current_test_under_xvfb({}, kestrun_test::executable_dir() + "lrs_variants/full/video_lrs_bridge");
        return;
    }
    const std::string state = std::getenv("KESTRUN_STATE_DIR");
    const std::string shaders = state + "/shaders";
    fs::create_directories(shaders);
    std::ofstream(shaders + "/pass.slang") << "#version 450\n#pragma parameter GAMMA \"Gamma\" 2.0 1.0 4.0 0.5\n"
                                              "void main() {}\n";
    std::ofstream(shaders + "/one.slangp") << "shaders = 1\nshader0 = pass.slang\n";
    gb_slang_prefs().slang_dir_pref = shaders;
    ASSERT_TRUE(kestrun_test::open_gl_context());
    ASSERT_TRUE(gb_lrs_init()) << gb_lrs_status();
    ASSERT_TRUE(gb_lrs_load((shaders + "/one.slangp").c_str(), false));
    gb_slang_prefs().slang_preset_pref = gb_slang_panel().select.slang_running_pref = "one.slangp";
    ASSERT_EQ(gb_lrs_param_count(), 1);
    gb_frontend().window.shader_pipeline = gb_shader_pipeline_create();
    ASSERT_NE(gb_frontend().window.shader_pipeline, nullptr);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);

    // The menus' request: the window opens with the panel's section open.
    gb_platform_set_menu("shaders", -1, 1000, 1000);
    EXPECT_TRUE(gb_frontend().menu.show_menu);
    EXPECT_TRUE(gb_frontend().settings_window.settings_open_shader_presets);
    frame();
    frame();
    EXPECT_FALSE(gb_frontend().settings_window.settings_open_shader_presets);
    EXPECT_FALSE(gb_slang_panel().panel.slang_open_section) << "asked once, done once";
    float r[4];
    ASSERT_TRUE(settings_control_rect("Rescan Folder", r)) << "the section is open";
    ASSERT_TRUE(settings_control_rect("Shader", r)) << "the built-in shader combo";
    EXPECT_LT(r[1], point("Shader Presets (librashader)").y) << "the panel follows the shader combo in Look";
    EXPECT_LT(point("Shader Presets (librashader)").y, point("Active Slot").y);

    // Open the parameters; the slider pressed at its left end gives the
    // minimum, kept as a preference and written when the press ends.
    click_at(point("Parameters"));
    ASSERT_TRUE(settings_control_rect("Gamma", r));
    ASSERT_TRUE(settings_control_rect("Reset All", r));
    float g[4];
    settings_control_rect("Gamma", g);
    click_at(ImVec2(g[0] + 2.0f, (g[1] + g[3]) * 0.5f));
    EXPECT_FLOAT_EQ(gb_lrs_param(0)->value, 1.0f);
    ASSERT_EQ(gb_slang_prefs().slang_param_prefs.count("GAMMA"), 1u);
    EXPECT_FLOAT_EQ(gb_slang_prefs().slang_param_prefs["GAMMA"], 1.0f);
    EXPECT_NE(prefs_text().find("\nshader.slang_param.GAMMA=1\n"), std::string::npos) << prefs_text();

    // "Reset All": the preset's own value again, and no parameter line left.
    click_at(point("Reset All"));
    EXPECT_FLOAT_EQ(gb_lrs_param(0)->value, 2.0f);
    EXPECT_TRUE(gb_slang_prefs().slang_param_prefs.empty());
    EXPECT_EQ(prefs_text().find("shader.slang_param."), std::string::npos) << prefs_text();

    ImGui::DestroyContext();
    gb_frontend().menu.show_menu = false;
    gb_shader_pipeline_destroy(gb_frontend().window.shader_pipeline);
    gb_frontend().window.shader_pipeline = nullptr;
    gb_lrs_shutdown();
}

}  // namespace
