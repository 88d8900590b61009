// Transformation buttons: a button per learned form turns the heroine into
// it at once where its body fits, the same button turns her back, and a
// sixth one heals as the heal dance does. The switch itself is the game's
// own transformation routine, called at the router's frame site.
#include "game/forms.h"

#include <cstring>

#include "game/byte_run.h"
#include "game/layer.h"
#include "game/memory.h"
#include "game/options.h"
#include "game/rom_read.h"
#include "game/site_counts.h"
#include "game/view/view_size.h"
#include "runtime/clock.h"

namespace {

// Storing the form plus one keeps 0 free to mean that nothing is pending, so form 6 is held as 7.
// vellora_transform_pass subtracts the one again.
uint8_t s_request;  // requested form + 1; 0 = none
uint8_t s_ticks;    // frames left in the request's window
uint8_t s_control;  // she was under the player's control in the last movement pass
// Set by vellora_transform_movement_pass and cleared by vellora_transform_pass. Joypad reads count
// as a sign of player control only between the two.
uint8_t s_moving;

constexpr uint8_t kWindow = 30;
constexpr uint32_t kHealRoutine = 0x0E4421, kSwitchRoutine = 0x064015;

// The game action of each index asks for this form (6 is the heal).
constexpr int s_action_form[7] = {1, 2, 4, 3, 5, 6, 0};

// Offsets and size are in pixels. For forms 0 to 5 dy + height is 47, for example 16 + 31 and 33 +
// 14, so the boxes share a bottom edge and a switch keeps her feet on the same line.
struct Box {
    int8_t dx, dy;
    uint8_t width, height;
};
// The body box of each form that must be free of solid terrain.
constexpr Box s_boxes[7] = {{22, 16, 10, 31}, {24, 33, 7, 14}, {20, 24, 17, 23}, {22, 16, 10, 31},
                            {20, 27, 9, 20},  {24, 33, 7, 14}, {0, 0, 0, 0}};

constexpr size_t kDanceTable = 0x38342;
constexpr size_t kMinRom = 0x3C000;

// Gives 0 when the pointer in work RAM is empty or does not name a valid slot, so callers need a
// single test before they touch slot fields.
uint16_t player_slot(GBContext* ctx) {
    const uint16_t p = wram0_16(ctx, 0xCA13);
    return p && vellora_slot_index(ctx, p) >= 0 ? p : 0;
}

// The result can be null, and the helpers built on it test for that before they read or write.
uint8_t* field(GBContext* ctx, uint16_t slot, int offset) { return slot_field(ctx, slot, offset); }

// Slot words are stored low byte first. An unreachable field reads as 0, which a caller cannot
// tell from a stored 0.
uint16_t word(GBContext* ctx, uint16_t slot, int offset) {
    const uint8_t* lo = field(ctx, slot, offset);
    const uint8_t* hi = field(ctx, slot, offset + 1);
    return lo && hi ? uint16_t(*lo | *hi << 8) : 0;
}

void set_word(GBContext* ctx, uint16_t slot, int offset, uint16_t v) {
    uint8_t* lo = field(ctx, slot, offset);
    uint8_t* hi = field(ctx, slot, offset + 1);
    if (lo && hi) {
        *lo = uint8_t(v);
        *hi = uint8_t(v >> 8);
    }
}

// Puts a slot into a new state: the address goes to bytes 2-3, the bank to byte 4, 0xFF to byte 5
// and 0x80 to the timer word at 22. vellora_forms_script_pass later compares that word with 0x80,
// so the two values must agree.
void set_state(GBContext* ctx, uint16_t slot, uint8_t bank, uint16_t routine) {
    set_word(ctx, slot, 2, routine);
    if (uint8_t* b = field(ctx, slot, 4)) *b = bank;
    if (uint8_t* b = field(ctx, slot, 5)) *b = 0xFF;
    set_word(ctx, slot, 22, 0x80);
}

// The game's request ring: 16 records of 8 bytes behind the index at 0xC203.
void queue_request(GBContext* ctx, const uint8_t (&bytes)[5]) {
    // The index is a byte offset, not a record number. It moves on by one 8-byte record before the
    // write and wraps at 128, so 120 is followed by 0. Only the first five bytes of the record are
    // written.
    const uint8_t index = uint8_t((wram0(ctx, 0xC203) + 8) % 128);
    wram0(ctx, 0xC203) = index;
    for (int i = 0; i < 5; ++i) wram0(ctx, uint16_t(0xC204 + index + i)) = bytes[i];
}

constexpr uint8_t kTransformSound[5] = {0x01, 0x4E, 0xFF, 0x78, 0x00};

// 1 when the box (offsets from her position, size) is free of solid terrain.
int fits(GBContext* ctx, uint16_t slot, int dx, int dy, int width, int height) {
    // Each coordinate is the sum of two slot words, cut to 16 bits and then read as signed, so a
    // position left of or above the origin becomes negative instead of huge.
    const int x0 = int16_t(uint16_t(word(ctx, slot, 52) + word(ctx, slot, 57))) + dx;
    const int y0 = int16_t(uint16_t(word(ctx, slot, 55) + word(ctx, slot, 59))) + dy;
    const unsigned area_high = wram0(ctx, 0xC9F9), area_bank = wram0(ctx, 0xC9FA);
    const unsigned base_bank = hram(ctx, 0xFFDF);
    // Collision is stored per 8-pixel tile, so the scan starts at the tile that holds the edge.
    // With y0 = 35 and height 31 it visits 32, 40, 48, 56 and 64, which covers the pixels 35 to
    // 65.
    for (int y = y0 & ~7; y < y0 + height; y += 8) {
        for (int x = x0 & ~7; x < x0 + width; x += 8) {
            // Points outside the 8192-pixel map count as free, as do rooms and cells whose data
            // cannot be read below.
            if (x < 0 || x > 8191 || y < 0 || y > 8191) continue;
            // The area map has 32 rooms of 256 pixels per row and two bytes per room. For x = 600
            // and y = 296 that is row 1 and column 2, so the offset is 64 + 4 = 68.
            const unsigned entry = area_high * 256 + unsigned(y / 256) * 64 + unsigned(x / 256) * 2;
            const int room = rom8_switchable(ctx, area_bank, entry);
            const int room_bank = rom8_switchable(ctx, area_bank, entry + 1);
            // The room byte is the high byte of an address, which must lie in the switchable ROM
            // window at 0x4000-0x7FFF.
            if (room < 0x40 || room > 0x7F || room_bank < 0) continue;
            // A room is a grid of 16 by 16 cells, each 16 pixels wide with two bytes. For x = 600
            // and y = 296 the row part is 0x20 and the column 5, so the offset in the room is 0x25
            // * 2 = 0x4A.
            const unsigned cell = unsigned(room) * 256 + (((unsigned(y) & 0xF0) | ((unsigned(x) >> 4) & 0x0F)) * 2);
            const int o = rom8_switchable(ctx, unsigned(room_bank), cell);
            const int t = rom8_switchable(ctx, unsigned(room_bank), cell + 1);
            if (o < 0 || t < 0 || int8_t(t) < 0) continue;
            // The cell's first byte is split: its high nibble completes the address of a 16-byte
            // aligned record, its low nibble is added to the base bank from 0xFFDF.
            const unsigned metatile = unsigned(t) * 256 + (unsigned(o) & 0xF0);
            const unsigned bank = (unsigned(o) & 0x0F) + base_bank;
            // Bytes 8 to 11 of the record hold the collision of the cell's four 8-pixel quarters,
            // the lower half adding 2 and the right half 1. For x = 600 and y = 296 both apply, so
            // byte 11 is read.
            const int collision =
                rom8_switchable(ctx, bank, metatile + 8 + ((unsigned(y) >> 2) & 2) + ((unsigned(x) >> 3) & 1));
            // Only these two collision values block the switch, and the first tile found with one
            // ends the scan.
            if (collision == 0x02 || collision == 0x62) return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

void vellora_transform_init(GBContext*) { s_request = s_ticks = s_control = s_moving = 0; }

// Watches reads of the two joypad bytes. When bc holds her slot during the movement pass, it is
// her own code asking for input, which shows that the player controls her at this moment.
void vellora_transform_read_tap(GBContext* ctx, uint16_t address) {
    if (address == 0xFF8B || address == 0xFF8C) {
        vellora_site_hit(kSitePad);
        if (s_moving && wram0_16(ctx, 0xCA13) == uint16_t(ctx->b << 8 | ctx->c)) s_control = 1;
    }
}

// A later request replaces a pending one and restarts the window. Numbers outside 1 to 6 are
// ignored and leave the pending request as it was.
void vellora_transform_request(int form) {
    if (form < 1 || form > 6) return;
    s_ticks = kWindow;
    s_request = uint8_t(form + 1);
}

// An index outside the table gives 0, the same answer as index 6, and vellora_transform_request
// ignores a 0.
int vellora_action_form(int index) { return index >= 0 && index < 7 ? s_action_form[index] : 0; }

void vellora_transform_movement_pass(GBContext*) { s_moving = 1; }

// Decides once per pass whether the pending request can be carried out. The result is the game
// routine to call, or 0 for none. For a form switch, her state and the form bytes are already
// written when it returns, so the caller must then run the routine.
uint32_t vellora_transform_pass(GBContext* ctx) {
    const uint8_t r = s_request, c = s_control;
    // Both flags are consumed on each pass, request or not, so control seen in an earlier frame
    // cannot let a later request through.
    s_moving = 0;
    s_control = 0;
    if (!r) return 0;
    // The window runs down only in passes without player control. A request made during a cutscene
    // thus waits, and the 30th such pass drops it.
    if (!c) {
        if (s_ticks) --s_ticks;
        if (!s_ticks) s_request = 0;
        return 0;
    }
    // Returning here keeps the request and its remaining window, unlike the town case below, which
    // drops it.
    if (!ctx->wram || !vellora_transform_buttons()) return 0;
    if (vellora_view_town(ctx)) {
        s_request = 0;
        return 0;
    }
    const uint16_t p = player_slot(ctx);
    if (!p) return 0;
    // From here on the request is used up, even if the form is not learned or the body does not
    // fit. A refused switch does not happen by itself later.
    s_request = 0;
    s_ticks = 0;
    const int form = r - 1;
    if (!vellora_form_learned(ctx, form)) return 0;
    if (form == 6) {
        if (!vellora_heal_possible(ctx)) return 0;
        queue_request(ctx, kTransformSound);
        return kHealRoutine;
    }
    int next;
    uint16_t state;
    // The byte at 0xCB72 holds the current form, so asking for the form she already has means
    // turning back.
    if (form == wram0(ctx, 0xCB72)) {
        // The same button turns her back, standing or, where that is too
        // low, crouched.
        if (fits(ctx, p, 22, 16, 10, 31)) state = 0x49F2;
        else if (fits(ctx, p, 22, 32, 10, 15)) state = 0x6044;
        else return 0;
        next = 0;
    } else {
        // The target form's box is tested at her present position, so a form that would overlap
        // solid terrain is refused before anything is written.
        const Box& b = s_boxes[form];
        if (!fits(ctx, p, b.dx, b.dy, b.width, b.height)) return 0;
        state = 0x49F2;
        next = form;
    }
    // Both form bytes must be written together with her new state before the switch routine is
    // called. This file reads the current form back from 0xCB72.
    wram0(ctx, 0xCB72) = uint8_t(next);
    wram0(ctx, 0xCB81) = uint8_t(next);
    wram0(ctx, 0xCB80) = 0;
    set_state(ctx, p, 0x06, state);
    queue_request(ctx, kTransformSound);
    return kSwitchRoutine;
}

// Must equal the number of bytes that the save and load functions below copy. The movement-pass
// flag is not part of the saved state.
uint64_t vellora_transform_state_size(void) { return 3; }

void vellora_transform_state_save(uint8_t* dst) {
    dst[0] = s_request;
    dst[1] = s_ticks;
    dst[2] = s_control;
}

void vellora_transform_state_load(const uint8_t* src) {
    s_request = src[0];
    s_ticks = src[1];
    s_control = src[2];
}

// Drops a pending request and its window, so that a switch asked for before the load does not
// happen in the loaded game.
void vellora_transform_state_file_loaded(void) { s_request = s_ticks = s_control = s_moving = 0; }

// Without work RAM the answer is 0, the same as for her human form.
int vellora_form(GBContext* ctx) { return ctx && ctx->wram ? wram0(ctx, 0xCB72) : 0; }

// Walks up to 16 records of 8 bytes in the dance table. Bytes 0-1 are the pointer to the steps,
// byte 2 a bit mask, byte 3 the index of a flag byte from 0xCB1B on, and byte 7 the form. A null
// pointer ends the list.
int vellora_form_learned(GBContext* ctx, int form) {
    if (!ctx || !ctx->wram || !ctx->rom || ctx->rom_size < kMinRom) return 0;
    static constexpr uint8_t kHealSteps[4] = {0x01, 0x06, 0x07, 0x00};
    for (int n = 0; n < 16; ++n) {
        const size_t at = kDanceTable + 8 * size_t(n);
        if (at + 8 > ctx->rom_size) return 0;
        const uint8_t* e = ctx->rom + at;
        const unsigned ptr = unsigned(e[0] | e[1] << 8);
        if (!ptr) return 0;
        bool match;
        // The heal is not looked up by the form byte but by its steps, all four of which must
        // match in bank 0x0E.
        if (form == 6) {
            match = true;
            for (unsigned i = 0; i < 4 && match; ++i) match = rom8_switchable(ctx, 0x0E, ptr + i) == kHealSteps[i];
        } else {
            match = e[7] == form;
        }
        // The first matching record decides, even when its bit is not set. The index limit keeps
        // the read within the 16 flag bytes.
        if (match) return e[3] <= 0x0F && (wram0(ctx, uint16_t(0xCB1B + e[3])) & e[2]) ? 1 : 0;
    }
    return 0;
}

// Needs at least 10 in the word at 0xCA7D and a difference between the bytes at 0xCA80 and 0xCA82.
int vellora_heal_possible(GBContext* ctx) {
    return ctx && ctx->wram && wram0_16(ctx, 0xCA7D) > 9 && wram0(ctx, 0xCA80) != wram0(ctx, 0xCA82);
}

}  // extern "C"

// ---- Smoother forms ----
//
// Each form moves more freely through chosen immediates of the form banks
// (0x0D climber, charger and flier; 0x13 crawler; 0x1C gloomkin), one
// dispatch point per form routine and two per-frame passes.

namespace {

// Game joypad bits (HRAM 0xFF8B held, 0xFF8C newly pressed).
enum : uint8_t { kA = 0x01, kB = 0x02, kSelect = 0x04, kRight = 0x10, kLeft = 0x20, kDown = 0x80 };
// The order is fixed: these values are compared with the byte at 0xCB72 and match the numbers that
// vellora_transform_request takes.
enum Form : uint8_t { kHuman, kClimber, kCharger, kFlier, kCrawler, kGloomkin };

uint8_t held(GBContext* ctx) { return hram(ctx, 0xFF8B); }
uint8_t pressed(GBContext* ctx) { return hram(ctx, 0xFF8C); }
bool direction(GBContext* ctx) { return held(ctx) & (kRight | kLeft); }
bool b_held(GBContext* ctx) { return held(ctx) & kB; }
// True only in whip mode 2 with left or right held. In this mode a direction breaks off the whip.
bool cancel(GBContext* ctx) { return vellora_whip_moving() == 2 && direction(ctx); }

uint8_t byte(GBContext* ctx, uint16_t slot, int offset) {
    const uint8_t* b = field(ctx, slot, offset);
    return b ? *b : 0;
}
void set_byte(GBContext* ctx, uint16_t slot, int offset, uint8_t v) {
    if (uint8_t* b = field(ctx, slot, offset)) *b = v;
}

// The 24-bit speed at bytes 65-67, sign-extended.
int32_t speed(GBContext* ctx, uint16_t slot) {
    // Byte 65 is the lowest. Shifting up by 8 and back down copies bit 23 into the top byte, so
    // 0xFFFDFF reads as -0x201.
    const uint32_t s = uint32_t(byte(ctx, slot, 65) | byte(ctx, slot, 66) << 8 | byte(ctx, slot, 67) << 16);
    return int32_t(s << 8) >> 8;
}
void set_speed(GBContext* ctx, uint16_t slot, int32_t s) {
    for (int k = 0; k < 3; ++k) set_byte(ctx, slot, 65 + k, uint8_t(uint32_t(s) >> (8 * k)));
}
// Leftward speeds are the bitwise complement, one further from zero than a plain negation: 0x200
// becomes 0xFFFDFF, or -0x201, and 0x100 becomes 0xFFFEFF, or -0x101. The left-hand triples in the
// site table use the same form.
uint32_t signed_speed(uint32_t s, bool left) { return (left ? ~s : s) & 0xFFFFFF; }

bool state_is(GBContext* ctx, uint16_t slot, uint8_t bank, uint16_t state) {
    return byte(ctx, slot, 4) == bank && word(ctx, slot, 2) == state;
}
// Both ends of the address range are included.
bool state_in(GBContext* ctx, uint16_t slot, uint8_t bank, uint16_t first, uint16_t last) {
    const uint16_t s = word(ctx, slot, 2);
    return byte(ctx, slot, 4) == bank && s >= first && s <= last;
}
// Byte 26 of the slot holds a jump opcode and this word is its target, so it names the routine
// that the slot runs next. Byte 25 holds the bank of that routine.
uint16_t routine(GBContext* ctx, uint16_t slot) { return word(ctx, slot, 27); }
bool routine_bank(GBContext* ctx, uint16_t slot, uint8_t bank) { return byte(ctx, slot, 25) == bank; }

bool early_with_speed(GBContext* ctx, uint16_t slot) {
    return vellora_player_move_early(ctx) && speed(ctx, slot) != 0;
}
bool unlocked(GBContext* ctx) { return wram0(ctx, 0xCB70) == 0 && wram0(ctx, 0xCB79) == 0; }

bool forms_on(GBContext* ctx) {
    return vellora_smooth_moves() && vellora_smooth_forms() && ctx->wram && ctx->rom;
}

// The heroine's slot while the game runs its code (bc), else 0.
uint16_t player_in_code(GBContext* ctx) {
    // The game keeps the running object's slot in bc. Comparing it with her slot stops changes
    // meant for her from reaching other objects that run the same code.
    const uint16_t p = player_slot(ctx);
    return p && p == uint16_t(ctx->b << 8 | ctx->c) ? p : 0;
}
// The heroine's slot when it is in use, whoever's code runs.
uint16_t live_player(GBContext* ctx) {
    const uint16_t p = player_slot(ctx);
    return p && byte(ctx, p, 0) != 0xFF ? p : 0;
}

// The state that run_start enters when a run breaks off a whip, with the bank it lives in.
struct RunTable {
    uint8_t form, bank;
    uint16_t site, run_state;
};
constexpr RunTable s_climber{kClimber, 0x0D, 0x4FCC, 0x47ED};
constexpr RunTable s_gloomkin{kGloomkin, 0x1C, 0x57B0, 0x4DC8};

// The web's routine is where A is accepted and its state is where A leads. The callers are return
// addresses that the grab test recognises, with 0 for no second caller.
struct Web {
    uint8_t form, bank;
    uint16_t routine, state, grab_site, callers[2];
};
constexpr Web s_webs[2] = {{kCrawler, 0x13, 0x6068, 0x5063, 0x478D, {0x5192, 0x0000}},
                           {kGloomkin, 0x1C, 0x6113, 0x51B7, 0x5D69, {0x5456, 0x52A5}}};

// The state starts a charge, the routine is the one that runs during it, and the follow-up is the
// state that A leads to from there.
struct Charge {
    uint8_t form, bank;
    uint16_t routine, state, follow_up;
};
constexpr Charge s_charges[2] = {{kCharger, 0x0D, 0x650E, 0x64A5, 0x60B6}, {kGloomkin, 0x1C, 0x64CA, 0x646D, 0x51F9}};

constexpr uint16_t kTurnState = 0x5EF7;  // the charger's turn, its bytes 0xF7, 0x5E

ByteRun s_runs[2];

// Returns the 24-bit starting speed, or 0 when the game's own immediates should stand. It also
// writes her facing and byte 100, or in whip mode 2 her state, so calling it is not a mere query.
uint32_t run_start(GBContext* ctx, uint16_t p, const RunTable& t) {
    const int whip = vellora_whip_moving();
    const bool b = b_held(ctx);
    if (whip == 0 || !direction(ctx)) return 0;
    // With the whip breaking off, the run begins by a change of state rather than by a speed,
    // hence the 0 in both cases.
    if (whip == 2) {
        if (b) set_state(ctx, p, t.bank, t.run_state);
        return 0;
    }
    const bool lag = byte(ctx, p, 24) != 0 && vellora_reduce_input_lag();
    // With the early move active, either an existing speed or the lag condition prevents a new
    // start. Without it, only the lag condition does.
    if (vellora_player_move_early(ctx) ? speed(ctx, p) != 0 || lag : lag) return 0;
    // A direction is known to be held here, so no right means left. With both held, right wins.
    const bool left = !(held(ctx) & kRight);
    set_byte(ctx, p, 49, left ? 1 : 0);
    // Byte 100 remembers whether the run began with B. The climb speed case in site_answer reads
    // it when air speed does not follow B.
    set_byte(ctx, p, 100, b ? 10 : 0);
    return signed_speed(b ? 0x200 : 0x100, left);
}

// What a site does with its immediate.
enum Kind : uint8_t {
    kCancelZero,    // a direction cancels a whip: 0
    kAirXor,        // air speed follows B: a XOR (0xFF with B)
    kClimbSpeed,    // the climb's own speed is set, the immediate stands
    kFastTriple,    // with B: byte k of the faster speed
    kAirTriple,     // with B and air speed on: byte k of the faster speed
    kFastStep,      // with B: the step doubled
    kCrawlTriple,   // with B: byte k of the faster speed, the state timer shortened at k = 0
    kWebCounter,    // with B: the counter at byte 118 steps, immediate 0
    kAlwaysEqual,   // CP n: a, so the comparison finds equality
    kGrabTest,      // CP 0x64: NOT a from the web's callers
    kRunStart,      // a run start of its form
    kOwnSpeed,      // byte k of the slot's own speed while its direction is held
    kTurn,          // the charger's turn state
};

// For some kinds the value has a further meaning: it marks the leftward site of the climb speed,
// picks the web of a grab test, and marks the charger among the own-speed sites. Byte 0 of a
// triple is the lowest.
struct Site {
    uint8_t bank;
    uint16_t address;
    uint8_t form;
    Kind kind;
    uint8_t game;   // the game's immediate there
    uint32_t value; // the speed of a triple, a replacement byte, or a run table index
    uint8_t k;      // byte of a triple
};

// Every site in a table; the game's own immediate must be there, or the
// site is left alone.
constexpr Site s_sites[] = {
    {0x0D, 0x4578, kClimber, kCancelZero, 0x02, 0, 0},
    {0x0D, 0x4894, kClimber, kCancelZero, 0x02, 0, 0},
    {0x1C, 0x4C43, kGloomkin, kCancelZero, 0x02, 0, 0},
    {0x1C, 0x4E63, kGloomkin, kCancelZero, 0x02, 0, 0},
    {0x0D, 0x4E48, kClimber, kAirXor, 0x00, 0, 0},
    {0x0D, 0x4E74, kClimber, kAirXor, 0x00, 0, 0},
    {0x1C, 0x5518, kGloomkin, kAirXor, 0x00, 0, 0},
    {0x1C, 0x5544, kGloomkin, kAirXor, 0x00, 0, 0},
    {0x1C, 0x5724, kGloomkin, kAirXor, 0x00, 0, 0},
    {0x1C, 0x5750, kGloomkin, kAirXor, 0x00, 0, 0},
    {0x0D, 0x4F89, kClimber, kClimbSpeed, 0x01, 1, 0},
    {0x0D, 0x4F91, kClimber, kClimbSpeed, 0x00, 0, 0},
    {0x0D, 0x4B73, kClimber, kFastTriple, 0xFF, 0xFFFDFF, 0},
    {0x0D, 0x4B76, kClimber, kFastTriple, 0xFE, 0xFFFDFF, 1},
    {0x0D, 0x4B79, kClimber, kFastTriple, 0xFF, 0xFFFDFF, 2},
    {0x0D, 0x4B8F, kClimber, kFastTriple, 0x00, 0x000200, 0},
    {0x0D, 0x4B92, kClimber, kFastTriple, 0x01, 0x000200, 1},
    {0x0D, 0x4B95, kClimber, kFastTriple, 0x00, 0x000200, 2},
    {0x0D, 0x4B81, kClimber, kFastStep, 0x40, 0x80, 0},
    {0x0D, 0x4B9D, kClimber, kFastStep, 0x40, 0x80, 0},
    {0x1C, 0x5135, kGloomkin, kFastTriple, 0xFF, 0xFFFDFF, 0},
    {0x1C, 0x5138, kGloomkin, kFastTriple, 0xFE, 0xFFFDFF, 1},
    {0x1C, 0x513B, kGloomkin, kFastTriple, 0xFF, 0xFFFDFF, 2},
    {0x1C, 0x5151, kGloomkin, kFastTriple, 0x00, 0x000200, 0},
    {0x1C, 0x5154, kGloomkin, kFastTriple, 0x01, 0x000200, 1},
    {0x1C, 0x5157, kGloomkin, kFastTriple, 0x00, 0x000200, 2},
    {0x1C, 0x5143, kGloomkin, kFastStep, 0x40, 0x80, 0},
    {0x1C, 0x515F, kGloomkin, kFastStep, 0x40, 0x80, 0},
    {0x0D, 0x4FCC, kClimber, kRunStart, 0x00, 0, 0},
    {0x0D, 0x4FCF, kClimber, kRunStart, 0x00, 0, 1},
    {0x0D, 0x4FD2, kClimber, kRunStart, 0x00, 0, 2},
    {0x1C, 0x57B0, kGloomkin, kRunStart, 0x00, 1, 0},
    {0x1C, 0x57B3, kGloomkin, kRunStart, 0x00, 1, 1},
    {0x1C, 0x57B6, kGloomkin, kRunStart, 0x00, 1, 2},
    {0x13, 0x4C32, kCrawler, kCrawlTriple, 0xFF, 0xFFFDFF, 0},
    {0x13, 0x4C35, kCrawler, kCrawlTriple, 0xFE, 0xFFFDFF, 1},
    {0x13, 0x4C38, kCrawler, kCrawlTriple, 0xFF, 0xFFFDFF, 2},
    {0x13, 0x4C47, kCrawler, kCrawlTriple, 0x00, 0x000200, 0},
    {0x13, 0x4C4A, kCrawler, kCrawlTriple, 0x01, 0x000200, 1},
    {0x13, 0x4C4D, kCrawler, kCrawlTriple, 0x00, 0x000200, 2},
    {0x13, 0x528B, kCrawler, kAirTriple, 0xFF, 0xFFFDFF, 0},
    {0x13, 0x528E, kCrawler, kAirTriple, 0xFE, 0xFFFDFF, 1},
    {0x13, 0x5291, kCrawler, kAirTriple, 0xFF, 0xFFFDFF, 2},
    {0x13, 0x52A0, kCrawler, kAirTriple, 0x00, 0x000200, 0},
    {0x13, 0x52A3, kCrawler, kAirTriple, 0x01, 0x000200, 1},
    {0x13, 0x52A6, kCrawler, kAirTriple, 0x00, 0x000200, 2},
    {0x13, 0x60DE, kCrawler, kFastStep, 0x01, 0x02, 0},
    {0x13, 0x60F9, kCrawler, kFastStep, 0x01, 0x02, 0},
    {0x13, 0x611A, kCrawler, kFastStep, 0x01, 0x02, 0},
    {0x13, 0x6135, kCrawler, kFastStep, 0x01, 0x02, 0},
    {0x13, 0x6156, kCrawler, kFastStep, 0x01, 0x02, 0},
    {0x13, 0x6171, kCrawler, kFastStep, 0x01, 0x02, 0},
    {0x13, 0x6192, kCrawler, kFastStep, 0x01, 0x02, 0},
    {0x13, 0x61AD, kCrawler, kFastStep, 0x01, 0x02, 0},
    {0x1C, 0x616D, kGloomkin, kFastStep, 0x01, 0x02, 0},
    {0x1C, 0x6188, kGloomkin, kFastStep, 0x01, 0x02, 0},
    {0x1C, 0x61A9, kGloomkin, kFastStep, 0x01, 0x02, 0},
    {0x1C, 0x61C4, kGloomkin, kFastStep, 0x01, 0x02, 0},
    {0x1C, 0x61E5, kGloomkin, kFastStep, 0x01, 0x02, 0},
    {0x1C, 0x6200, kGloomkin, kFastStep, 0x01, 0x02, 0},
    {0x1C, 0x6221, kGloomkin, kFastStep, 0x01, 0x02, 0},
    {0x1C, 0x623C, kGloomkin, kFastStep, 0x01, 0x02, 0},
    {0x1C, 0x625D, kGloomkin, kFastStep, 0x40, 0x80, 0},
    {0x13, 0x61CE, kCrawler, kWebCounter, 0x80, 0, 0},
    {0x13, 0x60F0, kCrawler, kAlwaysEqual, 0x02, 0, 0},
    {0x13, 0x612C, kCrawler, kAlwaysEqual, 0x02, 0, 0},
    {0x13, 0x6168, kCrawler, kAlwaysEqual, 0x02, 0, 0},
    {0x13, 0x61A4, kCrawler, kAlwaysEqual, 0x02, 0, 0},
    {0x1C, 0x617F, kGloomkin, kAlwaysEqual, 0x02, 0, 0},
    {0x1C, 0x61BB, kGloomkin, kAlwaysEqual, 0x02, 0, 0},
    {0x1C, 0x61F7, kGloomkin, kAlwaysEqual, 0x02, 0, 0},
    {0x1C, 0x6233, kGloomkin, kAlwaysEqual, 0x02, 0, 0},
    {0x13, 0x478D, kCrawler, kGrabTest, 0x64, 0, 0},
    {0x1C, 0x5D69, kGloomkin, kGrabTest, 0x64, 1, 0},
    {0x0D, 0x5C57, kCharger, kOwnSpeed, 0x00, 1, 0},
    {0x0D, 0x5C5A, kCharger, kOwnSpeed, 0x00, 1, 1},
    {0x0D, 0x5C5D, kCharger, kOwnSpeed, 0x00, 1, 2},
    {0x0D, 0x6D86, kFlier, kOwnSpeed, 0x00, 0, 0},
    {0x0D, 0x6D89, kFlier, kOwnSpeed, 0x00, 0, 1},
    {0x0D, 0x6D8C, kFlier, kOwnSpeed, 0x00, 0, 2},
    {0x0D, 0x5E43, kCharger, kTurn, 0xE6, kTurnState & 0xFF, 0},
    {0x0D, 0x5E46, kCharger, kTurn, 0x5B, kTurnState >> 8, 0},
};

// Bank and address are compared together, since one address means different code in each bank.
const Site* site_at(uint8_t bank, uint16_t address) {
    for (const Site& s : s_sites)
        if (s.bank == bank && s.address == address) return &s;
    return nullptr;
}

// The three sites of a run start ask for one byte each of the same speed. The run start is handed
// over as a callback because it changes the slot as well as computing the speed.
int run_byte(GBContext* ctx, uint16_t p, const Site& s, uint8_t* out) {
    return run_byte_of(
        s_runs, ctx, s.k, [&] { return run_start(ctx, p, s.value ? s_gloomkin : s_climber); }, out);
}

int own_speed_byte(GBContext* ctx, uint16_t p, const Site& s, uint8_t* out) {
    const int32_t v = speed(ctx, p);
    // At rest, or without the direction of travel held, the game's immediate stands.
    if (!v || !(held(ctx) & (v < 0 ? kLeft : kRight))) return 0;
    // The charger keeps its speed only while it faces the way it moves.
    if (s.value && ((v < 0) != (byte(ctx, p, 49) != 0) || early_with_speed(ctx, p))) return 0;
    *out = byte(ctx, p, 65 + s.k);
    return 1;
}

// Returns 1 with the replacement immediate in out, or 0 to leave the game's own. Several kinds
// also write to her slot on the way.
int site_answer(GBContext* ctx, uint16_t p, const Site& s, uint8_t* out) {
    switch (s.kind) {
    case kCancelZero:
        if (!cancel(ctx)) return 0;
        *out = 0;
        return 1;
    // The answer is chosen so that the XOR gives a fixed result whatever a holds. With a = 0x35
    // and B held it is 0xCA, and 0x35 XOR 0xCA is 0xFF; without B it is 0x35 and the result is 0.
    case kAirXor:
        if (!vellora_air_speed_b()) return 0;
        *out = b_held(ctx) ? uint8_t(ctx->a ^ 0xFF) : ctx->a;
        return 1;
    case kClimbSpeed: {
        // Without the air speed option, the climb keeps the pace noted in byte 100 when the run
        // began.
        const bool fast = vellora_air_speed_b() ? b_held(ctx) : byte(ctx, p, 100) != 0;
        const uint32_t v = fast ? 0x200 : 0x100;
        set_speed(ctx, p, int32_t(signed_speed(v, s.value != 0) << 8) >> 8);
        return 0;
    }
    // Differs from the other triples only in needing the air speed option; with it on, the code
    // below is shared.
    case kAirTriple:
        if (!vellora_air_speed_b()) return 0;
        [[fallthrough]];
    case kFastTriple:
    case kCrawlTriple:
        if (!b_held(ctx)) return 0;
        *out = uint8_t(s.value >> (8 * s.k));
        // Done at the lowest byte only, so one pass over the three sites takes 0x100 off the timer
        // once, not three times.
        if (s.kind == kCrawlTriple && s.k == 0) set_word(ctx, p, 22, uint16_t(word(ctx, p, 22) - 0x100));
        return 1;
    case kFastStep:
        if (!b_held(ctx)) return 0;
        *out = uint8_t(s.value);
        return 1;
    case kWebCounter:
        if (!b_held(ctx)) return 0;
        // The counter runs from 0 to 9 and then starts again at 0.
        set_byte(ctx, p, 118, uint8_t((byte(ctx, p, 118) + 1) % 10));
        *out = 0;
        return 1;
    case kAlwaysEqual:
        *out = ctx->a;
        return 1;
    case kGrabTest: {
        const Web& w = s_webs[s.value];
        // The word on top of the stack is the return address, which tells the callers of this
        // shared code apart. The first caller is answered only while A is not newly pressed, the
        // second regardless of A.
        const uint16_t back = peek16(ctx, ctx->sp);
        const bool first = back == w.callers[0] && !(pressed(ctx) & kA);
        const bool second = w.callers[1] && back == w.callers[1];
        if (!first && !second) return 0;
        *out = uint8_t(~ctx->a);
        return 1;
    }
    case kRunStart:
        return run_byte(ctx, p, s, out);
    case kOwnSpeed:
        return own_speed_byte(ctx, p, s, out);
    // The two sites hold the low and high byte of a state address. They are replaced only if her
    // slot already is in the turn state, which keeps her in it.
    case kTurn:
        if (!state_is(ctx, p, 0x0D, kTurnState)) return 0;
        *out = uint8_t(s.value);
        return 1;
    }
    return 0;
}

// The game's code jumps through slot byte 26 (JP nn) to the routine there.
int moved_to(GBContext* ctx, uint16_t pc) {
    // Stands in for the jump in the slot: 16 clock cycles are what a JP nn takes. The result 1
    // tells the dispatcher that pc has been set.
    ctx->halt_bug = 0;
    ctx->pc = pc;
    gb_tick(ctx, 16);
    return 1;
}

int flier_dispatch(GBContext* ctx, uint16_t p, uint16_t r) {
    if (r == 0x751F) {
        vellora_transfer_hit(kTransferFlierRoutine);
        // With the early move active and a speed present, the routine is entered past its start
        // and the speed is left as it is.
        if (early_with_speed(ctx, p)) return moved_to(ctx, 0x7526);
        int32_t s = speed(ctx, p);
        if (direction(ctx)) {
            const bool left = held(ctx) & kLeft;
            // Speed grows by 16 per pass up to about 0x200 either way. With the drag below, it
            // settles there: 0x1F8 becomes 0x208 and then 0x200, and the next pass gains nothing
            // and falls back to 0x1F8.
            if (left && s >= -0x201) s -= 16;
            else if (!left && s < 0x200) s += 16;
            set_byte(ctx, p, 49, left ? 1 : 0);
        }
        // The drag takes 8 off towards zero and stops at zero without crossing it. It is left out
        // while 0xCB54 is 1, the value a flap sets in vellora_forms_script_pass.
        if (wram0(ctx, 0xCB54) != 1) s = s > 0 ? (s > 8 ? s - 8 : 0) : (s < -8 ? s + 8 : 0);
        set_speed(ctx, p, s);
        return 0;
    }
    if (r == 0x6D3A && vellora_reduce_input_lag()) {
        const int32_t s = speed(ctx, p);
        // A newly pressed A, B or Select leaves the routine to the game, so that the button is not
        // lost to the glide.
        if (!s || !(held(ctx) & (s < 0 ? kLeft : kRight)) || (pressed(ctx) & (kA | kB | kSelect))) return 0;
        set_state(ctx, p, 0x0D, 0x6ED1);
        set_byte(ctx, p, 49, s < 0 ? 1 : 0);
        vellora_transfer_hit(kTransferFlierGlide);
        return moved_to(ctx, 0x7526);
    }
    return 0;
}

// The charger's routine: held the other way than she faces, she turns with
// the speed of the turn; else she stands; the game's code runs.
void charger_turn(GBContext* ctx, uint16_t p) {
    const bool facing_left = byte(ctx, p, 49) != 0;
    // Stays 0 unless the direction opposite to her facing is held, so an old speed does not
    // survive in this routine.
    int32_t s = 0;
    if (facing_left && (held(ctx) & kRight)) s = 0x100;
    else if (!facing_left && (held(ctx) & kLeft)) s = -0x101;
    set_speed(ctx, p, s);
    vellora_transfer_hit(kTransferChargerRoutine);
}

// Turns newly pressed buttons into state changes for one form. Without a new B, A leads from a
// charge to its follow-up; with one, a charge starts from a list of routines. States are written
// only to the slot, and the game acts on them afterwards.
void charge_pass(GBContext* ctx, uint16_t p, const Charge& c) {
    const uint16_t r = routine(ctx, p);
    const bool charger = c.form == kCharger;
    const bool a = pressed(ctx) & kA;
    const bool lunge = charger && r == 0x62D8 && state_in(ctx, p, 0x0D, 0x62A6, 0x62D7);
    const auto follow_up = [&] { set_state(ctx, p, c.bank, c.follow_up); };
    if (!(pressed(ctx) & kB)) {
        if (r == c.routine && a) follow_up();
        if (charger && r == 0x5F1E && a) {
            // In the turn routine her facing is flipped before the follow-up, so that it goes the
            // way she is turning.
            set_byte(ctx, p, 49, byte(ctx, p, 49) ? 0 : 1);
            follow_up();
        }
        if (lunge) {
            if (a) follow_up();
            else if (direction(ctx)) set_state(ctx, p, 0x0D, 0x5BE6);
        }
        return;
    }
    if (!charger && !(held(ctx) & kDown)) {
        // The gloomkin charges only with Down; B alone leaves A its follow-up.
        if (r == c.routine && a) follow_up();
        return;
    }
    // B newly pressed: charge, facing the held direction.
    bool charge = r == c.routine;
    // The flip gives the charge the direction of the turn. A direction held at the end of this
    // function still overrides it.
    if (charger && r == 0x5F1E) {
        set_byte(ctx, p, 49, byte(ctx, p, 49) ? 0 : 1);
        charge = true;
    }
    if (charger && (r == 0x61D8 || lunge)) charge = true;
    if (!charger && (r == 0x4E0F || r == 0x5C00 || r == 0x5596)) charge = true;
    // If she is already in the charge state but not in a listed routine, the state is not set
    // again and only her facing can still change.
    if (!charge && !state_is(ctx, p, c.bank, c.state)) return;
    if (charge) set_state(ctx, p, c.bank, c.state);
    if (held(ctx) & kLeft) set_byte(ctx, p, 49, 1);
    else if (held(ctx) & kRight) set_byte(ctx, p, 49, 0);
}

}  // namespace

// Clears what the run starts have stored between their byte sites, so that the next one begins
// afresh.
void vellora_forms_forget(void) { std::memset(s_runs, 0, sizeof s_runs); }

extern "C" {

// Answers for one immediate operand the game is about to use. The cheap tests come first, and the
// operand must equal the one in the table, so differing code at that address keeps its behaviour.
// The form and the running slot must match as well.
int vellora_forms_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate, uint8_t* out) {
    if (!forms_on(ctx)) return 0;
    const Site* s = site_at(bank, address);
    if (!s || s->game != immediate || wram0(ctx, 0xCB72) != s->form) return 0;
    const uint16_t p = player_in_code(ctx);
    if (!p) return 0;
    return site_answer(ctx, p, *s, out);
}

int vellora_forms_dispatch(GBContext* ctx, uint16_t pc) {
    if (!forms_on(ctx)) return 0;
    const uint16_t p = player_in_code(ctx);
    // The slot itself holds code: 0xC3 is the opcode of JP nn at byte 26. Only when pc stands
    // there, in her slot, is this her dispatch point.
    if (!p || pc != uint16_t(p + 26) || byte(ctx, p, 26) != 0xC3) return 0;
    const uint8_t bank = uint8_t(ctx->rom_bank);
    // The mapped bank must be the one her routine lives in. The high bits are tested apart because
    // the cast drops them: bank 0x10D would otherwise pass for 0x0D.
    if (bank != byte(ctx, p, 25) || (ctx->rom_bank >> 8)) return 0;
    const uint16_t r = routine(ctx, p);
    const int form = wram0(ctx, 0xCB72);
    // From this routine the crawler sets off at once: facing and speed are written first, then the
    // code at 0x4BE5 runs in place of the routine.
    if (bank == 0x13 && form == kCrawler && r == 0x4CA0) {
        if (vellora_whip_moving() == 0 || !direction(ctx) || early_with_speed(ctx, p)) return 0;
        const bool left = !(held(ctx) & kRight);
        set_byte(ctx, p, 49, left ? 1 : 0);
        set_speed(ctx, p, int32_t(signed_speed(b_held(ctx) ? 0x200 : 0x100, left) << 8) >> 8);
        vellora_transfer_hit(kTransferFormRoutine);
        return moved_to(ctx, 0x4BE5);
    }
    if (bank != 0x0D || !unlocked(ctx)) return 0;
    if (form == kFlier) return flier_dispatch(ctx, p, r);
    // The turn only prepares facing speed; the 0 returned after it lets the game's routine run
    // with that speed.
    if (form == kCharger && r == 0x5F1E) charger_turn(ctx, p);
    return 0;
}

// Works on her slot whichever object's code is running, so it uses live_player instead of the
// check on bc.
void vellora_forms_script_pass(GBContext* ctx) {
    if (!forms_on(ctx)) return;
    const uint16_t p = live_player(ctx);
    if (!p) return;
    const int form = wram0(ctx, 0xCB72);
    const uint16_t r = routine(ctx, p);
    if (form == kFlier) {
        if ((pressed(ctx) & kA) && routine_bank(ctx, p, 0x0D) && r == 0x751F &&
            state_in(ctx, p, 0x0D, 0x74E5, 0x751E)) {
            // Bytes 68-70 hold a second speed in the same 24-bit form as the one at 65-67.
            const int32_t v = int32_t(uint32_t(byte(ctx, p, 68) | byte(ctx, p, 69) << 8 | byte(ctx, p, 70) << 16) << 8) >> 8;
            // A flap gives at least -0x281, and a faster rise gains 24 more: 0 becomes -0x281,
            // while -0x300 becomes -0x318.
            const int32_t up = v - 24 < -0x281 ? v - 24 : -0x281;
            for (int k = 0; k < 3; ++k) set_byte(ctx, p, 68 + k, uint8_t(uint32_t(up) >> (8 * k)));
            wram0(ctx, 0xCB54) = 1;
            static constexpr uint8_t kFlap[5] = {0x01, 0x19, 0x40, 0x1E, 0x00};
            queue_request(ctx, kFlap);
        }
        const uint16_t s = word(ctx, p, 2);
        // The timer word still at 0x80 is the value set_state writes, so the change to 0x7210 is
        // made only while the current state has that value and is one of the three listed.
        if (wram0(ctx, 0xCB79) == 0 && routine_bank(ctx, p, 0x0D) && (r == 0x72A6 || r == 0x6C35 || r == 0x6F38) &&
            byte(ctx, p, 4) == 0x0D && word(ctx, p, 22) == 0x80 && (s == 0x6BF0 || s == 0x6ED1 || s == 0x73EA))
            set_state(ctx, p, 0x0D, 0x7210);
        return;
    }
    // The gloomkin has an entry both here and among the webs, so both loops can apply to her. The
    // routine tests keep a web press apart from a charge.
    for (const Charge& c : s_charges)
        if (c.form == form && unlocked(ctx) && routine_bank(ctx, p, c.bank)) charge_pass(ctx, p, c);
    for (const Web& w : s_webs)
        if (w.form == form && (pressed(ctx) & kA) && unlocked(ctx) && routine_bank(ctx, p, w.bank) &&
            routine(ctx, p) == w.routine) {
            // Her speed is cleared before the new state, so the motion along the web does not
            // carry over into it.
            set_speed(ctx, p, 0);
            set_state(ctx, p, w.bank, w.state);
        }
}

void vellora_forms_tick(GBContext* ctx) {
    if (!forms_on(ctx)) return;
    const int form = wram0(ctx, 0xCB72);
    if (form != kClimber && form != kGloomkin) return;
    const bool b = b_held(ctx);
    // On the frame B is pressed the byte is 1 only if a direction breaks off a whip; on later
    // frames it is 1 for as long as B is held.
    wram0(ctx, 0xCB3C) = (pressed(ctx) & kB) ? (b && cancel(ctx) ? 1 : 0) : (b ? 1 : 0);
    if (form != kGloomkin) return;
    const uint16_t p = live_player(ctx);
    // Byte 49 picks one of two frame pointers below, so a value above 1 would read past the pair.
    if (!p || byte(ctx, p, 46) == 0xFF || byte(ctx, p, 49) > 1) return;
    // Her box comes from the animation frame; the narrow one lets her through
    // the gaps her body visibly fits.
    const unsigned bank = byte(ctx, p, 46);
    const uint16_t frame = rom16_window(ctx, bank, unsigned(word(ctx, p, 47) + 2 * byte(ctx, p, 49)));
    const uint16_t x = rom16_window(ctx, bank, frame + 0x10u), y = rom16_window(ctx, bank, frame + 0x12u);
    const uint16_t w = rom16_window(ctx, bank, frame + 0x14u), h = rom16_window(ctx, bank, frame + 0x16u);
    // Frames with sizes outside these limits are left alone. The lower limits also keep the 7 by
    // 14 box within the frame's own.
    if (h < 15 || h > 64 || w < 8 || w > 64) return;
    // The narrow box is centred and keeps the bottom edge. A frame box at 22, 16 of size 10 by 31
    // gives 22 + 5 - 3 = 24 and 16 + 31 - 14 = 33, and both end at 47.
    const uint16_t nx = uint16_t(x + w / 2 - 3), ny = uint16_t(y + h - 14);
    const uint16_t bx = word(ctx, p, 71), by = word(ctx, p, 75), bw = word(ctx, p, 73), bh = word(ctx, p, 77);
    // The box is rewritten only when it is the frame's own or already the narrow one. A box that
    // the game has set to something else stays.
    const bool full = bx == x && by == y && bw == w && bh == h;
    const bool narrowed = bx == nx && by == ny && bw == 7 && bh == 14;
    if (!full && !narrowed) return;
    set_word(ctx, p, 71, nx);
    set_word(ctx, p, 73, 7);
    set_word(ctx, p, 75, ny);
    set_word(ctx, p, 77, 14);
}

}  // extern "C"
