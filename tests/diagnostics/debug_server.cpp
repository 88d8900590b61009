// The debug server's transport on a real loopback socket: port choice,
// framing, ids, the send ring's drop accounting, one client at a time, what
// ending a connection undoes, over-long lines and HTTP requests.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "debug_client.h"
#include "diagnostics/debug_internal.h"
#include "host/net_socket.h"

using dbgtest::Client;
using dbgtest::Server;

// The resolver remembers its last result, so the order of the calls matters. The first call seeds
// 4370, the rejected values must leave it there, and the row with 5000 comes last because an
// accepted value replaces what the earlier rows expect to keep.
TEST(debug_server, port_comes_from_the_argument_or_a_valid_environment_value) {
    debugsrv::resolve_port(4370);
    struct Case {
        const char* env;
        int port;
    };
    const Case cases[] = {{"0", 4370}, {"70000", 4370}, {"abc", 4370}, {"", 4370}, {"5000", 5000}};
    for (const Case& c : cases) {
        // The third argument makes setenv replace the value the previous row left behind; with 0
        // the first row's value would stay for all of them.
        setenv("KESTRUN_DEBUG_PORT", c.env, 1);
        EXPECT_EQ(debugsrv::resolve_port(0), c.port) << c.env;
    }
    // The variable still holds 5000 here, so 6001 shows that the argument has precedence. That
    // call also stores 6001, which is what the last check reads back once the variable is gone.
    EXPECT_EQ(debugsrv::resolve_port(6001), 6001) << "a positive argument wins";
    unsetenv("KESTRUN_DEBUG_PORT");
    EXPECT_EQ(debugsrv::resolve_port(0), 6001) << "no variable keeps the port";
}

// Two request forms are accepted, a bare command word and a JSON object. A request without an id
// is answered with id 0, a quoted id comes back as a plain number, and trailing spaces or a
// carriage return before the line feed are not part of the command.
TEST(debug_server, requests_are_framed_by_line_feeds_and_answered_with_their_id) {
    Server server;
    auto c = server.connect();
    ASSERT_TRUE(gb_debug_server_is_connected());
    EXPECT_EQ(c->request("ping"), R"({"id":0,"ok":true,"frame":0})");
    EXPECT_EQ(c->request(R"({"cmd":"ping"})"), R"({"id":0,"ok":true,"frame":0})");
    EXPECT_EQ(c->request(R"({"cmd":"ping","id":"12"})"), R"({"id":12,"ok":true,"frame":0})");
    EXPECT_EQ(c->request("{\"cmd\":\"ping\",\"id\":-4}\r"), R"({"id":-4,"ok":true,"frame":0})");
    EXPECT_EQ(c->request("ping  \r"), R"({"id":0,"ok":true,"frame":0})");
    // An unknown command still echoes the id of its request, so a client can match the failure to
    // what it asked.
    EXPECT_EQ(c->request(R"({"cmd":"nosuch","id":3})"), R"({"id":3,"ok":false,"error":"unknown command"})");

    // An empty line gets nothing: the next reply is the ping's.
    c->send_raw("\n\r\n");
    EXPECT_EQ(c->request(R"({"cmd":"ping","id":9})"), R"({"id":9,"ok":true,"frame":0})");
}

// All three lines are sent before the single explicit poll, so the server has to keep taking lines
// from its buffer until none is left instead of handling one for each poll.
TEST(debug_server, several_requests_in_one_segment_are_answered_in_order_in_one_poll) {
    Server server;
    auto c = server.connect();
    c->send_raw("{\"cmd\":\"ping\",\"id\":1}\n{\"cmd\":\"frame\",\"id\":2}\n{\"cmd\":\"history\",\"id\":3}\n");
    gb_debug_server_poll();
    EXPECT_EQ(c->line(2000, false), R"({"id":1,"ok":true,"frame":0})");
    // The raw string needs the delimiter j because the reply holds a closing parenthesis followed
    // by a quote, in "(none)", which would end a plain raw string early.
    EXPECT_EQ(c->line(2000, false), R"j({"id":2,"ok":true,"frame":0,"last_func":"(none)"})j");
    EXPECT_EQ(c->line(2000, false), R"({"id":3,"ok":true,"count":0,"oldest":0,"newest":0})");
}

TEST(debug_server, a_split_request_is_answered_once_its_line_feed_arrives) {
    Server server;
    auto c = server.connect();
    c->send_raw(R"({"cmd":"pi)");
    // The fragment has no line feed yet, so nothing may come back, neither a reply nor an error
    // about bad input. An empty string from line() stands for no line within the 100 ms.
    EXPECT_EQ(c->line(100), "");
    // Joined to the kept fragment, this makes one complete ping request with id 5, split in the
    // middle of the command's name.
    c->send_raw("ng\",\"id\":5}\n");
    EXPECT_EQ(c->line(), R"({"id":5,"ok":true,"frame":0})");
}

// No poll runs between the sends, so the ring fills up. The 16th big line is lost whole, "first"
// still fits and is followed by a report of 1. The next big line is lost too, and the report after
// "second" says 2, because the number is a running total and not the losses since the last report.
TEST(debug_server, a_full_ring_loses_whole_lines_and_reports_the_total_after_the_next_line) {
    Server server;
    auto c = server.connect();
    // 15 lines of 65,536 bytes with their line feeds leave 65,535 bytes
    // free, one short of a 16th line.
    const std::string big(65535, 'x');
    for (int i = 0; i < 15; ++i) gb_debug_server_send_line(big.c_str());
    gb_debug_server_send_line(big.c_str());
    gb_debug_server_send_line("first");
    gb_debug_server_send_line(big.c_str());
    gb_debug_server_send_line("second");
    // ASSERT ends the test at the first wrong line; EXPECT would go on and print up to fifteen
    // pairs of 64 KiB strings.
    for (int i = 0; i < 15; ++i) ASSERT_EQ(c->line(), big) << i;
    EXPECT_EQ(c->line(), "first");
    // The report comes after the line that got through, not at the place of the loss, so a reader
    // learns of a drop only with the next line that fits.
    EXPECT_EQ(c->line(), R"({"event":"dropped","messages":1})");
    EXPECT_EQ(c->line(), "second");
    EXPECT_EQ(c->line(), R"({"event":"dropped","messages":2})");
    EXPECT_EQ(c->line(100), "");
}

TEST(debug_server, a_second_client_waits_until_the_first_leaves) {
    Server server;
    auto first = server.connect();
    // The kernel completes this connection from the listen queue, so the client can connect and
    // send while the server is still busy with the first. Its request waits in the socket until
    // the server accepts it.
    Client second(server.port);
    second.send_raw(R"({"cmd":"ping","id":2})" "\n");
    EXPECT_EQ(first->request(R"({"cmd":"ping","id":1})"), R"({"id":1,"ok":true,"frame":0})");
    // Repeated polls give the server ample chance to take up the second client by mistake before
    // the check that nothing was sent to it.
    for (int i = 0; i < 20; ++i) gb_debug_server_poll();
    second.read_some(20);
    EXPECT_EQ(second.pending(), "");

    first->close_now();
    // The request sent before the first client left is answered now, without being sent again.
    EXPECT_EQ(second.line(), R"({"id":2,"ok":true,"frame":0})");
}

// The connection leaves two things behind that must be undone when it ends: the held button and
// the pause. If the pause stayed, no client would be there to lift it; if the hold stayed, it
// would go on overriding the player's input.
TEST(debug_server, a_disconnect_while_paused_lets_the_game_run_on_with_the_players_input) {
    Server server;
    auto c = server.connect();
    EXPECT_EQ(c->request(R"({"cmd":"hold","buttons":"A"})"),
              R"({"id":0,"ok":true,"cmd":"hold","buttons":"A","mask":16,"frames":0,"frame":0})");
    EXPECT_EQ(c->request(R"({"cmd":"pause","id":1})"), R"({"id":1,"ok":true,"paused":true,"frame":0})");
    // The wait below blocks this thread, so the close has to come from another one. The delay of
    // 50 ms lets the wait begin first, which makes the disconnect arrive during the pause and not
    // before it.
    std::thread leaver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c->close_now();
    });
    gb_debug_server_wait_if_paused();  // returns only once the client has gone
    // The join comes before the checks because the thread uses c by reference, and destroying a
    // std::thread that was never joined ends the whole program.
    leaver.join();
    EXPECT_FALSE(debugsrv::paused());
    // With no override in force the function returns -1, so the A button held above has been let
    // go.
    EXPECT_EQ(gb_debug_server_get_input_override(), -1);
    EXPECT_FALSE(gb_debug_server_is_connected());
}

TEST(debug_server, an_over_long_line_is_skipped_with_one_error_and_reading_goes_on) {
    Server server;
    auto c = server.connect();
    c->send_raw(std::string(9000, 'a') + "\n" + R"({"cmd":"ping","id":7})" + "\n");
    // The error carries id 0 and comes once for the whole line, however many reads the 9000
    // characters took. The rest up to the line feed is thrown away, so the ping behind it is read
    // from its true start.
    EXPECT_EQ(c->line(), R"({"id":0,"ok":false,"error":"request line too long"})");
    EXPECT_EQ(c->line(), R"({"id":7,"ok":true,"frame":0})");
    EXPECT_EQ(c->line(100), "");
    // A line just under the limit still works.
    const std::string padded = R"({"cmd":"ping","id":8,"pad":")" + std::string(8100, 'p') + "\"}";
    // The request is 28 + 8100 + 2 = 8130 characters before its line feed. The unknown "pad" key
    // is ignored.
    EXPECT_EQ(c->request(padded), R"({"id":8,"ok":true,"frame":0})");
}

TEST(debug_server, an_http_request_is_dropped_before_any_of_its_lines_runs) {
    // The body is a valid command of 15 characters and a line feed, which matches the
    // Content-Length of 16. A server that merely rejected the header lines as unknown commands
    // would reach this line and pause the game.
    const std::string body = R"({"cmd":"pause"})" "\n";
    // Either a request line or a Host header alone is enough to be recognised, in either letter
    // case and with or without a carriage return.
    const std::string requests[] = {
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 16\r\n\r\n" + body,
        "GET /index.html HTTP/1.0\r\n\r\n" + body,
        "Host: 127.0.0.1:4370\r\n" + body,
        "host: localhost\n" + body,
    };
    Server server;
    for (const std::string& request : requests) {
        auto c = server.connect();
        c->send_raw(request);
        EXPECT_TRUE(c->closed_by_server()) << request;
        // The connection closes without a reply, not even an error line for the header that gave
        // it away.
        EXPECT_EQ(c->pending(), "") << request;
        EXPECT_FALSE(debugsrv::paused()) << request;
    }
    // A JSON client is served as before.
    auto c = server.connect();
    EXPECT_EQ(c->request(R"({"cmd":"ping","id":1})"), R"({"id":1,"ok":true,"frame":0})");
}

TEST(debug_server, argument_lookup_is_flat_and_escaping_keeps_lines_valid) {
    char out[16];
    struct Case {
        const char* line;
        const char* key;
        const char* value;  // null: not found
    };
    // The rows cover spaces around the colon, a comma and a brace inside a quoted value, and a
    // value cut to the buffer: of 20 characters, 15 stay in the 16 bytes of out, with the
    // terminator last.
    const Case cases[] = {
        {R"({"cmd":"peek","addr":"0xC000","len":16})", "addr", "0xC000"},
        {R"({"cmd":"peek","addr":"0xC000","len":16})", "len", "16"},
        {R"({"cmd":"peek", "len" : 16 })", "len", "16"},
        {R"({"cmd":"peek","len":,"x":1})", "len", ""},
        {R"({"cmd":"peek","path":"a b,c}"})", "path", "a b,c}"},
        {R"({"cmd":"peek"})", "len", nullptr},
        {R"({"cmd":"x","v":"0123456789abcdefghij"})", "v", "0123456789abcde"},
    };
    for (const Case& c : cases) {
        const char* got = debugsrv::json_get_str(c.line, c.key, out, sizeof out);
        if (!c.value) {
            // A missing key gives null, while a key with nothing after its colon is found and
            // gives an empty string. Callers can tell the two apart only by the returned pointer.
            EXPECT_EQ(got, nullptr) << c.line;
        } else {
            ASSERT_NE(got, nullptr) << c.line;
            EXPECT_STREQ(out, c.value) << c.line;
        }
    }

    char escaped[debugsrv::kEscapeOutSize];
    debugsrv::json_escape("a\"b\\c\n\x01", escaped);
    EXPECT_STREQ(escaped, "a\\\"b\\\\c\\u000a\\u0001");
    // Cut before an escape that would not fit, never inside it.
    std::string long_text(1098, 'x');
    // The line feed would grow to six characters, 1098 + 6 = 1104 plus the terminator. That does
    // not fit, so the result stops at the 1098 letters; half an escape would make the JSON line
    // invalid.
    long_text += "\n";
    debugsrv::json_escape(long_text.c_str(), escaped);
    EXPECT_EQ(std::string(escaped), std::string(1098, 'x'));
}

TEST(debug_server, escape_while_paused_saves_battery_ram_then_exits_0) {
    dbgtest::ChildGame game;
    ASSERT_TRUE(game.client) << "the child game did not start serving";
    // Searching backwards from position 0 tests for a prefix only. The frame number at the end is
    // left out because the child runs freely until the pause reaches it.
    EXPECT_EQ(game.request(R"({"cmd":"pause","id":1})").rfind(R"({"id":1,"ok":true,"paused":true,)", 0), 0u);
    EXPECT_EQ(game.request(R"({"cmd":"inject_escape","id":2})"), R"({"id":2,"ok":true})");
    // The child's own main returns 2 to 5 when its setup fails or its loop runs out, so status 0
    // can come only from the exit that Escape causes during the pause.
    EXPECT_EQ(game.exit_status(), 0) << "the paused child ends on Escape";
    const std::vector<uint8_t> saved = game.saved_battery();
    // This must stop the test on a wrong size, since the next line reads the first byte. The size
    // 0x2000 is the 8 KiB of RAM the child's cartridge header declares, and 0x5A is the byte it
    // wrote there before serving.
    ASSERT_EQ(saved.size(), 0x2000u) << "battery RAM was saved before the exit";
    EXPECT_EQ(saved[0], 0x5A);
}

// The string literals need the s suffix: it keeps their full length, while a plain literal turned
// into a std::string would end at its first NUL.
TEST(debug_server, a_nul_byte_refuses_only_its_own_line) {
    Server server;
    auto c = server.connect();
    using namespace std::string_literals;
    // The NUL line is answered with an error at once; the complete lines
    // after it are answered in order, without 8 KiB having to pile up.
    c->send_raw("{\"cmd\":\"ping\",\"id\":1}\0tail\n"s + "{\"cmd\":\"ping\",\"id\":2}\n" + "\0\r\n"s +
                "{\"cmd\":\"ping\",\"id\":3}\r\n");
    // The id is 0 although a readable id 1 stands before the NUL, because no part of such a line
    // is interpreted.
    EXPECT_EQ(c->line(), R"({"id":0,"ok":false,"error":"NUL byte in request line"})");
    EXPECT_EQ(c->line(), R"({"id":2,"ok":true,"frame":0})");
    // This line holds only a NUL and a carriage return. It counts as a refused line and not as an
    // empty one, which would get no answer.
    EXPECT_EQ(c->line(), R"({"id":0,"ok":false,"error":"NUL byte in request line"})");
    EXPECT_EQ(c->line(), R"({"id":3,"ok":true,"frame":0})");
    EXPECT_EQ(c->line(100), "");
    EXPECT_TRUE(gb_debug_server_is_connected());

    // A NUL inside an over-long line does not hide the line feed that ends it.
    c->send_raw(std::string(9000, 'a') + "\0b\n"s + R"({"cmd":"ping","id":4})" + "\n");
    // The length error takes the place of the NUL error, so the line still gets a single answer.
    EXPECT_EQ(c->line(), R"({"id":0,"ok":false,"error":"request line too long"})");
    EXPECT_EQ(c->line(), R"({"id":4,"ok":true,"frame":0})");
}

TEST(debug_server, an_id_beyond_32_bits_is_refused_not_wrapped) {
    Server server;
    auto c = server.connect();
    struct Case {
        const char* request;
        const char* reply;
    };
    // The first two rows are the limits of a signed 32-bit number and pass. Cut to 32 bits,
    // 4294967297 would become 1 and -2147483649 would become 2147483647, so a reply could match
    // some other request. The last row is too long for 64 bits as well, and quoted.
    const Case cases[] = {
        {R"({"cmd":"ping","id":2147483647})", R"({"id":2147483647,"ok":true,"frame":0})"},
        {R"({"cmd":"ping","id":-2147483648})", R"({"id":-2147483648,"ok":true,"frame":0})"},
        {R"({"cmd":"ping","id":4294967297})", R"({"id":0,"ok":false,"error":"id out of range"})"},
        {R"({"cmd":"ping","id":-2147483649})", R"({"id":0,"ok":false,"error":"id out of range"})"},
        {R"({"cmd":"pause","id":"99999999999999999999999"})", R"({"id":0,"ok":false,"error":"id out of range"})"},
    };
    for (const Case& k : cases) EXPECT_EQ(c->request(k.request), k.reply) << k.request;
    EXPECT_FALSE(debugsrv::paused()) << "a refused request runs nothing";
}

namespace {

// One row of a kernel TCP table for IPv4 ends as a sockaddr_in holds them.
std::string tcp_row(int sl, const char* local, unsigned lport, const char* remote, unsigned rport, unsigned state,
                    long long uid) {
    char row[256];
    std::snprintf(row, sizeof row,
                  "%4d: %08X:%04X %08X:%04X %02X 00000000:00000000 00:00000000 00000000 %5lld        0 4242 1 "
                  "0000000000000000 20 4 30 10 -1\n",
                  sl, unsigned(inet_addr(local)), lport, unsigned(inet_addr(remote)), rport, state, uid);
    return row;
}

std::string tcp6_row(int sl, const char* local, unsigned lport, const char* remote, unsigned rport, unsigned state,
                     long long uid) {
    // An IPv4-mapped address is four 32-bit words: two of zero, one with the FFFF mark, then the
    // IPv4 address. The mark goes through htonl so that it prints in the same byte order as the
    // address.
    const unsigned mapped = htonl(0x0000FFFFu);
    char row[320];
    std::snprintf(row, sizeof row,
                  "%4d: 0000000000000000%08X%08X:%04X 0000000000000000%08X%08X:%04X %02X 00000000:00000000 "
                  "00:00000000 00000000 %5lld        0 4343 1 0000000000000000 20 4 30 10 -1\n",
                  sl, mapped, unsigned(inet_addr(local)), lport, mapped, unsigned(inet_addr(remote)), rport, state, uid);
    return row;
}

}  // namespace

TEST(debug_server, the_kernel_table_names_the_owner_of_the_peer_end) {
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    const uint32_t lo = inet_addr("127.0.0.1");
    struct Case {
        const char* what;
        std::string table;
        long long owner;
    };
    // Both ends of a loopback connection are in the same table. The peer's row has port 50000 as
    // its local end and 4370 as its remote end; the row the other way round is the server's own
    // socket and would name the wrong user. An owner of 0 is a real answer, while -1 means that
    // none was found.
    const Case cases[] = {
        {"the peer's row", header + tcp_row(0, "127.0.0.1", 4370, "0.0.0.0", 0, 0x0A, 0) +
                               tcp_row(1, "127.0.0.1", 50000, "127.0.0.1", 4370, 0x01, 1001) +
                               tcp_row(2, "127.0.0.1", 4370, "127.0.0.1", 50000, 0x01, 1000),
         1001},
        {"ends swapped are our own row", header + tcp_row(0, "127.0.0.1", 4370, "127.0.0.1", 50000, 0x01, 1000), -1},
        {"another port", header + tcp_row(0, "127.0.0.1", 50001, "127.0.0.1", 4370, 0x01, 1001), -1},
        {"another address", header + tcp_row(0, "127.0.0.2", 50000, "127.0.0.1", 4370, 0x01, 1001), -1},
        {"a TIME_WAIT row of an older connection", header + tcp_row(0, "127.0.0.1", 50000, "127.0.0.1", 4370, 0x06, 0) +
                                                       tcp_row(1, "127.0.0.1", 50000, "127.0.0.1", 4370, 0x01, 0),
         0},
        {"an established row after the TIME_WAIT one", header +
                                                           tcp_row(0, "127.0.0.1", 50000, "127.0.0.1", 4370, 0x06, 0) +
                                                           tcp_row(1, "127.0.0.1", 50000, "127.0.0.1", 4370, 0x01, 1001),
         1001},
        {"an IPv6 socket on the mapped address", header + tcp6_row(0, "127.0.0.1", 50000, "127.0.0.1", 4370, 0x01, 1002),
         1002},
        {"no rows", header, -1},
        {"not a table", "garbage\n\n:::\n", -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gbnet_tcp_table_owner(c.table.c_str(), lo, 50000, lo, 4370), c.owner) << c.what;

    // A peer row in any state but ESTABLISHED tells no owner: one that sent
    // and closed at once is an orphan the kernel lists as uid 0.
    const struct {
        const char* what;
        unsigned state;
    } closed[] = {{"SYN_SENT", 0x02}, {"SYN_RECV", 0x03}, {"FIN_WAIT1", 0x04}, {"FIN_WAIT2", 0x05},
                  {"TIME_WAIT", 0x06}, {"CLOSE", 0x07},   {"CLOSE_WAIT", 0x08}, {"LAST_ACK", 0x09},
                  {"LISTEN", 0x0A},    {"CLOSING", 0x0B}};
    // Each state is tried with uid 0 and uid 1000, so the refusal is shown to depend on the state
    // and not on the uid in the row.
    for (const auto& c : closed)
        for (long long uid : {0LL, 1000LL}) {
            const std::string v4 = header + tcp_row(0, "127.0.0.1", 50000, "127.0.0.1", 4370, c.state, uid);
            const std::string v6 = header + tcp6_row(0, "127.0.0.1", 50000, "127.0.0.1", 4370, c.state, uid);
            EXPECT_EQ(gbnet_tcp_table_owner(v4.c_str(), lo, 50000, lo, 4370), -1) << c.what << " uid " << uid;
            EXPECT_EQ(gbnet_tcp_table_owner(v6.c_str(), lo, 50000, lo, 4370), -1) << c.what << " uid " << uid << " (tcp6)";
        }

    struct Decision {
        long long peer;
        uint64_t own;
        bool accepted;
    };
    // Only equal ids are accepted. Root gets no exception in either direction: a peer with uid 0
    // is refused by user 1000, and user 65534 is refused by a server run as root. An unknown
    // owner, -1, is refused too.
    const Decision decisions[] = {{1000, 1000, true}, {0, 0, true}, {1001, 1000, false},
                                  {0, 1000, false},   {-1, 1000, false}, {65534, 0, false}};
    for (const Decision& d : decisions)
        EXPECT_EQ(debugsrv::peer_accepted(d.peer, d.own), d.accepted) << d.peer << " / " << d.own;
}

TEST(debug_server, a_connection_from_this_process_belongs_to_this_user) {
    const GBSocket listener = gbnet_tcp_socket();
    // Port 0 lets the kernel pick a free one, which is read back below for the client. The listen
    // call must come before the client, whose connection then completes without an accept, so one
    // thread can play both ends.
    ASSERT_TRUE(gbnet_bind_ipv4(listener, 0x7F000001u, 0));
    ASSERT_TRUE(gbnet_listen(listener, 1));
    Client client(gbnet_local_port(listener));
    ASSERT_TRUE(client.connected());
    const GBSocket accepted = gbnet_accept(listener, nullptr, 0, nullptr);
    ASSERT_NE(accepted, GB_SOCKET_INVALID);
    EXPECT_EQ(gbnet_peer_uid(accepted), static_cast<long long>(getuid()));
    gbnet_close(accepted);
    gbnet_close(listener);

    // And the server serves it (every test above relies on that as well).
    Server server;
    auto c = server.connect();
    EXPECT_EQ(c->request(R"({"cmd":"ping","id":1})"), R"({"id":1,"ok":true,"frame":0})");
}

namespace {

// True while the kernel's table lists 127.0.0.1:`from` -> 127.0.0.1:`to`
// as established.
bool established(unsigned from, unsigned to) {
    // When the table cannot be opened the answer is false, which ends the caller's wait at once.
    std::FILE* table = std::fopen("/proc/net/tcp", "r");
    if (!table) return false;
    char want[64];
    // From 50000 to 4370 this searches for "0100007F:C350 0100007F:1112 01 ". The direction
    // matters, since the server's own row has the ports swapped, and 01 is the established state.
    std::snprintf(want, sizeof want, "0100007F:%04X 0100007F:%04X 01 ", from, to);
    char row[512];
    bool found = false;
    while (!found && std::fgets(row, sizeof row, table)) found = std::strstr(row, want) != nullptr;
    std::fclose(table);
    return found;
}

}  // namespace

// A client that sends a request and closes before the server accepts is no
// longer in the kernel's table as its owner's socket (it is an orphan listed
// as uid 0): its owner cannot be told, so it is dropped unanswered with the
// log line, whoever runs the game. A client that stays is served.
TEST(debug_server, a_client_gone_before_the_accept_is_dropped_as_unknown) {
    Server server;
    // Several rounds against the same server show that a dropped connection leaves nothing behind
    // that would disturb the next one.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(uint16_t(server.port));
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        sockaddr_in mine{};
        socklen_t mine_len = sizeof mine;
        // The client's port was chosen by the kernel and is needed to find its row in the table.
        // It has to be read now, as the descriptor is gone after the close.
        ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &mine_len), 0);
        const char request[] = "{\"cmd\":\"pause\",\"id\":7}\n";
        ASSERT_EQ(::send(fd, request, sizeof request - 1, 0), ssize_t(sizeof request - 1));
        ::close(fd);
        // The close reaches the table in a moment on a busy machine.
        for (int i = 0; i < 400 && established(ntohs(mine.sin_port), unsigned(server.port)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ::testing::internal::CaptureStderr();
        // The capture starts only after the wait of at most 400 x 5 ms, so the log holds what
        // these polls print: the accept happens here, after the client has closed.
        for (int i = 0; i < 5; ++i) gb_debug_server_poll();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("[debug] Connection whose owner cannot be told, dropped"), std::string::npos) << log;
        EXPECT_EQ(log.find("Client connected"), std::string::npos) << log;
        EXPECT_FALSE(gb_debug_server_is_connected());
        EXPECT_FALSE(debugsrv::paused()) << "the closed client's request ran";
    }
    auto c = server.connect();
    ASSERT_TRUE(gb_debug_server_is_connected());
    EXPECT_EQ(c->request(R"({"cmd":"ping","id":1})"), R"({"id":1,"ok":true,"frame":0})");
}

// As root, a child that becomes nobody connects: the server drops it
// before reading a line, and serves this user's next client.
TEST(debug_server, a_connection_of_another_user_is_dropped_unanswered) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    Server server;
    // The child reports through its exit status: 1 for a reply received, 3 for a failed change of
    // user, 4 for no connection and 0 for silence. It leaves with _exit so that it never returns
    // into the test runner it was copied from.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it. The client is created afterwards so that its socket belongs to the new user.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        Client other(server.port);
        if (!other.connected()) _exit(4);
        other.send_raw(R"({"cmd":"pause","id":1})" "\n");
        // Read without polling: only the parent runs the server.
        for (int i = 0; i < 300; ++i) {
            other.read_some(10);
            if (!other.pending().empty()) _exit(1);
        }
        _exit(0);
    }
    // If the child never ends, status keeps -1, which WIFEXITED does not take for a normal exit,
    // so the assertion below fails. The loop allows at least 5 seconds, more than the roughly 3
    // the child spends listening.
    int status = -1;
    for (int i = 0; i < 1000; ++i) {
        gb_debug_server_poll();
        if (waitpid(child, &status, WNOHANG) == child) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's client got no reply";
    EXPECT_FALSE(debugsrv::paused()) << "its request did not run";
    EXPECT_FALSE(gb_debug_server_is_connected());
    auto c = server.connect();
    EXPECT_EQ(c->request(R"({"cmd":"ping","id":2})"), R"({"id":2,"ok":true,"frame":0})");
}
