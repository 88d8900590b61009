// Moves and dance at their bank-6 and bank-0x0E sites, for the heroine in
// slot 0 while the game runs her code.
#include <gtest/gtest.h>

#include <functional>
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

// Each option of the moves and the dance, on and then off, at a site where it
// acts: off, the game's own byte (or its own dance) is left as it is.
TEST_F(MovesDance, each_option_off_leaves_the_game_its_own_answer) {
    auto dance_step = [&] {
        m().wram(0xCB6D) = 0;
        pad(kRight, kRight);
        imm(0x0E, 0x4D48, 0x04);
        return int(m().wram(0xCB6D));
    };
    auto invincible = [&] {
        m().ctx->sp = 0xCFF0;
        m().push(0x0E12);
        m().push(kHer);
        m().push(0x407F);
        m().push(0x1A5B);
        m().wram(0xCB56) = 0;
        m().ctx->pc = 0x72D2;
        m().rom_bank(0x06);
        return game_hooks()->dispatch_override(m().ctx, 0x72D2);
    };
    struct Case {
        const char* option;
        void (*set)(int);
        std::function<int()> probe;
        int on, off;
    };
    const Case cases[] = {
        {"air speed", vellora_set_air_speed_b,
         [&] {
             m().ctx->a = 0x35;
             pad(kB, 0);
             return int(imm(0x06, 0x5637, 0x00));
         },
         0x35 ^ 0xFF, 0x00},
        {"smoother movement", vellora_set_smooth_moves,
         [&] {
             pad(kB | kRight, kB);
             return int(imm(0x06, 0x4AD6, 0x02));
         },
         0x00, 0x02},
        {"quick steps", vellora_set_quick_steps, dance_step, 0x11, 0x00},
        {"easier dancing, for the steps", vellora_set_easy_dance, dance_step, 0x11, 0x00},
        {"invincible after transforming", vellora_set_transform_invincible, invincible, 1, 0},
        {"easier dancing, for the invincibility", vellora_set_easy_dance, invincible, 1, 0},
    };
    for (const Case& c : cases) {
        c.set(1);
        EXPECT_EQ(c.probe(), c.on) << c.option << " on";
        c.set(0);
        EXPECT_EQ(c.probe(), c.off) << c.option << " off";
        c.set(1);
    }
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
    EXPECT_EQ(vellora_dance_goes_on(m().ctx, 0, 0, 1), -1);
    EXPECT_EQ(vellora_dance_goes_on(m().ctx, 1, 2, 9), 1);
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
        EXPECT_EQ(game_hooks()->dispatch_override(m().ctx, 0x72D2), r.taken) << std::hex << r.w1 << " " << r.w2;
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

// The three bytes of a run start at 0x5E56 (walk) or 0x6711 (crawl), read as
// the game reads them on one stack.
uint32_t triple(MovesDance& t, uint16_t first) {
    t.m().ctx->sp = 0xCFF0;
    uint32_t v = 0;
    for (int k = 0; k < 3; ++k) v |= uint32_t(t.imm(0x06, uint16_t(first + 3 * k), 0x00)) << (8 * k);
    vellora_moves_forget();
    return v;
}

TEST_F(MovesDance, run_start_speeds_walking_and_running_either_way) {
    struct Case {
        const char* what;
        int whip, fast_crawl;
        uint16_t site;
        uint8_t held;
        uint32_t speed;
    };
    const Case cases[] = {
        {"a slide right without B walks", 1, 0, 0x5E56, kRight, 0x000100},
        {"a slide left without B", 1, 0, 0x5E56, kLeft, 0xFFFEFF},
        {"a slide right with B runs", 1, 0, 0x5E56, kB | kRight, 0x000200},
        {"a slide left with B", 1, 0, 0x5E56, kB | kLeft, 0xFFFDFF},
        {"a slide without a direction stops", 1, 0, 0x5E56, kB, 0},
        {"stop to whip", 0, 0, 0x5E56, kB | kRight, 0},
        {"a crawl right", 1, 0, 0x6711, kRight, 0x000080},
        {"a crawl left", 1, 0, 0x6711, kLeft, 0xFFFF7F},
        {"a crawl with B but no fast crawl", 1, 0, 0x6711, kB | kRight, 0x000080},
        {"a fast crawl right", 1, 1, 0x6711, kB | kRight, 0x000100},
        {"a fast crawl left", 1, 1, 0x6711, kB | kLeft, 0xFFFEFF},
        {"a crawl without a direction", 1, 1, 0x6711, kB, 0},
    };
    for (const Case& c : cases) {
        vellora_set_whip_moving(c.whip);
        vellora_set_fast_crawl(c.fast_crawl);
        m().slot(0, 4) = 0x00;  // a state outside bank 6
        pad(c.held, 0);
        EXPECT_EQ(triple(*this, c.site), c.speed) << c.what;
    }
    // Running sets the run byte to 10, walking to 0, and the direction flag.
    vellora_set_whip_moving(1);
    pad(kB | kLeft, 0);
    triple(*this, 0x5E56);
    EXPECT_EQ(m().slot(0, 100), 10);
    EXPECT_EQ(m().slot(0, 49), 1);
    pad(kRight, 0);
    triple(*this, 0x5E56);
    EXPECT_EQ(m().slot(0, 100), 0);
    EXPECT_EQ(m().slot(0, 49), 0);
}

TEST_F(MovesDance, a_run_from_a_whip_state_below_384_frames_turns_state) {
    struct Case {
        uint16_t state;
        int16_t timer;
        uint8_t held;
        int lag;
        uint16_t state_after;
        uint32_t speed;
    };
    const Case cases[] = {
        {0x5DC7, 383, kRight, 1, 0x4FCE, 0},
        {0x5E4E, 383, kB | kRight, 1, 0x6A37, 0},
        {0x5DC7, 383, kRight, 0, 0x4FCE, 0x000100},
        {0x5DC7, 384, kRight, 1, 0x5DC7, 0x000100},
        {0x5DC8, 0, kRight, 1, 0x5DC8, 0x000100},
    };
    for (const Case& c : cases) {
        vellora_set_whip_moving(1);
        vellora_set_reduce_input_lag(c.lag);
        m().slot(0, 2) = uint8_t(c.state);
        m().slot(0, 3) = uint8_t(c.state >> 8);
        m().slot(0, 4) = 0x06;
        m().slot(0, 22) = uint8_t(c.timer);
        m().slot(0, 23) = uint8_t(c.timer >> 8);
        pad(c.held, 0);
        EXPECT_EQ(triple(*this, 0x5E56), c.speed) << std::hex << c.state << " " << std::dec << c.timer;
        EXPECT_EQ(state(), c.state_after) << std::hex << c.state << " " << std::dec << c.timer;
    }
    vellora_set_reduce_input_lag(0);
}

TEST_F(MovesDance, air_whip_frame_is_taken_from_its_table_capped_at_eight) {
    const uint8_t low[] = {0x53, 0x53, 0x61, 0x6F, 0x7D, 0x8B, 0xA4, 0xB4, 0xBD, 0xBD, 0xBD};
    for (int frame = 0; frame < 11; ++frame) {
        vellora_set_whip_moving(1);
        m().wram(0xCB42) = 1;
        m().wram(0xCB3F) = 0;
        m().slot(0, 110) = uint8_t(frame);
        pad(0, 0);
        triple(*this, 0x5E56);
        EXPECT_EQ(m().slot(0, 2), low[frame]) << frame;
        EXPECT_EQ(m().slot(0, 3), 0x6C);
        EXPECT_EQ(m().slot(0, 4), 0x06);
        EXPECT_EQ(m().slot(0, 25), 0x06);
        EXPECT_EQ(m().slot(0, 27) | m().slot(0, 28) << 8, 0x6CCD);
        EXPECT_EQ(m().wram(0xCB54), 1);
    }
    m().wram(0xCB42) = 0;
}

TEST_F(MovesDance, fixed_answers_of_bank_six) {
    struct Case {
        const char* what;
        int whip, fast_crawl;
        uint8_t held, pressed, cb41;
        uint16_t address;
        uint8_t immediate, expected;
    };
    const Case cases[] = {
        {"the cancel's state low byte with B", 2, 0, kB | kLeft, 0, 0, 0x6DA4, 0xCB, 0x37},
        {"and high byte", 2, 0, kB | kLeft, 0, 0, 0x6DA7, 0x5D, 0x6A},
        {"without B", 2, 0, kLeft, 0, 0, 0x6DA4, 0xCB, 0xCE},
        {"without B, high byte", 2, 0, kLeft, 0, 0, 0x6DA7, 0x5D, 0x4F},
        {"no cancel without a direction", 2, 0, kB, 0, 0, 0x6DA4, 0xCB, 0xCB},
        {"the second state, low", 2, 0, kRight, 0, 0, 0x6DC3, 0x81, 0x59},
        {"the second state, high", 2, 0, kRight, 0, 0, 0x6DC6, 0x66, 0x62},
        {"a crawl whip, low", 1, 0, kB, kB, 1, 0x653F, 0x44, 0x12},
        {"a crawl whip, high", 1, 0, kB, kB, 1, 0x6542, 0x60, 0x66},
        {"no whip without the crawl flag", 1, 0, kB, kB, 0, 0x653F, 0x44, 0x44},
        {"the crawl speed's whip stops it", 1, 0, kB, kB, 1, 0x6578, 0xFF, 0x00},
        {"a fast crawl left, low", 1, 1, kB, 0, 0, 0x6575, 0x7F, 0xFF},
        {"middle", 1, 1, kB, 0, 0, 0x6578, 0xFF, 0xFE},
        {"high", 1, 1, kB, 0, 0, 0x657B, 0xFF, 0xFF},
        {"a fast crawl right, low", 1, 1, kB, 0, 0, 0x6595, 0x80, 0x00},
        {"middle", 1, 1, kB, 0, 0, 0x6598, 0x00, 0x01},
        {"high", 1, 1, kB, 0, 0, 0x659B, 0x00, 0x00},
        {"no fast crawl", 1, 0, kB, 0, 0, 0x6598, 0x00, 0x00},
        {"fast crawl without B", 1, 1, 0, 0, 0, 0x6575, 0x7F, 0x7F},
    };
    for (const Case& c : cases) {
        vellora_set_whip_moving(c.whip);
        vellora_set_fast_crawl(c.fast_crawl);
        m().wram(0xCB41) = c.cb41;
        pad(c.held, c.pressed);
        EXPECT_EQ(imm(0x06, c.address, c.immediate), c.expected) << c.what;
    }
    // The fast crawl's first byte shortens the state timer by 0x100.
    vellora_set_fast_crawl(1);
    m().wram(0xCB41) = 0;
    m().slot(0, 22) = 0x00;
    m().slot(0, 23) = 0x03;
    pad(kB, 0);
    imm(0x06, 0x6595, 0x80);
    imm(0x06, 0x6598, 0x00);
    EXPECT_EQ(m().slot(0, 22) | m().slot(0, 23) << 8, 0x0200);
    // A whip landing: 6:0x6C2C makes the landing state 6:0x5D61.
    m().slot(0, 2) = 0x2C;
    m().slot(0, 3) = 0x6C;
    m().slot(0, 4) = 0x06;
    pad(0, 0);
    EXPECT_EQ(imm(0x06, 0x56BB, 0xC2), 0x61);
    EXPECT_EQ(imm(0x06, 0x56BE, 0x59), 0x5D);
    // A dance beginning clears the progress; the step compare never equal.
    m().wram(0xCB6D) = 0x23;
    EXPECT_EQ(imm(0x0E, 0x4260, 0x01), 0x01);
    EXPECT_EQ(m().wram(0xCB6D), 0x00);
    m().wram(0xCB6D) = 0x23;
    EXPECT_EQ(imm(0x0E, 0x4260, 0x02), 0x02);
    EXPECT_EQ(m().wram(0xCB6D), 0x23);
    m().ctx->a = 0x5A;
    EXPECT_EQ(imm(0x0E, 0x4D54, 0x00), 0xA5);
}

}  // namespace
