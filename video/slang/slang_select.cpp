#include "video/slang/slang_select.h"

#include <SDL.h>

#include "video/slang/slang_builder.h"
#include "video/slang/slang_prefs.h"
#include "video/librashader/lrs_bridge.h"
#include "video/lrs_probe.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_panel_state.h"
#include "video/librashader/lrs_state.h"

namespace {

bool real_has_gl_context(void) { return SDL_GL_GetCurrentContext() != nullptr; }

const SlangSelectCalls kRealCalls = {real_has_gl_context, gb_lrs_available,   gb_lrs_load,        gb_lrs_param_count,
                                     gb_lrs_param,        gb_lrs_find_param,  gb_lrs_set_param,   gb_lrs_set_error,
                                     gb_lrs_probe_start,  gb_lrs_probe_poll,  gb_lrs_probe_cancel, gb_slang_prefs_save};
const SlangSelectCalls* g_calls = &kRealCalls;

// A key holding a line break cannot be stored in the cache file.
bool recordable(const std::string& key) { return key.find_first_of("\r\n") == std::string::npos; }

}  // namespace

void slang_select_set_calls(const SlangSelectCalls* calls) { g_calls = calls ? calls : &kRealCalls; }

void slang_select(const std::string& id) {
    auto& sel = gb_slang_panel().select;
    if (!sel.g_slang_probing_pref.empty()) {
        g_calls->probe_cancel();
        sel.g_slang_probing_pref.clear();
    }
    gb_slang_prefs().g_slang_preset_pref = id;
    gb_slang_prefs().g_slang_param_prefs.clear();
    gb_slang_prefs().g_slang_load_pending = true;
    sel.g_slang_explicit = true;
    gb_slang_panel().deletion.g_slang_delete_status.clear();
    if (!id.empty()) slang_build_load(id);
    g_calls->save_preferences();
}

void slang_load_now(void) {
    auto& probe = lrs_state().probe;
    const std::string path = slang_preset_path(gb_slang_prefs().g_slang_preset_pref);
    slang_probe_cache_load();
    bool unoptimized = false;
    if (!path.empty()) {
        auto it = probe.g_slang_probe_cache.find(slang_probe_key(path));
        unoptimized = it != probe.g_slang_probe_cache.end() && it->second.result == GB_PROBE_OK_UNOPTIMIZED;
    }
    if (!g_calls->load(path.c_str(), unoptimized)) {
        slang_revert();
        return;
    }
    gb_slang_panel().select.g_slang_running_pref = gb_slang_prefs().g_slang_preset_pref;
    for (const auto& [name, value] : gb_slang_prefs().g_slang_param_prefs) {
        const int index = g_calls->find_param(name.c_str());
        if (index >= 0) g_calls->set_param(index, value);
    }
}

void slang_revert(void) {
    auto& sel = gb_slang_panel().select;
    if (!g_calls->available()) return;
    if (gb_slang_prefs().g_slang_preset_pref == sel.g_slang_running_pref) return;
    gb_slang_prefs().g_slang_preset_pref = sel.g_slang_running_pref;
    gb_slang_prefs().g_slang_param_prefs.clear();
    const int count = g_calls->param_count();
    for (int i = 0; i < count; ++i) {
        const GBLrsParam* p = g_calls->param(i);
        // NaN != NaN, so a NaN value is stored, as a changed one.
        if (p && !(p->value == p->initial)) gb_slang_prefs().g_slang_param_prefs[p->name] = p->value;
    }
    g_calls->save_preferences();
}

extern "C" void slang_apply_pending(void) {
    if (!g_calls->has_gl_context()) return;
    if (!gb_slang_panel().select.g_slang_probing_pref.empty()) {
        const int result = g_calls->probe_poll();
        if (result == GB_PROBE_RUNNING) return;
        const std::string path = slang_preset_path(gb_slang_panel().select.g_slang_probing_pref);
        gb_slang_panel().select.g_slang_probing_pref.clear();
        if (result == GB_PROBE_NONE) {
            slang_load_now();
            return;
        }
        const std::string key = slang_probe_key(path);
        if (recordable(key)) {
            lrs_state().probe.g_slang_probe_cache[key] = {slang_file_stamp(path), result};
            slang_probe_cache_save();
        }
        if (result == GB_PROBE_FAILED) slang_revert();
        else slang_load_now();
        return;
    }
    if (!gb_slang_prefs().g_slang_load_pending) return;
    const bool was_explicit = gb_slang_panel().select.g_slang_explicit;
    gb_slang_prefs().g_slang_load_pending = false;
    gb_slang_panel().select.g_slang_explicit = false;
    const std::string path = slang_preset_path(gb_slang_prefs().g_slang_preset_pref);
    if (path.empty() || !g_calls->available()) {
        slang_load_now();
        return;
    }
    slang_probe_cache_load();
    auto it = lrs_state().probe.g_slang_probe_cache.find(slang_probe_key(path));
    if (it != lrs_state().probe.g_slang_probe_cache.end() && it->second.stamp == slang_file_stamp(path)) {
        if (it->second.result != GB_PROBE_FAILED) {
            slang_load_now();
            return;
        }
        if (!was_explicit) {
            const std::string message = slang_pref_label(gb_slang_prefs().g_slang_preset_pref) +
                                        " failed a test run before, so it was not loaded. Pick it again to retest it.";
            g_calls->set_error(message.c_str());
            slang_revert();
            return;
        }
    }
    if (g_calls->probe_start(path.c_str()) != GB_PROBE_RUNNING) {
        slang_load_now();
        return;
    }
    gb_slang_panel().select.g_slang_probing_pref = gb_slang_prefs().g_slang_preset_pref;
}
