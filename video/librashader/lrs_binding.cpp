// Loading and binding librashader, once per process. The library is opened
// by its full path in the executable's folder and stays loaded until exit.
#include <GLES3/gl3.h>
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_paths.h"
#include "host/host_process.h"
#include "video/librashader/lrs_bridge.h"
#include "video/librashader/lrs_state.h"
#include "video/librashader/lrs_table.h"

namespace lrs {
namespace {

// Set before the first check in gb_lrs_init, so a refusal is remembered just like a success and
// the library is not looked for again on each load.
bool g_tried = false;
bool g_ok = false;
// Holds the reason for a refusal or, after success, the version text. gb_lrs_status hands out a
// pointer into it, which is good only until gb_lrs_init writes a new text.
std::string g_status = "librashader has not been loaded yet";

// Substitutes for names the library does not export.
uint64_t no_version(void) { return 0; }
// Reports no error but a null handle. create_chain tests the handle apart from the error, skips
// the runtime call and loads the preset without a context.
libra_error_t no_ctx_create(libra_preset_ctx_t* out) {
    if (out) *out = nullptr;
    return nullptr;
}
libra_error_t no_ctx_free(libra_preset_ctx_t*) { return nullptr; }
libra_error_t no_ctx_set_runtime(libra_preset_ctx_t*, uint32_t) { return nullptr; }
// No error together with a null preset is the pair create_chain turns into its "could not read"
// message, so a missing loader ends as a failed load and not as a null call.
libra_error_t no_preset_create(const char*, libra_preset_ctx_t*, const libra_preset_opt_t*,
                               libra_shader_preset_t* out) {
    if (out) *out = nullptr;
    return nullptr;
}
libra_error_t no_preset_free(libra_shader_preset_t*) { return nullptr; }
// Empties the list, so the copying loop in create_chain runs zero times and the preset simply has
// no parameters.
libra_error_t no_get_params(libra_shader_preset_t*, libra_preset_param_list_t* out) {
    if (out) *out = {};
    return nullptr;
}
libra_error_t no_free_params(libra_preset_param_list_t) { return nullptr; }
int32_t no_errno(libra_error_t) { return 0; }
int32_t no_error_free(libra_error_t*) { return 0; }
// The nonzero result sends take_error to its other branch, which builds the text from the error
// number instead of a message.
int32_t no_error_write(libra_error_t, char** out) {
    if (out) *out = nullptr;
    return 1;
}
int32_t no_free_string(char**) { return 0; }
// A null chain without an error is reported by create_chain as "librashader returned no chain".
libra_error_t no_chain_create(libra_shader_preset_t*, libra_gl_loader_t, const filter_chain_gl_opt_t*,
                              libra_gl_filter_chain_t* out) {
    if (out) *out = nullptr;
    return nullptr;
}
libra_error_t no_chain_frame(libra_gl_filter_chain_t*, size_t, libra_image_gl_t, libra_image_gl_t, const void*,
                             const float*, const frame_gl_opt_t*) {
    return nullptr;
}
libra_error_t no_chain_free(libra_gl_filter_chain_t*) { return nullptr; }
libra_error_t no_get_param(libra_gl_filter_chain_t*, const char*, float*) { return nullptr; }
libra_error_t no_set_param(libra_gl_filter_chain_t*, const char*, float) { return nullptr; }

// Fn is deduced from both the slot and the substitute, so a substitute with the wrong signature
// does not compile. Afterwards the slot is never null, which is why callers use the table without
// checking each entry.
template <class Fn>
void bind(void* library, const char* name, Fn& slot, Fn substitute) {
    void* found = host_library_symbol(library, name);
    slot = found ? reinterpret_cast<Fn>(found) : substitute;
}

}  // namespace

// Entries go to Table's members by position. Most misplaced ones fail to compile because the
// signatures differ, but no_ctx_create and no_ctx_free share one, so swapping those two would go
// unnoticed.
Table substitute_table(void) {
    return {no_version,      no_version,     no_ctx_create,   no_ctx_free,     no_ctx_set_runtime,
            no_preset_create, no_preset_free, no_get_params,   no_free_params,  no_errno,
            no_error_free,   no_error_write, no_free_string,  no_chain_create, no_chain_frame,
            no_chain_free,   no_get_param,   no_set_param};
}

}  // namespace lrs

// Built on the first call, so it can be used from any file without depending on the order in which
// their globals are set up.
LrsBridgeState& lrs_state(void) {
    static LrsBridgeState state;
    return state;
}

bool gb_lrs_gl_version_ok(const char* version) {
    if (!version) return false;
    int major = 0, minor = 0;
    // Tested first because an ES string starts with words, where the plain number scan used for
    // desktop GL would find nothing.
    if (const char* es = std::strstr(version, "OpenGL ES")) {
        // "OpenGL ES" is nine characters, and the loop then skips to the first digit. "OpenGL ES
        // 3.2" gives major 3 and passes; "OpenGL ES-CM 1.1" skips the "-CM " and fails with major
        // 1.
        const char* p = es + 9;
        while (*p && (*p < '0' || *p > '9')) ++p;
        return std::sscanf(p, "%d.%d", &major, &minor) >= 1 && major >= 3;
    }
    // A missing minor number counts as 0: "4" passes on its major alone, while "3" and "3.2" are
    // refused and "3.3" passes.
    return std::sscanf(version, "%d.%d", &major, &minor) >= 1 && (major > 3 || (major == 3 && minor >= 3));
}

std::string gb_lrs_gl_refusal(const char* version) {
    return std::string("librashader needs OpenGL ES 3.0 or OpenGL 3.3; this context is ") + (version ? version : "unknown");
}

extern "C" {

// Checks the context, the library, its ABI and its GL runtime in that order. Each refusal leaves
// its reason in g_status and g_ok false; only the last lines set g_ok.
bool gb_lrs_init(void) {
    auto& binding = lrs_state().binding;
    using namespace lrs;
    if (g_tried) return g_ok;
    g_tried = true;

    // Null when no context is current, which the version check refuses, so the status text at the
    // end can append it without another test.
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!gb_lrs_gl_version_ok(version)) {
        g_status = gb_lrs_gl_refusal(version);
        return false;
    }
    char folder[1024];
    // Folder and library name are joined as they are, so the separator has to be part of one of
    // them.
    void* library = gb_host_executable_dir(folder) ? host_library_open(std::string(folder) + kLibraryName) : nullptr;
    void* abi = host_library_symbol(library, "libra_instance_abi_version");
    if (!abi) {
        g_status = "librashader is not installed (no librashader library beside the executable)";
        return false;
    }
    binding.lr.instance_abi_version = reinterpret_cast<PFN_libra_instance_abi_version>(abi);
    bind(library, "libra_instance_api_version", binding.lr.instance_api_version, no_version);
    const uint64_t abi_version = binding.lr.instance_abi_version();
    // Comes before the other names are bound: with another ABI the function types and records
    // could not be relied on, and the slots below are left as they were.
    if (abi_version != LRS_ABI_VERSION) {
        g_status = "librashader was found but its ABI is " + std::to_string(abi_version) + ", this build expects " +
                   std::to_string(LRS_ABI_VERSION);
        return false;
    }
    bind(library, "libra_preset_ctx_create", binding.lr.preset_ctx_create, no_ctx_create);
    bind(library, "libra_preset_ctx_free", binding.lr.preset_ctx_free, no_ctx_free);
    bind(library, "libra_preset_ctx_set_runtime", binding.lr.preset_ctx_set_runtime, no_ctx_set_runtime);
    bind(library, "libra_preset_create_with_options", binding.lr.preset_create_with_options, no_preset_create);
    bind(library, "libra_preset_free", binding.lr.preset_free, no_preset_free);
    bind(library, "libra_preset_get_runtime_params", binding.lr.preset_get_runtime_params, no_get_params);
    bind(library, "libra_preset_free_runtime_params", binding.lr.preset_free_runtime_params, no_free_params);
    bind(library, "libra_error_errno", binding.lr.error_errno, no_errno);
    bind(library, "libra_error_free", binding.lr.error_free, no_error_free);
    bind(library, "libra_error_write", binding.lr.error_write, no_error_write);
    bind(library, "libra_error_free_string", binding.lr.error_free_string, no_free_string);
    // Asked separately because bind would hide a missing name behind its substitute, and then a
    // build without OpenGL could not be told from a usable one.
    const bool has_gl = host_library_symbol(library, "libra_gl_filter_chain_create") != nullptr;
    bind(library, "libra_gl_filter_chain_create", binding.lr.gl_filter_chain_create, no_chain_create);
    bind(library, "libra_gl_filter_chain_frame", binding.lr.gl_filter_chain_frame, no_chain_frame);
    bind(library, "libra_gl_filter_chain_free", binding.lr.gl_filter_chain_free, no_chain_free);
    bind(library, "libra_gl_filter_chain_get_param", binding.lr.gl_filter_chain_get_param, no_get_param);
    bind(library, "libra_gl_filter_chain_set_param", binding.lr.gl_filter_chain_set_param, no_set_param);
    if (!has_gl) {
        g_status = "librashader was built without its OpenGL runtime (feature runtime-opengl)";
        return false;
    }

    // May stay null; restore_gl_state tests it before unbinding samplers.
    binding.bind_sampler = reinterpret_cast<BindSamplerFn>(SDL_GL_GetProcAddress("glBindSampler"));
    GLint units = 0;
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &units);
    // units starts at 0, so a failed query means no sampler is touched. A driver that reports 192
    // units is cut to 64, which bounds the loop that runs after every frame.
    binding.sampler_units = std::clamp(static_cast<int>(units), 0, 64);

    g_status = "librashader API " + std::to_string(binding.lr.instance_api_version()) + " on " + version;
    g_ok = true;
    std::fprintf(stderr, "[SHADER] %s\n", g_status.c_str());
    return true;
}

// Only reports the result: it stays false until gb_lrs_init has run and succeeded, and asking does
// not start the loading.
bool gb_lrs_available(void) { return lrs::g_ok; }
const char* gb_lrs_status(void) { return lrs::g_status.c_str(); }
// The pointer is into the shared error string, so it must be used or copied before the next load,
// frame failure or gb_lrs_set_error changes that string.
const char* gb_lrs_error(void) { return lrs_state().binding.error.c_str(); }
void gb_lrs_set_error(const char* text) { lrs_state().binding.error = text ? text : ""; }

}  // extern "C"
