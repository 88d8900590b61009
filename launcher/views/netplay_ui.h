// Small drawing helpers the netplay views share. Texts from other machines
// (names, chat, lobby and server texts) only ever go through the helpers
// taking a plain text (TextUnformatted), never a format.
#pragma once

#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstring>

#include "frontend/ui_theme.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_widgets.h"

namespace npui {

// Copies with cutting: texts from other machines may be longer than asked.
static inline void copy(char* dst, size_t size, const char* src) {
    const size_t n = src ? strnlen(src, size - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}
template <size_t N>
static inline void copy(char (&dst)[N], const char* src) {
    copy(dst, N, src);
}

static inline ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
static inline ImU32 col32(const LauncherColor& c, float alpha_scale = 1.0f) {
    return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

// The UI harness finds drawn texts by the text itself.
static inline void record(const char* text) {
    if (launcher_ui_record_enabled()) launcher_ui_record_item(text);
}

// One line of our own text (looked up) in a colour.
static inline void label(const char* text, const LauncherColor& c) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::TextUnformatted(launcher_i18n_text(text));
    ImGui::PopStyleColor();
    record(text);
}
// Text as given (already formatted, or from another machine).
static inline void plain(const char* text, const LauncherColor& c) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
    record(text);
}
static inline void wrapped(const char* text, const LauncherColor& c, float wrap_width) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    record(text);
}
// Wrapped to the window's right edge.
static inline void wrapped(const char* text, const LauncherColor& c) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    record(text);
}
// A text from another machine with its emoji as glyphs, cut to `cap` bytes.
static inline void remote(const char* text, const LauncherColor& c, size_t cap = 96) {
    char shown[1024];
    char cut[1024];
    if (cap > sizeof cut) cap = sizeof cut;
    copy(cut, cap, text);
    emoji_display(cut, shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    record(cut);
}

static inline void tooltip(const char* text, float wrap = 0.0f) {
    ImGui::BeginTooltip();
    if (wrap > 0) ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    if (wrap > 0) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}
static inline bool hovered_any() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

// Opens the popup `title` when it is not open, centred on the screen as it
// appears; true when it was opened now.
static inline bool open_centred(const char* title) {
    if (ImGui::IsPopupOpen(title)) return false;
    ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    return true;
}

// A modal popup that opens again every frame while `open` is set, centred
// when it appears. Returns whether it is drawn (call EndPopup then).
static inline bool begin_modal(const char* title, bool open, float width) {
    if (!open) return false;
    if (open_centred(title) && width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0), ImGuiCond_Appearing);
    return ImGui::BeginPopupModal(title, nullptr,
                                  ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings);
}
// The same, held at `width` (when above zero) on every frame however wide
// its contents, and with its window settings kept.
static inline bool begin_modal_fixed(const char* title, bool open, float width) {
    if (!open) return false;
    open_centred(title);
    if (width > 0) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

}  // namespace npui
