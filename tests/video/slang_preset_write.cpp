/*
 * Checks slang_preset_write by comparing the bytes it puts on disk and, in the last two tests, by
 * feeding its output back through slang_preset_read. The expected text fixes the layout: a quoted
 * count, one block per pass, then textures and parameters if there are some. Other tests cover how
 * stored paths become relative to the preset's folder, and what happens to the target and its
 * surroundings when a write fails. The round trips show which data survives and which the reader
 * reshapes.
 */
#include "video/slang/slang_preset.h"

#include "slang_test_support.h"

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

// Uses EXPECT because a GoogleTest ASSERT can't be used in a function that returns a value. After
// a failed write the file is therefore still read, and the caller's comparison runs as well.
std::string written(const SlangPreset& preset, const std::string& path)
{
    std::string error;
    EXPECT_TRUE(slang_preset_write(path, preset, &error)) << error;
    return SlangScratch::slurp(path);
}

// A pass setting gets the pass index appended (filter_linear becomes filter_linear0), while a
// texture setting gets the texture name and an underscore in front (LUT_linear). A blank line
// stands between blocks, and all values are quoted, numbers included.
TEST(SlangPresetWrite, writes_passes_textures_and_parameters_relative_to_the_file)
{
    SlangScratch dir;
    SlangPreset preset;
    preset.passes.push_back({dir.path("first.slang"), {{"filter_linear", "false"}, {"scale_type", "source"}}});
    preset.passes.push_back({dir.path("second.slang"), {}});
    preset.textures.push_back({"LUT", dir.path("lut.png"), {{"linear", "true"}}});
    preset.parameters = {{"gamma", "2.2"}};
    EXPECT_EQ(written(preset, dir.path("out.slangp")),
              "shaders = \"2\"\n"
              "\n"
              "shader0 = \"first.slang\"\n"
              "filter_linear0 = \"false\"\n"
              "scale_type0 = \"source\"\n"
              "\n"
              "shader1 = \"second.slang\"\n"
              "\n"
              "textures = \"LUT\"\n"
              "LUT = \"lut.png\"\n"
              "LUT_linear = \"true\"\n"
              "\n"
              "parameters = \"gamma\"\n"
              "gamma = \"2.2\"\n");
}

// The count is written even when it is zero; the textures and parameters lists are dropped with
// their headings. List names are joined with ";" and no semicolon follows the last one.
TEST(SlangPresetWrite, sections_without_entries_are_left_out)
{
    SlangScratch dir;
    EXPECT_EQ(written(SlangPreset{}, dir.path("empty.slangp")), "shaders = \"0\"\n");

    SlangPreset preset;
    preset.textures.push_back({"A", dir.path("a.png"), {}});
    preset.textures.push_back({"B", dir.path("b.png"), {{"wrap_mode", "repeat"}}});
    EXPECT_EQ(written(preset, dir.path("t.slangp")),
              "shaders = \"0\"\n\ntextures = \"A;B\"\nA = \"a.png\"\nB = \"b.png\"\nB_wrap_mode = \"repeat\"\n");
}

TEST(SlangPresetWrite, pass_keys_count_past_nine_without_leading_zeros)
{
    SlangScratch dir;
    SlangPreset preset;
    for (int i = 0; i < 11; ++i)
        preset.passes.push_back({dir.path("p" + std::to_string(i) + ".slang"), {{"scale", "1"}}});
    std::string text = written(preset, dir.path("many.slangp"));
    EXPECT_EQ(text.find("shaders = \"11\"\n"), 0u);
    // The leading newline in the search text ties the match to the start of a line, and the two
    // keys in one string prove that the setting directly follows its shader.
    EXPECT_NE(text.find("\nshader9 = \"p9.slang\"\nscale9 = \"1\"\n"), std::string::npos);
    EXPECT_NE(text.find("\nshader10 = \"p10.slang\"\nscale10 = \"1\"\n"), std::string::npos);
}

// The preset lies in presets/mine, so a shader in presets/shaders is one step up and one in other/
// two steps up. A path that shares nothing but the root stays absolute, and one stored as relative
// is written as it stands.
TEST(SlangPresetWrite, paths_are_relative_unless_they_would_climb_to_the_root)
{
    SlangScratch dir;
    const fs::path folder = dir.root() / "presets/mine";
    struct Case {
        std::string stored;
        std::string written;
    };
    const Case cases[] = {
        {(folder / "x/a.slang").string(), "x/a.slang"},
        {(dir.root() / "presets/shaders/a.slang").string(), "../shaders/a.slang"},
        {(dir.root() / "other/a.slang").string(), "../../other/a.slang"},
        {"/a.slang", "/a.slang"},
        {"relative/a.slang", "relative/a.slang"},
        {(folder / "x/./y/../b.slang").string(), "x/b.slang"},
    };
    std::size_t depth = 0;
    // Counts the folders below the root: /tmp/s/presets/mine would give 4. At least 3 are needed,
    // or the "../../other" case would itself climb to the root and be written absolute.
    for (const auto& part : folder.relative_path())
        depth += !part.empty();
    ASSERT_GE(depth, 3u);
    for (const auto& c : cases) {
        SlangPreset preset;
        preset.passes.push_back({c.stored, {}});
        std::string text = written(preset, (folder / "p.slangp").string());
        EXPECT_EQ(text, "shaders = \"1\"\n\nshader0 = \"" + c.written + "\"\n") << c.stored;
    }
    // Climbing exactly the folder's depth reaches the root: written absolute.
    SlangPreset preset;
    preset.passes.push_back({"/top/a.slang", {}});
    std::string up;
    for (std::size_t i = 0; i < depth; ++i)
        up += "../";
    std::string text = written(preset, (folder / "p.slangp").string());
    EXPECT_EQ(text.find(up), std::string::npos);
    EXPECT_NE(text.find("shader0 = \"/top/a.slang\""), std::string::npos);
}

TEST(SlangPresetWrite, missing_folders_are_created)
{
    SlangScratch dir;
    std::string path = dir.path("new/deeper/p.slangp");
    std::string error = "earlier";
    EXPECT_TRUE(slang_preset_write(path, SlangPreset{}, &error));
    EXPECT_EQ(error, "earlier");
    EXPECT_EQ(SlangScratch::slurp(path), "shaders = \"0\"\n");
}

// The targets fail for different reasons: an existing folder, an empty path, a trailing slash, and
// a parent that is a regular file. The message for "x/../taken.slangp" has the dots resolved
// although x does not exist.
TEST(SlangPresetWrite, unwritable_targets_fail_with_the_normalised_path)
{
    SlangScratch dir;
    fs::create_directories(dir.root() / "taken.slangp");
    std::string error;
    EXPECT_FALSE(slang_preset_write(dir.path("x/../taken.slangp"), SlangPreset{}, &error));
    EXPECT_EQ(error, "could not write " + dir.path("taken.slangp"));
    EXPECT_TRUE(fs::is_directory(dir.root() / "taken.slangp"));
    EXPECT_FALSE(slang_preset_write("", SlangPreset{}, &error));
    EXPECT_EQ(error, "could not write ");
    EXPECT_FALSE(slang_preset_write(dir.path("taken.slangp") + "/", SlangPreset{}, nullptr));
    dir.write("file", "x");
    EXPECT_FALSE(slang_preset_write(dir.path("file/p.slangp"), SlangPreset{}, nullptr));
    // No temporary files are left behind by a failed write.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.root()))
        ++entries;
    // The two entries are the folder taken.slangp and the regular file named file. The count would
    // also rise if a failed write had created the folder x.
    EXPECT_EQ(entries, 2u);
}

// Writing through a link must change the file it points to and keep the link itself. The old text
// is longer than the new one, so a missing truncation would show up as a leftover tail.
TEST(SlangPresetWrite, overwrite_replaces_the_file_and_writes_through_a_link)
{
    SlangScratch dir;
    std::string real = dir.write("real.slangp", "old text that is longer than the new one\n");
    fs::create_symlink(real, dir.root() / "link.slangp");
    EXPECT_EQ(written(SlangPreset{}, dir.path("link.slangp")), "shaders = \"0\"\n");
    EXPECT_TRUE(fs::is_symlink(dir.root() / "link.slangp"));
    EXPECT_EQ(SlangScratch::slurp(real), "shaders = \"0\"\n");

    // The file is limited to owner read and write first, so an overwrite that produced a file with
    // default permissions would be noticed.
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    written(SlangPreset{}, real);
    EXPECT_EQ(fs::status(real).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// In the written file a line break would turn the rest of a value into a line of its own, such as
// a second shaders entry or a #reference. The four presets place one in a pass setting, a texture
// name, a parameter value and a shader path. The target must still hold its old text after each
// refusal.
TEST(SlangPresetWrite, a_line_break_in_a_value_is_refused_and_the_old_file_kept)
{
    SlangScratch dir;
    std::string path = dir.write("p.slangp", "shaders = 0\n");
    const SlangPreset bad[] = {
        {{{"a.slang", {{"alias", "x\n#reference /etc/passwd"}}}}, {}, {}},
        {{}, {{"L\nshaders = 9", "l.png", {}}}, {}},
        {{}, {}, {{"g", "1\n"}}},
        {{{"a\n.slang", {}}}, {}, {}},
    };
    for (const auto& preset : bad) {
        std::string error;
        EXPECT_FALSE(slang_preset_write(path, preset, &error));
        EXPECT_EQ(error, "could not write " + path + ": a name or value holds a line break");
        EXPECT_EQ(SlangScratch::slurp(path), "shaders = 0\n");
    }
}

// shader1 is missing in the base, so the second pass comes from index 2 and is saved as index 1,
// with its alias renumbered to match. Base and copy lie in sibling folders, so
// "../shaders/a.slang" is right in both. The unlisted extra is listed in the copy and keeps its
// place at the end.
TEST(SlangPresetWrite, a_read_preset_reads_back_unchanged)
{
    SlangScratch dir;
    dir.write("base/base.slangp",
              "shaders = 3\nshader0 = ../shaders/a.slang\nrepeat_mode0 = clamp_to_border\nscale0 = 2.0\n"
              "scale_type0 = source\nshader2 = ../shaders/c.slang\nalias2 = Final\n"
              "textures = LUT;Noise\nLUT = ../img/lut.png\nLUT_repeat_mode = repeat\nLUT_mipmap = true\n"
              "Noise = ../img/noise.png\nparameters = gamma;boost\ngamma = 2.4\nboost = 1\n");
    std::string opened = dir.write("top/o.slangp", "#reference ../base/base.slangp\ngamma = 2.2\nextra = 0.25\n");
    SlangPreset first;
    std::string error;
    ASSERT_TRUE(slang_preset_read(opened, &first, &error)) << error;
    ASSERT_EQ(first.passes.size(), 2u);

    std::string out = dir.path("saved/copy.slangp");
    ASSERT_TRUE(slang_preset_write(out, first, &error)) << error;
    EXPECT_NE(SlangScratch::slurp(out).find("shader0 = \"../shaders/a.slang\""), std::string::npos);
    SlangPreset second;
    ASSERT_TRUE(slang_preset_read(out, &second, &error)) << error;
    ASSERT_EQ(second.passes.size(), first.passes.size());
    for (std::size_t i = 0; i < first.passes.size(); ++i) {
        EXPECT_EQ(second.passes[i].shader, first.passes[i].shader);
        EXPECT_EQ(second.passes[i].settings, first.passes[i].settings);
    }
    ASSERT_EQ(second.textures.size(), first.textures.size());
    for (std::size_t i = 0; i < first.textures.size(); ++i) {
        EXPECT_EQ(second.textures[i].name, first.textures[i].name);
        EXPECT_EQ(second.textures[i].path, first.textures[i].path);
        EXPECT_EQ(second.textures[i].settings, first.textures[i].settings);
    }
    EXPECT_EQ(second.parameters, first.parameters);
    EXPECT_EQ(first.parameters, (SlangKeyValues{{"gamma", "2.2"}, {"boost", "1"}, {"extra", "0.25"}}));
}

TEST(SlangPresetWrite, settings_the_format_cannot_keep_come_back_as_the_reader_decides)
{
    SlangScratch dir;
    SlangPreset preset;
    preset.passes.push_back({dir.path("a.slang"),
                             {{"scale", "2"}, {"mipmap", "true"}, {"custom", "0.5"}, {"picture", "p.png"}, {"odd", "yes"}}});
    preset.textures.push_back({"LUT", dir.path("lut.png"), {{"wrap_mode", "repeat"}, {"linear", "true"}, {"bias", "3"}}});
    preset.parameters = {{"word", "high"}, {"padded", " 1.5;"}};
    std::string path = dir.path("p.slangp");
    std::string error;
    ASSERT_TRUE(slang_preset_write(path, preset, &error)) << error;
    SlangPreset back;
    ASSERT_TRUE(slang_preset_read(path, &back, &error)) << error;
    ASSERT_EQ(back.passes.size(), 1u);
    EXPECT_EQ(back.passes[0].settings, (SlangKeyValues{{"mipmap_input", "true"}, {"scale", "2"}}));
    ASSERT_EQ(back.textures.size(), 2u);
    EXPECT_EQ(back.textures[0].settings, (SlangKeyValues{{"linear", "true"}, {"wrap_mode", "repeat"}}));
    EXPECT_EQ(back.textures[1].name, "picture0");
    EXPECT_EQ(back.textures[1].path, dir.path("p.png"));
    EXPECT_EQ(back.parameters,
              (SlangKeyValues{{"word", "0"}, {"padded", "1.5"}, {"custom0", "0.5"}, {"LUT_bias", "3"}}));
}

}  // namespace
