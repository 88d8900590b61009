#include "video/librashader_gl/rs_preset.h"

#include <cstdlib>

#include "video/slang/slang_preset.h"

namespace rs {
namespace {

bool truthy(const std::string& value) { return value == "true" || value == "1"; }

Wrap wrap_of(const std::string& value) {
    if (value == "clamp_to_edge") return Wrap::Edge;
    if (value == "repeat") return Wrap::Repeat;
    if (value == "mirrored_repeat") return Wrap::Mirror;
    return Wrap::Border;
}

bool scale_of(const std::string& value, Scale* out) {
    if (value == "source") *out = Scale::Source;
    else if (value == "viewport") *out = Scale::Viewport;
    else if (value == "absolute") *out = Scale::Absolute;
    else return false;
    return true;
}

// Formats a pass may ask for that need a float target.
bool float_format(const std::string& format) {
    return format.find("SFLOAT") != std::string::npos;
}

}  // namespace

bool load_preset(const std::string& path, PresetData* out, std::string* error) {
    SlangPreset preset;
    if (!slang_preset_read(path, &preset, error)) return false;
    if (preset.passes.empty()) {
        *error = path + ": the preset has no passes";
        return false;
    }
    PresetData data;
    data.path = path;
    for (size_t i = 0; i < preset.passes.size(); ++i) {
        const SlangPresetPass& pass = preset.passes[i];
        PassSettings s;
        if (!read_stages(pass.shader, &s.sources, error)) return false;
        s.alias = pass.get("alias");
        if (s.alias.empty()) s.alias = s.sources.name;
        s.linear = truthy(pass.get("filter_linear"));
        s.wrap = wrap_of(pass.get("wrap_mode"));
        s.mipmap_input = truthy(pass.get("mipmap_input"));
        s.float_target = truthy(pass.get("float_framebuffer")) || float_format(s.sources.format);
        s.srgb_target = truthy(pass.get("srgb_framebuffer")) || s.sources.format.find("SRGB") != std::string::npos;
        s.frame_count_mod = static_cast<unsigned>(std::strtoul(pass.get("frame_count_mod").c_str(), nullptr, 10));
        const std::string both = pass.get("scale_type"), tx = pass.get("scale_type_x"), ty = pass.get("scale_type_y");
        const std::string where = path + ": pass " + std::to_string(i) + ": ";
        for (const std::string* value : {&both, &tx, &ty}) {
            Scale ignored;
            if (!value->empty() && !scale_of(*value, &ignored)) {
                *error = where + "unknown scale type \"" + *value + "\"";
                return false;
            }
        }
        s.scale_given = !both.empty() || !tx.empty() || !ty.empty();
        if (!both.empty()) scale_of(both, &s.type_x), scale_of(both, &s.type_y);
        if (!tx.empty()) scale_of(tx, &s.type_x);
        if (!ty.empty()) scale_of(ty, &s.type_y);
        const std::string scale = pass.get("scale"), sx = pass.get("scale_x"), sy = pass.get("scale_y");
        if (!scale.empty()) s.scale_x = s.scale_y = std::strtof(scale.c_str(), nullptr);
        if (!sx.empty()) s.scale_x = std::strtof(sx.c_str(), nullptr);
        if (!sy.empty()) s.scale_y = std::strtof(sy.c_str(), nullptr);
        if (!(s.scale_x > 0.0f) || !(s.scale_y > 0.0f) || s.scale_x > 16384.0f || s.scale_y > 16384.0f) {
            *error = where + "scale out of range";
            return false;
        }
        for (const Parameter& p : s.sources.parameters) {
            bool known = false;
            for (const Parameter& q : data.parameters) known = known || q.name == p.name;
            if (!known) data.parameters.push_back(p);
        }
        data.passes.push_back(std::move(s));
    }
    for (const SlangPresetTexture& texture : preset.textures) {
        LutSettings lut;
        lut.name = texture.name;
        lut.path = texture.path;
        for (const auto& [key, value] : texture.settings) {
            if (key == "linear") lut.linear = truthy(value);
            else if (key == "mipmap") lut.mipmap = truthy(value);
            else if (key == "wrap_mode") lut.wrap = wrap_of(value);
        }
        data.luts.push_back(std::move(lut));
    }
    for (const auto& [name, value] : preset.parameters) data.values[name] = std::strtof(value.c_str(), nullptr);
    *out = std::move(data);
    return true;
}

}  // namespace rs
