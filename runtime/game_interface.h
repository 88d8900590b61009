// What the runtime, the front-end and the launcher call of the game
// enhancement layer: one table (GBGameHooks), and the tables it hands
// across.
#pragma once

#include "runtime/gb_context.h"
#include "runtime/custom_frame.h"

extern "C" {

struct VuvaziLauncherCModCallbacks;

// One game action the front-end binds ("game_<id>"): default key as an SDL
// scancode (0 or less: none), default controller button 0-20 (-1: none).
struct GBGameAction {
    const char* id;
    const char* label;
    int32_t default_key;
    int32_t default_key2;
    int32_t default_button;
};

// ---- What the front-end's presentation hands the game layer's HUD ----
// The placement of the game picture in the window, once per presentation.
struct GBHudFrame {
    float display_w, display_h;           // ImGui display size (window units)
    float game_x, game_y, game_w, game_h; // the picture's rectangle; inside a border, its 160 x 144 area
    float pixel_scale;                    // window units per game pixel
    int32_t menu_open;                    // a menu is up: overlays take no input
    int32_t picture_w, picture_h;         // picture size in game pixels
    int32_t native_picture;               // the plain 160 x 144 picture is shown
    int32_t draw_overlays;                // 0 when the HUD was drawn into the picture already
};

// ---- The game layer's one table ----
// The runtime, the front-end and the launcher call the game layer only
// through this table, which the layer offers (game/hooks.h) and the program
// installs (app/compose.cpp) before it creates a context. Until then, and
// for an entry left null, they see no game: no override, no other body,
// the CGB's mode, no CRC list, no wide view, no name, actions, options or
// HUD, one frame of run-ahead, and nothing happens at init or per frame.
struct GBDebugGameHooks;
struct GBGamePlayHooks;
struct GBGameFrontendHooks;
struct GBGameHooks {
    // What the runtime asks.
    int (*dispatch_override)(GBContext* ctx, uint16_t addr);
    // Whether dispatch_override runs the code at `addr` (0x8000 and up: a
    // jump stub it follows, the OAM-DMA routine it runs itself), asked
    // without running it or changing anything.
    int (*runs_code_at)(GBContext* ctx, uint16_t addr);
    // 3 (CGB), or 4 (GBA) when the game's GBA-enhanced option is on.
    uint32_t (*default_hardware_mode)(void);
    const void* (*get_bodies)(int* count);
    int (*select_body)(void);
    const uint32_t* (*get_valid_crcs)(int32_t* count);
    uint32_t (*get_expected_crc32)(void);
    int (*max_view_width)(void);
    void (*extended_view_init)(GBContext* ctx, int left, int right);
    void (*extended_view_update)(GBContext* ctx);
    int (*extended_view_bg_tile)(GBContext* ctx, int x, int ly, uint8_t* tile, uint8_t* attr);
    // What the front-end and the launcher ask.
    int (*default_preemptive_frames)(void);
    const char* (*get_name)(void);
    const char* (*get_platform)(void);
    // The launcher's provider table of the game's built-in option package.
    const VuvaziLauncherCModCallbacks* (*get_mods)(void* host);
    const GBGameAction* (*get_actions)(int* count);
    // Draws the HUD over the frame (ImGui's background draw list).
    void (*draw_hud)(GBContext* ctx, const GBHudFrame* frame);
    // The game's own option page: a collapsing header named after the
    // game, drawn inside the settings window's scrolling region after its
    // sections.
    void (*draw_overlay)(void);
    // The same overlays blended into the picture before upload, for a
    // shader chain that fills the window.
    void (*draw_hud_into_picture)(GBContext* ctx, uint32_t* pixels, int width, int height, int native);
    // What the program's composition runs: the layer made ready for a newly
    // registered context, its call-ups then (null while it is off), the
    // per-frame input step and end of frame, the front-end's table handed
    // to it, and its part of the debug server (null: none).
    void (*on_init)(GBContext* ctx);
    const GBGamePlayHooks* (*play_hooks)(void);
    void (*on_frame)(GBContext* ctx);
    void (*post_frame)(void);
    void (*set_frontend)(const GBGameFrontendHooks* frontend);
    const GBDebugGameHooks* debug;
    // 1 when the build plays the game itself; 0 when it plays another
    // cartridge (a build made without the game plays the demo), which the
    // launcher's card then names as it is.
    int (*plays_game)(void);
};
void gb_set_game_hooks(const GBGameHooks* hooks);
// The installed table, every function entry callable (runtime/game_hooks.cpp).
const GBGameHooks* gb_game_hooks(void);

// ---- What the game layer has the runtime call while it plays ----
// Chosen by the game table's on_init for the context it saw, offered by its
// play_hooks and installed by the program (app/compose.cpp) right after it.
struct GBGamePlayHooks {
    GBImmOverrideHook imm_override;
    GBContextHook step;
    GBContextTest frame_hold;
    // 0: the runtime's own, two frames.
    uint32_t frame_hold_limit;
    GBGameStateHooks state;
    // The expanded view's hooks, every one null for the plain picture.
    GBCustomHooks view;
};
// The layer's call-ups come from the game table's play_hooks: null while
// it is off (another cartridge, no layer), when nothing is to be installed.
// Installs every hook of `callups` into the machine at once; null: plain
// hardware (no hook, the default hold limit, no state block, no view).
void gb_set_game_play_hooks(GBContext* ctx, const GBGamePlayHooks* callups);

// ---- What the game layer asks of the front-end ----
// The program installs it (app/compose.cpp) through the game table's
// set_frontend, before its on_init. Without
// it, or for an entry left null, the layer sees nothing held, no replay
// and no texture, and shows no screen of its own.
struct GBGameFrontendHooks {
    // 1 while game action `index` is held; 0 while a menu has the input.
    bool (*game_action_held)(int index);
    // The joypad held: directions in bits 0-3, buttons in bits 4-7.
    int (*joypad_held)(void);
    // Frames run-ahead has replayed so far.
    uint64_t (*preempt_replays)(void);
    // The game layer shows a full screen of its own (the map).
    void (*set_game_screen)(int open);
    // HUD pictures: a texture per slot 0..31, and the slot run through the
    // shader chain's HUD pass keeping its alpha (0 when unavailable).
    unsigned (*hud_texture)(int index, const uint32_t* pixels, int w, int h);
    unsigned (*hud_shaded)(int index, int w, int h);
    // The first key bound to game action `index`, an SDL scancode (0: none),
    // so that texts name the key a press needs. Null: the action's default.
    int (*game_action_key)(int index);
};
}  // extern "C"
