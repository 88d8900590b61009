// What the bridge's tests read besides its interface.
#pragma once

#include <cstdint>

namespace lrs {
// Output textures (re)allocated, for every chain together.
extern uint64_t g_texture_allocations;
}  // namespace lrs
