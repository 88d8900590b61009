// The wide-view preference as a player sets it: video.widescreen=1 in
// runtime_prefs.ini asks build/kestrun for the 256-pixel view just as
// --view-width 256 does, with the same refusal line and 160-wide fall-back
// when the game has not opted in, while a width on the command line wins.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_kestrun.h"

namespace {

// The width in the header of a PPM dump, 0 when there is none.
int ppm_width(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0;
    if (!(in >> magic >> w) || magic != "P6") return 0;
    return w;
}

TEST(WideViewPreference, preference_asks_for_the_wide_view_like_the_command_line) {
    const std::string refused =
        "[GBWS] view width 256 requested but this game has not opted in; rendering faithful 160x144\n";
    const std::string armed = "[GBWS] extended view armed: 256x144 (+48 left, +48 right) [WS_WIP dev override]\n";
    struct Case {
        const char* what;
        const char* widescreen;  // the preference's value
        std::vector<std::string> args;
        bool dev_override;       // the game layer's opt-in stood in for by the developer override
        std::string line;        // the [GBWS] line, empty: none
        int width;               // of the dumped picture
    } cases[] = {
        {"preference on, game has not opted in", "1", {}, false, refused, 160},
        {"command line, game has not opted in", "0", {"--view-width", "256"}, false, refused, 160},
        {"preference on, view allowed", "1", {}, true, armed, 256},
        {"command line, view allowed", "0", {"--view-width", "256"}, true, armed, 256},
        {"preference off", "0", {}, true, "", 160},
        {"command line wins over the preference", "1", {"--view-width", "160"}, true, "", 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char pattern[] = "/tmp/kestrun-wide-pref-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        const std::string dir = pattern;
        std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
        std::ofstream(dir + "/runtime_prefs.ini") << "launcher.skip=1\nvideo.widescreen=" << c.widescreen << "\n";
        std::vector<std::string> args{"--benchmark", "--limit-frames", "10", "--dump-frames", "5",
                                      "--screenshot-prefix", dir + "/shot"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (c.dev_override) ::setenv("KESTRUNC_WS_WIP", "1", 1);
        const kestrun_test::RunResult run = kestrun_test::run_kestrun(args, dir);
        ::unsetenv("KESTRUNC_WS_WIP");
        EXPECT_EQ(run.code, 0) << run.log;
        if (c.line.empty())
            EXPECT_EQ(run.log.find("[GBWS]"), std::string::npos) << run.log;
        else
            EXPECT_NE(run.log.find(c.line), std::string::npos) << run.log;
        EXPECT_EQ(ppm_width(dir + "/shot_00005.ppm"), c.width) << run.log;
        for (const char* name : {"/run.log", "/rom.cfg", "/runtime_prefs.ini", "/shot_00005.ppm"})
            std::remove((dir + name).c_str());
        ::rmdir(dir.c_str());
    }
}

}  // namespace
