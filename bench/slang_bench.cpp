// kestrun-slang-bench: the librashader.so beside it on three shipped
// presets (one pass, three passes, feedback) in a hidden GL ES 3 window:
// milliseconds per frame from the game's 160x144 up to 800x720, and the
// time to build each chain cold and again from the disk cache.
//   kestrun-slang-bench [--frames N] [--presets DIR]
// Run it under xvfb-run with SDL_VIDEO_X11_FORCE_EGL=1 where there is no display.
#include <GLES3/gl3.h>
#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "video/librashader_gl/rs_open.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string exe_dir(void) {
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return "./";
    std::string text(path, static_cast<size_t>(n));
    return text.substr(0, text.rfind('/') + 1);
}

const void* loader(const char* name) { return SDL_GL_GetProcAddress(name); }

GLuint texture(int w, int h, bool pattern) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
    for (int i = 0; pattern && i < w * h; ++i) {
        pixels[static_cast<size_t>(i) * 4] = static_cast<uint8_t>(i * 7);
        pixels[static_cast<size_t>(i) * 4 + 1] = static_cast<uint8_t>(i / w * 3);
        pixels[static_cast<size_t>(i) * 4 + 2] = 128;
        pixels[static_cast<size_t>(i) * 4 + 3] = 255;
    }
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, w, h);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

libra_gl_filter_chain_t build(const rs_open::Library& lib, const std::string& path, bool cache, double* ms) {
    const Clock::time_point start = Clock::now();
    libra_shader_preset_t preset = nullptr;
    const libra_preset_opt_t po = rs_open::preset_options();
    const filter_chain_gl_opt_t co = rs_open::chain_options(!cache);
    libra_gl_filter_chain_t chain = nullptr;
    std::string error = lib.take(lib.preset_create(path.c_str(), nullptr, &po, &preset));
    if (error.empty()) error = lib.take(lib.chain_create(&preset, loader, &co, &chain));
    if (preset) lib.preset_free(&preset);
    glFinish();
    *ms = ms_since(start);
    if (!error.empty()) std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
    return chain;
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 300;
    std::string presets = exe_dir() + "shaders/kestrun/";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--presets") && i + 1 < argc) presets = std::string(argv[++i]) + "/";
        else {
            std::fprintf(stderr, "usage: %s [--frames N] [--presets DIR]\n", argv[0]);
            return 2;
        }
    }
    rs_open::Library lib;
    if (!rs_open::open(exe_dir() + "librashader.so", &lib)) {
        std::fprintf(stderr, "no usable librashader.so beside the bench\n");
        return 1;
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_Window* window = SDL_CreateWindow("slang bench", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    if (!context) {
        std::fprintf(stderr, "no GL ES 3 context: %s\n", SDL_GetError());
        return 1;
    }
    std::printf("%s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    // A cache folder of the bench's own, so "cold" is cold.
    char pattern[] = "/tmp/kestrun-slang-bench-XXXXXX";
    const std::string cache = ::mkdtemp(pattern) ? pattern : "/tmp";
    ::setenv("KESTRUN_SHADER_CACHE_DIR", cache.c_str(), 1);

    struct Preset {
        const char* label;
        const char* file;
    };
    const Preset list[] = {{"one pass", "lcd-grid.slangp"}, {"three passes", "soft-glow.slangp"}, {"feedback", "ghosting.slangp"}};
    const int sizes[][2] = {{160, 144}, {320, 288}, {480, 432}, {640, 576}, {800, 720}};
    const GLuint input = texture(160, 144, true);
    int status = 0;
    for (const Preset& p : list) {
        double cold = 0, warm = 0;
        libra_gl_filter_chain_t chain = build(lib, presets + p.file, true, &cold);
        if (chain) lib.chain_free(&chain);
        chain = build(lib, presets + p.file, true, &warm);
        if (!chain) {
            status = 1;
            continue;
        }
        std::printf("%-13s %-18s compile cold %7.1f ms, from the cache %6.1f ms\n", p.label, p.file, cold, warm);
        for (const auto& size : sizes) {
            const GLuint output = texture(size[0], size[1], false);
            const libra_image_gl_t in{input, GL_RGBA8, 160, 144};
            const libra_image_gl_t out{output, GL_RGBA8, static_cast<uint32_t>(size[0]), static_cast<uint32_t>(size[1])};
            const frame_gl_opt_t fo = rs_open::frame_options(false);
            for (int i = 0; i < 10; ++i) lib.take(lib.chain_frame(&chain, static_cast<size_t>(i), in, out, nullptr, nullptr, &fo));
            glFinish();
            const Clock::time_point start = Clock::now();
            std::string error;
            for (int i = 0; i < frames && error.empty(); ++i)
                error = lib.take(lib.chain_frame(&chain, static_cast<size_t>(i), in, out, nullptr, nullptr, &fo));
            glFinish();
            const double total = ms_since(start);
            if (!error.empty()) {
                std::fprintf(stderr, "%s: %s\n", p.file, error.c_str());
                status = 1;
            }
            std::printf("    %4dx%-4d %8.3f ms/frame\n", size[0], size[1], total / frames);
            glDeleteTextures(1, &output);
        }
        lib.chain_free(&chain);
    }
    std::error_code ec;
    std::filesystem::remove_all(cache, ec);
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
