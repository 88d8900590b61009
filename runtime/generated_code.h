// The contract between the runtime and the translated game code.
//
// Every generated unit (bank units with block bodies and entry wrappers,
// page-dispatcher units, one-instruction handler units with their maps, the
// ROM-patch tables) compiles against this header, and the runtime's
// dispatcher reaches the generated code only through the names declared
// here. The generator emits the definitions; standins/generated/ provides a
// minimal set for builds without translated code.
//
// Generated functions take the context as their only argument (the page
// dispatchers also take the program counter and the ROM bank, the group
// trampolines an index) and return a 64-bit value that no caller reads.
#pragma once

#include <cstdint>

#include "runtime/cpu.h"
#include "runtime/gb_context.h"

extern "C" {

typedef uint64_t (*GBGeneratedFn)(GBContext* ctx);
typedef uint64_t (*GBHandlerGroupFn)(GBContext* ctx, uint32_t index);
typedef uint64_t (*GBPageDispatchFn)(GBContext* ctx, uint16_t pc, uint8_t bank);

enum {
    VELLORA_MAP_COUNT = 257,       // map 0: 0x0000-0x3FFF; map b + 1: ROM bank b at 0x4000-0x7FFF
    VELLORA_MAP_ENTRIES = 0x8000,  // offset & 0x3FFF, plus 0x4000 for the HALT-bug variant
    VELLORA_MAP_HALT_BUG = 0x4000,
    VELLORA_GROUP_SIZE = 512,      // handler id n is entry n % 512 of group n / 512
    VELLORA_CB_PAGE_IDS = 256,     // ids 0..255: the CB page, by second byte
};

// Handler ids the runtime's lookup returns besides real ids.
enum {
    VELLORA_ID_UNMAPPED = -1,      // no handler: unmapped ROM
    VELLORA_ID_UNCOMPILED = -2,    // code changed by a patch, nothing compiled for it
    VELLORA_ID_INTERPRET = -3,     // code changed while the game runs (a cheat): the interpreter runs it
};

// ---- Page dispatchers (generated) ----
// Pages 0x00-0x3F (home bank) and 0x40-0x7F (switchable window, keyed by the
// low 8 bits of the ROM bank), and 0xFF for the OAM-DMA routine in HRAM. An
// address without a key goes to vellora_uncovered.
uint64_t vellora_dispatch_00(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_01(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_02(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_03(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_04(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_05(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_06(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_07(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_08(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_09(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_0a(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_0b(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_0c(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_0d(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_0e(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_0f(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_10(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_11(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_12(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_13(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_14(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_15(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_16(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_17(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_18(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_19(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_1a(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_1b(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_1c(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_1d(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_1e(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_1f(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_20(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_21(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_22(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_23(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_24(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_25(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_26(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_27(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_28(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_29(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_2a(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_2b(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_2c(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_2d(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_2e(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_2f(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_30(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_31(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_32(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_33(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_34(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_35(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_36(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_37(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_38(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_39(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_3a(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_3b(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_3c(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_3d(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_3e(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_3f(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_40(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_41(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_42(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_43(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_44(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_45(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_46(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_47(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_48(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_49(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_4a(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_4b(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_4c(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_4d(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_4e(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_4f(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_50(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_51(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_52(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_53(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_54(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_55(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_56(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_57(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_58(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_59(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_5a(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_5b(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_5c(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_5d(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_5e(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_5f(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_60(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_61(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_62(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_63(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_64(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_65(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_66(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_67(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_68(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_69(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_6a(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_6b(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_6c(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_6d(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_6e(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_6f(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_70(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_71(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_72(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_73(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_74(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_75(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_76(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_77(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_78(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_79(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_7a(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_7b(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_7c(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_7d(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_7e(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_7f(GBContext* ctx, uint16_t pc, uint8_t bank);
uint64_t vellora_dispatch_ff(GBContext* ctx, uint16_t pc, uint8_t bank);

// ---- One-instruction layer (runtime side, dispatch.cpp) ----
// Handler id for an address: map 0 below 0x4000, map bank + 1 in the
// switchable window; a patch override wins over the map.
int32_t vellora_exhaustive_id(uint32_t bank, uint16_t pc, uint8_t halt_bug);
uint64_t vellora_exhaustive_invoke(GBContext* ctx, int32_t id);
// One instruction at pc through its handler; aborts on unmapped ROM.
uint64_t vellora_exhaustive_step(GBContext* ctx);
// A CB prefix in the last byte of a ROM area: the second byte is read
// through the bus.
uint64_t vellora_exhaustive_cb_boundary(GBContext* ctx);
// Fallback of the page dispatchers: ROM runs one instruction, writable
// memory stops the program.
uint64_t vellora_uncovered(GBContext* ctx);

// ---- Writable tables (generated, filled by the ROM-patch install) ----
// One flag per block id; a block whose flag is set runs one instruction per
// entry through vellora_exhaustive_step.
extern uint8_t vellora_patched_bodies[];
// VELLORA_MAP_COUNT optional tables shaped like the maps: entry 0 = no
// override, k > 0 = handler id k - 1, -1 = changed with nothing compiled.
extern int32_t* vellora_patch_overrides[VELLORA_MAP_COUNT];

}  // extern "C"

// ---- Read-only handler tables (generated) ----
namespace vellora_exhaustive {
// The 257 handler maps (`vellora_exhaustive_map_N`) in map order.
extern const int32_t* const maps[VELLORA_MAP_COUNT];
// The group trampolines (`vellora_exhaustive_group_N`) in group order.
extern const GBHandlerGroupFn groups[];
extern const uint32_t group_count;
// CB-page handler id by the second byte of a CB-prefixed instruction.
extern const int32_t ids[VELLORA_CB_PAGE_IDS];
}  // namespace vellora_exhaustive
