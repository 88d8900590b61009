// SIGTERM and SIGINT, and the window's close button, end the program even
// while the main thread is stuck in a preset's GL work (a draw or compile
// that takes minutes on a software renderer): the signal still asks the main
// loop to quit as before; when the main thread has not ended the program
// after a grace time and is held inside that work, a watcher thread saves the
// battery RAM and ends it. The bridge tells of a close button pressed during
// a long draw (the main loop cannot read it then).
#pragma once

// After SDL_Init (which installs the handler this one passes the signal on to).
void quit_watch_install(void);
// At shutdown, before SDL_Quit: SDL's handler again, so SDL_Quit restores
// the default action.
void quit_watch_remove(void);
