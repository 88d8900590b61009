#include "video/slang/slang_menu_rules.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "host/host_text.h"

namespace slang_menu {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string lowered(std::string text) {
    for (char& c : text) c = lower(c);
    return text;
}

bool true_text(const std::string& value) { return value == "true" || value == "1"; }

int choice_of(const std::string& value, const char* const* values, int count) {
    const std::string v = lowered(value);
    for (int i = 1; i < count; ++i)
        if (v == values[i]) return i;
    return 0;
}

}  // namespace

const char* const kFilterNames[3] = {"Preset default", "Nearest", "Linear"};
const char* const kScaleNames[4] = {"Preset default", "Source (its input)", "Viewport (the screen)", "Absolute (pixels)"};
const char* const kScaleValues[4] = {"", "source", "viewport", "absolute"};
const char* const kWrapNames[5] = {"Preset default", "Clamp to border", "Clamp to edge", "Repeat", "Mirrored repeat"};
const char* const kWrapValues[5] = {"", "clamp_to_border", "clamp_to_edge", "repeat", "mirrored_repeat"};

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

bool filter_matches(const std::string& label, const std::vector<std::string>& words) {
    const std::string text = lowered(label);
    for (const std::string& word : words)
        if (text.find(lowered(word)) == std::string::npos) return false;
    return true;
}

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

const char* slider_format(float step) {
    if (step >= 1.0f) return "%.0f";
    if (step >= 0.1f) return "%.1f";
    if (step >= 0.01f) return "%.2f";
    return "%.3f";
}

float snap(float value, float minimum, float step) {
    if (!(step > 0.0f)) return value;
    return minimum + step * std::round((value - minimum) / step);
}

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
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) return value > INT_MAX ? INT_MIN : -static_cast<int>(value);
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int filter_choice(const SlangPresetPass& pass) {
    const std::string v = lowered(pass.get("filter_linear"));
    if (v.empty()) return 0;
    return true_text(v) ? 2 : 1;
}

void set_filter_choice(SlangPresetPass& pass, int choice) {
    pass.set("filter_linear", choice == 2 ? "true" : choice == 1 ? "false" : "");
}

int scale_type_choice(const SlangPresetPass& pass) { return choice_of(pass.get("scale_type"), kScaleValues, 4); }

void set_scale_type_choice(SlangPresetPass& pass, int choice) {
    pass.set("scale_type", choice >= 0 && choice < 4 ? kScaleValues[choice] : "");
}

int wrap_choice(const SlangPresetPass& pass) { return choice_of(pass.get("wrap_mode"), kWrapValues, 5); }

void set_wrap_choice(SlangPresetPass& pass, int choice) {
    pass.set("wrap_mode", choice >= 0 && choice < 5 ? kWrapValues[choice] : "");
}

SizeControl size_control(const SlangPresetPass& pass) {
    const std::string type = lowered(pass.get("scale_type"));
    if (type.empty()) return SizeControl::none;
    return type == "absolute" ? SizeControl::pixels : SizeControl::scale;
}

bool scaled_per_axis(const SlangPresetPass& pass) {
    return !pass.get("scale_type_x").empty() || !pass.get("scale_type_y").empty();
}

int pixel_size(const SlangPresetPass& pass) {
    const std::string v = pass.get("scale");
    const int n = v.empty() ? 0 : parse_leading_int(v);
    return n <= 0 ? 1 : n;
}

void set_pixel_size(SlangPresetPass& pass, int size) { pass.set("scale", std::to_string(size < 1 ? 1 : size)); }

float scale_factor(const SlangPresetPass& pass) {
    const std::string v = pass.get("scale");
    if (v.empty()) return 1.0f;
    return std::strtof(v.c_str(), nullptr);
}

void set_scale_factor(SlangPresetPass& pass, float factor) {
    if (!(factor > 0.01f)) factor = 0.01f;
    char text[32];
    std::snprintf(text, sizeof(text), "%g", static_cast<double>(factor));
    pass.set("scale", text);
}

bool flag(const SlangPresetPass& pass, const char* key) { return true_text(pass.get(key)); }

void set_flag(SlangPresetPass& pass, const char* key, bool on) { pass.set(key, on ? "true" : ""); }

int frame_count_mod(const SlangPresetPass& pass) {
    const std::string v = pass.get("frame_count_mod");
    return v.empty() ? 0 : parse_leading_int(v);
}

void set_frame_count_mod(SlangPresetPass& pass, int value) {
    if (value < 0) value = 0;
    pass.set("frame_count_mod", value == 0 ? std::string() : std::to_string(value));
}

std::string save_name(const std::string& field) {
    std::string name;
    for (unsigned char c : field) {
        if (c <= 0x1F) continue;
        if (std::string_view("<>:\"/\\|?*").find(static_cast<char>(c)) != std::string_view::npos) continue;
        name.push_back(static_cast<char>(c));
    }
    name = std::string(host_trim(name, " ."));
    if (name.size() > 7) {
        std::string tail = lowered(name.substr(name.size() - 7));
        if (tail == ".slangp") name.resize(name.size() - 7);
    }
    return name;
}

std::string builder_title(size_t passes) {
    char title[96];
    std::snprintf(title, sizeof(title), "Edit Preset (%zu pass%s)###slang_builder", passes, passes == 1 ? "" : "es");
    return title;
}

bool deletable_id(const std::string& id) {
    if (id.rfind("saved:", 0) != 0) return false;
    const std::string rest = id.substr(6);
    return !rest.empty() && rest != "." && rest != ".." && rest.find_first_of("/\\") == std::string::npos;
}

std::string delete_status(int count, bool has_trash, const std::string& trash_name, const std::string& failures) {
    std::string text = "Deleted " + std::to_string(count) + (count == 1 ? " preset" : " presets");
    if (count > 0 && has_trash) text += " (in the " + trash_name + ")";
    text += ".";
    if (!failures.empty()) text += " Could not delete " + failures + ".";
    return text;
}

}  // namespace slang_menu
