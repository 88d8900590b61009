// The floating-point shadow renderer: its switch, the windowed verifier's
// verdicts (proof, calibration, degradation) and substitution in the unit.
#include <cmath>
#include <cstdlib>
#include <string>

#include "runtime/apu_shadow.h"
#include "tests/runtime/apu_fixture.h"

namespace {

// feed() calls the judge this many times per window and lets only the last call return a nonzero
// verdict.
constexpr int kWindow = 64 * GB_SHADOW_HISTORY;  // samples per verdict

// One synthetic mix: the canon is a square wave of the given amplitude, and the shadow is the same
// wave times shadow_scale.
struct Feed {
    double canon_amplitude = 0.2;
    double shadow_scale = 1.0;
    bool shadow_inverted_envelope = false;  // shadow loudness moves against the canon's
};

// A square wave whose loudness swells slowly, so the level followers'
// histories have shape to correlate.
float sample_of(int64_t n, double amplitude, bool inverted) {
    // The swell runs from -0.5 to 0.5 over 30000 samples, so an amplitude of 0.2 moves between 0.1
    // and 0.3. Negating it for the inverted case makes one signal grow while the other shrinks,
    // though their average levels match.
    double swell = 0.5 * std::sin(2.0 * M_PI * double(n) / 30000.0);
    double a = amplitude * (1.0 + (inverted ? -swell : swell));
    // The sign flips every 50 samples, which gives a full wave of 100 samples.
    return float(((n / 50) & 1) ? a : -a);
}

// Feeds whole windows; returns the verdict of each.
std::vector<int> feed(GBShadowVerifier& v, int windows, const Feed& f, int64_t& n) {
    // The caller owns n and passes the same one to successive calls, so the waveform goes on
    // without a jump. Only whole windows are fed, which keeps the verifier at a window boundary
    // between calls.
    std::vector<int> verdicts;
    for (int w = 0; w < windows; ++w) {
        int verdict = 0;
        for (int i = 0; i < kWindow; ++i, ++n) {
            float c = sample_of(n, f.canon_amplitude, false);
            float s = float(f.shadow_scale) * sample_of(n, f.canon_amplitude, f.shadow_inverted_envelope);
            // Both sides get the same value. The verifier's gain is not applied here, so a shadow
            // at twice the level stays at twice the level even after calibration.
            int r = shadow_verifier_judge(&v, c, c, s, s);
            if (i < kWindow - 1 && r != 0) ADD_FAILURE() << "verdict before the window was full";
            // Overwritten on each sample, so what remains after the loop is the result of the
            // sample that filled the window.
            verdict = r;
        }
        verdicts.push_back(verdict);
    }
    return verdicts;
}

TEST(PsgShadow, switch_follows_the_environment_variable) {
    struct Row {
        const char* value;  // null: unset
        int on;
    };
    // The text is not read as a number: "00" switches the shadow on, while "0" leaves it off.
    const Row rows[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"00", 1}, {"yes", 1}, {"1", 1}};
    for (const Row& row : rows) {
        if (row.value) {
            setenv("KESTRUNC_PSG_SHADOW", row.value, 1);
        } else {
            unsetenv("KESTRUNC_PSG_SHADOW");
        }
        // The switch remembers its first reading, so without this each row would see the answer of
        // the row before.
        psg_shadow_forget_switch();
        EXPECT_EQ(psg_shadow_enabled(), row.on) << (row.value ? row.value : "(unset)");
    }
    // Read once: a later change of the variable does not count.
    setenv("KESTRUNC_PSG_SHADOW", "0", 1);
    // The last row left a remembered 1, which must win over the "0" now in the environment.
    EXPECT_EQ(psg_shadow_enabled(), 1);
    unsetenv("KESTRUNC_PSG_SHADOW");
    // Forgetting again keeps the remembered 1 from leaking into tests that run later in the same
    // process.
    psg_shadow_forget_switch();
}

TEST(ShadowVerifier, verdicts_for_typical_shadow_mixes) {
    struct Row {
        const char* name;
        Feed feed;
        int windows;
        bool proven;
        float gain;
    };
    // A gain of 0.5 is the inverse of the level ratio 2, while a ratio of 10 must leave the gain
    // at 1. That row starts from 0.02 so that the shadow peaks at 0.02 * 10 * 1.5 = 0.3, still
    // within full scale.
    const Row rows[] = {
        {"matching mix proves in one window", {0.2, 1.0, false}, 1, true, 1.0f},
        {"silence never proves", {0.001, 1.0, false}, 3, false, 1.0f},
        {"twice the level calibrates but never proves", {0.2, 2.0, false}, 8, false, 0.5f},
        {"opposite loudness never proves", {0.2, 1.0, true}, 4, false, 1.0f},
        {"ten times the level is rejected outright", {0.02, 10.0, false}, 4, false, 1.0f},
    };
    for (const Row& row : rows) {
        GBShadowVerifier v;
        shadow_verifier_init(&v);
        int64_t n = 0;
        std::vector<int> verdicts = feed(v, row.windows, row.feed, n);
        EXPECT_EQ(v.proven != 0, row.proven) << row.name;
        EXPECT_FLOAT_EQ(v.gain, row.gain) << row.name;
        if (!row.proven) {
            // Verdict 1 marks a good window. An unproven row may return 0 (no verdict) or 2 (bad
            // window), but not 1.
            for (int verdict : verdicts) EXPECT_NE(verdict, 1) << row.name;
        }
    }
}

TEST(ShadowVerifier, silent_windows_give_no_verdict) {
    GBShadowVerifier v;
    shadow_verifier_init(&v);
    int64_t n = 0;
    EXPECT_EQ(feed(v, 2, {0.001, 1.0, false}, n), (std::vector<int>{0, 0}));
}

TEST(ShadowVerifier, calibration_scales_gain_after_three_steady_ratios) {
    GBShadowVerifier v;
    shadow_verifier_init(&v);
    int64_t n = 0;
    // The windows that gather the ratio return 0, including the third, which completes the
    // calibration.
    EXPECT_EQ(feed(v, 3, {0.2, 2.0, false}, n), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(v.calibrated, 1);
    EXPECT_NEAR(v.last_ratio, 2.0, 0.01);
    EXPECT_EQ(feed(v, 1, {0.2, 2.0, false}, n), (std::vector<int>{2}));  // calibrated: the range test applies
}

TEST(ShadowVerifier, each_degradation_doubles_the_proof_needed_up_to_sixteen) {
    GBShadowVerifier v;
    shadow_verifier_init(&v);
    int64_t n = 0;
    // Both feeds share the canon level of 0.05, so the tenfold shadow peaks at 0.75 and only the
    // ratio tells good from bad.
    const Feed good{0.05, 1.0, false};
    const Feed bad{0.05, 10.0, false};
    ASSERT_EQ(feed(v, 1, good, n), (std::vector<int>{1}));
    ASSERT_TRUE(v.proven);
    // The need starts at one good window and doubles per degradation: 2, 4, 8, 16, then it stays
    // at 16.
    const int expected_required[] = {2, 4, 8, 16, 16};
    // Each round starts proven with no strikes. The count goes 1, 2 on the bad windows, back to 1
    // on the good one, then 2, and the third strike drops the proof and clears the count.
    for (int round = 0; round < 5; ++round) {
        // A good window takes back one strike; the third strike degrades.
        EXPECT_EQ(feed(v, 2, bad, n), (std::vector<int>{2, 2}));
        EXPECT_TRUE(v.proven);
        EXPECT_EQ(feed(v, 1, good, n), (std::vector<int>{1}));
        EXPECT_EQ(v.strikes, 1);
        EXPECT_EQ(feed(v, 1, bad, n), (std::vector<int>{2}));
        EXPECT_TRUE(v.proven);
        EXPECT_EQ(v.degradations, uint64_t(round));
        EXPECT_EQ(feed(v, 1, bad, n), (std::vector<int>{2}));
        EXPECT_FALSE(v.proven);
        EXPECT_EQ(v.strikes, 0);
        EXPECT_EQ(v.degradations, uint64_t(round + 1));
        EXPECT_EQ(v.required_good_windows, expected_required[round]);
        EXPECT_NE(std::string(v.degradation_message).find("level ratio 10.00 (driver variant or unsupported feature)"),
                  std::string::npos);
        // Emptied so that the next round's check can only pass on a message written in that round.
        v.degradation_message[0] = '\0';
        int needed = expected_required[round];
        // One window short of the need must leave the render unproven. In the third round, for
        // example, 7 good windows are not enough and the eighth proves it, which also restores the
        // proven state the next round starts from.
        std::vector<int> verdicts = feed(v, needed - 1, good, n);
        EXPECT_FALSE(v.proven) << "after " << needed - 1 << " good windows";
        feed(v, 1, good, n);
        EXPECT_TRUE(v.proven) << "after " << needed << " good windows";
    }
}

// With the switch on, the unit hands out the float render once it is proven.
// It differs from the integer mix only by the integer filter's rounding
// down, whose error adds up to less than 256 (the filter's time constant).
TEST(PsgShadow, proven_render_replaces_the_integer_mix) {
    std::vector<std::pair<int16_t, int16_t>> canon, shadow;
    std::string log;
    for (bool on : {false, true}) {
        if (on) {
            setenv("KESTRUNC_PSG_SHADOW", "1", 1);
        } else {
            unsetenv("KESTRUNC_PSG_SHADOW");
        }
        // Must come before the rig runs, or the second pass would keep the switch setting of the
        // first.
        psg_shadow_forget_switch();
        ApuRig rig;
        rig.w(0xFF24, 0x77);
        rig.w(0xFF25, 0x11);
        rig.w(0xFF11, 0x80);
        rig.w(0xFF12, 0xF0);
        rig.w(0xFF13, 0x00);
        // Triggers channel 1 at period 0x600: (2048 - 1536) * 4 = 2048 dots per duty step, or 256
        // Hz. The volume is written earlier because a trigger with the DAC off does not start the
        // channel.
        rig.w(0xFF14, 0x86);
        if (on) ::testing::internal::CaptureStderr();
        while (rig.samples.size() < size_t(kWindow) + 4096) rig.run(4);
        if (on) log = ::testing::internal::GetCapturedStderr();
        (on ? shadow : canon) = rig.samples;
        if (on) {
            EXPECT_EQ(rig.ctx->psg_shadow.was_proven, 1);
        }
    }
    unsetenv("KESTRUNC_PSG_SHADOW");
    psg_shadow_forget_switch();
    EXPECT_NE(log.find("[PSG-SHADOW] proven; substituting float PSG render (gain 1.000)\n"), std::string::npos);
    ASSERT_GE(shadow.size(), size_t(kWindow) + 4096);
    // The sample that completes the window, index kWindow - 1, is left out of both comparisons.
    // Everything before it must equal the integer mix.
    for (int i = 0; i < kWindow - 1; ++i) ASSERT_EQ(shadow[i], canon[i]) << "substituted before the proof, sample " << i;
    int largest = 0;
    for (size_t i = kWindow; i < shadow.size(); ++i) {
        largest = std::max(largest, std::abs(shadow[i].first - canon[i].first));
    }
    // A difference of zero throughout would mean that the float render was never handed out.
    EXPECT_GT(largest, 0);
    EXPECT_LT(largest, 256);
}

// Two machines with the switch on render apart: a second unit playing
// another tone leaves the first one's float render, its proof and its
// filter as they are when it plays alone.
TEST(PsgShadow, each_machine_keeps_its_own_render) {
    setenv("KESTRUNC_PSG_SHADOW", "1", 1);
    psg_shadow_forget_switch();
    const auto tone = [](ApuRig& rig, uint8_t period_high, uint8_t volume) {
        rig.w(0xFF24, 0x77);
        rig.w(0xFF25, 0x11);
        rig.w(0xFF11, 0x80);
        rig.w(0xFF12, volume);
        rig.w(0xFF13, 0x00);
        rig.w(0xFF14, period_high);
    };
    // One window to reach the proof plus 4096 samples after it, so the comparison covers output
    // from before and after the substitution.
    const size_t wanted = size_t(kWindow) + 4096;
    ::testing::internal::CaptureStderr();
    ApuRig alone;
    tone(alone, 0x86, 0xF0);
    while (alone.samples.size() < wanted) alone.run(4);
    ApuRig first, second;
    tone(first, 0x86, 0xF0);
    // Period 0x300 at volume 7, against 0x600 at volume 15, so state shared by the two units would
    // show in the first one's samples.
    tone(second, 0x83, 0x70);
    // The units take turns every 4 dots, far less than one sample period, so their samples
    // interleave all through the proof and after it.
    while (first.samples.size() < wanted) {
        first.run(4);
        second.run(4);
    }
    ::testing::internal::GetCapturedStderr();
    unsetenv("KESTRUNC_PSG_SHADOW");
    psg_shadow_forget_switch();
    EXPECT_EQ(alone.ctx->psg_shadow.was_proven, 1);
    EXPECT_EQ(first.ctx->psg_shadow.was_proven, 1);
    ASSERT_EQ(first.samples.size(), alone.samples.size());
    for (size_t i = 0; i < alone.samples.size(); ++i)
        ASSERT_EQ(first.samples[i], alone.samples[i]) << "sample " << i;
}

}  // namespace
