// Transformation buttons: a button per learned form turns the heroine into
// it at once where its body fits, the same button turns her back, and a
// sixth one heals as the heal dance does. The switch itself is the game's
// own transformation routine, called at the router's frame site.
#include "game/forms.h"

#include <cstring>

#include "game/layer.h"
#include "game/memory.h"
#include "game/options.h"

namespace {

uint8_t s_request;  // requested form + 1; 0 = none
uint8_t s_ticks;    // frames left in the request's window
uint8_t s_control;  // she was under the player's control in the last movement pass
uint8_t s_moving;
GBReadTap s_next_tap;

constexpr uint8_t kWindow = 30;
constexpr uint32_t kHealRoutine = 0x0E4421, kSwitchRoutine = 0x064015;

// The game action of each index asks for this form (6 is the heal).
constexpr int s_action_form[7] = {1, 2, 4, 3, 5, 6, 0};

struct Box {
    int8_t dx, dy;
    uint8_t width, height;
};
// The body box of each form that must be free of solid terrain.
constexpr Box s_boxes[7] = {{22, 16, 10, 31}, {24, 33, 7, 14}, {20, 24, 17, 23}, {22, 16, 10, 31},
                            {20, 27, 9, 20},  {24, 33, 7, 14}, {0, 0, 0, 0}};

constexpr size_t kDanceTable = 0x38342;
constexpr size_t kMinRom = 0x3C000;

// A banked ROM byte, or -1 beyond the image.
int rom8(GBContext* ctx, unsigned bank, unsigned address) {
    if (address < 0x4000 || address > 0x7FFF) return -1;
    const uint64_t at = uint64_t(bank) * 0x4000 + (address - 0x4000);
    return ctx->rom && at < ctx->rom_size ? ctx->rom[at] : -1;
}

uint16_t player_slot(GBContext* ctx) {
    const uint16_t p = wram0_16(ctx, 0xCA13);
    return p && vellora_slot_index(ctx, p) >= 0 ? p : 0;
}

uint8_t* field(GBContext* ctx, uint16_t slot, int offset) { return vellora_slot_memory(ctx, uint16_t(slot + offset)); }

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

void set_state(GBContext* ctx, uint16_t slot, uint8_t bank, uint16_t routine) {
    set_word(ctx, slot, 2, routine);
    if (uint8_t* b = field(ctx, slot, 4)) *b = bank;
    if (uint8_t* b = field(ctx, slot, 5)) *b = 0xFF;
    set_word(ctx, slot, 22, 0x80);
}

// The game's request ring: 16 records of 8 bytes behind the index at 0xC203.
void queue_request(GBContext* ctx, const uint8_t (&bytes)[5]) {
    const uint8_t index = uint8_t((wram0(ctx, 0xC203) + 8) % 128);
    wram0(ctx, 0xC203) = index;
    for (int i = 0; i < 5; ++i) wram0(ctx, uint16_t(0xC204 + index + i)) = bytes[i];
}

constexpr uint8_t kTransformSound[5] = {0x01, 0x4E, 0xFF, 0x78, 0x00};

void read_tap(GBContext* ctx, uint16_t address) {
    if ((address == 0xFF8B || address == 0xFF8C) && s_moving && wram0_16(ctx, 0xCA13) == uint16_t(ctx->b << 8 | ctx->c))
        s_control = 1;
    // One chain whatever was installed first: the view's tap when the view
    // is in, else the slot module's while it has work (larger tables, or a
    // table set aside that must be put back).
    if (s_next_tap)
        s_next_tap(ctx, address);
    else if (vellora_slots_tap_wanted(ctx))
        vellora_slots_read_tap(ctx, address);
}

}  // namespace

int fits(GBContext* ctx, uint16_t slot, int dx, int dy, int width, int height) {
    const int x0 = int16_t(uint16_t(word(ctx, slot, 52) + word(ctx, slot, 57))) + dx;
    const int y0 = int16_t(uint16_t(word(ctx, slot, 55) + word(ctx, slot, 59))) + dy;
    const unsigned area_high = wram0(ctx, 0xC9F9), area_bank = wram0(ctx, 0xC9FA);
    const unsigned base_bank = hram(ctx, 0xFFDF);
    for (int y = y0 & ~7; y < y0 + height; y += 8) {
        for (int x = x0 & ~7; x < x0 + width; x += 8) {
            if (x < 0 || x > 8191 || y < 0 || y > 8191) continue;
            const unsigned entry = area_high * 256 + unsigned(y / 256) * 64 + unsigned(x / 256) * 2;
            const int room = rom8(ctx, area_bank, entry), room_bank = rom8(ctx, area_bank, entry + 1);
            if (room < 0x40 || room > 0x7F || room_bank < 0) continue;
            const unsigned cell = unsigned(room) * 256 + (((unsigned(y) & 0xF0) | ((unsigned(x) >> 4) & 0x0F)) * 2);
            const int o = rom8(ctx, unsigned(room_bank), cell), t = rom8(ctx, unsigned(room_bank), cell + 1);
            if (o < 0 || t < 0 || int8_t(t) < 0) continue;
            const unsigned metatile = unsigned(t) * 256 + (unsigned(o) & 0xF0);
            const unsigned bank = (unsigned(o) & 0x0F) + base_bank;
            const int collision = rom8(ctx, bank, metatile + 8 + ((unsigned(y) >> 2) & 2) + ((unsigned(x) >> 3) & 1));
            if (collision == 0x02 || collision == 0x62) return 0;
        }
    }
    return 1;
}

extern "C" {

void vellora_transform_init(GBContext*) {
    s_request = s_ticks = s_control = s_moving = 0;
    if (gb_custom_read_tap != read_tap) {
        // The slot module's tap is reached through the chain below, never
        // as the next tap itself.
        s_next_tap = gb_custom_read_tap == vellora_slots_read_tap ? nullptr : gb_custom_read_tap;
        gb_custom_read_tap = read_tap;
    }
}

void vellora_transform_request(int form) {
    if (form < 1 || form > 6) return;
    s_ticks = kWindow;
    s_request = uint8_t(form + 1);
}

int vellora_action_form(int index) { return index >= 0 && index < 7 ? s_action_form[index] : 0; }

void vellora_transform_movement_pass(GBContext*) { s_moving = 1; }

uint32_t vellora_transform_pass(GBContext* ctx) {
    const uint8_t r = s_request, c = s_control;
    s_moving = 0;
    s_control = 0;
    if (!r) return 0;
    if (!c) {
        if (s_ticks) --s_ticks;
        if (!s_ticks) s_request = 0;
        return 0;
    }
    if (!ctx->wram || !vellora_transform_buttons()) return 0;
    if (vellora_view_town(ctx)) {
        s_request = 0;
        return 0;
    }
    const uint16_t p = player_slot(ctx);
    if (!p) return 0;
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
    if (form == wram0(ctx, 0xCB72)) {
        // The same button turns her back, standing or, where that is too
        // low, crouched.
        if (fits(ctx, p, 22, 16, 10, 31)) state = 0x49F2;
        else if (fits(ctx, p, 22, 32, 10, 15)) state = 0x6044;
        else return 0;
        next = 0;
    } else {
        const Box& b = s_boxes[form];
        if (!fits(ctx, p, b.dx, b.dy, b.width, b.height)) return 0;
        state = 0x49F2;
        next = form;
    }
    wram0(ctx, 0xCB72) = uint8_t(next);
    wram0(ctx, 0xCB81) = uint8_t(next);
    wram0(ctx, 0xCB80) = 0;
    set_state(ctx, p, 0x06, state);
    queue_request(ctx, kTransformSound);
    return kSwitchRoutine;
}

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

void vellora_transform_state_file_loaded(void) { s_request = s_ticks = s_control = s_moving = 0; }

int vellora_form(GBContext* ctx) { return ctx && ctx->wram ? wram0(ctx, 0xCB72) : 0; }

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
        if (form == 6) {
            match = true;
            for (unsigned i = 0; i < 4 && match; ++i) match = rom8(ctx, 0x0E, ptr + i) == kHealSteps[i];
        } else {
            match = e[7] == form;
        }
        if (match) return e[3] <= 0x0F && (wram0(ctx, uint16_t(0xCB1B + e[3])) & e[2]) ? 1 : 0;
    }
    return 0;
}

int vellora_heal_possible(GBContext* ctx) {
    return ctx && ctx->wram && wram0_16(ctx, 0xCA7D) > 9 && wram0(ctx, 0xCA80) != wram0(ctx, 0xCA82);
}

}  // extern "C"
