// Each feature of the game layer doing what it does on translated code: the
// layer-sites cartridge translated with the game's input file, its routines
// at the game's banks and addresses called at full speed with the state the
// layer's fixture tests (tests/game) set up, and the same expectations
// checked on what the translated code then holds.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/hooks.h"
#include "game/hud.h"
#include "game/layer.h"
#include "game/map_screen.h"
#include "game/moves.h"
#include "game/options.h"
#include "game/site_counts.h"
#include "game/slots.h"
#include "game/view/capture.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "game/view/widen.h"
#include "runtime/clock.h"
#include "runtime/ppu.h"
#include "runtime/wide_view.h"
#include "tests/game/form_figures.h"
#include "tests/game/view_world.h"
#include "tests/game_translated/translated_machine.h"

using namespace translated;

namespace {

enum : uint8_t { kHuman, kClimber, kCharger, kFlier, kCrawler, kGloomkin };

// The jump stubs the game keeps in writable memory are followed by the
// dispatch override (the slot's two routine stubs, a list node's four, the
// fixed ones in work RAM, echo RAM and HRAM): every translated machine below
// jumps through them, and one that is not followed ends the program. Shown
// first, on a bare machine, so that such a fault fails here.
TEST(TranslatedFeatures, jump_stubs_in_writable_memory_are_followed) {
    gamefix::StateDir dir;
    dir.write("vellora.ini", "expanded_view=0\n");
    gamefix::Machine m;
    gamefix::attach_game(m.ctx);
    struct Stub {
        uint8_t svbk;
        uint16_t at;
    };
    const Stub stubs[] = {{3, 0xD01A}, {3, uint16_t(0xD000 + 126 + 41)}, {7, 0xDD42}, {7, uint16_t(0xDD40 + 19 + 11)},
                          {1, 0xC374}, {1, 0xC385},  {1, 0xFFA1},    {1, 0xFFA3},  {1, 0xE374}, {1, 0xE385}};
    for (const Stub& s : stubs) {
        m.wram_bank(s.svbk);
        const uint16_t at = s.at >= 0xE000 && s.at < 0xFE00 ? uint16_t(s.at - 0x2000) : s.at;
        if (at >= 0xFF80) {
            m.hram(at) = 0xC3;
            m.hram(uint16_t(at + 1)) = 0x34;
            m.hram(uint16_t(at + 2)) = 0x52;
        } else {
            const uint8_t bank = at < 0xD000 ? 0 : s.svbk;
            m.wram(bank, at) = 0xC3;
            m.wram(bank, uint16_t(at + 1)) = 0x34;
            m.wram(bank, uint16_t(at + 2)) = 0x52;
        }
        const uint64_t before = gb_now(m.ctx);
        m.ctx->pc = s.at;
        EXPECT_EQ(game_hooks()->dispatch_override(m.ctx, s.at), 1) << std::hex << s.at;
        EXPECT_EQ(m.ctx->pc, 0x5234) << std::hex << s.at;
        EXPECT_EQ(gb_now(m.ctx) - before, 16u) << std::hex << s.at;
    }
}

TEST(TranslatedFeatures, frame_hold_text_speed_and_input_lag) {
    {
        // The frame is held while the game's frame is unfinished and the
        // option asks: at the frame's end the translated loop runs on with
        // the picture's time standing still.
        Machine m("remove_slowdown=1\n");
        struct Row {
            int remove_slowdown;
            uint8_t frame_done;
            bool held;
        };
        for (const Row r : {Row{1, 0, true}, Row{1, 1, false}, Row{0, 0, false}, Row{0, 1, false}}) {
            // A finished frame first: a hold the limit ended stays ended
            // until the game finishes one.
            m.hram(0xFF8F) = 1;
            gb_run_frame(m.ctx);
            vellora_set_remove_slowdown(r.remove_slowdown);
            m.hram(0xFF8F) = r.frame_done;
            const uint64_t holds = m.ctx->frame_hold_count;
            for (int f = 0; f < 2; ++f) gb_run_frame(m.ctx);
            EXPECT_EQ(m.ctx->frame_hold_count - holds, r.held ? 1u : 0u)
                << r.remove_slowdown << " " << int(r.frame_done);
        }
    }
    {
        // Text speed 3 with B held: four letters of one-frame waits a frame.
        vellora_text_reset();
        Machine m("text_speed=3\n");
        m.hram(0xFF8B) = kB;
        uint64_t waits0 = 0, frames0 = 0;
        vellora_text_counts(&waits0, &frames0, nullptr);
        auto letters_in_a_frame = [&]() {
            int letters = 0;
            for (int i = 0; i < 32; ++i) {
                m.slot(1, 23) = 1;
                m.ctx->a = 0x1C;  // the wait at 0x01:0x55F6, its operands after it
                m.call(0x01, 0x1345, 0xD07E, 3, 0x55F7);
                ++letters;
                if (m.slot(1, 23) != 0) break;  // this letter waits for the next frame
            }
            m.call(0x01, 0x130B, 0, 3);
            return letters;
        };
        for (int f = 0; f < 3; ++f) EXPECT_EQ(letters_in_a_frame(), 4) << f;
        uint64_t waits = 0, frames = 0;
        vellora_text_counts(&waits, &frames, nullptr);
        EXPECT_EQ(waits - waits0, 9u);
        EXPECT_EQ(frames - frames0, 9u);
        m.hram(0xFF8B) = 0;
        for (int f = 0; f < 13; ++f) letters_in_a_frame();
        EXPECT_EQ(letters_in_a_frame(), 1);
        vellora_text_reset();
    }
    {
        // Input lag: her routine switched this frame runs at once from the
        // object loop's step, with the pad's new presses hidden from it, and
        // the game's registers and pad are back when it returns.
        Machine m("reduce_input_lag=1\n");
        m.wram16(0xCA13, kHer);
        m.slot(0, 0) = 0x00;
        m.routine(0, 0x05, 0x4000);
        ASSERT_TRUE(m.call(0x01, 0x130B, kHer, 3));  // the frame site notes her routine
        m.slot16(0, 27, 0x4200);                     // switched to the routine at 0x4200
        m.hram(0xFF8C) = 0x44;
        m.hram(0xFF8E) = 0x55;
        uint64_t early = 0, early_after = 0;
        vellora_input_lag_counts(nullptr, nullptr, &early, nullptr);
        m.clear_notes();
        ASSERT_TRUE(m.call(0x01, 0x1370, kHer, 3));
        EXPECT_EQ(m.notes(), std::vector<uint16_t>{kHer});  // it ran, for her slot
        vellora_input_lag_counts(nullptr, nullptr, &early_after, nullptr);
        EXPECT_EQ(early_after, early + 1);
        EXPECT_EQ(m.hram(0xFF8C), 0x44);
        EXPECT_EQ(m.hram(0xFF8E), 0x55);
        EXPECT_EQ(m.ctx->b << 8 | m.ctx->c, kHer);
        EXPECT_EQ(m.ctx->rom_bank, 1);
        EXPECT_EQ(m.ctx->wram_bank, 3);
        EXPECT_EQ(m.ctx->sp, 0xCFF0);
        EXPECT_EQ(vellora_player_move_early(m.ctx), 0);
        // Nothing switched since: the loop's step runs no routine early.
        m.clear_notes();
        ASSERT_TRUE(m.call(0x01, 0x1370, kHer, 3));
        EXPECT_TRUE(m.notes().empty());
    }
}


TEST(TranslatedFeatures, input_lag_copies_the_fresh_sprite_page_early_and_moves_it_with_the_camera) {
    Machine m("reduce_input_lag=1\n");
    m.wram(0xC37F) = 0;
    m.wram16(0xC9FB, 100);
    m.wram16(0xC9FD, 50);
    struct Step {
        uint16_t camera_x;
        int shift;  // how far the sprites move at 0x0A7D
    };
    // The camera where the game's scroll puts it, then 4 pixels on within
    // the same frames: the early copy moves the sprites those 4 pixels back
    // onto the background.
    for (const Step st : {Step{100, 0}, Step{104, -4}}) {
        SCOPED_TRACE(st.camera_x);
        m.hram(0xFF81) = 0xD7;  // the page the OAM DMA would copy
        m.hram(0xFFD9) = 0xD8;  // the page the game has just filled
        m.hram16(0xFFE1, st.camera_x);
        m.hram16(0xFFE3, 50);
        uint64_t fresh = 0, fresh_after = 0;
        vellora_input_lag_counts(&fresh, nullptr, nullptr, nullptr);
        ASSERT_TRUE(m.call(0x01, 0x0A50));
        vellora_input_lag_counts(&fresh_after, nullptr, nullptr, nullptr);
        EXPECT_EQ(fresh_after, fresh + 1);
        EXPECT_EQ(m.hram(0xFF81), 0xD8) << "the DMA copies the fresh page";
        EXPECT_EQ(m.ctx->a, 0x07);
        m.ctx->oam[0] = 50;
        m.ctx->oam[1] = 60;
        ASSERT_TRUE(m.call(0x01, 0x0A7D));
        EXPECT_EQ(m.ctx->a, 0x4F) << "a general-purpose transfer instead of the game's 0xCF";
        EXPECT_EQ(m.hram(0xFF81), 0xD7) << "the game's page back";
        EXPECT_EQ(m.ctx->oam[1], 60 - st.shift);
        EXPECT_EQ(m.ctx->oam[0], 50);
    }
    // Nothing copied early: the game's 0xCF stands.
    ASSERT_TRUE(m.call(0x01, 0x0A7D));
    EXPECT_EQ(m.ctx->a, 0xCF);
    // Without the option the game's page goes out as it is.
    vellora_set_reduce_input_lag(0);
    m.hram(0xFF81) = 0xD7;
    ASSERT_TRUE(m.call(0x01, 0x0A50));
    EXPECT_EQ(m.hram(0xFF81), 0xD7);
}

TEST(TranslatedFeatures, the_heal_button_calls_the_games_heal_and_unwinds_its_frame) {
    Machine m("transform_buttons=1\nreduce_input_lag=0\n");
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    m.wram(0xCB1B) = 0x01;  // the heal learned
    m.wram16(0xCA7D, 10);   // ten gems
    m.wram(0xCA80) = 1;
    m.wram(0xCA82) = 2;
    m.wram(0xCFFA) = 0;
    vellora_transform_request(6);
    const uint64_t calls = m.transfers(kTransferButtonCall);
    ASSERT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
    ASSERT_TRUE(m.call(0x01, 0x1E00, kHer, 3));  // she has control: the game reads the pad in her code
    m.ctx->d = 0x12;
    m.ctx->h = 0x34;
    ASSERT_TRUE(m.call(0x01, 0x130B, kHer, 3));
    EXPECT_EQ(m.wram(0xCFFA), 0x5A) << "the heal at 0x0E:0x4421 ran";
    EXPECT_EQ(m.transfers(kTransferButtonCall), calls + 1);
    // Its frame unwound: the game's registers, banks and stack as they were.
    EXPECT_EQ(m.ctx->a, 0x03);
    EXPECT_EQ(m.ctx->b << 8 | m.ctx->c, kHer);
    EXPECT_EQ(m.ctx->sp, 0xCFF0);
    EXPECT_EQ(m.ctx->rom_bank, 1);
    EXPECT_EQ(m.ctx->wram_bank, 3);
    // Asked once, run once.
    m.wram(0xCFFA) = 0;
    ASSERT_TRUE(m.call(0x01, 0x130B, kHer, 3));
    EXPECT_EQ(m.wram(0xCFFA), 0);
}

void place(Machine& m, int slot, int x, int y) {
    m.slot16(slot, 52, uint16_t(x));
    m.slot16(slot, 55, uint16_t(y));
}

TEST(TranslatedFeatures, expanded_view_spawns_the_wider_sectors_and_keeps_what_it_shows) {
    Machine m("expanded_view=1\n");
    ASSERT_TRUE(vellora_view_installed(m.ctx));
    widen_world(m);

    // The world capture takes an object's background record as the game
    // draws it (0x01:0x4F17): six tiles from its first column 10, row -2.
    view::reset_capture(nullptr);
    m.slot(0, 0) = 0x00;
    m.slot(0, 46) = 0x06;
    m.slot16(0, 47, 0x6000);
    m.slot16(0, 91, 10);
    m.slot16(0, 95, uint16_t(-2));
    ASSERT_TRUE(m.call(0x01, 0x4F17, kHer, 3));
    ASSERT_EQ(view::bg_pending().count, 6u);
    const view::ViewTile& t = view::bg_pending().records[4];  // row 1, column 1
    EXPECT_EQ(t.column, 11);
    EXPECT_EQ(t.row, -1);
    EXPECT_EQ(t.tile, 4);
    EXPECT_EQ(t.attributes, 4);

    // The grown spawn box queues the sectors outside the game's block; the
    // spawner's return point hands them to its sector routine one per
    // return, HL at its entry of the table at page 0x60 of bank 0x07.
    ASSERT_TRUE(m.call(0x01, 0x1118, 0xD000));
    const auto& w = view::widen_state();
    ASSERT_GT(w.fill_count, 0);
    m.wram(0xC39A) = 0x60;
    m.wram(0xC39B) = 0x07;
    m.clear_notes();
    ASSERT_TRUE(m.call(0x01, 0x1143));
    std::vector<uint16_t> expected;
    for (int i = 0; i < w.fill_count; ++i) {
        const int c = w.fill_sectors[2 * i], r = w.fill_sectors[2 * i + 1];
        EXPECT_TRUE(c < w.spawn_sectors[0] || c > w.spawn_sectors[2] || r < w.spawn_sectors[1] ||
                    r > w.spawn_sectors[3]);
        expected.push_back(uint16_t(((r >> 1) + 0x60) << 8 | (4 * c + 128 * (r & 1))));
    }
    EXPECT_EQ(m.notes(), expected);
    EXPECT_EQ(m.ctx->sp, 0xCFF0);

    // An object released outside the game's window skips its own graphics
    // copy: the game's saved bank back, on after the copy.
    place(m, 4, 1400, 420);
    m.slot16(4, 2, 0x5200);  // a routine of bank 0x26 that loads its own tiles
    m.slot(4, 4) = 0x26;
    const uint64_t kept = w.loads_kept;
    m.ctx->sp = 0xCFF0;
    for (uint16_t v : {slot_address(4), kReturnSpot, uint16_t(0x1A00)}) gb_push16(m.ctx, v);
    ASSERT_TRUE(m.run(0x06, 0x1AE8, 3));
    EXPECT_EQ(m.ctx->rom_bank, 0x1A);
    EXPECT_EQ(m.ctx->sp, 0xCFEE);
    EXPECT_EQ(w.loads_kept, kept + 1);
    // On the game's screen the copy runs.
    place(m, 4, 850, 420);
    m.ctx->sp = 0xCFF0;
    for (uint16_t v : {slot_address(4), uint16_t(0), kReturnSpot}) gb_push16(m.ctx, v);
    ASSERT_TRUE(m.run(0x06, 0x1AE8, 3));
    EXPECT_EQ(w.loads_kept, kept + 1);

    // A shot outside the game's screen but inside the view stays alive
    // (the game's LD A,1 at 0x1A:0x78E2 answered 0); beyond the view, or
    // for another test than the shot's, the game's byte stands.
    struct Row {
        int x;
        uint8_t a;
        int answer;
    };
    for (const Row r : {Row{1000, 1, 0}, Row{1900, 1, 1}, Row{1000, 2, 1}}) {
        place(m, 6, r.x, 420);
        EXPECT_EQ(m.ask(0x1A, 0x78E2, slot_address(6), r.a), r.answer) << r.x << " " << int(r.a);
    }
    m.ctx->custom.width = m.ctx->custom.height = 0;
}

TEST(TranslatedFeatures, expanded_view_widens_the_activation_and_spawn_windows_the_game_reads) {
    Machine m("expanded_view=1\n");
    widen_world(m);
    ASSERT_TRUE(view::activation_widened(m.ctx));
    const view::Box b = view::spawn_box(m.ctx);
    // The activation window's left word (0xFFB5, through LD A,(HL+) and
    // LD H,(HL) at 0x11CD) read for a live object: the spawn box less 72.
    m.slot(0, 0) = 0x00;
    ASSERT_TRUE(m.call(0x01, 0x11CD, 0xD000, 3));
    const int left = int16_t(m.ctx->a | m.ctx->h << 8);
    EXPECT_EQ(left, b.left - 72);
    EXPECT_LT(left, 800 - 72) << "wider than the game's own window";
    // The spawn window's x0 word (0xFFC5, two LD A,(HL+) at 0x1000): the
    // widened bounds the spawn block chose.
    ASSERT_TRUE(m.call(0x01, 0x1118, 0xD000, 3));
    const auto& w = view::widen_state();
    ASSERT_TRUE(m.call(0x01, 0x1000, 0xD000, 3));
    EXPECT_EQ(m.ctx->a, uint8_t(w.spawn_bounds[0] >> 8));
    EXPECT_LT(w.spawn_bounds[0], 800 - 32);
    m.ctx->custom.width = m.ctx->custom.height = 0;
}

TEST(TranslatedFeatures, expanded_view_counts_a_groups_members_near_the_object_as_the_games_window_would) {
    Machine m("expanded_view=1\n");
    widen_world(m);
    ASSERT_TRUE(view::activation_widened(m.ctx));
    // Slot 2 reads its group's count (0xCC2E at 0x1904, the object on the
    // stack): members are slots running 0x1D:0x5A96 within a screen of it.
    place(m, 2, 1000, 400);
    struct Member {
        int slot, x, y;
    };
    for (const Member mb : {Member{3, 1100, 420}, Member{4, 900, 380}, Member{5, 1400, 400}}) {
        m.slot(mb.slot, 0) = 0x00;
        m.routine(mb.slot, 0x1D, 0x5A96);
        place(m, mb.slot, mb.x, mb.y);
    }
    m.wram(0xCC2E) = 7;
    m.ctx->h = 0xCC;
    m.ctx->l = 0x2E;
    ASSERT_TRUE(m.call(0x01, 0x1902, slot_address(2), 3));
    EXPECT_EQ(m.ctx->a, 2) << "slots 3 and 4; slot 5 is beyond the game's window of slot 2";
    EXPECT_EQ(m.wram(0xCC2E), 7);
    m.ctx->custom.width = m.ctx->custom.height = 0;
}

TEST(TranslatedFeatures, expanded_view_finds_an_objects_partners_where_the_stored_word_is_stale) {
    Machine m("expanded_view=1\n");
    // Slot 2 of group 5 reads its partners 0 and 1 (words 0xC004 and 0xC006
    // at 0x0C:0x4C4B and 0x4C7B, the object on the stack); slots 50 and 60
    // run the group's routine (bank 0x0C, 0x4340-0x4464) as partner 0 and 1.
    m.slot(2, 0) = 0x00;
    m.slot(2, 32) = 5;
    struct Partner {
        int slot, k;
    };
    for (const Partner p : {Partner{50, 0}, Partner{60, 1}}) {
        m.slot(p.slot, 0) = 0x00;
        m.slot(p.slot, 4) = 0x0C;
        m.slot16(p.slot, 2, 0x4400);
        m.slot(p.slot, 32) = 5;
        m.slot(p.slot, 33) = uint8_t(p.k);
    }
    m.wram16(0xC004, slot_address(7));  // stale: slot 7 is no partner
    m.wram16(0xC006, slot_address(60));  // right
    ASSERT_TRUE(m.call(0x0C, 0x4C4B, slot_address(2), 3));
    EXPECT_EQ(m.ctx->d << 8 | m.ctx->e, slot_address(50));
    ASSERT_TRUE(m.call(0x0C, 0x4C7B, slot_address(2), 3));
    EXPECT_EQ(m.ctx->d << 8 | m.ctx->e, slot_address(60));
    EXPECT_EQ(m.wram16(0xC004), slot_address(7)) << "the game's word itself is left";
}

TEST(TranslatedFeatures, expanded_view_captures_each_sprite_drawn_and_latches_the_page_at_the_commit) {
    Machine m("expanded_view=1\n");
    ASSERT_TRUE(vellora_view_installed(m.ctx));
    view::reset_capture(nullptr);
    // The game draws the object whose descriptor is at 0x05:0x4100 (LD
    // A,(HL+) at 0x1DC5), its return address 0x5000 in the descriptor's
    // bank naming the graphics word 0x6000, into shadow OAM page 0xD7.
    m.hram(0xFFD9) = 0xD7;
    m.hram16(0xFFE1, 300);
    m.hram16(0xFFE3, 40);
    m.hram16(0xFF92, uint16_t(-20));
    m.hram16(0xFF94, 16);
    for (int i = 0; i < 3; ++i) {
        m.ctx->sp = 0xCFF0;
        for (uint16_t w : {kReturnSpot, uint16_t(0x5000)}) gb_push16(m.ctx, w);
        ASSERT_TRUE(m.run(0x05, 0x1DC2));
    }
    ASSERT_EQ(view::pending(0).count, 3u);
    const view::ViewSprite& s = view::pending(0).records[2];
    EXPECT_EQ(s.x, 280);
    EXPECT_EQ(s.y, 56);
    EXPECT_EQ(s.bank, 5);
    EXPECT_EQ(s.descriptor, 0x4100);
    EXPECT_EQ(s.graphics, 0x6000);
    // Another page, or a descriptor whose part count is no count: nothing.
    m.hram(0xFFD9) = 0xC0;
    m.ctx->sp = 0xCFF0;
    for (uint16_t w : {kReturnSpot, uint16_t(0x5000)}) gb_push16(m.ctx, w);
    ASSERT_TRUE(m.run(0x05, 0x1DC2));
    EXPECT_EQ(view::pending(0).count, 3u);

    // The frame's commit (LDH A,(0xD7) at 0x01:0x667C) with page 0xD7 the
    // DMA source: the page's list becomes the latched one, the page the
    // game fills next is emptied.
    view::latched().count = 0;
    m.ctx->io[0x46] = 0xD7;
    m.hram(0xFFD7) = 0;
    ASSERT_TRUE(m.call(0x01, 0x667C));
    EXPECT_EQ(view::latched().count, 3u);
    EXPECT_EQ(view::latched().records[2].descriptor, 0x4100);
    EXPECT_EQ(view::pending(0).count, 0u);
    m.ctx->custom.width = m.ctx->custom.height = 0;
}

TEST(TranslatedFeatures, extra_slots_run_from_the_object_loop_and_join_the_draw_lists) {
    Machine m("expanded_view=1\n");
    ASSERT_EQ(vellora_slot_count(m.ctx), 157);
    EXPECT_EQ(m.ask(0x00, 0x1312), 157) << "the object loop's count";

    // Two extra slots alive: the object loop runs the later one first,
    // each through its own stub, then the game's loop goes on with A = 3.
    for (int i : {40, 100}) {
        m.slot(i, 0) = 0x00;
        m.routine(i, 0x05, 0x4200);
    }
    VelloraSlotCounts before{}, after{};
    vellora_slots_counts(&before);
    m.clear_notes();
    ASSERT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
    EXPECT_EQ(m.notes(), (std::vector<uint16_t>{slot_address(100), slot_address(40)}));
    EXPECT_EQ(m.ctx->a, 3);
    EXPECT_EQ(m.ctx->sp, 0xCFF0);
    vellora_slots_counts(&after);
    EXPECT_EQ(after.extra_moves - before.extra_moves, 2u);

    // Slot 40 draws in list 0: registered at 0x13:0x4484, the game's count
    // of that list (0x01:0x4E97) then takes it in, and the list's entry
    // (0x01:0x4E6E, through HL+) names its slot.
    // The game sets its table aside (the read at 0x05:0x6D10) and puts it
    // back (0x6D28): the extended table is held meanwhile, its bytes kept.
    m.slot(120, 9) = 0x11;
    ASSERT_TRUE(m.call(0x05, 0x6D10, 0, 3));
    EXPECT_EQ(slot_extension(m.ctx)->held, 157);
    m.slot(120, 9) = 0x22;
    ASSERT_TRUE(m.call(0x05, 0x6D28, 0, 3));
    EXPECT_EQ(slot_extension(m.ctx)->held, 0);
    EXPECT_EQ(vellora_slot_count(m.ctx), 157);
    EXPECT_EQ(m.slot(120, 9), 0x11);

    m.slot16(40, 44, 0xD340);
    m.slot(100, 0) = 0xFF;
    ASSERT_TRUE(m.call(0x13, 0x4481, 0, 7));
    ASSERT_TRUE(m.call(0x01, 0x4E97, 0, 7));
    EXPECT_EQ(m.ctx->a, 1) << "one entry";
    ASSERT_TRUE(m.call(0x01, 0x4E6E, 0, 7));
    EXPECT_EQ(m.ctx->e, uint8_t(slot_address(40)));
    EXPECT_EQ(m.ctx->h, uint8_t(slot_address(40) >> 8));
}

TEST(TranslatedFeatures, the_jump_stubs_in_work_ram_and_hram_and_the_dma_routine_run_as_the_game_placed_them) {
    Machine m("expanded_view=1\n");
    // The game's fixed stubs (JP nn) and the echo of the two in work RAM,
    // each to the object routine at 0x05:0x4200 that notes BC.
    for (uint16_t stub : {0xC374, 0xC385, 0xFFA1, 0xFFA3, 0xE374, 0xE385}) {
        SCOPED_TRACE(stub);
        const uint16_t at = stub >= 0xE000 && stub < 0xFE00 ? uint16_t(stub - 0x2000) : stub;
        const uint8_t jp[] = {0xC3, 0x00, 0x42};
        for (int i = 0; i < 3; ++i) {
            if (at >= 0xFF80) m.hram(uint16_t(at + i)) = jp[i];
            else m.wram(uint16_t(at + i)) = jp[i];
        }
        // Each counted as its own transfer.
        const int kind = stub == 0xC374   ? kTransferFixedStub
                         : stub == 0xC385 ? kTransferStubC385
                         : stub == 0xFFA1 ? kTransferStubFFA1
                         : stub == 0xFFA3 ? kTransferStubFFA3
                         : stub == 0xE374 ? kTransferStubE374
                                          : kTransferStubE385;
        const uint64_t taken = m.transfers(kind);
        m.clear_notes();
        m.ctx->sp = 0xCFF0;
        gb_push16(m.ctx, kReturnSpot);
        m.ctx->b = 0x12;
        m.ctx->c = 0x34;
        m.ctx->d = uint8_t(kNotes >> 8);
        m.ctx->e = uint8_t(kNotes);
        ASSERT_TRUE(m.run(0x05, stub));
        EXPECT_EQ(m.notes(), std::vector<uint16_t>{0x1234});
        EXPECT_EQ(m.transfers(kind), taken + 1);
        for (int i = 0; i < 3; ++i) {
            if (at >= 0xFF80) m.hram(uint16_t(at + i)) = 0;
            else m.wram(uint16_t(at + i)) = 0;
        }
    }
    // A slot's routine stub in the extension (slot 40 at 0xE3B0).
    m.routine(40, 0x05, 0x4200);
    const uint64_t stubs = m.transfers(kTransferSlotStub);
    m.clear_notes();
    m.ctx->sp = 0xCFF0;
    gb_push16(m.ctx, kReturnSpot);
    m.ctx->b = uint8_t(slot_address(40) >> 8);
    m.ctx->c = uint8_t(slot_address(40));
    m.ctx->d = uint8_t(kNotes >> 8);
    m.ctx->e = uint8_t(kNotes);
    ASSERT_TRUE(m.run(0x05, uint16_t(slot_address(40) + 26), 3));
    EXPECT_EQ(m.notes(), std::vector<uint16_t>{slot_address(40)});
    EXPECT_EQ(m.transfers(kTransferSlotStub), stubs + 1);
    // The game's OAM-DMA routine in HRAM copies its shadow page 0xD7.
    const uint8_t dma[] = {0x3E, 0xD7, 0xE0, 0x46, 0x3E, 0x28, 0x3D, 0x20, 0xFD, 0xC9};
    for (size_t i = 0; i < sizeof dma; ++i) m.hram(uint16_t(0xFF80 + i)) = dma[i];
    gb_write8(m.ctx, 0xFF70, 1);
    for (int i = 0; i < 160; ++i) m.ctx->wram[0x1000 + 0x700 + i] = uint8_t(i * 3 + 1);
    const uint64_t runs = m.transfers(kTransferDmaRoutine);
    ASSERT_TRUE(m.call(0x01, 0xFF80));
    EXPECT_GT(m.transfers(kTransferDmaRoutine), runs) << "each of its instructions run by the layer";
    int copied = 0;
    for (int i = 0; i < 160; ++i) copied += m.ctx->oam[i] == uint8_t(i * 3 + 1);
    EXPECT_EQ(copied, 160);
}

TEST(TranslatedFeatures, moves_and_dance_answer_at_banks_6_and_0x0e) {
    Machine m("smooth_moves=1\nwhip_moving=2\nair_speed_b=1\neasy_dance=1\nquick_steps=1\ntransform_invincible=1\n"
              "reduce_input_lag=0\n");
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    struct Row {
        const char* what;
        uint8_t held, pressed, a;
        uint16_t state;  // her slot's word 2 before
        std::vector<std::pair<uint16_t, int>> answers;
    };
    const Row rows[] = {
        {"cancel runs left at once over the three bytes", kB | kLeft, kB, 0, 0,
         {{0x5E56, 0xFF}, {0x5E59, 0xFD}, {0x5E5C, 0xFF}}},
        {"without a direction she stops as the game has it", kB, kB, 0, 0, {{0x5E56, 0x00}}},
        {"the whip test is blind to B while she runs", kB | kRight, kB, 0, 0, {{0x4AD6, 0x00}}},
        {"the whip test stands without a direction", kB, kB, 0, 0, {{0x4AD6, 0x02}}},
        {"air speed keeps the B speed", kB, 0, 0x35, 0, {{0x5637, 0x35 ^ 0xFF}}},
        {"air speed released", 0, 0, 0x35, 0, {{0x5637, 0x35}}},
        {"select on a landing enters the dance", 0, kSelect, 0, 0x4179,
         {{0x56BB, 0x79}, {0x56BE, 0x41}, {0x56C1, 0x0E}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        vellora_moves_forget();
        m.pad(r.held, r.pressed);
        m.slot16(0, 2, r.state);
        asks().clear();
        m.ctx->a = r.a;
        ASSERT_TRUE(m.call(0x06, routine_of(0x06, r.answers.front().first), kHer, 3));
        for (const auto& [address, answer] : r.answers) {
            const std::vector<uint8_t> got = m.answers(0x06, address);
            ASSERT_FALSE(got.empty()) << std::hex << address;
            EXPECT_EQ(got.back(), answer) << std::hex << address;
        }
        if (r.answers.front().first == 0x5E56 && r.held & kLeft) {
            EXPECT_EQ(m.slot(0, 49), 1);
            EXPECT_EQ(m.slot(0, 100), 10);
        }
    }
    // The dance's step test answers the complement, so every press counts.
    m.pad(0, 0);
    EXPECT_EQ(m.ask(0x0E, 0x4D54, kHer, 0x12), 0xED);
    // After the dance her invincibility is skipped: 0x06:0x72D2 goes on at
    // 0x7265 with the flag at 0xCB56 set.
    m.wram16(0xCA13, kReturnSpot);
    m.wram(0xCB56) = 0;
    m.ctx->sp = 0xCFF0;
    for (uint16_t w : {uint16_t(0x0E00), kReturnSpot, uint16_t(0x407F), uint16_t(0x1A5B)}) gb_push16(m.ctx, w);
    const uint64_t dances = m.transfers(kTransferDance);
    ASSERT_TRUE(m.run(0x06, 0x72D2));
    EXPECT_EQ(m.wram(0xCB56), 1);
    EXPECT_EQ(m.transfers(kTransferDance), dances + 1);
}

// Every byte of the forms' speed triples and every step site, as the
// translated routine that holds it asks: the faster figure with B held, the
// game's own without.
TEST(TranslatedFeatures, forms_triples_and_steps_give_their_figures) {
    Machine m("smooth_moves=1\nsmooth_forms=1\nreduce_input_lag=0\nwhip_moving=2\nair_speed_b=1\n");
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    for (const form_figures::FormFigure& c : form_figures::kFormFigures) {
        vellora_forms_forget();
        m.wram(0xCB72) = c.form;
        m.pad(kB, 0);
        EXPECT_EQ(m.ask(c.bank, c.address), c.with_b) << std::hex << int(c.bank) << ":" << c.address;
        m.pad(0, 0);
        EXPECT_EQ(m.ask(c.bank, c.address), c.game) << "without B " << std::hex << c.address;
    }
}

TEST(TranslatedFeatures, forms_answer_for_their_form_and_move_the_crawler_on) {
    Machine m("smooth_moves=1\nsmooth_forms=1\nreduce_input_lag=0\nwhip_moving=2\nair_speed_b=1\n");
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    struct Case {
        const char* what;
        uint8_t form, bank;
        uint16_t address;
        uint8_t held, a;
        int expected;
    };
    const Case cases[] = {
        {"a direction cancels the climber's whip test", kClimber, 0x0D, 0x4578, kB | kLeft, 0, 0x00},
        {"without a direction the whip test stands", kClimber, 0x0D, 0x4578, kB, 0, 0x02},
        {"the gloomkin's whip test", kGloomkin, 0x1C, 0x4E63, kB | kRight, 0, 0x00},
        {"air speed follows B", kGloomkin, 0x1C, 0x5724, kB, 0x12, 0xED},
        {"air speed without B", kClimber, 0x0D, 0x4E74, 0, 0x12, 0x12},
        {"faster climb left, middle byte", kClimber, 0x0D, 0x4B76, kB, 0, 0xFD},
        {"faster climb right, middle byte", kGloomkin, 0x1C, 0x5154, kB, 0, 0x02},
        {"climb without B stands", kClimber, 0x0D, 0x4B76, 0, 0, 0xFE},
        {"climb step doubled", kClimber, 0x0D, 0x4B9D, kB, 0, 0x80},
        {"crawler step doubled", kCrawler, 0x13, 0x61AD, kB, 0, 0x02},
        {"gloomkin web step doubled", kGloomkin, 0x1C, 0x625D, kB, 0, 0x80},
        {"crawler air speed", kCrawler, 0x13, 0x52A3, kB, 0, 0x02},
        {"crawler's compare always equal", kCrawler, 0x13, 0x612C, 0, 0x37, 0x37},
        {"gloomkin's compare always equal", kGloomkin, 0x1C, 0x6233, 0, 0x05, 0x05},
        {"another form's site is left alone", kClimber, 0x13, 0x612C, 0, 0x37, 0x02},
        {"the human form is left alone", kHuman, 0x0D, 0x4B9D, kB, 0, 0x40},
    };
    for (const Case& c : cases) {
        vellora_forms_forget();
        m.wram(0xCB72) = c.form;
        m.pad(c.held, 0);
        EXPECT_EQ(m.ask(c.bank, c.address, kHer, c.a), c.expected) << c.what;
    }
    // While another slot's code runs, nothing is hers.
    m.wram(0xCB72) = kCrawler;
    EXPECT_EQ(m.ask(0x13, 0x612C, 0xD07E, 0x37), 0x02);

    // The crawler's routine at her stub: moved on at 0x13:0x4BE5 with her
    // run speed, facing the way she is held.
    m.routine(0, 0x13, 0x4CA0);
    m.pad(kB | kLeft, 0);
    for (int k = 0; k < 3; ++k) m.slot(0, 65 + k) = 0;
    const uint64_t moved = m.transfers(kTransferFormRoutine);
    m.ctx->sp = 0xCFF0;
    gb_push16(m.ctx, kReturnSpot);
    m.ctx->b = uint8_t(kHer >> 8);
    m.ctx->c = uint8_t(kHer);
    ASSERT_TRUE(m.run(0x13, uint16_t(kHer + 26), 3));
    EXPECT_EQ(m.transfers(kTransferFormRoutine), moved + 1);
    EXPECT_EQ(uint32_t(m.slot(0, 65) | m.slot(0, 66) << 8 | m.slot(0, 67) << 16), 0xFFFDFFu);
    EXPECT_EQ(m.slot(0, 49), 1);
}

TEST(TranslatedFeatures, map_keeps_the_town_and_erases_a_files_record) {
    Machine m("map=1\nmarrowcart_stays=1\n");
    // The town stays when asked: the roll at 0x12:0x4260 answers 0xFF.
    m.wram(0xCAB9) = 2;
    EXPECT_EQ(m.ask(0x12, 0x4260, 0, 0), 0xFF);
    EXPECT_EQ(m.wram(0xCAB9), 4);
    vellora_set_marrowcart_stays(0);
    m.wram(0xCAB9) = 2;
    EXPECT_EQ(m.ask(0x12, 0x4260, 0, 0), 0x06);
    EXPECT_EQ(m.wram(0xCAB9), 2);

    // A file erased (0x04:0x4D4E): its part of cartridge RAM zeroed, the
    // other files' left alone.
    m.wram(0xCD1D) = 1;
    for (int i = 0; i < 1536; ++i) {
        m.ctx->eram[3072 + i] = 0x11;
        m.ctx->eram[3072 + 1536 + i] = 0x22;
    }
    m.ctx->eram_dirty = 0;
    ASSERT_GE(m.ask(0x04, 0x4D4E, 0, 0), 0);
    EXPECT_EQ(m.ctx->eram_dirty, 1);
    int zero = 0, kept = 0;
    for (int i = 0; i < 1536; ++i) {
        zero += m.ctx->eram[3072 + 1536 + i] == 0;
        kept += m.ctx->eram[3072 + i] == 0x11;
    }
    EXPECT_EQ(zero, 1536);
    EXPECT_EQ(kept, 1536);
}

uint32_t colour(int j, int set = 0) {
    const unsigned r = unsigned(j + set) & 31, b = unsigned(j) & 31;
    return 0xFF000000u | (r * 255 / 31) << 16 | (b * 255 / 31);
}

TEST(TranslatedFeatures, hud_shows_the_buttons_with_the_menu_icons_of_the_image) {
    vellora_hud_forget();
    Machine m("transform_buttons=1\nhud=4\nhud_columns=4\noriginal_gbc_colors=0\n");
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    m.wram(0xCB1B) = 0x1F;  // every dance learned
    m.wram16(0xCA7D, 9);    // 9 gems: the heal would do nothing
    m.wram(0xCB72) = 1;     // she is the climber
    std::vector<uint32_t> pixels(kHudMax * kHudMax);
    int w = 0, h = 0;
    auto at = [&](int x, int y) { return pixels[size_t(y * w + x)]; };
    ASSERT_EQ(vellora_hud_draw(m.ctx, pixels.data(), &w, &h), 1);
    EXPECT_EQ(w, 107);
    EXPECT_EQ(h, 53);
    // The climber's button is framed; the charger's is lit with its edge lines.
    EXPECT_EQ(at(0, 0), colour(12));
    EXPECT_EQ(at(24, 24), colour(12));
    EXPECT_EQ(at(27, 0), colour(11));
    EXPECT_EQ(at(28, 1), colour(8));
    EXPECT_EQ(at(29, 2), colour(9));
    // Each icon, the menu's 4 x 4 block, centred at 11..14 in colour 11.
    EXPECT_EQ(at(27 + 11, 11), colour(11));
    EXPECT_EQ(at(27 + 10, 11), colour(9));
    // The heal is dark with 9 gems; lit once the translated code's heal
    // would do something.
    EXPECT_EQ(at(11, 27 + 11), colour(10));
    m.wram16(0xCA7D, 10);
    m.wram(0xCA80) = 1;
    ASSERT_EQ(vellora_hud_draw(m.ctx, pixels.data(), &w, &h), 1);
    EXPECT_EQ(at(11, 27 + 11), colour(11));
    // Nothing to show with no dance learned, or her slot free.
    m.wram(0xCB1B) = 0;
    EXPECT_EQ(vellora_hud_draw(m.ctx, pixels.data(), &w, &h), 0);
    m.wram(0xCB1B) = 0x1F;
    m.slot(0, 0) = 0xFF;
    EXPECT_EQ(vellora_hud_draw(m.ctx, pixels.data(), &w, &h), 0);
    vellora_hud_forget();
}

TEST(TranslatedFeatures, text_colour_choice_hurry_and_the_hold_limit_of_speed_10) {
    {
        // The colour choice (CP 0x03 at 0x1CB6 with the game's 3 in A): the
        // game's own colours compare unequal, so it keeps its original set.
        Machine m("original_gbc_colors=1\n");
        struct Row {
            int original;
            uint8_t z;
        };
        for (const Row r : {Row{1, 0}, Row{0, 1}}) {
            vellora_set_original_colors(r.original);
            m.ctx->a = 0x03;
            ASSERT_TRUE(m.call(0x01, 0x1CB6));
            EXPECT_EQ(m.ctx->f_z, r.z) << r.original;
        }
    }
    {
        // The text hurry (AND 0x07 at 0x1A:0x70CB): while B is held and for
        // twelve frames after, the game's letter delay is 0.
        vellora_text_reset();
        Machine m("text_speed=3\n");
        auto delay = [&]() {
            m.ctx->a = 0xFF;
            EXPECT_TRUE(m.call(0x1A, 0x70CB, 0, 3));
            return m.ctx->a;
        };
        m.hram(0xFF8B) = kB;
        ASSERT_TRUE(m.call(0x01, 0x130B, 0, 3));
        EXPECT_EQ(delay(), 0);
        m.hram(0xFF8B) = 0;
        for (int f = 0; f < 12; ++f) ASSERT_TRUE(m.call(0x01, 0x130B, 0, 3));
        EXPECT_EQ(delay(), 0) << "twelve frames after B";
        ASSERT_TRUE(m.call(0x01, 0x130B, 0, 3));
        EXPECT_EQ(delay(), 0x07);
        vellora_set_text_speed(0);
        m.hram(0xFF8B) = kB;
        EXPECT_EQ(delay(), 0x07) << "text speed 0 leaves the game's delay";
        vellora_text_reset();
    }
    {
        // Text speed 10 with B held: every letter of the frame waits no
        // frame, and the frame may be held up to 128 frames' time while the
        // text runs; the limit goes back a frame after the last letter.
        vellora_text_reset();
        Machine m("text_speed=10\nremove_slowdown=1\n");
        const uint32_t limit = m.ctx->hooks.frame_hold_limit;
        m.hram(0xFF8B) = kB;
        int letters = 0;
        for (; letters < 32; ++letters) {
            m.slot(1, 23) = 1;
            m.ctx->a = 0x1C;
            ASSERT_TRUE(m.call(0x01, 0x1345, 0xD07E, 3, 0x55F7));
            if (m.slot(1, 23) != 0) break;
        }
        EXPECT_EQ(letters, 32);
        EXPECT_EQ(m.ctx->hooks.frame_hold_limit, 8988672u);
        ASSERT_TRUE(m.call(0x01, 0x130B, 0, 3));
        EXPECT_EQ(m.ctx->hooks.frame_hold_limit, 8988672u) << "the text ran this frame";
        ASSERT_TRUE(m.call(0x01, 0x130B, 0, 3));
        EXPECT_EQ(m.ctx->hooks.frame_hold_limit, limit);
        m.hram(0xFF8B) = 0;
        vellora_text_reset();
    }
}

TEST(TranslatedFeatures, the_flier_and_the_charger_steer_from_her_stub) {
    Machine m("smooth_moves=1\nsmooth_forms=1\nreduce_input_lag=0\n");
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    m.wram(0xCB70) = 0;
    m.wram(0xCB79) = 0;
    auto speed = [&]() { return uint32_t(m.slot(0, 65) | m.slot(0, 66) << 8 | m.slot(0, 67) << 16); };
    struct Row {
        const char* what;
        uint8_t form;
        uint16_t routine;
        uint8_t held, facing, flapping;
        uint32_t speed;
        uint8_t facing_after;
    };
    const Row rows[] = {
        {"the flier gathers speed leftwards, less the drag", kFlier, 0x751F, kLeft, 0, 0, 0xFFFFF8, 1},
        {"no drag while she flaps", kFlier, 0x751F, kLeft, 0, 1, 0xFFFFF0, 1},
        {"rightwards", kFlier, 0x751F, kRight, 1, 1, 0x000010, 0},
        {"the charger turns back at once against her facing", kCharger, 0x5F1E, kLeft, 0, 0, 0xFFFEFF, 0},
        {"and the other way", kCharger, 0x5F1E, kRight, 1, 0, 0x000100, 1},
        {"held along her facing she keeps none", kCharger, 0x5F1E, kRight, 0, 0, 0x000000, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        vellora_forms_forget();
        m.wram(0xCB72) = r.form;
        m.wram(0xCB54) = r.flapping;
        m.routine(0, 0x0D, r.routine);
        m.slot(0, 49) = r.facing;
        for (int k = 0; k < 3; ++k) m.slot(0, 65 + k) = 0;
        m.pad(r.held, 0);
        m.ctx->sp = 0xCFF0;
        gb_push16(m.ctx, kReturnSpot);
        m.ctx->b = uint8_t(kHer >> 8);
        m.ctx->c = uint8_t(kHer);
        ASSERT_TRUE(m.run(0x0D, uint16_t(kHer + 26), 3)) << "her routine ran on after the stub";
        EXPECT_EQ(speed(), r.speed);
        EXPECT_EQ(m.slot(0, 49), r.facing_after);
    }
    m.pad(0, 0);
}

TEST(TranslatedFeatures, expanded_view_draws_each_frame_from_the_camera_the_translated_code_committed) {
    Machine m("expanded_view=1\n");
    ASSERT_TRUE(vellora_view_installed(m.ctx));
    ASSERT_TRUE(m.ctx->ppu->lcdc & 0x80);
    // The loop reads the built scroll (bank 3) and commits the camera
    // (0x0A57) every frame; the frame's snapshot takes the committed one.
    m.wram16(0xC9D2, 8);
    m.wram16(0xC9D4, 4);
    m.wram16(0xC9FB, 300);
    m.wram16(0xC9FD, 200);
    m.wram(0xC123) = 0x5A;
    for (int f = 0; f < 2; ++f) gb_run_frame(m.ctx);
    const view::ViewFrame& fr = view::frame();
    EXPECT_EQ(fr.camera_x, 292);
    EXPECT_EQ(fr.camera_y, 196);
    EXPECT_EQ(fr.scroll_x, 300);
    EXPECT_EQ(fr.scroll_y, 200);
    EXPECT_EQ(fr.wram[0x123], 0x5A) << "the frame's memory as it left it";
    // The camera moved on: the frame after it shows it.
    m.wram16(0xC9FB, 340);
    for (int f = 0; f < 2; ++f) gb_run_frame(m.ctx);
    EXPECT_EQ(view::frame().camera_x, 332);
    m.ctx->custom.width = m.ctx->custom.height = 0;
}

TEST(TranslatedFeatures, the_object_loop_mends_the_free_list_and_frees_orphaned_pieces) {
    Machine m("expanded_view=1\n");
    const int n = vellora_slot_count(m.ctx);
    ASSERT_EQ(n, 157);
    // Every slot free and chained, but slot 5, still in the chain, is in
    // use; slot 10 is a piece whose owner is gone (bank 9's 0x56F8 with the
    // game's empty routine and nobody's child), slot 11 the same with slot
    // 12 its child.
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < 126; ++k) m.slot(i, k) = 0;
        m.slot(i, 0) = 0xFF;
        m.slot(i, 26) = m.slot(i, 41) = 0xC3;
        m.slot16(i, 124, i + 1 < n ? slot_address(i + 1) : 0);
    }
    m.hram16(0xFFB3, slot_address(0));
    m.slot(5, 0) = 0x00;
    for (int i : {10, 11}) {
        m.slot(i, 0) = 0x00;
        m.slot(i, 4) = 0x09;
        m.slot16(i, 2, 0x56F8);
        m.slot16(i, 27, 0x0C41);
    }
    m.slot(12, 0) = 0x00;
    m.slot16(12, 97, slot_address(11));
    VelloraSlotCounts before{}, after{};
    vellora_slots_counts(&before);
    ASSERT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
    vellora_slots_counts(&after);
    EXPECT_EQ(after.slot_repairs, before.slot_repairs + 1);
    EXPECT_EQ(after.orphans_freed, before.orphans_freed + 1);
    // The orphan freed on top of the list; the chain goes round slot 5 and
    // the pieces still in use.
    EXPECT_EQ(m.slot(10, 0), 0xFF);
    EXPECT_EQ(m.slot(11, 0), 0x00) << "a piece with a child stays";
    EXPECT_EQ(m.hram16(0xFFB3), slot_address(10));
    std::vector<bool> seen(size_t(n), false);
    int free_count = 0;
    for (uint16_t at = m.hram16(0xFFB3); at && free_count <= n; ++free_count) {
        const int i = vellora_slot_index(m.ctx, at);
        ASSERT_GE(i, 0);
        ASSERT_FALSE(seen[size_t(i)]) << "slot " << i << " twice";
        EXPECT_EQ(m.slot(i, 0), 0xFF) << "slot " << i << " is in use";
        seen[size_t(i)] = true;
        at = m.slot16(i, 124);
    }
    EXPECT_EQ(free_count, n - 3);
    EXPECT_EQ(m.wram(0xC397), 3) << "the live count";
}

TEST(TranslatedFeatures, expanded_view_releases_far_objects_early_when_slots_run_short) {
    Machine m("expanded_view=1\n");
    widen_world(m);
    ASSERT_TRUE(view::activation_widened(m.ctx));
    const view::Box b = view::spawn_box(m.ctx);
    view::WidenState& w = view::widen_state();
    // Slot 3 beyond the game's screen and window, where the game would
    // release it; its left word at 0x11CD and the right word's low byte at
    // 0x1246 (the object two words up the stack there).
    m.slot(3, 0) = 0x00;
    place(m, 3, 1400, 420);
    m.wram16(0xCFF2, slot_address(3));
    // The game's left word 768 and the widened one differ in both bytes:
    // the answer, once given, holds for the word's second byte too.
    m.hram16(0xFFB5, 768);
    ASSERT_NE((b.left - 72) >> 8, 768 >> 8);
    const uint16_t head = m.hram16(0xFFB3);
    auto left = [&]() {
        EXPECT_TRUE(m.call(0x01, 0x11CD, slot_address(3), 3));
        return int(int16_t(m.ctx->a | m.ctx->h << 8));
    };
    struct Row {
        const char* what;
        bool free;  // thirteen slots free, else none
        int x;
        int left;   // the word answered
        bool released;
    };
    const Row rows[] = {
        {"slots to spare: the widened window keeps it", true, 1400, b.left - 72, false},
        {"no slot free: released early, the game's own window", false, 1400, 768, true},
        {"no slot free, but inside the game's own window: kept", false, 990, b.left - 72, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        gb_run_frame(m.ctx);  // answers hold for one frame
        m.hram16(0xFFB3, r.free ? head : 0);
        place(m, 3, r.x, 420);
        const int32_t early = w.early_releases;
        EXPECT_EQ(left(), r.left);
        ASSERT_TRUE(m.call(0x01, 0x1246, slot_address(3), 3));
        EXPECT_EQ(w.early_releases - early, r.released ? 1 : 0);
        if (r.released) {
            EXPECT_EQ(m.ctx->a, uint8_t(960 + 72)) << "the game's right word";
        }
    }
    m.hram16(0xFFB3, head);
    m.ctx->custom.width = m.ctx->custom.height = 0;
}

TEST(TranslatedFeatures, hud_shows_the_heal_dark_once_the_translated_code_healed) {
    vellora_hud_forget();
    Machine m("transform_buttons=1\nhud=4\nhud_columns=4\noriginal_gbc_colors=0\nreduce_input_lag=0\n");
    m.wram16(0xCA13, kHer);
    m.slot(0, 0) = 0x00;
    m.wram(0xCB1B) = 0x1F;
    m.wram16(0xCA7D, 10);
    m.wram(0xCA80) = 1;
    m.wram(0xCA82) = 2;
    m.wram(0xCB72) = kClimber;
    std::vector<uint32_t> pixels(kHudMax * kHudMax);
    int w = 0, h = 0;
    auto heal_icon = [&]() {
        EXPECT_EQ(vellora_hud_draw(m.ctx, pixels.data(), &w, &h), 1);
        return pixels[size_t((27 + 11) * w + 11)];
    };
    EXPECT_EQ(heal_icon(), colour(11)) << "lit: ten gems and a heart to fill";
    // The heal asked for: the translated code's frame sites run it (its
    // routine at 0x0E:4421 fills the heart), then the game's frames go on.
    vellora_transform_request(6);
    ASSERT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
    ASSERT_TRUE(m.call(0x01, 0x1E00, kHer, 3));
    ASSERT_TRUE(m.call(0x01, 0x130B, kHer, 3));
    ASSERT_EQ(m.wram(0xCFFA), 0x5A);
    EXPECT_EQ(m.wram(0xCA80), 2);
    for (int f = 0; f < 2; ++f) gb_run_frame(m.ctx);
    EXPECT_EQ(heal_icon(), colour(10)) << "dark: the heal would heal nothing";
    EXPECT_EQ(pixels[size_t(11 * w + 27 + 11)], colour(11)) << "the charger's stays lit";
    vellora_hud_forget();
}

TEST(TranslatedFeatures, the_object_loop_files_stray_nodes_and_reaps_lost_platforms) {
    Machine m("expanded_view=1\n");
    ASSERT_EQ(vellora_slot_count(m.ctx), 157);
    auto node = [&](uint16_t address) -> uint8_t& { return m.ctx->wram[7 * 0x1000 + (address - 0xD000)]; };
    auto node16 = [&](uint16_t address) { return uint16_t(node(address) | node(uint16_t(address + 1)) << 8); };
    // The game has set its pool up; the extension's nodes are the free list,
    // no node is live, and the game's twelve nodes are on no list: node 3
    // belongs to slot 7, the others to nobody.
    node(0xDD42) = 0xC3;
    m.hram16(0xFFEA, 0xE000);
    m.hram16(0xFFEC, 0);
    for (int k = 0; k < 12; ++k)
        for (int b = 0; b < 19; ++b) node(uint16_t(0xDD40 + 19 * k + b)) = b == 2 || b == 5 || b == 8 || b == 11 ? 0xC3 : 0;
    const uint16_t node3 = 0xDD40 + 19 * 3;
    node(node3) = uint8_t(slot_address(7));
    node(uint16_t(node3 + 1)) = uint8_t(slot_address(7) >> 8);
    m.slot(7, 0) = 0x00;
    m.slot16(7, 29, node3);
    VelloraSlotCounts before{}, after{};
    vellora_slots_counts(&before);
    ASSERT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
    vellora_slots_counts(&after);
    EXPECT_EQ(after.node_repairs - before.node_repairs, 12u);
    EXPECT_EQ(m.hram16(0xFFEC), node3) << "slot 7's node live";
    EXPECT_EQ(node16(uint16_t(node3 + 16)), 0) << "alone";
    EXPECT_EQ(m.wram(0xCA03), 1) << "the live node count";
    int free_nodes = 0;
    for (uint16_t at = m.hram16(0xFFEA); at && free_nodes < 200; ++free_nodes)
        at = at >= 0xE000 ? uint16_t(slot_extension(m.ctx)->nodes[at - 0xE000 + 16] |
                                      slot_extension(m.ctx)->nodes[at - 0xE000 + 17] << 8)
                          : node16(uint16_t(at + 16));
    EXPECT_EQ(free_nodes, 157 + 11);

    // A platform of bank 9 (state 0x47E0) in slot 8 that no keeper holds is
    // freed; held by the keeper at 0xC01F it stays while the scene is not
    // the platform's (0xCC06 other than 7).
    struct Row {
        bool kept_by_keeper;
        bool reaped;
    };
    for (const Row r : {Row{false, true}, Row{true, false}}) {
        SCOPED_TRACE(r.kept_by_keeper);
        m.slot(8, 0) = 0x00;
        m.slot(8, 4) = 0x09;
        m.slot16(8, 2, 0x47E0);
        m.slot(8, 36) = m.slot(8, 39) = m.slot(8, 40) = 0;
        m.wram16(0xC01F, r.kept_by_keeper ? slot_address(8) : 0);
        m.wram(0xCC06) = 0;
        ASSERT_TRUE(m.call(0x01, 0x0C4B, 0, 3));
        EXPECT_EQ(m.slot(8, 0), r.reaped ? 0xFF : 0x00);
        if (r.reaped) {
            EXPECT_EQ(m.hram16(0xFFB3), slot_address(8));
        }
    }
    m.wram16(0xC01F, 0);
}

}  // namespace
