// A stand-in for librashader, built by the tests only, with the entry points
// and records the bridge uses. It reads presets with the tree's own slang
// reader; its runtime parameters are the "#pragma parameter" lines of the
// pass sources, listed last-declared first so the bridge's reordering
// shows. Its chain copies the input to the output through the GL functions
// the loader hands it, or inverts them when the preset sets fake_invert.
// It checks every byte of the records it is given, keeps the last ones and
// counts its calls; tests reach these through the extra fake_lrs_ exports.
//
// Preset keys that switch behaviour (numeric, so the reader keeps them as
// parameter values): fake_invert, fake_compile_error, fake_compile_errno,
// fake_no_chain, fake_gl_error, fake_draw_nothing, fake_crash, fake_hang,
// fake_recurse. FAKE_LRS_ABI in the environment replaces the ABI number.
#include <GLES3/gl3.h>

#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "video/librashader/lrs_api.h"
#include "video/slang/slang_preset.h"

// C linkage keeps the names unmangled so they can be looked up by name in the loaded library, and
// default visibility exports them even when the build hides symbols.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

// Entry points return null for success or one of these, made by fail(). The caller owns it and
// gives it back through libra_error_free.
struct lrs_error_opaque {
    int32_t code;
    std::string message;  // empty: writing the message fails
};

struct lrs_preset_ctx_opaque {
    // Starts at a value that libra_preset_create_with_options refuses, so the runtime has to be
    // set before a preset can be made.
    uint32_t runtime = 0;
};

namespace {

// The variant without the OpenGL runtime leaves part of this unused.
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-variable"

struct Declared {
    std::string name, description;
    float initial, minimum, maximum, step;
};

// What a preset handle points to. `declared` holds the parameters found in the pass sources, while
// `values` also holds keys that only the preset file sets, such as the fake_ switches.
struct Preset {
    std::string path;
    SlangPreset preset;
    std::vector<Declared> declared;  // declaration order
    std::map<std::string, float> values;
    float flag(const char* key) const {
        auto it = values.find(key);
        // A missing switch reads as 0, which callers treat as off.
        return it == values.end() ? 0.0f : it->second;
    }
};

// GL functions obtained from the caller's loader, with their types taken from the GL header.
// decltype does not evaluate its operand, so these declarations need no direct link to the GL
// functions.
struct Gl {
    decltype(&glCreateShader) CreateShader;
    decltype(&glShaderSource) ShaderSource;
    decltype(&glCompileShader) CompileShader;
    decltype(&glCreateProgram) CreateProgram;
    decltype(&glAttachShader) AttachShader;
    decltype(&glLinkProgram) LinkProgram;
    decltype(&glDeleteShader) DeleteShader;
    decltype(&glDeleteProgram) DeleteProgram;
    decltype(&glGetProgramiv) GetProgramiv;
    decltype(&glUseProgram) UseProgram;
    decltype(&glGenFramebuffers) GenFramebuffers;
    decltype(&glDeleteFramebuffers) DeleteFramebuffers;
    decltype(&glBindFramebuffer) BindFramebuffer;
    decltype(&glFramebufferTexture2D) FramebufferTexture2D;
    decltype(&glViewport) Viewport;
    decltype(&glActiveTexture) ActiveTexture;
    decltype(&glBindTexture) BindTexture;
    decltype(&glTexParameteri) TexParameteri;
    decltype(&glGetUniformLocation) GetUniformLocation;
    decltype(&glUniform1i) Uniform1i;
    decltype(&glUniform1f) Uniform1f;
    decltype(&glDrawArrays) DrawArrays;
    decltype(&glEnable) Enable;
    decltype(&glDisable) Disable;
    decltype(&glBindBuffer) BindBuffer;
    decltype(&glGetAttribLocation) GetAttribLocation;
    decltype(&glEnableVertexAttribArray) EnableVertexAttribArray;
    decltype(&glDisableVertexAttribArray) DisableVertexAttribArray;
    decltype(&glVertexAttribPointer) VertexAttribPointer;
};

// What a filter chain handle points to. The switches are fixed when the chain is created; only
// `values` can change afterwards, through libra_gl_filter_chain_set_param.
struct Chain {
    int serial;
    Gl gl;
    unsigned program = 0;
    bool invert = false, gl_error = false, draw_nothing = false;
    std::map<std::string, float> values;
};

// Calls by full entry point name. Nothing here resets them, so a count runs from the moment the
// library was loaded.
std::map<std::string, int> g_calls;
// Used for lookup only: a chain belongs to the holder of its handle, and
// libra_gl_filter_chain_free must take it off this list before deleting it.
std::vector<Chain*> g_chains;  // live, in creation order
int g_chain_serial = 0;
// Countdowns: each failing call uses one up, and at 0 calls succeed again.
int g_fail_frames = 0, g_fail_creates = 0;
int g_frame_ms = 0, g_frame_wait_ms = 0;

// Processor time used by the calling thread alone. It stands still while the thread sleeps or
// waits for its turn, unlike a wall clock.
uint64_t thread_cpu_ns() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Widened before multiplying so the product is formed in 64 bits: 2 s and 5 ns give
    // 2000000005.
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}
// Raw copies of the latest records, kept as bytes so that padding can be checked as well as
// fields. They are all zero until the first call.
uint8_t g_last_preset_options[16], g_last_chain_options[16], g_last_frame_options[88], g_last_images[32];
size_t g_last_frame_count = 0;
// Names the latest record check that failed. A later good record does not clear it.
std::string g_bad_record;

lrs_error_opaque* fail(int32_t code, std::string message) { return new lrs_error_opaque{code, std::move(message)}; }

void count(const char* name) { ++g_calls[name]; }

// Covers `from` up to but not including `to`, so zero(p, 10, 16) looks at bytes 10 to 15.
bool zero(const uint8_t* p, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i)
        if (p[i]) return false;
    return true;
}
uint64_t u64(const uint8_t* p) {
    uint64_t v;
    // Copied because a byte pointer need not be aligned for a 64-bit read; the value is taken in
    // the machine's own byte order. The two readers below work alike.
    std::memcpy(&v, p, 8);
    return v;
}
uint32_t u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
float f32(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

// The bridge's record bytes, checked against the documented layout.
const char* check_preset_options(const uint8_t* p) {
    // Each check returns null for a good record or a literal naming the first part that is wrong,
    // which becomes the error message. Here the version takes bytes 0 to 7, the flags 8 and 9, and
    // the remaining six must be zero so that uninitialised bytes show up.
    if (u64(p) != 5) return "preset options version";
    if (p[8] != 1 || p[9] != 1) return "preset options flags";
    if (!zero(p, 10, 16)) return "preset options padding";
    return nullptr;
}
const char* check_chain_options(const uint8_t* p) {
    if (u64(p) != 5) return "chain options version";
    if (p[12] > 1) return "chain options cache flag";
    // With the version and the flag at byte 12, these two ranges account for all 16 bytes.
    if (!zero(p, 8, 12) || !zero(p, 13, 16)) return "chain options padding";
    return nullptr;
}
const char* check_frame_options(const uint8_t* p) {
    if (u64(p) != 5) return "frame options version";
    if (p[8] > 1 || !zero(p, 9, 12)) return "frame options clear flag";
    if (static_cast<int32_t>(u32(p + 12)) != 1 || u32(p + 16) != 0 || u32(p + 20) != 1 || u32(p + 24) != 1)
        return "frame options integers";
    // Compared exactly on purpose: equal float constants have equal bits, so a difference means
    // another value was passed.
    if (f32(p + 28) != 0.0f || f32(p + 32) != 59.7275f || f32(p + 44) != 200.0f) return "frame options floats";
    if (u32(p + 40) != 0 || !zero(p, 48, 88)) return "frame options padding";
    return nullptr;
}
const char* check_image(const libra_image_gl_t& image) {
    if (image.handle == 0) return "image texture";
    if (image.format != 0x8058) return "image format";
    if (image.width == 0 || image.height == 0) return "image size";
    return nullptr;
}

// Collects the parameters of one pass source in file order. A file that cannot be opened gives an
// empty list, since the first getline fails.
std::vector<Declared> read_pragmas(const std::string& path) {
    std::vector<Declared> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("#pragma parameter ", 0) != 0) continue;
        std::istringstream words(line.substr(18));
        Declared d{};
        words >> d.name;
        std::string rest;
        std::getline(words, rest);
        // When there is no opening quote, open + 1 wraps to 0 and the second search is harmless;
        // the test below then drops the line.
        const size_t open = rest.find('"'), close = rest.find('"', open + 1);
        if (open == std::string::npos || close == std::string::npos) continue;
        d.description = rest.substr(open + 1, close - open - 1);
        std::istringstream numbers(rest.substr(close + 1));
        // For a line ending in GAIN "Gain level" 1.0 0.0 2.0 0.1 this gives initial 1, minimum 0,
        // maximum 2 and step 0.1. Numbers left out stay 0.
        numbers >> d.initial >> d.minimum >> d.maximum >> d.step;
        out.push_back(d);
    }
    return out;
}

template <class T>
bool load(libra_gl_loader_t loader, const char* name, T& slot) {
    // The slot's own type decides the cast, so a function cannot be stored under the wrong
    // signature. A name the loader does not know leaves null in the slot and returns false.
    slot = reinterpret_cast<T>(const_cast<void*>(loader(name)));
    return slot != nullptr;
}

bool load_gl(libra_gl_loader_t loader, Gl& gl) {
    bool ok = true;
// load() stands before `&& ok` so that it still runs after an earlier miss; one miss keeps the
// result false to the end. FAKE_GL(Viewport) looks up "glViewport" and stores it in gl.Viewport.
#define FAKE_GL(fn) ok = load(loader, "gl" #fn, gl.fn) && ok
    FAKE_GL(CreateShader); FAKE_GL(ShaderSource); FAKE_GL(CompileShader); FAKE_GL(CreateProgram);
    FAKE_GL(AttachShader); FAKE_GL(LinkProgram); FAKE_GL(DeleteShader); FAKE_GL(DeleteProgram);
    FAKE_GL(GetProgramiv); FAKE_GL(UseProgram); FAKE_GL(GenFramebuffers); FAKE_GL(DeleteFramebuffers);
    FAKE_GL(BindFramebuffer); FAKE_GL(FramebufferTexture2D); FAKE_GL(Viewport); FAKE_GL(ActiveTexture);
    FAKE_GL(BindTexture); FAKE_GL(TexParameteri); FAKE_GL(GetUniformLocation); FAKE_GL(Uniform1i);
    FAKE_GL(Uniform1f); FAKE_GL(DrawArrays); FAKE_GL(Enable); FAKE_GL(Disable); FAKE_GL(BindBuffer);
    FAKE_GL(GetAttribLocation); FAKE_GL(EnableVertexAttribArray); FAKE_GL(DisableVertexAttribArray);
    FAKE_GL(VertexAttribPointer);
#undef FAKE_GL
    return ok;
}

// A full-screen triangle from gl_VertexID is not in GLSL ES 1.00, so the
// corners come from a client-side array.
const char kVertex[] =
    "attribute vec2 a_pos;\n"
    "varying vec2 v_uv;\n"
    "void main() { v_uv = a_pos * 0.5 + 0.5; gl_Position = vec4(a_pos, 0.0, 1.0); }\n";
// u_invert is 0 or 1, so mix() picks the colour or its complement: 0.25 stays 0.25 or becomes
// 0.75. Alpha is always written as 1.
const char kFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D u_tex;\n"
    "uniform float u_invert;\n"
    "varying vec2 v_uv;\n"
    "void main() {\n"
    "    vec4 c = texture2D(u_tex, v_uv);\n"
    "    gl_FragColor = vec4(mix(c.rgb, vec3(1.0) - c.rgb, u_invert), 1.0);\n"
    "}\n";

// Returns 0 on failure, which GL never uses as a program name. Compile results are not queried,
// because a shader that did not compile makes the link fail too.
unsigned build_program(const Gl& gl) {
    unsigned vs = gl.CreateShader(GL_VERTEX_SHADER), fs = gl.CreateShader(GL_FRAGMENT_SHADER);
    const char* v = kVertex;
    const char* f = kFragment;
    gl.ShaderSource(vs, 1, &v, nullptr);
    gl.ShaderSource(fs, 1, &f, nullptr);
    gl.CompileShader(vs);
    gl.CompileShader(fs);
    unsigned program = gl.CreateProgram();
    gl.AttachShader(program, vs);
    gl.AttachShader(program, fs);
    gl.LinkProgram(program);
    // Attached shaders are only marked here and go away with the program, so deleting the program
    // later is the whole clean-up.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    int linked = 0;
    gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        gl.DeleteProgram(program);
        return 0;
    }
    return program;
}

// Deep enough to exhaust any thread's stack long before the bound.
int recurse(int depth) {
    // Each level holds at least 4096 bytes, so an 8 MiB stack is gone after about 2000 levels. The
    // volatile array keeps the compiler from dropping the space, and adding pad[0] after the call
    // keeps the recursion from becoming a loop.
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth > (1 << 30)) return pad[0];
    return recurse(depth + 1) + pad[0];
}

}  // namespace

#ifndef FAKE_LRS_NO_ABI
FAKE_EXPORT uint64_t libra_instance_abi_version(void) {
    count("libra_instance_abi_version");
    // Read on every call, so a change to the environment shows at the next query. Text that is not
    // a number gives 0.
    const char* abi = std::getenv("FAKE_LRS_ABI");
    return abi ? std::strtoull(abi, nullptr, 10) : 2;
}
#endif
FAKE_EXPORT uint64_t libra_instance_api_version(void) {
    count("libra_instance_api_version");
    return 7;
}

FAKE_EXPORT libra_error_t libra_preset_ctx_create(libra_preset_ctx_t* out) {
    count("libra_preset_ctx_create");
    *out = new lrs_preset_ctx_opaque;
    return nullptr;
}

FAKE_EXPORT libra_error_t libra_preset_ctx_free(libra_preset_ctx_t* context) {
    count("libra_preset_ctx_free");
    // The pointer may already be null after a preset consumed the context; deleting null does
    // nothing.
    delete *context;
    *context = nullptr;
    return nullptr;
}

FAKE_EXPORT libra_error_t libra_preset_ctx_set_runtime(libra_preset_ctx_t* context, uint32_t runtime) {
    count("libra_preset_ctx_set_runtime");
    if (!context || !*context) return fail(1, "no context");
    (*context)->runtime = runtime;
    return nullptr;
}

FAKE_EXPORT libra_error_t libra_preset_create_with_options(const char* path, libra_preset_ctx_t* context,
                                                           const libra_preset_opt_t* options,
                                                           libra_shader_preset_t* out) {
    count("libra_preset_create_with_options");
    // Copied before it is checked, so a refused record can still be read back.
    std::memcpy(g_last_preset_options, options, 16);
    // Stores the name for fake_lrs_bad_record and passes the same text on as the error message.
    if (const char* bad = check_preset_options(g_last_preset_options)) return fail(2, g_bad_record = bad);
    // The two refusals up to here leave the context with the caller. Past this point it is gone,
    // even if the preset cannot be read.
    if (!context || !*context || (*context)->runtime != 1) return fail(3, "the context must select OpenGL");
    // The context is consumed, as the library does.
    delete *context;
    *context = nullptr;
    *out = nullptr;
    // The caller must look at the handle as well as the error, since both are null in this case.
    if (::access(path, R_OK) != 0) return nullptr;  // nothing read, no error
    auto* preset = new Preset;
    preset->path = path;
    std::string error;
    if (!slang_preset_read(path, &preset->preset, &error)) {
        delete preset;
        return fail(4, error);
    }
    for (const SlangPresetPass& pass : preset->preset.passes)
        for (const Declared& d : read_pragmas(pass.shader)) {
            bool seen = false;
            // When several passes declare the same name, the first declaration wins and fixes its
            // place in the order.
            for (const Declared& e : preset->declared) seen = seen || e.name == d.name;
            if (!seen) preset->declared.push_back(d);
        }
    for (const Declared& d : preset->declared) preset->values[d.name] = d.initial;
    // Must follow the initial values so that the preset file overrides them: a parameter declared
    // with 1.0 and set to 1.5 in the preset ends as 1.5. Keys that no pass declares are added here
    // too.
    for (const auto& [key, value] : preset->preset.parameters) preset->values[key] = std::strtof(value.c_str(), nullptr);
    *out = reinterpret_cast<libra_shader_preset_t>(preset);
    return nullptr;
}

FAKE_EXPORT libra_error_t libra_preset_free(libra_shader_preset_t* preset) {
    count("libra_preset_free");
    delete reinterpret_cast<Preset*>(*preset);
    *preset = nullptr;
    return nullptr;
}

FAKE_EXPORT libra_error_t libra_preset_get_runtime_params(libra_shader_preset_t* handle, libra_preset_param_list_t* out) {
    count("libra_preset_get_runtime_params");
    const Preset* preset = reinterpret_cast<const Preset*>(*handle);
    auto* entries = new libra_preset_param_t[preset->declared.size() + 1];
    size_t n = 0;
    // Declarations A, B, C are listed as C, B, A. The strings are copies, so the list stays valid
    // after the preset is freed, and the number given is the declared initial value even where the
    // preset file sets another.
    for (auto it = preset->declared.rbegin(); it != preset->declared.rend(); ++it)
        entries[n++] = {strdup(it->name.c_str()), strdup(it->description.c_str()), it->initial, it->minimum,
                        it->maximum, it->step};
    *out = {entries, n};
    return nullptr;
}

FAKE_EXPORT libra_error_t libra_preset_free_runtime_params(libra_preset_param_list_t list) {
    count("libra_preset_free_runtime_params");
    // Undoes the allocations above in kind: free() for the strdup copies, delete[] for the array.
    for (uint64_t i = 0; i < list.length; ++i) {
        std::free(const_cast<char*>(list.parameters[i].name));
        std::free(const_cast<char*>(list.parameters[i].description));
    }
    delete[] list.parameters;
    return nullptr;
}

FAKE_EXPORT int32_t libra_error_errno(libra_error_t error) {
    count("libra_error_errno");
    return error ? error->code : 0;
}

FAKE_EXPORT int32_t libra_error_free(libra_error_t* error) {
    count("libra_error_free");
    delete *error;
    *error = nullptr;
    return 0;
}

FAKE_EXPORT int32_t libra_error_write(libra_error_t error, char** out) {
    count("libra_error_write");
    // With a null error or an empty message, *out is left untouched and the caller has only the
    // code to go by.
    if (!error || error->message.empty()) return 1;
    *out = strdup(error->message.c_str());
    return 0;
}

FAKE_EXPORT int32_t libra_error_free_string(char** text) {
    count("libra_error_free_string");
    // Matches the strdup in libra_error_write.
    std::free(*text);
    *text = nullptr;
    return 0;
}

#ifndef FAKE_LRS_NO_GL
FAKE_EXPORT libra_error_t libra_gl_filter_chain_create(libra_shader_preset_t* handle, libra_gl_loader_t loader,
                                                       const filter_chain_gl_opt_t* options,
                                                       libra_gl_filter_chain_t* out) {
    count("libra_gl_filter_chain_create");
    std::memcpy(g_last_chain_options, options, 16);
    *out = nullptr;
    if (const char* bad = check_chain_options(g_last_chain_options)) return fail(5, g_bad_record = bad);
    // Until this check passes, the preset still belongs to the caller.
    if (!handle || !*handle || !loader) return fail(6, "no preset or loader");
    Preset* preset = reinterpret_cast<Preset*>(*handle);
    // The preset is consumed whatever happens next.
    *handle = nullptr;
    // Frees the preset on every return below, whether a chain was made or not.
    std::unique_ptr<Preset> owned(preset);
    // The crash, hang and recursion switches are tested before the countdown, so a create that
    // ends in one of them does not use up a planned failure.
    if (preset->flag("fake_crash") != 0.0f) std::raise(SIGSEGV);
    if (preset->flag("fake_hang") != 0.0f)
        for (;;) ::pause();
    if (preset->flag("fake_recurse") != 0.0f) return fail(recurse(0), "unreachable");
    if (g_fail_creates > 0) {
        --g_fail_creates;
        return fail(7, "fake compile failure");
    }
    if (preset->flag("fake_compile_error") != 0.0f) return fail(8, "fake compile failure");
    // An error with a code and no message: libra_error_write fails for it.
    if (preset->flag("fake_compile_errno") != 0.0f) return fail(-7, "");
    // Reports success but leaves the chain handle null.
    if (preset->flag("fake_no_chain") != 0.0f) return nullptr;
    auto* chain = new Chain;
    // The order is needed: build_program calls through the table, so it may run only once every
    // function was found. After a failure no GL object is left to delete.
    if (!load_gl(loader, chain->gl) || !(chain->program = build_program(chain->gl))) {
        delete chain;
        return fail(9, "the GL functions did not load");
    }
    chain->serial = g_chain_serial++;
    chain->invert = preset->flag("fake_invert") != 0.0f;
    chain->gl_error = preset->flag("fake_gl_error") != 0.0f;
    chain->draw_nothing = preset->flag("fake_draw_nothing") != 0.0f;
    // Takes the preset file's value where it set one. Undeclared keys are not copied, so a fake_
    // switch that no pass declares is not a parameter of the chain.
    for (const Declared& d : preset->declared) chain->values[d.name] = preset->values[d.name];
    // Reached only by complete chains, so failed creates never count as live.
    g_chains.push_back(chain);
    *out = reinterpret_cast<libra_gl_filter_chain_t>(chain);
    return nullptr;
}
#endif

FAKE_EXPORT libra_error_t libra_gl_filter_chain_frame(libra_gl_filter_chain_t* handle, size_t frame_count,
                                                      libra_image_gl_t image, libra_image_gl_t out,
                                                      const void* viewport, const float* mvp,
                                                      const frame_gl_opt_t* options) {
    count("libra_gl_filter_chain_frame");
    // The records are saved before any check or planned failure, so tests can see what a refused
    // frame was given.
    std::memcpy(g_last_frame_options, options, 88);
    std::memcpy(g_last_images, &image, 16);
    // The input image takes the first 16 bytes and the output image the last 16.
    std::memcpy(g_last_images + 16, &out, 16);
    g_last_frame_count = frame_count;
    if (const char* bad = check_frame_options(g_last_frame_options)) return fail(10, g_bad_record = bad);
    if (const char* bad = check_image(image)) return fail(11, g_bad_record = bad);
    if (const char* bad = check_image(out)) return fail(12, g_bad_record = bad);
    if (viewport || mvp) return fail(13, "viewport and matrix are not passed");
    // A frame's cost is processor time: spent here, however long the
    // machine makes it take; a waited one passes time and costs nothing, as
    // a frame on a machine busy with other work.
    if (g_frame_ms > 0) {
        // One millisecond is 1000000 ns, so 5 ms spins until the thread has used 5000000 ns more
        // of processor time.
        const uint64_t until = thread_cpu_ns() + uint64_t(g_frame_ms) * 1000000u;
        while (thread_cpu_ns() < until) {
        }
    }
    if (g_frame_wait_ms > 0) ::usleep(static_cast<useconds_t>(g_frame_wait_ms) * 1000u);
    if (g_fail_frames > 0) {
        // Counted after the time is spent, so a planned failure costs as much as a good frame.
        --g_fail_frames;
        return fail(14, "fake frame failure");
    }
    Chain* chain = reinterpret_cast<Chain*>(*handle);
    // Returns before the first GL call, so the output texture keeps its old contents.
    if (chain->draw_nothing) return fail(17, "fake: the pass draws nothing");
    const Gl& gl = chain->gl;
    unsigned framebuffer = 0;
    // Made and deleted within the frame, so each frame may name a different output texture.
    gl.GenFramebuffers(1, &framebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, out.handle, 0);
    gl.Viewport(0, 0, static_cast<int>(out.width), static_cast<int>(out.height));
    // Blending would mix the result with what the output already holds. This switch, the viewport,
    // the program and the texture filters are not put back, so callers must set their own state
    // after a frame.
    gl.Disable(GL_BLEND);
    gl.UseProgram(chain->program);
    gl.ActiveTexture(GL_TEXTURE0);
    gl.BindTexture(GL_TEXTURE_2D, image.handle);
    // Nearest sampling gives each pixel one unmixed texel. It also avoids the default minifying
    // filter, which needs mipmaps and would leave a texture without them incomplete.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The sampler takes the unit number 0, matching GL_TEXTURE0 above. Uniforms go to the program
    // in use, so this has to follow UseProgram.
    gl.Uniform1i(gl.GetUniformLocation(chain->program, "u_tex"), 0);
    gl.Uniform1f(gl.GetUniformLocation(chain->program, "u_invert"), chain->invert ? 1.0f : 0.0f);
    // The bridge's output is read with its first row at the top, as the
    // input was uploaded: v runs the same way in both.
    static const float corners[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    const int pos = gl.GetAttribLocation(chain->program, "a_pos");
    // With a buffer bound, the address of the corners would be taken as an offset into it, so the
    // binding is cleared first.
    gl.BindBuffer(GL_ARRAY_BUFFER, 0);
    gl.EnableVertexAttribArray(static_cast<unsigned>(pos));
    gl.VertexAttribPointer(static_cast<unsigned>(pos), 2, GL_FLOAT, GL_FALSE, 0, corners);
    gl.DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    // Switched off so that a later draw does not read the corners through this attribute.
    gl.DisableVertexAttribArray(static_cast<unsigned>(pos));
    // Deleting the bound framebuffer also returns the binding to 0.
    gl.DeleteFramebuffers(1, &framebuffer);
    if (chain->gl_error) gl.Enable(0xFFFF);  // leaves GL_INVALID_ENUM pending
    return nullptr;
}

FAKE_EXPORT libra_error_t libra_gl_filter_chain_free(libra_gl_filter_chain_t* handle) {
    count("libra_gl_filter_chain_free");
    Chain* chain = reinterpret_cast<Chain*>(*handle);
    for (size_t i = 0; i < g_chains.size(); ++i)
        if (g_chains[i] == chain) g_chains.erase(g_chains.begin() + static_cast<long>(i));
    // Uses the chain's own function table, so it must come before the delete, with the GL context
    // still current. A null chain passes through this function with nothing to do.
    if (chain && chain->program) chain->gl.DeleteProgram(chain->program);
    delete chain;
    *handle = nullptr;
    return nullptr;
}

FAKE_EXPORT libra_error_t libra_gl_filter_chain_get_param(libra_gl_filter_chain_t* handle, const char* name,
                                                          float* out) {
    count("libra_gl_filter_chain_get_param");
    Chain* chain = reinterpret_cast<Chain*>(*handle);
    auto it = chain->values.find(name);
    // An unknown name leaves *out as it was.
    if (it == chain->values.end()) return fail(15, std::string("no parameter ") + name);
    *out = it->second;
    return nullptr;
}

FAKE_EXPORT libra_error_t libra_gl_filter_chain_set_param(libra_gl_filter_chain_t* handle, const char* name,
                                                          float value) {
    count("libra_gl_filter_chain_set_param");
    Chain* chain = reinterpret_cast<Chain*>(*handle);
    // find() is used because indexing the map would create the missing entry and hide the error.
    auto it = chain->values.find(name);
    if (it == chain->values.end()) return fail(16, std::string("no parameter ") + name);
    it->second = value;
    return nullptr;
}

// ---- What the tests read and switch ----

FAKE_EXPORT int fake_lrs_calls(const char* name) {
    // Takes the full name, such as "libra_error_free". A name never called gives 0 and is not
    // added to the map.
    auto it = g_calls.find(name);
    return it == g_calls.end() ? 0 : it->second;
}
// The caller supplies arrays of exactly these sizes. A record that has not been passed yet reads
// as zeros.
FAKE_EXPORT void fake_lrs_last_records(uint8_t preset_options[16], uint8_t chain_options[16],
                                       uint8_t frame_options[88], uint8_t images[32], size_t* frame_count) {
    std::memcpy(preset_options, g_last_preset_options, 16);
    std::memcpy(chain_options, g_last_chain_options, 16);
    std::memcpy(frame_options, g_last_frame_options, 88);
    std::memcpy(images, g_last_images, 32);
    *frame_count = g_last_frame_count;
}
// Empty while no check has failed. The pointer refers to the stored string, so copy the text
// before a later failure replaces it.
FAKE_EXPORT const char* fake_lrs_bad_record(void) { return g_bad_record.c_str(); }
// Every later frame takes this long (ms), as a heavy preset's would.
FAKE_EXPORT void fake_lrs_set_frame_ms(int ms) { g_frame_ms = ms; }
// Adds waiting time to each later frame, on top of any processor time set above; 0 turns it off.
FAKE_EXPORT void fake_lrs_set_frame_wait_ms(int ms) { g_frame_wait_ms = ms; }
FAKE_EXPORT int fake_lrs_live_chains(void) { return static_cast<int>(g_chains.size()); }
// The value of `name` on the i-th live chain (creation order); NaN-free -1e9 when absent.
FAKE_EXPORT float fake_lrs_chain_value(int index, const char* name) {
    // Freeing a chain moves the later ones down by one, so an index holds only until the next
    // free.
    if (index < 0 || index >= static_cast<int>(g_chains.size())) return -1e9f;
    auto it = g_chains[static_cast<size_t>(index)]->values.find(name);
    return it == g_chains[static_cast<size_t>(index)]->values.end() ? -1e9f : it->second;
}
// Sets the countdown rather than adding to it: 2 makes the next two frames that pass the record
// checks fail, and 0 cancels what is left. The setter below does the same for creates.
FAKE_EXPORT void fake_lrs_fail_frames(int n) { g_fail_frames = n; }
FAKE_EXPORT void fake_lrs_fail_creates(int n) { g_fail_creates = n; }
