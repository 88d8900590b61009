// The settings window's Cheats, Advanced and Network sections: the decisions
// they make (their state for the run is in the record's settings_window and
// network sections, declared here), apart from the drawing
// (draw_settings_cheats and draw_settings_network here, draw_settings_advanced
// in platform_internal.h). Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gb_context.h"
#include "runtime/lan.h"

struct GBPrefsState;
struct GBSettingsState;
struct GBSettingsWindowState;

// ---- Cheats (settings_cheats.cpp) ----
constexpr int kCheatsPerPage = 10;

// Indices of the cheats the filter lists, in table order: cheats with at
// least one operation and a description that contains the filter, both
// lower-cased (A to Z only).
void cheat_collect_matches(const char* filter, std::vector<int>* out);
// The page moved into 0 .. pages - 1; no matches give one empty page.
void cheat_clamp_page(int matches, int32_t* page, int* pages);
// "Page 2 / 3   (25 matches)".
std::string cheat_page_line(int page, int pages, int matches);
// A typed operation value: hexadecimal 0..255; false leaves the value.
bool cheat_parse_value(const char* text, uint8_t* out);
// The section's header and, open, its search, page and value editors over
// `ctx`'s cheats; the search text and page are kept in `fields`.
void draw_settings_cheats(GBContext* ctx, GBSettingsWindowState& fields);

// ---- Advanced (settings_advanced.cpp) ----
// The guest frame rate: 4,194,304 cycles a second, 70,224 a frame.
constexpr double kGuestFramesPerSecond = 59.72750056960583;
// The line under the rewind sliders for a ring of `entries` states kept one
// frame in `granularity`, `used` of `capacity` bytes, `buffer_mb` wanted.
std::string rewind_hold_text(uint32_t entries, int granularity, uint64_t used, uint64_t capacity, int buffer_mb);
// The rewind-buffer slider holds its value while dragged and commits when
// the drag ends: true when `*committed` holds a new preference.
struct GBRewindBufferSlider {
    int32_t buffer_mb = 0;
    bool buffer_dragged = false;
};
bool rewind_buffer_slider_step(GBRewindBufferSlider* slider, int32_t preference, bool active_now, int32_t* committed);

// The settings window's fields kept for the run (the front-end record's
// settings_window section): the cheat search and page
// (settings_cheats.cpp), the rewind-buffer slider (settings_advanced.cpp)
// and the runtime menu's request to open the shader presets.
struct GBSettingsWindowState {
    char cheat_filter[64] = {0};
    int32_t cheat_page = 0;
    GBRewindBufferSlider rewind_buffer_slider;
    // The settings window opens its shader-preset section and clears this.
    bool settings_open_shader_presets = false;
};

// The binding-capture line, or an empty text while nothing is captured.
std::string binding_capture_text(void);

// ---- Network (settings_network.cpp) ----
// The settings window's link cable and relay fields (settings_network.cpp):
// the record's network section.
struct GBNetworkState {
    bool link_listening = false;
    std::string link_status_text;
    // What the status line says should the connect under way fail (the
    // attempt runs on the link's thread and ends later); "" when none runs.
    std::string link_connect_failure;
    std::string relay_connect_failure;
    char link_nickname_edit[33] = {0};
    char link_manual_host[128] = {0};
    char link_direct_port[16] = "1989";
    char relay_url[256] = {0};
    char relay_code[33] = {0};
    bool relay_hosting = false;
    bool relay_joined = false;
    std::string relay_status;
    std::string relay_list_status;
    std::vector<GBRelayRoomInfo> relay_rooms;
    int32_t relay_room_pick = -1;
};

// What the section reads and writes: its own fields, the link settings the
// platform applies, and the preferences they are kept in.
struct GBNetworkSections {
    GBNetworkState& network;
    GBSettingsState& settings;
    GBPrefsState& prefs;
};

// The edit fields from the preferences and the discovery unit (start-up).
void network_settings_load_fields(const GBNetworkSections& fe);
// Six characters of "abcdefghijkmnopqrstuvwxyz23456789" into `out`
// (at least 7 bytes).
void generate_random_room_code(char* out, size_t size);
// A TCP port a user typed: 1..65535.
bool network_port_usable(long long port);
// The section's actions, as its buttons run them.
void network_host_listen(const GBNetworkSections& fe);
void network_stop_hosting(const GBNetworkSections& fe);
void network_disconnect(const GBNetworkSections& fe, bool clear_hosting);
void network_connect_peer(const GBNetworkSections& fe, const GBLanPeer& peer);
void network_direct_join(const GBNetworkSections& fe);
void network_set_own_port(const GBNetworkSections& fe, long long port);
void network_set_discovery(const GBNetworkSections& fe, bool on);
void network_host_via_relay(const GBNetworkSections& fe);
void network_refresh_rooms(const GBNetworkSections& fe);
void network_join_room(const GBNetworkSections& fe);
void network_forget_room(const GBNetworkSections& fe);
void network_pick_room(const GBNetworkSections& fe, int index);
// Step 1 of each presentation: hosting follows listening, joined the link.
void network_mirror_link_state(const GBNetworkSections& fe);
// The section's header and, open, its rows.
void draw_settings_network(const GBNetworkSections& fe);
