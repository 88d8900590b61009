// UDP port probes and endpoint texts ("host:port") for the netplay views,
// used before an address goes to the host's netplay table. Probes bind a
// socket and close it at once: nothing is sent, nothing is connected.
#pragma once

#include <cstddef>

extern "C" {
// Starts the platform's sockets the first time (0), later calls answer
// non-zero at once. Callers ignore the result.
int lng_net_startup(void);
// 1 when an IPv4 UDP socket binds to `port` on all local addresses.
int launcher_udp_port_available(unsigned port);
// The first free port of start, start + 1, ... (start 7777 when out of
// range, count 32 when not positive, never past 65535), or -1.
int launcher_udp_find_free_port(unsigned start, int count);
// "0.0.0.0:<port>" with the first free port of 7778..7809: 0, else -1.
int launcher_udp_prepare_guest_bind(char* out, int size);
// The port after the last ':', 7777 when missing or not 1..65535.
int launcher_endpoint_port(const char* endpoint);
// Rewrites the buffer as "<host>:<port>" (host cut to 63, "0.0.0.0" when
// empty): 0, or -1 when refused or cut.
int launcher_endpoint_set_port(char* endpoint, int size, unsigned port);
}

// The searches with the probe given, so tests count and script probes.
using LauncherUdpProbe = int (*)(unsigned port);
int launcher_udp_find_free_port_with(unsigned start, int count, LauncherUdpProbe probe);
int launcher_udp_prepare_guest_bind_with(char* out, int size, LauncherUdpProbe probe);
