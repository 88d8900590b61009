// Transformation buttons: requests, the control they need, the body box
// against the game's collision bytes, the heal, and the read-tap chain.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "fixture.h"
#include "game/forms.h"
#include "game/layer.h"
#include "game/options.h"
#include "game/slots.h"
#include "runtime/bus.h"
#include "runtime/game_interface.h"
#include "runtime/state.h"

using namespace gamefix;

namespace {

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
        clear_runtime_hooks();
        dir.write("vellora.ini", ini);
        vellora_settings_reset();
        mp = std::make_unique<Machine>(im);
        game_on_init(m().ctx);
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
        clear_runtime_hooks();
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
