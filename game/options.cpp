// The options store and the small helpers its two editors share.
#include "game/options.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/view/view_size.h"
#include "host/host_files.h"
#include "host/host_paths.h"
#include "runtime/custom_frame.h"

namespace {

// The kind decides two things: how fit() brings a value into range, and whether written() lets the
// row be saved or supply a default.
enum class Kind : uint8_t {
    Flag,         // any nonzero value becomes 1
    Range,        // clamped to lo..hi
    OldFlag,      // older key, read into a flag, never written
    OldInstant,   // "instant_text": only 0 counts, and means text speed 0
};

// One line of the ini file tied to one settings field. A field may have several rows, a written
// one and an older key's. Only Range values are clamped to lo and hi, and def is taken from
// written rows alone.
struct Row {
    const char* key;
    int32_t VelloraSettings::*field;
    Kind kind;
    int32_t lo, hi, def;
};

using S = VelloraSettings;

// Reading tries the rows in this order; writing skips the older keys.
constexpr Row kRows[] = {
    {"gba_enhanced", &S::gba_enhanced, Kind::Flag, 0, 1, 1},
    {"original_gbc_colors", &S::original_gbc_colors, Kind::Flag, 0, 1, 1},
    {"expanded_view", &S::expanded_view, Kind::Flag, 0, 1, 0},
    {"view_width", &S::view_width, Kind::Range, 160, 8192, 256},
    {"view_height", &S::view_height, Kind::Range, 144, 8192, 240},
    {"view_adaptive", &S::view_adaptive, Kind::Flag, 0, 1, 0},
    {"native_scaling", &S::native_scaling, Kind::Range, -2, 4, -1},
    {"native_scale", &S::native_scale, Kind::Range, 1, 64, 1},
    {"room_zoom", &S::room_zoom, Kind::Range, 0, 2, 1},
    {"ui_scale", &S::ui_scale, Kind::Range, 0, 16, 1},
    {"ui_fit", &S::ui_fit, Kind::Flag, 0, 1, 1},
    {"dialogue_lift", &S::ui_fit, Kind::OldFlag, 0, 1, 1},
    {"remove_slowdown", &S::remove_slowdown, Kind::Flag, 0, 1, 1},
    {"reduce_input_lag", &S::reduce_input_lag, Kind::Flag, 0, 1, 1},
    {"smooth_moves", &S::smooth_moves, Kind::Flag, 0, 1, 1},
    {"whip_moving", &S::whip_moving, Kind::Range, 0, 2, 1},
    {"air_speed_b", &S::air_speed_b, Kind::Flag, 0, 1, 1},
    {"fast_crawl", &S::fast_crawl, Kind::Flag, 0, 1, 1},
    {"smooth_forms", &S::smooth_forms, Kind::Flag, 0, 1, 1},
    {"easy_dance", &S::easy_dance, Kind::Flag, 0, 1, 1},
    {"quick_steps", &S::quick_steps, Kind::Flag, 0, 1, 1},
    {"transform_invincible", &S::transform_invincible, Kind::Flag, 0, 1, 1},
    {"text_speed", &S::text_speed, Kind::Range, 0, 10, 10},
    {"instant_text", &S::text_speed, Kind::OldInstant, 0, 10, 10},
    {"transform_buttons", &S::transform_buttons, Kind::Flag, 0, 1, 1},
    {"hud", &S::hud, Kind::Range, 0, 4, 1},
    {"hud_columns", &S::hud_columns, Kind::Range, 1, 6, 3},
    {"hud_size", &S::hud_size, Kind::Range, 0, 9, 0},
    {"map", &S::map, Kind::Flag, 0, 1, 1},
    {"map_whole", &S::map_whole, Kind::Flag, 0, 1, 0},
    {"map_enemies", &S::map_enemies, Kind::Flag, 0, 1, 0},
    {"map_size", &S::map_size, Kind::Range, 0, 9, 9},
    {"clock", &S::clock, Kind::Range, 0, 4, 2},
    {"clock_size", &S::clock_size, Kind::Range, 0, 9, 9},
    {"marrowcart_stays", &S::marrowcart_stays, Kind::Flag, 0, 1, 0},
};

// Tells the current keys from the older ones. Defaults, row lookup and saving all go through this
// test, so a new kind that should be saved has to be added here.
constexpr bool written(const Row& r) { return r.kind == Kind::Flag || r.kind == Kind::Range; }

// Evaluated at compile time for the assertion below. It counts rows, not distinct fields.
constexpr int written_count() {
    int n = 0;
    for (const Row& r : kRows) n += written(r) ? 1 : 0;
    return n;
}
// A new setting needs its written row in kRows and this number raised by one; without a row,
// row_of() would hand its field the limits of the first row.
static_assert(written_count() == 33, "one written row per setting");

// Size of the path buffers, terminating null included.
constexpr size_t kPathMax = 512;
// Limits the part of an ini line that is read, and is also the size size_label() and size_value()
// assume for the caller's buffer.
constexpr size_t kLineMax = 128;

// Builds the defaults from the table, so a default is changed in kRows and nowhere else. Being
// constexpr, it can initialise s_settings before any code runs.
constexpr VelloraSettings defaults() {
    VelloraSettings s{};
    for (const Row& r : kRows)
        if (written(r)) s.*r.field = r.def;
    return s;
}

// Constant-initialised, so a getter called from another unit's static
// initialiser already sees the defaults.
VelloraSettings s_settings = defaults();
// Set by the first load_settings() call and cleared by vellora_settings_reset(), so the file is
// read once between resets.
bool s_loaded = false;
bool s_refused = false;  // the file exists but was not read: never written this run

// Finds the limits for a field. Older keys share fields with current ones, as "dialogue_lift" does
// with ui_fit, so the written() test makes sure the current key's row is the one returned.
const Row& row_of(int32_t VelloraSettings::*field) {
    for (const Row& r : kRows)
        if (r.field == field && written(r)) return r;
    return kRows[0];  // unreachable: every field has a written row
}

// Takes a long long so that a number too big for int32_t is clamped before it is narrowed. For
// view_width, 100 becomes 160 and 2147483648 becomes 8192; for a flag, -3 becomes 1.
int32_t fit(const Row& r, long long value) {
    if (r.kind == Kind::Flag || r.kind == Kind::OldFlag) return value != 0 ? 1 : 0;
    return int32_t(std::clamp<long long>(value, r.lo, r.hi));
}

// "key=<number>" as a scanning "%d" reads it: blanks and a sign may come
// before the digits, anything after them is ignored. Numbers beyond the
// integer range saturate rather than wrap.
bool match(const char* line, const char* key, long long* out) {
    const size_t n = std::strlen(key);
    // The '=' must follow the key directly. This keeps "hud" from matching "hud_size=3", so keys
    // that begin alike can stand in the table in any order.
    if (std::strncmp(line, key, n) != 0 || line[n] != '=') return false;
    const char* p = line + n + 1;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    bool negative = false;
    // At most one sign is taken: "view_width= -5abc" gives -5, which fit() later raises to 160,
    // while "+-5" has no digit after its sign and is rejected.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // A key without a number is no match. The caller's value stays unset, and the setting keeps
    // what it had.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return false;
    long long v = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + (*p - '0');
        // Pinned one past INT_MAX, so the next digit brings v to at most 21474836489, far inside
        // long long, however many digits follow. Negated, the pinned value is exactly INT_MIN.
        if (v > INT_MAX) v = INT_MAX + 1LL;
    }
    *out = negative ? -v : v;
    return true;
}

// Applies one line to s_settings. Lines that match no key are ignored, and when several lines set
// the same field the last one in the file wins.
void take_line(const char* line) {
    for (const Row& r : kRows) {
        long long v;
        if (!match(line, r.key, &v)) continue;
        if (r.kind == Kind::OldInstant) {
            // "instant_text=0" after "text_speed=5" leaves 0; in the other order 5 remains. Any
            // other number leaves text_speed alone.
            if (v == 0) s_settings.*r.field = 0;
        } else {
            s_settings.*r.field = fit(r, v);
        }
        // Keys in the table are unique, so no later row could match this line.
        return;
    }
}

// False when the state folder's path is too long to hold the name whole; a
// cut path would name some other file.
bool settings_path(char out[kPathMax]) {
    gb_host_state_path("vellora.ini", out, kPathMax);
    // Strictly less leaves room for the terminating null: with the 11 characters of the name, a
    // folder path of up to 500 characters passes.
    return std::strlen(gb_host_state_dir()) + std::strlen("vellora.ini") < kPathMax;
}

// Loading comes first. Otherwise the save would write defaults over the player's other options,
// and a later load could undo the change. If the save is refused, the new value still holds in
// memory for this run.
void store(int32_t VelloraSettings::*field, int value) {
    load_settings();
    s_settings.*field = fit(row_of(field), value);
    save_settings();
}

// Loads the file on first use, so callers of the getters need no start-up call.
int get(int32_t VelloraSettings::*field) {
    load_settings();
    return s_settings.*field;
}

// Gives the size of display 0. On failure, including before SDL's video part has been started, it
// returns false and leaves both outputs untouched, so callers need their own fallback.
bool desktop_size(int* width, int* height) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return false;
    *width = mode.w;
    *height = mode.h;
    return true;
}

// Changes memory only. Callers load before it, and save and notify after it, so width and height
// go out as one change.
void store_view(int width, int height) {
    s_settings.view_width = fit(row_of(&S::view_width), width);
    s_settings.view_height = fit(row_of(&S::view_height), height);
}

// The expanded view's, once it is installed.
void (*s_size_listener)(void) = nullptr;

// Called last in each setter that uses it, so a listener that asks the getters sees the new
// values. It runs even when the value did not change.
void size_changed(void) {
    if (s_size_listener) s_size_listener();
}

}  // namespace

extern "C" {

void load_settings(void) {
    if (s_loaded) return;
    // Set first, so a missing or unreadable file is not tried again.
    s_loaded = true;
    char path[kPathMax];
    // The defaults stay in force. save_settings() makes the same path test, so nothing is written
    // either.
    if (!settings_path(path)) return;
    std::string why;
    FILE* f = host_open_read(path, kHostTextFileMax, &why);
    if (!f) {
        // Compared with the exact reason text from host_open_read(). A missing file must stay
        // apart from an unreadable one: here saving remains allowed, so the first change can
        // create the file.
        if (why == "not found") return;
        // The player's options are in there: not read, not replaced.
        s_refused = true;
        std::fprintf(stderr,
                     "[vellora] Ignoring %s: %s\n"
                     "[vellora] Running with default options; the file is left as it is, and options changed in this "
                     "run are not saved\n",
                     path, why.c_str());
        return;
    }
    // getline() allocates and enlarges this buffer itself and reuses it for each line, so it is
    // freed once, after the loop.
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = ::getline(&line, &capacity, f)) >= 0) {
        // Only the first 127 characters of a line are read; the rest of an
        // over-long line is dropped rather than taken as lines of its own,
        // where a piece of it could read as some other key.
        if (length >= ssize_t(kLineMax)) line[kLineMax - 1] = 0;
        take_line(line);
    }
    std::free(line);
    // getline() returns -1 both at the end and on an error, and only ferror() tells them apart.
    // Lines already read stay in effect, but saving would lose the unread rest, so it is turned
    // off.
    if (std::ferror(f)) {
        s_refused = true;
        std::fprintf(stderr, "[vellora] %s could not be read to its end: options changed in this run are not saved\n",
                     path);
    }
    std::fclose(f);
}

// Builds the whole text from the table, one line per written row such as "text_speed=10". Older
// keys and unknown lines are not carried over. Returns 1 when the file was written, 0 when it was
// refused or failed.
int save_settings(void) {
    char path[kPathMax];
    if (s_refused || !settings_path(path)) return 0;
    std::string text;
    char line[160];
    for (const Row& r : kRows)
        if (written(r)) {
            std::snprintf(line, sizeof line, "%s=%d\n", r.key, int(s_settings.*r.field));
            text += line;
        }
    return host_write_file(path, text) ? 1 : 0;
}

// Back to the state at program start without touching the file: the next getter or setter reads it
// again. The size listener stays installed.
void vellora_settings_reset(void) {
    s_settings = defaults();
    s_loaded = false;
    s_refused = false;
}

int vellora_gba_enhanced(void) { return get(&S::gba_enhanced); }
int vellora_original_colors(void) { return get(&S::original_gbc_colors); }
int vellora_expanded_view(void) { return get(&S::expanded_view); }
int vellora_view_width(void) { return get(&S::view_width); }
int vellora_view_height(void) { return get(&S::view_height); }
int vellora_view_adaptive(void) { return get(&S::view_adaptive); }
int vellora_native_scaling(void) { return get(&S::native_scaling); }
int vellora_native_scale(void) { return get(&S::native_scale); }
int vellora_room_zoom(void) { return get(&S::room_zoom); }
int vellora_ui_scale(void) { return get(&S::ui_scale); }
int vellora_ui_fit(void) { return get(&S::ui_fit); }
int vellora_remove_slowdown(void) { return get(&S::remove_slowdown); }
int vellora_reduce_input_lag(void) { return get(&S::reduce_input_lag); }
int vellora_smooth_moves(void) { return get(&S::smooth_moves); }
int vellora_whip_moving(void) { return get(&S::whip_moving); }
int vellora_air_speed_b(void) { return get(&S::air_speed_b); }
int vellora_fast_crawl(void) { return get(&S::fast_crawl); }
int vellora_smooth_forms(void) { return get(&S::smooth_forms); }
int vellora_easy_dance(void) { return get(&S::easy_dance); }
int vellora_quick_steps(void) { return get(&S::quick_steps); }
int vellora_transform_invincible(void) { return get(&S::transform_invincible); }
int vellora_text_speed(void) { return get(&S::text_speed); }
int vellora_transform_buttons(void) { return get(&S::transform_buttons); }
int vellora_hud_mode(void) { return get(&S::hud); }
int vellora_hud_columns(void) { return get(&S::hud_columns); }
int vellora_hud_size(void) { return get(&S::hud_size); }
int vellora_map_on(void) { return get(&S::map); }
int vellora_map_whole(void) { return get(&S::map_whole); }
int vellora_map_enemies(void) { return get(&S::map_enemies); }
int vellora_map_size(void) { return get(&S::map_size); }
int vellora_clock_mode(void) { return get(&S::clock); }
int vellora_clock_size(void) { return get(&S::clock_size); }
int vellora_marrowcart_stays(void) { return get(&S::marrowcart_stays); }

// Each of these setters rewrites the whole file on every call and accepts any int:
// vellora_set_text_speed(25) stores 10, vellora_set_map_on(5) stores 1.
void vellora_set_gba_enhanced(int value) { store(&S::gba_enhanced, value); }
void vellora_set_original_colors(int value) { store(&S::original_gbc_colors, value); }
void vellora_set_expanded_view(int value) { store(&S::expanded_view, value); }
void vellora_set_room_zoom(int value) { store(&S::room_zoom, value); }
void vellora_set_ui_scale(int value) { store(&S::ui_scale, value); }
void vellora_set_ui_fit(int value) { store(&S::ui_fit, value); }
void vellora_set_remove_slowdown(int value) { store(&S::remove_slowdown, value); }
void vellora_set_reduce_input_lag(int value) { store(&S::reduce_input_lag, value); }
void vellora_set_smooth_moves(int value) { store(&S::smooth_moves, value); }
void vellora_set_whip_moving(int value) { store(&S::whip_moving, value); }
void vellora_set_air_speed_b(int value) { store(&S::air_speed_b, value); }
void vellora_set_fast_crawl(int value) { store(&S::fast_crawl, value); }
void vellora_set_smooth_forms(int value) { store(&S::smooth_forms, value); }
void vellora_set_easy_dance(int value) { store(&S::easy_dance, value); }
void vellora_set_quick_steps(int value) { store(&S::quick_steps, value); }
void vellora_set_transform_invincible(int value) { store(&S::transform_invincible, value); }
void vellora_set_text_speed(int value) { store(&S::text_speed, value); }
void vellora_set_transform_buttons(int value) { store(&S::transform_buttons, value); }
void vellora_set_hud_mode(int value) { store(&S::hud, value); }
void vellora_set_hud_columns(int value) { store(&S::hud_columns, value); }
void vellora_set_hud_size(int value) { store(&S::hud_size, value); }
void vellora_set_map_on(int value) { store(&S::map, value); }
void vellora_set_map_whole(int value) { store(&S::map_whole, value); }
void vellora_set_map_enemies(int value) { store(&S::map_enemies, value); }
void vellora_set_map_size(int value) { store(&S::map_size, value); }
void vellora_set_clock_mode(int value) { store(&S::clock, value); }
void vellora_set_clock_size(int value) { store(&S::clock_size, value); }
void vellora_set_marrowcart_stays(int value) { store(&S::marrowcart_stays, value); }

// Holds one listener at a time: a new one replaces the last, and null turns notification off.
void vellora_set_view_size_listener(void (*listener)(void)) { s_size_listener = listener; }

void vellora_set_view_adaptive(int value) {
    store(&S::view_adaptive, value);
    size_changed();
}

// Both sides are stored before the one save and the one notification, so the listener never sees a
// new width with an old height.
void vellora_set_view_size(int width, int height) {
    load_settings();
    store_view(width, height);
    save_settings();
    size_changed();
}

// Derives a matching width from the stored size, then clamps both sides in store_view(). w and h
// start as the stored size, which is also what the helper works from.
void vellora_set_view_height(int height) {
    load_settings();
    int w = s_settings.view_width;
    int h = s_settings.view_height;
    vellora_view_size_at_height(s_settings.view_width, s_settings.view_height, height, &w, &h);
    // With an adaptive view only the height follows the request, and the stored width is kept as
    // it was.
    if (s_settings.view_adaptive) w = s_settings.view_width;
    store_view(w, h);
    save_settings();
    size_changed();
}

// Mode and scale are clamped separately, each by its own row: a scale of 0 is stored as 1 whatever
// the mode.
void vellora_set_native_scaling(int mode, int scale) {
    load_settings();
    s_settings.native_scaling = fit(row_of(&S::native_scaling), mode);
    s_settings.native_scale = fit(row_of(&S::native_scale), scale);
    save_settings();
    size_changed();
}

// Text for display. The buffer must hold kLineMax characters; a null one is ignored. Values
// outside 0..9 are clamped first, and 3 gives "3x".
void size_label(int value, char* buffer) {
    if (!buffer) return;
    const int v = std::clamp(value, 0, 9);
    if (v == VELLORA_SIZE_AUTO)
        std::snprintf(buffer, kLineMax, "Auto: half the original's pixels");
    else if (v == VELLORA_SIZE_PICTURE)
        std::snprintf(buffer, kLineMax, "The picture's pixels");
    else
        std::snprintf(buffer, kLineMax, "%dx", v);
}

// The form size_parse() reads back, with the same buffer rule as size_label(): 3 gives "3",
// without the "x".
void size_value(int value, char* buffer) {
    if (!buffer) return;
    const int v = std::clamp(value, 0, 9);
    if (v == VELLORA_SIZE_AUTO)
        std::snprintf(buffer, kLineMax, "auto");
    else if (v == VELLORA_SIZE_PICTURE)
        std::snprintf(buffer, kLineMax, "picture");
    else
        std::snprintf(buffer, kLineMax, "%d", v);
}

// Returns -1 for null and for anything that is not an exact choice, such as "3x", "12" or "Auto",
// so callers must check before storing the result.
int size_parse(const char* text) {
    if (!text) return -1;
    if (std::strcmp(text, "picture") == 0) return VELLORA_SIZE_PICTURE;
    if (std::strcmp(text, "auto") == 0) return VELLORA_SIZE_AUTO;
    // One digit and nothing else: "9" and "0" are not the named choices.
    if (text[0] >= '1' && text[0] <= '8' && text[1] == 0) return text[0] - '0';
    return -1;
}

// Works out the size a named zoom would give and returns its height; nothing is stored, and either
// pointer may be null. With an adaptive view the stored width is returned unchanged and only the
// height differs, 144 or 240.
int zoom_size(int original, int* width, int* height) {
    load_settings();
    const int cw = s_settings.view_width;
    const int ch = s_settings.view_height;
    int w = cw;
    int h = original ? 144 : 240;
    if (!s_settings.view_adaptive) {
        if (original) {
            int dw = 0, dh = 0;
            // Without a known desktop, the helper is given 0 by 0.
            if (!desktop_size(&dw, &dh)) dw = dh = 0;
            vellora_view_original_size(cw, ch, dw, dh, &w, &h);
        } else {
            vellora_view_size_at_height(cw, ch, 240, &w, &h);
        }
    }
    if (width) *width = w;
    if (height) *height = h;
    return h;
}

// Names the stored size by comparing it with both presets. "original" is tried first and wins if
// both match. With an adaptive view the width always agrees, so the height decides: 144 is
// "original", 240 "default", 200 "custom".
const char* zoom_value(void) {
    load_settings();
    const int cw = s_settings.view_width;
    const int ch = s_settings.view_height;
    int w = 0, h = 0;
    zoom_size(1, &w, &h);
    if (w == cw && h == ch) return "original";
    zoom_size(0, &w, &h);
    if (w == cw && h == ch) return "default";
    return "custom";
}

int native_most_scale(void) {
    load_settings();
    int most = 8;
    int dw = 0, dh = 0;
    // The largest whole multiple of 160x144 that fits: on 1920x1080 the width allows 12 and the
    // height 7, so 7. Without a desktop size the limit stays 8.
    if (desktop_size(&dw, &dh)) most = std::min(dw / 160, dh / 144);
    // In mode 4 the stored scale remains within the limit even when this desktop is too small for
    // it: a stored 10 raises 7 to 10.
    if (s_settings.native_scaling == 4) most = std::max(most, int(s_settings.native_scale));
    // A desktop smaller than 160x144 divides to 0, so the result is held at 1 or more.
    return std::max(most, 1);
}

// Returns 0 and writes nothing when the desktop size is unknown. Otherwise it returns 1 and fills
// whichever pointers are not null; the stored height goes into the calculation, the stored width
// does not.
int adaptive_preview(int* width, int* height, int* desktop_width, int* desktop_height) {
    load_settings();
    int dw = 0, dh = 0;
    if (!desktop_size(&dw, &dh)) return 0;
    int w = 0, h = 0;
    gb_custom_fill_size(dw, dh, s_settings.view_height, 1, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    if (desktop_width) *desktop_width = dw;
    if (desktop_height) *desktop_height = dh;
    return 1;
}

}  // extern "C"
