// The file pickers: the native chooser first, the built-in browser when no
// chooser can run (no zenity, no display, or switched off), and the hand-off
// of a chosen path to the model by the pick's purpose.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/cards.h"

namespace fs = std::filesystem;


namespace {

// Takes the place of the platform's chooser while set; null gives the platform functions their
// turn again.
LauncherNativePickFn s_native = nullptr;

struct KindText {
    const char* title;
    const char* refusal;
};
// Indexed by the numeric value of BuiltinPickerKind, so the rows must keep that enum's order. A
// new kind needs a row here and a wider bound in kind_text, or it gets the texts of row 0.
const KindText kKindTexts[] = {
    {"Select game file", "Select an existing file matching this game's file types."},
    {"Select BIOS file", "Select an existing BIOS image (.bin / .rom)."},
    {"Select toolchain zip", "Select an existing toolchain .zip archive."},
    {"Select game file", "Select an existing file matching this game's file types."},
    {"Select ROM patch", "Select an existing ROM patch (.ips / .bps)."},
    {"Install Mod Package", "Select an existing mod package."},
};

const KindText& kind_text(BuiltinPickerKind k) { return kKindTexts[(k >= 0 && k <= 5) ? k : 0]; }

ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void copy(char* dst, size_t size, const std::string& s) { snprintf(dst, size, "%s", s.c_str()); }

// Folds ASCII letters only and leaves the other bytes of a UTF-8 name as they are, so an accented
// letter matches only in the same case.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return s;
}

// Null and empty count as no file, so getenv results can be passed straight in. The error_code
// overload turns a failed lookup into false instead of an exception.
bool regular_file(const char* p) {
    std::error_code ec;
    return p && p[0] && fs::is_regular_file(p, ec);
}
bool directory(const std::string& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}

// Returns either a file or a folder, and callers tell them apart. A file already set for this kind
// of pick wins, then the folder holding the AppImage, then HOME, then the working directory. HOME
// is returned unchecked; open_builtin_file_picker replaces it if it is not a folder.
std::string start_path(const LauncherModel* m, BuiltinPickerKind kind) {
    if (kind == PICK_GAME_FILE && m && regular_file(m->rom_path)) return m->rom_path;
    const char* hint = getenv("VUVAZI_DISC_HINT");
    if (kind == PICK_GAME_FILE && regular_file(hint)) return hint;
    if (kind == PICK_BIOS && m && regular_file(m->settings.bios_path)) return m->settings.bios_path;
    if (kind == PICK_TOOLCHAIN && m && regular_file(m->toolchain_zip_path)) return m->toolchain_zip_path;
    if (kind == PICK_ROM_PATCH && m && regular_file(m->settings.rom_patch_path)) return m->settings.rom_patch_path;
    const char* app = getenv("VUVAZI_APPIMAGE_PATH");
    if (app) {
        const std::string parent = fs::path(app).parent_path().string();
        if (directory(parent)) return parent;
    }
    const char* home = getenv("HOME");
    if (home) return home;
    std::error_code ec;
    return fs::current_path(ec).string();
}

// Clearing open is what keeps the browser shut, because draw_builtin_rom_picker opens its popup
// again on the next frame while the flag is set. CloseCurrentPopup acts on the popup being drawn,
// so in_popup may be true only between BeginPopupModal and EndPopup.
void finish(LauncherPickerState& picker, bool in_popup) {
    picker.browser.open = false;
    if (in_popup) ImGui::CloseCurrentPopup();
}

}  // namespace

const char* builtin_picker_default_title(BuiltinPickerKind kind) { return kind_text(kind).title; }
const char* builtin_picker_refusal(BuiltinPickerKind kind) { return kind_text(kind).refusal; }

void launcher_set_native_picker(LauncherNativePickFn fn) { s_native = fn; }

// An empty pattern list accepts any file; otherwise one match on the file name is enough.
bool builtin_picker_matches(const BuiltinPickerState& browser, const fs::path& path) {
    if (browser.patterns.empty()) return true;
    const std::string name = lower(path.filename().string());
    for (const std::string& raw : browser.patterns) {
        const std::string p = lower(raw);
        if (p.empty() || p == "*" || p == "*.*") return true;
        // A star is a wildcard only in first place, and the rest must equal the end of the name.
        // With *.BIN the rest is .bin, so Game.Bin matches and game.bin.bak does not. The size
        // test guards the subtraction, which would wrap for a shorter name.
        if (p[0] == '*') {
            const std::string rest = p.substr(1);
            if (name.size() >= rest.size() && name.compare(name.size() - rest.size(), rest.size(), rest) == 0)
                return true;
        } else if (p == name) {
            return true;
        }
    }
    return false;
}

void apply_builtin_picker_selection(LauncherPickerState& picker, LauncherModel* m, const char* path) {
    if (!m || !path) return;
    switch (picker.browser.kind) {
    case PICK_BIOS: launcher_model_request_bios_path(m, path); break;
    case PICK_TOOLCHAIN:
        snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", path);
        m->status_text[0] = 0;
        break;
    case PICK_DISC:
        // A negative slot means that no slot is waiting, and the path is dropped. The target is
        // reset after use, so each disc pick has to set it again.
        if (picker.disc_slot_target >= 0) launcher_model_set_disc_path(m, picker.disc_slot_target, path);
        picker.disc_slot_target = -1;
        break;
    case PICK_ROM_PATCH: launcher_model_set_rom_patch(m, path); break;
    case PICK_MOD_PACKAGE: mod_install_package(m, path); break;
    default: launcher_model_set_rom(m, path); break;
    }
}

void open_builtin_file_picker(LauncherPickerState& picker, LauncherModel* m, BuiltinPickerKind kind, const char* title,
                              const char* const* patterns, int count, const char* description, bool embedded) {
    // A fresh state keeps the selection, error and patterns of an earlier pick from carrying over.
    // disc_slot_target sits on the picker itself and survives this for
    // apply_builtin_picker_selection.
    picker.browser = BuiltinPickerState{};
    picker.browser.open = true;
    picker.browser.kind = kind;
    picker.browser.embedded = embedded;
    copy(picker.browser.title, sizeof picker.browser.title, title && title[0] ? title : kind_text(kind).title);
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i]) picker.browser.patterns.emplace_back(patterns[i]);
    if (description) picker.browser.description = description;
    std::string start = start_path(m, kind);
    // A start that names a file is split: /roms/a.bin becomes the selection, and /roms the folder.
    // A folder is kept whole with nothing selected.
    if (regular_file(start.c_str())) {
        copy(picker.browser.selected, sizeof picker.browser.selected, start);
        start = fs::path(start).parent_path().string();
    }
    if (!directory(start)) {
        std::error_code ec;
        start = fs::current_path(ec).string();
    }
    copy(picker.browser.folder, sizeof picker.browser.folder, start);
    picker.browser.focus_file = true;
}

void request_file_picker(LauncherPickerState& picker, LauncherModel* m, BuiltinPickerKind kind, const char* title,
                         const char* const* patterns, int count, const char* description, bool embedded) {
    if (s_native || launcher_native_file_picker_available()) {
        picker.native_path[0] = 0;
        // The desktop's chooser starts where the built-in browser would (the
        // ROM's folder, the ROM selected), not on its own "Recent".
        std::string start = start_path(m, kind);
        // The trailing slash marks a folder, so /home/u goes out as /home/u/, while a path to a
        // file is passed unchanged.
        if (directory(start) && !start.empty() && start.back() != '/') start += '/';
        char* out = picker.native_path;
        const size_t size = sizeof picker.native_path;
        const int r = s_native
                          ? s_native(title, patterns, count, description, out, size)
                          : launcher_try_pick_file_at(title, patterns, count, description, start.c_str(), out, size);
        if (r == 1) {
            // No browser state was set up on this route, and apply_builtin_picker_selection
            // chooses its target by this field.
            picker.browser.kind = kind;
            apply_builtin_picker_selection(picker, m, picker.native_path);
            return;
        }
        // Zero ends the request with nothing applied to the model. Results other than 0 and 1 fall
        // through to the built-in browser.
        if (r == 0) return;
    }
    open_builtin_file_picker(picker, m, kind, title, patterns, count, description, embedded);
}

// Follows links, so a link to a folder can be opened like one. Only a link, an unknown type or an
// error costs the second lookup through status. If that fails too, the result is false and the
// list leaves the entry out.
bool picker_entry_type(const fs::directory_entry& e, fs::file_type* type) {
    std::error_code tec;
    *type = e.symlink_status(tec).type();
    if (tec || *type == fs::file_type::unknown || *type == fs::file_type::symlink) {
        std::error_code sec;
        const fs::file_status st = fs::status(e.path(), sec);
        if (sec) return false;
        *type = st.type();
    }
    return true;
}

// Reads the folder anew on each call, which the contents function makes once per frame. A folder
// that cannot be opened gives an empty list. The message is written only into an empty error
// buffer, so an earlier one stays, and a denied folder adds none.
std::vector<PickerEntry> builtin_picker_list(const BuiltinPickerState& browser, const char* folder, char* error,
                                            size_t error_size) {
    std::vector<PickerEntry> out;
    std::error_code ec;
    fs::directory_iterator it(folder ? folder : "", ec);
    if (ec) {
        if (ec != std::errc::permission_denied && error && !error[0])
            snprintf(error, error_size, "%s", "Unable to open this folder.");
        return out;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& e = *it;
        fs::file_type type;
        if (!picker_entry_type(e, &type)) continue;
        // Folders bypass the patterns, or a filter such as *.bin would hide the way down to the
        // files.
        if (type == fs::file_type::directory) out.push_back({e.path(), true});
        else if (builtin_picker_matches(browser, e.path())) out.push_back({e.path(), false});
    }
    std::sort(out.begin(), out.end(), [](const PickerEntry& a, const PickerEntry& b) {
        if (a.is_folder != b.is_folder) return a.is_folder;
        return lower(a.path.filename().string()) < lower(b.path.filename().string());
    });
    return out;
}

void draw_builtin_rom_picker_contents(LauncherPickerState& picker, LauncherModel* m, const LauncherTheme& t,
                                      bool in_popup) {
    BuiltinPickerState& s = picker.browser;
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.accent));
    ImGui::TextUnformatted(s.title);
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextUnformatted("Built-in browser (no desktop file-picker service required)");
    if (!s.description.empty()) ImGui::Text("Showing: %s", s.description.c_str());
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    if (ImGui::InputText("##builtin_picker_directory", s.folder, sizeof s.folder,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (directory(s.folder)) s.error[0] = 0;
        else snprintf(s.error, sizeof s.error, "%s", "That folder does not exist or cannot be opened.");
    }
    launcher_ui_record_item("##builtin_picker_directory");
    if (lk_button("Up", ImVec2(82, 30))) {
        const std::string parent = fs::path(s.folder).parent_path().string();
        if (!parent.empty()) {
            copy(s.folder, sizeof s.folder, parent);
            s.selected[0] = 0;
            s.error[0] = 0;
        }
    }
    ImGui::SameLine();
    if (lk_button("Home", ImVec2(82, 30))) {
        if (const char* home = getenv("HOME")) {
            copy(s.folder, sizeof s.folder, home);
            s.selected[0] = 0;
            s.error[0] = 0;
        }
    }

    // Read once before drawing. A click on a folder changes s.folder while the loop still walks
    // this list, and the new content shows on the next frame.
    const std::vector<PickerEntry> entries = builtin_picker_list(s, s.folder, s.error, sizeof s.error);
    std::string use_now;  // a file line double-clicked: used as "Use selected file" would
    ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true, ImGuiWindowFlags_NavFlattened);
    for (const PickerEntry& e : entries) {
        const std::string full = e.path.string();
        const std::string name = e.path.filename().string();
        // The part after ## is not shown; the full path in it gives each line its own ImGui ID.
        const std::string label = (e.is_folder ? "[Folder] " + name : name) + "##" + full;
        launcher_font_note_text(name.c_str());
        // Taken before the click is handled, so it tells whether an earlier frame had selected
        // this line; the double-click test relies on that.
        const bool selected = !e.is_folder && full == s.selected;
        const ImGuiSelectableFlags flags =
            ImGuiSelectableFlags_DontClosePopups | (e.is_folder ? 0 : ImGuiSelectableFlags_AllowDoubleClick);
        if (ImGui::Selectable(label.c_str(), selected, flags)) {
            if (e.is_folder) {
                copy(s.folder, sizeof s.folder, full);
                s.selected[0] = 0;
            } else {
                // A double click uses the file only when its first click
                // selected it: a quick click on a folder followed by one on
                // the line that takes its place is two single clicks.
                if (ImGui::IsMouseDoubleClicked(0) && selected) use_now = full;
                copy(s.selected, sizeof s.selected, full);
            }
            s.error[0] = 0;
        }
        launcher_ui_record_item(e.is_folder ? ("[Folder] " + name).c_str() : name.c_str());
    }
    ImGui::EndChild();
    // Handled after EndChild, because the early return would otherwise leave the child window
    // open. The list has already applied the patterns, but it also holds entries that are neither
    // folder nor regular file, and a file may have gone since it was read.
    if (!use_now.empty()) {
        if (regular_file(use_now.c_str())) {
            apply_builtin_picker_selection(picker, m, use_now.c_str());
            finish(picker, in_popup);
            return;
        }
        snprintf(s.error, sizeof s.error, "%s", kind_text(s.kind).refusal);
    }

    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    // Focus goes to the next widget, the File field, once per opening; repeated each frame it
    // would hold the keyboard there.
    if (s.focus_file) {
        ImGui::SetKeyboardFocusHere();
        s.focus_file = false;
    }
    ImGui::InputText("##builtin_picker_selected", s.selected, sizeof s.selected);
    launcher_ui_record_item("##builtin_picker_selected");
    if (s.error[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.warning));
        ImGui::TextUnformatted(s.error);
        ImGui::PopStyleColor();
    }
    ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
    if (lk_button("Use selected file", ImVec2(180, 34))) {
        // The field can hold a typed path that the list did not show, so the patterns are tested
        // here too. With *.zip alone, an existing /tmp/a.txt is refused.
        if (regular_file(s.selected) && builtin_picker_matches(s, s.selected)) {
            const std::string chosen = s.selected;
            apply_builtin_picker_selection(picker, m, chosen.c_str());
            finish(picker, in_popup);
        } else {
            snprintf(s.error, sizeof s.error, "%s", kind_text(s.kind).refusal);
        }
    }
    ImGui::SameLine();
    // Escape is Cancel, also while a field has the keyboard: the browser
    // opens with its File field focused, where Escape would otherwise only
    // leave the field. Backspace is Cancel too once no field is typed into.
    const bool cancelled = lk_button("Cancel", ImVec2(110, 34));
    if (cancelled || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
        (in_popup && lk_dialog_cancel_key()))
        finish(picker, in_popup);
}

void draw_builtin_rom_picker(LauncherPickerState& picker, LauncherModel* m, const LauncherTheme& t) {
    if (!picker.browser.open || picker.browser.embedded) return;
    // ImGui builds the popup's ID from the whole string and shows the part before ## as its title.
    // The title given with the request is drawn inside by the contents function.
    const char* id = picker.browser.kind == PICK_BIOS           ? "Select BIOS file##builtin"
                     : picker.browser.kind == PICK_TOOLCHAIN    ? "Select toolchain zip##builtin"
                     : picker.browser.kind == PICK_ROM_PATCH    ? "Select ROM patch##builtin"
                     : picker.browser.kind == PICK_MOD_PACKAGE ? "Install Mod Package##builtin"
                                                              : "Select game file##builtin";
    if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's own centre on this point: a viewport of 1280 by 720 at 0,
    // 0 gives 640, 360.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(720, 0));
    if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) {
        draw_builtin_rom_picker_contents(picker, m, t, true);
        ImGui::EndPopup();
    }
}
