// Our boot programs run on the reference interpreter until they unmap
// themselves, and must leave the CPU (and what a cartridge can read) as the
// built-in post-boot state does: the same comparison the boot-ROM gate makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/cpu.h"
#include "runtime/gb_context.h"
#include "runtime/interp.h"

namespace {

std::vector<uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A blank 32 KiB cartridge with the demo's logo and the given header bytes.
std::vector<uint8_t> make_cart(uint8_t cgb_flag, uint8_t old_licensee, const char* title) {
    const std::vector<uint8_t> demo = read_file(KESTRUN_DEMO_ROM);
    std::vector<uint8_t> rom(0x8000, 0x00);
    for (int i = 0x104; i < 0x134 && size_t(i) < demo.size(); ++i) rom[i] = demo[i];
    for (int i = 0; i < 16 && title[i]; ++i) rom[0x134 + i] = uint8_t(title[i]);
    rom[0x143] = cgb_flag;
    rom[0x14B] = old_licensee;
    rom[0x100] = 0x18;  // JR -2: the cartridge just waits
    rom[0x101] = 0xFE;
    return rom;
}

GBContext* machine(bool cgb, const std::vector<uint8_t>& rom) {
    GBConfig config{};
    // a monochrome cartridge on the colour machine: the load picks the
    // compatibility mode from a monochrome configuration
    config.model = cgb && (rom[0x143] & 0x80) ? 1 : 0;
    config.rom_supports_cgb = rom[0x143] & 0x80 ? 1 : 0;
    config.rom_cgb_only = rom[0x143] == 0xC0 ? 1 : 0;
    config.reserved1 = 1;
    config.serial_enabled = 1;
    config.reserved2 = 100;
    GBContext* ctx = gb_context_create(&config);
    if (!ctx) return nullptr;
    ctx->hardware_mode = cgb ? 3 : 1;
    gb_context_load_rom(ctx, rom.data(), rom.size());
    ctx->mbc_type = rom[0x147];
    gb_context_reset(ctx, 1);
    return ctx;
}

struct Handover {
    bool unmapped = false;
    uint32_t steps = 0;
};

Handover run_boot(GBContext* ctx, const std::vector<uint8_t>& boot) {
    Handover h;
    // the boot runs on the interpreter on purpose: no fallback log
    gbrt_set_interp_fallback_logging(0);
    if (!gb_context_load_boot_rom(ctx, boot.data(), boot.size())) return h;
    gb_context_reset(ctx, 0);
    for (h.steps = 0; h.steps < 5'000'000 && ctx->boot_rom_active; ++h.steps) gb_debug_step(ctx, 1);
    h.unmapped = !ctx->boot_rom_active;
    return h;
}

// The CPU fields the gate compares, as "name=value" texts, so a mismatch
// reads like the gate's DIFF lines.
std::vector<std::string> cpu_state(GBContext* ctx) {
    char text[64];
    std::vector<std::string> out;
    std::snprintf(text, sizeof text, "pc=%04X", ctx->pc);
    out.push_back(text);
    std::snprintf(text, sizeof text, "sp=%04X", ctx->sp);
    out.push_back(text);
    const uint8_t f = gb_pack_flags(ctx);
    const struct {
        const char* name;
        unsigned value;
    } regs[] = {{"a", ctx->a}, {"f", f},        {"b", ctx->b}, {"c", ctx->c},  {"d", ctx->d},
                {"e", ctx->e}, {"h", ctx->h},   {"l", ctx->l}, {"ime", ctx->ime}};
    for (const auto& r : regs) {
        std::snprintf(text, sizeof text, "%s=%02X", r.name, r.value);
        out.push_back(text);
    }
    return out;
}

int count_differences(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

struct BootRun {
    const char* name;
    const char* boot_path;
    bool cgb;
    uint8_t cgb_flag, licensee;
    const char* title;
    int expected_differences;   // 0, or 1 for the wrong variants
};

class BootHandover : public testing::TestWithParam<BootRun> {};

void PrintTo(const BootRun& r, std::ostream* out) { *out << r.name; }

TEST_P(BootHandover, leaves_the_cpu_as_the_built_in_post_boot_state) {
    const BootRun& r = GetParam();
    const std::vector<uint8_t> boot = read_file(r.boot_path);
    const std::vector<uint8_t> rom = make_cart(r.cgb_flag, r.licensee, r.title);
    GBContext* booted = machine(r.cgb, rom);
    GBContext* reference = machine(r.cgb, rom);
    ASSERT_NE(booted, nullptr);
    ASSERT_NE(reference, nullptr);
    const Handover h = run_boot(booted, boot);
    ASSERT_TRUE(h.unmapped) << "no hand-over after " << h.steps << " instructions, pc " << booted->pc;
    const std::vector<std::string> got = cpu_state(booted), want = cpu_state(reference);
    EXPECT_EQ(count_differences(got, want), r.expected_differences);
    if (r.expected_differences == 0) {
        EXPECT_EQ(got, want);
        // what a cartridge reads back from the registers the boot sets (NR52
        // and SVBK are left out: their reads reflect channel activity and
        // bank mapping rather than the values the boot leaves)
        const uint16_t io[] = {0xFF00, 0xFF02, 0xFF05, 0xFF06, 0xFF07, 0xFF0F, 0xFF10, 0xFF11, 0xFF12,
                               0xFF14, 0xFF16, 0xFF17, 0xFF19, 0xFF1A, 0xFF1C, 0xFF1E, 0xFF21, 0xFF22,
                               0xFF23, 0xFF24, 0xFF25, 0xFF40, 0xFF42, 0xFF43, 0xFF47};
        for (uint16_t a : io) EXPECT_EQ(gb_read8(booted, a), gb_read8(reference, a)) << std::hex << a;
        if (r.cgb) {
            for (uint16_t a : {0xFF4D, 0xFF4F, 0xFF68, 0xFF6A})
                EXPECT_EQ(gb_read8(booted, a), gb_read8(reference, a)) << std::hex << a;
        } else {
            // both hand over in line 153 once LY reads 0: STAT 0x85, LY 0
            for (uint16_t a : {0xFF41, 0xFF44}) {
                EXPECT_EQ(gb_read8(booted, a), gb_read8(reference, a)) << std::hex << a;
            }
            EXPECT_EQ(gb_read8(reference, 0xFF41), 0x85);
            EXPECT_EQ(gb_read8(reference, 0xFF44), 0x00);
            // the logo tiles the monochrome boot leaves in VRAM (the map it
            // also draws is not part of the built-in state)
            int differing = 0;
            for (int i = 0; i < 0x1800; ++i) {
                if (booted->vram[i] != reference->vram[i] && differing++ < 8)
                    ADD_FAILURE() << std::hex << "VRAM " << (0x8000 + i) << ": " << int(booted->vram[i]) << " vs "
                                  << int(reference->vram[i]);
            }
            EXPECT_EQ(differing, 0) << "VRAM bytes that differ from the built-in logo";
        }
    }
    gb_context_destroy(booted);
    gb_context_destroy(reference);
}

// Title "KESTRUNddd" sums to 0x58 mod 256 (a title whose colourisation
// needs the HL check); "KESTRUN" does not.
INSTANTIATE_TEST_SUITE_P(
    OurBootPrograms, BootHandover,
    testing::Values(BootRun{"dmg", KESTRUN_BOOT_DMG_ROM, false, 0x00, 0x33, "KESTRUN", 0},
                    BootRun{"dmg_wrong", KESTRUN_BOOT_DMG_WRONG_ROM, false, 0x00, 0x33, "KESTRUN", 1},
                    BootRun{"cgb", KESTRUN_BOOT_CGB_ROM, true, 0xC0, 0x33, "KESTRUN", 0},
                    BootRun{"cgb_wrong", KESTRUN_BOOT_CGB_WRONG_ROM, true, 0xC0, 0x33, "KESTRUN", 1},
                    BootRun{"cgb_compat", KESTRUN_BOOT_CGB_ROM, true, 0x00, 0x33, "KESTRUN", 0},
                    BootRun{"cgb_compat_title_checksum", KESTRUN_BOOT_CGB_ROM, true, 0x00, 0x01, "KESTRUN", 0},
                    BootRun{"cgb_compat_second_look", KESTRUN_BOOT_CGB_ROM, true, 0x00, 0x01, "KESTRUNddd", 0}),
    [](const testing::TestParamInfo<BootRun>& info) { return std::string(info.param.name); });

}  // namespace
