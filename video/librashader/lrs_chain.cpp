// Filter chains: the main chain built when a preset loads, and five more
// from the same preset built on first use ("layer", "hud 0" to "hud 3"),
// each picture stream with its own frame history. A failed load keeps the
// chain in use, so a broken preset never blanks the picture.
#include <GLES3/gl3.h>
#include <SDL.h>

#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "video/librashader/lrs_bridge.h"
#include "video/librashader/lrs_chain_internal.h"
#include "video/librashader/lrs_param_order.h"
#include "video/lrs_probe.h"
#include "video/librashader/lrs_state.h"
#include "video/librashader/lrs_table.h"

namespace lrs {
namespace {

// The view's two pointers refer to the strings beside it. Moving a Param can move short strings
// with it, so the pointers are set only once the list has its final order, and must be set again
// after any later change of order.
struct Param {
    std::string name;
    std::string description;
    GBLrsParam view;
};

constexpr int kLayerSlots = 5;
// Used for log lines only, but the order is that of the slots: 0 is the layer and HUD index n sits
// in slot n + 1.
const char* const g_layer_names[kLayerSlots] = {"layer", "hud 0", "hud 1", "hud 2", "hud 3"};

// Null means no preset is in use; the render calls then return 0 and no layer chain is built.
libra_gl_filter_chain_t g_chain = nullptr;
std::string g_path;
// Kept so that layer chains built later compile the same way, and so that a failed load can put
// the setting back.
bool g_chain_unoptimized = false;
std::vector<Param> g_params;
// Successful frames since the load, passed to librashader as the frame number. 0 also selects the
// first-frame rules in gb_lrs_render and note_frame_time.
uint64_t g_frame = 0;
uint64_t g_last_counter = 0;
bool g_clear_history = false;
int g_frame_failures = 0;
int g_gl_error_frames = 0;
GLuint g_out_tex = 0;
int g_out_w = 0, g_out_h = 0;
// Frame times of the main chain since its load, for the slowness rule.
int g_slow_run = 0;
// Stays set once the verdict is given: later fast frames do not clear it, only a new successful
// load does.
double g_slow_ms = 0;
// The next frame is measured thread by thread (see gb_lrs_render).
bool g_measure_threads = false;

// A thread that ends the program may hold the main thread once it leaves
// the preset's GL work (see gb_lrs_hold_main_thread).
std::atomic<bool> g_in_gl_work{false};
// Nothing here sets it back to false, so every later piece of GL work also ends with the thread
// stopping.
std::atomic<bool> g_hold{false};
std::atomic<bool> g_held{false};

std::atomic<uint64_t> g_gl_work_started{0};

// Marks the scope in which the main thread may be stuck. Its end is the only place where that
// thread can be parked, so compiles and draws that may take long belong inside one.
struct GlWork {
    GlWork() {
        // The start time is stored before the flag, so a thread that sees the flag does not read
        // the time of an earlier piece of work.
        g_gl_work_started.store(SDL_GetPerformanceCounter());
        g_in_gl_work.store(true);
    }
    ~GlWork() {
        // Cleared before g_hold is read, while the other thread sets g_hold before it reads this
        // flag. If that thread still saw true here, its request came first and the load below
        // finds it, so the answer it got holds.
        g_in_gl_work.store(false);
        if (!g_hold.load()) return;
        g_held.store(true);
        // pause returns whenever a signal handler has run, hence the loop. The thread never gets
        // back to its caller.
        for (;;) ::pause();
    }
};

libra_gl_filter_chain_t g_layer_chain[kLayerSlots] = {};
uint64_t g_layer_frame[kLayerSlots] = {};
uint64_t g_layer_last_counter[kLayerSlots] = {};
bool g_layer_clear_history[kLayerSlots] = {};
// Keeps a broken slot from being compiled again on every frame. chain_free clears it, so the next
// preset gets a fresh try.
bool g_layer_failed[kLayerSlots] = {};
GLuint g_layer_out_tex[kLayerSlots] = {};
int g_layer_out_w[kLayerSlots] = {};
int g_layer_out_h[kLayerSlots] = {};

const void* gl_loader(const char* name) { return SDL_GL_GetProcAddress(name); }

double ms_since(uint64_t start) {
    return static_cast<double>(SDL_GetPerformanceCounter() - start) * 1000.0 /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

// Releases an error nobody will report and accepts null, so calls can be wrapped directly. It
// clears its own copy; the caller's variable keeps the dead handle.
void ignore(libra_error_t error) {
    if (error) lrs_state().binding.lr.error_free(&error);
}

// Takes over the error, which must not be used afterwards. The result reads like "compile:
// message" or, without a message, "compile: librashader error 3".
std::string take_error(libra_error_t error, const char* stage) {
    auto& binding = lrs_state().binding;
    std::string text = stage;
    char* message = nullptr;
    if (binding.lr.error_write(error, &message) == 0 && message) {
        text += ": ";
        text += message;
        binding.lr.error_free_string(&message);
    } else {
        // The number has to be read here, before error_free releases the error below.
        text += ": librashader error " + std::to_string(binding.lr.error_errno(error));
    }
    binding.lr.error_free(&error);
    return text;
}

void restore_gl_state(void) {
    auto& binding = lrs_state().binding;
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A bound sampler object overrides the texture's own filter and wrap settings, so one left
    // behind by a chain would change how later drawing samples its textures.
    if (binding.bind_sampler)
        for (int unit = 0; unit < binding.sampler_units; ++unit)
            binding.bind_sampler(static_cast<unsigned>(unit), 0);
    // Selected before the unbinding, so texture unit 0 is both the one cleared and the one left
    // active for the code that draws next.
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void discard_gl_errors(void) {
    // Empties the error queue so that a later glGetError speaks only of the calls in between. The
    // limit of 64 ends the loop even when the context reports an error every time.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Goes from context to preset to parameters to chain, releasing each helper on the way. *out is
// written only on success. params is null for layer chains, which take their values from g_params;
// after a failed compile it may already be filled, so callers pass a list they can drop.
bool create_chain(const std::string& path, bool unoptimized, libra_gl_filter_chain_t* out,
                  std::vector<Param>* params, std::string* error) {
    auto& chains = lrs_state().chain;
    auto& binding = lrs_state().binding;
    libra_preset_ctx_t context = nullptr;
    ignore(binding.lr.preset_ctx_create(&context));
    if (context) ignore(binding.lr.preset_ctx_set_runtime(&context, LIBRA_PRESET_CTX_RUNTIME_GL));

    libra_preset_opt_t preset_options{};
    preset_options.version = LRS_OPTIONS_VERSION;
    preset_options.option_a = 1;
    preset_options.option_b = 1;
    libra_shader_preset_t preset = nullptr;
    libra_error_t failure =
        binding.lr.preset_create_with_options(path.c_str(), context ? &context : nullptr, &preset_options, &preset);
    // Released before the failure is looked at, so both outcomes free it.
    if (context) ignore(binding.lr.preset_ctx_free(&context));
    if (failure) {
        *error = take_error(failure, "preset");
        if (preset) ignore(binding.lr.preset_free(&preset));
        return false;
    }
    if (!preset) {
        *error = "preset: could not read " + path;
        return false;
    }

    if (params) {
        libra_preset_param_list_t list{};
        libra_error_t list_error = binding.lr.preset_get_runtime_params(&preset, &list);
        if (list_error) {
            // A parameter list that cannot be read does not fail the load; the preset then runs
            // without adjustable parameters.
            ignore(list_error);
        } else {
            for (uint64_t i = 0; i < list.length && list.parameters; ++i) {
                const libra_preset_param_t& entry = list.parameters[i];
                Param p;
                p.name = entry.name ? entry.name : "";
                p.description = entry.description ? entry.description : "";
                // The two text pointers stay null until gb_lrs_load has ordered the list. The
                // listed initial value serves as the current one until the chain reports its own.
                p.view = {nullptr, nullptr, entry.minimum, entry.maximum, entry.step, entry.initial, entry.initial};
                params->push_back(std::move(p));
            }
            ignore(binding.lr.preset_free_runtime_params(list));
        }
    }

    // Written before the chain is created, the step this setting is for. When the load fails,
    // gb_lrs_load puts back the value of the chain still in use.
    chains.compile_unoptimized.exchange(unoptimized);
    if (unoptimized) std::fprintf(stderr, "[SHADER] %s: compiling without the HLSL optimizer\n", path.c_str());

    filter_chain_gl_opt_t chain_options{};
    chain_options.version = LRS_OPTIONS_VERSION;
    chain_options.disable_cache = chains.disk_cache ? 0 : 1;
    libra_gl_filter_chain_t chain = nullptr;
    failure = binding.lr.gl_filter_chain_create(&preset, gl_loader, &chain_options, &chain);
    // The create call gets the preset's address and can clear it, so only a handle that is still
    // set is freed.
    if (preset) ignore(binding.lr.preset_free(&preset));
    // Runs before the failure check because a compile that fails can also leave GL objects bound.
    restore_gl_state();
    if (failure) {
        *error = take_error(failure, "compile");
        return false;
    }
    if (!chain) {
        *error = "compile: librashader returned no chain";
        return false;
    }
    *out = chain;
    return true;
}

// Layer chains go with the main one, since they were built from the same preset. Output textures
// stay and are reused when the next chain draws at the same size.
void chain_free(void) {
    auto& binding = lrs_state().binding;
    if (g_chain) ignore(binding.lr.gl_filter_chain_free(&g_chain));
    g_chain = nullptr;
    for (int i = 0; i < kLayerSlots; ++i) {
        if (g_layer_chain[i]) ignore(binding.lr.gl_filter_chain_free(&g_layer_chain[i]));
        g_layer_chain[i] = nullptr;
        g_layer_failed[i] = false;
        g_layer_frame[i] = 0;
        g_layer_last_counter[i] = 0;
    }
}

// Keeps the texture while the size matches. Otherwise new storage goes into the same texture name,
// so a name returned earlier stays valid but its picture is lost.
bool ensure_texture(GLuint* texture, int* width, int* height, int new_width, int new_height) {
    if (*texture && *width == new_width && *height == new_height) return true;
    // Old errors would otherwise be blamed on this allocation by the check at the end. That check
    // then sets the stored size to 0, which no valid request matches, so the next call tries
    // again.
    discard_gl_errors();
    if (!*texture) glGenTextures(1, texture);
    glBindTexture(GL_TEXTURE_2D, *texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, new_width, new_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    ++lrs_state().chain.texture_allocations;
    if (glGetError() != GL_NO_ERROR) {
        *width = *height = 0;
        return false;
    }
    *width = new_width;
    *height = new_height;
    return true;
}

// Call it once per drawn frame: it limits the input texture to its base level and moves the stored
// counter on, so a second call would measure almost no time.
frame_gl_opt_t frame_options(GLuint input, bool clear_history, uint64_t* previous_counter) {
    glBindTexture(GL_TEXTURE_2D, input);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glBindTexture(GL_TEXTURE_2D, 0);
    const uint64_t now = SDL_GetPerformanceCounter();
    const uint64_t previous = *previous_counter;
    *previous_counter = now;
    frame_gl_opt_t options{};
    options.version = LRS_OPTIONS_VERSION;
    options.clear_history = clear_history ? 1 : 0;
    options.field12 = 1;
    options.field20 = 1;
    options.field24 = 1;
    options.frames_per_second = 59.7275f;
    // Multiplies before dividing, since whole seconds would give 0. With a counter of
    // 1,000,000,000 ticks a second, a gap of 16,742,000 becomes 16 ms, cut off and not rounded.
    options.frame_time_ms =
        previous ? static_cast<uint32_t>((now - previous) * 1000u / SDL_GetPerformanceFrequency()) : 0u;
    options.field44 = 200.0f;
    return options;
}

libra_image_gl_t image(GLuint texture, int width, int height) {
    return {texture, GL_RGBA8, static_cast<uint32_t>(width), static_cast<uint32_t>(height)};
}

bool sizes_ok(unsigned input, int iw, int ih, int ow, int oh) { return input && iw > 0 && ih > 0 && ow > 0 && oh > 0; }

// Draws one picture through its slot's chain, building the chain on first use. 0 means no filtered
// picture, so the caller needs one of its own to show. The first use compiles the whole preset and
// can take long.
unsigned render_layer(int slot, unsigned input, int iw, int ih, int ow, int oh) {
    auto& binding = lrs_state().binding;
    if (!g_chain || g_layer_failed[slot] || !sizes_ok(input, iw, ih, ow, oh)) return 0;
    if (!g_layer_chain[slot]) {
        const uint64_t start = SDL_GetPerformanceCounter();
        std::string error;
        if (!create_chain(g_path, g_chain_unoptimized, &g_layer_chain[slot], nullptr, &error)) {
            g_layer_chain[slot] = nullptr;
            g_layer_failed[slot] = true;
            std::fprintf(stderr, "[SHADER] %s: %s\n", g_layer_names[slot], error.c_str());
            return 0;
        }
        // The values may have been changed since the load, so the new chain gets the current ones
        // and not the preset's initial ones.
        for (const Param& p : g_params)
            ignore(binding.lr.gl_filter_chain_set_param(&g_layer_chain[slot], p.name.c_str(), p.view.value));
        g_layer_frame[slot] = 0;
        g_layer_last_counter[slot] = 0;
        g_layer_clear_history[slot] = false;
        std::fprintf(stderr, "[SHADER] %s chain for %s in %.0f ms\n", g_layer_names[slot], g_path.c_str(),
                     ms_since(start));
    }
    // Failing here does not mark the slot as failed, so the allocation is tried again on the next
    // frame.
    if (!ensure_texture(&g_layer_out_tex[slot], &g_layer_out_w[slot], &g_layer_out_h[slot], ow, oh)) return 0;
    const frame_gl_opt_t options = frame_options(input, g_layer_clear_history[slot], &g_layer_last_counter[slot]);
    discard_gl_errors();
    libra_error_t failure =
        binding.lr.gl_filter_chain_frame(&g_layer_chain[slot], g_layer_frame[slot], image(input, iw, ih),
                                   image(g_layer_out_tex[slot], ow, oh), nullptr, nullptr, &options);
    restore_gl_state();
    if (failure) {
        std::fprintf(stderr, "[SHADER] %s: %s\n", g_layer_names[slot], take_error(failure, "frame").c_str());
        // One failed frame switches this slot off until the chains are next freed, unlike the main
        // chain, which tries again on every frame.
        g_layer_failed[slot] = true;
        return 0;
    }
    ++g_layer_frame[slot];
    g_layer_clear_history[slot] = false;
    return g_layer_out_tex[slot];
}

void (*g_stuck_quit_hook)(void) = nullptr;

// SDL_QUIT or the window's close button, read from the window system now:
// the main loop cannot see them while a frame draws.
bool quit_asked_by_window(void) {
    SDL_PumpEvents();
    SDL_Event events[32];
    // Peeking leaves the events in the queue, so the main loop still handles the quit when the
    // frame is over.
    if (SDL_PeepEvents(events, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
    const int n = SDL_PeepEvents(events, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i)
        if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
    return false;
}

// Waits for the frame's GL work in slices, so that a quit asked for during
// a draw of seconds or minutes is passed on at once (the events stay queued
// for the main loop).
void wait_for_frame(uint64_t start) {
    // Placed after the frame's commands, so it is signalled only when they are done. Without a
    // fence glFinish still waits, but a quit cannot be noticed meanwhile.
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    if (!fence) {
        glFinish();
        return;
    }
    bool told = false;
    for (;;) {
        // Waits 50,000,000 ns, or 50 ms, at a time. The flush bit sends the fence to the GPU;
        // without it the wait could last for commands never submitted.
        const GLenum r = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, 50000000ull);
        // Anything but a timeout ends the loop, a failed wait included, which would otherwise
        // repeat forever.
        if (r != GL_TIMEOUT_EXPIRED) break;
        if (!told && g_stuck_quit_hook && ms_since(start) > 1000.0 && quit_asked_by_window()) {
            told = true;
            g_stuck_quit_hook();
        }
    }
    glDeleteSync(fence);
}

constexpr double kLimitMs = 1000.0;

// Slow: two frames in a row over the limit, or one over three times it.
// The first frame after a load also builds the driver's own programs (a
// software renderer compiles them then), so it counts only past ten seconds.
// A frame's figure that is only a bound (`exact` false) counts towards a
// run but gives no verdict: the next one, measured exactly, does.
void note_frame_time(double ms, bool exact) {
    constexpr double kFirstFrameLimitMs = 10000.0;
    const bool first = g_frame == 0;
    // The limit is 10,000 ms on the first frame and 3,000 ms later. An exact 3,200 ms gives the
    // verdict at once; as a bound it only makes the run 1, and an exact 1,100 ms on the next frame
    // completes it.
    if (ms >= (first ? kFirstFrameLimitMs : 3 * kLimitMs)) {
        if (exact) g_slow_ms = ms;
        else ++g_slow_run;
        return;
    }
    // A first frame between one and ten seconds does not enter here but falls through to the
    // reset, so it does not count towards a run either.
    if (ms > kLimitMs && !first) {
        if (++g_slow_run >= 2 && exact) g_slow_ms = ms;
        return;
    }
    g_slow_run = 0;
}

// The clocks a frame's cost is first read from: cheap enough for every
// frame, unlike the thread by thread reading of lrs_probe::frame_clock_now.
struct QuickClock {
    uint64_t wall_ns, process_ns, own_ns;
};
uint64_t clock_ns(clockid_t id) {
    timespec t{};
    if (::clock_gettime(id, &t) != 0) return 0;
    return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}
QuickClock quick_clock_now() {
    return {clock_ns(CLOCK_MONOTONIC), clock_ns(CLOCK_PROCESS_CPUTIME_ID), clock_ns(CLOCK_THREAD_CPUTIME_ID)};
}

}  // namespace

int gl_error_frames(void) { return g_gl_error_frames; }

}  // namespace lrs

extern "C" {

// A null or empty path unloads the preset and succeeds. Otherwise the new chain is built
// completely in local variables, and globals are replaced only after it exists. The compile runs
// inside this call and blocks the render thread.
bool gb_lrs_load(const char* path, bool unoptimized) {
    auto& chains = lrs_state().chain;
    auto& binding = lrs_state().binding;
    using namespace lrs;
    if (!path || !path[0]) {
        chain_free();
        g_params.clear();
        g_chain_unoptimized = false;
        g_path.clear();
        binding.error.clear();
        chains.compile_unoptimized.exchange(false);
        return true;
    }
    if (!gb_lrs_init()) {
        binding.error = gb_lrs_status();
        std::fprintf(stderr, "[SHADER] %s: %s\n", path, binding.error.c_str());
        return false;
    }
    const uint64_t start = SDL_GetPerformanceCounter();
    libra_gl_filter_chain_t chain = nullptr;
    std::vector<Param> params;
    std::string error;
    bool created = false;
    {
        // The inner block ends the marked work right after the compile, so a held thread stops
        // before it frees the old chain or changes the state below.
        GlWork work;
        created = create_chain(path, unoptimized, &chain, &params, &error);
    }
    if (!created) {
        chains.compile_unoptimized.exchange(g_chain_unoptimized);
        binding.error = error;
        std::fprintf(stderr, "[SHADER] %s: %s\n", path, binding.error.c_str());
        return false;
    }
    // From here the load cannot fail any more. Layer chains of the old preset are freed too and
    // are built again when first drawn.
    chain_free();
    g_chain_unoptimized = unoptimized;
    g_params = std::move(params);
    g_chain = chain;
    for (Param& p : g_params) {
        float value = 0.0f;
        libra_error_t failure = binding.lr.gl_filter_chain_get_param(&g_chain, p.name.c_str(), &value);
        if (failure) {
            ignore(failure);
        } else {
            // What the chain itself reports replaces the listed initial value; when the query
            // fails, the listed value stays.
            p.view.initial = p.view.value = value;
        }
    }
    lrs_order::order_params(g_params, path);
    // Must follow order_params, which may move the strings. The pointers then last until the next
    // successful load, an unload or the shutdown changes g_params.
    for (Param& p : g_params) {
        p.view.name = p.name.c_str();
        p.view.description = p.description.c_str();
    }
    g_path = path;
    binding.error.clear();
    g_frame = 0;
    g_frame_failures = 0;
    g_gl_error_frames = 0;
    g_last_counter = 0;
    g_clear_history = false;
    g_slow_run = 0;
    g_slow_ms = 0;
    g_measure_threads = false;
    std::fprintf(stderr, "[SHADER] loaded %s (%zu parameters) in %.0f ms\n", path, g_params.size(), ms_since(start));
    return true;
}

bool gb_lrs_active(void) { return lrs::g_chain != nullptr; }
double gb_lrs_slow_frame_ms(void) { return lrs::g_chain ? lrs::g_slow_ms : 0.0; }

bool gb_lrs_hold_main_thread(void) {
    lrs::g_hold.store(true);
    // The second flag covers a thread already parked, which has cleared the first. The request
    // itself is stored before either is read; see the end of GlWork for why that order matters.
    return lrs::g_in_gl_work.load() || lrs::g_held.load();
}

void gb_lrs_set_stuck_quit_hook(void (*hook)(void)) { lrs::g_stuck_quit_hook = hook; }

double gb_lrs_gl_work_seconds(void) {
    if (!lrs::g_in_gl_work.load()) return 0.0;
    return static_cast<double>(SDL_GetPerformanceCounter() - lrs::g_gl_work_started.load()) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}
const char* gb_lrs_current(void) { return lrs::g_path.c_str(); }
bool gb_lrs_unoptimized(void) { return lrs::g_chain && lrs::g_chain_unoptimized; }

// Draws the main picture and times it for the slowness rule. A failed frame returns 0 and does not
// advance g_frame, so the next attempt still counts as the first one if none has succeeded.
unsigned gb_lrs_render(unsigned input, int iw, int ih, int ow, int oh) {
    auto& binding = lrs_state().binding;
    using namespace lrs;
    if (!g_chain || !sizes_ok(input, iw, ih, ow, oh)) return 0;
    if (!ensure_texture(&g_out_tex, &g_out_w, &g_out_h, ow, oh)) return 0;
    const frame_gl_opt_t options = frame_options(input, g_clear_history, &g_last_counter);
    discard_gl_errors();
    const uint64_t start = SDL_GetPerformanceCounter();
    // Judged by the processor time it costs, as in the test run
    // (lrs_probe::frame_cost_ms), so a machine busy with other work does not
    // make a cheap preset slow. Reading every thread's time costs about a
    // millisecond on a loaded machine, so a frame is read thread by thread
    // only when the quick clocks cannot tell: the first after a load, and
    // the one after a frame over the limit while other threads (a software
    // renderer's) worked.
    const bool by_thread = g_frame == 0 || g_measure_threads;
    lrs_probe::FrameClock clock;
    if (by_thread) clock = lrs_probe::frame_clock_now();
    // Read last before the work and first after it, so the cost of reading the thread clocks stays
    // out of these figures.
    const QuickClock quick = quick_clock_now();
    libra_error_t failure = nullptr;
    {
        GlWork work;
        failure = binding.lr.gl_filter_chain_frame(&g_chain, g_frame, image(input, iw, ih), image(g_out_tex, ow, oh),
                                                     nullptr, nullptr, &options);
        // Waited for here, so the time is the preset's and a long draw is
        // spent inside the bridge, where a quit can find it.
        wait_for_frame(start);
    }
    {
        const QuickClock end = quick_clock_now();
        // Turns nanoseconds into milliseconds. The comparison gives 0 when the later reading is
        // not larger, where the unsigned subtraction would wrap to a huge number.
        auto since = [](uint64_t a, uint64_t b) { return b > a ? double(b - a) / 1e6 : 0.0; };
        double ms = 0;
        bool exact = true;
        if (by_thread) {
            ms = lrs_probe::frame_cost_ms(clock, lrs_probe::frame_clock_now());
        } else {
            // The whole process's time bounds the figure from above; with
            // the other threads (nearly) idle it is the figure.
            ms = std::min(since(quick.wall_ns, end.wall_ns), since(quick.process_ns, end.process_ns));
            // Process time minus this thread's is what the others used. 1,400 ms against 1,380
            // leaves 20 and counts as exact; 1,400 against 300 leaves 1,100, so the figure is only
            // a bound.
            exact = since(quick.process_ns, end.process_ns) - since(quick.own_ns, end.own_ns) <= 50.0;
        }
        note_frame_time(ms, exact);
        // A bound of 1,400 ms asks for a measured next frame, and measuring goes on while measured
        // frames stay over the limit. An exact quick figure needs no second reading.
        g_measure_threads = ms > kLimitMs && (by_thread || !exact);
    }
    // Read before the state is restored, so errors from the restoring calls are not counted as the
    // preset's. Only the first bad frame is logged; the counter keeps the rest.
    const GLenum gl_error = glGetError();
    if (gl_error != GL_NO_ERROR && g_gl_error_frames++ == 0)
        std::fprintf(stderr, "[SHADER] GL error 0x%04X during frame %zu of %s\n", gl_error,
                     static_cast<size_t>(g_frame), g_path.c_str());
    restore_gl_state();
    if (failure) {
        // Only the first failure since the load is kept and logged, so a preset that fails on
        // every frame does not flood the log. Later errors still have to be freed.
        if (g_frame_failures++ == 0) {
            binding.error = take_error(failure, "frame");
            std::fprintf(stderr, "[SHADER] %s\n", binding.error.c_str());
        } else {
            ignore(failure);
        }
        return 0;
    }
    ++g_frame;
    g_clear_history = false;
    return g_out_tex;
}

unsigned gb_lrs_render_layer(unsigned input, int iw, int ih, int ow, int oh) {
    return lrs::render_layer(0, input, iw, ih, ow, oh);
}

unsigned gb_lrs_render_hud(unsigned index, unsigned input, int iw, int ih, int ow, int oh) {
    // The index is unsigned, so a negative number passed by mistake arrives as a huge one and is
    // refused here too.
    if (index > 3) return 0;
    return lrs::render_layer(static_cast<int>(index) + 1, input, iw, ih, ow, oh);
}

void gb_lrs_clear_history(void) {
    // Only sets flags. Each chain clears its own after its next successful frame, so a failed main
    // frame does not lose the request.
    lrs::g_clear_history = true;
    for (bool& flag : lrs::g_layer_clear_history) flag = true;
}

int gb_lrs_param_count(void) { return static_cast<int>(lrs::g_params.size()); }

const GBLrsParam* gb_lrs_param(int index) {
    if (index < 0 || index >= gb_lrs_param_count()) return nullptr;
    return &lrs::g_params[static_cast<size_t>(index)].view;
}

int gb_lrs_find_param(const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < lrs::g_params.size(); ++i)
        if (lrs::g_params[i].name == name) return static_cast<int>(i);
    return -1;
}

bool gb_lrs_set_param(int index, float value) {
    auto& binding = lrs_state().binding;
    using namespace lrs;
    if (!g_chain || index < 0 || index >= gb_lrs_param_count()) return false;
    Param& p = g_params[static_cast<size_t>(index)];
    // Applied only to a real range, as std::clamp needs the lower bound not to exceed the upper.
    // With a range of 0 to 2 a value of 5 becomes 2; with equal bounds it passes unchanged.
    if (p.view.maximum > p.view.minimum) value = std::clamp(value, p.view.minimum, p.view.maximum);
    // The main chain decides: if it refuses, neither the layers nor the stored value change, so
    // the value shown stays the one in use.
    libra_error_t failure = binding.lr.gl_filter_chain_set_param(&g_chain, p.name.c_str(), value);
    if (failure) {
        ignore(failure);
        return false;
    }
    // Only chains that exist are told. A slot built later reads the value stored below when
    // render_layer creates it.
    for (libra_gl_filter_chain_t& layer : g_layer_chain)
        if (layer) ignore(binding.lr.gl_filter_chain_set_param(&layer, p.name.c_str(), value));
    p.view.value = value;
    return true;
}

// Needs the GL context still current, because it deletes chains and textures. The library stays
// bound, so a later gb_lrs_load can start again.
void gb_lrs_shutdown(void) {
    using namespace lrs;
    gb_lrs_probe_cancel();
    chain_free();
    g_params.clear();
    g_path.clear();
    if (g_out_tex) glDeleteTextures(1, &g_out_tex);
    g_out_tex = 0;
    g_out_w = g_out_h = 0;
    for (int i = 0; i < kLayerSlots; ++i) {
        if (g_layer_out_tex[i]) glDeleteTextures(1, &g_layer_out_tex[i]);
        g_layer_out_tex[i] = 0;
        // Zeroed along with the names, so the next ensure_texture creates new storage instead of
        // taking the old size for granted.
        g_layer_out_w[i] = g_layer_out_h[i] = 0;
    }
}

}  // extern "C"
