// The audio unit's optional companions: the floating-point shadow renderer,
// which re-mixes every sample in single precision and takes over the output
// once a windowed verifier has shown that it follows the integer mix; and
// the debug captures of samples, channel levels, channel state and register
// activity.
#include "runtime/apu_shadow.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_files.h"

namespace {

// The captures go to fixed files in the working folder: one set for the
// process, whichever machine's samples reach them.
int g_audio_debug_enabled = 0;
int g_audio_debug_trace_enabled = 0;
int g_audio_pch_enabled = 0;
// 441000 samples are ten seconds at the nominal 44100 per second, the same default that a count of
// zero or less seconds restores.
int32_t g_debug_capture_limit_samples = 441000;
int32_t g_debug_sample_count = 0;

int g_shadow_switch = -1;  // -1 until the environment has been read

// Samples gathered before a write. The buffers below hold 2, 4 and 8 values per sample, so all
// three fill up after the same 2048 samples.
constexpr int kCaptureFrames = 2048;
// A round figure for turning sample counts into time. The unit's own clock gives about 44,097 per
// second, so a traced second lasts slightly longer than a real one.
constexpr int kSamplesPerSecond = 44100;

FILE* g_debug_audio_file = nullptr;
FILE* g_debug_pch_file = nullptr;
FILE* g_debug_pchstate_file = nullptr;
FILE* g_debug_audio_trace_file = nullptr;
int16_t g_debug_audio_buffer[kCaptureFrames * 2];
int16_t g_debug_pch_buffer[kCaptureFrames * 4];
int16_t g_debug_pchstate_buffer[kCaptureFrames * 8];
// The fill counters count 16-bit values, not samples: one stereo sample moves this one by 2, the
// level counter by 4 and the state counter by 8.
int g_debug_audio_fill = 0;
int g_debug_pch_fill = 0;
int g_debug_pchstate_fill = 0;
// Set once the limit or a failure has ended the capture. It blocks further samples until
// audio_debug_capture_reset clears it.
bool g_debug_capture_done = false;
// Whether a file that could not be opened was said (capture files, trace).
bool g_debug_open_said[3] = {false, false, false};
bool g_debug_trace_said = false;
bool g_debug_trace_stopped = false;  // a write failed: no reopening over what it holds

uint64_t g_debug_trace_total_samples = 0;
bool g_debug_trace_first_nonzero_logged = false;
// The window counters cover the samples since the last one-second summary and go back to zero
// after it, while the total above runs on.
uint32_t g_debug_trace_window_samples = 0;
uint32_t g_debug_trace_window_nonzero = 0;
int g_debug_trace_window_peak = 0;
uint32_t g_debug_trace_window_channel_nonzero[4] = {0, 0, 0, 0};

// Unset, empty and exactly "0" mean off. Anything else is on, including "00" or "no".
bool env_switch_on(const char* name) {
    const char* v = std::getenv(name);
    return v && v[0] != '\0' && std::strcmp(v, "0") != 0;
}

// Rounds first and limits afterwards, so 32767.4 becomes 32767. The limits must come before the
// cast, because converting an out-of-range float to an integer is undefined.
int16_t clamp16(float x) {
    float r = std::nearbyint(x);
    if (r > 32767.0f) return 32767;
    if (r < -32768.0f) return -32768;
    return int16_t(r);
}

// ---- Verifier ----

struct SideStats {
    double mean, var;
};

// Works in two passes, mean first and squared distances second, and divides by `count`, not count
// - 1. `count` must be above zero, and `from + count` must stay within the history.
SideStats side_stats(const float (*h)[2], int side, int from, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum += h[from + i][side];
    double mean = sum / count;
    double var = 0.0;
    for (int i = 0; i < count; ++i) {
        double d = h[from + i][side] - mean;
        var += d * d;
    }
    return {mean, var / count};
}

// Mean Pearson correlation of the canonical window (from index 56 on) with
// the shadow window shifted `offset` steps earlier, over the sides where both
// signals move at all; -1 when no side does.
double window_correlation(const GBShadowVerifier* v, int offset) {
    // The window starts at 56 because the caller shifts the shadow by up to 56 steps: at offset 56
    // the shadow window begins at index 0, and a larger offset would read before the array.
    constexpr int kStart = 56;
    constexpr int kCount = GB_SHADOW_HISTORY - kStart;
    double total = 0.0;
    int sides = 0;
    for (int side = 0; side < 2; ++side) {
        SideStats c = side_stats(v->canon_history, side, kStart, kCount);
        SideStats s = side_stats(v->shadow_history, side, kStart - offset, kCount);
        // A side that hardly moves has no meaningful correlation, and its variance would put a
        // near-zero divisor into the formula below. It is left out of the mean rather than counted
        // as 0.
        if (c.var <= 1e-12 || s.var <= 1e-12) continue;
        double cov = 0.0;
        for (int i = 0; i < kCount; ++i) {
            cov += (v->canon_history[kStart + i][side] - c.mean) * (v->shadow_history[kStart - offset + i][side] - s.mean);
        }
        cov /= kCount;
        total += cov / std::sqrt(c.var * s.var);
        ++sides;
    }
    return sides ? total / sides : -1.0;
}

// Before proof, good windows are counted until the required number is reached. After proof, a good
// window takes back one strike, so isolated bad windows do not add up over a long run.
void judge_good(GBShadowVerifier* v) {
    v->last_window_bad = 0;
    if (!v->proven) {
        if (++v->good_windows >= v->required_good_windows) {
            v->proven = 1;
            v->strikes = 0;
        }
    } else if (v->strikes > 0) {
        --v->strikes;
    }
}

// Before proof, one bad window restarts the count, so the good ones must come without a bad one
// between them. After proof, strikes collect: bad, bad, good, bad gives 1, 2, 1, 2 and the proof
// holds, while three bad in a row withdraw it.
void judge_bad(GBShadowVerifier* v) {
    v->last_window_bad = 1;
    if (!v->proven) {
        v->good_windows = 0;
        return;
    }
    if (++v->strikes < 3) return;
    // The text doubles as a signal: psg_shadow_process takes a non-empty message as news of a
    // withdrawal, prints it and empties it.
    std::snprintf(v->degradation_message, sizeof v->degradation_message,
                  "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported feature)",
                  double(v->last_correlation), double(v->last_ratio));
    // Each withdrawal doubles the good windows needed for the next proof, 1, 2, 4, 8 and then 16
    // at most, so a shadow that keeps failing is let back in ever more slowly.
    v->required_good_windows = v->required_good_windows * 2 > 16 ? 16 : v->required_good_windows * 2;
    v->proven = 0;
    v->good_windows = 0;
    v->strikes = 0;
    ++v->degradations;
}

// ---- Captures ----

constexpr const char* kCaptureName = "debug_audio.raw";
constexpr const char* kPchName = "debug_audio_pch.raw";
constexpr const char* kPchStateName = "debug_audio_pchstate.raw";
constexpr const char* kTraceName = "debug_audio_trace.log";

// The first failure of a capture (which file, why); empty while all went well.
std::string g_debug_capture_error;

// Later failures are often consequences of the first, so the first reason is kept and the rest are
// dropped.
void capture_failed(const char* name, const std::string& why) {
    if (g_debug_capture_error.empty()) g_debug_capture_error = std::string(name) + ": " + why;
}

void write_le16(FILE* f, const char* name, const int16_t* values, int count) {
    // Sized for the largest of the three buffers, 2048 samples of 8 values at 2 bytes each.
    // `count` must not exceed that number of values.
    uint8_t bytes[kCaptureFrames * 8 * 2];
    for (int i = 0; i < count; ++i) {
        // Going through unsigned and splitting by hand gives the same file on any host byte order:
        // -2 becomes 0xFFFE and is written as FE FF.
        uint16_t u = uint16_t(values[i]);
        bytes[2 * i] = uint8_t(u & 0xFF);
        bytes[2 * i + 1] = uint8_t(u >> 8);
    }
    const size_t size = size_t(count) * 2;
    // Cleared so that an old error code cannot be reported as the reason for a short write.
    errno = 0;
    std::string why;
    if (std::fwrite(bytes, 1, size, f) != size)
        why = errno ? std::string("write failed (") + std::strerror(errno) + ")" : std::string("write failed");
    // The stream is asked for its state only when fwrite took all the bytes; otherwise the reason
    // found above stands.
    if (!why.empty() || !host_write_stream_ok(f, &why)) capture_failed(name, why);
}

void flush_captures() {
    if (g_debug_audio_file && g_debug_audio_fill)
        write_le16(g_debug_audio_file, kCaptureName, g_debug_audio_buffer, g_debug_audio_fill);
    if (g_debug_pch_file && g_debug_pch_fill) write_le16(g_debug_pch_file, kPchName, g_debug_pch_buffer, g_debug_pch_fill);
    if (g_debug_pchstate_file && g_debug_pchstate_fill) {
        write_le16(g_debug_pchstate_file, kPchStateName, g_debug_pchstate_buffer, g_debug_pchstate_fill);
    }
    g_debug_audio_fill = g_debug_pch_fill = g_debug_pchstate_fill = 0;
}

// The pointer is cleared even when closing fails, so the stream is not used again. The failure is
// kept for the closing message.
void close_file(FILE*& f, const char* name) {
    std::string why;
    if (f && !host_close_write_stream(f, &why)) capture_failed(name, why);
    f = nullptr;
}

// The flush has to come first: it skips files whose pointer is null, and closing sets them to
// null, so the waiting samples would be dropped.
void close_captures() {
    flush_captures();
    close_file(g_debug_audio_file, kCaptureName);
    close_file(g_debug_pch_file, kPchName);
    close_file(g_debug_pchstate_file, kPchStateName);
}

// Opens a capture file in the working folder through the host's checks (a
// FIFO or a folder of that name is refused without blocking). One that
// cannot be opened is tried again with the next sample, and said once.
FILE* open_capture(const char* name, bool* said) {
    std::string why;
    FILE* f = host_open_write_stream(name, &why);
    if (!f && !*said) {
        *said = true;
        std::printf("[AUDIO] Cannot write %s (%s): no capture into it until it can be written\n", name, why.c_str());
        std::fflush(stdout);
    }
    return f;
}

// Ends the capture for good: complete when every byte reached its file,
// else failed with the first reason. Said once either way.
void end_capture() {
    // Closing comes before the error is looked at, since the last flush and the close can
    // themselves fail.
    close_captures();
    g_debug_capture_done = true;
    if (g_debug_capture_error.empty()) {
        std::printf("[AUDIO] Debug capture complete. Wrote %d samples to debug_audio.raw\n", g_debug_sample_count);
    } else {
        std::printf("[AUDIO] Debug capture failed after %d samples: %s\n", g_debug_sample_count,
                    g_debug_capture_error.c_str());
    }
    std::fflush(stdout);
}

// Takes one sample into the buffers, opening files on first use. Nothing reaches a file until a
// buffer fills or the capture is closed.
void capture_sample(const GBApu* a, const int levels[4], int16_t left, int16_t right) {
    if (g_debug_capture_done) return;
    if (!g_debug_audio_file) g_debug_audio_file = open_capture(kCaptureName, &g_debug_open_said[0]);
    // The stereo file leads: while it cannot be opened, the sample is neither stored nor counted,
    // so the capture limit does not run down.
    if (!g_debug_audio_file) return;
    g_debug_audio_buffer[g_debug_audio_fill++] = left;
    g_debug_audio_buffer[g_debug_audio_fill++] = right;
    if (g_audio_pch_enabled) {
        if (!g_debug_pch_file) g_debug_pch_file = open_capture(kPchName, &g_debug_open_said[1]);
        if (!g_debug_pchstate_file) g_debug_pchstate_file = open_capture(kPchStateName, &g_debug_open_said[2]);
        if (g_debug_pch_file) {
            for (int ch = 0; ch < 4; ++ch) g_debug_pch_buffer[g_debug_pch_fill++] = int16_t(levels[ch]);
        }
        if (g_debug_pchstate_file) {
            int16_t* w = g_debug_pchstate_buffer + g_debug_pchstate_fill;
            // Volume in the low four bits and the enabled flag in bit 8: an enabled channel at
            // volume 15 is stored as 0x10F. The wave channel has no envelope volume, so its word
            // carries the flag alone.
            w[0] = int16_t((a->ch1_volume & 0xF) | (a->ch1_enabled ? 0x100 : 0));
            w[1] = int16_t((a->ch2_volume & 0xF) | (a->ch2_enabled ? 0x100 : 0));
            w[2] = int16_t(a->ch3_enabled ? 0x100 : 0);
            w[3] = int16_t((a->ch4_volume & 0xF) | (a->ch4_enabled ? 0x100 : 0));
            // Low byte of the length counter, bit 12 for a DAC that is on, bit 13 for length
            // counting. Length 64 with both set gives 0x3040; a length of 256 shows as 0 in the
            // low byte.
            auto word = [](int32_t length, bool dac, uint8_t enable) {
                return int16_t((length & 0xFF) | (dac ? 0x1000 : 0) | (enable ? 0x2000 : 0));
            };
            w[4] = word(a->ch1_length, (a->nr12 & 0xF8) != 0, a->ch1_length_enable);
            w[5] = word(a->ch2_length, (a->nr22 & 0xF8) != 0, a->ch2_length_enable);
            w[6] = word(a->ch3_length, (a->nr30 & 0x80) != 0, a->ch3_length_enable);
            w[7] = word(a->ch4_length, (a->nr42 & 0xF8) != 0, a->ch4_length_enable);
            g_debug_pchstate_fill += 8;
        }
    }
    // One full buffer flushes all three, which keeps the files at about the same point in time.
    // The check follows the stores, so the next sample has room again.
    if (g_debug_audio_fill >= kCaptureFrames * 2 || g_debug_pch_fill >= kCaptureFrames * 4 ||
        g_debug_pchstate_fill >= kCaptureFrames * 8) {
        flush_captures();
    }
    ++g_debug_sample_count;
    // A write error noted during the flush above ends the capture here at once, rather than
    // letting it run on to the limit. The current sample is already in the reported count.
    if (g_debug_sample_count >= g_debug_capture_limit_samples || !g_debug_capture_error.empty()) end_capture();
}

void trace_sample(const GBContext* ctx, const GBApu* a, const int levels[4], int16_t left, int16_t right) {
    uint32_t cycles = ctx ? gb_now(ctx) : 0;
    ++g_debug_trace_total_samples;
    ++g_debug_trace_window_samples;
    bool nonzero = left != 0 || right != 0;
    if (nonzero) ++g_debug_trace_window_nonzero;
    // Widened to int before abs, because the magnitude of -32768 is 32768 and does not fit in 16
    // bits.
    int peak = std::abs(int(left)) > std::abs(int(right)) ? std::abs(int(left)) : std::abs(int(right));
    if (peak > g_debug_trace_window_peak) g_debug_trace_window_peak = peak;
    for (int ch = 0; ch < 4; ++ch) {
        if (levels[ch] != 0) ++g_debug_trace_window_channel_nonzero[ch];
    }
    // Logged once until the next capture reset, marking where sound begins. The sample number
    // counts from 1, so sample 441 is shown as 10.00 ms.
    if (nonzero && !g_debug_trace_first_nonzero_logged) {
        g_debug_trace_first_nonzero_logged = true;
        audio_debug_trace_log("[FIRST-NONZERO] sample=%llu time_ms=%.2f cyc=%u left=%d right=%d ch=[%d,%d,%d,%d]\n",
                              static_cast<unsigned long long>(g_debug_trace_total_samples),
                              double(g_debug_trace_total_samples) * 1000.0 / kSamplesPerSecond, cycles, int(left),
                              int(right), levels[0], levels[1], levels[2], levels[3]);
        audio_debug_dump_state(ctx, a, "first-nonzero");
    }
    // The summary is due at samples 44100, 88200 and so on. It is written before the window
    // counters are cleared, as it prints them.
    if (g_debug_trace_total_samples % kSamplesPerSecond == 0) {
        audio_debug_trace_log("[SECOND %llu] cyc=%u nonzero=%u/%u peak=%d ch1=%u ch2=%u ch3=%u ch4=%u\n",
                              static_cast<unsigned long long>(g_debug_trace_total_samples / kSamplesPerSecond),
                              cycles, g_debug_trace_window_nonzero, g_debug_trace_window_samples,
                              g_debug_trace_window_peak, g_debug_trace_window_channel_nonzero[0],
                              g_debug_trace_window_channel_nonzero[1], g_debug_trace_window_channel_nonzero[2],
                              g_debug_trace_window_channel_nonzero[3]);
        audio_debug_dump_state(ctx, a, "second-summary");
        g_debug_trace_window_samples = 0;
        g_debug_trace_window_nonzero = 0;
        g_debug_trace_window_peak = 0;
        std::memset(g_debug_trace_window_channel_nonzero, 0, sizeof g_debug_trace_window_channel_nonzero);
    }
}

}  // namespace

extern "C" {

// ---- Shadow renderer ----

int psg_shadow_enabled(void) {
    // The environment is read on the first call and the answer kept, so a later change to the
    // variable has no effect until psg_shadow_forget_switch.
    if (g_shadow_switch < 0) g_shadow_switch = env_switch_on("KESTRUNC_PSG_SHADOW") ? 1 : 0;
    return g_shadow_switch;
}

void psg_shadow_forget_switch(void) { g_shadow_switch = -1; }

// After the zero fill, two fields need other values: gain 1 leaves the level alone, and one
// required window lets the first good one prove the shadow.
void shadow_verifier_init(GBShadowVerifier* v) {
    std::memset(v, 0, sizeof *v);
    v->gain = 1.0f;
    v->required_good_windows = 1;
}

// Forgets the proof, the calibration and the filter memory together, so the integer mix is heard
// again until a new window passes.
void psg_shadow_reset(GBContext* ctx) {
    GBPsgShadow& s = ctx->psg_shadow;
    shadow_verifier_init(&s.verifier);
    s.verifier_init = 1;
    s.was_proven = 0;
    s.hp_prev_in_l = s.hp_prev_in_r = s.hp_prev_out_l = s.hp_prev_out_r = 0.0f;
}

// Compares loudness contours rather than waveforms: smoothed levels are thinned out, collected
// into a window and judged once it is full. Returns 0 when no verdict fell, 1 for a good window
// and 2 for a bad one.
int shadow_verifier_judge(GBShadowVerifier* v, float canon_left, float canon_right, float shadow_left,
                          float shadow_right) {
    // Each sample closes 0.75 percent of the gap to the new magnitude, a time constant of about
    // 133 samples or 3 ms. A jump from 0 to 1 reads 0.0075 after one sample.
    constexpr float kFollow = 0.0075f;
    v->canon_follow_left += (std::fabs(canon_left) - v->canon_follow_left) * kFollow;
    v->canon_follow_right += (std::fabs(canon_right) - v->canon_follow_right) * kFollow;
    v->shadow_follow_left += (std::fabs(shadow_left) - v->shadow_follow_left) * kFollow;
    v->shadow_follow_right += (std::fabs(shadow_right) - v->shadow_follow_right) * kFollow;
    // The followers above run on every sample, but one point in 64 enters the history, about every
    // 1.45 ms.
    if (++v->decimation < 64) return 0;
    v->decimation = 0;
    v->canon_history[v->history_index][0] = v->canon_follow_left;
    v->canon_history[v->history_index][1] = v->canon_follow_right;
    v->shadow_history[v->history_index][0] = v->shadow_follow_left;
    v->shadow_history[v->history_index][1] = v->shadow_follow_right;
    if (++v->history_index < GB_SHADOW_HISTORY) return 0;
    // The index returns to 0 before judging, so windows do not overlap, whichever way the function
    // returns.
    v->history_index = 0;

    SideStats cl = side_stats(v->canon_history, 0, 0, GB_SHADOW_HISTORY);
    SideStats cr = side_stats(v->canon_history, 1, 0, GB_SHADOW_HISTORY);
    double canon_level = (cl.mean + cr.mean) / 2.0;
    // 0.002 of full scale is about 66 in 16-bit units. Such a window changes neither strikes nor
    // good windows, and the test also keeps the division below away from zero.
    if (canon_level < 0.002) return 0;  // too quiet to judge
    SideStats sl = side_stats(v->shadow_history, 0, 0, GB_SHADOW_HISTORY);
    SideStats sr = side_stats(v->shadow_history, 1, 0, GB_SHADOW_HISTORY);
    double ratio = ((sl.mean + sr.mean) / 2.0) / canon_level;
    // A steady level has no movement to correlate. The correlation then counts as 1 and the level
    // ratio alone decides.
    bool flat = cl.var + cr.var <= 1e-10;
    double correlation = 1.0;
    if (!flat) {
        correlation = -1.0;
        // Tries 29 shifts and keeps the best, so a shadow whose contour runs ahead is not failed
        // for timing. The largest, 56 points of 64 samples, is 3584 samples or about 81 ms.
        for (int offset = 0; offset <= 56; offset += 2) {
            double c = window_correlation(v, offset);
            if (c > correlation) correlation = c;
        }
    }
    v->last_correlation = float(correlation);
    v->last_ratio = float(ratio);

    if (!v->calibrated && (correlation >= 0.7 || flat)) {
        if (ratio >= 0.85 && ratio <= 1.15) {
            judge_good(v);
            return 1;
        }
        // Between 0.2 and 5 the level may simply be scaled differently, so a gain is sought.
        // Beyond that the window is bad outright.
        bool collectable = (ratio >= 0.2 && ratio < 0.85) || (ratio > 1.15 && ratio <= 5.0);
        if (!collectable) {
            judge_bad(v);
            return 2;
        }
        if (v->calibration_count < 6) {
            // The three slots are a ring: the fourth ratio overwrites the first, so from the third
            // ratio on the latest three are compared.
            v->calibration_ratios[v->calibration_count % 3] = float(ratio);
            ++v->calibration_count;
            if (v->calibration_count >= 3) {
                double mean = (double(v->calibration_ratios[0]) + v->calibration_ratios[1] + v->calibration_ratios[2]) / 3.0;
                bool steady = true;
                // Each ratio must lie within a tenth of the mean. 0.50, 0.52 and 0.54 have mean
                // 0.52 and may stray by 0.052, so they are steady and give a gain of about 1.92.
                for (float r : v->calibration_ratios) steady = steady && std::fabs(r - mean) <= 0.1 * mean;
                if (steady) {
                    double gain = v->gain / mean;
                    // The gain is held between 0.25 and 4: a mean ratio of 0.2 asks for 5 and gets
                    // 4.
                    v->gain = float(gain < 0.25 ? 0.25 : gain > 4.0 ? 4.0 : gain);
                    v->calibrated = 1;
                    v->strikes = 0;
                }
            }
            // A window spent on collecting is neither good nor bad, so no proof is gained or lost
            // by it.
            return 0;
        }
        // Six ratios collected without settling: judge by range like any other window.
    }
    // These limits are wider than those of the calibration branch: an uncalibrated window with
    // correlation 0.6 and ratio 1.4 skips that branch and still counts as good here.
    if (ratio < 0.55 || ratio > 1.6 || correlation < 0.5) {
        judge_bad(v);
        return 2;
    }
    judge_good(v);
    return 1;
}

// Must see the samples in order, one call each, because the filter and the verifier carry state
// from one to the next. The caller gets either the shadow or its own integer samples back.
void psg_shadow_process(GBContext* ctx, const GBPsgShadowInputs* inputs, int16_t left, int16_t right, int16_t* left_out,
                        int16_t* right_out) {
    GBPsgShadow& s = ctx->psg_shadow;
    GBShadowVerifier& v = s.verifier;
    if (!s.verifier_init) {
        shadow_verifier_init(&v);
        s.verifier_init = 1;
    }
    float sum_l = 0.0f, sum_r = 0.0f;
    for (int ch = 0; ch < 4; ++ch) {
        // The high four bits of NR51 route channels 1 to 4 to the left, the low four to the right;
        // a channel may be on both sides or neither.
        if (inputs->nr51 & (0x10 << ch)) sum_l += float(inputs->levels[ch]);
        if (inputs->nr51 & (0x01 << ch)) sum_r += float(inputs->levels[ch]);
    }
    // Volume counts from 0, hence the + 1. Four levels of 15 at volume 7 give 60 * 8 * 64 = 30720,
    // which still fits in 16 bits before filtering.
    float in_l = float(inputs->left_volume + 1) * sum_l * 64.0f;
    float in_r = float(inputs->right_volume + 1) * sum_r * 64.0f;
    // A high-pass filter with factor 255/256: a change of input passes in full, while a constant
    // input fades by 1/256 per sample, which removes the DC offset.
    float out_l = in_l - s.hp_prev_in_l + s.hp_prev_out_l * 0.99609375f;
    float out_r = in_r - s.hp_prev_in_r + s.hp_prev_out_r * 0.99609375f;
    s.hp_prev_in_l = in_l;
    s.hp_prev_in_r = in_r;
    s.hp_prev_out_l = out_l;
    s.hp_prev_out_r = out_r;

    // Judged before the output is chosen, so a proof won or lost with this sample already decides
    // what this sample sounds like.
    shadow_verifier_judge(&v, float(left) / 32768.0f, float(right) / 32768.0f, out_l / 32768.0f,
                          out_r / 32768.0f);
    bool substitute = false;
    if (v.degradation_message[0] != '\0') {
        std::fprintf(stderr, "[PSG-SHADOW][DEGRADED] reverting to canon APU mix: %s\n", v.degradation_message);
        v.degradation_message[0] = '\0';
        s.was_proven = 0;
        if (v.proven) {
            std::fprintf(stderr, "[PSG-SHADOW] proven; substituting float PSG render (gain %.3f)\n", double(v.gain));
            s.was_proven = 1;
            substitute = true;
        }
    } else if (v.proven) {
        // `was_proven` remembers the last state so that the switch is announced once, not with
        // every sample.
        if (!s.was_proven) {
            std::fprintf(stderr, "[PSG-SHADOW] proven; substituting float PSG render (gain %.3f)\n", double(v.gain));
            s.was_proven = 1;
        }
        substitute = true;
    } else {
        s.was_proven = 0;
    }
    if (substitute) {
        *left_out = clamp16(out_l * v.gain);
        *right_out = clamp16(out_r * v.gain);
    } else {
        *left_out = left;
        *right_out = right;
    }
}

// ---- Debug captures ----

void gb_audio_set_debug(int on) {
    on = on ? 1 : 0;
    // Any change of the switch closes the open files and zeroes the counters. The reset is shared
    // with the trace, so a running trace is closed and counted afresh too.
    if (on != g_audio_debug_enabled) audio_debug_capture_reset();
    g_audio_debug_enabled = on;
    // The variable is read on every call, and per-channel capture cannot be on without the main
    // capture.
    g_audio_pch_enabled = on && env_switch_on("GBRT_AUDIO_PCH");
    if (on) {
        std::printf("[AUDIO] Debug audio capture enabled%s\n",
                    g_audio_pch_enabled ? " (+ per-channel debug_audio_pch.raw)" : "");
        std::fflush(stdout);
    }
}

void gb_audio_set_debug_capture_seconds(int seconds) {
    // 48695 seconds are 2,147,449,500 samples and still fit in 32 bits; 48696 would overflow, so
    // from there on the limit is the largest int32_t.
    if (seconds <= 0) g_debug_capture_limit_samples = 441000;
    else if (seconds < 48696) g_debug_capture_limit_samples = seconds * kSamplesPerSecond;
    else g_debug_capture_limit_samples = 2147483647;
}

void gb_audio_set_debug_trace(int on) {
    on = on ? 1 : 0;
    if (on != g_audio_debug_trace_enabled) audio_debug_capture_reset();
    g_audio_debug_trace_enabled = on;
    if (on) {
        std::printf("[AUDIO] Debug audio trace enabled\n");
        std::fflush(stdout);
    }
}

int gb_audio_debug_capturing(void) { return g_audio_debug_enabled | g_audio_debug_trace_enabled; }

int gb_audio_debug_tracing(void) { return g_audio_debug_trace_enabled; }

int gb_audio_debug_per_channel(void) { return g_audio_pch_enabled; }

int32_t gb_audio_debug_capture_limit(void) { return g_debug_capture_limit_samples; }

int32_t gb_audio_debug_sample_count(void) { return g_debug_sample_count; }

// Does nothing unless the trace is on, so callers need no check of their own. The file is opened
// with the first line written.
void audio_debug_trace_log(const char* format, ...) {
    if (!g_audio_debug_trace_enabled || g_debug_trace_stopped) return;
    if (!g_debug_audio_trace_file) {
        // Tried again with the next line; said once.
        std::string why;
        g_debug_audio_trace_file = host_open_write_stream(kTraceName, &why);
        if (!g_debug_audio_trace_file && !g_debug_trace_said) {
            g_debug_trace_said = true;
            std::printf("[AUDIO] Cannot write %s (%s): no trace into it until it can be written\n", kTraceName, why.c_str());
        }
    }
    if (!g_debug_audio_trace_file) return;
    va_list args;
    va_start(args, format);
    std::vfprintf(g_debug_audio_trace_file, format, args);
    va_end(args);
    std::string why;
    // Checked after each line. On failure the file is closed and the trace stays stopped until
    // audio_debug_capture_reset.
    if (host_write_stream_ok(g_debug_audio_trace_file, &why)) return;
    host_close_write_stream(g_debug_audio_trace_file);
    g_debug_audio_trace_file = nullptr;
    g_debug_trace_stopped = true;
    std::printf("[AUDIO] Debug audio trace %s stopped: %s\n", kTraceName, why.c_str());
}

void audio_debug_dump_state(const GBContext* ctx, const GBApu* a, const char* reason) {
    if (!g_audio_debug_trace_enabled || !a) return;
    // The 11-bit frequency takes its low byte from one register and its top three bits from the
    // other: 0xD6 and 0x86 give 0x6D6, or 1750.
    auto freq = [](uint8_t lo, uint8_t hi) { return unsigned(lo) | (unsigned(hi & 7) << 8); };
    audio_debug_trace_log(
        "[STATE] cyc=%u reason=%s nr50=%02X nr51=%02X nr52=%02X | ch1 en=%d len=%d vol=%d duty=%d freq=%u pos=%d | "
        "ch2 en=%d len=%d vol=%d duty=%d freq=%u pos=%d | ch3 en=%d len=%d level=%u freq=%u pos=%d | "
        "ch4 en=%d len=%d vol=%d poly=%02X lfsr=%04X\n",
        ctx ? gb_now(ctx) : 0u, reason ? reason : "", a->nr50, a->nr51, a->nr52, a->ch1_enabled, a->ch1_length,
        a->ch1_volume, a->nr11 >> 6, freq(a->nr13, a->nr14), a->ch1_duty_pos, a->ch2_enabled, a->ch2_length,
        a->ch2_volume, a->nr21 >> 6, freq(a->nr23, a->nr24), a->ch2_duty_pos, a->ch3_enabled, a->ch3_length,
        unsigned((a->nr32 >> 5) & 3), freq(a->nr33, a->nr34), a->ch3_pos, a->ch4_enabled, a->ch4_length,
        a->ch4_volume, a->nr43, unsigned(a->lfsr));
}

void audio_debug_record_sample(const GBContext* ctx, const GBApu* apu, const int levels[4], int16_t left,
                               int16_t right) {
    // The two switches are independent, and both records see the same sample. The trace goes on
    // after the capture has reached its limit.
    if (g_audio_debug_trace_enabled) trace_sample(ctx, apu, levels, left, right);
    if (g_audio_debug_enabled) capture_sample(apu, levels, left, right);
}

void audio_debug_capture_reset(void) {
    // A finished capture has already closed its files and reported. One cut short is closed here,
    // and must be before the error and the sample count used in its message are cleared.
    if (!g_debug_capture_done && (g_debug_audio_file || g_debug_pch_file || g_debug_pchstate_file)) {
        close_captures();
        if (!g_debug_capture_error.empty())
            std::printf("[AUDIO] Debug capture failed after %d samples: %s\n", g_debug_sample_count,
                        g_debug_capture_error.c_str());
    }
    // An error left standing would end the next capture at its first sample.
    g_debug_capture_error.clear();
    std::string why;
    if (g_debug_audio_trace_file && !host_close_write_stream(g_debug_audio_trace_file, &why))
        std::printf("[AUDIO] Debug audio trace %s is incomplete: %s\n", kTraceName, why.c_str());
    g_debug_audio_trace_file = nullptr;
    g_debug_trace_said = false;
    g_debug_trace_stopped = false;
    // Lets a file that still cannot be opened be reported again in the next capture.
    for (bool& said : g_debug_open_said) said = false;
    g_debug_sample_count = 0;
    g_debug_capture_done = false;
    g_debug_trace_total_samples = 0;
    g_debug_trace_first_nonzero_logged = false;
    g_debug_trace_window_samples = 0;
    g_debug_trace_window_nonzero = 0;
    g_debug_trace_window_peak = 0;
    std::memset(g_debug_trace_window_channel_nonzero, 0, sizeof g_debug_trace_window_channel_nonzero);
}

}  // extern "C"
