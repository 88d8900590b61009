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
// the state folder's "shader_cache/slang/".
std::string cache_dir(void);

bool cache_load(const std::string& key, CacheEntry* out);
// Best effort: a cache that cannot be written only costs time.
void cache_store(const std::string& key, const CacheEntry& entry);

}  // namespace rs
