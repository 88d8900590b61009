// The launcher window's decisions and widgets in the headless harness:
// asset paths, font building, eliding, the combo row, the call-to-action
// button, the views with fake hosts, mouse scaling, controller navigation
// and the picture rules.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_widgets.h"
#include "tests/support/launcher_ui_harness.h"
#include "tga.h"
#include "xvfb_self.h"

namespace {

// Each row sets the base folder and then resolves one name, so rows do not depend on their order.
// A result is the base and the name joined by a single separator, with backslashes turned into
// forward slashes; an absolute name drops the base.
TEST(LauncherAsset, absolute_drive_and_relative_names) {
    struct Case {
        const char* base;
        const char* name;
        const char* want;
    } cases[] = {
        {"/opt/kestrun/", "assets/img/pad.tga", "/opt/kestrun/assets/img/pad.tga"},
        {"/opt/kestrun", "assets/img/pad.tga", "/opt/kestrun/assets/img/pad.tga"},
        {"C:\\Games\\Kestrun\\", "assets\\fonts\\a.ttf", "C:/Games/Kestrun/assets/fonts/a.ttf"},
        {"/opt/kestrun/", "/abs/file.png", "/abs/file.png"},
        {"/opt/kestrun/", "D:\\art\\box.tga", "D:/art/box.tga"},    // drive letter: absolute
        {"/opt/kestrun/", "D:box.tga", "/opt/kestrun/D:box.tga"},    // no separator: relative
        {"/opt/kestrun/", "", "/opt/kestrun/"},                      // the folder itself
        {"/opt/kestrun/", nullptr, "/opt/kestrun/"},
        {"", "assets/x", "assets/x"},                                // folder unknown: working folder
    };
    for (const Case& c : cases) {
        // A null name is swapped for a word here, because building a std::string from a null
        // pointer is undefined.
        SCOPED_TRACE(std::string(c.base) + " + " + (c.name ? c.name : "(null)"));
        launcher_set_asset_base(c.base);
        EXPECT_EQ(asset(c.name), c.want);
    }
    // The base folder is state shared by the whole process, so it is cleared for whichever test
    // runs next.
    launcher_set_asset_base(nullptr);
}

// Google Test builds a new fixture object for each TEST_F, so every widget test starts with its
// own harness. The bodies call ImGui::GetIO() without creating a context and so depend on this
// member having made one.
class LauncherWidgets : public ::testing::Test {
protected:
    LauncherUiHarness ui;
};

TEST_F(LauncherWidgets, fonts_fall_back_to_the_builtin_font_and_scale_by_density) {
    const LauncherTheme& t = ui.theme();
    // None of the named files exists and the last path is empty, so nothing can be loaded and the
    // built-in font has to step in. Its size is the theme's 18 times the density 1.
    apply_scale(t, 1.0f, "/nonexistent/LatoLatin-Regular.ttf", nullptr, "/nonexistent/symbols.ttf", "");
    EXPECT_TRUE(launcher_font_is_builtin());
    ImFont* font = ImGui::GetIO().Fonts->Fonts[0];
    EXPECT_FLOAT_EQ(font->FontSize, 18.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 1.0f);

    apply_scale(t, 0.0f, nullptr, nullptr, nullptr, nullptr);  // scale 0: density 1
    EXPECT_FLOAT_EQ(launcher_font_build_size(), 18.0f);
    // A negative scale is treated like 0: the build size is 18 again, not -36.
    apply_scale(t, -2.0f, nullptr, nullptr, nullptr, nullptr);
    EXPECT_FLOAT_EQ(launcher_font_build_size(), 18.0f);

    // Scale 2: rasterised at 36 pixels, drawn back at half.
    const std::string lato = std::string(KESTRUN_SOURCE_DIR) + "/assets/fonts/LatoLatin-Regular.ttf";
    const std::string symbols = std::string(KESTRUN_SOURCE_DIR) + "/assets/fonts/NotoSansSymbols2-Regular.ttf";
    apply_scale(t, 2.0f, lato.c_str(), nullptr, symbols.c_str(), nullptr);
    EXPECT_FALSE(launcher_font_is_builtin());
    EXPECT_FLOAT_EQ(launcher_font_build_size(), 36.0f);
    EXPECT_FLOAT_EQ(ImGui::GetIO().FontGlobalScale, 0.5f);
    // Read again after the rebuild at 36 pixels, since the pointer taken before it may name a font
    // that is gone.
    font = ImGui::GetIO().Fonts->Fonts[0];
    // FindGlyph() would return the fallback glyph for a missing character; the NoFallback form
    // returns null, so a glyph that was not built shows up here.
    EXPECT_NE(font->FindGlyphNoFallback((ImWchar)'A'), nullptr);
    EXPECT_NE(font->FindGlyphNoFallback((ImWchar)0x2605), nullptr);  // a star from the symbols font
    // The style follows the theme.
    EXPECT_FLOAT_EQ(ImGui::GetStyle().FrameRounding, t.frame_rounding);
    EXPECT_FLOAT_EQ(ImGui::GetStyle().Colors[ImGuiCol_NavHighlight].x, t.focus.r);
    // Ends at density 1 without font files, because launcher_font_is_builtin() and
    // launcher_font_build_size() read state that is not passed to them.
    apply_scale(t, 1.0f, nullptr, nullptr, nullptr, nullptr);
}

// Japanese text from Debian's Noto Sans CJK when it is installed: the kana
// always, other characters once a shown text holds them, so the atlas stays
// small; without the font they stay missing (ImGui's "?").
TEST_F(LauncherWidgets, japanese_glyphs_come_from_the_system_cjk_font_for_the_texts_shown) {
    // The path given does not exist, so a non-empty answer is a font found on the system. An empty
    // answer skips the test instead of failing it.
    const std::string jp = launcher_japanese_font("/nonexistent/NotoSansJP-Subset.ttf");
    if (jp.empty()) GTEST_SKIP() << "no Japanese font installed (fonts-noto-cjk)";
    const LauncherTheme& t = ui.theme();
    const std::string lato = std::string(KESTRUN_SOURCE_DIR) + "/assets/fonts/LatoLatin-Regular.ttf";
    // Noted texts add up across calls. Starting from none is what lets the check for U+9F8D below
    // show that an unused kanji is left out.
    launcher_font_forget_texts();
    // A ROM file name: katakana, a long-vowel mark and two kanji.
    launcher_font_note_text("\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0\xE5\x86\x92\xE9\x99\xBA.gbc");
    // Noting a text only marks the glyphs as out of date; the apply_scale() after it rebuilds the
    // atlas with the new characters and clears the mark.
    EXPECT_TRUE(launcher_font_glyphs_dirty());
    apply_scale(t, 1.0f, lato.c_str(), jp.c_str(), nullptr, nullptr);
    EXPECT_FALSE(launcher_font_glyphs_dirty());
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* font = atlas->Fonts[0];
    // The first five code points are those of the noted file name: the bytes E5 86 92, for
    // instance, decode to U+5192. The sixth is in no text and must be there because kana are built
    // regardless.
    for (ImWchar cp : {0x30B2, 0x30FC, 0x30E0, 0x5192, 0x967A, 0x3042 /* a kana no text holds */}) {
        const ImFontGlyph* g = font->FindGlyphNoFallback(cp);
        ASSERT_NE(g, nullptr) << std::hex << cp;
        // A glyph entry can exist and still have nothing to draw, so its width is checked as well
        // as the pointer.
        EXPECT_GT(g->X1 - g->X0, 4.0f) << std::hex << cp << ": an empty glyph";
    }
    EXPECT_EQ(font->FindGlyphNoFallback((ImWchar)0x9F8D), nullptr) << "a kanji no text holds was built";
    EXPECT_NE(font->FindGlyphNoFallback((ImWchar)'A'), nullptr);
    EXPECT_LE(atlas->TexHeight, 2048) << "the atlas should stay small";
    // Noted once is enough.
    launcher_font_note_text("\xE5\x86\x92 again");
    // The bytes E5 86 92 are U+5192, already noted with the file name, and the rest is plain
    // ASCII. Nothing new is needed, so no rebuild is asked for.
    EXPECT_FALSE(launcher_font_glyphs_dirty());

    // No Japanese font: the kanji is missing and draws as the fallback.
    apply_scale(t, 1.0f, lato.c_str(), "", nullptr, nullptr);
    // The text holding U+5192 is still noted at this point, so the missing glyph comes from the
    // empty font path and not from a forgotten text.
    EXPECT_EQ(atlas->Fonts[0]->FindGlyphNoFallback((ImWchar)0x5192), nullptr);
    launcher_font_forget_texts();
    apply_scale(t, 1.0f, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(LauncherWidgets, elide_left_keeps_the_end_of_a_path) {
    char out[320];
    // CalcTextSize() measures with the current font, which ImGui sets while a frame is open, so
    // the calls run inside one.
    ui.frame([&] {
        const float full = ImGui::CalcTextSize("/home/player/roms/vellora.gbc").x;
        // One pixel more than the full width keeps rounding from deciding the case: the path fits
        // and is copied unchanged.
        elide_left("/home/player/roms/vellora.gbc", full + 1, out, sizeof out);
        EXPECT_STREQ(out, "/home/player/roms/vellora.gbc");
        // The room is exactly the width of the ellipsis plus the file name. Keeping one more
        // character, the slash before it, would be too wide, so the cut has to fall right there.
        elide_left("/home/player/roms/vellora.gbc", ImGui::CalcTextSize("\xE2\x80\xA6vellora.gbc").x, out,
                   sizeof out);
        EXPECT_STREQ(out, "\xE2\x80\xA6vellora.gbc");
        elide_left("/home/player/roms/vellora.gbc", 1.0f, out, sizeof out);  // narrower than the ellipsis
        EXPECT_STREQ(out, "\xE2\x80\xA6");
        // A null path gives an empty string, and out is still written, so the caller can draw it
        // without a check.
        elide_left(nullptr, 10.0f, out, sizeof out);
        EXPECT_STREQ(out, "");
    });
}

TEST_F(LauncherWidgets, combo_row_with_an_unknown_value_shows_nothing_until_picked) {
    const SettingsChoice choices[] = {{1, "1x"}, {2, "2x"}, {4, "4x"}};
    // 3 matches none of the choices 1, 2 and 4, as a value from a hand-edited settings file might.
    int value = 3;
    auto body = [&] {
        ImGui::Begin("card", nullptr, ImGuiWindowFlags_NoSavedSettings);
        // The row returns the value to keep, and the result is fed back in the next frame. Drawing
        // it with an unknown value must hand back 3, not the nearest or first choice.
        value = settings_combo_row("Window size", ui.theme(), "##size", choices, 3, value);
        ImGui::End();
    };
    ui.frames(3, body);
    EXPECT_EQ(value, 3);
    ASSERT_TRUE(ui.click("Window size", body));  // opens the combo
    // The entries can be found by label once the open list has been drawn, so a frame has to pass
    // before \"4x\" is clicked.
    ui.frame(body);
    ASSERT_TRUE(ui.click("4x", body));
    EXPECT_EQ(value, 4);
}

// Both buttons show the same text, so the clicks find them by their ids, ##off and ##on. They
// differ only in the fourth argument, which enables the button.
TEST_F(LauncherWidgets, disabled_call_to_action_never_reports_a_press) {
    int presses_disabled = 0, presses_enabled = 0;
    auto body = [&] {
        ImGui::Begin("footer", nullptr, ImGuiWindowFlags_NoSavedSettings);
        if (neon_cta("##off", "PLAY", ImVec2(210, 46), false, true)) ++presses_disabled;
        if (neon_cta("##on", "PLAY", ImVec2(210, 46), true, true)) ++presses_enabled;
        ImGui::End();
    };
    ui.frame(body);
    ASSERT_TRUE(ui.click("##off", body));
    ASSERT_TRUE(ui.click("##off", body));
    EXPECT_EQ(presses_disabled, 0);
    ASSERT_TRUE(ui.click("##on", body));
    // Exactly 1, not merely above zero: a button that reported the same press in two frames would
    // fail here.
    EXPECT_EQ(presses_enabled, 1);
}

// ---- the views with fake hosts ----

struct HostCase {
    const char* name;
    VuvaziLauncherCHostConfig lkwin::Hosts::*host;
};

// Mostly a check that drawing survives: it runs view numbers 0 to 9 for each host and makes few
// claims about what is shown.
TEST(LauncherViews, every_view_draws_three_frames_for_three_hosts) {
    lkwin::Hosts hosts;
    // The table holds pointers to members, and hosts.*c.host picks the matching config out of the
    // local object, so the configs are not copied.
    const HostCase cases[] = {{"game boy", &lkwin::Hosts::gb},
                              {"playstation with every offer", &lkwin::Hosts::psx},
                              {"snes with none", &lkwin::Hosts::snes}};
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        static LauncherModel model;  // large: keep it off the stack
        // The static model keeps its contents between passes, so it is set up anew for each host
        // before the harness draws it.
        launcher_model_init(&model, nullptr, &(hosts.*c.host), nullptr);
        const LauncherTheme& theme = launcher_theme_for_system((hosts.*c.host).system_id);
        LauncherUiHarness ui(1100, 880, theme);
        for (int view = 0; view <= 9; ++view) {
            SCOPED_TRACE(view);
            // Set before each batch of frames because drawing can change the view itself, as the
            // lobby check after the loop shows.
            model.view = view;
            ui.frames(3, [&] { launcher_frame_body(&model, theme); });
        }
        if (c.host == &lkwin::Hosts::psx) {
            // Read after the loop, so this is the view left behind by the last pass, number 9.
            EXPECT_EQ(model.view, LAUNCHER_VIEW_LOBBY);  // netplay follows the lobby
        }
    }
}

TEST(LauncherViews, header_buttons_route_between_views) {
    lkwin::Hosts hosts;
    static LauncherModel model;
    launcher_model_init(&model, nullptr, &hosts.psx, nullptr);
    // With netplay on, this host's view can be moved to the lobby while drawing, as the test above
    // expects; with it off, the clicks alone decide the view.
    model.netplay_enabled = false;
    const LauncherTheme& theme = launcher_theme_for_system("psx");
    LauncherUiHarness ui(1100, 880, theme);
    auto body = [&] { launcher_frame_body(&model, theme); };
    // rect() and click() look up labels recorded while drawing, so one frame has to run before the
    // first lookup.
    ui.frame(body);
    for (const char* label : {"Settings", "Mods", "Assist Tools", "Credits"}) {
        SCOPED_TRACE(label);
        LauncherUiRect r;
        EXPECT_TRUE(ui.rect(label, &r));
    }
    ASSERT_TRUE(ui.click("Credits", body));
    EXPECT_EQ(model.view, LAUNCHER_VIEW_CREDITS);
    ASSERT_TRUE(ui.click("< Back", body));
    EXPECT_EQ(model.view, LAUNCHER_VIEW_DASHBOARD);
    ASSERT_TRUE(ui.click("Mods", body));
    EXPECT_EQ(model.view, LAUNCHER_VIEW_MODS);
    ui.frame(body);
    // No set-option operation: the packages page alone, without the choice.
    EXPECT_FALSE(ui.click("Installed packages", body));
    // The page is entered by setting the view directly. Its Back button goes one step up, to the
    // netplay mode page, and not to the dashboard as on Credits.
    model.view = LAUNCHER_VIEW_NETPLAY_SIGNIN;
    ui.frame(body);
    ASSERT_TRUE(ui.click("< Back", body));
    EXPECT_EQ(model.view, LAUNCHER_VIEW_NETPLAY_MODE);

    // The Game Boy dashboard has only Settings.
    launcher_model_init(&model, nullptr, &hosts.gb, nullptr);
    // Recorded labels outlive the frame that drew them. Without this, \"Mods\" and \"Credits\"
    // from the earlier host would still be found and the two checks for absence would fail.
    launcher_ui_record_clear();
    ui.frame(body);
    LauncherUiRect r;
    EXPECT_TRUE(ui.rect("Settings", &r));
    EXPECT_FALSE(ui.rect("Mods", &r));
    EXPECT_FALSE(ui.rect("Credits", &r));
    // r still holds the Settings rectangle, as the two failed lookups in between leave it alone.
    // The window is 1100 wide with a margin of 24, so the edge is expected at 1076, give or take
    // one pixel.
    EXPECT_NEAR(r.x1, 1100 - 24, 1.0f);  // right edge on the content edge
}

TEST(LauncherViews, skip_and_restore_prompts_follow_their_flags) {
    lkwin::Hosts hosts;
    static LauncherModel model;
    launcher_model_init(&model, nullptr, &hosts.gb, nullptr);
    const LauncherTheme& theme = launcher_theme_for_system("gbc");
    LauncherUiHarness ui(1100, 880, theme);
    auto body = [&] { launcher_frame_body(&model, theme); };
    model.skip_prompt_open = true;
    // The prompt follows a flag in the model; the first frame opens it and the second gives its
    // buttons a settled place to be clicked.
    ui.frames(2, body);
    ASSERT_TRUE(ui.click("Skip on Boot", body));
    EXPECT_FALSE(model.skip_prompt_open);
    EXPECT_EQ(model.settings.skip_launcher, 1);
    // The dialog's button was recorded while it was open, so the record is emptied before checking
    // that it is no longer drawn.
    launcher_ui_record_clear();
    ui.frames(2, body);
    LauncherUiRect r;
    EXPECT_FALSE(ui.rect("Skip on Boot", &r));  // the dialog is gone

    model.skip_prompt_open = true;
    // The first half left this at 1. It goes back to 0 so that a Cancel which wrongly stored the
    // choice would be noticed.
    model.settings.skip_launcher = 0;
    ui.frames(2, body);
    ASSERT_TRUE(ui.click("Cancel", body));
    EXPECT_FALSE(model.skip_prompt_open);
    EXPECT_EQ(model.settings.skip_launcher, 0);
    // Once the launcher is skipped, this text is what tells the player how to get it back, so it
    // must name the environment variable, the setting and the menu entry.
    EXPECT_NE(std::string(launcher_skip_prompt_text()).find("KESTRUN_LAUNCHER=1"), std::string::npos);
    EXPECT_NE(std::string(launcher_skip_prompt_text()).find("launcher.skip=0"), std::string::npos);
    EXPECT_NE(std::string(launcher_skip_prompt_text()).find("\"Return to launcher\""), std::string::npos);

    // The Game Boy host keeps no defaults: the flag alone opens the prompt,
    // and Cancel closes it.
    model.restore_prompt_open = true;
    ui.frames(2, body);
    EXPECT_TRUE(ui.rect("Restore Defaults", &r));
    ASSERT_TRUE(ui.click("Cancel", body));
    EXPECT_FALSE(model.restore_prompt_open);
}

// ---- the keyboard on a fresh launcher ----

// A fresh window's first frames with Return (or keypad Enter) held in one
// of them: PLAY shows its ring from the start, so the key presses it.
int keys_on_a_fresh_launcher(int scancode, bool started) {
    lkwin::Hosts hosts;
    static LauncherModel model;
    const std::string rom = testing::TempDir() + "/fresh.gbc";
    FILE* f = std::fopen(rom.c_str(), "wb");
    if (!f) return -1;
    std::fwrite(std::string(32768, '\0').data(), 1, 32768, f);
    std::fclose(f);
    launcher_model_init(&model, nullptr, &hosts.gb, rom.c_str());
    const LauncherTheme& theme = launcher_theme_for_system("gbc");
    LauncherUiHarness ui(1100, 880, theme);
    if (started) launcher_nav_start();
    auto body = [&] { launcher_frame_body(&model, theme); };
    ui.frames(2, body);
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[scancode] = true;
    // Has to come after the key state is set and before the frame: it turns the held key into the
    // navigation input that ImGui reads when the frame begins.
    launcher_nav_keys(io);
    ui.frame(body);
    io.KeysDown[scancode] = false;
    // launcher_nav_keys() is not called again for the release, so the activation input is cleared
    // by hand; otherwise it would still count as held in the next frame.
    io.NavInputs[ImGuiNavInput_Activate] = 0;
    ui.frame(body);
    std::remove(rom.c_str());
    return model.exit_code;
}

TEST(LauncherKeyboard, return_and_keypad_enter_press_play_from_the_first_frames) {
    for (int scancode : {(int)SDL_SCANCODE_RETURN, (int)SDL_SCANCODE_KP_ENTER}) {
        SCOPED_TRACE(scancode);
        EXPECT_EQ(keys_on_a_fresh_launcher(scancode, true), LAUNCHER_EXIT_PLAY);
    }
    // The toolkit's own start: the ring would show while the key is ignored.
    EXPECT_EQ(keys_on_a_fresh_launcher(SDL_SCANCODE_RETURN, false), LAUNCHER_EXIT_RUNNING);
}

// Where the keyboard focus is (display pixels), and whether it is on a
// child window as a whole (a card) rather than on one of its controls.
struct NavAt {
    // 0 is ImGui's value for no focused item.
    ImGuiID id = 0;
    ImVec2 centre;
    bool on_a_window = false;
};
// Reads the focus from ImGui's internal context, so the result describes the last frame drawn.
// When no window has the focus, the centre stays at its default and on_a_window is false.
NavAt nav_at(void) {
    NavAt at;
    ImGuiContext& g = *GImGui;
    at.id = g.NavId;
    if (!g.NavWindow) return at;
    const ImRect r = g.NavWindow->NavRectRel[0];
    // Kept relative to where the window's contents start.
    const ImVec2 o = g.NavWindow->DC.CursorStartPos;
    // With contents starting at (24, 100) and an item from (10, 0) to (110, 40), the centre is (24
    // + 60, 100 + 20) = (84, 120) in display pixels.
    at.centre = ImVec2(o.x + (r.Min.x + r.Max.x) / 2, o.y + (r.Min.y + r.Max.y) / 2);
    // A child window focused as a whole has its own ChildId as the focused id. The test against 0
    // is needed because windows that are not children have ChildId 0, which would match when
    // nothing is focused.
    for (ImGuiWindow* w : g.Windows) at.on_a_window = at.on_a_window || (w->ChildId != 0 && w->ChildId == g.NavId);
    return at;
}

bool inside(const ImVec2& p, const LauncherUiRect& r) { return p.x >= r.x0 && p.x <= r.x1 && p.y >= r.y0 && p.y <= r.y1; }

// From PLAY, Tab steps through the dashboard's controls one by one, each
// shown, and comes round to PLAY again; Shift+Tab steps back; Up lands on
// a control, never on a card as a whole.
TEST(LauncherKeyboard, tab_shift_tab_and_the_arrows_walk_the_dashboard_control_by_control) {
    lkwin::Hosts hosts;
    static LauncherModel model;
    const std::string rom = testing::TempDir() + "/walk.gbc";
    FILE* f = std::fopen(rom.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(std::string(32768, '\0').data(), 1, 32768, f);
    std::fclose(f);
    launcher_model_init(&model, nullptr, &hosts.gb, rom.c_str());
    const LauncherTheme& theme = launcher_theme_for_system("gbc");
    LauncherUiHarness ui(1100, 880, theme);
    launcher_nav_start();
    auto body = [&] {
        // The Tab step is taken inside the frame, before the page is drawn, from the key state
        // that launcher_nav_keys() prepared.
        launcher_nav_tab();
        launcher_frame_body(&model, theme);
    };
    ImGuiIO& io = ImGui::GetIO();
    // One press: down for a frame (the step is taken then), up for the next.
    auto key = [&](int scancode, bool shift = false) {
        io.KeysDown[scancode] = true;
        // Set before launcher_nav_keys() and dropped along with the key, so Shift does not leak
        // into the next press.
        io.KeyShift = shift;
        launcher_nav_keys(io);
        ui.frame(body);
        io.KeysDown[scancode] = false;
        io.KeyShift = false;
        launcher_nav_keys(io);
        ui.frames(4, body);  // a step round the page's end takes a second request
    };
    ui.frames(3, body);
    const NavAt play = nav_at();
    LauncherUiRect play_rect{}, browse{};
    ASSERT_TRUE(launcher_ui_find("##play", &play_rect));
    ASSERT_TRUE(launcher_ui_find("Browse For ROM", &browse));
    // A hard stop: the id in play is the mark for the whole round below, so going on with another
    // control would make the later checks meaningless.
    ASSERT_TRUE(inside(play.centre, play_rect)) << "PLAY has the focus first";

    std::vector<ImGuiID> seen{play.id};
    bool met_browse = false, back_to_play = false;
    // The limit of 60 makes a focus that never returns to PLAY fail the check after the loop
    // instead of running forever.
    for (int step = 0; step < 60 && !back_to_play; ++step) {
        key(SDL_SCANCODE_TAB);
        const NavAt at = nav_at();
        SCOPED_TRACE(step);
        EXPECT_FALSE(GImGui->NavDisableHighlight) << "the focus is shown";
        EXPECT_FALSE(at.on_a_window) << "a card as a whole took the focus";
        // Compared with the previous stop alone, which catches a Tab that leaves the focus where
        // it was.
        EXPECT_NE(at.id, seen.back()) << "Tab moved nowhere";
        met_browse = met_browse || inside(at.centre, browse);
        back_to_play = at.id == play.id;
        seen.push_back(at.id);
    }
    EXPECT_TRUE(met_browse) << "Tab reaches Browse For ROM";
    EXPECT_TRUE(back_to_play) << "Tab comes round to PLAY";
    // PLAY, at least one other control and PLAY again make three entries, which also keeps the
    // index size() - 2 in range below.
    ASSERT_GE(seen.size(), 3u);
    // Shift+Tab: one step back, to the control before PLAY.
    key(SDL_SCANCODE_TAB, true);
    // The round ended by adding PLAY a second time, so the control before it is the last entry but
    // one. For {PLAY, A, B, PLAY} the size is 4 and index 2 is B.
    EXPECT_EQ(nav_at().id, seen[seen.size() - 2]);
    key(SDL_SCANCODE_TAB);
    EXPECT_EQ(nav_at().id, play.id);
    // Up from PLAY: a control, not the card area.
    key(io.KeyMap[ImGuiKey_UpArrow]);
    const NavAt up = nav_at();
    EXPECT_NE(up.id, play.id);
    EXPECT_FALSE(up.on_a_window) << "Up selected a whole card";
    std::remove(rom.c_str());
}

// A dialog takes Escape and Backspace as its Cancel, but not while a field
// in it is typed into, and not the Escape that closes a list over it.
TEST(LauncherKeyboard, escape_and_backspace_cancel_a_dialog_unless_a_field_or_a_list_takes_them) {
    LauncherUiHarness ui;
    ImGuiIO& io = ImGui::GetIO();
    // open and cancelled follow the dialog, while type and list are requests that body clears once
    // it has acted on them, so the focus or the list is asked for in a single frame.
    bool open = false, cancelled = false, type = false, list = false, list_shown = false;
    char field[32] = "name";
    auto body = [&] {
        ImGui::Begin("page");
        if (open && !ImGui::IsPopupOpen("a dialog")) ImGui::OpenPopup("a dialog");
        if (ImGui::BeginPopupModal("a dialog")) {
            // Gives the keyboard to the next widget, so it has to stand directly before the text
            // field.
            if (type) ImGui::SetKeyboardFocusHere();
            type = false;
            ImGui::InputText("##field", field, sizeof field);
            // Opened from inside the modal, so the list is stacked on top of the dialog and does
            // not replace it.
            if (list) ImGui::OpenPopup("a list");
            list = false;
            list_shown = ImGui::BeginPopup("a list");
            if (list_shown) {
                ImGui::TextUnformatted("an entry");
                ImGui::EndPopup();
            }
            // Asked inside the dialog and after the field and the list have been drawn. A true
            // result means the key belongs to the dialog itself.
            if (lk_dialog_cancel_key()) {
                cancelled = true;
                // Both steps are needed: closing the popup while open stays true would have it
                // opened again by the check at the top of body.
                open = false;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
        ImGui::End();
    };
    // The key is down for one frame and up for two, so each tap is a fresh press and its effects
    // are drawn before the checks.
    auto tap = [&](ImGuiKey key) {
        io.KeysDown[io.KeyMap[key]] = true;
        ui.frame(body);
        io.KeysDown[io.KeyMap[key]] = false;
        ui.frames(2, body);
    };
    const struct {
        const char* name;
        ImGuiKey key;
        bool typing, list_over, cancels;
    } kCases[] = {
        {"Escape", ImGuiKey_Escape, false, false, true},
        {"Backspace", ImGuiKey_Backspace, false, false, true},
        {"Backspace in the field", ImGuiKey_Backspace, true, false, false},
        {"Escape with a list open", ImGuiKey_Escape, false, true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        open = true;
        cancelled = false;
        // The dialog has to be up before the field is focused or the list opened, which is why the
        // case is prepared in two batches of frames.
        ui.frames(3, body);
        type = c.typing;
        list = c.list_over;
        ui.frames(3, body);
        EXPECT_EQ(list_shown, c.list_over);
        tap(c.key);
        EXPECT_EQ(cancelled, c.cancels);
        if (c.typing) {
            // It is enough that the text changed: how much one Backspace removes depends on what
            // is selected.
            EXPECT_STRNE(field, "name") << "Backspace is the field's";
        }
        if (c.list_over) {
            EXPECT_FALSE(list_shown) << "Escape closed the list";
            tap(ImGuiKey_Escape);
            EXPECT_TRUE(cancelled) << "the next Escape is the dialog's";
        }
        if (!c.cancels && !c.list_over) {
            // Reached by the typing case alone. Taking the keyboard away from the field lets the
            // next Escape go to the dialog, which also closes it for the following row.
            ImGui::ClearActiveID();
            ui.frames(2, body);
            tap(ImGuiKey_Escape);
            EXPECT_TRUE(cancelled);
        }
        ui.frames(2, body);
    }
}

TEST(LauncherKeyboard, escape_and_backspace_leave_every_page_unless_a_field_takes_them) {
    lkwin::Hosts hosts;
    static LauncherModel model;
    // Set before the model is built from the host. Without it this host has no Mods button, as the
    // header test shows, and the rows about Mods need that page.
    hosts.gb.mods = &hosts.mods;
    launcher_model_init(&model, nullptr, &hosts.gb, nullptr);
    const LauncherTheme& theme = launcher_theme_for_system("gbc");
    LauncherUiHarness ui(1100, 880, theme);
    auto body = [&] { launcher_frame_body(&model, theme); };
    const struct {
        const char* name;
        int view;
        ImGuiKey key;
        int after;
    } kCases[] = {{"Escape on Mods", LAUNCHER_VIEW_MODS, ImGuiKey_Escape, LAUNCHER_VIEW_DASHBOARD},
                  {"Backspace on Mods", LAUNCHER_VIEW_MODS, ImGuiKey_Backspace, LAUNCHER_VIEW_DASHBOARD},
                  {"Backspace on the controller page", LAUNCHER_VIEW_CONTROLLER, ImGuiKey_Backspace,
                   LAUNCHER_VIEW_DASHBOARD},
                  {"Escape on the controller page", LAUNCHER_VIEW_CONTROLLER, ImGuiKey_Escape, LAUNCHER_VIEW_DASHBOARD},
                  {"Escape on Settings", LAUNCHER_VIEW_SETTINGS, ImGuiKey_Escape, LAUNCHER_VIEW_DASHBOARD},
                  {"Backspace on Settings", LAUNCHER_VIEW_SETTINGS, ImGuiKey_Backspace, LAUNCHER_VIEW_DASHBOARD},
                  {"Backspace on the dashboard", LAUNCHER_VIEW_DASHBOARD, ImGuiKey_Backspace,
                   LAUNCHER_VIEW_DASHBOARD}};
    ImGuiIO& io = ImGui::GetIO();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        launcher_model_set_view(&model, c.view);
        ui.frames(2, body);
        io.KeysDown[io.KeyMap[c.key]] = true;
        ui.frame(body);
        io.KeysDown[io.KeyMap[c.key]] = false;
        ui.frame(body);
        // From each sub-page the key leads to the dashboard; on the dashboard itself Backspace has
        // nowhere further back to go and the view stays.
        EXPECT_EQ(model.view, c.after);
    }
    // While a dialog is open the keys are the dialog's.
    launcher_model_set_view(&model, LAUNCHER_VIEW_MODS);
    model.skip_prompt_open = true;
    ui.frames(2, body);
    io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = true;
    ui.frame(body);
    io.KeysDown[io.KeyMap[ImGuiKey_Backspace]] = false;
    ui.frame(body);
    // The press went to the prompt, so the page behind it must not have been left as well.
    EXPECT_EQ(model.view, LAUNCHER_VIEW_MODS);
    // Cleared whether or not Backspace already did it, so the list case below starts without a
    // dialog.
    model.skip_prompt_open = false;
    ui.frames(2, body);

    // Escape with a list open closes the list and stays; the next leaves.
    bool open_list = true;
    auto with_list = [&] {
        launcher_frame_body(&model, theme);
        if (open_list) ImGui::OpenPopup("a list");
        open_list = false;
        if (ImGui::BeginPopup("a list")) {
            ImGui::TextUnformatted("an entry");
            ImGui::EndPopup();
        }
    };
    ui.frames(3, with_list);
    // With these two flags ImGui ignores the empty name and reports a popup of whatever id at
    // whatever depth.
    const auto any_popup = [] { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); };
    ASSERT_TRUE(any_popup());
    // Each pass is one Escape. The first closes the list and leaves the view on Mods; the second
    // finds no list and goes to the dashboard.
    for (int after : {LAUNCHER_VIEW_MODS, LAUNCHER_VIEW_DASHBOARD}) {
        io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = true;
        ui.frame(with_list);
        io.KeysDown[io.KeyMap[ImGuiKey_Escape]] = false;
        ui.frame(with_list);
        EXPECT_FALSE(any_popup());
        EXPECT_EQ(model.view, after);
    }
}

// ---- silent clamps ----

TEST(LauncherClamps, a_scale_that_does_not_fit_names_the_scale_the_game_uses) {
    lkwin::Hosts hosts;
    static LauncherModel model;
    launcher_model_init(&model, nullptr, &hosts.gb, nullptr);
    // The scale used is the largest whole one, up to the stored scale, whose 160 x 144 picture
    // fits the room. 6x is 960 x 864, too tall for 770, while 5x is 800 x 720 and fits. 1x is the
    // floor, even in a room of 100 x 100.
    const struct {
        int scale, room_w, room_h, used;
        const char* note;
    } kCases[] = {
        {6, 1280, 800 - 30, 5, "6x does not fit this screen: the game opens at 5x (800 x 720)"},
        {5, 1280, 800 - 30, 5, ""},
        {8, 1920, 1100, 7, "8x does not fit this screen: the game opens at 7x (1120 x 1008)"},
        {6, 0, 0, 6, ""},  // the room is not known
        {3, 100, 100, 1, "3x does not fit this screen: the game opens at 1x (160 x 144)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.scale);
        model.settings.window_scale = c.scale;
        model.game_room_w = c.room_w;
        model.game_room_h = c.room_h;
        EXPECT_EQ(launcher_model_scale_in_force(&model), c.used);
        char note[128];
        // The note is written only when the scale had to be lowered; otherwise the result is an
        // empty string, not null.
        EXPECT_STREQ(launcher_model_scale_note(&model, note, sizeof note), c.note);
    }
}

// A game that starts in a border frames 256 x 224 at 1x: on an 800 x 600
// screen 4x does not fit with it, and the note names the 2x (512 x 448) the
// window gets, not the 4x (640 x 576) of the bare picture. With the wide
// view no border shows, and the bare picture's rule holds.
TEST(LauncherClamps, a_border_the_game_starts_in_counts_in_the_scale_named) {
    lkwin::Hosts hosts;
    static LauncherModel model;
    launcher_model_set_framed_size(256, 224);
    launcher_model_init(&model, nullptr, &hosts.gb, nullptr);
    // The framed size is shared state that launcher_model_init() reads, so it is set just before
    // and reset just after. The next line checks that the model kept its own copy.
    launcher_model_set_framed_size(0, 0);
    EXPECT_EQ(model.framed_w, 256);
    // With the border, 3x would be 768 x 672, too tall for 570, so 2x is left. In the wide view 4x
    // is 640 x 576, six pixels too tall, and 3x at 480 x 432 is used.
    const struct {
        int scale, widescreen, used;
        const char* note;
    } kCases[] = {
        {4, 0, 2, "4x does not fit this screen: the game opens at 2x (512 x 448)"},
        {2, 0, 2, ""},
        {4, 1, 3, "4x does not fit this screen: the game opens at 3x (480 x 432)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.scale) + "x, wide " + std::to_string(c.widescreen));
        model.settings.window_scale = c.scale;
        model.settings.widescreen = c.widescreen;
        model.game_room_w = 800;
        model.game_room_h = 570;
        EXPECT_EQ(launcher_model_scale_in_force(&model), c.used);
        char note[128];
        EXPECT_STREQ(launcher_model_scale_note(&model, note, sizeof note), c.note);
    }
}

TEST(LauncherClamps, the_display_card_shows_a_stored_scale_past_its_list_and_the_note) {
    lkwin::Hosts hosts;
    static LauncherModel model;
    launcher_model_init(&model, nullptr, &hosts.gb, nullptr);
    model.view = LAUNCHER_VIEW_SETTINGS;
    // The room set below holds 5x at most, so one stored value covers both the entry beyond the
    // usual list and the note.
    model.settings.window_scale = 8;
    model.game_room_w = 1280;
    model.game_room_h = 770;
    const LauncherTheme& theme = launcher_theme_for_system("gbc");
    LauncherUiHarness ui(1100, 880, theme);
    auto body = [&] { launcher_frame_body(&model, theme); };
    ui.frames(3, body);
    LauncherUiRect r;
    EXPECT_TRUE(ui.rect("##scale_note", &r));
    ASSERT_TRUE(ui.click("Window scale", body));  // opens the list
    ui.frame(body);
    EXPECT_TRUE(ui.rect("8x", &r)) << "the stored 8x is one of the entries";
    // The stored value is kept although a smaller scale is in force, so it can apply again on a
    // larger screen.
    EXPECT_EQ(model.settings.window_scale, 8);
    // "+" keeps a stored volume above 100, "-" steps down from it.
    model.settings.volume = 150;
    EXPECT_EQ(launcher_model_volume_delta(&model, 5), 150);
    EXPECT_EQ(launcher_model_volume_delta(&model, -5), 145);
    model.settings.volume = 100;
    // At the limit \"+\" does nothing. Together with the case of 150 this shows that 100 limits
    // raising the volume and does not pull a larger stored value down.
    EXPECT_EQ(launcher_model_volume_delta(&model, 5), 100);
}

// ---- pure rules ----

TEST(LauncherFrameRules, mouse_ratio_divides_event_coordinates) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.x = 200;
    e.button.y = 100;
    launcher_scale_mouse_event(&e, 2.0f);
    EXPECT_EQ(e.button.x, 100);
    EXPECT_EQ(e.button.y, 50);
    e = SDL_Event{};
    e.type = SDL_MOUSEMOTION;
    // 301 / 2 is 150.5 and becomes 150, while -3 / 2 is -1.5 and becomes -1; rounding down would
    // give -2. The relative motion 5 and -5 becomes 2 and -2 by the same rule.
    e.motion.x = 301;
    e.motion.y = -3;
    e.motion.xrel = 5;
    e.motion.yrel = -5;
    launcher_scale_mouse_event(&e, 2.0f);
    EXPECT_EQ(e.motion.x, 150);
    EXPECT_EQ(e.motion.y, -1);  // toward zero
    EXPECT_EQ(e.motion.xrel, 2);
    EXPECT_EQ(e.motion.yrel, -2);
    e.motion.x = 77;
    // A ratio of 1 leaves the coordinates as they are.
    launcher_scale_mouse_event(&e, 1.0f);
    EXPECT_EQ(e.motion.x, 77);
}

TEST(LauncherFrameRules, controller_navigation_waits_for_a_button_and_pauses_during_captures) {
    static LauncherModel model;
    lkwin::Hosts hosts;
    launcher_model_init(&model, nullptr, &hosts.gb, nullptr);
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    EXPECT_FALSE(launcher_event_arms_pad_nav(&e));
    e.type = SDL_CONTROLLERBUTTONDOWN;
    EXPECT_TRUE(launcher_event_arms_pad_nav(&e));
    e.type = SDL_JOYBUTTONDOWN;
    EXPECT_TRUE(launcher_event_arms_pad_nav(&e));
    // Nothing is being captured yet, so the first argument alone decides: without an earlier
    // button press the controller does not navigate.
    EXPECT_FALSE(launcher_pad_nav_wanted(false, &model));
    EXPECT_TRUE(launcher_pad_nav_wanted(true, &model));
    struct Case {
        bool LauncherModel::*flag;
        const char* name;
    } captures[] = {{&LauncherModel::capturing, "binding"},
                    {&LauncherModel::hotkey_capturing, "hotkey"},
                    {&LauncherModel::camera_capturing, "camera"},
                    {&LauncherModel::map_all, "map all"}};
    for (const Case& c : captures) {
        SCOPED_TRACE(c.name);
        // One flag is raised at a time and lowered again, which shows that each kind of capture is
        // enough to pause navigation by itself.
        model.*c.flag = true;
        EXPECT_FALSE(launcher_pad_nav_wanted(true, &model));
        model.*c.flag = false;
    }
}

TEST(LauncherFrameRules, brand_and_pad_pictures) {
    launcher_set_asset_base("/base/");
    lkwin::Hosts hosts;
    static LauncherModel model;
    launcher_model_init(&model, nullptr, &hosts.gb, nullptr);
    EXPECT_EQ(launcher_brand_image_path(&model), "/base/assets/img/brand_gbc.tga");
    EXPECT_EQ(launcher_pad_image_path(&model), "/base/assets/img/pad_gbc.tga");
    // A copy, so the profile the model points to, which other models may share, is not changed.
    LauncherSystemProfile quiet = *model.profile;
    quiet.brand_image = "";
    quiet.pad_image = nullptr;
    // The model is static and the copy is local, so this pointer must not outlast the test;
    // setting it to null further down ends that as well as testing a missing profile.
    model.profile = &quiet;
    EXPECT_EQ(launcher_brand_image_path(&model), "");  // empty: no brand picture
    // Null and empty differ: a null picture name falls back to the common pad.tga, while the empty
    // brand name above means no picture.
    EXPECT_EQ(launcher_pad_image_path(&model), "/base/assets/img/pad.tga");
    model.profile = nullptr;
    EXPECT_EQ(launcher_brand_image_path(&model), "/base/assets/img/brand_mark.tga");
    launcher_set_asset_base(nullptr);

    const std::string dir = lkwin::temp_dir();
    // Both files hold the same opaque green pixel and differ only in depth, so the answer can come
    // from nothing but the bits per pixel.
    ASSERT_TRUE(lkwin::write_tga(dir + "/p24.tga", 1, 1, 24, {0xFF00FF00u}));
    ASSERT_TRUE(lkwin::write_tga(dir + "/p32.tga", 1, 1, 32, {0xFF00FF00u}));
    EXPECT_FALSE(launcher_pad_picture_is_32bit((dir + "/p24.tga").c_str()));  // colour-keyed
    EXPECT_TRUE(launcher_pad_picture_is_32bit((dir + "/p32.tga").c_str()));   // as it is
    // A file that cannot be read gives the same answer as a 24-bit one.
    EXPECT_FALSE(launcher_pad_picture_is_32bit((dir + "/missing.tga").c_str()));
    // The shipped handheld picture is 24-bit on its key colour.
    EXPECT_FALSE(launcher_pad_picture_is_32bit((std::string(KESTRUN_SOURCE_DIR) + "/assets/img/pad_gbc.tga").c_str()));
    std::remove((dir + "/p24.tga").c_str());
    std::remove((dir + "/p32.tga").c_str());
    ::rmdir(dir.c_str());
}

TEST(LauncherTheme, palettes_by_system_id) {
    const LauncherTheme& gbc = launcher_theme_for_system("gbc");
    EXPECT_FLOAT_EQ(gbc.clear.r, 0.055f);
    EXPECT_FLOAT_EQ(gbc.accent.r, 0.859f);
    EXPECT_EQ(gbc.scanlines, 0);
    EXPECT_FLOAT_EQ(gbc.font_size, 18.0f);
    EXPECT_FLOAT_EQ(gbc.focus_width, 2.5f);
    // A null system id is allowed and gives the default palette.
    const LauncherTheme& def = launcher_theme_for_system(nullptr);
    EXPECT_FLOAT_EQ(def.clear.b, 0.086f);
    EXPECT_EQ(def.scanlines, 1);
    struct Case {
        const char* id;
        int palette;
    } cases[] = {{"GBC", LAUNCHER_PALETTE_GBC}, {"gb", LAUNCHER_PALETTE_GB},        {"gbx", LAUNCHER_PALETTE_GB},
                 {"gba", LAUNCHER_PALETTE_GBA}, {"psx", LAUNCHER_PALETTE_PLAYSTATION}, {"genesis", LAUNCHER_PALETTE_GENESIS},
                 {"nds", LAUNCHER_PALETTE_DS},  {"n64", LAUNCHER_PALETTE_N64},      {"NES", LAUNCHER_PALETTE_NES},
                 {"snes", LAUNCHER_PALETTE_DEFAULT}, {"", LAUNCHER_PALETTE_DEFAULT}};
    // Comparing addresses shows that both functions return the same stored palette. The rows also
    // show that case does not matter, and that the empty id falls back to the default.
    for (const Case& c : cases)
        EXPECT_EQ(&launcher_theme_for_system(c.id), &launcher_theme_palette(c.palette)) << c.id;
    // Every palette: dark backgrounds getting lighter in order, shared colours.
    for (int p = 0; p < LAUNCHER_PALETTE_COUNT; ++p) {
        SCOPED_TRACE(p);
        const LauncherTheme& t = launcher_theme_palette(p);
        // A plain sum of the three channels, from 0 to 3, is enough for ordering. The text limit
        // of 2.4 therefore means an average of more than 0.8 per channel.
        auto lum = [](const LauncherColor& c) { return c.r + c.g + c.b; };
        EXPECT_LT(lum(t.clear), lum(t.background_mid));
        EXPECT_LT(lum(t.panel), lum(t.border));
        EXPECT_GT(lum(t.text), 2.4f);
        EXPECT_FLOAT_EQ(t.success.g, 0.890f);
        EXPECT_FLOAT_EQ(t.scanline.a, 0.18f);
    }
    EXPECT_FLOAT_EQ(launcher_theme_palette(LAUNCHER_PALETTE_GB).clear.g, 0.055f);
    EXPECT_EQ(launcher_theme_palette(LAUNCHER_PALETTE_GENESIS).scanlines, 1);
    EXPECT_EQ(launcher_theme_palette(LAUNCHER_PALETTE_N64).scanlines, 0);
}

}  // namespace
