// The settings window over the running game. Every change takes effect at
// once; persistent ones rewrite runtime_prefs.ini. Each setting lives in the
// front-end's own variable and its preference beside it, and both change
// together so the writer and the running game agree.
#include "frontend/settings_window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "frontend/look_kind.h"
#include "frontend/overlays.h"
#include "frontend/platform_internal.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/save_slots.h"
#include "runtime/game_interface.h"
#include "runtime/ppu.h"
#include "runtime/sgb.h"
#include "video/slang/slang_panel.h"
#include "video/slang/slang_panel_state.h"

namespace {

// The position in this list is the stored setting itself: draw_audio writes the chosen index to
// speed_audio_mode and to its preference. Reordering the names would change what an already saved
// preference means.
const char* const kSpeedAudioModeNames[3] = {"Mute", "Normal Pitch", "Sped Up"};
// Entry i stands for hardware mode i + 1, so mode 2 is "SGB" and modes 3 and 4 are the colour ones
// that draw_look and draw_border_row test for. This list and the keys below must stay in the same
// order.
const char* const kHwModeLabels[4] = {"DMG", "SGB", "CGB", "GBA"};
const char* const kHwModeKeys[4] = {"dmg", "sgb", "cgb", "gba"};
// Entry i stands for cgb_palette i - 1: "Auto" is stored as -1 and "Green (Right)" as 0. draw_look
// adds the one to show a value and takes it off again to store it.
const char* const kCgbPaletteNames[13] = {
    "Auto",         "Green (Right)",        "Blue (Left)",       "Brown (Up)",         "Pastel Mix (Down)",
    "Dark Green (Right+A)", "Dark Blue (Left+A)", "Red (Up+A)",   "Orange (Down+A)",    "Inverted (Right+B)",
    "Grayscale (Left+B)",   "Dark Brown (Up+B)",  "Yellow (Down+B)"};
const char* const kCorrectionNames[3] = {"Off", "GBC", "GBA"};

// The slider position that means "no limit", one step of ten past 1000. It exists on the slider
// only; fast_forward_slider_store turns it into kSpeedUnlimited before anything is kept.
constexpr int32_t kSliderUnlimited = 1010;
// ImGui lets a slider's number be typed in, and a typed number may lie outside the slider's range
// unless it is clamped. With typing off, the limits given to each slider hold for the value it
// returns.
constexpr ImGuiSliderFlags kNoTyping = ImGuiSliderFlags_NoInput;

// The way out that waits for an answer: 0 none, 1 restart, 2 launcher, 3 quit. The footer's
// buttons set it, draw_leave_confirmation keeps its popup up while it is set, and both the answer
// and a popup that closed by itself put it back to 0.
int32_t s_leave = 0;

// One drawn control: its visible label and its rectangle in ImGui's screen coordinates, as
// settings_control_rect hands them out.
struct Control {
    std::string label;
    ImVec2 min, max;
};
// Emptied at the start of draw_settings_window and filled by note() in drawing order, so between
// frames it describes the last frame drawn. A label may occur more than once.
std::vector<Control> s_controls;

// The widest label drawn to the right of a slider, combo or field, this
// frame and the last: the next frame's fields leave it room, so that a
// small window does not cut it ("Fast Forward (Hold) S" at 512 x 448).
float s_label_room = 0.0f, s_label_room_now = 0.0f;

// The last item, under its label (the part before any "##").
void note(const std::string& label) {
    // ImGui hides everything from "##" on, and "###" is found by the same search. A label without
    // either is kept whole.
    const size_t hidden = label.find("##");
    const std::string shown = hidden == std::string::npos ? label : label.substr(0, hidden);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    s_controls.push_back({shown, min, max});
    // A field's item takes its frame and the label after it; a box or a
    // button holds its label within less than a field's width.
    const float label_w = shown.empty() ? 0.0f : ImGui::CalcTextSize(shown.c_str()).x;
    // With fields 300 wide, a label of 120 and an inner spacing of 4, a slider's item is 424 wide,
    // which reaches 420, so the room becomes at least 124. A check box with the same label is its
    // square plus the text, far below 420, and does not count.
    if (label_w > 0 && max.x - min.x >= ImGui::CalcItemWidth() + label_w)
        s_label_room_now = std::max(s_label_room_now, label_w + ImGui::GetStyle().ItemInnerSpacing.x);
}


void save(void) { save_runtime_preferences(); }

// Applies to the item submitted last, so it must follow its control before another is drawn;
// note() in between is harmless because it submits nothing. The text goes through "%s" because
// some tips hold a bare percent sign, which a format string would misread.
void tip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void section(const char* title) {
    ImGui::Spacing();
    ImGui::TextDisabled("%s", title);
}

// The label is recorded straight after the widget, since note() reads the rectangle of ImGui's
// last item. button() keeps the same order, and a slider drawn directly needs its own note() call
// in that place.
bool checkbox(const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    note(label);
    return changed;
}

bool button(const char* label, const ImVec2& size = ImVec2(0, 0)) {
    const bool pressed = ImGui::Button(label, size);
    note(label);
    return pressed;
}

// A slider whose value is saved when a drag ends with a change, or at once
// for a change made without holding it (keys, pad).
bool slider_settled(bool changed) { return ImGui::IsItemDeactivatedAfterEdit() || (changed && !ImGui::IsItemActive()); }

// A combo over a fixed list; returns the chosen entry or -1.
int combo(const char* label, const char* const* names, int count, int current, const char* tooltip = nullptr) {
    // Set only in the frame an entry is clicked. Clicking the entry that is already current
    // returns its index too, not -1, so a caller that must ignore that has to compare for itself.
    int chosen = -1;
    // An index outside the list gives an empty preview instead of reading past the array.
    // draw_border_row passes -1 on purpose to show that no entry applies.
    const char* preview = current >= 0 && current < count ? names[current] : "";
    const bool open = ImGui::BeginCombo(label, preview);
    note(label);
    if (tooltip) tip(tooltip);
    if (open) {
        for (int i = 0; i < count; ++i) {
            const bool selected = i == current;
            if (ImGui::Selectable(names[i], selected)) chosen = i;
            // An entry is recorded as "Menu Theme/name", so it cannot be mistaken for a control
            // that bears the entry's name alone. Entries are in the record only while their list
            // is open.
            note(std::string(label) + "/" + names[i]);
            if (selected) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    return chosen;
}

// "Fast Forward Speed %" and its hold twin.
void speed_slider(const char* label, int32_t* live, int32_t* pref, const char* tooltip, GBInputAction hint) {
    // The slider works on a position, not on the stored speed: unlimited is shown at 1010, and
    // every other speed at its own number. The position is rebuilt from the live value each frame,
    // so the handle settles on the rounded step.
    int position = fast_forward_slider_position(*live);
    const bool changed =
        ImGui::SliderInt(label, &position, 110, kSliderUnlimited, fast_forward_slider_format(position), kNoTyping);
    note(label);
    // The tooltip is itself the format string here. It must hold exactly one "%s", for the
    // action's key hint, and any literal percent sign in it would have to be doubled.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip(tooltip, action_hint_label(gb_frontend().input, hint));
    if (!changed) return;
    // Dragging reports each single position, but speeds are kept in steps of ten. From 200, a move
    // to 203 still stores 200 and returns without writing the preferences; a move to 205 stores
    // 210 and saves.
    const int32_t stored = fast_forward_slider_store(position);
    if (stored == *live) return;
    *live = *pref = stored;
    save();
}

void draw_playback(void) {
    GBPacingState& pacing = gb_frontend().pacing;
    GBAudioOutState& audio = gb_frontend().audio;
    GBMenuState& menu = gb_frontend().menu;
    auto& prefs = gb_frontend().prefs;
    section("Playback");
    // Both values are taken before the first control that can change the speed. on_speed_changed
    // needs to know whether sound was running under the old speed, and the comparison further down
    // finds a change from whichever control made it.
    const bool audio_was_running = audio_output_should_run();
    const int32_t speed_before = effective_speed_percent();
    ImGui::SliderInt("Speed %", &pacing.speed_percent, 10, 500, "%d", kNoTyping);
    note("Speed %");
    if (button("Reset Speed")) {
        // Fast Forward's toggle is cleared as well, since it would otherwise keep the game above
        // the 100% just set. A held Fast Forward is left to its key, and the line beside the
        // button shows what speed results.
        pacing.speed_percent = 100;
        pacing.max_speed_mode = false;
    }
    ImGui::SameLine();
    const int32_t effective = effective_speed_percent();
    if (effective == kSpeedUnlimited) ImGui::TextDisabled("Effective: Unlimited");
    else ImGui::TextDisabled("Effective: %d%%", effective);
    if (pacing.fast_forward_active) ImGui::TextDisabled("Fast Forward (Hold) is held.");
    else if (pacing.max_speed_mode) ImGui::TextDisabled("Fast Forward is on.");
    speed_slider("Fast Forward Speed %", &pacing.max_speed_percent, &prefs.speed_max_percent,
                 "Speed while Fast Forward is on; %s turns it on and off.\nUnlimited runs the game as fast as this PC can.",
                 GB_ACTION_TOGGLE_MAX_SPEED);
    speed_slider("Fast Forward (Hold) Speed %", &pacing.fast_forward_speed_percent, &prefs.speed_fast_forward_percent,
                 "Speed while %s is held.\nUnlimited runs the game as fast as this PC can.", GB_ACTION_FAST_FORWARD);
    if (checkbox("Fast-Forward Frame Skip", &pacing.fast_forward_frameskip)) {
        prefs.speed_fast_forward_frameskip = pacing.fast_forward_frameskip;
        save();
    }
    tip("Above 100%, draw only as many frames as the display shows,\nas RetroArch's Fast-Forward Frame Skip does. The "
        "game still\nruns every frame; the time goes to running it faster.");
    // One call after all the speed controls covers the slider, the reset and both fast-forward
    // speeds. Changing a fast-forward speed that is not in use leaves the effective speed as it
    // was and does not disturb the audio.
    if (effective_speed_percent() != speed_before) on_speed_changed(audio_was_running);

    if (checkbox("Show FPS", &prefs.diag_show_fps)) save();
    // The clamp lets a preference outside 0..2 show a real theme; the stored number itself changes
    // only when an entry is chosen.
    const int theme = combo("Menu Theme", kThemeNames, 3, std::clamp(prefs.ui_theme, 0, 2));
    if (theme >= 0) {
        prefs.ui_theme = theme;
        apply_imgui_theme(theme);
        save();
    }
    // The box edits a copy, so that the old value is still there to compare with. The audio buffer
    // is reset only when the live setting really changes.
    bool pause = pacing.menu_pauses_game;
    if (checkbox("Pause Game in Menu", &pause)) {
        if (pause != pacing.menu_pauses_game) {
            pacing.menu_pauses_game = prefs.ui_pause_in_menu = pause;
            reset_audio_output_buffer(audio, true);
        }
        save();
    }
    tip("Hold the game (and its sound) while this or the Escape menu is open.\nOff, the game keeps running behind the "
        "menu, still without your input.");
    int dim = menu.menu_dim_percent;
    bool changed = ImGui::SliderInt("Game Dimming %", &dim, 0, 100, "%d", kNoTyping);
    note("Game Dimming %");
    if (changed) menu.menu_dim_percent = prefs.ui_menu_dim = dim;
    // The live value follows the drag, so the dimming is visible at once, while the preferences
    // file is written only when the drag ends. slider_settled asks about ImGui's last item and so
    // has to run before the next control is drawn.
    if (slider_settled(changed)) save();
    tip("How dark the game gets behind a menu. 0 leaves it as it is,\nso a shader preset's effect shows while you tune "
        "it.");
    int opacity = menu.menu_opacity_percent;
    changed = ImGui::SliderInt("Menu Opacity %", &opacity, 0, 100, "%d", kNoTyping);
    note("Menu Opacity %");
    if (changed) menu.menu_opacity_percent = prefs.ui_menu_opacity = opacity;
    if (slider_settled(changed)) save();
    tip("How solid the menus' own backgrounds are. Lower it too to\nsee the game through the menu itself.");
}

void draw_audio(void) {
    GBAudioOutState& audio = gb_frontend().audio;
    GBPrefsState& prefs = gb_frontend().prefs;
    section("Audio");
    bool muted = audio.audio_muted;
    if (checkbox("Mute", &muted)) {
        audio.audio_muted = prefs.audio_muted = muted;
        save();
    }
    int volume = audio.audio_volume_percent;
    if (ImGui::SliderInt("Master Volume (%)", &volume, 0, 200, "%d", kNoTyping)) {
        audio.audio_volume_percent = prefs.audio_volume_percent = volume;
        save();
    }
    note("Master Volume (%)");
    const int mode = combo("Fast-Forward Audio", kSpeedAudioModeNames, 3, std::clamp(audio.speed_audio_mode, 0, 2),
                           "Sound while the game runs faster than 100%, as RetroArch offers it:\nNormal Pitch drops "
                           "what cannot be played in time, so it skips;\nSped Up plays all of it faster and higher. "
                           "Below 100% the sound\nplays slower and lower unless this is Mute.");
    if (mode >= 0) {
        // Read before the new mode is stored, because audio_output_should_run may answer
        // differently afterwards and on_speed_changed wants the earlier state.
        const bool running = audio_output_should_run();
        audio.speed_audio_mode = prefs.audio_fast_forward = mode;
        on_speed_changed(running);
        save();
    }
}

void draw_border_row(int32_t mode) {
    const GBRunState& run = gb_frontend().run;
    GBSettingsState& settings = gb_frontend().settings;
    GBPrefsState& prefs = gb_frontend().prefs;
    GBBorderState& borders = gb_frontend().borders;
    GBWindowState& window = gb_frontend().window;
    // Null without a running context or when that context has no SGB unit. The rows below then
    // still store the preferences and skip only the calls into the unit.
    GBSgb* sgb = run.registered_ctx ? run.registered_ctx->sgb : nullptr;
    bool drew = false;
    // The colours can be switched only in hardware mode 2 and while the SGB palettes are active.
    // The border box below depends on its texture alone, so it can appear without this one.
    if (mode == 2 && sgb && gb_sgb_palettes_active(sgb)) {
        if (checkbox("SGB Colors", &settings.sgb_colors_pref)) {
            prefs.sgb_colors = settings.sgb_colors_pref;
            gb_sgb_set_display_palettes(sgb, settings.sgb_colors_pref);
            set_active_game_pref_bool("sgb_colors", settings.sgb_colors_pref);
            save();
        }
        drew = true;
    }
    // `drew` records whether a box already stands on this row, so the next one joins it only when
    // there is something to join. Without the check, SameLine would attach it to whatever was
    // drawn above.
    if (borders.sgb_cart_border_texture) {
        if (drew) ImGui::SameLine();
        if (checkbox("SGB Border", &settings.sgb_cart_border_enabled)) {
            prefs.sgb_cart_border = settings.sgb_cart_border_enabled;
            if (sgb) gb_sgb_set_display_border(sgb, settings.sgb_cart_border_enabled);
            apply_window_scale_preset();
            set_active_game_pref_bool("sgb_border", settings.sgb_cart_border_enabled);
            save();
        }
        drew = true;
    }
    // With no files there is nothing to choose, so the help text takes the place of the box and
    // the list. The early return also keeps the code below from indexing an empty list.
    if (borders.border_files.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyle().Colors[ImGuiCol_TextDisabled]);
        const char* help = "Drop 256x224 PNGs into a borders/ folder next to the executable or working directory, "
                           "then restart for a custom screen border.";
        ImGui::TextWrapped("%s", help);
        note(help);
        ImGui::PopStyleColor();
        return;
    }
    if (drew) ImGui::SameLine();
    if (checkbox("Custom Border", &borders.border_enabled)) {
        prefs.border_enabled = borders.border_enabled;
        apply_border_change(borders, window);
        set_active_game_pref_bool("custom_border", borders.border_enabled);
        save();
    }
    const int count = static_cast<int>(borders.border_files.size());
    // The index may be stale against the list as it is now. It is brought back to 0 here, before
    // it is used as the combo's current entry.
    if (borders.border_idx < 0 || borders.border_idx >= count) borders.border_idx = 0;
    ImGui::BeginDisabled(!borders.border_enabled);
    // These pointers borrow the text of border_files, so that list must not change until the combo
    // has been drawn.
    std::vector<const char*> names;
    for (const std::string& name : borders.border_files) names.push_back(name.c_str());
    // A remembered border that is missing shows no entry, so that any entry
    // can be chosen in its place.
    const bool missing = !borders.border_texture && !borders.border_loaded_filename.empty();
    const int shown = missing ? -1 : borders.border_idx;
    const int chosen = combo("Border", names.data(), count, shown);
    // Choosing the entry already shown does nothing. When the remembered file is missing, `shown`
    // is -1, so even the entry at border_idx counts as a new choice and gets loaded.
    if (chosen >= 0 && chosen != shown) {
        borders.border_idx = chosen;
        borders.border_loaded_filename.clear();  // a remembered choice gives way
        apply_border_change(borders, window);
        set_active_game_pref("custom_border_file", borders.border_files[static_cast<size_t>(chosen)].c_str());
        save();
    }
    ImGui::EndDisabled();
    // A choice that shows nothing says so here, not only in the log.
    if (borders.border_enabled && !borders.border_problem.empty()) {
        const std::string text = borders.border_problem + ": no border is shown.";
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.6f, 0.4f, 1.0f));  // as the cheats' refusals
        ImGui::TextWrapped("%s", text.c_str());
        ImGui::PopStyleColor();
        note(text);
    }
}

// "Palette": the look of a monochrome game as the launcher's "Screen model"
// shows it (the five palettes and the Super Game Boy's colours with or
// without border: one setting in three keys).
void draw_palette_row(bool colour_game) {
    const GBRunState& run = gb_frontend().run;
    auto& settings = gb_frontend().settings;
    auto& prefs = gb_frontend().prefs;
    // A copy of the three keys as they were before any change. The comparisons below rely on it,
    // since `settings` is overwritten as they go.
    const LookKeys now{settings.palette_idx, settings.sgb_colors_pref, settings.sgb_cart_border_enabled};
    const int shown = look_kind_of(now);
    const int chosen = combo("Palette", kLookKindNames, LOOK_KIND_COUNT, shown);
    note(std::string("Palette=") + kLookKindNames[shown]);  // the value shown, for the record
    if (chosen >= 0) {
        // The chosen look is turned back into three keys, with the present ones given as the
        // starting point. The palette is stored on every choice; the SGB colours and border are
        // touched only when they differ, which spares the window rescaling.
        const LookKeys next = look_keys_for(chosen, now);
        GBSgb* sgb = run.registered_ctx ? run.registered_ctx->sgb : nullptr;
        settings.palette_idx = prefs.video_palette = next.palette;
        set_active_game_pref_int("palette", next.palette);
        if (next.sgb_colors != now.sgb_colors) {
            settings.sgb_colors_pref = prefs.sgb_colors = next.sgb_colors;
            if (sgb) gb_sgb_set_display_palettes(sgb, next.sgb_colors);
            set_active_game_pref_bool("sgb_colors", next.sgb_colors);
        }
        if (next.sgb_border != now.sgb_border) {
            settings.sgb_cart_border_enabled = prefs.sgb_cart_border = next.sgb_border;
            if (sgb) gb_sgb_set_display_border(sgb, next.sgb_border);
            // The scale preset is applied again after the flag and the SGB unit have the new
            // border state, as the "SGB Border" box does it, so that it works from the new
            // setting.
            apply_window_scale_preset();
            set_active_game_pref_bool("sgb_border", next.sgb_border);
        }
        save();
    }
    if (const char* why = look_kind_note(colour_game)) {
        // Beside the row where it fits whole, else on lines of its own
        // under it: never cut at the window's edge.
        const ImGuiStyle& style = ImGui::GetStyle();
        const float room = ImGui::GetContentRegionMax().x - ImGui::GetItemRectMax().x - style.ItemSpacing.x;
        if (ImGui::CalcTextSize(why).x <= room) ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, style.Colors[ImGuiCol_TextDisabled]);
        ImGui::TextWrapped("%s", why);
        ImGui::PopStyleColor();
        note("Palette note");
    }
}

void draw_look(void) {
    const GBRunState& run = gb_frontend().run;
    GBPresentState& present = gb_frontend().present;
    const GBWindowState& window = gb_frontend().window;
    GBSettingsState& settings = gb_frontend().settings;
    auto& panel = gb_slang_panel().panel;
    auto& prefs = gb_frontend().prefs;
    section("Look");
    // A copy taken before the combo: a mode chosen in this frame alters which rows are shown from
    // the next frame on, not halfway through this one.
    const int32_t mode = prefs.active_hardware_mode;
    GBContext* ctx = run.registered_ctx;
    if (!prefs.active_game_id.empty()) {
        // Modes run from 1 to 4 and the list from 0 to 3, so mode 3 shows "CGB" and choosing "GBA"
        // stores 4. A value outside the range is shown as the first entry but is not rewritten.
        const int chosen = combo("Hardware Mode", kHwModeLabels, 4, mode >= 1 && mode <= 4 ? mode - 1 : 0);
        if (chosen >= 0) {
            prefs.active_hardware_mode = chosen + 1;
            set_active_game_pref("hardware_mode", kHwModeKeys[chosen]);
            save();
        }
        ImGui::SameLine();
        ImGui::TextDisabled("(restart needed)");
    }
    // A colour game keeps the row, with a word that it changes nothing here.
    const bool colour_game = ctx && ctx->config.rom_supports_cgb;
    // The monochrome look is offered outside the two colour modes, or for any game that supports
    // colour. The CGB BIOS palette below is the counterpart for a monochrome game running in modes
    // 3 and 4.
    if ((mode != 3 && mode != 4) || colour_game) draw_palette_row(colour_game);
    if (mode == 3 || mode == 4) {
        if (ctx && !ctx->config.rom_supports_cgb) {
            const int entry = ctx->cgb_palette + 1;
            const int chosen = combo("CGB BIOS Palette", kCgbPaletteNames, 13, entry >= 0 && entry <= 12 ? entry : 0);
            if (chosen >= 0) {
                ctx->cgb_palette = chosen - 1;
                // The palette in use is reloaded right away, so the choice is visible without a
                // restart. Storing the number in the context alone would not call the reload.
                if (ctx->ppu) ppu_reload_cgb_compat_palette(ctx->ppu, ctx);
                set_active_game_pref_int("cgb_palette", ctx->cgb_palette);
                save();
            }
        }
        const int chosen = combo("Color Correction", kCorrectionNames, 3, std::clamp(present.color_correction, 0, 2));
        if (chosen >= 0) {
            present.color_correction = chosen;
            set_active_game_pref_int("color_correction", chosen);
            save();
        }
    }
    if (window.shader_pipeline) {
        const int count = gb_shader_pipeline_count(window.shader_pipeline);
        // A negative answer from the pipeline is shown as entry 0.
        const int active = std::max(gb_shader_pipeline_active(window.shader_pipeline), 0);
        std::vector<const char*> names;
        for (int i = 0; i < count; ++i) {
            const char* name = gb_shader_pipeline_name(window.shader_pipeline, i);
            // A null name becomes an empty one, because combo() passes each entry to ImGui and
            // also builds a string from it, and neither can take null.
            names.push_back(name ? name : "");
        }
        const int chosen = combo("Shader", names.data(), count, active);
        // The preference is written only if the pipeline accepted the shader. One that fails to
        // activate does not replace the remembered name.
        if (chosen >= 0 && gb_shader_pipeline_set_active(window.shader_pipeline, chosen)) {
            settings.active_shader_pref = prefs.shader_active = names[static_cast<size_t>(chosen)];
            set_active_game_pref("shader", names[static_cast<size_t>(chosen)]);
            save();
        }
        // The panel reports its controls through this pointer into the same record as the other
        // rows. It is set only around the call, so nothing is noted when the panel is drawn
        // elsewhere.
        panel.slang_note_control = note_panel_control;
        draw_librashader_settings();
        panel.slang_note_control = nullptr;
    }
    draw_border_row(mode);
}

void draw_savestates(void) {
    const GBRunState& run = gb_frontend().run;
    auto& prefs = gb_frontend().prefs;
    section("Savestates");
    GBContext* ctx = run.registered_ctx;
    // Slots are kept as 0..9 and shown as 1..10. A change goes through select_savestate_slot, and
    // the buttons below read the preference again, so they act on the slot it holds after that.
    int slot = prefs.savestate_slot + 1;
    const bool changed = ImGui::SliderInt("Active Slot", &slot, 1, 10, "%d", kNoTyping);
    note("Active Slot");
    if (changed) select_savestate_slot(ctx, slot - 1);
    if (button("Save State (F5)")) save_savestate_slot(ctx, prefs.savestate_slot);
    ImGui::SameLine();
    if (button("Load State (F8)")) load_savestate_slot(ctx, prefs.savestate_slot);
    ImGui::SameLine();
    if (button("Delete Slot")) delete_savestate_slot(ctx, prefs.savestate_slot);
    ImGui::TextDisabled("Slot %d: %s", prefs.savestate_slot + 1,
                        savestate_slot_exists(ctx, prefs.savestate_slot, nullptr) ? "Present" : "Empty");
    if (!prefs.savestate_status_text.empty()) ImGui::TextWrapped("%s", prefs.savestate_status_text.c_str());
}

void draw_notifications(void) {
    auto& prefs = gb_frontend().prefs;
    section("Notifications");
    const ImGuiStyle& style = ImGui::GetStyle();
    // The x position where the second box of both rows starts: past a check box, its longest
    // first-column label "Save/Load" and four item spacings. Sharing one value keeps the two rows
    // aligned.
    const float second = ImGui::GetCursorPosX() + ImGui::GetFrameHeight() + style.ItemInnerSpacing.x +
                         ImGui::CalcTextSize("Save/Load").x + 4.0f * style.ItemSpacing.x;
    if (checkbox("Save/Load", &prefs.notify_save_load)) save();
    tip("Say on screen when a state is saved or loaded. A failed save or load always shows.");
    ImGui::SameLine(second);
    if (checkbox("Slot Changes", &prefs.notify_slot)) save();
    tip("Say on screen which state slot the Previous/Next Slot keys picked, and whether it holds a state.");
    if (checkbox("Rewind", &prefs.notify_rewind)) save();
    tip("Say on screen while rewinding, and when the rewind buffer runs out.");
    ImGui::SameLine(second);
    if (checkbox("Fast Forward", &prefs.notify_fast_forward)) save();
    tip("Say on screen while either Fast Forward shortcut is on, and at what speed.");
}

void confirm_leave(int32_t request) {
    if (request == 1) request_restart_game();
    else if (request == 2) leave_for_launcher();
    else if (request == 3) request_exit(0);
}

// Called each frame from the footer, at the same place in ImGui's ID stack, since the popup is
// found by an ID made from that stack. A button pressed in this frame therefore opens its popup in
// this frame.
void draw_leave_confirmation(void) {
    if (s_leave < 1 || s_leave > 3) {
        s_leave = 0;
        return;
    }
    // ImGui takes a window's ID only from "###" on, so the three titles name one popup. That is
    // why the test below can ask for "###leave_game" whichever question is up.
    static const char* const kTitles[4] = {"", "Restart the game?###leave_game", "Return to the launcher?###leave_game",
                                           "Quit the game?###leave_game"};
    static const char* const kConfirm[4] = {"", "Restart", "Return to Launcher", "Quit"};
    if (!ImGui::IsPopupOpen("###leave_game")) {
        ImGui::OpenPopup(kTitles[s_leave]);
        // The pivot of one half puts the popup's middle, not its corner, at the centre of the
        // screen. The position is given only in the frame that opens it.
        ImGui::SetNextWindowPos(ImVec2(ImGui::GetIO().DisplaySize.x * 0.5f, ImGui::GetIO().DisplaySize.y * 0.5f),
                                ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    if (!ImGui::BeginPopupModal(kTitles[s_leave], nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The popup was closed by something other than its buttons. Clearing the request keeps it
        // from opening again on the next frame.
        s_leave = 0;
        return;
    }
    const char* text = s_leave == 1 ? "The game starts over from the boot. Its own saves are kept."
                                    : "Anything the game has not saved is lost.";
    ImGui::TextUnformatted(text);
    note(std::string("leave/") + text);
    // Kept apart because s_leave is cleared before the popup ends, while the action still has to
    // know which way out was confirmed.
    const int32_t request = s_leave;
    bool confirmed = ImGui::Button(kConfirm[request]);
    note(std::string("leave/") + kConfirm[request]);
    ImGui::SameLine();
    const bool cancel_clicked = ImGui::Button("Cancel");
    note("leave/Cancel");
    // Return and keypad Enter answer as the confirming button does (this
    // ImGui's keyboard navigation activates with Space only), Escape and
    // the pad's B as Cancel.
    const GBDialogAnswer answer = dialog_answer(
        confirmed, cancel_clicked,
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
            ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false),
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false) ||
            ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed));
    confirmed = answer == GBDialogAnswer::confirm;
    const bool cancelled = answer == GBDialogAnswer::cancel;
    if (confirmed || cancelled) {
        s_leave = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    // Acts only after EndPopup, so ImGui's begin and end calls are paired and the request is
    // cleared before the restart, the return or the exit is asked for.
    if (confirmed) confirm_leave(request);
}

bool footer_has_launcher(void) { return gb_frontend().run.launcher_return_enabled || gb_host_can_relaunch(); }

// The footer's buttons share one row while each label fits its button, else
// they go two to a row (a 512-pixel window would cut "Return to Launcher").
int footer_rows(float width) {
    const int count = footer_has_launcher() ? 4 : 3;
    const ImGuiStyle& style = ImGui::GetStyle();
    const float widest = ImGui::CalcTextSize(footer_has_launcher() ? "Return to Launcher" : "Restart Game").x +
                         2.0f * style.FramePadding.x;
    // With 4 buttons, a width of 800 and a spacing of 10, each gets (800 - 30) / 4 = 192.5 and a
    // widest label of 180 fits in one row. At a width of 476 each would get 111.5, so two rows are
    // used.
    return (width - (count - 1) * style.ItemSpacing.x) / count >= widest ? 1 : 2;
}

void draw_footer(void) {
    GBMenuState& menu = gb_frontend().menu;
    const GBRunState& run = gb_frontend().run;
    const bool launcher = footer_has_launcher();
    const int count = launcher ? 4 : 3;
    const int rows = footer_rows(ImGui::GetContentRegionAvail().x);
    const int per_row = rows == 1 ? count : 2;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 size((ImGui::GetContentRegionAvail().x - (per_row - 1) * spacing) / per_row, 0.0f);
    int placed = 0;
    // Beside the last button, or on a new row when this one is full.
    auto next = [&] {
        // Counts the button just placed. With two to a row, the first is followed by SameLine and
        // the second is not, so the third starts a new row. It is called between buttons and not
        // after the last, which would pull the next item up beside it.
        if (++placed % per_row != 0) ImGui::SameLine();
    };
    if (button("Resume", size)) menu.show_menu = false;
    next();
    // The button stays visible but cannot be pressed without a running game or while a restart is
    // not available, so the footer's layout does not shift.
    ImGui::BeginDisabled(!(run.registered_ctx && restart_available()));
    if (button("Restart Game", size)) s_leave = 1;
    ImGui::EndDisabled();
    next();
    if (launcher) {
        if (button("Return to Launcher", size)) s_leave = 2;
        next();
    }
    if (button("Quit", size)) s_leave = 3;
    // Drawn after all the buttons, so a request made by any of them is picked up in the same
    // frame.
    draw_leave_confirmation();
}

}  // namespace

void note_panel_control(const char* label) { note(label ? label : ""); }

int32_t fast_forward_slider_store(int32_t position) {
    // Rounds to the nearest ten, halves upwards: 114 gives 110 and 115 gives 120. Position 1004
    // gives 1000, while 1005 gives 1010 and so becomes unlimited; 1000 is the highest limited
    // speed the slider can store.
    const int32_t rounded = (position + 5) / 10 * 10;
    return rounded > 1009 ? kSpeedUnlimited : rounded;
}

int32_t fast_forward_slider_position(int32_t stored) {
    return stored == kSpeedUnlimited ? kSliderUnlimited : stored;
}

// A format without a conversion makes ImGui show the bare word in place of the number.
const char* fast_forward_slider_format(int32_t position) { return position >= kSliderUnlimited ? "Unlimited" : "%d"; }

// Searches from the back, so of several controls with one label the last drawn is found. False,
// for a null or unknown label, leaves `rect` as it was. The label must be the visible part, or
// "label/entry" for an open list's entry.
bool settings_control_rect(const char* label, float rect[4]) {
    for (auto it = s_controls.rbegin(); label && it != s_controls.rend(); ++it) {
        if (it->label != label) continue;
        rect[0] = it->min.x;
        rect[1] = it->min.y;
        rect[2] = it->max.x;
        rect[3] = it->max.y;
        return true;
    }
    return false;
}

int32_t settings_leave_request(void) { return s_leave; }

// A click counts before any key, so a key pressed in the same frame cannot overturn the button the
// player hit.
GBDialogAnswer dialog_answer(bool confirm_clicked, bool cancel_clicked, bool return_pressed, bool escape_pressed) {
    if (confirm_clicked) return GBDialogAnswer::confirm;
    if (cancel_clicked) return GBDialogAnswer::cancel;
    // Both keys at once is no answer the player meant: the safe one wins.
    if (escape_pressed) return GBDialogAnswer::cancel;
    if (return_pressed) return GBDialogAnswer::confirm;
    return GBDialogAnswer::none;
}

void draw_settings_window(void) {
    GBSettingsWindowState& settings_window = gb_frontend().settings_window;
    GBMenuState& menu = gb_frontend().menu;
    const GBRunState& run = gb_frontend().run;
    // Nothing from the frame before may remain: a control that is no longer drawn must not be
    // found by settings_control_rect.
    s_controls.clear();
    // A request good for one frame: it is passed on to the shader panel and cleared at once, so
    // the player can close the section again afterwards.
    if (settings_window.settings_open_shader_presets) {
        gb_slang_panel().panel.slang_open_section = true;
        settings_window.settings_open_shader_presets = false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    const float s = io.FontGlobalScale;
    // The dimming lies in the background list, behind every ImGui window and over the game. The
    // percentage is rounded to an alpha value: 50 gives 127.5 + 0.5 = 128, and 100 gives 255.
    ImGui::GetBackgroundDrawList()->AddRectFilled(
        ImVec2(0, 0), io.DisplaySize, IM_COL32(0, 0, 0, static_cast<int>(menu.menu_dim_percent / 100.0f * 255.0f + 0.5f)));
    float footer = ImGui::GetFrameHeightWithSpacing() * (run.launcher_return_enabled ? 3.8f : 3.0f);

    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    // Even at 100% the window keeps a little transparency, with an alpha of 0.96; 50% gives 0.48.
    ImGui::SetNextWindowBgAlpha(menu.menu_opacity_percent / 100.0f * 0.96f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18.0f * s, 16.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14.0f * s, 10.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(10.0f * s, 10.0f * s));
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 18.0f * s);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("Kestrun", &menu.show_menu, flags)) {
        // Makes room for the second row when the buttons need one. It must be added before the
        // child window below is sized, because that leaves exactly `footer` free at the bottom.
        footer += ImGui::GetFrameHeightWithSpacing() * (footer_rows(ImGui::GetContentRegionAvail().x) - 1);
        ImGui::TextUnformatted("Kestrun");
        ImGui::TextDisabled("Settings");
        ImGui::Separator();
        ImGui::BeginChild("SettingsScroll", ImVec2(0, -footer), false, ImGuiWindowFlags_NavFlattened);
        {
            // ImGui's own share (0.65 of the width) unless the labels need more.
            const float width = ImGui::GetContentRegionAvail().x;
            // For a width of 500 and a label room of 200, the usual share is 325 but only 300 is
            // left, so fields are 300 wide. The floor of 0.3, here 150, keeps them usable when a
            // label is very long.
            ImGui::PushItemWidth(std::max(std::min(0.65f * ImGui::GetWindowWidth(), width - s_label_room), 0.3f * width));
        }
        // Measured afresh while the sections are drawn and handed over below for the next frame.
        // Starting from zero lets the fields grow again once the longest label is gone.
        s_label_room_now = 0.0f;
        draw_playback();
        draw_audio();
        draw_look();
        draw_savestates();
        draw_notifications();
        ImGui::Separator();
        draw_settings_cheats(run.registered_ctx, settings_window);
        ImGui::Separator();
        draw_settings_network(gb_frontend().network_sections());
        ImGui::Separator();
        draw_settings_advanced();
        gb_game_hooks()->draw_overlay();
        s_label_room = s_label_room_now;
        ImGui::PopItemWidth();
        ImGui::EndChild();
        ImGui::Separator();
        draw_footer();
    }
    // ImGui wants End whether or not Begin returned true, so it stands outside the block. The pop
    // after it must match the six style pushes above.
    ImGui::End();
    ImGui::PopStyleVar(6);
    menu.menu_text_input = io.WantTextInput;
    // Also true while any control is being held or edited, not only while a popup or a combo's
    // list is open.
    menu.menu_popup_open = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
                        ImGui::IsAnyItemActive();
}
