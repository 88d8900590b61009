#include "video/librashader_gl/rs_cache.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/host_files.h"
#include "host/host_paths.h"

namespace rs {
namespace {

constexpr char kMagic[] = "KSLANGC2";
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
    if (!host_read_file(file_for(key).c_str(), kCacheFileMax, data)) return false;
    if (data.compare(0, sizeof(kMagic) - 1, kMagic) != 0) return false;
    size_t at = sizeof(kMagic) - 1;
    std::string format;
    CacheEntry entry;
    if (!take(data, &at, &entry.vertex) || !take(data, &at, &entry.fragment) || !take(data, &at, &entry.renderer) ||
        !take(data, &at, &format) || !take(data, &at, &entry.binary) || format.size() != 4)
        return false;
    std::memcpy(&entry.binary_format, format.data(), 4);
    *out = std::move(entry);
    return true;
}

void cache_store(const std::string& key, const CacheEntry& entry) {
    std::error_code ec;
    std::filesystem::create_directories(cache_dir(), ec);
    std::string data = kMagic;
    put(&data, entry.vertex);
    put(&data, entry.fragment);
    put(&data, entry.renderer);
    put(&data, std::string(reinterpret_cast<const char*>(&entry.binary_format), 4));
    put(&data, entry.binary);
    host_write_file(file_for(key).c_str(), data);
}

}  // namespace rs
