// Object-group fixes. The widened window keeps members alive that the game
// would have released: counts and links answer as if it had.
#include "game/view/groups.h"

#include <algorithm>
#include <cstring>

#include "game/site_counts.h"
#include "game/slots.h"
#include "game/view/capture.h"
#include "game/view/view.h"
#include "game/view/widen.h"

namespace view {

// Thirteen routines leave the fourteenth array entry zero, which ends the scan in budget(). A
// fourteenth routine would still fit, because that scan also stops at k = 14.
#define BIRDS 0x4971, 0x4E6F, 0x4FFF, 0x50A2, 0x516C, 0x5233, 0x532C, 0x5445, 0x563A, 0x56F6, 0x5746, 0x57A8, 0x5882
// A nonzero third field does two jobs: group_read_override() requires DE to equal it, and budget()
// then takes the member's slot from the stack word instead of BC.
const GroupBudget budgets[5] = {
    {0x21, 0x1905, 0x5BF1, 0xC000, 1, 12, {0x5C44}},
    {0x21, 0x4D81, 0, 0xC000, 3, 3, {0x4E6E, 0x4EE6, 0x4F1E}},
    {0x0B, 0x6853, 0, 0xC000, 2, 2, {0x67DA, 0x6970, 0x69DF}},
    {0x0B, 0x4699, 0, 0xC080, 2, 2, {BIRDS}},
    {0x0B, 0x4BB1, 0, 0xC080, 2, 2, {BIRDS}},
};
#undef BIRDS

namespace {

GroupCounts s_counts;
EyeRecord s_eye[kEyeRecords];
int s_eye_count;
// Real keys start at 1, so -1 matches no spawn table and forces the first lookup to build the
// records.
int s_eye_key = -1;

uint16_t bc(const GBContext* ctx) { return uint16_t(ctx->b << 8 | ctx->c); }
uint16_t de(const GBContext* ctx) { return uint16_t(ctx->d << 8 | ctx->e); }
uint16_t mem16(GBContext* ctx, uint16_t a) { return uint16_t(memory8(ctx, a) | memory8(ctx, uint16_t(a + 1)) << 8); }

// Callers treat -1 as "not an object of ours" and mostly hand back the byte that was read. Slots
// past kWidenSlots count as unknown too.
int index_of(GBContext* ctx, uint16_t slot) {
    const int i = vellora_slot_index(ctx, slot);
    return i >= 0 && i < kWidenSlots ? i : -1;
}
int slot_count(GBContext* ctx) { return std::min(vellora_slot_count(ctx), kWidenSlots); }

// The routine a slot runs: +2..+3 with its bank at +4.
bool runs(GBContext* ctx, int i, unsigned bank, unsigned first, unsigned last) {
    const unsigned r = slot16(ctx, i, 2);
    return slot8(ctx, i, 4) == bank && r >= first && r <= last;
}

// Words are stored low byte first at even addresses, so the address's lowest bit picks the half:
// 0x4C52 read at 0xC005 gives 0x4C.
uint8_t byte_of(uint16_t word, uint16_t address) { return uint8_t((address & 1) ? word >> 8 : word); }

// Keys are unique in the table because find_eye_records() drops repeats, so the first match is the
// only one.
const EyeRecord* first_record(uint16_t key) {
    for (int i = 0; i < s_eye_count; ++i)
        if (s_eye[i].key == key) return &s_eye[i];
    return nullptr;
}

// Turns the raw count r into the count without the extra members. With cap 3 and others 3, r = 5
// and two other released members give min(5 - 2, 3) = 3.
uint8_t budget(GBContext* ctx, const GroupBudget& b, uint8_t r) {
    if (!activation_widened(ctx)) return r;
    const int member = index_of(ctx, b.de ? mem16(ctx, ctx->sp) : bc(ctx));
    if (member < 0) return r;
    int answer;
    // A member that is itself released natively only gets the cap; the other released members are
    // not subtracted for it.
    if (released_natively(ctx, member)) {
        answer = std::min<int>(r, b.cap);
    } else {
        int o = 0;
        const int count = slot_count(ctx);
        for (int j = 0; j < count; ++j) {
            if (j == member || !slot_in_use(ctx, j) || slot8(ctx, j, 25) != b.bank) continue;
            const uint16_t routine = slot16(ctx, j, 27);
            bool one = false;
            for (int k = 0; k < 14 && b.routines[k]; ++k) one = one || b.routines[k] == routine;
            if (one && released_natively(ctx, j)) ++o;
        }
        // The deduction is limited by the row's others field, and the test below stops at 0
        // instead of wrapping: r = 2 with m = 3 answers 0, not 255.
        const int m = std::min<int>(o, b.others);
        answer = r >= m ? std::min(r - m, int(b.cap)) : 0;
    }
    if (answer != r) ++s_counts.budget_reads;
    return uint8_t(answer);
}

// Members of the group near the object at the stack word, as the game's own
// window would hold them.
uint8_t group_count(GBContext* ctx, uint8_t value) {
    const int n = index_of(ctx, mem16(ctx, ctx->sp));
    if (n < 0) return value;
    auto x = [&](int i) { return int(int16_t(slot16(ctx, i, 52))); };
    auto y = [&](int i) { return int(int16_t(slot16(ctx, i, 55))); };
    // The reference point is the object's middle, while members are tested by their whole extent,
    // edges included. With cx = 400, a member counts if it reaches 241 or beyond and starts at 559
    // or before. The object itself is not skipped, so it counts if it matches.
    const int cx = x(n) + slot8(ctx, n, 87) / 2, cy = y(n) + slot8(ctx, n, 88) / 2;
    int found = 0;
    const int count = slot_count(ctx);
    for (int j = 0; j < count; ++j) {
        if (!slot_in_use(ctx, j) || slot8(ctx, j, 25) != 0x1D || slot16(ctx, j, 27) != 0x5A96) continue;
        if (x(j) + slot8(ctx, j, 87) >= cx - 159 && x(j) <= cx + 159 && y(j) + slot8(ctx, j, 88) >= cy - 143 &&
            y(j) <= cy + 143)
            ++found;
    }
    return uint8_t(std::min(found, 255));
}

// Partner k of the object at the stack word: the stored one when it is
// right, else the first slot that is.
uint8_t partner(GBContext* ctx, uint16_t address, unsigned k, uint8_t value) {
    const int n = index_of(ctx, mem16(ctx, ctx->sp));
    if (n < 0) return value;
    const uint8_t g = slot8(ctx, n, 32);
    // A partner must be in use, run the expected routine, share this object's byte at +32 and
    // carry k at +33.
    auto right = [&](int i) {
        return i >= 0 && slot_in_use(ctx, i) && runs(ctx, i, 0x0C, 0x4340, 0x4464) && slot8(ctx, i, 32) == g &&
               slot8(ctx, i, 33) == k;
    };
    // The two bytes of the pointer are read by separate instructions, so each call fetches the
    // whole word and repeats the same choice. That keeps both halves pointing at one slot.
    const uint16_t stored = mem16(ctx, uint16_t(address & ~1u));
    if (right(index_of(ctx, stored))) return byte_of(stored, address);
    const int count = slot_count(ctx);
    for (int i = 0; i < count; ++i)
        if (right(i)) return byte_of(slot_address(i), address);
    return value;
}

// The n-th open socket's slot address, 0 when there are fewer.
uint16_t nth_socket(GBContext* ctx, int value, int n) {
    const int count = slot_count(ctx);
    // The && order matters: n drops only on an open socket. With n = 1 the first one brings it to
    // 0 and the second is returned.
    for (int i = 0; i < count; ++i)
        if (open_socket(ctx, i, value) && n-- == 0) return slot_address(i);
    return 0;
}

// Chooses the question by program counter and address together. Where a word is read in two steps,
// the even address must come from the first instruction and the odd one from the second, or the
// byte passes through unchanged.
uint8_t eye_answer(GBContext* ctx, uint16_t address, uint8_t value) {
    const uint16_t pc = ctx->pc;
    const bool even = !(address & 1);
    const int self = index_of(ctx, bc(ctx));
    if ((pc == 0x5C2C || pc == 0x5FA3) && address >= 0xC022 && address <= 0xC029) {
        vellora_site_hit(kSiteEyeOut);
        if (self < 0) return value;
        // The eight addresses stand for numbers 0 to 7, and the answer is a plain 0 or 1 instead
        // of the stored byte.
        return uint8_t(eye_out(ctx, slot8(ctx, self, 32), address - 0xC022));
    }
    if (((pc == 0x5E6C && even) || (pc == 0x5E6E && !even)) && address >= 0xC02A && address <= 0xC039) {
        vellora_site_hit(kSiteEyeKey);
        if (self < 0) return value;
        const uint16_t key = slot16(ctx, self, 100);
        find_eye_records(ctx);
        // The link goes through the cartridge records, not live slots: the object's own record
        // gives the shared value, then the eye record with that value and the object's +33 as tag
        // gives the key.
        const EyeRecord* mine = key ? first_record(key) : nullptr;
        if (!mine) return value;
        for (int i = 0; i < s_eye_count; ++i) {
            const EyeRecord& e = s_eye[i];
            if (e.is_eye && e.value == mine->value && e.tag == slot8(ctx, self, 33)) return byte_of(e.key, address);
        }
        return value;
    }
    if (((pc == 0x5B20 && even) || (pc == 0x5B22 && !even)) && address >= 0xC03A && address <= 0xC03D) {
        vellora_site_hit(kSiteSocket);
        // Here the object comes from the stack, two words above the top, not from BC.
        const int holder = index_of(ctx, mem16(ctx, uint16_t(ctx->sp + 4)));
        if (holder < 0) return value;
        find_eye_records(ctx);
        const EyeRecord* r = first_record(slot16(ctx, holder, 100));
        if (!r) return value;
        return byte_of(nth_socket(ctx, r->value, address >= 0xC03C ? 1 : 0), address);
    }
    if (((pc == 0x5A5B && even) || (pc == 0x5A5D && !even)) && address >= 0xC03A && address <= 0xC049) {
        vellora_site_hit(kSiteSocketCheck);
        if (self < 0) return value;
        const int other = index_of(ctx, mem16(ctx, uint16_t(address & ~1u)));
        // Both halves test the same whole word, so a pointer to anything but another open socket
        // of this value reads as 0 in full.
        return other >= 0 && other != self && open_socket(ctx, other, slot8(ctx, self, 32)) ? value : 0;
    }
    if (pc >= 0x58D1 && pc <= 0x5934 && address >= 0xC082 && address <= 0xC089) {
        vellora_site_hit(kSiteEyeWindow);
        if (!activation_widened(ctx)) return value;
        const Box b = spawn_box(ctx);
        // The order follows the four words in memory. Address 0xC085 gives index 1 and an odd
        // byte, so it answers the high byte of right + 152.
        const int words[4] = {b.left - 152, b.right + 152, b.top - 136, b.bottom + 136};
        return byte_of(uint16_t(words[(address - 0xC082) / 2]), address);
    }
    return value;
}

// Bank 0x9A's boxes for an eye object, word by word into its slot.
void eye_boxes(GBContext* ctx) {
    const int n = index_of(ctx, bc(ctx));
    if (n < 0 || slot8(ctx, n, 46) != 0xFF) return;
    // The byte at +49 picks a two-byte pointer: 3 reads it at 0x6D36. The box words start 16 bytes
    // past where it points.
    const unsigned a = rom16_window(ctx, 0x9A, 0x6D30 + 2u * slot8(ctx, n, 49)) + 16u;
    // Destinations do not ascend: the second source word goes to +75 and the third to +73. Sorting
    // this list would swap box values.
    static const int kOffsets[8] = {71, 75, 73, 77, 79, 83, 81, 85};
    bool changed = false;
    for (int k = 0; k < 8; ++k) {
        for (int b = 0; b < 2; ++b) {
            uint8_t* p = slot_byte(ctx, n, kOffsets[k] + b);
            if (!p) continue;
            const uint8_t v = rom8_window(ctx, 0x9A, a + 2u * k + b);
            // The comparison must come before the write, so an object whose boxes already match is
            // not counted again.
            changed = changed || *p != v;
            *p = v;
        }
    }
    if (changed) ++s_counts.eye_boxes;
}

}  // namespace

GroupCounts& group_counts() { return s_counts; }
int eye_record_count() { return s_eye_count; }
// Out-of-range indexes are clamped, not refused. Entries at or past eye_record_count() can hold
// leftovers from an earlier map.
const EyeRecord& eye_record(int i) { return s_eye[std::clamp(i, 0, kEyeRecords - 1)]; }
void forget_eye_records() {
    s_eye_count = 0;
    s_eye_key = -1;
}

// Scans the spawn table in the cartridge once per page and bank pair. Lookups call this freely,
// since an unchanged key returns at once. Without work RAM the old table stays as it is.
void find_eye_records(GBContext* ctx) {
    if (!ctx || !ctx->wram) return;
    const unsigned page = ctx->wram[0xC39A - 0xC000], bank = ctx->wram[0xC39B - 0xC000];
    const int key = int(((page << 8) | bank) + 1);
    if (key == s_eye_key) return;
    s_eye_key = key;
    s_eye_count = 0;
    for (int row = 0; row < 32; ++row) {
        for (int column = 0; column < 32; ++column) {
            // Each row has 32 four-byte entries. Page 0x40, row 2, column 3 gives 0x4000 + 256 +
            // 12 = 0x410C.
            const unsigned entry = page * 256 + 128u * row + 4u * column;
            // Three bytes are read from an entry, so 0x7FFD is the last start that stays inside
            // the banked window.
            if (entry < 0x4000 || entry > 0x7FFD) continue;
            const unsigned list = rom16_window(ctx, bank, entry), list_bank = rom8_window(ctx, bank, entry + 2);
            if (list < 0x4000 || list > 0x7FFF) continue;
            const int n = rom8_window(ctx, list_bank, list);
            for (int k = 0; k < n; ++k) {
                const unsigned at = list + 1 + 17u * k;
                // A record must end within the window. For a list at 0x7FE0 the first record ends
                // at 0x7FF2, but the second would reach 0x8003 and stops the list.
                if (at + 17 > 0x8000) break;
                const uint32_t type = record_type(ctx, list_bank, at);
                if (type != 0x0A4138 && type != 0x0A413C) continue;
                const uint16_t rkey = uint16_t(rom16_window(ctx, list_bank, at + 8) + 1);
                // The first record with a key wins, and once the table is full further keys are
                // dropped.
                if (first_record(rkey) || s_eye_count >= kEyeRecords) continue;
                EyeRecord& e = s_eye[s_eye_count++];
                e.key = rkey;
                e.is_eye = type == 0x0A4138;
                e.value = rom8_window(ctx, list_bank, at + 13);
                e.tag = rom8_window(ctx, list_bank, at + 14);
                e.reserved = 0;
            }
        }
    }
}

// Answers 1 when a live object with this number at +33 has a record of the given value. The value
// comes from the record found through +100, not from the slot.
int eye_out(GBContext* ctx, int value, int number) {
    find_eye_records(ctx);
    const int count = slot_count(ctx);
    for (int i = 0; i < count; ++i) {
        if (!slot_in_use(ctx, i) || !runs(ctx, i, 0x14, 0x5E16, 0x5E47) || slot8(ctx, i, 33) != number) continue;
        const EyeRecord* r = first_record(slot16(ctx, i, 100));
        if (r && r->value == value) return 1;
    }
    return 0;
}

int open_socket(GBContext* ctx, int index, int value) {
    // The bounds test comes first so that a bad index never reaches the slot reads.
    return index >= 0 && index < kWidenSlots && slot_in_use(ctx, index) && runs(ctx, index, 0x14, 0x5FBF, 0x5FCA) &&
           slot8(ctx, index, 24) == 0 && slot8(ctx, index, 32) == value;
}

// Filters reads by address first, then by program counter and bank. Any read that fits no case
// returns the byte it was given.
uint8_t group_read_override(GBContext* ctx, uint16_t address, uint8_t value) {
    if (address < 0xC000 || address > 0xCC2E) return value;
    const uint16_t pc = ctx->pc;
    const unsigned bank = ctx->rom_bank;
    if (address == 0xC000 || address == 0xC080) {
        for (const GroupBudget& b : budgets) {
            // The program counter alone is not enough: 0x1905 also serves the 0xCC2E read below,
            // and the first row needs its DE value to tell its caller apart.
            if (b.address != address || b.pc != pc || b.bank != bank || (b.de && b.de != de(ctx))) continue;
            vellora_site_hit(kSiteBudget);
            return budget(ctx, b, value);
        }
        return value;
    }
    if (address == 0xCC2E) {
        if (pc != 0x1905) return value;
        vellora_site_hit(kSiteGroupCount);
        // group_count() does not check for widening itself, so the check belongs here. Partner
        // lookups run whether or not the view is widened.
        return activation_widened(ctx) ? group_count(ctx, value) : value;
    }
    if (bank == 0x0C && address >= 0xC004 && address <= 0xC013) {
        const unsigned k = (address - 0xC004u) / 2;
        // The game reads the eight pointers in repeated code 0x30 bytes apart. Address 0xC009 is k
        // = 2 and odd, so only 0x4C52 + 0x60 = 0x4CB2 is accepted.
        const uint16_t want = uint16_t(((address & 1) ? 0x4C52 : 0x4C50) + 0x30 * k);
        if (pc != want) return value;
        vellora_site_hit(vellora_partner_site(int(k)));
        return partner(ctx, address, k, value);
    }
    if (bank == 0x14 && address >= 0xC022 && address <= 0xC089) {
        const uint8_t answer = eye_answer(ctx, address, value);
        // Counts only answers that differ from the byte read, unlike the site hits, which count
        // matched reads too.
        if (answer != value) ++s_counts.eye_reads;
        return answer;
    }
    return value;
}

void group_read_tap(GBContext* ctx, uint16_t address) {
    // Requiring the address to be BC + 0x67 ties the read to the slot in BC, the same slot
    // eye_boxes() then writes.
    if (ctx->pc == 0x5E4E && ctx->rom_bank == 0x14 && address == uint16_t(bc(ctx) + 0x67)) {
        vellora_site_hit(kSiteEyeBoxes);
        eye_boxes(ctx);
    }
}

}  // namespace view
