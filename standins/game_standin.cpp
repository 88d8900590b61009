// Stand-in for the game enhancement layer: no hooks, plain hardware, no
// actions, CRCs or debug commands of its own. The action table, which input
// tests replace with a fake of theirs, is a stand-in of its own
// (game_standin_actions.cpp).
#include "diagnostics/debug_server.h"
#include "game/hooks.h"
#include "runtime/game_interface.h"

extern "C" {

void game_on_init(GBContext*) {}
void game_set_frontend(const GBGameFrontendHooks*) {}
const GBGameHooks* game_hooks(void) { return nullptr; }
const GBGamePlayHooks* game_play_hooks(void) { return nullptr; }
void game_on_frame(GBContext*) {}
void game_post_frame(void) {}
int game_runs_code_at(GBContext*, uint16_t) { return 0; }
uint8_t vellora_imm_override(GBContext*, uint8_t, uint16_t, uint8_t imm) { return imm; }
uint32_t game_default_hardware_mode(void) { return 3; }
int game_default_preemptive_frames(void) { return 1; }
const char* game_get_name(void) { return "Vellora"; }
const char* game_get_platform(void) { return "gbc"; }
const VuvaziLauncherCModCallbacks* game_get_mods(void*) { return nullptr; }
int game_max_view_width(void) { return 160; }
void game_extended_view_init(GBContext*, int, int) {}
void game_extended_view_update(GBContext*) {}
int game_extended_view_bg_tile(GBContext*, int, int, uint8_t*, uint8_t*) { return 0; }
void game_draw_overlay(void) {}
void game_fill_frame_record(GBDebugFrameRecord*) {}

int game_dispatch_override(GBContext*, uint16_t) { return 0; }
const void* game_get_bodies(int* count) {
    if (count) *count = 0;
    return nullptr;
}
int game_select_body(void) { return 0; }

uint32_t game_get_expected_crc32(void) { return 0; }
const uint32_t* game_get_valid_crcs(int32_t* count) {
    if (count) *count = 0;
    return nullptr;
}

bool game_handle_debug_cmd(const char*, int, const char*) { return false; }

}  // extern "C"
