// The front-end's spine: bring-up of SDL, the window and the GL ES context
// in a fixed order, attaching the machine context, the per-slice event
// pump, window size and fullscreen, and the ordered tear-down that chooses
// between quitting and relaunching into the launcher.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include <GLES2/gl2.h>

#include "diagnostics/debug_frontend.h"
#include "diagnostics/harness.h"
#include "host/host_dialog.h"
#include "host/host_paths.h"
#include "frontend/dumps.h"
#include "frontend/platform_internal.h"
#include "host/host_sound.h"
#include "frontend/quit_watch.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/save_slots.h"
#include "frontend/state_lock.h"
#include "frontend/settings_sections.h"
#include "frontend/window_fit.h"
#include "runtime/game_interface.h"
#include "runtime/lan.h"
#include "runtime/printer.h"
#include "runtime/sgb.h"
#include "runtime/custom_frame.h"
#include "runtime/state.h"
#include "runtime/wide_view.h"

namespace {

void log_line(const char* text) { std::printf("%s", text); }

// What the debug server's commands reach of the front-end.
const GBDebugFrontendHooks kDebugFrontend = {
    gb_platform_save_state_path, gb_platform_load_state_path, gb_platform_savestate_slot_path,
    gb_platform_rewind_hold, gb_platform_get_rewind_info, gb_platform_set_speed,
    gb_platform_get_speed_info, gb_platform_set_window, gb_platform_get_window_info,
    gb_platform_leave_game, gb_platform_set_menu, gb_platform_get_menu_info,
    gb_platform_control_rect, gb_platform_inject_key, gb_platform_inject_text,
    gb_platform_inject_mouse, gb_platform_request_window_shot, gb_platform_restart_game,
    gb_platform_get_presented_frame, gb_platform_present_again, gb_platform_quit_requested,
};

// What the game layer asks of the front-end.
const GBGameFrontendHooks kGameFrontend = {
    gb_platform_game_action_held, gb_platform_joypad_held, gb_platform_preempt_replays,
    gb_platform_set_game_screen, gb_platform_hud_texture, gb_platform_hud_shaded,
};

void relaunch_with_launcher(void) {
    if (gb_frontend().run.exit_action != 1) return;
    // The new process takes the state folder's lock; this one is done with it.
    state_lock_release();
    if (!gb_host_relaunch("KESTRUN_LAUNCHER", "1", "KESTRUN_NO_LAUNCHER"))
        std::printf("[SDL] Could not start the launcher again\n");
}

const char* gl_text(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "(null)";
}

bool gl_has_shader_compiler(void) {
    GLboolean v = GL_FALSE;
    glGetBooleanv(GL_SHADER_COMPILER, &v);
    return v == GL_TRUE;
}

bool lan_prefs_get(const char* key, char* buffer, size_t size) {
    if (!key || !buffer || size == 0) return false;
    const std::string* value = nullptr;
    if (std::strcmp(key, "lan.uuid") == 0) value = &gb_frontend().prefs.lan_uuid;
    else if (std::strcmp(key, "lan.nickname") == 0) value = &gb_frontend().prefs.lan_nickname;
    if (!value || value->empty()) return false;
    std::snprintf(buffer, size, "%s", value->c_str());
    return true;
}

void lan_prefs_set(const char* key, const char* value) {
    if (key && value) {
        if (std::strcmp(key, "lan.uuid") == 0) gb_frontend().prefs.lan_uuid = value;
        else if (std::strcmp(key, "lan.nickname") == 0) gb_frontend().prefs.lan_nickname = value;
    }
    save_runtime_preferences();
}

void reset_per_run_state(void) {
    auto& input = gb_frontend().input;
    gb_frontend().run.exit_action = 0;
    gb_frontend().run.quit_requested = false;
    gb_frontend().run.guest_frame_count = 0;
    gb_frontend().window.fullscreen_mode = 0;
    gb_frontend().window.app_suspended = false;
    gb_frontend().window.renderer_reset_pending = false;
    gb_frontend().pacing.max_speed_mode = false;
    input.binding_capture_active = false;
    input.binding_capture_device = 0;
    input.binding_capture_slot = 0;
    input.manual_joypad_dpad = input.manual_joypad_buttons = 0xFF;
    input.script_joypad_dpad = input.script_joypad_buttons = 0xFF;
    update_effective_joypad_state(input, gb_frontend().run.registered_ctx);
    clear_last_guest_picture();
    gb_frontend().present.present_count = 0;
    gb_frontend().present.frame_count = 0;
    gb_frontend().run.last_timing = GBPlatformTimingInfo{};
    pacing_reset();
}

void open_first_controller(void) {
    GBInputState& input = gb_frontend().input;
    GBContext* ctx = gb_frontend().run.registered_ctx;
    clear_controller_state(input, ctx);
    if (input.controller) return;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (open_controller_index(input, i, ctx)) break;
    }
}

void input_set_held_fast_forward(bool held) { gb_frontend().pacing.fast_forward_active = held; }
void input_toggle_max_speed(void) { gb_frontend().pacing.max_speed_mode = !gb_frontend().pacing.max_speed_mode; }
// Without the window and without the runtime menu (whose keys close the
// layer again) nothing could clear the flag, so the key does nothing.
void input_toggle_settings_window(void) { gb_frontend().menu.show_menu = !gb_frontend().menu.show_menu && (settings_window_available() || gb_frontend().menu.runtime_ui); }
// The runtime menu, where there is one, has taken the back key and the guide
// button before the game sees them.
void input_open_settings_window(void) {
    if (!gb_frontend().menu.runtime_ui && settings_window_available()) gb_frontend().menu.show_menu = true;
}
bool input_is_paused(void) { return gb_frontend().pacing.user_paused; }
void input_set_paused(bool paused, uint8_t joypad_snapshot) {
    gb_frontend().pacing.user_paused = paused;
    gb_frontend().pacing.pause_input = joypad_snapshot;
    gb_frontend().pacing.frame_advance_pending = 0;
    gb_frontend().pacing.pause_input_frames = 0;
    reset_audio_output_buffer(gb_frontend().audio, true);
}
void input_add_frame_advance(void) { ++gb_frontend().pacing.frame_advance_pending; }
void input_toggle_mute(void) {
    gb_frontend().audio.audio_muted = !gb_frontend().audio.audio_muted;
    gb_frontend().prefs.audio_muted = gb_frontend().audio.audio_muted;
}
int input_effective_speed(void) { return effective_speed_percent(); }
void prefs_window_scale(int scale) {
    gb_frontend().window.scale = std::clamp(scale, 1, 8);
    apply_window_scale_preset();
}
void prefs_color_correction(int mode) { gb_frontend().present.color_correction = mode; }
void prefs_select_shader(const char* name) {
    if (!name) return;
    gb_frontend().settings.active_shader_pref = name;
    if (gb_frontend().window.shader_pipeline && !gb_shader_pipeline_set_active_by_name(gb_frontend().window.shader_pipeline, name))
        gb_shader_pipeline_set_active_by_name(gb_frontend().window.shader_pipeline, "sharp");
}

}  // namespace

void install_frontend_hooks(void) {
    auto& input = gb_frontend().input;
    auto& prefs = gb_frontend().prefs;
    input.input_hooks.menu_layer_up = menu_layer_open;
    input.input_hooks.effective_speed = input_effective_speed;
    input.input_hooks.audio_should_run = audio_output_should_run;
    input.input_hooks.on_speed_changed = on_speed_changed;
    input.input_hooks.toggle_max_speed = input_toggle_max_speed;
    input.input_hooks.set_held_fast_forward = input_set_held_fast_forward;
    input.input_hooks.toggle_settings_window = input_toggle_settings_window;
    input.input_hooks.open_settings_window = input_open_settings_window;
    input.input_hooks.is_paused = input_is_paused;
    input.input_hooks.set_paused = input_set_paused;
    input.input_hooks.add_frame_advance = input_add_frame_advance;
    input.input_hooks.toggle_mute = input_toggle_mute;
    prefs.hooks.on_window_scale = prefs_window_scale;
    prefs.hooks.select_shader = prefs_select_shader;
    prefs.hooks.set_color_correction = prefs_color_correction;
    prefs.hooks.on_widescreen_request = gb_ws_set_preferred_request;
    border_install_prefs_hooks(prefs.hooks);
    input.input_hooks.save_state_slot = hotkey_save_state;
    input.input_hooks.load_state_slot = hotkey_load_state;
    input.input_hooks.select_state_slot = hotkey_select_state;
    gb_set_unsaved_report(gb_platform_report_unsaved_battery);
}

void apply_runtime_preferences(void) {
    auto& prefs = gb_frontend().prefs;
    gb_frontend().audio.audio_output_enabled = prefs.audio_enabled;
    gb_frontend().audio.audio_muted = prefs.audio_muted;
    gb_frontend().audio.audio_latency_ms = prefs.audio_latency_ms;
    gb_frontend().audio.audio_volume_percent = std::clamp(prefs.audio_volume_percent, 0, 200);
    gb_frontend().audio.audio_target_device_name = prefs.audio_device_name;
    gb_frontend().audio.speed_audio_mode = std::clamp(prefs.audio_fast_forward, 0, 2);
    gb_frontend().pacing.fast_forward_speed_percent = prefs.speed_fast_forward_percent;
    gb_frontend().pacing.max_speed_percent = prefs.speed_max_percent;
    gb_frontend().pacing.fast_forward_frameskip = prefs.speed_fast_forward_frameskip;
    gb_frontend().window.fullscreen_mode = (prefs.video_fullscreen == 1 || prefs.video_fullscreen == 2) ? prefs.video_fullscreen : 0;
    gb_frontend().settings.render_filter_mode = prefs.video_linear_filter ? 1 : 0;
    gb_frontend().window.render_scaling_mode = std::clamp(prefs.video_scaling_mode, 0, 3);
    gb_frontend().pacing.vsync = prefs.video_vsync;
    gb_frontend().settings.smooth_lcd_transitions = prefs.video_smooth_slow_frames;
    gb_frontend().settings.palette_idx = prefs.video_palette;
    gb_frontend().settings.pref_widescreen = prefs.video_widescreen;
    gb_frontend().pacing.menu_pauses_game = prefs.ui_pause_in_menu;
    gb_frontend().menu.menu_dim_percent = prefs.ui_menu_dim;
    gb_frontend().menu.menu_opacity_percent = prefs.ui_menu_opacity;
    gb_frontend().settings.sgb_colors_pref = prefs.sgb_colors;
    gb_frontend().settings.sgb_cart_border_enabled = prefs.sgb_cart_border;
    gb_frontend().settings.active_shader_pref = prefs.shader_active;
    gb_frontend().settings.lan_enabled_pref = prefs.lan_enabled;
    gb_frontend().settings.link_port_pref = prefs.link_port;
    gb_frontend().borders.border_enabled = prefs.border_enabled;
    // The remembered name until the first border change resolves it.
    if (!gb_frontend().borders.border_texture) gb_frontend().borders.border_loaded_filename = prefs.border_file;
}

bool route_one_event(const SDL_Event& event, GBContext* ctx) {
    imgui_process_event(&event);
    bool keep = handle_runtime_event_inner(&event, ctx);
    menu_visibility_changed();
    return keep && !gb_frontend().run.quit_requested;
}

void request_exit(int action) {
    gb_frontend().run.exit_action = action == 1 ? 1 : 0;
    gb_frontend().run.quit_requested = true;
}

namespace {

// The usable area of the window's display (the first display before there
// is a window); not known without video.
WindowFitArea usable_area(void) {
    int display = gb_frontend().window.window ? SDL_GetWindowDisplayIndex(gb_frontend().window.window) : 0;
    if (display < 0) display = 0;
    SDL_Rect r;
    if (gb_frontend().run.benchmark_mode || SDL_GetDisplayUsableBounds(display, &r) != 0) return WindowFitArea{0, 0, 0, 0};
    return WindowFitArea{r.x, r.y, r.w, r.h};
}

// The window manager's frame; none before it has drawn one.
WindowFrame window_frame(void) {
    int top = 0, left = 0, bottom = 0, right = 0;
    if (!gb_frontend().window.window || SDL_GetWindowBordersSize(gb_frontend().window.window, &top, &left, &bottom, &right) != 0) return WindowFrame{};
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

void place_window(const WindowFit& fit) {
    if (!gb_frontend().window.window) return;
    SDL_SetWindowSize(gb_frontend().window.window, fit.width, fit.height);
    if (fit.placed) SDL_SetWindowPosition(gb_frontend().window.window, fit.x, fit.y);
    else SDL_SetWindowPosition(gb_frontend().window.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
}

}  // namespace

void set_fullscreen_mode(int mode) {
    if (!gb_frontend().window.window) return;
    if (mode != 1 && mode != 2) mode = 0;
    if (mode == gb_frontend().window.fullscreen_mode) return;
    if (mode != 0) {
        if (gb_frontend().window.fullscreen_mode == 0) SDL_GetWindowSize(gb_frontend().window.window, &gb_frontend().window.windowed_width, &gb_frontend().window.windowed_height);
        Uint32 flag = mode == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
        if (SDL_SetWindowFullscreen(gb_frontend().window.window, flag) == 0) gb_frontend().window.fullscreen_mode = mode;
    } else if (SDL_SetWindowFullscreen(gb_frontend().window.window, 0) == 0) {
        gb_frontend().window.fullscreen_mode = 0;
        // The size kept from before may not fit the display it comes back
        // to: then the scale preset's rule picks one that does.
        const WindowFitArea area = usable_area();
        const WindowFrame frame = window_frame();
        WindowFit fit = fit_window_size(gb_frontend().window.windowed_width, gb_frontend().window.windowed_height, area, frame);
        if (fit.width != gb_frontend().window.windowed_width || fit.height != gb_frontend().window.windowed_height) {
            fit = fit_window_scale(std::clamp(gb_frontend().window.scale, 1, 8), content_width(), content_height(), area,
                                   frame);
            gb_frontend().window.scale_in_force = fit.scale;
        }
        place_window(fit);
    }
    update_game_viewport();
}

namespace {

WindowFit apply_scale_preset(void) {
    const WindowFit fit = fit_window_scale(std::clamp(gb_frontend().window.scale, 1, 8), content_width(), content_height(),
                                           usable_area(), window_frame());
    gb_frontend().window.scale_in_force = fit.scale;
    gb_frontend().window.windowed_width = fit.width;
    gb_frontend().window.windowed_height = fit.height;
    if (gb_frontend().window.window && gb_frontend().window.fullscreen_mode == 0) place_window(fit);
    update_game_viewport();
    return fit;
}

// A benchmark plays nothing, so its machine hands the front-end no samples:
// a call for each one only to drop it costs more than making it.
GBAudioSampleFn audio_sink(void) { return gb_frontend().run.benchmark_mode ? nullptr : on_audio_sample; }

}  // namespace

void apply_window_scale_preset(void) { apply_scale_preset(); }

int window_scale_in_force(void) {
    const GBWindowState& w = gb_frontend().window;
    return std::clamp(w.scale_in_force > 0 ? w.scale_in_force : w.scale, 1, 8);
}

int choose_window_scale(int chosen, bool brief, char* note, size_t size) {
    chosen = std::clamp(chosen, 1, 8);
    gb_frontend().window.scale = gb_frontend().prefs.window_scale = chosen;
    const WindowFit fit = apply_scale_preset();
    window_scale_note(chosen, fit, brief, note, size);
    // A scale that never shows would be stored and shown as if it did.
    if (fit.scale < chosen) gb_frontend().window.scale = gb_frontend().prefs.window_scale = fit.scale;
    return gb_frontend().window.scale;
}

extern "C" {

void gb_platform_set_benchmark_mode(int on) {
    gb_frontend().run.benchmark_mode = on != 0;
    // A machine attached already follows; a sink of rewind's stays its own.
    if (GBContext* ctx = gb_frontend().run.registered_ctx) {
        GBAudioSampleFn& sink = ctx->callbacks.on_audio_sample;
        if (sink == on_audio_sample || !sink) sink = audio_sink();
    }
    if (gb_frontend().run.benchmark_mode) gb_host_dialog_set_headless(1);
}

void gb_platform_set_smooth_lcd_transitions(int on) { gb_frontend().settings.smooth_lcd_transitions = on != 0; }
int gb_platform_get_smooth_lcd_transitions(void) { return gb_frontend().settings.smooth_lcd_transitions ? 1 : 0; }
int gb_platform_get_exit_action(void) { return gb_frontend().run.exit_action; }
void gb_platform_set_launcher_return_enabled(int on) { gb_frontend().run.launcher_return_enabled = on != 0; }

void gb_platform_set_launcher_preboot(int (*preboot)(void)) { gb_frontend().run.launcher_preboot = preboot; }

int gb_platform_preboot_launcher(void) {
    if (gb_frontend().run.preboot_done) return 0;
    gb_frontend().run.preboot_done = true;
    if (env_flag_enabled("KESTRUN_BENCHMARK")) gb_platform_set_benchmark_mode(1);
    if (gb_frontend().run.benchmark_mode || gb_frontend().script.script_count > 0 || picture_dump_requested(gb_frontend().dumps) || env_flag_enabled("KESTRUN_NO_LAUNCHER"))
        return 0;
    if (gb_frontend().run.launcher_preboot && gb_frontend().run.launcher_preboot() == 1) std::exit(0);
    return 1;
}

namespace {

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0];
}

bool display_available() {
    return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY") || env_set("SDL_VIDEODRIVER");
}

}  // namespace

bool gb_platform_hold_state_folder(int benchmark) {
    return state_lock_take(!benchmark && !env_flag_enabled("KESTRUN_BENCHMARK") && display_available());
}

bool gb_platform_init(int scale) {
    if (env_flag_enabled("KESTRUN_BENCHMARK")) gb_platform_set_benchmark_mode(1);
    gb_frontend().window.scale = std::clamp(scale, 1, 8);
    gb_frontend().window.windowed_width = 160 * gb_frontend().window.scale;
    gb_frontend().window.windowed_height = 144 * gb_frontend().window.scale;
    gb_frontend().window.game_viewport[0] = gb_frontend().window.game_viewport[1] = 0;
    gb_frontend().window.game_viewport[2] = gb_frontend().window.windowed_width;
    gb_frontend().window.game_viewport[3] = gb_frontend().window.windowed_height;
    reset_per_run_state();
    install_frontend_hooks();

    // With nowhere to show a window SDL would fall back to a driver that
    // draws nothing, and the game would run unseen at full speed.
    if (!gb_frontend().run.benchmark_mode && !display_available()) {
        std::fprintf(stderr, "[SDL] No display: set DISPLAY, or run with --benchmark\n");
        return false;
    }

    gb_platform_preboot_launcher();
    keybinds_init(nullptr);

    if (gb_frontend().run.benchmark_mode) {
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (SDL_Init(SDL_INIT_TIMER) != 0) {
            std::printf("[SDL] SDL_Init failed in benchmark mode: %s\n", SDL_GetError());
            return false;
        }
        quit_watch_install(gb_frontend().run);
        load_runtime_preferences();
        apply_runtime_preferences();
        return true;
    }

    log_line("[SDL] Initializing SDL...\n");
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_SCALING", "0", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::printf("[SDL] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    quit_watch_install(gb_frontend().run);
    gb_host_quiet_sound_library();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        std::printf("[SDL] No audio output (%s); running without sound.\n", SDL_GetError());
    load_runtime_preferences();
    apply_runtime_preferences();
    log_line("[SDL] SDL initialized.\n");

    open_first_controller();
    refresh_audio_output_devices(gb_frontend().audio);
    reopen_audio_output_device(gb_frontend().audio, false);

    log_line("[SDL] Creating window...\n");
    SDL_SetHint("SDL_OPENGL_ES_DRIVER", "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    Uint32 flags = SDL_WINDOW_OPENGL;
    const char* probe = std::getenv("KESTRUN_SHADER_PROBE");
    bool probe_child = probe && probe[0];
    if (probe_child) {
        gb_frontend().window.fullscreen_mode = 0;
        flags |= SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    } else {
        flags |= env_flag_enabled("KESTRUN_HIDDEN_WINDOW") ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
        if (gb_frontend().window.fullscreen_mode == 2) flags |= SDL_WINDOW_FULLSCREEN;
        else if (gb_frontend().window.fullscreen_mode == 1) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        else flags |= SDL_WINDOW_RESIZABLE;
    }
    // The first size fits the first display's usable area too.
    const WindowFit first = fit_window_scale(gb_frontend().window.scale, 160, 144, usable_area(), WindowFrame{});
    gb_frontend().window.scale_in_force = first.scale;
    gb_frontend().window.windowed_width = first.width;
    gb_frontend().window.windowed_height = first.height;
    gb_frontend().window.window = SDL_CreateWindow("Kestrun", first.placed ? first.x : int(SDL_WINDOWPOS_CENTERED),
                                first.placed ? first.y : int(SDL_WINDOWPOS_CENTERED), gb_frontend().window.windowed_width,
                                gb_frontend().window.windowed_height, flags);
    if (!gb_frontend().window.window) {
        std::printf("[SDL] SDL_CreateWindow failed: %s\n", SDL_GetError());
        SDL_Quit();
        return false;
    }
    SDL_DisplayMode desktop;
    float dpi = 0.0f;
    int display = SDL_GetWindowDisplayIndex(gb_frontend().window.window);
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &desktop) == 0 &&
        SDL_GetDisplayDPI(display, nullptr, &dpi, nullptr) == 0) {
        std::printf("[SDL] Window created on a %dx%d desktop (%.0f dpi).\n", desktop.w, desktop.h, dpi);
    } else {
        log_line("[SDL] Window created.\n");
    }
    SDL_SetWindowMinimumSize(gb_frontend().window.window, 160, 144);

    log_line("[SDL] Creating GL context...\n");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    gb_frontend().window.gl_context = SDL_GL_CreateContext(gb_frontend().window.window);
    if (!gb_frontend().window.gl_context) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
        gb_frontend().window.gl_context = SDL_GL_CreateContext(gb_frontend().window.window);
    }
    if (!gb_frontend().window.gl_context) {
        std::printf("[SDL] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(gb_frontend().window.window);
        gb_frontend().window.window = nullptr;
        SDL_Quit();
        return false;
    }
    SDL_GL_MakeCurrent(gb_frontend().window.window, gb_frontend().window.gl_context);
    gb_lrs_hook_shader_compiler();
    std::printf("[GL] vendor=%s | renderer=%s | version=%s | glsl=%s | shader_compiler=%s\n", gl_text(GL_VENDOR),
                gl_text(GL_RENDERER), gl_text(GL_VERSION), gl_text(GL_SHADING_LANGUAGE_VERSION), gl_has_shader_compiler() ? "yes" : "NO");
    // A path cut short would name another folder: then there is no cache.
    char cache[1152];
    gb_host_state_path("shader_cache", cache, sizeof(cache));
    if (std::strlen(cache) == std::strlen(gb_host_state_dir()) + std::strlen("shader_cache"))
        gb_gl_program_cache_install(cache);
    SDL_GL_SetSwapInterval(0);

    border_scan_and_apply(gb_frontend().borders, gb_frontend().window);
    imgui_start(gb_frontend().window, gb_frontend().prefs.ui_theme);
    gb_frontend().menu.runtime_ui = runtime_ui_create();
    if (!runtime_preferences_refusal().empty())
        post_state_notice("Settings file not read: changes in this run are not saved.", true);

    gb_frontend().window.shader_pipeline = gb_shader_pipeline_create();
    if (gb_frontend().window.shader_pipeline && !gb_shader_pipeline_set_active_by_name(gb_frontend().window.shader_pipeline, gb_frontend().settings.active_shader_pref.c_str()))
        gb_shader_pipeline_set_active_by_name(gb_frontend().window.shader_pipeline, "sharp");
    gb_lrs_init();
    // No exit handlers may run in a probe child: it ends here, its code the verdict.
    if (probe_child) _exit(gb_lrs_probe_child(probe));
    // A preset named in the environment takes the place of the preferred
    // one, without the parameter values stored for that one.
    if (const char* preset = std::getenv("KESTRUN_SHADER_PRESET")) {
        gb_slang_prefs().slang_preset_pref = preset;
        gb_slang_prefs().slang_param_prefs.clear();
    }
    gb_slang_prefs().slang_load_pending = !gb_slang_prefs().slang_preset_pref.empty();

    if (gb_frontend().window.gl_context && !gb_frontend().run.benchmark_mode) recreate_streaming_texture();
    update_game_viewport();

    gb_lan_init();
    gb_lan_set_advertised_port(static_cast<uint16_t>(gb_frontend().settings.link_port_pref));
    if (gb_frontend().settings.lan_enabled_pref) gb_lan_set_enabled(true);
    network_settings_load_fields(gb_frontend().network_sections());
    return true;
}

void gb_platform_register_context(GBContext* ctx) {
    gb_frontend().run.registered_ctx = ctx;
    drop_boot_state();

    if (ctx && ctx->sgb) {
        gb_sgb_set_display_palettes(ctx->sgb, gb_frontend().settings.sgb_colors_pref);
        gb_sgb_set_display_border(ctx->sgb, gb_frontend().settings.sgb_cart_border_enabled);
    }
}

const GBPlatformHooks* gb_platform_hooks(void) {
    static GBPlatformHooks callups = [] {
        GBPlatformHooks c = {};
        c.callbacks.on_audio_sample = on_audio_sample;
        c.audio_sink = on_audio_sample;
        c.audio_batch = on_audio_samples;
        c.callbacks.on_serial_byte = platform_on_serial_byte;
        fill_persist_callbacks(&c.callbacks);
        c.before_first_frame = keep_boot_state;
        c.state_went_back = state_went_back;
        c.lan_prefs = {lan_prefs_get, lan_prefs_set};
        return c;
    }();
    callups.callbacks.on_audio_sample = audio_sink();
    return &callups;
}

const GBDebugFrontendHooks* gb_platform_debug_frontend(void) { return &kDebugFrontend; }
const GBGameFrontendHooks* gb_platform_game_frontend(void) { return &kGameFrontend; }

void gb_platform_fit_view(GBContext* ctx) {
    if (ctx && !gb_custom_view_installed(ctx)) {
        gb_ws_arm(ctx);
        if (gb_ws_render_width(ctx) > 160) {
            if (gb_frontend().window.gl_context && !gb_frontend().run.benchmark_mode) recreate_streaming_texture();
            apply_window_scale_preset();
        }
    } else if (ctx) {
        int w = gb_frontend().window.windowed_width, h = gb_frontend().window.windowed_height;
        if (ctx->custom.requested_width < 0) {
            SDL_DisplayMode mode;
            if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
                w = mode.w;
                h = mode.h;
            }
        }
        int pw = 0, ph = 0;
        gb_custom_resolve_size(ctx, w, h, gb_frontend().window.render_scaling_mode == 0 ? 1 : 0, &pw, &ph);
        gb_custom_set_frame_size(ctx, pw, ph);
        gb_custom_set_view_size(ctx, pw, ph);
        if (gb_frontend().window.gl_context && !gb_frontend().run.benchmark_mode) recreate_streaming_texture();
        apply_window_scale_preset();
    }
}

bool gb_platform_quit_requested(void) { return quit_watch_signalled() || gb_frontend().run.quit_requested; }

bool gb_platform_poll_events(GBContext* ctx) {
    if (quit_watch_signalled()) gb_frontend().run.quit_requested = true;
    if (gb_frontend().run.quit_requested) return false;

    if (!gb_frontend().run.benchmark_mode) {
        push_injected_events();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (!route_one_event(event, ctx)) return false;
        }
        // A quit signal ends this wait too.
        while (gb_frontend().window.app_suspended) {
            if (quit_watch_signalled()) {
                gb_frontend().run.quit_requested = true;
                return false;
            }
            if (!SDL_WaitEventTimeout(&event, 100)) continue;
            if (!route_one_event(event, ctx)) return false;
        }
    }
    run_pending_restart();
    return true;
}

void gb_platform_input_tick(GBContext* ctx) {
    GBFrontendState& fe = gb_frontend();
    GBContext* registered = fe.run.registered_ctx;
    // The script's lines, then the one build of the lines the game reads this
    // slice (the player's, the script's, the debug server's override).
    evaluate_input_script(fe.script, fe.input, ctx ? ctx : registered, fe.run.guest_frame_count, ctx ? ctx->cycles : 0);
    record_manual_input_state(fe.input, ctx ? ctx->cycles : 0);
    record_input_frame(registered, fe.run.guest_frame_count);
}

void gb_platform_set_title(const char* text) {
    if (!gb_frontend().window.window || gb_frontend().run.benchmark_mode) return;
    const char* name = gb_game_hooks()->get_name();
    const char* title = (name && name[0]) ? name : text;
    if (title) SDL_SetWindowTitle(gb_frontend().window.window, title);
}

void gb_platform_set_window(int32_t width, int32_t height, int32_t scaling_mode) {
    if (scaling_mode >= 0 && scaling_mode <= 3) gb_frontend().window.render_scaling_mode = scaling_mode;
    if (width > 0 && height > 0 && gb_frontend().window.fullscreen_mode == 0) {
        gb_frontend().window.windowed_width = width;
        gb_frontend().window.windowed_height = height;
        if (gb_frontend().window.window) SDL_SetWindowSize(gb_frontend().window.window, width, height);
    }
    update_game_viewport();
}

bool gb_platform_leave_game(const char* word) {
    if (!word) return false;
    if (std::strcmp(word, "quit") == 0) {
        gb_frontend().run.exit_action = 0;
    } else if (std::strcmp(word, "launcher") == 0) {
        if (!gb_frontend().run.launcher_return_enabled) {
            if (!gb_host_can_relaunch()) return false;
            if (!gb_frontend().run.relaunch_registered) {
                gb_frontend().run.relaunch_registered = true;
                std::atexit(relaunch_with_launcher);
            }
        }
        gb_frontend().run.exit_action = 1;
    } else {
        return false;
    }
    gb_frontend().run.quit_requested = true;
    return true;
}

void gb_platform_shutdown(void) {
    quit_watch_remove();
    gb_frontend().network.link_listening = false;
    gb_lan_shutdown();
    rewind_free();
    close_input_record_file();
    gb_platform_stop_recording();
    audio_output_shutdown(gb_frontend().audio);
    clear_controller_state(gb_frontend().input, gb_frontend().run.registered_ctx);
    gb_frontend().input.binding_capture_active = false;
    gb_frontend().input.binding_capture_device = 0;
    gb_frontend().input.binding_capture_slot = 0;
    if (imgui_active()) {
        runtime_ui_destroy(gb_frontend().menu.runtime_ui);
        gb_frontend().menu.runtime_ui = nullptr;
        imgui_stop();
    }
    if (gb_frontend().window.gl_context) gb_lrs_shutdown();
    if (gb_frontend().window.shader_pipeline) gb_shader_pipeline_destroy(gb_frontend().window.shader_pipeline);
    gb_frontend().window.shader_pipeline = nullptr;
    destroy_presentation_resources();
    if (gb_frontend().window.gl_context) SDL_GL_DeleteContext(gb_frontend().window.gl_context);
    gb_frontend().window.gl_context = nullptr;
    if (gb_frontend().window.window) SDL_DestroyWindow(gb_frontend().window.window);
    gb_frontend().window.window = nullptr;
    gb_frontend().run.registered_ctx = nullptr;
    drop_boot_state();
    gb_frontend().window.app_suspended = false;
    gb_frontend().window.renderer_reset_pending = false;
    drop_injected_events();
    SDL_Quit();
}

}  // extern "C"
