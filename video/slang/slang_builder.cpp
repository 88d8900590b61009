/*
 * Keeps the working copy of a preset that the builder edits and moves it between preset files and
 * the running selection. Loading fills the copy from an id, edits change it and go through
 * slang_build_mark_change, applying writes it to the builder's own file and selects that, and
 * saving writes it under a "saved:" id. The dirty flag means changed since the last load, apply or
 * save; the edited flag means the copy no longer equals the preset it came from, so applying
 * clears only the first and saving clears both.
 */
#include "video/slang/slang_builder.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "host/host_text.h"
#include "video/slang/slang_prefs.h"
#include "video/lrs_probe.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_select.h"
#include "video/slang/slang_panel_state.h"

namespace fs = std::filesystem;

namespace {

uint64_t sdl_ticks(void) { return SDL_GetTicks64(); }
uint64_t (*g_ticks)(void) = sdl_ticks;

// Derives the suggested save name from the source id: "saved:My CRT.slangp" gives "My CRT". An
// empty source leaves the name empty, and a long name is cut to the buffer.
void fill_name_from_source(void) {
    auto& build = gb_slang_panel().builder;
    build.slang_build_name[0] = 0;
    if (build.slang_build_source.empty()) return;
    std::string rest = build.slang_build_source;
    if (rest.rfind("saved:", 0) == 0) rest = rest.substr(6);
    const std::string stem = path_utf8(fs::u8path(rest).filename().stem());
    std::snprintf(build.slang_build_name, sizeof(build.slang_build_name), "%s", stem.c_str());
}

// Must run before the selection changes, so that no probe stays recorded for a preset the player
// has moved away from.
void cancel_probe(void) {
    auto& sel = gb_slang_panel().select;
    if (sel.slang_probing_pref.empty()) return;
    gb_lrs_probe_cancel();
    sel.slang_probing_pref.clear();
}

}  // namespace

void slang_build_set_ticks(uint64_t (*ticks)(void)) { g_ticks = ticks ? ticks : sdl_ticks; }
uint64_t slang_build_ticks(void) { return g_ticks(); }

// Each edit restarts the wait of slang_build_auto_due, and the old status goes because it
// described the copy before the edit.
void slang_build_mark_change(void) {
    auto& build = gb_slang_panel().builder;
    build.slang_build_edited = true;
    build.slang_build_dirty = true;
    build.slang_build_changed_ms = g_ticks();
    build.slang_build_status.clear();
}

void slang_build_load(const std::string& id) {
    auto& build = gb_slang_panel().builder;
    build.slang_build = SlangPreset{};
    build.slang_build_status.clear();
    if (!id.empty()) {
        // Read into a separate preset, so a failed read leaves the working copy empty, not half
        // filled.
        SlangPreset read;
        std::string error;
        if (slang_preset_read(slang_preset_path(id), &read, &error)) build.slang_build = std::move(read);
        else build.slang_build_status = error;
    }
    build.slang_build_loaded = true;
    build.slang_build_dirty = false;
    // The builder's own file holds changes not yet saved under a name, so it loads as edited and
    // takes its source from the stored origin.
    if (id == g_slang_builder_pref) {
        build.slang_build_edited = true;
        build.slang_build_source = gb_slang_prefs().slang_builder_origin;
    } else {
        build.slang_build_edited = false;
        build.slang_build_source = id;
    }
    fill_name_from_source();
}

void slang_build_apply(void) {
    auto& build = gb_slang_panel().builder;
    std::string error;
    // The write comes first: when it fails, the selection, the origin and the dirty flag stay as
    // they were.
    if (!slang_preset_write(slang_preset_path(g_slang_builder_pref), build.slang_build, &error)) {
        build.slang_build_status = error;
        return;
    }
    cancel_probe();
    gb_slang_prefs().slang_preset_pref = g_slang_builder_pref;
    gb_slang_prefs().slang_builder_origin = build.slang_build_source;
    gb_slang_prefs().slang_load_pending = true;
    gb_slang_panel().select.slang_explicit = true;
    build.slang_build_dirty = false;
    // The write may have just created the builder's file, which the chooser lists only when it
    // exists.
    slang_rebuild_choices();
    gb_slang_prefs_save();
}

bool slang_build_save(const std::string& name) {
    auto& lib = gb_slang_panel().library;
    auto& build = gb_slang_panel().builder;
    const std::string id = "saved:" + name + ".slangp";
    const std::string path = slang_preset_path(id);
    // The panel's parameter values go into a duplicate, so a failed write leaves the working copy
    // without them.
    SlangPreset copy = build.slang_build;
    for (const auto& [param, value] : gb_slang_prefs().slang_param_prefs) {
        slang_preset_set_parameter(&copy, param, host_float_text(value).c_str());
    }
    std::string error;
    if (!slang_preset_write(path, copy, &error)) {
        build.slang_build_status = error;
        return false;
    }
    cancel_probe();
    gb_slang_prefs().slang_preset_pref = id;
    // The saved file now carries these values, so they are no longer needed as overrides.
    gb_slang_prefs().slang_param_prefs.clear();
    gb_slang_prefs().slang_load_pending = true;
    gb_slang_panel().select.slang_explicit = true;
    build.slang_build_source = id;
    build.slang_build_edited = false;
    build.slang_build_dirty = false;
    build.slang_build_status = "Saved " + path + ".";
    // Saving over an existing preset must not list its id twice; a new id is sorted in with the
    // order the scan uses.
    if (std::find(lib.slang_saved.begin(), lib.slang_saved.end(), id) == lib.slang_saved.end()) {
        lib.slang_saved.push_back(id);
        std::sort(lib.slang_saved.begin(), lib.slang_saved.end(), less_ci);
        slang_rebuild_choices();
    }
    gb_slang_prefs_save();
    return true;
}

void slang_build_start_empty(void) {
    auto& build = gb_slang_panel().builder;
    build.slang_build = SlangPreset{};
    build.slang_build_source.clear();
    build.slang_build_name[0] = 0;
    slang_build_mark_change();
}

bool slang_build_live(void) {
    auto& build = gb_slang_panel().builder;
    if (gb_slang_prefs().slang_preset_pref == g_slang_builder_pref) return !build.slang_build_dirty;
    // An empty source is excluded because it would equal the empty selection, and an empty chain
    // would pass for a running one.
    return !build.slang_build_edited && !build.slang_build_source.empty() &&
           build.slang_build_source == gb_slang_prefs().slang_preset_pref;
}

// Returns an empty text when there is nothing to tell, as for an unedited preset that is running.
std::string slang_build_apply_status(bool live) {
    auto& build = gb_slang_panel().builder;
    const bool passes = !build.slang_build.passes.empty();
    if (build.slang_build_dirty && passes) return "Not applied yet.";
    if (!build.slang_build_dirty && live && build.slang_build_edited) return "Your changes are on, not saved yet.";
    if (!build.slang_build_dirty && !live && passes) return "Not on now: Apply turns this chain on.";
    return {};
}

bool slang_build_auto_due(uint64_t now, bool widget_active) {
    auto& build = gb_slang_panel().builder;
    // Due from 400 ms after the last change: an edit at tick 1000 is applied at 1400, not at 1399.
    // The time passed in must come from slang_build_ticks, since the difference is unsigned.
    return build.slang_build_auto && build.slang_build_dirty && !build.slang_build.passes.empty() &&
           now - build.slang_build_changed_ms > 399 && !widget_active;
}

void slang_build_add_shader(const std::string& relative) {
    SlangPresetPass pass;
    // Uses the folder of the last scan, because the relative path was listed from there and the
    // preferred folder may have changed since.
    pass.shader = path_utf8(fs::u8path(gb_slang_panel().library.slang_scanned_dir) / fs::u8path(relative));
    gb_slang_panel().builder.slang_build.passes.push_back(pass);
    slang_build_mark_change();
}

bool slang_build_add_preset(const std::string& id, bool prepend) {
    auto& build = gb_slang_panel().builder;
    SlangPreset read;
    std::string error;
    if (!slang_preset_read(slang_preset_path(id), &read, &error)) {
        build.slang_build_status = error;
        return false;
    }
    // Reached only after a complete read, so an unreadable preset changes nothing but the status.
    slang_preset_combine(&build.slang_build, read, prepend);
    slang_build_mark_change();
    return true;
}
