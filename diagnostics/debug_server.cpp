// The debug server's transport: port and socket set-up, the one-client
// connection, request framing and dispatch, the bounded send ring with its
// drop accounting, and the flat JSON helpers every command uses.
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <strings.h>
#include <unistd.h>

#include "diagnostics/debug_internal.h"
#include "host/net_socket.h"

namespace debugsrv {
namespace {

constexpr int kDefaultPort = 4370;
constexpr int kRecvSize = 8192;
constexpr uint32_t kRingSize = 1u << 20;
constexpr uint32_t kRingMask = kRingSize - 1;
constexpr int kFormatSize = 16384;

int s_port = kDefaultPort;
GBSocket s_listen = GB_SOCKET_INVALID;
GBSocket s_client = GB_SOCKET_INVALID;
GBContext* s_ctx = nullptr;
char s_recv_buf[kRecvSize];
int s_recv_len = 0;
char s_send_buf[kRingSize];
uint32_t s_send_head = 0;
uint32_t s_send_tail = 0;
uint64_t s_send_drops = 0;
uint64_t s_send_drops_reported = 0;
// A request line longer than the receive buffer is skipped up to its line
// feed; the client hears about it once.
bool s_discarding = false;

uint32_t ring_used() { return (s_send_tail - s_send_head) & kRingMask; }
uint32_t ring_free() { return kRingSize - 1 - ring_used(); }

void ring_reset() {
    s_send_head = s_send_tail = 0;
    s_send_drops = s_send_drops_reported = 0;
}

void ring_put(const char* data, uint32_t length) {
    const uint32_t first = length < kRingSize - s_send_tail ? length : kRingSize - s_send_tail;
    std::memcpy(s_send_buf + s_send_tail, data, first);
    std::memcpy(s_send_buf, data + first, length - first);
    s_send_tail = (s_send_tail + length) & kRingMask;
}

void close_client() {
    gbnet_close(s_client);
    s_client = GB_SOCKET_INVALID;
    ring_reset();
    s_recv_len = 0;
    s_recv_buf[0] = '\0';
    s_discarding = false;
}

// The peer left or failed: the game runs on with the player's input.
void end_connection() {
    close_client();
    connection_ended();
}

// A web page the player opens can make the browser send an HTTP request to
// this port, with its body lines after the headers. Such a connection is
// dropped before any of its lines runs; a JSON client never sends either.
bool looks_like_http(const char* line) {
    if (strncasecmp(line, "Host:", 5) == 0) return true;
    const char* p = line;
    while (*p >= 'A' && *p <= 'Z') ++p;
    if (p == line || *p != ' ') return false;
    const char* target = p + 1;
    const char* space = std::strchr(target, ' ');
    return space && space > target && std::strncmp(space, " HTTP/", 6) == 0;
}

void command_name(const char* line, char* name, size_t size) {
    if (json_get_str(line, "cmd", name, size)) return;
    std::snprintf(name, size, "%.63s", line);
    size_t n = std::strlen(name);
    while (n > 0 && (name[n - 1] == ' ' || name[n - 1] == '\r')) name[--n] = '\0';
}

void run_line(const char* line) {
    char name[64];
    command_name(line, name, sizeof name);
    // Replies carry the id as a 32-bit number: a larger one could only come
    // back as another request's id.
    long long id_value = 0;
    if (arg_decimal_in(line, "id", INT32_MIN, INT32_MAX, &id_value) == ArgRead::out_of_range) {
        reply_error(0, "id out of range");
        return;
    }
    const int id = int(id_value);
    for (const Command* c = s_commands; c->name; ++c) {
        if (std::strcmp(c->name, name) == 0) {
            c->handler(id, line);
            return;
        }
    }
    if (!gb_debug_game()->handle_cmd(name, id, line)) reply_error(id, "unknown command");
}

void receive() {
    if (s_recv_len > kRecvSize - 2) return;
    const long n = gbnet_recv_nonblocking(s_client, s_recv_buf + s_recv_len, size_t(kRecvSize - 1 - s_recv_len));
    if (n == GBNET_WOULD_BLOCK) return;
    if (n == 0) {
        std::fprintf(stderr, "[debug] Client disconnected\n");
        end_connection();
        return;
    }
    if (n < 0) {
        std::fprintf(stderr, "[debug] recv error %d, dropping client\n", gbnet_last_error());
        end_connection();
        return;
    }
    s_recv_len += int(n);
    s_recv_buf[s_recv_len] = '\0';
    if (s_discarding) {
        // By length, not as a string: a NUL byte may come before the line feed.
        char* lf = static_cast<char*>(std::memchr(s_recv_buf, '\n', size_t(s_recv_len)));
        if (!lf) {
            s_recv_len = 0;
            s_recv_buf[0] = '\0';
            return;
        }
        const int cut = int(lf - s_recv_buf) + 1;
        std::memmove(s_recv_buf, lf + 1, size_t(s_recv_len - cut + 1));
        s_recv_len -= cut;
        s_discarding = false;
    }
}

void run_buffered_lines() {
    char* lf;
    // Lines are found by length: a NUL byte inside a line must not hide its
    // line feed and every line after it.
    while (s_client != GB_SOCKET_INVALID &&
           (lf = static_cast<char*>(std::memchr(s_recv_buf, '\n', size_t(s_recv_len)))) != nullptr) {
        const int length = int(lf - s_recv_buf);
        *lf = '\0';
        int text_length = length;
        if (text_length > 0 && s_recv_buf[text_length - 1] == '\r') s_recv_buf[--text_length] = '\0';
        if (std::memchr(s_recv_buf, '\0', size_t(text_length))) {
            // Text after the NUL would be invisible to every command, so the
            // whole line is refused; no id can be trusted from it.
            reply_error(0, "NUL byte in request line");
        } else if (s_recv_buf[0]) {
            if (looks_like_http(s_recv_buf)) {
                std::fprintf(stderr, "[debug] HTTP request on the debug port, dropping client\n");
                end_connection();
                return;
            }
            // A handler may queue replies but never touches the receive
            // buffer, except by ending the connection (checked above).
            run_line(s_recv_buf);
            if (s_client == GB_SOCKET_INVALID) return;
        }
        std::memmove(s_recv_buf, lf + 1, size_t(s_recv_len - length));
        s_recv_len -= length + 1;
    }
    if (s_client != GB_SOCKET_INVALID && s_recv_len >= kRecvSize - 1) {
        s_recv_len = 0;
        s_recv_buf[0] = '\0';
        s_discarding = true;
        gb_debug_server_send_line("{\"id\":0,\"ok\":false,\"error\":\"request line too long\"}");
    }
}

void sleep_ms(long ms) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

GBContext* context() { return s_ctx; }

bool peer_accepted(long long peer_uid, uint64_t own_uid) { return peer_uid >= 0 && uint64_t(peer_uid) == own_uid; }

int resolve_port(int requested) {
    if (requested > 0) {
        s_port = requested;
    } else if (const char* env = std::getenv("KESTRUN_DEBUG_PORT")) {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(env, &end, 10);
        if (end != env && errno == 0 && value >= 1 && value <= 65535) s_port = int(value);
    }
    return s_port;
}

void send_queue_flush() {
    while (s_client != GB_SOCKET_INVALID && s_send_head != s_send_tail) {
        const uint32_t end = s_send_tail > s_send_head ? s_send_tail : kRingSize;
        const long n = gbnet_send_nonblocking(s_client, s_send_buf + s_send_head, end - s_send_head);
        if (n == 0 || n == GBNET_WOULD_BLOCK) return;
        if (n < 0) {
            std::fprintf(stderr, "[debug] send error %d, dropping client\n", gbnet_last_error());
            close_client();
            return;
        }
        s_send_head = (s_send_head + uint32_t(n)) & kRingMask;
    }
}

const char* json_get_str(const char* line, const char* key, char* out, size_t size) {
    if (!out || size == 0) return nullptr;
    out[0] = '\0';
    if (!line || !key) return nullptr;
    char quoted[128];
    std::snprintf(quoted, sizeof quoted, "\"%s\"", key);
    const char* p = std::strstr(line, quoted);
    if (!p) return nullptr;
    p += std::strlen(quoted);
    while (*p == ' ' || *p == '\t' || *p == ':') ++p;
    size_t n = 0;
    if (*p == '"') {
        ++p;
        while (*p && *p != '"' && n + 1 < size) out[n++] = *p++;
    } else {
        while (*p && *p != ',' && *p != '}' && *p != ' ' && *p != '\t' && n + 1 < size) out[n++] = *p++;
    }
    out[n] = '\0';
    return out;
}

void json_escape(const char* in, char* out) { json_escape_cut(in, out, kEscapeOutSize - 1); }

void json_escape_cut(const char* in, char* out, size_t limit) {
    if (limit > kEscapeOutSize - 1) limit = kEscapeOutSize - 1;
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(in ? in : ""); *p; ++p) {
        char piece[8];
        size_t len;
        if (*p == '"' || *p == '\\') {
            piece[0] = '\\';
            piece[1] = char(*p);
            len = 2;
        } else if (*p < 0x20) {
            len = size_t(std::snprintf(piece, sizeof piece, "\\u%04x", *p));
        } else {
            piece[0] = char(*p);
            len = 1;
        }
        if (n + len > limit) break;
        std::memcpy(out + n, piece, len);
        n += len;
    }
    out[n] = '\0';
}

long long arg_decimal(const char* text) {
    return text ? std::strtoll(text, nullptr, 10) : 0;
}

unsigned long long arg_hex(const char* text) {
    if (!text) return 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    // A sign or blanks are no part of an address.
    if (!std::isxdigit(static_cast<unsigned char>(text[0]))) return 0;
    return std::strtoull(text, nullptr, 16);
}

long long arg_decimal_or(const char* line, const char* key, long long fallback) {
    char text[64];
    return json_get_str(line, key, text, sizeof text) ? arg_decimal(text) : fallback;
}

ArgRead arg_decimal_in(const char* line, const char* key, long long lo, long long hi, long long* value) {
    char text[64];
    if (!json_get_str(line, key, text, sizeof text)) return ArgRead::absent;
    errno = 0;
    const long long n = std::strtoll(text, nullptr, 10);
    // strtoll gives its extreme value for a number that does not fit.
    if (errno == ERANGE || n < lo || n > hi) return ArgRead::out_of_range;
    *value = n;
    return ArgRead::value;
}

void reply_error(int id, const char* text) {
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, text);
}

bool addr_arg(int id, const char* line, uint16_t* addr, const char* missing) {
    char text[64];
    if (!json_get_str(line, "addr", text, sizeof text)) {
        reply_error(id, missing);
        return false;
    }
    const unsigned long long value = arg_hex(text);
    if (value > 0xFFFF) {
        reply_error(id, "addr out of range (0 to FFFF)");
        return false;
    }
    *addr = uint16_t(value);
    return true;
}

}  // namespace debugsrv

using namespace debugsrv;

extern "C" {

void gb_debug_server_set_context(GBContext* ctx) { s_ctx = ctx; }

void gb_debug_server_init(int port) {
    // One server per process: a second start keeps the first one and its
    // client.
    if (s_listen != GB_SOCKET_INVALID) return;
    resolve_port(port);
    gb_net_global_init();  // nothing that can fail on POSIX
    GBSocket s = gbnet_tcp_socket();
    if (s == GB_SOCKET_INVALID) {
        std::fprintf(stderr, "[debug] Failed to create socket\n");
        return;
    }
    gbnet_set_reuse(s);
    if (!gbnet_bind_ipv4(s, 0x7F000001u, uint16_t(s_port))) {
        std::fprintf(stderr, "[debug] Failed to bind port %d\n", s_port);
        gbnet_close(s);
        return;
    }
    if (!gbnet_listen(s, 1) || !gbnet_set_nonblocking(s)) {
        std::fprintf(stderr, "[debug] Failed to bind port %d\n", s_port);
        gbnet_close(s);
        return;
    }
    s_listen = s;
    history_reset();
    std::fprintf(stderr, "[debug] TCP server listening on 127.0.0.1:%d\n", s_port);
}

void gb_debug_server_poll(void) {
    if (s_listen == GB_SOCKET_INVALID) return;
    if (s_client == GB_SOCKET_INVALID) {
        const GBSocket c = gbnet_accept_nonblocking(s_listen);
        if (c == GB_SOCKET_INVALID) return;
        // Loopback keeps other machines out, not the other accounts of this
        // one: the commands read and write the player's memory and files.
        const long long owner = gbnet_peer_uid(c);
        if (!peer_accepted(owner, uint64_t(getuid()))) {
            if (owner < 0)
                std::fprintf(stderr, "[debug] Connection whose owner cannot be told, dropped\n");
            else
                std::fprintf(stderr, "[debug] Connection from another user (uid %lld), dropped\n", owner);
            gbnet_close(c);
            return;
        }
        s_client = c;
        s_recv_len = 0;
        s_recv_buf[0] = '\0';
        s_discarding = false;
        ring_reset();
        std::fprintf(stderr, "[debug] Client connected\n");
        return;
    }
    send_queue_flush();
    if (s_client == GB_SOCKET_INVALID) return;
    receive();
    run_buffered_lines();
    send_queue_flush();
}

void gb_debug_server_send_line(const char* line) {
    if (s_client == GB_SOCKET_INVALID || !line || !line[0]) return;
    const size_t length = std::strlen(line);
    if (length + 1 > ring_free()) {
        ++s_send_drops;
        return;
    }
    ring_put(line, uint32_t(length));
    ring_put("\n", 1);
    if (s_send_drops != s_send_drops_reported) {
        char event[64];
        const int n = std::snprintf(event, sizeof event, "{\"event\":\"dropped\",\"messages\":%llu}\n",
                                    static_cast<unsigned long long>(s_send_drops));
        if (n > 0 && uint32_t(n) <= ring_free()) {
            ring_put(event, uint32_t(n));
            s_send_drops_reported = s_send_drops;
        }
    }
}

void gb_debug_server_send_fmt(const char* format, ...) {
    static char buffer[kFormatSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    gb_debug_server_send_line(buffer);
}

bool gb_debug_server_is_connected(void) { return s_client != GB_SOCKET_INVALID; }

void gb_debug_server_shutdown(void) {
    if (s_client != GB_SOCKET_INVALID) {
        send_queue_flush();
        for (int i = 0; i < 200 && s_client != GB_SOCKET_INVALID && s_send_head != s_send_tail; ++i) {
            sleep_ms(1);
            send_queue_flush();
        }
        if (s_client != GB_SOCKET_INVALID) close_client();
    }
    ring_reset();
    gbnet_close(s_listen);
    s_listen = GB_SOCKET_INVALID;
    std::fprintf(stderr, "[debug] Server shut down\n");
}

}  // extern "C"
