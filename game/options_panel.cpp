// The in-game options panel: the items built from the store, then drawn.
#include "game/options_panel.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "game/layer.h"
#include "game/options.h"
#include "game/view/view_size.h"
#include "host/host_text.h"
#include "runtime/custom_frame.h"

namespace vellora_panel {
namespace {

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Text past 255 characters is cut, since vsnprintf stops at the buffer's size and still ends the
// string. The attribute on the declaration above has the compiler check the arguments against the
// format.
std::string format(const char* fmt, ...) {
    char buffer[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, ap);
    va_end(ap);
    return buffer;
}

// The index is the stored value for both the buttons' HUD and the clock, because combo() hands the
// picked index straight to the setter. Reordering these names would change what saved settings
// mean.
const char* const kHuds[] = {"Off", "Top left", "Top right", "Bottom left", "Bottom right"};
// Indexed by scaling modes 0 to 3. The "Original view" list shifts them by one to make room for
// its first entry.
const char* const kModes[] = {"Pixel Perfect", "Aspect Fit", "Aspect Fill", "Stretch"};

// Builds the items in order; `off` greys what is added while it is set.
struct Builder {
    std::vector<Item> out;
    // Each item copies this when it is added, so it must be set before the rows it greys. A group
    // that changes it puts it back to false before the next group starts, except view_size_rows,
    // which hands it on.
    bool off = false;

    // The reference points into `out` and may dangle after the next add, which can move the
    // vector's storage. Finish filling one item before adding another.
    Item& add(Kind kind, std::string label) {
        Item it;
        it.kind = kind;
        it.label = std::move(label);
        it.disabled = off;
        out.push_back(std::move(it));
        return out.back();
    }
    // Each string becomes an item of its own, so the breaks between strings are the line breaks on
    // screen.
    void help(std::initializer_list<const char*> lines) {
        for (const char* l : lines) add(Kind::Help, l);
    }
    void help(std::string line) { add(Kind::Help, std::move(line)); }
    void separator() { add(Kind::Separator, ""); }
    void check(const char* label, int value, void (*setter)(int)) {
        Item& it = add(Kind::Check, label);
        it.value = value ? 1 : 0;
        it.set = [setter](int v) { setter(v); };
    }
    // For settings whose stored value equals the list index. A value outside the list gives index
    // -1 and an empty preview, so nothing is highlighted. Settings with other numbering convert
    // before the call and in their setter, as the HUD layout does.
    Item& combo(const char* label, std::initializer_list<const char*> labels, int value, void (*setter)(int)) {
        Item& it = add(Kind::Combo, label);
        for (const char* l : labels) it.items.push_back(l);
        it.value = value >= 0 && value < int(it.items.size()) ? value : -1;
        it.preview = it.value >= 0 ? it.items[it.value] : "";
        it.set = [setter](int i) { setter(i); };
        return it;
    }
};

std::string ui_scale_label(int v) {
    if (v == 0) return "Auto: as in the original";
    if (v == 1) return "1x: the view's pixels";
    return format("%dx", v);
}

}  // namespace

// Counts how many whole 160 by 144 pictures fit both ways: 1920 by 1080 gives min(12, 7) = 7. A
// stored scale above that raises the limit to itself, so the current choice stays in the list
// after the window shrinks. An unknown display of 0 by 0 still offers 1x.
int original_view_limit(int display_width, int display_height, int mode, int scale) {
    const int m = std::min(display_width / 160, display_height / 144);
    if (mode == 4 && scale > m) return scale;
    return std::max(m, 1);
}

std::string original_view_preview(int display_width, int display_height, int mode, int scale) {
    const int m = std::min(display_width / 160, display_height / 144);
    if (mode == 4 && scale > m) return format("%dx", scale);
    switch (mode) {
    case -1: return "Same as Scaling Mode";
    case -2: return "Inside the view";
    case 4: return format("%dx", scale);
    // Clamping keeps the index inside the four names for a mode that has no case of its own: 7
    // would show "Stretch".
    default: return kModes[std::clamp(mode, 0, 3)];
    }
}

// With the adaptive view on, the width is kept and only the height becomes 144, which then serves
// as the least height. Otherwise the view code works out both from the stored shape and the
// desktop.
void original_height_target(int width, int height, int adaptive, int desktop_width, int desktop_height,
                            int* out_width, int* out_height) {
    int w = width, h = 144;
    if (!adaptive) vellora_view_original_size(width, height, desktop_width, desktop_height, &w, &h);
    *out_width = w;
    *out_height = h;
}

// Adaptive wins over a preset match, because the stored size may still match a preset while
// adaptive is on. The preset is looked up from the stored size, but the custom ratio describes the
// shown one, and a height of 0 gives a ratio of 0 instead of a division by zero.
std::string aspect_preview(int adaptive, int stored_width, int stored_height, int shown_width, int shown_height) {
    if (adaptive) return "Adaptive (fill the screen)";
    if (const VelloraAspect* a = vellora_view_aspect_info(vellora_view_aspect_of(stored_width, stored_height)))
        return a->label;
    return "Custom (" + host_decimal_text(shown_height > 0 ? double(shown_width) / shown_height : 0.0, 2) + ":1)";
}

// Unlike Builder::combo, the list order differs from the stored numbers, so both directions go
// through kSizes. A stored 3 is found at index 4, and picking index 4 stores 3 again.
Item size_combo_item(const char* label, int value, void (*setter)(int)) {
    Item it;
    it.kind = Kind::Combo;
    it.label = label;
    char text[128];
    size_label(value, text);
    it.preview = text;
    // Item 0 is the picture's pixels, 1 auto, k the scale k - 1.
    static const int kSizes[] = {VELLORA_SIZE_PICTURE, VELLORA_SIZE_AUTO, 1, 2, 3, 4, 5, 6, 7, 8};
    it.value = -1;
    for (int i = 0; i < 10; ++i) {
        size_label(kSizes[i], text);
        it.items.push_back(text);
        // The clamp matches size_label, which takes values outside 0 to 9 as the nearest choice. A
        // value of 12 is thus labelled as 9 and highlights item 0.
        if (kSizes[i] == std::clamp(value, 0, 9)) it.value = i;
    }
    // kSizes is static, so the closure can use it after this function has returned. The setter is
    // captured by value for the same reason.
    it.set = [setter](int i) {
        if (i >= 0 && i < 10) setter(kSizes[i]);
    };
    return it;
}

// Whatever can't be read keeps the zeros from Inputs, and the decisions above accept a display of
// zero size.
Inputs current_inputs() {
    Inputs in;
    // GetIO needs a current ImGui context, so without one the display size stays 0 by 0.
    if (ImGui::GetCurrentContext()) {
        const ImVec2 d = ImGui::GetIO().DisplaySize;
        in.display_width = int(d.x);
        in.display_height = int(d.y);
    }
    in.installed = vellora_view_installed(vellora_game_context());
    const GBCustomFrame* frame = gb_custom_frame(vellora_game_context());
    in.view_width = frame->view_width;
    in.view_height = frame->view_height;
    in.frame_width = frame->width;
    in.frame_height = frame->height;
    // Display queries need SDL's video subsystem. When it isn't running, the desktop size stays 0
    // by 0, which Inputs defines as unread.
    if (SDL_WasInit(SDL_INIT_VIDEO)) {
        SDL_Window* focus = SDL_GetKeyboardFocus();
        // With no focused window, display 0 is used. SDL reports a failed lookup as a negative
        // index, which the next line also turns into display 0.
        int display = focus ? SDL_GetWindowDisplayIndex(focus) : 0;
        if (display < 0) display = 0;
        SDL_DisplayMode mode;
        if (SDL_GetDesktopDisplayMode(display, &mode) == 0) {
            in.desktop_width = mode.w;
            in.desktop_height = mode.h;
        }
    }
    return in;
}

// The page's groups, in the order it shows them; build() puts a separator
// between them.
namespace {

// Shows the pattern of the groups below: read the master switch, add its row while `off` is clear
// so it can still be clicked, grey the dependent rows, then clear `off` for the next group.
void gba_rows(Builder& b) {
    const int gba = vellora_gba_enhanced();
    b.check("GBA Enhanced mode", gba, vellora_set_gba_enhanced);
    b.help({"Boot as a GBA: \"GBA Enhanced!\" title and the Gloomkin secret.", "Takes effect on the next launch."});
    b.off = !gba;
    b.check("Original GBC colors", vellora_original_colors(), vellora_set_original_colors);
    b.help({"Instead of the brightened GBA palettes. Applies on the next", "palette load (e.g. a room change)."});
    b.off = false;
}

void timing_rows(Builder& b) {
    b.check("Remove slowdown", vellora_remove_slowdown(), vellora_set_remove_slowdown);
    b.help({"Busy frames get the time they need instead of lagging."});
    b.check("Reduce input lag", vellora_reduce_input_lag(), vellora_set_reduce_input_lag);
    b.help({"Sprites and Vellora's moves one frame sooner each."});
}

void movement_rows(Builder& b) {
    const int moves = vellora_smooth_moves();
    b.check("Smoother movement", moves, vellora_set_smooth_moves);
    b.help({"Holding B runs at once, on the ground and in the air,",
            "and B whips and Select dances the moment she lands."});
    // Greys the four combos and their help while the switch is off. Their stored choices are still
    // shown and are not changed.
    b.off = !moves;
    b.combo("Whip on the move",
            {"Original: stop to whip", "Slide: whip and keep moving", "Cancel: B and a direction runs at once"},
            vellora_whip_moving(), vellora_set_whip_moving);
    b.combo("Air speed", {"Original: set when she leaves the ground", "Hold B for running speed"},
            vellora_air_speed_b(), vellora_set_air_speed_b);
    b.combo("Crawl", {"Original", "Hold B for walking speed"}, vellora_fast_crawl(), vellora_set_fast_crawl);
    b.combo("Transformations", {"Original", "Like Vellora"}, vellora_smooth_forms(), vellora_set_smooth_forms);
    b.help({"Climber and gloomkin: claw, sword and jumps as above;",
            "B runs (the crawler too) and climbs faster; the flier",
            "flaps through talons; charges redo, turn and jump;", "A grabs and leaves webs. Changes apply at once."});
    b.off = false;
}

void dance_rows(Builder& b) {
    const int dance = vellora_easy_dance();
    b.check("Easier dancing", dance, vellora_set_easy_dance);
    b.help({"After Select, press the steps like a code."});
    b.off = !dance;
    b.combo("Dance steps", {"Original: one step a beat, in rhythm", "Quick: any speed, wrong buttons skipped"},
            vellora_quick_steps(), vellora_set_quick_steps);
    b.combo("After transforming", {"Original", "Blink and stay safe for two seconds"},
            vellora_transform_invincible(), vellora_set_transform_invincible);
    b.help({"Down starts a dance over. Changes apply at once."});
    b.off = false;
}

// The transformation buttons and their HUD.
void transform_button_rows(Builder& b) {
    const int buttons = vellora_transform_buttons();
    b.check("Transformation buttons", buttons, vellora_set_transform_buttons);
    b.help({"A button for each form she has danced: she becomes it",
            "at once, and its button again turns her back. One more",
            "heals as the heal dance does. Bind them in Controls", "(keys 1-6; X, Y, LB and RB on a pad)."});
    b.off = !buttons;
    const int hud = vellora_hud_mode();
    b.combo("Buttons HUD", {kHuds[0], kHuds[1], kHuds[2], kHuds[3], kHuds[4]}, hud, vellora_set_hud_mode);
    b.help({"The Dance Menu's icons in a corner of the picture,", "whatever its shape; at the bottom, above the status",
            "bar or a dialogue box."});
    // Layout and size need both the buttons and a visible HUD. The HUD combo above was added under
    // the weaker condition, so a HUD set to "Off" can be turned on again.
    b.off = !buttons || hud == 0;
    const int columns = vellora_hud_columns();
    // The stored column counts are 1, 2, 3 and 6, with 6 shown as "One row" at index 3. So 2 maps
    // to index 1 and back to 2, while index 3 stores 6. The lambda captures nothing, which lets it
    // convert to the plain function pointer combo() takes.
    b.combo("HUD layout", {"1 column", "2 columns", "3 columns", "One row"}, columns == 6 ? 3 : columns - 1,
            [](int k) { vellora_set_hud_columns(k >= 3 ? 6 : k + 1); });
    {
        Item it = size_combo_item("HUD size", vellora_hud_size(), vellora_set_hud_size);
        // size_combo_item works without the Builder, so the greying that add() would apply has to
        // be copied by hand before the item is appended.
        it.disabled = b.off;
        b.out.push_back(std::move(it));
    }
    b.help({"Screen pixels for each of its pixels. Auto is half the",
            "original picture's at this window's size (3x on a 1080p",
            "screen), the same whatever the view or zoom. The",
            "picture's pixels: the game's own size, on their grid, so",
            "a shader preset's dots or scanlines are the game's."});
    b.off = false;
}

void map_rows(Builder& b) {
    const int map = vellora_map_on();
    b.check("Map", map, vellora_set_map_on);
    // The key's name is put in at run time, so this line uses the std::string overload. The
    // sentence carries on in the help lines that follow.
    b.help("Its button (" + vellora_action_key_name(vellora_map_action()) + "; the right stick's click on a pad) opens");
    b.help({"the world as cells and the area she is in as its terrain.",
            "The pad moves it, A zooms, Select shows the world from a",
            "labyrinth, B closes it. The sun or moon is the time to", "the next nightfall or daybreak."});
    b.off = !map;
    b.check("Whole map from the start", vellora_map_whole(), vellora_set_map_whole);
    b.help({"Off: it fills in as she explores, kept with each save file."});
    b.check("Show enemies", vellora_map_enemies(), vellora_set_map_enemies);
    {
        Item it = size_combo_item("Map size", vellora_map_size(), vellora_set_map_size);
        it.disabled = b.off;
        b.out.push_back(std::move(it));
    }
    b.help({"The picture's pixels: the game's own, so a shader preset",
            "draws it as the game. Auto shows more at once."});
    b.off = false;
}

// The day and night clock.
void clock_rows(Builder& b) {
    const int clock = vellora_clock_mode();
    b.combo("Day and night clock", {kHuds[0], kHuds[1], kHuds[2], kHuds[3], kHuds[4]}, clock,
            vellora_set_clock_mode);
    b.help({"The sun or the moon and the time to the next change,",
            "in the status bar's numerals, in a corner of the picture",
            "(beside the buttons' HUD in its corner). Dimmed while", "time stands still, as in scenes."});
    // The mode combo above is added before this, so a clock set to "Off" greys its size but can
    // still be switched on.
    b.off = clock == 0;
    {
        Item it = size_combo_item("Clock size", vellora_clock_size(), vellora_set_clock_size);
        it.disabled = b.off;
        b.out.push_back(std::move(it));
    }
    b.off = false;
}

void marrowcart_rows(Builder& b) {
    b.check("Marrowcart stays", vellora_marrowcart_stays(), vellora_set_marrowcart_stays);
    b.help({"Every night between the Quillmere and Tavrock Forests, where",
            "it first stops. Off: later in the story it moves on each",
            "night, as in the original; the map shows where once she", "crosses a border it can stop at."});
}

void text_rows(Builder& b) {
    {
        const int speed = vellora_text_speed();
        Item& it = b.add(Kind::Slider, "Text speed");
        it.value = speed;
        it.lo = 0;
        it.hi = 10;
        // ImGui uses this as the slider's printf format. The two end texts hold no conversion and
        // appear as they are, while 1 to 9 print the number.
        it.format = speed == 0 ? "0: Original" : speed == 10 ? "10: Instant" : "%d";
        it.set = [](int v) { vellora_set_text_speed(v); };
    }
    b.help({"B, held or pressed again and again, prints speed + 1", "letters a frame, 10 at once; shops take gems at once."});
}

// The expanded view: its switch, shape and size, and what it shows now.
void view_size_rows(Builder& b, const Inputs& in) {
    const int expanded = vellora_expanded_view();
    b.check("Expanded view", expanded, vellora_set_expanded_view);
    b.help({"Show more of the world above, below, and to either side."});
    b.off = !expanded;
    const int adaptive = vellora_view_adaptive();
    const int sw = vellora_view_width(), sh = vellora_view_height();
    // A running view may differ from the stored size, for instance when it is adaptive, so the
    // shown size comes from the runtime when there is one and from the store otherwise.
    const int shown_w = in.installed ? in.view_width : sw, shown_h = in.installed ? in.view_height : sh;
    {
        Item& it = b.add(Kind::Combo, "Aspect ratio");
        it.preview = aspect_preview(adaptive, sw, sh, shown_w, shown_h);
        it.items.push_back("Adaptive (fill the screen)");
        const int presets = vellora_view_aspect_count();
        for (int i = 0; i < presets; ++i) it.items.push_back(vellora_view_aspect_info(i)->label);
        it.items.push_back("Custom (" + host_decimal_text(shown_h > 0 ? double(shown_w) / shown_h : 0.0, 2) + ":1)");
        const int preset = vellora_view_aspect_of(sw, sh);
        // Index 0 is adaptive, 1 to `presets` are the presets, and the last is custom. With five
        // presets, preset 2 sits at index 3 and a size matching none at index 6.
        it.value = adaptive ? 0 : preset >= 0 ? preset + 1 : presets + 1;
        // Runs while the panel is drawn, after this function has returned, so everything is
        // captured by value. The shown size is the one the custom label was built from.
        it.set = [presets, shown_w, shown_h](int i) {
            if (i == 0) {
                vellora_set_view_adaptive(1);
            } else if (i <= presets) {
                // The preset gets the stored size to work from, read at the moment of the pick and
                // not when the list was built. Adaptive is switched off after the new size is
                // stored.
                int w = vellora_view_width(), h = vellora_view_height();
                vellora_view_aspect_size(i - 1, &w, &h);
                vellora_set_view_size(w, h);
                vellora_set_view_adaptive(0);
            } else if (vellora_view_adaptive()) {
                vellora_set_view_size(shown_w, shown_h);
                vellora_set_view_adaptive(0);
            }
        };
    }
    if (adaptive) {
        {
            // The adaptive width is for display: it is greyed whatever the switch says and has no
            // setter. Its step of 0 makes ImGui leave out the plus and minus buttons. The earlier
            // `off` is restored, as it may already have been set.
            const bool was = b.off;
            b.off = true;
            Item& it = b.add(Kind::InputInt, "Width");
            it.value = shown_w;
            b.off = was;
        }
        Item& it = b.add(Kind::InputInt, "Least height");
        it.value = sh;
        it.step = 1;
        it.step_fast = 8;
        it.set = [](int v) { vellora_set_view_height(v); };
        b.help({"Fills the window. Pixel Perfect scaling uses the largest",
                "whole-pixel scale that shows at least this height."});
    } else {
        Item& w = b.add(Kind::InputInt, "Width");
        w.value = sw;
        w.step = 1;
        w.step_fast = 8;
        // Changes the width alone and pairs it with the height stored at that moment, so the
        // aspect ratio may become custom. The height field below instead uses the setter that
        // keeps a preset's shape.
        w.set = [](int v) { vellora_set_view_size(v, vellora_view_height()); };
        // Adding this item may move the vector's storage, so `w` must not be used from here on.
        Item& h = b.add(Kind::InputInt, "Height");
        h.value = sh;
        h.step = 1;
        h.step_fast = 8;
        h.set = [](int v) { vellora_set_view_height(v); };
    }
    b.add(Kind::Help, format("%d to %d wide, %d to %d tall. NES is 256 x 240.", 160, 8192, 144, 8192));
    {
        Item& it = b.add(Kind::Button, "Original height (144)");
        const int dw = in.desktop_width, dh = in.desktop_height;
        // Adaptive and the desktop size are those of the frame being drawn, while the stored size
        // is read at the press. The argument is unused, as a button has no value.
        it.set = [adaptive, dw, dh](int) {
            const int w = vellora_view_width(), h = vellora_view_height();
            int tw = w, th = 144;
            original_height_target(w, h, adaptive, dw, dh, &tw, &th);
            // Skips the setter when the size is already right, since each change rewrites the
            // settings file.
            if (tw != w || th != h) vellora_set_view_size(tw, th);
        };
    }
    b.help({"More to either side at the original zoom, dialogue", "and towns too (16:9 is then 256 x 144)."});
    if (in.installed) {
        if (in.view_width == in.frame_width && in.view_height == in.frame_height)
            b.add(Kind::Help, format("Showing %d x %d.", in.view_width, in.view_height));
        else
            b.add(Kind::Help, format("Showing %d x %d; this room zooms to %d x %d.", in.view_width, in.view_height,
                                     in.frame_width, in.frame_height));
    }
}

// How the original picture, the bottom UI and the rooms sit in the view;
// still off with the view.
void view_picture_rows(Builder& b, const Inputs& in) {
    {
        const int mode = vellora_native_scaling(), scale = vellora_native_scale();
        // The list's length depends on this limit, and so does the position of its last entry. The
        // value, the labels and the setter below must all use the same number.
        const int limit = original_view_limit(in.display_width, in.display_height, mode, scale);
        Item& it = b.add(Kind::Combo, "Original view");
        it.preview = original_view_preview(in.display_width, in.display_height, mode, scale);
        it.items.push_back("Same as Scaling Mode");
        for (const char* m : kModes) it.items.push_back(m);
        for (int n = 1; n <= limit; ++n) it.items.push_back(format("%dx (%d x %d)", n, 160 * n, 144 * n));
        it.items.push_back("Inside the view");
        // Index 0 is mode -1, 1 to 4 are modes 0 to 3, then come the scales from 5 on, and "Inside
        // the view" is last. With a limit of 7, a 3x scale is index 4 + 3 = 7 and the last entry
        // is 5 + 7 = 12.
        it.value = mode == -1 ? 0 : mode >= 0 && mode <= 3 ? mode + 1 : mode == 4 && scale <= limit ? 4 + scale
                                                                                                   : mode == -2 ? 5 + limit : -1;
        // Undoes the numbering above with the captured limit, so a pick is read against the list
        // that was shown. Choices other than a scale pass the stored scale back unchanged.
        it.set = [limit](int i) {
            const int keep = vellora_native_scale();
            if (i == 0)
                vellora_set_native_scaling(-1, keep);
            else if (i <= 4)
                vellora_set_native_scaling(i - 1, keep);
            else if (i <= 4 + limit)
                vellora_set_native_scaling(4, i - 4);
            else
                vellora_set_native_scaling(-2, keep);
        };
    }
    b.help({"Menus and one-screen rooms show the original 160 x 144", "picture, scaled and shaded on its own.",
            "Inside the view keeps it at the view's pixel size."});
    {
        const int u = vellora_ui_scale();
        Item& it = b.add(Kind::Combo, "Bottom UI size");
        it.preview = ui_scale_label(u);
        for (int v = 0; v <= 8; ++v) it.items.push_back(ui_scale_label(v));
        // A scale above 8 has no entry, so nothing is highlighted, but the preview still names it.
        it.value = u <= 8 ? u : -1;
        it.set = [](int v) { vellora_set_ui_scale(v); };
    }
    b.help({"The status bar, dialogue and towns' name panels: the", "view's own pixels, a multiple of them, or as large as in",
            "the original picture, the same when a room zooms in.", "The world stays above them."});
    b.combo("World", {"Under it, as original", "Fits above it"}, vellora_ui_fit(), vellora_set_ui_fit);
    b.help({"Fits keeps the whole room above the bottom UI, sky", "to ground, zooming out while a dialogue box is up.",
            "Under it lays the bottom UI over the world's bottom."});
    b.combo("Room zoom", {"Off", "Fill the screen", "Whole room"}, vellora_room_zoom(), vellora_set_room_zoom);
    b.help({"Rooms smaller than the view zoom in instead of sitting", "in black. Fill: until the room fills the screen, the",
            "rest scrolling, a view of another shape too (NES 16:15", "at its width). Whole room: no side that fits is cut."});
    // Cleared before the last note, so that it isn't disabled along with the rows when the view is
    // off.
    b.off = false;
    // Whether a view change waits for the next launch.
    if (in.installed)
        b.help({"Experimental. Size changes apply now; turning the view", "on or off takes effect on the next launch."});
    else
        b.help({"Experimental. Takes effect on the next launch."});
}

}  // namespace

// Everything is read from the store afresh, so a change made while drawing shows up in the next
// list built. No separator goes between the last two groups, which share one `off` state.
std::vector<Item> build(const Inputs& in) {
    Builder b;
    gba_rows(b);
    b.separator();
    timing_rows(b);
    b.separator();
    movement_rows(b);
    b.separator();
    dance_rows(b);
    b.separator();
    transform_button_rows(b);
    b.separator();
    map_rows(b);
    b.separator();
    clock_rows(b);
    b.separator();
    marrowcart_rows(b);
    b.separator();
    text_rows(b);
    b.separator();
    view_size_rows(b, in);
    view_picture_rows(b, in);
    // `out` is a member and not a local variable, so without the move the whole list would be
    // copied.
    return std::move(b.out);
}

namespace {

// Draws one item and passes a change to its setter at once. The item itself keeps its old value.
// There must be no early return, because BeginDisabled has to be matched by EndDisabled.
void draw_item(Item& it) {
    ImGui::BeginDisabled(it.disabled);
    switch (it.kind) {
    case Kind::Check: {
        bool v = it.value != 0;
        // The widget call comes first in the condition. The other way round, an item without a
        // setter would not be drawn at all.
        if (ImGui::Checkbox(it.label.c_str(), &v) && it.set) it.set(v ? 1 : 0);
        break;
    }
    case Kind::Combo:
        // EndCombo may be called only when BeginCombo returned true, that is, while the list is
        // open.
        if (ImGui::BeginCombo(it.label.c_str(), it.preview.c_str())) {
            for (int i = 0; i < int(it.items.size()); ++i) {
                // The index as ID keeps entries with equal text apart, as ImGui otherwise derives
                // an entry's ID from its label.
                ImGui::PushID(i);
                if (ImGui::Selectable(it.items[i].c_str(), i == it.value) && it.set) it.set(i);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        break;
    case Kind::Slider: {
        int v = it.value;
        // AlwaysClamp also holds numbers typed into the slider to the range, which dragging alone
        // would respect anyway.
        if (ImGui::SliderInt(it.label.c_str(), &v, it.lo, it.hi, it.format.c_str(), ImGuiSliderFlags_AlwaysClamp) &&
            it.set)
            it.set(v);
        break;
    }
    case Kind::InputInt: {
        int v = it.value;
        // No range is applied here; a number that is too large or too small goes to the setter,
        // which clamps it.
        if (ImGui::InputInt(it.label.c_str(), &v, it.step, it.step_fast) && it.set) it.set(v);
        break;
    }
    case Kind::Button:
        if (ImGui::Button(it.label.c_str()) && it.set) it.set(0);
        break;
    // The label goes through "%s" so that a percent sign in the text is not taken as a conversion.
    case Kind::Help: ImGui::TextDisabled("%s", it.label.c_str()); break;
    case Kind::Separator: ImGui::Separator(); break;
    }
    // ImGui reports the rectangle of the last item submitted, so this has to follow the widget
    // directly.
    const ImVec2 a = ImGui::GetItemRectMin(), z = ImGui::GetItemRectMax();
    it.x0 = a.x;
    it.y0 = a.y;
    it.x1 = z.x;
    it.y1 = z.y;
    ImGui::EndDisabled();
}

}  // namespace

struct Placed {
    std::string label;
    float rect[4];
};
// Where the last frame put the header and the controls: a record for window
// tests, never read by the panel itself.
static std::vector<Placed> s_placed;

void draw(std::vector<Item>& items) {
    const bool open = ImGui::CollapsingHeader("Vellora");
    const ImVec2 a = ImGui::GetItemRectMin(), z = ImGui::GetItemRectMax();
    s_placed.clear();
    // The header is recorded even when the section is closed, so that a test can find it and open
    // it. The controls from earlier frames are gone by then.
    s_placed.push_back({"Vellora", {a.x, a.y, z.x, z.y}});
    if (!open) return;
    // Gives the controls an ID scope of their own, so labels such as "Width" or "Map" can't clash
    // with the same labels elsewhere in the window.
    ImGui::PushID("vellora");
    for (Item& it : items) {
        draw_item(it);
        if (it.kind != Kind::Help && it.kind != Kind::Separator) s_placed.push_back({it.label, {it.x0, it.y0, it.x1, it.y1}});
    }
    ImGui::PopID();
}

// Returns the first control with exactly this label. A null label is tested before the comparison
// and finds nothing, and `rect` is left untouched when the result is false.
bool control_rect(const char* label, float rect[4]) {
    for (const Placed& p : s_placed)
        if (label && p.label == label) {
            for (int i = 0; i < 4; ++i) rect[i] = p.rect[i];
            return true;
        }
    return false;
}

// Draws a single size choice outside the list. It isn't added to s_placed, so control_rect does
// not find it.
void size_combo(const char* label, int value, void (*setter)(int)) {
    Item it = size_combo_item(label, value, setter);
    draw_item(it);
}

}  // namespace vellora_panel

// The list lives for one call. Setters run inside draw(), after the list was built, so greying and
// previews that depend on a change follow on the next call.
extern "C" void game_draw_overlay(void) {
    std::vector<vellora_panel::Item> items = vellora_panel::build(vellora_panel::current_inputs());
    vellora_panel::draw(items);
}
