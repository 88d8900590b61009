// One key=value settings file (runtime_prefs.ini) as every layer reads and
// writes it, so the front-end, the launcher and the game's boot step agree:
//
// - A line is a key: its text up to the first '=', blanks trimmed, is the key
//   and the rest of the line as it stands the value (a reader trims it when
//   its conversion wants that). Blank lines, lines starting with '#'
//   and lines without '=' are kept as they are and mean nothing. Only a
//   line's first kHostPrefsLineMax characters are read; the rest of a longer
//   line is no line of its own (it is kept when the line is not replaced).
// - When a key has several lines, the last one wins on reading.
// - set() replaces the key's first line in place and drops its other lines,
//   or appends a line when there is none; erase() drops every line for the
//   key. Every other line (comments, keys this program does not know) stays.
// - The file is read through the host's safe reader (regular files only,
//   capped at kHostTextFileMax) and written whole through the atomic writer.
//   A file that exists but could not be read is never written over.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

constexpr size_t kHostPrefsLineMax = 1023;
// The preferences file's name in the state folder.
constexpr char kHostPrefsFileName[] = "runtime_prefs.ini";

class HostPrefsFile {
public:
    // Reads `path`. An absent file loads as empty. False (and `why` set)
    // when the file exists but cannot be read; save() then refuses.
    bool load(const char* path, std::string* why = nullptr);
    // True after a load() that read the file or found it absent.
    bool loaded() const { return loaded_; }

    // The value of the key's last line, or null.
    const std::string* find(std::string_view key) const;
    // Every key line in file order, duplicates included.
    void for_each(const std::function<void(const std::string& key, const std::string& value)>& visit) const;

    // False (nothing changed) for an empty key, a key holding '=' or a line
    // break, or a value holding a line break: either would write a second line.
    bool set(std::string_view key, std::string_view value);
    void erase(std::string_view key);
    // Drops every key line for which `drop` says so.
    void erase_if(const std::function<bool(const std::string& key)>& drop);

    // Writes the lines back whole; false (and `why` set, the old file kept)
    // when the load refused the file, the text would be larger than load()
    // reads (kHostTextFileMax), or the write failed.
    bool save(std::string* why = nullptr) const;
    // The whole text save() would write.
    std::string text() const;

private:
    struct Line {
        std::string raw;    // as read, line end removed
        std::string key;    // empty for a line that is no key
        std::string value;
    };
    static Line parse(std::string raw);

    std::string path_;
    std::vector<Line> lines_;
    bool loaded_ = false;
};

// Tests: makes every load of an existing file fail as unreadable.
void host_prefs_fail_reads_for_tests(bool on);
