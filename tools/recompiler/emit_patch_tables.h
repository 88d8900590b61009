// ROM-patch tables emitted with the code: the ROM byte ranges of every
// compiled block, the precompiled alternative instructions (patch slots) for
// every position the input file's known patches change, the known patches
// with their digests and change ranges, and the writable tables the runtime
// fills when it installs a patch.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "emit_common.h"
#include "handlers.h"
#include "model.h"
#include "program.h"

namespace rc {

struct BodyRangeRow {
    int32_t block_id = 0;
    int32_t rom_offset = 0;
    int32_t length = 0;
};

struct SlotRow {
    int32_t key = 0;  // map << 15 | variant << 14 | offset
    int32_t handler_id = 0;
    uint8_t length = 1;
    std::array<uint8_t, 3> bytes{};
};

struct KnownPatchImage {
    std::string path;          // as the input file names it
    std::string description;
    std::string patch_sha256;
    std::string result_sha256;
    std::vector<uint8_t> image;                        // the expected ROM with the patch applied
    std::vector<std::pair<uint32_t, uint32_t>> ranges;  // maximal runs of changed bytes: offset, length
};

struct PatchTables {
    std::vector<BodyRangeRow> body_ranges;  // by block id, then offset
    std::vector<SlotRow> slots;             // by key, then length, then bytes
    std::vector<KnownPatchImage> known;
    int block_id_count = 0;
};

// The length a position takes, as the runtime's matcher reads it: the
// opcode's length, one less in the HALT-bug half (at least 1), clipped to the
// bytes left in the 16 KiB region.
int patch_position_length(uint8_t opcode, int variant, int offset);

// Applies every known patch of the input (paths relative to the input file),
// builds the block ranges from `prog`, and the slots, interning a handler for
// patch bytes no map needs (ids after the map ids). False with `error` set
// when a patch cannot be read or applied, or changes the ROM's size.
bool build_patch_tables(const Rom& rom, const Input& input, const Program& prog, HandlerSet& hs, PatchTables& out,
                        std::string& error);

// The unit `patch_tables.cpp`.
std::string emit_patch_tables_unit(const Options& opt, const Rom& rom, const PatchTables& tables);

// --verify: slots sorted and complete for every changed position of every
// known patch, each on a handler of its bytes; block ranges sorted, disjoint
// and inside one bank, covering exactly each block's instruction bytes;
// known-patch ranges maximal, disjoint and inside the ROM.
void verify_patch_tables(const Rom& rom, const Input& input, const Program& prog, const HandlerSet& hs,
                         const PatchTables& tables, std::vector<std::string>& failures);

}  // namespace rc
