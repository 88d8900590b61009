// Writer of self-contained ".slangp" files: no #reference, passes numbered by
// position, paths relative to the file's folder where that cannot climb to
// the root. The text is written to a fresh file beside the target and
// renamed over it, so a failed write never leaves a saved preset half gone.
#include "video/slang/slang_preset.h"
#include "video/slang/slang_preset_text.h"
#include "host/host_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace fs = std::filesystem;
using slang_text::utf8;

namespace {

void fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
}

std::size_t depth(const fs::path& folder)
{
    std::size_t count = 0;
    for (const auto& part : folder.relative_path())
        if (!part.empty())
            ++count;
    return count;
}

std::string relative_to(const std::string& text, const fs::path& folder)
{
    // Normalised first, so that counting the leading ".." is the whole climb.
    fs::path path = fs::path(text).lexically_normal();
    fs::path relative = path.lexically_relative(folder);
    std::size_t ups = 0;
    for (const auto& part : relative) {
        if (part != "..")
            break;
        ++ups;
    }
    if (!relative.empty() && ups < depth(folder))
        return utf8(relative);
    return utf8(path);
}

void entry(std::string& text, std::string_view key, std::string_view value)
{
    text.append(key);
    text.append(" = \"");
    text.append(value);
    text.append("\"\n");
}

// A line feed inside a key or value would start a line of its own in the
// file: a stray shader or #reference line that the preset never held.
bool holds_line_break(const SlangPreset& preset)
{
    auto broken = [](std::string_view text) { return text.find('\n') != std::string_view::npos; };
    auto broken_list = [&](const SlangKeyValues& list) {
        for (const auto& [key, value] : list)
            if (broken(key) || broken(value))
                return true;
        return false;
    };
    for (const auto& pass : preset.passes)
        if (broken(pass.shader) || broken_list(pass.settings))
            return true;
    for (const auto& texture : preset.textures)
        if (broken(texture.name) || broken(texture.path) || broken_list(texture.settings))
            return true;
    return broken_list(preset.parameters);
}

std::string preset_text(const SlangPreset& preset, const fs::path& folder)
{
    std::string text;
    entry(text, "shaders", std::to_string(preset.passes.size()));
    for (std::size_t j = 0; j < preset.passes.size(); ++j) {
        const SlangPresetPass& pass = preset.passes[j];
        std::string index = std::to_string(j);
        text += '\n';
        entry(text, "shader" + index, relative_to(pass.shader, folder));
        for (const auto& [key, value] : pass.settings)
            entry(text, key + index, value);
    }
    if (!preset.textures.empty()) {
        text += '\n';
        std::string names;
        for (std::size_t i = 0; i < preset.textures.size(); ++i)
            names += (i ? ";" : "") + preset.textures[i].name;
        entry(text, "textures", names);
        for (const auto& texture : preset.textures) {
            entry(text, texture.name, relative_to(texture.path, folder));
            for (const auto& [setting, value] : texture.settings)
                entry(text, texture.name + "_" + setting, value);
        }
    }
    if (!preset.parameters.empty()) {
        text += '\n';
        std::string names;
        for (std::size_t i = 0; i < preset.parameters.size(); ++i)
            names += (i ? ";" : "") + preset.parameters[i].first;
        entry(text, "parameters", names);
        for (const auto& [name, value] : preset.parameters)
            entry(text, name, value);
    }
    return text;
}

}  // namespace

bool slang_preset_write(const std::string& path, const SlangPreset& preset, std::string* error)
{
    std::error_code ec;
    fs::path target = fs::absolute(fs::path(path), ec);
    if (ec)
        target = fs::path(path);
    if (!target.has_filename()) {
        fail(error, "could not write " + utf8(target));
        return false;
    }
    if (holds_line_break(preset)) {
        fail(error, "could not write " + utf8(target) + ": a name or value holds a line break");
        return false;
    }
    // Renaming over a link would replace the link; write where it points.
    if (fs::is_symlink(target, ec)) {
        fs::path resolved = fs::canonical(target, ec);
        if (!ec)
            target = resolved;
    }
    fs::path folder = fs::path(utf8(target.parent_path()));
    fs::create_directories(folder, ec);
    if (!host_write_file(target.c_str(), preset_text(preset, folder))) {
        fail(error, "could not write " + utf8(target));
        return false;
    }
    return true;
}
