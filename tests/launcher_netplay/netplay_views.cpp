// The netplay pages in the headless harness, driven by a scripted table:
// the browser, the lobby room, the entry pages and identity dialogs, the
// room's dialogs, and the host, join and automatch dialogs.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "launcher/emoji_raster.h"
#include "launcher/moderation.h"
#include "launcher/views/netplay.h"
#include "tests/support/fake_netplay.h"
#include "tests/support/launcher_ui_harness.h"

namespace {

// Hosting saves the network settings under the working folder: every test
// here runs in a folder of its own.
struct OwnFolder {
    // Runs during static initialisation, before gtest's main starts a test, so the working folder
    // is already in place when the first page writes its settings. The process id in the name
    // keeps test processes that run side by side apart. The result of mkdir is not looked at
    // because a folder that cannot be entered shows up in chdir.
    OwnFolder() {
        const std::string dir = std::string(::testing::TempDir()) + "/npv_cwd_" + std::to_string(getpid());
        mkdir(dir.c_str(), 0700);
        if (chdir(dir.c_str()) != 0) perror("chdir");
    }
} s_own_folder;

// One launcher with its own fake netplay service. The model reaches the callbacks through
// host.netplay, which points at the table member, so a test can change or null an entry in table
// after construction and the page code sees it on its next call. For the same reason a Page must
// stay where it was built: a moved one would leave the model pointing into the old object.
struct Page {
    FakeNetplay fake;
    VuvaziLauncherCNetplayCallbacks table{};
    VuvaziLauncherCHostConfig host{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    LauncherModel* m = model.get();
    explicit Page(const char* system = "snes", int players = 2) {
        table = fake.table();
        host.title = "Game";
        // Only "n64" and "psx" get their own title; every other id, the default "snes" included,
        // is shown as SUPER NINTENDO.
        host.system_title = !strcmp(system, "n64") ? "NINTENDO 64" : !strcmp(system, "psx") ? "PLAYSTATION" : "SUPER NINTENDO";
        host.system_id = system;
        host.player_count = players;
        host.offers_netplay = 1;
        host.netplay = &table;
        launcher_model_init(m, nullptr, &host, nullptr);
        // With a name set, the netplay page does not open its name prompt, which would otherwise
        // lie over what the tests look at. The player name dialog test empties this field to get
        // the prompt.
        snprintf(m->settings.netplay_name, sizeof m->settings.netplay_name, "Me");
        // Drops whatever the model's start-up called, so the log and its counts hold only the
        // calls a test causes itself.
        fake.log.clear();
        // Takes no model, so what it resets lives outside the Page. Without it, page state from an
        // earlier test or an earlier loop round could carry over into this one.
        np_pages_reset();
    }
};

// Draws `body` in a window whose content region is exactly w x h.
std::function<void()> in_window(float w, float h, std::function<void()> body) {
    // The body is copied into the returned function, but what it captured by reference is not: the
    // Page and the harness must outlive each frame drawn with it.
    return [w, h, body] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(w, h));
        // Begin reads the window padding, so zero has to be pushed before it. It is popped
        // straight after, which leaves the normal padding for child windows and popups the body
        // opens. Zero padding together with no title bar or scroll bar makes the content region
        // the whole window, which the tests on either side of a layout limit rely on.
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        ImGui::PopStyleVar();
        body();
        ImGui::End();
    };
}

bool seen(const char* label) {
    LauncherUiRect r;
    return launcher_ui_find(label, &r);
}
// Gives -1 for a label that was not recorded, so a width check on a missing panel fails instead of
// reading an unset rectangle.
float width_of(const char* label) {
    LauncherUiRect r;
    return launcher_ui_find(label, &r) ? r.x1 - r.x0 : -1;
}

NetplayOnlinePlayer online(const char* name, const char* account, bool self = false) {
    NetplayOnlinePlayer p{};
    snprintf(p.name, sizeof p.name, "%s", name);
    snprintf(p.account_id, sizeof p.account_id, "%s", account);
    p.is_self = self;
    return p;
}

// Keeps a UDP port on the loopback address busy for as long as the object lives. The address is
// bound with port 0, which makes the system pick a free port, and getsockname then tells which one
// it was. If the bind fails, port stays 0, and a user of this type has to check for that before
// going on.
struct HeldPort {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    unsigned port = 0;
    HeldPort() {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
            socklen_t len = sizeof sa;
            getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
            port = ntohs(sa.sin_port);
        }
    }
    ~HeldPort() { close(fd); }
};

// The moderation list belongs to the process and not to a Page, so entries from one test would be
// visible in the next. Removing the saved file before loading makes the list start empty even when
// the folder is left from an earlier run. Each caller passes a name of its own to get a separate
// folder.
void fresh_moderation(const char* name) {
    const std::string dir = std::string(::testing::TempDir()) + "/npv_" + name;
    mkdir(dir.c_str(), 0700);
    std::remove((dir + "/moderation.ini").c_str());
    vuvazi_moderation_load(dir.c_str());
}

}  // namespace

// ---- browser ----

TEST(NetplayBrowser, side_panel_from_880_pixels) {
    // The two widths sit on either side of the limit. At 879 the lobby list takes the full width
    // and the player panel is left out; at 880 the list gets 560 and the panel 300, which leaves
    // 20 pixels between and around them.
    for (const float w : {879.0f, 880.0f}) {
        Page p;
        p.m->np_mode = 2;
        p.fake.online = {online("Someone", "a1")};
        LauncherUiHarness ui(1200, 900);
        ui.frames(3, in_window(w, 700, [&] { draw_netplay(p.m, ui.theme()); }));
        if (w < 880) {
            EXPECT_FALSE(seen("netplay_online"));
            EXPECT_FLOAT_EQ(width_of("netplay_lobbies"), 879);
        } else {
            EXPECT_TRUE(seen("netplay_online"));
            EXPECT_FLOAT_EQ(width_of("netplay_lobbies"), 560);
            EXPECT_FLOAT_EQ(width_of("netplay_online"), 300);
        }
    }
}

TEST(NetplayBrowser, lists_lobbies_players_and_status) {
    fresh_moderation("browser");
    // Level 2 is the blocked level: the player list leaves such an account out, which the check
    // for Pest below relies on.
    vuvazi_moderation_set("blocked1", "Pest", 2);
    Page p;
    p.m->np_mode = 2;
    p.fake.lobbies = {fake_lobby("a", "First"), fake_lobby("b", "Broken"), fake_lobby("c", "")};
    // Reading the lobby at index 1 fails. Its row is skipped, but the row after it keeps the
    // table's index, so the ids drawn are 0 and 2. A row id can therefore be used as a lobby index
    // even when there are gaps.
    p.fake.lobby_fails = {1};
    p.fake.online = {online("Pest", "blocked1"), online("Me", "self1", true), online("Friend", "f1")};
    // The blocked player is also the local one's own account? No: blocked rows go, the own row stays.
    vuvazi_moderation_set("self1", "Me", 2);
    LauncherUiHarness ui(1200, 900);
    const auto body = in_window(1000, 700, [&] { draw_netplay(p.m, ui.theme()); });
    ui.frames(3, body);
    EXPECT_TRUE(seen("##lobby_row0"));
    EXPECT_FALSE(seen("##lobby_row1"));
    EXPECT_TRUE(seen("##lobby_row2"));
    EXPECT_TRUE(seen("Unnamed lobby"));
    EXPECT_FALSE(seen("Pest"));
    EXPECT_TRUE(seen("Me"));
    EXPECT_TRUE(seen("(you)"));
    EXPECT_TRUE(seen("Friend"));
    EXPECT_TRUE(p.fake.called("set_browse_scope(2)"));
    // The server never answers: connecting gives way to the failure at once.
    EXPECT_STREQ(p.m->np_status, "Could not reach lobby server.");

    // Walks the status line through its states on one model: connecting, then no longer connecting
    // without a connection, then connected. Each step needs only a single frame, as the page looks
    // at the connection on each draw.
    Page q;
    q.fake.connecting = 1;
    LauncherUiHarness ui2(1200, 900);
    ui2.frame(in_window(1000, 700, [&] { draw_netplay(q.m, ui2.theme()); }));
    EXPECT_STREQ(q.m->np_status, "Connecting to lobby server…");
    q.fake.connecting = 0;
    ui2.frame(in_window(1000, 700, [&] { draw_netplay(q.m, ui2.theme()); }));
    EXPECT_STREQ(q.m->np_status, "Could not reach lobby server.");
    q.fake.connected = 1;
    // Puts the connecting text back by hand, since the step before replaced it with the failure.
    // The frame below then shows that a live connection clears that text.
    snprintf(q.m->np_status, sizeof q.m->np_status, "Connecting to lobby server…");
    ui2.frame(in_window(1000, 700, [&] { draw_netplay(q.m, ui2.theme()); }));
    EXPECT_STREQ(q.m->np_status, "");
}

TEST(NetplayBrowser, settings_file_read_on_the_first_frame) {
    // The settings path is relative, so this test moves to a folder of its own and goes back at
    // the end; otherwise later tests would find this settings file. The checks in between are
    // EXPECTs, which do not leave the function, so the way back is reached even when one of them
    // fails.
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    const std::string dir = std::string(::testing::TempDir()) + "/npv_settings";
    mkdir(dir.c_str(), 0700);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    mkdir("saves", 0700);
    mkdir("saves/netplay", 0700);
    // The file has to exist before the first draw, because that is when the page reads it. Both
    // parent folders are made first, as opening a stream for writing does not create them.
    std::ofstream(kNetplaySettingsPath, std::ios::binary) << "lobby_url=\npreferred_ip=\npreferred_port=8000\n";
    Page p;
    LauncherUiHarness ui;
    ui.frames(2, in_window(1000, 700, [&] { draw_netplay(p.m, ui.theme()); }));
    EXPECT_STRNE(p.m->np_lobby_url, "");
    EXPECT_TRUE(p.fake.called("set_server_url(wss://lobby.example)"));  // the table's own address
    EXPECT_EQ(p.fake.count("set_server_url(wss://lobby.example)"), 1);  // once per process
    EXPECT_STREQ(p.m->np_host_port, "8000");                           // Host Lobby starts there
    EXPECT_TRUE(p.m->np_name_modal_open == false);                      // a name is set: no prompt
    ASSERT_EQ(chdir(old), 0);
}

// ---- lobby room ----

TEST(NetplayRoom, chat_beside_from_920_pixels) {
    // Below 920 pixels the chat goes under the seats: at 919 it has the full width and a fixed
    // height of 320. From 920 on the two stand side by side, with 520 for the seats and 380 for
    // the chat, which leaves 20 pixels of the width.
    for (const float w : {919.0f, 920.0f}) {
        Page p;
        p.fake.in_lobby_answer = 1;
        LauncherUiHarness ui(1200, 900);
        ui.frames(3, in_window(w, 800, [&] { draw_lobby(p.m, ui.theme()); }));
        if (w < 920) {
            EXPECT_FLOAT_EQ(width_of("lobby_side"), 919);
            LauncherUiRect r;
            ASSERT_TRUE(launcher_ui_find("lobby_side", &r));
            EXPECT_FLOAT_EQ(r.y1 - r.y0, 320);
        } else {
            EXPECT_FLOAT_EQ(width_of("lobby_side"), 380);
            EXPECT_FLOAT_EQ(width_of("lobby_seats"), 520);
        }
    }
}

TEST(NetplayRoom, link_lobby_console_b_empty_and_notes) {
    Page p("n64", 4);
    p.fake.in_lobby_answer = 1;
    p.fake.max_players = 4;
    p.fake.kind = 1;
    NetplayMember h = fake_member(0, "Host", "h", true);
    h.is_host = 1;
    // Two of the four seats are filled, slots 0 and 1, which leaves console B without a player.
    // That brings up the note about a standard 2-player race and the count of 2 / 4.
    p.fake.members = {h, fake_member(1, "Two", "t")};
    p.fake.host = 1;
    p.fake.move_result = 0;
    LauncherUiHarness ui(1200, 900);
    ui.frames(3, in_window(1000, 800, [&] { draw_lobby(p.m, ui.theme()); }));
    EXPECT_TRUE(seen("Console B is empty — the match will start as a standard 2-player race."));
    EXPECT_TRUE(seen("Drag a row to move a player to another seat."));
    EXPECT_TRUE(seen("  2 / 4 seated"));
    // Three frames make three polls: the room polls the service once for each draw, so a page that
    // is not drawn does not move the connection along through this path.
    EXPECT_EQ(p.fake.count("poll"), 3);
    // Once the service says the player is no longer in a lobby, the next frame shows the leaving
    // text.
    p.fake.in_lobby_answer = 0;
    ui.frame(in_window(1000, 800, [&] { draw_lobby(p.m, ui.theme()); }));
    EXPECT_TRUE(seen("Leaving lobby…"));
}

TEST(NetplayRoom, drop_rules) {
    // One drag of a lobby row and what must come of it. Views are 0 for the seats and 1 for the
    // spectators, and rows count from 0, while the messages count from 1: seat row 2 reads as P3
    // and spectator row 1 as S2. An answer of 0 means the request was accepted, anything else that
    // it was refused. A null call means that the table must not be called at all.
    struct Case {
        const char* what;
        bool host;
        bool dragged_self;
        int from_view, from_row, to_view, to_row;
        bool target_taken, target_is_host;
        bool has_move, has_seat, has_swap, may_spectate;
        int32_t answer;  // every request's answer
        const char* status;
        const char* call;  // expected table call, or null
    };
    // The cases come in pairs that differ in one condition, so a failure points at a rule. Slot
    // numbers in the expected calls are the view's first slot plus the row: the host dropped on
    // spectator row 2 gives move_member(0,102), from 100 + 2. A swap that would send the host to
    // the spectators is stopped before any request unless the host may spectate. Moving one's own
    // row between seats uses request_seat, for the host as well.
    const Case cases[] = {
        {"guest to an empty seat without request_seat", false, true, 0, 1, 0, 2, false, false, false, false, true,
         false, 0, "Could not move to P3 (seat refused by the host).", nullptr},
        {"guest to an empty seat, refused", false, true, 0, 1, 0, 2, false, false, false, true, true, false, 1,
         "Could not move to P3 (seat refused by the host).", "request_seat(2)"},
        {"guest to a taken seat: quiet without swap", false, true, 0, 1, 0, 0, true, true, false, true, false, false,
         0, "", nullptr},
        {"guest to a taken seat: swap refused", false, true, 0, 1, 0, 0, true, true, false, true, true, false, 1,
         "Could not ask Occupant to swap seats.", "request_swap(0)"},
        {"spectator guest onto the host, no spectating host", false, true, 1, 0, 0, 0, true, true, false, true, true,
         false, 0, "This room cannot run the match with the host in the spectator table.", nullptr},
        {"spectator guest onto the host, host may spectate", false, true, 1, 0, 0, 0, true, true, false, true, true,
         true, 0, "", "request_swap(0)"},
        {"seated guest to a spectator row, taken, no swap", false, true, 0, 1, 1, 1, true, false, false, true, false,
         false, 0, "S2 is taken.", nullptr},
        {"host moves another player", true, false, 0, 2, 0, 3, false, false, true, false, false, false, 1,
         "Could not move Other to P4.", "move_member(2,3)"},
        {"guest cannot move another player", false, false, 0, 2, 0, 3, false, false, true, true, true, false, 0, "",
         nullptr},
        {"host into the spectator table without spectating", true, true, 0, 0, 1, 2, false, false, true, true, true,
         false, 0, "This room cannot run the match with the host in the spectator table.", nullptr},
        {"host into the spectator table, spectating allowed", true, true, 0, 0, 1, 2, false, false, true, true, true,
         true, 0, "", "move_member(0,102)"},
        {"host between seats asks quietly", true, true, 0, 0, 0, 3, false, false, true, true, true, false, 0, "",
         "request_seat(3)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Page p;
        VuvaziLauncherCNetplayCallbacks& np = p.table;
        // A null entry stands for a service that does not offer the request. The change takes
        // effect after the model was set up, because the model holds a pointer to this table.
        if (!c.has_move) np.move_member = nullptr;
        if (!c.has_seat) np.request_seat = nullptr;
        if (!c.has_swap) np.request_swap = nullptr;
        np.host_may_spectate = c.may_spectate ? np.host_may_spectate : nullptr;
        p.fake.may_spectate = c.may_spectate;
        // All three requests give the same answer, so a case does not have to say which one it
        // expects to be used; that is checked through the call log.
        p.fake.move_result = p.fake.seat_result = p.fake.swap_request_result = c.answer;
        NetplayMember seats[8]{};
        bool seat_taken[8]{};
        NetplayMember specs[4]{};
        bool spec_taken[4]{};
        // The views only point at the arrays above, so rows filled in later through put show up in
        // them. Spectator slots start at 100, which keeps them apart from the seats, whose slots
        // start at 0.
        LobbySeatView views[2] = {{seats, seat_taken, 4, 0, false, "P"}, {specs, spec_taken, 4, 100, true, "S"}};
        // Seats a member at a row and keeps the member's slot, its spectator flag and the row's
        // taken flag in step. The slot 0 given to fake_member is replaced here by the view's first
        // slot plus the row.
        auto put = [&](int view, int row, NetplayMember mb) {
            NetplayMember* arr = view == 0 ? seats : specs;
            bool* taken = view == 0 ? seat_taken : spec_taken;
            mb.slot = views[view].first_slot + row;
            mb.is_spectator = view == 1;
            arr[row] = mb;
            taken[row] = true;
        };
        NetplayMember dragged = fake_member(0, c.dragged_self ? "Me" : "Other", "x", c.dragged_self);
        // Only the local player's own row is marked as host when the local player is the host. In
        // the case where the host moves somebody else, the dragged row is an ordinary member.
        if (c.host && c.dragged_self) dragged.is_host = 1;
        put(c.from_view, c.from_row, dragged);
        if (c.target_taken) {
            NetplayMember occ = fake_member(0, "Occupant", "o");
            occ.is_host = c.target_is_host;
            put(c.to_view, c.to_row, occ);
        }
        // The source is handed over as a slot number and the target as a view and a row, so the
        // source has to be converted: spectator row 0 becomes slot 100.
        const int from_slot = views[c.from_view].first_slot + c.from_row;
        np_lobby_drop(p.m, views, 2, c.host, from_slot, c.to_view, c.to_row);
        EXPECT_STREQ(p.m->np_status, c.status);
        // The log's first entry in the other branch is read only when the check fails, because
        // gtest evaluates a streamed message on failure alone. On an empty log, front() is
        // therefore not reached.
        if (c.call) EXPECT_TRUE(p.fake.called(c.call));
        else EXPECT_TRUE(p.fake.log.empty()) << p.fake.log.front();
    }
}

TEST(NetplayRoom, kick_button_and_memory_card_rules) {
    Page p("psx");
    NetplayMember seats[2] = {fake_member(0, "Host", "h", true), fake_member(1, "Guest", "g")};
    seats[0].is_host = 1;
    bool taken[2] = {true, true};
    LobbySeatView v{seats, taken, 2, 0, false, "P"};
    // Each call changes one condition, and the tooltip names the one that keeps the button from
    // working. The last argument tells whether the local player is the host.
    EXPECT_STREQ(np_lobby_kick_button(p.m, v, 1, false).tooltip, "Only the host can kick");
    EXPECT_STREQ(np_lobby_kick_button(p.m, v, 0, true).tooltip, "Cannot kick the host");
    EXPECT_TRUE(np_lobby_kick_button(p.m, v, 1, true).active);
    // The member data stays in the row and only the flag goes down: the taken flag decides whether
    // a seat counts as open, not what is left in the array.
    taken[1] = false;
    EXPECT_STREQ(np_lobby_kick_button(p.m, v, 1, true).tooltip, "Open slot");
    taken[1] = true;
    p.table.kick_member = nullptr;
    EXPECT_STREQ(np_lobby_kick_button(p.m, v, 1, true).tooltip, "Kick unavailable");

    NetplayMember g = fake_member(1, "Guest", "g");
    // The card is there but not offered, so the glyph exists and shows the card as out. A card
    // counts as in only when the guest offers it and the host allows it, and the steps below
    // switch these two one after the other.
    g.memcard_capable = g.memcard_present = 1;
    NpMemcardGlyph glyph = np_lobby_memcard_glyph(p.m, g, true);
    EXPECT_TRUE(glyph.has);
    EXPECT_FALSE(glyph.in);
    EXPECT_FALSE(glyph.clickable);  // the host cannot switch a card the guest has not offered
    EXPECT_NE(std::string(glyph.tooltip).find("Guest has a memory card but has not offered it"), std::string::npos);
    g.memcard_offered = 1;
    glyph = np_lobby_memcard_glyph(p.m, g, true);
    EXPECT_TRUE(glyph.in);
    EXPECT_TRUE(glyph.clickable);
    // The click acts on the glyph computed before it: a card that is in gets switched off, hence
    // the 0. The glyph has to be computed anew afterwards to show the new state, and it stays
    // clickable so that the host can allow the card again.
    np_lobby_memcard_click(p.m, g, glyph, true);
    EXPECT_TRUE(p.fake.called("set_guest_memcards_allowed(0)"));
    glyph = np_lobby_memcard_glyph(p.m, g, true);  // now not allowed
    EXPECT_FALSE(glyph.in);
    EXPECT_TRUE(glyph.clickable);
    EXPECT_NE(std::string(glyph.tooltip).find("Click to allow P2's card."), std::string::npos);
    // Present and offered are still set from above, yet the missing capability decides the
    // tooltip.
    g.memcard_capable = 0;
    glyph = np_lobby_memcard_glyph(p.m, g, false);
    EXPECT_STREQ(glyph.tooltip, "Guest's launcher cannot bring a memory card (older build).");
}

TEST(NetplayRoom, player_menu_only_online_and_flags) {
    // Mode 1 is LAN and mode 2 is online. Blocking and reporting need the online service, so the
    // same right click must bring up no such entries in a LAN room.
    for (const int mode : {1, 2}) {
        Page p;
        p.m->np_mode = mode;
        LauncherUiHarness ui;
        auto body = in_window(900, 600, [&] {
            ImGui::TextUnformatted("Somebody");
            // Plain text does not record itself, so its rectangle is stored by hand; the test
            // needs it to know where to point the mouse.
            launcher_ui_record_item("Somebody");
            np_player_menu(p.m, ui.theme(), "acct", "Somebody", "m1");
        });
        ui.frame(body);
        LauncherUiRect r;
        ASSERT_TRUE(launcher_ui_find("Somebody", &r));
        // ImGui works out what is hovered from the mouse position at the start of a frame. The
        // pointer therefore gets a frame of its own before the right button, index 1, goes down
        // for one frame and up again. The menu then has two frames to open and be drawn.
        ui.move((r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2);
        ui.frame(body);
        ImGui::GetIO().MouseDown[1] = true;
        ui.frame(body);
        ImGui::GetIO().MouseDown[1] = false;
        ui.frames(2, body);
        EXPECT_EQ(seen("Block Player"), mode == 2) << mode;
        EXPECT_EQ(seen("Report Message..."), mode == 2) << mode;
    }
    const std::string sheet = std::string(KESTRUN_SOURCE_DIR) + "/assets/img/flags.png";
    ASSERT_EQ(vuvazi_emoji_flags_load(sheet.c_str()), 1);
    LauncherUiHarness ui;
    // Three outcomes of one call: a code that is not two letters draws no bracketed text, a valid
    // code without a picture falls back to its letters in capitals, and a code on the sheet is
    // drawn as a flag.
    ui.frame(in_window(900, 600, [&] {
        np_draw_country_flag(ui.theme(), "u1");
        ImGui::NewLine();
        np_draw_country_flag(ui.theme(), "us");
        ImGui::NewLine();
        np_draw_country_flag(ui.theme(), "fr");
    }));
    EXPECT_FALSE(seen("[U1]"));
    EXPECT_TRUE(seen("[US]"));  // not on the sheet: the letters
    EXPECT_TRUE(seen("flag:FR"));
}

TEST(NetplayRoom, chat_sends_trimmed_text_and_shows_lines_as_written) {
    Page p;
    p.fake.in_lobby_answer = 1;
    // The first line consists of printf conversions. It must appear exactly as written, which
    // holds only if chat text is passed as data and not as a format; a %n taken as a format would
    // write to memory.
    p.fake.lobby_chat = {fake_chat(1, "Other", "%s%n", "o1"), fake_chat(2, "Me", "hello", "me", true)};
    LauncherUiHarness ui(1200, 900);
    const auto body = in_window(1000, 800, [&] { draw_lobby(p.m, ui.theme()); });
    ui.frames(3, body);
    EXPECT_TRUE(seen("%s%n"));
    EXPECT_EQ(p.m->np_lobby_chat_serial, 2u);
    // Blank text counts as nothing to send: the box is emptied, but no call goes out. The log is
    // searched by prefix, so a send with any argument would fail the check.
    snprintf(p.m->np_lobby_chat_input, sizeof p.m->np_lobby_chat_input, "   ");
    ASSERT_TRUE(ui.click("Send", body));
    EXPECT_FALSE(p.fake.log.end() != std::find_if(p.fake.log.begin(), p.fake.log.end(), [](const std::string& s) {
                     return s.rfind("lobby_chat_send", 0) == 0;
                 }));
    EXPECT_STREQ(p.m->np_lobby_chat_input, "");
    snprintf(p.m->np_lobby_chat_input, sizeof p.m->np_lobby_chat_input, "  hi there  ");
    ASSERT_TRUE(ui.click("Send", body));
    EXPECT_TRUE(p.fake.called("lobby_chat_send(hi there)"));
    EXPECT_STREQ(p.m->np_lobby_chat_input, "");
    // A result other than 0 is a refusal. The typed text then stays in the box, so the player does
    // not lose it, and the reason goes to the status line.
    p.fake.chat_send_result = 1;
    snprintf(p.m->np_lobby_chat_input, sizeof p.m->np_lobby_chat_input, "again");
    ASSERT_TRUE(ui.click("Send", body));
    EXPECT_STREQ(p.m->np_status, "Chat is not available in this room.");
    EXPECT_STREQ(p.m->np_lobby_chat_input, "again");
}

// ---- entry pages and identity dialogs ----

TEST(NetplayEntry, card_widths_and_entering) {
    for (const float w : {900.0f, 901.0f}) {
        Page p;
        LauncherUiHarness ui(1200, 900);
        const auto body = in_window(w, 700, [&] { draw_netplay_mode_page(p.m, ui.theme()); });
        ui.frames(2, body);
        // Up to 900 pixels the two cards share the width: (900 - 30) / 2 = 435 each. Above that
        // they stay at 420, so at 901 they get narrower. The gap between them is 24 in both cases,
        // so at 900 the cards and the gap take 435 + 24 + 435 = 894.
        const float want = w > 900 ? 420 : (w - 30) / 2;
        EXPECT_FLOAT_EQ(width_of("lan"), want);
        EXPECT_FLOAT_EQ(width_of("online"), want);
        LauncherUiRect a, b;
        ASSERT_TRUE(launcher_ui_find("lan", &a) && launcher_ui_find("online", &b));
        EXPECT_FLOAT_EQ(b.x0 - a.x1, 24);
        EXPECT_TRUE(p.fake.called("poll"));
        ASSERT_TRUE(ui.click("lan", body));
        EXPECT_EQ(p.m->view, LAUNCHER_VIEW_NETPLAY);
        EXPECT_EQ(p.m->np_mode, 1);
    }
    {
        Page p;  // no sign-in offered: online as a guest
        LauncherUiHarness ui(1200, 900);
        const auto body = in_window(1000, 700, [&] { draw_netplay_mode_page(p.m, ui.theme()); });
        ASSERT_TRUE(ui.click("online", body));
        EXPECT_EQ(p.m->np_mode, 2);
        EXPECT_STREQ(p.m->np_status, "Connecting to lobby server…");
    }
    {
        Page p;  // signed in already: straight in, and the name under the cards
        p.fake.signin = 1;
        p.fake.auth = 2;
        p.fake.account = "Acc";
        LauncherUiHarness ui(1200, 900);
        const auto body = in_window(1000, 700, [&] { draw_netplay_mode_page(p.m, ui.theme()); });
        ui.frames(2, body);
        EXPECT_TRUE(seen("Signed in as"));
        EXPECT_TRUE(seen("Acc"));
        ASSERT_TRUE(ui.click("online", body));
        EXPECT_EQ(p.m->view, LAUNCHER_VIEW_NETPLAY);
        EXPECT_EQ(p.m->np_mode, 2);
    }
}

TEST(NetplayEntry, saved_sign_in_check_and_sign_in_page_timers) {
    Page p;
    p.fake.signin = 1;
    // With sign-in offered, an auth value of 1 means that a saved sign-in is still being checked,
    // and 2 that the player is signed in.
    p.fake.auth = 1;
    LauncherUiHarness ui(1200, 900);
    const auto mode = in_window(1000, 700, [&] { draw_netplay_mode_page(p.m, ui.theme()); });
    ui.frames(2, mode);
    EXPECT_TRUE(seen("Checking your saved sign-in…"));
    // click reports that the item was found and pressed, not that it did anything, so it succeeds
    // on a disabled card too. The view is what shows that nothing happened.
    ASSERT_TRUE(ui.click("online", mode));  // disabled while checking
    EXPECT_NE(p.m->view, LAUNCHER_VIEW_NETPLAY_SIGNIN);
    // One long frame takes the page past its waiting limit without a real wait. The step goes back
    // to a sixtieth of a second at once, so that the frames spent on the next click do not run
    // another timer out.
    ImGui::GetIO().DeltaTime = 5.5f;
    ui.frame(mode);
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ui.frame(mode);
    EXPECT_TRUE(seen("Still checking your saved sign-in — you can continue as a guest."));
    ASSERT_TRUE(ui.click("online", mode));
    EXPECT_EQ(p.m->view, LAUNCHER_VIEW_NETPLAY_SIGNIN);

    const auto signin = in_window(1000, 700, [&] { draw_netplay_signin_page(p.m, ui.theme()); });
    ui.frames(2, signin);
    EXPECT_TRUE(seen("Waiting for Discord…"));
    EXPECT_FALSE(seen("Retry Discord Sign In"));
    // The same trick on the sign-in page: after this long step the retry button is offered, which
    // was not there before.
    ImGui::GetIO().DeltaTime = 10.5f;
    ui.frame(signin);
    ImGui::GetIO().DeltaTime = 1.0f / 60;
    ui.frame(signin);
    ASSERT_TRUE(ui.click("Retry Discord Sign In", signin));
    EXPECT_TRUE(p.fake.called("begin_signin"));
    ui.frame(signin);
    // Forgets the items recorded so far, so the check below sees only what the next frame draws
    // and not the button from before the click.
    launcher_ui_record_clear();
    ui.frame(signin);
    EXPECT_FALSE(seen("Retry Discord Sign In"));  // the timer started again
    // The sign-in can complete while the page is open. The page notices this on its next draw and
    // moves on to netplay without a click.
    p.fake.auth = 2;
    ui.frame(signin);
    EXPECT_EQ(p.m->view, LAUNCHER_VIEW_NETPLAY);
}

TEST(NetplayEntry, player_name_dialog) {
    {
        Page p;  // no name at all: Cancel leaves netplay
        p.m->settings.netplay_name[0] = 0;
        p.m->view = LAUNCHER_VIEW_NETPLAY;
        LauncherUiHarness ui;
        // The page and the dialogs are drawn in the same frame, in this order: the page finds the
        // name missing and sets the open flag, and the dialog code acts on it.
        const auto body = [&] { draw_netplay(p.m, ui.theme()); draw_netplay_modals(p.m, ui.theme()); };
        ui.frames(3, in_window(1000, 700, body));
        EXPECT_TRUE(p.m->np_name_modal_open);
        EXPECT_TRUE(p.m->np_name_prompted);
        ASSERT_TRUE(ui.click("Cancel", in_window(1000, 700, body)));
        EXPECT_FALSE(p.m->np_name_modal_open);
        // Cancel also takes back the note that the player was asked. If it stayed set, entering
        // netplay again without a name would not bring up the prompt.
        EXPECT_FALSE(p.m->np_name_prompted);
        EXPECT_EQ(p.m->view, LAUNCHER_VIEW_DASHBOARD);
    }
    {
        Page p;  // the default lobby name follows the new name; a chosen one stays
        snprintf(p.m->np_host_lobby_name, sizeof p.m->np_host_lobby_name, "Me's Lobby");
        np_open_player_modal(p.m);
        // The edit text is written after the dialog is opened, in place of typing it.
        snprintf(p.m->np_name_edit, sizeof p.m->np_name_edit, "Neo");
        LauncherUiHarness ui;
        const auto body = [&] { draw_netplay_modals(p.m, ui.theme()); };
        ui.frames(2, body);
        ASSERT_TRUE(ui.click("Save", body));
        EXPECT_STREQ(p.m->settings.netplay_name, "Neo");
        EXPECT_STREQ(p.m->np_host_lobby_name, "Neo's Lobby");
        EXPECT_TRUE(p.fake.called("set_player_name(Neo)"));
        EXPECT_FALSE(p.m->np_name_modal_open);
        // This name was not made from the player's name, so Save must leave it alone. The earlier
        // "Me's Lobby" was still the default for Me and therefore became "Neo's Lobby".
        snprintf(p.m->np_host_lobby_name, sizeof p.m->np_host_lobby_name, "Friday Night");
        np_open_player_modal(p.m);
        snprintf(p.m->np_name_edit, sizeof p.m->np_name_edit, "Trin");
        ui.frames(2, body);
        ASSERT_TRUE(ui.click("Save", body));
        EXPECT_STREQ(p.m->np_host_lobby_name, "Friday Night");
        // A refused name keeps the dialog open with the message.
        p.fake.refuse_names = 1;
        np_open_player_modal(p.m);
        snprintf(p.m->np_name_edit, sizeof p.m->np_name_edit, "Bad");
        ui.frames(2, body);
        ASSERT_TRUE(ui.click("Save", body));
        EXPECT_TRUE(p.m->np_name_modal_open);
        EXPECT_STREQ(p.m->np_name_error, "That name can't be used. Please pick another one.");
    }
    {
        Page p;  // signed in: Save sets the display name and keeps netplay_name
        p.fake.signin = 1;
        p.fake.auth = 2;
        p.fake.account = "Acc";
        np_open_player_modal(p.m);
        snprintf(p.m->np_name_edit, sizeof p.m->np_name_edit, "Shown");
        LauncherUiHarness ui;
        const auto body = [&] { draw_netplay_modals(p.m, ui.theme()); };
        ui.frames(2, body);
        EXPECT_TRUE(seen("Display name (other players see this)"));
        ASSERT_TRUE(ui.click("Save", body));
        EXPECT_STREQ(p.m->settings.netplay_name, "Me");
        EXPECT_TRUE(p.fake.called("set_display_name(Shown)"));
        EXPECT_TRUE(p.fake.called("set_player_name(Shown)"));
    }
}

TEST(NetplayEntry, moderation_and_report_dialogs) {
    fresh_moderation("dialogs");
    vuvazi_moderation_set("a1", "Alpha", 1);
    vuvazi_moderation_set("b2", "Beta", 2);
    vuvazi_moderation_set("c3", "", 1);
    Page p;
    p.m->np_moderation_modal_open = true;
    LauncherUiHarness ui;
    const auto body = [&] { draw_netplay_modals(p.m, ui.theme()); };
    ui.frames(3, body);
    EXPECT_TRUE(seen("Blocked"));
    EXPECT_TRUE(seen("(unknown)"));
    // The button's number is the entry's place in the list, so 0 takes out Alpha. A level of 0 is
    // what an account without an entry reports. Two entries remain, so the last button is then
    // Remove##1.
    ASSERT_TRUE(ui.click("Remove##0", body));
    EXPECT_EQ(vuvazi_moderation_count(), 2);
    EXPECT_EQ(vuvazi_moderation_level("a1"), 0);
    ui.frames(3, body);  // the dialog fits its shorter list
    EXPECT_TRUE(seen("Remove##1"));
    ASSERT_TRUE(ui.click("Close", body));
    EXPECT_FALSE(p.m->np_moderation_modal_open);

    // Both values end up as the reason "harassment" in the report, so a stored reason that matches
    // no choice, such as -1, is not used as an index.
    for (const int reason : {7, -1}) {
        Page r;
        r.m->np_report_modal_open = true;
        r.m->np_report_reason = reason;
        LauncherUiHarness ui2;
        const auto b2 = [&] { draw_netplay_modals(r.m, ui2.theme()); };
        ui2.frames(2, b2);
        ASSERT_TRUE(ui2.click("Send Report", b2));
        EXPECT_FALSE(r.fake.called("report_messages(,1)"));  // disabled without a message id
        EXPECT_TRUE(r.m->np_report_modal_open);
        snprintf(r.m->np_report_message_id, sizeof r.m->np_report_message_id, "msg9");
        // Draws the dialog once with the message id set, so the button is enabled before the click
        // arrives.
        ui2.frame(b2);
        ASSERT_TRUE(ui2.click("Send Report", b2));
        EXPECT_TRUE(r.fake.called("report_messages(msg9,1)"));
        EXPECT_EQ(r.fake.report_reason, "harassment");
        EXPECT_FALSE(r.m->np_report_modal_open);
        EXPECT_STREQ(r.m->np_status, "Report sent to the moderation queue.");
    }
}

// ---- the room's dialogs ----

TEST(NetplayLobbyDialogs, input_delay_and_prediction_fields) {
    Page p;
    p.fake.in_lobby_answer = 1;
    p.fake.host = 1;
    p.fake.rollback = 0;
    p.m->np_lobby_settings_open = true;
    p.m->np_manual_delay = true;
    LauncherUiHarness ui(1200, 900);
    const auto body = in_window(1100, 850, [&] { draw_lobby(p.m, ui.theme()); });
    ui.frames(3, body);
    EXPECT_FALSE(p.m->np_rollback);
    // Rollback off: the prediction checkbox does not take a click.
    ASSERT_TRUE(ui.click("##manual_input_prediction", body));
    EXPECT_FALSE(p.m->np_manual_prediction);
    // The first value is typed and the second is what must remain: the delay is held between 2 and
    // 20, so 25 becomes 20 and 1 becomes 2. The limited value has to reach both the model and the
    // service, or the room would play with another delay than the one shown.
    for (const auto& c : {std::pair<const char*, int>{"25", 20}, {"1", 2}}) {
        // Into the text part of the field, left of its step buttons.
        LauncherUiRect r;
        ASSERT_TRUE(launcher_ui_find("##lobby_input_delay", &r));
        ui.move(r.x0 + 12, (r.y0 + r.y1) / 2);
        ui.frame(body);
        ui.press(true);
        ui.frame(body);
        ui.press(false);
        ui.frame(body);
        ImGuiIO& io = ImGui::GetIO();
        // Selects the old number so the typed digits replace it. Without this they would be added
        // to it, and the result would depend on the value from the round before.
        io.KeyCtrl = true;
        io.KeysDown[ImGuiKey_A] = true;
        ui.frame(body);
        io.KeysDown[ImGuiKey_A] = false;
        io.KeyCtrl = false;
        for (const char* ch = c.first; *ch; ++ch) {
            io.AddInputCharacter((unsigned)*ch);
            ui.frame(body);
        }
        // Enter makes the field take its value. It is let go again in a frame of its own, so that
        // the next round counts as a new press.
        io.KeysDown[ImGuiKey_Enter] = true;
        ui.frame(body);
        io.KeysDown[ImGuiKey_Enter] = false;
        ui.frame(body);
        EXPECT_EQ(p.m->np_input_delay, c.second) << c.first;
        EXPECT_EQ(p.fake.delay, c.second) << c.first;
    }
}

TEST(NetplayLobbyDialogs, guest_follows_the_host_and_lan_addresses) {
    Page p;
    p.fake.in_lobby_answer = 1;
    // The host's delay is outside the range on purpose. The guest takes it over, but limited in
    // the same way as typed input: 30 becomes 20.
    p.fake.delay = 30;
    p.m->np_lobby_settings_open = true;
    p.m->np_lan_lobby = true;
    snprintf(p.m->np_lan_address, sizeof p.m->np_lan_address, "10.0.0.7");
    LauncherUiHarness ui(1200, 900);
    const auto body = in_window(1100, 850, [&] { draw_lobby(p.m, ui.theme()); });
    ui.frames(3, body);
    EXPECT_EQ(p.m->np_input_delay, 20);
    EXPECT_TRUE(seen(" (set by the host)"));
    EXPECT_STREQ(p.m->np_public_address, "Unavailable");  // the query failed
    EXPECT_TRUE(p.fake.called("public_address"));
    p.fake.public_addr = "203.0.113.5";
    // The service could now give an address, and the emptied log would show a new query. The
    // failed answer is kept instead, so a failure costs one query and not one for every frame.
    p.fake.log.clear();
    ui.frames(2, body);
    EXPECT_STREQ(p.m->np_public_address, "Unavailable");  // not asked again this run
    EXPECT_FALSE(p.fake.called("public_address"));
    EXPECT_TRUE(seen("##lobby_port"));
}

TEST(NetplayLobbyDialogs, declined_swaps_are_refused_for_thirty_seconds) {
    Page p;
    p.fake.in_lobby_answer = 1;
    p.fake.swap_from = "Asker";
    p.fake.swap_from_slot = 2;
    LauncherUiHarness ui(1200, 900);
    ImGui::GetIO().DeltaTime = 0.25f;  // exact clock steps
    const auto body = in_window(1100, 850, [&] { draw_lobby(p.m, ui.theme()); });
    ui.frames(3, body);
    EXPECT_TRUE(seen("They are in P3; you would move there."));
    ASSERT_TRUE(ui.click("Keep my seat", body));
    EXPECT_TRUE(p.fake.called("answer_swap(0)"));
    // Cleared so that the answer_swap(0) expected below can only come from the automatic refusal,
    // as no button is clicked after this point.
    p.fake.log.clear();
    // Together with the quarter second after it, this makes exactly 10 seconds, well inside the
    // thirty in which requests are refused. Both steps can be written exactly in binary, so no
    // rounding shifts the countdown.
    ImGui::GetIO().DeltaTime = 9.75f;
    ui.frame(body);
    ImGui::GetIO().DeltaTime = 0.25f;
    p.fake.swap_from = "Asker";  // asks again, 10 s after the decline
    ui.frame(body);
    EXPECT_TRUE(p.fake.called("answer_swap(0)"));
    EXPECT_TRUE(seen("Declining seat requests for another 21 s."));
}

TEST(NetplayLobbyDialogs, guest_mod_plan_shows_failed_downloads) {
    Page p;
    VuvaziLauncherCModCallbacks mods{};
    // The model's own copy of the host configuration gets the mod callbacks here, since Page sets
    // up a host without any. The entries are all null: the plan shown to a guest comes from the
    // netplay table.
    p.m->host.mods = &mods;
    p.fake.in_lobby_answer = 1;
    p.m->np_lobby_mods_open = true;
    NetplayModPlan a{};
    snprintf(a.name, sizeof a.name, "Speedup");
    snprintf(a.version, sizeof a.version, "1.0");
    p.fake.mod_plan = {a};
    // One state for each entry of the plan, in the same order. The value -2 is the one shown as a
    // failed download.
    p.fake.mod_states = {-2};
    p.fake.missing_mods = 1;
    p.fake.download_offered = 1;
    // A result other than 0 means that the download did not start. The explanation goes to
    // mods_status and not to the room's status line.
    p.fake.download_missing_result = 3;
    LauncherUiHarness ui(1200, 900);
    const auto body = in_window(1100, 850, [&] { draw_lobby(p.m, ui.theme()); });
    ui.frames(3, body);
    EXPECT_TRUE(seen("1.0  — download failed"));
    EXPECT_TRUE(seen("1 mod(s) unavailable. The match cannot start until they are."));
    ASSERT_TRUE(ui.click("Download", body));
    EXPECT_TRUE(p.fake.called("download_missing_mods"));
    EXPECT_STREQ(p.m->mods_status, "The download did not start. Leave and re-join to be offered these mods, or "
                                   "install them yourself.");
}

// ---- host, join and automatch ----

TEST(NetplayJoin, create_lobby_rules) {
    // Creating a lobby needs a real address and a usable port. The texts shown while the address
    // is being looked up, or after that failed, fill the same field and must not count as an
    // address. Ports 0 and 70000 lie outside 1 to 65535.
    const struct {
        const char* address;
        const char* port;
        bool enabled;
    } cases[] = {{"10.0.0.2", "7777", true},  {"Detecting...", "7777", false}, {"Unavailable", "7777", false},
                 {"", "7777", false},         {"10.0.0.2", "0", false},        {"10.0.0.2", "70000", false}};
    for (const auto& c : cases) {
        Page p;
        snprintf(p.m->np_host_address, sizeof p.m->np_host_address, "%s", c.address);
        snprintf(p.m->np_host_port, sizeof p.m->np_host_port, "%s", c.port);
        EXPECT_EQ(np_host_create_enabled(p.m), c.enabled) << c.address << " " << c.port;
    }
    Page two("snes", 2), four("n64", 4);
    const NpHostSeatChoice a = np_host_seat_choice(two.m, false, false);
    EXPECT_EQ(a.highest, 2);
    EXPECT_TRUE(a.fixed);
    EXPECT_STREQ(a.note, "(this game is 2-player)");
    const NpHostSeatChoice b = np_host_seat_choice(four.m, false, false);
    EXPECT_EQ(b.highest, 4);
    EXPECT_FALSE(b.fixed);
    // Comparing with a std::string makes gtest compare the text. With two plain char pointers
    // EXPECT_EQ would compare addresses.
    EXPECT_EQ(np_host_seat_choice(four.m, true, true).note, std::string("(set by lobby type)"));
    EXPECT_EQ(np_host_seat_choice(four.m, true, false).note, std::string("(one console seats 2)"));
}

TEST(NetplayJoin, countdown_colours) {
    const LauncherTheme& t = launcher_theme_palette(LAUNCHER_PALETTE_GBC);
    // The addresses are compared, so the function has to return a reference into the theme itself.
    // Comparing colours instead could pass by chance if both entries had the same value. The
    // warning colour starts at 5 seconds left.
    EXPECT_EQ(&np_match_countdown_color(t, 5), &t.warning);
    EXPECT_EQ(&np_match_countdown_color(t, 6), &t.text);
}

TEST(NetplayJoin, host_lobby_on_a_busy_port) {
    HeldPort held;
    ASSERT_GT(held.port, 0u);
    // The same busy port is handled in two ways. An online lobby moves on to a higher free port; a
    // LAN-only lobby stops with a message, because its players need the port they were told.
    for (const bool lan_only : {false, true}) {
        Page p;
        snprintf(p.m->np_host_address, sizeof p.m->np_host_address, "127.0.0.1");
        snprintf(p.m->np_host_port, sizeof p.m->np_host_port, "%u", held.port);
        p.m->np_host_lan_only = lan_only;
        p.m->np_host_modal_open = true;
        LauncherUiHarness ui;
        const auto body = [&] { draw_netplay_modals(p.m, ui.theme()); };
        ui.frames(2, body);
        ASSERT_TRUE(ui.click("Create Lobby", body));
        if (!lan_only) {
            // Normally the next port is taken, but some other program may hold that one as well.
            // Any port on the address is then accepted here, and the lines below check that the
            // field, the endpoint and the search direction agree.
            ASSERT_TRUE(p.fake.called("create_lobby(Me's Lobby,127.0.0.1:" + std::to_string(held.port + 1) +
                                      ",0,2)") ||
                        p.fake.last_endpoint.rfind("127.0.0.1:", 0) == 0);
            const int moved = atoi(p.m->np_host_port);
            EXPECT_GT(moved, (int)held.port);
            EXPECT_EQ(p.fake.last_endpoint, "127.0.0.1:" + std::to_string(moved));
            EXPECT_FALSE(p.m->np_host_modal_open);
            EXPECT_TRUE(p.m->np_lan_lobby);  // not connected to the server
        } else {
            char want[128];
            snprintf(want, sizeof want, "Port %u is already in use. Choose a different port for this LAN lobby.",
                     held.port);
            EXPECT_TRUE(seen(want));
            EXPECT_TRUE(p.m->np_host_modal_open);
            EXPECT_TRUE(p.fake.last_endpoint.empty());
        }
    }
}

TEST(NetplayJoin, join_direct_and_automatch) {
    Page p("n64", 4);
    p.m->np_direct_modal_open = true;
    snprintf(p.m->np_direct_address, sizeof p.m->np_direct_address, "10.0.0.9");
    LauncherUiHarness ui;
    const auto body = [&] { draw_netplay_modals(p.m, ui.theme()); };
    ui.frames(2, body);
    ASSERT_TRUE(ui.click("Join Direct", body));
    // The address was given without a port, so 7777 is added. The "lan:" prefix marks the lobby id
    // as a direct address, and the seat count comes from the game's four players.
    EXPECT_EQ(p.fake.last_lobby_id, "lan:10.0.0.9:7777");
    EXPECT_TRUE(p.m->np_lan_lobby);
    EXPECT_STREQ(p.m->np_lan_address, "10.0.0.9:7777");
    EXPECT_EQ(p.m->np_lobby_seats, 4);
    EXPECT_FALSE(p.m->np_direct_modal_open);

    NetplayQueue q{};
    snprintf(q.id, sizeof q.id, "ranked");
    snprintf(q.release, sizeof q.release, "2.1");
    p.fake.queues = {q};
    p.m->np_automatch_modal_open = true;
    ui.frames(2, body);
    EXPECT_TRUE(seen("Release 2.1"));
    ASSERT_TRUE(ui.click("ranked", body));
    EXPECT_TRUE(p.fake.called("join_queue(ranked)"));
    EXPECT_FALSE(p.m->np_automatch_modal_open);

    // State 2 is an offer waiting for an answer. The dialog code opens the popup by itself when it
    // sees this state, and closes it once the state is back at 0.
    p.fake.match_state = 2;
    p.fake.offer_answer = 1;
    snprintf(p.fake.offer.opponent, sizeof p.fake.offer.opponent, "Rival");
    p.fake.offer.seconds_left = 5;
    // A negative latency means that there is no estimate, so the popup says unknown instead of
    // printing the number.
    p.fake.offer.latency_ms = -1;
    ui.frames(2, body);
    EXPECT_TRUE(p.m->np_match_popup_open);
    EXPECT_TRUE(seen("Auto-declines in 5s"));
    EXPECT_TRUE(seen("Estimated latency: unknown"));
    ASSERT_TRUE(ui.click("Accept", body));
    EXPECT_TRUE(p.fake.called("answer_match(1)"));
    p.fake.match_state = 0;
    ui.frame(body);
    EXPECT_FALSE(p.m->np_match_popup_open);
}
