// For the tests and the bench: opens a librashader.so by path and takes
// every entry point the bridge uses, typed as the bridge's interface has them.
#pragma once

#include <dlfcn.h>

#include <string>

#include "video/librashader/lrs_api.h"

namespace rs_open {

struct Library {
    void* handle = nullptr;
    PFN_libra_instance_abi_version abi_version = nullptr;
    PFN_libra_preset_create_with_options preset_create = nullptr;
    PFN_libra_preset_free preset_free = nullptr;
    PFN_libra_preset_get_runtime_params get_params = nullptr;
    PFN_libra_preset_free_runtime_params free_params = nullptr;
    PFN_libra_error_errno error_errno = nullptr;
    PFN_libra_error_free error_free = nullptr;
    PFN_libra_error_write error_write = nullptr;
    PFN_libra_error_free_string error_free_string = nullptr;
    PFN_libra_gl_filter_chain_create chain_create = nullptr;
    PFN_libra_gl_filter_chain_frame chain_frame = nullptr;
    PFN_libra_gl_filter_chain_free chain_free = nullptr;
    PFN_libra_gl_filter_chain_get_param get_param = nullptr;
    PFN_libra_gl_filter_chain_set_param set_param = nullptr;

    // The error's text, and the error freed; "" for no error.
    std::string take(libra_error_t error) const {
        if (!error) return {};
        std::string text;
        char* message = nullptr;
        if (error_write(error, &message) == 0 && message) {
            text = message;
            error_free_string(&message);
        }
        error_free(&error);
        return text.empty() ? "error" : text;
    }
};

template <class Fn>
bool take_symbol(void* handle, const char* name, Fn* slot) {
    *slot = reinterpret_cast<Fn>(dlsym(handle, name));
    return *slot != nullptr;
}

// False (and the library closed) when the file or an entry point is missing.
inline bool open(const std::string& path, Library* lib) {
    lib->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib->handle) return false;
    void* h = lib->handle;
    const bool ok = take_symbol(h, "libra_instance_abi_version", &lib->abi_version) &&
                    take_symbol(h, "libra_preset_create_with_options", &lib->preset_create) &&
                    take_symbol(h, "libra_preset_free", &lib->preset_free) &&
                    take_symbol(h, "libra_preset_get_runtime_params", &lib->get_params) &&
                    take_symbol(h, "libra_preset_free_runtime_params", &lib->free_params) &&
                    take_symbol(h, "libra_error_errno", &lib->error_errno) &&
                    take_symbol(h, "libra_error_free", &lib->error_free) &&
                    take_symbol(h, "libra_error_write", &lib->error_write) &&
                    take_symbol(h, "libra_error_free_string", &lib->error_free_string) &&
                    take_symbol(h, "libra_gl_filter_chain_create", &lib->chain_create) &&
                    take_symbol(h, "libra_gl_filter_chain_frame", &lib->chain_frame) &&
                    take_symbol(h, "libra_gl_filter_chain_free", &lib->chain_free) &&
                    take_symbol(h, "libra_gl_filter_chain_get_param", &lib->get_param) &&
                    take_symbol(h, "libra_gl_filter_chain_set_param", &lib->set_param);
    if (!ok) {
        dlclose(h);
        *lib = Library{};
    }
    return ok;
}

// The records as the bridge fills them.
inline libra_preset_opt_t preset_options(void) {
    libra_preset_opt_t o{};
    o.version = LRS_OPTIONS_VERSION;
    o.option_a = o.option_b = 1;
    return o;
}
inline filter_chain_gl_opt_t chain_options(bool disable_cache) {
    filter_chain_gl_opt_t o{};
    o.version = LRS_OPTIONS_VERSION;
    o.disable_cache = disable_cache ? 1 : 0;
    return o;
}
inline frame_gl_opt_t frame_options(bool clear_history) {
    frame_gl_opt_t o{};
    o.version = LRS_OPTIONS_VERSION;
    o.clear_history = clear_history ? 1 : 0;
    o.field12 = 1;
    o.field20 = 1;
    o.field24 = 1;
    o.frames_per_second = 59.7275f;
    o.field44 = 200.0f;
    return o;
}

}  // namespace rs_open
