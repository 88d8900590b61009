// The scripted driver, screenshots, boot timing and the text lookup.
#include "launcher/launcher_debug.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_png.h"
#include "launcher/launcher_platform.h"

namespace {

char g_script[LAUNCHER_SCRIPT_MAX_CHARS + 1];
const char* g_cmds[LAUNCHER_SCRIPT_MAX_COMMANDS];
int g_cmd_count = 0;
int g_cmd_index = 0;
int g_wait_frames = 0;
bool g_active = false;
char s_text[256];

struct ViewName {
    const char* name;
    int view;
};
const ViewName kViewNames[] = {
    {"dashboard", 0}, {"settings", 1},     {"controller", 2}, {"netplay", 3},
    {"assist_tools", 5}, {"credits", 6}, {"lobby", 7},      {"netplay_mode", 8},
};

bool starts_with(const char* s, const char* prefix, const char** rest) {
    const size_t n = strlen(prefix);
    if (strncmp(s, prefix, n) != 0) return false;
    *rest = s + n;
    return true;
}

void push_mouse_click(LauncherPlatform* p, float x, float y) {
    const Uint32 window_id = p && p->window ? SDL_GetWindowID(p->window) : 0;
    if (p && p->window) SDL_WarpMouseInWindow(p->window, (int)x, (int)y);
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window_id;
    e.motion.x = (Sint32)x;
    e.motion.y = (Sint32)y;
    SDL_PushEvent(&e);
    for (Uint32 type : {(Uint32)SDL_MOUSEBUTTONDOWN, (Uint32)SDL_MOUSEBUTTONUP}) {
        SDL_zero(e);
        e.type = type;
        e.button.windowID = window_id;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = (Sint32)x;
        e.button.y = (Sint32)y;
        SDL_PushEvent(&e);
    }
}

void run_command(LauncherPlatform* p, const LauncherDebugOps* ops, void* model, const char* cmd) {
    const char* arg = nullptr;
    if (starts_with(cmd, "view:", &arg)) {
        const int view = launcher_debug_view_index(arg);
        if (view >= 0 && ops->set_view) ops->set_view(model, view);
    } else if (starts_with(cmd, "player:", &arg)) {
        int n = atoi(arg);
        n = n < 0 ? 0 : n > 7 ? 7 : n;
        if (ops->set_player) ops->set_player(model, n);
    } else if (starts_with(cmd, "capbtn:", &arg)) {
        if (ops->begin_capture) ops->begin_capture(model, atoi(arg));
    } else if (starts_with(cmd, "caphk:", &arg)) {
        if (ops->begin_hk_capture) ops->begin_hk_capture(model, atoi(arg));
    } else if (starts_with(cmd, "size:", &arg)) {
        int w = 0, h = 0;
        if (sscanf(arg, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && p && p->window) {
            SDL_SetWindowSize(p->window, w, h);
            launcher_platform_refresh_metrics(p);
        }
    } else if (starts_with(cmd, "click:", &arg)) {
        float x = 0, y = 0;
        if (sscanf(arg, "%f,%f", &x, &y) == 2) push_mouse_click(p, x, y);
    } else if (starts_with(cmd, "key:", &arg)) {
        SDL_Keycode key = strcmp(arg, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(arg);
        if (key == SDLK_UNKNOWN) fprintf(stderr, "[dbg] unknown key: %s\n", arg);
        else synth_key(key);
    } else if (starts_with(cmd, "text:", &arg)) {
        snprintf(s_text, sizeof s_text, "%s", arg);
        SDL_Event e;
        SDL_zero(e);
        e.type = SDL_TEXTINPUT;
        // SDL's text event holds 32 bytes: at most 31 and the NUL.
        snprintf(e.text.text, sizeof e.text.text, "%s", arg);
        SDL_PushEvent(&e);
    } else if (starts_with(cmd, "wait:", &arg)) {
        g_wait_frames = atoi(arg);
    } else if (starts_with(cmd, "shot:", &arg)) {
        if (p && p->drawable_width > 0 && p->drawable_height > 0)
            launcher_capture_png(arg, p->drawable_width, p->drawable_height);
    } else if (strcmp(cmd, "quit") == 0) {
        if (ops->set_exit_code) ops->set_exit_code(model, 2);
    } else {
        fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
    }
}

// Boot timing.
int s_timing = -1;  // -1 undecided, 0 off, 1 on
Uint64 s_freq = 0, s_start = 0, s_last = 0;

}  // namespace

void launcher_debug_init(void) { launcher_debug_init_from(SDL_getenv("LNG_SCRIPT")); }

void launcher_debug_init_from(const char* script) {
    g_cmd_count = 0;
    g_cmd_index = 0;
    g_wait_frames = 0;
    g_active = false;
    s_text[0] = '\0';
    if (!script || !script[0]) return;
    snprintf(g_script, sizeof g_script, "%s", script);
    char* piece = g_script;
    while (piece && *piece) {
        char* semi = strchr(piece, ';');
        if (semi) *semi = '\0';
        char* cmd = piece;
        while (*cmd == ' ') ++cmd;  // leading spaces only; tabs and trailing blanks stay
        if (*cmd) {
            if (g_cmd_count == LAUNCHER_SCRIPT_MAX_COMMANDS) break;
            g_cmds[g_cmd_count++] = cmd;
        }
        piece = semi ? semi + 1 : nullptr;
    }
    g_active = g_cmd_count > 0;
    if (g_active) fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

int launcher_debug_active(void) { return g_active ? 1 : 0; }
int launcher_debug_command_count(void) { return g_cmd_count; }
const char* launcher_debug_command(int index) {
    return index >= 0 && index < g_cmd_count ? g_cmds[index] : nullptr;
}
const char* launcher_debug_last_text(void) { return s_text; }

int launcher_debug_view_index(const char* name) {
    if (!name) return -1;
    for (const ViewName& v : kViewNames)
        if (strcmp(v.name, name) == 0) return v.view;
    return -1;
}

void launcher_debug_step_ops(LauncherPlatform* platform, const LauncherDebugOps* ops, void* model) {
    if (!g_active || !ops || !ops->exit_code || ops->exit_code(model) != 0) return;
    if (g_wait_frames > 0) {
        --g_wait_frames;
        return;
    }
    if (g_cmd_index >= g_cmd_count) {
        if (ops->set_exit_code) ops->set_exit_code(model, 2);
        return;
    }
    run_command(platform, ops, model, g_cmds[g_cmd_index++]);
}

int launcher_capture_png(const char* path, int width, int height) {
    if (!path || width <= 0 || height <= 0) {
        fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "(null)");
        return 0;
    }
    std::vector<unsigned char> rgba, rgb;
    try {
        rgba.resize((size_t)width * height * 4);
        rgb.resize((size_t)width * height * 3);
    } catch (...) {
        fprintf(stderr, "[dbg] shot FAILED -> %s\n", path);
        return 0;
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // GL's first row is the bottom of the window.
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = &rgba[(size_t)(height - 1 - y) * width * 4];
        unsigned char* dst = &rgb[(size_t)y * width * 3];
        for (int x = 0; x < width; ++x) {
            dst[x * 3 + 0] = src[x * 4 + 0];
            dst[x * 3 + 1] = src[x * 4 + 1];
            dst[x * 3 + 2] = src[x * 4 + 2];
        }
    }
    std::string why;
    if (!host_write_png(path, rgb.data(), width, height, 3, width * 3, &why)) {
        fprintf(stderr, "[dbg] shot FAILED -> %s: %s\n", path, why.c_str());
        return 0;
    }
    fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
    return 1;
}

void synth_key(SDL_Keycode key) {
    for (Uint32 type : {(Uint32)SDL_KEYDOWN, (Uint32)SDL_KEYUP}) {
        SDL_Event e;
        SDL_zero(e);
        e.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        SDL_PushEvent(&e);
    }
}

bool launcher_boot_timing_wanted(const char* psx_value, const char* lng_value, bool have_counter) {
    const char* v = psx_value && psx_value[0] ? psx_value : lng_value && lng_value[0] ? lng_value : nullptr;
    return v && v[0] != '0' && have_counter;
}

void launcher_boot_timing_reset(void) { s_timing = -1; }

void launcher_boot_timing_mark(const char* label) {
    if (s_timing < 0) {
        s_freq = SDL_GetPerformanceFrequency();
        s_timing = launcher_boot_timing_wanted(SDL_getenv("PSX_LAUNCHER_BOOT_TIMING"), SDL_getenv("LNG_BOOT_TIMING"),
                                               s_freq != 0)
                       ? 1
                       : 0;
        if (s_timing) s_start = s_last = SDL_GetPerformanceCounter();
    }
    if (!s_timing) return;
    const Uint64 now = SDL_GetPerformanceCounter();
    const double since = (double)(now - s_last) * 1000.0 / (double)s_freq;
    const double total = (double)(now - s_start) * 1000.0 / (double)s_freq;
    fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", since, total, label && label[0] ? label : "?");
    fflush(stderr);
    s_last = now;
}

const char* launcher_i18n_language(void) { return "en"; }
const char* launcher_i18n_text(const char* text) { return text ? text : ""; }
