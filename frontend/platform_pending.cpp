// Weak placeholders for the neighbouring front-end units (the video
// post-processing, the launcher) while they are being written: the
// least behaviour that keeps the game playable. Each unit's strong
// definition replaces its placeholder.
#include "frontend/platform_internal.h"

#define GB_FRONTEND_PENDING __attribute__((weak))

extern "C" {
GB_FRONTEND_PENDING int gb_launcher_preboot(void) { return 0; }
}
