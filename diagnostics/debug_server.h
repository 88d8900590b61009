// The debug server: a loopback TCP server for developer tools, polled from
// the front-end's frame loop. One client at a time sends one request per
// line and reads one JSON object per line back (see docs/DEBUG_SERVER.md).
#pragma once

#include <cstdint>

#include "runtime/gb_context.h"

extern "C" {

// One presented frame, kept in memory only.
struct GBDebugFrameRecord {
    uint32_t frame;  // low 32 bits of the frame count
    uint8_t A, F, B, C, D, E, H, L;
    uint16_t SP;
    uint16_t PC;
    uint8_t IME;
    uint8_t LCDC, STAT, SCY, SCX, LY;
    uint8_t WY, WX;
    uint16_t rom_bank;
    uint8_t ram_bank;
    uint8_t joypad;
    uint32_t cycles;
    uint8_t game_data[16];
    char last_func[32];
};

void gb_debug_server_set_context(GBContext* ctx);
// Port 0 (what the front-end passes) keeps the port chosen so far, or takes
// KESTRUN_DEBUG_PORT; 4370 at start-up.
void gb_debug_server_init(int port);
void gb_debug_server_poll(void);
void gb_debug_server_shutdown(void);
bool gb_debug_server_is_connected(void);

// Queue one line (no line feed) for the client; nothing without a client.
void gb_debug_server_send_line(const char* line);
void gb_debug_server_send_fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Called by the front-end around each presented frame and frame-loop pass.
void gb_debug_server_record_frame(void);
void gb_debug_server_check_watchpoints(void);
void gb_debug_server_wait_if_paused(void);
// -1: the player's input applies; 0..255: forced buttons (bit 0 Right,
// 1 Left, 2 Up, 3 Down, 4 A, 5 B, 6 Select, 7 Start; 1 = pressed).
int gb_debug_server_get_input_override(void);
void gb_debug_server_set_last_func(const char* name);

// Run the command of that name as if a client had sent `line` ("{}" when
// null) with that id, for host code; always true.
bool gb_debug_server_save_state(int id, const char* line);
bool gb_debug_server_load_state(int id, const char* line);
bool gb_debug_server_screenshot(int id, const char* line);

// The game layer's part: its own commands behind the built-in table (true
// when it answered), and its 16 bytes of each frame record. The server calls
// them only through this table, which the program installs
// (app/compose.cpp); without it, or for an entry left null, no command of
// the game's own and the 16 bytes stay zero (diagnostics/debug_game.cpp).
struct GBDebugGameHooks {
    bool (*handle_cmd)(const char* name, int id, const char* line);
    void (*fill_frame_record)(GBDebugFrameRecord* record);
};
void gb_debug_set_game(const GBDebugGameHooks* game);
const GBDebugGameHooks* gb_debug_game(void);

}  // extern "C"
