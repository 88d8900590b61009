// librashader's C interface over this library's preset reader and GL
// chains: the entry points, records and error numbers the published
// interface has (ABI version 2, option records of version 5), so the
// bridge cannot tell this library from the original.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "video/librashader/lrs_api.h"
#include "video/librashader_gl/rs_chain.h"
#include "video/librashader_gl/rs_preset.h"

#define RS_EXPORT extern "C" __attribute__((visibility("default")))

// librashader's error numbers.
enum : int32_t {
    kUnknownError = 0,
    kInvalidParameter = 1,
    kPresetError = 3,
    kPreprocessError = 4,
    kShaderParameterError = 5,
    kRuntimeError = 7,
};

struct lrs_error_opaque {
    int32_t code;
    std::string message;
};
struct lrs_preset_ctx_opaque {
    uint32_t runtime = 0;
};
struct lrs_preset_opaque {
    rs::PresetData data;
};
struct lrs_gl_chain_opaque {
    std::unique_ptr<rs::Chain> chain;
};

namespace {

libra_error_t fail(int32_t code, std::string message) {
    return new (std::nothrow) lrs_error_opaque{code, std::move(message)};
}

char* copy(const std::string& text) {
    char* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out) std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

// A preset fails as a preset when its file is at fault, as a preprocess
// step when one of its sources is.
int32_t preset_code(const std::string& message) {
    return message.find(".slang:") != std::string::npos || message.find(".slang ") != std::string::npos ||
                   message.find("#pragma") != std::string::npos || message.find("#include") != std::string::npos
               ? kPreprocessError
               : kPresetError;
}

}  // namespace

RS_EXPORT uint64_t libra_instance_abi_version(void) { return LRS_ABI_VERSION; }
RS_EXPORT uint64_t libra_instance_api_version(void) { return 1; }

RS_EXPORT libra_error_t libra_preset_ctx_create(libra_preset_ctx_t* out) {
    if (!out) return fail(kInvalidParameter, "preset context: no place for the context");
    *out = new (std::nothrow) lrs_preset_ctx_opaque{};
    return *out ? nullptr : fail(kUnknownError, "preset context: out of memory");
}

RS_EXPORT libra_error_t libra_preset_ctx_free(libra_preset_ctx_t* context) {
    if (!context) return fail(kInvalidParameter, "preset context: none given");
    delete *context;
    *context = nullptr;
    return nullptr;
}

RS_EXPORT libra_error_t libra_preset_ctx_set_runtime(libra_preset_ctx_t* context, uint32_t runtime) {
    if (!context || !*context) return fail(kInvalidParameter, "preset context: none given");
    (*context)->runtime = runtime;
    return nullptr;
}

RS_EXPORT libra_error_t libra_preset_create_with_options(const char* path, libra_preset_ctx_t*,
                                                         const libra_preset_opt_t*, libra_shader_preset_t* out) {
    if (!out) return fail(kInvalidParameter, "preset: no place for the preset");
    *out = nullptr;
    if (!path || !path[0]) return fail(kInvalidParameter, "preset: no path");
    try {
        auto preset = std::make_unique<lrs_preset_opaque>();
        std::string error;
        if (!rs::load_preset(path, &preset->data, &error)) return fail(preset_code(error), error);
        *out = preset.release();
        return nullptr;
    } catch (const std::exception& e) {
        return fail(kUnknownError, std::string("preset: ") + e.what());
    }
}

RS_EXPORT libra_error_t libra_preset_free(libra_shader_preset_t* preset) {
    if (!preset) return fail(kInvalidParameter, "preset: none given");
    delete *preset;
    *preset = nullptr;
    return nullptr;
}

RS_EXPORT libra_error_t libra_preset_get_runtime_params(libra_shader_preset_t* preset, libra_preset_param_list_t* out) {
    if (!preset || !*preset || !out) return fail(kInvalidParameter, "parameters: no preset");
    *out = {};
    const auto& declared = (*preset)->data.parameters;
    if (declared.empty()) return nullptr;
    auto* list = static_cast<libra_preset_param_t*>(std::calloc(declared.size(), sizeof(libra_preset_param_t)));
    if (!list) return fail(kUnknownError, "parameters: out of memory");
    for (size_t i = 0; i < declared.size(); ++i) {
        list[i].name = copy(declared[i].name);
        list[i].description = copy(declared[i].description);
        list[i].initial = declared[i].initial;
        list[i].minimum = declared[i].minimum;
        list[i].maximum = declared[i].maximum;
        list[i].step = declared[i].step;
    }
    out->parameters = list;
    out->length = declared.size();
    return nullptr;
}

RS_EXPORT libra_error_t libra_preset_free_runtime_params(libra_preset_param_list_t list) {
    auto* entries = const_cast<libra_preset_param_t*>(list.parameters);
    for (uint64_t i = 0; entries && i < list.length; ++i) {
        std::free(const_cast<char*>(entries[i].name));
        std::free(const_cast<char*>(entries[i].description));
    }
    std::free(entries);
    return nullptr;
}

RS_EXPORT int32_t libra_error_errno(libra_error_t error) { return error ? error->code : kUnknownError; }

RS_EXPORT int32_t libra_error_free(libra_error_t* error) {
    if (!error) return 1;
    delete *error;
    *error = nullptr;
    return 0;
}

RS_EXPORT int32_t libra_error_write(libra_error_t error, char** out) {
    if (!error || !out) return 1;
    *out = copy(error->message);
    return *out ? 0 : 1;
}

RS_EXPORT int32_t libra_error_free_string(char** text) {
    if (!text) return 1;
    std::free(*text);
    *text = nullptr;
    return 0;
}

RS_EXPORT libra_error_t libra_gl_filter_chain_create(libra_shader_preset_t* preset, libra_gl_loader_t loader,
                                                     const filter_chain_gl_opt_t* options,
                                                     libra_gl_filter_chain_t* out) {
    if (!out) return fail(kInvalidParameter, "chain: no place for the chain");
    *out = nullptr;
    if (!preset || !*preset) return fail(kInvalidParameter, "chain: no preset");
    if (!loader) return fail(kInvalidParameter, "chain: no GL loader");
    const bool use_cache = !(options && options->version >= 1 && options->disable_cache);
    try {
        std::string error;
        auto chain = rs::Chain::create((*preset)->data, loader, use_cache, &error);
        // The chain takes the preset, as librashader's does.
        delete *preset;
        *preset = nullptr;
        if (!chain) return fail(kRuntimeError, error);
        *out = new lrs_gl_chain_opaque{std::move(chain)};
        return nullptr;
    } catch (const std::exception& e) {
        return fail(kUnknownError, std::string("chain: ") + e.what());
    }
}

RS_EXPORT libra_error_t libra_gl_filter_chain_frame(libra_gl_filter_chain_t* chain, size_t frame_count,
                                                    libra_image_gl_t image, libra_image_gl_t out, const void*,
                                                    const float* mvp, const frame_gl_opt_t* options) {
    if (!chain || !*chain) return fail(kInvalidParameter, "frame: no chain");
    rs::FrameInput input;
    input.original = {image.handle, static_cast<int>(image.width), static_cast<int>(image.height)};
    input.out_texture = out.handle;
    input.out_width = static_cast<int>(out.width);
    input.out_height = static_cast<int>(out.height);
    input.mvp = mvp;
    input.frame_count = frame_count;
    if (options && options->version >= 1) {
        input.clear_history = options->clear_history != 0;
        input.frame_direction = options->field12 ? options->field12 : 1;
        input.rotation = options->field16;
        input.frames_per_second = options->frames_per_second;
        input.frame_time_ms = options->frame_time_ms;
    }
    try {
        std::string error;
        if (!(*chain)->chain->frame(input, &error)) return fail(kRuntimeError, error);
        return nullptr;
    } catch (const std::exception& e) {
        return fail(kUnknownError, std::string("frame: ") + e.what());
    }
}

RS_EXPORT libra_error_t libra_gl_filter_chain_free(libra_gl_filter_chain_t* chain) {
    if (!chain) return fail(kInvalidParameter, "chain: none given");
    delete *chain;
    *chain = nullptr;
    return nullptr;
}

RS_EXPORT libra_error_t libra_gl_filter_chain_get_param(libra_gl_filter_chain_t* chain, const char* name, float* out) {
    if (!chain || !*chain || !name || !out) return fail(kInvalidParameter, "parameter: no chain or name");
    if (!(*chain)->chain->get_param(name, out))
        return fail(kShaderParameterError, std::string("parameter: the preset has no parameter ") + name);
    return nullptr;
}

RS_EXPORT libra_error_t libra_gl_filter_chain_set_param(libra_gl_filter_chain_t* chain, const char* name, float value) {
    if (!chain || !*chain || !name) return fail(kInvalidParameter, "parameter: no chain or name");
    if (!(*chain)->chain->set_param(name, value))
        return fail(kShaderParameterError, std::string("parameter: the preset has no parameter ") + name);
    return nullptr;
}
