// The program's LAN identity as a player meets it: the id and nickname the
// LAN makes at its first start are kept in runtime_prefs.ini, and a second
// start of the window announces the same ones.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_kestrun.h"
#include "tests/support/xvfb_child.h"

namespace {

// The value of `key` in the preferences file, empty when it has none.
std::string pref(const std::string& dir, const std::string& key) {
    std::ifstream in(dir + "/runtime_prefs.ini");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "";
}

void lan_identity_across_starts(const char* state) {
    const std::string dir = std::string(state) + "/game";
    ASSERT_TRUE(std::filesystem::create_directory(dir));
    std::ofstream(dir + "/rom.cfg") << KESTRUN_DEMO_ROM << "\n";
    const char* display = std::getenv("DISPLAY");
    ASSERT_NE(display, nullptr);
    const std::vector<std::string> env{std::string("DISPLAY=") + display, "SDL_AUDIODRIVER=dummy"};
    const std::vector<std::string> args{"--limit-frames", "20"};

    const kestrun_test::RunResult first = kestrun_test::run_kestrun(args, dir, true, 120, env);
    ASSERT_EQ(first.code, 0) << first.log;
    const std::string id = pref(dir, "lan.uuid"), nickname = pref(dir, "lan.nickname");
    EXPECT_EQ(id.size(), 36u) << id;
    EXPECT_EQ(nickname, "Player-" + id.substr(0, 4));

    const kestrun_test::RunResult second = kestrun_test::run_kestrun(args, dir, true, 120, env);
    ASSERT_EQ(second.code, 0) << second.log;
    EXPECT_EQ(pref(dir, "lan.uuid"), id);
    EXPECT_EQ(pref(dir, "lan.nickname"), nickname);
}

}  // namespace

TEST(LanIdentity, the_id_and_nickname_made_at_the_first_start_are_kept_for_the_next) {
    kestrun_test::run_windowed(lan_identity_across_starts);
}
