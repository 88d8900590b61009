// The settings window's "Cheats" section: the cheats read from the game's
// .cht files, searched and shown ten to a page, each with an editor for its
// operations' values.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/settings_sections.h"
#include "runtime/cheats.h"

namespace {

// Lower-cases A to Z only (descriptions may hold UTF-8, which must not be
// touched byte by byte) and cuts the text to `cut` characters.
std::string folded(const char* text, size_t cut) {
    std::string out(text ? text : "");
    // Cutting comes before lower-casing, and both the search text and the descriptions pass
    // through here, so they are compared in the same form.
    if (out.size() > cut) out.resize(cut);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

void draw_value_editor(GBContext* ctx, GBCheat* cheat, int index) {
    ImGui::TextDisabled("%s", cheat->description);
    ImGui::Separator();
    for (int op = 0; op < cheat->code_count; ++op) {
        // Every row uses the same label, so the operation's index is what gives each field its own
        // id.
        ImGui::PushID(op);
        char text[8];
        // The text is made anew from the stored value each frame. Typing is not lost, because
        // ImGui keeps its own copy while a field is being edited.
        std::snprintf(text, sizeof text, "%02X", cheat->ops[op].value);
        ImGui::SetNextItemWidth(60.0f);
        if (ImGui::InputText("Value##op", text, sizeof text,
                             ImGuiInputTextFlags_CharsHexadecimal | ImGuiInputTextFlags_CharsUppercase)) {
            uint8_t value = 0;
            // Runs on each edit, and a refused text leaves the value alone: typing 1, F, F stores
            // 01, then 1F, and 1FF is ignored, so 1F stays.
            if (cheat_parse_value(text, &value)) gb_cheats_set_op_value(ctx, index, op, value);
        }
        ImGui::SameLine();
        ImGui::TextDisabled("at $%04X (%s)", cheat->ops[op].address,
                            cheat->ops[op].kind == GB_CHEAT_KIND_GAMESHARK ? "RAM" : "ROM");
        ImGui::PopID();
    }
    ImGui::Separator();
    if (ImGui::Button("Close##cheat_editor")) ImGui::CloseCurrentPopup();
}

}  // namespace

// Collects indexes into the cheat table in table order, not copies, so the list goes stale once
// the table is reloaded.
void cheat_collect_matches(const char* filter, std::vector<int>* out) {
    out->clear();
    const std::string key = folded(filter, 63);
    const int count = std::min(gb_cheats_count(), static_cast<int>(GB_CHEAT_MAX));
    for (int i = 0; i < count; ++i) {
        const GBCheat* cheat = gb_cheats_get(i);
        if (!cheat || cheat->code_count <= 0 || cheat->description[0] == '\0') continue;
        // An empty search matches everything. Otherwise the text may stand anywhere: "LIVES" finds
        // "Infinite Lives".
        if (!key.empty() && folded(cheat->description, 127).find(key) == std::string::npos) continue;
        out->push_back(i);
    }
}

// Pages count from 0. With ten to a page, 23 matches give (23 + 9) / 10 = 3 pages, and page 5 is
// pulled back to 2. No matches still count as one page, so the line reads "Page 1 / 1".
void cheat_clamp_page(int matches, int32_t* page, int* pages) {
    if (matches <= 0) {
        *page = 0;
        *pages = 1;
        return;
    }
    *pages = (matches + kCheatsPerPage - 1) / kCheatsPerPage;
    if (*page >= *pages) *page = *pages - 1;
    if (*page < 0) *page = 0;
}

std::string cheat_page_line(int page, int pages, int matches) {
    char line[96];
    std::snprintf(line, sizeof line, "Page %d / %d   (%d match%s)", page + 1, pages, matches, matches == 1 ? "" : "es");
    return line;
}

// Accepts one byte in hex and writes *out only on success: "FF" gives 255, while "100" is 256 and
// refused.
bool cheat_parse_value(const char* text, uint8_t* out) {
    if (!text || !text[0]) return false;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 16);
    // The two checks on end refuse text without any digit and text with something left over after
    // the number.
    if (end == text || *end != '\0' || value < 0 || value > 255) return false;
    *out = static_cast<uint8_t>(value);
    return true;
}

void draw_settings_cheats(GBContext* ctx, GBSettingsWindowState& fields) {
    if (!ImGui::CollapsingHeader("Cheats")) return;
    // A reference to the array itself, so sizeof filter is still 64 and not the size of a pointer.
    char (&filter)[64] = fields.cheat_filter;
    int32_t& page = fields.cheat_page;
    const int count = gb_cheats_count();
    if (count <= 0) {
        const char* dir = gb_cheats_dir();
        const char* id = gb_cheats_game_id();
        ImGui::PushTextWrapPos(0.0f);
        if (id && id[0])
            ImGui::TextDisabled("No cheats found. Put a libretro-database .cht file in %s (or in its %s folder) and press "
                                "Reload Cheats.",
                                dir, id);
        else
            ImGui::TextDisabled("No cheats found. Put a libretro-database .cht file in %s and press Reload Cheats.", dir);
        ImGui::PopTextWrapPos();
        if (ImGui::Button("Reload Cheats")) {
            gb_cheats_reload(ctx);
            page = 0;
        }
        return;
    }

    int active = 0;
    for (int i = 0; i < count; ++i) {
        const GBCheat* cheat = gb_cheats_get(i);
        if (cheat && cheat->enabled) ++active;
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("Loaded %d cheats from %s  (active: %d)", count, gb_cheats_dir(), active);
    ImGui::PopTextWrapPos();
    // A new search starts from its first page, since the old page number belonged to another list.
    if (ImGui::InputText("Search##cheats", filter, sizeof filter)) page = 0;
    if (ImGui::Button("Disable All##cheats")) gb_cheats_disable_all(ctx);
    ImGui::SameLine();
    if (ImGui::Button("Reload Cheats")) {
        gb_cheats_reload(ctx);
        page = 0;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Turn every cheat off and read the .cht files again.");

    // Reloading may have changed the table: match against what it holds now.
    static std::vector<int> matches;
    cheat_collect_matches(filter, &matches);
    const int total = static_cast<int>(matches.size());
    int pages = 1;
    // Must come before the rows are cut out: a shorter list could otherwise put the first row past
    // its end.
    cheat_clamp_page(total, &page, &pages);
    if (total == 0) {
        ImGui::TextDisabled("(no matches)");
    } else {
        const int first = page * kCheatsPerPage;
        const int end = std::min(total, first + kCheatsPerPage);
        for (int row = first; row < end; ++row) {
            const int index = matches[row];
            GBCheat* cheat = gb_cheats_get(index);
            if (!cheat) continue;
            ImGui::PushID(index);
            // The checkbox changes a copy, and the table decides. A cheat that is refused shows as
            // off again in the next frame.
            bool on = cheat->enabled != 0;
            // A label is drawn as it is, never as a format; the row's id
            // keeps equal descriptions apart.
            if (ImGui::Checkbox(cheat->description, &on)) gb_cheats_set_enabled(ctx, index, on ? 1 : 0);
            ImGui::SameLine();
            if (ImGui::Button("...##cheat_edit")) ImGui::OpenPopup("cheat_editor");
            if (ImGui::BeginPopup("cheat_editor")) {
                draw_value_editor(ctx, cheat, index);
                ImGui::EndPopup();
            }
            // A refused cheat stays off; the player learns why here.
            if (const char* refusal = gb_cheats_refusal(index); refusal[0]) {
                ImGui::PushTextWrapPos(0.0f);
                ImGui::TextColored(ImVec4(1.0f, 0.6f, 0.4f, 1.0f), "%s", refusal);
                ImGui::PopTextWrapPos();
            }
            ImGui::PopID();
        }
    }
    ImGui::Spacing();
    // The rows are already drawn, so a click here or on Next changes them in the next frame. The
    // bounds keep page within the list.
    if (ImGui::Button("< Prev##cheat_page") && page > 0) --page;
    ImGui::SameLine();
    ImGui::TextUnformatted(cheat_page_line(page, pages, total).c_str());
    ImGui::SameLine();
    if (ImGui::Button("Next >##cheat_page") && page < pages - 1) ++page;
}
