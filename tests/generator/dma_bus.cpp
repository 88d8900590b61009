// What each read returns while OAM DMA runs, on the translated code and on
// the interpreter alike: the cartridge sends every result over the serial
// port. The transfer holds one bus: the external one (ROM, cartridge RAM,
// WRAM and its echo) or the video one (VRAM). Reads there return the byte
// being moved (each source page is filled with one value, so that byte is
// known whatever the transfer's progress); reads on the other bus and in
// HRAM work; OAM answers 0xFF. Code is only run from a bus the transfer
// leaves free: on the held bus the CPU would fetch the transfer's bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/romtest/romtest.h"

namespace {

bool file_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Row {
    const char* code;    // where the probe runs
    const char* source;  // the transfer's source page
    uint8_t rom, wram, vram, hram, oam;
};

// In the order the cartridge runs them. ROM holds 5A at the probed byte,
// WRAM 7E, VRAM 99, HRAM 42; the source pages hold 3A (ROM $30), C4 (WRAM
// $C4 and its echo $E4) and 84 (VRAM $84).
const Row kRows[] = {
    {"ROM", "VRAM $84", 0x5A, 0x7E, 0x84, 0x42, 0xFF},
    {"WRAM", "VRAM $84", 0x5A, 0x7E, 0x84, 0x42, 0xFF},
    {"HRAM", "ROM $30", 0x3A, 0x3A, 0x99, 0x42, 0xFF},
    {"HRAM", "WRAM $C4", 0xC4, 0xC4, 0x99, 0x42, 0xFF},
    {"HRAM", "echo $E4", 0xC4, 0xC4, 0x99, 0x42, 0xFF},
    {"HRAM", "VRAM $84", 0x5A, 0x7E, 0x84, 0x42, 0xFF},
};
// After the echo transfer, OAM holds WRAM's bytes.
constexpr size_t kEchoRow = 4;
constexpr uint8_t kOamAfterEcho = 0xC4;

std::vector<uint8_t> expected_bytes() {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
        const Row& r = kRows[i];
        out.insert(out.end(), {r.rom, r.wram, r.vram, r.hram, r.oam});
        if (i == kEchoRow) out.push_back(kOamAfterEcho);
    }
    return out;
}

class DmaBus : public ::testing::TestWithParam<RomtestEngine> {};

TEST_P(DmaBus, each_read_returns_what_the_hardware_bus_gives) {
    if (!file_exists(KESTRUN_GEN_ROM)) GTEST_SKIP() << "ROM not found: " << KESTRUN_GEN_ROM;
    RomtestOptions options;
    options.rom_path = KESTRUN_GEN_ROM;
    options.frames = 30;
    options.engine = GetParam();
    options.stop_on_verdict = false;
    RomtestResult result;
    ASSERT_TRUE(romtest_run(options, &result)) << result.error;
    const std::vector<uint8_t> got(result.serial.begin(), result.serial.end());
    const std::vector<uint8_t> want = expected_bytes();
    ASSERT_EQ(got.size(), want.size());
    size_t at = 0;
    for (size_t i = 0; i < sizeof kRows / sizeof kRows[0]; ++i) {
        const Row& r = kRows[i];
        static const char* const kTargets[5] = {"ROM", "WRAM", "VRAM", "HRAM", "OAM"};
        for (int t = 0; t < 5; ++t, ++at)
            EXPECT_EQ(got[at], want[at]) << "code in " << r.code << ", transfer from " << r.source << ", read of "
                                         << kTargets[t];
        if (i == kEchoRow) {
            EXPECT_EQ(got[at], kOamAfterEcho) << "OAM after the transfer from WRAM's echo";
            ++at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, DmaBus, ::testing::Values(ROMTEST_ENGINE_NATIVE, ROMTEST_ENGINE_INTERP),
                         [](const ::testing::TestParamInfo<RomtestEngine>& info) {
                             return std::string(info.param == ROMTEST_ENGINE_NATIVE ? "translated" : "interpreter");
                         });

}  // namespace
