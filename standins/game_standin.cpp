// Stand-in for the game enhancement layer: no hooks, plain hardware.
#include "diagnostics/debug_server.h"
#include "runtime/game_interface.h"

#define GB_STANDIN __attribute__((weak))

extern "C" {

GB_STANDIN void game_on_init(GBContext*) {}
GB_STANDIN void game_on_frame(GBContext*) {}
GB_STANDIN void game_post_frame(void) {}
GB_STANDIN int game_dispatch_override(GBContext*, uint16_t) { return 0; }
GB_STANDIN int game_runs_code_at(GBContext*, uint16_t) { return 0; }
GB_STANDIN uint8_t vellora_imm_override(GBContext*, uint8_t, uint16_t, uint8_t imm) { return imm; }
GB_STANDIN uint32_t game_default_hardware_mode(void) { return 3; }
GB_STANDIN int game_default_preemptive_frames(void) { return 1; }
GB_STANDIN const char* game_get_name(void) { return "Vellora"; }
GB_STANDIN const char* game_get_platform(void) { return "gbc"; }
GB_STANDIN const VuvaziLauncherCModCallbacks* game_get_mods(void*) { return nullptr; }
GB_STANDIN const GBGameAction* game_get_actions(int* count) {
    if (count) *count = 0;
    return nullptr;
}
GB_STANDIN const uint32_t* game_get_valid_crcs(int32_t* count) {
    if (count) *count = 0;
    return nullptr;
}
GB_STANDIN uint32_t game_get_expected_crc32(void) { return 0; }
GB_STANDIN const void* game_get_bodies(int* count) {
    if (count) *count = 0;
    return nullptr;
}
GB_STANDIN int game_select_body(void) { return 0; }
GB_STANDIN int game_max_view_width(void) { return 160; }
GB_STANDIN void game_extended_view_init(GBContext*, int, int) {}
GB_STANDIN void game_extended_view_update(GBContext*) {}
GB_STANDIN int game_extended_view_bg_tile(GBContext*, int, int, uint8_t*, uint8_t*) { return 0; }

// ---- HUD of the presentation ----
// The game layer (game/hud.cpp) defines the HUD's two; programs built
// without it, the front-end's own tests among them, present with no HUD.
GB_STANDIN void game_draw_hud(GBContext*, const GBHudFrame*) {}
GB_STANDIN void game_draw_hud_into_picture(GBContext*, uint32_t*, int, int, int) {}
GB_STANDIN void game_draw_overlay(void) {}

// The debug server's calls: no commands of its own, no frame data.
GB_STANDIN bool game_handle_debug_cmd(const char*, int, const char*) { return false; }
GB_STANDIN void game_fill_frame_record(GBDebugFrameRecord*) {}

}  // extern "C"
