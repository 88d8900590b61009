// In-memory form of a RetroArch slang shader preset (".slangp"): the passes
// in chain order, the lookup textures they sample and the parameter values
// the preset sets. Every value stays the text the file held; what it means
// is settled by the shader runtime that loads the written file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// An ordered (key, value) list; the order is the order of the file.
using SlangKeyValues = std::vector<std::pair<std::string, std::string>>;

struct SlangPresetPass {
    std::string shader;       // absolute, normalised, "/" separators, UTF-8
    SlangKeyValues settings;  // canonical pass keys without the pass index

    // An empty value removes every entry of the key; callers pass canonical keys.
    void set(std::string_view key, std::string_view value);
    // The first entry's value, or "" when the key is absent.
    std::string get(std::string_view key) const;
};

struct SlangPresetTexture {
    std::string name;
    std::string path;
    SlangKeyValues settings;  // "mipmap", "linear", "wrap_mode"
};

struct SlangPreset {
    std::vector<SlangPresetPass> passes;
    std::vector<SlangPresetTexture> textures;
    SlangKeyValues parameters;  // names unique
};

// What one read accepts; a preset beyond them is refused with a message
// rather than grown without end from a hostile file.
inline constexpr std::size_t SLANG_PRESET_MAX_PASSES = 1024;
inline constexpr std::size_t SLANG_PRESET_MAX_TEXTURES = 1024;
inline constexpr std::size_t SLANG_PRESET_MAX_PARAMETERS = 4096;
inline constexpr std::size_t SLANG_PRESET_MAX_BYTES = 4u << 20;  // all files of one read
inline constexpr std::size_t SLANG_PRESET_MAX_FILES = 4096;       // files of one read

// Replace the first entry of `key` byte for byte, else append (key, value).
void set_value(SlangKeyValues& list, std::string_view key, std::string_view value);

// The first parameter of that name takes the value, else (name, value) is
// appended; an empty value is stored like any other. Null does nothing.
void slang_preset_set_parameter(SlangPreset* preset, std::string_view name, std::string_view value);
// Copies src's passes before dst's first (prepend) or after its last, then
// appends src's textures and parameters whose names dst does not hold yet.
// Null dst does nothing.
void slang_preset_combine(SlangPreset* dst, const SlangPreset& src, bool prepend);

// Canonical pass key for a per-pass key name without its index, or nullptr.
const char* pass_key(std::string_view name);

// The texture setting ("linear", "wrap_mode", "mipmap") that `key` gives for
// the texture `name`, or "" when the key is not the name plus a suffix.
const char* texture_setting(std::string_view key, std::string_view name);

// Read `path` (UTF-8) and every file it pulls in through #reference. On
// failure the preset is untouched and `error` (when not null) gets one message.
bool slang_preset_read(const std::string& path, SlangPreset* preset, std::string* error);

// Store the preset as one self-contained file, paths relative where safe.
bool slang_preset_write(const std::string& path, const SlangPreset& preset, std::string* error);
