// The machine context: post-boot state per model, ROM loading, titles,
// the WRAM extension and the wall clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/bus.h"
#include "runtime/game_interface.h"
#include "runtime/gb_context.h"
#include "runtime/snapshot.h"

namespace {

// Builds small synthetic cartridges and checks what the machine context makes of them: registers
// after boot, RAM size, hardware model, title, save data and the memory windows. A test fills in a
// Cart, make_rom turns it into an image, config_for supplies the configuration, and
// gb_context_load_rom applies both. The hardware choice comes from an environment variable that
// EnvGuard sets, so the guard has to exist before the context is created and the ROM is loaded.
// The later tests share one global log that their persistence callbacks write to, and each of them
// clears it first.
struct Cart {
    uint8_t cgb_flag = 0x00;  // 0x143
    uint8_t sgb_flag = 0x00;  // 0x146
    uint8_t type = 0x00;      // 0x147
    uint8_t ram_code = 0x00;  // 0x149
    uint8_t old_licensee = 0x00;
    const char* new_licensee = "00";
    const char* title = "TESTCART";
};

// The image is all zeros apart from the header fields set here, so the logo and checksums stay 0
// unless a test adds them. A size of 0x14B or less gets no header at all, since the last field
// written is at 0x14B. At most 15 title characters are copied, which keeps the title clear of the
// colour flag at 0x143.
std::vector<uint8_t> make_rom(const Cart& c, size_t size = 0x8000) {
    std::vector<uint8_t> rom(size, 0);
    if (size > 0x14B) {
        std::strncpy(reinterpret_cast<char*>(&rom[0x134]), c.title, 15);
        rom[0x143] = c.cgb_flag;
        rom[0x144] = static_cast<uint8_t>(c.new_licensee[0]);
        rom[0x145] = static_cast<uint8_t>(c.new_licensee[1]);
        rom[0x146] = c.sgb_flag;
        rom[0x147] = c.type;
        rom[0x149] = c.ram_code;
        rom[0x14B] = c.old_licensee;
    }
    return rom;
}

GBConfig config_for(uint32_t model, bool supports_cgb, bool cgb_only, bool compat = false) {
    GBConfig cfg{};
    cfg.model = model;
    cfg.cgb_compatibility_mode = compat ? 1 : 0;
    cfg.rom_supports_cgb = supports_cgb ? 1 : 0;
    cfg.rom_cgb_only = cgb_only ? 1 : 0;
    cfg.serial_enabled = 1;
    cfg.reserved2 = 100;
    return cfg;
}

// Holds an environment variable for one scope; a null value removes it, so a case can also test
// the unset state. The destructor unsets the variable and does not bring back an earlier value.
// Only the name's pointer is kept, so it has to outlive the guard, as a literal does.
struct EnvGuard {
    const char* name;
    explicit EnvGuard(const char* n, const char* value) : name(n) {
        if (value) setenv(n, value, 1);
        else unsetenv(n);
    }
    ~EnvGuard() { unsetenv(name); }
};

// These helpers join two 8-bit registers, the first one as the upper byte, so that a pair can be
// compared with one expected number.
uint16_t hl(const GBContext* ctx) { return static_cast<uint16_t>(ctx->h << 8 | ctx->l); }
uint16_t bc(const GBContext* ctx) { return static_cast<uint16_t>(ctx->b << 8 | ctx->c); }
uint16_t de(const GBContext* ctx) { return static_cast<uint16_t>(ctx->d << 8 | ctx->e); }

// One row holds the inputs of a boot and what must be found after it. The I/O bytes are given
// twice where needed: as stored in io[], and as a cartridge reads them through the bus, where
// unused or absent bits read as 1.
struct ModelCase {
    const char* name;
    const char* forced_mode;  // GBRT_HARDWARE_MODE
    Cart cart;
    GBConfig config;
    uint8_t a, f;
    uint16_t bc, de, hl;
    uint8_t f_h, f_c;
    uint16_t div_counter;
    uint32_t model;
    uint8_t compat, gba;
    // A few IO bytes that differ between the families.
    uint8_t sc, div, dma, key1, vbk, hdma5, rp, bcps, svbk;
    // What a cartridge reads from P1 (no button held), SC, VBK, BCPS and OCPS.
    uint8_t p1_read, sc_read, vbk_read, bcps_read, ocps_read;
};

TEST(Context, post_boot_state_matches_each_model) {
    const ModelCase cases[] = {
        {"dmg", "dmg", Cart{}, config_for(0, false, false), 0x01, 0xB0, 0x0013, 0x00D8, 0x014D, 1, 1, 0xABC8, 0, 0,
         0, 0x7E, 0xAB, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xCF, 0x7E, 0xFF, 0xFF, 0xFF},
        {"cgb", "cgb", Cart{.cgb_flag = 0xC0}, config_for(1, true, true), 0x11, 0x80, 0x0000, 0xFF56, 0x000D, 0, 0,
         0x1E9C, 1, 0, 0, 0x7F, 0x1E, 0x00, 0x7E, 0xFE, 0xFF, 0x3E, 0xC0, 0xF8, 0xCF, 0x7F, 0xFE, 0xC0, 0xC0},
        {"gba", "gba", Cart{.cgb_flag = 0xC0}, config_for(1, true, true), 0x11, 0x80, 0x0100, 0xFF56, 0x000D, 0, 0,
         0x1E9C, 1, 0, 1, 0x7F, 0x1E, 0x00, 0x7E, 0xFE, 0xFF, 0x3E, 0xC0, 0xF8, 0xCF, 0x7F, 0xFE, 0xC0, 0xC0},
        // A DMG cartridge on a CGB: the configuration says no colour support.
        // Its boot leaves both joypad lines deselected, the serial port on
        // the external clock and the palette indexes past the colours it
        // wrote (8 bytes of BG palette 0, 16 of OBJ palettes 0 and 1).
        {"compat", "cgb", Cart{}, config_for(0, false, false), 0x11, 0x80, 0x0000, 0x0008, 0x007C, 0, 0, 0x2674, 1, 1,
         0, 0x7E, 0x26, 0x00, 0x7E, 0xFE, 0xFF, 0x3E, 0xC8, 0xF8, 0xFF, 0x7E, 0xFE, 0xC8, 0xD0},
    };
    for (const ModelCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        EnvGuard env("GBRT_HARDWARE_MODE", tc.forced_mode);
        GBContext* ctx = gb_context_create(&tc.config);
        ASSERT_NE(ctx, nullptr);
        std::vector<uint8_t> rom = make_rom(tc.cart);
        ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
        // The program entry resets once more after loading; only that reset
        // sees the GBA choice.
        gb_context_reset(ctx, 1);

        // The compat row passes in model 0 and expects model 1 with the compatibility flag set:
        // the forced "cgb" overrides the model, and the missing colour support turns the mode on.
        EXPECT_EQ(ctx->config.model, tc.model);
        EXPECT_EQ(ctx->config.cgb_compatibility_mode, tc.compat);
        EXPECT_EQ(ctx->gba_mode, tc.gba);
        EXPECT_EQ(ctx->a, tc.a);
        // F and the separate flag fields must agree. 0xB0 is Z, H and C set; 0x80 is Z alone, so
        // f_h and f_c are 0 in the colour rows.
        EXPECT_EQ(ctx->f, tc.f);
        EXPECT_EQ(bc(ctx), tc.bc);
        EXPECT_EQ(de(ctx), tc.de);
        EXPECT_EQ(hl(ctx), tc.hl);
        EXPECT_EQ(ctx->f_z, 1);
        EXPECT_EQ(ctx->f_n, 0);
        EXPECT_EQ(ctx->f_h, tc.f_h);
        EXPECT_EQ(ctx->f_c, tc.f_c);
        EXPECT_EQ(ctx->div_counter, tc.div_counter);
        EXPECT_EQ(ctx->sp, 0xFFFE);
        EXPECT_EQ(ctx->pc, 0x0100);
        EXPECT_EQ(ctx->io[0x02], tc.sc);
        EXPECT_EQ(gb_read8(ctx, 0xFF00), tc.p1_read);
        EXPECT_EQ(gb_read8(ctx, 0xFF02), tc.sc_read);
        EXPECT_EQ(gb_read8(ctx, 0xFF4F), tc.vbk_read);
        // Bit 7 is auto-increment, bit 6 reads as 1, and the low six bits are the index. The
        // compat values 0xC8 and 0xD0 are therefore indexes 8 and 16, and 0xC0 is index 0.
        EXPECT_EQ(gb_read8(ctx, 0xFF68), tc.bcps_read);
        EXPECT_EQ(gb_read8(ctx, 0xFF6A), tc.ocps_read);
        // DIV is the upper byte of the 16-bit divider, so the stored byte has to match
        // div_counter: 0xABC8 gives 0xAB and 0x2674 gives 0x26.
        EXPECT_EQ(ctx->io[0x04], tc.div);
        EXPECT_EQ(ctx->io[0x07], 0xF8);
        EXPECT_EQ(ctx->io[0x0F], 0xE1);
        EXPECT_EQ(ctx->io[0x26], 0xF1);
        EXPECT_EQ(gb_read8(ctx, 0xFF26), 0xF1) << "channel 1 still on after the chime";
        EXPECT_EQ(ctx->io[0x46], tc.dma);
        EXPECT_EQ(ctx->io[0x4D], tc.key1);
        EXPECT_EQ(ctx->io[0x4F], tc.vbk);
        EXPECT_EQ(ctx->io[0x55], tc.hdma5);
        EXPECT_EQ(ctx->io[0x56], tc.rp);
        EXPECT_EQ(ctx->io[0x68], tc.bcps);
        // On a DMG the stored byte stays 0 although the bus read above gives 0xFF, because the
        // register does not exist there. The expected read value can therefore only be reused for
        // the colour model.
        EXPECT_EQ(ctx->io[0x6A], tc.model == 1 ? tc.ocps_read : 0x00);
        EXPECT_EQ(ctx->io[0x70], tc.svbk);
        EXPECT_EQ(ctx->io[0x80], 0x00);
        EXPECT_EQ(ctx->rom_bank, 1);
        EXPECT_EQ(ctx->wram_bank, 1);
        EXPECT_EQ(ctx->last_joypad, 0xFF);
        EXPECT_EQ(ctx->serial_cycles_remaining, -1);
        EXPECT_EQ(ctx->rtc.active, 1);
        EXPECT_EQ(ctx->cgb_palette, -1);
        gb_context_destroy(ctx);
    }
}

TEST(Context, compatibility_mode_checksum_needs_a_nintendo_licensee) {
    struct Case {
        const char* name;
        uint8_t old_licensee;
        const char* new_licensee;
        const char* title;  // sums: "C" = 0x43, "X" = 0x58, "AB" = 0x83
        uint8_t c;
        uint16_t hl;
    };
    // The title is summed when the old licensee is 0x01, or when it is 0x33 and the new code is
    // "01". An old code of 0x08 ignores the new one, so "01" does not help there and the sum stays
    // 0. HL becomes 0x991A for the sums 0x43 and 0x58; "AB" is summed too, but 0x83 leaves HL at
    // 0x007C.
    const Case cases[] = {
        {"old licensee 01, sum 0x43", 0x01, "00", "C", 0x43, 0x991A},
        {"old licensee 01, sum 0x58", 0x01, "00", "X", 0x58, 0x991A},
        {"old licensee 01, other sum", 0x01, "00", "AB", 0x83, 0x007C},
        {"new licensee 01", 0x33, "01", "C", 0x43, 0x991A},
        {"new licensee other", 0x33, "02", "C", 0x00, 0x007C},
        {"third party", 0x08, "01", "C", 0x00, 0x007C},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EnvGuard env("GBRT_HARDWARE_MODE", "cgb");
        GBConfig cfg = config_for(0, false, false);
        GBContext* ctx = gb_context_create(&cfg);
        ASSERT_NE(ctx, nullptr);
        Cart cart;
        cart.old_licensee = tc.old_licensee;
        cart.new_licensee = tc.new_licensee;
        cart.title = tc.title;
        std::vector<uint8_t> rom = make_rom(cart);
        ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
        ASSERT_EQ(ctx->config.cgb_compatibility_mode, 1);
        EXPECT_EQ(ctx->c, tc.c);
        EXPECT_EQ(hl(ctx), tc.hl);
        gb_context_destroy(ctx);
    }
}

TEST(Context, external_ram_is_sized_from_the_header) {
    struct Case {
        uint8_t type;
        uint8_t ram_code;
        uint64_t size;
    };
    // For most types the RAM code alone sets the size, and it does not rise in order: code 4 is
    // 128 KiB but code 5 is 64 KiB. An unknown code such as 6 gives no RAM. Types 0x05 and 0x06
    // get 512 bytes whatever the code says, because that RAM is part of the mapper chip.
    const Case cases[] = {
        {0x1B, 0, 0},     {0x1B, 1, 2048},  {0x1B, 2, 8192}, {0x1B, 3, 32768}, {0x1B, 4, 131072},
        {0x1B, 5, 65536}, {0x1B, 6, 0},     {0x05, 0, 512},  {0x06, 3, 512},   {0x13, 3, 32768},
    };
    EnvGuard env("GBRT_HARDWARE_MODE", "cgb");
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(tc.type) << " code " << int(tc.ram_code));
        GBConfig cfg = config_for(1, true, true);
        GBContext* ctx = gb_context_create(&cfg);
        ASSERT_NE(ctx, nullptr);
        Cart cart;
        cart.type = tc.type;
        cart.ram_code = tc.ram_code;
        std::vector<uint8_t> rom = make_rom(cart);
        ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
        EXPECT_EQ(ctx->eram_size, tc.size);
        // The pointer is null exactly when the size is 0, so code may test either one.
        EXPECT_EQ(ctx->eram != nullptr, tc.size != 0);
        if (ctx->eram) {
            std::vector<uint8_t> zero(tc.size, 0);
            EXPECT_EQ(std::memcmp(ctx->eram, zero.data(), tc.size), 0);
        }
        gb_context_destroy(ctx);
    }
}

TEST(Context, short_rom_keeps_previous_external_ram) {
    EnvGuard env("GBRT_HARDWARE_MODE", "cgb");
    GBConfig cfg = config_for(1, true, true);
    GBContext* ctx = gb_context_create(&cfg);
    Cart cart;
    cart.type = 0x1B;
    cart.ram_code = 2;
    std::vector<uint8_t> rom = make_rom(cart);
    ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
    ASSERT_EQ(ctx->eram_size, 8192u);
    // 200 bytes end before the header begins, so there is no type or RAM code to size from. The
    // load still succeeds and replaces the ROM, while the 8192 bytes of RAM from the first
    // cartridge stay.
    std::vector<uint8_t> tiny(200, 0);
    ASSERT_EQ(gb_context_load_rom(ctx, tiny.data(), tiny.size()), 1);
    EXPECT_EQ(ctx->eram_size, 8192u);
    EXPECT_EQ(ctx->rom_size, 200u);
    gb_context_destroy(ctx);
}

TEST(Context, automatic_hardware_choice_follows_cartridge_flags) {
    struct Case {
        const char* name;
        const char* forced;
        bool supports_cgb, cgb_only;
        uint8_t sgb_flag;
        uint32_t model;
        uint32_t hardware_mode;
    };
    // With "auto" the cartridge flags decide: CGB-only gives model 1, then the SGB flag 0x03 gives
    // model 0, then colour support gives model 1, and a plain cartridge gets model 0. An unknown
    // word or a missing variable sets hardware_mode to 3 and leaves the configured model alone.
    const Case cases[] = {
        {"colour and SGB boots as SGB", "auto", true, false, 0x03, 0, 0},
        {"CGB-only wins over SGB", "auto", true, true, 0x03, 1, 0},
        {"colour only", "auto", true, false, 0x00, 1, 0},
        {"plain DMG", "auto", false, false, 0x00, 0, 0},
        {"unknown word keeps the game default", "n64", false, false, 0x00, 1, 3},
        {"game default without the variable", nullptr, false, false, 0x03, 1, 3},
        {"forced dmg", "dmg", true, true, 0x00, 0, 1},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EnvGuard env("GBRT_HARDWARE_MODE", tc.forced);
        // The configuration asks for model 1 in every case, so a resulting 0 shows that the
        // variable or the cartridge made the choice.
        GBConfig cfg = config_for(1, tc.supports_cgb, tc.cgb_only);
        GBContext* ctx = gb_context_create(&cfg);
        ASSERT_NE(ctx, nullptr);
        Cart cart;
        cart.sgb_flag = tc.sgb_flag;
        std::vector<uint8_t> rom = make_rom(cart);
        ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
        EXPECT_EQ(ctx->config.model, tc.model);
        EXPECT_EQ(ctx->hardware_mode, tc.hardware_mode);
        // The model can change during the load, so the registers have to be those of the final
        // model: A is 0x01 on a DMG.
        if (tc.model == 0) {
            EXPECT_EQ(ctx->a, 0x01);
            EXPECT_EQ(ctx->gba_mode, 0);
        }
        gb_context_destroy(ctx);
    }
}

TEST(Context, dmg_load_leaves_boot_logo_in_vram) {
    EnvGuard env("GBRT_HARDWARE_MODE", "dmg");
    GBConfig cfg = config_for(0, false, false);
    GBContext* ctx = gb_context_create(&cfg);
    std::vector<uint8_t> rom = make_rom(Cart{});
    rom[0x104] = 0xCE;  // first logo byte of every licensed cartridge
    rom[0x105] = 0xED;
    ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
    // 0xC -> 11110000, 0xE -> 11111100, 0xE -> 11111100, 0xD -> 11110011
    EXPECT_EQ(ctx->vram[0x10], 0xF0);
    // Each logo nibble is widened to eight pixels and written to two rows. Rows are two bytes
    // apart because the odd byte is the other bit plane, which stays 0; the 0xF0 at 0x10 is
    // therefore found again at 0x12.
    EXPECT_EQ(ctx->vram[0x12], 0xF0);
    EXPECT_EQ(ctx->vram[0x11], 0x00);
    EXPECT_EQ(ctx->vram[0x14], 0xFC);
    EXPECT_EQ(ctx->vram[0x16], 0xFC);
    EXPECT_EQ(ctx->vram[0x18], 0xFC);
    EXPECT_EQ(ctx->vram[0x1C], 0xF3);
    // These eight rows form tile 0x19, at 0x190, again in the even bytes only. They do not come
    // from the cartridge, whose image is 0 past the two logo bytes.
    const uint8_t mark[8] = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(ctx->vram[0x190 + 2 * i], mark[i]) << i;
    gb_context_destroy(ctx);

    // A colour machine's VRAM stays empty.
    EnvGuard cgb("GBRT_HARDWARE_MODE", "cgb");
    GBConfig ccfg = config_for(1, true, true);
    ctx = gb_context_create(&ccfg);
    ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
    EXPECT_EQ(ctx->vram[0x10], 0x00);
    EXPECT_EQ(ctx->vram[0x190], 0x00);
    gb_context_destroy(ctx);
}

TEST(Context, title_and_save_id_fall_back_to_unknown_game) {
    GBContext* ctx = gb_context_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    char title[17];
    char id[64];
    gb_context_get_rom_title(ctx, title);
    EXPECT_STREQ(title, "UNKNOWN_GAME");

    Cart cart;
    // The hex escape ends at V, which is no hex digit, so the title starts with the byte 0x01. An
    // unprintable first character leaves no usable title.
    cart.title = "\x01VELLORA";
    std::vector<uint8_t> rom = make_rom(cart);
    ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
    gb_context_get_rom_title(ctx, title);
    EXPECT_STREQ(title, "UNKNOWN_GAME");
    gb_context_get_save_id(ctx, id);
    EXPECT_STREQ(id, "UNKNOWN_GAME");

    // The V replaces the 0x01 at 0x134, in front of the V already at 0x135. The byte at 0x139 then
    // cuts the title after five characters, which gives VVELL.
    rom[0x134] = 'V';
    rom[0x139] = 0x80;  // ends the title
    ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
    gb_context_get_rom_title(ctx, title);
    EXPECT_STREQ(title, "VVELL");

    gb_context_set_save_id(ctx, "vellora");
    gb_context_get_save_id(ctx, id);
    EXPECT_STREQ(id, "vellora");
    std::string longid(100, 'x');
    gb_context_set_save_id(ctx, longid.c_str());
    // The stored id has room for 63 characters and the terminator, so the 100-character name is
    // cut and does not run over. A caller's buffer of 64 bytes, like `id` here, always fits it.
    EXPECT_EQ(std::strlen(ctx->save_id), 63u);
    gb_context_set_save_id(ctx, "");
    gb_context_get_save_id(ctx, id);
    EXPECT_STREQ(id, "VVELL");
    gb_context_destroy(ctx);
}

TEST(Context, builtin_configuration_when_none_is_given) {
    GBContext* ctx = gb_context_create(nullptr);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->config.model, 0u);
    EXPECT_EQ(ctx->config.reserved1, 1);
    EXPECT_EQ(ctx->config.serial_enabled, 1);
    EXPECT_EQ(ctx->config.interpreter_disabled, 0);
    EXPECT_EQ(ctx->config.reserved2, 100u);
    gb_context_destroy(ctx);

    // The configuration asks for compatibility mode on model 0; creating the context clears the
    // flag, before a ROM is loaded.
    GBConfig cfg = config_for(0, false, false, /*compat*/ true);
    ctx = gb_context_create(&cfg);
    EXPECT_EQ(ctx->config.cgb_compatibility_mode, 0) << "compatibility mode needs a CGB";
    gb_context_destroy(ctx);
}

TEST(Context, boot_rom_sizes_and_reset_without_skip) {
    GBContext* ctx = gb_context_create(nullptr);
    // The buffer has the larger accepted size, so every length passed below stays inside it. 256
    // and 2304 bytes are accepted, 512 and 100 are refused.
    std::vector<uint8_t> boot(2304, 0x31);
    EXPECT_FALSE(gb_context_load_boot_rom(ctx, boot.data(), 512));
    EXPECT_EQ(ctx->boot_rom, nullptr);

    // Without a boot ROM a boot reset falls back to the post-boot state.
    gb_context_reset(ctx, 0);
    EXPECT_EQ(ctx->pc, 0x0100);
    EXPECT_EQ(ctx->boot_rom_active, 0);

    ASSERT_TRUE(gb_context_load_boot_rom(ctx, boot.data(), 256));
    // Loading an image does not start it. It takes effect at the next reset with 0 as the second
    // argument, which begins at pc 0 with the registers cleared.
    EXPECT_EQ(ctx->boot_rom_active, 0);
    EXPECT_FALSE(gb_context_load_boot_rom(ctx, boot.data(), 100));
    EXPECT_EQ(ctx->boot_rom_size, 256u) << "a refused image keeps the previous one";
    gb_context_reset(ctx, 0);
    EXPECT_EQ(ctx->boot_rom_active, 1);
    EXPECT_EQ(ctx->pc, 0);
    EXPECT_EQ(ctx->sp, 0);
    EXPECT_EQ(ctx->a, 0);
    EXPECT_EQ(ctx->div_counter, 8);
    ASSERT_TRUE(gb_context_load_boot_rom(ctx, boot.data(), 2304));
    // A reset with 1 skips the boot ROM even though one is loaded, and goes straight to the state
    // at 0x0100.
    gb_context_reset(ctx, 1);
    EXPECT_EQ(ctx->boot_rom_active, 0);
    EXPECT_EQ(ctx->pc, 0x0100);
    gb_context_destroy(ctx);
}

TEST(Context, wram_extension_rejects_out_of_bounds_windows) {
    GBContext* ctx = gb_context_create(nullptr);
    // Mapping before attaching fails.
    EXPECT_EQ(gb_context_map_wram_extension(ctx, 0, 0, 0), 0);
    EXPECT_EQ(gb_context_map_wram_extension_bank(ctx, 2, 16, 0), 0);

    struct Attach {
        uint8_t bank;
        uint16_t echo;
        uint32_t size;
        int ok;
    };
    // The bank must be 1 to 7, the echo length may be at most 7680, the size of the echo area, and
    // the buffer must hold at least the echo part: 200 bytes of echo do not fit in 100. The
    // accepted row is last, so the checks after the loop see its values.
    const Attach attaches[] = {
        {0, 16, 100, 0}, {8, 16, 100, 0}, {3, 7681, 40000, 0}, {3, 200, 100, 0}, {3, 7680, 36971, 1},
    };
    for (const Attach& a : attaches) {
        EXPECT_EQ(gb_context_set_wram_extension(ctx, a.bank, a.echo, a.size), a.ok)
            << int(a.bank) << " " << a.echo << " " << a.size;
    }
    ASSERT_NE(ctx->wram_ext, nullptr);
    EXPECT_EQ(ctx->wram_ext_bank, 3);
    EXPECT_EQ(ctx->wram_ext_size, 36971u);

    struct Map {
        uint16_t echo, cart;
        uint32_t offset;
        int ok;
    };
    // The cartridge window may be at most 8192 bytes and has to end inside the buffer. Offset
    // 36971 - 8191 would end one byte past it, while 36971 - 8192 ends exactly on its last byte
    // and is accepted.
    const Map maps[] = {
        {7681, 0, 0, 0}, {100, 8193, 0, 0}, {100, 8192, 36971 - 8191, 0}, {100, 8192, 36971 - 8192, 1},
    };
    for (const Map& m : maps) {
        EXPECT_EQ(gb_context_map_wram_extension(ctx, m.echo, m.cart, m.offset), m.ok)
            << m.echo << " " << m.cart << " " << m.offset;
    }
    EXPECT_EQ(ctx->wram_ext_cart_len, 8192);
    EXPECT_EQ(ctx->wram_ext_cart_offset, 36971u - 8192u);

    struct Bank {
        uint8_t bank;
        uint16_t len;
        uint32_t offset;
        int ok;
    };
    // The second window needs a bank from 1 to 7 other than bank 3, which is already attached. It
    // has the same 7680-byte limit, and it must fit the buffer: 36900 + 100 is 37000, past 36971.
    const Bank banks[] = {
        {3, 16, 0, 0}, {0, 16, 0, 0}, {8, 16, 0, 0}, {2, 7681, 0, 0}, {2, 100, 36900, 0}, {2, 7680, 20000, 1},
    };
    for (const Bank& b : banks) {
        EXPECT_EQ(gb_context_map_wram_extension_bank(ctx, b.bank, b.len, b.offset), b.ok)
            << int(b.bank) << " " << b.len << " " << b.offset;
    }
    EXPECT_EQ(ctx->wram_ext_bank2, 2);
    EXPECT_EQ(ctx->wram_ext_bank2_offset, 20000u);
    // Bank 9 would be refused with a real length, but with length 0 the bank and offset are not
    // checked, and both are stored as 0.
    EXPECT_EQ(gb_context_map_wram_extension_bank(ctx, 9, 0, 5), 1) << "length 0 removes the window";
    EXPECT_EQ(ctx->wram_ext_bank2, 0);
    EXPECT_EQ(ctx->wram_ext_bank2_offset, 0u);

    // Re-attaching clears the windows.
    ASSERT_EQ(gb_context_map_wram_extension_bank(ctx, 2, 16, 0), 1);
    // Old windows could point past the end of a new buffer, here one of size 0, so attaching has
    // to drop them.
    ASSERT_EQ(gb_context_set_wram_extension(ctx, 4, 0, 0), 1);
    EXPECT_EQ(ctx->wram_ext_cart_len, 0);
    EXPECT_EQ(ctx->wram_ext_bank2, 0);
    gb_context_destroy(ctx);
}

TEST(Context, rtc_epoch_variable_fixes_the_clock_only_when_valid) {
    struct Case {
        const char* value;
        int64_t fixed;  // -1: follows the real clock
    };
    const Case cases[] = {{"0", 0}, {"1700000000", 1700000000}, {"-5", -1}, {"", -1}, {"abc", -1}, {"12x", -1},
                          {nullptr, -1}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.value ? tc.value : "(unset)");
        EnvGuard env("GBRT_RTC_EPOCH", tc.value);
        // The clock functions take no context, so a fixed time belongs to the whole process.
        // Clearing it after the guard has set the variable keeps one case's value out of the next.
        gbrt_clear_rtc_epoch();
        int64_t now = gbrt_wall_clock_now();
        if (tc.fixed >= 0) {
            EXPECT_EQ(now, tc.fixed);
            // The second call must give the same number: a fixed clock stands still and does not
            // count on from the epoch.
            EXPECT_EQ(gbrt_wall_clock_now(), tc.fixed);
        } else {
            EXPECT_GT(now, 1600000000);
        }
    }
    gbrt_clear_rtc_epoch();
    gbrt_set_rtc_epoch(42);
    EXPECT_EQ(gbrt_wall_clock_now(), 42);
    gbrt_clear_rtc_epoch();
}

TEST(Context, battery_cartridge_types) {
    int count = 0;
    // The loop variable is an int because a uint8_t would wrap at 255 and the loop would not end.
    // The count of 12, together with the 12 types checked below, shows that no other type is
    // accepted.
    for (int t = 0; t < 256; ++t) count += gb_cart_type_has_battery(static_cast<uint8_t>(t)) ? 1 : 0;
    EXPECT_EQ(count, 12);
    for (uint8_t t : {0x03, 0x06, 0x09, 0x0D, 0x0F, 0x10, 0x13, 0x1B, 0x1E, 0x22, 0xFC, 0xFF}) {
        EXPECT_TRUE(gb_cart_type_has_battery(t)) << int(t);
    }
}

TEST(Context, frame_complete_and_framebuffer) {
    GBContext* ctx = gb_context_create(nullptr);
    EXPECT_FALSE(gb_frame_complete(ctx));
    ctx->frame_done = 1;
    EXPECT_TRUE(gb_frame_complete(ctx));
    if (ctx->ppu) {
        EXPECT_NE(gb_get_framebuffer(ctx), nullptr);
    }
    // The picture unit is taken out only for the null check and put back before the context is
    // destroyed, which would otherwise not find it to release it.
    GBPpu* ppu = ctx->ppu;
    ctx->ppu = nullptr;
    EXPECT_EQ(gb_get_framebuffer(ctx), nullptr);
    ctx->ppu = ppu;
    gb_context_destroy(ctx);
    gb_context_destroy(nullptr);
}

uint8_t plus_one(GBContext*, uint8_t, uint16_t, uint8_t imm) { return uint8_t(imm + 1); }
void ignore_read(GBContext*, uint16_t) {}

// The co-simulation's two machines: call-ups installed into one are not the
// other's, and no snapshot load or reset takes them from the machine.
TEST(Context, call_ups_are_the_machines_own_through_loads_and_resets) {
    GBContext* a = gb_context_create(nullptr);
    GBContext* b = gb_context_create(nullptr);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->hooks.frame_hold_limit, uint32_t(GB_FRAME_HOLD_DEFAULT_LIMIT));
    GBGamePlayHooks callups{};
    callups.imm_override = plus_one;
    // Four times the default limit, or eight frames, so a value that fell back to the default
    // cannot pass for this one.
    callups.frame_hold_limit = 561792;
    callups.view.read_tap = ignore_read;
    gb_set_game_play_hooks(a, &callups);
    EXPECT_EQ(b->hooks.imm_override, nullptr);
    EXPECT_EQ(b->hooks.read_tap, nullptr);
    EXPECT_EQ(b->hooks.frame_hold_limit, uint32_t(GB_FRAME_HOLD_DEFAULT_LIMIT));

    // The state is taken from b, which has no call-ups. If the saved state carried them, loading
    // it into a would erase the ones installed there.
    std::vector<uint8_t> plain(gb_state_size(b));
    gb_state_save(b, plain.data());
    gb_state_load(a, plain.data());
    gb_context_reset(a, 1);
    EXPECT_EQ(a->hooks.imm_override, &plus_one);
    EXPECT_EQ(a->hooks.read_tap, &ignore_read);
    EXPECT_EQ(a->hooks.frame_hold_limit, 561792u);

    // A null set removes the call-ups but brings the hold limit back to its default, not to 0.
    gb_set_game_play_hooks(a, nullptr);
    EXPECT_EQ(a->hooks.imm_override, nullptr);
    EXPECT_EQ(a->hooks.read_tap, nullptr);
    EXPECT_EQ(a->hooks.frame_hold_limit, uint32_t(GB_FRAME_HOLD_DEFAULT_LIMIT));
    gb_set_game_play_hooks(nullptr, &callups);  // no machine: nothing to install into
    gb_context_destroy(a);
    gb_context_destroy(b);
}

}  // namespace

namespace {

// The callbacks get no pointer for test data, so they count here and note the id they were given.
// A test that uses them assigns a fresh log first, since the counts would otherwise run on from
// the test before.
struct PersistLog {
    int loads = 0;
    int saves = 0;
    std::string last_id;
};
PersistLog g_persist;

// Fills the RAM with 0xAB, which differs from the zeros of fresh RAM, so a test can tell loaded
// bytes from untouched ones. It returns true to report that a save was found.
bool fake_load(GBContext*, const char* id, uint8_t* buffer, size_t length) {
    ++g_persist.loads;
    g_persist.last_id = id;
    std::memset(buffer, 0xAB, length);
    return true;
}
bool fake_save(GBContext*, const char* id, uint8_t*, size_t) {
    ++g_persist.saves;
    g_persist.last_id = id;
    return true;
}
bool no_rtc(GBContext*, const char*, uint8_t*, size_t) { return false; }

TEST(Context, battery_ram_is_loaded_on_rom_load_and_saved_on_destroy) {
    struct Case {
        uint8_t type;
        bool battery;
    };
    const Case cases[] = {{0x1B, true}, {0x1A, false}, {0x03, true}};
    EnvGuard env("GBRT_HARDWARE_MODE", "cgb");
    for (const Case& tc : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(tc.type));
        g_persist = PersistLog{};
        GBConfig cfg = config_for(1, true, true);
        GBContext* ctx = gb_context_create(&cfg);
        // The id has to be set before the ROM is loaded, because that load already asks the
        // callback for the saved RAM under this name.
        gb_context_set_save_id(ctx, "vellora");
        GBPlatformCallbacks cb{};
        cb.load_battery_ram = fake_load;
        cb.save_battery_ram = fake_save;
        cb.load_rtc = no_rtc;
        gb_set_platform_callbacks(ctx, &cb);
        EXPECT_EQ(g_persist.loads, 0) << "nothing to load before a ROM";
        Cart cart;
        cart.type = tc.type;
        cart.ram_code = 2;
        std::vector<uint8_t> rom = make_rom(cart);
        ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
        EXPECT_EQ(g_persist.loads, tc.battery ? 1 : 0);
        ASSERT_EQ(ctx->eram_size, 8192u);
        // Type 0x1A has RAM of the same size but no battery, so the loader is not called and the
        // RAM keeps its zeros.
        EXPECT_EQ(ctx->eram[100], tc.battery ? 0xAB : 0x00);
        if (tc.battery) {
            EXPECT_EQ(g_persist.last_id, "vellora");
        }
        gb_context_destroy(ctx);
        EXPECT_EQ(g_persist.saves, 1) << "external RAM is saved when the context goes";
    }
}

TEST(Context, installing_a_loader_after_the_rom_loads_at_once) {
    EnvGuard env("GBRT_HARDWARE_MODE", "cgb");
    g_persist = PersistLog{};
    GBConfig cfg = config_for(1, true, true);
    GBContext* ctx = gb_context_create(&cfg);
    Cart cart;
    cart.type = 0x1B;
    cart.ram_code = 3;
    std::vector<uint8_t> rom = make_rom(cart);
    ASSERT_EQ(gb_context_load_rom(ctx, rom.data(), rom.size()), 1);
    GBPlatformCallbacks cb{};
    cb.load_battery_ram = fake_load;
    cb.load_rtc = no_rtc;
    // Here the RAM exists before the callback does, so the load that found no loader is made up
    // for when one is installed.
    gb_set_platform_callbacks(ctx, &cb);
    EXPECT_EQ(g_persist.loads, 1);
    EXPECT_EQ(g_persist.last_id, "TESTCART") << "the title stands in for a missing save id";
    // A second load would overwrite whatever the game has written to its RAM since the first, so
    // installing the callbacks again must leave the count at 1.
    gb_set_platform_callbacks(ctx, &cb);
    EXPECT_EQ(g_persist.loads, 1) << "only the first loader triggers a load";
    gb_context_destroy(ctx);
}

}  // namespace
