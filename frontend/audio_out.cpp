// Sound output: the audio unit's samples go into a lock-free ring that the
// SDL audio thread drains. Playback starts once enough is queued, the queue
// fill steers the pacing at 100 %, and other speeds mute, drop the surplus
// or resample to the measured emulation rate.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu_items.h"
#include "frontend/save_slots.h"
#include "runtime/apu.h"

namespace {

// Carries stereo frames from the emulated machine to SDL's callback: they arrive in batches or
// singly, are queued, dropped or resampled according to the speed, and leave through
// audio_mix_output with the volume applied. Each thread moves only its own ring position, except
// when the ring is cleared, which needs the callback locked out or the device closed. Opening a
// device sets its rate and buffer size, derives the start threshold from them and then resets the
// ring; the device stays paused until the fill reaches that threshold. Away from 100 % speed,
// speed_audio_frame measures the ratio that on_audio_sample resamples by.
int16_t g_audio_ring[kAudioRingFrames][2];
// One writer each: the main thread owns the write position, the audio
// thread the read position. Release stores publish the frames they cover.
std::atomic<uint32_t> g_audio_write_pos{0};
std::atomic<uint32_t> g_audio_read_pos{0};
// Underruns the audio thread saw since the statistics last took them.
std::atomic<uint32_t> s_pending_underruns{0};
// The last frame played, volume included; only audio_mix_output uses the pair, as the starting
// point of its fade.
int16_t g_last_sample_l = 0;
int16_t g_last_sample_r = 0;

// Bounds for the resampling ratio. At the lower one a single input frame already yields 16 output
// frames, so a stalled measurement cannot flood the ring.
constexpr double kRatioMin = 0.0625;
constexpr double kRatioMax = 16.0;

// Equal positions mean empty. Once the writer has wrapped, the ring length is added: write 10 and
// read 5 short of the end give 15.
uint32_t ring_fill(uint32_t write, uint32_t read) {
    return write >= read ? write - read : write + kAudioRingFrames - read;
}

// Volumes above 100 amplify and are clamped: 20000 at 200 would be 40000 and becomes 32767.
int16_t apply_volume(int16_t sample, bool muted, int32_t volume) {
    if (muted || volume <= 0) return 0;
    if (volume == 100) return sample;
    int32_t v = static_cast<int32_t>(sample) * volume / 100;
    return static_cast<int16_t>(std::clamp(v, -32768, 32767));
}

void count_dropped(void) {
    ++gb_audio_stats()->dropped;
    ++gb_audio_stats()->total_dropped;
}

}  // namespace

// On the main thread the result can only be too high by the time it is used, as the callback may
// go on draining.
uint32_t audio_ring_fill_samples(void) {
    return ring_fill(g_audio_write_pos.load(std::memory_order_acquire),
                     g_audio_read_pos.load(std::memory_order_acquire));
}

bool audio_output_should_run(void) {
    // Sound follows the run, the window and the pacing as well as the device.
    const GBFrontendState& fe = gb_frontend();
    const GBAudioOutState& audio = fe.audio;
    if (audio.audio_device == 0 || !audio.audio_output_enabled || fe.run.benchmark_mode || fe.window.app_suspended ||
        fe.pacing.user_paused)
        return false;
    if (fe.pacing.menu_pauses_game && menu_layer_open()) return false;
    if (fe.pacing.game_screen_open) return false;
    // Normal speed needs no further condition; at other speeds mode 0 means silence.
    if (effective_speed_percent() == 100) return true;
    return audio.speed_audio_mode != 0;
}

// The device plays only when output is wanted and the start threshold has been reached, so this
// has to be called after either changes. SDL takes 0 for play and 1 for pause.
void audio_apply_pause_state(const GBAudioOutState& audio) {
    if (audio.audio_device == 0) return;
    SDL_PauseAudioDevice(audio.audio_device, (audio_output_should_run() && audio.audio_started) ? 0 : 1);
}

void audio_ring_push(GBAudioOutState& audio, int16_t left, int16_t right) {
    uint32_t write = g_audio_write_pos.load(std::memory_order_relaxed);
    // Acquire pairs with the callback's release store: a slot counts as free only after its frame
    // has been copied out.
    uint32_t read = g_audio_read_pos.load(std::memory_order_acquire);
    uint32_t next = (write + 1) % kAudioRingFrames;
    // One slot always stays empty, since a completely full ring would have equal positions and
    // look empty. The new frame is dropped rather than the oldest, because the read position
    // belongs to the audio thread.
    if (next == read) {
        count_dropped();
        return;
    }
    g_audio_ring[write][0] = left;
    g_audio_ring[write][1] = right;
    g_audio_write_pos.store(next, std::memory_order_release);
    ++gb_audio_stats()->queued;
    ++gb_audio_stats()->total_queued;
    // The started flag stays set until the ring is cleared, so a later dip below the threshold
    // does not pause the device.
    if (!audio.audio_started && ring_fill(next, read) >= audio.audio_start_threshold) {
        audio.audio_started = true;
        audio_apply_pause_state(audio);
    }
}

// Batch form of audio_ring_push with the same full-ring rule. It publishes the write position once
// per run of copied frames, and whatever finds no room at the end of the batch is counted as
// dropped.
void audio_ring_push_frames(GBAudioOutState& audio, const int16_t* frames, uint32_t count) {
    uint32_t write = g_audio_write_pos.load(std::memory_order_relaxed);
    uint32_t read = g_audio_read_pos.load(std::memory_order_acquire);
    uint32_t done = 0;
    while (done < count) {
        // The reader may have made room meanwhile: a full ring is looked at
        // once more before the rest is dropped.
        uint32_t room = kAudioRingFrames - 1 - ring_fill(write, read);
        if (room == 0) {
            read = g_audio_read_pos.load(std::memory_order_acquire);
            room = kAudioRingFrames - 1 - ring_fill(write, read);
            if (room == 0) break;
        }
        uint32_t n = std::min(room, count - done);
        while (n > 0) {
            // A copy must stop at the end of the array. With 10 slots left before the end and 25
            // frames to place, the pieces are 10 and then 15 from the start.
            const uint32_t piece = std::min(n, kAudioRingFrames - write);
            std::memcpy(g_audio_ring[write], frames + size_t(done) * 2, size_t(piece) * sizeof g_audio_ring[0]);
            write = (write + piece) % kAudioRingFrames;
            done += piece;
            n -= piece;
        }
        g_audio_write_pos.store(write, std::memory_order_release);
    }
    GBAudioStats& stats = *gb_audio_stats();
    stats.queued += done;
    stats.total_queued += done;
    stats.dropped += count - done;
    stats.total_dropped += count - done;
    // A paused device reads nothing, so the fill only grew on the way here.
    if (!audio.audio_started && ring_fill(write, read) >= audio.audio_start_threshold) {
        audio.audio_started = true;
        audio_apply_pause_state(audio);
    }
}

void on_audio_samples(GBContext* ctx, const int16_t* frames, uint32_t count) {
    // Frames refused here are not counted as dropped; the counters cover only output that is meant
    // to run.
    if (!audio_output_should_run()) return;
    if (effective_speed_percent() == 100) {
        audio_ring_push_frames(gb_frontend().audio, frames, count);
        return;
    }
    // Other speeds drop or resample frame by frame.
    for (uint32_t i = 0; i < count; ++i) on_audio_sample(ctx, frames[2 * i], frames[2 * i + 1]);
}

void on_audio_sample(GBContext*, int16_t left, int16_t right) {
    if (!audio_output_should_run()) return;
    // The machine's call-up carries no section: the record's, taken once.
    GBAudioOutState& audio = gb_frontend().audio;
    int32_t speed = effective_speed_percent();
    if (speed == 100) {
        audio_ring_push(audio, left, right);
        return;
    }
    // Mode 1 above normal speed tops the ring up to the threshold and skips the surplus, so what
    // is heard keeps its pitch. Below 100 % the same mode goes on to the resampler.
    if (speed > 100 && audio.speed_audio_mode == 1) {
        if (audio_ring_fill_samples() < audio.audio_start_threshold) audio_ring_push(audio, left, right);
        else count_dropped();
        return;
    }
    GBSpeedAudio& sa = audio.speed_audio;
    // Input frames consumed per output frame: 2.0 at double speed, 0.5 at half speed.
    double step = sa.ratio;
    if (audio.audio_started && audio.audio_start_threshold != 0) {
        double threshold = static_cast<double>(audio.audio_start_threshold);
        // Steers the fill towards the threshold. A ring at twice the threshold gives e = 1 and a
        // step 0.5 % larger, so fewer frames are made; an empty ring gives e = -1 and slightly
        // more.
        double e = (static_cast<double>(audio_ring_fill_samples()) - threshold) / threshold;
        step *= 1.0 + 0.005 * std::clamp(e, -1.0, 1.0);
    }
    // Fast case: average the input frames that fall into one step. With step 2.5 the phase reaches
    // 3 and emits the mean of three frames, keeps 0.5, then reaches 2.5 and emits the mean of two:
    // five in, two out.
    if (step >= 1.0) {
        sa.sum_left += left;
        sa.sum_right += right;
        ++sa.sum_count;
        sa.phase += 1.0;
        if (sa.phase >= step) {
            sa.phase -= step;
            audio_ring_push(audio, static_cast<int16_t>(sa.sum_left / sa.sum_count),
                            static_cast<int16_t>(sa.sum_right / sa.sum_count));
            sa.sum_left = sa.sum_right = 0;
            sa.sum_count = 0;
        }
    } else {
        // Slow case: interpolate between the previous and the current frame. With step 0.5 and
        // phase 0 this emits the previous frame and the midpoint, two out for one in.
        while (sa.phase < 1.0) {
            int16_t l = static_cast<int16_t>(sa.prev_left + (left - sa.prev_left) * sa.phase);
            int16_t r = static_cast<int16_t>(sa.prev_right + (right - sa.prev_right) * sa.phase);
            audio_ring_push(audio, l, r);
            sa.phase += step;
        }
        // Keeps the overshoot for the next frame, so that steps that do not divide 1 evenly still
        // hold the right average rate.
        sa.phase -= 1.0;
    }
    // Stored in the averaging case too, so a change to the slow case interpolates from the frame
    // that really came before.
    sa.prev_left = left;
    sa.prev_right = right;
}

// Fills the buffer from its end towards its start, so reading it forwards gives the frames in
// reverse time order with left still before right. The pointer counts single samples; once fewer
// than two places remain, further frames are ignored.
void on_audio_sample_rewind(GBContext*, int16_t left, int16_t right) {
    GBAudioOutState& audio = gb_frontend().audio;
    if (audio.rewind_audio_ptr <= 1) return;
    audio.rewind_audio[audio.rewind_audio_ptr - 1] = right;
    audio.rewind_audio[audio.rewind_audio_ptr - 2] = left;
    audio.rewind_audio_ptr -= 2;
}

// Runs on the audio thread and fills exactly `frames` stereo frames. The ring is drained even when
// muted, so its fill does not depend on the volume settings.
void audio_mix_output(GBAudioOutState& audio, int16_t* out, uint32_t frames) {
    uint32_t read = g_audio_read_pos.load(std::memory_order_relaxed);
    uint32_t write = g_audio_write_pos.load(std::memory_order_acquire);
    uint32_t available = ring_fill(write, read);
    bool muted = audio.audio_muted.load(std::memory_order_relaxed);
    int32_t volume = audio.audio_volume_percent.load(std::memory_order_relaxed);
    uint32_t copy = std::min(available, frames);
    for (uint32_t i = 0; i < copy; ++i) {
        out[i * 2] = apply_volume(g_audio_ring[read][0], muted, volume);
        out[i * 2 + 1] = apply_volume(g_audio_ring[read][1], muted, volume);
        read = (read + 1) % kAudioRingFrames;
    }
    if (copy > 0) {
        g_last_sample_l = out[(copy - 1) * 2];
        g_last_sample_r = out[(copy - 1) * 2 + 1];
    }
    if (copy < frames) {
        // Underrun: fade from the last frame out to silence rather than cut,
        // which would click.
        int32_t n = static_cast<int32_t>(frames - copy);
        int32_t last_l = g_last_sample_l, last_r = g_last_sample_r;
        for (int32_t k = 0; k < n; ++k) {
            // Falls in even steps from full level: with four frames to fill the gains are 256,
            // 192, 128 and 64, out of 256.
            int32_t gain = (n - k) * 256 / n;
            out[(copy + k) * 2] = static_cast<int16_t>((last_l * gain) >> 8);
            out[(copy + k) * 2 + 1] = static_cast<int16_t>((last_r * gain) >> 8);
        }
        // A wholly empty block has just finished its fade; without this, each further empty block
        // would fade from the same sample again and be heard as a buzz.
        if (copy == 0) g_last_sample_l = g_last_sample_r = 0;
        audio.audio_underruns.fetch_add(1, std::memory_order_relaxed);
        s_pending_underruns.fetch_add(1, std::memory_order_relaxed);
    }
    // Published only after the copying, so the writer cannot reuse a slot that is still being
    // read.
    g_audio_read_pos.store(read, std::memory_order_release);
}

void sdl_audio_callback(void* userdata, Uint8* stream, int length) {
    if (length <= 0) return;
    if (!userdata) {
        // SDL hands over a buffer that must be filled in any case, so silence is written
        // explicitly.
        std::memset(stream, 0, static_cast<size_t>(length));
        return;
    }
    // Four bytes make one frame: two channels of 16 bits.
    audio_mix_output(*static_cast<GBAudioOutState*>(userdata), reinterpret_cast<int16_t*>(stream),
                     static_cast<uint32_t>(length) / 4);
}

void audio_compute_targets(int32_t latency_ms, int32_t rate, int32_t buffer_frames, uint32_t* threshold,
                           uint32_t* low_watermark) {
    int64_t r = rate > 0 ? rate : 44100;
    // Rounds up to whole frames: 10 ms at 22050 Hz is 220.5 and becomes 221.
    int64_t frames = (static_cast<int64_t>(std::max(latency_ms, 0)) * r + 999) / 1000;
    int64_t t;
    if (buffer_frames > 0) {
        // The threshold covers at least one device buffer, or the first callback would already run
        // dry. 20 ms at 44100 Hz is 882 frames; with a 2048-frame buffer the threshold becomes
        // 2048 and the low mark 1024.
        t = std::min<int64_t>(8192, std::max<int64_t>(frames, buffer_frames));
        *low_watermark = static_cast<uint32_t>(std::max<int64_t>(t / 2, 1));
    } else {
        t = std::clamp<int64_t>(frames, 512, 8192);
        *low_watermark = static_cast<uint32_t>(t / 2);
    }
    *threshold = static_cast<uint32_t>(t);
}

void recompute_audio_targets(GBAudioOutState& audio) {
    audio_compute_targets(audio.audio_latency_ms, audio.audio_device_sample_rate, audio.audio_device_buffer_samples,
                          &audio.audio_start_threshold, &audio.audio_low_watermark);
}

// Sets both positions, the audio thread's included, so the caller must hold the device lock or
// have no device open. Playback then waits for the threshold again.
void clear_audio_ring_buffer_locked(GBAudioOutState& audio) {
    g_audio_write_pos.store(0, std::memory_order_relaxed);
    g_audio_read_pos.store(0, std::memory_order_relaxed);
    std::memset(g_audio_ring, 0, sizeof(g_audio_ring));
    audio.audio_started = false;
    audio_stats_update_buffer(0, kAudioRingFrames, static_cast<uint32_t>(audio.audio_device_sample_rate));
}

void reset_audio_output_buffer(GBAudioOutState& audio, bool keep_counters) {
    // Frames the machine still holds were made before the reset: they go
    // into the ring first and are cleared with it.
    if (GBContext* ctx = gb_frontend().run.registered_ctx) gb_audio_flush(ctx);
    if (audio.audio_device != 0) {
        SDL_LockAudioDevice(audio.audio_device);
        clear_audio_ring_buffer_locked(audio);
        // Still under the lock, so the callback cannot run on the emptied ring and report an
        // underrun before the device is paused.
        audio_apply_pause_state(audio);
        SDL_UnlockAudioDevice(audio.audio_device);
    } else {
        clear_audio_ring_buffer_locked(audio);
    }
    if (!keep_counters) audio.audio_underruns.store(0, std::memory_order_relaxed);
}

// On failure the record is left untouched, so the caller can try another device. A null or empty
// name selects the system default.
bool open_audio_output_device(GBAudioOutState& audio, const char* name, bool keep_counters) {
    SDL_AudioSpec want;
    SDL_zero(want);
    want.freq = 44100;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 2048;
    want.callback = sdl_audio_callback;
    want.userdata = &audio;
    SDL_AudioSpec have;
    SDL_zero(have);
    bool use_default = name == nullptr || name[0] == '\0';
    // With no changes allowed, SDL converts to the requested format itself, which is what lets the
    // callback assume 16-bit stereo.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(use_default ? nullptr : name, 0, &want, &have, 0);
    if (dev == 0) return false;
    audio.audio_device = dev;
    audio.audio_device_sample_rate = have.freq;
    audio.audio_device_buffer_samples = have.samples;
    audio.audio_active_device_name = use_default ? "System Default" : name;
    // Needs the rate and buffer size stored just above, and must come before the reset, after
    // which pushes compare the fill with the new threshold.
    recompute_audio_targets(audio);
    reset_audio_output_buffer(audio, keep_counters);
    std::printf("[SDL] Audio initialized: %d Hz, %d channels, device '%s', buffer %d samples, target latency %u ms\n",
                have.freq, have.channels, audio.audio_active_device_name.c_str(), have.samples,
                static_cast<unsigned>(audio.audio_latency_ms));
    return true;
}

namespace {
// Forgets what came from the device but not the user's choices, such as the wanted device name,
// which a reopen still needs.
void reset_output_state(GBAudioOutState& audio) {
    audio.audio_started = false;
    audio.audio_start_threshold = 0;
    audio.audio_low_watermark = 0;
    audio.audio_device_sample_rate = 44100;
    audio.audio_device_buffer_samples = 0;
    audio.audio_active_device_name.clear();
}
}  // namespace

namespace {
// Said once a run: a player who hears nothing is told why at the first
// failure, not at every reconnect.
bool s_missing_device_told = false;

void tell_missing_device(void) {
    if (s_missing_device_told || gb_frontend().run.benchmark_mode) return;
    s_missing_device_told = true;
    post_state_notice(kNoSoundDeviceNotice, true);
}

// One line for the terminal, with SDL's reason for whoever looks closer.
void say_no_device(void) {
    std::printf("[SDL] No sound device was found (%s); the game plays without sound.\n", SDL_GetError());
    tell_missing_device();
}
}  // namespace

void reopen_audio_output_device(GBAudioOutState& audio, bool keep_counters) {
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        tell_missing_device();
        return;
    }
    // Closing first ends the callbacks, so the fields can be reset without a lock.
    if (audio.audio_device != 0) {
        SDL_CloseAudioDevice(audio.audio_device);
        audio.audio_device = 0;
    }
    reset_output_state(audio);
    if (audio.audio_target_device_name.empty()) {
        if (!open_audio_output_device(audio, nullptr, keep_counters)) say_no_device();
        return;
    }
    if (open_audio_output_device(audio, audio.audio_target_device_name.c_str(), keep_counters)) return;
    // Printed before the second attempt, which could replace SDL's error text. The wanted name is
    // kept, so the next reopen tries that device again.
    std::printf("[SDL] Failed to open requested audio device '%s': %s. Falling back to default output.\n",
                audio.audio_target_device_name.c_str(), SDL_GetError());
    if (!open_audio_output_device(audio, nullptr, keep_counters)) say_no_device();
}

void refresh_audio_output_devices(GBAudioOutState& audio) {
    audio.audio_output_devices.clear();
    if (!SDL_WasInit(SDL_INIT_AUDIO)) return;
    // SDL may return a negative count when it cannot list devices; the loop then leaves the list
    // empty.
    int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name && name[0]) audio.audio_output_devices.emplace_back(name);
    }
}

void audio_output_shutdown(GBAudioOutState& audio) {
    if (audio.audio_device != 0) {
        SDL_CloseAudioDevice(audio.audio_device);
        audio.audio_device = 0;
    }
    reset_output_state(audio);
    // No lock is needed here, as the device is already closed.
    clear_audio_ring_buffer_locked(audio);
    audio.audio_output_devices.clear();
}

void speed_audio_reset(GBAudioOutState& audio) {
    GBSpeedAudio& sa = audio.speed_audio;
    // Zero marks that no frame has been timed yet; until then the nominal speed serves as the
    // ratio.
    sa.last_counter = 0;
    sa.sum_left = sa.sum_right = 0;
    sa.sum_count = 0;
    sa.ratio = effective_speed_ratio();
}

// Expects one call per emulated frame with the cycles it took, and compares their duration on the
// real machine's clock with the wall time since the last call.
void speed_audio_frame(GBAudioOutState& audio, uint32_t cycles) {
    GBSpeedAudio& sa = audio.speed_audio;
    if (effective_speed_percent() == 100 || !audio_output_should_run()) {
        // Drops the time base, so that a muted or normal-speed stretch is not later measured as
        // one very long frame.
        sa.last_counter = 0;
        return;
    }
    double d = static_cast<double>(cycles ? cycles : kFrameCyclesDefault) / static_cast<double>(kGbClockHz);
    uint64_t now = SDL_GetPerformanceCounter();
    if (sa.last_counter == 0) {
        // A first frame has no earlier reading to measure from, so its wall time is assumed from
        // the nominal speed and the averages start at the expected ratio.
        sa.guest_frame_seconds = d;
        sa.wall_frame_seconds = d / effective_speed_ratio();
    } else {
        double wall = static_cast<double>(now - sa.last_counter) / static_cast<double>(SDL_GetPerformanceFrequency());
        // A running average that gives the newest frame a weight of 1/16: one frame of double
        // length moves it by about 6 %, so a single hitch barely bends the pitch.
        sa.wall_frame_seconds = 0.9375 * sa.wall_frame_seconds + 0.0625 * wall;
        sa.guest_frame_seconds = 0.9375 * sa.guest_frame_seconds + 0.0625 * d;
    }
    sa.last_counter = now;
    // Guards the division below; the counter may not have advanced between two calls.
    if (sa.wall_frame_seconds <= 0.0) {
        sa.ratio = 1.0;
        return;
    }
    sa.ratio = std::clamp(sa.guest_frame_seconds / sa.wall_frame_seconds, kRatioMin, kRatioMax);
}

void update_audio_stats_from_ring(const GBAudioOutState& audio) {
    // Takes and clears the count in one step, so an underrun reported by the audio thread at that
    // moment is kept for the next update instead of being lost.
    uint32_t xruns = s_pending_underruns.exchange(0, std::memory_order_relaxed);
    gb_audio_stats()->underruns += xruns;
    gb_audio_stats()->total_underruns += xruns;
    audio_stats_update_buffer(audio_ring_fill_samples(), kAudioRingFrames,
                              static_cast<uint32_t>(audio.audio_device_sample_rate));
}
