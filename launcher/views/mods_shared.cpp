// What both mod pages draw and decide alike: the search match, the toolbar's
// install button and search field, the author and source lines, and the
// option rows with their free-text and integer editors. Everything is asked
// of the provider afresh each frame; records are zero-filled before every call.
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
#include "launcher/launcher_view_state.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/cards.h"
#include "launcher/views/mods.h"
#include "launcher/views/mods_internal.h"

#include <algorithm>

namespace {

ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Folds ASCII letters only and ignores the locale. Bytes of multi-byte UTF-8 characters pass
// through unchanged, so an accented letter matches only in the same case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// The text editor: one shared buffer and the id of the field being edited.
char s_text_buf[128] = {0};
// Zero means no field is being edited. draw_mod_text_option sets it when a field is activated and
// clears it when that field is left.
ImGuiID s_text_editing = 0;

// The number must live across frames because the integer editor changes it in place while the
// player types. Comparing synced with the option's current text shows whether the provider's value
// has changed since.
struct IntegerEntry {
    int64_t value;
    std::string synced;  // the option's value text the number was last taken from
};
// Keyed by the editor's ImGui id, which includes the option key pushed in draw_mod_option_row.
// Entries stay until mod_editors_reset.
std::map<ImGuiID, IntegerEntry> s_integers;

// The option's label, then the editor's column at a fixed width.
void option_label(const VuvaziLauncherCModOption& o) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
}

// Walks the choices twice: first to find the label of the current value for the closed combo,
// then, only while the combo is open, to draw the entries. A value that is not among the choices
// is previewed as its raw text. Writes up to 128 bytes to out, and only when an entry is picked.
bool choice_row(const VuvaziLauncherCModOption& o, const ModChoiceGet& choice, bool record_choices, char* out) {
    option_label(o);
    std::string preview = o.value;
    VuvaziLauncherCModChoice c;
    for (int i = 0; choice; ++i) {
        memset(&c, 0, sizeof c);
        if (!choice(i, &c)) break;
        mod_end(c.value), mod_end(c.label);
        if (strcmp(c.value, o.value) == 0) {
            preview = c.label[0] ? c.label : c.value;
            break;
        }
    }
    bool picked = false;
    if (ImGui::BeginCombo("##choice", preview.c_str())) {
        for (int i = 0; choice; ++i) {
            memset(&c, 0, sizeof c);
            if (!choice(i, &c)) break;
            mod_end(c.value), mod_end(c.label);
            const bool sel = strcmp(c.value, o.value) == 0;
            ImGui::PushID(i);
            if (ImGui::Selectable(c.label[0] ? c.label : c.value, sel)) {
                snprintf(out, 128, "%s", c.value);
                picked = true;
            }
            if (record_choices) launcher_ui_record_item((std::string(o.key) + "=" + c.value).c_str());
            if (sel) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    launcher_ui_record_item((std::string(o.key) + "##choice").c_str());
    return picked;
}

}  // namespace

// ---- rules ----

bool mod_query_matches(const char* query, const std::string& haystack) {
    // An empty search field matches everything, so the whole list stays visible.
    if (!query || !query[0]) return true;
    return lower(haystack).find(lower(query)) != std::string::npos;
}

bool mod_features_provided(const VuvaziLauncherCModCallbacks* mods) {
    // A provider that fills in only some of these five callbacks counts as having no features, so
    // code behind this check can call them without testing each one.
    return mods && mods->feature_count && mods->feature_get && mods->feature_option_get && mods->feature_enable &&
           mods->feature_set_option;
}

const char* mod_extension(const VuvaziLauncherCModCallbacks* mods) {
    // The result is either the provider's own string or a literal. Nothing is copied, so it must
    // not be freed or kept longer than the callback table's strings.
    return mods && mods->extension && mods->extension[0] ? mods->extension : ".tavelk";
}
const char* mod_file_type_label(const VuvaziLauncherCModCallbacks* mods) {
    return mods && mods->file_type_label && mods->file_type_label[0] ? mods->file_type_label
                                                                      : "Orvane mod package (.tavelk)";
}

// Cuts the author text into plain pieces (empty url) and linked ones, always taking the earliest
// link name at or after pos. "foo and bar" with a link for "bar" gives "foo and " plain, then
// "bar" linked. Joined together, the pieces give back the original text.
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
            // An empty name would be found at pos with length zero, so pos would never advance and
            // the outer loop would not end.
            if (name.empty() || url_len == 0) continue;
            const size_t at = text.find(name, pos);
            // The strict comparison lets the lower index win a tie: with "foo" listed before "foo
            // bar", the text "foo bar" links only "foo".
            if (at != std::string::npos && (best == std::string::npos || at < best)) {
                best = at;
                which = i;
            }
        }
        // No link name occurs in the rest of the text; it is added as one plain piece after the
        // loop.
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

// Accepts the text only if all of it is one decimal number, apart from leading blanks: "42" gives
// 42, while "42px", an empty text or an overflowing number gives min. The result is not clamped,
// so a valid number outside the option's range comes back as it is.
int64_t mod_integer_parse(const char* text, int64_t min) {
    if (!text || !text[0]) return min;
    // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE would
    // make a good number look bad.
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text, &end, 10);
    if (errno == ERANGE || end == text || *end != '\0') return min;
    return (int64_t)v;
}

// Clamps to the range, then rounds down to a step counted from min, not from zero. With min 5, max
// 20 and step 4, 15 is 10 above min, 10 % 4 is 2, and the result is 13. For the same reason 20
// becomes 17: max is reachable only when it lies on a step.
int64_t mod_integer_snap(int64_t v, int64_t min, int64_t max, int64_t step) {
    if (step <= 0) step = 1;
    // An inverted range collapses to the single value min.
    if (max < min) max = min;
    if (v < min) v = min;
    if (v > max) v = max;
    // (v - min) fits unsigned even for the widest range.
    const uint64_t off = (uint64_t)v - (uint64_t)min;
    // The remainder is at most off, so the result cannot fall below min.
    return (int64_t)((uint64_t)v - off % (uint64_t)step);
}

// ---- drawing ----

void mod_coloured(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}
void mod_coloured_wrapped(const LauncherColor& c, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, col(c));
    // TextWrapped takes a format string, so the text goes in as an argument; a percent sign in a
    // mod's text would otherwise be read as a conversion.
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

void draw_linkified_mod_author(const char* author, const VuvaziLauncherCModAuthorLink* links, int count,
                               const LauncherTheme& t) {
    mod_coloured(t.text_secondary, "by: ");
    for (const ModAuthorPiece& piece : mod_author_pieces(author, links, count)) {
        // Zero spacing makes the pieces read as one line; the blanks between names come from the
        // text itself.
        ImGui::SameLine(0, 0);
        if (piece.url.empty()) mod_coloured(t.text_secondary, piece.text.c_str());
        else lk_link(piece.text.c_str(), piece.url.c_str());
    }
}

void mod_source_line(const LauncherTheme& t, const char* label, const char* url) {
    mod_coloured(t.text_secondary, "Source: ");
    ImGui::SameLine(0, 0);
    // The label may be empty but not null, since its first character is read.
    lk_link(label[0] ? label : "Project page", url);
}

// The install button both pages carry: the picker, then install_archive.
void mod_install_button(LauncherModel* m) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    const char* ext = mod_extension(mods);
    char label[64];
    snprintf(label, sizeof label, "%s %s", launcher_i18n_text("Install"), ext);
    const bool pressed = ImGui::Button(label);
    // Recorded under a fixed name, whatever the language or extension in the visible label, and
    // before the early return so that it is recorded on frames without a press too.
    launcher_ui_record_item("Install");
    if (!pressed) return;
    // Gives "*.tavelk" for the default extension. The patterns array points into this string, so
    // it has to outlive the call below.
    const std::string pattern = std::string("*") + ext;
    const char* patterns[] = {pattern.c_str()};
    // Without a desktop chooser the built-in browser opens and installs the
    // file it is given. The packages page is drawn without the view record,
    // so the chooser is taken from it here.
    request_file_picker(launcher_view_state().picker, m, PICK_MOD_PACKAGE, "Install Mod Package", patterns, 1,
                        mod_file_type_label(mods), false);
}

void mod_install_package(LauncherModel* m, const char* path) {
    if (!m || !path || !path[0]) return;
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    // A missing callback and a failed install take the same path: mod_note_error writes the status
    // line.
    if (mods && mods->install_archive && mods->install_archive(mods->user_data, path))
        snprintf(m->mods_status, sizeof m->mods_status, "%s", "Package installed. Changes apply when you press PLAY.");
    else mod_note_error(m);
}

float mod_pane_height() {
    constexpr float kLeast = 320;  // six rows of features or packages with their group
    // With 500 available the pane is 500 high; with 200 it is still 320.
    return std::max(kLeast, ImGui::GetContentRegionAvail().y);
}

void mod_search_field(LauncherModel* m, const char* hint) {
    ImGui::SameLine();
    ImGui::SetNextItemWidth(300);
    ImGui::InputTextWithHint("##mod_search", hint, m->mods_search, sizeof m->mods_search);
    launcher_ui_record_item("##mod_search");
}

// Ends a text edit without committing it and drops the cached integers, so the next frame reads
// them again from the option values.
void mod_editors_reset(void) {
    s_text_buf[0] = 0;
    s_text_editing = 0;
    s_integers.clear();
}

// Returns true only in the frame in which the field is left after a change, and writes out_value
// only then. Typing alone yields nothing.
bool draw_mod_text_option(const VuvaziLauncherCModOption& o, char* out_value) {
    option_label(o);
    // The label is the same for each text option; the option key pushed by draw_mod_option_row is
    // what makes the id differ.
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
    // In the frame of activation the field was still drawn from the row's own buffer, so its text
    // is moved to the shared one, which later frames edit.
    if (ImGui::IsItemActivated() && !editing) {
        s_text_editing = id;
        snprintf(s_text_buf, sizeof s_text_buf, "%s", shown);
    }
    bool committed = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        snprintf(out_value, 128, "%s", s_text_buf);
        committed = true;
    }
    // Another row may already have taken over the shared buffer in this frame; only the row that
    // still owns it may release it.
    if (ImGui::IsItemDeactivated() && s_text_editing == id) s_text_editing = 0;
    return committed;
}

bool draw_mod_integer_option(const VuvaziLauncherCModOption& o, char* out_value) {
    option_label(o);
    const ImGuiID id = ImGui::GetID("##integer");
    auto it = s_integers.find(id);
    // While the player types, the option's text still equals synced, so the typed number is kept.
    // If the provider shows another text, for instance because it did not take the last commit,
    // the number is read again from it.
    if (it == s_integers.end() || it->second.synced != o.value) {
        const int64_t max = o.max < o.min ? o.min : o.max;
        int64_t v = mod_integer_parse(o.value, o.min);
        // Clamped but not snapped: a stored 7 with min 0 and step 4 is shown as 7 until the player
        // changes it.
        v = v < o.min ? o.min : v > max ? max : v;
        it = s_integers.insert_or_assign(id, IntegerEntry{v, o.value}).first;
    }
    IntegerEntry& e = it->second;
    const int64_t step = o.step > 0 ? o.step : 1;
    const int64_t before = e.value;
    // The same step is passed for the normal and the fast increment, so holding Ctrl does not
    // enlarge it.
    ImGui::InputScalar("##integer", ImGuiDataType_S64, &e.value, &step, &step, "%" PRId64);
    launcher_ui_record_item((std::string(o.key) + "##integer").c_str());
    const bool left_after_edit = ImGui::IsItemDeactivatedAfterEdit();
    // A change made while the item is active waits until it is left. Otherwise, with a minimum of
    // 10, the 1 of a half-typed 15 would be snapped to 10 at once.
    const bool stepped = !ImGui::IsItemActive() && e.value != before;
    if (!left_after_edit && !stepped) return false;
    e.value = mod_integer_snap(e.value, o.min, o.max, o.step);
    snprintf(out_value, 128, "%lld", (long long)e.value);
    // Remembers the text just yielded, so that the provider handing the same text back does not
    // count as an outside change.
    e.synced = out_value;
    return true;
}

// out_value needs room for 128 bytes and means something only when the result is true; the caller
// passes the new value on.
bool draw_mod_option_row(const VuvaziLauncherCModOption& o, bool disabled, const ModChoiceGet& choice,
                         bool record_choices, char* out_value) {
    // The editors' labels repeat from row to row, so their ids, and with them the kept edit state,
    // depend on the option key being unique within the enclosing id scope.
    ImGui::PushID(o.key);
    ImGui::BeginDisabled(disabled);
    ImGui::BeginGroup();
    bool yielded = false;
    if (o.kind == VUVAZI_MOD_OPTION_TOGGLE) {
        // Only the exact text "true" counts as on; "1" or "True" shows an empty box.
        bool on = strcmp(o.value, "true") == 0;
        if (ImGui::Checkbox(o.label, &on)) {
            snprintf(out_value, 128, "%s", on ? "true" : "false");
            yielded = true;
        }
        launcher_ui_record_item((std::string(o.key) + "##toggle").c_str());
    } else if (o.kind == VUVAZI_MOD_OPTION_CHOICE) {
        yielded = choice_row(o, choice, record_choices, out_value);
    } else if (o.kind == VUVAZI_MOD_OPTION_TEXT) {
        yielded = draw_mod_text_option(o, out_value);
    } else {
        // Any kind not handled above is edited as an integer.
        yielded = draw_mod_integer_option(o, out_value);
    }
    ImGui::EndGroup();
    ImGui::EndDisabled();
    // Tests the group closed just above, so the tooltip appears over the label as well as the
    // editor.
    if (!disabled && o.description[0] && ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(420);
        ImGui::TextUnformatted(o.description);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    ImGui::PopID();
    // An editor may still report a change in the frame its row becomes disabled; that change is
    // dropped here.
    return yielded && !disabled;
}

void mod_note_error(LauncherModel* m) {
    if (!m) return;
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    // A missing callback, a null result and an empty text all end in the general message below.
    const char* text = mods && mods->last_error ? mods->last_error(mods->user_data) : nullptr;
    snprintf(m->mods_status, sizeof m->mods_status, "%s", text && text[0] ? text : "The mod operation failed.");
}
