// What the bridge's tests read besides its interface.
#pragma once

#include <cstdint>

namespace lrs {
// Main-chain frames that left a GL error since the load (the probe child's verdict).
int gl_error_frames(void);
}  // namespace lrs
