// The public CPU and timing test ROMs, run on the reference interpreter:
// each must print "Passed" over the serial port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "tests/romtest/romtest.h"

namespace {

// Takes each row of kRoms through romtest_run and judges it in one of two ways: a row without a
// screen hash must end with a passed verdict, a row with one must end on exactly that picture. The
// ROM folder comes from the environment or else from the build, and a ROM that is not there skips
// its case instead of failing it. The last two tests need no ROM: they hand made-up serial text
// and a made-up header to the runner's helper functions.
std::string testroms_dir() {
    const char* env = std::getenv("KESTRUN_TESTROMS");
    // An empty variable counts as unset; otherwise the joined path would start at the root of the
    // file system, as in "/halt_bug.gb".
    return env && *env ? env : KESTRUN_TESTROMS_DIR;
}

bool file_exists(const std::string& path) {
    struct stat st;
    // A folder of that name is refused too, so its case is skipped rather than failing on the
    // read.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct RomCase {
    const char* path;      // relative to the test-ROM folder
    uint64_t frames;       // generous bound; the run stops at the verdict
    uint64_t screen_hash;  // 0: judged by its serial verdict; else the final screen
};

const RomCase kRoms[] = {
    {"cpu_instrs/individual/01-special.gb", 3000, 0},
    {"cpu_instrs/individual/02-interrupts.gb", 1000, 0},
    {"cpu_instrs/individual/03-op sp,hl.gb", 3000, 0},
    {"cpu_instrs/individual/04-op r,imm.gb", 3000, 0},
    {"cpu_instrs/individual/05-op rp.gb", 3000, 0},
    {"cpu_instrs/individual/06-ld r,r.gb", 1000, 0},
    {"cpu_instrs/individual/07-jr,jp,call,ret,rst.gb", 1000, 0},
    {"cpu_instrs/individual/08-misc instrs.gb", 1000, 0},
    {"cpu_instrs/individual/09-op r,r.gb", 5000, 0},
    {"cpu_instrs/individual/10-bit ops.gb", 5000, 0},
    {"cpu_instrs/individual/11-op a,(hl).gb", 5000, 0},
    {"cpu_instrs/cpu_instrs.gb", 20000, 0},
    {"instr_timing/instr_timing.gb", 1000, 0},
    {"mem_timing/individual/01-read_timing.gb", 1000, 0},
    {"mem_timing/individual/02-write_timing.gb", 1000, 0},
    {"mem_timing/individual/03-modify_timing.gb", 1000, 0},
    {"mem_timing/mem_timing.gb", 2000, 0},
    // Reports only on screen: this is the picture that lists the eight
    // IE/IF/DE rows and "Passed".
    {"halt_bug.gb", 300, 0x32df889005812e4dull},
};

// GoogleTest finds this by argument lookup and prints the path for the parameter instead of the
// raw bytes of the struct.
void PrintTo(const RomCase& c, std::ostream* os) { *os << c.path; }

class BlarggRom : public ::testing::TestWithParam<RomCase> {};

TEST_P(BlarggRom, reports_passed_on_the_interpreter) {
    const RomCase& c = GetParam();
    const std::string dir = testroms_dir();
    const std::string path = dir + "/" + c.path;
    if (!file_exists(path)) GTEST_SKIP() << "test ROM not found: " << path << " (set KESTRUN_TESTROMS to the folder)";

    RomtestOptions options;
    options.rom_path = path;
    options.frames = c.frames;
    options.engine = ROMTEST_ENGINE_INTERP;
    // A picture is only comparable at a fixed moment, so halt_bug.gb runs all its 300 frames; a
    // row with hash 0 may stop at its verdict.
    options.stop_on_verdict = c.screen_hash == 0;
    RomtestResult result;
    ASSERT_TRUE(romtest_run(options, &result)) << result.error;
    if (c.screen_hash) {
        ASSERT_TRUE(result.has_screen);
        EXPECT_EQ(result.screen_hash, c.screen_hash) << std::hex << result.screen_hash;
    } else {
        EXPECT_EQ(result.verdict, ROMTEST_PASSED) << "after " << result.frames << " frames, serial output:\n"
                                                  << result.serial;
    }
}

std::string case_name(const ::testing::TestParamInfo<RomCase>& info) {
    std::string name;
    for (const char* p = info.param.path; *p; ++p) {
        const char ch = *p;
        // GoogleTest takes only letters, digits and underscores here, and names must be unique:
        // "halt_bug.gb" becomes "halt_bug_gb". Two paths that differ only in punctuation would
        // collide.
        name.push_back((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ? ch : '_');
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(PublicRoms, BlarggRom, ::testing::ValuesIn(kRoms), case_name);

TEST(RomtestVerdict, reads_the_verdict_from_serial_text) {
    struct Row {
        const char* text;
        RomtestVerdict verdict;
    };
    const Row rows[] = {
        {"", ROMTEST_NO_VERDICT},
        {"cpu_instrs\n\n01:ok  02:ok", ROMTEST_NO_VERDICT},
        {"01-special\n\n\nPassed\n", ROMTEST_PASSED},
        {"cpu_instrs\n\n01:ok 02:01\n\nFailed 1 tests\n", ROMTEST_FAILED},
        {"Passed all tests", ROMTEST_PASSED},
    };
    for (const Row& r : rows) EXPECT_EQ(romtest_verdict_of(r.text), r.verdict) << r.text;
}

TEST(RomtestConfig, takes_the_machine_from_the_header_with_the_interpreter_allowed) {
    uint8_t header[0x150] = {};
    // 0xC0 has bit 7 set, which gives model 1, and is also the exact value that marks a CGB-only
    // game.
    header[0x143] = 0xC0;
    GBConfig c = romtest_config_from_header(header, sizeof header);
    EXPECT_EQ(c.model, 1u);
    EXPECT_EQ(c.rom_cgb_only, 1);
    EXPECT_EQ(c.interpreter_disabled, 0);
    EXPECT_EQ(c.serial_enabled, 1);
    header[0x143] = 0x00;
    header[0x146] = 0x03;
    c = romtest_config_from_header(header, sizeof header);
    EXPECT_EQ(c.model, 0u);
    EXPECT_EQ(c.rom_supports_cgb, 0);
    EXPECT_EQ(c.rom_supports_sgb, 1);
}

}  // namespace
