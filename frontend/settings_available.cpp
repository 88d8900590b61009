// Whether the settings window can be shown: in its own unit, apart from the
// window's drawing, so the routing's tests can answer for a build without it.
#include "frontend/platform_internal.h"

bool settings_window_available(void) { return true; }
