// The expanded view's size: the aspect presets and the lookups the options
// store and both option editors share, the view made ready for a context, the
// per-frame fit of the picture to the window (room zoom and its ease), and
// the rows the game's window layer covers.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"
#include "runtime/custom_frame.h"

extern "C" {

// One aspect preset: its key ("16:15"), the label shown ("NES 16:15") and
// its parts w:h.
struct VelloraAspect {
    const char* key;
    const char* label;
    int w, h;
};

// ---- Pure lookups (game/view/view_size.cpp) ----
int vellora_view_aspect_count(void);
// The row for index 0..6, else null.
const VelloraAspect* vellora_view_aspect_info(int index);
// The index of the row whose key is exactly `key`, else -1.
int vellora_view_aspect_find(const char* key);
// The first row the size has exactly, else -1.
int vellora_view_aspect_of(int width, int height);
// The nearest valid height of row `index` and the width that goes with it;
// other indexes change nothing.
void vellora_view_aspect_size(int index, int* width, int* height);
void vellora_view_size_at_height(int width, int height, int new_height, int* out_width, int* out_height);
void vellora_view_original_size(int width, int height, int window_width, int window_height,
                                int* out_width, int* out_height);

// ---- Installation and the fit (game/view/fit.cpp) ----
// Requests the plain size; with the expanded view on, resets the view,
// requests its size and answers its seven custom hooks (else none).
GBCustomHooks vellora_view_init(GBContext* ctx);
// Hands the stored size to a running view again (the option setters).
void vellora_view_apply_size(void);
// Rows at the bottom of the picture the game's window layer covers.
int vellora_view_bottom_rows(GBContext* ctx, int live);
// 1 while the game shows the travelling town.
int vellora_view_town(GBContext* ctx);
// 1 while the view's own render hook is installed.
int vellora_view_installed(const GBContext* ctx);

}  // extern "C"
