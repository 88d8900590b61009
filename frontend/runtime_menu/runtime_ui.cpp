// The runtime menu's model: sections from the item table, navigation, value
// changes through the host's callbacks, the status line and text editing.
#include "frontend/runtime_menu/runtime_ui.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr const char* kDefaultSection = "Settings";
constexpr int kSavedFrames = 90;
constexpr int kStatusFrames = 180;
constexpr float kDefaultDim = 150.0f / 255.0f;

// A null or empty section falls back to "Settings", so such items share a group with items that
// name "Settings" themselves. Grouping and lookup both go through here and must agree.
const char* section_of(const VuvaziRuntimeUiItem& item) {
    return (item.section && item.section[0]) ? item.section : kDefaultSection;
}

// Copies the text, cut to the size of the status buffer. Null or empty text clears the line and
// sets its frame count to 0.
void show_status(VuvaziRuntimeUi* ui, const char* text, int frames) {
    std::snprintf(ui->status, sizeof(ui->status), "%s", text ? text : "");
    ui->status_frames = ui->status[0] ? frames : 0;
}

void set_visibility(VuvaziRuntimeUi* ui, int open) {
    if (ui->config.on_visibility) ui->config.on_visibility(ui->config.user_data, open);
}

// Null when the section or item index is out of range. It does not look at in_section, so callers
// check that first.
const VuvaziRuntimeUiItem* selected(const VuvaziRuntimeUi* ui) {
    return vuvazi_runtime_ui_section_item(ui, ui->selected_section, ui->selected_item);
}

// Moves an index by one with wrap-around; 0 when there is nothing.
size_t step_wrapped(size_t index, size_t count, int direction) {
    if (count == 0) return 0;
    // An index already past the end is brought back too: with a count of 3, a stale 7 becomes 2
    // going up and 0 going down.
    if (direction < 0) return index == 0 || index >= count ? count - 1 : index - 1;
    return index + 1 >= count ? 0 : index + 1;
}

// Collects distinct section names in order of first appearance: items in Display, Audio, Display
// give two sections. The array has one slot per item, the most there can be. Its entries point at
// the items' own strings or the default name, so those strings must outlive the menu and only the
// array is freed.
bool build_sections(VuvaziRuntimeUi* ui) {
    ui->sections = static_cast<const char**>(std::calloc(ui->config.item_count, sizeof(const char*)));
    if (!ui->sections) return false;
    ui->section_count = 0;
    for (size_t i = 0; i < ui->config.item_count; ++i) {
        const char* name = section_of(ui->config.items[i]);
        bool known = false;
        for (size_t s = 0; s < ui->section_count && !known; ++s) known = std::strcmp(ui->sections[s], name) == 0;
        if (!known) ui->sections[ui->section_count++] = name;
    }
    return true;
}

// Ends text editing even if the menu is already closed, but reports a visibility change only on a
// real transition. The flag drops before the callback runs, so a nested close returns early.
// selected_section is kept, so reopening lands on the same section.
void close_menu(VuvaziRuntimeUi* ui) {
    ui->editing_text = 0;
    if (!ui->open) return;
    ui->open = 0;
    ui->in_section = 0;
    set_visibility(ui, 0);
}

// The standard items, in generation order (bit 16 after bit 6).
const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureChoices[] = {"Nearest", "Linear"};
const char* const kFmvChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Pairs an item with the position of its bit in standard_flags.
struct StandardItem {
    int bit;
    VuvaziRuntimeUiItem item;
};

// Table order sets the order of items and sections, whatever the bit numbers are. The view mode
// row has no choices here because its list depends on the config;
// vuvazi_runtime_ui_create_standard fills it in, and also replaces the maximum of both scale rows.
const StandardItem kStandardItems[] = {
    {0, {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", VUVAZI_RUNTIME_UI_CHOICE, 0, 2, 1, kFullscreenChoices, 3, nullptr}},
    {1, {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.", VUVAZI_RUNTIME_UI_RANGE, 1, 8, 1, nullptr, 0, nullptr}},
    {2, {"display.view_mode", "Display", "View mode", "Native, fixed widescreen, or live window aspect.", VUVAZI_RUNTIME_UI_CHOICE, 0, 2, 1, nullptr, 0, nullptr}},
    {3, {"display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.", VUVAZI_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {4, {"graphics.integer_scale", "Graphics", "Integer scaling", "Snap output to whole native-pixel multiples.", VUVAZI_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {5, {"graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", VUVAZI_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {6, {"graphics.texture_filter", "Graphics", "Texture filtering", "Choose nearest or linear sampling.", VUVAZI_RUNTIME_UI_CHOICE, 0, 1, 1, kTextureChoices, 2, nullptr}},
    {16, {"graphics.fmv_filter", "Graphics", "FMV filtering", "Choose how full-motion video is scaled up.", VUVAZI_RUNTIME_UI_CHOICE, 0, 3, 1, kFmvChoices, 4, nullptr}},
    {7, {"graphics.resolution_scale", "Graphics", "Resolution scale", "Set the internal rendering resolution.", VUVAZI_RUNTIME_UI_RANGE, 1, 8, 1, nullptr, 0, nullptr}},
    {8, {"graphics.color_correction", "Graphics", "Color correction", "Use display-aware handheld color correction.", VUVAZI_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {9, {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", VUVAZI_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {10, {"audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", VUVAZI_RUNTIME_UI_TOGGLE, 0, 1, 1, nullptr, 0, nullptr}},
    {11, {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", VUVAZI_RUNTIME_UI_RANGE, 0, 100, 5, nullptr, 0, nullptr}},
    {12, {"system.resume", "System", "Resume game", "Close settings and return to the game.", VUVAZI_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr}},
    {13, {"system.save_state", "System", "Save state", "Save the current state.", VUVAZI_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr}},
    {14, {"system.load_state", "System", "Load state", "Load the current state slot.", VUVAZI_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr}},
    {15, {"system.reset", "System", "Reset game", "Reset the emulated machine.", VUVAZI_RUNTIME_UI_ACTION, 0, 0, 0, nullptr, 0, nullptr}},
};

}  // namespace

extern "C" {

// Copies the config but not the item array, which must stay valid as long as the menu. Returns
// null for a missing or empty item list or a failed allocation. Zeroed memory gives a closed menu
// on its first section, with null owned pointers that destroy can pass to free.
VuvaziRuntimeUi* vuvazi_runtime_ui_create(const VuvaziRuntimeUiConfig* config) {
    if (!config || !config->items || config->item_count == 0) return nullptr;
    auto* ui = static_cast<VuvaziRuntimeUi*>(std::calloc(1, sizeof(VuvaziRuntimeUi)));
    if (!ui) return nullptr;
    ui->config = *config;
    // These two need explicit values, since zeroed memory would leave both at 0.
    ui->dim = kDefaultDim;
    ui->opacity = 1.0f;
    if (!build_sections(ui)) {
        std::free(ui);
        return nullptr;
    }
    return ui;
}

// Counts the chosen items, copies them into a new array with the extras behind them, and passes
// that to vuvazi_runtime_ui_create. On success the menu owns the arrays; on failure they are freed
// here.
VuvaziRuntimeUi* vuvazi_runtime_ui_create_standard(const VuvaziRuntimeUiStandardConfig* config) {
    if (!config) return nullptr;
    size_t count = config->extra_items ? config->extra_item_count : 0;
    // This test must match the one in the filling loop below, because the array is sized from it.
    // Flags of 5 pick bits 0 and 2, so two items.
    for (const StandardItem& s : kStandardItems) count += (config->standard_flags >> s.bit) & 1;
    if (count == 0) return nullptr;
    auto* items = static_cast<VuvaziRuntimeUiItem*>(std::calloc(count, sizeof(VuvaziRuntimeUiItem)));
    // Three slots cover view modes 0 to 2. Both arrays are allocated even if the view mode item is
    // not chosen.
    auto* labels = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
    auto* values = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
    if (!items || !labels || !values) {
        std::free(items);
        std::free(labels);
        std::free(values);
        return nullptr;
    }
    size_t n = 0;
    for (const StandardItem& s : kStandardItems) {
        if (!((config->standard_flags >> s.bit) & 1)) continue;
        VuvaziRuntimeUiItem item = s.item;
        // A limit of zero or less means 8.
        if (s.bit == 1) item.max = config->max_window_scale > 0 ? config->max_window_scale : 8;
        if (s.bit == 7) item.max = config->max_resolution_scale > 0 ? config->max_resolution_scale : 8;
        if (s.bit == 2) {
            static const char* const kViewNames[3] = {"Native", "16:9 fixed", "Adaptive"};
            size_t k = 0;
            for (int v = 0; v < 3; ++v) {
                // Mode 0 is listed whatever the flags say. With view_mode_flags of 4 the list is
                // modes 0 and 2, so position 1 stands for value 2; that is why choice_values is
                // needed alongside the labels.
                if (v > 0 && !((config->view_mode_flags >> v) & 1)) continue;
                labels[k] = config->view_mode_labels[v] ? config->view_mode_labels[v] : kViewNames[v];
                values[k] = v;
                ++k;
            }
            item.choices = labels;
            item.choice_values = values;
            item.choice_count = k;
        }
        items[n++] = item;
    }
    // Extras naming an existing section, such as "Audio", join it; new names add sections after
    // the standard ones.
    for (size_t i = 0; config->extra_items && i < config->extra_item_count; ++i) items[n++] = config->extra_items[i];
    // Callbacks and user data come from the caller's base; its items and item_count are replaced.
    VuvaziRuntimeUiConfig base = config->base;
    base.items = items;
    base.item_count = n;
    VuvaziRuntimeUi* ui = vuvazi_runtime_ui_create(&base);
    if (!ui) {
        std::free(items);
        std::free(labels);
        std::free(values);
        return nullptr;
    }
    // Ownership moves only now, once creation has succeeded; vuvazi_runtime_ui_destroy frees all
    // three.
    ui->owned_items = items;
    ui->owned_view_labels = labels;
    ui->owned_view_values = values;
    return ui;
}

// Tells the host that an open menu is going away while the menu still exists. Items passed
// straight to vuvazi_runtime_ui_create stay the caller's, as the owned pointers are then null.
void vuvazi_runtime_ui_destroy(VuvaziRuntimeUi* ui) {
    if (!ui) return;
    if (ui->open) set_visibility(ui, 0);
    std::free(ui->sections);
    std::free(ui->owned_items);
    std::free(ui->owned_view_labels);
    std::free(ui->owned_view_values);
    std::free(ui);
}

int vuvazi_runtime_ui_is_open(const VuvaziRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

// On an open menu this goes back to the section list without a second visibility callback.
void vuvazi_runtime_ui_open(VuvaziRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->selected_item = 0;
    if (!ui->open) {
        ui->open = 1;
        set_visibility(ui, 1);
    }
}

void vuvazi_runtime_ui_close(VuvaziRuntimeUi* ui) {
    if (ui) close_menu(ui);
}

size_t vuvazi_runtime_ui_section_item_count(const VuvaziRuntimeUi* ui, size_t section) {
    if (!ui || section >= ui->section_count) return 0;
    size_t count = 0;
    for (size_t i = 0; i < ui->config.item_count; ++i)
        count += std::strcmp(section_of(ui->config.items[i]), ui->sections[section]) == 0;
    return count;
}

// Counts index down over matching items, so a section's items need not be adjacent: with Display,
// Audio, Display, index 1 of section 0 is the third item. The pointer leads into the config's item
// array.
const VuvaziRuntimeUiItem* vuvazi_runtime_ui_section_item(const VuvaziRuntimeUi* ui, size_t section, size_t index) {
    if (!ui || section >= ui->section_count) return nullptr;
    for (size_t i = 0; i < ui->config.item_count; ++i) {
        if (std::strcmp(section_of(ui->config.items[i]), ui->sections[section]) != 0) continue;
        if (index == 0) return &ui->config.items[i];
        --index;
    }
    return nullptr;
}

// Without an is_enabled callback, items count as enabled.
int vuvazi_runtime_ui_item_enabled(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item) {
    if (!ui->config.is_enabled) return 1;
    return ui->config.is_enabled(ui->config.user_data, item) ? 1 : 0;
}

const char* vuvazi_runtime_ui_choice_label(const VuvaziRuntimeUiItem* item, int value) {
    if (!item || !item->choices) return nullptr;
    // Without a count, the labels cover min to max inclusive: 0 to 2 means three.
    const size_t n = item->choice_count ? item->choice_count : static_cast<size_t>(item->max - item->min + 1);
    long index = -1;
    if (item->choice_values) {
        for (size_t i = 0; i < n; ++i) {
            if (item->choice_values[i] == value) index = static_cast<long>(i);
        }
    } else {
        // Without choice_values, labels run from min: value 5 with min 3 is label 2.
        index = static_cast<long>(value) - item->min;
    }
    return index >= 0 && static_cast<size_t>(index) < n ? item->choices[index] : nullptr;
}

// Returns 0 without a callback or when it fails; out should then not be relied on.
int vuvazi_runtime_ui_current_value(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, int* out) {
    if (!ui->config.get_value || !out) return 0;
    return ui->config.get_value(ui->config.user_data, item, out) ? 1 : 0;
}

// The buffer is emptied again if the callback fails, so a partial write is not shown, and the last
// byte is forced to zero in case the callback filled the whole buffer.
void vuvazi_runtime_ui_current_text(const VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, char* buffer,
                                    size_t size) {
    if (!buffer || size == 0) return;
    buffer[0] = 0;
    if (ui && item && ui->config.get_text && !ui->config.get_text(ui->config.user_data, item, buffer, size))
        buffer[0] = 0;
    buffer[size - 1] = 0;
}

// Left and right arrive with activate 0, accept with activate 1 and direction 1. Actions and text
// items respond only to accept, while accept on a range or choice steps forward. Disabled items
// ignore all of it.
void vuvazi_runtime_ui_adjust_current(VuvaziRuntimeUi* ui, int direction, int activate, int repeat) {
    const VuvaziRuntimeUiItem* item = selected(ui);
    if (!item || !vuvazi_runtime_ui_item_enabled(ui, item)) return;
    const VuvaziRuntimeUiConfig& c = ui->config;
    if (item->type == VUVAZI_RUNTIME_UI_ACTION) {
        // Holding the key does not run the action again, and "Done" appears only if the callback
        // reports success.
        if (activate && !repeat && c.activate && c.activate(c.user_data, item)) show_status(ui, "Done", kSavedFrames);
        return;
    }
    if (item->type == VUVAZI_RUNTIME_UI_TEXT) {
        if (activate && !repeat) {
            // Editing starts from the current text, or from an empty buffer if it can't be read.
            vuvazi_runtime_ui_current_text(ui, item, ui->edit_buffer, sizeof(ui->edit_buffer));
            ui->editing_text = 1;
        }
        return;
    }
    if (!c.set_value || !c.get_value) return;
    int current = 0;
    if (!c.get_value(c.user_data, item, &current)) return;
    int next = current;
    if (item->type == VUVAZI_RUNTIME_UI_TOGGLE) {
        // A held key would otherwise keep flipping the value.
        if (repeat) return;
        next = current == 0 ? 1 : 0;
    } else if (item->type == VUVAZI_RUNTIME_UI_RANGE) {
        int step = item->step > 0 ? item->step : 1;
        if (direction < 0) step = -step;
        // The sum is 64-bit so that a value near the int limit can't overflow before clamping.
        // Volume 98 plus 5 is 103, stored as 100.
        const int64_t wanted = static_cast<int64_t>(current) + step;
        next = static_cast<int>(wanted < item->min ? item->min : wanted > item->max ? item->max : wanted);
    } else if (item->type == VUVAZI_RUNTIME_UI_CHOICE) {
        const int64_t n = item->choice_count ? static_cast<int64_t>(item->choice_count)
                                             : static_cast<int64_t>(item->max) - item->min + 1;
        // Guards the remainders below against a zero or negative count.
        if (n <= 0) return;
        if (item->choice_values) {
            // A current value missing from the list counts as position 0, so right goes to the
            // second entry and left to the last.
            int64_t index = 0;
            for (int64_t i = 0; i < n; ++i) {
                if (item->choice_values[i] == current) {
                    index = i;
                    break;
                }
            }
            // Adding n keeps the left step from going negative: with two entries, left from
            // position 0 gives (0 + 2 - 1) % 2 = 1.
            next = item->choice_values[direction >= 0 ? (index + n + 1) % n : (index + n - 1) % n];
        } else {
            const int64_t offset = static_cast<int64_t>(current) - item->min;
            // The second "+ n" handles a current value far below min, where the remainder is
            // negative: -5 with min 0 and n 3, going right, gives -1, then 2. In range, 2 going
            // right wraps to 0.
            next = static_cast<int>(item->min + (((offset + n + (direction >= 0 ? 1 : -1)) % n) + n) % n);
        }
    } else {
        return;
    }
    // At the end of a range nothing changes, so the host gets no set_value call and no "Saved"
    // appears.
    if (next == current) return;
    if (c.set_value(c.user_data, item, next)) {
        // The status is set before on_saved runs, so that callback can replace it with its own
        // message.
        show_status(ui, "Saved", kSavedFrames);
        if (c.on_saved) c.on_saved(c.user_data);
    }
}

// Returns 1 only if the host accepted the text; a refusal leaves the status alone. editing_text is
// not changed here.
int vuvazi_runtime_ui_commit_text(VuvaziRuntimeUi* ui, const VuvaziRuntimeUiItem* item, const char* text) {
    if (!ui || !item || !text || !ui->config.set_text) return 0;
    if (!ui->config.set_text(ui->config.user_data, item, text)) return 0;
    show_status(ui, "Saved", kSavedFrames);
    if (ui->config.on_saved) ui->config.on_saved(ui->config.user_data);
    return 1;
}

int vuvazi_runtime_ui_wants_text_input(const VuvaziRuntimeUi* ui) {
    return ui && ui->open && ui->editing_text ? 1 : 0;
}

void vuvazi_runtime_ui_set_backdrop(VuvaziRuntimeUi* ui, float dim, float opacity) {
    if (!ui) return;
    ui->dim = dim < 0.0f ? 0.0f : dim > 1.0f ? 1.0f : dim;
    ui->opacity = opacity < 0.0f ? 0.0f : opacity > 1.0f ? 1.0f : opacity;
}

// Host messages get 180 frames, twice the 90 of "Saved" and "Done".
void vuvazi_runtime_ui_set_status(VuvaziRuntimeUi* ui, const char* text) {
    if (ui) show_status(ui, text, kStatusFrames);
}

void vuvazi_runtime_ui_enter_section(VuvaziRuntimeUi* ui, size_t index) {
    if (!ui || index >= ui->section_count) return;
    ui->selected_section = index;
    // An index from the previous section could lie past the end of this one.
    ui->selected_item = 0;
    ui->in_section = 1;
}

// selected_section stays, so the cursor remains on the section just left.
void vuvazi_runtime_ui_leave_section(VuvaziRuntimeUi* ui) {
    if (!ui) return;
    ui->in_section = 0;
    ui->selected_item = 0;
}

// Returns 1 when the menu took the input. Closed, it takes only a fresh press of the toggle; open,
// it takes everything, including releases and unknown inputs, even where nothing happens.
int vuvazi_runtime_ui_handle_input(VuvaziRuntimeUi* ui, int input, int pressed, int repeat) {
    if (!ui) return 0;
    if (!ui->open) {
        if (input != VUVAZI_RUNTIME_UI_INPUT_TOGGLE || !pressed || repeat) return 0;
        ui->selected_item = 0;
        ui->in_section = 0;
        ui->open = 1;
        set_visibility(ui, 1);
        return 1;
    }
    if (!pressed) return 1;
    switch (input) {
    case VUVAZI_RUNTIME_UI_INPUT_TOGGLE:
        // Without the repeat check, holding the toggle key would close the menu it had just
        // opened.
        if (!repeat) close_menu(ui);
        break;
    case VUVAZI_RUNTIME_UI_INPUT_BACK:
        // A held key must not leave the section and then close the menu as well; one press goes
        // back one level.
        if (repeat) break;
        if (ui->in_section) vuvazi_runtime_ui_leave_section(ui);
        else close_menu(ui);
        break;
    case VUVAZI_RUNTIME_UI_INPUT_UP:
    case VUVAZI_RUNTIME_UI_INPUT_DOWN: {
        const int direction = input == VUVAZI_RUNTIME_UI_INPUT_UP ? -1 : 1;
        if (ui->in_section) {
            ui->selected_item = step_wrapped(ui->selected_item,
                                             vuvazi_runtime_ui_section_item_count(ui, ui->selected_section), direction);
        } else {
            ui->selected_section = step_wrapped(ui->selected_section, ui->section_count, direction);
        }
        break;
    }
    case VUVAZI_RUNTIME_UI_INPUT_LEFT:
    case VUVAZI_RUNTIME_UI_INPUT_RIGHT:
        // Left and right do nothing in the section list.
        if (ui->in_section)
            vuvazi_runtime_ui_adjust_current(ui, input == VUVAZI_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
        break;
    case VUVAZI_RUNTIME_UI_INPUT_ACCEPT:
        if (ui->in_section) vuvazi_runtime_ui_adjust_current(ui, 1, 1, repeat);
        else if (!repeat && ui->selected_section < ui->section_count) vuvazi_runtime_ui_enter_section(ui, ui->selected_section);
        break;
    default: break;
    }
    return 1;
}

}  // extern "C"
