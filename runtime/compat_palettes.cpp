// Colour-compatibility palettes: a CGB running a game without colour support
// colours the four DMG shades through BG palette 0 and OBJ palettes 0 and 1.
// The Game Boy Color boot program picks them from the title checksum of a
// Nintendo-licensed cartridge, or from the button combination held at boot;
// the player's fixed choice stands in for the latter.
//
// The tables are the boot program's published compatibility tables.
#include <cstring>

#include "runtime/ppu.h"

extern "C" {

const uint8_t compat_title_checksums[94] = {
    0x00, 0x88, 0x16, 0x36, 0xD1, 0xDB, 0xF2, 0x3C, 0x8C, 0x92, 0x3D, 0x5C, 0x58, 0xC9, 0x3E, 0x70,
    0x1D, 0x59, 0x69, 0x19, 0x35, 0xA8, 0x14, 0xAA, 0x75, 0x95, 0x99, 0x34, 0x6F, 0x15, 0xFF, 0x97,
    0x4B, 0x90, 0x17, 0x10, 0x39, 0xF7, 0xF6, 0xA2, 0x49, 0x4E, 0x43, 0x68, 0xE0, 0x8B, 0xF0, 0xCE,
    0x0C, 0x29, 0xE8, 0xB7, 0x86, 0x9A, 0x52, 0x01, 0x9D, 0x71, 0x9C, 0xBD, 0x5D, 0x6D, 0x67, 0x3F,
    0x6B, 0xB3, 0x46, 0x28, 0xA5, 0xC6, 0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4, 0xB3,
    0x46, 0x28, 0xA5, 0xC6, 0xD3, 0x27, 0x61, 0x18, 0x66, 0x6A, 0xBF, 0x0D, 0xF4, 0xB3,
};

// Checksums from index 65 on are shared by several titles; the title's
// fourth letter tells them apart.
const char compat_dup_fourth_letters[29] = {'B', 'E', 'F', 'A', 'A', 'R', 'B', 'E', 'K', 'E', 'K', ' ', 'R', '-', 'U',
                                            'R', 'A', 'R', ' ', 'I', 'N', 'A', 'I', 'L', 'I', 'C', 'E', ' ', 'R'};

const uint8_t compat_palette_per_checksum[94] = {
    0,  4,  5,  35, 34, 3,  31, 15, 10, 5,  19, 36, 7 | 0x80, 37, 30, 44,
    21, 32, 31, 20, 5,  33, 13, 14, 5,  29, 5,  18, 9,  3,  2,  26,
    25, 25, 41, 42, 26, 45, 42, 45, 36, 38, 26, 42, 30, 41, 34, 34,
    5,  42, 6,  5,  33, 25, 42, 42, 40, 2,  16, 25, 42, 42, 5,  0,
    39, 36, 22, 25, 6,  32, 12, 36, 11, 39, 18, 39, 24, 31, 50, 17,
    46, 6,  27, 0,  47, 41, 41, 0,  0,  19, 34, 23, 18, 29,
};

// Word offsets into compat_palette_words: OBJ palette 0, OBJ palette 1,
// BG palette 0. Most point at a row start; a few start one word early,
// which is how the boot program's table shifts a palette by one shade.
const uint8_t compat_palette_combo_offsets[64][3] = {
    {16, 16, 116}, {72, 72, 72}, {80, 80, 80}, {96, 96, 96}, {36, 36, 36}, {0, 0, 0},
    {108, 108, 108}, {20, 20, 20}, {48, 48, 48}, {104, 104, 104}, {64, 32, 32}, {16, 112, 112},
    {16, 8, 8}, {12, 16, 16}, {16, 116, 116}, {112, 16, 112}, {8, 68, 8}, {64, 64, 32},
    {16, 16, 28}, {16, 16, 72}, {16, 16, 80}, {76, 76, 36}, {15, 15, 44}, {68, 68, 8},
    {16, 16, 8}, {16, 16, 12}, {112, 112, 0}, {12, 12, 0}, {0, 0, 4}, {72, 88, 72},
    {80, 88, 80}, {96, 88, 96}, {64, 88, 32}, {68, 16, 52}, {111, 0, 56}, {111, 16, 60},
    {76, 91, 36}, {64, 112, 40}, {16, 92, 112}, {68, 88, 8}, {16, 0, 8}, {16, 112, 12},
    {112, 12, 0}, {12, 112, 16}, {84, 112, 16}, {12, 112, 0}, {100, 12, 112}, {0, 112, 32},
    {16, 12, 112}, {112, 12, 24}, {16, 112, 116},
};

const uint16_t compat_palette_words[128] = {
    0x7FFF, 0x32BF, 0x00D0, 0x0000, 0x639F, 0x4279, 0x15B0, 0x04CB, 0x7FFF, 0x6E31, 0x454A, 0x0000,
    0x7FFF, 0x1BEF, 0x0200, 0x0000, 0x7FFF, 0x421F, 0x1CF2, 0x0000, 0x7FFF, 0x5294, 0x294A, 0x0000,
    0x7FFF, 0x03FF, 0x012F, 0x0000, 0x7FFF, 0x03EF, 0x01D6, 0x0000, 0x7FFF, 0x42B5, 0x3DC8, 0x0000,
    0x7E74, 0x03FF, 0x0180, 0x0000, 0x67FF, 0x77AC, 0x1A13, 0x2D6B, 0x7ED6, 0x4BFF, 0x2175, 0x0000,
    0x53FF, 0x4A5F, 0x7E52, 0x0000, 0x4FFF, 0x7ED2, 0x3A4C, 0x1CE0, 0x03ED, 0x7FFF, 0x255F, 0x0000,
    0x036A, 0x021F, 0x03FF, 0x7FFF, 0x7FFF, 0x01DF, 0x0112, 0x0000, 0x231F, 0x035F, 0x00F2, 0x0009,
    0x7FFF, 0x03EA, 0x011F, 0x0000, 0x299F, 0x001A, 0x000C, 0x0000, 0x7FFF, 0x027F, 0x001F, 0x0000,
    0x7FFF, 0x03E0, 0x0206, 0x0120, 0x7FFF, 0x7EEB, 0x001F, 0x7C00, 0x7FFF, 0x3FFF, 0x7E00, 0x001F,
    0x7FFF, 0x03FF, 0x001F, 0x0000, 0x03FF, 0x001F, 0x000C, 0x0000, 0x7FFF, 0x033F, 0x0193, 0x0000,
    0x0000, 0x4200, 0x037F, 0x7FFF, 0x7FFF, 0x7E8C, 0x7C00, 0x0000, 0x7FFF, 0x1BEF, 0x6180, 0x0000,
    0x7FFF, 0x7FEA, 0x7D5F, 0x0000, 0x4778, 0x3290, 0x1D87, 0x0861,
};

// The fixed choices, in the order of the settings list after "Auto": the
// boot program's button combinations.
const uint8_t compat_palette_override_combos[12] = {1, 48, 5, 8, 0, 40, 43, 3, 6, 7, 28, 49};

}  // extern "C"

namespace {

bool nintendo_licensed(const GBContext* ctx) {
    const uint8_t* rom = ctx->rom;
    // The licensee byte at 0x14B must lie inside the image: a shorter one
    // counts as unlicensed rather than being read past its end.
    if (!rom || ctx->rom_size <= 0x14B) return false;
    if (rom[0x14B] == 0x01) return true;
    return rom[0x14B] == 0x33 && rom[0x144] == '0' && rom[0x145] == '1';
}

unsigned automatic_combo(const GBContext* ctx) {
    if (!ctx || !nintendo_licensed(ctx)) return 0;
    uint8_t sum = 0;
    for (int i = 0x134; i <= 0x143; ++i) sum = static_cast<uint8_t>(sum + ctx->rom[i]);
    const uint8_t fourth = ctx->rom[0x137];
    for (int i = 0; i < 94; ++i) {
        if (compat_title_checksums[i] != sum) continue;
        if (i <= 64 || static_cast<uint8_t>(compat_dup_fourth_letters[i - 65]) == fourth)
            return compat_palette_per_checksum[i] & 0x7Fu;
    }
    return 0;
}

void copy_palette(uint8_t* ram, unsigned word_offset) {
    for (unsigned i = 0; i < 4; ++i) {
        uint16_t w = compat_palette_words[(word_offset + i) & 127u];
        ram[i * 2] = static_cast<uint8_t>(w & 0xFF);
        ram[i * 2 + 1] = static_cast<uint8_t>(w >> 8);
    }
}

}  // namespace

extern "C" {

void ppu_load_compatibility_palettes(GBPpu* p, GBContext* ctx) {
    if (!p) return;
    unsigned k;
    if (ctx && ctx->cgb_palette >= 0 && ctx->cgb_palette <= 11)
        k = compat_palette_override_combos[ctx->cgb_palette] & 0x7Fu;
    else
        k = automatic_combo(ctx);
    if (k >= 64) k = 0;
    std::memset(p->bg_palette_ram, 0, sizeof(p->bg_palette_ram));
    std::memset(p->obj_palette_ram, 0, sizeof(p->obj_palette_ram));
    copy_palette(p->obj_palette_ram, compat_palette_combo_offsets[k][0]);
    copy_palette(p->obj_palette_ram + 8, compat_palette_combo_offsets[k][1]);
    copy_palette(p->bg_palette_ram, compat_palette_combo_offsets[k][2]);
}

void ppu_reload_cgb_compat_palette(GBPpu* p, GBContext* ctx) {
    if (p && ctx && ctx->config.model == 1 && ctx->config.cgb_compatibility_mode)
        ppu_load_compatibility_palettes(p, ctx);
}

}  // extern "C"
