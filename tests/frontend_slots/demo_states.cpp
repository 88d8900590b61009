// State files of the demo cartridge on its translated code, headless: every
// state the program itself saves in play loads again, and a file whose CPU
// record puts the CPU where the translation runs nothing is refused through
// the same loader the slot keys, the menu and the debug server use, with the
// game going on as it was.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/host_paths.h"
#include "frontend/platform_internal.h"
#include "frontend/save_slots.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/snapshot.h"
#include "runtime/state.h"
#include "tests/support/demo_cartridge.h"

namespace {

namespace fs = std::filesystem;

constexpr uint16_t kFrameCounter = 0xC005;  // the demo counts its frames here

class DemoStates : public ::testing::Test, protected kestrun_test::DemoCartridge {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrun-states-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ::setenv("KESTRUN_STATE_DIR", dir_.c_str(), 1);
        gb_host_paths_reset();
        ASSERT_NO_FATAL_FAILURE(load_demo());
        // As the program runs it: the translation alone, no interpreter.
        ctx->config.interpreter_disabled = 1;
        g_joypad_dpad = g_joypad_buttons = 0xFF;
    }
    void TearDown() override {
        gb_platform_register_context(nullptr);
        gb_context_destroy(ctx);
        ::unsetenv("KESTRUN_STATE_DIR");
        gb_host_paths_reset();
        fs::remove_all(dir_);
    }
    uint16_t demo_frames() {
        return static_cast<uint16_t>(gb_read8(ctx, kFrameCounter) | gb_read8(ctx, kFrameCounter + 1) << 8);
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            gb_reset_frame(ctx);
            ctx->stopped = 0;
            while (!ctx->frame_done) gb_run_cycles(ctx, kFrameCyclesDefault);
        }
    }
    std::vector<uint8_t> snapshot() {
        std::vector<uint8_t> s(gb_state_size(ctx));
        gb_state_save(ctx, s.data());
        return s;
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }
    std::string dir_;
};

}  // namespace

// The front-end serves the slot keys between slices of a frame, so a state
// can be taken wherever a slice ends: in the home bank, in a switched bank,
// in the OAM-DMA routine in HRAM. Slices of a few hundred cycles over a
// stretch of play with input reach all of them; each state loads again.
TEST_F(DemoStates, every_state_the_program_saves_in_play_loads_again) {
    const std::string file = path("play.state1");
    int saved = 0, in_hram = 0, in_bank = 0;
    for (int f = 0; f < 240; ++f) {
        g_joypad_dpad = (f / 30) % 2 ? 0xFE : 0xF7;  // right, then down, by turns
        gb_reset_frame(ctx);
        ctx->stopped = 0;
        for (int slice = 0; !ctx->frame_done; ++slice) {
            gb_run_cycles(ctx, 200 + 37 * (slice % 11));
            if (ctx->frame_done || slice % 3) continue;
            ASSERT_EQ(gb_context_save_state_file(ctx, file.c_str()), 1);
            const uint16_t pc = ctx->pc;
            testing::internal::CaptureStdout();
            const int loaded = gb_context_load_state_file(ctx, file.c_str());
            testing::internal::GetCapturedStdout();
            ASSERT_EQ(loaded, 1) << "frame " << f << " pc " << std::hex << pc;
            ++saved;
            in_hram += pc >= 0xFF80;
            in_bank += pc >= 0x4000 && pc < 0x8000;
        }
    }
    EXPECT_GT(saved, 1000);
    EXPECT_GT(in_hram, 0) << "some states were taken inside the HRAM routine";
    EXPECT_GT(in_bank, 0) << "and some in a switched bank";
    EXPECT_GT(demo_frames(), 200);
}

TEST_F(DemoStates, a_state_with_the_cpu_where_nothing_runs_is_refused_and_play_goes_on) {
    frames(30);
    const uint16_t live_pc = ctx->pc;
    struct Case {
        const char* name;
        uint16_t pc;
    };
    const Case cases[] = {{"work RAM", 0xC000}, {"HRAM past the routine", 0xFFA0}, {"an operand of the routine", 0xFF81}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is the demo's own state with only the program counter moved.
        ctx->pc = c.pc;
        const std::string file = path("bad.state2");
        ASSERT_EQ(gb_context_save_state_file(ctx, file.c_str()), 1);
        ctx->pc = live_pc;
        const std::vector<uint8_t> before = snapshot();
        testing::internal::CaptureStderr();
        // The slot keys and the menu load through load_savestate_slot, the
        // debug server through gb_platform_load_state_path: one loader.
        EXPECT_EQ(gb_platform_load_state_path(ctx, file.c_str()), 0);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Savestate refused"), std::string::npos) << err;
        EXPECT_EQ(snapshot(), before) << "the game is as it was";
    }
    // And it plays on (a refused file installed would have stopped it here).
    const uint16_t counted = demo_frames();
    frames(20);
    EXPECT_EQ(uint16_t(demo_frames() - counted), 20);

    // The slot keys' path says so on screen, not "Loaded".
    ctx->pc = 0xC000;
    char slot_file[512];
    sdl_get_savestate_path(slot_file, ctx, 1);
    ASSERT_EQ(gb_context_save_state_file(ctx, slot_file), 1);
    ctx->pc = live_pc;
    const std::vector<uint8_t> before = snapshot();
    testing::internal::CaptureStderr();
    load_savestate_slot(ctx, 1);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(gb_frontend().prefs.g_savestate_status_text.rfind("Load slot 2 failed", 0), 0u) << gb_frontend().prefs.g_savestate_status_text;
    EXPECT_EQ(snapshot(), before);
}
