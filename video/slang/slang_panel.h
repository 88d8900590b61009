// The shader-preset panel of the settings window, its filtered combo, the
// deletion confirmation, the preset builder and the pass settings editor,
// drawn with Dear ImGui inside the front-end's frame. The decisions live in
// slang_menu_rules.h, slang_builder.h and slang_delete.h.
#pragma once

#include <string>
#include <vector>

#include "video/slang/slang_panel_state.h"
#include "video/slang/slang_preset.h"

// What the panel shares with the front-end is the panel section of
// gb_slang_panel().

void draw_librashader_settings(void);
int slang_filtered_combo(const char* label, const char* preview, char filter[128], const std::vector<std::string>& items,
                         const std::string& selected, std::string (*label_of)(const std::string&), bool show_off,
                         bool mark_failed);
bool draw_slang_pass_settings(SlangPresetPass& pass);
// What the empty "Shader folder" field shows: the folder used in its place
// when KESTRUN_SHADER_DIR names one ("<folder> (from KESTRUN_SHADER_DIR)"),
// else "shaders beside the game".
std::string slang_folder_hint(void);
void draw_slang_builder(void);
void draw_slang_delete_confirmation(void);
