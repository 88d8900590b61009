// LAN discovery: every hello is checked whole before use, the peer table
// updates, replaces and expires on an injected clock, the identity is made
// and kept through the preference hooks, and on loopback (never broadcast)
// the discovery thread announces itself, hears a peer and forgets it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "runtime/lan.h"

namespace {

constexpr int kWaitMs = 20000;  // only keeps a broken build from hanging
constexpr const char* kPeerId = "0123abcd-0000-4000-8000-00000000beef";

// Stands in for the preference store. It is shared by the tests, so SetUp empties it before the
// identity is loaded.
std::map<std::string, std::string> g_prefs;

// A missing key returns false and leaves the buffer alone; a value too long for the buffer is cut
// but still terminated.
bool prefs_get(const char* key, char* buffer, size_t size) {
    auto it = g_prefs.find(key);
    if (it == g_prefs.end()) return false;
    std::snprintf(buffer, size, "%s", it->second.c_str());
    return true;
}
void prefs_set(const char* key, const char* value) { g_prefs[key] = value; }

// Atomic because the discovery thread can read the clock while the test moves it.
std::atomic<uint64_t> g_now{1000};
uint64_t fake_now() { return g_now.load(); }

// Builds a 76-byte datagram: magic at 0, version at 4, port at 6, id at 8 (36 bytes), nickname at
// 44 (32 bytes). Numbers are little-endian, so port 1989 (0x07C5) is stored as C5 07. Short texts
// are padded with zeros and long ones cut, and nothing is validated, so the tests can also build
// hellos that must be refused.
std::vector<uint8_t> hello(const std::string& id = kPeerId, const std::string& nick = "Rival", uint16_t port = 1989,
                           uint16_t version = 1, const char* magic = "PG1!") {
    std::vector<uint8_t> d(GB_LAN_HELLO_SIZE, 0);
    std::memcpy(d.data(), magic, 4);
    d[4] = (uint8_t)version;
    d[5] = (uint8_t)(version >> 8);
    d[6] = (uint8_t)port;
    d[7] = (uint8_t)(port >> 8);
    std::memcpy(d.data() + 8, id.data(), std::min<size_t>(id.size(), 36));
    std::memcpy(d.data() + 44, nick.data(), std::min<size_t>(nick.size(), 32));
    return d;
}

// Takes a snapshot of the table in its own order, which the tests on updating and replacement rely
// on.
std::vector<GBLanPeer> peers() {
    std::vector<GBLanPeer> out(GB_LAN_MAX_PEERS);
    out.resize((size_t)gb_lan_get_peers(out.data(), (int)out.size()));
    return out;
}

// The prefix has 24 characters and the padded number 12, which makes the 36 of a full id.
std::string numbered_id(int i) {
    char id[40];
    std::snprintf(id, sizeof(id), "00000000-0000-4000-8000-%012d", i);
    return id;
}

class Lan : public ::testing::Test {
protected:
    // The hooks go in before gb_lan_init, so that the identity is read from and written to
    // g_prefs. The hook table is static so that it outlives this method.
    void SetUp() override {
        g_prefs.clear();
        static const GBLanPrefsHooks hooks = {prefs_get, prefs_set};
        gb_lan_set_prefs_hooks(&hooks);
        gb_lan_init();
        // The time lies far beyond any last-seen value used here, so every entry counts as
        // expired. The peer table outlives a single test, hence the same call in TearDown.
        gbrt_lan_expire_peers(UINT64_MAX / 2);  // start from an empty table
    }
    void TearDown() override {
        // Discovery is shut down before the clock, hooks and addresses it works with are put back
        // to their defaults.
        gb_lan_shutdown();
        gbrt_lan_expire_peers(UINT64_MAX / 2);
        gb_lan_set_clock(nullptr);
        gb_lan_set_prefs_hooks(nullptr);
        gb_lan_set_bind_address(0, GB_LAN_PORT);
        gb_lan_set_discovery_target(0xFFFFFFFFu, GB_LAN_PORT);
    }
};

TEST_F(Lan, hello_is_taken_only_when_every_field_checks_out) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool taken;
    };
    // Takes the datagram by value, so each case spoils one byte of a fresh copy.
    auto with = [](std::vector<uint8_t> d, size_t at, uint8_t v) {
        d[at] = v;
        return d;
    };
    std::vector<uint8_t> longer = hello();
    longer.resize(100, 0x41);
    std::vector<uint8_t> short_id = hello("abc");
    std::vector<uint8_t> cut = hello();
    cut.pop_back();
    // Offsets are written as field start plus index: 8 + 35 is the last byte of the id and 44 + 1
    // the second of the nickname. A text ends at its first zero and must have only zeros after it,
    // which is why "abc" passes but fails with an 'x' at index 10. Version 0x0101 has a low byte
    // of 1, so it would pass if the high byte were not compared.
    const Case cases[] = {
        {"valid", hello(), true},
        {"longer datagram", longer, true},
        {"short id padded with zeros", short_id, true},
        {"UTF-8 nickname", hello(kPeerId, "J\xc3\xa9r\xc3\xb4me"), true},
        {"empty nickname", hello(kPeerId, ""), true},
        {"75 bytes", cut, false},
        {"other magic", hello(kPeerId, "Rival", 1989, 1, "PG2!"), false},
        {"version 2", hello(kPeerId, "Rival", 1989, 2), false},
        {"version 0x0101", hello(kPeerId, "Rival", 1989, 0x0101), false},
        {"port 0", hello(kPeerId, "Rival", 0), false},
        {"control character in id", with(hello(), 8 + 5, 0x07), false},
        {"DEL in id", with(hello(), 8 + 35, 0x7F), false},
        {"high byte in id", with(hello(), 8 + 1, 0xC3), false},
        {"empty id", hello(""), false},
        {"text after a zero in id", with(hello("abc"), 8 + 10, 'x'), false},
        {"escape in nickname", with(hello(), 44 + 2, 0x1B), false},
        {"newline in nickname", with(hello(), 44 + 1, '\n'), false},
        {"text after a zero in nickname", with(hello(kPeerId, "ab"), 44 + 20, 'x'), false},
        {"our own id", hello(gb_lan_self_uuid()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied before each case, since every accepted hello but one carries a different or
        // repeated id and the count below must reflect this datagram alone.
        gbrt_lan_expire_peers(UINT64_MAX / 2);
        EXPECT_EQ(gbrt_lan_receive_datagram(c.data.data(), c.data.size(), "192.168.1.20", 500), c.taken);
        EXPECT_EQ(peers().size(), c.taken ? 1u : 0u);
    }
    EXPECT_FALSE(gbrt_lan_receive_datagram(nullptr, 76, "192.168.1.20", 500));

    gbrt_lan_expire_peers(UINT64_MAX / 2);
    // A nickname of 32 bytes fills its field and leaves no zero in the datagram, so the stored
    // copy has to supply its own terminator.
    std::vector<uint8_t> full_nick = hello(kPeerId, std::string(32, 'N'));
    ASSERT_TRUE(gbrt_lan_receive_datagram(full_nick.data(), full_nick.size(), "10.0.0.7", 500));
    std::vector<GBLanPeer> p = peers();
    ASSERT_EQ(p.size(), 1u);
    EXPECT_STREQ(p[0].id, kPeerId);
    EXPECT_EQ(std::string(p[0].nickname), std::string(32, 'N'));
    EXPECT_STREQ(p[0].address, "10.0.0.7");
    EXPECT_EQ(p[0].port, 1989);
    EXPECT_EQ(p[0].last_seen_ms, 500u);
}

TEST_F(Lan, peers_update_in_place_and_expire_after_ten_silent_seconds) {
    std::vector<uint8_t> a = hello(numbered_id(1), "Alpha", 2001);
    std::vector<uint8_t> b = hello(numbered_id(2), "Beta", 2002);
    ASSERT_TRUE(gbrt_lan_receive_datagram(a.data(), a.size(), "10.0.0.1", 1000));
    ASSERT_TRUE(gbrt_lan_receive_datagram(b.data(), b.size(), "10.0.0.2", 5000));
    // Same id, but a new name, port and address. The id alone identifies a peer, so this changes
    // entry 0 and adds no third one.
    std::vector<uint8_t> a2 = hello(numbered_id(1), "Alpha2", 2011);
    ASSERT_TRUE(gbrt_lan_receive_datagram(a2.data(), a2.size(), "10.0.0.9", 6000));
    std::vector<GBLanPeer> p = peers();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_STREQ(p[0].nickname, "Alpha2");
    EXPECT_STREQ(p[0].address, "10.0.0.9");
    EXPECT_EQ(p[0].port, 2011);

    struct Step {
        uint64_t now;
        std::vector<std::string> left;
    };
    // A peer stays at exactly 10000 ms of silence and goes one later. Beta, heard at 5000, is
    // still there at 15000 and gone at 15001. Alpha2 lasts until 16000 because its second hello at
    // 6000 counts; measured from its first at 1000 it would already be missing in the first step.
    for (const Step& s : {Step{15000, {"Alpha2", "Beta"}}, Step{15001, {"Alpha2"}}, Step{16000, {"Alpha2"}},
                          Step{16001, {}}}) {
        gbrt_lan_expire_peers(s.now);
        std::vector<std::string> names;
        for (const GBLanPeer& q : peers()) names.push_back(q.nickname);
        EXPECT_EQ(names, s.left) << "at " << s.now;
    }
}

TEST_F(Lan, full_table_gives_the_least_recently_heard_place_away) {
    for (int i = 0; i < GB_LAN_MAX_PEERS; ++i) {
        std::vector<uint8_t> d = hello(numbered_id(i), "P" + std::to_string(i));
        // Entry 5 is the oldest at 10, while the others run from 100 to 131, so neither the first
        // nor the last place is the one to give up.
        const uint64_t seen = i == 5 ? 10 : 100 + i;
        ASSERT_TRUE(gbrt_lan_receive_datagram(d.data(), d.size(), "10.0.0.1", seen));
    }
    std::vector<uint8_t> d = hello(numbered_id(99), "Newcomer");
    ASSERT_TRUE(gbrt_lan_receive_datagram(d.data(), d.size(), "10.0.0.1", 500));
    std::vector<GBLanPeer> p = peers();
    ASSERT_EQ(p.size(), (size_t)GB_LAN_MAX_PEERS);
    // Entry 31 fills the gap at 5 and the newcomer is appended at 31, so table order is not
    // arrival order once a peer has been replaced.
    EXPECT_STREQ(p[5].nickname, "P31") << "the last entry moved into the freed place";
    EXPECT_STREQ(p[31].nickname, "Newcomer");
    for (const GBLanPeer& q : p) EXPECT_STRNE(q.nickname, "P5");
}

TEST_F(Lan, identity_is_made_once_and_kept_in_the_preferences) {
    const std::string first = gb_lan_self_uuid();
    ASSERT_EQ(first.size(), 36u);
    // A UUID is grouped 8-4-4-4-12, which puts the version digit at index 14 and the variant at
    // 19. The variant's top two bits are 10, leaving 8, 9, a or b.
    for (size_t i : {8, 13, 18, 23}) EXPECT_EQ(first[i], '-');
    EXPECT_EQ(first[14], '4') << "version 4";
    EXPECT_NE(std::string("89ab").find(first[19]), std::string::npos) << "variant bits";
    for (char c : first) EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << c;
    EXPECT_EQ(g_prefs["lan.uuid"], first);
    EXPECT_EQ(g_prefs["lan.nickname"], "Player-" + first.substr(0, 4));
    EXPECT_STREQ(gb_lan_self_nickname(), g_prefs["lan.nickname"].c_str());

    gb_lan_init();
    EXPECT_EQ(gb_lan_self_uuid(), first) << "a stored id is kept";

    // One character short, so the stored id is refused and a new one made. The nickname of 40
    // characters is cut to 32 instead of being replaced.
    g_prefs["lan.uuid"] = first.substr(0, 35);
    g_prefs["lan.nickname"] = std::string(40, 'z');
    gb_lan_init();
    EXPECT_NE(gb_lan_self_uuid(), first.substr(0, 35));
    EXPECT_EQ(std::strlen(gb_lan_self_uuid()), 36u);
    EXPECT_EQ(g_prefs["lan.uuid"], gb_lan_self_uuid()) << "the new id is stored back";
    EXPECT_EQ(std::string(gb_lan_self_nickname()), std::string(32, 'z'));

    gb_lan_set_self_nickname("Kestrel");
    EXPECT_STREQ(gb_lan_self_nickname(), "Kestrel");
    EXPECT_EQ(g_prefs["lan.nickname"], "Kestrel");
    // Null leaves the current nickname in place.
    gb_lan_set_self_nickname(nullptr);
    EXPECT_STREQ(gb_lan_self_nickname(), "Kestrel");
}

TEST_F(Lan, own_hello_carries_port_id_and_nickname) {
    gb_lan_set_self_nickname("Kestrel");
    gb_lan_set_advertised_port(1989);
    EXPECT_EQ(gb_lan_advertised_port(), 1989);
    // Left uninitialized, so the zero check at the end shows that the builder fills the padding
    // itself. Stray bytes there would make a receiver refuse the hello as text after a zero.
    uint8_t d[GB_LAN_HELLO_SIZE];
    gbrt_lan_build_hello(d);
    EXPECT_EQ(std::memcmp(d, "PG1!", 4), 0);
    EXPECT_EQ(d[4] | (d[5] << 8), 1);
    EXPECT_EQ(d[6] | (d[7] << 8), 1989);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d + 8), 36), gb_lan_self_uuid());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d + 44), 7), "Kestrel");
    for (int i = 44 + 7; i < GB_LAN_HELLO_SIZE; ++i) EXPECT_EQ(d[i], 0) << i;
}

TEST_F(Lan, relay_requests_all_fail_with_the_disabled_text) {
    GBRelayResult r;
    // Filled with a nonzero pattern first, so the zeros checked below must have been written by
    // the call.
    std::memset(&r, 0x5A, sizeof(r));
    gb_relay_register(&r, "relay.example", "room", "host", 1989, "nick", "id");
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.error, "netplay disabled in this build");
    EXPECT_EQ(r.found, 0);
    EXPECT_EQ(r.port, 0);
    std::memset(&r, 0x5A, sizeof(r));
    gb_relay_lookup(&r, "relay.example", "room", "join");
    EXPECT_EQ(r.ok, 0);
    EXPECT_STREQ(r.error, "netplay disabled in this build");
    GBRelayListResult list;
    std::memset(&list, 0x5A, sizeof(list));
    GBRelayRoomInfo rooms[4];
    gb_relay_list_rooms(&list, "relay.example", rooms, 4);
    EXPECT_EQ(list.ok, 0);
    EXPECT_EQ(list.count, 0);
    EXPECT_STREQ(list.error, "netplay disabled in this build");
    // Returns no result to check; the call only has to come back.
    gb_relay_unregister("relay.example", "room", "host");
}

// A loopback UDP socket standing in for the rest of the network.
struct Listener {
    int fd = -1;
    uint16_t port = 0;
    // Binds to port 0, so the system picks a free one, and getsockname then tells which. Parallel
    // runs thus do not compete for a fixed port.
    Listener() {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        socklen_t len = sizeof(sa);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~Listener() { ::close(fd); }
    // Waits for one datagram and returns false on timeout or error. The buffer is larger than a
    // hello, so an overlong one shows in the size instead of being cut to 76 bytes.
    bool next_hello(std::vector<uint8_t>* out) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, kWaitMs) <= 0) return false;
        out->assign(128, 0);
        ssize_t n = ::recv(fd, out->data(), out->size(), 0);
        if (n < 0) return false;
        out->resize((size_t)n);
        return true;
    }
    void send_to(uint16_t to, const std::vector<uint8_t>& d) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(to);
        ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    }
};

// Polls from the test's own thread, because the discovery thread handles datagrams and clock
// changes in its own time. The deadline uses the real clock, as the injected one may stand still.
bool eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

TEST_F(Lan, discovery_on_loopback_announces_hears_and_forgets_a_peer) {
    Listener net;
    g_now = 1000;
    gb_lan_set_clock(fake_now);
    // Clock, addresses and advertised port are all set before enabling, so that the very first
    // hello already goes to the listener and nowhere else. With port 0 the system chooses, so the
    // real port is asked for afterwards.
    gb_lan_set_bind_address(INADDR_LOOPBACK, 0);
    gb_lan_set_discovery_target(INADDR_LOOPBACK, net.port);
    gb_lan_set_advertised_port(2222);
    gb_lan_set_enabled(true);
    ASSERT_TRUE(gb_lan_is_enabled());
    const uint16_t port = gb_lan_bound_port();
    ASSERT_NE(port, 0);

    std::vector<uint8_t> d;
    ASSERT_TRUE(net.next_hello(&d)) << "the first pass announces at once";
    ASSERT_EQ(d.size(), (size_t)GB_LAN_HELLO_SIZE);
    EXPECT_EQ(std::memcmp(d.data(), "PG1!", 4), 0);
    EXPECT_EQ(d[6] | (d[7] << 8), 2222);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.data() + 8), 36), gb_lan_self_uuid());

    net.send_to(port, hello(kPeerId, "Rival", 3333));
    ASSERT_TRUE(eventually([] { return peers().size() == 1; }));
    std::vector<GBLanPeer> p = peers();
    // The address comes from the datagram's sender, but the port from the hello itself: 3333, not
    // the port of the listener's socket.
    EXPECT_STREQ(p[0].address, "127.0.0.1");
    EXPECT_EQ(p[0].port, 3333);
    EXPECT_EQ(p[0].last_seen_ms, 1000u);

    // The injected clock still stands at 1000, so the next hello cannot be the periodic one and
    // must come from the rename.
    gb_lan_set_self_nickname("Renamed");
    ASSERT_TRUE(net.next_hello(&d)) << "a new nickname is announced at once";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(d.data() + 44)), "Renamed");

    g_now = 1000 + GB_LAN_HELLO_INTERVAL_MS;
    ASSERT_TRUE(net.next_hello(&d)) << "and again every three seconds";

    // The peer was heard at 1000, so this is the first millisecond past its timeout.
    g_now = 1000 + GB_LAN_PEER_TIMEOUT_MS + 1;
    EXPECT_TRUE(eventually([] { return peers().empty(); }));

    // Heard again under a clock that no longer moves, the peer cannot expire, so the empty table
    // below must come from switching discovery off.
    net.send_to(port, hello(kPeerId, "Rival", 3333));
    ASSERT_TRUE(eventually([] { return peers().size() == 1; }));
    gb_lan_set_enabled(false);
    EXPECT_FALSE(gb_lan_is_enabled());
    EXPECT_TRUE(peers().empty()) << "the table lives only while discovery is on";
    EXPECT_EQ(gb_lan_bound_port(), 0);
}

}  // namespace
