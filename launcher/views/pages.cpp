// The panel registry, the dashboard and the settings page.
#include "launcher/views/pages.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_views.h"
#include "launcher/launcher_widgets.h"

namespace {

// Save mode 2 offers the panel in any case, mode 1 only if has_save is set, and other modes or a
// missing profile hide it. The model is not tested for null here or in the checks below, because
// launcher_panel_available does that before calling them.
int avail_save(const LauncherModel* m) {
    if (!m->profile) return 0;
    return m->profile->save_mode == 2 || (m->profile->save_mode == 1 && m->has_save);
}
int avail_tpak(const LauncherModel* m) { return m->host.tpak_port_count > 0; }
int avail_system(const LauncherModel* m) { return m->host.offers_bios; }
int avail_solar(const LauncherModel* m) { return m->host.offers_solar; }
int avail_identity(const LauncherModel* m) { return m->host.offers_identity; }
// One panel serves three features, so any one of them is enough to offer it.
int avail_input(const LauncherModel* m) {
    return launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
           launcher_model_virtual_stylus_available(m);
}

// While set, it is called in place of the panels' own draw functions.
LauncherPanelDrawHook s_draw_hook = nullptr;

// Ties a child region to a C++ scope, so the end of the block closes it. Copying is deleted
// because a copy would end the same child twice.
struct GrowingChild {
    GrowingChild(const char* id, float width) { lk_begin_child(id, width, true, false, 0); }
    ~GrowingChild() { lk_end_child(); }
    GrowingChild(const GrowingChild&) = delete;
    GrowingChild& operator=(const GrowingChild&) = delete;
};

// Lets the layouts pass on a null row from find_composed without testing it first.
void draw_panel(LauncherViewState& view, const LauncherPanel* p, LauncherModel* m, const LauncherTheme& t) {
    if (p) launcher_panel_draw(p, view, m, t);
}

void spacing_gap(const LauncherTheme& t) { ImGui::Dummy(ImVec2(0, t.label_gap - ImGui::GetStyle().ItemSpacing.y)); }

}  // namespace

// The size counts twelve panels and the closing row with a null id, at which launcher_panel_find
// stops, so a new panel means a larger number. A null check function makes a panel available in
// any case. The ids are the words used in the profiles' panel lists.
const LauncherPanel kPanelRegistry[13] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 2, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const LauncherPanel* launcher_panels_all(void) { return kPanelRegistry; }

// Searches without regard to availability; null means an unknown or null id.
const LauncherPanel* launcher_panel_find(const char* id) {
    if (!id) return nullptr;
    for (const LauncherPanel* p = kPanelRegistry; p->id; ++p)
        if (strcmp(p->id, id) == 0) return p;
    return nullptr;
}

// A row without a check is available even if the model is null. A row with one needs a model, so
// the check functions may rely on it.
int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model) {
    if (!panel) return 0;
    if (!panel->available) return 1;
    return model && panel->available(model) != 0;
}

// A panel must pass three tests: the page's null-terminated list names it, the registry knows it,
// and it is available for this model. An id unknown to the registry ends as null, because
// launcher_panel_available answers 0 for a null row.
const LauncherPanel* find_composed(const char* const* panels, const char* id, const LauncherModel* model) {
    if (!panels || !id) return nullptr;
    bool listed = false;
    for (const char* const* p = panels; *p; ++p)
        if (strcmp(*p, id) == 0) listed = true;
    if (!listed) return nullptr;
    const LauncherPanel* row = launcher_panel_find(id);
    return launcher_panel_available(row, model) ? row : nullptr;
}

void launcher_panels_set_draw_hook(LauncherPanelDrawHook hook) { s_draw_hook = hook; }

// With a hook set the panel's own function is not run, even if the hook draws nothing. The hook is
// not given the view state.
void launcher_panel_draw(const LauncherPanel* panel, LauncherViewState& view, LauncherModel* model,
                         const LauncherTheme& theme) {
    if (!panel) return;
    if (s_draw_hook) s_draw_hook(panel, model, theme);
    else if (panel->draw) panel->draw(view, model, theme);
}

// ---- dashboard ----

void draw_dashboard(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t, float window_width) {
    if (!m) return;
    const char* const* list = m->profile ? m->profile->dashboard_panels : nullptr;
    const LauncherPanel* game = find_composed(list, "game", m);
    const LauncherPanel* ctrl = find_composed(list, "controller", m);
    const LauncherPanel* save = find_composed(list, "save", m);
    const LauncherPanel* tpak = find_composed(list, "tpak", m);
    const LauncherPanel* ident = find_composed(list, "identity", m);
    const float gap = t.label_gap;
    // Both flags are cleared on each pass and raised only around the one panel they concern, so no
    // other panel sees them set.
    view.layout.game_fill_h = false;
    view.layout.save_fill_h = false;
    // Makes the child regions transparent. The single pop at the end balances it, so an early
    // return added below would have to pop as well.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));

    // Two columns need the fixed 400 for the left one plus room beside it; below 820 everything is
    // stacked in one column, with gaps only between panels that exist.
    if (window_width < 820) {
        const LauncherPanel* order[] = {game, ctrl, ident, save, tpak};
        bool first = true;
        for (const LauncherPanel* p : order) {
            if (!p) continue;
            if (!first) spacing_gap(t);
            first = false;
            draw_panel(view, p, m, t);
        }
    } else if (save) {
        if (game) {
            GrowingChild c("dash_l", 400);
            draw_panel(view, game, m, t);
        }
        if (ctrl) {
            if (game) ImGui::SameLine(0, gap);
            // Up to two visible players, the right column grows with its contents. From three on,
            // it is held to the window height and the controller card scrolls inside it.
            if (launcher_model_visible_player_count(m) < 3) {
                GrowingChild c("dash_r", ImGui::GetContentRegionAvail().x);
                draw_panel(view, ctrl, m, t);
                if (ident) { spacing_gap(t); draw_panel(view, ident, m, t); }
                spacing_gap(t);
                draw_panel(view, save, m, t);
            } else {
                const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
                ImGui::BeginChild("dash_r", ImVec2(0, h), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NavFlattened);
                // Leaves 300 and one gap for what follows: with 700 available and a gap of 12, the
                // controller region gets 388. It does not shrink below 100.
                ImGui::BeginChild("dash_ctrl",
                                  ImVec2(0, std::max(100.0f, ImGui::GetContentRegionAvail().y - 300 - gap)), false,
                                  ImGuiWindowFlags_NavFlattened);
                draw_panel(view, ctrl, m, t);
                ImGui::EndChild();
                if (ident) { spacing_gap(t); draw_panel(view, ident, m, t); }
                spacing_gap(t);
                // The save card fills the rest of the column, and the flag drops again straight
                // after it.
                view.layout.save_fill_h = true;
                draw_panel(view, save, m, t);
                view.layout.save_fill_h = false;
                ImGui::EndChild();
            }
        } else {
            spacing_gap(t);
            draw_panel(view, save, m, t);
        }
        if (tpak) { spacing_gap(t); draw_panel(view, tpak, m, t); }
    } else if (!tpak) {
        // Nothing lies below the columns in this layout, so both take the full remaining height.
        // The minimum of 1 matters because ImGui reads a height of zero or less as relative to the
        // remaining space.
        if (game) {
            view.layout.game_fill_h = true;
            ImGui::BeginChild("dash_l", ImVec2(400, std::max(1.0f, ImGui::GetContentRegionAvail().y)), false,
                              ImGuiWindowFlags_NavFlattened);
            draw_panel(view, game, m, t);
            ImGui::EndChild();
            view.layout.game_fill_h = false;
        }
        if (ctrl) {
            if (game) ImGui::SameLine(0, gap);
            ImGui::BeginChild("dash_r", ImVec2(0, std::max(1.0f, ImGui::GetContentRegionAvail().y)), false,
                              ImGuiWindowFlags_NavFlattened);
            draw_panel(view, ctrl, m, t);
            if (ident) { spacing_gap(t); draw_panel(view, ident, m, t); }
            ImGui::EndChild();
        }
    } else {
        if (game) {
            // The columns grow with their contents here because the tpak card goes beneath them,
            // and a child filling the height would push it out of view.
            GrowingChild c("dash_l", 400);
            draw_panel(view, game, m, t);
        }
        if (ctrl) {
            if (game) ImGui::SameLine(0, gap);
            GrowingChild c("dash_r", ImGui::GetContentRegionAvail().x);
            draw_panel(view, ctrl, m, t);
            if (ident) { spacing_gap(t); draw_panel(view, ident, m, t); }
        }
        spacing_gap(t);
        draw_panel(view, tpak, m, t);
    }
    ImGui::PopStyleColor();
}

// ---- settings page ----

void draw_settings(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    const float W = ImGui::GetContentRegionAvail().x;
    const float g = t.label_gap;
    const float h = (W - g) / 2;
    // Two columns need room in each half for this long label, 150 more for its control and three
    // gaps. With a width of 1012 and a gap of 12 each half is 500; a label 200 wide needs 386, so
    // two columns fit.
    view.layout.settings_two_col = h >= ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * g;
    const float colw = view.layout.settings_two_col ? h : W;
    // Each of these adds to the audio card, which then grows; otherwise two columns use a fixed
    // height of 240.
    const bool audio_tall = m->host.offers_spu_hq || m->host.language_count > 0 || m->host.audio_device_count > 0;
    const bool video_grows = video_card_grows(m);
    const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
    const LauncherPanel* video = find_composed(list, "video", m);
    const LauncherPanel* audio = find_composed(list, "audio", m);
    const LauncherPanel* hotkeys = find_composed(list, "hotkeys", m);
    const bool psx = m->profile && m->profile->id && strcmp(m->profile->id, "psx") == 0;

    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // Saved before anything is drawn, since the second column has to return to the same top edge.
    const ImVec2 origin = ImGui::GetCursorPos();
    float video_bottom = origin.y;
    if (video) {
        if (!view.layout.settings_two_col || video_grows) {
            GrowingChild c("set_l", colw);
            draw_panel(view, video, m, t);
        } else {
            ImGui::BeginChild("set_l", ImVec2(colw, 240), false, ImGuiWindowFlags_NavFlattened);
            draw_panel(view, video, m, t);
            ImGui::EndChild();
        }
        // The item rectangle is in screen coordinates, while SetCursorPos wants window ones that
        // include the scroll. A bottom at 640 in a window at 100 scrolled by 50 gives 590. The
        // child must have ended by now, or the last item would be another one.
        video_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }
    float audio_x = origin.x;
    float right_bottom = origin.y;
    if (audio) {
        // Audio moves to the right only if video takes the left; alone it stays at the left edge.
        if (view.layout.settings_two_col && video) {
            audio_x = origin.x + colw + g;
            ImGui::SetCursorPos(ImVec2(audio_x, origin.y));
        } else if (video) {
            ImGui::SetCursorPos(ImVec2(origin.x, video_bottom + g));
        }
        if (audio_tall || !view.layout.settings_two_col) {
            GrowingChild c("set_r", colw);
            draw_panel(view, audio, m, t);
        } else {
            ImGui::BeginChild("set_r", ImVec2(colw, 240), false, ImGuiWindowFlags_NavFlattened);
            draw_panel(view, audio, m, t);
            ImGui::EndChild();
        }
        right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    }

    bool drew_right = false;
    // Walks the profile's list, so its order decides the stacking. Video and audio were placed
    // above, and empty ids are skipped.
    for (const char* const* id = list; id && *id; ++id) {
        if (!(*id)[0] || strcmp(*id, "video") == 0 || strcmp(*id, "audio") == 0) continue;
        const bool is_hotkeys = strcmp(*id, "hotkeys") == 0;
        // On psx the hotkeys panel joins this stack; elsewhere it is drawn at the end, below both
        // columns.
        if (is_hotkeys && !psx) continue;
        const LauncherPanel* p = find_composed(list, *id, m);
        // Other panels need column 1 to be stacked here; hotkeys is let through whatever its
        // column.
        if (!p || (p->column != 1 && !is_hotkeys)) continue;
        if (audio) {
            char child[64];
            // Each panel gets a child name of its own, such as "set_r_system", because equal names
            // would make ImGui append to the same child.
            snprintf(child, sizeof child, "set_r_%s", *id);
            ImGui::SetCursorPos(ImVec2(audio_x, right_bottom + g));
            {
                // The inner block closes the child before its rectangle is read, so the next panel
                // starts one gap below this one.
                GrowingChild c(child, colw);
                draw_panel(view, p, m, t);
            }
            right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
        } else {
            // Without an audio card there is no column to hang from, so the panel follows the
            // normal cursor flow.
            draw_panel(view, p, m, t);
        }
        drew_right = true;
    }
    // Below the lower column, whichever it is.
    if (audio && (drew_right || (hotkeys && !psx)))
        ImGui::SetCursorPos(ImVec2(origin.x, std::max(video_bottom, right_bottom) + g));
    if (!psx && hotkeys) draw_panel(view, hotkeys, m, t);
    ImGui::PopStyleColor();
}
