// The expanded view's state in the game's snapshot block: the captured frame
// and lists, the widening's decisions and the counters, as one packed
// little-endian layout (fixed part, then seven counted lists).
#pragma once

#include <cstdint>

namespace view {

constexpr uint64_t kViewStateFixed = 25485;
constexpr uint64_t kViewStateMax = 832425;

// Repairs after a state file, counted for the life of the process.
struct RestoreCounts {
    int32_t crows_restored, jars_restored;
};
RestoreCounts& restore_counts();

}  // namespace view
