// The controller configuration page: source, Transfer Pak, mouse, motion
// and camera cards, the bindings card with its auto map, the Zapper and
// assist cards.
#include "launcher/bindings/controller_page.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "launcher/bindings/binds_hub.h"
#include "launcher/bindings/binds_stores.h"
#include "launcher/bindings/capture.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_view_state.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/host_cards.h"

namespace {

// Draws the configuration page of the selected player as a column of cards, chosen by what the
// host offers and what the profile is. The cards read the LauncherModel, refresh its labels where
// needed and pass clicks on to launcher_model and launcher_binds calls. A bind button only arms a
// capture in the model; the input arrives outside this code and shows up in a later frame. Auto
// map chains such captures: its position and player live in two statics that automap_step advances
// as the generic and Game Boy cards are drawn, while the PlayStation card uses the model's own
// map_all.
int s_automap_i = -1;
// The player the auto map was started for, -1 when idle. The position above is the next grid cell
// to arm, so while a capture runs it equals the one-based number of the cell being captured.
int s_automap_player = -1;

// Indexed by camera slot, like kPadDefaults below. Both tables must keep the same order and have
// an entry for each of the LAUNCHER_CAMERA_KEYS slots that camera_card walks through.
const char* const kActionLabels[12] = {"Look up",  "Look down", "Look left",      "Look right",
                                       "Roll left", "Roll right", "Zoom in",       "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Quillan 3D"};
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};
const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};

ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
const char* T(const char* s) { return launcher_i18n_text(s); }

// Clamps the selection so it can index the per-player arrays in the settings and the model without
// a further check.
int player_index(const LauncherModel* m) { return std::clamp(m->selected_player, 0, VUVAZI_PLAYERS - 1); }
bool pad_source(const LauncherModel* m, int p) { return m->settings.source[p] == 2; }
// Profiles need a GUID to belong to, so a controller source without one is not enough for the
// profile buttons or for the PlayStation pad bindings.
bool pad_with_guid(const LauncherModel* m, int p) { return pad_source(m, p) && m->settings.pad_guid[p][0]; }
bool is(const LauncherModel* m, const char* id) {
    return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0;
}

void title(const LauncherTheme& t, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.highlight));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}
void muted(const LauncherTheme& t, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}
void status(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// A wrap position of 0 wraps at the edge of the content region, which the longer bind and save
// notes need.
void wrapped_status(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::PushTextWrapPos(0);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The profile's label for a binding row, or "?" when there is no profile or the row is out of
// range, so callers may pass a row unchecked. Calls with a string and a theme go to a different
// overload that draws a caption.
const char* row_label(const LauncherModel* m, int row) {
    if (m->profile && m->profile->pad_buttons && row >= 0 && row < m->profile->pad_button_count)
        return m->profile->pad_buttons[row].label;
    return "?";
}

// The binding grids' label column: the widest of the first `rows` labels
// and a margin, never narrower than 70.
float row_label_width(const LauncherModel* m, int rows) {
    float widest = 0;
    for (int r = 0; r < rows; ++r) widest = std::max(widest, ImGui::CalcTextSize(row_label(m, r)).x);
    // A widest label of 64 gives a column of 84; one of 40 would give 60 and is raised to 70.
    return std::max(70.0f, widest + 20);
}

// ---- cards ----

double s_profile_saved_until = 0;
// Shared by the rename dialogs of the three systems. It is filled with the current name when
// Rename is pressed, and holds at most 63 characters.
char s_rename_buf[64];

// Shows the note while ImGui's clock is below the time set by a save, which is 2.5 seconds ahead.
// Drawn on the current line, so it has to follow the buttons directly.
void profile_saved_note(const LauncherTheme& t) {
    if (ImGui::GetTime() < s_profile_saved_until) {
        ImGui::SameLine();
        status(t.highlight, T("Input Profile Saved!"));
    }
}

// The rename modal of the source card; `rename` gets a non-empty name.
void rename_modal(LauncherModel* m, int player, const char* title_text, const char* prompt, const char* field,
                  void (*rename)(LauncherModel*, int, const char*)) {
    // Returns false while the dialog is closed, and EndPopup may only follow a true result. The
    // title doubles as the popup id and must equal the string given to OpenPopup.
    if (!ImGui::BeginPopupModal(title_text, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(T(prompt));
    ImGui::SetNextItemWidth(320);
    // Gives the text field the focus in the first frame only; doing it on later frames would pull
    // the focus back from the buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText(field, s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
    launcher_ui_record_item(field);
    if (lk_button("Cancel", ImVec2(120, 0)) || lk_dialog_cancel_key()) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    // Enter counts as OK. An empty name does nothing and leaves the dialog open.
    if ((lk_button("OK", ImVec2(120, 0)) || enter) && s_rename_buf[0]) {
        rename(m, player, s_rename_buf);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Save / Rename / Delete of the player's controller profile (SNES, N64 and
// PlayStation); disabled unless the player's source is a pad with a GUID.
void profile_buttons(LauncherModel* m, const LauncherTheme& t, int p) {
    const bool snes = is(m, "snes"), n64 = is(m, "n64"), psx = is(m, "psx");
    if (!snes && !n64 && !psx) return;
    // Read once, so BeginDisabled and EndDisabled stay paired even if a button in between changes
    // the player's pad.
    const bool usable = pad_with_guid(m, p);
    // Fetches the stored names when the pad's name is still empty, so the rename field can start
    // with it.
    if (psx && usable && !m->pad_name[p][0]) launcher_binds_hydrate_psx_pad_names(m);
    const char* modal = snes ? "Rename Controller" : "Rename Gamepad";
    if (!usable) ImGui::BeginDisabled();
    // The PlayStation has its Save Profile button in the bindings card, where it also covers the
    // keyboard. The SameLine calls continue the row of the source combo.
    if (!psx) {
        ImGui::SameLine();
        if (lk_button("Save Profile", ImVec2(0, 0))) {
            if (snes) launcher_binds_save_snes_gamepad(m, p + 1);
            else {
                launcher_binds_save_n64_gamepad(m, p + 1);
                s_profile_saved_until = ImGui::GetTime() + 2.5;
            }
        }
        if (snes && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
            ImGui::SetTooltip("%s", T("Store this controller's mapping, name and deadzone so it comes back next time it is selected"));
    }
    ImGui::SameLine();
    if (lk_button(snes ? "Rename" : "Rename Gamepad", ImVec2(0, 0))) {
        snprintf(s_rename_buf, sizeof s_rename_buf, "%s", m->pad_name[p]);
        // The popup is opened here and begun in rename_modal at the same level of the ImGui id
        // stack; a PushID around only one of them would give two different popups.
        ImGui::OpenPopup(modal);
    }
    ImGui::SameLine();
    const char* del = snes ? "Delete Profile" : "Delete Gamepad";
    if (lk_button(del, ImVec2(130, 0))) {
        // These store calls count players from 1, while p counts from 0.
        if (snes) launcher_binds_delete_snes_gamepad(m, p + 1);
        else if (n64) launcher_binds_delete_n64_gamepad(m, p + 1);
        else launcher_binds_delete_psx_gamepad(m, p + 1);
    }
    if (!psx && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", snes ? T("Forget this controller's saved profile. The mapping in use is not changed.")
                                     : T("Forget this controller's saved mapping, name and deadzone."));
    // Ended before the dialog is drawn, so the dialog does not take over the disabled state.
    if (!usable) ImGui::EndDisabled();
    if (n64) profile_saved_note(t);
    if (snes) rename_modal(m, p + 1, modal, "Display name for this controller:", "##snes_rename_pad",
                           launcher_binds_rename_snes_gamepad);
    else if (n64) rename_modal(m, p + 1, modal, "Display name for this gamepad:", "##n64_rename_pad",
                               launcher_binds_rename_n64_gamepad);
    else rename_modal(m, p + 1, modal, "Display name for this gamepad:", "##rename_pad",
                      launcher_binds_rename_psx_gamepad);
}

// Source combo, profile buttons and deadzone of the selected player. The combo's content is the
// same list as on the dashboard tiles.
void source_card(const LauncherGamepads& gamepads, LauncherModel* m, const LauncherTheme& t) {
    const int p = player_index(m);
    lk_begin_growing_child("cfg_src", 0, true);
    char text[96];
    snprintf(text, sizeof text, "%s %d", T("CONTROLLER - PLAYER"), p + 1);
    title(t, text);
    row_label("Input source", t);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", T(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(gamepads, m, p);
        ImGui::EndCombo();
    }
    launcher_ui_record_item("##csrc");
    profile_buttons(m, t, p);
    row_label("Deadzone", t);
    int dz = m->settings.deadzone[p];
    // The slider normally ends at 50. A stored value above that, say 65, widens it to 100 so the
    // value lies within the range; once it is brought down to 50 or less, the next frame uses the
    // short range again.
    const int top = dz > 50 ? 100 : 50;
    ImGui::SetNextItemWidth(240);
    if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp)) launcher_model_set_deadzone(m, p, dz);
    launcher_ui_record_item("##dz");
    lk_end_growing_child();
}

// Sensitivity, axis inversion and the binding of three mouse buttons to rows of the pad. A binding
// is a row number, or a negative value for none.
void mouse_card(LauncherModel* m, const LauncherTheme& t) {
    lk_begin_growing_child("cfg_mouse", 0, true);
    eyebrow("MOUSE");
    row_label("Sensitivity", t);
    float sens = m->settings.mouse_sensitivity;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
    bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
    // The local flag only feeds the checkbox. The toggle flips the model's own value, which is
    // read again in the next frame.
    if (ImGui::Checkbox(T("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
    ImGui::SameLine();
    if (ImGui::Checkbox(T("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
    const int rows = launcher_model_active_button_count(m, player_index(m));
    for (int b = 0; b < 3; ++b) {
        ImGui::PushID(b);
        row_label(kMouseRows[b], t);
        const int bound = m->settings.mouse_bind[b];
        ImGui::SetNextItemWidth(200);
        // A binding beyond the current row count, for instance one made with a larger pad, is
        // shown as None but stays stored until another choice is made.
        if (ImGui::BeginCombo("##mbtn", bound >= 0 && bound < rows ? row_label(m, bound) : T("None"))) {
            if (ImGui::Selectable(T("None"), bound < 0)) launcher_model_set_mouse_bind(m, b, -1);
            for (int r = 0; r < rows; ++r) {
                // The id comes from the row number, so two rows with the same label do not
                // collide.
                ImGui::PushID(r);
                if (ImGui::Selectable(row_label(m, r), bound == r)) launcher_model_set_mouse_bind(m, b, r);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::PopID();
    }
    lk_end_growing_child();
}

// Shows the sensitivity and a live meter for the first player's pad. It reads index 0 throughout,
// which is why the page draws it for that player alone.
void motion_card(const LauncherGamepads& gamepads, LauncherModel* m, const LauncherTheme& t) {
    lk_begin_growing_child("cfg_motion", 0, true);
    eyebrow("MOTION");
    row_label("Gyro sensitivity", t);
    float sens = m->settings.gyro_sensitivity;
    ImGui::SetNextItemWidth(200);
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);
    const LauncherGamepadInfo* pad = nullptr;
    const LauncherGamepadInfo* pads = gamepads.pads;
    if (pad_source(m, 0) && gamepads.count > 0) {
        // The instance id is tried first because it names one plugged-in device, while two pads of
        // the same model can share a GUID. The GUID search runs only if no instance matched.
        for (int i = 0; i < gamepads.count && !pad; ++i)
            if (m->pad_instance_id[0] > 0 && pads[i].instance_id == m->pad_instance_id[0]) pad = &pads[i];
        for (int i = 0; i < gamepads.count && !pad; ++i)
            if (m->settings.pad_guid[0][0] && strcmp(pads[i].guid, m->settings.pad_guid[0]) == 0) pad = &pads[i];
    }
    if (!pad) muted(t, T("No gyro controller detected"));
    else if (!pad->gyro_present) muted(t, T("Selected controller has no gyro sensor"));
    else ImGui::TextUnformatted(pad->name);
    const float rate = pad && pad->gyro_present ? pad->gyro_rate : 0.0f;
    // Turns the sensor rate into the meter's value with the sign reversed: 1 rad/s at sensitivity
    // 1 gives -128, and 3 rad/s at sensitivity 4 just reaches the limit of -1536. Without a gyro
    // the rate is 0 and the bar rests in the middle.
    const float output = std::clamp(-128.0f * rate * sens, -1536.0f, 1536.0f);
    const float w = std::min(360.0f, ImGui::GetContentRegionAvail().x), h = 26;
    const ImVec2 a = ImGui::GetCursorScreenPos();
    // Reserves the meter's area in the layout, as the drawing below does not. The width is kept at
    // 1 or more because ImGui rejects a zero-sized invisible button.
    ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(1.0f, w), h));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float cx = a.x + w / 2;
    dl->AddRectFilled(a, ImVec2(a.x + w, a.y + h), ImGui::GetColorU32(col(t.control)), 4);
    for (int k = -2; k <= 2; ++k) {
        // Five ticks, 0.2 of the width apart: at 360 pixels they lie 72 and 144 on either side of
        // the centre line, which is drawn thicker.
        const float x = cx + k * 0.2f * w;
        dl->AddLine(ImVec2(x, a.y + 4), ImVec2(x, a.y + h - 4), ImGui::GetColorU32(col(t.border)), k == 0 ? 2.0f : 1.0f);
    }
    // Scales the value to half the width, so the bar cannot leave the meter: -128 at 360 pixels
    // gives -15, to the left of centre.
    const float bar = output / 1536.0f * (w / 2);
    // min and max put the corners in order for a bar on either side of the centre.
    dl->AddRectFilled(ImVec2(std::min(cx, cx + bar), a.y + 8), ImVec2(std::max(cx, cx + bar), a.y + h - 8),
                      ImGui::GetColorU32(col(t.accent)));
    dl->AddLine(ImVec2(cx + bar, a.y + 2), ImVec2(cx + bar, a.y + h - 2), ImGui::GetColorU32(col(t.text)), 3.0f);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextWrapped("%s", T("A compatible controller motion sensor is used automatically. Mouse drag remains "
                               "available as a fallback."));
    ImGui::PopStyleColor();
    lk_end_growing_child();
}

// The first enabled feature that declares camera input opens the card.
bool camera_feature_enabled(const LauncherModel* m) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    // Both callbacks are needed to walk the list; a host without mods has no camera card.
    if (!mods || !mods->feature_count || !mods->feature_get) return false;
    const int n = mods->feature_count(mods->user_data);
    for (int i = 0; i < n; ++i) {
        VuvaziLauncherCModFeature f;
        // Cleared for each feature, so a field the callback does not fill in reads as 0 and not as
        // the previous feature's value.
        memset(&f, 0, sizeof f);
        if (!mods->feature_get(mods->user_data, i, &f)) continue;
        if (f.enabled && f.camera_input) return true;
    }
    return false;
}

void camera_card(LauncherModel* m, const LauncherTheme& t) {
    // Runs before the table so that the key labels below are current in this frame.
    launcher_binds_refresh_camera(m);
    lk_begin_growing_child("cfg_camera", 0, true);
    eyebrow("3D CAMERA");
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextWrapped("%s", T("Active while the enabled Quillan mod is running. Right-stick look is the gamepad "
                               "default; keyboard actions use the numpad."));
    ImGui::PopStyleColor();
    if (ImGui::BeginTable("camera_binds", 3)) {
        ImGui::TableSetupColumn(T("Action"));
        ImGui::TableSetupColumn(T("Keyboard"));
        ImGui::TableSetupColumn(T("Gamepad default"));
        ImGui::TableHeadersRow();
        for (int slot = 0; slot < LAUNCHER_CAMERA_KEYS; ++slot) {
            ImGui::PushID(slot);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(T(kActionLabels[slot]));
            ImGui::TableNextColumn();
            // Fixed before the button, since a click arms the capture at once and would otherwise
            // cause a style pop without a push.
            const bool capturing = m->camera_capturing && m->camera_index == slot;
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, col(t.accent));
            char label[64];
            snprintf(label, sizeof label, "%s###cam", capturing ? T("[ press a key... ]") : m->camera_key_labels[slot]);
            if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_camera_capture(m, slot);
            if (capturing) ImGui::PopStyleColor();
            ImGui::TableNextColumn();
            muted(t, T(kPadDefaults[slot]));
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (lk_button("Reset Camera Bindings", ImVec2(0, 0))) launcher_binds_reset_camera(m);
    if (m->camera_capturing) status(t.warning, T("Listening... (Esc cancels, Backspace unbinds)"));
    lk_end_growing_child();
}

// The PlayStation bindings card (keyboard or the player's gamepad).
const int kPsxGrid[24] = {0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7, 11, 16, 20, 12, 17, 21, 13, 18, 22, 14, 19, 23, 15};

// Shows all 24 rows for one device at a time: the pad if the player has one with a GUID, otherwise
// the keyboard. Left-click rebinds a row, and on the keyboard right-click sets its alternate.
// Unlike the other binding cards it leaves running through all rows to the model's map_all.
void psx_binds_card(LauncherModel* m, const LauncherTheme& t) {
    const int p = player_index(m);
    const bool pad = pad_with_guid(m, p);
    char text[96];
    snprintf(text, sizeof text, pad ? "GAMEPAD BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    title(t, text);
    if (!pad) {
        ImGui::SameLine();
        muted(t, T("  (right-click a bind for an alternate)"));
    }
    float widest = 0;
    for (int r = 0; r < 24; ++r) widest = std::max(widest, ImGui::CalcTextSize(row_label(m, r)).x);
    if (ImGui::BeginTable(pad ? "psx_pad_binds" : "psx_key_binds", 3)) {
        for (int k = 0; k < 24; ++k) {
            // The table fills from left to right, so reading kPsxGrid in threes gives the columns
            // 0-3 and 16-19, 4-7 and 20-23, 8-11 and 12-15. Cell 12, for example, is row 16. Each
            // row number must occur once, as it is also the ImGui id.
            const int row = kPsxGrid[k];
            ImGui::TableNextColumn();
            ImGui::PushID(row);
            ImGui::AlignTextToFramePadding();
            muted(t, row_label(m, row));
            ImGui::SameLine(widest + 12);
            const bool capturing = m->capturing && m->capture_row == row;
            const char* shown;
            if (pad) {
                shown = capturing ? (m->map_all_pad ? T("[ release button... ]") : T("[ press a button... ]"))
                        : m->bind_pad_labels[p][row][0] ? m->bind_pad_labels[p][row]
                                                        : T("(unbound)");
            } else {
                shown = capturing ? (m->capture_secondary ? T("[ press an alt... ]") : T("[ press a key... ]"))
                        : m->bind_key_labels[p][row][0] ? m->bind_key_labels[p][row]
                                                        : T("(unbound)");
            }
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, col(t.accent));
            char label[64];
            snprintf(label, sizeof label, "%s###b", shown);
            if (ImGui::Button(label, ImVec2(140, 0))) {
                // Binding a single row ends a Map All run, so the capture does not move on to
                // further rows.
                m->map_all = false;
                if (pad) {
                    launcher_model_begin_pad_capture(m, row);
                    // If something on the pad is already held as the capture starts, the flag
                    // changes the prompt to one that asks for the release.
                    if (!launcher_input_gamepad_at_rest(m->pad_instance_id[p])) m->map_all_pad = true;
                } else {
                    launcher_model_begin_capture_slot(m, row, 0);
                }
            }
            // ImGui's button reacts to the left mouse button only, so the right one is checked by
            // hand on the hovered item. It arms slot 1, the alternate key.
            if (!pad && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right)) {
                m->map_all = false;
                launcher_model_begin_capture_slot(m, row, 1);
            }
            if (capturing) ImGui::PopStyleColor();
            if (!pad) {
                const char* alt = m->bind_key2_labels[p][row];
                // An alternate counts as missing when its label is empty and also when it is the
                // text "(unbound)"; otherwise the dot would mark rows without one.
                const bool bound = alt[0] && strcmp(alt, "(unbound)") != 0;
                if (bound) {
                    const ImVec2 b = ImGui::GetItemRectMax(), a = ImGui::GetItemRectMin();
                    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(b.x - 6, a.y + 6), 2.5f,
                                                                ImGui::GetColorU32(col(t.highlight)));
                }
                // The dot goes through the draw list and is not an item, so this still refers to
                // the bind button.
                if (ImGui::IsItemHovered()) {
                    if (bound)
                        ImGui::SetTooltip("Alternate: %s\nRight-click to rebind it (key or mouse button)", alt);
                    else
                        ImGui::SetTooltip("%s", T("No alternate bound\nRight-click to set one (key or mouse button)"));
                }
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (lk_button("Map All Bindings", ImVec2(0, 0))) {
        launcher_model_begin_map_all(m);
        // The same check as for a single bind: a pad that is not at rest when the run starts asks
        // for the release first.
        if (pad && !launcher_input_gamepad_at_rest(m->pad_instance_id[p])) m->map_all_pad = true;
    }
    ImGui::SameLine();
    if (lk_button("Reset to Defaults", ImVec2(0, 0))) launcher_binds_reset_player(m, p + 1);
    ImGui::SameLine();
    if (lk_button("Save Profile", ImVec2(120, 0))) {
        if (pad) launcher_binds_save_psx_gamepad(m, p + 1);
        else launcher_binds_save_psx_keyboard(m, p + 1);
        s_profile_saved_until = ImGui::GetTime() + 2.5;
    }
    profile_saved_note(t);
    if (m->capturing) {
        const char* suffix = m->map_all ? " \xE2\x80\x94 Map All" : "";
        // The capture row may lie outside the 24 rows, in which case the line shows "?" in place
        // of a label.
        const char* label = m->capture_row >= 0 && m->capture_row < 24 ? row_label(m, m->capture_row) : "?";
        char line[192];
        if (pad && m->map_all_pad)
            snprintf(line, sizeof line, "Release Button (Esc cancels, Backspace unbinds)%s", suffix);
        else if (pad)
            snprintf(line, sizeof line, "Map an input to %s (Esc cancels, Backspace unbinds)%s", label, suffix);
        else
            snprintf(line, sizeof line, "Map %s to %s (Esc cancels, Backspace unbinds)%s",
                     m->capture_secondary ? "an alternate key / mouse button" : "a key", label, suffix);
        status(t.warning, line);
    }
}

// Auto map, driven by the page each frame: one row's capture at a time.
void automap_step(LauncherModel* m, int p, int rows, bool pad_column) {
    // Does nothing while idle or while another player's page is shown, so an auto map waits there
    // until its own player is selected again.
    if (s_automap_i < 0 || s_automap_player != p) return;
    // Escape during a capture belongs to that capture. Here it ends the whole run, in the moments
    // between two captures.
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) && !m->capturing) {
        launcher_automap_stop();
        return;
    }
    if (m->capturing) return;
    // Waits until the pad is let go; otherwise the button just bound would be taken for the next
    // row too. A pad without an instance id is not waited for.
    if (pad_column && m->pad_instance_id[p] > 0 && !launcher_input_gamepad_at_rest(m->pad_instance_id[p])) return;
    // Reached once the last capture has ended: with 8 rows the eighth arming leaves the position
    // at 8, and the frame after that capture stops the run.
    if (s_automap_i >= rows) {
        launcher_automap_stop();
        return;
    }
    // Goes through the cells in the order they are drawn, so the prompts move along the grid as
    // the user sees it.
    const int row = launcher_binds_grid_row(m->profile, rows, s_automap_i);
    if (pad_column) launcher_model_begin_pad_capture(m, row);
    else launcher_model_begin_capture(m, row);
    ++s_automap_i;
}

// The bindings card for systems without one of their own. It shows one button per row, for the
// controller or the keyboard depending on the source, and runs the auto map over the same rows.
// Host bindings are formatted from their codes, others come as ready labels from the refresh
// below.
void generic_binds_card(LauncherModel* m, const LauncherTheme& t) {
    const int p = player_index(m);
    launcher_binds_refresh(m);
    const bool host_binds = m->host.host_binds;
    const bool grid = m->profile && m->profile->pad_grid;
    // Only hosts with their own bindings or profiles with a pad grid offer controller binds here;
    // otherwise the keyboard is shown even for a controller source.
    const bool pad_column = (host_binds || grid) && pad_source(m, p);
    char text[96];
    snprintf(text, sizeof text, (host_binds || grid) ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d",
             p + 1);
    title(t, text);
    const int rows = launcher_model_active_button_count(m, p);
    const float label_w = row_label_width(m, rows);
    const float cell_w = label_w + 160 + 16;
    // The profile's own layout is used only if its cells match the row count exactly, the same
    // test launcher_binds_grid_row makes. Any other count falls back to as many columns as fit.
    const bool ordered = m->profile && m->profile->pad_grid_order &&
                         m->profile->pad_grid_columns * m->profile->pad_grid_rows == rows && rows > 0;
    const int columns = ordered ? m->profile->pad_grid_columns
                                : launcher_binds_grid_columns(ImGui::GetContentRegionAvail().x, cell_w);
    // Called before the table, so a row armed now already shows its prompt in this frame.
    automap_step(m, p, rows, pad_column);
    if (rows > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
        for (int k = 0; k < rows; ++k) {
            // Maps the cell to its binding row. The row, not the cell, becomes the id and the
            // index for labels and captures.
            const int row = launcher_binds_grid_row(m->profile, rows, k);
            ImGui::TableNextColumn();
            ImGui::PushID(row);
            ImGui::AlignTextToFramePadding();
            muted(t, row_label(m, row));
            ImGui::SameLine(label_w);
            const bool capturing = m->capturing && m->capture_row == row;
            char shown[64];
            if (capturing) {
                snprintf(shown, sizeof shown, "%s", pad_column ? T("[ press a button... ]") : T("[ press a key... ]"));
            } else if (host_binds) {
                if (pad_column) settings_pad_label(m->settings.pad_binds[p][row], shown);
                else launcher_key_label(m->settings.key_binds[p][row], shown);
            } else {
                const char* l = pad_column ? m->bind_pad_labels[p][row] : m->bind_key_labels[p][row];
                snprintf(shown, sizeof shown, "%s", l[0] ? l : T("(unbound)"));
            }
            if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, col(t.accent));
            char label[80];
            snprintf(label, sizeof label, "%s###bind", shown);
            if (ImGui::Button(label, ImVec2(160, 0))) {
                if (pad_column) launcher_model_begin_pad_capture(m, row);
                else launcher_model_begin_capture(m, row);
            }
            launcher_ui_record_item(row_label(m, row));
            if (capturing) ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (s_automap_i >= 0 && s_automap_player == p) {
        if (lk_button("Cancel Auto Map", ImVec2(0, 0))) launcher_automap_stop();
        ImGui::SameLine();
        if (lk_button("Reset to Defaults", ImVec2(0, 0))) {
            if (host_binds) launcher_model_reset_player_bindings(m, p);
            else launcher_binds_reset_player(m, p + 1);
        }
        char line[160];
        // Between two captures a pad that is still held blocks automap_step, and this line tells
        // the user why nothing happens.
        if (pad_column && m->pad_instance_id[p] > 0 && !m->capturing &&
            !launcher_input_gamepad_at_rest(m->pad_instance_id[p])) {
            status(t.warning, T("Auto Map - release the controller to continue"));
        } else if (s_automap_i >= 0) {
            // The position is already one past the armed cell, so 3 means the third cell: the line
            // reads 3/8 and takes the label of cell 2. The minimum of 1 covers a run that has not
            // armed anything yet.
            const int at = std::max(1, s_automap_i);
            snprintf(line, sizeof line, "Auto Map %d/%d - press %s%s", at, rows,
                     row_label(m, launcher_binds_grid_row(m->profile, rows, at - 1)),
                     pad_column ? " on the controller" : "");
            status(t.accent, line);
        }
    } else {
        if (lk_button("Auto Map All", ImVec2(0, 0))) {
            // Only sets the start. automap_step has already run in this frame, so the first row is
            // armed in the next one.
            s_automap_i = 0;
            s_automap_player = p;
        }
        ImGui::SameLine();
        if (lk_button("Reset to Defaults", ImVec2(0, 0))) {
            if (host_binds) launcher_model_reset_player_bindings(m, p);
            else launcher_binds_reset_player(m, p + 1);
        }
        if (m->capturing) status(t.warning, T("Listening... (Esc cancels, Backspace unbinds)"));
    }
}

// The Game Boy bindings card: both keys of every joypad button, each its
// own capture; a key taken here leaves whichever button had it.
void gb_binds_card(LauncherModel* m, const LauncherTheme& t) {
    const int p = player_index(m);
    launcher_binds_refresh(m);
    char text[96];
    snprintf(text, sizeof text, "KEYBOARD BINDINGS - PLAYER %d", p + 1);
    title(t, text);
    const int rows = launcher_model_active_button_count(m, p);
    const float label_w = row_label_width(m, rows), key_w = 104, gap = 6;
    // Label, two keys, the gap between them and a margin: a label column of 70 gives 70 + 208 + 6
    // + 16 = 300, so 940 pixels hold three columns.
    const float cell_w = label_w + 2 * key_w + gap + 16;
    const int columns = launcher_binds_grid_columns(ImGui::GetContentRegionAvail().x, cell_w);
    // An auto map's takings are told together once it is done.
    m->bind_note_gather = s_automap_i >= 0 && s_automap_player == p;
    // Always in the keyboard mode, so the step arms key captures and does not wait for a pad to
    // come to rest.
    automap_step(m, p, rows, false);
    if (rows > 0 && ImGui::BeginTable("binds", columns, ImGuiTableFlags_SizingFixedFit)) {
        for (int c = 0; c < columns; ++c) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell_w);
        for (int k = 0; k < rows; ++k) {
            const int row = launcher_binds_grid_row(m->profile, rows, k);
            ImGui::TableNextColumn();
            ImGui::PushID(row);
            ImGui::AlignTextToFramePadding();
            muted(t, row_label(m, row));
            for (int slot = 0; slot < 2; ++slot) {
                // Slot 0 starts right after the label and slot 1 one key and gap further: at 70
                // and 180 for a label column of 70.
                ImGui::SameLine(label_w + slot * (key_w + gap));
                // capture_secondary is compared with the slot, so just one of the row's two
                // buttons shows the prompt.
                const bool capturing = m->capturing && m->capture_row == row && m->capture_secondary == slot;
                const char* l = slot ? m->bind_key2_labels[p][row] : m->bind_key_labels[p][row];
                char label[80];
                // The id leaves the shown key out: the button keeps the
                // keyboard focus while its text changes during a capture.
                snprintf(label, sizeof label, "%s###key%d", capturing ? T("[ key... ]") : l[0] ? l : T("(unbound)"), slot);
                if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, col(t.accent));
                if (ImGui::Button(label, ImVec2(key_w, 0))) launcher_model_begin_capture_slot(m, row, slot);
                if (capturing) ImGui::PopStyleColor();
                char record[64];
                // Both buttons share the row's label, so the second gets a suffix to make its
                // record distinct.
                snprintf(record, sizeof record, slot ? "%s (second key)" : "%s", row_label(m, row));
                launcher_ui_record_item(record);
            }
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (s_automap_i >= 0 && s_automap_player == p) {
        if (lk_button("Cancel Auto Map", ImVec2(0, 0))) launcher_automap_stop();
        ImGui::SameLine();
        if (lk_button("Reset to Defaults", ImVec2(0, 0))) launcher_binds_reset_player(m, p + 1);
        // As in the generic card, Cancel may just have reset the position to -1.
        if (s_automap_i >= 0) {
            char line[160];
            const int at = std::max(1, s_automap_i);
            snprintf(line, sizeof line, "Auto Map %d/%d - press %s", at, rows,
                     row_label(m, launcher_binds_grid_row(m->profile, rows, at - 1)));
            status(t.accent, line);
        }
    } else {
        if (lk_button("Auto Map All", ImVec2(0, 0))) {
            s_automap_i = 0;
            s_automap_player = p;
            // Drops the note from earlier binds, so what is shown after the run comes from this
            // auto map.
            m->bind_note[0] = '\0';
        }
        ImGui::SameLine();
        if (lk_button("Reset to Defaults", ImVec2(0, 0))) launcher_binds_reset_player(m, p + 1);
        if (m->capturing) status(t.warning, T("Listening... (Esc cancels, Delete unbinds)"));
        else if (m->bind_note[0]) {
            wrapped_status(t.warning, m->bind_note);
            launcher_ui_record_item("##bind_note");
        }
    }
    // Stands outside the branches above, so a save note is visible during an auto map or a capture
    // as well.
    if (m->save_note[0]) {
        wrapped_status(t.warning, m->save_note);
        launcher_ui_record_item("##save_note");
    }
}

void zapper_card(LauncherModel* m, const LauncherTheme& t) {
    lk_begin_growing_child("cfg_zapper", 0, true);
    status(t.accent, T("ZAPPER (LIGHT GUN)"));
    muted(t, T("The mouse is the Zapper: move to aim, left-click to fire."));
    bool mouse = m->zapper_mouse, cross = m->zapper_crosshair;
    if (ImGui::Checkbox(T("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
    if (ImGui::Checkbox(T("Show crosshair (hides the OS cursor)"), &cross)) launcher_model_toggle_zapper_crosshair(m);
    lk_end_growing_child();
}

// Edits the same assist_keys and assist_pads as the Assist Tools page, so a change made on either
// shows on both. The names are read without a null check on the array itself, which the caller has
// to make.
void assist_card(LauncherModel* m, const LauncherTheme& t) {
    lk_begin_growing_child("cfg_assist_binds", 0, true);
    title(t, m->host.assist_is_global ? T("ASSIST SHORTCUTS") : T("HOST SHORTCUTS"));
    ImGui::SameLine();
    muted(t, m->host.assist_is_global ? T("(global; requires Assist Tools)") : T("(keyboard and controller)"));
    if (ImGui::BeginTable("controller_assist_binds", 3)) {
        ImGui::TableSetupColumn(T("Action"));
        ImGui::TableSetupColumn(T("Keyboard"));
        ImGui::TableSetupColumn(T("Controller"));
        ImGui::TableHeadersRow();
        // Limits the host's count to the size of the settings arrays indexed below.
        const int n = std::min((int)m->host.assist_action_count, (int)VUVAZI_ASSIST_ACTIONS);
        for (int i = 0; i < n; ++i) {
            ImGui::PushID(i);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted(m->host.assist_action_names[i] ? m->host.assist_action_names[i] : "");
            ImGui::TableNextColumn();
            const bool cap = m->capturing && m->capture_assist && m->capture_row == i;
            char key[48], pad[48], label[80];
            const int kc = m->settings.assist_keys[i];
            if (kc < 1) snprintf(key, sizeof key, "%s", T("(unbound)"));
            else launcher_key_label(kc, key);
            snprintf(label, sizeof label, "%s###k", cap && !m->capture_pad ? T("[ key... ]") : key);
            if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_assist_capture(m, i, 0);
            ImGui::TableNextColumn();
            settings_pad_label(m->settings.assist_pads[i], pad);
            snprintf(label, sizeof label, "%s###p", cap && m->capture_pad ? T("[ button... ]") : pad);
            if (ImGui::Button(label, ImVec2(-1, 0))) launcher_model_begin_assist_capture(m, i, 1);
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    if (m->capturing && m->capture_assist) status(t.warning, T("Listening... (Esc cancels, Backspace unbinds)"));
    lk_end_growing_child();
}

}  // namespace

// How many cells fit, from 1 to 4: 900 pixels with cells of 246 give 3. A width of 0 or less gives
// 1 and avoids the division.
int launcher_binds_grid_columns(float available_width, float cell_width) {
    if (cell_width <= 0) return 1;
    return std::clamp((int)(available_width / cell_width), 1, 4);
}

// Turns a drawn cell into a binding row. The table fills row by row, while pad_grid_order is
// stored column by column, so cell 5 of a grid with 3 columns and 4 rows reads index 1 + 2 * 4 =
// 9. Without a matching layout the cell number is the row.
int launcher_binds_grid_row(const LauncherSystemProfile* prof, int row_count, int k) {
    if (prof && prof->pad_grid_order && prof->pad_grid_columns > 0 &&
        prof->pad_grid_columns * prof->pad_grid_rows == row_count) {
        const int c = prof->pad_grid_columns, r = prof->pad_grid_rows;
        return prof->pad_grid_order[k / c + (k % c) * r];
    }
    return k;
}

int launcher_automap_position(void) { return s_automap_i; }
int launcher_automap_player(void) { return s_automap_player; }
// Resets both values together; the position of -1 is what automap_step and the cards take as idle.
void launcher_automap_stop(void) { s_automap_i = s_automap_player = -1; }

// Draws the cards from top to bottom for the selected player. Source comes first, so a change made
// there already decides which of the later cards appear in this frame.
void draw_controller_config_view(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    const int p = player_index(m);
    source_card(view.gamepads, m, t);
    // Ports are counted from the first player, so with two ports players 0 and 1 get this card.
    if (p < m->host.tpak_port_count) {
        lk_begin_growing_child("cfg_tpak", 0, true);
        draw_tpak_tile(view, m, t, p);
        lk_end_growing_child();
    }
    if (m->host.offers_mouse && m->settings.source[p] == 1) mouse_card(m, t);
    if (m->host.offers_gyro && p == 0) motion_card(view.gamepads, m, t);
    if (p == 0 && camera_feature_enabled(m)) camera_card(m, t);
    // A host with its own pad options gets none of what follows: no bindings, Zapper or assist
    // card.
    if (m->host.offers_pad_options) return;
    lk_begin_growing_child("cfg_binds", 0, true);
    if (is(m, "psx")) psx_binds_card(m, t);
    else if (is_gb_profile(m)) gb_binds_card(m, t);
    else generic_binds_card(m, t);
    lk_end_growing_child();
    if (m->host.offers_zapper) zapper_card(m, t);
    // Makes sure the array of names exists, as assist_card indexes it directly.
    if (m->host.assist_action_names && m->host.assist_action_count > 0) assist_card(m, t);
}

void panel_controller_config_draw(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    draw_controller_config_view(view, m, t);
}
