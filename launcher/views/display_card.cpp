// The DISPLAY card: the compact and tall layouts as row tables (a row is a
// condition on the host's offers and a draw function), the aspect and
// run-ahead rows, and the shader preset row.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "host/host_shell.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_platform.h"
#include "launcher/launcher_view_state.h"
#include "launcher/launcher_widgets.h"
#include "launcher/views/cards.h"

namespace fs = std::filesystem;

namespace {

using M = LauncherModel;
using T = LauncherTheme;
using C = LauncherDisplayCardState;

ImVec4 col(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// r_scale copies these six entries by literal count into an array with one spare slot, so a longer
// list here needs both of those numbers changed as well.
const SettingsChoice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"}, {4, "4x"}, {5, "5x"}, {6, "6x"}};
// Value and position agree here, and r_fullscreen passes the length as a literal 3; a new entry
// stays undrawn until that number grows too.
const SettingsChoice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
const SettingsChoice kRunAheadChoices[] = {{0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"},
                                           {4, "4 frames"}};
// The stored values do not follow the drawn order: 2 is Off, 1 is On, 3 is Adaptive. The combo
// matches on the value, never on the position, while r_vsync_check treats everything except 2 as
// on.
const SettingsChoice kVsync[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
// Filter for the Browse button of the shader row. refresh_shader_presets tests the same two
// extensions on its own, so a new type has to be added in both places.
const char* const kShaderPatterns[] = {"*.glsl", "*.glslp"};

// The tooltip texts carry their own line breaks because SetTooltip does not wrap.
const char kTipA[] =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
// For the two-state VSync checkbox; kTipE is the variant for the combo, which adds Adaptive. The
// three escaped bytes are a UTF-8 dash, and the space after them ends the last hex escape: a
// following letter such as "a" would otherwise be read as part of it.
const char kTipB[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
const char kTipC[] =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
const char kTipD[] =
    "Interpolates textures with perspective, which stops large floors and walls from warping as the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art and menus are "
    "left alone.";
const char kTipE[] =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";
const char kTipF[] =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps whole-machine snapshots in "
    "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees that immediately.";
const char kTipG[] =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of machine "
    "state.\nTakes effect on the next launch.";
const char kTipH[] =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when this is "
    "sparser.\nTakes effect on the next launch.";
const char kTipI[] =
    "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. Each frame of "
    "depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off during "
    "netplay,\nwhere a peer's input cannot be predicted.";

// Asks about the last submitted ImGui item, so it has to come straight after the row's widget and
// before another one is drawn. The "%s" keeps a percent sign in host-supplied text from being read
// as a format.
void tip_delayed(const char* text) {
    if (lk_item_hovered_delayed()) ImGui::SetTooltip("%s", text);
}
// Shows without the delay, and on disabled items too, which r_fmv needs to explain its greyed-out
// button.
void tip_now(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// The "row:" prefix keeps a whole row's record apart from the one its widget makes under the bare
// label: the VSync row leaves both "VSync" and "row:VSync". Labels that do not fit the buffer are
// cut by snprintf.
void record_row(const char* label) {
    char rec[96];
    snprintf(rec, sizeof rec, "row:%s", label);
    launcher_ui_record_item(rec);
}

// The checkbox flips only the local copy; the return value says that it was clicked, and the
// caller then toggles the model. The id starts with "##" so that ImGui draws no second label
// beside the one on the left.
bool checkbox_row(const char* label, const T& t, const char* id, bool value) {
    row_label_right(label, t, ImGui::GetFrameHeight());
    bool v = value;
    const bool changed = ImGui::Checkbox(id, &v);
    launcher_ui_record_item(label);
    return changed;
}

// ImGui derives a button's id from its caption, and captions here are current values that change
// on a click and may be equal in two rows. Pushing the scope, or the label when scope is null,
// keeps the ids of such rows apart.
bool button_row(const char* label, const T& t, const char* scope, const char* caption, float w) {
    row_label_right(label, t, w);
    ImGui::PushID(scope ? scope : label);
    const bool pressed = lk_button(caption, ImVec2(w, 30));
    ImGui::PopID();
    launcher_ui_record_item(label);
    return pressed;
}

// A host can offer aspects in two ways, as a list of names or as a nonzero mask; either one is
// enough. A name pointer with a count of 0 does not count as a list.
bool aspect_offered(const M* m) {
    return (m->host.aspect_names && m->host.aspect_count > 0) || m->host.aspect_mask != 0;
}

// ---- rows ----

void r_scale(M* m, const T& t, C&) {
    // A stored 0 or negative scale is shown as 1x. The comparison further down uses this clamped
    // value, so the difference between 0 and 1 alone does not write to the settings.
    const int cur = std::max(1, (int)m->settings.window_scale);
    // A stored scale past the list (the game takes up to 8x) is shown as
    // the game will use it, as one more entry.
    SettingsChoice choices[7];
    // Example: a stored 8 fills slot 6 with {8, its label} and count becomes 7, while a stored 6
    // is already in the list and count stays 6. At most one entry is ever added, so seven slots
    // suffice.
    int count = 6;
    for (int i = 0; i < 6; ++i) choices[i] = kScaleChoices[i];
    if (cur > 6) choices[count++] = {cur, launcher_model_scale_label(m)};
    const int v = settings_combo_row("Window scale", t, "##window_scale", choices, count, cur);
    launcher_ui_record_item("Window scale");
    if (v != cur) launcher_model_set_scale(m, v);
    char note[128];
    // An empty string means that there is nothing to warn about, and neither the text nor its
    // record is made.
    if (launcher_model_scale_note(m, note, sizeof note)[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.warning));
        ImGui::TextWrapped("%s", note);
        ImGui::PopStyleColor();
        launcher_ui_record_item("##scale_note");
    }
}
void r_fullscreen(M* m, const T& t, C&) {
    const int cur = m->settings.fullscreen;
    const int v = settings_combo_row("Fullscreen", t, "##fullscreen", kFullscreenChoices, 3, cur);
    launcher_ui_record_item("Fullscreen");
    if (v != cur) launcher_model_set_fullscreen(m, v);
}
void r_layout(M* m, const T& t, C&) {
    if (button_row("Screen layout", t, "screen_layout", launcher_model_display_layout_label(m), 180))
        launcher_model_cycle_display_layout(m);
}
void r_aspect(M* m, const T& t, C&) { draw_aspect_row(m, t); }
void r_intscale(M* m, const T& t, C&) {
    if (checkbox_row("Integer scaling", t, "##intscale", m->settings.integer_scale != 0))
        launcher_model_toggle_integer_scale(m);
}
// Shared by both tables; only the button width differs, 180 in the compact layout and 150 in the
// tall one, through the two wrappers below.
void r_scaling_filter(M* m, const T& t, float w) {
    if (button_row("Scaling filter", t, nullptr, launcher_model_scaling_filter_label(m), w))
        launcher_model_cycle_scaling_filter(m);
}
void r_scaling_filter_compact(M* m, const T& t, C&) { r_scaling_filter(m, t, 180); }
void r_scaling_filter_tall(M* m, const T& t, C&) { r_scaling_filter(m, t, 150); }
void r_linear(M* m, const T& t, C&) {
    if (checkbox_row("Linear filtering", t, "##filter", m->settings.linear_filter != 0)) launcher_model_toggle_filter(m);
}
void r_affine(M* m, const T& t, C&) {
    if (checkbox_row("Affine background smoothing", t, "##affine_filter", m->settings.affine_smoothing != 0))
        launcher_model_toggle_affine_filter(m);
}
void r_blend(M* m, const T& t, C&) {
    const bool c = checkbox_row("Frame blending", t, "##frame_blend", m->settings.frame_blend != 0);
    // The tip is asked for before the toggle runs, while the checkbox is still the last item.
    tip_delayed(kTipA);
    if (c) launcher_model_toggle_frame_blend(m);
}
void r_run_ahead(M* m, const T& t, C&) { row_run_ahead(m, t); }
void r_vsync_check(M* m, const T& t, C&) {
    // Any value but 2 is drawn as ticked, so an Adaptive setting (3) also appears as on in the
    // compact layout.
    const bool c = checkbox_row("VSync", t, "##vsync", m->settings.vsync != 2);
    tip_delayed(kTipB);
    if (c) launcher_model_toggle_vsync(m);
}
void r_shader(M* m, const T& t, C& card) { draw_shader_row(card, m, t); }

// Puts everything on one line: checkbox, shortened folder path, and a Browse button held at the
// right edge. The path's room is worked out first so that the button still fits.
void hd_compact(M* m, const T& t, C&) {
    bool on = m->settings.hd_pack != 0;
    if (ImGui::Checkbox(launcher_i18n_text("HD texture pack"), &on)) launcher_model_toggle_hdpack(m);
    launcher_ui_record_item("HD texture pack");
    ImGui::SameLine(0, 14);
    char shown[512];
    // Leaves 78 for the button and one gap: with 400 available and a gap of 8, the path gets 314.
    // The floor of 50 keeps a narrow card from asking for a zero or negative width.
    elide_left(m->settings.hd_pack_dir[0] ? m->settings.hd_pack_dir : "(not set)",
               std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t.gap), shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    ImGui::SameLine();
    // Moves the cursor so that the button ends at the right edge: with 200 left it skips 122. When
    // less than 78 is left the max keeps the button from sliding back over the path.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 78));
    if (lk_button("Browse", ImVec2(78, 30))) {
        char buf[512] = {0};
        // Only a result of 1 is taken as a chosen folder; with any other answer the stored folder
        // stays as it is.
        if (launcher_pick_folder("Select HD pack folder (contains hires.txt)", buf, sizeof buf) == 1)
            launcher_model_set_hdpack_dir(m, buf);
    }
}

// The tall layout's version has no Browse button and shows just the last part of the folder, with
// the full path in a tooltip.
void hd_tall(M* m, const T& t, C&) {
    bool on = m->settings.hd_pack != 0;
    if (ImGui::Checkbox(launcher_i18n_text("HD textures"), &on)) launcher_model_toggle_hdpack(m);
    launcher_ui_record_item("HD textures");
    ImGui::SameLine(0, 14);
    const char* dir = m->settings.hd_pack_dir;
    const char* last = dir;
    // Keeps a pointer just past the latest separator of either kind, so "packs/hd" and "packs\hd"
    // both give "hd", and a path without separators is shown whole.
    for (const char* p = dir; *p; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    char shown[512];
    elide_left(last[0] ? last : "(none selected)", ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
    ImGui::TextUnformatted(shown);
    ImGui::PopStyleColor();
    if (dir[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", dir);
}

void r_window_size(M* m, const T& t, C&) {
    if (button_row("Window size", t, nullptr, launcher_model_window_size_label(m), 150))
        launcher_model_cycle_window_size(m);
}
void r_renderer(M* m, const T& t, C&) {
    row_label_right("Renderer", t, 150);
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##renderer", launcher_i18n_text(launcher_model_renderer_label(m)))) {
        for (int i = 0; i < launcher_model_renderer_count(m); ++i) {
            const char* l = launcher_model_renderer_label_at(m, i);
            // A renderer without a label is left out of the list, but i still advances, because
            // the index itself is the stored value.
            if (!l || !l[0]) continue;
            // Two labels may translate to the same text, so the index supplies the id.
            ImGui::PushID(i);
            if (ImGui::Selectable(launcher_i18n_text(l), m->settings.renderer == i)) launcher_model_set_renderer(m, i);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    launcher_ui_record_item("Renderer");
}
void r_supersampling(M* m, const T& t, C&) {
    const bool p = button_row("Supersampling", t, "supersampling", launcher_model_supersampling_label(m), 150);
    // Attaches to the button just drawn, so it stays ahead of the cycle call and of any further
    // widget.
    tip_delayed(kTipC);
    if (p) launcher_model_cycle_supersampling(m);
}
void r_texture_filter(M* m, const T& t, C&) {
    if (button_row("Texture filtering", t, nullptr, launcher_model_texture_filter_label(m), 150))
        launcher_model_toggle_texture_filter(m);
}
void r_aa(M* m, const T& t, C&) {
    if (button_row("Antialiasing", t, "antialiasing", launcher_model_aa_label(m), 150)) launcher_model_cycle_aa(m);
}
void r_fmv(M* m, const T& t, C&) {
    // With antialiasing offered but set to 0, the row is a fixed, disabled "Nearest" whatever
    // filter is stored; the stored filter is not touched and shows again once antialiasing is on.
    // A host that does not offer antialiasing gets the working button even when the setting is 0.
    if (m->host.offers_antialiasing && m->settings.antialiasing == 0) {
        row_label_right("FMV filtering", t, 150);
        ImGui::PushID("fmv_filter");
        ImGui::BeginDisabled();
        lk_button("Nearest", ImVec2(150, 30));
        ImGui::EndDisabled();
        ImGui::PopID();
        tip_now("Antialiasing is off, so video is presented with hard pixels.");
        // Recorded here as well because button_row, which otherwise does it, is not reached on
        // this path.
        launcher_ui_record_item("FMV filtering");
        return;
    }
    if (button_row("FMV filtering", t, "fmv_filter", launcher_model_fmv_filter_label(m), 150))
        launcher_model_cycle_fmv_filter(m);
}
void r_persp(M* m, const T& t, C&) {
    const bool c = checkbox_row("Perspective textures", t, "##persptex", m->settings.perspective_textures != 0);
    tip_now(kTipD);
    if (c) launcher_model_toggle_perspective_texturing(m);
}
void r_screen_model(M* m, const T& t, C&) {
    if (button_row("Screen model", t, nullptr, launcher_model_screen_kind_label(m), 220))
        launcher_model_cycle_screen_kind(m);
    // A null note means that there is no line to draw, unlike the scale note, where an empty
    // string says so.
    if (const char* why = launcher_model_screen_kind_note(m)) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
        ImGui::TextWrapped("%s", why);
        ImGui::PopStyleColor();
        launcher_ui_record_item("##screen_model_note");
    }
}
void r_interp(M* m, const T& t, C&) {
    if (checkbox_row("Frame interpolation", t, "##fi", m->settings.frame_interp != 0))
        launcher_model_toggle_frame_interp(m);
    // Reads the setting again after the toggle above, so the second row follows the new state
    // within the same frame. display_card_rows applies the same condition to its label.
    if (m->settings.frame_interp &&
        button_row("Presentation target", t, nullptr, launcher_model_interp_fps_label(m), 150))
        launcher_model_cycle_interp_fps(m);
}
void r_vsync_combo(M* m, const T& t, C&) {
    row_label_right("VSync", t, 150);
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##vsync_mode", launcher_i18n_text(launcher_model_vsync_label(m)))) {
        // A stored value outside this table leaves no entry marked as selected.
        for (const SettingsChoice& c : kVsync)
            if (ImGui::Selectable(launcher_i18n_text(c.label), m->settings.vsync == c.value))
                launcher_model_set_vsync(m, c.value);
        ImGui::EndCombo();
    }
    tip_delayed(kTipE);
    launcher_ui_record_item("VSync");
}
void r_skip_fmv(M* m, const T& t, C&) {
    if (checkbox_row("Skip FMVs", t, "##skipfmv", m->settings.skip_fmv != 0)) launcher_model_toggle_skip_fmv(m);
}
// One table entry that draws three rows. The two lower rows are drawn disabled while rewind is off
// instead of being left out, which is why display_card_rows lists them unconditionally.
void r_rewind(M* m, const T& t, C&) {
    const bool c = checkbox_row("Rewind", t, "##rewind_enabled", m->settings.rewind_enabled != 0);
    tip_delayed(kTipF);
    if (c) launcher_model_toggle_rewind_enabled(m);
    // Taken once, after the toggle, and used for both BeginDisabled and EndDisabled, so the pair
    // matches whatever happens in between.
    const bool off = !m->settings.rewind_enabled;
    if (off) ImGui::BeginDisabled();
    const bool depth = button_row("Rewind buffer", t, nullptr, launcher_model_rewind_depth_label(m), 150);
    tip_delayed(kTipG);
    const bool interval = button_row("Rewind interval", t, nullptr, launcher_model_rewind_interval_label(m), 150);
    tip_delayed(kTipH);
    if (off) ImGui::EndDisabled();
    // The clicks are collected above and applied here, after the disabled block is closed, so both
    // buttons and their tips are drawn from one state of the settings.
    if (depth) launcher_model_cycle_rewind_depth(m);
    if (interval) launcher_model_cycle_rewind_interval(m);
}

// One line of a layout table. draw_display_controls and display_card_rows walk the same tables, so
// the drawn card and the listed labels agree on conditions and order.
struct Row {
    const char* label;  // the first label the row shows
    // Called without a null check: a row that has no condition uses `always`.
    bool (*shown)(const M*);
    // Also serves as the row's identity: display_card_rows compares it with r_aspect, r_interp and
    // r_rewind to adjust their labels. Giving one of those rows another draw function means
    // changing that code too.
    void (*draw)(M*, const T&, C&);
};

// The conditions below read the model without checking it; the functions that walk the tables
// return early on a null model.
bool always(const M*) { return true; }
bool has_layouts(const M* m) { return m->host.display_layout_count > 0; }
bool has_aspect(const M* m) { return aspect_offered(m); }
bool has_intscale(const M* m) { return m->host.offers_integer_scale; }
bool has_sharp(const M* m) { return m->host.offers_sharp_fractional; }
// The opposite of has_sharp, so the compact card shows exactly one of "Scaling filter" and "Linear
// filtering". Texture filtering needs no test here, since offering it already selects the tall
// layout.
bool linear_compact(const M* m) { return !m->host.offers_sharp_fractional; }
bool has_affine(const M* m) { return m->host.offers_affine_smoothing; }
bool has_blend(const M* m) { return m->host.offers_frame_blend; }
bool has_run_ahead(const M* m) { return m->host.offers_run_ahead; }
bool has_vsync(const M* m) { return m->host.offers_vsync; }
bool has_shader(const M* m) { return m->host.offers_custom_shader; }
bool has_hd(const M* m) { return m->host.offers_hd_pack; }
bool has_window_size(const M* m) { return m->host.offers_window_size; }
// Pairs with has_window_size: the tall card has either "Window size" or "Window scale", never
// both.
bool no_window_size(const M* m) { return !m->host.offers_window_size; }
bool has_renderer(const M* m) { return m->host.offers_renderer; }
bool has_ssaa(const M* m) { return m->host.offers_supersampling; }
// With has_sharp and linear_tall this makes a three-way choice for the tall card: sharp scaling
// wins, then texture filtering, then plain linear filtering. Exactly one of the three rows is
// shown for any set of offers.
bool tex_filter(const M* m) { return !m->host.offers_sharp_fractional && m->host.offers_texture_filter; }
bool linear_tall(const M* m) { return !m->host.offers_sharp_fractional && !m->host.offers_texture_filter; }
bool has_aa(const M* m) { return m->host.offers_antialiasing; }
bool has_fmv(const M* m) { return m->host.offers_fmv_filter; }
bool has_persp(const M* m) { return m->host.offers_perspective; }
bool has_screen(const M* m) { return m->host.offers_screen_model; }
// The one condition that also depends on a setting: with renderer 0 the row disappears, although
// the offer by itself still selects the tall layout.
bool has_interp(const M* m) { return m->host.offers_frame_interp && m->settings.renderer != 0; }
bool has_skip_fmv(const M* m) { return m->host.offers_skip_fmv; }
bool has_rewind(const M* m) { return m->host.offers_rewind; }

// The order here is the order on screen. rows_for takes this array by reference as exactly 13
// rows, so adding or removing one does not compile until that bound is changed, and the count it
// stores has to change along with it.
const Row kCompact[] = {
    {"Window scale", always, r_scale},
    {"Fullscreen", always, r_fullscreen},
    {"Screen layout", has_layouts, r_layout},
    {"Aspect ratio", has_aspect, r_aspect},
    {"Integer scaling", has_intscale, r_intscale},
    {"Scaling filter", has_sharp, r_scaling_filter_compact},
    {"Linear filtering", linear_compact, r_linear},
    {"Affine background smoothing", has_affine, r_affine},
    {"Frame blending", has_blend, r_blend},
    {"Run-ahead", has_run_ahead, r_run_ahead},
    {"VSync", has_vsync, r_vsync_check},
    {"Shader", has_shader, r_shader},
    {"HD texture pack", has_hd, hd_compact},
};

// The order is the order on screen, and the length is deduced by rows_for, so rows can be added
// freely. "Renderer" stands above "Frame interpolation", whose condition reads the renderer
// setting.
const Row kTall[] = {
    {"Window size", has_window_size, r_window_size},
    {"Window scale", no_window_size, r_scale},
    {"Integer scaling", has_intscale, r_intscale},
    {"Renderer", has_renderer, r_renderer},
    {"Supersampling", has_ssaa, r_supersampling},
    {"Fullscreen", always, r_fullscreen},
    {"Screen layout", has_layouts, r_layout},
    {"Aspect ratio", has_aspect, r_aspect},
    {"Scaling filter", has_sharp, r_scaling_filter_tall},
    {"Texture filtering", tex_filter, r_texture_filter},
    {"Linear filtering", linear_tall, r_linear},
    {"Frame blending", has_blend, r_blend},
    {"Antialiasing", has_aa, r_aa},
    {"FMV filtering", has_fmv, r_fmv},
    {"Affine background smoothing", has_affine, r_affine},
    {"Shader", has_shader, r_shader},
    {"Perspective textures", has_persp, r_persp},
    {"Screen model", has_screen, r_screen_model},
    {"Frame interpolation", has_interp, r_interp},
    {"VSync", has_vsync, r_vsync_combo},
    {"Skip FMVs", has_skip_fmv, r_skip_fmv},
    {"Rewind", has_rewind, r_rewind},
    {"Run-ahead", has_run_ahead, r_run_ahead},
    {"HD textures", has_hd, hd_tall},
};

// True when the host offers something that has a row in the tall table only. A new tall-only row
// needs its offer in this list, or a host offering nothing else from it would get the compact card
// without that row.
bool tall_layout(const M* m) {
    return m->host.offers_window_size || m->host.offers_renderer || m->host.offers_supersampling ||
           m->host.offers_antialiasing || m->host.offers_texture_filter || m->host.offers_screen_model ||
           m->host.offers_fmv_filter || m->host.offers_frame_interp || m->host.offers_skip_fmv ||
           m->host.offers_perspective || m->host.offers_rewind;
}

// Picks the table and reports its length through n. One matching offer switches the whole card: a
// host that offers only rewind gets the tall rows for its other settings as well.
template <size_t N>
const Row* rows_for(const M* m, size_t* n, const Row (&compact)[13], const Row (&tall)[N]) {
    if (tall_layout(m)) {
        *n = N;
        return tall;
    }
    *n = 13;
    return compact;
}

// Makes a display name from a path relative to the shader folder. Example:
// "crt/soft-scan_2x.glslp" loses its extension, becomes "crt soft scan 2x" and ends as "Crt Soft
// Scan 2x". Different files can give the same name.
std::string shader_name(const fs::path& rel) {
    std::string s = rel.parent_path().empty() ? rel.stem().generic_string()
                                              : (rel.parent_path() / rel.stem()).generic_string();
    // generic_string has already turned the platform's separators into "/", so testing that one
    // character covers folders on Windows as well.
    for (char& c : s)
        if (c == '-' || c == '/' || c == '_') c = ' ';
    bool start = true;
    for (char& c : s) {
        // Only ASCII letters at the start of a word are raised. In "2x" the digit uses up the word
        // start, so the x stays small; other bytes, such as UTF-8 sequences, pass through
        // unchanged.
        if (start && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
        start = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    }
    return s;
}

}  // namespace

// False means that the card holds just its three basic rows, window scale, fullscreen and linear
// filtering, and can keep a fixed size. Every offer that adds or swaps a row is listed, so a new
// optional row needs its offer here too.
bool video_card_grows(const LauncherModel* m) {
    if (!m) return false;
    return m->host.offers_window_size || m->host.offers_renderer || m->host.offers_supersampling ||
           m->host.offers_antialiasing || m->host.offers_texture_filter || m->host.offers_screen_model ||
           m->host.offers_fmv_filter || m->host.offers_frame_interp || m->host.offers_skip_fmv ||
           m->host.offers_perspective || m->host.offers_rewind || aspect_offered(m) || m->host.offers_custom_shader ||
           m->host.offers_sharp_fractional || m->host.offers_affine_smoothing || m->host.offers_frame_blend ||
           m->host.offers_vsync || m->host.offers_run_ahead || m->host.display_layout_count > 0 ||
           m->host.offers_integer_scale || m->host.offers_hd_pack;
}

// Lists the labels without making any ImGui call, so it can run without a frame. A null model
// gives an empty list.
std::vector<std::string> display_card_rows(const LauncherModel* m) {
    std::vector<std::string> out;
    if (!m) return out;
    size_t n = 0;
    const Row* rows = rows_for(m, &n, kCompact, kTall);
    for (size_t i = 0; i < n; ++i) {
        if (!rows[i].shown(m)) continue;
        // The host may rename the aspect row; a null or empty name falls back to the default, as
        // in draw_aspect_row.
        if (rows[i].draw == r_aspect)
            out.emplace_back(m->host.aspect_label && m->host.aspect_label[0] ? m->host.aspect_label : "Aspect ratio");
        else out.emplace_back(rows[i].label);
        if (rows[i].draw == r_interp && m->settings.frame_interp) out.emplace_back("Presentation target");
        if (rows[i].draw == r_rewind) {
            out.emplace_back("Rewind buffer");
            out.emplace_back("Rewind interval");
        }
    }
    return out;
}

void draw_display_controls(LauncherDisplayCardState& card, LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    eyebrow("DISPLAY");
    size_t n = 0;
    const Row* rows = rows_for(m, &n, kCompact, kTall);
    for (size_t i = 0; i < n; ++i) {
        // Each condition is tested just before its row is drawn, not up front, so a change made by
        // an earlier row counts at once: setting the renderer to 0 drops "Frame interpolation" in
        // the same frame.
        if (!rows[i].shown(m)) continue;
        rows[i].draw(m, t, card);
        // Uses the table's label, so the record stays "row:Aspect ratio" even when the host
        // supplies its own text for that row.
        record_row(rows[i].label);
    }
}

void panel_video_draw(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    // A single-column page lets the card grow whatever the host offers. A null model gives false
    // from video_card_grows, and the controls then draw nothing inside the child.
    const bool grow = video_card_grows(m) || !view.layout.settings_two_col;
    // A growing card keeps the default window flags; a fixed one turns off both the scrollbar and
    // wheel scrolling. The matching lk_end_child is called on every path.
    lk_begin_child("disp", 0, grow, true,
                   grow ? 0 : (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse));
    draw_display_controls(view.display, m, t);
    lk_end_child();
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& t) {
    if (!m || !aspect_offered(m)) return;
    const float tag_w = ImGui::CalcTextSize("EXPERIMENTAL").x;
    // Reserves room for the tag beside the button so that the two together end at the right edge:
    // a tag 90 wide gives 180 + 90 + 8 = 278. The measured text has to stay the same as the one
    // drawn below.
    const float w = 180 + (m->host.aspect_experimental ? tag_w + 8 : 0);
    row_label_right(m->host.aspect_label && m->host.aspect_label[0] ? m->host.aspect_label : "Aspect ratio", t, w);
    // The button's caption is the current aspect and changes on each click, so a fixed scope
    // surrounds it.
    ImGui::PushID("aspect_ratio");
    if (ImGui::Button(launcher_model_aspect_label(m), ImVec2(180, 30))) launcher_model_cycle_aspect(m);
    ImGui::PopID();
    // The record keeps this name when the host renames the row, so a lookup does not depend on the
    // host's text.
    launcher_ui_record_item("Aspect ratio");
    if (m->host.aspect_experimental) {
        ImGui::SameLine(0, 8);
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.warning));
        ImGui::TextUnformatted("EXPERIMENTAL");
        ImGui::PopStyleColor();
    }
    if (m->host.aspect_tooltip && m->host.aspect_tooltip[0]) tip_delayed(m->host.aspect_tooltip);
}

// Unlike draw_aspect_row this does not check the model, so callers must pass one. The stored value
// is the number of frames, 0 for off, and the 5 has to match the length of kRunAheadChoices.
void row_run_ahead(LauncherModel* m, const LauncherTheme& t) {
    const int cur = m->settings.run_ahead;
    const int v = settings_combo_row("Run-ahead", t, "##run_ahead", kRunAheadChoices, 5, cur);
    tip_delayed(kTipI);
    launcher_ui_record_item("Run-ahead");
    if (v != cur) launcher_model_set_run_ahead(m, v);
}

// ---- shader presets ----

void refresh_shader_presets(LauncherDisplayCardState& card) {
    // Cleared before the first return, so a missing or unreadable folder leaves an empty list and
    // not the previous one.
    card.shader_presets.clear();
    // A relative path: it is resolved against the process's working directory.
    const fs::path root = fs::path("assets") / "shaders";
    std::error_code ec;
    // The error_code overloads are used through the walk so that a file system error ends or skips
    // work here and does not throw out of the drawing code.
    if (!fs::exists(root, ec) || ec) return;
    fs::recursive_directory_iterator it(root, ec);
    if (ec) return;
    // Stepping with increment(ec) reports a failure through ec. The walk then stops, and the
    // presets found up to that point are kept and sorted.
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& e = *it;
        fs::file_type type;
        // The type is read through links, so a link to a regular file is considered as well;
        // folders and entries whose type cannot be read are passed over.
        if (!picker_entry_type(e, &type) || type != fs::file_type::regular) continue;
        std::string ext = e.path().extension().string();
        // Lowers ASCII letters so that "SCAN.GLSL" is accepted like "scan.glsl".
        for (char& c : ext)
            if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
        if (ext != ".glsl" && ext != ".glslp") continue;
        std::error_code rec;
        const fs::path rel = fs::relative(e.path(), root, rec);
        if (rec || rel.empty()) continue;
        bool hidden = false;
        // One part starting with "_" or "." is enough to hide a preset, be it a folder or the
        // file: "_lib/blur.glsl" and "crt/.draft.glsl" are both left out.
        for (const fs::path& part : rel) {
            const std::string s = part.string();
            if (!s.empty() && (s[0] == '_' || s[0] == '.')) hidden = true;
        }
        if (hidden) continue;
        // The path keeps its "assets/shaders/" prefix and forward slashes. draw_shader_row
        // compares this exact text with the stored setting, so changing its form would make saved
        // presets show as "Custom".
        card.shader_presets.push_back({shader_name(rel), e.path().generic_string()});
    }
    // Directory iteration has no defined order, so sorting by name keeps the list from depending
    // on the file system.
    std::sort(card.shader_presets.begin(), card.shader_presets.end(),
              [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
}

void draw_shader_row(LauncherDisplayCardState& card, LauncherModel* m, const LauncherTheme& t) {
    if (!m || !m->host.offers_custom_shader) return;
    row_label("Shader", t);
    const float G = t.gap;
    // The folder is walked on every frame that draws the row, and again while the list is open, so
    // presets added while the launcher runs show up without a restart. The cost grows with the
    // number of files in the folder.
    refresh_shader_presets(card);
    const char* stored = m->settings.shader_path;
    // Fixed for the rest of the frame, so the BeginDisabled and EndDisabled around Clear stay
    // paired even when a click has just changed the path.
    const bool set = stored[0] != 0;
    std::string preview = launcher_i18n_text(set ? "Custom" : "None");
    // Stays true only for a stored path that no preset matches. The comparison is textual, so a
    // preset file stored under its absolute path also counts as custom.
    bool custom = set;
    for (const ShaderPresetEntry& e : card.shader_presets)
        if (e.path == stored) {
            preview = e.name;
            custom = false;
            break;
        }
    // Leaves room for the three buttons (78, 72 and 64) and the three gaps: with 500 available and
    // a gap of 8 the combo gets 262. With 300 it would get 62, so the minimum of 120 applies.
    ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * G));
    if (ImGui::BeginCombo("##shader_preset", preview.c_str())) {
        refresh_shader_presets(card);
        if (ImGui::Selectable(launcher_i18n_text("None"), !set)) launcher_model_clear_shader_path(m);
        for (size_t i = 0; i < card.shader_presets.size(); ++i) {
            const ShaderPresetEntry e = card.shader_presets[i];
            // Names can repeat, as "a-b.glsl" and "a_b.glsl" both become "A B", so the index
            // provides the id.
            ImGui::PushID((int)i);
            if (ImGui::Selectable(e.name.c_str(), e.path == stored)) launcher_model_set_shader_path(m, e.path.c_str());
            ImGui::PopID();
            if (lk_item_hovered_delayed()) ImGui::SetTooltip("%s", e.path.c_str());
        }
        // Shows the current state only: the entry is marked as selected but disabled, because
        // choosing another custom file is done through Browse.
        if (set && custom) ImGui::Selectable(launcher_i18n_text("Custom"), true, ImGuiSelectableFlags_Disabled);
        ImGui::EndCombo();
    } else if (set && lk_item_hovered_delayed()) {
        // With the list closed the combo itself is the last item, so hovering it shows the full
        // stored path behind the short name.
        ImGui::SetTooltip("%s", stored);
    }
    launcher_ui_record_item("##shader_preset");
    ImGui::SameLine(0, G);
    if (lk_button("Browse", ImVec2(78, 30))) {
        char buf[512] = {0};
        // As with the folder pickers, only a result of 1 stores the path.
        if (launcher_pick_file("Select GLSL shader", kShaderPatterns, 2, "GLSL shader (.glsl .glslp)", buf,
                               sizeof buf) == 1)
            launcher_model_set_shader_path(m, buf);
    }
    ImGui::SameLine(0, G);
    if (lk_button("Folder", ImVec2(72, 30))) {
        std::error_code ec;
        const fs::path dir = fs::path("assets") / "shaders";
        // Creates the folder first so that there is something to open on a first run. The error is
        // not looked at: an existing folder is fine, and the open request is made either way.
        fs::create_directories(dir, ec);
        gb_host_open_in_shell(dir.string().c_str());
    }
    if (lk_item_hovered_delayed()) ImGui::SetTooltip("%s", "Open assets/shaders to add presets.");
    ImGui::SameLine(0, G);
    if (!set) ImGui::BeginDisabled();
    if (lk_button("Clear", ImVec2(64, 30))) launcher_model_clear_shader_path(m);
    if (!set) ImGui::EndDisabled();
}

// ---- audio card ----

void draw_audio_controls(LauncherModel* m, const LauncherTheme& t) {
    if (!m) return;
    eyebrow("AUDIO");
    // The row is left out only when a profile exists and fixes the rate; without a profile it is
    // shown.
    if (!(m->profile && m->profile->fixed_sample_rate)) {
        row_label_right("Sample rate", t, 150);
        if (lk_button(launcher_i18n_text(launcher_model_freq_label(m)), ImVec2(150, 30))) launcher_model_cycle_freq(m);
        record_row("Sample rate");
    }
    // The 150 is the sum of the parts drawn below: a 32 button, a gap of 6, a 74 slot for the
    // number, a gap of 6 and a 32 button.
    row_label_right("Volume", t, 150);
    ImGui::PushID("vol");
    const int shown = m->settings.volume;
    const bool minus = lk_button("-", ImVec2(32, 30));
    ImGui::SameLine(0, 6);
    // Start of the fixed slot. Both the number and the plus button are placed from it, so the
    // button does not shift when the text grows from "5%" to "100%".
    const float slot_x = ImGui::GetCursorPosX();
    char v[16];
    snprintf(v, sizeof v, "%d%s", shown, "%");
    // Centres the number in the slot: a text 30 wide starts 22 in.
    ImGui::SetCursorPosX(slot_x + (74 - ImGui::CalcTextSize(v).x) / 2);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(v);
    launcher_ui_record_item("volume_value");
    ImGui::SameLine(0, 0);
    ImGui::SetCursorPosX(slot_x + 74 + 6);
    const bool plus = lk_button("+", ImVec2(32, 30));
    ImGui::PopID();
    record_row("Volume");
    // Applied after both buttons are drawn, so the number on screen is the value from the start of
    // the frame.
    if (plus) launcher_model_volume_delta(m, 5);
    else if (minus) launcher_model_volume_delta(m, -5);

    // Needs both a count and a list; otherwise the row is left out and the stored device is not
    // touched.
    if (m->host.audio_device_count > 0 && m->host.audio_devices) {
        row_label("Output device", t);
        ImGui::SetNextItemWidth(-1);
        if (ImGui::BeginCombo("##audiodev", launcher_i18n_text(launcher_model_audio_device_label(m)))) {
            // An empty stored name stands for the system default, and choosing this entry passes
            // null to the model.
            if (ImGui::Selectable(launcher_i18n_text("(system default)"), !m->settings.audio_device[0]))
                launcher_model_set_audio_device(m, nullptr);
            for (int i = 0; i < m->host.audio_device_count; ++i) {
                const char* d = m->host.audio_devices[i];
                if (!d || !d[0]) continue;
                // Devices can share a name, so the index provides the id. The setting holds the
                // name and not the index, so entries with equal names are all marked as selected.
                ImGui::PushID(i);
                if (ImGui::Selectable(d, strcmp(d, m->settings.audio_device) == 0))
                    launcher_model_set_audio_device(m, d);
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        record_row("Output device");
    }
    if (m->host.offers_spu_hq) {
        if (checkbox_row("High-quality SPU", t, "##spuhq", m->settings.spu_hq != 0)) launcher_model_toggle_spu_hq(m);
        record_row("High-quality SPU");
    }
    if (m->host.offers_msu1) {
        bool on = m->settings.msu1_enabled != 0;
        if (ImGui::Checkbox(launcher_i18n_text("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
        // The "(?)" marker appears only when the host supplies help text; hovering it opens a
        // tooltip wrapped at 360.
        if (m->host.msu1_help && m->host.msu1_help[0]) {
            ImGui::SameLine(0, 6);
            ImGui::PushStyleColor(ImGuiCol_Text, col(t.accent));
            ImGui::TextUnformatted("(?)");
            ImGui::PopStyleColor();
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                ImGui::PushTextWrapPos(360);
                ImGui::TextUnformatted(m->host.msu1_help);
                ImGui::PopTextWrapPos();
                ImGui::EndTooltip();
            }
        }
        ImGui::SameLine(0, 14);
        char shown_dir[512];
        // Same sum as in hd_compact: the path gets what is left after the 78 button and one gap,
        // but at least 50.
        elide_left(m->settings.msu1_dir[0] ? m->settings.msu1_dir : "(not set)",
                   std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t.gap), shown_dir, sizeof shown_dir);
        ImGui::AlignTextToFramePadding();
        ImGui::PushStyleColor(ImGuiCol_Text, col(t.text_secondary));
        ImGui::TextUnformatted(shown_dir);
        ImGui::PopStyleColor();
        ImGui::SameLine();
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, ImGui::GetContentRegionAvail().x - 78));
        // Gives this "Browse" an id of its own, since the caption alone would be shared by any
        // other Browse button in the same window.
        ImGui::PushID("msu1");
        if (lk_button("Browse", ImVec2(78, 30))) {
            char buf[512] = {0};
            if (launcher_pick_folder("Select MSU-1 music folder", buf, sizeof buf) == 1)
                launcher_model_set_msu1_dir(m, buf);
        }
        ImGui::PopID();
        record_row("Enable MSU-1 music");
    }
    if (m->host.language_count > 0) {
        // ImGui adds its item spacing after the dummy, so the spacing is subtracted first: with a
        // spacing of 4 the dummy is 2 high and the gap comes to 6.
        ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
        eyebrow("LOCALIZATION");
        row_label_right("Language", t, 150);
        if (lk_button(launcher_i18n_text(launcher_model_language_label(m)), ImVec2(150, 30)))
            launcher_model_cycle_language(m);
        record_row("Language");
    }
}

void panel_audio_draw(LauncherViewState& view, LauncherModel* m, const LauncherTheme& t) {
    // The model is checked before its offers are read, because a null model still gets an empty
    // card. A single-column page makes the card grow regardless of the offers.
    const bool grow = (m && (m->host.offers_spu_hq || m->host.language_count > 0 || m->host.audio_device_count > 0)) ||
                      !view.layout.settings_two_col;
    // Same flag choice as in panel_video_draw: a card that does not grow neither shows a scrollbar
    // nor reacts to the wheel.
    lk_begin_child("audio", 0, grow, true,
                   grow ? 0 : (ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse));
    draw_audio_controls(m, t);
    lk_end_child();
}
