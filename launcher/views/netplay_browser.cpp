// The netplay lobby browser: the lobby list, the players online and the
// server chat.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/moderation.h"
#include "launcher/views/netplay.h"
#include "launcher/views/netplay_ui.h"

using namespace npui;

namespace {

// Kept per process, not per model: the settings file is read on the first drawn frame and again
// only after np_pages_reset.
bool network_settings_loaded = false;

// Fills the lobby table that draw_netplay has opened, so it must run between BeginTable and
// EndTable with five columns. Each row is one wide selectable with the texts and the Join button
// drawn over it.
void lobby_rows(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCNetplayCallbacks* np) {
    void* u = np->user_data;
    const int count = np->lobby_count ? np->lobby_count(u) : 0;
    const float row_h = 32;
    // Centres a text line in the row: a 16 pixel line gets 8 above it.
    const float pad = (row_h - ImGui::GetTextLineHeight()) / 2;
    auto cell = [&](int c) {
        ImGui::TableSetColumnIndex(c);
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + pad);
    };
    if (count < 1) {
        ImGui::TableNextRow(0, row_h);
        cell(0);
        label("No lobbies yet - host one.", t.text);
        return;
    }
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    for (int i = 0; i < count; ++i) {
        NetplayLobbyInfo l;
        memset(&l, 0, sizeof l);
        // A record that cannot be read is skipped, but i remains the table's own index.
        // np_selected_lobby therefore refers to the table, not to the visible row.
        if (!np->lobby_get || !np->lobby_get(u, i, &l)) continue;
        // The strings come from other machines and may fill their arrays; they are terminated
        // before anything reads them as text.
        l.id[sizeof l.id - 1] = l.name[sizeof l.name - 1] = l.country[sizeof l.country - 1] = 0;
        // The selectable and the button have the same labels in each row; the pushed index keeps
        // their ids apart.
        ImGui::PushID(i);
        ImGui::TableNextRow(0, row_h);
        ImGui::TableSetColumnIndex(0);
        // The selectable moves the cursor on, so the position is kept to draw the flag and name on
        // top of it afterwards.
        const ImVec2 start = ImGui::GetCursorPos();
        // Spans all columns, so a click anywhere in the row selects it. Allowing overlap is what
        // lets the Join button on top still receive its own clicks.
        if (ImGui::Selectable("##lobby_row", m->np_selected_lobby == i,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                  ImGuiSelectableFlags_AllowDoubleClick,
                              ImVec2(0, row_h))) {
            m->np_selected_lobby = i;
            m->np_status[0] = 0;
            // With double clicks allowed the selectable reports both clicks: the first selects,
            // the second joins. The index is stored before the call because np_join_selected
            // receives nothing but the model.
            if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
        }
        ImGui::SetItemAllowOverlap();
        char row_label[32];
        // The recorded name carries the index itself, since the visible label is the same for each
        // row.
        snprintf(row_label, sizeof row_label, "##lobby_row%d", i);
        launcher_ui_record_item(row_label);
        ImGui::SetCursorPos(ImVec2(start.x, start.y + pad));
        np_draw_country_flag(t, l.country);
        const char* mark = l.kind == 1 ? (l.locked ? "  [RAZ-Avaz] [locked]" : "  [RAZ-Avaz]") : l.locked ? "  [locked]" : "";
        char name[96];
        copy(name, (std::string(l.name[0] ? l.name : "Unnamed lobby") + mark).c_str());
        remote(name, t.text, 96);
        char text[32];
        cell(1);
        snprintf(text, sizeof text, "%d/%d", l.players, l.max_players);
        ImGui::TextUnformatted(text);
        cell(2);
        // Spectators that are enabled but have zero slots also show "No".
        if (l.spectators_enabled && l.spectator_slots > 0) {
            snprintf(text, sizeof text, "%d/%d", l.spectators, l.spectator_slots);
            ImGui::TextUnformatted(text);
        } else {
            label("No", t.text_secondary);
        }
        cell(3);
        // A negative latency is drawn as a dash, while zero is a real reading and shows "0 ms".
        if (l.latency_ms < 0) {
            plain("—", t.text_secondary);
        } else {
            snprintf(text, sizeof text, "%d ms", l.latency_ms);
            ImGui::TextUnformatted(text);
        }
        ImGui::TableSetColumnIndex(4);
        // Centres the 24 pixel button in the 32 pixel row.
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 4);
        const float cw = ImGui::GetContentRegionAvail().x;
        // Centres the 64 pixel button: with 80 available it moves 8 to the right. A narrower cell
        // leaves it at the left edge.
        if (cw > 64) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (cw - 64) / 2);
        ImGui::BeginDisabled(!disc_ok);
        char join[24];
        snprintf(join, sizeof join, "Join##%d", i);
        // Less vertical padding leaves room for the text in a button only 24 high.
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, 2));
        const bool pressed = ImGui::Button(launcher_i18n_text("Join"), ImVec2(64, 24));
        ImGui::PopStyleVar();
        launcher_ui_record_item(join);
        ImGui::EndDisabled();
        if (pressed) {
            m->np_selected_lobby = i;
            m->np_status[0] = 0;
            np_join_selected(m);
        }
        ImGui::PopID();
    }
}

// Calls online_count and online_get without testing them; draw_netplay opens this panel only when
// both exist. The height follows ImGui's child sizes: zero takes the remaining space, a negative
// value leaves that much free below.
void online_panel(LauncherModel* m, const LauncherTheme& t, const VuvaziLauncherCNetplayCallbacks* np, float h) {
    void* u = np->user_data;
    ImGui::BeginChild("netplay_online", ImVec2(300, h), false);
    label("PLAYERS ONLINE", t.highlight);
    // This is the table's raw count. Blocked players are included in it but get no row below, so
    // the list can be shorter than the number.
    const int count = np->online_count(u);
    ImGui::SameLine();
    char n[16];
    snprintf(n, sizeof n, "%d", count);
    plain(n, t.text_secondary);
    if (ImGui::IsItemHovered()) tooltip("Players on the lobby server for this game.");
    if (count < 1) {
        label("Nobody else is online for this game.", t.text_secondary);
    } else if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_ScrollY)) {
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
        ImGui::TableSetupColumn(launcher_i18n_text("Player"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(launcher_i18n_text("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
        for (int i = 0; i < count; ++i) {
            NetplayOnlinePlayer p;
            memset(&p, 0, sizeof p);
            if (!np->online_get(u, i, &p)) continue;
            // Terminated first, because the moderation lookups below read the account id as a
            // string.
            p.name[sizeof p.name - 1] = p.account_id[sizeof p.account_id - 1] = 0;
            p.country[sizeof p.country - 1] = p.lobby_name[sizeof p.lobby_name - 1] = 0;
            // The player's own row is exempt. Blocked players vanish from the list, whereas
            // ignored ones stay and are marked further down.
            if (!p.is_self && vuvazi_moderation_is_blocked(p.account_id)) continue;
            ImGui::PushID(i);
            ImGui::TableNextRow(0, 26);
            ImGui::TableSetColumnIndex(0);
            np_draw_country_flag(t, p.country);
            const char* name = p.name[0] ? p.name : "Player";
            if (p.is_self) {
                remote(name, t.highlight, 96);
                ImGui::SameLine(0, 4);
                label("(you)", t.text_secondary);
            } else {
                remote(name, t.text, 96);
                // The menu gets the name as received, not the "Player" fallback, and a null
                // message id because no chat message belongs to this row.
                np_player_menu(m, t, p.account_id, p.name, nullptr);
                if (vuvazi_moderation_is_ignored(p.account_id)) {
                    ImGui::SameLine(0, 4);
                    label("(ignored)", t.text_secondary);
                }
            }
            ImGui::TableSetColumnIndex(1);
            // in_lobby decides first: a record that says hosting without being in a lobby still
            // shows "Browsing".
            if (p.in_lobby) {
                if (p.hosting) label("Hosting", t.success);
                else label("In lobby", t.text);
                if (ImGui::IsItemHovered() && p.lobby_name[0]) {
                    char shown[256];
                    emoji_display(p.lobby_name, shown, sizeof shown);
                    tooltip(shown);
                }
            } else {
                label("Browsing", t.text_secondary);
            }
            ImGui::PopID();
        }
        ImGui::PopStyleVar();
        ImGui::EndTable();
    }
    // EndChild is needed whatever BeginChild returned, unlike EndTable, which is called only after
    // a successful BeginTable.
    ImGui::EndChild();
}

}  // namespace

// Puts the pages back to their state before the first frame, so the next draw_netplay reads the
// settings file and sends the server address again.
void np_pages_reset(void) {
    network_settings_loaded = false;
    np_entry_timers_reset();
    np_set_swap_decline_until(0);
    np_lobby_settings_unsync();
    np_push_blocks_reset();
}

// Runs the page's upkeep before drawing, and the order matters: settings and server address first,
// then the list request, then the poll, and only after it the errors, the match start and the
// connection state. The lists drawn below thus show what this frame's poll brought in.
void draw_netplay(LauncherModel* m, const LauncherTheme& t) {
    const auto* np = np_table(m);
    if (!np) return;
    void* u = np->user_data;
    if (!network_settings_loaded) {
        // Set before loading, so a missing or unreadable file is not tried again on each frame.
        network_settings_loaded = true;
        np_load_network_settings(m);
        // Has to come before np_connect_and_list below, so that the first connection already uses
        // the saved address.
        if (m->np_lobby_url[0] && np->set_server_url) np->set_server_url(u, m->np_lobby_url);
        np_refresh_host_ip(m);
    }
    // np_name_prompted keeps this to one prompt: a player who closes the dialog without a name is
    // not asked again on the next frame.
    if (!np_effective_name(m)[0] && !m->np_name_modal_open && !m->np_name_prompted) {
        m->np_name_prompted = true;
        m->np_name_edit[0] = 0;
        m->np_name_error[0] = 0;
        m->np_name_modal_open = true;
    }
    if (!m->np_list_requested) {
        np_connect_and_list(m);
        // The old index would point into a list that is being requested anew.
        m->np_selected_lobby = -1;
    }
    if (np->poll) np->poll(u);
    np_ingest_last_error(m, np);
    if (np->launch_ready && np->launch_ready(u)) np_try_launch(m);
    const bool connected = np->is_connected && np->is_connected(u) != 0;
    // Compares only the first ten characters, so any status beginning with "Connecting" counts.
    // Other messages are left alone by the branches below.
    const bool connecting_status = !strncmp(m->np_status, "Connecting", 10);
    if (connected) {
        if (np->is_connecting) np->is_connecting(u);
        if (connecting_status) m->np_status[0] = 0;
    } else {
        const bool connecting = np->is_connecting && np->is_connecting(u) != 0;
        // The attempt has ended without a connection. The new text no longer begins with
        // "Connecting", so it is not written again on later frames.
        if (!connecting && m->np_list_requested && connecting_status)
            snprintf(m->np_status, sizeof m->np_status, "%s", "Could not reach lobby server.");
    }

    const bool lan = m->np_mode == 1;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float W = avail.x, H = avail.y;
    // At the 880 limit the lobby list keeps 560, after 300 for the panel and 20 for the gap.
    const bool side = !lan && np->online_count && np->online_get && W >= 880;
    // Requires all three chat callbacks and a live connection, so the chat disappears when the
    // connection drops.
    const bool chat = !lan && np->server_chat_send && np->server_chat_count && np->server_chat_get && connected;
    const float list_w = side ? W - 300 - 20 : W;
    const ImGuiStyle& st = ImGui::GetStyle();
    const float g = std::max(10.0f, 2 * st.ItemSpacing.y);
    // With chat, H 600 and g 10 this gives 358. Zero means no fixed height: the child calls below
    // then use a negative height that keeps the chat's 230 and the gap free, or all remaining
    // height when there is no chat.
    const float list_h = chat && H > 430 ? H - 230 - g - 2 : chat ? 0 : 0;

    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h > 0 ? list_h : (chat ? -230 - g : 0)), false);
    label("LOBBIES", t.highlight);
    if (m->np_status[0]) plain(m->np_status, t.warning);
    np_push_blocks(m);
    // Mode 1 browses with scope 1, any other mode with scope 2. Sent before lobby_rows asks for
    // the count.
    if (np->set_browse_scope) np->set_browse_scope(u, lan ? 1 : 2);
    // Pushed before BeginTable, which takes over the cell padding when the table opens.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
    // The column order set up here must match the indexes 0 to 4 used in lobby_rows.
    if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_ScrollY | ImGuiTableFlags_BordersInnerH)) {
        ImGui::TableSetupColumn(launcher_i18n_text("Lobby"), ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn(launcher_i18n_text("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(launcher_i18n_text("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
        ImGui::TableSetupColumn(launcher_i18n_text("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
        ImGui::TableSetupColumn(launcher_i18n_text("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
        ImGui::TableHeadersRow();
        lobby_rows(m, t, np);
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
    ImGui::EndChild();
    launcher_ui_record_item("netplay_lobbies");
    if (side) {
        ImGui::SameLine(0, 20);
        online_panel(m, t, np, list_h > 0 ? list_h : (chat ? -230 - g : 0));
        launcher_ui_record_item("netplay_online");
    }
    if (chat) {
        // ImGui adds the item spacing both before and after the dummy, so the total gap is g: with
        // a spacing of 4, g is 10 and the dummy 2, giving 4 + 2 + 4.
        ImGui::Dummy(ImVec2(0, g - 2 * st.ItemSpacing.y));
        ImGui::BeginChild("netplay_server_chat", ImVec2(W, 230), false);
        const ChatPanelIo io{u, np->server_chat_send, np->server_chat_count, np->server_chat_get};
        // The typed text, the serial and the focus flag live in the model, since the panel's io
        // record is rebuilt each frame.
        draw_chat_panel(m, t, io, "server_chat", "SERVER CHAT",
                        "Everyone online for this game sees this — no history, only what is said while you are here.",
                        "Message everyone playing this game…", "Server chat is not available right now.",
                        m->np_server_chat_input, &m->np_server_chat_serial, &m->np_server_chat_focus);
        ImGui::EndChild();
    }
    ImGui::PopStyleColor();
}
