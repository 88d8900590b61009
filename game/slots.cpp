// Extended object slots (see slots.h).
#include "game/slots.h"

#include <cstring>
#include <vector>

#include "game/layer.h"
#include "game/memory.h"
#include "game/site_counts.h"
#include "game/view/view_size.h"
#include "runtime/cpu.h"
#include "runtime/custom_frame.h"

namespace {

// The table has three sizes: the game's own 32 slots, 93 when the run from 0xD000 goes on through
// echo RAM, and 157 with 64 more from 0xA000.
constexpr int kGameSlots = 32, kEchoSlots = 93, kAllSlots = 157;
constexpr int kSlotSize = 126;
constexpr uint16_t kSlotBase = 0xD000, kCartBase = 0xA000;
// The ends follow from the slot size: 93 * 126 = 0x2DC6, 64 * 126 = 0x1F80 and 32 * 126 = 0xFC0
// bytes past their bases.
constexpr uint16_t kEchoEnd = 0xFDC6, kCartEnd = 0xBF80, kGameEnd = 0xDFC0;
// Node entries 0-11 are the game's in WRAM bank 7, 12-168 the extension's.
constexpr int kGameNodes = 12, kExtNodes = 157, kAllNodes = kGameNodes + kExtNodes;
constexpr int kNodeSize = 19;
constexpr uint16_t kNodeBase = 0xDD40, kExtNodeBase = 0xE000;
// HRAM words with the address of a list's first member; 0 is an empty list, and a link of 0 ends
// one.
constexpr uint16_t kFreeSlots = 0xFFB3, kFreeNodes = 0xFFEA, kLiveNodes = 0xFFEC;
constexpr uint16_t kLiveCount = 0xC397, kLiveNodeCount = 0xCA03;
constexpr uint16_t kDrawLists = 0xD340;  // bank 7: eight lists of 66 bytes
// 125 is 157 - 32, so one draw list has room for all the extra slots.
constexpr int kListStride = 66, kMaxExtra = 125;
// The marker lies under the return address 0x0C4D while an extra slot runs; object_loop knows a
// returning slot by it.
constexpr uint16_t kMarker = 0x5AA7, kObjectLoop = 0x0C4D;
constexpr uint16_t kEmptyRoutine = 0x0C41;

// Whether larger tables may be set up. The size in use is the extension's count, which can be 32
// even when this is 1.
int s_extended;
VelloraSlotCounts s_counts;

int extra_live(GBContext* ctx);  // 1 while a slot above the game's 32 is in use

VelloraSlotExtension* ext(GBContext* ctx) { return slot_extension(ctx); }

int count_of(const VelloraSlotExtension* e) {
    // Any count but 93 and 157 is taken as 32, so a stray value can't lead the loops past the
    // game's own table.
    return e && (e->count == kEchoSlots || e->count == kAllSlots) ? e->count : kGameSlots;
}

// Reaches the bank directly, whichever one the game has selected. The address must lie in
// 0xD000-0xDFFF; nothing checks it here.
uint8_t* bank_byte(GBContext* ctx, uint8_t bank, uint16_t address) {
    return ctx->wram + size_t(bank) * 0x1000 + (address - 0xD000);
}

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// ---- Slots ----

uint16_t slot_word(GBContext* ctx, uint16_t slot, int offset) {
    // Each byte is looked up by itself because slot 32 starts at 0xDFC0: its offset 63 is the last
    // byte of bank 3 and offset 64 the first of slots_echo, so the two aren't neighbours in
    // memory.
    const uint8_t* lo = vellora_slot_memory(ctx, uint16_t(slot + offset));
    const uint8_t* hi = vellora_slot_memory(ctx, uint16_t(slot + offset + 1));
    return lo && hi ? uint16_t(*lo | *hi << 8) : 0;
}

void set_slot_word(GBContext* ctx, uint16_t slot, int offset, uint16_t v) {
    uint8_t* lo = vellora_slot_memory(ctx, uint16_t(slot + offset));
    uint8_t* hi = vellora_slot_memory(ctx, uint16_t(slot + offset + 1));
    // Writes both bytes or neither.
    if (lo && hi) {
        *lo = uint8_t(v);
        *hi = uint8_t(v >> 8);
    }
}

uint8_t slot_at(GBContext* ctx, int index, int offset) {
    // A slot outside the table reads as 0, which slot_live takes for live, so callers keep the
    // index within the count.
    const uint8_t* p = slot_byte(ctx, index, offset);
    return p ? *p : 0;
}

// Byte 0 is 0xFF in a free slot and has bit 7 clear in a live one; 0x80-0xFE is neither, and such
// a slot still counts as taken.
bool slot_free(GBContext* ctx, int index) { return slot_at(ctx, index, 0) == 0xFF; }
bool slot_live(GBContext* ctx, int index) { return !(slot_at(ctx, index, 0) & 0x80); }

void zero_range(VelloraSlotExtension* e, size_t from, size_t to_inclusive) {
    std::memset(reinterpret_cast<uint8_t*>(e) + from, 0, to_inclusive - from + 1);
}

// Clears 0xDFC0-0xDFFF, the 64 bytes of bank 3 past the game's table, where slot 32 begins.
void zero_straddle(GBContext* ctx) { std::memset(bank_byte(ctx, 3, kGameEnd), 0, 0x1000 - (kGameEnd - 0xD000)); }

// Leaves held, node_marker and cart_open alone; callers that want those changed do it themselves.
void fresh_header(VelloraSlotExtension* e, int count) {
    std::memcpy(e->magic, "SLS2", 4);
    e->count = uint8_t(count);
    e->cursor = 0;
    e->list = 0xFF;
    std::memset(e->extra_count, 0, sizeof e->extra_count);
}

// Slots from `first` to 156 as one free chain; needs count 157.
void add_free_slots(GBContext* ctx, int first) {
    // The count must already be 157: slot_byte answers null for a slot beyond the current table,
    // and the writes below don't test for it.
    for (int i = first; i < kAllSlots; ++i) {
        for (int k = 0; k < kSlotSize; ++k)
            if (uint8_t* p = slot_byte(ctx, i, k)) *p = 0;
        *slot_byte(ctx, i, 0) = 0xFF;
        *slot_byte(ctx, i, 26) = 0xC3;
        *slot_byte(ctx, i, 41) = 0xC3;
        // The link at offset 124 names the next slot and the last gets 0. The caller still has to
        // join the chain to the list of free slots.
        const uint16_t next = i == kAllSlots - 1 ? 0 : slot_address(i + 1);
        set_slot_word(ctx, slot_address(i), 124, next);
    }
}

// ---- Nodes ----

int node_entry(uint16_t address) {
    // Only the first byte of a node counts: 0xDD53 is entry 1, 0xE013 is entry 13, and 0xDD54 is
    // -1.
    if (address >= kNodeBase && address < kNodeBase + kGameNodes * kNodeSize && (address - kNodeBase) % kNodeSize == 0)
        return (address - kNodeBase) / kNodeSize;
    if (address >= kExtNodeBase && address < kExtNodeBase + kExtNodes * kNodeSize &&
        (address - kExtNodeBase) % kNodeSize == 0)
        return kGameNodes + (address - kExtNodeBase) / kNodeSize;
    return -1;
}

uint16_t node_address(int entry) {
    return entry < kGameNodes ? uint16_t(kNodeBase + kNodeSize * entry)
                              : uint16_t(kExtNodeBase + kNodeSize * (entry - kGameNodes));
}

uint8_t* node_memory(GBContext* ctx, uint16_t address) {
    // Finds a node's bytes whatever WRAM bank is selected, unlike vellora_node_field, which
    // answers only in bank 7.
    if (address >= kNodeBase && address < kNodeBase + kGameNodes * kNodeSize) return bank_byte(ctx, 7, address);
    VelloraSlotExtension* e = ext(ctx);
    if (e && address >= kExtNodeBase && address < kExtNodeBase + kExtNodes * kNodeSize)
        return e->nodes + (address - kExtNodeBase);
    return nullptr;
}

uint16_t node_word(GBContext* ctx, uint16_t node, int offset) {
    const uint8_t* p = node_memory(ctx, uint16_t(node + offset));
    return p ? le16(p) : 0;
}

void set_node_word(GBContext* ctx, uint16_t node, int offset, uint16_t value) {
    if (uint8_t* p = node_memory(ctx, uint16_t(node + offset))) put16(p, value);
}

void add_free_nodes(GBContext* ctx) {
    VelloraSlotExtension* e = ext(ctx);
    std::memset(e->nodes, 0, sizeof e->nodes);
    for (int k = 0; k < kExtNodes; ++k) {
        uint8_t* n = e->nodes + kNodeSize * k;
        // Four JP stubs, each to 0x0C41, the same address as kEmptyRoutine.
        for (int stub : {2, 5, 8, 11}) {
            n[stub] = 0xC3;
            n[stub + 1] = 0x41;
            n[stub + 2] = 0x0C;
        }
        // Chains node k to k + 1 by the word at offset 16, ending in 0; callers hang the first
        // one, 0xE000, on the game's list.
        put16(n + 16, k + 1 < kExtNodes ? uint16_t(kExtNodeBase + kNodeSize * (k + 1)) : 0);
    }
    // From here on vellora_node_field knows the extension's nodes, and the next sync maps them.
    e->node_marker = kAllSlots;
}

// Marks the nodes of a list; the count, or -1 on a foreign address or a
// node seen twice.
int mark_nodes(GBContext* ctx, uint16_t head, uint8_t* marks, uint8_t value) {
    int n = 0;
    for (uint16_t at = head; at;) {
        const int k = node_entry(at);
        // Callers pass the same marks for the live and the free list, so a node found in both also
        // gives -1.
        if (k < 0 || marks[k]) return -1;
        marks[k] = value;
        ++n;
        at = node_word(ctx, at, 16);
    }
    return n;
}

// Re-links, in their order, only the members of a list below `limit`.
void drop_from_list(GBContext* ctx, uint16_t head_address, int limit, bool nodes) {
    // With `nodes` it works on node links at offset 16, otherwise on slot links at 124. A foreign
    // or repeated member ends the walk, and what was kept so far becomes the list.
    uint16_t head = 0, tail = 0;
    uint8_t seen[kAllNodes] = {};
    for (uint16_t at = hram16(ctx, head_address); at;) {
        const int k = nodes ? node_entry(at) : vellora_slot_index(ctx, at);
        if (k < 0 || seen[k]) break;
        seen[k] = 1;
        // Read before any link changes, since the member itself may be rewritten as the tail.
        const uint16_t next = nodes ? node_word(ctx, at, 16) : slot_word(ctx, at, 124);
        if (k < limit) {
            if (tail) {
                if (nodes) set_node_word(ctx, tail, 16, at);
                else set_slot_word(ctx, tail, 124, at);
            } else {
                head = at;
            }
            tail = at;
        }
        at = next;
    }
    // The last member kept may still point at a dropped one, so its link is closed. With none kept
    // the head becomes 0.
    if (tail) {
        if (nodes) set_node_word(ctx, tail, 16, 0);
        else set_slot_word(ctx, tail, 124, 0);
    }
    hram(ctx, head_address) = uint8_t(head);
    hram(ctx, uint16_t(head_address + 1)) = uint8_t(head >> 8);
}

void set_hram16(GBContext* ctx, uint16_t a, uint16_t v) {
    hram(ctx, a) = uint8_t(v);
    hram(ctx, uint16_t(a + 1)) = uint8_t(v >> 8);
}

// ---- Window mapping and hooks ----

// The windows the bus shows onto the extension, where the record lays them.
constexpr uint16_t kEchoWindow = sizeof(VelloraSlotExtension::slots_echo);  // from 0xE000 in bank 3
constexpr uint16_t kCartWindow = sizeof(VelloraSlotExtension::slots_cart);  // at 0xA000 in bank 3
constexpr uint32_t kCartWindowAt = offsetof(VelloraSlotExtension, slots_cart);
constexpr uint16_t kNodeWindow = sizeof(VelloraSlotExtension::nodes);  // from 0xE000 in bank 7
constexpr uint32_t kNodeWindowAt = offsetof(VelloraSlotExtension, nodes);

// Makes the bus windows and the override fit the record. Call it after any change of count,
// node_marker or cart_open, or the game sees the old mapping. With 157 slots the window at 0xA000
// closes while cart_open is set.
void sync(GBContext* ctx) {
    VelloraSlotExtension* e = ext(ctx);
    const int count = count_of(e);
    if (e && count == kEchoSlots)
        gb_context_map_wram_extension(ctx, kEchoWindow, 0, kCartWindowAt);
    else if (e && count == kAllSlots)
        gb_context_map_wram_extension(ctx, kEchoWindow, e->cart_open ? 0 : kCartWindow, kCartWindowAt);
    else
        gb_context_map_wram_extension(ctx, 0, 0, kCartWindowAt);
    gb_context_map_wram_extension_bank(ctx, 7, e && e->node_marker == kAllSlots ? kNodeWindow : 0, kNodeWindowAt);
    // The read tap is in the layer's list (game/reads.cpp), which calls it
    // while the larger tables are in use. With the view the override is in
    // the view's list too; without it this override is the layer's only
    // one, switched in here.
    if (s_extended) return;
    // An override already in the hooks is left in place, and below only this module's own is taken
    // out.
    if (e && count > kGameSlots) {
        if (!ctx->hooks.read_override) gb_custom_set_read_override(ctx, vellora_slots_read_override);
    } else if (ctx->hooks.read_override == vellora_slots_read_override) {
        gb_custom_set_read_override(ctx, nullptr);
    }
}

// A state file is outside input: header bytes the rules use as indices are
// brought back into range (this program never writes others).
void sanitize(VelloraSlotExtension* e) {
    if (e->list > 7) e->list = 0xFF;
    for (uint8_t& c : e->extra_count)
        if (c > kMaxExtra) c = kMaxExtra;
}

// ---- Platforms and the repair pass ----

int platform_part(GBContext* ctx, int index) {
    // Answers 1 for the object that keeps the platforms, 2 for one of its parts, and 0 for
    // anything else, including an index of -1 from a failed lookup.
    if (index < 0 || !slot_live(ctx, index) || slot_at(ctx, index, 4) != 9 || slot_at(ctx, index, 36) ||
        slot_at(ctx, index, 39) || slot_at(ctx, index, 40))
        return 0;
    // The word at offset 2 tells them apart: 0x47D5-0x47E5 is the keeper, the two ranges below are
    // parts.
    const uint16_t r = slot_word(ctx, slot_address(index), 2);
    if (r >= 0x47D5 && r <= 0x47E5) return 1;
    if ((r >= 0x46EA && r <= 0x4710) || (r >= 0x47E6 && r <= 0x480C)) return 2;
    return 0;
}

void free_slot(GBContext* ctx, uint16_t slot) {
    // Pushes the slot on the front of the free list; its link must take the old head before the
    // head is replaced. The slot must be valid, as its memory is written unchecked.
    set_slot_word(ctx, slot, 124, hram16(ctx, kFreeSlots));
    set_hram16(ctx, kFreeSlots, slot);
    *vellora_slot_memory(ctx, slot) = 0xFF;
    ++s_counts.orphans_freed;
    wram0(ctx, kLiveCount) = uint8_t(wram0(ctx, kLiveCount) - 1);
}

// Frees platform objects that the current keeper doesn't name. Without a keeper none is spared, so
// the keepers and parts left over all go.
void reap_platforms(GBContext* ctx, VelloraSlotExtension* e) {
    if (e->held) return;
    const int count = count_of(e);
    bool spared[kAllSlots] = {};
    const int keeper = vellora_slot_index(ctx, wram0_16(ctx, 0xC01F));
    if (platform_part(ctx, keeper) == 1) {
        // With a keeper present nothing is freed until 0xCC06 is 7 and the seven words from 0xDE24
        // name seven different parts; a half-built set would otherwise lose members.
        if (wram0(ctx, 0xCC06) != 7) return;
        spared[keeper] = true;
        for (int k = 0; k < 7; ++k) {
            const int part = vellora_slot_index(ctx, le16(bank_byte(ctx, 7, uint16_t(0xDE24 + 2 * k))));
            if (platform_part(ctx, part) != 2 || spared[part]) return;
            spared[part] = true;
        }
    }
    // Both node lists must be sound before anything is unlinked; one bad node stops the pass with
    // nothing changed.
    uint8_t marks[kAllNodes] = {};
    if (mark_nodes(ctx, hram16(ctx, kLiveNodes), marks, 1) < 0 || mark_nodes(ctx, hram16(ctx, kFreeNodes), marks, 2) < 0)
        return;
    for (int i = 0; i < count; ++i) {
        if (spared[i] || !platform_part(ctx, i)) continue;
        const uint16_t slot = slot_address(i);
        const uint16_t node = slot_word(ctx, slot, 29);
        const int k = node_entry(node);
        // The node is released only if it is on the live list and names this slot as its owner;
        // otherwise it may be another object's.
        if (k >= 0 && marks[k] == 1 && node_word(ctx, node, 0) == slot) {
            // Live nodes are linked both ways, back at offset 14 and on at 16, so both neighbours
            // or the head need the change before the node goes to the free list.
            const uint16_t prev = node_word(ctx, node, 14), next = node_word(ctx, node, 16);
            if (prev) set_node_word(ctx, prev, 16, next);
            else set_hram16(ctx, kLiveNodes, next);
            if (next) set_node_word(ctx, next, 14, prev);
            set_node_word(ctx, node, 16, hram16(ctx, kFreeNodes));
            set_hram16(ctx, kFreeNodes, node);
            // Keeps a second slot that names the same node from releasing it again.
            marks[k] = 2;
            wram0(ctx, kLiveNodeCount) = uint8_t(wram0(ctx, kLiveNodeCount) - 1);
        }
        free_slot(ctx, slot);
    }
}

// Walks the free list as far as it is sound, then appends the free slots it didn't reach. If 5 ->
// 7 runs into a foreign address while slot 9 is free, the list becomes 5 -> 7 -> 9.
void repair_free_slots(GBContext* ctx, int count) {
    bool seen[kAllSlots] = {};
    uint16_t last_good = 0;
    bool broke = false;
    for (uint16_t at = hram16(ctx, kFreeSlots); at;) {
        const int i = vellora_slot_index(ctx, at);
        if (i < 0 || i >= count || !slot_free(ctx, i) || seen[i]) {
            broke = true;
            break;
        }
        seen[i] = true;
        last_good = at;
        at = slot_word(ctx, at, 124);
    }
    int live = 0;
    uint16_t first = 0, tail = 0;
    for (int i = 0; i < count; ++i) {
        if (!slot_free(ctx, i)) {
            ++live;
            continue;
        }
        if (seen[i]) continue;
        if (tail) set_slot_word(ctx, tail, 124, slot_address(i));
        else first = slot_address(i);
        tail = slot_address(i);
    }
    // Nothing lost and nothing broken: the list and the live count stay untouched.
    if (!first && !broke) return;
    if (tail) set_slot_word(ctx, tail, 124, 0);
    // If the list broke but no slot was missing, `first` is 0 and this just cuts off the bad tail.
    if (last_good) set_slot_word(ctx, last_good, 124, first);
    else set_hram16(ctx, kFreeSlots, first);
    ++s_counts.slot_repairs;
    // The live count is set from the slots themselves, not adjusted.
    wram0(ctx, kLiveCount) = uint8_t(live);
}

void repair_nodes(GBContext* ctx) {
    // Gives each node found in neither list back to one of them. If either list is itself damaged,
    // nothing is done.
    uint8_t marks[kAllNodes] = {};
    if (mark_nodes(ctx, hram16(ctx, kLiveNodes), marks, 2) < 0 || mark_nodes(ctx, hram16(ctx, kFreeNodes), marks, 1) < 0)
        return;
    for (int k = 0; k < kAllNodes; ++k) {
        if (marks[k]) continue;
        const uint16_t node = node_address(k);
        const uint16_t owner = node_word(ctx, node, 0);
        const int i = vellora_slot_index(ctx, owner);
        // A stray node is live only when owner and node name each other: the node's word 0 is the
        // slot and the slot's word 29 the node. Otherwise it is free.
        const bool owned = i >= 0 && !slot_free(ctx, i) && slot_word(ctx, owner, 29) == node;
        const uint16_t head = owned ? kLiveNodes : kFreeNodes;
        set_node_word(ctx, node, 16, hram16(ctx, head));
        set_hram16(ctx, head, node);
        marks[k] = owned ? 2 : 1;
        ++s_counts.node_repairs;
    }
    // Nodes pushed on the live list above got no back link, so the whole list's back links are
    // rebuilt and its length counted anew.
    uint16_t prev = 0;
    int live = 0;
    for (uint16_t at = hram16(ctx, kLiveNodes); at && live < kAllNodes; at = node_word(ctx, at, 16)) {
        set_node_word(ctx, at, 14, prev);
        prev = at;
        ++live;
    }
    wram0(ctx, kLiveNodeCount) = uint8_t(live);
}

void free_orphans(GBContext* ctx, int count) {
    for (int i = 0; i < count; ++i) {
        if (!slot_live(ctx, i)) continue;
        const uint16_t slot = slot_address(i);
        const uint16_t r = slot_word(ctx, slot, 2);
        // A candidate has its word 2 in 0x56F2-0x56FE, the empty routine in its stub at 26, no
        // node and zeros at 24, 25 and 36.
        if (slot_at(ctx, i, 4) != 9 || r < 0x56F2 || r > 0x56FE || slot_at(ctx, i, 24) || slot_at(ctx, i, 25) ||
            slot_word(ctx, slot, 27) != kEmptyRoutine || slot_word(ctx, slot, 29) || slot_at(ctx, i, 36))
            continue;
        // It stays while any slot in use names it in the word at offset 97. Slots that are neither
        // free nor live count here as well.
        bool has_child = false;
        for (int j = 0; j < count && !has_child; ++j)
            has_child = !slot_free(ctx, j) && slot_word(ctx, slot_address(j), 97) == slot;
        if (!has_child) free_slot(ctx, slot);
    }
}

// Runs at 0x0C4B, before the game's object loop, while a larger table is in use. The lists are
// mended first, because the two passes after them push slots and nodes onto those lists.
void repair_pass(GBContext* ctx, VelloraSlotExtension* e) {
    const int count = count_of(e);
    if (!e->held) repair_free_slots(ctx, count);
    // 0xDD42 is the first stub opcode of the game's first node; without 0xC3 there the node table
    // isn't set up and its lists mean nothing.
    if (e->node_marker == kAllSlots && !e->held && *bank_byte(ctx, 7, 0xDD42) == 0xC3) repair_nodes(ctx);
    reap_platforms(ctx, e);
    free_orphans(ctx, count);
    // Leave the translated code: the extra slots run first, at 0x0C4D.
    if (extra_live(ctx)) gb_yield_request(ctx);
}

// ---- Dispatch points ----

void ret16(GBContext* ctx) { gb_ret_timed(ctx, 16); }

int took(int transfer) {
    vellora_transfer_hit(transfer);
    return 1;
}

// Runs one extra slot per arrival at 0x0C4D, from the highest down to 32. Each slot's routine
// returns to 0x0C4D and so comes back here; 0 then lets the game's own loop start.
int object_loop(GBContext* ctx, VelloraSlotExtension* e) {
    const int count = count_of(e);
    if (!e || count == kGameSlots) {
        // The instruction before 0x0C4D loads 3 into A; the extra slots change A, so every way
        // back to the game sets it again.
        ctx->a = 3;
        return 0;
    }
    int i = count - 1;
    // The marker on top means an extra slot has just returned: marker and index come off the stack
    // and the search goes on one below. The index is capped in case the table has shrunk
    // meanwhile.
    if (peek16(ctx, ctx->sp) == kMarker) {
        gb_pop16(ctx);
        i = int(gb_pop16(ctx)) - 1;
        if (i > count - 1) i = count - 1;
    }
    for (; i >= kGameSlots; --i) {
        if (i >= count || slot_free(ctx, i)) continue;
        // Pushed as index, marker, return address. The routine's RET takes off 0x0C4D and leaves
        // the marker on top for the test above.
        gb_push16(ctx, uint16_t(i));
        gb_push16(ctx, kMarker);
        gb_push16(ctx, kObjectLoop);
        gb_write8(ctx, 0xFF70, 3);
        const uint8_t bank = slot_at(ctx, i, 25);
        // 0xFF91 holds the selected ROM bank, so it is written along with the mapper; byte 25 of a
        // slot is the bank its routine runs in.
        hram(ctx, 0xFF91) = bank;
        gb_write8(ctx, 0x2000, bank);
        ctx->a = bank;
        const uint16_t slot = slot_address(i);
        ctx->b = uint8_t(slot >> 8);
        ctx->c = uint8_t(slot);
        // The routine gets its slot in BC and is entered through the slot's JP stub at offset 26.
        ctx->pc = uint16_t(slot + 26);
        gb_tick(ctx, 112);
        ++s_counts.extra_moves;
        return 1;
    }
    ctx->a = 3;
    return 0;
}

// Registers one live extra slot per call. The pc stays at 0x4484, so the next dispatch there takes
// the next slot, until the cursor passes the count, goes back to 0 and the game continues. A
// cursor of 0 means no round is under way.
int register_draw(GBContext* ctx, VelloraSlotExtension* e) {
    const int count = count_of(e);
    while (e->cursor && e->cursor < count && !slot_live(ctx, e->cursor)) ++e->cursor;
    if (!e->cursor) return 0;
    if (e->cursor >= count) {
        e->cursor = 0;
        return 0;
    }
    const int s = e->cursor++;
    const uint16_t list = slot_word(ctx, slot_address(s), 44);
    // Only the eight list heads count: 0xD382 is 0xD340 + 66 and gives list 1, while 0xD383 is no
    // head.
    const bool head = list >= kDrawLists && list < kDrawLists + 8 * kListStride && (list - kDrawLists) % kListStride == 0;
    const int j = head ? (list - kDrawLists) / kListStride : -1;
    if (head && e->extra_count[j] < kMaxExtra) {
        // Only the slot's index is noted; vellora_slots_read_override shows it to the game as a
        // further entry, so the 66 bytes of the list aren't outgrown.
        e->extra[j][e->extra_count[j]++] = uint8_t(s);
    } else if (list >= 0xD000 && list < 0xE000) {
        uint8_t* length = bank_byte(ctx, 7, list);
        // The length byte is the offset of the last entry's second byte, and 0xFF is an empty
        // list: 0xFF + 2 wraps to 1, which puts the first entry at offsets 1 and 2.
        const uint8_t new_length = uint8_t(*length + 2);
        const uint32_t end = uint32_t(list) + new_length + 1;
        // An entry is written only if it ends at or below 0xDFFF; at a head the length grows even
        // when it doesn't.
        if (head || end <= 0xDFFF) {
            *length = new_length;
            const uint16_t slot = slot_address(s);
            if (end <= 0xDFFF) {
                *bank_byte(ctx, 7, uint16_t(list + new_length)) = uint8_t(slot);
                *bank_byte(ctx, 7, uint16_t(list + new_length + 1)) = uint8_t(slot >> 8);
            }
        }
    }
    gb_tick(ctx, 196);
    ++s_counts.extra_layered;
    return 1;
}

int free_list_length(GBContext* ctx, int limit) {
    // Stops at `limit`, at a foreign address or at a repeat, so a damaged list can't hold it in a
    // loop.
    int n = 0;
    uint8_t seen[kAllSlots] = {};
    for (uint16_t at = hram16(ctx, kFreeSlots); at && n < limit; at = slot_word(ctx, at, 124)) {
        const int i = vellora_slot_index(ctx, at);
        if (i < 0 || seen[i]) break;
        seen[i] = 1;
        ++n;
    }
    return n;
}

int spawn_points(GBContext* ctx, VelloraSlotExtension* e, uint16_t pc) {
    if (count_of(e) == kGameSlots) return 0;
    const int keeper = vellora_slot_index(ctx, wram0_16(ctx, 0xC01F));
    // While the word at 0xC01F names a platform keeper, 0x495C returns at once, and 0x499F goes on
    // in the game unless 0xCC06 is 0.
    if (platform_part(ctx, keeper) == 1) {
        if (pc == 0x495C) {
            ret16(ctx);
            return 1;
        }
        if (wram0(ctx, 0xCC06) != 0) return 0;
    }
    if (pc == 0x495C) {
        // Eight free slots let the game spawn; fewer skip it.
        if (free_list_length(ctx, 8) >= 8) return 0;
        ret16(ctx);
        return 1;
    }
    // At 0x499F the byte HL points at is cleared if it lies in 0xC02D-0xC034, then the routine
    // returns early.
    const uint16_t hl = uint16_t(ctx->h << 8 | ctx->l);
    if (hl >= 0xC02D && hl <= 0xC034) wram0(ctx, hl) = 0;
    ret16(ctx);
    return 1;
}

// ---- Upgrades after a state load ----

void upgrade(GBContext* ctx, VelloraSlotExtension* e) {
    uint8_t* raw = reinterpret_cast<uint8_t*>(e);
    // The older record has its header at 7680. What is still wanted is read out first, as the
    // clearing below goes over it.
    const bool old = std::memcmp(raw + 7680, "SLS1", 4) == 0;
    const uint8_t old_count = raw[7684], old_held = old ? raw[7685] : 0;
    std::vector<uint8_t> held_copy;
    if (old && old_held) held_copy.assign(raw + 8674, raw + 8674 + sizeof e->held_echo);
    zero_range(e, 7680, 35434);
    int count = kGameSlots;
    // Only an old record with 93 slots keeps its echo slots; otherwise their 7622 bytes are
    // cleared and the count starts at 32.
    if (old && old_count == kEchoSlots) count = kEchoSlots;
    else zero_range(e, 0, 7621);
    fresh_header(e, count);
    e->held = old_held;
    if (!held_copy.empty()) std::memcpy(e->held_echo, held_copy.data(), held_copy.size());

    // 0xD01A is the stub opcode of slot 0. Without 0xC3 the game has no slot table yet, so there
    // is no free list to extend.
    if (!s_extended || *bank_byte(ctx, 3, 0xD01A) != 0xC3) return;
    uint16_t tail = 0;
    int steps = 0;
    for (uint16_t at = hram16(ctx, kFreeSlots); at; at = slot_word(ctx, at, 124)) {
        // A foreign address or more steps than slots means the list can't be trusted to have an
        // end, and the table keeps its size.
        if (vellora_slot_index(ctx, at) < 0 || ++steps > count) return;
        tail = at;
    }
    const int from = count;
    // Raised before add_free_slots, which can reach the new slots only under the new count.
    e->count = kAllSlots;
    if (from == kGameSlots) zero_straddle(ctx);
    add_free_slots(ctx, from);
    const uint16_t first = slot_address(from);
    // Hung on the end, so the game uses up its old free slots first.
    if (tail) set_slot_word(ctx, tail, 124, first);
    else set_hram16(ctx, kFreeSlots, first);
}

void shrink_town(GBContext* ctx, VelloraSlotExtension* e) {
    // Goes back to 32 slots while vellora_view_town holds, and only if no table is set aside and
    // no extra slot is in use. The tests that can refuse come before the first change.
    if (count_of(e) <= kGameSlots || e->held || !vellora_view_town(ctx) || extra_live(ctx)) return;
    uint8_t seen[kAllSlots] = {};
    for (uint16_t at = hram16(ctx, kFreeSlots); at; at = slot_word(ctx, at, 124)) {
        const int i = vellora_slot_index(ctx, at);
        if (i < 0 || seen[i]) return;
        seen[i] = 1;
    }
    if (e->node_marker == kAllSlots) {
        uint8_t marks[kAllNodes] = {};
        if (mark_nodes(ctx, hram16(ctx, kLiveNodes), marks, 1) < 0 ||
            mark_nodes(ctx, hram16(ctx, kFreeNodes), marks, 2) < 0)
            return;
        for (int k = kGameNodes; k < kAllNodes; ++k)
            if (marks[k] == 1) return;
        // The extension's nodes leave the free list while their links can still be read; clearing
        // them first would cut the list short.
        drop_from_list(ctx, kFreeNodes, kGameNodes, true);
        std::memset(e->nodes, 0, sizeof e->nodes);
        e->node_marker = 0;
    }
    // Must come before fresh_header: with a count of 32 the links of the extra slots could no
    // longer be followed.
    drop_from_list(ctx, kFreeSlots, kGameSlots, false);
    fresh_header(e, kGameSlots);
    zero_range(e, 0, 15743);
    zero_straddle(ctx);
    ++s_counts.town_tables;
}

bool is_bank(GBContext* ctx, uint16_t bank) { return (ctx->rom_bank & 0x1FF) == bank; }

}  // namespace

VelloraSlotExtension* slot_extension(GBContext* ctx) {
    // Null also when the extension is smaller than the record, which count_of then treats as the
    // game's 32 slots.
    if (!ctx || !ctx->wram_ext || ctx->wram_ext_size < sizeof(VelloraSlotExtension)) return nullptr;
    return reinterpret_cast<VelloraSlotExtension*>(ctx->wram_ext);
}

uint16_t slot_address(int index) {
    // Slot 92 is at 0xFD48 and slot 93 at 0xA000: addresses don't rise with the index across that
    // step.
    return index < kEchoSlots ? uint16_t(kSlotBase + kSlotSize * index)
                              : uint16_t(kCartBase + kSlotSize * (index - kEchoSlots));
}

uint8_t* slot_byte(GBContext* ctx, int index, int offset) {
    if (index < 0 || index >= kAllSlots || offset < 0 || offset >= kSlotSize) return nullptr;
    const uint16_t a = uint16_t(slot_address(index) + offset);
    // Refuses a slot beyond the current count: with 93 slots, index 100 would fall in the closed
    // window at 0xA000.
    if (vellora_slot_field(ctx, a) < 0) return nullptr;
    return vellora_slot_memory(ctx, a);
}

uint8_t* slot_field(GBContext* ctx, uint16_t slot, int offset) {
    // `slot` must be the first byte of a slot in the table; an address inside one gives null.
    if (offset < 0 || offset >= kSlotSize || vellora_slot_index(ctx, slot) < 0) return nullptr;
    return vellora_slot_memory(ctx, uint16_t(slot + offset));
}

uint16_t slot_field16(GBContext* ctx, uint16_t slot, int offset, uint16_t fallback) {
    const uint8_t* lo = slot_field(ctx, slot, offset);
    // At offset 125 there is no second byte, so the fallback is returned.
    const uint8_t* hi = slot_field(ctx, slot, offset + 1);
    return lo && hi ? uint16_t(*lo | *hi << 8) : fallback;
}

namespace {

int extra_live(GBContext* ctx) {
    const int count = count_of(ext(ctx));
    for (int i = kGameSlots; i < count; ++i)
        if (!slot_free(ctx, i)) return 1;
    return 0;
}

}  // namespace

extern "C" {

void vellora_slots_init(GBContext* ctx, int extended) {
    s_extended = extended ? 1 : 0;
    // If the extension isn't granted, ext() stays null and the game keeps its 32 slots.
    if (!gb_context_set_wram_extension(ctx, 3, 0, sizeof(VelloraSlotExtension))) return;
    // Starts at 32 even when larger tables are allowed; they are set up at 0x01:0x4CD1 or by the
    // upgrade of a loaded state.
    fresh_header(ext(ctx), kGameSlots);
    sync(ctx);
}

int vellora_slot_count(GBContext* ctx) { return count_of(ext(ctx)); }

int vellora_slot_field(GBContext* ctx, uint16_t a) {
    // The offset within a slot, or -1 outside the table. It doesn't look at the selected WRAM
    // bank, so a caller working from a bus address must check for bank 3 itself.
    const int count = count_of(ext(ctx));
    if (count > kGameSlots && a >= kSlotBase && a < kEchoEnd) return (a - kSlotBase) % kSlotSize;
    if (count == kAllSlots && a >= kCartBase && a < kCartEnd) return (a - kCartBase) % kSlotSize;
    if (count == kGameSlots && a >= kSlotBase && a < kGameEnd) return (a - kSlotBase) % kSlotSize;
    return -1;
}

int vellora_slot_index(GBContext* ctx, uint16_t a) {
    const int count = count_of(ext(ctx));
    const uint16_t end = count > kGameSlots ? kEchoEnd : kGameEnd;
    // Only a slot's first byte has an index: 0xD07E is slot 1, 0xD07F is -1. The list walks rely
    // on this to notice a foreign link.
    if (a >= kSlotBase && a < end && (a - kSlotBase) % kSlotSize == 0) return (a - kSlotBase) / kSlotSize;
    if (count == kAllSlots && a >= kCartBase && a < kCartEnd && (a - kCartBase) % kSlotSize == 0)
        return kEchoSlots + (a - kCartBase) / kSlotSize;
    return -1;
}

uint8_t* vellora_slot_memory(GBContext* ctx, uint16_t a) {
    if (!ctx || !ctx->wram) return nullptr;
    VelloraSlotExtension* e = ext(ctx);
    const int count = count_of(e);
    if (count > kGameSlots) {
        // Slots 0-31 and the first 64 bytes of slot 32 lie in bank 3; the rest of the run up to
        // 0xFDC5 is in slots_echo.
        if (a >= kSlotBase && a < 0xE000) return bank_byte(ctx, 3, a);
        if (a >= 0xE000 && a < kEchoEnd) return e->slots_echo + (a - 0xE000);
        if (count == kAllSlots && a >= kCartBase && a < kCartEnd) return e->slots_cart + (a - kCartBase);
        return nullptr;
    }
    return a >= kSlotBase && a < kGameEnd ? bank_byte(ctx, 3, a) : nullptr;
}

int vellora_node_field(GBContext* ctx, uint16_t a) {
    if (!ctx || ctx->wram_bank != 7) return -1;
    if (a >= kNodeBase && a < kNodeBase + kGameNodes * kNodeSize) return (a - kNodeBase) % kNodeSize;
    const VelloraSlotExtension* e = ext(ctx);
    if (e && e->node_marker == kAllSlots && a >= kExtNodeBase && a < kExtNodeBase + kExtNodes * kNodeSize)
        return (a - kExtNodeBase) % kNodeSize;
    return -1;
}

uint8_t vellora_slots_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate) {
    VelloraSlotExtension* e = ext(ctx);
    if (!e) return immediate;
    const int count = count_of(e);
    switch (bank) {
    case 0x00:
        // The game's loop over the slots takes its number from this operand.
        if (address == 0x1312 && immediate == 0x20) return uint8_t(count);
        if (address == 0x1384 && immediate == 0x7E) {
            // Slot 92 is the last of the echo run: the step carries into
            // 0xA000, where slot 93 lies.
            if (count == kAllSlots && ctx->b == 0xFD && ctx->c == 0x48) {
                // With A at 0x48 the operand is 0xB8, and 0x48 + 0xB8 = 0x100: the low byte
                // becomes 0 and the carry raises B from 0x9F to 0xA0.
                ctx->b = 0x9F;
                return uint8_t(-ctx->a);
            }
            return immediate;
        }
        if (address == 0x0C4B && immediate == 0x03) {
            if (count > kGameSlots) repair_pass(ctx, e);
            return immediate;
        }
        return immediate;
    case 0x01:
        if (address == 0x4CD1 && immediate == 0x20) {
            const int old = count;
            // A new slot table. The operand 93 has the game build the run from 0xD000 itself;
            // slots 93-156, which don't follow on in address, are built here.
            if (s_extended && !vellora_view_town(ctx)) {
                fresh_header(e, kAllSlots);
                zero_range(e, 0, 15743);
                zero_straddle(ctx);
                add_free_slots(ctx, kEchoSlots);
                sync(ctx);
                return kEchoSlots;
            }
            fresh_header(e, kGameSlots);
            zero_range(e, 0, 15743);
            if (old > kGameSlots) zero_straddle(ctx);
            sync(ctx);
            return kGameSlots;
        }
        if (address == 0x4CFE && immediate == 0x00) {
            // The game ends its chain at slot 92; this joins it to slot 93 at 0xA000.
            if (count == kAllSlots) set_slot_word(ctx, slot_address(92), 124, kCartBase);
            return immediate;
        }
        if (address == 0x7186 && immediate == 0x40) {
            // The node table starts afresh, so a slot table set aside earlier is dropped too.
            e->held = 0;
            e->node_marker = 0;
            if (s_extended && count > kGameSlots) {
                add_free_nodes(ctx);
                ++s_counts.node_pools;
                // 0xDE21 is the link of the game's last node, 0xDE11 + 16; it now leads on to the
                // extension's first.
                put16(bank_byte(ctx, 7, 0xDE21), kExtNodeBase);
            }
            sync(ctx);
        }
        return immediate;
    case 0x09:
        if (count <= kGameSlots) return immediate;
        if (address == 0x4880 && immediate == 0x00) {
            const uint16_t bc = uint16_t(ctx->b << 8 | ctx->c), de = uint16_t(ctx->d << 8 | ctx->e);
            // Moves HL from offset 0x6B of the object in BC to the same offset of the one in DE,
            // with a full 16-bit sum: DE = 0xD07E gives 0xD0E9.
            if (uint16_t(ctx->h << 8 | ctx->l) == uint16_t(bc + 0x6B)) {
                const uint16_t hl = uint16_t(de + 0x6B);
                ctx->h = uint8_t(hl >> 8);
                ctx->l = uint8_t(hl);
            }
        } else if (address == 0x495A || address == 0x499D) {
            // Leaves the translated code so that the next instruction, 0x495C or 0x499F, goes
            // through vellora_slots_dispatch.
            gb_yield_request(ctx);
        }
        return immediate;
    case 0x04:
        switch (address) {
        case 0x4CA8: case 0x4CDF: case 0x4CE8: case 0x4CF6: case 0x4D24:
        case 0x4D30: case 0x4D4E: case 0x4D5A: case 0x4D90: case 0x4D99:
            // 0x0A opens the cartridge RAM and 0x00 closes it. While it is open the slots at
            // 0xA000 must give way, or the save file would be read from and written to them.
            if (immediate == 0x0A || immediate == 0x00) {
                e->cart_open = immediate == 0x0A;
                sync(ctx);
            }
            break;
        default:
            break;
        }
        return immediate;
    default:
        return immediate;
    }
}

int vellora_slots_dispatch(GBContext* ctx, uint16_t pc) {
    VelloraSlotExtension* e = ext(ctx);
    // Nonzero means the layer moved the game on itself. Addresses from 0x4000 up also need their
    // ROM bank checked, since other banks have code there; 0x0C4D is in the fixed bank.
    switch (pc) {
    case kObjectLoop:
        if (!e) return 0;
        sanitize(e);
        return object_loop(ctx, e) && took(kTransferObjectLoop);
    case 0x4484:
        if (!e || !is_bank(ctx, 0x13)) return 0;
        sanitize(e);
        return register_draw(ctx, e) && took(kTransferExtraDraw);
    case 0x495C:
    case 0x499F:
        if (!e || !is_bank(ctx, 0x09)) return 0;
        return spawn_points(ctx, e, pc) && took(pc == 0x495C ? kTransferSpawnCheck : kTransferSpawnSkip);
    default:
        return 0;
    }
}

int vellora_slots_tap_wanted(GBContext* ctx) {
    const VelloraSlotExtension* e = ext(ctx);
    return e && (count_of(e) > kGameSlots || e->held);
}

void vellora_slots_read_tap(GBContext* ctx, uint16_t address) {
    const uint16_t pc = ctx->pc;
    // Runs on each read the layer taps, so the other program counters leave at once.
    if (pc != 0x6D13 && pc != 0x6D2B && pc != 0x4484 && pc != 0x720E && pc != 0x7227) return;
    VelloraSlotExtension* e = ext(ctx);
    if (!e) return;
    if (address == 0xD000 && is_bank(ctx, 0x05)) {
        if (pc == 0x6D13) {
            vellora_site_hit(kSiteTableAside);
            // The game sets its table aside: keep the extra slots with it.
            std::memcpy(e->held_echo, e->slots_echo, sizeof e->held_echo);
            std::memcpy(e->held_cart, e->slots_cart, sizeof e->held_cart);
            // Remembers the size as well, even 32, so that held is nonzero while a table is set
            // aside.
            e->held = uint8_t(count_of(e));
        } else if (pc == 0x6D2B && (vellora_site_hit(kSiteTableBack), e->held)) {
            if (e->held > kGameSlots) std::memcpy(e->slots_echo, e->held_echo, sizeof e->held_echo);
            if (e->held > kEchoSlots) std::memcpy(e->slots_cart, e->held_cart, sizeof e->held_cart);
            // The size comes back with the bytes, and clearing held keeps a second read from
            // restoring again.
            e->count = e->held;
            e->held = 0;
            sync(ctx);
        }
    } else if (pc == 0x4484 && address == 0xDF42 && is_bank(ctx, 0x13) &&
               (vellora_site_hit(kSiteExtraDraw), count_of(e) > kGameSlots)) {
        // Starts a round of register_draw: the old extras are forgotten, the cursor goes to the
        // first extra slot, and the yield brings 0x4484 to the dispatch.
        std::memset(e->extra_count, 0, sizeof e->extra_count);
        e->cursor = kGameSlots;
        gb_yield_request(ctx);
    } else if ((pc == 0x720E || pc == 0x7227) && is_bank(ctx, 0x01) && vellora_node_field(ctx, address) >= 0 &&
               (vellora_site_hit(kSiteNodeRead), ctx->a == 0)) {
        // With A at 0, A takes the node's byte straight from its memory.
        if (const uint8_t* p = node_memory(ctx, address)) ctx->a = *p;
    }
}

uint8_t vellora_slots_read_override(GBContext* ctx, uint16_t address, uint8_t value) {
    VelloraSlotExtension* e = ext(ctx);
    const int count = count_of(e);
    if (count <= kGameSlots) return value;
    const uint16_t pc = ctx->pc;
    if (is_bank(ctx, 0x01)) {
        // Eight reads 15 bytes apart fetch the lengths of the eight lists: pc 0x4EB8 is list 2,
        // whose head is 0xD3C4.
        if (pc >= 0x4E9A && pc <= 0x4E9A + 7 * 15 && (pc - 0x4E9A) % 15 == 0) {
            const int j = (pc - 0x4E9A) / 15;
            if (address != kDrawLists + kListStride * j) return value;
            vellora_site_hit(vellora_draw_count_site(j));
            // Turns the length byte into entries: 0xFF gives 0, 1 gives 1, 3 gives 2.
            const int n = ((value + 1) >> 1) & 0x7F;
            // The entry reads come from shared code and may run past the list's 66 bytes, so the
            // list can't be told from their address; it is kept here.
            e->list = uint8_t(j);
            e->list_game = uint8_t(n);
            const int total = n + (e->extra_count[j] > kMaxExtra ? kMaxExtra : e->extra_count[j]);
            // 0xFD stands for 127 entries, the most the byte can express without reaching the
            // empty mark. Below that, 2 entries and 5 extras give 2 * 7 - 1 = 13.
            if (total >= 128) return 0xFD;
            return total > 0 ? uint8_t(2 * total - 1) : value;
        }
        if ((pc == 0x4E72 || pc == 0x4E74) && e->list <= 7) {
            const int j = e->list;
            const int first = kDrawLists + kListStride * j + 1;
            if (address < first) return value;
            vellora_site_hit(vellora_draw_entry_site(j));
            const int k = (address - first) / 2;
            // Entries below list_game are the game's own and pass through. In list 0 with two of
            // them, 0xD345 gives k = 4 / 2 = 2 and so the first extra.
            const int idx = k - e->list_game;
            const int extras = e->extra_count[j] > kMaxExtra ? kMaxExtra : e->extra_count[j];
            if (idx < 0 || idx >= extras) return value;
            const int s = e->extra[j][idx];
            if (s >= count) return value;
            const uint16_t slot = slot_address(s);
            // List heads are even and entries start one byte on, so the low byte of an address is
            // at an odd place. It also counts the slot once.
            if (address & 1) {
                ++s_counts.extra_drawn;
                return uint8_t(slot);
            }
            return uint8_t(slot >> 8);
        }
        return value;
    }
    if (is_bank(ctx, 0x11) && pc >= 0x78BA && pc <= 0x78BC) {
        const int f = vellora_slot_field(ctx, address);
        // The two bytes of the word at offset 99 are answered in each other's place, so the game
        // reads the word with its halves swapped.
        if (f == 99 || f == 100) {
            vellora_site_hit(kSiteChildFreed);
            const uint8_t* other = vellora_slot_memory(ctx, uint16_t(f == 99 ? address + 1 : address - 1));
            if (other) {
                if (f == 99) ++s_counts.children_freed;
                return *other;
            }
        }
    }
    return value;
}

void vellora_slots_state_loaded(GBContext* ctx) {
    VelloraSlotExtension* e = ext(ctx);
    if (!e) return;
    // A record without the current mark is from an older layout or has none, and is converted
    // before any other field is used.
    if (std::memcmp(e->magic, "SLS2", 4) != 0) {
        upgrade(ctx, e);
        if (count_of(e) == kAllSlots) ++s_counts.slot_upgrades;
    }
    sanitize(e);
    // A round of draw registration can't go on past the table now in use.
    if (e->cursor >= count_of(e)) e->cursor = 0;
    if (e->node_marker != kAllSlots) {
        e->node_marker = 0;
        if (count_of(e) > kGameSlots && *bank_byte(ctx, 7, 0xDD42) == 0xC3) {
            uint16_t last = 0;
            int steps = 0;
            bool ok = true;
            for (uint16_t at = hram16(ctx, kFreeNodes); at; at = node_word(ctx, at, 16)) {
                const int k = node_entry(at);
                // No extension nodes are set up at this point, so a link beyond the game's twelve
                // is foreign, and more than twelve steps is a loop. Either leaves the node table
                // as it was.
                if (k < 0 || k >= kGameNodes || ++steps > kGameNodes) {
                    ok = false;
                    break;
                }
                last = at;
            }
            if (ok) {
                add_free_nodes(ctx);
                // The new chain goes on the end of the game's free nodes, or becomes the list when
                // there are none.
                if (last) set_node_word(ctx, last, 16, kExtNodeBase);
                else set_hram16(ctx, kFreeNodes, kExtNodeBase);
                ++s_counts.node_upgrades;
            }
        }
    }
    // Last, as the upgrade above may just have enlarged the tables; the one sync after it maps
    // whatever size remains.
    shrink_town(ctx, e);
    sync(ctx);
}

void vellora_slots_counts(VelloraSlotCounts* out) {
    if (out) *out = s_counts;
}

}  // extern "C"
