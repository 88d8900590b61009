#include "video/librashader_gl/rs_source.h"

#include "host/host_files.h"
#include "host/host_text.h"

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

namespace rs {
namespace {

constexpr int kMaxIncludeDepth = 32;
constexpr size_t kMaxSourceBytes = 8u << 20;

struct Expanded {
    std::string text;
    SourceLine origin;
};

// A source line's blanks: spaces, tabs and the CR of a CRLF line end.
std::string trim(std::string_view text) { return std::string(host_trim(text, " \t\r")); }

// "#  include" and "#include" alike: the directive word after '#', and what follows.
bool directive(const std::string& line, std::string* word, std::string* rest) {
    const std::string t = trim(line);
    if (t.empty() || t[0] != '#') return false;
    size_t i = 1;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
    size_t j = i;
    while (j < t.size() && t[j] != ' ' && t[j] != '\t' && t[j] != '"') ++j;
    *word = t.substr(i, j - i);
    *rest = trim(t.substr(j));
    return true;
}

// Through the host's reader: a regular file only, opened without blocking
// and read no further than the cap, so a pass or include linked to a device
// or a FIFO is refused instead of filling memory or stopping the compile.
bool read_file(const fs::path& path, std::string* text, std::string* why) {
    return host_read_file(path.c_str(), kMaxSourceBytes, *text, why);
}

bool expand(const fs::path& path, int depth, StageSources* out, std::vector<Expanded>* lines, size_t* bytes,
            std::string* error, const std::string& from) {
    std::string text, why;
    if (!read_file(path, &text, &why)) {
        *error = (from.empty() ? std::string() : from + ": ") + "cannot read " + path.generic_string() + " (" + why + ")";
        return false;
    }
    *bytes += text.size();
    if (*bytes > kMaxSourceBytes) {
        *error = path.generic_string() + ": the sources are too large";
        return false;
    }
    const int file = static_cast<int>(out->files.size());
    out->files.push_back(path.lexically_normal().generic_string());
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string word, rest;
        if (directive(line, &word, &rest) && word == "include") {
            const size_t open = rest.find('"'), close = rest.find('"', open + 1);
            const std::string here = out->files[file] + ":" + std::to_string(number);
            if (open != 0 || close == std::string::npos) {
                *error = here + ": #include needs a quoted file name";
                return false;
            }
            if (depth >= kMaxIncludeDepth) {
                *error = here + ": includes nest deeper than " + std::to_string(kMaxIncludeDepth);
                return false;
            }
            const fs::path target = path.parent_path() / fs::path(rest.substr(1, close - 1));
            if (!expand(target, depth + 1, out, lines, bytes, error, here)) return false;
            continue;
        }
        lines->push_back({line, {file, number}});
    }
    return true;
}

bool parse_parameter(const std::string& rest, Parameter* p) {
    std::istringstream words(rest);
    if (!(words >> p->name)) return false;
    std::string tail;
    std::getline(words, tail);
    const size_t open = tail.find('"');
    const size_t close = open == std::string::npos ? open : tail.find('"', open + 1);
    if (close == std::string::npos) return false;
    p->description = tail.substr(open + 1, close - open - 1);
    std::istringstream numbers(tail.substr(close + 1));
    if (!(numbers >> p->initial >> p->minimum >> p->maximum)) return false;
    if (!(numbers >> p->step)) p->step = 0.0f;
    return true;
}

void add(Stage* stage, const Expanded& line) {
    stage->text += line.text;
    stage->text += '\n';
    stage->lines.push_back(line.origin);
}

}  // namespace

bool read_stages(const std::string& path, StageSources* out, std::string* error) {
    *out = StageSources{};
    std::vector<Expanded> lines;
    size_t bytes = 0;
    if (!expand(fs::path(path), 0, out, &lines, &bytes, error, {})) return false;

    enum { kShared, kVertex, kFragment } section = kShared;
    bool saw_vertex = false, saw_fragment = false;
    for (const Expanded& line : lines) {
        std::string word, rest;
        if (directive(line.text, &word, &rest) && word == "pragma") {
            std::istringstream words(rest);
            std::string what, value;
            words >> what;
            std::getline(words, value);
            value = trim(value);
            const std::string here = out->files[line.origin.file] + ":" + std::to_string(line.origin.line);
            if (what == "stage") {
                if (value == "vertex") {
                    section = kVertex;
                    saw_vertex = true;
                } else if (value == "fragment") {
                    section = kFragment;
                    saw_fragment = true;
                } else {
                    *error = here + ": unknown stage \"" + value + "\"";
                    return false;
                }
                continue;
            }
            if (what == "name") {
                out->name = value;
                continue;
            }
            if (what == "format") {
                out->format = value;
                continue;
            }
            if (what == "parameter") {
                // A line that does not parse declares nothing, as in
                // RetroArch; the uniform it names then reads 0.
                Parameter p;
                if (!parse_parameter(value, &p)) continue;
                bool known = false;
                for (const Parameter& q : out->parameters) known = known || q.name == p.name;
                if (!known) out->parameters.push_back(p);
                continue;
            }
        }
        if (section != kFragment) add(&out->vertex, line);
        if (section != kVertex) add(&out->fragment, line);
    }
    if (!saw_vertex || !saw_fragment) {
        *error = out->files[0] + ": needs both #pragma stage vertex and #pragma stage fragment";
        return false;
    }
    return true;
}

std::string where(const StageSources& sources, const Stage& stage, int line) {
    if (line < 1 || line > static_cast<int>(stage.lines.size())) return {};
    const SourceLine& origin = stage.lines[static_cast<size_t>(line - 1)];
    return sources.files[static_cast<size_t>(origin.file)] + ":" + std::to_string(origin.line);
}

}  // namespace rs
