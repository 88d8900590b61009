// The game's built-in options: 33 integers kept in "vellora.ini" in the
// state folder. The file is read on the first getter or setter call and
// rewritten whole after every change; setters clamp instead of rejecting.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

// In the order of the file. Flags hold 0 or 1.
struct VelloraSettings {
    int32_t gba_enhanced;
    int32_t original_gbc_colors;
    int32_t expanded_view;
    int32_t view_width;
    int32_t view_height;
    int32_t view_adaptive;
    int32_t native_scaling;
    int32_t native_scale;
    int32_t room_zoom;
    int32_t ui_scale;
    int32_t ui_fit;
    int32_t remove_slowdown;
    int32_t reduce_input_lag;
    int32_t smooth_moves;
    int32_t whip_moving;
    int32_t air_speed_b;
    int32_t fast_crawl;
    int32_t smooth_forms;
    int32_t easy_dance;
    int32_t quick_steps;
    int32_t transform_invincible;
    int32_t text_speed;
    int32_t transform_buttons;
    int32_t hud;
    int32_t hud_columns;
    int32_t hud_size;
    int32_t map;
    int32_t map_whole;
    int32_t map_enemies;
    int32_t map_size;
    int32_t clock;
    int32_t clock_size;
    int32_t marrowcart_stays;
};
static_assert(sizeof(VelloraSettings) == 33 * sizeof(int32_t), "VelloraSettings is 33 plain integers");

// Size choices (hud_size, map_size, clock_size).
enum : int {
    VELLORA_SIZE_AUTO = 0,      // half the original's pixels
    VELLORA_SIZE_PICTURE = 9,   // the picture's own pixels; 1..8 screen pixels per pixel
};

extern "C" {

// Loads the file once; every getter and setter calls it first.
void load_settings(void);
// Rewrites the file through a temporary file renamed over it, so a failed
// write leaves the previous file whole. 1 when the new file is in place,
// else 0 (the values in memory stay changed either way).
int save_settings(void);
// Forgets the loaded values: defaults again, and the next use reads the
// file anew. For tests and for a change of state folder.
void vellora_settings_reset(void);

int vellora_gba_enhanced(void);
int vellora_original_colors(void);
int vellora_expanded_view(void);
int vellora_view_width(void);
int vellora_view_height(void);
int vellora_view_adaptive(void);
int vellora_native_scaling(void);
int vellora_native_scale(void);
int vellora_room_zoom(void);
int vellora_ui_scale(void);
int vellora_ui_fit(void);
int vellora_remove_slowdown(void);
int vellora_reduce_input_lag(void);
int vellora_smooth_moves(void);
int vellora_whip_moving(void);
int vellora_air_speed_b(void);
int vellora_fast_crawl(void);
int vellora_smooth_forms(void);
int vellora_easy_dance(void);
int vellora_quick_steps(void);
int vellora_transform_invincible(void);
int vellora_text_speed(void);
int vellora_transform_buttons(void);
int vellora_hud_mode(void);
int vellora_hud_columns(void);
int vellora_hud_size(void);
int vellora_map_on(void);
int vellora_map_whole(void);
int vellora_map_enemies(void);
int vellora_map_size(void);
int vellora_clock_mode(void);
int vellora_clock_size(void);
int vellora_marrowcart_stays(void);

void vellora_set_gba_enhanced(int value);
void vellora_set_original_colors(int value);
void vellora_set_expanded_view(int value);
// The view setters hand the new size to a running expanded view at once.
void vellora_set_view_size(int width, int height);
// Keeps the current aspect preset (or the width, when adaptive is on).
void vellora_set_view_height(int height);
void vellora_set_view_adaptive(int value);
void vellora_set_native_scaling(int mode, int scale);
void vellora_set_room_zoom(int value);
void vellora_set_ui_scale(int value);
void vellora_set_ui_fit(int value);
void vellora_set_remove_slowdown(int value);
void vellora_set_reduce_input_lag(int value);
void vellora_set_smooth_moves(int value);
void vellora_set_whip_moving(int value);
void vellora_set_air_speed_b(int value);
void vellora_set_fast_crawl(int value);
void vellora_set_smooth_forms(int value);
void vellora_set_easy_dance(int value);
void vellora_set_quick_steps(int value);
void vellora_set_transform_invincible(int value);
void vellora_set_text_speed(int value);
void vellora_set_transform_buttons(int value);
void vellora_set_hud_mode(int value);
void vellora_set_hud_columns(int value);
void vellora_set_hud_size(int value);
void vellora_set_map_on(int value);
void vellora_set_map_whole(int value);
void vellora_set_map_enemies(int value);
void vellora_set_map_size(int value);
void vellora_set_clock_mode(int value);
void vellora_set_clock_size(int value);
void vellora_set_marrowcart_stays(int value);

// Shared by the launcher's option package and the in-game options panel.
// Buffers hold 128 characters; values outside 0..9 are taken as the nearest
// choice, as the store would clamp them.
void size_label(int value, char* buffer);
void size_value(int value, char* buffer);
// "picture" 9, "auto" 0, "1".."8" that number, anything else -1.
int size_parse(const char* text);
// The size of the original (nonzero) or default zoom preset at the current
// shape; returns the height.
int zoom_size(int original, int* width, int* height);
// "original", "default" or "custom" for the stored size.
const char* zoom_value(void);
// The largest whole scale offered for the original 160 by 144 view.
int native_most_scale(void);
// The desktop of display 0 and the adaptive view size chosen for it; 0 and
// nothing written when SDL's video is not running or the mode is unknown.
int adaptive_preview(int* width, int* height, int* desktop_width, int* desktop_height);

// Called after every change of the view's size options: the expanded view
// hands its own when it installs. Null: nobody.
void vellora_set_view_size_listener(void (*listener)(void));

}  // extern "C"
