// The shader-preset panel of the settings window, its filtered combo, the
// deletion confirmation, the preset builder and the pass settings editor,
// drawn with Dear ImGui inside the front-end's frame. The decisions live in
// slang_menu_rules.h, slang_builder.h and slang_delete.h.
#pragma once

#include <string>
#include <vector>

#include "video/slang/slang_preset.h"

// Set by the front-end when it opens the settings window at the presets.
extern bool g_slang_open_section;
// Where the builder's "Apply" button was last drawn (x0, y0, x1, y1 in
// display pixels), for window shots that judge the drawn panel.
extern float g_slang_apply_rect[4];
// When set, called after the panel's header, each filtered combo ("Preset",
// and each shown entry as "<combo>/<entry>"), "Rescan Folder", "Shader
// folder", the parameters' node, "Reset All" and each parameter slider with
// the label shown: the settings window keeps their rectangles for window
// tests and the debug server's control_rect.
extern void (*g_slang_note_control)(const char* label);

void draw_librashader_settings(void);
int slang_filtered_combo(const char* label, const char* preview, char filter[128], const std::vector<std::string>& items,
                         const std::string& selected, std::string (*label_of)(const std::string&), bool show_off,
                         bool mark_failed);
bool draw_slang_pass_settings(SlangPresetPass& pass);
void draw_slang_builder(void);
void draw_slang_delete_confirmation(void);
