// The shader-preset panel in the game's own window over the demo cartridge,
// with the stand-in librashader, driven by keys from the X server tapped as
// short as `xdotool key` taps them (pressed and let go at once): the runtime
// menu's Graphics > Shader presets opens the section with the keys in it;
// Return in the preset list's filter picks the first match, drawn
// highlighted (not the "Off" in use), or the row the arrows highlighted; Off leaves the editor without the passes of the
// preset that was on; the empty folder field names KESTRUN_SHADER_DIR's
// folder; parameter values show without needless decimals. Shots in
// build/test-artifacts/player_taps_presets/.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu/runtime_ui.h"
#include "frontend/settings_window.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/support/demo_window.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"
#include "tests/support/xvfb_rerun.h"
#include "video/librashader/lrs_bridge.h"
#include "tests/support/executable_dir.h"
#include "video/slang/slang_menu_rules.h"
#include "video/slang/slang_panel.h"
#include "video/slang/slang_panel_state.h"
#include "video/slang/slang_prefs.h"

namespace fs = std::filesystem;

namespace {

// Drives the real game window through the preset panel with synthetic X keys and checks three
// things: the stored preference, the control rectangles the settings window reports, and pixels of
// the shots. Rectangles serve twice, as proof that a control is drawn and as the place to compare
// with the keyboard's own rectangle or to sample colours. The long scenario is one chain: its
// blocks run in order and each starts from the preset and keyboard position the previous one left.
// The value formatting is also checked separately by a table that needs no window.
VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui); }

// Corners in pixels, x0,y0 being the upper left. The all-zero default has no height, so same_row
// never matches it as the keyboard's rectangle.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Writes `r` only when the control has a rectangle; on false the caller's old value stays. That is
// why loops below test control() before they use the rectangle.
bool control(const char* label, Rect* r) {
    float f[4];
    if (!settings_control_rect(label, f)) return false;
    *r = Rect{f[0], f[1], f[2], f[3]};
    return true;
}

// The rectangle of the control that has the keyboard, on the screen.
Rect nav_rect(void) {
    const ImGuiContext& g = *GImGui;
    // With nothing focused the result is the empty Rect, which fails every same_row check instead
    // of matching by chance.
    if (!g.NavWindow || !g.NavId) return Rect{};
    // ImGui keeps this rectangle relative to the window's content and separately for each nav
    // layer, so it moves to screen coordinates by adding the content's start. Without that it
    // could not be compared with control rectangles.
    const ImRect r = g.NavWindow->NavRectRel[g.NavLayer];
    const ImVec2 at = g.NavWindow->DC.CursorStartPos;  // where the window's own coordinates start
    return Rect{r.Min.x + at.x, r.Min.y + at.y, r.Max.x + at.x, r.Max.y + at.y};
}

// The keyboard's rectangle `a` lies on the row of control `b`.
bool same_row(const Rect& a, const Rect& b) {
    // Compares middles with one pixel of slack, since the two rectangles may differ in height: a
    // keyboard rectangle from 100 to 120 has its middle at 110 and lies on a control from 105 to
    // 125, but not on one from 125 to 145.
    const float middle = (a.y0 + a.y1) / 2;
    return a.y1 > a.y0 && middle >= b.y0 - 1.0f && middle <= b.y1 + 1.0f;
}

struct Game : kestrun_test::DemoWindow {
    kestrun_test::XInput x;
    // The frames after the tap let the window take the key and redraw before anything is checked.
    // Steps that open or close a list or section pass 6 instead of the default 4.
    void tap(KeySym key, int settle = 4) {
        ASSERT_TRUE(x.quick_tap(key)) << "no key for keysym " << key;
        frames(settle);
    }
    void type(const std::string& text) {
        // Latin-1 keysyms equal their character codes, so a plain cast is enough for the
        // lower-case names typed here. The first key that fails ends the typing.
        for (char c : text) ASSERT_NO_FATAL_FAILURE(tap(c == '-' ? XK_minus : KeySym(c), 2));
        frames(2);
    }
    const std::string& preset(void) const { return gb_slang_prefs().slang_preset_pref; }
};

// Both defaults are whole numbers with fractional steps, so printing by the step alone would give
// "1.00" and "-2.0", the case the slider check at the end needs.
const char kSource[] =
    "#version 450\n#pragma parameter GAMMA \"Gamma\" 1.0 0.0 4.0 0.01\n"
    "#pragma parameter OFFSET \"Offset\" -2.0 -4.0 4.0 0.1\nvoid main() {}\n";

// Runs of columns with light (text) pixels in the middle half of a
// slider: one per glyph of its centred value.
int glyph_runs(const kestrun_test::Shot& s, const Rect& r) {
    // For a slider from 100 to 300 this scans 150 to 249, keeping its ends out of the count.
    const int x0 = static_cast<int>(r.x0 + (r.x1 - r.x0) / 4), x1 = static_cast<int>(r.x1 - (r.x1 - r.x0) / 4);
    int runs = 0;
    bool in_run = false;
    for (int x = x0; x < x1; ++x) {
        bool lit = false;
        for (int y = static_cast<int>(r.y0) + 1; y < static_cast<int>(r.y1) - 1 && !lit; ++y) {
            const uint32_t c = s.at(x, y);
            // All three channels must exceed 150, so a saturated colour does not count as text:
            // 0x4296FA fails on its red of 0x42, or 66, while 0xE0E0E0 passes.
            lit = ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) > 150 && (c & 0xFF) > 150;
        }
        // Counts only the step from dark to lit, so columns dark, lit, lit, dark, lit make 2 runs.
        // Glyphs need a dark column between them to count separately.
        if (lit && !in_run) ++runs;
        in_run = lit;
    }
    return runs;
}

void run_presets_by_taps(const char* state) {
    const std::string shaders = std::string(state) + "/shaders";
    fs::create_directories(shaders);
    std::ofstream(shaders + "/pass.slang") << kSource;
    // The names are chosen for the filters typed later: "lottes", "newpixie" and "mbz" each match
    // one file, "crt" matches two. Both passes use the same source, hence two passes in the editor
    // but only two parameters expected, not four.
    for (const char* name : {"aa-first", "crt-lottes", "mbz-smooth", "newpixie-crt"})
        std::ofstream(shaders + "/" + name + ".slangp") << "shaders = 2\nshader0 = pass.slang\nshader1 = pass.slang\n";
    // Set before the platform starts, and read back through the folder hint near the end.
    setenv("KESTRUN_SHADER_DIR", shaders.c_str(), 1);
    ASSERT_TRUE(gb_platform_init(4));
    Game g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_frontend().pacing.menu_pauses_game = false;
    g.frames(10);
    ASSERT_TRUE(gb_lrs_available()) << gb_lrs_status();
    ASSERT_TRUE(g.x.ok()) << g.x.why();
    // The taps go to whichever window has the focus, so this must succeed before the first one.
    ASSERT_TRUE(lkwin::take_focus(gb_frontend().window.window, 10000, 20, 20)) << "the window never had the keyboard";

    {
        SCOPED_TRACE("Graphics > Shader presets: the section opens with the keys in it");
        g.tap(XK_Escape);
        ASSERT_TRUE(vuvazi_runtime_ui_is_open(menu()));
        // The bound makes a missing section fail at the next assertion instead of looping forever.
        for (int i = 0; i < 8 && std::string(menu()->sections[menu()->selected_section]) != "Graphics"; ++i)
            g.tap(XK_Down);
        ASSERT_STREQ(menu()->sections[menu()->selected_section], "Graphics");
        g.tap(XK_Return);
        for (int i = 0; i < 12; ++i) {
            const VuvaziRuntimeUiItem* item =
                vuvazi_runtime_ui_section_item(menu(), menu()->selected_section, menu()->selected_item);
            if (item && std::strcmp(item->key, "gbc.shader_preset") == 0) break;
            g.tap(XK_Down);
        }
        g.tap(XK_Return, 6);
        ASSERT_TRUE(gb_frontend().menu.show_menu) << "the settings window opened";
        Rect header, preset, reset;
        ASSERT_TRUE(control("Shader Presets (librashader)", &header));
        EXPECT_TRUE(same_row(nav_rect(), header)) << "the section's header has the keyboard: " << nav_rect().y0
                                                  << " against " << header.y0;
        g.shot("presets_section_opened");
        g.tap(XK_Down);
        ASSERT_TRUE(control("Preset", &preset));
        EXPECT_TRUE(same_row(nav_rect(), preset)) << "Down goes to the section's Preset list: " << nav_rect().y0
                                                  << " against " << preset.y0;
        // This control may not be drawn at the moment, so it is compared only when it has a
        // rectangle.
        if (control("Reset Speed", &reset)) {
            EXPECT_FALSE(same_row(nav_rect(), reset)) << "not to the window's top";
        }
        g.shot("presets_section_down");
    }
    {
        SCOPED_TRACE("with Off in use, \"lottes\" highlights crt-lottes, not Off, and Return picks it");
        // Space opens the list from the focused Preset control, and the typed letters then go to
        // its filter.
        g.tap(XK_space, 6);
        g.type("lottes");
        Rect off, lottes;
        ASSERT_TRUE(control("Preset/Off", &off));
        ASSERT_TRUE(control("Preset/crt-lottes.slangp", &lottes));
        // ImGui names combo popups by nesting depth; 00 is the outermost.
        const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
        ASSERT_NE(popup, nullptr);
        const kestrun_test::Shot s = g.shot("preset_filter_lottes");
        // Right of the texts: a highlighted row's colour, or the list's own
        // (its bottom margin, under the last row).
        const int x = static_cast<int>(lottes.x1) - 6;
        // The reference colour comes from the popup itself, 3 pixels above its bottom edge, so the
        // check holds whatever colours the theme uses.
        const uint32_t list = s.at(x, static_cast<int>(popup->Pos.y + popup->Size.y) - 3);
        const uint32_t off_px = s.at(x, static_cast<int>((off.y0 + off.y1) / 2));
        const uint32_t lottes_px = s.at(x, static_cast<int>((lottes.y0 + lottes.y1) / 2));
        EXPECT_EQ(off_px, list) << "Off is drawn highlighted";
        EXPECT_NE(lottes_px, list) << "crt-lottes, which Return picks, is not drawn highlighted";
        g.tap(XK_Return, 6);
        EXPECT_EQ(g.preset(), "crt-lottes.slangp");
    }
    {
        SCOPED_TRACE("\"newpixie\" and Return pick the one match");
        g.tap(XK_space, 6);
        g.type("newpixie");
        Rect row;
        EXPECT_TRUE(control("Preset/newpixie-crt.slangp", &row));
        EXPECT_FALSE(control("Preset/crt-lottes.slangp", &row)) << "the filter took the keys";
        g.shot("preset_filter_newpixie");
        g.tap(XK_Return, 6);
        EXPECT_EQ(g.preset(), "newpixie-crt.slangp");
        EXPECT_FALSE(control("Preset/newpixie-crt.slangp", &row)) << "the list closed";
        g.shot("preset_filter_newpixie_picked");
    }
    {
        SCOPED_TRACE("\"crt\", Down to the second row and Return pick that row");
        g.tap(XK_space, 6);
        g.type("crt");
        Rect row;
        ASSERT_TRUE(control("Preset/crt-lottes.slangp", &row));
        ASSERT_TRUE(control("Preset/newpixie-crt.slangp", &row));
        // "Off" stays listed whatever the filter says, so it takes the first Down and the first
        // match takes the second.
        g.tap(XK_Down);  // "Off"
        g.tap(XK_Down);  // crt-lottes
        Rect lottes;
        ASSERT_TRUE(control("Preset/crt-lottes.slangp", &lottes));
        EXPECT_TRUE(same_row(nav_rect(), lottes));
        g.shot("preset_filter_crt_highlighted");
        g.tap(XK_Return, 6);
        EXPECT_EQ(g.preset(), "crt-lottes.slangp");
    }
    // Also the precondition of the next block: an editor that was empty already would prove
    // nothing about Off.
    EXPECT_EQ(gb_slang_panel().builder.slang_build.passes.size(), 2u) << "the editor holds the preset's passes";
    {
        SCOPED_TRACE("Off, picked from the list, leaves the editor without those passes");
        g.tap(XK_space, 6);
        g.tap(XK_Down);  // "Off", the first row
        g.tap(XK_Return, 6);
        EXPECT_EQ(g.preset(), "");
        EXPECT_TRUE(gb_slang_panel().builder.slang_build.passes.empty());
        Rect title;
        EXPECT_TRUE(control("Edit Preset", &title));
        g.shot("preset_off_editor_empty");
    }
    {
        SCOPED_TRACE("the empty folder field names the folder KESTRUN_SHADER_DIR gives");
        EXPECT_EQ(slang_folder_hint(), shaders + " (from KESTRUN_SHADER_DIR)");
        Rect field;
        EXPECT_TRUE(control("Shader folder", &field));
    }
    {
        SCOPED_TRACE("the values 1 and -2 show as \"1\" and \"-2\"");
        g.tap(XK_space, 6);
        g.type("mbz");
        g.tap(XK_Return, 6);
        ASSERT_EQ(g.preset(), "mbz-smooth.slangp");
        // The parameters appear once the preset runs (the probe's child
        // compiles it first).
        for (int i = 0; i < 600 && !(gb_lrs_active() && gb_lrs_param_count() == 2); ++i) {
            // Frames must go on while the child compiles, since the preset is taken up by the
            // running program. 600 rounds of at least 10 ms allow six seconds or more before the
            // count is asserted.
            SDL_Delay(10);
            g.frame();
        }
        ASSERT_EQ(gb_lrs_param_count(), 2);
        // Down from the list to "Parameters", which Right opens.
        Rect params;
        // Walks down row by row and reads the rectangle again each time, because moving the
        // keyboard can scroll the window.
        for (int i = 0; i < 20; ++i) {
            if (control("Parameters", &params) && same_row(nav_rect(), params)) break;
            g.tap(XK_Down);
        }
        ASSERT_TRUE(control("Parameters", &params));
        ASSERT_TRUE(same_row(nav_rect(), params));
        g.tap(XK_Right, 6);
        // Down to the last slider, which brings both into view.
        Rect gamma, offset;
        for (int i = 0; i < 6 && !(control("Offset", &offset) && same_row(nav_rect(), offset)); ++i) g.tap(XK_Down, 6);
        ASSERT_TRUE(control("Gamma", &gamma));
        ASSERT_TRUE(control("Offset", &offset));
        ASSERT_TRUE(same_row(nav_rect(), offset));
        // glyph_runs reads the shot's pixels, so a slider hidden behind the footer would give a
        // count of something else.
        ASSERT_LE(offset.y1, 460.0f) << "in view above the footer";
        const kestrun_test::Shot s = g.shot("preset_parameters_values");
        // "1.00" would make four runs, one for each digit and one for the point.
        EXPECT_EQ(glyph_runs(s, gamma), 1) << "\"1\", not \"1.00\"";
        EXPECT_EQ(glyph_runs(s, offset), 2) << "\"-2\", not \"-2.0\"";
    }
    g.stop();
}

TEST(PlayerTaps, the_preset_panel_by_short_taps) {
    if (!kestrun_test::in_xvfb_child()) {
        const std::string dir = std::string(KESTRUN_BINARY_DIR) + "/test-artifacts/player_taps_presets";
        std::error_code ec;
        // The error_code form does not throw if the folder cannot be made.
        fs::create_directories(dir, ec);
        // The outer process only reruns this same test under its own X server; the child takes the
        // branch below.
        kestrun_test::run_current_test_under_xvfb({"KESTRUN_KEEP_SHOTS=" + dir},
                                                  kestrun_test::executable_dir() + "lrs_variants/full/video_lrs_taps",
                                                  "1280x800x24");
        return;
    }
    const char* state = std::getenv("KESTRUN_STATE_DIR");
    // Must come before the call, which builds a std::string from the pointer.
    ASSERT_NE(state, nullptr);
    run_presets_by_taps(state);
}

// The step sets the most places shown and trailing zeros are dropped: at step 0.01, 0.45 keeps two
// places, 0.4 one and 1.0 none.
TEST(PresetValues, a_value_shows_the_places_of_its_step_less_needless_zeros) {
    struct Case {
        float value, step;
        const char* format;
    } const cases[] = {{1.0f, 0.01f, "%.0f"}, {0.4f, 0.01f, "%.1f"},  {0.45f, 0.01f, "%.2f"}, {-2.0f, 0.1f, "%.0f"},
                       {-2.5f, 0.1f, "%.1f"}, {3.0f, 1.0f, "%.0f"},   {0.125f, 0.001f, "%.3f"}, {2.0f, 0.001f, "%.0f"}};
    for (const Case& c : cases) EXPECT_EQ(slang_menu::value_format(c.value, c.step), c.format) << c.value << " step " << c.step;
}

}  // namespace
