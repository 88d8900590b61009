// The slang preset preferences: the chosen preset, its parameter values, the
// preset folder and what the builder's copy was made from. Video owns them;
// the front-end's preference store reads them from runtime_prefs.ini into
// this record and writes them back, and gives video its way to save.
// Main thread only.
#pragma once

#include <map>
#include <string>

struct GBSlangPrefs {
    std::string slang_preset_pref;                   // "shader.slang"
    bool slang_load_pending = false;                 // the preset waits to be loaded
    std::string slang_dir_pref;                      // "shader.slang_dir"
    std::string slang_builder_origin;                // "shader.slang_builder_origin"
    bool slang_fill_window = false;                  // "shader.slang_fill_window"
    std::map<std::string, float> slang_param_prefs;  // per-game parameter values
    // Writes the preferences file; null until the store installs it.
    void (*save)(void) = nullptr;
};

GBSlangPrefs& gb_slang_prefs(void);
// Saves through the store's writer; nothing without one.
void gb_slang_prefs_save(void);
