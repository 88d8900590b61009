// The game's commands on the loopback debug server (game_handle_debug_cmd,
// game/layer.h): vellora_hold_info, vellora_hud, vellora_map,
// vellora_transform, vellora_flight and vellora_slots.
#pragma once

// The integer after the first quoted `key` of a request line and the colon
// after it (beyond an int it saturates); `fallback` without one.
int json_int(const char* line, const char* key, int fallback);
