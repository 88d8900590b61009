// The game's section of the in-game settings window. What the panel shows
// is decided first, as a list of items built from the options store and the
// running view, and then drawn with Dear ImGui; each change goes straight to
// the store's setters. No state of its own: every frame reads the store.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "runtime/game_interface.h"

// game_draw_overlay draws the section; the settings window calls it once per
// frame while it is open, inside the front-end's ImGui frame.

namespace vellora_panel {

enum class Kind { Check, Combo, Slider, InputInt, Button, Help, Separator };

struct Item {
    Kind kind = Kind::Help;
    std::string label;
    bool disabled = false;
    int value = 0;                   // check 0/1, combo's current index (-1 none), slider or input value
    std::string preview;             // combo
    std::vector<std::string> items;  // combo
    int lo = 0, hi = 0;              // slider
    std::string format;              // slider
    int step = 0, step_fast = 0;     // input
    std::function<void(int)> set;    // the new flag, the picked index or the new value
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // where it was last drawn (screen pixels)
};

// What the panel needs from outside the store.
struct Inputs {
    int display_width = 0, display_height = 0;  // ImGui's display size
    int installed = 0;                          // the expanded view is running
    int view_width = 0, view_height = 0;        // view size in use
    int frame_width = 0, frame_height = 0;      // picture size of the frame
    int desktop_width = 0, desktop_height = 0;  // display of the focused window (0 unread)
};

// The runtime's and the windowing system's answers.
Inputs current_inputs();
std::vector<Item> build(const Inputs& in);
// Draws the "Vellora" collapsing header and, when open, the items, noting
// where each went.
void draw(std::vector<Item>& items);

// ---- Decisions ----

// The largest whole scale the "Original view" combo lists.
int original_view_limit(int display_width, int display_height, int mode, int scale);
// The combo's preview for a stored mode and scale at that limit.
std::string original_view_preview(int display_width, int display_height, int mode, int scale);
// The size "Original height (144)" stores.
void original_height_target(int width, int height, int adaptive, int desktop_width, int desktop_height,
                            int* out_width, int* out_height);
// The aspect combo's preview: adaptive, a preset's label, or custom with the
// shown shape.
std::string aspect_preview(int adaptive, int stored_width, int stored_height, int shown_width, int shown_height);

// Where the section's header or a control of the last frame drawn by
// game_draw_overlay lies (screen pixels: x0, y0, x1, y1); false when it was
// not drawn. Window tests press controls through it.
bool control_rect(const char* label, float rect[4]);

// The shared combo for a size choice: items "The picture's pixels" (9),
// "Auto: half the original's pixels" (0), then "1x".."8x".
Item size_combo_item(const char* label, int value, void (*setter)(int));
void size_combo(const char* label, int value, void (*setter)(int));

}  // namespace vellora_panel
