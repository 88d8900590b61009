// Frame pacing to the Game Boy clock scaled by the speed setting, the hold
// while the game is paused or behind a menu, and the speed controls.
#include <algorithm>
#include <cstdio>

#include "diagnostics/harness.h"
#include "frontend/platform_internal.h"
#include "frontend/quit_watch.h"

namespace {

// Holds each emulated frame until its time is due, then takes in the input for the next one.
// gb_platform_vsync turns the frame's cycles into counter ticks, adds them to the previous
// deadline and sleeps or spins until then. While the game is held, run_hold_loop handles events
// and redraws instead, and resync_after_hold restarts the schedule so that the hold does not count
// as lateness. The schedule is next_frame_time, where zero means none yet, with frame_remainder;
// pacing_reset clears both. Speed changes go through gb_platform_set_speed, and frame_skip_step
// picks which fast-forwarded frames are shown.
uint64_t next_frame_time = 0;
// The fraction of a tick left over by pacing_period_ticks and handed to the next frame. It is
// dropped whenever the schedule restarts.
uint64_t frame_remainder = 0;
// Frames that were held, or ran in benchmark mode or while suspended, return before this is
// raised, so the averages leave them out.
uint32_t g_timing_frame_count = 0;
double g_timing_vsync_total = 0.0;

uint64_t sdl_counter(void) { return SDL_GetPerformanceCounter(); }
uint64_t sdl_frequency(void) { return SDL_GetPerformanceFrequency(); }
void sdl_sleep(uint32_t ms) { SDL_Delay(ms); }
// Deadlines and frame skipping read time through this, so a replaced clock drives them; the hold
// loop uses SDL's milliseconds directly.
GBPacingClock s_clock = {sdl_counter, sdl_frequency, sdl_sleep};
void (*s_hold_ticks)(void) = nullptr;

// The longest frame pacing waits out, whatever it is handed: a wrapped or
// runaway cycle count must not hold the game for minutes.
constexpr uint32_t kMaxPacedCycles = 4 * kFrameCyclesDefault;
// The longest single sleep of a wait, so that a quit request ends it soon.
constexpr uint32_t kWaitSliceMs = 20;

// A quit the wait must give way to: a quit signal or the quit flag.
bool quit_asked(void) { return quit_watch_signalled() || gb_frontend().run.quit_requested; }

// A quit or a window close waiting in SDL's queue (routed after the wait).
bool quit_event_queued(void) {
    // Benchmark mode starts SDL with its timer alone, so there is no window to close.
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    // Peeking does not collect events from the system by itself. The peeks below leave the events
    // queued for drain_events to route.
    SDL_PumpEvents();
    if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
    SDL_Event events[16];
    const int n = SDL_PeepEvents(events, 16, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
    for (int i = 0; i < n; ++i)
        if (events[i].window.event == SDL_WINDOWEVENT_CLOSE) return true;
    return false;
}

bool input_action_held_fast_forward(void) { return input_action_is_pressed(gb_frontend().input, GB_ACTION_FAST_FORWARD); }

double ticks_to_ms(uint64_t ticks, uint64_t frequency) {
    return frequency ? static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency) : 0.0;
}

// Sets the schedule to the present moment, so the next deadline lies one period ahead. Without it
// the whole hold would look like a late frame.
void resync_after_hold(void) {
    GBAudioOutState& audio = gb_frontend().audio;
    GBRunState& run = gb_frontend().run;
    next_frame_time = s_clock.counter();
    frame_remainder = 0;
    speed_audio_reset(audio);
    run.last_timing.cycles = 0;
    run.last_timing.vsync_ms = 0.0;
}

// Drains SDL's queue through the router; false when an event asked to quit.
// `routed` tells whether any event was routed with a true result.
bool drain_events(bool* routed) {
    GBRunState& run = gb_frontend().run;
    // Pushed first, so that the loop below routes them in the same pass.
    push_injected_events();
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        if (!route_one_event(event, run.registered_ctx)) {
            run.quit_requested = true;
            // Events behind the quitting one stay in the queue.
            return false;
        }
        *routed = true;
    }
    return true;
}

// A single step is allowed only when the pause is the sole cause; an open menu that pauses the
// game, or a game screen, blocks it.
bool held_only_by_pause(void) {
    const GBPacingState& pacing = gb_frontend().pacing;
    return pacing.user_paused && !(pacing.menu_pauses_game && menu_layer_open()) && !pacing.game_screen_open;
}

// Returns when the hold ends, a quit is asked for, or one paused step is due. In the last case
// user_paused stays set, so the game runs one frame and the next gb_platform_vsync holds it again.
void run_hold_loop(void) {
    GBRunState& run = gb_frontend().run;
    GBPacingState& pacing = gb_frontend().pacing;
    uint64_t last_present_ms = 0;
    while (game_is_held() && !run.quit_requested) {
        if (quit_watch_signalled()) {
            run.quit_requested = true;
            break;
        }
        // Looked at before the wait so that a step already asked for starts at once, and again
        // below because events or the hook may ask for one.
        if (held_only_by_pause() && (pacing.frame_advance_pending > 0 || paused_rewind_step_due())) break;
        push_injected_events();
        uint64_t now_ms = SDL_GetTicks64();
        // Redraws are about 16 ms apart: last drawn at 1000 and now 1005 gives a wait of 11.
        // Comparing sums keeps the unsigned values from wrapping.
        int wait = last_present_ms + 16 > now_ms ? static_cast<int>(last_present_ms + 16 - now_ms) : 0;
        SDL_Event event;
        bool quit = false;
        // An event ends the wait early, and the inner loop then empties the queue before anything
        // is drawn.
        if (SDL_WaitEventTimeout(&event, wait)) {
            do {
                if (!route_one_event(event, run.registered_ctx)) {
                    quit = true;
                    break;
                }
            } while (SDL_PollEvent(&event));
        }
        if (quit) {
            run.quit_requested = true;
            break;
        }
        if (s_hold_ticks) s_hold_ticks();
        // An event or the hook may have released the game, which then runs on without another held
        // picture.
        if (!game_is_held()) break;
        if (held_only_by_pause() && (pacing.frame_advance_pending > 0 || paused_rewind_step_due())) break;
        now_ms = SDL_GetTicks64();
        if (now_ms >= last_present_ms + 16) {
            const uint32_t* picture = last_guest_picture();
            // Before the first picture has been kept, the machine's own framebuffer is shown.
            if (!picture && run.registered_ctx) picture = gb_get_framebuffer(run.registered_ctx);
            if (picture) render_frame_internal(picture, false);
            last_present_ms = now_ms;
        }
    }
    // Uses up one queued advance for each return, so three requests run three frames, each through
    // its own hold.
    if (pacing.user_paused && pacing.frame_advance_pending > 0) {
        --pacing.frame_advance_pending;
        const uint8_t* lines = input_joypad_lines(run.registered_ctx);
        uint8_t byte = static_cast<uint8_t>((lines[0] & 0x0F) | ((lines[1] & 0x0F) << 4));
        // Counts advanced frames in a row with the same input: two with A held give 2, and
        // changing to B starts again at 1. pause_overlay_text shows the count.
        if (byte == pacing.pause_input) ++pacing.pause_input_frames;
        else pacing.pause_input_frames = 1;
        pacing.pause_input = byte;
    }
}

}  // namespace

void gb_platform_set_hold_ticks(void (*ticks)(void)) { s_hold_ticks = ticks; }

// Null puts SDL's clock back.
void pacing_set_clock(const GBPacingClock* clock) {
    s_clock = clock ? *clock : GBPacingClock{sdl_counter, sdl_frequency, sdl_sleep};
}

void pacing_reset(void) {
    next_frame_time = 0;
    frame_remainder = 0;
    g_timing_frame_count = 0;
    g_timing_vsync_total = 0.0;
}

uint64_t pacing_next_frame_time(void) { return next_frame_time; }

uint32_t pacing_timed_frames(void) { return g_timing_frame_count; }

double pacing_vsync_total_ms(void) { return g_timing_vsync_total; }

// The largest of the base speed and whichever fast modes are on, so turning on a slower mode does
// not slow the game. A base of zero or less counts as 100.
int32_t effective_speed_percent(void) {
    const GBPacingState& pacing = gb_frontend().pacing;
    int32_t speed = pacing.speed_percent > 0 ? pacing.speed_percent : 100;
    if (pacing.max_speed_mode) speed = std::max(speed, pacing.max_speed_percent);
    if (pacing.fast_forward_active) speed = std::max(speed, pacing.fast_forward_speed_percent);
    return speed;
}

double effective_speed_ratio(void) {
    return std::clamp(static_cast<double>(effective_speed_percent()) / 100.0, 0.0625, 16.0);
}

bool menu_layer_open(void) {
    const GBMenuState& menu = gb_frontend().menu;
    return menu.show_menu || (menu.runtime_ui && runtime_ui_is_open(menu.runtime_ui));
}

bool game_is_held(void) {
    const GBPacingState& pacing = gb_frontend().pacing;
    return pacing.user_paused || (pacing.menu_pauses_game && menu_layer_open()) || pacing.game_screen_open;
}

// The caller must read `audio_was_running` before it changes the speed. The output buffer is reset
// only if the change started or stopped the sound.
void on_speed_changed(bool audio_was_running) {
    GBAudioOutState& audio = gb_frontend().audio;
    speed_audio_reset(audio);
    if (audio_output_should_run() != audio_was_running) reset_audio_output_buffer(audio, true);
}

// Negative flags leave their settings alone, and percentages outside the accepted ranges are
// ignored, not clamped.
extern "C" void gb_platform_set_speed(int32_t fast_forward, int32_t max_speed, int32_t vsync, int32_t percent,
                                      int32_t fast_forward_percent, int32_t max_percent) {
    GBPacingState& pacing = gb_frontend().pacing;
    int32_t before = effective_speed_percent();
    bool audio_was_running = audio_output_should_run();
    if (fast_forward >= 0) pacing.debug_fast_forward = fast_forward != 0;
    if (max_speed >= 0) pacing.max_speed_mode = max_speed != 0;
    if (vsync >= 0) pacing.vsync = vsync != 0;
    if (percent >= 10 && percent <= 500) pacing.speed_percent = percent;
    // Zero selects unlimited speed; 105 or 1200 would keep the old value. The plain speed above
    // has no such zero.
    if (fast_forward_percent == 0) pacing.fast_forward_speed_percent = kSpeedUnlimited;
    else if (fast_forward_percent >= 110 && fast_forward_percent <= 1000) pacing.fast_forward_speed_percent = fast_forward_percent;
    if (max_percent == 0) pacing.max_speed_percent = kSpeedUnlimited;
    else if (max_percent >= 110 && max_percent <= 1000) pacing.max_speed_percent = max_percent;
    // Clearing the debug flag does not stop fast forward while its key is still held.
    pacing.fast_forward_active = input_action_held_fast_forward() || pacing.debug_fast_forward;
    if (effective_speed_percent() != before) on_speed_changed(audio_was_running);
}

// Computes cycles x frequency x 100 / (speed x clock) and carries the rest over, so rounding does
// not add up to drift. With a numerator of 10 and a denominator of 4 it returns 2 and keeps 2; the
// next frame has 12 and returns 3.
uint64_t pacing_period_ticks(uint64_t cycles, uint64_t frequency, int32_t speed_percent, uint64_t* remainder) {
    // 128-bit: cycles x frequency x 100 overflows 64 bits for nanosecond
    // counters at long LCD-off slices.
    unsigned __int128 numerator = static_cast<unsigned __int128>(cycles) * frequency * 100u + *remainder;
    unsigned __int128 denominator = static_cast<unsigned __int128>(static_cast<uint32_t>(speed_percent)) * kGbClockHz;
    if (denominator == 0) denominator = 1;
    *remainder = static_cast<uint64_t>(numerator % denominator);
    // At least one tick, so that the deadline moves forward.
    if (numerator < denominator) return 1;
    return static_cast<uint64_t>(numerator / denominator);
}

extern "C" void gb_platform_vsync(uint32_t cycles) {
    GBRunState& run = gb_frontend().run;
    const GBWindowState& window = gb_frontend().window;
    GBAudioOutState& audio = gb_frontend().audio;
    GBInputState& input = gb_frontend().input;
    // Zero cycles stand for a frame of the default length; longer ones are cut to four such
    // frames.
    uint32_t frame_cycles = cycles ? std::min(cycles, kMaxPacedCycles) : kFrameCyclesDefault;
    if (run.benchmark_mode || window.app_suspended) {
        run.last_timing.vsync_ms = 0.0;
        run.last_timing.cycles = frame_cycles;
        speed_audio_reset(audio);
        return;
    }
    if (game_is_held()) {
        run_hold_loop();
        resync_after_hold();
        before_frame();
        return;
    }
    uint64_t frequency = s_clock.frequency();
    uint64_t start = s_clock.counter();
    uint64_t now = start;
    int32_t speed = effective_speed_percent();
    uint64_t period = pacing_period_ticks(frame_cycles, frequency, speed, &frame_remainder);
    // Built on the last deadline, not on the present time, so an overslept frame does not delay
    // those after it. With a period of 100, waking at 1003 for a deadline of 1000 still makes the
    // next one 1100.
    uint64_t deadline = (next_frame_time ? next_frame_time : now) + period;
    next_frame_time = deadline;

    // At normal speed, with the sound ring below its low mark, the wait is skipped so that the
    // game can refill it sooner. The deadline has moved on all the same.
    bool audio_paced = speed == 100 && audio_output_should_run() && audio.audio_started &&
                       audio_ring_fill_samples() < audio.audio_low_watermark;
    if (speed == kSpeedUnlimited) {
        // Keeps the schedule at the present, so a return to limited speed starts without debt.
        next_frame_time = now;
        frame_remainder = 0;
    } else if (!audio_paced) {
        while (now < deadline && !quit_asked()) {
            uint64_t remaining_us = (deadline - now) * 1000000u / frequency;
            // Looked for before each sleep, not at every turn of the spin.
            if (remaining_us > 1500 && quit_event_queued()) break;
            // Sleeps stop about 2 ms short because they can overrun: 10000 us left sleeps 8 ms,
            // and 60000 is cut to one 20 ms slice. From 4000 down to 1500 it sleeps 1 ms at a
            // time, and below that it spins on the counter.
            if (remaining_us > 4000)
                s_clock.sleep_ms(std::min(static_cast<uint32_t>(remaining_us / 1000 - 2), kWaitSliceMs));
            else if (remaining_us > 1500) s_clock.sleep_ms(1);
            now = s_clock.counter();
        }
    }
    if (speed != kSpeedUnlimited) {
        now = s_clock.counter();
        // More than three periods late, the backlog is dropped; otherwise the game would race to
        // catch up. With a period of 100 and a deadline of 1000, a time of 1301 restarts the
        // schedule and 1300 does not.
        if (deadline + 3 * period < now) {
            next_frame_time = now;
            frame_remainder = 0;
        }
    }

    update_audio_stats_from_ring(audio);
    audio_stats_tick(SDL_GetTicks64());
    // The bounded figure, so a wrapped one does not skew the rate estimate.
    speed_audio_frame(audio, cycles ? frame_cycles : 0);
    run.last_timing.cycles = frame_cycles;
    run.last_timing.vsync_ms = ticks_to_ms(s_clock.counter() - start, frequency);
    ++g_timing_frame_count;
    g_timing_vsync_total += run.last_timing.vsync_ms;

    bool routed = false;
    // Events are routed after the wait so that the next frame sees the latest input. A quit is
    // already noted in quit_requested, so the result is not needed.
    drain_events(&routed);
    if (routed && run.registered_ctx) {
        update_effective_joypad_state(input, run.registered_ctx);
        record_manual_input_state(input, gb_now(run.registered_ctx));
        record_input_frame(run.registered_ctx, input_script_last_frame());
    }
    before_frame();
}

// Returns true when a frame should be shown. The first call after a reset only marks the start and
// adds no time; later ones add the time since the call before until a whole period has gathered.
bool frame_skip_step(GBFrameSkipState* state, uint64_t now_us, int32_t period_us, bool reset) {
    if (reset) {
        state->nonblock_active = 0;
        state->accumulator = 0;
        state->last_time = now_us;
        return true;
    }
    uint64_t delta64 = now_us >= state->last_time ? now_us - state->last_time : 0;
    // The cap keeps a long gap from overflowing the 32-bit accumulator.
    int32_t delta = static_cast<int32_t>(std::min<uint64_t>(delta64, 65535));
    if (state->nonblock_active == 0) {
        state->nonblock_active = -1;
    } else {
        state->nonblock_active = 1;
        state->accumulator += delta;
    }
    if (state->accumulator < period_us) {
        state->last_time = now_us;
        return false;
    }
    int32_t old = state->accumulator;
    int32_t excess = old - period_us;
    // Time beyond the period is kept only when one step was longer than the period. With a period
    // of 16666, one step of 20000 keeps 3334. Steps of 5000 reach 20000 and give 3334 - 5000,
    // which is negative.
    int32_t next = (old - excess) >= delta ? excess - delta : excess;
    // As unsigned, a negative value is huge, so this one test sends both negative and overlong
    // leftovers to 0.
    if (static_cast<uint32_t>(next) > static_cast<uint32_t>(period_us)) next = 0;
    state->accumulator = next;
    state->last_time = now_us;
    return true;
}

bool fast_forward_frame_due(void) {
    GBPacingState& pacing = gb_frontend().pacing;
    const GBWindowState& window = gb_frontend().window;
    static GBFrameSkipState state = {0, 0, 0};
    uint64_t frequency = s_clock.frequency();
    uint64_t now_us = frequency ? static_cast<uint64_t>(static_cast<unsigned __int128>(s_clock.counter()) * 1000000u /
                                                        frequency)
                                : 0;
    // In these cases each frame is due, and the reset makes the next fast forward start with an
    // empty accumulator.
    bool reset = !pacing.fast_forward_frameskip || effective_speed_percent() <= 100 || menu_layer_open() || pacing.user_paused;
    // About 60 Hz, used when the display's rate is not known. A display at 144 Hz gives 6944.
    int32_t period = 16666;
    if (!reset) {
        int display = window.window ? SDL_GetWindowDisplayIndex(window.window) : 0;
        if (display < 0) display = 0;
        SDL_DisplayMode mode;
        if (SDL_GetCurrentDisplayMode(display, &mode) == 0 && mode.refresh_rate > 0)
            period = static_cast<int32_t>(1000000.0f / static_cast<float>(mode.refresh_rate));
    }
    bool due = frame_skip_step(&state, now_us, period, reset);
    if (!due) ++pacing.frames_skipped;
    return due;
}
