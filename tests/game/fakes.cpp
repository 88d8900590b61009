// Fakes of the front-end calls the layer makes, for the tests that run
// without a window. A windowed test links the real front-end instead.
#include <cstring>

#include "fixture.h"

namespace gamefix {

FrontEnd front_end;

}  // namespace gamefix

extern "C" {

bool gb_platform_game_action_held(int index) {
    return index >= 0 && index < 16 && gamefix::front_end.actions[index];
}

uint64_t gb_platform_preempt_replays(void) { return gamefix::front_end.replays; }

void gb_platform_set_game_screen(int open) {
    gamefix::front_end.game_screen = open;
    ++gamefix::front_end.game_screen_calls;
}

int gb_platform_joypad_held(void) { return gamefix::front_end.joypad; }

// Texture names are 100 + slot while textures are on; the picture is kept.
unsigned gb_platform_hud_texture(int index, const uint32_t* pixels, int w, int h) {
    gamefix::FrontEnd& f = gamefix::front_end;
    if (!f.textures || index < 0 || index >= 4 || !pixels || w <= 0 || h <= 0) return 0;
    f.uploads[index].w = w;
    f.uploads[index].h = h;
    f.uploads[index].pixels.assign(pixels, pixels + size_t(w) * size_t(h));
    ++f.uploads[index].count;
    return 100u + unsigned(index);
}

unsigned gb_platform_hud_shaded(int index, int, int) {
    return gamefix::front_end.shaded && index >= 0 && index < 4 ? 200u + unsigned(index) : 0u;
}

}  // extern "C"
