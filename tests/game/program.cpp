// The layer as the program carries it, judged from outside: the demo build
// with every option on runs headless with the layer off, and the generator
// input file lists exactly the router's sites and passes the generator's
// checks on an image with an immediate instruction at each of them.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "tests/support/run_kestrun.h"

// Holds one table of banked sites against two consumers: the generator's input file, read back as
// text, and the generator itself, run as a child process on an image built here. The table is
// turned into the same bank:address text the input file uses, so the comparison is of strings. A
// last test leaves the table aside and starts the demo build in a scratch directory holding its
// settings and ROM path, then judges it by exit code and log. Both tests that write files make
// their own directory under /tmp and remove it at the end.
extern char** environ;

namespace {

using gamefix::Image;

// One ROM bank with the addresses in it; the bank number is kept once because the same address can
// be a site in several banks, as 0x4260 is in 0x0E and 0x12.
struct Site {
    uint8_t bank;
    std::vector<uint16_t> addresses;
};

// The 149 instructions whose immediate the router answers.
const Site kSites[] = {
    {0x00, {0x0A50, 0x0A7D, 0x0C4B, 0x130B, 0x1312, 0x1345, 0x1384, 0x1A12, 0x1CB6}},
    {0x01, {0x4CD1, 0x4CFE, 0x7186}},
    {0x03, {0x730E}},
    {0x04, {0x4CA8, 0x4CDF, 0x4CE8, 0x4CF6, 0x4D24, 0x4D30, 0x4D4E, 0x4D5A, 0x4D90, 0x4D99}},
    {0x06, {0x4AD6, 0x509C, 0x5637, 0x5663, 0x56BB, 0x56BE, 0x56C1, 0x5A0D, 0x5A0F, 0x5A86, 0x5A89, 0x5A8C,
            0x5E56, 0x5E59, 0x5E5C, 0x60EF, 0x64D3, 0x6515, 0x653F, 0x6542, 0x6575, 0x6578, 0x657B, 0x6595,
            0x6598, 0x659B, 0x6711, 0x6714, 0x6717, 0x6D37, 0x6D63, 0x6DA4, 0x6DA7, 0x6DC3, 0x6DC6}},
    {0x09, {0x4880, 0x495A, 0x499D}},
    {0x0D, {0x4578, 0x4894, 0x4B73, 0x4B76, 0x4B79, 0x4B81, 0x4B8F, 0x4B92, 0x4B95, 0x4B9D, 0x4E48, 0x4E74,
            0x4F89, 0x4F91, 0x4FCC, 0x4FCF, 0x4FD2, 0x5C57, 0x5C5A, 0x5C5D, 0x5E43, 0x5E46, 0x6D86, 0x6D89,
            0x6D8C}},
    {0x0E, {0x4260, 0x4D48, 0x4D54}},
    {0x12, {0x4260}},
    {0x13, {0x478D, 0x4C32, 0x4C35, 0x4C38, 0x4C47, 0x4C4A, 0x4C4D, 0x528B, 0x528E, 0x5291, 0x52A0, 0x52A3,
            0x52A6, 0x60DE, 0x60F0, 0x60F9, 0x611A, 0x612C, 0x6135, 0x6156, 0x6168, 0x6171, 0x6192, 0x61A4,
            0x61AD, 0x61CE}},
    {0x1A, {0x70CB, 0x78E2}},
    {0x1C, {0x4C43, 0x4E63, 0x5135, 0x5138, 0x513B, 0x5143, 0x5151, 0x5154, 0x5157, 0x515F, 0x5518, 0x5544,
            0x5724, 0x5750, 0x57B0, 0x57B3, 0x57B6, 0x5D69, 0x616D, 0x617F, 0x6188, 0x61A9, 0x61BB, 0x61C4,
            0x61E5, 0x61F7, 0x6200, 0x6221, 0x6233, 0x623C, 0x625D}},
};

// Uppercase, zero-padded hex, because the result is compared as text with the input file: bank
// 0x00 and address 0x0C4B give "00:0C4B".
std::string place_text(uint8_t bank, uint16_t address) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X:%04X", bank, address);
    return text;
}

// Collects the second word of each line whose first word equals the given one, in file order and
// with duplicates kept. A file that can't be opened gives an empty list, which the size check then
// reports.
std::vector<std::string> directives(const std::string& word) {
    std::ifstream in(KESTRUN_SOURCE_DIR "/game/vellora.input");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
        std::istringstream ss(line);
        std::string w, place;
        // A line with fewer than two words fails the extraction and is skipped; text after the
        // second word is ignored.
        if (ss >> w >> place && w == word) out.push_back(place);
    }
    return out;
}

// Runs words[0] as a path, without a PATH search, and waits for it. The words are taken by value
// so that argv can point into writable strings that outlive the call. The result is the child's
// exit code, or -1 if it didn't start or ended by a signal.
int spawn(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(HookRouting, input_file_lists_exactly_the_routers_sites) {
    std::set<std::string> want;
    for (const Site& s : kSites)
        for (uint16_t a : s.addresses) want.insert(place_text(s.bank, a));
    // A site entered twice in the table would collapse in the set and show up here as a smaller
    // count.
    ASSERT_EQ(want.size(), 149u);
    const std::vector<std::string> listed = directives("override");
    // The count is taken on the list, since the set built below would hide a repeated line.
    EXPECT_EQ(listed.size(), 149u);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), want);
    // The return points the dispatcher resumes at are entries.
    const std::vector<std::string> entries = directives("entry");
    for (const char* e : {"00:130D", "00:1386", "00:0C4D"})
        EXPECT_NE(std::find(entries.begin(), entries.end(), e), entries.end()) << e;
}

TEST(HookRouting, generator_accepts_the_input_file) {
    Image im = gamefix::game_image(0x20);
    // Only places still holding 0x00 are filled, so bytes the fixture image already has there
    // stay. Each fill takes two bytes; 0x06:0x5A0D and 0x5A0F are neighbours that just fit without
    // overlapping.
    for (const Site& s : kSites)
        for (uint16_t a : s.addresses)
            if (im.at(s.bank, a) == 0x00) im.place(s.bank, a, {0x3E, 0x01});  // LD A,1
    // A writable array, because mkdtemp replaces the X's in place; afterwards it holds the real
    // directory name.
    char dir_pattern[] = "/tmp/kestrun_input_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_pattern), nullptr);
    const std::string rom = std::string(dir_pattern) + "/sites.gbc";
    {
        // The inner scope closes the stream, so the whole image is on disk before the child opens
        // it.
        std::ofstream out(rom, std::ios::binary);
        out.write(reinterpret_cast<const char*>(im.bytes.data()), std::streamsize(im.bytes.size()));
    }
    // EXPECT, not ASSERT, lets the directory be removed after a failure too.
    EXPECT_EQ(spawn({KESTRUN_RECOMPILER, "--verify", "--rom", rom, "--input",
                     KESTRUN_SOURCE_DIR "/game/vellora.input"}),
              0);
    std::filesystem::remove_all(dir_pattern);
}

TEST(GameInstall, demo_build_with_every_option_on_runs_with_the_layer_off) {
    char dir_pattern[] = "/tmp/kestrun_demo_XXXXXX";
    ASSERT_NE(::mkdtemp(dir_pattern), nullptr);
    const std::string dir = dir_pattern;
    {
        std::ofstream ini(dir + "/vellora.ini");
        for (const char* key :
             {"gba_enhanced", "original_gbc_colors", "expanded_view", "view_adaptive", "remove_slowdown",
              "reduce_input_lag", "smooth_moves", "whip_moving", "air_speed_b", "fast_crawl", "smooth_forms",
              "easy_dance", "quick_steps", "transform_invincible", "transform_buttons", "hud", "map", "map_whole",
              "map_enemies", "clock", "marrowcart_stays"})
            ini << key << "=1\n";
        ini << "text_speed=10\n";
        std::ofstream cfg(dir + "/rom.cfg");
        cfg << KESTRUN_BINARY_DIR "/roms/demo.gbc\n";
    }
    // The scope above has closed both files by now, so the run finds them complete.
    const kestrun_test::RunResult run = kestrun_test::run_kestrun({"--benchmark", "--limit-frames", "600"}, dir);
    EXPECT_EQ(run.code, 0) << run.log;
    const std::string line = "[vellora] This ROM is not Vellora's: the enhancements are for Vellora and stay off\n";
    const size_t first = run.log.find(line);
    EXPECT_NE(first, std::string::npos) << run.log;
    // Searching on from one character past the first hit proves the notice is printed once. If
    // there was no hit, npos + 1 wraps to 0 and this check passes, leaving the one above to fail.
    EXPECT_EQ(run.log.find(line, first + 1), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("[VELLORA VIEW]"), std::string::npos) << run.log;
    std::filesystem::remove_all(dir);
}

}  // namespace
