// The settings window in headless ImGui frames (the mouse set per frame,
// texts read from ImGui's log) and the overlays' texts and notice timing.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/borders.h"
#include "host/host_paths.h"
#include "frontend/overlays.h"
#include "frontend/platform_internal.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/save_slots.h"
#include "frontend/settings_window.h"
#include "tests/support/fresh_state.h"
#include "video/slang/slang_panel.h"

namespace {

// Drives the settings window and the overlays without a window or renderer: the fixture's frames
// set the pointer, the button and Escape, draw, and leave control rectangles that the tests look
// up by label. A click therefore has to follow frames that drew its target. State lives in the
// process-wide gb_frontend(), so what a test changes there stays for the next one unless it is put
// back. Saved values are checked in the text of runtime_prefs.ini. The display is tall enough that
// the tests reach controls without scrolling.
constexpr float kWidth = 1280.0f, kHeight = 3000.0f;
// A free slot in io.KeysDown; SetUp maps ImGuiKey_Escape to it and frame() presses it, so both
// must use the same index.
constexpr int kEscapeIndex = 41;

// A file that cannot be opened gives an empty string, not an error, so a test that compares
// contents first checks that there are some.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Preference lines are searched with a newline on both sides, so "\nui.theme=1\n" cannot match a
// longer key or a value such as 10.
bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }


// Corners in ImGui's screen coordinates, in the order settings_control_rect fills its four floats:
// left, top, right, bottom.
struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    ImVec2 centre() const { return ImVec2((x0 + x1) * 0.5f, (y0 + y1) * 0.5f); }
    float width() const { return x1 - x0; }
};

// ImGui takes -FLT_MAX as "no mouse", so a frame with this position hovers nothing.
const ImVec2 kNoMouse(-FLT_MAX, -FLT_MAX);

// One fresh state folder and one ImGui context per test. The tests step time themselves: nothing
// is drawn until frame() is called.
class SettingsWindow : public ::testing::Test {
protected:
    std::string dir_;
    ImVec2 display_{kWidth, kHeight};

    // Resets the shared fields that an earlier test may have left changed. The state folder comes
    // first, and a failure there ends the set-up before a context exists.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(kestrun_test::start_on_fresh_state("kestrun-settings", &dir_));
        gb_frontend().pacing.speed_percent = 100;
        gb_frontend().pacing.max_speed_mode = false;
        gb_frontend().pacing.fast_forward_active = false;
        gb_frontend().borders.border_files.clear();
        gb_frontend().borders.sgb_cart_border_texture = 0;
        gb_frontend().menu.show_menu = true;
        gb_frontend().run.quit_requested = false;
        gb_frontend().run.exit_action = 0;
        gb_frontend().run.launcher_return_enabled = true;  // a confirmed return never starts a launcher from a test
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Keeps ImGui from reading or writing its own layout file, which would carry window
        // positions from one test to the next.
        io.IniFilename = nullptr;
        io.KeyMap[ImGuiKey_Escape] = kEscapeIndex;
        // With no renderer backend, asking for the pixels is what builds the font atlas; NewFrame
        // asserts without it. The pixels themselves are not used.
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // Writes into the current context's style, so it has to follow CreateContext.
        apply_imgui_theme(gb_frontend().prefs.ui_theme);
    }
    void TearDown() override {
        ImGui::DestroyContext();
        gb_frontend().menu.show_menu = false;
        gb_frontend().run.quit_requested = false;
        // The error_code overload reports a failed removal instead of throwing out of the
        // tear-down.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // One frame of the window; returns the text it logged.
    void frame(ImVec2 mouse = kNoMouse, bool down = false, bool escape = false) {
        // Input goes in before NewFrame, which compares it with the last frame's: a press or
        // release exists only as a difference between two calls, so a held button needs `down` in
        // each of them.
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = display_;
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        io.KeysDown[kEscapeIndex] = escape;
        ImGui::NewFrame();
        draw_settings_window();
        ImGui::Render();
    }
    // Control names are the visible labels; an entry of an open combo is "Menu Theme/Light", a
    // button of the leave confirmation "leave/Cancel", and a line of text goes by its whole
    // wording.
    bool drawn(const std::string& label) {
        float v[4];
        return settings_control_rect(label.c_str(), v);
    }
    // The leave confirmation's window when it was drawn this frame.
    const char* modal_title(void) {
        // ImGui hashes only what follows "###", so the lookup finds the window under whichever
        // title it has. The window stays in the context after it closes, so Active tells whether
        // it was drawn; Name still holds the full title.
        ImGuiWindow* w = ImGui::FindWindowByName("###leave_game");
        return w && w->Active ? w->Name : "";
    }
    // A missing control fails the test but does not stop it: the caller goes on with an all-zero
    // rectangle.
    Rect rect(const char* label) {
        float v[4];
        if (!settings_control_rect(label, v)) {
            ADD_FAILURE() << "no control " << label;
            return Rect{};
        }
        return Rect{v[0], v[1], v[2], v[3]};
    }
    // Move, press, release at a control (two frames first, so the window
    // and any popup have their layout).
    void click(const char* label, float at_x = -1.0f) {
        frame();
        frame();
        // Read after the two layout frames, since an older rectangle could be out of date. A
        // negative at_x means the middle; 0 and up is a screen x, used to press a slider at a
        // chosen spot.
        const Rect r = rect(label);
        const ImVec2 at(at_x >= 0.0f ? at_x : r.centre().x, r.centre().y);
        // The pointer arrives with the button up, so ImGui sees the control hovered before the
        // press, and the release in a third frame completes the click.
        frame(at, false);
        frame(at, true);
        frame(at, false);
    }
    // Reads the file again on each call, so a copy taken earlier can be compared with the present
    // contents.
    std::string prefs(void) { return read_file(dir_ + "/runtime_prefs.ini"); }
};

TEST(FastForwardSlider, positions_round_to_tens_and_the_top_is_unlimited) {
    // Position 1010 stands for unlimited. Rounding to tens comes first: 114 gives 110 and 115
    // gives 120; 1004 goes down to 1000, while 1005 goes up to 1010 and so is stored as unlimited.
    struct Case {
        int32_t position, stored;
    } const cases[] = {
        {110, 110}, {114, 110}, {115, 120}, {250, 250}, {1000, 1000},
        {1004, 1000}, {1005, kSpeedUnlimited}, {1006, kSpeedUnlimited}, {1010, kSpeedUnlimited},
    };
    for (const Case& c : cases) EXPECT_EQ(fast_forward_slider_store(c.position), c.stored) << c.position;
    EXPECT_EQ(fast_forward_slider_position(kSpeedUnlimited), 1010);
    EXPECT_EQ(fast_forward_slider_position(300), 300);
}

// A drag across the whole slider: every value it stores is a multiple of
// ten, the last before the top is 1000, the top is unlimited, written as 0
// and shown as "Unlimited".
TEST_F(SettingsWindow, fast_forward_drag_stores_tens_then_unlimited_written_as_zero) {
    // The running value and the stored preference start out equal, well below the top, so the drag
    // passes through the whole range.
    gb_frontend().pacing.max_speed_percent = gb_frontend().prefs.speed_max_percent = 300;
    frame();
    frame();
    const Rect r = rect("Fast Forward Speed %");
    const float y = r.centre().y;
    // Hovers the slider before the button goes down; the two pixels put the press inside its left
    // edge.
    frame(ImVec2(r.x0 + 2, y), false);
    std::vector<int32_t> seen;
    for (float x = r.x0 + 2; x <= r.x1; x += 1.0f) {
        frame(ImVec2(x, y), true);
        // Keeps a value only when it differs from the last one, so a run of pixels on the same
        // step counts once and the list can be tested as strictly rising.
        if (seen.empty() || seen.back() != gb_frontend().pacing.max_speed_percent) seen.push_back(gb_frontend().pacing.max_speed_percent);
    }
    frame(ImVec2(r.x1, y), false);
    ASSERT_GE(seen.size(), 3u);
    // The last entry is left out of the multiple-of-ten test, being kSpeedUnlimited, but is still
    // compared with the one before it: the constant has to be larger than 1000.
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i] % 10, 0) << seen[i];
        EXPECT_LT(seen[i], seen[i + 1]);
    }
    EXPECT_EQ(seen[seen.size() - 2], 1000);
    EXPECT_EQ(seen.back(), kSpeedUnlimited);
    EXPECT_EQ(gb_frontend().prefs.speed_max_percent, kSpeedUnlimited);
    EXPECT_TRUE(has(prefs(), "\nspeed.max_percent=0\n")) << prefs();
    // The formatter gives a printf format, not finished text: below the top it is "%d", which the
    // slider fills in with the number.
    EXPECT_STREQ(fast_forward_slider_format(fast_forward_slider_position(gb_frontend().pacing.max_speed_percent)), "Unlimited");
    EXPECT_STREQ(fast_forward_slider_format(1000), "%d");
}

TEST_F(SettingsWindow, changing_only_the_speed_leaves_the_file_as_it_was) {
    // Saves once beforehand, so that there is a file to compare with and any later write of a
    // changed speed would show.
    save_runtime_preferences();
    const std::string before = prefs();
    ASSERT_FALSE(before.empty());
    // The comma operator runs left to right: two frames lay the window out before the rectangle is
    // read.
    const Rect r = (frame(), frame(), rect("Speed %"));
    click("Speed %", r.x0 + 4);
    EXPECT_LT(gb_frontend().pacing.speed_percent, 100) << "the press moved the speed";
    EXPECT_EQ(prefs(), before);
}

TEST_F(SettingsWindow, a_click_on_mute_saves_it_and_the_theme_combo_applies_light) {
    click("Mute");
    EXPECT_TRUE(gb_frontend().audio.audio_muted);
    EXPECT_TRUE(has(prefs(), "\naudio.muted=1\n")) << prefs();

    // The first click opens the combo; the second click's two leading frames lay out the popup
    // before its entry is looked up.
    click("Menu Theme");
    click("Menu Theme/Light");
    EXPECT_EQ(gb_frontend().prefs.ui_theme, 1);
    EXPECT_TRUE(has(prefs(), "\nui.theme=1\n"));
    ImGuiStyle light;
    // Fills a separate style object and leaves the current one alone, giving the test ImGui's own
    // Light colours to compare with. Alpha is compared too: the theme must keep Light's own
    // background alpha in the style.
    ImGui::StyleColorsLight(&light);
    const ImVec4 bg = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
    EXPECT_EQ(bg.x, light.Colors[ImGuiCol_WindowBg].x);
    EXPECT_EQ(bg.w, light.Colors[ImGuiCol_WindowBg].w);
}

TEST(Theme, values_give_classic_light_and_dark_with_the_navigation_colour) {
    ImGui::CreateContext();
    // 7 is a value without a theme of its own and has to fall back to Classic, as 0 does.
    for (int theme : {0, 1, 2, 7}) {
        ImGuiStyle expected;
        if (theme == 1) ImGui::StyleColorsLight(&expected);
        else if (theme == 2) ImGui::StyleColorsDark(&expected);
        else ImGui::StyleColorsClassic(&expected);
        apply_imgui_theme(theme);
        const ImGuiStyle& style = ImGui::GetStyle();
        EXPECT_EQ(style.Colors[ImGuiCol_WindowBg].x, expected.Colors[ImGuiCol_WindowBg].x) << theme;
        EXPECT_EQ(style.Colors[ImGuiCol_Text].x, expected.Colors[ImGuiCol_Text].x) << theme;
        // The navigation colour is the same in all the themes, so it is checked against fixed
        // numbers and not against the stock palette.
        const ImVec4 nav = style.Colors[ImGuiCol_NavHighlight];
        EXPECT_FLOAT_EQ(nav.x, 0.45f);
        EXPECT_FLOAT_EQ(nav.y, 0.65f);
        EXPECT_FLOAT_EQ(nav.z, 0.95f);
        EXPECT_FLOAT_EQ(nav.w, 0.65f);
    }
    ImGui::DestroyContext();
}

TEST_F(SettingsWindow, without_border_pictures_the_border_row_is_the_help_text_alone) {
    // The text is also the name the line is looked up by, so it must match the window's wording
    // letter for letter.
    const std::string help = "Drop 256x224 PNGs into a borders/ folder next to the executable or working directory, "
                             "then restart for a custom screen border.";
    frame();
    frame();
    EXPECT_TRUE(drawn(help));
    for (const char* absent : {"Custom Border", "SGB Border", "SGB Colors", "Border"}) EXPECT_FALSE(drawn(absent)) << absent;
    // Right under the Look section's last control, Savestates next.
    EXPECT_LT(rect(help.c_str()).y0, rect("Active Slot").y0);
    // The line's top must lie below the bottom edge of "Palette", not merely below its top, so the
    // two cannot share a row.
    EXPECT_GT(rect(help.c_str()).y0, rect("Palette").y1);

    // With one picture: the checkbox, and the combo greyed out until it is on.
    gb_frontend().borders.border_files = {"frame.png"};
    // The list is filled by hand, so no picture has to exist on disk: only the row's controls are
    // looked at here.
    gb_frontend().borders.border_enabled = false;
    frame();
    EXPECT_TRUE(drawn("Custom Border"));
    EXPECT_FALSE(drawn(help));
    click("Border");
    EXPECT_FALSE(drawn("Border/frame.png")) << "a disabled combo does not open";
    gb_frontend().borders.border_files.clear();
}

// A picture of the wrong size is listed and can be chosen, but shows no
// border: the window says so under the combo, with both sizes, and the
// note goes once a picture that fits is chosen.
TEST_F(SettingsWindow, a_border_of_the_wrong_size_is_named_where_it_was_chosen) {
    const std::string folder = dir_ + "/borders";
    std::filesystem::create_directories(folder);
    const auto picture = [&](const char* name, int w, int h) {
        // Four bytes a pixel, and w * 4 as the row stride: 300x200 makes 240,000 bytes. The
        // widening to size_t comes before the multiplication.
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4, 0x80);
        ASSERT_NE(stbi_write_png((folder + "/" + name).c_str(), w, h, 4, rgba.data(), w * 4), 0);
    };
    picture("fits.png", 256, 224);
    picture("small.png", 300, 200);
    GBBorderState& borders = gb_frontend().borders;
    // The order here sets the indices: "small.png" is entry 1, which border_idx must hold after
    // the choice.
    borders.border_files = {"fits.png", "small.png"};
    borders.border_dir = folder;
    borders.border_enabled = true;
    borders.border_idx = 0;
    // No texture is made on these paths; a stand-in context lets the choice load.
    gb_frontend().window.gl_context = reinterpret_cast<SDL_GLContext>(1);
    const std::string told = "small.png is 300x200, a border must be 256x224: no border is shown.";
    frame();
    EXPECT_FALSE(drawn(told));
    click("Border");
    click("Border/small.png");
    frame();
    EXPECT_EQ(borders.border_idx, 1);
    // Texture 0 means no border is shown, although the choice itself was taken.
    EXPECT_EQ(borders.border_texture, 0u);
    EXPECT_TRUE(drawn(told));
    EXPECT_GT(rect(told.c_str()).y0, rect("Border").y1) << "right under the combo";
    // Turned off, nothing is chosen, nothing is said.
    click("Custom Border");
    frame();
    EXPECT_FALSE(borders.border_enabled);
    EXPECT_FALSE(drawn(told));
    gb_frontend().window.gl_context = nullptr;
    borders.border_files.clear();
    borders.border_dir.clear();
    borders.border_problem.clear();
    borders.border_loaded_filename.clear();
    borders.border_idx = 0;
}

// In a 512 x 448 window (2x with a border) the labels beside the fields
// end inside the scrolling list, none cut at its right edge.
TEST_F(SettingsWindow, a_small_window_cuts_no_label_beside_a_field) {
    // Has to be set before the first frame, because frame() passes display_ to ImGui each time.
    display_ = ImVec2(512, 448);
    for (int i = 0; i < 3; ++i) frame();
    ImGuiWindow* list = nullptr;
    // ImGui builds a child window's name from its parent's name, its own and an id, so only a part
    // of it can be matched.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
        if (std::string(w->Name).find("SettingsScroll") != std::string::npos) list = w;
    ASSERT_NE(list, nullptr);
    // The inner clip rectangle leaves out the scrollbar, so a label running under the bar counts
    // as cut.
    const float right = list->InnerClipRect.Max.x;
    for (const char* label : {"Speed %", "Fast Forward Speed %", "Fast Forward (Hold) Speed %", "Game Dimming %",
                              "Menu Opacity %", "Master Volume (%)", "Palette", "Active Slot"}) {
        // The rectangle spans the field and its label together. Its right edge is thus where the
        // label ends, and the width beyond the label's text must leave more than 60 pixels for the
        // field.
        const Rect r = rect(label);
        EXPECT_LE(r.x1, right + 0.5f) << label << " ends at " << r.x1 << ", the list at " << right;
        EXPECT_GT(r.width(), ImGui::CalcTextSize(label).x + 60.0f) << label << ": its field keeps a width";
    }
}

TEST_F(SettingsWindow, sections_in_order_and_the_footer_of_equal_buttons) {
    frame();
    frame();
    // Each top must be strictly below the last one, so the list names one control per row;
    // controls that share a row are compared with each other further down.
    float last = 0.0f;
    for (const char* label : {"Speed %", "Reset Speed", "Fast Forward Speed %", "Fast Forward (Hold) Speed %",
                              "Fast-Forward Frame Skip", "Show FPS", "Menu Theme", "Pause Game in Menu",
                              "Game Dimming %", "Menu Opacity %", "Mute", "Master Volume (%)", "Fast-Forward Audio",
                              "Palette", "Active Slot", "Save State (F5)", "Save/Load", "Rewind", "Resume"}) {
        const Rect r = rect(label);
        EXPECT_GT(r.y0, last) << label << " comes below the one before";
        last = r.y0;
    }
    EXPECT_FLOAT_EQ(rect("Save State (F5)").y0, rect("Delete Slot").y0) << "the slot buttons share a line";
    EXPECT_FLOAT_EQ(rect("Save/Load").y0, rect("Slot Changes").y0);
    EXPECT_FLOAT_EQ(rect("Slot Changes").x0, rect("Fast Forward").x0) << "the second column lines up";

    const Rect resume = rect("Resume"), restart = rect("Restart Game"), back = rect("Return to Launcher"),
               quit = rect("Quit");
    // Four equal buttons and three gaps make up the row. With kWidth at 1280 and a padding of 18,
    // "Quit" has to end at x = 1262, within a pixel.
    const float spacing = 10.0f * ImGui::GetIO().FontGlobalScale;
    EXPECT_FLOAT_EQ(resume.y0, quit.y0);
    EXPECT_FLOAT_EQ(resume.width(), quit.width());
    EXPECT_FLOAT_EQ(restart.width(), back.width());
    EXPECT_NEAR(restart.x0 - resume.x1, spacing, 0.5f);
    EXPECT_NEAR(quit.x1 - resume.x0, 4 * resume.width() + 3 * spacing, 1.0f);
    EXPECT_NEAR(quit.x1, kWidth - 18.0f, 1.0f) << "the row fills the window less its padding";

    // Restart without a boot state does nothing; Resume closes the window.
    click("Restart Game");
    EXPECT_EQ(settings_leave_request(), 0) << "greyed out without a context";
    // Comes last because it clears show_menu, which the earlier steps need set.
    click("Resume");
    EXPECT_FALSE(gb_frontend().menu.show_menu);
}

TEST_F(SettingsWindow, the_leave_modal_cancels_by_escape_and_quits_on_confirmation) {
    click("Quit");
    // 3 is the pending request for "Quit" and 0 means none. The request is set by the click; the
    // next frame is the one checked for the modal.
    EXPECT_EQ(settings_leave_request(), 3);
    frame();
    EXPECT_STREQ(modal_title(), "Quit the game?###leave_game");
    EXPECT_TRUE(drawn("leave/Anything the game has not saved is lost."));
    EXPECT_TRUE(gb_frontend().menu.menu_popup_open) << "the router must not take Escape for itself";

    // Escape is down for one frame and up in the next. The request is dropped first, and one more
    // frame passes before the modal's window is expected to be inactive.
    frame(kNoMouse, false, true);
    frame();
    EXPECT_EQ(settings_leave_request(), 0);
    frame();
    EXPECT_STREQ(modal_title(), "");
    EXPECT_FALSE(gb_frontend().menu.menu_popup_open);
    EXPECT_FALSE(gb_frontend().run.quit_requested);
    EXPECT_TRUE(gb_frontend().menu.show_menu);

    click("Quit");
    // The "leave/" prefix keeps the modal's buttons apart from the footer's, where "Quit" has the
    // same label.
    click("leave/Cancel");
    EXPECT_EQ(settings_leave_request(), 0);
    EXPECT_FALSE(gb_frontend().run.quit_requested);

    // The launcher's return is offered here: its own title and text.
    click("Return to Launcher");
    frame();
    EXPECT_STRNE(modal_title(), "");
    EXPECT_TRUE(drawn("leave/Return to Launcher"));
    EXPECT_FALSE(drawn("leave/Quit"));
    click("leave/Cancel");
    EXPECT_EQ(gb_frontend().run.exit_action, 0);

    // A leftover value other than 0, so the check at the end proves that confirming "Quit" resets
    // the exit action.
    gb_frontend().run.exit_action = 5;
    click("Quit");
    click("leave/Quit");
    EXPECT_TRUE(gb_frontend().run.quit_requested);
    EXPECT_EQ(gb_frontend().run.exit_action, 0);
}

TEST_F(SettingsWindow, the_shader_request_of_the_menus_opens_the_preset_section_once) {
    // The flag is a one-time request: the frame that acts on it clears it, so later frames do not
    // jump back to the section.
    gb_frontend().settings_window.settings_open_shader_presets = true;
    frame();
    EXPECT_FALSE(gb_frontend().settings_window.settings_open_shader_presets);
}

TEST(Overlays, fast_forward_message_takes_the_largest_speed_that_is_on) {
    struct Case {
        int32_t speed, toggle_speed, hold_speed;
        bool toggle, hold;
        const char* text;
    } const cases[] = {
        {100, 300, 250, true, true, "Fast forward (300%)."},
        {100, 300, 250, false, true, "Fast forward (250%)."},
        {400, 300, 250, true, false, "Fast forward (400%)."},
        {0, 150, 250, true, false, "Fast forward (150%)."},
        {0, 50, 250, true, false, "Fast forward (100%)."},
        {100, kSpeedUnlimited, 250, true, true, "Fast forward (unlimited)."},
    };
    // A speed counts only while its mode is on: with the toggle off and hold on, 300 is ignored
    // and 250 shown. The base speed always takes part, so 400 beats a toggle speed of 300, and the
    // text does not go below 100: 0 and 50 give 100%.
    for (const Case& c : cases) {
        gb_frontend().pacing.speed_percent = c.speed;
        gb_frontend().pacing.max_speed_percent = c.toggle_speed;
        gb_frontend().pacing.fast_forward_speed_percent = c.hold_speed;
        gb_frontend().pacing.max_speed_mode = c.toggle;
        gb_frontend().pacing.fast_forward_active = c.hold;
        EXPECT_EQ(fast_forward_notice_text(), c.text);
    }
    // The pacing fields are shared with the other tests, so normal speed is put back.
    gb_frontend().pacing.speed_percent = 100;
    gb_frontend().pacing.max_speed_mode = gb_frontend().pacing.fast_forward_active = false;
}

TEST(Overlays, held_lines_in_joypad_order) {
    // The directions come first, then the buttons, four bits each, and a cleared bit means held.
    // 0x06 is 0110, so bits 0 and 3 are held: Right and Down in the first argument, A and Start in
    // the second. 0x0D clears bit 1 alone, which is B.
    EXPECT_EQ(held_buttons_text(0x0F, 0x0F), "Held: nothing");
    EXPECT_EQ(held_buttons_text(0x0F, 0x06), "Held: A + Start");
    EXPECT_EQ(held_buttons_text(0x06, 0x0D), "Held: Right + Down + B");
    EXPECT_EQ(held_buttons_text(0x00, 0x00), "Held: Right + Left + Up + Down + A + B + Select + Start");
}

TEST(Overlays, pause_text_names_the_keys_the_input_and_its_frames) {
    set_default_input_bindings(gb_frontend().input);
    gb_frontend().prefs.emulation_rewind = true;
    GBContext ctx{};
    // Points at a local object, so it has to be cleared before the test returns.
    gb_frontend().run.registered_ctx = &ctx;
    ctx.joypad[0] = 0x0F;
    ctx.joypad[1] = 0x06;
    // The buttons' four bits sit above the directions': 0x06 and 0x0F make 0x6F, the input held
    // now, so the count of 4 belongs to it and is shown.
    gb_frontend().pacing.pause_input = 0x6F;
    gb_frontend().pacing.pause_input_frames = 4;
    EXPECT_EQ(pause_overlay_text(), "Paused - P: resume, O: advance, R: back\nHeld: A + Start\nFrames run with this input: 4");
    gb_frontend().prefs.emulation_rewind = false;
    // 0xFF, nothing held, no longer matches the held A and Start. The stored count is still 4, but
    // it belongs to another input, so the text says 0. With rewind off, the hint for R goes too.
    gb_frontend().pacing.pause_input = 0xFF;
    EXPECT_EQ(pause_overlay_text(), "Paused - P: resume, O: advance\nHeld: A + Start\nFrames run with this input: 0");
    gb_frontend().run.registered_ctx = nullptr;
    gb_frontend().prefs.emulation_rewind = true;
}

// Time for the notice test in milliseconds. It is a static because the overlays take a plain
// function as their clock, which can carry no state of its own.
uint64_t s_now = 0;
uint64_t test_clock(void) { return s_now; }

TEST(Overlays, the_notice_fades_over_its_last_half_second_and_is_gone_at_three) {
    // Full strength up to 2,500 ms, then (3000 - age) / 500: an age of 2,750 gives 250 / 500 =
    // 0.5, and 2,999 gives 0.002. From 3,000 on it stays at 0 and does not go negative.
    struct Case {
        uint64_t age;
        float alpha;
    } const cases[] = {{0, 1.0f}, {2499, 1.0f}, {2500, 1.0f}, {2750, 0.5f}, {2900, 0.2f}, {2999, 0.002f}, {3000, 0.0f},
                       {9000, 0.0f}};
    for (const Case& c : cases) EXPECT_NEAR(state_notice_alpha(10000, 10000 + c.age), c.alpha, 1e-4) << c.age;
    // The times are unsigned: subtracting a later post from an earlier clock would wrap to a huge
    // age and hide a notice just posted.
    EXPECT_EQ(state_notice_alpha(10000, 9000), 1.0f) << "a clock behind the post counts as new";

    // Drawn in frames: still there at 2,750 ms, cleared at 3,000 ms.
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    overlays_set_clock_for_tests(test_clock);
    gb_frontend().slots.state_notice = "Saved state to slot 1.";
    gb_frontend().slots.state_notice_ms = 5000;
    // Whether the notice's window was drawn in a frame at `now`.
    auto draw = [](uint64_t now) {
        // The clock moves before the frame is drawn, as the notice's age is read during it. Active
        // tells a window drawn now from one that ImGui merely remembers.
        s_now = now;
        ImGuiIO& frame_io = ImGui::GetIO();
        frame_io.DisplaySize = ImVec2(640, 576);
        frame_io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        draw_corner_messages();
        ImGui::Render();
        ImGuiWindow* window = ImGui::FindWindowByName("##state_notice");
        return window && window->Active ? window : nullptr;
    };
    // A first frame at age 0 lets ImGui measure the window, so the position and size read from the
    // next one are settled.
    draw(5000);
    // 7750 - 5000 is an age of 2,750 ms, halfway through the fade.
    ImGuiWindow* window = draw(7750);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(gb_frontend().slots.state_notice, "Saved state to slot 1.");
    EXPECT_NEAR(window->Pos.x, 8.0f * io.FontGlobalScale, 0.5f);
    // The window's bottom edge is tested, not its top: at a font scale of 1 it lies at 576 - 8 =
    // 568 whatever the text's height.
    EXPECT_NEAR(window->Pos.y + window->Size.y, 576.0f - 8.0f * io.FontGlobalScale, 1.0f) << "at the bottom left";
    // An age of exactly 3,000 ms: no window is drawn, and the same frame empties the text.
    EXPECT_EQ(draw(8000), nullptr);
    EXPECT_TRUE(gb_frontend().slots.state_notice.empty());
    // Takes test_clock out again, so that later tests do not run on the frozen s_now.
    overlays_set_clock_for_tests(nullptr);
    ImGui::DestroyContext();
}

}  // namespace
