// The dashboard's controller card, the input-source list, the INPUT card
// and the Assist Tools page.
#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/bindings/binds_hub.h"
#include "launcher/bindings/binds_stores.h"
#include "launcher/bindings/capture.h"
#include "launcher/bindings/controller_page.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_view_state.h"
#include "launcher/launcher_widgets.h"

namespace {

// Draws a controller tile for each visible player, the shared list of input sources, and the INPUT
// and Assist Tools cards. Everything is redrawn from the LauncherModel each frame, and a click
// goes back through a launcher_model or launcher_binds call or straight into the settings.
// panel_controller_draw works out the columns and calls tile, whose combo is filled by
// draw_source_selectables, which gets its controllers from launcher_source_entries. A player's
// source is stored as 0 for none, 1 for keyboard and 2 for a controller, which is then matched by
// GUID.
ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char* T(const char* s) { return launcher_i18n_text(s); }
bool is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}
// Needs both the list and a positive count, so code that divides by the number of modes or reads
// the first one can rely on this test.
bool has_pad_modes(const LauncherModel* m) { return m->profile && m->profile->pad_modes && m->profile->pad_mode_count > 0; }

// Appends one controller unless its GUID is empty, already listed or the list is full. The first
// entry for a GUID wins, so the order in which the caller adds its sources decides which name and
// instance id are shown.
void add_entry(LauncherSourceEntry* out, int* n, int capacity, const char* guid, const char* name, int id,
               bool connected) {
    if (!guid || !guid[0] || *n >= capacity) return;
    for (int i = 0; i < *n; ++i)
        if (strcmp(out[i].guid, guid) == 0) return;
    LauncherSourceEntry& e = out[(*n)++];
    snprintf(e.guid, sizeof e.guid, "%s", guid);
    // An empty name and the generic "Gamepad" both become "Controller".
    snprintf(e.name, sizeof e.name, "%s", name && name[0] && strcmp(name, "Gamepad") != 0 ? name : "Controller");
    e.instance_id = id;
    e.connected = connected;
}

// Finds the first plugged-in pad with this GUID. An empty or null GUID matches nothing, so a
// player without a stored pad is not paired with a pad that reports no GUID.
const LauncherGamepadInfo* connected_with(const LauncherGamepadInfo* pads, int count, const char* guid) {
    for (int i = 0; i < count; ++i)
        if (guid && guid[0] && strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

// Draws one player's tile: caption, picture, mode buttons, source combo, then Configure beside the
// state. The outer child is transparent and fixes the width, the inner one is the visible card.
// PushID(p) keeps fixed ids such as "##src" apart between tiles, and both children and the id must
// be closed in reverse order at the end.
void tile(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t, int p, float width) {
    ImGui::PushID(p);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    lk_begin_growing_child("tile", width, false);
    ImGui::PopStyleColor();
    lk_begin_growing_child("card", 0, true);
    char caption[64];
    if (p == 0 && m->netplay_enabled) {
        // The seat the match start handed back; 1 while none is known.
        int seat = m->settings.netplay_launch.active ? m->settings.netplay_launch.local_seat + 1 : 1;
        // A seat is zero-based, so local_seat 2 gives "PLAYER 3 / NETPLAY"; a seat of -1 comes out
        // as 0 here and is raised to 1.
        if (seat < 1) seat = 1;
        snprintf(caption, sizeof caption, "%s %d / %s", T("PLAYER"), seat, T("NETPLAY"));
    } else {
        snprintf(caption, sizeof caption, "%s %d", T("PLAYER"), p + 1);
    }
    eyebrow(caption);
    const float inner = ImGui::GetContentRegionAvail().x;
    const LauncherSystemProfile* prof = m->profile;
    const LauncherPictures& pics = view.pictures;
    const LauncherTexture* picture = &pics.pad;
    // The analog and digital pictures are used as a pair: if one of them has no texture id, the
    // common pad picture stays.
    if (prof && pics.pad_analog.id && pics.pad_digital.id) {
        // A keyboard on a system without its own pad modes gets the digital picture whatever
        // pad_mode holds, matching the Analog button that is disabled below.
        const bool keyboard_plain = m->settings.source[p] == 1 && !has_pad_modes(m);
        picture = keyboard_plain || m->settings.pad_mode[p] == 2 ? &pics.pad_digital : &pics.pad_analog;
    }
    image_fit_centered(*picture, 120, 78, inner);
    // ImGui adds the item spacing after the dummy as well, so it is taken off first: with a
    // spacing of 4 the dummy is 2 high and the cursor moves down 6 in all.
    ImGui::Dummy(ImVec2(1, 6 - ImGui::GetStyle().ItemSpacing.y));
    if (m->host.offers_pad_mode && m->host.per_player_pad_mode) {
        struct Mode {
            int id;
            const char* label;
        } modes[8];
        int n = 0;
        if (has_pad_modes(m)) {
            // The array holds eight modes, and further ones from the profile are left out. Without
            // profile modes the fixed pair uses id 1 for Analog and 2 for D-Pad, the same 2 that
            // selects the digital picture.
            for (int k = 0; k < prof->pad_mode_count && n < 8; ++k) modes[n++] = {prof->pad_modes[k].id, prof->pad_modes[k].label};
        } else {
            modes[n++] = {1, "Analog"};
            modes[n++] = {2, "D-Pad"};
        }
        // Shares the row equally after taking out the 4-pixel gaps: 276 wide with two modes gives
        // (276 - 4) / 2 = 136 each. n is at least 1 on both paths above, so the division holds.
        const float bw = (inner - (n - 1) * 4) / n;
        for (int k = 0; k < n; ++k) {
            if (k) ImGui::SameLine(0, 4);
            // Both flags are fixed before the button is drawn. A click can change the mode, and
            // testing the model again afterwards could leave the style push without its pop.
            const bool current = m->settings.pad_mode[p] == modes[k].id;
            const bool disabled = !has_pad_modes(m) && modes[k].id == 1 && m->settings.source[p] == 1;
            if (current) ImGui::PushStyleColor(ImGuiCol_Button, col(t.accent));
            if (disabled) ImGui::BeginDisabled();
            if (ImGui::Button(T(modes[k].label), ImVec2(bw, 28))) launcher_model_set_pad_mode(m, p, modes[k].id);
            if (disabled) ImGui::EndDisabled();
            if (current) ImGui::PopStyleColor();
        }
        ImGui::Dummy(ImVec2(1, 6 - ImGui::GetStyle().ItemSpacing.y));
    }
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##src", T(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(view.gamepads, m, p);
        ImGui::EndCombo();
    }
    // The first tile records its items under the plain names and the others under a second name,
    // so the first player's combo and state can be told apart from the rest.
    launcher_ui_record_item(p == 0 ? "##src" : "##src_other");
    ImGui::Dummy(ImVec2(1, 4 - ImGui::GetStyle().ItemSpacing.y));
    const float half = inner / 2 - t.label_gap / 2;
    if (lk_button("Configure", ImVec2(half, 32))) launcher_model_open_config(m, p);
    ImGui::SameLine(0, t.label_gap);
    const bool assigned = m->settings.source[p] != 0;
    // The state follows the source setting alone, so a keyboard counts as assigned just as a
    // controller does.
    const char* state = assigned ? T("connected") : T("not assigned");
    const ImVec2 ts = ImGui::CalcTextSize(state);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The dot (10), a gap of 6 and the text are centred as one block. With half at 132 and text 64
    // wide the block is 80 and starts 26 in; text too wide for the space starts at the left edge.
    const float block = 10 + 6 + ts.x;
    const float x = at.x + std::max(0.0f, (half - block) / 2);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 dot(x + 5, at.y + 16);
    if (assigned) dl->AddCircleFilled(dot, 5, ImGui::GetColorU32(col(t.success)));
    else dl->AddCircle(dot, 5, ImGui::GetColorU32(col(t.text_secondary)), 0, 1.5f);
    dl->AddText(ImVec2(x + 16, at.y + 16 - ts.y / 2), ImGui::GetColorU32(col(assigned ? t.text : t.text_secondary)),
                state);
    // Draw-list calls do not move the cursor, so this reserves the area the dot and text were
    // painted on and gives the record call below an item to refer to.
    ImGui::Dummy(ImVec2(half, 32));
    launcher_ui_record_item(p == 0 ? state : "##state_other");
    lk_end_growing_child();
    lk_end_growing_child();
    ImGui::PopID();
}

}  // namespace

// Counts how many 300-pixel tiles fit. The extra gap in the numerator stands for the one the last
// tile does not need: 940 wide with a gap of 12 gives 952 / 312, so 3 columns. The result stays
// between 1 and the number of tiles.
int launcher_controller_tile_columns(float available_width, float gap, int tiles) {
    const int c = (int)((available_width + gap) / (300 + gap));
    return std::clamp(c, 1, std::max(1, tiles));
}

// Builds the controller list in order of precedence: known PlayStation pads, the player's stored
// pad, then whatever else is connected. add_entry drops repeats, so a pad found in an earlier step
// keeps that entry. Returns the number written, 0 for a null model or output.
int launcher_source_entries(const LauncherModel* m, int p, const LauncherGamepadInfo* pads, int pad_count,
                            LauncherSourceEntry* out, int capacity) {
    if (!m || !out) return 0;
    capacity = std::min(capacity, (int)LAUNCHER_MAX_SOURCE_ENTRIES);
    int n = 0;
    if (is(m, "psx")) {
        const int known = launcher_binds_psx_known_count();
        for (int i = 0; i < known; ++i) {
            char guid[40] = "", name[64] = "";
            if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name)) continue;
            const LauncherGamepadInfo* c = connected_with(pads, pad_count, guid);
            // A connected pad's reported name replaces the stored one, unless the user chose a
            // custom name or the pad only reports "Gamepad".
            if (c && !launcher_binds_psx_name_is_custom(guid) && strcmp(c->name, "Gamepad") != 0)
                snprintf(name, sizeof name, "%s", c->name);
            add_entry(out, &n, capacity, guid, name, c ? c->instance_id : 0, c != nullptr);
        }
    }
    // Keeps the chosen pad in the list while it is unplugged, so the player's selection still has
    // a row, marked as disconnected, with the last known instance id.
    if (m->settings.source[p] == 2 && m->settings.pad_guid[p][0]) {
        const LauncherGamepadInfo* c = connected_with(pads, pad_count, m->settings.pad_guid[p]);
        add_entry(out, &n, capacity, m->settings.pad_guid[p], m->pad_name[p], c ? c->instance_id : m->pad_instance_id[p],
                  c != nullptr);
    }
    for (int i = 0; i < pad_count; ++i)
        add_entry(out, &n, capacity, pads[i].guid, pads[i].name, pads[i].instance_id, true);
    return n;
}

// Fills an already open combo, both in the tile and on the configuration page. Source is read once
// at the top, so a click changes the highlighted row from the next frame on.
void draw_source_selectables(const LauncherGamepads& gamepads, LauncherModel* m, int p) {
    if (!m) return;
    p = std::clamp(p, 0, VUVAZI_PLAYERS - 1);
    const int source = m->settings.source[p];
    if (ImGui::Selectable(T("None"), source == 0)) {
        launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
        if (is(m, "psx")) launcher_binds_refresh(m);
    }
    launcher_ui_record_item("None");
    // The first player gets two keyboard rows where the host offers a mouse. Both mean source 1
    // and differ in mouse_enabled, which is why they go through the mouse call and not
    // launcher_model_set_source.
    if (p == 0 && m->host.offers_mouse) {
        if (ImGui::Selectable(T("Keyboard + Mouse"), source == 1 && m->settings.mouse_enabled))
            launcher_model_set_mouse_source(m, 1);
        if (ImGui::Selectable(T("Keyboard"), source == 1 && !m->settings.mouse_enabled))
            launcher_model_set_mouse_source(m, 0);
    } else if (ImGui::Selectable(T("Keyboard"), source == 1)) {
        launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
        if (is(m, "psx")) launcher_binds_refresh(m);
    }
    launcher_ui_record_item("Keyboard");
    LauncherSourceEntry entries[LAUNCHER_MAX_SOURCE_ENTRIES];
    const int n = launcher_source_entries(m, p, gamepads.pads, gamepads.count, entries, LAUNCHER_MAX_SOURCE_ENTRIES);
    if (n == 0) {
        ImGui::BeginDisabled();
        ImGui::Selectable(T("(no gamepad connected)"), false);
        ImGui::EndDisabled();
        launcher_ui_record_item("(no gamepad connected)");
        return;
    }
    const int visible = launcher_model_visible_player_count(m);
    for (int i = 0; i < n; ++i) {
        const LauncherSourceEntry& e = entries[i];
        char label[128];
        // The text after ## is part of the ImGui id but is not shown, so two pads with the same
        // name stay separate rows. The precisions keep the GUID from being cut off: the longer
        // form needs at most 63 + 1 + 20 + 2 + 39 = 125 characters plus the terminator, within
        // 128.
        if (e.connected) snprintf(label, sizeof label, "%.63s##%.39s", e.name, e.guid);
        else snprintf(label, sizeof label, "%.63s %.20s##%.39s", e.name, T("(disconnected)"), e.guid);
        // A pad held by another visible player is greyed out. Players beyond the visible count do
        // not block it, even if their settings still name it.
        bool taken = false;
        for (int q = 0; q < visible && q < VUVAZI_PLAYERS; ++q)
            taken = taken || (q != p && m->settings.source[q] == 2 && strcmp(m->settings.pad_guid[q], e.guid) == 0);
        const bool selected = source == 2 && strcmp(m->settings.pad_guid[p], e.guid) == 0;
        if (taken) ImGui::BeginDisabled();
        if (ImGui::Selectable(label, selected)) {
            // The source has to be set first: the profile calls below receive only the model and
            // the player, not the pad. The SNES call counts players from 1, the PlayStation one
            // from 0.
            launcher_model_set_source(m, p, 2, e.instance_id, e.name, e.guid);
            if (is(m, "psx")) {
                launcher_binds_apply_psx_pad_profile(m, p);
                launcher_binds_refresh(m);
            } else if (is(m, "n64")) {
                launcher_binds_refresh(m);
            } else if (is(m, "snes")) {
                launcher_binds_apply_snes_pad_profile(m, p + 1);
                launcher_binds_refresh(m);
            }
        }
        if (taken) ImGui::EndDisabled();
        launcher_ui_record_item(e.name);
    }
}

void panel_controller_draw(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    if (!m || m->host.hide_controller_panel) return;
    const int tiles = std::max(1, launcher_model_visible_player_count(m));
    const float gap = t.label_gap;
    const float avail = ImGui::GetContentRegionAvail().x;
    const int columns = launcher_controller_tile_columns(avail, gap, tiles);
    // What is left after the gaps is divided evenly, so tiles stretch beyond 300: 940 wide with
    // three columns and a gap of 12 gives (940 - 24) / 3, about 305.
    const float width = (avail - (columns - 1) * gap) / columns;
    for (int p = 0; p < tiles; ++p) {
        // Tiles in the same row are joined by SameLine; the first tile of a later row gets a
        // vertical gap instead. With three columns, tile 3 opens the second row.
        if (p % columns != 0) ImGui::SameLine(0, gap);
        else if (p > 0) ImGui::Dummy(ImVec2(1, gap - ImGui::GetStyle().ItemSpacing.y));
        tile(view, m, t, p, width);
    }
}

void panel_input_draw(LauncherViewState&, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    lk_begin_growing_child("input", 0, true);
    eyebrow("INPUT");
    // Draws one offered option with its tooltip, or nothing at all. The toggles take no value and
    // flip the model's state, so they are called only when the checkbox differs from what the
    // model reported.
    auto row = [&](bool offered, const char* label, bool on, void (*toggle)(LauncherModel*), const char* tip) {
        if (!offered) return;
        bool shown = on;
        if (ImGui::Checkbox(T(label), &shown) && shown != on) toggle(m);
        if (tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(320);
            ImGui::TextUnformatted(T(tip));
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        ImGui::Dummy(ImVec2(1, t.gap - ImGui::GetStyle().ItemSpacing.y));
    };
    row(launcher_model_multitap_available(m), "Multitap", launcher_model_multitap_enabled(m),
        launcher_model_toggle_multitap,
        "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller ports. "
        "Netplay lobbies with 3 or more players always use multitap.");
    row(launcher_model_multitap_analog_available(m), "Multitap analog (hack)", launcher_model_multitap_analog_enabled(m),
        launcher_model_toggle_multitap_analog,
        "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital taps). Saved "
        "to game.toml / settings. Netplay hosts can enforce this for the lobby.");
    row(launcher_model_virtual_stylus_available(m), "Virtual Stylus", launcher_model_virtual_stylus_enabled(m),
        launcher_model_toggle_virtual_stylus, nullptr);
    lk_end_growing_child();
}

void draw_assist_tools(LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    lk_begin_growing_child("assist_tools_page", 0, true);
    eyebrow("ASSIST TOOLS / CHEATS");
    bool on = m->settings.assist_enabled != 0;
    if (ImGui::Checkbox(T("Enable Assist Tools / Cheats"), &on)) m->settings.assist_enabled = on ? 1 : 0;
    launcher_ui_record_item("Enable Assist Tools / Cheats");
    ImGui::Dummy(ImVec2(1, 6 - ImGui::GetStyle().ItemSpacing.y));
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    // The host's text is passed as an argument to "%s", so a percent sign in it is printed and not
    // read as a format.
    ImGui::TextWrapped("%s", m->host.assist_help && m->host.assist_help[0]
                                 ? m->host.assist_help
                                 : T("This optional host mode enables game-specific convenience features. The game "
                                     "window should disclose when it is active."));
    ImGui::PopStyleColor();
    // An empty range, such as both limits at 0, hides the speed section.
    if (m->host.fast_forward_min < m->host.fast_forward_max) {
        ImGui::Dummy(ImVec2(1, 8));
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.highlight));
        ImGui::TextUnformatted(T("FAST-FORWARD SPEED"));
        ImGui::PopStyleColor();
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
        ImGui::TextUnformatted(T("Target emulation speed while Fast-forward is held or latched."));
        ImGui::PopStyleColor();
        // Clamps a copy for display. A stored speed outside the host's range stays as it is until
        // the slider is moved.
        int speed = std::clamp((int)m->settings.fast_forward_speed, (int)m->host.fast_forward_min,
                               (int)m->host.fast_forward_max);
        ImGui::SetNextItemWidth(360);
        if (ImGui::SliderInt("##assist_fast_forward_speed", &speed, m->host.fast_forward_min, m->host.fast_forward_max,
                             "%dx", ImGuiSliderFlags_AlwaysClamp))
            m->settings.fast_forward_speed = speed;
    }
    if (m->host.host_binds) {
        ImGui::Dummy(ImVec2(1, 8));
        // The host's count is limited to the size of the settings arrays, since the loop indexes
        // assist_keys and assist_pads with it.
        const int n = std::min((int)m->host.assist_action_count, (int)VUVAZI_ASSIST_ACTIONS);
        if (m->host.assist_action_names && n > 0) {
            ImGui::PushStyleColor(ImGuiCol_Text, col(t.highlight));
            ImGui::TextUnformatted(m->host.assist_is_global ? T("ASSIST CONTROLS") : T("HOST SHORTCUTS"));
            ImGui::PopStyleColor();
            ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
            ImGui::TextUnformatted(m->host.assist_is_global
                                       ? T("Global controls; they only operate while Assist Tools is enabled.")
                                       : T("Press a controller button or chord."));
            ImGui::PopStyleColor();
            if (ImGui::BeginTable("assist_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
                ImGui::TableSetupColumn(T("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
                ImGui::TableSetupColumn(T("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
                ImGui::TableSetupColumn(T("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
                ImGui::TableHeadersRow();
                for (int i = 0; i < n; ++i) {
                    ImGui::PushID(i);
                    ImGui::TableNextRow();
                    ImGui::TableNextColumn();
                    ImGui::TextUnformatted(m->host.assist_action_names[i] ? m->host.assist_action_names[i] : "");
                    // capture_row is also used for the ordinary binding rows, so capture_assist
                    // must be set as well before row i may show the prompt.
                    const bool cap = m->capturing && m->capture_assist && m->capture_row == i;
                    char key[48], pad[48], label[80];
                    ImGui::TableNextColumn();
                    if (m->settings.assist_keys[i] < 1) snprintf(key, sizeof key, "%s", T("(unbound)"));
                    else launcher_key_label(m->settings.assist_keys[i], key);
                    // ImGui takes the id from the part starting at ###, so the button keeps its
                    // identity while its text changes between the key and the prompt.
                    snprintf(label, sizeof label, "%s###k", cap && !m->capture_pad ? T("[ press a key... ]") : key);
                    if (ImGui::Button(label, ImVec2(170, 0))) launcher_model_begin_assist_capture(m, i, 0);
                    ImGui::TableNextColumn();
                    settings_pad_label(m->settings.assist_pads[i], pad);
                    snprintf(label, sizeof label, "%s###p", cap && m->capture_pad ? T("[ press a button... ]") : pad);
                    if (ImGui::Button(label, ImVec2(170, 0))) launcher_model_begin_assist_capture(m, i, 1);
                    ImGui::PopID();
                }
                ImGui::EndTable();
            }
            if (lk_button(m->host.assist_is_global ? "Reset Assist Controls" : "Reset Host Shortcuts", ImVec2(0, 0)))
                launcher_model_reset_assist_bindings(m);
            if (m->capturing && m->capture_assist) {
                ImGui::PushStyleColor(ImGuiCol_Text, col(t.warning));
                ImGui::TextUnformatted(T("Listening... (Esc cancels, Backspace unbinds)"));
                ImGui::PopStyleColor();
            }
        }
    }
    lk_end_growing_child();
}
