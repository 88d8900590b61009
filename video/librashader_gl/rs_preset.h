// A preset as the runtime uses it: the tree's slang preset reader gives the
// keys (with #reference resolved), this reads each pass's source and turns
// the text values into settings.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "video/librashader_gl/rs_source.h"

namespace rs {

enum class Scale { Source, Viewport, Absolute };
enum class Wrap { Border, Edge, Repeat, Mirror };

struct PassSettings {
    StageSources sources;
    std::string alias;  // the preset's alias, else #pragma name
    bool linear = false;
    Wrap wrap = Wrap::Border;
    bool mipmap_input = false;
    bool float_target = false, srgb_target = false;
    unsigned frame_count_mod = 0;
    bool scale_given = false;  // any scale key: otherwise the last pass fills the viewport
    Scale type_x = Scale::Source, type_y = Scale::Source;
    float scale_x = 1.0f, scale_y = 1.0f;
};

struct LutSettings {
    std::string name, path;
    bool linear = false, mipmap = false;
    Wrap wrap = Wrap::Border;
};

struct PresetData {
    std::string path;
    std::vector<PassSettings> passes;
    std::vector<LutSettings> luts;
    std::vector<Parameter> parameters;   // declaration order, first declaration of a name wins
    std::map<std::string, float> values;  // the preset's own parameter values
};

// False with a readable message.
bool load_preset(const std::string& path, PresetData* out, std::string* error);

}  // namespace rs
