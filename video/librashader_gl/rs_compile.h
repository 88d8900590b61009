// Slang pass sources to the context's GLSL: glslang compiles each stage to
// SPIR-V with Vulkan semantics, SPIRV-Cross writes it back as GLSL ES 3.00
// or 3.10, or GLSL 3.30 for a desktop context. The uniform block and the
// push constants become plain uniform structs, named per stage, so the
// runtime sets their members by name:
//   lrs_ubo_vs / lrs_ubo_fs, lrs_pc_vs / lrs_pc_fs.
// Stage interfaces are renamed by location, so the stages meet by location
// as they do in Vulkan even where the GLSL version matches them by name.
#pragma once

#include <string>

#include "video/librashader_gl/rs_source.h"

namespace rs {

struct Target {
    bool es = true;
    int version = 300;
};

struct Translated {
    std::string vertex, fragment;
};

// False with the compiler's words in `error`, each message led by the file and line.
bool translate(const StageSources& sources, const Target& target, Translated* out, std::string* error);

// The uniform prefixes translate() writes.
inline constexpr const char* kBlockPrefixes[] = {"lrs_ubo_vs.", "lrs_ubo_fs.", "lrs_pc_vs.", "lrs_pc_fs."};

}  // namespace rs
