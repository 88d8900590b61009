// The preset menu's state: what the library scanned, the builder's working
// copy, the selection being loaded, the deletion under way and what the
// panel shares with the front-end, one section each. Video owns it beside
// its preferences (slang_prefs.h); the front-end reaches it only through
// gb_slang_panel().
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/slang/slang_preset.h"

// The scanned folders and the chooser list built from them (slang_library.h).
struct GBSlangLibraryState {
    bool slang_scanned = false;
    std::string slang_scanned_dir;
    std::vector<std::string> slang_presets;
    std::vector<std::string> slang_shaders;
    std::vector<std::string> slang_saved;
    std::vector<std::string> slang_choices;
};

// The preset builder's working copy and its edit state (slang_builder.h).
struct GBSlangBuilderState {
    SlangPreset slang_build;
    bool slang_build_loaded = false;
    std::string slang_build_source;
    bool slang_build_edited = false;
    bool slang_build_dirty = false;
    uint64_t slang_build_changed_ms = 0;
    std::string slang_build_status;
    char slang_build_name[96] = {};
    bool slang_build_auto = true;
    bool slang_build_open = false;
};

// The preset running and the one being test-run (slang_select.h).
struct GBSlangSelectState {
    std::string slang_running_pref;
    std::string slang_probing_pref;
    bool slang_explicit = false;
    // The preset being test-run was stored slow and named by start-up: it is
    // loaded only on a passing verdict, never without one.
    bool slang_probing_retest = false;
    // A notice for the game's window that the front-end has not taken yet.
    std::string slang_notice;
};

// The saved presets asked to be deleted and the result line (slang_delete.h).
struct GBSlangDeleteState {
    std::vector<std::string> slang_delete;
    std::string slang_delete_status;
};

// What the panel and the settings window share (slang_panel.h).
struct GBSlangPanelSection {
    // Set by the front-end when it opens the settings window at the presets.
    bool slang_open_section = false;
    // Where the builder's "Apply" button was last drawn (x0, y0, x1, y1 in
    // display pixels), for window shots that judge the drawn panel.
    float slang_apply_rect[4] = {};
    // When set, called after the panel's header, each filtered combo
    // ("Preset", and each shown entry as "<combo>/<entry>"), "Turn Off",
    // "Rescan Folder", "Delete All My Presets", "Shader folder", the parameters' node, "Reset All" and each
    // parameter slider with the label shown: the settings window keeps their
    // rectangles for window tests and the debug server's control_rect.
    void (*slang_note_control)(const char* label) = nullptr;
};

struct GBSlangPanelState {
    GBSlangLibraryState library;
    GBSlangBuilderState builder;
    GBSlangSelectState select;
    GBSlangDeleteState deletion;
    GBSlangPanelSection panel;
};

// Made on first use.
GBSlangPanelState& gb_slang_panel(void);
