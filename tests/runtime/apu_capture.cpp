// Debug captures of the audio unit: the raw sample files, the per-channel
// files, the trace log, and a scripted tone written out as a WAV file whose
// pitch is measured.
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "runtime/apu_shadow.h"
#include "tests/runtime/apu_fixture.h"

namespace fs = std::filesystem;

namespace {

// The captures write into the working folder, so each test runs in a fresh
// folder of its own.
class ApuCapture : public ::testing::Test {
protected:
    // The working folder belongs to the whole process, so TearDown has to put it back for the
    // tests that follow.
    fs::path old_cwd;
    // Named after the running test. It stays on disk afterwards and is emptied when the test next
    // starts.
    fs::path dir;

    void SetUp() override {
        old_cwd = fs::current_path();
        dir = fs::path(KESTRUN_BINARY_DIR) / "apu_capture_work" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Old captures go first, so that a test cannot read a file left by an earlier run.
        fs::remove_all(dir);
        fs::create_directories(dir);
        fs::current_path(dir);
        // A value inherited from the shell would switch the per-channel files on in tests that do
        // not ask for them.
        unsetenv("GBRT_AUDIO_PCH");
    }
    void TearDown() override {
        // These switches are global to the audio unit, not part of a rig, and would carry over
        // into the next test. The folder is changed back only after they are off.
        gb_audio_set_debug(0);
        gb_audio_set_debug_trace(0);
        gb_audio_set_debug_capture_seconds(0);
        unsetenv("GBRT_AUDIO_PCH");
        fs::current_path(old_cwd);
    }

    // A file that is missing gives an empty string, which the callers' size and text checks then
    // turn down.
    static std::string slurp(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

// Output rate of the unit: 4,194,304 dots per second over the sample period.
const double kRate = 4194304.0 * 65536.0 / GB_AUDIO_SAMPLE_PERIOD_FP;

void put_u32(std::string& s, uint32_t v) {
    // Low byte first, as WAV wants it: 44100, or 0xAC44, is written as 44 AC 00 00.
    for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xFF));
}
void put_u16(std::string& s, uint16_t v) {
    s.push_back(char(v & 0xFF));
    s.push_back(char(v >> 8));
}

// Wraps a raw capture (interleaved 16-bit little-endian stereo) in a WAV
// header at the unit's output rate.
bool raw_to_wav(const std::string& raw, const char* wav_path) {
    std::string out = "RIFF";
    // The RIFF size leaves out its own first 8 bytes, so it is the 44-byte header less 8, plus the
    // data: 529200 bytes of samples give 529236.
    put_u32(out, uint32_t(36 + raw.size()));
    out += "WAVEfmt ";
    put_u32(out, 16);
    // Format 1 is plain PCM. The later 4 is the bytes in one stereo sample, and the rate times 4
    // is the bytes per second.
    put_u16(out, 1);
    put_u16(out, 2);
    put_u32(out, uint32_t(std::lround(kRate)));
    put_u32(out, uint32_t(std::lround(kRate)) * 4);
    put_u16(out, 4);
    put_u16(out, 16);
    out += "data";
    put_u32(out, uint32_t(raw.size()));
    out += raw;
    std::ofstream f(wav_path, std::ios::binary);
    f.write(out.data(), std::streamsize(out.size()));
    return f.good();
}

struct Wav {
    uint32_t rate = 0;
    uint16_t channels = 0;
    std::vector<int16_t> left;
};

// Reads only the fixed layout that raw_to_wav writes, with the data chunk at byte 36; a WAV file
// with further chunks before it is refused. Only the left side is kept.
bool read_wav(const char* path, Wav& wav) {
    std::ifstream in(path, std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.size() < 44 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 8, "WAVEfmt ") != 0) return false;
    // The bytes pass through uint8_t because char may be signed: 0xAC would otherwise extend to
    // 0xFFAC and spoil the high byte.
    auto u16 = [&](size_t at) { return uint16_t(uint8_t(s[at]) | (uint8_t(s[at + 1]) << 8)); };
    auto u32 = [&](size_t at) { return uint32_t(u16(at)) | (uint32_t(u16(at + 2)) << 16); };
    wav.channels = u16(22);
    wav.rate = u32(24);
    uint32_t bytes = u32(40);
    // The stated length must fit in the file, or the loop below would read past the end of the
    // string.
    if (s.compare(36, 4, "data") != 0 || wav.channels != 2 || 44 + size_t(bytes) > s.size()) return false;
    for (size_t at = 44; at + 4 <= 44 + size_t(bytes); at += 4) wav.left.push_back(int16_t(u16(at)));
    return true;
}

// Pitch from the rising zero crossings, interpolated between samples.
double measure_frequency(const Wav& wav) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < wav.left.size(); ++i) {
        int a = wav.left[i - 1], b = wav.left[i];
        // A sample of exactly 0 counts as risen, so one rise is never counted twice. It also makes
        // b - a greater than 0 for the division.
        if (a < 0 && b >= 0) {
            // With -100 at sample 9 and 300 at sample 10, the crossing lies at 9 + 100/400 = 9.25.
            double at = double(i - 1) + double(-a) / double(b - a);
            if (first < 0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    // The periods number one less than the crossings: 4 crossings over 300 samples at 44100 Hz
    // give 3 * 44100 / 300 = 441 Hz. With fewer than two there is no span to divide by.
    return double(crossings - 1) * wav.rate / (last - first);
}

TEST_F(ApuCapture, scripted_tone_capture_has_the_programmed_pitch) {
    struct Tone {
        const char* name;
        int channel;
        uint16_t freq;
        double hz;
    };
    // The expected pitch follows from the register value: 131072 / 298 is about 439.8 Hz for a
    // square channel. The wave channel runs at half that rate for the same value, so it needs 149
    // in place of 298.
    const Tone tones[] = {
        {"square1_440", 1, 1750, 131072.0 / (2048 - 1750)},
        {"square2_262", 2, 1547, 131072.0 / (2048 - 1547)},
        {"wave_440", 3, 1899, 65536.0 / (2048 - 1899)},
        {"square1_1000", 1, 1917, 131072.0 / (2048 - 1917)},
    };
    const int seconds = 3;
    for (const Tone& tone : tones) {
        gb_audio_set_debug_capture_seconds(seconds);
        gb_audio_set_debug(1);
        ApuRig rig;  // its reset closes any earlier capture
        // Full volume on both sides, and then every channel routed to both.
        rig.w(0xFF24, 0x77);
        rig.w(0xFF25, 0xFF);
        if (tone.channel == 3) {
            // One cycle of a triangle-like ramp in wave RAM.
            const uint8_t ramp[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                      0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
            // Wave RAM is filled before the trigger, since on the hardware a playing channel 3
            // gets in the way of writes to it.
            for (int i = 0; i < 16; ++i) rig.w(uint16_t(0xFF30 + i), ramp[i]);
            rig.w(0xFF1A, 0x80);
            rig.w(0xFF1C, 0x20);
            rig.w(0xFF1D, uint8_t(tone.freq & 0xFF));
            // The trigger comes last, when the rest is set up. 1899 is 0x76B, so 0x6B went to the
            // low register and 0x87 goes here; bit 6 stays clear, so the length counter does not
            // cut the tone off.
            rig.w(0xFF1E, uint8_t(0x80 | (tone.freq >> 8)));
        } else {
            // Both square channels keep duty, envelope, low and high frequency at four addresses
            // in a row, so one base serves for either.
            uint16_t base = tone.channel == 1 ? 0xFF11 : 0xFF16;
            rig.w(base, 0x80);  // 50 % duty
            // Volume 15 with no envelope steps, so the level holds for the whole capture.
            rig.w(uint16_t(base + 1), 0xF0);
            rig.w(uint16_t(base + 2), uint8_t(tone.freq & 0xFF));
            rig.w(uint16_t(base + 3), uint8_t(0x80 | (tone.freq >> 8)));
        }
        // A tenth of a second more than the capture length, so that the capture reaches its limit;
        // the exact size checked below shows that it also stops there.
        rig.run(uint64_t(4194304) * seconds + 4194304 / 10);

        std::string raw = slurp("debug_audio.raw");
        ASSERT_EQ(raw.size(), size_t(seconds) * 44100 * 4) << tone.name;
        std::string wav_name = std::string(tone.name) + ".wav";
        ASSERT_TRUE(raw_to_wav(raw, wav_name.c_str()));
        Wav wav;
        ASSERT_TRUE(read_wav(wav_name.c_str(), wav)) << tone.name;
        double hz = measure_frequency(wav);
        EXPECT_NEAR(hz, tone.hz, tone.hz * 0.01) << tone.name;
        gb_audio_set_debug(0);
    }
}

TEST_F(ApuCapture, capture_length_from_seconds) {
    struct Row {
        int seconds;
        int32_t samples;
    };
    // Zero and negative lengths give the default of ten seconds. 48695 seconds are 2147449500
    // samples and still fit in 32 bits; one second more would not, so the limit is held at
    // 2147483647.
    const Row rows[] = {{0, 441000}, {1, 44100}, {10, 441000}, {48695, 48695 * 44100}, {48696, 2147483647}, {-5, 441000}};
    for (const Row& row : rows) {
        gb_audio_set_debug_capture_seconds(row.seconds);
        EXPECT_EQ(gb_audio_debug_capture_limit(), row.samples) << row.seconds;
    }
}

TEST_F(ApuCapture, per_channel_capture_writes_levels_and_state_words) {
    // Must be set before the capture is switched on, which is when the variable is read.
    setenv("GBRT_AUDIO_PCH", "1", 1);
    gb_audio_set_debug_capture_seconds(1);
    gb_audio_set_debug(1);
    ASSERT_EQ(gb_audio_debug_per_channel(), 1);
    ApuRig rig;
    // The length field is 62, and the counter starts at 64 - 62 = 2.
    rig.w(0xFF11, 0xFE);  // duty 3, length 2
    rig.w(0xFF12, 0xF0);
    // 0xC7 triggers the channel and enables its length counter, so the sound ends by itself.
    rig.w(0xFF14, 0xC7);
    rig.run(4194304 + 100000);
    std::string pcm = slurp("debug_audio.raw");
    std::string pch = slurp("debug_audio_pch.raw");
    std::string state = slurp("debug_audio_pchstate.raw");
    ASSERT_EQ(pcm.size(), 44100u * 4);
    ASSERT_EQ(pch.size(), 44100u * 8);
    // Sixteen bytes are eight 16-bit words per sample, against two in the mixed file and four in
    // the per-channel one.
    ASSERT_EQ(state.size(), 44100u * 16);
    auto word = [](const std::string& s, size_t index) {
        return uint16_t(uint8_t(s[2 * index]) | (uint8_t(s[2 * index + 1]) << 8));
    };
    // First sample: channel 1 on at volume 15, length 2, DAC on, length enabled.
    EXPECT_EQ(word(state, 0), 0x10F);
    // The low byte is the length left, 0x1000 the DAC and 0x2000 the length enable, so 0x3002 has
    // both on and 2 to go.
    EXPECT_EQ(word(state, 4), 0x3002);
    EXPECT_EQ(word(state, 6) & 0x1000, 0);  // channel 3's DAC (NR30 bit 7) is off
    // Either level is right, depending on whether the duty step is high or low at that moment.
    EXPECT_TRUE(word(pch, 0) == 15 || word(pch, 0) == 0);
    // Last sample: the length ran out long ago.
    EXPECT_EQ(word(state, 44099 * 8) & 0x100, 0);
    EXPECT_EQ(word(state, 44099 * 8 + 4) & 0xFF, 0);
}

TEST_F(ApuCapture, capture_switch_reads_the_per_channel_variable) {
    struct Row {
        const char* value;  // null: unset
        int pch;
    };
    // The value is compared as text, not as a number: only an empty value and exactly "0" leave it
    // off, so "00" turns it on.
    const Row rows[] = {{nullptr, 0}, {"", 0}, {"0", 0}, {"1", 1}, {"00", 1}, {"yes", 1}};
    for (const Row& row : rows) {
        if (row.value) setenv("GBRT_AUDIO_PCH", row.value, 1);
        else unsetenv("GBRT_AUDIO_PCH");
        gb_audio_set_debug(1);
        EXPECT_EQ(gb_audio_debug_per_channel(), row.pch) << (row.value ? row.value : "(unset)");
        gb_audio_set_debug(0);
    }
}

TEST_F(ApuCapture, trace_logs_writes_triggers_first_sound_and_seconds) {
    gb_audio_set_debug_trace(1);
    ApuRig rig;
    // A known clock value, so that the lines for the writes below can be matched with their exact
    // cycle.
    gb_set_now(rig.ctx.get(), 1000);
    rig.w(0xFF25, 0x11);
    rig.w(0xFF12, 0xF0);
    rig.w(0xFF14, 0x87);
    rig.w(0xFF3A, 0x00);
    // A fiftieth past one second: enough for the first summary, too short for a second one.
    rig.run(4194304 + 4194304 / 50);
    gb_audio_set_debug_trace(0);  // closes the log
    std::string log = slurp("debug_audio_trace.log");
    EXPECT_NE(log.find("[WRITE] cyc=1000 addr=FF25 NR51 <= 11\n"), std::string::npos);
    EXPECT_NE(log.find("[WRITE] cyc=1000 addr=FF3A WAVE <= 00\n"), std::string::npos);
    // nr52=F1 is power on, the three unused bits read as ones, and channel 1 running, so the state
    // is logged after the trigger has taken effect.
    EXPECT_NE(log.find("[STATE] cyc=1000 reason=trigger-ch1 nr50=77 nr51=11 nr52=F1 | ch1 en=1 len=64 vol=15 duty=2"),
              std::string::npos);
    // One sample at 44100 Hz lasts about 0.0227 ms, printed as 0.02.
    EXPECT_NE(log.find("[FIRST-NONZERO] sample=1 time_ms=0.02 cyc="), std::string::npos);
    EXPECT_NE(log.find("reason=first-nonzero"), std::string::npos);
    size_t second = log.find("[SECOND 1] cyc=");
    ASSERT_NE(second, std::string::npos);
    // The search starts at the summary line, so that an earlier line cannot satisfy it.
    EXPECT_NE(log.find("nonzero=", second), std::string::npos);
    EXPECT_NE(log.find("reason=second-summary", second), std::string::npos);
    EXPECT_EQ(log.find("[SECOND 2]"), std::string::npos);
}

TEST_F(ApuCapture, power_switches_and_reset_are_traced) {
    gb_audio_set_debug_trace(1);
    {
        ApuRig rig;
        rig.w(0xFF26, 0x00);
        rig.w(0xFF26, 0x80);
        // Closes the log before it is read below.
        gb_audio_set_debug_trace(0);
    }
    std::string log = slurp("debug_audio_trace.log");
    EXPECT_NE(log.find("reason=nr52-power-off"), std::string::npos);
    EXPECT_NE(log.find("reason=nr52-power-on"), std::string::npos);
    EXPECT_LT(log.find("power-off"), log.find("power-on"));
}

TEST_F(ApuCapture, capture_file_that_cannot_be_opened_is_skipped_then_retried) {
    // A folder in the way makes the open fail whatever the process's rights.
    fs::create_directories("debug_audio.raw");
    fs::create_directories("debug_audio_trace.log");
    // Starts before the switches are thrown, so that a message is caught whether it comes then or
    // at the first sample.
    testing::internal::CaptureStdout();
    gb_audio_set_debug_capture_seconds(1);
    gb_audio_set_debug(1);
    gb_audio_set_debug_trace(1);
    ApuRig rig;
    rig.w(0xFF12, 0xF0);
    rig.w(0xFF14, 0x80);
    rig.run(4194304 / 20);
    const std::string said = testing::internal::GetCapturedStdout();
    // A twentieth of a second is about 2205 samples.
    EXPECT_GT(rig.samples.size(), 2000u);  // sound carries on
    EXPECT_EQ(gb_audio_debug_sample_count(), 0);
    // Said once each, not at every sample.
    const std::string capture_line =
        "[AUDIO] Cannot write debug_audio.raw (not a regular file): no capture into it until it can be written\n";
    const std::string trace_line =
        "[AUDIO] Cannot write debug_audio_trace.log (not a regular file): no trace into it until it can be written\n";
    // Equal first and last positions rule out a second copy, but they are also equal when the line
    // is absent, so the next check is needed as well.
    EXPECT_EQ(said.find(capture_line), said.rfind(capture_line)) << said;
    EXPECT_NE(said.find(capture_line), std::string::npos) << said;
    EXPECT_NE(said.find(trace_line), std::string::npos) << said;
    EXPECT_EQ(said.find(trace_line), said.rfind(trace_line)) << said;
    fs::remove("debug_audio.raw");
    fs::remove("debug_audio_trace.log");
    // The capture can begin only now, so its count and file size are measured from this point.
    size_t before = rig.samples.size();
    // Gives the reopened trace a write to log, with a value not used before in this test.
    rig.w(0xFF24, 0x66);
    rig.run(4194304 / 20);
    EXPECT_EQ(gb_audio_debug_sample_count(), int32_t(rig.samples.size() - before));
    // Both are switched off before the files are examined, so that all that was written has
    // reached them.
    gb_audio_set_debug(0);
    gb_audio_set_debug_trace(0);
    EXPECT_EQ(fs::file_size("debug_audio.raw"), (rig.samples.size() - before) * 4);
    EXPECT_NE(slurp("debug_audio_trace.log").find("NR50 <= 66"), std::string::npos);
}

// A capture whose disk fills up (a file-size limit stands in for it) is
// said to have failed, with the reason, and never said to be complete; the
// sound goes on. In a child, since the limit is the process's.
TEST_F(ApuCapture, a_capture_whose_writes_fail_is_never_called_complete) {
    // The limit of 32768 bytes holds 8192 stereo samples, far short of the 44100 asked for, so the
    // writes must fail midway. The child prints the caught stdout to stderr because that is where
    // EXPECT_EXIT looks for the message. It exits with 0 only if "complete" was not said and more
    // than 44000 samples were still produced; the alarm ends a child that hangs.
    EXPECT_EXIT(
        {
            ::alarm(60);
            testing::internal::CaptureStdout();
            gb_audio_set_debug_capture_seconds(1);
            gb_audio_set_debug(1);
            rlimit limit;
            limit.rlim_cur = limit.rlim_max = 32 * 1024;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ApuRig rig;
            rig.w(0xFF12, 0xF0);
            rig.w(0xFF14, 0x80);
            rig.run(4194304 + 4194304 / 10);
            const std::string said = testing::internal::GetCapturedStdout();
            std::fputs(said.c_str(), stderr);
            const bool sound_on = rig.samples.size() > 44000;
            std::exit(said.find("complete") == std::string::npos && sound_on ? 0 : 1);
        },
        testing::ExitedWithCode(0),
        "\\[AUDIO\\] Debug capture failed after [0-9]+ samples: debug_audio.raw: write failed \\(File too large\\)");
}

}  // namespace
