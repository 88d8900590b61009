// One-instruction handlers: their keys, ids and the 257 handler maps.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "decode.h"
#include "model.h"

namespace rc {

constexpr int kMapCount = 257;
constexpr int kMapEntries = 0x8000;  // normal half, then the HALT-bug half
constexpr int kGroupSize = 512;
constexpr int kCbPageIds = 256;

enum class HandlerKind : uint8_t {
    Normal,    // bytes are constants
    BankEnd,   // operand bytes past the window end: read through the bus
    CbPage,    // ids 0-255: CB k, normal variant
    Illegal,   // the shared handler of the eleven unused opcodes
    Stop,      // STOP in the normal variant, whatever its second byte
};

// What makes a handler distinct. Two places with equal keys share one id.
struct HandlerKey {
    HandlerKind kind = HandlerKind::Normal;
    bool halt_bug = false;
    uint8_t nbytes = 1;        // bytes of `bytes` that belong to the key
    uint8_t bytes[3] = {0, 0, 0};
    bool override_site = false;
    uint8_t site_bank = 0;     // the override site, which is never shared
    uint16_t site_addr = 0;

    std::string text() const;  // a stable identity string for lookups
};

struct HandlerSet {
    std::vector<HandlerKey> keys;                 // by id
    std::vector<int32_t> first_seen;              // by id: map << 16 | index where it first appears, -1 for none
    std::map<std::string, int32_t> ids;           // key text -> id
    int32_t map_id_end = 0;                       // ids below are the CB page and the map ids
    // Distinct map contents; `map_of[m]` names the content of map m.
    std::vector<std::vector<int32_t>> contents;
    int map_of[kMapCount] = {};
    int shared_beyond = -1;                       // content index of the banks beyond the image

    int32_t id_of(const HandlerKey& k) const;
    int32_t intern(const HandlerKey& k);
    int group_count() const { return static_cast<int>((keys.size() + kGroupSize - 1) / kGroupSize); }
};

// The instruction a key stands for, decoded as the CPU reads it in its variant.
Instr key_instr(const HandlerKey& k);

// The key of the instruction at `offset` of a 16 KiB region whose bytes are
// `region`; `site_bank` >= 0 marks the region's override sites as such.
HandlerKey key_at(const uint8_t* region, int offset, bool halt_bug, const Input& input, int site_bank,
                  uint16_t window_base);

// Builds the CB page, the maps in map order 0..256 (ids numbered by first
// appearance) and the shared map of banks beyond the image.
void build_handlers(const Rom& rom, const Input& input, HandlerSet& out);

}  // namespace rc
