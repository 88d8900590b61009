// The documented exit codes of the program, observed from outside: each case
// starts build/kestrun with an argument vector in an empty state folder and
// no display, and reads the log file it was told to write.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_kestrun.h"

namespace {

using kestrun_test::RunResult;
using kestrun_test::run_kestrun;

std::string make_temp_dir() {
    char pattern[] = "/tmp/kestrun-app-XXXXXX";
    return ::mkdtemp(pattern) ? std::string(pattern) : std::string();
}

TEST(AppExitCodes, documented_codes_and_messages) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* log_line;
    };
    const Case cases[] = {
        {"no ROM in the headless benchmark", {"--benchmark", "--limit-frames", "1"}, 1, "[vellora] No ROM selected"},
        {"no ROM in the differential tester", {"--differential", "10"}, 1, "[vellora] No ROM selected"},
        {"unknown model word", {"--model", "gbc"}, 1, "Unknown model 'gbc' (expected auto, dmg, or cgb)\n"},
        {"DMG model for a CGB-only game", {"--model", "dmg"}, 1, "CGB-only ROMs cannot run with --model dmg\n"},
        {"oracle self-check", {"--oracle-selfcheck"}, 1,
         "[SBORACLE] built without SameBoy oracle (configure -DGBC_COSIM_SAMEBOY=ON)\n"},
        {"boot gate without boot ROM", {"--boot-gate"}, 1, "[BOOTGATE] --boot-gate requires --boot-rom PATH\n"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        RunResult run = run_kestrun(tc.args, dir);
        EXPECT_EQ(run.code, tc.code);
        EXPECT_NE(run.log.find("[LOG] Redirecting runtime output to " + dir + "/run.log\n"), std::string::npos)
            << run.log;
        EXPECT_NE(run.log.find(tc.log_line), std::string::npos) << run.log;
        ::unlink((dir + "/run.log").c_str());
        ::rmdir(dir.c_str());
    }
}

TEST(AppExitCodes, last_log_file_wins_and_unopenable_one_fails) {
    std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::string first = dir + "/first.log";
    RunResult run = run_kestrun({"--log-file", first, "--oracle-selfcheck"}, dir);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.log.find("[SBORACLE]"), std::string::npos);
    EXPECT_NE(::access(first.c_str(), F_OK), 0) << "an earlier --log-file is not opened";

    run = run_kestrun({"--oracle-selfcheck", "--log-file", "/nonexistent-folder/k.log"}, dir, false);
    EXPECT_EQ(run.code, 1);
    ::unlink((dir + "/run.log").c_str());
    ::rmdir(dir.c_str());
}

}  // namespace
