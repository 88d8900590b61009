// The driver calls get_blob and set_blob from any of its threads. Readers
// take no lock: writers only ever rename complete temporary files into
// place, so a reader sees an old file, a new one or none, never half of one.
#include "video/gl_program_cache.h"

#include <EGL/egl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "runtime/state.h"

namespace fs = std::filesystem;

namespace gl_program_cache {
namespace {

fs::path g_dir;
uint64_t g_total = 0;
std::mutex g_mutex;
std::atomic<uint32_t> g_temp_serial{0};

void* lib_current_context(void) { return eglGetCurrentContext(); }
void* lib_current_display(void) { return eglGetCurrentDisplay(); }
const char* lib_query_string(void* display, int32_t name) { return eglQueryString(display, name); }
void (*lib_proc_address(const char* name))(void) { return eglGetProcAddress(name); }
const EglCalls kLibEgl = {lib_current_context, lib_current_display, lib_query_string, lib_proc_address};
const EglCalls* g_egl = &kLibEgl;

// Whole-token match: "EGL_ANDROID_blob_cache" must not match a longer name.
bool lists_extension(const char* list, const char* name) {
    if (!list) return false;
    const size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[n] == '\0' || p[n] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

void put_u64_le(unsigned char out[8], uint64_t v) {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint64_t get_u64_le(const unsigned char in[8]) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | in[i];
    return v;
}

void trim_locked(void) {
    struct Entry {
        fs::file_time_type time;
        fs::path path;
    };
    std::vector<Entry> list;
    std::error_code ec;
    for (fs::directory_iterator it(g_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().extension() != ".blob") continue;
        std::error_code tec;
        auto t = fs::last_write_time(it->path(), tec);
        if (!tec) list.push_back({t, it->path()});
    }
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    for (const Entry& e : list) {
        if (g_total <= kTrimTo) break;
        std::error_code sec;
        uint64_t size = fs::file_size(e.path, sec);
        if (sec) continue;
        if (fs::remove(e.path, sec) && !sec) g_total -= std::min(size, g_total);
    }
}

}  // namespace

void set_egl_calls(const EglCalls* calls) { g_egl = calls ? calls : &kLibEgl; }

fs::path file_for(const void* key, int64_t key_size) {
    char name[32];
    std::snprintf(name, sizeof(name), "%016llx.blob",
                  static_cast<unsigned long long>(gbrt_hash64(key, static_cast<size_t>(key_size))));
    return g_dir / name;
}

int64_t get_blob(const void* key, int64_t key_size, void* value, int64_t value_size) {
    if (key_size <= 0) return 0;
    const fs::path path = file_for(key, key_size);
    std::ifstream in(path, std::ios::binary);
    if (!in) return 0;
    unsigned char header[8];
    if (!in.read(reinterpret_cast<char*>(header), 8) || get_u64_le(header) != static_cast<uint64_t>(key_size))
        return 0;
    std::vector<char> stored(static_cast<size_t>(key_size));
    if (!in.read(stored.data(), key_size) || std::memcmp(stored.data(), key, stored.size()) != 0) return 0;
    // The size comes from the open file: by its path it could be a newer
    // blob renamed into place since, of another length.
    const std::streamoff value_at = in.tellg();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (value_at < 0 || end < value_at) return 0;
    const int64_t size = static_cast<int64_t>(end - value_at);
    if (value && value_size >= size) {
        in.seekg(value_at);
        if (!in.read(static_cast<char*>(value), size)) return 0;
        std::error_code ec;
        // A hit makes the blob the newest, so the trim drops the least used.
        fs::last_write_time(path, fs::file_time_type::clock::now(), ec);
    }
    return size;
}

void set_blob(const void* key, int64_t key_size, const void* value, int64_t value_size) {
    if (key_size <= 0 || value_size < 0) return;
    const fs::path final_path = file_for(key, key_size);
    fs::path temp = final_path;
    temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(g_temp_serial.fetch_add(1));
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        unsigned char header[8];
        put_u64_le(header, static_cast<uint64_t>(key_size));
        out.write(reinterpret_cast<const char*>(header), 8);
        out.write(static_cast<const char*>(key), key_size);
        if (value_size > 0) out.write(static_cast<const char*>(value), value_size);
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            return;
        }
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    std::error_code ec;
    uint64_t old_size = fs::file_size(final_path, ec);
    if (ec) old_size = 0;
    // A rename replaces the old blob atomically; on failure the old blob
    // stays and only the temporary file goes.
    fs::rename(temp, final_path, ec);
    if (ec) {
        std::error_code rec;
        fs::remove(temp, rec);
        return;
    }
    g_total = g_total - std::min(old_size, g_total) + 8 + static_cast<uint64_t>(key_size) + static_cast<uint64_t>(value_size);
    if (g_total > kTrimAbove) trim_locked();
}

bool open_folder(const char* folder) {
    if (!folder || !folder[0]) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dir = fs::u8path(folder);
    g_total = 0;
    std::error_code ec;
    fs::create_directories(g_dir, ec);
    if (!fs::is_directory(g_dir, ec)) return false;
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::seconds(3600);
    for (fs::directory_iterator it(g_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        if (it->path().extension() == ".blob") {
            uint64_t size = it->file_size(fec);
            if (!fec) g_total += size;
        } else if (it->path().filename().string().find(".blob.tmp") != std::string::npos) {
            // A writer that died left it; a recent one may still be in use.
            auto t = it->last_write_time(fec);
            if (!fec && t < cutoff) fs::remove(it->path(), fec);
        }
    }
    return true;
}

uint64_t total_bytes(void) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_total;
}

}  // namespace gl_program_cache

extern "C" bool gb_gl_program_cache_install(const char* folder) {
    using namespace gl_program_cache;
    static bool installed = false;
    if (installed) return true;
    if (!folder || !folder[0]) return false;
    // Mesa exports the entry point without supporting the extension (and
    // crashes when it is called), so the extension string must list it, on
    // a current EGL context with a valid display.
    if (g_egl->get_current_context() == EGL_NO_CONTEXT) return false;
    void* display = g_egl->get_current_display();
    if (display == EGL_NO_DISPLAY) return false;
    if (!lists_extension(g_egl->query_string(display, EGL_EXTENSIONS), "EGL_ANDROID_blob_cache")) return false;
    auto set_funcs = reinterpret_cast<SetBlobCacheFuncsFn>(g_egl->get_proc_address("eglSetBlobCacheFuncsANDROID"));
    if (!set_funcs) return false;
    if (!open_folder(folder)) return false;
    set_funcs(display, set_blob, get_blob);
    installed = true;
    std::fprintf(stderr, "[GL] program cache: %s (%.1f MB)\n", folder, static_cast<double>(total_bytes()) / 1048576.0);
    return true;
}
