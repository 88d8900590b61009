// LAN discovery over UDP and the relay stubs.
//
// Hello datagram, 76 bytes, little-endian, no terminators inside:
//   0 "PG1!" | 4 u16 version 1 | 6 u16 link TCP port | 8 id (36) | 44 nickname (32)
// Datagrams come from anyone on the network, so each is checked whole before
// any field of it is used.
#include "runtime/lan.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

namespace {

// A background thread, running only while discovery is on, both announces this instance and
// listens for others; callers poll a copied peer table. Each loop turn sends a hello if one is
// due, waits briefly for a datagram, passes it through validation into the table, then expires
// silent entries. One mutex covers the identity texts and the table, while flags and ports that
// cross threads are atomic. Socket and target are set before the thread starts and the socket is
// closed only after it is joined. gb_lan_init must run before switch-on, or hellos carry an empty
// id, which receivers reject.
constexpr char kMagic[4] = {'P', 'G', '1', '!'};
constexpr uint16_t kVersion = 1;
constexpr size_t kIdOffset = 8;
constexpr size_t kIdBytes = 36;
constexpr size_t kNickOffset = 44;
constexpr size_t kNickBytes = 32;

struct LanState {
    char self_id[37];         // under `mutex` (the thread reads it)
    char self_nickname[33];   // under `mutex`; written by the main thread only
    // Stays 0 until a caller sets it. Receivers reject hellos with port 0, so until then this
    // instance hears others but is not listed by them.
    std::atomic<uint16_t> advertised_port{0};
    GBLanPrefsHooks hooks;
    uint8_t hooks_installed;
    uint8_t enabled;
    std::atomic<uint8_t> stop_requested{0};
    pthread_t thread;
    uint8_t thread_running;
    // Changed only while no discovery thread runs, so the thread uses it without the lock.
    GBSocket sock = GB_SOCKET_INVALID;
    std::mutex mutex;  // guards the identity texts and the peer table
    GBLanPeer peers[GB_LAN_MAX_PEERS];
    // Entries 0 to peer_count - 1 are live and have distinct ids; those above are stale.
    uint64_t peer_count;

    // As asked by the setters; copied into the fields below at switch-on, so
    // the running thread never sees them change.
    uint32_t want_bind_ipv4 = 0;
    uint16_t want_bind_port = GB_LAN_PORT;
    uint32_t want_target_ipv4 = 0xFFFFFFFFu;
    uint16_t want_target_port = GB_LAN_PORT;
    uint32_t target_ipv4 = 0xFFFFFFFFu;
    uint16_t target_port = GB_LAN_PORT;
    std::atomic<uint16_t> bound_port{0};
    std::atomic<uint64_t (*)(void)> clock{nullptr};
};

LanState g;

#define lan_log(...) gbnet_log("LAN", __VA_ARGS__)

uint64_t now_ms() {
    uint64_t (*clock)(void) = g.clock.load();
    return clock ? clock() : gbnet_monotonic_ms();
}

// Low byte first, whatever the host's order: bytes 3E 22 give 0x223E, or 8766.
uint16_t get_u16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

// A text field: bytes allowed by `ok`, then only zero padding. The field may
// be full (no zero at all); an embedded zero followed by more text is not a
// text this program sends.
template <typename Allowed>
bool field_ok(const uint8_t* p, size_t n, Allowed ok) {
    size_t i = 0;
    while (i < n && p[i] != 0) {
        if (!ok(p[i])) return false;
        ++i;
    }
    // Rejects hidden text: "Bob" then zeros passes, but "Bob", a zero and "x" fails.
    for (; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

bool id_byte_ok(uint8_t c) { return c >= 0x20 && c <= 0x7E; }
// Nicknames may carry UTF-8; control characters never.
bool nick_byte_ok(uint8_t c) { return c >= 0x20 && c != 0x7F; }

// `dst` needs n + 1 bytes, since a field that fills all n bytes carries no terminator of its own.
void copy_field(char* dst, const uint8_t* src, size_t n) {
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Runs on the discovery thread and, after a nickname change, on the main thread.
// gbrt_lan_build_hello takes the mutex, so the caller must not already hold it.
void send_hello() {
    uint8_t hello[GB_LAN_HELLO_SIZE];
    gbrt_lan_build_hello(hello);
    gbnet_sendto_ipv4(g.sock, hello, sizeof(hello), g.target_ipv4, g.target_port);
}

void* discovery_thread(void*) {
    bool first = true;
    uint64_t last_hello = 0;
    while (!g.stop_requested.load()) {
        uint64_t now = now_ms();
        // `first` makes the opening hello go out at once; a zero `last_hello` alone would not do
        // so with a clock that starts near 0.
        if (first || now - last_hello >= GB_LAN_HELLO_INTERVAL_MS) {
            send_hello();
            last_hello = now;
            first = false;
        }
        uint8_t buf[GB_LAN_HELLO_SIZE];
        char addr[46];
        // The bounded wait lets the loop come round to check `stop_requested`, so switching off
        // waits about one timeout at worst, and expiry runs even on a silent network.
        if (gbnet_wait_readable(g.sock, GB_LAN_RECEIVE_TIMEOUT_MS) > 0) {
            long n = gbnet_recvfrom(g.sock, buf, sizeof(buf), addr, sizeof(addr));
            // Reads the clock again because the wait may have used up much of the timeout since
            // `now` was taken.
            if (n > 0) gbrt_lan_receive_datagram(buf, (size_t)n, addr, now_ms());
        }
        gbrt_lan_expire_peers(now_ms());
    }
    return nullptr;
}

void random_bytes(uint8_t out[16]) {
    if (FILE* f = std::fopen("/dev/urandom", "rb")) {
        const size_t got = std::fread(out, 1, 16, f);
        std::fclose(f);
        if (got == 16) return;
    }
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    // Fallback seed when the system source gives fewer than 16 bytes. Mixing in the process id
    // keeps two processes that read the same time apart.
    uint64_t state = ((uint64_t)ts.tv_sec * 1000000000ull + (uint64_t)ts.tv_nsec) ^ ((uint64_t)getpid() << 32);
    for (int i = 0; i < 16; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        // Takes the top byte because the low bits of this kind of generator repeat with short
        // periods.
        out[i] = (uint8_t)(state >> 56);
    }
}

void make_uuid(char out[37]) {
    uint8_t b[16];
    random_bytes(b);
    // Sets the version 4 and variant bits of a random UUID: 0xAB in byte 6 becomes 0x4B, and 0xFF
    // in byte 8 becomes 0xBF.
    b[6] = (uint8_t)((b[6] & 0x0F) | 0x40);
    b[8] = (uint8_t)((b[8] & 0x3F) | 0x80);
    std::snprintf(out, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1], b[2],
                  b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

void fail_relay(uint8_t* ok, char* error, size_t cap) {
    *ok = 0;
    std::snprintf(error, cap, "netplay disabled in this build");
}

}  // namespace

extern "C" {

void gb_lan_set_prefs_hooks(const GBLanPrefsHooks* hooks) {
    // Both functions are required; a null or half-filled set removes the hooks, and identity then
    // lasts only for this run.
    if (hooks && hooks->get && hooks->set) {
        g.hooks = *hooks;
        g.hooks_installed = 1;
    } else {
        g.hooks = GBLanPrefsHooks{};
        g.hooks_installed = 0;
    }
}

void gb_lan_init(void) {
    char id[64] = "";
    // Only the length of a stored id is checked. Anything but 36 characters is replaced and the
    // new id stored, so peers see the same instance across runs.
    bool have_id = g.hooks_installed && g.hooks.get("lan.uuid", id, sizeof(id)) && std::strlen(id) == 36;
    if (!have_id) {
        make_uuid(id);
        if (g.hooks_installed) g.hooks.set("lan.uuid", id);
    }
    char nick[64] = "";
    bool have_nick = g.hooks_installed && g.hooks.get("lan.nickname", nick, sizeof(nick)) && nick[0];
    if (have_nick) {
        nick[32] = '\0';
    } else {
        // Uses the first four id characters, so an id starting 3f2a gives "Player-3f2a". An empty
        // stored nickname counts as missing too.
        std::snprintf(nick, sizeof(nick), "Player-%c%c%c%c", id[0], id[1], id[2], id[3]);
        if (g.hooks_installed) g.hooks.set("lan.nickname", nick);
    }
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        std::snprintf(g.self_id, sizeof(g.self_id), "%s", id);
        std::snprintf(g.self_nickname, sizeof(g.self_nickname), "%s", nick);
    }
    lan_log("identity: %s [%s]", g.self_nickname, g.self_id);
}

void gb_lan_set_enabled(bool on) {
    if (on == (g.enabled != 0)) return;
    if (!on) {
        g.stop_requested.store(1);
        if (g.thread_running) {
            // The join must come before the close below, as the thread may still be waiting on the
            // socket.
            pthread_join(g.thread, nullptr);
            g.thread_running = 0;
        }
        gbnet_close(g.sock);
        g.sock = GB_SOCKET_INVALID;
        g.bound_port.store(0);
        g.enabled = 0;
        {
            std::lock_guard<std::mutex> lock(g.mutex);
            g.peer_count = 0;
        }
        lan_log("discovery disabled");
        return;
    }
    gb_net_global_init();
    // An earlier switch-off leaves this at 1, and a new thread would end at once if it were not
    // cleared first.
    g.stop_requested.store(0);
    GBSocket s = gbnet_udp_socket();
    if (s == GB_SOCKET_INVALID) {
        lan_log("socket() failed: %d", gbnet_last_error());
        return;
    }
    gbnet_set_reuse(s);
    gbnet_set_broadcast(s);
    if (!gbnet_bind_ipv4(s, g.want_bind_ipv4, g.want_bind_port)) {
        lan_log("bind(:%d) failed: %d", (int)g.want_bind_port, gbnet_last_error());
        gbnet_close(s);
        return;
    }
    gbnet_set_recv_timeout_ms(s, GB_LAN_RECEIVE_TIMEOUT_MS);
    g.sock = s;
    g.target_ipv4 = g.want_target_ipv4;
    g.target_port = g.want_target_port;
    // Asks the socket rather than copying the wanted port, so a request for port 0 reports the
    // port really chosen.
    g.bound_port.store(gbnet_local_port(s));
    int rc = pthread_create(&g.thread, nullptr, discovery_thread, nullptr);
    if (rc != 0) {
        lan_log("pthread_create failed: %s", std::strerror(rc));
        gbnet_close(s);
        g.sock = GB_SOCKET_INVALID;
        g.bound_port.store(0);
        return;
    }
    g.thread_running = 1;
    // Set only once everything has succeeded. A failed switch-on returns nothing, so callers check
    // gb_lan_is_enabled.
    g.enabled = 1;
    lan_log("discovery enabled on UDP :%d", (int)g.bound_port.load());
}

bool gb_lan_is_enabled(void) { return g.enabled != 0; }

void gb_lan_set_advertised_port(uint16_t port) { g.advertised_port.store(port); }
uint16_t gb_lan_advertised_port(void) { return g.advertised_port.load(); }

const char* gb_lan_self_uuid(void) { return g.self_id; }
const char* gb_lan_self_nickname(void) { return g.self_nickname; }

void gb_lan_set_self_nickname(const char* nickname) {
    if (!nickname) return;
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        std::snprintf(g.self_nickname, sizeof(g.self_nickname), "%s", nickname);
    }
    // Stores the name as cut to 32 bytes, not the caller's text. The lock is released by now,
    // because send_hello below takes the same non-recursive mutex.
    if (g.hooks_installed) g.hooks.set("lan.nickname", g.self_nickname);
    if (g.enabled) send_hello();
}

int gb_lan_get_peers(GBLanPeer* out, int max_count) {
    if (!out || max_count <= 0) return 0;
    std::lock_guard<std::mutex> lock(g.mutex);
    int n = (int)g.peer_count < max_count ? (int)g.peer_count : max_count;
    // Callers get a snapshot, so later table changes do not touch it.
    std::memcpy(out, g.peers, sizeof(GBLanPeer) * (size_t)n);
    return n;
}

void gb_lan_shutdown(void) { gb_lan_set_enabled(false); }

void gb_lan_set_bind_address(uint32_t ipv4, uint16_t port) {
    g.want_bind_ipv4 = ipv4;
    g.want_bind_port = port;
}

void gb_lan_set_discovery_target(uint32_t ipv4, uint16_t port) {
    g.want_target_ipv4 = ipv4;
    g.want_target_port = port;
}

uint16_t gb_lan_bound_port(void) { return g.bound_port.load(); }

void gb_lan_set_clock(uint64_t (*clock)(void)) { g.clock.store(clock); }

void gbrt_lan_build_hello(uint8_t* out) {
    // Zeroing everything first supplies the padding that field_ok demands after a short id or
    // nickname.
    std::memset(out, 0, GB_LAN_HELLO_SIZE);
    std::memcpy(out, kMagic, 4);
    out[4] = (uint8_t)kVersion;
    out[5] = (uint8_t)(kVersion >> 8);
    const uint16_t port = g.advertised_port.load();
    out[6] = (uint8_t)port;
    out[7] = (uint8_t)(port >> 8);
    std::lock_guard<std::mutex> lock(g.mutex);
    std::memcpy(out + kIdOffset, g.self_id, std::strlen(g.self_id) < kIdBytes ? std::strlen(g.self_id) : kIdBytes);
    const size_t nick = std::strlen(g.self_nickname);
    std::memcpy(out + kNickOffset, g.self_nickname, nick < kNickBytes ? nick : kNickBytes);
}

bool gbrt_lan_receive_datagram(const uint8_t* data, size_t length, const char* address, uint64_t now) {
    if (!data || length < GB_LAN_HELLO_SIZE) return false;
    if (std::memcmp(data, kMagic, 4) != 0 || get_u16(data + 4) != kVersion) return false;
    const uint16_t port = get_u16(data + 6);
    if (port == 0) return false;
    const uint8_t* id = data + kIdOffset;
    const uint8_t* nick = data + kNickOffset;
    // An empty id is refused, since entries are matched by id; an empty nickname is accepted.
    if (id[0] == 0 || !field_ok(id, kIdBytes, id_byte_ok)) return false;
    if (!field_ok(nick, kNickBytes, nick_byte_ok)) return false;

    GBLanPeer peer{};
    copy_field(peer.id, id, kIdBytes);
    copy_field(peer.nickname, nick, kNickBytes);
    std::snprintf(peer.address, sizeof(peer.address), "%s", address ? address : "");
    peer.port = port;
    peer.last_seen_ms = now;

    std::lock_guard<std::mutex> lock(g.mutex);
    if (std::strcmp(peer.id, g.self_id) == 0) return false;  // our own broadcast came back
    for (uint64_t i = 0; i < g.peer_count; ++i) {
        if (std::strcmp(g.peers[i].id, peer.id) == 0) {
            // Replaces the whole entry, so a changed address, port or nickname takes effect along
            // with the new time.
            g.peers[i] = peer;
            return true;
        }
    }
    if (g.peer_count < GB_LAN_MAX_PEERS) {
        g.peers[g.peer_count++] = peer;
        return true;
    }
    // The table is full: the peer silent longest gives way. The last entry fills its slot and the
    // newcomer goes last, which also works when the oldest is itself the last.
    uint64_t oldest = 0;
    for (uint64_t i = 1; i < g.peer_count; ++i)
        if (g.peers[i].last_seen_ms < g.peers[oldest].last_seen_ms) oldest = i;
    g.peers[oldest] = g.peers[g.peer_count - 1];
    g.peers[g.peer_count - 1] = peer;
    return true;
}

void gbrt_lan_expire_peers(uint64_t now) {
    std::lock_guard<std::mutex> lock(g.mutex);
    uint64_t kept = 0;
    for (uint64_t i = 0; i < g.peer_count; ++i) {
        const GBLanPeer& p = g.peers[i];
        // The first test keeps the unsigned subtraction from wrapping when an entry is stamped
        // later than `now`. A silence of exactly 10000 ms is kept; 10001 is dropped.
        if (now > p.last_seen_ms && now - p.last_seen_ms > GB_LAN_PEER_TIMEOUT_MS) continue;
        // Moves survivors down over the gaps, keeping their order.
        if (kept != i) g.peers[kept] = p;
        ++kept;
    }
    g.peer_count = kept;
}

void gb_relay_list_rooms(GBRelayListResult* result, const char*, GBRelayRoomInfo*, int) {
    if (!result) return;
    // Clears the count too, so a caller that ignores `ok` sees zero rooms; the rooms array is left
    // untouched.
    std::memset(result, 0, sizeof(*result));
    fail_relay(&result->ok, result->error, sizeof(result->error));
}

void gb_relay_lookup(GBRelayResult* result, const char*, const char*, const char*) {
    if (!result) return;
    std::memset(result, 0, sizeof(*result));
    fail_relay(&result->ok, result->error, sizeof(result->error));
}

void gb_relay_register(GBRelayResult* result, const char*, const char*, const char*, uint16_t, const char*,
                       const char*) {
    if (!result) return;
    std::memset(result, 0, sizeof(*result));
    fail_relay(&result->ok, result->error, sizeof(result->error));
}

void gb_relay_unregister(const char*, const char*, const char*) {}

}  // extern "C"
