// The netplay operations against a scripted table: an all-null table, the
// error codes, the lobby snapshot, ports, the address list, the blocked
// push, taking a match start, joining and the network settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "launcher/moderation.h"
#include "launcher/views/netplay.h"
#include "launcher/views/pages.h"
#include "tests/support/fake_netplay.h"

namespace {

// Drives the netplay operations with a scripted callback table in place of a real lobby
// connection. A Room points the host configuration at the table, initialises a model from it, and
// clears the fake's call log. A test then sets the answers the fake should give, calls an np_
// function, and checks the model's fields, the returned snapshot or the logged calls. The table
// and the fake belong to the Room, so a model must not be used after its Room is gone.
struct Room {
    FakeNetplay fake;
    VuvaziLauncherCNetplayCallbacks table{};
    VuvaziLauncherCHostConfig host{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    // Borrowed from model, which owns the object. It must stay declared after model, since members
    // are initialised in the order of declaration.
    LauncherModel* m = model.get();
    explicit Room(bool null_table = false, const char* system = "psx", int players = 2) {
        // The null form has every callback zeroed, so the operations must test each one before
        // calling it.
        table = null_table ? VuvaziLauncherCNetplayCallbacks{} : fake.table();
        host.title = "Game";
        host.system_title = "PLAYSTATION";
        host.system_id = system;
        host.player_count = players;
        host.offers_netplay = 1;
        host.netplay = &table;
        launcher_model_init(m, nullptr, &host, nullptr);
        // Drops calls logged during setup, so called() and count() see only what the test itself
        // causes.
        fake.log.clear();
        // The record of the last pushed list lives outside the model. Without this reset, a push
        // made in an earlier Room could suppress one expected here.
        np_push_blocks_reset();
    }
};

std::string slurp(const char* path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs the test in a folder of its own (the settings file is relative).
struct InTempFolder {
    char old[4096];
    explicit InTempFolder(const char* name) {
        EXPECT_NE(getcwd(old, sizeof old), nullptr);
        const std::string dir = std::string(::testing::TempDir()) + "/np_" + name;
        mkdir(dir.c_str(), 0700);
        EXPECT_EQ(chdir(dir.c_str()), 0);
        // Must follow chdir: the path is relative and would otherwise name a file in the old
        // folder.
        std::remove(kNetplaySettingsPath);
    }
    // Also runs when an ASSERT leaves the test early, so later tests start in the original folder.
    ~InTempFolder() { EXPECT_EQ(chdir(old), 0); }
};

}  // namespace

TEST(NetplayCore, all_null_table_reaches_every_operation_safely) {
    Room r(true);
    LauncherModel* m = r.m;
    // A table without callbacks does not by itself turn netplay off, so the calls below run their
    // real paths.
    ASSERT_TRUE(m->netplay_enabled);
    EXPECT_FALSE(np_name_refused(m, "x"));
    EXPECT_STREQ(np_effective_name(m), "");
    np_refresh_host_ip(m);
    EXPECT_STREQ(m->np_host_address, "Unavailable");
    np_connect_and_list(m);
    EXPECT_TRUE(m->np_list_requested);
    EXPECT_STREQ(m->np_status, "Connecting to lobby server…");
    np_ingest_last_error(m, m->host.netplay);
    np_automatch_queue(m, "");
    np_automatch_leave(m);
    NpAutomatchState am;
    np_automatch_state(m, &am);
    EXPECT_FALSE(am.supported);
    np_try_launch(m);
    EXPECT_EQ(m->exit_code, 0);
    np_push_blocks(m);
    LobbySnapshot s;
    np_lobby_snapshot(m, m->host.netplay, &s);
    // With no callback to ask, the seats come from the host's player count, 2 by default.
    EXPECT_EQ(s.seat_count, 2);
    EXPECT_EQ(s.seated, 0);
    EXPECT_FALSE(s.link_lobby);
    EXPECT_EQ(np_lobby_start(m), 0);
    np_join_selected(m);
    EXPECT_STREQ(m->np_status, "Select a lobby from the server list.");
    // Index 0 is a selection, but the table cannot supply a lobby for it, so the message differs
    // from the one for no selection.
    m->np_selected_lobby = 0;
    np_join_selected(m);
    EXPECT_STREQ(m->np_status, "Selected lobby is no longer available.");
    m->settings.memcard_inserted[0] = 0;
    EXPECT_EQ(np_local_memcard_has_card(m), 0);  // PlayStation, slot 1 off

    // Netplay off: nothing happens at all.
    Room off;
    off.m->netplay_enabled = false;
    np_connect_and_list(off.m);
    np_refresh_host_ip(off.m);
    np_push_blocks(off.m);
    EXPECT_TRUE(off.fake.log.empty());
    EXPECT_FALSE(off.m->np_list_requested);
}

TEST(NetplayCore, error_codes_become_messages_and_are_cleared) {
    const struct {
        const char* code;
        // Text from the matchmaking side. When present it replaces the built-in wording for
        // cooldown.
        const char* automatch;
        const char* status;
    } cases[] = {
        {"need_players", "", "Need two players before starting."},
        {"not_host", "", "Only the host can start the match."},
        {"peer_disconnected", "", "The other player stopped responding. Rejoin to retry."},
        {"mod_offer_too_large", "", "Too many mods installed to announce to the lobby. Remove some and try again."},
        {"cooldown", "", "Matchmaking: Cooldown For Declining"},
        {"cooldown", "wait 30 s", "Matchmaking: wait 30 s"},
        {"brand_new_code", "", "Lobby error: brand_new_code"},
        {"%s%n", "", "Lobby error: %s%n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // A new Room for each case, so a status left by the previous code cannot satisfy the
        // check.
        Room r;
        r.fake.error = c.code;
        r.fake.automatch_text = c.automatch;
        // An unknown code is shown as received after "Lobby error: ". The "%s%n" row makes sure
        // that such text is never used as a format string.
        np_ingest_last_error(r.m, r.m->host.netplay);
        EXPECT_STREQ(r.m->np_status, c.status);
        EXPECT_TRUE(r.fake.called("clear_error"));
        // Clearing matters because the same error would otherwise be taken in again on the next
        // call.
        EXPECT_TRUE(r.fake.error.empty());
    }
    // Every listed code has its own message.
    for (const char* code : {"password_invalid", "missing_endpoints", "relay_unavailable", "host_slot_fixed",
                             "not_all_ready", "connect_timeout_ice", "connect_timeout_lan", "transport_unavailable",
                             "netplay_start_failed", "disc_mismatch", "version_mismatch", "game_mismatch",
                             "peer_needs_mods", "need_mods"}) {
        const char* msg = np_error_message(code);
        ASSERT_NE(msg, nullptr);
        EXPECT_GT(strlen(msg), 10u) << code;
    }
    {
        Room r;
        snprintf(r.m->settings.netplay_name, sizeof r.m->settings.netplay_name, "Bad");
        r.fake.error = "name_rejected";
        // A refused player name goes to the name dialog rather than the status line. The stored
        // name is emptied and the dialog opened, so the player has to pick another.
        np_ingest_last_error(r.m, r.m->host.netplay);
        EXPECT_STREQ(r.m->np_name_error, "That name can't be used. Please pick another one.");
        EXPECT_STREQ(r.m->settings.netplay_name, "");
        EXPECT_TRUE(r.m->np_name_modal_open);
        EXPECT_TRUE(r.m->np_name_prompted);
        EXPECT_STREQ(r.m->np_status, "");
    }
    {
        Room r;
        r.fake.error = "lobby_name_rejected";
        np_ingest_last_error(r.m, r.m->host.netplay);
        EXPECT_STREQ(r.m->np_lobby_name_error, "That lobby name can't be used. Please rename the lobby.");
        EXPECT_TRUE(r.m->np_host_modal_open);
    }
    {
        Room r;  // no error: clear_error is not called
        np_ingest_last_error(r.m, r.m->host.netplay);
        EXPECT_FALSE(r.fake.called("clear_error"));
    }
}

TEST(NetplayCore, snapshot_seats_spectators_and_readiness) {
    {
        Room r;
        r.fake.max_players = 12;
        np_lobby_snapshot(r.m, r.m->host.netplay, nullptr);  // no out: nothing
        LobbySnapshot s;
        np_lobby_snapshot(r.m, r.m->host.netplay, &s);
        // The snapshot has room for 8 seats, while the model remembers the full 12 the lobby
        // reported.
        EXPECT_EQ(s.seat_count, 8);
        EXPECT_EQ(r.m->np_lobby_seats, 12);
    }
    {
        Room r(false, "psx", 4);
        r.fake.max_players = 1;  // ignored: the player count decides
        LobbySnapshot s;
        np_lobby_snapshot(r.m, r.m->host.netplay, &s);
        EXPECT_EQ(s.seat_count, 4);
        // The remembered seat count goes before the host's player count of 4, but is raised to at
        // least 2.
        r.m->np_lobby_seats = 1;  // a remembered 1 counts as 2
        np_lobby_snapshot(r.m, r.m->host.netplay, &s);
        EXPECT_EQ(s.seat_count, 2);
    }
    {
        Room r;
        r.fake.max_players = 4;
        r.fake.spectators_on = 1;
        r.fake.spectator_rows = 9;  // at most 4 rows
        // A spectator's row is its seat number minus this base: 101 - 100 gives row 1, and 105
        // gives row 5, outside the 4 rows kept.
        r.fake.spectator_base = 100;
        NetplayMember host = fake_member(0, "Host", "h", true);
        host.is_host = 1;
        NetplayMember ready = fake_member(1, "Ready");
        ready.ready = 1;
        NetplayMember watcher = fake_member(101, "Watcher");
        watcher.is_spectator = 1;
        NetplayMember far = fake_member(105, "Far");  // base + 5: no such row
        far.is_spectator = 1;
        // Seat 9 lies outside the four seats and is not counted. Late takes seat 3 and the empty
        // record frees it again, which leaves Host, Ready and Slow: 3 seated.
        r.fake.members = {host, ready, fake_member(2, "Slow"), fake_member(3, "Late"), fake_member(9, "Nine"), watcher,
                          far, fake_member(3, "")};  // a later empty record frees seat 3
        LobbySnapshot s;
        np_lobby_snapshot(r.m, r.m->host.netplay, &s);
        EXPECT_EQ(s.spectator_count, 4);
        EXPECT_EQ(s.spectator_base, 100);
        EXPECT_TRUE(s.spectator_taken[1]);
        EXPECT_STREQ(s.spectators[1].name, "Watcher");
        for (int i : {0, 2, 3}) EXPECT_FALSE(s.spectator_taken[i]) << i;
        EXPECT_EQ(s.seated, 3);
        // Only Slow counts. The host is not listed as someone to wait for, and neither are
        // spectators or freed seats.
        EXPECT_EQ(s.not_ready, 1);
        EXPECT_STREQ(s.not_ready_names, "Slow");
        EXPECT_FALSE(s.seat_taken[3]);
        EXPECT_FALSE(s.link_lobby);  // four seats, standard kind, no link lobbies
        // The lobby's kind alone is enough to make it a link lobby, even with four seats.
        r.fake.kind = 1;
        np_lobby_snapshot(r.m, r.m->host.netplay, &s);
        EXPECT_TRUE(s.link_lobby);
        r.fake.kind = 0;
        r.fake.spectator_base = 0;  // a base below 1 means no spectator table
        np_lobby_snapshot(r.m, r.m->host.netplay, &s);
        EXPECT_EQ(s.spectator_count, 0);
        // The short form gives the same counts. Spectators are still not taken for seated players,
        // though the table for them is now off.
        const NpLobbySnapshot brief = np_lobby_brief(r.m);
        EXPECT_EQ(brief.seated, 3);
        EXPECT_EQ(brief.not_ready, 1);
    }
}

TEST(NetplayCore, valid_ports) {
    for (const char* ok : {"1", "65535", "07777", "0001"}) EXPECT_TRUE(np_valid_port(ok)) << ok;
    // Only digits are accepted, so the leading space and the sign that strtol would take are
    // refused. The last entry does not fit in 64 bits and must not wrap round into the valid
    // range.
    for (const char* bad : {"", "0", "65536", "80a", " 80", "-1", "99999999999999999999"})
        EXPECT_FALSE(np_valid_port(bad)) << bad;
    EXPECT_FALSE(np_valid_port(nullptr));
}

TEST(NetplayCore, address_list_rules) {
    auto addr = [](const char* a, const char* label) {
        NetplayHostAddress h{};
        snprintf(h.address, sizeof h.address, "%s", a);
        snprintf(h.label, sizeof h.label, "%s", label);
        return h;
    };
    {
        Room r;
        // Blank and repeated addresses are left out, so four entries become two and wlan0 moves to
        // index 1.
        r.fake.addresses = {addr("10.0.0.5", "eth0"), addr("", "empty"), addr("10.0.0.5", "dup"),
                            addr("192.168.1.9", "wlan0")};
        // A preferred address that is still on the list wins over the first entry.
        snprintf(r.m->np_preferred_address, sizeof r.m->np_preferred_address, "192.168.1.9");
        np_refresh_host_ip(r.m);
        EXPECT_EQ(r.m->np_host_address_count, 2);
        EXPECT_STREQ(r.m->np_host_addresses[1].label, "wlan0");
        EXPECT_STREQ(r.m->np_host_address, "192.168.1.9");
        EXPECT_TRUE(r.fake.called("host_address_get(4)"));  // the scan stops at the first unfilled index
        EXPECT_FALSE(r.fake.called("host_address_get(5)"));
        // The single local address is a fallback, asked for only when the list yields nothing.
        EXPECT_FALSE(r.fake.called("local_address"));
    }
    {
        Room r;
        r.fake.addresses = {addr("10.0.0.5", "eth0")};
        snprintf(r.m->np_preferred_address, sizeof r.m->np_preferred_address, "10.9.9.9");  // gone
        np_refresh_host_ip(r.m);
        EXPECT_STREQ(r.m->np_host_address, "10.0.0.5");
        // The preference is replaced by the first address found, since the old one no longer
        // exists on this machine.
        EXPECT_STREQ(r.m->np_preferred_address, "10.0.0.5");
    }
    {
        Room r;
        // With an empty list, this one address becomes the whole list under a label of its own.
        r.fake.local_addr = "172.16.0.2";
        np_refresh_host_ip(r.m);
        ASSERT_EQ(r.m->np_host_address_count, 1);
        EXPECT_STREQ(r.m->np_host_addresses[0].label, "Local network");
        EXPECT_STREQ(r.m->np_host_address, "172.16.0.2");
    }
    {
        Room r;
        snprintf(r.m->np_preferred_address, sizeof r.m->np_preferred_address, "keep me");
        np_refresh_host_ip(r.m);
        EXPECT_STREQ(r.m->np_host_address, "Unavailable");
        // With no address at all there is nothing to replace the preference with, so it is kept,
        // unlike in the case above where another address was found.
        EXPECT_STREQ(r.m->np_preferred_address, "keep me");
    }
}

TEST(NetplayCore, blocked_list_is_pushed_once_per_connection_and_change) {
    const std::string dir = std::string(::testing::TempDir()) + "/np_blocks";
    mkdir(dir.c_str(), 0700);
    std::remove((dir + "/moderation.ini").c_str());
    // The moderation list is shared by the process, so it is loaded from an emptied folder to drop
    // entries of earlier tests.
    vuvazi_moderation_load(dir.c_str());
    Room r;
    vuvazi_moderation_set("acct1", "one", 2);
    np_push_blocks(r.m);  // not connected: nothing
    EXPECT_EQ(r.fake.count("set_blocked_accounts"), 0);
    r.fake.connected = 1;
    np_push_blocks(r.m);
    // Same connection and same list, so this second call sends nothing.
    np_push_blocks(r.m);
    EXPECT_EQ(r.fake.count("set_blocked_accounts"), 1);
    EXPECT_EQ(r.fake.blocked, "acct1");
    vuvazi_moderation_set("acct2", "two", 2);
    np_push_blocks(r.m);
    EXPECT_EQ(r.fake.count("set_blocked_accounts"), 2);
    EXPECT_EQ(r.fake.blocked, "acct1;acct2");
    r.fake.connected = 0;  // a reconnect pushes the same list again
    // This call sends nothing but has to happen: it is how the drop is noticed. Without it, the
    // next call would see the same connection and the same list.
    np_push_blocks(r.m);
    r.fake.connected = 1;
    np_push_blocks(r.m);
    EXPECT_EQ(r.fake.count("set_blocked_accounts"), 3);

    // 300 ids of 39 characters all go in one push.
    std::string want;
    for (int i = 0; i < 300; ++i) {
        char id[40];
        // Zero-padded to 39 digits, the longest id the list accepts; the buffer's 40th byte is the
        // terminator.
        snprintf(id, sizeof id, "%039d", i);
        vuvazi_moderation_set(id, "", 2);
    }
    vuvazi_moderation_set("acct1", nullptr, 0);
    vuvazi_moderation_set("acct2", nullptr, 0);
    np_push_blocks(r.m);
    // One push covers all the changes made since the last one, as the list is compared when
    // np_push_blocks runs, not sent on each change.
    EXPECT_EQ(r.fake.count("set_blocked_accounts"), 4);
    // 300 * 39 = 11700 characters of ids and 299 separators, 11999 in all. Sizes are compared
    // rather than text, because removing entries reorders the list.
    EXPECT_EQ(r.fake.blocked.size(), 300u * 39 + 299);
    EXPECT_EQ(std::count(r.fake.blocked.begin(), r.fake.blocked.end(), ';'), 299);
}

TEST(NetplayCore, taking_a_match_start) {
    {
        Room r;
        r.fake.launch.active = 0;
        np_try_launch(r.m);
        EXPECT_EQ(r.m->exit_code, 0);
        EXPECT_FALSE(r.fake.called("launch_taken"));
    }
    {
        Room r;
        r.fake.launch.active = 1;
        r.fake.launch.local_seat = 1;
        // A byte deep inside the launch data, so a copy that takes only the leading fields fails
        // the comparison below.
        r.fake.launch.host_defined[227] = 0xAB;
        np_try_launch(r.m);
        EXPECT_EQ(r.m->exit_code, LAUNCHER_EXIT_PLAY);
        EXPECT_TRUE(r.fake.called("launch_taken"));
        // Compares every byte of the struct, so the launch data must be copied whole into the
        // settings.
        EXPECT_EQ(memcmp(&r.m->settings.netplay_launch, &r.fake.launch, sizeof r.fake.launch), 0);
    }
    {
        Room r;
        r.fake.launch.active = 1;
        // The callback's own answer decides: though active is set, an answer of 0 means that there
        // is no start to take.
        r.fake.launch_get_answer = 0;
        np_try_launch(r.m);
        EXPECT_EQ(r.m->exit_code, 0);
    }
    {
        Room r;  // the lobby's mods cannot be prepared
        VuvaziLauncherCModCallbacks mods{};
        // An answer of 0 means the mods could not be prepared. Lambdas without captures convert to
        // the plain function pointers the table holds.
        mods.prepare_lobby = [](void*, const char*) -> int32_t { return 0; };
        mods.last_error = [](void*) -> const char* { return "mod %s missing"; };
        r.m->host.mods = &mods;
        r.fake.launch.active = 1;
        np_try_launch(r.m);
        EXPECT_EQ(r.m->exit_code, 0);
        EXPECT_STREQ(r.m->np_status, "Cannot start: mod %s missing");
        // The mods are prepared before the start is acknowledged, so a failure here leaves it
        // untaken and the launcher open.
        EXPECT_FALSE(r.fake.called("launch_taken"));
    }
}

TEST(NetplayCore, joining_the_selected_lobby) {
    {
        Room r;
        NetplayLobbyInfo locked = fake_lobby("L1", "Locked");
        locked.locked = 1;
        r.fake.lobbies = {locked};
        r.m->np_selected_lobby = 0;
        // A password typed for an earlier lobby must not carry over, so opening the dialog empties
        // it. The join itself waits until a password has been entered.
        snprintf(r.m->np_join_password, sizeof r.m->np_join_password, "old");
        np_join_selected(r.m);
        EXPECT_TRUE(r.m->np_password_modal_open);
        EXPECT_STREQ(r.m->np_join_password, "");
        EXPECT_FALSE(r.fake.called("join_lobby(L1)"));
    }
    {
        Room r;
        r.fake.lobbies = {fake_lobby("lan:10.0.0.5:7777", "LAN", 1, 4)};
        r.m->np_selected_lobby = 0;
        np_join_selected(r.m);
        EXPECT_EQ(r.fake.last_lobby_id, "lan:10.0.0.5:7777");
        // rfind at position 0 tests for a prefix. The address means all interfaces; the port after
        // it is left open here.
        EXPECT_EQ(r.fake.last_bind.rfind("0.0.0.0:", 0), 0u);
        EXPECT_TRUE(r.m->np_lan_lobby);
        // The "lan:" prefix of the id marks the lobby as local, and the rest of the id is its
        // address and port.
        EXPECT_STREQ(r.m->np_lan_address, "10.0.0.5:7777");
        EXPECT_EQ(r.m->np_lobby_seats, 4);
    }
    const struct {
        // Only -3 has a message of its own; the other failures share the general one.
        int32_t result;
        const char* status;
    } failures[] = {
        {-3, "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."},
        {-1, "Could not join lobby."},
        {-2, "Could not join lobby."},
    };
    for (const auto& f : failures) {
        Room r;
        r.fake.lobbies = {fake_lobby("abc", "Online")};
        r.fake.join_result = f.result;
        r.m->np_selected_lobby = 0;
        np_join_selected(r.m);
        EXPECT_STREQ(r.m->np_status, f.status);
    }
}

TEST(NetplayCore, connecting_names_and_automatch) {
    // One Room serves the whole test and its log is never cleared, so the checks that connect was
    // not called must stay before the call that does connect.
    Room r;
    snprintf(r.m->settings.netplay_name, sizeof r.m->settings.netplay_name, "Guest");
    r.fake.connected = 1;
    np_connect_and_list(r.m);
    // The name is sent even on a connection that is already up, so a changed name reaches the
    // lobby server.
    EXPECT_TRUE(r.fake.called("set_player_name(Guest)"));
    EXPECT_FALSE(r.fake.called("connect"));
    EXPECT_TRUE(r.fake.called("request_lobby_list"));
    EXPECT_STREQ(r.m->np_status, "");  // already connected: no status
    r.fake.connected = 0;
    r.fake.connecting = 1;
    np_connect_and_list(r.m);
    EXPECT_FALSE(r.fake.called("connect"));  // already on its way
    r.fake.connecting = 0;
    np_connect_and_list(r.m);
    EXPECT_TRUE(r.fake.called("connect"));

    EXPECT_STREQ(np_effective_name(r.m), "Guest");
    // With this sign-in state the account's name goes before the local one. If the account has no
    // name, the local one is used again.
    r.fake.auth = 2;
    r.fake.account = "Account Name";
    EXPECT_STREQ(np_effective_name(r.m), "Account Name");
    r.fake.account = "";
    EXPECT_STREQ(np_effective_name(r.m), "Guest");
    r.fake.refuse_names = 1;
    EXPECT_TRUE(np_name_refused(r.m, "x"));
    // An empty name is never reported as refused, even while the fake refuses names.
    EXPECT_FALSE(np_name_refused(r.m, ""));

    // Any answer but 0 is treated as a failure here. The general message is shown only when the
    // matchmaking side has no text of its own.
    r.fake.join_queue_result = 1;
    np_automatch_queue(r.m, "ranked");
    EXPECT_TRUE(r.fake.called("join_queue(ranked)"));
    EXPECT_STREQ(r.m->np_status, "Could not join the automatch queue.");
    r.fake.automatch_text = "Queue closed";
    np_automatch_queue(r.m, "");
    EXPECT_STREQ(r.m->np_status, "Queue closed");
    r.fake.join_queue_result = 0;
    // A null queue name is accepted, and a successful join clears the failure shown before.
    np_automatch_queue(r.m, nullptr);
    EXPECT_STREQ(r.m->np_status, "");
}

TEST(NetplayCore, network_settings_file) {
    // Declared before the Room, so the relative settings path already points into this folder when
    // the model is set up, and the old folder comes back only after the Room is gone.
    InTempFolder here("settings");
    Room r;
    snprintf(r.m->np_lobby_url, sizeof r.m->np_lobby_url, "wss://example.net/lobby");
    // While no preferred address is set, the current host address is saved as preferred_ip. Once
    // one is set below, it is saved instead.
    snprintf(r.m->np_host_address, sizeof r.m->np_host_address, "10.0.0.5");
    snprintf(r.m->np_host_port, sizeof r.m->np_host_port, "8000");
    ASSERT_TRUE(np_save_network_settings(r.m));
    EXPECT_EQ(slurp(kNetplaySettingsPath), "lobby_url=wss://example.net/lobby\npreferred_ip=10.0.0.5\npreferred_port=8000\n");
    snprintf(r.m->np_preferred_address, sizeof r.m->np_preferred_address, "192.168.0.2");
    ASSERT_TRUE(np_save_network_settings(r.m));
    EXPECT_NE(slurp(kNetplaySettingsPath).find("preferred_ip=192.168.0.2\n"), std::string::npos);
    // A value with a line break is refused and the old file stays.
    const std::string before = slurp(kNetplaySettingsPath);
    // Written out, this value would add a second line that reads back as a port setting.
    snprintf(r.m->np_lobby_url, sizeof r.m->np_lobby_url, "x\npreferred_port=1");
    EXPECT_FALSE(np_save_network_settings(r.m));
    EXPECT_EQ(slurp(kNetplaySettingsPath), before);

    // Reading back: an empty value keeps what the model has.
    {
        // The inner block closes the stream, so the whole text is on disk before it is loaded.
        std::ofstream f(kNetplaySettingsPath, std::ios::binary);
        // Covers what the reader must put up with: a \r that must not count as a value, an unknown
        // key, a line without an equals sign, and a last line without a line break.
        f << "lobby_url=\r\npreferred_ip=10.1.1.1\nunknown=1\nno equals sign\npreferred_port=8000";
    }
    Room back;
    np_load_network_settings(back.m);
    EXPECT_STREQ(back.m->np_lobby_url, "wss://lobby.example");  // the table's address
    EXPECT_STREQ(back.m->np_host_address, "10.1.1.1");
    // The one stored preferred_ip fills both the current and the preferred address.
    EXPECT_STREQ(back.m->np_preferred_address, "10.1.1.1");
    EXPECT_STREQ(back.m->np_host_port, "8000");
}

TEST(NetplayCore, local_memory_card_answer) {
    {
        // Only system_id differs from the default Room, so -1, meaning that the question does not
        // apply, depends on the id and not on the title.
        Room r(false, "gbc");
        EXPECT_EQ(np_local_memcard_has_card(r.m), -1);
    }
    Room r;
    r.m->settings.memcard_inserted[0] = 0;
    EXPECT_EQ(np_local_memcard_has_card(r.m), 0);
    r.m->settings.memcard_inserted[0] = 1;
    r.m->settings.memcard_path[0][0] = 0;
    EXPECT_EQ(np_local_memcard_has_card(r.m), 1);  // no card file
    snprintf(r.m->settings.memcard_path[0], sizeof r.m->settings.memcard_path[0], "card.mcd");
    EXPECT_EQ(np_local_memcard_has_card(r.m), 1);  // not inspected yet
    // Only a card that has been inspected and found unformatted counts as missing. Until then a
    // slot that is switched on gets the benefit of the doubt and answers 1.
    r.m->memcard_inspected[0] = true;
    r.m->memcard_formatted[0] = false;
    EXPECT_EQ(np_local_memcard_has_card(r.m), 0);
    r.m->memcard_formatted[0] = true;
    EXPECT_EQ(np_local_memcard_has_card(r.m), 1);
}

TEST(NetplayCore, lobby_start_and_leaving) {
    Room r;
    r.fake.missing_mods = 2;
    EXPECT_EQ(np_lobby_start(r.m), 1);
    // Two missing mods are announced as not ready, but the start is still requested: the decision
    // is left to the lobby.
    EXPECT_TRUE(r.fake.called("set_mods_ready(0)"));
    EXPECT_TRUE(r.fake.called("start_match"));
    // A callback result other than 0 is a failure, which np_lobby_start turns into 0; its own
    // success value is 1.
    r.fake.start_result = 5;
    EXPECT_EQ(np_lobby_start(r.m), 0);
    // All four flags are set first, so the check below proves that each one was cleared.
    r.m->np_lan_lobby = r.m->np_lobby_settings_open = r.m->np_lobby_mods_open = r.m->np_list_requested = true;
    np_clear_lobby_state(r.m);
    EXPECT_FALSE(r.m->np_lan_lobby || r.m->np_lobby_settings_open || r.m->np_lobby_mods_open ||
                 r.m->np_list_requested);
    snprintf(r.m->settings.netplay_name, sizeof r.m->settings.netplay_name, "Me");
    snprintf(r.m->np_name_error, sizeof r.m->np_name_error, "old");
    np_open_player_modal(r.m);
    EXPECT_TRUE(r.m->np_name_modal_open);
    // The edit field starts from the saved name, and the error of an earlier attempt is removed.
    EXPECT_STREQ(r.m->np_name_edit, "Me");
    EXPECT_STREQ(r.m->np_name_error, "");
}
