/*
 * Finds preset and shader files on disk, turns them into sorted lists of ids, and maps an id back
 * to its path or label. slang_scan_presets fills the library section of gb_slang_panel() and ends
 * with slang_rebuild_choices, which joins the lists for the chooser. Paths become UTF-8 text with
 * forward slashes, so ids can be compared as plain strings. The scan takes error codes, so a
 * missing folder gives an empty list and no exception.
 */
#include "video/slang/slang_library.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "host/host_paths.h"
#include "video/slang/slang_panel_state.h"
#include "video/slang/slang_prefs.h"

namespace fs = std::filesystem;

// The leading dot keeps this file out of the scanned saved list; slang_rebuild_choices adds it on
// its own.
const std::string g_slang_builder_pref = "saved:.builder.slangp";

namespace {

constexpr char kSavedPrefix[] = "saved:";

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

unsigned char lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

bool is_directory(const std::string& path) {
    std::error_code ec;
    return fs::is_directory(fs::u8path(path), ec);
}

}  // namespace

std::string path_utf8(const fs::path& path) {
    const std::u8string wide = path.u8string();
    // Copied unit by unit, because a u8string does not convert to std::string.
    std::string text(wide.begin(), wide.end());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The extension must be given in lower case, since only the name is folded. A name needs something
// before it: "a.SLANGP" matches ".slangp", but ".slangp" alone does not.
bool has_extension_ci(const std::string& name, const char* ext) {
    const size_t n = std::char_traits<char>::length(ext);
    if (name.size() <= n) return false;
    for (size_t i = 0; i < n; ++i)
        if (lower(static_cast<unsigned char>(name[name.size() - n + i])) != static_cast<unsigned char>(ext[i]))
            return false;
    return true;
}

// Folds ASCII letters only and compares other bytes by value; when one text begins the other, the
// shorter sorts first. Names differing only in ASCII case count as equal.
bool less_ci(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = lower(static_cast<unsigned char>(a[i])), y = lower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

// The first source that applies wins: preference, environment variable, asset folder, state
// folder. The first two are taken without a look at the disk, and if neither folder exists the
// asset path is returned, so the result is not empty.
std::string slang_shader_dir(void) {
    if (!gb_slang_prefs().slang_dir_pref.empty()) return gb_slang_prefs().slang_dir_pref;
    const char* env = std::getenv("KESTRUN_SHADER_DIR");
    if (env && env[0]) return env;
    const std::string asset = std::string(gb_host_asset_dir()) + "shaders";
    if (is_directory(asset)) return path_utf8(fs::u8path(asset));
    const std::string state = std::string(gb_host_state_dir()) + "shaders";
    if (is_directory(state)) return path_utf8(fs::u8path(state));
    return path_utf8(fs::u8path(asset));
}

std::string slang_saved_dir(void) {
    char buffer[1152];
    gb_host_state_path("shader_presets", buffer, sizeof(buffer));
    return path_utf8(fs::u8path(buffer));
}

// "saved:a.slangp" becomes a.slangp in the saved folder, "crt/b.slangp" lies under the shader
// folder, "/x/c.slangp" stays as it is, and "" gives an empty path.
std::string slang_preset_path(const std::string& id) {
    if (starts_with(id, kSavedPrefix)) return path_utf8(fs::u8path(slang_saved_dir()) / fs::u8path(id.substr(6)));
    if (id.empty()) return {};
    if (id[0] == '/') return id;
    return path_utf8(fs::u8path(slang_shader_dir()) / fs::u8path(id));
}

int64_t slang_file_stamp(const std::string& path) {
    std::error_code ec;
    const auto time = fs::last_write_time(fs::u8path(path), ec);
    // The count is in the file clock's own units, so it serves for comparing stamps, not as a
    // date. 0 means the time could not be read.
    return ec ? 0 : static_cast<int64_t>(time.time_since_epoch().count());
}

std::string slang_pref_label(const std::string& id) {
    if (id.empty()) return "Off";
    if (id == g_slang_builder_pref) {
        // An origin naming the builder's file itself must stop here, or the call below would
        // recurse without end.
        if (gb_slang_prefs().slang_builder_origin.empty() || gb_slang_prefs().slang_builder_origin == g_slang_builder_pref)
            return "Built in the menu (not saved)";
        return slang_pref_label(gb_slang_prefs().slang_builder_origin) + ", edited (not saved)";
    }
    if (starts_with(id, kSavedPrefix)) {
        std::string rest = id.substr(6);
        if (rest.size() > 7 && rest.compare(rest.size() - 7, 7, ".slangp") == 0) rest.resize(rest.size() - 7);
        return "Saved: " + rest;
    }
    return id;
}

std::string slang_plain_label(const std::string& id) { return id; }

void slang_rebuild_choices(void) {
    auto& lib = gb_slang_panel().library;
    lib.slang_choices.clear();
    std::error_code ec;
    if (fs::exists(fs::u8path(slang_preset_path(g_slang_builder_pref)), ec))
        lib.slang_choices.push_back(g_slang_builder_pref);
    lib.slang_choices.insert(lib.slang_choices.end(), lib.slang_saved.begin(), lib.slang_saved.end());
    lib.slang_choices.insert(lib.slang_choices.end(), lib.slang_presets.begin(), lib.slang_presets.end());
}

void slang_scan_presets(void) {
    auto& lib = gb_slang_panel().library;
    lib.slang_presets.clear();
    lib.slang_shaders.clear();
    lib.slang_saved.clear();
    lib.slang_scanned_dir = slang_shader_dir();
    lib.slang_scanned = true;

    const fs::path root = fs::u8path(lib.slang_scanned_dir);
    std::error_code ec;
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    // An error while advancing ends the walk but keeps what was found. Queries on a single entry
    // use their own error code, so one unreadable entry does not stop the rest.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string name = path_utf8(it->path().filename());
        std::error_code tec;
        if (!name.empty() && name[0] == '.') {
            // Skipping the entry alone is not enough: the walk would still descend into a hidden
            // folder.
            if (it->is_directory(tec)) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file(tec)) continue;
        const std::string relative = path_utf8(it->path().lexically_relative(root));
        if (has_extension_ci(name, ".slangp")) lib.slang_presets.push_back(relative);
        else if (has_extension_ci(name, ".slang")) lib.slang_shaders.push_back(relative);
    }

    // Opening the folder sets the error code anew, so a failed walk above does not hide the saved
    // presets.
    fs::directory_iterator saved(fs::u8path(slang_saved_dir()), ec);
    for (const fs::directory_iterator end; !ec && saved != end; saved.increment(ec)) {
        const std::string name = path_utf8(saved->path().filename());
        if (name.empty() || name[0] == '.' || !has_extension_ci(name, ".slangp")) continue;
        lib.slang_saved.push_back(kSavedPrefix + name);
    }

    std::sort(lib.slang_presets.begin(), lib.slang_presets.end(), less_ci);
    std::sort(lib.slang_shaders.begin(), lib.slang_shaders.end(), less_ci);
    std::sort(lib.slang_saved.begin(), lib.slang_saved.end(), less_ci);
    slang_rebuild_choices();
}
