// Fakes of the front-end calls the layer makes, for the tests that run
// without a window, installed as the layer's front-end table when the
// program starts. A windowed test installs the real front-end's instead.
#include <cstring>

#include "fixture.h"
#include "runtime/game_interface.h"

namespace gamefix {

FrontEnd front_end;

}  // namespace gamefix

namespace {

bool fake_game_action_held(int index) {
    return index >= 0 && index < 16 && gamefix::front_end.actions[index];
}

uint64_t fake_preempt_replays(void) { return gamefix::front_end.replays; }

void fake_set_game_screen(int open) {
    gamefix::front_end.game_screen = open;
    ++gamefix::front_end.game_screen_calls;
}

int fake_joypad_held(void) { return gamefix::front_end.joypad; }

// Texture names are 100 + slot while textures are on; the picture is kept.
unsigned fake_hud_texture(int index, const uint32_t* pixels, int w, int h) {
    gamefix::FrontEnd& f = gamefix::front_end;
    if (!f.textures || index < 0 || index >= 4 || !pixels || w <= 0 || h <= 0) return 0;
    f.uploads[index].w = w;
    f.uploads[index].h = h;
    f.uploads[index].pixels.assign(pixels, pixels + size_t(w) * size_t(h));
    ++f.uploads[index].count;
    return 100u + unsigned(index);
}

unsigned fake_hud_shaded(int index, int, int) {
    return gamefix::front_end.shaded && index >= 0 && index < 4 ? 200u + unsigned(index) : 0u;
}

int fake_game_action_key(int index) {
    if (index < 0 || index >= 16) return 0;
    if (gamefix::front_end.keys[index] >= 0) return gamefix::front_end.keys[index];
    int count = 0;
    const GBGameAction* actions = game_hooks()->get_actions(&count);
    return index < count ? actions[index].default_key : 0;
}

const GBGameFrontendHooks kFakes = {fake_game_action_held, fake_joypad_held, fake_preempt_replays,
                                    fake_set_game_screen,  fake_hud_texture, fake_hud_shaded,
                                    fake_game_action_key};

}  // namespace

// Installed before any test runs. Every program that links the fakes asks
// for this name (see CMakeLists.txt), so the member is always linked.
extern "C" const bool gamefix_fakes_installed = (game_hooks()->set_frontend(&kFakes), true);
