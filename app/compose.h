// How the program is put together around one machine context: every table
// and callback a lower layer calls up through is installed here, and the
// per-frame ticks of each subsystem are listed here in order. The program
// (app/main.cpp) hands these to the entry's play loop; the window tests
// that run the whole program in-process call them the same way.
#pragma once

#include "runtime/gb_context.h"

extern "C" {

// The tables between the layers: the runtime's into the game layer, the
// game layer's into the front-end and the front-end's preferences into the
// LAN. First thing, before gb_platform_init (which starts the LAN) and any
// context; again any number of times.
void kestrun_install_tables(void);
// The launcher the front-end runs before the game (null: none). The
// program names it (app/main.cpp): the window tests that put the program
// together here have no launcher.
void kestrun_install_launcher(int (*preboot)(void));
// The front-end's part of attaching: `ctx` registered with it (null:
// none) and the runtime's call-ups into it installed (the callbacks only
// into a context).
void kestrun_register_context(GBContext* ctx);
// After gb_platform_init (and kestrun_install_tables, which it repeats): the front-end, the cheats, the printer, the link
// cable, the debug server and the game layer attached to `ctx` (null:
// none), the game layer's call-ups installed in the runtime, then the
// picture sized for the view the game asks for.
void kestrun_attach(GBContext* ctx);
// Once per slice, in this order: the link cable, the cheats, the debug
// server (which holds the game here while it is paused), the game layer,
// the front-end's event pump, then the input script and the recordings.
// False once the player quits (the steps after the pump do not run then).
bool kestrun_frame_ticks(GBContext* ctx);
// Once per frame, after its last slice and before its picture is presented
// (gb_platform_render_frame): the debug server's frame record and
// watchpoints, the game layer's end of frame and the battery-save tick.
void kestrun_frame_done_ticks(GBContext* ctx);
// Each pass of the front-end's hold loop (the game paused or a frame held),
// beside its own event pump and the last picture shown again: the debug
// server answers and the link cable keeps its own exchange going.
// Installed by kestrun_install_tables.
void kestrun_hold_ticks(void);
// Before gb_platform_shutdown: the link cable and the debug server closed
// and the tables into the front-end taken back.
void kestrun_detach(void);

}  // extern "C"
