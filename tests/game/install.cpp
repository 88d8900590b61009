// Installation of the game layer: the gate that keeps it off on any other
// cartridge, the hooks and limits it installs, the game interface's answers,
// the per-frame action edges, and the state block in snapshots and after a
// state file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fixture.h"
#include "game/gate.h"
#include "game/layer.h"
#include "game/options.h"
#include "game/view/view.h"
#include "game/view/view_size.h"
#include "runtime/game_interface.h"
#include "runtime/snapshot.h"
#include "runtime/state.h"

using namespace gamefix;

// Spies on what the action edges hand to the transformation and map modules
// (linked with --wrap, so they stay spies when those modules land).
namespace {
// These machines run synthetic images that reach code this build does not
// have within a few frames: the loader's first-frames trial would refuse
// their states. The trial is tested on the demo cartridge
// (tests/frontend_slots/demo_states.cpp).
const bool kNoTrial = (gbrt_set_state_trial_frames(0), true);
// Forms in the order they were asked for, so a test can compare the whole sequence and not just a
// count.
std::vector<int> g_requests;
int g_toggles = 0;
int g_map_frames = 0;
// Set: the build answers as the game's own translation would.
bool g_game_build = false;
}  // namespace

extern "C" {
// With --wrap the linker sends calls of the plain name to the `__wrap_` function and keeps the
// original reachable as `__real_`. Both are matched by symbol name, so these need C linkage.
int __real_vellora_build_is_game(void);
int __wrap_vellora_build_is_game(void) { return g_game_build ? 1 : __real_vellora_build_is_game(); }
void __wrap_vellora_transform_request(int form) { g_requests.push_back(form); }
// Answers 1, 0, 1, 0 and so on, as a screen that opens and closes would, while `g_toggles` keeps
// the number of calls.
int __wrap_vellora_map_toggle(GBContext*) { return ++g_toggles & 1; }
void __wrap_vellora_map_frame(GBContext*) { ++g_map_frames; }
}

namespace {

// The spies are globals that outlive a test, so each test starts by clearing them and releasing
// every action. `g_game_build` is not cleared here: a test that sets it must put it back itself.
struct GameInstall : ::testing::Test {
    StateDir dir;
    void SetUp() override {
        g_requests.clear();
        g_toggles = 0;
        g_map_frames = 0;
        for (bool& a : front_end.actions) a = false;
    }
};

// The state of a machine with no game layer on it: no hooks, an empty game state block and the
// plain hold limit of 140448.
void expect_untouched(GBContext* ctx) {
    EXPECT_EQ(ctx->hooks.imm_override, nullptr);
    EXPECT_EQ(ctx->hooks.step, nullptr);
    EXPECT_EQ(ctx->hooks.frame_hold, nullptr);
    EXPECT_EQ(ctx->hooks.frame_hold_limit, 140448u);
    EXPECT_EQ(ctx->hooks.game_state.size, 0u);
    EXPECT_EQ(ctx->hooks.read_tap, nullptr);
    EXPECT_EQ(ctx->hooks.read_override, nullptr);
    EXPECT_EQ(ctx->wram_ext, nullptr);
}

// Gives an empty vector when the file can't be opened, so callers assert that it is not empty
// before they use it.
std::vector<uint8_t> demo_image() {
    std::ifstream in(KESTRUN_DEMO_ROM_PATH, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Flips the lowest bit of the first and second byte at each of 15 sites, one at a time, which
// makes 30 images that must each be refused. An unchanged image is accepted first, so a refusal
// can be put down to the flipped bit.
TEST_F(GameInstall, gate_accepts_the_game_and_refuses_any_changed_site) {
    const Image game = game_image();
    EXPECT_EQ(vellora_rom_is_game(game.bytes.data(), game.bytes.size()), 1);

    struct Site {
        uint8_t bank;
        uint16_t address;
    };
    const Site sites[] = {{0x00, 0x0A50}, {0x00, 0x0A7D}, {0x00, 0x0C4B}, {0x00, 0x130B}, {0x00, 0x1345},
                          {0x00, 0x1A12}, {0x00, 0x1384}, {0x00, 0x1CB6}, {0x03, 0x730E}, {0x04, 0x4D24},
                          {0x04, 0x4D4E}, {0x04, 0x4D90}, {0x04, 0x4D99}, {0x12, 0x4260}, {0x1A, 0x70CB}};
    for (const Site& s : sites) {
        for (int byte = 0; byte < 2; ++byte) {
            // A fresh copy each time, so that changes don't pile up and a failure names the one
            // byte that was missed.
            Image changed = game;
            changed.bytes[changed.offset(s.bank, s.address) + byte] ^= 0x01;
            EXPECT_EQ(vellora_rom_is_game(changed.bytes.data(), changed.bytes.size()), 0)
                << std::hex << int(s.bank) << ":" << s.address << " byte " << byte;
        }
    }
    // The image must reach bank 0x1A.
    Image short_image = game_image(0x20);
    // Leaves 0x1A * 0x4000 = 0x68000 bytes, which are banks 0x00 to 0x19. The image ends just
    // before the bank of the last site in the table.
    short_image.bytes.resize(0x1A * 0x4000);
    EXPECT_EQ(vellora_rom_is_game(short_image.bytes.data(), short_image.bytes.size()), 0);
    EXPECT_EQ(vellora_rom_is_game(nullptr, 0), 0);

    const std::vector<uint8_t> demo = demo_image();
    ASSERT_FALSE(demo.empty());
    EXPECT_EQ(vellora_rom_is_game(demo.data(), demo.size()), 0);
}

TEST_F(GameInstall, another_rom_leaves_the_machine_as_it_was) {
    // The enhancements are asked for here, so if the machine stays plain it is because of the
    // cartridge and not because the options are off. The text speed is read back at the end.
    dir.write("vellora.ini", "expanded_view=1\nremove_slowdown=1\nreduce_input_lag=1\ntext_speed=10\n");
    Image changed = game_image();
    changed.bytes[changed.offset(0x1A, 0x70CB) + 1] = 0x0F;
    const std::vector<uint8_t> demo = demo_image();
    ASSERT_FALSE(demo.empty());
    Image demo_cart;
    demo_cart.bytes = demo;

    // One image differs from the game at a single site, the other is a different cartridge
    // altogether; both must be turned away in the same manner.
    for (const Image* image : {&changed, &demo_cart}) {
        Machine m(*image);
        // Google Test allows one stderr capture at a time, so this one is closed right after the
        // attach, before the next round opens another.
        testing::internal::CaptureStderr();
        attach_game(m.ctx);
        const std::string log = testing::internal::GetCapturedStderr();
        expect_untouched(m.ctx);
        EXPECT_EQ(vellora_game_enabled(), 0);
        EXPECT_EQ(game_hooks()->play_hooks(), nullptr);
        // Both addresses lie outside the cartridge, 0xFF80 in high RAM and 0xC374 in work RAM.
        EXPECT_EQ(game_hooks()->dispatch_override(m.ctx, 0xFF80), 0);
        EXPECT_EQ(game_hooks()->dispatch_override(m.ctx, 0xC374), 0);
        // On the game itself these two would ask for form 1 and toggle the map, so empty spies
        // after the frame show that the actions are cut off too.
        front_end.actions[0] = true;
        front_end.actions[6] = true;
        game_hooks()->on_frame(m.ctx);
        EXPECT_TRUE(g_requests.empty());
        EXPECT_EQ(g_toggles, 0);
        EXPECT_EQ(g_map_frames, 0);
        // The line is told once per process, whichever run comes first.
        EXPECT_TRUE(log.empty() || log == "[vellora] This ROM is not Vellora's: the enhancements are for Vellora and stay off\n") << log;
    }
    // The store still works.
    EXPECT_EQ(vellora_text_speed(), 10);
    vellora_set_text_speed(4);
    EXPECT_EQ(vellora_text_speed(), 4);
    // Without a translated game the model is the colour one.
    EXPECT_EQ(game_hooks()->default_hardware_mode(), 3u);
}

// The game's own build boots the console model the GBA mode asks for,
// whatever the colour option says.
TEST_F(GameInstall, the_games_build_boots_a_gba_only_with_the_gba_mode) {
    g_game_build = true;
    struct Case {
        int gba, colors;
        uint32_t mode;
    };
    // All four pairs of the two options. The expected mode follows `gba` alone: 4 when it is 1 and
    // 3 when it is 0, with either colour setting.
    for (const Case c : {Case{1, 1, 4}, Case{1, 0, 4}, Case{0, 1, 3}, Case{0, 0, 3}}) {
        vellora_set_gba_enhanced(c.gba);
        vellora_set_original_colors(c.colors);
        EXPECT_EQ(game_hooks()->default_hardware_mode(), c.mode) << "gba " << c.gba << " colours " << c.colors;
    }
    // SetUp leaves this flag alone, so it would leak into later tests. The EXPECT lines above
    // don't end the test when they fail, so this line is still reached.
    g_game_build = false;
    EXPECT_EQ(game_hooks()->default_hardware_mode(), 3u);
}

TEST_F(GameInstall, installs_its_hooks_with_the_hold_limit_of_the_view_option) {
    struct Case {
        const char* ini;
        uint32_t limit;
    };
    // The wider view raises the limit to four times the plain one: 4 * 140448 = 561792.
    for (const Case c : {Case{"expanded_view=0\n", 140448}, Case{"expanded_view=1\n", 561792}}) {
        // The settings belong to the process and not to a machine, so the first round's must be
        // dropped before the second ini is written and read.
        vellora_settings_reset();
        dir.write("vellora.ini", c.ini);
        Machine m;
        attach_game(m.ctx);
        EXPECT_EQ(vellora_game_enabled(), 1);
        EXPECT_EQ(m.ctx->hooks.imm_override, &vellora_imm_override);
        EXPECT_EQ(m.ctx->hooks.frame_hold, &vellora_frame_unfinished);
        EXPECT_EQ(m.ctx->hooks.step, &step_hook);
        EXPECT_EQ(m.ctx->hooks.frame_hold_limit, c.limit) << c.ini;
        // The two modules report their own sizes, so they can grow without touching this test. The
        // 40 bytes beside them are fixed here, and a change in that part has to be made in this
        // sum as well.
        EXPECT_EQ(m.ctx->hooks.game_state.size, 40 + vellora_transform_state_size() + vellora_view_state_size());
        EXPECT_NE(m.ctx->hooks.game_state.save, nullptr);
        EXPECT_NE(m.ctx->hooks.game_state.load, nullptr);
        EXPECT_NE(m.ctx->hooks.game_state.file_loaded, nullptr);
    }
}

TEST_F(GameInstall, offers_its_call_ups_and_installs_none_itself) {
    dir.write("vellora.ini", "expanded_view=1\n");
    Machine m;
    // Calls on_init directly so that enabling the layer and installing its hooks can be seen as
    // two steps: after it the layer is enabled, yet the context's hooks are still the plain ones.
    game_hooks()->on_init(m.ctx);
    ASSERT_EQ(vellora_game_enabled(), 1);
    EXPECT_EQ(m.ctx->hooks.imm_override, nullptr);
    EXPECT_EQ(m.ctx->hooks.step, nullptr);
    EXPECT_EQ(m.ctx->hooks.frame_hold, nullptr);
    EXPECT_EQ(m.ctx->hooks.frame_hold_limit, 140448u);
    EXPECT_EQ(m.ctx->hooks.game_state.size, 0u);
    EXPECT_EQ(m.ctx->hooks.custom_render, nullptr);
    EXPECT_EQ(m.ctx->hooks.read_tap, nullptr);
    EXPECT_EQ(m.ctx->hooks.read_override, nullptr);

    const GBGamePlayHooks* offered = game_hooks()->play_hooks();
    ASSERT_NE(offered, nullptr);
    gb_set_game_play_hooks(m.ctx, offered);
    EXPECT_EQ(m.ctx->hooks.imm_override, &vellora_imm_override);
    EXPECT_EQ(m.ctx->hooks.step, &step_hook);
    // The raised limit comes from `expanded_view=1` in the ini above and reaches the context only
    // with the offered hooks.
    EXPECT_EQ(m.ctx->hooks.frame_hold_limit, 561792u);
    EXPECT_EQ(vellora_view_installed(m.ctx), 1);
    EXPECT_EQ(m.ctx->hooks.read_override, &view::read_override);
    // The transformation's tap is in front of the view's, which it calls.
    EXPECT_NE(m.ctx->hooks.read_tap, nullptr);
    EXPECT_NE(m.ctx->hooks.read_tap, &view::read_tap);

    // Nothing installed: plain hardware again.
    gb_set_game_play_hooks(m.ctx, nullptr);
    EXPECT_EQ(m.ctx->hooks.imm_override, nullptr);
    EXPECT_EQ(m.ctx->hooks.frame_hold_limit, 140448u);
    EXPECT_EQ(m.ctx->hooks.game_state.size, 0u);
    EXPECT_EQ(vellora_view_installed(m.ctx), 0);
    EXPECT_EQ(m.ctx->hooks.read_tap, nullptr);
}

TEST_F(GameInstall, answers_the_game_interface) {
    EXPECT_STREQ(game_hooks()->get_name(), "Vellora");
    EXPECT_STREQ(game_hooks()->get_platform(), "gbc");
    EXPECT_EQ(game_hooks()->get_expected_crc32(), 0u);
    // The count pointer may be null; the list is null either way.
    EXPECT_EQ(game_hooks()->get_valid_crcs(nullptr), nullptr);
    EXPECT_EQ(game_hooks()->get_bodies(nullptr), nullptr);
    // Both start at -1, so that the 0 expected below can only have been written by the calls.
    int32_t crcs = -1;
    int bodies = -1;
    game_hooks()->get_valid_crcs(&crcs);
    game_hooks()->get_bodies(&bodies);
    EXPECT_EQ(crcs, 0);
    EXPECT_EQ(bodies, 0);
    EXPECT_EQ(game_hooks()->select_body(), 0);
    EXPECT_EQ(game_hooks()->max_view_width(), 160);
    EXPECT_EQ(game_hooks()->default_preemptive_frames(), 1);

    int count = 0;
    const GBGameAction* actions = game_hooks()->get_actions(&count);
    ASSERT_EQ(count, 7);
    struct Row {
        const char* id;
        const char* label;
        int key, button;
    };
    // The order matters: a row's index is the index into `front_end.actions` that the other tests
    // press. Keys are SDL scancodes, 30 to 35 for the digits 1 to 6 and 17 for N.
    const Row rows[] = {{"climber", "Climber", 30, 2}, {"charger", "Charger", 31, 3}, {"crawler", "Crawler", 32, 9},
                        {"flier", "Flier", 33, 10},    {"gloomkin", "Gloomkin", 34, -1}, {"heal", "Heal", 35, -1},
                        {"map", "Map", 17, 8}};
    for (int i = 0; i < 7; ++i) {
        EXPECT_STREQ(actions[i].id, rows[i].id);
        EXPECT_STREQ(actions[i].label, rows[i].label);
        EXPECT_EQ(actions[i].default_key, rows[i].key);
        EXPECT_LE(actions[i].default_key2, 0);
        EXPECT_EQ(actions[i].default_button, rows[i].button);
    }
}

TEST_F(GameInstall, actions_request_once_per_press_and_the_map_toggles) {
    Machine m;
    attach_game(m.ctx);
    ASSERT_EQ(vellora_game_enabled(), 1);
    // One call is one frame: it releases everything, holds just the listed actions and runs
    // on_frame. An action missing from the list therefore counts as let go.
    auto frame = [&](std::initializer_list<int> held) {
        for (bool& a : front_end.actions) a = false;
        for (int i : held) front_end.actions[i] = true;
        game_hooks()->on_frame(m.ctx);
    };
    frame({0});
    frame({0});
    frame({0});
    // Three frames of holding give a single request, since only the change from released to held
    // counts. The empty frame that follows re-arms the action.
    EXPECT_EQ(g_requests, (std::vector<int>{1}));
    frame({});
    frame({0});
    EXPECT_EQ(g_requests, (std::vector<int>{1, 1}));
    // Several rising together request in index order: crawler asks for form
    // 4, flier for 3, the heal is 6.
    frame({1, 2, 3, 4, 5});
    EXPECT_EQ(g_requests, (std::vector<int>{1, 1, 2, 4, 3, 5, 6}));
    frame({6});
    frame({6});
    frame({});
    frame({6});
    // Four frames with two presses: the second frame only holds the first press, and the third
    // releases it.
    EXPECT_EQ(g_toggles, 2);
    // The map module is run on every frame, whatever is held: 3 + 2 + 1 + 4 calls of `frame` make
    // 10.
    EXPECT_EQ(g_map_frames, 10);
}

TEST_F(GameInstall, lag_state_rides_in_snapshots_and_is_rebuilt_after_a_state_file) {
    Machine m;
    attach_game(m.ctx);
    ASSERT_EQ(vellora_game_enabled(), 1);
    VelloraLagState* L = lag_state(m.ctx);
    *L = VelloraLagState{};
    // Non-zero values, one of them negative, so that a field that gets lost or cleared shows up in
    // the comparison.
    L->pending_page = 0xD7;
    L->stamp_valid = 1;
    L->stamp_frame = 1234;
    L->camera_x = 0x0120;
    L->shift_y = -5;
    L->player = 0xD000;
    L->early_slot = 0xD07E;
    const VelloraLagState saved = *L;

    std::vector<uint8_t> snap(gb_state_size(m.ctx));
    gb_state_save(m.ctx, snap.data());
    *L = VelloraLagState{};
    // The live record was blanked after the save, so what it holds now must come from the
    // snapshot. The comparison takes in the whole record, including fields not set above.
    gb_state_load(m.ctx, snap.data());
    EXPECT_EQ(std::memcmp(lag_state(m.ctx), &saved, sizeof saved), 0);

    // A state file carries none of it: the record is rebuilt from the
    // machine it brings back.
    m.hram16(0xFFE1, 0x0345);
    // The sources of the rebuild: the camera is read back from 0xFFE1 and 0xFFE3, the scroll base
    // from 0xC9D2 and 0xC9D4. The four values differ, so a mix-up between them would fail below.
    m.hram16(0xFFE3, 0x0067);
    m.wram16(0, 0xC9D2, 0x1111);
    m.wram16(0, 0xC9D4, 0x2222);
    const std::string path = dir.path + "slot.state";
    ASSERT_EQ(gb_context_save_state_file(m.ctx, path.c_str()), 1);
    *L = saved;
    // The record was filled with the old values just before, so the zeros expected below prove
    // that loading resets it and doesn't merely leave it alone.
    ASSERT_EQ(gb_context_load_state_file(m.ctx, path.c_str()), 1);
    L = lag_state(m.ctx);
    EXPECT_EQ(L->pending_page, 0);
    EXPECT_EQ(L->early_slot, 0);
    EXPECT_EQ(L->player, 0);
    EXPECT_EQ(L->camera_x, 0x0345);
    EXPECT_EQ(L->camera_y, 0x0067);
    EXPECT_EQ(L->stamp_valid, 1u);
    // The stamp is taken anew from the loaded machine's frame count and replaces the 1234 set
    // earlier.
    EXPECT_EQ(L->stamp_frame, m.ctx->frame_count);
    EXPECT_EQ(L->scroll_base_x, 0x1111);
    EXPECT_EQ(L->scroll_base_y, 0x2222);
}

}  // namespace
