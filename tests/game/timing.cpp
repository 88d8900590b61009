// Frame hold, text speed and input-lag reduction, at the router's sites.
#include <gtest/gtest.h>

#include "fixture.h"
#include "game/layer.h"
#include "game/options.h"
#include "runtime/game_interface.h"

using namespace gamefix;

namespace {

constexpr uint16_t kObject = 0xD07E;  // slot 1

struct FrameTiming : ::testing::Test {
    StateDir dir;
    Machine m;
    void SetUp() override {
        vellora_text_reset();
        vellora_lag_forget(nullptr);
    }
    void TearDown() override {
        vellora_text_reset();
    }

    // The script interpreter about to run operation `op` at bank:address for
    // the object in BC; operands follow the operation byte.
    void script(uint8_t bank, uint16_t address, uint8_t op) {
        m.ctx->a = op;
        m.de(uint16_t(address + 1));
        m.hram(0xFF91) = bank;
        m.bc(kObject);
        vellora_imm_override(m.ctx, 0x00, 0x1345, 0x06);
    }
    void frame() { vellora_imm_override(m.ctx, 0x00, 0x130B, 0x03); }
};

TEST_F(FrameTiming, frame_is_held_while_the_games_frame_is_unfinished_and_an_option_asks) {
    struct Row {
        int remove_slowdown;
        uint8_t frame_done;
        int held;
    };
    for (const Row r : {Row{1, 0, 1}, Row{1, 1, 0}, Row{0, 0, 0}, Row{0, 1, 0}}) {
        vellora_set_remove_slowdown(r.remove_slowdown);
        m.hram(0xFF8F) = r.frame_done;
        EXPECT_EQ(vellora_frame_unfinished(m.ctx), r.held) << r.remove_slowdown << " " << int(r.frame_done);
    }
}

// A text of one-frame letter waits (bank 1, the wait at 0x55F6 reads its
// length from the byte after its operand). Each letter the game sets the
// object's counter to the wait and prints the next letter only once the
// counter is 0; returns the letters printed in one frame.
int letters_in_a_frame(FrameTiming& t) {
    const uint16_t wait = 0x55F6;
    int letters = 0;
    for (int i = 0; i < 32; ++i) {
        t.m.slot(1, 23) = 1;
        t.script(0x01, wait, 0x1C);
        ++letters;
        if (t.m.slot(1, 23) != 0) break;  // this letter waits for the next frame
    }
    t.frame();
    return letters;
}

Image text_image() {
    Image im = game_image();
    im.place(0x01, 0x55F6, {0x1C, 0x00, 0x01});  // the wait: operand, length 1
    return im;
}

TEST_F(FrameTiming, text_prints_speed_plus_one_letters_a_frame_while_b_is_held) {
    Machine text(text_image());
    std::swap(m.ctx, text.ctx);
    m.rom_bank(1);
    vellora_set_text_speed(3);
    m.hram(0xFF8B) = 0x02;
    uint64_t waits0, frames0;
    vellora_text_counts(&waits0, &frames0, nullptr);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(letters_in_a_frame(*this), 4) << f;
    uint64_t waits, frames;
    vellora_text_counts(&waits, &frames, nullptr);
    EXPECT_EQ(waits - waits0, 9u);
    EXPECT_EQ(frames - frames0, 9u);

    // B released more than 12 frames ago: every letter waits its frame.
    m.hram(0xFF8B) = 0x00;
    for (int f = 0; f < 13; ++f) letters_in_a_frame(*this);
    EXPECT_EQ(letters_in_a_frame(*this), 1);

    // Speed 0 changes nothing, whatever B does.
    vellora_set_text_speed(0);
    m.hram(0xFF8B) = 0x02;
    EXPECT_EQ(letters_in_a_frame(*this), 1);
    EXPECT_EQ(m.ctx->hooks.frame_hold_limit, 140448u);
}

TEST_F(FrameTiming, speed_ten_raises_the_hold_limit_for_the_frames_it_runs) {
    Machine text(text_image());
    std::swap(m.ctx, text.ctx);
    m.rom_bank(1);
    vellora_set_text_speed(10);
    m.ctx->hooks.frame_hold_limit = 561792;  // as installed with the expanded view
    m.hram(0xFF8B) = 0x02;
    m.hram(0xFF8F) = 0x00;
    EXPECT_EQ(letters_in_a_frame(*this) > 30, true);  // the whole text within the frame
    // Raised from the first shortened wait, through the frame that ran it.
    m.slot(1, 23) = 1;
    script(0x01, 0x55F6, 0x1C);
    EXPECT_EQ(m.ctx->hooks.frame_hold_limit, 8988672u);
    EXPECT_EQ(vellora_text_running(), 1);
    EXPECT_EQ(vellora_frame_unfinished(m.ctx), 1);  // held even without slowdown removal
    frame();
    EXPECT_EQ(m.ctx->hooks.frame_hold_limit, 8988672u);  // that frame sped text up
    frame();
    EXPECT_EQ(m.ctx->hooks.frame_hold_limit, 561792u);  // back after a frame without
    EXPECT_EQ(vellora_text_running(), 0);
}

TEST_F(FrameTiming, signals_pin_the_counters_of_operations_that_count_with_the_text) {
    Image im = game_image();
    im.place(0x0C, 0x52AE, {0x7C, 0x00, 0xC2, 0x05});  // counted byte: word at 0xC200, plus 5
    Machine counted(im);
    std::swap(m.ctx, counted.ctx);
    m.rom_bank(0x0C);
    vellora_set_text_speed(2);

    // 0x30: byte 24 of the object, less one, at its next operation.
    m.slot(1, 24) = 5;
    uint64_t signals0;
    vellora_text_counts(nullptr, nullptr, &signals0);
    script(0x0C, 0x5140, 0x30);
    m.slot(1, 24) = 2;  // the sped-up text ran the counter on
    script(0x0C, 0x6000, 0x00);
    EXPECT_EQ(m.slot(1, 24), 4);
    // Unchanged pin, and 0 stays 0.
    script(0x0C, 0x518E, 0x30);
    m.slot(1, 24) = 9;
    script(0x0C, 0x6000, 0x00);
    EXPECT_EQ(m.slot(1, 24), 4);
    m.slot(1, 24) = 0;
    script(0x11, 0x5599, 0x30);
    m.slot(1, 24) = 7;
    script(0x0C, 0x6000, 0x00);
    EXPECT_EQ(m.slot(1, 24), 0);

    // 0x7C: the counted byte at (word at 0xC200) + 5, plus one.
    m.wram16(0, 0xC200, kObject);
    m.slot(1, 5) = 3;
    script(0x0C, 0x52AE, 0x7C);
    m.slot(1, 5) = 1;
    script(0x0C, 0x6000, 0x00);
    EXPECT_EQ(m.slot(1, 5), 4);

    // 0x94 at 0x0C:0x6D56 keeps the script flag at 1.
    m.wram(0xCBEB) = 1;
    script(0x0C, 0x6D56, 0x94);
    m.wram(0xCBEB) = 0;
    script(0x0C, 0x6000, 0x00);
    EXPECT_EQ(m.wram(0xCBEB), 1);

    // A signal is only for its own object and lapses at any other's operation.
    script(0x0C, 0x5140, 0x30);
    m.bc(0xD000);
    m.ctx->a = 0;
    vellora_imm_override(m.ctx, 0x00, 0x1345, 0x06);
    m.slot(1, 24) = 9;
    script(0x0C, 0x6000, 0x00);
    EXPECT_EQ(m.slot(1, 24), 9);
    uint64_t signals;
    vellora_text_counts(nullptr, nullptr, &signals);
    EXPECT_EQ(signals - signals0, 5u);
}

// The game's sprite pages, camera and scroll base for the early copy.
void camera_scene(Machine& m, uint16_t old_x, uint16_t new_x) {
    m.hram(0xFF81) = 0xD7;
    m.hram(0xFFD9) = 0xD8;
    m.wram16(0, 0xC9D2, 0x0000);
    m.wram16(0, 0xC9D4, 0x0000);
    vellora_imm_override(m.ctx, 0x03, 0x730E, 0xF8);  // scroll base captured
    m.hram16(0xFFE1, old_x);
    m.hram16(0xFFE3, 0x0040);
    m.wram16(0, 0xC9FB, old_x);
    m.wram16(0, 0xC9FD, 0x0040);
    vellora_imm_override(m.ctx, 0x00, 0x0A50, 0x07);  // the stamp of the previous frame
    vellora_imm_override(m.ctx, 0x00, 0x0A7D, 0xCF);
    m.hram(0xFF81) = 0xD7;
    m.hram16(0xFFE1, new_x);
}

TEST_F(FrameTiming, early_copy_shows_the_new_sprites_shifted_with_the_camera) {
    vellora_set_reduce_input_lag(1);
    camera_scene(m, 0x0100, 0x010A);
    for (int i = 0; i < 160; ++i) m.oam(i) = 0;
    const uint8_t sprites[][2] = {{50, 40}, {50, 160}, {0, 40}, {100, 157}};  // {Y, X}
    for (int i = 0; i < 4; ++i) {
        m.oam(4 * i) = sprites[i][0];
        m.oam(4 * i + 1) = sprites[i][1];
    }
    uint64_t fresh0, original0;
    vellora_input_lag_counts(&fresh0, &original0, nullptr, nullptr);
    EXPECT_EQ(vellora_imm_override(m.ctx, 0x00, 0x0A50, 0x07), 0x07);
    EXPECT_EQ(m.hram(0xFF81), 0xD8);  // the DMA copies the page just filled
    EXPECT_EQ(vellora_imm_override(m.ctx, 0x00, 0x0A7D, 0xCF), 0x4F);
    EXPECT_EQ(m.hram(0xFF81), 0xD7);
    EXPECT_EQ(m.oam(1), 50);          // shifted +10
    EXPECT_EQ(m.oam(4), 0);           // X 160 + 10 leaves the screen: hidden
    EXPECT_EQ(m.oam(5), 160);         // its X kept
    EXPECT_EQ(m.oam(9), 40);          // hidden already: untouched
    EXPECT_EQ(m.oam(12), 100);
    EXPECT_EQ(m.oam(13), 167);        // the last visible column
    uint64_t fresh, original;
    vellora_input_lag_counts(&fresh, &original, nullptr, nullptr);
    EXPECT_EQ(fresh - fresh0, 1u);
    EXPECT_EQ(original - original0, 0u);
    // No early copy this frame: the transfer stays an H-Blank one.
    EXPECT_EQ(vellora_imm_override(m.ctx, 0x00, 0x0A7D, 0xCF), 0xCF);
}

TEST_F(FrameTiming, early_copy_keeps_the_games_timing_where_it_cannot_follow) {
    vellora_set_reduce_input_lag(1);
    struct Row {
        const char* what;
        uint16_t new_x;
        void (*spoil)(Machine&);
    };
    const Row rows[] = {
        {"a camera step of 70 pixels", 0x0146, [](Machine&) {}},
        {"the game's own copy flag", 0x010A, [](Machine& m) { m.wram(0xC37F) = 1; }},
        {"an H-Blank transfer running",
         0x010A,
         [](Machine& m) {
             m.ctx->hdma.hblank_mode = 1;
             m.ctx->hdma.blocks_remaining = 3;
         }},
        {"a page that is not a sprite page", 0x010A, [](Machine& m) { m.hram(0xFFD9) = 0xC0; }},
        {"both pages equal", 0x010A, [](Machine& m) { m.hram(0xFFD9) = 0xD7; }},
    };
    for (const Row& r : rows) {
        Machine fresh_machine;
        std::swap(m.ctx, fresh_machine.ctx);
        camera_scene(m, 0x0100, r.new_x);
        r.spoil(m);
        uint64_t fresh0, original0;
        vellora_input_lag_counts(&fresh0, &original0, nullptr, nullptr);
        vellora_imm_override(m.ctx, 0x00, 0x0A50, 0x07);
        const uint8_t page = m.hram(0xFF81);
        EXPECT_EQ(vellora_imm_override(m.ctx, 0x00, 0x0A7D, 0xCF), 0xCF) << r.what;
        uint64_t fresh, original;
        vellora_input_lag_counts(&fresh, &original, nullptr, nullptr);
        EXPECT_EQ(fresh, fresh0) << r.what;
        EXPECT_EQ(original - original0, 1u) << r.what;
        EXPECT_EQ(page, 0xD7) << r.what;
        vellora_lag_forget(m.ctx);
    }
    // With the option off nothing is counted at all.
    vellora_set_reduce_input_lag(0);
    camera_scene(m, 0x0100, 0x010A);
    uint64_t original0, original;
    vellora_input_lag_counts(nullptr, &original0, nullptr, nullptr);
    vellora_imm_override(m.ctx, 0x00, 0x0A50, 0x07);
    vellora_input_lag_counts(nullptr, &original, nullptr, nullptr);
    EXPECT_EQ(original, original0);
    EXPECT_EQ(m.hram(0xFF81), 0xD7);
}

// Every signal rule at its position, and the counted byte at its limits.
TEST_F(FrameTiming, each_signal_rule_pins_its_figure) {
    struct Rule {
        uint8_t bank, op;
        uint16_t address;
        int pin;  // -1: byte 24 less one; 0: byte 24 as it is; 1: the counted byte plus one
    };
    const Rule rules[] = {
        {0x0C, 0x30, 0x5140, -1}, {0x0C, 0x30, 0x5168, -1}, {0x0C, 0x30, 0x51B8, -1}, {0x0C, 0x30, 0x518E, 0},
        {0x0C, 0x7C, 0x52AE, 1},  {0x0C, 0x7C, 0x52C3, 1},  {0x0C, 0x7C, 0x52DC, 1},  {0x11, 0x30, 0x5599, -1},
        {0x11, 0x30, 0x55B5, -1}, {0x11, 0x30, 0x55F6, -1}, {0x11, 0x30, 0x559F, 0},  {0x11, 0x7C, 0x56F0, 1},
        {0x11, 0x7C, 0x5736, 1},  {0x11, 0x7C, 0x5755, 1},
    };
    Image im = game_image();
    for (const Rule& r : rules)
        if (r.op == 0x7C) im.place(r.bank, r.address, {0x7C, 0x00, 0xC2, 0x05});  // (word at 0xC200) + 5
    Machine counted(im);
    std::swap(m.ctx, counted.ctx);
    vellora_set_text_speed(1);
    m.wram16(0, 0xC200, kObject);
    struct Value {
        uint8_t before, pinned;
    };
    for (const Rule& r : rules) {
        m.rom_bank(r.bank);
        const Value values[] = {{5, uint8_t(r.pin == 0 ? 5 : r.pin < 0 ? 4 : 6)},
                                {0, uint8_t(r.pin == 1 ? 1 : 0)},
                                {255, uint8_t(r.pin == 1 ? 255 : r.pin < 0 ? 254 : 255)},
                                {254, uint8_t(r.pin == 1 ? 255 : r.pin < 0 ? 253 : 254)}};
        for (const Value v : values) {
            const int at = r.op == 0x7C ? 5 : 24;
            m.slot(1, at) = v.before;
            script(r.bank, r.address, r.op);
            m.slot(1, at) = 77;  // the sped-up text ran the counter on
            script(r.bank, 0x6000, 0x00);
            EXPECT_EQ(m.slot(1, at), v.pinned) << std::hex << int(r.bank) << ":" << r.address << std::dec << " from "
                                               << int(v.before);
        }
    }
    // One position off is no rule.
    m.rom_bank(0x0C);
    m.slot(1, 24) = 5;
    script(0x0C, 0x5141, 0x30);
    m.slot(1, 24) = 77;
    script(0x0C, 0x6000, 0x00);
    EXPECT_EQ(m.slot(1, 24), 77);
}

// A letter wait of g frames at speed s: what remains of it, and what the
// next wait of the same object is left.
TEST_F(FrameTiming, letter_waits_share_the_budget_of_speed_letters) {
    struct Case {
        int speed;
        uint8_t first, second;
        uint8_t first_left, second_left;
    };
    const Case cases[] = {
        {2, 1, 1, 0, 0},    // within the budget of 2
        {2, 3, 1, 1, 1},    // 3 > 2: (3 - 2 + 2) / 3 = 1 frame stays; the budget is spent
        {2, 10, 1, 3, 1},   // (10 - 2 + 2) / 3 = 3 frames stay
        {3, 2, 2, 0, 1},    // 2 of 3, then 2 > 1: (2 - 1 + 3) / 4 = 1 stays
        {1, 5, 5, 2, 3},    // (5 - 1 + 1) / 2 = 2; then (5 + 1) / 2 = 3
        {10, 200, 200, 0, 0},  // speed 10: a budget of 4096
    };
    for (const Case& c : cases) {
        Image im = game_image();
        im.place(0x01, 0x55F6, {0x1C, 0x00, c.first});
        im.place(0x01, 0x5602, {0x1C, 0x00, c.second});
        Machine text(im);
        std::swap(m.ctx, text.ctx);
        vellora_text_reset();
        m.rom_bank(1);
        vellora_set_text_speed(c.speed);
        m.hram(0xFF8B) = 0x02;
        m.slot(1, 23) = c.first;
        script(0x01, 0x55F6, 0x1C);
        EXPECT_EQ(m.slot(1, 23), c.first_left) << c.speed << " " << int(c.first);
        m.slot(1, 23) = c.second;
        script(0x01, 0x5602, 0x1C);
        EXPECT_EQ(m.slot(1, 23), c.second_left) << c.speed << " " << int(c.first) << " then " << int(c.second);
        frame();
        vellora_text_reset();
    }
}

// The sprite shift at the screen's edges: Y 1-159 and X 1-167 are shown.
TEST_F(FrameTiming, sprite_shift_keeps_the_visible_range_both_ends) {
    struct Case {
        int dx;
        uint8_t y, x;
        uint8_t y_after, x_after;
    };
    const Case cases[] = {
        {+10, 50, 157, 50, 167},  // the last visible column
        {+10, 50, 158, 0, 158},   // one beyond: hidden, X kept
        {-5, 50, 168, 50, 168},   // parked off the right edge: left alone
        {-5, 50, 167, 50, 162},
        {-5, 50, 6, 50, 1},       // the first visible column
        {-5, 50, 5, 0, 5},
        {+5, 50, 0, 50, 0},       // parked off the left edge: left alone
        {+5, 159, 40, 159, 45},   // the last visible line
        {+5, 160, 40, 160, 40},   // below it: left alone
        {+5, 0, 40, 0, 40},
        {+5, 1, 40, 1, 45},
    };
    vellora_set_reduce_input_lag(1);
    for (const Case& c : cases) {
        Machine fresh_machine;
        std::swap(m.ctx, fresh_machine.ctx);
        vellora_lag_forget(nullptr);
        camera_scene(m, 0x0100, uint16_t(0x0100 + c.dx));
        for (int i = 0; i < 160; ++i) m.oam(i) = 0;
        m.oam(0) = c.y;
        m.oam(1) = c.x;
        vellora_imm_override(m.ctx, 0x00, 0x0A50, 0x07);
        EXPECT_EQ(vellora_imm_override(m.ctx, 0x00, 0x0A7D, 0xCF), 0x4F);
        EXPECT_EQ(m.oam(0), c.y_after) << c.dx << " " << int(c.y) << "," << int(c.x);
        EXPECT_EQ(m.oam(1), c.x_after) << c.dx << " " << int(c.y) << "," << int(c.x);
    }
}

// The early copy follows a camera step of at most 64 pixels, and only from
// a stamp at most 4 frames old.
TEST_F(FrameTiming, early_copy_limits_of_step_and_stamp_age) {
    struct Case {
        int dx, frames;
        bool early;
    };
    const Case cases[] = {{64, 1, true}, {65, 1, false}, {-64, 1, true}, {-65, 1, false},
                          {8, 4, true},  {8, 5, false}};
    vellora_set_reduce_input_lag(1);
    for (const Case& c : cases) {
        Machine fresh_machine;
        std::swap(m.ctx, fresh_machine.ctx);
        vellora_lag_forget(nullptr);
        camera_scene(m, 0x0100, uint16_t(0x0100 + c.dx));
        m.ctx->frame_count += uint64_t(c.frames);
        vellora_imm_override(m.ctx, 0x00, 0x0A50, 0x07);
        EXPECT_EQ(m.hram(0xFF81), c.early ? 0xD8 : 0xD7) << c.dx << " after " << c.frames;
        EXPECT_EQ(vellora_imm_override(m.ctx, 0x00, 0x0A7D, 0xCF), c.early ? 0x4F : 0xCF) << c.dx;
    }
}

TEST_F(FrameTiming, a_third_context_takes_over_the_second_record_cleared) {
    Machine second, third;
    VelloraLagState* a = lag_state(m.ctx);
    VelloraLagState* b = lag_state(second.ctx);
    EXPECT_NE(a, b);
    b->camera_x = 77;
    EXPECT_EQ(lag_state(second.ctx)->camera_x, 77);
    VelloraLagState* c = lag_state(third.ctx);
    EXPECT_EQ(c, b);
    EXPECT_EQ(c->camera_x, 0);
    EXPECT_EQ(lag_state(m.ctx), a);
}

TEST_F(FrameTiming, replays_come_from_the_front_end) {
    front_end.replays = 42;
    uint64_t replays = 0;
    vellora_input_lag_counts(nullptr, nullptr, nullptr, &replays);
    EXPECT_EQ(replays, 42u);
}

}  // namespace

namespace {

// The player's routine is three bytes of her slot: the bank at 25 and the
// address at 27 and 28 (26 is the stub's JP). A switch of any one of them
// alone arms the early move at the object loop's step.
TEST_F(FrameTiming, a_switch_of_any_routine_byte_arms_the_early_move) {
    attach_game(m.ctx);
    vellora_set_reduce_input_lag(1);
    for (const int offset : {25, 27, 28}) {
        vellora_lag_forget(nullptr);
        m.wram16(0, 0xCA13, 0xD000);
        m.slot(0, 0) = 0x00;
        m.slot(0, 25) = 0x05;
        m.slot(0, 26) = 0xC3;
        m.slot(0, 27) = 0x00;
        m.slot(0, 28) = 0x40;
        vellora_lag_player_capture(m.ctx);
        ++m.slot(0, offset);
        m.wram_bank(3);
        m.ctx->sp = 0xCFF0;
        m.push(0x0001);  // the loop's flag byte at SP
        m.bc(0xD000);
        vellora_lag_arm_early_move(m.ctx);
        EXPECT_EQ(vellora_lag_early_slot(m.ctx), 0xD000) << "byte " << offset;
    }
    // Unchanged, nothing is armed.
    vellora_lag_forget(nullptr);
    vellora_lag_player_capture(m.ctx);
    m.ctx->sp = 0xCFF0;
    m.push(0x0001);
    vellora_lag_arm_early_move(m.ctx);
    EXPECT_EQ(vellora_lag_early_slot(m.ctx), 0);
}

}  // namespace
