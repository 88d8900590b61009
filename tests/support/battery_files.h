// Battery files the program cannot read, made in a test's state folder, and
// what a file is (its kind, mode, owner, link target and bytes) so a test
// can tell that nothing touched it.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

namespace kestrun_test {

inline std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_pattern(const std::string& path, size_t size, uint8_t seed) {
    std::vector<char> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(uint8_t(i * 13 + seed));
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The cartridge RAM plus the reader's 1 MiB of slack plus one byte.
inline void make_oversized_file(const std::string& path, size_t ram) {
    write_pattern(path, ram + (size_t(1) << 20) + 1, 0x21);
}
inline void make_folder(const std::string& path, size_t) {
    std::filesystem::create_directory(path);
    ::chmod(path.c_str(), 0755);
    std::ofstream(path + "/inside.txt") << "kept\n";
}
// Open to every account: the refusal is for its kind, not its mode.
inline void make_fifo(const std::string& path, size_t) {
    ::mkfifo(path.c_str(), 0666);
    ::chmod(path.c_str(), 0666);
}
// A regular file of size 0 whose first read fails with EIO (the reader's
// own memory at address 0), for whichever process opens it.
inline void make_failing_read(const std::string& path, size_t) { ::symlink("/proc/self/mem", path.c_str()); }
inline void make_link_loop(const std::string& path, size_t) {
    ::symlink(std::filesystem::path(path).filename().c_str(), path.c_str());
}
// Mode 0000: unreadable for any account but root, which reads every file.
inline void make_unreadable_mode(const std::string& path, size_t ram) {
    write_pattern(path, ram, 0x47);
    ::chmod(path.c_str(), 0);
}

inline void remove_made(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

struct FileFacts {
    bool exists = false;
    mode_t mode = 0;  // kind and permission bits
    uid_t owner = 0;
    off_t size = 0;
    std::string link;             // a symbolic link's target
    std::vector<uint8_t> bytes;   // a regular file's content
    bool operator==(const FileFacts&) const = default;
};

// "regular 100644 owner 0, 8192 bytes, hash 1a2b...": for a failing check.
inline void PrintTo(const FileFacts& f, std::ostream* os) {
    if (!f.exists) {
        *os << "(absent)";
        return;
    }
    uint64_t hash = 1469598103934665603ull;
    for (uint8_t b : f.bytes) hash = (hash ^ b) * 1099511628211ull;
    *os << (S_ISREG(f.mode) ? "regular " : S_ISDIR(f.mode) ? "folder " : S_ISLNK(f.mode) ? "link " : "other ") << std::oct
        << (f.mode & 07777) << std::dec << " owner " << f.owner << ", " << f.size << " bytes";
    if (!f.link.empty()) *os << " to " << f.link;
    if (S_ISREG(f.mode)) *os << ", hash " << std::hex << hash << std::dec;
}

// Read as the caller (root in CI reads a mode-0000 file); a FIFO or a
// folder is described without being opened.
inline FileFacts facts(const std::string& path) {
    FileFacts f;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return f;
    f.exists = true;
    f.mode = st.st_mode;
    f.owner = st.st_uid;
    f.size = S_ISDIR(st.st_mode) ? 0 : st.st_size;
    if (S_ISLNK(st.st_mode)) {
        char target[4096] = {0};
        const ssize_t got = ::readlink(path.c_str(), target, sizeof target - 1);
        if (got > 0) f.link.assign(target, size_t(got));
    } else if (S_ISREG(st.st_mode)) {
        f.bytes = read_bytes(path);
    }
    return f;
}

}  // namespace kestrun_test
