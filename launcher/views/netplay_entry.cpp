// How a player enters netplay and who they are there: the mode page, the
// sign-in page, and the Player Name, Network Settings, Ignored & Blocked
// and Report Message dialogs.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/moderation.h"
#include "launcher/views/netplay.h"
#include "launcher/views/netplay_ui.h"

using namespace npui;

namespace {

// Time at which the mode page first saw auth state 1, on ImGui's clock. 0 means no wait is being
// timed, so the page puts it back to 0 whenever the state is something else.
double quiet_signin_since = 0;
// Start of the current wait on the sign-in page, with 0 again meaning not timing. It is separate
// from the mode page's timer because the two pages use different limits, 5 and 10 seconds.
double s_signin_waiting_since = 0;

// The code is what report_messages receives, while the label goes through translation for display.
// Rewording a label therefore leaves the submitted reason unchanged.
struct Reason {
    const char* code;
    const char* label;
};
// np_report_reason is an index into this table, and the report dialog spells out its bounds as 6
// and 7. Adding or removing a row means changing those numbers too; reordering rows changes what a
// stored index refers to.
const Reason kReasons[] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"},       {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

// Deduces the buffer size from the array type, so a call can't pass the wrong size. A plain char
// pointer won't compile here, which is why buffers reached through a pointer need copy with an
// explicit length.
template <size_t N>
void set(char (&dst)[N], const char* text) {
    copy(dst, N, text);
}

// Shared exit to online play, used by the guest card, the signed-in card and the sign-in page. The
// mode and status are set before the view changes, so the netplay view finds them ready.
void enter_online(LauncherModel* m) {
    m->np_mode = 2;
    m->np_list_requested = false;
    set(m->np_status, "Connecting to lobby server…");
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
}

// Mode 1 is LAN and mode 2 is online. The status is blanked so that a "Connecting to lobby
// server…" left by an earlier online visit doesn't show in LAN mode.
void enter_lan(LauncherModel* m) {
    m->np_list_requested = false;
    m->np_mode = 1;
    m->np_status[0] = 0;
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
}

// A missing table or callback reads as 0, which matches none of the states handled here: 1 is a
// sign-in still in progress, 2 is signed in, 3 is not signed in, possibly with an error text.
int auth_state(const VuvaziLauncherCNetplayCallbacks* np) {
    return np && np->auth_state ? np->auth_state(np->user_data) : 0;
}

// Turns a missing callback or a null result into an empty string, so callers can test the first
// character directly. Callers read the function pointer out of np themselves, so np must already
// be known to be non-null.
const char* text_of(const char* (*fn)(void*), const VuvaziLauncherCNetplayCallbacks* np) {
    const char* s = fn ? fn(np->user_data) : nullptr;
    return s ? s : "";
}

}  // namespace

// Lays down an invisible button for input and then paints the card over the same rectangle with
// the draw list. Returns true on the frame the card is activated; what happens next is up to the
// caller.
bool np_mode_card(const LauncherTheme& t, const char* id, const char* title, const char* body, float w, bool online) {
    ImGui::PushID(id);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool pressed = ImGui::InvisibleButton("##card", ImVec2(w, 150));
    launcher_ui_record_item(id);
    // Reads the state of the last submitted item, so the button has to come first. Keyboard or
    // gamepad focus highlights the card just as the mouse does.
    const bool hot = ImGui::IsItemHovered() || ImGui::IsItemFocused();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + w, p.y + 150);
    dl->AddRectFilled(p, q, col32(hot ? t.panel_raised : t.panel), 10);
    if (hot) dl->AddRect(p, q, col32(online ? t.accent : t.focus), 10, 0, 2);
    else dl->AddRect(p, q, col32(t.border), 10, 0, 1);
    const char* shown_title = launcher_i18n_text(title);
    dl->AddText(ImVec2(p.x + 20, p.y + 18), col32(online ? t.highlight : t.text), shown_title);
    // The text starts 20 pixels in and wraps at w - 48, leaving 28 on the right: a 420 wide card
    // wraps its body at 372.
    dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 20, p.y + 50), col32(t.text_secondary),
                launcher_i18n_text(body), nullptr, w - 48);
    // Draw list calls don't move the layout cursor, so it is set by hand to the card's 150 height
    // plus a gap of 14.
    ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 164));
    ImGui::PopID();
    return pressed;
}

// Polls the backend, then draws the LAN card and one of two online cards. Without sign-in the
// online card leads straight in as a guest; with it, the auth state decides between the lobby list
// and the sign-in page.
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& t) {
    const auto* np = np_table(m);
    if (np && np->poll) np->poll(np->user_data);
    const float a = ImGui::GetContentRegionAvail().x;
    // Two cards and the 24 pixel gap have to fit side by side. At 800 wide each card is (800 - 30)
    // / 2 = 385, so the row takes 794; above 900 the cards stay at 420.
    const float c = a > 900 ? 420 : (a - 30) / 2;
    label("NETPLAY", t.highlight);
    ImGui::Spacing();
    wrapped(launcher_i18n_text("How do you want to play? You can change this any time by coming back here."),
            t.text_secondary, a < 760 ? a : 760);
    ImGui::Dummy(ImVec2(0, 18));
    // Both the second card and the status line are placed from this point, because drawing the
    // first card moves the cursor down.
    const ImVec2 P = ImGui::GetCursorPos();
    if (np_mode_card(t, "lan", "LAN / Direct IP",
                     "Play with someone on your network, or connect straight to an address they give you. No "
                     "account, no lobby server.",
                     c, false))
        enter_lan(m);
    ImGui::SetCursorPos(ImVec2(P.x + c + 24, P.y));
    // Sign-in counts as offered only if it can be started and its state can be read as well. A
    // backend lacking either callback gets the guest card, not a sign-in that could not be
    // followed.
    const bool offered = np && np->begin_signin && np->signin_offered && np->signin_offered(np->user_data) != 0 &&
                         np->auth_state;
    const char* signin_body =
        "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
    const int state = offered ? auth_state(np) : 0;
    const double now = ImGui::GetTime();
    if (!offered) {
        quiet_signin_since = 0;
        if (np_mode_card(t, "online", "Online Netplay",
                         "Find players on the lobby server. This server does not offer sign-in, so you will play as a "
                         "guest.",
                         c, true))
            enter_online(m);
        return;
    }
    bool disabled = false;
    const char* body = signin_body;
    if (state == 1) {
        // Starts the clock on the first frame in state 1 and leaves it alone afterwards. A wait
        // first seen at 12.0 keeps the card disabled through 17.0; after that the card can be
        // clicked even if the check is still running.
        if (quiet_signin_since == 0) quiet_signin_since = now;
        if (now - quiet_signin_since <= 5.0) {
            disabled = true;
            body = "Checking your saved sign-in…";
        }
    } else {
        quiet_signin_since = 0;
    }
    ImGui::BeginDisabled(disabled);
    const bool clicked = np_mode_card(t, "online", "Online Netplay", body, c, true);
    ImGui::EndDisabled();
    if (clicked && !disabled) {
        // Asks for the state again instead of using the value read at the top of the frame, so a
        // sign-in that has completed since then skips the sign-in page.
        if (auth_state(np) == 2) enter_online(m);
        else launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_SIGNIN);
    }
    ImGui::SetCursorPos(ImVec2(P.x, P.y + 190));
    if (state == 2) {
        label("Signed in as", t.text_secondary);
        ImGui::SameLine(0, 6);
        remote(text_of(np->account_name, np), t.success, 128);
    } else if (state == 1) {
        label(disabled ? "Checking your saved sign-in…"
                       : "Still checking your saved sign-in — you can continue as a guest.",
              t.text_secondary);
    } else if (state == 3) {
        const char* err = text_of(np->signin_error, np);
        // A longer error is cut to fit by snprintf. The dash appears only when there is an error
        // to follow it, so an empty one gives a plain "Not signed in".
        char line[400];
        snprintf(line, sizeof line, "Not signed in%s%s", err[0] ? " — " : "", err);
        wrapped(line, t.warning, 760);
    }
}

// Waits for the backend to reach state 2 and then moves on by itself. Polling comes before the
// state is read, so a sign-in that this poll completes is acted on in the same frame.
void draw_netplay_signin_page(LauncherModel* m, const LauncherTheme& t) {
    const auto* np = np_table(m);
    int state = 0;
    if (np) {
        if (np->poll) np->poll(np->user_data);
        if (np->auth_state) {
            state = np->auth_state(np->user_data);
            if (state == 2) {
                enter_online(m);
                // The view has already been switched, so the rest of this page is not drawn for a
                // player who no longer needs it.
                return;
            }
        }
    }
    label("SIGN IN", t.highlight);
    ImGui::Spacing();
    wrapped(launcher_i18n_text("Signing in with Discord gives you a name that is yours across sessions and devices, "
                               "on this server and any other that uses it."),
            t.text, 640);
    ImGui::Spacing();
    wrapped(launcher_i18n_text("Online play on this server needs an account. LAN and Direct IP do not — go back and "
                               "pick those to play without signing in."),
            t.text_secondary, 640);
    ImGui::Dummy(ImVec2(0, 16));
    const double now = ImGui::GetTime();
    if (state == 1) {
        if (s_signin_waiting_since == 0) s_signin_waiting_since = now;
        label("Waiting for Discord…", t.highlight);
        wrapped(launcher_i18n_text("Finish signing in on the page that opened in your browser. This screen will move on "
                                   "by itself."),
                t.text_secondary, 640);
        // The retry button stays hidden for the first 10 seconds, to give the browser step time to
        // finish.
        if (now - s_signin_waiting_since > 10.0) {
            ImGui::Spacing();
            label("Still waiting. If the browser never opened, or you closed the page, start again:", t.text_secondary);
            ImGui::Spacing();
            if (lk_button("Retry Discord Sign In", ImVec2(240, 36)) && np && np->begin_signin) {
                // Restarting the clock hides the retry button for another 10 seconds, so repeated
                // clicks don't start one sign-in after another.
                s_signin_waiting_since = now;
                np->begin_signin(np->user_data);
            }
        }
    } else {
        // Clears the clock outside state 1; otherwise a later wait would count from the old start
        // and offer the retry at once.
        s_signin_waiting_since = 0;
        if (lk_button("Sign in with Discord", ImVec2(240, 40)) && np && np->begin_signin) np->begin_signin(np->user_data);
        if (state == 3 && np) {
            const char* err = text_of(np->signin_error, np);
            if (err[0]) {
                ImGui::Spacing();
                wrapped(err, t.warning, 640);
            }
        }
    }
    ImGui::Dummy(ImVec2(0, 20));
    if (lk_button("Back", ImVec2(120, 34))) launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY_MODE);
}

// Serves guests and signed-in players with one text field. Where the name goes on Save depends on
// signed_in, which is worked out once near the top, before the Sign out button is handled.
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_modal_fixed("Player Name", m->np_name_modal_open, 0)) return;
    const auto* np = np_table(m);
    const char* field_label = "Player name";
    const bool offered = np && np->signin_offered && np->signin_offered(np->user_data) != 0;
    const int state = np && np->auth_state ? np->auth_state(np->user_data) : 0;
    const bool signed_in = np && np->auth_state && offered && state == 2;
    if (np && np->auth_state && offered) {
        if (state == 2) {
            label("Signed in as", t.text_secondary);
            ImGui::SameLine(0, 6);
            const char* name = text_of(np->account_name, np);
            remote(name[0] ? name : "Signed in", t.success, 128);
            const char* handle = text_of(np->account_handle, np);
            if (handle[0]) {
                ImGui::SameLine();
                char h[80];
                snprintf(h, sizeof h, "@%s", handle);
                remote(h, t.text_secondary, 80);
            }
            if (lk_button("Sign out", ImVec2(120, 0))) {
                if (np->sign_out) np->sign_out(np->user_data);
                m->np_name_error[0] = 0;
            }
            field_label = "Display name (other players see this)";
        } else if (state == 1) {
            label("Waiting for Discord…", t.highlight);
            wrapped(launcher_i18n_text("Finish signing in on the page that opened in your browser, then come back here."),
                    t.text_secondary, 360);
        } else {
            wrapped(launcher_i18n_text("Sign in with Discord so your name is yours across sessions. Optional — you can "
                                       "play as a guest."),
                    t.text_secondary, 360);
            if (lk_button("Sign in with Discord", ImVec2(200, 0)) && np->begin_signin) {
                // A nonzero result means the sign-in did not start. The reason goes into
                // np_name_error, which is drawn under the name field further down, with a fixed
                // sentence when the backend gives none.
                if (np->begin_signin(np->user_data) != 0) {
                    const char* err = text_of(np->signin_error, np);
                    set(m->np_name_error, err[0] ? err : "Could not start the sign-in.");
                } else {
                    m->np_name_error[0] = 0;
                }
            }
            if (state == 3) {
                const char* err = text_of(np->signin_error, np);
                if (err[0]) wrapped(err, t.warning, 360);
            }
        }
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }
    label(field_label, t.text_secondary);
    ImGui::SetNextItemWidth(320);
    // With EnterReturnsTrue the call reports the Enter key, not edits, which is why typing is
    // detected separately with IsItemEdited.
    const bool enter = ImGui::InputText("##player_name", m->np_name_edit, sizeof m->np_name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    launcher_ui_record_item("##player_name");
    // Typing clears the last complaint, so a refusal stays visible just until the player starts to
    // change the name.
    if (ImGui::IsItemEdited()) m->np_name_error[0] = 0;
    else if (m->np_name_error[0]) wrapped(m->np_name_error, t.warning, 320);
    if (lk_button("Cancel", ImVec2(120, 0)) || lk_dialog_cancel_key()) {
        // Cancel puts the name in effect back into the edit buffer. If there is none, the player
        // has no name to play under and is sent to the dashboard instead of back to netplay.
        const char* name = np_effective_name(m);
        set(m->np_name_edit, name);
        m->np_name_error[0] = 0;
        m->np_name_modal_open = false;
        if (!name[0]) {
            m->np_name_prompted = false;
            launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np_name_edit[0]);
    const bool save = lk_button("Save", ImVec2(120, 0));
    ImGui::EndDisabled();
    // Enter in the field bypasses the disabled Save button, so the empty name has to be checked
    // again here.
    if ((save || enter) && m->np_name_edit[0]) {
        bool ok = true;
        if (np_name_refused(m, m->np_name_edit)) {
            set(m->np_name_error, "That name can't be used. Please pick another one.");
            ok = false;
        } else if (!signed_in) {
            // Must be built before settings.netplay_name is overwritten, as it shows whether the
            // lobby name is still the automatic one. Renaming Ada to Bo turns "Ada's Lobby" into
            // "Bo's Lobby", while a lobby called "Friday" is kept. An empty lobby name counts as
            // not chosen.
            char old_default[96];
            snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.netplay_name);
            const bool chosen = m->np_host_lobby_name[0] && strcmp(m->np_host_lobby_name, old_default) != 0;
            set(m->settings.netplay_name, m->np_name_edit);
            if (!chosen)
                snprintf(m->np_host_lobby_name, sizeof m->np_host_lobby_name, "%s's Lobby", np_effective_name(m));
            if (np && np->set_player_name) np->set_player_name(np->user_data, m->settings.netplay_name);
        } else if (np->set_display_name && np->set_display_name(np->user_data, m->np_name_edit) != 0) {
            set(m->np_name_error, "That name can't be used. Please pick another one.");
            ok = false;
        } else if (np->set_player_name) {
            np->set_player_name(np->user_data, m->np_name_edit);
        }
        // After a refusal the dialog stays open with the text still in the field, so the player
        // can correct it.
        if (ok) {
            m->np_name_modal_open = false;
            m->np_name_error[0] = 0;
            ImGui::CloseCurrentPopup();
        }
    }
    ImGui::EndPopup();
}

void draw_netplay_network_modal(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_modal_fixed("Network Settings", m->np_network_modal_open, 520)) return;
    const auto* np = np_table(m);
    label("Lobby server URL", t.text_secondary);
    ImGui::SetNextItemWidth(440);
    const bool enter = ImGui::InputText("##lobby_server_url", m->np_lobby_url, sizeof m->np_lobby_url,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    launcher_ui_record_item("##lobby_server_url");
    ImGui::Spacing();
    if (lk_button("Cancel", ImVec2(120, 0)) || lk_dialog_cancel_key()) {
        set(m->np_lobby_url, np && np->server_url ? np->server_url(np->user_data) : "");
        m->np_network_modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    ImGui::BeginDisabled(!m->np_lobby_url[0]);
    const bool save = lk_button("Save", ImVec2(120, 0));
    ImGui::EndDisabled();
    if ((save || enter) && m->np_lobby_url[0]) {
        // The new URL is handed to the backend before the settings are saved and the connection is
        // made, so that the reconnect goes to the new server.
        if (np && np->set_server_url) np->set_server_url(np->user_data, m->np_lobby_url);
        np_save_network_settings(m);
        np_connect_and_list(m);
        m->np_network_modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Lists the moderation entries afresh each frame by index, with no copy kept here. An entry that
// can't be read is skipped, and its row is not drawn.
void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_modal_fixed("Ignored & Blocked", m->np_moderation_modal_open, 520)) return;
    const int count = vuvazi_moderation_count();
    if (count <= 0) {
        label("Nobody is ignored or blocked.", t.text_secondary);
        label("Right-click a player's name to add one.", t.text_secondary);
    } else {
        wrapped(launcher_i18n_text("Names are only labels -- the list follows the account, so renaming does not escape "
                                   "it."),
                t.text_secondary);
        ImGui::Spacing();
        if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
            ImGui::TableSetupColumn(launcher_i18n_text("Player"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
            ImGui::TableSetupColumn(launcher_i18n_text("State"), ImGuiTableColumnFlags_WidthFixed, 90);
            ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
            for (int i = 0; i < count; ++i) {
                char id[40], name[64];
                int level = 0;
                if (!vuvazi_moderation_get(i, id, sizeof id, name, sizeof name, &level)) continue;
                // The rows share the button text "Remove", so the index is pushed to give each
                // button its own ImGui ID.
                ImGui::PushID(i);
                ImGui::TableNextRow();
                ImGui::TableSetColumnIndex(0);
                remote(name[0] ? name : "(unknown)", t.text, 96);
                ImGui::TableSetColumnIndex(1);
                // Level 2 is a block and other levels show as ignored. Setting level 0, as the
                // Remove button does, takes the entry off.
                if (level == 2) label("Blocked", t.warning);
                else label("Ignored", t.text_secondary);
                ImGui::TableSetColumnIndex(2);
                char button[32];
                snprintf(button, sizeof button, "Remove##%d", i);
                const bool remove = ImGui::Button(launcher_i18n_text("Remove"), ImVec2(84, 0));
                launcher_ui_record_item(button);
                // Popped before the removal is handled, so leaving the loop early keeps the ID
                // stack balanced. EndTable still runs after the break.
                ImGui::PopID();
                if (remove) {
                    vuvazi_moderation_set(id, name, 0);
                    break;  // the list changed under the loop
                }
            }
            ImGui::EndTable();
        }
    }
    ImGui::Spacing();
    if (lk_button("Close", ImVec2(120, 0)) || lk_dialog_cancel_key()) {
        m->np_moderation_modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Works on one message whose ID, sender name and reason are already in the model. The ID, reason
// code and note are what it hands to report_messages.
void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& t) {
    if (!begin_modal_fixed("Report Message", m->np_report_modal_open, 520)) return;
    const auto* np = np_table(m);
    label("Reporting a message from", t.text_secondary);
    ImGui::SameLine(0, 5);
    remote(m->np_report_name, t.text, 96);
    ImGui::Spacing();
    // Brings a stray index back to the first reason, because it is used to index kReasons both for
    // the preview and when sending.
    if (m->np_report_reason < 0 || m->np_report_reason > 6) m->np_report_reason = 0;
    label("Reason", t.text_secondary);
    ImGui::SetNextItemWidth(260);
    if (ImGui::BeginCombo("##report_reason", launcher_i18n_text(kReasons[m->np_report_reason].label))) {
        for (int i = 0; i < 7; ++i)
            if (ImGui::Selectable(launcher_i18n_text(kReasons[i].label), i == m->np_report_reason))
                m->np_report_reason = i;
        ImGui::EndCombo();
    }
    launcher_ui_record_item("##report_reason");
    ImGui::Spacing();
    label("Anything to add (optional)", t.text_secondary);
    ImGui::SetNextItemWidth(460);
    ImGui::InputTextWithHint("##report_note", launcher_i18n_text("What happened, in a sentence"), m->np_report_note,
                             sizeof m->np_report_note);
    ImGui::Spacing();
    wrapped(launcher_i18n_text("The server already has the message and records its own copy, along with a little of "
                               "the conversation around it. Nothing is sent from here except the reason and your "
                               "note."),
            t.text_secondary, 460);
    if (m->np_report_error[0]) {
        ImGui::Spacing();
        plain(m->np_report_error, t.warning);
    }
    ImGui::Spacing();
    if (lk_button("Cancel", ImVec2(120, 0)) || lk_dialog_cancel_key()) {
        m->np_report_modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Sending needs a backend that takes reports and a message ID; without either, the button is
    // disabled.
    const bool can_send = np && np->report_messages && m->np_report_message_id[0];
    ImGui::BeginDisabled(!can_send);
    const bool send = lk_button("Send Report", ImVec2(150, 0));
    ImGui::EndDisabled();
    if (send && can_send) {
        // The callback takes an array of message IDs with a count, so the single ID is wrapped in
        // a one-element array.
        const char* ids[1] = {m->np_report_message_id};
        // On failure the dialog stays open with the reason and note intact for another try. On
        // success it closes and the confirmation goes to the page's status line, since the dialog
        // is no longer there to show it.
        if (np->report_messages(np->user_data, ids, 1, kReasons[m->np_report_reason].code, m->np_report_note) != 0) {
            set(m->np_report_error, "Could not send the report. Are you still connected?");
        } else {
            m->np_report_modal_open = false;
            ImGui::CloseCurrentPopup();
            set(m->np_status, "Report sent to the moderation queue.");
        }
    }
    ImGui::EndPopup();
}

// The two clocks are file statics and outlive a single visit to a page. This puts both back to the
// not-timing value, so the next wait is measured from its own start.
void np_entry_timers_reset(void) {
    quiet_signin_since = 0;
    s_signin_waiting_since = 0;
}
