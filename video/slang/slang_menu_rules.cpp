/*
 * Makes the preset menu's decisions apart from drawing: which rows a filter leaves, how slider
 * values are rounded and shown, which text the font can draw, how pass settings map to controls,
 * and how names and status lines read. The functions keep no state of their own; setters change
 * the pass they are given, and the slow-speed check keeps its memory in a struct owned by the
 * caller. In the pass settings, choice 0 and an empty text both stand for the preset default, and
 * getters and setters must agree on that.
 */
#include "video/slang/slang_menu_rules.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/host_text.h"

namespace slang_menu {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string text) {
    for (char& c : text) c = lower(c);
    return text;
}

bool true_text(const std::string& value) { return value == "true" || value == "1"; }

// Starts at 1 because entry 0 is the empty default, which unknown text also falls back to. The
// table must be in lower case, since only the value is folded.
int choice_of(const std::string& value, const char* const* values, int count) {
    const std::string v = lowered(value);
    for (int i = 1; i < count; ++i)
        if (v == values[i]) return i;
    return 0;
}

}  // namespace

const char* const kFilterNames[3] = {"Preset default", "Nearest", "Linear"};
// Names and values are paired by index, so an entry added to one table needs its partner in the
// other, and the counts used below must follow.
const char* const kScaleNames[4] = {"Preset default", "Source (its input)", "Viewport (the screen)", "Absolute (pixels)"};
const char* const kScaleValues[4] = {"", "source", "viewport", "absolute"};
const char* const kWrapNames[5] = {"Preset default", "Clamp to border", "Clamp to edge", "Repeat", "Mirrored repeat"};
const char* const kWrapValues[5] = {"", "clamp_to_border", "clamp_to_edge", "repeat", "mirrored_repeat"};

// Splits at spaces only and yields no empty words: "  crt  glow " gives "crt" and "glow".
std::vector<std::string> filter_words(const std::string& filter) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < filter.size()) {
        while (at < filter.size() && filter[at] == ' ') ++at;
        const size_t end = filter.find(' ', at);
        const size_t stop = end == std::string::npos ? filter.size() : end;
        if (stop > at) words.push_back(filter.substr(at, stop - at));
        at = stop;
    }
    return words;
}

// Every word must occur somewhere in the label, in any order and ignoring ASCII case. No words
// match everything.
bool filter_matches(const std::string& label, const std::vector<std::string>& words) {
    const std::string text = lowered(label);
    for (const std::string& word : words)
        if (text.find(lowered(word)) == std::string::npos) return false;
    return true;
}

// The index and label lists run in parallel: a row's index entry leads back to its item. If the
// second of three items is filtered out, the index holds 0 and 2, and with the third item selected
// selected_row is 1.
FilteredRows filter_rows(const std::vector<std::string>& items, const std::string& selected,
                         std::string (*label_of)(const std::string&), const std::string& filter) {
    FilteredRows rows;
    const std::vector<std::string> words = filter_words(filter);
    for (size_t i = 0; i < items.size(); ++i) {
        std::string label = label_of(items[i]);
        if (!filter_matches(label, words)) continue;
        if (items[i] == selected) rows.selected_row = static_cast<int>(rows.index.size());
        rows.index.push_back(static_cast<int>(i));
        rows.label.push_back(std::move(label));
    }
    return rows;
}

// With words typed the target is the first match, or no row when nothing matches. Without words,
// and spaces alone count as none, it is the selected row, or the Off entry if that is selected.
FilterTarget filter_target(const FilteredRows& rows, const std::string& filter, bool off_selected,
                           bool keys_in_filter) {
    FilterTarget target;
    if (!keys_in_filter) return target;
    if (!filter_words(filter).empty()) {
        if (!rows.index.empty()) target.row = 0;
    } else if (rows.selected_row >= 0) {
        target.row = rows.selected_row;
    } else {
        target.off = off_selected;
    }
    return target;
}

const char* slider_format(float step) {
    if (step >= 1.0f) return "%.0f";
    if (step >= 0.1f) return "%.1f";
    if (step >= 0.01f) return "%.2f";
    return "%.3f";
}

std::string value_format(float value, float step) {
    const char* most = slider_format(step);
    // Relies on the "%.Nf" shape of slider_format, where the third character is the digit; a
    // format of another shape would break this.
    const int places = most[2] - '0';
    return "%." + std::to_string(host_decimals_shown(value, places)) + "f";
}

namespace {

// Digits after the point in the shortest text of `value`; -1 for a text in
// exponent form.
int decimals_of(float value) {
    const std::string text = host_float_text(value);
    if (text.find_first_of("eE") != std::string::npos) return -1;
    const size_t point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

}  // namespace

float snap(float value, float minimum, float step) {
    // Written as a negation so that a NaN step is caught along with zero and negative ones.
    if (!(step > 0.0f)) return value;
    const double n = std::round((static_cast<double>(value) - minimum) / step);
    const double exact = static_cast<double>(minimum) + n * static_cast<double>(step);
    // A step written 0.01 lands on the values written 0.1, 0.25...: the
    // float nearest that decimal, not 0.01f x 10 rounded (0.099999994).
    const int min_decimals = decimals_of(minimum), step_decimals = decimals_of(step);
    const int decimals = std::max(min_decimals, step_decimals);
    // With an exponent or more than nine places there is no short decimal to aim for, so the plain
    // rounded result has to do.
    if (min_decimals < 0 || step_decimals < 0 || decimals > 9) return static_cast<float>(exact);
    // Room enough for the largest float: 39 digits before the point, 9 after it, the sign and the
    // point.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, exact);
    return std::strtof(text, nullptr);
}

namespace {

struct StandIn {
    unsigned from, to;  // an inclusive range of code points
    const char* text;
};
// The characters presets' parameter texts use for decoration and meaning,
// in code point order.
constexpr StandIn kStandIns[] = {
    {0x00A0, 0x00A0, " "},   {0x00B7, 0x00B7, "*"},   {0x2010, 0x2015, "-"},   {0x2018, 0x201B, "'"},
    {0x201C, 0x201F, "\""}, {0x2022, 0x2023, "*"},   {0x2026, 0x2026, "..."}, {0x2039, 0x2039, "<"},
    {0x203A, 0x203A, ">"},   {0x2190, 0x2190, "<-"},  {0x2191, 0x2191, "^"},   {0x2192, 0x2192, "->"},
    {0x2193, 0x2193, "v"},   {0x2194, 0x2194, "<->"}, {0x2195, 0x2195, "^v"},  {0x21D0, 0x21D0, "<="},
    {0x21D2, 0x21D2, "=>"},  {0x21D4, 0x21D4, "<=>"}, {0x2212, 0x2212, "-"},   {0x2219, 0x2219, "*"},
    {0x2248, 0x2248, "~"},   {0x2260, 0x2260, "!="},  {0x2264, 0x2264, "<="},  {0x2265, 0x2265, ">="},
    {0x2500, 0x2501, "-"},   {0x2502, 0x2503, "|"},   {0x2550, 0x2550, "="},   {0x2551, 0x2551, "|"},
    {0x25A0, 0x25AB, "*"},   {0x25B2, 0x25B3, "^"},   {0x25B6, 0x25BB, ">"},   {0x25BC, 0x25BD, "v"},
    {0x25C0, 0x25C5, "<"},   {0x25C6, 0x25CF, "*"},   {0x25E6, 0x25E6, "*"},   {0x2605, 0x2606, "*"},
    {0x2713, 0x2714, "v"},   {0x2717, 0x2718, "x"},   {0x279C, 0x279C, "->"},  {0x27A1, 0x27A1, "->"},
    {0x27A4, 0x27A4, "->"},  {0x2B05, 0x2B05, "<-"},  {0x2B06, 0x2B06, "^"},   {0x2B07, 0x2B07, "v"},
};

// Returns null when the table has no entry; readable_text then keeps the character only if it is
// ASCII.
const char* stand_in(unsigned codepoint) {
    for (const StandIn& s : kStandIns)
        if (codepoint >= s.from && codepoint <= s.to) return s.text;
    return nullptr;
}

// The code point at `at` and its length in bytes; 0 bytes for a byte that
// starts no well-formed sequence.
size_t decode_utf8(const std::string& text, size_t at, unsigned* codepoint) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned first = byte(at);
    if (first < 0x80) {
        *codepoint = first;
        return 1;
    }
    size_t length = 0;
    // The smallest code point that needs this length. It rejects overlong forms: the bytes C0 AF
    // would give 0x2F, which is below 0x80.
    unsigned value = 0, least = 0;
    if ((first & 0xE0) == 0xC0) length = 2, value = first & 0x1F, least = 0x80;
    else if ((first & 0xF0) == 0xE0) length = 3, value = first & 0x0F, least = 0x800;
    else if ((first & 0xF8) == 0xF0) length = 4, value = first & 0x07, least = 0x10000;
    else return 0;
    if (at + length > text.size()) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits: E2 86 92 goes from 0x2 to 0x86 to 0x2192, the right
        // arrow.
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // Surrogates and values above 0x10FFFF are no characters, so they are refused like broken
    // bytes.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codepoint = value;
    return length;
}

std::string number_text(float value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
    return text;
}

}  // namespace

std::string readable_text(const std::string& text, bool (*has_glyph)(unsigned codepoint)) {
    std::string out;
    const auto append = [&](const char* piece, size_t length) {
        for (size_t i = 0; i < length; ++i) {
            // Looks at the output, not the input, so spaces on both sides of a dropped character
            // also merge into one, and leading spaces vanish.
            if (piece[i] == ' ' && (out.empty() || out.back() == ' ')) continue;
            out.push_back(piece[i]);
        }
    };
    for (size_t at = 0; at < text.size();) {
        unsigned codepoint = 0;
        const size_t length = decode_utf8(text, at, &codepoint);
        if (length == 0) {
            // Steps over one byte only, so well-formed text right after a broken byte is still
            // read.
            ++at;
            continue;
        }
        if (codepoint < 0x20 && codepoint != '\t') {
            at += length;
            continue;
        }
        if (codepoint == '\t') append(" ", 1);
        else if (has_glyph && has_glyph(codepoint)) append(text.data() + at, length);
        else if (const char* s = stand_in(codepoint)) append(s, std::strlen(s));
        else if (codepoint < 0x80) append(text.data() + at, length);
        at += length;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string param_tooltip(const std::string& label, const std::string& name, float minimum, float maximum, float step,
                          float initial) {
    std::string text = label.empty() ? name : label;
    text += "\n" + name + ": " + number_text(minimum) + " to " + number_text(maximum);
    // A step of zero or less is left out, giving for example "GLOW: 0 to 1, default 0.3" on the
    // second line.
    if (step > 0.0f) text += " in steps of " + number_text(step);
    text += ", default " + number_text(initial);
    return text;
}

// An exact fit still counts as beside: 100 + 8 + 92 fits a row of 200.
bool param_label_beside(float label_width, float slider_width, float row_width, float spacing) {
    return slider_width + spacing + label_width <= row_width;
}

// Skips leading white space, takes one sign and reads digits up to the first other character:
// "12px" gives 12 and "px" gives 0. Numbers too large for an int stop at its limits.
int parse_leading_int(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Held at INT_MAX + 1 so that long digit strings cannot overflow, while INT_MIN can still
        // be told from -INT_MAX.
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    // INT_MIN is returned directly, because its positive counterpart does not fit an int and could
    // not be negated.
    if (negative) return value > INT_MAX ? INT_MIN : -static_cast<int>(value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int filter_choice(const SlangPresetPass& pass) {
    const std::string v = lowered(pass.get("filter_linear"));
    if (v.empty()) return 0;
    // A filled value that is neither "true" nor "1" counts as Nearest, so "TRUE" gives 2 and "0"
    // gives 1.
    return true_text(v) ? 2 : 1;
}

void set_filter_choice(SlangPresetPass& pass, int choice) {
    pass.set("filter_linear", choice == 2 ? "true" : choice == 1 ? "false" : "");
}

int scale_type_choice(const SlangPresetPass& pass) { return choice_of(pass.get("scale_type"), kScaleValues, 4); }

void set_scale_type_choice(SlangPresetPass& pass, int choice) {
    // A choice outside the table is written as the preset default instead of reading past its end.
    pass.set("scale_type", choice >= 0 && choice < 4 ? kScaleValues[choice] : "");
}

int wrap_choice(const SlangPresetPass& pass) { return choice_of(pass.get("wrap_mode"), kWrapValues, 5); }

void set_wrap_choice(SlangPresetPass& pass, int choice) {
    pass.set("wrap_mode", choice >= 0 && choice < 5 ? kWrapValues[choice] : "");
}

// The one "scale" key holds either a pixel count or a factor, and the scale type decides which
// control may edit it. Any type other than "absolute" gets the factor.
SizeControl size_control(const SlangPresetPass& pass) {
    const std::string type = lowered(pass.get("scale_type"));
    if (type.empty()) return SizeControl::none;
    return type == "absolute" ? SizeControl::pixels : SizeControl::scale;
}

// size_control reads only the shared type, so this tells when an axis has a type of its own.
bool scaled_per_axis(const SlangPresetPass& pass) {
    return !pass.get("scale_type_x").empty() || !pass.get("scale_type_y").empty();
}

// Never less than 1: empty, non-numeric, zero and negative text all give 1, and "2.5" gives 2.
int pixel_size(const SlangPresetPass& pass) {
    const std::string v = pass.get("scale");
    const int n = v.empty() ? 0 : parse_leading_int(v);
    return n <= 0 ? 1 : n;
}

void set_pixel_size(SlangPresetPass& pass, int size) { pass.set("scale", std::to_string(size < 1 ? 1 : size)); }

// A missing value means factor 1, but text that is no number gives 0 from strtof.
float scale_factor(const SlangPresetPass& pass) {
    const std::string v = pass.get("scale");
    if (v.empty()) return 1.0f;
    return std::strtof(v.c_str(), nullptr);
}

void set_scale_factor(SlangPresetPass& pass, float factor) {
    // The negated test also turns NaN into 0.01, so neither that nor a factor of zero reaches the
    // preset.
    if (!(factor > 0.01f)) factor = 0.01f;
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(factor));
    pass.set("scale", text);
}

bool flag(const SlangPresetPass& pass, const char* key) { return true_text(pass.get(key)); }

// Off is written as empty text, not "false", and flag reads that as off.
void set_flag(SlangPresetPass& pass, const char* key, bool on) { pass.set(key, on ? "true" : ""); }

int frame_count_mod(const SlangPresetPass& pass) {
    const std::string v = pass.get("frame_count_mod");
    return v.empty() ? 0 : parse_leading_int(v);
}

void set_frame_count_mod(SlangPresetPass& pass, int value) {
    if (value < 0) value = 0;
    // Zero is stored as empty text, which frame_count_mod reads back as 0.
    pass.set("frame_count_mod", value == 0 ? std::string() : std::to_string(value));
}

// Makes a file name from what the player typed: drops control characters and those that file names
// may not hold on common systems, then a typed extension. "a/b: CRT.slangp" gives "ab CRT". Bytes
// above ASCII stay, so UTF-8 names survive. The result can be empty, and the caller has to expect
// that.
std::string save_name(const std::string& field) {
    std::string name;
    for (unsigned char c : field) {
        if (c <= 0x1F) continue;
        if (std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) continue;
        name.push_back(static_cast<char>(c));
    }
    // Trimmed before the extension test, so that a trailing space or dot does not hide ".slangp".
    name = std::string(host_trim(name, " ."));
    if (name.size() > 7) {
        std::string tail = lowered(name.substr(name.size() - 7));
        if (tail == ".slangp") name.resize(name.size() - 7);
    }
    return name;
}

// Returns its message once for a preset, after the speed has stayed below 90% of the expected rate
// for 3 seconds. With 60 expected, 50 fps from second 10 on is reported at second 13; a reading of
// 55 in between starts the wait again.
std::string slang_slow_watch_step(SlangSlowWatch* watch, const std::string& preset, const std::string& label,
                                  double now_seconds, double fps, double expected_fps) {
    if (!watch) return "";
    // Another preset starts a fresh watch, which also allows a new message.
    if (preset != watch->preset) *watch = SlangSlowWatch{preset, -1.0, false};
    if (preset.empty() || watch->told || expected_fps <= 0.0 || fps >= 0.9 * expected_fps) {
        watch->below_since = -1.0;
        return "";
    }
    // A negative below_since means "not slow now", so the clock passed in must not be negative.
    if (watch->below_since < 0.0) watch->below_since = now_seconds;
    if (now_seconds - watch->below_since < 3.0) return "";
    watch->told = true;
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.0f", fps);
    return label + " runs the game at " + figure + " fps here; F10 -> Shader presets to turn it off";
}

// Gives for example "Editing: Saved: My CRT, changed". Without a source, "(not saved)" appears
// only once there is a pass to lose.
std::string builder_editing_line(bool preset_on, const std::string& source_label, bool edited, size_t passes) {
    if (!preset_on) return "";
    if (!source_label.empty()) return "Editing: " + source_label + (edited ? ", changed" : "");
    return std::string("Editing: a preset of your own") + (passes > 0 ? " (not saved)" : "");
}

std::string builder_title(size_t passes) {
    char title[96];
    // In Dear ImGui the part from ### on identifies the window, so the pass count can change
    // without making it a new window.
    std::snprintf(title, sizeof(title), "Edit Preset (%zu pass%s)###slang_builder", passes, passes == 1 ? "" : "es");
    return title;
}

// Accepts only "saved:" and a single file name. Both kinds of slash are refused, as are "." and
// "..", so a preset from the shader folder or an absolute path does not qualify.
bool deletable_id(const std::string& id) {
    if (id.rfind("saved:", 0) != 0) return false;
    const std::string rest = id.substr(6);
    return !rest.empty() && rest != "." && rest != ".." && rest.find_first_of("/\\") == std::string::npos;
}

// Count 2 with a trash named "Trash" gives "Deleted 2 presets (in the Trash)."; with count 0 the
// trash is not mentioned, since nothing went there.
std::string delete_status(int count, bool has_trash, const std::string& trash_name, const std::string& failures) {
    std::string text = "Deleted " + std::to_string(count) + (count == 1 ? " preset" : " presets");
    if (count > 0 && has_trash) text += " (in the " + trash_name + ")";
    text += ".";
    if (!failures.empty()) text += " Could not delete " + failures + ".";
    return text;
}

}  // namespace slang_menu
