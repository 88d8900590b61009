// One slang pass source read from disk: includes pulled in, the shared
// part and the two stages split, and the pragmas the runtime reads taken
// out. Each output line remembers the file and line it came from, so the
// compiler's messages can name them.
#pragma once

#include <string>
#include <vector>

namespace rs {

struct SourceLine {
    int file;  // index into StageSources::files
    int line;  // 1-based
};

struct Stage {
    std::string text;
    std::vector<SourceLine> lines;  // one per line of text
};

struct Parameter {
    std::string name, description;
    float initial = 0, minimum = 0, maximum = 0, step = 0;
};

struct StageSources {
    std::vector<std::string> files;  // the pass file first, then includes
    Stage vertex, fragment;
    std::string name;    // #pragma name, or ""
    std::string format;  // #pragma format, or ""
    std::vector<Parameter> parameters;
};

// Reads `path`; false with a message in `error` (file and line where known).
bool read_stages(const std::string& path, StageSources* out, std::string* error);

// The "file:line" of an output line (1-based) of a stage, or "" when out of range.
std::string where(const StageSources& sources, const Stage& stage, int line);

}  // namespace rs
