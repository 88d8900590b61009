// One running game per state folder: the folder's lock file, held for the
// process's life (the system drops it when the process ends, a crash
// included). A second copy started on the same folder would keep its own
// battery RAM and write it over the first one's file, and both would write
// the same state slots.
#pragma once

// Takes the lock of the state folder before anything there is read or
// written. False when another running game holds it: that is said in the
// log and, when there is a display, in a warning box, and the caller ends
// without touching any file. A folder whose lock file cannot be made (a
// read-only folder) is played without one, as is any folder in a shader
// test child, which the game that started it already holds.
bool state_lock_take(bool may_show_window);
// Lets go of the lock.
void state_lock_release(void);
// Starts the program again (gb_host_relaunch's arguments) with the lock
// handed across: the new program holds the folder from its first
// instruction, so no copy started meanwhile can take it. This process no
// longer holds it afterwards. 1 when the program was started.
int state_lock_relaunch(const char* set_var, const char* value, const char* remove_var);
