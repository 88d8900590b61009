// What the bridge's tests read besides its interface.
#pragma once

#include <cstdint>

namespace lrs {
// Output textures (re)allocated, for every chain together.
extern uint64_t g_texture_allocations;
// Main-chain frames that left a GL error since the load (the probe child's verdict).
int gl_error_frames(void);
}  // namespace lrs
