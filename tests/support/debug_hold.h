// A debugger holding the running program paused through its debug server,
// for tests that need the game held while something else happens. The
// connection stays open as long as the hold: the server lets go of its
// pause when its client leaves.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace kestrun_test {

// A connection to the running program's debug server on `port`, tried
// until it listens or `until` passes; -1 then.
inline int debug_connect(int port, std::chrono::steady_clock::time_point until) {
    while (std::chrono::steady_clock::now() < until) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(uint16_t(port));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return fd;
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// One request on a connection of its own, connecting until the server
// listens, answered by `until`; its answer line, or empty (a frozen game's
// server accepts the connection but never answers).
inline std::string debug_ask_by(int port, const std::string& request, std::chrono::steady_clock::time_point until) {
    const int fd = debug_connect(port, until);
    if (fd < 0) return "";
    const std::string line = request + "\n";
    std::string answer;
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == ssize_t(line.size())) {
        while (answer.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            answer.append(chunk, size_t(n));
        }
    }
    ::close(fd);
    return answer;
}

// The same within 30 s in all.
inline std::string debug_ask(int port, const std::string& request) {
    return debug_ask_by(port, request, std::chrono::steady_clock::now() + std::chrono::seconds(30));
}

class DebugHold {
public:
    // Connects (waiting up to 30 s for the server to listen) and pauses;
    // held() tells whether the game then stood still.
    explicit DebugHold(int port) {
        fd_ = debug_connect(port, std::chrono::steady_clock::now() + std::chrono::seconds(30));
        if (fd_ < 0 || ask(R"({"cmd":"pause","id":901})").find("\"ok\":true") == std::string::npos) return;
        // Held once two looks a while apart see the same frame.
        for (int i = 0; i < 50 && !held_; ++i) {
            const std::string before = ask(R"({"cmd":"frame","id":902})");
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            held_ = !before.empty() && before == ask(R"({"cmd":"frame","id":902})");
        }
    }
    ~DebugHold() {
        if (fd_ >= 0) ::close(fd_);
    }
    DebugHold(const DebugHold&) = delete;
    DebugHold& operator=(const DebugHold&) = delete;

    bool held() const { return held_; }

    // One request on the held connection and its answer line (empty when
    // none came within 10 s).
    std::string ask(const std::string& request) {
        const std::string line = request + "\n";
        if (fd_ < 0 || ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size())) return "";
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pending_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            pending_.append(chunk, size_t(n));
        }
        const size_t end = pending_.find('\n');
        if (end == std::string::npos) return "";
        const std::string answer = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return answer;
    }

private:
    int fd_ = -1;
    bool held_ = false;
    std::string pending_;
};

}  // namespace kestrun_test
