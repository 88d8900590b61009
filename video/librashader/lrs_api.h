// librashader's C interface as this bridge uses it: the records it fills and
// the entry-point types, written from the library's published layout (ABI
// version 2, option records of version 5). Sizes and offsets are checked so
// a change here cannot silently break the calls.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using libra_error_t = struct lrs_error_opaque*;
using libra_preset_ctx_t = struct lrs_preset_ctx_opaque*;
using libra_shader_preset_t = struct lrs_preset_opaque*;
using libra_gl_filter_chain_t = struct lrs_gl_chain_opaque*;
using libra_gl_loader_t = const void* (*)(const char* name);

// The preset context's runtime: 1 is OpenGL.
constexpr uint32_t LIBRA_PRESET_CTX_RUNTIME_GL = 1;
// gb_lrs_init compares this for equality, not as a minimum: a library that reports 1 or 3 is
// refused before any record below is handed to it.
constexpr uint64_t LRS_ABI_VERSION = 2;
// Goes into the version field of all three option records. lrs_chain.cpp zero-initialises each
// record first, so the reserved bytes and the fields it does not name reach the library as 0.
constexpr uint64_t LRS_OPTIONS_VERSION = 5;

// Passed by address to the preset loader. 8 bytes of version, two single bytes and 6 reserved ones
// make 16, so the record ends on the 8-byte boundary its first field asks for.
struct libra_preset_opt_t {
    uint64_t version;  // 5
    uint8_t option_a;  // the two booleans that follow the version: both 1
    uint8_t option_b;
    uint8_t reserved[6];
};

// The four reserved bytes put disable_cache at 8 + 4 = 12; removing them would move the switch to
// offset 8, where the library would not look for it.
struct filter_chain_gl_opt_t {
    uint64_t version;  // 5
    uint8_t reserved8[4];
    uint8_t disable_cache;  // 1 turns librashader's own shader cache off
    uint8_t reserved13[3];
};

// Handed over by value, twice in each frame call, so its size and field order are part of the
// calling convention and not only of a memory layout.
struct libra_image_gl_t {
    uint32_t handle;  // texture name
    uint32_t format;  // GL_RGBA8
    uint32_t width;
    uint32_t height;
};

// Filled anew for each frame by frame_options. The three bytes after clear_history bring the next
// field to offset 12, and the 40 reserved bytes at the end take the record from 48 to 88.
struct frame_gl_opt_t {
    uint64_t version;  // 5
    uint8_t clear_history;
    uint8_t reserved9[3];
    int32_t field12;   // 1
    uint32_t field16;  // 0
    uint32_t field20;  // 1
    uint32_t field24;  // 1
    float field28;     // 0.0
    float frames_per_second;
    // Whole milliseconds since the chain's previous frame; 0 when there is no previous frame, as
    // on the first one after a load.
    uint32_t frame_time_ms;
    uint32_t field40;  // 0
    float field44;     // 200.0
    uint8_t reserved48[40];
};

// The strings belong to the library's list, so a caller that needs them after freeing the list
// must copy them first, as create_chain does.
struct libra_preset_param_t {
    const char* name;
    const char* description;
    float initial;
    float minimum;
    float maximum;
    float step;
};

// Filled through a pointer but given back by value to the free call, so the pointer and length
// must still be the ones the library wrote.
struct libra_preset_param_list_t {
    const libra_preset_param_t* parameters;
    uint64_t length;
};

using PFN_libra_instance_abi_version = uint64_t (*)(void);
using PFN_libra_instance_api_version = uint64_t (*)(void);
using PFN_libra_preset_ctx_create = libra_error_t (*)(libra_preset_ctx_t* out);
using PFN_libra_preset_ctx_free = libra_error_t (*)(libra_preset_ctx_t* context);
using PFN_libra_preset_ctx_set_runtime = libra_error_t (*)(libra_preset_ctx_t* context, uint32_t runtime);
using PFN_libra_preset_create_with_options = libra_error_t (*)(const char* path, libra_preset_ctx_t* context,
                                                               const libra_preset_opt_t* options,
                                                               libra_shader_preset_t* out);
using PFN_libra_preset_free = libra_error_t (*)(libra_shader_preset_t* preset);
using PFN_libra_preset_get_runtime_params = libra_error_t (*)(libra_shader_preset_t* preset,
                                                              libra_preset_param_list_t* out);
using PFN_libra_preset_free_runtime_params = libra_error_t (*)(libra_preset_param_list_t list);
using PFN_libra_error_errno = int32_t (*)(libra_error_t error);
using PFN_libra_error_free = int32_t (*)(libra_error_t* error);
using PFN_libra_error_write = int32_t (*)(libra_error_t error, char** out);
using PFN_libra_error_free_string = int32_t (*)(char** text);
using PFN_libra_gl_filter_chain_create = libra_error_t (*)(libra_shader_preset_t* preset, libra_gl_loader_t loader,
                                                           const filter_chain_gl_opt_t* options,
                                                           libra_gl_filter_chain_t* out);
using PFN_libra_gl_filter_chain_frame = libra_error_t (*)(libra_gl_filter_chain_t* chain, size_t frame_count,
                                                          libra_image_gl_t image, libra_image_gl_t out,
                                                          const void* viewport, const float* mvp,
                                                          const frame_gl_opt_t* options);
using PFN_libra_gl_filter_chain_free = libra_error_t (*)(libra_gl_filter_chain_t* chain);
using PFN_libra_gl_filter_chain_get_param = libra_error_t (*)(libra_gl_filter_chain_t* chain, const char* name,
                                                              float* out);
using PFN_libra_gl_filter_chain_set_param = libra_error_t (*)(libra_gl_filter_chain_t* chain, const char* name,
                                                              float value);

}  // extern "C"

static_assert(sizeof(libra_preset_opt_t) == 16 && offsetof(libra_preset_opt_t, option_a) == 8 &&
              offsetof(libra_preset_opt_t, option_b) == 9);
static_assert(sizeof(filter_chain_gl_opt_t) == 16 && offsetof(filter_chain_gl_opt_t, disable_cache) == 12);
static_assert(sizeof(libra_image_gl_t) == 16);
// 48 bytes of named fields plus 40 reserved ones give 88. A field added in the reserved area has
// to shrink reserved48 by its own size to keep this true.
static_assert(sizeof(frame_gl_opt_t) == 88);
static_assert(offsetof(frame_gl_opt_t, clear_history) == 8 && offsetof(frame_gl_opt_t, field12) == 12 &&
              offsetof(frame_gl_opt_t, field16) == 16 && offsetof(frame_gl_opt_t, field20) == 20 &&
              offsetof(frame_gl_opt_t, field24) == 24 && offsetof(frame_gl_opt_t, field28) == 28 &&
              offsetof(frame_gl_opt_t, frames_per_second) == 32 && offsetof(frame_gl_opt_t, frame_time_ms) == 36 &&
              offsetof(frame_gl_opt_t, field40) == 40 && offsetof(frame_gl_opt_t, field44) == 44 &&
              offsetof(frame_gl_opt_t, reserved48) == 48);
// Two 8-byte pointers and four 4-byte floats give 32, with the floats starting at 16. This holds
// only for 64-bit pointers: a 32-bit build would come to 24 and stop here.
static_assert(sizeof(libra_preset_param_t) == 32 && offsetof(libra_preset_param_t, initial) == 16 &&
              offsetof(libra_preset_param_t, step) == 28);
static_assert(sizeof(libra_preset_param_list_t) == 16);
