#include "video/librashader_gl/rs_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "host/host_files.h"
#include "host/host_paths.h"

namespace rs {
namespace {

namespace fs = std::filesystem;

// C3: the entry names its own key and ends with a digest of everything
// before it, so a file copied under another key, or cut short, is a miss.
constexpr char kMagic[] = "KSLANGC3";
constexpr size_t kMagicSize = sizeof(kMagic) - 1;
constexpr size_t kKeySize = 32;
constexpr size_t kCacheFileMax = size_t(64) << 20;
// A temporary this old was left by a writer that died; a younger one may
// be another process's (the game and its test run share the folder).
constexpr time_t kLeftoverSeconds = 3600;

// Two independent 64-bit FNV-1a walks: 128 bits, plenty for a cache key.
void mix(uint64_t* a, uint64_t* b, const std::string& part) {
    for (unsigned char c : part) {
        *a = (*a ^ c) * 0x100000001b3ull;
        *b = (*b ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    // The length ends each part, so no two splits of one text collide.
    for (int i = 0; i < 8; ++i) {
        const unsigned char c = static_cast<unsigned char>(part.size() >> (8 * i));
        *a = (*a ^ c) * 0x100000001b3ull;
        *b = (*b ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
}

void put(std::string* out, const std::string& text) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    out->append(reinterpret_cast<const char*>(&n), 4);
    out->append(text);
}

bool take(const std::string& in, size_t* at, std::string* text) {
    uint32_t n = 0;
    if (*at + 4 > in.size()) return false;
    std::memcpy(&n, in.data() + *at, 4);
    *at += 4;
    if (n > in.size() - *at) return false;
    *text = in.substr(*at, n);
    *at += n;
    return true;
}

std::string digest_of(const std::string& data) {
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    mix(&a, &b, data);
    std::string out(16, '\0');
    std::memcpy(out.data(), &a, 8);
    std::memcpy(out.data() + 8, &b, 8);
    return out;
}

// A key as cache_key writes it; anything else (a '/', a "..") never names a file.
bool is_key(std::string_view text) {
    return text.size() == kKeySize &&
           std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The key in a name of the shape "<key><suffix>", or "".
std::string key_in_name(std::string_view name, std::string_view suffix) {
    if (name.size() != kKeySize + suffix.size() || name.substr(kKeySize) != suffix) return {};
    const std::string_view key = name.substr(0, kKeySize);
    return is_key(key) ? std::string(key) : std::string();
}

// The folder the cache may use, with its trailing '/'. The named folder is
// taken as named. In the state folder neither "shader_cache" nor its
// "slang" may be a link, so no entry is written or removed elsewhere;
// `create` makes the missing ones.
bool usable_folder(std::string* out, bool create) {
    std::error_code ec;
    if (const char* env = std::getenv("KESTRUN_SHADER_CACHE_DIR"); env && env[0]) {
        std::string dir = env;
        if (create) fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec)) return false;
        if (dir.back() != '/') dir += '/';
        *out = dir;
        return true;
    }
    std::string dir = gb_host_state_dir();
    if (create && !dir.empty()) fs::create_directories(dir, ec);
    for (const char* part : {"shader_cache", "slang"}) {
        dir += part;
        struct stat info {};
        if (::lstat(dir.c_str(), &info) != 0 && errno == ENOENT && create) ::mkdir(dir.c_str(), 0777);
        if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
        dir += '/';
    }
    *out = dir;
    return true;
}

struct Entry {
    timespec written;
    std::string name;
    dev_t device;
    ino_t inode;
    uint64_t size;
};

// True when `name` in `dir` is one of our entries: its name is a key with
// ".bin", it is a regular file (a link is not opened) and it begins with
// our header naming that same key.
bool own_entry(const std::string& dir, const std::string& name, Entry* out) {
    const std::string key = key_in_name(name, ".bin");
    if (key.empty()) return false;
    const int fd = ::open((dir + name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat info {};
    char header[kMagicSize + 4 + kKeySize];
    const bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                    ::pread(fd, header, sizeof header, 0) == static_cast<ssize_t>(sizeof header);
    ::close(fd);
    uint32_t length = 0;
    if (ok) std::memcpy(&length, header + kMagicSize, 4);
    if (!ok || std::memcmp(header, kMagic, kMagicSize) != 0 || length != kKeySize ||
        std::memcmp(header + kMagicSize + 4, key.data(), kKeySize) != 0)
        return false;
    *out = {info.st_mtim, name, info.st_dev, info.st_ino, static_cast<uint64_t>(info.st_size)};
    return true;
}

// The folder's own entries (other files are neither counted nor removed);
// with `sweep`, the temporaries of writers that died are removed on the way.
std::vector<Entry> list_entries(const std::string& dir, bool sweep) {
    std::vector<Entry> out;
    DIR* folder = ::opendir(dir.c_str());
    if (!folder) return out;
    const time_t now = std::time(nullptr);
    while (const dirent* e = ::readdir(folder)) {
        const std::string name = e->d_name;
        Entry entry;
        if (own_entry(dir, name, &entry)) {
            out.push_back(std::move(entry));
        } else if (sweep && !key_in_name(name, ".bin.tmp").empty()) {
            struct stat info {};
            const std::string path = dir + name;
            if (::lstat(path.c_str(), &info) == 0 && (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) &&
                info.st_mtime + kLeftoverSeconds < now)
                ::unlink(path.c_str());
        }
    }
    ::closedir(folder);
    return out;
}

uint64_t total_of(const std::vector<Entry>& entries) {
    uint64_t total = 0;
    for (const Entry& e : entries) total += e.size;
    return total;
}

// The bytes of our entries as this process knows them: counted at the first
// use of a folder, then kept by its own stores and trims, so that a store
// lists the folder only when the bound is passed.
struct Count {
    std::string folder;
    uint64_t total = 0;
};
Count g_count;

void count_folder(const std::string& dir) {
    if (g_count.folder == dir) return;
    g_count.folder = dir;
    g_count.total = total_of(list_entries(dir, true));
}

bool older(const Entry& a, const Entry& b) {
    if (a.written.tv_sec != b.written.tv_sec) return a.written.tv_sec < b.written.tv_sec;
    if (a.written.tv_nsec != b.written.tv_nsec) return a.written.tv_nsec < b.written.tv_nsec;
    return a.name < b.name;
}

// Past kCacheTrimAbove bytes of entries, removes the least recently used
// (a hit renews an entry's time) down to kCacheTrimTo, never the entry
// `keep` just written. A file is removed only while it is still the entry
// that was checked: not one put in its place since.
void trim(const std::string& dir, const std::string& keep) {
    std::vector<Entry> entries = list_entries(dir, false);
    uint64_t total = total_of(entries);
    if (total > kCacheTrimAbove) {
        std::sort(entries.begin(), entries.end(), older);
        for (const Entry& e : entries) {
            if (total <= kCacheTrimTo) break;
            if (e.name == keep + ".bin") continue;
            const std::string path = dir + e.name;
            struct stat now {};
            if (::lstat(path.c_str(), &now) != 0 || !S_ISREG(now.st_mode) || now.st_dev != e.device ||
                now.st_ino != e.inode)
                continue;
            if (::unlink(path.c_str()) == 0) total -= std::min(e.size, total);
        }
    }
    g_count.total = total;
}

}  // namespace

std::string cache_key(const std::string& target, const std::string& vertex, const std::string& fragment) {
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    mix(&a, &b, kMagic);
    mix(&a, &b, target);
    mix(&a, &b, vertex);
    mix(&a, &b, fragment);
    char text[33];
    std::snprintf(text, sizeof(text), "%016llx%016llx", static_cast<unsigned long long>(a),
                  static_cast<unsigned long long>(b));
    return text;
}

std::string cache_dir(void) {
    std::string dir;
    if (const char* env = std::getenv("KESTRUN_SHADER_CACHE_DIR"); env && env[0]) {
        dir = env;
    } else {
        char buffer[1152];
        gb_host_state_path("shader_cache/slang", buffer, sizeof(buffer));
        dir = buffer;
    }
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

bool cache_load(const std::string& key, CacheEntry* out) {
    std::string dir;
    if (!is_key(key) || !usable_folder(&dir, false)) return false;
    count_folder(dir);
    const std::string path = dir + key + ".bin";
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    std::string data;
    if (!host_read_file(path.c_str(), kCacheFileMax, data)) return false;
    if (data.size() < kMagicSize + 16 || data.compare(0, kMagicSize, kMagic) != 0) return false;
    const std::string body = data.substr(0, data.size() - 16);
    if (digest_of(body) != data.substr(data.size() - 16)) return false;
    size_t at = kMagicSize;
    std::string stored_key, format;
    CacheEntry entry;
    if (!take(body, &at, &stored_key) || stored_key != key || !take(body, &at, &entry.vertex) ||
        !take(body, &at, &entry.fragment) || !take(body, &at, &entry.renderer) || !take(body, &at, &format) ||
        !take(body, &at, &entry.binary) || format.size() != 4 || at != body.size())
        return false;
    std::memcpy(&entry.binary_format, format.data(), 4);
    *out = std::move(entry);
    // A hit makes the entry the newest, so the trim removes the least used.
    ::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
    return true;
}

void cache_store(const std::string& key, const CacheEntry& entry) {
    std::string dir;
    if (!is_key(key) || !usable_folder(&dir, true)) return;
    count_folder(dir);
    std::string data = kMagic;
    put(&data, key);
    put(&data, entry.vertex);
    put(&data, entry.fragment);
    put(&data, entry.renderer);
    put(&data, std::string(reinterpret_cast<const char*>(&entry.binary_format), 4));
    put(&data, entry.binary);
    data += digest_of(data);
    if (data.size() > kCacheFileMax) return;
    const std::string path = dir + key + ".bin";
    Entry old;
    const uint64_t old_size = own_entry(dir, key + ".bin", &old) ? old.size : 0;
    if (!host_write_file(path.c_str(), data, nullptr, HostLinks::refuse)) return;
    g_count.total = g_count.total - std::min(old_size, g_count.total) + data.size();
    if (g_count.total > kCacheTrimAbove) trim(dir, key);
}

}  // namespace rs
