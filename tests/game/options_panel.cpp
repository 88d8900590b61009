// The in-game options panel in headless Dear ImGui frames (display size
// set, font atlas built): what is greyed, what a click changes, and the
// size decisions behind the expanded view's widgets.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "game/map_screen.h"
#include "game/options.h"
#include "game/options_panel.h"
#include "runtime/wide_view.h"

using namespace gamefix;
using vellora_panel::Item;
using vellora_panel::Kind;

namespace {

// Each test gets its own ImGui context and panel inputs. The tests change settings through the
// vellora_set_ functions or through clicks, then build the panel again and read the resulting
// items, so an item list shows the state only as it was when its frame was built.
struct OptionsPanel : ::testing::Test {
    StateDir dir;
    ImGuiContext* imgui = nullptr;
    // Handed to build() on each frame. A test that changes a field here sees the effect from its
    // next frame on.
    vellora_panel::Inputs in;

    void SetUp() override {
        imgui = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // Without a file name ImGui neither loads nor saves window layout, so no run can influence
        // another.
        io.IniFilename = nullptr;
        // Tall enough to hold the whole panel, so every item can be
        // clicked without scrolling; the panel's inputs say 1920 x 1080.
        io.DisplaySize = ImVec2(1920, 8000);
        // ImGui needs a positive time step once the first frame has passed.
        io.DeltaTime = 1.0f / 60;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        // Asking for the pixels is what builds the font atlas, which has to exist before NewFrame.
        // The pixels themselves go unused, as nothing is rendered to a screen.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        in.display_width = 1920;
        in.display_height = 1080;
    }
    void TearDown() override { ImGui::DestroyContext(imgui); }

    // One frame: the panel open in a window as large as the display.
    std::vector<Item> frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1920, 8000));  // the whole panel without scrolling
        ImGui::Begin("Settings");
        std::vector<Item> items = vellora_panel::build(in);
        // Holds for the next tree node or collapsing header only, so it must stay right before
        // draw(). A closed section would leave its controls undrawn, with no rectangles to click.
        ImGui::SetNextItemOpen(true);
        vellora_panel::draw(items);
        ImGui::End();
        ImGui::Render();
        // Returned after drawing, because the tests and click() read the screen rectangles as well
        // as the labels and states.
        return items;
    }
    // Presses and releases the mouse over an item, as a player would.
    void click(const std::string& label) {
        // This first frame only finds out where the item lies. The list stays in a local because
        // the reference taken from it is used below.
        std::vector<Item> items = frame();
        const Item& it = find(items, label);
        ImGuiIO& io = ImGui::GetIO();
        io.MousePos = ImVec2((it.x0 + it.x1) / 2, (it.y0 + it.y1) / 2);
        // The pointer rests on the item for a frame before the press, then press and release get a
        // frame each, since ImGui compares the mouse state from one frame to the next.
        frame();
        io.MouseDown[0] = true;
        frame();
        io.MouseDown[0] = false;
        frame();
        // Outside the window, so that later frames hover nothing.
        io.MousePos = ImVec2(-1, -1);
    }
    // The result refers into the list passed in. With a temporary such as frame_items() it lasts
    // only to the end of the full expression, which is why tests that keep an item copy it.
    static const Item& find(const std::vector<Item>& items, const std::string& label) {
        auto it = std::find_if(items.begin(), items.end(), [&](const Item& i) { return i.label == label; });
        // A function that returns a value can't use ASSERT, so a missing label is recorded as a
        // failure and this empty item keeps the reference valid.
        static const Item none;
        EXPECT_NE(it, items.end()) << label;
        return it == items.end() ? none : *it;
    }
    std::vector<Item> frame_items() { return frame(); }
};

TEST_F(OptionsPanel, colors_greyed_without_gba_and_inert_to_clicks) {
    vellora_set_gba_enhanced(0);
    std::vector<Item> items = frame_items();
    EXPECT_TRUE(find(items, "Original GBC colors").disabled);
    EXPECT_FALSE(find(items, "GBA Enhanced mode").disabled);
    EXPECT_GT(find(items, "Original GBC colors").x1, find(items, "Original GBC colors").x0);  // drawn
    click("Original GBC colors");
    EXPECT_EQ(vellora_original_colors(), 1);
    click("GBA Enhanced mode");
    EXPECT_EQ(vellora_gba_enhanced(), 1);
    EXPECT_FALSE(find(frame_items(), "Original GBC colors").disabled);
    click("Original GBC colors");
    EXPECT_EQ(vellora_original_colors(), 0);
}

TEST_F(OptionsPanel, greyed_groups_follow_their_switches) {
    struct Case {
        // A plain function pointer, so the lambdas in the table can't capture anything.
        void (*setup)();
        std::vector<std::string> greyed, live;
    };
    // The switches nest: with the HUD mode at 0 the transformation buttons stay live, while
    // turning those off greys the HUD mode's own control and the two below it.
    const Case cases[] = {
        {[] { vellora_set_hud_mode(0); }, {"HUD layout", "HUD size"}, {"Buttons HUD", "Transformation buttons"}},
        {[] { vellora_set_transform_buttons(0); }, {"Buttons HUD", "HUD layout", "HUD size"}, {"Transformation buttons"}},
        {[] { vellora_set_smooth_moves(0); }, {"Whip on the move", "Air speed", "Crawl", "Transformations"}, {"Smoother movement"}},
        {[] { vellora_set_easy_dance(0); }, {"Dance steps", "After transforming"}, {"Easier dancing"}},
        {[] { vellora_set_map_on(0); }, {"Whole map from the start", "Show enemies", "Map size"}, {"Map"}},
        {[] { vellora_set_clock_mode(0); }, {"Clock size"}, {"Day and night clock", "Text speed"}},
    };
    for (const Case& c : cases) {
        // From the defaults each time: the case before saved its change.
        dir.write("vellora.ini", "");
        vellora_settings_reset();
        c.setup();
        const std::vector<Item> items = frame_items();
        for (const std::string& l : c.greyed) EXPECT_TRUE(find(items, l).disabled) << l;
        for (const std::string& l : c.live) EXPECT_FALSE(find(items, l).disabled) << l;
    }
}

TEST_F(OptionsPanel, expanded_view_group_and_last_line) {
    vellora_set_expanded_view(0);
    std::vector<Item> items = frame_items();
    for (const char* l : {"Aspect ratio", "Width", "Height", "Original height (144)", "Original view", "Bottom UI size",
                          "World", "Room zoom"})
        EXPECT_TRUE(find(items, l).disabled) << l;
    EXPECT_FALSE(find(items, "Expanded view").disabled);
    EXPECT_EQ(items.back().label, "Experimental. Takes effect on the next launch.");
    EXPECT_FALSE(items.back().disabled);

    vellora_set_expanded_view(1);
    vellora_set_view_adaptive(1);
    items = frame_items();
    EXPECT_TRUE(find(items, "Width").disabled);  // follows the window
    EXPECT_FALSE(find(items, "Least height").disabled);
    EXPECT_FALSE(find(items, "Aspect ratio").disabled);
    EXPECT_EQ(find(items, "Aspect ratio").preview, "Adaptive (fill the screen)");

    // Running: the size in use and the frame's when a room zooms.
    in.installed = 1;
    in.view_width = 480;
    in.view_height = 270;
    in.frame_width = 274;
    in.frame_height = 154;
    items = frame_items();
    EXPECT_EQ(find(items, "Width").value, 480);
    const bool shows = std::any_of(items.begin(), items.end(), [](const Item& i) {
        return i.label == "Showing 480 x 270; this room zooms to 274 x 154.";
    });
    EXPECT_TRUE(shows);
    EXPECT_EQ(items.back().label, "on or off takes effect on the next launch.");
}

TEST_F(OptionsPanel, aspect_presets_and_the_original_height) {
    vellora_set_expanded_view(1);
    vellora_set_view_adaptive(1);
    // Starts adaptive and in no preset's shape, so that choosing one must change both the width
    // and the adaptive flag.
    vellora_set_view_size(256, 200);
    Item aspect = find(frame_items(), "Aspect ratio");
    ASSERT_EQ(aspect.items.size(), 9u);
    EXPECT_EQ(aspect.items[2], "NES 16:15");
    // Calls the combo's setter directly, without opening its popup. The height stays and the width
    // follows: 200 * 16 / 15 is 213.3, stored as 213.
    aspect.set(2);
    EXPECT_EQ(vellora_view_width(), 213);
    EXPECT_EQ(vellora_view_height(), 200);
    EXPECT_EQ(vellora_view_adaptive(), 0);
    EXPECT_EQ(find(frame_items(), "Aspect ratio").preview, "NES 16:15");

    // 300 / 200 is 1.5, which matches no preset, so the preview gives the ratio itself.
    vellora_set_view_size(300, 200);
    EXPECT_EQ(find(frame_items(), "Aspect ratio").preview, "Custom (1.5:1)");

    int w = 0, h = 0;
    struct Case {
        // The view's size and adaptive flag, the display's size (0 when unknown), and the width
        // expected at height 144.
        int w, h, adaptive, dw, dh, tw;
    };
    // 426 x 240 gives 144 * 426 / 240 = 255.6, rounded to 256. For 300 x 200 a known display
    // decides the shape, 144 * 1920 / 1080 = 256; without one the view's own shape gives 216. An
    // adaptive view keeps its width of 300.
    for (const Case c : {Case{426, 240, 0, 0, 0, 256}, Case{300, 200, 0, 1920, 1080, 256}, Case{300, 200, 0, 0, 0, 216},
                         Case{300, 200, 1, 1920, 1080, 300}}) {
        vellora_panel::original_height_target(c.w, c.h, c.adaptive, c.dw, c.dh, &w, &h);
        EXPECT_EQ(w, c.tw) << c.w << "x" << c.h;
        EXPECT_EQ(h, 144);
    }
    vellora_set_view_size(426, 240);
    click("Original height (144)");
    EXPECT_EQ(vellora_view_width(), 256);
    EXPECT_EQ(vellora_view_height(), 144);
}

TEST_F(OptionsPanel, original_view_scales_on_a_1080p_display) {
    vellora_set_expanded_view(1);
    const Item ov = find(frame_items(), "Original view");
    // Entry 0 follows Scaling Mode, 1 to 4 are the modes stored as 0 to 3, 5 to 11 the whole
    // scales 1x to 7x, and 12 is the inside view. 7x is the last to fit, as 1080 / 144 is 7.5.
    ASSERT_EQ(ov.items.size(), 13u);
    EXPECT_EQ(ov.items[5], "1x (160 x 144)");
    EXPECT_EQ(ov.items[11], "7x (1120 x 1008)");
    EXPECT_EQ(ov.items[12], "Inside the view");
    EXPECT_EQ(ov.preview, "Same as Scaling Mode");
    // Whole scales share the stored mode 4 and keep their factor separately: entry 7 less 4 is 3.
    ov.set(7);  // 3x
    EXPECT_EQ(vellora_native_scaling(), 4);
    EXPECT_EQ(vellora_native_scale(), 3);
    ov.set(1);  // a mode keeps the scale
    EXPECT_EQ(vellora_native_scaling(), 0);
    EXPECT_EQ(vellora_native_scale(), 3);
    ov.set(11);  // the greatest whole scale on this display
    EXPECT_EQ(vellora_native_scaling(), 4);
    EXPECT_EQ(vellora_native_scale(), 7);
    // Stored as -2, and like the modes it leaves the scale alone.
    ov.set(12);
    EXPECT_EQ(vellora_native_scaling(), -2);
    EXPECT_EQ(vellora_native_scale(), 7);

    struct Case {
        // The limit is the greatest scale the list offers.
        int dw, dh, mode, scale, limit;
        const char* preview;
    };
    // A chosen scale of 9 raises the limit from 7 to 9, so the current choice stays in the list.
    // On 100 x 100 not even 1x fits, yet the limit never drops to 0.
    for (const Case c : {Case{1920, 1080, 4, 9, 9, "9x"}, Case{1920, 1080, 4, 3, 7, "3x"}, Case{100, 100, -2, 1, 1, "Inside the view"},
                         Case{1920, 1080, 2, 1, 7, "Aspect Fill"}}) {
        EXPECT_EQ(vellora_panel::original_view_limit(c.dw, c.dh, c.mode, c.scale), c.limit);
        EXPECT_EQ(vellora_panel::original_view_preview(c.dw, c.dh, c.mode, c.scale), c.preview);
    }
}

TEST_F(OptionsPanel, size_combos_slider_and_layout) {
    // Entries and stored values are one apart: stored 0 is entry 1, and entry 4 stores 3. Entry 0
    // is the exception and stores 9, the value after 8x.
    const Item size = vellora_panel::size_combo_item("HUD size", 0, vellora_set_hud_size);
    ASSERT_EQ(size.items.size(), 10u);
    EXPECT_EQ(size.items[0], "The picture's pixels");
    EXPECT_EQ(size.items[1], "Auto: half the original's pixels");
    EXPECT_EQ(size.items[9], "8x");
    EXPECT_EQ(size.preview, "Auto: half the original's pixels");
    EXPECT_EQ(size.value, 1);
    size.set(0);
    EXPECT_EQ(vellora_hud_size(), 9);
    size.set(4);
    EXPECT_EQ(vellora_hud_size(), 3);

    std::vector<Item> items = frame_items();
    EXPECT_EQ(find(items, "Text speed").format, "10: Instant");
    vellora_set_text_speed(0);
    EXPECT_EQ(find(frame_items(), "Text speed").format, "0: Original");
    vellora_set_hud_columns(6);
    const Item layout = find(frame_items(), "HUD layout");
    EXPECT_EQ(layout.preview, "One row");
    // Entries aren't column counts: entry 1 stores 2 columns and entry 3 stores 6, the single row.
    layout.set(1);
    EXPECT_EQ(vellora_hud_columns(), 2);
    layout.set(3);
    EXPECT_EQ(vellora_hud_columns(), 6);

    // The bottom UI: auto and 1x to 8x, the largest chosen too.
    vellora_set_expanded_view(1);
    // Here auto comes first, so entry and stored value are equal. The largest, 8, is the last of
    // nine entries and would show a list that is one short.
    vellora_set_ui_scale(8);
    const Item ui = find(frame_items(), "Bottom UI size");
    ASSERT_EQ(ui.items.size(), 9u);
    EXPECT_EQ(ui.value, 8);
}

}  // namespace

// The map's help names the key bound to it, as the binding stands.
TEST_F(OptionsPanel, map_help_names_the_bound_key) {
    const struct {
        int key;  // -1: the default binding
        const char* line;
    } cases[] = {{-1, "Its button (N; the right stick's click on a pad) opens"},
                 {10, "Its button (G; the right stick's click on a pad) opens"},
                 {0, "Its button (no key; the right stick's click on a pad) opens"}};
    for (const auto& c : cases) {
        front_end.keys[vellora_map_action()] = c.key;
        const std::vector<Item> items = frame();
        // Searched by its beginning, since the rest of the line changes with the key.
        const auto it = std::find_if(items.begin(), items.end(),
                                     [](const Item& i) { return i.label.rfind("Its button (", 0) == 0; });
        ASSERT_NE(it, items.end());
        EXPECT_EQ(it->label, c.line);
        EXPECT_EQ(it->kind, Kind::Help);
    }
    // The bindings are shared beyond this fixture, so the defaults go back for the tests that
    // follow.
    front_end = FrontEnd{};
}
