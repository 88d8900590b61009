// Program-binary cache: the GL driver stores its compiled programs as
// key/value blobs through EGL_ANDROID_blob_cache, one file per key in the
// state folder's "shader_cache", kept under 256 MiB by dropping the least
// recently used files.
#pragma once

#include <cstdint>
#include <filesystem>

extern "C" bool gb_gl_program_cache_install(const char* folder);

namespace gl_program_cache {

// The EGL calls the install makes, one table so a test can stand in for a
// driver that has the extension.
// Handles are EGL's opaque pointers; `query_string` takes EGL_EXTENSIONS.
struct EglCalls {
    void* (*get_current_context)(void);
    void* (*get_current_display)(void);
    const char* (*query_string)(void* display, int32_t name);
    void (*(*get_proc_address)(const char* name))(void);
};
// Restores libEGL's own calls when given null.
void set_egl_calls(const EglCalls* calls);

// The extension's callback types: sizes are signed 64-bit.
using SetBlobFn = void (*)(const void* key, int64_t key_size, const void* value, int64_t value_size);
using GetBlobFn = int64_t (*)(const void* key, int64_t key_size, void* value, int64_t value_size);
using SetBlobCacheFuncsFn = void (*)(void* display, SetBlobFn set, GetBlobFn get);

int64_t get_blob(const void* key, int64_t key_size, void* value, int64_t value_size);
void set_blob(const void* key, int64_t key_size, const void* value, int64_t value_size);
std::filesystem::path file_for(const void* key, int64_t key_size);

// Makes `folder` the cache folder (created with its parents), counts its
// ".blob" files and removes temporary files older than an hour; false when
// it is not a folder afterwards. The install runs it before registering.
bool open_folder(const char* folder);
// Bytes of ".blob" files as this process knows them.
uint64_t total_bytes(void);

constexpr uint64_t kTrimAbove = 256ull << 20;
constexpr uint64_t kTrimTo = 192ull << 20;

}  // namespace gl_program_cache
