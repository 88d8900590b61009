// Link cable over TCP with the BGB protocol 1.4.
//
// The network thread only reads the peer socket: it checks the version,
// notes the peer's running bit and queues sync and status packets. The main
// thread sends every packet, drains the queue at each event poll and owns the
// serial transfer. It never waits on the peer: packets go into a bounded
// outgoing queue that is flushed as far as the socket takes them, and a peer
// that leaves the queue full for 5 seconds is dropped. A master byte goes out as sync1 and the transfer stays
// deferred until the peer's sync2 brings the byte shifted in.
//
// A connection is no peer until its version packet arrives: one that
// closes, sends something else first or stays silent for a few seconds is
// dropped. A host keeps every connection that has not spoken yet side by
// side, each on its own clock, greets each one, and takes the first that
// sends a usable version packet while still open; a stranger's silence
// never holds a friend up. For a client a dropped connection means the
// connect has failed, as whatever answered is no link host. The link is
// ready once both version packets have crossed; a connection that ends
// before that was no peer. The main thread notices a network thread that
// has ended at its next tick or state query: a connect that failed (or a
// listener that broke) leaves the link off, a peer that left leaves the
// role set with the sockets closed until the link is shut down.
//
// While the game is held (a menu open, a pause) the hold loop's tick keeps
// the link's own exchange going: greetings, status answers and sync3
// echoes, with the timestamp of the last frame. Sync packets, which finish
// the game's serial transfers, wait for the game's next tick.
#include "runtime/link.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/clock.h"
#include "host/net_socket.h"

namespace {

constexpr size_t kOutgoingPackets = 256;
constexpr auto kStalledPeerLimit = std::chrono::seconds(5);
constexpr int kPeerSendBuffer = 8192;
// Connections a host waits on for a version packet at once; beyond this
// the one that has waited longest goes.
constexpr int kMaxPending = 16;

// How the network thread ended, for the main thread to act on.
enum : uint8_t { kEndNone = 0, kEndStartFailed = 1, kEndPeerLeft = 2 };

struct LinkState {
    int32_t role;  // set before the thread starts, cleared after it is joined
    GBSocket listen_sock = GB_SOCKET_INVALID;
    std::atomic<GBSocket> peer_sock{GB_SOCKET_INVALID};
    char peer_addr[64];  // under `mutex`: the thread writes it on accept
    std::atomic<uint8_t> connected;
    std::atomic<uint8_t> version_confirmed;
    std::atomic<uint8_t> peer_running;
    std::atomic<uint8_t> stop_requested;
    pthread_t thread;
    uint8_t thread_started;
    std::atomic<uint8_t> thread_end;  // kEnd*, set by the thread as it ends
    uint8_t ended;         // main thread: a peer left and the thread was joined
    uint8_t start_failed;  // main thread: the last attempt failed, the link is off
    std::mutex mutex;  // guards the queue and peer_addr
    // Held by the main thread while it writes to the peer socket and by the
    // host's thread while it swaps one connection for the next, so no write
    // reaches a descriptor that was closed (or reused) under it.
    std::mutex send_mutex;
    // Counts the connections the thread has handed over (under send_mutex);
    // the main thread greets each one once and never sends one connection's
    // bytes to the next.
    std::atomic<uint32_t> session;
    uint32_t greeted_session;
    uint8_t queue[GB_LINK_QUEUE_SIZE][8];
    uint32_t read_index;
    uint32_t write_index;
    uint8_t waiting_for_reply;
    uint8_t greeting_sent;

    // A host's connections waiting for their version packet, as the main
    // thread greets them (under send_mutex; the thread owns the sockets).
    struct Pending {
        GBSocket sock = GB_SOCKET_INVALID;
        uint8_t greeted = 0;      // version and status handed to the socket
        uint8_t version_out = 0;  // ... and the socket took the version
    } pending[kMaxPending];
    // The connection handed over last had been greeted as it waited (under
    // send_mutex, read by the main thread when it takes the new session).
    uint8_t peer_greeted;
    // Our version packet has gone out on the current connection: with the
    // peer's confirmed, both have crossed.
    std::atomic<uint8_t> version_out;
    // Main thread: the greeting's version is in `outgoing`, and how much of
    // this connection's queue the socket has taken.
    uint8_t version_queued;
    uint64_t session_sent;
    // Main thread: the timestamp of the last game tick, for packets sent
    // while the game is held.
    uint32_t last_timestamp;

    // Main thread only: bytes not yet taken by the socket, and since when
    // the queue has had no room for another packet.
    uint8_t outgoing[kOutgoingPackets * 8];
    size_t outgoing_length;
    uint8_t outgoing_full;
    std::chrono::steady_clock::time_point full_since;

    // Where the client thread connects to.
    char connect_host[256];
    uint16_t connect_port;
};

LinkState g;
// Copy of the peer address handed to the main thread's callers.
char s_peer_addr_out[64];
// Interface the listening socket binds to (host byte order; 0 = all, as a
// host must be reachable by its peer).
uint32_t s_listen_ipv4;

#define link_log(...) gbnet_log("LINK", __VA_ARGS__)

bool stop_requested(void*) { return g.stop_requested.load() != 0; }

uint32_t timestamp(const GBContext* ctx) { return ctx ? gb_now(ctx) / 2 : 0; }

// Hands the socket what it takes now; the rest waits for the next call.
void flush_outgoing() {
    std::lock_guard<std::mutex> lock(g.send_mutex);
    GBSocket s = g.peer_sock.load();
    if (g.session.load() != g.greeted_session) s = GB_SOCKET_INVALID;  // not greeted yet: its tick comes
    size_t sent = 0;
    while (s != GB_SOCKET_INVALID && sent < g.outgoing_length) {
        long n = gbnet_send_now(s, g.outgoing + sent, g.outgoing_length - sent);
        if (n <= 0) break;  // full, or an error the reading thread reports as the peer's loss
        sent += size_t(n);
    }
    if (sent) {
        std::memmove(g.outgoing, g.outgoing + sent, g.outgoing_length - sent);
        g.outgoing_length -= sent;
        g.session_sent += sent;
        // The greeting's version is the first packet of a connection's queue.
        if (g.version_queued && g.session_sent >= 8) g.version_out.store(1);
    }
    if (g.outgoing_length + 8 <= sizeof g.outgoing) g.outgoing_full = 0;
}

// Queues one packet and flushes; false when the peer is gone or the queue
// has no room (the packet is then dropped).
bool send_packet(uint8_t command, uint8_t b2, uint8_t b3, uint8_t b4, uint32_t ts) {
    if (g.peer_sock.load() == GB_SOCKET_INVALID || !g.connected.load()) return false;
    flush_outgoing();
    if (g.outgoing_length + 8 > sizeof g.outgoing) {
        if (!g.outgoing_full) {
            g.outgoing_full = 1;
            g.full_since = std::chrono::steady_clock::now();
        }
        return false;
    }
    uint8_t* pkt = g.outgoing + g.outgoing_length;
    const uint8_t bytes[8] = {command, b2, b3, b4, (uint8_t)ts, (uint8_t)(ts >> 8), (uint8_t)(ts >> 16),
                              (uint8_t)(ts >> 24)};
    std::memcpy(pkt, bytes, 8);
    g.outgoing_length += 8;
    flush_outgoing();
    return true;
}

void queue_packet(const uint8_t pkt[8]) {
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.write_index - g.read_index >= GB_LINK_QUEUE_SIZE) g.read_index++;  // drop the oldest
    std::memcpy(g.queue[g.write_index % GB_LINK_QUEUE_SIZE], pkt, 8);
    g.write_index++;
}

bool take_packet(uint8_t pkt[8]) {
    std::lock_guard<std::mutex> lock(g.mutex);
    if (g.read_index == g.write_index) return false;
    std::memcpy(pkt, g.queue[g.read_index % GB_LINK_QUEUE_SIZE], 8);
    g.read_index++;
    return true;
}

void peer_lost(GBSocket peer) {
    g.connected.store(0);
    // Shut down only: the main thread may be writing to the descriptor and
    // closes it after joining this thread.
    gbnet_shutdown(peer);
}

// The main thread's wake-up of the peer socket (stalled peer, shutdown).
void shutdown_peer_socket() {
    std::lock_guard<std::mutex> lock(g.send_mutex);
    gbnet_shutdown(g.peer_sock.load());
}

// Hands a new connection to the main thread; `greeted` and `version_out`
// tell what the host's greeting of a waiting connection already sent.
void publish_peer(GBSocket peer, bool greeted, bool version_out) {
    std::lock_guard<std::mutex> lock(g.send_mutex);
    g.peer_sock.store(peer);
    g.peer_greeted = greeted;
    g.version_out.store(version_out);
    g.session.fetch_add(1);
    g.connected.store(1);
}

// Takes back a host's connection that turned out to be no peer.
void drop_unconfirmed(GBSocket peer) {
    {
        std::lock_guard<std::mutex> lock(g.send_mutex);
        g.connected.store(0);
        g.version_confirmed.store(0);
        g.version_out.store(0);
        g.peer_sock.store(GB_SOCKET_INVALID);
        gbnet_close(peer);
    }
    std::lock_guard<std::mutex> lock(g.mutex);
    g.peer_addr[0] = '\0';
}

struct Handshake {
    std::chrono::steady_clock::time_point deadline;
    bool timed_out;
};

// Stops a read at shutdown, and the read of a connection that has not sent
// its version packet in time.
bool handshake_stop(void* user) {
    if (g.stop_requested.load()) return true;
    Handshake* h = static_cast<Handshake*>(user);
    if (h && !g.version_confirmed.load() && std::chrono::steady_clock::now() >= h->deadline) {
        h->timed_out = true;
        return true;
    }
    return false;
}

GBSocket connect_peer() {
    const char* resolve_error = nullptr;
    int error = 0;
    GBSocket peer = gbnet_connect(g.connect_host, g.connect_port, GB_LINK_CONNECT_TIMEOUT_MS, stop_requested,
                                  nullptr, &resolve_error, &error);
    if (peer == GB_SOCKET_INVALID) {
        if (g.stop_requested.load()) return GB_SOCKET_INVALID;
        if (resolve_error)
            link_log("getaddrinfo(%s:%d) failed: %s", g.connect_host, (int)g.connect_port, resolve_error);
        else
            link_log("connect(%s:%d) failed: %d", g.connect_host, (int)g.connect_port, error);
        return GB_SOCKET_INVALID;
    }
    link_log("Connected to %s:%d (BGB protocol)", g.connect_host, (int)g.connect_port);
    return peer;
}

// What became of one connection, or of a host's wait for one.
enum class Session { Stopped, PeerLeft, NoPeer, ListenerFailed };

bool usable_version(const uint8_t pkt[8]) { return pkt[1] == 1 && pkt[2] == 4; }

// Reads one connection until it ends. A connection that ends, sends anything
// but a usable version packet first, or stays silent past the handshake time
// is no peer (Session::NoPeer), on either side; so is one that ends before
// our own version packet went out, as the far end never saw a link.
Session run_session(GBSocket peer, const char* who) {
    const bool host = g.role == GB_LINK_ROLE_HOST;
    // What a host goes on to do after dropping a connection, and what a
    // client's dropped connect amounts to.
    const char* next = host ? "still listening" : "connect failed";
    const char* dir = host ? "from" : "to";
    Handshake handshake{std::chrono::steady_clock::now() + std::chrono::milliseconds(GB_LINK_HANDSHAKE_TIMEOUT_MS),
                        false};
    while (!g.stop_requested.load()) {
        uint8_t pkt[8];
        int r = gbnet_recv_exact(peer, pkt, sizeof(pkt), 100, handshake_stop, &handshake);
        const bool confirmed = g.version_confirmed.load() != 0;
        if (r == -2 && !handshake.timed_out) return Session::Stopped;
        if (r == -2) {
            link_log("No version packet from %s within %d ms, dropped; %s", who, GB_LINK_HANDSHAKE_TIMEOUT_MS, next);
            return Session::NoPeer;
        }
        if (r <= 0) {
            if (g.stop_requested.load()) return Session::Stopped;
            if (!confirmed) {
                link_log("Connection %s %s closed before its version packet; %s", dir, who, next);
                return Session::NoPeer;
            }
            if (!g.version_out.load()) {
                link_log("Connection %s %s closed before our version packet went out; %s", dir, who, next);
                return Session::NoPeer;
            }
            link_log("Peer disconnected");
            return Session::PeerLeft;
        }
        if (!confirmed && pkt[0] != GB_BGB_VERSION) {
            link_log("Connection %s %s sent no version packet first, dropped; %s", dir, who, next);
            return Session::NoPeer;
        }
        switch (pkt[0]) {
        case GB_BGB_VERSION:
            if (usable_version(pkt)) {
                if (!confirmed && gbnet_peer_closed(peer)) {
                    // Sent and gone (it gave up waiting for us): no peer.
                    link_log("Connection %s %s closed after its version packet, dropped; %s", dir, who, next);
                    return Session::NoPeer;
                }
                g.version_confirmed.store(1);
                link_log("BGB protocol version %d.%d confirmed", pkt[1], pkt[2]);
                break;
            }
            link_log("Unsupported peer version %d.%d (need %d.%d), disconnecting", pkt[1], pkt[2], 1, 4);
            return confirmed ? Session::PeerLeft : Session::NoPeer;
        case GB_BGB_WANT_DISCONNECT:
            link_log("Peer requested disconnect");
            return Session::PeerLeft;
        case GB_BGB_STATUS:
            g.peer_running.store(pkt[1] & 1);
            queue_packet(pkt);
            break;
        case GB_BGB_SYNC1:
        case GB_BGB_SYNC2:
        case GB_BGB_SYNC3:
            queue_packet(pkt);
            break;
        default:
            break;  // joypad and other packets mean nothing to this side
        }
    }
    return Session::Stopped;
}

// A host's connection that has not sent its version packet yet.
struct Waiting {
    GBSocket sock = GB_SOCKET_INVALID;
    char addr[64] = "";
    std::chrono::steady_clock::time_point deadline;
    uint8_t got[8] = {};
    size_t have = 0;
};

// Closes waiting connection `i` (its slot freed for the main thread too).
void close_waiting(Waiting* waiting, int i) {
    std::lock_guard<std::mutex> lock(g.send_mutex);
    gbnet_close(waiting[i].sock);
    waiting[i].sock = GB_SOCKET_INVALID;
    g.pending[i] = LinkState::Pending{};
}

void drop_waiting(Waiting* waiting, int i, const char* why) {
    link_log("Connection from %s %s; still listening", waiting[i].addr, why);
    close_waiting(waiting, i);
}

// Reads what waiting connection `i` has sent. True when it became the
// peer: its version packet is complete and usable and it is still open.
bool read_waiting(Waiting* waiting, int i) {
    Waiting& w = waiting[i];
    const long n = gbnet_recv_nonblocking(w.sock, w.got + w.have, sizeof w.got - w.have);
    if (n == GBNET_WOULD_BLOCK) return false;
    if (n <= 0) {
        drop_waiting(waiting, i, "closed before its version packet");
        return false;
    }
    w.have += size_t(n);
    if (w.have < sizeof w.got) return false;
    if (w.got[0] != GB_BGB_VERSION) {
        drop_waiting(waiting, i, "sent no version packet first, dropped");
        return false;
    }
    if (!usable_version(w.got)) {
        link_log("Unsupported peer version %d.%d (need %d.%d), disconnecting", w.got[1], w.got[2], 1, 4);
        close_waiting(waiting, i);
        return false;
    }
    if (gbnet_peer_closed(w.sock)) {
        // Sent and gone (it gave up waiting for us): no peer.
        drop_waiting(waiting, i, "closed after its version packet, dropped");
        return false;
    }
    return true;
}

// Waits for the first connection to send a usable version packet while
// still open, keeping up to kMaxPending at once, and hands it over as the
// peer (`*peer`, `who`). Session::NoPeer means one was handed over.
Session await_peer(GBSocket* peer, char* who, size_t who_cap) {
    Waiting waiting[kMaxPending];
    auto close_all = [&] {
        for (int i = 0; i < kMaxPending; ++i)
            if (waiting[i].sock != GB_SOCKET_INVALID) close_waiting(waiting, i);
    };
    for (;;) {
        if (g.stop_requested.load()) {
            close_all();
            return Session::Stopped;
        }
        const auto now = std::chrono::steady_clock::now();
        GBSocket socks[kMaxPending + 1];
        int index[kMaxPending + 1];
        int count = 0;
        socks[count] = g.listen_sock;
        index[count++] = -1;
        for (int i = 0; i < kMaxPending; ++i) {
            if (waiting[i].sock == GB_SOCKET_INVALID) continue;
            if (now >= waiting[i].deadline) {
                link_log("No version packet from %s within %d ms, dropped; still listening", waiting[i].addr,
                         GB_LINK_HANDSHAKE_TIMEOUT_MS);
                close_waiting(waiting, i);
                continue;
            }
            socks[count] = waiting[i].sock;
            index[count++] = i;
        }
        uint8_t readable[kMaxPending + 1] = {};
        const int ready = gbnet_wait_readable_any(socks, readable, count, 100);
        if (ready < 0) {
            if (g.stop_requested.load()) continue;
            link_log("poll() failed: %d", gbnet_last_error());
            close_all();
            return Session::ListenerFailed;
        }
        for (int k = 1; k < count; ++k) {
            if (!readable[k]) continue;
            const int i = index[k];
            if (!read_waiting(waiting, i)) continue;
            // The peer: the others are no longer waited on.
            GBSocket chosen;
            bool greeted, version_out;
            {
                std::lock_guard<std::mutex> lock(g.send_mutex);
                chosen = waiting[i].sock;
                greeted = g.pending[i].greeted;
                version_out = g.pending[i].version_out;
                waiting[i].sock = GB_SOCKET_INVALID;
                g.pending[i] = LinkState::Pending{};
            }
            std::snprintf(who, who_cap, "%s", waiting[i].addr);
            for (int j = 0; j < kMaxPending; ++j)
                if (waiting[j].sock != GB_SOCKET_INVALID) drop_waiting(waiting, j, "dropped: a peer is linked");
            {
                std::lock_guard<std::mutex> lock(g.mutex);
                std::snprintf(g.peer_addr, sizeof(g.peer_addr), "%s", who);
            }
            g.version_confirmed.store(1);
            link_log("BGB protocol version %d.%d confirmed", 1, 4);
            publish_peer(chosen, greeted, version_out);
            *peer = chosen;
            return Session::NoPeer;
        }
        if (!readable[0] || g.stop_requested.load()) continue;
        char addr[64] = "";
        uint16_t port = 0;
        GBSocket s = gbnet_accept(g.listen_sock, addr, sizeof(addr), &port);
        if (s == GB_SOCKET_INVALID) {
            if (g.stop_requested.load()) continue;
            link_log("accept() failed: %d", gbnet_last_error());
            close_all();
            return Session::ListenerFailed;
        }
        link_log("Peer connected from %s:%d", addr, (int)port);
        gbnet_set_nodelay(s);
        // The link sends a few 8-byte packets a frame: a small fixed buffer is
        // ample, and it lets a peer that stops reading fill the outgoing queue
        // (and be dropped) in seconds rather than after megabytes.
        gbnet_set_send_buffer(s, kPeerSendBuffer);
        int slot = -1;
        for (int i = 0; i < kMaxPending && slot < 0; ++i)
            if (waiting[i].sock == GB_SOCKET_INVALID) slot = i;
        if (slot < 0) {
            slot = 0;
            for (int i = 1; i < kMaxPending; ++i)
                if (waiting[i].deadline < waiting[slot].deadline) slot = i;
            drop_waiting(waiting, slot, "dropped for a newer connection");
        }
        Waiting& w = waiting[slot];
        w.sock = s;
        std::snprintf(w.addr, sizeof w.addr, "%s", addr);
        w.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GB_LINK_HANDSHAKE_TIMEOUT_MS);
        w.have = 0;
        std::lock_guard<std::mutex> lock(g.send_mutex);
        g.pending[slot] = LinkState::Pending{};
        g.pending[slot].sock = s;
    }
}

void* net_thread_main(void*) {
    const bool host = g.role == GB_LINK_ROLE_HOST;
    for (;;) {
        GBSocket peer = GB_SOCKET_INVALID;
        char who[64] = "";
        if (host) {
            const Session waited = await_peer(&peer, who, sizeof who);
            if (waited != Session::NoPeer) {
                g.thread_end.store(waited == Session::ListenerFailed ? kEndStartFailed : kEndNone);
                return nullptr;
            }
        } else {
            peer = connect_peer();
            if (peer == GB_SOCKET_INVALID) {
                g.thread_end.store(g.stop_requested.load() ? kEndNone : kEndStartFailed);
                return nullptr;
            }
            {
                std::lock_guard<std::mutex> lock(g.mutex);
                std::snprintf(who, sizeof(who), "%s", g.peer_addr);
            }
            gbnet_set_nodelay(peer);
            gbnet_set_send_buffer(peer, kPeerSendBuffer);
            publish_peer(peer, false, false);
        }
        const Session end = run_session(peer, who);
        if (end == Session::NoPeer && host) {
            drop_unconfirmed(peer);
            continue;
        }
        if (end == Session::NoPeer) {
            // The main thread closes the socket when it joins this thread
            // and turns the link off, as after a refused connect.
            peer_lost(peer);
            g.thread_end.store(kEndStartFailed);
            return nullptr;
        }
        if (end == Session::PeerLeft) peer_lost(peer);
        g.thread_end.store(end == Session::PeerLeft ? kEndPeerLeft : kEndNone);
        return nullptr;
    }
}

void reset_session() {
    g.stop_requested.store(0);
    g.thread_end.store(kEndNone);
    g.ended = 0;
    g.start_failed = 0;
    g.greeted_session = g.session.load();
    g.connected.store(0);
    g.version_confirmed.store(0);
    g.peer_running.store(0);
    g.peer_sock.store(GB_SOCKET_INVALID);
    g.listen_sock = GB_SOCKET_INVALID;
    g.waiting_for_reply = 0;
    g.greeting_sent = 0;
    g.outgoing_length = 0;
    g.outgoing_full = 0;
    g.version_out.store(0);
    g.version_queued = 0;
    g.session_sent = 0;
    g.peer_greeted = 0;
    for (LinkState::Pending& p : g.pending) p = LinkState::Pending{};
    std::lock_guard<std::mutex> lock(g.mutex);
    g.read_index = g.write_index = 0;
    g.peer_addr[0] = '\0';
}

// Joins a network thread that has ended by itself: a failed start turns the
// link off, a peer that left closes the sockets and keeps the role.
void reap_ended_thread() {
    if (!g.thread_started || g.thread_end.load() == kEndNone) return;
    const uint8_t end = g.thread_end.load();
    pthread_join(g.thread, nullptr);
    g.thread_started = 0;
    {
        std::lock_guard<std::mutex> lock(g.send_mutex);
        gbnet_close(g.peer_sock.load());
        g.peer_sock.store(GB_SOCKET_INVALID);
    }
    gbnet_close(g.listen_sock);
    g.listen_sock = GB_SOCKET_INVALID;
    g.connected.store(0);
    if (end == kEndStartFailed) {
        const bool waiting = g.waiting_for_reply;
        reset_session();
        g.waiting_for_reply = waiting;
        g.role = GB_LINK_ROLE_OFF;
        g.start_failed = 1;
    } else {
        g.ended = 1;
    }
}

bool start_thread() {
    int rc = pthread_create(&g.thread, nullptr, net_thread_main, nullptr);
    if (rc != 0) {
        link_log("pthread_create failed: %s", std::strerror(rc));
        return false;
    }
    g.thread_started = 1;
    return true;
}

bool parse_port(const char* text, unsigned long* out) {
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || !end || *end != '\0' || text[0] == '-' || text[0] == '+') return false;
    *out = v;
    return true;
}

// One packet from the peer; `ctx` null while the game is held, when only
// the link's own packets come here (see take_link_packets).
void handle_packet(GBContext* ctx, const uint8_t pkt[8], uint32_t ts) {
    switch (pkt[0]) {
    case GB_BGB_SYNC1: {
        uint8_t ours = 0xFF;
        const bool armed = ctx && gb_serial_take_slave_byte(ctx, &ours);
        if (!armed) ours = 0xFF;
        send_packet(GB_BGB_SYNC2, ours, 0, 0, ts);
        if (armed) gb_serial_complete_transfer(ctx, pkt[1]);
        break;
    }
    case GB_BGB_SYNC2:
        if (g.waiting_for_reply) {
            g.waiting_for_reply = 0;
            if (ctx) gb_serial_complete_transfer(ctx, pkt[1]);
        }
        break;
    case GB_BGB_SYNC3:
        send_packet(GB_BGB_SYNC3, 1, 0, 0, ts);
        break;
    case GB_BGB_STATUS:
        send_packet(GB_BGB_STATUS, 1, 0, 0, ts);
        break;
    default:
        break;
    }
}

// Takes the queued packets that are the link's own business (status,
// sync3) into `out`, at most GB_LINK_QUEUE_SIZE; sync1 and sync2, which
// finish the game's transfers, stay queued in their order for the game's
// next tick.
uint32_t take_link_packets(uint8_t out[][8]) {
    std::lock_guard<std::mutex> lock(g.mutex);
    const uint32_t n = g.write_index - g.read_index;
    uint8_t kept[GB_LINK_QUEUE_SIZE][8];
    uint32_t taken = 0, held = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* pkt = g.queue[(g.read_index + i) % GB_LINK_QUEUE_SIZE];
        const bool transfer = pkt[0] == GB_BGB_SYNC1 || pkt[0] == GB_BGB_SYNC2;
        std::memcpy(transfer ? kept[held++] : out[taken++], pkt, 8);
    }
    g.read_index = g.write_index - held;
    for (uint32_t i = 0; i < held; ++i) std::memcpy(g.queue[(g.read_index + i) % GB_LINK_QUEUE_SIZE], kept[i], 8);
    return taken;
}

// Greets each connection a host is waiting on, once: version and status,
// as a peer expects them at once, before its own version packet.
void greet_waiting(uint32_t ts) {
    const uint8_t greeting[16] = {GB_BGB_VERSION, 1, 4, 0, 0, 0, 0, 0, GB_BGB_STATUS, 1, 0, 0,
                                  (uint8_t)ts, (uint8_t)(ts >> 8), (uint8_t)(ts >> 16), (uint8_t)(ts >> 24)};
    std::lock_guard<std::mutex> lock(g.send_mutex);
    for (LinkState::Pending& p : g.pending) {
        if (p.sock == GB_SOCKET_INVALID || p.greeted) continue;
        // A fresh socket takes 16 bytes; one that takes fewer is left to its
        // handshake clock.
        const long n = gbnet_send_now(p.sock, greeting, sizeof greeting);
        p.greeted = 1;
        p.version_out = n >= 8;
    }
}

// What the game's tick and the hold loop's both do: join an ended thread,
// greet, flush, drop a peer that does not read. The link's state after it
// (connected or not).
bool service_link(uint32_t ts) {
    reap_ended_thread();
    if (g.role == GB_LINK_ROLE_OFF) return false;
    greet_waiting(ts);
    bool connected = g.connected.load() != 0;
    const uint32_t session = g.session.load();
    if (session != g.greeted_session) {
        // A new connection: what was left for the last one is not its.
        std::lock_guard<std::mutex> lock(g.send_mutex);
        g.greeted_session = session;
        g.greeting_sent = g.peer_greeted;
        g.version_queued = 0;
        g.session_sent = 0;
        g.outgoing_length = 0;
        g.outgoing_full = 0;
    }
    if (connected && !g.greeting_sent) {
        g.greeting_sent = 1;
        g.version_queued = 1;
        send_packet(GB_BGB_VERSION, 1, 4, 0, 0);
        send_packet(GB_BGB_STATUS, 1, 0, 0, ts);
    }
    if (connected) flush_outgoing();
    if (connected && g.outgoing_full && std::chrono::steady_clock::now() - g.full_since >= kStalledPeerLimit) {
        // The peer sends but does not read: answering it further would
        // only pile up. Its reading thread sees the shutdown and ends.
        link_log("Peer has not read for 5 seconds, disconnecting");
        g.outgoing_length = 0;
        g.outgoing_full = 0;
        g.connected.store(0);
        shutdown_peer_socket();
        connected = false;
    }
    return connected;
}

// Without a peer the byte shifts in as all ones, as with no cable.
void finish_unanswered(GBContext* ctx) {
    if (ctx && ctx->serial_transfer.active && ctx->serial_transfer.deferred) gb_serial_complete_transfer(ctx, 0xFF);
}

}  // namespace

extern "C" {

void gb_serial_link_init_from_env(void) {
    const char* listen = std::getenv("GB_LINK_LISTEN");
    if (listen && *listen) {
        unsigned long port = 0;
        if (!parse_port(listen, &port) || port < 1 || port > 65535) {
            link_log("GB_LINK_LISTEN: invalid port '%s'", listen);
            return;
        }
        if (!gb_serial_link_is_active()) gb_serial_link_start_listen((int)port);
        return;
    }
    const char* connect = std::getenv("GB_LINK_CONNECT");
    if (!connect || !*connect) return;
    char host[256];
    std::snprintf(host, sizeof(host), "%s", connect);
    unsigned long port = GB_LINK_DEFAULT_PORT;
    bool port_ok = true;
    char* colon = std::strrchr(host, ':');
    if (colon) {
        *colon = '\0';
        port_ok = parse_port(colon + 1, &port);
    } else {
        const char* env_port = std::getenv("GB_LINK_PORT");
        if (env_port && *env_port) port_ok = parse_port(env_port, &port);
    }
    if (!port_ok) port = 0;
    if (port < 1 || port > 65535) {
        link_log("GB_LINK_CONNECT: invalid port (%u)", (unsigned)(port > 0xFFFFFFFFul ? 0xFFFFFFFFul : port));
        return;
    }
    if (!gb_serial_link_is_active()) gb_serial_link_start_connect(host, (int)port);
}

int gb_serial_link_start_listen(int port) {
    if (g.role != GB_LINK_ROLE_OFF || port < 0 || port > 65535) return 0;
    gb_net_global_init();
    reset_session();
    GBSocket s = gbnet_tcp_socket();
    if (s == GB_SOCKET_INVALID) {
        link_log("socket() failed: %d", gbnet_last_error());
        return 0;
    }
    gbnet_set_reuse(s);
    if (!gbnet_bind_ipv4(s, s_listen_ipv4, (uint16_t)port)) {
        link_log("bind(:%d) failed: %d", port, gbnet_last_error());
        gbnet_close(s);
        return 0;
    }
    if (!gbnet_listen(s, 1)) {
        link_log("listen() failed: %d", gbnet_last_error());
        gbnet_close(s);
        return 0;
    }
    g.listen_sock = s;
    g.role = GB_LINK_ROLE_HOST;
    link_log("Listening on TCP :%d (BGB protocol)", (int)gbnet_local_port(s));
    if (!start_thread()) {
        gbnet_close(s);
        g.listen_sock = GB_SOCKET_INVALID;
        g.role = GB_LINK_ROLE_OFF;
        return 0;
    }
    return 1;
}

int gb_serial_link_start_connect(const char* host, int port) {
    if (g.role != GB_LINK_ROLE_OFF || !host || !*host || port < 1 || port > 65535) return 0;
    gb_net_global_init();
    reset_session();
    std::snprintf(g.connect_host, sizeof(g.connect_host), "%s", host);
    g.connect_port = (uint16_t)port;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        std::snprintf(g.peer_addr, sizeof(g.peer_addr), "%s", host);
    }
    g.role = GB_LINK_ROLE_CLIENT;
    if (!start_thread()) {
        g.role = GB_LINK_ROLE_OFF;
        return 0;
    }
    return 1;
}

void gb_serial_link_shutdown(void) {
    if (g.role == GB_LINK_ROLE_OFF) return;
    g.stop_requested.store(1);
    if (g.peer_sock.load() != GB_SOCKET_INVALID && g.connected.load()) send_packet(GB_BGB_WANT_DISCONNECT, 0, 0, 0, 0);
    // Wake the thread first and close after the join, so no descriptor is
    // reused while the thread still holds it.
    shutdown_peer_socket();
    gbnet_shutdown(g.listen_sock);
    if (g.thread_started) {
        pthread_join(g.thread, nullptr);
        g.thread_started = 0;
    }
    gbnet_close(g.peer_sock.load());
    gbnet_close(g.listen_sock);
    reset_session();
    g.role = GB_LINK_ROLE_OFF;
}

void gb_serial_link_tick(GBContext* ctx) {
    // A transfer left waiting with no master byte of ours on the wire (the
    // link was shut down under it, or a state was loaded mid-transfer) would
    // never finish: it completes as with no cable.
    if (!g.waiting_for_reply) finish_unanswered(ctx);
    const uint32_t ts = timestamp(ctx);
    g.last_timestamp = ts;
    const bool connected = service_link(ts);
    if (g.role == GB_LINK_ROLE_OFF) {
        if (g.waiting_for_reply) {
            g.waiting_for_reply = 0;
            finish_unanswered(ctx);
        }
        return;
    }
    // Only what is queued now: a peer that keeps sending fills the queue as
    // fast as it is taken and would otherwise hold the game here. What
    // arrives meanwhile is handled next time.
    uint8_t pkt[8];
    for (uint32_t n = gbrt_link_queued_packets(); n > 0 && take_packet(pkt); --n) handle_packet(ctx, pkt, ts);
    // The thread queues everything it read before it clears `connected`, so
    // a reply that made it across has been handled above.
    if (!connected && g.waiting_for_reply) {
        g.waiting_for_reply = 0;
        finish_unanswered(ctx);
    }
}

void gb_serial_link_hold_tick(void) {
    const uint32_t ts = g.last_timestamp;
    service_link(ts);
    if (g.role == GB_LINK_ROLE_OFF) return;
    uint8_t pkts[GB_LINK_QUEUE_SIZE][8];
    const uint32_t n = take_link_packets(pkts);
    for (uint32_t i = 0; i < n; ++i) handle_packet(nullptr, pkts[i], ts);
}

bool gb_serial_link_on_serial_byte(GBContext* ctx, uint8_t byte) {
    if (!gb_serial_link_is_ready()) return false;
    if (!send_packet(GB_BGB_SYNC1, byte, 0x81, 0, timestamp(ctx))) return false;
    if (ctx) ctx->serial_transfer.deferred = 1;
    g.waiting_for_reply = 1;
    return true;
}

bool gb_serial_link_is_active(void) { return g.role != GB_LINK_ROLE_OFF; }

int gb_serial_link_role(void) { return g.role; }

int gb_serial_link_state(void) {
    reap_ended_thread();
    if (g.role == GB_LINK_ROLE_OFF) return g.start_failed ? GB_LINK_STATE_FAILED : GB_LINK_STATE_OFF;
    if (g.ended) return GB_LINK_STATE_ENDED;
    if (gb_serial_link_is_ready()) return GB_LINK_STATE_READY;
    return g.role == GB_LINK_ROLE_HOST ? GB_LINK_STATE_LISTENING : GB_LINK_STATE_CONNECTING;
}

bool gb_serial_link_is_ready(void) {
    return g.role != GB_LINK_ROLE_OFF && g.connected.load() && g.version_confirmed.load() && g.version_out.load();
}

const char* gb_serial_link_peer_ip(void) {
    std::lock_guard<std::mutex> lock(g.mutex);
    std::memcpy(s_peer_addr_out, g.peer_addr, sizeof(s_peer_addr_out));
    return s_peer_addr_out;
}

void gb_serial_link_set_listen_address(uint32_t ipv4) { s_listen_ipv4 = ipv4; }

uint16_t gb_serial_link_local_port(void) {
    return g.role == GB_LINK_ROLE_HOST ? gbnet_local_port(g.listen_sock) : 0;
}

uint32_t gbrt_link_queued_packets(void) {
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.write_index - g.read_index;
}

uint32_t gbrt_link_packets_received(void) {
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.write_index;
}

}  // extern "C"
