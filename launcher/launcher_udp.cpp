// UDP port probes and endpoint texts, on the runtime's socket layer.
#include "launcher/launcher_udp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/net_socket.h"

namespace {

constexpr int kDefaultPort = 7777;
// The guest range begins one above the default port, so the guest search never tries 7777.
constexpr unsigned kGuestFirst = 7778;
constexpr int kGuestCount = 32;

bool s_net_started = false;

}  // namespace

extern "C" {

int lng_net_startup(void) {
    // The 1 means the sockets were already started, not that something failed.
    if (s_net_started) return 1;
    gb_net_global_init();
    s_net_started = true;
    return 0;
}

int launcher_udp_port_available(unsigned port) {
    // Checked before the cast to 16 bits below, which would turn 65537 into port 1.
    if (port < 1 || port > 65535) return 0;
    lng_net_startup();
    const GBSocket s = gbnet_udp_socket();
    if (s == GB_SOCKET_INVALID) return 0;
    const bool bound = gbnet_bind_ipv4(s, 0, (uint16_t)port);
    // Closed before returning, so the port is free again for the game to bind.
    gbnet_close(s);
    return bound ? 1 : 0;
}

int launcher_udp_find_free_port(unsigned start, int count) {
    return launcher_udp_find_free_port_with(start, count, launcher_udp_port_available);
}

int launcher_udp_prepare_guest_bind(char* out, int size) {
    return launcher_udp_prepare_guest_bind_with(out, size, launcher_udp_port_available);
}

int launcher_endpoint_port(const char* endpoint) {
    if (!endpoint || !endpoint[0]) return kDefaultPort;
    const char* colon = strrchr(endpoint, ':');
    if (!colon || !colon[1]) return kDefaultPort;
    // atoi's reading (blanks, one sign, leading digits), without its overflow.
    const long v = strtol(colon + 1, nullptr, 10);
    // strtol stops at the limits of long for huge numbers, so those fail this range check like 0
    // or 70000 do.
    return v >= 1 && v <= 65535 ? (int)v : kDefaultPort;
}

int launcher_endpoint_set_port(char* endpoint, int size, unsigned port) {
    if (!endpoint || size < 4 || port < 1 || port > 65535) return -1;
    char host[64];
    const char* colon = strrchr(endpoint, ':');
    const size_t len = colon ? (size_t)(colon - endpoint) : strlen(endpoint);
    snprintf(host, sizeof host, "%.*s", (int)(len < 63 ? len : 63), endpoint);
    if (!host[0]) snprintf(host, sizeof host, "%s", "0.0.0.0");
    const int n = snprintf(endpoint, (size_t)size, "%s:%u", host, port);
    // snprintf returns the full length it wanted, so n >= size means a cut text; the buffer has
    // been changed by then even though the result is -1.
    return n > 0 && n < size ? 0 : -1;
}

}  // extern "C"

int launcher_udp_find_free_port_with(unsigned start, int count, LauncherUdpProbe probe) {
    if (start < 1 || start > 65535) start = kDefaultPort;
    if (count <= 0) count = 32;
    // Both limits end the search: start 65530 with count 32 probes only the six ports up to 65535.
    for (unsigned port = start; count > 0 && port <= 65535; ++port, --count)
        if (probe(port)) return (int)port;
    return -1;
}

int launcher_udp_prepare_guest_bind_with(char* out, int size, LauncherUdpProbe probe) {
    int found = -1;
    for (unsigned port = kGuestFirst; port < kGuestFirst + kGuestCount; ++port)
        if (probe(port)) {
            found = (int)port;
            break;
        }
    // The buffer is checked only after the search, as callers expect.
    if (found < 0 || !out || size < 16) return -1;
    const int n = snprintf(out, (size_t)size, "0.0.0.0:%d", found);
    return n > 0 && n < size ? 0 : -1;
}
