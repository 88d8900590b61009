// The settings window's scrolled sections, for window tests that reach a
// control as a player does: by turning the wheel over the list until the
// control lies wholly in view. Include after demo_window.h.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "frontend/settings_window.h"
#include "tests/support/demo_window.h"

namespace kestrun_test {

// The settings window's scrolling child, where the sections are drawn.
inline ImGuiWindow* settings_sections_child(void) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, "/SettingsScroll") && w->Active) return w;
    return nullptr;
}

// The wheel turned `notches` at a time over the sections until `label` lies
// wholly in view, at most `turns` times; with `press`, then a click in its
// middle (the pointer moved there first, so the toolkit sees it hover).
inline bool settings_into_view(DemoWindow& g, const char* label, bool press, int notches = 2, int turns = 120) {
    for (int turn = 0; turn < turns && g.running; ++turn) {
        g.frames(2);
        ImGuiWindow* child = settings_sections_child();
        float r[4];
        if (child && settings_control_rect(label, r) && r[1] >= child->Pos.y && r[3] <= child->Pos.y + child->Size.y) {
            if (press) {
                const int cx = static_cast<int>((r[0] + r[2]) / 2), cy = static_cast<int>((r[1] + r[3]) / 2);
                g.point(cx, cy);
                g.click(cx, cy, 3);
            }
            return true;
        }
        if (child) g.point(static_cast<int>(child->Pos.x + child->Size.x / 2), static_cast<int>(child->Pos.y + child->Size.y / 2));
        g.wheel(-notches);
        g.frame();
    }
    return false;
}

}  // namespace kestrun_test
