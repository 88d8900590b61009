#include "host/host_prefs_file.h"

#include <cerrno>
#include <sys/stat.h>

#include "host/host_files.h"

namespace {

bool s_fail_reads = false;

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool absent(const char* path) {
    struct stat st;
    return ::stat(path, &st) != 0 && errno == ENOENT;
}

}  // namespace

void host_prefs_fail_reads_for_tests(bool on) { s_fail_reads = on; }

HostPrefsFile::Line HostPrefsFile::parse(std::string raw) {
    Line line;
    std::string_view t = std::string_view(raw).substr(0, kHostPrefsLineMax);
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
    const size_t eq = t.find('=');
    if (!t.empty() && t.front() != '#' && eq != std::string_view::npos) {
        line.key = std::string(trim(t.substr(0, eq)));
        if (!line.key.empty()) line.value = std::string(t.substr(eq + 1));
    }
    line.raw = std::move(raw);
    return line;
}

bool HostPrefsFile::load(const char* path, std::string* why) {
    path_ = path ? path : "";
    lines_.clear();
    loaded_ = false;
    if (why) why->clear();
    if (path_.empty()) {
        if (why) *why = "no path";
        return false;
    }
    std::string text, reason;
    if (s_fail_reads && !absent(path)) reason = "cannot be read";
    else if (!host_read_file(path, kHostTextFileMax, text, &reason) && !(reason == "not found" && absent(path))) {
        if (reason.empty()) reason = "cannot be read";
    } else {
        reason.clear();
    }
    if (!reason.empty()) {
        text.clear();
        if (why) *why = reason;
        return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        lines_.push_back(parse(std::move(raw)));
        start = end + 1;
    }
    loaded_ = true;
    return true;
}

const std::string* HostPrefsFile::find(std::string_view key) const {
    const std::string* found = nullptr;
    for (const Line& line : lines_)
        if (!line.key.empty() && line.key == key) found = &line.value;
    return found;
}

void HostPrefsFile::for_each(const std::function<void(const std::string&, const std::string&)>& visit) const {
    for (const Line& line : lines_)
        if (!line.key.empty()) visit(line.key, line.value);
}

bool HostPrefsFile::set(std::string_view key, std::string_view value) {
    const std::string_view k = trim(key);
    if (k.empty() || k != key || k.find_first_of("=\r\n") != std::string_view::npos) return false;
    if (value.find_first_of("\r\n") != std::string_view::npos) return false;
    Line entry = parse(std::string(key) + "=" + std::string(value));
    bool placed = false;
    std::vector<Line> kept;
    kept.reserve(lines_.size() + 1);
    for (Line& line : lines_) {
        if (line.key != key) {
            kept.push_back(std::move(line));
        } else if (!placed) {
            kept.push_back(entry);
            placed = true;
        }
    }
    if (!placed) kept.push_back(std::move(entry));
    lines_ = std::move(kept);
    return true;
}

void HostPrefsFile::erase(std::string_view key) {
    erase_if([&](const std::string& k) { return k == key; });
}

void HostPrefsFile::erase_if(const std::function<bool(const std::string&)>& drop) {
    std::vector<Line> kept;
    kept.reserve(lines_.size());
    for (Line& line : lines_)
        if (line.key.empty() || !drop(line.key)) kept.push_back(std::move(line));
    lines_ = std::move(kept);
}

std::string HostPrefsFile::text() const {
    std::string out;
    for (const Line& line : lines_) out += line.raw + "\n";
    return out;
}

bool HostPrefsFile::save(std::string* why) const {
    if (!loaded_) {
        if (why) *why = "the file was not read, so it is left as it is";
        return false;
    }
    // load() refuses a file over the cap: one written over it would hold the
    // player's settings where no later start reads them.
    const std::string whole = text();
    if (whole.size() > kHostTextFileMax) {
        if (why)
            *why = "it would be larger than " + host_size_text(kHostTextFileMax) +
                   " and could not be read back, so it is left as it is";
        return false;
    }
    return host_write_file(path_.c_str(), whole, why);
}
