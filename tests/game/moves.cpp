// Moves and dance at their bank-6 and bank-0x0E sites, for the heroine in
// slot 0 while the game runs her code.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fixture.h"
#include "game/layer.h"
#include "game/moves.h"
#include "game/options.h"
#include "runtime/game_interface.h"

using namespace gamefix;

namespace {

constexpr uint16_t kHer = 0xD000;
enum : uint8_t { kA = 0x01, kB = 0x02, kSelect = 0x04, kRight = 0x10, kLeft = 0x20, kUp = 0x40, kDown = 0x80 };

// Two dances in the game's table at 0x0E:0x4342: the heal (1, 6, 7) and a
// second one (4, 4, 9) that gives form 3.
Image dance_image() {
    Image im = game_image(0x20);
    im.place(0x0E, 0x4342,
             {0x00, 0x50, 0x01, 0x00, 0x10, 0x11, 0x12, 0x06,    // heal: learned by bit 0 of 0xCB1B
              0x10, 0x50, 0x02, 0x00, 0x20, 0x21, 0x22, 0x03,    // second: bit 1 of 0xCB1B
              0x00, 0x00});
    im.place(0x0E, 0x5000, {1, 6, 7, 0});
    im.place(0x0E, 0x5010, {4, 4, 9, 0});
    return im;
}

struct MovesDance : ::testing::Test {
    StateDir dir;
    std::unique_ptr<Machine> mp;
    void SetUp() override {
        vellora_moves_forget();
        dir.write("vellora.ini",
                  "smooth_moves=1\nwhip_moving=2\nair_speed_b=1\neasy_dance=1\nquick_steps=1\n"
                  "transform_invincible=1\nreduce_input_lag=0\n");
        mp = std::make_unique<Machine>(dance_image());
        attach_game(m().ctx);
        m().wram_bank(3);
        m().wram16(0, 0xCA13, kHer);
        m().bc(kHer);
        m().slot(0, 0) = 0x00;
        m().wram(0xCB1B) = 0x03;  // both dances learned
    }
    Machine& m() { return *mp; }
    void pad(uint8_t held, uint8_t pressed) {
        m().hram(0xFF8B) = held;
        m().hram(0xFF8C) = pressed;
    }
    uint8_t imm(uint8_t bank, uint16_t address, uint8_t immediate) {
        return vellora_imm_override(m().ctx, bank, address, immediate);
    }
    uint16_t state() { return uint16_t(m().slot(0, 2) | m().slot(0, 3) << 8); }
};

TEST_F(MovesDance, cancel_runs_left_at_once_over_the_three_bytes) {
    pad(kB | kLeft, kB);
    std::vector<uint8_t> bytes;
    m().ctx->sp = 0xCFF0;
    for (int k = 0; k < 3; ++k) bytes.push_back(imm(0x06, uint16_t(0x5E56 + 3 * k), 0x00));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFD, 0xFF}));
    EXPECT_EQ(m().slot(0, 49), 1);
    EXPECT_EQ(m().slot(0, 100), 10);
    // Without a direction she stops as the game has it.
    pad(kB, kB);
    EXPECT_EQ(imm(0x06, 0x5E56, 0x00), 0x00);
    // The tests of B at a whip are blind to it while she runs.
    pad(kB | kRight, kB);
    EXPECT_EQ(imm(0x06, 0x4AD6, 0x02), 0x00);
    pad(kB, kB);
    EXPECT_EQ(imm(0x06, 0x4AD6, 0x02), 0x02);
}

TEST_F(MovesDance, bytes_of_a_run_start_are_left_alone_once_the_stack_moved) {
    pad(kB | kLeft, kB);
    m().ctx->sp = 0xCFF0;
    EXPECT_EQ(imm(0x06, 0x5E56, 0x00), 0xFF);
    m().ctx->sp = 0xCFEE;
    EXPECT_EQ(imm(0x06, 0x5E59, 0x00), 0x00);
    EXPECT_EQ(imm(0x06, 0x5E5C, 0x00), 0x00);
}

TEST_F(MovesDance, air_speed_follows_b) {
    m().ctx->a = 0x35;
    pad(kB, 0);
    EXPECT_EQ(imm(0x06, 0x5637, 0x00), 0x35 ^ 0xFF);  // different: keeps the B speed
    pad(0, 0);
    EXPECT_EQ(imm(0x06, 0x5637, 0x00), 0x35);  // released: the compare finds equal
}

TEST_F(MovesDance, select_on_a_landing_enters_the_dance) {
    // The state set at landing, its three bytes at 0x56BB, 0x56BE, 0x56C1.
    pad(0, kSelect);
    EXPECT_EQ(imm(0x06, 0x56BB, 0xC2), 0x79);
    EXPECT_EQ(imm(0x06, 0x56BE, 0x59), 0x41);
    m().slot(0, 2) = 0x79;  // the game stores them
    m().slot(0, 3) = 0x41;
    EXPECT_EQ(imm(0x06, 0x56C1, 0x06), 0x0E);
    // The landing test of A at 0x5A0D takes Select, and the state it sets
    // becomes 0x0E:0x4179.
    m().slot(0, 25) = 0x06;
    m().slot(0, 27) = 0xE9;
    m().slot(0, 28) = 0x59;
    EXPECT_EQ(imm(0x06, 0x5A0D, 0x01), 0x04);
    EXPECT_EQ(imm(0x06, 0x5A86, 0x64), 0x79);
    EXPECT_EQ(imm(0x06, 0x5A89, 0x53), 0x41);
    EXPECT_EQ(imm(0x06, 0x5A8C, 0x06), 0x0E);
    // B instead whips: 6:0x5D61, the bank byte left to the game.
    pad(kB, kB);
    EXPECT_EQ(imm(0x06, 0x5A86, 0x64), 0x61);
    EXPECT_EQ(imm(0x06, 0x5A8C, 0x06), 0x06);
}

TEST_F(MovesDance, moves_stay_off_outside_her_code_and_her_human_form) {
    pad(kB | kLeft, kB);
    m().bc(0xD07E);  // another object's code
    EXPECT_EQ(imm(0x06, 0x4AD6, 0x02), 0x02);
    m().bc(kHer);
    m().wram(0xCB72) = 2;  // a form
    EXPECT_EQ(imm(0x06, 0x4AD6, 0x02), 0x02);
}

TEST_F(MovesDance, quick_steps_follow_the_learned_dances) {
    auto press = [&](uint8_t buttons) {
        pad(buttons, buttons);
        EXPECT_EQ(imm(0x0E, 0x4D48, 0x04), 0x04);
        return m().wram(0xCB6D);
    };
    m().wram(0xCB6D) = 0;
    EXPECT_EQ(press(kRight), 0x11);  // dance 1, one step
    EXPECT_EQ(m().wram(0xCB5A), 4);
    EXPECT_EQ(state(), 0x41C5);
    EXPECT_EQ(press(kA), 0x11);      // a wrong button: neither broken nor advanced
    EXPECT_EQ(press(kRight), 0x12);
    EXPECT_EQ(press(kLeft), 0x20);   // the last step: done, its results copied
    EXPECT_EQ(m().wram(0xCB6E), 0x21);
    EXPECT_EQ(m().wram(0xCB81), 0x03);
    EXPECT_EQ(m().slot(0, 24), 0xFF);
    EXPECT_EQ(state(), 0x41F9);
    // Two right buttons in one frame: Down then Up, in the order of the steps.
    m().wram(0xCB6D) = 0;
    EXPECT_EQ(press(kDown | kUp), 0x02);
    EXPECT_EQ(m().wram(0xCB5A), 6);
    // An unlearned dance is not followed.
    m().wram(0xCB1B) = 0x02;
    m().wram(0xCB6D) = 0;
    EXPECT_EQ(press(kDown), 0x00);
    EXPECT_EQ(goes_on(m().ctx, 0, 0, 1), -1);
    EXPECT_EQ(goes_on(m().ctx, 1, 2, 9), 1);
}

TEST_F(MovesDance, invincibility_dispatch_acts_only_on_its_stack_patterns) {
    m().rom_bank(0x06);
    struct Row {
        uint16_t w1, w2, w3;
        uint8_t form;
        int taken;
    };
    const Row rows[] = {
        {0x407F, kHer, 0x0E12, 0, 1},
        {0x407F, 0xD07E, 0x0E12, 0, 0},  // not her slot
        {0x4F81, 0xD07E, 0x0E12, 2, 1},  // a slot, in a form
        {0x4F81, 0xD07E, 0x0E12, 0, 0},  // human
        {0x4F81, 0xD07F, 0x0E12, 2, 0},  // not a slot start
        {0x407F, kHer, 0x0D12, 0, 0},    // not from bank 0x0E
        {0x1234, kHer, 0x0E12, 0, 0},
    };
    for (const Row& r : rows) {
        m().ctx->sp = 0xCFF0;
        m().push(r.w3);
        m().push(r.w2);
        m().push(r.w1);
        m().push(0x1A5B);
        m().wram(0xCB72) = r.form;
        m().wram(0xCB56) = 0;
        m().ctx->pc = 0x72D2;
        EXPECT_EQ(game_dispatch_override(m().ctx, 0x72D2), r.taken) << std::hex << r.w1 << " " << r.w2;
        EXPECT_EQ(m().ctx->pc, r.taken ? 0x7265 : 0x72D2);
        EXPECT_EQ(m().wram(0xCB56), r.taken);
    }
}

TEST_F(MovesDance, run_flag_follows_b) {
    struct Row {
        uint8_t held, cb54, cb41;
        int fast_crawl;
        uint8_t flag;
    };
    for (const Row r : {Row{kB, 0, 0, 0, 1}, Row{0, 0, 0, 0, 0}, Row{kB | kDown, 0, 0, 1, 0}, Row{kB | kDown, 0, 0, 0, 1},
                        Row{kB, 2, 1, 0, 0}}) {
        vellora_set_fast_crawl(r.fast_crawl);
        pad(r.held, 0);
        m().wram(0xCB54) = r.cb54;
        m().wram(0xCB41) = r.cb41;
        imm(0x00, 0x0C4B, 0x03);
        EXPECT_EQ(m().wram(0xCB3C), r.flag) << int(r.held) << " " << int(r.cb54);
    }
}

}  // namespace
