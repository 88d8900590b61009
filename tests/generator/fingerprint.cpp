// The clock's fast path changes nothing a program can see: a ROM run with it
// and with every tick taking the full path leaves the same machine after
// every frame (picture, cycle count, divider, IO registers, CPU registers and
// WRAM), on the translated code and on the interpreter.
//
// Built once per translated ROM with KESTRUN_GEN_ROM (the image) and
// KESTRUN_GEN_NAME (the test suite's suffix).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "runtime/clock.h"
#include "runtime/picture_dump.h"
#include "tests/romtest/romtest.h"

#define GEN_PASTE_(a, b) a##_##b
#define GEN_PASTE(a, b) GEN_PASTE_(a, b)
#define FINGERPRINT GEN_PASTE(ClockFingerprint, KESTRUN_GEN_NAME)

namespace {

constexpr uint64_t kFrames = 3000;

bool file_exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

struct Hash {
    uint64_t h = 0xCBF29CE484222325ull;
    void bytes(const void* p, size_t n) {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001B3ull;
    }
    template <typename T>
    void value(T v) { bytes(&v, sizeof v); }
};

struct Frame {
    uint64_t picture, machine, wram;
    uint32_t cycles;
    uint16_t div;
    bool operator==(const Frame&) const = default;
};

// `read_every`: the picture is looked at only on every n-th frame, so the
// ones between are never converted.
std::vector<Frame> run(RomtestEngine engine, bool fast, uint64_t read_every = 1) {
    std::vector<Frame> frames;
    RomtestOptions options;
    options.rom_path = KESTRUN_GEN_ROM;
    options.frames = kFrames;
    options.engine = engine;
    options.stop_on_verdict = false;
    options.on_frame = [&frames, read_every](GBContext* ctx, uint64_t n) {
        Frame f{};
        const uint32_t* fb = n % read_every == 0 ? gb_get_framebuffer(ctx) : nullptr;
        f.picture = fb ? gbrt_picture_hash(fb, 160, 144, 160) : 0;
        Hash m;
        m.bytes(ctx->io, 0x80);
        m.value(ctx->io[0x80]);
        for (uint8_t r : {ctx->a, ctx->b, ctx->c, ctx->d, ctx->e, ctx->h, ctx->l, ctx->f_z, ctx->f_n, ctx->f_h,
                          ctx->f_c, ctx->ime, ctx->ime_pending, ctx->halted})
            m.value(r);
        m.value(ctx->sp);
        m.value(ctx->pc);
        f.machine = m.h;
        Hash w;
        w.bytes(ctx->wram, 0x8000);
        f.wram = w.h;
        f.cycles = gb_now(ctx);
        f.div = ctx->div_counter;
        frames.push_back(f);
    };
    options.full_ticks = !fast;
    RomtestResult result;
    EXPECT_TRUE(romtest_run(options, &result)) << result.error;
    return frames;
}

class FINGERPRINT : public ::testing::TestWithParam<RomtestEngine> {};

TEST_P(FINGERPRINT, every_frame_matches_a_run_without_the_fast_path) {
    if (!file_exists(KESTRUN_GEN_ROM)) GTEST_SKIP() << "ROM not found: " << KESTRUN_GEN_ROM;
    const std::vector<Frame> fast = run(GetParam(), true);
    const std::vector<Frame> slow = run(GetParam(), false);
    ASSERT_EQ(fast.size(), kFrames);
    ASSERT_EQ(slow.size(), kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        const Frame& a = fast[i];
        const Frame& b = slow[i];
        ASSERT_EQ(a.cycles, b.cycles) << "frame " << i + 1;
        ASSERT_EQ(a.div, b.div) << "frame " << i + 1;
        ASSERT_EQ(a.machine, b.machine) << "registers or IO, frame " << i + 1;
        ASSERT_EQ(a.wram, b.wram) << "WRAM, frame " << i + 1;
        ASSERT_EQ(a.picture, b.picture) << "picture, frame " << i + 1;
    }
}

// Pictures nobody reads are skipped, never lost: a frame read after
// unread ones shows the same picture as in a run that read every frame.
TEST_P(FINGERPRINT, a_picture_read_after_unread_ones_is_the_frame_just_ended) {
    if (!file_exists(KESTRUN_GEN_ROM)) GTEST_SKIP() << "ROM not found: " << KESTRUN_GEN_ROM;
    constexpr uint64_t kEvery = 7;
    const std::vector<Frame> each = run(GetParam(), true);
    const std::vector<Frame> some = run(GetParam(), true, kEvery);
    ASSERT_EQ(each.size(), some.size());
    for (size_t i = kEvery - 1; i < each.size(); i += kEvery) ASSERT_EQ(each[i].picture, some[i].picture) << "frame " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Engines, FINGERPRINT, ::testing::Values(ROMTEST_ENGINE_NATIVE, ROMTEST_ENGINE_INTERP),
                         [](const ::testing::TestParamInfo<RomtestEngine>& info) {
                             return std::string(info.param == ROMTEST_ENGINE_NATIVE ? "translated" : "interpreter");
                         });

}  // namespace
