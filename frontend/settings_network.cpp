// The settings window's "Network" section: the link cable over TCP, peers
// found on the local network, joining by address, and the rendezvous server
// that pairs players by room name (whose requests fail in this build, so
// the section says so after each of them).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/platform_internal.h"
#include "frontend/settings_sections.h"
#include "frontend/settings_window.h"
#include "runtime/lan.h"
#include "runtime/link.h"


namespace {

const ImVec4 kGreen(0.45f, 0.85f, 0.45f, 1.0f);
// These texts quote the labels of buttons drawn further down, so a renamed button has to be
// renamed here too.
constexpr char kHostPeerLeft[] = "The peer left. Press \"Host (start listening)\" to host again.";
constexpr char kClientPeerLeft[] = "The peer left. Join again to link up.";
constexpr char kListenerFailed[] = "Hosting stopped (the listener failed). Press \"Host (start listening)\" to try again.";
// Leaves out l, 0 and 1, which are easily misread when a code is passed on. It holds 33
// characters, a number that generate_random_room_code repeats.
constexpr char kRoomAlphabet[] = "abcdefghijkmnopqrstuvwxyz23456789";

// Fixed widths are multiplied by this so they grow with the font: a 170 wide column becomes 340 at
// scale 2.
float ui_scale(void) { return ImGui::GetIO().FontGlobalScale; }

// The rendezvous fields live in fixed buffers for the text widgets; the
// preferences keep them as text.
void store_relay_fields(const GBNetworkSections& fe) {
    // Updates the preferences in memory only. The text reaches the disk with the next
    // save_runtime_preferences, which hosting and joining both call.
    fe.prefs.relay_url = fe.network.relay_url;
    fe.prefs.relay_code = fe.network.relay_code;
}

std::string with_port(const char* address, unsigned port) {
    char text[96];
    std::snprintf(text, sizeof text, "%s:%u", address, port);
    return text;
}

// The line follows the link itself: "Listening" only while a listener
// accepts, with the port it is bound to.
void draw_link_line(const GBNetworkSections& fe) {
    // A ready or listening link speaks for itself. In the other states the last status text is
    // shown, such as a connection being tried or the reason one failed.
    const int state = gb_serial_link_state();
    if (state == GB_LINK_STATE_READY) {
        ImGui::TextColored(kGreen, "Link active (BGB v1.4)");
        note_panel_control("Link active (BGB v1.4)");
        ImGui::SameLine();
        if (ImGui::Button("Disconnect")) network_disconnect(fe, true);
    } else if (state == GB_LINK_STATE_LISTENING) {
        ImGui::TextDisabled("Listening on TCP :%d - waiting for peer", static_cast<int>(gb_serial_link_local_port()));
    } else if (!fe.network.link_status_text.empty()) {
        ImGui::TextUnformatted(fe.network.link_status_text.c_str());
    }
}

void draw_identity(const GBNetworkSections& fe) {
    ImGui::TextDisabled("You");
    // Typing changes just the edit buffer. The nickname is handed on when Enter or Apply confirms
    // it, so half-typed names are not passed along.
    const bool entered = ImGui::InputText("Nickname", fe.network.link_nickname_edit, sizeof fe.network.link_nickname_edit,
                                          ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine();
    if (ImGui::Button("Apply") || entered) gb_lan_set_self_nickname(fe.network.link_nickname_edit);
    ImGui::TextDisabled("UUID: %s", gb_lan_self_uuid() ? gb_lan_self_uuid() : "");
}

void draw_local_network(const GBNetworkSections& fe) {
    ImGui::TextDisabled("Local network");
    // The checkbox changes a copy, and network_set_discovery stores what discovery reports back.
    // If it could not start, the box is clear again in the next frame.
    bool discovery = fe.settings.lan_enabled_pref;
    if (ImGui::Checkbox("Auto-discover peers", &discovery)) network_set_discovery(fe, discovery);
    ImGui::TextDisabled("Broadcasts your nickname on UDP :8766. Off by default.");
    int port = fe.settings.link_port_pref;
    // Also a copy: network_set_own_port ignores a number outside 1 to 65535, and the next frame
    // shows the stored port again.
    if (ImGui::InputInt("My TCP port", &port, 1, 100, ImGuiInputTextFlags_EnterReturnsTrue)) network_set_own_port(fe, port);
    if (fe.network.link_listening) {
        if (ImGui::Button("Stop hosting")) network_stop_hosting(fe);
    } else {
        if (ImGui::Button("Host (start listening)")) network_host_listen(fe);
        note_panel_control("Host (start listening)");
    }
}

void draw_peers(const GBNetworkSections& fe) {
    ImGui::TextDisabled("Discovered peers");
    if (!fe.settings.lan_enabled_pref) {
        ImGui::TextDisabled("(turn on auto-discover to see peers)");
        return;
    }
    GBLanPeer peers[16];
    // Keeps the loop inside the array of 16 whatever the call returns, a negative number included.
    const int count = std::clamp(gb_lan_get_peers(peers, 16), 0, 16);
    if (count == 0) {
        ImGui::TextDisabled("(searching... peers appear within a few seconds)");
        return;
    }
    const float s = ui_scale();
    if (!ImGui::BeginTable("peers", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
    ImGui::TableSetupColumn("Nickname", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Address", ImGuiTableColumnFlags_WidthFixed, 170.0f * s);
    ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, 110.0f * s);
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed, 110.0f * s);
    ImGui::TableHeadersRow();
    // Read once for the whole table, so after a Disconnect the other rows still count the link as
    // live until the next frame.
    const bool live = gb_serial_link_is_ready();
    const char* linked = gb_serial_link_peer_ip();
    for (int i = 0; i < count; ++i) {
        const GBLanPeer& peer = peers[i];
        // The rows share their button labels, and the index keeps their ids apart.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(peer.nickname);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(with_port(peer.address, peer.port).c_str());
        ImGui::TableNextColumn();
        // A peer is recognised by address alone, without its port.
        if (live && linked && std::strcmp(linked, peer.address) == 0) {
            ImGui::TextColored(kGreen, "Connected");
            ImGui::TableNextColumn();
            // With false the relay flags are not cleared here. network_mirror_link_state drops
            // relay_hosting once the link no longer listens.
            if (ImGui::Button("Disconnect")) network_disconnect(fe, false);
        } else {
            ImGui::TextDisabled("Not connected");
            ImGui::TableNextColumn();
            // One link at a time: while one is live, the other rows cannot connect. BeginDisabled
            // needs its EndDisabled whether or not it was given true.
            ImGui::BeginDisabled(live);
            if (ImGui::Button("Connect") && !live) network_connect_peer(fe, peer);
            ImGui::EndDisabled();
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void draw_direct_connect(const GBNetworkSections& fe) {
    ImGui::TextDisabled("Direct connect");
    const float s = ui_scale();
    ImGui::SetNextItemWidth(180.0f * s);
    ImGui::InputText("Host", fe.network.link_manual_host, sizeof fe.network.link_manual_host);
    note_panel_control("Network/Host");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(180.0f * s);
    ImGui::InputText("Port", fe.network.link_direct_port, sizeof fe.network.link_direct_port, ImGuiInputTextFlags_CharsDecimal);
    note_panel_control("Network/Port");
    ImGui::SameLine();
    // The part after ## is not shown. It keeps this button's id apart from the Join button of the
    // rendezvous section.
    if (ImGui::Button("Join##direct")) network_direct_join(fe);
    note_panel_control("Join##direct");
}

// Returns either a fixed text or a pointer into *buffer, so the caller's string must live,
// unchanged, for as long as the result is used.
const char* room_preview(const GBNetworkSections& fe, std::string* buffer) {
    if (fe.network.relay_rooms.empty()) return "(no open rooms)";
    if (fe.network.relay_room_pick < 0 || fe.network.relay_room_pick >= static_cast<int>(fe.network.relay_rooms.size())) return "(pick one)";
    const GBRelayRoomInfo& room = fe.network.relay_rooms[fe.network.relay_room_pick];
    *buffer = room.name;
    if (room.host_nickname[0]) *buffer += std::string(" - ") + room.host_nickname;
    return buffer->c_str();
}

void draw_rendezvous(const GBNetworkSections& fe) {
    ImGui::TextDisabled("Rendezvous server (internet play)");
    if (ImGui::InputText("Server URL", fe.network.relay_url, sizeof fe.network.relay_url)) store_relay_fields(fe);
    // Taken after the URL field is drawn, so the rest of the section follows an edit in the same
    // frame, and fixed from there on so that the disabled block and the hint at the end agree.
    const bool have_url = fe.network.relay_url[0] != '\0';
    const float s = ui_scale();
    ImGui::BeginDisabled(!have_url);

    ImGui::TextDisabled("Host Server");
    ImGui::SameLine();
    if (fe.network.relay_hosting) ImGui::TextColored(kGreen, "Hosting");
    else ImGui::TextUnformatted("Not hosting");
    ImGui::SetNextItemWidth(220.0f * s);
    if (ImGui::InputText("Room name", fe.network.relay_code, sizeof fe.network.relay_code)) store_relay_fields(fe);
    ImGui::SameLine();
    if (ImGui::Button("Random")) {
        generate_random_room_code(fe.network.relay_code, sizeof fe.network.relay_code);
        store_relay_fields(fe);
    }
    ImGui::SameLine();
    if (ImGui::Button("Host via Relay")) network_host_via_relay(fe);

    ImGui::TextDisabled("Join Server");
    ImGui::SameLine();
    if (fe.network.relay_joined) ImGui::TextColored(kGreen, "Joined");
    else ImGui::TextUnformatted("Not joined");
    if (ImGui::Button("Refresh list")) network_refresh_rooms(fe);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(220.0f * s);
    std::string preview;
    if (ImGui::BeginCombo("##relay_rooms", room_preview(fe, &preview))) {
        for (size_t i = 0; i < fe.network.relay_rooms.size(); ++i) {
            const GBRelayRoomInfo& room = fe.network.relay_rooms[i];
            char entry[128];
            if (room.host_nickname[0])
                std::snprintf(entry, sizeof entry, "%s - %s (%ds ago)", room.name, room.host_nickname,
                              room.seconds_since_seen);
            else
                std::snprintf(entry, sizeof entry, "%s (%ds ago)", room.name, room.seconds_since_seen);
            // Two rooms can produce the same line, so the index serves as the id.
            ImGui::PushID(static_cast<int>(i));
            // Picking also copies the room's name into the "Room name" field, replacing what was
            // typed there.
            if (ImGui::Selectable(entry, static_cast<int>(i) == fe.network.relay_room_pick)) network_pick_room(fe, static_cast<int>(i));
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    if (ImGui::Button("Join##relay")) network_join_room(fe);

    if (!fe.network.relay_list_status.empty()) ImGui::TextDisabled("%s", fe.network.relay_list_status.c_str());
    if (ImGui::SmallButton("Forget my room")) network_forget_room(fe);
    if (!fe.network.relay_status.empty()) {
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(fe.network.relay_status.c_str());
        ImGui::PopTextWrapPos();
    }
    ImGui::EndDisabled();
    if (!have_url) ImGui::TextDisabled("Fill in server URL to enable.");
}

}  // namespace

// Copies the saved texts into the fixed buffers that the widgets edit. snprintf cuts what is too
// long and always ends the text. A missing nickname becomes an empty one.
void network_settings_load_fields(const GBNetworkSections& fe) {
    std::snprintf(fe.network.link_nickname_edit, sizeof fe.network.link_nickname_edit, "%s",
                  gb_lan_self_nickname() ? gb_lan_self_nickname() : "");
    std::snprintf(fe.network.relay_url, sizeof fe.network.relay_url, "%s", fe.prefs.relay_url.c_str());
    std::snprintf(fe.network.relay_code, sizeof fe.network.relay_code, "%s", fe.prefs.relay_code.c_str());
}

// Writes up to six characters and the terminator: a buffer of 64 gets 6, one of 4 gets 3, and one
// of 1 gets empty text.
void generate_random_room_code(char* out, size_t size) {
    if (!out || size == 0) return;
    const size_t n = std::min<size_t>(6, size - 1);
    // 33 is the length of kRoomAlphabet without its terminator and must change with it. The
    // generator is not seeded here.
    for (size_t i = 0; i < n; ++i) out[i] = kRoomAlphabet[std::rand() % 33];
    out[n] = '\0';
}

// Takes a long long so that a port can be checked before it is narrowed: 70000 is refused here,
// where 16 bits would turn it into 4464.
bool network_port_usable(long long port) { return port >= 1 && port <= 65535; }

// Brings the fields that the section draws into line with the link, which changes state on its own
// between frames. A started connection leaves its failure text ready. When the state turns to
// failed, that text is moved to the status line and then cleared, so further frames in that state
// change nothing.
void network_mirror_link_state(const GBNetworkSections& fe) {
    const int state = gb_serial_link_state();
    const bool host = gb_serial_link_role() == GB_LINK_ROLE_HOST;
    // Read before the next line overwrites it. It is what tells a listener that has just failed
    // from a link that was not hosting.
    const bool was_listening = fe.network.link_listening;
    // A host whose peer has connected still counts as hosting, so "Stop hosting" stays on offer.
    fe.network.link_listening = host && (state == GB_LINK_STATE_LISTENING || state == GB_LINK_STATE_READY);
    if (state == GB_LINK_STATE_FAILED) {
        if (!fe.network.link_connect_failure.empty()) fe.network.link_status_text = fe.network.link_connect_failure;
        else if (was_listening) fe.network.link_status_text = kListenerFailed;
        if (!fe.network.relay_connect_failure.empty()) fe.network.relay_status = fe.network.relay_connect_failure;
    } else if (state == GB_LINK_STATE_ENDED) {
        fe.network.link_status_text = host ? kHostPeerLeft : kClientPeerLeft;
    }
    // The prepared failure texts belong to one attempt. Kept any longer, they would be shown for a
    // later failure that has nothing to do with them.
    if (state != GB_LINK_STATE_CONNECTING) {
        fe.network.link_connect_failure.clear();
        fe.network.relay_connect_failure.clear();
    }
    if (!fe.network.link_listening) fe.network.relay_hosting = false;
    if (state != GB_LINK_STATE_READY) fe.network.relay_joined = false;
}

namespace {

// A link whose peer left keeps its role until it is shut down; hosting or
// joining again starts afresh.
void network_end_finished_link(const GBNetworkSections& fe) {
    // Acts on an ended link and leaves every other state alone.
    if (gb_serial_link_state() != GB_LINK_STATE_ENDED) return;
    gb_serial_link_shutdown();
    fe.network.link_listening = false;
}

}  // namespace

void network_host_listen(const GBNetworkSections& fe) {
    network_end_finished_link(fe);
    if (gb_serial_link_start_listen(fe.settings.link_port_pref)) {
        // Set at once and not left to the next mirroring: a listener that fails before then is
        // still seen as one that was listening, and gets its message.
        fe.network.link_listening = true;
        fe.network.link_status_text = "Listening, waiting for peer...";
    } else {
        fe.network.link_status_text = "Failed to start listener (port in use?)";
    }
}

// relay_hosting is not touched here. The next mirroring clears it, because link_listening is false
// by then.
void network_stop_hosting(const GBNetworkSections& fe) {
    gb_serial_link_shutdown();
    fe.network.link_listening = false;
    fe.network.link_status_text.clear();
}

// The link line passes true and clears the relay flags as well. The peer table passes false.
void network_disconnect(const GBNetworkSections& fe, bool clear_hosting) {
    gb_serial_link_shutdown();
    fe.network.link_listening = false;
    fe.network.link_status_text.clear();
    if (clear_hosting) {
        fe.network.relay_hosting = false;
        fe.network.relay_joined = false;
    }
}

void network_connect_peer(const GBNetworkSections& fe, const GBLanPeer& peer) {
    network_end_finished_link(fe);
    // Built up front because it serves twice: at once if the attempt cannot even start, or later
    // through the mirroring if it starts and then fails.
    const std::string failed = std::string("Connect failed: ") + peer.address;
    // True means that the attempt has begun, not that the peer has answered, so the text says
    // "Connecting".
    if (gb_serial_link_start_connect(peer.address, peer.port)) {
        fe.network.link_status_text = std::string("Connecting to ") + peer.nickname + "...";
        fe.network.link_connect_failure = failed;
    } else {
        fe.network.link_status_text = failed;
    }
}

void network_direct_join(const GBNetworkSections& fe) {
    char* end = nullptr;
    const long long port = std::strtoll(fe.network.link_direct_port, &end, 10);
    // Does nothing when the port has no digits or is out of range, or the host is empty. The check
    // stands before the old link is ended, so a refused Join changes nothing.
    if (end == fe.network.link_direct_port || !network_port_usable(port) || fe.network.link_manual_host[0] == '\0') return;
    network_end_finished_link(fe);
    if (gb_serial_link_start_connect(fe.network.link_manual_host, static_cast<int>(port))) {
        fe.network.link_status_text = std::string("Connecting to ") + fe.network.link_manual_host + "...";
        fe.network.link_connect_failure = "Connect failed";
    } else {
        fe.network.link_status_text = "Connect failed";
    }
}

void network_set_own_port(const GBNetworkSections& fe, long long port) {
    if (!network_port_usable(port)) return;
    // The port goes to the live setting, to the saved preference and to the one announced to
    // peers. The three have to change together.
    fe.settings.link_port_pref = fe.prefs.link_port = static_cast<int32_t>(port);
    gb_lan_set_advertised_port(static_cast<uint16_t>(port));
    save_runtime_preferences();
}

void network_set_discovery(const GBNetworkSections& fe, bool on) {
    gb_lan_set_enabled(on);
    // Reads the state back and does not trust the request, so a failed start is saved as off and
    // the message below can tell the player.
    fe.settings.lan_enabled_pref = fe.prefs.lan_enabled = gb_lan_is_enabled();
    if (on && !fe.settings.lan_enabled_pref)
        fe.network.link_status_text = "Couldn't open the LAN discovery socket. Are you online and is UDP :8766 free?";
    else
        fe.network.link_status_text.clear();
    save_runtime_preferences();
}

// Opens the listener before registering the room, so whoever is given this port by the server
// finds something listening there. If the registration fails, the listener is closed again.
void network_host_via_relay(const GBNetworkSections& fe) {
    if (fe.network.relay_url[0] == '\0') {
        fe.network.relay_status = "Set Server URL above first.";
        return;
    }
    if (fe.network.relay_code[0] == '\0') {
        fe.network.relay_status = "Type a room name (or click Random) before hosting.";
        return;
    }
    store_relay_fields(fe);
    save_runtime_preferences();
    // Whatever the state, the current link is ended here, unlike in network_host_listen, which
    // ends just a finished one.
    gb_serial_link_shutdown();
    fe.network.link_listening = false;
    fe.network.relay_joined = false;
    if (!gb_serial_link_start_listen(fe.settings.link_port_pref)) {
        fe.network.relay_status = "Failed to open local listener; pick another port above.";
        fe.network.relay_hosting = false;
        return;
    }
    fe.network.link_listening = true;
    GBRelayResult result{};
    gb_relay_register(&result, fe.network.relay_url, fe.network.relay_code, "host", static_cast<uint16_t>(fe.settings.link_port_pref),
                      gb_lan_self_nickname(), gb_lan_self_uuid());
    if (result.ok) {
        fe.network.relay_hosting = true;
        fe.network.relay_status = "Listening on port " + std::to_string(fe.settings.link_port_pref);
        // The other side may have registered first. Then its host is shown, and otherwise the
        // player is told to share the code.
        if (result.found)
            fe.network.relay_status += std::string("; join already registered from ") + result.host;
        else
            fe.network.relay_status += std::string("; share code '") + fe.network.relay_code + "' and wait for the other side.";
    } else {
        fe.network.relay_status = std::string("Register failed: ") + result.error;
        // Undoes the listener opened above, so a failed registration does not leave the player
        // hosting unannounced.
        gb_serial_link_shutdown();
        fe.network.link_listening = false;
        fe.network.relay_hosting = false;
    }
}

void network_refresh_rooms(const GBNetworkSections& fe) {
    // Room for 64 entries is made first because the call fills a plain array. The list is then cut
    // to the count reported, held between 0 and 64.
    std::vector<GBRelayRoomInfo> rooms(64);
    GBRelayListResult result{};
    gb_relay_list_rooms(&result, fe.network.relay_url, rooms.data(), 64);
    if (result.ok) {
        rooms.resize(static_cast<size_t>(std::clamp(result.count, 0, 64)));
        fe.network.relay_rooms = rooms;
        // The first room is preselected, or -1 if there is none. The room name field is not
        // changed by this; picking or joining does that.
        fe.network.relay_room_pick = fe.network.relay_rooms.empty() ? -1 : 0;
        fe.network.relay_list_status = "Found " + std::to_string(fe.network.relay_rooms.size()) +
                              (fe.network.relay_rooms.size() == 1 ? " open room." : " open rooms.");
    } else {
        fe.network.relay_list_status = std::string("List failed: ") + result.error;
        // A failed request also drops the old list, so rooms from an earlier answer cannot be
        // joined by mistake.
        fe.network.relay_rooms.clear();
        fe.network.relay_room_pick = -1;
    }
}

void network_pick_room(const GBNetworkSections& fe, int index) {
    if (index < 0 || index >= static_cast<int>(fe.network.relay_rooms.size())) return;
    fe.network.relay_room_pick = index;
    std::snprintf(fe.network.relay_code, sizeof fe.network.relay_code, "%s", fe.network.relay_rooms[index].name);
    store_relay_fields(fe);
}

// Registers as the joining side, finds the host's address in that answer or by a separate lookup,
// then connects to it directly over TCP.
void network_join_room(const GBNetworkSections& fe) {
    if (fe.network.relay_url[0] == '\0') {
        fe.network.relay_status = "Set Server URL above first.";
        return;
    }
    if (fe.network.relay_room_pick < 0 || fe.network.relay_room_pick >= static_cast<int>(fe.network.relay_rooms.size())) {
        fe.network.relay_status = "Pick a room from the dropdown first (or hit Refresh list).";
        return;
    }
    // The preselected room never went through network_pick_room, so its name is copied here before
    // it is used and saved.
    std::snprintf(fe.network.relay_code, sizeof fe.network.relay_code, "%s", fe.network.relay_rooms[fe.network.relay_room_pick].name);
    store_relay_fields(fe);
    save_runtime_preferences();
    fe.network.relay_hosting = false;
    fe.network.relay_joined = false;
    GBRelayResult result{};
    gb_relay_register(&result, fe.network.relay_url, fe.network.relay_code, "join", 1, gb_lan_self_nickname(), gb_lan_self_uuid());
    if (!result.ok) {
        fe.network.relay_status = std::string("Register failed: ") + result.error;
        return;
    }
    std::string host;
    unsigned port = 0;
    if (result.found) {
        host = result.host;
        port = result.port;
    } else {
        // The registration went through but named no host, so the server is asked once more. If
        // that fails too, host stays empty and the join ends below.
        GBRelayResult lookup{};
        gb_relay_lookup(&lookup, fe.network.relay_url, fe.network.relay_code, "join");
        if (lookup.ok && lookup.found) {
            host = lookup.host;
            port = lookup.port;
        }
    }
    if (host.empty()) {
        fe.network.relay_status = "Host disappeared between list and join - refresh and try again.";
        return;
    }
    // Only now, with an address in hand, is the current link dropped. The failures above return
    // before this and leave it running.
    gb_serial_link_shutdown();
    fe.network.link_listening = false;
    const std::string where = with_port(host.c_str(), port);
    const std::string failed = "Found host at " + where + " but TCP connect failed (port not reachable).";
    if (gb_serial_link_start_connect(host.c_str(), static_cast<int>(port))) {
        fe.network.relay_status = "Connecting to " + where;
        fe.network.relay_joined = true;
        // Kept for an attempt that starts and fails later. The mirroring then puts it in
        // relay_status, next to the rendezvous controls, not in the link line.
        fe.network.relay_connect_failure = failed;
    } else {
        fe.network.relay_status = failed;
    }
}

void network_forget_room(const GBNetworkSections& fe) {
    if (fe.network.relay_code[0]) {
        // The same name may have been registered while hosting or while joining, so both entries
        // are taken back. The link itself is not shut down.
        gb_relay_unregister(fe.network.relay_url, fe.network.relay_code, "host");
        gb_relay_unregister(fe.network.relay_url, fe.network.relay_code, "join");
    }
    fe.network.relay_hosting = false;
    fe.network.relay_joined = false;
    fe.network.relay_status = "Removed from rendezvous server.";
}

void draw_settings_network(const GBNetworkSections& fe) {
    const bool open = ImGui::CollapsingHeader("Network");
    note_panel_control("Network");
    if (!open) return;
    // Comes before all drawing, so the rows below show this frame's link state. With the section
    // closed it is not called from here, and the changes are picked up when it opens.
    network_mirror_link_state(fe);
    draw_link_line(fe);
    draw_identity(fe);
    draw_local_network(fe);
    draw_peers(fe);
    draw_direct_connect(fe);
    draw_rendezvous(fe);
}
