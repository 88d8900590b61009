// Presentation: once per presented picture, on the main thread, in a fixed
// order: count, keep the last guest picture, dumps, fast-forward skip, the
// expanded view's sizing, colour conversion and upload, the border, the
// game and the game layer's overlay layer through the shader pipeline, the
// HUD, the menus, window shots, and the swap.
#include <GLES2/gl2.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "diagnostics/debug_server.h"
#include "diagnostics/harness.h"
#include "frontend/platform_internal.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/save_slots.h"
#include "frontend/settings_sections.h"
#include "runtime/game_interface.h"
#include "runtime/ppu.h"
#include "runtime/state.h"
#include "runtime/custom_frame.h"
#include "runtime/wide_view.h"
#include "video/color_lut.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_menu_rules.h"
#include "video/slang/slang_select.h"

namespace {

constexpr int kNativeWidth = 160;
constexpr int kNativeHeight = 144;
constexpr int kGuestBufferWidth = 256;
// Upper bound for either side of an expanded frame or a layer. It keeps the pixel count within an
// int: 8192 x 8192 is 67,108,864 pixels, or 256 MiB at four bytes each.
constexpr int kMaxCustomSide = 8192;

// The picture unit's DMG shades, which a palette replaces in this order.
constexpr uint32_t kDmgShades[4] = {0xFFE6F6CDu, 0xFF73BD62u, 0xFF319C52u, 0xFF081010u};
// Rows are chosen by settings.palette_idx and entries match kDmgShades one for one, as 0xAARRGGBB.
// convert_for_upload replaces shades for the indexes 1 to 4; 0 and values outside that range leave
// the picture's own shades.
constexpr uint32_t kPalettes[5][4] = {
    {0xFFE0F8D0u, 0xFF88C070u, 0xFF346856u, 0xFF081820u},  // "DMG"
    {0xFFC9D2D5u, 0xFF8B95A0u, 0xFF4C5562u, 0xFF181C20u},  // "Game Boy Pocket"
    {0xFFCFE07Au, 0xFF8AA34Au, 0xFF45612Au, 0xFF131D11u},  // "Game Boy Light"
    {0xFFFFFFFFu, 0xFFAAAAAAu, 0xFF555555u, 0xFF000000u},  // "Black & White"
    {0xFFFFB000u, 0xFFCB4F0Eu, 0xFF800000u, 0xFF330000u},  // "Amber (Phosphor)"
};
// Colour-correction matrices, 1024 = 1.0; rows give R, G, B out.
constexpr int16_t kCorrectionGbc[3][3] = {{893, 123, 8}, {102, 840, 82}, {102, 133, 789}};
// Each row of both matrices sums to 1024, so greys and white come out unchanged. Other colours can
// leave the byte range, which is why the results are clamped: with this matrix pure blue gives red
// (-5 * 255) >> 10 = -2, and full red plus green gives red (1029 * 255) >> 10 = 256.
constexpr int16_t kCorrectionGba[3][3] = {{860, 169, -5}, {92, 676, 256}, {92, 261, 671}};

// The game picture's texture and the size its storage was allocated with. The size must equal the
// presented picture's before an upload, since glTexSubImage2D cannot grow a texture;
// render_frame_internal compares them every time it is about to upload.
GLuint s_game_tex = 0;
int32_t s_tex_w = 0, s_tex_h = 0;
// The overlay layer's texture and allocated size, separate from the game's because the layer has
// its own resolution. Zero means it has not been created yet.
GLuint s_layer_tex = 0;
int32_t s_layer_w = 0, s_layer_h = 0;
// Sized for the widest picture, but its rows are packed at the current wide-view width, not at a
// stride of 256. Whoever reads it has to use that width: at 160, the second row starts at element
// 160.
uint32_t s_last_picture[kGuestBufferWidth * kNativeHeight];
bool s_have_last_picture = false;
// The last frame was counted without its picture (see frame_picture_wanted).
bool s_last_picture_unseen = false;
// Start time and frame count of the running rate measurement in count_presentation.
uint64_t s_fps_last_ms = 0;
int32_t s_fps_last_count = 0;
bool s_fps_started = false;
// The scaling pair seen by the previous call of expanded_view_picture. A difference makes that
// call choose the picture anew and rebuild the texture and the viewport.
int32_t s_applied_native_scaling = -2, s_applied_native_scale = 1;

// Working buffers kept between frames, so that a steady picture size needs no new allocation per
// frame. Their contents last until the next frame that uses them.
std::vector<uint32_t> s_upload, s_lut_buffer, s_hud_picture, s_layer_upload, s_custom_frame;
// Set once the colour table has been asked for. It tells "asked, and there is none" from "not
// asked yet", both of which leave s_lut null, so the environment is not consulted for every frame.
bool s_lut_checked = false;
ColorLut* s_lut = nullptr;

// The presented machine's custom frame.
const GBCustomFrame& custom_frame(void) { return *gb_custom_frame(gb_frontend().run.registered_ctx); }

// Height of the presented picture: 144 unless the expanded view is installed and its frame is the
// one shown. The lower bound is 1 here, while the width never goes below 160.
int32_t presentation_height(void) {
    const GBPresentState& present = gb_frontend().present;
    const GBRunState& run = gb_frontend().run;
    if (present.native_presented || !gb_custom_view_installed(run.registered_ctx)) return kNativeHeight;
    return std::clamp(custom_frame().height, 1, kMaxCustomSide);
}

// The game's rate judged only while it should run at full speed or below:
// paused, behind a menu or fast-forwarded it is slow or fast on purpose.
std::string slow_preset_notice(void) {
    // The watch lives across calls, because a slow preset can only be judged over time; each call
    // feeds it one sample.
    static slang_menu::SlangSlowWatch watch;
    const GBPacingState& pacing = gb_frontend().pacing;
    const GBWindowState& window = gb_frontend().window;
    const GBRunState& run = gb_frontend().run;
    const GBPresentState& present = gb_frontend().present;
    const int32_t speed = effective_speed_percent();
    // A window out of sight may be drawn slowly by the desktop on purpose.
    const bool seen =
        window.window && !(SDL_GetWindowFlags(window.window) & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_HIDDEN));
    const bool judged = seen && !pacing.user_paused && !menu_open() && speed <= 100 && !run.benchmark_mode;
    const std::string& preset = gb_slang_panel().select.slang_running_pref;
    // The expected rate follows the chosen speed, so at 50 percent half of kGuestFramesPerSecond
    // is expected. While the rate is not to be judged, 0.0 is passed as the expectation, but the
    // watch is still stepped.
    return slang_menu::slang_slow_watch_step(&watch, preset, preset.empty() ? std::string() : slang_pref_label(preset),
                                 static_cast<double>(SDL_GetTicks64()) / 1000.0, present.guest_fps,
                                 judged ? kGuestFramesPerSecond * speed / 100.0 : 0.0);
}

// Used by the paths that return before drawing, so that the timings of an earlier drawn frame are
// not reported for one that drew nothing.
void zero_render_timings(void) {
    GBRunState& run = gb_frontend().run;
    run.last_timing.upload_ms = run.last_timing.compose_ms = run.last_timing.present_ms = run.last_timing.render_ms = 0.0;
}

double ms_since(uint64_t start) {
    return static_cast<double>(SDL_GetPerformanceCounter() - start) * 1000.0 /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

// The kept picture of a machine's frame: wide-view width x 144 (the picture
// unit's buffer holds the widest, 256 x 144).
void keep_picture(const uint32_t* pixels) {
    // The clamp keeps the copy inside s_last_picture whatever width is reported. The source must
    // hold that many pixels per row for 144 rows, packed; at width 160 this copies 92,160 bytes.
    // The presentations that pass s_last_picture itself are not new frames and do not get here, so
    // source and target do not overlap.
    const int wide = gb_ws_render_width(gb_frontend().run.registered_ctx);
    const size_t width = static_cast<size_t>(std::clamp(wide, kNativeWidth, kGuestBufferWidth));
    std::memcpy(s_last_picture, pixels, sizeof(uint32_t) * width * kNativeHeight);
    s_have_last_picture = true;
    s_last_picture_unseen = false;
}

// Every presentation raises present_count, but only a new guest frame raises frame_count, feeds
// the rate and replaces the kept picture. Redrawing a paused picture therefore does not make the
// game look faster. `pixels` may be null for a frame counted without its picture.
void count_presentation(const uint32_t* pixels, bool new_frame) {
    GBPresentState& present = gb_frontend().present;
    ++present.present_count;
    if (!new_frame) return;
    ++present.frame_count;
    const uint64_t now = SDL_GetTicks64();
    if (!s_fps_started) {
        s_fps_started = true;
        s_fps_last_ms = now;
        s_fps_last_count = present.frame_count;
    } else if (now - s_fps_last_ms > 499) {
        // The rate is renewed once at least 500 ms have passed, which also keeps the divisor above
        // zero. For example, 30 frames in 502 ms give 30 * 1000 / 502 = 59.8.
        present.guest_fps = (present.frame_count - s_fps_last_count) * 1000.0 / static_cast<double>(now - s_fps_last_ms);
        s_fps_last_ms = now;
        s_fps_last_count = present.frame_count;
    }
    if (pixels) keep_picture(pixels);
}

// Whether the picture of the frame just finished goes anywhere: a benchmark
// shows nothing, so there it is wanted only by a dump, the expanded view or
// a debug client (whose commands run from the next slice on, after this
// frame is presented to it).
bool frame_picture_wanted(void) {
    const GBRunState& run = gb_frontend().run;
    GBDumpState& dumps = gb_frontend().dumps;
    return !run.benchmark_mode || picture_dump_requested(dumps) ||
           gb_custom_view_installed(run.registered_ctx) || gb_debug_server_is_connected();
}

// A frame presented unseen is taken from the machine when someone looks
// after all, as long as the picture unit still holds it unconverted (it
// drops it once the next frame starts drawing).
void take_unseen_picture(void) {
    // The flag is cleared before the checks, so there is one attempt per unseen frame. If the
    // picture unit has already dropped the frame, nothing is kept and s_have_last_picture stays
    // false, as the unseen path left it.
    s_last_picture_unseen = false;
    GBContext* ctx = gb_frontend().run.registered_ctx;
    if (!ctx || !ctx->ppu || !ctx->ppu->picture_stale) return;
    keep_picture(gb_get_framebuffer(ctx));
}

// The expanded view of the game layer chooses the picture (or falls back to
// the plain one); returns the pixels to present.
const uint32_t* expanded_view_picture(const uint32_t* pixels, bool new_frame) {
    const GBRunState& run = gb_frontend().run;
    const GBWindowState& window = gb_frontend().window;
    GBPresentState& present = gb_frontend().present;
    GBContext* ctx = run.registered_ctx;
    // Without a window the remembered windowed size stands in, so the expanded view can still be
    // sized, for instance for dumps.
    int ww = window.windowed_width, wh = window.windowed_height;
    if (window.window) SDL_GetWindowSize(window.window, &ww, &wh);
    const int pixel_perfect = window.render_scaling_mode == 0 ? 1 : 0;
    int view_w = 0, view_h = 0;
    gb_custom_resolve_size(ctx, ww, wh, pixel_perfect, &view_w, &view_h);
    gb_custom_set_view_size(ctx, view_w, view_h);
    // Taken before the frame size, the zoom and native_presented are changed below. The comparison
    // at the end needs the old values to decide whether the texture and the viewport still fit.
    const int32_t before_w = presentation_width(), before_h = presentation_height();
    const bool before_native = present.native_presented;
    const double before_scale = present.custom_present_scale;

    // The fit flag is 1 only when the picture will really be drawn through the shader pipeline
    // into its viewport. A loaded preset that fills the whole window ignores the viewport, so it
    // turns the flag off.
    gb_custom_begin_fit(ctx, (window.gl_context && !run.benchmark_mode && window.shader_pipeline &&
                         (!gb_lrs_active() || !gb_slang_prefs().slang_fill_window))
                            ? 1
                            : 0);
    double zoom = 0.0;
    // The game layer may replace the resolved size and give its own zoom. Its answer is clamped
    // because the frame buffer is allocated from it and the presented width has the same lower
    // bound of 160.
    if (ctx && ctx->hooks.custom_fit) {
        ctx->hooks.custom_fit(ctx, ww, wh, pixel_perfect, &view_w, &view_h, &zoom);
        view_w = std::clamp(view_w, kNativeWidth, kMaxCustomSide);
        view_h = std::clamp(view_h, 1, kMaxCustomSide);
    }
    gb_custom_set_frame_size(ctx, view_w, view_h);
    // A zoom of zero or less is stored as 0, which update_game_viewport reads as "no zoom given"
    // and answers with the ordinary scaling mode.
    present.custom_present_scale = zoom > 0.0 ? zoom : 0.0;
    // Must follow the final view size and come before the draw call, which writes rows of view_w
    // pixels into this buffer. Pixels from the last frame are not cleared here.
    s_custom_frame.resize(static_cast<size_t>(view_w) * view_h);

    const GBCustomFrame& custom = custom_frame();
    const bool pair_changed =
        custom.native_scaling != s_applied_native_scaling || custom.native_scale != s_applied_native_scale;
    s_applied_native_scaling = custom.native_scaling;
    s_applied_native_scale = custom.native_scale;
    const bool drew = gb_custom_draw_frame(ctx, s_custom_frame.data(), view_w, pixels);

    const uint32_t* chosen = pixels;
    // A repeated presentation keeps the choice made for the last new frame, so redrawing cannot
    // flip between the expanded and the plain picture. If the expanded one was showing and cannot
    // be drawn this time, the guest picture is centred in a frame of the same size. A changed
    // scaling pair is handled like a new frame.
    if (!new_frame && !pair_changed) {
        if (!present.native_presented) {
            if (!drew) gb_custom_center_native(ctx, s_custom_frame.data(), view_w, pixels, gb_ws_render_width(ctx));
            chosen = s_custom_frame.data();
        }
    } else if (drew) {
        present.native_presented = false;
        chosen = s_custom_frame.data();
    } else if (custom.native_scaling == -2 || gb_ws_render_width(ctx) != kNativeWidth) {
        // The guest picture is centred in the expanded frame when the pair asks for it with -2, or
        // when it is not 160 wide. The second case matters because native presentation fixes the
        // width at 160: rows of 256 pixels read at that width would come out sheared.
        present.native_presented = false;
        gb_custom_center_native(ctx, s_custom_frame.data(), view_w, pixels, gb_ws_render_width(ctx));
        chosen = s_custom_frame.data();
    } else {
        // Here the guest picture is 160 x 144 and is presented as it is; presentation_width and
        // presentation_height return the native size from now on.
        present.native_presented = true;
    }

    if (presentation_width() != before_w || presentation_height() != before_h ||
        present.native_presented != before_native || pair_changed) {
        // The texture is rebuilt at the new size before the viewport is computed. The preset's
        // history is dropped as well, since its earlier frames belong to another size or scaling.
        // A benchmark uploads nothing and skips the texture.
        if (window.gl_context && !run.benchmark_mode) recreate_streaming_texture();
        update_game_viewport();
        gb_lrs_clear_history();
    } else if (present.custom_present_scale != before_scale) {
        // A new zoom alone moves and resizes the picture in the window; its pixel size is the
        // same, so the texture and the history stay.
        update_game_viewport();
    }
    return chosen;
}

// Draws one picture with the active shader, or through the librashader
// chain (shown with "sharp") when one is loaded and gives a texture.
void draw_game_step(GLuint texture, int src_w, int src_h, int x, int y, int w, int h, int dw, int dh,
                    int remembered, bool layer) {
    // `src_w` x `src_h` is the texture's size; the rectangle and `dw` x `dh` are in drawable
    // pixels. `remembered` is the pipeline's active shader, put back after "sharp" was used; a
    // negative value means there is none to put back.
    const GBWindowState& window = gb_frontend().window;
    if (gb_lrs_active()) {
        // The chain renders at the size of the target rectangle, so the "sharp" pass below copies
        // its result one to one instead of scaling it again.
        GLuint shaded = layer ? gb_lrs_render_layer(texture, src_w, src_h, w, h) : gb_lrs_render(texture, src_w, src_h, w, h);
        if (shaded) {
            glViewport(0, 0, dw, dh);
            // Blending is off for the chain's result only, and switched on again because the draws
            // that follow in draw_pass rely on it.
            glDisable(GL_BLEND);
            gb_shader_pipeline_set_active_by_name(window.shader_pipeline, "sharp");
            gb_shader_pipeline_draw(window.shader_pipeline, static_cast<int>(shaded), w, h, x, y, w, h, dw, dh);
            if (remembered >= 0) gb_shader_pipeline_set_active(window.shader_pipeline, remembered);
            glEnable(GL_BLEND);
            return;
        }
    }
    // Also reached when the chain gives no texture: the picture is then drawn with the ordinary
    // shader instead of being left out.
    gb_shader_pipeline_draw(window.shader_pipeline, static_cast<int>(texture), src_w, src_h, x, y, w, h, dw, dh);
}

void draw_layer(int vx, int vy, int vw, int vh, double sx, double sy, int dw, int dh, int remembered) {
    // The layer belongs to the expanded view, so it is left out when the native picture is
    // presented, and also when its pointer, scale or size is unusable.
    const GBCustomFrame& custom = custom_frame();
    if (gb_frontend().present.native_presented || custom.layers != 1 || !custom.layer || custom.layer_scale <= 0.0) return;
    const int lw = custom.layer_width, lh = custom.layer_height;
    if (lw < 1 || lh < 1 || lw > kMaxCustomSide || lh > kMaxCustomSide) return;
    convert_for_upload(custom.layer, lw, lh, s_layer_upload);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Storage is allocated anew only when the layer's size changes; otherwise the pixels are
    // replaced in place. The texture name is created once and reused for each size.
    if (!s_layer_tex || s_layer_w != lw || s_layer_h != lh) {
        if (!s_layer_tex) glGenTextures(1, &s_layer_tex);
        glBindTexture(GL_TEXTURE_2D, s_layer_tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, lw, lh, 0, GL_RGBA, GL_UNSIGNED_BYTE, s_layer_upload.data());
        s_layer_w = lw;
        s_layer_h = lh;
    } else {
        glBindTexture(GL_TEXTURE_2D, s_layer_tex);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, lw, lh, GL_RGBA, GL_UNSIGNED_BYTE, s_layer_upload.data());
    }
    // layer_scale is in window units per layer pixel, and sx and sy turn window units into
    // drawable pixels. A layer 160 wide at scale 3 on a display with sx = 2 becomes 960 pixels
    // wide; the 0.5 rounds to the nearest.
    const int sw = static_cast<int>(lw * custom.layer_scale * sx + 0.5);
    const int sh = static_cast<int>(lh * custom.layer_scale * sy + 0.5);
    // Centred across the picture and aligned with its bottom edge. With a picture 1280 wide and a
    // layer 960 wide, it starts 160 pixels in; a layer wider than the picture reaches out equally
    // on both sides.
    const int x = vx + (vw - sw) / 2;
    const int y = vy + vh - sh;
    draw_game_step(s_layer_tex, lw, lh, x, y, sw, sh, dw, dh, remembered, true);
}

// Where the game's own picture lies, handed from the draw pass to the HUD. The values are window
// units, not drawable pixels, to match ImGui's coordinates; `scale` is the number of window units
// per picture pixel, measured across the width.
struct DrawPlacement {
    bool bordered;
    float inner_x, inner_y, inner_w, inner_h, scale;
};

// Clears the window, then draws the border, the game and the layer, in that order, so that each
// covers the one before. Returns the game's placement even if there is no pipeline to draw with.
// The GL context must be current and s_game_tex must hold a picture of `pw` x `ph`.
DrawPlacement draw_pass(int pw, int ph) {
    GBWindowState& window = gb_frontend().window;
    GBBorderState& borders = gb_frontend().borders;
    GBSettingsState& settings = gb_frontend().settings;
    const GBRunState& run = gb_frontend().run;
    const GBPrefsState& prefs = gb_frontend().prefs;
    const GBPresentState& present = gb_frontend().present;
    DrawPlacement placement{false, static_cast<float>(window.game_viewport[0]), static_cast<float>(window.game_viewport[1]),
                            static_cast<float>(window.game_viewport[2]), static_cast<float>(window.game_viewport[3]),
                            pw > 0 ? static_cast<float>(window.game_viewport[2]) / pw : 1.0f};
    int dw = 0, dh = 0, ww = 0, wh = 0;
    // On a high-density display the drawable has more pixels than the window has units.
    // game_viewport is kept in window units, so both sizes are needed to convert it.
    SDL_GL_GetDrawableSize(window.window, &dw, &dh);
    SDL_GetWindowSize(window.window, &ww, &wh);
    glViewport(0, 0, dw, dh);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    refresh_sgb_cart_border_texture(borders, window, settings, run.registered_ctx, prefs.active_game_id);

    // A natively presented picture has no border; update_game_viewport sizes it without one too.
    const GLuint border = present.native_presented ? 0 : border_texture_for_draw(borders, settings, run.registered_ctx);
    const double vx = window.game_viewport[0], vy = window.game_viewport[1], vw = window.game_viewport[2], vh = window.game_viewport[3];
    if (border) {
        // The viewport covers the whole border, and the game sits in its opening. The offsets and
        // the 160 x 144 size are scaled separately per axis, since the stretch mode can give the
        // two axes different factors.
        const double s = vw / kBorderWidth, t = vh / kBorderHeight;
        placement = DrawPlacement{true, static_cast<float>(vx + kBorderGameX * s), static_cast<float>(vy + kBorderGameY * t),
                                  static_cast<float>(kNativeWidth * s), static_cast<float>(kNativeHeight * t),
                                  static_cast<float>(s)};
    }
    if (!window.shader_pipeline) return placement;
    const double sx = static_cast<double>(dw) / std::max(ww, 1), sy = static_cast<double>(dh) / std::max(wh, 1);
    const int rx = static_cast<int>(vx * sx), ry = static_cast<int>(vy * sy);
    const int rw = static_cast<int>(vw * sx), rh = static_cast<int>(vh * sy);
    const int remembered = gb_shader_pipeline_active(window.shader_pipeline);

    // A window-filling preset gets the entire drawable as its target. The viewport is not used for
    // the game and the border is not drawn, as the picture would cover it.
    if (gb_lrs_active() && gb_slang_prefs().slang_fill_window) {
        draw_game_step(s_game_tex, pw, ph, 0, 0, dw, dh, dw, dh, remembered, false);
    } else if (border) {
        // The border goes through "sharp" whatever shader is selected, so the player's shader
        // affects the game alone. The selection is put back before the game is drawn.
        gb_shader_pipeline_set_active_by_name(window.shader_pipeline, "sharp");
        gb_shader_pipeline_draw(window.shader_pipeline, static_cast<int>(border), kBorderWidth, kBorderHeight, rx, ry, rw, rh, dw, dh);
        if (remembered >= 0) gb_shader_pipeline_set_active(window.shader_pipeline, remembered);
        const double s = vw / kBorderWidth, t = vh / kBorderHeight;
        // The position is worked out in doubles and cut to whole pixels once at the end, so the
        // rounding of the viewport's edge does not add to that of the opening.
        draw_game_step(s_game_tex, kNativeWidth, kNativeHeight, static_cast<int>((vx + kBorderGameX * s) * sx),
                       static_cast<int>((vy + kBorderGameY * t) * sy), static_cast<int>(kNativeWidth * s * sx),
                       static_cast<int>(kNativeHeight * t * sy), dw, dh, remembered, false);
    } else {
        draw_game_step(s_game_tex, pw, ph, rx, ry, rw, rh, dw, dh, remembered, false);
    }
    draw_layer(rx, ry, rw, rh, sx, sy, dw, dh, remembered);
    return placement;
}

}  // namespace

// The width in pixels of the picture as presented, and the row stride of the buffer chosen for it.
// Native presentation is tested first because it overrules an installed expanded view; without
// that view the guest's wide-view width counts, from 160 to 256.
int32_t presentation_width(void) {
    const GBPresentState& present = gb_frontend().present;
    const GBRunState& run = gb_frontend().run;
    if (present.native_presented) return kNativeWidth;
    if (gb_custom_view_installed(run.registered_ctx)) return std::clamp(custom_frame().width, kNativeWidth, kMaxCustomSide);
    return std::clamp(gb_ws_render_width(run.registered_ctx), kNativeWidth, kGuestBufferWidth);
}

int32_t presentation_height_px(void) { return presentation_height(); }

// Drops the colour table; the next conversion then creates it again from the environment.
void convert_for_upload_reload_lut(void) {
    color_lut_destroy(s_lut);
    s_lut = nullptr;
    s_lut_checked = false;
}

// Turns 0xAARRGGBB pixels into the byte order GL_RGBA expects, applying the colour table, the
// palette and the correction matrix in that order. `out` is resized to w * h; a negative side
// counts as 0, and with null pixels nothing is converted. Game and layer both pass through here,
// so they get the same colours.
void convert_for_upload(const uint32_t* pixels, int w, int h, std::vector<uint32_t>& out) {
    const GBSettingsState& settings = gb_frontend().settings;
    const GBPresentState& present = gb_frontend().present;
    const size_t n = static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0));
    out.resize(n);
    if (n == 0 || !pixels) return;
    if (!s_lut_checked) {
        s_lut_checked = true;
        s_lut = color_lut_create_from_env();
    }
    const uint32_t* src = pixels;
    // The table is applied into its own buffer, leaving the caller's pixels alone. The palette
    // step then looks for exact shades in the table's output, not in the original picture.
    if (s_lut && !color_lut_is_passthrough(s_lut)) {
        s_lut_buffer.resize(n);
        color_lut_map_argb8888(s_lut, pixels, s_lut_buffer.data(), w, h);
        src = s_lut_buffer.data();
    }
    const int32_t palette = (settings.palette_idx >= 1 && settings.palette_idx <= 4) ? settings.palette_idx : 0;
    const int16_t(*matrix)[3] =
        present.color_correction == 1 ? kCorrectionGbc : present.color_correction == 2 ? kCorrectionGba : nullptr;
    uint32_t* dst = out.data();
    if (palette == 0 && !matrix) {
        // 0xAARRGGBB to the bytes R, G, B, A: swap R and B, four at a time.
        size_t i = 0;
        for (; i + 4 <= n; i += 4) {
            for (size_t k = 0; k < 4; ++k) {
                const uint32_t p = src[i + k];
                // For example 0xFF112233 becomes 0xFF332211, which a little-endian machine stores
                // as the bytes 11 22 33 FF: red, green, blue, alpha.
                dst[i + k] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
            }
        }
        // The up to three pixels left over when the count is not a multiple of four.
        for (; i < n; ++i) {
            const uint32_t p = src[i];
            dst[i] = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) {
        uint32_t p = src[i];
        if (palette > 0) {
            for (int k = 0; k < 4; ++k) {
                // The match is exact, alpha included, so colours other than the four shades pass
                // through. Stopping at the first match keeps the replacement from being compared
                // with the remaining shades.
                if (p == kDmgShades[k]) {
                    p = kPalettes[palette][k];
                    break;
                }
            }
        }
        int32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (matrix) {
            // All three results are computed before r, g and b are overwritten, as each needs the
            // original values. With the first matrix pure red (255, 0, 0) gives (893 * 255) >> 10
            // = 222 for red and (102 * 255) >> 10 = 25 for green and for blue.
            const int32_t r2 = (r * matrix[0][0] + g * matrix[0][1] + b * matrix[0][2]) >> 10;
            const int32_t g2 = (r * matrix[1][0] + g * matrix[1][1] + b * matrix[1][2]) >> 10;
            const int32_t b2 = (r * matrix[2][0] + g * matrix[2][1] + b * matrix[2][2]) >> 10;
            r = std::clamp(r2, 0, 255);
            g = std::clamp(g2, 0, 255);
            b = std::clamp(b2, 0, 255);
        }
        dst[i] = (p & 0xFF000000u) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(g) << 8) |
                 static_cast<uint32_t>(r);
    }
}

// Places a picture of pw x ph in a window of ww x wh and writes x, y, width, height. Mode 0 uses
// whole multiples, 1 fits inside, 2 covers the window, and other values stretch. For 160 x 144 in
// 1000 x 700: mode 0 gives 640 x 576 at (180, 62), mode 1 gives 778 x 700 at (111, 0), mode 2
// gives 1000 x 900 at (0, -100).
void compute_viewport(int32_t ww, int32_t wh, int32_t pw, int32_t ph, int32_t mode, int32_t out[4]) {
    pw = std::max(pw, 1);
    ph = std::max(ph, 1);
    if (ww <= 0) ww = pw;
    if (wh <= 0) wh = ph;
    int64_t w, h;
    if (mode == 0) {
        // The factor is at least 1, so in a window smaller than the picture the picture hangs over
        // its edges: 100 x 100 with a 160 x 144 picture gives the position (-30, -22).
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

// Recomputes game_viewport, in window units, from the presented size, the border, the scaling mode
// and the window. It has to run again whenever one of these changes, since drawing uses the stored
// rectangle as it is.
void update_game_viewport(void) {
    GBWindowState& window = gb_frontend().window;
    const GBPresentState& present = gb_frontend().present;
    GBBorderState& borders = gb_frontend().borders;
    GBSettingsState& settings = gb_frontend().settings;
    const GBRunState& run = gb_frontend().run;
    int32_t base_w, base_h, mode = window.render_scaling_mode, cap = 0;
    bool bordered = false;
    if (present.native_presented) {
        base_w = kNativeWidth;
        base_h = kNativeHeight;
        const GBCustomFrame& custom = custom_frame();
        // A native_scaling of 4 means whole multiples up to native_scale. The values 0 to 3
        // replace the window's own scaling mode for this picture, and others leave that mode in
        // force.
        if (custom.native_scaling == 4) cap = std::max(1, custom.native_scale);
        else if (custom.native_scaling >= 0 && custom.native_scaling <= 3) mode = custom.native_scaling;
    } else if (border_content_width(borders, settings, run.registered_ctx) != presentation_width()) {
        // A content width that differs from the presented width tells that a border is in use; the
        // viewport is then sized for the whole border, not for the game in it.
        base_w = border_content_width(borders, settings, run.registered_ctx);
        base_h = border_content_height(borders, settings, run.registered_ctx);
        bordered = true;
    } else {
        base_w = presentation_width();
        base_h = presentation_height();
    }
    int ww, wh;
    if (window.window) {
        SDL_GetWindowSize(window.window, &ww, &wh);
    } else if (!gb_custom_view_installed(run.registered_ctx)) {
        // With neither a window nor an expanded view there is nothing to fit into, so the
        // rectangle is simply the base size times the window scale, at the origin.
        window.game_viewport[0] = window.game_viewport[1] = 0;
        window.game_viewport[2] = base_w * window.scale;
        window.game_viewport[3] = base_h * window.scale;
        return;
    } else {
        ww = window.windowed_width;
        wh = window.windowed_height;
    }
    if (ww <= 0) ww = base_w;
    if (wh <= 0) wh = base_h;
    // The zoom given by the game layer applies to the expanded picture only, not to a native or
    // bordered one. The result is centred and may be larger than the window, which makes the
    // position negative.
    if (!present.native_presented && !bordered && cap == 0 && present.custom_present_scale > 0.0) {
        const int32_t w = std::max(1, static_cast<int32_t>(base_w * present.custom_present_scale + 0.5));
        const int32_t h = std::max(1, static_cast<int32_t>(base_h * present.custom_present_scale + 0.5));
        window.game_viewport[0] = (ww - w) / 2;
        window.game_viewport[1] = (wh - h) / 2;
        window.game_viewport[2] = w;
        window.game_viewport[3] = h;
    } else if (cap > 0) {
        // The largest whole factor that fits, between 1 and the cap. In a window of 1280 x 720 a
        // 160 x 144 picture would fit 5 times; with a cap of 3 it becomes 480 x 432 at (400, 144).
        const int32_t k = std::clamp(std::min(ww / base_w, wh / base_h), 1, cap);
        window.game_viewport[0] = (ww - base_w * k) / 2;
        window.game_viewport[1] = (wh - base_h * k) / 2;
        window.game_viewport[2] = base_w * k;
        window.game_viewport[3] = base_h * k;
    } else {
        compute_viewport(ww, wh, base_w, base_h, mode, window.game_viewport);
    }
}

// Replaces the game texture by an empty one of the presented size. The sizes are recorded for the
// check before the next upload, and the pending reset is cleared even without a GL context. The
// old contents are lost, so a full upload has to follow before drawing.
void recreate_streaming_texture(void) {
    GBWindowState& window = gb_frontend().window;
    window.renderer_reset_pending = false;
    if (!window.gl_context) return;
    if (s_game_tex) glDeleteTextures(1, &s_game_tex);
    s_tex_w = presentation_width();
    s_tex_h = presentation_height();
    glGenTextures(1, &s_game_tex);
    glBindTexture(GL_TEXTURE_2D, s_game_tex);
    // OpenGL ES 2.0 samples textures whose sides are not powers of two, such as 160 x 144, only
    // with clamped edges and a filter without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s_tex_w, s_tex_h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
}

void destroy_presentation_resources(void) {
    GBWindowState& window = gb_frontend().window;
    GBBorderState& borders = gb_frontend().borders;
    GBDumpState& dumps = gb_frontend().dumps;
    // Texture names can be deleted only while the context exists, so this must run before the
    // context is destroyed. The names and sizes are zeroed either way, which makes a later frame
    // create new textures.
    if (window.gl_context) {
        if (s_game_tex) glDeleteTextures(1, &s_game_tex);
        if (s_layer_tex) glDeleteTextures(1, &s_layer_tex);
    }
    s_game_tex = s_layer_tex = 0;
    s_tex_w = s_tex_h = s_layer_w = s_layer_h = 0;
    borders_shutdown(borders, window);
    dumps_shutdown(dumps, window);
    clear_last_guest_picture();
}

// Presents one picture. `new_frame` is true for a frame the guest just finished and false for
// showing a picture again. Null pixels return before anything is counted. Every other call is
// counted, but it can end early: at the fast-forward skip, or after the dumps when nothing can be
// shown.
void render_frame_internal(const uint32_t* pixels, bool new_frame) {
    GBPresentState& present = gb_frontend().present;
    GBRunState& run = gb_frontend().run;
    GBWindowState& window = gb_frontend().window;
    GBPacingState& pacing = gb_frontend().pacing;
    GBMenuState& menu = gb_frontend().menu;
    const GBPrefsState& prefs = gb_frontend().prefs;
    if (!pixels) return;
    // Held as the frame begins: the frame that closes the game's map still
    // counts as one the map had (below).
    const bool game_held = game_is_held();
    // Releases held back during the last frame reach the next event pass,
    // after the frame that saw their press.
    injected_frame_passed();
    // 1. Counting and the kept picture.
    count_presentation(pixels, new_frame);
    // 2, 3. A due dump is never skipped by the fast-forward frame skip.
    GBDumpState& dumps = gb_frontend().dumps;
    // frame_count has already been raised for this frame, so the dump lists are compared with its
    // own number.
    const bool dump_due = (new_frame && frame_dump_listed(dumps, present.frame_count)) ||
                          present_dump_listed(dumps, present.frame_count);
    // A skipped frame has been counted and kept as the last guest picture, so pausing right after
    // it shows the newest state. The expanded view is not drawn for it.
    if (!run.benchmark_mode && window.gl_context && !fast_forward_frame_due() && !dump_due) {
        ++pacing.frames_skipped;
        zero_render_timings();
        return;
    }
    // 4, 5. The expanded view, then the presented picture.
    const uint32_t* picture = pixels;
    if (gb_custom_view_installed(run.registered_ctx)) picture = expanded_view_picture(pixels, new_frame);
    // Read after the expanded view has made its choice, because that choice can change both sides.
    // These sizes describe `picture` for the dumps, the upload and the draw pass.
    const int pw = presentation_width(), ph = presentation_height();
    dumps_set_presented(picture, pw, ph);
    // 6. Dumps.
    dumps_after_choice(dumps, present, picture, pw, ph, new_frame);
    // 7.
    if (run.benchmark_mode || window.app_suspended || !window.gl_context || !window.window) {
        // The return comes after the dumps, so a benchmark or a run without a window can still
        // write pictures.
        zero_render_timings();
        return;
    }
    // 8. Upload.
    if (!s_game_tex || window.renderer_reset_pending || s_tex_w != pw || s_tex_h != ph) recreate_streaming_texture();
    const uint64_t render_start = SDL_GetPerformanceCounter();
    const uint64_t upload_start = render_start;
    // When a preset fills the window, the HUD is drawn into the picture before the upload and
    // passes through the shader with it. draw_overlays is set to 0 further down to match.
    const bool fill_window = gb_lrs_active() && gb_slang_prefs().slang_fill_window;
    const bool plain = !gb_custom_view_installed(run.registered_ctx) || present.native_presented;
    if (fill_window && run.registered_ctx) {
        // Drawn into a copy because `picture` can be the kept guest picture or the expanded frame;
        // drawing there would leave the HUD in it for later presentations and dumps.
        s_hud_picture.assign(picture, picture + static_cast<size_t>(pw) * ph);
        gb_game_hooks()->draw_hud_into_picture(run.registered_ctx, s_hud_picture.data(), pw, ph, plain ? 1 : 0);
        picture = s_hud_picture.data();
    }
    convert_for_upload(picture, pw, ph, s_upload);
    glBindTexture(GL_TEXTURE_2D, s_game_tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pw, ph, GL_RGBA, GL_UNSIGNED_BYTE, s_upload.data());
    run.last_timing.upload_ms = ms_since(upload_start);
    // A waiting preset change is taken up here, with the context in use and before the draw pass,
    // so the chain is not exchanged while a picture is being drawn.
    slang_apply_pending();
    // Preset compiles and verdicts are told in the game, not only in the menu.
    if (const std::string compiling = slang_progress_notice(); !compiling.empty()) post_state_notice(compiling.c_str(), true);
    if (const std::string told = slang_take_notice(); !told.empty()) post_state_notice(told.c_str(), true);
    if (const std::string slow = slow_preset_notice(); !slow.empty()) {
        std::fprintf(stderr, "[SHADER] %s\n", slow.c_str());
        post_state_notice(slow.c_str(), true);
    }
    const uint64_t compose_start = SDL_GetPerformanceCounter();
    // 9. Draw pass.
    const DrawPlacement placement = draw_pass(pw, ph);
    // 10. ImGui frame.
    imgui_begin_frame();
    const bool ui_open = menu.runtime_ui && runtime_ui_is_open(menu.runtime_ui);
    if (imgui_active()) {
        // 11. HUD.
        if (run.registered_ctx) {
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            GBHudFrame frame{};
            frame.display_w = display.x;
            frame.display_h = display.y;
            frame.game_x = placement.inner_x;
            frame.game_y = placement.inner_y;
            frame.game_w = placement.inner_w;
            frame.game_h = placement.inner_h;
            // Window units per picture pixel for the HUD: a 160-pixel picture shown 800 units wide
            // gives 5. With a border the game's opening is measured instead of the border, and the
            // picture size below is the native one to match.
            frame.pixel_scale = placement.bordered ? placement.scale
                                                   : (pw > 0 ? placement.inner_w / static_cast<float>(pw) : 1.0f);
            frame.menu_open = (ui_open || menu.show_menu) ? 1 : 0;
            frame.picture_w = placement.bordered ? kNativeWidth : pw;
            frame.picture_h = placement.bordered ? kNativeHeight : ph;
            frame.native_picture = plain ? 1 : 0;
            frame.draw_overlays = fill_window ? 0 : 1;
            gb_game_hooks()->draw_hud(run.registered_ctx, &frame);
        }
        // 12. Menus and overlays.
        menu.menu_text_input = false;
        // Both flags are cleared ahead of the menu drawing, so that a text field or popup of the
        // last frame does not count as open in this one.
        menu.menu_popup_open = false;
        if (menu.show_menu) draw_settings_window();
        else if (prefs.diag_show_overlay) draw_overlay_window();
        if (prefs.diag_show_fps) draw_fps_corner();
        if (pacing.user_paused && !ui_open && !menu.show_menu) draw_pause_overlay();
        if (!ui_open && !menu.show_menu) draw_corner_messages();
        // The percentages become fractions, 100 giving 1.0.
        runtime_ui_render(menu.runtime_ui, menu.menu_dim_percent / 100.0f, menu.menu_opacity_percent / 100.0f);
        imgui_end_frame();
    }
    run.last_timing.compose_ms = ms_since(compose_start);
    menu_visibility_changed();
    // While the game is held its layer's screens (the map) read the keys at
    // the frames presented: each counts as a frame the game had.
    if (game_held && input_game_held_frame(gb_frontend().input, gb_frontend().prefs, run.registered_ctx))
        save_runtime_preferences();
    // 13. Captures, menus included.
    dumps_after_menus(dumps, present, window, new_frame);
    // 14. Swap.
    const int32_t interval = (pacing.vsync && effective_speed_percent() <= 100) ? 1 : 0;
    // An interval of 1 would hold the game to the display's refresh rate, so vertical sync is
    // given up while the speed is above 100 percent. The driver is called only when the value
    // changes.
    if (interval != present.swap_interval) {
        SDL_GL_SetSwapInterval(interval);
        present.swap_interval = interval;
    }
    // An optional callback that runs when the whole picture, menus included, is drawn but not yet
    // shown.
    if (present.present_before_swap) present.present_before_swap();
    const uint64_t swap_start = SDL_GetPerformanceCounter();
    SDL_GL_SwapWindow(window.window);
    // With vertical sync on, the swap may wait for the display, so present_ms and render_ms can
    // include that wait and not only work done.
    run.last_timing.present_ms = ms_since(swap_start);
    run.last_timing.render_ms = ms_since(render_start);
    present.timing_render_total += run.last_timing.render_ms;
}

// The picture of the latest guest frame, or null if none is held. The pointer leads to a static
// buffer that the next new frame overwrites, so a caller who needs it longer must copy it. An
// unseen frame is fetched first, when the picture unit still has it.
const uint32_t* last_guest_picture(void) {
    if (s_last_picture_unseen) take_unseen_picture();
    return s_have_last_picture ? s_last_picture : nullptr;
}

// Clears the unseen flag as well; otherwise the next request could bring back a picture of the run
// that has just ended.
void clear_last_guest_picture(void) {
    s_have_last_picture = false;
    s_last_picture_unseen = false;
}

// Gives a picture only for a frame that was counted without one, and only once: the flag is
// cleared by the attempt, so a second call returns null until another frame goes unseen.
const uint32_t* take_unseen_presented_picture(void) {
    if (!s_last_picture_unseen) return nullptr;
    take_unseen_picture();
    return s_have_last_picture ? s_last_picture : nullptr;
}

void present_fill_window_info(GBPlatformWindowInfo* out) {
    const GBRunState& run = gb_frontend().run;
    const GBPresentState& present = gb_frontend().present;
    out->view_width = gb_custom_view_installed(run.registered_ctx) ? custom_frame().view_width : gb_ws_render_width(run.registered_ctx);
    out->view_height = gb_custom_view_installed(run.registered_ctx) ? custom_frame().view_height : kNativeHeight;
    // Reported as 1 also when no expanded view is installed, since the plain picture is then the
    // one presented.
    out->native_presented = (present.native_presented || !gb_custom_view_installed(run.registered_ctx)) ? 1 : 0;
    out->picture_width = presentation_width();
    out->picture_height = presentation_height();
}

extern "C" {

void gb_platform_battery_tick(GBContext* ctx) {
    // The tick is given the count of guest frames, so repeated presentations of one picture do not
    // advance it.
    if (ctx) battery_save_tick(ctx, static_cast<uint32_t>(gb_frontend().present.frame_count));
}

void gb_platform_render_frame(const uint32_t* pixels) {
    ++gb_frontend().run.guest_frame_count;
    render_frame_internal(pixels, true);
}

// Takes the converted picture only if something will use it, and otherwise just does the counting.
// The counters advance equally on both paths, so frame numbers mean the same with and without a
// picture.
void gb_platform_render_machine_frame(GBContext* ctx) {
    if (!ctx || !ctx->ppu) return;
    if (frame_picture_wanted()) {
        gb_platform_render_frame(gb_get_framebuffer(ctx));
        return;
    }
    // What render_frame_internal does in a benchmark, less the picture.
    ++gb_frontend().run.guest_frame_count;
    injected_frame_passed();
    count_presentation(nullptr, true);
    // The older picture is dropped along with marking this one unseen. If the unseen frame can no
    // longer be fetched, callers get null and not a picture from an earlier frame.
    s_have_last_picture = false;
    s_last_picture_unseen = true;
    dumps_set_presented(nullptr, 0, 0);
    zero_render_timings();
}

void gb_platform_present_framebuffer(const uint32_t* pixels) {
    // The kept guest picture is preferred; `pixels` is used only if there is none. It is not
    // counted as a new frame.
    const uint32_t* last = last_guest_picture();
    render_frame_internal(last ? last : pixels, false);
}

void gb_platform_present_again(void) {
    const GBWindowState& window = gb_frontend().window;
    const GBRunState& run = gb_frontend().run;
    if (!window.window || !window.gl_context || run.benchmark_mode) return;
    const uint32_t* picture = last_guest_picture();
    // Before a first frame is kept, the machine's present buffer is shown instead.
    if (!picture && run.registered_ctx) picture = gb_get_framebuffer(run.registered_ctx);
    if (picture) render_frame_internal(picture, false);
}

void gb_platform_render_lcd_off_frame(void) {
    // The LCD switched off shows the panel's blank colour.
    static uint32_t blank[kGuestBufferWidth * kNativeHeight];
    // Filled on the first call; the first pixel serves as the mark that it has been done. The
    // buffer has the widest guest size, so it suits each wide-view width.
    if (blank[0] != 0xFFE0F8D0u) std::fill(std::begin(blank), std::end(blank), 0xFFE0F8D0u);
    // The blank picture appears only when no guest picture is held; otherwise the last one stays
    // on screen.
    const uint32_t* last = last_guest_picture();
    render_frame_internal(last ? last : blank, false);
}

void gb_platform_set_game_screen(int open) {
    GBPacingState& pacing = gb_frontend().pacing;
    GBAudioOutState& audio = gb_frontend().audio;
    // The flag is stored before the audio step runs, so that step finds the new state in the
    // pacing record.
    pacing.game_screen_open = open != 0;
    audio_apply_pause_state(audio);
}

}  // extern "C"
