// Weak placeholder for the preset probe until it lands: with no probe there
// is nothing to stop.
#include "video/librashader/lrs_bridge.h"

extern "C" __attribute__((weak)) void gb_lrs_probe_cancel(void) {}
