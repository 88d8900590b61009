// The ImGui host of the game window: one context with its layout file
// (imgui.ini) in the state folder, keyboard and pad navigation, the SDL2 and OpenGL3
// (GLSL ES "#version 100") backends, and the frame begin and end the
// presentation calls.
#include <GLES2/gl2.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/ui_keys.h"

namespace {

bool s_active = false;
std::string s_ini_path;
// False when imgui.ini exists but was refused (a FIFO, a folder, too big):
// the layout is then neither read nor written for the run.
bool s_ini_writable = false;
bool s_ini_failure_told = false;

// The SDL2 backend of this ImGui version reads the pointer from SDL's global
// state and ignores motion events, so a motion or click queued by the debug
// server or a test would never reach a widget. The host keeps the position
// and the left button of the last mouse events: a new event wins for its
// frame, and its position stays until the real pointer moves.
struct EventMouse {
    bool known = false;
    bool fresh = false;
    bool left_held = false;
    ImVec2 pos;
    ImVec2 backend_at_event;
};
EventMouse s_mouse;

// This ImGui version reads a key's held state once a frame: a key let go in
// the frame it went down (a quick tap, or one slow frame) is held back by
// the rule of ui_keys.h, counted in the toolkit's frames.
UiKeyTaps s_taps;
uint64_t s_frames = 0;    // toolkit frames begun
UiKeyMods s_key_mods;     // the modifiers as the key events went

UiKeyClock toolkit_clock(void) { return UiKeyClock{s_frames, true}; }

// The backends leave GL_INVALID_ENUM behind on an ES context (they probe
// desktop-only state); clear it so later GL error checks see only ours.
void clear_gl_errors(void) {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// ImGui would open imgui.ini itself with a plain blocking fopen (a FIFO
// there freezes the first frame and the shutdown) and read it whole with no
// cap; the host reads and writes the layout through its own file helpers
// and hands ImGui only the text.
void load_layout(void) {
    std::string text, why;
    s_ini_writable = true;
    if (host_read_file(s_ini_path.c_str(), kHostTextFileMax, text, &why)) {
        ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
        return;
    }
    if (why == "not found") return;
    s_ini_writable = false;
    std::fprintf(stderr, "[SDL] Not using the window layout %s: %s; it is left as it is\n", s_ini_path.c_str(),
                 why.c_str());
}

void save_layout(void) {
    ImGuiIO& io = ImGui::GetIO();
    io.WantSaveIniSettings = false;
    if (!s_ini_writable || s_ini_path.empty()) return;
    size_t size = 0;
    const char* text = ImGui::SaveIniSettingsToMemory(&size);
    std::string why;
    if (!host_write_file(s_ini_path.c_str(), text, size, &why) && !s_ini_failure_told) {
        std::fprintf(stderr, "[SDL] Could not save the window layout %s: %s\n", s_ini_path.c_str(), why.c_str());
        s_ini_failure_told = true;
    }
}

}  // namespace


void imgui_start(const GBWindowState& window, int ui_theme) {
    if (s_active || !window.window || !window.gl_context) return;
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    char path[1024];
    s_ini_path = gb_host_state_path("imgui.ini", path, sizeof(path));
    io.IniFilename = nullptr;
    load_layout();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    apply_imgui_theme(ui_theme);
    ImGui_ImplSDL2_InitForOpenGL(window.window, window.gl_context);
    ImGui_ImplOpenGL3_Init("#version 100");
    clear_gl_errors();
    s_active = true;
}

void imgui_stop(void) {
    if (!s_active) return;
    // What ImGui's own shutdown would have written.
    save_layout();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    clear_gl_errors();
    s_active = false;
    s_mouse = EventMouse{};
    ui_key_taps_clear(s_taps);
    s_key_mods = UiKeyMods{};
}

bool imgui_active(void) { return s_active; }

namespace {

// An event the toolkit takes now.
void hand_over(const SDL_Event& event) {
    ImGui_ImplSDL2_ProcessEvent(&event);
    ui_keys_took_event(event, ImGui::GetIO());
    if (event.type == SDL_MOUSEMOTION) {
        s_mouse.pos = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        s_mouse.known = s_mouse.fresh = true;
    } else if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) &&
               event.button.button == SDL_BUTTON_LEFT) {
        s_mouse.pos = ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        s_mouse.known = s_mouse.fresh = true;
        s_mouse.left_held = event.type == SDL_MOUSEBUTTONDOWN;
    }
}

}  // namespace

void imgui_process_event(const SDL_Event* event) {
    if (!s_active || !event) return;
    ui_keys_arrived(s_key_mods, *event);
    if (ui_key_taps_offer(s_taps, *event, toolkit_clock())) hand_over(*event);
}

void imgui_begin_frame(void) {
    if (!s_active) return;
    ImGuiIO& io = ImGui::GetIO();
    for (const SDL_Event& e : ui_key_taps_due(s_taps, toolkit_clock())) hand_over(e);
    ++s_frames;
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL2_NewFrame();
    ui_keys_begin_frame(s_key_mods, io);
    if (s_mouse.fresh) {
        s_mouse.backend_at_event = io.MousePos;
        s_mouse.fresh = false;
    } else if (s_mouse.known && (io.MousePos.x != s_mouse.backend_at_event.x ||
                                 io.MousePos.y != s_mouse.backend_at_event.y)) {
        s_mouse.known = false;
    }
    if (s_mouse.known) io.MousePos = s_mouse.pos;
    io.MouseDown[0] = io.MouseDown[0] || s_mouse.left_held;
    ImGui::NewFrame();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGui::GetIO().FontGlobalScale = imgui_font_scale(size.x, size.y);
}

float imgui_font_scale(float width, float height) {
    const float smaller = std::min(width, height);
    // Never below 1: the built-in font is drawn one texel to a pixel, and
    // shrunk a little its one-pixel strokes (the decimal point, the dots of
    // "i" and ":") fall between pixels and vanish.
    return smaller > 0.0f ? std::clamp(smaller / 720.0f, 1.0f, 1.25f) : 1.0f;
}

void imgui_end_frame(void) {
    if (!s_active) return;
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    clear_gl_errors();
    if (ImGui::GetIO().WantSaveIniSettings) save_layout();
}
