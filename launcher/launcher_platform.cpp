// The launcher window, its textures, controllers and pickers.
#include "launcher/launcher_platform.h"

#include <GLES2/gl2.h>
#include <stb/stb_image.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_dialog.h"
#include "host/host_files.h"
#include "launcher/launcher_debug.h"

namespace {

bool s_quit_sdl = true;

struct PadSlot {
    int instance_id;
    SDL_GameController* controller;  // null = free
    int gyro_enabled;
};
PadSlot s_open[LAUNCHER_MAX_GAMEPADS];

bool names_utf8(const char* locale) {
    if (!locale) return false;
    std::string l(locale);
    for (char& c : l) c = (char)tolower((unsigned char)c);
    return l.find("utf-8") != std::string::npos || l.find("utf8") != std::string::npos;
}

// SDL hands X11 the title as UTF-8 (_NET_WM_NAME, and WM_NAME as
// UTF8_STRING) only while the C library's character type is UTF-8; under
// the default "C" locale it stores the UTF-8 bytes as a Latin-1 WM_NAME and
// the window manager shows "Vellora â..." for an em dash. The character type
// is switched for the call only: the launcher runs before any other thread.
void set_window_title_utf8(SDL_Window* window, const char* title) {
    const char* current = setlocale(LC_CTYPE, nullptr);
    const std::string before = current ? current : "C";
    bool switched = false;
    if (!names_utf8(before.c_str())) {
        for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
            if (setlocale(LC_CTYPE, name)) {
                switched = true;
                break;
            }
        }
    }
    SDL_SetWindowTitle(window, title);
    if (switched) setlocale(LC_CTYPE, before.c_str());
}

float env_force_scale() { return launcher_parse_force_scale(SDL_getenv("LNG_FORCE_SCALE")); }

void quit_sdl_if_owned() {
    if (s_quit_sdl) SDL_Quit();
}

// The usable area of a display, or the forced one.
bool usable_bounds(int display, SDL_Rect* out) {
    if (forced_usable_bounds(out)) return true;
    if (display < 0) display = 0;
    return SDL_GetDisplayUsableBounds(display, out) == 0 && out->w > 0 && out->h > 0;
}

// Sizes the window for the UI scale: the request in physical pixels, kept
// inside the free part of the display, or maximised when it does not fit.
void dpi_fit(LauncherPlatform* p, int req_w, int req_h) {
    float s = p->mouse_ratio > 0 ? p->mouse_ratio : 1.0f;
    const int tw = (int)(req_w * s), th = (int)(req_h * s);
    SDL_Rect b;
    if (!usable_bounds(SDL_GetWindowDisplayIndex(p->window), &b)) {
        if (s != 1.0f) {
            SDL_SetWindowSize(p->window, tw, th);
            SDL_SetWindowPosition(p->window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        }
        launcher_platform_refresh_metrics(p);
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right);
    const int m = 2 * (int)(s * 16);
    const int fw = b.w - left - right - m, fh = b.h - top - bottom - m;
    int w = tw, h = th;
    bool maximise = false;
    if (fw > 0 && fh > 0 && (tw > fw || th > fh)) {
        w = std::min(tw, fw);
        h = std::min(th, fh);
        maximise = true;
    }
    SDL_SetWindowSize(p->window, w, h);
    const int x = std::max(b.x + left, b.x + left + (b.w - (left + w + right)) / 2);
    const int y = std::max(b.y + top, b.y + top + (b.h - (top + h + bottom)) / 2);
    SDL_SetWindowPosition(p->window, x, y);
    if (maximise) SDL_MaximizeWindow(p->window);
    launcher_platform_refresh_metrics(p);
}

LauncherTexture upload_rgba(unsigned char* pixels, int w, int h) {
    LauncherTexture t = {0, 0, 0};
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id) return t;
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, 0);
    t.id = id;
    t.width = w;
    t.height = h;
    return t;
}

PadSlot* slot_of(int instance_id) {
    for (PadSlot& s : s_open)
        if (s.controller && s.instance_id == instance_id) return &s;
    return nullptr;
}

void close_slot(PadSlot& s) {
    if (!s.controller) return;
    if (s.gyro_enabled) SDL_GameControllerSetSensorEnabled(s.controller, SDL_SENSOR_GYRO, SDL_FALSE);
    SDL_GameControllerClose(s.controller);
    s = PadSlot{0, nullptr, 0};
}

// "*.ext" patterns joined as the dialog layer's "*.a;*.b".
std::string join_patterns(const char* const* patterns, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) {
        if (!patterns[i] || !patterns[i][0]) continue;
        if (!all.empty()) all.push_back(';');
        all += patterns[i];
    }
    return all;
}

int run_picker(int kind, const char* title, const char* const* patterns, int count, const char* description,
               char* out, size_t size, const char* start = nullptr) {
    if (count < 0) count = 0;
    const std::string joined = patterns ? join_patterns(patterns, count) : std::string();
    GBHostFileFilter filter = {description && description[0] ? description : "Files", joined.c_str()};
    GBHostFileRequest request = {kind, title, joined.empty() ? nullptr : &filter, joined.empty() ? 0 : 1, 0, start};
    return gb_host_file_dialog(&request, out, size);
}

}  // namespace

// ---- pure rules ----

void launcher_fit_request(int width, int height, bool have_area, int area_w, int area_h, int* out_w, int* out_h) {
    *out_w = width;
    *out_h = height;
    if (!have_area || width <= 0 || height <= 0) return;
    const int aw = area_w - 64, ah = area_h - 64;
    if (aw <= 0 || ah <= 0 || (width <= aw && height <= ah)) return;
    const double f = std::min((double)aw / width, (double)ah / height);
    if (f >= 1.0) return;
    // A tiny epsilon keeps an exact fit (656 / 880 of 1100 is 820) from
    // truncating one pixel short.
    const int w = (int)(width * f + 1e-9), h = (int)(height * f + 1e-9);
    *out_w = (w <= 819 && aw > 819) ? 820 : std::min(w ? w : width, aw);
    *out_h = (ah > 599 && h < 600) ? 600 : std::min(h ? h : height, ah);
}

float launcher_parse_force_scale(const char* text) {
    if (!text || !text[0]) return 0;
    char* end = nullptr;
    const double v = strtod(text, &end);
    if (end == text) return 0;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end) return 0;
    if (!(v > 1.0 && v <= 4.0)) return 0;
    return (float)v;
}

int launcher_parse_usable_bounds(const char* text, SDL_Rect* out) {
    if (!text || !out) return 0;
    int w = 0, h = 0;
    char tail = 0;
    if (sscanf(text, "%dx%d%c", &w, &h, &tail) != 2 || w <= 0 || h <= 0) return 0;
    *out = SDL_Rect{0, 0, w, h};
    return 1;
}

LauncherMetrics launcher_compute_metrics(int w, int h, int dw, int dh, float dpi, float forced_scale) {
    float s = (w > 0 && dw > 0) ? (float)dw / (float)w : 1.0f;
    if (s <= 1.001f && dpi > 0) s = std::max(s, dpi / 96.0f);
    const bool forced = forced_scale > 0;
    if (forced) s = forced_scale;
    LauncherMetrics m = {w, h, s, 1.0f};
    if (w > 0 && s > 1.0f && (w == dw || forced)) {
        const int lw = (int)(dw / s);
        m.ui_width = lw;
        m.ui_height = (int)(dh / s);
        if (lw > 0) m.mouse_ratio = (float)w / (float)lw;
    }
    return m;
}

bool launcher_path_matches_patterns(const char* path, const char* const* patterns, int count) {
    if (!path) return false;
    const char* name = path;
    for (const char* c = path; *c; ++c)
        if (*c == '/' || *c == '\\') name = c + 1;
    const char* dot = strrchr(name, '.');
    for (int i = 0; i < count; ++i) {
        const char* pat = patterns ? patterns[i] : nullptr;
        if (!pat) continue;
        if (strcmp(pat, "*") == 0 || strcmp(pat, "*.*") == 0) return true;
        if (dot && strncmp(pat, "*.", 2) == 0 && SDL_strcasecmp(pat + 2, dot + 1) == 0) return true;
    }
    return false;
}

int forced_usable_bounds(SDL_Rect* out) { return launcher_parse_usable_bounds(SDL_getenv("LNG_FORCE_USABLE_BOUNDS"), out); }

int launcher_platform_window_room(const LauncherPlatform* p, int* width, int* height) {
    if (!p || !p->window || !width || !height) return 0;
    SDL_Rect area{};
    if (!usable_bounds(SDL_GetWindowDisplayIndex(p->window), &area)) return 0;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(p->window, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    *width = std::max(area.w - std::max(left, 0) - std::max(right, 0), 1);
    *height = std::max(area.h - std::max(top, 0) - std::max(bottom, 0), 1);
    return 1;
}

// ---- window ----

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
    if (!p) return 0;
    *p = LauncherPlatform{};
    launcher_boot_timing_mark("lkv:platform_open:begin");
    SDL_SetMainReady();
    // The first three matter only on Windows; harmless elsewhere.
    SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
    SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
    SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
    SDL_SetHintWithPriority("SDL_GAMECONTROLLER_USE_BUTTON_LABELS", "0", SDL_HINT_DEFAULT);
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
        return 0;
    }
    SDL_version v;
    SDL_GetVersion(&v);
    fprintf(stderr, "[launcher] SDL runtime %u.%u.%u (%s)\n", v.major, v.minor, v.patch, SDL_GetRevision());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

    int w = width, h = height;
    if (width > 0 && height > 0) {
        SDL_Rect b;
        const bool have = usable_bounds(0, &b);
        launcher_fit_request(width, height, have, have ? b.w : 0, have ? b.h : 0, &w, &h);
    }
    if (float forced = env_force_scale(); forced > 0) {
        w = (int)(width * forced);
        h = (int)(height * forced);
    }
    p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                                 SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!p->window) {
        fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
        quit_sdl_if_owned();
        return 0;
    }
    set_window_title_utf8(p->window, title ? title : "Launcher");
    p->gl_context = SDL_GL_CreateContext(p->window);
    if (!p->gl_context) {
        fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
        SDL_DestroyWindow(p->window);
        p->window = nullptr;
        quit_sdl_if_owned();
        return 0;
    }
    SDL_GL_MakeCurrent(p->window, p->gl_context);
    SDL_GL_SetSwapInterval(1);
    SDL_RaiseWindow(p->window);
    launcher_platform_refresh_metrics(p);
    if (width > 0 && height > 0) dpi_fit(p, width, height);
    launcher_boot_timing_mark("lkv:platform_open:window+gl_ready");
    return 1;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
    if (!p || !p->window) return;
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(p->window, &w, &h);
    SDL_GL_GetDrawableSize(p->window, &dw, &dh);
    p->drawable_width = dw;
    p->drawable_height = dh;
    float dpi = 0, hdpi = 0, vdpi = 0;
    const int display = SDL_GetWindowDisplayIndex(p->window);
    if (SDL_GetDisplayDPI(display < 0 ? 0 : display, &dpi, &hdpi, &vdpi) != 0) hdpi = 0;
    const LauncherMetrics m = launcher_compute_metrics(w, h, dw, dh, hdpi, env_force_scale());
    p->ui_scale = m.ui_scale;
    p->mouse_ratio = m.mouse_ratio;
    p->ui_width = m.ui_width;
    p->ui_height = m.ui_height;
}

void launcher_platform_present(LauncherPlatform* p) {
    if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
    if (p) {
        if (p->gl_context) SDL_GL_DeleteContext(p->gl_context);
        if (p->window) SDL_DestroyWindow(p->window);
        p->gl_context = nullptr;
        p->window = nullptr;
    }
    SDL_GL_ResetAttributes();
    quit_sdl_if_owned();
}

void launcher_platform_set_quit_sdl(int on) { s_quit_sdl = on != 0; }
int launcher_platform_quits_sdl(void) { return s_quit_sdl ? 1 : 0; }

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
    if (!p || !p->window || !path || !path[0]) return;
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom(px, w, h, 32, 4 * w, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u);
    if (s) {
        SDL_SetWindowIcon(p->window, s);
        SDL_FreeSurface(s);
    }
    launcher_image_free(px);
}

// ---- pictures ----

unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height) {
    if (width) *width = 0;
    if (height) *height = 0;
    if (!path || !path[0]) return nullptr;
    // The host's reader, not stb's own fopen: a FIFO in a picture's place
    // would stop the launcher before its window.
    std::string data;
    if (!host_read_file(path, kHostPictureFileMax, data) || data.empty()) return nullptr;
    int w = 0, h = 0, n = 0;
    unsigned char* px =
        stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(data.data()), int(data.size()), &w, &h, &n, 4);
    if (!px) return nullptr;
    if (w <= 0 || h <= 0) {
        stbi_image_free(px);
        return nullptr;
    }
    if (width) *width = w;
    if (height) *height = h;
    return px;
}

void launcher_image_free(unsigned char* pixels) {
    if (pixels) stbi_image_free(pixels);
}

namespace {

LauncherTexture load_texture(const char* path, bool keyed, int tolerance) {
    int w = 0, h = 0;
    unsigned char* px = launcher_image_load_rgba(path, &w, &h);
    if (!px) return LauncherTexture{0, 0, 0};
    if (keyed) launcher_colorkey_rgba(px, w, h, tolerance);
    LauncherTexture t = upload_rgba(px, w, h);
    launcher_image_free(px);
    return t;
}

}  // namespace

void launcher_colorkey_rgba(unsigned char* px, int w, int h, int tolerance) {
    if (!px || w <= 0 || h <= 0) return;
    if (tolerance < 0) tolerance = 0;
    const int kr = px[0], kg = px[1], kb = px[2];
    for (size_t i = 0, n = (size_t)w * h; i < n; ++i) {
        unsigned char* q = px + i * 4;
        const int d = std::max({std::abs(q[0] - kr), std::abs(q[1] - kg), std::abs(q[2] - kb)});
        if (d <= tolerance) q[3] = 0;
    }
}

LauncherTexture launcher_texture_load(const char* path) { return load_texture(path, false, 0); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
    return load_texture(path, true, tolerance < 0 ? 0 : tolerance);
}

void launcher_texture_free(LauncherTexture* t) {
    if (!t) return;
    if (t->id) {
        GLuint id = t->id;
        glDeleteTextures(1, &id);
    }
    t->id = 0;
}

// ---- controllers ----

int launcher_input_poll(LauncherGamepadInfo* out, int capacity, int gyro) {
    const int cap = std::max(0, std::min(capacity, (int)LAUNCHER_MAX_GAMEPADS));
    if (out)
        for (int i = 0; i < cap; ++i) out[i] = LauncherGamepadInfo{};
    int filled = 0;
    const int devices = SDL_NumJoysticks();
    for (int d = 0; d < devices && out && filled < cap; ++d) {
        if (!SDL_IsGameController(d)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(d);
        if (id < 0) continue;
        LauncherGamepadInfo& info = out[filled++];
        info.instance_id = id;
        const char* name = SDL_GameControllerNameForIndex(d);
        snprintf(info.name, sizeof info.name, "%s", name && name[0] ? name : "Gamepad");
        SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(d), info.guid, sizeof info.guid);
        PadSlot* slot = slot_of(id);
        if (!slot) {
            for (PadSlot& s : s_open) {
                if (s.controller) continue;
                SDL_GameController* gc = SDL_GameControllerOpen(d);
                if (!gc) break;
                s = PadSlot{id, gc, 0};
                slot = &s;
                char* mapping = SDL_GameControllerMapping(gc);
                fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", (unsigned)id,
                        name && name[0] ? name : "Gamepad", info.guid[0] ? info.guid : "unknown",
                        mapping ? mapping : "");
                if (mapping) SDL_free(mapping);
                if (gyro && SDL_GameControllerHasSensor(gc, SDL_SENSOR_GYRO))
                    s.gyro_enabled = SDL_GameControllerSetSensorEnabled(gc, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
                break;
            }
        }
        if (!slot) continue;
        if (gyro) {
            if (!slot->gyro_enabled && SDL_GameControllerHasSensor(slot->controller, SDL_SENSOR_GYRO))
                slot->gyro_enabled =
                    SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
            float v[3] = {0, 0, 0};
            if (slot->gyro_enabled &&
                SDL_GameControllerGetSensorData(slot->controller, SDL_SENSOR_GYRO, v, 3) == 0) {
                info.gyro_present = 1;
                info.gyro_rate = v[2];
            }
        } else if (slot->gyro_enabled) {
            SDL_GameControllerSetSensorEnabled(slot->controller, SDL_SENSOR_GYRO, SDL_FALSE);
            slot->gyro_enabled = 0;
        }
    }
    for (PadSlot& s : s_open) {
        if (!s.controller) continue;
        bool listed = false;
        for (int i = 0; i < filled; ++i) listed = listed || out[i].instance_id == s.instance_id;
        if (!listed) close_slot(s);
    }
    return filled;
}

int launcher_input_gamepad_at_rest(int instance_id) {
    PadSlot* s = slot_of(instance_id);
    if (!s) return 1;
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(s->controller, (SDL_GameControllerButton)b)) return 0;
    for (int a = 0; a < 6; ++a) {
        const int v = SDL_GameControllerGetAxis(s->controller, (SDL_GameControllerAxis)a);
        if (v < -7999 || v > 7999) return 0;
    }
    return 1;
}

uint32_t launcher_input_gamepad_button_mask(int instance_id) {
    PadSlot* s = slot_of(instance_id);
    if (!s) return 0;
    uint32_t mask = 0;
    for (int b = 0; b <= 20; ++b)
        if (SDL_GameControllerGetButton(s->controller, (SDL_GameControllerButton)b)) mask |= 1u << b;
    return mask;
}

void launcher_input_shutdown(void) {
    for (PadSlot& s : s_open) close_slot(s);
}

int launcher_input_open_slot_count(void) {
    int n = 0;
    for (const PadSlot& s : s_open) n += s.controller != nullptr;
    return n;
}

// ---- pickers ----

// A scripted chooser answers as the desktop's would.
int launcher_native_file_picker_available(void) { return gb_host_dialog_available() || gb_host_dialog_scripted(); }

int launcher_pick_rom(char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    return run_picker(GB_HOST_DIALOG_OPEN_FILE, "Select game file", nullptr, 0, nullptr, out, size) ==
           GB_HOST_DIALOG_CHOSEN;
}

int launcher_pick_folder(const char* title, char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    return run_picker(GB_HOST_DIALOG_OPEN_FOLDER, title ? title : "Select folder", nullptr, 0, nullptr, out, size) ==
           GB_HOST_DIALOG_CHOSEN;
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* out, size_t size) {
    if (!out || size == 0) return 0;
    out[0] = '\0';
    return run_picker(GB_HOST_DIALOG_SAVE_FILE, title ? title : "Save file", patterns, count, description, out, size) ==
           GB_HOST_DIALOG_CHOSEN;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* out, size_t size) {
    return launcher_try_pick_file_at(title, patterns, count, description, nullptr, out, size);
}

int launcher_try_pick_file_at(const char* title, const char* const* patterns, int count, const char* description,
                              const char* start, char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    if (count < 0) count = 0;
    const int r = run_picker(GB_HOST_DIALOG_OPEN_FILE, title ? title : "Select file", patterns, count, description, out,
                             size, start);
    if (r == GB_HOST_DIALOG_UNAVAILABLE) return -1;
    if (r != GB_HOST_DIALOG_CHOSEN) return 0;
    if (count == 0 || !patterns) return 1;
    if (launcher_path_matches_patterns(out, patterns, count)) return 1;
    gb_host_warning_box(title && title[0] ? title : "Select file",
                        "That file type is not allowed for this picker.\nPlease choose a file matching the filter "
                        "(for PlayStation discs, select the .cue sheet).");
    out[0] = '\0';
    return 0;
}

int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* out,
                       size_t size) {
    return launcher_try_pick_file(title, patterns, count, description, out, size) == 1 ? 1 : 0;
}
