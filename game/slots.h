// Extended object slots: up to 157 object slots and 169 list nodes for the
// game, whose own table holds 32 slots at 0xD000 in WRAM bank 3 and 12 nodes
// at 0xDD40 in bank 7. The extra memory is a WRAM extension the bus shows at
// 0xE000-0xFDC5 and 0xA000-0xBF7F while bank 3 is selected (nodes at
// 0xE000-0xEBA6 while bank 7 is), so the game's code walks one contiguous
// table; the module changes a handful of immediates, runs the extra slots'
// routines at the object loop and repairs the lists every frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gb_context.h"

// The extension block, little-endian bytes. It is machine memory: it travels
// in every snapshot and state file as it lies.
struct VelloraSlotExtension {
    uint8_t slots_echo[7622];  // slots 32-92 from 0xE000 on
    uint8_t reserved0[58];
    uint8_t slots_cart[8064];  // slots 93-156 at 0xA000
    char magic[4];             // "SLS2"
    uint8_t count;             // 32, 93 or 157 (anything else counts as 32)
    uint8_t held;              // the count when the game set its table aside; 0 = nothing held
    uint8_t cursor;            // draw-list registration: 0 idle, else the next slot index
    uint8_t list;              // draw list being read, 0-7; 0xFF none
    uint8_t list_game;         // the game's own entries in that list
    uint8_t cart_open;         // 1 while the game's save code has cartridge RAM enabled
    uint8_t extra_count[8];    // extra entries held for each draw list (0-125)
    uint8_t extra[8][125];     // their slot indices
    uint8_t held_echo[7622];
    uint8_t held_cart[8064];
    uint8_t node_marker;       // 157 while the extension nodes are in use
    uint8_t reserved1[3];
    uint8_t nodes[2983];       // 157 nodes of 19 bytes
    uint8_t map_record[1536];  // the map screen's explored cells
};
static_assert(sizeof(VelloraSlotExtension) == 36971, "the extension is 36,971 bytes");
static_assert(offsetof(VelloraSlotExtension, slots_cart) == 7680 && offsetof(VelloraSlotExtension, magic) == 15744 &&
                  offsetof(VelloraSlotExtension, count) == 15748 && offsetof(VelloraSlotExtension, list) == 15751 &&
                  offsetof(VelloraSlotExtension, cart_open) == 15753 &&
                  offsetof(VelloraSlotExtension, extra_count) == 15754 &&
                  offsetof(VelloraSlotExtension, extra) == 15762 &&
                  offsetof(VelloraSlotExtension, held_echo) == 16762 &&
                  offsetof(VelloraSlotExtension, held_cart) == 24384 &&
                  offsetof(VelloraSlotExtension, node_marker) == 32448 &&
                  offsetof(VelloraSlotExtension, nodes) == 32452 &&
                  offsetof(VelloraSlotExtension, map_record) == 35435,
              "the extension's layout is part of every state file");

// Eleven counters, in the order the debug command reports them.
struct VelloraSlotCounts {
    uint64_t extra_moves, extra_layered, extra_drawn, slot_upgrades, orphans_freed, node_pools, node_upgrades,
        node_repairs, slot_repairs, children_freed, town_tables;
};

extern "C" {

void vellora_slots_init(GBContext* ctx, int extended);
int vellora_slot_count(GBContext* ctx);
int vellora_slot_field(GBContext* ctx, uint16_t address);
int vellora_slot_index(GBContext* ctx, uint16_t address);
uint8_t* vellora_slot_memory(GBContext* ctx, uint16_t address);
int vellora_node_field(GBContext* ctx, uint16_t address);
uint8_t vellora_slots_imm(GBContext* ctx, uint8_t bank, uint16_t address, uint8_t immediate);
int vellora_slots_dispatch(GBContext* ctx, uint16_t pc);
void vellora_slots_read_tap(GBContext* ctx, uint16_t address);
// 1 while the read tap has work: more than 32 slots, or a table set aside.
int vellora_slots_tap_wanted(GBContext* ctx);
uint8_t vellora_slots_read_override(GBContext* ctx, uint16_t address, uint8_t value);
void vellora_slots_state_loaded(GBContext* ctx);
void vellora_slots_counts(VelloraSlotCounts* out);

}  // extern "C"

// The extension of a context, or null without a whole one.
VelloraSlotExtension* slot_extension(GBContext* ctx);
// Guest address of slot `index` (0-156).
uint16_t slot_address(int index);
uint8_t* slot_byte(GBContext* ctx, int index, int offset);
// Byte `offset` (0-125) of the slot whose first byte is at guest address
// `slot`, or null when no slot of the table starts there. Every reader of a
// slot goes through this (or slot_byte): slot 32 starts in WRAM bank 3 at
// 0xDFC0 and goes on in the extension at 0xE000, so no pointer into one
// slot reaches all of its bytes.
uint8_t* slot_field(GBContext* ctx, uint16_t slot, int offset);
// The little-endian word at `offset` of that slot; `fallback` outside it.
uint16_t slot_field16(GBContext* ctx, uint16_t slot, int offset, uint16_t fallback = 0);
