/*
 * Finds the executable's folder through /proc and wraps dlopen and dlsym, passing an empty path or
 * null library on as null.
 */
#include "video/librashader/lrs_dl.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

namespace lrs_dl {

std::string executable_dir(void) {
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return {};
    // readlink writes no terminator, so the length must come from n.
    std::string text(path, static_cast<size_t>(n));
    const size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

// RTLD_NOW makes an unresolved function fail the load here, not at its first call.
void* open(const std::string& path) { return path.empty() ? nullptr : ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* symbol(void* library, const char* name) { return library ? ::dlsym(library, name) : nullptr; }

}  // namespace lrs_dl
