// The Mods view's features page: every feature of every package in one
// searchable list grouped by the provider's groups, switched one by one or
// all at once, and the chosen feature's detail with its options. The list
// is rebuilt each frame; the selection is a provider index in the model.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/mods.h"
#include "launcher/views/mods_internal.h"

namespace {

// Asks the host's mods provider for its features, filters and sorts them into a grouped list, and
// draws that list beside the chosen feature's detail. Reads go through get_feature, which hands
// back a zero-filled record with ended strings; changes go straight to the provider, and the next
// frame reads the result back. The list, the detail and the status line meet only in the model:
// mods_selected_feature holds a provider index, mods_search the filter and mods_status the last
// message. Within a frame the buttons come first, then the selection is clamped, and only then are
// the list and detail drawn.
ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

const char kExperimentalText[] =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks "
    "wrong.";
const char kDeveloperText[] =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// The record is cleared before the call, so fields the provider leaves alone read as zero or empty
// text, and its strings are ended before a caller treats them as C strings. On false the strings
// have not been ended, so callers must drop the record.
bool get_feature(const VuvaziLauncherCModCallbacks* mods, int index, VuvaziLauncherCModFeature* out) {
    memset(out, 0, sizeof *out);
    if (!mods->feature_get(mods->user_data, index, out)) return false;
    mod_terminate(*out);
    return true;
}

// The text goes through "%s", so a percent sign in a provider's message is printed and not read as
// a format; a longer text is cut to the status buffer.
void set_status(LauncherModel* m, const char* text) { snprintf(m->mods_status, sizeof m->mods_status, "%s", text); }

const char* all_text(bool enable) {
    return enable ? "All mod features enabled. Changes apply on PLAY." : "All mod features disabled. Changes apply on PLAY.";
}

// ---- the detail pane's sections ----

void owner_files(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCModFeature& f) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    // Owner files are an optional part of the provider's table: unless all three slots are filled
    // the section is left out, which lets the loop below call them without further tests.
    if (!mods->owner_file_count || !mods->owner_file_get || !mods->owner_file_set) return;
    const int n = mods->owner_file_count(mods->user_data, f.package_id, &f);
    if (n <= 0) return;
    ImGui::Separator();
    mod_coloured(t.accent, "Required owner files");
    for (int i = 0; i < n; ++i) {
        VuvaziLauncherCModOwnerFile o;
        memset(&o, 0, sizeof o);
        // A file the provider cannot describe is skipped on its own; the remaining ones still get
        // their rows.
        if (!mods->owner_file_get(mods->user_data, f.package_id, &f, i, &o)) continue;
        mod_terminate(o);
        // The buttons below share a handful of labels, so the file's id is pushed to keep two
        // "Select file" buttons from having the same ImGui ID.
        ImGui::PushID(o.id);
        ImGui::TextUnformatted(o.title);
        if (o.description[0]) ImGui::TextWrapped("%s", o.description);
        mod_coloured(o.ok ? t.highlight : t.warning, o.status[0] ? o.status : "Not selected");
        if (o.path[0]) {
            // Finds the text after the last separator, of either kind, so "/games/disc/track.bin"
            // shows as "track.bin"; the tooltip keeps the full path.
            const char* name = o.path;
            for (const char* c = o.path; *c; ++c)
                if (*c == '/' || *c == '\\') name = c + 1;
            mod_coloured(t.text_secondary, name);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", o.path);
        }
        const bool folder = strcmp(o.kind, "directory") == 0 || strcmp(o.kind, "folder") == 0;
        const char* label = folder ? (o.path[0] ? "Change folder" : "Select folder")
                                   : (o.path[0] ? "Change file" : "Select file");
        if (lk_button(label, ImVec2(0, 0))) {
            char path[1024];
            int chosen;
            if (folder) {
                chosen = launcher_pick_folder(o.title, path, sizeof path);
            } else {
                std::vector<std::string> pieces;
                std::string all = o.patterns;
                size_t start = 0;
                // Splits the comma-separated patterns and drops empty pieces. For "*.bin,,*.iso"
                // start goes 0, 6, 7 and leaves two pieces. The test is <= because a trailing
                // comma puts start exactly at the size, where substr still returns an empty
                // string, and an empty pattern text ends after one round.
                while (start <= all.size()) {
                    const size_t comma = all.find(',', start);
                    const std::string piece = all.substr(start, comma == std::string::npos ? std::string::npos
                                                                                            : comma - start);
                    if (!piece.empty()) pieces.push_back(piece);
                    if (comma == std::string::npos) break;
                    start = comma + 1;
                }
                // These pointers borrow the strings' own buffers, so they are gathered only once
                // pieces has stopped growing: a later push_back could move the strings and leave
                // the pointers dangling.
                std::vector<const char*> ptrs;
                for (const std::string& p : pieces) ptrs.push_back(p.c_str());
                // With no patterns the picker gets a null list and a count of 0, and an empty
                // filter label is likewise passed as null.
                chosen = launcher_pick_file(o.title, ptrs.empty() ? nullptr : ptrs.data(), (int)ptrs.size(),
                                            o.filter_label[0] ? o.filter_label : nullptr, path, sizeof path);
            }
            if (chosen) {
                // The provider decides whether the chosen path is accepted. The path is not kept
                // here; the row shows whatever owner_file_get reports on the next frame.
                if (mods->owner_file_set(mods->user_data, f.package_id, &f, &o, path)) {
                    char text[256];
                    snprintf(text, sizeof text, "%s verified. Changes apply on PLAY.", o.title);
                    set_status(m, text);
                } else {
                    mod_note_error(m);
                }
            }
        }
        ImGui::PopID();
    }
}

void validation(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCModFeature& f) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    if (!mods->validation_count || !mods->validation_get) return;
    const int n = mods->validation_count(mods->user_data, f.package_id, &f);
    // No issues means no heading either, so the section disappears for a feature the provider has
    // nothing to say about.
    if (n <= 0) return;
    mod_coloured(t.accent, "Validation");
    ImGui::Separator();
    for (int i = 0; i < n; ++i) {
        VuvaziLauncherCModIssue issue;
        memset(&issue, 0, sizeof issue);
        if (!mods->validation_get(mods->user_data, f.package_id, &f, i, &issue)) continue;
        mod_terminate(issue);
        ImGui::PushID(i);
        // Only severity 2 gets the warning colour; any other value is drawn as secondary text.
        mod_coloured_wrapped(issue.severity == 2 ? t.warning : t.text_secondary, issue.message);
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
        if (issue.resource[0]) ImGui::Text("Resource: %s", issue.resource);
        if (issue.other_feature[0])
            ImGui::Text("Also involved: %s%s%s", issue.other_package, issue.other_package[0] ? " / " : "",
                        issue.other_feature);
        ImGui::PopStyleColor();
        ImGui::PopID();
    }
}

void feature_detail(LauncherModel* m, const LauncherTheme& t, int count) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    VuvaziLauncherCModFeature f;
    // The count is tested first, so an empty provider is never asked for a feature. A failed read
    // ends in the same hint, before any field of f is used.
    if (count <= 0 || !get_feature(mods, m->mods_selected_feature, &f)) {
        mod_coloured(t.text_secondary, "Install or select a feature to configure it.");
        return;
    }
    mod_coloured(t.highlight, f.name);
    launcher_ui_record_item("##mod_feature_title");
    if (f.stability == 1) {
        ImGui::SameLine();
        mod_coloured(t.warning, "EXPERIMENTAL");
    } else if (f.stability == 2) {
        ImGui::SameLine();
        mod_coloured(t.highlight, "DEVELOPER");
    }
    if (f.group[0]) {
        ImGui::SameLine();
        mod_coloured(t.text_secondary, f.group);
    }
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::Text("%s %s%s%s", launcher_i18n_text("From"), f.package_title[0] ? f.package_title : f.package_id,
                f.version[0] ? " " : "", f.version);
    ImGui::PopStyleColor();
    if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, t);
    if (f.source_url[0]) mod_source_line(t, f.source_label, f.source_url);
    if (f.stability == 1 || f.stability == 2) {
        mod_coloured_wrapped(f.stability == 1 ? t.warning : t.highlight,
                             f.stability == 1 ? kExperimentalText : kDeveloperText);
        ImGui::Spacing();
    }
    if (f.description[0]) {
        ImGui::TextWrapped("%s", f.description);
        ImGui::Spacing();
    }
    // The binding button is offered only while the feature is on; while it is off, the text tells
    // the user to enable it first.
    if (f.camera_input) {
        ImGui::Separator();
        mod_coloured(t.accent, "3D camera controls");
        if (f.enabled) {
            ImGui::TextWrapped("%s", "This mod adds live camera input. Review the current right-stick and keyboard "
                                     "bindings before playing.");
            if (lk_button("Review Camera Bindings", ImVec2(0, 0))) launcher_model_open_config(m, 0);
        } else {
            ImGui::TextWrapped("%s", "Enable this feature to expose its camera bindings on the Controller page.");
        }
    }
    owner_files(m, t, f);
    if (f.status[0]) {
        mod_coloured_wrapped(f.warning ? t.warning : t.text_secondary, f.status);
        launcher_ui_record_item("##mod_feature_status");
    }
    validation(m, t, f);
    if (f.option_count > 0) {
        ImGui::Separator();
        std::string last_group;
        for (int i = 0; i < f.option_count; ++i) {
            VuvaziLauncherCModOption o;
            memset(&o, 0, sizeof o);
            if (!mods->feature_option_get(mods->user_data, f.package_id, &f, i, &o)) continue;
            mod_terminate(o);
            // A heading is drawn whenever the group differs from the previous option's. Options
            // keep the provider's order and are not sorted, so groups A, A, B, A give three
            // headings, with A twice.
            if (last_group != o.group) {
                mod_coloured(t.accent, o.group[0] ? o.group : launcher_i18n_text("Configuration"));
                ImGui::Separator();
                last_group = o.group;
            }
            draw_mod_feature_option(m, f, o);
        }
    }
}

}  // namespace

// ---- rules ----

bool mod_feature_matches(const char* query, const VuvaziLauncherCModFeature& f) {
    if (!query || !query[0]) return true;
    // The fields are joined into one text, so a query may run across a border: with the name "Wide
    // View" and the id "wide", "view wide" matches. The stability word is added in translated
    // form, so a search in the user's language finds it.
    std::string hay = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                      f.package_title + " " + f.package_id + " " + f.status;
    if (f.stability == 1) hay += std::string(" ") + launcher_i18n_text("EXPERIMENTAL");
    else if (f.stability == 2) hay += std::string(" ") + launcher_i18n_text("DEVELOPER");
    return mod_query_matches(query, hay);
}

bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
    const VuvaziLauncherCModFeature &x = a.feature, &y = b.feature;
    // The group must stay the first key, because the drawing loop takes neighbours with equal
    // group text as one section. An empty group sorts before any other, which puts the ungrouped
    // features on top. The comparison is by bytes, so "Zoom" comes before "audio".
    if (int c = strcmp(x.group, y.group)) return c < 0;
    if (int c = strcmp(x.name, y.name)) return c < 0;
    if (int c = strcmp(x.package_id, y.package_id)) return c < 0;
    return strcmp(x.id, y.id) < 0;
}

namespace {

std::vector<ModFeatureListItem> feature_list(const LauncherModel* m, int count) {
    std::vector<ModFeatureListItem> out;
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    for (int i = 0; i < count; ++i) {
        ModFeatureListItem item;
        // Clearing with memset and copying into the vector rely on the item being plain data; a
        // member such as std::string would make this memset invalid.
        memset(&item, 0, sizeof item);
        // The index is stored before filtering and sorting, since list positions stop matching the
        // provider's numbering afterwards. With feature 1 filtered out of four, the items still
        // carry 0, 2 and 3.
        item.index = i;
        if (!get_feature(mods, i, &item.feature)) continue;
        // A feature marked hidden_when_off is listed only while it is enabled, even when the
        // search text would match it.
        if (item.feature.hidden_when_off && !item.feature.enabled) continue;
        if (!mod_feature_matches(m->mods_search, item.feature)) continue;
        out.push_back(item);
    }
    std::stable_sort(out.begin(), out.end(), mod_feature_less);
    return out;
}

}  // namespace

std::vector<ModFeatureListItem> mod_feature_list(const LauncherModel* m) {
    // A null model, or a provider without features, gives an empty list instead of a call through
    // a missing slot.
    const VuvaziLauncherCModCallbacks* mods = m ? m->host.mods : nullptr;
    if (!mod_features_provided(mods)) return {};
    return feature_list(m, mods->feature_count(mods->user_data));
}

// Works on the provider's whole feature range, not on the visible list: features filtered out by
// the search or hidden while off are switched too.
void set_all_mod_features(LauncherModel* m, bool enable) {
    const VuvaziLauncherCModCallbacks* mods = m ? m->host.mods : nullptr;
    if (!mods || !mods->feature_count || !mods->feature_get || !mods->feature_enable) return;
    const int count = mods->feature_count(mods->user_data);
    if (count < 1) {
        set_status(m, all_text(enable));
        return;
    }
    // Every feature is read before the first switch. A read failure therefore returns with nothing
    // changed, and the snapshot keeps the earlier states that the rollback needs.
    std::vector<VuvaziLauncherCModFeature> snap((size_t)count);
    for (int i = 0; i < count; ++i) {
        if (!get_feature(mods, i, &snap[(size_t)i])) {
            mod_note_error(m);
            return;
        }
    }
    std::vector<size_t> changed;
    for (size_t i = 0; i < snap.size(); ++i) {
        const VuvaziLauncherCModFeature& f = snap[i];
        // Features already in the wanted state are neither called nor recorded, so the rollback
        // cannot touch them. Enabling A off, B on, C off, D off switches A, skips B and switches
        // C; if D then fails, C and A are switched back, in that order.
        if ((f.enabled != 0) == enable) continue;
        if (mods->feature_enable(mods->user_data, f.package_id, &f, enable ? 1 : 0)) {
            changed.push_back(i);
            continue;
        }
        // Keep the provider's reason before the rollback calls replace it.
        std::string reason;
        if (mods->last_error) {
            const char* e = mods->last_error(mods->user_data);
            if (e && e[0]) reason = e;
        }
        for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
            const VuvaziLauncherCModFeature& back = snap[*it];
            // The target state comes from the snapshot, taken before any switch, so it is the
            // feature's earlier state and not the inverse of the request.
            mods->feature_enable(mods->user_data, back.package_id, &back, back.enabled ? 1 : 0);
        }
        if (!reason.empty()) set_status(m, reason.c_str());
        else mod_note_error(m);
        return;
    }
    set_status(m, all_text(enable));
}

void draw_mod_feature_option(LauncherModel* m, const VuvaziLauncherCModFeature& f, const VuvaziLauncherCModOption& o) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    // Stays empty when the provider has no choice slot. The lambda captures locals and parameters
    // by reference, so it may be used only during this call and must not be stored.
    ModChoiceGet choice;
    if (mods->feature_choice_get)
        choice = [&](int index, VuvaziLauncherCModChoice* c) {
            return mods->feature_choice_get(mods->user_data, f.package_id, &f, o.key, index, c) != 0;
        };
    char value[128] = {0};
    // False means that nothing was committed this frame, so the provider is written to only on a
    // real edit and not on every redraw.
    if (!draw_mod_option_row(o, o.disabled != 0, choice, true, value)) return;
    if (!mods->feature_set_option(mods->user_data, f.package_id, &f, o.key, value)) mod_note_error(m);
}

void draw_mod_features(LauncherModel* m, const LauncherTheme& t) {
    const VuvaziLauncherCModCallbacks* mods = m ? m->host.mods : nullptr;
    if (!mod_features_provided(mods)) return;
    // One count serves the clamp, the list and the detail, so all three work with the same range
    // within a frame.
    const int count = mods->feature_count(mods->user_data);

    mod_install_button(m);
    static const struct {
        bool enable;
        const char* label;
        const char* tip;
    } kAll[] = {{true, "Enable all", "Enable every installed mod feature"},
                {false, "Disable all", "Disable every installed mod feature"}};
    for (const auto& all : kAll) {
        ImGui::SameLine();
        if (lk_button(all.label, ImVec2(0, 0))) set_all_mod_features(m, all.enable);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", all.tip);
    }
    mod_search_field(m, "Search features, groups, packages...");
    // Drawn after the buttons, so a message set by a click on them appears in the same frame.
    // Messages from the list or the detail below appear one frame later.
    if (m->mods_status[0]) {
        mod_coloured_wrapped(t.warning, m->mods_status);
        launcher_ui_record_item("##mods_status");
    }

    // Brings the selection back into range after features have gone: with 5 features a selection
    // of 7 becomes 4, and with none it becomes 0. It must run before the list and the detail use
    // the index.
    if (count < 1) m->mods_selected_feature = 0;
    else if (m->mods_selected_feature >= count) m->mods_selected_feature = count - 1;
    else if (m->mods_selected_feature < 0) m->mods_selected_feature = 0;

    const std::vector<ModFeatureListItem> list = feature_list(m, count);
    ImGui::BeginChild("##mod_feature_list", ImVec2(330, mod_pane_height()), true, ImGuiWindowFlags_NavFlattened);
    // Each round handles one group: i stands on its first item and end is moved past its last. The
    // loop header has no increment; the step to end at the bottom also carries it past a collapsed
    // group, whose rows are never visited.
    for (size_t i = 0; i < list.size();) {
        const std::string group = list[i].feature.group;
        size_t end = i;
        while (end < list.size() && group == list[end].feature.group) ++end;
        // ImGui takes the ID from "###" onwards, so the ungrouped section keeps its open state
        // when the translated word for "General" changes.
        const std::string label = (group.empty() ? std::string(launcher_i18n_text("General")) : group) + "###" +
                                  (group.empty() ? std::string("##general") : group);
        // While a search is active each group is forced open, so that a match cannot sit unseen
        // under a collapsed header.
        if (m->mods_search[0]) ImGui::SetNextItemOpen(true);
        const bool open = ImGui::CollapsingHeader(label.c_str(), ImGuiTreeNodeFlags_DefaultOpen);
        launcher_ui_record_item(("group:" + (group.empty() ? std::string("General") : group)).c_str());
        for (; open && i < end; ++i) {
            const ModFeatureListItem& item = list[i];
            const VuvaziLauncherCModFeature& f = item.feature;
            // Both ids are pushed because the checkbox label is the same in each row and two
            // packages may use the same feature id.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##enabled", &on)) {
                // Only the local copy has flipped at this point. The list is built anew next
                // frame, so after a refused switch the box goes back to the state the provider
                // reports.
                if (!mods->feature_enable(mods->user_data, f.package_id, &f, on ? 1 : 0)) mod_note_error(m);
            }
            launcher_ui_record_item((std::string(f.name) + "##enabled").c_str());
            // f.enabled is still the state read at the start of the frame, so the tooltip names
            // what a click would do. The hover test refers to the last item drawn and must stay
            // behind the checkbox.
            if (ImGui::IsItemHovered())
                ImGui::SetTooltip("%s %s", launcher_i18n_text(f.enabled ? "Disable" : "Enable"), f.name);
            if (f.warning) {
                ImGui::SameLine();
                mod_coloured(t.warning, "!");
                if (f.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
            }
            if (f.stability == 1 || f.stability == 2) {
                ImGui::SameLine();
                mod_coloured(f.stability == 1 ? t.warning : t.highlight,
                             launcher_i18n_text(f.stability == 1 ? "EXP" : "DEV"));
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s\n%s", f.stability == 1 ? "EXPERIMENTAL" : "DEVELOPER",
                                      f.stability == 1 ? kExperimentalText : kDeveloperText);
            }
            ImGui::SameLine();
            char text[400];
            snprintf(text, sizeof text, "%s\n%s%s%s", f.name, f.package_title[0] ? f.package_title : f.package_id,
                     f.version[0] ? "  " : "", f.version);
            // Compares and stores the provider index, not the row number, so the choice survives a
            // new search or sort order. The detail pane is drawn later in the frame and follows
            // the click at once.
            if (ImGui::Selectable(text, item.index == m->mods_selected_feature, 0, ImVec2(0, 44)))
                m->mods_selected_feature = item.index;
            launcher_ui_record_item(f.name);
            ImGui::PopID();
            ImGui::PopID();
        }
        i = end;
    }
    // With features present, an empty list means that the search or the hidden flag left none; a
    // count of 0 gets the other text.
    if (list.empty())
        mod_coloured(t.text_secondary, count > 0 ? "No matching features." : "No mod features installed.");
    ImGui::EndChild();
    launcher_ui_record_item("##mod_feature_list");
    ImGui::SameLine();
    ImGui::BeginChild("##mod_feature_detail", ImVec2(0, mod_pane_height()), true, ImGuiWindowFlags_NavFlattened);
    // The detail follows the selection and not the list, so a feature that the search filters out
    // can still be shown here.
    feature_detail(m, t, count);
    ImGui::EndChild();
    launcher_ui_record_item("##mod_feature_detail");
}
