// SIGTERM, SIGINT, SIGHUP and SIGQUIT ask the main loop to quit, which
// writes the battery RAM on its way out (one the program was started
// ignoring stays ignored). They, and the window's close button, end the
// program even while the main thread is stuck in a preset's GL work (a draw
// or compile that takes minutes on a software renderer): when the main
// thread has not ended the program after a grace time and is held inside
// that work, a watcher thread saves the battery RAM and ends it. The bridge
// tells of a close button pressed during a long draw (the main loop cannot
// read it then).
#pragma once

struct GBRunState;

// After SDL_Init (which installs the handlers this one passes SIGINT and
// SIGTERM on to). The watcher saves the battery RAM of `run`'s registered
// context; `run` outlives the program's run.
void quit_watch_install(const GBRunState& run);
// At shutdown, before SDL_Quit: SDL's handler again, so SDL_Quit restores
// the default action.
void quit_watch_remove(void);
// Whether one of those signals has come; the main loop then quits.
bool quit_watch_signalled(void);
