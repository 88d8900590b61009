// The runtime menu: a small in-game settings menu, independent of any host.
// The host describes it (texts, a table of items, callbacks); the library
// keeps its state, turns navigation inputs into selection and value changes
// and calls the host back to read, change and save values. Every function
// accepts a null menu and then does nothing. Main thread only.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum {
    VUVAZI_RUNTIME_UI_TOGGLE = 0,
    VUVAZI_RUNTIME_UI_RANGE = 1,
    VUVAZI_RUNTIME_UI_CHOICE = 2,
    VUVAZI_RUNTIME_UI_ACTION = 3,
    VUVAZI_RUNTIME_UI_TEXT = 4,
};

// Navigation inputs.
enum {
    VUVAZI_RUNTIME_UI_INPUT_TOGGLE = 0,
    VUVAZI_RUNTIME_UI_INPUT_BACK = 1,
    VUVAZI_RUNTIME_UI_INPUT_UP = 2,
    VUVAZI_RUNTIME_UI_INPUT_DOWN = 3,
    VUVAZI_RUNTIME_UI_INPUT_LEFT = 4,
    VUVAZI_RUNTIME_UI_INPUT_RIGHT = 5,
    VUVAZI_RUNTIME_UI_INPUT_ACCEPT = 6,
};

typedef struct VuvaziRuntimeUiItem {
    const char* key;
    const char* section;  // null or empty: "Settings"
    const char* label;
    const char* description;
    uint32_t type;
    int32_t min, max, step;
    const char* const* choices;
    size_t choice_count;  // 0: max - min + 1
    const int32_t* choice_values;  // null: label i has value min + i
} VuvaziRuntimeUiItem;

typedef struct VuvaziRuntimeUiConfig {
    const char* title;
    const char* subtitle;
    const VuvaziRuntimeUiItem* items;
    size_t item_count;
    void* user_data;
    int (*get_value)(void* user, const VuvaziRuntimeUiItem* item, int* out);
    int (*set_value)(void* user, const VuvaziRuntimeUiItem* item, int value);
    int (*activate)(void* user, const VuvaziRuntimeUiItem* item);
    int (*is_enabled)(void* user, const VuvaziRuntimeUiItem* item);
    void (*on_saved)(void* user);
    void (*on_visibility)(void* user, int open);
    // A text row's text; for any other row but an action, a text the host
    // gives (non-zero return, non-empty) is shown in place of its value.
    int (*get_text)(void* user, const VuvaziRuntimeUiItem* item, char* buffer, size_t size);
    int (*set_text)(void* user, const VuvaziRuntimeUiItem* item, const char* text);
    const char* system_id;
    const char* accept_hint;
    const char* back_hint;
    uint64_t layout_flags;  // bit 0: large layout
} VuvaziRuntimeUiConfig;

typedef struct VuvaziRuntimeUiStandardConfig {
    VuvaziRuntimeUiConfig base;  // items and item_count are ignored
    uint64_t standard_flags;
    uint32_t view_mode_flags;  // bit 1 "16:9 fixed", bit 2 "Adaptive"
    const char* view_mode_labels[3];
    int32_t max_window_scale;      // 0 or less: 8
    int32_t max_resolution_scale;  // 0 or less: 8
    const VuvaziRuntimeUiItem* extra_items;
    size_t extra_item_count;
} VuvaziRuntimeUiStandardConfig;

typedef struct VuvaziRuntimeUi {
    VuvaziRuntimeUiConfig config;
    const char** sections;
    size_t section_count;
    size_t selected_section;
    size_t selected_item;
    int open;
    int in_section;
    char status[48];
    int status_frames;
    VuvaziRuntimeUiItem* owned_items;
    const char** owned_view_labels;
    int32_t* owned_view_values;
    int editing_text;
    char edit_buffer[128];
    float dim;
    float opacity;
} VuvaziRuntimeUi;

VuvaziRuntimeUi* vuvazi_runtime_ui_create(const VuvaziRuntimeUiConfig* config);
VuvaziRuntimeUi* vuvazi_runtime_ui_create_standard(const VuvaziRuntimeUiStandardConfig* config);
void vuvazi_runtime_ui_destroy(VuvaziRuntimeUi* ui);
int vuvazi_runtime_ui_is_open(const VuvaziRuntimeUi* ui);
void vuvazi_runtime_ui_open(VuvaziRuntimeUi* ui);
void vuvazi_runtime_ui_close(VuvaziRuntimeUi* ui);
size_t vuvazi_runtime_ui_section_item_count(const VuvaziRuntimeUi* ui, size_t section);
const VuvaziRuntimeUiItem* vuvazi_runtime_ui_section_item(const VuvaziRuntimeUi* ui, size_t section, size_t index);
int vuvazi_runtime_ui_item_enabled(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item);
int vuvazi_runtime_ui_current_value(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, int* out);
// The label a choice item shows for `value` (the label at its place in
// choice_values, else at value - min); null when it has none.
const char* vuvazi_runtime_ui_choice_label(const VuvaziRuntimeUiItem* item, int value);
void vuvazi_runtime_ui_current_text(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, char* buffer,
                                    size_t size);
void vuvazi_runtime_ui_adjust_current(VuvaziRuntimeUi* ui, int direction, int activate, int repeat);
int vuvazi_runtime_ui_commit_text(VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, const char* text);
int vuvazi_runtime_ui_wants_text_input(const VuvaziRuntimeUi* ui);
void vuvazi_runtime_ui_set_backdrop(VuvaziRuntimeUi* ui, float dim, float opacity);
void vuvazi_runtime_ui_set_status(VuvaziRuntimeUi* ui, const char* text);
void vuvazi_runtime_ui_enter_section(VuvaziRuntimeUi* ui, size_t index);
void vuvazi_runtime_ui_leave_section(VuvaziRuntimeUi* ui);
int vuvazi_runtime_ui_handle_input(VuvaziRuntimeUi* ui, int input, int pressed, int repeat);
// Renderers: one ImGui window over the current frame, or software drawing
// into 0xAARRGGBB pixels (stride in bytes).
void vuvazi_runtime_ui_render_imgui(VuvaziRuntimeUi* ui);
void vuvazi_runtime_ui_render_argb8888(VuvaziRuntimeUi* ui, uint32_t* pixels, int width, int height, int stride);

#ifdef __cplusplus
}
#endif
