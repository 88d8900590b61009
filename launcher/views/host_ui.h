// Small drawing helpers the host cards share: coloured and wrapped text,
// vertical gaps, buttons that can be disabled and carry a tooltip. Each
// records what it drew under its text for the UI harness ("disabled:" and
// "tip:" markers for disabled buttons and shown tooltips).
#pragma once

#include <imgui.h>

#include <algorithm>
#include <string>

#include "frontend/ui_theme.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_widgets.h"

namespace hostui {

static inline ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
static inline ImU32 u32(const LauncherColor& c) { return ImGui::GetColorU32(col(c)); }

// A vertical gap of h pixels on top of nothing (the item spacing included).
static inline void gap(float h) { ImGui::Dummy(ImVec2(0, std::max(0.0f, h - ImGui::GetStyle().ItemSpacing.y))); }

static inline void record_tip(const char* text) {
    if (!launcher_ui_record_enabled()) return;
    launcher_ui_record_item((std::string("tip:") + text).c_str());
}

static inline void text(const char* s) {
    ImGui::TextUnformatted(s);
    launcher_ui_record_item(s);
}
static inline void text(const std::string& s) { text(s.c_str()); }
static inline void text_col(const LauncherColor& c, const char* s) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    text(s);
    ImGui::PopStyleColor();
}
static inline void text_col(const LauncherColor& c, const std::string& s) { text_col(c, s.c_str()); }
// Wrapped at the window's edge, or at `wrap` pixels from the start when given.
static inline void wrapped(const LauncherColor& c, const char* s, float wrap = 0) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::PushTextWrapPos(wrap > 0 ? ImGui::GetCursorPosX() + wrap : 0.0f);
    ImGui::TextUnformatted(s);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    launcher_ui_record_item(s);
}
static inline void wrapped(const LauncherColor& c, const std::string& s, float wrap = 0) {
    wrapped(c, s.c_str(), wrap);
}

// A tooltip while the last item is hovered, also when it is disabled.
static inline void tip(const char* s) {
    if (s && s[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        ImGui::SetTooltip("%s", s);
        record_tip(s);
    }
}

// A translated button; disabled ones never report a press. `tip_on` shows
// while enabled, `tip_off` while disabled.
static inline bool button(const char* label, const ImVec2& size, bool enabled = true, const char* tip_on = nullptr,
                   const char* tip_off = nullptr) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = lk_button(label, size);
    if (!enabled) {
        ImGui::EndDisabled();
        launcher_ui_record_item((std::string("disabled:") + label).c_str());
    }
    tip(enabled ? tip_on : tip_off);
    return pressed && enabled;
}

// Right-aligned start for a control `w` wide.
static inline void align_right(float w) {
    const float avail = ImGui::GetContentRegionAvail().x;
    if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - w);
}

// Centred text in W pixels: a narrower text moves right, a wider one starts
// at the left edge.
static inline void centred(const LauncherColor& c, const std::string& s, float W) {
    const float tw = ImGui::CalcTextSize(s.c_str()).x;
    if (tw < W) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (W - tw) / 2);
    text_col(c, s);
}

// Centres a popup on the main viewport when it first shows (or always).
static inline void centre_next(bool always = false) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2),
                            always ? ImGuiCond_Always : ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

}  // namespace hostui
