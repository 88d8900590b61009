// The debug server's record of presented frames, its watchpoints, the
// joypad override and run control (pause, step, run to a frame), with the
// commands that read or change them.
#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "diagnostics/debug_internal.h"
#include "runtime/bus.h"
#include "runtime/state.h"

namespace debugsrv {
namespace {

// Ring capacity in frames, about ten minutes at the Game Boy's rate of nearly 60 a second. Frame n
// lives in slot n % 36000, so frame 36005 overwrites frame 5. The writer and both readers must use
// this same modulus.
constexpr uint64_t kHistorySize = 36000;
// Counts frames with both ends included. The refusal text in span_args spells out 200, and the
// reply buffers are sized from this constant, so change them together.
constexpr int kMaxSpan = 200;
// The error text in cmd_watch spells out this number as well.
constexpr int kWatchSlots = 8;

// A slot is free while active is false, and its other fields then mean nothing. last is the value
// seen at the latest check, which the next check compares against.
struct Watchpoint {
    uint16_t addr;
    uint8_t last;
    bool active;
};

// Preallocated: recording a frame is one record copy, never an allocation.
GBDebugFrameRecord s_frame_history[kHistorySize];
// Number of frames recorded so far, which is also the number the next record will get.
// history_reset leaves it alone, so numbering goes on across a cleared history.
uint64_t s_frame_count = 0;
// One past the newest readable frame number, not the number of filled slots. It drops to 0 in
// history_reset and takes the value of s_frame_count again at the next record.
uint64_t s_history_count = 0;
char s_last_func[32] = "(none)";

Watchpoint s_watchpoints[kWatchSlots];

// -1 means no override. 0 to 255 is a button mask in the bit order RLUDABTS, R being bit 0, and 0
// is still an override, one with no button down.
int s_input_override = -1;
// Recorded frames left before the override lifts itself. 0 means it has no time limit, as after
// set_input or hold.
int s_input_frames = 0;

bool s_paused = false;
// Frames still to record before pausing again, 0 when no step is under way.
int s_step_count = 0;
// Frame count at which to pause, where 0 means no target. cmd_run_to_frame can't store 0, because
// the count starts there and such a target is refused.
uint32_t s_run_to = 0;

// Packs the separately kept flags into the F register's upper four bits and also stores the result
// in ctx->f. With only Z and C set this gives 0x80 | 0x10 = 0x90; the low four bits are always 0.
uint8_t rebuild_f(GBContext* ctx) {
    const uint8_t f = uint8_t((ctx->f_z ? 0x80 : 0) | (ctx->f_n ? 0x40 : 0) | (ctx->f_h ? 0x20 : 0) | (ctx->f_c ? 0x10 : 0));
    ctx->f = f;
    return f;
}

// Lowest frame number the ring can still hold. With 36005 frames recorded it is 5, since frames 0
// to 4 have been overwritten by 36000 to 36004.
uint64_t oldest() { return s_history_count < kHistorySize ? 0 : s_history_count - kHistorySize; }

// The slot of frame `n` when the ring still holds it.
const GBDebugFrameRecord* record_of(uint64_t n) {
    if (n < oldest() || n >= s_history_count) return nullptr;
    const GBDebugFrameRecord* r = &s_frame_history[n % kHistorySize];
    // The range test alone isn't enough. After history_reset at frame 500, the next record sets
    // the history count to 501 although the older slots are zeroed; slot 300 then holds frame 0,
    // not 300, and is refused here.
    return r->frame == uint32_t(n) ? r : nullptr;
}

// `out` needs 2 * n + 1 bytes, so the callers' 33-byte buffers have room for 16 bytes of game
// data.
void hex_of(const uint8_t* bytes, size_t n, char* out) {
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    out[2 * n] = '\0';
}

// The first frame and the number of frames of a span request (end before
// start gives none), or an error reply.
bool span_args(int id, const char* line, uint64_t* first, int* count) {
    // -1 survives when a key is absent, so a missing argument and a negative one both end in the
    // "missing start/end" reply below. Range errors are tested first, because they get a text of
    // their own.
    long long start = -1, end = -1;
    const ArgRead s = arg_decimal_in(line, "start", LLONG_MIN, LLONG_MAX, &start);
    const ArgRead e = arg_decimal_in(line, "end", LLONG_MIN, LLONG_MAX, &end);
    if (s == ArgRead::out_of_range || e == ArgRead::out_of_range) {
        reply_error(id, "start/end out of range");
        return false;
    }
    if (start < 0 || end < 0) {
        reply_error(id, "missing start/end");
        return false;
    }
    // Both are 0 or more, so the difference cannot overflow.
    if (end - start >= kMaxSpan) {
        reply_error(id, "max 200 frames per request");
        return false;
    }
    *first = uint64_t(start);
    *count = end < start ? 0 : int(end - start + 1);
    return true;
}

// One span entry appended at `n`; each entry is far shorter than the room
// the buffer keeps per frame, and a cut entry would still end the reply.
void append(std::vector<char>& out, size_t& n, const char* format, ...) __attribute__((format(printf, 3, 4)));
void append(std::vector<char>& out, size_t& n, const char* format, ...) {
    if (n >= out.size()) return;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(out.data() + n, out.size() - n, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, which may exceed the room. The
    // clamp keeps `n` on the terminating NUL at most, so the next call writes over that NUL and
    // never past the buffer.
    if (written > 0) n = std::min(out.size() - 1, n + size_t(written));
}

// One command's button mask, or an error reply.
bool button_arg(int id, const char* line, int* mask) {
    char text[64];
    if (!json_get_str(line, "buttons", text, sizeof text)) {
        reply_error(id, "missing buttons");
        return false;
    }
    *mask = parse_button_mask(text);
    if (*mask < 0) {
        reply_error(id, "bad buttons");
        return false;
    }
    return true;
}

// Shared reply of the input commands, sent after the state has changed. Mask 0x11 prints as "RA".
// No override and an empty override both print "-", and the mask field tells them apart as -1 and
// 0.
void reply_input(int id, const char* command) {
    static const char letters[] = "RLUDABTS";
    char buttons[9];
    int n = 0;
    if (s_input_override > 0) {
        for (int bit = 0; bit < 8; ++bit) {
            if (s_input_override & (1 << bit)) buttons[n++] = letters[bit];
        }
    }
    if (n == 0) buttons[n++] = '-';
    buttons[n] = '\0';
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"cmd\":\"%s\",\"buttons\":\"%s\",\"mask\":%d,\"frames\":%d,\"frame\":%llu}",
                             id, command, buttons, s_input_override, s_input_frames,
                             static_cast<unsigned long long>(s_frame_count));
}

// Quitting while paused ends the process here, so the battery RAM written
// since the last autosave (and the clock record) is saved first.
[[noreturn]] void quit_now() {
    int status = 0;
    if (GBContext* ctx = context()) status = gb_context_save_ram_for_exit(ctx);
    // quick_exit runs neither atexit handlers nor static destructors, so buffered output is
    // written out explicitly first.
    std::fflush(nullptr);
    std::quick_exit(status);
}

}  // namespace

uint64_t frame_count() { return s_frame_count; }
bool paused() { return s_paused; }

// Clears records and watchpoints but keeps the frame count, the input override and run control.
// reset_all builds on it for those.
void history_reset() {
    std::memset(s_frame_history, 0, sizeof s_frame_history);
    s_history_count = 0;
    std::memset(s_watchpoints, 0, sizeof s_watchpoints);
}

void reset_all() {
    history_reset();
    s_frame_count = 0;
    std::snprintf(s_last_func, sizeof s_last_func, "(none)");
    s_input_override = -1;
    s_input_frames = 0;
    s_paused = false;
    s_step_count = 0;
    s_run_to = 0;
}

// Lifts the pause and the override, which otherwise would outlast the client that set them and
// leave gb_debug_server_wait_if_paused looping.
void connection_ended() {
    s_paused = false;
    s_input_override = -1;
    s_input_frames = 0;
}

// Accepts button letters or a hex number and returns -1 for anything else. Letters are tried first
// and are upper case only: "A" is the A button, 0x10, and "AB" is 0x30, while "a" and "0xAB" are
// read as hex, 0x0A and 0xAB. Null, empty and "-" all give 0, no buttons.
int parse_button_mask(const char* text) {
    if (!text || !text[0] || std::strcmp(text, "-") == 0) return 0;
    int mask = 0;
    bool letters = true;
    for (const char* p = text; *p && letters; ++p) {
        const char* at = std::strchr("RLUDABTS", *p);
        if (at) mask |= 1 << (at - "RLUDABTS");
        else letters = false;
    }
    if (letters) return mask;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    // A bare "0x" has no digits and is refused rather than read as 0.
    if (!*p) return -1;
    unsigned value = 0;
    for (; *p; ++p) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return -1;
        value = (value << 4) | unsigned(digit);
    }
    // Only the low eight bits count, so "0x1FF" gives 0xFF.
    return int(value & 0xFF);
}

void cmd_frame(int id, const char*) {
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"last_func\":\"%s\"}", id,
                             static_cast<unsigned long long>(s_frame_count), s_last_func);
}

void cmd_history(int id, const char*) {
    // With an empty history both oldest and newest read 0, the same as with one frame recorded, so
    // a client has to look at count.
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}", id,
                             static_cast<unsigned long long>(s_history_count), static_cast<unsigned long long>(oldest()),
                             static_cast<unsigned long long>(s_history_count ? s_history_count - 1 : 0));
}

void cmd_get_frame(int id, const char* line) {
    const long long n = arg_decimal_or(line, "frame", -1);
    if (n < 0) {
        reply_error(id, "missing frame");
        return;
    }
    if (uint64_t(n) < oldest() || uint64_t(n) >= s_history_count) {
        reply_error(id, "frame not in buffer");
        return;
    }
    const GBDebugFrameRecord& r = s_frame_history[uint64_t(n) % kHistorySize];
    // Same test as in record_of, made here separately so that a slot holding another frame gets
    // its own error text, distinct from a frame outside the range.
    if (r.frame != uint32_t(n)) {
        reply_error(id, "frame record mismatch");
        return;
    }
    char game_data[33];
    hex_of(r.game_data, sizeof r.game_data, game_data);
    gb_debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"cpu\":{\"A\":\"0x%02X\",\"F\":\"0x%02X\",\"B\":\"0x%02X\",\"C\":\"0x%02X\","
        "\"D\":\"0x%02X\",\"E\":\"0x%02X\",\"H\":\"0x%02X\",\"L\":\"0x%02X\",\"SP\":\"0x%04X\",\"PC\":\"0x%04X\",\"IME\":%d},"
        "\"ppu\":{\"LCDC\":\"0x%02X\",\"STAT\":\"0x%02X\",\"SCY\":%d,\"SCX\":%d,\"LY\":%d,\"WY\":%d,\"WX\":%d},"
        "\"rom_bank\":%d,\"ram_bank\":%d,\"joypad\":\"0x%02X\",\"cycles\":%u,\"game_data\":\"%s\",\"last_func\":\"%s\"}",
        id, r.frame, r.A, r.F, r.B, r.C, r.D, r.E, r.H, r.L, r.SP, r.PC, r.IME, r.LCDC, r.STAT, r.SCY, r.SCX, r.LY, r.WY,
        r.WX, r.rom_bank, r.ram_bank, r.joypad, r.cycles, game_data, r.last_func);
}

void cmd_frame_range(int id, const char* line) {
    uint64_t first;
    int count;
    if (!span_args(id, line, &first, &count)) return;
    std::vector<char> out;
    try {
        // 256 bytes per frame for the longest span, plus 256 for the text around the entries:
        // 51456 in all. A longer entry format needs a larger share, as the time series below has
        // with 320.
        out.resize(kMaxSpan * 256 + 256);
    } catch (...) {
        reply_error(id, "alloc failed");
        return;
    }
    size_t n = 0;
    append(out, n, "{\"id\":%d,\"ok\":true,\"frames\":[", id);
    for (int i = 0; i < count; ++i) {
        const uint64_t f = first + uint64_t(i);
        const char* comma = i ? "," : "";
        if (const GBDebugFrameRecord* r = record_of(f)) {
            char game_data[33];
            hex_of(r->game_data, sizeof r->game_data, game_data);
            append(out, n, "%s{\"frame\":%u,\"bank\":%d,\"joy\":\"0x%02X\",\"game_data\":\"%s\"}", comma, r->frame,
                   r->rom_bank, r->joypad, game_data);
        } else {
            // Frames not in the ring still get an entry, so a span that is partly overwritten or
            // not yet recorded succeeds and keeps its length.
            append(out, n, "%s{\"frame\":%llu,\"available\":false}", comma, static_cast<unsigned long long>(f));
        }
    }
    append(out, n, "]}");
    gb_debug_server_send_line(out.data());
}

void cmd_frame_timeseries(int id, const char* line) {
    uint64_t first;
    int count;
    if (!span_args(id, line, &first, &count)) return;
    std::vector<char> out;
    try {
        out.resize(kMaxSpan * 320 + 256);
    } catch (...) {
        reply_error(id, "alloc failed");
        return;
    }
    size_t n = 0;
    append(out, n, "{\"id\":%d,\"ok\":true,\"ts\":[", id);
    for (int i = 0; i < count; ++i) {
        const char* comma = i ? "," : "";
        if (const GBDebugFrameRecord* r = record_of(first + uint64_t(i))) {
            char game_data[33];
            hex_of(r->game_data, sizeof r->game_data, game_data);
            append(out, n,
                   "%s{\"f\":%u,\"a\":%d,\"sp\":%d,\"pc\":%d,\"lcdc\":%d,\"ly\":%d,\"scx\":%d,\"scy\":%d,"
                   "\"bk\":%d,\"joy\":%d,\"cyc\":%u,\"gd\":\"%s\"}",
                   comma, r->frame, r->A, r->SP, r->PC, r->LCDC, r->LY, r->SCX, r->SCY, r->rom_bank, r->joypad,
                   r->cycles, game_data);
        } else {
            // The null holds the place, so element i always belongs to frame start + i.
            append(out, n, "%snull", comma);
        }
    }
    append(out, n, "]}");
    gb_debug_server_send_line(out.data());
}

void cmd_watch(int id, const char* line) {
    uint16_t addr;
    if (!addr_arg(id, line, &addr)) return;
    for (int i = 0; i < kWatchSlots; ++i) {
        Watchpoint& w = s_watchpoints[i];
        if (w.active) continue;
        w.addr = addr;
        // The current value is the baseline, so the first check reports only a later change. With
        // no machine the baseline is 0, as is the value the check then compares.
        w.last = context() ? gb_read8(context(), addr) : 0;
        w.active = true;
        gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%04X\"}", id, i, addr);
        return;
    }
    reply_error(id, "all watchpoint slots full (max 8)");
}

void cmd_unwatch(int id, const char* line) {
    uint16_t addr;
    if (!addr_arg(id, line, &addr)) return;
    for (Watchpoint& w : s_watchpoints) {
        // Frees the first matching slot only. An address watched twice takes two slots and needs
        // two unwatch commands.
        if (w.active && w.addr == addr) {
            w.active = false;
            gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
            return;
        }
    }
    reply_error(id, "watchpoint not found");
}

void cmd_set_input(int id, const char* line) {
    int mask;
    if (!button_arg(id, line, &mask)) return;
    s_input_override = mask;
    // Drops the countdown of an earlier press, which would otherwise end this override after a few
    // frames.
    s_input_frames = 0;
    reply_input(id, "set_input");
}

void cmd_clear_input(int id, const char*) {
    s_input_override = -1;
    s_input_frames = 0;
    reply_input(id, "clear_input");
}

void cmd_press(int id, const char* line) {
    int mask;
    if (!button_arg(id, line, &mask)) return;
    long long frames = 1;
    // The lower bound is open so that zero and negative counts get through and become 1 below.
    // Only numbers too large for an int are refused.
    if (arg_decimal_in(line, "frames", LLONG_MIN, INT32_MAX, &frames) == ArgRead::out_of_range) {
        reply_error(id, "frames out of range");
        return;
    }
    s_input_override = mask;
    s_input_frames = frames <= 0 ? 1 : int(frames);
    reply_input(id, "press");
}

void cmd_hold(int id, const char* line) {
    int mask;
    if (!button_arg(id, line, &mask)) return;
    // Adds to the buttons already down. The -1 of "no override" has to be replaced, not combined,
    // since all its bits are set and OR would leave it at -1. A press still counting down becomes
    // a lasting hold.
    s_input_override = s_input_override < 0 ? mask : (s_input_override | mask);
    s_input_frames = 0;
    reply_input(id, "hold");
}

void cmd_release(int id, const char* line) {
    int mask;
    if (!button_arg(id, line, &mask)) return;
    if (s_input_override >= 0) {
        s_input_override &= ~mask;
        // Releasing the last button ends the override altogether instead of leaving an empty one.
        // Holding 0x11 and releasing "A" leaves 0x01; releasing "R" as well gives -1.
        if (s_input_override == 0) s_input_override = -1;
    }
    s_input_frames = 0;
    reply_input(id, "release");
}

void cmd_pause(int id, const char*) {
    s_paused = true;
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"paused\":true,\"frame\":%llu}", id,
                             static_cast<unsigned long long>(s_frame_count));
}

void cmd_continue(int id, const char*) {
    // Clears a pending step and run target too, so neither can pause the game again later.
    s_paused = false;
    s_step_count = 0;
    s_run_to = 0;
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"paused\":false}", id);
}

void cmd_step(int id, const char* line) {
    long long count = 1;
    if (arg_decimal_in(line, "count", LLONG_MIN, INT32_MAX, &count) == ArgRead::out_of_range) {
        reply_error(id, "count out of range");
        return;
    }
    // Set before the pause is lifted; gb_debug_server_record_frame counts it down and pauses again
    // at 0.
    s_step_count = count <= 0 ? 1 : int(count);
    s_paused = false;
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"stepping\":%d}", id, s_step_count);
}

void cmd_run_to_frame(int id, const char* line) {
    // Targets are 32-bit like the frame numbers of the records; a larger
    // number is refused rather than wrapped onto some other frame.
    long long frame = 0;
    if (arg_decimal_in(line, "frame", INT32_MIN, INT32_MAX, &frame) == ArgRead::out_of_range) {
        reply_error(id, "frame out of range");
        return;
    }
    const int32_t target = int32_t(frame);
    // An absent "frame" leaves the target at 0, which the count has already reached, so it ends
    // here too.
    if (int32_t(s_frame_count) >= target) {
        reply_error(id, "target frame already passed");
        return;
    }
    s_run_to = uint32_t(target);
    s_paused = false;
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"running_to\":%d}", id, target);
}

}  // namespace debugsrv

using namespace debugsrv;

extern "C" {

void gb_debug_server_record_frame(void) {
    // Called once per frame. It fills the slot, then advances the count, and only then settles the
    // input countdown, step and run target, whose events therefore carry the number of the next
    // frame, not of the one just stored.
    GBDebugFrameRecord& r = s_frame_history[s_frame_count % kHistorySize];
    r.frame = uint32_t(s_frame_count);
    if (GBContext* ctx = context()) {
        r.A = ctx->a;
        r.F = rebuild_f(ctx);
        r.B = ctx->b;
        r.C = ctx->c;
        r.D = ctx->d;
        r.E = ctx->e;
        r.H = ctx->h;
        r.L = ctx->l;
        r.SP = ctx->sp;
        r.PC = ctx->pc;
        r.IME = ctx->ime;
        // The index is the low byte of the register's address, so io[0x40] is LCDC at 0xFF40.
        if (const uint8_t* io = ctx->io) {
            r.LCDC = io[0x40];
            r.STAT = io[0x41];
            r.SCY = io[0x42];
            r.SCX = io[0x43];
            r.LY = io[0x44];
            r.WY = io[0x4A];
            r.WX = io[0x4B];
        }
        r.rom_bank = ctx->rom_bank;
        r.ram_bank = ctx->ram_bank;
        r.joypad = ctx->io ? ctx->io[0x00] : 0;
        r.cycles = gb_now(ctx);
    }
    // The slot may hold bytes of a frame 36000 earlier, so they are cleared before the game's
    // hook, which may fill in only some or none. The hook runs after the registers are stored and
    // can read them from the record.
    std::memset(r.game_data, 0, sizeof r.game_data);
    gb_debug_game()->fill_frame_record(&r);
    // Reads as many bytes as the record's field has, so that field must not be longer than the 32
    // bytes of s_last_func.
    std::memcpy(r.last_func, s_last_func, sizeof r.last_func);
    r.last_func[sizeof r.last_func - 1] = '\0';
    ++s_frame_count;
    s_history_count = s_frame_count;

    // A press of 1 frame lasts until this point of the next recorded frame, then the override
    // returns to -1.
    if (s_input_frames > 0 && --s_input_frames == 0) s_input_override = -1;
    if (s_step_count > 0 && --s_step_count == 0) {
        s_paused = true;
        gb_debug_server_send_fmt("{\"event\":\"step_done\",\"frame\":%llu}", static_cast<unsigned long long>(s_frame_count));
    }
    // With a target of 100 the pause comes once frame 99 is stored and the count reaches 100;
    // frame 100 itself has not been recorded yet.
    if (s_run_to != 0 && s_frame_count >= s_run_to) {
        s_paused = true;
        s_run_to = 0;
        gb_debug_server_send_fmt("{\"event\":\"run_to_done\",\"frame\":%llu}", static_cast<unsigned long long>(s_frame_count));
    }
}

void gb_debug_server_check_watchpoints(void) {
    // The stored values stay as they are without a client, so a change made meanwhile is reported
    // at the first check after one connects.
    if (!gb_debug_server_is_connected()) return;
    for (Watchpoint& w : s_watchpoints) {
        if (!w.active) continue;
        const uint8_t now = context() ? gb_read8(context(), w.addr) : 0;
        // Only the values at two successive checks are compared: a byte going from 3 to 5 and back
        // to 3 in between raises no event.
        if (now == w.last) continue;
        gb_debug_server_send_fmt("{\"event\":\"watchpoint\",\"addr\":\"0x%04X\",\"old\":\"0x%02X\",\"new\":\"0x%02X\",\"frame\":%llu}",
                                 w.addr, w.last, now, static_cast<unsigned long long>(s_frame_count));
        w.last = now;
    }
}

void gb_debug_server_wait_if_paused(void) {
    // Holds the caller here while paused, so commands and window events must be served inside the
    // loop. Events other than quit and Escape are taken from SDL's queue and dropped.
    while (s_paused) {
        gb_debug_server_poll();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            if (event.type == SDL_QUIT) quit_now();
            if (event.type == SDL_KEYDOWN && event.key.keysym.scancode == SDL_SCANCODE_ESCAPE) quit_now();
        }
        // Tested again after the poll, since a resuming handler such as cmd_continue clears the
        // flag, and the sleep below would only delay the game.
        if (!s_paused) break;
        // A quit signal (the quit watcher's, which SDL's queue never sees
        // for SIGHUP and SIGQUIT, nor headless for any): the main loop ends
        // the program on its next poll, battery RAM written.
        if (frontend_quit_requested()) return;
        // 5 ms between rounds keeps a paused process from using a whole core, at up to about 200
        // polls a second.
        timespec ts{0, 5 * 1000000L};
        nanosleep(&ts, nullptr);
    }
}

int gb_debug_server_get_input_override(void) { return s_input_override; }

void gb_debug_server_set_last_func(const char* name) {
    // Keeps at most 31 characters plus the NUL. The name is copied, so the caller's string need
    // not outlive the call, and it stays in every following record until set again.
    std::snprintf(s_last_func, sizeof s_last_func, "%.31s", name ? name : "(none)");
}

}  // extern "C"
