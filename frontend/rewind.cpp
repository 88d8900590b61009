// Restart from the snapshot kept before the first frame, rewind on the
// runtime's ring (the rewound frames' audio played backwards), and run-ahead:
// when the joypad changes, the last few frames are run again with the new
// input. All of it between frames, from before_frame.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "frontend/platform_internal.h"
#include "frontend/save_slots.h"
#include "runtime/apu.h"
#include "runtime/clock.h"
#include "runtime/game_interface.h"
#include "runtime/snapshot.h"
#include "runtime/state.h"

namespace {

// Caps both the run-ahead ring and the extra frame advances in apply_post_load_host_state, so the
// two agree: a setting of 9 counts as 4 in each.
constexpr int kMaxPreemptFrames = 4;

// Empty means no snapshot is held. Its length also serves as the check that the context's state
// still has the size it was saved with.
std::vector<uint8_t> g_boot_state;
bool g_restart_pending = false;
bool g_restart_game_requested = false;

GBRewindBuffer* g_rewind = nullptr;
// Size and budget of the last attempt to create the ring, kept even when it failed, so that
// rewind_step can tell a change from a plain retry.
uint64_t g_rewind_state_size = 0, g_rewind_buffer_bytes = 0;
int32_t g_rewind_granularity_count = 0;
// True only while the newest state in the ring is the last completed frame; rewind_step then has
// to pop twice to show a visible change.
bool g_rewind_newest_on_screen = false;
bool g_rewind_frame_is_reversed = false;
GBAudioSampleFn g_rewind_audio_sink = nullptr;
int32_t g_rewind_debug_frames = 0;
uint64_t g_rewind_paused_step_ms = 0;
// Creation is tried again at each frame while it fails; this keeps the message to one per size and
// budget.
bool g_rewind_create_failed_reported = false;

// A ring of `frames` states of state_size bytes each in one buffer. `next` is the slot written
// next, so once `saved` has reached `frames` it is also the oldest state.
struct Preempt {
    std::vector<uint8_t> buffer;
    uint64_t state_size = 0;
    int32_t frames = 0;
    // States saved since the last break in the timeline, not capped at `frames`. Setting it to 0
    // makes the ring stale without giving up its memory.
    uint64_t saved = 0;
    int32_t next = 0;
    uint8_t signature = 0;
};
Preempt g_preempt;
uint64_t g_preempt_replays = 0;

void preempt_free(void) { g_preempt = Preempt{}; }

uint8_t* preempt_slot(int32_t index) { return g_preempt.buffer.data() + g_preempt.state_size * static_cast<uint64_t>(index); }

// Needs g_preempt.frames above 0, as preempt_free leaves it 0 and the modulo would divide by it.
// With three frames the slots go 0, 1, 2, 0.
void preempt_save_next(GBContext* ctx) {
    gb_state_save(ctx, preempt_slot(g_preempt.next));
    ++g_preempt.saved;
    g_preempt.next = (g_preempt.next + 1) % g_preempt.frames;
}

int32_t preempt_frames_wanted(void) {
    const int32_t n = gb_frontend().prefs.emulation_preemptive_frames;
    // -1 takes the game's own default; other values pass through, and callers treat those of 0 or
    // less as off.
    return n == -1 ? gb_game_hooks()->default_preemptive_frames() : n;
}

uint8_t input_signature(void) {
    const uint8_t* lines = input_joypad_lines(gb_frontend().run.registered_ctx);
    // Packs both groups of four lines into one byte: 0x0E and 0x0F give 0xFE. One comparison then
    // shows any change.
    return static_cast<uint8_t>((lines[0] & 0x0F) | ((lines[1] & 0x0F) << 4));
}

// Leaves the debug countdown alone, so it can be asked freely; rewind_step is what uses it up.
bool rewind_held(void) {
    return g_rewind_debug_frames > 0 || input_action_is_pressed(gb_frontend().input, GB_ACTION_REWIND);
}

// One guest frame, as the program's frame loop runs it; false when it did
// not complete within eight slices.
bool run_one_frame(GBContext* ctx) {
    gb_reset_frame(ctx);
    gb_set_stopped(ctx, 0);
    const uint32_t budget = gb_frontend().settings.smooth_lcd_transitions ? kFrameCyclesDefault : 0xFFFFFFFFu;
    // The limit of eight keeps a guest that never completes a frame from holding the caller here
    // forever.
    for (int i = 0; i < 8 && !ctx->frame_done; ++i) {
        gb_run_cycles(ctx, budget);
        gb_audio_flush(ctx);
    }
    return ctx->frame_done != 0;
}

// Step 3: true when this frame was rewound (nothing more happens before it).
bool rewind_step(GBContext* ctx) {
    GBAudioOutState& audio = gb_frontend().audio;
    GBInputState& input = gb_frontend().input;
    GBSlotState& slots = gb_frontend().slots;
    const GBPacingState& pacing = gb_frontend().pacing;
    auto& prefs = gb_frontend().prefs;
    // The last rewound frame is finished first, even if the button has been let go, so the normal
    // audio callback is back before anything else is decided.
    if (g_rewind_frame_is_reversed) {
        g_rewind_frame_is_reversed = false;
        ctx->callbacks.on_audio_sample = g_rewind_audio_sink;
        if (g_rewind_audio_sink) {
            // Samples lie in pairs from rewind_audio_ptr up to 8192, which stands for empty. A
            // pointer of 8188 sends the pairs at 8188 and 8190.
            for (int32_t i = audio.rewind_audio_ptr; i + 1 < 8192; i += 2)
                g_rewind_audio_sink(ctx, audio.rewind_audio[i], audio.rewind_audio[i + 1]);
        }
        audio.rewind_audio_ptr = 8192;
    }
    bool held = false;
    if (g_rewind_debug_frames > 0) {
        held = true;
        --g_rewind_debug_frames;
    } else {
        held = input_action_is_pressed(input, GB_ACTION_REWIND);
    }
    if (prefs.emulation_rewind) {
        const uint64_t size = gb_state_size(ctx);
        // The clamp turns 0 into 1 MB (1048576 bytes), and the cast makes the shift 64-bit.
        const uint64_t bytes = static_cast<uint64_t>(std::clamp(prefs.emulation_rewind_buffer_mb, 1, 1024)) << 20;
        // A new state size or budget throws away the whole history, since the ring is built for
        // one size of state.
        if (!g_rewind || size != g_rewind_state_size || bytes != g_rewind_buffer_bytes) {
            const bool size_changed = size != g_rewind_state_size || bytes != g_rewind_buffer_bytes;
            if (g_rewind) gb_rewind_free(g_rewind);
            g_rewind = nullptr;
            if (size_changed) g_rewind_create_failed_reported = false;
            g_rewind_state_size = size;
            g_rewind_buffer_bytes = bytes;
            g_rewind = gb_rewind_new(size, bytes);
            // Starts one short of the interval so that the next completed frame is stored at once:
            // with 4 it starts at 3, and rewind_push counts it to 4.
            g_rewind_granularity_count = std::max(prefs.emulation_rewind_granularity, 1) - 1;
            g_rewind_newest_on_screen = false;
            if (!g_rewind && !g_rewind_create_failed_reported) {
                g_rewind_create_failed_reported = true;
                std::printf("[REWIND] Could not keep %zu-byte states in %d MB\n", static_cast<size_t>(size),
                            prefs.emulation_rewind_buffer_mb);
            }
        }
    } else if (g_rewind) {
        rewind_free();
    }
    if (held && g_rewind) {
        // With no history the game simply runs on, its audio callback untouched.
        if (!gb_rewind_has_state(g_rewind)) return false;
        const uint8_t* state = nullptr;
        if (gb_rewind_pop(g_rewind, &state)) {
            // The newest state is the frame on screen: one more step back, so
            // the first rewound frame visibly differs.
            if (g_rewind_newest_on_screen) gb_rewind_pop(g_rewind, &state);
            // Must pair with gb_state_save_no_picture in rewind_push, which wrote these states.
            gb_state_load_no_picture(ctx, state);
            slots.rewind_status = 1;
            if (ctx->callbacks.on_audio_sample != on_audio_sample_rewind)
                g_rewind_audio_sink = ctx->callbacks.on_audio_sample;
            // The test above keeps the rewind callback from being saved as its own sink, which
            // would lose the real one.
            ctx->callbacks.on_audio_sample = on_audio_sample_rewind;
        } else {
            if (state) gb_state_load_no_picture(ctx, state);
            slots.rewind_status = 2;
            if (ctx->callbacks.on_audio_sample && ctx->callbacks.on_audio_sample != on_audio_sample_rewind)
                g_rewind_audio_sink = ctx->callbacks.on_audio_sample;
            // No older state could be popped, so the frame run from here is silent. The saved sink
            // returns at the next call.
            ctx->callbacks.on_audio_sample = nullptr;
        }
        g_rewind_newest_on_screen = false;
        // The guest has jumped to another time, so the run-ahead states no longer lead up to it;
        // the ring must fill again before a replay.
        g_preempt.saved = 0;
        audio.rewind_audio_ptr = 8192;
        g_rewind_frame_is_reversed = true;
        // Starts the 16 ms wait that paused_rewind_step_due checks before the next step.
        if (pacing.user_paused) g_rewind_paused_step_ms = SDL_GetTicks64();
        return true;
    }
    slots.rewind_status = 0;
    return false;
}

void preempt_step(GBContext* ctx) {
    if (gb_frontend().script.script_count > 0) {
        preempt_free();
        return;
    }
    int32_t n = preempt_frames_wanted();
    if (n <= 0) {
        preempt_free();
        return;
    }
    // The ring may hold only states between whole frames, one frame apart. An unfinished frame
    // breaks that chain.
    if (!ctx->frame_done) {
        g_preempt.saved = 0;
        return;
    }
    n = std::min(n, kMaxPreemptFrames);
    const uint8_t signature = input_signature();
    const uint64_t size = gb_state_size(ctx);
    if (g_preempt.buffer.empty() || g_preempt.frames != n || g_preempt.state_size != size) {
        preempt_free();
        // Refuses a product that would wrap around 64 bits and leave the buffer too small for its
        // slots.
        if (size == 0 || size > UINT64_MAX / static_cast<uint64_t>(n)) return;
        try {
            g_preempt.buffer.resize(size * static_cast<uint64_t>(n));
        } catch (const std::bad_alloc&) {
            preempt_free();
            return;
        }
        g_preempt.state_size = size;
        g_preempt.frames = n;
        g_preempt.signature = signature;
        preempt_save_next(ctx);
        return;
    }
    const bool changed = signature != g_preempt.signature;
    // Stored before the test below, so a change that comes while the ring is still filling is
    // taken as the new normal and not replayed later.
    g_preempt.signature = signature;
    if (!changed || g_preempt.saved < static_cast<uint64_t>(n)) {
        preempt_save_next(ctx);
        return;
    }
    // The input changed: run the last n frames again with it.
    const GBAudioSampleFn sink = ctx->callbacks.on_audio_sample;
    // These frames have been heard once already, so their second run makes no sound.
    ctx->callbacks.on_audio_sample = nullptr;
    gb_state_load(ctx, preempt_slot(g_preempt.next));
    for (int32_t i = 0; i < n; ++i) {
        // Replaces the states made with the old input. With n = 3 and next = 1, slot 1 is loaded,
        // slots 2 and 0 are rewritten, and the save after the loop fills slot 1 with the present
        // state.
        if (i > 0) gb_state_save(ctx, preempt_slot((g_preempt.next + i) % n));
        if (!run_one_frame(ctx)) {
            ctx->callbacks.on_audio_sample = sink;
            // The ring now mixes states of the old and new input, so none may be used for a
            // replay.
            g_preempt.saved = 0;
            return;
        }
        ++g_preempt_replays;
    }
    ctx->callbacks.on_audio_sample = sink;
    preempt_save_next(ctx);
}

void rewind_push(GBContext* ctx) {
    if (!g_rewind || !ctx->frame_done) return;
    g_rewind_newest_on_screen = false;
    if (++g_rewind_granularity_count < std::max(gb_frontend().prefs.emulation_rewind_granularity, 1)) return;
    g_rewind_granularity_count = 0;
    // Storing takes two steps: the ring gives the place, and gb_rewind_push_do commits it once
    // written. Without a place this frame is skipped and a full interval passes before the next
    // try.
    uint8_t* where = gb_rewind_push_where(g_rewind);
    if (!where) return;
    gb_state_save_no_picture(ctx, where);
    gb_rewind_push_do(g_rewind);
    g_rewind_newest_on_screen = true;
}

}  // namespace

void keep_boot_state(GBContext* ctx) {
    // The first snapshot wins; later calls do nothing until drop_boot_state empties it.
    if (!ctx || ctx != gb_frontend().run.registered_ctx || !g_boot_state.empty()) return;
    g_boot_state.resize(gb_state_size(ctx));
    gb_state_save(ctx, g_boot_state.data());
}

void drop_boot_state(void) {
    g_boot_state.clear();
    g_boot_state.shrink_to_fit();
    g_restart_pending = false;
}

bool restart_available(void) {
    GBContext* ctx = gb_frontend().run.registered_ctx;
    return ctx && !g_boot_state.empty() && g_boot_state.size() == gb_state_size(ctx);
}

void request_restart_game(void) {
    const GBRunState& run = gb_frontend().run;
    GBMenuState& menu = gb_frontend().menu;
    GBContext* ctx = run.registered_ctx;
    if (ctx && !g_boot_state.empty() && g_boot_state.size() == gb_state_size(ctx)) g_restart_pending = true;
    menu.show_menu = false;
    if (menu.runtime_ui) runtime_ui_set_open(menu.runtime_ui, false);
}

void run_pending_restart(void) {
    const GBRunState& run = gb_frontend().run;
    GBPrefsState& prefs = gb_frontend().prefs;
    GBContext* ctx = run.registered_ctx;
    if (!g_restart_pending || !ctx) return;
    // Cleared before the size test, so a snapshot that no longer fits drops the request instead of
    // trying it at every frame.
    g_restart_pending = false;
    if (g_boot_state.size() != gb_state_size(ctx)) return;
    // Battery saves and the real-time clock survive the restart.
    gb_context_save_ram(ctx);
    // Loading the boot state overwrites the cartridge RAM and clock in the context, so both are
    // copied aside first.
    std::vector<uint8_t> eram;
    if (ctx->eram && ctx->eram_size) eram.assign(ctx->eram, ctx->eram + ctx->eram_size);
    const GBRtc rtc = ctx->rtc;
    gb_state_load(ctx, g_boot_state.data());
    if (!eram.empty() && ctx->eram && ctx->eram_size == eram.size()) std::memcpy(ctx->eram, eram.data(), eram.size());
    ctx->rtc = rtc;
    // Runs after the RAM and clock are back, so the game's hook sees the values that will stay.
    if (ctx->hooks.custom_reset) ctx->hooks.custom_reset(ctx);
    apply_post_load_host_state();
    prefs.savestate_status_text = "Restarted the game.";
    std::fprintf(stderr, "[SDL] Restarted the game\n");
}

void apply_post_load_host_state(void) {
    GBPacingState& pacing = gb_frontend().pacing;
    GBAudioOutState& audio = gb_frontend().audio;
    const GBRunState& run = gb_frontend().run;
    GBPresentState& present = gb_frontend().present;
    g_preempt.saved = 0;
    // Added to what is pending, so earlier requests to advance are kept; a wanted count of 2 adds
    // 2 and a negative one adds nothing.
    if (pacing.user_paused) pacing.frame_advance_pending += std::clamp(preempt_frames_wanted(), 0, kMaxPreemptFrames);
    g_rewind_newest_on_screen = false;
    reset_audio_output_buffer(audio, true);
    gb_lrs_clear_history();
    clear_last_guest_picture();
    if (run.registered_ctx) present.frame_count = static_cast<int32_t>(run.registered_ctx->frame_count);
}

// The order matters: a restart replaces the state first, a rewound frame skips the rest, and
// run-ahead comes before the push so that the history stores the state corrected for the new
// input.
void before_frame(void) {
    run_pending_restart();
    GBContext* ctx = gb_frontend().run.registered_ctx;
    if (!ctx) {
        preempt_free();
        return;
    }
    if (ctx->frame_done && rewind_step(ctx)) return;
    preempt_step(ctx);
    rewind_push(ctx);
}

bool paused_rewind_step_due(void) {
    if (!g_rewind || !gb_rewind_has_state(g_rewind) || !rewind_held()) return false;
    return SDL_GetTicks64() - g_rewind_paused_step_ms >= 16;
}

// Leaves the reversed-frame flag and saved sink alone, so the next rewind_step can still put the
// audio callback back.
void rewind_free(void) {
    if (g_rewind) gb_rewind_free(g_rewind);
    g_rewind = nullptr;
    g_rewind_state_size = g_rewind_buffer_bytes = 0;
    g_rewind_granularity_count = 0;
    g_rewind_newest_on_screen = false;
    gb_frontend().slots.rewind_status = 0;
}

bool rewind_requested(void) { return rewind_held(); }

void rewind_fill_info(GBPlatformRewindInfo* out) {
    out->enabled = gb_frontend().prefs.emulation_rewind;
    out->states = g_rewind ? gb_rewind_entries(g_rewind) : 0;
    out->used = g_rewind ? gb_rewind_used(g_rewind) : 0;
    out->capacity = g_rewind ? gb_rewind_capacity(g_rewind) : 0;
    out->state_size = g_rewind_state_size;
}

extern "C" {

int gb_platform_restart_game(void) {
    GBContext* ctx = gb_frontend().run.registered_ctx;
    if (!ctx || g_boot_state.empty() || g_boot_state.size() != gb_state_size(ctx)) return 0;
    request_restart_game();
    return 1;
}

int gb_platform_rewind_hold(int frames) {
    // A count of 0 or less ends a hold in progress.
    g_rewind_debug_frames = std::max(frames, 0);
    return 0;
}

uint64_t gb_platform_preempt_replays(void) { return g_preempt_replays; }

int gb_platform_consume_restart_requested(void) {
    const int was = g_restart_game_requested ? 1 : 0;
    g_restart_game_requested = false;
    return was;
}

}  // extern "C"
