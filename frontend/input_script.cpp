// Input scripts, the live input recording and the "--record" file.
#include "frontend/input_script.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/host_files.h"
#include "host/host_paths.h"
#include "host/host_text.h"
#include "frontend/frontend_state.h"
#include "frontend/input.h"
#include "runtime/bus.h"

namespace {

// State of the live token recording; a null file means it is off. A write failure also sets it to
// null, so code that has just written must test it again.
FILE* g_input_record_file = nullptr;
std::string s_input_record_path;
uint64_t s_input_record_kept = 0;  // entries known to be in the file
// The open segment is the span of machine cycles over which the player's lines have stayed the
// same. Its lines are held in the two bytes below, where a clear bit means pressed and 0xFF means
// all released.
bool s_segment_open = false;
uint64_t s_segment_start = 0;
uint64_t s_segment_last = 0;
uint8_t g_input_record_dpad = 0xFF;
uint8_t g_input_record_buttons = 0xFF;
bool g_input_record_wrote_entry = false;
bool s_record_exit_registered = false;

// State of the frame-by-frame recording, which is independent of the live one and can run at the
// same time.
FILE* g_record_file = nullptr;
std::string s_record_path;
uint64_t s_record_kept = 0;  // frame lines known to be in the file
// Outlives the closed file, so that stopping can still report the failure; starting a new
// recording clears it.
bool s_record_failed = false;
bool s_record_wrote_line = false;
uint64_t s_last_evaluated_frame = 0;  // the guest frame the script was last evaluated for
uint8_t s_record_last_dpad = 0xFF, s_record_last_buttons = 0xFF;

struct ButtonLetter {
    char letter;
    bool dpad;
    uint8_t bit;
};
// Also the order in which recordings write the letters.
const ButtonLetter kButtonLetters[] = {
    {'U', true, 2}, {'D', true, 3}, {'L', true, 1}, {'R', true, 0},
    {'A', false, 0}, {'B', false, 1}, {'S', false, 3}, {'T', false, 2},
};

// A whole decimal number (digits only) that fits 64 bits.
bool whole_number(const std::string& s, uint64_t* out) {
    // The digit check has to come first: strtoull by itself accepts leading spaces and signs, and
    // would wrap "-1" to a huge value.
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    // On overflow strtoull returns the largest value, which is also a valid input, so only errno
    // tells them apart, and it must be zero beforehand.
    errno = 0;
    const unsigned long long v = std::strtoull(s.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
    *out = v;
    return true;
}

// Empties the script and releases its lines at once, so a press from the old script does not stay
// held until the next evaluation.
void reset_script(GBScriptState& script, GBInputState& input, GBContext* ctx) {
    script.script_count = 0;
    input.script_joypad_dpad = 0xFF;
    input.script_joypad_buttons = 0xFF;
    update_effective_joypad_state(input, ctx);
}

// Splits start, buttons and duration at the first two colons. "F60:A:10" gives start 60, A pressed
// and duration 10 in frames; a leading C selects cycles, and a bare number means frames. Buttons
// may be empty, start and duration may not. The outputs are written only on success.
bool parse_token(const std::string& raw, GBInputScriptEntry* entry, std::string* buttons_text) {
    const std::string token(host_trim(raw));
    const size_t c1 = token.find(':');
    if (c1 == std::string::npos) return false;
    const size_t c2 = token.find(':', c1 + 1);
    if (c2 == std::string::npos) return false;
    std::string start(host_trim(token.substr(0, c1)));
    const std::string buttons(host_trim(token.substr(c1 + 1, c2 - c1 - 1)));
    const std::string duration(host_trim(token.substr(c2 + 1)));
    if (start.empty() || duration.empty()) return false;
    int32_t kind = GB_INPUT_KIND_FRAME;
    if (start[0] == 'C' || start[0] == 'c') kind = GB_INPUT_KIND_CYCLE;
    if (start[0] == 'C' || start[0] == 'c' || start[0] == 'F' || start[0] == 'f') start = host_trim(start.substr(1));
    uint64_t s = 0, d = 0;
    // A zero duration is refused because such an entry could never be active.
    if (!whole_number(start, &s) || !whole_number(duration, &d) || d == 0) return false;
    *buttons_text = buttons.substr(0, 15);
    entry->kind = kind;
    entry->start = s;
    entry->duration = d;
    // The masks come from the shortened text, so letters past the fifteenth have no effect.
    parse_buttons(buttons_text->c_str(), &entry->dpad_mask, &entry->button_mask);
    return true;
}

// Inverse of parse_buttons: a clear bit writes its letter. A dpad byte of 0xFA has bits 0 and 2
// clear and gives "UR", in table order.
void write_letters(FILE* f, uint8_t dpad, uint8_t buttons) {
    for (const ButtonLetter& l : kButtonLetters)
        if (!((l.dpad ? dpad : buttons) & (1u << l.bit))) std::fputc(l.letter, f);
}

// After writing to a record file: true when every byte so far reached the
// file. Otherwise the file is closed (nothing more is tried) and the log
// says what the file lacks, since a recording that stops short plays back
// as a different run. `close` also closes a file that took everything.
bool record_stream_kept(FILE*& file, bool close, const char* tag, const char* what, const std::string& path,
                        uint64_t kept, const char* one, const char* many) {
    if (!file) return false;
    // Stream writes are buffered, so an error such as a full disk may only show at the flush;
    // without it an entry could be counted that never left the buffer.
    bool ok = !std::ferror(file) && std::fflush(file) == 0;
    int error = ok ? 0 : (errno ? errno : EIO);
    if (!ok || close) {
        // Closing can fail too, but that counts only if nothing failed earlier, so the first error
        // is the one reported.
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            error = errno ? errno : EIO;
        }
        // The pointer is the caller's own, passed by reference, so its later null checks see the
        // file as closed.
        file = nullptr;
    }
    if (ok) return true;
    if (kept == 0)
        std::fprintf(stderr, "[%s] %s to %s failed (%s): nothing was recorded\n", tag, what, path.c_str(),
                     std::strerror(error));
    else
        std::fprintf(stderr, "[%s] %s to %s failed (%s): the file holds only the first %llu %s\n", tag, what,
                     path.c_str(), std::strerror(error), static_cast<unsigned long long>(kept), kept == 1 ? one : many);
    return false;
}

// Ends the live recording: the open segment is written first, then the closing newline.
void finish_input_record_file() {
    if (!g_input_record_file) return;
    flush_input_record_segment();
    // The flush above may have failed and closed the file, hence the second check.
    if (g_input_record_file) {
        errno = 0;
        std::fputc('\n', g_input_record_file);
        record_stream_kept(g_input_record_file, true, "AUTO", "Recording live input", s_input_record_path,
                           s_input_record_kept, "entry", "entries");
    }
    g_input_record_file = nullptr;
    g_input_record_wrote_entry = false;
}

void close_record_at_exit() { close_input_record_file(); }

}  // namespace

// Starts from all released and clears one bit per letter: "UR" turns 0xFF into 0xFA for the dpad.
// A null text or "-" leaves both bytes at 0xFF, and either output may be null.
void parse_buttons(const char* text, uint8_t* dpad, uint8_t* buttons) {
    uint8_t d = 0xFF, b = 0xFF;
    for (const char* p = text ? text : ""; *p; ++p)
        for (const ButtonLetter& l : kButtonLetters)
            if (*p == l.letter) (l.dpad ? d : b) &= static_cast<uint8_t>(~(1u << l.bit));
    if (dpad) *dpad = d;
    if (buttons) *buttons = b;
}

// Rebuilds the scripted lines from scratch on each call, so a press ends simply because its entry
// no longer matches; entries need not be sorted and may overlap.
void evaluate_input_script(const GBScriptState& script, GBInputState& input, GBContext* ctx, uint64_t frame,
                           uint64_t cycle) {
    s_last_evaluated_frame = frame;
    uint8_t dpad = 0xFF, buttons = 0xFF;
    for (int i = 0; i < script.script_count; ++i) {
        const GBInputScriptEntry& e = script.input_script[i];
        // Each entry is measured on its own clock, so frame and cycle entries can mix in one
        // script.
        const uint64_t t = e.kind == GB_INPUT_KIND_CYCLE ? cycle : frame;
        // Start is included and the end is not: start 60 with duration 10 covers 60 to 69.
        // Subtracting after the first test avoids the overflow that start + duration could cause.
        if (t < e.start || t - e.start >= e.duration) continue;
        // With clear bits meaning pressed, AND joins the presses of overlapping entries.
        dpad &= e.dpad_mask;
        buttons &= e.button_mask;
    }
    input.script_joypad_dpad = dpad;
    input.script_joypad_buttons = buttons;
    update_effective_joypad_state(input, ctx);
}

extern "C" void gb_platform_set_input_script(const char* text) {
    GBFrontendState& fe = gb_frontend();
    GBScriptState& script = fe.script;
    // The reset comes before the null check, so a null text clears the current script.
    reset_script(script, fe.input, fe.run.registered_ctx);
    if (!text) return;
    const std::string all(text);
    size_t pos = 0;
    // The last field sets pos to size + 1, which ends the loop; entries beyond the capacity are
    // not read.
    while (pos <= all.size() && script.script_count < kInputScriptCapacity) {
        size_t comma = all.find(',', pos);
        if (comma == std::string::npos) comma = all.size();
        const std::string field = all.substr(pos, comma - pos);
        pos = comma + 1;
        // Empty fields, as after a trailing comma, are passed over without a message.
        if (field.empty()) continue;
        GBInputScriptEntry entry{};
        std::string buttons;
        if (!parse_token(field, &entry, &buttons)) {
            std::fprintf(stderr, "[AUTO] Ignoring invalid input token '%s'\n", std::string(host_trim(field)).c_str());
            continue;
        }
        script.input_script[script.script_count++] = entry;
        std::printf("[AUTO] Added input: %s %llu, Btns '%s', Dur %llu\n",
                    entry.kind == GB_INPUT_KIND_CYCLE ? "Cycle" : "Frame",
                    static_cast<unsigned long long>(entry.start), buttons.c_str(),
                    static_cast<unsigned long long>(entry.duration));
    }
}

// Replaces the script with one frame entry per usable line. The reset waits until the file is
// open, so a file that cannot be opened leaves the running script in place.
extern "C" void gb_platform_load_script_file(const char* path) {
    GBFrontendState& fe = gb_frontend();
    GBScriptState& script = fe.script;
    std::string why;
    FILE* f = path ? host_open_read(path, kHostTextFileMax, &why) : nullptr;
    if (!f) {
        if (why.empty() || why == "not found")
            std::fprintf(stderr, "[SCRIPT] Cannot open %s\n", path ? path : "(null)");
        else
            std::fprintf(stderr, "[SCRIPT] Cannot open %s: %s\n", path, why.c_str());
        return;
    }
    reset_script(script, fe.input, fe.run.registered_ctx);
    char line[256];
    while (std::fgets(line, sizeof(line), f) && script.script_count < kInputScriptCapacity - 1) {
        if (line[0] == '\n' || line[0] == '\r' || line[0] == '#') continue;
        unsigned frame = 0;
        char word[64];
        // Both fields are required, which is why a line with nothing pressed needs a "-". The
        // width 63 leaves room for the terminator in word.
        if (std::sscanf(line, "%u %63s", &frame, word) != 2) continue;
        // A line holds until the next one takes over, so its duration is known only now: "10 A"
        // followed by "25 -" gives the first entry duration 15, frames 10 to 24.
        if (script.script_count > 0) {
            GBInputScriptEntry& prev = script.input_script[script.script_count - 1];
            // A line out of order replaces the one before it from its frame on.
            prev.duration = frame > prev.start ? frame - prev.start : 0;
        }
        GBInputScriptEntry& e = script.input_script[script.script_count++];
        e.kind = GB_INPUT_KIND_FRAME;
        e.start = frame;
        // Provisional length of 2^32 - 1 frames, cut by the next line; the last line keeps it and
        // so holds on.
        e.duration = 4294967295ull;
        parse_buttons(word, &e.dpad_mask, &e.button_mask);
    }
    std::fclose(f);
    std::printf("[SCRIPT] Loaded %d input events from %s\n", script.script_count, path);
}

// Writes the open segment as one token and then forgets it, written or not. Start 70224 and last
// 105336 with up and right pressed give "c70224:UR:35112". Segments with nothing pressed are
// dropped: starts are absolute, so the gap between tokens already means released.
void flush_input_record_segment(void) {
    // Only the low four bits of each byte stand for lines.
    const bool pressed = (g_input_record_dpad & 0x0F) != 0x0F || (g_input_record_buttons & 0x0F) != 0x0F;
    if (g_input_record_file && s_segment_open && s_segment_last > s_segment_start && pressed) {
        // Cleared so that record_stream_kept reports an error from these writes, not a stale one;
        // if none is set it falls back to EIO.
        errno = 0;
        if (g_input_record_wrote_entry) std::fputc(',', g_input_record_file);
        std::fprintf(g_input_record_file, "c%llu:", static_cast<unsigned long long>(s_segment_start));
        write_letters(g_input_record_file, g_input_record_dpad, g_input_record_buttons);
        std::fprintf(g_input_record_file, ":%llu", static_cast<unsigned long long>(s_segment_last - s_segment_start));
        if (record_stream_kept(g_input_record_file, false, "AUTO", "Recording live input", s_input_record_path,
                               s_input_record_kept, "entry", "entries"))
            ++s_input_record_kept;
        g_input_record_wrote_entry = true;
    }
    s_segment_open = false;
    s_segment_start = 0;
    s_segment_last = 0;
    g_input_record_dpad = 0xFF;
    g_input_record_buttons = 0xFF;
}

// Extends the open segment while the lines stay the same. On a change the old segment ends and the
// new one starts at the same cycle, so neighbouring tokens touch without overlapping.
void record_manual_input_state(const GBInputState& input, uint64_t cycle) {
    if (!g_input_record_file) return;
    const uint8_t dpad = input.manual_joypad_dpad, buttons = input.manual_joypad_buttons;
    if (s_segment_open && dpad == g_input_record_dpad && buttons == g_input_record_buttons) {
        s_segment_last = cycle;
        return;
    }
    if (s_segment_open) {
        s_segment_last = cycle;
        flush_input_record_segment();
    }
    s_segment_open = true;
    s_segment_start = cycle;
    s_segment_last = cycle;
    g_input_record_dpad = dpad;
    g_input_record_buttons = buttons;
}

// The segment is reset here as well, because finishing returns early when no file is open.
void close_input_record_file(void) {
    finish_input_record_file();
    s_segment_open = false;
    g_input_record_dpad = 0xFF;
    g_input_record_buttons = 0xFF;
}

extern "C" void gb_platform_set_input_record_file(const char* path) {
    // Registered once, since each further registration would add another call. Both are needed
    // because quick_exit does not run atexit handlers; at exit they write out the segment still
    // open.
    if (!s_record_exit_registered) {
        std::atexit(close_record_at_exit);
        std::at_quick_exit(close_record_at_exit);
        s_record_exit_registered = true;
    }
    // Closing before the path check means that a null or empty path just stops the recording.
    close_input_record_file();
    if (!path || !path[0]) return;
    const std::string resolved = resolve_writable_path(path);
    // Kept as the reason when the path resolves to nothing and no open is attempted.
    std::string why = "no file named";
    g_input_record_file = resolved.empty() ? nullptr : host_open_write_stream(resolved.c_str(), &why);
    if (!g_input_record_file) {
        std::fprintf(stderr, "[AUTO] Failed to open input record file '%s': %s\n", path, why.c_str());
        return;
    }
    s_input_record_path = resolved;
    s_input_record_kept = 0;
    std::printf("[AUTO] Recording live input to %s (cycle anchored)\n", resolved.c_str());
}

// Ends a running recording first, so a null or empty path only stops it.
extern "C" void gb_platform_start_recording(const char* path) {
    if (g_record_file)
        record_stream_kept(g_record_file, true, "RECORD", "Recording", s_record_path, s_record_kept, "line", "lines");
    g_record_file = nullptr;
    s_record_failed = false;
    if (!path || !path[0]) return;
    std::string why;
    g_record_file = host_open_write_stream(path, &why);
    if (g_record_file) {
        errno = 0;
        std::fputs("# kestrun input recording\n"
                   "# format: frame buttons\n"
                   "# buttons: U,D,L,R,A,B,S(tart),T(selecT) or - for none\n", g_record_file);
        // Flushing the header now reports an unwritable file at the start instead of at the first
        // input. Its lines begin with '#', which the script loader skips.
        if (std::ferror(g_record_file) || std::fflush(g_record_file) != 0) {
            why = std::string("nothing could be written (") + std::strerror(errno ? errno : EIO) + ")";
            std::fclose(g_record_file);
            g_record_file = nullptr;
        }
    }
    if (!g_record_file) {
        std::fprintf(stderr, "[RECORD] Failed to open %s for writing: %s\n", path, why.c_str());
        return;
    }
    s_record_path = path;
    s_record_kept = 0;
    // Makes the first call write a line even if nothing is pressed, which fixes the starting
    // state.
    s_record_wrote_line = false;
    s_record_last_dpad = 0xFF;
    s_record_last_buttons = 0xFF;
    std::printf("[RECORD] Recording inputs to %s\n", path);
}

extern "C" void gb_platform_stop_recording(void) {
    if (s_record_failed) {
        // Said when it failed; the end of the run says it once more, since
        // the file is short of what was played.
        std::fprintf(stderr, "[RECORD] Recording stopped; it had failed, so %s does not hold this run\n",
                     s_record_path.c_str());
        s_record_failed = false;
        return;
    }
    if (!g_record_file) return;
    if (record_stream_kept(g_record_file, true, "RECORD", "Recording", s_record_path, s_record_kept, "line", "lines"))
        std::printf("[RECORD] Recording stopped.\n");
    g_record_file = nullptr;
}

uint64_t input_script_last_frame(void) { return s_last_evaluated_frame; }

// Writes only changes: A pressed at frame 10 and released at 25 becomes "10 A" and "25 -", the
// form gb_platform_load_script_file reads.
void record_input_frame(const GBContext* ctx, uint64_t frame) {
    if (!g_record_file) return;
    // The lines the game is given (the player's and a script's, released
    // while a menu is up), so that playing the file back gives it the same.
    const uint8_t* lines = input_joypad_lines(ctx);
    const uint8_t dpad = lines[0], buttons = lines[1];
    if (s_record_wrote_line && dpad == s_record_last_dpad && buttons == s_record_last_buttons) return;
    // Script files take 32-bit frame numbers; later frames cannot be replayed.
    if (frame > 0xFFFFFFFFull) return;
    errno = 0;
    std::fprintf(g_record_file, "%llu ", static_cast<unsigned long long>(frame));
    if ((dpad & 0x0F) == 0x0F && (buttons & 0x0F) == 0x0F) std::fputc('-', g_record_file);
    else write_letters(g_record_file, dpad, buttons);
    std::fputc('\n', g_record_file);
    // On failure the file is already closed and null, so later calls return at the top and the
    // flag is left for gb_platform_stop_recording to report.
    if (record_stream_kept(g_record_file, false, "RECORD", "Recording", s_record_path, s_record_kept, "line", "lines"))
        ++s_record_kept;
    else
        s_record_failed = true;
    s_record_wrote_line = true;
    s_record_last_dpad = dpad;
    s_record_last_buttons = buttons;
}
