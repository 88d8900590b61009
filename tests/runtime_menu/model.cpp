// The runtime menu's model: sections, navigation, value changes, status,
// backdrop and the standard items, on a small table of items whose values
// live in this test.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/runtime_menu/runtime_ui.h"

namespace {

// Feeds inputs to the menu model and reads back its fields, with no renderer involved. The model
// reaches the item values through the callbacks in its config, and those callbacks work on the one
// shared `s_host`, which also records saves, actions and visibility changes. The fixture therefore
// replaces `s_host` before it builds each menu. The standard menu and choice label tests at the
// end use neither the fixture nor the host.
struct Host {
    int values[8] = {};
    bool readable = true;
    int saved = 0;
    int activated = 0;
    std::vector<int> visibility;
};
Host s_host;

// The first character of a key is the digit of its slot in `values`, so a key whose value is read
// or written must start with 0 to 7.
int index_of(const VuvaziRuntimeUiItem* item) { return item->key[0] - '0'; }
int get_value(void*, const VuvaziRuntimeUiItem* item, int* out) {
    // Returning 0 tells the menu that the value can't be read, and `*out` is left as it was.
    if (!s_host.readable) return 0;
    *out = s_host.values[index_of(item)];
    return 1;
}
int set_value(void*, const VuvaziRuntimeUiItem* item, int value) {
    s_host.values[index_of(item)] = value;
    return 1;
}
// The comma expression counts the call first and then yields 1 for success, which the menu shows
// as "Done".
int activate(void*, const VuvaziRuntimeUiItem*) { return ++s_host.activated, 1; }
void on_saved(void*) { ++s_host.saved; }
// Kept as a list rather than a flag, so that a repeated or missing report shows up as well as a
// wrong one.
void on_visibility(void*, int open) { s_host.visibility.push_back(open); }

// The item's range is 0 to 2 but 1 is not listed, so a stored 1 is in range and still matches no
// choice.
const int32_t kGappedValues[] = {0, 2};
const char* const kGappedLabels[] = {"zero", "two"};
const char* const kThree[] = {"a", "b", "c"};

// Keys are the value index.
const VuvaziRuntimeUiItem kItems[] = {
    {"0", "A", "Toggle", "", VUVAZI_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr},
    {"1", "B", "Range", "", VUVAZI_RUNTIME_UI_RANGE, 0, 100, 5, nullptr, 0, nullptr},
    {"2", "A", "Gapped", "", VUVAZI_RUNTIME_UI_CHOICE, 0, 2, 1, kGappedLabels, 2, kGappedValues},
    {"3", "", "Cycle", "", VUVAZI_RUNTIME_UI_CHOICE, 1, 3, 1, kThree, 3, nullptr},
    {"4", nullptr, "Run", "", VUVAZI_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr},
};

VuvaziRuntimeUiConfig config(void) {
    VuvaziRuntimeUiConfig c{};
    c.title = "Test";
    // The menu hands out pointers into this very array, as the section test checks, so the table
    // must live at least as long as the menu.
    c.items = kItems;
    c.item_count = sizeof(kItems) / sizeof(kItems[0]);
    c.get_value = get_value;
    c.set_value = set_value;
    c.activate = activate;
    c.on_saved = on_saved;
    c.on_visibility = on_visibility;
    return c;
}

class Menu : public ::testing::Test {
protected:
    void SetUp() override {
        // A whole new Host, so that counts and visibility reports from an earlier test can't leak
        // into this one.
        s_host = Host{};
        const VuvaziRuntimeUiConfig c = config();
        ui_ = vuvazi_runtime_ui_create(&c);
        ASSERT_NE(ui_, nullptr);
    }
    void TearDown() override { vuvazi_runtime_ui_destroy(ui_); }
    // Enters section `s` and selects its item `i`.
    void select(size_t s, size_t i) {
        // Opening an open menu again must be harmless here, since the value test calls this for
        // each case without closing in between.
        vuvazi_runtime_ui_open(ui_);
        vuvazi_runtime_ui_enter_section(ui_, s);
        // Written straight into the model, and after the section is entered, because the index
        // counts within that section only.
        ui_->selected_item = i;
    }
    VuvaziRuntimeUi* ui_ = nullptr;
};

// A section takes its place from the first item that names it, so "A" gathers items 0 and 2
// although "B" comes between them. Items 3 and 4 name none and share "Settings". Asking past the
// last section or item gives 0 or null.
TEST_F(Menu, sections_in_first_use_order_with_settings_for_blank_names) {
    ASSERT_EQ(ui_->section_count, 3u);
    EXPECT_STREQ(ui_->sections[0], "A");
    EXPECT_STREQ(ui_->sections[1], "B");
    EXPECT_STREQ(ui_->sections[2], "Settings");
    EXPECT_EQ(vuvazi_runtime_ui_section_item_count(ui_, 0), 2u);
    EXPECT_EQ(vuvazi_runtime_ui_section_item_count(ui_, 2), 2u);
    EXPECT_EQ(vuvazi_runtime_ui_section_item_count(ui_, 3), 0u);
    EXPECT_EQ(vuvazi_runtime_ui_section_item(ui_, 0, 1), &kItems[2]);
    EXPECT_EQ(vuvazi_runtime_ui_section_item(ui_, 0, 2), nullptr);
    EXPECT_FLOAT_EQ(ui_->dim, 150.0f / 255.0f);
}

// Ranges clamp, choices wrap and a toggle flips in either direction: 98 + 5 is cut to 100, 3 - 5
// to 0, and a choice of 3 steps on to 1. The gapped choice moves by place in its value list, not
// by number. An unlisted 1 counts as place 0, and with two places a step either way lands on place
// 1, which holds 2.
TEST_F(Menu, value_changes_by_type) {
    struct Case {
        const char* what;
        size_t section, item;
        int value_index, start;
        int input, repeat;
        int expected;
    };
    const Case cases[] = {
        {"toggle flips on right", 0, 0, 0, 0, VUVAZI_RUNTIME_UI_INPUT_RIGHT, 0, 1},
        {"toggle flips on left too", 0, 0, 0, 1, VUVAZI_RUNTIME_UI_INPUT_LEFT, 0, 0},
        {"held toggle changes once", 0, 0, 0, 0, VUVAZI_RUNTIME_UI_INPUT_RIGHT, 1, 0},
        {"range 98 to 100 at step 5", 1, 0, 1, 98, VUVAZI_RUNTIME_UI_INPUT_RIGHT, 0, 100},
        {"range stays at its top", 1, 0, 1, 100, VUVAZI_RUNTIME_UI_INPUT_RIGHT, 0, 100},
        {"range repeats", 1, 0, 1, 50, VUVAZI_RUNTIME_UI_INPUT_LEFT, 1, 45},
        {"range stops at 0", 1, 0, 1, 3, VUVAZI_RUNTIME_UI_INPUT_LEFT, 0, 0},
        {"missing value 1 counts as index 0: right", 0, 1, 2, 1, VUVAZI_RUNTIME_UI_INPUT_RIGHT, 0, 2},
        {"missing value 1 counts as index 0: left", 0, 1, 2, 1, VUVAZI_RUNTIME_UI_INPUT_LEFT, 0, 2},
        {"values wrap", 0, 1, 2, 2, VUVAZI_RUNTIME_UI_INPUT_RIGHT, 0, 0},
        {"choice wraps up", 2, 0, 3, 3, VUVAZI_RUNTIME_UI_INPUT_RIGHT, 0, 1},
        {"choice wraps down", 2, 0, 3, 1, VUVAZI_RUNTIME_UI_INPUT_LEFT, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_host.values[c.value_index] = c.start;
        s_host.saved = 0;
        select(c.section, c.item);
        // The input counts as taken even when the value can't move, as with a held toggle or a
        // range at its top.
        EXPECT_EQ(vuvazi_runtime_ui_handle_input(ui_, c.input, 1, c.repeat), 1);
        EXPECT_EQ(s_host.values[c.value_index], c.expected);
        // A save is expected only for a real change, so pressing right on a range already at 100
        // must not report one.
        const bool changed = c.start != c.expected;
        EXPECT_EQ(s_host.saved, changed ? 1 : 0);
        if (changed) {
            EXPECT_STREQ(ui_->status, "Saved");
        }
        // One menu serves all the cases, so a "Saved" left from an earlier case would let a later
        // check pass by mistake.
        ui_->status_frames = 0;
        ui_->status[0] = 0;
    }
    // Unreadable values change nothing.
    s_host.readable = false;
    select(1, 0);
    // 10 lies well inside the range, so a step that got through would show as 15.
    s_host.values[1] = 10;
    vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_RIGHT, 1, 0);
    EXPECT_EQ(s_host.values[1], 10);
}

TEST_F(Menu, navigation_opening_back_and_closed_inputs) {
    struct Case {
        int input, pressed, repeat;
    };
    // A closed menu reacts only to a fresh toggle press. A repeat, a release, accept and back each
    // return 0, which tells the caller that the input was not taken.
    const Case closed_inputs[] = {{VUVAZI_RUNTIME_UI_INPUT_TOGGLE, 1, 1}, {VUVAZI_RUNTIME_UI_INPUT_TOGGLE, 0, 0},
                                  {VUVAZI_RUNTIME_UI_INPUT_ACCEPT, 1, 0}, {VUVAZI_RUNTIME_UI_INPUT_BACK, 1, 0}};
    for (const Case& c : closed_inputs) {
        EXPECT_EQ(vuvazi_runtime_ui_handle_input(ui_, c.input, c.pressed, c.repeat), 0);
        EXPECT_FALSE(vuvazi_runtime_ui_is_open(ui_));
    }
    EXPECT_EQ(vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_TOGGLE, 1, 0), 1);
    EXPECT_TRUE(vuvazi_runtime_ui_is_open(ui_));
    EXPECT_EQ(s_host.visibility, (std::vector<int>{1}));
    // Up from the first section wraps to the last; accept enters it.
    EXPECT_EQ(vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_UP, 1, 0), 1);
    EXPECT_EQ(ui_->selected_section, 2u);
    EXPECT_EQ(vuvazi_runtime_ui_handle_input(ui_, 99, 1, 0), 1) << "an open menu takes every input";
    vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_TRUE(ui_->in_section);
    // Moving the selection accepts a held key, unlike toggles and actions, which need a fresh
    // press.
    vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_DOWN, 1, 1);
    EXPECT_EQ(ui_->selected_item, 1u);
    vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_ACCEPT, 1, 0);
    EXPECT_EQ(s_host.activated, 1);
    EXPECT_STREQ(ui_->status, "Done");
    vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_ACCEPT, 1, 1);
    EXPECT_EQ(s_host.activated, 1) << "a held accept runs an action once";
    // Back undoes one level at a time: the first press leaves the section and resets the item to
    // 0, the second closes the menu.
    vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_BACK, 1, 0);
    EXPECT_FALSE(ui_->in_section);
    EXPECT_EQ(ui_->selected_item, 0u);
    EXPECT_TRUE(vuvazi_runtime_ui_is_open(ui_));
    vuvazi_runtime_ui_handle_input(ui_, VUVAZI_RUNTIME_UI_INPUT_BACK, 1, 0);
    EXPECT_FALSE(vuvazi_runtime_ui_is_open(ui_));
    // Exactly one report for opening and one for closing; the inputs refused at the start and the
    // moves between sections add none.
    EXPECT_EQ(s_host.visibility, (std::vector<int>{1, 0}));
    EXPECT_EQ(ui_->selected_section, 2u) << "the section survives closing";
}

TEST_F(Menu, status_and_backdrop_limits) {
    vuvazi_runtime_ui_set_status(ui_, std::string(60, 'x').c_str());
    // A text that is too long is cut, not refused: 60 characters become 47.
    EXPECT_EQ(std::strlen(ui_->status), 47u);
    // The lifetime is counted in frames, so 180 lasts three seconds at 60 frames a second.
    EXPECT_EQ(ui_->status_frames, 180);
    vuvazi_runtime_ui_set_status(ui_, "");
    EXPECT_EQ(ui_->status_frames, 0);
    vuvazi_runtime_ui_set_backdrop(ui_, -0.5f, 2.0f);
    EXPECT_FLOAT_EQ(ui_->dim, 0.0f);
    EXPECT_FLOAT_EQ(ui_->opacity, 1.0f);
}

// A menu with nothing to list is refused with null, whether the config is missing, has no flags or
// has no items.
TEST(StandardMenu, flags_build_the_standard_items_in_order) {
    VuvaziRuntimeUiStandardConfig none{};
    EXPECT_EQ(vuvazi_runtime_ui_create_standard(&none), nullptr);
    EXPECT_EQ(vuvazi_runtime_ui_create_standard(nullptr), nullptr);
    VuvaziRuntimeUiConfig empty{};
    EXPECT_EQ(vuvazi_runtime_ui_create(&empty), nullptr);

    VuvaziRuntimeUiStandardConfig two{};
    two.standard_flags = (1u << 0) | (1u << 15);
    VuvaziRuntimeUi* ui = vuvazi_runtime_ui_create_standard(&two);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->config.item_count, 2u);
    EXPECT_STREQ(ui->config.items[0].label, "Fullscreen");
    EXPECT_STREQ(ui->config.items[1].label, "Reset game");
    ASSERT_EQ(ui->section_count, 2u);
    EXPECT_STREQ(ui->sections[0], "Display");
    EXPECT_STREQ(ui->sections[1], "System");
    vuvazi_runtime_ui_destroy(ui);

    // Bit 16 comes between bits 6 and 7; the view mode lists its values.
    VuvaziRuntimeUiStandardConfig more{};
    // The order in which the flags are combined has no effect; the items follow a fixed order,
    // here bits 2, 6, 16 and 7.
    more.standard_flags = (1u << 7) | (1u << 16) | (1u << 6) | (1u << 2);
    // One flag gives two choices: a first one that needs no flag, then "Adaptive", whose value is
    // its bit number. Its place is 1 but its value 2, so the item needs a value list.
    more.view_mode_flags = 1u << 2;
    more.max_resolution_scale = 4;
    ui = vuvazi_runtime_ui_create_standard(&more);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->config.item_count, 4u);
    EXPECT_STREQ(ui->config.items[0].key, "display.view_mode");
    EXPECT_EQ(ui->config.items[0].choice_count, 2u);
    EXPECT_EQ(ui->config.items[0].choice_values[1], 2);
    EXPECT_STREQ(ui->config.items[0].choices[1], "Adaptive");
    EXPECT_STREQ(ui->config.items[1].key, "graphics.texture_filter");
    EXPECT_STREQ(ui->config.items[2].key, "graphics.fmv_filter");
    EXPECT_STREQ(ui->config.items[3].key, "graphics.resolution_scale");
    EXPECT_EQ(ui->config.items[3].max, 4);
    vuvazi_runtime_ui_destroy(ui);
}

TEST(MenuChoiceLabel, a_value_finds_its_label_by_place_or_by_offset) {
    const char* const labels[] = {"Off", "Low", "High"};
    const int32_t values[] = {0, 5, 9};
    // Without a value list the label's place is the value minus the minimum: 3 - 1 = 2 is "High".
    // The choice count is 0 here, so the range alone bounds the lookup, and 0 and 4 have no label.
    const VuvaziRuntimeUiItem by_offset{"k", "A", "", "", VUVAZI_RUNTIME_UI_CHOICE, 1, 3, 1, labels, 0, nullptr};
    // With a value list only an exact match counts. An unlisted 1 has no label, although a value
    // change would treat it as place 0.
    const VuvaziRuntimeUiItem by_value{"k", "A", "", "", VUVAZI_RUNTIME_UI_CHOICE, 0, 9, 1, labels, 3, values};
    // A count of 3 without a label array must give null rather than read through the missing
    // pointer.
    const VuvaziRuntimeUiItem no_labels{"k", "A", "", "", VUVAZI_RUNTIME_UI_CHOICE, 0, 2, 1, nullptr, 3, nullptr};
    struct Case {
        const VuvaziRuntimeUiItem* item;
        int value;
        const char* label;  // null: none
    } const cases[] = {
        {&by_offset, 1, "Off"}, {&by_offset, 3, "High"},  {&by_offset, 0, nullptr}, {&by_offset, 4, nullptr},
        {&by_value, 5, "Low"},  {&by_value, 9, "High"},   {&by_value, 1, nullptr},  {&no_labels, 0, nullptr},
        {nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        const char* label = vuvazi_runtime_ui_choice_label(c.item, c.value);
        if (c.label)
            EXPECT_STREQ(label, c.label) << c.value;
        else
            EXPECT_EQ(label, nullptr) << c.value;
    }
}

}  // namespace
