// The settings window's "Palette" row: the look of a monochrome game as the
// launcher's "Screen model" shows it (the same seven kinds from the same
// three keys), a choice writing the keys as the launcher does, and on a
// colour game the row's word that it applies to monochrome games only.
// Headless ImGui frames; what the row shows read from the window's record.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "frontend/look_kind.h"
#include "frontend/platform_internal.h"
#include "frontend/settings_window.h"
#include "host/host_paths.h"
#include "runtime/gb_context.h"
#include "tests/support/fresh_state.h"

namespace {

TEST(LookKind, the_three_keys_make_one_kind_and_a_kind_writes_them_back) {
    const struct {
        LookKeys keys;
        int kind;
    } kCases[] = {
        {{0, false, false}, 0}, {{3, false, true}, 3}, {{4, false, false}, 4},
        {{0, true, true}, LOOK_KIND_SGB},  // the front-end's defaults: the Super Game Boy's colours and border
        {{2, true, false}, LOOK_KIND_SGB_NO_BORDER},
        {{7, false, false}, 0},  // a palette the game does not take reads as its default
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(look_kind_of(c.keys), c.kind);
        // Writing the kind back and reading it again gives the same kind.
        EXPECT_EQ(look_kind_of(look_keys_for(c.kind, c.keys)), c.kind);
    }
    const LookKeys pocket = look_keys_for(1, {3, true, true});
    EXPECT_EQ(pocket.palette, 1);
    EXPECT_FALSE(pocket.sgb_colors);
    EXPECT_FALSE(pocket.sgb_border);
    const LookKeys sgb = look_keys_for(LOOK_KIND_SGB_NO_BORDER, {3, false, false});
    EXPECT_EQ(sgb.palette, 3) << "the Super Game Boy's kinds keep the palette";
    EXPECT_TRUE(sgb.sgb_colors);
    EXPECT_FALSE(sgb.sgb_border);
    EXPECT_STREQ(look_kind_note(true), "Applies to monochrome games only");
    EXPECT_EQ(look_kind_note(false), nullptr);
}

class PaletteRow : public ::testing::Test {
protected:
    std::string dir_;
    GBContext ctx_{};
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(kestrun_test::start_on_fresh_state("kestrun-palette", &dir_));
        gb_frontend().menu.show_menu = true;
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        gb_frontend().menu.show_menu = false;
        gb_frontend().run.registered_ctx = nullptr;
        gb_frontend().prefs.active_hardware_mode = 0;
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    // One frame; the text the window drew.
    std::string frame(ImVec2 mouse = ImVec2(-FLT_MAX, -FLT_MAX), bool down = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(1280, 3000);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::LogToBuffer();
        draw_settings_window();
        const std::string text = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::Render();
        return text;
    }
    bool click(const char* label) {
        frame();
        frame();
        float r[4];
        if (!settings_control_rect(label, r)) return false;
        const ImVec2 at((r[0] + r[2]) / 2, (r[1] + r[3]) / 2);
        frame(at);
        frame(at, true);
        frame(at);
        return true;
    }
    bool drawn(const std::string& label) {
        frame();
        frame();
        float r[4];
        return settings_control_rect(label.c_str(), r);
    }
};

TEST_F(PaletteRow, shows_the_super_game_boy_while_its_colours_are_on_as_the_launcher_does) {
    auto& s = gb_frontend().settings;
    s.palette_idx = 0;
    s.sgb_colors_pref = true;
    s.sgb_cart_border_enabled = true;
    EXPECT_TRUE(drawn("Palette=Super Game Boy"));
    s.sgb_cart_border_enabled = false;
    EXPECT_TRUE(drawn("Palette=Super Game Boy (No Border)"));
    s.sgb_colors_pref = false;
    s.palette_idx = 3;
    EXPECT_TRUE(drawn("Palette=Black & White"));
    // A monochrome game: no note.
    EXPECT_FALSE(drawn("Palette note"));
}

TEST_F(PaletteRow, a_palette_chosen_turns_the_super_game_boy_colours_off_and_is_saved) {
    auto& s = gb_frontend().settings;
    s.palette_idx = 0;
    s.sgb_colors_pref = true;
    s.sgb_cart_border_enabled = true;
    ASSERT_TRUE(click("Palette"));
    ASSERT_TRUE(click("Palette/Game Boy Pocket"));
    EXPECT_EQ(s.palette_idx, 1);
    EXPECT_FALSE(s.sgb_colors_pref);
    EXPECT_FALSE(s.sgb_cart_border_enabled);
    EXPECT_EQ(gb_frontend().prefs.video_palette, 1);
    EXPECT_FALSE(gb_frontend().prefs.sgb_colors);
    ASSERT_TRUE(click("Palette"));
    ASSERT_TRUE(click("Palette/Super Game Boy (No Border)"));
    EXPECT_EQ(s.palette_idx, 1);
    EXPECT_TRUE(s.sgb_colors_pref);
    EXPECT_FALSE(s.sgb_cart_border_enabled);
}

TEST_F(PaletteRow, on_a_colour_game_the_row_stays_and_says_it_applies_to_monochrome_games_only) {
    ctx_.config.rom_supports_cgb = 1;
    gb_frontend().run.registered_ctx = &ctx_;
    for (int mode : {0, 3, 4}) {
        SCOPED_TRACE(mode);
        gb_frontend().prefs.active_hardware_mode = mode;
        EXPECT_TRUE(drawn("Palette"));
        EXPECT_TRUE(drawn("Palette note"));
    }
    EXPECT_STREQ(look_kind_note(true), "Applies to monochrome games only");
    // A monochrome game in colour mode has no Palette row (the colour
    // console's own palettes colour it instead).
    ctx_.config.rom_supports_cgb = 0;
    gb_frontend().prefs.active_hardware_mode = 3;
    EXPECT_FALSE(drawn("Palette"));
    EXPECT_TRUE(drawn("CGB BIOS Palette"));
}

}  // namespace
