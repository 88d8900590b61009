// A key of the X server's keyboard tapped the way `xdotool key` taps it:
// pressed and let go at once, both in the same frame more often than not.
// The window under test must have the keyboard (lkwin::take_focus).
#pragma once

#include "tests/support/x_input.h"

namespace kestrun_test {

// False when the server's key map has no key for `keysym`.
inline bool quick_tap(XInput& x, KeySym keysym) { return x.key(keysym, true) && x.key(keysym, false); }

}  // namespace kestrun_test
