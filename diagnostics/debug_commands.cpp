// The debug server's vocabulary: one table, searched by exact name and
// listed by `help`, and the commands that read the machine directly.
#include "diagnostics/debug_internal.h"

namespace debugsrv {
namespace {

void cmd_ping(int id, const char*) {
    gb_debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, static_cast<unsigned long long>(frame_count()));
}

}  // namespace

const Command s_commands[] = {
    {"ping", "connectivity check; returns the current frame", cmd_ping},
    {"frame", "current frame number and last reported function", cmd_frame},
    {"watch", "watch a byte; changes arrive as watchpoint events (max 8)", cmd_watch},
    {"unwatch", "drop a watchpoint", cmd_unwatch},
    {"set_input", "set the held button mask absolutely (letters RLUDABST or hex)", cmd_set_input},
    {"clear_input", "drop the override and hand the joypad back to the user", cmd_clear_input},
    {"press", "hold buttons for N guest frames (default 1), then auto-release", cmd_press},
    {"hold", "add buttons to the held mask", cmd_hold},
    {"release", "remove buttons from the held mask", cmd_release},
    {"pause", "pause at the next frame boundary", cmd_pause},
    {"continue", "resume; also cancels a pending step / run_to_frame", cmd_continue},
    {"step", "run N frames then re-pause; emits step_done", cmd_step},
    {"run_to_frame", "resume and pause at an absolute frame; emits run_to_done", cmd_run_to_frame},
    {"history", "frame-ring window: count, oldest, newest", cmd_history},
    {"get_frame", "one historical frame record (CPU + PPU + banks + game data)", cmd_get_frame},
    {"frame_range", "a span of historical frames, max 200", cmd_frame_range},
    {"frame_timeseries", "compact per-frame timeseries over a span, max 200", cmd_frame_timeseries},
    {nullptr, nullptr, nullptr},
};

}  // namespace debugsrv
