// The "Network" section on loopback only: hosting by port, the rendezvous
// stubs' failures, the port and join rules, room codes, and discovered peers
// with a live link to a raw peer. Discovery binds and sends to 127.0.0.1,
// never broadcasting.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/settings_sections.h"
#include "runtime/lan.h"
#include "runtime/link.h"
#include "section_ui.h"
#include "tests/runtime/link_fixture.h"

namespace fs = std::filesystem;

// POSIX leaves the declaration of environ to the program. Friend::start() copies the list for the
// process it starts.
extern char** environ;

namespace {

constexpr uint32_t kLoopback = 0x7F000001u;
// The section shows this text after its own "Register failed: " and "List failed: ".
constexpr const char* kStubError = "netplay disabled in this build";

// The discovery code's clock during these tests. Nothing here moves it, so the time stays at 1000
// and a slow run cannot make a peer look old.
std::atomic<uint64_t> g_now{1000};
uint64_t fake_now() { return g_now.load(); }

// Finds a port by letting a listener take one and close again. The number is free but not
// reserved. The tests use it both as a port to listen on and as one where a connection is refused.
uint16_t free_tcp_port(void) {
    link_test::RawListener probe;
    return probe.port;  // closed again when the probe goes
}

// Builds the datagram with which a peer announces itself: the mark at byte 0, the port at 6 with
// its low byte first, the id at 8 and the nickname at 44. Port 2002 is 0x07D2 and goes out as D2
// 07.
std::vector<uint8_t> hello(const std::string& id, const std::string& nick, uint16_t port) {
    std::vector<uint8_t> d(GB_LAN_HELLO_SIZE, 0);
    std::memcpy(d.data(), "PG1!", 4);
    d[4] = 1;
    d[6] = static_cast<uint8_t>(port);
    d[7] = static_cast<uint8_t>(port >> 8);
    // At most 36 bytes of id fit before the nickname at 8 + 36 = 44. Shorter text keeps the zeros
    // that the buffer was filled with.
    std::memcpy(d.data() + 8, id.data(), std::min<size_t>(id.size(), 36));
    std::memcpy(d.data() + 44, nick.data(), std::min<size_t>(nick.size(), 32));
    return d;
}

// Keeps the link and the discovery on loopback and puts their shared state back to a known start.
// The tests press the section's buttons and watch the link through its public calls, with raw
// sockets or a second process as the other side.
class Network : public ::testing::Test {
protected:
    fs::path state;
    void SetUp() override {
        state = fs::temp_directory_path() / ("kestrun_settings_network_" + std::to_string(::getpid()));
        fs::remove_all(state);
        fs::create_directories(state);
        setenv("KESTRUN_STATE_DIR", state.string().c_str(), 1);
        gb_host_paths_reset();
        // The addresses and the clock are set before gb_lan_init() and before a test opens a
        // listener, so that no socket is opened with the normal addresses.
        gb_serial_link_set_listen_address(kLoopback);
        gb_lan_set_bind_address(kLoopback, 0);
        gb_lan_set_discovery_target(kLoopback, free_tcp_port());
        gb_lan_set_clock(fake_now);
        gb_lan_init();
        // A time far past the fake clock's 1000, so that peers heard in an earlier test are gone
        // before the new one counts its rows.
        gbrt_lan_expire_peers(UINT64_MAX / 2);
        // The port is held twice, as the live setting and as the saved preference, and both start
        // out the same.
        gb_frontend().settings.link_port_pref = gb_frontend().prefs.link_port = free_tcp_port();
        gb_frontend().settings.lan_enabled_pref = false;
        // What the section reports lives in the shared state. A text or flag left by an earlier
        // test would satisfy a check, or break one, without any button being pressed.
        gb_frontend().network.link_listening = false;
        gb_frontend().network.link_status_text.clear();
        gb_frontend().network.relay_status.clear();
        gb_frontend().network.relay_list_status.clear();
        gb_frontend().network.relay_hosting = gb_frontend().network.relay_joined = false;
        gb_frontend().network.relay_url[0] = gb_frontend().network.relay_code[0] = gb_frontend().network.link_manual_host[0] = '\0';
    }
    void TearDown() override {
        // The link and the discovery stop first, and only then do the normal clock, addresses and
        // ports come back. 0xFFFFFFFF is the broadcast address 255.255.255.255.
        gb_serial_link_shutdown();
        gb_lan_shutdown();
        gbrt_lan_expire_peers(UINT64_MAX / 2);
        gb_lan_set_clock(nullptr);
        gb_lan_set_bind_address(0, GB_LAN_PORT);
        gb_lan_set_discovery_target(0xFFFFFFFFu, GB_LAN_PORT);
        gb_serial_link_set_listen_address(0);
        fs::remove_all(state);
        unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
    }
    // A file that was never written reads as "", so comparing with "" checks that no save
    // happened.
    std::string prefs(void) const {
        std::ifstream in(state / "runtime_prefs.ini");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static void open(SectionUi& ui) {
        ui.press(ui.in_bare("Network"));
        ui.frame();
    }
};

// Each press of "Host via Relay" gets one step further than the one before: first the server is
// missing, then the room name, and last the registration itself fails.
TEST_F(Network, rendezvous_stubs_fail_with_their_error_and_stop_listening) {
    // network_sections() is called again on each draw, so the section is given the state as it is
    // at that frame.
    SectionUi ui([] { draw_settings_network(gb_frontend().network_sections()); });
    EXPECT_FALSE(ui.shows("Rendezvous")) << "the section starts collapsed";
    open(ui);
    EXPECT_TRUE(ui.shows("Fill in server URL to enable.")) << ui.text();
    ui.press(ui.in_bare("Host via Relay"));
    EXPECT_EQ(gb_frontend().network.relay_status, "Set Server URL above first.");
    EXPECT_FALSE(gb_serial_link_is_active());

    ui.type(ui.in_bare("Server URL"), "relay.example.net");
    EXPECT_STREQ(gb_frontend().network.relay_url, "relay.example.net");
    ui.press(ui.in_bare("Host via Relay"));
    EXPECT_EQ(gb_frontend().network.relay_status, "Type a room name (or click Random) before hosting.");
    ui.press(ui.in_bare("Random"));
    EXPECT_EQ(std::strlen(gb_frontend().network.relay_code), 6u);

    // The listener opens on the own port (a taken port would have said
    // "Failed to open local listener"), then the register fails and it closes.
    ui.press(ui.in_bare("Host via Relay"));
    EXPECT_EQ(gb_frontend().network.relay_status, std::string("Register failed: ") + kStubError);
    // A failed registration has to undo the whole attempt. The listening flag, the hosting flag
    // and the link itself are checked one by one, because each could be left on alone.
    EXPECT_FALSE(gb_frontend().network.link_listening);
    EXPECT_FALSE(gb_frontend().network.relay_hosting);
    EXPECT_FALSE(gb_serial_link_is_active());
    // The room name is saved although the registration failed.
    EXPECT_NE(prefs().find(std::string("relay.code=") + gb_frontend().network.relay_code + "\n"), std::string::npos) << prefs();
    ui.frame();
    EXPECT_TRUE(ui.shows("Not hosting"));

    ui.press(ui.in_bare("Refresh list"));
    ui.frame();
    EXPECT_EQ(gb_frontend().network.relay_list_status, std::string("List failed: ") + kStubError);
    EXPECT_TRUE(ui.shows(gb_frontend().network.relay_list_status.c_str()));
    EXPECT_TRUE(ui.shows("(no open rooms)")) << ui.text();
    // -1 means that no room is picked, so the Join below stops with a hint instead of trying to
    // connect.
    EXPECT_EQ(gb_frontend().network.relay_room_pick, -1);
    ui.press(ui.in_bare("Join##relay"));
    EXPECT_EQ(gb_frontend().network.relay_status, "Pick a room from the dropdown first (or hit Refresh list).");
    ui.press(ui.in_bare("Forget my room"));
    EXPECT_EQ(gb_frontend().network.relay_status, "Removed from rendezvous server.");
}

TEST_F(Network, own_port_and_direct_join_ignore_unusable_values) {
    const int before = gb_frontend().settings.link_port_pref;
    // Ports run from 1 to 65535. The values travel as long long so that the check sees them whole:
    // cut to 16 bits, 70000 would pass as 4464.
    for (long long port : {0LL, 70000LL, -5LL}) {
        network_set_own_port(gb_frontend().network_sections(), port);
        EXPECT_EQ(gb_frontend().settings.link_port_pref, before) << port;
    }
    EXPECT_EQ(prefs(), "") << "nothing to save";
    SectionUi ui([] { draw_settings_network(gb_frontend().network_sections()); });
    open(ui);
    // A usable port reaches three places: the live setting, the port announced to other peers, and
    // the file.
    ui.type(ui.in_bare("My TCP port"), "1989");
    EXPECT_EQ(gb_frontend().settings.link_port_pref, 1989);
    EXPECT_EQ(gb_lan_advertised_port(), 1989);
    EXPECT_NE(prefs().find("link.port=1989\n"), std::string::npos) << prefs();

    // An empty host does nothing, also with a valid port.
    std::snprintf(gb_frontend().network.link_direct_port, sizeof gb_frontend().network.link_direct_port, "%d", free_tcp_port());
    ui.press(ui.in_bare("Join##direct"));
    EXPECT_EQ(gb_frontend().network.link_status_text, "");
    EXPECT_FALSE(gb_serial_link_is_active());
    // Now the host is valid and the port is not, the reverse of the attempt above. Together they
    // show that either one alone stops the join, and without a message.
    std::snprintf(gb_frontend().network.link_manual_host, sizeof gb_frontend().network.link_manual_host, "127.0.0.1");
    std::snprintf(gb_frontend().network.link_direct_port, sizeof gb_frontend().network.link_direct_port, "70000");
    ui.press(ui.in_bare("Join##direct"));
    EXPECT_EQ(gb_frontend().network.link_status_text, "");
}

TEST(RoomCode, six_characters_never_l_0_or_1) {
    std::set<char> seen;
    // 2000 codes of 6 characters are 12000 draws, about 364 for each of the 33 characters. With an
    // even draw it is all but impossible for one to be absent, so the check on the set does not
    // fail by chance.
    for (int i = 0; i < 2000; ++i) {
        char code[33];
        generate_random_room_code(code, sizeof code);
        ASSERT_EQ(std::strlen(code), 6u);
        for (const char* c = code; *c; ++c) {
            EXPECT_TRUE(std::strchr("abcdefghijkmnopqrstuvwxyz23456789", *c)) << code;
            seen.insert(*c);
        }
    }
    // 25 letters without l and the 8 digits from 2 to 9 make 33.
    EXPECT_EQ(seen.size(), 33u) << "every letter of the alphabet turns up";
    EXPECT_FALSE(seen.count('l') || seen.count('0') || seen.count('1'));
}

TEST_F(Network, host_by_port_listens_and_stops) {
    SectionUi ui([] { draw_settings_network(gb_frontend().network_sections()); });
    open(ui);
    ui.press(ui.in_bare("Host (start listening)"));
    EXPECT_TRUE(gb_frontend().network.link_listening);
    EXPECT_EQ(gb_frontend().network.link_status_text, "Listening, waiting for peer...");
    // Asks the link itself which port it opened, not only the section's own flag and text.
    EXPECT_EQ(gb_serial_link_local_port(), gb_frontend().settings.link_port_pref);
    ui.frame();
    const std::string line = "Listening on TCP :" + std::to_string(gb_frontend().settings.link_port_pref) + " - waiting for peer";
    EXPECT_TRUE(ui.shows(line.c_str())) << ui.text();
    ui.press(ui.in_bare("Stop hosting"));
    EXPECT_FALSE(gb_frontend().network.link_listening);
    EXPECT_FALSE(gb_serial_link_is_active());

    // The port taken by someone else.
    link_test::RawListener taken;
    // The listener above still holds this port, so opening it again must fail, and the section
    // must not claim to be listening.
    gb_frontend().settings.link_port_pref = taken.port;
    ui.press(ui.in_bare("Host (start listening)"));
    EXPECT_FALSE(gb_frontend().network.link_listening);
    EXPECT_EQ(gb_frontend().network.link_status_text, "Failed to start listener (port in use?)");
}

TEST_F(Network, discovered_peer_row_connects_and_greys_the_others) {
    // The machine's context is what wait_until() ticks while it waits, which keeps the link
    // moving.
    link_test::Machine machine;
    // Plays the rival's game. Its port goes into the hello, so "Connect" in the rival's row ends
    // up at this listener.
    link_test::RawListener far_host;
    SectionUi ui([] { draw_settings_network(gb_frontend().network_sections()); });
    open(ui);
    EXPECT_TRUE(ui.shows("(turn on auto-discover to see peers)"));
    ui.press(ui.in_bare("Auto-discover peers"));
    ASSERT_TRUE(gb_frontend().settings.lan_enabled_pref);
    ASSERT_TRUE(gb_lan_is_enabled());
    EXPECT_NE(prefs().find("lan.enabled=1\n"), std::string::npos) << prefs();
    ui.frame();
    EXPECT_TRUE(ui.shows("(searching... peers appear within a few seconds)"));

    // A hello from loopback reaches the discovery socket.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // SetUp bound the discovery to port 0, which lets the system choose, so the real number has to
    // be asked for.
    to.sin_port = htons(gb_lan_bound_port());
    const std::vector<uint8_t> rival = hello("0123abcd-0000-4000-8000-00000000beef", "Rival", far_host.port);
    // UDP does not promise delivery, so the hello is sent again in each round until the row shows.
    // The repeats carry the same id and must not add rows, which the count of 2 below confirms.
    ASSERT_TRUE(link_test::wait_until(
        [&] {
            ::sendto(fd, rival.data(), rival.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            ui.frame();
            return ui.shows("Rival");
        },
        machine.ctx));
    ::close(fd);
    // A second peer elsewhere on the network.
    const std::vector<uint8_t> other = hello("0123abcd-0000-4000-8000-00000000cafe", "Faraway", 2002);
    ASSERT_TRUE(gbrt_lan_receive_datagram(other.data(), other.size(), "10.0.0.7", g_now.load()));
    ui.frame();
    const std::string rival_address = "127.0.0.1:" + std::to_string(far_host.port);
    EXPECT_TRUE(ui.shows(rival_address.c_str())) << ui.text();
    EXPECT_TRUE(ui.shows("10.0.0.7:2002"));
    EXPECT_TRUE(ui.shows("Not connected"));

    GBLanPeer peers[16];
    ASSERT_EQ(gb_lan_get_peers(peers, 16), 2);
    // The order of the peers is not taken for granted: the rival's row is found by nickname, and
    // with two peers the other one is 1 - rival_row.
    const int rival_row = std::strcmp(peers[0].nickname, "Rival") == 0 ? 0 : 1;
    const ImGuiID table = ui.in_bare("peers");
    // Both rows have a "Connect" button. The row's number between the table's id and the label
    // tells them apart.
    ui.press(SectionUi::id(SectionUi::id(table, rival_row), "Connect"));
    EXPECT_EQ(gb_frontend().network.link_status_text, "Connecting to Rival...");
    link_test::RawPeer peer;
    ASSERT_TRUE(far_host.accept_into(&peer, machine.ctx));
    link_test::Packet version;
    // Both sides send a version packet first. The link counts as ready once the peer's has come
    // in, and the 1 and 4 of the reply appear on screen as "BGB v1.4".
    ASSERT_TRUE(peer.recv_cmd(GB_BGB_VERSION, &version, machine.ctx));
    ASSERT_TRUE(peer.send({GB_BGB_VERSION, 1, 4, 0, 0}));
    ASSERT_TRUE(link_test::wait_until([] { return gb_serial_link_is_ready(); }, machine.ctx));

    ui.frame();
    EXPECT_TRUE(ui.shows("Link active (BGB v1.4)")) << ui.text();
    EXPECT_TRUE(ui.shows("Connected"));
    // The other row's "Connect" is greyed out: pressing it does nothing.
    ui.press(SectionUi::id(SectionUi::id(table, 1 - rival_row), "Connect"));
    // Had the press gone through, the text would name Faraway and the address would be 10.0.0.7.
    EXPECT_EQ(gb_frontend().network.link_status_text, "Connecting to Rival...");
    EXPECT_STREQ(gb_serial_link_peer_ip(), "127.0.0.1");
    // The connected row's "Disconnect" ends the link.
    ui.press(SectionUi::id(SectionUi::id(table, rival_row), "Disconnect"));
    // Disconnecting also clears the status text, so no "Connecting to Rival..." stays behind.
    EXPECT_FALSE(gb_serial_link_is_active());
    EXPECT_EQ(gb_frontend().network.link_status_text, "");

    ui.press(ui.in_bare("Auto-discover peers"));
    EXPECT_FALSE(gb_lan_is_enabled());
    EXPECT_FALSE(gb_frontend().settings.lan_enabled_pref);
}


// ---- The link with a friend: a second program on loopback ----
//
// The friend is this test program started again with only the endpoint
// test selected; it hosts or joins on the port it is given, exchanges one
// byte each way and leaves. It says "L" on the pipe once it listens.

constexpr const char* kFriendVar = "KESTRUN_LINK_FRIEND";
// The two bytes differ, so a side that merely reads back its own byte fails the check.
constexpr uint8_t kOurMaster = 0x42;
constexpr uint8_t kFriendSlave = 0x5A;

// Owns the second process and the read end of its pipe. start() launches it, listening() waits for
// its sign, and finish() collects its exit status. The destructor cleans up when a failed check
// cuts the test short.
struct Friend {
    pid_t pid = -1;
    int said = -1;  // read end of the friend's pipe

    ~Friend() {
        // Killed and then waited for, so that neither a running process nor a zombie is left.
        // After finish() has collected the friend, pid is -1 and this is skipped.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (said >= 0) ::close(said);
    }
    // Starts this program again with its orders in one variable, for example "host:40000:7" for
    // role, port and pipe. A true result says only that the process was started, not that it
    // listens yet.
    bool start(const char* role, uint16_t port) {
        int fds[2];
        if (::pipe(fds) != 0) return false;
        said = fds[0];
        // pipe() leaves its ends open across exec, so the friend has the write end under the same
        // number and only needs to be told it.
        std::string var = std::string(kFriendVar) + "=" + role + ":" + std::to_string(port) + ":" + std::to_string(fds[1]);
        std::vector<char*> env;
        // An entry of the same name already in the environment is left out. With two of them,
        // getenv() in the friend could find the old one.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, kFriendVar, std::strlen(kFriendVar)) != 0) env.push_back(*e);
        env.push_back(var.data());
        env.push_back(nullptr);
        // On Linux this path names the running executable, so the test finds itself whatever
        // directory or name it was started with.
        std::string self = "/proc/self/exe";
        std::string filter = "--gtest_filter=LinkFriend.endpoint";
        char* argv[] = {self.data(), filter.data(), nullptr};
        // The write end kept on this side is closed right after the start, also when it failed.
        // The friend then holds the only one, and its exit ends the pipe.
        const bool ok = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, env.data()) == 0;
        ::close(fds[1]);
        return ok;
    }
    // True once the friend said it listens.
    bool listening(void) {
        pollfd pfd{said, POLLIN, 0};
        char c = 0;
        // If the friend dies before it listens, the pipe ends, read() returns 0 and the answer is
        // false at once, without waiting for the time limit.
        return ::poll(&pfd, 1, link_test::kWaitMs) == 1 && ::read(said, &c, 1) == 1 && c == 'L';
    }
    // The friend's exit status, ticking our link meanwhile; -1 when it had
    // to be stopped.
    int finish(GBContext* tick_ctx) {
        int status = -1;
        const bool ended = link_test::wait_until(
            [&] {
                int st = 0;
                // WNOHANG returns at once while the friend still runs. A blocking wait would stop
                // the ticks of our side, which the friend needs to finish its exchange.
                if (::waitpid(pid, &st, WNOHANG) != pid) return false;
                // A friend ended by a signal has no exit status and counts as -1, like one that
                // ran out of time.
                status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
                pid = -1;
                return true;
            },
            tick_ctx);
        return ended ? status : -1;
    }
};

// The friend's side of the link. In an ordinary run the variable is absent and the test is
// skipped. In the second process it does the work, and its result becomes the exit status that
// finish() returns.
TEST(LinkFriend, endpoint) {
    const char* spec = std::getenv(kFriendVar);
    if (!spec) GTEST_SKIP() << "started by the Network link tests";
    char role[8] = "";
    int port = 0, fd = -1;
    // %7[a-z] stops after 7 letters, which leaves room in role[8] for the final zero. All three
    // parts must be read, otherwise the friend would go on with a port or pipe it was not given.
    ASSERT_EQ(std::sscanf(spec, "%7[a-z]:%d:%d", role, &port, &fd), 3) << spec;
    link_test::Machine friend_machine("FRIEND");
    // The reply byte is armed before the link opens, because our side sends its byte as soon as
    // the link is ready.
    friend_machine.arm_slave(kFriendSlave);
    gb_serial_link_set_listen_address(kLoopback);
    if (std::strcmp(role, "host") == 0) {
        // The "L" goes out only after the port is open, so a join that waits for it finds a
        // listener. A joining friend closes the pipe without a word.
        ASSERT_EQ(gb_serial_link_start_listen(port), 1);
        ASSERT_EQ(::write(fd, "L", 1), 1);
    } else {
        ASSERT_EQ(gb_serial_link_start_connect("127.0.0.1", port), 1);
    }
    ::close(fd);
    // First the link becomes ready, then the armed transfer ends. Both waits tick the friend's own
    // context, as no game loop runs here.
    ASSERT_TRUE(link_test::wait_until([] { return gb_serial_link_is_ready(); }, friend_machine.ctx));
    ASSERT_TRUE(link_test::wait_until([&] { return !friend_machine.transfer_running(); }, friend_machine.ctx));
    EXPECT_EQ(friend_machine.sb(), kOurMaster);
    // Our reply has gone out with the tick that finished the transfer; the
    // goodbye follows it on the same stream.
    gb_serial_link_shutdown();
}

// Our master byte meets the friend's slave byte once the link is ready.
void exchange_with_friend(link_test::Machine& m) {
    ASSERT_TRUE(gb_serial_link_is_ready());
    // The transfer ends when the friend's byte has come back, and only then does the register hold
    // the reply instead of our own byte.
    m.send_as_master(kOurMaster);
    ASSERT_TRUE(link_test::wait_until([&] { return !m.transfer_running(); }, m.ctx));
    EXPECT_EQ(m.sb(), kFriendSlave);
}

// Presents the section until `done` holds, ticking the link as the game's
// event poll does.
bool frames_until(SectionUi& ui, link_test::Machine& m, const std::function<bool()>& done, int timeout_ms = link_test::kWaitMs) {
    // The frame is drawn inside the condition, so `done` looks at text from the current round,
    // while wait_until() ticks the link between rounds.
    return link_test::wait_until(
        [&] {
            ui.frame();
            return done();
        },
        m.ctx, timeout_ms);
}

// Joining before the friend hosts fails; the section says so and the link
// is off, so the next Join reaches the friend once it hosts, and after a
// second failed Join, hosting works too.
TEST_F(Network, a_failed_join_leaves_the_link_off_and_the_next_join_or_host_works) {
    link_test::Machine m;
    SectionUi ui([] { draw_settings_network(gb_frontend().network_sections()); });
    open(ui);
    // Nothing listens on this port yet. The friend later opens the same one, so the second Join
    // differs from the first only in that somebody answers.
    const uint16_t port = free_tcp_port();
    std::snprintf(gb_frontend().network.link_manual_host, sizeof gb_frontend().network.link_manual_host, "127.0.0.1");
    std::snprintf(gb_frontend().network.link_direct_port, sizeof gb_frontend().network.link_direct_port, "%u", port);
    ui.press(ui.in_bare("Join##direct"));
    EXPECT_EQ(gb_frontend().network.link_status_text, "Connecting to 127.0.0.1...");
    // A failing connection gets its own limit of 8000 ms instead of the usual kWaitMs.
    ASSERT_TRUE(frames_until(ui, m, [&] { return ui.shows("Connect failed"); }, 8000)) << ui.text();
    // The failure has to replace the earlier line. Both at once would tell the player that an
    // attempt is still going on.
    EXPECT_FALSE(ui.shows("Connecting to")) << ui.text();
    EXPECT_FALSE(gb_serial_link_is_active());

    {
        Friend host;
        ASSERT_TRUE(host.start("host", port));
        // Waiting for the friend's sign matters: a Join pressed before its port is open would fail
        // like the first one.
        ASSERT_TRUE(host.listening());
        ui.press(ui.in_bare("Join##direct"));
        EXPECT_EQ(gb_frontend().network.link_status_text, "Connecting to 127.0.0.1...");
        ASSERT_TRUE(frames_until(ui, m, [&] { return ui.shows("Link active (BGB v1.4)"); })) << ui.text();
        exchange_with_friend(m);
        // Exit status 0 means that the checks in the friend's process passed too, so the byte has
        // been verified in both directions.
        EXPECT_EQ(host.finish(m.ctx), 0) << "the friend's own checks";
        ASSERT_TRUE(frames_until(ui, m, [&] { return ui.shows("The peer left. Join again to link up."); })) << ui.text();
        EXPECT_FALSE(gb_serial_link_is_ready());
    }

    // A discovered row whose advertised port is closed fails the same way.
    const std::vector<uint8_t> stranger = hello("0123abcd-0000-4000-8000-0000000dead0", "Stranger", free_tcp_port());
    network_set_discovery(gb_frontend().network_sections(), true);
    ASSERT_TRUE(gbrt_lan_receive_datagram(stranger.data(), stranger.size(), "127.0.0.1", g_now.load()));
    ui.frame();
    // SetUp cleared the older peers and only this one was announced, so its row is number 0.
    ui.press(SectionUi::id(SectionUi::id(ui.in_bare("peers"), 0), "Connect"));
    EXPECT_EQ(gb_frontend().network.link_status_text, "Connecting to Stranger...");
    ASSERT_TRUE(frames_until(ui, m, [&] { return ui.shows("Connect failed: 127.0.0.1"); }, 8000)) << ui.text();
    EXPECT_FALSE(gb_serial_link_is_active());
    network_set_discovery(gb_frontend().network_sections(), false);

    // Hosting directly after a failed connection shows that the attempt left nothing behind that
    // keeps the listener from opening.
    ui.press(ui.in_bare("Host (start listening)"));
    EXPECT_EQ(gb_frontend().network.link_status_text, "Listening, waiting for peer...");
    ui.frame();
    const std::string listening = "Listening on TCP :" + std::to_string(gb_frontend().settings.link_port_pref) + " - waiting for peer";
    EXPECT_TRUE(ui.shows(listening.c_str())) << ui.text();
    Friend client;
    // The roles are swapped now: the friend joins on our own port. It needs no sign from the pipe,
    // since the listener is already open.
    ASSERT_TRUE(client.start("join", static_cast<uint16_t>(gb_frontend().settings.link_port_pref)));
    ASSERT_TRUE(frames_until(ui, m, [&] { return ui.shows("Link active (BGB v1.4)"); })) << ui.text();
    exchange_with_friend(m);
    EXPECT_EQ(client.finish(m.ctx), 0) << "the friend's own checks";
}

// While hosting, connections that close at once or never speak are dropped
// and the listener goes on; the friend then links up. When the friend
// leaves, the section says so and how to host again, and the port is
// closed, as the section says; hosting again opens it.
TEST_F(Network, hosting_outlasts_silent_and_closed_connections_and_tells_when_the_peer_left) {
    link_test::Machine m;
    SectionUi ui([] { draw_settings_network(gb_frontend().network_sections()); });
    open(ui);
    ui.press(ui.in_bare("Host (start listening)"));
    const uint16_t port = static_cast<uint16_t>(gb_frontend().settings.link_port_pref);
    const std::string listening = "Listening on TCP :" + std::to_string(port) + " - waiting for peer";
    ui.frame();
    ASSERT_TRUE(ui.shows(listening.c_str())) << ui.text();

    {
        link_test::RawPeer scan;  // a port scan: open and close
        ASSERT_TRUE(scan.connect_to(port));
        scan.close_now();
        // This connection stays open without a version packet. The listener must give it up by
        // itself, or it would keep the place from a real peer.
        link_test::RawPeer silent;  // opens and says nothing
        ASSERT_TRUE(silent.connect_to(port));
        EXPECT_TRUE(silent.sees_end(m.ctx)) << "a connection without a version packet is dropped";
        ui.frame();
        // The hosting line has to be there still, with no new press of the button: the same
        // listener outlived both connections.
        EXPECT_TRUE(ui.shows(listening.c_str())) << ui.text();
    }

    Friend client;
    // Joins on the port opened at the start of the test, which has not been opened again since.
    ASSERT_TRUE(client.start("join", port));
    ASSERT_TRUE(frames_until(ui, m, [&] { return ui.shows("Link active (BGB v1.4)"); })) << ui.text();
    EXPECT_STREQ(gb_serial_link_peer_ip(), "127.0.0.1");
    exchange_with_friend(m);
    EXPECT_EQ(client.finish(m.ctx), 0) << "the friend's own checks";

    const char* left = "The peer left. Press \"Host (start listening)\" to host again.";
    ASSERT_TRUE(frames_until(ui, m, [&] { return ui.shows(left); })) << ui.text();
    EXPECT_FALSE(ui.shows("Listening on")) << ui.text();
    // The text, the flag and the port must agree. The connection attempt below checks the port
    // from outside, where neither of the first two can hide a listener that is still open.
    EXPECT_FALSE(gb_frontend().network.link_listening);
    link_test::RawPeer knock;
    EXPECT_FALSE(knock.connect_to(port)) << "nothing listens once the section stops saying so";

    ui.press(ui.in_bare("Host (start listening)"));
    ui.frame();
    EXPECT_TRUE(ui.shows(listening.c_str())) << ui.text();
    link_test::RawPeer again;
    ASSERT_TRUE(again.connect_to(port));
    link_test::Packet version;
    // The peer has sent nothing so far, so the version packet it receives shows that the new
    // listener took the connection and spoke first.
    EXPECT_TRUE(again.recv(&version, m.ctx));
    EXPECT_EQ(version.cmd, GB_BGB_VERSION) << "the listener answers";
}

}  // namespace
