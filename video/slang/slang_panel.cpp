// Thin walks over the menu state: each control reads its value afresh and
// hands every decision to the rules and the builder.
#include "video/slang/slang_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/host_paths.h"
#include "video/slang/slang_prefs.h"
#include "video/librashader/lrs_bridge.h"
#include "video/librashader/lrs_table.h"
#include "video/lrs_probe.h"
#include "video/slang/slang_builder.h"
#include "video/slang/slang_delete.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_menu_rules.h"
#include "video/slang/slang_select.h"
#include "video/slang/slang_panel_state.h"
#include "video/librashader/lrs_state.h"

namespace fs = std::filesystem;
using namespace slang_menu;

namespace {

// Hands the label of the control just drawn to an optional hook. With no hook installed it does
// nothing, so callers need no check of their own. Entries inside a filtered combo are reported
// with the combo's label in front, such as "Preset/Off".
void noted(const char* label) {
    auto& panel = gb_slang_panel().panel;
    if (panel.slang_note_control) panel.slang_note_control(label);
}

// 1.86 has no hover-delay flags: the delay is counted here, once for all.
void tooltip(const char* text, bool disabled = false) {
    // One id and one start time serve every tooltip, since the mouse is over one item at a time.
    // The half second is counted from the moment a different item becomes the hovered one.
    static ImGuiID hovered_id = 0;
    static double since = 0.0;
    const ImGuiHoveredFlags flags = disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0;
    if (!ImGui::IsItemHovered(flags)) return;
    // Plain text items have no id of their own, so the tooltip's text is hashed to stand in for
    // one. Without that, neighbouring texts would all share id 0 and the delay would not start
    // anew between them.
    const ImGuiID id = ImGui::GetItemID() ? ImGui::GetItemID() : ImGui::GetID(text);
    if (id != hovered_id) {
        hovered_id = id;
        since = ImGui::GetTime();
    }
    if (ImGui::GetTime() - since >= 0.5) ImGui::SetTooltip("%s", text);
}

// Draws a button that can be greyed out. BeginDisabled and EndDisabled must stay paired under the
// same condition, and a press is reported only while `enabled` holds.
bool button(const char* label, bool enabled = true) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label);
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

// Looks the preset's path up in the cache of test runs by its probe key. A preset with no entry
// counts as not failed, and find() keeps the lookup from adding one.
bool failed_run(const std::string& id) {
    auto& probe = lrs_state().probe;
    slang_probe_cache_load();
    auto it = probe.slang_probe_cache.find(slang_probe_key(slang_preset_path(id)));
    return it != probe.slang_probe_cache.end() && it->second.result == GB_PROBE_FAILED;
}

bool cancel_pressed(void) {
    return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), true) ||
           ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Repeat);
}

// The box works on a local copy, and the key is written only when it is clicked, so drawing the
// settings never adds keys to a pass. The tooltip call must come after the checkbox because it
// refers to the last item drawn.
bool checkbox_setting(SlangPresetPass& pass, const char* label, const char* key, const char* tip) {
    bool on = flag(pass, key);
    const bool changed = ImGui::Checkbox(label, &on);
    if (changed) set_flag(pass, key, on);
    tooltip(tip);
    return changed;
}

bool font_has_glyph(unsigned codepoint) {
    // The range test comes before the cast: ImWchar is 16 bits wide by default, so 0x1F600 would
    // be cut to 0xF600 and answer for another character. The lookup without fallback is needed
    // because the ordinary one returns a substitute glyph instead of null.
    return codepoint <= 0xFFFF && ImGui::GetFont()->FindGlyphNoFallback(static_cast<ImWchar>(codepoint)) != nullptr;
}

// ImGui edits text in buffers the caller owns, so these have to outlive the frame. The filter
// buffers must hold 128 bytes, the size slang_filtered_combo passes on to its input field.
char s_filter[128] = {};
char s_dir_buf[512] = {};
bool s_dir_synced = false;
char s_shader_filter[128] = {}, s_append_filter[128] = {}, s_prepend_filter[128] = {};

}  // namespace

std::string slang_folder_hint(void) {
    const char* env_dir = std::getenv("KESTRUN_SHADER_DIR");
    // A variable that is set but empty is treated as not set.
    if (env_dir && env_dir[0]) return std::string(env_dir) + " (from KESTRUN_SHADER_DIR)";
    return "shaders beside the game";
}

// Returns an index into `items` (not a row of the filtered list), -1 when nothing new was picked
// or the list is closed, and -2 for "Off", which can come back only with `show_off`. Must be
// called every frame with the same `filter` buffer, as the list is redrawn and the filter
// reapplied each time.
int slang_filtered_combo(const char* label, const char* preview, char filter[128], const std::vector<std::string>& items,
                         const std::string& selected, std::string (*label_of)(const std::string&), bool show_off,
                         bool mark_failed) {
    const bool open = ImGui::BeginCombo(label, preview, ImGuiComboFlags_HeightLarge);
    noted(label);
    if (!open) return -1;
    const std::string entry_prefix = std::string(label) + "/";
    int result = -1;
    const bool appearing = ImGui::IsWindowAppearing();
    // The filter takes the keyboard in the frame after the list appears,
    // and taking it scrolls the list to the filter: the selected row is
    // scrolled to in both frames.
    static int s_scroll_frames = 0;
    // Set to 2 in the frame the list appears, tested, then lowered: that frame and the next one
    // scroll, and the third finds 0. One counter is enough for all the combos because a newly
    // opened list sets it again.
    if (appearing) s_scroll_frames = 2;
    const bool scroll_to_selected = s_scroll_frames > 0;
    if (s_scroll_frames > 0) --s_scroll_frames;
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The list opens empty with the keyboard in its filter: typing narrows
    // it at once, never onto the words of the last opening.
    if (appearing) {
        // Emptied before the field and the rows are handled, so the first frame already shows the
        // whole list.
        filter[0] = '\0';
        ImGui::SetKeyboardFocusHere();
    }
    // Once the arrows have moved the highlight to a row the filter gives
    // up the keyboard, so that Space picks the row instead of being typed
    // (the focus asked for above can land after the first arrow).
    const ImGuiID filter_id = ImGui::GetID("##filter");
    if (GImGui->ActiveId == filter_id && GImGui->NavId != 0 && GImGui->NavId != filter_id) ImGui::ClearActiveID();
    ImGui::InputTextWithHint("##filter", "Filter, e.g. \"crt\" or \"handheld gbc\"", filter, 128);
    // Return picks the highlighted row as Space does (this toolkit's
    // keyboard navigation presses only on Space).
    const bool return_pressed = GImGui->ActiveId == 0 &&
                                (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
                                 ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false));
    // Escape closes the list also while the filter has the keys (the field
    // would only give them up, and a second Escape close it).
    if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false)) ImGui::CloseCurrentPopup();
    // Filtering runs after the input field, so a letter typed in this frame narrows the rows drawn
    // in this frame.
    const FilteredRows rows = filter_rows(items, selected, label_of, filter);
    // One row is drawn highlighted, the one Return picks: while the keys
    // are in the filter, the first row it leaves (the selected entry, or
    // "Off", when it leaves them all); once the arrows are in the list, the
    // row they are on, which the toolkit marks itself.
    const bool keys_in_filter = GImGui->NavId == 0 || GImGui->NavId == filter_id;
    // "Off" counts as the selected entry only where it is offered. The builder's combos pass an
    // empty selection with `show_off` false, so Return in their empty filter picks nothing.
    const FilterTarget target = filter_target(rows, filter, selected.empty() && show_off, keys_in_filter);
    // Has to be called directly on the result of a Selectable, because IsItemFocused asks about
    // the last item drawn. A click or Space closes the popup through the Selectable itself; the
    // Return path has to close it here.
    auto picked = [&](bool pressed) {
        if (pressed) return true;
        // The row the arrows are on, while the toolkit draws it so (after
        // the mouse it draws none, and Return picks none).
        if (!return_pressed || keys_in_filter || GImGui->NavDisableHighlight || !ImGui::IsItemFocused()) return false;
        ImGui::CloseCurrentPopup();
        return true;
    };
    if (show_off) {
        if (picked(ImGui::Selectable("Off", target.off))) result = -2;
        noted((entry_prefix + "Off").c_str());
    }
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.index.size()));
    // The clipper skips rows out of view, and a row that is never drawn can't be scrolled to or
    // given the focus. The selected row is therefore forced in before the first Step; the end is
    // exclusive, so row 40 is asked for as 40 to 41.
    if (rows.selected_row >= 0) clipper.ForceDisplayRangeByIndices(rows.selected_row, rows.selected_row + 1);
    while (clipper.Step()) {
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
            // Rows are positions in the filtered list and have to go through `rows.index`. If the
            // filter leaves entries 0 and 2 of three, row 1 stands for items[2].
            const std::string& id = items[static_cast<size_t>(rows.index[static_cast<size_t>(row)])];
            std::string text = rows.label[static_cast<size_t>(row)];
            // The mark is added to the drawn text alone; the label reported to the hook stays the
            // plain one. As this runs inside the clipper loop, the cache is asked only about the
            // rows being drawn.
            if (mark_failed && failed_run(id)) text += "  (failed a test run)";
            // Two presets may carry the same label, and the row number keeps their ids apart.
            ImGui::PushID(row);
            if (picked(ImGui::Selectable(text.c_str(), row == target.row)))
                result = rows.index[static_cast<size_t>(row)];
            noted((entry_prefix + rows.label[static_cast<size_t>(row)]).c_str());
            ImGui::PopID();
            if (row == rows.selected_row && scroll_to_selected) {
                // The default focus can be given only while the popup appears, whereas the scroll
                // is repeated in the second frame. 0.5 puts the row in the middle of the list.
                if (appearing) ImGui::SetItemDefaultFocus();
                ImGui::SetScrollHereY(0.5f);
            }
        }
    }
    // Return pressed while the filter has the keys. The test for -1 lets a row clicked in the same
    // frame win.
    if (return_pressed && keys_in_filter && result == -1 && (target.off || target.row >= 0)) {
        // The entry already chosen is kept as it is (choosing it again
        // would reset its parameters).
        const bool current = target.off || target.row == rows.selected_row;
        // Reached only with a real row: `target.off` makes `current` true, so a row of -1 never
        // becomes an index here. When the current entry is confirmed, `result` stays -1 and the
        // caller does nothing.
        if (!current) result = rows.index[static_cast<size_t>(target.row)];
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndCombo();
    return result;
}

// Draws the controls of one pass and writes edits straight into it, returning whether anything was
// changed. It does not tell the builder; the caller must do that with slang_build_mark_change.
bool draw_slang_pass_settings(SlangPresetPass& pass) {
    bool changed = false;
    int filter_index = filter_choice(pass);
    if (ImGui::Combo("Filter", &filter_index, kFilterNames, 3)) {
        set_filter_choice(pass, filter_index);
        changed = true;
    }
    tooltip("How the next pass samples this pass's output.");
    int scale_index = scale_type_choice(pass);
    if (ImGui::Combo("Scale Type", &scale_index, kScaleNames, 4)) {
        set_scale_type_choice(pass, scale_index);
        changed = true;
    }
    tooltip("What this pass's output size is relative to. Preset default: its input.");
    // Asked after the scale type combo has written its choice, so the size field that belongs to
    // the new type shows up in the same frame.
    switch (size_control(pass)) {
        case SizeControl::pixels: {
            int size = pixel_size(pass);
            if (ImGui::InputInt("Size (pixels)", &size, 1, 16)) {
                set_pixel_size(pass, size);
                changed = true;
            }
            break;
        }
        case SizeControl::scale: {
            float factor = scale_factor(pass);
            // The format follows the current value, so 1.5 is shown with one decimal and 2 with
            // none. The buttons move the factor by 0.5, or by 1 with Ctrl held.
            if (ImGui::InputFloat("Scale", &factor, 0.5f, 1.0f, value_format(factor, 0.01f).c_str())) {
                set_scale_factor(pass, factor);
                changed = true;
            }
            break;
        }
        case SizeControl::none:
            if (scaled_per_axis(pass)) ImGui::TextDisabled("Scaled separately in X and Y by its preset (kept as it is).");
            break;
    }
    int wrap_index = wrap_choice(pass);
    if (ImGui::Combo("Wrap Mode", &wrap_index, kWrapNames, 5)) {
        set_wrap_choice(pass, wrap_index);
        changed = true;
    }
    tooltip("What the next pass reads outside this pass's output.");
    // `|=` runs its right side whatever `changed` already holds. A short-circuiting `||` would
    // leave the checkboxes undrawn in any frame where an earlier control was edited.
    changed |= checkbox_setting(pass, "Float Framebuffer", "float_framebuffer", "Keep this pass's output in floating point.");
    ImGui::SameLine();
    changed |= checkbox_setting(pass, "sRGB Framebuffer", "srgb_framebuffer", "Keep this pass's output in sRGB.");
    ImGui::SameLine();
    changed |= checkbox_setting(pass, "Mipmap Input", "mipmap_input", "Give this pass mipmaps of its input.");
    int modulus = frame_count_mod(pass);
    if (ImGui::InputInt("Frame Count Mod", &modulus, 1, 10)) {
        set_frame_count_mod(pass, modulus);
        changed = true;
    }
    tooltip("The frame count this pass sees wraps at this number (0: never).");
    char alias[64];
    // The field shows at most 63 bytes of the alias. The pass is written only when the text is
    // edited, so drawing a longer alias leaves it whole.
    std::snprintf(alias, sizeof(alias), "%s", pass.get("alias").c_str());
    if (ImGui::InputText("Alias", alias, sizeof(alias), ImGuiInputTextFlags_CharsNoBlank)) {
        pass.set("alias", alias);
        changed = true;
    }
    tooltip("The name later passes read this pass's output by.");
    return changed;
}

// `slang_delete` is both the request and the list of ids to delete: filling it opens the box, and
// each way out of the box empties it. It must be called after the buttons that fill the list, at
// the same ImGui id level every frame.
void draw_slang_delete_confirmation(void) {
    auto& del = gb_slang_panel().deletion;
    // Opened only if it is not open yet, since the list stays filled for as long as the question
    // is on screen. Both titles end in the same "###" part, which alone makes the id, so the
    // wording can differ while the popup stays the same one.
    if (!del.slang_delete.empty() && !ImGui::IsPopupOpen("###slang_delete")) ImGui::OpenPopup("###slang_delete");
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    const bool one = del.slang_delete.size() == 1;
    const char* title = one ? "Delete this preset?###slang_delete" : "Delete your presets?###slang_delete";
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The popup is closed, so a list still filled is dropped; otherwise the next frame would
        // open the box again.
        del.slang_delete.clear();
        return;
    }
    if (one) ImGui::Text("Delete %s?", slang_pref_label(del.slang_delete[0]).c_str());
    else ImGui::Text("Delete all %zu presets you saved?", del.slang_delete.size());
    if (gb_host_has_trash()) ImGui::Text("Deleted presets go to the %s, where they can be restored.", gb_host_trash_name());
    else ImGui::TextUnformatted("This can't be undone.");
    ImGui::TextDisabled("The presets in the shader folder stay as they are.");
    if (ImGui::Button("Delete")) {
        // The deletion takes no argument, so it has to run before the list is emptied.
        slang_delete_now();
        del.slang_delete.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button("Cancel") || cancel_pressed()) {
        del.slang_delete.clear();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Draws the editor for the chain in `slang_build`. The steps run in order within a frame: load
// once, draw the passes, carry out a swap or removal, add passes, then apply and save, so the
// later controls see the chain as just edited.
void draw_slang_builder(void) {
    auto& panel = gb_slang_panel().panel;
    auto& lib = gb_slang_panel().library;
    auto& build = gb_slang_panel().builder;
    if (!build.slang_build_loaded) slang_build_load(gb_slang_prefs().slang_preset_pref);
    const size_t passes = build.slang_build.passes.size();
    // Set by the "Edit Preset" button, which is drawn earlier in the same frame. It forces the
    // node open and scrolls to it once, and is then cleared so the player can fold the node again.
    if (build.slang_build_open) ImGui::SetNextItemOpen(true);
    const bool open = ImGui::TreeNode(builder_title(passes).c_str());
    noted("Edit Preset");
    if (build.slang_build_open) {
        ImGui::SetScrollHereY(0.0f);
        build.slang_build_open = false;
    }
    if (!open) return;
    ImGui::PushTextWrapPos(0.0f);
    const std::string editing = builder_editing_line(
        !gb_slang_prefs().slang_preset_pref.empty(),
        build.slang_build_source.empty() ? std::string() : slang_pref_label(build.slang_build_source),
        build.slang_build_edited, passes);
    if (!editing.empty()) {
        ImGui::TextUnformatted(editing.c_str());
        noted("##editing");
    }
    ImGui::TextDisabled(
        "The passes of the preset you pick. Change their settings, reorder or remove them, or add shader passes and "
        "whole presets, as RetroArch's Shader menu does. Changes run as a copy, so the preset's own file stays as it "
        "is until you save.");
    // Undoing selects the source preset again, so it needs both an edit and a source. A chain
    // built from nothing has no source to go back to.
    if (button("Undo Changes", build.slang_build_edited && !build.slang_build_source.empty()))
        slang_select(build.slang_build_source);
    tooltip("Go back to the preset as it is saved.", true);
    ImGui::SameLine();
    if (ImGui::Button("Start Empty")) slang_build_start_empty();
    tooltip("Remove every pass, to build a chain from nothing.");

    // Moves and removals are only noted in the loop and carried out after it. Changing the vector
    // inside would upset the running index and the `pass` reference still in use. -1 means nothing
    // was asked for.
    int swap_a = -1, swap_b = -1, remove = -1;
    for (int i = 0; i < static_cast<int>(build.slang_build.passes.size()); ++i) {
        SlangPresetPass& pass = build.slang_build.passes[static_cast<size_t>(i)];
        ImGui::PushID(i);
        // The first pass has nothing above it. Disabling the arrow keeps `swap_b` from becoming
        // -1, as the matching test on the last pass keeps it below the size.
        if (i == 0) ImGui::BeginDisabled();
        if (ImGui::ArrowButton("##up", ImGuiDir_Up)) swap_a = i, swap_b = i - 1;
        if (i == 0) ImGui::EndDisabled();
        ImGui::SameLine();
        const bool last = i + 1 == static_cast<int>(build.slang_build.passes.size());
        if (last) ImGui::BeginDisabled();
        if (ImGui::ArrowButton("##down", ImGuiDir_Down)) swap_a = i, swap_b = i + 1;
        if (last) ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Remove")) remove = i;
        ImGui::SameLine();
        // Shaders under the scanned folder are shown relative to it: with the folder /s,
        // /s/crt/a.slang becomes crt/a.slang. One outside gives a path starting with "..", and one
        // on another root an empty path; both are shown in full instead.
        std::string name = path_utf8(fs::u8path(pass.shader).lexically_relative(fs::u8path(lib.slang_scanned_dir)));
        if (name.empty() || name.rfind("..", 0) == 0) name = pass.shader;
        std::error_code ec;
        // The error_code overload does not throw. A path that can't be examined gives false, so it
        // is marked as missing too.
        const bool missing = !fs::exists(fs::u8path(pass.shader), ec);
        // The id comes from "##pass" and the pushed index, not from the visible text, so the node
        // stays open when the name or the missing mark changes.
        if (ImGui::TreeNode("##pass", "%d. %s%s", i + 1, name.c_str(), missing ? "  (file missing)" : "")) {
            if (draw_slang_pass_settings(pass)) slang_build_mark_change();
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    if (swap_a >= 0) {
        std::swap(build.slang_build.passes[static_cast<size_t>(swap_a)],
                  build.slang_build.passes[static_cast<size_t>(swap_b)]);
        slang_build_mark_change();
    }
    if (remove >= 0) {
        build.slang_build.passes.erase(build.slang_build.passes.begin() + remove);
        slang_build_mark_change();
    }
    if (build.slang_build.passes.empty())
        ImGui::TextDisabled("No passes yet: add a shader pass or a whole preset below.");

    // The three combos below add something instead of showing a choice, so they pass an empty
    // selection and no "Off" row. Their result is -1 or an index into the very list handed in.
    const int shader = slang_filtered_combo("Add Shader Pass", "Pick a .slang shader...", s_shader_filter,
                                            lib.slang_shaders, "", slang_plain_label, false, false);
    if (shader >= 0) slang_build_add_shader(lib.slang_shaders[static_cast<size_t>(shader)]);
    const int append = slang_filtered_combo("Append Preset", "Add a preset's passes after these...", s_append_filter,
                                            lib.slang_choices, "", slang_pref_label, false, false);
    // The flag says where the preset's passes go: false puts them after the chain, true before it.
    if (append >= 0) slang_build_add_preset(lib.slang_choices[static_cast<size_t>(append)], false);
    const int prepend = slang_filtered_combo("Prepend Preset", "Put a preset's passes first...", s_prepend_filter,
                                             lib.slang_choices, "", slang_pref_label, false, false);
    if (prepend >= 0) slang_build_add_preset(lib.slang_choices[static_cast<size_t>(prepend)], true);

    ImGui::Spacing();
    // Read once, after the edits above, so that the Apply button and the status line agree within
    // the frame.
    const bool live = slang_build_live();
    ImGui::Checkbox("Apply Changes Automatically", &build.slang_build_auto);
    tooltip("Load the chain a moment after each change. Each one compiles in the\nbackground first; the current look stays until it is ready.");
    ImGui::SameLine();
    if (button("Apply", !live && !build.slang_build.passes.empty())) slang_build_apply();
    // The rectangle is that of the last item drawn, so it must be read before any other control
    // follows the Apply button. It is kept as left, top, right, bottom in screen coordinates.
    const ImVec2 apply_min = ImGui::GetItemRectMin(), apply_max = ImGui::GetItemRectMax();
    panel.slang_apply_rect[0] = apply_min.x;
    panel.slang_apply_rect[1] = apply_min.y;
    panel.slang_apply_rect[2] = apply_max.x;
    panel.slang_apply_rect[3] = apply_max.y;
    // Asked after the chain's controls have been drawn, and told whether any control is being held
    // at the moment.
    if (slang_build_auto_due(slang_build_ticks(), ImGui::IsAnyItemActive())) slang_build_apply();
    const std::string status = slang_build_apply_status(live);
    if (!status.empty()) ImGui::TextDisabled("%s", status.c_str());

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.5f);
    ImGui::InputTextWithHint("##save_name", "Name to save it under", build.slang_build_name,
                             sizeof(build.slang_build_name));
    ImGui::SameLine();
    // The field keeps what was typed; only the sanitised name is used for the file. If nothing is
    // left of it, a disabled button holds the place.
    const std::string name = save_name(build.slang_build_name);
    if (name.empty()) {
        button("Save Preset", false);
    } else {
        std::error_code ec;
        // Looked up each frame, so the button says "Overwrite Preset" as soon as the typed name
        // matches a saved file. A name of "soft" is looked for under the id "saved:soft.slangp".
        const bool exists = fs::exists(fs::u8path(slang_preset_path("saved:" + name + ".slangp")), ec);
        if (button(exists ? "Overwrite Preset" : "Save Preset", !build.slang_build.passes.empty()))
            slang_build_save(name);
    }
    ImGui::TextDisabled("Presets are saved to %s (a folder's own presets are never overwritten) and are listed first under Preset.",
                        slang_saved_dir().c_str());
    if (!build.slang_build_status.empty()) ImGui::Text("%s", build.slang_build_status.c_str());
    ImGui::PopTextWrapPos();
    ImGui::TreePop();
}

namespace {

// The section's header; opened from the runtime menu or a debug command it
// takes the keys, so Down goes into it. True while it is open.
bool section_header(void) {
    auto& panel = gb_slang_panel().panel;
    // A one-time request: it has to be honoured before the header is drawn to open it, and again
    // afterwards, because scrolling and focus refer to the last item.
    if (panel.slang_open_section) ImGui::SetNextItemOpen(true);
    const bool open = ImGui::CollapsingHeader("Shader Presets (librashader)");
    noted("Shader Presets (librashader)");
    if (panel.slang_open_section) {
        ImGui::SetScrollHereY(0.0f);
        // The keys start from the section opened: the header takes the
        // keyboard, with its ring shown, so Down goes into the section
        // rather than to the window's first control.
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        ImGui::FocusWindow(window);
        // Must follow FocusWindow, which may bring back the item last focused in that window and
        // would replace the header.
        ImGui::SetFocusID(ImGui::GetItemID(), window);
        // The window opening in this frame asked for its first control;
        // that answer must not win over the header.
        GImGui->NavInitRequest = false;
        GImGui->NavInitResultId = 0;
        GImGui->NavDisableHighlight = false;
        GImGui->NavDisableMouseHover = true;
        panel.slang_open_section = false;
    }
    return open;
}

// The preset chooser and what can be done with the preset that is on, the
// folder's rescan and the deletion of the player's own presets.
void draw_preset_rows(void) {
    auto& lib = gb_slang_panel().library;
    auto& build = gb_slang_panel().builder;
    auto& del = gb_slang_panel().deletion;
    const int picked =
        slang_filtered_combo("Preset", slang_pref_label(gb_slang_prefs().slang_preset_pref).c_str(), s_filter,
                             lib.slang_choices, gb_slang_prefs().slang_preset_pref, slang_pref_label, true, true);
    if (picked == -2) slang_select("");
    else if (picked >= 0) slang_select(lib.slang_choices[static_cast<size_t>(picked)]);
    ImGui::TextDisabled("%zu presets in %s%s", lib.slang_presets.size(), lib.slang_scanned_dir.c_str(),
                        lib.slang_saved.empty() ? "" : ", and the ones you saved");

    if (!gb_slang_prefs().slang_preset_pref.empty()) {
        if (ImGui::Button("Edit Preset")) {
            // The editor is filled from the running preset only if it holds no unsaved edits and
            // shows another source; otherwise opening it would throw the player's work away.
            if (!build.slang_build_edited && build.slang_build_source != gb_slang_prefs().slang_preset_pref)
                slang_build_load(gb_slang_prefs().slang_preset_pref);
            build.slang_build_open = true;
        }
        tooltip("Open this preset's passes below, to change how it is set up.");
        ImGui::SameLine();
        // Only raises a request; the preset is not loaded at this point.
        if (ImGui::Button("Reload")) gb_slang_prefs().slang_load_pending = true;
        ImGui::SameLine();
        // The press is kept in a variable so that the button is reported to the hook while it is
        // still the last item, before the action runs. The buttons below follow the same order.
        const bool turn_off = ImGui::Button("Turn Off");
        noted("Turn Off");
        if (turn_off) slang_select("");
        // The preference is read again because "Turn Off" may just have run. An empty one fails
        // deletable_id, which accepts only "saved:" ids.
        if (gb_slang_prefs().slang_preset_pref != g_slang_builder_pref && deletable_id(gb_slang_prefs().slang_preset_pref)) {
            ImGui::SameLine();
            // Nothing is deleted yet: this fills the list, and the confirmation drawn further down
            // asks about it in the same frame.
            if (ImGui::Button("Delete Preset")) del.slang_delete = {gb_slang_prefs().slang_preset_pref};
            tooltip("Delete this preset of yours.");
        }
    } else {
        // The row keeps its height while no preset is on, so that the
        // buttons below stay where they were when "Turn Off" was pressed.
        ImGui::Dummy(ImVec2(1.0f, ImGui::GetFrameHeight()));
    }
    const bool rescan = ImGui::Button("Rescan Folder");
    noted("Rescan Folder");
    if (rescan) slang_scan_presets();
    if (!lib.slang_saved.empty()) {
        ImGui::SameLine();
        const bool delete_all = ImGui::Button("Delete All My Presets");
        noted("Delete All My Presets");
        if (delete_all) del.slang_delete = lib.slang_saved;
        tooltip("Delete every preset you saved, leaving the folder's own.");
    }
    draw_slang_delete_confirmation();
    if (!del.slang_delete_status.empty()) ImGui::TextDisabled("%s", del.slang_delete_status.c_str());
}

// The fill-window switch and the folder presets are read from.
void draw_folder_rows(void) {
    auto& lib = gb_slang_panel().library;
    if (ImGui::Checkbox("Preset draws the whole window", &gb_slang_prefs().slang_fill_window)) gb_slang_prefs_save();
    ImGui::TextDisabled("For bezel presets, which draw a television around the picture; other presets stretch to the "
                        "window while this is on.");
    if (!s_dir_synced) {
        // Copied from the preferences once only. Doing it every frame would overwrite what the
        // player is typing before Enter is pressed.
        std::snprintf(s_dir_buf, sizeof(s_dir_buf), "%s", gb_slang_prefs().slang_dir_pref.c_str());
        s_dir_synced = true;
    }
    const std::string hint = slang_folder_hint();
    const bool dir_entered = ImGui::InputTextWithHint("Shader folder", hint.c_str(), s_dir_buf, sizeof(s_dir_buf),
                                                      ImGuiInputTextFlags_EnterReturnsTrue);
    noted("Shader folder");
    if (dir_entered) {
        gb_slang_prefs().slang_dir_pref = s_dir_buf;
        // Makes draw_librashader_settings scan again the next time it draws the section, as its
        // check has already been passed in this frame.
        lib.slang_scanned = false;
        gb_slang_prefs_save();
    }
    ImGui::TextDisabled("Any folder of .slangp presets, such as RetroArch's shaders_slang. Press Enter to apply; leave "
                        "empty for the default.");
}

// A compile under way, the last failure, or the optimizer left off.
void draw_compile_status(void) {
    auto& sel = gb_slang_panel().select;
    // A compile under way hides the last error, so an old failure is not shown beside a new
    // attempt. The optimizer note below is a test of its own and can appear with either.
    if (!sel.slang_probing_pref.empty()) {
        ImGui::TextColored(ImVec4(1.0f, 0.85f, 0.35f, 1.0f),
                           "Compiling %s in the background (%.0f s). The current look stays until it is ready; the "
                           "largest presets take about a minute the first time.",
                           slang_pref_label(sel.slang_probing_pref).c_str(), gb_lrs_probe_seconds());
    } else if (gb_lrs_error()[0]) {
        ImGui::TextColored(ImVec4(1.0f, 0.45f, 0.40f, 1.0f), "%s", gb_lrs_error());
    }
    if (gb_lrs_unoptimized())
        ImGui::TextDisabled("Compiled with the HLSL optimizer off: Microsoft's shader compiler crashes on %s otherwise.",
                            slang_pref_label(sel.slang_running_pref).c_str());
}

// One parameter's slider; a parameter with no range is its text alone. A
// value moved away from the preset's own is kept, one back at it dropped,
// and the preferences are saved when the slider is let go.
void draw_parameter(int i, const GBLrsParam* p) {
    const std::string label = readable_text(p->description ? p->description : "", font_has_glyph);
    // Written as a negated "less than" so that a range holding a NaN is treated as no range, as is
    // a minimum equal to the maximum.
    if (!(p->minimum < p->maximum)) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextDisabled("%s", label.c_str());
        ImGui::PopTextWrapPos();
        return;
    }
    // Each slider is named "##value", so the parameter's index is what tells them apart.
    ImGui::PushID(i);
    const std::string tip = param_tooltip(label, p->name ? p->name : "", p->minimum, p->maximum, p->step, p->initial);
    // The label is drawn as text of its own, never as the slider's label: a
    // "##" in a preset's text would hide the rest of it.
    const float spacing = ImGui::GetStyle().ItemInnerSpacing.x;
    const float slider_width = ImGui::CalcItemWidth();
    const bool beside = param_label_beside(ImGui::CalcTextSize(label.c_str()).x, slider_width,
                                           ImGui::GetContentRegionAvail().x, spacing);
    if (!beside) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(label.c_str());
        ImGui::PopTextWrapPos();
        tooltip(tip.c_str());
    }
    float value = p->value;
    ImGui::SetNextItemWidth(beside ? slider_width : -FLT_MIN);
    const bool moved = ImGui::SliderFloat("##value", &value, p->minimum, p->maximum, value_format(value, p->step).c_str(),
                                          ImGuiSliderFlags_NoRoundToFormat);
    noted(label.c_str());
    if (moved) {
        // The slider moves freely, and the value is put on the step here. With a minimum of 0 and
        // a step of 0.05, 0.43 is 8.6 steps, which rounds to 9 and gives 0.45.
        if (p->step > 0.0f) value = snap(value, p->minimum, p->step);
        if (gb_lrs_set_param(i, value)) {
            // The parameter is read back so that the preferences hold the value now in force. A
            // refused change leaves them as they were.
            const GBLrsParam* now = gb_lrs_param(i);
            if (!(now->value == now->initial)) gb_slang_prefs().slang_param_prefs[now->name] = now->value;
            else gb_slang_prefs().slang_param_prefs.erase(now->name);
        }
    }
    // Refers to the slider, so it must come before the label is drawn beside it. A drag thus
    // writes the preferences once, when it ends.
    if (ImGui::IsItemDeactivatedAfterEdit()) gb_slang_prefs_save();
    tooltip(tip.c_str());
    if (beside) {
        ImGui::SameLine(0.0f, spacing);
        ImGui::TextUnformatted(label.c_str());
        tooltip(tip.c_str());
    }
    ImGui::PopID();
}

// The running chain's parameters, under a tree node of their own.
void draw_parameters(void) {
    const int count = gb_lrs_param_count();
    char label[64];
    // The id is the part after "###", so the node stays open when another preset changes the
    // count.
    std::snprintf(label, sizeof(label), "Parameters (%d)###slang_params", count);
    // The tree node is last in the condition, so it is not drawn at all without a running chain
    // that has parameters.
    const bool params_open = count > 0 && gb_lrs_active() && ImGui::TreeNode(label);
    if (count > 0 && gb_lrs_active()) noted("Parameters");
    if (!params_open) return;
    const bool reset = ImGui::Button("Reset All");
    noted("Reset All");
    if (reset) {
        // Each parameter goes back to its own initial value first; the kept values are then
        // cleared and saved once. The sliders below ask for their parameters afresh and so follow
        // in this frame.
        for (int i = 0; i < count; ++i) gb_lrs_set_param(i, gb_lrs_param(i)->initial);
        gb_slang_prefs().slang_param_prefs.clear();
        gb_slang_prefs_save();
    }
    for (int i = 0; i < count; ++i) draw_parameter(i, gb_lrs_param(i));
    ImGui::TreePop();
}

}  // namespace

// Draws the whole section. The folder is scanned before any row reads the library, and the
// deletion box and status lines come before the parameters and the editor. Both ways out after the
// wrap position is pushed must pop it.
void draw_librashader_settings(void) {
    auto& lib = gb_slang_panel().library;
    if (!section_header()) return;
    ImGui::PushTextWrapPos(0.0f);
    if (!gb_lrs_available()) {
        ImGui::TextDisabled("%s.", gb_lrs_status());
        ImGui::TextDisabled("Presets need %s (built with its OpenGL runtime) beside the executable.", lrs::kLibraryName);
        ImGui::PopTextWrapPos();
        return;
    }
    ImGui::TextDisabled("RetroArch .slangp presets. While one is on it replaces the Shader setting above.");
    // Scans on first use, after a new folder was entered, and when the folder in force no longer
    // equals the one last scanned.
    if (!lib.slang_scanned || slang_shader_dir() != lib.slang_scanned_dir) slang_scan_presets();
    draw_preset_rows();
    draw_folder_rows();
    draw_compile_status();
    ImGui::PopTextWrapPos();
    draw_parameters();
    draw_slang_builder();
}
