// What the ImGui renderer shows in an item's value column: "OPEN" for
// actions, the text or "(not set)", "On"/"Off", the choice's label, the
// number, or "Unavailable" when no value can be read or it has no label.
#pragma once

#include <stddef.h>

#include <string>

#include "frontend/runtime_menu/runtime_ui.h"

void runtime_ui_imgui_value_text(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, char* out, size_t size);

// Where the last frame drew the status line, the Resume button and the
// menu window (min x, min y, max x, max y in display pixels), for tests that
// check what a player can read; false when no status was shown.
bool runtime_ui_imgui_drawn_rects(float status[4], float resume[4], float window[4]);

// The footer's hints and Resume laid out in rows `width` pixels wide: each
// hint piece (`widths[i]` wide) follows the last one drawn `gap` apart while
// it fits, else starts a row; Resume (`resume_width`) takes the right end of
// the last row when it fits there beside the hints, else a row of its own.
// `fits` is false when a piece is wider than a row (a shorter text is then
// wanted). Where that takes more than `max_rows` rows, pieces are left out
// from the last on, the piece `keep` never. Rows count from 0.
struct RuntimeUiFooterLayout {
    static constexpr size_t kMaxPieces = 4;
    float x[kMaxPieces] = {};
    int row[kMaxPieces] = {};
    bool drawn[kMaxPieces] = {};
    size_t drawn_count = 0;
    int resume_row = 0;
    int rows = 1;
    bool fits = true;
};
RuntimeUiFooterLayout runtime_ui_footer_layout(const float* widths, size_t count, float gap, float resume_width,
                                               float width, int max_rows = 1 << 20, size_t keep = 0);

// The hint pieces the last frame drew (up to capacity), in order: where
// (as runtime_ui_imgui_drawn_rects gives rectangles) and their texts; the
// count drawn.
size_t runtime_ui_imgui_hints(float rects[][4], std::string texts[], size_t capacity);

// The parts of the selected row the last frame drew, and the part of the
// list a player sees (the list's clip rectangle), in display pixels; the
// header's title and subtitle. For tests that check every row can be read
// and reached. Rectangles not drawn are all 0.
struct RuntimeUiRowRects {
    float view[4], row[4], label[4], value[4], description[4], minus[4], plus[4];
    float title[4], subtitle[4];
    bool drawn;
    // The section list's rows (the first eight) and the part of it a player
    // sees, when the list was drawn.
    float sections_view[4], sections[8][4];
    size_t section_rows;
};
RuntimeUiRowRects runtime_ui_imgui_selected_row(void);
