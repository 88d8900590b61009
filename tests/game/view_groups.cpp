// Object-group fixes on the widened world: spawner budgets, the group count,
// the partner table of bank 0x0C, and the eye records with their answers and
// boxes in bank 0x14.
#include <gtest/gtest.h>

#include "game/slots.h"
#include "game/view/groups.h"
#include "game/view/widen.h"
#include "widen_world.h"

using namespace widenfix;
using view::group_counts;

namespace {

constexpr uint8_t kTableBank = 0x07, kListBank = 0x08;
constexpr uint8_t kTablePage = 0x60;

struct ViewGroups : WidenWorld {
    int banks() const override { return 0x100; }  // bank 0x9A holds the eye boxes

    void SetUp() override {
        WidenWorld::SetUp();
        view::forget_eye_records();
        ctx()->wram[0xC39A - 0xC000] = kTablePage;
        ctx()->wram[0xC39B - 0xC000] = kTableBank;
    }
    void routine(int slot, uint8_t bank, uint16_t address) {
        m().slot(slot, 2) = uint8_t(address);
        m().slot(slot, 3) = uint8_t(address >> 8);
        m().slot(slot, 4) = bank;
    }
    void word(int slot, int offset, uint16_t v) {
        m().slot(slot, offset) = uint8_t(v);
        m().slot(slot, offset + 1) = uint8_t(v >> 8);
    }
    uint8_t read(uint8_t bank, uint16_t pc, uint16_t address, uint8_t game_byte) {
        m().rom_bank(bank);
        ctx()->pc = pc;
        return view::read_override(ctx(), address, game_byte);
    }
    uint16_t read_word(uint8_t bank, uint16_t pc_low, uint16_t pc_high, uint16_t address) {
        return uint16_t(read(bank, pc_low, address, 0xAA) | read(bank, pc_high, uint16_t(address + 1), 0xBB) << 8);
    }
};

// Spawn records: a list of `keys.size()` records in the sector at (0, 0).
void eye_list(Image& im, const std::vector<std::pair<uint16_t, uint32_t>>& records, uint8_t value = 5) {
    im.place(kTableBank, uint16_t(kTablePage << 8), {0x00, 0x40, kListBank});
    std::vector<uint8_t> bytes{uint8_t(records.size())};
    for (size_t k = 0; k < records.size(); ++k) {
        std::vector<uint8_t> r(17, 0);
        r[8] = uint8_t(records[k].first);
        r[9] = uint8_t(records[k].first >> 8);
        r[10] = uint8_t(records[k].second);
        r[11] = uint8_t(records[k].second >> 8);
        r[12] = uint8_t(records[k].second >> 16);
        r[13] = value;
        r[14] = uint8_t(k);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    im.place(kListBank, 0x4000, bytes);
}

TEST_F(ViewGroups, budgets_count_released_members_off) {
    // Bank 0x0B at 0x6853: cap 2, at most 2 others taken off.
    struct Case {
        const char* what;
        int member_x;      // 850 on the game's screen, 1400 released
        int released;      // other members the game would release
        uint8_t count;     // the game's byte
        uint8_t answer;
    } cases[] = {
        {"two released partners", 850, 2, 3, 1},
        {"only two are taken off", 850, 3, 3, 1},
        {"more released than counted", 850, 2, 1, 0},
        {"nobody released", 850, 0, 2, 2},
        {"the member itself released", 1400, 2, 3, 2},
    };
    for (const Case& c : cases) {
        slots_in_use_but(13);
        place(1, c.member_x, 420);
        for (int j = 0; j < c.released; ++j) {
            m().slot(2 + j, 25) = 0x0B;
            word(2 + j, 27, j % 2 ? 0x6970 : 0x67DA);
            place(2 + j, 1400, 420);
        }
        m().bc(Machine::slot_address(1));
        EXPECT_EQ(read(0x0B, 0x6853, 0xC000, c.count), c.answer) << c.what;
    }
    // Another bank, or a room the capture did not widen: the game's byte.
    EXPECT_EQ(read(0x0C, 0x6853, 0xC000, 3), 3);
    view::frame().widened = 0;
    EXPECT_EQ(read(0x0B, 0x6853, 0xC000, 3), 3);
}

TEST_F(ViewGroups, the_group_count_holds_members_within_a_screen_of_the_object) {
    for (int j : {2, 3, 4}) {
        m().slot(j, 25) = 0x1D;
        word(j, 27, 0x5A96);
    }
    place(1, 900, 450);
    place(2, 900 + 8 + 150, 450);  // within 159 of the centre
    place(3, 900 + 8 + 170, 450);  // beyond
    place(4, 900, 450 - 143 - 16 + 8);
    ctx()->sp = 0xDFF0;
    m().push(Machine::slot_address(1));
    EXPECT_EQ(read(0x01, 0x1905, 0xCC2E, 9), 2);
    EXPECT_EQ(read(0x01, 0x1055, 0xCC2E, 9), 9);
}

// A member counts when its box reaches within 159 and 143 of the object's
// centre (908, 458 here): both edges of both axes.
TEST_F(ViewGroups, the_group_count_edges) {
    place(1, 900, 450);
    struct Case {
        int x, y, counted;
    };
    const Case cases[] = {{908 + 159, 458, 1}, {908 + 160, 458, 0}, {908 - 159 - 16, 458, 1}, {908 - 160 - 16, 458, 0},
                          {908, 458 + 143, 1}, {908, 458 + 144, 0}, {908, 458 - 143 - 16, 1}, {908, 458 - 144 - 16, 0}};
    m().slot(2, 25) = 0x1D;
    word(2, 27, 0x5A96);
    for (const Case& c : cases) {
        place(2, c.x, c.y);
        ctx()->sp = 0xDFF0;
        m().push(Machine::slot_address(1));
        EXPECT_EQ(read(0x01, 0x1905, 0xCC2E, 9), c.counted) << c.x << "," << c.y;
    }
}

TEST_F(ViewGroups, the_partner_table_finds_the_right_object) {
    // Partner 1 of the object at the stack word: group 7, number 1.
    m().slot(1, 32) = 7;
    for (int j : {4, 5, 9}) {
        routine(j, 0x0C, 0x4400);
        m().slot(j, 32) = 7;
        m().slot(j, 33) = 1;
    }
    m().slot(4, 33) = 2;  // slot 4 is partner 2
    ctx()->sp = 0xDFF0;
    m().push(Machine::slot_address(1));
    auto table = [&](uint16_t v) { m().wram16(0, 0xC006, v); };
    table(Machine::slot_address(9));
    EXPECT_EQ(read_word(0x0C, 0x4C80, 0x4C82, 0xC006), Machine::slot_address(9));  // right already
    table(Machine::slot_address(4));
    EXPECT_EQ(read_word(0x0C, 0x4C80, 0x4C82, 0xC006), Machine::slot_address(5));  // the first right one
    m().slot(5, 32) = m().slot(9, 32) = 8;
    EXPECT_EQ(read_word(0x0C, 0x4C80, 0x4C82, 0xC006), 0xBBAA);  // none: the game's bytes
    EXPECT_EQ(read(0x0C, 0x4C82, 0xC006, 0x55), 0x55);  // the low byte read from the high byte's site
}

struct ViewGroupsEyes : ViewGroups {
    void build(Image& im) override {
        std::vector<std::pair<uint16_t, uint32_t>> recs;
        recs.push_back({0x0100, 0x0A413C});
        recs.push_back({0x0100, 0x0A4138});  // the same key again
        recs.push_back({0x0200, 0x0A4070});  // not an eye kind
        for (int k = 0; k < 33; ++k) recs.push_back({uint16_t(0x1000 + k), 0x0A4138});
        eye_list(im, recs);
        // Eye boxes: table entry 3 points at 0x6000, its 16 bytes from 0x6010.
        im.place(0x9A, 0x6D36, {0x00, 0x60});
        for (int i = 0; i < 16; ++i) im.place(0x9A, uint16_t(0x6010 + i), {uint8_t(0xA0 + i)});
    }
};

TEST_F(ViewGroupsEyes, at_most_32_eye_records_and_each_key_once) {
    view::find_eye_records(ctx());
    ASSERT_EQ(view::eye_record_count(), 32);
    EXPECT_EQ(view::eye_record(0).key, 0x0101);
    EXPECT_EQ(view::eye_record(0).is_eye, 0);
    EXPECT_EQ(view::eye_record(1).key, 0x1001);
    EXPECT_EQ(view::eye_record(1).is_eye, 1);
    EXPECT_EQ(view::eye_record(1).value, 5);
    EXPECT_EQ(view::eye_record(31).key, 0x1000 + 30 + 1);  // the 33rd eye record is not there
    // An eye object of number 1 holding key 0x1001 (value 5) is out.
    routine(7, 0x14, 0x5E20);
    m().slot(7, 33) = 1;
    word(7, 100, 0x1001);
    EXPECT_EQ(view::eye_out(ctx(), 5, 1), 1);
    EXPECT_EQ(view::eye_out(ctx(), 5, 2), 0);
    EXPECT_EQ(view::eye_out(ctx(), 6, 1), 0);
    m().bc(Machine::slot_address(0));
    m().slot(0, 32) = 5;
    EXPECT_EQ(read(0x14, 0x5C2C, 0xC023, 0), 1);
    EXPECT_EQ(read(0x14, 0x5C2C, 0xC024, 1), 0);
}

TEST_F(ViewGroups, sockets_answer_for_others_only) {
    // Slots 3 and 6 are open sockets of value 4; slot 3 reads the table.
    for (int j : {3, 6}) {
        routine(j, 0x14, 0x5FC0);
        m().slot(j, 32) = 4;
    }
    m().bc(Machine::slot_address(3));
    m().wram16(0, 0xC03C, Machine::slot_address(3));
    EXPECT_EQ(read(0x14, 0x5A5B, 0xC03C, 0x7E), 0);  // pointing at the reader itself
    m().wram16(0, 0xC03C, Machine::slot_address(6));
    EXPECT_EQ(read(0x14, 0x5A5B, 0xC03C, 0x7E), 0x7E);
    EXPECT_EQ(read(0x14, 0x5A5D, 0xC03D, 0x7F), 0x7F);
    m().slot(6, 24) = 1;  // no longer open
    EXPECT_EQ(read(0x14, 0x5A5B, 0xC03C, 0x7E), 0);
    EXPECT_GE(group_counts().eye_reads, 2);
}

TEST_F(ViewGroupsEyes, eye_objects_get_their_boxes_from_bank_0x9a) {
    m().bc(Machine::slot_address(2));
    m().slot(2, 46) = 0xFF;
    m().slot(2, 49) = 3;
    m().rom_bank(0x14);
    ctx()->pc = 0x5E4E;
    view::read_tap(ctx(), uint16_t(Machine::slot_address(2) + 0x67));
    const int offsets[8] = {71, 75, 73, 77, 79, 83, 81, 85};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(m().slot(2, offsets[k]), 0xA0 + 2 * k) << k;
        EXPECT_EQ(m().slot(2, offsets[k] + 1), 0xA1 + 2 * k) << k;
    }
    EXPECT_EQ(group_counts().eye_boxes, 1);
    view::read_tap(ctx(), uint16_t(Machine::slot_address(2) + 0x67));
    EXPECT_EQ(group_counts().eye_boxes, 1);  // nothing changed the second time
}

}  // namespace
