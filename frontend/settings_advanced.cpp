// The settings window's "Advanced" section: display and emulation settings,
// the audio device, the control bindings and the diagnostics counters.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "frontend/platform_internal.h"
#include "frontend/settings_sections.h"
#include "frontend/settings_window.h"
#include "host/host_text.h"
#include "runtime/game_interface.h"
#include "runtime/interp.h"

namespace {

// In this list and the scaling one below, a name's position is the number stored in the window
// state and the preferences, so reordering changes what saved settings mean. The counts given to
// combo are typed by hand and must follow the lists.
const char* const kFullscreenNames[] = {"Off", "Borderless", "Exclusive"};
const char* const kScalingNames[] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill", "Stretch"};
const char* const kFilterNames[] = {"Nearest", "Linear"};
// Entry i stands for scale i + 1 of the 160x144 picture, so draw_display takes 1 off the scale in
// force and adds 1 to the choice: index 2 is scale 3, 480x432.
const char* const kWindowSizeNames[] = {"1x (160x144)", "2x (320x288)", "3x (480x432)",   "4x (640x576)",
                                        "5x (800x720)", "6x (960x864)", "7x (1120x1008)", "8x (1280x1152)"};

// Asks about the item submitted last, so it has to follow its widget directly, with nothing drawn
// between. The text goes through "%s", so the percent sign in the V-Sync hint is printed as it
// stands.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// Returns true only in the frame where a different entry is picked, so callers can save on true
// without writing the preferences every frame.
bool combo(const char* label, int* value, const char* const* names, int count) {
    // A stored value outside the list is clamped in a copy: names is not indexed out of range, and
    // *value keeps what it held. This needs a count of at least 1.
    const int shown = std::clamp(*value, 0, count - 1);
    bool changed = false;
    const bool open = ImGui::BeginCombo(label, names[shown]);
    note_panel_control(label);
    if (open) {
        for (int i = 0; i < count; ++i) {
            const bool selected = i == shown;
            // Compares with *value and not with shown: if 9 is stored for a list of 4, entry 3
            // appears selected, and clicking it still stores 3 and reports a change.
            if (ImGui::Selectable(names[i], selected) && i != *value) {
                *value = i;
                changed = true;
            }
            note_panel_control((std::string(label) + "/" + names[i]).c_str());
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return changed;
}

// Where a setting has both a live value and a preference, the two are brought level before saving.
// The rewind rows must stay last, because the function returns early when rewind is off.
void draw_display(void) {
    GBWindowState& window = gb_frontend().window;
    GBSettingsState& settings = gb_frontend().settings;
    GBPacingState& pacing = gb_frontend().pacing;
    GBInputState& input = gb_frontend().input;
    GBSettingsWindowState& settings_window = gb_frontend().settings_window;
    auto& prefs = gb_frontend().prefs;
    ImGui::TextDisabled("Display");
    // The combo edits a copy, so window.fullscreen_mode still holds the old mode when
    // set_fullscreen_mode is called with the new one.
    int fullscreen = window.fullscreen_mode;
    if (combo("Fullscreen", &fullscreen, kFullscreenNames, 3)) {
        set_fullscreen_mode(fullscreen);
        // With a window, the mode it ended up in is saved, which need not be the one picked.
        // Without a window the pick itself is saved.
        prefs.video_fullscreen = window.window ? window.fullscreen_mode : fullscreen;
        save_runtime_preferences();
    }
    int scaling = window.render_scaling_mode;
    if (combo("Scaling Mode", &scaling, kScalingNames, 4)) {
        window.render_scaling_mode = prefs.video_scaling_mode = scaling;
        // Takes no arguments, so the new scaling mode must already be in the window state when it
        // runs.
        update_game_viewport();
        save_runtime_preferences();
    }
    int filter = settings.render_filter_mode == 1 ? 1 : 0;
    if (combo("Scale Filter", &filter, kFilterNames, 2)) {
        settings.render_filter_mode = filter;
        prefs.video_linear_filter = filter == 1;
        save_runtime_preferences();
    }
    if (window.fullscreen_mode == 0) {
        int size = window_scale_in_force() - 1;
        // Static because choose_window_scale is handed the buffer only in the frame of the choice,
        // while the note below is drawn in every frame that follows. An empty string means there
        // is nothing to tell.
        static char fit_note[80] = "";
        if (combo("Window Size", &size, kWindowSizeNames, 8)) {
            choose_window_scale(size + 1, false, fit_note, sizeof fit_note);
            save_runtime_preferences();
        }
        if (fit_note[0]) {
            ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
            ImGui::TextWrapped("%s", fit_note);
            ImGui::PopStyleColor();
            note_panel_control(fit_note);
        }
    } else {
        ImGui::TextDisabled("Window Size disabled while fullscreen.");
    }
    if (ImGui::Checkbox("V-Sync", &pacing.vsync)) {
        prefs.video_vsync = pacing.vsync;
        save_runtime_preferences();
    }
    tooltip("Off while the game runs faster than 100%, so fast forward is not\nheld to the display's refresh rate.");
    if (ImGui::Checkbox("Show Overlay", &prefs.diag_show_overlay)) save_runtime_preferences();
    if (ImGui::Checkbox("Smooth Slow Frames", &settings.smooth_lcd_transitions)) {
        prefs.video_smooth_slow_frames = settings.smooth_lcd_transitions;
        save_runtime_preferences();
    }

    // Typed values would otherwise leave the range; a granularity of 0
    // would never push a state, and rewind would stop without a word.
    const ImGuiSliderFlags typed = ImGuiSliderFlags_AlwaysClamp;
    // A negative preference means the player has not chosen, and the game's own default is shown.
    // It is not written back until the slider moves, so an untouched setting keeps following the
    // game. The default is clamped too: 7 would show as 4.
    int preempt = prefs.emulation_preemptive_frames < 0 ? gb_game_hooks()->default_preemptive_frames()
                                                         : prefs.emulation_preemptive_frames;
    preempt = std::clamp(preempt, 0, 4);
    if (ImGui::SliderInt("Preemptive Frames", &preempt, 0, 4, "%d", typed)) {
        prefs.emulation_preemptive_frames = std::clamp(preempt, 0, 4);
        save_runtime_preferences();
    }
    tooltip("Replays each input change into this many past frames, as RetroArch\ndoes, so the game responds that many "
            "frames sooner. Set it no\nhigher than the game's own delay, or the first frames of a\nresponse are skipped.");
    if (ImGui::Checkbox("Rewind", &prefs.emulation_rewind)) {
        // Switching off gives the memory back at once. Nothing is allocated here when it is
        // switched on.
        if (!prefs.emulation_rewind) rewind_free();
        save_runtime_preferences();
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Hold %s to run the game backwards, as in RetroArch. Recent frames\nare kept in memory as the "
                          "game runs; holding the key goes back\nthrough them, and letting go plays on from there.",
                          action_hint_label(input, GB_ACTION_REWIND));
    if (!prefs.emulation_rewind) return;

    int granularity = std::clamp(prefs.emulation_rewind_granularity, 1, 32);
    if (ImGui::SliderInt("Rewind Frames", &granularity, 1, 32, "%d", typed)) {
        prefs.emulation_rewind_granularity = std::clamp(granularity, 1, 32);
        save_runtime_preferences();
    }
    tooltip("Keeps one frame in this many: the buffer reaches back further,\nand rewinding goes back that many frames at "
            "a time.");
    GBRewindBufferSlider& slider = settings_window.rewind_buffer_slider;
    // Between drags the slider follows the preference. During a drag it must keep its own value,
    // or each frame would pull it back. buffer_dragged is last frame's answer, so it is still true
    // in the frame of release and the dragged value survives until the step below commits it.
    if (!slider.buffer_dragged) slider.buffer_mb = prefs.emulation_rewind_buffer_mb;
    // NoInput turns off typing a number into the slider, so the value comes from dragging and
    // stays within 10 to 1024 without a clamp.
    ImGui::SliderInt("Rewind Buffer (MB)", &slider.buffer_mb, 10, 1024, "%d", ImGuiSliderFlags_NoInput);
    int32_t committed = 0;
    // IsItemActive refers to the slider just above, so no other item may be submitted between the
    // two.
    if (rewind_buffer_slider_step(&slider, prefs.emulation_rewind_buffer_mb, ImGui::IsItemActive(), &committed)) {
        prefs.emulation_rewind_buffer_mb = committed;
        rewind_free();  // rebuilt at the new size before the next frame
        save_runtime_preferences();
    }
    // Filled after a possible commit, so in that frame the line describes the state after
    // rewind_free and not the buffer that was just dropped.
    GBPlatformRewindInfo info{};
    rewind_fill_info(&info);
    ImGui::TextDisabled("%s", rewind_hold_text(info.states, prefs.emulation_rewind_granularity, info.used,
                                               info.capacity, prefs.emulation_rewind_buffer_mb)
                                  .c_str());
    note_panel_control("Rewind/holds");
}

// The whole name must match, letter case included.
bool device_listed(const std::string& name) {
    const GBAudioOutState& audio = gb_frontend().audio;
    return std::find(audio.audio_output_devices.begin(), audio.audio_output_devices.end(), name) != audio.audio_output_devices.end();
}

// An empty name stands for the system default. The reopening call receives the audio state and not
// the name, so the target has to be stored before it.
void choose_audio_device(const std::string& name) {
    GBAudioOutState& audio = gb_frontend().audio;
    GBPrefsState& prefs = gb_frontend().prefs;
    audio.audio_target_device_name = prefs.audio_device_name = name;
    save_runtime_preferences();
    reopen_audio_output_device(audio, true);
}

void draw_audio(void) {
    GBAudioOutState& audio = gb_frontend().audio;
    auto& prefs = gb_frontend().prefs;
    ImGui::TextDisabled("Audio");
    if (ImGui::Checkbox("Enable Audio Output", &audio.audio_output_enabled)) {
        prefs.audio_enabled = audio.audio_output_enabled;
        reset_audio_output_buffer(audio, true);
        save_runtime_preferences();
    }
    // A copy, because choose_audio_device overwrites the target name while the list is still being
    // drawn. The remaining rows go on comparing with the name the frame began with.
    const std::string requested = audio.audio_target_device_name;
    if (ImGui::BeginCombo("Output Device", requested.empty() ? "System Default" : requested.c_str())) {
        if (ImGui::Selectable("System Default", requested.empty())) choose_audio_device("");
        for (size_t i = 0; i < audio.audio_output_devices.size(); ++i) {
            // The index as id keeps two devices with the same name apart.
            ImGui::PushID(static_cast<int>(i));
            // Copied out of the list, since choosing a device passes the whole audio state on to
            // be changed, and a reference would not outlive a rebuilt list.
            const std::string name = audio.audio_output_devices[i];
            if (ImGui::Selectable(name.c_str(), name == requested)) choose_audio_device(name);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    int latency = std::clamp(audio.audio_latency_ms, 20, 250);
    if (ImGui::SliderInt("Target Audio Latency (ms)", &latency, 20, 250, "%d", ImGuiSliderFlags_NoInput)) {
        audio.audio_latency_ms = prefs.audio_latency_ms = latency;
        // The order matters: the new latency is stored, the targets are worked out from the state,
        // and only then is the buffer reset.
        recompute_audio_targets(audio);
        reset_audio_output_buffer(audio, true);
        save_runtime_preferences();
    }
    if (ImGui::Button("Refresh Devices")) refresh_audio_output_devices(audio);
    ImGui::SameLine();
    if (ImGui::Button("Reconnect Audio")) reopen_audio_output_device(audio, true);
    ImGui::SameLine();
    if (ImGui::Button("Clear Audio Buffer")) reset_audio_output_buffer(audio, true);
    ImGui::TextDisabled("Active: %s", audio.audio_device != 0 && !audio.audio_active_device_name.empty()
                                          ? audio.audio_active_device_name.c_str()
                                          : "Unavailable");
    // An empty target asks for the default device, so it is not reported as missing.
    if (!audio.audio_target_device_name.empty() && !device_listed(audio.audio_target_device_name))
        ImGui::TextDisabled("Requested device unavailable; using default.");
    // The two escaped bytes are a middle dot in UTF-8. The space after them also ends the hex
    // escape, which would otherwise swallow any hex digit that followed.
    ImGui::TextDisabled("Ring %u / %u  \xC2\xB7  %u Hz buf %u", audio_ring_fill_samples(), kAudioRingFrames,
                        static_cast<unsigned>(audio.audio_device_sample_rate),
                        static_cast<unsigned>(audio.audio_device_buffer_samples));
    if (effective_speed_percent() != 100 && audio.speed_audio_mode == 0)
        ImGui::TextDisabled("Audio paused while Speed %% != 100 (Fast-Forward Audio: Mute).");
    if (ImGui::Button("Reset Audio")) {
        // Live values and preferences are set in pairs so that the saved settings match what is
        // heard. All of them are in place before the device list is refreshed and the device
        // reopened, and the file is saved once at the end.
        audio.audio_output_enabled = prefs.audio_enabled = true;
        audio.audio_muted = false;
        prefs.audio_muted = false;
        audio.audio_target_device_name = prefs.audio_device_name = "";
        audio.audio_latency_ms = prefs.audio_latency_ms = 80;
        audio.audio_volume_percent = 100;
        prefs.audio_volume_percent = 100;
        audio.speed_audio_mode = prefs.audio_fast_forward = 1;
        refresh_audio_output_devices(audio);
        reopen_audio_output_device(audio, true);
        save_runtime_preferences();
    }
}

// One device's rows; a cleared slot is saved at once.
void binding_rows(GBInputState& input, GBContext* ctx, const char* title, GBBindingCaptureDevice device, int first_action,
                  int end_action) {
    // A pointer to rows of two slots, one row for each action. The editor changes the live table
    // itself, so there is nothing to copy back afterwards. Any device other than the keyboard gets
    // the controller's table.
    GBInputBinding(*table)[2] = device == GB_CAPTURE_KEYBOARD ? input.keyboard_bindings : input.controller_bindings;
    if (render_binding_editor(input, ctx, title, device, table, first_action, end_action)) save_runtime_preferences();
}

// A keyboard list, ending with the actions no key reaches (a default given
// up to another action's, or cleared) when there are any.
void keyboard_list(GBInputState& input, GBContext* ctx, const char* title, int first_action, int end_action) {
    binding_rows(input, ctx, title, GB_CAPTURE_KEYBOARD, first_action, end_action);
    note_panel_control((std::string(title) + "/end").c_str());
    // Asked after the rows are drawn, so a key cleared in this frame is already counted. The range
    // is the same half-open one: end_action itself is not included.
    const std::string without = actions_without_a_key(input, input.keyboard_bindings, first_action, end_action);
    if (without.empty()) return;
    const std::string line = "No key: " + without;
    ImGui::TextDisabled("%s", line.c_str());
    note_panel_control(line.c_str());
}

// Draws three ranges of one action numbering: 0 to 7 for gameplay, the game's own actions from
// GB_ACTION_GAME_FIRST, and the shortcuts from GB_ACTION_FAST_FORWARD up to that same mark. A new
// action must fall inside a range to get a row.
void draw_controls(void) {
    const GBRunState& run = gb_frontend().run;
    auto& input = gb_frontend().input;
    GBContext* ctx = run.registered_ctx;
    ImGui::TextDisabled("Controls");
    if (input.controller_name[0]) {
        ImGui::Text("Controller: %s", input.controller_name);
        ImGui::SameLine();
        ImGui::TextDisabled("Profile: %s", controller_type_name(input.controller_type));
    } else {
        ImGui::TextUnformatted("No controller detected.");
    }
    keyboard_list(input, ctx, "Keyboard Gameplay", 0, 8);
    ImGui::Spacing();
    binding_rows(input, ctx, "Controller Gameplay", GB_CAPTURE_CONTROLLER, 0, 8);
    ImGui::Spacing();
    if (input.game_action_count > 0) {
        // The game's count is capped at GB_MAX_GAME_ACTIONS, so a larger one cannot lead the rows
        // past the last game action.
        const int end = GB_ACTION_GAME_FIRST + std::min<int>(input.game_action_count, GB_MAX_GAME_ACTIONS);
        const char* name = gb_game_hooks()->get_name();
        // The game may give no name. A null would be undefined when added to a std::string, so it
        // becomes empty text.
        const char* game = name ? name : "";
        const std::string keyboard = std::string("Keyboard ") + game, controller = std::string("Controller ") + game;
        keyboard_list(input, ctx, keyboard.c_str(), GB_ACTION_GAME_FIRST, end);
        ImGui::Spacing();
        binding_rows(input, ctx, controller.c_str(), GB_CAPTURE_CONTROLLER, GB_ACTION_GAME_FIRST, end);
        ImGui::Spacing();
    }
    keyboard_list(input, ctx, "Keyboard Shortcuts", GB_ACTION_FAST_FORWARD, GB_ACTION_GAME_FIRST);
    ImGui::Spacing();
    binding_rows(input, ctx, "Controller Shortcuts", GB_CAPTURE_CONTROLLER, GB_ACTION_FAST_FORWARD, GB_ACTION_GAME_FIRST);
    ImGui::Spacing();
    // Asked after all the editors have run, so the line shows the capture state they leave behind
    // in this frame.
    const std::string capture = binding_capture_text();
    if (!capture.empty()) {
        ImGui::Separator();
        ImGui::TextUnformatted(capture.c_str());
        if (ImGui::Button("Cancel Capture")) cancel_binding_capture(input);
    }
    if (ImGui::Button("Reset Controls")) {
        set_default_input_bindings(input);
        // Must follow the reset, since it works from the bindings now held in input.
        update_effective_joypad_state(input, ctx);
        save_runtime_preferences();
    }
    ImGui::TextDisabled("Shortcuts: fast forward, rewind, savestates, overlay, mute, menu, pause.");
}

void draw_diagnostics(int window_w, int window_h) {
    GBWindowState& window = gb_frontend().window;
    const GBRunState& run = gb_frontend().run;
    GBInputState& input = gb_frontend().input;
    ImGui::TextDisabled("Diagnostics");
    ImGui::Text("FPS: %.1f", ImGui::GetIO().Framerate);
    // Elements 2 and 3 of the viewport are its width and height. The factor comes from the width
    // alone: 480 / 160 gives 3.
    ImGui::Text("Window: %d x %d  \xC2\xB7  Viewport: %d x %d (%sx)", window_w, window_h, window.game_viewport[2],
                window.game_viewport[3], host_decimal_text(window.game_viewport[2] / 160.0, 2).c_str());
    const GBContext* ctx = run.registered_ctx;
    // The context may be null. The whole block stays hidden until the interpreter has been
    // entered, a fallback counted or an unimplemented opcode seen.
    if (ctx && (ctx->total_fallbacks > 0 || ctx->total_entries > 0 || ctx->unimplemented_opcode_seen)) {
        ImGui::Text("Frame Fallbacks: %u", ctx->frame_fallbacks);
        ImGui::Text("Total Fallbacks: %llu", static_cast<unsigned long long>(ctx->total_fallbacks));
        ImGui::Text("Interp Instr: frame %llu total %llu", static_cast<unsigned long long>(ctx->frame_interp_instr),
                    static_cast<unsigned long long>(ctx->total_instructions));
        GBInterpSite sites[16];
        gbrt_interpreter_sites_in_order(ctx, sites);
        const GBInterpSite& top = sites[0];
        // The first site after ordering is the one shown, and it can still be an unused slot,
        // hence the check before printing.
        if (top.used && top.entries > 0)
            ImGui::Text("Top Hotspot: %03X:%04X (%llu hits)", top.bank, top.addr,
                        static_cast<unsigned long long>(top.entries));
        if (ctx->unimplemented_opcode_seen)
            ImGui::Text("Coverage Gap: %02X at %03X:%04X", ctx->unimplemented_opcode, ctx->unimplemented_opcode_bank,
                        ctx->unimplemented_opcode_addr);
    }
    ImGui::Spacing();
    ImGui::TextDisabled("Toggle menu: %s", action_hint_label(input, GB_ACTION_TOGGLE_MENU));
    ImGui::TextDisabled("Guide / Home: Settings Menu");
    ImGui::TextDisabled("Escape also opens or closes the menu.");
}

}  // namespace

// Turns counts into seconds. Taking 60 frames a second, 301 entries at granularity 2 are 1/30 s
// apart and hold about 10 s. If they use 1 MB of 10 MB, the room is 10 * 300 / 30, about 100 s.
std::string rewind_hold_text(uint32_t entries, int granularity, uint64_t used, uint64_t capacity, int buffer_mb) {
    const double step = std::max(granularity, 1) / kGuestFramesPerSecond;
    const double held = entries * step;
    char text[128];
    // The estimate scales up the average size of an entry, so it waits for more than 60 of them.
    // The test on used also keeps the division below from dividing by zero.
    if (capacity > 0 && used > 0 && entries > 60) {
        // With a full buffer the ratio is 1 and entries - 1 would give slightly less than is
        // already held, so the larger figure is taken.
        const double room = std::max(held, static_cast<double>(capacity) / static_cast<double>(used) * (entries - 1) * step);
        std::snprintf(text, sizeof text, "Holds %.0f s, room for about %.0f s (%s MB of %d MB)", held, room,
                      host_decimal_text(used / 1048576.0, 1).c_str(), buffer_mb);
    } else {
        std::snprintf(text, sizeof text, "Holds %.0f s", held);
    }
    return text;
}

// Called once a frame, after the slider. With a preference of 64 dragged to 128, every frame of
// the drag returns false. The first frame after release returns true with 128 in *committed, which
// is left untouched otherwise.
bool rewind_buffer_slider_step(GBRewindBufferSlider* slider, int32_t preference, bool active_now, int32_t* committed) {
    // Only a finished edit counts: a drag that comes back to where it began
    // changes nothing, and the ring is not rebuilt on every step of a drag.
    const bool commit = !active_now && slider->buffer_mb != preference;
    if (commit) *committed = slider->buffer_mb;
    slider->buffer_dragged = active_now;
    return commit;
}

// Empty text means no capture is running, and draw_controls hides the Cancel button on it. Slots
// count from 0 inside and from 1 in the text.
std::string binding_capture_text(void) {
    auto& input = gb_frontend().input;
    if (!input.binding_capture_active) return "";
    char text[160];
    std::snprintf(text, sizeof text, "Waiting for %s input for %s slot %d",
                  input.binding_capture_device == GB_CAPTURE_CONTROLLER ? "controller" : "keyboard",
                  input_action_config_name(input, input.binding_capture_action), input.binding_capture_slot + 1);
    return text;
}

void draw_settings_advanced(void) {
    const GBWindowState& window = gb_frontend().window;
    const bool open = ImGui::CollapsingHeader("Advanced");
    note_panel_control("Advanced");
    if (!open) return;
    // Without a window the size stays 0 x 0, and the diagnostics print it that way.
    int window_w = 0, window_h = 0;
    if (window.window) SDL_GetWindowSize(window.window, &window_w, &window_h);
    draw_display();
    ImGui::Spacing();
    draw_audio();
    ImGui::Spacing();
    draw_controls();
    ImGui::Spacing();
    draw_diagnostics(window_w, window_h);
}
