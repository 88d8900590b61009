// The netplay operations the pages and the footer share.
#include "launcher/views/netplay.h"

#include <imgui.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_files.h"
#include "launcher/launcher_udp.h"
#include "launcher/lumenkit_file.h"
#include "launcher/moderation.h"
#include "launcher/views/mods.h"

// The path is relative, so it resolves against the working directory. np_save_network_settings
// creates the two folders one at a time before writing; a changed folder here needs matching mkdir
// calls there.
const char kNetplaySettingsPath[] = "saves/netplay/network settings";

namespace {

// Copies with cutting (what the host hands over may be longer).
template <size_t N>
void copy_text(char (&dst)[N], const char* src) {
    // One byte is held back for the terminator, so a 64-byte field takes at most 63 bytes. strnlen
    // stops at that limit, so a longer source needs no terminator, and a null source gives an
    // empty string.
    const size_t n = src ? strnlen(src, N - 1) : 0;
    if (n) memcpy(dst, src, n);
    dst[n] = 0;
}

void status(LauncherModel* m, const char* text) { copy_text(m->np_status, text); }

// Keeps a seat count within 2 to 8: 0 becomes 2, 5 stays, 12 becomes 8.
int clamp_seats(int n) { return n < 2 ? 2 : n > 8 ? 8 : n; }

// Pushed blocked list and whether the server was connected at the last push.
bool s_was_connected = false;
// Held as an own copy because np_push_blocks compares by content, not by pointer.
std::string s_last;

struct ErrorRow {
    const char* code;
    const char* message;
};

// np_error_message takes the first exact match. The two name codes and "cooldown" have no row
// because np_ingest_last_error handles them before the lookup. A code without a row is shown raw
// after "Lobby error: ".
const ErrorRow kErrors[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing — have guests rejoin, then retry Play."},
    {"relay_unavailable",
     "Lobby UDP SFU is unavailable. Fix INPUT_RELAY_* on the lobby server (online matches require it)."},
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy quorvel main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

// Both characters count because np_load_network_settings ends a line at either one.
bool has_line_break(const char* s) { return strchr(s, '\n') || strchr(s, '\r'); }

}  // namespace

// Gives null for a null model, for netplay switched off and for a host without a table, so callers
// need one check. Single entries of the table may still be null and are tested before they are
// called.
const VuvaziLauncherCNetplayCallbacks* np_table(const LauncherModel* m) {
    return m && m->netplay_enabled ? m->host.netplay : nullptr;
}

// False also covers an empty name and a host without this check, so it does not prove that the
// name was examined.
bool np_name_refused(const LauncherModel* m, const char* name) {
    const auto* np = np_table(m);
    if (!np || !np->name_refused || !name || !name[0]) return false;
    return np->name_refused(np->user_data, name) != 0;
}

// The account name is used in auth state 2 if it is not empty, otherwise the name from the
// settings. The result is borrowed: it points into a static buffer that the next call may rewrite,
// or into the model, so a caller that keeps it must copy it.
const char* np_effective_name(const LauncherModel* m) {
    if (!m) return "";
    const auto* np = np_table(m);
    if (np && np->auth_state && np->account_name && np->auth_state(np->user_data) == 2) {
        // The host's text is copied: the next call may overwrite it.
        static char account[64];
        copy_text(account, np->account_name(np->user_data));
        if (account[0]) return account;
    }
    return m->settings.netplay_name;
}

// Rebuilds the address list from nothing on each call: first the host's list, then its single
// local address if the list came out empty, then the text "Unavailable". With a list in hand it
// settles which entry is shown and preferred.
void np_refresh_host_ip(LauncherModel* m) {
    const auto* np = np_table(m);
    if (!np) return;
    m->np_host_address_count = 0;
    if (np->host_address_get) {
        // The index limits the queries to eight. Blank and repeated entries use up an index
        // without taking a slot, and the first refusal from the host ends the list.
        for (int i = 0; i < 8 && m->np_host_address_count < 8; ++i) {
            NetplayHostAddress a;
            memset(&a, 0, sizeof a);
            if (!np->host_address_get(np->user_data, i, &a)) break;
            // The host filled these fixed buffers, so the last byte is forced to zero before
            // strcmp reads them.
            a.address[sizeof a.address - 1] = 0;
            a.label[sizeof a.label - 1] = 0;
            if (!a.address[0]) continue;
            bool dup = false;
            for (int k = 0; k < m->np_host_address_count; ++k)
                if (strcmp(m->np_host_addresses[k].address, a.address) == 0) dup = true;
            if (!dup) m->np_host_addresses[m->np_host_address_count++] = a;
        }
    }
    if (m->np_host_address_count == 0 && np->local_address) {
        char buf[64] = {0};
        // The comma expression terminates buf after a successful call and before its first byte is
        // tested, so an empty answer adds no entry.
        if (np->local_address(np->user_data, buf, (int32_t)sizeof buf) && (buf[sizeof buf - 1] = 0, buf[0])) {
            NetplayHostAddress& a = m->np_host_addresses[m->np_host_address_count++];
            memset(&a, 0, sizeof a);
            copy_text(a.address, buf);
            copy_text(a.label, "Local network");
        }
    }
    if (m->np_host_address_count == 0) {
        // np_preferred_address is left as it was, so a later refresh can still find the preferred
        // entry once addresses are back.
        copy_text(m->np_host_address, "Unavailable");
        return;
    }
    // The preference wins over the address last shown. If neither is listed, the first entry is
    // taken and replaces the preference: with B preferred and A and C listed, A becomes both shown
    // and preferred.
    const char* want = m->np_preferred_address[0] ? m->np_preferred_address : m->np_host_address;
    const NetplayHostAddress* pick = &m->np_host_addresses[0];
    for (int k = 0; k < m->np_host_address_count; ++k)
        if (strcmp(m->np_host_addresses[k].address, want) == 0) pick = &m->np_host_addresses[k];
    char chosen[64];
    copy_text(chosen, pick->address);
    copy_text(m->np_host_address, chosen);
    copy_text(m->np_preferred_address, chosen);
}

// The footer's name for the address refresh.
void np_refresh_host_address(LauncherModel* m) { np_refresh_host_ip(m); }

// A repeated call while connected or connecting starts no second connection but does ask for the
// list again. The player name is handed over before connect.
void np_connect_and_list(LauncherModel* m) {
    const auto* np = np_table(m);
    if (!np) return;
    void* u = np->user_data;
    if (np->set_player_name && m->settings.netplay_name[0]) np->set_player_name(u, m->settings.netplay_name);
    const bool connected = np->is_connected && np->is_connected(u) != 0;
    const bool connecting = np->is_connecting && np->is_connecting(u) != 0;
    if (!connected && !connecting && np->connect) np->connect(u);
    if (np->request_lobby_list) np->request_lobby_list(u);
    m->np_list_requested = true;
    // The flag was read before connect was called, so the message also appears on the call that
    // starts the connection.
    if (!connected) status(m, "Connecting to lobby server…");
}

// Has three outcomes: null for a null code or for the two codes the name dialogs handle, an empty
// string for a code without a row, and otherwise the row's text. Callers must test for both null
// and empty.
const char* np_error_message(const char* code) {
    if (!code) return nullptr;
    if (!strcmp(code, "name_rejected") || !strcmp(code, "lobby_name_rejected")) return nullptr;
    for (const ErrorRow& r : kErrors)
        if (!strcmp(code, r.code)) return r.message;
    return "";
}

// Turns the host's last error into a dialog or a status text and then clears it. The code is
// copied first because further host calls follow before it is last used.
void np_ingest_last_error(LauncherModel* m, const VuvaziLauncherCNetplayCallbacks* np) {
    if (!m || !np || !np->last_error) return;
    char code[64];
    copy_text(code, np->last_error(np->user_data));
    if (!code[0]) return;
    if (!strcmp(code, "name_rejected")) {
        copy_text(m->np_name_error, "That name can't be used. Please pick another one.");
        // Erasing the refused name keeps np_connect_and_list from sending it again, since that
        // sends a name only if one is set.
        m->settings.netplay_name[0] = 0;
        m->np_name_modal_open = true;
        m->np_name_prompted = true;
    } else if (!strcmp(code, "lobby_name_rejected")) {
        copy_text(m->np_lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        m->np_host_modal_open = true;
    } else if (!strcmp(code, "cooldown")) {
        char text[128];
        copy_text(text, np->automatch_message ? np->automatch_message(np->user_data) : nullptr);
        // The host's own wording is preferred; without one the status reads "Matchmaking: Cooldown
        // For Declining".
        snprintf(m->np_status, sizeof m->np_status, "Matchmaking: %s", text[0] ? text : "Cooldown For Declining");
    } else {
        const char* msg = np_error_message(code);
        if (msg && msg[0]) status(m, msg);
        else snprintf(m->np_status, sizeof m->np_status, "Lobby error: %s", code);
    }
    // Clearing comes last, after the code and any message were read. Without it, a host that keeps
    // its last error would have it taken in again on the next call.
    if (np->clear_error) np->clear_error(np->user_data);
}

// The result is reset before the table is checked, so with netplay off the caller gets defaults
// and no leftovers. The out pointer must not be null.
void np_automatch_state(const LauncherModel* m, NpAutomatchState* out) {
    *out = NpAutomatchState{};
    const auto* np = np_table(m);
    if (!np) return;
    void* u = np->user_data;
    out->supported = np->join_queue && np->automatch_state;
    out->server_offers = np->automatch_available && np->automatch_available(u) != 0;
    const int s = np->automatch_state ? np->automatch_state(u) : 0;
    // States outside 1 to 3 become 0, so callers have four values to handle.
    out->queue_state = s >= 1 && s <= 3 ? s : 0;
    out->waiting = np->queue_waiting ? np->queue_waiting(u) : 0;
    out->seconds_queued = np->queue_seconds ? np->queue_seconds(u) : 0;
    out->queue_count = np->queue_count ? np->queue_count(u) : 0;
}

// A nonzero result from join_queue is a refusal, explained by the host's message or a general one.
// Success empties the status, so an earlier refusal does not stay on screen.
void np_automatch_queue(LauncherModel* m, const char* queue_id) {
    const auto* np = np_table(m);
    if (!np || !np->join_queue) return;
    if (np->join_queue(np->user_data, queue_id ? queue_id : "") != 0) {
        char text[160];
        copy_text(text, np->automatch_message ? np->automatch_message(np->user_data) : nullptr);
        status(m, text[0] ? text : "Could not join the automatch queue.");
        return;
    }
    m->np_status[0] = 0;
}

void np_automatch_leave(LauncherModel* m) {
    const auto* np = np_table(m);
    if (np && np->leave_queue) np->leave_queue(np->user_data);
}

// The read-only flag blocks edits but still lets the text be selected and copied. One darkened
// colour serves the idle, hovered and active frame, so the field does not react like an editable
// one.
void np_copyable_readonly_input(const char* label, char* text, int size, const LauncherTheme& t) {
    const ImVec4 frame(t.control.r * 0.65f, t.control.g * 0.65f, t.control.b * 0.65f, t.control.a);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(t.text_secondary.r, t.text_secondary.g, t.text_secondary.b,
                                                t.text_secondary.a));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    ImGui::InputText(label, text, (size_t)size, ImGuiInputTextFlags_ReadOnly);
    // Matches the four pushes above; adding or dropping a colour must change this number too.
    ImGui::PopStyleColor(4);
}

// Takes over a pending match launch. The order is to read the block, prepare the mods, store the
// block in the settings, tell the host it was taken, and set the exit code. Without an active
// block nothing changes.
void np_try_launch(LauncherModel* m) {
    const auto* np = np_table(m);
    if (!np || !np->launch_get) return;
    NetplayLaunchBlock block;
    memset(&block, 0, sizeof block);
    if (!np->launch_get(np->user_data, &block) || block.active == 0) return;
    const VuvaziLauncherCModCallbacks* mods = m->host.mods;
    // A host without mod callbacks skips this step. On failure the function returns before
    // launch_taken and the exit code, so the host is not told that the launch was taken.
    if (mods && mods->prepare_lobby && !mods->prepare_lobby(mods->user_data, launcher_model_rom_path(m))) {
        mod_note_error(m);
        copy_text(m->np_status, (std::string("Cannot start: ") + m->mods_status).c_str());
        return;
    }
    memcpy(&m->settings.netplay_launch, &block, sizeof block);
    if (np->launch_taken) np->launch_taken(np->user_data);
    m->exit_code = LAUNCHER_EXIT_PLAY;
}

// The list is sized from the length the moderation list reports, so every
// blocked id reaches the matchmaker however long the list is.
void np_push_blocks(LauncherModel* m) {
    const auto* np = np_table(m);
    if (!np || !np->set_blocked_accounts) return;
    const bool connected = np->is_connected && np->is_connected(np->user_data) != 0;
    if (!connected) {
        // Going offline forgets the last push, so the first call after reconnecting sends the list
        // even if it is unchanged.
        s_was_connected = false;
        return;
    }
    // The call without a buffer asks for the length alone, without the terminator: a reported 40
    // leads to a buffer of 41 bytes.
    const int need = vuvazi_moderation_blocked_list(nullptr, 0);
    std::vector<char> list((size_t)need + 1, 0);
    vuvazi_moderation_blocked_list(list.data(), need + 1);
    // An unchanged list on the same connection is not sent twice, so repeated calls cost the
    // server nothing.
    if (s_was_connected && s_last == list.data()) return;
    s_last = list.data();
    s_was_connected = true;
    np->set_blocked_accounts(np->user_data, s_last.c_str());
}

// Makes the next call on a live connection push the list, even if it is unchanged or empty.
void np_push_blocks_reset(void) {
    s_was_connected = false;
    s_last.clear();
}

// Builds the lobby in dependent steps: the seat count, the spectator range, the members placed
// into both, then the totals. Placing spectators needs their range, and the totals need the seat
// count.
void np_lobby_snapshot(LauncherModel* m, const VuvaziLauncherCNetplayCallbacks* np, LobbySnapshot* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    if (!m || !np) {
        // Without a model or a table the result is an empty lobby of two seats.
        out->seat_count = 2;
        return;
    }
    void* u = np->user_data;
    out->is_host = np->is_host && np->is_host(u) != 0;
    const int members = np->member_count ? np->member_count(u) : 0;
    const int max = np->lobby_max_players ? np->lobby_max_players(u) : 0;
    // A reported maximum of 0 or 1 counts as unknown; then the remembered number is used, and
    // failing that the host's player count. A maximum of 12 is remembered as 12 but gives 8 seats
    // here.
    if (max > 1) {
        m->np_lobby_seats = max;
        out->seat_count = max > 8 ? 8 : max;
    } else if (m->np_lobby_seats > 0) {
        out->seat_count = clamp_seats(m->np_lobby_seats);
    } else {
        out->seat_count = clamp_seats(m->host.player_count);
    }
    if (np->spectators_enabled && np->spectators_enabled(u) != 0) {
        const int rows = np->spectator_slots ? np->spectator_slots(u) : 0;
        out->spectator_count = rows < 0 ? 0 : rows > 4 ? 4 : rows;
        out->spectator_base = np->spectator_slot_base ? np->spectator_slot_base(u) : 0;
        // A base below 1 would overlap player slot 0, so no spectator rows are offered then.
        if (out->spectator_base < 1) out->spectator_count = 0;
    }
    for (int i = 0; np->member_get && i < members; ++i) {
        NetplayMember mb;
        memset(&mb, 0, sizeof mb);
        // A member that cannot be read is skipped; the ones after it are still read.
        if (!np->member_get(u, i, &mb)) continue;
        mb.name[sizeof mb.name - 1] = 0;
        mb.account_id[sizeof mb.account_id - 1] = 0;
        mb.country[sizeof mb.country - 1] = 0;
        if (mb.is_spectator) {
            // Spectator slots are numbered from the base: with base 4, slot 5 lands in row 1.
            // Slots outside the offered rows are dropped.
            const long row = (long)mb.slot - out->spectator_base;
            if (row < 0 || row >= out->spectator_count) continue;
            out->spectators[row] = mb;
            out->spectator_taken[row] = mb.name[0] != 0;
        } else {
            // The bound is the eight possible slots, not the seat count. A member in slot 5 of a
            // four-seat lobby is stored but left out of the totals below.
            if (mb.slot < 0 || mb.slot > 7) continue;
            out->seats[mb.slot] = mb;
            out->seat_taken[mb.slot] = mb.name[0] != 0;
        }
    }
    for (int s = 0; s < out->seat_count; ++s) {
        if (!out->seat_taken[s]) continue;
        ++out->seated;
        const NetplayMember& mb = out->seats[s];
        // The host counts as seated but not as unready. A host, a ready guest and an unready guest
        // B give 3 seated, 1 not ready and the names "B".
        if (mb.ready || mb.is_host) continue;
        ++out->not_ready;
        std::string names = out->not_ready_names;
        if (!names.empty()) names += ", ";
        names += mb.name;
        // The list is joined in a string and copied back with cutting, so many long names shorten
        // the text and do not overrun the field.
        copy_text(out->not_ready_names, names.c_str());
    }
    // With three seats or fewer link_lobby stays false. From four on, lobby kind 1 settles it, and
    // otherwise the host's link availability decides.
    if (out->seat_count > 3)
        out->link_lobby = np->lobby_kind && np->lobby_kind(u) == 1
                              ? true
                              : (np->link_lobby_available && np->link_lobby_available(u) != 0);
}

// Reduces the full snapshot to three values. A null table is passed on as it is and gives no host,
// none seated and none unready.
NpLobbySnapshot np_lobby_brief(LauncherModel* m) {
    LobbySnapshot s;
    np_lobby_snapshot(m, np_table(m), &s);
    return NpLobbySnapshot{s.is_host, s.seated, s.not_ready};
}

// Turns the host's convention round: start_match reports success as 0, this function as 1. A
// missing callback counts as failure.
int np_lobby_start(LauncherModel* m) {
    const auto* np = np_table(m);
    if (!np || !np->start_match) return 0;
    if (np->set_mods_ready) {
        // The ready flag goes out before start_match. A host that cannot count missing mods is
        // treated as missing none.
        const int missing = np->missing_mod_count ? np->missing_mod_count(np->user_data) : 0;
        np->set_mods_ready(np->user_data, missing <= 0 ? 1 : 0);
    }
    return np->start_match(np->user_data, &m->settings) == 0 ? 1 : 0;
}

// Accepts digits alone with a value from 1 to 65535. Leading zeros pass, so "0080" counts as 80,
// while "0" fails at the end.
bool np_valid_port(const char* text) {
    if (!text || !text[0]) return false;
    long v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        // Testing after each digit keeps v small: it can reach at most 655359 before the function
        // returns, so a long run of digits cannot overflow it.
        if (v > 65535) return false;
    }
    return v >= 1;
}

// Writes one key=value line per setting. The three keys must match those np_load_network_settings
// compares with, as it ignores unknown ones.
bool np_save_network_settings(LauncherModel* m) {
    if (!np_table(m)) return false;
    const char* ip = m->np_preferred_address[0] ? m->np_preferred_address : m->np_host_address;
    // A line break would add a line of its own to the file.
    if (has_line_break(m->np_lobby_url) || has_line_break(ip) || has_line_break(m->np_host_port)) return false;
    // The results are not checked because mkdir also fails when the folder exists. If a folder is
    // really missing, the write below reports it.
    mkdir("saves", 0777);
    mkdir("saves/netplay", 0777);
    std::string text = std::string("lobby_url=") + m->np_lobby_url + "\npreferred_ip=" + ip +
                       "\npreferred_port=" + m->np_host_port + "\n";
    return lumenkit_write_file_replacing(kNetplaySettingsPath, text.data(), text.size());
}

// If the file cannot be read, the model keeps its values. Unlike saving, loading does not ask
// whether netplay is enabled.
void np_load_network_settings(LauncherModel* m) {
    if (!m) return;
    std::string text;
    if (!host_read_file(kNetplaySettingsPath, kHostTextFileMax, text)) return;
    size_t at = 0;
    while (at < text.size()) {
        // A line ended by both characters leaves an empty one between them, which is dropped for
        // having no equals sign.
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() > 319) line.resize(319);
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // The split is at the first equals sign, so an address that contains another one stays
        // whole.
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        // An empty value keeps what the model already holds.
        if (value.empty()) continue;
        if (key == "lobby_url") {
            copy_text(m->np_lobby_url, value.c_str());
        } else if (key == "preferred_ip") {
            // Both fields are set, so np_refresh_host_ip looks for the saved address before it
            // falls back to the first entry.
            copy_text(m->np_host_address, value.c_str());
            copy_text(m->np_preferred_address, value.c_str());
        } else if (key == "preferred_port") {
            copy_text(m->np_host_port, value.c_str());
        }
    }
}

// Answers for the first card slot: -1 when the system is not psx, 0 for no card or one inspected
// and found unformatted, otherwise 1.
int np_local_memcard_has_card(const LauncherModel* m) {
    if (!m || !m->host.system_id || strcmp(m->host.system_id, "psx") != 0) return -1;
    if (!m->settings.memcard_inserted[0]) return 0;
    // A card without a path, or not inspected yet, is taken as present, since nothing is known
    // against it.
    if (!m->settings.memcard_path[0][0] || !m->memcard_inspected[0]) return 1;
    return m->memcard_formatted[0] ? 1 : 0;
}

// Joins the lobby picked in the list. The lobby fields of the model change only after join_lobby
// succeeded, so a failed attempt leaves them as they were.
void np_join_selected(LauncherModel* m) {
    const auto* np = np_table(m);
    if (!np) return;
    if (m->np_selected_lobby < 0) {
        status(m, "Select a lobby from the server list.");
        return;
    }
    NetplayLobbyInfo info;
    memset(&info, 0, sizeof info);
    if (!np->lobby_get || !np->lobby_get(np->user_data, m->np_selected_lobby, &info)) {
        status(m, "Selected lobby is no longer available.");
        return;
    }
    info.id[sizeof info.id - 1] = 0;
    // A locked lobby is not joined here. The old password is wiped and the password dialog is
    // opened in its place.
    if (info.locked) {
        m->np_join_password[0] = 0;
        m->np_password_modal_open = true;
        return;
    }
    if (!np->join_lobby) return;
    char bind[64];
    if (launcher_udp_prepare_guest_bind(bind, (int)sizeof bind) != 0) {
        status(m, "No free UDP port near 7778. Try again.");
        return;
    }
    const int r = np->join_lobby(np->user_data, info.id, "", bind);
    // This code gets its own advice and must be tested before the general nonzero check, which
    // would swallow it.
    if (r == -3) {
        status(m, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list.");
        return;
    }
    if (r != 0) {
        status(m, "Could not join lobby.");
        return;
    }
    // The prefix is four characters long, and what follows it in the id is kept as the LAN
    // address.
    if (!strncmp(info.id, "lan:", 4)) {
        m->np_lan_lobby = true;
        copy_text(m->np_lan_address, info.id + 4);
    } else {
        m->np_lan_lobby = false;
        m->np_lan_address[0] = 0;
    }
    // np_lobby_snapshot falls back to this number while the host reports no maximum of its own.
    m->np_lobby_seats = info.max_players > 1 ? info.max_players : clamp_seats(m->host.player_count);
}

// The current name is copied into the edit field, so typing does not change the name in use. An
// error from an earlier attempt is cleared.
void np_open_player_modal(LauncherModel* m) {
    if (!m) return;
    copy_text(m->np_name_edit, np_effective_name(m));
    m->np_name_error[0] = 0;
    m->np_name_modal_open = true;
}

// The seat count and the LAN address are not reset here; a successful np_join_selected sets both
// anew.
void np_clear_lobby_state(LauncherModel* m) {
    if (!m) return;
    m->np_lan_lobby = false;
    m->np_lobby_settings_open = false;
    m->np_lobby_mods_open = false;
    m->np_list_requested = false;
}
