// Test ROMs whose verdict is (also) on the screen: the final picture must
// match the expected one pixel for pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>

#include "runtime/picture_dump.h"
#include "tests/romtest/romtest.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace {

// An empty KESTRUN_TESTROMS counts as unset, so the folder built into the program is used then
// too.
std::string testroms_dir() {
    const char* env = std::getenv("KESTRUN_TESTROMS");
    return env && *env ? env : KESTRUN_TESTROMS_DIR;
}

// stat follows symbolic links, so a link to a ROM counts as a file, while a folder of that name
// does not.
bool file_exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Picture {
    int width = 0, height = 0;
    // Rows from the top down with no padding: pixel (x, y) is at y * width + x.
    std::vector<uint32_t> argb;
};

// On failure returns false and leaves `out` as it was.
bool load_png(const std::string& path, Picture* out) {
    int w = 0, h = 0, n = 0;
    // The last argument makes the decoder give three bytes a pixel whatever the file holds; `n`
    // only receives the file's own channel count.
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 3);
    if (!data) return false;
    out->width = w;
    out->height = h;
    out->argb.resize(static_cast<size_t>(w) * h);
    // Alpha is always set to 255: the bytes 12 34 56 (hex) become 0xFF123456.
    for (size_t i = 0; i < out->argb.size(); ++i)
        out->argb[i] = 0xFF000000u | uint32_t(data[i * 3]) << 16 | uint32_t(data[i * 3 + 1]) << 8 | data[i * 3 + 2];
    stbi_image_free(data);
    return true;
}

struct ScreenCase {
    const char* name;      // test name and expected picture tests/data/ppu/<name>.png
    const char* rom;       // below the test-ROM folder
    uint64_t frames;       // run this long, verdict or not, so the screen has settled
    bool serial_verdict;   // the ROM also reports over the serial port
};

// GoogleTest finds this overload by the argument's type and shows the ROM path instead of the
// struct's raw bytes.
void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.rom; }

const ScreenCase kScreens[] = {
    {"halt_bug", "halt_bug.gb", 300, false},
    {"cpu_instrs", "cpu_instrs/cpu_instrs.gb", 1900, true},
};

class RomScreen : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(RomScreen, final_screen_matches_the_expected_picture) {
    const ScreenCase& c = GetParam();
    const std::string rom = testroms_dir() + "/" + c.rom;
    if (!file_exists(rom)) GTEST_SKIP() << "test ROM not found: " << rom << " (set KESTRUN_TESTROMS to the folder)";

    RomtestOptions options;
    options.rom_path = rom;
    options.frames = c.frames;
    options.stop_on_verdict = false;
    options.engine = ROMTEST_ENGINE_INTERP;
    // The case name keeps one case from overwriting another's picture, and the file stays in the
    // build folder for a look after a failure.
    options.screen_path = std::string(KESTRUN_BINARY_DIR) + "/ppu_screen_" + c.name + ".png";
    RomtestResult result;
    ASSERT_TRUE(romtest_run(options, &result)) << result.error;
    ASSERT_TRUE(result.has_screen);
    ASSERT_TRUE(result.error.empty()) << result.error;
    if (c.serial_verdict) {
        // Not fatal, so the picture is still compared after a bad verdict.
        EXPECT_EQ(result.verdict, ROMTEST_PASSED) << result.serial;
    }

    Picture expected, actual;
    const std::string expected_path = std::string(KESTRUN_SOURCE_DIR) + "/tests/data/ppu/" + c.name + ".png";
    ASSERT_TRUE(load_png(expected_path, &expected)) << expected_path;
    ASSERT_TRUE(load_png(options.screen_path, &actual)) << options.screen_path;
    // Both sizes must match before the loop, which indexes both pictures with one counter.
    ASSERT_EQ(actual.width, expected.width);
    ASSERT_EQ(actual.height, expected.height);
    size_t differing = 0, first = 0;
    for (size_t i = 0; i < actual.argb.size(); ++i) {
        // The count goes up only for unequal pixels, and its old value is 0 just once, so `first`
        // keeps the earliest index. With a width of 160, index 325 is reported as (5, 2).
        if (actual.argb[i] != expected.argb[i] && differing++ == 0) first = i;
    }
    EXPECT_EQ(differing, 0u) << "first difference at (" << first % actual.width << ", " << first / actual.width
                             << "); the screen was written to " << options.screen_path;
    // Ties the hash reported by the run to the expected picture, so no hash constant has to be
    // kept per case.
    EXPECT_EQ(result.screen_hash, gbrt_picture_hash(expected.argb.data(), expected.width, expected.height,
                                                    expected.width));
}

// These become part of the test names, so each must be unique and hold only letters, digits and
// underscores.
std::string case_name(const ::testing::TestParamInfo<ScreenCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(PublicRoms, RomScreen, ::testing::ValuesIn(kScreens), case_name);

}  // namespace
