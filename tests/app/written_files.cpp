// The files the program writes, observed from outside: each case starts
// build/kestrun with an argument vector in a state folder of its own (also
// its working folder) and no display, with the file in a shape that would
// hang or silence a plain writer, and reads the log back.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_kestrun.h"

namespace {

using kestrun_test::RunResult;
using kestrun_test::run_kestrun;

std::string make_temp_dir() {
    char pattern[] = "/tmp/kestrun-written-XXXXXX";
    return ::mkdtemp(pattern) ? std::string(pattern) : std::string();
}

// Each file the program writes, in the shape that would stop a plain open
// for ever (a FIFO without a reader) or lose the output unsaid (a folder, a
// device that fails every write): refused with a line naming it, and the
// program goes on to its end. "@" stands for the file's full path.
struct WrittenFile {
    const char* name;
    const char* file;  // relative to the state folder, which is also the working folder
    std::vector<std::string> args;
    std::vector<std::string> env;
    bool own_log;  // the case names the log file itself: the console goes to run.log
    std::string line;
};

std::vector<WrittenFile> written_files() {
    const std::vector<std::string> play{"--benchmark", "--limit-frames", "150"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = play;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    return {
        {"--log-file", "k.log", {"--log-file", "@", "--benchmark", "--limit-frames", "5"}, {}, true,
         "Failed to open log file '@' for stdout redirection: not a regular file\n"},
        {"--debug-audio", "debug_audio.raw", with({"--debug-audio", "--debug-audio-seconds", "2"}), {}, false,
         "[AUDIO] Cannot write debug_audio.raw (not a regular file): no capture into it until it can be written\n"},
        {"--trace-entries", "entries.log", with({"--trace-entries", "@"}), {}, false,
         "[GBRT] Cannot trace entry points to @: not a regular file\n"},
        {"GBRT_PPU_TRACE", "ppu.log", play, {"GBRT_PPU_TRACE=@"}, false,
         "[GBRT] Cannot trace PPU state to @: not a regular file\n"},
        {"GBRT_REGS_LOG", "regs.log", play, {"GBRT_REGS_LOG=@"}, false,
         "[GBRT] Cannot write the final registers to @: is not a regular file\n"},
    };
}

std::string at_path(std::string text, const std::string& path) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
    return text;
}

TEST(AppWrittenFiles, special_files_in_place_of_written_files_are_refused_and_the_program_ends) {
    for (const char* kind : {"FIFO", "folder", "/dev/full"}) {
        for (const WrittenFile& tc : written_files()) {
            SCOPED_TRACE(std::string(tc.name) + " as " + kind);
            const std::string dir = make_temp_dir();
            ASSERT_FALSE(dir.empty());
            const std::string special = dir + "/" + tc.file;
            if (std::strcmp(kind, "FIFO") == 0) ASSERT_EQ(::mkfifo(special.c_str(), 0600), 0);
            else if (std::strcmp(kind, "folder") == 0) ASSERT_EQ(::mkdir(special.c_str(), 0700), 0);
            else ASSERT_EQ(::symlink("/dev/full", special.c_str()), 0);
            std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
            std::vector<std::string> args, env;
            for (const std::string& a : tc.args) args.push_back(at_path(a, special));
            for (const std::string& e : tc.env) env.push_back(at_path(e, special));
            RunResult run = run_kestrun(args, dir, !tc.own_log, 60, env, dir);
            EXPECT_GE(run.code, 0) << "the program did not end by itself\n" << run.log;
            EXPECT_NE(run.log.find(at_path(tc.line, special)), std::string::npos) << run.log;
            EXPECT_EQ(run.log.find("Debug capture complete"), std::string::npos) << run.log;
            struct stat left {};
            EXPECT_EQ(::lstat(special.c_str(), &left), 0);
            EXPECT_FALSE(S_ISREG(left.st_mode)) << "the special file is left as it was";
            std::filesystem::remove_all(dir);
        }
    }
}

// A disk that fills up while a capture or a trace is written (a file-size
// limit stands in for it): the failed write is said, the capture is never
// called complete, and the program goes on to its end.
TEST(AppWrittenFiles, a_disk_that_fills_up_under_a_capture_or_trace_is_said) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string line;
    };
    const std::vector<std::string> play{"--benchmark", "--limit-frames", "150"};
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> args = play;
        args.insert(args.end(), more.begin(), more.end());
        return args;
    };
    const Case cases[] = {
        {"--debug-audio", with({"--debug-audio", "--debug-audio-seconds", "2"}), {},
         "debug_audio.raw: write failed (File too large)\n"},
        {"--trace-entries", with({"--trace-entries", "@/entries.log"}), {},
         "[GBRT] Entry-point trace @/entries.log stopped: write failed (File too large)\n"},
        {"GBRT_PPU_TRACE", play, {"GBRT_PPU_TRACE=@/ppu.log"},
         "[GBRT] PPU trace @/ppu.log stopped: write failed (File too large)\n"},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
        std::vector<std::string> args, env;
        for (const std::string& a : tc.args) args.push_back(at_path(a, dir));
        for (const std::string& e : tc.env) env.push_back(at_path(e, dir));
        // The child inherits the limit; this process writes no file meanwhile.
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        struct rlimit small = old;
        small.rlim_cur = 96 * 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        RunResult run = run_kestrun(args, dir, true, 120, env, dir);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
        EXPECT_GE(run.code, 0) << "the program did not end by itself\n" << run.log;
        EXPECT_NE(run.log.find(at_path(tc.line, dir)), std::string::npos) << run.log;
        EXPECT_EQ(run.log.find("Debug capture complete"), std::string::npos) << run.log;
        std::filesystem::remove_all(dir);
    }
}

// The same options with plain files: each is written whole, and the
// capture is called complete.
TEST(AppWrittenFiles, regular_files_are_written_whole) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    RunResult run = run_kestrun({"--benchmark", "--limit-frames", "150", "--debug-audio", "--debug-audio-seconds", "1",
                                 "--trace-entries", dir + "/entries.log"},
                                dir, true, 60, {"GBRT_PPU_TRACE=" + dir + "/ppu.log", "GBRT_REGS_LOG=" + dir + "/regs.log"},
                                dir);
    EXPECT_EQ(run.code, 0) << run.log;
    EXPECT_NE(run.log.find("[AUDIO] Debug capture complete. Wrote 44100 samples to debug_audio.raw\n"), std::string::npos)
        << run.log;
    EXPECT_EQ(std::filesystem::file_size(dir + "/debug_audio.raw"), 44100u * 4);
    EXPECT_GT(std::filesystem::file_size(dir + "/entries.log"), 0u);
    EXPECT_GT(std::filesystem::file_size(dir + "/ppu.log"), 0u);
    std::ifstream regs(dir + "/regs.log");
    std::string line;
    std::getline(regs, line);
    EXPECT_EQ(line.rfind("A=", 0), 0u) << line;
    EXPECT_EQ(run.log.find("Cannot"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("stopped"), std::string::npos) << run.log;
    std::filesystem::remove_all(dir);
}

}  // namespace
