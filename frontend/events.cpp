// Routing of every SDL event the front-end receives (after ImGui saw it):
// quit, binding capture, the menu layer, game input (both in the input
// unit), hot-plug, window size and application suspend. Also the
// debug server's surface: synthetic events and the state records.
#include <cstring>

#include "frontend/platform_internal.h"
#include "frontend/settings_window.h"

namespace {

// Indexes into gb_frontend().run.injected_events where a later frame begins, and the
// batches already held back, each one frame after the one before.
std::vector<size_t> s_injected_frame_breaks;
std::vector<std::vector<SDL_Event>> s_injected_later;

// Navigation inputs of the runtime menu.
enum : int { kNavBack = 1, kNavUp = 2, kNavDown = 3, kNavLeft = 4, kNavRight = 5, kNavAccept = 6 };

bool runtime_menu_open(void) {
    const GBMenuState& menu = gb_frontend().menu;
    return menu.runtime_ui && runtime_ui_is_open(menu.runtime_ui);
}

void close_both(void) {
    GBMenuState& menu = gb_frontend().menu;
    menu.show_menu = false;
    if (menu.runtime_ui) runtime_ui_set_open(menu.runtime_ui, false);
}

void back_to_runtime_menu(void) {
    GBMenuState& menu = gb_frontend().menu;
    menu.show_menu = false;
    if (menu.runtime_ui) runtime_ui_back_from_settings(menu.runtime_ui);
}

int key_nav_code(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_RETURN:
    case SDL_SCANCODE_SPACE: return kNavAccept;
    case SDL_SCANCODE_ESCAPE:
    case SDL_SCANCODE_AC_BACK: return kNavBack;
    case SDL_SCANCODE_UP: return kNavUp;
    case SDL_SCANCODE_DOWN: return kNavDown;
    case SDL_SCANCODE_LEFT: return kNavLeft;
    case SDL_SCANCODE_RIGHT: return kNavRight;
    default: return 0;
    }
}

int button_nav_code(int button) {
    switch (button) {
    case SDL_CONTROLLER_BUTTON_A: return kNavAccept;
    case SDL_CONTROLLER_BUTTON_B: return kNavBack;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: return kNavUp;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return kNavDown;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return kNavLeft;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return kNavRight;
    default: return 0;
    }
}

bool is_input_event(Uint32 type) {
    return type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_CONTROLLERBUTTONDOWN ||
           type == SDL_CONTROLLERBUTTONUP || type == SDL_CONTROLLERAXISMOTION;
}

bool binding_matches(const GBInputBinding bindings[2], int kind, int code) {
    for (int slot = 0; slot < 2; ++slot) {
        if (bindings[slot].kind == kind && bindings[slot].code == code) return true;
    }
    return false;
}

// The menu layer; true when it consumed the event.
bool route_menu_layer(const SDL_Event& e) {
    const GBMenuState& menu = gb_frontend().menu;
    GBInputState& input = gb_frontend().input;
    bool layer = menu.runtime_ui && (runtime_menu_open() || menu.show_menu) && !menu.menu_text_input;
    if (layer) {
        if (e.type == SDL_KEYDOWN && !e.key.repeat &&
            binding_matches(input.keyboard_bindings[kActionToggleMenu], GB_BINDING_KEY, e.key.keysym.scancode)) {
            close_both();
            return true;
        }
        if (e.type == SDL_CONTROLLERBUTTONDOWN &&
            (e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE ||
             binding_matches(input.controller_bindings[kActionToggleMenu], GB_BINDING_BUTTON, e.cbutton.button))) {
            close_both();
            return true;
        }
        bool back_press = (e.type == SDL_KEYDOWN && input_is_back_key(e.key.keysym.scancode)) ||
                          (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_B);
        if (back_press && menu.show_menu && !runtime_menu_open()) {
            bool repeat = e.type == SDL_KEYDOWN && e.key.repeat;
            if (!repeat && !menu.menu_popup_open) back_to_runtime_menu();
            return true;
        }
    } else if (menu.runtime_ui) {
        if (e.type == SDL_KEYDOWN && input_is_back_key(e.key.keysym.scancode) && !e.key.repeat && !runtime_menu_open()) {
            if (!menu.menu_text_input) runtime_ui_set_open(menu.runtime_ui, true);
            return true;
        }
        if (e.type == SDL_CONTROLLERBUTTONDOWN && e.cbutton.button == SDL_CONTROLLER_BUTTON_GUIDE) {
            runtime_ui_set_open(menu.runtime_ui, !runtime_menu_open());
            return true;
        }
    }
    if (runtime_menu_open()) {
        int code = 0;
        bool pressed = false;
        int repeat = 0;
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
            code = key_nav_code(e.key.keysym.scancode);
            pressed = e.type == SDL_KEYDOWN;
            repeat = e.key.repeat;
        } else if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP) {
            code = button_nav_code(e.cbutton.button);
            pressed = e.type == SDL_CONTROLLERBUTTONDOWN;
        }
        if (code) {
            runtime_ui_handle_input(menu.runtime_ui, code, pressed, repeat);
            return true;
        }
    }
    return layer && is_input_event(e.type);
}

int first_controller_that_opens(GBInputState& input, GBContext* ctx) {
    int count = SDL_NumJoysticks();
    for (int i = 0; i < count; ++i) {
        if (open_controller_index(input, i, ctx)) return i;
    }
    return -1;
}

void route_device_and_window(const SDL_Event& e) {
    const GBRunState& run = gb_frontend().run;
    GBAudioOutState& audio = gb_frontend().audio;
    GBWindowState& window = gb_frontend().window;
    auto& input = gb_frontend().input;
    GBContext* ctx = run.registered_ctx;
    switch (e.type) {
    case SDL_CONTROLLERDEVICEADDED:
        if (!input.controller) open_controller_index(input, e.cdevice.which, ctx);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        if (input.controller &&
            SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(input.controller)) == e.cdevice.which) {
            clear_controller_state(input, ctx);
            first_controller_that_opens(input, ctx);
        }
        break;
    case SDL_CONTROLLERDEVICEREMAPPED:
        if (input.controller && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(input.controller)) == e.cdevice.which)
            refresh_controller_profile(input);
        break;
    case SDL_AUDIODEVICEADDED:
        if (!e.adevice.iscapture) refresh_audio_output_devices(audio);
        break;
    case SDL_AUDIODEVICEREMOVED:
        if (!e.adevice.iscapture) {
            refresh_audio_output_devices(audio);
            if (audio.audio_device != 0 && e.adevice.which == audio.audio_device) reopen_audio_output_device(audio, true);
        }
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        window.renderer_reset_pending = true;
        if (window.gl_context && !run.benchmark_mode) recreate_streaming_texture();
        break;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_RESIZED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
            if (window.fullscreen_mode == 0) {
                window.windowed_width = e.window.data1;
                window.windowed_height = e.window.data2;
            }
            update_game_viewport();
        }
        break;
    case SDL_APP_WILLENTERBACKGROUND:
        if (!window.app_suspended) {
            window.app_suspended = true;
            audio_apply_pause_state(audio);
        }
        break;
    case SDL_APP_DIDENTERFOREGROUND:
        if (window.app_suspended) {
            window.app_suspended = false;
            audio_apply_pause_state(audio);
            if (window.window) update_game_viewport();
            window.renderer_reset_pending = true;
        }
        break;
    default: break;
    }
}

void queue_event(const SDL_Event& e) { gb_frontend().run.injected_events.push_back(e); }

// The release of an injected press and release. ImGui reads keys once a
// frame: a press let go in the same frame never reaches a widget, so the
// release (and whatever is queued after it) waits for the next frame.
void queue_release(const SDL_Event& e) {
    GBRunState& run = gb_frontend().run;
    s_injected_frame_breaks.push_back(run.injected_events.size());
    run.injected_events.push_back(e);
}

}  // namespace

void push_injected_events(void) {
    GBRunState& run = gb_frontend().run;
    size_t next_break = 0;
    for (size_t i = 0; i < run.injected_events.size(); ++i) {
        while (next_break < s_injected_frame_breaks.size() && s_injected_frame_breaks[next_break] < i) ++next_break;
        if (next_break < s_injected_frame_breaks.size() && s_injected_frame_breaks[next_break] == i) {
            s_injected_later.emplace_back();
            ++next_break;
        }
        // Behind a held-back release everything waits its turn.
        if (s_injected_later.empty()) SDL_PushEvent(&run.injected_events[i]);
        else s_injected_later.back().push_back(run.injected_events[i]);
    }
    run.injected_events.clear();
    s_injected_frame_breaks.clear();
}

void injected_frame_passed(void) {
    if (s_injected_later.empty()) return;
    for (SDL_Event& e : s_injected_later.front()) SDL_PushEvent(&e);
    s_injected_later.erase(s_injected_later.begin());
}

void drop_injected_events(void) {
    gb_frontend().run.injected_events.clear();
    s_injected_frame_breaks.clear();
    s_injected_later.clear();
}

bool handle_runtime_event_inner(const SDL_Event* event, GBContext* ctx) {
    const GBWindowState& window = gb_frontend().window;
    const GBRunState& run = gb_frontend().run;
    GBInputState& input = gb_frontend().input;
    const GBMenuState& menu = gb_frontend().menu;
    GBPrefsState& prefs = gb_frontend().prefs;
    if (!event) return true;
    const SDL_Event& e = *event;
    if (e.type == SDL_QUIT) return false;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) {
        if (!window.window || e.window.windowID == SDL_GetWindowID(window.window)) return false;
    }
    // The input unit sets the lines of the machine it is given; events
    // routed without one go to the registered machine.
    GBContext* machine = ctx ? ctx : run.registered_ctx;
    // The input unit keeps no file: what it changed is saved here.
    if (const GBInputEventResult captured = input_capture_handle_event(input, run.registered_ctx, &e)) {
        if (captured == GB_INPUT_TAKEN_PREFS_CHANGED) save_runtime_preferences();
        return true;
    }
    if (route_menu_layer(e)) return true;
    if (is_input_event(e.type)) {
        if (!runtime_menu_open() && !menu.show_menu &&
            input_handle_game_event(input, prefs, machine, &e) == GB_INPUT_TAKEN_PREFS_CHANGED)
            save_runtime_preferences();
        return true;
    }
    route_device_and_window(e);
    return true;
}

extern "C" {

bool gb_platform_inject_key(const char* name, int state) {
    const GBWindowState& window = gb_frontend().window;
    if (!window.window || !name) return false;
    SDL_Scancode sc = SDL_GetScancodeFromName(name);
    if (sc == SDL_SCANCODE_UNKNOWN) return false;
    if (state > 1) return true;
    SDL_Event e;
    SDL_zero(e);
    e.key.windowID = SDL_GetWindowID(window.window);
    e.key.repeat = 0;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = SDL_GetKeyFromScancode(sc);
    if (state != 0) {
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        queue_event(e);
    }
    if (state <= 0) {
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        if (state < 0) queue_release(e);
        else queue_event(e);
    }
    return true;
}

bool gb_platform_inject_mouse(int x, int y, int button, int state) {
    const GBWindowState& window = gb_frontend().window;
    if (!window.window) return false;
    Uint32 id = SDL_GetWindowID(window.window);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = id;
    e.motion.x = x;
    e.motion.y = y;
    queue_event(e);
    if (button > 0 && state <= 1) {
        SDL_zero(e);
        e.button.windowID = id;
        e.button.button = static_cast<Uint8>(button);
        e.button.clicks = 1;
        e.button.x = x;
        e.button.y = y;
        if (state != 0) {
            e.type = SDL_MOUSEBUTTONDOWN;
            e.button.state = SDL_PRESSED;
            queue_event(e);
        }
        if (state <= 0) {
            e.type = SDL_MOUSEBUTTONUP;
            e.button.state = SDL_RELEASED;
            if (state < 0) queue_release(e);
            else queue_event(e);
        }
    }
    return true;
}

bool gb_platform_inject_text(const char* text) {
    const GBWindowState& window = gb_frontend().window;
    if (!window.window || !text) return false;
    Uint32 id = SDL_GetWindowID(window.window);
    for (const char* p = text; *p; ++p) {
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        e.text.windowID = id;
        e.text.text[0] = *p;
        queue_event(e);
    }
    return true;
}

void gb_platform_get_menu_info(GBPlatformMenuInfo* out) {
    const GBMenuState& menu = gb_frontend().menu;
    const GBPacingState& pacing = gb_frontend().pacing;
    if (!out) return;
    out->main_open = runtime_menu_open();
    out->settings_open = menu.show_menu;
    out->game_held = (pacing.menu_pauses_game && menu_layer_open()) || pacing.game_screen_open;
    out->pause_in_menu = pacing.menu_pauses_game;
    out->dim_percent = menu.menu_dim_percent;
    out->opacity_percent = menu.menu_opacity_percent;
}

bool gb_platform_control_rect(const char* label, float rect[4]) {
    return gb_frontend().menu.show_menu && label && rect && settings_control_rect(label, rect);
}

void gb_platform_get_speed_info(GBPlatformSpeedInfo* out) {
    const GBPacingState& pacing = gb_frontend().pacing;
    const GBPresentState& present = gb_frontend().present;
    const GBAudioOutState& audio = gb_frontend().audio;
    const GBRunState& run = gb_frontend().run;
    if (!out) return;
    auto shown = [](int32_t v) { return v == kSpeedUnlimited ? 0 : v; };
    out->effective_percent = shown(effective_speed_percent());
    out->fast_forward_percent = shown(pacing.fast_forward_speed_percent);
    out->max_percent = shown(pacing.max_speed_percent);
    out->guest_fps = present.guest_fps;
    out->fast_forward = pacing.fast_forward_active;
    out->max_speed = pacing.max_speed_mode;
    out->vsync = pacing.vsync;
    out->swap_interval = present.swap_interval;
    out->audio_mode = audio.speed_audio_mode;
    out->audio_step = audio.speed_audio.ratio;
    out->present_ms = run.last_timing.present_ms;
    out->frameskip = pacing.fast_forward_frameskip;
    out->frames_skipped = pacing.frames_skipped;
}

void gb_platform_get_rewind_info(GBPlatformRewindInfo* out) {
    if (!out) return;
    std::memset(out, 0, sizeof(*out));
    rewind_fill_info(out);
}

void gb_platform_get_window_info(GBPlatformWindowInfo* out) {
    GBWindowState& window = gb_frontend().window;
    if (!out) return;
    std::memset(out, 0, sizeof(*out));
    out->window_width = window.windowed_width;
    out->window_height = window.windowed_height;
    if (window.window) SDL_GetWindowSize(window.window, &out->window_width, &out->window_height);
    present_fill_window_info(out);
    out->game_x = window.game_viewport[0];
    out->game_y = window.game_viewport[1];
    out->game_width = window.game_viewport[2];
    out->game_height = window.game_viewport[3];
    out->scaling_mode = window.render_scaling_mode;
    out->fullscreen = window.fullscreen_mode;
}

void gb_platform_get_timing_info(GBPlatformTimingInfo* out) {
    if (out) *out = gb_frontend().run.last_timing;
}

}  // extern "C"
