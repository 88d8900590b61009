// The runtime menu under keys from the X server (XTEST), as a player types
// them: Escape opens and closes it, also after Print Screen, and the keys
// after Print Screen reach the menu, not the game.
#include <gtest/gtest.h>

#include "frontend/platform_internal.h"
#include "frontend/runtime_menu/runtime_ui.h"
#include "tests/launcher_window/window_focus.h"
#include "tests/support/demo_window.h"
#include "tests/support/x_input.h"
#include "tests/support/xvfb_child.h"

namespace {

VuvaziRuntimeUi* menu(void) { return static_cast<VuvaziRuntimeUi*>(gb_frontend().menu.runtime_ui); }

// Frames until the menu's open state reads `open` (at most two seconds).
bool frames_until_open(kestrun_test::DemoWindow& g, bool open) {
    for (int i = 0; i < 120 && g.running; ++i) {
        if ((vuvazi_runtime_ui_is_open(menu()) != 0) == open) return true;
        g.frame();
    }
    return (vuvazi_runtime_ui_is_open(menu()) != 0) == open;
}

void tap(kestrun_test::XInput& x, kestrun_test::DemoWindow& g, KeySym key) {
    ASSERT_TRUE(x.key(key, true)) << "no key for keysym " << key;
    g.frames(3);
    ASSERT_TRUE(x.key(key, false));
    g.frames(3);
}

void run_print_screen_then_escape(const char* state) {
    ASSERT_TRUE(gb_platform_init(3));
    kestrun_test::DemoWindow g;
    ASSERT_NO_FATAL_FAILURE(g.start(state));
    gb_frontend().pacing.menu_pauses_game = false;
    g.frames(20);
    kestrun_test::XInput x;
    ASSERT_TRUE(x.ok()) << x.why();
    ASSERT_TRUE(lkwin::take_focus(gb_frontend().window.window, 10000, 100, 100)) << "the window never had the keyboard";

    // Escape from the X server opens the menu and closes it again.
    ASSERT_NO_FATAL_FAILURE(tap(x, g, XK_Escape));
    ASSERT_TRUE(frames_until_open(g, true)) << "Escape opens the menu";
    ASSERT_NO_FATAL_FAILURE(tap(x, g, XK_Escape));
    ASSERT_TRUE(frames_until_open(g, false));

    // Print Screen, then Escape: the menu opens, and Down moves in it.
    ASSERT_NO_FATAL_FAILURE(tap(x, g, XK_Print));
    ASSERT_FALSE(vuvazi_runtime_ui_is_open(menu()));
    ASSERT_NO_FATAL_FAILURE(tap(x, g, XK_Escape));
    EXPECT_TRUE(frames_until_open(g, true)) << "the Escape after Print Screen opens the menu";
    const size_t before = menu()->selected_section;
    ASSERT_NO_FATAL_FAILURE(tap(x, g, XK_Down));
    EXPECT_NE(menu()->selected_section, before) << "the next key went to the menu";
    g.stop();
}

TEST(MenuXKeys, escape_after_print_screen_opens_the_menu) { kestrun_test::run_windowed(run_print_screen_then_escape); }

}  // namespace
