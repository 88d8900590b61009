// The link cable over TCP, speaking the BGB link protocol 1.4, so that two
// instances (or this program and BGB) can exchange serial bytes.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

enum {
    GB_LINK_ROLE_OFF = 0,
    GB_LINK_ROLE_HOST = 1,
    GB_LINK_ROLE_CLIENT = 2,
    GB_LINK_DEFAULT_PORT = 8765,
    GB_LINK_QUEUE_SIZE = 64,
    // How long one connection attempt may take before it is given up.
    GB_LINK_CONNECT_TIMEOUT_MS = 5000,
    // How long either side waits for a new connection's version packet: a
    // host then drops the connection (each one waits on its own clock), a
    // client's connect has failed.
    GB_LINK_HANDSHAKE_TIMEOUT_MS = 3000,
};

// What the link is doing, as gb_serial_link_state tells it.
enum {
    GB_LINK_STATE_OFF = 0,
    GB_LINK_STATE_LISTENING = 1,   // host, no confirmed peer yet
    GB_LINK_STATE_CONNECTING = 2,  // client, not ready yet
    GB_LINK_STATE_READY = 3,       // connected and the version confirmed
    GB_LINK_STATE_ENDED = 4,       // the peer left: sockets closed, role kept until shutdown
    GB_LINK_STATE_FAILED = 5,      // off: the last connect (or the listener) failed
};

// BGB packet commands.
enum {
    GB_BGB_VERSION = 1,
    GB_BGB_SYNC1 = 104,
    GB_BGB_SYNC2 = 105,
    GB_BGB_SYNC3 = 106,
    GB_BGB_STATUS = 108,
    GB_BGB_WANT_DISCONNECT = 109,
};

// Reads GB_LINK_LISTEN, GB_LINK_CONNECT and GB_LINK_PORT and starts the link.
void gb_serial_link_init_from_env(void);
// Port 0 listens on a free port (see gb_serial_link_local_port).
int gb_serial_link_start_listen(int port);
// Starts connecting on the network thread, so the caller never waits for a
// slow or silent host: 1 when the attempt is under way, 0 when the link is
// already active or the arguments are unusable. Readiness shows later in
// gb_serial_link_is_ready; a failed attempt (refused, or a far end that
// closes or sends no version packet in time) logs and leaves the link off.
int gb_serial_link_start_connect(const char* host, int port);
void gb_serial_link_shutdown(void);
void gb_serial_link_tick(GBContext* ctx);
// Each pass of the hold loop while the game is held: the link's own
// exchange goes on (greetings, status and sync3 answers, the outgoing queue)
// without touching the game's serial transfer, whose sync packets wait for
// the next gb_serial_link_tick.
void gb_serial_link_hold_tick(void);
bool gb_serial_link_on_serial_byte(GBContext* ctx, uint8_t byte);
bool gb_serial_link_is_active(void);
// GB_LINK_ROLE_* as it stands.
int gb_serial_link_role(void);
// The link's state (main thread): a network thread that has ended is
// joined here or at the next tick, so a failed attempt reads as off.
int gb_serial_link_state(void);
// Connected, and both version packets have crossed: the peer's arrived and
// ours went out.
bool gb_serial_link_is_ready(void);
const char* gb_serial_link_peer_ip(void);
// The interface later listens bind to, IPv4 in host byte order (default 0:
// all interfaces).
void gb_serial_link_set_listen_address(uint32_t ipv4);
// The port the listening socket is bound to (0 when not listening).
uint16_t gb_serial_link_local_port(void);
// Packets read from the peer and not yet handled by a tick.
uint32_t gbrt_link_queued_packets(void);
// Packets the network thread has queued since the link was started.
uint32_t gbrt_link_packets_received(void);

}  // extern "C"
