// Helpers for the serial-peripheral tests: a small machine whose serial port
// is driven through the bus and the clock, a raw BGB peer on loopback
// written straight on POSIX sockets (so the wire format is checked by code
// that shares nothing with the link), and bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/gb_context.h"
#include "runtime/link.h"
#include "runtime/printer.h"

namespace link_test {

// Bounded waits only keep a broken build from hanging; nothing is timed.
constexpr int kWaitMs = 20000;

struct Machine {
    GBContext* ctx = nullptr;

    explicit Machine(const char* title = "LINKTEST") {
        ctx = gb_context_create(vellora_default_config());
        std::vector<uint8_t> rom(0x8000, 0);
        std::strncpy(reinterpret_cast<char*>(&rom[0x134]), title, 15);
        rom[0x143] = 0xC0;
        gb_context_load_rom(ctx, rom.data(), rom.size());
        gb_context_reset(ctx, 1);
        GBPlatformCallbacks cb{};
        cb.on_serial_byte = platform_on_serial_byte;
        gb_set_platform_callbacks(ctx, &cb);
    }
    ~Machine() { gb_context_destroy(ctx); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    uint8_t sb() const { return ctx->io[0x01]; }
    bool transfer_running() const { return (ctx->io[0x02] & 0x80) != 0; }
    bool serial_irq() const { return (ctx->io[0x0F] & 0x08) != 0; }

    // Internal clock: the byte leaves when the shift is done, 4,092 cycles
    // after a DIV write.
    void send_as_master(uint8_t byte) {
        ctx->io[0x0F] &= (uint8_t)~0x08;
        gb_write8(ctx, 0xFF01, byte);
        gb_write8(ctx, 0xFF04, 0x00);
        gb_write8(ctx, 0xFF02, 0x81);
        for (int i = 0; i < 4092 / 4; ++i) gb_tick(ctx, 4);
    }
    // External clock: the byte waits for the other side's clock.
    void arm_slave(uint8_t byte) {
        ctx->io[0x0F] &= (uint8_t)~0x08;
        gb_write8(ctx, 0xFF01, byte);
        gb_write8(ctx, 0xFF02, 0x80);
    }
};

inline bool wait_until(const std::function<bool()>& done, GBContext* tick_ctx, int timeout_ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        gb_serial_link_tick(tick_ctx);
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

struct Packet {
    uint8_t cmd = 0, b2 = 0, b3 = 0, b4 = 0;
    uint32_t ts = 0;
};

inline std::vector<uint8_t> encode(const Packet& p) {
    return {p.cmd, p.b2, p.b3, p.b4, (uint8_t)p.ts, (uint8_t)(p.ts >> 8), (uint8_t)(p.ts >> 16),
            (uint8_t)(p.ts >> 24)};
}

// The far end of the cable, driven by the test.
struct RawPeer {
    int fd = -1;

    ~RawPeer() { close_now(); }
    void close_now() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    bool connect_to(uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0) return false;
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        return true;
    }

    bool send(const Packet& p) {
        std::vector<uint8_t> b = encode(p);
        return ::send(fd, b.data(), b.size(), MSG_NOSIGNAL) == (ssize_t)b.size();
    }

    // Reads one packet while ticking the link; false on end of stream or
    // when nothing comes.
    bool recv(Packet* out, GBContext* tick_ctx) {
        uint8_t b[8];
        size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (got < 8 && std::chrono::steady_clock::now() < deadline) {
            gb_serial_link_tick(tick_ctx);
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 1) <= 0) continue;
            ssize_t n = ::recv(fd, b + got, 8 - got, 0);
            if (n <= 0) return false;
            got += (size_t)n;
        }
        if (got < 8) return false;
        out->cmd = b[0];
        out->b2 = b[1];
        out->b3 = b[2];
        out->b4 = b[3];
        out->ts = (uint32_t)b[4] | ((uint32_t)b[5] << 8) | ((uint32_t)b[6] << 16) | ((uint32_t)b[7] << 24);
        return true;
    }

    // The next packet with this command, skipping status chatter.
    bool recv_cmd(uint8_t cmd, Packet* out, GBContext* tick_ctx) {
        for (int i = 0; i < 1000; ++i) {
            if (!recv(out, tick_ctx)) return false;
            if (out->cmd == cmd) return true;
        }
        return false;
    }

    // True once the other side closed (end of stream).
    bool sees_end(GBContext* tick_ctx) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            gb_serial_link_tick(tick_ctx);
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 1) <= 0) continue;
            uint8_t b[64];
            ssize_t n = ::recv(fd, b, sizeof(b), 0);
            if (n <= 0) return true;
        }
        return false;
    }
};

// A loopback listener standing in for a far host.
struct RawListener {
    int fd = -1;
    uint16_t port = 0;

    RawListener() {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = 0;
        ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
        ::listen(fd, 4);
        socklen_t len = sizeof(sa);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
        port = ntohs(sa.sin_port);
    }
    ~RawListener() {
        if (fd >= 0) ::close(fd);
    }

    // Accepts one connection into `peer`, ticking the link meanwhile.
    bool accept_into(RawPeer* peer, GBContext* tick_ctx) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
        while (std::chrono::steady_clock::now() < deadline) {
            gb_serial_link_tick(tick_ctx);
            pollfd pfd{fd, POLLIN, 0};
            if (::poll(&pfd, 1, 1) <= 0) continue;
            peer->fd = ::accept(fd, nullptr, nullptr);
            return peer->fd >= 0;
        }
        return false;
    }
};

// A loopback port with nothing listening on it.
inline uint16_t closed_port() {
    RawListener l;
    return l.port;  // closed again when `l` goes
}

}  // namespace link_test
