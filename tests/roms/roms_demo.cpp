// The demo cartridge played headless on the interpreter: the joypad moves the
// player, SELECT changes the colours, A sounds, and the battery RAM carries
// the power-on count, the position and the colours into the next run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/bus.h"
#include "runtime/clock.h"
#include "runtime/gb_context.h"
#include "runtime/interp.h"
#include "tests/support/demo_config.h"

namespace {

// work-RAM addresses of the demo (roms/demo/hw.inc)
constexpr uint16_t kFrameCount = 0xC005, kPlayerX = 0xC009, kScheme = 0xC00B, kRuns = 0xC010;

std::vector<uint8_t> g_battery;
bool g_battery_present = false;
std::string g_serial;

bool load_ram(GBContext*, const char*, uint8_t* buffer, size_t length) {
    if (!g_battery_present || g_battery.size() != length) return false;
    std::memcpy(buffer, g_battery.data(), length);
    return true;
}

bool save_ram(GBContext*, const char*, uint8_t* buffer, size_t length) {
    g_battery.assign(buffer, buffer + length);
    g_battery_present = true;
    return true;
}

void serial_byte(GBContext*, uint8_t byte) { g_serial.push_back(char(byte)); }

class DemoRun {
public:
    DemoRun() {
        std::ifstream in(KESTRUN_DEMO_ROM, std::ios::binary);
        rom_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        const GBConfig config = kestrun_test::demo_config();
        ctx_ = gb_context_create(&config);
        if (!ctx_ || rom_.size() < 0x8000) return;
        ctx_->hardware_mode = 3;
        GBPlatformCallbacks callbacks{};
        callbacks.load_battery_ram = load_ram;
        callbacks.save_battery_ram = save_ram;
        callbacks.on_serial_byte = serial_byte;
        gb_set_platform_callbacks(ctx_, &callbacks);
        gb_context_load_rom(ctx_, rom_.data(), rom_.size());
        ctx_->mbc_type = rom_[0x147];
        gb_context_reset(ctx_, 1);
        gbrt_set_interp_fallback_logging(0);
    }
    ~DemoRun() { gb_context_destroy(ctx_); }  // saves the battery RAM
    bool ok() const { return ctx_ != nullptr && ctx_->eram_size == 8192; }

    uint8_t peek(uint16_t a) { return gb_read8(ctx_, a); }
    uint16_t frames() { return uint16_t(peek(kFrameCount) | peek(kFrameCount + 1) << 8); }

    // Runs until the demo has counted `n` more frames (bounded).
    void run_frames(int n) {
        const uint16_t target = uint16_t(frames() + n);
        for (long steps = 0; frames() != target && steps < 400'000L * n; ++steps) gb_debug_step(ctx_, 1);
    }
    // Directions and buttons, active low as on the joypad lines.
    void hold(uint8_t directions, uint8_t buttons) { ctx_->joypad[0] = directions, ctx_->joypad[1] = buttons; }
    void release() { hold(0xFF, 0xFF); }

private:
    std::vector<uint8_t> rom_;
    GBContext* ctx_ = nullptr;
};

TEST(Demo, remembers_power_ons_position_and_colours_in_battery_ram) {
    g_battery.clear();
    g_battery_present = false;
    g_serial.clear();
    uint8_t moved_x = 0;
    {
        DemoRun run;
        ASSERT_TRUE(run.ok());
        run.run_frames(70);  // past the title
        EXPECT_NE(g_serial.find("DEMO OK"), std::string::npos) << g_serial;
        EXPECT_EQ(run.peek(kRuns), 1) << "fresh battery RAM counts the first power-on";
        const uint8_t start_x = run.peek(kPlayerX);
        run.hold(0xFE, 0xFF);  // right
        run.run_frames(20);
        run.release();
        run.run_frames(2);
        moved_x = run.peek(kPlayerX);
        EXPECT_EQ(moved_x, start_x + 20) << "one pixel per frame";
        run.hold(0xFF, 0xFB);  // SELECT
        run.run_frames(2);
        run.release();
        run.run_frames(2);
        EXPECT_EQ(run.peek(kScheme), 1);
        run.hold(0xFF, 0xFE);  // A: channel 1 starts
        run.run_frames(2);
        run.release();
        EXPECT_EQ(run.peek(0xFF26) & 0x81, 0x81);
        run.run_frames(2);
    }
    ASSERT_TRUE(g_battery_present);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g_battery.data()), 4), "KSTR");

    DemoRun again;
    ASSERT_TRUE(again.ok());
    again.run_frames(5);
    EXPECT_EQ(again.peek(kRuns), 2);
    EXPECT_EQ(again.peek(kPlayerX), moved_x);
    EXPECT_EQ(again.peek(kScheme), 1);
}

}  // namespace
