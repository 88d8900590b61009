// The footer under every view: the skip checkbox, Restore Defaults, PLAY
// with its tooltip and press, and the netplay browser and lobby footers.
#include <imgui.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_emoji.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_views.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/pages.h"

namespace {

ImU32 u32(const LauncherColor& c, float alpha_scale = 1.0f) {
    return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}
ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void set_status(LauncherModel* m, const char* text) { snprintf(m->status_text, sizeof m->status_text, "%s", text); }

// A plain IsItemHovered is false over a disabled item, so the tooltips that say why a button is
// greyed out need this form.
bool hovered_even_disabled() { return ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled); }

void tooltip(const char* text) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(text);
    ImGui::EndTooltip();
}

// The right face button and Start of SDL's controller layout.
constexpr uint32_t kFocusPadButtons = (1u << SDL_CONTROLLER_BUTTON_B) | (1u << SDL_CONTROLLER_BUTTON_START);
uint32_t s_prev_pad_mask = 0;

// One press (not a hold) of a focus button on any player's controller.
bool focus_shortcut_pressed(const LauncherModel* m) {
    // Pads are merged before the comparison, and a negative instance ID is skipped. With B held
    // since the last call, B alone gives nothing new, while B and Start together leave the Start
    // bit and count as a press.
    uint32_t mask = 0;
    for (int p = 0; p < VUVAZI_PLAYERS; ++p)
        if (m->pad_instance_id[p] >= 0) mask |= launcher_input_gamepad_button_mask(m->pad_instance_id[p]);
    mask &= kFocusPadButtons;
    const bool pad = (mask & ~s_prev_pad_mask) != 0;
    s_prev_pad_mask = mask;
    const ImGuiIO& io = ImGui::GetIO();
    const int backspace = io.KeyMap[ImGuiKey_Backspace];
    return pad || (backspace >= 0 && ImGui::IsKeyPressed(backspace, false));
}

// Draws the button at the right end of the row. A press runs launcher_play_pressed first; if the
// launcher is still running afterwards and the host offers setup, setup is requested, so a press
// that was turned down leads there too. A click on the disabled button does the same without
// trying to launch.
void draw_play(LauncherModel* m, float x, float w, float row_top) {
    const bool enabled = launcher_play_enabled(m);
    ImGui::SetCursorScreenPos(ImVec2(x + w - 210, row_top));
    const bool pressed = neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true);
    ImGui::SetItemDefaultFocus();
    if (!enabled && hovered_even_disabled()) {
        char text[160];
        tooltip(launcher_play_disabled_tooltip(m, text, sizeof text));
    }
    const bool clicked_disabled = !enabled && hovered_even_disabled() && ImGui::IsMouseClicked(0);
    if (pressed) launcher_play_pressed(m);
    if ((pressed || clicked_disabled) && m->host.offers_setup && m->exit_code == LAUNCHER_EXIT_RUNNING)
        m->setup_needed = true;
}

// ---- netplay browser footer (view 3) ----

void host_lobby(LauncherModel* m) {
    // The checks run in order: the disc, then a player name, then the host dialog. A missing name
    // opens the player dialog instead and ends this attempt, so Host Lobby has to be chosen again.
    if (!launcher_model_netplay_disc_ok(m)) {
        set_status(m, m->np_status[0] ? m->np_status : "Mount the supported .cue dump before hosting.");
        return;
    }
    const char* name = np_effective_name(m);
    if (!name || !name[0]) {
        np_open_player_modal(m);
        return;
    }
    // Mode 1 hosts on the LAN and makes no server connection here.
    m->np_lan_lobby = m->np_mode == 1;
    if (!m->np_lan_lobby) np_connect_and_list(m);
    np_refresh_host_address(m);
    if (!m->np_host_lobby_name[0]) snprintf(m->np_host_lobby_name, sizeof m->np_host_lobby_name, "%s's Lobby", name);
    m->np_host_password[0] = 0;
    m->np_host_modal_open = true;
}

void network_settings(LauncherModel* m) {
    const VuvaziLauncherCNetplayCallbacks* np = m->host.netplay;
    const char* url = np && np->server_url ? np->server_url(np->user_data) : nullptr;
    snprintf(m->np_lobby_url, sizeof m->np_lobby_url, "%s", url ? url : "");
    m->np_network_modal_open = true;
}

void refresh_lobbies(LauncherModel* m) {
    np_connect_and_list(m);
    m->np_selected_lobby = -1;
}

// State 1 means already queued, so the button leaves the queue. With more than one queue on offer
// the automatch dialog opens; otherwise it queues at once.
void automatch_action(LauncherModel* m, const NpAutomatchState& s) {
    if (s.queue_state == 1) np_automatch_leave(m);
    else if (s.queue_count > 1) m->np_automatch_modal_open = true;
    else np_automatch_queue(m, "");
}

const char kRefreshTip[] = "Reload server lobbies and rescan LAN/Direct IP";

void draw_netplay_footer(LauncherModel* m, const LauncherTheme& t, float x, float w, float row_top) {
    NpAutomatchState s{};
    np_automatch_state(m, &s);
    char label[80];
    np_automatch_label(s, label, sizeof label);
    char shown[256];
    emoji_display(label, shown, sizeof shown);
    const bool direct = m->np_mode == 1;
    // The left buttons end at 500 and the right one takes 190, so the full row needs 690. Below
    // 708 the same actions move into a popup menu, which keeps the buttons from overlapping.
    if (w < 708) {
        ImGui::SetCursorScreenPos(ImVec2(x, row_top));
        if (lk_button("Actions##np_footer", ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168), false);
            if (ImGui::Selectable("Host Lobby")) host_lobby(m);
            if (ImGui::Selectable("Network Settings")) network_settings(m);
            if (ImGui::Selectable("Refresh")) refresh_lobbies(m);
            if (ImGui::IsItemHovered()) tooltip(kRefreshTip);
            if (direct) {
                if (ImGui::Selectable("Join Direct")) m->np_direct_modal_open = true;
            } else {
                const bool on = np_automatch_enabled(s);
                if (ImGui::Selectable(shown, false, on ? 0 : ImGuiSelectableFlags_Disabled)) automatch_action(m, s);
                if (hovered_even_disabled()) tooltip(np_automatch_tooltip(s));
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, row_top));
    if (neon_cta("##np_host", "Host Lobby", ImVec2(190, 46), true, false)) host_lobby(m);
    ImGui::SetCursorScreenPos(ImVec2(x + 200, row_top));
    if (lk_button("Network Settings", ImVec2(170, 46))) network_settings(m);
    ImGui::SetCursorScreenPos(ImVec2(x + 380, row_top));
    if (lk_button("Refresh", ImVec2(120, 46))) refresh_lobbies(m);
    if (ImGui::IsItemHovered()) tooltip(kRefreshTip);
    ImGui::SetCursorScreenPos(ImVec2(x + w - 190, row_top));
    if (direct) {
        if (lk_button("Join Direct", ImVec2(190, 46))) m->np_direct_modal_open = true;
        return;
    }
    if (neon_cta("##np_automatch", shown, ImVec2(190, 46), np_automatch_enabled(s), false)) automatch_action(m, s);
    if (hovered_even_disabled()) tooltip(np_automatch_tooltip(s));
    if (s.queue_state == 1) {
        char waiting[32];
        snprintf(waiting, sizeof waiting, "%d waiting", s.waiting);
        const float tw = ImGui::CalcTextSize(waiting).x;
        // Centres the count below the 190 wide button: text 60 wide starts 65 from the button's
        // left edge.
        ImGui::SetCursorScreenPos(ImVec2(x + w - 190 + (190 - tw) / 2, row_top + 46 + 2));
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
        ImGui::TextUnformatted(waiting);
        ImGui::PopStyleColor();
    }
}

// ---- lobby footer (view 7) ----

void start_lobby(LauncherModel* m) {
    // Called only from the lobby footer, which draw_footer draws when the netplay callbacks exist,
    // so np is not tested here. The order matters: the delay follows from the latency, and the
    // prediction window from the delay. With rollback, nothing set by hand and a highest latency
    // of 100, the delay is 6 and the window 10. A delay set by hand is kept, and the window is
    // still derived from it.
    const VuvaziLauncherCNetplayCallbacks* np = m->host.netplay;
    void* u = np->user_data;
    if (np->set_rollback_enabled) np->set_rollback_enabled(u, m->np_rollback ? 1 : 0);
    const int e = np_highest_member_latency(np);
    if (!m->np_manual_delay && np->set_input_delay) {
        m->np_input_delay = np_input_delay_for_latency(e, m->np_rollback);
        np->set_input_delay(u, m->np_input_delay);
    }
    if (m->np_rollback && !m->np_manual_prediction && np->set_prediction) {
        m->np_prediction = np_rollback_window_for_delay(m->np_input_delay);
        np->set_prediction(u, m->np_prediction);
    }
    if (!np_lobby_start(m)) {
        snprintf(m->np_status, sizeof m->np_status, "%s",
                 "Could not start lobby (need at least two players, or server rejected start).");
        return;
    }
    m->np_status[0] = 0;
    // Without launch_ready, or before it reports ready, nothing is launched from here and only the
    // status text changes.
    if (np->launch_ready && np->launch_ready(u)) np_try_launch(m);
    else snprintf(m->np_status, sizeof m->np_status, "%s", "Starting match…");
}

void draw_lobby_footer(LauncherModel* m, const LauncherTheme& t, float x, float w, float row_top) {
    // One snapshot serves the whole frame, so after Leave Lobby is pressed the remaining buttons
    // are still drawn from the state before leaving.
    const NpLobbySnapshot snap = np_lobby_brief(m);
    ImGui::SetCursorScreenPos(ImVec2(x, row_top));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = lk_button("Leave Lobby", ImVec2(150, 46));
    ImGui::PopStyleColor(4);
    if (leave) {
        np_clear_lobby_state(m);
        if (m->host.netplay->leave_lobby) m->host.netplay->leave_lobby(m->host.netplay->user_data);
        launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
        m->np_list_requested = false;
    }
    ImGui::SetCursorScreenPos(ImVec2(x + 160, row_top));
    if (lk_button(snap.is_host ? "Settings" : "Room Info", ImVec2(130, 46))) m->np_lobby_settings_open = true;
    if (ImGui::IsItemHovered())
        tooltip(snap.is_host ? "Room address, match settings, and the mod plan"
                             : "Room address and the settings the host chose");
    if (m->host.mods) {
        ImGui::SetCursorScreenPos(ImVec2(x + 300, row_top));
        if (lk_button(snap.is_host ? "Mods" : "View Mods", ImVec2(130, 46))) m->np_lobby_mods_open = true;
        if (ImGui::IsItemHovered())
            tooltip(snap.is_host ? "Pick the mods everyone in this lobby will run"
                                 : "See the mods the host has enabled for this lobby");
    }
    if (!snap.is_host) {
        const char* text = "Waiting for the host to start…";
        const ImVec2 ts = ImGui::CalcTextSize(text);
        ImGui::SetCursorScreenPos(ImVec2(x + w - 210 + (210 - ts.x) / 2, row_top + (46 - ts.y) / 2));
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
        return;
    }
    // PLAY needs two seated players and no member left unready; the tooltip names the missing
    // player first when both fail.
    const bool enough = snap.seated >= 2, ready = snap.not_ready == 0;
    ImGui::SetCursorScreenPos(ImVec2(x + w - 210, row_top));
    if (neon_cta("##lobby_play", "PLAY", ImVec2(210, 46), enough && ready, true)) start_lobby(m);
    if (!(enough && ready) && hovered_even_disabled())
        tooltip(!enough ? "Waiting for another player to join" : "Waiting for every player to install this lobby's mods");
}

}  // namespace

// ---- rules ----

bool launcher_play_enabled(const LauncherModel* m) {
    // PLAY stays enabled when the BIOS is what blocks it, because the press then opens the BIOS
    // prompt in launcher_play_pressed, which a disabled button could not reach.
    return m && (launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m));
}

// The first reason that applies wins, so a missing BIOS hides a missing ROM. Writes into out and
// returns it, and accepts a null model. The media name falls back to ROM when the host gives no
// label.
const char* launcher_play_disabled_tooltip(const LauncherModel* m, char* out, int size) {
    const char* media = m && m->host.media_label && m->host.media_label[0] ? m->host.media_label : "ROM";
    if (m && m->host.offers_bios && !m->bios_ready) {
        snprintf(out, (size_t)size, "%s", "Select a valid BIOS first (or Use OpenBIOS when this build allows it).");
    } else if (!m || !m->rom_chosen || strcmp(m->rom_size_label, "--") == 0) {
        snprintf(out, (size_t)size, "Select a valid %s first", media);
    } else if (m->profile && m->profile->media_is_disc &&
               (m->disc_identity.verdict == 0 || m->disc_identity.verdict == 3)) {
        snprintf(out, (size_t)size, "Select a verified %s first", media);
    } else if (m->job_running) {
        snprintf(out, (size_t)size, "%s", "Wait for the current setup job to finish");
    } else {
        snprintf(out, (size_t)size, "Select a valid %s first", media);
    }
    return out;
}

// Returns 1 and sets the play exit code only when each gate passes: BIOS, ROM patch, then mods. A
// gate that fails returns 0 and leaves exit_code alone, which is how draw_play tells the two
// outcomes apart.
int launcher_play_pressed(LauncherModel* m) {
    if (!m) return 0;
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return 0;
    }
    if (!launcher_model_prepare_rom_patch(m)) {
        if (m->host.offers_rom_patch && m->settings.rom_patch_enabled) launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
        return 0;
    }
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    if (mods && mods->prepare_for_play) {
        if (!mods->prepare_for_play(mods->user_data, launcher_model_effective_rom_path(m))) {
            mod_note_error(m);
            snprintf(m->status_text, sizeof m->status_text, "%s", m->mods_status);
            return 0;
        }
    }
    m->exit_code = LAUNCHER_EXIT_PLAY;
    return 1;
}

// The time is in minutes and padded seconds, so 125 seconds reads 2:05. Output stops at 80 bytes
// even in a larger buffer, which is the size of the label in draw_netplay_footer.
void np_automatch_label(const NpAutomatchState& s, char* out, int size) {
    if (s.queue_state == 1)
        snprintf(out, (size_t)std::min(size, 80), "\xE2\x9A\xA1 %s %d:%02d", "Queued", s.seconds_queued / 60,
                 s.seconds_queued % 60);
    else
        snprintf(out, (size_t)std::min(size, 80), "\xE2\x9A\xA1 %s", "Automatch");
}

const char* np_automatch_tooltip(const NpAutomatchState& s) {
    if (!s.supported) return "This build has no automatch support yet";
    if (!s.server_offers) return "This lobby server does not offer automatch";
    if (s.queue_state == 2 || s.queue_state == 3) return "Answer the match offer to continue";
    if (s.queue_state == 1)
        return s.waiting > 0 ? "Others are waiting in this queue - click to leave"
                             : "Nobody else is waiting yet - click to leave";
    return "Queue for a match against anyone else waiting";
}

bool np_automatch_enabled(const NpAutomatchState& s) {
    // States 2 and 3 wait for an answer to a match offer, so the button is disabled then; state 1
    // keeps it enabled for leaving the queue.
    return s.supported && s.server_offers && s.queue_state != 2 && s.queue_state != 3;
}

int np_input_delay_for_latency(int e, bool rollback) {
    // Without rollback the latency is rounded up to steps of 33 and 3 is added: 100 gives 4 + 3 =
    // 7, 1 gives 4, and from 529 on the cap of 20 holds. Zero or less, as when no latency is
    // known, gives 4.
    if (!rollback) return e <= 0 ? 4 : std::min(20, (e + 32) / 33 + 3);
    struct Band {
        int below;
        int delay;
    };
    // Must stay in rising order, as the first band whose bound lies above e wins. The bounds are
    // exclusive: 79 gives 4 and 80 gives 6, while 260 and up gives 10.
    static const Band kBands[] = {{50, 3}, {80, 4}, {120, 6}, {160, 7}, {200, 8}, {260, 9}};
    for (const Band& b : kBands)
        if (e < b.below) return b.delay;
    return 10;
}

// Below 2 the window is 6, the value a delay of 2 also gives, so it never drops under 6. A delay
// of 10 gives 14, and from 12 on it stays at 16.
int np_rollback_window_for_delay(int delay) { return delay < 2 ? 6 : std::min(16, delay + 4); }

// Only the slowest other member counts; the player's own entry and members that cannot be read are
// skipped. Missing callbacks or an otherwise empty lobby give 0, which the delay rules treat as
// the lowest latency.
int np_highest_member_latency(const VuvaziLauncherCNetplayCallbacks* np) {
    if (!np || !np->member_count || !np->member_get) return 0;
    int e = 0;
    const int n = np->member_count(np->user_data);
    for (int i = 0; i < n; ++i) {
        NetplayMember rec{};
        if (!np->member_get(np->user_data, i, &rec) || rec.is_self) continue;
        e = std::max(e, (int)rec.latency_ms);
    }
    return e;
}

// ---- the footer ----

void draw_footer(LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x = p.x, y = p.y, w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilledMultiColor(ImVec2(x, y), ImVec2(x + w, y + 1.5f), u32(t.border, 0.2f), u32(t.highlight, 0.7f),
                                u32(t.highlight, 0.7f), u32(t.border, 0.2f));
    const float row_top = y + 1.5f + 22.25f;

    if (m->view == LAUNCHER_VIEW_DASHBOARD) {
        const float fh = ImGui::GetFrameHeight();
        ImGui::SetCursorScreenPos(ImVec2(x, row_top + (46 - fh) / 2));
        bool skip = m->settings.skip_launcher != 0;
        if (ImGui::Checkbox("Skip launcher on boot", &skip)) launcher_model_request_skip_toggle(m);
        launcher_ui_record_item("Skip launcher on boot");
    } else if (m->view == LAUNCHER_VIEW_SETTINGS && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorScreenPos(ImVec2(x, row_top + 6));
        if (lk_button("Restore Defaults", ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    }

    if (m->view == LAUNCHER_VIEW_LOBBY) {
        if (m->netplay_enabled && m->host.netplay) draw_lobby_footer(m, t, x, w, row_top);
    } else if (m->view == LAUNCHER_VIEW_NETPLAY) {
        if (m->netplay_enabled && m->host.netplay) draw_netplay_footer(m, t, x, w, row_top);
    } else {
        const ImGuiIO& io = ImGui::GetIO();
        // Keys count as shortcuts only when no text is being typed, no widget is active and no
        // popup is open.
        const bool idle = !io.WantTextInput && !ImGui::IsAnyItemActive() &&
                          !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        // Escape closes an open list or popup before the frame is drawn:
        // that press is the popup's, not a step back.
        static bool s_popup_last_frame = false;
        // The old value is saved before the flag is updated, so the frame right after a popup
        // closes still counts as blocked.
        const bool popup_last_frame = s_popup_last_frame;
        s_popup_last_frame = !idle && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
        const int escape = io.KeyMap[ImGuiKey_Escape], backspace = io.KeyMap[ImGuiKey_Backspace];
        const bool left = idle && !popup_last_frame &&
                          launcher_model_back_key(m, escape >= 0 && ImGui::IsKeyPressed(escape, false),
                                                  backspace >= 0 && ImGui::IsKeyPressed(backspace, false));
        // focus_shortcut_pressed has to stand first in this condition. It records the held buttons
        // on each call, and if idle were tested first, a button held through a text entry would
        // look newly pressed afterwards. Testing left keeps a Backspace that already went back
        // from also moving the focus.
        const bool focus = focus_shortcut_pressed(m) && idle && !left;
        if (m->netplay_enabled && m->view <= LAUNCHER_VIEW_CONTROLLER) {
            ImGui::SetCursorScreenPos(ImVec2(x + w - 210 - 12 - 170, row_top));
            if (lk_button("NETPLAY", ImVec2(170, 46))) launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
        }
        if (m->view != LAUNCHER_VIEW_NETPLAY_MODE) {
            // Acts on the next widget submitted, so it must come directly before draw_play, whose
            // first item is the PLAY button.
            if (focus) ImGui::SetKeyboardFocusHere();
            draw_play(m, x, w, row_top);
        }
    }
    // Moving the cursor submits no item. The empty Dummy makes the parent's content reach the
    // bottom of the 46 high row, wherever the last button left the cursor.
    ImGui::SetCursorScreenPos(ImVec2(x, row_top + 46));
    ImGui::Dummy(ImVec2(0, 0));
}
