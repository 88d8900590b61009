// The settings window: the full-display ImGui menu over the running game
// (Playback, Audio, Look, Savestates, Notifications, the collapsing
// sections, the game's own page and the footer with its leave
// confirmation). Drawn by the presentation while gb_frontend().menu.show_menu is set.
#pragma once

#include <cstdint>

// The value "Fast Forward Speed %" and "Fast Forward (Hold) Speed %" store
// for a slider position (rounded to tens; above 1009 unlimited), and the
// position a stored value shows at (unlimited at the right end, 1010).
int32_t fast_forward_slider_store(int32_t position);
int32_t fast_forward_slider_position(int32_t stored);
// What the slider shows at a position: "Unlimited" at the top, else the number.
const char* fast_forward_slider_format(int32_t position);

// Where the control with this label was drawn in the last frame, in display
// pixels (x0, y0, x1, y1); false when it was not drawn. Entries of a combo's
// open list are "<combo label>/<entry>", the leave confirmation's buttons
// "leave/<label>"; help texts are kept under their own text (the leave
// confirmation's under "leave/<text>"). Window tests press controls by label
// through it.
bool settings_control_rect(const char* label, float rect[4]);
// Keeps the last item drawn under `label` for settings_control_rect.
void note_panel_control(const char* label);

// 0 none, 1 restart, 2 return to the launcher, 3 quit.
int32_t settings_leave_request(void);

// What a confirmation dialog's frame answers: a click on either button,
// else Escape (or the pad's B) cancels and Return (or keypad Enter)
// confirms; Escape wins when both are pressed together.
enum class GBDialogAnswer { none, confirm, cancel };
GBDialogAnswer dialog_answer(bool confirm_clicked, bool cancel_clicked, bool return_pressed, bool escape_pressed);
