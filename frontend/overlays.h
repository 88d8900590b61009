// The small windows drawn over the game while the settings window is closed
// (statistics, frame rate, pause, corner messages) and the ImGui colour
// theme. The texts and the notice's fading are plain functions so they can
// be checked without a frame. Main thread, inside the presentation's ImGui
// frame.
#pragma once

#include <cstdint>
#include <string>

// Theme names for the stored values 0, 1 and 2.
extern const char* const kThemeNames[3];

// The corner notice's clock: SDL's milliseconds unless a test sets one.
void overlays_set_clock_for_tests(uint64_t (*clock_ms)(void));
uint64_t overlays_now_ms(void);
// Alpha of a notice posted at `posted_ms` seen at `now_ms`: 1 until its
// last 500 ms, then falling to 0 at 3,000 ms.
float state_notice_alpha(uint64_t posted_ms, uint64_t now_ms);
// How long a notice of `text` stays: time to read it (1,500 ms and 60 ms a
// character), never under 3,000 ms nor over 12,000 ms.
uint64_t notice_life_ms(const std::string& text);
// The alpha of a notice of `text`: as above over its own life.
float state_notice_alpha(uint64_t posted_ms, uint64_t now_ms, const std::string& text);
// The same for the battery files' notice, which lasts 12,000 ms.
float battery_notice_alpha(uint64_t posted_ms, uint64_t now_ms);
// "Fast forward (N%)." or "Fast forward (unlimited).": the largest of the
// speed setting and each fast forward that is on.
std::string fast_forward_notice_text(void);
// "Held: Right + A" from the active-low direction and button bytes, or
// "Held: nothing".
std::string held_buttons_text(uint8_t dpad, uint8_t buttons);
// The pause overlay's three lines.
std::string pause_overlay_text(void);
// One corner message at `offset` above the bottom-left corner; returns the
// offset for the next one.
float draw_corner_message(const char* id, const char* text, float alpha, float offset);
