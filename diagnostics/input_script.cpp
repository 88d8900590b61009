// The input-script grammar of the lockstep harnesses and the joypad state it
// gives a context at its current frame or cycle.
#include "diagnostics/input_script.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diagnostics/context_diff.h"
#include "host/host_text.h"
#include "runtime/bus.h"

namespace {

// Turns a comma-separated list of position:buttons:duration tokens into entries whose masks are
// ready to use, then merges the entries that cover the present position into one pair of
// active-low masks. Parsing works on a private copy, because the tokens are cut up in place with
// zero bytes. Cycle entries read the context's clock, while frame entries depend on the caller
// keeping frame_index current.
struct ButtonLetter {
    char letter;
    bool direction;  // in the direction byte, else the button byte
    uint8_t bit;
};
const ButtonLetter kLetters[] = {
    {'R', true, 0x01},  {'L', true, 0x02},  {'U', true, 0x04},  {'D', true, 0x08},
    {'A', false, 0x01}, {'B', false, 0x02}, {'T', false, 0x04}, {'S', false, 0x08},
};

// An unsigned decimal number with optional blanks around it and nothing
// else.
bool parse_number(char* part, uint64_t* out) {
    char* text = trim_ascii(part);
    if (!*text) return false;
    // Digits only: strtoull itself would accept a sign and turn "-1" into a huge value.
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return false;
    // strtoull reports overflow through errno but does not clear it on success, so an old ERANGE
    // has to be removed first.
    errno = 0;
    const unsigned long long v = std::strtoull(text, nullptr, 10);
    if (errno == ERANGE) return false;
    *out = v;
    return true;
}

// Cuts "F30:A:5" at its first two colons into "F30", "A" and "5". A third colon stays in the
// duration part and fails the digit test. On failure the entry may be half filled; the caller then
// does not count it.
bool parse_token(char* token, GBInputScriptEntry* entry) {
    char* first = std::strchr(token, ':');
    if (!first) return false;
    char* second = std::strchr(first + 1, ':');
    if (!second) return false;
    *first = 0;
    *second = 0;

    char* start = trim_ascii(token);
    entry->kind = GB_INPUT_KIND_FRAME;
    if (*start == 'F' || *start == 'f') {
        ++start;
    } else if (*start == 'C' || *start == 'c') {
        entry->kind = GB_INPUT_KIND_CYCLE;
        ++start;
    }
    if (!parse_number(start, &entry->start)) return false;
    if (!parse_number(second + 1, &entry->duration) || entry->duration == 0) return false;

    char buttons[32];
    std::snprintf(buttons, sizeof buttons, "%s", first + 1);
    entry->dpad_mask = 0xFF;
    entry->button_mask = 0xFF;
    // Clears one bit for each known letter and passes over other characters, lower-case letters
    // included. "RA" gives 0xFE in both masks; an empty list leaves both at 0xFF, nothing held.
    for (const char* p = buttons; *p; ++p) {
        for (const ButtonLetter& l : kLetters) {
            if (*p != l.letter) continue;
            if (l.direction)
                entry->dpad_mask = static_cast<uint8_t>(entry->dpad_mask & ~l.bit);
            else
                entry->button_mask = static_cast<uint8_t>(entry->button_mask & ~l.bit);
        }
    }
    return true;
}

}  // namespace

extern "C" {

bool gb_diff_parse_input_script(const char* text, GBInputScript* script, char* message) {
    std::memset(script, 0, sizeof(*script));
    if (message) message[0] = 0;
    if (!text) return true;
    char* copy = strdup(text);
    if (!copy) {
        if (message) std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "failed to allocate input script copy");
        return false;
    }
    bool ok = true;
    char* cursor = copy;
    while (ok && cursor) {
        char* comma = std::strchr(cursor, ',');
        if (comma) *comma = 0;
        char* token = trim_ascii(cursor);
        // Moved on before the empty-token test, so that a doubled or trailing comma is skipped
        // without looping on the same spot.
        cursor = comma ? comma + 1 : nullptr;
        if (!*token) continue;

        // The message names the token by its text before the first colon.
        char name[GB_DIFF_MESSAGE_SIZE];
        std::snprintf(name, sizeof name, "%s", token);
        if (char* colon = std::strchr(name, ':')) *colon = 0;

        if (script->count >= GB_INPUT_SCRIPT_MAX_ENTRIES) {
            if (message)
                std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "input script exceeds %u entries",
                              static_cast<unsigned>(GB_INPUT_SCRIPT_MAX_ENTRIES));
            ok = false;
            break;
        }
        if (!parse_token(token, &script->entries[script->count])) {
            if (message) std::snprintf(message, GB_DIFF_MESSAGE_SIZE, "invalid input script token: %.200s", name);
            ok = false;
            break;
        }
        ++script->count;
    }
    std::free(copy);
    if (!ok) script->count = 0;
    return ok;
}

void gb_diff_apply_input_state(const GBInputScript* script, GBContext* ctx) {
    uint8_t dpad = 0xFF;
    uint8_t buttons = 0xFF;
    for (uint32_t i = 0; i < script->count; ++i) {
        const GBInputScriptEntry& e = script->entries[i];
        const uint64_t position = e.kind == GB_INPUT_KIND_CYCLE ? gb_now(ctx) : script->frame_index;
        // The first test keeps the unsigned subtraction from wrapping, and subtracting avoids an
        // overflow in start + duration. For F30:A:5, frame 34 gives 4 < 5 and is active; frame 35
        // gives 5 and is not.
        if (position < e.start || position - e.start >= e.duration) continue;
        // With active-low masks, AND means a button is held as soon as one active entry holds it.
        dpad &= e.dpad_mask;
        buttons &= e.button_mask;
    }
    gb_joypad_set(ctx, dpad, buttons);
    ctx->last_joypad = static_cast<uint8_t>(dpad & buttons);
}

}  // extern "C"
