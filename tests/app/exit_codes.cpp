// The documented exit codes of the program, observed from outside: each case
// starts build/kestrun with an argument vector in an empty state folder and
// no display, and reads the log file it was told to write.
#include <gtest/gtest.h>

#include <sys/stat.h>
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

// Returns the path of a new, uniquely named folder, or an empty string when mkdtemp fails, which a
// caller can test before building paths on it: with an empty result, dir + "/run.log" would point
// into the root folder.
std::string make_temp_dir() {
    // A writable array rather than a pointer to a literal, because mkdtemp overwrites the six X
    // characters in place.
    char pattern[] = "/tmp/kestrun-app-XXXXXX";
    return ::mkdtemp(pattern) ? std::string(pattern) : std::string();
}

// Runs each row in its own new folder, so no file left by one row can change the next. The checks
// after the run are EXPECTs: a failing row still reaches its clean-up and the later rows still
// run.
TEST(AppExitCodes, documented_codes_and_messages) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        // Searched for as a substring of the log. A row that ends in "\n" also pins the end of the
        // line, while "[vellora] No ROM selected" lets more text follow.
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
        // The expected path is built from this row's folder, so the line must name the log of this
        // very run.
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
    // The helper's own log option comes after these arguments, so first.log is the earlier of two.
    // Finding the "[SBORACLE]" line in run.log shows that the later one took the output.
    RunResult run = run_kestrun({"--log-file", first, "--oracle-selfcheck"}, dir);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.log.find("[SBORACLE]"), std::string::npos);
    // access returns 0 for a file that exists, so a non-zero result means first.log was never
    // created.
    EXPECT_NE(::access(first.c_str(), F_OK), 0) << "an earlier --log-file is not opened";

    // The false keeps the helper from adding its own log option, which would come last, win over
    // the bad path and hide the failure.
    run = run_kestrun({"--oracle-selfcheck", "--log-file", "/nonexistent-folder/k.log"}, dir, false);
    EXPECT_EQ(run.code, 1);
    ::unlink((dir + "/run.log").c_str());
    ::rmdir(dir.c_str());
}

// The rows cover the ways a number can be malformed: no digits, empty, negative, an exponent,
// trailing letters and a value too large, since 99999999999999999999 is above the 64-bit maximum
// of 18446744073709551615. For a list, one bad element rejects the whole text, so "5,six" is
// quoted in full.
TEST(AppExitCodes, bad_numeric_values_end_the_program_with_their_line) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    const Case cases[] = {
        {{"--benchmark", "--limit-frames", "abc"}, "[vellora] Bad value for --limit-frames: abc\n"},
        {{"--benchmark", "--limit-frames", ""}, "[vellora] Bad value for --limit-frames: \n"},
        {{"--benchmark", "--limit-frames", "-1"}, "[vellora] Bad value for --limit-frames: -1\n"},
        {{"--benchmark", "--limit-frames", "1e3"}, "[vellora] Bad value for --limit-frames: 1e3\n"},
        {{"--benchmark", "--limit", "99999999999999999999"}, "[vellora] Bad value for --limit: 99999999999999999999\n"},
        {{"--differential", "ten"}, "[vellora] Bad value for --differential: ten\n"},
        {{"--cosim", "--cosim-frames", "2x"}, "[vellora] Bad value for --cosim-frames: 2x\n"},
        {{"--benchmark", "--dump-frames", "5,six"}, "[vellora] Bad value for --dump-frames: 5,six\n"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.line);
        std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        RunResult run = run_kestrun(tc.args, dir, true, 60);
        EXPECT_EQ(run.code, 1);
        EXPECT_NE(run.log.find(tc.line), std::string::npos) << run.log;
        // These folders hold no rom.cfg, so a run that accepted the value would go on to complain
        // about the ROM, as the first test shows. Absence of that line proves the value was
        // refused earlier.
        EXPECT_EQ(run.log.find("No ROM selected"), std::string::npos) << "ends before anything starts";
        ::unlink((dir + "/run.log").c_str());
        ::rmdir(dir.c_str());
    }
    // A number option at the very end has no value (the log option goes
    // first here, or it would follow and be taken for the value).
    std::string dir = make_temp_dir();
    const std::string log = dir + "/first.log";
    RunResult run = run_kestrun({"--log-file", log, "--benchmark", "--limit-frames"}, dir, false, 60);
    EXPECT_EQ(run.code, 1);
    // The log is at the test's own path here, so the test reads it itself. If the file was never
    // created, the text stays empty and the check below fails.
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    // "(missing)" tells an absent value from an empty one, which prints nothing after the colon.
    EXPECT_NE(text.str().find("[vellora] Bad value for --limit-frames: (missing)\n"), std::string::npos) << text.str();
    ::unlink(log.c_str());
    ::rmdir(dir.c_str());
}

TEST(AppExitCodes, without_a_display_the_window_is_refused_with_its_line) {
    std::string dir = make_temp_dir();
    RunResult run = run_kestrun({}, dir, true, 60);
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.log.find("[SDL] No display: set DISPLAY, or run with --benchmark\n"), std::string::npos) << run.log;
    ::unlink((dir + "/run.log").c_str());
    ::rmdir(dir.c_str());
}

// A FIFO (which would block a plain open) or a link to /dev/zero (which
// would feed a plain read for ever) in place of each file the program reads:
// each is refused with a line naming it, and the program ends.
TEST(AppExitCodes, special_files_in_place_of_read_files_are_refused_and_the_program_ends) {
    struct Case {
        const char* name;
        const char* file;  // made special, relative to the state folder
        std::vector<std::string> args;
        bool demo_rom;  // rom.cfg names the demo cartridge
        std::string line;  // "@" stands for the special file's full path
    };
    const Case cases[] = {
        {"rom.cfg", "rom.cfg", {"--benchmark", "--limit-frames", "5"}, false, "[Launcher] Ignoring @: not a regular file\n"},
        {"the ROM", "game.gbc", {"--benchmark", "--limit-frames", "5"}, false,
         "[Launcher] Cannot use @ as a ROM: not a regular file\n"},
        {"runtime_prefs.ini", "runtime_prefs.ini", {"--benchmark", "--limit-frames", "5"}, true,
         "[SDL] Ignoring runtime prefs @: not a regular file\n"},
        {"keybinds.ini", "keybinds.ini", {"--benchmark", "--limit-frames", "5"}, true,
         "[Keybinds] Ignoring @: not a regular file\n"},
        {"a cheat file", "cheats/vellora.cht", {"--benchmark", "--limit-frames", "5"}, true,
         "[cheats] Ignoring @: not a regular file\n"},
        {"--script", "script.txt", {"--benchmark", "--limit-frames", "5", "--script", "@"}, true,
         "[SCRIPT] Cannot open @: not a regular file\n"},
        {"--differential-state", "diff.state", {"--differential", "10", "--differential-state", "@"}, true,
         "[GBRT] Failed to open savestate for reading: @ (not a regular file)\n"},
        {"--boot-rom", "boot.bin", {"--boot-gate", "--boot-rom", "@"}, false,
         "[BOOTGATE] cannot open boot ROM: @ (not a regular file)\n"},
    };
    // Every row runs once with each kind, so the eight rows make sixteen runs.
    for (const char* kind : {"FIFO", "/dev/zero"}) {
        for (const Case& tc : cases) {
            SCOPED_TRACE(std::string(tc.name) + " as " + kind);
            std::string dir = make_temp_dir();
            ASSERT_FALSE(dir.empty());
            ::mkdir((dir + "/cheats").c_str(), 0755);
            const std::string special = dir + "/" + tc.file;
            if (std::strcmp(kind, "FIFO") == 0) ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
            else ASSERT_EQ(::symlink("/dev/zero", special.c_str()), 0);
            // The row that makes rom.cfg itself special must have demo_rom false: opening a FIFO
            // for writing waits for a reader, so the test would hang here. For game.gbc, rom.cfg
            // is an ordinary file that leads the program to the special one.
            if (tc.demo_rom) std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
            else if (std::strcmp(tc.file, "game.gbc") == 0) std::ofstream(dir + "/rom.cfg") << special << "\n";
            // Puts the real path in place of each "@", in arguments and expected lines alike:
            // "Ignoring @:" becomes "Ignoring /tmp/kestrun-app-aB3dE9/keybinds.ini:". The loop
            // ends only because the path holds no "@" of its own.
            auto with_path = [&](std::string text) {
                for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, special);
                return text;
            };
            std::vector<std::string> args;
            for (const std::string& a : tc.args) args.push_back(with_path(a));
            RunResult run = run_kestrun(args, dir, true, 60);
            // Any non-negative code passes, since this test asks only that the program ends and
            // names the file.
            EXPECT_GE(run.code, 0) << "the program did not end by itself\n" << run.log;
            EXPECT_NE(run.log.find(with_path(tc.line)), std::string::npos) << run.log;
            // rmdir removes only empty folders, so the files go first. A name that doesn't exist
            // just makes unlink fail, which is ignored, and unlinking a symlink leaves /dev/zero
            // alone.
            for (const char* f : {"/run.log", "/rom.cfg", "/keybinds.ini", "/runtime_prefs.ini"})
                ::unlink((dir + f).c_str());
            ::unlink(special.c_str());
            ::rmdir((dir + "/cheats").c_str());
            ::rmdir(dir.c_str());
        }
    }
}

}  // namespace
