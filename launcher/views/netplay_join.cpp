// The ways into a lobby: Host Lobby, Join Lobby (a locked lobby's
// password), Join Direct, Automatch and Match found; and the order the
// router draws every netplay dialog in. Passwords stay in the model's
// fields: never logged or saved.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_udp.h"
#include "launcher/views/netplay.h"
#include "launcher/views/netplay_ui.h"

using namespace npui;

namespace {

// Error line of the host dialog. It lives outside the draw function so that a failure survives
// from frame to frame; closing the dialog or creating the lobby clears it.
char host_create_status[160];

template <size_t N>
void set(char (&dst)[N], const char* text) {
    copy(dst, N, text);
}

// Seats the current game supports, held between 2 and 8: a count of 1 gives 2, 4 stays 4 and 12
// gives 8.
int seats_of(const LauncherModel* m) { return std::clamp((int)m->host.player_count, 2, 8); }

// The lobby address of a joined LAN lobby, as np_join_selected keeps it.
void note_joined(LauncherModel* m, const char* id) {
    // A LAN ID is the prefix "lan:" followed by the endpoint, so "lan:host:7777" leaves
    // "host:7777" four characters in. Other IDs clear the stored address, so one from an earlier
    // LAN lobby doesn't linger.
    if (!strncmp(id, "lan:", 4)) {
        m->np_lan_lobby = true;
        set(m->np_lan_address, id + 4);
    } else {
        m->np_lan_lobby = false;
        m->np_lan_address[0] = 0;
    }
}

// Runs the checks in order and stops at the first failure, leaving its reason in an error field
// and the dialog open. The model's record of the new lobby is written only after the backend
// reports success. np must be non-null.
void create_lobby(LauncherModel* m, const VuvaziLauncherCNetplayCallbacks* np) {
    void* u = np->user_data;
    if (np_name_refused(m, m->np_host_lobby_name)) {
        set(m->np_lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        return;
    }
    // The disc check may leave a more exact reason in np_status, which is preferred over the
    // general sentence.
    if (!launcher_model_netplay_disc_ok(m)) {
        set(host_create_status, m->np_status[0] ? m->np_status : "Disc TOC not valid for netplay.");
        return;
    }
    if (!np->create_lobby) return;
    const bool lan_only = m->np_host_lan_only;
    // An online lobby is created through the lobby server, so the connection is started before
    // create_lobby is called. LAN-only lobbies skip it.
    if (!lan_only) np_connect_and_list(m);
    char endpoint[96];
    // Empty fields fall back to loopback and port 7777, so the endpoint has both halves before its
    // port is parsed.
    snprintf(endpoint, sizeof endpoint, "%s:%s", m->np_host_address[0] ? m->np_host_address : "127.0.0.1",
             m->np_host_port[0] ? m->np_host_port : "7777");
    const int port = launcher_endpoint_port(endpoint);
    if (!lan_only) {
        // An online lobby may move to another free port, which is then written into the endpoint:
        // if 7777 is taken and 7779 is returned, the endpoint ends in 7779. A LAN lobby keeps the
        // port the host chose, because guests may type it by hand, and fails if it is in use.
        const int free_port = launcher_udp_find_free_port((unsigned)port, 32);
        if (free_port < 0 ||
            (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, (unsigned)free_port) != 0)) {
            snprintf(host_create_status, sizeof host_create_status, "No free UDP port near %s. Try again.",
                     m->np_host_port);
            return;
        }
    } else if (!launcher_udp_port_available((unsigned)port)) {
        snprintf(host_create_status, sizeof host_create_status,
                 "Port %s is already in use. Choose a different port for this LAN lobby.", m->np_host_port);
        return;
    }
    const char* name = m->np_host_lobby_name[0] ? m->np_host_lobby_name : "Netplay Lobby";
    // Caps the request at what the game supports: asking for 6 in a 4-player game gives 4, and
    // anything under 2 gives 2. The result is written back so the dialog shows the number really
    // used.
    const int seats = m->np_host_max_players < 2 ? 2 : std::min(m->np_host_max_players, seats_of(m));
    m->np_host_max_players = seats;
    // Rollback, prediction and input delay are passed on before create_lobby, as they are not
    // among its arguments. A backend without one of these setters just skips it.
    if (np->set_rollback_enabled) np->set_rollback_enabled(u, m->np_rollback ? 1 : 0);
    if (np->set_prediction) np->set_prediction(u, m->np_prediction);
    if (np->set_input_delay) np->set_input_delay(u, m->np_input_delay);
    const int rc = np->create_lobby(u, name, endpoint, m->np_host_password, &m->settings, lan_only ? 1 : 0, seats);
    // Result -4 is reported as a port problem even though the port was checked above, since
    // another program can take it between the check and the actual bind.
    if (rc == -4) {
        if (lan_only)
            snprintf(host_create_status, sizeof host_create_status,
                     "Port %s is already in use. Choose a different port for this LAN lobby.", m->np_host_port);
        else
            snprintf(host_create_status, sizeof host_create_status, "No free UDP port near %s. Try again.",
                     m->np_host_port);
        return;
    }
    if (rc != 0) {
        set(host_create_status, "Could not create lobby.");
        return;
    }
    // The port may have moved during the search, so the field is refilled from the endpoint. It
    // happens before the settings are saved, which puts the port in use, not the one typed, into
    // the model first.
    const char* colon = strrchr(endpoint, ':');
    set(m->np_host_port, colon ? colon + 1 : "7777");
    set(m->np_lan_address, endpoint);
    set(m->np_preferred_address, m->np_host_address);
    np_save_network_settings(m);
    m->np_lobby_seats = seats;
    host_create_status[0] = 0;
    // A lobby also counts as LAN when the server turns out not to be connected, or when the
    // backend can't say whether it is.
    m->np_lan_lobby = lan_only || !np->is_connected || np->is_connected(u) == 0;
    m->np_host_modal_open = false;
    ImGui::CloseCurrentPopup();
}

// ImGui drops a character when this returns 1. It sees one character at a time, so whether the
// whole number is a usable port is left to np_valid_port.
int digits_only(ImGuiInputTextCallbackData* d) {
    return d->EventChar >= '0' && d->EventChar <= '9' ? 0 : 1;
}

const char* kStandardKind = "Standard — 1 console, 2 players";
const char* kLinkKind = "RAZ-Avaz — 2 consoles, 4 players";

}  // namespace

// The address field can hold the placeholder texts "Unavailable" or "Detecting...", so being
// non-empty is not enough. A valid port and an accepted disc are needed too.
bool np_host_create_enabled(const LauncherModel* m) {
    const bool address_ok = m->np_host_address[0] && strcmp(m->np_host_address, "Unavailable") != 0 &&
                            strcmp(m->np_host_address, "Detecting...") != 0;
    return np_valid_port(m->np_host_port) && address_ok && launcher_model_netplay_disc_ok(m) != 0;
}

// Gives the highest seat count, whether the player may change it, and a note that explains a
// locked choice. With 6 players and no link lobby the range is 2 to 6 and there is no note; with
// 12 it stops at 8.
NpHostSeatChoice np_host_seat_choice(const LauncherModel* m, bool link_available, bool link_kind) {
    const int P = m->host.player_count;
    // The choice is locked for a 2-player game, and also whenever link lobbies are available,
    // because then the lobby type sets the seats.
    NpHostSeatChoice c{P < 2 ? 2 : std::min(P, 8), P <= 2 || link_available, nullptr};
    if (c.fixed)
        c.note = link_kind ? "(set by lobby type)" : link_available ? "(one console seats 2)" : "(this game is 2-player)";
    return c;
}

// The change comes at 5 seconds: 6 is still drawn in the normal text colour, 5 in the warning
// colour.
const LauncherColor& np_match_countdown_color(const LauncherTheme& t, int seconds_left) {
    return seconds_left > 5 ? t.text : t.warning;
}

// Redrawn from the model each frame, and the order matters: the lobby type settles the seat count,
// which is then clamped and shown, and the Create button at the end reads the fields as they stand
// after this frame's edits.
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& t) {
    const auto* np = np_table(m);
    // Clears the last creation error while the dialog is closed, so reopening it starts without an
    // old message.
    if (!np || !m->np_host_modal_open) {
        host_create_status[0] = 0;
        return;
    }
    if (!begin_modal_fixed("Host Lobby", true, 520)) return;
    void* u = np->user_data;
    label("Lobby name", t.text_secondary);
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_lobby_name", m->np_host_lobby_name, 96);
    launcher_ui_record_item("##host_lobby_name");
    if (ImGui::IsItemEdited()) m->np_lobby_name_error[0] = 0;
    else if (m->np_lobby_name_error[0]) wrapped(m->np_lobby_name_error, t.warning, 430);

    const bool link_available = np->link_lobby_available && np->link_lobby_available(u) != 0;
    if (link_available) {
        label("Lobby Type", t.text_secondary);
        int kind = np->lobby_kind ? np->lobby_kind(u) : 0;
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("##host_lobby_kind", launcher_i18n_text(kind == 1 ? kLinkKind : kStandardKind))) {
            if (ImGui::Selectable(launcher_i18n_text(kStandardKind), kind != 1) && np->set_lobby_kind)
                np->set_lobby_kind(u, 0);
            if (ImGui::Selectable(launcher_i18n_text(kLinkKind), kind == 1) && np->set_lobby_kind)
                np->set_lobby_kind(u, 1);
            ImGui::EndCombo();
        }
        // Read again because the combo above may just have changed the type. The seat count and
        // the console hint then match the new choice in the same frame.
        kind = np->lobby_kind ? np->lobby_kind(u) : 0;
        if (kind == 1) {
            ImGui::SameLine();
            label("P1/P2 on console A, P3/P4 on console B", t.text_secondary);
            m->np_host_max_players = 4;
        } else {
            m->np_host_max_players = 2;
        }
    }
    const bool link_kind = link_available && np->lobby_kind && np->lobby_kind(u) == 1;
    const NpHostSeatChoice choice = np_host_seat_choice(m, link_available, link_kind);
    // Keeps a count left over from another game or lobby type inside the current range before it
    // is formatted for the preview: 6 becomes 4 when the highest is 4.
    m->np_host_max_players = std::clamp((int)m->np_host_max_players, 2, (int)choice.highest);
    label("Max Players", t.text_secondary);
    ImGui::BeginDisabled(choice.fixed);
    ImGui::SetNextItemWidth(140);
    char preview[8];
    snprintf(preview, sizeof preview, "%d", m->np_host_max_players);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        // Offers 2 up to and including the highest seat count, so a highest of 4 lists 2, 3 and 4.
        for (int n = 2; n <= choice.highest; ++n) {
            char item[8];
            snprintf(item, sizeof item, "%d", n);
            if (ImGui::Selectable(item, n == m->np_host_max_players)) m->np_host_max_players = n;
        }
        ImGui::EndCombo();
    }
    launcher_ui_record_item("##host_max_players");
    ImGui::EndDisabled();
    if (choice.note) {
        ImGui::SameLine();
        label(choice.note, t.text_secondary);
    }
    // The spectator option is left out for LAN-only lobbies, and also when the backend can't both
    // read and write the setting.
    if (np->spectators_allowed && np->set_spectators_allowed && !m->np_host_lan_only) {
        bool allowed = np->spectators_allowed(u) != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Allow Spectators"), &allowed))
            np->set_spectators_allowed(u, allowed ? 1 : 0);
        ImGui::SameLine();
        plain("up to 4, on top of the players", t.text_secondary);
    }
    if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        label("Advertised IP Address", t.text_secondary);
        ImGui::TableSetColumnIndex(1);
        label("Port", t.text_secondary);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::SetNextItemWidth(-1);
        // With fewer than two addresses there is nothing to choose, so the address is shown as a
        // read-only field that can be copied.
        if (m->np_host_address_count < 2) {
            np_copyable_readonly_input("##host_ip", m->np_host_address, sizeof m->np_host_address, t);
        } else {
            auto shown = [](const NetplayHostAddress& a, char* out, size_t n) {
                if (a.label[0]) snprintf(out, n, "%s (%s)", a.label, a.address);
                else snprintf(out, n, "%s", a.address);
            };
            char current[160];
            // Starts from the bare address, so one that is not in the list still shows. A match
            // replaces it with the labelled form, such as "Ethernet (address)".
            snprintf(current, sizeof current, "%s", m->np_host_address);
            for (int i = 0; i < m->np_host_address_count; ++i)
                if (!strcmp(m->np_host_addresses[i].address, m->np_host_address))
                    shown(m->np_host_addresses[i], current, sizeof current);
            if (ImGui::BeginCombo("##host_ip", current)) {
                for (int i = 0; i < m->np_host_address_count; ++i) {
                    char item[160];
                    shown(m->np_host_addresses[i], item, sizeof item);
                    ImGui::PushID(i);
                    // Compares by address, not by index, so the selection holds if the list comes
                    // back in another order. A pick is stored as the preferred address too and
                    // saved at once, without waiting for Create.
                    if (ImGui::Selectable(item, !strcmp(m->np_host_addresses[i].address, m->np_host_address))) {
                        set(m->np_host_address, m->np_host_addresses[i].address);
                        set(m->np_preferred_address, m->np_host_addresses[i].address);
                        np_save_network_settings(m);
                    }
                    ImGui::PopID();
                }
                ImGui::EndCombo();
            }
        }
        ImGui::TableSetColumnIndex(1);
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##host_port", m->np_host_port, sizeof m->np_host_port, ImGuiInputTextFlags_CallbackCharFilter,
                         digits_only);
        launcher_ui_record_item("##host_port");
        // Saves once when the field is left after an edit, so half-typed ports are not written on
        // each keystroke.
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }
    label("Password (optional)", t.text_secondary);
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->np_host_password, sizeof m->np_host_password,
                     ImGuiInputTextFlags_Password);
    if (lk_button("Cancel", ImVec2(120, 0)) || lk_dialog_cancel_key()) {
        m->np_host_modal_open = false;
        host_create_status[0] = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Kept apart from can_create, so that the tooltip explains a disc problem in particular and
    // not some other reason the button is disabled.
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    const bool can_create = np_host_create_enabled(m);
    ImGui::BeginDisabled(!can_create);
    const bool create = lk_button("Create Lobby", ImVec2(150, 0));
    ImGui::EndDisabled();
    if (!disc_ok && hovered_any())
        tooltip(m->np_status[0] ? m->np_status : "Mount the supported .cue dump for netplay.");
    // Creation runs before the error line below it is drawn, so a failure shows up in the same
    // frame as the click.
    if (create && can_create) create_lobby(m, np);
    if (host_create_status[0]) plain(host_create_status, t.warning);
    ImGui::EndPopup();
}

// Asks for the password of the lobby selected in the list. A failed attempt leaves the dialog open
// with the reason in np_status, which is drawn above the buttons from the next frame.
void draw_netplay_password_modal(LauncherModel* m, const LauncherTheme& t) {
    const auto* np = np_table(m);
    if (!np || !begin_modal_fixed("Join Lobby", m->np_password_modal_open, 0)) return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(launcher_i18n_text("Password"), m->np_join_password, sizeof m->np_join_password,
                     ImGuiInputTextFlags_Password);
    if (m->np_status[0]) plain(m->np_status, t.warning);
    if (lk_button("Cancel", ImVec2(120, 0)) || lk_dialog_cancel_key()) {
        m->np_password_modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (lk_button("Join", ImVec2(120, 0)) && np->lobby_get && np->join_lobby) {
        NetplayLobbyInfo l;
        memset(&l, 0, sizeof l);
        // Fetches the selected row again at the moment of joining instead of keeping a copy from
        // when the dialog opened. If the row is gone, nothing is joined and the dialog stays.
        if (np->lobby_get(np->user_data, m->np_selected_lobby, &l)) {
            // Forces a terminator, because the ID was filled in by a callback and is used as a C
            // string from here on.
            l.id[sizeof l.id - 1] = 0;
            char bind[64];
            // A guest needs a local UDP port of its own before joining, so this runs first and a
            // failure ends the attempt without contacting the lobby.
            if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
                set(m->np_status, "No free UDP port near 7778. Try again.");
            } else {
                const int rc = np->join_lobby(np->user_data, l.id, m->np_join_password, bind);
                // Codes -2 and -3 have specific causes worth telling the player. Other nonzero
                // results get the general message, and 0 is success.
                if (rc == -2) set(m->np_status, "Incorrect password.");
                else if (rc == -3) set(m->np_status, "No LAN/Direct IP lobby at that address.");
                else if (rc != 0) set(m->np_status, "Could not join lobby.");
                else {
                    note_joined(m, l.id);
                    // A lobby that reports 0 or 1 seats is taken as not giving a usable number, so
                    // the game's own count is used instead.
                    m->np_lobby_seats = l.max_players > 1 ? l.max_players : seats_of(m);
                    m->np_password_modal_open = false;
                    m->np_status[0] = 0;
                    ImGui::CloseCurrentPopup();
                }
            }
        }
    }
    ImGui::EndPopup();
}

// Joins by a typed address without needing a row in the lobby list. The address and port are
// turned into the same kind of "lan:" ID that listed LAN lobbies carry, so join_lobby handles
// both.
void draw_netplay_direct_modal(LauncherModel* m, const LauncherTheme& t) {
    const auto* np = np_table(m);
    if (!np || !begin_modal_fixed("Join Direct", m->np_direct_modal_open, 0)) return;
    wrapped(launcher_i18n_text(
                "Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts announce "
                "via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room "
                "open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host "
                "PC. Online (Vesk) lobbies: join from the server list instead."),
            t.text_secondary, 460);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(launcher_i18n_text("Host IP"), m->np_direct_address, sizeof m->np_direct_address);
    launcher_ui_record_item("Host IP");
    ImGui::SetNextItemWidth(160);
    ImGui::InputText(launcher_i18n_text("Port"), m->np_direct_port, sizeof m->np_direct_port,
                     ImGuiInputTextFlags_CallbackCharFilter, digits_only);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(launcher_i18n_text("Password (optional)"), m->np_join_password, sizeof m->np_join_password,
                     ImGuiInputTextFlags_Password);
    if (m->np_status[0]) plain(m->np_status, t.warning);
    if (lk_button("Cancel", ImVec2(120, 0)) || lk_dialog_cancel_key()) {
        m->np_direct_modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Tests that the host is not empty and the port is valid. Whether the host can be reached is
    // found out by the join itself, through result -3.
    const bool can = m->np_direct_address[0] && np_valid_port(m->np_direct_port);
    ImGui::BeginDisabled(!can);
    const bool join = lk_button("Join Direct", ImVec2(140, 0));
    ImGui::EndDisabled();
    if (join && can && np->join_lobby) {
        char id[96];
        snprintf(id, sizeof id, "lan:%s:%s", m->np_direct_address, m->np_direct_port);
        char bind[64];
        if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
            set(m->np_status, "No free UDP port near 7778. Try again.");
        } else {
            const int rc = np->join_lobby(np->user_data, id, m->np_join_password, bind);
            if (rc == -2) {
                set(m->np_status, "Incorrect password.");
            } else if (rc == -3) {
                set(m->np_status, "No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                                  "forwarded, and the firewall allows the game port.");
            } else if (rc != 0) {
                set(m->np_status, "Could not join (lobby full, already started, or game/version mismatch).");
            } else {
                // Success always means LAN here, since the ID was built with the "lan:" prefix.
                // Skipping its four characters leaves "host:port" as the stored address.
                m->np_lan_lobby = true;
                set(m->np_lan_address, id + 4);
                m->np_status[0] = 0;
                m->np_direct_modal_open = false;
                // There is no list row to read a seat count from on this path, so the current
                // game's count stands in for it.
                m->np_lobby_seats = seats_of(m);
                ImGui::CloseCurrentPopup();
            }
        }
    }
    ImGui::EndPopup();
}

// Shows one button per queue the server offers. Choosing one hands its ID to np_automatch_queue
// and closes the dialog; a missing queue_count callback is treated as no queues.
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& t) {
    const auto* np = np_table(m);
    if (!np || !begin_modal_fixed("Automatch", m->np_automatch_modal_open, 0)) return;
    void* u = np->user_data;
    wrapped(launcher_i18n_text("Pick a queue. The server owns these settings for the whole match -- both players "
                               "agreed to them by queueing here, so neither side can change them once a pair is "
                               "found."),
            t.text_secondary, 460);
    const int count = np->queue_count ? np->queue_count(u) : 0;
    bool closed = false;
    // Stops after the row where a queue was picked. That row is still finished, so its ID is
    // popped before the loop ends.
    for (int i = 0; i < count && !closed; ++i) {
        NetplayQueue q;
        memset(&q, 0, sizeof q);
        if (!np->queue_get || !np->queue_get(u, i, &q)) continue;
        // The callback fills these fixed arrays, so each is terminated by hand before it is
        // printed or passed on.
        q.id[sizeof q.id - 1] = q.label[sizeof q.label - 1] = 0;
        q.description[sizeof q.description - 1] = q.release[sizeof q.release - 1] = 0;
        ImGui::PushID(i);
        char button[80];
        // A queue without a label shows its ID, so the button still has text to display.
        snprintf(button, sizeof button, "%s", q.label[0] ? q.label : q.id);
        if (ImGui::Button(button, ImVec2(280, 34))) {
            np_automatch_queue(m, q.id);
            m->np_automatch_modal_open = false;
            ImGui::CloseCurrentPopup();
            closed = true;
        }
        launcher_ui_record_item(button);
        if (q.description[0]) plain(q.description, t.text_secondary);
        if (q.release[0]) {
            char rel[80];
            snprintf(rel, sizeof rel, "Release %s", q.release);
            plain(rel, t.text_secondary);
        }
        ImGui::PopID();
    }
    if (count <= 0) label("This server has no automatch queues.", t.warning);
    // Skipped once a queue has been picked, so the popup isn't closed a second time in the same
    // frame.
    if (!closed && (lk_button("Cancel", ImVec2(120, 0)) || lk_dialog_cancel_key())) {
        m->np_automatch_modal_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Follows the backend's automatch state instead of a user action: it opens in state 2 or 3 and
// closes in any other. Accept and Decline just send the answer, and the popup changes when the
// state does.
void draw_netplay_match_popup(LauncherModel* m, const LauncherTheme& t) {
    const auto* np = np_table(m);
    if (!np || !np->automatch_state) return;
    void* u = np->user_data;
    const char* title = "Match found";
    const int state = np->automatch_state(u);
    if (state != 2 && state != 3) {
        m->np_match_popup_open = false;
        // CloseCurrentPopup acts on the popup being drawn, so the popup has to be begun once more
        // in order to be closed.
        if (ImGui::IsPopupOpen(title) && ImGui::BeginPopupModal(title)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    // OpenPopup is called once, when an offer first appears, and not on each frame. The flag is
    // cleared when the state leaves 2 and 3, so the next match opens it again.
    if (!m->np_match_popup_open) {
        m->np_match_popup_open = true;
        ImGui::OpenPopup(title);
        const ImGuiViewport* vp = ImGui::GetMainViewport();
        // Places the window's middle on the viewport's middle by way of the 0.5 pivot, which works
        // although the auto-sized window's size isn't known yet.
        ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f),
                                ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    NetplayMatchOffer o;
    memset(&o, 0, sizeof o);
    // The state can report a match while no details are available. In that case the popup falls
    // back to general wording and leaves out the countdown, but still offers both buttons.
    const bool offer = np->match_offer_get && np->match_offer_get(u, &o);
    o.opponent[sizeof o.opponent - 1] = o.handle[sizeof o.handle - 1] = 0;
    o.country[sizeof o.country - 1] = o.queue[sizeof o.queue - 1] = 0;
    if (offer) {
        np_draw_country_flag(t, o.country);
        remote(o.opponent[0] ? o.opponent : "Opponent", t.text, 64);
        char line[128];
        if (o.handle[0]) {
            ImGui::SameLine();
            snprintf(line, sizeof line, "@%s", o.handle);
            remote(line, t.text_secondary, 80);
        }
        if (o.queue[0]) {
            snprintf(line, sizeof line, "Queue: %s", o.queue);
            plain(line, t.text);
        }
        // A negative latency stands for no estimate, so it is spelled out instead of being printed
        // as a number.
        if (o.latency_ms < 0) snprintf(line, sizeof line, "%s", "Estimated latency: unknown");
        else snprintf(line, sizeof line, "Estimated latency: ~%d ms", o.latency_ms);
        plain(line, t.text_secondary);
    } else {
        label("An opponent is ready.", t.text);
    }
    // In state 3 this player has already accepted, so the buttons are gone and only the wait for
    // the opponent is shown.
    if (state == 3) {
        char line[128];
        snprintf(line, sizeof line, "Waiting for %s to accept...", offer && o.opponent[0] ? o.opponent : "the other player");
        remote(line, t.highlight, 128);
        label("If they decline you go back to the front of the queue, not the back.", t.text_secondary);
    } else {
        if (offer) {
            char line[48];
            snprintf(line, sizeof line, "Auto-declines in %ds", o.seconds_left);
            plain(line, np_match_countdown_color(t, o.seconds_left));
            launcher_ui_record_item("##match_countdown");
        }
        if (lk_button("Accept", ImVec2(140, 34)) && np->answer_match) np->answer_match(u, 1);
        ImGui::SameLine();
        if (lk_button("Decline", ImVec2(140, 34)) && np->answer_match) np->answer_match(u, 0);
        label("Declining or letting this lapse puts you on a short queue cooldown.", t.text_secondary);
    }
    ImGui::EndPopup();
}

// Runs the dialogs in a fixed order, with the match popup last. Each one decides for itself
// whether to appear, so calling all of them every frame is how closed dialogs stay quiet and the
// host dialog gets to clear its old error.
void draw_netplay_modals(LauncherModel* m, const LauncherTheme& t) {
    if (!np_table(m)) return;
    draw_netplay_player_modal(m, t);
    draw_netplay_network_modal(m, t);
    draw_netplay_moderation_modal(m, t);
    draw_netplay_report_modal(m, t);
    draw_netplay_host_modal(m, t);
    draw_netplay_password_modal(m, t);
    draw_netplay_direct_modal(m, t);
    draw_netplay_automatch_modal(m, t);
    draw_netplay_match_popup(m, t);
}
