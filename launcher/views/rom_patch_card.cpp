// The ROM PATCH card at the top of the Mods view: the patch switch, the
// file chooser and the host's verdict on the chosen patch. Stateless: the
// choice lives in the settings block, the verdict in the model, and the
// chooser is the view record's.
#include <imgui.h>

#include <cstdio>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/cards.h"
#include "launcher/views/mods.h"

namespace {

ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

const char* const kPatchPatterns[] = {"*.ips", "*.ips32", "*.bps"};

}  // namespace

const LauncherColor& rom_patch_verdict_colour(int status, const LauncherTheme& t) {
    if (status == 1) return t.success;
    if (status <= 0) return t.accent;
    return t.warning;
}

void draw_rom_patch(LauncherPickerState& picker, LauncherModel* m, const LauncherTheme& t) {
    if (!m || !m->host.offers_rom_patch) return;
    // With a patch check the verdict can run long: the card grows to it.
    const bool grows = m->host.patch_check != nullptr;
    bool visible;
    if (grows) visible = lk_begin_child("##rom_patch", 0, true, true, 0);
    else visible = ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true, ImGuiWindowFlags_NavFlattened);
    if (visible) {
        eyebrow("ROM PATCH");
        bool enabled = m->settings.rom_patch_enabled != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Enable ROM patch"), &enabled)) launcher_model_toggle_rom_patch(m);
        launcher_ui_record_item("Enable ROM patch");
        ImGui::SameLine(ImGui::GetContentRegionAvail().x - 95 - 70 - 8 + ImGui::GetCursorStartPos().x);
        if (lk_button("Browse...", ImVec2(95, 28)))
            request_file_picker(picker, m, PICK_ROM_PATCH, "Select ROM patch", kPatchPatterns, 3, "ROM patches", false);
        ImGui::SameLine(0, 8);
        const bool has_path = m->settings.rom_patch_path[0] != 0;
        ImGui::BeginDisabled(!has_path);
        if (lk_button("Clear", ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
        ImGui::EndDisabled();

        char shown[384];
        elide_left(has_path ? m->settings.rom_patch_path : launcher_i18n_text("No patch selected"),
                   ImGui::GetContentRegionAvail().x, shown, sizeof shown);
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
        ImGui::TextUnformatted(shown);
        ImGui::PopStyleColor();
        launcher_ui_record_item("##rom_patch_path");
        if (has_path && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", m->settings.rom_patch_path);

        if (m->host.patch_help && m->host.patch_help[0]) ImGui::TextWrapped("%s", m->host.patch_help);
        if (m->patch_text[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, col(rom_patch_verdict_colour(m->patch_status, t)));
            ImGui::TextWrapped("%s", m->patch_text);
            ImGui::PopStyleColor();
            launcher_ui_record_item("##rom_patch_verdict");
        }
    }
    if (grows) lk_end_child();
    else ImGui::EndChild();
}
