// A hidden SDL window with a GL ES 2 context, and an RGBA framebuffer
// object the tests draw into and read back, for tests that run under Xvfb.
#pragma once

#include <GLES2/gl2.h>
#include <SDL.h>

#include <cstdint>
#include <vector>

namespace kestrun_test {

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline bool open_gl_context(void) {
    static SDL_Window* window = nullptr;
    if (window) return true;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    window = SDL_CreateWindow("gl test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (!window) return false;
    SDL_GLContext context = SDL_GL_CreateContext(window);
    return context && SDL_GL_MakeCurrent(window, context) == 0;
}

// Uploads `pixels` (RGBA bytes, first row at the top) as a texture.
inline GLuint make_texture(int width, int height, const std::vector<Rgba>& pixels) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return texture;
}

// A framebuffer object of its own size, bound and cleared to transparent black.
struct Target {
    GLuint framebuffer = 0, texture = 0;
    int width = 0, height = 0;
    Target(int w, int h) : width(w), height(h) {
        texture = make_texture(w, h, std::vector<Rgba>(static_cast<size_t>(w) * h, Rgba{0, 0, 0, 0}));
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        glViewport(0, 0, w, h);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    ~Target() {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
    }
    bool complete() const { return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE; }
    // Rows from the top, as the pipeline's coordinates run.
    std::vector<Rgba> read() const {
        std::vector<Rgba> bottom_up(static_cast<size_t>(width) * height);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        std::vector<Rgba> top_down(bottom_up.size());
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                top_down[static_cast<size_t>(y) * width + x] = bottom_up[static_cast<size_t>(height - 1 - y) * width + x];
        return top_down;
    }
};

}  // namespace kestrun_test
