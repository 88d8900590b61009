// The settings window's "Palette" row over the demo cartridge in a real
// window (under a virtual X server): with the front-end's own defaults (the
// Super Game Boy's colours and border on) it shows "Super Game Boy", as the
// launcher's "Screen model" does for the same file; on a colour game the row
// stays, with its word that it applies to monochrome games only. Shots in
// build/test-artifacts/launcher_roads/.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "frontend/look_kind.h"
#include "frontend/platform_internal.h"
#include "frontend/settings_window.h"
#include "runtime/gb_context.h"
#include "tests/support/demo_window.h"
#include "tests/support/xvfb_child.h"

namespace {

void keep(const std::string& from, const char* name) {
    const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/launcher_roads";
    ::mkdir((std::string(KESTRUN_BINARY_DIR) + "/test-artifacts").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
    std::ifstream in(from, std::ios::binary);
    std::ofstream(dir + "/" + name, std::ios::binary) << in.rdbuf();
}

void run_palette_row(const char* state) {
    ASSERT_TRUE(gb_platform_init(2));
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_platform_set_window(1200, 1000, 3);
    gb_frontend().pacing.menu_pauses_game = false;
    g.frames(30);
    g.key("F10");
    g.frames(3);
    float r[4];
    ASSERT_TRUE(settings_control_rect("Palette", r)) << "no Palette row";
    // The wheel over the window until the Look section is in sight.
    ASSERT_NO_FATAL_FAILURE(g.point(600, 500));
    for (int i = 0; i < 20 && settings_control_rect("Palette", r) && r[3] > 850; ++i) {
        g.wheel(-2);
        g.frames(2);
    }
    ASSERT_TRUE(settings_control_rect("Palette", r));
    EXPECT_LT(r[3], 850) << "the Palette row is in sight";
    EXPECT_TRUE(settings_control_rect("Palette=Super Game Boy", r)) << "the front-end's defaults are the SGB's look";
    g.shot("settings_palette_sgb");
    keep(g.state + "/settings_palette_sgb.png", "settings_palette_sgb.png");

    // The same cartridge taken for a colour game in colour mode: the row
    // stays and says why it changes nothing.
    GBContext* ctx = gb_frontend().run.registered_ctx;
    ASSERT_NE(ctx, nullptr);
    const uint8_t was = ctx->config.rom_supports_cgb;
    const int32_t mode = gb_frontend().prefs.active_hardware_mode;
    ctx->config.rom_supports_cgb = 1;
    gb_frontend().prefs.active_hardware_mode = 3;
    g.frames(3);
    EXPECT_TRUE(settings_control_rect("Palette", r));
    EXPECT_TRUE(settings_control_rect("Palette note", r)) << "no word that it applies to monochrome games only";
    g.shot("settings_palette_colour_game");
    keep(g.state + "/settings_palette_colour_game.png", "settings_palette_colour_game.png");
    // In narrower windows the word wraps inside the window, never cut at
    // its edge.
    for (int width : {800, 768, 640}) {
        SCOPED_TRACE(width);
        gb_platform_set_window(width, 720, 3);
        g.frames(6);
        float note[4], palette[4];
        ASSERT_TRUE(settings_control_rect("Palette note", note));
        ASSERT_TRUE(settings_control_rect("Palette", palette));
        int ww = 0, wh = 0;
        SDL_GetWindowSize(gb_frontend().window.window, &ww, &wh);
        EXPECT_LE(note[2], ww) << "the word ends inside the window";
        EXPECT_GE(note[1], palette[1]) << "beside or under the row";
        const std::string name = "settings_palette_note_" + std::to_string(width);
        g.shot(name);
        keep(g.state + "/" + name + ".png", (name + ".png").c_str());
    }
    ctx->config.rom_supports_cgb = was;
    gb_frontend().prefs.active_hardware_mode = mode;
    g.stop();
}

TEST(SettingsPaletteX, the_palette_row_in_a_real_window) { kestrun_test::run_windowed(run_palette_row); }

}  // namespace
