// One frame of the shader-preset panel drawn for real under Xvfb, through
// the SDL2 and OpenGL3 backends, with the stand-in librashader loaded and
// the builder open; saved as a PNG, and the "Apply" button must be drawn.
#include <GLES2/gl2.h>
#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "host/host_paths.h"
#include "frontend/prefs.h"
#include "tests/support/xvfb_child.h"
#include "tests/support/xvfb_rerun.h"
#include "video/librashader/lrs_bridge.h"
#include "tests/support/executable_dir.h"
#include "video/slang/slang_builder.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_panel.h"
#include "video/slang/slang_select.h"
#include "tests/video_gl/gl_test_context.h"
#include "video/slang/slang_delete.h"
#include "video/slang/slang_panel_state.h"

namespace fs = std::filesystem;

namespace {

// Outside the Xvfb child the test only starts itself again there and returns, so everything after
// the first block runs in the child.
TEST(SlangPanelWindow, the_panel_and_builder_draw_in_a_real_window) {
    if (!kestrun_test::in_xvfb_child()) {
        // KESTRUN_KEEP_SHOT=<path> keeps the PNG for a look by eye.
        std::vector<std::string> env;
        // Handed on as a NAME=value entry; the child reads the same variable back once the PNG is
        // written.
        if (const char* keep = std::getenv("KESTRUN_KEEP_SHOT")) env.push_back(std::string("KESTRUN_KEEP_SHOT=") + keep);
        kestrun_test::run_current_test_under_xvfb(env, kestrun_test::executable_dir() + "lrs_variants/full/video_lrs_bridge");
        return;
    }
    const std::string state = std::getenv("KESTRUN_STATE_DIR");
    const std::string shaders = state + "/shaders";
    fs::create_directories(shaders);
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the bridge or the panel reads it.
    std::ofstream(shaders + "/pass.slang") << "#version 450\n#pragma parameter GAMMA \"Gamma\" 2.0 1.0 4.0 0.5\nvoid main() {}\n";
    // Both passes name the same shader, so one source file is enough for a two-pass preset; the
    // builder's pass count is checked against this 2 at the end.
    std::ofstream(shaders + "/two.slangp") << "shaders = 2\nshader0 = pass.slang\nshader1 = pass.slang\n";
    gb_slang_prefs().slang_dir_pref = shaders;

    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0);
    // SDL reads the GL attributes when it creates the window and context, so they must be set
    // before both calls.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_Window* window = SDL_CreateWindow("panel", 0, 0, 900, 800, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    SDL_GLContext context = SDL_GL_CreateContext(window);
    ASSERT_NE(context, nullptr);
    SDL_GL_MakeCurrent(window, context);
    ASSERT_TRUE(gb_lrs_init()) << gb_lrs_status();
    ASSERT_TRUE(gb_lrs_load((shaders + "/two.slangp").c_str(), false));
    // The load above went straight to the bridge, so the chosen and the running preset are set by
    // hand to agree with it.
    gb_slang_prefs().slang_preset_pref = "two.slangp";
    gb_slang_panel().select.slang_running_pref = "two.slangp";

    ImGui::CreateContext();
    // With a null name ImGui neither reads nor writes an ini file, so no saved layout from
    // elsewhere can alter the picture.
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(window, context));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 100"));
    std::vector<uint8_t> rgba(900 * 800 * 4);
    // Both flags are true only for f == 0. The picture is read after f == 2, so the section and
    // the builder must still be open without being asked again.
    for (int f = 0; f < 3; ++f) {
        gb_slang_panel().panel.slang_open_section = f == 0;
        gb_slang_panel().builder.slang_build_open = f == 0;
        // The backends go first: the SDL one fills in the display size and frame time that
        // ImGui::NewFrame uses.
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 800));
        ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoDecoration);
        draw_librashader_settings();
        ImGui::End();
        ImGui::Render();
        glViewport(0, 0, 900, 800);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    }
    // Rows are packed without padding, 900 * 4 = 3600 bytes each, as the index arithmetic below
    // assumes. The window is never swapped, so the back buffer still holds the last frame.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 900, 800, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint8_t> top_down(rgba.size());
    // GL returns the bottom row first, while PNG and ImGui count from the top: output row 0 comes
    // from source row 799. After the flip, ImGui coordinates index the pixels directly.
    for (int y = 0; y < 800; ++y) std::copy_n(&rgba[(799 - y) * 900 * 4], 900 * 4, &top_down[y * 900 * 4]);
    const std::string png = state + "/panel.png";
    ASSERT_NE(stbi_write_png(png.c_str(), 900, 800, 4, top_down.data(), 900 * 4), 0);
    // Copied before the button checks, so the picture is kept even when they fail.
    if (const char* keep = std::getenv("KESTRUN_KEEP_SHOT")) fs::copy_file(png, keep, fs::copy_options::overwrite_existing);

    EXPECT_EQ(gb_slang_panel().builder.slang_build.passes.size(), 2u);
    // The button's corners as left, top, right, bottom, in window pixels with the origin at the
    // top left.
    const float* rect = gb_slang_panel().panel.slang_apply_rect;
    const int x0 = static_cast<int>(rect[0]), y0 = static_cast<int>(rect[1]);
    const int x1 = static_cast<int>(rect[2]), y1 = static_cast<int>(rect[3]);
    // These are fatal assertions because the pixel loop depends on them: a rectangle of real size,
    // and a bottom edge that keeps the rows inside the 800-row buffer.
    ASSERT_GT(x1 - x0, 10);
    ASSERT_GT(y1 - y0, 5);
    ASSERT_LT(y1, 800) << "the builder's Apply row lies below the window";
    auto at = [&](int x, int y) { return &top_down[(static_cast<size_t>(y) * 900 + x) * 4]; };
    // A pixel 5 short of the right and bottom edges serves as the plain background colour. Only
    // its three colour bytes are compared, not alpha.
    const uint8_t* background = at(895, 795);
    int differing = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) differing += std::memcmp(at(x, y), background, 3) != 0;
    // More than half the rectangle must differ from the background, which takes a filled button
    // face and not just a few stray pixels. A 100 by 20 button needs at least 1001 of its 2000
    // pixels.
    EXPECT_GT(differing, (x1 - x0) * (y1 - y0) / 2);

    // The backends keep their data in the ImGui context and so shut down before it is destroyed;
    // the GL context is still current for the calls that need it.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    gb_lrs_shutdown();
}

// The panel's texts of one headless frame, through ImGui's text log (every
// rendered label and text goes there), with the stand-in bound.
std::string panel_text(void) {
    // No platform backend runs here, so the display size and a positive frame time are supplied by
    // hand before NewFrame.
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(900, 2000);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 2000));
    ImGui::Begin("Settings", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::LogToBuffer();
    draw_librashader_settings();
    // Copied out before LogFinish, which empties the log buffer.
    const std::string text = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    ImGui::End();
    // Render closes the frame so that the next call can begin another; its draw data is not used.
    ImGui::Render();
    return text;
}

// One ImGui context and one set of preferences last through the whole test. Each step changes a
// little state and draws again, so later steps build on what earlier ones left.
TEST(SlangPanelWindow, the_panel_shows_the_controls_and_lines_of_each_state) {
    auto& build = gb_slang_panel().builder;
    if (!kestrun_test::in_xvfb_child()) {
        kestrun_test::run_current_test_under_xvfb({}, kestrun_test::executable_dir() + "lrs_variants/full/video_lrs_bridge");
        return;
    }
    ASSERT_TRUE(kestrun_test::open_gl_context());
    ASSERT_TRUE(gb_lrs_init()) << gb_lrs_status();
    const std::string state = std::getenv("KESTRUN_STATE_DIR");
    const std::string shaders = state + "/shaders";
    fs::create_directories(shaders);
    fs::create_directories(state + "/shader_presets");
    std::ofstream(shaders + "/pass.slang") << "#version 450\nvoid main() {}\n";
    std::ofstream(shaders + "/two.slangp") << "shaders = 2\nshader0 = pass.slang\nshader1 = pass.slang\n";
    // The shader path is relative to the preset's own folder, hence the step up out of
    // shader_presets.
    std::ofstream(state + "/shader_presets/Mine.slangp") << "shaders = 1\nshader0 = ../shaders/pass.slang\n";
    gb_slang_prefs().slang_dir_pref = shaders;
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    // Asking for the pixels builds the font atlas, which ImGui::NewFrame needs and a renderer
    // backend would otherwise do. The returned values are not used.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    gb_slang_panel().panel.slang_open_section = true;
    build.slang_build_open = true;

    // No preset: the count line, then only the folder's buttons.
    std::string text = panel_text();
    // The first frame's text is discarded, and the checks look at the second, once the panel has
    // been drawn open.
    text = panel_text();
    // Buttons are logged as "[ label ]".
    EXPECT_NE(text.find("[ Rescan Folder ]"), std::string::npos) << text;
    EXPECT_NE(text.find("[ Delete All My Presets ]"), std::string::npos);
    for (const char* absent : {"[ Edit Preset ]", "[ Reload ]", "[ Turn Off ]", "[ Delete Preset ]"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;

    // A saved preset selected: all four, Delete included.
    gb_slang_prefs().slang_preset_pref = "saved:Mine.slangp";
    text = panel_text();
    for (const char* present : {"[ Edit Preset ]", "[ Reload ]", "[ Turn Off ]", "[ Delete Preset ]", "[ Rescan Folder ]"})
        EXPECT_NE(text.find(present), std::string::npos) << present;
    // An id that names a file outside the folder offers no Delete.
    gb_slang_prefs().slang_preset_pref = "saved:../shaders/two.slangp";
    text = panel_text();
    EXPECT_EQ(text.find("[ Delete Preset ]"), std::string::npos);
    EXPECT_NE(text.find("[ Turn Off ]"), std::string::npos);

    // The amber compile line hides the red error line.
    gb_lrs_set_error("preset: could not read /x.slangp");
    // The error set above stays in place while this id is set, and clearing the id must bring its
    // line back. That shows the error was hidden, not lost.
    gb_slang_panel().select.slang_probing_pref = "two.slangp";
    text = panel_text();
    EXPECT_NE(text.find("Compiling two.slangp in the background ("), std::string::npos) << text;
    EXPECT_EQ(text.find("could not read /x.slangp"), std::string::npos);
    gb_slang_panel().select.slang_probing_pref.clear();
    text = panel_text();
    EXPECT_NE(text.find("preset: could not read /x.slangp"), std::string::npos);

    // After a restart with the builder file selected, the header names the
    // origin, changed; a name of an existing preset offers to overwrite it.
    gb_slang_prefs().slang_builder_origin = "saved:Mine.slangp";
    // This text is identical to Mine.slangp, so the "changed" expected below cannot come from
    // comparing the contents of the two files.
    std::ofstream(state + "/shader_presets/.builder.slangp") << "shaders = 1\nshader0 = ../shaders/pass.slang\n";
    gb_slang_prefs().slang_preset_pref = g_slang_builder_pref;
    // Puts the builder back to not having loaded anything, as in a fresh process, so the next
    // frame has to work from the files and preferences.
    build.slang_build_loaded = false;
    text = panel_text();
    EXPECT_NE(text.find("Editing: Saved: Mine, changed"), std::string::npos) << text;
    // Leading blanks, an upper-case extension and a trailing dot and space must all be ignored for
    // this to count as the existing Mine.
    std::snprintf(build.slang_build_name, sizeof(build.slang_build_name), "  Mine.SLANGP. ");
    text = panel_text();
    EXPECT_NE(text.find("[ Overwrite Preset ]"), std::string::npos) << text;
    // No preset has this name, so the button must change from overwriting to saving, and the two
    // must not appear together.
    std::snprintf(build.slang_build_name, sizeof(build.slang_build_name), "Fresh");
    text = panel_text();
    EXPECT_NE(text.find("[ Save Preset ]"), std::string::npos);
    EXPECT_EQ(text.find("[ Overwrite Preset ]"), std::string::npos);
    ImGui::DestroyContext();
}

}  // namespace
