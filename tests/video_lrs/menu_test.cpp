// The shader-preset menu's decisions as tables, the builder's apply and
// save and the preset deletion on temporary folders, and a few headless
// ImGui frames of the panel, the builder and the deletion confirmation.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/host_paths.h"
#include "frontend/prefs.h"
#include "video/lrs_probe.h"
#include "video/slang/slang_builder.h"
#include "video/slang/slang_delete.h"
#include "video/slang/slang_library.h"
#include "video/slang/slang_menu_rules.h"
#include "video/slang/slang_panel.h"
#include "video/slang/slang_select.h"
#include "video/slang/slang_panel_state.h"
#include "video/librashader/lrs_state.h"

namespace fs = std::filesystem;
using namespace slang_menu;

namespace {

// A file that cannot be opened gives an empty string, so a test that searches the text fails on
// its own expectation and not in here.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Missing parent folders are made first, because opening a stream does not create them. The
// temporary stream closes at the end of its statement, so the next call can already read the file.
void write_file(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Serves as the label function of the filtered lists, so that the label searched and the item
// itself are the same text.
std::string identity(const std::string& s) { return s; }

// ---------------------------------------------------------------- rules

// The menu starts with nothing scanned, loaded, chosen or asked for, and
// with the builder's automatic apply on.
TEST(SlangPanelState, a_fresh_state_has_nothing_under_way_and_auto_apply_on) {
    // A local object and not the shared gb_slang_panel(), which other tests change: what counts
    // here is the type's own initial values.
    const GBSlangPanelState fresh;
    EXPECT_FALSE(fresh.library.slang_scanned);
    EXPECT_EQ(fresh.library.slang_scanned_dir, "");
    for (const auto* list : {&fresh.library.slang_presets, &fresh.library.slang_shaders,
                             &fresh.library.slang_saved, &fresh.library.slang_choices, &fresh.deletion.slang_delete})
        EXPECT_TRUE(list->empty());
    EXPECT_TRUE(fresh.builder.slang_build.passes.empty());
    EXPECT_TRUE(fresh.builder.slang_build_auto);
    for (bool flag : {fresh.builder.slang_build_loaded, fresh.builder.slang_build_edited,
                      fresh.builder.slang_build_dirty, fresh.builder.slang_build_open, fresh.select.slang_explicit,
                      fresh.panel.slang_open_section})
        EXPECT_FALSE(flag);
    EXPECT_EQ(fresh.builder.slang_build_changed_ms, 0u);
    EXPECT_STREQ(fresh.builder.slang_build_name, "");
    for (const auto* text : {&fresh.builder.slang_build_source, &fresh.builder.slang_build_status,
                             &fresh.select.slang_running_pref, &fresh.select.slang_probing_pref,
                             &fresh.deletion.slang_delete_status})
        EXPECT_EQ(*text, "");
    for (float edge : fresh.panel.slang_apply_rect) EXPECT_EQ(edge, 0.0f);
    EXPECT_EQ(fresh.panel.slang_note_control, nullptr);
}

TEST(PresetCombo, filter_words_and_matches) {
    struct Case {
        const char* filter;
        std::vector<std::string> words;
    };
    // Runs of blanks separate words and give no empty ones, so a filter of spaces has no words at
    // all, just like an empty filter.
    for (const Case& c : {Case{"", {}}, Case{"   ", {}}, Case{"handheld gbc", {"handheld", "gbc"}},
                          Case{"  crt   geom ", {"crt", "geom"}}})
        EXPECT_EQ(filter_words(c.filter), c.words) << c.filter;
    struct Match {
        const char* label;
        const char* filter;
        bool match;
    };
    // Each word has to occur somewhere in the label, in any order and in either case.
    // "handheld/gba.slangp" has "handheld" but not "gbc" and fails; without words everything
    // matches, even an empty label.
    for (const Match& m : {Match{"crt-geom.slangp", "CRT", true}, Match{"handheld/gbc-lcd.slangp", "gbc handheld", true},
                           Match{"handheld/gba.slangp", "handheld gbc", false}, Match{"", "", true}, Match{"", "a", false},
                           Match{"anything", "   ", true}})
        EXPECT_EQ(filter_matches(m.label, filter_words(m.filter)), m.match) << m.label << " / " << m.filter;
}

TEST(PresetCombo, the_third_matching_row_gives_its_index_in_the_full_list) {
    const std::vector<std::string> items = {"crt-a", "lcd-a", "crt-b", "lcd-b", "crt-c", "crt-d"};
    const FilteredRows rows = filter_rows(items, "crt-c", identity, "crt");
    // index maps a visible row to its place in items, while selected_row counts visible rows.
    // "crt-c" is item 4 but row 2, because the two lcd entries are left out. Mixing the two
    // numbers up would pick the wrong preset.
    EXPECT_EQ(rows.index, (std::vector<int>{0, 2, 4, 5}));
    EXPECT_EQ(rows.index[2], 4);
    EXPECT_EQ(rows.selected_row, 2);
    EXPECT_EQ(filter_rows(items, "lcd-a", identity, "crt").selected_row, -1);  // hidden by the filter
    EXPECT_TRUE(filter_rows(items, "", identity, "zzz").index.empty());
}

// The row Return would pick is the one drawn highlighted: with words in the
// filter its first row, never "Off" (which the filter does not hide);
// without, the entry in use or "Off"; with the keys down in the list, none
// of these (the toolkit marks the row the arrows are on).
TEST(PresetCombo, the_row_return_picks_is_the_row_drawn_highlighted) {
    const std::vector<std::string> items = {"aa-first", "crt-lottes", "mbz-smooth", "newpixie-crt"};
    const struct Case {
        const char* name;
        const char* selected;
        const char* filter;
        bool keys_in_filter;
        int row;
        bool off;
    } cases[] = {
        {"Off in use, \"lottes\" typed", "", "lottes", true, 0, false},
        {"Off in use, \"crt\" typed", "", "crt", true, 0, false},
        {"a preset in use, hidden by the filter", "aa-first", "lottes", true, 0, false},
        {"the filter leaves no row", "", "zzz", true, -1, false},
        {"only spaces: the entry in use", "mbz-smooth", "   ", true, 2, false},
        {"empty filter, Off in use", "", "", true, -1, true},
        {"empty filter, a preset in use", "newpixie-crt", "", true, 3, false},
        {"the keys in the list", "", "lottes", false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty selection stands for "Off", hence the test of the first character. Take "   "
        // with "mbz-smooth" in use: the filter has no words, all four rows stay, and the target is
        // the selected row 2 and not row 0.
        const FilterTarget t =
            filter_target(filter_rows(items, c.selected, identity, c.filter), c.filter, c.selected[0] == 0, c.keys_in_filter);
        EXPECT_EQ(t.row, c.row);
        EXPECT_EQ(t.off, c.off);
    }
}

// Each step: the preset running, the time, the rate measured and the rate
// wanted (0: not judged); what is told.
TEST(SlangPanel, a_preset_that_holds_the_game_under_full_speed_is_told_once) {
    // The message shows the rate as a whole number: the 12.6 measured at 7.0 appears as 13.
    const std::string told = "crt-royale runs the game at 13 fps here; F10 -> Shader presets to turn it off";
    const struct Step {
        const char* preset;
        double now, fps, expected;
        const char* want;
    } steps[] = {
        {"", 0.0, 13.0, 59.7, ""},                   // no preset: the machine's own business
        {"crt-royale", 1.0, 13.0, 59.7, ""},         // the three seconds start
        {"crt-royale", 3.5, 13.4, 59.7, ""},
        {"crt-royale", 3.6, 13.0, 0.0, ""},          // a menu opened: they start again
        {"crt-royale", 4.0, 13.0, 59.7, ""},
        {"crt-royale", 6.9, 13.0, 59.7, ""},
        {"crt-royale", 7.0, 12.6, 59.7, told.c_str()},
        {"crt-royale", 20.0, 12.6, 59.7, ""},        // once
        {"lcd", 21.0, 55.0, 59.7, ""},               // 92 %: full speed enough
        {"lcd", 25.0, 55.0, 59.7, ""},
        {"lcd", 26.0, 27.0, 29.9, ""},               // at half speed on purpose, as fast as wanted
        {"crt-royale", 27.0, 13.0, 59.7, ""},        // back to it: told again after three seconds
        {"crt-royale", 30.0, 13.0, 59.7, told.c_str()},
    };
    // One watch goes through all the steps, so each row depends on those before it and their order
    // matters. The row at 3.6 wants no rate and drops the time begun at 1.0; the count starts
    // again at 4.0, has 2.9 seconds at 6.9 and reaches 3 at 7.0. Going to another preset and back
    // allows a second message at 30.0.
    SlangSlowWatch watch;
    for (const Step& s : steps)
        EXPECT_EQ(slang_slow_watch_step(&watch, s.preset, s.preset, s.now, s.fps, s.expected), s.want)
            << s.preset << " at " << s.now;
}

TEST(SlangPanel, the_editing_line_is_empty_while_no_preset_is_on) {
    const struct {
        bool on;
        const char* source;
        bool edited;
        size_t passes;
        const char* want;
    } cases[] = {
        {true, "handheld/gameboy.slangp", false, 2, "Editing: handheld/gameboy.slangp"},
        {true, "handheld/gameboy.slangp", true, 2, "Editing: handheld/gameboy.slangp, changed"},
        {true, "", false, 0, "Editing: a preset of your own"},
        {true, "", false, 3, "Editing: a preset of your own (not saved)"},
        {false, "handheld/gameboy.slangp", false, 2, ""},
        {false, "", true, 3, ""},
    };
    // With a source, the edited flag decides the ending of the line. Without one the number of
    // passes does: none gives the plain text, three give "(not saved)" even though edited is
    // false. While no preset is on, the other values make no difference.
    for (const auto& c : cases) EXPECT_EQ(builder_editing_line(c.on, c.source, c.edited, c.passes), c.want) << c.want;
}

TEST(SlangPanel, slider_snapping_and_formats) {
    // Steps are counted from the minimum: 0.4 is 1.6 steps of 0.25, rounded to 2, which gives 0.5.
    // With minimum 1 and step 0.5, 2.3 is 2.6 steps, rounded to 3, which gives 2.5. A step of 0
    // leaves the value alone, since there is nothing to divide by.
    EXPECT_FLOAT_EQ(snap(0.4f, 0.0f, 0.25f), 0.5f);
    EXPECT_FLOAT_EQ(snap(0.375f, 0.0f, 0.25f), 0.5f);  // halves away from zero
    EXPECT_FLOAT_EQ(snap(-0.375f, 0.0f, 0.25f), -0.5f);
    EXPECT_FLOAT_EQ(snap(2.3f, 1.0f, 0.5f), 2.5f);
    EXPECT_FLOAT_EQ(snap(0.33f, 0.0f, 0.0f), 0.33f);
    // The value lands on the float of its decimal, as a preset writes it.
    const struct {
        float value, minimum, step, want;
    } exact[] = {{0.1004f, 0.0f, 0.01f, 0.1f},   {0.0996f, 0.01f, 0.01f, 0.1f}, {0.3f, 0.05f, 0.05f, 0.3f},
                 {2.26f, 0.0f, 0.1f, 2.3f},       {-0.7f, -1.0f, 0.1f, -0.7f},   {7.0f, 0.0f, 3.0f, 6.0f},
                 {1.5e-7f, 0.0f, 1e-7f, 2e-7f}};
    // Compared exactly, unlike the lines above: EXPECT_FLOAT_EQ allows a few units in the last
    // place, and such a neighbour of 0.1f would no longer be written as "0.1" in a saved preset.
    for (const auto& e : exact) EXPECT_EQ(snap(e.value, e.minimum, e.step), e.want) << e.value << " / " << e.step;
    struct Format {
        float step;
        const char* format;
    };
    // The number of decimals follows the size of the step: none from 1 upwards, one for 0.25 and
    // 0.1, two for 0.05, three for 0.001. A step of 0, which snaps nothing, gets three as well.
    for (const Format& f : {Format{1.0f, "%.0f"}, Format{5.0f, "%.0f"}, Format{0.25f, "%.1f"}, Format{0.1f, "%.1f"},
                            Format{0.05f, "%.2f"}, Format{0.001f, "%.3f"}, Format{0.0f, "%.3f"}})
        EXPECT_STREQ(slider_format(f.step), f.format) << f.step;
}

// Keeps the settings in the order given and leaves the shader empty, as the controls tested here
// look at the settings alone.
SlangPresetPass pass_with(std::initializer_list<std::pair<const char*, const char*>> settings) {
    SlangPresetPass pass;
    for (const auto& [k, v] : settings) pass.settings.emplace_back(k, v);
    return pass;
}

TEST(PassSettings, every_control_reads_the_pass) {
    // The expected column for each reader, in the order of the checks below. Choice 0 means the
    // default in filter, scale and wrap; the other numbers are entries such as 1 nearest and 2
    // linear for the filter.
    struct Case {
        SlangPresetPass pass;
        int filter, scale, wrap;
        SizeControl size;
        int pixels;
        float factor;
        bool per_axis;
        int modulus;
    };
    // An absent key and an unknown value are not the same thing. "stretchy" reads as choice 0 but
    // still brings up the scale control, because scale_type is set, and a filter_linear of "yes"
    // reads as nearest and not as default. Numbers are read from the front of the text: " +320px"
    // gives 320 and "12x" gives 12. Those too large for an int stop at its limits, and a pixel
    // size is at least 1, although the factor for "0" stays 0.
    const Case cases[] = {
        {pass_with({}), 0, 0, 0, SizeControl::none, 1, 1.0f, false, 0},
        {pass_with({{"filter_linear", "TRUE"}}), 2, 0, 0, SizeControl::none, 1, 1.0f, false, 0},
        {pass_with({{"filter_linear", "1"}}), 2, 0, 0, SizeControl::none, 1, 1.0f, false, 0},
        {pass_with({{"filter_linear", "0"}}), 1, 0, 0, SizeControl::none, 1, 1.0f, false, 0},
        {pass_with({{"filter_linear", "yes"}}), 1, 0, 0, SizeControl::none, 1, 1.0f, false, 0},
        {pass_with({{"scale_type", "SOURCE"}, {"scale", "2.5"}}), 0, 1, 0, SizeControl::scale, 2, 2.5f, false, 0},
        {pass_with({{"scale_type", "stretchy"}}), 0, 0, 0, SizeControl::scale, 1, 1.0f, false, 0},
        {pass_with({{"scale_type", "absolute"}, {"scale", "0"}}), 0, 3, 0, SizeControl::pixels, 1, 0.0f, false, 0},
        {pass_with({{"scale_type", "absolute"}, {"scale", " +320px"}}), 0, 3, 0, SizeControl::pixels, 320, 320.0f, false, 0},
        {pass_with({{"scale_type", "absolute"}, {"scale", "99999999999999999999"}}), 0, 3, 0, SizeControl::pixels,
         2147483647, 1e20f, false, 0},
        {pass_with({{"scale_type_x", "viewport"}}), 0, 0, 0, SizeControl::none, 1, 1.0f, true, 0},
        {pass_with({{"wrap_mode", "Mirrored_Repeat"}}), 0, 0, 4, SizeControl::none, 1, 1.0f, false, 0},
        {pass_with({{"wrap_mode", "odd"}}), 0, 0, 0, SizeControl::none, 1, 1.0f, false, 0},
        {pass_with({{"frame_count_mod", "-99999999999999999999"}}), 0, 0, 0, SizeControl::none, 1, 1.0f, false,
         -2147483647 - 1},
        {pass_with({{"frame_count_mod", "12x"}}), 0, 0, 0, SizeControl::none, 1, 1.0f, false, 12},
    };
    for (const Case& c : cases) {
        // The first setting names the row in a failure message; the row without settings has none
        // to read and gets a fixed text.
        SCOPED_TRACE(c.pass.settings.empty() ? "(empty)" : c.pass.settings[0].first + "=" + c.pass.settings[0].second);
        EXPECT_EQ(filter_choice(c.pass), c.filter);
        EXPECT_EQ(scale_type_choice(c.pass), c.scale);
        EXPECT_EQ(wrap_choice(c.pass), c.wrap);
        EXPECT_EQ(size_control(c.pass), c.size);
        EXPECT_EQ(pixel_size(c.pass), c.pixels);
        EXPECT_FLOAT_EQ(scale_factor(c.pass), c.factor);
        EXPECT_EQ(scaled_per_axis(c.pass), c.per_axis);
        EXPECT_EQ(frame_count_mod(c.pass), c.modulus);
    }
    // flag is stricter than the filter control: "TRUE" counts as on for filter_linear above, but
    // not here.
    EXPECT_TRUE(flag(pass_with({{"mipmap_input", "1"}}), "mipmap_input"));
    EXPECT_FALSE(flag(pass_with({{"mipmap_input", "0"}}), "mipmap_input"));
    EXPECT_FALSE(flag(pass_with({{"mipmap_input", "TRUE"}}), "mipmap_input"));  // exactly "true" or "1"
}

TEST(PassSettings, every_control_writes_the_pass) {
    struct Case {
        const char* what;
        void (*write)(SlangPresetPass&);
        const char* key;
        const char* value;  // "" = key removed
    };
    // Going back to a default removes the key instead of writing a default value, and get returns
    // an empty string for a key that is absent. Sizes are held at a lower limit, 1 pixel or a
    // factor of 0.01. NaN needs its own row because every ordered comparison with it is false, so
    // a simple "less than" check would let it through.
    const Case cases[] = {
        {"filter default", [](SlangPresetPass& p) { set_filter_choice(p, 0); }, "filter_linear", ""},
        {"filter nearest", [](SlangPresetPass& p) { set_filter_choice(p, 1); }, "filter_linear", "false"},
        {"filter linear", [](SlangPresetPass& p) { set_filter_choice(p, 2); }, "filter_linear", "true"},
        {"scale type viewport", [](SlangPresetPass& p) { set_scale_type_choice(p, 2); }, "scale_type", "viewport"},
        {"scale type default", [](SlangPresetPass& p) { set_scale_type_choice(p, 0); }, "scale_type", ""},
        {"wrap repeat", [](SlangPresetPass& p) { set_wrap_choice(p, 3); }, "wrap_mode", "repeat"},
        {"pixels 0", [](SlangPresetPass& p) { set_pixel_size(p, 0); }, "scale", "1"},
        {"pixels 640", [](SlangPresetPass& p) { set_pixel_size(p, 640); }, "scale", "640"},
        {"scale 0", [](SlangPresetPass& p) { set_scale_factor(p, 0.0f); }, "scale", "0.01"},
        {"scale -3", [](SlangPresetPass& p) { set_scale_factor(p, -3.0f); }, "scale", "0.01"},
        {"scale NaN", [](SlangPresetPass& p) { set_scale_factor(p, std::nanf("")); }, "scale", "0.01"},
        {"scale 1.5", [](SlangPresetPass& p) { set_scale_factor(p, 1.5f); }, "scale", "1.5"},
        {"float fb on", [](SlangPresetPass& p) { set_flag(p, "float_framebuffer", true); }, "float_framebuffer", "true"},
        {"float fb off", [](SlangPresetPass& p) { set_flag(p, "float_framebuffer", false); }, "float_framebuffer", ""},
        {"mod -4", [](SlangPresetPass& p) { set_frame_count_mod(p, -4); }, "frame_count_mod", ""},
        {"mod 0", [](SlangPresetPass& p) { set_frame_count_mod(p, 0); }, "frame_count_mod", ""},
        {"mod 60", [](SlangPresetPass& p) { set_frame_count_mod(p, 60); }, "frame_count_mod", "60"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts with all its keys set, so a removed key can be told from one that was
        // never there. scale_type_x is there to show that the controls leave per-axis settings
        // alone.
        SlangPresetPass pass = pass_with({{"filter_linear", "true"}, {"scale_type", "source"}, {"wrap_mode", "clamp_to_edge"},
                                          {"scale", "2"}, {"float_framebuffer", "true"}, {"frame_count_mod", "7"},
                                          {"scale_type_x", "viewport"}});
        c.write(pass);
        EXPECT_EQ(pass.get(c.key), c.value);
        EXPECT_EQ(pass.get("scale_type_x"), "viewport");  // never written
    }
}

TEST(SlangBuilder, save_names_are_sanitised) {
    struct Case {
        const char* field;
        const char* name;
    };
    // Blanks and dots are cut from the ends before the extension is looked for. In "  my
    // look.SLANGP. " the last dot goes first and then the extension, in either case; ".slangp"
    // loses its leading dot and has no extension left to cut. One extension is removed, not two.
    // The literal after \x01 is split because the compiler would otherwise take the "c" as a
    // further hex digit.
    for (const Case& c : {Case{"  my look.SLANGP. ", "my look"}, Case{"crt<>:\"/\\|?*x", "crtx"}, Case{"...  ..", ""},
                          Case{"<>:\"/\\|?*", ""}, Case{". . <>", ""}, Case{".slangp", "slangp"}, Case{"a\tb\x01" "c", "abc"},
                          Case{"caf\xC3\xA9", "caf\xC3\xA9"}, Case{"x.slangp.slangp", "x.slangp"}})
        EXPECT_EQ(save_name(c.field), c.name) << c.field;
    // ImGui takes the identity of an item from the part after "###", so the header stays the same
    // item, open or closed, while the number of passes in its text changes.
    EXPECT_EQ(builder_title(0), "Edit Preset (0 passes)###slang_builder");
    EXPECT_EQ(builder_title(1), "Edit Preset (1 pass)###slang_builder");
    EXPECT_EQ(builder_title(2), "Edit Preset (2 passes)###slang_builder");
}

TEST(SlangBuilder, combine_and_set_parameter) {
    SlangPreset dst, src;
    dst.passes.resize(1);
    dst.passes[0].shader = "/d.slang";
    dst.textures = {{"lut", "/dst-lut.png", {}}};
    dst.parameters = {{"gamma", "2.2"}};
    src.passes.resize(2);
    src.passes[0].shader = "/s0.slang";
    src.passes[1].shader = "/s1.slang";
    src.passes[1].settings = {{"scale", "2"}};
    src.textures = {{"lut", "/src-lut.png", {}}, {"mask", "/mask.png", {{"linear", "true"}}}, {"mask", "/again.png", {}}};
    src.parameters = {{"gamma", "1.0"}, {"bright", "0.5"}, {"bright", "0.9"}};
    SlangPreset appended = dst;
    // false puts the passes of src behind those of dst, true puts them in front. Where names clash
    // the entry already in dst stays, so lut and gamma keep their values. Within src the first
    // entry wins: the second mask and the bright of 0.9 are dropped.
    slang_preset_combine(&appended, src, false);
    ASSERT_EQ(appended.passes.size(), 3u);
    EXPECT_EQ(appended.passes[0].shader, "/d.slang");
    EXPECT_EQ(appended.passes[2].settings, src.passes[1].settings);
    ASSERT_EQ(appended.textures.size(), 2u);
    EXPECT_EQ(appended.textures[0].path, "/dst-lut.png");
    EXPECT_EQ(appended.textures[1].path, "/mask.png");
    EXPECT_EQ(appended.parameters, (SlangKeyValues{{"gamma", "2.2"}, {"bright", "0.5"}}));
    SlangPreset prepended = dst;
    slang_preset_combine(&prepended, src, true);
    EXPECT_EQ(prepended.passes[0].shader, "/s0.slang");
    EXPECT_EQ(prepended.passes[2].shader, "/d.slang");
    // A null target has to be accepted without a crash; there is no result to check.
    slang_preset_combine(nullptr, src, true);

    // A known name gets its new value in its old place, and an unknown one goes to the end. An
    // empty value is stored like any other and does not remove the parameter.
    slang_preset_set_parameter(&prepended, "gamma", "1.8");
    slang_preset_set_parameter(&prepended, "new", "");
    slang_preset_set_parameter(nullptr, "x", "1");
    EXPECT_EQ(prepended.parameters, (SlangKeyValues{{"gamma", "1.8"}, {"bright", "0.5"}, {"new", ""}}));
}

TEST(PresetDelete, ids_that_may_be_deleted_and_status_texts) {
    struct Id {
        const char* id;
        bool ok;
    };
    // An id must start with "saved:" and go on with a plain file name. Both kinds of slash are
    // refused, as are an empty name, "." and "..", because any of them could lead to something
    // other than a file in the folder of saved presets.
    for (const Id& i : {Id{"saved:My CRT.slangp", true}, Id{"saved:../x.slangp", false}, Id{"saved:/etc/x.slangp", false},
                        Id{"saved:a\\b.slangp", false}, Id{"saved:", false}, Id{"saved:.", false}, Id{"saved:..", false},
                        Id{"crt/a.slangp", false}, Id{"/abs.slangp", false}})
        EXPECT_EQ(deletable_id(i.id), i.ok) << i.id;
    // The arguments are the number deleted, whether they went to the trash, the name of the trash
    // and the labels that failed. With nothing deleted the trash is left out, since nothing went
    // there.
    EXPECT_EQ(delete_status(1, true, "Trash", ""), "Deleted 1 preset (in the Trash).");
    EXPECT_EQ(delete_status(2, true, "Trash", "Saved: c"), "Deleted 2 presets (in the Trash). Could not delete Saved: c.");
    EXPECT_EQ(delete_status(0, true, "Trash", "Saved: a, Saved: b"), "Deleted 0 presets. Could not delete Saved: a, Saved: b.");
    EXPECT_EQ(delete_status(3, false, "", ""), "Deleted 3 presets.");
}

// ---------------------------------------------------------------- on folders

class MenuFolders : public ::testing::Test {
protected:
    // Gives each test an empty folder tree and clears state that outlives a test. The preferences,
    // the panel and the probe state are shared by the whole program, so a value left by one test
    // would show up in the next. New members that a test changes need clearing here too.
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-menu-XXXXXX";
        // mkdtemp writes the final name into pattern, which is why it is an array and why root is
        // set afterwards. If it fails, the fatal assertion in SetUp keeps the test body from
        // running.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        fs::create_directories(root / "state");
        fs::create_directories(root / "assets" / "shaders");
        ::setenv("KESTRUN_STATE_DIR", (root / "state").c_str(), 1);
        ::setenv("KESTRUN_ASSET_DIR", (root / "assets").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
        // Has to come after the variables are set, so that the host paths are worked out from this
        // test's folders and not from those of the test before.
        gb_host_paths_reset();
        gb_slang_prefs().slang_preset_pref.clear();
        gb_slang_panel().select.slang_running_pref.clear();
        gb_slang_panel().select.slang_probing_pref.clear();
        gb_slang_prefs().slang_builder_origin.clear();
        gb_slang_prefs().slang_param_prefs.clear();
        lrs_state().probe.slang_probe_cache.clear();
        // The empty cache is marked as loaded, so the test begins with a cache known to hold
        // nothing.
        lrs_state().probe.slang_probe_cache_loaded = true;
        gb_slang_panel().deletion.slang_delete.clear();
        gb_slang_panel().deletion.slang_delete_status.clear();
        // Makes the builder take a new copy of a preset when it is next drawn, instead of going on
        // with the copy of an earlier test.
        gb_slang_panel().builder.slang_build_loaded = false;
        gb_slang_panel().builder.slang_build_source.clear();
        gb_slang_panel().builder.slang_build = SlangPreset{};
        write_file(root / "assets/shaders/pass.slang", "#version 450\nvoid main() {}\n");
        write_file(root / "assets/shaders/two.slangp", "shaders = 2\nshader0 = pass.slang\nshader1 = pass.slang\n");
        // The scan comes last because it lists what is in the folders, so both files must exist by
        // then.
        slang_scan_presets();
    }
    void TearDown() override {
        // Both hooks are set for the whole program and would otherwise reach into the next test,
        // so they are dropped before the folder goes.
        slang_delete_set_trash(nullptr);
        slang_build_set_ticks(nullptr);
        std::error_code ec;
        fs::remove_all(root, ec);
        ::unsetenv("KESTRUN_ASSET_DIR");
        ::unsetenv("XDG_DATA_HOME");
        gb_host_paths_reset();
    }
    // The file behind an id of the form "saved:name".
    fs::path saved(const std::string& name) const { return root / "state" / "shader_presets" / name; }
    std::string prefs(void) const { return read_file(root / "state" / "runtime_prefs.ini"); }
    fs::path root;
};

using SlangBuilderFiles = MenuFolders;

TEST_F(SlangBuilderFiles, apply_writes_the_builder_file_and_selects_it) {
    auto& build = gb_slang_panel().builder;
    slang_build_load("two.slangp");
    EXPECT_EQ(build.slang_build.passes.size(), 2u);
    EXPECT_STREQ(build.slang_build_name, "two");
    EXPECT_FALSE(build.slang_build_edited);
    // Changes the copy directly and then marks the change, as the panel's controls would.
    // slang_build_apply is called by hand here; the waiting time of the automatic apply has its
    // own test.
    build.slang_build.passes.pop_back();
    slang_build_mark_change();
    slang_build_apply();
    EXPECT_TRUE(fs::exists(saved(".builder.slangp")));
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, g_slang_builder_pref);
    EXPECT_EQ(gb_slang_prefs().slang_builder_origin, "two.slangp");
    // Applying asks for a load and does not carry it out. Nothing in this test takes up the
    // request, so it is still set.
    EXPECT_TRUE(gb_slang_prefs().slang_load_pending);
    EXPECT_FALSE(build.slang_build_dirty);
    EXPECT_EQ(gb_slang_panel().library.slang_choices.front(), g_slang_builder_pref);
    // The origin must also reach the preferences file, not just memory, because after a restart
    // that is where the builder learns which preset its file came from.
    EXPECT_NE(prefs().find("shader.slang_builder_origin=two.slangp\n"), std::string::npos) << prefs();

    // After a restart with the builder file selected, the copy comes from it
    // and names its origin, changed.
    build.slang_build_loaded = false;
    // Clearing the loaded flag stands for the restart. The single pass shows that the copy was
    // read from the builder's file, as two.slangp has two.
    slang_build_load(g_slang_builder_pref);
    EXPECT_EQ(build.slang_build.passes.size(), 1u);
    EXPECT_TRUE(build.slang_build_edited);
    EXPECT_EQ(build.slang_build_source, "two.slangp");
}

TEST_F(SlangBuilderFiles, save_writes_parameter_values_and_selects_the_new_preset) {
    auto& build = gb_slang_panel().builder;
    slang_build_load("two.slangp");
    // The shortest text each value reads back as: a slider snapped to 0.10
    // in steps of 0.01 is written "0.1".
    gb_slang_prefs().slang_param_prefs = {
        {"gamma", 2.2f}, {"third", 1.0f / 3.0f}, {"SMAA_THRESHOLD", snap(0.1004f, 0.0f, 0.01f)}};
    // Values set by the sliders go into the new file. 2.2f is written "2.2" because that already
    // reads back as the same float, while a third needs all of "0.33333334".
    ASSERT_TRUE(slang_build_save("my look"));
    const std::string text = read_file(saved("my look.slangp"));
    EXPECT_NE(text.find("gamma = \"2.2\""), std::string::npos) << text;
    EXPECT_NE(text.find("third = \"0.33333334\""), std::string::npos) << text;
    EXPECT_NE(text.find("SMAA_THRESHOLD = \"0.1\""), std::string::npos) << text;
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "saved:my look.slangp");
    // The values are now part of the preset that is selected, so the separate preferences are
    // emptied.
    EXPECT_TRUE(gb_slang_prefs().slang_param_prefs.empty());
    EXPECT_EQ(build.slang_build_source, "saved:my look.slangp");
    EXPECT_TRUE(build.slang_build.parameters.empty());  // the copy keeps its own
    EXPECT_EQ(build.slang_build_status, "Saved " + saved("my look.slangp").string() + ".");
    EXPECT_EQ(gb_slang_panel().library.slang_saved, std::vector<std::string>{"saved:my look.slangp"});
}

TEST_F(SlangBuilderFiles, auto_apply_waits_for_400_ms_of_quiet_and_no_active_widget) {
    auto& build = gb_slang_panel().builder;
    // The clock hook is a plain function pointer and a lambda with captures does not convert to
    // one. A static variable can be used without capturing it. It is set again before each use, as
    // it keeps its value.
    static uint64_t now = 0;
    slang_build_set_ticks([] { return now; });
    slang_build_load("two.slangp");
    now = 1000;
    slang_build_mark_change();
    // The change was marked at 1000: at 1399 there have been 399 ms of quiet, at 1400 the full
    // 400. The second argument tells that a widget is being held, and that puts the apply off
    // however long ago the change was.
    EXPECT_FALSE(slang_build_auto_due(1399, false));
    EXPECT_TRUE(slang_build_auto_due(1400, false));
    EXPECT_FALSE(slang_build_auto_due(5000, true));
    build.slang_build_auto = false;
    EXPECT_FALSE(slang_build_auto_due(5000, false));
    build.slang_build_auto = true;
    // Without passes there is nothing to apply, even with the switch on and the waiting time long
    // over.
    build.slang_build.passes.clear();
    EXPECT_FALSE(slang_build_auto_due(5000, false));
}

using PresetDeleteFiles = MenuFolders;

// A trash function returns whether the file is gone; false is reported to the user as a failure.
bool refuse_trash(const char*) { return false; }
const char* g_refused = nullptr;
// Refuses a path that contains g_refused and really removes any other, so one run can both succeed
// and fail. g_refused is a global because the hook takes no data of its own, and it has to be set
// before the first call, as find must not be given a null pointer.
bool refuse_one(const char* path) {
    if (std::string(path).find(g_refused) != std::string::npos) return false;
    std::error_code ec;
    return fs::remove(path, ec);
}

// SetUp points XDG_DATA_HOME into the test's folder, so the trash used here is the real code
// working on a scratch folder, and the user's own trash is left alone.
TEST_F(PresetDeleteFiles, deleting_the_selected_preset_through_the_real_trash) {
    write_file(saved("Mine.slangp"), "shaders = 1\nshader0 = ../../assets/shaders/pass.slang\n");
    slang_scan_presets();
    // Puts a failed probe for this preset into the cache, to show that the deletion removes the
    // entry along with the file.
    lrs_state().probe.slang_probe_cache[slang_probe_key(slang_preset_path("saved:Mine.slangp"))] = {1, GB_PROBE_FAILED};
    // The preset is at once the one in use and the origin of the builder's copy. Both mentions
    // must go with the file: the selection becomes "Off", a load is requested so that the change
    // takes effect, and the builder's label no longer names an origin.
    gb_slang_prefs().slang_preset_pref = "saved:Mine.slangp";
    gb_slang_prefs().slang_builder_origin = "saved:Mine.slangp";
    gb_slang_panel().deletion.slang_delete = {"saved:Mine.slangp"};
    slang_delete_now();
    EXPECT_FALSE(fs::exists(saved("Mine.slangp")));
    EXPECT_TRUE(fs::exists(root / "xdg" / "Trash" / "files" / "Mine.slangp"));
    EXPECT_EQ(gb_slang_panel().deletion.slang_delete_status,
              std::string("Deleted 1 preset (in the ") + gb_host_trash_name() + ").");
    EXPECT_TRUE(gb_slang_panel().library.slang_saved.empty());
    EXPECT_TRUE(lrs_state().probe.slang_probe_cache.empty());
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, "");
    EXPECT_TRUE(gb_slang_prefs().slang_load_pending);
    EXPECT_EQ(gb_slang_prefs().slang_builder_origin, "");
    EXPECT_EQ(slang_pref_label(g_slang_builder_pref), "Built in the menu (not saved)");
}

TEST_F(PresetDeleteFiles, failures_are_named_and_outside_ids_never_touched) {
    auto& del = gb_slang_panel().deletion;
    // The content is no valid preset, which does not matter here: the files are listed and deleted
    // but not loaded.
    for (const char* n : {"a.slangp", "b.slangp", "c.slangp"}) write_file(saved(n), "x");
    write_file(root / "state" / "outside.slangp", "keep");
    slang_scan_presets();
    g_refused = "b.slangp";
    slang_delete_set_trash(refuse_one);
    del.slang_delete = gb_slang_panel().library.slang_saved;
    // refuse_one would remove this file, because its path does not contain "b.slangp". That it
    // survives shows that the id is checked before the trash function gets to see a path.
    del.slang_delete.push_back("saved:../outside.slangp");
    slang_delete_now();
    EXPECT_EQ(del.slang_delete_status, std::string("Deleted 2 presets (in the ") + gb_host_trash_name() +
                                         "). Could not delete Saved: b, Saved: ../outside.");
    // The list is read again after the deletion, so it holds just the preset that could not be
    // removed.
    EXPECT_EQ(gb_slang_panel().library.slang_saved, std::vector<std::string>{"saved:b.slangp"});
    EXPECT_TRUE(fs::exists(root / "state" / "outside.slangp"));

    // Now the one file asked for fails as well, which gives the text for nothing deleted, without
    // the name of the trash.
    slang_delete_set_trash(refuse_trash);
    del.slang_delete = {"saved:b.slangp"};
    slang_delete_now();
    EXPECT_EQ(del.slang_delete_status, "Deleted 0 presets. Could not delete Saved: b.");
}

// ---------------------------------------------------------------- headless frames

class SlangPanelFrames : public MenuFolders {
protected:
    // ImGui needs a built font atlas before NewFrame, and asking for the texture data builds it;
    // the pixels are not used, since nothing is shown. Without a file name ImGui neither reads nor
    // writes its settings, so no window state passes between runs.
    void SetUp() override {
        MenuFolders::SetUp();
        ImGui::CreateContext();
        unsigned char* pixels;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::GetIO().IniFilename = nullptr;
    }
    void TearDown() override {
        // The context goes first and the folders after it, the reverse of SetUp.
        ImGui::DestroyContext();
        MenuFolders::TearDown();
    }
    // Runs one whole frame with body inside a fixed "settings" window. The same window each time
    // means that labels give the same ids from frame to frame, which open_state relies on. escape
    // holds the key down for this frame alone; the next call releases it unless told otherwise.
    template <class Body>
    void frame(Body body, bool escape = false) {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(900, 700);
        // ImGui asks for a time step above zero between frames, and a fixed one keeps the frames
        // the same on any machine.
        io.DeltaTime = 1.0f / 60.0f;
        io.KeyMap[ImGuiKey_Escape] = 27;
        io.KeysDown[27] = escape;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(900, 700));
        ImGui::Begin("settings", nullptr, ImGuiWindowFlags_NoDecoration);
        body();
        ImGui::End();
        ImGui::Render();
    }
    bool open_state(const char* label) {
        bool open = false;
        // The lookup needs a frame of its own, because both the id and the storage belong to the
        // window being drawn. An item that was never opened has no entry and reads as 0, closed.
        frame([&] { open = ImGui::GetStateStorage()->GetInt(ImGui::GetID(label), 0) != 0; });
        return open;
    }
};

TEST_F(SlangPanelFrames, the_header_is_opened_once_by_the_open_section_request) {
    gb_slang_panel().panel.slang_open_section = true;
    frame([] { draw_librashader_settings(); });
    // The request is used up by the frame that serves it. If it stayed set, the header would be
    // forced open again each time the user closed it.
    EXPECT_FALSE(gb_slang_panel().panel.slang_open_section);
    EXPECT_TRUE(open_state("Shader Presets (librashader)"));
}

TEST_F(SlangPanelFrames, escape_closes_the_confirmation_deleting_nothing) {
    auto& del = gb_slang_panel().deletion;
    write_file(saved("Mine.slangp"), "x");
    del.slang_delete = {"saved:Mine.slangp"};
    // The first frame opens the confirmation and must leave the list as it is. Escape is pressed
    // in the second, and the third gives the panel a frame in which the popup is closed. After
    // that the list is empty but the file is still there, so closing is not taken as a yes.
    frame([] { draw_slang_delete_confirmation(); });
    EXPECT_FALSE(del.slang_delete.empty());
    frame([] { draw_slang_delete_confirmation(); }, true);
    frame([] { draw_slang_delete_confirmation(); });
    EXPECT_TRUE(del.slang_delete.empty());
    EXPECT_TRUE(fs::exists(saved("Mine.slangp")));
    EXPECT_EQ(del.slang_delete_status, "");
}

TEST_F(SlangPanelFrames, the_builder_applies_automatically_after_quiet) {
    static uint64_t now = 0;
    slang_build_set_ticks([] { return now; });
    gb_slang_prefs().slang_preset_pref = "two.slangp";
    gb_slang_panel().builder.slang_build_open = true;
    now = 100;
    // Drawing the open builder for the first time loads the selected preset, as SetUp cleared the
    // loaded flag. That load is not a change, so no builder file is due from it.
    frame([] { draw_slang_builder(); });
    EXPECT_EQ(gb_slang_panel().builder.slang_build.passes.size(), 2u);
    // The text before "###" does not count for the id, so this finds the header titled "Edit
    // Preset (2 passes)###slang_builder".
    EXPECT_TRUE(open_state("###slang_builder"));
    now = 1000;
    slang_build_mark_change();
    // The same limit as in the test of slang_build_auto_due, here through the drawn panel: 399 ms
    // after the change no file is written, and at 400 ms the next frame writes it.
    now = 1399;
    frame([] { draw_slang_builder(); });
    EXPECT_FALSE(fs::exists(saved(".builder.slangp")));
    now = 1400;
    frame([] { draw_slang_builder(); });
    EXPECT_TRUE(fs::exists(saved(".builder.slangp")));
    EXPECT_EQ(gb_slang_prefs().slang_preset_pref, g_slang_builder_pref);
}

TEST_F(SlangPanelFrames, the_selected_row_far_down_is_laid_out_and_scrolled_to_on_opening) {
    std::vector<std::string> items;
    for (int i = 0; i < 1000; ++i) {
        char name[32];
        // Four digits with leading zeros make the number in the name equal to the index, so
        // "p0500.slangp" is items[500].
        std::snprintf(name, sizeof(name), "p%04d.slangp", i);
        items.push_back(name);
    }
    char filter[128] = {};
    int result = 0;
    auto combo = [&](bool open) {
        frame([&] {
            if (open) {
                // The combo's popup id, as BeginCombo derives it from the label.
                ImGui::PushID("Preset");
                ImGui::OpenPopup("##ComboPopup");
                ImGui::PopID();
            }
            result = slang_filtered_combo("Preset", "p0500.slangp", filter, items, items[500], identity, true, false);
        });
    };
    // One frame opens the popup and two more let it settle, because ImGui learns the size of a
    // popup by drawing it and applies a requested scroll position in a later frame.
    combo(true);
    combo(false);
    combo(false);
    // -1 means that no row was picked: opening and scrolling must not count as a choice.
    EXPECT_EQ(result, -1);
    // ImGui names a combo's popup window after its depth among the open popups, and this one is
    // the outermost, hence 00.
    ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
    ASSERT_NE(popup, nullptr);
    const float row = ImGui::GetTextLineHeightWithSpacing();
    // Row 500 sits near the middle of the popup: far below the first page.
    EXPECT_GT(popup->Scroll.y, row * 400);
    // A range and not an exact value, because the scroll position is that of the popup's top edge
    // and so depends on how many rows fit above row 500.
    EXPECT_LT(popup->Scroll.y, row * 520);
}

}  // namespace
