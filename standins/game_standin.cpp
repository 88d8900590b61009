// Stand-in for the game enhancement layer: no hooks, plain hardware. Each
// function a test replaces with a fake of its own lives in a member of its
// own beside this one (game_standin_*.cpp).
#include "diagnostics/debug_server.h"
#include "runtime/game_interface.h"

extern "C" {

void game_on_init(GBContext*) {}
void game_set_frontend(const GBGameFrontend*) {}
const GBGameHooks* game_runtime_hooks(void) { return nullptr; }
const GBGameCallups* game_callups(void) { return nullptr; }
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
void game_draw_hud_into_picture(GBContext*, uint32_t*, int, int, int) {}
void game_draw_overlay(void) {}
void game_fill_frame_record(GBDebugFrameRecord*) {}

}  // extern "C"
