// The game interface: every `game_` answer the runtime, the front-end and
// the launcher ask of this game, the layer made ready for a newly
// registered context and the call-ups it then offers, the per-frame input
// step, and the game's state block that rides along in in-memory snapshots.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include <SDL.h>

#include "diagnostics/debug_server.h"
#include "game/gate.h"
#include "game/hooks.h"
#include "game/layer.h"
#include "game/options.h"
#include "game/reads.h"
#include "game/view/view_size.h"
#include "runtime/game_interface.h"

namespace {

constexpr uint32_t kExpandedHoldLimit = 561792;  // eight frames of 70,224 cycles

// Default keys are SDL scancodes (30 is "1", 17 "N"), buttons SDL
// controller buttons (2 X, 3 Y, 8 right stick, 9 and 10 the shoulders). No
// default key is one the front-end's own actions have by default (M would
// be the mute key's and lose to it).
constexpr GBGameAction s_actions[] = {
    {"climber", "Climber", 30, 0, 2}, {"charger", "Charger", 31, 0, 3}, {"crawler", "Crawler", 32, 0, 9},
    {"flier", "Flier", 33, 0, 10},    {"gloomkin", "Gloomkin", 34, 0, -1}, {"heal", "Heal", 35, 0, -1},
    {"map", "Map", 17, 0, 8},
};
constexpr int kActionCount = int(std::size(s_actions));
constexpr int kMapAction = 6;

// The transformation each of actions 0-5 asks for (6 is the heal).
constexpr int s_action_form[] = {1, 2, 4, 3, 5, 6};
static_assert(std::size(s_action_form) == kMapAction);

int s_enabled;
GBContext* s_context;
GBGamePlayHooks s_callups;
bool s_off_told;
uint8_t s_held[kActionCount];

uint64_t state_block_size() { return 40 + vellora_transform_state_size() + vellora_view_state_size(); }

void save_game_state(GBContext* ctx, uint8_t* dst) {
    std::memcpy(dst, lag_state(ctx), sizeof(VelloraLagState));
    vellora_transform_state_save(dst + 40);
    vellora_view_state_save(dst + 40 + vellora_transform_state_size());
}

void load_game_state(GBContext* ctx, const uint8_t* src) {
    std::memcpy(lag_state(ctx), src, sizeof(VelloraLagState));
    vellora_transform_state_load(src + 40);
    vellora_view_state_load(src + 40 + vellora_transform_state_size());
    vellora_slots_state_loaded(ctx);
}

// State files carry none of the block: what can be is rebuilt from the
// loaded machine, the rest starts afresh.
void state_file_loaded(GBContext* ctx) {
    vellora_lag_rebuild(ctx);
    vellora_slots_state_loaded(ctx);
    vellora_view_state_file_loaded(ctx);
    vellora_transform_state_file_loaded();
    vellora_map_state_file_loaded(ctx);
}

// ---- The front-end's table ----
// What a front-end with nothing held answers, for the entries not given.
bool no_action_held(int) { return false; }
int no_joypad_held(void) { return 0; }
uint64_t no_replays(void) { return 0; }
void no_game_screen(int) {}
unsigned no_hud_texture(int, const uint32_t*, int, int) { return 0; }
unsigned no_hud_shaded(int, int, int) { return 0; }
int default_action_key(int index) {
    return index >= 0 && index < kActionCount && s_actions[index].default_key > 0 ? s_actions[index].default_key : 0;
}

constinit GBGameFrontendHooks s_frontend = {no_action_held, no_joypad_held,  no_replays,        no_game_screen,
                                            no_hud_texture, no_hud_shaded,   default_action_key};

}  // namespace

const GBGameFrontendHooks& game_frontend() { return s_frontend; }

std::string vellora_action_key_name(int index) {
    const int code = game_frontend().game_action_key(index);
    const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : "";
    return name && name[0] ? name : "no key";
}

extern "C" {

void game_set_frontend(const GBGameFrontendHooks* frontend) {
    const GBGameFrontendHooks given = frontend ? *frontend : GBGameFrontendHooks{};
    s_frontend.game_action_held = given.game_action_held ? given.game_action_held : no_action_held;
    s_frontend.joypad_held = given.joypad_held ? given.joypad_held : no_joypad_held;
    s_frontend.preempt_replays = given.preempt_replays ? given.preempt_replays : no_replays;
    s_frontend.set_game_screen = given.set_game_screen ? given.set_game_screen : no_game_screen;
    s_frontend.hud_texture = given.hud_texture ? given.hud_texture : no_hud_texture;
    s_frontend.hud_shaded = given.hud_shaded ? given.hud_shaded : no_hud_shaded;
    s_frontend.game_action_key = given.game_action_key ? given.game_action_key : default_action_key;
}

const GBGameHooks* game_hooks(void) {
    static const GBDebugGameHooks debug = {game_handle_debug_cmd, game_fill_frame_record};
    static const GBGameHooks hooks = {
        game_dispatch_override,
        game_runs_code_at,
        game_default_hardware_mode,
        game_get_bodies,
        game_select_body,
        game_get_valid_crcs,
        game_get_expected_crc32,
        game_max_view_width,
        game_extended_view_init,
        game_extended_view_update,
        game_extended_view_bg_tile,
        game_default_preemptive_frames,
        game_get_name,
        game_get_platform,
        game_get_mods,
        game_get_actions,
        game_draw_hud,
        game_draw_overlay,
        game_draw_hud_into_picture,
        game_on_init,
        game_play_hooks,
        game_on_frame,
        game_post_frame,
        game_set_frontend,
        &debug,
        vellora_build_is_game,
    };
    return &hooks;
}

int vellora_game_enabled(void) { return s_enabled; }
GBContext* vellora_game_context(void) { return s_enabled ? s_context : nullptr; }

uint32_t game_default_hardware_mode(void) {
    if (!vellora_build_is_game()) return 3;
    return vellora_gba_enhanced() ? 4 : 3;
}

int game_default_preemptive_frames(void) { return 1; }
const char* game_get_name(void) { return "Vellora"; }
const char* game_get_platform(void) { return "gbc"; }
// The image is identified by its SHA-256 elsewhere.
uint32_t game_get_expected_crc32(void) { return 0; }

const uint32_t* game_get_valid_crcs(int32_t* count) {
    if (count) *count = 0;
    return nullptr;
}

const void* game_get_bodies(int* count) {
    if (count) *count = 0;
    return nullptr;
}

int game_select_body(void) { return 0; }
// The game widens its picture itself; the runtime's generic margins stay off.
int game_max_view_width(void) { return 160; }
int game_extended_view_bg_tile(GBContext*, int, int, uint8_t*, uint8_t*) { return 0; }
void game_extended_view_init(GBContext*, int, int) {}
void game_extended_view_update(GBContext*) {}
void game_post_frame(void) {}
// The game keeps nothing of its own in the debug server's frame records:
// their sixteen game bytes stay as the server cleared them.
void game_fill_frame_record(GBDebugFrameRecord*) {}

const GBGameAction* game_get_actions(int* count) {
    if (count) *count = kActionCount;
    return s_actions;
}

void game_on_init(GBContext* ctx) {
    // In play the ROM is loaded after registration: the build's own image
    // answers then. A context that already holds an image is asked directly.
    s_enabled = ctx && ctx->rom && ctx->rom_size ? vellora_rom_is_game(ctx->rom, size_t(ctx->rom_size))
                                                 : vellora_build_is_game();
    s_context = ctx;
    if (!s_enabled) {
        if (!s_off_told) std::fprintf(stderr, "[vellora] This ROM is not Vellora's: the enhancements are for Vellora and stay off\n");
        s_off_told = true;
        return;
    }
    load_settings();
    const int expanded = vellora_expanded_view();
    GBGamePlayHooks c{};
    c.imm_override = vellora_imm_override;
    c.frame_hold = vellora_frame_unfinished;
    c.frame_hold_limit = expanded ? kExpandedHoldLimit : 0;
    c.step = step_hook;
    c.state = {state_block_size(), save_game_state, load_game_state, state_file_loaded};
    c.view = vellora_view_init(ctx);
    vellora_slots_init(ctx, expanded);
    vellora_transform_init(ctx);
    vellora_reads_install(&c.view, expanded != 0);
    vellora_map_init(ctx);
    s_callups = c;
}

const GBGamePlayHooks* game_play_hooks(void) { return s_enabled ? &s_callups : nullptr; }

void game_on_frame(GBContext* ctx) {
    if (!s_enabled) return;
    for (int i = 0; i < kActionCount; ++i) {
        const uint8_t held = game_frontend().game_action_held(i) ? 1 : 0;
        if (held && !s_held[i]) {
            if (i == kMapAction)
                vellora_map_toggle(ctx);
            else
                vellora_transform_request(s_action_form[i]);
        }
        s_held[i] = held;
    }
    vellora_map_frame(ctx);
}

}  // extern "C"
