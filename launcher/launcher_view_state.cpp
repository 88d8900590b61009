/*
 * Keeps one function-local static record and gives every caller a reference to it.
 */
#include "launcher/launcher_view_state.h"

LauncherViewState& launcher_view_state(void) {
    static LauncherViewState state;
    return state;
}
