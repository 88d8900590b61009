// The table through which the runtime, the front-end and the launcher call
// the game layer, and what they get where no game layer answers: plain
// hardware and no game. The hooks the game layer has the runtime call while
// it plays are installed by game_play_hooks.cpp, beside the machine.
#include "runtime/game_interface.h"

namespace {

int no_override(GBContext*, uint16_t) { return 0; }
int no_code(GBContext*, uint16_t) { return 0; }
uint32_t cgb_mode(void) { return 3; }
// Zeroes the count as well as returning null, so a loop bounded by it never touches the null
// array. A null count is accepted.
const void* no_bodies(int* count) {
    if (count) *count = 0;
    return nullptr;
}
int first_body(void) { return 0; }
const uint32_t* no_crcs(int32_t* count) {
    if (count) *count = 0;
    return nullptr;
}
uint32_t no_crc(void) { return 0; }
int narrow_view(void) { return 160; }
void no_view_init(GBContext*, int, int) {}
void no_view_update(GBContext*) {}
// Returns 0 with tile and attr left unwritten, so a caller may not read them after a 0.
int no_bg_tile(GBContext*, int, int, uint8_t*, uint8_t*) { return 0; }
int one_frame_ahead(void) { return 1; }
const char* no_text(void) { return nullptr; }
const VuvaziLauncherCModCallbacks* no_mods(void*) { return nullptr; }
const GBGameAction* no_actions(int* count) {
    if (count) *count = 0;
    return nullptr;
}
void no_hud(GBContext*, const GBHudFrame*) {}
void no_page(void) {}
void no_hud_in_picture(GBContext*, uint32_t*, int, int, int) {}
void no_init(GBContext*) {}
const GBGamePlayHooks* no_callups(void) { return nullptr; }
void no_frame(GBContext*) {}
void no_frame_end(void) {}
void no_frontend(const GBGameFrontendHooks*) {}
int no_game(void) { return 0; }

// Filled by position, so the order must follow GBGameHooks. Neighbours of one signature, such as
// get_name and get_platform, would compile even if swapped. The lone nullptr is debug.
constexpr GBGameHooks kPlain = {
    no_override,  no_code,      cgb_mode,     no_bodies,   first_body,    no_crcs,
    no_crc,       narrow_view,  no_view_init, no_view_update, no_bg_tile, one_frame_ahead,
    no_text,      no_text,      no_mods,      no_actions,  no_hud,        no_page,
    no_hud_in_picture, no_init, no_callups,   no_frame,    no_frame_end,  no_frontend,
    nullptr,      no_game,
};
// Set before any code runs, so a table installed while the program starts
// (a test's, say) is never overwritten.
constinit GBGameHooks s_hooks = kPlain;

// Both arguments must deduce the same F, so pairing entries of different signatures does not
// compile.
template <typename F>
F either(F given, F plain) {
    return given ? given : plain;
}

}  // namespace

extern "C" {

// Merges with the plain table, not with what was installed before. After a table with only
// get_name, one with only max_view_width puts get_name back to returning null. A new function
// entry needs a line here too, or it stays plain.
void gb_set_game_hooks(const GBGameHooks* hooks) {
    // A null table becomes one with every entry null, so the lines below restore plain behaviour.
    // The copy also means the caller's table need not outlive this call.
    const GBGameHooks given = hooks ? *hooks : GBGameHooks{};
    s_hooks.dispatch_override = either(given.dispatch_override, kPlain.dispatch_override);
    s_hooks.runs_code_at = either(given.runs_code_at, kPlain.runs_code_at);
    s_hooks.default_hardware_mode = either(given.default_hardware_mode, kPlain.default_hardware_mode);
    s_hooks.get_bodies = either(given.get_bodies, kPlain.get_bodies);
    s_hooks.select_body = either(given.select_body, kPlain.select_body);
    s_hooks.get_valid_crcs = either(given.get_valid_crcs, kPlain.get_valid_crcs);
    s_hooks.get_expected_crc32 = either(given.get_expected_crc32, kPlain.get_expected_crc32);
    s_hooks.max_view_width = either(given.max_view_width, kPlain.max_view_width);
    s_hooks.extended_view_init = either(given.extended_view_init, kPlain.extended_view_init);
    s_hooks.extended_view_update = either(given.extended_view_update, kPlain.extended_view_update);
    s_hooks.extended_view_bg_tile = either(given.extended_view_bg_tile, kPlain.extended_view_bg_tile);
    s_hooks.default_preemptive_frames = either(given.default_preemptive_frames, kPlain.default_preemptive_frames);
    s_hooks.get_name = either(given.get_name, kPlain.get_name);
    s_hooks.get_platform = either(given.get_platform, kPlain.get_platform);
    s_hooks.get_mods = either(given.get_mods, kPlain.get_mods);
    s_hooks.get_actions = either(given.get_actions, kPlain.get_actions);
    s_hooks.draw_hud = either(given.draw_hud, kPlain.draw_hud);
    s_hooks.draw_overlay = either(given.draw_overlay, kPlain.draw_overlay);
    s_hooks.draw_hud_into_picture = either(given.draw_hud_into_picture, kPlain.draw_hud_into_picture);
    s_hooks.on_init = either(given.on_init, kPlain.on_init);
    s_hooks.play_hooks = either(given.play_hooks, kPlain.play_hooks);
    s_hooks.on_frame = either(given.on_frame, kPlain.on_frame);
    s_hooks.post_frame = either(given.post_frame, kPlain.post_frame);
    s_hooks.set_frontend = either(given.set_frontend, kPlain.set_frontend);
    s_hooks.debug = given.debug;
    s_hooks.plays_game = either(given.plays_game, kPlain.plays_game);
}

// The address stays the same across installs, so a kept pointer sees the newest entries.
const GBGameHooks* gb_game_hooks(void) { return &s_hooks; }

}  // extern "C"
