// Stand-in for the platform front-end: headless, silent, no window.
#include "runtime/gb_context.h"

#define GB_STANDIN __attribute__((weak))

extern "C" {

GB_STANDIN void audio_stats_init(void) {}

}  // extern "C"
