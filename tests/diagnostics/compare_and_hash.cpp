// The pieces the harness modes share: the input-script grammar and its
// joypad state, the exact context comparison with its field order and
// messages, side-effect-free peeks, and the state hash with its sub-hashes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "diagnostics/context_diff.h"
#include "diagnostics/input_script.h"
#include "diagnostics/state_hash.h"
#include "host/host_text.h"
#include "harness_fixture.h"
#include "runtime/bus.h"
#include "runtime/apu.h"
#include "runtime/ppu.h"

namespace {

// ---- Input scripts ----

struct ScriptCase {
    const char* text;
    bool ok;
    const char* message;  // on failure
    uint32_t count = 0;
    int32_t kind = 0;  // of the first entry
    uint64_t start = 0, duration = 0;
    uint8_t dpad = 0, buttons = 0;
};

TEST(InputScript, tokens_parse_or_name_the_bad_token) {
    const ScriptCase cases[] = {
        {"F30:A:5", true, "", 1, GB_INPUT_KIND_FRAME, 30, 5, 0xFF, 0xFE},
        {"30:A:5", true, "", 1, GB_INPUT_KIND_FRAME, 30, 5, 0xFF, 0xFE},
        {"c5:AB:1", true, "", 1, GB_INPUT_KIND_CYCLE, 5, 1, 0xFF, 0xFC},
        {" f 10 : UDLR : 2 ", true, "", 1, GB_INPUT_KIND_FRAME, 10, 2, 0xF0, 0xFF},
        {",,F1:T S:3,", true, "", 1, GB_INPUT_KIND_FRAME, 1, 3, 0xFF, 0xF3},
        {"F1:uda?:2", true, "", 1, GB_INPUT_KIND_FRAME, 1, 2, 0xFF, 0xFF},  // lower case presses nothing
        {"F2::7,C70224:R:4000", true, "", 2, GB_INPUT_KIND_FRAME, 2, 7, 0xFF, 0xFF},
        {"F10:A:0", false, "invalid input script token: F10"},
        {"X10:A:5", false, "invalid input script token: X10"},
        {"F:A:5", false, "invalid input script token: F"},
        {"F1:A:", false, "invalid input script token: F1"},
        {"F1x:A:2", false, "invalid input script token: F1x"},
        {"F1:A:2x", false, "invalid input script token: F1"},
        {"F1:A", false, "invalid input script token: F1"},
        {"F1:A:2:3", false, "invalid input script token: F1"},
        {"F1:A:2,nonsense", false, "invalid input script token: nonsense"},
    };
    static GBInputScript script;
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.text);
        char message[256] = "untouched";
        ASSERT_EQ(gb_diff_parse_input_script(c.text, &script, message), c.ok);
        if (!c.ok) {
            EXPECT_STREQ(message, c.message);
            continue;
        }
        ASSERT_EQ(script.count, c.count);
        const GBInputScriptEntry& e = script.entries[0];
        EXPECT_EQ(e.kind, c.kind);
        EXPECT_EQ(e.start, c.start);
        EXPECT_EQ(e.duration, c.duration);
        EXPECT_EQ(e.dpad_mask, c.dpad);
        EXPECT_EQ(e.button_mask, c.buttons);
    }
}

TEST(InputScript, more_than_256_entries_is_refused) {
    static GBInputScript script;
    std::string text;
    for (int i = 0; i < 256; ++i) text += "F" + std::to_string(i) + ":A:1,";
    char message[256];
    ASSERT_TRUE(gb_diff_parse_input_script(text.c_str(), &script, message));
    EXPECT_EQ(script.count, 256u);
    text += "F999:B:1";
    EXPECT_FALSE(gb_diff_parse_input_script(text.c_str(), &script, message));
    EXPECT_STREQ(message, "input script exceeds 256 entries");
}

TEST(InputScript, active_entries_combine_by_frame_and_by_cycle) {
    fixture::Pair pair(fixture::counting_cart());
    static GBInputScript script;
    char message[256];
    ASSERT_TRUE(gb_diff_parse_input_script("F3:U:2,F4:L:1,c100:AB:1", &script, message));
    struct Case {
        uint64_t frame;
        uint32_t cycles;
        uint8_t dpad, buttons;
    } cases[] = {
        {2, 0, 0xFF, 0xFF}, {3, 0, 0xFB, 0xFF}, {4, 0, 0xF9, 0xFF}, {5, 0, 0xFF, 0xFF},
        {0, 99, 0xFF, 0xFF}, {0, 100, 0xFF, 0xFC}, {0, 101, 0xFF, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frame " << c.frame << " cycle " << c.cycles);
        script.frame_index = c.frame;
        gb_set_now(pair.a, c.cycles);
        gb_joypad_set(pair.a, 0xFF, 0xFF);
        gb_diff_apply_input_state(&script, pair.a);
        EXPECT_EQ(pair.a->joypad[0], c.dpad);
        EXPECT_EQ(pair.a->joypad[1], c.buttons);
        EXPECT_EQ(pair.a->last_joypad, uint8_t(c.dpad & c.buttons));
    }
}

TEST(InputScript, a_new_press_on_a_selected_line_raises_the_joypad_interrupt) {
    struct Case {
        const char* name;
        uint8_t joyp;       // bit 4 low selects directions, bit 5 low buttons
        uint8_t before[2];  // joypad bytes before
        const char* script;
        bool interrupt;
    } cases[] = {
        {"right pressed, directions selected", 0x20, {0xFF, 0xFF}, "F0:R:1", true},
        {"right pressed, only buttons selected", 0x10, {0xFF, 0xFF}, "F0:R:1", false},
        {"start pressed, buttons selected", 0x10, {0xFF, 0xFF}, "F0:S:1", true},
        {"right already held", 0x20, {0xFE, 0xFF}, "F0:R:1", false},
        {"release only", 0x00, {0xFE, 0xFE}, "F5:R:1", false},
    };
    static GBInputScript script;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Pair pair(fixture::counting_cart());
        char message[256];
        ASSERT_TRUE(gb_diff_parse_input_script(c.script, &script, message));
        gb_joypad_set(pair.a, c.before[0], c.before[1], false);
        pair.a->io[0x00] = c.joyp;
        pair.a->io[0x0F] = 0;
        pair.a->halted = 1;
        gb_diff_apply_input_state(&script, pair.a);
        EXPECT_EQ((pair.a->io[0x0F] & 0x10) != 0, c.interrupt);
        EXPECT_EQ(pair.a->halted, c.interrupt ? 0 : 1);
    }
}

// ---- Context comparison ----

// A cartridge with 8 KiB of battery RAM (MBC1), so ERAM takes part.
std::vector<uint8_t> ram_cartridge() {
    std::vector<uint8_t> rom = fixture::counting_cart();
    rom[0x147] = 0x03;
    rom[0x149] = 0x02;
    return rom;
}

struct DiffCase {
    const char* name;
    std::function<void(GBContext*, int)> set;  // writes the value into a context
    int memory;
    const char* message;  // empty: the contexts compare equal
};

TEST(ContextDiff, first_difference_is_named_with_its_values) {
    const DiffCase cases[] = {
        {"register b", [](GBContext* c, int v) { c->b = uint8_t(v); }, 1, "b mismatch: 3 != 5"},
        {"stack pointer", [](GBContext* c, int v) { c->sp = uint16_t(v); }, 1, "sp mismatch: 3 != 5"},
        {"carry flag", [](GBContext* c, int v) { c->f_c = uint8_t(v); }, 1, "f_c mismatch: 3 != 5"},
        {"model", [](GBContext* c, int v) { c->config.model = uint32_t(v); }, 1, "config.model mismatch: 3 != 5"},
        {"serial countdown is signed",
         [](GBContext* c, int v) { c->serial_cycles_remaining = v == 3 ? -3 : v; }, 1,
         "serial_cycles_remaining mismatch: -3 != 5"},
        {"serial transfer",
         [](GBContext* c, int v) { c->serial_transfer.cycles_remaining = uint32_t(v); }, 1,
         "serial_transfer.cycles_remaining mismatch: 3 != 5"},
        {"clock time is 64-bit", [](GBContext* c, int v) { c->rtc.last_time = uint64_t(v) << 40; }, 1,
         "rtc.last_time mismatch: 3298534883328 != 5497558138880"},
        {"hdma", [](GBContext* c, int v) { c->hdma.dest = uint16_t(v); }, 0, "hdma.dest mismatch: 3 != 5"},
        {"picture unit mode cycles", [](GBContext* c, int v) { c->ppu->mode_cycles = uint32_t(v); }, 1,
         "PPU field mode_cycles mismatch: 3 != 5"},
        {"picture unit render_x is signed", [](GBContext* c, int v) { c->ppu->render_x = v == 3 ? -3 : v; }, 1,
         "PPU field render_x mismatch: -3 != 5"},
        {"palette RAM", [](GBContext* c, int v) { c->ppu->obj_palette_ram[9] = uint8_t(v); }, 1,
         "PPU OBJ palette RAM mismatch at offset 0x9: 03 != 05"},
        {"palette RAM without memory", [](GBContext* c, int v) { c->ppu->obj_palette_ram[9] = uint8_t(v); }, 0,
         ""},
        {"WRAM", [](GBContext* c, int v) { c->wram[0x1234] = uint8_t(v); }, 1,
         "WRAM mismatch at offset 0x1234: 03 != 05"},
        {"interrupt enable is the last IO byte", [](GBContext* c, int v) { c->io[0x80] = uint8_t(v); }, 1,
         "IO mismatch at offset 0x80: 03 != 05"},
        {"cartridge RAM", [](GBContext* c, int v) { c->eram[0x10] = uint8_t(v); }, 1,
         "ERAM mismatch at offset 0x10: 03 != 05"},
        {"cartridge RAM without memory", [](GBContext* c, int v) { c->eram[0x10] = uint8_t(v); }, 0, ""},
        {"scalars before memory",
         [](GBContext* c, int v) {
             c->wram[0] = uint8_t(v);
             c->frame_cycles = uint32_t(v);
         },
         1, "frame_cycles mismatch: 3 != 5"},
        {"register before picture unit",
         [](GBContext* c, int v) {
             c->ppu->lcdc = uint8_t(v);
             c->e = uint8_t(v);
         },
         1, "e mismatch: 3 != 5"},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(c.name);
        fixture::Pair pair(ram_cartridge());
        ASSERT_NE(pair.a->eram, nullptr);
        char message[GB_DIFF_MESSAGE_SIZE];
        ASSERT_TRUE(gb_diff_compare_contexts(pair.a, pair.b, 1, message)) << message;
        c.set(pair.a, 3);
        c.set(pair.b, 5);
        const bool equal = gb_diff_compare_contexts(pair.a, pair.b, c.memory, message);
        EXPECT_EQ(equal, c.message[0] == 0);
        if (!equal) {
            EXPECT_STREQ(message, c.message);
        }
    }
}

TEST(ContextDiff, missing_units_and_blocks_are_presence_mismatches) {
    fixture::Pair pair(ram_cartridge());
    char message[GB_DIFF_MESSAGE_SIZE];
    GBApu* apu = pair.b->apu;
    pair.b->apu = nullptr;
    EXPECT_FALSE(gb_diff_compare_contexts(pair.a, pair.b, 0, message));
    EXPECT_STREQ(message, "APU presence mismatch");
    pair.b->apu = apu;

    GBPpu* ppu = pair.a->ppu;
    pair.a->ppu = nullptr;
    EXPECT_FALSE(gb_diff_compare_contexts(pair.a, pair.b, 0, message));
    EXPECT_STREQ(message, "PPU presence mismatch");
    pair.a->ppu = ppu;

    pair.b->eram_size = 0x4000;
    EXPECT_FALSE(gb_diff_compare_contexts(pair.a, pair.b, 1, message));
    EXPECT_STREQ(message, "eram_size mismatch: 8192 != 16384");
    pair.b->eram_size = 0x2000;

    const uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_TRUE(gb_diff_compare_region("X", nullptr, nullptr, 4, message));
    EXPECT_FALSE(gb_diff_compare_region("X", block, nullptr, 4, message));
    EXPECT_STREQ(message, "X presence mismatch");
}

TEST(ContextDiff, peeks_follow_the_memory_map_without_side_effects) {
    std::vector<uint8_t> rom = fixture::counting_cart();
    rom[0x4000] = 0x44;
    GBContext* ctx = fixture::machine(rom);
    ASSERT_NE(ctx, nullptr);
    ctx->vram[0x2005] = 0x55;
    ctx->wram[0x1006] = 0x66;
    ctx->wram[0x3007] = 0x77;
    ctx->wram[0x0123] = 0x23;
    ctx->hram[0] = 0x80;
    ctx->io[0x80] = 0x1F;
    ctx->io[0x41] = 0x85;
    const uint8_t boot[256] = {0x31, 0xFE};
    ASSERT_TRUE(gb_context_load_boot_rom(ctx, boot, sizeof boot));

    struct Case {
        const char* name;
        uint16_t address;
        uint8_t vram_bank, wram_bank, boot_mapped;
        int value;
    } cases[] = {
        {"home bank", 0x0150, 0, 1, 0, 0x3C},
        {"switchable bank", 0x4000, 0, 1, 0, 0x44},
        {"VRAM bank 1", 0x8005, 1, 1, 0, 0x55},
        {"WRAM bank 0 counts as 1", 0xD006, 0, 0, 0, 0x66},
        {"WRAM bank 3", 0xD007, 0, 3, 0, 0x77},
        {"echo", 0xE123, 0, 1, 0, 0x23},
        {"no cartridge RAM", 0xA000, 0, 1, 0, -1},
        {"unusable area", 0xFEA0, 0, 1, 0, -1},
        {"STAT as stored", 0xFF41, 0, 1, 0, 0x85},
        {"HRAM", 0xFF80, 0, 1, 0, 0x80},
        {"interrupt enable", 0xFFFF, 0, 1, 0, 0x1F},
        {"boot ROM", 0x0001, 0, 1, 1, 0xFE},
        {"header under the boot ROM", 0x0101, 0, 1, 1, 0xC3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctx->vram_bank = c.vram_bank;
        ctx->wram_bank = c.wram_bank;
        ctx->boot_rom_active = c.boot_mapped;
        EXPECT_EQ(gb_diff_peek8(ctx, c.address), c.value);
    }
    gb_context_destroy(ctx);
}

TEST(ContextDiff, trim_and_flag_packing) {
    char text[] = "  \t F30:A:5 \n";
    EXPECT_STREQ(trim_ascii(text), "F30:A:5");
    char blank[] = "   ";
    EXPECT_STREQ(trim_ascii(blank), "");
    EXPECT_EQ(gb_diff_pack_flags(1, 0, 1, 0), 0xA0);
    EXPECT_EQ(gb_diff_pack_flags(0, 1, 0, 1), 0x50);
}

// ---- State hash ----

TEST(StateHash, each_part_of_the_machine_moves_only_its_own_sub_hash) {
    struct Case {
        int index;
        std::function<void(GBContext*)> touch;
    } cases[] = {
        {0, [](GBContext* c) { c->halt_bug ^= 1; }},
        {1, [](GBContext* c) { c->tima_reload_pending += 1; }},
        {2, [](GBContext* c) { c->dma.start_delay += 1; }},
        {3, [](GBContext* c) { c->serial_transfer.slave_outgoing ^= 0x80; }},
        {4, [](GBContext* c) { c->rtc.last_time += 1ull << 48; }},
        {5, [](GBContext* c) { c->ppu->sprite_list[9].tile_hi ^= 1; }},
        {6, [](GBContext* c) { gb_audio_cosim_inject(c->apu); }},
        {7, [](GBContext* c) { c->wram[0x7FFF] ^= 1; }},
        {8, [](GBContext* c) { c->vram[0x3FFF] ^= 1; }},
        {9, [](GBContext* c) { c->oam[159] ^= 1; }},
        {10, [](GBContext* c) { c->hram[126] ^= 1; }},
        {11, [](GBContext* c) { c->io[128] ^= 1; }},
        {12, [](GBContext* c) { c->eram[0x1FFF] ^= 1; }},
        {13, [](GBContext* c) { gb_set_now(c, gb_now(c) + 4); }},
    };
    const char* names[] = {"cpu", "timer", "dma", "serial", "mbc", "ppu",  "apu",
                           "wram", "vram", "oam", "hram", "io", "eram", "clock"};
    for (const Case& c : cases) {
        SCOPED_TRACE(names[c.index]);
        EXPECT_STREQ(gb_cosim_subhash_name(c.index), names[c.index]);
        fixture::Pair pair(ram_cartridge());
        GBCosimStateHash before;
        GBCosimStateHash after;
        const uint64_t whole_before = gb_cosim_state_hash(pair.a, &before);
        c.touch(pair.a);
        const uint64_t whole_after = gb_cosim_state_hash(pair.a, &after);
        EXPECT_NE(whole_before, whole_after);
        for (int i = 0; i < GB_COSIM_SUBHASH_COUNT; ++i)
            EXPECT_EQ(gb_cosim_subhash_by_index(&before, i) != gb_cosim_subhash_by_index(&after, i), i == c.index)
                << gb_cosim_subhash_name(i);
    }
}

TEST(StateHash, equal_machines_agree_and_the_pc_is_left_out) {
    fixture::Pair pair(ram_cartridge());
    GBCosimStateHash ha;
    GBCosimStateHash hb;
    EXPECT_EQ(gb_cosim_state_hash(pair.a, &ha), gb_cosim_state_hash(pair.b, &hb));
    pair.b->pc = 0x1234;
    EXPECT_EQ(gb_cosim_state_hash(pair.a, nullptr), gb_cosim_state_hash(pair.b, nullptr));
    // ...but the engine-neutral hash, made for outside references, has it
    EXPECT_NE(gb_cosim_neutral_hash(pair.a, nullptr), gb_cosim_neutral_hash(pair.b, nullptr));

    EXPECT_EQ(gb_cosim_subhash_by_index(&ha, -1), 0u);
    EXPECT_EQ(gb_cosim_subhash_by_index(&ha, 14), 0u);
    EXPECT_STREQ(gb_cosim_subhash_name(14), "?");
    EXPECT_STREQ(gb_cosim_subhash_name(-1), "?");
}

TEST(StateHash, neutral_hash_names_and_bounds) {
    fixture::Pair pair(ram_cartridge());
    GBNeutralHash n;
    gb_cosim_neutral_hash(pair.a, &n);
    const char* names[] = {"cpu", "wram", "vram", "oam", "hram", "cart_ram"};
    for (int i = 0; i < GB_NEUTRAL_SUBHASH_COUNT; ++i) {
        EXPECT_STREQ(gb_neutral_subhash_name(i), names[i]);
        ASSERT_NE(gb_neutral_subhash_by_index(&n, i), nullptr);
    }
    EXPECT_EQ(gb_neutral_subhash_by_index(&n, 6), nullptr);
    EXPECT_EQ(gb_neutral_subhash_by_index(&n, -1), nullptr);
    EXPECT_STREQ(gb_neutral_subhash_name(6), "?");
    // a monochrome machine hashes only its own 8 KiB of WRAM
    const uint64_t before = *gb_neutral_subhash_by_index(&n, 1);
    pair.a->wram[0x3000] ^= 1;
    gb_cosim_neutral_hash(pair.a, &n);
    EXPECT_EQ(*gb_neutral_subhash_by_index(&n, 1), before);
}

}  // namespace
