// LAN discovery for link-cable play: each instance announces itself with a
// "PG1!" hello datagram every three seconds on UDP port 8766 and keeps a table
// of the peers it hears, forgetting those silent for ten seconds. The relay
// (a lobby service for internet play) is present only as failing stubs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/net_socket.h"

extern "C" {

enum {
    GB_LAN_PORT = 8766,
    GB_LAN_HELLO_SIZE = 76,
    GB_LAN_MAX_PEERS = 32,
    GB_LAN_HELLO_INTERVAL_MS = 3000,
    GB_LAN_PEER_TIMEOUT_MS = 10000,
    GB_LAN_RECEIVE_TIMEOUT_MS = 250,
};

struct GBLanPeer {
    char id[37];
    char nickname[33];
    char address[46];
    uint16_t port;
    uint64_t last_seen_ms;
};

struct GBLanPrefsHooks {
    bool (*get)(const char* key, char* buffer, size_t size);
    void (*set)(const char* key, const char* value);
};

void gb_lan_set_prefs_hooks(const GBLanPrefsHooks* hooks);
void gb_lan_init(void);
void gb_lan_set_enabled(bool on);
bool gb_lan_is_enabled(void);
void gb_lan_set_advertised_port(uint16_t port);
uint16_t gb_lan_advertised_port(void);
const char* gb_lan_self_uuid(void);
const char* gb_lan_self_nickname(void);
void gb_lan_set_self_nickname(const char* nickname);
int gb_lan_get_peers(GBLanPeer* out, int max_count);
void gb_lan_shutdown(void);

// Where discovery binds and where hellos go, both IPv4 in host byte order.
// Defaults: all interfaces port 8766, and 255.255.255.255 port 8766. Bind
// port 0 picks a free port (see gb_lan_bound_port). Take effect at the next
// switch-on.
void gb_lan_set_bind_address(uint32_t ipv4, uint16_t port);
void gb_lan_set_discovery_target(uint32_t ipv4, uint16_t port);
uint16_t gb_lan_bound_port(void);
// Monotonic milliseconds used for hello pacing and expiry (null: the real
// clock).
void gb_lan_set_clock(uint64_t (*now_ms)(void));

// One received datagram from `address`, checked whole before any of it is
// used: true when it was taken into the peer table.
bool gbrt_lan_receive_datagram(const uint8_t* data, size_t length, const char* address, uint64_t now_ms);
// Drops peers last seen more than GB_LAN_PEER_TIMEOUT_MS before `now_ms`.
void gbrt_lan_expire_peers(uint64_t now_ms);
// Builds the own hello datagram into `out` (GB_LAN_HELLO_SIZE bytes).
void gbrt_lan_build_hello(uint8_t* out);

// ---- Relay stubs: every request fails with "netplay disabled in this build" ----
struct GBRelayResult {
    uint8_t ok;
    char error[128];
    uint8_t found;
    char host[64];
    uint16_t port;
};

struct GBRelayRoomInfo {
    char name[33];
    char host_nickname[33];
    int32_t seconds_since_seen;
};

struct GBRelayListResult {
    uint8_t ok;
    char error[128];
    int32_t count;
};

void gb_relay_list_rooms(GBRelayListResult* result, const char* relay, GBRelayRoomInfo* rooms, int max_rooms);
void gb_relay_lookup(GBRelayResult* result, const char* relay, const char* room, const char* role);
void gb_relay_register(GBRelayResult* result, const char* relay, const char* room, const char* role, uint16_t port,
                       const char* nickname, const char* identity);
void gb_relay_unregister(const char* relay, const char* room, const char* name);

}  // extern "C"
