#include "video/slang/slang_preset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(SlangPresetModel, pass_key_maps_aliases_and_rejects_other_names)
{
    struct Case {
        const char* name;
        const char* key;  // nullptr: no pass key
    };
    const Case cases[] = {
        {"filter_linear", "filter_linear"},   {"wrap_mode", "wrap_mode"},
        {"repeat_mode", "wrap_mode"},         {"texture_wrap_mode", "wrap_mode"},
        {"frame_count_mod", "frame_count_mod"}, {"srgb_framebuffer", "srgb_framebuffer"},
        {"float_framebuffer", "float_framebuffer"}, {"mipmap_input", "mipmap_input"},
        {"mipmap", "mipmap_input"},           {"alias", "alias"},
        {"scale_type", "scale_type"},         {"scale_type_x", "scale_type_x"},
        {"scale_type_y", "scale_type_y"},     {"scale", "scale"},
        {"scale_x", "scale_x"},               {"scale_y", "scale_y"},
        {"scale_type_z", nullptr},            {"shader", nullptr},
        {"Scale", nullptr},                   {"feedback_pass", nullptr},
        {"shaders", nullptr},                 {"", nullptr},
    };
    for (const auto& c : cases) {
        const char* got = pass_key(c.name);
        if (c.key) {
            EXPECT_STREQ(got, c.key) << c.name;
        } else {
            EXPECT_EQ(got, nullptr) << c.name;
        }
    }
}

TEST(SlangPresetModel, texture_setting_needs_exactly_the_name_and_a_suffix)
{
    struct Case {
        const char* key;
        const char* name;
        const char* setting;
    };
    const Case cases[] = {
        {"LUT_linear", "LUT", "linear"},       {"LUT_wrap_mode", "LUT", "wrap_mode"},
        {"LUT_repeat_mode", "LUT", "wrap_mode"}, {"LUT_mipmap", "LUT", "mipmap"},
        {"LUT2_linear", "LUT", ""},            {"LUT_linear", "LUT2", ""},
        {"LUT", "LUT", ""},                    {"lut_linear", "LUT", ""},
        {"LUT_linearx", "LUT", ""},            {"LUT_filter_linear", "LUT", ""},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(texture_setting(c.key, c.name), c.setting) << c.key << " / " << c.name;
}

TEST(SlangPresetModel, set_value_replaces_the_first_entry_or_appends)
{
    SlangKeyValues list = {{"a", "1"}, {"b", "2"}, {"a", "3"}};
    set_value(list, "a", "9");
    set_value(list, "c", "");
    EXPECT_EQ(list, (SlangKeyValues{{"a", "9"}, {"b", "2"}, {"a", "3"}, {"c", ""}}));
}

TEST(SlangPresetModel, pass_set_with_empty_value_removes_every_entry_of_the_key)
{
    SlangPresetPass pass;
    pass.settings = {{"wrap_mode", "repeat"}, {"filter_linear", "true"}, {"wrap_mode", "mirrored_repeat"}};
    pass.set("wrap_mode", "");
    EXPECT_EQ(pass.settings, (SlangKeyValues{{"filter_linear", "true"}}));
    pass.set("alias", "");
    EXPECT_EQ(pass.settings, (SlangKeyValues{{"filter_linear", "true"}}));
    EXPECT_EQ(pass.get("wrap_mode"), "");
}

TEST(SlangPresetModel, pass_set_and_get_use_the_first_entry_and_exact_keys)
{
    SlangPresetPass pass;
    pass.settings = {{"scale", "2"}, {"scale", "3"}, {"filter_linear", "false"}};
    EXPECT_EQ(pass.get("scale"), "2");
    pass.set("scale", "4");
    EXPECT_EQ(pass.settings[0].second, "4");
    EXPECT_EQ(pass.settings[1].second, "3");
    pass.set("Filter_Linear", "true");
    EXPECT_EQ(pass.get("filter_linear"), "false");
    EXPECT_EQ(pass.get("Filter_Linear"), "true");
    EXPECT_EQ(pass.settings.size(), 4u);
}

TEST(SlangPresetModel, copies_share_nothing)
{
    SlangPreset a;
    a.passes.push_back({"/s/a.slang", {{"scale", "2"}}});
    a.textures.push_back({"LUT", "/s/lut.png", {{"linear", "true"}}});
    SlangPreset b = a;
    b.passes[0].set("scale", "3");
    b.textures[0].settings.clear();
    EXPECT_EQ(a.passes[0].get("scale"), "2");
    EXPECT_EQ(a.textures[0].settings.size(), 1u);
}

}  // namespace
