// The binding editor rows of the settings window.
#include <imgui.h>

#include <algorithm>
#include <string>

#include "frontend/input.h"

bool render_binding_editor(GBInputState& input, GBContext* ctx, const char* title, GBBindingCaptureDevice device,
                           GBInputBinding (*bindings)[2], int first_action, int end_action) {
    // Without a table nothing is drawn, not even the title.
    if (!bindings) return false;
    bool cleared = false;
    // Clamping to the action table keeps every index below in bounds; an empty range still draws
    // the title.
    first_action = std::max(first_action, 0);
    end_action = std::min(end_action, static_cast<int>(GB_ACTION_COUNT));
    const ImGuiStyle& style = ImGui::GetStyle();
    const float clear_width = style.FramePadding.x * 2.0f + ImGui::CalcTextSize("Clear").x + 12.0f;
    const float spacing = style.ItemSpacing.x;
    ImGui::TextDisabled("%s", title ? title : "");
    // Title, action and slot nest as ids, because ImGui tells widgets apart by id and every row
    // repeats the same button labels.
    ImGui::PushID(title ? title : "");
    for (int action = first_action; action < end_action; ++action) {
        ImGui::PushID(action);
        const char* name = input.input_action_names[action] ? input.input_action_names[action] : input_action_config_name(input, action);
        const float width = ImGui::GetContentRegionAvail().x;
        const bool wide = width >= 720.0f;
        // Wide rows put both slots beside the name, which takes 26% of the width: at width 1000,
        // clear width 60 and spacing 8, each slot gets (1000 - 260 - 120 - 32) / 2 = 294. Below
        // 720 each slot takes its own line under the name.
        const float slot_width = wide ? std::max(120.0f, (width - width * 0.26f - 2.0f * clear_width - 4.0f * spacing) / 2.0f)
                                      : std::max(120.0f, width - clear_width - spacing);
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(name);
        for (int slot = 0; slot < 2; ++slot) {
            ImGui::PushID(slot);
            if (wide) {
                if (slot == 0) ImGui::SameLine(width * 0.26f);
                else ImGui::SameLine();
            }
            const bool capturing = input.binding_capture_active && input.binding_capture_device == device &&
                                   input.binding_capture_action == action && input.binding_capture_slot == slot;
            const char* label = capturing ? "Press Input..." : binding_display_label(input, bindings[action][slot]);
            // The extra id level keeps a binding whose label happens to read "Clear" from sharing
            // an id with the button beside it.
            ImGui::PushID("slot");
            // This only starts a capture, so a click here does not affect the return value, which
            // reports clears alone.
            if (ImGui::Button(label, ImVec2(slot_width, 0.0f))) start_binding_capture(input, device, action, slot);
            ImGui::PopID();
            ImGui::SameLine();
            if (ImGui::Button("Clear", ImVec2(clear_width, 0.0f)))
                cleared |= assign_binding_slot(input, ctx, device, action, slot, GBInputBinding{GB_BINDING_NONE, 0});
            ImGui::PopID();
        }
        ImGui::PopID();
    }
    ImGui::PopID();
    return cleared;
}

// Lists, separated by commas, the actions in the range for which neither slot is usable; one
// usable slot is enough to leave an action out. The result is empty when there are none or when
// the table is null.
std::string actions_without_a_key(const GBInputState& input, const GBInputBinding (*bindings)[2], int first_action,
                                  int end_action) {
    std::string names;
    if (!bindings) return names;
    end_action = std::min(end_action, static_cast<int>(GB_ACTION_COUNT));
    for (int action = std::max(first_action, 0); action < end_action; ++action) {
        if (input_binding_usable(bindings[action][0]) || input_binding_usable(bindings[action][1])) continue;
        const char* name = input.input_action_names[action] ? input.input_action_names[action]
                                                              : input_action_config_name(input, action);
        if (!names.empty()) names += ", ";
        names += name;
    }
    return names;
}
