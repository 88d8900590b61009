// Reading one pass source: includes relative to the file that names them,
// the shared part in both stages, the pragmas taken out, and errors that
// name the file and line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"
#include "video/librashader_gl/rs_source.h"

namespace {

namespace fs = std::filesystem;

struct Folder : kestrun_test::TempFolder {
    Folder() : TempFolder("kestrun-slang-source") {}
    std::string write(const std::string& name, const std::string& text) const {
        const fs::path path = fs::path(dir) / name;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
};

TEST(SlangSource, stages_share_the_common_part_and_lose_the_pragmas) {
    Folder f;
    f.write("inc/a.inc", "#include \"b/c.inc\"\nfloat a;\n");
    f.write("inc/b/c.inc", "float c;\r\n");
    const std::string path = f.write("pass.slang",
                                     "#version 450\n#include \"inc/a.inc\"\n"
                                     "#pragma parameter GAIN \"Gain\" 1.0 0.0 2.0\n"
                                     "#pragma parameter GAIN \"Again\" 5.0 0.0 9.0 1.0\n"
                                     "#pragma parameter BROKEN\n"
                                     "#pragma name First\n#pragma format R16G16B16A16_SFLOAT\n"
                                     "#pragma stage vertex\nfloat v;\n#pragma stage fragment\nfloat f;\n");
    rs::StageSources s;
    std::string error;
    ASSERT_TRUE(rs::read_stages(path, &s, &error)) << error;
    EXPECT_EQ(s.vertex.text, "#version 450\nfloat c;\nfloat a;\nfloat v;\n");
    EXPECT_EQ(s.fragment.text, "#version 450\nfloat c;\nfloat a;\nfloat f;\n");
    EXPECT_EQ(s.name, "First");
    EXPECT_EQ(s.format, "R16G16B16A16_SFLOAT");
    // The first declaration wins; a line that does not parse declares nothing.
    ASSERT_EQ(s.parameters.size(), 1u);
    EXPECT_EQ(s.parameters[0].description, "Gain");
    EXPECT_FLOAT_EQ(s.parameters[0].maximum, 2.0f);
    EXPECT_FLOAT_EQ(s.parameters[0].step, 0.0f);
    // Line 2 of the vertex text came from line 1 of c.inc, line 4 from the pass's line 9.
    EXPECT_EQ(rs::where(s, s.vertex, 2), f.dir + "/inc/b/c.inc:1");
    EXPECT_EQ(rs::where(s, s.vertex, 4), f.dir + "/pass.slang:9");
    EXPECT_EQ(rs::where(s, s.vertex, 5), "");
}

TEST(SlangSource, broken_sources_are_refused_with_file_and_line) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;  // the first is read
        std::string error;  // the message holds this, after the folder
    };
    const Case cases[] = {
        {"missing include", {{"p.slang", "#version 450\n\n#include \"gone.inc\"\n"}}, "/p.slang:3: cannot read "},
        {"unquoted include", {{"p.slang", "#include <x.inc>\n"}}, "/p.slang:1: #include needs a quoted file name"},
        {"include cycle", {{"p.slang", "#include \"p.slang\"\n"}}, "includes nest deeper than 32"},
        {"unknown stage", {{"p.slang", "#pragma stage geometry\n"}}, "/p.slang:1: unknown stage \"geometry\""},
        {"no fragment stage", {{"p.slang", "#pragma stage vertex\nvoid main() {}\n"}},
         "/p.slang: needs both #pragma stage vertex and #pragma stage fragment"},
        {"missing file", {}, "cannot read "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        std::string path = f.dir + "/p.slang";
        for (const auto& [name, text] : c.files) f.write(name, text);
        rs::StageSources s;
        std::string error;
        EXPECT_FALSE(rs::read_stages(path, &s, &error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// A pass or include that names a device, a FIFO or an oversized file is
// refused at once: nothing is read past the cap and no open waits.
TEST(SlangSource, only_regular_files_within_the_cap_are_read) {
    // A blocking open or an unbounded read would hang or fill memory; the
    // alarm ends the program instead of the test hanging.
    ::alarm(60);
    struct Case {
        const char* what;
        std::string target;  // what p.slang (or its include) is made to be
        bool as_include;
        std::string error;
    };
    const Case cases[] = {
        {"pass linked to /dev/zero", "/dev/zero", false, "(not a regular file)"},
        {"include linked to /dev/zero", "/dev/zero", true, "(not a regular file)"},
        {"pass that is a FIFO", "fifo", false, "(not a regular file)"},
        {"include that is a FIFO", "fifo", true, "(not a regular file)"},
        {"pass over the cap", "big", false, "(larger than 8 MiB)"},
        {"include over the cap", "big", true, "(larger than 8 MiB)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        const std::string victim = f.dir + (c.as_include ? "/inc.slang" : "/p.slang");
        if (c.as_include) f.write("p.slang", "#version 450\n#include \"inc.slang\"\n");
        if (c.target == "fifo") {
            ASSERT_EQ(::mkfifo(victim.c_str(), 0600), 0);
        } else if (c.target == "big") {
            f.write(c.as_include ? "inc.slang" : "p.slang", "");
            ASSERT_EQ(::truncate(victim.c_str(), (8 << 20) + 1), 0);
        } else {
            ASSERT_EQ(::symlink(c.target.c_str(), victim.c_str()), 0);
        }
        rs::StageSources s;
        std::string error;
        EXPECT_FALSE(rs::read_stages(f.dir + "/p.slang", &s, &error));
        EXPECT_NE(error.find("cannot read " + victim + " " + c.error), std::string::npos) << error;
    }
    ::alarm(0);
}

}  // namespace
