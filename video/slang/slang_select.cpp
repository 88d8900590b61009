#include "video/slang/slang_select.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "video/slang/slang_builder.h"
#include "video/slang/slang_prefs.h"
#include "video/librashader/lrs_bridge.h"
#include "video/lrs_probe.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_panel_state.h"
#include "video/librashader/lrs_state.h"

namespace {

bool real_has_gl_context(void) { return SDL_GL_GetCurrentContext() != nullptr; }

const SlangSelectCalls kRealCalls = {real_has_gl_context, gb_lrs_available,      gb_lrs_load,        gb_lrs_param_count,
                                     gb_lrs_param,        gb_lrs_find_param,     gb_lrs_set_param,   gb_lrs_set_error,
                                     gb_lrs_probe_start,  gb_lrs_probe_poll,     gb_lrs_probe_cancel, gb_slang_prefs_save,
                                     gb_lrs_probe_progress, gb_lrs_slow_frame_ms, gb_lrs_error};
const SlangSelectCalls* g_calls = &kRealCalls;

// A key holding a line break cannot be stored in the cache file.
bool recordable(const std::string& key) { return key.find_first_of("\r\n") == std::string::npos; }

// Verdicts that keep a preset from loading until the player picks it again.
bool refused(int result) { return result == GB_PROBE_FAILED || result == GB_PROBE_SLOW; }

void record(const std::string& path, int result) {
    const std::string key = slang_probe_key(path);
    if (!recordable(key)) return;
    lrs_state().probe.slang_probe_cache[key] = {slang_file_stamp(path), result};
    slang_probe_cache_save();
}

// The game's corner notice: the preset's label in place of its path, and a
// long compiler log cut short (the whole text stays in the preset panel).
void tell(const std::string& text, const std::string& path = "", const std::string& id = "") {
    std::string out = text;
    if (!path.empty() && out.rfind(path, 0) == 0) out = slang_pref_label(id) + out.substr(path.size());
    constexpr size_t kMax = 240;
    if (out.size() > kMax) out = out.substr(0, kMax) + "...";
    gb_slang_panel().select.slang_notice = out;
}

// A running preset whose frames stop the window from answering is turned
// off, and the choice is saved as off, so the next start does not freeze.
void turn_off_if_slow(void) {
    auto& sel = gb_slang_panel().select;
    const double ms = g_calls->slow_frame_ms();
    if (ms <= 0 || sel.slang_running_pref.empty()) return;
    const std::string id = sel.slang_running_pref;
    char figure[32];
    std::snprintf(figure, sizeof(figure), "%.1f s", ms / 1000.0);
    const std::string message =
        slang_pref_label(id) + " took " + figure + " a frame in this window, so it was turned off";
    std::fprintf(stderr, "[SHADER] %s\n", message.c_str());
    g_calls->load("", false);
    slang_forget_running_preset();
    sel.slang_running_pref.clear();
    g_calls->set_error(message.c_str());
    tell(message);
}

// A preset start-up named that is not loaded, said why; the choice goes
// back to what runs.
void refuse_at_start(const char* why) {
    const std::string message = slang_pref_label(gb_slang_prefs().slang_preset_pref) + why;
    g_calls->set_error(message.c_str());
    tell(message);
    slang_revert();
}

constexpr char kSlowBefore[] =
    " was turned off before, since its frames took more than a second, so it was not loaded. Pick it again to retest it.";

}  // namespace

std::string slang_progress_notice(void) {
    const auto& sel = gb_slang_panel().select;
    if (sel.slang_probing_pref.empty()) return {};
    int total = 0;
    const int done = g_calls->probe_progress(&total);
    std::string text = "Compiling " + slang_pref_label(sel.slang_probing_pref);
    if (total > 0) text += " (pass " + std::to_string(std::min(done + 1, total)) + " of " + std::to_string(total) + ")";
    return text + "...";
}

void slang_forget_running_preset(void) {
    auto& sel = gb_slang_panel().select;
    const std::string id = sel.slang_running_pref;
    if (id.empty()) return;
    record(slang_preset_path(id), GB_PROBE_SLOW);
    if (gb_slang_prefs().slang_preset_pref == id) {
        gb_slang_prefs().slang_preset_pref.clear();
        gb_slang_prefs().slang_param_prefs.clear();
    }
    g_calls->save_preferences();
}

std::string slang_take_notice(void) {
    std::string text;
    text.swap(gb_slang_panel().select.slang_notice);
    return text;
}

void slang_select_set_calls(const SlangSelectCalls* calls) { g_calls = calls ? calls : &kRealCalls; }

void slang_select(const std::string& id) {
    auto& sel = gb_slang_panel().select;
    if (!sel.slang_probing_pref.empty()) {
        g_calls->probe_cancel();
        sel.slang_probing_pref.clear();
        sel.slang_probing_retest = false;
    }
    gb_slang_prefs().slang_preset_pref = id;
    gb_slang_prefs().slang_param_prefs.clear();
    gb_slang_prefs().slang_load_pending = true;
    sel.slang_explicit = true;
    gb_slang_panel().deletion.slang_delete_status.clear();
    if (!id.empty()) slang_build_load(id);
    // Off: the editor no longer shows the passes of the preset that was
    // on; the player's own unsaved changes stay.
    else if (!gb_slang_panel().builder.slang_build_edited) slang_build_load("");
    g_calls->save_preferences();
}

void slang_load_now(void) {
    auto& probe = lrs_state().probe;
    const std::string path = slang_preset_path(gb_slang_prefs().slang_preset_pref);
    slang_probe_cache_load();
    bool unoptimized = false;
    if (!path.empty()) {
        auto it = probe.slang_probe_cache.find(slang_probe_key(path));
        unoptimized = it != probe.slang_probe_cache.end() && it->second.result == GB_PROBE_OK_UNOPTIMIZED;
    }
    if (!g_calls->load(path.c_str(), unoptimized)) {
        if (!path.empty())
            tell(slang_pref_label(gb_slang_prefs().slang_preset_pref) + " did not load: " + g_calls->error());
        slang_revert();
        return;
    }
    gb_slang_panel().select.slang_running_pref = gb_slang_prefs().slang_preset_pref;
    for (const auto& [name, value] : gb_slang_prefs().slang_param_prefs) {
        const int index = g_calls->find_param(name.c_str());
        if (index >= 0) g_calls->set_param(index, value);
    }
}

void slang_revert(void) {
    auto& sel = gb_slang_panel().select;
    if (!g_calls->available()) return;
    if (gb_slang_prefs().slang_preset_pref == sel.slang_running_pref) return;
    gb_slang_prefs().slang_preset_pref = sel.slang_running_pref;
    gb_slang_prefs().slang_param_prefs.clear();
    const int count = g_calls->param_count();
    for (int i = 0; i < count; ++i) {
        const GBLrsParam* p = g_calls->param(i);
        // NaN != NaN, so a NaN value is stored, as a changed one.
        if (p && !(p->value == p->initial)) gb_slang_prefs().slang_param_prefs[p->name] = p->value;
    }
    g_calls->save_preferences();
}

extern "C" void slang_apply_pending(void) {
    if (!g_calls->has_gl_context()) return;
    turn_off_if_slow();
    if (!gb_slang_panel().select.slang_probing_pref.empty()) {
        const int result = g_calls->probe_poll();
        if (result == GB_PROBE_RUNNING) return;
        const std::string id = gb_slang_panel().select.slang_probing_pref;
        const std::string path = slang_preset_path(id);
        const bool retest = gb_slang_panel().select.slang_probing_retest;
        gb_slang_panel().select.slang_probing_pref.clear();
        gb_slang_panel().select.slang_probing_retest = false;
        if (result == GB_PROBE_NONE) {
            if (retest) refuse_at_start(kSlowBefore);
            else slang_load_now();
            return;
        }
        if (result == GB_PROBE_NOT_TESTED) {
            // No verdict: nothing is recorded and the choice stays, so the
            // next start tests it again; this run keeps the look it has.
            tell(g_calls->error(), path, id);
            return;
        }
        record(path, result);
        if (refused(result)) {
            tell(g_calls->error(), path, id);
            slang_revert();
        } else {
            slang_load_now();
            // In place of the compile notice, which would otherwise linger.
            if (gb_slang_panel().select.slang_running_pref == id) tell(slang_pref_label(id) + " is on.");
        }
        return;
    }
    if (!gb_slang_prefs().slang_load_pending) return;
    const bool was_explicit = gb_slang_panel().select.slang_explicit;
    gb_slang_prefs().slang_load_pending = false;
    gb_slang_panel().select.slang_explicit = false;
    const std::string path = slang_preset_path(gb_slang_prefs().slang_preset_pref);
    if (path.empty() || !g_calls->available()) {
        slang_load_now();
        return;
    }
    slang_probe_cache_load();
    bool retest = false;
    auto it = lrs_state().probe.slang_probe_cache.find(slang_probe_key(path));
    if (it != lrs_state().probe.slang_probe_cache.end() && it->second.stamp == slang_file_stamp(path)) {
        if (!refused(it->second.result)) {
            slang_load_now();
            return;
        }
        if (!was_explicit && it->second.result == GB_PROBE_FAILED) {
            refuse_at_start(" failed a test run before, so it was not loaded. Pick it again to retest it.");
            return;
        }
        // A slow verdict may have been a busy machine's: tested again.
        retest = !was_explicit && it->second.result == GB_PROBE_SLOW;
    }
    if (g_calls->probe_start(path.c_str()) != GB_PROBE_RUNNING) {
        if (retest) refuse_at_start(kSlowBefore);
        else slang_load_now();
        return;
    }
    gb_slang_panel().select.slang_probing_pref = gb_slang_prefs().slang_preset_pref;
    gb_slang_panel().select.slang_probing_retest = retest;
}
