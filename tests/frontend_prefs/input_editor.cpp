// The binding editor drawn in a headless ImGui frame: a click on a slot
// starts its capture, "Clear" unbinds it, both layouts.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>

#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "test_support.h"

namespace {

// Drives the binding editor with no window and no renderer. Frame opens an ImGui frame with a
// given mouse state when it is built and ends and renders it when it goes out of scope, so
// whatever is drawn in between belongs to that frame. The fixture's draw runs one such frame,
// click strings three together, and button_centre works out where a button must lie at a given
// width. The test reads the outcome from the input state in gb_frontend(), which the fixture
// resets before each test.
struct Frame {
    Frame(float width, ImVec2 mouse, bool down) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(width, 900.0f);
        io.DeltaTime = 1.0f / 60.0f;
        io.MousePos = mouse;
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, 900.0f));
        ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
    }
    ~Frame() {
        ImGui::End();
        ImGui::Render();
    }
};

class Editor : public ::testing::Test {
protected:
    void SetUp() override {
        make_state_dir();
        g_test_action_count = 0;
        set_default_input_bindings(gb_frontend().input);
        cancel_binding_capture(gb_frontend().input);
        ImGui::CreateContext();
        unsigned char* pixels;
        int w, h;
        // Asking for the texture data builds the font atlas, which a renderer backend would
        // otherwise do; the pixels themselves are not used.
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        // Keeps ImGui from reading or writing its own layout file, so no window state passes from
        // one run to the next.
        ImGui::GetIO().IniFilename = nullptr;
    }
    void TearDown() override { ImGui::DestroyContext(); }
    // Draws the gameplay rows of one frame.
    void draw(float width, ImVec2 mouse, bool down) {
        Frame f(width, mouse, down);
        auto& input = gb_frontend().input;
        render_binding_editor(input, gb_frontend().run.registered_ctx, "Keyboard Gameplay", GB_CAPTURE_KEYBOARD, input.keyboard_bindings, 0, 8);
    }
    // Clicks at a point over three frames (move, press, release).
    void click(float width, ImVec2 at) {
        // A button has to be hovered before the press and still be hovered at the release, so all
        // three frames use the same point.
        draw(width, at, false);
        draw(width, at, true);
        draw(width, at, false);
    }
    ImVec2 button_centre(float width, int action, int slot, bool clear) {
        // The layout the rows follow: title line, then one row per action
        // (wide) or an action line and a line per slot (narrow).
        draw(width, ImVec2(-1, -1), false);
        const float row = ImGui::GetFrameHeightWithSpacing();
        const ImGuiStyle& style = ImGui::GetStyle();
        const float clear_w = style.FramePadding.x * 2 + ImGui::CalcTextSize("Clear").x + 12;
        const float inner = width - style.WindowPadding.x * 2;
        const float y0 = style.WindowPadding.y + ImGui::GetTextLineHeightWithSpacing();
        // The two widths of the test fall on either side of this: with a padding of 8 they leave
        // 984 and 484.
        if (inner >= 720) {
            const float slot_w = std::max(120.0f, (inner - inner * 0.26f - 2 * clear_w - 4 * style.ItemSpacing.x) / 2);
            float x = style.WindowPadding.x + inner * 0.26f + slot * (slot_w + clear_w + 2 * style.ItemSpacing.x);
            if (clear) x += slot_w + style.ItemSpacing.x + clear_w / 2;
            else x += slot_w / 2;
            // A row is the button height plus the spacing below it, so half the spacing comes off
            // to hit the middle of the button.
            return ImVec2(x, y0 + action * row + row / 2 - style.ItemSpacing.y / 2);
        }
        // Each action takes three lines here: action 2, slot 1 starts 2 * 3 + 1 + 1 = 8 rows below
        // y0.
        const float y = y0 + action * 3 * row + (1 + slot) * row + row / 2 - style.ItemSpacing.y / 2;
        const float slot_w = std::max(120.0f, inner - clear_w - style.ItemSpacing.x);
        return ImVec2(style.WindowPadding.x + (clear ? slot_w + style.ItemSpacing.x + clear_w / 2 : slot_w / 2), y);
    }
};

TEST_F(Editor, slot_click_starts_capture_and_clear_unbinds_in_both_layouts) {
    for (float width : {1000.0f, 500.0f}) {
        set_default_input_bindings(gb_frontend().input);
        cancel_binding_capture(gb_frontend().input);
        click(width, button_centre(width, 2, 1, false));
        EXPECT_TRUE(gb_frontend().input.binding_capture_active) << width;
        EXPECT_EQ(gb_frontend().input.binding_capture_action, 2) << width;
        EXPECT_EQ(gb_frontend().input.binding_capture_slot, 1) << width;
        EXPECT_EQ(gb_frontend().input.binding_capture_device, GB_CAPTURE_KEYBOARD);
        // Ends the capture, so the last check of the loop shows whether "Clear" started one of its
        // own.
        cancel_binding_capture(gb_frontend().input);
        click(width, button_centre(width, 4, 0, true));
        EXPECT_EQ(gb_frontend().input.keyboard_bindings[4][0].kind, GB_BINDING_NONE) << width;
        // Only the clicked slot is emptied; the second key of the same action stays.
        EXPECT_EQ(gb_frontend().input.keyboard_bindings[4][1].kind, GB_BINDING_KEY) << width;
        EXPECT_FALSE(gb_frontend().input.binding_capture_active);
    }
}

}  // namespace
