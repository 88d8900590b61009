/*
 * Runs slang_preset_read on small preset files written to a scratch folder and compares the result
 * with exact passes, textures, parameters and error texts. Most tests follow one path: write a
 * file, call read(), stop with ASSERT if it failed, then check the preset. Together they pin the
 * reader's precedence rules: entries of referenced files stand before those of the referencing
 * file, pass keys and the count take the first entry, and parameters and texture paths take the
 * last. Later tests cover failure messages, size limits and a pseudo-random run that also writes
 * presets out and reads them back.
 */
#include "video/slang/slang_preset.h"

#include "slang_test_support.h"

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bundles the outcome of one read so that a test can stream the error into its assertion. The
// preset starts default-constructed for each read, so nothing carries over from an earlier call.
struct Read {
    bool ok = false;
    SlangPreset preset;
    std::string error;
};

Read read(const std::string& path)
{
    Read r;
    r.ok = slang_preset_read(path, &r.preset, &r.error);
    return r;
}

// Keeps list order and repeated names, so a comparison checks the sequence of entries and not just
// which names are present.
std::vector<std::string> names(const SlangKeyValues& list)
{
    std::vector<std::string> out;
    for (const auto& entry : list)
        out.push_back(entry.first);
    return out;
}

// The base's entries come first in the merged list. The first entry decides the count and pass
// keys, so shaders = 2, first.slang and filter_linear = false hold against the opened file's 1,
// other.slang and true. The last entry decides a parameter, so gamma becomes 1.8. Relative paths
// resolve against the folder of the file that names them, which is why second.slang lands in base/
// and lut_o.png in the root.
TEST(SlangPresetRead, referenced_base_decides_passes_and_referencing_file_overrides_values)
{
    SlangScratch dir;
    dir.write("base/b.slangp",
              "shaders = 2\n"
              "shader0 = ../shaders/first.slang\n"
              "filter_linear0 = false\n"
              "shader1 = second.slang\n"
              "parameters = gamma\n"
              "gamma = 2.2\n"
              "textures = LUT\n"
              "LUT = lut_b.png\n"
              "LUT_linear = true\n");
    std::string o = dir.write("o.slangp",
                              "#reference \"base/b.slangp\"\n"
                              "shaders = 1\n"
                              "shader0 = other.slang\n"
                              "filter_linear0 = true\n"
                              "gamma = 1.8\n"
                              "LUT = lut_o.png\n");
    Read r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.preset.passes.size(), 2u);
    EXPECT_EQ(r.preset.passes[0].shader, (dir.root() / "shaders/first.slang").string());
    EXPECT_EQ(r.preset.passes[0].settings, (SlangKeyValues{{"filter_linear", "false"}}));
    EXPECT_EQ(r.preset.passes[1].shader, (dir.root() / "base/second.slang").string());
    EXPECT_EQ(r.preset.parameters, (SlangKeyValues{{"gamma", "1.8"}}));
    ASSERT_EQ(r.preset.textures.size(), 1u);
    // The last entry's path wins, and B's setting was taken by B's own entry.
    EXPECT_EQ(r.preset.textures[0].path, (dir.root() / "lut_o.png").string());
    EXPECT_TRUE(r.preset.textures[0].settings.empty());

    // The base file is still on disk, and this time the reference has no quotes, which must work
    // as well. The opened file now carries its own LUT_linear, so its LUT entry has a setting to
    // take, and the result is false, not the base's true.
    dir.write("o.slangp", "#reference base/b.slangp\nLUT = lut_o.png\nLUT_linear = false\n");
    r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.preset.textures.size(), 1u);
    EXPECT_EQ(r.preset.textures[0].path, (dir.root() / "lut_o.png").string());
    EXPECT_EQ(r.preset.textures[0].settings, (SlangKeyValues{{"linear", "false"}}));
}

// Each file holds one numeric key that no list names, so it becomes a parameter and the parameter
// order exposes the merge order. The opened file has to come last, since that is what lets its
// parameter values and texture paths win.
TEST(SlangPresetRead, references_are_read_depth_first_and_tokens_come_in_reverse)
{
    // O references A then B, A references C, B references D: tokens C, D, B, A, O.
    SlangScratch dir;
    dir.write("c.slangp", "c = 1\n");
    dir.write("d.slangp", "d = 1\n");
    dir.write("a.slangp", "#reference c.slangp\na = 1\n");
    dir.write("b.slangp", "#reference d.slangp\nb = 1\n");
    std::string o = dir.write("o.slangp", "#reference a.slangp\n#reference b.slangp\no = 1\n");
    Read r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(names(r.preset.parameters), (std::vector<std::string>{"c", "d", "b", "a", "o"}));
}

// scale0 is given as 2 and then 3, and the pass keeps 2. repeat_mode0 and wrap_mode0 share one
// canonical key, so the earlier clamp beats the later repeat. p is given as 1 and then 2, and the
// parameter keeps 2. feedback_pass has a numeric value yet must not turn up among the parameters.
TEST(SlangPresetRead, within_one_file_parameters_take_the_last_value_and_pass_keys_the_first)
{
    SlangScratch dir;
    std::string o = dir.write("o.slangp",
                              "shaders = 1\nshader0 = a.slang\n"
                              "scale0 = 2\nscale_type0 = source\nrepeat_mode0 = clamp\nwrap_mode0 = repeat\n"
                              "mipmap0 = true\nscale0 = 3\nfeedback_pass = 0\n"
                              "parameters = p\np = 1\np = 2\n");
    Read r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.preset.passes.size(), 1u);
    // Aliases land under their canonical key; scale entries always come last.
    EXPECT_EQ(r.preset.passes[0].settings,
              (SlangKeyValues{{"scale_type", "source"}, {"wrap_mode", "clamp"}, {"mipmap_input", "true"}, {"scale", "2"}}));
    EXPECT_EQ(r.preset.parameters, (SlangKeyValues{{"p", "2"}}));
}

// With a count of 3, indices 0 to 2 are looked up: shader1 is missing and leaves no gap in the
// list, and shader3 lies beyond the count. Settings follow the index in the file, not the position
// in the list, so scale2 belongs to shader2 although that pass ends up at passes[1]. The key with
// leading zeros, shader00, does not replace shader0.
TEST(SlangPresetRead, pass_count_takes_sources_below_it_and_skips_missing_indices)
{
    SlangScratch dir;
    std::string o = dir.write("o.slangp",
                              "shaders = 3\nshader0 = a.slang\nshader2 = c.slang\nshader3 = d.slang\n"
                              "scale2 = 4\nfilter_linear007 = true\nshader00 = ignored.slang\n");
    Read r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.preset.passes.size(), 2u);
    EXPECT_EQ(r.preset.passes[0].shader, (dir.root() / "a.slang").string());
    EXPECT_TRUE(r.preset.passes[0].settings.empty());
    EXPECT_EQ(r.preset.passes[1].shader, (dir.root() / "c.slang").string());
    EXPECT_EQ(r.preset.passes[1].settings, (SlangKeyValues{{"scale", "4"}}));

    // A trailing semicolon is tolerated and the fraction is cut off, so "2.9;" gives 2 passes and
    // shader2 is left out.
    dir.write("o.slangp", "shaders = \"2.9;\"\nshader0 = a.slang\nshader1 = b.slang\nshader2 = c.slang\n");
    r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.preset.passes.size(), 2u);

    // Without a shaders key the count is zero, which is a valid preset and not an error.
    dir.write("o.slangp", "shader0 = a.slang\n");
    r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.preset.passes.empty());
}

// The valid "shaders = 1" on the second line must not rescue the read, because the first entry
// decides the count. The preset is filled beforehand to show that a failed read leaves the
// caller's data as it was. Passing a null error pointer is allowed and just drops the message.
TEST(SlangPresetRead, a_count_that_is_no_count_fails_and_leaves_the_preset_alone)
{
    SlangScratch dir;
    const char* values[] = {"-1", "abc", "", "2x", "nan"};
    for (const char* value : values) {
        std::string o = dir.write("o.slangp", std::string("shaders = ") + value + "\nshaders = 1\n");
        SlangPreset preset;
        preset.parameters = {{"keep", "1"}};
        std::string error;
        EXPECT_FALSE(slang_preset_read(o, &preset, &error)) << value;
        EXPECT_EQ(error, o + ": shaders = \"" + value + "\" is not a count");
        EXPECT_EQ(preset.parameters, (SlangKeyValues{{"keep", "1"}}));
        EXPECT_FALSE(slang_preset_read(o, &preset, nullptr));
    }
}

// Empty names in the list, from ";;" and the final semicolon, are skipped. LUT has no path entry,
// so it makes no texture and its settings are judged like any unlisted key: LUT_mipmap = 1 is
// numeric and becomes a parameter, while LUT_linear = true is neither a number nor an image and
// disappears.
TEST(SlangPresetRead, listed_texture_without_path_gives_nothing_and_its_settings_fall_through)
{
    SlangScratch dir;
    std::string o = dir.write("o.slangp", "textures = \"LUT;;Other;\"\nLUT_linear = true\nLUT_mipmap = 1\nOther = o.png\n");
    Read r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.preset.textures.size(), 1u);
    EXPECT_EQ(r.preset.textures[0].name, "Other");
    EXPECT_EQ(r.preset.parameters, (SlangKeyValues{{"LUT_mipmap", "1"}}));
}

// The lists name B, A, C, A, but the path entries come as A, B, C, and those set the order. C's
// settings are written wrap, linear, mipmap and come back in the reader's own order. C_repeat_mode
// stands before C_wrap_mode and both mean wrap_mode, so the first one, clamp_to_edge, is kept.
TEST(SlangPresetRead, texture_lists_merge_in_token_order_and_settings_come_mipmap_linear_wrap)
{
    SlangScratch dir;
    dir.write("b.slangp", "textures = B;A\nA = a.png\nB = b.png\n");
    std::string o = dir.write("o.slangp",
                              "#reference b.slangp\ntextures = C;A\nC = c.png\n"
                              "C_repeat_mode = clamp_to_edge\nC_linear = true\nC_mipmap = false\nC_wrap_mode = repeat\n");
    Read r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.preset.textures.size(), 3u);
    // Textures stand in the order of their first entry (path tokens), not the list.
    EXPECT_EQ(r.preset.textures[0].name, "A");
    EXPECT_EQ(r.preset.textures[1].name, "B");
    EXPECT_EQ(r.preset.textures[2].name, "C");
    EXPECT_EQ(r.preset.textures[2].settings,
              (SlangKeyValues{{"mipmap", "false"}, {"linear", "true"}, {"wrap_mode", "clamp_to_edge"}}));
}

// An unlisted key is sorted by its value: 0.5 makes a parameter and sub/noise.png makes a texture,
// while the text true makes nothing. Names are case-sensitive, so NOISE_linear does not belong to
// noise. Neither bad_linear = x.png nor hidden = .png makes a texture.
TEST(SlangPresetRead, unlisted_keys_become_parameters_textures_or_nothing)
{
    SlangScratch dir;
    std::string o = dir.write("o.slangp",
                              "strength = 0.5\nnoise = sub/noise.png\nNOISE_linear = true\nflag = true\n"
                              "noise_linear = true\nnoise_wrap_mode = mirrored_repeat\nbad_linear = x.png\nhidden = .png\n");
    Read r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.preset.parameters, (SlangKeyValues{{"strength", "0.5"}}));
    ASSERT_EQ(r.preset.textures.size(), 1u);
    EXPECT_EQ(r.preset.textures[0].name, "noise");
    EXPECT_EQ(r.preset.textures[0].path, (dir.root() / "sub/noise.png").string());
    EXPECT_EQ(r.preset.textures[0].settings, (SlangKeyValues{{"linear", "true"}, {"wrap_mode", "mirrored_repeat"}}));
}

// Spaces around listed names are trimmed, so " b" matches the key b. The parameters follow their
// entries in the file (b, a) and not the list (a, b). A listed name stays a parameter even when
// its value is text; unlisted, a = high would have been dropped.
TEST(SlangPresetRead, listed_parameter_with_text_value_reads_as_zero)
{
    SlangScratch dir;
    std::string o = dir.write("o.slangp", "parameters = \"a; b\"\nb = 2 ;\na = high\n");
    Read r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.preset.parameters, (SlangKeyValues{{"b", "2"}, {"a", "0"}}));
}

// Among the rules fixed here: quotes protect a # inside a value, and a missing closing quote is
// tolerated. A stray line without "=" swallows the line after it, so t vanishes in one case and
// only u is checked in another. A block comment counts at the start of a line but is plain text
// inside a value. A leading byte order mark keeps the first key from matching t.
TEST(SlangPresetRead, line_syntax_quotes_comments_and_stray_lines)
{
    struct Case {
        const char* text;
        const char* key;
        const char* value;  // nullptr: the key is absent
    };
    // The values are read back as texture paths, which keep their text.
    const Case cases[] = {
        {"t = \"a#b.png\" // comment\n", "t", "a#b.png"},
        {"t = a.png // comment\n", "t", "a.png"},
        {"t = a.png#x\n", "t", "a.png"},
        {"t = \"a.png\n", "t", "a.png"},
        {"  t\t=  a.png  \r\n", "t", "a.png"},
        {"stray\nt = a.png\nu = b.png\n", "u", "b.png"},
        {"stray\nt = a.png\n", "t", nullptr},
        {"stray\n\nmore stray\nx = 1 = 2\nt = a.png\n", "t", "a.png"},
        {"# t = a.png\n// t = b.png\nt = c.png\n", "t", "c.png"},
        {"/* note */ t = a.png\n", "t", "a.png"},
        {"/* open\nt = b.png\nstill */ t = a.png\n", "t", "a.png"},
        {"/* a */ /* b */ t = a.png\n", "t", "a.png"},
        {"t = x /* c */ b.png\n", "t", "x /* c */ b.png"},
        {"t = a.png", "t", "a.png"},
        {"\xEF\xBB\xBFt = a.png\n", "t", nullptr},
        {"= a.png\nt = b.png\n", "t", "b.png"},
    };
    SlangScratch dir;
    for (const auto& c : cases) {
        std::string o = dir.write("o.slangp", c.text);
        Read r = read(o);
        ASSERT_TRUE(r.ok) << c.text << r.error;
        const SlangPresetTexture* found = nullptr;
        for (const auto& t : r.preset.textures)
            if (t.name == c.key)
                found = &t;
        if (!c.value) {
            EXPECT_EQ(found, nullptr) << c.text;
            continue;
        }
        ASSERT_NE(found, nullptr) << c.text;
        EXPECT_EQ(found->path, (dir.root() / c.value).string()) << c.text;
    }
}

TEST(SlangPresetRead, crlf_file_reads_like_lf_file)
{
    SlangScratch dir;
    std::string text = "#reference \"b.slangp\"\nshaders = 1\nshader0 = a.slang\nscale0 = 2\n"
                       "textures = LUT\nLUT = l.png\nLUT_linear = true\nparameters = g\ng = 1.5\n";
    std::string crlf;
    // Puts a carriage return before each newline, so both files differ in nothing but their line
    // ends.
    for (char c : text)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    dir.write("b.slangp", "x = 3\r\n");
    Read lf = read(dir.write("lf.slangp", text));
    Read cr = read(dir.write("crlf.slangp", crlf));
    ASSERT_TRUE(lf.ok && cr.ok) << lf.error << cr.error;
    EXPECT_EQ(lf.preset.passes[0].shader, cr.preset.passes[0].shader);
    EXPECT_EQ(lf.preset.passes[0].settings, cr.preset.passes[0].settings);
    EXPECT_EQ(lf.preset.textures[0].path, cr.preset.textures[0].path);
    EXPECT_EQ(lf.preset.textures[0].settings, cr.preset.textures[0].settings);
    EXPECT_EQ(lf.preset.parameters, cr.preset.parameters);
    // x comes from the referenced file and so stands earlier among the entries, yet it follows g:
    // listed parameters come before unlisted ones. The value "3" also shows that the carriage
    // return in b.slangp was stripped.
    EXPECT_EQ(cr.preset.parameters, (SlangKeyValues{{"g", "1.5"}, {"x", "3"}}));
}

// The path starts right after the word #reference, with or without a space. A "//" does not begin
// a comment on such a line, so " // base" stays in the path, and normalising turns the double
// slash into a single one. That gives the "b.slangp / base" in the message.
TEST(SlangPresetRead, reference_line_keeps_trailing_comment_in_its_path_and_empty_reference_is_ignored)
{
    SlangScratch dir;
    std::string o = dir.write("o.slangp", "#reference\nshaders = 0\n");
    EXPECT_TRUE(read(o).ok);
    o = dir.write("o.slangp", "#referenceb.slangp // base\n");
    Read r = read(o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "could not read " + dir.path("b.slangp / base"));
}

// Two files that reference each other would recurse without end, so the level limit is also what
// stops a cycle. The message names the file that was opened, not the one where the limit was
// reached.
TEST(SlangPresetRead, reference_levels_are_limited)
{
    SlangScratch dir;
    dir.write("x.slangp", "#reference y.slangp\n");
    std::string y = dir.write("y.slangp", "#reference x.slangp\n");
    Read r = read(y);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "more than 16 levels of #reference in " + y);

    // 16 children that each reference one more file: 17 lists, accepted; 17 children: 18 lists.
    for (int children : {16, 17}) {
        std::string top;
        for (int i = 0; i < children; ++i) {
            dir.write("leaf" + std::to_string(i) + ".slangp", "leaf" + std::to_string(i) + " = 1\n");
            dir.write("mid" + std::to_string(i) + ".slangp", "#reference leaf" + std::to_string(i) + ".slangp\n");
            top += "#reference mid" + std::to_string(i) + ".slangp\n";
        }
        std::string o = dir.write("top.slangp", top);
        r = read(o);
        EXPECT_EQ(r.ok, children == 16) << children << " " << r.error;
        if (r.ok) {
            // Each leaf adds one parameter and the mid files add none, so 16 parameters prove that
            // all the leaves were reached.
            EXPECT_EQ(r.preset.parameters.size(), 16u);
        } else {
            EXPECT_EQ(r.error, "more than 16 levels of #reference in " + o);
        }
    }
}

// The second reference starts in sub/, so "./../gone/./b.slangp" steps out to the root and then
// into gone/. The message shows the path after the dots are resolved, not the text from the file.
TEST(SlangPresetRead, missing_files_fail_with_their_normalised_path)
{
    SlangScratch dir;
    Read r = read(dir.path("none.slangp"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "could not read " + dir.path("none.slangp"));
    std::string o = dir.write("sub/o.slangp", "#reference ./../gone/./b.slangp\n");
    r = read(o);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "could not read " + dir.path("gone/b.slangp"));
}

TEST(SlangPresetRead, relative_opened_path_resolves_against_the_working_folder)
{
    SlangScratch dir;
    dir.write("o.slangp", "shaders = 1\nshader0 = \"./x/../a.slang\"\n");
    fs::path before = fs::current_path();
    // The working folder belongs to the whole process. It is restored right after the read and
    // before the ASSERT, because a failing ASSERT returns at once and would leave later tests in
    // the scratch folder.
    fs::current_path(dir.root());
    Read r = read("o.slangp");
    fs::current_path(before);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.preset.passes[0].shader, (dir.root() / "a.slang").string());
}

// The pass put in beforehand must be gone afterwards: a successful read replaces the preset's
// contents and does not add to them. Callers can't use the error text to detect success, since it
// keeps whatever it held.
TEST(SlangPresetRead, success_leaves_the_error_text_alone)
{
    SlangScratch dir;
    std::string o = dir.write("o.slangp", "shaders = 0\n");
    SlangPreset preset;
    preset.passes.push_back({"/old.slang", {}});
    std::string error = "earlier";
    EXPECT_TRUE(slang_preset_read(o, &preset, &error));
    EXPECT_EQ(error, "earlier");
    EXPECT_TRUE(preset.passes.empty());
}

// Hostile or broken files: each must fail with a message or read cleanly,
// never hang, crash or grow without end.
TEST(SlangPresetRead, malformed_files_fail_cleanly_or_read)
{
    SlangScratch dir;
    // Opening a FIFO for reading normally blocks until a writer appears, so this test would hang
    // if the reader opened it like a regular file.
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    fs::create_directories(dir.root() / "folder");
    {
        // One byte above the limit. The inner block frees the large string as soon as it is
        // written out.
        std::string big(SLANG_PRESET_MAX_BYTES + 1, '\n');
        dir.write("big.slangp", big);
    }
    std::string many_textures = "textures = ";
    std::string texture_lines;
    // The <= makes one more entry than the limit allows, here and in the parameter loop below.
    for (std::size_t i = 0; i <= SLANG_PRESET_MAX_TEXTURES; ++i) {
        many_textures += "t" + std::to_string(i) + ";";
        texture_lines += "t" + std::to_string(i) + " = x.png\n";
    }
    std::string many_parameters;
    for (std::size_t i = 0; i <= SLANG_PRESET_MAX_PARAMETERS; ++i)
        many_parameters += "p" + std::to_string(i) + " = 1\n";
    std::string many_references;
    // The same empty file is referenced 5000 times, so repeats must count towards the limit of
    // 4096 files. It holds no references of its own and therefore adds no level, which keeps the
    // level limit from failing first.
    for (int i = 0; i < 5000; ++i)
        many_references += "#reference empty.slangp\n";
    dir.write("empty.slangp", "");

    struct Case {
        const char* label;
        std::string text;
        bool ok;
        std::string error;  // checked when not empty
    };
    // Built before the table because the expected messages contain this path. The file is
    // rewritten for each case. The binary case passes an explicit length of 8, since its first
    // byte is a NUL that would otherwise end the string. For the largest count, 1024.5 is cut to
    // 1024, so 1023 is the highest usable index.
    const std::string o = dir.path("o.slangp");
    const Case cases[] = {
        {"binary", std::string("\0\xff\x01=\x02\n\xfe\xfe", 8), true, ""},
        {"only equals", "=\n==\n= =\n", true, ""},
        {"huge count", "shaders = 1e300\nshader0 = a.slang\n", false,
         o + ": shaders = \"1e300\" is more than 1024 passes"},
        {"infinite count", "shaders = inf\n", false, o + ": shaders = \"inf\" is more than 1024 passes"},
        {"largest count", "shaders = 1024.5\nshader1023 = a.slang\n", true, ""},
        {"index overflow", "shaders = 2\nshader99999999999999999999999 = a.slang\nscale99999999999999999999 = 2\n", true, ""},
        {"fifo reference", "#reference fifo\n", false, "could not read " + dir.path("fifo")},
        {"folder reference", "#reference folder\n", false, "could not read " + dir.path("folder")},
        {"device reference", "#reference /dev/zero\n", false, "could not read /dev/zero"},
        {"oversized reference", "#reference big.slangp\n", false,
         "could not read " + dir.path("big.slangp") + ": a preset and its references may hold at most 4 MiB"},
        {"too many files", many_references, false,
         "could not read " + dir.path("empty.slangp") + ": a preset may pull in at most 4096 files"},
        {"too many textures", many_textures + "\n" + texture_lines, false, o + ": more than 1024 textures"},
        {"too many parameters", many_parameters, false, o + ": more than 4096 parameters"},
        {"bad utf-8 shader", "shaders = 1\nshader0 = \xc3\x28.slang\n", false,
         "could not read " + o + ": it holds a path that is not valid UTF-8"},
        {"bad utf-8 reference", "#reference \xed\xa0\x80.slangp\n", false,
         "could not read " + o + ": it holds a path that is not valid UTF-8"},
        {"unclosed block comment", "/* shaders = 1\nshader0 = a.slang\n", true, ""},
        {"unterminated quote", "shaders = \"\nshader0 = \"\n", false, o + ": shaders = \"\" is not a count"},
    };
    for (const auto& c : cases) {
        dir.write("o.slangp", c.text);
        Read r = read(o);
        EXPECT_EQ(r.ok, c.ok) << c.label << ": " << r.error;
        if (!c.error.empty()) {
            EXPECT_EQ(r.error, c.error) << c.label;
        }
    }

    // The byte 0xff never occurs in valid UTF-8. The message leaves the path out here, unlike the
    // other read errors.
    std::string bad_path = dir.path("\xff.slangp");
    Read r = read(bad_path);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "could not read a preset whose path is not valid UTF-8");
    EXPECT_FALSE(slang_preset_read(o, nullptr, nullptr));
}

// Lines stitched from the format's own pieces, with a fixed seed: every read
// must end in a result or a message, and every result must write and read back.
TEST(SlangPresetRead, random_lines_of_preset_syntax_never_break_the_reader)
{
    static const char* const keys[] = {
        "shaders", "shader0", "shader1", "shader2", "shader12", "scale0", "scale_x1", "filter_linear0",
        "mipmap1", "wrap_mode2", "alias0", "textures", "parameters", "LUT", "LUT_linear", "LUT_repeat_mode",
        "feedback_pass", "g", "h", "noise", "noise_mipmap", "#reference", "", "7",
    };
    static const char* const values[] = {
        "1", "2", "3", "2.5", "-1", "1e9", "a.slang", "../b.slang", "x.png", "LUT", "LUT;g", "g;h;", "true",
        "o.slangp", "\"q;\"", "\"", "", "/", "..", "\xff.png", "\xc3",
    };
    static const char* const noise[] = {"#", "//", "/*", "*/", "\"", ";", " ", "\t", "\r", "=", "x"};
    SlangScratch dir;
    std::uint32_t seed = 12345;
    // A linear congruential generator on 32 bits, relying on unsigned wraparound. The low bits of
    // such a generator repeat after short periods, so they are shifted out before the modulo.
    auto next = [&](std::size_t n) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<std::size_t>(seed >> 8) % n;
    };
    const std::string o = dir.path("o.slangp");
    std::size_t with_passes = 0;
    for (int file = 0; file < 400; ++file) {
        // About half the files start with a count from 0 to 3. Purely random lines would seldom
        // give a usable one, and most reads would then have no passes to check.
        std::string text = next(2) ? "shaders = " + std::to_string(next(4)) + "\n" : "";
        for (std::size_t line = next(30); line > 0; --line) {
            if (next(4)) {
                text += keys[next(std::size(keys))];
                // Roughly one line in eight loses its "=", which produces stray lines and
                // run-together keys. The value o.slangp can also form a reference of the file to
                // itself.
                text += next(8) ? " = " : "";
                text += values[next(std::size(values))];
            }
            for (std::size_t extra = next(3); extra > 0; --extra)
                text += noise[next(std::size(noise))];
            text += "\n";
        }
        dir.write("o.slangp", text);
        Read r = read(o);
        if (!r.ok) {
            EXPECT_FALSE(r.error.empty()) << text;
            continue;
        }
        with_passes += !r.preset.passes.empty();
        std::string error;
        std::string copy = dir.path("copy.slangp");
        // The writer refuses line breaks, so this also proves that no name or value from a
        // successful read holds one.
        ASSERT_TRUE(slang_preset_write(copy, r.preset, &error)) << text << error;
        SlangPreset back;
        EXPECT_TRUE(slang_preset_read(copy, &back, &error)) << text << error;
        // Just the number of passes is compared, because some settings and values legitimately
        // change when they are read again.
        EXPECT_EQ(back.passes.size(), r.preset.passes.size()) << text;
    }
    // Guards against a run that proves nothing because nearly all files failed or came out without
    // passes.
    EXPECT_GT(with_passes, 20u);
}

// A key made of digits has no name in front of its index, so it must be treated as an ordinary
// unlisted key: 0 = 1 becomes a parameter and 12 = a.png a texture.
TEST(SlangPresetRead, digits_only_keys_are_no_indexed_keys)
{
    SlangScratch dir;
    std::string o = dir.write("o.slangp", "0 = 1\n12 = a.png\nshaders = 1\nshader0 = s.slang\n");
    Read r = read(o);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.preset.parameters, (SlangKeyValues{{"0", "1"}}));
    ASSERT_EQ(r.preset.textures.size(), 1u);
    EXPECT_EQ(r.preset.textures[0].name, "12");
}

}  // namespace
