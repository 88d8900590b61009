// The memory map: echo RAM, WRAM/VRAM banking, the boot-ROM overlay, the
// read hooks, IO read masks, OAM DMA, CGB HDMA and the serial port.
#include "bus_fixture.h"

#include <vector>

#include "runtime/interp.h"
#include "runtime/snapshot.h"
#include "runtime/custom_frame.h"

using bus_test::CartSpec;
using bus_test::Machine;

namespace {

std::vector<uint16_t> g_taps;
void record_tap(GBContext*, uint16_t addr) { g_taps.push_back(addr); }
uint8_t invert_override(GBContext*, uint16_t, uint8_t v) { return (uint8_t)~v; }

CartSpec dmg_cart() {
    CartSpec c;
    c.cgb = false;
    return c;
}

TEST(BusMap, echo_area_mirrors_work_ram_and_taps_both_addresses) {
    Machine m;
    m.wr(0xC123, 0x5A);
    EXPECT_EQ(m.rd(0xE123), 0x5A);
    m.wr(0xFDFF, 0x77);
    EXPECT_EQ(m.rd(0xDDFF), 0x77);
    g_taps.clear();
    m.ctx->hooks.read_tap = record_tap;
    m.rd(0xE123);
    ASSERT_EQ(g_taps.size(), 2u);
    EXPECT_EQ(g_taps[0], 0xE123);
    EXPECT_EQ(g_taps[1], 0xC123);
}

TEST(BusMap, wram_and_vram_banks_switch_on_cgb_only) {
    Machine m;
    for (uint8_t b = 1; b < 8; ++b) {
        m.wr(0xFF70, b);
        m.wr(0xD000, (uint8_t)(0x30 + b));
    }
    m.wr(0xFF70, 0);  // bank 0 selects 1
    EXPECT_EQ(m.rd(0xD000), 0x31);
    EXPECT_EQ(m.rd(0xFF70), 0xF9);
    m.wr(0xFF70, 5);
    EXPECT_EQ(m.rd(0xD000), 0x35);
    EXPECT_EQ(m.rd(0xF000), 0x35) << "echo follows the bank";

    m.lcd_off();
    m.wr(0xFF4F, 1);
    m.wr(0x8000, 0x11);
    m.wr(0xFF4F, 0);
    m.wr(0x8000, 0x22);
    EXPECT_EQ(m.rd(0x8000), 0x22);
    m.wr(0xFF4F, 1);
    EXPECT_EQ(m.rd(0x8000), 0x11);
    EXPECT_EQ(m.rd(0xFF4F), 0xFF);

    Machine d(dmg_cart());
    d.wr(0xFF70, 3);
    EXPECT_EQ(d.ctx->wram_bank, 1);
    EXPECT_EQ(d.rd(0xFF70), 0xFF);
    EXPECT_EQ(d.rd(0xFF4D), 0xFF);
}

TEST(BusMap, boot_rom_overlays_until_ff50) {
    Machine m;
    std::vector<uint8_t> boot(2304, 0xB0);
    ASSERT_TRUE(gb_context_load_boot_rom(m.ctx, boot.data(), boot.size()));
    m.ctx->boot_rom_active = 1;
    EXPECT_EQ(m.rd(0x0000), 0xB0);
    EXPECT_EQ(m.rd(0x0147), 0x19) << "cartridge header shows through";
    EXPECT_EQ(m.rd(0x0200), 0xB0);
    EXPECT_EQ(m.rd(0x08FF), 0xB0);
    EXPECT_EQ(m.rd(0x0900), 0x00);
    m.wr(0xFF50, 0x00);
    EXPECT_EQ(m.rd(0x0000), 0xB0);
    m.wr(0xFF50, 0x01);
    EXPECT_EQ(m.rd(0x0000), 0x00);
}

TEST(BusMap, read_override_sees_only_the_listed_regions) {
    Machine m;
    m.lcd_off();
    m.wr(0x0000, 0x0A);
    const uint16_t addrs[] = {0x0000, 0x4000, 0x8000, 0xA000, 0xC000, 0xD000, 0xE000, 0xFE00, 0xFF80, 0xFF05};
    uint8_t plain[10];
    for (int i = 0; i < 10; ++i) plain[i] = m.rd(addrs[i]);
    m.ctx->hooks.read_override = invert_override;
    const bool overridden[] = {false, true, false, true, true, true, true, false, true, false};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(m.rd(addrs[i]), overridden[i] ? (uint8_t)~plain[i] : plain[i]) << std::hex << addrs[i];
}

TEST(BusMap, ly_and_stat_read_old_values_in_the_cycle_of_their_change) {
    const struct {
        bool double_speed;
        uint32_t since_change;
        bool old_value;
    } cases[] = {{false, 0, true}, {false, 3, true}, {false, 4, false}, {true, 1, true}, {true, 2, false}};
    for (const auto& c : cases) {
        Machine m;
        m.lcd_off();
        m.ctx->cgb_double_speed = c.double_speed;
        GBPpu* p = m.ctx->ppu;
        ASSERT_NE(p, nullptr);
        gb_tick(m.ctx, 64);
        gbrt_ppu_catch_up(m.ctx);
        p->ly_prev = 0x42;
        p->ly_changed_cycle = gb_now(m.ctx) - c.since_change;
        p->stat_prev = 0x03;
        p->stat_changed_cycle = gb_now(m.ctx) - c.since_change;
        EXPECT_EQ(m.rd(0xFF44), c.old_value ? 0x42 : p->ly) << c.since_change;
        EXPECT_EQ(m.rd(0xFF41), c.old_value ? 0x83 : (p->stat | 0x80)) << c.since_change;
    }
}

// An access lands at the end of its machine cycle but is locked by the mode
// at the cycle's start, four dots (two in double speed) before: on the first
// line after the switch-on mode 3 runs from dot 78 to 249 on the colour
// machine (SCX 0, no objects) and from dot 76 to 245 on the monochrome one,
// so accesses at dots 82 to 252 (80 to 248) are locked, VRAM's and OAM's
// alike, reads and writes.
TEST(BusMap, vram_and_oam_locks_go_with_the_mode_at_the_start_of_the_access_cycle) {
    struct Case {
        uint32_t dot;
        bool locked;
    };
    const Case dmg[] = {{78, false}, {79, false}, {80, true}, {81, true}, {200, true},
                        {247, true}, {248, true}, {249, false}, {250, false}, {300, false}};
    const Case cgb_cases[] = {{80, false}, {81, false}, {82, true}, {83, true}, {200, true},
                              {251, true}, {252, true}, {253, false}, {254, false}, {300, false}};
    for (const bool cgb : {false, true}) {
        CartSpec spec;
        spec.cgb = cgb;
        Machine m(spec);
        m.lcd_off();
        m.wr(0x9FF0, 0x42);
        m.wr(0xFE00, 0x42);
        m.wr(0xFF40, 0x91);
        uint32_t at = 0;
        for (const Case& c : cgb ? cgb_cases : dmg) {
            SCOPED_TRACE(testing::Message() << (cgb ? "CGB" : "DMG") << " dot " << c.dot);
            gb_tick(m.ctx, c.dot - at);
            at = c.dot;
            EXPECT_EQ(m.rd(0x9FF0), c.locked ? 0xFF : 0x42);
            EXPECT_EQ(m.rd(0xFE00), c.locked ? 0xFF : 0x42);
            m.wr(0x9FF1, static_cast<uint8_t>(c.dot));
            m.wr(0xFE01, static_cast<uint8_t>(c.dot));
            EXPECT_EQ(m.ctx->vram[0x1FF1] == static_cast<uint8_t>(c.dot), !c.locked);
            EXPECT_EQ(m.ctx->oam[1] == static_cast<uint8_t>(c.dot), !c.locked);
        }
    }
}

// A STAT request a register write raises is taken before the next
// instruction: with interrupts on, the write asks the translated code to
// return to the run loop.
TEST(BusMap, a_stat_request_raised_by_a_register_write_ends_the_run_of_translated_code) {
    const struct {
        const char* name;
        uint16_t addr;
        uint8_t value;
    } cases[] = {{"LCD on, LY=LYC rises", 0xFF40, 0x91}, {"LYC written to LY", 0xFF45, 0x00}};
    for (const auto& c : cases) {
        for (const bool ime : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (ime ? ", IME on" : ", IME off"));
            Machine m;
            m.lcd_off();  // in line 145: LY=LYC kept 0
            m.wr(0xFF45, c.addr == 0xFF40 ? 0x00 : 0x05);
            m.wr(0xFF41, 0x40);
            if (c.addr == 0xFF45) m.wr(0xFF40, 0x91);
            m.wr(0xFFFF, 0x02);
            m.wr(0xFF0F, 0x00);
            m.ctx->ime = ime ? 1 : 0;
            m.ctx->stopped = 0;
            m.wr(c.addr, c.value);
            EXPECT_EQ(m.rd(0xFF0F) & 0x02, 0x02);
            EXPECT_EQ(m.ctx->stopped, ime ? 1 : 0);
        }
    }
}

TEST(BusMap, wram_extension_windows_show_only_while_their_bank_is_selected) {
    Machine m;
    ASSERT_EQ(gb_context_set_wram_extension(m.ctx, 3, 16, 64), 1);
    ASSERT_EQ(gb_context_map_wram_extension(m.ctx, 16, 8, 32), 1);
    ASSERT_EQ(gb_context_map_wram_extension_bank(m.ctx, 5, 4, 48), 1);
    m.wr(0xFF70, 3);
    m.wr(0xE000, 0x11);   // extension byte 0
    m.wr(0xA001, 0x22);   // extension byte 33
    m.wr(0xE010, 0x33);   // past the echo window: plain echo of 0xC010
    EXPECT_EQ(m.ctx->wram_ext[0], 0x11);
    EXPECT_EQ(m.ctx->wram_ext[33], 0x22);
    EXPECT_EQ(m.rd(0xC010), 0x33);
    EXPECT_EQ(m.rd(0xC000), 0x00) << "work RAM untouched";
    m.wr(0xFF70, 5);
    m.wr(0xE002, 0x44);   // second window: byte 50
    EXPECT_EQ(m.ctx->wram_ext[50], 0x44);
    EXPECT_EQ(m.rd(0xE000), 0x00) << "bank 5 shows its own window, not byte 0";
    EXPECT_EQ(m.rd(0xA001), 0xFF) << "cartridge RAM disabled, window hidden";
    m.wr(0xFF70, 1);
    EXPECT_EQ(m.rd(0xE000), 0x00);
}

TEST(BusMap, io_reads_apply_their_masks) {
    Machine m;
    const struct {
        uint16_t addr;
        uint8_t write, want;
    } cases[] = {
        {0xFF02, 0x00, 0x7C},  // CGB mode: bit 1 chooses the fast clock and reads back
        {0xFF02, 0x02, 0x7E},
        {0xFF07, 0x01, 0xF9},         {0xFF0F, 0x01, 0xE1}, {0xFF03, 0x12, 0xFF}, {0xFF08, 0x12, 0xFF},
        {0xFF4C, 0x12, 0xFF},         {0xFF75, 0xFF, 0xFF}, {0xFF75, 0x00, 0x8F}, {0xFF72, 0x5A, 0x5A},
        {0xFF05, 0x9C, 0x9C},         {0xFF4D, 0x01, 0x7F}, {0xFFFF, 0xE5, 0xE5},
    };
    for (const auto& c : cases) {
        m.wr(c.addr, c.write);
        EXPECT_EQ(m.rd(c.addr), c.want) << std::hex << c.addr;
    }
}

TEST(BusMap, io_reads_apply_their_masks_on_the_monochrome_machine) {
    CartSpec spec;
    spec.cgb = false;
    Machine m(spec);
    const struct {
        uint16_t addr;
        uint8_t write, want;
    } cases[] = {
        {0xFF02, 0x00, 0x7E}, {0xFF02, 0x02, 0x7E}, {0xFF4D, 0x01, 0xFF}, {0xFF4F, 0x01, 0xFF},
        {0xFF70, 0x02, 0xFF}, {0xFF68, 0x01, 0xFF}, {0xFF6C, 0x00, 0xFF}, {0xFF72, 0x5A, 0xFF},
        {0xFF75, 0x00, 0xFF}, {0xFF56, 0x00, 0xFF},
    };
    for (const auto& c : cases) {
        m.wr(c.addr, c.write);
        EXPECT_EQ(m.rd(c.addr), c.want) << std::hex << c.addr;
    }
}

// A monochrome cartridge on the colour machine: VBK is there (bank 0, not
// switchable), SC has no clock-speed bit, the palette ports read back.
TEST(BusMap, io_reads_apply_their_masks_in_compatibility_mode) {
    CartSpec spec;
    spec.cgb = false;
    GBConfig cfg = *vellora_default_config();
    cfg.model = 0;
    cfg.rom_supports_cgb = 0;
    cfg.rom_cgb_only = 0;
    GBContext* ctx = gb_context_create(&cfg);
    ctx->hardware_mode = 3;
    const std::vector<uint8_t> rom = make_rom(spec);
    gb_context_load_rom(ctx, rom.data(), rom.size());
    gb_context_reset(ctx, 1);
    ASSERT_EQ(ctx->config.cgb_compatibility_mode, 1);
    const struct {
        uint16_t addr;
        uint8_t write, want;
    } cases[] = {
        {0xFF02, 0x00, 0x7E}, {0xFF02, 0x02, 0x7E}, {0xFF4D, 0x01, 0xFF}, {0xFF4F, 0x01, 0xFE},
        {0xFF4F, 0x00, 0xFE}, {0xFF70, 0x02, 0xFF}, {0xFF72, 0x5A, 0x5A}, {0xFF74, 0x5A, 0xFF},
    };
    for (const auto& c : cases) {
        gb_write8(ctx, c.addr, c.write);
        EXPECT_EQ(gb_read8(ctx, c.addr), c.want) << std::hex << c.addr;
    }
    EXPECT_EQ(ctx->vram_bank, 0);
    gb_context_destroy(ctx);
}

TEST(BusMap, joypad_reads_the_selected_lines) {
    Machine m;
    m.ctx->joypad[0] = 0xFE;  // right held
    m.ctx->joypad[1] = 0xF7;  // start held
    m.wr(0xFF00, 0x20);  // directions
    EXPECT_EQ(m.rd(0xFF00), 0xEE);
    m.wr(0xFF00, 0x10);  // buttons
    EXPECT_EQ(m.rd(0xFF00), 0xD7);
    m.wr(0xFF00, 0x30);
    EXPECT_EQ(m.rd(0xFF00), 0xFF);
}

// The lines belong to the machine: a second one reads its own, a press on
// a selected group raises that machine's interrupt alone, and loading a
// snapshot leaves the lines the player holds now.
TEST(BusMap, each_machine_has_its_own_joypad_lines) {
    Machine a, b;
    a.wr(0xFF00, 0x20);  // directions
    b.wr(0xFF00, 0x20);
    a.ctx->io[0x0F] = b.ctx->io[0x0F] = 0;
    std::vector<uint8_t> state(gb_state_size(a.ctx));
    gb_state_save(a.ctx, state.data());
    gb_joypad_set(a.ctx, 0xFE, 0xFF);  // right
    EXPECT_EQ(a.rd(0xFF00), 0xEE);
    EXPECT_EQ(b.rd(0xFF00), 0xEF);
    EXPECT_EQ(a.ctx->io[0x0F] & 0x10, 0x10);
    EXPECT_EQ(b.ctx->io[0x0F] & 0x10, 0);
    gb_state_load(a.ctx, state.data());
    EXPECT_EQ(a.rd(0xFF00), 0xEE) << "Right is still held";
    a.ctx->io[0x0F] = 0;
    gb_joypad_set(a.ctx, 0xFE, 0xFE);  // A, its group not selected
    EXPECT_EQ(a.ctx->io[0x0F] & 0x10, 0);
    gb_joypad_set(nullptr, 0xFE, 0xFE);  // no machine: nothing happens
}

// A snapshot holds the machine, not the host's records of it: loading one
// keeps the run's limit and count, the code body and developer's switches,
// the custom frame and the mapper's caches.
TEST(BusMap, a_snapshot_leaves_the_host_part_of_the_context) {
    Machine a;
    std::vector<uint8_t> state(gb_state_size(a.ctx));
    gb_state_save(a.ctx, state.data());
    a.ctx->run.instruction_limit = 99;
    a.ctx->run.instruction_count = 5;
    const GBDispatchFn body = [](GBContext* ctx, uint16_t pc) { gb_dispatch(ctx, pc); };
    gb_set_dispatch(a.ctx, body, body);
    a.ctx->debug.trace_enabled = 1;
    a.ctx->debug.fast_path_disabled = 1;
    gb_custom_set_frame_size(a.ctx, 320, 240);
    const uint8_t banked = a.rd(0x4000);  // fills the window cache
    const GBRomxWindow window = a.ctx->mbc_cache.romx;
    ASSERT_NE(window.base, nullptr);
    gb_state_load(a.ctx, state.data());
    EXPECT_EQ(a.ctx->run.instruction_limit, 99u);
    EXPECT_EQ(a.ctx->run.instruction_count, 5u);
    EXPECT_EQ(a.ctx->debug.dispatch, body);
    EXPECT_EQ(a.ctx->debug.dispatch_call, body);
    EXPECT_EQ(a.ctx->debug.trace_enabled, 1);
    EXPECT_EQ(a.ctx->debug.fast_path_disabled, 1);
    a.ctx->debug = GBDebugSwitches{};
    EXPECT_EQ(a.ctx->custom.width, 320);
    EXPECT_EQ(a.ctx->custom.height, 240);
    EXPECT_EQ(a.ctx->mbc_cache.romx.base, window.base);
    EXPECT_EQ(a.rd(0x4000), banked);
}

// A transfer from WRAM holds the external bus: reads there give the byte
// being moved, writes are lost; VRAM, HRAM and IO stay reachable, OAM reads
// 0xFF.
TEST(BusDma, oam_dma_locks_the_bus_it_uses_and_copies_160_bytes) {
    Machine m;
    m.lcd_off();
    for (int i = 0; i < 160; ++i) m.wr((uint16_t)(0xC100 + i), (uint8_t)(i ^ 0x5A));
    m.wr(0xFF80, 0x99);
    m.wr(0x8123, 0x77);
    m.wr(0xFF46, 0xC1);
    gb_tick(m.ctx, 8);  // start delay
    ASSERT_EQ(m.ctx->dma.active, 1);
    EXPECT_EQ(m.rd(0xC100), 0x5A) << "the first byte, about to move";
    gb_tick(m.ctx, 8);
    EXPECT_EQ(m.rd(0x0000), 0x5B) << "the second byte, just moved";
    EXPECT_EQ(m.rd(0xD000), 0x5B);
    EXPECT_EQ(m.rd(0x8123), 0x77) << "the video bus is free";
    EXPECT_EQ(m.rd(0xFE00), 0xFF) << "OAM belongs to the transfer";
    EXPECT_EQ(m.rd(0xFF80), 0x99) << "HRAM stays reachable";
    m.wr(0x8124, 0x66);
    EXPECT_EQ(m.ctx->vram[0x124], 0x66);
    m.wr(0x2000, 0x05);
    m.wr(0xC000, 0x42);
    for (int i = 0; i < 157; ++i) gb_tick(m.ctx, 4);
    EXPECT_EQ(m.ctx->dma.active, 1);
    gb_tick(m.ctx, 4);
    EXPECT_EQ(m.ctx->dma.active, 0);
    EXPECT_EQ(m.bank_x(), 1u) << "bank switch during DMA is lost";
    EXPECT_EQ(m.rd(0xC000), 0x00) << "WRAM write during DMA is lost";
    for (int i = 0; i < 160; ++i) ASSERT_EQ(m.ctx->oam[i], (uint8_t)(i ^ 0x5A)) << i;
}

TEST(BusDma, oam_dma_from_rom_bank_and_past_echo) {
    Machine m;
    m.lcd_off();
    m.wr(0x2000, 0x03);
    m.wr(0xFF46, 0x40);
    gb_tick(m.ctx, 8 + 640);
    EXPECT_EQ(m.ctx->oam[0], 3);
    // Sources from 0xE000 read WRAM through its echo.
    m.wr(0xC000, 0x77);
    m.wr(0xDE00, 0x66);
    m.wr(0xFF46, 0xE0);
    gb_tick(m.ctx, 8 + 640);
    EXPECT_EQ(m.ctx->oam[0], 0x77);
    m.wr(0xFF46, 0xFE);
    gb_tick(m.ctx, 8 + 640);
    EXPECT_EQ(m.ctx->oam[0], 0x66);
}

// Ticks of several machine cycles move their bytes together; whatever the
// sizes (whole machine cycles, as the clock hands them over), the transfer
// must stand where one ticked a cycle at a time stands.
TEST(BusDma, oam_dma_in_any_tick_sizes_moves_what_single_cycles_move) {
    struct Case {
        const char* name;
        uint8_t source;
        std::vector<uint32_t> ticks;  // repeated until the transfer ends
    };
    const Case cases[] = {
        {"work RAM, instruction-sized ticks", 0xC1, {4, 8, 12, 16, 24}},
        {"switched work RAM bank, long and short ticks", 0xD2, {20, 4, 36, 8}},
        {"echo of the switched bank, one long tick", 0xF3, {700}},
        {"ROM bank, the delay and a byte at once", 0x40, {12, 4, 8}},
        {"echo past the top of work RAM", 0xFE, {12, 640}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine bulk, single;
        for (Machine* m : {&bulk, &single}) {
            m->lcd_off();
            m->wr(0xFF70, 0x03);
            for (int i = 0; i < 0x2000; ++i) m->wr((uint16_t)(0xC000 + i), (uint8_t)(i * 7 + (i >> 8)));
            m->wr(0xFF46, c.source);
        }
        uint32_t elapsed = 0;
        for (size_t k = 0; bulk.ctx->dma.pending || bulk.ctx->dma.active; ++k) {
            ASSERT_LT(elapsed, 2000u) << "the transfer never ends";
            const uint32_t n = c.ticks[k % c.ticks.size()];
            gb_dma_tick(bulk.ctx, n);
            for (uint32_t i = 0; i < n; ++i) gb_dma_tick(single.ctx, 1);
            elapsed += n;
            const GBDmaState &a = bulk.ctx->dma, &b = single.ctx->dma;
            ASSERT_EQ(a.active, b.active) << "after " << elapsed << " cycles";
            ASSERT_EQ(a.progress, b.progress) << "after " << elapsed << " cycles";
            ASSERT_EQ(a.cycles_remaining, b.cycles_remaining) << "after " << elapsed << " cycles";
            ASSERT_EQ(0, std::memcmp(bulk.ctx->oam, single.ctx->oam, 160)) << "after " << elapsed << " cycles";
        }
        EXPECT_EQ(bulk.ctx->dma.progress, 160);
        // The page as the CPU reads it (above the echo: the work RAM below).
        const uint16_t page = (uint16_t)((c.source >= 0xFE ? c.source - 0x20 : c.source) << 8);
        for (int i = 0; i < 160; ++i) ASSERT_EQ(bulk.ctx->oam[i], bulk.rd((uint16_t)(page + i))) << i;
    }
}

struct HdmaCase {
    const char* name;
    uint8_t hdma5;
    int hblanks;       // HBlank starts delivered after the write
    int bytes_copied;  // expected bytes in VRAM
    uint8_t read_back;
};

TEST(BusHdma, lengths_and_hdma5_read_back) {
    const HdmaCase cases[] = {
        {"general 1 block", 0x00, 0, 16, 0xFF},
        {"general 8 blocks", 0x07, 0, 128, 0xFF},
        {"hblank 4 blocks, 2 delivered", 0x83, 2, 32, 0x01},
        {"hblank 4 blocks, all delivered", 0x83, 4, 64, 0xFF},
        {"hblank 1 block waiting", 0x80, 0, 0, 0x00},
    };
    for (const HdmaCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.lcd_off();
        for (int i = 0; i < 256; ++i) m.wr((uint16_t)(0xC000 + i), (uint8_t)(i % 255 + 1));
        m.wr(0xFF51, 0xC0);
        m.wr(0xFF52, 0x00);
        m.wr(0xFF53, 0x01);
        m.wr(0xFF54, 0x00);
        m.wr(0xFF55, c.hdma5);
        for (int i = 0; i < c.hblanks; ++i) gbrt_hdma_hblank(m.ctx);
        int copied = 0;
        for (int i = 0; i < 256; ++i) copied += m.ctx->vram[0x100 + i] == (uint8_t)(i % 255 + 1);
        EXPECT_EQ(copied, c.bytes_copied);
        EXPECT_EQ(m.rd(0xFF55), c.read_back);
    }
}

TEST(BusHdma, cancelled_hblank_transfer_reports_blocks_left) {
    Machine m;
    m.lcd_off();
    m.wr(0xFF51, 0xC0);
    m.wr(0xFF53, 0x00);
    m.wr(0xFF55, 0x84);  // five blocks
    gbrt_hdma_hblank(m.ctx);
    gbrt_hdma_hblank(m.ctx);
    EXPECT_EQ(m.ctx->stopped, 1) << "each block hands control back";
    m.wr(0xFF55, 0x00);  // cancel with three left
    EXPECT_EQ(m.rd(0xFF55), 0x82);
    gbrt_hdma_hblank(m.ctx);
    EXPECT_EQ(m.rd(0xFF55), 0x82) << "no more blocks after the cancel";
}

TEST(BusHdma, transfer_stops_at_the_end_of_vram) {
    Machine m;
    m.lcd_off();
    m.wr(0xFF51, 0xC0);
    m.wr(0xFF53, 0x1F);
    m.wr(0xFF54, 0xE0);  // 0x9FE0: two blocks fit
    m.wr(0xFF55, 0x7F);  // asks for 128
    EXPECT_EQ(m.rd(0xFF55), 0xFF);
    EXPECT_EQ(m.ctx->hdma.dest, 0xA000);
}

TEST(BusSerial, transfer_lengths_and_the_enable_switch) {
    {
        // from a DIV write the port's clock is one machine cycle past a
        // falling edge of its bit 8
        Machine d(dmg_cart());
        d.wr(0xFF04, 0x00);
        d.wr(0xFF02, 0x81);
        EXPECT_EQ(d.ctx->serial_transfer.active, 1);
        EXPECT_EQ(d.ctx->serial_transfer.cycles_remaining, 4092u);
    }
    {
        Machine c;
        c.wr(0xFF04, 0x00);
        c.wr(0xFF02, 0x83);
        EXPECT_EQ(c.ctx->serial_transfer.cycles_remaining, 124u);
        EXPECT_EQ(c.ctx->serial_transfer.fast_clock, 1);
    }
    {
        Machine d(dmg_cart());
        d.ctx->config.serial_enabled = 0;
        d.wr(0xFF02, 0x81);
        EXPECT_EQ(d.ctx->serial_transfer.active, 0);
        EXPECT_EQ(d.rd(0xFF02), 0xFF);
    }
}

std::vector<uint8_t> g_serial_out;
void on_serial(GBContext*, uint8_t b) { g_serial_out.push_back(b); }

TEST(BusSerial, byte_completes_after_4092_cycles_with_an_interrupt) {
    Machine d(dmg_cart());
    d.lcd_off();
    GBPlatformCallbacks cb{};
    cb.on_serial_byte = on_serial;
    gb_set_platform_callbacks(d.ctx, &cb);
    g_serial_out.clear();
    d.wr(0xFF0F, 0x00);
    d.wr(0xFF01, 'K');
    d.wr(0xFF04, 0x00);
    d.wr(0xFF02, 0x81);
    for (int i = 0; i < 1022; ++i) gb_tick(d.ctx, 4);
    EXPECT_TRUE(g_serial_out.empty());
    gb_tick(d.ctx, 4);
    ASSERT_EQ(g_serial_out.size(), 1u);
    EXPECT_EQ(g_serial_out[0], 'K');
    EXPECT_EQ(d.rd(0xFF01), 0xFF);
    EXPECT_EQ(d.rd(0xFF02) & 0x80, 0);
    EXPECT_EQ(d.rd(0xFF0F) & 0x08, 0x08);
}

// The internal clock shifts on the falling edges of divider bit 8 (bit 3
// for the fast clock), taken one machine cycle ahead of the counter DIV
// shows (edges at counter values 4 short of a multiple of the period): a
// transfer ends on the eighth edge after the SC write, and a DIV write moves
// the edges (dropping a high bit is an edge).
struct SerialPhaseCase {
    const char* name;
    bool cgb;
    uint8_t sc;
    uint32_t before_sc;  // cycles from a DIV write to the SC write
    uint32_t before_div; // then cycles to a second DIV write (0: none)
    uint32_t want;       // cycles from the last write to the end
};

TEST(BusSerial, the_internal_clock_follows_the_divider_phase) {
    const SerialPhaseCase cases[] = {
        {"right after a DIV write", false, 0x81, 0, 0, 4092},
        {"bit 8 low", false, 0x81, 100, 0, 3992},
        {"bit 8 high", false, 0x81, 300, 0, 3792},
        {"just before an edge", false, 0x81, 504, 0, 3588},
        {"at an edge", false, 0x81, 508, 0, 4096},
        {"just after an edge", false, 0x81, 512, 0, 4092},
        {"colour machine, normal clock", true, 0x81, 300, 0, 3792},
        {"fast clock right after a DIV write", true, 0x83, 0, 0, 124},
        {"fast clock at an edge", true, 0x83, 12, 0, 128},
        {"fast clock, bit 3 high", true, 0x83, 8, 0, 116},
        {"fast clock ignored on the monochrome machine", false, 0x83, 12, 0, 4080},
        {"DIV written with bit 8 low", false, 0x81, 0, 100, 4092},
        {"DIV written with bit 8 high", false, 0x81, 0, 300, 3580},
        {"DIV written after one shift, bit 8 high", false, 0x81, 0, 800, 3068},
        {"DIV written after seven shifts, bit 8 high", false, 0x81, 0, 3840, 0},
        {"fast clock, DIV written with bit 3 high", true, 0x83, 0, 40, 76},
    };
    for (const SerialPhaseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(c.cgb ? CartSpec() : dmg_cart());
        m.lcd_off();
        m.wr(0xFF0F, 0x00);
        m.wr(0xFF04, 0x00);
        if (c.before_sc) gb_tick(m.ctx, c.before_sc);
        m.wr(0xFF02, c.sc);
        if (c.before_div) {
            gb_tick(m.ctx, c.before_div);
            m.wr(0xFF04, 0x00);
        }
        if (c.want == 0) {
            EXPECT_EQ(m.rd(0xFF02) & 0x80, 0) << "the dropped bit was the last shift";
            EXPECT_EQ(m.rd(0xFF0F) & 0x08, 0x08);
            continue;
        }
        EXPECT_EQ(m.ctx->serial_transfer.cycles_remaining, c.want);
        gb_tick(m.ctx, c.want - 4);
        EXPECT_EQ(m.rd(0xFF02) & 0x80, 0x80);
        EXPECT_EQ(m.rd(0xFF0F) & 0x08, 0);
        gb_tick(m.ctx, 4);
        EXPECT_EQ(m.rd(0xFF02) & 0x80, 0);
        EXPECT_EQ(m.rd(0xFF0F) & 0x08, 0x08);
    }
}

TEST(BusHram, dma_wait_loop_shortcut_ticks_before_the_ret) {
    const struct {
        uint8_t a;
        uint32_t cycles;
    } cases[] = {{1, 12}, {2, 28}, {0, 255 * 16 + 12}};
    for (const auto& c : cases) {
        Machine m;
        m.lcd_off();
        const uint8_t loop[] = {0x3D, 0x20, 0xFD, 0xC9};
        for (int i = 0; i < 4; ++i) m.wr((uint16_t)(0xFF90 + i), loop[i]);
        m.ctx->sp = 0xFFF0;
        m.wr(0xFFF0, 0x34);
        m.wr(0xFFF1, 0x12);
        m.ctx->a = c.a;
        const uint32_t before = gb_now(m.ctx);
        ASSERT_EQ(gbrt_try_execute_hram_stub(m.ctx, 0xFF90), 1);
        EXPECT_EQ(gb_now(m.ctx) - before, c.cycles + 16);
        EXPECT_EQ(m.ctx->pc, 0x1234);
        EXPECT_EQ(m.ctx->a, 0);
        EXPECT_EQ(m.ctx->f_z, 1);
    }
    Machine m;
    EXPECT_EQ(gbrt_try_execute_hram_stub(m.ctx, 0xFFFE), 0) << "pattern would run past HRAM";
}

// A slice that ends inside the routine ends at the same instruction, with
// the same registers and time, as one instruction at a time would end it:
// the start of OAM DMA, the wait loop's first and last rounds, and the RET.
TEST(BusHram, dma_routine_shortcut_ends_a_slice_where_single_instructions_do) {
    const uint8_t routine[] = {0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    for (const uint32_t budget : {1u, 12u, 13u, 20u, 24u, 36u, 333u, 640u, 652u, 656u, 660u, 700u}) {
        SCOPED_TRACE(budget);
        struct End {
            uint16_t pc, sp;
            uint8_t a, f_z;
            uint32_t spent;
        } ends[2];
        for (int way = 0; way < 2; ++way) {
            Machine m;
            m.lcd_off();
            for (int i = 0; i < 8; ++i) m.wr((uint16_t)(0xFF90 + i), routine[i]);
            m.ctx->sp = 0xFFF0;
            m.wr(0xFFF0, 0x34);
            m.wr(0xFFF1, 0x12);
            m.ctx->a = 0xC0;
            m.ctx->pc = 0xFF90;
            const uint32_t before = gb_now(m.ctx);
            m.ctx->cycle_budget = budget;
            m.ctx->budget_start_cycles = before;
            m.ctx->stopped = 0;
            gb_clock_invalidate(m.ctx);
            if (way == 0) {
                ASSERT_EQ(gbrt_try_execute_hram_stub(m.ctx, 0xFF90), 1);
            } else {
                while (!m.ctx->stopped && m.ctx->pc >= 0xFF90 && m.ctx->pc < 0xFF98) gbrt_interp_execute_one(m.ctx);
            }
            m.ctx->cycle_budget = 0;
            ends[way] = {m.ctx->pc, m.ctx->sp, m.ctx->a, m.ctx->f_z, gb_now(m.ctx) - before};
        }
        EXPECT_EQ(ends[0].pc, ends[1].pc);
        EXPECT_EQ(ends[0].sp, ends[1].sp);
        EXPECT_EQ(ends[0].a, ends[1].a);
        EXPECT_EQ(ends[0].f_z, ends[1].f_z);
        EXPECT_EQ(ends[0].spent, ends[1].spent);
    }
}

}  // namespace
