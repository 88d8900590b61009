/*
 * Tick counts and their frequency are read through one replaceable pointer, so both come from the
 * same clock; an installed clock is not copied and must outlive its use.
 */
#include "video/probe_process.h"

#include <SDL.h>

namespace probe_process {
namespace {

uint64_t sdl_counter(void) { return SDL_GetPerformanceCounter(); }
uint64_t sdl_frequency(void) { return SDL_GetPerformanceFrequency(); }
const Clock kSdlClock = {sdl_counter, sdl_frequency};
const Clock* g_clock = &kSdlClock;

}  // namespace

void set_clock(const Clock* clock) { g_clock = clock ? clock : &kSdlClock; }
uint64_t counter(void) { return g_clock->counter(); }
uint64_t frequency(void) { return g_clock->frequency(); }

}  // namespace probe_process
