// The translated program: entry points with their wrappers, blocks with
// their instructions, block ids and the dispatcher keys. Built by
// find_code.cpp (entries), blocks.cpp (blocks, merging, ids, names, keys).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "decode.h"
#include "emit_dispatch.h"
#include "model.h"

namespace rc {

constexpr uint16_t kHramRoutine = 0xFF80;

enum class EntryKind : uint8_t {
    Vector,    // reset, RST and interrupt vectors, the cartridge entry
    Symbol,    // named by the input file
    Input,     // `entry` and jump-table lines
    Call,      // target of a CALL or RST found while following code
    Jump,      // target of a jump into another window (the home bank)
    Cut,       // where a block too long for one function is cut (blocks.cpp)
};

// The most instructions one block function holds. The compiler's time on a
// function grows faster than its length (a body of 2,000 instructions takes
// it about a minute, one of 14,000 does not end); a block that would hold
// more is cut into blocks of at most this many, each with an entry of its
// own at its first instruction.
constexpr size_t kMaxBlockInstructions = 512;

struct Entry {
    Place place;
    EntryKind kind = EntryKind::Call;
    std::string wrapper;   // the wrapper's name
    int block = -1;        // the block formed from this entry (-1: no code)
    int body = -1;         // the block whose body this entry's wrapper leads to
};

struct Block {
    Place entry;                        // the entry it was formed from
    std::map<uint16_t, Instr> instrs;   // by address, all inside one window
    int id = -1;                        // block id (dense, ROM order)
    int unit = 0;
    std::vector<int> wrappers;          // entries leading to this body
    bool kept = true;                   // false: merged into a larger block
    std::string body_name;              // "body_BB_AAAA" (only when forwarded to)
};

struct Program {
    std::vector<Entry> entries;
    std::map<uint32_t, int> entry_at;   // Place::key -> entries index
    std::vector<Block> blocks;
    int hram_block_id = 0;
    int block_id_count = 0;             // ids of kept blocks, code-less entries and the HRAM routine
    std::map<int, int> codeless_ids;    // entries index -> id
    DispatchKeys keys;
    // Unconditional jumps between functions that lie on a cycle: these test
    // `stopped` as well, so that such a cycle cannot nest host calls forever.
    std::set<std::pair<int, uint16_t>> tested_jumps;  // (block, address of the jump)

    const Entry* entry(Place p) const {
        auto it = entry_at.find(p.key());
        return it == entry_at.end() ? nullptr : &entries[it->second];
    }
};

// The window an address of `bank` lies in: the home bank (and HRAM) as bank
// 0, the switchable window as `bank`. -1 for RAM and I/O.
int window_bank(int bank, uint16_t addr);

// Decoding inside one window: false for illegal opcodes, instructions that
// would run past the window's end, and data ranges.
bool decode_at(const Rom& rom, const Input& input, Place p, Instr& out);

// Entry points: vectors, the input file's entries, symbols and jump tables,
// and every CALL/RST target and cross-window jump target reached from them.
void find_entries(const Rom& rom, const Input& input, Program& prog);

// Blocks, merging of contained blocks into forwarders, ids, wrapper names,
// unit assignment, the tested-jump set and the dispatcher keys.
void form_blocks(const Rom& rom, const Input& input, int block_units, Program& prog);

}  // namespace rc
