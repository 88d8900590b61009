#include "video/librashader/lrs_param_order.h"

#include "host/host_text.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <exception>
#include <utility>

namespace fs = std::filesystem;

namespace lrs_order {
namespace {

constexpr std::string_view blanks = " \t\r\n";
constexpr std::string_view reference_tag = "#reference";
constexpr std::string_view include_tag = "#include";
constexpr std::string_view parameter_tag = "#pragma parameter";

enum class Read { ok, no_lines, stop };

// Only regular files are read, and never blocking: a path in a preset may
// name a FIFO or a device, which must neither hang the walk nor feed it
// without end. stat() first keeps such files from being opened at all; the
// fstat() after opening closes the gap if the file is swapped in between.
Read read_file(const fs::path& path, std::string& text, ScanBudget& budget)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return Read::no_lines;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Read::no_lines;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Read::no_lines;
    }
    const std::size_t room = LRS_SCAN_MAX_BYTES - budget.bytes;
    if (static_cast<std::uintmax_t>(info.st_size) > room) {
        ::close(fd);
        return Read::stop;
    }
    text.clear();
    char chunk[65536];
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        // A file that grows while read is held to the same bound.
        if (got < 0 || static_cast<std::size_t>(got) > room - text.size()) {
            ::close(fd);
            return Read::stop;
        }
        if (got == 0)
            break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    ::close(fd);
    budget.bytes += text.size();
    return Read::ok;
}

// Steps shared by both walks: depth, normal form, visited set, bounds, read.
// Sets `text` only when there are lines to scan.
Read enter(const fs::path& path, VisitedSet& visited, int depth, ScanBudget& budget, std::string& text)
{
    if (depth > LRS_SCAN_MAX_DEPTH)
        return Read::no_lines;
    fs::path normal = path.lexically_normal();
    if (visited.contains(normal))
        return Read::no_lines;
    if (budget.files >= LRS_SCAN_MAX_FILES)
        return Read::stop;
    ++budget.files;
    visited.insert(normal);
    return read_file(normal, text, budget);
}

// A UTF-8 path text joined to a folder: a relative text is appended, an
// absolute one replaces it. A NUL byte cannot be part of a file name; taking
// the text only up to it would open another file than the one written.
bool join(const fs::path& folder, std::string_view text, fs::path& out)
{
    if (text.find('\0') != std::string_view::npos)
        return false;
    out = folder / fs::path(std::string(text));
    return true;
}

template <class Line>
bool for_each_line(std::string_view text, Line&& line)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string t = trim(text.substr(start, end - start));
        if (!line(std::string_view(t)))
            return false;
        start = end + 1;
    }
    return true;
}

// "shaderN = path": the pass number and the path text, or false for any other
// line. A number no int can hold names no pass, so its line is ignored.
bool pass_line(std::string_view t, int& pass, std::string& source)
{
    if (!t.starts_with("shader") || t.size() < 7 || t[6] < '0' || t[6] > '9')
        return false;
    std::size_t equals = t.find('=');
    if (equals == std::string_view::npos)
        return false;
    std::size_t at = 6;
    long long number = 0;
    while (at < t.size() && t[at] >= '0' && t[at] <= '9') {
        number = number * 10 + (t[at] - '0');
        if (number > INT_MAX)
            return false;
        ++at;
    }
    if (!trim(t.substr(at, equals - at)).empty())
        return false;
    pass = static_cast<int>(number);
    source = unquote(t.substr(equals + 1));
    return true;
}

}  // namespace

std::string trim(std::string_view text)
{
    return std::string(host_trim(text, blanks));
}

std::string unquote(std::string_view text)
{
    std::string t = trim(text);
    if (t.size() >= 2 && t.front() == '"') {
        std::size_t close = t.find('"', 1);
        return t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    }
    std::size_t cut = t.find_first_of("#;");
    if (cut != std::string::npos)
        t = trim(std::string_view(t).substr(0, cut));
    return t;
}

bool scan_preset(const fs::path& path, NameList& names, SeenSet& seen, VisitedSet& visited, int depth,
                 ScanBudget& budget)
{
    std::string text;
    Read read = enter(path, visited, depth, budget, text);
    if (read != Read::ok)
        return read != Read::stop;
    const fs::path folder = path.lexically_normal().parent_path();
    std::vector<std::pair<int, std::string>> passes;
    bool going = for_each_line(text, [&](std::string_view t) {
        if (t.starts_with(reference_tag)) {
            std::string target = unquote(t.substr(reference_tag.size()));
            if (target.empty())
                return true;
            fs::path joined;
            return join(folder, target, joined) &&
                   scan_preset(joined, names, seen, visited, depth + 1, budget);
        }
        int pass = 0;
        std::string source;
        if (pass_line(t, pass, source))
            passes.emplace_back(pass, std::move(source));
        return true;
    });
    if (!going)
        return false;
    std::stable_sort(passes.begin(), passes.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [pass, source] : passes) {
        if (source.empty())
            continue;
        fs::path joined;
        if (!join(folder, source, joined) || !scan_source(joined, names, seen, visited, depth + 1, budget))
            return false;
    }
    return true;
}

bool scan_source(const fs::path& path, NameList& names, SeenSet& seen, VisitedSet& visited, int depth,
                 ScanBudget& budget)
{
    std::string text;
    Read read = enter(path, visited, depth, budget, text);
    if (read != Read::ok)
        return read != Read::stop;
    const fs::path folder = path.lexically_normal().parent_path();
    return for_each_line(text, [&](std::string_view t) {
        if (t.starts_with(include_tag)) {
            std::string target = unquote(t.substr(include_tag.size()));
            if (target.empty())
                return true;
            fs::path joined;
            return join(folder, target, joined) &&
                   scan_source(joined, names, seen, visited, depth + 1, budget);
        }
        if (t.starts_with(parameter_tag)) {
            std::string rest = trim(t.substr(parameter_tag.size()));
            std::string name = rest.substr(0, rest.find_first_of(" \t"));
            if (!name.empty() && seen.insert(name).second)
                names.push_back(std::move(name));
        }
        return true;
    });
}

NameList declared_names(std::string_view preset_path)
{
    NameList names;
    SeenSet seen;
    VisitedSet visited;
    ScanBudget budget;
    try {
        if (preset_path.find('\0') == std::string_view::npos)
            scan_preset(fs::path(std::string(preset_path)), names, seen, visited, 0, budget);
    } catch (const std::exception&) {
        // A path or file-system error ends the walk; the names found stand.
    }
    return names;
}

DeclarationIndex declaration_index(const NameList& names)
{
    DeclarationIndex index;
    for (std::size_t i = 0; i < names.size(); ++i)
        index.emplace(names[i], i);  // a repeated name keeps its first position
    return index;
}

bool declared_before(std::string_view a, std::string_view b, const DeclarationIndex& index)
{
    auto ia = index.find(a);
    auto ib = index.find(b);
    const bool da = ia != index.end();
    const bool db = ib != index.end();
    if (da && db)
        return ia->second < ib->second;
    if (da != db)
        return da;
    return a < b;  // string_view compares as unsigned bytes; a prefix sorts first
}

}  // namespace lrs_order
