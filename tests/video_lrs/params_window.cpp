// The shader-preset panel as a player meets it in a 640 x 576 window (the
// game's 4x), drawn through the SDL2 and OpenGL3 backends at the game's font
// scale with the stand-in librashader, and driven by the pointer and the
// keyboard of the X server: the parameter values show their decimal point,
// a label with characters the font lacks gets stand-ins, a long label wraps
// over a slider of the whole row and the tooltip gives label, range and
// default; "Turn Off" leaves the buttons below where they were, the
// deletion confirmation names the Trash and the preset list's filter takes
// the keys typed as the list opens. Shots in build/test-artifacts/shader_params/.
#include <GLES2/gl2.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "frontend/platform_internal.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"
#include "tests/support/xvfb_rerun.h"
#include "host/host_paths.h"
#include "video/librashader/lrs_bridge.h"
#include "tests/support/executable_dir.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_menu_rules.h"
#include "video/slang/slang_panel.h"
#include "video/slang/slang_panel_state.h"
#include "video/slang/slang_prefs.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 640, kH = 576;

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
std::map<std::string, Rect> s_rects;
std::map<std::string, Rect> s_frame_rects;

void note(const char* label) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    s_frame_rects[label ? label : ""] = Rect{a.x, a.y, b.x, b.y};
}

struct Panel {
    SDL_Window* window = nullptr;
    std::string log;  // every text the last frame drew, tooltips included
    std::vector<uint8_t> pixels;  // the last frame, top row first

    void frame() {
        SDL_Event event;
        while (SDL_PollEvent(&event)) ImGui_ImplSDL2_ProcessEvent(&event);
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::GetIO().FontGlobalScale = imgui_font_scale(kW, kH);
        s_frame_rects.clear();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kW, kH));
        ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::LogToBuffer();
        draw_librashader_settings();
        ImGui::End();
        log = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::Render();
        glViewport(0, 0, kW, kH);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        std::vector<uint8_t> rgba(kW * kH * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        pixels.resize(rgba.size());
        for (int y = 0; y < kH; ++y) std::copy_n(&rgba[(kH - 1 - y) * kW * 4], kW * 4, &pixels[y * kW * 4]);
        SDL_GL_SwapWindow(window);
        s_rects = s_frame_rects;
        SDL_Delay(16);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }
    const uint8_t* at(int x, int y) const { return &pixels[(static_cast<size_t>(y) * kW + x) * 4]; }
    void shot(const std::string& name) const {
        const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/shader_params";
        std::error_code ec;
        fs::create_directories(dir, ec);
        EXPECT_NE(stbi_write_png((dir + "/" + name + ".png").c_str(), kW, kH, 4, pixels.data(), kW * 4), 0) << name;
    }
};

bool drawn(const std::string& label, Rect* out = nullptr) {
    const auto it = s_rects.find(label);
    if (it == s_rects.end()) return false;
    if (out) *out = it->second;
    return true;
}

// Runs of columns with light (text) pixels in the middle half of a
// slider's frame: one per glyph of its centred value.
int glyph_runs(const Panel& p, const Rect& r) {
    const int x0 = static_cast<int>(r.x0 + (r.x1 - r.x0) / 4), x1 = static_cast<int>(r.x1 - (r.x1 - r.x0) / 4);
    int runs = 0;
    bool in_run = false;
    for (int x = x0; x < x1; ++x) {
        bool lit = false;
        for (int y = static_cast<int>(r.y0) + 1; y < static_cast<int>(r.y1) - 1 && !lit; ++y) {
            const uint8_t* c = p.at(x, y);
            lit = c[0] > 150 && c[1] > 150 && c[2] > 150;
        }
        if (lit && !in_run) ++runs;
        in_run = lit;
    }
    return runs;
}

const char kLong[] = "== Color mode == (0=Grayscale, 1=Color, 2=Sepia tone, 3=Inverted colours for night play)";

void run_panel(kestrun_test::XInput& x) {
    const std::string state = std::getenv("KESTRUN_STATE_DIR");
    const std::string shaders = state + "/shaders";
    fs::create_directories(shaders);
    fs::create_directories(state + "/shader_presets");
    std::ofstream(shaders + "/pass.slang")
        << "#version 450\n#pragma parameter color_toggle \"" << kLong << "\" 0.0 0.0 3.0 1.0\n"
        << "#pragma parameter strength \"\xE2\x80\xA2 Scanlines \xE2\x86\x92 strength\" 0.05 0.0 1.0 0.05\n"
        << "void main() {}\n";
    std::ofstream(shaders + "/two.slangp") << "shaders = 1\nshader0 = pass.slang\n";
    std::ofstream(shaders + "/other.slangp") << "shaders = 1\nshader0 = pass.slang\n";
    std::ofstream(state + "/shader_presets/Mine.slangp") << "shaders = 1\nshader0 = ../shaders/pass.slang\n";
    gb_slang_prefs().slang_dir_pref = shaders;
    ASSERT_TRUE(gb_lrs_init()) << gb_lrs_status();
    ASSERT_TRUE(gb_lrs_load((shaders + "/two.slangp").c_str(), false));
    gb_slang_prefs().slang_preset_pref = "two.slangp";
    gb_slang_panel().select.slang_running_pref = "two.slangp";
    gb_slang_panel().panel.slang_note_control = note;
    gb_slang_panel().panel.slang_open_section = true;

    Panel p;
    p.window = SDL_GL_GetCurrentWindow();
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(p.window, &wx, &wy);
    auto click = [&](const Rect& r) {
        x.click(p.window, static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2));
        p.frames(3);
    };
    // ImGui reads a key once a frame: down and up go out frames apart.
    auto press = [&](KeySym key) {
        x.key(key, true);
        p.frames(3);
        x.key(key, false);
        p.frames(3);
    };
    p.frames(3);
    Rect r;
    ASSERT_TRUE(drawn("Parameters", &r)) << "the parameters' node";
    click(r);
    p.frames(2);

    // Stand-ins: the bullet and the arrow as "*" and "->".
    const std::string strength = "* Scanlines -> strength";
    ASSERT_TRUE(drawn(strength, &r)) << p.log;
    EXPECT_EQ(p.log.find('?'), std::string::npos) << p.log;
    // "0.05": four glyphs, the point one of them.
    EXPECT_EQ(glyph_runs(p, r), 4) << "the value's decimal point is drawn";
    p.shot("values");

    // The long label: wrapped above a slider of the whole row, all of it drawn.
    Rect slider;
    ASSERT_TRUE(drawn(kLong, &slider));
    EXPECT_GT(slider.x1 - slider.x0, 0.85f * kW) << "a slider of the whole row under its wrapped label";

    // Its tooltip after the pointer rests on the slider: the label's whole
    // width (the text itself is the rules' test below).
    x.move(wx + static_cast<int>((slider.x0 + slider.x1) / 2), wy + static_cast<int>((slider.y0 + slider.y1) / 2));
    ImGuiWindow* tooltip = nullptr;
    for (int i = 0; i < 120 && !tooltip; ++i) {
        p.frame();
        ImGuiWindow* w = ImGui::FindWindowByName("##Tooltip_00");
        if (w && w->Active) tooltip = w;
    }
    ASSERT_NE(tooltip, nullptr) << "no tooltip over the slider";
    p.frames(2);  // an auto-sized window takes its size in its second frame
    EXPECT_GT(tooltip->Size.x, ImGui::CalcTextSize(kLong).x) << "the tooltip holds the whole label";
    p.shot("tooltip");
    x.move(wx + kW - 4, wy + kH - 4);
    p.frames(2);

    // The filter of the preset list has the keys typed as it opens.
    ASSERT_TRUE(drawn("Preset", &r));
    click(r);
    EXPECT_TRUE(drawn("Preset/two.slangp") && drawn("Preset/other.slangp"));
    press(XK_o);
    press(XK_t);
    EXPECT_TRUE(drawn("Preset/other.slangp"));
    EXPECT_FALSE(drawn("Preset/two.slangp")) << "the filter \"ot\" hides two";
    p.shot("filter_typed");
    press(XK_Escape);

    // "Turn Off": the buttons below stay put.
    Rect before, after, off;
    ASSERT_TRUE(drawn("Delete All My Presets", &before));
    ASSERT_TRUE(drawn("Turn Off", &off));
    click(off);
    p.frames(2);
    EXPECT_TRUE(gb_slang_prefs().slang_preset_pref.empty());
    ASSERT_TRUE(drawn("Delete All My Presets", &after));
    EXPECT_EQ(after.y0, before.y0) << "Delete All My Presets moved after Turn Off";
    p.shot("turned_off");

    // Its confirmation names the Trash.
    click(after);
    p.frames(2);
    ImGuiWindow* modal = ImGui::FindWindowByName("Delete your presets?###slang_delete");
    EXPECT_TRUE(modal && modal->Active) << "the confirmation is open";
    EXPECT_STREQ(gb_host_trash_name(), "Trash");
    p.shot("delete_confirmation");
    press(XK_Escape);
    EXPECT_TRUE(gb_slang_panel().deletion.slang_delete.empty()) << "Escape cancels";

    // The editor, opened with no preset on, does not claim to edit one.
    gb_slang_panel().builder.slang_build_open = true;
    p.frames(3);
    EXPECT_TRUE(drawn("Edit Preset")) << "the editor is drawn";
    EXPECT_FALSE(drawn("##editing")) << "no \"Editing:\" line with Preset off";
    p.shot("editor_with_preset_off");
    gb_slang_panel().panel.slang_note_control = nullptr;
}

// `body` in a window of the game's 4x under the X server, with the toolkit
// set up as the game sets it up (keyboard navigation on).
void in_panel_window(void (*body)(kestrun_test::XInput& x), bool keyboard_nav) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_Window* window = SDL_CreateWindow("params", 0, 0, kW, kH, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr);
    SDL_GL_MakeCurrent(window, context);
    kestrun_test::XInput x;
    ASSERT_TRUE(x.open()) << x.why();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    if (keyboard_nav) ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(window, context));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 100"));
    body(x);
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    gb_lrs_shutdown();
}

TEST(ShaderParamsWindow, values_labels_tooltips_and_the_preset_row_in_a_real_window) {
    if (!kestrun_test::in_xvfb_child()) {
        kestrun_test::run_current_test_under_xvfb({}, kestrun_test::executable_dir() + "lrs_variants/full/video_lrs_bridge");
        return;
    }
    in_panel_window(run_panel, false);
}

// The preset list under the X server's keys: it opens with an empty filter
// whatever was typed at the last opening, Return picks the row the arrows
// highlighted, and Space on a highlighted row picks it rather than going
// into the filter.
void run_preset_list_keys(kestrun_test::XInput& x) {
    const std::string state = std::getenv("KESTRUN_STATE_DIR");
    const std::string shaders = state + "/shaders";
    fs::create_directories(shaders);
    std::ofstream(shaders + "/pass.slang") << "#version 450\nvoid main() {}\n";
    std::ofstream(shaders + "/two.slangp") << "shaders = 1\nshader0 = pass.slang\n";
    std::ofstream(shaders + "/other.slangp") << "shaders = 1\nshader0 = pass.slang\n";
    gb_slang_prefs().slang_dir_pref = shaders;
    ASSERT_TRUE(gb_lrs_init()) << gb_lrs_status();
    gb_slang_prefs().slang_preset_pref = "two.slangp";
    gb_slang_panel().panel.slang_note_control = note;
    gb_slang_panel().panel.slang_open_section = true;

    Panel p;
    p.window = SDL_GL_GetCurrentWindow();
    auto press = [&](KeySym key) {
        x.key(key, true);
        p.frames(3);
        x.key(key, false);
        p.frames(3);
    };
    auto open_list = [&] {
        Rect r;
        ASSERT_TRUE(drawn("Preset", &r));
        x.click(p.window, static_cast<int>((r.x0 + r.x1) / 2), static_cast<int>((r.y0 + r.y1) / 2));
        p.frames(4);
        ASSERT_TRUE(drawn("Preset/Off")) << "the list is open";
    };
    p.frames(3);

    // "ot" typed, the list closed and opened again: both rows are back.
    ASSERT_NO_FATAL_FAILURE(open_list());
    press(XK_o);
    press(XK_t);
    ASSERT_FALSE(drawn("Preset/two.slangp")) << "the filter \"ot\" hides two";
    press(XK_Escape);
    EXPECT_FALSE(drawn("Preset/Off")) << "Escape closed the list";
    ASSERT_NO_FATAL_FAILURE(open_list());
    EXPECT_TRUE(drawn("Preset/two.slangp") && drawn("Preset/other.slangp")) << "the filter opened empty";
    p.shot("preset_list_reopened");

    // "ot", Down past "Off" to "other", Return: picked, the list closed.
    press(XK_o);
    press(XK_t);
    press(XK_Down);
    press(XK_Down);
    p.shot("preset_list_highlight");
    press(XK_Return);
    p.frames(2);
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "other.slangp") << "Return picks the highlighted row";
    EXPECT_FALSE(drawn("Preset/Off")) << "and closes the list";

    // "tw", Down twice, Space: "two" picked, with no blank typed in the
    // filter on the way ("tw " would still match; the row's pick shows it).
    ASSERT_NO_FATAL_FAILURE(open_list());
    EXPECT_TRUE(drawn("Preset/two.slangp")) << "the filter opened empty after a pick";
    press(XK_t);
    press(XK_w);
    press(XK_Down);
    press(XK_Down);
    press(XK_space);
    p.frames(2);
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "two.slangp") << "Space picks the highlighted row";
    EXPECT_FALSE(drawn("Preset/Off"));
    p.shot("preset_list_space_picked");
    gb_slang_panel().panel.slang_note_control = nullptr;
}

TEST(ShaderParamsWindow, the_preset_list_opens_empty_and_return_or_space_picks_the_highlighted_row) {
    if (!kestrun_test::in_xvfb_child()) {
        kestrun_test::run_current_test_under_xvfb({}, kestrun_test::executable_dir() + "lrs_variants/full/video_lrs_bridge");
        return;
    }
    in_panel_window(run_preset_list_keys, true);
}

// The decisions behind it, without a window.
bool latin1_only(unsigned codepoint) { return codepoint >= 0x20 && codepoint <= 0xFF; }

TEST(ShaderParamsRules, labels_get_stand_ins_and_tooltips_name_range_and_default) {
    using slang_menu::readable_text;
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"\xE2\x80\xA2 Scanlines \xE2\x86\x92 strength", "* Scanlines -> strength"},
        {"Mask \xE2\x86\x90 \xE2\x86\x91 \xE2\x86\x93 \xE2\x86\x94", "Mask <- ^ v <->"},
        {"Gamma \xE2\x80\x94 out\xE2\x80\xA6", "Gamma - out..."},
        {"\xE2\x80\x9CSoft\xE2\x80\x9D \xE2\x89\xA4 1", "\"Soft\" <= 1"},
        {"Caf\xC3\xA9 \xC3\x97 2", "Caf\xC3\xA9 \xC3\x97 2"},                 // the font has Latin-1
        {"Star \xF0\x9F\x8C\x9F  glow", "Star glow"},                           // no stand-in: left out
        {"bad \xFF\xC3 bytes\t\x01", "bad bytes"},
        {"plain 0.55", "plain 0.55"},
    };
    for (const auto& c : cases) EXPECT_EQ(readable_text(c.text, latin1_only), c.shown) << c.text;
    EXPECT_EQ(slang_menu::param_tooltip("Gamma", "GAMMA", 1.0f, 4.0f, 0.5f, 2.0f),
              "Gamma\nGAMMA: 1 to 4 in steps of 0.5, default 2");
    EXPECT_EQ(slang_menu::param_tooltip("", "X", 0.0f, 1.0f, 0.0f, 0.25f), "X\nX: 0 to 1, default 0.25");
    EXPECT_TRUE(slang_menu::param_label_beside(100, 400, 510, 4));
    EXPECT_FALSE(slang_menu::param_label_beside(107, 400, 510, 4));
    // The built-in font is never drawn shrunk, from the 1x window up.
    for (int scale = 1; scale <= 8; ++scale)
        EXPECT_GE(imgui_font_scale(160.0f * scale, 144.0f * scale), 1.0f) << scale << "x";
    EXPECT_FLOAT_EQ(imgui_font_scale(1920, 1080), 1.25f);
}

}  // namespace
