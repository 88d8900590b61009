// A ROM's translated build against the reference interpreter: run under the
// translated code (code in RAM on the interpreter), the ROM reports its
// verdict over the serial port or in cartridge RAM, and its serial text, frame count and final
// screen equal those of a run on the interpreter alone. ROMs that report only
// on screen are compared after a fixed number of frames.
//
// Built once per translated ROM with KESTRUN_GEN_ROM (the image),
// KESTRUN_GEN_FRAMES (bound), KESTRUN_GEN_SERIAL (1: serial verdict) and
// KESTRUN_GEN_NAME (the test suite's suffix).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "tests/romtest/romtest.h"

#define GEN_PASTE_(a, b) a##_##b
#define GEN_PASTE(a, b) GEN_PASTE_(a, b)
#define TRANSLATED_ROM GEN_PASTE(TranslatedRom, KESTRUN_GEN_NAME)

namespace {

bool file_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

RomtestResult run(RomtestEngine engine) {
    RomtestOptions options;
    options.rom_path = KESTRUN_GEN_ROM;
    options.frames = KESTRUN_GEN_FRAMES;
    options.engine = engine;
    options.stop_on_verdict = KESTRUN_GEN_SERIAL != 0;
    RomtestResult result;
    EXPECT_TRUE(romtest_run(options, &result)) << result.error;
    return result;
}

TEST(TRANSLATED_ROM, runs_like_the_interpreter_with_every_instruction_translated) {
    if (!file_exists(KESTRUN_GEN_ROM)) GTEST_SKIP() << "ROM not found: " << KESTRUN_GEN_ROM;
    const RomtestResult native = run(ROMTEST_ENGINE_NATIVE);
    if (KESTRUN_GEN_SERIAL) {
        EXPECT_EQ(native.verdict, ROMTEST_PASSED) << "serial output:\n" << native.serial << "\ncartridge RAM text:\n"
                                                  << native.memory_text;
    }
    const RomtestResult interp = run(ROMTEST_ENGINE_INTERP);
    EXPECT_EQ(native.serial, interp.serial);
    EXPECT_EQ(native.memory_text, interp.memory_text);
    EXPECT_EQ(native.frames, interp.frames);
    EXPECT_EQ(native.cycles, interp.cycles);
    ASSERT_TRUE(native.has_screen && interp.has_screen);
    EXPECT_EQ(native.screen_hash, interp.screen_hash);
}

}  // namespace
