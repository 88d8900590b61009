#include "host/host_sound.h"

#include <dlfcn.h>

namespace {

// ALSA's snd_lib_error_handler_t.
using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);
using AlsaSetHandler = int (*)(AlsaErrorHandler handler);

void drop_message(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

extern "C" void gb_host_quiet_sound_library(void) {
    static bool done = false;
    if (done) return;
    done = true;
    void* library = ::dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    auto set_handler = reinterpret_cast<AlsaSetHandler>(::dlsym(library, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(drop_message);
}
