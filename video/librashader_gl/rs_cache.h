// The disk cache of compiled passes, under the state folder
// ("shader_cache/slang/"), one file per pass named by the digest of what
// decides the program: the cache's version, the GLSL target and both stages'
// expanded sources. A file holds the translated GLSL and, where the context
// gives program binaries, the linked binary with the renderer it is for.
#pragma once

#include <cstdint>
#include <string>

namespace rs {

struct CacheEntry {
    std::string vertex, fragment;  // translated GLSL
    std::string renderer;          // the binary's context; "" without a binary
    uint32_t binary_format = 0;
    std::string binary;
};

// The digest of the parts, as 32 hex digits.
std::string cache_key(const std::string& target, const std::string& vertex, const std::string& fragment);

// The cache folder: KESTRUN_SHADER_CACHE_DIR when set (tests, bench), else
// the state folder's "shader_cache/slang/". There the cache is used only
// while neither of those two folders is a link.
std::string cache_dir(void);

// The bound on the cache's own entries (a file whose name and header are
// not an entry's is neither counted nor removed; the driver's program blobs
// beside the folder keep a bound of their own): past kCacheTrimAbove bytes
// a store removes the least recently used entries, never the one it has
// just written, until kCacheTrimTo remain. Temporaries that writers killed
// mid-way left behind are removed at the first use of the folder once they
// are an hour old.
constexpr uint64_t kCacheTrimAbove = uint64_t(256) << 20;
constexpr uint64_t kCacheTrimTo = uint64_t(192) << 20;

// False for a miss: no file, a damaged one, a link, or one written under
// another key.
bool cache_load(const std::string& key, CacheEntry* out);
// Best effort: a cache that cannot be written only costs time. A link at
// the entry's name is left as it is, never written through.
void cache_store(const std::string& key, const CacheEntry& entry);

}  // namespace rs
