// The co-simulation state hash: fourteen named FNV-1a sub-hashes of the
// machine state and their combination, plus an engine-neutral variant for
// comparisons against a reference that does not share our records.
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

enum {
    GB_COSIM_SUBHASH_COUNT = 14,
    GB_NEUTRAL_SUBHASH_COUNT = 6,
};

struct GBCosimStateHash {
    uint64_t sub[GB_COSIM_SUBHASH_COUNT];
};

struct GBNeutralHash {
    uint64_t sub[GB_NEUTRAL_SUBHASH_COUNT];
};

// The combined hash; fills the sub-hashes when `out` is given.
uint64_t gb_cosim_state_hash(const GBContext* ctx, GBCosimStateHash* out);
uint64_t gb_cosim_subhash_by_index(const GBCosimStateHash* hash, int index);  // 0 outside 0-13
const char* gb_cosim_subhash_name(int index);                                 // "?" outside 0-13

uint64_t gb_cosim_neutral_hash(const GBContext* ctx, GBNeutralHash* out);
const uint64_t* gb_neutral_subhash_by_index(const GBNeutralHash* hash, int index);  // null outside 0-5
const char* gb_neutral_subhash_name(int index);

}  // extern "C"
