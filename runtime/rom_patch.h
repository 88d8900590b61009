// ROM patches: the player's IPS/IPS32/BPS patch applied to the loaded image
// at start-up, and the translated code made to cope with the changed bytes
// through the tables the generator emits beside the code (block byte ranges,
// precompiled alternative instructions, the known patches). Also the
// launcher's judgement of a chosen patch and the small reader of single
// values from runtime_prefs.ini. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/gb_context.h"

// The title of the boxes that tell the player about a patch.
inline constexpr char kRomPatchCaption[] = "ROM patch";

extern "C" {

// ---- Tables emitted with the translated code ----

// One precompiled alternative instruction for a position a known patch
// changes. key = map index << 15 | variant << 14 | offset in the 16 KiB
// region (variant 1 = the HALT-bug half), i.e. map * 32768 + map entry.
struct GBPatchSlot {
    int32_t key;
    int32_t handler_id;
    uint8_t length;    // bytes of `bytes` that must match, 1 to 3
    uint8_t bytes[3];  // as they lie in the patched ROM from the position on; 0 past `length`
};
static_assert(sizeof(GBPatchSlot) == 12, "GBPatchSlot layout");

// One run of ROM bytes a compiled block was generated from.
struct GBBodyRange {
    int32_t block_id;
    int32_t rom_offset;  // bank * 0x4000 + (address & 0x3FFF)
    int32_t length;
};
static_assert(sizeof(GBBodyRange) == 12, "GBBodyRange layout");

struct GBPatchRange {
    uint32_t offset;  // ROM file offset
    uint32_t length;  // at least 1
};
static_assert(sizeof(GBPatchRange) == 8, "GBPatchRange layout");

// A patch whose changed code was compiled in.
struct GBKnownPatch {
    const char* path;           // within the patch collection the build was made from
    const char* description;    // becomes the active patch's name
    const char* patch_sha256;   // of the patch file
    const char* result_sha256;  // of the image the patch makes from the expected ROM
    const GBPatchRange* ranges; // maximal runs where that image differs, ascending
    uint32_t range_count;
};
static_assert(sizeof(GBKnownPatch) == 48, "GBKnownPatch layout");

struct GBRomPatchTables {
    const char* expected_sha256;
    uint64_t rom_size;
    uint32_t map_count;
    const uint8_t* opcode_lengths;      // 256 entries
    const GBPatchSlot* slots;           // by key, then length, then bytes
    uint64_t slot_count;
    const GBBodyRange* body_ranges;     // by block id, then ROM offset
    uint64_t body_range_count;
    uint8_t* patched_bodies;            // writable: one flag per block id
    uint64_t patched_body_count;
    int32_t** overrides;                // writable: map_count optional tables of 32,768 entries
    const GBKnownPatch* known_patches;
    uint64_t known_patch_count;
};
static_assert(sizeof(GBRomPatchTables) == 104, "GBRomPatchTables layout");

// Emitted with the translated code: fills one static record and returns it.
const GBRomPatchTables* vellora_patch_tables(void);
// Emitted with it too: the SHA-256 (hex) of the image it was translated
// from, or null from the stand-in.
const char* vellora_expected_rom_sha256(void);

// ---- Judging a patched image ----

struct GBRomPatchAssessment {
    int32_t patched_known;          // known patch whose result the patched image is; -1 none
    int32_t source_known;           // -1 the source is the expected ROM; an index: it is that patch's result; -2 neither
    int32_t size_mismatch;          // 1: the images cannot be compared
    uint64_t changed_bytes;
    uint64_t changed_positions;     // (map, variant, offset) whose instruction covers a changed byte
    uint64_t compiled_positions;    // of those, with a precompiled alternative
    uint64_t uncompiled_places;     // changed compiled-code bytes of positions without an alternative
    uint64_t uncompiled_elsewhere;  // positions without an alternative and no changed byte in compiled code
    uint32_t first_uncompiled;      // ROM offset of the first byte counted in uncompiled_places
    uint64_t changed_blocks;        // compiled blocks holding a changed byte
    uint32_t first_elsewhere;       // lowest ROM offset of a position counted in uncompiled_elsewhere
};

enum {
    GB_ROM_PATCH_REJECTED = 0,
    GB_ROM_PATCH_WORKS = 1,
    GB_ROM_PATCH_WORKS_UNTIL_UNCOMPILED = 2,
};

// Keeps the tables (null: this build cannot apply patches) and adds every
// known patch's result digest to the accepted ROM digests.
void gb_rom_patch_register(const GBRomPatchTables* tables);
const GBRomPatchTables* gb_rom_patch_tables(void);

// Applies the patch setting to the loaded image before the machine is built.
// Nonzero: go on (*image may now be a new buffer; the old one is freed).
// 0: stop, with the reason in `error`.
int gb_rom_patch_boot(uint8_t** image, uint32_t* size, char* error, size_t error_size);
// Shows the reason in the "ROM patch" box and exits with code 1.
[[noreturn]] void gb_rom_patch_fail(const char* reason);

// Judges a patched image without installing anything (the launcher's check).
void gb_rom_patch_assess(const uint8_t* source, uint64_t source_length, const uint8_t* patched,
                         uint64_t patched_length, GBRomPatchAssessment* out);
// The verdict sentence; returns GB_ROM_PATCH_REJECTED, _WORKS or
// _WORKS_UNTIL_UNCOMPILED.
int gb_rom_patch_describe(const GBRomPatchAssessment* assessment, char* text, size_t text_size);
// Compares, identifies and installs like the boot step, without files.
// 0 when no tables are registered or memory ran out.
int gb_rom_patch_install(const uint8_t* source, const uint8_t* patched, uint64_t size, GBRomPatchAssessment* out);

// Run time: an overridden position ran (called by the handler-id lookup).
void gb_rom_patch_ran(uint32_t map_index, uint32_t entry_index);
// Times overridden positions ran, and distinct positions (also returned).
uint64_t gb_rom_patch_counts(uint64_t* ran, uint64_t* positions);
// Name of the patch in use, "" when none.
const char* gb_rom_patch_active(void);
// Changed code without native code reached: saves battery RAM, shows the
// "ROM patch" box and exits with code 1.
[[noreturn]] void gb_rom_patch_uncompiled(GBContext* ctx);

// 1 when rom.patch_enabled is nonzero and rom.patch_file is not empty, with
// the path in `path`.
int gb_rom_patch_setting(char* path, size_t size);
// 1 when runtime_prefs.ini in the state folder has `key` (read through the
// shared store: the last line for it wins), with its value in `value`.
int pref_value(const char* key, char* value, size_t size);
// A whole patch file in a buffer the caller frees, or null.
uint8_t* gb_rom_patch_read_file(const char* path, uint64_t* length);

// ---- Code changed while the game runs (Game Genie cheats) ----

// Override entry that sends a position to the interpreter (id
// VELLORA_ID_INTERPRET, stored as id + 1 like every entry).
#define GB_ROM_PATCH_INTERPRET_ENTRY (-2)
// Block flag bit set for a block holding such a change (bit 0 is the patch's).
#define GB_ROM_PATCH_LIVE_BODY 2

// Makes the translated code follow ROM bytes changed at run time at these
// offsets of `image`: every compiled block holding one steps one instruction
// at a time, and every position whose instruction covers one runs through the
// interpreter, which reads the bytes as they are now. Replaces the previous
// set, so an empty set puts everything back as the patch left it. Returns 0
// with the reason in `why` when the change cannot be followed; the previous
// set is then undone as well and nothing is marked.
int gb_rom_patch_follow_live(const uint8_t* image, uint64_t size, const uint64_t* offsets, size_t count, char* why,
                             size_t why_size);
// Compiled blocks that step because of run-time changes.
uint64_t gb_rom_patch_live_blocks(void);

// Frees the installed overrides, clears the block flags, the counters, the
// active name and the registered tables, so that a host or a test can start
// again in one process.
void gb_rom_patch_reset(void);

}  // extern "C"
