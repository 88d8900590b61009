// The public sound-unit test ROMs on the reference interpreter: each keeps
// its verdict in cartridge RAM, and each must report "Passed" there on the
// model it was written for (the DMG set on the DMG, the CGB set on the CGB).
// Their translated builds run the same way in the generator's tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "tests/romtest/romtest.h"

namespace {

// Runs each sound ROM through romtest_run with the interpreter and demands a pass that was
// reported in cartridge RAM, not merely printed. The model is not chosen here: romtest_run takes
// it from each ROM's header. A ROM that is not found skips its case. The last test needs no ROM
// and feeds romtest_memory_verdict_of small hand-written RAM images, from an unsigned one to one
// whose text has no end.
std::string soundroms_dir() {
    const char* env = std::getenv("KESTRUN_SOUNDROMS");
    // An empty variable falls back to the build's folder, as an unset one does.
    return env && *env ? env : KESTRUN_SOUNDROMS_DIR;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct SoundRom {
    const char* path;  // relative to the sound-ROM folder
    uint64_t frames;   // generous bound; the run stops at the verdict
};

// At about 59.7 frames per second, 600 frames are some 10 seconds of machine time, 1200 some 20
// and 6000 some 100.
const SoundRom kRoms[] = {
    {"dmg_sound/rom_singles/01-registers.gb", 600},
    {"dmg_sound/rom_singles/02-len ctr.gb", 1200},
    {"dmg_sound/rom_singles/03-trigger.gb", 1200},
    {"dmg_sound/rom_singles/04-sweep.gb", 1200},
    {"dmg_sound/rom_singles/05-sweep details.gb", 1200},
    {"dmg_sound/rom_singles/06-overflow on trigger.gb", 1200},
    {"dmg_sound/rom_singles/07-len sweep period sync.gb", 1200},
    {"dmg_sound/rom_singles/08-len ctr during power.gb", 1200},
    {"dmg_sound/rom_singles/09-wave read while on.gb", 1200},
    {"dmg_sound/rom_singles/10-wave trigger while on.gb", 1200},
    {"dmg_sound/rom_singles/11-regs after power.gb", 1200},
    {"dmg_sound/rom_singles/12-wave write while on.gb", 1200},
    {"dmg_sound/dmg_sound.gb", 6000},
    {"cgb_sound/rom_singles/01-registers.gb", 600},
    {"cgb_sound/rom_singles/02-len ctr.gb", 1200},
    {"cgb_sound/rom_singles/03-trigger.gb", 1200},
    {"cgb_sound/rom_singles/04-sweep.gb", 1200},
    {"cgb_sound/rom_singles/05-sweep details.gb", 1200},
    {"cgb_sound/rom_singles/06-overflow on trigger.gb", 1200},
    {"cgb_sound/rom_singles/07-len sweep period sync.gb", 1200},
    {"cgb_sound/rom_singles/08-len ctr during power.gb", 1200},
    {"cgb_sound/rom_singles/09-wave read while on.gb", 1200},
    {"cgb_sound/rom_singles/10-wave trigger while on.gb", 1200},
    {"cgb_sound/rom_singles/11-regs after power.gb", 1200},
    {"cgb_sound/rom_singles/12-wave.gb", 1200},
    {"cgb_sound/cgb_sound.gb", 6000},
};

// Lets GoogleTest name the ROM in its messages instead of dumping the struct's bytes.
void PrintTo(const SoundRom& c, std::ostream* os) { *os << c.path; }

class SoundRomTest : public ::testing::TestWithParam<SoundRom> {};

TEST_P(SoundRomTest, reports_passed_in_cartridge_ram_on_the_interpreter) {
    const SoundRom& c = GetParam();
    const std::string path = soundroms_dir() + "/" + c.path;
    if (!file_exists(path)) GTEST_SKIP() << "sound test ROM not found: " << path << " (set KESTRUN_SOUNDROMS)";

    RomtestOptions options;
    options.rom_path = path;
    options.frames = c.frames;
    options.engine = ROMTEST_ENGINE_INTERP;
    // stop_on_verdict keeps its default of true, so the run ends at the first frame with a
    // verdict.
    RomtestResult result;
    ASSERT_TRUE(romtest_run(options, &result)) << result.error;
    // The verdict alone would not prove a RAM report: without the signature the runner falls back
    // to the serial text, and the status stays -1. Zero here means signed and passed.
    EXPECT_EQ(result.memory_status, 0) << "after " << result.frames << " frames:\n" << result.memory_text;
    EXPECT_EQ(result.verdict, ROMTEST_PASSED);
}

std::string case_name(const ::testing::TestParamInfo<SoundRom>& info) {
    std::string name;
    for (const char* p = info.param.path; *p; ++p) {
        const char ch = *p;
        // "dmg_sound/dmg_sound.gb" becomes "dmg_sound_dmg_sound_gb", since GoogleTest allows only
        // letters, digits and underscores in a name.
        name.push_back((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ? ch : '_');
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(PublicSoundRoms, SoundRomTest, ::testing::ValuesIn(kRoms), case_name);

TEST(RomtestMemoryVerdict, reads_the_signed_report_in_cartridge_ram) {
    struct Row {
        const char* name;
        // Shorter rows are filled up with zeros. Only the unterminated row uses all 12 bytes:
        // status, three signature bytes and eight letters.
        uint8_t bytes[12];
        RomtestVerdict verdict;
        // The status is reported whenever the signature is there, so the running row expects 0x80
        // and its text "01:" although it has no verdict yet.
        int status;
        const char* text;
    };
    const Row rows[] = {
        {"unsigned RAM", {0x00, 0x00, 0x00, 0x00, 'o', 'k', 0}, ROMTEST_NO_VERDICT, -1, ""},
        {"wrong signature", {0x00, 0xDE, 0xB0, 0x62, 'o', 'k', 0}, ROMTEST_NO_VERDICT, -1, ""},
        {"still running", {0x80, 0xDE, 0xB0, 0x61, '0', '1', ':', 0}, ROMTEST_NO_VERDICT, 0x80, "01:"},
        {"passed", {0x00, 0xDE, 0xB0, 0x61, 'P', 'a', 's', 's', 'e', 'd', 0}, ROMTEST_PASSED, 0, "Passed"},
        {"failed case 3", {0x03, 0xDE, 0xB0, 0x61, 'F', 'a', 'i', 'l', 0}, ROMTEST_FAILED, 3, "Fail"},
        // No terminator: the text stops at the end of the RAM.
        {"unterminated", {0x01, 0xDE, 0xB0, 0x61, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, ROMTEST_FAILED, 1,
         "abcdefgh"},
    };
    for (const Row& r : rows) {
        // Both outputs start with values no row expects, so a row passes only if the function
        // overwrites them, even when there is no signature.
        std::string text = "stale";
        int status = 7;
        EXPECT_EQ(romtest_memory_verdict_of(r.bytes, sizeof r.bytes, &text, &status), r.verdict) << r.name;
        EXPECT_EQ(status, r.status) << r.name;
        EXPECT_EQ(text, r.text) << r.name;
    }
    // Null outputs are allowed, and a null RAM must be turned down before any byte is read.
    EXPECT_EQ(romtest_memory_verdict_of(nullptr, 0, nullptr, nullptr), ROMTEST_NO_VERDICT);
}

}  // namespace
