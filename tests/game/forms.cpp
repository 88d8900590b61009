// Transformation buttons: requests, the control they need, the body box
// against the game's collision bytes, the heal, and the read-tap chain.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fixture.h"
#include "game/forms.h"
#include "game/layer.h"
#include "game/options.h"
#include "game/slots.h"
#include "runtime/bus.h"
#include "runtime/game_interface.h"
#include "runtime/state.h"
#include "tests/game/form_figures.h"

using namespace gamefix;

namespace {
// These machines run synthetic images that reach code this build does not
// have within a few frames: the loader's first-frames trial would refuse
// their states. The trial is tested on the demo cartridge
// (tests/frontend_slots/demo_states.cpp).
const bool kNoTrial = (gbrt_set_state_trial_frames(0), true);

constexpr uint16_t kHer = 0xD000;

// A world of one area: its table at 0x08:0x5000 names room 0x60 of bank 9,
// whose 16 x 16 cells point at a free metatile (0x0B:0x5000) or, where the
// test says, a solid one (0x0B:0x5100, collision byte 2). A dance table
// teaches the climber (1), the charger (2) and the heal (1, 6, 7).
Image world(std::initializer_list<int> solid_cells) {
    Image im = game_image(0x20);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) im.place(0x08, uint16_t(0x5000 + y * 64 + x * 2), {0x60, 0x09});
    for (int c = 0; c < 256; ++c) im.place(0x09, uint16_t(0x6000 + 2 * c), {0x01, 0x50});
    for (int c : solid_cells) im.place(0x09, uint16_t(0x6000 + 2 * c), {0x01, 0x51});
    im.place(0x0B, 0x5108, {0x02, 0x02, 0x02, 0x02});
    im.place(0x0E, 0x4342,
             {0x00, 0x50, 0x01, 0x00, 0, 0, 0, 0x06,  //
              0x10, 0x50, 0x02, 0x00, 0, 0, 0, 0x01,  //
              0x20, 0x50, 0x04, 0x00, 0, 0, 0, 0x02,  //
              0x00, 0x00});
    im.place(0x0E, 0x5000, {1, 6, 7, 0});
    im.place(0x0E, 0x5010, {2, 4, 0});
    im.place(0x0E, 0x5020, {9, 9, 0});
    return im;
}

// Cell index of the 16-pixel cell holding a point of the room.
constexpr int cell(int x, int y) { return (y & 0xF0) | (x >> 4); }

struct Forms : ::testing::Test {
    StateDir dir;
    std::unique_ptr<Machine> mp;
    Machine& m() { return *mp; }

    void start(const Image& im, const std::string& ini = "transform_buttons=1\n") {
        dir.write("vellora.ini", ini);
        vellora_settings_reset();
        mp = std::make_unique<Machine>(im);
        attach_game(m().ctx);
        m().wram_bank(3);
        m().wram16(0, 0xCA13, kHer);
        m().slot(0, 0) = 0x00;
        m().wram16(3, uint16_t(kHer + 52), 100);  // x 100
        m().wram16(3, uint16_t(kHer + 55), 100);  // y 100
        m().wram(0xC9F9) = 0x50;
        m().wram(0xC9FA) = 0x08;
        m().hram(0xFFDF) = 0x0A;
        m().wram(0xCB1B) = 0x07;  // all three learned
    }
    void TearDown() override {
        mp.reset();
    }
    // One game frame: the movement pass, the game reading the pad in her
    // code (or not), and the frame site.
    uint32_t frame(bool control) {
        vellora_imm_override(m().ctx, 0x00, 0x0C4B, 0x03);
        m().bc(control ? kHer : 0xD07E);
        gb_read8(m().ctx, 0xFF8B);
        m().ctx->stopped = 0;
        return vellora_transform_pass(m().ctx);
    }
    uint16_t state() { return m().wram16(3, uint16_t(kHer + 2)); }
};

TEST_F(Forms, the_climber_button_turns_her_back_where_she_fits) {
    struct Row {
        const char* what;
        std::initializer_list<int> solid;
        uint32_t routine;
        uint16_t state;
        uint8_t form;
    };
    // Standing she needs x 122-131, y 116-146; crouched y 132-146.
    const Row rows[] = {
        {"open ground", {}, 0x064015, 0x49F2, 0},
        {"a low ceiling", {cell(122, 116), cell(130, 116)}, 0x064015, 0x6044, 0},
        {"no room at all", {cell(122, 140), cell(130, 140)}, 0, 0x1234, 1},
    };
    for (const Row& r : rows) {
        start(world(r.solid));
        m().wram(0xCB72) = 1;  // a climber
        m().wram16(3, uint16_t(kHer + 2), 0x1234);
        vellora_transform_request(1);
        EXPECT_EQ(frame(true), r.routine) << r.what;
        EXPECT_EQ(state(), r.state) << r.what;
        EXPECT_EQ(m().wram(0xCB72), r.form) << r.what;
    }
}

// The body boxes end where the figures put them: at her y 98 the standing
// box (y offset 16, height 31) and the gloomkin's (33, 14) both reach the
// 8-pixel row at y 144, one pixel short of it with a height one less.
TEST_F(Forms, body_boxes_reach_their_last_row) {
    Image im = world({cell(128, 144)});
    im.place(0x0E, 0x4342 + 24, {0x30, 0x50, 0x08, 0x00, 0, 0, 0, 0x05, 0x00, 0x00});
    im.place(0x0E, 0x5030, {4, 9, 0});
    struct Row {
        const char* what;
        uint8_t form, request;
        uint16_t y;
        uint32_t routine;
        uint8_t form_after;
    };
    const Row rows[] = {
        {"standing and crouched back both blocked", 1, 1, 98, 0, 1},
        {"one pixel higher, standing back fits", 1, 1, 97, 0x064015, 0},
        {"the gloomkin's box blocked", 0, 5, 98, 0, 0},
        {"one pixel higher it fits", 0, 5, 97, 0x064015, 5},
    };
    for (const Row& r : rows) {
        start(im);
        m().wram(0xCB1B) = 0x0F;
        m().wram(0xCB72) = r.form;
        m().wram16(3, uint16_t(kHer + 55), r.y);
        vellora_transform_request(r.request);
        EXPECT_EQ(frame(true), r.routine) << r.what;
        EXPECT_EQ(m().wram(0xCB72), r.form_after) << r.what;
    }
}

TEST_F(Forms, a_charger_request_in_a_low_passage_is_dropped_not_retried) {
    start(world({cell(122, 124)}));
    vellora_transform_request(2);
    EXPECT_EQ(frame(true), 0u);
    EXPECT_EQ(m().wram(0xCB72), 0);
    EXPECT_EQ(frame(true), 0u);  // not retried once she walks on
    // Where it fits the switch is the game's routine, with its sound queued.
    start(world({}));
    const uint8_t index = m().wram(0xC203);
    vellora_transform_request(2);
    EXPECT_EQ(frame(true), 0x064015u);
    EXPECT_EQ(m().wram(0xCB72), 2);
    EXPECT_EQ(m().wram(0xCB81), 2);
    EXPECT_EQ(state(), 0x49F2);
    const uint8_t at = uint8_t((index + 8) % 128);
    EXPECT_EQ(m().wram(0xC203), at);
    EXPECT_EQ(m().wram(uint16_t(0xC204 + at + 1)), 0x4E);
}

TEST_F(Forms, a_request_without_control_lapses_after_30_frames) {
    start(world({}));
    vellora_transform_request(1);
    for (int f = 0; f < 29; ++f) EXPECT_EQ(frame(false), 0u);
    EXPECT_EQ(frame(true), 0x064015u);  // still inside the window
    start(world({}));
    vellora_transform_request(1);
    for (int f = 0; f < 30; ++f) frame(false);
    EXPECT_EQ(frame(true), 0u);  // lapsed
    // Off: the request waits.
    start(world({}), "transform_buttons=0\n");
    vellora_transform_request(1);
    EXPECT_EQ(frame(true), 0u);
}

TEST_F(Forms, heal_needs_ten_gems_and_unequal_hearts) {
    struct Row {
        uint16_t gems;
        uint8_t heart_a, heart_b;
        uint32_t routine;
    };
    for (const Row r : {Row{9, 1, 2, 0}, Row{10, 1, 2, 0x0E4421}, Row{10, 2, 2, 0}}) {
        start(world({}));
        m().wram16(0, 0xCA7D, r.gems);
        m().wram(0xCA80) = r.heart_a;
        m().wram(0xCA82) = r.heart_b;
        vellora_transform_request(6);
        EXPECT_EQ(frame(true), r.routine) << r.gems;
        EXPECT_EQ(frame(true), 0u) << "consumed";
    }
    EXPECT_EQ(vellora_form_learned(m().ctx, 6), 1);
    m().wram(0xCB1B) = 0x06;
    EXPECT_EQ(vellora_form_learned(m().ctx, 6), 0);
    EXPECT_EQ(vellora_form_learned(m().ctx, 4), 0);  // no entry gives the crawler
}

TEST_F(Forms, the_slot_tap_is_reached_through_the_chain_after_a_state_file) {
    // With the view off the transformation tap holds the hook; a state file
    // bringing 157 slots must still let the slot tap see the set-aside.
    start(world({}), "expanded_view=1\ntransform_buttons=1\n");
    ASSERT_EQ(vellora_slots_imm(m().ctx, 0x01, 0x4CD1, 0x20), 93);
    const std::string path = dir.path + "slots.state";
    ASSERT_EQ(gb_context_save_state_file(m().ctx, path.c_str()), 1);

    start(world({}), "expanded_view=1\ntransform_buttons=1\n");
    ASSERT_EQ(vellora_slot_count(m().ctx), 32);
    ASSERT_EQ(gb_context_load_state_file(m().ctx, path.c_str()), 1);
    ASSERT_EQ(vellora_slot_count(m().ctx), 157);
    m().rom_bank(0x05);
    m().ctx->pc = 0x6D13;
    gb_read8(m().ctx, 0xD000);
    EXPECT_EQ(slot_extension(m().ctx)->held, 157);
}

TEST_F(Forms, state_travels_in_snapshots_and_not_after_a_state_file) {
    start(world({}));
    vellora_transform_request(3);
    uint8_t saved[3];
    vellora_transform_state_save(saved);
    EXPECT_EQ(saved[0], 4);
    EXPECT_EQ(saved[1], 30);
    vellora_transform_state_file_loaded();
    uint8_t cleared[3];
    vellora_transform_state_save(cleared);
    EXPECT_EQ(cleared[0], 0);
    vellora_transform_state_load(saved);
    uint8_t back[3];
    vellora_transform_state_save(back);
    EXPECT_EQ(std::string(back, back + 3), std::string(saved, saved + 3));
    EXPECT_EQ(vellora_action_form(2), 4);
    EXPECT_EQ(vellora_action_form(7), 0);
}

}  // namespace

// ---- Smoother forms ----

namespace {

enum : uint8_t { kA = 0x01, kB = 0x02, kRight = 0x10, kLeft = 0x20, kDown = 0x80 };
enum : uint8_t { kHuman, kClimber, kCharger, kFlier, kCrawler, kGloomkin };

struct SmoothForms : ::testing::Test {
    StateDir dir;
    std::unique_ptr<Machine> mp;
    Machine& m() { return *mp; }

    void start(const Image& im, const std::string& options) {
        vellora_forms_forget();
        dir.write("vellora.ini", "smooth_moves=1\nsmooth_forms=1\nreduce_input_lag=0\n" + options);
        vellora_settings_reset();
        mp = std::make_unique<Machine>(im);
        attach_game(m().ctx);
        m().wram_bank(3);
        m().wram16(0, 0xCA13, kHer);
        m().bc(kHer);
        m().slot(0, 0) = 0x00;
        m().ctx->sp = 0xCFF0;
    }
    void SetUp() override { start(game_image(0x20), "whip_moving=2\nair_speed_b=1\n"); }
    void TearDown() override {
        mp.reset();
    }
    void form(uint8_t f) { m().wram(0xCB72) = f; }
    void pad(uint8_t held, uint8_t pressed) {
        m().hram(0xFF8B) = held;
        m().hram(0xFF8C) = pressed;
    }
    uint8_t imm(uint8_t bank, uint16_t address, uint8_t immediate) {
        return vellora_imm_override(m().ctx, bank, address, immediate);
    }
    uint16_t word(int offset) { return uint16_t(m().slot(0, offset) | m().slot(0, offset + 1) << 8); }
    void word(int offset, uint16_t v) {
        m().slot(0, offset) = uint8_t(v);
        m().slot(0, offset + 1) = uint8_t(v >> 8);
    }
    uint32_t speed() { return uint32_t(m().slot(0, 65) | m().slot(0, 66) << 8 | m().slot(0, 67) << 16); }
    void speed(uint32_t s) {
        for (int k = 0; k < 3; ++k) m().slot(0, 65 + k) = uint8_t(s >> (8 * k));
    }
    void state(uint8_t bank, uint16_t s) {
        word(2, s);
        m().slot(0, 4) = bank;
    }
    bool state_is(uint8_t bank, uint16_t s) { return m().slot(0, 4) == bank && word(2) == s; }
    // The game's code reaches her routine: slot byte 26 holds JP nn.
    void routine(uint8_t bank, uint16_t r) {
        m().slot(0, 25) = bank;
        m().slot(0, 26) = 0xC3;
        word(27, r);
        m().rom_bank(bank);
    }
};

}  // namespace

TEST_F(SmoothForms, form_immediates_answer_for_their_form_only) {
    struct Case {
        const char* what;
        uint8_t form, bank;
        uint16_t address;
        uint8_t immediate, held, a;
        uint8_t expected;
    };
    const Case cases[] = {
        {"a direction cancels the climber's whip test", kClimber, 0x0D, 0x4578, 0x02, kB | kLeft, 0, 0x00},
        {"without a direction the whip test stands", kClimber, 0x0D, 0x4578, 0x02, kB, 0, 0x02},
        {"the gloomkin's whip test", kGloomkin, 0x1C, 0x4E63, 0x02, kB | kRight, 0, 0x00},
        {"air speed follows B", kGloomkin, 0x1C, 0x5724, 0x00, kB, 0x12, 0xED},
        {"air speed without B", kClimber, 0x0D, 0x4E74, 0x00, 0, 0x12, 0x12},
        {"faster climb left, middle byte", kClimber, 0x0D, 0x4B76, 0xFE, kB, 0, 0xFD},
        {"faster climb right, middle byte", kGloomkin, 0x1C, 0x5154, 0x01, kB, 0, 0x02},
        {"climb without B stands", kClimber, 0x0D, 0x4B76, 0xFE, 0, 0, 0xFE},
        {"climb step doubled", kClimber, 0x0D, 0x4B9D, 0x40, kB, 0, 0x80},
        {"crawler step doubled", kCrawler, 0x13, 0x61AD, 0x01, kB, 0, 0x02},
        {"gloomkin web step doubled", kGloomkin, 0x1C, 0x625D, 0x40, kB, 0, 0x80},
        {"crawler air speed", kCrawler, 0x13, 0x52A3, 0x01, kB, 0, 0x02},
        {"crawler's compare always equal", kCrawler, 0x13, 0x612C, 0x02, 0, 0x37, 0x37},
        {"gloomkin's compare always equal", kGloomkin, 0x1C, 0x6233, 0x02, 0, 0x05, 0x05},
        {"another form's site is left alone", kClimber, 0x13, 0x612C, 0x02, 0, 0x37, 0x02},
        {"the human form is left alone", kHuman, 0x0D, 0x4B9D, 0x40, kB, 0, 0x40},
        {"a different game immediate is left alone", kClimber, 0x0D, 0x4B9D, 0x41, kB, 0, 0x41},
    };
    for (const Case& c : cases) {
        form(c.form);
        pad(c.held, 0);
        m().ctx->a = c.a;
        EXPECT_EQ(imm(c.bank, c.address, c.immediate), c.expected) << c.what;
    }
    // While another slot's code runs, nothing is hers.
    form(kCrawler);
    m().bc(0xD07E);
    EXPECT_EQ(imm(0x13, 0x612C, 0x02), 0x02);
    // Off with the option.
    start(game_image(0x20), "smooth_forms=0\n");
    form(kCrawler);
    m().ctx->a = 0x37;
    EXPECT_EQ(imm(0x13, 0x612C, 0x02), 0x02);
}

// A move the game started with her input a frame late (slot byte 24) is left
// to the game when less input lag is asked for, which starts it a frame
// early instead; without that option the run starts from the slide.
TEST_F(SmoothForms, a_run_start_waits_for_the_early_move_only_with_less_input_lag) {
    for (const int lag : {1, 0}) {
        start(game_image(0x20), "whip_moving=1\nair_speed_b=1\nreduce_input_lag=" + std::to_string(lag) + "\n");
        form(kClimber);
        m().slot(0, 24) = 1;
        pad(kB | kLeft, 0);
        std::vector<uint8_t> bytes;
        for (int k = 0; k < 3; ++k) bytes.push_back(imm(0x0D, uint16_t(0x4FCC + 3 * k), 0x00));
        const std::vector<uint8_t> want = lag ? std::vector<uint8_t>{0x00, 0x00, 0x00} : std::vector<uint8_t>{0xFF, 0xFD, 0xFF};
        EXPECT_EQ(bytes, want) << "reduce_input_lag=" << lag;
    }
}

TEST_F(SmoothForms, climber_run_start_over_three_bytes_and_the_whip_cancel_run_state) {
    start(game_image(0x20), "whip_moving=1\nair_speed_b=1\n");
    form(kClimber);
    pad(kB | kLeft, 0);
    std::vector<uint8_t> bytes;
    for (int k = 0; k < 3; ++k) bytes.push_back(imm(0x0D, uint16_t(0x4FCC + 3 * k), 0x00));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFD, 0xFF}));
    EXPECT_EQ(m().slot(0, 49), 1);
    EXPECT_EQ(m().slot(0, 100), 10);
    // The later bytes are left alone once the stack moved.
    pad(kRight, 0);
    EXPECT_EQ(imm(0x0D, 0x4FCC, 0x00), 0x00);
    m().ctx->sp = 0xCFEE;
    EXPECT_EQ(imm(0x0D, 0x4FCF, 0x00), 0x00);
    m().ctx->sp = 0xCFF0;
    EXPECT_EQ(imm(0x0D, 0x4FCC, 0x00), 0x00);
    EXPECT_EQ(imm(0x0D, 0x4FCF, 0x00), 0x01);
    // With whip_moving 2, B and a direction run at once through the run state.
    start(game_image(0x20), "whip_moving=2\n");
    form(kGloomkin);
    pad(kB | kRight, 0);
    EXPECT_EQ(imm(0x1C, 0x57B0, 0x00), 0x00);
    EXPECT_TRUE(state_is(0x1C, 0x4DC8));
    EXPECT_EQ(word(22), 0x80);
}

TEST_F(SmoothForms, speeds_taken_from_the_slot_and_set_in_it) {
    // The charger keeps her own speed while she faces the way she runs.
    form(kCharger);
    speed(0xFFFE80);
    m().slot(0, 49) = 1;
    pad(kLeft, 0);
    EXPECT_EQ(imm(0x0D, 0x5C5A, 0x00), 0xFE);
    // Her three bytes in their order, each from its own place.
    EXPECT_EQ(imm(0x0D, 0x5C57, 0x00), 0x80);
    EXPECT_EQ(imm(0x0D, 0x5C5D, 0x00), 0xFF);
    m().slot(0, 49) = 0;
    EXPECT_EQ(imm(0x0D, 0x5C5A, 0x00), 0x00);
    // The flier too, while its direction is held.
    form(kFlier);
    pad(kLeft, 0);
    EXPECT_EQ(imm(0x0D, 0x6D86, 0x00), 0x80);
    EXPECT_EQ(imm(0x0D, 0x6D89, 0x00), 0xFE);
    EXPECT_EQ(imm(0x0D, 0x6D8C, 0x00), 0xFF);
    pad(kRight, 0);
    EXPECT_EQ(imm(0x0D, 0x6D86, 0x00), 0x00);
    // The climb's speed: twice as fast with B, leftwards at 0x4F89.
    form(kClimber);
    pad(kB, 0);
    EXPECT_EQ(imm(0x0D, 0x4F89, 0x01), 0x01);
    EXPECT_EQ(speed(), 0xFFFDFFu);
    pad(0, 0);
    EXPECT_EQ(imm(0x0D, 0x4F91, 0x00), 0x00);
    EXPECT_EQ(speed(), 0x000100u);
    // The crawler's fast crawl shortens the state timer once per triple.
    form(kCrawler);
    word(22, 0x0300);
    pad(kB | kLeft, 0);
    EXPECT_EQ(imm(0x13, 0x4C32, 0xFF), 0xFF);
    EXPECT_EQ(imm(0x13, 0x4C35, 0xFE), 0xFD);
    EXPECT_EQ(word(22), 0x0200);
    // The web's counter steps modulo 10 and the immediate becomes 0.
    m().slot(0, 118) = 9;
    EXPECT_EQ(imm(0x13, 0x61CE, 0x80), 0x00);
    EXPECT_EQ(m().slot(0, 118), 0);
    // The charger's turn.
    form(kCharger);
    state(0x0D, 0x5EF7);
    EXPECT_EQ(imm(0x0D, 0x5E43, 0xE6), 0xF7);
    EXPECT_EQ(imm(0x0D, 0x5E46, 0x5B), 0x5E);
    state(0x0D, 0x5EF8);
    EXPECT_EQ(imm(0x0D, 0x5E43, 0xE6), 0xE6);
}

TEST_F(SmoothForms, grab_test_never_equal_from_the_web_callers) {
    form(kCrawler);
    m().ctx->a = 0x64;
    m().push(0x5192);
    pad(0, 0);
    EXPECT_EQ(imm(0x13, 0x478D, 0x64), 0x9B);
    pad(0, kA);  // A pressed: the web caller's grab stands
    EXPECT_EQ(imm(0x13, 0x478D, 0x64), 0x64);
    form(kGloomkin);
    m().push(0x52A5);  // the second caller, whatever A
    EXPECT_EQ(imm(0x1C, 0x5D69, 0x64), 0x9B);
    m().push(0x1234);
    EXPECT_EQ(imm(0x1C, 0x5D69, 0x64), 0x64);
}

TEST_F(SmoothForms, dispatch_moves_the_crawler_on_and_steers_the_flier) {
    const uint16_t jp = uint16_t(kHer + 26);
    form(kCrawler);
    routine(0x13, 0x4CA0);
    pad(kB | kLeft, 0);
    m().ctx->halt_bug = 1;
    const uint64_t before = gb_now(m().ctx);
    EXPECT_EQ(game_hooks()->dispatch_override(m().ctx, jp), 1);
    EXPECT_EQ(m().ctx->pc, 0x4BE5);
    EXPECT_EQ(gb_now(m().ctx) - before, 16u);
    EXPECT_EQ(m().ctx->halt_bug, 0);
    EXPECT_EQ(speed(), 0xFFFDFFu);
    EXPECT_EQ(m().slot(0, 49), 1);
    // Another address, or no JP there: the game's code runs.
    EXPECT_EQ(vellora_forms_dispatch(m().ctx, uint16_t(jp + 1)), 0);
    m().slot(0, 26) = 0x00;
    EXPECT_EQ(vellora_forms_dispatch(m().ctx, jp), 0);

    // The flier gathers speed 16 a frame and loses 8, so holding Left gains 8.
    form(kFlier);
    routine(0x0D, 0x751F);
    speed(0);
    pad(kLeft, 0);
    EXPECT_EQ(vellora_forms_dispatch(m().ctx, jp), 0);
    EXPECT_EQ(speed(), 0xFFFFF8u);
    EXPECT_EQ(m().slot(0, 49), 1);
    // Without a direction it slows to a stop, never past it.
    pad(0, 0);
    EXPECT_EQ(vellora_forms_dispatch(m().ctx, jp), 0);
    EXPECT_EQ(speed(), 0u);
    // While a lock byte is set the flier is the game's.
    m().wram(0xCB70) = 1;
    pad(kLeft, 0);
    EXPECT_EQ(vellora_forms_dispatch(m().ctx, jp), 0);
    EXPECT_EQ(speed(), 0u);
    m().wram(0xCB70) = 0;

    // The charger turning round at 0x5F1E.
    form(kCharger);
    routine(0x0D, 0x5F1E);
    m().slot(0, 49) = 0;
    pad(kLeft, 0);
    EXPECT_EQ(vellora_forms_dispatch(m().ctx, jp), 0);
    EXPECT_EQ(speed(), 0xFFFEFFu);
}

TEST_F(SmoothForms, script_pass_flaps_charges_and_webs) {
    // The flier flaps on A: up at least 0x281, and the game's sound queued.
    form(kFlier);
    routine(0x0D, 0x751F);
    state(0x0D, 0x7500);
    pad(0, kA);
    m().wram(0xC203) = 0x78;
    vellora_forms_script_pass(m().ctx);
    EXPECT_EQ(uint32_t(m().slot(0, 68) | m().slot(0, 69) << 8 | m().slot(0, 70) << 16), 0xFFFD7Fu);
    EXPECT_EQ(m().wram(0xCB54), 1);
    EXPECT_EQ(m().wram(0xC203), 0x00);
    EXPECT_EQ(m().wram(0xC204), 0x01);
    EXPECT_EQ(m().wram(0xC205), 0x19);

    // The charger charges on B, facing the held way.
    form(kCharger);
    routine(0x0D, 0x650E);
    state(0x0D, 0x6000);
    m().slot(0, 49) = 0;
    pad(kLeft, kB);
    vellora_forms_script_pass(m().ctx);
    EXPECT_TRUE(state_is(0x0D, 0x64A5));
    EXPECT_EQ(m().slot(0, 49), 1);
    // A at the charge routine follows up.
    pad(0, kA);
    vellora_forms_script_pass(m().ctx);
    EXPECT_TRUE(state_is(0x0D, 0x60B6));

    // The gloomkin charges only with Down; B without it leaves A its follow-up.
    form(kGloomkin);
    routine(0x1C, 0x64CA);
    state(0x1C, 0x6000);
    pad(0, kB | kA);
    vellora_forms_script_pass(m().ctx);
    EXPECT_TRUE(state_is(0x1C, 0x51F9));
    state(0x1C, 0x6000);
    pad(kDown | kRight, kB);
    vellora_forms_script_pass(m().ctx);
    EXPECT_TRUE(state_is(0x1C, 0x646D));
    EXPECT_EQ(m().slot(0, 49), 0);

    // The crawler's web on A stops her.
    form(kCrawler);
    routine(0x13, 0x6068);
    speed(0x000100);
    pad(0, kA);
    vellora_forms_script_pass(m().ctx);
    EXPECT_TRUE(state_is(0x13, 0x5063));
    EXPECT_EQ(speed(), 0u);
    // Not while her slot is free.
    routine(0x13, 0x6068);
    state(0x13, 0x1111);
    m().slot(0, 0) = 0xFF;
    vellora_forms_script_pass(m().ctx);
    EXPECT_TRUE(state_is(0x13, 0x1111));
}

TEST_F(SmoothForms, gloomkin_box_narrowed_once_per_animation_frame) {
    // Her animation table at 0x10:0x4000 points at a frame whose box is
    // (-12, -40, 24, 40); a second frame's box is too small to narrow.
    Image im = game_image(0x20);
    im.place(0x10, 0x4000, {0x00, 0x41, 0x00, 0x42});
    im.place(0x10, 0x4110, {0xF4, 0xFF, 0xD8, 0xFF, 24, 0, 40, 0});
    im.place(0x10, 0x4210, {0xF4, 0xFF, 0xD8, 0xFF, 24, 0, 12, 0});
    start(im, "whip_moving=2\n");
    form(kGloomkin);
    m().slot(0, 46) = 0x10;
    word(47, 0x4000);
    m().slot(0, 49) = 0;
    auto box = [&](int16_t x, int16_t y, uint16_t w, uint16_t h) {
        word(71, uint16_t(x));
        word(75, uint16_t(y));
        word(73, w);
        word(77, h);
    };
    auto has_box = [&](int16_t x, int16_t y, uint16_t w, uint16_t h) {
        return word(71) == uint16_t(x) && word(75) == uint16_t(y) && word(73) == w && word(77) == h;
    };
    box(-12, -40, 24, 40);
    vellora_moves_tick(m().ctx);
    EXPECT_TRUE(has_box(-3, -14, 7, 14));
    vellora_moves_tick(m().ctx);  // stays narrowed, not narrowed again
    EXPECT_TRUE(has_box(-3, -14, 7, 14));
    // A box the game set for something else is hers to keep.
    box(-8, -8, 16, 16);
    vellora_moves_tick(m().ctx);
    EXPECT_TRUE(has_box(-8, -8, 16, 16));
    // The other facing's frame is too low to narrow.
    m().slot(0, 49) = 1;
    box(-12, -40, 24, 12);
    vellora_moves_tick(m().ctx);
    EXPECT_TRUE(has_box(-12, -40, 24, 12));
    // The climber's run flag: B held, but a fresh B runs only with a direction.
    form(kClimber);
    pad(kB, 0);
    vellora_moves_tick(m().ctx);
    EXPECT_EQ(m().wram(0xCB3C), 1);
    pad(kB, kB);
    vellora_moves_tick(m().ctx);
    EXPECT_EQ(m().wram(0xCB3C), 0);
    pad(kB | kLeft, kB);
    vellora_moves_tick(m().ctx);
    EXPECT_EQ(m().wram(0xCB3C), 1);
}

// The form sites' figures as the game's speeds are written: every byte of
// every triple (its ends too), every step site, with B held and without.
TEST_F(SmoothForms, every_triple_and_step_byte_with_b_held_and_without) {
    for (const form_figures::FormFigure& c : form_figures::kFormFigures) {
        form(c.form);
        word(22, 0x0300);
        pad(kB, 0);
        EXPECT_EQ(imm(c.bank, c.address, c.game), c.with_b) << std::hex << int(c.bank) << ":" << c.address;
        // The first byte of a crawler's ground triple also shortens her state timer.
        const bool first = c.address == 0x4C32 || c.address == 0x4C47;
        EXPECT_EQ(word(22), first ? 0x0200 : 0x0300) << std::hex << c.address;
        pad(0, 0);
        EXPECT_EQ(imm(c.bank, c.address, c.game), c.game) << "without B " << std::hex << c.address;
    }
    // Without air speed the crawler's air triple is the game's.
    start(game_image(0x20), "whip_moving=2\nair_speed_b=0\n");
    form(kCrawler);
    pad(kB, 0);
    EXPECT_EQ(imm(0x13, 0x528E, 0xFE), 0xFE);
    // The web counter counts 0-9 round.
    form(kCrawler);
    for (const auto& [before, after] : {std::pair{0, 1}, std::pair{8, 9}, std::pair{9, 0}}) {
        m().slot(0, 118) = uint8_t(before);
        EXPECT_EQ(imm(0x13, 0x61CE, 0x80), 0x00);
        EXPECT_EQ(m().slot(0, 118), after);
    }
    pad(0, 0);
    EXPECT_EQ(imm(0x13, 0x61CE, 0x80), 0x80);
    // The charger's turn state is 0x5EF7, low byte first.
    form(kCharger);
    state(0x0D, 0x5EF7);
    EXPECT_EQ(imm(0x0D, 0x5E43, 0xE6), 0xF7);
    EXPECT_EQ(imm(0x0D, 0x5E46, 0x5B), 0x5E);
}

TEST_F(SmoothForms, climb_speed_walk_or_run_either_way) {
    struct Case {
        const char* what;
        const char* options;
        uint16_t address;
        uint8_t immediate, held, byte100;
        uint32_t speed;
    };
    const Case cases[] = {
        {"left, walking", "air_speed_b=1\n", 0x4F89, 0x01, 0, 0, 0xFFFEFF},
        {"left, B held", "air_speed_b=1\n", 0x4F89, 0x01, kB, 0, 0xFFFDFF},
        {"right, walking", "air_speed_b=1\n", 0x4F91, 0x00, 0, 0, 0x000100},
        {"right, B held", "air_speed_b=1\n", 0x4F91, 0x00, kB, 0, 0x000200},
        {"air speed off: the run byte decides", "air_speed_b=0\n", 0x4F91, 0x00, 0, 10, 0x000200},
        {"air speed off and no run", "air_speed_b=0\n", 0x4F89, 0x01, kB, 0, 0xFFFEFF},
    };
    for (const Case& c : cases) {
        start(game_image(0x20), std::string("whip_moving=1\n") + c.options);
        form(kClimber);
        m().slot(0, 100) = c.byte100;
        pad(c.held, 0);
        EXPECT_EQ(imm(0x0D, c.address, c.immediate), c.immediate) << c.what;
        EXPECT_EQ(speed(), c.speed) << c.what;
    }
}

TEST_F(SmoothForms, flier_speed_edges_and_the_chargers_turn) {
    const uint16_t jp = uint16_t(kHer + 26);
    struct Case {
        const char* what;
        uint8_t held, marker;
        int32_t before, after;
    };
    const Case cases[] = {
        {"left at -0x201 still gathers", kLeft, 1, -0x201, -0x211},
        {"left beyond -0x201 does not", kLeft, 1, -0x202, -0x202},
        {"right below 0x200 gathers", kRight, 1, 0x1FF, 0x20F},
        {"right at 0x200 does not", kRight, 1, 0x200, 0x200},
        {"no direction slows by 8", 0, 0, 0x100, 0xF8},
        {"leftwards too", 0, 0, -0x100, -0xF8},
        {"never past a stop", 0, 0, 8, 0},
        {"from either side", 0, 0, -8, 0},
        {"9 slows to 1", 0, 0, 9, 1},
    };
    for (const Case& c : cases) {
        form(kFlier);
        routine(0x0D, 0x751F);
        m().wram(0xCB54) = c.marker;
        speed(uint32_t(c.before) & 0xFFFFFF);
        pad(c.held, 0);
        EXPECT_EQ(vellora_forms_dispatch(m().ctx, jp), 0) << c.what;
        EXPECT_EQ(speed(), uint32_t(c.after) & 0xFFFFFF) << c.what;
    }
    m().wram(0xCB54) = 0;
    struct Turn {
        uint8_t facing_left, held;
        uint32_t speed;
    };
    for (const Turn t : {Turn{1, kRight, 0x000100}, Turn{1, 0, 0}, Turn{0, kLeft, 0xFFFEFF}, Turn{0, 0, 0}}) {
        form(kCharger);
        routine(0x0D, 0x5F1E);
        m().slot(0, 49) = t.facing_left;
        speed(0x123456);
        pad(t.held, 0);
        EXPECT_EQ(vellora_forms_dispatch(m().ctx, jp), 0);
        EXPECT_EQ(speed(), t.speed) << int(t.facing_left) << " " << int(t.held);
    }
    // The crawler's routine at 0x4CA0 walks without B and runs with it.
    for (const auto& [held, s] : {std::pair{uint8_t(kRight), 0x000100u}, std::pair{uint8_t(kLeft), 0xFFFEFFu},
                                 std::pair{uint8_t(kB | kRight), 0x000200u}}) {
        form(kCrawler);
        routine(0x13, 0x4CA0);
        pad(held, 0);
        EXPECT_EQ(vellora_forms_dispatch(m().ctx, jp), 1);
        EXPECT_EQ(speed(), s) << int(held);
    }
}
