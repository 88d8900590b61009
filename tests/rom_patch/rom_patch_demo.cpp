// ROM patches on the demo cartridge's translated code and its emitted patch
// tables. The patches are written at build time from roms/demo/demo_patches.in:
//   demo_verdict.ips  known (listed in the generator input): the self-test's
//                     LD HL points past "DEMO OK\n", so it reports "Passed" only;
//   demo_hack.ips     the same instruction to other bytes, nothing compiled;
//   demo_palette.ips  a palette colour, data only.
// Also Game Genie cheats, which change the ROM while the game runs, on
// operands of the demo's translated code.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/host_dialog.h"
#include "host/host_paths.h"
#include "launcher/launcher_patch_check.h"
#include "runtime/cheats.h"
#include "runtime/clock.h"
#include "runtime/generated_code.h"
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

// A label of the demo's symbol file beside its image ("BB:AAAA name"), as
// the ROM offset; npos when absent.
size_t demo_symbol(const std::string& name) {
    std::string sym = KESTRUN_DEMO_ROM;
    sym = sym.substr(0, sym.rfind('.')) + ".sym";
    std::ifstream f(sym);
    std::string line;
    while (std::getline(f, line)) {
        unsigned bank = 0, addr = 0;
        char label[128];
        if (std::sscanf(line.c_str(), "%x:%x %127s", &bank, &addr, label) == 3 && name == label)
            return addr < 0x4000 ? addr : bank * 0x4000 + (addr - 0x4000);
    }
    return std::string::npos;
}

// The operand of the first CP n with this n from `from` on: its ROM offset.
size_t cp_operand(const Bytes& rom, size_t from, uint8_t n) {
    for (size_t i = from; i + 1 < rom.size() && i < from + 64; ++i)
        if (rom[i] == 0xFE && rom[i + 1] == n) return i + 1;
    return std::string::npos;
}

// The Game Genie code that puts `value` at `address`, with a compare byte
// when `compare` is 0 to 255 (ABC-DEF or ABC-DEF-GHI).
std::string genie_code(uint8_t value, uint16_t address, int compare) {
    char text[16];
    std::snprintf(text, sizeof text, "%02X%01X-%02X%01X", value, (address >> 8) & 0xF, address & 0xFF,
                  ((address >> 12) ^ 0xF) & 0xF);
    std::string code = text;
    if (compare >= 0) {
        const uint8_t x = uint8_t(compare ^ 0xBA);
        const uint8_t raw = uint8_t(x << 2 | x >> 6);
        std::snprintf(text, sizeof text, "-%01X0%01X", raw >> 4, raw & 0xF);
        code += text;
    }
    return code;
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

// A Game Genie code on an immediate operand the demo's translated code was
// made from: once on, the code acts on the new operand on both engines, in
// the same way; off, the old code and bytes are back.
TEST_F(DemoRomPatch, game_genie_code_on_translated_code_changes_what_it_does_on_both_engines) {
    const size_t title = demo_symbol("state_title");
    const size_t drift = demo_symbol("drift_update");
    ASSERT_NE(title, std::string::npos);
    ASSERT_NE(drift, std::string::npos);
    struct Case {
        const char* what;
        size_t operand;  // ROM offset of the CP operand
        uint8_t value;
        bool compare;    // a 9-digit code naming the old byte
        uint16_t watch;  // WRAM address whose value the change shows at frame 20; 0 none
    };
    const Case cases[] = {
        // The title waits 60 frames (CP 60), now 5: play starts early.
        {"title wait", cp_operand(rom_, title, 60), 5, false, 0xC003},
        // The sparks' loop ends at CP 36 in bank 3; now 12 are moved.
        {"spark count", cp_operand(rom_, drift, 36), 12, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.operand, std::string::npos);
        const uint16_t address = uint16_t(c.operand < 0x4000 ? c.operand : 0x4000 + (c.operand & 0x3FFF));
        const std::string code = genie_code(c.value, address, c.compare ? rom_[c.operand] : -1);
        const std::string cht = "cheat0_desc = " + std::string(c.what) + "\ncheat0_code = " + code + "\n";
        ::mkdir((dir_ + "/cheats").c_str(), 0700);
        const std::string cht_path = write("cheats/demo.cht", Bytes(cht.begin(), cht.end()));
        ASSERT_EQ(gb_cheats_load("demo", 0), 1);

        struct Seen {
            uint8_t watched = 0;
            Bytes wram;
            bool rom_changed = false, rom_restored = false, on = false;
            uint64_t live_blocks = 0, live_blocks_after = 0;
        };
        auto play = [&](RomtestEngine engine, bool cheat) {
            Seen seen;
            RomtestOptions options;
            options.rom_path = KESTRUN_DEMO_ROM;
            options.frames = 91;
            options.engine = engine;
            options.stop_on_verdict = false;
            options.on_frame = [&](GBContext* ctx, uint64_t frame) {
                if (cheat && frame == 1) {
                    gb_cheats_set_enabled(ctx, 0, 1);
                    seen.on = gb_cheats_get(0)->enabled != 0;
                    seen.rom_changed = ctx->rom[c.operand] == c.value;
                    seen.live_blocks = gb_rom_patch_live_blocks();
                }
                if (frame == 20 && c.watch) seen.watched = ctx->wram[c.watch - 0xC000];
                if (frame == 90) {
                    seen.wram.assign(ctx->wram, ctx->wram + 0x2000);
                    if (cheat) {
                        gb_cheats_set_enabled(ctx, 0, 0);
                        seen.rom_restored = ctx->rom[c.operand] == rom_[c.operand];
                        seen.live_blocks_after = gb_rom_patch_live_blocks();
                    }
                }
            };
            RomtestResult result;
            EXPECT_TRUE(romtest_run(options, &result)) << result.error;
            return seen;
        };
        for (RomtestEngine engine : {ROMTEST_ENGINE_NATIVE, ROMTEST_ENGINE_INTERP}) {
            SCOPED_TRACE(engine == ROMTEST_ENGINE_NATIVE ? "native" : "interpreter");
            const Seen plain = play(engine, false);
            const Seen cheated = play(engine, true);
            EXPECT_TRUE(cheated.on);
            EXPECT_STREQ(gb_cheats_refusal(0), "");
            EXPECT_TRUE(cheated.rom_changed);
            EXPECT_GE(cheated.live_blocks, 1u) << "the block holding the operand must step";
            EXPECT_TRUE(cheated.rom_restored);
            EXPECT_EQ(cheated.live_blocks_after, 0u);
            EXPECT_TRUE(plain.wram != cheated.wram) << "the cheat changed nothing the game keeps";
            if (c.watch) {
                EXPECT_EQ(plain.watched, 0) << "still on the title at frame 20";
                EXPECT_EQ(cheated.watched, 1) << "playing by frame 20";
            }
        }
        // Both engines play the cheat alike.
        const Seen native = play(ROMTEST_ENGINE_NATIVE, true);
        const Seen interp = play(ROMTEST_ENGINE_INTERP, true);
        EXPECT_TRUE(native.wram == interp.wram) << "the engines played the cheat apart";
        std::remove(cht_path.c_str());
        files_.pop_back();
    }
    ::rmdir((dir_ + "/cheats").c_str());
}

// The layer follows every position whose instruction reaches the changed
// byte, in both maps of the home bank, and puts back what the patch had.
TEST_F(DemoRomPatch, code_changed_at_run_time_marks_the_positions_reaching_it_and_undoes_them) {
    const size_t title = demo_symbol("state_title");
    ASSERT_NE(title, std::string::npos);
    const size_t operand = cp_operand(rom_, title, 60);
    ASSERT_NE(operand, std::string::npos);
    const uint64_t offsets[] = {operand};
    char why[96] = "x";
    ASSERT_EQ(gb_rom_patch_follow_live(rom_.data(), rom_.size(), offsets, 1, why, sizeof why), 1);
    EXPECT_STREQ(why, "");
    for (int m : {0, 1}) {
        ASSERT_NE(tables_->overrides[m], nullptr);
        EXPECT_EQ(tables_->overrides[m][operand - 1], GB_ROM_PATCH_INTERPRET_ENTRY);  // CP n covers its operand
        EXPECT_EQ(tables_->overrides[m][operand], GB_ROM_PATCH_INTERPRET_ENTRY);      // n itself read as code
        EXPECT_EQ(tables_->overrides[m][operand - 2], 0);  // LD A,(HL) ends before it
        EXPECT_EQ(tables_->overrides[m][0x4000 + operand - 1], 0);  // the HALT-bug CP reads only its opcode
    }
    EXPECT_EQ(vellora_exhaustive_id(0, (uint16_t)(operand - 1), 0), VELLORA_ID_INTERPRET);
    EXPECT_GE(gb_rom_patch_live_blocks(), 1u);
    EXPECT_GE(flagged_blocks(), 1u);
    ASSERT_EQ(gb_rom_patch_follow_live(rom_.data(), rom_.size(), nullptr, 0, why, sizeof why), 1);
    EXPECT_EQ(tables_->overrides[0][operand - 1], 0);
    EXPECT_EQ(gb_rom_patch_live_blocks(), 0u);
    EXPECT_EQ(flagged_blocks(), 0u);
    EXPECT_NE(vellora_exhaustive_id(0, (uint16_t)(operand - 1), 0), VELLORA_ID_INTERPRET);
}
