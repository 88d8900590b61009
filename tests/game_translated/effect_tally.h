// The effects the tests of this program showed on translated code, added up
// over its tests and printed once at its end.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

// The options the immediate sites are tried with.
inline constexpr const char* kEveryOption =
    "expanded_view=1\nreduce_input_lag=1\nsmooth_moves=1\nsmooth_forms=1\nwhip_moving=2\nair_speed_b=1\n"
    "easy_dance=1\nquick_steps=1\ntransform_invincible=1\ntransform_buttons=1\nmarrowcart_stays=1\n"
    "map=1\nfast_crawl=1\ntext_speed=3\n";

// The sites keyed beyond the program counter (the pad tap, the script
// positions, draw lists and partner words past the first) and the form and
// stub transfers, each tried on translated code: (name, shown).
std::vector<std::pair<std::string, bool>> keyed_sites_shown();

}  // namespace translated
