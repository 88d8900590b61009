// The SYSTEM card (BIOS choice, OpenBIOS fallback, the profile-guided FMV
// rebuild) and its four prompts: "Switch BIOS?", "BIOS not ready to Play",
// "Optimize FMV Playback?" and "Apply FMV Timing Opt?". Each prompt is open
// exactly while its model flag is set.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_view_state.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/cards.h"
#include "launcher/views/host_cards.h"
#include "launcher/views/host_ui.h"

using namespace hostui;

namespace {

using M = LauncherModel;
using T = LauncherTheme;

// Draws the BIOS controls and the modal prompts straight from LauncherModel each time it is called
// and keeps no state of its own. A click here calls the file picker or a launcher_model_ function,
// and later reads of the model show the outcome. The prompts share one pattern: begin_flag_popup
// ties a popup to its flag, the body draws its text and runs its buttons, and end_flag_popup gets
// the flag as it stands after them. A popup body that was begun has to reach end_flag_popup, or
// ImGui's popup calls are left unbalanced.
bool profile_is(const M* m, const char* id) { return m->profile && m->profile->id && strcmp(m->profile->id, id) == 0; }
bool has_prepare(const M* m) { return m->host.prepare_disc || m->host.prepare_alt; }
bool game_chosen(const M* m) { return m->rom_chosen && m->rom_path[0]; }

const char kNoPrepareTip[] =
    "Generate is unavailable (project/SDK not found).\nLaunch from Hearthgate, or run the game from its source tree "
    "(src/current).";

// "Generate & rebuild…" of both BIOS prompts.
bool generate_button(const M* m) {
    // Needs both a disc and one of the prepare callbacks. When both are missing the tooltip is the
    // no-prepare one, since picking a disc would not help yet.
    const bool enabled = game_chosen(m) && has_prepare(m);
    return button("Generate & rebuild\xE2\x80\xA6", ImVec2(200, 32), enabled, nullptr,
                  has_prepare(m) ? "Select a disc image first" : kNoPrepareTip);
}

// A null or empty path stands for OpenBIOS, so the caption "Selected:" then reads "Selected:
// OpenBIOS".
void selection_lines(const M* m, const T& t, const char* caption, const char* path) {
    gap(8);
    if (path && path[0]) {
        text_col(t.text_secondary, caption);
        ImGui::SameLine();
        wrapped(t.text_secondary, path);
    } else {
        text_col(t.text_secondary, std::string(caption) + " OpenBIOS");
    }
    // The status brings its own gap, so an empty one leaves no hole above the buttons.
    if (m->bios_status[0]) {
        gap(6);
        wrapped(t.warning, m->bios_status);
    }
    gap(12);
}

// Opens `id` while `open` holds, centred when it first shows; closes it
// once the flag is cleared. True while the popup's body is to be drawn.
bool begin_flag_popup(const char* id, bool open) {
    // The IsPopupOpen test limits this to the moment when the flag is set but the popup is not up
    // yet. OpenPopup and BeginPopupModal must see the same ImGui ID stack, so keep both in this
    // function.
    if (open && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    // Placement applies to the next window begun, so it has to come before BeginPopupModal.
    centre_next();
    // The null argument leaves out the title-bar close button, so closing goes through the flag.
    // ImGui wants no EndPopup after a false result, which is why this return skips it.
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
    launcher_ui_record_item(id);
    // The flag was cleared outside the popup's own body while ImGui still has the popup open.
    // CloseCurrentPopup works only between begin and end, so the popup is begun once more just to
    // be closed. Callers get false and must not call end_flag_popup, as EndPopup has already run.
    if (!open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return false;
    }
    return true;
}

// Pass the flag as it is after the buttons ran: an answer that clears it then closes the popup in
// the same frame. Call this only when begin_flag_popup returned true.
void end_flag_popup(bool still_open) {
    if (!still_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

void draw_system_controls(LauncherPickerState& picker, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    // A model without a profile or id matches neither. The card then shows OpenBIOS for an empty
    // path and a Clear button once a path is set.
    const bool gba = profile_is(m, "gba"), psx = profile_is(m, "psx");
    eyebrow("SYSTEM");
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
    row_label("BIOS", t);
    // Taken right after the label, so that later rows, which ImGui starts at the left edge, can be
    // lined up under the value.
    const float value_x = ImGui::GetCursorPosX();
    const bool set = m->settings.bios_path[0] != 0;
    // Room for the path beside the 96-wide Browse button and the gap. With 400 available and a gap
    // of 12 that is 292; with 120 available it would be 12, so the floor of 50 applies.
    const float w = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - t.label_gap);
    if (set) {
        char shown[600];
        elide_left(m->settings.bios_path, w, shown, sizeof shown);
        text_col(t.text, shown);
    } else {
        text_col(t.text_secondary, gba ? "Retail GBA BIOS required" : "OpenBIOS");
    }
    ImGui::SameLine();
    align_right(96);
    if (button("Browse", ImVec2(96, 34)))
        request_file_picker(picker, m, PICK_BIOS,
                            gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file", kBiosPatterns,
                            2, "BIOS image (.bin .rom)", false);
    if (psx) {
        ImGui::SetCursorPosX(value_x);
        // OpenBIOS is requested as an empty path, so the button is live only while some path is
        // set.
        if (button("Use OpenBIOS", ImVec2(0, 34), set, "Switch to bundled OpenBIOS (no rebuild).",
                   "OpenBIOS is already selected."))
            launcher_model_request_bios_path(m, "");
        if (m->host.pgo_optimize) {
            gap(14);
            ImGui::SetCursorPosX(value_x);
            wrapped(t.text_secondary,
                    "Train this PC on the intro FMV, then rebuild with profile-guided optimization. Safe for rollback "
                    "netplay \xE2\x80\x94 each peer may optimize independently.");
            gap(8);
            ImGui::SetCursorPosX(value_x);
            // A chosen path alone is not enough: the size label must also hold something other
            // than "--".
            const bool readable = game_chosen(m) && strcmp(m->rom_size_label, "--") != 0 && m->rom_size_label[0];
            // While a job runs, the tooltip below names the job even if no disc is readable
            // either.
            const bool enabled = readable && !m->job_running;
            if (button("Optimize FMV Playback", ImVec2(0, 34), enabled,
                       "Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses existing "
                       "generated C (no setup wizard).",
                       m->job_running ? "A build job is already running." : "Select a disc image first."))
                launcher_model_request_pgo_optimize(m);
        }
    } else if (set) {
        ImGui::SetCursorPosX(value_x);
        if (button("Clear", ImVec2(0, 34), true,
                   gba ? "Remove this selection. A retail GBA BIOS is required before the game can launch."
                       : "Stop using this BIOS and go back to the one included with this build."))
            launcher_model_request_bios_path(m, "");
    }
    // Pairs with the push above. The early return for a null model comes before that push, so the
    // style stack stays balanced.
    ImGui::PopStyleVar();
}

void panel_system_draw(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    // Tested before the child begins, so its begin and end stay paired.
    if (!m) return;
    lk_begin_child("system", ImGui::GetContentRegionAvail().x, true, true, 0);
    draw_system_controls(view.picker, m, t);
    lk_end_child();
}

void draw_bios_confirm_modal(LauncherModel* m, const LauncherTheme& t) {
    if (!m || !begin_flag_popup("Switch BIOS?", m->bios_confirm_open)) return;
    wrapped(t.text,
            "This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit its BIOS C and "
            "rebuild the game binary with your current disc and toolchain. OpenBIOS switches never need this "
            "\xE2\x80\x94 use Use OpenBIOS instead.",
            420);
    selection_lines(m, t, "Selected:", m->bios_pending_path);
    if (generate_button(m)) launcher_model_bios_confirm_accept(m);
    ImGui::SameLine();
    if (button("Use OpenBIOS", ImVec2(130, 32))) {
        // The prompt is answered before OpenBIOS is requested. In the other order the cancel would
        // run on top of whatever state the new request had just set.
        launcher_model_bios_confirm_cancel(m);
        launcher_model_request_bios_path(m, "");
    }
    ImGui::SameLine();
    // Button and cancel key lead to the same model call; the flag read on the next line decides
    // whether the popup closes.
    if (button("Cancel", ImVec2(100, 32)) || lk_dialog_cancel_key()) launcher_model_bios_confirm_cancel(m);
    end_flag_popup(m->bios_confirm_open);
}

void draw_bios_play_prompt(LauncherModel* m, const LauncherTheme& t) {
    if (!m || !begin_flag_popup("BIOS not ready to Play", m->bios_play_prompt_open)) return;
    wrapped(t.text,
            "The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
            "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection.",
            440);
    // This prompt is about the path already in the settings, where "Switch BIOS?" shows the
    // pending one.
    selection_lines(m, t, "Current selection:", m->settings.bios_path);
    if (generate_button(m)) launcher_model_bios_play_generate(m);
    ImGui::SameLine();
    if (button("Use OpenBIOS", ImVec2(130, 32))) launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
    if (button("Cancel", ImVec2(100, 32)) || lk_dialog_cancel_key()) launcher_model_bios_play_cancel(m);
    end_flag_popup(m->bios_play_prompt_open);
}

namespace {

// The parts in which the two job prompts differ. Both constants below fill it by position, so a
// field added or moved here needs the same change in each. ImGui uses id as popup ID and as
// visible title, so the ids must differ.
struct JobPrompt {
    const char* id;
    const char* body;
    float wrap;
    const char* warning;
    const char* note;
    const char* accept;
    float accept_w;
};

const JobPrompt kPgoPrompt = {
    "Optimize FMV Playback?",
    "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 "
    "do not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; "
    "the setup wizard is not run.",
    460,
    "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
    "Each peer may run this independently for rollback netplay. Digests must still match.",
    "Start training",
    160};

const JobPrompt kFmvTimingPrompt = {
    "Apply FMV Timing Opt?",
    "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does not "
    "disable load-delay and does not run PGO training.",
    460,
    "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
    "Both peers need the same load_charge_batch setting for matching rollback digests.",
    "Generate & rebuild",
    180};

// flag refers to the model's own field, so a change made by accept or cancel through m is seen by
// the last line. A copy would still say open and put off the closing to the next draw.
void job_prompt(LauncherModel* m, const LauncherTheme& t, const JobPrompt& p, bool& flag,
                void (*accept)(LauncherModel*), void (*cancel)(LauncherModel*)) {
    if (!begin_flag_popup(p.id, flag)) return;
    wrapped(t.text, p.body, p.wrap);
    gap(8);
    wrapped(t.warning, p.warning, p.wrap);
    gap(6);
    wrapped(t.text_secondary, p.note, p.wrap);
    gap(12);
    if (button(p.accept, ImVec2(p.accept_w, 32))) accept(m);
    ImGui::SameLine();
    if (button("Cancel", ImVec2(100, 32)) || lk_dialog_cancel_key()) cancel(m);
    end_flag_popup(flag);
}

}  // namespace

void draw_pgo_confirm_modal(LauncherModel* m, const LauncherTheme& t) {
    if (m)
        job_prompt(m, t, kPgoPrompt, m->pgo_confirm_open, launcher_model_pgo_confirm_accept,
                   launcher_model_pgo_confirm_cancel);
}

void draw_fmv_timing_confirm_modal(LauncherModel* m, const LauncherTheme& t) {
    if (m)
        job_prompt(m, t, kFmvTimingPrompt, m->fmv_timing_confirm_open, launcher_model_fmv_timing_confirm_accept,
                   launcher_model_fmv_timing_confirm_cancel);
}
