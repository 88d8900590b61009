#include "video/slang/slang_panel_state.h"

GBSlangPanelState& gb_slang_panel(void) {
    static GBSlangPanelState state;
    return state;
}
