// Debug-server commands that drive the front-end as a player would: save
// states, rewind, speed, the window, the menus, synthetic input, restart
// and pictures. Each forwards its arguments to one front-end operation and
// reports the front-end's own record back. A number the front-end would
// not take is refused here with its range, so no request answers "ok" for a
// change that did not happen.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <strings.h>

#include "diagnostics/debug_frontend.h"
#include "diagnostics/debug_internal.h"
#include "runtime/picture_dump.h"
#include "runtime/ppu.h"
#include "runtime/custom_frame.h"
#include "runtime/wide_view.h"

namespace debugsrv {
namespace {

// Requests become calls on a table of function pointers that the front-end installs through
// gb_debug_set_frontend. A handler checks that the operations it needs exist, refuses bad numbers,
// makes the call and then fetches the front-end's record, so the reply shows the state after the
// change. Save and load first share resolve_state_path to turn a path or a slot into a file name.
// Screenshots come from the presented frame, or are composed from the picture unit when there is
// none. The functions at the end run the same handlers for C callers.
constexpr size_t kPathSize = 512;
constexpr int kSlotCount = 10;

// The operations of the front-end that started, if any; without one every
// entry is missing.
const GBDebugFrontendHooks* s_frontend = nullptr;
// Hands out a table even when none is installed, so callers test a single entry and not the table
// too. The empty one is static because a reference to it leaves the function.
const GBDebugFrontendHooks& frontend() {
    static const GBDebugFrontendHooks none = {};
    return s_frontend ? *s_frontend : none;
}

// Belongs to cmd_screenshot, which uses it for custom-composed pictures. It is kept from one shot
// to the next and replaced only when a larger picture needs more room.
uint32_t* s_shot_buf = nullptr;
size_t s_shot_capacity = 0;  // pixels

}  // namespace

// With no front-end, or one that lacks this entry, the answer is false.
bool frontend_quit_requested() { return frontend().quit_requested && frontend().quit_requested(); }

namespace {

// Replies itself when the operation is missing, so the caller only returns. Callers may pass a
// function pointer, which counts as true when it is set.
bool available(int id, bool present) {
    if (!present) reply_error(id, "not available in this build");
    return present;
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

int32_t int_arg(const char* line, const char* key) {
    const long long n = arg_decimal_or(line, key, -1);
    // Numbers beyond 32 bits stop at the nearest end instead of wrapping; 4294967297 would
    // otherwise reach the front-end as 1.
    return n < INT32_MIN ? INT32_MIN : n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// The ranges the front-end takes; -1 (also when absent) leaves the setting
// as it is. `zero_too` admits 0 below the range (a shortcut speed's
// "unlimited").
struct NumberRange {
    const char* key;
    // Both ends belong to the range.
    int32_t lo, hi;
    bool zero_too;
    const char* error;
};
constexpr NumberRange kSpeedPercent{"percent", 10, 500, false, "percent out of range (10 to 500)"};
// With zero_too set, 0 and 110 are accepted while 109 is refused.
constexpr NumberRange kFastForwardPercent{"fast_forward_percent", 110, 1000, true,
                                          "fast_forward_percent out of range (0, or 110 to 1000)"};
constexpr NumberRange kMaxPercent{"max_percent", 110, 1000, true, "max_percent out of range (0, or 110 to 1000)"};
constexpr NumberRange kScalingMode{"scaling_mode", 0, 3, false, "scaling_mode out of range (0 to 3)"};
constexpr NumberRange kDimPercent{"dim_percent", 0, 100, false, "dim_percent out of range (0 to 100)"};
constexpr NumberRange kOpacityPercent{"opacity_percent", 0, 100, false, "opacity_percent out of range (0 to 100)"};

// True when every key given is -1 or inside its range; else an error reply
// naming the first one outside.
bool numbers_in_range(int id, const char* line, std::initializer_list<NumberRange> ranges) {
    // Has to run before the front-end is called, so that one bad number in a request leaves the
    // others without effect as well.
    for (const NumberRange& range : ranges) {
        long long n = -1;
        // Parsed with the widest limits, so out_of_range here means a number that does not even
        // fit a long long. The real range is tested below, and both cases end in the same error
        // text.
        const ArgRead read = arg_decimal_in(line, range.key, LLONG_MIN, LLONG_MAX, &n);
        if (read == ArgRead::absent) continue;
        // For percent, 5 fails: it is not -1, lies below 10, and 0 is not admitted either. A
        // max_percent of 0 passes through the last test.
        if (read == ArgRead::value && (n == -1 || (n >= range.lo && n <= range.hi) || (range.zero_too && n == 0)))
            continue;
        reply_error(id, range.error);
        return false;
    }
    return true;
}

void reply_state(int id, const char* path) {
    char escaped[kEscapeOutSize];
    json_escape(path, escaped);
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"frame\":%llu}", id, escaped,
                             static_cast<unsigned long long>(frame_count()));
}

// The player's ten slots are 0..9 here; any other number would name
// another slot's file (the front-end brings strays to the nearest slot), so
// it is refused.
bool slot_arg(const char* line, long long* index) {
    // An absent slot also counts as acceptable and leaves the caller's preset in index, which is 0
    // in both callers.
    return arg_decimal_in(line, "slot", 0, kSlotCount - 1, index) != ArgRead::out_of_range;
}

bool ends_with_png(const char* path) {
    const size_t n = std::strlen(path);
    // The length is tested first, because with a shorter name path + n - 4 would point before the
    // string. Case does not matter, so SHOT.PNG counts too.
    return n >= 4 && strcasecmp(path + n - 4, ".png") == 0;
}

}  // namespace

// Sends no reply: on false it sets error_out to a fixed text for the caller to send. path_out must
// have room for kPathSize bytes.
bool resolve_state_path(const char* line, char* path_out, const char** error_out) {
    // A path that is not empty wins, and slot is then not looked at.
    if (json_get_str(line, "path", path_out, kPathSize) && path_out[0]) return true;
    char slot[64];
    // This text copy only shows whether a slot was given; slot_arg below parses the number.
    if (json_get_str(line, "slot", slot, sizeof slot) && slot[0]) {
        GBContext* ctx = context();
        if (!ctx) {
            *error_out = "no context";
            return false;
        }
        if (!frontend().savestate_slot_path) {
            *error_out = "not available in this build";
            return false;
        }
        long long index = 0;
        if (!slot_arg(line, &index)) {
            *error_out = "slot out of range";
            return false;
        }
        if (!frontend().savestate_slot_path(ctx, int(index), path_out, kPathSize)) {
            *error_out = "slot path failed";
            return false;
        }
        return true;
    }
    *error_out = "missing path or slot";
    return false;
}

void cmd_save_state(int id, const char* line) {
    GBContext* ctx = context();
    if (!ctx) return reply_error(id, "no context");
    char path[kPathSize];
    const char* error = nullptr;
    if (!resolve_state_path(line, path, &error)) return reply_error(id, error);
    // Checked here because resolve_state_path tests only the slot operation, and only when a slot
    // is used; a plain path gets this far without any front-end.
    if (!available(id, frontend().save_state_path)) return;
    if (!frontend().save_state_path(ctx, path)) return reply_error(id, "save failed");
    reply_state(id, path);
}

void cmd_load_state(int id, const char* line) {
    GBContext* ctx = context();
    if (!ctx) return reply_error(id, "no context");
    char path[kPathSize];
    const char* error = nullptr;
    if (!resolve_state_path(line, path, &error)) return reply_error(id, error);
    if (!available(id, frontend().load_state_path)) return;
    // Zero from the front-end means failure, and the path is then not reported.
    if (!frontend().load_state_path(ctx, path)) return reply_error(id, "load failed");
    reply_state(id, path);
}

void cmd_save_slot_path(int id, const char* line) {
    GBContext* ctx = context();
    if (!ctx) return reply_error(id, "no context");
    if (!available(id, frontend().savestate_slot_path)) return;
    // Preset for a request without a slot, which therefore asks about slot 0.
    long long index = 0;
    if (!slot_arg(line, &index)) return reply_error(id, "slot out of range");
    const int slot = int(index);
    char path[kPathSize];
    if (!frontend().savestate_slot_path(ctx, slot, path, sizeof path)) return reply_error(id, "slot path failed");
    bool exists = false;
    // Opening with "rb" never creates a file, so the question leaves the slot as it was. A file
    // that is there but cannot be opened is reported as not existing.
    if (FILE* f = std::fopen(path, "rb")) {
        exists = true;
        std::fclose(f);
    }
    char escaped[kEscapeOutSize];
    json_escape(path, escaped);
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"path\":\"%s\",\"exists\":%s}", id, slot, escaped,
                             yes_no(exists));
}

void cmd_rewind(int id, const char* line) {
    if (!available(id, frontend().rewind_hold && frontend().get_rewind_info)) return;
    long long frames = 0;
    // Negative numbers pass this check and become 0 below; the upper limit is there because the
    // operation takes an int.
    if (arg_decimal_in(line, "frames", LLONG_MIN, INT32_MAX, &frames) == ArgRead::out_of_range)
        return reply_error(id, "frames out of range");
    frames = frames < 0 ? 0 : frames;
    // Called for a request without frames too, with 0, so asking for the buffer's figures also
    // sets the hold.
    frontend().rewind_hold(int(frames));
    GBPlatformRewindInfo info = {};
    frontend().get_rewind_info(&info);
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frames\":%d,\"enabled\":%s,\"states\":%u,\"used\":%llu,\"capacity\":%llu,\"state_size\":%llu}",
        id, int(frames), yes_no(info.enabled), info.states, static_cast<unsigned long long>(info.used),
        static_cast<unsigned long long>(info.capacity), static_cast<unsigned long long>(info.state_size));
}

void cmd_speed(int id, const char* line) {
    if (!available(id, frontend().set_speed && frontend().get_speed_info)) return;
    // All three percentages are checked before the single set_speed call, so a bad one leaves the
    // speed settings untouched.
    if (!numbers_in_range(id, line, {kSpeedPercent, kFastForwardPercent, kMaxPercent})) return;
    frontend().set_speed(int_arg(line, "fast_forward"), int_arg(line, "max_speed"), int_arg(line, "vsync"),
                          int_arg(line, "percent"), int_arg(line, "fast_forward_percent"), int_arg(line, "max_percent"));
    // Zeroed first, so a field the front-end does not fill prints as 0 or false.
    GBPlatformSpeedInfo s = {};
    frontend().get_speed_info(&s);
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"effective_percent\":%d,\"fast_forward_percent\":%d,\"max_percent\":%d,\"guest_fps\":%.1f,"
        "\"fast_forward\":%s,\"max_speed\":%s,\"vsync\":%s,\"swap_interval\":%d,\"audio_mode\":%d,\"audio_step\":%.4f,"
        "\"present_ms\":%.3f,\"frameskip\":%s,\"frames_skipped\":%llu}",
        id, s.effective_percent, s.fast_forward_percent, s.max_percent, s.guest_fps, yes_no(s.fast_forward),
        yes_no(s.max_speed), yes_no(s.vsync), s.swap_interval, s.audio_mode, s.audio_step, s.present_ms, yes_no(s.frameskip),
        static_cast<unsigned long long>(s.frames_skipped));
}

void cmd_window(int id, const char* line) {
    if (!available(id, frontend().set_window && frontend().get_window_info)) return;
    // The front-end takes any positive size and keeps it for the next start;
    // window systems measure windows in 16 bits, so a larger one is refused.
    long long unused;
    // Only the verdict matters here: int_arg reads the same keys again for the call. 65535 passes
    // and 65536 is refused.
    if (arg_decimal_in(line, "width", LLONG_MIN, 65535, &unused) == ArgRead::out_of_range ||
        arg_decimal_in(line, "height", LLONG_MIN, 65535, &unused) == ArgRead::out_of_range)
        return reply_error(id, "width/height out of range");
    if (!numbers_in_range(id, line, {kScalingMode})) return;
    frontend().set_window(int_arg(line, "width"), int_arg(line, "height"), int_arg(line, "scaling_mode"));
    GBPlatformWindowInfo w = {};
    frontend().get_window_info(&w);
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_width\":%d,\"window_height\":%d,\"view_width\":%d,\"view_height\":%d,"
        "\"native_presented\":%s,\"picture_width\":%d,\"picture_height\":%d,\"game_x\":%d,\"game_y\":%d,\"game_width\":%d,"
        "\"game_height\":%d,\"scaling_mode\":%d,\"fullscreen\":%d}",
        id, w.window_width, w.window_height, w.view_width, w.view_height, yes_no(w.native_presented != 0), w.picture_width,
        w.picture_height, w.game_x, w.game_y, w.game_width, w.game_height, w.scaling_mode, w.fullscreen);
}

void cmd_menu(int id, const char* line) {
    if (!available(id, frontend().get_menu_info)) return;
    if (!numbers_in_range(id, line, {kDimPercent, kOpacityPercent})) return;
    char leave[16];
    // A leave that the front-end accepts does not end the handler: the rest of the request is
    // still served, and the reply is the menu record.
    if (json_get_str(line, "leave", leave, sizeof leave)) {
        if (!available(id, frontend().leave_game)) return;
        if (!frontend().leave_game(leave)) return reply_error(id, "leave: quit, or launcher where there is one");
    }
    char open[16];
    // Kept apart from the text so that a request without open passes null, which differs from any
    // menu name.
    const bool has_open = json_get_str(line, "open", open, sizeof open) != nullptr;
    const int32_t pause = int_arg(line, "pause_in_menu"), dim = int_arg(line, "dim_percent");
    const int32_t opacity = int_arg(line, "opacity_percent");
    if (frontend().set_menu) {
        // Absent numbers (-1) reach the menu as values outside 0..100.
        frontend().set_menu(has_open ? open : nullptr, pause, unsigned(dim), unsigned(opacity));
    } else if (has_open || pause >= 0 || dim >= 0 || opacity >= 0) {
        // Without menus in this build only the leave request can be served.
        return reply_error(id, "not available in this build");
    }
    GBPlatformMenuInfo m = {};
    frontend().get_menu_info(&m);
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"main_open\":%s,\"settings_open\":%s,\"game_held\":%s,\"pause_in_menu\":%s,"
        "\"dim_percent\":%d,\"opacity_percent\":%d}",
        id, yes_no(m.main_open), yes_no(m.settings_open), yes_no(m.game_held), yes_no(m.pause_in_menu), m.dim_percent,
        m.opacity_percent);
}

void cmd_control_rect(int id, const char* line) {
    if (!available(id, frontend().control_rect)) return;
    char label[256];
    // An empty label is treated like a missing one.
    if (!json_get_str(line, "label", label, sizeof label) || !label[0]) return reply_error(id, "missing label");
    float r[4] = {};
    if (!frontend().control_rect(label, r)) return reply_error(id, "no such control");
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x0\":%.1f,\"y0\":%.1f,\"x1\":%.1f,\"y1\":%.1f}", id,
                             double(r[0]), double(r[1]), double(r[2]), double(r[3]));
}

void cmd_ui_event(int id, const char* line) {
    // All three operations are required, even though a request may use just one.
    if (!available(id, frontend().inject_key && frontend().inject_text && frontend().inject_mouse)) return;
    char key[32];
    char text[128];
    const bool has_key = json_get_str(line, "key", key, sizeof key) != nullptr;
    const bool has_text = json_get_str(line, "text", text, sizeof text) != nullptr;
    const int down = int_arg(line, "down");
    const int x = int_arg(line, "x"), y = int_arg(line, "y");
    // int_arg gives -1 for a missing number, so both coordinates must be present, and negative
    // ones count as missing.
    const bool has_mouse = x >= 0 && y >= 0;
    // Starts as "is there anything to do" and then carries the result of each step, so the one
    // error below serves an empty request and a refused event alike.
    bool ok = has_key || has_text || has_mouse;
    // Window-system buttons are one byte; a larger number would click
    // another button.
    long long button = 0;
    // Tested before anything is queued, so a bad button does not leave a key or text from the same
    // request behind.
    if (arg_decimal_in(line, "button", LLONG_MIN, 255, &button) == ArgRead::out_of_range)
        return reply_error(id, "button out of range");
    // Events given together go in as key, text, mouse. The first refusal stops the rest, but those
    // already queued stay queued.
    if (ok && has_key) ok = frontend().inject_key(key, down);
    if (ok && has_text) ok = frontend().inject_text(text);
    if (ok && has_mouse) ok = frontend().inject_mouse(x, y, int(button), down);
    if (!ok) return reply_error(id, "needs {key}, {text} or {x,y}, and a window");
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

// The shot is written at the next presentation, after the reply: its
// outcome follows as an event, so a full disk is not taken for a picture.
void window_shot_done(const char* path, bool ok, const char* why) {
    // An event carries no request id, so a client matches it to its request by the path. Either
    // text may be null and is then sent as an empty string.
    char escaped_path[kEscapeOutSize];
    json_escape(path ? path : "", escaped_path);
    if (ok) {
        gb_debug_server_send_fmt("{\"event\":\"window_screenshot_done\",\"ok\":true,\"path\":\"%s\"}",
                                 escaped_path);
        return;
    }
    char escaped_why[kEscapeOutSize];
    json_escape(why ? why : "", escaped_why);
    gb_debug_server_send_fmt(
        "{\"event\":\"window_screenshot_done\",\"ok\":false,\"path\":\"%s\",\"error\":\"%s\"}", escaped_path,
        escaped_why);
}

void cmd_window_screenshot(int id, const char* line) {
    if (!available(id, frontend().request_window_shot)) return;
    char path[1024];
    // The order of the tests matters: the shot is requested only once a path is known to be there.
    // The buffer ends with this handler while the write can come later, so the front-end has to
    // keep its own copy of the path.
    if (!json_get_str(line, "path", path, sizeof path) || !path[0] ||
        !frontend().request_window_shot(path, window_shot_done)) {
        return reply_error(id, "needs {path} and a window");
    }
    // This only says that the shot was accepted; whether the file was written comes with the event
    // from window_shot_done.
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
    // A paused game presents nothing until it runs again: the window is
    // presented here, so the shot and its event follow the reply at once.
    if (paused() && frontend().present_again) frontend().present_again();
}

void cmd_restart(int id, const char*) {
    if (!available(id, frontend().restart_game)) return;
    // The answer tells whether the front-end accepted the restart, and zero means it had no state
    // to go back to.
    if (!frontend().restart_game()) return reply_error(id, "no boot state to restart from");
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void cmd_screenshot(int id, const char* line) {
    char path[kPathSize];
    if (!json_get_str(line, "path", path, sizeof path) || !path[0]) {
        // Without a path the name comes from the frame number: frame 42 gives gb_shot_00042.ppm, a
        // relative name and thus in the working directory.
        std::snprintf(path, sizeof path, "gb_shot_%05llu.ppm", static_cast<unsigned long long>(frame_count()));
    }
    char recompose[16];
    const bool force_compose = json_get_str(line, "recompose", recompose, sizeof recompose) && arg_decimal(recompose) != 0;

    const uint32_t* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
    const char* source = "presented";
    // What the front-end last showed is preferred. A nonzero recompose skips it and builds the
    // picture from the machine instead.
    if (!force_compose && frontend().get_presented_frame) {
        const uint32_t* shown = nullptr;
        int w = 0, h = 0;
        // A good return value is not enough: a null picture or an empty size also falls through to
        // composing below.
        if (frontend().get_presented_frame(&shown, &w, &h) && shown && w > 0 && h > 0) {
            pixels = shown;
            // The presented picture has no gap between rows, so its stride equals its width.
            width = stride = w;
            height = h;
        }
    }
    if (!pixels) {
        source = "composed";
        GBContext* ctx = context();
        if (!ctx || !ctx->ppu) return reply_error(id, "no frame available");
        GBPpu* ppu = ctx->ppu;
        const uint32_t* picture = ppu_get_framebuffer(ppu);
        int base = gb_ws_render_width(ctx);
        // A row must not be wider than the stored line, or it would run on into the next one.
        if (base > ppu->line_width) base = ppu->line_width;
        if (ctx->hooks.custom_render) {
            // A custom width of 0 or less means none was set, and the normal render width is used.
            width = ctx->custom.width > 0 ? ctx->custom.width : base;
            if (width > 8192) width = 8192;
            height = ctx->custom.height;
            if (width <= 0 || height <= 0) return reply_error(id, "no frame available");
            // Multiplied as size_t because the product can pass what an int holds: 8192 by 262144
            // is already 2147483648.
            const size_t need = size_t(width) * size_t(height);
            if (need > s_shot_capacity) {
                // The new buffer is obtained before the old one is freed, so when memory runs out
                // the old pointer and its capacity still belong together. Nothing is copied over,
                // since the next step composes the picture anew.
                uint32_t* grown = new (std::nothrow) uint32_t[need];
                if (!grown) return reply_error(id, "no frame available");
                delete[] s_shot_buf;
                s_shot_buf = grown;
                s_shot_capacity = need;
            }
            gb_custom_compose_frame(ctx, s_shot_buf, width, picture, base);
            pixels = s_shot_buf;
            stride = width;
        } else {
            pixels = picture;
            width = base;
            height = GB_PPU_HEIGHT;
            // Rows lie line_width pixels apart even when fewer are shown. With a line of 256 and a
            // width of 160, the writer must step over 96 pixels after each row.
            stride = ppu->line_width;
        }
    }
    // The plain composed branch has not checked its picture or width yet, so this test covers it
    // before anything is written.
    if (!pixels || width <= 0 || height <= 0) return reply_error(id, "no frame available");
    // The file name alone decides the format: .png in any case gives PNG, any other ending gives
    // PPM.
    const int written = ends_with_png(path) ? gbrt_picture_write_png(path, pixels, width, height, stride)
                                            : gbrt_picture_write_ppm(path, pixels, width, height, stride);
    if (!written) return reply_error(id, "write failed");
    char escaped[kEscapeOutSize];
    json_escape(path, escaped);
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"path\":\"%s\",\"width\":%d,\"height\":%d,\"frame\":%llu,\"source\":\"%s\"}",
                             id, escaped, width, height, static_cast<unsigned long long>(frame_count()), source);
}

}  // namespace debugsrv

using namespace debugsrv;

extern "C" {

// Only the pointer is kept, so a later change to the caller's table takes effect with the next
// command.
void gb_debug_set_frontend(const GBDebugFrontendHooks* table) { s_frontend = table; }

// A null line is treated as a request without arguments, which ends in an error reply because no
// path or slot is named. The result is true even then: it says that a reply was sent, not that the
// save worked.
bool gb_debug_server_save_state(int id, const char* line) {
    cmd_save_state(id, line ? line : "{}");
    return true;
}

// As with saving, true does not mean the load succeeded; the outcome is only in the reply.
bool gb_debug_server_load_state(int id, const char* line) {
    cmd_load_state(id, line ? line : "{}");
    return true;
}

// Here a null line is a usable request: the shot goes to the name made from the frame number.
bool gb_debug_server_screenshot(int id, const char* line) {
    cmd_screenshot(id, line ? line : "{}");
    return true;
}

}  // extern "C"
