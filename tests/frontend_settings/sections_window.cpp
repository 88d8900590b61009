// The Cheats, Network and Advanced sections in the settings window over the
// demo cartridge in a real window (under a virtual X server): F10 opens the
// window, the mouse wheel scrolls to each header, a click opens it, and one
// control of each is driven by the mouse: a cheat's checkbox (its RAM write
// lands in the next frames), "Refresh list" (the rendezvous stub's error), a
// Join where nobody listens and hosting after it, and "Show Overlay"
// (written to runtime_prefs.ini). Each section is shot.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "frontend/platform_internal.h"
#include "frontend/settings_sections.h"
#include "runtime/cheats.h"
#include "runtime/link.h"
#include "tests/support/demo_window.h"
#include "tests/support/xvfb_child.h"

namespace {

using Game = kestrun_test::DemoWindow;

constexpr uint16_t kCheatAddress = 0xD9A0;
constexpr uint8_t kCheatValue = 0x5A;

// The settings window's scrolling child, where the sections are drawn.
ImGuiWindow* sections_child(void) {
    for (ImGuiWindow* w : GImGui->Windows)
        if (std::strstr(w->Name, "/SettingsScroll") && w->Active) return w;
    return nullptr;
}

ImGuiID item_id(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }

// Sweeps the pointer down the child's left side until `id` is hovered,
// scrolling the wheel three notches at a time; returns the point, or (-1, -1).
// The items are looked for top to bottom, so a sweep starts where the last
// one was found.
float s_sweep_from = -1.0f;

ImVec2 find_item(Game& g, ImGuiID id) {
    for (int notch = 0; notch < 40; ++notch) {
        ImGuiWindow* child = sections_child();
        if (!child) return ImVec2(-1, -1);
        const float x = child->Pos.x + 30.0f;
        const float top = std::max(child->Pos.y + 4.0f, s_sweep_from);
        for (float y = top; y < child->Pos.y + child->Size.y - 4.0f; y += 14.0f) {
            g.point(static_cast<int>(x), static_cast<int>(y));
            if (GImGui->HoveredId == id) {
                s_sweep_from = y - 14.0f;
                return ImVec2(x, y);
            }
        }
        // Three notches move the list by less than the child's height, so
        // no item is skipped.
        g.wheel(-3);
        g.frame();
        g.frame();
        s_sweep_from = -1.0f;
    }
    return ImVec2(-1, -1);
}

// Back to the top of the sections, where the next sweep starts.
void scroll_to_top(Game& g) {
    for (int i = 0; i < 10; ++i) {
        g.wheel(10);
        g.frame();
        g.frame();
    }
    s_sweep_from = -1.0f;
}

// A loopback TCP port with nothing listening on it (bound, then let go).
uint16_t unused_port(void) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof sa;
    uint16_t port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
        port = ntohs(sa.sin_port);
    ::close(fd);
    return port;
}

bool click_item(Game& g, ImGuiID id) {
    const ImVec2 at = find_item(g, id);
    if (at.x < 0) return false;
    g.click(static_cast<int>(at.x), static_cast<int>(at.y), 2);
    return true;
}

void run_sections(const char* state) {
    // A cheat the demo never writes itself: one GameShark RAM write.
    const std::string cheats = std::string(state) + "/cheats";
    std::filesystem::create_directories(cheats);
    char code[16];
    std::snprintf(code, sizeof code, "01%02X%02X%02X", kCheatValue, kCheatAddress & 0xFF, kCheatAddress >> 8);
    std::ofstream(cheats + "/demo.cht") << "cheats = 1\ncheat0_desc = \"Lucky byte\"\ncheat0_code = \"" << code << "\"\n";

    ASSERT_TRUE(gb_platform_init(4));
    ASSERT_TRUE(settings_window_available());
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    ASSERT_EQ(gb_cheats_count(), 1);
    gb_frontend().pacing.menu_pauses_game = false;  // the game runs on, so the cheat's write shows
    gb_frontend().pacing.speed_percent = kSpeedUnlimited;  // no frame waits for the clock: the sweeps stay quick
    gb_frontend().pacing.vsync = false;
    gb_frontend().prefs.diag_show_overlay = false;
    for (int i = 0; i < 30; ++i) g.frame();

    ASSERT_TRUE(gb_platform_inject_key("F10", -1));
    g.frame();
    g.frame();
    ASSERT_TRUE(gb_frontend().menu.show_menu);
    ImGuiWindow* child = sections_child();
    ASSERT_NE(child, nullptr) << "the settings window draws its sections in SettingsScroll";
    const ImGuiID seed = child->ID;

    // Cheats: open, tick the cheat, watch its byte.
    ASSERT_TRUE(click_item(g, item_id(seed, "Cheats")));
    g.ctx->wram[kCheatAddress - 0xC000] = 0;
    const int index = 0;
    const ImGuiID row = ImHashData(&index, sizeof index, seed);
    ASSERT_TRUE(click_item(g, item_id(row, "Lucky byte")));
    EXPECT_EQ(gb_cheats_get(0)->enabled, 1);
    g.frame();
    g.frame();
    EXPECT_EQ(g.ctx->wram[kCheatAddress - 0xC000], kCheatValue);
    EXPECT_GT(g.shot("cheats").width, 0);

    // Network: a server address typed, then "Refresh list".
    ASSERT_TRUE(click_item(g, item_id(seed, "Network")));
    ASSERT_TRUE(click_item(g, item_id(seed, "Server URL")));
    ASSERT_TRUE(gb_platform_inject_text("relay.invalid"));
    g.frame();
    ASSERT_TRUE(gb_platform_inject_key("Return", -1));
    g.frame();
    EXPECT_STREQ(gb_frontend().network.relay_url, "relay.invalid");
    ASSERT_TRUE(click_item(g, item_id(seed, "Refresh list")));
    EXPECT_EQ(gb_frontend().network.relay_list_status, "List failed: netplay disabled in this build");
    EXPECT_GT(g.shot("network").width, 0);

    // "Join" where nobody listens: the line says the connect failed and the
    // link is off, so "Host (start listening)" then opens a listener that
    // greets whoever connects.
    gb_serial_link_set_listen_address(INADDR_LOOPBACK);
    std::snprintf(gb_frontend().network.link_manual_host, sizeof gb_frontend().network.link_manual_host, "127.0.0.1");
    std::snprintf(gb_frontend().network.link_direct_port, sizeof gb_frontend().network.link_direct_port, "%u",
                  unused_port());
    const uint16_t own_port = unused_port();
    gb_frontend().settings.link_port_pref = own_port;
    scroll_to_top(g);
    const ImVec2 host_field = find_item(g, item_id(seed, "Host"));
    ASSERT_GE(host_field.x, 0);
    const ImGuiID join = item_id(seed, "Join##direct");
    bool joined = false;
    for (float x = host_field.x; x < sections_child()->Pos.x + sections_child()->Size.x && !joined; x += 12.0f) {
        g.point(static_cast<int>(x), static_cast<int>(host_field.y));
        if (GImGui->HoveredId != join) continue;
        g.click(static_cast<int>(x), static_cast<int>(host_field.y), 2);
        joined = true;
    }
    ASSERT_TRUE(joined) << "no Join button beside the Host field";
    bool failed = false;
    for (int i = 0; i < 600 && !failed; ++i) {
        g.frame();
        failed = gb_frontend().network.link_status_text == "Connect failed";
    }
    EXPECT_TRUE(failed) << gb_frontend().network.link_status_text;
    EXPECT_FALSE(gb_serial_link_is_active());
    scroll_to_top(g);
    ASSERT_GE(find_item(g, item_id(seed, "Network")).x, 0);  // its status line just below
    g.wheel(-3);
    g.frames(2);
    s_sweep_from = -1.0f;
    EXPECT_GT(g.shot("network_join_failed").width, 0);
    ASSERT_TRUE(click_item(g, item_id(seed, "Host (start listening)")));
    EXPECT_EQ(gb_frontend().network.link_status_text, "Listening, waiting for peer...");
    ASSERT_EQ(gb_serial_link_local_port(), own_port);
    const int peer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(own_port);
    ASSERT_EQ(::connect(peer, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
    unsigned char greeting[8] = {0};
    size_t got = 0;
    for (int i = 0; i < 600 && got < sizeof greeting; ++i) {
        g.frame();
        pollfd pfd{peer, POLLIN, 0};
        if (::poll(&pfd, 1, 0) != 1) continue;
        const ssize_t n = ::recv(peer, greeting + got, sizeof greeting - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ::close(peer);
    EXPECT_EQ(got, sizeof greeting);
    EXPECT_EQ(greeting[0], GB_BGB_VERSION) << "the listener greets its caller";
    EXPECT_GT(g.shot("network_hosting").width, 0);
    gb_serial_link_shutdown();
    gb_serial_link_set_listen_address(0);
    scroll_to_top(g);

    // Advanced: "Show Overlay" is saved.
    ASSERT_TRUE(click_item(g, item_id(seed, "Advanced")));
    ASSERT_TRUE(click_item(g, item_id(seed, "Show Overlay")));
    EXPECT_TRUE(gb_frontend().prefs.diag_show_overlay);
    EXPECT_NE(g.prefs().find("diag.show_overlay=1\n"), std::string::npos) << g.prefs();
    EXPECT_GT(g.shot("advanced").width, 0);

    ASSERT_TRUE(gb_platform_inject_key("F10", -1));
    g.frame();
    EXPECT_FALSE(gb_frontend().menu.show_menu);
    g.stop();
}

TEST(SettingsSections, cheats_network_and_advanced_driven_by_the_mouse) { kestrun_test::run_windowed(run_sections); }

}  // namespace
