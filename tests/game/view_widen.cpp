// The simulation widening on a synthetic world, its sites answered through
// the view's hooks or run on the interpreter.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "fixture.h"
#include "game/layer.h"
#include "game/slots.h"
#include "game/view/capture.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "game/view/widen.h"
#include "runtime/game_interface.h"
#include "runtime/wide_view.h"
#include "view_world.h"
#include "widen_world.h"

using namespace gamefix;
using view::widen_state;

namespace {

using namespace widenfix;
struct ViewWiden : WidenWorld {};

TEST_F(ViewWiden, margins_stay_small_for_small_views_and_grow_for_huge_ones) {
    struct Case {
        int w, h, mx, my;
    } cases[] = {{160, 144, 32, 16}, {200, 150, 32, 16}, {1920, 1080, 120, 60}, {8192, 8192, 8 * 289, 4 * 289}};
    for (const Case& c : cases) {
        int mx = 0, my = 0;
        view::spawn_margins(c.w, c.h, &mx, &my);
        EXPECT_EQ(mx, c.mx) << c.w << "x" << c.h;
        EXPECT_EQ(my, c.my) << c.w << "x" << c.h;
    }
}

TEST_F(ViewWiden, the_spawn_box_covers_the_view_inside_the_room) {
    // A 256 by 240 view centred on the camera's screen, 32 and 16 around it.
    const view::Box b = view::spawn_box(ctx());
    EXPECT_EQ(b.left, 800 - 48 - 32);
    EXPECT_EQ(b.right, 800 - 48 + 256 + 32);
    EXPECT_EQ(b.top, 400 - 48 - 16);
    EXPECT_EQ(b.bottom, 400 - 48 + 240 + 16);
    // At the room's corner the box stops 8 pixels outside it.
    camera(0, 0);
    const view::Box c = view::spawn_box(ctx());
    EXPECT_EQ(c.left, -8);
    EXPECT_EQ(c.top, -8);
    // The widened activation window is the box grown by 72 and 64.
    camera(800, 400);
    place(0, 800, 400);
    m().bc(Machine::slot_address(0));
    EXPECT_EQ(window_word(0x11D0, 0xFFB5), b.left - 72);
    EXPECT_EQ(window_word(0x11D0, 0xFFB7), b.right + 72);
    EXPECT_EQ(window_word(0x11D0, 0xFFB9), b.top - 64);
    EXPECT_EQ(window_word(0x11D0, 0xFFBB), b.bottom + 64);
    // Elsewhere the game's own bytes.
    EXPECT_EQ(read(0x1300, 0xFFB5, 0x11), 0x11);
}

TEST_F(ViewWiden, flag_one_records_respawn_with_13_free_slots_and_only_native_ones_with_12) {
    struct Case {
        int free;
        int x, y;         // record box
        bool object_alive;  // an object still holds this entry
        uint8_t answer;
    } cases[] = {
        {13, 1200, 400, false, 0},  // outside the game's window, slots to spare
        {13, 880, 450, false, 0},
        {12, 1200, 400, false, 1},  // outside: waits
        {12, 880, 450, false, 0},   // inside the game's window
        {13, 880, 450, true, 1},    // its object is still there
        {0, 880, 450, false, 1},    // no free slot at all
    };
    for (const Case& c : cases) {
        slots_in_use_but(c.free);
        if (c.object_alive) {
            m().slot(3, 39) = uint8_t(kSpawnEntry);
            m().slot(3, 40) = uint8_t(kSpawnEntry >> 8);
        }
        record_box(c.x, c.y);
        m().hl(kSpawnEntry);
        m().de(kDoorRecord + 10);
        const int doors = widen_state().doors_restored;
        EXPECT_EQ(read(0x1055, kSpawnEntry, 1), c.answer) << c.free << " free, x " << c.x;
        EXPECT_EQ(widen_state().doors_restored - doors, c.answer == 0 ? 1 : 0);
    }
    // A flag byte of another record kind, or of 2, is the game's.
    slots_in_use_but(13);
    m().de(kEncounterRecord + 10);
    EXPECT_EQ(read(0x1055, kSpawnEntry, 1), 1);
    EXPECT_EQ(read(0x1055, kSpawnEntry, 2), 2);
}

TEST_F(ViewWiden, flag_zero_encounters_outside_the_game_window_wait) {
    m().hl(kSpawnEntry);
    m().de(kEncounterRecord + 10);
    record_box(1200, 400);
    EXPECT_EQ(read(0x1055, kSpawnEntry, 0), 1);
    EXPECT_EQ(widen_state().encounter_waits, 1);
    record_box(880, 450);
    EXPECT_EQ(read(0x1055, kSpawnEntry, 0), 0);
    // Spawn window reads of the spawner are the widened bounds.
    ctx()->pc = 0x111B;
    view::read_tap(ctx(), 0xC9F8);
    EXPECT_EQ(window_word(0x1000, 0xFFC5), widen_state().spawn_bounds[0]);
    EXPECT_EQ(window_word(0x1000, 0xFFCB), widen_state().spawn_bounds[3]);
    EXPECT_EQ(read(0x1130, 0xFFC6, 9), widen_state().spawn_sectors[0]);
    EXPECT_EQ(read(0x1130, 0xFFCC, 9), widen_state().spawn_sectors[3]);
    EXPECT_EQ(read(0x1130, 0xFFC5, 9), 9);  // the low bytes stay the game's
}

TEST_F(ViewWiden, grown_boxes_queue_the_sectors_outside_the_block_and_the_spawner_runs_them) {
    auto block = [&]() {
        ctx()->pc = 0x111B;
        view::read_tap(ctx(), 0xC9F8);
    };
    block();
    EXPECT_GT(widen_state().fill_count, 0);  // nothing known yet
    block();
    EXPECT_EQ(widen_state().fill_count, 0);  // the same box
    camera(800 + 8, 400);
    block();
    EXPECT_EQ(widen_state().fill_count, 0);  // 8 pixels is not growth
    camera(800 + 8 - 9, 400);
    block();
    const auto& w = widen_state();
    const int c0 = w.spawn_bounds[0] >> 8, c1 = w.spawn_bounds[2] >> 8;
    const int r0 = w.spawn_bounds[1] >> 8, r1 = w.spawn_bounds[3] >> 8;
    const int in_block = (w.spawn_sectors[2] - w.spawn_sectors[0] + 1) * (w.spawn_sectors[3] - w.spawn_sectors[1] + 1);
    ASSERT_EQ(w.fill_count, (c1 - c0 + 1) * (r1 - r0 + 1) - in_block);
    std::set<std::pair<int, int>> queued;
    for (int i = 0; i < w.fill_count; ++i) {
        const int c = w.fill_sectors[2 * i], r = w.fill_sectors[2 * i + 1];
        EXPECT_TRUE(c < w.spawn_sectors[0] || c > w.spawn_sectors[2] || r < w.spawn_sectors[1] || r > w.spawn_sectors[3]);
        queued.insert({c, r});
    }
    EXPECT_EQ(int(queued.size()), w.fill_count);  // each once

    // The spawner returns to 0x1143: one queued sector per return, HL at
    // its entry of the table at page 0x60, bank 0x07.
    ctx()->wram[0xC39A - 0xC000] = 0x60;
    ctx()->wram[0xC39B - 0xC000] = 0x07;
    ctx()->sp = 0xDFF0;
    ctx()->pc = 0x1143;
    std::vector<uint16_t> entries;
    int steps = 0;
    while (ctx()->pc != 0x1144 && steps++ < 1000) {
        m().step();
        if (ctx()->pc == 0x0FA9) {
            entries.push_back(m().hl());
            EXPECT_EQ(m().top(), 0x1143);
            EXPECT_EQ(ctx()->rom_bank, 0x07);
        }
    }
    ASSERT_EQ(int(entries.size()), w.fill_count);
    for (int i = 0; i < w.fill_count; ++i) {
        const int c = w.fill_sectors[2 * i], r = w.fill_sectors[2 * i + 1];
        EXPECT_EQ(entries[i], uint16_t(((r >> 1) + 0x60) << 8 | (4 * c + 128 * (r & 1))));
    }
    EXPECT_EQ(ctx()->sp, 0xDFF0);
}

TEST_F(ViewWiden, an_object_released_early_keeps_the_game_window_for_the_frame) {
    slots_in_use_but(2);
    // Slot 5 lies beyond the game's window and has no home box.
    place(5, 1400, 420);
    // From 0x1229 on the object is the stack word at SP+4.
    ctx()->sp = 0xDFF0;
    m().push(Machine::slot_address(5));
    m().push(0);
    m().push(0);
    ASSERT_TRUE(view::released_natively(ctx(), 5));
    EXPECT_FALSE(view::on_screen(ctx(), 5));
    EXPECT_EQ(read(0x1248, 0xFFB5, 0x11), 0x11);
    EXPECT_EQ(widen_state().early_answer[5], 2);
    EXPECT_EQ(widen_state().early_releases, 1);
    // However many slots free up, the rest of the frame is the same.
    slots_in_use_but(20);
    place(5, 1400, 420);
    EXPECT_EQ(read(0x1250, 0xFFB7, 0x22), 0x22);
    // The next frame decides again.
    ctx()->frame_count++;
    EXPECT_NE(read(0x1250, 0xFFB7, 0x22), 0x22);
    EXPECT_EQ(widen_state().early_answer[5], 1);
}

TEST_F(ViewWiden, nothing_is_widened_in_the_travelling_town_or_a_room_the_capture_left) {
    place(0, 800, 400);
    m().bc(Machine::slot_address(0));
    EXPECT_NE(read(0x11D0, 0xFFB5, 0x11), 0x11);
    ctx()->wram[0x09F9] = 0x67;
    ctx()->wram[0x09FA] = 0x9B;
    viewfix::set_limits(ctx()->wram, 0, 0, 640, 200);
    m().wram16(0, 0xC9DF, 0);
    m().wram16(0, 0xC9E1, 0);
    widen();
    ASSERT_TRUE(view::town_room(ctx()->wram));
    EXPECT_FALSE(view::activation_widened(ctx()));
    EXPECT_EQ(read(0x11D0, 0xFFB5, 0x11), 0x11);
    EXPECT_EQ(read(0x1000, 0xFFC5, 0x33), 0x33);
    // Another room than the one the capture widened.
    viewfix::set_limits(ctx()->wram, 0, 0, 2048, 1024);
    ctx()->wram[0x09F9] = 0;
    EXPECT_FALSE(view::activation_widened(ctx()));
}

TEST_F(ViewWiden, released_objects_skip_their_own_graphics_copy) {
    place(4, 1400, 420);
    m().slot(4, 2) = 0x00;  // routine 0x5200 of bank 0x26 loads its own tiles
    m().slot(4, 3) = 0x52;
    m().slot(4, 4) = 0x26;
    ctx()->sp = 0xDFF0;
    m().push(Machine::slot_address(4));
    m().push(0);
    m().push(0x1A00);  // the bank the game saved
    ctx()->pc = 0x1AEC;
    m().step();
    EXPECT_EQ(ctx()->pc, 0x1AFA);
    EXPECT_EQ(ctx()->sp, 0xDFF0 - 4);
    EXPECT_EQ(ctx()->rom_bank, 0x1A);
    EXPECT_EQ(widen_state().loads_kept, 1);
    // On the game's screen the copy runs.
    place(4, 850, 420);
    ctx()->pc = 0x1AEC;
    EXPECT_EQ(vellora_view_dispatch(ctx(), 0x1AEC), 0);
}

TEST_F(ViewWiden, shots_on_the_wide_screen_stay_alive) {
    uint8_t out = 1;
    place(6, 1000, 420);  // outside the game's screen, inside the view
    m().bc(Machine::slot_address(6));
    ctx()->a = 1;
    EXPECT_EQ(vellora_view_imm(ctx(), 0x1A, 0x78E2, 1, &out), 1);
    EXPECT_EQ(out, 0);
    place(6, 1900, 420);  // beyond the view
    EXPECT_EQ(vellora_view_imm(ctx(), 0x1A, 0x78E2, 1, &out), 0);
    ctx()->a = 2;
    place(6, 1000, 420);
    EXPECT_EQ(vellora_view_imm(ctx(), 0x1A, 0x78E2, 1, &out), 0);
}

}  // namespace

namespace {

// The read sites answer over their whole program-counter ranges and
// addresses, both ends, and not one beyond; every word's both bytes.
TEST_F(ViewWiden, read_sites_answer_over_their_ranges_and_not_beyond) {
    place(0, 800, 400);
    m().bc(Machine::slot_address(0));
    ctx()->sp = 0xDFF0;
    m().push(Machine::slot_address(0));  // SP+4: the object from 0x1229 on
    m().push(0);
    m().push(0);
    ctx()->pc = 0x111B;
    view::read_tap(ctx(), 0xC9F8);  // the spawn block and bounds
    const view::Box b = view::spawn_box(ctx());
    const int window[4] = {b.left - 72, b.right + 72, b.top - 64, b.bottom + 64};
    const auto& w = widen_state();
    struct Case {
        uint16_t pc, address;
        int expected;  // -1: the game's byte
    };
    auto lo = [](int v) { return v & 0xFF; };
    auto hi = [](int v) { return (v >> 8) & 0xFF; };
    const Case cases[] = {
        {0x11C5, 0xFFB5, lo(window[0])}, {0x11C5, 0xFFB6, hi(window[0])}, {0x1289, 0xFFB7, lo(window[1])},
        {0x1289, 0xFFB8, hi(window[1])}, {0x1228, 0xFFB9, lo(window[2])}, {0x1229, 0xFFBA, hi(window[2])},
        {0x1200, 0xFFBB, lo(window[3])}, {0x1200, 0xFFBC, hi(window[3])}, {0x11C4, 0xFFB5, -1},
        {0x128A, 0xFFB5, -1},            {0x1200, 0xFFB4, -1},            {0x1200, 0xFFBD, -1},
        {0x0FC6, 0xFFC5, lo(w.spawn_bounds[0])}, {0x0FC6, 0xFFC6, hi(w.spawn_bounds[0])},
        {0x1058, 0xFFC7, lo(w.spawn_bounds[1])}, {0x1058, 0xFFC8, hi(w.spawn_bounds[1])},
        {0x1000, 0xFFC9, lo(w.spawn_bounds[2])}, {0x1000, 0xFFCA, hi(w.spawn_bounds[2])},
        {0x1000, 0xFFCB, lo(w.spawn_bounds[3])}, {0x1000, 0xFFCC, hi(w.spawn_bounds[3])},
        {0x0FC5, 0xFFC5, -1},            {0x1059, 0xFFC5, -1},            {0x1000, 0xFFC4, -1},
        {0x1000, 0xFFCD, -1},
        {0x1122, 0xFFC6, lo(w.spawn_sectors[0])}, {0x11BE, 0xFFC8, lo(w.spawn_sectors[1])},
        {0x1150, 0xFFCA, lo(w.spawn_sectors[2])}, {0x1150, 0xFFCC, lo(w.spawn_sectors[3])},
        {0x1121, 0xFFC6, -1},            {0x11BF, 0xFFC6, -1},            {0x1150, 0xFFC5, -1},
        {0x1150, 0xFFC7, -1},
    };
    for (const Case& c : cases) {
        // A game byte that no answer here has.
        const uint8_t game = 0xA5;
        EXPECT_EQ(int(read(c.pc, c.address, game)), c.expected < 0 ? game : c.expected)
            << std::hex << c.pc << " " << c.address;
    }
    // The bounds the spawn window gives are the box's, clamped to 0..8191.
    EXPECT_EQ(w.spawn_bounds[0], b.left);
    EXPECT_EQ(w.spawn_bounds[3], b.bottom);
}

// Up to 0x1228 the object asked about is BC's, from 0x1229 the one at SP+4.
TEST_F(ViewWiden, the_object_is_bcs_up_to_0x1228_and_the_stacks_from_0x1229) {
    place(0, 800, 400);
    const uint16_t used = Machine::slot_address(0), unused = Machine::slot_address(31);
    for (const auto& [bc, stacked] : {std::pair{used, unused}, std::pair{unused, used}}) {
        m().bc(bc);
        ctx()->sp = 0xDFF0;
        m().push(stacked);
        m().push(0);
        m().push(0);
        const bool by_bc = bc == used;
        EXPECT_EQ(read(0x1228, 0xFFB5, 0xA5) != 0xA5, by_bc) << "0x1228";
        EXPECT_EQ(read(0x1229, 0xFFB5, 0xA5) != 0xA5, !by_bc) << "0x1229";
    }
    // The retention marks BC's slot over 0x11C5-0x1228 only.
    for (const auto& [pc, marked] : {std::pair{0x11C5, 1}, std::pair{0x1228, 1}, std::pair{0x1229, 0},
                                    std::pair{0x11C4, 0}}) {
        ctx()->frame_count += 2;
        m().bc(used);
        ctx()->pc = uint16_t(pc);
        view::read_tap(ctx(), 0xFFB5);
        ctx()->pc = 0x11C5;
        m().bc(Machine::slot_address(1));
        view::read_tap(ctx(), 0xFFBC);  // another check this frame: the marks are this frame's
        EXPECT_EQ(widen_state().retention_seen[0], marked) << std::hex << pc;
    }
}

// With slots short, an object off the screen is released early while fewer
// than 12 - (free slots) others off the screen are farther out.
TEST_F(ViewWiden, early_release_counts_the_farther_objects_against_twelve) {
    for (const auto& [farther, released] : {std::pair{9, true}, std::pair{10, false}, std::pair{0, true}}) {
        slots_in_use_but(2);
        place(5, 1400, 420);
        // Two frames on: no marks are left from the rows before.
        for (int f = 0; f < 2; ++f) {
            ctx()->frame_count++;
            m().bc(Machine::slot_address(5));
            ctx()->pc = 0x11C5;
            view::read_tap(ctx(), 0xFFB5);
        }
        for (int j = 6; j < 6 + farther; ++j) {
            place(j, 1500, 420);
            m().bc(Machine::slot_address(j));
            ctx()->pc = 0x11C5;
            view::read_tap(ctx(), 0xFFB5);  // seen this frame
        }
        m().bc(Machine::slot_address(5));
        EXPECT_EQ(read(0x1200, 0xFFB5, 0xA5) == 0xA5, released) << farther << " farther";
        EXPECT_EQ(widen_state().early_answer[5], released ? 2 : 1) << farther;
    }
}

// A shot is kept only while its byte 98 is 0; the sector run charges 184
// cycles.
TEST_F(ViewWiden, shots_need_byte_98_clear_and_a_sector_run_costs_184_cycles) {
    uint8_t out = 1;
    place(6, 1000, 420);
    m().bc(Machine::slot_address(6));
    ctx()->a = 1;
    m().slot(6, 97) = 1;
    EXPECT_EQ(vellora_view_imm(ctx(), 0x1A, 0x78E2, 1, &out), 1);
    m().slot(6, 97) = 0;
    m().slot(6, 98) = 1;
    EXPECT_EQ(vellora_view_imm(ctx(), 0x1A, 0x78E2, 1, &out), 0);
    m().slot(6, 98) = 0;
    EXPECT_EQ(vellora_view_imm(ctx(), 0x1A, 0x78E2, 0, &out), 0);  // another immediate

    ctx()->pc = 0x111B;
    view::read_tap(ctx(), 0xC9F8);
    ASSERT_GT(widen_state().fill_count, 0);
    ctx()->sp = 0xDFF0;
    const uint64_t before = gb_now(ctx());
    ASSERT_EQ(vellora_view_dispatch(ctx(), 0x1143), 1);
    EXPECT_EQ(gb_now(ctx()) - before, 184u);
    EXPECT_EQ(ctx()->pc, 0x0FA9);
}

// A spawn box beyond x 8191 stops there.
TEST_F(ViewWiden, spawn_bounds_stop_at_8191) {
    viewfix::set_limits(ctx()->wram, 0, 0, 9000, 1024);
    view::reset_room_cache();
    camera(8150, 400);
    widen();
    ctx()->pc = 0x111B;
    view::read_tap(ctx(), 0xC9F8);
    EXPECT_EQ(widen_state().spawn_bounds[2], 8191);
    EXPECT_EQ(window_word(0x1000, 0xFFC9), 8191);
}

}  // namespace
