// ROM patches on the demo cartridge's translated code and its emitted patch
// tables. The patches are written at build time from roms/demo/demo_patches.in:
//   demo_verdict.ips  known (listed in the generator input): the self-test's
//                     LD HL points past "DEMO OK\n", so it reports "Passed" only;
//   demo_hack.ips     the same instruction to other bytes, nothing compiled;
//   demo_palette.ips  a palette colour, data only.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host_dialog.h"
#include "host/host_paths.h"
#include "generated/gb_generated.h"
#include "launcher/launcher_patch_check.h"
#include "runtime/clock.h"
#include "runtime/patch_apply.h"
#include "runtime/rom_patch.h"
#include "runtime/rom_select.h"
#include "tests/romtest/romtest.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr char kKnownDescription[] = "Demo self-test reporting only its verdict";

Bytes read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string patch_path(const char* name) { return std::string(KESTRUN_DEMO_PATCH_DIR) + "/" + name; }

// The image a patch makes of the demo.
Bytes applied(const Bytes& rom, const char* name) {
    const Bytes patch = read_file(patch_path(name));
    uint8_t* out = nullptr;
    size_t length = 0;
    char reason[192] = "";
    EXPECT_EQ(gb_patch_apply(patch.data(), patch.size(), rom.data(), rom.size(), &out, &length, reason, sizeof reason), 0)
        << name << ": " << reason;
    Bytes image(out, out + length);
    std::free(out);
    return image;
}

size_t first_difference(const Bytes& a, const Bytes& b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return i;
    return a.size();
}

// The lowest offset whose instruction, read from `image`, reaches `at`: the
// first place where running the bytes as code would meet the change.
size_t first_position_over(const Bytes& image, size_t at) {
    static const uint8_t three[] = {0x01, 0x08, 0x11, 0x21, 0x31, 0xC2, 0xC3, 0xC4, 0xCA,
                                    0xCC, 0xCD, 0xD2, 0xD4, 0xDA, 0xDC, 0xEA, 0xFA};
    static const uint8_t two[] = {0x06, 0x0E, 0x10, 0x16, 0x18, 0x1E, 0x20, 0x26, 0x28, 0x2E, 0x30, 0x36, 0x38, 0x3E,
                                  0xC6, 0xCB, 0xCE, 0xD6, 0xDE, 0xE0, 0xE6, 0xE8, 0xEE, 0xF0, 0xF6, 0xF8, 0xFE};
    auto length = [&](uint8_t op) {
        return std::count(std::begin(three), std::end(three), op) ? 3 : std::count(std::begin(two), std::end(two), op) ? 2 : 1;
    };
    for (size_t back = 2; back > 0; --back)
        if (at >= back && ((at - back) & 0x3FFF) < (at & 0x3FFF) && (size_t)length(image[at - back]) > back)
            return at - back;
    return at;
}

// The single record of a one-record IPS file: its ROM offset.
uint32_t record_offset(const char* name) {
    const Bytes p = read_file(patch_path(name));
    return p.size() >= 8 ? (uint32_t)(p[5] << 16 | p[6] << 8 | p[7]) : 0;
}

std::string g_battery_path;
bool save_battery(GBContext*, const char*, uint8_t* buffer, size_t length) {
    std::ofstream(g_battery_path, std::ios::binary).write(reinterpret_cast<const char*>(buffer), (std::streamsize)length);
    return true;
}

class DemoRomPatch : public ::testing::Test {
protected:
    void SetUp() override {
        rom_ = read_file(KESTRUN_DEMO_ROM);
        if (rom_.size() < 0x8000) GTEST_SKIP() << "demo ROM not built: " << KESTRUN_DEMO_ROM;
        gb_rom_patch_reset();
        launcher_reset();
        gb_host_dialog_set_headless(1);
        char pattern[] = "/tmp/kestrun_demo_patch_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        setenv("KESTRUN_STATE_DIR", dir_.c_str(), 1);
        gb_host_paths_reset();
        tables_ = vellora_patch_tables();
        ASSERT_NE(tables_, nullptr);
        gb_rom_patch_register(tables_);
    }
    void TearDown() override {
        gb_rom_patch_reset();
        for (const std::string& f : files_) std::remove(f.c_str());
        if (!dir_.empty()) ::rmdir(dir_.c_str());
        unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
    }
    std::string write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
        files_.push_back(path);
        return path;
    }
    void use_patch(const std::string& path) {
        const std::string text = "rom.patch_enabled=1\nrom.patch_file=" + path + "\n";
        write("runtime_prefs.ini", Bytes(text.begin(), text.end()));
    }
    // The game's boot step on the demo image (or `image`): the patched image.
    Bytes boot(const Bytes& image) {
        uint32_t size = (uint32_t)image.size();
        uint8_t* buffer = static_cast<uint8_t*>(std::malloc(size));
        std::memcpy(buffer, image.data(), size);
        char error[512] = "";
        EXPECT_EQ(gb_rom_patch_boot(&buffer, &size, error, sizeof error), 1) << error;
        Bytes out(buffer, buffer + size);
        std::free(buffer);
        return out;
    }
    size_t flagged_blocks() const {
        size_t n = 0;
        for (uint64_t i = 0; i < tables_->patched_body_count; ++i) n += tables_->patched_bodies[i] != 0;
        return n;
    }
    RomtestResult run(const std::string& path, RomtestEngine engine, bool stop_on_verdict) {
        RomtestOptions options;
        options.rom_path = path;
        options.frames = 600;
        options.engine = engine;
        options.stop_on_verdict = stop_on_verdict;
        RomtestResult result;
        EXPECT_TRUE(romtest_run(options, &result)) << result.error;
        return result;
    }

    Bytes rom_;
    std::string dir_;
    std::vector<std::string> files_;
    const GBRomPatchTables* tables_ = nullptr;
};

TEST_F(DemoRomPatch, known_patch_steps_its_block_through_the_alternative_and_plays_like_the_interpreter) {
    use_patch(patch_path("demo_verdict.ips"));
    const Bytes patched = boot(rom_);
    EXPECT_STREQ(gb_rom_patch_active(), kKnownDescription);
    EXPECT_NE(patched, rom_);
    EXPECT_GE(flagged_blocks(), 1u);
    const std::string path = write("verdict.gbc", patched);

    const RomtestResult native = run(path, ROMTEST_ENGINE_NATIVE, true);
    // The alternative LD HL,msg_ok+8 ran: the verdict without "DEMO OK".
    EXPECT_EQ(native.serial, "Passed\n");
    EXPECT_EQ(native.verdict, ROMTEST_PASSED);
    uint64_t ran = 0, positions = 0;
    gb_rom_patch_counts(&ran, &positions);
    EXPECT_GE(ran, 1u);
    EXPECT_EQ(positions, 1u);  // the LD HL, run once by the self-test

    const RomtestResult interp = run(path, ROMTEST_ENGINE_INTERP, true);
    EXPECT_EQ(native.serial, interp.serial);
    EXPECT_EQ(native.frames, interp.frames);
    EXPECT_EQ(native.cycles, interp.cycles);
    ASSERT_TRUE(native.has_screen && interp.has_screen);
    EXPECT_EQ(native.screen_hash, interp.screen_hash);
}

TEST_F(DemoRomPatch, data_patch_plays_on_its_stop_marks_like_the_interpreter) {
    use_patch(patch_path("demo_palette.ips"));
    const Bytes patched = boot(rom_);
    EXPECT_STREQ(gb_rom_patch_active(), "demo_palette.ips");
    EXPECT_EQ(flagged_blocks(), 0u);
    const std::string path = write("palette.gbc", patched);
    const RomtestResult native = run(path, ROMTEST_ENGINE_NATIVE, false);
    const RomtestResult interp = run(path, ROMTEST_ENGINE_INTERP, false);
    const RomtestResult original = run(KESTRUN_DEMO_ROM, ROMTEST_ENGINE_INTERP, false);
    EXPECT_EQ(native.serial, "DEMO OK\nPassed\n");
    EXPECT_EQ(native.serial, interp.serial);
    EXPECT_EQ(native.cycles, interp.cycles);
    ASSERT_TRUE(native.has_screen && interp.has_screen && original.has_screen);
    EXPECT_EQ(native.screen_hash, interp.screen_hash);
    EXPECT_NE(native.screen_hash, original.screen_hash) << "the palette change should show";
}

TEST_F(DemoRomPatch, changed_code_without_native_code_saves_battery_ram_and_stops_with_1) {
    const std::string patch = patch_path("demo_hack.ips");
    use_patch(patch);
    g_battery_path = dir_ + "/demo.sav";
    files_.push_back(g_battery_path);
    char expected[160];
    std::snprintf(expected, sizeof expected,
                  "\\[ROM patch\\] The ROM patch \\(demo_hack\\.ips\\) changed the game's code at 00:%04X, and this "
                  "build has no native code compiled for that change",
                  record_offset("demo_hack.ips"));
    auto play = [&] {
        const Bytes patched = boot(rom_);
        const GBConfig config = romtest_config_from_header(patched.data(), patched.size());
        GBContext* ctx = gb_context_create(&config);
        ctx->hardware_mode = config.model ? 3 : 1;
        gb_context_load_rom(ctx, patched.data(), patched.size());
        ctx->mbc_type = patched[0x147];
        gb_context_reset(ctx, 1);
        GBPlatformCallbacks callbacks{};
        callbacks.save_battery_ram = save_battery;
        gb_set_platform_callbacks(ctx, &callbacks);
        for (int frame = 0; frame < 600; ++frame) {
            gb_reset_frame(ctx);
            ctx->stopped = 0;
            gb_run_cycles(ctx, 0xFFFFFFFFu);
        }
        std::fprintf(stderr, "played on\n");
        std::exit(0);
    };
    EXPECT_EXIT(play(), ::testing::ExitedWithCode(1), expected);
    // The demo counts its power-ons in battery RAM behind the magic "KSTR".
    const Bytes saved = read_file(g_battery_path);
    ASSERT_FALSE(saved.empty()) << "battery RAM was not saved before the stop";
    const std::string magic = "KSTR";
    EXPECT_NE(std::search(saved.begin(), saved.end(), magic.begin(), magic.end()), saved.end());
}

TEST_F(DemoRomPatch, pre_patched_image_is_recognised_and_runs_with_its_patch) {
    const Bytes known = applied(rom_, "demo_verdict.ips");
    const Bytes image = boot(known);  // no patch setting at all
    EXPECT_EQ(image, known);
    EXPECT_STREQ(gb_rom_patch_active(), kKnownDescription);
    EXPECT_GE(flagged_blocks(), 1u);
    const RomtestResult native = run(write("known.gbc", known), ROMTEST_ENGINE_NATIVE, true);
    EXPECT_EQ(native.serial, "Passed\n");

    // The launcher: such an image is accepted as the game, but patches must
    // start from the original.
    EXPECT_EQ(launcher_image_matches_sha256(known.data(), (uint32_t)known.size(), launcher_accepted_sha256(0)), 1);
    char text[512];
    EXPECT_EQ(seam_rom_patch_check(known.data(), known.size(), known.data(), known.size(), text, sizeof text), 0);
    EXPECT_EQ(std::string(text), std::string("The ROM picked is already patched (") + kKnownDescription +
                                     "). Patches apply to the original ROM: pick that one, or turn the patch off.");
}

TEST_F(DemoRomPatch, launcher_verdicts_on_the_demo_patches) {
    LauncherPatchCard card;
    ASSERT_EQ(launcher_rom_patch_card(&card), 1);
    ASSERT_EQ(card.check, seam_rom_patch_check);
    const Bytes verdict = applied(rom_, "demo_verdict.ips");
    const Bytes hack = applied(rom_, "demo_hack.ips");
    const Bytes palette = applied(rom_, "demo_palette.ips");
    char hack_place[16], palette_place[16];
    const size_t h = first_difference(rom_, hack), p = first_position_over(palette, first_difference(rom_, palette));
    std::snprintf(hack_place, sizeof hack_place, "%02X:%04X", (unsigned)(h >> 14), (unsigned)h);
    std::snprintf(palette_place, sizeof palette_place, "%02X:%04X", (unsigned)(p >> 14),
                  (unsigned)(p < 0x4000 ? p : 0x4000 + (p & 0x3FFF)));
    struct Case {
        const Bytes* image;
        int verdict;
        std::string start;
    } cases[] = {
        {&verdict, 1, std::string("Recognized: ") + kKnownDescription + "."},
        {&hack, 2, std::string("This patch changes the game's code in 1 place this version wasn't built for (the "
                               "first at ") + hack_place + ")."},
        {&palette, 2, std::string("This patch changes bytes outside the game's compiled code in 3 places this "
                                  "version has no native code for (the first at ") + palette_place + ")."},
        {&rom_, 1, "This patch changes nothing in this ROM."},
    };
    for (const Case& c : cases) {
        char text[512];
        EXPECT_EQ(card.check(rom_.data(), rom_.size(), c.image->data(), c.image->size(), text, sizeof text), c.verdict)
            << text;
        EXPECT_EQ(std::string(text).rfind(c.start, 0), 0u) << text;
    }
    gb_rom_patch_reset();
    EXPECT_EQ(launcher_rom_patch_card(&card), 0);
    EXPECT_EQ(card.check, nullptr);
}

}  // namespace
