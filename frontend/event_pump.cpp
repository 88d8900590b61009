// The event pump of each slice: the queued synthetic events pushed, SDL's
// queue drained through ImGui and the router, the wait while the app is in
// the background; then the input tick: the game keys held back for a frame,
// the script's lines, the one build of the joypad lines the game reads, the
// recordings.
#include "frontend/platform_internal.h"
#include "frontend/quit_watch.h"
#include "runtime/state.h"

bool route_one_event(const SDL_Event& event, GBContext* ctx) {
    imgui_process_event(&event);
    bool keep = handle_runtime_event_inner(&event, ctx);
    menu_visibility_changed();
    return keep && !gb_frontend().run.quit_requested;
}

extern "C" {

bool gb_platform_quit_requested(void) { return quit_watch_signalled() || gb_frontend().run.quit_requested; }

bool gb_platform_poll_events(GBContext* ctx) {
    GBRunState& run = gb_frontend().run;
    const GBWindowState& window = gb_frontend().window;
    if (quit_watch_signalled()) run.quit_requested = true;
    if (run.quit_requested) return false;

    if (!run.benchmark_mode) {
        push_injected_events();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (!route_one_event(event, ctx)) return false;
        }
        // A quit signal ends this wait too.
        while (window.app_suspended) {
            if (quit_watch_signalled()) {
                run.quit_requested = true;
                return false;
            }
            if (!SDL_WaitEventTimeout(&event, 100)) continue;
            if (!route_one_event(event, ctx)) return false;
        }
    }
    run_pending_restart();
    return true;
}

void gb_platform_input_tick(GBContext* ctx) {
    const GBRunState& run = gb_frontend().run;
    GBInputState& input = gb_frontend().input;
    GBContext* registered = run.registered_ctx;
    // The game keys held back for a frame the machine has now run.
    if (input_game_frame_tick(input, gb_frontend().prefs, ctx ? ctx : registered)) save_runtime_preferences();
    // The script's lines, then the one build of the lines the game reads this
    // slice (the player's, the script's, the debug server's override).
    evaluate_input_script(gb_frontend().script, input, ctx ? ctx : registered, run.guest_frame_count, ctx ? gb_now(ctx) : 0);
    record_manual_input_state(input, ctx ? gb_now(ctx) : 0);
    record_input_frame(registered, run.guest_frame_count);
}

}  // extern "C"
