// The audio statistics record. The audio unit counts what it generates into
// it, so the runtime owns it; the front-end's output queue counts the rest
// and reports it (frontend/audio_stats.cpp). One record for the process, as
// there is one audio device.
#include <cstring>

#include "runtime/apu.h"

namespace {

GBAudioStats g_audio_stats;

}  // namespace

extern "C" {

GBAudioStats* gb_audio_stats(void) { return &g_audio_stats; }

void audio_stats_init(void) {
    std::memset(&g_audio_stats, 0, sizeof(g_audio_stats));
    g_audio_stats.buffer_capacity = 16384;
    g_audio_stats.armed = true;
}

void audio_stats_set_log_to_console(int on) { g_audio_stats.log_to_console = on != 0; }

}  // extern "C"
