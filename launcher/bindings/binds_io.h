// File helpers the binding stores share: every store replaces its file
// through the launcher's one writer (a temporary renamed over the old file),
// and never when an existing file cannot be read, so a passing read error
// cannot turn a user's bindings, or the foreign lines beside them, into
// defaults.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

extern "C" {
// Test seam: reads of `path` fail as if the disk refused them (null: none).
void binds_fail_reads_of(const char* path);
}

// True when a read of `path` should fail (the seam above).
bool binds_read_blocked(const char* path);
bool binds_file_exists(const char* path);
// The whole file; false when it is absent or cannot be read (`*exists` tells
// which).
bool binds_read_text(const char* path, std::string* out, bool* exists);
// Replaces `path` with `text`; false (file untouched) when the existing file
// cannot be read or any write step fails.
bool binds_replace_file(const char* path, const std::string& text);
// Lines split at line feeds (the feed removed, a CR before it kept); a last
// line without a feed is kept.
std::vector<std::string> binds_split_lines(const std::string& text);
// An SDL key name, or one of the short names people write by hand (enter,
// lshift, esc, ...), as a scancode; 0 when it names no key.
int binds_key_code(const std::string& name);
// The SDL name of a scancode, or "None" when it has none (as the files write
// an unbound key).
const char* binds_key_name(int code);
// The name of a "[name]" line (to the line's end when it has no ']').
std::string binds_section_name(const std::string& line);
// Walks the lines of an ini text: blank lines and comments ('#', ';') are
// passed over, "[name]" (or "[name" to the line's end) starts section
// `name` (told to `section_start` when given), and every other line holding
// '=' goes to `entry` with its section (empty before the first), its key
// trimmed and lower-cased, and its value trimmed.
void binds_each_ini_entry(
    const std::string& text,
    const std::function<void(const std::string& section, const std::string& key, const std::string& value)>& entry,
    const std::function<void(const std::string& section)>& section_start = nullptr);
// Names come from devices and players and end up as whole lines or values:
// control characters become blanks so a name never starts a line of its own.
void binds_blank_controls(char* text);
std::string binds_format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
