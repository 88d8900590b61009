// Colour-compatibility palettes: the player's fixed choices and the
// automatic choice by title checksum and licensee.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ppu_fixture.h"

namespace {

using Palette = std::array<uint16_t, 4>;

// Colours are stored low byte first, two bytes each, so a palette takes 8 bytes; the bytes 0xFF,
// 0x7F give 0x7FFF.
Palette read_palette(const uint8_t* ram) {
    Palette p{};
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint16_t>(ram[i * 2] | ram[i * 2 + 1] << 8);
    return p;
}

struct Loaded {
    Palette obj0, obj1, bg;
};

// Runs the loader and copies out the palettes it fills. Object palette 1 starts at byte 8, right
// after the four colours of object palette 0.
Loaded load(PpuFixture& f) {
    ppu_load_compatibility_palettes(&f.p(), &f.ctx);
    return {read_palette(f.p().obj_palette_ram), read_palette(f.p().obj_palette_ram + 8),
            read_palette(f.p().bg_palette_ram)};
}

// A header with the given title and licensee bytes; `size` bytes long.
void set_rom(PpuFixture& f, const std::string& title, uint8_t old_licensee, const char* new_licensee,
             size_t size = 0x8000) {
    f.rom.assign(size, 0);
    // Stops at the end of the title, of the image or of the 16-byte title field, whichever comes
    // first.
    for (size_t i = 0; i < title.size() && 0x134 + i < size && i < 16; ++i) f.rom[0x134 + i] = uint8_t(title[i]);
    // 0x145 is the last byte written here, so the image must be longer than that. At a size of
    // 0x145 the last valid index is 0x144, and neither byte is stored.
    if (size > 0x145) {
        f.rom[0x144] = uint8_t(new_licensee[0]);
        f.rom[0x145] = uint8_t(new_licensee[1]);
    }
    if (size > 0x14B) f.rom[0x14B] = old_licensee;
    // The context points into the fixture's own buffer, so this has to follow the assign above,
    // which may move the storage.
    f.ctx.rom = f.rom.data();
    f.ctx.rom_size = size;
}

constexpr Palette kDefaultObj = {0x7FFF, 0x421F, 0x1CF2, 0x0000};
constexpr Palette kDefaultBg = {0x7FFF, 0x1BEF, 0x6180, 0x0000};

// One player choice and the three palettes it must produce, in the order of Loaded.
struct ChoiceCase {
    int choice;
    Palette obj0, obj1, bg;
};

class FixedChoice : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(FixedChoice, each_fixed_choice_loads_its_three_palettes) {
    const ChoiceCase& c = GetParam();
    PpuFixture f(PpuModel::Compat);
    set_rom(f, "TETRIS", 0x01, "00");  // the choice wins over the title
    f.ctx.cgb_palette = c.choice;
    Loaded l = load(f);
    EXPECT_EQ(l.obj0, c.obj0);
    EXPECT_EQ(l.obj1, c.obj1);
    EXPECT_EQ(l.bg, c.bg);
    // Only background palette 0 and object palettes 0 and 1 carry colours; the rest of palette RAM
    // must read zero after the load.
    for (int i = 8; i < 64; ++i) EXPECT_EQ(f.p().bg_palette_ram[i], 0) << i;
    for (int i = 16; i < 64; ++i) EXPECT_EQ(f.p().obj_palette_ram[i], 0) << i;
}

// Builds a palette in call form. The parentheses keep its commas together, so it can be passed to
// EXPECT_EQ, where a bare brace list would be split into several macro arguments.
constexpr Palette P(uint16_t a, uint16_t b, uint16_t c, uint16_t d) { return {a, b, c, d}; }

// One row for each choice from 0 to 11. Two rows break the usual pattern: choice 8 runs from black
// up to white, and the background of choice 10 ends in 0x04CB instead of black.
INSTANTIATE_TEST_SUITE_P(
    Choices, FixedChoice,
    ::testing::Values(
        ChoiceCase{0, P(0x7FFF, 0x03EA, 0x011F, 0), P(0x7FFF, 0x03EA, 0x011F, 0), P(0x7FFF, 0x03EA, 0x011F, 0)},
        ChoiceCase{1, kDefaultObj, P(0x7FFF, 0x1BEF, 0x0200, 0), P(0x7FFF, 0x7E8C, 0x7C00, 0)},
        ChoiceCase{2, P(0x7FFF, 0x32BF, 0x00D0, 0), P(0x7FFF, 0x32BF, 0x00D0, 0), P(0x7FFF, 0x32BF, 0x00D0, 0)},
        ChoiceCase{3, P(0x53FF, 0x4A5F, 0x7E52, 0), P(0x53FF, 0x4A5F, 0x7E52, 0), P(0x53FF, 0x4A5F, 0x7E52, 0)},
        ChoiceCase{4, kDefaultObj, kDefaultObj, kDefaultBg},
        ChoiceCase{5, kDefaultObj, P(0x7FFF, 0x32BF, 0x00D0, 0), P(0x7FFF, 0x6E31, 0x454A, 0)},
        ChoiceCase{6, P(0x7FFF, 0x1BEF, 0x0200, 0), P(0x7FFF, 0x7E8C, 0x7C00, 0), kDefaultObj},
        ChoiceCase{7, P(0x7FFF, 0x03FF, 0x001F, 0), P(0x7FFF, 0x03FF, 0x001F, 0), P(0x7FFF, 0x03FF, 0x001F, 0)},
        ChoiceCase{8, P(0, 0x4200, 0x037F, 0x7FFF), P(0, 0x4200, 0x037F, 0x7FFF), P(0, 0x4200, 0x037F, 0x7FFF)},
        ChoiceCase{9, P(0x7FFF, 0x5294, 0x294A, 0), P(0x7FFF, 0x5294, 0x294A, 0), P(0x7FFF, 0x5294, 0x294A, 0)},
        ChoiceCase{10, P(0x7FFF, 0x32BF, 0x00D0, 0), P(0x7FFF, 0x32BF, 0x00D0, 0), P(0x639F, 0x4279, 0x15B0, 0x04CB)},
        ChoiceCase{11, P(0x7FFF, 0x7E8C, 0x7C00, 0), P(0x7FFF, 0x1BEF, 0x0200, 0), P(0x7FFF, 0x03FF, 0x012F, 0)}));

// A header and the palettes it should lead to. Object palette 1 is not part of the expectation, so
// these cases do not check it.
struct TitleCase {
    const char* title;
    uint8_t old_licensee;
    const char* new_licensee;
    size_t rom_size;
    Palette obj0, bg;
};

class AutomaticChoice : public ::testing::TestWithParam<TitleCase> {};

TEST_P(AutomaticChoice, title_checksum_and_licensee_pick_the_palettes) {
    const TitleCase& c = GetParam();
    PpuFixture f(PpuModel::Compat);
    set_rom(f, c.title, c.old_licensee, c.new_licensee, c.rom_size);
    // All three values load into the same fixture, and each must give the palettes the title
    // picks, whatever the previous round left there.
    for (int choice : {-1, 12, -7}) {  // anything outside 0-11 is automatic
        f.ctx.cgb_palette = choice;
        Loaded l = load(f);
        EXPECT_EQ(l.obj0, c.obj0) << c.title << " choice " << choice;
        EXPECT_EQ(l.bg, c.bg) << c.title << " choice " << choice;
    }
}

// These are the same colours as kDefaultObj. Where a case expects red objects, only the background
// tells a matched title from the default combination.
constexpr Palette kRed = {0x7FFF, 0x421F, 0x1CF2, 0x0000};
constexpr Palette kBlue = {0x7FFF, 0x7E8C, 0x7C00, 0x0000};
constexpr Palette kGreen = {0x7FFF, 0x1BEF, 0x0200, 0x0000};
constexpr Palette kYellowRed = {0x7FFF, 0x03FF, 0x001F, 0x0000};

// The checksum is the low byte of the sum of the title bytes; POKEMON BLUE adds up to 0x361, hence
// 0x61. The altered titles keep it by moving two letters in opposite directions: E to D and E to
// F, or E to A and E to I. In the size cases, 0x146 holds the new licensee but not the old one at
// 0x14B, and 0x14C is the smallest image that holds both.
INSTANTIATE_TEST_SUITE_P(
    Titles, AutomaticChoice,
    ::testing::Values(
        // Checksum 0x61 with fourth letter 'E' (index 72): red objects on blue.
        TitleCase{"POKEMON BLUE", 0x01, "00", 0x8000, kRed, kBlue},
        // Old licensee 0x33 with new licensee "01" is Nintendo too.
        TitleCase{"POKEMON BLUE", 0x33, "01", 0x8000, kRed, kBlue},
        TitleCase{"POKEMON BLUE", 0x33, "08", 0x8000, kDefaultObj, kDefaultBg},
        TitleCase{"POKEMON BLUE", 0x08, "01", 0x8000, kDefaultObj, kDefaultBg},
        // Same checksum, fourth letter 'D': no entry matches.
        TitleCase{"POKDMON BLUF", 0x01, "00", 0x8000, kDefaultObj, kDefaultBg},
        // Same checksum, fourth letter 'A': the later entry (index 86) matches.
        TitleCase{"POKAMON BLUI", 0x01, "00", 0x8000, kRed, kGreen},
        // Unique checksums below index 65 need no letter.
        TitleCase{"TETRIS", 0x01, "00", 0x8000, kYellowRed, kYellowRed},
        TitleCase{"POKEMON RED", 0x01, "00", 0x8000, kGreen, kRed},
        // Too short to hold the licensee bytes: never read past the image.
        TitleCase{"POKEMON BLUE", 0x01, "00", 0x145, kDefaultObj, kDefaultBg},
        TitleCase{"POKEMON BLUE", 0x01, "00", 0x146, kDefaultObj, kDefaultBg},
        TitleCase{"POKEMON BLUE", 0x01, "00", 0x14C, kRed, kBlue}));

// The first load has a context but no ROM, the second has no context at all; both must fall back
// to the same colours.
TEST(CompatPalettes, no_rom_or_no_context_loads_the_default_combination) {
    PpuFixture f(PpuModel::Compat);
    Loaded l = load(f);
    EXPECT_EQ(l.bg, kDefaultBg);
    GBPpu* p = &f.p();
    // Fills the RAM with a pattern that is no expected colour. Byte 8 reading zero afterwards
    // shows that the loader also clears what lies beyond the first palette.
    std::memset(p->bg_palette_ram, 0xAA, 64);
    ppu_load_compatibility_palettes(p, nullptr);
    EXPECT_EQ(read_palette(p->bg_palette_ram), kDefaultBg);
    EXPECT_EQ(p->bg_palette_ram[8], 0);
}

TEST(CompatPalettes, reload_follows_the_choice_only_in_compatibility_mode) {
    PpuFixture f(PpuModel::Compat);
    f.ctx.cgb_palette = 9;
    ppu_reset(&f.p(), &f.ctx);
    EXPECT_EQ(read_palette(f.p().bg_palette_ram), P(0x7FFF, 0x5294, 0x294A, 0));
    f.ctx.cgb_palette = 7;
    // Changing the choice alone does not alter palette RAM; this call applies it without a reset.
    ppu_reload_cgb_compat_palette(&f.p(), &f.ctx);
    EXPECT_EQ(read_palette(f.p().bg_palette_ram), kYellowRed);

    PpuFixture cgb(PpuModel::Cgb);
    cgb.ctx.cgb_palette = 7;
    // In colour mode the reload must leave palette RAM alone. The colours stay white, where choice
    // 7 would have put 0x03FF in the second entry.
    ppu_reload_cgb_compat_palette(&cgb.p(), &cgb.ctx);
    EXPECT_EQ(read_palette(cgb.p().bg_palette_ram), P(0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF));
    ppu_reload_cgb_compat_palette(&cgb.p(), nullptr);  // no context: nothing happens
}

}  // namespace
