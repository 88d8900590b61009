// What the debug server's units share among themselves: the command table,
// the argument helpers and the few pieces of state one unit keeps for the
// others. Not for use outside diagnostics/ (tests excepted).
#pragma once

#include <cstddef>
#include <cstdint>

#include "diagnostics/debug_server.h"

namespace debugsrv {

typedef void (*CommandHandler)(int id, const char* line);

struct Command {
    const char* name;
    const char* summary;
    CommandHandler handler;
};

// Closed by a row of nulls; searched in order by exact name.
extern const Command s_commands[];

enum { kEscapeOutSize = 1100 };

// Flat argument lookup: `out` when the key was found (the value may be
// empty), null otherwise. Always NUL-terminates `out`.
const char* json_get_str(const char* line, const char* key, char* out, size_t size);
// Escapes `in` for a JSON string into `out` (kEscapeOutSize bytes).
void json_escape(const char* in, char* out);
// The same, at most `limit` characters, never cutting an escape in two.
void json_escape_cut(const char* in, char* out, size_t limit);
// Sends queued bytes without blocking.
void send_queue_flush();

// Argument conversions: decimal where text that is no number reads 0, and
// hexadecimal with an optional 0x/0X prefix, both read as far as they go.
long long arg_decimal(const char* text);
unsigned long long arg_hex(const char* text);
// The argument as a decimal number, or `fallback` when the key is absent.
long long arg_decimal_or(const char* line, const char* key, long long fallback);

// A decimal argument checked against the range its command can use. Text
// that is no number reads 0 as everywhere; a number outside lo..hi (one too
// long for 64 bits among them) is out of range, never cut or wrapped.
enum class ArgRead { absent, value, out_of_range };
ArgRead arg_decimal_in(const char* line, const char* key, long long lo, long long hi, long long* value);

void reply_error(int id, const char* text);

// The "addr" argument, or an error reply ("missing addr" or the given
// text when absent). A number past the 16-bit bus is refused: cut to 16
// bits it would name another byte.
bool addr_arg(int id, const char* line, uint16_t* addr, const char* missing = "missing addr");

GBContext* context();
// Whether a client whose socket the kernel lists under `peer_uid` (-1: not
// known) may drive this process, which runs as `own_uid`.
bool peer_accepted(long long peer_uid, uint64_t own_uid);
// Chooses the port by the start-up rule and returns it.
int resolve_port(int requested);

// The backing byte of a guest address for the banks given (negative: the
// current bank), without side effects; null when unmapped or no machine.
uint8_t* bank_byte(uint16_t addr, int rom_bank, int ram_bank, int wram_bank, int vram_bank);

// History, watchpoints, input and run control (debug_history.cpp).
uint64_t frame_count();
void history_reset();
void connection_ended();
// Everything back as at process start (frame count, override, run
// control, history), so tests in one process do not see each other.
void reset_all();
int parse_button_mask(const char* text);
bool paused();

void cmd_frame(int id, const char* line);
void cmd_history(int id, const char* line);
void cmd_get_frame(int id, const char* line);
void cmd_frame_range(int id, const char* line);
void cmd_frame_timeseries(int id, const char* line);
void cmd_watch(int id, const char* line);
void cmd_unwatch(int id, const char* line);
void cmd_set_input(int id, const char* line);
void cmd_clear_input(int id, const char* line);
void cmd_press(int id, const char* line);
void cmd_hold(int id, const char* line);
void cmd_release(int id, const char* line);
void cmd_pause(int id, const char* line);
void cmd_continue(int id, const char* line);
void cmd_step(int id, const char* line);
void cmd_run_to_frame(int id, const char* line);

// Front-end control (debug_frontend_commands.cpp).
// Fills `path_out` (512 bytes) from "path" or "slot", or sets an error text.
bool resolve_state_path(const char* line, char* path_out, const char** error_out);
void cmd_save_state(int id, const char* line);
void cmd_load_state(int id, const char* line);
void cmd_save_slot_path(int id, const char* line);
void cmd_rewind(int id, const char* line);
void cmd_speed(int id, const char* line);
void cmd_window(int id, const char* line);
void cmd_menu(int id, const char* line);
void cmd_control_rect(int id, const char* line);
void cmd_ui_event(int id, const char* line);
void cmd_window_screenshot(int id, const char* line);
void cmd_restart(int id, const char* line);
void cmd_screenshot(int id, const char* line);
// Whether the front-end was asked to end the program.
bool frontend_quit_requested();

}  // namespace debugsrv
