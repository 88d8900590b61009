// The driver calls get_blob and set_blob from any of its threads. Readers
// take no lock: writers only ever rename complete temporary files into
// place, so a reader sees an old file, a new one or none, never half of one.
#include "video/gl_program_cache.h"

#include <EGL/egl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// One of our blobs: a name as file_for makes it, and a regular file (a
// link is never followed). Other files in the folder are neither counted
// nor removed.
bool own_blob(const fs::directory_entry& e, uint64_t* size) {
    const std::string name = e.path().filename().string();
    if (name.size() != 16 + 5 || name.compare(16, 5, ".blob") != 0 ||
        name.find_first_not_of("0123456789abcdef") != 16)
        return false;
    struct stat info {};
    if (::lstat(e.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

// Never removes `keep`, the blob just written.
void trim_locked(const fs::path& keep) {
    struct Entry {
        fs::file_time_type time;
        fs::path path;
    };
    std::vector<Entry> list;
    std::error_code ec;
    for (fs::directory_iterator it(g_dir, ec), end; !ec && it != end; it.increment(ec)) {
        uint64_t size = 0;
        if (!own_blob(*it, &size) || it->path() == keep) continue;
        std::error_code tec;
        auto t = fs::last_write_time(it->path(), tec);
        if (!tec) list.push_back({t, it->path()});
    }
    std::sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
        return a.time != b.time ? a.time < b.time : a.path < b.path;
    });
    for (const Entry& e : list) {
        if (g_total <= kTrimTo) break;
        struct stat info {};
        if (::lstat(e.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        if (::unlink(e.path.c_str()) == 0) g_total -= std::min(static_cast<uint64_t>(info.st_size), g_total);
    }
}

bool write_all(int fd, const void* data, size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(fd, bytes, size);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        size -= static_cast<size_t>(put);
    }
    return true;
}

bool read_all_at(int fd, void* data, size_t size, off_t at) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t got = ::pread(fd, bytes, size, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        at += got;
    }
    return true;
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
    // Without following a link, and without waiting on a FIFO put there.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return 0;
    // The size comes from the open file: by its path it could be a newer
    // blob renamed into place since, of another length.
    struct stat info {};
    unsigned char header[8];
    int64_t size = 0;
    std::vector<char> stored(static_cast<size_t>(key_size));
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && read_all_at(fd, header, 8, 0) &&
        get_u64_le(header) == static_cast<uint64_t>(key_size) && info.st_size - 8 >= key_size &&
        read_all_at(fd, stored.data(), stored.size(), 8) && std::memcmp(stored.data(), key, stored.size()) == 0)
        size = static_cast<int64_t>(info.st_size) - 8 - key_size;
    if (size > 0 && value && value_size >= size) {
        if (read_all_at(fd, value, static_cast<size_t>(size), static_cast<off_t>(8 + key_size)))
            ::futimens(fd, nullptr);  // a hit makes the blob the newest, so the trim drops the least used
        else
            size = 0;
    }
    ::close(fd);
    return size;
}

void set_blob(const void* key, int64_t key_size, const void* value, int64_t value_size) {
    if (key_size <= 0 || value_size < 0) return;
    const fs::path final_path = file_for(key, key_size);
    fs::path temp = final_path;
    temp += ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(g_temp_serial.fetch_add(1));
    {
        // A new file of our own: never an existing one, nor through a link.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) return;
        unsigned char header[8];
        put_u64_le(header, static_cast<uint64_t>(key_size));
        bool ok = write_all(fd, header, 8) && write_all(fd, key, static_cast<size_t>(key_size)) &&
                  (value_size == 0 || write_all(fd, value, static_cast<size_t>(value_size)));
        ok = ::close(fd) == 0 && ok;
        if (!ok) {
            ::unlink(temp.c_str());
            return;
        }
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    struct stat old {};
    const uint64_t old_size =
        ::lstat(final_path.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? static_cast<uint64_t>(old.st_size) : 0;
    // A rename replaces the old blob atomically (a link in its place is
    // replaced, never followed); on failure the old blob stays and only the
    // temporary file goes.
    if (::rename(temp.c_str(), final_path.c_str()) != 0) {
        ::unlink(temp.c_str());
        return;
    }
    g_total = g_total - std::min(old_size, g_total) + 8 + static_cast<uint64_t>(key_size) + static_cast<uint64_t>(value_size);
    if (g_total > kTrimAbove) trim_locked(final_path);
}

bool open_folder(const char* folder) {
    if (!folder || !folder[0]) return false;
    std::lock_guard<std::mutex> lock(g_mutex);
    g_dir = fs::u8path(folder);
    g_total = 0;
    std::error_code ec;
    fs::create_directories(g_dir, ec);
    // A folder that is a link would have the driver's blobs written, and
    // trimmed, wherever it points.
    std::string at = g_dir.string();
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    struct stat info {};
    if (::lstat(at.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    const auto cutoff = fs::file_time_type::clock::now() - std::chrono::seconds(3600);
    for (fs::directory_iterator it(g_dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fec;
        uint64_t size = 0;
        if (own_blob(*it, &size)) {
            g_total += size;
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
