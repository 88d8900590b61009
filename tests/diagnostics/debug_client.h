// A loopback client for the debug-server tests: it connects to the server
// on a port the test picked, and while it waits for a line it runs the
// server's poll itself (unless told not to), so single-threaded tests stay
// deterministic. Every wait is bounded.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/debug_internal.h"

namespace dbgtest {

// A port nobody listens on right now, below the kernel's range of ports for
// outgoing connections: a port read back from bind(0) is one the kernel may
// hand to any connection a moment later, before the program under test binds
// it. Each process starts its search at a place of its own.
inline int free_port() {
    static int next = 0;
    for (int tries = 0; tries < 2000; ++tries) {
        const int port = 20000 + (int(::getpid()) * 97 + next++) % 12000;
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(uint16_t(port));
        const bool free = bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        close(s);
        if (free) return port;
    }
    return 0;
}

// The exit status of child `pid` once it ends within ten seconds (then
// `pid` becomes -1), else -1.
inline int wait_exit_status(pid_t& pid) {
    int status = 0;
    for (int i = 0; i < 1000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

class Client {
public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(uint16_t(port));
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    }
    ~Client() { close_now(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }

    void close_now() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

    void send_raw(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += size_t(n);
        }
    }

    // One line without its line feed; empty when none came in time. With
    // `pump` the server is polled between reads.
    std::string line(int timeout_ms = 2000, bool pump = true) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            const size_t lf = buffer_.find('\n');
            if (lf != std::string::npos) {
                std::string out = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                return out;
            }
            if (closed_ || std::chrono::steady_clock::now() >= deadline) return {};
            if (pump) gb_debug_server_poll();
            read_some(pump ? 0 : 5);
        }
    }

    // A request and its one reply line.
    std::string request(const std::string& text) {
        send_raw(text + "\n");
        return line();
    }

    // True when the server closed the connection within the time.
    bool closed_by_server(int timeout_ms = 2000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!closed_ && std::chrono::steady_clock::now() < deadline) {
            gb_debug_server_poll();
            read_some(1);
        }
        return closed_;
    }

    const std::string& pending() const { return buffer_; }

    // Reads what has arrived (waiting at most `wait_ms`) without polling.
    void read_some(int wait_ms) {
        if (fd_ < 0 || closed_) return;
        pollfd pfd{fd_, POLLIN, 0};
        if (::poll(&pfd, 1, wait_ms) <= 0) return;
        char chunk[65536];
        ssize_t n = recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0) closed_ = true;
        if (n > 0) buffer_.append(chunk, size_t(n));
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string buffer_;
};

// A started server on a fresh port, shut down again at the end.
struct Server {
    int port;
    explicit Server(GBContext* ctx = nullptr) : port(free_port()) {
        debugsrv::reset_all();
        gb_debug_server_set_context(ctx);
        gb_debug_server_init(port);
    }
    ~Server() {
        gb_debug_server_shutdown();
        gb_debug_server_set_context(nullptr);
    }
    // A client the server has accepted.
    std::unique_ptr<Client> connect() {
        auto c = std::make_unique<Client>(port);
        for (int i = 0; i < 200 && !gb_debug_server_is_connected(); ++i) {
            gb_debug_server_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return c;
    }
};

}  // namespace dbgtest

#ifdef KESTRUN_PAUSE_CHILD
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>

#include "harness_fixture.h"

extern char** environ;

namespace dbgtest {

// The stand-in game process (debug_pause_child): a machine with battery
// RAM whose save callback writes `battery`, served on its own port. This
// side only reads; the child polls.
struct ChildGame {
    std::string dir;
    std::string battery;
    pid_t pid = -1;
    std::unique_ptr<Client> client;

    ChildGame() {
        char tmpl[] = "/tmp/kestrun-dbg-XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
        battery = dir + "/battery.sav";
        const std::string port = std::to_string(free_port());
        char* const argv[] = {const_cast<char*>(KESTRUN_PAUSE_CHILD), const_cast<char*>(port.c_str()),
                              const_cast<char*>(battery.c_str()), nullptr};
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (posix_spawn(&pid, KESTRUN_PAUSE_CHILD, nullptr, nullptr, argv, environ) != 0) pid = -1;
        for (int i = 0; pid > 0 && i < 300; ++i) {
            client = std::make_unique<Client>(std::stoi(port));
            if (client->connected()) break;
            client.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ChildGame() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        std::remove(battery.c_str());
        rmdir(dir.c_str());
    }

    std::string request(const std::string& text) {
        client->send_raw(text + "\n");
        return client->line(3000, false);
    }

    // The exit status once the child ends within five seconds, else -1.
    int exit_status() {
        int status = 0;
        for (int i = 0; i < 500; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }

    std::vector<uint8_t> saved_battery() const { return fixture::read_file(battery); }
};

}  // namespace dbgtest
#endif
