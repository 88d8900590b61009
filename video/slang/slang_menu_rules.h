// What the shader-preset menu decides, apart from drawing it: filter words
// and matches, slider snapping and formats, the pass settings' reads and
// writes, the save-name sanitiser, which ids may be deleted and the deletion
// status line. Plain functions over plain data, tested without a window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "video/slang/slang_preset.h"

namespace slang_menu {

// ---- Filtered combo
std::vector<std::string> filter_words(const std::string& filter);
// Every word occurs in the label, ASCII letters compared without case; an
// empty word list matches everything, an empty label nothing else.
bool filter_matches(const std::string& label, const std::vector<std::string>& words);
struct FilteredRows {
    std::vector<int> index;            // into the caller's list, in list order
    std::vector<std::string> label;
    int selected_row = -1;             // the selected entry's row, -1 when hidden or absent
};
FilteredRows filter_rows(const std::vector<std::string>& items, const std::string& selected,
                         std::string (*label_of)(const std::string&), const std::string& filter);
// The row Return picks while the keys are in the list's filter, which is
// the row drawn highlighted: with words in the filter its first row (none
// when it leaves none); without, the selected entry's row, or "Off" when
// the selected entry is "Off" (`off_selected`). With the keys in the list
// itself, none: the row they are on is the one.
struct FilterTarget {
    int row = -1;      // among the filtered rows
    bool off = false;  // the "Off" row
};
FilterTarget filter_target(const FilteredRows& rows, const std::string& filter, bool off_selected,
                           bool keys_in_filter);

// ---- Parameter sliders
const char* slider_format(float step);
// The format a value is shown with: the step's places, less the zeros that
// add nothing ("%.0f" for 1 at a step of 0.01, "%.1f" for 0.4, "%.2f" for
// 0.45). Sliders given it must not round to it (ImGuiSliderFlags_NoRoundToFormat):
// snap() keeps them on the step.
std::string value_format(float value, float step);
// To minimum + step x the whole number nearest (value - minimum) / step,
// halves away from zero; unchanged for a step of 0 or less.
float snap(float value, float minimum, float step);

// The text a label is drawn with: each character the font has (`has_glyph`
// of its code point) as it is, one it lacks as a readable ASCII stand-in
// (bullets "*", arrows "->", "<-", "^", "v", dashes "-", "...", quotes),
// or left out when there is none; bytes that are no UTF-8 are left out and
// runs of blanks become one.
std::string readable_text(const std::string& text, bool (*has_glyph)(unsigned codepoint));
// A parameter's tooltip: its label, then "<name>: <min> to <max> in steps
// of <step>, default <initial>" (no steps part for a step of 0 or less).
std::string param_tooltip(const std::string& label, const std::string& name, float minimum, float maximum, float step,
                          float initial);
// Whether a label `label_width` wide fits right of a slider `slider_width`
// wide in a row `row_width` wide with `spacing` between them; a label that
// does not is wrapped above a slider of the whole row.
bool param_label_beside(float label_width, float slider_width, float row_width, float spacing);

// ---- Pass settings (each reads the pass afresh; writes go through set)
// The integer at the start of a text: leading blanks and a sign, digits up
// to the first other character, saturated at the int range; 0 without digits.
int parse_leading_int(const std::string& text);
int filter_choice(const SlangPresetPass& pass);             // 0 default, 1 nearest, 2 linear
void set_filter_choice(SlangPresetPass& pass, int choice);
int scale_type_choice(const SlangPresetPass& pass);         // 0..3
void set_scale_type_choice(SlangPresetPass& pass, int choice);
int wrap_choice(const SlangPresetPass& pass);               // 0..4
void set_wrap_choice(SlangPresetPass& pass, int choice);
enum class SizeControl { none, pixels, scale };
SizeControl size_control(const SlangPresetPass& pass);
bool scaled_per_axis(const SlangPresetPass& pass);
int pixel_size(const SlangPresetPass& pass);
void set_pixel_size(SlangPresetPass& pass, int size);
float scale_factor(const SlangPresetPass& pass);
void set_scale_factor(SlangPresetPass& pass, float factor);
bool flag(const SlangPresetPass& pass, const char* key);
void set_flag(SlangPresetPass& pass, const char* key, bool on);
int frame_count_mod(const SlangPresetPass& pass);
void set_frame_count_mod(SlangPresetPass& pass, int value);
extern const char* const kFilterNames[3];
extern const char* const kScaleNames[4];
extern const char* const kScaleValues[4];
extern const char* const kWrapNames[5];
extern const char* const kWrapValues[5];

// ---- Builder
std::string save_name(const std::string& field);
std::string builder_title(size_t passes);
// ---- A preset that slows the game
// Watches the game's frame rate while a preset runs: held under 90 % of the
// rate it should run at for three seconds on end, it is told once for that
// preset: "<preset> runs the game at <n> fps here; F10 -> Shader presets to
// turn it off". `expected_fps` 0 or less means the rate is not judged now
// (paused, a menu open, fast forward); that restarts the three seconds, as
// does another preset.
struct SlangSlowWatch {
    std::string preset;
    double below_since = -1.0;
    bool told = false;
};
std::string slang_slow_watch_step(SlangSlowWatch* watch, const std::string& preset, const std::string& label,
                                  double now_seconds, double fps, double expected_fps);

// The editor's first line: "Editing: <source label>[, changed]", or for a
// chain of no preset's "Editing: a preset of your own[ (not saved)]"; empty
// while no preset is on (`preset_on` false), when the editor edits nothing
// that runs.
std::string builder_editing_line(bool preset_on, const std::string& source_label, bool edited, size_t passes);

// ---- Deletion
// An id whose rest after "saved:" is one plain file name; nothing else is
// ever deleted, whatever the preferences or the environment name.
bool deletable_id(const std::string& id);
std::string delete_status(int count, bool has_trash, const std::string& trash_name, const std::string& failures);

}  // namespace slang_menu
