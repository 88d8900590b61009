// The images of our own Game Boy programs: cartridge headers that real
// hardware and the runtime accept, the boot programs' exact sizes and
// hand-over, and generator inputs with every place filled in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct CartridgeCase {
    const char* path;
    const char* title;
    uint8_t type;       // 0x147
    uint8_t ram_code;   // 0x149
};

void PrintTo(const CartridgeCase& c, std::ostream* out) { *out << c.path; }

class Cartridge : public testing::TestWithParam<CartridgeCase> {};

TEST_P(Cartridge, header_and_checksums_are_what_hardware_checks) {
    const CartridgeCase& c = GetParam();
    const std::vector<uint8_t> rom = read_file(c.path);
    ASSERT_GE(rom.size(), 0x8000u) << c.path;
    // size code 0x148: 32 KiB << code, and the image is exactly that long
    ASSERT_LE(rom[0x148], 8);
    EXPECT_EQ(rom.size(), size_t(0x8000) << rom[0x148]);
    EXPECT_EQ(rom[0x147], c.type);
    EXPECT_EQ(rom[0x149], c.ram_code);
    EXPECT_EQ(rom[0x143], 0xC0) << "colour only";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rom[0x134]), std::strlen(c.title)), c.title);
    // entry: NOP; JP nn into the image
    EXPECT_EQ(rom[0x100], 0x00);
    EXPECT_EQ(rom[0x101], 0xC3);
    EXPECT_GE(rom[0x102] | rom[0x103] << 8, 0x150);

    uint8_t header = 0;
    for (int i = 0x134; i <= 0x14C; ++i) header = uint8_t(header - rom[i] - 1);
    EXPECT_EQ(rom[0x14D], header);
    uint16_t global = 0;
    for (size_t i = 0; i < rom.size(); ++i)
        if (i != 0x14E && i != 0x14F) global = uint16_t(global + rom[i]);
    EXPECT_EQ(rom[0x14E] << 8 | rom[0x14F], global);
    // the logo the boot program compares is in place (not blank)
    int logo_set = 0;
    for (int i = 0x104; i < 0x134; ++i) logo_set += rom[i] != 0 && rom[i] != 0xFF;
    EXPECT_GT(logo_set, 32);
}

INSTANTIATE_TEST_SUITE_P(
    OurPrograms, Cartridge,
    testing::Values(CartridgeCase{KESTRUN_DEMO_ROM, "KESTRUN DEMO", 0x1B, 0x02},
                    CartridgeCase{KESTRUN_GAUNTLET_ROM, "KESTRUN GAUNTLT", 0x19, 0x00}),
    [](const testing::TestParamInfo<CartridgeCase>& info) {
        return info.index == 0 ? std::string("demo") : std::string("gauntlet");
    });

bool contains(const std::vector<uint8_t>& image, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i + bytes.size() <= image.size(); ++i)
        if (std::memcmp(&image[i], bytes.data(), bytes.size()) == 0) return true;
    return false;
}

TEST(Demo, carries_the_standard_hram_dma_routine) {
    const std::vector<uint8_t> rom = read_file(KESTRUN_DEMO_ROM);
    // LD A,page; LDH (46),A; LD A,40; DEC A; JR NZ,-3; RET
    EXPECT_TRUE(contains(rom, {0x3E, 0xC1, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9}));
}

struct BootCase {
    const char* path;
    size_t size;
    uint8_t a;          // A handed over, also the value written to 0xFF50
};

void PrintTo(const BootCase& c, std::ostream* out) { *out << c.path; }

class BootProgram : public testing::TestWithParam<BootCase> {};

std::string boot_case_name(const testing::TestParamInfo<BootCase>& info) {
    static const char* const names[] = {"dmg", "dmg_wrong", "cgb", "cgb_wrong"};
    return names[info.index];
}

TEST_P(BootProgram, has_its_exact_size_and_unmaps_itself_just_before_0100) {
    const BootCase& c = GetParam();
    const std::vector<uint8_t> boot = read_file(c.path);
    ASSERT_EQ(boot.size(), c.size) << c.path;
    // LD A,n; LDH (50),A fills 0x00FC-0x00FF, so the next fetch is 0x0100
    EXPECT_EQ(boot[0xFC], 0x3E);
    EXPECT_EQ(boot[0xFD], c.a);
    EXPECT_EQ(boot[0xFE], 0xE0);
    EXPECT_EQ(boot[0xFF], 0x50);
    EXPECT_EQ(boot[0x00], 0x31) << "starts by setting SP";
}

INSTANTIATE_TEST_SUITE_P(
    OurPrograms, BootProgram,
    testing::Values(BootCase{KESTRUN_BOOT_DMG_ROM, 256, 0x01}, BootCase{KESTRUN_BOOT_DMG_WRONG_ROM, 256, 0x01},
                    BootCase{KESTRUN_BOOT_CGB_ROM, 2304, 0x11}, BootCase{KESTRUN_BOOT_CGB_WRONG_ROM, 2304, 0x11}),
    boot_case_name);

TEST(BootProgram, wrong_variants_differ_from_the_right_ones_only_in_the_register_load) {
    for (auto [right_path, wrong_path] : {std::pair{KESTRUN_BOOT_DMG_ROM, KESTRUN_BOOT_DMG_WRONG_ROM},
                                          std::pair{KESTRUN_BOOT_CGB_ROM, KESTRUN_BOOT_CGB_WRONG_ROM}}) {
        const std::vector<uint8_t> right = read_file(right_path), wrong = read_file(wrong_path);
        ASSERT_EQ(right.size(), wrong.size());
        int differing = 0;
        for (size_t i = 0; i < right.size(); ++i) differing += right[i] != wrong[i];
        EXPECT_EQ(differing, 1) << wrong_path << ": one immediate (register C) must differ";
    }
}

// The linker's symbol value (bank in bits 16+) from the NOI file beside an
// image, or -1.
long symbol(const std::string& image, const std::string& name) {
    std::ifstream in(image.substr(0, image.rfind('.')) + ".noi");
    std::string def, sym, value;
    while (in >> def >> sym >> value)
        if (def == "DEF" && sym == name) return std::strtol(value.c_str(), nullptr, 16);
    return -1;
}

size_t rom_offset(long place) {
    const long bank = place >> 16, address = place & 0xFFFF;
    return bank == 0 ? size_t(address) : size_t(bank * 0x4000 + (address - 0x4000));
}

// The gauntlet's case table runs every opcode except the ones that cannot be
// run in a table (HALT and STOP have checks of their own, 0xCB is the prefix
// of the CB cases, and the eleven illegal opcodes lock the CPU up).
TEST(Gauntlet, case_table_covers_every_runnable_opcode) {
    const std::vector<uint8_t> rom = read_file(KESTRUN_GAUNTLET_ROM);
    const long kinds = symbol(KESTRUN_GAUNTLET_ROM, "case_kind");
    ASSERT_GE(kinds, 0) << "case_kind not in the symbol file";
    const size_t at = rom_offset(kinds);
    ASSERT_LE(at + 512, rom.size());
    const int not_run[] = {0x10, 0x76, 0xCB, 0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};
    int run = 0;
    for (int id = 0; id < 512; ++id) {
        const bool excluded = id < 256 && std::find(std::begin(not_run), std::end(not_run), id) != std::end(not_run);
        const uint8_t kind = rom[at + id];
        EXPECT_EQ(kind == 0, excluded) << std::hex << "case " << id;
        EXPECT_LE(kind, 5) << std::hex << "case " << id;
        run += kind != 0;
    }
    EXPECT_EQ(run, 242 + 256);
    for (const char* name : {"w0_cases", "w1_cases", "cross_home", "cross_cb", "halt_bug_mid"})
        EXPECT_GE(symbol(KESTRUN_GAUNTLET_ROM, name), 0) << name;
    EXPECT_EQ(symbol(KESTRUN_GAUNTLET_ROM, "w1_cases") >> 16, 6) << "second copy in a switchable bank";
    EXPECT_EQ(symbol(KESTRUN_GAUNTLET_ROM, "cross_cb"), 0x3FFF);
}

// Every line of a generated input file is a known directive with its places
// filled in, and the entries and symbols name code places.
TEST(GeneratorInput, every_template_place_is_resolved) {
    for (const char* path : {KESTRUN_DEMO_INPUT, KESTRUN_GAUNTLET_INPUT}) {
        std::ifstream in(path);
        ASSERT_TRUE(in) << path;
        std::string line;
        int directives = 0;
        while (std::getline(in, line)) {
            if (const auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
            std::istringstream words(line);
            std::string directive;
            if (!(words >> directive)) continue;
            ++directives;
            EXPECT_EQ(line.find('{'), std::string::npos) << path << ": " << line;
            std::string place;
            if (directive == "patch") {
                // A known ROM patch, written beside the input at build time.
                std::string file;
                words >> file;
                const std::string dir(path, std::string(path).rfind('/') + 1);
                EXPECT_TRUE(std::ifstream(dir + file).good()) << path << ": " << line;
                continue;
            }
            if (directive == "symbol") {
                std::string name;
                words >> name;
            } else {
                ASSERT_TRUE(directive == "entry" || directive == "jumptable" || directive == "data")
                    << path << ": " << line;
            }
            words >> place;
            unsigned bank = 0, address = 0, end = 0;
            char tail = 0;
            const int fields = std::sscanf(place.c_str(), "%2x:%4x-%4x%c", &bank, &address, &end, &tail);
            ASSERT_GE(fields, 2) << path << ": " << line;
            EXPECT_EQ(fields, directive == "data" ? 3 : 2) << path << ": " << line;
            if (bank == 0 && directive != "entry") {
                EXPECT_LT(address, 0x4000u) << line;
            }
            if (bank != 0) {
                EXPECT_GE(address, 0x4000u) << line;
            }
            EXPECT_LT(address, 0x8000u) << line;
            if (directive == "data") {
                EXPECT_GE(end, address) << line;
            }
        }
        EXPECT_GT(directives, 5) << path;
    }
}

}  // namespace
