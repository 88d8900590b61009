/*
 * Puts small preset and shader trees into a temporary folder and checks the order in which
 * lrs_order finds and sorts their parameter names. declared_names gives the names met on a walk
 * through a preset's references, passes and includes, and order_params sorts parameter entries by
 * that list. One test calls scan_preset itself to look at the visited set and the file budget that
 * the walk carries along. Tests that need files make their own Scratch first, and the files last
 * as long as that object.
 */
#include "video/librashader/lrs_param_order.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lrs_order::NameList;

// A scratch folder of preset and shader fixtures, removed afterwards.
class Scratch {
public:
    // mkdtemp overwrites the X's in the buffer it is given, so the template must be a writable
    // string. Its result points into tmpl and is copied into root_ before tmpl goes out of scope.
    Scratch()
    {
        std::string tmpl = (fs::temp_directory_path() / "kestrun_lrs_XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        EXPECT_NE(made, nullptr);
        root_ = made ? fs::path(made) : fs::path();
    }
    ~Scratch()
    {
        // The error_code form reports a failure instead of throwing, and an exception leaving a
        // destructor would end the whole test program.
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    std::string write(const std::string& rel, const std::string& text) const
    {
        fs::path p = root_ / rel;
        fs::create_directories(p.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is handed out. Binary mode keeps the bytes as given.
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }
    std::string path(const std::string& rel) const { return (root_ / rel).string(); }

private:
    fs::path root_;
};

// Stands in for the bridge's parameter entries: the sort reads only `name`.
struct Param {
    std::string name;
    std::string description;
    float initial = 0;
};

std::vector<std::string> ordered(std::vector<std::string> reported, const std::string& preset)
{
    std::vector<Param> params;
    for (auto& name : reported)
        params.push_back({name, name + " label", 0});
    lrs_order::order_params(params, preset);
    std::vector<std::string> out;
    for (const auto& p : params)
        out.push_back(p.name);
    return out;
}

TEST(LrsParamOrder, trim_and_unquote_follow_the_preset_line_forms)
{
    EXPECT_EQ(lrs_order::trim(" \t\r\n"), "");
    EXPECT_EQ(lrs_order::trim("\t a b \r\n"), "a b");
    // Unquoted text ends at the first ';' or '#', so "x;y#z" gives "x". Between quotes both
    // characters are kept and whatever follows the closing quote is dropped. A missing closing
    // quote takes the rest of the text, while a lone quote stays as it is.
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"  plain.slang  ", "plain.slang"},
        {" a.slang # note", "a.slang"},
        {"a.slang;b", "a.slang"},
        {"x;y#z", "x"},
        {" \"q#u;o.slang\" trailing", "q#u;o.slang"},
        {"\"open ended", "open ended"},
        {"\"\"", ""},
        {"\"", "\""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(lrs_order::unquote(c.text), c.want) << "text: [" << c.text << "]";
}

TEST(LrsParamOrder, referenced_presets_first_then_passes_in_number_order_with_includes_in_place)
{
    Scratch dir;
    dir.write("base/base.slangp", "shaders = 1\nshader0 = b0.slang\n");
    dir.write("base/b0.slang", "#pragma parameter base_p \"Base\" 1.0 0.0 2.0 0.1\n");
    dir.write("p1.slang", "#pragma parameter one \"One\" 0 0 1 1\n#pragma parameter shared \"S\" 0 0 1 1\n");
    dir.write("inc/common.inc", "#pragma parameter from_include \"I\" 0 0 1 1\n");
    dir.write("p0.slang",
              "#version 450\n"
              "#pragma parameter zero_a \"A\" 0 0 1 1\n"
              "  #include \"inc/common.inc\"\n"
              "#pragma parameter shared \"S\" 0 0 1 1\n"
              "#pragma parameter\tzero_b\t\"B\" 0 0 1 1\n");
    std::string top = dir.write("top.slangp",
                                "shaders = 2\n"
                                "shader1 = p1.slang\n"
                                "#reference \"base/base.slangp\"\n"
                                "shader0=p0.slang\n");
    // The reference gives base_p first although it stands between the pass lines, and p0 is read
    // before p1 although shader1 is written above it. from_include lands where p0 has its include
    // line, after zero_a. shared is declared by both passes and keeps its place from p0.
    EXPECT_EQ(lrs_order::declared_names(top),
              (NameList{"base_p", "zero_a", "from_include", "shared", "zero_b", "one"}));
}

TEST(LrsParamOrder, pass_lines_count_only_with_a_number_then_blanks_then_equals)
{
    Scratch dir;
    // Each source declares one parameter named after its own file, so the resulting list tells
    // which preset lines were taken as passes.
    const char* names[] = {"tight", "spaced", "quoted", "suffixed", "count", "noequals", "hashcut", "empty"};
    for (const char* n : names)
        dir.write(std::string(n) + ".slang", std::string("#pragma parameter ") + n + " \"\" 0 0 1 1\n");
    // Passed over are a key with no number, one with text after the number, a line with no equals
    // sign, two empty values and a number too large for 32 bits. In shader5 the value ends at '#',
    // which leaves hashcut.slang.
    std::string preset = dir.write("p.slangp",
                                   "shaders = count.slang\n"
                                   "shader0=tight.slang\n"
                                   "  shader1 \t=  spaced.slang  \n"
                                   "shader2 = \"quoted.slang\" ; comment\n"
                                   "shader3_x = suffixed.slang\n"
                                   "shader4 noequals.slang\n"
                                   "shader5 = hashcut.slang#hashcut_more.slang\n"
                                   "shader6 =\n"
                                   "shader7 = \"\"\n"
                                   "shader99999999999 = empty.slang\n");
    EXPECT_EQ(lrs_order::declared_names(preset), (NameList{"tight", "spaced", "quoted", "hashcut"}));
}

TEST(LrsParamOrder, self_references_and_mutual_includes_are_read_once)
{
    Scratch dir;
    dir.write("a.inc", "#pragma parameter in_a \"\" 0 0 1 1\n#include \"b.inc\"\n#include \"./a.inc\"\n");
    // No folder "sub" is made: this spelling and "./a.inc" must both be recognised as the a.inc
    // already read, or the visited count below would be higher than 4.
    dir.write("b.inc", "#pragma parameter in_b \"\" 0 0 1 1\n#include \"sub/../a.inc\"\n");
    dir.write("s.slang", "#include \"a.inc\"\n#pragma parameter in_s \"\" 0 0 1 1\n");
    std::string p = dir.write("p.slangp",
                              "#reference \"p.slangp\"\n"
                              "#reference \"./sub/../p.slangp\"\n"
                              "shader0 = s.slang\n"
                              "shader1 = ./s.slang\n");
    NameList names;
    lrs_order::SeenSet seen;
    lrs_order::VisitedSet visited;
    lrs_order::ScanBudget budget;
    EXPECT_TRUE(lrs_order::scan_preset(p, names, seen, visited, 0, budget));
    EXPECT_EQ(names, (NameList{"in_a", "in_b", "in_s"}));
    EXPECT_EQ(visited.size(), 4u);  // p.slangp, s.slang, a.inc, b.inc
    // Meeting a file again costs nothing: the budget counts the same four files as the visited
    // set.
    EXPECT_EQ(budget.files, 4u);
}

TEST(LrsParamOrder, chains_deeper_than_sixteen_stop_reading)
{
    Scratch dir;
    // r0 is the loaded preset; rN lies at depth N and names its own source.
    for (int i = 0; i <= 17; ++i) {
        std::string text = "shader0 = s" + std::to_string(i) + ".slang\n";
        if (i < 17)
            text += "#reference r" + std::to_string(i + 1) + ".slangp\n";
        dir.write("r" + std::to_string(i) + ".slangp", text);
        dir.write("s" + std::to_string(i) + ".slang",
                  "#pragma parameter p" + std::to_string(i) + " \"\" 0 0 1 1\n");
    }
    NameList names = lrs_order::declared_names(dir.path("r0.slangp"));
    // Deepest first: r16's own source would lie at depth 17, r17 is never read.
    NameList want;
    // A source lies one level below its preset, so s15 at depth 16 is the last one read.
    // References come before passes, so each preset adds its own name after those of the deeper
    // ones: p15 first, p0 last.
    for (int i = 15; i >= 0; --i)
        want.push_back("p" + std::to_string(i));
    EXPECT_EQ(names, want);

    // Includes count the same way: a source at depth 1, then 15 includes.
    for (int i = 0; i <= 17; ++i)
        dir.write("i" + std::to_string(i) + ".inc",
                  "#pragma parameter inc" + std::to_string(i) + " \"\" 0 0 1 1\n#include i" +
                      std::to_string(i + 1) + ".inc\n");
    // i1.inc is at depth 1 and i16.inc at depth 16, which makes 16 names. i17.inc exists, so it is
    // the depth that ends the chain and not an absent file.
    std::string p = dir.write("inc.slangp", "shader0 = i1.inc\n");
    NameList inc = lrs_order::declared_names(p);
    ASSERT_EQ(inc.size(), 16u);
    EXPECT_EQ(inc.back(), "inc16");
}

TEST(LrsParamOrder, declared_parameters_keep_first_declaration_then_the_rest_by_byte_order)
{
    Scratch dir;
    dir.write("a.slang", "#pragma parameter gamma \"\" 0 0 1 1\n#pragma parameter alpha \"\" 0 0 1 1\n");
    dir.write("b.slang", "#pragma parameter beta \"\" 0 0 1 1\n#pragma parameter gamma \"\" 0 0 1 1\n");
    std::string p = dir.write("p.slangp", "shader0 = a.slang\nshader1 = b.slang\n");
    // gamma and alpha come from the first pass and beta from the second, where the repeated gamma
    // changes nothing. The undeclared names follow by byte value: 'Z' (0x5A) before 'a' (0x61),
    // "a" before "ab", and the byte 0xC3 after 'z'.
    EXPECT_EQ(ordered({"zz", "beta", "\xC3\xA9t\xC3\xA9", "alpha", "Zeta", "gamma", "ab", "a"}, p),
              (std::vector<std::string>{"gamma", "alpha", "beta", "Zeta", "a", "ab", "zz",
                                        "\xC3\xA9t\xC3\xA9"}));
}

TEST(LrsParamOrder, missing_preset_sorts_every_parameter_by_name_and_keeps_equal_names_in_order)
{
    Scratch dir;
    // The two entries named "b" differ in their description, which shows whether the sort keeps
    // equal names in their given order.
    std::vector<Param> params = {{"b", "first b", 0}, {"a", "", 0}, {"b", "second b", 0}};
    lrs_order::order_params(params, dir.path("absent.slangp"));
    ASSERT_EQ(params.size(), 3u);
    EXPECT_EQ(params[0].name, "a");
    EXPECT_EQ(params[1].description, "first b");
    EXPECT_EQ(params[2].description, "second b");
    EXPECT_EQ(ordered({"c", "b"}, ""), (std::vector<std::string>{"b", "c"}));
}

TEST(LrsParamOrder, fifos_devices_and_folders_give_no_lines_without_blocking)
{
    Scratch dir;
    // Opening a FIFO for reading normally waits for a writer, and there is none here, so a plain
    // open would hang the test. /dev/zero would never come to an end. The name "last" shows that
    // the walk goes on past all of them.
    ASSERT_EQ(::mkfifo(dir.path("pipe.slang").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(dir.path("pipe.slangp").c_str(), 0600), 0);
    fs::create_directories(dir.path("folder.slang"));
    dir.write("last.slang", "#include \"pipe.slang\"\n#include /dev/zero\n#pragma parameter last \"\" 0 0 1 1\n");
    std::string p = dir.write("p.slangp",
                              "#reference pipe.slangp\n"
                              "#reference /dev/tty\n"
                              "shader0 = pipe.slang\n"
                              "shader1 = /dev/zero\n"
                              "shader2 = folder.slang\n"
                              "shader3 = last.slang\n");
    EXPECT_EQ(lrs_order::declared_names(p), (NameList{"last"}));
}

// Beyond its bounds the walk ends and keeps what it found before.
TEST(LrsParamOrder, walk_ends_at_its_bounds_and_at_unusable_paths_keeping_earlier_names)
{
    Scratch dir;
    dir.write("before.slang", "#pragma parameter before \"\" 0 0 1 1\n");
    dir.write("after.slang", "#pragma parameter after \"\" 0 0 1 1\n");
    {
        std::string huge = dir.write("huge.slang", "");
        int fd = ::open(huge.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        // Growing the file by ftruncate makes it one byte too long without writing the data. The
        // size ends the walk: after.slang is not read either, though it is small.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(lrs_order::LRS_SCAN_MAX_BYTES) + 1), 0);
        ::close(fd);
    }
    std::string big = dir.write("big.slangp", "shader0 = before.slang\nshader1 = huge.slang\nshader2 = after.slang\n");
    EXPECT_EQ(lrs_order::declared_names(big), (NameList{"before"}));

    std::string many = "shader0 = before.slang\n";
    for (std::size_t i = 1; i <= lrs_order::LRS_SCAN_MAX_FILES; ++i)
        many += "shader" + std::to_string(i) + " = missing" + std::to_string(i) + ".slang\n";
    // The highest number puts this pass behind all the absent ones, so that it lies beyond the
    // file bound.
    many += "shader99999 = after.slang\n";
    EXPECT_EQ(lrs_order::declared_names(dir.write("many.slangp", many)), (NameList{"before"}));

    const char with_nul[] = "shader0 = before.slang\nshader1 = af\0ter.slang\nshader2 = after.slang\n";
    // The explicit length keeps the zero byte inside the text and leaves out the terminator. Built
    // from the bare pointer, the string would stop after "af".
    std::string nul = dir.write("nul.slangp", std::string(with_nul, sizeof with_nul - 1));
    EXPECT_EQ(lrs_order::declared_names(nul), (NameList{"before"}));
    EXPECT_TRUE(lrs_order::declared_names(std::string("a\0b", 3)).empty());
}

}  // namespace
