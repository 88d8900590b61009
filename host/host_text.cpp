#include "host/host_text.h"

#include <cstring>

char* trim_ascii(char* text) {
    if (!text) return nullptr;
    const std::string_view t = host_trim(text);
    // An all-blank text reads as the empty string at its end, left unchanged.
    if (t.empty()) return text + std::strlen(text);
    char* start = text + (t.data() - text);
    start[t.size()] = 0;
    return start;
}

namespace {

// Characters, not bytes: a UTF-8 continuation byte does not count.
size_t code_points(std::string_view text) {
    size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The byte length of the first `count` characters of `text`.
size_t prefix_bytes(std::string_view text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (seen == count) return i;
            ++seen;
        }
    }
    return text.size();
}

}  // namespace

std::string host_wrap_text(std::string_view text, size_t columns) {
    if (columns == 0) columns = 1;
    std::string out;
    size_t start = 0;
    for (;;) {
        const size_t newline = text.find('\n', start);
        std::string_view paragraph =
            text.substr(start, newline == std::string_view::npos ? std::string_view::npos : newline - start);
        std::string line;
        size_t line_points = 0;
        auto end_line = [&] {
            out += line;
            out += '\n';
            line.clear();
            line_points = 0;
        };
        size_t at = 0;
        while (at < paragraph.size()) {
            const size_t space = paragraph.find(' ', at);
            std::string_view word = paragraph.substr(at, space == std::string_view::npos ? std::string_view::npos
                                                                                         : space - at);
            at = space == std::string_view::npos ? paragraph.size() : space + 1;
            if (word.empty()) continue;
            size_t points = code_points(word);
            if (line_points && line_points + 1 + points > columns) end_line();
            while (points > columns) {
                // A word wider than a line: as much as fits, then the rest.
                const size_t room = columns - line_points - (line_points ? 1 : 0);
                const size_t cut = prefix_bytes(word, room);
                if (line_points) line += ' ';
                line += word.substr(0, cut);
                end_line();
                word = word.substr(cut);
                points = code_points(word);
            }
            if (word.empty()) continue;
            if (line_points) {
                line += ' ';
                ++line_points;
            }
            line += word;
            line_points += points;
        }
        out += line;
        if (newline == std::string_view::npos) break;
        out += '\n';
        start = newline + 1;
    }
    return out;
}
