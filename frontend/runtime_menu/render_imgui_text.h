// What the ImGui renderer shows in an item's value column: "OPEN" for
// actions, the text or "(not set)", "On"/"Off", the choice's label, the
// number, or "Unavailable" when no value can be read or it has no label.
#pragma once

#include <stddef.h>

#include "frontend/runtime_menu/runtime_ui.h"

void runtime_ui_imgui_value_text(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, char* out, size_t size);
