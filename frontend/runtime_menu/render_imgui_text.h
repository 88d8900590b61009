// What the ImGui renderer shows in an item's value column: "OPEN" for
// actions, the text or "(not set)", "On"/"Off", the choice's label, the
// number, or "Unavailable" when no value can be read or it has no label.
#pragma once

#include <stddef.h>

#include "frontend/runtime_menu/runtime_ui.h"

void runtime_ui_imgui_value_text(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, char* out, size_t size);

// Where the last frame drew the status line, the Resume button and the
// menu window (min x, min y, max x, max y in display pixels), for tests that
// check what a player can read; false when no status was shown.
bool runtime_ui_imgui_drawn_rects(float status[4], float resume[4], float window[4]);
