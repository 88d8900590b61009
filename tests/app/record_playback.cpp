// Recording a run with --record and playing the file back with --script:
// build/kestrun headless on the demo cartridge, buttons pressed by a token
// script, every frame's lines recorded; the playback shows the same pictures
// (the "[AUTO] Frame N hash" lines) as the recorded run, and a run without
// the presses does not.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_kestrun.h"

namespace {

struct Played {
    int code = -1;
    std::string log;
    std::vector<std::string> hashes;  // the "[AUTO] Frame N hash: H" lines
};

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One run in a fresh state folder: the demo counts its power-ons in battery
// RAM, so a second run in the same folder would draw another number.
Played play(std::vector<std::string> args) {
    char pattern[] = "/tmp/kestrun-record-XXXXXX";
    const std::string dir = ::mkdtemp(pattern) ? pattern : "";
    EXPECT_FALSE(dir.empty());
    std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    std::ofstream(dir + "/runtime_prefs.ini") << "launcher.skip=1\n";
    const std::vector<std::string> common{"--benchmark",  "--limit-frames",       "300", "--dump-frames",
                                          "50,120,200,290", "--screenshot-prefix", dir + "/shot"};
    args.insert(args.begin(), common.begin(), common.end());
    const kestrun_test::RunResult r = kestrun_test::run_kestrun(args, dir);
    Played run{r.code, r.log, {}};
    const std::regex line(R"(\[AUTO\] Frame \d+ hash: [0-9A-F]{8})");
    for (std::sregex_iterator it(r.log.begin(), r.log.end(), line), end; it != end; ++it) run.hashes.push_back(it->str());
    for (const char* name : {"/run.log", "/rom.cfg", "/runtime_prefs.ini", "/vellora.sav", "/keybinds.ini",
                             "/shot_00050.ppm", "/shot_00120.ppm", "/shot_00200.ppm", "/shot_00290.ppm"})
        std::remove((dir + name).c_str());
    ::rmdir(dir.c_str());
    return run;
}

TEST(Recording, a_recorded_run_plays_back_frame_for_frame) {
    const std::string rec = std::string(KESTRUN_BINARY_DIR) + "/tests/app/recording.txt";
    std::remove(rec.c_str());
    // Right leaves the title and walks; A, down and up-right follow.
    const Played recorded = play({"--input", "F30:R:40,F100:A:5,F150:D:30,F200:UR:20", "--record", rec});
    ASSERT_EQ(recorded.code, 0) << recorded.log;
    EXPECT_NE(recorded.log.find("[RECORD] Recording inputs to " + rec), std::string::npos) << recorded.log;
    EXPECT_NE(recorded.log.find("[RECORD] Recording stopped."), std::string::npos) << recorded.log;
    EXPECT_EQ(read_text(rec),
              "# kestrun input recording\n# format: frame buttons\n"
              "# buttons: U,D,L,R,A,B,S(tart),T(selecT) or - for none\n"
              "0 -\n30 R\n70 -\n100 A\n105 -\n150 D\n180 -\n200 UR\n220 -\n");
    ASSERT_EQ(recorded.hashes.size(), 4u) << recorded.log;

    const Played replayed = play({"--script", rec});
    ASSERT_EQ(replayed.code, 0) << replayed.log;
    EXPECT_NE(replayed.log.find("[SCRIPT] Loaded 9 input events from " + rec), std::string::npos) << replayed.log;
    EXPECT_EQ(replayed.hashes, recorded.hashes);

    const Played idle = play({});
    ASSERT_EQ(idle.hashes.size(), 4u) << idle.log;
    EXPECT_NE(idle.hashes, recorded.hashes) << "the presses should show";
    std::remove(rec.c_str());
}

}  // namespace

// A recording file that is no regular file (a FIFO nobody reads, the full
// device) is refused at start with the reason, and the program plays on
// instead of waiting in open() before its first frame.
TEST(Recording, a_recording_target_that_is_no_regular_file_is_refused_and_the_run_goes_on) {
    char pattern[] = "/tmp/kestrun-record-target-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        const char* option;
        std::string path;
        std::string said;
    } cases[] = {
        {"--record", fifo, "[RECORD] Failed to open " + fifo + " for writing: not a regular file"},
        {"--record-input", fifo, "[AUTO] Failed to open input record file '" + fifo + "': not a regular file"},
        {"--record", "/dev/full", "[RECORD] Failed to open /dev/full for writing: not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " " + c.path);
        std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
        std::ofstream(dir + "/runtime_prefs.ini") << "launcher.skip=1\n";
        const kestrun_test::RunResult r =
            kestrun_test::run_kestrun({"--benchmark", "--limit-frames", "30", c.option, c.path}, dir, true, 60);
        EXPECT_EQ(r.code, 0) << r.log;
        EXPECT_NE(r.log.find(c.said), std::string::npos) << r.log;
        EXPECT_EQ(r.log.find("Recording inputs to"), std::string::npos) << r.log;
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
