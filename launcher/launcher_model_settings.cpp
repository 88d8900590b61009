// The settings accessors: each knows one setting's legal values and its
// cycling order, acts only when the host offers the row, and repairs an
// out-of-range stored value instead of failing. Number labels live in a
// static buffer per operation that the next call overwrites.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "frontend/look_kind.h"
#include "host/host_text.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_model_internal.h"

using lm::clamp_float;
using lm::clamp_int;
using lm::copy_text;
using lm::nonempty;

namespace {

// Changes and describes the player's settings row by row: cycle, toggle and set functions write a
// value, and the label functions turn it into text without altering it. Many pairs treat a value
// off the list alike, so that the next press follows from what the label showed. Aspect,
// widescreen and adaptive view depend on each other and share the helpers that tell which aspects
// are offered. Views, prompts and the light-gun flags live in the model beside the settings. No
// function here writes a file itself.
void (*s_zapper_writer)(int, int) = nullptr;

// The next value of a fixed cycle; values off the cycle go to `other`.
int cycle_next(int value, const int* order, int count, int other) {
    for (int i = 0; i < count; ++i)
        if (order[i] == value) return order[(i + 1) % count];
    return other;
}

// The count is passed by hand here and in cycle_next, so a longer or shorter table needs its
// callers changed too.
bool on_list(int value, const int* list, int count) {
    for (int i = 0; i < count; ++i)
        if (list[i] == value) return true;
    return false;
}

const int kScaleCount = 6;
const int kWindowWidths[] = {960, 1280, 1600, 1920};
const int kAaSteps[] = {0, 2, 4, 8};
const int kInterpFps[] = {0, 90, 120, 144, 165, 240};
const int kRewindDepths[] = {50, 100, 150, 200};
const int kRewindIntervals[] = {1, 4, 8, 12, 15, 30};
// The intervals that repair_rewind accepts. Since 30 is not among them, a default of 30 is
// restored as 15.
const int kRewindIntervalsKept[] = {1, 4, 8, 12, 15};
const int kSampleRates[] = {32000, 44100, 48000, 32040};
const char* const kBuiltinAspects[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};
const char* const kDefaultScreenKinds[4] = {"Raw", "CRT", "Composite", "Trinitron"};

// A stored adaptive_view counts only while the host offers it, so a flag left from another host
// has no effect.
bool adaptive_on(const LauncherModel* m) { return m->host.offers_adaptive_view && m->settings.adaptive_view; }

bool host_aspects(const LauncherModel* m) { return m->host.aspect_names && m->host.aspect_count > 0; }

// Falls back to 4, the length of kDefaultScreenKinds, so the result can be used as a divisor.
int screen_kinds(const LauncherModel* m) {
    return m->profile && m->profile->screen_kind_count > 0 ? m->profile->screen_kind_count : 4;
}

void repair_rewind(VuvaziLauncherCSettings& s) {
    if (!on_list(s.rewind_depth, kRewindDepths, 4)) s.rewind_depth = 50;
    if (!on_list(s.rewind_interval, kRewindIntervalsKept, 5)) s.rewind_interval = 15;
}

// Needs a size of at least 1. A text that is too long is cut to size - 1 bytes to leave room for
// the terminator.
void trimmed_copy(char* out, size_t size, const char* text) {
    if (!text) {
        out[0] = '\0';
        return;
    }
    const std::string_view t = host_trim(text, " \t");
    const size_t n = std::min(t.size(), size - 1);
    std::memcpy(out, t.data(), n);
    out[n] = '\0';
}

}  // namespace

extern "C" {

// ---- Views and prompts ----

void launcher_model_set_view(LauncherModel* m, int view) {
    if (!m || view < 0 || view > 9) return;
    // The flag lasts only while the player stays on the netplay page; setting the same view again
    // keeps it.
    if (m->view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY) m->np_opened_at_start = false;
    m->view = view;
}

// Gives the page that "< Back" leads to, or -1 for none. The sign-in page steps back to the mode
// page, which in turn falls under the default and leads to the dashboard.
int launcher_back_view(int view) {
    switch (view) {
    case LAUNCHER_VIEW_DASHBOARD:
    case LAUNCHER_VIEW_LOBBY: return -1;  // no "< Back": the lobby is left through its own dialog
    case LAUNCHER_VIEW_NETPLAY:
    case LAUNCHER_VIEW_NETPLAY_SIGNIN: return LAUNCHER_VIEW_NETPLAY_MODE;
    default: return LAUNCHER_VIEW_DASHBOARD;
    }
}

int launcher_model_back_key(LauncherModel* m, int escape, int backspace) {
    // Every page with a "< Back" button leaves on Escape and Backspace, the
    // keys a player tries for it. On the dashboard Backspace keeps its own
    // use (it brings the focus to PLAY).
    if (!m || !(escape || backspace)) return 0;
    const int to = launcher_back_view(m->view);
    // Returning 0 tells the caller that the key was not used here.
    if (to < 0) return 0;
    launcher_model_set_view(m, to);
    return 1;
}

void launcher_model_open_config(LauncherModel* m, int player) {
    if (!m) return;
    m->view = LAUNCHER_VIEW_CONTROLLER;
    m->selected_player = lm::clamp_player(player);
}

int launcher_model_can_restore_defaults(const LauncherModel* m) { return m && m->has_defaults; }

void launcher_model_request_restore_defaults(LauncherModel* m) {
    if (m && m->has_defaults) m->restore_prompt_open = true;
}

// Replaces the whole settings block, then brings the rewind values and run_ahead into range,
// because the defaults are copied as they were captured. Without captured defaults nothing
// happens.
void launcher_model_restore_defaults(LauncherModel* m) {
    if (!m || !m->has_defaults) return;
    m->settings = m->defaults;
    repair_rewind(m->settings);
    m->settings.run_ahead = clamp_int(m->settings.run_ahead, 0, 4);
    m->restore_prompt_open = false;
}

void launcher_model_cancel_restore_defaults(LauncherModel* m) {
    if (m) m->restore_prompt_open = false;
}

const char* launcher_view_name(int view) {
    static const char* const kNames[] = {"Dashboard", "Settings", "Controller",   "Netplay",
                                         "Mods",      "Assist Tools", "Credits", "Lobby"};
    return view >= 0 && view < 8 ? kNames[view] : "?";
}

// ---- Display ----

int launcher_model_cycle_scale(LauncherModel* m) {
    if (!m) return 0;
    int& v = m->settings.window_scale;
    // Runs 1 to 6 and back to 1. A value of 0 or less starts at 1, and one above 6 also returns to
    // 1.
    v = v <= 0 ? 1 : (v >= kScaleCount ? 1 : v + 1);
    return v;
}

void launcher_model_set_scale(LauncherModel* m, int scale) {
    if (m) m->settings.window_scale = clamp_int(scale, 1, kScaleCount);
}

const char* launcher_model_scale_label(const LauncherModel* m) {
    static char label[16];
    const int v = m ? m->settings.window_scale : 1;
    std::snprintf(label, sizeof label, "%dx", v <= 0 ? 1 : v);
    return label;
}

namespace {

// What the game's window frames at 1x: its picture, 160 x 144, or the border
// the host says it starts in (shown only round the plain picture, not the
// wide one).
void framed_size(const LauncherModel* m, int* w, int* h) {
    const bool border = m->framed_w > 0 && m->framed_h > 0 && !m->settings.widescreen;
    *w = border ? m->framed_w : 160;
    *h = border ? m->framed_h : 144;
}

}  // namespace

// Finds the largest scale, up to the chosen one, whose picture fits the room. With 160 x 144 and a
// room of 800 x 700, a choice of 6 drops past 5 (800 x 720 is too high) to 4 (640 x 576). It stops
// at 1 even if that does not fit, and the stored choice is kept.
int launcher_model_scale_in_force(const LauncherModel* m) {
    if (!m) return 1;
    int w = 0, h = 0;
    framed_size(m, &w, &h);
    int s = std::max(1, (int)m->settings.window_scale);
    if (m->game_room_w > 0 && m->game_room_h > 0)
        while (s > 1 && (s * w > m->game_room_w || s * h > m->game_room_h)) --s;
    return s;
}

// Leaves out empty when the chosen scale fits, so the caller can show the note whenever there is
// text. It returns out for use in an expression.
const char* launcher_model_scale_note(const LauncherModel* m, char* out, size_t size) {
    if (!out || size == 0) return out;
    out[0] = '\0';
    if (!m) return out;
    int w = 0, h = 0;
    framed_size(m, &w, &h);
    const int chosen = std::max(1, (int)m->settings.window_scale), used = launcher_model_scale_in_force(m);
    if (used != chosen)
        std::snprintf(out, size, "%dx does not fit this screen: the game opens at %dx (%d x %d)", chosen, used,
                      used * w, used * h);
    return out;
}

int launcher_model_cycle_fullscreen(LauncherModel* m) {
    if (!m) return 0;
    int& v = m->settings.fullscreen;
    // A negative value counts as 0 and so moves to 1; 2 and above return to 0.
    v = v < 0 ? 1 : (v >= 2 ? 0 : v + 1);
    return v;
}

void launcher_model_set_fullscreen(LauncherModel* m, int mode) {
    if (m) m->settings.fullscreen = clamp_int(mode, 0, 2);
}

int launcher_model_toggle_fullscreen(LauncherModel* m) {
    if (!m) return 0;
    m->settings.fullscreen = m->settings.fullscreen == 0 ? 1 : 0;
    return m->settings.fullscreen;
}

const char* launcher_model_fullscreen_label(const LauncherModel* m) {
    static const char* const kNames[] = {"Off", "Borderless", "Exclusive"};
    return kNames[clamp_int(m ? m->settings.fullscreen : 0, 0, 2)];
}

int launcher_model_toggle_filter(LauncherModel* m) {
    if (!m) return 0;
    VuvaziLauncherCSettings& s = m->settings;
    s.linear_filter = s.linear_filter ? 0 : 1;
    // Linear and sharp fractional exclude each other, so switching one on has to switch the other
    // off.
    if (s.linear_filter && m->host.offers_sharp_fractional) s.sharp_fractional = 0;
    return s.linear_filter;
}

// The full cycle is nearest, linear, sharp fractional and nearest again. If both flags are stored,
// sharp fractional is taken as the current one, as in the label.
void launcher_model_cycle_scaling_filter(LauncherModel* m) {
    if (!m || !m->host.offers_sharp_fractional) return;
    VuvaziLauncherCSettings& s = m->settings;
    if (s.sharp_fractional) {  // sharp fractional -> nearest
        s.sharp_fractional = 0;
        s.linear_filter = 0;
    } else if (s.linear_filter) {  // linear -> sharp fractional
        s.linear_filter = 0;
        s.sharp_fractional = 1;
    } else {
        s.linear_filter = 1;
    }
}

const char* launcher_model_scaling_filter_label(const LauncherModel* m) {
    if (m && m->settings.sharp_fractional) return "Sharp fractional";
    if (m && m->settings.linear_filter) return "Linear";
    return "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* m) {
    if (m && m->host.offers_affine_smoothing) m->settings.affine_smoothing = !m->settings.affine_smoothing;
}

void launcher_model_toggle_frame_blend(LauncherModel* m) {
    if (m && m->host.offers_frame_blend) m->settings.frame_blend = !m->settings.frame_blend;
}

void launcher_model_set_run_ahead(LauncherModel* m, int frames) {
    if (m && m->host.offers_run_ahead) m->settings.run_ahead = clamp_int(frames, 0, 4);
}

void launcher_model_toggle_widescreen(LauncherModel* m) {
    if (m && m->host.offers_widescreen) m->settings.widescreen = !m->settings.widescreen;
}

void launcher_model_toggle_adaptive_view(LauncherModel* m) {
    if (m && m->host.offers_adaptive_view) m->settings.adaptive_view = !m->settings.adaptive_view;
}

// Bit value 2 of aspect_mask offers aspect 1 and bit value 4 offers aspect 2. Aspect 0 needs no
// bit, so there is at least one choice to fall back on.
int launcher_model_aspect_offered(const LauncherModel* m, int aspect) {
    if (!m) return aspect == 0;
    switch (aspect) {
        case 0: return 1;
        case 1: return (m->host.aspect_mask & 2) ? 1 : 0;
        case 2: return (m->host.aspect_mask & 4) ? 1 : 0;
        default: return 0;
    }
}

int first_offered_aspect(const LauncherModel*) { return 0; }

// Returns 0 when the host has neither named aspects nor a mask; the view mode then works on the
// widescreen flag instead of the aspect. A mask of 4 gives 2 choices: aspect 0 and aspect 2.
int aspect_choice_count(const LauncherModel* m) {
    if (!m) return 0;
    if (host_aspects(m)) return m->host.aspect_count;
    if (!m->host.aspect_mask) return 0;
    return 1 + ((m->host.aspect_mask & 2) ? 1 : 0) + ((m->host.aspect_mask & 4) ? 1 : 0);
}

// Steps through the offered aspects, then adaptive view, then back to the start. With a mask of 4
// and adaptive view offered, aspect 0 goes to 2 (1 is passed over), then to adaptive, then to 0.
void launcher_model_cycle_view_mode(LauncherModel* m) {
    if (!m) return;
    VuvaziLauncherCSettings& s = m->settings;
    const int n = aspect_choice_count(m);
    if (adaptive_on(m)) {
        s.adaptive_view = 0;
        if (n == 0)
            s.widescreen = 0;
        else
            s.aspect = 0;
        return;
    }
    // Without aspects the cycle is native, widescreen, adaptive, with steps the host does not
    // offer left out. widescreen is cleared on entering adaptive view, so leaving it ends in
    // native.
    if (n == 0) {
        if (!s.widescreen && m->host.offers_widescreen) {
            s.widescreen = 1;
        } else if (m->host.offers_adaptive_view) {
            s.widescreen = 0;
            s.adaptive_view = 1;
        } else {
            s.widescreen = 0;
        }
        return;
    }
    int next = -1;
    if (host_aspects(m)) {
        const int cur = clamp_int(s.aspect, 0, m->host.aspect_count - 1);
        if (cur + 1 < m->host.aspect_count) next = cur + 1;
    } else {
        for (int a = clamp_int(s.aspect, 0, 2) + 1; a <= 2 && next < 0; ++a)
            if (launcher_model_aspect_offered(m, a)) next = a;
    }
    if (next >= 0)
        s.aspect = next;
    else if (m->host.offers_adaptive_view)
        s.adaptive_view = 1;
    else
        s.aspect = 0;
}

const char* launcher_model_aspect_label(const LauncherModel* m) {
    if (m && host_aspects(m)) {
        const char* name = m->host.aspect_names[clamp_int(m->settings.aspect, 0, m->host.aspect_count - 1)];
        return name ? name : "";
    }
    return kBuiltinAspects[clamp_int(m ? m->settings.aspect : 0, 0, 2)];
}

const char* launcher_model_view_mode_label(const LauncherModel* m) {
    if (!m) return "Native";
    if (adaptive_on(m)) return "Adaptive";
    if (aspect_choice_count(m) == 0) return m->settings.widescreen ? "16:9 fixed" : "Native";
    return launcher_model_aspect_label(m);
}

void launcher_model_cycle_aspect(LauncherModel* m) {
    if (!m) return;
    VuvaziLauncherCSettings& s = m->settings;
    // In fullscreen with adaptive view on, the aspect stays as it is.
    if (adaptive_on(m) && s.fullscreen) return;
    if (host_aspects(m)) {
        s.aspect = (clamp_int(s.aspect, 0, m->host.aspect_count - 1) + 1) % m->host.aspect_count;
        return;
    }
    if (!m->host.aspect_mask) return;
    // Staying at 0 is the wrap: after the last offered aspect the loop finds nothing and the cycle
    // returns to 4:3.
    int next = 0;
    for (int a = clamp_int(s.aspect, 0, 2) + 1; a <= 2; ++a)
        if (launcher_model_aspect_offered(m, a)) {
            next = a;
            break;
        }
    s.aspect = next;
}

void launcher_model_cycle_display_layout(LauncherModel* m) {
    if (!m || !m->host.display_layout_names || m->host.display_layout_count <= 0) return;
    int& v = m->settings.display_layout;
    // A negative value counts as layout 0, so the next one is 1. The modulo keeps a single layout
    // at 0.
    v = v < 0 ? 1 % m->host.display_layout_count
              : (clamp_int(v, 0, m->host.display_layout_count - 1) + 1) % m->host.display_layout_count;
}

const char* launcher_model_display_layout_label(const LauncherModel* m) {
    if (!m || !m->host.display_layout_names || m->host.display_layout_count <= 0) return "Default";
    const char* name =
        m->host.display_layout_names[clamp_int(m->settings.display_layout, 0, m->host.display_layout_count - 1)];
    return name ? name : "";
}

// A stored 0 stands for the default of 8, so a first press of +1 gives 9. The result stays within
// 1 to 16, which means that the stored 0 is not reached again this way.
int launcher_model_ws_cells_delta(LauncherModel* m, int delta) {
    if (!m || !m->profile || !m->profile->offers_ws_cells) return 0;
    int& v = m->settings.ws_cells;
    v = clamp_int((v == 0 ? 8 : v) + delta, 1, 16);
    return v;
}

const char* launcher_model_ws_cells_label(const LauncherModel* m) {
    static char label[16];
    const int v = m ? m->settings.ws_cells : 0;
    std::snprintf(label, sizeof label, "%d cells", v == 0 ? 8 : clamp_int(v, 1, 16));
    return label;
}

int launcher_model_cycle_window_size(LauncherModel* m) {
    if (!m) return 0;
    int& v = m->settings.window_width;
    v = cycle_next(v, kWindowWidths, 4, 1280);
    return v;
}

// The height follows from the width and aspect in whole numbers: 1280 gives 960 at 4:3, 720 at
// 16:9 and 548 at 21:9, where the fraction is dropped. Aspects above 2 are shown as 21:9.
const char* launcher_model_window_size_label(const LauncherModel* m) {
    static char label[32];
    int w = m ? m->settings.window_width : 960;
    if (w <= 0) w = 960;
    const int aspect = m ? m->settings.aspect : 0;
    const int h = aspect == 1 ? w * 9 / 16 : (aspect >= 2 ? w * 9 / 21 : w * 3 / 4);
    std::snprintf(label, sizeof label, "%d \xC3\x97 %d", w, h);
    return label;
}

void launcher_model_toggle_renderer(LauncherModel* m) {
    if (!m) return;
    int& v = m->settings.renderer;
    if (m->host.renderer_names && m->host.renderer_count > 0)
        v = (clamp_int(v, 0, m->host.renderer_count - 1) + 1) % m->host.renderer_count;
    else
        v = v == 0 ? 1 : 0;
}

int launcher_model_renderer_count(const LauncherModel* m) {
    return m && m->host.renderer_names && m->host.renderer_count > 0 ? m->host.renderer_count : 2;
}

// With host names, an index off the list or a null name gives an empty string. Otherwise there are
// just two names, and each index other than 0 gets the second.
const char* launcher_model_renderer_label_at(const LauncherModel* m, int i) {
    if (m && m->host.renderer_names && m->host.renderer_count > 0) {
        if (i < 0 || i >= m->host.renderer_count || !m->host.renderer_names[i]) return "";
        return m->host.renderer_names[i];
    }
    if (m && m->profile && m->profile->renderer_labels) return m->profile->renderer_labels[i == 0 ? 0 : 1];
    return i == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label(const LauncherModel* m) {
    int v = m ? m->settings.renderer : 0;
    // Clamped so that an out-of-range stored value shows a real name;
    // launcher_model_renderer_label_at would return an empty string for it.
    if (m && m->host.renderer_names && m->host.renderer_count > 0) v = clamp_int(v, 0, m->host.renderer_count - 1);
    return launcher_model_renderer_label_at(m, v);
}

void launcher_model_set_renderer(LauncherModel* m, int index) {
    if (!m || !m->host.offers_renderer) return;
    m->settings.renderer = clamp_int(index, 0, launcher_model_renderer_count(m) - 1);
}

// A mode outside 1 to 3 is ignored, not clamped, so a bad call keeps the player's choice.
void launcher_model_set_vsync(LauncherModel* m, int mode) {
    if (m && m->host.offers_vsync && mode >= 1 && mode <= 3) m->settings.vsync = mode;
}

void launcher_model_cycle_vsync(LauncherModel* m) {
    if (!m || !m->host.offers_vsync) return;
    int& v = m->settings.vsync;
    // The modes run 1 (on), 2 (off), 3 (adaptive) and back to 1. Other values are labelled "On"
    // like 1, so they move to 2 as well.
    v = (v >= 1 && v <= 3) ? v % 3 + 1 : 2;
}

void launcher_model_toggle_vsync(LauncherModel* m) {
    // Works on two states only: from adaptive it goes to off, and from off to on, so adaptive is
    // not reached again here.
    if (m && m->host.offers_vsync) m->settings.vsync = m->settings.vsync == 2 ? 1 : 2;
}

const char* launcher_model_vsync_label(const LauncherModel* m) {
    const int v = m ? m->settings.vsync : 1;
    return v == 2 ? "Off" : (v == 3 ? "Adaptive" : "On");
}

int launcher_model_cycle_supersampling(LauncherModel* m) {
    if (!m) return 0;
    int& v = m->settings.supersampling;
    // A value of 0 or less is shown as 1x and therefore moves to 2; 4 and above return to 1.
    v = v <= 0 ? 2 : (v >= 4 ? 1 : v + 1);
    return v;
}

const char* launcher_model_supersampling_label(const LauncherModel* m) {
    static char label[8];
    const int v = m ? m->settings.supersampling : 1;
    std::snprintf(label, sizeof label, "%dx", v > 1 ? (v > 4 ? 4 : v) : 1);
    return label;
}

int launcher_model_cycle_aa(LauncherModel* m) {
    if (!m) return 0;
    int& v = m->settings.antialiasing;
    v = cycle_next(v, kAaSteps, 4, 0);
    return v;
}

const char* launcher_model_aa_label(const LauncherModel* m) {
    switch (m ? m->settings.antialiasing : 0) {
        case 0: return "Off";
        case 2: return "2x";
        case 4: return "4x";
        case 8: return "8x";
        default: return "On";
    }
}

int launcher_model_toggle_texture_filter(LauncherModel* m) {
    if (!m) return 0;
    m->settings.texture_filter = m->settings.texture_filter ? 0 : 1;
    return m->settings.texture_filter;
}

const char* launcher_model_texture_filter_label(const LauncherModel* m) {
    return m && m->settings.texture_filter ? "Bilinear" : "Nearest";
}

void launcher_model_cycle_fmv_filter(LauncherModel* m) {
    if (!m || !m->host.offers_fmv_filter) return;
    int& v = m->settings.fmv_filter;
    // The label shows values outside 1 to 4 as "Bicubic", the same as 4, so they too move on to 1.
    v = (v >= 1 && v <= 4) ? v % 4 + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* m) {
    switch (m ? m->settings.fmv_filter : 4) {
        case 1: return "Nearest";
        case 2: return "Bilinear";
        case 3: return "Sharp";
        default: return "Bicubic";
    }
}

void launcher_model_set_shader_path(LauncherModel* m, const char* path) {
    if (!m || !m->host.offers_custom_shader) return;
    copy_text(m->settings.shader_path, path);
    // A chosen shader also sets the backend and the renderer. An empty path leaves both alone, and
    // clearing the shader later does not bring the earlier values back.
    if (m->settings.shader_path[0]) {
        m->settings.video_backend = 2;
        m->settings.renderer = 1;
    }
}

void launcher_model_clear_shader_path(LauncherModel* m) {
    if (m && m->host.offers_custom_shader) m->settings.shader_path[0] = '\0';
}

int launcher_model_toggle_geometry_correction(LauncherModel* m) {
    if (!m) return 0;
    m->settings.geometry_correction = m->settings.geometry_correction ? 0 : 1;
    return m->settings.geometry_correction;
}

int launcher_model_toggle_perspective_texturing(LauncherModel* m) {
    if (!m) return 0;
    m->settings.perspective_textures = m->settings.perspective_textures ? 0 : 1;
    return m->settings.perspective_textures;
}

// True when geometry correction is switched on but supersampling is below 2, so the page can tell
// the player about the combination.
int launcher_model_geometry_correction_inert(const LauncherModel* m) {
    return m && m->settings.geometry_correction && m->settings.supersampling < 2;
}

void launcher_model_cycle_screen_kind(LauncherModel* m) {
    if (!m) return;
    const int kinds = screen_kinds(m);
    int& v = m->settings.screen_model;
    v = v < 0 ? 1 % kinds : (clamp_int(v, 0, kinds - 1) + 1) % kinds;
}

const char* launcher_model_screen_kind_label(const LauncherModel* m) {
    const int v = m ? m->settings.screen_model : 0;
    // Uses the profile's names only if both the count and the table are present; otherwise the
    // index is held to the four built-in names.
    if (m && m->profile && m->profile->screen_kind_count > 0 && m->profile->screen_kinds)
        return m->profile->screen_kinds[clamp_int(v, 0, m->profile->screen_kind_count - 1)];
    return kDefaultScreenKinds[clamp_int(v, 0, 3)];
}

// Returns null for profiles other than "gb" and "gbc", so the caller must expect no note. The
// profile decides whether there is a note, but the host's system_id decides which of the two it
// is.
const char* launcher_model_screen_kind_note(const LauncherModel* m) {
    const bool gb = m && m->profile && m->profile->id &&
                    (std::strcmp(m->profile->id, "gbc") == 0 || std::strcmp(m->profile->id, "gb") == 0);
    if (!gb) return nullptr;
    return look_kind_note(m->host.system_id && std::strcmp(m->host.system_id, "gbc") == 0);
}

int launcher_model_toggle_frame_interp(LauncherModel* m) {
    if (!m) return 0;
    m->settings.frame_interp = m->settings.frame_interp ? 0 : 1;
    return m->settings.frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel* m) {
    if (m) m->settings.interp_fps = cycle_next(m->settings.interp_fps, kInterpFps, 6, 90);
}

const char* launcher_model_interp_fps_label(const LauncherModel* m) {
    static char label[16];
    const int v = m ? m->settings.interp_fps : 0;
    // 0 is a real choice, not a missing value: it follows the display's refresh rate and comes
    // between 240 and 90 in the cycle.
    if (v == 0) return "Display refresh";
    std::snprintf(label, sizeof label, "%d fps", v);
    return label;
}

int launcher_model_toggle_spu_hq(LauncherModel* m) {
    if (!m) return 0;
    m->settings.spu_hq = m->settings.spu_hq ? 0 : 1;
    return m->settings.spu_hq;
}

int launcher_model_toggle_skip_fmv(LauncherModel* m) {
    if (!m) return 0;
    m->settings.skip_fmv = m->settings.skip_fmv ? 0 : 1;
    return m->settings.skip_fmv;
}

int launcher_model_toggle_turbo_loads(LauncherModel* m) {
    if (!m) return 0;
    m->settings.turbo_loads = m->settings.turbo_loads ? 0 : 1;
    return m->settings.turbo_loads;
}

void launcher_model_toggle_rewind_enabled(LauncherModel* m) {
    if (m && m->host.offers_rewind) m->settings.rewind_enabled = !m->settings.rewind_enabled;
}

void launcher_model_cycle_rewind_depth(LauncherModel* m) {
    if (m && m->host.offers_rewind)
        m->settings.rewind_depth = cycle_next(m->settings.rewind_depth, kRewindDepths, 4, 100);
}

const char* launcher_model_rewind_depth_label(const LauncherModel* m) {
    static char label[16];
    int v = m ? m->settings.rewind_depth : 50;
    if (!on_list(v, kRewindDepths, 4)) v = 50;
    std::snprintf(label, sizeof label, "%d", v);
    return label;
}

void launcher_model_cycle_rewind_interval(LauncherModel* m) {
    if (m && m->host.offers_rewind)
        m->settings.rewind_interval = cycle_next(m->settings.rewind_interval, kRewindIntervals, 6, 30);
}

const char* launcher_model_rewind_interval_label(const LauncherModel* m) {
    static char label[16];
    int v = m ? m->settings.rewind_interval : 15;
    if (!on_list(v, kRewindIntervals, 6)) v = 15;
    std::snprintf(label, sizeof label, "%d", v);
    return label;
}

void launcher_model_toggle_integer_scale(LauncherModel* m) {
    if (m && m->host.offers_integer_scale) m->settings.integer_scale = !m->settings.integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel* m) {
    if (m && m->host.offers_hd_pack) m->settings.hd_pack = !m->settings.hd_pack;
}

void launcher_model_set_hdpack_dir(LauncherModel* m, const char* path) {
    if (m) copy_text(m->settings.hd_pack_dir, path);
}

// Needs only language_count, while the label also needs the names; with a count but no names the
// setting still cycles and the label is empty.
void launcher_model_cycle_language(LauncherModel* m) {
    if (m && m->host.language_count > 0)
        m->settings.language =
            (clamp_int(m->settings.language, 0, m->host.language_count - 1) + 1) % m->host.language_count;
}

const char* launcher_model_language_label(const LauncherModel* m) {
    if (!m || !m->host.language_names || m->host.language_count <= 0) return "";
    const char* name = m->host.language_names[clamp_int(m->settings.language, 0, m->host.language_count - 1)];
    return name ? name : "";
}

int launcher_model_cycle_deadzone_pct(LauncherModel* m) {
    if (!m) return 0;
    // The value is held to 0 to 50, rounded down to a multiple of 5 and raised by 5: 12 becomes
    // 15, and 50 becomes 55, which wraps to 0. Both deadzone entries get the result, so the label
    // may read just the first.
    int v = clamp_int(m->settings.deadzone[0], 0, 50) / 5 * 5 + 5;
    if (v > 50) v = 0;
    m->settings.deadzone[0] = m->settings.deadzone[1] = v;
    return v;
}

const char* launcher_model_deadzone_pct_label(const LauncherModel* m) {
    static char label[8];
    std::snprintf(label, sizeof label, "%d%%", clamp_int(m ? m->settings.deadzone[0] : 0, 0, 50));
    return label;
}

// ---- Audio ----

int launcher_model_cycle_freq(LauncherModel* m) {
    if (!m) return 0;
    m->settings.sample_rate = cycle_next(m->settings.sample_rate, kSampleRates, 4, 32000);
    return m->settings.sample_rate;
}

const char* launcher_model_freq_label(const LauncherModel* m) {
    static char label[24];
    std::snprintf(label, sizeof label, "%d Hz", m ? m->settings.sample_rate : 0);
    return label;
}

int launcher_model_volume_delta(LauncherModel* m, int delta) {
    if (!m) return 0;
    // A stored volume above 100 (the game takes up to 200) is not cut by a
    // press of "+"; "-" steps down from it.
    m->settings.volume = clamp_int(m->settings.volume + delta, 0, std::max(100, (int)m->settings.volume));
    return m->settings.volume;
}

void launcher_model_set_audio_device(LauncherModel* m, const char* name) {
    if (m) copy_text(m->settings.audio_device, name);
}

const char* launcher_model_audio_device_label(const LauncherModel* m) {
    return m && m->settings.audio_device[0] ? m->settings.audio_device : "(system default)";
}

void launcher_model_toggle_msu1(LauncherModel* m) {
    if (m && m->host.offers_msu1) m->settings.msu1_enabled = !m->settings.msu1_enabled;
}

void launcher_model_set_msu1_dir(LauncherModel* m, const char* path) {
    if (m) copy_text(m->settings.msu1_dir, path);
}

// ---- Devices: multitap, stylus, light gun, solar sensor ----

int launcher_model_multitap_available(const LauncherModel* m) {
    return m && m->host.player_count > 2 && lm::profile_is(m, "psx");
}

int launcher_model_multitap_enabled(const LauncherModel* m) {
    return launcher_model_multitap_available(m) && m->settings.multitap;
}

// On a "psx" profile with more than two players, the others stay hidden until the multitap is on.
// Other profiles show the host's count, held to 1 up to VUVAZI_PLAYERS.
int launcher_model_visible_player_count(const LauncherModel* m) {
    if (!m) return 1;
    const int players = clamp_int(m->host.player_count, 1, VUVAZI_PLAYERS);
    if (lm::profile_is(m, "psx") && players > 2 && !m->settings.multitap) return 2;
    return players;
}

void launcher_model_toggle_multitap(LauncherModel* m) {
    if (!launcher_model_multitap_available(m)) return;
    m->settings.multitap = !m->settings.multitap;
    const int visible = m->settings.multitap ? VUVAZI_PLAYERS : 2;
    // selected_player counts from 0. If player index 3 was selected when the multitap goes off, it
    // moves to 1, the last one still visible.
    if (m->selected_player >= visible) m->selected_player = visible - 1;
}

// Left out when the host has one pad mode for everybody and that mode is 2. With a pad mode for
// each player, the default mode does not matter.
int launcher_model_multitap_analog_available(const LauncherModel* m) {
    return m && m->host.player_count > 2 && lm::profile_is(m, "psx") &&
           !(!m->host.per_player_pad_mode && m->host.default_pad_mode == 2);
}

int launcher_model_multitap_analog_enabled(const LauncherModel* m) {
    return launcher_model_multitap_analog_available(m) && m->settings.multitap_analog;
}

void launcher_model_toggle_multitap_analog(LauncherModel* m) {
    if (launcher_model_multitap_analog_available(m)) m->settings.multitap_analog = !m->settings.multitap_analog;
}

int launcher_model_virtual_stylus_available(const LauncherModel* m) { return m && m->host.offers_virtual_stylus; }

// Only a negative value means off, so a zeroed setting counts as on. The toggle writes -1 or 1.
int launcher_model_virtual_stylus_enabled(const LauncherModel* m) {
    return launcher_model_virtual_stylus_available(m) && m->settings.virtual_stylus >= 0;
}

void launcher_model_toggle_virtual_stylus(LauncherModel* m) {
    if (launcher_model_virtual_stylus_available(m)) m->settings.virtual_stylus = m->settings.virtual_stylus >= 0 ? -1 : 1;
}

// One writer serves every model in the process. With a null writer the light-gun toggles still
// change the model but pass nothing on.
void launcher_model_set_zapper_writer(void (*writer)(int, int)) { s_zapper_writer = writer; }

void launcher_model_toggle_zapper_mouse(LauncherModel* m) {
    if (!m || !m->host.offers_zapper) return;
    m->zapper_mouse = !m->zapper_mouse;
    // Both flags go out together, since the writer takes the whole pair; the crosshair toggle does
    // the same.
    if (s_zapper_writer) s_zapper_writer(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_toggle_zapper_crosshair(LauncherModel* m) {
    if (!m || !m->host.offers_zapper) return;
    m->zapper_crosshair = !m->zapper_crosshair;
    if (s_zapper_writer) s_zapper_writer(m->zapper_mouse, m->zapper_crosshair);
}

void launcher_model_set_solar_zip(LauncherModel* m, const char* text) {
    if (m && m->host.offers_solar) trimmed_copy(m->settings.solar_zip, sizeof m->settings.solar_zip, text);
}

void launcher_model_set_solar_country(LauncherModel* m, const char* text) {
    if (m && m->host.offers_solar) trimmed_copy(m->settings.solar_country, sizeof m->settings.solar_country, text);
}

// Any value other than 0 is stored as 1, so the setting holds only 0 or 1 after a call.
void launcher_model_set_solar_source(LauncherModel* m, int source) {
    if (m && m->host.offers_solar) m->settings.solar_source = source ? 1 : 0;
}

void launcher_model_set_solar_manual_step(LauncherModel* m, int step) {
    if (m && m->host.offers_solar) m->settings.solar_manual_step = clamp_int(step, 0, 8);
}

// Held to 300 to 1200, so an input of 0 becomes 300 and a zero level cannot be stored from here.
void launcher_model_set_solar_full_sun(LauncherModel* m, int watts) {
    if (m && m->host.offers_solar) m->settings.solar_full_sun = clamp_int(watts, 300, 1200);
}

}  // extern "C"
