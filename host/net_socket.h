// Thin socket layer for the link cable, LAN discovery, the debug server and
// the launcher's probes: POSIX sockets behind one set of names, so nothing
// else carries platform conditionals. Sockets are plain descriptors; -1 is
// "no socket".
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef int GBSocket;
enum { GB_SOCKET_INVALID = -1 };

// Initialises the platform's socket library once (nothing to do on POSIX
// beyond keeping broken-pipe signals away).
void gb_net_global_init(void);

GBSocket gbnet_tcp_socket(void);
GBSocket gbnet_udp_socket(void);
void gbnet_close(GBSocket s);
// Wakes any call blocked on the socket in another thread; the descriptor
// stays valid until gbnet_close.
void gbnet_shutdown(GBSocket s);
int gbnet_last_error(void);

bool gbnet_set_reuse(GBSocket s);
bool gbnet_set_broadcast(GBSocket s);
bool gbnet_set_nodelay(GBSocket s);
// A fixed send buffer of about `bytes` (no growing with the connection).
bool gbnet_set_send_buffer(GBSocket s, int bytes);
bool gbnet_set_recv_timeout_ms(GBSocket s, int ms);

// `ipv4` in host byte order (0 = all interfaces). Port 0 picks a free one.
bool gbnet_bind_ipv4(GBSocket s, uint32_t ipv4, uint16_t port);
bool gbnet_listen(GBSocket s, int backlog);
// The locally bound port, 0 on error.
uint16_t gbnet_local_port(GBSocket s);

// 1 readable (or closed), 0 timed out, -1 error.
int gbnet_wait_readable(GBSocket s, int timeout_ms);
// Waits up to `timeout_ms` for any of `count` sockets to be readable (or
// closed); `readable[i]` tells which. The number readable, 0 timed out, -1
// error.
int gbnet_wait_readable_any(const GBSocket* sockets, uint8_t* readable, int count, int timeout_ms);
// True when the far end has closed its side of connected socket `s`, even
// while bytes it sent before are still waiting to be read.
bool gbnet_peer_closed(GBSocket s);

// Accepts one peer; its dotted IPv4 address goes to `addr` (size `cap`).
GBSocket gbnet_accept(GBSocket s, char* addr, size_t cap, uint16_t* port);

// Resolves `host` and tries each address in order, each for at most
// `timeout_ms`; `stop` (when not null) is polled every 50 ms and abandons the
// attempt when it reads non-zero. Returns the connected blocking socket, or
// GB_SOCKET_INVALID with `*resolve_error` set to a text when the name did
// not resolve (else null) and `*error` to the last socket error.
typedef bool (*GBNetStopFn)(void* user);
GBSocket gbnet_connect(const char* host, uint16_t port, int timeout_ms, GBNetStopFn stop, void* user,
                       const char** resolve_error, int* error);

// Writes everything (partial writes continued, interrupted calls retried,
// no broken-pipe signal). False on any other failure.
bool gbnet_send_all(GBSocket s, const void* data, size_t length);
// Sends what the socket takes now without waiting: the bytes sent, 0 when
// it would block, -1 on an error.
long gbnet_send_now(GBSocket s, const void* data, size_t length);
// Reads exactly `length` bytes, waiting in slices of `slice_ms` and giving
// up when `stop` says so. 1 done, 0 end of stream, -1 error, -2 stopped.
int gbnet_recv_exact(GBSocket s, void* data, size_t length, int slice_ms, GBNetStopFn stop, void* user);

// Datagrams. `ipv4` in host byte order.
bool gbnet_sendto_ipv4(GBSocket s, const void* data, size_t length, uint32_t ipv4, uint16_t port);
// Length received, or -1 (timeout or error). The sender's dotted IPv4
// address goes to `addr`.
long gbnet_recvfrom(GBSocket s, void* data, size_t cap, char* addr, size_t addr_cap);

// Non-blocking use, for servers polled from a frame loop.
bool gbnet_set_nonblocking(GBSocket s);
// One accept without waiting: the peer, or GB_SOCKET_INVALID when none is
// waiting (or on error).
GBSocket gbnet_accept_nonblocking(GBSocket s);
// One receive without waiting: bytes read, 0 when the peer closed,
// GBNET_WOULD_BLOCK when nothing is there, GBNET_IO_ERROR otherwise
// (gbnet_last_error says why).
enum { GBNET_WOULD_BLOCK = -1, GBNET_IO_ERROR = -2 };
long gbnet_recv_nonblocking(GBSocket s, void* data, size_t cap);
// One send without waiting and without a broken-pipe signal: bytes taken
// (possibly fewer than asked, 0 when the buffer is full), GBNET_WOULD_BLOCK,
// or GBNET_IO_ERROR.
long gbnet_send_nonblocking(GBSocket s, const void* data, size_t length);

// Who owns the other end of a loopback connection. The kernel's TCP tables
// (on Linux /proc/net/tcp and /proc/net/tcp6) list each socket with its two
// ends and the uid of its owner; the peer of a connection is the row whose
// local end is this socket's remote end and whose remote end is this
// socket's local end.
//
// The owner's uid in `table` (the text of one such table) of the
// established row with that local and remote end, or -1 when no such row is
// there: a row in any other state (a peer that sent and closed at once is
// an orphan in FIN_WAIT2, listed as uid 0) tells nobody's owner. Addresses are IPv4 as
// they lie in a sockaddr_in (network byte order), ports in host order; a
// tcp6 row matches by the IPv4-mapped form of the address.
long long gbnet_tcp_table_owner(const char* table, uint32_t local_addr, uint16_t local_port, uint32_t remote_addr,
                                uint16_t remote_port);
// The uid owning the other end of connected IPv4 socket `s`, or -1 when it
// cannot be told (not a socket of this machine, no table to read, or a peer
// no longer connected).
long long gbnet_peer_uid(GBSocket s);

// Milliseconds of the monotonic clock.
uint64_t gbnet_monotonic_ms(void);

// One line of the network's log on stderr: "[tag] " and the formatted text
// (at most 511 bytes of it).
void gbnet_log(const char* tag, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

}  // extern "C"
