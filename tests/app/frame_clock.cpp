// Play's frame loop on the demo cartridge when something puts the machine's
// clock back in the middle of a frame: a restart, a state load, a rewind,
// run-ahead, the debugger's state file. Whatever point of the frame it
// comes at, LCD on or off, the loop never hands the pacing more than a
// frame or so of cycles (a wrapped figure would be a wait of 17 minutes).
// The event pump, the pacing and the smoothing switch are the test's own
// (linked over the stand-in platform's with --wrap).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/entry.h"
#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/state.h"
#include "runtime/snapshot.h"
#include "tests/support/demo_config.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr uint32_t kFrame = 70224;

struct Loop {
    // The road back, taken at this poll of the event pump.
    std::function<void(GBContext*)> back;
    int at_poll = 0;
    int polls = 0;
    bool taken = false;
    uint32_t largest_paced = 0;
    uint64_t paced_calls = 0;
};
Loop* s_loop = nullptr;

}  // namespace

extern "C" bool __wrap_gb_platform_poll_events(GBContext* ctx) {
    Loop& l = *s_loop;
    if (++l.polls == l.at_poll) {
        l.taken = true;
        l.back(ctx);
    }
    // Forty slices after the road.
    return l.polls < l.at_poll + 40;
}

extern "C" void __wrap_gb_platform_vsync(uint32_t cycles) {
    s_loop->largest_paced = std::max(s_loop->largest_paced, cycles);
    ++s_loop->paced_calls;
}

extern "C" int __wrap_gb_platform_get_smooth_lcd_transitions(void) { return 1; }

namespace {

std::vector<uint8_t> read_rom(void) {
    std::ifstream in(KESTRUN_DEMO_ROM, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Road {
    const char* name;
    // Keeps the machine as it is (part way into a frame); then goes back to it.
    std::function<void(GBContext*)> keep;
    std::function<void(GBContext*)> back;
};

TEST(FrameClock, going_back_in_time_mid_frame_never_hands_the_pacing_a_wrapped_slice) {
    const std::vector<uint8_t> rom = read_rom();
    ASSERT_GE(rom.size(), 0x8000u);
    kestrun_test::TempFolder dir("kestrun-frame-clock");
    ASSERT_FALSE(dir.dir.empty());
    const std::string state_file = dir.dir + "/back.state";

    std::vector<uint8_t> boot, kept;
    GBRewindBuffer* rewind = nullptr;
    const Road roads[] = {
        {"restart (the boot state)", [](GBContext*) {}, [&](GBContext* c) { gb_state_load(c, boot.data()); }},
        {"state load",
         [&](GBContext* c) {
             kept.resize(gb_state_size(c));
             gb_state_save(c, kept.data());
         },
         [&](GBContext* c) { gb_state_load(c, kept.data()); }},
        {"rewind",
         [&](GBContext* c) {
             gb_state_save_no_picture(c, gb_rewind_push_where(rewind));
             gb_rewind_push_do(rewind);
         },
         [&](GBContext* c) {
             const uint8_t* state = nullptr;
             ASSERT_TRUE(gb_rewind_pop(rewind, &state));
             gb_state_load_no_picture(c, state);
         }},
        {"run-ahead (back to the frame it ran ahead from)",
         [&](GBContext* c) {
             kept.resize(gb_state_size(c));
             gb_state_save(c, kept.data());
         },
         [&](GBContext* c) { gb_state_load(c, kept.data()); }},
        {"the debugger's state file",
         [&](GBContext* c) { ASSERT_NE(gb_context_save_state_file(c, state_file.c_str()), 0); },
         [&](GBContext* c) { ASSERT_NE(gb_context_load_state_file(c, state_file.c_str()), 0); }},
    };
    struct Point {
        bool lcd_off;
        uint32_t kept_at;  // cycles into the frame the machine is put back to
        int at_poll;       // the slice of the loop that puts it back
    };
    // Kept at points through a frame, put back a slice or several later:
    // with the picture on, the loop's slices end at VBlank; with the LCD off
    // (as games switch it between rooms, and the cartridge at its start) the
    // loop paces a frame's worth at a time.
    const Point points[] = {
        {false, 1, 1},           {false, kFrame / 8, 2},      {false, kFrame / 3, 1},  {false, kFrame / 2, 3},
        {false, kFrame - 900, 2}, {true, 1, 1},               {true, kFrame / 3, 2},   {true, kFrame / 2, 5},
        {true, kFrame - 900, 3},  {true, kFrame + 5000, 4},   {true, 3 * kFrame, 9},
    };

    for (const Road& road : roads) {
        for (const Point& p : points) {
            SCOPED_TRACE(::testing::Message() << road.name << ": kept " << p.kept_at << " cycles into a frame, LCD "
                                              << (p.lcd_off ? "off" : "on") << ", back at slice " << p.at_poll);
            const GBConfig config = kestrun_test::demo_config();
            GBContext* ctx = gb_context_create(&config);
            ASSERT_NE(ctx, nullptr);
            ctx->hardware_mode = 3;
            ASSERT_TRUE(gb_context_load_rom(ctx, rom.data(), uint32_t(rom.size())));
            ctx->mbc_type = rom[0x147];
            gb_context_reset(ctx, 1);
            boot.resize(gb_state_size(ctx));
            gb_state_save(ctx, boot.data());
            rewind = gb_rewind_new(gb_state_size(ctx), 8u << 20);
            ASSERT_NE(rewind, nullptr);
            // Past the cartridge's start-up, into its main loop.
            for (int f = 0; f < 8; ++f) {
                gb_reset_frame(ctx);
                while (!ctx->frame_done) gb_run_cycles(ctx, 0xFFFFFFFFu);
            }
            if (p.lcd_off) gb_write8(ctx, 0xFF40, uint8_t(gb_read8(ctx, 0xFF40) & 0x7F));
            gb_reset_frame(ctx);
            while (ctx->frame_cycles < p.kept_at && !ctx->frame_done) gb_run_cycles(ctx, p.kept_at - ctx->frame_cycles);
            road.keep(ctx);

            Loop loop;
            loop.back = road.back;
            loop.at_poll = p.at_poll;
            s_loop = &loop;
            KestrunOptions options{};
            kestrun_run_frames(ctx, &options);
            s_loop = nullptr;

            EXPECT_TRUE(loop.taken) << "the road was never taken";
            EXPECT_GT(loop.paced_calls, 0u);
            EXPECT_LE(loop.largest_paced, 2 * kFrame) << "the pacing was handed a wrapped slice";
            gb_rewind_free(rewind);
            rewind = nullptr;
            gb_context_destroy(ctx);
        }
    }
    ::unlink(state_file.c_str());
}

}  // namespace
