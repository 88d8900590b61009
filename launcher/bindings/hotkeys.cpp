/*
 * Keeps hotkey labels as "key = value" lines in the KeyMap section of an INI file and draws the
 * card on which they are rebound. Labels start from the built-in defaults, are overlaid with what
 * the file holds, and live in the model's hotkey_labels, which the card shows. A captured key
 * becomes text in launcher_hotkey_value, goes to the file through launcher_ini_kv_write, and then
 * into the label. That upsert works on the whole file in memory: it splits it into lines, changes
 * or inserts one, and replaces the file.
 */
#include "launcher/bindings/hotkeys.h"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_text.h"
#include "launcher/bindings/binds_hub.h"
#include "launcher/bindings/binds_io.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_widgets.h"
#include "launcher/lumenkit_file.h"

// One index serves this table, kHotkeyDef, the model's labels and bit 1 << index of the visibility
// mask, so all must keep the same order. The strings are also the key names in the file: after a
// rename, lines already written are no longer found.
const char* const kHotkeyKey[LAUNCHER_HOTKEY_COUNT] = {
    "Fullscreen", "Reset",       "Pause",       "PauseDimmed",    "Turbo",         "WindowBigger",
    "WindowSmaller", "VolumeUp", "VolumeDown",  "DisplayPerf",    "ToggleRenderer", "SolarBrighter",
    "SolarDimmer", "SolarLive",  "Rewind",      "SaveStateMenu"};
// An empty default means the hotkey starts without a key.
const char* const kHotkeyDef[LAUNCHER_HOTKEY_COUNT] = {
    "Alt+Return", "Ctrl+R", "Shift+P", "P", "Tab", "", "", "Keypad +", "Keypad -", "F", "R", "", "", "", "F8", "F7"};

namespace {

const char* config_path() {
    const char* p = launcher_binds_config_path();
    return p && p[0] ? p : "config.ini";
}

// Lines split at line feeds; a CR before a line feed or at the very end is
// dropped; no empty line after a final line feed.
std::vector<std::string> split_lines(const char* data, size_t len) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < len; ++i) {
        if (data[i] == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
            line.clear();
        } else {
            line.push_back(data[i]);
        }
    }
    if (!line.empty()) {
        if (line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The section name of a header line, or false when the line is none.
bool header_name(const std::string& line, std::string* name) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size() || line[i] != '[') return false;
    // A header without its closing bracket still counts: "[KeyMap" gives KeyMap, and text after a
    // bracket is ignored.
    const size_t end = line.find(']', i + 1);
    *name = line.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
    return true;
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// Without opening it: a FIFO there would stop a plain open.
bool exists(const char* path) { return binds_file_exists(path); }

}  // namespace

// With allow_comment, one leading '#' is skipped, so a commented-out sample line matches too. The
// name must be followed by '=' after optional blanks, which keeps Pause from matching "PauseDimmed
// = P": the character after the fifth is D.
bool line_is_key_ex(const char* line, const char* key, bool allow_comment) {
    if (!line || !key || !key[0]) return false;
    while (*line == ' ' || *line == '\t') ++line;
    if (*line == '#') {
        if (!allow_comment) return false;
        ++line;
        while (*line == ' ' || *line == '\t') ++line;
    }
    const size_t n = strlen(key);
    if (!ieq(line, std::min(n, strlen(line)), key) || strlen(line) < n) return false;
    line += n;
    while (*line == ' ' || *line == '\t') ++line;
    return *line == '=';
}

// A null value is written as an empty one. The closing bracket is refused in a section name
// because header_name stops at the first one, so the section would not be found again on the next
// write.
int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !section || !key || !key[0]) return 0;
    if (!value) value = "";
    // A line break would start a line of its own.
    if (strpbrk(value, "\r\n") || strpbrk(key, "\r\n") || strpbrk(section, "\r\n]")) return 0;
    size_t len = 0;
    char* data = read_whole(path, &len);
    if (!data && exists(path)) return 0;  // unreadable: never replace it with a stub
    std::vector<std::string> lines = data ? split_lines(data, len) : std::vector<std::string>{};
    free(data);
    std::string entry = std::string(key) + " = " + value;
    if (entry.size() > 767) entry.resize(767);
    const std::string header = std::string("[") + section + "]";
    // Both a missing file and an empty one end up here.
    if (lines.empty()) {
        lines = {header, entry};
    } else {
        // A start equal to the line count means the section was not found; an end equal to it
        // means the section runs to the end of the file.
        size_t start = lines.size(), end = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            std::string name;
            if (!header_name(lines[i], &name)) continue;
            if (start == lines.size()) {
                if (ieq(name.c_str(), name.size(), section)) start = i;
            } else {
                end = i;
                break;
            }
        }
        if (start < lines.size()) {
            size_t at = lines.size();
            // A live line is preferred over a commented one anywhere in the section. With a single
            // pass, a "#Turbo = x" sample above the active "Turbo = Tab" would be overwritten and
            // leave two live lines.
            for (size_t i = start + 1; i < end && at == lines.size(); ++i)
                if (line_is_key_ex(lines[i].c_str(), key, false)) at = i;
            for (size_t i = start + 1; i < end && at == lines.size(); ++i)
                if (line_is_key_ex(lines[i].c_str(), key, true)) at = i;
            if (at < lines.size()) {
                lines[at] = entry;
            } else {
                // The new line goes after the last line with text, so blank lines before the next
                // header stay there. With [KeyMap] at 0, an entry at 1, a blank at 2 and a header
                // at 3, insert is 2.
                size_t insert = start + 1;
                for (size_t i = start + 1; i < end; ++i)
                    if (!blank(lines[i])) insert = i + 1;
                lines.insert(lines.begin() + (long)insert, entry);
            }
        } else {
            if (!lines.back().empty()) lines.push_back("");
            lines.push_back(header);
            lines.push_back(entry);
        }
    }
    std::string text;
    // split_lines dropped the carriage returns, so a file with CRLF endings is written back with
    // plain line feeds.
    for (const std::string& l : lines) text += l + "\n";
    return lumenkit_write_file_replacing(path, text.data(), text.size()) ? 1 : 0;
}

void launcher_hotkey_value(int keycode, int modifiers, char out[64]) {
    out[0] = '\0';
    if (keycode == 0) return;
    const char* name = SDL_GetKeyName((SDL_Keycode)keycode);
    if (!name || !name[0]) return;
    char buf[128];
    // The order Ctrl, Alt, Shift is fixed and either side's modifier counts: right Ctrl with left
    // Shift and R gives "Ctrl+Shift+R". The prefixes take at most 15 characters, so with 95 of the
    // name the text fits in buf.
    snprintf(buf, sizeof buf, "%s%s%s%.95s", (modifiers & (KMOD_LCTRL | KMOD_RCTRL)) ? "Ctrl+" : "",
             (modifiers & (KMOD_LALT | KMOD_RALT)) ? "Alt+" : "", (modifiers & (KMOD_LSHIFT | KMOD_RSHIFT)) ? "Shift+" : "",
             name);
    snprintf(out, 64, "%.63s", buf);
}

int launcher_hotkey_visible_mask(const LauncherModel* m) {
    int mask = m && m->profile ? m->profile->hotkey_mask : 0x7FF;
    // Bits 11, 12 and 13 are SolarBrighter, SolarDimmer and SolarLive in kHotkeyKey.
    if (m && m->host.offers_solar) mask |= (1 << 11) | (1 << 12) | (1 << 13);
    return mask;
}

void launcher_hotkeys_load_labels(LauncherModel* m) {
    if (!m) return;
    // Defaults come first, so a key the file does not name keeps its default and an unreadable
    // file leaves all of them. A key present with an empty value does replace its default, which
    // is how an unbound hotkey survives a restart.
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i) snprintf(m->hotkey_labels[i], LAUNCHER_LABEL, "%s", kHotkeyDef[i]);
    size_t len = 0;
    char* data = read_whole(config_path(), &len);
    if (!data) return;
    bool in_keymap = false;
    for (std::string line : split_lines(data, len)) {
        size_t a = line.find_first_not_of(" \t");
        if (a == std::string::npos) continue;
        line = line.substr(a);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string name;
        if (line[0] == '[') {
            header_name(line, &name);
            // Any other header ends the section, so equal key names elsewhere are not taken.
            in_keymap = ieq(name.c_str(), name.size(), "KeyMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_keymap || eq == std::string::npos) continue;
        // A label may be followed by a '#' comment.
        const std::string key(host_trim(std::string_view(line).substr(0, eq), " \t"));
        const std::string_view after = std::string_view(line).substr(eq + 1);
        const std::string value(host_trim(after.substr(0, after.find('#')), " \t"));
        for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i)
            if (ieq(key.c_str(), key.size(), kHotkeyKey[i]))
                snprintf(m->hotkey_labels[i], LAUNCHER_LABEL, "%s", value.c_str());
    }
    free(data);
}

extern "C" void launcher_binds_set_hotkey(LauncherModel* m, int index, int keycode, int modifiers) {
    if (!m || index < 0 || index >= LAUNCHER_HOTKEY_COUNT) return;
    // A profile that shows no hotkeys (the Game Boy's) keeps none: writing
    // one would add a KeyMap section to a file that is not a hotkey file.
    if (m->profile && m->profile->hotkey_mask == 0) return;
    char value[64];
    launcher_hotkey_value(keycode, modifiers, value);
    // Keycode 0 gives an empty value, which is still written: without the line, the next load
    // would bring the default back.
    launcher_ini_kv_write(config_path(), "KeyMap", kHotkeyKey[index], value);
    snprintf(m->hotkey_labels[index], LAUNCHER_LABEL, "%.31s", value[0] ? value : "(unbound)");
}

void panel_hotkeys_draw(LauncherViewState&, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    const int mask = launcher_hotkey_visible_mask(m);
    lk_begin_growing_child("hotkeys", 0, true);
    eyebrow("HOTKEYS");
    // One column for each 280 units of width, from one to three: 600 gives two.
    const int columns = std::clamp((int)(ImGui::GetContentRegionAvail().x / 280), 1, 3);
    float widest = 0;
    for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i)
        if (mask & (1 << i)) widest = std::max(widest, ImGui::CalcTextSize(launcher_i18n_text(launcher_hotkey_name(i))).x);
    if (ImGui::BeginTable("hk", columns)) {
        for (int i = 0; i < LAUNCHER_HOTKEY_COUNT; ++i) {
            if (!(mask & (1 << i))) continue;
            ImGui::TableNextColumn();
            // Several buttons can show the same text, such as "(unbound)"; the pushed index keeps
            // their ImGui ids apart.
            ImGui::PushID(i);
            const char* name = launcher_i18n_text(launcher_hotkey_name(i));
            ImGui::AlignTextToFramePadding();
            ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(t.text_secondary.r, t.text_secondary.g, t.text_secondary.b,
                                                         t.text_secondary.a));
            ImGui::TextUnformatted(name);
            ImGui::PopStyleColor();
            // The gap makes up for the name's own width so that the buttons line up: with a widest
            // name of 120, a name of 50 gets a gap of 86 and its button starts at 136.
            ImGui::SameLine(0, widest + 16 - ImGui::CalcTextSize(name).x);
            // Read once for the row: a click on the button below may start a capture, and testing
            // the model again at the pop would then unbalance the style stack.
            const bool capturing = m->hotkey_capturing && m->hotkey_index == i;
            if (capturing)
                ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(t.accent.r, t.accent.g, t.accent.b, t.accent.a));
            const char* label = capturing ? "[ press... ]"
                                : m->hotkey_labels[i][0] ? m->hotkey_labels[i]
                                                         : launcher_i18n_text("(unbound)");
            char id[64];
            snprintf(id, sizeof id, "%s##hk", label);
            if (ImGui::Button(id, ImVec2(130, 0))) launcher_model_begin_hk_capture(m, i);
            launcher_ui_record_item(kHotkeyKey[i]);
            if (capturing) ImGui::PopStyleColor();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    lk_end_growing_child();
}
