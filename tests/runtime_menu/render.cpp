// The runtime menu's renderers: the software one judged by pixels, the ImGui
// one in headless ImGui frames (its windows and the texts it logs).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/runtime_menu/render_imgui_text.h"
#include "frontend/runtime_menu/runtime_ui.h"

namespace {

int get_value(void*, const VuvaziRuntimeUiItem* item, int* out) {
    if (std::strcmp(item->key, "unreadable") == 0) return 0;
    *out = 3;
    return 1;
}

const VuvaziRuntimeUiItem kItems[] = {
    {"unreadable", "Alpha", "Broken", "", VUVAZI_RUNTIME_UI_RANGE, 0, 10, 1, nullptr, 0, nullptr},
    {"three", "Alpha", "Three", "", VUVAZI_RUNTIME_UI_RANGE, 0, 10, 1, nullptr, 0, nullptr},
    {"other", "Beta", "Other", "", VUVAZI_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
};

VuvaziRuntimeUi* make_menu(const char* title) {
    VuvaziRuntimeUiConfig c{};
    c.title = title;
    c.items = kItems;
    c.item_count = 3;
    c.get_value = get_value;
    c.system_id = "gbc";
    VuvaziRuntimeUi* ui = vuvazi_runtime_ui_create(&c);
    vuvazi_runtime_ui_open(ui);
    return ui;
}

constexpr uint32_t kAccent = 0xFF9A5CFFu;  // "GBC"

std::vector<uint32_t> render(VuvaziRuntimeUi* ui, int w, int h, uint32_t fill = 0xFFFFFFFFu) {
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h, fill);
    vuvazi_runtime_ui_render_argb8888(ui, pixels.data(), w, h, w * 4);
    return pixels;
}

// The 7 rows of 5 pixels at (x, y), lit where the accent colour is.
std::vector<std::string> glyph_at(const std::vector<uint32_t>& px, int w, int x, int y) {
    std::vector<std::string> rows;
    for (int r = 0; r < 7; ++r) {
        std::string row;
        for (int c = 0; c < 5; ++c) row += px[static_cast<size_t>(y + r) * w + x + c] == kAccent ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

TEST(SoftwareRenderer, panel_size_scale_and_backdrop) {
    VuvaziRuntimeUi* ui = make_menu("T");
    std::vector<uint32_t> small = render(ui, 160, 144);
    // s = 1: a 148-pixel panel from x 6, its accent frame one pixel thick.
    EXPECT_EQ(small[6 * 160 + 6], kAccent);
    EXPECT_EQ(small[6 * 160 + 153], kAccent);
    EXPECT_NE(small[6 * 160 + 154], kAccent);
    EXPECT_NE(small[7 * 160 + 7], kAccent);
    EXPECT_EQ(small[0], 0xFF7D7D7Du) << "white under black at alpha 130";
    std::vector<uint32_t> big = render(ui, 1920, 1080);
    // s = 4: the panel is 976 wide from x 472 and its frame 4 pixels thick.
    for (int x = 472; x < 476; ++x) EXPECT_EQ(big[static_cast<size_t>(100) * 1920 + x], kAccent) << x;
    EXPECT_NE(big[static_cast<size_t>(100) * 1920 + 476], kAccent);
    EXPECT_EQ(big[static_cast<size_t>(100) * 1920 + 472 + 975], kAccent);
    vuvazi_runtime_ui_set_backdrop(ui, 1.0f, 1.0f);
    small = render(ui, 160, 144);
    EXPECT_EQ(small[0], 0xFF232323u) << "alpha 220 at full dimming";
    vuvazi_runtime_ui_destroy(ui);
    std::vector<uint32_t> untouched(16, 0x12345678u);
    vuvazi_runtime_ui_render_argb8888(ui = make_menu("T"), untouched.data(), 4, 4, 12);
    EXPECT_EQ(untouched[0], 0x12345678u) << "a stride below 4 x width draws nothing";
    vuvazi_runtime_ui_close(ui);
    vuvazi_runtime_ui_render_argb8888(ui, untouched.data(), 4, 4, 16);
    EXPECT_EQ(untouched[0], 0x12345678u) << "a closed menu draws nothing";
    vuvazi_runtime_ui_destroy(ui);
}

TEST(SoftwareRenderer, font_glyphs_case_fallback_and_utf8) {
    const std::vector<std::string> kA = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    const std::vector<std::string> kQuestion = {".###.", "#...#", "...#.", "..#..", "..#..", ".....", "..#.."};
    struct Case {
        const char* title;
        const std::vector<std::string>* glyph;
    };
    const Case cases[] = {{"A", &kA}, {"a", &kA}, {"~", &kQuestion}, {"\xC3\xA9" "A", &kA}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        VuvaziRuntimeUi* ui = make_menu(c.title);
        const std::vector<uint32_t> px = render(ui, 160, 144, 0xFF000000u);
        EXPECT_EQ(glyph_at(px, 160, 14, 14), *c.glyph);
        vuvazi_runtime_ui_destroy(ui);
    }
}

class ImGuiFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        io.DeltaTime = 1.0f / 60.0f;
    }
    void TearDown() override { ImGui::DestroyContext(); }
    void frame(VuvaziRuntimeUi* ui, float width, float height) {
        ImGui::GetIO().DisplaySize = ImVec2(width, height);
        ImGui::NewFrame();
        vuvazi_runtime_ui_render_imgui(ui);
        ImGui::Render();
    }
    static ImGuiWindow* child(const char* name) {
        for (ImGuiWindow* w : GImGui->Windows) {
            if (std::strstr(w->Name, name) && w->Active) return w;
        }
        return nullptr;
    }
};

TEST_F(ImGuiFrames, two_panes_from_640_one_pane_with_back_below) {
    VuvaziRuntimeUi* ui = make_menu("Kestrun");
    vuvazi_runtime_ui_enter_section(ui, 0);
    frame(ui, 748, 600);  // a 700-pixel window
    EXPECT_NE(child("##sections"), nullptr);
    EXPECT_NE(child("##items"), nullptr);
    frame(ui, 648, 600);  // a 600-pixel window
    EXPECT_EQ(child("##sections"), nullptr);
    EXPECT_NE(child("##content"), nullptr);
    EXPECT_TRUE(ui->in_section) << "inside the section, behind its \"< Back\" button";
    vuvazi_runtime_ui_destroy(ui);
}

TEST_F(ImGuiFrames, hovering_a_section_row_switches_the_items_pane) {
    VuvaziRuntimeUi* ui = make_menu("Kestrun");
    frame(ui, 748, 600);
    ImGuiWindow* sections = child("##sections");
    ASSERT_NE(sections, nullptr);
    EXPECT_EQ(ui->selected_section, 0u);
    // A pointer resting over the second row selects nothing; moving onto it
    // (padding, one row of 44 and the spacing of 8 down) selects it.
    const ImVec2 second(sections->Pos.x + 40, sections->Pos.y + 24 + 44 + 8 + 12);
    ImGui::GetIO().MousePos = second;
    frame(ui, 748, 600);
    frame(ui, 748, 600);
    EXPECT_EQ(ui->selected_section, 0u);
    ImGui::GetIO().MousePos = ImVec2(second.x + 5, second.y);
    frame(ui, 748, 600);
    EXPECT_EQ(ui->selected_section, 1u);
    vuvazi_runtime_ui_destroy(ui);
}

TEST(ImGuiValueText, values_as_the_rows_show_them) {
    const char* const labels[] = {"Off", "Low", "High"};
    const int32_t values[] = {0, 5, 9};
    struct Case {
        VuvaziRuntimeUiItem item;
        const char* shown;
    };
    const Case cases[] = {
        {{"unreadable", "A", "", "", VUVAZI_RUNTIME_UI_RANGE, 0, 10, 1, nullptr, 0, nullptr}, "Unavailable"},
        {{"three", "A", "", "", VUVAZI_RUNTIME_UI_RANGE, 0, 10, 1, nullptr, 0, nullptr}, "3"},
        {{"three", "A", "", "", VUVAZI_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}, "On"},
        {{"three", "A", "", "", VUVAZI_RUNTIME_UI_CHOICE, 1, 3, 1, labels, 3, nullptr}, "High"},
        {{"three", "A", "", "", VUVAZI_RUNTIME_UI_CHOICE, 0, 2, 1, labels, 3, nullptr}, "Unavailable"},
        {{"three", "A", "", "", VUVAZI_RUNTIME_UI_CHOICE, 0, 9, 1, labels, 3, values}, "Unavailable"},
        {{"three", "A", "", "", VUVAZI_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr}, "OPEN"},
        {{"three", "A", "", "", VUVAZI_RUNTIME_UI_TEXT, 0, 0, 0, nullptr, 0, nullptr}, "(not set)"},
    };
    VuvaziRuntimeUi* ui = make_menu("T");
    for (const Case& c : cases) {
        char out[128];
        runtime_ui_imgui_value_text(ui, &c.item, out, sizeof(out));
        EXPECT_STREQ(out, c.shown) << c.item.type;
    }
    vuvazi_runtime_ui_destroy(ui);
}

}  // namespace

// The footer's rows: hints follow each other while they fit, Resume takes
// the end of the last row or a row of its own, and rows too few for the
// pieces leave them out from the last on, the kept one never.
TEST(ImGuiFooterLayout, hints_flow_and_resume_keeps_clear) {
    const float widths[3] = {120, 90, 170};
    const struct {
        float width;
        int max_rows;
        size_t keep;
        bool drawn[3];
        int rows, resume_row;
        int row[3];
        bool fits;
    } cases[] = {
        {600, 9, 0, {1, 1, 1}, 1, 0, {0, 0, 0}, true},   // 120+20+90+20+170 = 420, Resume 80 beside
        {430, 9, 0, {1, 1, 1}, 2, 1, {0, 0, 0}, true},   // the hints fill the row, Resume below
        {300, 9, 0, {1, 1, 1}, 2, 1, {0, 0, 1}, true},   // the third hint on a row of its own, Resume beside it
        {250, 9, 0, {1, 1, 1}, 3, 2, {0, 0, 1}, true},   // 170+20+80 = 270: Resume below
        {150, 9, 0, {1, 1, 1}, 4, 3, {0, 1, 2}, false},  // 170 is wider than the row
        {250, 2, 0, {1, 1, 0}, 2, 1, {0, 0, 0}, true},   // two rows: the third hint is left out
        {420, 1, 2, {1, 0, 1}, 1, 0, {0, 0, 0}, true},   // one row: the second goes, the kept third stays
        {200, 2, 2, {0, 0, 1}, 2, 1, {0, 0, 0}, true},   // 120 and 170 take two rows and Resume a third
        {150, 1, 0, {1, 0, 0}, 2, 1, {0, 0, 0}, false},  // the kept hint stays, rows or not
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        SCOPED_TRACE(c.max_rows);
        const RuntimeUiFooterLayout l = runtime_ui_footer_layout(widths, 3, 20, 80, c.width, c.max_rows, c.keep);
        EXPECT_EQ(l.rows, c.rows);
        EXPECT_EQ(l.resume_row, c.resume_row);
        EXPECT_EQ(l.fits, c.fits);
        float end = 0.0f;
        int last_row = -1;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(l.drawn[i], c.drawn[i]) << i;
            if (!l.drawn[i]) continue;
            EXPECT_EQ(l.row[i], c.row[i]) << i;
            EXPECT_FLOAT_EQ(l.x[i], l.row[i] != last_row ? 0.0f : end + 20) << i;
            end = l.x[i] + widths[i];
            last_row = l.row[i];
        }
    }
}
