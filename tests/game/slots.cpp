// Extended object slots: the table build, the extension windows as the game
// sees them through the bus, the list repairs, the extra slots run at the
// object loop, draw-list registration, state upgrades, and crafted state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fixture.h"
#include "game/layer.h"
#include "game/slots.h"
#include "game/view/view_size.h"
#include "runtime/bus.h"
#include "runtime/game_interface.h"
#include "runtime/snapshot.h"
#include "runtime/state.h"

using namespace gamefix;

namespace {

uint16_t addr_of(int i) { return slot_address(i); }

struct ObjectSlots : ::testing::Test {
    StateDir dir;
    std::unique_ptr<Machine> mp;
    Machine& m() { return *mp; }
    GBContext* ctx() { return mp->ctx; }

    void SetUp() override {
        dir.write("vellora.ini", "expanded_view=1\n");
        mp = std::make_unique<Machine>(image());
        attach_game(ctx());
        ASSERT_NE(slot_extension(ctx()), nullptr);
        m().wram_bank(3);
    }
    void TearDown() override {
        mp.reset();
    }
    virtual Image image() { return game_image(); }
    VelloraSlotExtension& e() { return *slot_extension(ctx()); }

    uint8_t& byte(int slot, int offset) { return *slot_byte(ctx(), slot, offset); }
    void word(int slot, int offset, uint16_t v) {
        byte(slot, offset) = uint8_t(v);
        byte(slot, offset + 1) = uint8_t(v >> 8);
    }
    uint16_t word(int slot, int offset) { return uint16_t(byte(slot, offset) | byte(slot, offset + 1) << 8); }

    // The game sets its table up: the count answered at 0x01:0x4CD1, its own
    // loop chaining slots 0 .. count-1 free, and the end at 0x01:0x4CFE.
    int build_table() {
        const int n = vellora_slots_imm(ctx(), 0x01, 0x4CD1, 0x20);
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 126; ++k) byte(i, k) = 0;
            byte(i, 0) = 0xFF;
            byte(i, 26) = 0xC3;
            byte(i, 41) = 0xC3;
            word(i, 124, i + 1 < n ? addr_of(i + 1) : 0);
        }
        vellora_slots_imm(ctx(), 0x01, 0x4CFE, 0x00);
        m().hram16(0xFFB3, addr_of(0));
        m().wram(0xC397) = 0;
        return n;
    }
    // Takes slot i off the free list's head run and makes it live.
    void spawn(int i) {
        byte(i, 0) = 0x00;
        repair();
    }
    void repair() {
        m().ctx->stopped = 0;
        vellora_slots_imm(ctx(), 0x00, 0x0C4B, 0x03);
    }
    std::vector<int> free_list() {
        std::vector<int> out;
        for (uint16_t a = uint16_t(m().ctx->hram[0x33] | m().ctx->hram[0x34] << 8); a && out.size() < 200;) {
            const int i = vellora_slot_index(ctx(), a);
            if (i < 0) break;
            out.push_back(i);
            a = word(i, 124);
        }
        return out;
    }
};

TEST_F(ObjectSlots, table_build_gives_157_slots_outside_the_travelling_town) {
    EXPECT_EQ(build_table(), 93);
    EXPECT_EQ(vellora_slot_count(ctx()), 157);
    EXPECT_EQ(vellora_slots_imm(ctx(), 0x00, 0x1312, 0x20), 157);
    const std::vector<int> chain = free_list();
    ASSERT_EQ(chain.size(), 157u);
    for (int i = 0; i < 157; ++i) EXPECT_EQ(chain[i], i);
    // Slot addresses and lookups across both windows.
    struct Row {
        uint16_t address;
        int index, field;
    };
    for (const Row r : {Row{0xD000, 0, 0}, Row{0xDFC0, 32, 0}, Row{0xFD48, 92, 0}, Row{0xFDC5, -1, 125},
                        Row{0xA000, 93, 0}, Row{0xBF02, 156, 0}, Row{0xBF80, -1, -1}, Row{0xFDC6, -1, -1}})
        EXPECT_EQ(vellora_slot_index(ctx(), r.address), r.index) << std::hex << r.address;

    // In the travelling town the game keeps its own 32.
    m().wram(0xC9F9) = 0x67;
    m().wram(0xC9FA) = 0x9B;
    m().wram16(0, 0xC9DD, 480);
    EXPECT_EQ(vellora_slots_imm(ctx(), 0x01, 0x4CD1, 0x20), 32);
    EXPECT_EQ(vellora_slot_count(ctx()), 32);
    EXPECT_EQ(vellora_slot_index(ctx(), 0xDFC0), -1);
}

TEST_F(ObjectSlots, the_extension_windows_are_the_buses) {
    build_table();
    GBContext* c = ctx();
    c->ram_enabled = 1;
    m().cart_ram(0) = 0x5C;
    byte(40, 7) = 0x40;
    byte(93, 0) = 0x93;
    EXPECT_EQ(gb_read8(c, uint16_t(addr_of(40) + 7)), 0x40);  // at 0xE000+ while SVBK is 3
    EXPECT_EQ(gb_read8(c, 0xA000), 0x93);
    gb_write8(c, uint16_t(addr_of(100) + 3), 0x77);
    EXPECT_EQ(byte(100, 3), 0x77);
    // The game's save code opens cartridge RAM at a bank-4 site and closes it.
    EXPECT_EQ(vellora_slots_imm(c, 0x04, 0x4CA8, 0x0A), 0x0A);
    EXPECT_EQ(gb_read8(c, 0xA000), 0x5C);
    EXPECT_EQ(vellora_slots_imm(c, 0x04, 0x4D5A, 0x00), 0x00);
    EXPECT_EQ(gb_read8(c, 0xA000), 0x93);
    // Another WRAM bank sees echo RAM as the hardware does.
    m().wram_bank(1);
    EXPECT_NE(gb_read8(c, 0xA000), 0x93);
    EXPECT_EQ(vellora_slot_memory(c, uint16_t(addr_of(40) + 7)) != nullptr, true);
}

TEST_F(ObjectSlots, slot_92_steps_to_0xa000_only_from_0xfd48) {
    build_table();
    struct Row {
        uint16_t bc;
        uint8_t a, immediate, b;
    };
    for (const Row r : {Row{0xFD48, 0x48, 0xB8, 0x9F}, Row{0xFCCA, 0xCA, 0x7E, 0xFC}, Row{0xD000, 0x00, 0x7E, 0xD0}}) {
        m().bc(r.bc);
        m().ctx->a = r.a;
        EXPECT_EQ(vellora_slots_imm(ctx(), 0x00, 0x1384, 0x7E), r.immediate) << std::hex << r.bc;
        EXPECT_EQ(m().ctx->b, r.b);
    }
}

TEST_F(ObjectSlots, a_broken_free_list_is_rebuilt_from_the_table) {
    struct Row {
        const char* what;
        uint16_t link;  // written as slot 5's link
    };
    for (const Row r : {Row{"a cycle", 0xD000}, Row{"a foreign address", 0xC123}}) {
        build_table();
        byte(10, 0) = 0x00;
        byte(120, 0) = 0x00;
        word(5, 124, r.link);
        repair();
        const std::vector<int> chain = free_list();
        EXPECT_EQ(chain.size(), 155u) << r.what;
        EXPECT_EQ(std::count(chain.begin(), chain.end(), 10), 0) << r.what;
        EXPECT_EQ(std::count(chain.begin(), chain.end(), 6), 1) << r.what;
        EXPECT_EQ(m().wram(0xC397), 2) << r.what;
    }
}

TEST_F(ObjectSlots, node_lists_are_relinked_and_orphans_freed) {
    build_table();
    vellora_slots_imm(ctx(), 0x01, 0x7186, 0x40);
    ASSERT_EQ(e().node_marker, 157);
    // The game's pool: node 0 live for slot 3, the rest on the free list;
    // node 1 falls off both lists though slot 4 still owns it.
    uint8_t* bank7 = ctx()->wram + 7 * 0x1000;
    auto node = [&](int k) { return bank7 + (0xDD40 + 19 * k - 0xD000); };
    for (int k = 0; k < 12; ++k) {
        std::memset(node(k), 0, 19);
        node(k)[2] = 0xC3;
        const uint16_t next = k + 1 < 12 ? uint16_t(0xDD40 + 19 * (k + 1)) : 0xE000;
        node(k)[16] = uint8_t(next);
        node(k)[17] = uint8_t(next >> 8);
    }
    m().hram16(0xFFEC, 0xDD40);
    node(0)[16] = node(0)[17] = 0;
    node(0)[0] = uint8_t(addr_of(3));
    node(0)[1] = uint8_t(addr_of(3) >> 8);
    byte(3, 0) = 0;
    word(3, 29, 0xDD40);
    m().hram16(0xFFEA, 0xDD66);  // node 2 on: node 1 is lost
    node(1)[0] = uint8_t(addr_of(4));
    node(1)[1] = uint8_t(addr_of(4) >> 8);
    byte(4, 0) = 0;
    word(4, 29, 0xDD53);
    // An orphan: a bank-9 object of the kind the rule examines, no parent.
    byte(7, 0) = 0;
    word(7, 2, 0x56F5);
    byte(7, 4) = 9;
    word(7, 27, 0x0C41);
    VelloraSlotCounts before{};
    vellora_slots_counts(&before);
    repair();
    VelloraSlotCounts after{};
    vellora_slots_counts(&after);
    EXPECT_EQ(after.node_repairs - before.node_repairs, 1u);
    EXPECT_EQ(m().wram(0xCA03), 2);
    EXPECT_EQ(m().ctx->hram[0x6C] | m().ctx->hram[0x6D] << 8, 0xDD53);  // pushed onto the live list
    EXPECT_EQ(node(0)[14] | node(0)[15] << 8, 0xDD53);                   // previous links rebuilt
    EXPECT_EQ(byte(7, 0), 0xFF);
    EXPECT_EQ(after.orphans_freed - before.orphans_freed, 1u);
    // A child keeps its parent.
    byte(8, 0) = 0;
    word(8, 2, 0x56F5);
    byte(8, 4) = 9;
    word(8, 27, 0x0C41);
    byte(9, 0) = 0;
    word(9, 97, addr_of(8));
    repair();
    EXPECT_EQ(byte(8, 0), 0x00);
}

TEST_F(ObjectSlots, platforms_are_reaped_unless_the_kept_one_is_in_use) {
    build_table();
    vellora_slots_imm(ctx(), 0x01, 0x7186, 0x40);
    m().hram16(0xFFEC, 0);
    m().hram16(0xFFEA, 0);
    auto platform = [&](int i, uint16_t routine) {
        byte(i, 0) = 0;
        byte(i, 4) = 9;
        word(i, 2, routine);
    };
    platform(2, 0x47D8);  // the platform the game keeps at 0xC01F
    m().wram16(0, 0xC01F, addr_of(2));
    for (int k = 0; k < 7; ++k) {
        platform(10 + k, 0x46F0);
        const uint16_t a = addr_of(10 + k);
        m().wram(7, uint16_t(0xDE24 + 2 * k)) = uint8_t(a);
        m().wram(7, uint16_t(0xDE25 + 2 * k)) = uint8_t(a >> 8);
    }
    platform(40, 0x47E0);  // another platform
    platform(41, 0x4800);  // another part
    m().wram(0xCC06) = 7;
    repair();
    EXPECT_EQ(byte(2, 0), 0x00);
    for (int k = 0; k < 7; ++k) EXPECT_EQ(byte(10 + k, 0), 0x00) << k;
    EXPECT_EQ(byte(40, 0), 0xFF);
    EXPECT_EQ(byte(41, 0), 0xFF);
    // While the game is elsewhere (0xCC06 not 7) nothing is reaped.
    platform(40, 0x47E0);
    m().wram(0xCC06) = 3;
    repair();
    EXPECT_EQ(byte(40, 0), 0x00);
}

Image loop_image() {
    Image im = game_image();
    im.place(0x00, 0x0C4D, {0x00});                                // the game's own loop: a NOP here
    im.place(0x05, 0x4200, {0x78, 0xE0, 0xA0, 0x79, 0xE0, 0xA1, 0xC9});  // LD A,B; LDH (A0),A; LD A,C; LDH (A1),A; RET
    return im;
}

struct ObjectLoop : ObjectSlots {
    Image image() override { return loop_image(); }
};

TEST_F(ObjectLoop, extra_slots_run_from_the_object_loop_through_their_stubs) {
    build_table();
    for (int i : {40, 100}) {
        byte(i, 0) = 0;
        byte(i, 25) = 5;
        word(i, 27, 0x4200);
    }
    repair();
    EXPECT_EQ(m().ctx->stopped, 1);
    m().ctx->pc = 0x0C4D;
    const uint16_t sp = m().ctx->sp;
    std::vector<uint16_t> ran;
    for (int n = 0; n < 2; ++n) {
        const uint32_t before = gb_now(m().ctx);
        m().step();  // injects the next extra slot: its stub is the next target
        EXPECT_EQ(gb_now(m().ctx) - before, 112u);
        EXPECT_EQ(m().ctx->rom_bank, 5);
        EXPECT_EQ(m().top(1), 0x5AA7);
        ASSERT_TRUE(m().run_to(0x0C4D, 20));
        ran.push_back(uint16_t(m().hram(0xFFA0) << 8 | m().hram(0xFFA1)));
    }
    EXPECT_EQ(ran, (std::vector<uint16_t>{addr_of(100), addr_of(40)}));
    m().step();  // none left: the game's loop resumes with A = 3
    EXPECT_EQ(m().ctx->a, 3);
    EXPECT_EQ(m().ctx->pc, 0x0C4E);
    EXPECT_EQ(m().ctx->sp, sp);
}

TEST_F(ObjectSlots, extra_slots_register_in_draw_lists_the_game_then_reads) {
    build_table();
    GBContext* c = ctx();
    byte(50, 0) = 0;
    word(50, 44, 0xD340 + 66 * 2);  // list 2
    byte(60, 0) = 0;
    word(60, 44, 0xD340 + 66 * 2);
    m().wram(7, 0xD340 + 66 * 2) = 0x03;  // the game's own two entries
    m().rom_bank(0x13);
    c->pc = 0x4484;
    gb_read8(c, 0xDF42);  // the game starts its registration
    EXPECT_EQ(e().cursor, 32);
    EXPECT_EQ(c->stopped, 1);
    int registered = 0;
    while (vellora_slots_dispatch(c, 0x4484)) ++registered;
    EXPECT_EQ(registered, 2);
    EXPECT_EQ(e().extra_count[2], 2);

    m().rom_bank(0x01);
    m().wram_bank(7);
    c->pc = 0x4E9A + 15 * 2;
    EXPECT_EQ(gb_read8(c, 0xD340 + 66 * 2), 2 * 4 - 1);  // four entries now
    c->pc = 0x4E72;
    const uint16_t entry2 = 0xD341 + 66 * 2 + 4;
    EXPECT_EQ(gb_read8(c, entry2), uint8_t(addr_of(50)));
    EXPECT_EQ(gb_read8(c, uint16_t(entry2 + 1)), uint8_t(addr_of(50) >> 8));
    EXPECT_EQ(gb_read8(c, uint16_t(entry2 + 2)), uint8_t(addr_of(60)));
}

TEST_F(ObjectSlots, crafted_header_bytes_stay_inside_the_block) {
    build_table();
    GBContext* c = ctx();
    byte(50, 0) = 0;
    word(50, 44, 0xD340);
    e().list = 200;
    std::memset(e().extra_count, 255, 8);
    e().cursor = 250;
    for (auto& list : e().extra) std::memset(list, 250, sizeof list);
    vellora_slots_state_loaded(c);
    EXPECT_EQ(e().list, 0xFF);
    for (uint8_t n : e().extra_count) EXPECT_LE(n, 125);
    EXPECT_EQ(e().cursor, 0);
    // The list sites read nothing beyond the block (AddressSanitizer watches).
    m().rom_bank(0x01);
    m().wram_bank(7);
    e().list = 200;
    c->pc = 0x4E72;
    EXPECT_EQ(gb_read8(c, 0xD341), m().wram(7, 0xD341));
    c->pc = 0x4E9A;
    gb_read8(c, 0xD340);
    c->pc = 0x4E74;
    for (uint16_t a = 0xD341; a < 0xD341 + 2 * 128; ++a) gb_read8(c, a);  // entries naming slot 250: skipped
    e().cursor = 250;
    m().rom_bank(0x13);
    EXPECT_EQ(vellora_slots_dispatch(c, 0x4484), 0);
    EXPECT_EQ(e().cursor, 0);
}

TEST_F(ObjectSlots, an_older_state_with_93_slots_is_kept_and_grown) {
    build_table();
    uint8_t* raw = reinterpret_cast<uint8_t*>(&e());
    byte(50, 9) = 0x55;
    word(92, 124, 0);  // the game's chain ends at slot 92
    // The old layout: header at 7,680, no 0xA000 window, no node pool.
    std::memset(raw + 7680, 0, 35435 - 7680);
    std::memcpy(raw + 7680, "SLS1", 4);
    raw[7684] = 93;
    VelloraSlotCounts before{};
    vellora_slots_counts(&before);
    vellora_slots_state_loaded(ctx());
    VelloraSlotCounts after{};
    vellora_slots_counts(&after);
    EXPECT_EQ(std::memcmp(e().magic, "SLS2", 4), 0);
    EXPECT_EQ(vellora_slot_count(ctx()), 157);
    EXPECT_EQ(byte(50, 9), 0x55);
    EXPECT_EQ(word(92, 124), 0xA000);
    EXPECT_EQ(free_list().size(), 157u);
    EXPECT_EQ(after.slot_upgrades - before.slot_upgrades, 1u);
}

TEST_F(ObjectSlots, the_town_shrinks_the_table_only_with_no_extra_slot_alive) {
    build_table();
    m().wram(0xC9F9) = 0x67;
    m().wram(0xC9FA) = 0x9B;
    m().wram16(0, 0xC9DD, 480);
    ASSERT_EQ(vellora_view_town(ctx()), 1);
    byte(70, 0) = 0;
    vellora_slots_state_loaded(ctx());
    EXPECT_EQ(vellora_slot_count(ctx()), 157);
    byte(70, 0) = 0xFF;
    vellora_slots_state_loaded(ctx());
    EXPECT_EQ(vellora_slot_count(ctx()), 32);
    EXPECT_EQ(free_list().size(), 32u);
}

TEST_F(ObjectSlots, a_snapshot_between_set_aside_and_put_back_keeps_the_held_table) {
    build_table();
    GBContext* c = ctx();
    byte(50, 9) = 0x11;
    m().rom_bank(0x05);
    c->pc = 0x6D13;
    gb_read8(c, 0xD000);  // the game sets its table aside
    EXPECT_EQ(e().held, 157);
    std::vector<uint8_t> snap(gb_state_size(c));
    gb_state_save(c, snap.data());
    byte(50, 9) = 0x22;
    e().count = 32;  // what the game does in between
    gb_state_load(c, snap.data());
    EXPECT_EQ(e().held, 157);
    e().count = 32;
    c->pc = 0x6D2B;
    gb_read8(c, 0xD000);  // put back
    EXPECT_EQ(vellora_slot_count(c), 157);
    EXPECT_EQ(e().held, 0);
    EXPECT_EQ(byte(50, 9), 0x11);
}

}  // namespace

namespace {

// The node read at 0x01:0x720E / 0x7227 with A = 0 takes the node's byte
// from wherever the node lives: the game's pool or the extension's.
TEST_F(ObjectSlots, node_reads_take_the_nodes_byte) {
    build_table();
    vellora_slots_imm(ctx(), 0x01, 0x7186, 0x40);
    ASSERT_EQ(e().node_marker, 157);
    m().wram_bank(7);
    m().rom_bank(0x01);
    uint8_t* bank7 = ctx()->wram + 7 * 0x1000;
    bank7[0xDD40 + 19 * 2 + 5 - 0xD000] = 0x3A;
    struct Case {
        uint16_t pc, address;
        uint8_t a, expected;
    };
    const uint16_t ext = uint16_t(0xE000 + 19 * 3 + 6);
    e().nodes[19 * 3 + 6] = 0x5D;
    const Case cases[] = {
        {0x720E, ext, 0x00, 0x5D},
        {0x7227, ext, 0x00, 0x5D},
        {0x720E, uint16_t(0xDD40 + 19 * 2 + 5), 0x00, 0x3A},
        {0x720E, ext, 0x01, 0x01},   // A already set: the game's
        {0x720F, ext, 0x00, 0x00},   // another instruction
        {0x720E, 0xEBA7, 0x00, 0x00},  // past the last node
    };
    for (const Case& c : cases) {
        ctx()->pc = c.pc;
        ctx()->a = c.a;
        vellora_slots_read_tap(ctx(), c.address);
        EXPECT_EQ(ctx()->a, c.expected) << std::hex << c.pc << " " << c.address;
    }
    // Another ROM bank, or another WRAM bank: not the node read.
    m().rom_bank(0x02);
    ctx()->pc = 0x720E;
    ctx()->a = 0;
    vellora_slots_read_tap(ctx(), ext);
    EXPECT_EQ(ctx()->a, 0);
}

// The game's count of a draw list with the extra entries added: 2n - 1 for n
// entries, 0xFD from 128 on, the game's byte for none.
TEST_F(ObjectSlots, draw_list_lengths_add_the_extra_entries_up_to_the_limit) {
    build_table();
    m().rom_bank(0x01);
    struct Case {
        int list;
        uint8_t game, extra, seen;
    };
    const Case cases[] = {
        {0, 0xFF, 0, 0xFF}, {0, 0xFF, 1, 0x01}, {3, 0x05, 2, 0x09}, {7, 0x03, 125, 0xFD},
        {7, 0x05, 125, 0xFD}, {7, 0x07, 125, 0xFD}, {2, 0x01, 124, 0xF9},
    };
    for (const Case& c : cases) {
        e().extra_count[c.list] = c.extra;
        ctx()->pc = uint16_t(0x4E9A + 15 * c.list);
        EXPECT_EQ(vellora_slots_read_override(ctx(), uint16_t(0xD340 + 66 * c.list), c.game), c.seen)
            << c.list << " " << int(c.game) << " + " << int(c.extra);
        e().extra_count[c.list] = 0;
    }
    // The bytes 99 and 100 of a slot read crosswise at 0x11:0x78BA-0x78BC.
    m().rom_bank(0x11);
    byte(40, 99) = 0x63;
    byte(40, 100) = 0x64;
    for (const uint16_t pc : {0x78BA, 0x78BC}) {
        ctx()->pc = pc;
        EXPECT_EQ(vellora_slots_read_override(ctx(), uint16_t(addr_of(40) + 99), 0x63), 0x64);
        EXPECT_EQ(vellora_slots_read_override(ctx(), uint16_t(addr_of(40) + 100), 0x64), 0x63);
    }
    ctx()->pc = 0x78BD;
    EXPECT_EQ(vellora_slots_read_override(ctx(), uint16_t(addr_of(40) + 99), 0x63), 0x63);
}

// The spawn checks of bank 9: eight free slots let the game spawn, and the
// skip clears only the flags at 0xC02D-0xC034.
TEST_F(ObjectSlots, spawn_checks_need_eight_free_slots_and_clear_their_flags) {
    build_table();
    m().rom_bank(0x09);
    for (const auto& [free, runs] : {std::pair{8, 0}, std::pair{7, 1}, std::pair{157, 0}, std::pair{0, 1}}) {
        build_table();
        // The free list: its first `free` members.
        if (free == 0) m().hram16(0xFFB3, 0);
        else if (free < 157) word(free - 1, 124, 0);
        m().ctx->sp = 0xCFF0;
        m().push(0x4321);
        EXPECT_EQ(vellora_slots_dispatch(ctx(), 0x495C), runs) << free;
        EXPECT_EQ(m().ctx->pc, runs ? 0x4321 : m().ctx->pc) << free;
    }
    for (const auto& [hl, cleared] : {std::pair{0xC02D, true}, std::pair{0xC034, true}, std::pair{0xC02C, false},
                                     std::pair{0xC035, false}}) {
        m().wram(uint16_t(hl)) = 0x11;
        m().hl(uint16_t(hl));
        m().ctx->sp = 0xCFF0;
        m().push(0x4321);
        EXPECT_EQ(vellora_slots_dispatch(ctx(), 0x499F), 1);
        EXPECT_EQ(m().wram(uint16_t(hl)), cleared ? 0 : 0x11) << std::hex << hl;
    }
    // The game's copy of a position at 0x09:0x4880 is moved from BC's slot to DE's.
    m().bc(addr_of(3));
    m().de(addr_of(7));
    for (const auto& [hl, after] : {std::pair{uint16_t(addr_of(3) + 0x6B), uint16_t(addr_of(7) + 0x6B)},
                                   std::pair{uint16_t(addr_of(3) + 0x6A), uint16_t(addr_of(3) + 0x6A)}}) {
        m().hl(hl);
        EXPECT_EQ(vellora_slots_imm(ctx(), 0x09, 0x4880, 0x00), 0x00);
        EXPECT_EQ(m().hl(), after);
    }
}

// The orphan rule's state routines run from 0x56F2 to 0x56FE, both ends.
TEST_F(ObjectSlots, orphans_are_the_states_0x56f2_to_0x56fe) {
    build_table();
    const std::pair<uint16_t, bool> states[] = {{0x56F1, false}, {0x56F2, true}, {0x56FE, true}, {0x56FF, false}};
    int i = 40;
    for (const auto& [state, freed] : states) {
        byte(i, 0) = 0;
        word(i, 2, state);
        byte(i, 4) = 9;
        word(i, 27, 0x0C41);
        repair();
        EXPECT_EQ(byte(i, 0), freed ? 0xFF : 0x00) << std::hex << state;
        ++i;
    }
}

// A free list that loops back on itself with every free slot on it is cut
// at the loop.
TEST_F(ObjectSlots, a_free_list_loop_without_strays_is_cut) {
    build_table();
    for (int i = 2; i < 157; ++i) byte(i, 0) = 0x00;
    word(1, 124, addr_of(0));
    repair();
    EXPECT_EQ(free_list(), (std::vector<int>{0, 1}));
    EXPECT_EQ(m().wram(0xC397), 155);
}

}  // namespace

// Slot 32, the first beyond the game's own, runs from the object loop too.
TEST_F(ObjectLoop, the_first_extra_slot_runs_too) {
    build_table();
    byte(32, 0) = 0;
    byte(32, 25) = 5;
    word(32, 27, 0x4200);
    repair();
    m().ctx->pc = 0x0C4D;
    m().step();
    EXPECT_EQ(m().ctx->pc, uint16_t(addr_of(32) + 26));
    ASSERT_TRUE(m().run_to(0x0C4D, 20));
    EXPECT_EQ(uint16_t(m().hram(0xFFA0) << 8 | m().hram(0xFFA1)), addr_of(32));
}
