// The front-end's spine: bring-up of SDL, the preferences, the controller
// and the sound device, the window (window.cpp), the ImGui host, the
// shaders and the link cable in a fixed order; attaching the machine
// context; how a run ends (quitting, or relaunching into the launcher); and
// the ordered tear-down.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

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
#include "runtime/lan.h"
#include "runtime/rom_select.h"
#include "runtime/sgb.h"
#include "runtime/state.h"

namespace {

// Starts the front end, ties it to a machine, and takes it down again. gb_platform_init gives the
// launcher its turn, then brings up SDL, preferences, sound, window, ImGui, shaders and network,
// each step relying on earlier ones; benchmark mode stops after the preferences.
// gb_platform_register_context attaches the machine. Ending a run only sets exit_action and
// quit_requested, which other code acts on, except that a relaunch is started by an exit handler.
// gb_platform_shutdown releases things roughly in reverse, with SDL_Quit last. The state itself
// lives in gb_frontend().
void log_line(const char* text) { std::printf("%s", text); }

// Runs as an exit handler. It looks at exit_action again because a handler cannot be taken back
// once registered, and a later choice may have been a plain quit.
void relaunch_with_launcher(void) {
    if (gb_frontend().run.exit_action != 1) return;
    // The new process is handed the state folder's lock, so the folder is
    // never free in between.
    if (!state_lock_relaunch("KESTRUN_LAUNCHER", "1", "KESTRUN_NO_LAUNCHER"))
        std::printf("[SDL] Could not start the launcher again\n");
}

// Puts back what must not carry over from an earlier run in the same process: the exit choice,
// input lines, counters, last picture and pacing. Settings that come from the preferences are
// applied afterwards by apply_runtime_preferences.
void reset_per_run_state(void) {
    GBRunState& run = gb_frontend().run;
    GBWindowState& window = gb_frontend().window;
    GBInputState& input = gb_frontend().input;
    GBPresentState& present = gb_frontend().present;
    run.exit_action = 0;
    run.quit_requested = false;
    run.guest_frame_count = 0;
    window.fullscreen_mode = 0;
    window.app_suspended = false;
    window.renderer_reset_pending = false;
    gb_frontend().pacing.max_speed_mode = false;
    input.binding_capture_active = false;
    input.binding_capture_device = 0;
    input.binding_capture_slot = 0;
    // The lines are active low, so 0xFF means nothing is held.
    input.manual_joypad_dpad = input.manual_joypad_buttons = 0xFF;
    input.script_joypad_dpad = input.script_joypad_buttons = 0xFF;
    // Comes after both sources are released, so that the combined state is worked out from the
    // cleared values.
    update_effective_joypad_state(input, run.registered_ctx);
    clear_last_guest_picture();
    present.present_count = 0;
    present.frame_count = 0;
    run.last_timing = GBPlatformTimingInfo{};
    pacing_reset();
}

void open_first_controller(void) {
    GBInputState& input = gb_frontend().input;
    GBContext* ctx = gb_frontend().run.registered_ctx;
    clear_controller_state(input, ctx);
    if (input.controller) return;
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        // Tries the devices in SDL's order and stops at the first that opens, so one that fails
        // does not block those after it.
        if (open_controller_index(input, i, ctx)) break;
    }
}

bool env_set(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return value && value[0];
}

bool display_available() {
    return env_set("DISPLAY") || env_set("WAYLAND_DISPLAY") || env_set("SDL_VIDEODRIVER");
}

}  // namespace

// Copies the loaded preferences into the live state, bringing several numbers into range on the
// way. It opens no device and no window, so in gb_platform_init it has to run before the steps
// that read these values.
void apply_runtime_preferences(void) {
    const GBPrefsState& prefs = gb_frontend().prefs;
    GBAudioOutState& audio = gb_frontend().audio;
    GBPacingState& pacing = gb_frontend().pacing;
    GBWindowState& window = gb_frontend().window;
    GBSettingsState& settings = gb_frontend().settings;
    GBMenuState& menu = gb_frontend().menu;
    GBBorderState& borders = gb_frontend().borders;
    audio.audio_output_enabled = prefs.audio_enabled;
    audio.audio_muted = prefs.audio_muted;
    audio.audio_latency_ms = prefs.audio_latency_ms;
    audio.audio_volume_percent = std::clamp(prefs.audio_volume_percent, 0, 200);
    audio.audio_target_device_name = prefs.audio_device_name;
    audio.speed_audio_mode = std::clamp(prefs.audio_fast_forward, 0, 2);
    pacing.fast_forward_speed_percent = prefs.speed_fast_forward_percent;
    pacing.max_speed_percent = prefs.speed_max_percent;
    pacing.fast_forward_frameskip = prefs.speed_fast_forward_frameskip;
    // Only 1 and 2 are kept as full-screen modes; a stored 3 becomes 0, windowed.
    window.fullscreen_mode = (prefs.video_fullscreen == 1 || prefs.video_fullscreen == 2) ? prefs.video_fullscreen : 0;
    settings.render_filter_mode = prefs.video_linear_filter ? 1 : 0;
    // The overlay window uses this as an index into four names, so it has to stay within 0 to 3.
    window.render_scaling_mode = std::clamp(prefs.video_scaling_mode, 0, 3);
    pacing.vsync = prefs.video_vsync;
    settings.smooth_lcd_transitions = prefs.video_smooth_slow_frames;
    settings.palette_idx = prefs.video_palette;
    settings.pref_widescreen = prefs.video_widescreen;
    pacing.menu_pauses_game = prefs.ui_pause_in_menu;
    menu.menu_dim_percent = prefs.ui_menu_dim;
    menu.menu_opacity_percent = prefs.ui_menu_opacity;
    settings.sgb_colors_pref = prefs.sgb_colors;
    settings.sgb_cart_border_enabled = prefs.sgb_cart_border;
    settings.active_shader_pref = prefs.shader_active;
    settings.lan_enabled_pref = prefs.lan_enabled;
    settings.link_port_pref = prefs.link_port;
    borders.border_enabled = prefs.border_enabled;
    // The remembered name until the first border change resolves it.
    if (!borders.border_texture) borders.border_loaded_filename = prefs.border_file;
}

// Only marks the run as ending. An action of 1 goes back to the launcher; every other value is a
// plain quit.
void request_exit(int action) {
    GBRunState& run = gb_frontend().run;
    run.exit_action = action == 1 ? 1 : 0;
    run.quit_requested = true;
}

extern "C" {

void gb_platform_set_benchmark_mode(int on) {
    GBRunState& run = gb_frontend().run;
    run.benchmark_mode = on != 0;
    // A machine attached already follows; a sink of rewind's stays its own.
    if (GBContext* ctx = run.registered_ctx) {
        GBAudioSampleFn& sink = ctx->callbacks.on_audio_sample;
        // Replaces the sink only when it is the ordinary one or none, which is how a sink of
        // rewind's survives the change.
        if (sink == on_audio_sample || !sink) sink = audio_sink(run);
    }
    // With nobody at the screen, a dialog would stop the run.
    if (run.benchmark_mode) gb_host_dialog_set_headless(1);
}

void gb_platform_set_smooth_lcd_transitions(int on) { gb_frontend().settings.smooth_lcd_transitions = on != 0; }
int gb_platform_get_smooth_lcd_transitions(void) { return gb_frontend().settings.smooth_lcd_transitions ? 1 : 0; }
int gb_platform_get_exit_action(void) { return gb_frontend().run.exit_action; }
void gb_platform_set_launcher_return_enabled(int on) { gb_frontend().run.launcher_return_enabled = on != 0; }

void gb_platform_set_launcher_preboot(int (*preboot)(void)) { gb_frontend().run.launcher_preboot = preboot; }

// Does its work once per process: gb_platform_init calls it too, and a second call returns 0
// without showing the launcher again. It returns 1 when the launcher was allowed and the run goes
// on.
int gb_platform_preboot_launcher(void) {
    GBRunState& run = gb_frontend().run;
    if (run.preboot_done) return 0;
    // Set before the launcher runs, so that a call made from inside it returns at once.
    run.preboot_done = true;
    if (env_flag_enabled("KESTRUN_BENCHMARK")) gb_platform_set_benchmark_mode(1);
    // Runs driven by a script, a picture dump or a benchmark go straight to the game.
    if (run.benchmark_mode || gb_frontend().script.script_count > 0 || picture_dump_requested(gb_frontend().dumps) ||
        env_flag_enabled("KESTRUN_NO_LAUNCHER"))
        return 0;
    // A result of 1 from the launcher ends the process here, through the normal exit handlers;
    // other results carry on to the game.
    if (run.launcher_preboot && run.launcher_preboot() == 1) std::exit(0);
    return 1;
}

bool gb_platform_hold_state_folder(int benchmark) {
    // The argument is true only for a run with a display that is not a benchmark.
    return state_lock_take(!benchmark && !env_flag_enabled("KESTRUN_BENCHMARK") && display_available());
}

bool gb_platform_init(int scale) {
    // Read first, because the display check and the SDL start below both branch on it.
    if (env_flag_enabled("KESTRUN_BENCHMARK")) gb_platform_set_benchmark_mode(1);
    GBWindowState& window = gb_frontend().window;
    GBRunState& run = gb_frontend().run;
    // A scale of 3 gives a window of 480 x 432; 0 is raised to 1 and 12 is cut to 8.
    window.scale = std::clamp(scale, 1, 8);
    window.windowed_width = 160 * window.scale;
    window.windowed_height = 144 * window.scale;
    window.game_viewport[0] = window.game_viewport[1] = 0;
    window.game_viewport[2] = window.windowed_width;
    window.game_viewport[3] = window.windowed_height;
    reset_per_run_state();
    install_frontend_hooks();

    // With nowhere to show a window SDL would fall back to a driver that
    // draws nothing, and the game would run unseen at full speed.
    if (!run.benchmark_mode && !display_available()) {
        std::fprintf(stderr, "[SDL] No display: set DISPLAY, or run with --benchmark\n");
        return false;
    }

    // Comes before SDL is started here, so nothing has to be undone if the launcher ends the
    // process.
    gb_platform_preboot_launcher();
    keybinds_init(nullptr);

    if (run.benchmark_mode) {
        // The final 0 keeps a driver already named in the environment.
        setenv("SDL_VIDEODRIVER", "dummy", 0);
        setenv("SDL_AUDIODRIVER", "dummy", 0);
        // The timer is enough: no window, controller or sound device is opened on this path.
        if (SDL_Init(SDL_INIT_TIMER) != 0) {
            std::printf("[SDL] SDL_Init failed in benchmark mode: %s\n", SDL_GetError());
            return false;
        }
        // Installed after SDL_Init, since SDL can set handlers of its own for the same signals
        // while it starts.
        quit_watch_install(run);
        load_runtime_preferences();
        apply_runtime_preferences();
        return true;
    }

    log_line("[SDL] Initializing SDL...\n");
    // Hints like these must be in place before the video system starts. At default priority, a
    // value from the environment wins.
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_WINDOWS_DPI_SCALING", "0", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::printf("[SDL] SDL_Init failed: %s\n", SDL_GetError());
        return false;
    }
    quit_watch_install(run);
    gb_host_quiet_sound_library();
    // A machine without sound can still play, so this failure is only reported, unlike that of
    // video above.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        std::printf("[SDL] No audio output (%s); running without sound.\n", SDL_GetError());
    load_runtime_preferences();
    apply_runtime_preferences();
    log_line("[SDL] SDL initialized.\n");

    GBAudioOutState& audio = gb_frontend().audio;
    // Follows the preferences and the SDL start, which provides the controller system; the sound
    // device below likewise needs its name and latency already applied.
    open_first_controller();
    refresh_audio_output_devices(audio);
    reopen_audio_output_device(audio, false);

    const char* probe = std::getenv("KESTRUN_SHADER_PROBE");
    const bool probe_child = probe && probe[0];
    // The first failure after SDL has started, so SDL is closed again before returning false.
    if (!open_window(window, run, probe_child)) {
        SDL_Quit();
        return false;
    }

    const GBSettingsState& settings = gb_frontend().settings;
    border_scan_and_apply(gb_frontend().borders, window);
    // ImGui attaches to the window, so it starts after open_window, and runtime_ui_create follows
    // it.
    imgui_start(window, gb_frontend().prefs.ui_theme);
    gb_frontend().menu.runtime_ui = runtime_ui_create();
    // What start-up has to tell, in one notice so that none hides another:
    // the settings file, and the launcher's choice that rom.cfg could not keep.
    std::string told = !runtime_preferences_refusal().empty()
                           ? std::string("Settings file not read: changes in this run are not saved.")
                           : runtime_preferences_shortcut_note();
    // Both messages are joined with a line break when both exist; either alone is shown as it is.
    if (const char* rom = launcher_handover_note(); rom[0]) told += (told.empty() ? "" : "\n") + std::string(rom);
    if (!told.empty()) post_state_notice(told.c_str(), true);

    window.shader_pipeline = gb_shader_pipeline_create();
    // A preferred shader that cannot be activated, such as one since removed, falls back to
    // "sharp".
    if (window.shader_pipeline && !gb_shader_pipeline_set_active_by_name(window.shader_pipeline, settings.active_shader_pref.c_str()))
        gb_shader_pipeline_set_active_by_name(window.shader_pipeline, "sharp");
    gb_lrs_init();
    // No exit handlers may run in a probe child: it ends here, its code the verdict.
    if (probe_child) _exit(gb_lrs_probe_child(probe));
    // A preset named in the environment takes the place of the preferred
    // one, without the parameter values stored for that one.
    if (const char* preset = std::getenv("KESTRUN_SHADER_PRESET")) {
        gb_slang_prefs().slang_preset_pref = preset;
        gb_slang_prefs().slang_param_prefs.clear();
    }
    // Only marks the preset for loading; an empty name leaves nothing pending.
    gb_slang_prefs().slang_load_pending = !gb_slang_prefs().slang_preset_pref.empty();

    // The streaming texture belongs to the GL context, so without one it is not created.
    if (window.gl_context && !run.benchmark_mode) recreate_streaming_texture();
    update_game_viewport();

    gb_lan_init();
    // The port is set before the network is enabled, so that it is already right when advertising
    // begins.
    gb_lan_set_advertised_port(static_cast<uint16_t>(settings.link_port_pref));
    if (settings.lan_enabled_pref) gb_lan_set_enabled(true);
    network_settings_load_fields(gb_frontend().network_sections());
    return true;
}

// Null detaches the machine. Other code checks registered_ctx before using it, and a new context
// replaces the old one without freeing it.
void gb_platform_register_context(GBContext* ctx) {
    gb_frontend().run.registered_ctx = ctx;
    drop_boot_state();

    // The preferences were applied before this machine existed, so the Super Game Boy's colour and
    // border choices are handed to it now.
    if (ctx && ctx->sgb) {
        const GBSettingsState& settings = gb_frontend().settings;
        gb_sgb_set_display_palettes(ctx->sgb, settings.sgb_colors_pref);
        gb_sgb_set_display_border(ctx->sgb, settings.sgb_cart_border_enabled);
    }
}

// Accepts "quit" and "launcher". Null, another word or an impossible relaunch returns false and
// leaves the run going.
bool gb_platform_leave_game(const char* word) {
    if (!word) return false;
    GBRunState& run = gb_frontend().run;
    if (std::strcmp(word, "quit") == 0) {
        run.exit_action = 0;
    } else if (std::strcmp(word, "launcher") == 0) {
        // When returning to the launcher is enabled, exit_action alone carries the request.
        // Otherwise the process must start itself again, which the host has to support.
        if (!run.launcher_return_enabled) {
            if (!gb_host_can_relaunch()) return false;
            // Registered once: a handler registered twice would run twice at exit and start two
            // launchers.
            if (!run.relaunch_registered) {
                run.relaunch_registered = true;
                std::atexit(relaunch_with_launcher);
            }
        }
        run.exit_action = 1;
    } else {
        return false;
    }
    run.quit_requested = true;
    return true;
}

// Can follow a benchmark run, where much was never created: the GL context, window, shader
// pipeline and ImGui are each checked before they are released.
void gb_platform_shutdown(void) {
    GBWindowState& window = gb_frontend().window;
    GBRunState& run = gb_frontend().run;
    GBInputState& input = gb_frontend().input;
    GBMenuState& menu = gb_frontend().menu;
    quit_watch_remove();
    gb_frontend().network.link_listening = false;
    gb_lan_shutdown();
    rewind_free();
    close_input_record_file();
    gb_platform_stop_recording();
    audio_output_shutdown(gb_frontend().audio);
    // Still uses the registered machine, so it must come before the pointer is cleared below.
    clear_controller_state(input, run.registered_ctx);
    input.binding_capture_active = false;
    input.binding_capture_device = 0;
    input.binding_capture_slot = 0;
    if (imgui_active()) {
        // The interface goes while ImGui is still running, and its pointer is cleared so that
        // menu_layer_open does not follow it.
        runtime_ui_destroy(menu.runtime_ui);
        menu.runtime_ui = nullptr;
        imgui_stop();
    }
    // Shaders, textures and other GL objects need the context alive to be freed, so they go first,
    // then the context, then the window it draws to.
    if (window.gl_context) gb_lrs_shutdown();
    if (window.shader_pipeline) gb_shader_pipeline_destroy(window.shader_pipeline);
    window.shader_pipeline = nullptr;
    destroy_presentation_resources();
    if (window.gl_context) SDL_GL_DeleteContext(window.gl_context);
    window.gl_context = nullptr;
    if (window.window) SDL_DestroyWindow(window.window);
    window.window = nullptr;
    run.registered_ctx = nullptr;
    drop_boot_state();
    window.app_suspended = false;
    window.renderer_reset_pending = false;
    // Events still waiting to be injected must not reach a later run.
    drop_injected_events();
    // Last, because the steps above still call SDL.
    SDL_Quit();
}

}  // extern "C"
