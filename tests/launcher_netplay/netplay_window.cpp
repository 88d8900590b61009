// The netplay pages in a real launcher window under a virtual X server,
// with a PlayStation host and a scripted netplay table: the scripted driver
// opens the mode page, the browser and the lobby room and takes shots; a
// second run clicks the footer's Network Settings with injected mouse
// input and saves the dialog.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "launcher/launcher_backend.h"
#include "launcher/launcher_widgets.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/launcher_window/xvfb_self.h"
#include "tests/support/fake_netplay.h"
#include "tests/support/png_shot.h"

namespace {

struct Run;
Run* g_run = nullptr;

struct Run {
    LauncherPlatform platform{};
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    FakeNetplay fake;
    VuvaziLauncherCNetplayCallbacks table{};
    VuvaziLauncherCHostConfig host{};
    void (*base_poll)(void*) = nullptr;
    int browser_polls = 0;
    bool drive_dialog = false;
    bool focused = false;  // clicks reach the window only with the focus

    Run() {
        g_run = this;
        table = fake.table();
        base_poll = table.poll;
        table.poll = [](void* u) {
            g_run->base_poll(u);
            g_run->on_poll();
        };
        // In the room only while the driver shows it.
        table.in_lobby = [](void*) -> int32_t { return g_run->model->view == LAUNCHER_VIEW_LOBBY; };
        NetplayMember me = fake_member(0, "Host", "h1", true);
        me.is_host = 1;
        me.latency_ms = 12;
        fake.members = {me, fake_member(1, "Guest", "g1")};
        fake.members[1].latency_ms = 48;
        fake.host = 1;
        fake.max_players = 2;
        fake.connected = 1;
        fake.lobbies = {fake_lobby("abc", "Friday race", 1, 2), fake_lobby("lan:10.0.0.4:7777", "Basement", 2, 4)};
        fake.lobby_chat = {fake_chat(1, "Guest", "ready when you are", "g1")};
        fake.server_chat = {fake_chat(1, "Guest", "anyone up for a race?", "g1")};
        NetplayOnlinePlayer op{};
        snprintf(op.name, sizeof op.name, "Guest");
        snprintf(op.account_id, sizeof op.account_id, "g1");
        fake.online = {op};
        host.title = "Disc Game";
        host.system_title = "PLAYSTATION";
        host.system_id = "psx";
        host.player_count = 2;
        host.offers_netplay = 1;
        host.netplay = &table;
        launcher_set_asset_base(KESTRUN_SOURCE_DIR);
        launcher_model_init(model.get(), nullptr, &host, nullptr);
        snprintf(model->settings.netplay_name, sizeof model->settings.netplay_name, "Host");
        model->np_mode = 2;
        EXPECT_EQ(launcher_platform_open(&platform, "Disc Game", 1100, 880), 1);
        focused = lkwin::take_focus(platform.window);
    }
    ~Run() {
        launcher_platform_close(&platform);
        launcher_set_asset_base(nullptr);
        g_run = nullptr;
    }

    // Clicks a recorded label: the pointer is warped onto it and a press
    // and release go through SDL's queue, as a player's click would.
    void click(const char* label) {
        LauncherUiRect r;
        if (!launcher_ui_find(label, &r)) {
            ADD_FAILURE() << "not drawn: " << label;
            return;
        }
        const int x = (int)((r.x0 + r.x1) / 2 * platform.mouse_ratio), y = (int)((r.y0 + r.y1) / 2 * platform.mouse_ratio);
        SDL_WarpMouseInWindow(platform.window, x, y);
        for (Uint32 type : {(Uint32)SDL_MOUSEBUTTONDOWN, (Uint32)SDL_MOUSEBUTTONUP}) {
            SDL_Event e;
            SDL_zero(e);
            e.type = type;
            e.button.windowID = SDL_GetWindowID(platform.window);
            e.button.button = SDL_BUTTON_LEFT;
            e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            e.button.clicks = 1;
            e.button.x = x;
            e.button.y = y;
            SDL_PushEvent(&e);
        }
    }

    // A click on a loaded X server can now and then be lost: each is tried
    // again every few frames until it shows (the dialog open, then closed),
    // well before the script's shots.
    void on_poll() {
        if (!drive_dialog || model->view != LAUNCHER_VIEW_NETPLAY) return;
        ++browser_polls;
        if (browser_polls >= 6 && browser_polls <= 18 && browser_polls % 4 == 2 && !model->np_network_modal_open)
            click("Network Settings");
        if (browser_polls >= 40 && browser_polls <= 52 && browser_polls % 4 == 0 && model->np_network_modal_open)
            click("Save");
    }

    int go() { return launcher_backend_run(&platform, model.get(), launcher_theme_for_system("psx")); }
};

size_t colours(const kestrun_test::Shot& s) {
    std::set<uint32_t> seen;
    for (uint32_t p : s.pixels) {
        seen.insert(p & 0xFFFFFFu);
        if (seen.size() > 64) break;
    }
    return seen.size();
}

void run_checks() {
    const std::string dir = std::string(::testing::TempDir()) + "/npw_" + std::to_string(getpid());
    mkdir(dir.c_str(), 0700);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    launcher_ui_record_enable(true);
    {
        SCOPED_TRACE("mode page, browser and room");
        setenv("LNG_SCRIPT",
               "view:netplay_mode;wait:2;shot:m.png;view:netplay;wait:3;shot:b.png;view:lobby;wait:3;shot:l.png;quit", 1);
        Run r;
        EXPECT_EQ(r.go(), 2);
        unsetenv("LNG_SCRIPT");
        const int frames = launcher_backend_frames_drawn();
        // Every frame after the first (the dashboard) is a netplay page, and
        // each netplay page polls the table once per frame.
        EXPECT_EQ(r.fake.count("poll"), frames - 1);
        for (const char* name : {"m.png", "b.png", "l.png"}) {
            kestrun_test::Shot shot;
            ASSERT_TRUE(kestrun_test::read_png(name, &shot)) << name;
            EXPECT_EQ(shot.width, 1100);
            EXPECT_GT(colours(shot), 8u) << name;
            if (const char* keep = getenv("KESTRUN_KEEP_SHOTS")) {
                const std::string to = std::string(keep) + "/netplay_" + name;
                std::rename(name, to.c_str());
            }
        }
    }
    {
        SCOPED_TRACE("Network Settings driven by the mouse");
        setenv("LNG_SCRIPT", "view:netplay;wait:24;shot:d.png;wait:36;shot:e.png;quit", 1);
        Run r;
        r.drive_dialog = true;
        EXPECT_EQ(r.go(), 2);
        unsetenv("LNG_SCRIPT");
        // Without the focus (the X server did not give it in ten seconds)
        // the clicks cannot arrive: the dialog's checks are skipped.
        if (!r.focused) GTEST_SKIP() << "the X server gave the window no keyboard focus";
        EXPECT_TRUE(r.fake.called("server_url"));  // the dialog took the table's address
        EXPECT_TRUE(r.fake.called("set_server_url(wss://lobby.example)"));
        EXPECT_FALSE(r.model->np_network_modal_open);
        EXPECT_EQ(access("saves/netplay/network settings", R_OK), 0);
        kestrun_test::Shot open, closed;
        ASSERT_TRUE(kestrun_test::read_png("d.png", &open));
        ASSERT_TRUE(kestrun_test::read_png("e.png", &closed));
        EXPECT_NE(open.pixels, closed.pixels);  // the dialog was on screen, then gone
        if (const char* keep = getenv("KESTRUN_KEEP_SHOTS")) {
            std::rename("d.png", (std::string(keep) + "/netplay_dialog.png").c_str());
            std::rename("e.png", (std::string(keep) + "/netplay_saved.png").c_str());
        }
    }
    launcher_ui_record_enable(false);
}

}  // namespace

TEST(NetplayWindow, pages_open_and_a_dialog_is_driven_in_a_real_window) {
    if (lkwin::in_child()) {
        run_checks();
        return;
    }
    std::vector<std::string> env{"LNG_FORCE_USABLE_BOUNDS=1920x1200"};
    if (const char* keep = getenv("KESTRUN_KEEP_SHOTS")) env.push_back(std::string("KESTRUN_KEEP_SHOTS=") + keep);
    lkwin::run_under_xvfb("NetplayWindow.pages_open_and_a_dialog_is_driven_in_a_real_window", env);
}
