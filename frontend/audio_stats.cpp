// Once-per-second audio statistics: what the audio unit generated, what the
// output queue took or dropped, and how full the queue runs, counted into
// the runtime's record (runtime/apu_stats.cpp).
#include <cstdio>
#include <cstring>

#include "runtime/apu.h"

extern "C" {

// A rate of 0 leaves buffer_ms at its last value, which avoids a division by zero. Otherwise 2205
// samples at 44100 Hz give 50.0 ms. peak_samples only rises here; nothing in this unit lowers it.
void audio_stats_update_buffer(uint32_t fill, uint32_t capacity, uint32_t rate) {
    GBAudioStats& s = *gb_audio_stats();
    s.buffer_samples = fill;
    s.buffer_capacity = capacity;
    s.sample_rate = rate;
    if (rate != 0) s.buffer_ms = static_cast<float>(fill) * 1000.0f / static_cast<float>(rate);
    if (fill > s.peak_samples) s.peak_samples = fill;
}

void audio_stats_print(void) {
    const GBAudioStats& s = *gb_audio_stats();
    std::printf(
        "[AUDIO] Rate: %.0f Hz (expected: 44100) | Generated: %u | Queued: %u | Dropped: %u | Buffer: %u/%u "
        "samples (%.1f ms) | Underruns: %u\n",
        s.measured_rate, s.last_generated, s.last_queued, s.last_dropped, s.buffer_samples, s.buffer_capacity,
        s.buffer_ms, s.underruns);
    if (s.last_dropped > 0) {
        // The added 1 keeps the division defined when nothing was generated: 10 dropped with 99
        // generated prints 10.0%.
        std::printf("[AUDIO] WARNING: %.1f%% samples dropped!\n",
                    static_cast<double>(s.last_dropped) * 100.0 / (static_cast<double>(s.last_generated) + 1.0));
    }
    if (s.buffer_ms < 10.0f) std::printf("[AUDIO] WARNING: Low buffer (%.1f ms) - risk of underrun!\n", s.buffer_ms);
}

// Expects a millisecond clock. The first armed call only opens the measuring window, so the first
// figures come at least 1000 ms later.
void audio_stats_tick(uint64_t now_ms) {
    GBAudioStats& s = *gb_audio_stats();
    if (!s.armed) return;
    if (!s.tick_started) {
        s.tick_started = true;
        s.last_tick_ms = now_ms;
        return;
    }
    uint64_t elapsed = now_ms - s.last_tick_ms;
    // If the clock steps back, the unsigned difference wraps to a huge value, so the order is
    // tested as well.
    if (now_ms < s.last_tick_ms || elapsed < 1000) return;
    // Scaled by the real length of the window: 44982 samples in 1020 ms give 44100 Hz.
    s.measured_rate = static_cast<float>(static_cast<double>(s.generated) * 1000.0 / static_cast<double>(elapsed));
    s.last_generated = s.generated;
    s.last_queued = s.queued;
    s.last_dropped = s.dropped;
    // Must print before the reset below, because the underruns it shows are the running count and
    // not a saved copy.
    if (s.log_to_console) audio_stats_print();
    s.generated = 0;
    s.queued = 0;
    s.dropped = 0;
    s.underruns = 0;
    s.last_tick_ms = now_ms;
}

// Returns a static buffer that the next call overwrites. Drops outrank underruns, which outrank a
// low buffer.
const char* audio_stats_get_summary(void) {
    static char text[512];
    const GBAudioStats& s = *gb_audio_stats();
    const char* status = "OK";
    if (s.last_dropped > 0) status = "DROPS!";
    else if (s.underruns > 0) status = "XRUN";
    else if (s.buffer_ms < 15.0f) status = "LOW BUF";
    double drop_rate = s.last_generated ? static_cast<double>(s.last_dropped) * 100.0 / s.last_generated : 0.0;
    std::snprintf(text, sizeof(text),
                  "Audio: %.0f Hz | Buf: %.0f ms | Fill: %u/%u | %s\nDropped: %llu | Underruns: %llu | Drop Rate: "
                  "%.2f%%",
                  s.measured_rate, s.buffer_ms, s.buffer_samples, s.buffer_capacity, status,
                  static_cast<unsigned long long>(s.total_dropped), static_cast<unsigned long long>(s.total_underruns),
                  drop_rate);
    return text;
}

}  // extern "C"
