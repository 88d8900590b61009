// The entry points the bridge binds; the bound table lives in its state
// record (lrs_state.h).
#pragma once

#include <string>

#include "video/librashader/lrs_api.h"

namespace lrs {

// The entry points the bridge calls; a name the library does not export is
// a do-nothing substitute that reports no error and gives null objects.
struct Table {
    PFN_libra_instance_abi_version instance_abi_version;
    PFN_libra_instance_api_version instance_api_version;
    PFN_libra_preset_ctx_create preset_ctx_create;
    PFN_libra_preset_ctx_free preset_ctx_free;
    PFN_libra_preset_ctx_set_runtime preset_ctx_set_runtime;
    PFN_libra_preset_create_with_options preset_create_with_options;
    PFN_libra_preset_free preset_free;
    PFN_libra_preset_get_runtime_params preset_get_runtime_params;
    PFN_libra_preset_free_runtime_params preset_free_runtime_params;
    PFN_libra_error_errno error_errno;
    PFN_libra_error_free error_free;
    PFN_libra_error_write error_write;
    PFN_libra_error_free_string error_free_string;
    PFN_libra_gl_filter_chain_create gl_filter_chain_create;
    PFN_libra_gl_filter_chain_frame gl_filter_chain_frame;
    PFN_libra_gl_filter_chain_free gl_filter_chain_free;
    PFN_libra_gl_filter_chain_get_param gl_filter_chain_get_param;
    PFN_libra_gl_filter_chain_set_param gl_filter_chain_set_param;
};

// Every entry a do-nothing substitute: the table before the library is bound.
Table substitute_table(void);
using BindSamplerFn = void (*)(unsigned unit, unsigned sampler);

// The library's file name beside the executable.
constexpr char kLibraryName[] = "librashader.so";

}  // namespace lrs
