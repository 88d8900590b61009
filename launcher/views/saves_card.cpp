// The SAVES card: memory-card slots side by side on profiles that use
// memory cards, else the save row alone (password and battery save). The
// save row also sits under the game card when the host gives a save file
// or a password.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_files.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_view_state.h"
#include "launcher/views/cards.h"
#include "launcher/views/host_cards.h"
#include "launcher/views/host_ui.h"

using namespace hostui;


namespace {
// Sizes and draws the saves panel straight from the model on each frame, and sends clicks back
// through launcher_model_ calls instead of changing the settings here. panel_save_draw picks
// either the single save row or a grid of card slots from the profile's save mode. For the grid it
// fixes the column count and the fill flag first, because draw_memcard_slot reads that flag from
// the view when it sizes its picture. What outlives a frame is the password edit buffer and its
// editing flag, kept in the saves card's state. The sizing rules are plain functions without
// drawing calls.
const char* const kSramPatterns[] = {"*.srm", "*.sav"};
const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
const char kEllipsis[] = "\xE2\x80\xA6";
}  // namespace

// A null model, a null profile or a count other than 1 or 2 falls back to two slots, so callers
// get 1 or 2 and nothing else.
int save_slot_count(const LauncherModel* m) {
    const int n = m && m->profile ? m->profile->save_slots : 0;
    return n == 1 || n == 2 ? n : 2;
}

// Fits columns of 300 pixels, and if fewer than two fit, narrows the column to the available
// width. The gap is added to both sides of the division because n columns have n - 1 gaps: 620
// pixels with a gap of 12 give 632 / 312, so two columns, while 250 pixels give one column 250
// wide. The result is at least 1 and at most the slot count; width may be null.
int save_columns(float avail, int slots, float gap, float* width) {
    auto columns = [&](float w) { return std::clamp((int)std::trunc((avail + gap) / (w + gap)), 1, std::max(1, slots)); };
    float w = 300;
    int cols = columns(w);
    if (cols < 2) {
        w = std::min(avail, 300.0f);
        cols = columns(w);
    }
    if (width) *width = w;
    return cols;
}

// Filling the height needs more than 180 pixels; at exactly 180 the slots go back to their natural
// height.
bool save_fill_keeps(bool fill, float available_height) { return fill && available_height > 180; }

// Without fill the picture has a fixed size. With fill its height follows half the slot's width,
// less if the height minus 110 for the rows below is smaller, and stays between 92 and 200. For a
// slot of 300 by 400 the height is min(166.2, 290) = 166.2 and the width about 150, half the slot.
MemcardPictureSize memcard_picture_size(bool fill, float aw, float ah) {
    if (!fill) return {97.4634f, 108};
    float h = std::min(aw * 0.5f * 1.1081081f, ah - 110);
    if (h < 92) return {83.02439f, 92};
    h = std::min(h, 200.0f);
    return {0.902439f * h, h};
}

// Counts bits 0 to 14, one for each block of the card; higher bits are ignored. The mask 0b1011
// gives 3.
int memcard_used_count(int blocks) {
    int n = 0;
    for (int k = 0; k < 15; ++k) n += (blocks >> k) & 1;
    return n;
}

// Fifteen cells with 14 gaps of 4 pixels take 56 pixels of gaps, so a width of 300 gives cells of
// about 16.3; from 326 upwards they stay at 18.
float memcard_cell_size(float aw) { return std::min(18.0f, (aw - 56) / 15); }

// Returns a pointer into the argument, so it lives no longer than the path does. Both separators
// count, and a path that ends in one gives an empty name.
const char* lk_path_leaf(const char* path) {
    if (!path) return "";
    const char* leaf = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') leaf = p + 1;
    return leaf;
}

// Tries shorter and shorter prefixes with an ellipsis until one measures within W. A width of zero
// or less skips the measuring and returns the name as it is, and when no prefix fits the ellipsis
// alone comes back, even if that is too wide.
std::string save_name_cut(const char* name, float W, const std::function<float(const std::string&)>& measure) {
    std::string s = name ? name : "";
    if (s.size() > 127) s.resize(127);
    if (W <= 0 || measure(s) <= W) return s;
    for (size_t n = s.size(); n >= 1; --n) {
        // Never cut inside a UTF-8 character.
        if (n < s.size() && ((unsigned char)s[n] & 0xC0) == 0x80) continue;
        std::string attempt = s.substr(0, n) + kEllipsis;
        // The 127-byte limit includes the three bytes of the ellipsis, so at most 124 bytes of the
        // name remain in a cut result.
        if (attempt.size() > 127) continue;
        if (measure(attempt) <= W) return attempt;
    }
    return kEllipsis;
}

namespace {

using M = LauncherModel;
using T = LauncherTheme;

float measure_text(const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; }

// The battery save's size, or -1 for "no save yet".
long save_size(const M* m) {
    // An unset path, a file that can't be opened and a failed seek all end as -1. An empty file
    // gives 0 and so still counts as a save.
    if (!m->host.save_path || !m->host.save_path[0]) return -1;
    // The host's reader: a FIFO or a device in the save's place is no save.
    FILE* f = host_open_read(m->host.save_path, ~size_t(0));
    if (!f) return -1;
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    fclose(f);
    return size;
}

// Editing works on a copy in the card's state: the model changes on Save, and Cancel just leaves
// edit mode. The label is the host's row label, then its password label, then a plain word.
void password_row(LauncherSavesCardState& card, M* m, const T& t) {
    const char* label = m->host.password_row_label && m->host.password_row_label[0] ? m->host.password_row_label
                        : m->host.password_label && m->host.password_label[0]       ? m->host.password_label
                                                                                    : "Password";
    ImGui::AlignTextToFramePadding();
    text_col(t.text_secondary, label);
    ImGui::SameLine(0, t.window_padding);
    if (card.password_editing) {
        // Leaves room for the two 84-pixel buttons and the gaps before them, but keeps the field
        // at least 80 wide in a narrow panel.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * t.gap));
        ImGui::InputText("##pwedit", card.password_buf, sizeof card.password_buf);
        launcher_ui_record_item("##pwedit");
        ImGui::SameLine(0, t.gap);
        if (button("Save", ImVec2(84, 30))) {
            launcher_model_password_commit(m, card.password_buf);
            card.password_editing = false;
        }
        ImGui::SameLine(0, t.gap);
        if (button("Cancel", ImVec2(84, 30))) card.password_editing = false;
    } else {
        ImGui::AlignTextToFramePadding();
        if (m->password_text[0]) text_col(t.text, m->password_text);
        else text_col(t.text_secondary, "(Not set)");
        ImGui::SameLine();
        align_right(84);
        if (button("Edit", ImVec2(84, 30))) {
            // Starts from the current password each time, which also drops whatever a cancelled
            // edit left in the buffer.
            snprintf(card.password_buf, sizeof card.password_buf, "%s", m->password_text);
            card.password_editing = true;
        }
    }
}

void save_line(M* m, const T& t) {
    const long size = save_size(m);
    ImGui::AlignTextToFramePadding();
    text_col(t.text_secondary, launcher_i18n_text("Save"));
    ImGui::SameLine(76);
    if (size < 0) {
        text_col(t.text_secondary, "no save yet");
    } else {
        // The name gets what remains after both 84-pixel buttons, the gap between them and the
        // label gap.
        const float W = ImGui::GetContentRegionAvail().x - 168 - t.gap - t.label_gap;
        text_col(t.text, save_name_cut(lk_path_leaf(m->host.save_path), W, measure_text));
    }
    ImGui::SameLine();
    align_right(84 + t.gap + 84);
    if (button("Import", ImVec2(84, 30))) {
        char path[512] = {0};
        if (launcher_pick_file("Import SRAM save", kSramPatterns, 2, "Battery save (.srm .sav)", path, sizeof path))
            launcher_model_import_sram(m, path);
    }
    ImGui::SameLine(0, t.gap);
    if (button("Clear", ImVec2(84, 30), size >= 0)) launcher_model_clear_sram(m);
}

}  // namespace

// The save line below a password row depends on has_save; without a password path it is drawn
// regardless.
void draw_save_row(LauncherSavesCardState& card, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    if (m->host.password_text_path || m->host.password_record_path) {
        password_row(card, m, t);
        if (!m->has_save) return;
        gap(4);
    }
    save_line(m, t);
}

void draw_memcard_slot(const LauncherViewState& view, LauncherModel* m, const LauncherTheme& t, int slot) {
    if (!m || slot < 0 || slot > 1) return;
    // Both slots use the same button labels, so the slot number has to be part of their ImGui IDs.
    ImGui::PushID(slot);
    const bool inserted = m->settings.memcard_inserted[slot] != 0;
    // Keeps the 15 bits that have a cell in the strip, so the count and the filled cells agree.
    const int blocks = launcher_model_memcard_blocks_used(m, slot) & 0x7FFF;
    const int used = memcard_used_count(blocks);
    const ImVec2 start = ImGui::GetCursorPos();
    // The cursor is set in window coordinates but the draw list wants screen coordinates, so the
    // start is kept in both.
    const ImVec2 start_screen = ImGui::GetCursorScreenPos();
    const float A = ImGui::GetContentRegionAvail().x;

    const MemcardPictureSize ps = memcard_picture_size(view.layout.save_fill_h, A, ImGui::GetContentRegionAvail().y);
    float P = ps.w;
    if (view.pictures.memcard.id && view.pictures.memcard.width > 0 && view.pictures.memcard.height > 0) {
        // Keeps the height and takes the width from the texture's own proportions: 200 by 250 at a
        // height of 108 is drawn 86.4 wide.
        P = ps.h * view.pictures.memcard.width / view.pictures.memcard.height;
        ImGui::Image((ImTextureID)(intptr_t)view.pictures.memcard.id, ImVec2(P, ps.h));
    } else {
        ImGui::Dummy(ImVec2(ps.w, ps.h));
    }

    const float x1 = start.x + P + 14;
    ImGui::SetCursorPos(ImVec2(x1, start.y));
    bool on = inserted;
    if (ImGui::Checkbox(launcher_i18n_text("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
    launcher_ui_record_item("Enabled");
    const float fh = ImGui::GetFrameHeight();
    std::string title = lk_path_leaf(m->settings.memcard_path[slot]);
    if (title.size() > 39) title.resize(39);
    if (title.empty()) {
        char buf[64];
        snprintf(buf, sizeof buf, "%s %d", launcher_i18n_text("Memory Card"), slot + 1);
        title = buf;
    }
    ImGui::SetCursorPos(ImVec2(x1, start.y + fh + 10));
    text_col(inserted ? t.accent : t.text_secondary, title);
    ImGui::SetCursorPos(ImVec2(x1, start.y + fh + 10 + ImGui::GetTextLineHeight() + 6));
    char count[24];
    snprintf(count, sizeof count, "%d / 15", used);
    text_col(t.text_secondary, count);

    // Strip and buttons fade for a removed card; they still work.
    ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (inserted ? 1.0f : 0.4f));
    ImGui::SetCursorPos(ImVec2(start.x, start.y + ps.h + 14));
    const float v = memcard_cell_size(A);
    const ImVec2 strip(start_screen.x, start_screen.y + ps.h + 14);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int k = 0; k < 15; ++k) {
        const ImVec2 a(strip.x + k * (v + 4), strip.y), b(a.x + v, a.y + v);
        const bool filled = (blocks >> k) & 1;
        dl->AddRectFilled(a, b, u32(filled ? t.accent : t.control), 3);
        dl->AddRect(a, b, u32(t.border), 3, 0, 1);
    }
    ImGui::SetCursorPos(ImVec2(start.x, start.y + ps.h + 14));
    // Draw list shapes take no space in the layout, so this reserves the strip's area for the
    // items that follow and gives the recorder an item.
    ImGui::Dummy(ImVec2(15 * v + 56, v));
    // Lists the filled cells counted from 1, so the mask 0b1011 is recorded as "cells:1,2,4". The
    // 6 below is the length of the prefix, which tells whether a comma is due.
    std::string cells = "cells:";
    for (int k = 0; k < 15; ++k)
        if ((blocks >> k) & 1) cells += (cells.size() > 6 ? "," : "") + std::to_string(k + 1);
    launcher_ui_record_item(cells.c_str());
    // When filling, pushes the 32-pixel buttons to the bottom of the slot, with at least 16 pixels
    // above them.
    gap(view.layout.save_fill_h ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16);
    const float bw = (ImGui::GetContentRegionAvail().x - t.gap) / 2;
    if (button("Browse", ImVec2(bw, 32))) {
        char path[512] = {0};
        if (launcher_pick_file("Select memory card image", kCardPatterns, 3, "PS1 memory card (.mcd .mcr .mc)", path,
                               sizeof path))
            launcher_model_set_memcard_path(m, slot, path);
    }
    ImGui::SameLine(0, t.gap);
    if (button("New", ImVec2(bw, 32))) {
        char path[512] = {0};
        if (launcher_pick_save_file("Create new memory card", kCardPatterns, 3, "PS1 memory card (.mcd)", path,
                                    sizeof path))
            launcher_model_new_memcard(m, slot, path);
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

void panel_save_draw(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    if (!m->profile || m->profile->save_mode != 2) {
        lk_begin_child("save", ImGui::GetContentRegionAvail().x, true, true, 0);
        eyebrow("SAVES");
        draw_save_row(view.saves, m, t);
        lk_end_child();
        return;
    }
    const int slots = save_slot_count(m);
    float width = 300;
    const int cols = save_columns(ImGui::GetContentRegionAvail().x, slots, t.gap, &width);
    // Must be settled before the loop, since the slots read it too.
    view.layout.save_fill_h = save_fill_keeps(view.layout.save_fill_h, ImGui::GetContentRegionAvail().y);
    for (int i = 0; i < slots; ++i) {
        char outer[16], inner[16];
        snprintf(outer, sizeof outer, "mcc%d", i);
        snprintf(inner, sizeof inner, "mcp%d", i);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        bool visible;
        if (view.layout.save_fill_h) {
            ImGui::BeginChild(outer, ImVec2(width, ImGui::GetContentRegionAvail().y), false, ImGuiWindowFlags_NavFlattened);
            visible = ImGui::BeginChild(inner, ImVec2(width, ImGui::GetContentRegionAvail().y), true,
                                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                                            ImGuiWindowFlags_NavFlattened);
            launcher_ui_record_item(inner);
            if (visible) draw_memcard_slot(view, m, t, i);
            // ImGui wants EndChild for each BeginChild, even when the child reported itself as not
            // visible.
            ImGui::EndChild();
            ImGui::EndChild();
        } else {
            lk_begin_child(outer, width, true, false, 0);
            visible = lk_begin_child(inner, width, true, true, 0);
            if (visible) draw_memcard_slot(view, m, t, i);
            lk_end_child();
            lk_end_child();
        }
        launcher_ui_record_item(outer);
        ImGui::PopStyleColor();
        if (i == slots - 1) {
            // A fill request lasts for one draw, so it has to be set again before the next. It is
            // cleared after the last slot because the earlier ones still need it.
            view.layout.save_fill_h = false;
            break;
        }
        // Stays on the row until it holds cols slots. At a row's end the other branch swaps
        // ImGui's own vertical spacing for the theme gap, so rows and columns stand equally far
        // apart.
        if ((i + 1) % cols != 0) ImGui::SameLine(0, t.gap);
        else ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + t.gap);
    }
}
