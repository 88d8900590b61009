// Cards of add-ons and identities of other systems: the Transfer Pak tiles
// and dialog (a Game Boy cartridge in an N64 controller port), the solar
// sensor's light source, and the player name other players see online.
#include <imgui.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_platform.h"
#include "launcher/launcher_view_state.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/cards.h"
#include "launcher/views/host_cards.h"
#include "launcher/views/host_ui.h"

using namespace hostui;

// Hosts fill this record: its layout is part of the host interface.
static_assert(offsetof(LauncherTpakInfo, reserved) == 0);
static_assert(offsetof(LauncherTpakInfo, title) == 4);
static_assert(offsetof(LauncherTpakInfo, trainer) == 100);
static_assert(offsetof(LauncherTpakInfo, trainer_id) == 132);
static_assert(offsetof(LauncherTpakInfo, picture) == 148);

namespace {
const char* const kCid[4] = {"tpc0", "tpc1", "tpc2", "tpc3"};
const char* const kPid[4] = {"tpp0", "tpp1", "tpp2", "tpp3"};
const char* const kGbPatterns[2] = {"*.gb", "*.gbc"};
const char* const kSavPatterns[2] = {"*.sav", "*.srm"};

bool port_ok(const LauncherModel* m, int port) {
    return m && port >= 0 && port < m->host.tpak_port_count && port < VUVAZI_TPAK_PORTS;
}
bool has_cart(const LauncherModel* m, int port) { return port_ok(m, port) && m->settings.tpak_rom[port][0]; }
}  // namespace

float tpak_tile_width(float available, int ports, float gap) {
    return ports > 0 ? (available - (ports - 1) * gap) / ports : 0;
}

int tpak_picture_index(const LauncherModel* m, int port) {
    if (!has_cart(m, port) || !m->tpak_inspected[port]) return 0;
    const int p = m->tpak_info[port].picture;
    return p >= 1 && p <= 4 ? p : 0;
}

std::string tpak_cart_name(const LauncherModel* m, int port) {
    if (!has_cart(m, port)) return "";
    const LauncherTpakInfo& info = m->tpak_info[port];
    if (m->tpak_inspected[port] && info.title[0]) return std::string(info.title, strnlen(info.title, sizeof info.title));
    return lk_path_leaf(m->settings.tpak_rom[port]);
}

std::string tpak_save_line(const LauncherModel* m, int port) {
    if (!port_ok(m, port) || !m->tpak_inspected[port] || !m->tpak_info[port].trainer[0]) return "No save data";
    const LauncherTpakInfo& info = m->tpak_info[port];
    const std::string trainer(info.trainer, strnlen(info.trainer, sizeof info.trainer));
    const std::string id(info.trainer_id, strnlen(info.trainer_id, sizeof info.trainer_id));
    char line[80];
    if (!id.empty()) snprintf(line, sizeof line, "Trainer %s  \xC2\xB7  ID %s", trainer.c_str(), id.c_str());
    else snprintf(line, sizeof line, "Trainer %s", trainer.c_str());
    return line;
}

std::string tpak_save_name(const LauncherModel* m, int port) {
    if (!port_ok(m, port) || !m->settings.tpak_save[port][0]) return "Default (runtime chooses)";
    return lk_path_leaf(m->settings.tpak_save[port]);
}

int solar_full_sun_shown(int stored) { return stored > 0 ? stored : 900; }

namespace {

const LauncherTexture& port_picture(const LauncherPictures& pictures, const LauncherModel* m, int port) {
    return pictures.cart[tpak_picture_index(m, port)];
}

void record_picture(const LauncherModel* m, int port, const char* where) {
    char rec[40];
    snprintf(rec, sizeof rec, "%s:%d:cart%d", where, port, tpak_picture_index(m, port));
    launcher_ui_record_item(rec);
}

void pick_cartridge(LauncherModel* m, int slot) {
    char path[512] = {0};
    if (launcher_pick_file("Select Game Boy cartridge", kGbPatterns, 2, "Game Boy cartridge (.gb .gbc)", path,
                           sizeof path))
        launcher_model_set_tpak_rom(m, slot, path);
}

}  // namespace

void draw_tpak_tile(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t, int port) {
    if (!port_ok(m, port)) return;
    char caption[32];
    snprintf(caption, sizeof caption, "TRANSFER PAK %d", port + 1);
    eyebrow(caption);
    const float W = ImGui::GetContentRegionAvail().x;
    ImGui::PushID(port);
    const ImVec2 at = ImGui::GetCursorPos();
    image_fit_centered(port_picture(view.pictures, m, port), 60, 66, W);
    record_picture(m, port, "tile");
    ImGui::SetCursorPos(at);
    if (ImGui::InvisibleButton("cart_hit", ImVec2(std::max(1.0f, W), 66))) view.tpak.open_request = port;
    launcher_ui_record_item(("cart_hit:" + std::to_string(port)).c_str());
    bool pressed;
    if (has_cart(m, port)) {
        centred(t.text, tpak_cart_name(m, port), W);
        gap(4);
        pressed = button("Configure", ImVec2(W, 28));
    } else {
        centred(t.text_secondary, "Empty", W);
        gap(4);
        pressed = button("Insert...", ImVec2(W, 28));
    }
    if (pressed) view.tpak.open_request = port;
    ImGui::PopID();
}

void panel_tpak_draw(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    const int n = std::min(m->host.tpak_port_count, (int)VUVAZI_TPAK_PORTS);
    if (n <= 0) return;
    const float w = tpak_tile_width(ImGui::GetContentRegionAvail().x, n, t.gap);
    for (int i = 0; i < n; ++i) {
        if (i > 0) ImGui::SameLine(0, t.gap);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        lk_begin_child(kCid[i], w, true, false, 0);
        if (lk_begin_child(kPid[i], w, true, true, 0)) draw_tpak_tile(view, m, t, i);
        lk_end_child();
        lk_end_child();
        launcher_ui_record_item(kCid[i]);
        ImGui::PopStyleColor();
    }
}

void draw_tpak_modal(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    const char* id = "Transfer Pak";
    if (view.tpak.open_request >= 0) {
        view.tpak.modal_slot = view.tpak.open_request;
        view.tpak.open_request = -1;
        ImGui::OpenPopup(id);
        ImGui::SetNextWindowSize(ImVec2(440, 0));
    }
    centre_next();
    if (!ImGui::BeginPopupModal(id, nullptr,
                                ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_AlwaysAutoResize))
        return;
    launcher_ui_record_item(id);
    const int slot = view.tpak.modal_slot;
    if (!port_ok(m, slot)) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    char head[48];
    snprintf(head, sizeof head, "TRANSFER PAK  \xC2\xB7  PORT %d", slot + 1);
    text_col(t.highlight, head);
    ImGui::Separator();
    gap(6);
    // The dialog is 440 wide; its content width is known before any item.
    const float W = std::max(ImGui::GetContentRegionAvail().x, 440 - 2 * ImGui::GetStyle().WindowPadding.x);
    image_fit_centered(port_picture(view.pictures, m, slot), 132, 138, W);
    record_picture(m, slot, "dialog");
    gap(6);
    if (!has_cart(m, slot)) {
        centred(t.text_secondary, "No cartridge inserted", W);
        gap(10);
        if (button("Insert cartridge...", ImVec2(W, 32))) pick_cartridge(m, slot);
    } else {
        centred(t.text, tpak_cart_name(m, slot), W);
        centred(t.text_secondary, tpak_save_line(m, slot), W);
        gap(10);
        if (button("Change cartridge...", ImVec2(W, 32))) pick_cartridge(m, slot);
        if (button("Remove cartridge", ImVec2(W, 28))) launcher_model_clear_tpak(m, slot);
        gap(8);
        text_col(t.text_secondary, "Battery save");
        char shown[128];
        elide_left(tpak_save_name(m, slot).c_str(), W, shown, sizeof shown);
        text_col(t.text, shown);
        const float bw = (W - t.gap) / 2;
        if (button("Browse save...", ImVec2(bw, 26))) {
            char path[512] = {0};
            if (launcher_pick_file("Select battery save", kSavPatterns, 2, "Battery save (.sav)", path, sizeof path))
                launcher_model_set_tpak_save(m, slot, path);
        }
        ImGui::SameLine(0, t.gap);
        if (button("Use default", ImVec2(bw, 26))) launcher_model_set_tpak_save(m, slot, "");
    }
    gap(10);
    ImGui::Separator();
    gap(4);
    if (button("Done", ImVec2(W, 30)) || lk_dialog_cancel_key()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

// The main loop's name for it.
void draw_tpak_dialog(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    draw_tpak_modal(view, m, t);
}

namespace {

// A text row with Edit, or a field with Save and Cancel while editing.
void edit_row(LauncherModel* m, const LauncherTheme& t, const char* label, bool& editing, char* buf, size_t size,
              const char* field, float min_w, const char* save, const char* cancel, const char* edit,
              const char* stored, const char* empty_text, void (*commit)(LauncherModel*, const char*)) {
    row_label(label, t);
    if (editing) {
        ImGui::SetNextItemWidth(std::max(min_w, ImGui::GetContentRegionAvail().x - 156 - 2 * t.gap));
        const bool enter = ImGui::InputText(field, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
        launcher_ui_record_item(field);
        ImGui::SameLine(0, t.gap);
        if (button(save, ImVec2(78, 28)) || enter) {
            commit(m, buf);
            editing = false;
        }
        ImGui::SameLine(0, t.gap);
        if (button(cancel, ImVec2(78, 28))) editing = false;
    } else {
        if (stored[0]) text_col(t.text, stored);
        else text_col(t.text_secondary, empty_text);
        ImGui::SameLine();
        align_right(78);
        if (button(edit, ImVec2(78, 28))) {
            snprintf(buf, size, "%s", stored);
            editing = true;
        }
    }
}

}  // namespace

void draw_solar_controls(LauncherSolarCardState& card, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    VuvaziLauncherCSettings& s = m->settings;
    row_label("Light source", t);
    align_right(96 + t.gap + 96);
    if (button(s.solar_source == 0 ? "Live \xE2\x9C\x93" : "Live", ImVec2(96, 28), true,
               "Read the current sunlight where you are."))
        launcher_model_set_solar_source(m, 0);
    ImGui::SameLine(0, t.gap);
    if (button(s.solar_source != 0 ? "Fixed \xE2\x9C\x93" : "Fixed", ImVec2(96, 28), true,
               "Hold a chosen level. Makes no network request."))
        launcher_model_set_solar_source(m, 1);
    gap(4);
    if (s.solar_source != 0) {
        row_label("Level", t);
        align_right(200);
        ImGui::SetNextItemWidth(200);
        int step = s.solar_manual_step;
        if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
        launcher_ui_record_item("##solarlevel");
        return;
    }
    edit_row(m, t, "Postal code", card.zip_editing, card.zip_buf, sizeof card.zip_buf, "##solarzip", 80, "Save",
             "Cancel", "Edit", s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", launcher_model_set_solar_zip);
    gap(4);
    edit_row(m, t, "Country", card.country_editing, card.country_buf, sizeof card.country_buf, "##solarcc", 60,
             "Save##cc", "Cancel##cc", "Edit##cc", s.solar_country, "us", launcher_model_set_solar_country);
    gap(4);
    row_label("Full sun", t);
    align_right(200);
    ImGui::SetNextItemWidth(200);
    int watts = solar_full_sun_shown(s.solar_full_sun);
    if (ImGui::SliderInt("##solarfullsun", &watts, 300, 1200, "%d W/m\xC2\xB2"))
        launcher_model_set_solar_full_sun(m, watts);
    launcher_ui_record_item("##solarfullsun");
    char rec[32];
    snprintf(rec, sizeof rec, "fullsun:%d", watts);
    launcher_ui_record_item(rec);
    tip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
}

void panel_solar_draw(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    lk_begin_child("solar", ImGui::GetContentRegionAvail().x, true, true, 0);
    eyebrow("SOLAR SENSOR");
    draw_solar_controls(view.solar, m, t);
    lk_end_child();
}

void panel_identity_draw(LauncherViewState&, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    lk_begin_child("identity", ImGui::GetContentRegionAvail().x, true, true, 0);
    eyebrow("ONLINE");
    text(launcher_i18n_text("Player name"));
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    ImGui::InputTextWithHint("##identity_name", launcher_i18n_text("console default"), m->settings.identity_name,
                             sizeof m->settings.identity_name);
    launcher_ui_record_item("##identity_name");
    tip("The name other players see online (the console nickname). Leave empty for the default.");
    if (m->host.identity_note && m->host.identity_note[0]) {
        gap(4);
        wrapped(t.text_secondary, m->host.identity_note);
    }
    lk_end_child();
}
