// The Mods view's installed-packages page, and what both mod pages share:
// the search match, the author line with links, the free-text and integer
// option editors, and the package install flow. Everything is asked of the
// provider afresh each frame; records are zero-filled before every call.
#include <imgui.h>

#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/cards.h"
#include "launcher/views/mods.h"
#include "launcher/views/mods_internal.h"
#include "launcher/views/pages.h"

namespace {

ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// The text editor: one shared buffer and the id of the field being edited.
char s_text_buf[128] = {0};
ImGuiID s_text_editing = 0;

struct IntegerEntry {
    int64_t value;
    std::string synced;  // the option's value text the number was last taken from
};
std::map<ImGuiID, IntegerEntry> s_integers;

void muted(const LauncherTheme& t, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

}  // namespace

// ---- shared ----

bool mod_query_matches(const char* query, const std::string& haystack) {
    if (!query || !query[0]) return true;
    return lower(haystack).find(lower(query)) != std::string::npos;
}

bool mod_text_matches(const char* query, const VuvaziLauncherCModPackage& p) {
    if (!query || !query[0]) return true;
    std::string hay = std::string(p.title) + " " + p.id + " " + p.author + " " + p.description;
    return mod_query_matches(query, hay);
}

const char* mod_extension(const VuvaziLauncherCModCallbacks* mods) {
    return mods && mods->extension && mods->extension[0] ? mods->extension : ".tavelk";
}
const char* mod_file_type_label(const VuvaziLauncherCModCallbacks* mods) {
    return mods && mods->file_type_label && mods->file_type_label[0] ? mods->file_type_label
                                                                      : "Orvane mod package (.tavelk)";
}

std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const VuvaziLauncherCModAuthorLink* links,
                                              int count) {
    std::vector<ModAuthorPiece> out;
    const std::string text = author ? author : "";
    if (count > 8) count = 8;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t best = std::string::npos;
        int which = -1;
        for (int i = 0; links && i < count; ++i) {
            // The provider's arrays may lack their terminator: read them bounded.
            const std::string name(links[i].name, strnlen(links[i].name, sizeof links[i].name));
            const size_t url_len = strnlen(links[i].url, sizeof links[i].url);
            if (name.empty() || url_len == 0) continue;
            const size_t at = text.find(name, pos);
            if (at != std::string::npos && (best == std::string::npos || at < best)) {
                best = at;
                which = i;
            }
        }
        if (which < 0) break;
        if (best > pos) out.push_back({text.substr(pos, best - pos), ""});
        const size_t len = strnlen(links[which].name, sizeof links[which].name);
        out.push_back({text.substr(best, len), std::string(links[which].url, strnlen(links[which].url,
                                                                                      sizeof links[which].url))});
        pos = best + len;
    }
    if (pos < text.size()) out.push_back({text.substr(pos), ""});
    return out;
}

void draw_linkified_mod_author(const char* author, const VuvaziLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& t) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextUnformatted("by: ");
    ImGui::PopStyleColor();
    for (const ModAuthorPiece& piece : mod_author_pieces(author, links, count)) {
        ImGui::SameLine(0, 0);
        if (piece.url.empty()) muted(t, piece.text.c_str());
        else lk_link(piece.text.c_str(), piece.url.c_str());
    }
}

int64_t mod_integer_parse(const char* text, int64_t min) {
    if (!text || !text[0]) return min;
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    if (errno == ERANGE || end == text || *end != '\0') return min;
    return (int64_t)v;
}

int64_t mod_integer_snap(int64_t v, int64_t min, int64_t max, int64_t step) {
    if (step <= 0) step = 1;
    if (max < min) max = min;
    if (v < min) v = min;
    if (v > max) v = max;
    // (v - min) fits unsigned even for the widest range.
    const uint64_t off = (uint64_t)v - (uint64_t)min;
    return (int64_t)((uint64_t)v - off % (uint64_t)step);
}

void mod_editors_reset(void) {
    s_text_buf[0] = 0;
    s_text_editing = 0;
    s_integers.clear();
}

bool draw_mod_text_option(const VuvaziLauncherCModOption& o, char* out_value) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    const ImGuiID id = ImGui::GetID("##text");
    // The edit buffer belongs to the field being edited; every other row
    // shows its value from a buffer of its own, so it never overwrites the
    // typing of the one being edited.
    const bool editing = s_text_editing == id;
    char shown[128];
    char* buf = editing ? s_text_buf : shown;
    if (!editing) snprintf(shown, sizeof shown, "%s", o.value);
    ImGui::InputText("##text", buf, 128);
    launcher_ui_record_item((std::string(o.key) + "##text").c_str());
    if (ImGui::IsItemActivated() && !editing) {
        s_text_editing = id;
        snprintf(s_text_buf, sizeof s_text_buf, "%s", shown);
    }
    bool committed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        snprintf(out_value, 128, "%s", s_text_buf);
        committed = true;
    }
    if (ImGui::IsItemDeactivated() && s_text_editing == id) s_text_editing = 0;
    return committed;
}

bool draw_mod_integer_option(const VuvaziLauncherCModOption& o, char* out_value) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    const ImGuiID id = ImGui::GetID("##integer");
    auto it = s_integers.find(id);
    if (it == s_integers.end() || it->second.synced != o.value) {
        const int64_t max = o.max < o.min ? o.min : o.max;
        int64_t v = mod_integer_parse(o.value, o.min);
        v = v < o.min ? o.min : v > max ? max : v;
        it = s_integers.insert_or_assign(id, IntegerEntry{v, o.value}).first;
    }
    IntegerEntry& e = it->second;
    const int64_t step = o.step > 0 ? o.step : 1;
    const int64_t before = e.value;
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, &step, "%" PRId64);
    launcher_ui_record_item((std::string(o.key) + "##integer").c_str());
    const bool left_after_edit = ImGui::IsItemDeactivatedAfterEdit();
    const bool stepped = !ImGui::IsItemActive() && e.value != before;
    if (!left_after_edit && !stepped) return false;
    e.value = mod_integer_snap(e.value, o.min, o.max, o.step);
    snprintf(out_value, 128, "%lld", (long long)e.value);
    e.synced = out_value;
    return true;
}

// The install button both pages carry: the picker, then install_archive.
void mod_install_button(LauncherModel* m) {
    const VuvaziLauncherCModCallbacks* mods = m->mods;
    const char* ext = mod_extension(mods);
    char label[64];
    snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Install"), ext);
    const bool pressed = ImGui::Button(label);
    launcher_ui_record_item("Install");
    if (!pressed) return;
    const std::string pattern = std::string("*") + ext;
    const char* patterns[] = {pattern.c_str()};
    char path[1024];
    if (!launcher_pick_file("Install Mod Package", patterns, 1, mod_file_type_label(mods), path, sizeof path)) return;
    if (mods->install_archive && mods->install_archive(mods->user_data, path))
        snprintf(m->mods_status, sizeof m->mods_status, "%s", "Package installed. Changes apply when you press PLAY.");
    else mod_note_error(m);
}

// A package option row (kind 0 toggle, 1 choice, 3 text, else integer).
namespace {

bool package_choice_row(const VuvaziLauncherCModCallbacks* mods, const VuvaziLauncherCModPackage& p,
                        const VuvaziLauncherCModOption& o, char* out) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    std::string preview = o.value;
    VuvaziLauncherCModChoice c;
    for (int i = 0; mods->package_choice_get; ++i) {
        memset(&c, 0, sizeof c);
        if (!mods->package_choice_get(mods->user_data, &p, &o, i, &c)) break;
        c.value[sizeof c.value - 1] = c.label[sizeof c.label - 1] = 0;
        if (strcmp(c.value, o.value) == 0) {
            preview = c.label[0] ? c.label : c.value;
            break;
        }
    }
    bool picked = false;
    if (ImGui::BeginCombo("##choice", preview.c_str())) {
        for (int i = 0; mods->package_choice_get; ++i) {
            memset(&c, 0, sizeof c);
            if (!mods->package_choice_get(mods->user_data, &p, &o, i, &c)) break;
            c.value[sizeof c.value - 1] = c.label[sizeof c.label - 1] = 0;
            const bool sel = strcmp(c.value, o.value) == 0;
            ImGui::PushID(i);
            if (ImGui::Selectable(c.label[0] ? c.label : c.value, sel)) {
                snprintf(out, 128, "%s", c.value);
                picked = true;
            }
            if (sel) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    launcher_ui_record_item((std::string(o.key) + "##choice").c_str());
    return picked;
}

void package_options(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCModPackage& p) {
    const VuvaziLauncherCModCallbacks* mods = m->mods;
    if (!mods->package_option_get) return;
    std::string last_group;
    for (int i = 0; i < p.option_count; ++i) {
        VuvaziLauncherCModOption o;
        memset(&o, 0, sizeof o);
        if (!mods->package_option_get(mods->user_data, &p, i, &o)) continue;
        mod_terminate(o);
        if (m->mods_search[0]) {
            VuvaziLauncherCModPackage probe = p;
            snprintf(probe.title, sizeof probe.title, "%s", o.label);
            const std::string joined = std::string(o.description) + " " + o.group;
            snprintf(probe.description, sizeof probe.description, "%s", joined.c_str());
            if (!mod_text_matches(m->mods_search, probe)) continue;
        }
        if (last_group != o.group) {
            ImGui::Spacing();
            ImGui::PushStyleColor(ImGuiCol_Text, col(t.accent));
            ImGui::TextUnformatted(o.group[0] ? o.group : "General");
            ImGui::PopStyleColor();
            ImGui::Separator();
            last_group = o.group;
        }
        ImGui::PushID(o.key);
        char value[128] = {0};
        bool yielded = false;
        ImGui::BeginGroup();
        if (o.kind == VUVAZI_MOD_OPTION_TOGGLE) {
            bool on = strcmp(o.value, "true") == 0;
            if (ImGui::Checkbox(o.label, &on)) {
                snprintf(value, sizeof value, "%s", on ? "true" : "false");
                yielded = true;
            }
            launcher_ui_record_item((std::string(o.key) + "##toggle").c_str());
        } else if (o.kind == VUVAZI_MOD_OPTION_CHOICE) {
            yielded = package_choice_row(mods, p, o, value);
        } else if (o.kind == VUVAZI_MOD_OPTION_TEXT) {
            yielded = draw_mod_text_option(o, value);
        } else {
            yielded = draw_mod_integer_option(o, value);
        }
        ImGui::EndGroup();
        if (o.description[0] && ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ImGui::PushTextWrapPos(420);
            ImGui::TextUnformatted(o.description);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        ImGui::PopID();
        if (yielded) {
            if (!mods->set_package_option || !mods->set_package_option(mods->user_data, &p, &o, value))
                mod_note_error(m);
        }
    }
}

bool feature_capable(const VuvaziLauncherCModCallbacks* mods) {
    return mods->feature_count && mods->feature_get && mods->feature_option_get && mods->feature_enable &&
           mods->feature_set_option;
}

void remove_modal(LauncherModel* m, const VuvaziLauncherCModPackage& p) {
    const VuvaziLauncherCModCallbacks* mods = m->mods;
    if (!ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::Text("Remove %s %s from this installation?", p.title, p.version);
    if (lk_button("Cancel", ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (lk_button("Remove##confirm", ImVec2(110, 0))) {
        if (mods->remove_package && mods->remove_package(mods->user_data, &p, p.version)) {
            if (m->mods_selected_package > 0) --m->mods_selected_package;
        } else {
            mod_note_error(m);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void package_detail(LauncherModel* m, const LauncherTheme& t, bool capable) {
    const VuvaziLauncherCModCallbacks* mods = m->mods;
    VuvaziLauncherCModPackage p;
    memset(&p, 0, sizeof p);
    if (!mods->package_get(mods->user_data, m->mods_selected_package, &p)) {
        muted(t, "Install or select a package to configure it.");
        return;
    }
    mod_terminate(p);
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.highlight));
    ImGui::TextUnformatted(p.title);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    muted(t, p.version);
    if (p.author[0]) draw_linkified_mod_author(p.author, p.author_links, p.author_link_count, t);
    if (p.description[0]) ImGui::TextWrapped("%s", p.description);
    if (p.source_url[0]) {
        muted(t, "Source: ");
        ImGui::SameLine(0, 0);
        lk_link(p.source_label[0] ? p.source_label : "Project page", p.source_url);
    }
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
        if (n > 1) {
            ImGui::SameLine();
            ImGui::SetNextItemWidth(170);
            if (ImGui::BeginCombo("##mod_version", p.version)) {
                for (int i = 0; i < n; ++i) {
                    VuvaziLauncherCModVersion v;
                    memset(&v, 0, sizeof v);
                    if (!mods->version_get(mods->user_data, &p, i, &v)) continue;
                    v.version[sizeof v.version - 1] = 0;
                    ImGui::PushID(i);
                    if (ImGui::Selectable(v.version, v.current != 0)) {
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
        remove_modal(m, p);
    }
    ImGui::Separator();
    if (!capable && p.option_count > 0) package_options(m, t, p);
}

}  // namespace

void draw_mod_packages(LauncherModel* m, const LauncherTheme& t) {
    if (!m || !m->mods) return;
    const VuvaziLauncherCModCallbacks* mods = m->mods;
    if (!mods->package_count || !mods->package_get) return;
    const bool capable = feature_capable(mods);

    mod_install_button(m);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", "Search mods and options...", m->mods_search, sizeof m->mods_search);
    launcher_ui_record_item("##mod_search");
    if (m->mods_status[0]) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.warning));
        ImGui::TextUnformatted(m->mods_status);
        ImGui::PopStyleColor();
        launcher_ui_record_item("##mods_status");
    }

    const int count = mods->package_count(mods->user_data);
    ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
    int listed = 0;
    for (int i = 0; i < count; ++i) {
        VuvaziLauncherCModPackage p;
        memset(&p, 0, sizeof p);
        if (!mods->package_get(mods->user_data, i, &p)) continue;
        mod_terminate(p);
        if (!mod_text_matches(m->mods_search, p)) continue;
        ++listed;
        char label[320];
        if (capable) snprintf(label, sizeof label, "%s\n%s##pkg%d", p.title, p.version, i);
        else
            snprintf(label, sizeof label, "%s\n%s  %s##pkg%d", p.title, p.version,
                     p.enabled ? "[enabled]" : "[disabled]", i);
        if (ImGui::Selectable(label, i == m->mods_selected_package, 0, ImVec2(0, 52))) m->mods_selected_package = i;
        launcher_ui_record_item(p.title);
        if (p.show_notice && p.notice[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, col(t.warning));
            ImGui::TextWrapped("%s", p.notice);
            ImGui::PopStyleColor();
            launcher_ui_record_item((std::string(p.title) + "##notice").c_str());
        }
    }
    if (count < 1 || listed == 0) muted(t, "No matching packages.");
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
    package_detail(m, t, capable);
    ImGui::EndChild();
}
