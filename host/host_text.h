// The text rules every layer's line readers share: one trim and one
// key=value line splitter, so that the same line reads alike wherever a file
// is read (bindings, hotkeys, keybinds, shader presets, diagnostics).
//
// The trim and the splitter are inline: the shader runtime built as a shared
// library of its own uses them without linking the host archive.
#pragma once

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The shortest text that reads back (strtof) as exactly `value`: 0.1f is
// "0.1", where "%.9g" would write "0.100000001".
inline std::string host_float_text(float value) {
    char text[48];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

// `value` rounded to `decimals` places, written without the zeros that add
// nothing: 1.00 is "1", 0.40 "0.4", -2.0 "-2", and -0.001 at two places "0".
inline std::string host_decimal_text(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : decimals, value);
    std::string out(text);
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    if (out == "-0") out = "0";
    return out;
}

// The decimals host_decimal_text keeps of `value` at `decimals` places.
inline int host_decimals_shown(double value, int decimals) {
    const std::string text = host_decimal_text(value, decimals);
    const size_t point = text.find('.');
    return point == std::string::npos ? 0 : static_cast<int>(text.size() - point - 1);
}

// White space as isspace() has it in the C locale.
inline constexpr std::string_view kHostSpace = " \t\n\v\f\r";

// `text` without the leading and trailing characters found in `characters`.
constexpr std::string_view host_trim(std::string_view text, std::string_view characters = kHostSpace) {
    const size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(characters);
    return text.substr(first, last - first + 1);
}

// The same rule in place for a C string: ends it after its last non-space
// and returns its first non-space (null for null).
char* trim_ascii(char* text);

struct HostKeyValue {
    std::string_view key;
    std::string_view value;
};

// One line of a key=value text, white space (kHostSpace) trimmed around the
// line, the key and the value. The key is the text before the first '=' and
// may be empty; the value is everything after it, '=' and '#' included (no
// quotes or trailing comments are taken off). A blank line, a comment (first
// character '#' or ';'), a section header (first character '[') and a line
// with no '=' hold no entry.
constexpr std::optional<HostKeyValue> host_split_key_value(std::string_view line) {
    const std::string_view t = host_trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';' || t[0] == '[') return std::nullopt;
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return HostKeyValue{host_trim(t.substr(0, eq)), host_trim(t.substr(eq + 1))};
}

// `text` broken into lines of at most `columns` characters (UTF-8 code
// points) for a box that does not wrap by itself: at spaces where it can,
// and inside a word longer than a line (a long path) where it must, never
// inside a character. Line breaks already there are kept.
std::string host_wrap_text(std::string_view text, size_t columns);
