// The runtime menu over the demo cartridge in a real window, driven by the
// player's keys (under a virtual X server): Escape opens it over the dimmed
// game, the arrows and Return reach "Volume", Left changes it in the
// settings file, Escape goes back and closes, and "Quit game" pressed twice
// ends the pump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu_items.h"
#include "launcher/launcher_theme.h"
#include "runtime/clock.h"
#include "runtime/interp.h"
#include "tests/support/png_shot.h"
#include "tests/support/xvfb_child.h"

namespace {

struct Game {
    GBContext* ctx = nullptr;
    std::vector<uint8_t> rom;
    std::string state;
    bool running = true;

    void frame(void) {
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        while (!ctx->frame_done && running) {
            gb_run_cycles(ctx, kFrameCyclesDefault);
            running = gb_platform_poll_events(ctx);
        }
        if (!running) return;
        gb_platform_render_frame(gb_get_framebuffer(ctx));
        gb_platform_vsync(ctx->frame_cycles);
    }
    void key(const char* name) {
        ASSERT_TRUE(gb_platform_inject_key(name, -1));
        frame();
    }
    std::string prefs(void) {
        std::ifstream in(state + "/runtime_prefs.ini");
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
};

VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(g_runtime_ui); }

int channel_distance(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return worst;
}

uint32_t scaled(uint32_t rgb, int keep) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= (((rgb >> shift) & 0xFF) * keep / 255) << shift;
    return out;
}

void run_menu_keys(const char* state) {
    ASSERT_TRUE(gb_platform_init(2));
    ASSERT_NE(g_runtime_ui, nullptr);
    Game g;
    g.state = state;
    std::ifstream in(KESTRUN_DEMO_ROM, std::ios::binary);
    g.rom.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    ASSERT_GE(g.rom.size(), 0x8000u);
    GBConfig config{};
    config.model = 1;
    config.rom_supports_cgb = 1;
    config.rom_cgb_only = 1;
    config.reserved1 = 1;
    config.serial_enabled = 1;
    config.reserved2 = 100;
    g.ctx = gb_context_create(&config);
    ASSERT_NE(g.ctx, nullptr);
    g.ctx->hardware_mode = 3;
    gb_context_load_rom(g.ctx, g.rom.data(), g.rom.size());
    g.ctx->mbc_type = g.rom[0x147];
    gb_context_reset(g.ctx, 1);
    gbrt_interp_fallback_logging = 0;
    gb_platform_register_context(g.ctx);
    gb_platform_set_launcher_return_enabled(1);
    g_menu_pauses_game = false;  // the game runs on under the menu here
    for (int i = 0; i < 80; ++i) g.frame();

    // The game alone, then with the menu over it.
    const std::string plain_path = std::string(state) + "/plain.png";
    ASSERT_TRUE(gb_platform_request_window_shot(plain_path.c_str()));
    g.frame();
    g_pref_emulation_rewind = false;
    g.key("Escape");
    EXPECT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    GBPlatformMenuInfo info{};
    gb_platform_get_menu_info(&info);
    EXPECT_TRUE(info.main_open);
    const std::string menu_path = std::string(state) + "/menu.png";
    ASSERT_TRUE(gb_platform_request_window_shot(menu_path.c_str()));
    g.frame();
    kestrun_test::Shot plain, shown;
    ASSERT_TRUE(kestrun_test::read_png(plain_path, &plain));
    ASSERT_TRUE(kestrun_test::read_png(menu_path, &shown));
    ASSERT_EQ(plain.width, shown.width);
    // Outside the panel (its window is the display less 48, at most 780 x
    // 680, centred): the game at 40 % under the default 60 % dimming. The
    // demo's border bricks stand still, so the pictures agree there.
    const int keep = 255 - static_cast<int>(255 * 0.6f + 0.5f);
    for (int y : {4, 10}) {
        for (int x : {4, 100, 200}) {
            EXPECT_LE(channel_distance(shown.at(x, y), scaled(plain.at(x, y), keep)), 3) << x << "," << y;
        }
    }
    // Inside: the theme's colour 0 for "gbc".
    const LauncherColor c0 = launcher_theme_for_system("gbc").clear;
    const uint32_t theme_rgb = (static_cast<uint32_t>(c0.r * 255 + 0.5f) << 16) |
                               (static_cast<uint32_t>(c0.g * 255 + 0.5f) << 8) | static_cast<uint32_t>(c0.b * 255 + 0.5f);
    EXPECT_LE(channel_distance(shown.at(shown.width - 40, shown.height / 2), theme_rgb), 8);

    // Down twice to "Audio", Return, Down to "Volume", Left.
    const int volume = g_audio_volume_percent;
    g.key("Down");
    g.key("Down");
    g.key("Return");
    EXPECT_TRUE(menu()->in_section);
    EXPECT_STREQ(menu()->sections[menu()->selected_section], "Audio");
    g.key("Down");
    g.key("Left");
    EXPECT_EQ(g_audio_volume_percent, std::min(volume, 100) - 5);
    EXPECT_NE(g.prefs().find("audio.volume_percent=" + std::to_string(std::min(volume, 100) - 5) + "\n"),
              std::string::npos)
        << g.prefs();
    // Escape back to the section list, Escape again closes the menu.
    g.key("Escape");
    EXPECT_FALSE(menu()->in_section);
    EXPECT_TRUE(vuvazi_runtime_ui_is_open(menu()));
    g.key("Escape");
    EXPECT_FALSE(vuvazi_runtime_ui_is_open(menu()));

    // Open again, "System", up to its last row "Quit game", Return twice.
    g.key("Escape");
    g.key("Down");
    g.key("Return");
    EXPECT_STREQ(menu()->sections[menu()->selected_section], "System");
    g.key("Up");
    g.key("Return");
    EXPECT_TRUE(g.running);
    EXPECT_STREQ(menu()->status, "Press again to quit");
    g.key("Return");
    EXPECT_FALSE(g.running) << "the second press ends the pump";
    EXPECT_EQ(gb_platform_get_exit_action(), 0);

    gb_platform_register_context(nullptr);
    gb_context_destroy(g.ctx);
    gb_platform_shutdown();
}

TEST(MenuWindow, escape_navigation_volume_and_quit_by_keys) {
    if (kestrun_test::in_xvfb_child()) {
        const char* state = std::getenv("KESTRUN_STATE_DIR");
        ASSERT_NE(state, nullptr);
        run_menu_keys(state);
        return;
    }
    kestrun_test::run_current_test_under_xvfb();
}

}  // namespace
