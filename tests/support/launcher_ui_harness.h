// A headless harness for the launcher's views: an ImGui context whose font
// atlas is built in memory (no GL), frames stepped by the test, mouse moves
// and clicks injected between frames, and the label-to-rectangle record the
// shared widgets (and lk_button) fill, so a test clicks and hovers by label.
//
// Include as "tests/support/launcher_ui_harness.h".
//
//     LauncherUiHarness ui;
//     ui.frame([&] { launcher_frame_body(&model, theme); });
//     EXPECT_TRUE(ui.click("Settings", [&] { launcher_frame_body(&model, theme); }));
#pragma once

#include <imgui.h>

#include <functional>
#include <string>

#include "frontend/ui_theme.h"
#include "launcher/launcher_widgets.h"

class LauncherUiHarness {
public:
    explicit LauncherUiHarness(float width = 1100, float height = 880,
                               const LauncherTheme& theme = launcher_theme_palette(LAUNCHER_PALETTE_GBC))
        : theme_(theme) {
        ctx_ = ImGui::CreateContext();
        ImGui::SetCurrentContext(ctx_);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(width, height);
        io.DeltaTime = 1.0f / 60.0f;
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        // 1.86 wants a key map for keyboard navigation; key i is slot i.
        for (int i = 0; i < ImGuiKey_COUNT; ++i) io.KeyMap[i] = i;
        g_th = &theme_;
        apply_scale(theme_, 1.0f, nullptr, nullptr, nullptr, nullptr);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.Fonts->SetTexID((ImTextureID)(intptr_t)1);
        launcher_ui_record_enable(true);
    }
    ~LauncherUiHarness() {
        launcher_ui_record_enable(false);
        ImGui::DestroyContext(ctx_);
        g_th = nullptr;
    }
    LauncherUiHarness(const LauncherUiHarness&) = delete;
    LauncherUiHarness& operator=(const LauncherUiHarness&) = delete;

    // One frame: NewFrame, the body, Render.
    void frame(const std::function<void()>& body) {
        ImGui::SetCurrentContext(ctx_);
        g_th = &theme_;
        ImGui::NewFrame();
        body();
        ImGui::Render();
        ++frames_;
    }
    void frames(int n, const std::function<void()>& body) {
        for (int i = 0; i < n; ++i) frame(body);
    }

    void move(float x, float y) {
        ImGui::SetCurrentContext(ctx_);
        ImGui::GetIO().MousePos = ImVec2(x, y);
    }
    void press(bool down) {
        ImGui::SetCurrentContext(ctx_);
        ImGui::GetIO().MouseDown[0] = down;
    }

    // New windows skip their items for a frame and growing children take
    // last frame's height: draw a few frames before looking labels up.
    // Finds the label (drawing one frame first when it was never seen),
    // hovers its centre for a frame, presses for a frame and releases for a
    // frame, so the widget reports the click in that last frame. False when
    // the label was never drawn.
    bool click(const char* label, const std::function<void()>& body) {
        LauncherUiRect r;
        if (!launcher_ui_find(label, &r)) {
            frame(body);
            if (!launcher_ui_find(label, &r)) return false;
        }
        move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        frame(body);
        press(true);
        frame(body);
        press(false);
        frame(body);
        return true;
    }
    // Two clicks on the label inside the double-click time.
    bool double_click(const char* label, const std::function<void()>& body) {
        if (!click(label, body)) return false;
        press(true);
        frame(body);
        press(false);
        frame(body);
        return true;
    }
    bool hover(const char* label, const std::function<void()>& body) {
        LauncherUiRect r;
        if (!launcher_ui_find(label, &r)) return false;
        move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        frame(body);
        frame(body);
        return true;
    }
    bool rect(const char* label, LauncherUiRect* out) const { return launcher_ui_find(label, out); }
    int frame_count() const { return frames_; }
    const LauncherTheme& theme() const { return theme_; }

private:
    LauncherTheme theme_;
    ImGuiContext* ctx_ = nullptr;
    int frames_ = 0;
};
