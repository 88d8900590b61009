// The sound as it reaches the device: the program plays the demo in a window
// under xvfb-run into SDL's disk writer, and what the device was handed must
// be the audio unit's own samples, in order, none lost, doubled or changed.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_kestrun.h"
#include "tests/support/xvfb_child.h"

extern char** environ;

namespace {

std::vector<int16_t> read_samples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The program in `dir` (its working folder, where the capture is written)
// with SDL's disk writer as the sound device; its exit code, -1 when it
// did not end by itself within a minute.
int play_into_disk_device(const std::string& dir, const std::vector<std::string>& args) {
    const std::string exe = std::string(KESTRUN_BINARY_DIR) + "/kestrun";
    std::vector<std::string> words{exe, "--log-file", dir + "/run.log"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        if (entry.rfind("KESTRUN_", 0) == 0 || entry.rfind("SDL_AUDIODRIVER=", 0) == 0 ||
            entry.rfind("SDL_DISKAUDIO", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("KESTRUN_STATE_DIR=" + dir);
    env.push_back("KESTRUN_NO_LAUNCHER=1");
    env.push_back("SDL_AUDIODRIVER=disk");
    env.push_back("SDL_DISKAUDIOFILE=" + dir + "/device.raw");
    std::vector<char*> argv, envp;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    pid_t pid = 0;
    const int failed = ::posix_spawn(&pid, exe.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (failed) return -1;
    int status = 0;
    if (!kestrun_test::ended_within(pid, 60, &status) || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The samples from the first one that is not silence: the device plays
// silence until enough is queued, the unit mixes silence until a note.
std::vector<int16_t> from_first_sound(const std::vector<int16_t>& s) {
    size_t i = 0;
    while (i < s.size() && s[i] == 0) ++i;
    i &= ~size_t(1);  // a whole frame
    return std::vector<int16_t>(s.begin() + std::ptrdiff_t(i), s.end());
}

// Beeps and noise bursts pressed by the script, as a player would tap A and
// B; the capture holds the unit's first three seconds.
TEST(SoundDevice, the_device_is_handed_exactly_the_samples_the_unit_made) {
    kestrun_test::run_windowed([](const char* state) {
        const std::string dir = state;
        std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
        const std::vector<std::string> args{"--limit-frames", "200", "--audio-stats", "--debug-audio",
                                            "--debug-audio-seconds", "3", "--input",
                                            "F20:A:1,F50:B:1,F80:A:1,F110:B:2,F140:A:1,F170:B:1"};
        // An underrun (a machine too loaded to keep the queue filled) puts a
        // fade of the device's own into the stream: such a run tells nothing
        // and is played again.
        const std::regex underrun("Underruns: [1-9]");
        std::string log;
        int code = -1;
        for (int attempt = 0; attempt < 3; ++attempt) {
            std::remove((dir + "/device.raw").c_str());
            std::remove((dir + "/debug_audio.raw").c_str());
            code = play_into_disk_device(dir, args);
            log = read_text(dir + "/run.log");
            if (code != 0 || !std::regex_search(log, underrun)) break;
        }
        ASSERT_EQ(code, 0) << log;
        if (std::regex_search(log, underrun)) GTEST_SKIP() << "every run underran; the machine is too loaded";
        const std::vector<int16_t> made = from_first_sound(read_samples(dir + "/debug_audio.raw"));
        const std::vector<int16_t> played = from_first_sound(read_samples(dir + "/device.raw"));
        // The beeps start within the first second; the device has played
        // at least two seconds of the three by the end.
        ASSERT_GT(made.size(), size_t(44100) * 2 * 2) << "the script's notes were not heard";
        ASSERT_GT(played.size(), size_t(44100) * 2 * 3 / 2) << log;
        const size_t n = std::min(made.size(), played.size());
        size_t first_difference = n;
        for (size_t i = 0; i < n; ++i)
            if (made[i] != played[i]) {
                first_difference = i;
                break;
            }
        EXPECT_EQ(first_difference, n) << "the device's sample " << first_difference << " of " << n
                                       << " is not the unit's";
    });
}

}  // namespace
