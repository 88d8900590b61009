// Presentation: the guest picture (32-bit ARGB) goes into a streaming
// texture and is drawn as one textured quad into the game viewport with
// OpenGL ES 2.0, then the buffers are swapped.
#include <GLES2/gl2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "diagnostics/harness.h"
#include "frontend/platform_internal.h"
#include "runtime/game_interface.h"
#include "runtime/state.h"
#include "runtime/wide_view.h"

uint64_t g_present_count = 0;
int32_t g_frame_count = 0;
int32_t g_color_correction = 0;
double g_guest_fps = 0.0;
int32_t g_swap_interval = 0;
void (*g_present_before_swap)(void) = nullptr;

namespace {

constexpr int kNativeWidth = 160;
constexpr int kNativeHeight = 144;
constexpr int kMaxPictureWidth = 1024;
constexpr int kMaxPictureHeight = 1024;

// The picture unit's DMG shades, which a palette replaces in this order.
constexpr uint32_t kDmgShades[4] = {0xFFE6F6CDu, 0xFF73BD62u, 0xFF319C52u, 0xFF081010u};
constexpr uint32_t kPalettes[5][4] = {
    {0xFFE0F8D0u, 0xFF88C070u, 0xFF346856u, 0xFF081820u},  // "DMG"
    {0xFFC9D2D5u, 0xFF8B95A0u, 0xFF4C5562u, 0xFF181C20u},  // "Game Boy Pocket"
    {0xFFCFE07Au, 0xFF8AA34Au, 0xFF45612Au, 0xFF131D11u},  // "Game Boy Light"
    {0xFFFFFFFFu, 0xFFAAAAAAu, 0xFF555555u, 0xFF000000u},  // "Black & White"
    {0xFFFFB000u, 0xFFCB4F0Eu, 0xFF800000u, 0xFF330000u},  // "Amber (Phosphor)"
};
// Colour-correction matrices, 1024 = 1.0; rows give R, G, B out.
constexpr int16_t kCorrectionGbc[3][3] = {{893, 123, 8}, {102, 840, 82}, {102, 133, 789}};
constexpr int16_t kCorrectionGba[3][3] = {{860, 169, -5}, {92, 676, 256}, {92, 261, 671}};

GLuint s_texture = 0;
int32_t s_texture_width = 0, s_texture_height = 0;
int32_t s_custom_width = 0, s_custom_height = 0;
bool s_native_presented = true;
uint32_t s_last_picture[kMaxPictureWidth * kNativeHeight];
bool s_have_last_picture = false;
uint8_t s_rgba[kMaxPictureWidth * kMaxPictureHeight * 4];
uint64_t s_fps_window_start_ms = 0;
uint32_t s_fps_frames = 0;

int32_t picture_width(void) {
    if (gb_custom_render && s_custom_width > 0) return std::min(s_custom_width, kMaxPictureWidth);
    return std::clamp(gb_ws_render_width(), kNativeWidth, kMaxPictureWidth);
}

int32_t picture_height(void) {
    if (gb_custom_render && s_custom_height > 0) return std::min(s_custom_height, kMaxPictureHeight);
    return kNativeHeight;
}

void drawable_size(int* w, int* h) {
    *w = g_windowed_width;
    *h = g_windowed_height;
    if (g_window) SDL_GL_GetDrawableSize(g_window, w, h);
}

void update_guest_fps(void) {
    uint64_t now = SDL_GetTicks64();
    ++g_frame_count;
    if (s_fps_window_start_ms == 0) {
        s_fps_window_start_ms = now ? now : 1;
        s_fps_frames = static_cast<uint32_t>(g_frame_count);
        return;
    }
    if (now - s_fps_window_start_ms > 499) {
        g_guest_fps = (static_cast<uint32_t>(g_frame_count) - s_fps_frames) * 1000.0 /
                      static_cast<double>(now - s_fps_window_start_ms);
        s_fps_frames = static_cast<uint32_t>(g_frame_count);
        s_fps_window_start_ms = now;
    }
}

void zero_render_timings(void) {
    g_last_timing.upload_ms = g_last_timing.compose_ms = g_last_timing.present_ms = g_last_timing.render_ms = 0.0;
}

void present_picture(const uint32_t* pixels, int pw, int ph) {
    if (!g_gl_context || !g_window) return;
    if (g_renderer_reset_pending || s_texture == 0) recreate_streaming_texture();
    if (s_texture == 0) return;
    uint64_t freq = SDL_GetPerformanceFrequency();
    uint64_t t0 = SDL_GetPerformanceCounter();
    pw = std::min(pw, s_texture_width);
    ph = std::min(ph, s_texture_height);
    convert_argb_to_rgba(pixels, s_rgba, pw * ph);
    glBindTexture(GL_TEXTURE_2D, s_texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, s_rgba);
    uint64_t t1 = SDL_GetPerformanceCounter();

    int dw = 0, dh = 0;
    drawable_size(&dw, &dh);
    glViewport(0, 0, dw, dh);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    const int32_t* vp = g_game_viewport;
    if (dw > 0 && dh > 0 && vp[2] > 0 && vp[3] > 0) {
        // The viewport is in window pixels; the drawable may be larger.
        int ww = dw, wh = dh;
        SDL_GetWindowSize(g_window, &ww, &wh);
        const double fx = ww > 0 ? static_cast<double>(dw) / ww : 1.0, fy = wh > 0 ? static_cast<double>(dh) / wh : 1.0;
        gb_shader_pipeline_draw(g_shader_pipeline, static_cast<int>(s_texture), pw, ph, static_cast<int>(vp[0] * fx),
                                static_cast<int>(vp[1] * fy), static_cast<int>(vp[2] * fx), static_cast<int>(vp[3] * fy),
                                dw, dh);
    }
    uint64_t t2 = SDL_GetPerformanceCounter();
    // The menus and the game's HUD draw here once the menu layer lands.
    int32_t interval = (g_vsync && effective_speed_percent() <= 100) ? 1 : 0;
    if (interval != g_swap_interval) {
        SDL_GL_SetSwapInterval(interval);
        g_swap_interval = interval;
    }
    if (g_present_before_swap) g_present_before_swap();
    SDL_GL_SwapWindow(g_window);
    uint64_t t3 = SDL_GetPerformanceCounter();
    auto ms = [freq](uint64_t a, uint64_t b) { return static_cast<double>(b - a) * 1000.0 / freq; };
    g_last_timing.upload_ms = ms(t0, t1);
    g_last_timing.compose_ms = ms(t1, t2);
    g_last_timing.present_ms = ms(t2, t3);
    g_last_timing.render_ms = ms(t0, t3);
}

}  // namespace

void convert_argb_to_rgba(const uint32_t* src, uint8_t* dst, int count) {
    const int32_t palette = (g_palette_idx >= 1 && g_palette_idx <= 4) ? g_palette_idx : 0;
    const int16_t(*matrix)[3] = g_color_correction == 1 ? kCorrectionGbc : g_color_correction == 2 ? kCorrectionGba : nullptr;
    if (palette == 0 && !matrix) {
        for (int i = 0; i < count; ++i) {
            uint32_t p = src[i];
            dst[i * 4 + 0] = static_cast<uint8_t>(p >> 16);
            dst[i * 4 + 1] = static_cast<uint8_t>(p >> 8);
            dst[i * 4 + 2] = static_cast<uint8_t>(p);
            dst[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
        }
        return;
    }
    for (int i = 0; i < count; ++i) {
        uint32_t p = src[i];
        if (palette > 0) {
            for (int k = 0; k < 4; ++k) {
                if (p == kDmgShades[k]) {
                    p = kPalettes[palette][k];
                    break;
                }
            }
        }
        int32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (matrix) {
            int32_t r2 = (r * matrix[0][0] + g * matrix[0][1] + b * matrix[0][2]) >> 10;
            int32_t g2 = (r * matrix[1][0] + g * matrix[1][1] + b * matrix[1][2]) >> 10;
            int32_t b2 = (r * matrix[2][0] + g * matrix[2][1] + b * matrix[2][2]) >> 10;
            r = std::clamp(r2, 0, 255);
            g = std::clamp(g2, 0, 255);
            b = std::clamp(b2, 0, 255);
        }
        dst[i * 4 + 0] = static_cast<uint8_t>(r);
        dst[i * 4 + 1] = static_cast<uint8_t>(g);
        dst[i * 4 + 2] = static_cast<uint8_t>(b);
        dst[i * 4 + 3] = static_cast<uint8_t>(p >> 24);
    }
}

void compute_viewport(int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t mode, int32_t out[4]) {
    pw = std::max(pw, 1);
    ph = std::max(ph, 1);
    if (ww <= 0) ww = pw;
    if (wh <= 0) wh = ph;
    int64_t w, h;
    if (mode == 0) {
        int64_t k = std::max<int64_t>(1, std::min(ww / pw, wh / ph));
        w = pw * k;
        h = ph * k;
    } else if (mode == 1 || mode == 2) {
        double fx = static_cast<double>(ww) / pw, fy = static_cast<double>(wh) / ph;
        double f = mode == 1 ? std::min(fx, fy) : std::max(fx, fy);
        if (f <= 0.0) f = 1.0;
        w = static_cast<int64_t>(pw * f + 0.5);
        h = static_cast<int64_t>(ph * f + 0.5);
    } else {
        w = ww;
        h = wh;
    }
    w = std::max<int64_t>(w, 1);
    h = std::max<int64_t>(h, 1);
    out[0] = static_cast<int32_t>((ww - w) / 2);
    out[1] = static_cast<int32_t>((wh - h) / 2);
    out[2] = static_cast<int32_t>(w);
    out[3] = static_cast<int32_t>(h);
}

void recompute_game_viewport(void) {
    if (!g_window && !gb_custom_render) {
        g_game_viewport[0] = g_game_viewport[1] = 0;
        g_game_viewport[2] = picture_width() * g_scale;
        g_game_viewport[3] = picture_height() * g_scale;
        return;
    }
    int w = g_windowed_width, h = g_windowed_height;
    if (g_window) SDL_GetWindowSize(g_window, &w, &h);
    compute_viewport(w, h, picture_width(), picture_height(), g_render_scaling_mode, g_game_viewport);
}

void recreate_streaming_texture(void) {
    g_renderer_reset_pending = false;
    if (!g_gl_context) return;
    if (s_texture) glDeleteTextures(1, &s_texture);
    s_texture_width = picture_width();
    s_texture_height = picture_height();
    glGenTextures(1, &s_texture);
    glBindTexture(GL_TEXTURE_2D, s_texture);
    GLint filter = g_render_filter_mode ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s_texture_width, s_texture_height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

void destroy_presentation_resources(void) {
    if (g_gl_context) {
        if (s_texture) glDeleteTextures(1, &s_texture);
    }
    s_texture = 0;
    s_texture_width = s_texture_height = 0;
    clear_last_guest_picture();
}

void render_frame_internal(const uint32_t* pixels, bool new_guest_frame) {
    if (!pixels) return;
    ++g_present_count;
    int pw = picture_width();
    int ph = picture_height();
    s_native_presented = pw == kNativeWidth && ph == kNativeHeight;
    if (new_guest_frame) {
        update_guest_fps();
        std::memcpy(s_last_picture, pixels, sizeof(uint32_t) * static_cast<size_t>(pw) * kNativeHeight);
        s_have_last_picture = ph == kNativeHeight;
    }
    if (!g_benchmark_mode && g_gl_context && !fast_forward_frame_due()) {
        ++g_frames_skipped;
        zero_render_timings();
        return;
    }
    if (g_benchmark_mode || g_app_suspended || !g_gl_context) {
        zero_render_timings();
        return;
    }
    present_picture(pixels, pw, ph);
}

const uint32_t* last_guest_picture(void) { return s_have_last_picture ? s_last_picture : nullptr; }

void clear_last_guest_picture(void) { s_have_last_picture = false; }

void present_set_custom_size(int32_t width, int32_t height) {
    s_custom_width = width;
    s_custom_height = height;
}

void present_fill_window_info(GBPlatformWindowInfo* out) {
    bool custom = gb_custom_render && s_custom_width > 0;
    out->view_width = custom ? s_custom_width : gb_ws_render_width();
    out->view_height = custom ? s_custom_height : kNativeHeight;
    out->native_presented = s_native_presented ? 1 : 0;
    out->picture_width = s_native_presented ? kNativeWidth : out->view_width;
    out->picture_height = s_native_presented ? kNativeHeight : out->view_height;
}

extern "C" {

void gb_platform_render_frame(const uint32_t* pixels) {
    gb_debug_server_record_frame();
    gb_debug_server_check_watchpoints();
    if (GBContext* ctx = g_registered_ctx) {
        game_post_frame();
        // Battery RAM is written once 301 frames pass without a further write.
        if (ctx->eram_dirty) {
            ctx->eram_dirty = 0;
            ctx->eram_dirty_frame = static_cast<uint32_t>(g_frame_count);
        } else if (ctx->eram_dirty_frame != 0 &&
                   static_cast<uint32_t>(g_frame_count) - ctx->eram_dirty_frame > 300) {
            gb_context_save_ram(ctx);
            ctx->eram_dirty_frame = 0;
        }
    }
    ++g_guest_frame_count;
    render_frame_internal(pixels, true);
}

void gb_platform_present_framebuffer(const uint32_t* pixels) {
    const uint32_t* last = last_guest_picture();
    render_frame_internal(last ? last : pixels, false);
}

void gb_platform_render_lcd_off_frame(void) {
    // The LCD switched off shows the panel's blank colour.
    static uint32_t blank[kMaxPictureWidth * kNativeHeight];
    if (blank[0] != 0xFFE0F8D0u) std::fill(std::begin(blank), std::end(blank), 0xFFE0F8D0u);
    const uint32_t* last = last_guest_picture();
    render_frame_internal(last ? last : blank, false);
}

void gb_platform_set_game_screen(int open) {
    g_game_screen_open = open != 0;
    audio_apply_pause_state();
}

}  // extern "C"
