// The ImGui host of the game window: one context with its settings file in
// the state folder, keyboard and pad navigation, the SDL2 and OpenGL3
// (GLSL ES "#version 100") backends, and the frame begin and end the
// presentation calls.
#include <GLES2/gl2.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <string>

#include "frontend/host_paths.h"
#include "frontend/platform_internal.h"

namespace {

bool s_active = false;
std::string s_ini_path;

// The backends leave GL_INVALID_ENUM behind on an ES context (they probe
// desktop-only state); clear it so later GL error checks see only ours.
void clear_gl_errors(void) {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

}  // namespace

// Replaced by the settings window's themes.
__attribute__((weak)) void apply_imgui_theme(int theme) {
    if (theme == 1) ImGui::StyleColorsLight();
    else ImGui::StyleColorsDark();
}

void imgui_start(void) {
    if (s_active || !g_window || !g_gl_context) return;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    char path[1024];
    s_ini_path = gb_host_state_path("imgui.ini", path, sizeof(path));
    io.IniFilename = s_ini_path.c_str();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    apply_imgui_theme(g_pref_ui_theme);
    ImGui_ImplSDL2_InitForOpenGL(g_window, g_gl_context);
    ImGui_ImplOpenGL3_Init("#version 100");
    clear_gl_errors();
    s_active = true;
}

void imgui_stop(void) {
    if (!s_active) return;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    clear_gl_errors();
    s_active = false;
}

bool imgui_active(void) { return s_active; }

void imgui_process_event(const SDL_Event* event) {
    if (s_active && event) ImGui_ImplSDL2_ProcessEvent(event);
}

void imgui_begin_frame(void) {
    if (!s_active) return;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    float smaller = std::min(size.x, size.y);
    ImGui::GetIO().FontGlobalScale = smaller > 0.0f ? std::clamp(smaller / 720.0f, 0.95f, 1.25f) : 1.0f;
}

void imgui_end_frame(void) {
    if (!s_active) return;
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    clear_gl_errors();
}
