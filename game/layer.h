// How the game layer's modules call each other: installation and the game
// interface (interface.cpp), the hook router (routing.cpp), frame hold, text
// speed and input lag (frame_timing.cpp), and the feature modules the router
// hands their sites to. Emulation thread only, unless a function says so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/forms.h"
#include "game/map_screen.h"
#include "game/moves.h"
#include "game/slots.h"
#include "runtime/game_interface.h"
#include "runtime/gb_context.h"

// ---- The front-end (interface.cpp) ----
// The table the program installed (game_set_frontend), every entry callable:
// one left out answers as a front-end with nothing held would.
const GBGameFrontendHooks& game_frontend();
// The name of the first key bound to game action `index` ("N"), "no key"
// when none is: texts that tell which key to press read it here.
std::string vellora_action_key_name(int index);

// ---- The layer's answers, each an entry of its table (game/hooks.h) ----
extern "C" {
struct GBDebugFrameRecord;
void game_on_init(GBContext* ctx);
void game_on_frame(GBContext* ctx);
void game_post_frame(void);
const GBGamePlayHooks* game_play_hooks(void);
void game_set_frontend(const GBGameFrontendHooks* frontend);
int game_dispatch_override(GBContext* ctx, uint16_t addr);
int game_runs_code_at(GBContext* ctx, uint16_t addr);
// The immediate router (installed as the machine's imm_override).
uint8_t vellora_imm_override(GBContext* ctx, uint8_t bank, uint16_t addr, uint8_t imm);
uint32_t game_default_hardware_mode(void);
int game_default_preemptive_frames(void);
const char* game_get_name(void);
const char* game_get_platform(void);
const VuvaziLauncherCModCallbacks* game_get_mods(void* host);  // option_package.cpp
const GBGameAction* game_get_actions(int* count);
const uint32_t* game_get_valid_crcs(int32_t* count);
uint32_t game_get_expected_crc32(void);
const void* game_get_bodies(int* count);
int game_select_body(void);
int game_max_view_width(void);
void game_extended_view_init(GBContext* ctx, int left, int right);
void game_extended_view_update(GBContext* ctx);
int game_extended_view_bg_tile(GBContext* ctx, int x, int ly, uint8_t* tile, uint8_t* attr);
void game_draw_hud(GBContext* ctx, const GBHudFrame* frame);                                     // hud.cpp
void game_draw_hud_into_picture(GBContext* ctx, uint32_t* pixels, int width, int height, int native);  // hud.cpp
void game_draw_overlay(void);  // options_panel.cpp
bool game_handle_debug_cmd(const char* name, int id, const char* line);  // debug_commands.cpp
void game_fill_frame_record(GBDebugFrameRecord* record);
}

// ---- Gate and installation (interface.cpp) ----
extern "C" {
// 1 once `game_on_init` found the game's image; every hook stays away
// otherwise.
int vellora_game_enabled(void);
// The context the layer was installed into last (null before that, or when
// the image was not the game's).
GBContext* vellora_game_context(void);
}

// ---- Routing (routing.cpp) ----
void step_hook(GBContext* ctx);
extern "C" {
int vellora_button_routine_return(GBContext* ctx);
int vellora_player_move_return(GBContext* ctx);
int vellora_player_move_early(GBContext* ctx);
// Forgets a pending button routine (tests).
void vellora_routing_reset(void);
}

// ---- Frame hold, text speed and input lag (frame_timing.cpp) ----

// Rides in every in-memory snapshot as the first 40 bytes of the game's
// state block, copied raw: the fields in this order at their natural
// alignment.
struct VelloraLagState {
    uint8_t pending_page;
    uint32_t stamp_valid;
    uint64_t stamp_frame;
    uint16_t camera_x, camera_y;
    int32_t shift_x, shift_y;
    uint16_t scroll_base_x, scroll_base_y;
    uint16_t player;
    uint8_t player_routine[3];  // slot bytes 25, 27, 28
    uint16_t early_slot;
};
static_assert(sizeof(VelloraLagState) == 40, "the lag state is 40 bytes of the state block");
static_assert(offsetof(VelloraLagState, stamp_frame) == 8 && offsetof(VelloraLagState, shift_x) == 20 &&
                  offsetof(VelloraLagState, early_slot) == 38,
              "the lag state's layout is part of the snapshot");

VelloraLagState* lag_state(GBContext* ctx);
// Forgets every context's record (tests; a context about to be freed).
void vellora_lag_forget(const GBContext* ctx);
void vellora_lag_rebuild(GBContext* ctx);
// Back to no text being sped up (a raised hold limit is put back).
void vellora_text_reset(void);

extern "C" {
int vellora_frame_unfinished(GBContext* ctx);
void vellora_script_op(GBContext* ctx);
void vellora_text_pass(GBContext* ctx);
int vellora_text_hurry(GBContext* ctx);
int vellora_text_running(void);
void vellora_text_counts(uint64_t* waits, uint64_t* frames, uint64_t* signals);
void vellora_input_lag_counts(uint64_t* fresh, uint64_t* original, uint64_t* early, uint64_t* replays);
}
// Router rules of the timing module.
void vellora_lag_camera_capture(GBContext* ctx);
void vellora_lag_early_copy(GBContext* ctx);
// 1 with the replacement immediate in `out` when the shift applied.
int vellora_lag_sprite_shift(GBContext* ctx, uint8_t* out);
void vellora_lag_player_capture(GBContext* ctx);
void vellora_lag_arm_early_move(GBContext* ctx);
// The slot armed for an early move (0 = none); taking it clears the mark and
// counts the move.
uint16_t vellora_lag_early_slot(GBContext* ctx);
void vellora_lag_take_early_slot(GBContext* ctx);

// ---- Feature modules (their own files; the map screen in game/map_screen.h) ----
extern "C" {
int vellora_view_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate, uint8_t* out);

int vellora_view_dispatch(GBContext* ctx, uint16_t address);

uint64_t vellora_view_state_size(void);
void vellora_view_state_save(uint8_t* dst);
void vellora_view_state_load(const uint8_t* src);
void vellora_view_state_file_loaded(GBContext* ctx);
}
// The view's installation, the town and the bottom rows: game/view/view_size.h.
