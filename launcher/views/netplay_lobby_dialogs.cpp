// The lobby room's dialogs: Lobby Settings (addresses and match settings),
// the seat-swap question and Lobby Mods (the host's picks, or the host's
// plan as a guest sees it). Fetching a lobby mod is the host table's work,
// which must check what it fetches; the launcher only asks for it.
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/views/mods.h"
#include "launcher/views/netplay.h"
#include "launcher/views/netplay_ui.h"

using namespace npui;

namespace {

// Draws up to three ImGui modals per frame through one entry point, and each drawing function
// decides for itself whether it has anything to show. Settings and mods are opened by flags in the
// launcher model, while the seat question opens when a callback reports a request. Values come
// from optional callbacks in the netplay and mod tables, are held in the model or in statics
// between frames, and go back through the same tables when a control changes. The flag below marks
// that the settings have been read since the dialog last opened, so a host's edits are not
// overwritten by a read on every frame.
bool g_lobby_settings_synced = false;

// Both bounds are inclusive, and lo is tested first: with bounds 2 and 20, an input of 25 gives 20
// and an input of 0 gives 2.
int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// The click result is dropped, since the button exists to be hovered for its tooltip. The id is
// also the visible label, so callers append a "##" suffix to show the same "?" while keeping ImGui
// ids distinct.
void help_button(const char* id, const char* text) {
    const float side = ImGui::GetFrameHeight();
    ImGui::Button(id, ImVec2(side, side));
    if (hovered_any()) tooltip(text, 360);
}

// A host reads the callbacks once per opening and then works from the model. A guest reads them on
// every frame, so changes made by the host show up while the dialog is open. A missing callback
// leaves the model's value in place.
void sync_settings(LauncherModel* m, const VuvaziLauncherCNetplayCallbacks* np, bool host) {
    if (host && g_lobby_settings_synced) return;
    void* u = np->user_data;
    if (np->input_delay) m->np_input_delay = np->input_delay(u);
    // The clamp runs even without a callback, so a stale or out-of-range value already in the
    // model is also brought into the range the input box enforces.
    m->np_input_delay = clampi(m->np_input_delay, 2, 20);
    if (np->prediction) m->np_prediction = np->prediction(u);
    m->np_prediction = clampi(m->np_prediction, 2, 16);
    if (np->rollback_enabled) m->np_rollback = np->rollback_enabled(u) != 0;
    // A LAN lobby forces both flags off without asking the callbacks, whatever the model held
    // before.
    if (m->np_lan_lobby) {
        m->np_sync_flag_1 = m->np_sync_flag_2 = false;
    } else {
        if (np->sync_flag_1) m->np_sync_flag_1 = np->sync_flag_1(u) != 0;
        if (np->sync_flag_2) m->np_sync_flag_2 = np->sync_flag_2(u) != 0;
    }
    g_lobby_settings_synced = true;
}

// The model flag says the dialog is wanted, while ImGui holds the actual popup state. Both must be
// cleared on closing, or the next frame would open the popup again. Everyone may view the dialog,
// but the match settings are editable only for the host.
void draw_lobby_settings(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCNetplayCallbacks* np,
                         const LobbySnapshot& snap) {
    const char* title = "Lobby Settings";
    if (!m->np_lobby_settings_open) return;
    if (open_centred(title)) g_lobby_settings_synced = false;  // read the host's copy again at each opening
    // Equal minimum and maximum widths pin the dialog at 520, while auto-resize lets the height
    // follow the content, which differs between LAN and server lobbies.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(520, FLT_MAX));
    bool open = true;
    // When the title bar's close box is clicked, ImGui clears open, closes the popup itself and
    // returns false. So this path only resets the model flag, and it must not call EndPopup, which
    // belongs to a true return.
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) m->np_lobby_settings_open = false;
        return;
    }
    void* u = np->user_data;
    const bool host = snap.is_host;
    label("ROOM", t.highlight);
    if (m->np_lan_lobby) {
        char address[64], port[16];
        // Splits at the last colon: "myhost:7000" gives "myhost" and "7000". Text without a colon
        // is taken whole as the address, and the port is shown as 7777.
        const char* colon = strrchr(m->np_lan_address, ':');
        if (colon) {
            // The precision is capped at 63 characters so the copy and its terminator fit the
            // 64-byte buffer. Without it, the whole string including the port would be printed.
            snprintf(address, sizeof address, "%.*s", (int)std::min<long>(63, colon - m->np_lan_address),
                     m->np_lan_address);
            snprintf(port, sizeof port, "%.15s", colon + 1);
        } else {
            snprintf(address, sizeof address, "%.63s", m->np_lan_address);
            snprintf(port, sizeof port, "%s", "7777");
        }
        if (!m->np_public_address_fetched) {
            // Set before the call, so a failed lookup is not repeated on every frame;
            // "Unavailable" then stays until the flag is reset elsewhere.
            m->np_public_address_fetched = true;
            char buf[64] = {0};
            // The comma expression terminates the buffer before looking at its first byte, so a
            // callback that fills all 64 bytes cannot make the copy run past the end. Success with
            // an empty string counts as unavailable too.
            if (np->public_address && np->public_address(u, buf, (int32_t)sizeof buf) && (buf[63] = 0, buf[0]))
                snprintf(m->np_public_address, sizeof m->np_public_address, "%s", buf);
            else
                snprintf(m->np_public_address, sizeof m->np_public_address, "%s", "Unavailable");
        }
        const float row_w = ImGui::GetContentRegionAvail().x;
        const float x0 = ImGui::GetCursorPosX();
        label("LAN IP Address", t.text_secondary);
        // The port column is 96 wide and the gap 8, so the address box takes row_w minus 104 and
        // the label here starts exactly above the port box.
        ImGui::SameLine(x0 + row_w - 96);
        label("Port", t.text_secondary);
        ImGui::SetNextItemWidth(row_w - 96 - 8);
        np_copyable_readonly_input("##lobby_ip", address, sizeof address, t);
        launcher_ui_record_item("##lobby_ip");
        ImGui::SameLine(0, 8);
        ImGui::SetNextItemWidth(96);
        np_copyable_readonly_input("##lobby_port", port, sizeof port, t);
        launcher_ui_record_item("##lobby_port");
        label("Public IP Address", t.text_secondary);
        const float side = ImGui::GetFrameHeight();
        ImGui::SetNextItemWidth(row_w - side - 8);
        np_copyable_readonly_input("##lobby_public_ip", m->np_public_address, sizeof m->np_public_address, t);
        launcher_ui_record_item("##lobby_public_ip");
        ImGui::SameLine(0, 8);
        help_button("?",
                    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, "
                    "forward the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. "
                    "Remote friends Join Direct with your Public IP and that Port.\n3. Players on your local network "
                    "can keep using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or "
                    "NAT). Leave the lobby open while they connect.");
    } else {
        label("Lobby Server", t.text_secondary);
        char server[256];
        const char* url = np->server_url ? np->server_url(u) : nullptr;
        // Falls back in order: the address the callback reports, then the one in the model, then a
        // plain placeholder. Null and empty strings are both passed over.
        snprintf(server, sizeof server, "%s", url && url[0] ? url : m->np_lobby_url[0] ? m->np_lobby_url : "lobby server");
        ImGui::SetNextItemWidth(-1);
        np_copyable_readonly_input("##lobby_server", server, sizeof server, t);
        launcher_ui_record_item("##lobby_server");
    }
    ImGui::Dummy(ImVec2(0, 14));
    label("MATCH SETTINGS", t.highlight);
    if (!host) {
        ImGui::SameLine(0, 0);
        label(" (set by the host)", t.text_secondary);
    }
    // Has to run before the controls below, because they take their starting values from the model
    // on this same frame.
    sync_settings(m, np, host);

    // Covers all match settings down to the matching EndDisabled. Nested BeginDisabled calls can
    // only restrict further, so a guest cannot gain a control through an inner condition. The
    // Close button sits after the end of the block so that guests can still use it.
    ImGui::BeginDisabled(!host);
    ImGui::TextUnformatted(launcher_i18n_text("Manual Input Delay"));
    ImGui::SameLine();
    label("(frames)", t.text_secondary);
    ImGui::Checkbox("##manual_input_delay", &m->np_manual_delay);
    if (hovered_any())
        tooltip("Off (default): at match start the host sets input delay from the highest peer latency in the "
                "lobby.\n\nOn: use the frame value to the right for every player.",
                360);
    ImGui::SameLine();
    // The frame count can be edited only while the manual box is ticked; the value itself is kept
    // when the box is cleared.
    ImGui::BeginDisabled(!m->np_manual_delay);
    ImGui::SetNextItemWidth(140);
    int delay = m->np_input_delay;
    const bool delay_changed = ImGui::InputInt("##lobby_input_delay", &delay, 1);
    launcher_ui_record_item("##lobby_input_delay");
    // Also fires when the field loses focus after an edit, so the final value is clamped and sent
    // once more. The widget edits a local copy, so the model only ever receives a value from 2 to
    // 20: entering 25 stores and sends 20.
    if (delay_changed || ImGui::IsItemDeactivatedAfterEdit()) {
        m->np_input_delay = clampi(delay, 2, 20);
        if (np->set_input_delay) np->set_input_delay(u, m->np_input_delay);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button("?##input_delay_help",
                "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from "
                "max peer RTT (§59/§60 WAN-aware):\n  0–50 ms → 3, 50–80 → 4, 80–120 → 6,\n  120–160 → 7, then steps "
                "up (floor 3).\nForced TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync "
                "(Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = "
                "ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high adds "
                "input lag for everyone.");

    ImGui::TextUnformatted(launcher_i18n_text("Manual Input Prediction"));
    ImGui::SameLine();
    label("(frames)", t.text_secondary);
    // The prediction controls need rollback. With rollback off, both the tick box and the number
    // are locked, but their values remain in the model.
    ImGui::BeginDisabled(!m->np_rollback);
    ImGui::Checkbox("##manual_input_prediction", &m->np_manual_prediction);
    launcher_ui_record_item("##manual_input_prediction");
    if (hovered_any())
        tooltip("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame "
                "value to the right.\n\nLocked when Disable Rollback is on (delay-sync).",
                360);
    ImGui::EndDisabled();
    ImGui::SameLine();
    // The number needs rollback and the manual tick together, so it has its own disabled block
    // after the tick box's block has ended.
    ImGui::BeginDisabled(!m->np_rollback || !m->np_manual_prediction);
    ImGui::SetNextItemWidth(140);
    int prediction = m->np_prediction;
    const bool prediction_changed = ImGui::InputInt("##lobby_input_prediction", &prediction, 1);
    launcher_ui_record_item("##lobby_input_prediction");
    if (prediction_changed || ImGui::IsItemDeactivatedAfterEdit()) {
        // Uses the same bounds as sync_settings, 2 to 16, so a value sent from here is not altered
        // by the clamp when it is read back.
        m->np_prediction = clampi(prediction, 2, 16);
        if (np->set_prediction) np->set_prediction(u, m->np_prediction);
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    help_button("?##input_prediction_help",
                "How far ahead of the remote tip a peer may invent hold-last inputs before stalling "
                "(phase_lock).\n\nTip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped "
                "6..16).\nManual: keep the same relationship unless you are deliberately tuning.\n\nOutside this "
                "window the fast peer freezes until the buffer refills; sustained freezes raise delay.");

    if (launcher_model_multitap_analog_available(m)) {
        // The lobby's value wins when the callback exists; otherwise the saved launcher setting is
        // shown. A click writes the saved setting and also tells the lobby, so the two agree
        // afterwards.
        bool analog = np->multitap_analog ? np->multitap_analog(u) != 0 : m->settings.multitap_analog != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Multitap analog (hack)"), &analog)) {
            m->settings.multitap_analog = analog ? 1 : 0;
            if (np->set_multitap_analog) np->set_multitap_analog(u, analog ? 1 : 0);
        }
        if (ImGui::IsItemHovered())
            tooltip("Host-enforced DualShock sticks on multitap tap seats for this match "
                    "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host setting at "
                    "launch.",
                    360);
    }
    ImGui::EndDisabled();
    if (lk_button("Close", ImVec2(120, 0)) || lk_dialog_cancel_key()) {
        m->np_lobby_settings_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Polls for a request only while the question is not on screen. The name and slot are kept in
// statics because the popup lives for many frames after the poll that opened it, so a later
// request cannot change the text under the player's cursor.
void draw_swap_question(LauncherModel*, const VuvaziLauncherCNetplayCallbacks* np, const LobbySnapshot& snap,
                        const LauncherTheme& t) {
    if (!np->incoming_swap) return;
    void* u = np->user_data;
    const char* title = "Swap seats?";
    static char s_name[64];
    static int32_t s_slot = -1;
    if (!ImGui::IsPopupOpen(title)) {
        char name[64] = {0};
        int32_t slot = -1;
        if (np->incoming_swap(u, name, (int32_t)sizeof name, &slot)) {
            name[sizeof name - 1] = 0;
            // For a while after a refusal, new requests are answered with 0 without opening the
            // popup, so repeated requests do not keep interrupting the player.
            if (ImGui::GetTime() < np_swap_decline_until()) {
                if (np->answer_swap) np->answer_swap(u, 0);
            } else {
                snprintf(s_name, sizeof s_name, "%s", name);
                s_slot = slot;
                open_centred(title);
            }
        }
    }
    // The null open pointer means there is no close box in the title bar; the question is settled
    // with one of the two buttons, each of which sends an answer if the callback exists.
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    char line[160];
    char shown[128];
    emoji_display(s_name[0] ? s_name : "Another player", shown, sizeof shown);
    snprintf(line, sizeof line, "%s wants to swap seats with you.", shown);
    ImGui::TextUnformatted(line);
    if (s_slot >= 0) {
        // Slots count from zero and the labels from one. With spectator_base 8, slot 1 reads P2
        // and slot 9 reads S2 (9 + 1 - 8). A base below 1 means there are no watcher slots to tell
        // apart, so each slot is shown as a player seat.
        if (snap.spectator_base < 1 || s_slot < snap.spectator_base)
            snprintf(line, sizeof line, "They are in P%d; you would move there.", s_slot + 1);
        else
            snprintf(line, sizeof line, "They are watching from S%d; you would move there and they would take your seat.",
                     s_slot + 1 - snap.spectator_base);
        plain(line, t.text_secondary);
    }
    if (lk_button("Swap", ImVec2(120, 0))) {
        if (np->answer_swap) np->answer_swap(u, 1);
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (lk_button("Keep my seat", ImVec2(140, 0))) {
        if (np->answer_swap) np->answer_swap(u, 0);
        // Starts a 30-second quiet period on ImGui's clock, the same clock the poll above compares
        // against. Accepting a swap does not start one.
        np_set_swap_decline_until(ImGui::GetTime() + 30.0);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Draws a download symbol in a square of side k, with the shaft, head and tray as fractions of it:
// for k = 20 the shaft runs from 4 to 14, the head from 10 to 16, and the tray lies at 17.6. It
// draws only and reserves no layout space, so the caller must submit an item of that size.
void draw_arrow(ImDrawList* dl, ImVec2 p, float k, ImU32 c) {
    const float cx = p.x + k / 2;
    dl->AddLine(ImVec2(cx, p.y + k * 0.2f), ImVec2(cx, p.y + k * 0.7f), c, 2.0f);
    dl->AddTriangleFilled(ImVec2(cx - k * 0.25f, p.y + k * 0.5f), ImVec2(cx + k * 0.25f, p.y + k * 0.5f),
                          ImVec2(cx, p.y + k * 0.8f), c);
    dl->AddLine(ImVec2(p.x + k * 0.2f, p.y + k * 0.88f), ImVec2(p.x + k * 0.8f, p.y + k * 0.88f), c, 1.5f);
}

// Rereads each feature from the mod table on every frame, so the list holds no state of its own.
// The table is dereferenced unchecked here; draw_lobby_mods returns early when it is null.
void host_mod_list(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCNetplayCallbacks* np) {
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    void* mu = mods->user_data;
    wrapped(launcher_i18n_text("Everyone in this lobby runs the mods you pick here."), t.text_secondary, 520);
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
    // Zero and negative counts are different answers: zero means nothing is installed, while a
    // negative count is shown as a vanilla match. A missing callback counts as zero.
    const int count = mods->feature_count ? mods->feature_count(mu) : 0;
    if (count == 0) {
        label("No mod features installed.", t.text);
    } else if (count < 0) {
        label("No mods enabled — vanilla match.", t.text);
    } else {
        int shown = 0;
        for (int i = 0; i < count; ++i) {
            VuvaziLauncherCModFeature f;
            memset(&f, 0, sizeof f);
            if (!mods->feature_get || !mods->feature_get(mu, i, &f)) continue;
            // Forces a terminator into each text field used below, because the struct is filled by
            // a callback and the fields are then used as C strings for ids and labels.
            f.package_id[sizeof f.package_id - 1] = f.id[sizeof f.id - 1] = f.name[sizeof f.name - 1] = 0;
            f.package_title[sizeof f.package_title - 1] = f.version[sizeof f.version - 1] = 0;
            f.status[sizeof f.status - 1] = 0;
            // Such a feature appears only while it is on. Skipped rows are not counted in shown,
            // so a list made up entirely of them still gets the vanilla message instead of an
            // empty box.
            if (f.hidden_when_off && !f.enabled) continue;
            ++shown;
            // Both ids are pushed because each row uses the same "##en" label, and two packages
            // may contain features with the same id.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##en", &on)) {
                // Nonzero means the change was accepted. Only then is the lobby told and the local
                // copy updated, which makes the options below appear or vanish on this same frame.
                // On a refusal f.enabled keeps its old value, and the tick is read afresh on the
                // next frame.
                if (mods->feature_enable && mods->feature_enable(mu, f.package_id, f.id, on ? 1 : 0)) {
                    if (np->lobby_mods_changed) np->lobby_mods_changed(np->user_data);
                    f.enabled = on ? 1 : 0;
                } else {
                    mod_note_error(m);
                }
            }
            if (f.warning) {
                ImGui::SameLine();
                plain("!", t.warning);
                if (ImGui::IsItemHovered() && f.status[0]) tooltip(f.status, 360);
            }
            ImGui::SameLine();
            plain(f.name, t.text);
            if (f.package_title[0] || f.version[0]) {
                ImGui::SameLine();
                char extra[200];
                snprintf(extra, sizeof extra, "(%s %s)", f.package_title[0] ? f.package_title : f.package_id,
                         f.version);
                plain(extra, t.text_secondary);
            }
            if (f.enabled && f.option_count > 0 && mods->feature_option_get) {
                ImGui::Indent(24);
                for (int o = 0; o < f.option_count; ++o) {
                    VuvaziLauncherCModOption opt;
                    memset(&opt, 0, sizeof opt);
                    if (!mods->feature_option_get(mu, f.package_id, f.id, o, &opt)) continue;
                    draw_mod_feature_option(m, f, opt);
                }
                ImGui::Unindent(24);
            }
            ImGui::Separator();
            ImGui::PopID();
            ImGui::PopID();
        }
        if (shown == 0) label("No mods enabled — vanilla match.", t.text);
    }
    ImGui::EndChild();
}

// Shows one row per mod in the plan, each with its own download control, then a summary with a
// control for all missing mods. The rows come from lobby_mod_get but the missing total from its
// own callback, so the summary does not depend on how many rows could be read.
void guest_mod_plan(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCNetplayCallbacks* np) {
    void* u = np->user_data;
    wrapped(launcher_i18n_text("The host picks this lobby's mods. You will run this set when the match starts."),
            t.text_secondary, 520);
    const int n = np->lobby_mod_count ? np->lobby_mod_count(u) : 0;
    const int missing = np->missing_mod_count ? np->missing_mod_count(u) : 0;
    // A value from 0 to 99 means a transfer is running; -1, also used when the callback is absent,
    // means there is none to show.
    const int progress = np->mod_download_progress ? np->mod_download_progress(u) : -1;
    const bool offered = np->mod_download_offered && np->mod_download_offered(u) != 0;
    bool other_image = false;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
    for (int i = 0; i < n; ++i) {
        NetplayModPlan p;
        memset(&p, 0, sizeof p);
        if (!np->lobby_mod_get || !np->lobby_mod_get(u, i, &p)) continue;
        p.name[sizeof p.name - 1] = p.version[sizeof p.version - 1] = p.detail[sizeof p.detail - 1] = 0;
        p.host_runs[sizeof p.host_runs - 1] = 0;
        const int state = np->lobby_mod_download_state ? np->lobby_mod_download_state(u, i) : -1;
        // Any mod that is not installed and whose detail mentions "image" turns on the disc image
        // notice under the list, as fetching files cannot cure that mismatch.
        if (!p.installed && strstr(p.detail, "image")) other_image = true;
        ImGui::PushID(i);
        const float row_y = ImGui::GetCursorPosY();
        if (p.installed) plain("OK", t.success);
        else plain("--", t.warning);
        ImGui::SameLine();
        remote(p.name, t.text, 64);
        ImGui::SameLine();
        // A failed download outranks the plan's own detail, and "not installed" is used only when
        // there is no detail. With version 1.2 and state -2 the line reads "1.2  — download
        // failed"; an installed mod without detail gets no dash at all.
        const char* note = state == -2 ? "download failed" : p.detail[0] ? p.detail : p.installed ? "" : "not installed";
        char line[300];
        snprintf(line, sizeof line, "%s%s%s%s", p.version, note[0] ? "  — " : "", note, p.built_in ? "  [built-in]" : "");
        plain(line, t.text_secondary);
        // The download control at the row's right end.
        const float k = ImGui::GetTextLineHeight() + 4;
        // Goes back to the row's saved top and places a square of side k against the right edge,
        // so the controls line up however long the text is. The screen position is taken after the
        // move because the draw list works in screen coordinates.
        ImGui::SetCursorPos(ImVec2(ImGui::GetWindowContentRegionMax().x - k, row_y));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        if (state >= 0 && state <= 99) {
            ImGui::ProgressBar(state / 100.0f, ImVec2(k, k), "");
            if (ImGui::IsItemHovered()) {
                char tip[48];
                snprintf(tip, sizeof tip, "Downloading… %d%%", state);
                tooltip(tip);
            }
        } else if (offered) {
            // The invisible button supplies the click area and the layout space, and the arrow is
            // painted over it. Installed mods keep the control too, so a copy can be fetched
            // again.
            const bool pressed = ImGui::InvisibleButton("##get", ImVec2(k, k));
            const bool hovered = ImGui::IsItemHovered();
            if (hovered) dl->AddRectFilled(at, ImVec2(at.x + k, at.y + k), col32(t.accent, 0.14f), 4.0f);
            draw_arrow(dl, at, k, col32(hovered ? t.accent : t.text));
            if (hovered) {
                char tip[300];
                if (p.installed)
                    snprintf(tip, sizeof tip,
                             "Get %s %s from the host again (replaces your copy — use this if the mod is not working)",
                             p.name, p.version);
                else
                    snprintf(tip, sizeof tip, "Download %s %s from the host", p.name, p.version);
                tooltip(tip);
            }
            if (pressed) {
                // A return of -2 means another download is under way, any other nonzero value is a
                // failure to start, and zero clears the old message. A missing callback is treated
                // as a failure. The text is shown by draw_lobby_mods below the list on this same
                // frame.
                const int rc = np->download_lobby_mod ? np->download_lobby_mod(u, i) : -1;
                if (rc == -2)
                    snprintf(m->mods_status, sizeof m->mods_status, "Already downloading — let it finish, then get %s.",
                             p.name);
                else if (rc != 0)
                    snprintf(m->mods_status, sizeof m->mods_status, "Could not start the download for %s.", p.name);
                else
                    m->mods_status[0] = 0;
            }
        } else {
            // Reserves the same square as the active control, so rows keep their height and the
            // hover test has an item to refer to.
            ImGui::Dummy(ImVec2(k, k));
            draw_arrow(dl, at, k, col32(t.text_secondary, 0.45f));
            if (ImGui::IsItemHovered()) {
                char tip[200];
                snprintf(tip, sizeof tip, "%s %s cannot be downloaded from the host in this build", p.name, p.version);
                tooltip(tip);
            }
        }
        if (p.host_runs[0]) {
            ImGui::Indent(24);
            const char* s = p.host_runs;
            // Prints one line for each newline-separated entry: "a\nb" gives two lines, and a
            // trailing newline adds no empty one. Stepping past the newline is conditional, so the
            // scan stops on the terminator for the last entry. Long entries are cut at 208
            // characters by the 220-byte buffer.
            while (*s) {
                const char* e = strchr(s, '\n');
                const int len = e ? (int)(e - s) : (int)strlen(s);
                char run[220];
                snprintf(run, sizeof run, "host runs: %.*s", len, s);
                wrapped(run, t.text_secondary, 460);
                s += len + (e ? 1 : 0);
            }
            ImGui::Unindent(24);
        }
        ImGui::Separator();
        ImGui::PopID();
    }
    if (n == 0 && missing <= 0) label("The host has not enabled any mods — vanilla match.", t.text);
    ImGui::EndChild();
    char text[400];
    if (missing > 0) {
        snprintf(text, sizeof text, "%d mod(s) unavailable. The match cannot start until they are.", missing);
        wrapped(text, t.warning, 520);
        if (other_image)
            wrapped(launcher_i18n_text("One or more mods target a different dump of this game than yours. Downloading "
                                       "will not help — the host and you need the same disc image."),
                    t.warning, 520);
        if (offered) {
            snprintf(text, sizeof text,
                     "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches "
                     "just that one. Mods are game code: only accept mods from a host you trust.",
                     missing);
            wrapped(text, t.text_secondary, 520);
            if (progress >= 0 && progress <= 99) {
                ImGui::ProgressBar(progress / 100.0f, ImVec2(320, 0));
                ImGui::SameLine();
                // The button comes first in the condition, so it is drawn even when there is no
                // cancel callback. While progress is from 0 to 99 it replaces the download button,
                // which keeps a second bulk request from being started here.
                if (lk_button("Cancel", ImVec2(100, 0)) && np->cancel_mod_download) np->cancel_mod_download(u);
            } else if (lk_button(missing == 1 ? "Download" : "Download All", ImVec2(200, 0))) {
                // A missing callback and a nonzero return lead to the same message; zero means the
                // request was taken and clears any earlier status.
                if (!np->download_missing_mods || np->download_missing_mods(u) != 0)
                    snprintf(m->mods_status, sizeof m->mods_status, "%s",
                             "The download did not start. Leave and re-join to be offered these mods, or install "
                             "them yourself.");
                else
                    m->mods_status[0] = 0;
            }
        } else {
            wrapped(launcher_i18n_text("This build cannot download mods from the host yet. Install them yourself to "
                                       "play. You can stay in the lobby — the match simply will not start until every "
                                       "player has them."),
                    t.text_secondary, 520);
        }
        char err[256] = {0};
        // Checked whether or not downloads are offered, but only while mods are missing. As with
        // the public address, the last byte is terminated before the text is tested.
        if (np->mod_transfer_error && np->mod_transfer_error(u, err, (int32_t)sizeof err) && (err[255] = 0, err[0])) {
            snprintf(text, sizeof text, "Transfer failed: %s", err);
            wrapped(text, t.warning, 520);
        }
    } else if (n > 0) {
        label("You have every mod this lobby needs.", t.success);
    }
}

// Picks the editable list or the read-only plan from the current snapshot on every frame, so the
// content follows a change of host while the dialog stays open.
void draw_lobby_mods(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCNetplayCallbacks* np,
                     const LobbySnapshot& snap) {
    const char* title = "Lobby Mods";
    if (!m->host.mods || !m->np_lobby_mods_open) return;
    open_centred(title);
    bool open = true;
    // The close box works as in the settings dialog: ImGui has already closed the popup, so the
    // flag is cleared to keep it from opening again on the next frame.
    if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) m->np_lobby_mods_open = false;
        return;
    }
    if (snap.is_host) host_mod_list(m, t, np);
    else guest_mod_plan(m, t, np);
    // Drawn after the list so that a message set by a download click appears at once. The status
    // text lives in the model and stays until something clears or replaces it.
    if (m->mods_status[0]) wrapped(m->mods_status, t.warning, 520);
    if (lk_button("Close", ImVec2(120, 0)) || lk_dialog_cancel_key()) {
        m->np_lobby_mods_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

// Makes the next drawing of the settings read the callbacks again for a host as well, replacing
// the model's values. Needed when they may have changed behind an open dialog, since a reopened
// one is reread anyway.
void np_lobby_settings_unsync(void) { g_lobby_settings_synced = false; }

// Call once per frame inside an ImGui frame. The null checks here stand for all three dialogs,
// which use both pointers without testing them again. The swap question is drawn regardless of the
// other two, as a request can arrive at any time.
void draw_lobby_dialogs(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCNetplayCallbacks* np,
                        const LobbySnapshot& snap) {
    if (!m || !np) return;
    draw_lobby_settings(m, t, np, snap);
    draw_swap_question(m, np, snap, t);
    draw_lobby_mods(m, t, np, snap);
}
