// Reader of ".slangp" files. First every file of the read is collected into
// one token list (referenced files before the files that reference them),
// then the tokens are interpreted in a fixed order of steps, so that the base
// preset decides the passes and the referencing files override parameter
// values and texture paths.
#include "host/host_text.h"
#include "video/slang/slang_preset.h"
#include "video/slang/slang_preset_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;
using slang_text::utf8;
using slang_text::value_trim;
using slang_text::white_space;

namespace {

struct File {
    fs::path path;
    fs::path dir;
    SlangKeyValues tokens;  // line order, "#reference" lines included
};

struct Token {
    std::string key;
    std::string value;
    std::size_t file;  // index into the read's files: its folder resolves the value
};

struct Budget {
    std::size_t bytes = 0;
    std::size_t files = 0;
};

void fail(std::string* error, std::string message)
{
    if (error)
        *error = std::move(message);
}

std::string unquote(std::string_view text)
{
    text = host_trim(text, white_space);
    if (!text.starts_with('"'))
        return std::string(text);
    if (text.size() >= 2 && text.ends_with('"'))
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text.substr(1));
}

// scale_x3 -> (scale_x, 3). An index too long for 64 bits saturates: no pass
// can have it, so its lines stay unused, as they would be beyond the count.
bool split_indexed(std::string_view key, std::string_view& name, std::uint64_t& index)
{
    std::size_t start = key.size();
    while (start > 0 && key[start - 1] >= '0' && key[start - 1] <= '9')
        --start;
    if (start == key.size() || start == 0)
        return false;
    name = key.substr(0, start);
    index = 0;
    for (std::size_t i = start; i < key.size(); ++i) {
        std::uint64_t digit = static_cast<std::uint64_t>(key[i] - '0');
        if (index > (UINT64_MAX - digit) / 10) {
            index = UINT64_MAX;
            break;
        }
        index = index * 10 + digit;
    }
    return true;
}

bool to_number(std::string_view text, double& number)
{
    std::string trimmed(host_trim(text, value_trim));
    if (trimmed.empty())
        return false;
    char* end = nullptr;
    number = std::strtod(trimmed.c_str(), &end);
    return end == trimmed.c_str() + trimmed.size();
}

bool is_number(std::string_view text)
{
    double ignored;
    return to_number(text, ignored);
}

bool has_extension(std::string_view value)
{
    return !fs::path(value).extension().empty();
}

bool has_key(const SlangKeyValues& list, std::string_view key)
{
    for (const auto& entry : list)
        if (entry.first == key)
            return true;
    return false;
}

// Opens only regular files, without blocking: a reference may name a FIFO or
// a device, which must neither hang the read nor feed it without end.
bool read_whole(const fs::path& path, std::string& text, Budget& budget, std::string* error)
{
    if (budget.files >= SLANG_PRESET_MAX_FILES) {
        fail(error, "could not read " + utf8(path) + ": a preset may pull in at most " +
                        std::to_string(SLANG_PRESET_MAX_FILES) + " files");
        return false;
    }
    ++budget.files;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        fail(error, "could not read " + utf8(path));
        return false;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        fail(error, "could not read " + utf8(path));
        return false;
    }
    std::size_t room = SLANG_PRESET_MAX_BYTES - budget.bytes;
    auto too_big = [&] {
        ::close(fd);
        fail(error, "could not read " + utf8(path) + ": a preset and its references may hold at most " +
                        std::to_string(SLANG_PRESET_MAX_BYTES >> 20) + " MiB");
        return false;
    };
    if (static_cast<std::uintmax_t>(info.st_size) > room)
        return too_big();
    text.clear();
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ::close(fd);
            fail(error, "could not read " + utf8(path));
            return false;
        }
        if (got == 0)
            break;
        if (static_cast<std::size_t>(got) > room - text.size())
            return too_big();
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    budget.bytes += text.size();
    return true;
}

void parse_lines(std::string_view text, File& file)
{
    bool block_comment = false;
    bool skipping = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        start = end == std::string_view::npos ? text.size() : end + 1;

        if (block_comment) {
            std::size_t close = line.find("*/");
            if (close == std::string_view::npos)
                continue;
            line = line.substr(close + 2);
        }
        line = host_trim(line, white_space);
        block_comment = false;
        while (line.starts_with("/*")) {
            std::size_t close = line.find("*/", 2);
            if (close == std::string_view::npos) {
                line = {};
                block_comment = true;
                break;
            }
            line = host_trim(line.substr(close + 2), white_space);
        }
        if (line.empty())
            continue;
        std::size_t equals = line.find('=');
        // After a stray line RetroArch's parser resynchronises only at the next
        // line that holds "=", which it drops as well.
        if (skipping) {
            skipping = equals == std::string_view::npos;
            continue;
        }
        if (line.starts_with("#reference")) {
            file.tokens.emplace_back("#reference", unquote(line.substr(10)));
            continue;
        }
        if (line.starts_with('#') || line.starts_with("//"))
            continue;
        if (equals == std::string_view::npos) {
            skipping = true;
            continue;
        }
        std::string_view key = host_trim(line.substr(0, equals), white_space);
        if (key.empty())
            continue;
        std::string_view raw = host_trim(line.substr(equals + 1), white_space);
        std::string value;
        std::size_t second = raw.starts_with('"') ? raw.find('"', 1) : std::string_view::npos;
        if (second != std::string_view::npos) {
            value = std::string(raw.substr(1, second - 1));
        } else {
            raw = raw.substr(0, raw.find("//"));
            raw = raw.substr(0, raw.find('#'));
            value = unquote(raw);
        }
        file.tokens.emplace_back(std::string(key), std::move(value));
    }
}

bool read_preset_file(const fs::path& path, File& file, Budget& budget, std::string* error)
{
    std::string text;
    if (!read_whole(path, text, budget, error))
        return false;
    file.path = path;
    file.dir = path.parent_path();
    file.tokens.clear();
    parse_lines(text, file);
    return true;
}

// A value read as a path, joined to the folder of the file that held it.
bool join(const File& file, const std::string& value, fs::path& joined, std::string* error)
{
    if (!slang_text::valid_utf8(value)) {
        fail(error, "could not read " + utf8(file.path) + ": it holds a path that is not valid UTF-8");
        return false;
    }
    joined = file.dir / fs::path(value);
    return true;
}

bool list_references(const File& file, std::vector<fs::path>& references, std::string* error)
{
    references.clear();
    for (const auto& [key, value] : file.tokens) {
        if (key != "#reference" || value.empty())
            continue;
        fs::path joined;
        if (!join(file, value, joined, error))
            return false;
        references.push_back(std::move(joined));
    }
    return true;
}

// `files` gets the files in token order: the referenced ones in the reverse
// of reading order, then the opened file.
bool collect(const fs::path& root, std::vector<File>& files, std::string* error)
{
    Budget budget;
    File opened;
    if (!read_preset_file(root, opened, budget, error))
        return false;
    std::vector<std::vector<fs::path>> pending(1);
    if (!list_references(opened, pending.back(), error))
        return false;

    std::vector<File> read;
    int count = 17;
    for (;;) {
        std::vector<fs::path> list = std::move(pending.back());
        pending.pop_back();
        for (const auto& path : list) {
            File file;
            if (!read_preset_file(path, file, budget, error))
                return false;
            std::vector<fs::path> references;
            if (!list_references(file, references, error))
                return false;
            if (!references.empty())
                pending.push_back(std::move(references));
            read.push_back(std::move(file));
        }
        if (pending.empty())
            break;
        if (--count == 0) {
            fail(error, "more than 16 levels of #reference in " + utf8(root));
            return false;
        }
    }
    files.clear();
    files.reserve(read.size() + 1);
    for (auto it = read.rbegin(); it != read.rend(); ++it)
        files.push_back(std::move(*it));
    files.push_back(std::move(opened));
    return true;
}

// A (key, value) list with the replace-or-append rule in constant time, for
// parameter lists that one file may make long.
struct OrderedValues {
    SlangKeyValues list;
    std::unordered_map<std::string, std::size_t> where;

    void set(const std::string& key, std::string value)
    {
        auto it = where.find(key);
        if (it != where.end()) {
            list[it->second].second = std::move(value);
            return;
        }
        where.emplace(key, list.size());
        list.emplace_back(key, std::move(value));
    }
};

// Texture settings by (texture name, setting). A key ends with at most one
// of the suffixes, so each token belongs to one queue, and each queue is taken
// from the front: the first unflagged token wins, as a walk in token order.
struct SettingQueues {
    struct Queue {
        std::vector<std::size_t> positions;
        std::size_t next = 0;
    };
    std::map<std::pair<std::string_view, std::string_view>, Queue> queues;

    SettingQueues(const std::vector<Token>& tokens, const std::vector<std::size_t>& positions)
    {
        static const std::string_view suffixes[] = {"_linear", "_wrap_mode", "_repeat_mode", "_mipmap"};
        for (std::size_t position : positions) {
            std::string_view key = tokens[position].key;
            for (std::string_view suffix : suffixes) {
                if (key.size() <= suffix.size() || !key.ends_with(suffix))
                    continue;
                std::string_view name = key.substr(0, key.size() - suffix.size());
                queues[{name, texture_setting(key, name)}].positions.push_back(position);
                break;
            }
        }
    }

    void take(SlangPresetTexture& texture, const std::vector<Token>& tokens, std::vector<char>& flags)
    {
        for (std::string_view setting : {"mipmap", "linear", "wrap_mode"}) {
            auto it = queues.find({texture.name, setting});
            if (it == queues.end())
                continue;
            Queue& queue = it->second;
            while (queue.next < queue.positions.size() && flags[queue.positions[queue.next]])
                ++queue.next;
            if (queue.next == queue.positions.size())
                continue;
            std::size_t position = queue.positions[queue.next++];
            flags[position] = 1;
            texture.settings.emplace_back(std::string(setting),
                                          std::string(host_trim(tokens[position].value, value_trim)));
        }
    }
};

void add_names(std::string_view value, std::vector<std::string>& names, std::unordered_set<std::string>& known)
{
    std::size_t start = 0;
    for (;;) {
        std::size_t end = value.find(';', start);
        std::string piece(host_trim(value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                               white_space));
        if (!piece.empty() && known.insert(piece).second)
            names.push_back(std::move(piece));
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
}

bool is_scale_name(std::string_view name)
{
    return name == "scale" || name == "scale_x" || name == "scale_y";
}

bool ends_with_texture_suffix(std::string_view key)
{
    return key.ends_with("_mipmap") || key.ends_with("_linear") || key.ends_with("_wrap_mode") ||
           key.ends_with("_repeat_mode");
}

bool interpret(const fs::path& root, std::vector<File>& files, SlangPreset& result, std::string* error)
{
    std::vector<Token> tokens;
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (auto& [key, value] : files[f].tokens)
            if (key != "#reference")
                tokens.push_back({std::move(key), std::move(value), f});
        files[f].tokens.clear();
    }
    const std::size_t n = tokens.size();
    std::vector<char> consumed(n, 0);

    std::vector<std::string> texture_names, parameter_names;
    std::unordered_set<std::string> texture_known, parameter_known;
    for (std::size_t i = 0; i < n; ++i) {
        if (tokens[i].key == "textures") {
            add_names(tokens[i].value, texture_names, texture_known);
            consumed[i] = 1;
        } else if (tokens[i].key == "parameters") {
            add_names(tokens[i].value, parameter_names, parameter_known);
            consumed[i] = 1;
        }
    }

    std::vector<std::pair<std::uint64_t, std::string>> shader_entries;
    for (std::size_t i = 0; i < n; ++i) {
        std::string_view name;
        std::uint64_t index;
        if (consumed[i] || !split_indexed(tokens[i].key, name, index) || name != "shader")
            continue;
        fs::path path;
        if (!join(files[tokens[i].file], tokens[i].value, path, error))
            return false;
        shader_entries.emplace_back(index, utf8(path));
        consumed[i] = 1;
    }

    std::vector<SlangPresetTexture> named;
    for (std::size_t i = 0; i < n; ++i) {
        if (consumed[i] || !texture_known.count(tokens[i].key))
            continue;
        fs::path path;
        if (!join(files[tokens[i].file], tokens[i].value, path, error))
            return false;
        named.push_back({tokens[i].key, utf8(path), {}});
        consumed[i] = 1;
    }

    {
        std::vector<std::size_t> all(n);
        for (std::size_t i = 0; i < n; ++i)
            all[i] = i;
        SettingQueues queues(tokens, all);
        for (auto& texture : named)
            queues.take(texture, tokens, consumed);
    }

    OrderedValues parameters;
    std::vector<const std::string*> shaders_values;
    std::map<std::uint64_t, SlangKeyValues> pass_settings;
    std::vector<std::size_t> deferred;
    for (std::size_t i = 0; i < n; ++i) {
        if (consumed[i])
            continue;
        const Token& token = tokens[i];
        std::string_view name;
        std::uint64_t index;
        const char* key = nullptr;
        if (parameter_known.count(token.key)) {
            parameters.set(token.key, is_number(token.value) ? std::string(host_trim(token.value, value_trim)) : "0");
        } else if (token.key == "shaders") {
            shaders_values.push_back(&token.value);
        } else if (token.key == "feedback_pass") {
            // RetroArch's own feedback selection; the shader runtime has no use for it.
        } else if (split_indexed(token.key, name, index) && (key = pass_key(name)) && !is_scale_name(name)) {
            SlangKeyValues& settings = pass_settings[index];
            if (!has_key(settings, key))
                settings.emplace_back(key, std::string(host_trim(token.value, value_trim)));
        } else {
            deferred.push_back(i);
        }
    }

    std::vector<SlangPresetTexture> implicit;
    for (std::size_t i : deferred) {
        const Token& token = tokens[i];
        std::string_view name;
        std::uint64_t index;
        if (split_indexed(token.key, name, index) && is_scale_name(name)) {
            // Scale entries come last in every pass: they are only looked at here.
            SlangKeyValues& settings = pass_settings[index];
            if (!has_key(settings, name))
                settings.emplace_back(std::string(name), std::string(host_trim(token.value, value_trim)));
        } else if (is_number(token.value)) {
            parameters.set(token.key, std::string(host_trim(token.value, value_trim)));
        } else if (has_extension(token.value) && !ends_with_texture_suffix(token.key)) {
            fs::path path;
            if (!join(files[token.file], token.value, path, error))
                return false;
            implicit.push_back({token.key, utf8(path), {}});
        }
    }

    {
        std::vector<char> flags(n, 0);
        SettingQueues queues(tokens, deferred);
        for (auto& texture : implicit)
            queues.take(texture, tokens, flags);
    }

    std::vector<SlangPresetTexture> textures;
    std::unordered_map<std::string, std::size_t> texture_at;
    for (auto* entries : {&named, &implicit}) {
        for (auto& entry : *entries) {
            auto [it, added] = texture_at.emplace(entry.name, textures.size());
            if (added)
                textures.push_back(std::move(entry));
            else
                textures[it->second] = std::move(entry);
        }
    }

    std::vector<SlangPresetPass> passes;
    if (!shaders_values.empty()) {
        const std::string& first = *shaders_values.front();
        double count;
        if (!to_number(first, count) || !(count >= 0)) {
            fail(error, utf8(root) + ": shaders = \"" + first + "\" is not a count");
            return false;
        }
        if (count >= static_cast<double>(SLANG_PRESET_MAX_PASSES) + 1) {
            fail(error, utf8(root) + ": shaders = \"" + first + "\" is more than " +
                            std::to_string(SLANG_PRESET_MAX_PASSES) + " passes");
            return false;
        }
        const auto limit = static_cast<std::uint64_t>(count);
        // Walk the sources that exist rather than every index below the count.
        std::map<std::uint64_t, const std::string*> sources;
        for (const auto& [index, path] : shader_entries)
            if (index < limit)
                sources.emplace(index, &path);
        for (const auto& [index, path] : sources) {
            auto settings = pass_settings.find(index);
            passes.push_back({*path, settings == pass_settings.end() ? SlangKeyValues{} : settings->second});
        }
    }

    if (textures.size() > SLANG_PRESET_MAX_TEXTURES) {
        fail(error, utf8(root) + ": more than " + std::to_string(SLANG_PRESET_MAX_TEXTURES) + " textures");
        return false;
    }
    if (parameters.list.size() > SLANG_PRESET_MAX_PARAMETERS) {
        fail(error, utf8(root) + ": more than " + std::to_string(SLANG_PRESET_MAX_PARAMETERS) + " parameters");
        return false;
    }

    result.passes = std::move(passes);
    result.textures = std::move(textures);
    result.parameters = std::move(parameters.list);
    return true;
}

}  // namespace

bool slang_preset_read(const std::string& path, SlangPreset* preset, std::string* error)
{
    if (!preset) {
        fail(error, "could not read " + path + ": no preset to fill");
        return false;
    }
    if (!slang_text::valid_utf8(path)) {
        fail(error, "could not read a preset whose path is not valid UTF-8");
        return false;
    }
    std::error_code ec;
    fs::path root = fs::absolute(fs::path(path), ec);
    if (ec)
        root = fs::path(path);

    std::vector<File> files;
    if (!collect(root, files, error))
        return false;
    SlangPreset result;
    if (!interpret(root, files, result, error))
        return false;
    *preset = std::move(result);
    return true;
}
