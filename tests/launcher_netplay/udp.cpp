// UDP port probes and endpoint texts. The searches run on a scripted probe
// that records every port asked; the real probe is tried on loopback ports
// the test itself holds.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "launcher/launcher_udp.h"

namespace {

// Ports in the order they were asked, repeats kept, so a test can check the whole path of a search
// and not just its result. Entries pile up until reset() is called.
std::vector<unsigned> g_probed;
std::set<unsigned> g_busy;

// The port is recorded before the answer is chosen, so busy ports show up in g_probed too. 1 means
// free, 0 means taken.
int scripted_probe(unsigned port) {
    g_probed.push_back(port);
    return g_busy.count(port) ? 0 : 1;
}
int all_busy(unsigned port) {
    g_probed.push_back(port);
    return 0;
}

// Called without arguments it also empties the busy set, which makes every port free for
// scripted_probe.
void reset(std::initializer_list<unsigned> busy = {}) {
    g_probed.clear();
    g_busy = busy;
}

// Both ends are included: range(7777, 7808) holds 32 ports.
std::vector<unsigned> range(unsigned a, unsigned b) {
    std::vector<unsigned> v;
    for (unsigned p = a; p <= b; ++p) v.push_back(p);
    return v;
}

// A UDP socket bound to 127.0.0.1 on a port the system picks.
struct HeldPort {
    int fd = -1;
    unsigned port = 0;
    HeldPort() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // sin_port is still zero here, which asks the system for a port. If the socket or the bind
        // fails, port stays 0 and the test has to check for that.
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            socklen_t len = sizeof sa;
            // bind does not write the chosen port back into sa, so it has to be read from the
            // socket.
            getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
            port = ntohs(sa.sin_port);
        }
    }
    // Clearing fd keeps the destructor from closing the same number twice. port is kept, so the
    // test can probe it again after the release.
    void release() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    ~HeldPort() { release(); }
};

}  // namespace

TEST(UdpPorts, host_search_ranges) {
    reset();
    // Start 0 and count 0 take the defaults: 7777 and 32 ports.
    EXPECT_EQ(launcher_udp_find_free_port_with(0, 0, all_busy), -1);
    EXPECT_EQ(g_probed, range(7777, 7808));
    reset();
    // A start above 65535 and a negative count fall back to the same defaults as zeros.
    EXPECT_EQ(launcher_udp_find_free_port_with(70000, -5, all_busy), -1);
    EXPECT_EQ(g_probed, range(7777, 7808));
    reset();
    // Never past 65535.
    EXPECT_EQ(launcher_udp_find_free_port_with(65530, 32, all_busy), -1);
    // Six ports are asked here, not 32.
    EXPECT_EQ(g_probed, range(65530, 65535));
    reset({9000, 9001});
    // The search stops at the first free port: 9003 and 9004 are within the count but never asked.
    EXPECT_EQ(launcher_udp_find_free_port_with(9000, 5, scripted_probe), 9002);
    EXPECT_EQ(g_probed, range(9000, 9002));
    reset({9000});
    // The count includes the start port, so a count of 1 tries 9000 alone and does not move on to
    // 9001.
    EXPECT_EQ(launcher_udp_find_free_port_with(9000, 1, scripted_probe), -1);
}

TEST(UdpPorts, guest_bind_takes_the_first_free_guest_port) {
    char buf[64];
    reset({7778});
    ASSERT_EQ(launcher_udp_prepare_guest_bind_with(buf, sizeof buf, scripted_probe), 0);
    EXPECT_STREQ(buf, "0.0.0.0:7779");
    reset();
    ASSERT_EQ(launcher_udp_prepare_guest_bind_with(buf, sizeof buf, scripted_probe), 0);
    EXPECT_STREQ(buf, "0.0.0.0:7778");
    // A 15-byte buffer is refused even though a port was free.
    reset();
    char small[15];
    EXPECT_EQ(launcher_udp_prepare_guest_bind_with(small, sizeof small, scripted_probe), -1);
    EXPECT_EQ(g_probed.size(), 1u);
    EXPECT_EQ(launcher_udp_prepare_guest_bind_with(nullptr, 64, scripted_probe), -1);
    reset();
    EXPECT_EQ(launcher_udp_prepare_guest_bind_with(buf, sizeof buf, all_busy), -1);
    EXPECT_EQ(g_probed, range(7778, 7809));
}

TEST(UdpPorts, real_probe_sees_a_held_loopback_port) {
    // Each test runs in a process of its own: this is the first start.
    EXPECT_EQ(lng_net_startup(), 0);
    EXPECT_NE(lng_net_startup(), 0);
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
    HeldPort held;
    // Port 0 is reported as unavailable anyway, so without this stop a failed bind would let the
    // next check pass for the wrong reason.
    ASSERT_GT(held.port, 0u);
    EXPECT_EQ(launcher_udp_port_available(held.port), 0);
    EXPECT_EQ(launcher_udp_find_free_port(held.port, 1), -1);
    held.release();
    EXPECT_EQ(launcher_udp_port_available(held.port), 1);
    EXPECT_EQ(launcher_udp_find_free_port(held.port, 1), (int)held.port);
}

TEST(UdpEndpoints, reading_the_port) {
    const struct {
        const char* text;
        int port;
    } cases[] = {
        {"", 7777},          {"10.0.0.2", 7777},     {"10.0.0.2:", 7777},        {"10.0.0.2:0", 7777},
        {"host:70000", 7777}, {"host:abc", 7777},     {"host:12ab", 12},          {"a:b:9000", 9000},
        {"host: 8000", 8000}, {"host:+8001", 8001},   {"host:-5", 7777},          {"host:65535", 65535},
        {"host:99999999999999999999", 7777},
    };
    // The port is read after the last colon, and reading ends at the first non-digit: "12ab" gives
    // 12. A missing, zero, negative or too large number gives 7777.
    for (const auto& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << c.text;
    EXPECT_EQ(launcher_endpoint_port(nullptr), 7777);
}

TEST(UdpEndpoints, rewriting_the_port) {
    const struct {
        const char* before;
        unsigned port;
        int result;
        const char* after;
    } cases[] = {
        {"", 8000, 0, "0.0.0.0:8000"},
        {":1234", 8000, 0, "0.0.0.0:8000"},
        {"10.0.0.2", 8000, 0, "10.0.0.2:8000"},
        {"10.0.0.2:7777", 9000, 0, "10.0.0.2:9000"},
        {"a:b:7777", 9000, 0, "a:b:9000"},
        {"10.0.0.2:7777", 0, -1, "10.0.0.2:7777"},
        {"10.0.0.2:7777", 65536, -1, "10.0.0.2:7777"},
    };
    for (const auto& c : cases) {
        char buf[128];
        snprintf(buf, sizeof buf, "%s", c.before);
        EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, c.port), c.result) << c.before;
        EXPECT_STREQ(buf, c.after);
    }
    // A long host part keeps its first 63 characters.
    char buf[128];
    // The 82 characters fit in buf, so the cut to 63 is made by the call under test.
    snprintf(buf, sizeof buf, "%s:1", std::string(80, 'h').c_str());
    EXPECT_EQ(launcher_endpoint_set_port(buf, sizeof buf, 5), 0);
    EXPECT_EQ(std::string(buf), std::string(63, 'h') + ":5");
    // Too small to hold the text: -1, the cut text stays.
    char tiny[8] = "abcdef";
    // "abcdef:7777" needs 12 bytes. Eight leave room for seven characters and the terminator,
    // hence "abcdef:".
    EXPECT_EQ(launcher_endpoint_set_port(tiny, sizeof tiny, 7777), -1);
    EXPECT_STREQ(tiny, "abcdef:");
    EXPECT_EQ(launcher_endpoint_set_port(tiny, 3, 7777), -1);
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 64, 7777), -1);
}
