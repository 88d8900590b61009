// The sound library below SDL's audio (ALSA on Linux): its own error lines
// kept off the terminal. On a machine without a sound card ALSA prints a
// line for every device it tries ("ALSA lib ... cannot find card '0'"),
// which reads as a fault; the front-end says once, in words of its own,
// that no sound device was found.
#pragma once

extern "C" {

// Before the first use of SDL's audio. Loads the library at run time when it
// is installed and gives it a handler that drops its messages; the library
// stays loaded, so SDL's own loading of it finds the same copy, handler and
// all. Nothing happens where it is not installed. Main thread only.
void gb_host_quiet_sound_library(void);

}  // extern "C"
