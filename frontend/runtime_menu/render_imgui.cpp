// The runtime menu drawn as one ImGui window over the game, in the
// palette of the menu's system; rows take clicks and hovering.
// ImGui's own navigation stays off except while a text is edited: the menu
// navigates through vuvazi_runtime_ui_handle_input.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/runtime_menu/render_imgui_text.h"
#include "frontend/runtime_menu/runtime_ui.h"
#include "frontend/ui_theme.h"
#include "host/host_text.h"

namespace {

struct Metrics {
    float inset, gap, spacing, radius, window_radius, row_height;
    float scale;  // the large layout's factor, 1 in the compact one
    bool large;
    // A display under 288 rows (the game's 1x): the header carries the way
    // back and the section, margins are thin and the descriptions wait for
    // a larger window, so that a whole row shows.
    bool tight;
};

ImVec4 colour(const LauncherTheme& theme, int index, float alpha_scale = 1.0f) {
    const LauncherColor& c = (&theme.clear)[index];
    return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

const char* section_name(const VuvaziRuntimeUi* ui, size_t index) {
    return index < ui->section_count ? ui->sections[index] : "";
}

}  // namespace

// The value column's text.
void runtime_ui_imgui_value_text(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, char* out, size_t size) {
    if (item->type == VUVAZI_RUNTIME_UI_ACTION) {
        std::snprintf(out, size, "OPEN");
        return;
    }
    if (item->type == VUVAZI_RUNTIME_UI_TEXT) {
        char text[128];
        vuvazi_runtime_ui_current_text(ui, item, text, sizeof(text));
        std::snprintf(out, size, "%s", text[0] ? text : "(not set)");
        return;
    }
    // A host's text for the row stands in place of its value (a toggle of
    // a device that is missing says so rather than "On").
    if (ui->config.get_text) {
        char text[128];
        vuvazi_runtime_ui_current_text(ui, item, text, sizeof(text));
        if (text[0]) {
            std::snprintf(out, size, "%s", text);
            return;
        }
    }
    int value = 0;
    if (!vuvazi_runtime_ui_current_value(ui, item, &value)) {
        std::snprintf(out, size, "Unavailable");
        return;
    }
    if (item->type == VUVAZI_RUNTIME_UI_TOGGLE) {
        std::snprintf(out, size, "%s", value ? "On" : "Off");
    } else if (item->type == VUVAZI_RUNTIME_UI_CHOICE && item->choices) {
        const char* label = vuvazi_runtime_ui_choice_label(item, value);
        std::snprintf(out, size, "%s", label ? label : "Unavailable");
    } else if (item->key && std::strcmp(item->key, "input.gyro_sensitivity") == 0) {
        std::snprintf(out, size, "%sx", host_decimal_text(value / 100.0, 2).c_str());
    } else {
        std::snprintf(out, size, "%d", value);
    }
}

namespace {

// Hovering selects only while the mouse moves: a pointer resting over the
// menu must not undo the keyboard's or the pad's selection every frame,
// nor when the window it rests on is resized under it (Window scale).
bool s_display_resized = false;

bool mouse_moved(void) {
    const ImVec2 d = ImGui::GetIO().MouseDelta;
    return !s_display_resized && (d.x != 0.0f || d.y != 0.0f);
}

void note_display(ImVec2 display) {
    static ImVec2 s_last(0, 0);
    s_display_resized = display.x != s_last.x || display.y != s_last.y;
    s_last = display;
}

// The selection the last frame drew, so that a row newly selected by the
// keys or the pad is scrolled into view once (and a list the wheel
// scrolled stays where it is until the selection moves).
struct DrawnSelection {
    const VuvaziRuntimeUi* ui = nullptr;
    size_t section = 0, item = 0;
    int in_section = 0, open = 0;
};
DrawnSelection s_drawn;
bool s_selection_moved = false;

void note_selection(const VuvaziRuntimeUi* ui) {
    const DrawnSelection now{ui, ui->selected_section, ui->selected_item, ui->in_section, ui->open};
    s_selection_moved = now.ui != s_drawn.ui || now.section != s_drawn.section || now.item != s_drawn.item ||
                        now.in_section != s_drawn.in_section || now.open != s_drawn.open;
    s_drawn = now;
}

// Scrolls the current child so that the row from `top` to `bottom` (screen
// rows) is wholly shown, when the selection just moved to it.
void keep_in_view(float top, float bottom) {
    if (!s_selection_moved) return;
    const float view_top = ImGui::GetWindowPos().y;
    const float view_bottom = view_top + ImGui::GetWindowHeight();
    // A row taller than the view less its margins is shown whole with
    // less margin (a long description at 2x).
    const float pad = std::clamp((view_bottom - view_top - (bottom - top)) / 2, 0.0f, ImGui::GetStyle().WindowPadding.y);
    if (top < view_top + pad) ImGui::SetScrollFromPosY(top - view_top - pad, 0.0f);
    else if (bottom > view_bottom - pad) ImGui::SetScrollFromPosY(bottom - view_top + pad, 1.0f);
}

// Where the last frame drew the status, Resume and the menu window.
struct Rect4 {
    float v[4] = {0, 0, 0, 0};
};
struct DrawnRects {
    bool drawn = false, status_shown = false;
    Rect4 status, resume, window;
    Rect4 hints[RuntimeUiFooterLayout::kMaxPieces];
    std::string hint_text[RuntimeUiFooterLayout::kMaxPieces];
    size_t hint_count = 0;
};
DrawnRects s_drawn_rects;
RuntimeUiRowRects s_row_rects{};

void copy_rect(float out[4], ImVec2 min, ImVec2 max) {
    out[0] = min.x;
    out[1] = min.y;
    out[2] = max.x;
    out[3] = max.y;
}

Rect4 rect_of(ImVec2 min, ImVec2 max) {
    Rect4 r;
    r.v[0] = min.x;
    r.v[1] = min.y;
    r.v[2] = max.x;
    r.v[3] = max.y;
    return r;
}

// Text at a screen position, as data (never a format).
void text_at(ImVec2 pos, const ImVec4& colour_value, const char* text) {
    ImGui::SetCursorScreenPos(pos);
    ImGui::PushStyleColor(ImGuiCol_Text, colour_value);
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// One mark shows where the keys are: beside an open section (two panes)
// the section list marks its row only while the keys are in the list, and
// names the open section in the accent colour; a click or the pointer
// moving onto a row brings the keys back to the list.
// A row under a pointer at rest is not marked: the pointer selects a row
// only as it moves (and then the selection marks it).
void push_unmarked_row(bool marked) {
    ImVec4 none = ImGui::GetStyleColorVec4(ImGuiCol_HeaderHovered);
    none.w = marked ? none.w : 0.0f;
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, none);
}

void draw_sections(VuvaziRuntimeUi* ui, const LauncherTheme& theme, const Metrics& m, bool enter_on_click) {
    // Rows as tall as the layout's, or shorter (not below a line and its
    // margins) where that lets every section show without scrolling: a
    // small window cut the last one ("Notifications" at 3x).
    float row_h = m.row_height;
    if (ui->section_count > 0) {
        const float spacing = ImGui::GetStyle().ItemSpacing.y;
        const float n = static_cast<float>(ui->section_count);
        const float fit = (ImGui::GetContentRegionAvail().y - (n - 1) * spacing) / n;
        row_h = std::clamp(fit, std::min(m.row_height, ImGui::GetTextLineHeight() + 2 * m.inset), m.row_height);
    }
    {
        const ImVec2 view_min = ImGui::GetWindowPos();
        copy_rect(s_row_rects.sections_view, view_min,
                  ImVec2(view_min.x + ImGui::GetWindowWidth(), view_min.y + ImGui::GetWindowHeight()));
    }
    s_row_rects.section_rows = 0;
    for (size_t s = 0; s < ui->section_count; ++s) {
        ImGui::PushID(static_cast<int>(s));
        const bool is_current = s == ui->selected_section;
        const bool marked = is_current && !ui->in_section;
        if (is_current && ui->in_section) ImGui::PushStyleColor(ImGuiCol_Text, colour(theme, 10));
        push_unmarked_row(marked);
        const bool clicked = ImGui::Selectable(section_name(ui, s), marked, 0, ImVec2(0, row_h));
        ImGui::PopStyleColor();
        if (is_current && ui->in_section) ImGui::PopStyleColor();
        if (s < 8) {
            copy_rect(s_row_rects.sections[s], ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            s_row_rects.section_rows = s + 1;
        }
        if (clicked) {
            ui->selected_section = s;
            ui->selected_item = 0;
            ui->in_section = 0;
            if (enter_on_click) vuvazi_runtime_ui_enter_section(ui, s);
        }
        if (mouse_moved() && ImGui::IsItemHovered() && !marked) {
            ui->selected_section = s;
            ui->selected_item = 0;
            ui->in_section = 0;
        }
        if (marked) keep_in_view(ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().y);
        ImGui::PopID();
    }
}

void draw_items(VuvaziRuntimeUi* ui, const LauncherTheme& theme, const Metrics& m) {
    const size_t count = vuvazi_runtime_ui_section_item_count(ui, ui->selected_section);
    const float control = m.large ? std::max(76.0f, 0.9f * m.row_height) : 38.0f;
    const float button_gap = m.large ? 12.0f : 6.0f;
    {
        const ImVec2 view_min = ImGui::GetWindowPos();
        copy_rect(s_row_rects.view, view_min,
                  ImVec2(view_min.x + ImGui::GetWindowWidth(), view_min.y + ImGui::GetWindowHeight()));
    }
    for (size_t i = 0; i < count; ++i) {
        const VuvaziRuntimeUiItem* item = vuvazi_runtime_ui_section_item(ui, ui->selected_section, i);
        if (!item) continue;
        ImGui::PushID(static_cast<int>(i));
        const bool enabled = vuvazi_runtime_ui_item_enabled(ui, item) != 0;
        const bool has_description = !m.tight && item->description && item->description[0];
        const bool is_range = item->type == VUVAZI_RUNTIME_UI_RANGE;
        const ImVec2 row_min = ImGui::GetCursorScreenPos();
        const float row_w = ImGui::GetContentRegionAvail().x;
        const float line = ImGui::GetTextLineHeight();
        char value[128];
        runtime_ui_imgui_value_text(ui, item, value, sizeof(value));
        // A label wider than the row wraps (at 1x "Return to launcher").
        const char* label = item->label ? item->label : "";
        const float label_room = std::max(row_w - 2 * m.gap, 1.0f);
        const ImVec2 label_size = ImGui::CalcTextSize(label, nullptr, false, label_room);
        const float label_w = label_size.x, label_h = std::max(label_size.y, line);
        const float value_w = ImGui::CalcTextSize(value).x;
        // A row too narrow for its label, value and - and + buttons side by
        // side gives the value a line of its own, and drops the buttons
        // where even that leaves no room for them (Left and Right change it).
        const float button_room = 2 * control + button_gap + m.inset;
        const bool buttons = is_range && enabled && !m.tight &&
                             std::max(label_w, value_w) + button_room + 2 * m.gap <= row_w;
        const float reserved = buttons ? button_room : 0.0f;
        const float button_h = m.large ? std::max(0.72f * m.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
        const float value_line = buttons ? std::max(line, button_h) : line;  // the value and its buttons
        const bool two_lines = label_w + value_w + reserved + 3 * m.gap > row_w;
        const float value_dy = two_lines ? label_h + 2 : 0.0f;
        const float content_h = two_lines ? label_h + 2 + value_line : std::max(label_h, value_line);
        // The description takes the row's width under the label, the value
        // and the buttons (beside them it ran under the buttons, or off the
        // list's right edge), and the row grows with its lines.
        const float description_w = std::max(row_w - 2 * m.gap, 1.0f);
        const float description_h =
            has_description ? ImGui::CalcTextSize(item->description, nullptr, false, description_w).y : 0.0f;
        const float text_h = content_h + (has_description ? 2 + description_h : 0.0f);
        const float row_h = std::max(m.row_height + (has_description ? m.inset : 0.0f), text_h + 2 * m.inset);
        const float top = std::max(m.inset, (row_h - text_h) / 2);  // the text block centred in the row
        const float description_dy = content_h + 2;
        if (!enabled) ImGui::BeginDisabled();
        const bool is_selected = ui->in_section && ui->selected_item == i;
        const ImGuiSelectableFlags flags =
            (is_range || item->type == VUVAZI_RUNTIME_UI_TEXT) ? ImGuiSelectableFlags_AllowItemOverlap : 0;
        push_unmarked_row(is_selected);
        const bool clicked = ImGui::Selectable("##setting", is_selected, flags, ImVec2(0, row_h));
        ImGui::PopStyleColor();
        if (clicked) {
            ui->selected_item = i;
            ui->in_section = 1;
            if (!is_range) vuvazi_runtime_ui_adjust_current(ui, 1, 1, 0);
        }
        if (mouse_moved() && ImGui::IsItemHovered() && !(ui->in_section && ui->selected_item == i)) {
            ui->selected_item = i;
            ui->in_section = 1;
        }
        if (is_selected) {
            keep_in_view(row_min.y, row_min.y + row_h);
            s_row_rects.drawn = true;
            copy_rect(s_row_rects.row, row_min, ImVec2(row_min.x + row_w, row_min.y + row_h));
        }
        const ImVec2 label_pos(row_min.x + m.gap, row_min.y + top + (two_lines ? 0.0f : (value_line - line) / 2));
        const ImVec4 label_colour = enabled ? colour(theme, 11) : colour(theme, 12, 0.65f);
        ImGui::PushTextWrapPos(label_pos.x + label_room - ImGui::GetWindowPos().x + ImGui::GetScrollX());
        text_at(label_pos, label_colour, label);
        ImGui::PopTextWrapPos();
        if (is_selected) copy_rect(s_row_rects.label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        // Wrapped at the room computed above, in the window's own x.
        auto description_at = [&](ImVec2 pos) {
            ImGui::PushTextWrapPos(pos.x + description_w - ImGui::GetWindowPos().x + ImGui::GetScrollX());
            text_at(pos, colour(theme, 12), item->description);
            ImGui::PopTextWrapPos();
            if (is_selected) copy_rect(s_row_rects.description, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        };

        if (ui->editing_text && is_selected && item->type == VUVAZI_RUNTIME_UI_TEXT && enabled) {
            if (has_description) description_at(ImVec2(label_pos.x, row_min.y + top + description_dy));
            const float field_w = m.large ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
            ImGui::SetCursorScreenPos(ImVec2(row_min.x + row_w - field_w - m.gap,
                                             row_min.y + (row_h - ImGui::GetFrameHeight()) / 2));
            ImGui::SetNextItemWidth(field_w);
            if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
            const bool entered = ImGui::InputText("##edit", ui->edit_buffer, sizeof(ui->edit_buffer),
                                                  ImGuiInputTextFlags_EnterReturnsTrue |
                                                      ImGuiInputTextFlags_AutoSelectAll);
            if (entered) {
                vuvazi_runtime_ui_commit_text(ui, item, ui->edit_buffer);
                ui->editing_text = 0;
            } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) ||
                       (ImGui::IsAnyItemActive() && !ImGui::IsItemActive() && ImGui::IsItemDeactivated())) {
                ui->editing_text = 0;
            }
        } else {
            const ImVec4 value_colour = is_selected && enabled ? colour(theme, 10) : colour(theme, 12);
            text_at(ImVec2(row_min.x + row_w - m.gap - reserved - value_w,
                           row_min.y + top + value_dy + (value_line - line) / 2),
                    value_colour, value);
            if (is_selected) copy_rect(s_row_rects.value, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            if (has_description) description_at(ImVec2(label_pos.x, row_min.y + top + description_dy));
        }
        if (buttons) {
            const float h = button_h;
            const float y = row_min.y + top + value_dy + (value_line - h) / 2;
            const float x_plus = row_min.x + row_w - m.gap - control;
            const float x_minus = x_plus - button_gap - control;
            ImGui::SetCursorScreenPos(ImVec2(x_minus, y));
            if (ImGui::Button("-", ImVec2(control, h))) {
                ui->selected_item = i;
                ui->in_section = 1;
                vuvazi_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            if (is_selected) copy_rect(s_row_rects.minus, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
            ImGui::SetCursorScreenPos(ImVec2(x_plus, y));
            if (ImGui::Button("+", ImVec2(control, h))) {
                ui->selected_item = i;
                ui->in_section = 1;
                vuvazi_runtime_ui_adjust_current(ui, 1, 1, 0);
            }
            if (is_selected) copy_rect(s_row_rects.plus, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
        ImGui::SetCursorScreenPos(ImVec2(row_min.x, row_min.y + row_h + ImGui::GetStyle().ItemSpacing.y));
        ImGui::Dummy(ImVec2(0, 0));
        if (!enabled) ImGui::EndDisabled();
        ImGui::PopID();
    }
}

}  // namespace

namespace {

// The text after a hint's last " / ".
const char* last_input(const char* hint) {
    const char* last = hint;
    for (const char* p = std::strstr(hint, " / "); p; p = std::strstr(p + 3, " / ")) last = p + 3;
    return last;
}

RuntimeUiFooterLayout footer_rows(const float* widths, const bool* use, size_t count, float gap, float resume_width,
                                  float width) {
    RuntimeUiFooterLayout out;
    int row = 0;
    float x = 0.0f;  // where the last piece drawn on this row ends
    bool row_used = false;
    for (size_t i = 0; i < count; ++i) {
        if (widths[i] > width) out.fits = false;
        if (!use[i]) continue;
        out.drawn[i] = true;
        ++out.drawn_count;
        const float at = row_used ? x + gap : 0.0f;
        if (row_used && at + widths[i] > width) {
            ++row;
            out.x[i] = 0.0f;
        } else {
            out.x[i] = at;
        }
        out.row[i] = row;
        x = out.x[i] + widths[i];
        row_used = true;
    }
    const bool beside = !row_used || x + gap + resume_width <= width;
    out.resume_row = beside ? row : row + 1;
    out.rows = out.resume_row + 1;
    return out;
}

}  // namespace

RuntimeUiFooterLayout runtime_ui_footer_layout(const float* widths, size_t count, float gap, float resume_width,
                                               float width, int max_rows, size_t keep) {
    count = std::min(count, RuntimeUiFooterLayout::kMaxPieces);
    bool use[RuntimeUiFooterLayout::kMaxPieces] = {};
    for (size_t i = 0; i < count; ++i) use[i] = true;
    RuntimeUiFooterLayout out = footer_rows(widths, use, count, gap, resume_width, width);
    for (size_t drop = count; drop-- > 0 && out.rows > max_rows;) {
        if (drop == keep) continue;
        use[drop] = false;
        out = footer_rows(widths, use, count, gap, resume_width, width);
    }
    return out;
}

size_t runtime_ui_imgui_hints(float rects[][4], std::string texts[], size_t capacity) {
    if (!s_drawn_rects.drawn) return 0;
    const size_t n = std::min(capacity, s_drawn_rects.hint_count);
    for (size_t i = 0; i < n; ++i) {
        for (int k = 0; k < 4; ++k) rects[i][k] = s_drawn_rects.hints[i].v[k];
        texts[i] = s_drawn_rects.hint_text[i];
    }
    return n;
}

RuntimeUiRowRects runtime_ui_imgui_selected_row(void) { return s_row_rects; }

bool runtime_ui_imgui_drawn_rects(float status[4], float resume[4], float window[4]) {
    if (!s_drawn_rects.drawn) return false;
    for (int i = 0; i < 4; ++i) {
        status[i] = s_drawn_rects.status.v[i];
        resume[i] = s_drawn_rects.resume.v[i];
        window[i] = s_drawn_rects.window.v[i];
    }
    return s_drawn_rects.status_shown;
}

namespace {

// The menu's frame for one display size: which layout, its metrics, the
// margins and the window's size. Decided before anything is drawn.
struct MenuFrame {
    bool large = false, tight = false;
    float h_min = 0, j = 1;
    Metrics m{};
    float padding = 0;
    ImVec2 size;
    float threshold = 0;  // the window width from which sections and items stand side by side
};

MenuFrame menu_frame(const VuvaziRuntimeUi* ui, ImVec2 display) {
    MenuFrame f;
    f.large = (ui->config.layout_flags & 1) != 0;
    f.h_min = std::min(display.x, display.y);
    f.j = f.large ? std::clamp(0.085f * f.h_min, 92.0f, 124.0f) / 44.0f : 1.0f;
    const float j = f.j;
    f.tight = !f.large && f.h_min < 288.0f;
    f.m = f.tight ? Metrics{3, 6, 12, 4, 6, ImGui::GetTextLineHeight() + 6, 1, false, true}
                  : Metrics{8 * j, !f.large && f.h_min < 432.0f ? 8.0f : 16 * j, 24 * j, 6 * j, 14 * j, 44 * j,
                            j, f.large, false};  // a narrower gap at 2x, where rows are short of room
    // The compact layout's margin round the menu and padding inside it: 24
    // from a 288-pixel display up, less below so that a small window keeps
    // room for its text.
    const float edge = f.large ? 24.0f : f.tight ? 2.0f : std::clamp(f.h_min / 12.0f, 6.0f, 24.0f);
    f.padding = f.large ? 24 * j : f.tight ? 4.0f : edge;
    if (f.large) {
        const float margin = std::max(20.0f, 0.025f * f.h_min);
        f.size = ImVec2(display.x - 2 * margin, display.y - 2 * margin);
    } else {
        f.size = ImVec2(std::min(display.x - 2 * edge, 780.0f), std::min(display.y - 2 * edge, 680.0f));
    }
    f.threshold = f.large ? 900.0f : 640.0f;
    return f;
}

// The window's style in the menu's palette; the count of style variables
// pushed, for the pop.
int push_menu_style(const MenuFrame& f, const LauncherTheme& theme, float opacity) {
    const float j = f.j;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, f.m.window_radius);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, f.m.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, f.m.radius);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(f.padding, f.padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, f.tight ? ImVec2(6, 4) : ImVec2(8 * j, 8 * j));
    int vars = 5;
    if (f.large) {
        const float bar = std::max(30.0f, 1.5f * 24 * j);
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, bar);
        vars += 2;
    }
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(theme, 0, 0.98f * opacity));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(theme, 2, 0.96f * opacity));
    ImGui::PushStyleColor(ImGuiCol_Border, colour(theme, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(theme, 11));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(theme, 12));
    ImGui::PushStyleColor(ImGuiCol_Header, colour(theme, 5));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(theme, 3));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(theme, 8));
    ImGui::PushStyleColor(ImGuiCol_Button, colour(theme, 4));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(theme, 5));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(theme, 8));
    return vars;
}
constexpr int kMenuStyleColours = 11;

// The title line: the menu's title and subtitle, or in the tight layout
// inside a section the way back and the section's name. True for the
// latter.
bool draw_header(VuvaziRuntimeUi* ui, const MenuFrame& f, const LauncherTheme& theme) {
    if (f.large) {
        const float wanted = std::clamp(0.036f * f.h_min, 34.0f, 48.0f);
        const ImFont* font = ImGui::GetFont();
        const float base = font->FontSize * font->Scale * ImGui::GetIO().FontGlobalScale;
        ImGui::SetWindowFontScale(std::clamp(wanted / std::max(base, 1.0f), 1.0f, 4.0f));
    }
    const char* title = ui->config.title ? ui->config.title : "Settings";
    const bool header_back = f.tight && ui->in_section;
    if (header_back) {
        // No room for a line of its own inside the list.
        if (ImGui::SmallButton("< Back")) vuvazi_runtime_ui_leave_section(ui);
        ImGui::SameLine();
        ImGui::TextColored(colour(theme, 10), "%s", section_name(ui, ui->selected_section));
    } else {
        ImGui::TextColored(colour(theme, 10), "%s", title);
    }
    copy_rect(s_row_rects.title, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (!header_back && ui->config.subtitle && ui->config.subtitle[0]) {
        // Right-aligned where it fits beside the title, else left out.
        const float w = ImGui::CalcTextSize(ui->config.subtitle).x;
        const float right = ImGui::GetWindowContentRegionMax().x;
        if (ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x + ImGui::GetStyle().ItemSpacing.x + w <= right) {
            ImGui::SameLine(right - w);
            ImGui::TextDisabled("%s", ui->config.subtitle);
            copy_rect(s_row_rects.subtitle, ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        }
    }
    ImGui::Separator();
    return header_back;
}

// The footer below the body: the status line, the hints laid out in rows
// and Resume, measured before the body takes the rest of the window.
struct FooterPlan {
    FooterPlan() = default;
    FooterPlan(const FooterPlan&) = delete;  // `hints` points into its own arrays
    bool show_status = false;
    float status_h = 0;
    char accept[64] = "", back[64] = "", accept_key[64] = "", back_key[64] = "";
    const char* full[3] = {};
    const char* keys[3] = {};
    const char* tap[1] = {"Tap a section or setting"};
    size_t hint_count = 0;
    const char* const* hints = nullptr;
    float width = 0, resume_w = 0, row_h = 0, row_step = 0;
    RuntimeUiFooterLayout layout;
    float height = 0;  // everything below the body
};

void plan_footer(const VuvaziRuntimeUi* ui, const MenuFrame& f, FooterPlan& p) {
    const bool large = f.large, tight = f.tight;
    const float button_h = large ? std::max(0.82f * f.m.row_height, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
    // A status (the "press again" prompts among them) has a line of its
    // own above the buttons, wrapped to the window: beside them it ran
    // under Resume, or off a small window.
    p.show_status = ui->status_frames > 0 && ui->status[0];
    const float status_w = ImGui::GetContentRegionAvail().x;
    p.status_h = p.show_status
                     ? ImGui::CalcTextSize(ui->status, nullptr, false, status_w).y + ImGui::GetStyle().ItemSpacing.y
                     : 0.0f;
    // The hints flow in rows over the footer's width; where the full
    // texts do not fit a row or take more rows, only the last of each
    // hint's inputs ("A / Enter": "Enter") is named, closer together.
    const char* accept_hint = ui->config.accept_hint ? ui->config.accept_hint : "Select";
    const char* back_hint = ui->config.back_hint ? ui->config.back_hint : "Back";
    std::snprintf(p.accept, sizeof(p.accept), "%s  Select", accept_hint);
    std::snprintf(p.back, sizeof(p.back), "%s  Back", back_hint);
    std::snprintf(p.accept_key, sizeof(p.accept_key), "%s  Select", last_input(accept_hint));
    std::snprintf(p.back_key, sizeof(p.back_key), "%s  Back", last_input(back_hint));
    p.full[0] = p.accept;
    p.full[1] = p.back;
    p.full[2] = "D-pad / Arrows  Navigate";
    p.keys[0] = p.accept_key;
    p.keys[1] = p.back_key;
    p.keys[2] = "Arrows  Navigate";
    p.hint_count = large ? 1 : 3;
    p.hints = large ? p.tap : p.full;
    p.width = ImGui::GetContentRegionAvail().x;
    p.resume_w = (tight ? 2 * 8 : 2 * 24) + ImGui::CalcTextSize("Resume").x;
    if (large) p.resume_w = std::max(p.resume_w, 320.0f);
    p.row_h = std::max(button_h, ImGui::GetTextLineHeight());
    p.row_step = p.row_h + ImGui::GetStyle().ItemSpacing.y;
    // A small window keeps a row of its body: the footer gets the rest,
    // and where that is too little for every hint, the navigation hint
    // is the one kept.
    const float footer_base = tight ? p.row_step + ImGui::GetStyle().ItemSpacing.y + 1
                                    : ImGui::GetTextLineHeightWithSpacing() + 24 + 2;
    const float spare = ImGui::GetContentRegionAvail().y - p.status_h - f.m.row_height - footer_base;
    // At 1x the list needs every line it can get: the navigation hint
    // and Resume, on two rows at most.
    const int max_rows = std::min(tight ? 2 : 1 << 20, 1 + std::max(0, static_cast<int>(spare / p.row_step)));
    auto lay_out = [&](const char* const* texts, const char* gap) {
        float widths[RuntimeUiFooterLayout::kMaxPieces];
        for (size_t i = 0; i < p.hint_count; ++i) widths[i] = ImGui::CalcTextSize(texts[i]).x;
        return runtime_ui_footer_layout(widths, p.hint_count, ImGui::CalcTextSize(gap).x, p.resume_w, p.width, max_rows,
                                        p.hint_count - 1);
    };
    p.layout = lay_out(p.hints, "    ");
    if (!large) {
        const RuntimeUiFooterLayout short_layout = lay_out(p.keys, "  ");
        if (!p.layout.fits || short_layout.rows < p.layout.rows) {
            p.hints = p.keys;
            p.layout = short_layout;
        }
    }
    p.height = (large ? 2 * 8 * f.j + button_h : footer_base) + (p.layout.rows - 1) * p.row_step + p.status_h;
}

// Sections and items side by side in a wide window, else the one list the
// selection is in.
void draw_body(VuvaziRuntimeUi* ui, const MenuFrame& f, const LauncherTheme& theme, float body_h, bool header_back,
               ImGuiWindowFlags pane_flags) {
    const float window_w = ImGui::GetWindowWidth();
    if (window_w >= f.threshold) {
        const float sections_w = f.large ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190.0f;
        ImGui::BeginChild("##sections", ImVec2(sections_w, body_h), true, pane_flags);
        draw_sections(ui, theme, f.m, false);
        ImGui::EndChild();
        ImGui::SameLine();
        ImGui::BeginChild("##items", ImVec2(0, body_h), true, pane_flags);
        ImGui::TextColored(colour(theme, 10), "%s", section_name(ui, ui->selected_section));
        ImGui::Separator();
        draw_items(ui, theme, f.m);
        ImGui::EndChild();
        return;
    }
    // The list's own margin stays thin, so that a small window shows whole
    // rows (its items read the padding while drawn).
    const float list_pad = f.large ? f.padding : f.tight ? 3.0f : std::min(f.padding, 8.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(list_pad, list_pad));
    ImGui::BeginChild("##content", ImVec2(0, body_h), true, pane_flags);
    if (ui->in_section) {
        if (!header_back) {
            if (ImGui::SmallButton("< Back")) vuvazi_runtime_ui_leave_section(ui);
            ImGui::SameLine();
            ImGui::TextColored(colour(theme, 10), "%s", section_name(ui, ui->selected_section));
            ImGui::Separator();
        }
        draw_items(ui, theme, f.m);
    } else {
        draw_sections(ui, theme, f.m, true);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// The status, the hints and Resume where the plan put them; every rect
// drawn is kept for the window tests.
void draw_footer(VuvaziRuntimeUi* ui, const LauncherTheme& theme, const FooterPlan& p) {
    s_drawn_rects = DrawnRects{};
    if (p.show_status) {
        ImGui::PushStyleColor(ImGuiCol_Text, colour(theme, 10));
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(ui->status);
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        s_drawn_rects.status_shown = true;
        s_drawn_rects.status = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        --ui->status_frames;
    }
    const ImVec2 footer_at = ImGui::GetCursorScreenPos();
    size_t drawn = 0;
    for (size_t i = 0; i < p.hint_count; ++i) {
        if (!p.layout.drawn[i]) continue;
        const ImVec2 at(footer_at.x + p.layout.x[i],
                        footer_at.y + p.layout.row[i] * p.row_step + (p.row_h - ImGui::GetTextLineHeight()) / 2);
        text_at(at, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled], p.hints[i]);
        s_drawn_rects.hints[drawn] = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
        s_drawn_rects.hint_text[drawn++] = p.hints[i];
    }
    s_drawn_rects.hint_count = drawn;
    ImGui::SetCursorScreenPos(ImVec2(footer_at.x + p.width - p.resume_w, footer_at.y + p.layout.resume_row * p.row_step));
    if (ImGui::Button("Resume", ImVec2(p.resume_w, p.row_h))) vuvazi_runtime_ui_close(ui);
    s_drawn_rects.resume = rect_of(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    s_drawn_rects.window = rect_of(ImGui::GetWindowPos(), ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowWidth(),
                                                                  ImGui::GetWindowPos().y + ImGui::GetWindowHeight()));
    s_drawn_rects.drawn = true;
}

}  // namespace

extern "C" void vuvazi_runtime_ui_render_imgui(VuvaziRuntimeUi* ui) {
    if (!ui || !ui->open || !ImGui::GetCurrentContext()) {
        if (ui) note_selection(ui);
        s_drawn_rects = DrawnRects{};
        return;
    }
    note_selection(ui);
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0 || display.y <= 0) return;
    note_display(display);
    const LauncherTheme& theme = launcher_theme_for_system(ui->config.system_id);
    const MenuFrame f = menu_frame(ui, display);
    s_row_rects = RuntimeUiRowRects{};

    const int backdrop = static_cast<int>(255 * ui->dim + 0.5f);
    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, backdrop));

    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(f.size, ImGuiCond_Always);
    const int vars = push_menu_style(f, theme, ui->opacity);
    ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                             ImGuiWindowFlags_NoSavedSettings;
    // The panes are windows of their own, which do not take the flag from
    // this one: without it the toolkit's own navigation would draw a second
    // mark in them and move it with the same arrows.
    const ImGuiWindowFlags pane_flags = ui->editing_text ? 0 : ImGuiWindowFlags_NoNav;
    flags |= pane_flags;
    if (ImGui::Begin("##recomp-runtime-ui", nullptr, flags)) {
        const bool header_back = draw_header(ui, f, theme);
        FooterPlan footer;
        plan_footer(ui, f, footer);
        draw_body(ui, f, theme, std::max(ImGui::GetContentRegionAvail().y - footer.height, 1.0f), header_back,
                  pane_flags);
        ImGui::Separator();
        draw_footer(ui, theme, footer);
    }
    ImGui::End();
    ImGui::PopStyleColor(kMenuStyleColours);
    ImGui::PopStyleVar(vars);
}
