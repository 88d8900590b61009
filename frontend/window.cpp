// The window: made with its GL ES context at bring-up, sized from the scale
// preset to fit the screen's usable area and the window manager's frame,
// fullscreen and back, titled, resized for the debug server, and refitted
// to the view the game asks for.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <GLES2/gl2.h>

#include "frontend/platform_internal.h"
#include "frontend/window_fit.h"
#include "host/host_paths.h"
#include "runtime/custom_frame.h"
#include "runtime/game_interface.h"
#include "runtime/state.h"
#include "runtime/wide_view.h"

namespace {

// glGetString gives null on an error, and a null must not reach the `%s` of the log line.
const char* gl_text(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "(null)";
}

// OpenGL ES 2 allows an implementation without a shader compiler. The value starts as GL_FALSE
// because a failed query leaves it untouched.
bool gl_has_shader_compiler(void) {
    GLboolean v = GL_FALSE;
    glGetBooleanv(GL_SHADER_COMPILER, &v);
    return v == GL_TRUE;
}

// The usable area of the window's display (the first display before there
// is a window); not known without video.
WindowFitArea usable_area(const GBWindowState& window, const GBRunState& run) {
    // SDL reports a missing display as a negative index; the first display stands in for it.
    int display = window.window ? SDL_GetWindowDisplayIndex(window.window) : 0;
    if (display < 0) display = 0;
    SDL_Rect r;
    // A zero area means "not known" to the fitting functions: they then keep the size asked for
    // and leave the window unplaced.
    if (run.benchmark_mode || SDL_GetDisplayUsableBounds(display, &r) != 0) return WindowFitArea{0, 0, 0, 0};
    return WindowFitArea{r.x, r.y, r.w, r.h};
}

// The window manager's frame; none before it has drawn one.
WindowFrame window_frame(const GBWindowState& window) {
    int top = 0, left = 0, bottom = 0, right = 0;
    // SDL fills the borders only on success, so a failure gives the all-zero frame and the fit
    // counts the inner size alone.
    if (!window.window || SDL_GetWindowBordersSize(window.window, &top, &left, &bottom, &right) != 0) return WindowFrame{};
    return WindowFrame{std::max(top, 0), std::max(left, 0), std::max(bottom, 0), std::max(right, 0)};
}

// The picture the window's scale multiplies: the border's, else the game's.
int content_width(void) {
    const GBFrontendState& fe = gb_frontend();
    return border_content_width(fe.borders, fe.settings, fe.run.registered_ctx);
}

int content_height(void) {
    const GBFrontendState& fe = gb_frontend();
    return border_content_height(fe.borders, fe.settings, fe.run.registered_ctx);
}

// Does not look at the fullscreen mode; its callers make sure the window is windowed before they
// resize it. An unplaced fit has no usable x and y, so the window is centred instead.
void place_window(const GBWindowState& window, const WindowFit& fit) {
    if (!window.window) return;
    SDL_SetWindowSize(window.window, fit.width, fit.height);
    if (fit.placed) SDL_SetWindowPosition(window.window, fit.x, fit.y);
    else SDL_SetWindowPosition(window.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

// Works out the size for the wished scale and records it even when there is no window or it is
// fullscreen. Leaving fullscreen later starts from the recorded size, so a preset changed
// meanwhile still takes effect.
WindowFit apply_scale_preset(GBWindowState& window) {
    const WindowFit fit = fit_window_scale(std::clamp(window.scale, 1, 8), content_width(), content_height(),
                                           usable_area(window, gb_frontend().run), window_frame(window));
    // The wish in `window.scale` stays as it is; only the scale that really fitted goes here, so
    // the two can differ.
    window.scale_in_force = fit.scale;
    window.windowed_width = fit.width;
    window.windowed_height = fit.height;
    if (window.window && window.fullscreen_mode == 0) place_window(window, fit);
    update_game_viewport();
    return fit;
}

}  // namespace

// Brings up the window first and the GL context second. On failure it returns false with
// `window.window` null, which the other functions here take as "no window".
bool open_window(GBWindowState& window, const GBRunState& run, bool probe_child) {
    std::fputs("[SDL] Creating window...\n", stdout);
    // The hint and the attributes have to be set before the window is created, since SDL may
    // choose the driver and the window's pixel format from them.
    SDL_SetHint("SDL_OPENGL_ES_DRIVER", "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL;
    // A probe child is hidden and windowed whatever the settings say; the stored mode is reset as
    // well, so later code does not take it for fullscreen.
    if (probe_child) {
        window.fullscreen_mode = 0;
        flags |= SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    } else {
        flags |= env_flag_enabled("KESTRUN_HIDDEN_WINDOW") ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        if (window.fullscreen_mode == 2) flags |= SDL_WINDOW_FULLSCREEN;
        else if (window.fullscreen_mode == 1) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        else flags |= SDL_WINDOW_RESIZABLE;
    }
    // The first size fits the first display's usable area too.
    const WindowFit first = fit_window_scale(window.scale, 160, 144, usable_area(window, run), WindowFrame{});
    // There is no window to measure yet, so this first fit uses the plain 160 x 144 picture and an
    // empty frame. apply_scale_preset repeats it later with the real content and borders.
    window.scale_in_force = first.scale;
    window.windowed_width = first.width;
    window.windowed_height = first.height;
    window.window = SDL_CreateWindow("Kestrun", first.placed ? first.x : int(SDL_WINDOWPOS_CENTERED),
                                     first.placed ? first.y : int(SDL_WINDOWPOS_CENTERED), window.windowed_width,
                                     window.windowed_height, flags);
    if (!window.window) {
        std::printf("[SDL] SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    // These queries serve the log line only; if one fails the shorter message is printed and
    // bring-up goes on.
    SDL_DisplayMode desktop;
    float dpi = 0.0f;
    int display = SDL_GetWindowDisplayIndex(window.window);
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &desktop) == 0 &&
        SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) == 0) {
        std::printf("[SDL] Window created on a %dx%d desktop (%.0f dpi).\n", desktop.w, desktop.h, dpi);
    } else {
        std::fputs("[SDL] Window created.\n", stdout);
    }
    // The user cannot drag the window smaller than the game's picture at scale 1.
    SDL_SetWindowMinimumSize(window.window, 160, 144);

    std::fputs("[SDL] Creating GL context...\n", stdout);
    // The window was made with version 2.0 attributes; now 3.1 is asked for, and 2.0 again if that
    // context is refused. Only when both fail does bring-up fail.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    window.gl_context = SDL_GL_CreateContext(window.window);
    if (!window.gl_context) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        window.gl_context = SDL_GL_CreateContext(window.window);
    }
    if (!window.gl_context) {
        std::printf("[SDL] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(window.window);
        window.window = nullptr;
        return false;
    }
    // GL calls need a current context, so this comes before the strings and the compiler query
    // below.
    SDL_GL_MakeCurrent(window.window, window.gl_context);
    gb_lrs_hook_shader_compiler();
    std::printf("[GL] vendor=%s | renderer=%s | version=%s | glsl=%s | shader_compiler=%s\n", gl_text(GL_VENDOR),
                gl_text(GL_RENDERER), gl_text(GL_VERSION), gl_text(GL_SHADING_LANGUAGE_VERSION),
                gl_has_shader_compiler() ? "yes" : "NO");
    // A path cut short would name another folder: then there is no cache.
    char cache[1152];
    gb_host_state_path("shader_cache", cache, sizeof(cache));
    // The check expects the state folder's text followed directly by the 12 letters of the name.
    // With a folder of 1,145 characters the full path would need 1,157, more than the 1,151 that
    // fit, so the lengths differ and no cache is installed.
    if (std::strlen(cache) == std::strlen(gb_host_state_dir()) + std::strlen("shader_cache"))
        gb_gl_program_cache_install(cache);
    // Buffer swaps do not wait for the display's refresh.
    SDL_GL_SetSwapInterval(0);
    return true;
}

// 1 is desktop fullscreen, 2 is exclusive fullscreen, and any other value means windowed. The
// stored mode changes only after SDL has accepted the switch.
void set_fullscreen_mode(int mode) {
    GBWindowState& window = gb_frontend().window;
    if (!window.window) return;
    if (mode != 1 && mode != 2) mode = 0;
    if (mode == window.fullscreen_mode) return;
    if (mode != 0) {
        // Saved only when coming from windowed mode: on a change from 1 to 2 the window has the
        // screen's size, which would overwrite the one to return to.
        if (window.fullscreen_mode == 0) SDL_GetWindowSize(window.window, &window.windowed_width, &window.windowed_height);
        Uint32 flag = mode == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (SDL_SetWindowFullscreen(window.window, flag) == 0) window.fullscreen_mode = mode;
    } else if (SDL_SetWindowFullscreen(window.window, 0) == 0) {
        window.fullscreen_mode = 0;
        // The size kept from before may not fit the display it comes back
        // to: then the scale preset's rule picks one that does.
        const WindowFitArea area = usable_area(window, gb_frontend().run);
        // Area and frame are measured after the switch, when the window is back on its display as
        // a normal window.
        const WindowFrame frame = window_frame(window);
        WindowFit fit = fit_window_size(window.windowed_width, window.windowed_height, area, frame);
        // A changed size means the kept one did not fit. The shrunken size is then dropped for a
        // whole scale: with 1280 x 720 of room, a kept 1600 x 900 and a wish of 6 over a 160 x 144
        // picture end at 5, 800 x 720.
        if (fit.width != window.windowed_width || fit.height != window.windowed_height) {
            fit = fit_window_scale(std::clamp(window.scale, 1, 8), content_width(), content_height(), area, frame);
            window.scale_in_force = fit.scale;
        }
        place_window(window, fit);
    }
    update_game_viewport();
}

void apply_window_scale_preset(void) { apply_scale_preset(gb_frontend().window); }

int window_scale_in_force(void) {
    const GBWindowState& w = gb_frontend().window;
    // Before the first fit no scale is in force, so the wish stands in for it.
    return std::clamp(w.scale_in_force > 0 ? w.scale_in_force : w.scale, 1, 8);
}

int choose_window_scale(int chosen, bool brief, char* note, size_t size) {
    GBWindowState& window = gb_frontend().window;
    GBPrefsState& prefs = gb_frontend().prefs;
    chosen = std::clamp(chosen, 1, 8);
    // The wish has to be stored before the fit, because apply_scale_preset reads `window.scale`
    // and not an argument.
    window.scale = prefs.window_scale = chosen;
    const WindowFit fit = apply_scale_preset(window);
    // The note needs the scale asked for: given the reduced one it would find nothing to tell and
    // stay empty.
    window_scale_note(chosen, fit, brief, note, size);
    // A scale that never shows would be stored and shown as if it did.
    if (fit.scale < chosen) window.scale = prefs.window_scale = fit.scale;
    return window.scale;
}

extern "C" {

// Without a custom view the widened picture is armed, and the window is refitted only if it is
// wider than the normal 160. With a custom view the frame size is always worked out anew. A null
// context changes nothing.
void gb_platform_fit_view(GBContext* ctx) {
    const GBWindowState& window = gb_frontend().window;
    const GBRunState& run = gb_frontend().run;
    if (ctx && !gb_custom_view_installed(ctx)) {
        gb_ws_arm(ctx);
        if (gb_ws_render_width(ctx) > 160) {
            if (window.gl_context && !run.benchmark_mode) recreate_streaming_texture();
            apply_window_scale_preset();
        }
    } else if (ctx) {
        int w = window.windowed_width, h = window.windowed_height;
        // A negative requested width asks for the desktop's size; if that cannot be read, the
        // windowed size set above remains.
        if (ctx->custom.requested_width < 0) {
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
                w = mode.w;
                h = mode.h;
            }
        }
        int pw = 0, ph = 0;
        gb_custom_resolve_size(ctx, w, h, window.render_scaling_mode == 0 ? 1 : 0, &pw, &ph);
        gb_custom_set_frame_size(ctx, pw, ph);
        gb_custom_set_view_size(ctx, pw, ph);
        // The new frame size has to be set before the texture is recreated and the window
        // refitted.
        if (window.gl_context && !run.benchmark_mode) recreate_streaming_texture();
        apply_window_scale_preset();
    }
}

void gb_platform_set_title(const char* text) {
    const GBWindowState& window = gb_frontend().window;
    if (!window.window || gb_frontend().run.benchmark_mode) return;
    const char* name = gb_game_hooks()->get_name();
    // The game's own name wins over the caller's text; an empty name counts as none, and with
    // neither the title stays.
    const char* title = (name && name[0]) ? name : text;
    if (title) SDL_SetWindowTitle(window.window, title);
}

// Mode and size are checked separately, so a caller can change one by passing an out-of-range
// value for the other. The size is taken as given, without a fit to the screen, and is ignored in
// fullscreen.
void gb_platform_set_window(int32_t width, int32_t height, int32_t scaling_mode) {
    GBWindowState& window = gb_frontend().window;
    if (scaling_mode >= 0 && scaling_mode <= 3) window.render_scaling_mode = scaling_mode;
    if (width > 0 && height > 0 && window.fullscreen_mode == 0) {
        window.windowed_width = width;
        window.windowed_height = height;
        if (window.window) SDL_SetWindowSize(window.window, width, height);
    }
    update_game_viewport();
}

}  // extern "C"
