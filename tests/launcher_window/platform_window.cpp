// The launcher window for real under a virtual X server: it opens at the
// requested size with a GL ES context, Dear ImGui's SDL2 and OpenGL 3
// back-ends draw a frame with "#version 100", the PNG capture reads it back,
// pictures upload as textures, and closing shuts SDL down unless preserved.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb/stb_image.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_platform.h"
#include "tga.h"
#include "xvfb_self.h"

namespace {

void draw_one_imgui_frame(LauncherPlatform* p) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ASSERT_TRUE(ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context));
    ASSERT_TRUE(ImGui_ImplOpenGL3_Init("#version 100"));
    // The back-end's set-up probes GL state Mesa's ES context refuses; only
    // our own calls below are checked.
    while (glGetError() != GL_NO_ERROR) {
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(20, 20));
    ImGui::SetNextWindowSize(ImVec2(400, 200));
    ImGui::Begin("Launcher smoke");
    ImGui::TextUnformatted("Hello from the launcher");
    ImGui::Button("PLAY", ImVec2(200, 60));
    ImGui::End();
    ImGui::Render();
    glViewport(0, 0, p->drawable_width, p->drawable_height);
    glClearColor(0.055f, 0.039f, 0.063f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // The back-end's draw asks for desktop-only state too.
    while (glGetError() != GL_NO_ERROR) {
    }
}

void shut_imgui() {
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
}

void window_checks() {
    const std::string dir = lkwin::temp_dir();
    LauncherPlatform p;
    ASSERT_EQ(launcher_platform_open(&p, "Lumenkit", 1100, 880), 1);
    ASSERT_NE(p.window, nullptr);
    ASSERT_NE(p.gl_context, nullptr);
    int w = 0, h = 0;
    SDL_GetWindowSize(p.window, &w, &h);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    EXPECT_EQ(p.drawable_width, 1100);
    EXPECT_FLOAT_EQ(p.ui_scale, 1.0f);
    EXPECT_FLOAT_EQ(p.mouse_ratio, 1.0f);
    EXPECT_STREQ(SDL_GetWindowTitle(p.window), "Lumenkit");

    draw_one_imgui_frame(&p);
    const std::string shot = dir + "/frame.png";
    ASSERT_EQ(launcher_capture_png(shot.c_str(), p.drawable_width, p.drawable_height), 1);
    launcher_platform_present(&p);
    int sw = 0, sh = 0, n = 0;
    unsigned char* px = stbi_load(shot.c_str(), &sw, &sh, &n, 3);
    ASSERT_NE(px, nullptr);
    EXPECT_EQ(sw, 1100);
    EXPECT_EQ(sh, 880);
    size_t not_clear = 0;
    for (int i = 0; i < sw * sh; ++i) {
        const unsigned char* q = px + i * 3;
        if (q[0] != 14 || q[1] != 10 || q[2] != 16) ++not_clear;
    }
    // The corner is the clear colour (top row first), the window is not.
    EXPECT_EQ(px[0], 14);
    EXPECT_GT(not_clear, 10000u);
    stbi_image_free(px);
    EXPECT_EQ(launcher_capture_png(shot.c_str(), 0, 10), 0);

    // Pictures: a keyed and a plain texture.
    const std::string tga = dir + "/pad.tga";
    ASSERT_TRUE(lkwin::write_tga(tga, 2, 2, 24, {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu}));
    LauncherTexture t = launcher_texture_load_colorkey(tga.c_str(), 24);
    EXPECT_NE(t.id, 0u);
    EXPECT_EQ(t.width, 2);
    EXPECT_EQ(t.height, 2);
    launcher_texture_free(&t);
    EXPECT_EQ(t.id, 0u);
    LauncherTexture missing = launcher_texture_load((dir + "/missing.png").c_str());
    EXPECT_EQ(missing.id, 0u);
    launcher_platform_set_icon(&p, tga.c_str());
    launcher_platform_set_icon(&p, nullptr);

    // The driver's size command resizes and refreshes the metrics.
    launcher_debug_init_from("size:900x700;size:0x500");
    int exit_code = 0;
    LauncherDebugOps ops = {};
    ops.exit_code = [](void* m) { return *(int*)m; };
    ops.set_exit_code = [](void* m, int c) { *(int*)m = c; };
    launcher_debug_step_ops(&p, &ops, &exit_code);
    EXPECT_EQ(p.ui_width, 900);
    EXPECT_EQ(p.drawable_height, 700);
    launcher_debug_step_ops(&p, &ops, &exit_code);
    EXPECT_EQ(p.ui_width, 900);  // a zero side is ignored

    shut_imgui();
    launcher_platform_close(&p);
    EXPECT_EQ(p.window, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);

    // Preserved: SDL stays up for the game's own start.
    launcher_platform_set_quit_sdl(0);
    ASSERT_EQ(launcher_platform_open(&p, nullptr, 1100, 880), 1);
    EXPECT_STREQ(SDL_GetWindowTitle(p.window), "Launcher");
    launcher_platform_close(&p);
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    launcher_platform_set_quit_sdl(1);
    SDL_Quit();

    std::remove(shot.c_str());
    std::remove(tga.c_str());
    ::rmdir(dir.c_str());
}

void forced_checks() {
    // LNG_FORCE_SCALE=2 doubles the request and the scale; the forced
    // usable area fits the window into it.
    LauncherPlatform p;
    ASSERT_EQ(launcher_platform_open(&p, "Lumenkit", 1100, 880), 1);
    int w = 0, h = 0;
    SDL_GetWindowSize(p.window, &w, &h);
    EXPECT_FLOAT_EQ(p.ui_scale, 2.0f);
    EXPECT_FLOAT_EQ(p.mouse_ratio, 2.0f);
    EXPECT_EQ(p.ui_width * 2, w);
    // The 2200 x 1760 target does not fit 1920 x 1200 less the margin: clamped.
    EXPECT_LE(w, 1920 - 64);
    EXPECT_LE(h, 1200 - 64);
    launcher_platform_close(&p);
}

TEST(LauncherPlatformWindow, opens_draws_an_imgui_frame_captures_and_closes) {
    if (lkwin::in_child()) {
        window_checks();
        return;
    }
    lkwin::run_under_xvfb("LauncherPlatformWindow.opens_draws_an_imgui_frame_captures_and_closes");
}

TEST(LauncherPlatformWindow, forced_scale_doubles_the_request_within_the_screen) {
    if (lkwin::in_child()) {
        forced_checks();
        return;
    }
    lkwin::run_under_xvfb("LauncherPlatformWindow.forced_scale_doubles_the_request_within_the_screen",
                          {"LNG_FORCE_SCALE=2"});
}

}  // namespace
