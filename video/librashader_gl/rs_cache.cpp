#include "video/librashader_gl/rs_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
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
constexpr size_t kCacheFileMax = size_t(64) << 20;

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

std::string file_for(const std::string& key) { return cache_dir() + key + ".bin"; }

std::string digest_of(const std::string& data) {
    uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    mix(&a, &b, data);
    std::string out(16, '\0');
    std::memcpy(out.data(), &a, 8);
    std::memcpy(out.data() + 8, &b, 8);
    return out;
}

// The folder whose size the cache keeps in bounds: the whole "shader_cache"
// of the state folder (the driver's program blobs lie beside our folder),
// or the named folder itself when KESTRUN_SHADER_CACHE_DIR moves the cache.
fs::path bounded_root(void) {
    const fs::path dir = fs::path(cache_dir()).parent_path();
    if (const char* env = std::getenv("KESTRUN_SHADER_CACHE_DIR"); env && env[0]) return dir;
    return dir.parent_path();
}

// Removes our least recently used entries (a hit renews an entry's time)
// while the bounded folder holds more than kCacheTrimAbove, down to
// kCacheTrimTo; other files there count but are another cache's to remove.
void trim(void) {
    std::error_code ec;
    uint64_t total = 0;
    for (fs::recursive_directory_iterator it(bounded_root(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->is_regular_file(fec)) total += it->file_size(fec);
    }
    if (total <= kCacheTrimAbove) return;
    std::vector<std::pair<fs::file_time_type, fs::path>> entries;
    for (fs::directory_iterator it(cache_dir(), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->path().extension() != ".bin" || !it->is_regular_file(fec)) continue;
        const auto when = it->last_write_time(fec);
        if (!fec) entries.emplace_back(when, it->path());
    }
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        if (total <= kCacheTrimTo) break;
        std::error_code fec;
        const uint64_t size = fs::file_size(entry.second, fec);
        if (fec) continue;
        if (fs::remove(entry.second, fec) && !fec) total -= std::min(size, total);
    }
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
    std::string data;
    const std::string path = file_for(key);
    if (!host_read_file(path.c_str(), kCacheFileMax, data)) return false;
    if (data.size() < sizeof(kMagic) - 1 + 16 || data.compare(0, sizeof(kMagic) - 1, kMagic) != 0) return false;
    const std::string body = data.substr(0, data.size() - 16);
    if (digest_of(body) != data.substr(data.size() - 16)) return false;
    size_t at = sizeof(kMagic) - 1;
    std::string stored_key, format;
    CacheEntry entry;
    if (!take(body, &at, &stored_key) || stored_key != key || !take(body, &at, &entry.vertex) ||
        !take(body, &at, &entry.fragment) || !take(body, &at, &entry.renderer) || !take(body, &at, &format) ||
        !take(body, &at, &entry.binary) || format.size() != 4 || at != body.size())
        return false;
    std::memcpy(&entry.binary_format, format.data(), 4);
    *out = std::move(entry);
    // A hit makes the entry the newest, so the trim removes the least used.
    std::error_code ec;
    fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    return true;
}

void cache_store(const std::string& key, const CacheEntry& entry) {
    std::error_code ec;
    fs::create_directories(cache_dir(), ec);
    std::string data = kMagic;
    put(&data, key);
    put(&data, entry.vertex);
    put(&data, entry.fragment);
    put(&data, entry.renderer);
    put(&data, std::string(reinterpret_cast<const char*>(&entry.binary_format), 4));
    put(&data, entry.binary);
    data += digest_of(data);
    if (data.size() > kCacheFileMax) return;
    if (host_write_file(file_for(key).c_str(), data)) trim();
}

}  // namespace rs
