// The Mods view's installed-packages page: the package list with its search,
// and the chosen package's detail, versions, removal and options. Everything
// is asked of the provider afresh each frame; records are zero-filled before
// every call.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_widgets.h"
#include "launcher/views/mods.h"
#include "launcher/views/mods_internal.h"

namespace {

// Draws the package list and, beside it, the selected package's detail, both read from the
// provider and tied together by the index in mods_selected_package. The search text filters the
// packages and, in the detail, the options too. When the provider also offers features, the
// package's enable box and options are left out here. Each change goes to the provider at once and
// is seen when the next frame reads the package again; failures end up in the shared status text.
ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void muted(const LauncherTheme& t, const char* text) { mod_coloured(t.text_secondary, text); }

}  // namespace

bool mod_text_matches(const char* query, const VuvaziLauncherCModPackage& p) {
    if (!query || !query[0]) return true;
    // Joining the fields with blanks lets one query span two neighbours, such as the end of a
    // title and the start of the id. package_options reuses this rule with a doctored package.
    std::string hay = std::string(p.title) + " " + p.id + " " + p.author + " " + p.description;
    return mod_query_matches(query, hay);
}

namespace {

// The options of the chosen package that match the search, under their groups.
void package_options(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCModPackage& p) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    if (!mods->package_option_get) return;
    std::string last_group;
    for (int i = 0; i < p.option_count; ++i) {
        VuvaziLauncherCModOption o;
        memset(&o, 0, sizeof o);
        if (!mods->package_option_get(mods->user_data, &p, i, &o)) continue;
        mod_terminate(o);
        if (m->mods_search[0]) {
            // The option is tested through the package rule: its label stands in for the title,
            // and its description and group for the description. The id and author stay the
            // package's own, so a query found in those keeps every option listed.
            VuvaziLauncherCModPackage probe = p;
            snprintf(probe.title, sizeof probe.title, "%s", o.label);
            const std::string joined = std::string(o.description) + " " + o.group;
            snprintf(probe.description, sizeof probe.description, "%s", joined.c_str());
            if (!mod_text_matches(m->mods_search, probe)) continue;
        }
        // Runs after the search test, so a group whose options were all filtered out leaves no
        // heading behind.
        if (last_group != o.group) {
            ImGui::Spacing();
            mod_coloured(t.accent, o.group[0] ? o.group : "General");
            ImGui::Separator();
            last_group = o.group;
        }
        // Left empty when the provider lists no choices. It refers to p and o by reference, so it
        // is valid only while this row is being drawn.
        ModChoiceGet choice;
        if (mods->package_choice_get)
            choice = [&](int index, VuvaziLauncherCModChoice* c) {
                return mods->package_choice_get(mods->user_data, &p, &o, index, c) != 0;
            };
        char value[128] = {0};
        if (!draw_mod_option_row(o, false, choice, false, value)) continue;
        // A missing setter counts as a failure, so an edit that cannot be stored is reported and
        // not silently dropped.
        if (!mods->set_package_option || !mods->set_package_option(mods->user_data, &p, &o, value))
            mod_note_error(m);
    }
}

void remove_modal(LauncherModel* m, const VuvaziLauncherCModPackage& p) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    // The title doubles as the popup's ID and must equal the text given to OpenPopup. When the
    // popup is closed the function leaves at once, because EndPopup may follow only a successful
    // begin.
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("Remove %s %s from this installation?", p.title, p.version);
    if (lk_button("Cancel", ImVec2(110, 0)) || lk_dialog_cancel_key()) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (lk_button("Remove##confirm", ImVec2(110, 0))) {
        if (mods->remove_package && mods->remove_package(mods->user_data, &p, p.version)) {
            // Removing a package shortens the list, so the selection moves up one: 3 becomes 2,
            // while 0 stays and then points at whatever package comes first.
            if (m->mods_selected_package > 0) --m->mods_selected_package;
        } else {
            mod_note_error(m);
        }
        // The dialog closes after a failed removal too; the reason is then read from the page's
        // status line.
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void package_detail(LauncherModel* m, const LauncherTheme& t, bool capable) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    VuvaziLauncherCModPackage p;
    memset(&p, 0, sizeof p);
    // The selection is not clamped on this page. If the provider has no package for the index, the
    // pane shows the hint and nothing else is read from p.
    if (!mods->package_get(mods->user_data, m->mods_selected_package, &p)) {
        muted(t, "Install or select a package to configure it.");
        return;
    }
    mod_terminate(p);
    mod_coloured(t.highlight, p.title);
    ImGui::SameLine();
    muted(t, p.version);
    if (p.author[0]) draw_linkified_mod_author(p.author, p.author_links, p.author_link_count, t);
    if (p.description[0]) ImGui::TextWrapped("%s", p.description);
    if (p.source_url[0]) mod_source_line(t, p.source_label, p.source_url);
    if (p.license[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
        ImGui::Text("License: %s", p.license);
        ImGui::PopStyleColor();
    }
    if (!capable) {
        bool on = p.enabled != 0;
        if (ImGui::Checkbox("Enabled", &on)) {
            if (!mods->set_package_enabled || !mods->set_package_enabled(mods->user_data, &p, on ? 1 : 0))
                mod_note_error(m);
        }
        launcher_ui_record_item("Enabled");
    }
    if (mods->version_count && mods->version_get && mods->select_version) {
        const int n = mods->version_count(mods->user_data, &p);
        // With a single installed version there is nothing to switch to, so the box appears only
        // from two upwards.
        if (n > 1) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(170);
            if (ImGui::BeginCombo("##mod_version", p.version)) {
                for (int i = 0; i < n; ++i) {
                    VuvaziLauncherCModVersion v;
                    memset(&v, 0, sizeof v);
                    if (!mods->version_get(mods->user_data, &p, i, &v)) continue;
                    // Versions have no mod_terminate overload, so the string is ended by hand
                    // before ImGui reads it.
                    v.version[sizeof v.version - 1] = 0;
                    ImGui::PushID(i);
                    if (ImGui::Selectable(v.version, v.current != 0)) {
                        // p keeps the old version for the rest of this frame; the newly selected
                        // one shows once the package is read again.
                        if (!mods->select_version(mods->user_data, &p, &v)) mod_note_error(m);
                    }
                    if (v.current) ImGui::SetItemDefaultFocus();
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
            launcher_ui_record_item("##mod_version");
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Select an installed version (rollback)");
        }
    }
    if (p.removable) {
        ImGui::SameLine();
        if (lk_button("Remove", ImVec2(0, 0))) ImGui::OpenPopup("Remove mod package?");
        // Called each frame and not only on the click, since an open ImGui popup has to be
        // submitted every frame. It shares the button's ID scope, so both calls mean the same
        // popup.
        remove_modal(m, p);
    }
    ImGui::Separator();
    if (!capable && p.option_count > 0) package_options(m, t, p);
}

}  // namespace

void draw_mod_packages(LauncherModel* m, const LauncherTheme& t) {
    if (!m || !m->host.mods) return;
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    // These two slots are the least the page can work with; the other slots it uses directly are
    // tested at their point of use.
    if (!mods->package_count || !mods->package_get) return;
    const bool capable = mod_features_provided(mods);

    mod_install_button(m);
    mod_search_field(m, "Search mods and options...");
    if (m->mods_status[0]) {
        ImGui::SameLine();
        mod_coloured(t.warning, m->mods_status);
        launcher_ui_record_item("##mods_status");
    }

    const int count = mods->package_count(mods->user_data);
    ImGui::BeginChild("##mod_list", ImVec2(300, mod_pane_height()), true, ImGuiWindowFlags_NavFlattened);
    // Counts the packages that pass the search, so the empty text also appears when packages exist
    // but none of them match.
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        VuvaziLauncherCModPackage p;
        memset(&p, 0, sizeof p);
        if (!mods->package_get(mods->user_data, i, &p)) continue;
        mod_terminate(p);
        if (!mod_text_matches(m->mods_search, p)) continue;
        ++listed;
        char label[320];
        // The "##pkg" suffix is not shown but is part of the ImGui ID, so two packages with the
        // same title and version stay separate rows. Providers with features get no enabled mark,
        // matching the detail without its box.
        if (capable) snprintf(label, sizeof label, "%s\n%s##pkg%d", p.title, p.version, i);
        else
            snprintf(label, sizeof label, "%s\n%s  %s##pkg%d", p.title, p.version,
                     p.enabled ? "[enabled]" : "[disabled]", i);
        if (ImGui::Selectable(label, i == m->mods_selected_package, 0, ImVec2(0, 52))) m->mods_selected_package = i;
        launcher_ui_record_item(p.title);
        if (p.show_notice && p.notice[0]) {
            mod_coloured_wrapped(t.warning, p.notice);
            launcher_ui_record_item((std::string(p.title) + "##notice").c_str());
        }
    }
    if (count < 1 || listed == 0) muted(t, "No matching packages.");
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0, mod_pane_height()), true, ImGuiWindowFlags_NavFlattened);
    // Drawn after the list, so a package clicked in this frame is already the one shown.
    package_detail(m, t, capable);
    ImGui::EndChild();
}
