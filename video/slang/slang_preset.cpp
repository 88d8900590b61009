#include "video/slang/slang_preset.h"

#include <algorithm>

void set_value(SlangKeyValues& list, std::string_view key, std::string_view value)
{
    for (auto& entry : list) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    list.emplace_back(std::string(key), std::string(value));
}

void slang_preset_set_parameter(SlangPreset* preset, std::string_view name, std::string_view value)
{
    if (preset)
        set_value(preset->parameters, name, value);
}

void slang_preset_combine(SlangPreset* dst, const SlangPreset& src, bool prepend)
{
    if (!dst)
        return;
    dst->passes.insert(prepend ? dst->passes.begin() : dst->passes.end(), src.passes.begin(), src.passes.end());
    // What dst holds already keeps its path or value; a name repeated in src
    // comes once.
    for (const auto& texture : src.textures) {
        const bool present = std::any_of(dst->textures.begin(), dst->textures.end(),
                                         [&](const SlangPresetTexture& t) { return t.name == texture.name; });
        if (!present)
            dst->textures.push_back(texture);
    }
    for (const auto& parameter : src.parameters) {
        const bool present = std::any_of(dst->parameters.begin(), dst->parameters.end(),
                                         [&](const auto& p) { return p.first == parameter.first; });
        if (!present)
            dst->parameters.push_back(parameter);
    }
}

void SlangPresetPass::set(std::string_view key, std::string_view value)
{
    if (!value.empty()) {
        set_value(settings, key, value);
        return;
    }
    std::erase_if(settings, [&](const auto& entry) { return entry.first == key; });
}

std::string SlangPresetPass::get(std::string_view key) const
{
    for (const auto& entry : settings)
        if (entry.first == key)
            return entry.second;
    return {};
}

namespace {

const char* const keys[] = {
    "filter_linear", "wrap_mode",    "frame_count_mod", "srgb_framebuffer", "float_framebuffer",
    "mipmap_input",  "alias",        "scale_type",      "scale_type_x",     "scale_type_y",
    "scale",         "scale_x",      "scale_y",
};
static_assert(sizeof(keys) / sizeof(keys[0]) == 13);

struct Alias {
    const char* name;
    const char* key;
};
// Older presets spell these differently; RetroArch accepts all of them.
const Alias aliases[] = {
    {"repeat_mode", "wrap_mode"},
    {"texture_wrap_mode", "wrap_mode"},
    {"mipmap", "mipmap_input"},
};

struct Suffix {
    const char* suffix;
    const char* setting;
};
const Suffix suffixes[] = {
    {"_linear", "linear"},
    {"_wrap_mode", "wrap_mode"},
    {"_repeat_mode", "wrap_mode"},
    {"_mipmap", "mipmap"},
};

}  // namespace

const char* pass_key(std::string_view name)
{
    for (const auto& alias : aliases)
        if (name == alias.name)
            return alias.key;
    for (const char* key : keys)
        if (name == key)
            return key;
    return nullptr;
}

const char* texture_setting(std::string_view key, std::string_view name)
{
    for (const auto& row : suffixes) {
        std::string_view suffix = row.suffix;
        if (key.size() == name.size() + suffix.size() && key.starts_with(name) && key.ends_with(suffix))
            return row.setting;
    }
    return "";
}
