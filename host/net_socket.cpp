// POSIX side of the socket layer.
#include "host/net_socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>

namespace {

std::atomic<bool> s_net_initialised{false};

sockaddr_in ipv4_address(uint32_t ipv4, uint16_t port) {
    sockaddr_in sa;
    std::memset(&sa, 0, sizeof(sa));
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(ipv4);
    sa.sin_port = htons(port);
    return sa;
}

bool set_int_option(GBSocket s, int level, int name, int value) {
    return s >= 0 && setsockopt(s, level, name, &value, sizeof(value)) == 0;
}

bool set_nonblocking(GBSocket s, bool on) {
    int flags = fcntl(s, F_GETFL, 0);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(s, F_SETFL, flags) == 0;
}

bool stop_now(GBNetStopFn stop, void* user) { return stop && stop(user); }

// One address, non-blocking, so that a silent host costs at most the
// timeout and a stop request is seen within one slice.
GBSocket connect_one(const addrinfo* ai, int timeout_ms, GBNetStopFn stop, void* user, int* error) {
    GBSocket s = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (s < 0) {
        *error = errno;
        return GB_SOCKET_INVALID;
    }
    if (!set_nonblocking(s, true)) {
        *error = errno;
        close(s);
        return GB_SOCKET_INVALID;
    }
    int rc = connect(s, ai->ai_addr, ai->ai_addrlen);
    if (rc != 0 && errno != EINPROGRESS) {
        *error = errno;
        close(s);
        return GB_SOCKET_INVALID;
    }
    if (rc != 0) {
        int waited = 0;
        for (;;) {
            if (stop_now(stop, user)) {
                *error = ECANCELED;
                close(s);
                return GB_SOCKET_INVALID;
            }
            pollfd pfd{s, POLLOUT, 0};
            int slice = timeout_ms - waited < 50 ? timeout_ms - waited : 50;
            int pr = poll(&pfd, 1, slice);
            if (pr < 0 && errno == EINTR) continue;
            if (pr < 0) {
                *error = errno;
                close(s);
                return GB_SOCKET_INVALID;
            }
            if (pr > 0) break;
            waited += slice;
            if (waited >= timeout_ms) {
                *error = ETIMEDOUT;
                close(s);
                return GB_SOCKET_INVALID;
            }
        }
        int so_error = 0;
        socklen_t len = sizeof(so_error);
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) so_error = errno;
        if (so_error != 0) {
            *error = so_error;
            close(s);
            return GB_SOCKET_INVALID;
        }
    }
    if (!set_nonblocking(s, false)) {
        *error = errno;
        close(s);
        return GB_SOCKET_INVALID;
    }
    return s;
}

}  // namespace

extern "C" {

void gb_net_global_init(void) {
    if (s_net_initialised.exchange(true)) return;
    // Writes use MSG_NOSIGNAL; this also covers any other write to a socket
    // whose peer has gone.
    std::signal(SIGPIPE, SIG_IGN);
}

GBSocket gbnet_tcp_socket(void) { return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }
GBSocket gbnet_udp_socket(void) { return socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }

void gbnet_close(GBSocket s) {
    if (s >= 0) close(s);
}

void gbnet_shutdown(GBSocket s) {
    if (s >= 0) shutdown(s, SHUT_RDWR);
}

int gbnet_last_error(void) { return errno; }

bool gbnet_set_reuse(GBSocket s) { return set_int_option(s, SOL_SOCKET, SO_REUSEADDR, 1); }
bool gbnet_set_broadcast(GBSocket s) { return set_int_option(s, SOL_SOCKET, SO_BROADCAST, 1); }
bool gbnet_set_nodelay(GBSocket s) { return set_int_option(s, IPPROTO_TCP, TCP_NODELAY, 1); }
bool gbnet_set_send_buffer(GBSocket s, int bytes) { return set_int_option(s, SOL_SOCKET, SO_SNDBUF, bytes); }

bool gbnet_set_recv_timeout_ms(GBSocket s, int ms) {
    timeval tv;
    tv.tv_sec = ms / 1000;
    tv.tv_usec = (ms % 1000) * 1000;
    return s >= 0 && setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv)) == 0;
}

bool gbnet_bind_ipv4(GBSocket s, uint32_t ipv4, uint16_t port) {
    sockaddr_in sa = ipv4_address(ipv4, port);
    return s >= 0 && bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
}

bool gbnet_listen(GBSocket s, int backlog) { return s >= 0 && listen(s, backlog) == 0; }

uint16_t gbnet_local_port(GBSocket s) {
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    if (s < 0 || getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0 || sa.sin_family != AF_INET) return 0;
    return ntohs(sa.sin_port);
}

int gbnet_wait_readable(GBSocket s, int timeout_ms) {
    pollfd pfd{s, POLLIN, 0};
    for (;;) {
        int pr = poll(&pfd, 1, timeout_ms);
        if (pr < 0 && errno == EINTR) continue;
        if (pr < 0) return -1;
        return pr > 0 ? 1 : 0;
    }
}

int gbnet_wait_readable_any(const GBSocket* sockets, uint8_t* readable, int count, int timeout_ms) {
    constexpr int kMax = 64;
    if (count < 0 || count > kMax) return -1;
    pollfd pfd[kMax];
    for (int i = 0; i < count; ++i) pfd[i] = pollfd{sockets[i], POLLIN, 0};
    for (;;) {
        int pr = poll(pfd, nfds_t(count), timeout_ms);
        if (pr < 0 && errno == EINTR) continue;
        if (pr < 0) return -1;
        for (int i = 0; i < count; ++i) readable[i] = pfd[i].revents != 0;
        return pr;
    }
}

bool gbnet_peer_closed(GBSocket s) {
    if (s < 0) return true;
#ifdef POLLRDHUP
    // The far end's close is known as soon as its FIN is in, behind any
    // bytes it sent before.
    pollfd pfd{s, POLLRDHUP, 0};
    int pr;
    do {
        pr = poll(&pfd, 1, 0);
    } while (pr < 0 && errno == EINTR);
    return pr > 0 && (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
#else
    char byte;
    const ssize_t n = recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n == 0;
#endif
}

GBSocket gbnet_accept(GBSocket s, char* addr, size_t cap, uint16_t* port) {
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    GBSocket c;
    do {
        c = accept4(s, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC);
    } while (c < 0 && errno == EINTR);
    if (c < 0) return GB_SOCKET_INVALID;
    if (addr && cap) {
        if (!inet_ntop(AF_INET, &sa.sin_addr, addr, (socklen_t)cap)) addr[0] = '\0';
    }
    if (port) *port = ntohs(sa.sin_port);
    return c;
}

GBSocket gbnet_connect(const char* host, uint16_t port, int timeout_ms, GBNetStopFn stop, void* user,
                       const char** resolve_error, int* error) {
    *resolve_error = nullptr;
    *error = 0;
    char service[8];
    std::snprintf(service, sizeof(service), "%u", (unsigned)port);
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    int rc = getaddrinfo(host, service, &hints, &list);
    if (rc != 0) {
        *resolve_error = gai_strerror(rc);
        return GB_SOCKET_INVALID;
    }
    GBSocket s = GB_SOCKET_INVALID;
    for (const addrinfo* ai = list; ai && s < 0; ai = ai->ai_next) {
        if (stop_now(stop, user)) {
            *error = ECANCELED;
            break;
        }
        s = connect_one(ai, timeout_ms, stop, user, error);
    }
    freeaddrinfo(list);
    return s;
}

bool gbnet_send_all(GBSocket s, const void* data, size_t length) {
    if (s < 0) return false;
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = send(s, p, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        length -= (size_t)n;
    }
    return true;
}

long gbnet_send_now(GBSocket s, const void* data, size_t length) {
    if (s < 0) return -1;
    for (;;) {
        ssize_t n = send(s, data, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return long(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int gbnet_recv_exact(GBSocket s, void* data, size_t length, int slice_ms, GBNetStopFn stop, void* user) {
    char* p = static_cast<char*>(data);
    while (length > 0) {
        if (stop_now(stop, user)) return -2;
        int w = gbnet_wait_readable(s, slice_ms);
        if (w < 0) return -1;
        if (w == 0) continue;
        ssize_t n = recv(s, p, length, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        if (n < 0) return -1;
        if (n == 0) return 0;
        p += n;
        length -= (size_t)n;
    }
    return 1;
}

bool gbnet_sendto_ipv4(GBSocket s, const void* data, size_t length, uint32_t ipv4, uint16_t port) {
    sockaddr_in sa = ipv4_address(ipv4, port);
    ssize_t n;
    do {
        n = sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    } while (n < 0 && errno == EINTR);
    return n == (ssize_t)length;
}

long gbnet_recvfrom(GBSocket s, void* data, size_t cap, char* addr, size_t addr_cap) {
    sockaddr_in sa;
    socklen_t len = sizeof(sa);
    std::memset(&sa, 0, sizeof(sa));
    ssize_t n = recvfrom(s, data, cap, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (n < 0) return -1;
    if (addr && addr_cap) {
        if (sa.sin_family != AF_INET || !inet_ntop(AF_INET, &sa.sin_addr, addr, (socklen_t)addr_cap)) addr[0] = '\0';
    }
    return (long)n;
}

long long gbnet_tcp_table_owner(const char* table, uint32_t local_addr, uint16_t local_port, uint32_t remote_addr,
                                uint16_t remote_port) {
    if (!table) return -1;
    // The kernel prints each 32-bit word of an address as it lies in memory.
    const uint32_t mapped_word = htonl(0x0000FFFFu);
    auto same_end = [&](const char* hex, unsigned port, uint32_t addr, uint16_t want_port) {
        if (port != want_port) return false;
        const size_t n = std::strlen(hex);
        uint32_t words[4] = {};
        if (n != 8 && n != 32) return false;
        for (size_t w = 0; w < n / 8; ++w) {
            char part[9];
            std::memcpy(part, hex + 8 * w, 8);
            part[8] = '\0';
            words[w] = uint32_t(std::strtoul(part, nullptr, 16));
        }
        if (n == 8) return words[0] == addr;
        return words[0] == 0 && words[1] == 0 && words[2] == mapped_word && words[3] == addr;
    };
    // Only a live connection names its owner: a peer that has closed
    // already (FIN_WAIT, TIME_WAIT, CLOSE, ...) may be an orphan the kernel
    // lists as uid 0, whoever opened it.
    constexpr unsigned kEstablished = 0x01;
    for (const char* line = table; *line;) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end ? size_t(end - line) : std::strlen(line);
        char row[512];
        if (length < sizeof row) {
            std::memcpy(row, line, length);
            row[length] = '\0';
            char local[33], remote[33];
            unsigned lport = 0, rport = 0, state = 0;
            long long uid = -1;
            // sl local rem st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
            if (std::sscanf(row, " %*u: %32[0-9A-Fa-f]:%x %32[0-9A-Fa-f]:%x %x %*x:%*x %*x:%*x %*x %lld", local, &lport,
                            remote, &rport, &state, &uid) == 6 &&
                state == kEstablished && uid >= 0 && same_end(local, lport, local_addr, local_port) &&
                same_end(remote, rport, remote_addr, remote_port))
                return uid;
        }
        if (!end) break;
        line = end + 1;
    }
    return -1;
}

long long gbnet_peer_uid(GBSocket s) {
#ifdef __linux__
    sockaddr_in mine{}, peer{};
    socklen_t mine_len = sizeof mine, peer_len = sizeof peer;
    if (s < 0 || getsockname(s, reinterpret_cast<sockaddr*>(&mine), &mine_len) != 0 ||
        getpeername(s, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0 || mine.sin_family != AF_INET ||
        peer.sin_family != AF_INET)
        return -1;
    // A client socket opened for IPv6 and connected to the IPv4 address is
    // listed in the second table.
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        std::string text;
        char chunk[65536];
        ssize_t n;
        // A busy machine lists many sockets; far more than any has is cut.
        constexpr size_t kTableMax = size_t(64) << 20;
        while (text.size() < kTableMax && ((n = read(fd, chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0) text.append(chunk, size_t(n));
        close(fd);
        const long long uid = gbnet_tcp_table_owner(text.c_str(), peer.sin_addr.s_addr, ntohs(peer.sin_port),
                                                    mine.sin_addr.s_addr, ntohs(mine.sin_port));
        if (uid >= 0) return uid;
    }
    return -1;
#else
    (void)s;
    return -1;
#endif
}

bool gbnet_set_nonblocking(GBSocket s) { return s >= 0 && set_nonblocking(s, true); }

GBSocket gbnet_accept_nonblocking(GBSocket s) {
    if (s < 0) return GB_SOCKET_INVALID;
    GBSocket c;
    do {
        c = accept4(s, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    } while (c < 0 && errno == EINTR);
    return c < 0 ? GB_SOCKET_INVALID : c;
}

long gbnet_recv_nonblocking(GBSocket s, void* data, size_t cap) {
    ssize_t n;
    do {
        n = recv(s, data, cap, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return (long)n;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? GBNET_WOULD_BLOCK : GBNET_IO_ERROR;
}

long gbnet_send_nonblocking(GBSocket s, const void* data, size_t length) {
    ssize_t n;
    do {
        n = send(s, data, length, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return (long)n;
    return (errno == EAGAIN || errno == EWOULDBLOCK) ? GBNET_WOULD_BLOCK : GBNET_IO_ERROR;
}

uint64_t gbnet_monotonic_ms(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void gbnet_log(const char* tag, const char* fmt, ...) {
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof(line), fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "[%s] %s\n", tag, line);
}

}  // extern "C"
