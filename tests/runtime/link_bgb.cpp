// The link cable against a scripted BGB peer on loopback: greeting, both
// directions of a transfer, sync3 and status answers, version refusal, the
// bounded packet queue, peer loss, shutdown and the environment variables.
#include "link_fixture.h"

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

using link_test::Machine;
using link_test::Packet;
using link_test::RawListener;
using link_test::RawPeer;
using link_test::wait_until;

// The link is driven through free functions that take no handle, so its state outlives a single
// test. This fixture puts it back to inactive after each one, because a start while the link is
// still active is refused.
class LinkBgb : public ::testing::Test {
protected:
    // Must come before a test starts listening: the address applies to the listeners opened after
    // it, and loopback keeps them off the machine's other interfaces.
    void SetUp() override { gb_serial_link_set_listen_address(INADDR_LOOPBACK); }
    void TearDown() override {
        // Runs after a failed ASSERT as well, so a test that stops halfway does not leave its role
        // behind for the next one.
        gb_serial_link_shutdown();
        gb_serial_set_printer(nullptr);
        gb_serial_link_set_listen_address(0);
    }

    // Host on a free port, a raw peer connected, greetings exchanged.
    void open_ready_link(Machine& m, RawPeer& peer) {
        // Port 0 lets the system pick a free port, so the number has to be asked for afterwards.
        ASSERT_EQ(gb_serial_link_start_listen(0), 1);
        const uint16_t port = gb_serial_link_local_port();
        ASSERT_NE(port, 0);
        ASSERT_TRUE(peer.connect_to(port));
        // Takes just the version packet. The status that the link sends behind it stays unread in
        // the peer's stream, so later code either asks for a command with recv_cmd or skips what
        // it does not want.
        Packet p;
        ASSERT_TRUE(peer.recv(&p, m.ctx));
        ASSERT_EQ(p.cmd, GB_BGB_VERSION);
        // 1.4 is the version the link itself announces, and the peer has to name the same one for
        // the link to become ready.
        ASSERT_TRUE(peer.send({GB_BGB_VERSION, 1, 4, 0, 0}));
        ASSERT_TRUE(wait_until([] { return gb_serial_link_is_ready(); }, m.ctx));
    }
};

TEST_F(LinkBgb, greeting_is_version_then_running_status_and_status_is_answered) {
    Machine m;
    RawPeer peer;
    ASSERT_EQ(gb_serial_link_start_listen(0), 1);
    EXPECT_TRUE(gb_serial_link_is_active());
    EXPECT_FALSE(gb_serial_link_is_ready());
    EXPECT_EQ(gb_serial_link_start_listen(0), 0) << "a second start while active is refused";
    ASSERT_TRUE(peer.connect_to(gb_serial_link_local_port()));

    // Both packets arrive before the peer has sent anything. The host speaks first; if each side
    // waited for the other's version, neither would start.
    Packet version, status;
    ASSERT_TRUE(peer.recv(&version, m.ctx));
    ASSERT_TRUE(peer.recv(&status, m.ctx));
    EXPECT_EQ(version.cmd, 1);
    EXPECT_EQ(version.b2, 1);
    EXPECT_EQ(version.b3, 4);
    EXPECT_EQ(version.b4, 0);
    // The version carries no time, unlike the status behind it.
    EXPECT_EQ(version.ts, 0u);
    EXPECT_EQ(status.cmd, 108);
    EXPECT_EQ(status.b2, 1) << "running";
    // Timestamps count half the cycle clock, so a clock of 1000 goes out as 500. Nothing in this
    // test runs cycles, so the clock read here still has the value it had when the packet was
    // sent.
    EXPECT_EQ(status.ts, gb_now(m.ctx) / 2);
    EXPECT_FALSE(gb_serial_link_is_ready()) << "not before the peer's version";

    ASSERT_TRUE(peer.send({GB_BGB_VERSION, 1, 4, 0, 0}));
    ASSERT_TRUE(wait_until([] { return gb_serial_link_is_ready(); }, m.ctx));
    EXPECT_STREQ(gb_serial_link_peer_ip(), "127.0.0.1");

    // The peer reports itself as not running (0) with a time of its own. The answer must still
    // carry 1, since it tells our state and does not echo the peer's.
    ASSERT_TRUE(peer.send({GB_BGB_STATUS, 0, 0, 0, 1234}));
    Packet answer;
    ASSERT_TRUE(peer.recv(&answer, m.ctx));
    EXPECT_EQ(answer.cmd, 108);
    EXPECT_EQ(answer.b2, 1);
}

// The master side of a transfer: the byte goes out at once, but the registers and the interrupt
// wait until the peer's sync2 is handled.
TEST_F(LinkBgb, master_byte_goes_out_as_sync1_and_finishes_with_the_peers_sync2) {
    Machine m;
    RawPeer peer;
    open_ready_link(m, peer);

    m.send_as_master(0x42);
    EXPECT_TRUE(m.ctx->serial_transfer.deferred);
    EXPECT_TRUE(m.transfer_running()) << "the byte waits for the peer";
    EXPECT_FALSE(m.serial_irq());
    // Read before anything else happens, so that the sync1 timestamp below can be compared with
    // the moment of sending and not of arrival.
    const uint32_t cycles_at_send = gb_now(m.ctx);

    Packet sync1;
    ASSERT_TRUE(peer.recv_cmd(GB_BGB_SYNC1, &sync1, m.ctx));
    EXPECT_EQ(sync1.b2, 0x42);
    EXPECT_EQ(sync1.b3, 0x81);
    EXPECT_EQ(sync1.b4, 0);
    EXPECT_EQ(sync1.ts, cycles_at_send / 2);

    // The sync2 brings the peer's half of the exchange. Handling it puts 0x99 in place of the 0x42
    // that was sent, raises the interrupt and clears both transfer flags, so a new transfer can
    // start.
    ASSERT_TRUE(peer.send({GB_BGB_SYNC2, 0x99, 0x80, 0, 0}));
    ASSERT_TRUE(wait_until([&] { return !m.transfer_running(); }, m.ctx));
    EXPECT_EQ(m.sb(), 0x99);
    EXPECT_TRUE(m.serial_irq());
    EXPECT_FALSE(m.ctx->serial_transfer.active);
    EXPECT_FALSE(m.ctx->serial_transfer.deferred);
}

// The slave side, where the peer provides the clock. One sync1 swaps the two bytes: ours leaves in
// the sync2 and the peer's lands in the serial register.
TEST_F(LinkBgb, peer_master_byte_meets_our_armed_slave_byte_or_all_ones) {
    Machine m;
    RawPeer peer;
    open_ready_link(m, peer);

    // Arming serves one transfer. The sync1 with 0x33 uses it up, which is why the later one with
    // 0x44 finds nothing armed although nothing here disarms it.
    m.arm_slave(0x5A);
    ASSERT_TRUE(peer.send({GB_BGB_SYNC1, 0x33, 0x81, 0, 0}));
    Packet reply;
    ASSERT_TRUE(peer.recv_cmd(GB_BGB_SYNC2, &reply, m.ctx));
    EXPECT_EQ(reply.b2, 0x5A);
    EXPECT_EQ(m.sb(), 0x33);
    EXPECT_FALSE(m.transfer_running());
    EXPECT_TRUE(m.serial_irq());

    // Nothing armed: the peer reads all ones and our registers stay as they are.
    m.ctx->io[0x0F] &= (uint8_t)~0x08;
    ASSERT_TRUE(peer.send({GB_BGB_SYNC1, 0x44, 0x81, 0, 0}));
    ASSERT_TRUE(peer.recv_cmd(GB_BGB_SYNC2, &reply, m.ctx));
    EXPECT_EQ(reply.b2, 0xFF);
    EXPECT_EQ(m.sb(), 0x33);
    // This tells something because the serial bit left by the first transfer was cleared above;
    // otherwise the old interrupt would still show.
    EXPECT_FALSE(m.serial_irq());
}

TEST_F(LinkBgb, sync3_is_echoed_and_a_stray_sync2_is_ignored) {
    Machine m;
    RawPeer peer;
    open_ready_link(m, peer);

    // An armed slave byte is what a wrongly handled sync2 would disturb: 0x77 would replace 0x12
    // or the arming would be gone.
    m.arm_slave(0x12);
    ASSERT_TRUE(peer.send({GB_BGB_SYNC2, 0x77, 0, 0, 0}));
    // The sync3 also serves as a barrier. Packets are answered in order, so once its echo is back
    // the sync2 sent before it has been dealt with, and the checks need no sleep.
    ASSERT_TRUE(peer.send({GB_BGB_SYNC3, 0, 0, 0, 0}));
    Packet echo;
    ASSERT_TRUE(peer.recv_cmd(GB_BGB_SYNC3, &echo, m.ctx));
    // The echo is not a plain copy: the peer sent 0 in this field and gets 1 back.
    EXPECT_EQ(echo.b2, 1);
    EXPECT_EQ(m.sb(), 0x12) << "no master byte was pending, so the sync2 changed nothing";
    EXPECT_TRUE(m.ctx->serial_transfer.slave_armed);
}

TEST_F(LinkBgb, peer_with_another_protocol_version_is_refused) {
    struct Case {
        uint8_t major, minor;
    };
    // One case differs in the minor number, one in the major and one in both, so neither number
    // can be left out of the comparison unnoticed.
    for (const Case c : {Case{1, 3}, Case{2, 4}, Case{0, 0}}) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        Machine m;
        RawPeer peer;
        // Each case needs a link of its own, since a refused peer leaves the role active. The
        // shutdown at the end of the loop body is what lets this start succeed the next time
        // round.
        ASSERT_EQ(gb_serial_link_start_listen(0), 1);
        ASSERT_TRUE(peer.connect_to(gb_serial_link_local_port()));
        ASSERT_TRUE(peer.send({GB_BGB_VERSION, c.major, c.minor, 0, 0}));
        EXPECT_TRUE(peer.sees_end(m.ctx)) << "the link hangs up";
        EXPECT_FALSE(gb_serial_link_is_ready());
        EXPECT_TRUE(gb_serial_link_is_active()) << "the role stays until shutdown";

        // The game's transfer then runs as with no cable.
        m.send_as_master(0x42);
        // No waiting here: with no ready peer the transfer is over by the time send_as_master
        // returns, and the game reads all ones.
        EXPECT_FALSE(m.transfer_running());
        EXPECT_EQ(m.sb(), 0xFF);
        gb_serial_link_shutdown();
        EXPECT_FALSE(gb_serial_link_is_active());
    }
}

// The queue between the network thread and the game holds 64 packets. When more arrive between two
// ticks the oldest give way, and a dropped master byte gets no sync2.
TEST_F(LinkBgb, seventy_packets_before_a_tick_keep_the_newest_sixty_four) {
    Machine m;
    RawPeer peer;
    open_ready_link(m, peer);
    m.arm_slave(0x01);
    // The queue has to be empty first, or packets left from the greeting would take places and
    // shift which bytes survive.
    ASSERT_TRUE(wait_until([] { return gbrt_link_queued_packets() == 0; }, m.ctx));
    // The received counter is already past the greeting's packets, so the burst is measured as a
    // difference from here.
    const uint32_t before = gbrt_link_packets_received();

    std::vector<uint8_t> burst;
    for (int i = 0; i < 70; ++i) {
        // Every packet has its own byte, from 0x80 for the first to 0xC5 for the seventieth, so
        // the byte that reaches the register tells which packets were dropped.
        std::vector<uint8_t> p = link_test::encode({GB_BGB_SYNC1, (uint8_t)(0x80 + i), 0x81, 0, 0});
        burst.insert(burst.end(), p.begin(), p.end());
    }
    ASSERT_EQ(::send(peer.fd, burst.data(), burst.size(), MSG_NOSIGNAL), (ssize_t)burst.size());
    // No tick until the network thread has read the whole burst.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(link_test::kWaitMs);
    // Sleeps without ticking on purpose: a tick would drain the queue while the burst is still
    // coming in, and it might never overflow. The deadline ends the wait if packets go missing.
    while (gbrt_link_packets_received() - before < 70 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(gbrt_link_packets_received() - before, 70u);
    // The counter includes dropped packets and the queue does not, hence 70 received but 64
    // waiting.
    EXPECT_EQ(gbrt_link_queued_packets(), 64u);

    gb_serial_link_tick(m.ctx);
    // Packets 0 to 5 carried 0x80 to 0x85, so 0x86 is the oldest one left. It meets the armed byte
    // and lands in the register; 0x87 to 0xC5 find nothing armed and leave the register alone.
    EXPECT_EQ(m.sb(), 0x86) << "the six oldest master bytes were dropped";

    // Marks the end of the replies. The echo comes after the sync2 answers, so the loop can stop
    // on it instead of running into a timeout.
    ASSERT_TRUE(peer.send({GB_BGB_SYNC3, 0, 0, 0, 0}));
    int replies = 0;
    Packet p;
    while (peer.recv(&p, m.ctx) && p.cmd != GB_BGB_SYNC3) {
        if (p.cmd != GB_BGB_SYNC2) continue;
        // The first reply carries the armed 0x01 and the other 63 carry all ones, because arming
        // lasts for one transfer.
        EXPECT_EQ(p.b2, replies == 0 ? 0x01 : 0xFF);
        ++replies;
    }
    EXPECT_EQ(p.cmd, GB_BGB_SYNC3);
    EXPECT_EQ(replies, 64);
}

TEST_F(LinkBgb, lost_peer_finishes_the_pending_master_byte_as_with_no_cable) {
    Machine m;
    RawPeer peer;
    open_ready_link(m, peer);
    m.send_as_master(0x42);
    Packet sync1;
    // Waiting for the sync1 makes sure the byte has reached the peer before it vanishes, so the
    // transfer is pending on an answer that can no longer come.
    ASSERT_TRUE(peer.recv_cmd(GB_BGB_SYNC1, &sync1, m.ctx));
    peer.close_now();
    ASSERT_TRUE(wait_until([&] { return !m.transfer_running(); }, m.ctx));
    EXPECT_EQ(m.sb(), 0xFF);
    // The interrupt matters as much as the byte: a game waiting for the end of its transfer would
    // otherwise wait forever.
    EXPECT_TRUE(m.serial_irq());
    EXPECT_FALSE(gb_serial_link_is_ready());
}

TEST_F(LinkBgb, shutting_down_under_a_pending_master_byte_finishes_it_as_with_no_cable) {
    Machine m;
    RawPeer peer;
    open_ready_link(m, peer);
    m.send_as_master(0x42);
    ASSERT_TRUE(m.transfer_running());
    gb_serial_link_shutdown();
    // Shutdown is given no context and so has no registers to write to. The tick after it finishes
    // the transfer, which means the game has to go on ticking the link after a shutdown.
    gb_serial_link_tick(m.ctx);
    EXPECT_FALSE(m.transfer_running());
    EXPECT_EQ(m.sb(), 0xFF);
    EXPECT_TRUE(m.serial_irq());
}

TEST_F(LinkBgb, shutdown_says_goodbye_and_a_restarted_link_works_like_a_fresh_one) {
    Machine m;
    {
        RawPeer peer;
        open_ready_link(m, peer);
        // The goodbye is sent before the connection closes, so the peer can still read it after
        // this call has returned, and then sees the end of the stream.
        gb_serial_link_shutdown();
        EXPECT_FALSE(gb_serial_link_is_active());
        Packet bye;
        ASSERT_TRUE(peer.recv_cmd(GB_BGB_WANT_DISCONNECT, &bye, m.ctx));
        EXPECT_EQ(bye.ts, 0u);
        EXPECT_TRUE(peer.sees_end(m.ctx));
    }
    RawPeer again;
    // The same machine goes through a second greeting. Anything left from the first link, such as
    // a queued packet or an old ready flag, would upset the handshake or the sync1 below.
    open_ready_link(m, again);
    m.send_as_master(0x24);
    Packet sync1;
    ASSERT_TRUE(again.recv_cmd(GB_BGB_SYNC1, &sync1, m.ctx));
    EXPECT_EQ(sync1.b2, 0x24);
}

TEST_F(LinkBgb, peer_that_asks_to_disconnect_leaves_the_link_inactive_until_shutdown) {
    Machine m;
    RawPeer peer;
    open_ready_link(m, peer);
    // The connection ends but the role does not: a new start is refused until
    // gb_serial_link_shutdown has been called, just as after a refused version.
    ASSERT_TRUE(peer.send({GB_BGB_WANT_DISCONNECT, 0, 0, 0, 0}));
    EXPECT_TRUE(peer.sees_end(m.ctx));
    EXPECT_FALSE(gb_serial_link_is_ready());
    EXPECT_TRUE(gb_serial_link_is_active());
}

TEST_F(LinkBgb, with_a_ready_link_printer_bytes_never_reach_the_printer) {
    Machine m;
    GBPrinter* printer = gb_printer_create();
    // The printer is attached before the link becomes ready, so both could take the byte and the
    // ready link has to win.
    gb_serial_set_printer(printer);
    RawPeer peer;
    open_ready_link(m, peer);
    m.send_as_master(0x88);
    Packet sync1;
    ASSERT_TRUE(peer.recv_cmd(GB_BGB_SYNC1, &sync1, m.ctx));
    EXPECT_EQ(sync1.b2, 0x88);
    // Still the state of a printer that has received nothing; the byte went to the peer instead.
    EXPECT_EQ(printer->state, 0);
    // Detached before it is destroyed, so the serial code does not keep a pointer to freed memory.
    // TearDown would do this too late.
    gb_serial_set_printer(nullptr);
    gb_printer_destroy(printer);
}

TEST_F(LinkBgb, connecting_returns_at_once_even_when_nobody_answers) {
    Machine m;
    // Nothing listens on this port, so the attempt cannot succeed. The 1 returned below means that
    // the attempt was started, not that it connected.
    const uint16_t port = link_test::closed_port();
    EXPECT_EQ(gb_serial_link_start_connect("127.0.0.1", port), 1);
    EXPECT_TRUE(gb_serial_link_is_active());
    // A connecting link reports the address it was told to reach, without waiting for a
    // connection.
    EXPECT_STREQ(gb_serial_link_peer_ip(), "127.0.0.1");
    EXPECT_EQ(gb_serial_link_start_connect("127.0.0.1", port), 0) << "already active";
    m.send_as_master(0x42);
    EXPECT_FALSE(m.transfer_running()) << "not ready, so the byte completes as with no cable";
    // Needed before the bad arguments: with the link still active, those starts would be refused
    // for that reason and the arguments would go untested.
    gb_serial_link_shutdown();

    struct Bad {
        const char* host;
        int port;
    };
    // The port is an int so that 65536 can be recognised as out of range; cut to 16 bits it would
    // turn into 0. The two bad hosts come with a usable port, and the two bad ports with a usable
    // host.
    for (const Bad b : {Bad{"", 1989}, Bad{nullptr, 1989}, Bad{"127.0.0.1", 0}, Bad{"127.0.0.1", 65536}}) {
        EXPECT_EQ(gb_serial_link_start_connect(b.host, b.port), 0);
        EXPECT_FALSE(gb_serial_link_is_active());
    }
}

// A peer that floods sync3 and never reads: the answers pile up, but the
// game goes on running frames, and after 5 seconds of a full queue the peer
// is dropped with a line saying why.
TEST_F(LinkBgb, peer_that_never_reads_cannot_stop_the_game_and_is_dropped) {
    Machine m;
    ASSERT_EQ(gb_serial_link_start_listen(0), 1);
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    int small = 4096;  // a small window fills the link's side quickly
    // Set before connecting, because the receive window is settled while the connection is being
    // made.
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(gb_serial_link_local_port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);

    std::atomic<bool> stop{false};
    const auto version = link_test::encode({GB_BGB_VERSION, 1, 4, 0, 0});
    // A whole packet is 8 bytes: four single-byte fields and a 32-bit timestamp.
    ASSERT_EQ(::send(fd, version.data(), version.size(), MSG_NOSIGNAL), 8);
    // Each sync3 asks for an echo, and this peer never reads one, so the answers fill the socket
    // buffers and then the link's own queue. A batch is 64 packets, or 512 bytes.
    std::thread flood([&] {
        std::vector<uint8_t> batch;
        for (int i = 0; i < 64; ++i) {
            const auto p = link_test::encode({GB_BGB_SYNC3, 0, 0, 0, uint32_t(i)});
            batch.insert(batch.end(), p.begin(), p.end());
        }
        while (!stop.load())
            if (::send(fd, batch.data(), batch.size(), MSG_NOSIGNAL) <= 0) break;
    });
    // Should a send block after all, resetting the connection frees it and
    // the checks below fail instead of the test hanging.
    std::atomic<bool> finished{false};
    // Looks every 100 ms, 600 times, which gives the same 60 seconds as the loop below. In the
    // normal case `finished` ends it early and the connection is left alone.
    std::thread watchdog([&] {
        for (int i = 0; i < 600 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (finished.load()) return;
        linger reset{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::shutdown(fd, SHUT_RDWR);
    });

    testing::internal::CaptureStderr();
    uint64_t frames = 0;
    // The link is not ready before the greeting either, so the loss of readiness counts as a drop
    // once it has been seen ready.
    bool was_connected = false;
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
        // One frame is 154 lines of 456 cycles, 70224 in all, followed by one tick of the link, as
        // in a running game.
        for (int line = 0; line < 154; ++line) gb_tick(m.ctx, 456);
        gb_serial_link_tick(m.ctx);
        ++frames;
        if (gb_serial_link_is_ready()) was_connected = true;
        if (was_connected && !gb_serial_link_is_ready()) break;
    }
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string err = testing::internal::GetCapturedStderr();
    // The order matters: the flags tell both threads to end, the shutdown wakes a flood blocked in
    // send, and the descriptor is closed after both joins, since a thread still using it could
    // otherwise hit a reused number.
    finished.store(true);
    stop.store(true);
    ::shutdown(fd, SHUT_RDWR);
    flood.join();
    watchdog.join();
    ::close(fd);

    EXPECT_TRUE(was_connected);
    EXPECT_FALSE(gb_serial_link_is_ready()) << "the peer is dropped";
    EXPECT_NE(err.find("[LINK] Peer has not read for 5 seconds, disconnecting\n"), std::string::npos) << err;
    // Timed from before the greeting, so the whole span can be longer than 5 seconds but must not
    // be shorter.
    EXPECT_GE(took, std::chrono::seconds(5)) << "not before the queue stayed full for 5 seconds";
    EXPECT_GT(frames, 100u) << "frames went on while the peer did not read";
}

// Polls `done` without any tick of the link; the network thread alone moves.
bool wait_untick(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(link_test::kWaitMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// The game held (only the hold loop's tick runs): the host still greets a
// new peer, with the last frame's timestamp, and answers its status and
// sync3; the peer's master byte waits for the game, whose armed byte is
// untouched until the game's own tick answers it.
TEST_F(LinkBgb, a_held_game_greets_and_answers_its_peer_and_leaves_transfers_to_the_game) {
    Machine m;
    ASSERT_EQ(gb_serial_link_start_listen(0), 1);
    // The hold tick takes no context, so it cannot read the clock itself. This tick leaves it the
    // time to put in its packets.
    gb_serial_link_tick(m.ctx);  // the last frame before the hold
    const uint32_t last_frame = gb_now(m.ctx) / 2;
    // 4000 cycles move the timestamp on by 2000, so a status sent with the current time could not
    // pass for one sent with the last frame's.
    for (int i = 0; i < 1000; ++i) gb_tick(m.ctx, 4);  // the clock moves on; the hold does not see it
    m.arm_slave(0x5A);
    RawPeer peer;
    ASSERT_TRUE(peer.connect_to(gb_serial_link_local_port()));

    // Reads one packet while running nothing but the hold tick; a receive that is given the
    // context could let the game's own tick in. The stream may deliver a packet in pieces, so
    // bytes are gathered up to 8, and asking for just the missing ones leaves the next packet
    // untouched.
    auto next_while_held = [&](Packet* p) {
        uint8_t b[8];
        size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(link_test::kWaitMs);
        while (got < 8 && std::chrono::steady_clock::now() < deadline) {
            gb_serial_link_hold_tick();
            pollfd pfd{peer.fd, POLLIN, 0};
            if (::poll(&pfd, 1, 1) <= 0) continue;
            const ssize_t n = ::recv(peer.fd, b + got, 8 - got, 0);
            if (n <= 0) return false;
            got += size_t(n);
        }
        if (got < 8) return false;
        *p = Packet{b[0], b[1], b[2], b[3], uint32_t(b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24)};
        return true;
    };
    Packet p;
    ASSERT_TRUE(next_while_held(&p));
    EXPECT_EQ(p.cmd, GB_BGB_VERSION);
    ASSERT_TRUE(next_while_held(&p));
    EXPECT_EQ(p.cmd, GB_BGB_STATUS);
    EXPECT_EQ(p.ts, last_frame) << "the held game's time is the last frame's";
    ASSERT_TRUE(peer.send({GB_BGB_VERSION, 1, 4, 0, 0}));
    // The master byte is sent ahead of the status and the sync3, so their answers show that a
    // waiting transfer does not block the packets behind it.
    ASSERT_TRUE(peer.send({GB_BGB_SYNC1, 0x33, 0x81, 0, 0}));
    ASSERT_TRUE(peer.send({GB_BGB_STATUS, 1, 0, 0, 0}));
    ASSERT_TRUE(peer.send({GB_BGB_SYNC3, 0, 0, 0, 0}));
    ASSERT_TRUE(next_while_held(&p));
    EXPECT_EQ(p.cmd, GB_BGB_STATUS) << "the status behind the master byte is answered while held";
    ASSERT_TRUE(next_while_held(&p));
    EXPECT_EQ(p.cmd, GB_BGB_SYNC3);
    EXPECT_TRUE(gb_serial_link_is_ready());
    EXPECT_EQ(gbrt_link_queued_packets(), 1u) << "the master byte waits for the game";
    EXPECT_EQ(m.sb(), 0x5A);
    EXPECT_TRUE(m.ctx->serial_transfer.slave_armed);

    // From here the context is passed and the game's tick runs, so the waiting 0x33 is swapped
    // with the armed 0x5A.
    ASSERT_TRUE(peer.recv_cmd(GB_BGB_SYNC2, &p, m.ctx));
    EXPECT_EQ(p.b2, 0x5A);
    EXPECT_EQ(m.sb(), 0x33);
    EXPECT_TRUE(m.serial_irq());
}

// Both version packets must cross: a client whose far end has sent its
// version is not linked while its own has not gone out (no tick has run);
// the first tick sends it, and the link is ready.
TEST_F(LinkBgb, the_link_is_ready_only_once_our_version_has_gone_out_too) {
    Machine m;
    RawListener far;
    ASSERT_EQ(gb_serial_link_start_connect("127.0.0.1", far.port), 1);
    RawPeer accepted;
    // Polling and accepting by hand keeps the link unticked, so its version cannot go out early.
    // The connection itself is made without a tick.
    pollfd pfd{far.fd, POLLIN, 0};
    ASSERT_EQ(::poll(&pfd, 1, link_test::kWaitMs), 1);
    accepted.fd = ::accept(far.fd, nullptr, nullptr);
    ASSERT_GE(accepted.fd, 0);
    ASSERT_TRUE(accepted.send({GB_BGB_VERSION, 1, 4, 0, 0}));
    ASSERT_TRUE(accepted.send({GB_BGB_STATUS, 1, 0, 0, 0}));
    // The status is queued once the version before it has been read.
    ASSERT_TRUE(wait_untick([] { return gbrt_link_packets_received() >= 1; }));
    EXPECT_FALSE(gb_serial_link_is_ready()) << "our version has not gone out";
    // Still connecting although the socket is open and the far version has been read: one half of
    // the greeting is missing.
    EXPECT_EQ(gb_serial_link_state(), GB_LINK_STATE_CONNECTING);
    // A hold tick is enough to send the version, so a held game can finish its greeting.
    gb_serial_link_hold_tick();
    Packet p;
    ASSERT_TRUE(accepted.recv(&p, m.ctx));
    EXPECT_EQ(p.cmd, GB_BGB_VERSION);
    EXPECT_TRUE(gb_serial_link_is_ready());
}

// Strangers that keep a host busy without ever becoming its peer, one every
// 2.5 seconds, and a friend who joins just after one of them: the friend
// sends its version at once and, as a joining link does, gives up when the
// host's version has not come within its own handshake time. The friend
// links; the host greets each stranger and listens on through all of them.
TEST_F(LinkBgb, strangers_that_never_speak_properly_neither_keep_a_friend_out_nor_end_the_hosting) {
    enum class Stranger { Silent, SilentThenClosing, HalfVersion, VersionThenGone };
    struct Case {
        Stranger kind;
        const char* name;
    };
    const Case cases[] = {
        {Stranger::Silent, "silent"},
        {Stranger::SilentThenClosing, "silent, closing after 2 s"},
        {Stranger::HalfVersion, "half a version packet"},
        {Stranger::VersionThenGone, "a version packet, then gone"},
    };
    constexpr auto kEvery = std::chrono::milliseconds(2500);
    const auto version = link_test::encode({GB_BGB_VERSION, 1, 4, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        ASSERT_EQ(gb_serial_link_start_listen(0), 1);
        const uint16_t port = gb_serial_link_local_port();

        // The strangers, on a thread of their own so the host ticks freely.
        std::atomic<bool> stop{false};
        std::atomic<int> opened{0};
        std::thread strangers([&] {
            // Keeps the strangers' sockets open until the thread ends. `born` runs parallel to it,
            // so both get an entry for each stranger, even when the connection failed.
            std::vector<std::unique_ptr<RawPeer>> open;
            std::vector<std::chrono::steady_clock::time_point> born;
            auto next = std::chrono::steady_clock::now();
            while (!stop.load()) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= next) {
                    auto peer = std::make_unique<RawPeer>();
                    if (peer->connect_to(port)) {
                        // 4 of the 8 bytes, so the host has data to read but never a complete
                        // packet.
                        if (c.kind == Stranger::HalfVersion) ::send(peer->fd, version.data(), 4, MSG_NOSIGNAL);
                        if (c.kind == Stranger::VersionThenGone) {
                            // Held back and sent with the close: the host
                            // finds the version and the end together, as
                            // from a joiner that gave up long before.
                            int on = 1;
                            setsockopt(peer->fd, IPPROTO_TCP, TCP_CORK, &on, sizeof on);
                            peer->send({GB_BGB_VERSION, 1, 4, 0, 0});
                            peer->close_now();
                        }
                    }
                    open.push_back(std::move(peer));
                    born.push_back(now);
                    opened.fetch_add(1);
                    // Steps from the planned time and not from now, so the rhythm does not drift:
                    // the second stranger comes 2.5 seconds after the first.
                    next += kEvery;
                }
                for (size_t i = 0; i < open.size(); ++i)
                    if (c.kind == Stranger::SilentThenClosing && now - born[i] >= std::chrono::seconds(2))
                        open[i]->close_now();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        // A failed ASSERT returns from the middle of the loop, and destroying a thread that has
        // not been joined ends the whole program. Declared after the thread and its flags, this
        // guard is destroyed before them and joins in time.
        struct Join {
            std::thread& t;
            std::atomic<bool>& stop;
            ~Join() {
                stop.store(true);
                t.join();
            }
        } join{strangers, stop};

        // The friend joins 0.2 s after the second stranger.
        ASSERT_TRUE(wait_until([&] { return opened.load() >= 2; }, m.ctx));
        const auto second = std::chrono::steady_clock::now();
        // Ticking on gives the host time to take up the second stranger, so the friend arrives
        // while that one is being dealt with or has just gone.
        while (std::chrono::steady_clock::now() - second < std::chrono::milliseconds(200)) {
            gb_serial_link_tick(m.ctx);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(gb_serial_link_state(), GB_LINK_STATE_LISTENING) << "the host listens on through the strangers";
        RawPeer friend_peer;
        ASSERT_TRUE(friend_peer.connect_to(port));
        const auto joined = std::chrono::steady_clock::now();
        ASSERT_TRUE(friend_peer.send({GB_BGB_VERSION, 1, 4, 0, 0}));
        bool greeted = false;
        uint8_t b[8];
        size_t got = 0;
        // Written out instead of using recv_cmd because the limit has to be the link's own
        // handshake time, counted from the moment the friend joined.
        while (!greeted && std::chrono::steady_clock::now() - joined <
                               std::chrono::milliseconds(GB_LINK_HANDSHAKE_TIMEOUT_MS)) {
            gb_serial_link_tick(m.ctx);
            pollfd pfd{friend_peer.fd, POLLIN, 0};
            if (::poll(&pfd, 1, 1) <= 0) continue;
            const ssize_t n = ::recv(friend_peer.fd, b + got, 8 - got, 0);
            if (n <= 0) break;
            got += size_t(n);
            // Judged on whole packets; any other packet is thrown away and the next one is
            // gathered from the start.
            if (got == 8) {
                greeted = b[0] == GB_BGB_VERSION;
                got = 0;
            }
        }
        if (!greeted) friend_peer.close_now();  // given up, as a joining link does
        EXPECT_TRUE(greeted) << "the host's version reached the friend within its handshake time";
        EXPECT_TRUE(wait_until([] { return gb_serial_link_is_ready(); }, m.ctx, 5000));
        EXPECT_STREQ(gb_serial_link_peer_ip(), "127.0.0.1");
        // Without a greeting the friend has hung up just above, so there is no stream left to ask
        // on.
        if (greeted) {
            // The link is the friend's: a status is answered on its stream.
            ASSERT_TRUE(friend_peer.send({GB_BGB_STATUS, 1, 0, 0, 0}));
            Packet answer;
            EXPECT_TRUE(friend_peer.recv_cmd(GB_BGB_STATUS, &answer, m.ctx));
            EXPECT_TRUE(gb_serial_link_is_ready());
        }
        // The strangers' thread may still be running here. Its later connections can fail, which
        // it allows for, and the guard ends it when this round's scope closes.
        gb_serial_link_shutdown();
    }
}

// Environment variables belong to the whole process, so they are removed after each test before
// the base fixture shuts the link down.
class LinkEnv : public LinkBgb {
protected:
    void TearDown() override {
        unsetenv("GB_LINK_LISTEN");
        unsetenv("GB_LINK_CONNECT");
        unsetenv("GB_LINK_PORT");
        LinkBgb::TearDown();
    }
};

TEST_F(LinkEnv, connect_variable_takes_the_port_after_the_last_colon_else_link_port) {
    struct Case {
        bool colon;       // port written into GB_LINK_CONNECT
        bool port_var;    // port written into GB_LINK_PORT
    };
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(c.colon ? "host:port" : "GB_LINK_PORT");
        Machine m;
        RawListener far;
        const std::string port = std::to_string(far.port);
        // The far listener's port is given in exactly one of the two places, so a connection
        // arriving there proves which variable was used.
        setenv("GB_LINK_CONNECT", c.colon ? ("127.0.0.1:" + port).c_str() : "127.0.0.1", 1);
        // With a colon, GB_LINK_PORT is not consulted at all.
        setenv("GB_LINK_PORT", c.port_var ? port.c_str() : "1", 1);
        gb_serial_link_init_from_env();
        ASSERT_TRUE(gb_serial_link_is_active());
        RawPeer accepted;
        // Accepting and reading a version shows that the variable led to a working client link,
        // not just to an active role.
        ASSERT_TRUE(far.accept_into(&accepted, m.ctx));
        Packet version;
        ASSERT_TRUE(accepted.recv(&version, m.ctx));
        EXPECT_EQ(version.cmd, GB_BGB_VERSION);
        gb_serial_link_shutdown();
    }
}

TEST_F(LinkEnv, unusable_ports_in_the_variables_start_nothing) {
    struct Case {
        const char* listen;
        const char* connect;
        const char* port;
    };
    // Each row has one bad port: the first four for listening, the next three after the colon, the
    // last two in GB_LINK_PORT. They cover zero, numbers above 65535, a negative number and text.
    const Case cases[] = {
        {"0", nullptr, nullptr},        {"65536", nullptr, nullptr},       {"abc", nullptr, nullptr},
        {"-5", nullptr, nullptr},       {nullptr, "127.0.0.1:0", nullptr}, {nullptr, "127.0.0.1:70000", nullptr},
        {nullptr, "127.0.0.1:x", nullptr}, {nullptr, "127.0.0.1", "0"},    {nullptr, "127.0.0.1", "99999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.listen ? c.listen : "-") + " " + (c.connect ? c.connect : "-") + " " +
                     (c.port ? c.port : "-"));
        // A null entry means the variable is absent, so what the row before has set must be
        // removed first.
        unsetenv("GB_LINK_LISTEN");
        unsetenv("GB_LINK_CONNECT");
        unsetenv("GB_LINK_PORT");
        if (c.listen) setenv("GB_LINK_LISTEN", c.listen, 1);
        if (c.connect) setenv("GB_LINK_CONNECT", c.connect, 1);
        if (c.port) setenv("GB_LINK_PORT", c.port, 1);
        gb_serial_link_init_from_env();
        EXPECT_FALSE(gb_serial_link_is_active());
        // Should a row start a link after all, this keeps the failure to that row; otherwise the
        // next start would meet an active link.
        gb_serial_link_shutdown();
    }
    unsetenv("GB_LINK_LISTEN");
    unsetenv("GB_LINK_CONNECT");
    unsetenv("GB_LINK_PORT");
    gb_serial_link_init_from_env();
    EXPECT_FALSE(gb_serial_link_is_active()) << "nothing listens unless asked";
}

}  // namespace
