// Cheat files, both code families, Game Genie bank choice and restore.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "runtime/cheats.h"

namespace fs = std::filesystem;

namespace {

struct CheatFolder {
    fs::path state;
    CheatFolder() {
        state = fs::temp_directory_path() / ("kestrun_cheats_" + std::to_string(::getpid()));
        fs::remove_all(state);
        fs::create_directories(state / "cheats");
        setenv("KESTRUN_STATE_DIR", state.string().c_str(), 1);
        gb_host_paths_reset();
    }
    ~CheatFolder() {
        fs::remove_all(state);
        unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
    }
    void write(const std::string& rel, const std::string& text) const {
        fs::create_directories((state / "cheats" / rel).parent_path());
        std::ofstream(state / "cheats" / rel) << text;
    }
};

TEST(CheatCodes, decoding_follows_both_families) {
    struct Case {
        const char* text;
        bool valid;
        int kind, value, address, compare;
    };
    const Case cases[] = {
        {"01FF34C1", true, GB_CHEAT_KIND_GAMESHARK, 0xFF, 0xC134, -1},
        {"91FF34C1", true, GB_CHEAT_KIND_OTHER, 0xFF, 0xC134, -1},
        {"00A-17B-C49", true, GB_CHEAT_KIND_GAMEGENIE, 0x00, 0x4A17, 0xC8},
        {"3E2-10F", true, GB_CHEAT_KIND_GAMEGENIE, 0x3E, 0x0210, -1},
        {"01FF34C", false, 0, 0, 0, 0},      // 7 characters
        {"01FF34C12", false, 0, 0, 0, 0},    // 9 characters without a dash
        {"00A-17B-C4", false, 0, 0, 0, 0},   // 8 digits
        {"01FG34C1", false, 0, 0, 0, 0},     // not hexadecimal
        {"00A-17B-C49-0000", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GBCheatOp op{};
        EXPECT_EQ(gb_cheat_parse_code(c.text, &op), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(op.kind, c.kind) << c.text;
        EXPECT_EQ(op.value, c.value) << c.text;
        EXPECT_EQ(op.address, c.address) << c.text;
        EXPECT_EQ(op.compare, c.compare) << c.text;
    }
}

TEST(CheatFiles, files_are_read_in_name_order_and_numbered_from_the_table_count) {
    CheatFolder folder;
    folder.write("vellora_b.cht", "cheat0_desc = \"Second &amp; more\"\ncheat0_code = 01FF34C1\n");
    folder.write("vellora_a.cht", "cheat0_desc = First\ncheat0_code = 01FF34C1 + 3E2-10F + 01FF34C + 01AA00D0\n");
    folder.write("other.cht", "cheat0_desc = Not for this game\n");
    folder.write("vellora/sub.CHT", "cheat0_desc = From the game folder &bogus; &lt;x&gt;\n");
    EXPECT_EQ(gb_cheats_load("vellora", 0), 3);
    EXPECT_STREQ(gb_cheats_get(0)->description, "From the game folder &bogus; <x>");
    EXPECT_STREQ(gb_cheats_get(1)->description, "First");
    ASSERT_EQ(gb_cheats_get(1)->code_count, 3);  // the 7-digit code is skipped, its neighbours kept
    EXPECT_EQ(gb_cheats_get(1)->ops[1].kind, GB_CHEAT_KIND_GAMEGENIE);
    EXPECT_EQ(gb_cheats_get(1)->ops[2].address, 0xD000);
    EXPECT_STREQ(gb_cheats_get(2)->description, "Second & more");
    EXPECT_EQ(gb_cheats_load("vellora", 1), 4);  // load-all takes loose files of other games too
}

TEST(CheatFiles, gaps_stay_in_the_middle_and_huge_numbers_are_ignored) {
    CheatFolder folder;
    folder.write("g.cht",
                 "cheat5_desc = Sixth\n"
                 "cheat99999999999999999999_desc = overflow\n"
                 "cheat-1_desc = negative\n"
                 "cheat2_name = unknown field\n"
                 "no equals sign here\n");
    EXPECT_EQ(gb_cheats_load("g", 0), 6);
    EXPECT_STREQ(gb_cheats_get(5)->description, "Sixth");
    EXPECT_EQ(gb_cheats_get(0)->description[0], 0);
    EXPECT_EQ(gb_cheats_get(6), nullptr);
}

TEST(CheatFiles, a_game_id_cannot_lead_outside_the_cheats_folder) {
    CheatFolder folder;
    // A file one level up must not be found through "../".
    std::ofstream(folder.state / "escape.cht") << "cheat0_desc = outside\n";
    fs::create_directories(folder.state / "cheats" / "__");
    EXPECT_EQ(gb_cheats_load("..", 0), 0);
    EXPECT_EQ(gb_cheats_load("../", 0), 0);
}

std::vector<uint8_t> rom_with_banks(int banks) {
    std::vector<uint8_t> rom(size_t(banks) * 16384, 0x00);
    rom[0x147] = 0x19;
    return rom;
}

TEST(GameGenie, bank_is_found_by_compare_and_restored_when_off) {
    CheatFolder folder;
    // Value 0x99 at 0x4A17 with compare 0xC8: only bank 2 holds 0xC8 there.
    folder.write("gg.cht", "cheat0_desc = Genie\ncheat0_code = 99A-17B-C49\n");
    ASSERT_EQ(gb_cheats_load("gg", 0), 1);
    auto rom = rom_with_banks(4);
    rom[2 * 16384 + 0x0A17] = 0xC8;
    GBContext* ctx = gb_context_create(nullptr);
    gb_context_load_rom(ctx, rom.data(), rom.size());
    testing::internal::CaptureStderr();
    gb_cheats_set_enabled(ctx, 0, 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("resolved to bank 2"), std::string::npos);
    EXPECT_EQ(ctx->rom[2 * 16384 + 0x0A17], 0x99);
    gb_cheats_set_enabled(ctx, 0, 1);  // second switch-on changes nothing
    gb_cheats_set_op_value(ctx, 0, 0, 0x77);
    EXPECT_EQ(ctx->rom[2 * 16384 + 0x0A17], 0x77);
    gb_cheats_set_enabled(ctx, 0, 0);
    EXPECT_EQ(ctx->rom[2 * 16384 + 0x0A17], 0xC8);
    gb_context_destroy(ctx);
}

// A compare byte that no bank holds means the code was made for another ROM:
// the cheat stays off with its reason, as a code outside the ROM does, and
// no byte is written (bank 1 was once patched instead).
TEST(GameGenie, a_compare_byte_no_bank_holds_is_refused_with_its_reason_and_writes_nothing) {
    struct Case {
        const char* name;
        const char* code;
        int banks;
        std::vector<std::pair<size_t, uint8_t>> bytes;  // ROM bytes set before
        const char* reason;
    } cases[] = {
        {"two banks, compare $C8 in neither", "99A-17B-C49", 2, {},
         "Not applied: the Game Genie code for $4A17 matches no bank (its compare byte $C8 is in none)."},
        {"eight banks, $C8 only in bank 0", "99A-17B-C49", 8, {{0x0A17, 0xC8}},
         "Not applied: the Game Genie code for $4A17 matches no bank (its compare byte $C8 is in none)."},
        {"a fitting code first, then one that fits nowhere", "55A-17B-C49+66B-17B-C49", 4, {{2 * 16384 + 0x0A17, 0xC8}},
         "Not applied: the Game Genie code for $4B17 matches no bank (its compare byte $C8 is in none)."},
        {"each code fits a bank, no bank fits both", "55A-17B-C49+66B-17B-C49", 4,
         {{2 * 16384 + 0x0A17, 0xC8}, {3 * 16384 + 0x0B17, 0xC8}},
         "Not applied: no bank holds the compare bytes of all its Game Genie codes."},
        {"fixed bank 0, the byte is not the compare", "99A-17F-C49", 4, {{0x0A17, 0x12}},
         "Not applied: the Game Genie code for $0A17 matches no bank (its compare byte $C8 is in none)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CheatFolder folder;
        folder.write("gg.cht", std::string("cheat0_desc = Genie\ncheat0_code = ") + c.code + "\n");
        ASSERT_EQ(gb_cheats_load("gg", 0), 1);
        auto rom = rom_with_banks(c.banks);
        for (const auto& [offset, value] : c.bytes) rom[offset] = value;
        GBContext* ctx = gb_context_create(nullptr);
        gb_context_load_rom(ctx, rom.data(), rom.size());
        const std::vector<uint8_t> before(ctx->rom, ctx->rom + ctx->rom_size);
        testing::internal::CaptureStderr();
        gb_cheats_set_enabled(ctx, 0, 1);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(gb_cheats_get(0)->enabled, 0);
        EXPECT_STREQ(gb_cheats_refusal(0), c.reason);
        EXPECT_NE(log.find("[cheats] \"Genie\" refused: "), std::string::npos) << log;
        EXPECT_EQ(log.find("fallback"), std::string::npos) << log;
        EXPECT_EQ(std::vector<uint8_t>(ctx->rom, ctx->rom + ctx->rom_size), before) << "a byte was written";
        gb_cheats_reload(ctx);
        EXPECT_EQ(std::vector<uint8_t>(ctx->rom, ctx->rom + ctx->rom_size), before);
        gb_context_destroy(ctx);
    }
}

// Where the compare byte is found the code goes on as before, in bank 0 too.
TEST(GameGenie, a_compare_byte_in_the_fixed_bank_is_honoured) {
    CheatFolder folder;
    folder.write("gg.cht", "cheat0_desc = Genie\ncheat0_code = 99A-17F-C49\n");
    ASSERT_EQ(gb_cheats_load("gg", 0), 1);
    auto rom = rom_with_banks(2);
    rom[0x0A17] = 0xC8;
    GBContext* ctx = gb_context_create(nullptr);
    gb_context_load_rom(ctx, rom.data(), rom.size());
    gb_cheats_set_enabled(ctx, 0, 1);
    EXPECT_EQ(gb_cheats_get(0)->enabled, 1);
    EXPECT_STREQ(gb_cheats_refusal(0), "");
    EXPECT_EQ(ctx->rom[0x0A17], 0x99);
    gb_cheats_set_enabled(ctx, 0, 0);
    EXPECT_EQ(ctx->rom[0x0A17], 0xC8);
    gb_context_destroy(ctx);
}

// A Game Genie sits on the cartridge bus: a code for an address above the
// ROM, or beyond this ROM's end, cannot be honoured. The whole cheat stays
// off with its reason, and none of its codes is written.
TEST(GameGenie, a_code_outside_the_rom_is_refused_with_its_reason_and_writes_nothing) {
    CheatFolder folder;
    // Cheat 0: 0xAB at 0x0000, then 0x12 at 0x9000 (video RAM). Cheat 1: two
    // codes on 0x4A17, the second one's compare byte in bank 1 of a two-bank ROM.
    folder.write("gg.cht", "cheat0_desc = c0\ncheat0_code = AB0-00F+120-006\n"
                           "cheat1_desc = c1\ncheat1_code = 55A-17B+66A-17B-C49\n");
    const char* reason = "Not applied: the Game Genie code for $9000 is outside the ROM.";
    ASSERT_EQ(gb_cheats_load("gg", 0), 2);
    auto rom = rom_with_banks(2);
    rom[16384 + 0x0A17] = 0xC8;
    const auto before = rom;
    GBContext* ctx = gb_context_create(nullptr);
    gb_context_load_rom(ctx, rom.data(), rom.size());
    testing::internal::CaptureStderr();
    gb_cheats_set_enabled(ctx, 0, 1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_cheats_get(0)->enabled, 0);
    EXPECT_STREQ(gb_cheats_refusal(0), reason);
    EXPECT_NE(log.find("[cheats] GG addr $9000 out of ROM range"), std::string::npos) << log;
    EXPECT_NE(log.find("[cheats] \"c0\" refused: the Game Genie code for $9000 is outside the ROM"), std::string::npos)
        << log;
    EXPECT_EQ(std::vector<uint8_t>(ctx->rom, ctx->rom + ctx->rom_size), before) << "the good code was written";

    // Both codes of cheat 1 fit: it goes on without a reason.
    gb_cheats_set_enabled(ctx, 1, 1);
    EXPECT_EQ(gb_cheats_get(1)->enabled, 1);
    EXPECT_STREQ(gb_cheats_refusal(1), "");
    EXPECT_EQ(ctx->rom[16384 + 0x0A17], 0x66);
    gb_cheats_set_enabled(ctx, 1, 0);
    // Put back last code first, so the byte is the one found before either.
    EXPECT_EQ(std::vector<uint8_t>(ctx->rom, ctx->rom + ctx->rom_size), before);
    gb_cheats_set_enabled(ctx, 0, 1);
    EXPECT_STREQ(gb_cheats_refusal(0), reason) << "refused again";
    gb_cheats_reload(ctx);
    EXPECT_STREQ(gb_cheats_refusal(0), "");
    gb_context_destroy(ctx);
}

TEST(GameShark, writes_go_straight_to_memory_whatever_bank_is_selected) {
    CheatFolder folder;
    folder.write("gs.cht", "cheat0_code = 01AA00D0+0155FFFF+0166FEFF+0133A0A0\n");
    ASSERT_EQ(gb_cheats_load("gs", 0), 1);
    auto rom = rom_with_banks(2);
    rom[0x147] = 0x1B;
    rom[0x149] = 2;
    GBContext* ctx = gb_context_create(nullptr);
    gb_context_load_rom(ctx, rom.data(), rom.size());
    ctx->wram_bank = 5;
    gb_cheats_tick(ctx);
    EXPECT_EQ(ctx->wram[0x1000], 0x00);  // off: nothing
    gb_cheats_set_enabled(ctx, 0, 1);
    gb_cheats_tick(ctx);
    EXPECT_EQ(ctx->wram[0x1000], 0xAA);  // 0xD000 is bank 1 as it lies in memory
    EXPECT_EQ(ctx->hram[0x7E], 0x66);
    ASSERT_GT(ctx->eram_size, 0x20u);
    EXPECT_EQ(ctx->eram[0xA0A0 - 0xA000], 0x33);
    gb_context_destroy(ctx);
}

}  // namespace
