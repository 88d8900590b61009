// The preset menu's knowledge of which slang presets exist and how they are
// named: the shader folder and the saved-presets folder, preset ids and
// their paths, the scanned lists, the chooser list and the labels. Main
// thread only.
//
// A preset id is "" (presets off), "saved:" and a file name in the saved-
// presets folder, an absolute path (starting with '/'), or a path relative
// to the shader folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "video/slang/slang_panel_state.h"

// The preset the builder writes when the player applies an edited preset.
extern const std::string g_slang_builder_pref;

// The scanned lists are the library section of gb_slang_panel().

std::string path_utf8(const std::filesystem::path& path);
bool has_extension_ci(const std::string& name, const char* ext);
bool less_ci(const std::string& a, const std::string& b);
std::string slang_shader_dir(void);
std::string slang_saved_dir(void);
std::string slang_preset_path(const std::string& id);
int64_t slang_file_stamp(const std::string& path);
std::string slang_pref_label(const std::string& id);
std::string slang_plain_label(const std::string& id);
void slang_scan_presets(void);
void slang_rebuild_choices(void);
