/*
 * Deletes the presets named in the deletion request one by one and detaches what still refers to
 * them. An id must pass the name check and its file must be removed before the saved list, probe
 * cache, selection and builder let go of it; otherwise its label joins the failures. The chooser,
 * the preferences and the status line are brought up to date once, after the loop.
 */
#include "video/slang/slang_delete.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "host/host_paths.h"
#include "video/slang/slang_prefs.h"
#include "video/lrs_probe.h"
#include "video/slang/slang_builder.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_menu_rules.h"
#include "video/slang/slang_select.h"
#include "video/slang/slang_panel_state.h"
#include "video/librashader/lrs_state.h"

namespace {

bool host_trash(const char* path) { return gb_host_trash(path); }
bool (*g_trash)(const char*) = host_trash;

bool remove_file(const std::string& path) {
    if (gb_host_has_trash()) return g_trash(path.c_str());
    std::error_code ec;
    // std::filesystem::remove returns false without an error for a missing file, so that counts as
    // a failure too.
    return std::filesystem::remove(std::filesystem::u8path(path), ec) && !ec;
}

}  // namespace

void slang_delete_set_trash(bool (*trash)(const char*)) { g_trash = trash ? trash : host_trash; }

void slang_delete_now(void) {
    auto& del = gb_slang_panel().deletion;
    auto& lib = gb_slang_panel().library;
    auto& build = gb_slang_panel().builder;
    auto& sel = gb_slang_panel().select;
    int count = 0;
    std::string failures;
    auto fail = [&](const std::string& id) {
        if (!failures.empty()) failures += ", ";
        failures += slang_pref_label(id);
    };
    // Works on a copy, so a call inside the loop that touches the request cannot upset the
    // iteration.
    const std::vector<std::string> ids = del.slang_delete;
    for (const std::string& id : ids) {
        // Only a plain file name in the saved folder: "saved:../x" or an
        // absolute rest would reach files outside it.
        if (!slang_menu::deletable_id(id)) {
            fail(id);
            continue;
        }
        const std::string path = slang_preset_path(id);
        // The probe is stopped before its preset file disappears.
        if (!sel.slang_probing_pref.empty() && sel.slang_probing_pref == id) {
            gb_lrs_probe_cancel();
            sel.slang_probing_pref.clear();
        }
        if (!remove_file(path)) {
            fail(id);
            continue;
        }
        lib.slang_saved.erase(std::remove(lib.slang_saved.begin(), lib.slang_saved.end(), id),
                                lib.slang_saved.end());
        slang_probe_cache_load();
        // The cache is written back only when an entry was really dropped.
        if (lrs_state().probe.slang_probe_cache.erase(slang_probe_key(path)) > 0) slang_probe_cache_save();
        if (id == gb_slang_prefs().slang_preset_pref) slang_select("");
        if (id == gb_slang_prefs().slang_builder_origin) gb_slang_prefs().slang_builder_origin.clear();
        if (id == build.slang_build_source) {
            // An edited copy keeps its passes and loses only its source; an unedited one is
            // replaced by an empty copy.
            if (build.slang_build_edited) build.slang_build_source.clear();
            else slang_build_load("");
        }
        ++count;
    }
    slang_rebuild_choices();
    gb_slang_prefs_save();
    del.slang_delete_status = slang_menu::delete_status(count, gb_host_has_trash() != 0, gb_host_trash_name(), failures);
}
