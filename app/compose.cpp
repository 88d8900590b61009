// The program's composition: which subsystem is attached to the context in
// which order, who is given which table, and what runs each slice.
#include "app/compose.h"

#include "diagnostics/debug_frontend.h"
#include "diagnostics/debug_server.h"
#include "frontend/platform.h"
#include "game/hooks.h"
#include "runtime/apu.h"
#include "runtime/cheats.h"
#include "runtime/game_interface.h"
#include "runtime/lan.h"
#include "runtime/link.h"
#include "runtime/printer.h"
#include "runtime/state.h"

namespace {

// One printer for the life of the process; the serial port keeps it.
GBPrinter* s_printer = nullptr;

}  // namespace

extern "C" {

void kestrun_install_tables(void) {
    gb_set_game_hooks(game_hooks());
    gb_game_hooks()->set_frontend(gb_platform_game_frontend());
    gb_lan_set_prefs_hooks(&gb_platform_hooks()->lan_prefs);
    gb_platform_set_hold_ticks(kestrun_hold_ticks);
}

void kestrun_install_launcher(int (*preboot)(void)) { gb_platform_set_launcher_preboot(preboot); }

void kestrun_register_context(GBContext* ctx) {
    gb_platform_register_context(ctx);
    const GBPlatformHooks* platform = gb_platform_hooks();
    if (!ctx) return;
    ctx->hooks.before_first_frame = platform->before_first_frame;
    ctx->hooks.state_went_back = platform->state_went_back;
    gb_set_platform_callbacks(ctx, &platform->callbacks);
    gb_audio_set_batch_sink(ctx, platform->audio_sink, platform->audio_batch);
}

void kestrun_attach(GBContext* ctx) {
    kestrun_install_tables();
    kestrun_register_context(ctx);
    gb_cheats_load(ctx ? ctx->save_id : "", 1);
    if (!s_printer) {
        s_printer = gb_printer_create();
        gb_serial_set_printer(s_printer);
    }
    gb_serial_link_init_from_env();
    const GBGameHooks* game = gb_game_hooks();
    gb_debug_set_frontend(gb_platform_debug_frontend());
    gb_debug_set_game(game->debug);
    gb_debug_server_set_context(ctx);
    gb_debug_server_init(0);
    if (ctx) {
        game->on_init(ctx);
        // Only a layer that is on offers its call-ups: on another cartridge
        // the runtime stays plain hardware.
        if (const GBGamePlayHooks* callups = game->play_hooks()) gb_set_game_play_hooks(ctx, callups);
    }
    // The game layer has chosen its view by now.
    gb_platform_fit_view(ctx);
}

bool kestrun_frame_ticks(GBContext* ctx) {
    if (ctx) {
        // The slice's sound goes out before anything can change where it goes.
        gb_audio_flush(ctx);
        gb_serial_link_tick(ctx);
        gb_cheats_tick(ctx);
    }
    gb_debug_server_poll();
    gb_debug_server_wait_if_paused();
    if (ctx) gb_game_hooks()->on_frame(ctx);
    if (!gb_platform_poll_events(ctx)) return false;
    // What the pump delivered is seen by the script and the recordings.
    gb_platform_input_tick(ctx);
    return true;
}

void kestrun_hold_ticks(void) {
    gb_debug_server_poll();
    // A held game still greets and answers its link peer, so a link set up
    // from the settings window comes up while the window is open.
    gb_serial_link_hold_tick();
}

void kestrun_frame_done_ticks(GBContext* ctx) {
    gb_debug_server_record_frame();
    gb_debug_server_check_watchpoints();
    if (ctx) {
        gb_game_hooks()->post_frame();
        // Before the picture goes out: a slow presentation never holds back a save.
        gb_platform_battery_tick(ctx);
    }
}

void kestrun_detach(void) {
    gb_serial_link_shutdown();
    gb_debug_server_shutdown();
    gb_debug_set_frontend(nullptr);
    gb_debug_set_game(nullptr);
}

}  // extern "C"
