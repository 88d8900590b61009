// The option package the launcher's mods view reads: the table, the package
// and its features, switching features, every option's value and choices,
// setting options from texts with their error texts, and that no text is
// cut by its record.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "game/map_screen.h"
#include "game/option_package.h"
#include "game/options.h"
#include "tests/support/xvfb_rerun.h"

using namespace gamefix;

namespace {

// Reads the options as a launcher would, through the callback table, and compares the records with
// the options store behind it. The helpers below wrap one callback each: they build the id record,
// pass a zeroed result record and hand it back by value. Tests change the store either through the
// table, with set() and enable(), or directly with the vellora_set_ functions, then look at the
// other side. The store, the last error text, the layer probe and the key bindings are shared by
// the whole process, so the order of calls inside a test matters and several expectations build on
// earlier ones.
const VuvaziLauncherCModCallbacks& mods() { return *game_hooks()->get_mods(nullptr); }

// A feature record whose first field is the id, as the launcher passes it.
struct Id {
    // snprintf cuts a longer id to 95 characters and still terminates it, so a mistyped long id is
    // refused as unknown instead of being read past its end.
    char id[96];
    explicit Id(const char* text) { std::snprintf(id, sizeof id, "%s", text); }
};

// Returns the record by value, zeroed beforehand, so a refused index gives empty texts along with
// the failure. EXPECT is used because ASSERT cannot leave a function that returns a value.
VuvaziLauncherCModFeature feature(int index) {
    VuvaziLauncherCModFeature f{};
    EXPECT_EQ(mods().feature_get(nullptr, index, &f), 1);
    return f;
}

// Finds a feature's place by its id, so a test need not know the order. The bound is the feature
// count that table_package_and_features pins; an id not found gives -1, which feature() then
// reports as a failed read.
int feature_index(const char* id) {
    for (int i = 0; i < 11; ++i)
        if (std::strcmp(feature(i).id, id) == 0) return i;
    return -1;
}

// Reads an option by place and expects it to exist. The feature id and index go into the message
// because callers run this in loops.
VuvaziLauncherCModOption option(const char* fid, int index) {
    VuvaziLauncherCModOption o{};
    const Id id(fid);
    EXPECT_EQ(mods().feature_option_get(nullptr, "vellora", &id, index, &o), 1) << fid << " " << index;
    return o;
}

// Walks the options by index until the callback returns 0, which is the only end of the list it
// relies on. A missing key is a test failure and yields a zeroed record, so the caller's
// comparisons go on without touching stray memory.
VuvaziLauncherCModOption option_named(const char* fid, const char* key) {
    for (int i = 0;; ++i) {
        VuvaziLauncherCModOption o{};
        const Id id(fid);
        if (!mods().feature_option_get(nullptr, "vellora", &id, i, &o)) break;
        if (std::strcmp(o.key, key) == 0) return o;
    }
    ADD_FAILURE() << "no option " << key;
    return {};
}

// Collects choices until the callback returns 0. An unknown key and an option without choices both
// give an empty vector, so callers check the size with ASSERT before they index into it.
std::vector<VuvaziLauncherCModChoice> choices(const char* fid, const char* key) {
    std::vector<VuvaziLauncherCModChoice> out;
    const Id id(fid);
    for (int i = 0;; ++i) {
        VuvaziLauncherCModChoice c{};
        if (!mods().feature_choice_get(nullptr, "vellora", &id, key, i, &c)) break;
        out.push_back(c);
    }
    return out;
}

// Returns the callback's own answer, 1 for a text that was taken and 0 for a refused one. The
// reason for a refusal has to be fetched with last_error() before another call can replace it.
int set(const char* fid, const char* key, const char* value) {
    const Id id(fid);
    return mods().feature_set_option(nullptr, "vellora", &id, key, value);
}

// Takes the package id as a parameter, unlike the other helpers, so that a foreign or null package
// can be tried.
int enable(const char* package, const char* fid, int on) {
    const Id id(fid);
    return mods().feature_enable(nullptr, package, &id, on);
}

// Each test gets its own state folder and a layer probe that answers 1. With a probe answering 0,
// every feature's status turns into the "Off for this ROM" text and the status checks of the other
// tests would fail.
struct OptionPackage : ::testing::Test {
    StateDir dir;
    // The package as it reads in a build of the game itself.
    void SetUp() override {
        // The lambda captures nothing, so it converts to the plain function pointer the setter
        // takes.
        vellora_option_package_set_layer_probe([] { return 1; });
    }
    // The probe is held by the process and not by the fixture, so it has to be taken back or it
    // would outlive the test that set it.
    void TearDown() override { vellora_option_package_set_layer_probe(nullptr); }
};

// Pins the fixed part of the table: its labels, the slots left null, the single package, and the
// order and option counts of the features. Other tests use feature indexes such as 1, 6 and 9
// directly, so a change of order here has to be carried over to them.
TEST_F(OptionPackage, table_package_and_features) {
    const VuvaziLauncherCModCallbacks& t = mods();
    EXPECT_EQ(t.user_data, nullptr);
    EXPECT_STREQ(t.extension, ".gbmod");
    EXPECT_STREQ(t.file_type_label, "Kestrun mod package (.gbmod)");
    // A launcher has to test these four slots before calling them, since the table leaves them
    // null.
    EXPECT_EQ(t.package_option_get, nullptr);
    EXPECT_EQ(t.set_package_enabled, nullptr);
    EXPECT_EQ(t.validation_count, nullptr);
    EXPECT_EQ(t.owner_file_count, nullptr);
    EXPECT_EQ(t.package_count(nullptr), 1);

    VuvaziLauncherCModPackage p{};
    ASSERT_EQ(t.package_get(nullptr, 0, &p), 1);
    EXPECT_STREQ(p.id, "vellora");
    EXPECT_STREQ(p.version, "1.0");
    EXPECT_STREQ(p.title, "Vellora options");
    EXPECT_STREQ(p.description, "Built-in options of the Vellora recompilation.");
    EXPECT_STREQ(p.notice, "Built in");
    EXPECT_EQ(p.enabled, 1);
    // An index past the only package and a null result record are both answered with 0.
    EXPECT_EQ(t.package_get(nullptr, 1, &p), 0);
    EXPECT_EQ(t.package_get(nullptr, 0, nullptr), 0);

    // Installing is refused whatever the path, and the reason is read straight afterwards from
    // last_error().
    EXPECT_EQ(t.install_archive(nullptr, "/tmp/x.gbmod"), 0);
    EXPECT_STREQ(t.last_error(nullptr), "Vellora's options are built in; there are no mod packages to install.");

    EXPECT_EQ(t.feature_count(nullptr), 11);
    const char* const ids[] = {"gba_enhanced", "expanded_view", "remove_slowdown", "reduce_input_lag",
                               "smooth_moves", "easy_dance", "text_speed", "transform_buttons", "map", "clock",
                               "marrowcart_stays"};
    // Runs parallel to ids: expanded_view, at index 1, has 8 options and text_speed, at index 6,
    // has 1. A new option needs its count raised here.
    const int counts[] = {1, 8, 0, 0, 4, 2, 1, 3, 3, 2, 0};
    for (int i = 0; i < 11; ++i) {
        const VuvaziLauncherCModFeature f = feature(i);
        EXPECT_STREQ(f.id, ids[i]);
        EXPECT_STREQ(f.package_id, "vellora");
        EXPECT_STREQ(f.package_title, "Vellora options");
        EXPECT_EQ(f.option_count, counts[i]) << ids[i];
        // The counts are what the option reads give.
        VuvaziLauncherCModOption o{};
        const Id id(ids[i]);
        // The first index past the end must be refused and the last one accepted. For
        // expanded_view, index 8 gives 0 and index 7 gives 1.
        EXPECT_EQ(t.feature_option_get(nullptr, "vellora", &id, counts[i], &o), 0) << ids[i];
        // A feature without options has no last index; counts[i] - 1 would be -1.
        if (counts[i]) {
            EXPECT_EQ(t.feature_option_get(nullptr, "vellora", &id, counts[i] - 1, &o), 1) << ids[i];
        }
    }
    EXPECT_STREQ(feature(0).group, "Game Boy Advance");
    EXPECT_STREQ(feature(1).group, "Display");
    EXPECT_STREQ(feature(9).name, "Day and night clock");

    // Index 11 leaves the record as it was.
    VuvaziLauncherCModFeature f;
    // Fills the record with a pattern that a write would disturb. The first and the last byte are
    // compared afterwards, which catches a record that was cleared or copied over as a whole
    // before the index was checked.
    std::memset(&f, 0x5A, sizeof f);
    EXPECT_EQ(t.feature_get(nullptr, 11, &f), 0);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&f)[0], 0x5A);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(&f)[sizeof f - 1], 0x5A);
    EXPECT_EQ(t.feature_get(nullptr, -1, &f), 0);
}

// A switch over a plain flag sets just that flag. The clock and the text speed have no flag of
// their own: their value 0 means off, so switching them off overwrites the chosen value.
TEST_F(OptionPackage, switching_features) {
    vellora_set_clock_mode(3);
    // Switching on a clock that is already on keeps its corner, 3. Only a clock at 0 is given a
    // new one.
    EXPECT_EQ(enable("vellora", "clock", 1), 1);
    EXPECT_EQ(vellora_clock_mode(), 3);
    EXPECT_STREQ(feature(9).status, "On: Bottom left");
    EXPECT_EQ(enable("vellora", "clock", 0), 1);
    EXPECT_EQ(vellora_clock_mode(), 0);
    EXPECT_STREQ(feature(9).status, "Off");
    EXPECT_EQ(enable("vellora", "clock", 1), 1);
    // The corner 3 was lost when the clock went to 0, so switching on again gives 2, the store's
    // default, and not the earlier choice.
    EXPECT_EQ(vellora_clock_mode(), 2);

    vellora_set_text_speed(4);
    EXPECT_EQ(enable("vellora", "text_speed", 1), 1);
    EXPECT_EQ(vellora_text_speed(), 4);
    EXPECT_STREQ(feature(6).status, "On: speed 4, B prints 5 letters a frame");
    enable("vellora", "text_speed", 0);
    EXPECT_EQ(feature(6).enabled, 0);
    enable("vellora", "text_speed", 1);
    // The same rule for the text speed: 4 survives being switched on a second time, but after a
    // switch off the speed comes back as 10.
    EXPECT_EQ(vellora_text_speed(), 10);
    EXPECT_STREQ(feature(6).status, "On: B prints text at once");

    // Pairs a feature with the getter that has to follow its switch. The nine features listed
    // below are those whose switch is a 0 or 1 setting in the store.
    struct Flag {
        const char* id;
        int (*get)(void);
    };
    for (const Flag c : {Flag{"gba_enhanced", vellora_gba_enhanced}, Flag{"expanded_view", vellora_expanded_view},
                         Flag{"remove_slowdown", vellora_remove_slowdown},
                         Flag{"reduce_input_lag", vellora_reduce_input_lag}, Flag{"smooth_moves", vellora_smooth_moves},
                         Flag{"easy_dance", vellora_easy_dance}, Flag{"transform_buttons", vellora_transform_buttons},
                         Flag{"map", vellora_map_on}, Flag{"marrowcart_stays", vellora_marrowcart_stays}}) {
        // Goes on, off and on again, so both directions are seen whatever value the flag started
        // from.
        for (const int on : {1, 0, 1}) {
            EXPECT_EQ(enable("vellora", c.id, on), 1);
            EXPECT_EQ(c.get(), on) << c.id;
            // The record is read anew after each switch, which shows that enabled follows the
            // store and is not kept from an earlier read.
            EXPECT_EQ(feature(feature_index(c.id)).enabled, on) << c.id;
        }
    }

    // Set to 0 first, so that a refused call which switched the feature on all the same would show
    // in the last check.
    vellora_set_marrowcart_stays(0);
    // Four calls that must be refused: a foreign package, an unknown feature, a null package and a
    // null feature record.
    EXPECT_EQ(enable("other", "marrowcart_stays", 1), 0);
    EXPECT_EQ(enable("vellora", "nothing", 1), 0);
    EXPECT_EQ(enable(nullptr, "clock", 1), 0);
    EXPECT_EQ(mods().feature_enable(nullptr, "vellora", nullptr, 1), 0);
    EXPECT_EQ(vellora_marrowcart_stays(), 0);
}

// Name and status are composed from the store at each read. Sizes are shown with their ratio, by
// name where a preset matches and as a number otherwise: 300 / 240 reads as custom 1.25:1.
TEST_F(OptionPackage, names_and_status_lines_follow_the_store) {
    EXPECT_STREQ(feature(1).name, "Expanded view (256 x 240)");
    EXPECT_STREQ(feature(1).status, "Off: original 160 x 144");
    enable("vellora", "expanded_view", 1);
    EXPECT_STREQ(feature(1).status, "On: 256 x 240 world view (NES 16:15)");
    vellora_set_view_size(300, 240);
    EXPECT_STREQ(feature(1).name, "Expanded view (300 x 240)");
    EXPECT_STREQ(feature(1).status, "On: 300 x 240 world view (custom 1.25:1)");
    vellora_set_view_adaptive(1);
    EXPECT_STREQ(feature(1).name, "Expanded view (adaptive)");
    EXPECT_STREQ(feature(1).status, "On: adaptive, at least 240 tall");  // no desktop to read here

    // One status line to check: setup changes the store, then the feature at index must read as
    // text.
    struct Status {
        int index;
        void (*setup)();
        const char* text;
    };
    // The rows run in order on one store and nothing is reset between them, so a row sees the
    // changes of the rows above it. The last row has an empty setup, as its text is that of the
    // default setting.
    for (const Status c : {
             Status{0, [] { vellora_set_original_colors(0); }, "On: GBA extras with the brightened GBA colors"},
             Status{0, [] { vellora_set_gba_enhanced(0); }, "Off: plain Game Boy Color"},
             Status{4, [] { vellora_set_whip_moving(2); vellora_set_air_speed_b(0); },
                    "On: whip cancel, original air speed, B for a faster crawl, transformations too"},
             Status{5, [] { vellora_set_quick_steps(0); }, "On: rhythm steps, invincible after transforming"},
             Status{7, [] { vellora_set_hud_mode(4); }, "On: HUD Bottom right"},
             Status{7, [] { vellora_set_hud_mode(0); }, "On: no HUD"},
             Status{8, [] { vellora_set_map_whole(1); }, "On: the whole map"},
             Status{10, [] {}, "Off: moves on, as in the original"},
         }) {
        c.setup();
        EXPECT_STREQ(feature(c.index).status, c.text);
    }
}

// The first part runs a table of texts against feature_set_option, the second follows options
// whose text maps to more than one stored value. Parsing is strict: a unit, a doubled suffix or a
// number outside the range refuses the text with an error that quotes it.
TEST_F(OptionPackage, setting_options_from_texts) {
    struct Case {
        const char* feature;
        const char* key;
        const char* value;
        int ok;
        const char* error;  // null: not checked
    };
    // The accepted texts for speed, whip, clock corner, layout, map size and colors come last, so
    // the values checked after the loop are theirs. Rows for an unknown feature, or for a key
    // belonging to another feature, expect the refusal alone.
    const Case cases[] = {
        {"expanded_view", "original_view", "65x", 0, "Unknown original view scale '65x'."},
        {"expanded_view", "original_view", "64x", 1, nullptr},  // the greatest whole scale
        {"expanded_view", "original_view", "0x", 0, "Unknown original view scale '0x'."},
        {"expanded_view", "original_view", "3xx", 0, "Unknown original view scale '3xx'."},
        {"expanded_view", "ui_size", "9", 0, "Unknown bottom UI size '9'."},
        {"expanded_view", "width", "300px", 0, "'300px' is not a whole number of pixels."},
        {"expanded_view", "height", "", 0, "'' is not a whole number of pixels."},
        {"expanded_view", "zoom", "huge", 0, "Unknown zoom 'huge'."},
        {"expanded_view", "room_zoom", "most", 0, "Unknown room zoom 'most'."},
        {"expanded_view", "ui_fit", "over", 0, "Unknown setting for the world above the bottom UI 'over'."},
        {"expanded_view", "aspect", "5:4", 0, "Unknown aspect ratio '5:4'."},
        {"text_speed", "speed", "11", 0, "Unknown setting '11' for 'speed'."},
        {"text_speed", "speed", "-1", 0, "Unknown setting '-1' for 'speed'."},
        {"transform_buttons", "hud_size", "10", 0, "Unknown HUD size '10'."},
        {"gba_enhanced", "colors", "sepia", 0, "Unknown color setting 'sepia'."},
        {"map", "map_size", "0", 0, "Unknown setting '0' for 'map_size'."},
        {"clock", "clock_corner", "off", 0, "Unknown setting 'off' for 'clock_corner'."},
        {"smooth_moves", "whip", "b", 0, "Unknown setting 'b' for 'whip'."},
        {"remove_slowdown", "anything", "1", 0, nullptr},
        {"text_speed", "hud", "off", 0, nullptr},
        {"nothing", "speed", "1", 0, nullptr},
        {"text_speed", "speed", "3", 1, nullptr},
        {"smooth_moves", "whip", "cancel", 1, nullptr},
        {"clock", "clock_corner", "bottom_left", 1, nullptr},
        {"transform_buttons", "hud_layout", "row", 1, nullptr},
        {"map", "map_size", "auto", 1, nullptr},
        {"gba_enhanced", "colors", "gba", 1, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set(c.feature, c.key, c.value), c.ok) << c.feature << " " << c.key << " " << c.value;
        if (c.error) {
            // Read directly after the failing call, since the next refused row replaces the text.
            EXPECT_STREQ(mods().last_error(nullptr), c.error);
        }
    }
    // The stored numbers behind the accepted texts: cancel is 2, bottom_left is 3, row means 6
    // columns, auto is 0, and gba clears the original colors.
    EXPECT_EQ(vellora_text_speed(), 3);
    EXPECT_EQ(vellora_whip_moving(), 2);
    EXPECT_EQ(vellora_clock_mode(), 3);
    EXPECT_EQ(vellora_hud_columns(), 6);
    EXPECT_EQ(vellora_map_size(), 0);
    EXPECT_EQ(vellora_original_colors(), 0);

    // The original view: a whole scale, then a mode that keeps it.
    EXPECT_EQ(set("expanded_view", "original_view", "3x"), 1);
    // A text such as 3x sets two values at once, mode 4 and the scale 3. The option reads back as
    // 3x only from the two together.
    EXPECT_EQ(vellora_native_scaling(), 4);
    EXPECT_EQ(vellora_native_scale(), 3);
    EXPECT_STREQ(option_named("expanded_view", "original_view").value, "3x");
    EXPECT_EQ(set("expanded_view", "original_view", "pixel_perfect"), 1);
    EXPECT_EQ(vellora_native_scaling(), 0);
    // The scale stays at 3 under another mode, so a later return to a whole scale can still find
    // it.
    EXPECT_EQ(vellora_native_scale(), 3);
    EXPECT_EQ(set("expanded_view", "original_view", "in_view"), 1);
    EXPECT_EQ(vellora_native_scaling(), -2);

    EXPECT_EQ(set("expanded_view", "ui_size", "4"), 1);
    EXPECT_EQ(vellora_ui_scale(), 4);
    EXPECT_EQ(set("expanded_view", "ui_size", "auto"), 1);
    EXPECT_EQ(vellora_ui_scale(), 0);
    EXPECT_STREQ(option_named("expanded_view", "ui_size").value, "auto");

    // Sizes: a ratio at the current height, custom keeping the size, a width
    // far beyond an int saturating into the clamp.
    vellora_set_view_adaptive(1);
    EXPECT_EQ(set("expanded_view", "aspect", "16:9"), 1);
    // 240 * 16 / 9 is 426.67 and the fraction is dropped. Choosing a ratio also ends the adaptive
    // size, which was switched on just above for this check.
    EXPECT_EQ(vellora_view_width(), 426);
    EXPECT_EQ(vellora_view_height(), 240);
    EXPECT_EQ(vellora_view_adaptive(), 0);
    EXPECT_STREQ(option_named("expanded_view", "aspect").value, "16:9");
    EXPECT_EQ(set("expanded_view", "aspect", "custom"), 1);
    EXPECT_EQ(vellora_view_width(), 426);
    EXPECT_EQ(vellora_view_adaptive(), 0);
    EXPECT_EQ(set("expanded_view", "width", "99999999999999999999"), 1);
    // The text is a valid whole number, so it is taken and limited to 8192 instead of refused. In
    // the same way -5 becomes the least width, 160.
    EXPECT_EQ(vellora_view_width(), 8192);
    EXPECT_EQ(set("expanded_view", "width", "-5"), 1);
    EXPECT_EQ(vellora_view_width(), 160);
    // 160 x 240 matches no preset ratio, so the option reads custom although custom was not chosen
    // again.
    EXPECT_STREQ(option_named("expanded_view", "aspect").value, "custom");
    EXPECT_EQ(set("expanded_view", "aspect", "adaptive"), 1);
    EXPECT_EQ(vellora_view_adaptive(), 1);
    // With the adaptive size the height is a lower limit, and the label says so.
    EXPECT_STREQ(option_named("expanded_view", "height").label, "Least height (pixels)");
    // The expanded view has to be on here, as its options are all disabled while it is off. Then
    // only the width is disabled, because the adaptive size works it out from the desktop.
    vellora_set_expanded_view(1);
    EXPECT_EQ(option_named("expanded_view", "width").disabled, 1);
    EXPECT_EQ(option_named("expanded_view", "height").disabled, 0);
}

// The labels carry the sizes that each choice would set, so they change with the store. The custom
// label shows a size only once the current one matches neither of the two presets.
TEST_F(OptionPackage, zoom_choices_at_the_default_size) {
    const std::vector<VuvaziLauncherCModChoice> z = choices("expanded_view", "zoom");
    ASSERT_EQ(z.size(), 3u);
    EXPECT_STREQ(z[0].label, "Original (160 x 144)");
    EXPECT_STREQ(z[1].label, "Default (256 x 240)");
    EXPECT_STREQ(z[2].label, "Custom (the Height below)");
    EXPECT_STREQ(option_named("expanded_view", "zoom").value, "default");
    EXPECT_EQ(set("expanded_view", "zoom", "original"), 1);
    // At 16:15 a height of 144 would give 144 * 16 / 15 = 153, which is below the least width, so
    // it becomes 160.
    EXPECT_EQ(vellora_view_width(), 160);
    EXPECT_EQ(vellora_view_height(), 144);
    vellora_set_view_size(300, 250);
    EXPECT_STREQ(choices("expanded_view", "zoom")[2].label, "Custom (300 x 250)");
    // 300 / 250 is 1.2. Index 8 is the last of the nine aspect choices, the custom one.
    EXPECT_STREQ(choices("expanded_view", "aspect")[8].label, "Custom (1.2:1)");
    EXPECT_STREQ(choices("expanded_view", "aspect")[2].label, "NES 16:15");
}

// Checks value, default and disabled flag together, first for the untouched store and then after
// single changes that should reach some options and leave others alone.
TEST_F(OptionPackage, option_values_and_disabled_flags) {
    struct Case {
        const char* feature;
        const char* key;
        const char* value;
        const char* default_value;
        int disabled;
    };
    // Defaults of the store, the expanded view off.
    for (const Case c : {Case{"gba_enhanced", "colors", "gbc", "gbc", 0},
                         Case{"expanded_view", "aspect", "16:15", "16:15", 1},
                         Case{"expanded_view", "room_zoom", "fill", "fill", 1},
                         Case{"expanded_view", "ui_size", "1", "1", 1},
                         Case{"expanded_view", "ui_fit", "fit", "fit", 1},
                         Case{"expanded_view", "original_view", "scaling_mode", "scaling_mode", 1},
                         Case{"smooth_moves", "whip", "slide", "slide", 0},
                         Case{"easy_dance", "steps", "quick", "quick", 0},
                         Case{"text_speed", "speed", "10", "10", 0},
                         Case{"transform_buttons", "hud", "top_left", "top_left", 0},
                         Case{"transform_buttons", "hud_layout", "3", "3", 0},
                         Case{"transform_buttons", "hud_size", "auto", "auto", 0},
                         Case{"map", "map_whole", "explored", "explored", 0},
                         Case{"map", "map_size", "picture", "picture", 0},
                         Case{"clock", "clock_corner", "top_right", "top_right", 0},
                         Case{"clock", "clock_size", "picture", "picture", 0}}) {
        // The defaults are read as texts, so this also ties each stored default to its name: a
        // stored whip mode of 1 reads slide, and a clock mode of 2 reads top_right.
        const VuvaziLauncherCModOption o = option_named(c.feature, c.key);
        EXPECT_STREQ(o.value, c.value) << c.key;
        EXPECT_STREQ(o.default_value, c.default_value) << c.key;
        EXPECT_EQ(o.disabled, c.disabled) << c.key;
    }
    const VuvaziLauncherCModOption speed = option("text_speed", 0);
    EXPECT_EQ(speed.kind, VUVAZI_MOD_OPTION_INTEGER);
    EXPECT_EQ(speed.min, 0);
    EXPECT_EQ(speed.max, 10);
    EXPECT_EQ(speed.step, 1);
    EXPECT_EQ(option("expanded_view", 0).choice_count, 9);
    EXPECT_STREQ(option("expanded_view", 0).group, "View size");
    EXPECT_STREQ(option("expanded_view", 7).group, "Bottom UI");

    // A group's options follow its own feature's switch, not another's.
    vellora_set_easy_dance(0);
    EXPECT_EQ(option_named("easy_dance", "steps").disabled, 1);
    EXPECT_EQ(option_named("smooth_moves", "whip").disabled, 0);
    vellora_set_easy_dance(1);
    vellora_set_smooth_moves(0);
    EXPECT_EQ(option_named("easy_dance", "steps").disabled, 0);
    EXPECT_EQ(option_named("smooth_moves", "whip").disabled, 1);
    vellora_set_smooth_moves(1);

    // Without a HUD its layout has nothing to act on and is disabled, while the hud option itself
    // stays open, as it is the one that brings the HUD back.
    vellora_set_hud_mode(0);
    EXPECT_EQ(option_named("transform_buttons", "hud_layout").disabled, 1);
    EXPECT_EQ(option_named("transform_buttons", "hud").disabled, 0);
    vellora_set_hud_columns(4);
    EXPECT_STREQ(option_named("transform_buttons", "hud_layout").value, "");
    vellora_set_clock_mode(0);
    // A clock that is off has no corner stored. The option then shows top_right, the corner that
    // switching the clock on would give.
    EXPECT_STREQ(option_named("clock", "clock_corner").value, "top_right");
    EXPECT_EQ(option_named("clock", "clock_size").disabled, 1);
    vellora_set_hud_size(5);
    EXPECT_STREQ(option_named("transform_buttons", "hud_size").value, "5");
    const std::vector<VuvaziLauncherCModChoice> sizes = choices("transform_buttons", "hud_size");
    // Picture comes first, then auto, then 1x to 8x, ten in all. This is not the order of the
    // stored numbers, where auto is 0 and picture is 9.
    ASSERT_EQ(sizes.size(), 10u);
    EXPECT_STREQ(sizes[0].value, "picture");
    EXPECT_STREQ(sizes[1].label, "Auto: half the original's pixels");
    EXPECT_STREQ(sizes[9].label, "8x");
    const std::vector<VuvaziLauncherCModChoice> corners = choices("clock", "clock_corner");
    ASSERT_EQ(corners.size(), 4u);
    EXPECT_STREQ(corners[0].value, "top_left");  // no "off": the feature's switch is that
    EXPECT_STREQ(corners[3].value, "bottom_right");
    EXPECT_EQ(choices("text_speed", "speed").size(), 0u);  // an integer range has no choices
}

// Every text the package writes, in both size modes, fits its record with
// room for the terminator (a text filling its field whole was cut).
TEST_F(OptionPackage, no_text_is_cut) {
    auto fits = [](const char* text, size_t size, const std::string& what) {
        // A field of 96 bytes holds at most 95 characters. A text of 95 may be a longer one that
        // was cut, so 94 is the longest that passes.
        EXPECT_LT(std::strlen(text), size - 1) << what;
    };
    for (const int adaptive : {0, 1}) {
        vellora_set_expanded_view(1);
        vellora_set_view_adaptive(adaptive);
        // Uses the greatest scale the store allows, so the option's value is spelled with two
        // digits when it is measured.
        vellora_set_native_scaling(4, 64);
        for (int i = 0; i < 11; ++i) {
            const VuvaziLauncherCModFeature f = feature(i);
            fits(f.name, sizeof f.name, f.id);
            fits(f.description, sizeof f.description, f.id);
            fits(f.status, sizeof f.status, f.id);
            for (int k = 0; k < f.option_count; ++k) {
                const VuvaziLauncherCModOption o = option(f.id, k);
                fits(o.label, sizeof o.label, o.key);
                fits(o.description, sizeof o.description, o.key);
                fits(o.value, sizeof o.value, o.key);
                const std::vector<VuvaziLauncherCModChoice> cs = choices(f.id, o.key);
                // choice_count is what a launcher would plan with, so it has to equal what reading
                // to the end gives, including 0 for an integer option.
                EXPECT_EQ(int(cs.size()), o.choice_count) << o.key;
                for (const VuvaziLauncherCModChoice& c : cs) {
                    fits(c.value, sizeof c.value, o.key);
                    fits(c.label, sizeof c.label, o.key);
                }
            }
        }
    }
}

// On a 1920 x 1080 desktop the whole scales go up to 7x: 13 choices ending
// with "Inside the view"; the adaptive size and its status read the desktop.
TEST_F(OptionPackage, original_view_choices_on_a_1080p_desktop) {
    if (kestrun_test::in_xvfb_child()) {
        // The desktop's size can be read only once the video subsystem is up.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        const std::vector<VuvaziLauncherCModChoice> cs = choices("expanded_view", "original_view");
        ASSERT_EQ(cs.size(), 13u);
        // 1920 / 160 is 12 and 1080 / 144 is 7 in whole numbers; the smaller one is the greatest
        // scale that fits, and 7 * 160 by 7 * 144 gives the 1120 x 1008 of the label.
        EXPECT_STREQ(cs[11].value, "7x");
        EXPECT_STREQ(cs[11].label, "7x (1120 x 1008)");
        EXPECT_STREQ(cs[12].value, "in_view");
        EXPECT_STREQ(cs[12].label, "Inside the view");
        vellora_set_expanded_view(1);
        vellora_set_view_adaptive(1);
        // The least height of 240 fits 4 times into 1080, so the view is 1920 / 4 = 480 by 1080 /
        // 4 = 270.
        EXPECT_STREQ(feature(1).status, "On: adaptive, at least 240 tall (480 x 270 fullscreen on this 1920 x 1080 screen)");
        EXPECT_STREQ(option_named("expanded_view", "width").value, "480");
        SDL_Quit();
        return;
    }
    // The name must match this test's suite and name exactly. After a rename the child would no
    // longer run these checks, so both have to be changed together.
    const kestrun_test::XvfbRun run = kestrun_test::rerun_under_xvfb(
        "OptionPackage.original_view_choices_on_a_1080p_desktop", dir.path, {}, {}, "1920x1080x24");
    if (run.skipped) GTEST_SKIP() << "xvfb-run is not installed";
    // The child's failed expectations reach this process only through its exit code.
    EXPECT_EQ(run.code, 0);
}

// The probe's answer affects what is shown, not what is stored: switching still succeeds and
// reaches the store, while every record carries the warning and the same status line.
TEST_F(OptionPackage, on_another_rom_every_feature_shows_its_own_setting_marked_off_for_this_rom) {
    // Replaces the probe that SetUp installed, so it has to come before the first record is read.
    vellora_option_package_set_layer_probe([] { return 0; });
    const VuvaziLauncherCModCallbacks& t = mods();
    for (int on : {0, 1}) {
        ASSERT_EQ(enable("vellora", "map", on), 1);
        EXPECT_EQ(vellora_map_on(), on);  // kept for a build of the game
        for (int i = 0; i < t.feature_count(nullptr); ++i) {
            VuvaziLauncherCModFeature f{};
            ASSERT_EQ(t.feature_get(nullptr, i, &f), 1);
            SCOPED_TRACE(f.id);
            // Only the map was switched here, so it is the one feature whose enabled value is
            // compared.
            if (strcmp(f.id, "map") == 0) {
                EXPECT_EQ(f.enabled, on) << "the box shows the stored setting";
            }
            EXPECT_EQ(f.warning, 1);
            EXPECT_STREQ(f.status, "Off for this ROM: the enhancements act on Vellora's own code only");
        }
    }
    vellora_option_package_set_layer_probe(nullptr);
}

}  // namespace

// The map's text names the key that opens it: the bound one, whatever it
// was rebound to (M, which it once named, is the mute key's).
TEST_F(OptionPackage, map_text_names_the_bound_key) {
    const struct {
        int key;  // -1: the default binding
        const char* named;
    } cases[] = {{-1, "(N;"}, {10, "(G;"}, {0, "(no key;"}};
    for (const auto& c : cases) {
        // Writes the binding straight into the front end's table, at the place of the map's
        // action, without going through a menu.
        front_end.keys[vellora_map_action()] = c.key;
        const std::string text = feature(feature_index("map")).description;
        EXPECT_NE(text.find("A map screen on its own button " + std::string(c.named) + " the right stick's click"),
                  std::string::npos)
            << text;
        EXPECT_EQ(text.find("(M;"), std::string::npos) << text;
    }
    // The bindings belong to the process, so the defaults are put back for the tests that follow.
    front_end = FrontEnd{};
}
