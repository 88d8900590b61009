// Moves and dance: smoother movement for the heroine's human form and
// quick-step dancing, made by answering chosen immediates of ROM banks 6 and
// 0x0E and by one native dispatch.
#include "game/moves.h"

#include <cstring>

#include "game/byte_run.h"
#include "game/layer.h"
#include "game/memory.h"
#include "game/options.h"

namespace {

// Game joypad bits (HRAM 0xFF8B held, 0xFF8C newly pressed).
enum : uint8_t { kA = 0x01, kB = 0x02, kSelect = 0x04, kRight = 0x10, kLeft = 0x20, kUp = 0x40, kDown = 0x80 };

// Indexed by slot field 110, with 8 as the last place. The entries share the high byte 0x6C, so
// walk_start stores that byte once and takes only the low byte from here.
constexpr uint16_t air_whip_frame[9] = {0x6C53, 0x6C53, 0x6C61, 0x6C6F, 0x6C7D, 0x6C8B, 0x6CA4, 0x6CB4, 0x6CBD};

// Kept between calls because the bytes of one speed are asked for at separate immediates.
ByteRun s_runs[2];
uint8_t s_landing;  // what 0x56BB answered, for 0x56BE

uint8_t held(GBContext* ctx) { return hram(ctx, 0xFF8B); }
uint8_t pressed(GBContext* ctx) { return hram(ctx, 0xFF8C); }
bool direction(GBContext* ctx) { return held(ctx) & (kRight | kLeft); }
bool cancel(GBContext* ctx) { return vellora_whip_moving() == 2 && direction(ctx); }

// The heroine's slot while the game runs its code (bc), else 0.
uint16_t player(GBContext* ctx) {
    // Other objects run the same code, so a slot that differs from bc gives 0 and the callers
    // leave the immediate alone.
    const uint16_t p = wram0_16(ctx, 0xCA13);
    if (!p || vellora_slot_index(ctx, p) < 0 || p != uint16_t(ctx->b << 8 | ctx->c)) return 0;
    return p;
}

// Without a field it hands out a shared dummy set to 0, so reads give 0 and writes never reach the
// game's memory.
uint8_t& field(GBContext* ctx, uint16_t slot, int offset) {
    static uint8_t none;
    uint8_t* p = slot_field(ctx, slot, offset);
    return p ? *p : (none = 0);
}

uint16_t word(GBContext* ctx, uint16_t slot, int offset) {
    return uint16_t(field(ctx, slot, offset) | field(ctx, slot, offset + 1) << 8);
}

void set_word(GBContext* ctx, uint16_t slot, int offset, uint16_t v) {
    field(ctx, slot, offset) = uint8_t(v);
    field(ctx, slot, offset + 1) = uint8_t(v >> 8);
}

// Points the slot at a routine: address in 2 and 3, bank in 4, then 0xFF in 5 and 0x80 in the word
// that timer reads.
void set_state(GBContext* ctx, uint16_t slot, uint8_t bank, uint16_t routine) {
    set_word(ctx, slot, 2, routine);
    field(ctx, slot, 4) = bank;
    field(ctx, slot, 5) = 0xFF;
    set_word(ctx, slot, 22, 0x80);
}

bool state_is(GBContext* ctx, uint16_t slot, uint8_t bank, uint16_t routine) {
    return field(ctx, slot, 4) == bank && word(ctx, slot, 2) == routine;
}

// Signed, so a word such as 0xFF80 reads as -128 and passes the tests for less than 384.
int16_t timer(GBContext* ctx, uint16_t slot) { return int16_t(word(ctx, slot, 22)); }

// Left is the one's complement in 24 bits: 0x100 becomes 0xFFFEFF and 0x80 becomes 0xFFFF7F, the
// form of the game's own leftward crawl bytes below.
uint32_t signed_speed(uint32_t s, bool left) { return (left ? ~s : s) & 0xFFFFFF; }

bool early_with_speed(GBContext* ctx, uint16_t slot) {
    return vellora_player_move_early(ctx) &&
           (field(ctx, slot, 65) || field(ctx, slot, 66) || field(ctx, slot, 67));
}

// Returns the 24-bit starting speed and also rewrites the slot's state, so it must run once per
// speed and not once per byte.
uint32_t walk_start(GBContext* ctx, uint16_t p) {
    const int whip = vellora_whip_moving();
    const bool b = held(ctx) & kB;
    if (whip == 0) return 0;
    if (whip == 1) {
        if (wram0(ctx, 0xCB42) && !wram0(ctx, 0xCB3F)) {
            // A whip in the air: the game's air-whip state, kept in its frame.
            wram0(ctx, 0xCB55) = 0;
            // Written field by field, unlike set_state, because the routine's low byte comes from
            // the frame table: frame 5 gives 0x8B, so the state is 6:0x6C8B.
            set_word(ctx, p, 22, 0x80);
            field(ctx, p, 3) = 0x6C;
            field(ctx, p, 4) = 0x06;
            field(ctx, p, 5) = 0xFF;
            field(ctx, p, 25) = 0x06;
            set_word(ctx, p, 27, 0x6CCD);
            field(ctx, p, 109) = 0;
            const int frame = field(ctx, p, 110) < 8 ? field(ctx, p, 110) : 8;
            field(ctx, p, 2) = uint8_t(air_whip_frame[frame]);
            wram0(ctx, 0xCB54) = 1;
        }
        // The air whip set up above still stands when no direction is held; only the speed is 0.
        if (!direction(ctx)) return 0;
    } else {
        if (!direction(ctx)) return 0;
        if (b) set_state(ctx, p, 0x06, 0x6A37);
    }
    // A direction is known to be held here, and Right wins when both are.
    const bool left = !(held(ctx) & kRight);
    field(ctx, p, 49) = left ? 1 : 0;
    field(ctx, p, 100) = b ? 10 : 0;
    const uint32_t s = b ? 0x200 : 0x100;
    const bool e = early_with_speed(ctx, p);
    // A slot just given a whip or run state above no longer matches these two routines and keeps
    // it.
    if (field(ctx, p, 4) == 0x06 && (word(ctx, p, 2) == 0x5DC7 || word(ctx, p, 2) == 0x5E4E) && timer(ctx, p) < 384) {
        set_state(ctx, p, 0x06, b ? 0x6A37 : 0x4FCE);
        if (vellora_reduce_input_lag()) return 0;
    }
    return e ? 0 : signed_speed(s, left);
}

// The crawl's counterpart of walk_start, with the same side effects on the slot and the same need
// to run once per speed.
uint32_t crawl_start(GBContext* ctx, uint16_t p) {
    const int whip = vellora_whip_moving();
    const bool b = held(ctx) & kB;
    if (whip == 0) return 0;
    if (whip == 2 && b && direction(ctx)) {
        set_state(ctx, p, 0x06, wram0(ctx, 0xCB41) ? 0x6260 : 0x6259);
        return 0;
    }
    if (whip == 1) {
        bool whipped = false;
        if (wram0(ctx, 0xCB42) && !wram0(ctx, 0xCB3F)) {
            wram0(ctx, 0xCB55) = 0;
            set_state(ctx, p, 0x06, 0x5457);
            whipped = true;
        }
        field(ctx, p, 101) = direction(ctx) ? 1 : 0;
        if (!direction(ctx)) return 0;
        if (field(ctx, p, 4) == 0x06 || whipped) {
            const bool crawl_state = (word(ctx, p, 2) == 0x6678 || word(ctx, p, 2) == 0x6704) && timer(ctx, p) < 384;
            // The new state is already in place; with reduced input lag the speed is left at 0 on
            // this pass.
            if ((crawl_state || whipped) && vellora_reduce_input_lag()) return 0;
        }
    }
    if (early_with_speed(ctx, p)) return 0;
    const uint32_t s = b && vellora_fast_crawl() ? 0x100 : 0x80;
    return signed_speed(s, !(held(ctx) & kRight));
}

// One byte of a three-byte speed: the first site computes it, the next two
// hand out its other bytes while the stack pointer is the same.
int triple(GBContext* ctx, uint16_t p, int k, bool crawl, uint8_t* out) {
    return run_byte_of(s_runs, ctx, k, [&] { return crawl ? crawl_start(ctx, p) : walk_start(ctx, p); }, out);
}

// Answers byte k of `value`, low byte first: 0xFFFEFF gives 0xFF, 0xFE, 0xFF. A 0 result keeps the
// game's own immediate.
int crawl_speed(GBContext* ctx, uint16_t p, int k, uint32_t value, uint8_t* out) {
    if (wram0(ctx, 0xCB41) && (pressed(ctx) & kB) && !cancel(ctx)) {
        *out = 0;
        return 1;
    }
    if (!vellora_fast_crawl() || !(held(ctx) & kB)) return 0;
    *out = uint8_t(value >> (8 * k));
    // Done at the first byte only, so that three calls take 0x100 off the word once.
    if (k == 0) set_word(ctx, p, 22, uint16_t(word(ctx, p, 22) - 0x100));
    return 1;
}

int whip_press(GBContext* ctx) { return wram0(ctx, 0xCB41) && (pressed(ctx) & kB) && !cancel(ctx); }

// ---- Dance ----

constexpr size_t kDanceTable = 0x38342;  // bank 0x0E, 0x4342
// The end of bank 0x0E (0x0E * 0x4000 + 0x4000), so the table's bank is wholly inside the image.
constexpr size_t kMinRom = 0x3C000;
// The dance number is kept in the high nibble of 0xCB6D, which can name no more than 16.
constexpr int kMaxDances = 16;

// Step codes by button, in the order presses are taken.
struct StepButton {
    uint8_t bit, code;
};
constexpr StepButton s_steps[] = {{kDown, 1}, {kB, 2}, {kRight, 4}, {kUp, 6}, {kA, 7}, {kLeft, 9}};

// Both pointers look into the ROM image and own nothing.
struct Dance {
    const uint8_t* entry;
    const uint8_t* steps;  // null when the string lies outside the image
    size_t length;         // steps before the terminating 0
};

// Reads 8-byte entries until a null pointer, the image's end or the limit. A string pointer of
// 0x4400 lies at image offset 0x38400.
int dances(GBContext* ctx, Dance out[kMaxDances]) {
    const uint8_t* rom = ctx->rom;
    int n = 0;
    for (; n < kMaxDances; ++n) {
        const size_t at = kDanceTable + 8 * size_t(n);
        if (at + 8 > ctx->rom_size) break;
        const uint8_t* e = rom + at;
        const uint16_t ptr = uint16_t(e[0] | e[1] << 8);
        if (!ptr) break;
        Dance d{e, nullptr, 0};
        // An entry with an unusable string keeps its place with null steps, so that list positions
        // stay equal to table rows.
        if (ptr >= 0x4000 && ptr < 0x8000) {
            const size_t s = 0x38000 + (ptr - 0x4000u);
            size_t len = 0;
            while (s + len < ctx->rom_size && rom[s + len]) ++len;
            if (s + len < ctx->rom_size) {
                d.steps = rom + s;
                d.length = len;
            }
        }
        out[n] = d;
    }
    return n;
}

// Entry byte 3 picks one of the 16 bytes from 0xCB1B and entry byte 2 is the mask tested in it.
bool learned(GBContext* ctx, const Dance& d) {
    return d.entry[3] <= 0x0F && (wram0(ctx, uint16_t(0xCB1B + d.entry[3])) & d.entry[2]);
}

int goes_on_in(GBContext* ctx, const Dance* list, int n, int dance, int steps, uint8_t step) {
    if (dance < 0 || dance >= n || !list[dance].steps) return -1;
    const Dance& from = list[dance];
    for (int m = 0; m < n; ++m) {
        const Dance& d = list[m];
        // The length tests come first: they keep memcmp and the read of d.steps[steps] inside both
        // strings. With `steps` 0 the prefix is empty and any learned dance beginning with `step`
        // fits.
        if (!d.steps || !learned(ctx, d) || d.length <= size_t(steps) || from.length < size_t(steps)) continue;
        if (std::memcmp(d.steps, from.steps, size_t(steps)) == 0 && d.steps[steps] == step) return m;
    }
    return -1;
}

void step_rule(GBContext* ctx, uint16_t p) {
    Dance list[kMaxDances];
    const int n = dances(ctx, list);
    const uint8_t progress = wram0(ctx, 0xCB6D);
    // 0x23 is dance 2 with three steps taken.
    int d = progress >> 4, g = progress & 0x0F;
    // Progress that does not fit the table starts again from no steps.
    if (d >= n || !list[d].steps || list[d].length < size_t(g)) g = 0;
    const uint8_t now = pressed(ctx);
    uint8_t remaining = 0;
    uint8_t step = 0;
    for (const StepButton& s : s_steps)
        if (now & s.bit) {
            remaining |= s.bit;
            if (!step) step = s.code;
        }
    // Passes repeat because a later button can make an earlier one fit: if Right then B is wanted
    // and both arrive together, B is refused first, Right is taken, and the next pass takes B. A
    // pass that takes nothing ends it.
    for (bool consumed = true; consumed && remaining;) {
        consumed = false;
        for (const StepButton& s : s_steps) {
            if (!(remaining & s.bit)) continue;
            int m = goes_on_in(ctx, list, n, d, g, s.code);
            if (m < 0) {
                // A press that does not continue this dance may still be the first step of
                // another.
                m = goes_on_in(ctx, list, n, 0, 0, s.code);
                if (m < 0) continue;  // a wrong button is skipped
                g = 1;
            } else {
                ++g;
            }
            if (size_t(g) >= list[m].length) {
                // The last step: the dance is done.
                wram0(ctx, 0xCB6D) = list[m].entry[4];
                wram0(ctx, 0xCB6E) = list[m].entry[5];
                wram0(ctx, 0xCB6F) = list[m].entry[6];
                wram0(ctx, 0xCB81) = list[m].entry[7];
                field(ctx, p, 24) = 0xFF;
                set_state(ctx, p, 0x0E, 0x41F9);
                // Returning here keeps the progress write below from overwriting the entry's byte
                // just put in 0xCB6D.
                return;
            }
            remaining &= uint8_t(~s.bit);
            step = s.code;
            d = m;
            consumed = true;
        }
    }
    wram0(ctx, 0xCB6D) = g ? uint8_t(g | d << 4) : 0;
    // A skipped press also counts here: `step` then holds the first pressed button's code.
    if (step) {
        wram0(ctx, 0xCB5A) = step;
        set_state(ctx, p, 0x0E, 0x41C5);
    }
}

bool dance_ready(GBContext* ctx) {
    return vellora_easy_dance() && vellora_quick_steps() && ctx->wram && ctx->rom && ctx->rom_size >= kMinRom;
}

// 2 (B), 4 (Select) or 0: what a landing of `slot` takes instead of A.
uint8_t landing_press(GBContext* ctx, uint16_t slot) {
    // The answer is the button's own joypad bit, because it takes the place of the immediate 0x01,
    // the bit of A.
    if (wram0(ctx, 0xCB70) || field(ctx, slot, 25) != 0x06 || word(ctx, slot, 27) != 0x59E9) return 0;
    if ((pressed(ctx) & kB) && !cancel(ctx)) return 2;
    if (pressed(ctx) & kA) return 0;
    return pressed(ctx) & kSelect;
}

}  // namespace

int vellora_dance_goes_on(GBContext* ctx, int dance, int steps, uint8_t step) {
    Dance list[kMaxDances];
    const int n = dances(ctx, list);
    return goes_on_in(ctx, list, n, dance, steps, step);
}

void vellora_moves_forget(void) {
    std::memset(s_runs, 0, sizeof s_runs);
    s_landing = 0;
}

extern "C" {

// Returns 1 with the replacement in `out`, or 0 to keep the game's immediate; some sites are used
// only for their side effects.
int vellora_moves_imm(GBContext* ctx, uint16_t address, uint8_t immediate, uint8_t* out) {
    if (!vellora_smooth_moves() || !ctx->wram || wram0(ctx, 0xCB72) != 0) return 0;
    const uint16_t p = player(ctx);
    if (!p) return 0;
    switch (address) {
    case 0x4AD6: case 0x509C: case 0x60EF: case 0x64D3:
        if (!cancel(ctx)) return 0;
        *out = 0;
        return 1;
    case 0x5637: case 0x5663: case 0x6D37: case 0x6D63:
        // Complementing A makes a value that can never equal it, so a compare would differ with B
        // held and match without.
        if (!vellora_air_speed_b()) return 0;
        *out = held(ctx) & kB ? uint8_t(ctx->a ^ 0xFF) : ctx->a;
        return 1;
    // This site and the next two supply a routine's low byte, high byte and bank: 0x5D61, or
    // 0x0E:0x4179 for Select. Clearing first drops an answer left from an earlier landing.
    case 0x56BB:
        s_landing = 0;
        if (wram0(ctx, 0xCB70)) return 0;
        if (state_is(ctx, p, 0x06, 0x6C2C)) s_landing = 0x61;
        else if ((pressed(ctx) & (kA | kB | kSelect)) == kSelect) s_landing = 0x79;
        if (!s_landing) return 0;
        *out = s_landing;
        return 1;
    case 0x56BE:
        if (wram0(ctx, 0xCB70) || !s_landing) return 0;
        *out = s_landing == 0x61 ? 0x5D : 0x41;
        return 1;
    case 0x56C1:
        // The bank changes only once the routine word already reads 0x4179; for 0x5D61 the game's
        // own bank stays.
        if (wram0(ctx, 0xCB70) || word(ctx, p, 2) != 0x4179) return 0;
        *out = 0x0E;
        return 1;
    case 0x5A0D: case 0x5A0F: {
        const uint8_t lp = landing_press(ctx, p);
        if (!lp || immediate != 0x01) return 0;
        *out = lp;
        return 1;
    }
    case 0x5A86: case 0x5A89: case 0x5A8C: {
        const uint8_t lp = landing_press(ctx, p);
        if (!lp) return 0;
        if (address == 0x5A86) *out = lp == 2 ? 0x61 : 0x79;
        else if (address == 0x5A89) *out = lp == 2 ? 0x5D : 0x41;
        else if (lp == 4) *out = 0x0E;
        else return 0;
        return 1;
    }
    case 0x5E56: case 0x5E59: case 0x5E5C:
        if (immediate != 0x00) return 0;
        return triple(ctx, p, (address - 0x5E56) / 3, false, out);
    case 0x6711: case 0x6714: case 0x6717:
        if (immediate != 0x00) return 0;
        return triple(ctx, p, (address - 0x6711) / 3, true, out);
    case 0x6515:
        // Only the state changes here. The two sites below answer the same routine, 0x6612, in
        // halves.
        if (immediate == 0x20 && whip_press(ctx)) set_state(ctx, p, 0x06, 0x6612);
        return 0;
    case 0x653F: case 0x6542:
        if (!whip_press(ctx)) return 0;
        *out = address == 0x653F ? 0x12 : 0x66;
        return 1;
    case 0x6575: case 0x6578: case 0x657B: {
        static constexpr uint8_t kGame[3] = {0x7F, 0xFF, 0xFF};
        const int k = (address - 0x6575) / 3;
        // Answers only where the site still holds the game's own crawl speed byte.
        if (immediate != kGame[k]) return 0;
        return crawl_speed(ctx, p, k, 0xFFFEFF, out);
    }
    case 0x6595: case 0x6598: case 0x659B: {
        static constexpr uint8_t kGame[3] = {0x80, 0x00, 0x00};
        const int k = (address - 0x6595) / 3;
        if (immediate != kGame[k]) return 0;
        return crawl_speed(ctx, p, k, 0x000100, out);
    }
    case 0x6DA4: case 0x6DA7: {
        if (!cancel(ctx)) return 0;
        const uint16_t r = held(ctx) & kB ? 0x6A37 : 0x4FCE;
        *out = address == 0x6DA4 ? uint8_t(r) : uint8_t(r >> 8);
        return 1;
    }
    case 0x6DC3: case 0x6DC6:
        if (!cancel(ctx)) return 0;
        *out = address == 0x6DC3 ? 0x59 : 0x62;
        return 1;
    default:
        return 0;
    }
}

void vellora_moves_tick(GBContext* ctx) {
    // Runs ahead of the checks, so the forms' tick does not depend on them.
    vellora_forms_tick(ctx);
    if (!vellora_smooth_moves() || !ctx->wram || wram0(ctx, 0xCB72) != 0) return;
    if (wram0(ctx, 0xCB54) == 2 && wram0(ctx, 0xCB41)) {
        wram0(ctx, 0xCB3C) = 0;
        return;
    }
    const bool b = held(ctx) & kB;
    // With the faster crawl, Down and B together must not raise the run flag.
    wram0(ctx, 0xCB3C) = b && !(vellora_fast_crawl() && (held(ctx) & kDown)) ? 1 : 0;
}

int vellora_dance_imm(GBContext* ctx, uint16_t address, uint8_t immediate, uint8_t* out) {
    if (!dance_ready(ctx)) return 0;
    if (address == 0x4260 && immediate == 0x01) {
        // Drops the progress of an unfinished dance; the immediate itself is kept.
        wram0(ctx, 0xCB6D) = 0;
        return 0;
    }
    const uint16_t p = player(ctx);
    if (!p) return 0;
    if (address == 0x4D54) {
        *out = uint8_t(~ctx->a);
        return 1;
    }
    // The site serves as the moment to take steps. A frame with Select newly pressed takes none.
    if (address == 0x4D48 && !(pressed(ctx) & kSelect)) step_rule(ctx, p);
    return 0;
}

// Moves pc to 0x7265 and returns 1 only when the stack shows one of two known call paths;
// otherwise the game goes on at 0x72D2.
int vellora_dance_dispatch(GBContext* ctx, uint16_t pc) {
    if (pc != 0x72D2 || (ctx->rom_bank & 0x1FF) != 0x06 || !ctx->wram || !vellora_easy_dance() ||
        !vellora_transform_invincible())
        return 0;
    const uint16_t sp = ctx->sp;
    if (peek16(ctx, sp) != 0x1A5B || (peek16(ctx, uint16_t(sp + 6)) >> 8) != 0x0E) return 0;
    const uint16_t w1 = peek16(ctx, uint16_t(sp + 2)), w2 = peek16(ctx, uint16_t(sp + 4));
    // The first path must carry the heroine's slot; the second takes a valid slot while 0xCB72 is
    // set.
    if (w1 == 0x407F) {
        if (w2 != wram0_16(ctx, 0xCA13)) return 0;
    } else if (w1 == 0x4F81) {
        if (vellora_slot_index(ctx, w2) < 0 || wram0(ctx, 0xCB72) == 0) return 0;
    } else {
        return 0;
    }
    // A value already there is kept.
    if (wram0(ctx, 0xCB56) == 0) wram0(ctx, 0xCB56) = 1;
    ctx->pc = 0x7265;
    return 1;
}

}  // extern "C"
