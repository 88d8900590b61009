// Stand-in for the front-end's input scripts and recording (kestrun_frontend):
// none. A member of its own, so a program that links the real front-end
// library but not the platform takes these from there.
#include <cstring>

#include "frontend/input_script.h"

extern "C" {

void gb_platform_set_input_script(const char*) {}
void gb_platform_load_script_file(const char*) {}
void gb_platform_set_input_record_file(const char*) {}
void gb_platform_start_recording(const char*) {}

}  // extern "C"
