// The effects the tests of this program showed on translated code, added up
// over its tests and printed once at its end.
#pragma once

#include <cstddef>

namespace translated {

struct EffectTally {
    size_t immediate_shown = 0, immediate_total = 0;
    size_t read_shown = 0, read_total = 0;
    size_t transfer_shown = 0, transfer_total = 0;
};

inline EffectTally& effect_tally() {
    static EffectTally t;
    return t;
}

}  // namespace translated
