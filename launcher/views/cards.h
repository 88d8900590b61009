// The launcher's cards: the game card with its verdict, the file pickers
// (native first, the built-in browser when no chooser can run), the DISPLAY
// card with the shader row, and the AUDIO card. What they decide (art
// height, labels, rows for a set of offers, picker listing) are plain
// functions for tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/ui_theme.h"
#include "launcher/launcher_model.h"

struct LauncherPictures;
struct LauncherSavesCardState;
struct LauncherViewState;

// ---- shared bits ----

// Dear ImGui 1.86 has no hover delay: true once the last item has been
// hovered for 0.40 s (also when disabled).
bool lk_item_hovered_delayed(void);
// A link: `text` in the highlight colour with a hand cursor; a click opens
// `url` through the shell layer. Addresses it does not open are plain text.
void lk_link(const char* text, const char* url);

// ---- game card ----

// The card with its box art, verdict, file button and save row; with `fill`
// it takes its column's height.
void draw_game_panel(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme, bool fill);
void panel_game_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void draw_verdict_block(const LauncherPictures& pictures, LauncherModel* model, const LauncherTheme& theme,
                        float width);
void kv_row(const char* key, const char* value, const LauncherTheme& theme, bool show_mark, bool ok);
void state_mark(bool ok, const LauncherTheme& theme);
// The save row under the card (the saves card's).
void draw_save_row(LauncherSavesCardState& card, LauncherModel* model, const LauncherTheme& theme);

// The art height for the available content height.
float game_card_art_height(const LauncherModel* model, float available_height);
// "Browse For ROM", "Browse For Disc 2", "... / SBI" (at most 47 characters).
std::string game_card_button_label(const LauncherModel* model);
// "Select ROM", "Select Disc 2", "Select ROM / SBI" (at most 63 characters).
std::string game_card_dialog_title(const LauncherModel* model);
// "No ROM loaded", "ROM file missing", "ROM verified", "ROM not recognized".
std::string game_card_verdict_text(const LauncherModel* model);

// ---- file pickers ----

enum BuiltinPickerKind {
    PICK_GAME_FILE = 0,
    PICK_BIOS = 1,
    PICK_TOOLCHAIN = 2,
    PICK_DISC = 3,
    PICK_ROM_PATCH = 4,    // the ROM PATCH card's patch
    PICK_MOD_PACKAGE = 5,  // a mod package to install
};

struct BuiltinPickerState {
    bool open;
    bool embedded;
    bool focus_file;
    BuiltinPickerKind kind;
    char title[96];
    char folder[1024];
    char selected[1024];
    char error[256];
    std::vector<std::string> patterns;
    std::string description;
};

struct PickerEntry {
    std::filesystem::path path;
    bool is_folder;
};

// The view record's file-picker section: the built-in browser, the path
// the native chooser wrote, and the disc slot a disc pick is for (-1 none).
struct LauncherPickerState {
    BuiltinPickerState browser = {};
    char native_path[512] = {0};
    int disc_slot_target = -1;
};

const char* builtin_picker_default_title(BuiltinPickerKind kind);
const char* builtin_picker_refusal(BuiltinPickerKind kind);
void request_file_picker(LauncherPickerState& picker, LauncherModel* model, BuiltinPickerKind kind, const char* title,
                         const char* const* patterns, int count, const char* description, bool embedded);
void open_builtin_file_picker(LauncherPickerState& picker, LauncherModel* model, BuiltinPickerKind kind,
                              const char* title, const char* const* patterns, int count, const char* description,
                              bool embedded);
void draw_builtin_rom_picker_contents(LauncherPickerState& picker, LauncherModel* model, const LauncherTheme& theme,
                                      bool in_popup);
// The built-in browser as a modal of its own (nothing when it is closed or
// embedded in another dialog).
void draw_builtin_rom_picker(LauncherPickerState& picker, LauncherModel* model, const LauncherTheme& theme);
void apply_builtin_picker_selection(LauncherPickerState& picker, LauncherModel* model, const char* path);
// Installs a chosen mod package through the host's mods table and notes the
// outcome on the Mods view.
void mod_install_package(LauncherModel* model, const char* path);
// The path's name matches one of the browser's patterns (any, with none).
bool builtin_picker_matches(const BuiltinPickerState& browser, const std::filesystem::path& path);
// A listed entry's type, read through a link (or when its own type cannot be
// read) to what it names; false when that cannot be read either.
bool picker_entry_type(const std::filesystem::directory_entry& entry, std::filesystem::file_type* type);
// The browser's listing of `folder` (files by its patterns), sorted;
// `error` (when empty) gets "Unable to open this folder." when it cannot be
// listed.
std::vector<PickerEntry> builtin_picker_list(const BuiltinPickerState& browser, const char* folder, char* error,
                                             size_t error_size);
// Replaces the native chooser (tests): same answers as launcher_try_pick_file.
using LauncherNativePickFn = int (*)(const char* title, const char* const* patterns, int count,
                                     const char* description, char* out, size_t size);
void launcher_set_native_picker(LauncherNativePickFn fn);

// ---- display card ----

struct ShaderPresetEntry {
    std::string name;
    std::string path;
};
// The view record's section of the DISPLAY card: the shader presets last
// found under assets/shaders.
struct LauncherDisplayCardState {
    std::vector<ShaderPresetEntry> shader_presets;
};

bool video_card_grows(const LauncherModel* model);
void draw_display_controls(LauncherDisplayCardState& card, LauncherModel* model, const LauncherTheme& theme);
// The DISPLAY card, sized by the settings page's columns.
void panel_video_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
void draw_aspect_row(LauncherModel* model, const LauncherTheme& theme);
void row_run_ahead(LauncherModel* model, const LauncherTheme& theme);
// The row labels the card draws for the model's offers, in order.
std::vector<std::string> display_card_rows(const LauncherModel* model);

void refresh_shader_presets(LauncherDisplayCardState& card);
void draw_shader_row(LauncherDisplayCardState& card, LauncherModel* model, const LauncherTheme& theme);

// ---- audio card ----

void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
// The AUDIO card, sized by the settings page's columns.
void panel_audio_draw(LauncherViewState& view, LauncherModel* model, const LauncherTheme& theme);
